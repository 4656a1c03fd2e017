/* The participant discovery services: how a participant discovery plug-in
 * (PDP) reports the remote participants it learned about, and how it ends
 * what it reported.
 *
 * A remote participant is asserted in two parts: the bootstrap part (its
 * identity, domain and locators) and the configuration part (QoS,
 * properties, security information); the full assertion runs both. The
 * services keep one record per remote participant in the manager's table
 * DISC_RemoteParticipants (shared by all PDPs), assert the participant in
 * the local participant's remote-participant layer, show it to the
 * application through the participant builtin-topic reader, tie it to the
 * calling plug-in's cookie, and tell the plug-ins: every PDP when a remote
 * participant becomes known to a plug-in or changes, the endpoint
 * discovery plug-ins when endpoint discovery may start for it.
 *
 * Unregistration says that this plug-in no longer announces the
 * participant: the last PDP to unregister takes it away (its endpoints
 * unregistered, the application told, the remote-participant layer told,
 * the record removed). Removal takes it away at once. Both exist by GUID
 * and by cookie.
 *
 * Every service takes the PDP's handle first and the calling worker last,
 * runs on the caller's thread and holds the manager's table area while it
 * works on the tables (the calls into the remote-participant layer that
 * assert a participant are made before the area is taken). Booleans are
 * 1 for success.
 *
 * Calling order for a PDP: assert its cookie once; per announcement the
 * full assertion, or the bootstrap assertion and later the configuration
 * assertion; unregistration or removal when the participant leaves;
 * removal by cookie and cookie removal when the plug-in stops.
 */
#ifndef disc_pluggable_ParticipantDiscoveryServices_h
#define disc_pluggable_ParticipantDiscoveryServices_h

#include <stdint.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/pluggable/DiscoveryOrigin.h"
#include "disc/pluggable/PluginManager.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

/* Object id of the bootstrap announcement writer: an origin with it marks
 * a bootstrap-only announcement. */
#define DISC_PARTICIPANT_BOOTSTRAP_WRITER_OBJECT_ID 0x00010082u

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* ---- Accessors and cookies ---- */

ORXDllExport struct PRESParticipant *
DISCParticipantDiscoveryPlugin_getParticipant(const struct DISCParticipantDiscoveryPlugin *plugin) ORX_NOEXCEPT;
/* The exclusive area of the manager's tables. */
ORXDllExport struct VRAKExclusiveArea *
DISCParticipantDiscoveryPlugin_getTableEa(const struct DISCParticipantDiscoveryPlugin *plugin) ORX_NOEXCEPT;
ORXDllExport void *
DISCParticipantDiscoveryPlugin_getUserData(const struct DISCParticipantDiscoveryPlugin *plugin) ORX_NOEXCEPT;
/* The manager's cookie operations on the plug-in's behalf (value:
 * DISC_COOKIE_VALUE_SIZE bytes); their results unchanged. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_assertCookie(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                 int32_t *reason, struct DISCCookieHandle *cookie,
                                                                 const void *value,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_removeCookie(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                 int32_t *reason, const struct DISCCookieHandle *cookie,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_removeCookieByValue(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                        int32_t *reason, const void *value,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Assertion ---- */

