/* Instances of the collator: finding one by instance handle, asserting
 * (found or created, then registered), the max_instances and
 * max_total_instances limits with instance replacement, detaching, removal,
 * automatic purge, serialized keys and the exclusive-ownership helpers.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorInstance_h
#define pres_collator_CollatorInstance_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct VRAKBuffer;

/* Conditions of PRESCstReaderCollator_autoPurgeInstance. */
#define PRES_CST_READER_COLLATOR_PURGE_DISPOSED 1
#define PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS 2
#define PRES_CST_READER_COLLATOR_PURGE_WRITERLESS 4

/* The instance of a handle: kinds 3 and 4 (and every kind on a collator with
 * one representation) in the primary list, kinds 1 and 2 in the secondary
 * list of a collator that accepts both. */
ORXDllExport struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_findInstance(struct PRESCstReaderCollator *collator,
                                   const struct PRESInstanceHandle *handle) ORX_NOEXCEPT;
/* The handle of the registered instance of a key sample, else the nil handle. */
ORXDllExport void PRESCstReaderCollator_lookupInstance(struct PRESCstReaderCollator *collator, const void *keySample,
                                                       struct PRESInstanceHandle *handle) ORX_NOEXCEPT;
/* The same from a key hash given as four words, most significant byte first. */
ORXDllExport void PRESCstReaderCollator_lookupInstanceX(struct PRESCstReaderCollator *collator,
                                                        const uint32_t keyHash[4],
                                                        struct PRESInstanceHandle *handle) ORX_NOEXCEPT;

/* Finds or creates the instance of an entry (or takes the one given) and,
 * with `doRegister`, registers it. None when the entry has no usable handle
 * or a limit refuses; *created and *newlyRegistered tell what happened. */
ORXDllExport struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_assertInstance(struct PRESCstReaderCollator *collator, int32_t *created, int32_t *newlyRegistered,
                                     struct PRESCstReaderCollatorEntry *entry,
                                     struct PRESCstReaderCollatorKeyedEntry *keyedEntry, const struct ORXNtpTime *time,
                                     const struct MIGRtpsGuid *registrationGuid, int32_t doRegister,
                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A new registered instance, or none. At max_instances a replacement victim
 * is chosen into instanceToReplace (the caller removes it) or the call is
 * refused with two warnings; at max_total_instances the oldest detached
 * instance is reused. A secondary handle of kind 0 is not known: the
 * instance is given no secondary key hash (never the zero one). */
ORXDllExport struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_addInstanceEntry(struct PRESCstReaderCollator *collator, const struct PRESInstanceHandle *handle,
                                       const struct PRESInstanceHandle *secondaryHandle, int32_t needsSerializedKey,
                                       const void *keyData, const struct ORXNtpTime *time,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESCstReaderCollatorRegisteredKeyedEntry *
PRESCstReaderCollator_addRegisteredInstanceEntry(struct PRESCstReaderCollator *collator,
                                                 struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                 const struct ORXNtpTime *time, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Appends an entry to an instance; with checkLimit, none with *reason 1 when
 * max_samples_per_instance is reached. */
ORXDllExport struct PRESCstReaderCollatorEntry *PRESCstReaderCollator_addEntryToInstance(
    struct PRESCstReaderCollator *collator, int32_t *reason, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
    struct PRESCstReaderCollatorEntry *entry, int32_t checkLimit, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes an instance's entries, then removes it completely or detaches it.
 * 0, with the instance left registered, while samples of it are on loan. */
ORXDllExport int32_t PRESCstReaderCollator_removeInstance(struct PRESCstReaderCollator *collator,
                                                          struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                          int32_t removeCompletely, uint32_t *queryFilterChanges,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Detaches an instance: it keeps its keyed entry and loses its registered one. */
ORXDllExport void
PRESCstReaderCollator_removeRegisteredInstanceEntry(struct PRESCstReaderCollator *collator,
                                                    struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes a keyed entry out of both instance lists and frees what it holds;
 * the keyed entry goes back to its pool when asked. 0 when not listed. */
ORXDllExport int32_t PRESCstReaderCollator_removeInstanceEntry(struct PRESCstReaderCollator *collator,
                                                               struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                               int32_t returnToPool,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_autoPurgeInstance(struct PRESCstReaderCollator *collator,
                                                          struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
                                                          int32_t conditions, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_findReplaceableInstance(struct PRESCstReaderCollator *collator) ORX_NOEXCEPT;

/* Gives an instance its serialized key; 1 on success. */
ORXDllExport int32_t PRESCstReaderCollator_getSerializedKey(struct PRESCstReaderCollator *collator,
                                                            struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                            const void *keyData,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A key buffer past its 4-byte marker, *size its capacity; none on failure. */
ORXDllExport uint8_t *PRESCstReaderCollator_getKeyBuffer(struct PRESCstReaderCollator *collator, int32_t *size,
                                                         const void *keyData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_returnSerializedKeyBuffer(struct PRESCstReaderCollator *collator,
                                                                  uint8_t *buffer) ORX_NOEXCEPT;

ORXDllExport void PRESCstReaderCollator_removeInstanceRemoteWriterEntries(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorKeyedEntry *keyedEntry) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_decrementInstanceStatistics(struct PRESCstReaderCollator *collator,
                                                                    int32_t instanceState,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives a decode buffer back through the allocator named in the header that
 * precedes it and clears the descriptor; an empty descriptor is left alone. */
ORXDllExport void PRESCstReaderCollator_returnDecodeBuffer(struct VRAKBuffer *buffer) ORX_NOEXCEPT;

/* Exclusive ownership. */
ORXDllExport int32_t
PRESCstReaderCollator_isOwnershipCandidate(const struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                           const struct PRESCstReaderCollatorKeyedEntry *keyedEntry) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_resetInstanceOwner(struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                           int32_t excludeCurrentOwner) ORX_NOEXCEPT;
ORXDllExport void
PRESCstReaderCollator_updateRemoteWriterOwnership(struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                  int32_t lost) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorInstance_h */
