/* Whether a local and a remote type of the "typeObjectV2" table are
 * assignable under the matching's type-consistency settings, with each
 * answer cached in the local type's record.
 *
 * The test runs on TypeObject v1 descriptions: both TypeObjects are turned
 * into TypeCodes (dependencies looked up in the table) and then into heap
 * v1 descriptions, which are released after the test. COMPLETE forms are
 * compared when both are resolved; a local MINIMAL form with a remote
 * COMPLETE one when only the remote COMPLETE form is; otherwise MINIMAL
 * with MINIMAL.
 *
 * Cache entries (from the table's assignability-cache pool) sit in the
 * assignabilityCache list of the local record used by the test and are
 * keyed by the remote record's weak reference and a 16-bit key made of the
 * settings, the direction and the mode. An entry matches only the very
 * record it was made for: manager, slot and generation all compare, so a
 * slot reused by another type after a removal does not inherit an answer.
 * An entry is never updated; entries go with the local record.
 */
#ifndef pres_topicType_TypeAssignability_h
#define pres_topicType_TypeAssignability_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/table/WeakReference.h"

struct DDS_XTypes_TypeObject;
struct ORXCdrTypeObjectAssignabilityProperty;
struct VRAKWorker;

/* Results of PRESTypeObjectV2_findTypeInAssignabilityCache. */
#define PRES_ASSIGNABILITY_CACHE_FAILURE 0
#define PRES_ASSIGNABILITY_CACHE_ASSIGNABLE 1
#define PRES_ASSIGNABILITY_CACHE_NOT_ASSIGNABLE 2
#define PRES_ASSIGNABILITY_CACHE_MISS 3
/* Results of the assignability tests. */
#define PRES_TYPE_OBJECT_V2_ASSIGNABLE 0
#define PRES_TYPE_OBJECT_V2_NOT_ASSIGNABLE 1
#define PRES_TYPE_OBJECT_V2_NO_DECISION 2
#define PRES_TYPE_OBJECT_V2_FAILURE 3

ORX_EXTERN_C_BEGIN

/* The 16-bit key of the settings (each field counts when non-zero), the
 * direction and the mode (only the value 1 counts). */
ORXDllExport uint16_t PRESTypeObjectV2_assignabilityCacheKey(
    const struct ORXCdrTypeObjectAssignabilityProperty *settings, int32_t direction, int32_t mode) ORX_NOEXCEPT;

/* One of the PRES_ASSIGNABILITY_CACHE_* results. */
ORXDllExport int32_t PRESTypeObjectV2_findTypeInAssignabilityCache(struct PRESTypeObjectV2Table *self,
                                                                   const struct VRAKWeakReference *localWR,
                                                                   const struct VRAKWeakReference *remoteWR,
                                                                   uint16_t key,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Appends an entry unless one for the same remote record and key exists
 * (then left unchanged). */
ORXDllExport int32_t PRESAssignabilityCache_assertEntry(struct PRESTypeObjectV2Table *self,
                                                        const struct VRAKWeakReference *localWR,
                                                        const struct VRAKWeakReference *remoteWR, uint16_t key,
                                                        int32_t assignable, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 0 assignable, 1 not, 3 failure. The cache of localWR's record answers
 * when it can; otherwise the v1 test decides and its answer is cached. With
 * direction set the local type is the v1 test's first type, else the
 * remote one is; mode non-zero asks for assignability, 0 for equivalence.
 * The hashes (14 bytes) are only logged. */
ORXDllExport int32_t PRESTypeObjectV2Table_typeObjectV2sAreAssignable(
    struct PRESTypeObjectV2Table *self, const struct DDS_XTypes_TypeObject *localTypeObject, const uint8_t *localHash,
    const struct DDS_XTypes_TypeObject *remoteTypeObject, const uint8_t *remoteHash, int32_t mode,
    const struct ORXCdrTypeObjectAssignabilityProperty *settings, int32_t direction,
    const struct VRAKWeakReference *localWR, const struct VRAKWeakReference *remoteWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 0 assignable, 1 not, 2 no decision (a needed TypeObject is missing or
 * not resolved; nothing cached), 3 failure. Local and remote sharing the
 * MINIMAL record are assignable without any test unless requireComplete. */
ORXDllExport int32_t PRESParticipant_compareTypeObjectV2s(struct PRESTypeObjectV2Table *self,
                                                          const struct VRAKWeakReference *localCompleteWR,
                                                          const struct VRAKWeakReference *localMinimalWR,
                                                          const struct VRAKWeakReference *remoteCompleteWR,
                                                          const struct VRAKWeakReference *remoteMinimalWR, int32_t mode,
                                                          const struct ORXCdrTypeObjectAssignabilityProperty *settings,
                                                          int32_t requireComplete, int32_t direction,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeAssignability_h */
