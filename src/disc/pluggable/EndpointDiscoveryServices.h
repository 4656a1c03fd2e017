/* The endpoint discovery services: how an endpoint discovery plug-in (EDP)
 * reports the remote writers and readers it learned about.
 *
 * The framework keeps one record per remote endpoint in the manager's
 * tables DISC_RemoteWriters and DISC_RemoteReaders, remembers which EDPs
 * assert it, asserts it in the publication/subscription service (where it
 * is matched with the local endpoints) and shows it to the application
 * through the builtin publication or subscription reader. Unregistration
 * (this EDP stops asserting the endpoint; it goes when no EDP asserts it)
 * and removal (it goes at once) exist singly, by cookie, and for a whole
 * remote participant (the participant discovery services).
 *
 * Every service takes the EDP's handle first and the calling worker last,
 * holds the manager's table area for its whole run (the area of all four
 * tables; the service, the participant and the builtin readers are entered
 * under it), and returns 1 on success, 0 on failure. reason (may be null)
 * is 1 on entry; only the assertion sets another value (2: the endpoint is
 * one of the local participant's own, ignored).
 *
 * Calling order for an EDP: register with the manager; optionally assert
 * a cookie; assert writers and readers; unregister or remove them singly,
 * by cookie, or with their participant; remove the cookie.
 */
#ifndef disc_pluggable_EndpointDiscoveryServices_h
#define disc_pluggable_EndpointDiscoveryServices_h

#include <stdint.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/pluggable/DiscoveryOrigin.h"
#include "disc/pluggable/PluginManager.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"

/* reason of an assertion of the local participant's own endpoint. */
#define DISC_ENDPOINT_ASSERT_REASON_OWN_ENTITY 2
/* reason of an endpoint the service refused for its limits: the service
 * holds its maximum of remote endpoints of the role, or the endpoint's
 * participant its share of them (pres/psService/PsRemoteParticipantShare.h). */
#define DISC_ENDPOINT_ASSERT_REASON_REFUSED_BY_LIMIT 3

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Asserts a remote writer (reader) from the builtin sample. 0 for an
 * object id of the other role, a cookie of another plug-in, or a failure
 * (logged). 1 also when the endpoint is ignored with nothing recorded:
 * its participant is unknown, its discovery is protected and it came on a
 * non-secure announcer, the service ignores it, or the sample was sent by
 * a writer of another participant than the endpoint's (a participant may
 * only announce its own endpoints; logged at WARNING). An origin is
 * required for that check to apply: without one the caller vouches for
 * the sample. 1 as well, with *reason (may be null)
 * DISC_ENDPOINT_ASSERT_REASON_REFUSED_BY_LIMIT and nothing recorded, when
 * the service refuses a new endpoint for its limits: a peer announcing
 * endpoints without end meets its share, which the service logs
 * (rate-limited) and counts for the peer; this call logs nothing more.
 * The application's builtin reader gets the sample only once the service
 * has taken the endpoint, and exactly once: when the service holds it
 * back until the endpoint's type resolves (its decision, made with the
 * endpoint's row), the type-resolved slot shows it then and this call
 * does not, whenever the type resolves. A failure after the service took a new endpoint
 * takes it out of the service again and leaves the table and the cookie
 * as they were; a failure while refreshing a known endpoint leaves the
 * record as it was. A plug-in's cookie lists an endpoint once, however
 * often the plug-in asserts it. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_assertRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason,
                                                                    const struct DISCBuiltinTopicPublicationData *data,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    const struct DISCCookieHandle *cookie,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_assertRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason,
                                                                    const struct DISCBuiltinTopicSubscriptionData *data,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    const struct DISCCookieHandle *cookie,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* This plug-in stops asserting the endpoint; the last one to stop takes
 * it out of the service and the table (the application sees an
 * unregister sample). An unknown endpoint, or one this plug-in does not
 * assert, is a success (logged). */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                        int32_t *reason, const struct MIGRtpsGuid *guid,
                                                                        const struct DISCSampleOrigin *origin,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                        int32_t *reason, const struct MIGRtpsGuid *guid,
                                                                        const struct DISCSampleOrigin *origin,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The endpoint goes at once, whichever plug-ins assert it (the
 * application is offered a dispose). An unknown endpoint is a success. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason, const struct MIGRtpsGuid *guid,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason, const struct MIGRtpsGuid *guid,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Unregister or remove every writer (reader) this plug-in asserted under
 * the cookie. A failure stops the walk: the failing entry and those after
 * it stay in the cookie. 0 for a cookie of another plug-in or one that no
 * longer exists. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteWritersByCookie(
    struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, const struct DISCCookieHandle *cookie,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteReadersByCookie(
    struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, const struct DISCCookieHandle *cookie,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                             int32_t *reason,
                                                                             const struct DISCCookieHandle *cookie,
                                                                             const struct DISCSampleOrigin *origin,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                             int32_t *reason,
                                                                             const struct DISCCookieHandle *cookie,
                                                                             const struct DISCSampleOrigin *origin,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The manager's cookie operations on the plug-in's behalf (value:
 * DISC_COOKIE_VALUE_SIZE bytes); their results unchanged. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_assertCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                              int32_t *reason, struct DISCCookieHandle *cookie,
                                                              const void *value,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                              int32_t *reason, const struct DISCCookieHandle *cookie,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_removeCookieByValue(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                     int32_t *reason, const void *value,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the application sees the remote endpoint guid: a user writer or
 * reader whose kind's builtin reader is registered and enabled. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_showsRemoteEndpoint(const struct DISCEndpointDiscoveryPlugin *plugin,
                                                                     const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* The held-back builtin sample of a remote endpoint whose type the
 * service has just resolved: sample (a DISCBuiltinTopicPublicationData for
 * a writer's guid, a DISCBuiltinTopicSubscriptionData for a reader's,
 * whose parameter has its buffers) is filled from the service's row of
 * guid, its keys set, and added to the application's builtin reader of
 * its kind with origin (may be null) and no source time. Builtin endpoints
 * and kinds without a usable builtin reader are only filled. Called by an
 * EDP's type-resolved slot, without the manager's tables; the service's
 * first remote-endpoint cursor may be held. 0 (logged) when the row cannot
 * be read or the sample not added. */
ORXDllExport int32_t DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader(
    struct DISCEndpointDiscoveryPlugin *plugin, void *sample, const struct MIGRtpsGuid *guid,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport void *
DISCEndpointDiscoveryPlugin_getUserData(const struct DISCEndpointDiscoveryPlugin *plugin) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_EndpointDiscoveryServices_h */
