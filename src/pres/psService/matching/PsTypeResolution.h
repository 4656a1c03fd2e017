/* Remote endpoints waiting for their TypeObject v2 types.
 *
 * A remote writer or reader announced by TypeObject v2 identifiers alone
 * cannot be matched by type until the participant knows the type behind
 * them. Its row then keeps one node in the pending list of its MINIMAL
 * and/or COMPLETE record of the "typeObjectV2" table. When a record
 * becomes resolved, the participant hands its list to the service, which
 * tells the endpoint configuration listener and posts the row's modify
 * event (its handler matches the endpoint again, now with its type).
 *
 * Node ownership: a node is in exactly one place, a record's list or the
 * local list of a resolution run, and the row's reference to it is cleared
 * before the node goes back to the pool. A node whose row could not be
 * reached to clear its reference (also a row removed but not yet
 * finalized) is put back in the record's list instead, where the row's
 * finalizer finds and returns it.
 */
#ifndef pres_psService_PsTypeResolution_h
#define pres_psService_PsTypeResolution_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"
#include "xcdr/typeObject/TypeIdentifier.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceRemoteEndpointRO;
struct PRESPsServiceRemoteEndpointRW;
struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode;
struct PRESTypeObjectV2ServiceOps;
struct VRAKCursor;
struct VRAKWorker;

/* Registers a row (endpointRef, isReader 1 for a remote reader) that waits
 * for its type: nothing when its TypeObject v1 is known, when it has no v2
 * identifier, when its MINIMAL record is resolved or when its COMPLETE
 * record is resolved; else a node in the MINIMAL and one in the COMPLETE
 * record's list (each when that identifier is there), kept in rw. A row
 * whose TypeObject v2 is requested (ro->requestTypeObject) and that has a
 * COMPLETE identifier is complete-only: its MINIMAL record is neither
 * consulted nor waited on. 1 when
 * the row waits or needs not wait; 0 (logged) when a record cannot be read
 * or a node cannot be added (a node added before stays referenced by rw,
 * which the row's finalizer gives back). */
ORXDllExport int32_t PRESPsService_addRemoteEndpointPendingTypeResolutionToType(
    struct PRESPsService *service, struct PRESPsServiceRemoteEndpointRW *rw,
    const struct PRESPsServiceRemoteEndpointRO *ro, const struct VRAKWeakReference *endpointRef, int32_t isReader,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The record of typeObjectWR (identifier) became resolved: takes its whole
 * pending list and processes each row in the order it registered. cursor:
 * a started cursor on "typeObjectV2" (the resolving caller's), or null for
 * the worker's own. Each row's references to both of its nodes are
 * cleared before the nodes go back to the pool. 1 when every row was
 * processed (or the list was empty); 0 (logged) otherwise. The outstanding
 * type lookup requests are left to the participant's type lookup state,
 * which drops them after this call. */
ORXDllExport int32_t PRESPsService_processRemoteEndpointsAfterTypeResolution(
    struct PRESPsService *service, const struct VRAKWeakReference *typeObjectWR,
    const DDS_XTypes_TypeIdentifier *identifier, struct VRAKCursor *cursor, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One row of a resolved record (node taken out of its list, isComplete
 * the record's kind). First, in the service's area, the row's node of the
 * other record is withdrawn, both node references cleared and, when the
 * row still refers to the resolved record and has no TypeObject v1, its
 * held-back builtin sample taken (the assertion's decision,
 * PRESPsService_assertDiscoveredRemoteEndpoint). Then, for such a row:
 * the endpoint configuration listener's onAfterRemoteEndpointTypeResolved
 * only when the builtin sample was held back, so discovery shows it
 * exactly once (a failure is logged at WARNING), and the row's modify
 * event (one pending event per row; "TYPE RESOLVED"). *cleared is set to
 * 1 once the row no longer refers to node. A row no longer found leaves it
 * 0: a removed row keeps its references until its finalizer returns the
 * nodes through them, so its node must stay listed, never go to the pool.
 * 1 when processed or the row is gone; 0 (logged) on a failure. */
ORXDllExport int32_t PRESPsService_processRemoteEndpointAfterTypeResolution(
    struct PRESPsService *service, const struct VRAKWeakReference *typeObjectWR,
    struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *node, int32_t isComplete, int32_t *cleared,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The operations record the participant's type lookup state calls with
 * the resolved records (param: the service). */
ORXDllExport void PRESPsService_getTypeResolutionOps(struct PRESPsService *service,
                                                     struct PRESTypeObjectV2ServiceOps *ops) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTypeResolution_h */
