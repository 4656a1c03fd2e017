/* Simple participant discovery 2: participant discovery in two parts.
 *
 * - A small bootstrap announcement ("DISCParticipantBootstrap") goes out
 *   periodically on the base plug-in's announcement channel; remote
 *   participants are asserted from it in their bootstrap form.
 * - The participant configuration travels reliably on a configuration
 *   channel of its own ("DISCParticipantConfig" and
 *   "DISCParticipantConfigSecure", type
 *   "DISCParticipantConfigurationParameter"); the configured form is
 *   asserted from it once the bootstrap form is known.
 * - RTPS peers: locators the application names, to which the announcement
 *   writer's samples are resent every configChannelPeriod. They are used
 *   only when the base property's configChannelPeriod is shorter than the
 *   announcement period (both 30 s by default: off).
 *
 * The plug-in sits on a base plug-in that it creates or shares (reference
 * counted), registers a participant discovery listener record with the
 * plug-in manager, and installs its own data-available listeners on the
 * announcement reader (only when it created the base) and on both
 * configuration readers.
 *
 * Lifecycle: DISCSimpleParticipantDiscoveryPlugin2_new (before the
 * participant is enabled) -> onAfterLocalParticipantEnabled (channel
 * enabled, configuration announced, `enabled` set) -> ... ->
 * onBeforeLocalParticipantDeleted (`enabled` cleared, entities finalized)
 * -> DISCSimpleParticipantDiscoveryPlugin2_delete.
 *
 * The RTPS peer event runs on the participant facade's event thread and
 * keeps itself armed while `enabled` is set. A failed resend is logged and
 * the event stays armed (one lost resend does not end the announcements
 * for the rest of the participant's life). The generator has no way to
 * cancel an event, so the event owns the plug-in's memory while it is
 * posted: DISCSimpleParticipantDiscoveryPlugin2_delete on a plug-in whose
 * event is still posted (or firing) only marks it deleted, and the event
 * frees the record the next time it fires, on the facade's thread (at
 * most one configChannelPeriod after the local participant's deletion,
 * which clears `enabled`). Delete the plug-in, then give the facade that
 * time before destroying it, or the record is lost (never used after
 * free).
 *
 * Every operation takes the calling thread's worker last; booleans 1/0.
 */
#ifndef disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_h
#define disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_h

#include <stdint.h>

#include "disc/simple_discovery_plugin/SdpEventTakes.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantConfigChannel;
struct PRESPsReader;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* The type the configuration channel registers. */
#define DISC_SPDP2_CONFIG_TYPE_NAME "DISCParticipantConfigurationParameter"
#define DISC_SPDP2_CONFIG_TOPIC_NAME "DISCParticipantConfig"
#define DISC_SPDP2_CONFIG_SECURE_TOPIC_NAME "DISCParticipantConfigSecure"
/* Listener mask of DISCSimpleParticipantDiscoveryPlugin2_setConfigReaderListener:
 * data available. */
#define DISC_SPDP2_CONFIG_READER_LISTENER_MASK 0x80

struct DISCSimpleParticipantDiscoveryPlugin2Property {
    struct DISCSimpleParticipantDiscoveryBasePluginProperty base; /* used only when a base is created */
    struct PRESPsWriterProperty configWriter;                     /* the configuration writers' starting QoS */
    struct PRESPsReaderProperty configReader;                     /* the configuration readers' starting QoS */
};

/* Zero, then the base defaults, then the two endpoint properties' own
 * initialisers. */
ORXDllExport void DISCSimpleParticipantDiscoveryPlugin2Property_initialize(
    struct DISCSimpleParticipantDiscoveryPlugin2Property *property) ORX_NOEXCEPT;

