/* Resolution of the types in the "typeObjectV2" table: which types a type
 * depends on, which of them still lack a TypeObject, and the moment a type
 * becomes usable for matching.
 *
 * A record is resolved when it and every type it depends on have their
 * TypeObjects. Local types are resolved at once when their holder is
 * asserted (PRESParticipant_assertTypeObjectV2). A remote type starts from
 * the identifiers of a discovered endpoint's TypeInformation
 * (PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers); the type lookup
 * service adds the missing identifiers and TypeObjects as replies arrive and
 * calls PRESTypeObjectV2_resolveTypeObjectV2 once the record is complete.
 * Resolving a record hands its waiting remote endpoints to the
 * publication/subscription service through the table's service operations
 * and resolves each dependency whose TypeObject is in the table.
 *
 * isResolved never goes back to 0. Operations log and return 0 on failure;
 * work done before a failure (records asserted, nodes added) stays.
 *
 * Identifiers received from peers are outside input: only EK_MINIMAL and
 * EK_COMPLETE dependent identifiers are accepted, and no record is created
 * once the table holds its maximum (maxRecordCount of the table context).
 */
#ifndef pres_topicType_TypeResolution_h
#define pres_topicType_TypeResolution_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/table/WeakReference.h"
#include "xcdr/typeObject/TypeIdentifier.h"

struct DDS_XTypes_TypeIdentifierWithDependencies;
struct DDS_XTypes_TypeIdentifierWithSizeSeq;
struct DDS_XTypes_TypeObject;
struct VRAKCursor;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

/* What the table asks of the publication/subscription service. Both
 * operations may be null (nothing to do). */
struct PRESTypeObjectV2ServiceOps {
    void *param;
    /* A record became resolved: take its remoteEndpointsPendingTypeResolution
     * (PRESTypeObjectV2Table_takePendingRemoteEndpoints), cancel the type
     * lookups for identifier and match each waiting endpoint again. Called
     * with cursor started on the table (and the table locked when the
     * resolving caller locked it); the callee may move the cursor. */
    int32_t (*processRemoteEndpointsAfterTypeResolution)(void *param, const struct VRAKWeakReference *typeObjectWR,
                                                         const DDS_XTypes_TypeIdentifier *identifier,
                                                         struct VRAKCursor *cursor, struct VRAKWorker *worker);
    /* Nobody waits for identifier any more: drop its outstanding type
     * lookup requests. */
    int32_t (*removeTypeLookupRequests)(void *param, const DDS_XTypes_TypeIdentifier *identifier,
                                        struct VRAKWorker *worker);
};

/* Sets haveAllDependentTypeIds in an open read-write area; identifier is
 * only logged. */
