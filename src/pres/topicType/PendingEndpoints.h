/* Remote endpoints waiting for a type of the "typeObjectV2" table to be
 * resolved, and the resolution status that the type lookup service reads.
 *
 * Each waiting endpoint has one node in the record's
 * remoteEndpointsPendingTypeResolution (from the table's pending-resolution
 * pool); the endpoint's record keeps the node's address and passes it back
 * to unlink it. When the record is resolved the service takes the whole
 * list (PRESTypeObjectV2Table_takePendingRemoteEndpoints), processes each
 * node and returns the nodes (PRESTypeObjectV2Table_finalizePendingRemoteEndpointList).
 */
#ifndef pres_topicType_PendingEndpoints_h
#define pres_topicType_PendingEndpoints_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

struct VRAKCursor;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

/* Appends a node for remoteEndpointWR to the list of the record of
 * typeObjectWR and stores it in *node; a resolved record gets no node and
 * *node is left as it was. */
ORXDllExport int32_t PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(
    struct PRESTypeObjectV2Table *self, struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode **node,
    const struct VRAKWeakReference *typeObjectWR, const struct VRAKWeakReference *remoteEndpointWR,
    int32_t isRemoteReader, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unlinks *node (when not null) from the record's list, returns it to the
 * pool and sets *node to null. When the list is then empty the service's
 * removeTypeLookupRequests is called for the type; its failure fails the
 * call (the node is gone all the same). A node that is not in this record's
 * list is refused and left alone. */
ORXDllExport int32_t PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(
    struct PRESTypeObjectV2Table *self, struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode **node,
    const struct VRAKWeakReference *typeObjectWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Moves the record's whole list, in arrival order, to the back of list
 * (initialized by the caller). cursor must be started on the table. */
ORXDllExport int32_t PRESTypeObjectV2Table_takePendingRemoteEndpoints(struct PRESTypeObjectV2Table *self,
                                                                      struct VRAKInlineList *list,
                                                                      const struct VRAKWeakReference *typeObjectWR,
                                                                      struct VRAKCursor *cursor,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Returns every node of list to the pending-resolution pool. */
ORXDllExport void PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(struct PRESTypeObjectV2Table *self,
                                                                          struct VRAKInlineList *list) ORX_NOEXCEPT;

/* isResolved of the record of identifier; 0 when there is no such
 * record or the identifier is not a hashed one. 1 ok, 0 (logged) when
 * the table cannot be read. */
ORXDllExport int32_t PRESTypeObjectV2Table_isTypeIdentifierResolved(struct PRESTypeObjectV2Table *self,
                                                                    int32_t *isResolved,
                                                                    const DDS_XTypes_TypeIdentifier *identifier,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* isResolved of the record; readyToResolve (optional): 1 when it has all
 * dependent identifiers, its TypeObject and no unresolved dependency. */
ORXDllExport int32_t PRESTypeObjectV2Table_isTypeResolved(struct PRESTypeObjectV2Table *self, int32_t *isResolved,
                                                          int32_t *readyToResolve,
                                                          const struct VRAKWeakReference *typeObjectWR,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* haveAllDependentTypeIds, and typeObjectsComplete: the TypeObject is there
 * and no dependency is unresolved. */
ORXDllExport int32_t PRESParticipant_getTypeObjectV2ResolutionStatus(struct PRESTypeObjectV2Table *self,
                                                                     int32_t *haveAllDependentTypeIds,
                                                                     int32_t *typeObjectsComplete,
                                                                     const struct VRAKWeakReference *typeObjectWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Schedules the next type-lookup request for the record of typeObjectWR
 * (cursor started by the caller; the record's area stays open until the
 * caller finishes the cursor). previous receives the last scheduled time
 * (zero: never); next, which is also stored, is now for a first request,
 * else the later of now and previous + requestDelay. now and requestDelay
 * come from the caller (the participant's clock and the type lookup
 * service's delay). The sum saturates: an operand of 0xFFFFFFFF seconds or
 * more gives the infinite time (0xFFFFFFFF s and fraction), seconds are
 * clamped to -0xFFFFFFFF..0xFFFFFFFF, and a fraction carry into seconds
 * already at 0xFFFFFFFF sets the fraction to 0xFFFFFFFF instead. */
ORXDllExport int32_t PRESParticipant_typeObjectV2UpdateRequestTime(
    struct PRESTypeObjectV2Table *self, struct VRAKCursor *cursor, struct PRESTypeObjectV2Time *next,
    struct PRESTypeObjectV2Time *previous, const struct VRAKWeakReference *typeObjectWR,
    const struct PRESTypeObjectV2Time *now, const struct PRESTypeObjectV2Time *requestDelay,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Marks the record of typeObjectWR as used by a topic that security does
 * not protect, and every type its TypeObject depends on whose TypeObject
 * the table holds (a dependency known only by identifier keeps its flag).
 * The flag is never cleared. 1 ok; 0 (logged) when the record is gone or a
 * dependency cannot be marked (the records marked so far stay marked). */
ORXDllExport int32_t PRESTypeObjectV2_setIsTypeUsedByNonSecureTopics(struct PRESTypeObjectV2Table *self,
                                                                     const struct VRAKWeakReference *typeObjectWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* *usedByNonSecureTopics of the record of identifier; 0 (logged) when there
 * is no such record or it cannot be read. */
ORXDllExport int32_t PRESTypeObjectV2_getIsTypeUsedByNonSecureTopics(struct PRESTypeObjectV2Table *self,
                                                                     int32_t *usedByNonSecureTopics,
                                                                     const DDS_XTypes_TypeIdentifier *identifier,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Whether the flag of every element of library equals expected (for
 * tests): false at the first difference or unreadable element (logged). */
ORXDllExport int32_t PRESParticipant_isTypeObjectV2LibraryUsedByNonSecureTopicsTestOnly(
    struct PRESTypeObjectV2Table *self, int32_t expected, struct ORXXCdrLibraryElementSeq *library,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_PendingEndpoints_h */