struct DISCSimpleParticipantDiscoveryPlugin2 {
    /* First: the base plug-in's listener callbacks find it through the
     * listener record's pluginObject. Shared, reference counted. */
    struct DISCSimpleParticipantDiscoveryBasePlugin *base;
    struct PRESParticipantConfigChannel *configChannel;
    struct DISCPluginManager *manager;
    /* Set once the local configuration was announced, cleared at the local
     * participant's deletion. Written by the local-participant slots, read
     * by the event and the change slot. */
    int32_t enabled;
    /* RTPS peer locators, newest first; changed only inside the base's
     * writerGroupEa; nodes from rtpsPeerPool (null when RTPS peers are not
     * used). */
    struct VRAKInlineList rtpsPeerList;
    struct VRAKFastBufferPool *rtpsPeerPool;
    struct ORXEventListener rtpsPeerAnnouncementEventListener;
    /* The takes of received samples posted to the event thread, and the
     * RTPS peer event as the owner's hold (DISC_SDP_TAKES_OWNER_HOLD while
     * it is posted or firing): each holds the record after delete (see
     * the top comment). */
    struct DISCSdpEventTakes takes;
    /* The listener records the service calls (the channels keep copies
     * of the records they are given; these are installed in their place
     * so that the callbacks find this record). */
    struct PRESPsReaderListener announcementReaderListener;
    struct PRESPsReaderListener configReaderListener;
    struct DISCParticipantDiscoveryPluginPDFListener pdpListener;
};

/* base: an existing base to share, or null to create one from the other
 * arguments and property->base. Null (logged) on failure, nothing left. */
ORXDllExport struct DISCSimpleParticipantDiscoveryPlugin2 *DISCSimpleParticipantDiscoveryPlugin2_new(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct PRESParticipant *participant,
    struct DISCPluginManager *manager, const struct ORXNetioLocator *peers, int32_t peerCount,
    struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryPlugin2Property *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Releases the pool, the base reference, the channel record and the
 * plug-in. Null: nothing. While the RTPS peer event is posted, or a take
 * of received samples is pending, the memory is freed by the last of
 * those events instead (see the top comment). */
ORXDllExport void
DISCSimpleParticipantDiscoveryPlugin2_delete(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin) ORX_NOEXCEPT;

/* Adds the locators not yet listed (compared by transport class, address
 * and port) at the front; the first locator to enter the empty list posts
 * the periodic RTPS peer announcement at now + configChannelPeriod. 1
 * without doing anything when RTPS peers are not used. A failed addition
 * ends the call with 0; the locators added before it stay. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin, const struct ORXNetioLocator *locators, int32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the remote participant of prefix as its dispose would: its
 * bootstrap announcement writer, its configuration channel endpoints, the
 * plug-in manager's record with its endpoints and its record in the
 * service. Its next announcement finds it new, so it and its endpoints are
 * discovered again. 1 when done (an unknown participant included), 0
 * (logged) on failure or without a registered plug-in. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin2_removeRemoteParticipant(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The channel's setReaderListener with mask 0x80. A record whose
 * data-available operation is the plug-in's own (as
 * getConfigReaderListener hands it out) is installed as the plug-in's
 * record, with the statuses it handles (liveliness changes too), so that
 * its operations still find the plug-in. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin2_setConfigReaderListener(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin, PRESReturnCode_t *failReason, uint32_t readerOid,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Always 1; listener untouched for another id or a missing reader. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin2_getConfigReaderListener(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin, struct PRESPsReaderListener *listener,
    uint32_t readerOid) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReader *DISCSimpleParticipantDiscoveryPlugin2_getConfigReader(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin) ORX_NOEXCEPT;

/* ---- Reader listeners and the event (their records' operations) ---- */

/* The data-available listeners do not take on the calling (receive)
 * thread: they post the take to the participant's event thread, where the
 * samples are checked and asserted or removed, since the discovery
 * services enter the plug-in manager's tables, which cannot be entered
 * inside the reader's area. A failed post is logged and the samples stay
 * in the reader until the next notification. */

ORXDllExport void DISCParticipantAnnouncementChannelReaderListenerSpdp2_onDataAvailable(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCParticipantConfigChannelReader_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                     struct PRESPsReader *reader,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCParticipantConfigChannelReader_onLivelinessChanged(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader,
    const struct PRESLivelinessChangedStatus *status, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A configuration writer that lost its liveliness: its participant's
 * removal is posted to the participant's event thread the same way (it
 * enters the plug-in manager's tables) and runs there, not in the
 * listener. */
/* Resends to the RTPS peers and re-arms at now + configChannelPeriod
 * while `enabled` is set; ends (0) once it is clear. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin2_onSendRtpsPeerAnnouncementEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_h */