/* The bootstrap part, then (unless a participant not known before is
 * ignored for a partition mismatch) the configuration part. 1 when each
 * part that ran was accepted or ignored. *previouslyKnown (may be null):
 * the participant had a record; *ignored (may be null): the last part
 * ended ignored. What stays after a failure is what each part leaves (see
 * below). */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantFull(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *previouslyKnown, int32_t *ignored,
    const struct DISCBuiltinTopicParticipantData *data, const struct DISCSampleOrigin *origin,
    const struct DISCCookieHandle *cookie, const struct DISCParticipantBootstrapInfo *bootstrapInfo,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The bootstrap part. 1 only when accepted; 0 when ignored (*failReason
 * one of the ignore reasons; a participant that had a record is removed)
 * or refused. A sample from self, a non-participant object id or a zero
 * prefix is refused with the other out-arguments untouched.
 * A failure after the remote-participant layer accepted the participant
 * leaves nothing of a participant new to discovery (its record, its cookie
 * entry and, when the layer took it in for this call, the layer's
 * participant are removed again; also when its record cannot be made at
 * all) and leaves the record of a known one as it was (the copy of its
 * data may keep pool buffers, which belong to the record). Callers see a
 * change: a participant whose record could not be made used to stay in
 * the layer, unknown to discovery.
 * The application's participant reader gets a bootstrap-only sample when
 * the origin is the bootstrap announcement writer, the domain filter is
 * off and the participant was accepted (an ignored participant is not
 * shown). */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
    struct DISCParticipantDiscoveryPlugin *plugin, PRESReturnCode_t *failReason, int32_t *previouslyKnown,
    int32_t *pendingAuthentication, const struct DISCBuiltinTopicParticipantData *data,
    const struct DISCCookieHandle *cookie, const struct DISCSampleOrigin *origin,
    const struct DISCParticipantBootstrapInfo *bootstrapInfo, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The configuration part of a bootstrapped participant. 1 only when
 * accepted. pendingAuthentication: look the participant up among those
 * pending authentication. The application's participant reader gets the
 * sample only once the participant is accepted, and, where the local
 * participant does not allow unauthenticated participants, only when it
 * is not waiting for authorization and carries an identity token.
 * A failure after the remote-participant layer took the configuration
 * leaves the layer's data and the record as they were before the
 * record's update (the layer's update stays). An ignored configuration
 * (0 with an ignore reason) takes a participant that has a record out of
 * the layer, the record staying; one the layer no longer holds (not
 * found) is no removal failure and logs none. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(
    struct DISCParticipantDiscoveryPlugin *plugin, PRESReturnCode_t *failReason, int32_t *firstConfiguration,
    const struct DISCBuiltinTopicParticipantData *data, const struct DISCSampleOrigin *origin,
    const struct DISCCookieHandle *cookie, int32_t pendingAuthentication, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills data's parameter with the immutable bootstrap part the
 * remote-participant layer keeps for the participant (borrowed buffers);
 * 0 (logged) when it is unknown. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_getRemoteParticipantImmutableBootstrapInfo(
    struct DISCParticipantDiscoveryPlugin *plugin, struct DISCBuiltinTopicParticipantData *data,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the manager filters foreign domains and data belongs to another
 * domain id (not -1) or domain tag. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_isRemoteParticipantFilteredOut(
    const struct DISCPluginManager *manager, const struct DISCBuiltinTopicParticipantData *data) ORX_NOEXCEPT;

/* 1 when data (its parameter present) is of the manager's domain: its
 * domain id is the manager's or -1, and its domain tag is the manager's
 * (an absent tag reads as empty). Unlike the filter above it does not
 * depend on the manager filtering foreign domains. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_isRemoteParticipantOfLocalDomain(
    const struct DISCPluginManager *manager, const struct DISCBuiltinTopicParticipantData *data) ORX_NOEXCEPT;

/* ---- Unregistration and removal ---- */

/* *reason (may be null) is 1 after every call: these services report
 * failure through their result only. An unknown GUID is a success. A
 * failure leaves what was done before it (listener calls made, count
 * lowered, cookie entry dropped). */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const struct MIGRtpsGuid *guid,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_removeRemoteParticipant(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const struct MIGRtpsGuid *guid,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every participant the plug-in asserted under the cookie; a failure stops
 * the walk with the failing entry and those after it kept. 0 for a cookie
 * of another plug-in or one that no longer exists. Removal by cookie
 * shows the application nothing. */
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantsByCookie(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const struct DISCCookieHandle *cookie,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const struct DISCCookieHandle *cookie,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_ParticipantDiscoveryServices_h */
