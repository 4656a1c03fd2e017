/* The instance side of the writer-history driver: key hashes of GUID keys,
 * registering instances with the plug-in, pruning expired entries, and the
 * history-listener callbacks that tell the owner an instance was replaced
 * or a sample removed.
 *
 * The owner's callbacks keep the generic slot type of the listener record;
 * the signatures below are the ones the driver calls them with. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverInstance_h
#define pres_writerHistoryDriver_WriterHistoryDriverInstance_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct ORXCdrStream;
struct VRAKInlineList;

/* onInstanceReplaced: non-zero on success. worker: the plug-in's caller's
 * (may be null). */
typedef int32_t (*PRESWriterHistoryDriverOnInstanceReplacedFunction)(
    struct PRESWriterHistoryDriverListener *listener, const struct MIGRtpsKeyHash *keyHash,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker);
/* onSampleRemoved: non-zero on success. worker as above. */
typedef int32_t (*PRESWriterHistoryDriverOnSampleRemovedFunction)(
    struct PRESWriterHistoryDriverListener *listener, const void *sample,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker);
/* onNotify: the owner's notification with two values of the history. */
typedef void (*PRESWriterHistoryDriverOnNotifyFunction)(struct PRESWriterHistoryDriverListener *listener, void *first,
                                                        struct PRESWriterHistoryDriverListenerContext *context,
                                                        void *second);