ORXDllExport void PRESTypeObjectV2Table_setHaveAllDependentTypeIdsInRw(struct PRESTypeObjectV2RW *rw,
                                                                       const DDS_XTypes_TypeIdentifier *identifier,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same on the record of typeObjectWR through a started cursor. */
ORXDllExport int32_t PRESTypeObjectV2Table_setHaveAllDependentTypeIds(struct VRAKCursor *cursor,
                                                                      const struct VRAKWeakReference *typeObjectWR,
                                                                      const DDS_XTypes_TypeIdentifier *identifier,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Appends a deep copy of identifier to the parent's unresolvedDependentTypes
 * unless an equal one is there (alreadyPresent, optional, then 1). cursor
 * (optional) must be started; without one the plain cursor is used. */
ORXDllExport int32_t PRESParticipant_addUnresolvedTypeDependencyToRecord(
    struct PRESTypeObjectV2Table *self, int32_t *alreadyPresent, const struct VRAKWeakReference *parentWR,
    const DDS_XTypes_TypeIdentifier *identifier, struct VRAKCursor *cursor, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Asserts a record for each identifier of dependents (in order) and lists
 * those without a TypeObject as unresolved dependencies of the parent;
 * anyAdded (optional) tells whether the list grew. cursor (optional) must be
 * started with the table locked; without one the GetTypeDependencies cursor
 * is used with the table locked. Fails, keeping what was asserted before,
 * at an identifier that is not EK_MINIMAL or EK_COMPLETE or that would
 * create a record beyond the table's maximum. */
ORXDllExport int32_t PRESParticipant_assertDependentV2TypeIdentifiers(
    struct PRESTypeObjectV2Table *self, int32_t *anyAdded, const struct VRAKWeakReference *parentWR,
    struct DDS_XTypes_TypeIdentifierWithSizeSeq *dependents, struct VRAKCursor *cursor,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The dependents of withDependencies; haveAllDependentTypeIds is set only
 * when dependent_typeid_count equals the number of identifiers listed. */
ORXDllExport int32_t PRESParticipant_assertDependentV2TypeIdentifierDependencies(
    struct PRESTypeObjectV2Table *self, const struct VRAKWeakReference *typeObjectWR,
    struct DDS_XTypes_TypeIdentifierWithDependencies *withDependencies, struct VRAKCursor *cursor,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The records of a remote endpoint's TypeInformation: MINIMAL (required, a
 * non-zero hash) and COMPLETE (skipped when its hash is all zero, its
 * reference then invalid), with their dependent identifiers. Refused before
 * any change when the new top-level records would take the table past its
 * maximum. On a failure after the two records exist, they and the
 * references stay. */
ORXDllExport int32_t PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *completeWR, struct VRAKWeakReference *minimalWR,
    struct DDS_XTypes_TypeIdentifierWithDependencies *complete,
    struct DDS_XTypes_TypeIdentifierWithDependencies *minimal, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores a heap copy of typeObject in the record of typeObjectWR (or, when
 * typeObjectWR is null, of key) unless it has one already (then success and
 * the record keeps its own). The caller keeps typeObject. */
ORXDllExport int32_t PRESTypeObjectV2Table_addTypeObjectToRecord(struct PRESTypeObjectV2Table *self,
                                                                 const struct VRAKWeakReference *typeObjectWR,
                                                                 const struct PRESTypeObjectV2Key *key,
                                                                 const struct DDS_XTypes_TypeObject *typeObject,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Marks one record resolved (haveAllDependentTypeIds set, unresolved list
 * emptied) without checking that it is complete; alreadyResolved
 * (optional) is 1 when it was resolved before, in which case nothing
 * changes. cursor must be started. */
ORXDllExport int32_t PRESTypeObjectV2_resolveRecord(struct PRESTypeObjectV2Table *self, int32_t *alreadyResolved,
                                                    struct VRAKCursor *cursor,
                                                    const struct VRAKWeakReference *typeObjectWR,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Resolves the record, hands its pending endpoints to the service, then
 * resolves every dependency whose TypeObject is in the table (handing each
 * newly resolved one's endpoints to the service too). A record resolved
 * before succeeds at once. cursor must be started (not the
 * GetTypeDependencies cursor, which the dependency walk uses). */
ORXDllExport int32_t PRESTypeObjectV2_resolveTypeObjectV2(struct PRESTypeObjectV2Table *self, struct VRAKCursor *cursor,
                                                          const struct VRAKWeakReference *typeObjectWR,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Context of PRESTypeObjectV2_resolveDependentTypesVisitorCallback. */
struct PRESTypeObjectV2ResolveVisitContext {
    struct PRESTypeObjectV2Table *table;
    struct VRAKCursor *cursor; /* started GetTypeDependencies cursor */
    struct VRAKWorker *worker;
};
/* Resolves one dependency met by the dependent-type walk; a dependency
 * without TypeObject (typeObject null) is left as it is. */
ORXDllExport uint8_t PRESTypeObjectV2_resolveDependentTypesVisitorCallback(
    const DDS_XTypes_TypeIdentifier *identifier, const struct DDS_XTypes_TypeObject *typeObject,
    void *context) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeResolution_h */
