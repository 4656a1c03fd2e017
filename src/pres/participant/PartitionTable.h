/* The participant's partition table "pres partition": each distinct
 * partition string (partition names joined by commas) is kept once, with a
 * reference count; entities hold the weak reference of its record. The
 * table exists when the property's maxPartitionCumulativeCharacters is not
 * 0 (that size is the key size, NUL included) and is created and removed
 * with the participant's other tables.
 *
 * A partition descriptor gives the characters (NUL-terminated at length)
 * with the capacity of their buffer. A string whose length plus its NUL
 * does not fit in the key, or that is not NUL-terminated within its
 * capacity, is refused rather than read or copied past its end. A weak
 * reference with a null manager or the slot 0xFFFFFFFF stands for no
 * partition.
 *
 * Adds and removals lock the table (the participant exclusive area); reads
 * use the two per-worker partition cursors. Any thread with its own worker.
 */
#ifndef pres_participant_PartitionTable_h
#define pres_participant_PartitionTable_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;

struct PRESPartitionDescriptor {
    uint32_t capacity; /* bytes of characters */
    uint32_t length;   /* characters, without the NUL */
    char *characters;
};

/* Creates the table (key size maxPartitionCumulativeCharacters, at least 1)
 * and its two cursors under the exclusive area; 1 on success, 0 (logged,
 * nothing left) otherwise. */
ORXDllExport int32_t PRESQosTable_createPartitionTableAndCursors(struct PRESParticipant *participant,
                                                                 struct VRAKDatabase *database,
                                                                 struct VRAKExclusiveArea *exclusiveArea,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys the cursors and removes the table when it exists; repeatable. */
ORXDllExport int32_t PRESQosTable_removePartitionTableAndCursors(struct PRESParticipant *participant,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Shorter strings first, then bytewise as unsigned characters. */
ORXDllExport int32_t PRESQosTable_comparePartitionKey(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESQosTable_printPartitionKey(const void *key, const char *label, int32_t indent) ORX_NOEXCEPT;
/* 1 with the record's reference when the string is in the table. */
ORXDllExport int32_t PRESQosTable_lookupPartition(struct PRESParticipant *participant,
                                                  struct VRAKWeakReference *reference,
                                                  const struct PRESPartitionDescriptor *partition,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds the string or counts one more user (the count stays at
 * 0x7FFFFFFF); reference (may be null) receives the record's. */
ORXDllExport int32_t PRESQosTable_addPartition(struct PRESParticipant *participant, int32_t unused,
                                               struct VRAKWeakReference *reference,
                                               const struct PRESPartitionDescriptor *partition,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESQosTable_incrementPartitionReferenceCount(struct PRESParticipant *participant,
                                                                   const struct VRAKWeakReference *reference,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Counts one user less (the count stays at -0x80000000); removes the
 * record at 0 or below. */
ORXDllExport int32_t PRESQosTable_removePartition(struct PRESParticipant *participant,
                                                  const struct VRAKWeakReference *reference,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the record's string with its NUL when its length plus one is
 * less than the capacity; the length becomes the string's length. */
ORXDllExport int32_t PRESQosTable_copyPartitionString(struct PRESParticipant *participant,
                                                      struct PRESPartitionDescriptor *partition,
                                                      const struct VRAKWeakReference *reference,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the descriptor names another partition than the reference. */
ORXDllExport int32_t PRESQosTable_isPartitionChanged(struct PRESParticipant *participant,
                                                     const struct VRAKWeakReference *current,
                                                     const struct PRESPartitionDescriptor *partition,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Replaces the entity's partition by the descriptor's: adds the new one,
 * then releases the old; the reference changes only on success. */
ORXDllExport int32_t PRESQosTable_copyPartitionFromProperty(struct PRESParticipant *participant,
                                                            struct VRAKWeakReference *reference, int32_t *changed,
                                                            const struct PRESPartitionDescriptor *partition,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the two partitions match: both without partition always; one
 * without matches all with defaultPartitionMatchAll, else stands for the
 * empty name; the lists go through the partition matcher; with both flags
 * set, the persistence-synchronization test decides in the end. 0 also
 * when a record cannot be read. */
ORXDllExport int32_t PRESQosTable_hasMatchingPartition(struct PRESParticipant *participant,
                                                       const struct VRAKWeakReference *a,
                                                       const struct VRAKWeakReference *b, int32_t unused, int32_t flagA,
                                                       int32_t flagB, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Names beginning "ORXPSSync" (non-empty names between commas): 1 when
 * neither list has one; 0 when exactly one has; when both have, 1 when a
 * name of the first list beginning so equals a name of the second. Pure:
 * takes nothing from the heap. */
ORXDllExport int32_t PRESQosTable_hasPersistenceSyncMatchingPartition(
    const struct PRESPartitionDescriptor *a, const struct PRESPartitionDescriptor *b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_PartitionTable_h */