/* The key hash of a GUID key: the four words, each big-endian. */
ORXDllExport void PRESWriterHistoryDriver_keyHashFromGuid(struct MIGRtpsKeyHash *keyHash,
                                                          const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
/* The inverse of PRESWriterHistoryDriver_keyHashFromGuid. */
ORXDllExport void PRESWriterHistoryDriver_guidFromKeyHash(struct MIGRtpsGuid *guid,
                                                          const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;

/* The kind word of the key hashes this writer's instances are known by
 * (a key hash record carries none, so the writer's handles take it from
 * here): 1 for a GUID key, or for a general key hashed for a default
 * encapsulation outside the XCDR2 family; 3 for a default encapsulation of
 * the XCDR2 family (ids 6 to 11); 2 and 4 as 1 and 3 when MD5 hashing is
 * forced. 0 for a writer without key. */
ORXDllExport int32_t PRESWriterHistoryDriver_getKeyHashKind(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

/* Registers the instance of sample (keyHash null or nil: computed from the
 * sample). 1 with *handle set (its kind is getKeyHashKind's); 0 with
 * *failReason set (6: the key hash cannot be computed; 7: a batching writer
 * ordered by source time stamp was given one older than its reference by
 * more than the tolerance; else the translated plug-in result). Within the
 * tolerance, the reference is registered as the source time stamp. */
ORXDllExport int32_t PRESWriterHistoryDriver_registerInstance(struct PRESWriterHistoryDriver *driver,
                                                              uint32_t *failReason, struct MIGRtpsKeyHash *handle,
                                                              void *sample, const struct MIGRtpsKeyHash *keyHash,
                                                              const struct ORXNtpTime *sourceTimestamp,
                                                              const struct ORXNtpTime *now,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a GUID key (four words in host order). */
ORXDllExport int32_t PRESWriterHistoryDriver_registerInstanceX(struct PRESWriterHistoryDriver *driver,
                                                               uint32_t *failReason, struct MIGRtpsKeyHash *handle,
                                                               const struct MIGRtpsGuid *guidKey,
                                                               const struct ORXNtpTime *sourceTimestamp,
                                                               const struct ORXNtpTime *now,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Drops expired samples: non-zero when the plug-in pruned some (blocked
 * writers are then woken), 0 when it pruned none or failed (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_pruneExpiredEntries(struct PRESWriterHistoryDriver *driver,
                                                                 const struct ORXNtpTime *now, int32_t onlyOne,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* History-listener slots. */
ORXDllExport int32_t PRESWriterHistoryDriver_onReplaceInstance(struct ZEPH_WriterHistory_Listener *listener,
                                                               const struct MIGRtpsKeyHash *keyHash,
                                                               void *worker) ORX_NOEXCEPT;
/* The history's removal callback: the type plug-in's and the owner's
 * onSampleRemoved; 0, or 2 when the owner refused. The history's listener
 * holds it only while one of them is set (a driver whose owner and type
 * plug-in hear of no removal gives the history none to call). */
ORXDllExport int32_t PRESWriterHistoryDriver_onRemoveSample(struct ZEPH_WriterHistory_Listener *listener,
                                                            const struct VRAKBuffer *serializedData,
                                                            void *worker) ORX_NOEXCEPT;
/* Hands a notification of the history to the owner's onNotify. 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_notifyOwner(struct PRESWriterHistoryDriver *driver, void *first,
                                                         void *second) ORX_NOEXCEPT;

/* ---- Looking instances up and recovering keys ---------------------------- */

/* The leading members of a writer-history plug-in's instance record, the
 * part the driver reads and fills (the in-memory history's keyed entry
 * begins with exactly these; the rest of the record is the plug-in's).
 * keyData holds one buffer per encapsulation, each with room for the
 * writer's largest serialized key of that encapsulation; the driver writes
 * the serialized key into it when the instance is created. */
struct PRESWriterHistoryDriverInstance {
    struct MIGRtpsKeyHash keyHash;
    struct VRAKBuffer inlineKeyData;
    struct ORXNtpTime lastSourceTimestamp;
    struct VRAKSequenceNumber historyOrderSn; /* the plug-in's own ordering key */
    struct VRAKBuffer *keyData;               /* per encapsulation, or null without keys */
    uint32_t *cachedSessionIds;
    int32_t cachedSessionIdCount;
    int32_t isRegistered;
    /* Set while the plug-in keeps the instance in a state that is not
     * alive (the in-memory history: disposed). */
    int32_t isNotAlive;
};

/* The plug-in slots of the instance operations, as the in-memory history
 * fills them. findInstance's flag is "no loan": the lookups pass 1 and take
 * no loan, so that they return nothing. */
typedef int32_t (*PRESWriterHistoryDriverFindInstanceFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                               struct PRESWriterHistoryDriverInstance **instance,
                                                               void *history, const struct MIGRtpsKeyHash *keyHash,
                                                               int32_t noLoan);
typedef int32_t (*PRESWriterHistoryDriverReturnInstanceLoanFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                     int32_t *instanceFreed, void *history,
                                                                     struct PRESWriterHistoryDriverInstance *instance,
                                                                     struct VRAKWorker *worker);

/* get-key failure code of an unknown or unregistered instance (the
 * publication layer turns it into PRES_RETURN_NO_INSTANCE), and of a key
 * that cannot be deserialized. */
#define PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE 12
#define PRES_WRITER_HISTORY_DRIVER_GET_KEY_NOT_DESERIALIZED 11

/* *keyHash := the key hash of the sample's instance when that instance is
 * registered; otherwise it is left nil (the caller presets the nil key
 * hash). Never fails towards the caller; unexpected plug-in results are
 * logged. */
ORXDllExport void PRESWriterHistoryDriver_lookupInstance(struct PRESWriterHistoryDriver *driver, const void *sample,
                                                         struct MIGRtpsKeyHash *keyHash,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a GUID key (four words in host order). */
ORXDllExport void PRESWriterHistoryDriver_lookupInstanceX(struct PRESWriterHistoryDriver *driver,
                                                          const struct MIGRtpsGuid *guidKey,
                                                          struct MIGRtpsKeyHash *keyHash,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 with *instance the plug-in's record of keyHash (computed from sample
 * when keyHash is null or nil); 0 when unknown. noLoan as findInstance's. */
ORXDllExport int32_t PRESWriterHistoryDriver_getInstance(struct PRESWriterHistoryDriver *driver, const void *sample,
                                                         const struct MIGRtpsKeyHash *keyHash,
                                                         struct PRESWriterHistoryDriverInstance **instance,
                                                         int32_t noLoan, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Ends a loan getInstance took (noLoan 0); the plug-in's result. */
ORXDllExport int32_t PRESWriterHistoryDriver_returnInstanceLoan(struct PRESWriterHistoryDriver *driver,
                                                                struct PRESWriterHistoryDriverInstance *instance,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deserializes the key of a registered instance (key kind 2) into key.
 * 1 on success; 0 with *code set: 12 unknown or unregistered instance, 11
 * the stored key does not deserialize, else the translated plug-in reason.
 * A protected writer that does not batch stores its keys encoded: the key
 * is first brought within the freshness window of the participant's key
 * revisions (re-encoded through the plug-in's retransformInstance and
 * recorded again with the active revision), then decoded into a scratch
 * buffer of the history (zeroed before it goes back); a failed
 * re-encoding or decoding gives 0 with *code left as on entry. */
ORXDllExport int32_t PRESWriterHistoryDriver_getKey(struct PRESWriterHistoryDriver *driver, int32_t *code, void *key,
                                                    const struct MIGRtpsKeyHash *keyHash,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The GUID key (host order) of a registered instance of key kind 1. */
ORXDllExport int32_t PRESWriterHistoryDriver_getKeyX(struct PRESWriterHistoryDriver *driver, int32_t *code,
                                                     struct MIGRtpsGuid *guidKey, const struct MIGRtpsKeyHash *keyHash,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Serializes the sample's key with its encapsulation header in the
 * encapsulation of the given index and finishes the stream (padding bits
 * recorded when the compliance mask asks). 1 or 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_serializeKey(struct PRESWriterHistoryDriver *driver,
                                                          struct ORXCdrStream *stream, const void *sample,
                                                          uint32_t encapsulationIndex,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* History-listener slots of instance records. initializeInstance stamps a
 * new instance's historyOrderSn (its key-revision number) from
 * nextInstanceSn and advances it, and, given the sample, writes the
 * serialized keys (key kind 2, or 1 unless keys are left out of
 * disposes); a protected writer that does not batch stores them encoded
 * and records the instance's number in the key-revision instance list
 * with the active revision. isNew 0 changes nothing. 0, or 2 on failure
 * (the plug-in then refuses the instance; nothing stays recorded).
 * finalizeInstance takes the instance's number out of that list. */
ORXDllExport int32_t PRESWriterHistoryDriver_initializeInstance(struct ZEPH_WriterHistory_Listener *listener,
                                                                void *instance, int32_t isNew, const void *sample,
                                                                void *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_finalizeInstance(struct ZEPH_WriterHistory_Listener *listener,
                                                              void *instance, void *worker) ORX_NOEXCEPT;

/* Empties a key-only filtered reader list, giving every node back to
 * keyOnlyFilteredReadersPool; nothing without that pool. */
ORXDllExport void PRESWriterHistoryDriver_clearKeyOnlyFilteredReaders(struct PRESWriterHistoryDriver *driver,
                                                                      struct VRAKInlineList *list) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverInstance_h */
