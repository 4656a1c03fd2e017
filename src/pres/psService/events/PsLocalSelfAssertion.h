/* Local endpoints asserted as remote endpoints of their own service.
 *
 * A writer or reader created with assertAsRemoteEndpoint set in its
 * property is, once enabled, also entered in "pres psRemoteWriter" or
 * "pres psRemoteReader" under its own GUID, with the publication or
 * subscription data a peer would have announced for it (topic and type
 * names, QoS, partition, group and topic data, locators, a reader's
 * content filter). A change of its group's partition or group data asserts
 * it again (PsGroupPropertyChange.h); a change of its topic's data asserts
 * it again on an event (PRESPsService_postTopicDataReassertEvent). The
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

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct VRAKWeakReference;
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

/* Posts the re-assertion of the self-asserted endpoint whose row is rowRef
 * (objectId its GUID's object id) on the facade's event generator, due at
 * once: its topic's data changed. Called inside the participant's table
 * area, which comes after the service's area in the lock order, so the
 * assertion (which reads the topic data again) cannot run there. A second
 * post for the same endpoint before the event ran is merged with the first:
 * the endpoint is asserted once, with the topic data current when the
 * event runs. 1 when posted; 0 without an event generator or when the post
 * failed. */
ORXDllExport int32_t PRESPsService_postTopicDataReassertEvent(struct PRESPsService *service,
                                                              const struct VRAKWeakReference *rowRef,
                                                              uint32_t objectId) ORX_NOEXCEPT;

/* The event of PRESPsService_postTopicDataReassertEvent (the service's
 * topicDataReassertListener): asserts the endpoint of the cookie's row
 * again as a remote endpoint. An endpoint destroyed meanwhile is skipped
 * (its row no longer found); a failed assertion is logged. Returns 0 (the
 * event is not rescheduled). */
ORXDllExport int32_t PRESPsService_onTopicDataReassertEvent(const struct ORXEventListener *listener,
                                                            struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                            const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                            const struct ORXNtpTime *snooze,
                                                            const struct ORXEventCookie *cookie,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLocalSelfAssertion_h */
