/* Local endpoints asserted as remote endpoints of their own service.
 *
 * A writer or reader created with assertAsRemoteEndpoint set in its
 * property is, once enabled, also entered in "pres psRemoteWriter" or
 * "pres psRemoteReader" under its own GUID, with the publication or
 * subscription data a peer would have announced for it (topic and type
 * names, QoS, partition, group and topic data, locators, a reader's
 * content filter). A change of its group's partition or group data asserts
 * it again (PsGroupPropertyChange.h). The
 * endpoints of the other kind in the same participant then match it
 * through the remote path, as they match a peer's endpoints, and data
 * reaches them through the protocol endpoints
 * over the transports. Destroying the endpoint removes that row again
 * (PsServiceEndpointTeardown.cpp).
 *
 * Threads: called on the thread that enabled the endpoint, after the
 * service's exclusive area was left; the endpoint's row is read under a
 * short cursor and closed before the assertion (which takes the service's
 * area itself and links through the posted link event). */
#ifndef pres_psService_PsLocalSelfAssertion_h
#define pres_psService_PsLocalSelfAssertion_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

/* Asserts the enabled local endpoint (a PRESPsWriter or PRESPsReader) as a
 * remote endpoint of service when its record asks for it. 1 when done or
 * not asked for (nothing changed); 0 when the endpoint's row could not be
 * read or the assertion failed (logged unless *failReason is
 * PRES_RETURN_IGNORED); the endpoint stays enabled either way. failReason
 * may be null. */
ORXDllExport int32_t PRESPsService_assertLocalEndpointAsRemote(struct PRESPsService *service,
                                                               PRESReturnCode_t *failReason, void *endpoint,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLocalSelfAssertion_h */
