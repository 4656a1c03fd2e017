/* The participant's liveliness channel; see InterParticipantChannel.h. */
#include "pres/liveliness/InterParticipantChannel.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "mig/rtps/Rtps.h"
#include "pres/PresLog.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "transport/common/VendorId.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::SecurityStepCategory;

// Carries a participant's liveliness messages and keeps the matching endpoints of remote
// participants registered. Construction makes the type, topics, reader and writer; enabling comes
// next and finally publishes the channel in the participant, where refreshes and rate changes find
// it. Automatic messages follow a schedule: a rate change posts an event with a cookie, and the
// event function asks the schedule whether to write and whether to come again. The writer group's
// exclusive area keeps that function and the retirement of the schedule apart. Shutdown must
// precede deletion, which merely frees memory.
const uint32_t IPC_TOPIC_MASK = 0x1EEFFF;
/* What the channel's operations put on the thread's activity context. */
const char *const IPC_ACTIVITY_LABEL = "LIVELINESS";
// The posted event's activity information gets this pointer, and static storage keeps the text
// valid however long the event stays pending.
const char *const IPC_RATE_CHANGE_ACTIVITY = "CHANGE LIVELINESS";

// A null worker, or one without a name, yields a literal rather than null, because the result goes
// into log messages as a string argument.
const char *ipcWorkerName(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

// A false result means the area was not entered, so the caller has to return without calling
// ipcLeave.
bool ipcEnter(PRESInterParticipant *channel, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, channel->ea)) return true;
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_ss,
                      ipcWorkerName(worker), " !EA");
    return false;
}

// Callers turn a false result into a failure of their own although the work under the area is
// done. Shutdown then stops before it touches the endpoints, and the event function gives up its
// next run.
bool ipcLeave(PRESInterParticipant *channel, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->ea)) return true;
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_ss,
                      ipcWorkerName(worker), " !EA");
    return false;
}

// PRESInterParticipant_write already logs its failure under its own name. The event function and
// the manual refresh log again through this helper, so one failed write there leaves two messages
// that show the route taken.
void ipcLogWriteFailed(const char *method, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_s,
                      "Write of liveliness VAR failed");
}

// Logs under the constructor's name because it serves construction only. A null result has been
// logged here, so the caller just passes the failure on; the reason code is not handed back.
PRESTopic *ipcCreateTopic(PRESInterParticipant *channel, const char *name, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_new";
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The topic refers to the type by name, which is why ipcCreateParts registers the type before
    // it comes here.
    PRESTopic *topic =
        PRESParticipant_createTopic(channel->participant, &reason, nullptr, name, PRES_INTER_PARTICIPANT_TYPE_NAME,
                                    PRES_TOPIC_OBJECT_KIND_BUILTIN, nullptr, nullptr, IPC_TOPIC_MASK, worker);
    if (topic == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "\"%s\" topic.\n", name);
    } else {
        PRESLog_workerParamMsg(ORX_LOG_BIT_LOCAL, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_CREATE_TEMPLATE, "Successfully created \"%s\" topic.\n", name);
    }
    return topic;
}

/* Type, topic(s), reader, writer; false at the first failure. */
bool ipcCreateParts(PRESInterParticipant *channel, VRAKExclusiveArea *readerGroupEa, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_new";
    // Every part is stored in the channel as soon as it is made. When a later step fails, the
    // constructor's shutdown finds the earlier parts through these fields, so nothing is undone
    // here.
    channel->typePlugin = PRESInterParticipantDataTypePlugin_new();
    if (channel->typePlugin == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_s,
                          "Could not create type plugin");
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The field records whether this channel made the registration. If the type already exists,
    // construction goes on with the field at 0, and shutdown then leaves the other registration
    // alone.
    channel->typeRegistered = PRESParticipant_registerType(channel->participant, &reason, channel->typePlugin,
                                                           PRES_INTER_PARTICIPANT_TYPE_NAME, nullptr, worker);
    if (!channel->typeRegistered && reason != PRES_RETURN_ALREADY_EXISTS) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_s,
                          "Could not register type");
        return false;
    }
    channel->topic = ipcCreateTopic(channel, PRES_INTER_PARTICIPANT_TOPIC_NAME, worker);
    if (channel->topic == nullptr) return false;
    // Without full security the secure topic stays null. The reader and the writer are handed that
    // null, and enabling and shutdown test for it.
    if (PRESParticipant_isFullSecurityEnabled(channel->participant)) {
        // Declared inside the block so that its lifetime covers the creation of the secure topic
        // and not the reader and writer that follow.
        SecurityStepCategory security(worker);
        channel->secureTopic = ipcCreateTopic(channel, PRES_INTER_PARTICIPANT_SECURE_TOPIC_NAME, worker);
        if (channel->secureTopic == nullptr) return false;
    }
    // The reader works under the reader group's area, while the writer below gets the channel's
    // own area, which is the writer group's. Both receive the channel's copy of the property, with
    // the local GUID prefix already filled in.
    channel->reader = PRESInterParticipantReader_new(channel->participant, readerGroupEa, channel->topic,
                                                     channel->secureTopic, &channel->property, worker);
    if (channel->reader == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Liveliness %s.\n", "DR");
        return false;
    }
    channel->writer = PRESInterParticipantWriter_new(channel->participant, channel->ea, channel->topic,
                                                     channel->secureTopic, &channel->property, worker);
    if (channel->writer == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Liveliness %s.\n", "DW");
        return false;
    }
    return true;
}

// Takes the address of the channel's field and clears it only on success. A repeated shutdown
// therefore skips a topic that is gone and tries again on one whose destruction failed.
bool ipcDestroyTopic(PRESInterParticipant *channel, PRESTopic **topic, const char *name, VRAKWorker *worker) noexcept
{
    // A topic never created counts as destroyed, which lets the shutdown of a partly built channel
    // go on to its next step.
    if (*topic == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t destroyed = 0;
    if (!PRESParticipant_destroyTopic(channel->participant, &reason, &destroyed, *topic, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker,
                               "PRESInterParticipant_shutdown", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "\"%s\" topic.\n",
                               name);
        return false;
    }
    *topic = nullptr;
    return true;
}

// The caller makes sure that the secure topic is not null. The reason code stays here, and the
// caller logs the failure.
bool ipcEnableSecureTopic(PRESInterParticipant *channel, VRAKWorker *worker) noexcept
{
    SecurityStepCategory security(worker);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESTopic_enable(channel->secureTopic, &reason, worker) != 0;
}

/* The remote liveliness endpoints of every remote participant. */
bool ipcRemoveAllRemoteEndpoints(PRESInterParticipant *channel, VRAKWorker *worker) noexcept
{
    // Outside the enabled state the removal is skipped and counts as success, so a channel whose
    // construction fails before the participant is enabled can still complete its shutdown.
    if (channel->participant->state != PRES_PARTICIPANT_STATE_ENABLED) return true;
    const uint32_t oids[2] = {PRES_INTER_PARTICIPANT_WRITER_OID, PRES_INTER_PARTICIPANT_READER_OID};
    // Stops at the first object id that fails: if removing the remote writers fails, the remote
    // readers have not been tried.
    for (uint32_t oid : oids) {
        if (PRESParticipant_removeRemoteEndpointsWithOid(channel->participant, oid, worker)) continue;
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, "PRESInterParticipant_shutdown",
                          ORX_LOG_ANY_ss, "Could not remove remote liveliness ",
                          oid == PRES_INTER_PARTICIPANT_WRITER_OID ? "writer" : "reader");
        return false;
    }
    return true;
}

/* Announces the local liveliness endpoints in the own participant data. */
void ipcAnnounceEndpoints(PRESInterParticipant *channel) noexcept
{
    // A reference, so the bits land in the participant's own property. They are added with OR,
    // which leaves the bits of other builtin endpoints as they were.
    PRESParticipantProperty &own = channel->participant->property;
    const PRESInterParticipantReader *r = channel->reader;
    const PRESInterParticipantWriter *w = channel->writer;
    // The bits follow the endpoints that exist, not the configuration, so this has to run after
    // the reader and the writer have been created. A missing secure endpoint leaves its bit
    // untouched.
    if (w != nullptr && w->writer != nullptr) own.builtinEndpointMask |= PRES_INTER_PARTICIPANT_BUILTIN_WRITER;
    if (w != nullptr && w->secureWriter != nullptr)
        own.builtinEndpointMask |= PRES_INTER_PARTICIPANT_BUILTIN_SECURE_WRITER;
    if (r != nullptr && r->reader != nullptr) own.builtinEndpointMask |= PRES_INTER_PARTICIPANT_BUILTIN_READER;
    if (r != nullptr && r->secureReader != nullptr)
        own.builtinEndpointMask |= PRES_INTER_PARTICIPANT_BUILTIN_SECURE_READER;
    // Only the exception is marked: a reliable reader sets no bit. ipcRemoteReaderReliability
    // reads the same bit in a peer's mask.
    if (!channel->property.reliableReader) {
        own.builtinEndpointQosMask |= PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER;
    }
}

void ipcPostAutomaticEvent(PRESInterParticipant *channel, const PRESInterParticipantEventCookie &next,
                           const ORXNtpTime &time, VRAKWorker *worker) noexcept
{
    ORXEventCookie cookie;
    // The cookie is cleared first so that bytes beyond the copied structure have a defined value.
    memset(&cookie, 0, sizeof(cookie));
    // Copied as bytes, which avoids alignment and aliasing trouble; the event function copies them
    // back the same way. The structure must fit in the cookie's byte array.
    memcpy(cookie.u.bytes, &next, sizeof(next));
    const ORXNtpTime snooze = {0, 0};
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.entityWord = PRES_INTER_PARTICIPANT_WRITER_OID;
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity.activityResource.resource.format = IPC_RATE_CHANGE_ACTIVITY;
    ORXEventGenerator *generator = channel->facade->eventGenerator;
    // The listener passed is the one embedded in the channel, from which the event function gets
    // back to the channel. A facade without a generator is treated like a refused post: it is
    // logged, and the caller is not told.
    if (generator == nullptr || !ORXEventGenerator_postEvent(generator, &time, &snooze,
                                                             &channel->eventListener.listener, &cookie, 0, &activity)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker,
                               "PRESInterParticipant_changeAutomaticLivelinessRate", ORX_LOG_FAILED_TO_POST_TEMPLATE,
                               "%s", "PRESInterParticipantEventGeneratorListener_onEvent");
    }
}

// A participant without a clock is handled like a clock that fails. The callers differ: a rate
// change is dropped, while a manual refresh skips the schedule but still writes.
bool ipcNow(PRESInterParticipant *channel, ORXNtpTime *now) noexcept
{
    ORXClock *clock = channel->participant->clock;
    return clock != nullptr && ORXClock_getTime(clock, now);
}

/* Sets the fields every remote liveliness endpoint shares. */
void ipcFillRemoteCommon(PRESPsRemoteEndpointParameter *common, const char *topic,
                         const PRESInterParticipantRemoteInfo *remote) noexcept
{
    common->topicName = topic;
    common->typeName = PRES_INTER_PARTICIPANT_TYPE_NAME;
    PRESBuiltinEndpointSettings settings;
    PRESBuiltinEndpointSettings_initialize(&settings);
    settings.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    // A starting value for both kinds of endpoint. ipcAssertReaders replaces it afterwards with
    // what is known about the peer's reader.
    settings.reliabilityKind = PRES_BUILTIN_RELIABILITY_RELIABLE;
    ORXNtpTime_setInfinite(&settings.leaseDuration);
    PRESBuiltinEndpointSettings_applyToRemote(&settings, common);
    // Set after the settings have been applied, so that whatever they put into the endpoint cannot
    // replace the infinite deadline.
    ORXNtpTime_setInfinite(&common->deadlinePeriod);
    // The limit is the smaller of the two array sizes, since the loop reads from one array and
    // writes to the other. With sizes of 4 and 8, for example, it would be 4 whichever side is the
    // smaller.
    const uint32_t max = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX < DISC_BUILTIN_ENDPOINT_LOCATOR_MAX
                             ? PRES_PS_REMOTE_UNICAST_LOCATOR_MAX
                             : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    // The count comes with the remote participant's data and is cut to the limit before it is used
    // as a loop bound. Surplus locators are dropped without a message: with a limit of 4, a count
    // of 6 copies the first 4.
    const uint32_t count = remote->metatrafficUnicastCount < max ? remote->metatrafficUnicastCount : max;
    common->unicastLocator.count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i) common->unicastLocator.locators[i] = remote->metatrafficUnicast[i];
    common->vendorId = remote->vendorId;
    common->productVersion = remote->productVersion;
}

/* Reliability of the remote liveliness reader: what it announced; else, a
 * peer of this system from 5.2 on is taken to be configured as we are;
 * else reliable. */
int32_t ipcRemoteReaderReliability(const PRESInterParticipant *channel,
                                   const PRESInterParticipantRemoteInfo *remote) noexcept
{
    // The top bit tells whether the mask was announced at all. 0x80000000 alone yields reliable,
    // and the best-effort bit added to it yields best effort; without the top bit the best-effort
    // bit is ignored.
    if ((remote->builtinEndpointQos & 0x80000000u) != 0) {
        return (remote->builtinEndpointQos & PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER) != 0
                   ? PRES_BUILTIN_RELIABILITY_BEST_EFFORT
                   : PRES_BUILTIN_RELIABILITY_RELIABLE;
    }
    // The test holds for major version 5 alone: 5.2 passes, while 5.1 and 6.0 go on to the
    // reliable default.
    if (remote->vendorId == MIG_RTPS_VENDOR_OWN && remote->productVersion.major == 5 &&
        remote->productVersion.minor > 1) {
        return channel->property.reliableReader ? PRES_BUILTIN_RELIABILITY_RELIABLE
                                                : PRES_BUILTIN_RELIABILITY_BEST_EFFORT;
    }
    return PRES_BUILTIN_RELIABILITY_RELIABLE;
}

// The parameter is untyped, so the caller must pair it with the object id: a remote writer
// parameter with a writer id, a remote reader parameter with a reader id.
bool ipcAssertOne(PRESInterParticipant *channel, PRESReturnCode_t *last, const MIGRtpsGuidPrefix *prefix, uint32_t oid,
                  const void *parameter, VRAKWorker *worker) noexcept
{
    // The peer's prefix joined with a fixed object id names the endpoint, so the peer does not
    // have to announce these endpoints one by one.
    const MIGRtpsGuid guid = {prefix->hostId, prefix->appId, prefix->instanceId, oid};
    *last = PRES_RETURN_ERROR;
    if (PRESParticipant_assertRemoteEndpoint(channel->participant, last, &guid, parameter, worker)) return true;
    // The low six bits of the object id give the kind of entity without the builtin flag. For
    // example 0xC2 & 0x3F is 0x02, logged as a writer, while 0xC7 gives 0x07, logged as a reader.
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker,
                           "PRESInterParticipant_assertRemoteParticipant", ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                           "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", (oid & 0x3Fu) == 0x02u ? "DW" : "DR",
                           guid.hostId, guid.appId, guid.instanceId, guid.objectId);
    return false;
}

bool ipcAssertWriters(PRESInterParticipant *channel, PRESReturnCode_t *last, const MIGRtpsGuidPrefix *prefix,
                      const PRESInterParticipantRemoteInfo *remote, VRAKWorker *worker) noexcept
{
    PRESPsRemoteWriterParameter writer;
    memset(&writer, 0, sizeof(writer));
    const VRAKSequenceNumber firstSession = {0, 0}; /* one session, nothing announced yet */
    writer.sessionCount = 1;
    // Points at a local variable, which is enough because both assertions below happen before this
    // function returns.
    writer.sessionSns = &firstSession;
    /* The liveliness writers announce no lifespan: their messages never
     * expire (a zero lifespan would purge each one as it is committed). */
    ORXNtpTime_setInfinite(&writer.lifespan);
    ipcFillRemoteCommon(&writer.endpoint, PRES_INTER_PARTICIPANT_TOPIC_NAME, remote);
    const int32_t queue = channel->property.readerQos.readerResourceLimits.leading[0];
    // The unsigned comparison also handles a negative limit: -1 becomes 4294967295, which is not
    // below 32, so the queue size is 32. A limit of 10 stays 10, and 100 is cut to 32.
    writer.endpoint.queueSize = (uint32_t)queue < 32u ? queue : 32;
    if (!ipcAssertOne(channel, last, prefix, PRES_INTER_PARTICIPANT_WRITER_OID, &writer, worker)) return false;
    // A peer without an identity token gets no secure writer, and the plain one alone counts as
    // success.
    if (!remote->hasIdentityToken) return true;
    SecurityStepCategory security(worker);
    // The structure is used again for the secure writer. Topic name and security fields change;
    // locators, queue size, session and lifespan stay as set above.
    writer.endpoint.topicName = PRES_INTER_PARTICIPANT_SECURE_TOPIC_NAME;
    // Protection is taken from this channel's own writer settings, not from the peer's data, so
    // the remote secure writer is registered as protected like the local one.
    writer.endpoint.securityProtectionInfo = channel->property.writerQos.parameter.common.securityProtectionInfo;
    writer.endpoint.securityAlgorithmInfo = channel->property.writerQos.parameter.common.securityAlgorithmInfo;
    return ipcAssertOne(channel, last, prefix, PRES_INTER_PARTICIPANT_SECURE_WRITER_OID, &writer, worker);
}

bool ipcAssertReaders(PRESInterParticipant *channel, PRESReturnCode_t *last, const MIGRtpsGuidPrefix *prefix,
                      const PRESInterParticipantRemoteInfo *remote, VRAKWorker *worker) noexcept
{
    PRESPsRemoteReaderParameter reader;
    memset(&reader, 0, sizeof(reader));
    ipcFillRemoteCommon(&reader.endpoint, PRES_INTER_PARTICIPANT_TOPIC_NAME, remote);
    // Has to follow ipcFillRemoteCommon, which sets every remote endpoint to reliable and would
    // overwrite this value.
    reader.endpoint.reliabilityQosPolicy.kind = ipcRemoteReaderReliability(channel, remote);
    // The multicast locator is optional. Without one, the kind is set explicitly to invalid, so
    // that the zeroed structure is not left to pass for an address.
    if (remote->metatrafficMulticast != nullptr) {
        reader.multicastLocator = *remote->metatrafficMulticast;
    } else {
        memset(&reader.multicastLocator, 0, sizeof(reader.multicastLocator));
        reader.multicastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    }
    if (!ipcAssertOne(channel, last, prefix, PRES_INTER_PARTICIPANT_READER_OID, &reader, worker)) return false;
    // As for the writers: without an identity token the plain reader is enough. With one, the
    // secure reader keeps the reliability and the multicast locator chosen above.
    if (!remote->hasIdentityToken) return true;
    SecurityStepCategory security(worker);
    reader.endpoint.topicName = PRES_INTER_PARTICIPANT_SECURE_TOPIC_NAME;
    // The counterpart of the writer case: here the protection comes from this channel's own reader
    // settings.
    reader.endpoint.securityProtectionInfo = channel->property.readerQos.parameter.common.securityProtectionInfo;
    reader.endpoint.securityAlgorithmInfo = channel->property.readerQos.parameter.common.securityAlgorithmInfo;
    return ipcAssertOne(channel, last, prefix, PRES_INTER_PARTICIPANT_SECURE_READER_OID, &reader, worker);
}

} // namespace

// Returns either a channel with all its parts or null. The channel is not yet enabled and the
// participant does not yet point to it, so it receives no refreshes or rate changes through that
// field.
struct PRESInterParticipant *PRESInterParticipant_new(struct PRESParticipant *participant, struct COMMENDFacade *facade,
                                                      struct VRAKExclusiveArea *readerGroupEa,
                                                      struct VRAKExclusiveArea *writerGroupEa,
                                                      const struct PRESInterParticipantProperty *property,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_new";
    ParticipantActivity activity(participant, worker, "CREATE %s", IPC_ACTIVITY_LABEL);
    // Zero-filled memory matters: shutdown and delete use null pointers and a zero registration
    // flag to tell which parts were never made.
    auto *channel = static_cast<PRESInterParticipant *>(calloc(1, sizeof(PRESInterParticipant)));
    if (channel == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                          "space on heap for struct PRESInterParticipant");
        return nullptr;
    }
    channel->property = *property;
    channel->participant = participant;
    const MIGRtpsGuid &guid = participant->guid;
    channel->localGuidPrefix[0] = guid.hostId;
    channel->localGuidPrefix[1] = guid.appId;
    channel->localGuidPrefix[2] = guid.instanceId;
    // The prefix in the caller's property is replaced by the participant's own. This comes before
    // the parts are made, since the reader and the writer are given this copy.
    memcpy(channel->property.guidPrefix, channel->localGuidPrefix, sizeof(channel->localGuidPrefix));
    channel->facade = facade;
    // Set before the parts are created, because the writer is built with this area and the
    // shutdown after a failure enters it.
    channel->ea = writerGroupEa;
    channel->eventListener.channel = channel;
    channel->eventListener.listener.onEvent = PRESInterParticipantEventGeneratorListener_onEvent;
    // The schedule must be ready before the parts are made: if one of them fails, shutdown retires
    // the schedule straight away.
    PRESInterParticipantSchedule_init(&channel->schedule, property->skipAutomaticAfterManual);
    // After a failure the usual shutdown runs first, because delete frees memory but does not
    // destroy topics or withdraw the type.
    if (!ipcCreateParts(channel, readerGroupEa, worker)) {
        (void)PRESInterParticipant_shutdown(channel, worker);
        PRESInterParticipant_delete(channel);
        return nullptr;
    }
    return channel;
}

// Enables the topics, then the reader, then the writer, and returns 0 at the first failure. What
// was enabled by then stays so, and undoing it is left to shutdown.
int32_t PRESInterParticipant_enable(struct PRESInterParticipant *channel, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_enable";
    ParticipantActivity activity(channel->participant, worker, "ENABLE %s", IPC_ACTIVITY_LABEL);
    channel->eventListener.listener.onEvent = PRESInterParticipantEventGeneratorListener_onEvent;
    channel->schedule.epoch[0] = 0;
    channel->schedule.epoch[1] = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESTopic_enable(channel->topic, &reason, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "Liveliness \"%s\" topic.\n",
                               PRES_INTER_PARTICIPANT_TOPIC_NAME);
        return 0;
    }
    if (channel->secureTopic != nullptr && !ipcEnableSecureTopic(channel, worker)) {
        SecurityStepCategory security(worker);
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "Secure inter-participant builtin topic.\n");
        return 0;
    }
    if (!PRESInterParticipantReader_enable(channel->reader, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_s,
                          "Enabling builtin liveliness reader(s) failed");
        return 0;
    }
    if (!PRESInterParticipantWriter_enable(channel->writer, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_s,
                          "Enabling builtin liveliness writer(s) failed");
        return 0;
    }
    // Announced only now, when both endpoints are enabled, so that a failed enable does not
    // advertise endpoints that are not working.
    ipcAnnounceEndpoints(channel);
    channel->enabled = 1;
    /* The participant's manual refresh and automatic rate changes reach
     * the channel through this field (and the discovery hooks). */
    channel->participant->participantChannels[0] = channel;
    return 1;
}

// Returns 0 at the first step that fails and leaves the later ones undone. Cleared topic pointers
// and the cleared registration flag let a repeated call pass over what has been completed.
int32_t PRESInterParticipant_shutdown(struct PRESInterParticipant *channel, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_shutdown";
    ParticipantActivity activity(channel->participant, worker, "SHUTDOWN %s", IPC_ACTIVITY_LABEL);
    if (!ipcEnter(channel, METHOD, worker)) return 0;
    channel->enabled = 0;
    // The field is cleared only if it points to this channel. A channel that was never enabled,
    // such as one whose construction failed, must not unhook another one.
    if (channel->participant->participantChannels[0] == channel) channel->participant->participantChannels[0] = nullptr;
    // Done under the area that the event function holds while it consults the schedule and writes,
    // so a running event finishes first and a later one meets a retired schedule.
    PRESInterParticipantSchedule_retire(&channel->schedule, PRES_INTER_PARTICIPANT_VARIANT_COUNT);
    if (!ipcLeave(channel, METHOD, worker)) return 0;
    // Users go before what they use: the reader and the writer before their topics, and the topics
    // before the type they name.
    if (channel->reader != nullptr && !PRESInterParticipantReader_shutdown(channel->reader, worker)) return 0;
    if (channel->writer != nullptr && !PRESInterParticipantWriter_shutdown(channel->writer, worker)) return 0;
    if (!ipcDestroyTopic(channel, &channel->topic, PRES_INTER_PARTICIPANT_TOPIC_NAME, worker)) return 0;
    if (channel->secureTopic != nullptr) {
        SecurityStepCategory security(worker);
        if (!ipcDestroyTopic(channel, &channel->secureTopic, PRES_INTER_PARTICIPANT_SECURE_TOPIC_NAME, worker))
            return 0;
    }
    if (channel->typeRegistered) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // A registration that cannot be found is already gone, which is the state wanted here, so
        // that reason is not a failure.
        if (!PRESParticipant_unregisterType(channel->participant, &reason, PRES_INTER_PARTICIPANT_TYPE_NAME, worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_s,
                              "Could not unregister type");
            return 0;
        }
        channel->typeRegistered = 0;
    }
    return ipcRemoveAllRemoteEndpoints(channel, worker) ? 1 : 0;
}

// Frees memory only; topics, registration and endpoints have to be taken down by shutdown
// beforehand. Null is accepted, and free ignores a reader or writer that was never made.
void PRESInterParticipant_delete(struct PRESInterParticipant *channel) noexcept
{
    if (channel == nullptr) return;
    free(channel->reader);
    free(channel->writer);
    /* Shutdown withdrew the registration that referred to the plug-in. */
    PRESInterParticipantDataTypePlugin_delete(channel->typePlugin);
    free(channel);
}

int32_t PRESInterParticipant_shutdownWriter(struct PRESInterParticipant *channel, int32_t secure,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_shutdownWriter";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, channel->ea)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Enter worker \"%s\" exclusive area.",
                               ipcWorkerName(worker));
        return 0;
    }
    // The variant is retired before its writer is destroyed, so that a pending automatic event
    // does not go on writing through it. The other variant keeps its schedule.
    PRESInterParticipantSchedule_retire(&channel->schedule, secure ? PRES_INTER_PARTICIPANT_VARIANT_SECURE
                                                                   : PRES_INTER_PARTICIPANT_VARIANT_NON_SECURE);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->ea)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Leave worker \"%s\" exclusive area.",
                               ipcWorkerName(worker));
        return 0;
    }
    /* Outside the channel's area, as shutdown does: destroying the
     * endpoint enters the participant's area, which comes first. */
    if (channel->writer == nullptr) return 1;
    if (secure) {
        SecurityStepCategory security(worker);
        return PRESInterParticipantWriter_shutdownWriter(channel->writer, secure, worker);
    }
    return PRESInterParticipantWriter_shutdownWriter(channel->writer, secure, worker);
}

// Sends one message whose key is the local GUID prefix plus the kind, so manual and automatic
// assertions of a participant have different keys. The two flags choose the variants to write, and
// both may be set.
int32_t PRESInterParticipant_write(struct PRESInterParticipant *channel, int32_t writeNonSecure, int32_t writeSecure,
                                   uint32_t kind, const uint8_t *data, uint32_t dataLength,
                                   struct VRAKWorker *worker) noexcept
{
    PRESInterParticipantData message;
    memset(&message, 0, sizeof(message));
    message.key.hostId = channel->localGuidPrefix[0];
    message.key.appId = channel->localGuidPrefix[1];
    message.key.instanceId = channel->localGuidPrefix[2];
    message.key.kind = kind;
    // The data is borrowed, not copied: the sequence points at the caller's bytes, with maximum
    // and length both equal to their number. The calls in this file send no data, with a null
    // pointer and length 0.
    message.data.maximum = dataLength;
    message.data.length = dataLength;
    message.data.buffer = const_cast<uint8_t *>(data);
    if (channel->writer == nullptr ||
        !PRESInterParticipantWriter_write(channel->writer, writeNonSecure, writeSecure, &message, worker)) {
        ipcLogWriteFailed("PRESInterParticipant_write", worker);
        return 0;
    }
    return 1;
}

void PRESInterParticipant_changeAutomaticLivelinessRate(struct PRESInterParticipant *channel,
                                                        const struct ORXNtpTime *period, int32_t secure,
                                                        struct VRAKWorker *worker) noexcept
{
    ORXNtpTime now = {0, 0};
    if (!ipcNow(channel, &now)) return;
    PRESInterParticipantEventCookie next;
    ORXNtpTime time;
    // The schedule decides whether an event has to be posted and fills in its cookie and time.
    // When it returns 0, neither output is read and nothing is posted.
    if (PRESInterParticipantSchedule_changeRate(
            &channel->schedule, &next, &time, period,
            secure ? PRES_INTER_PARTICIPANT_VARIANT_SECURE : PRES_INTER_PARTICIPANT_VARIANT_NON_SECURE, &now)) {
        ipcPostAutomaticEvent(channel, next, time, worker);
    }
}

void PRESInterParticipant_changeManualLivelinessAsserted(struct PRESInterParticipant *channel,
                                                         struct VRAKWorker *worker) noexcept
{
    ORXNtpTime now = {0, 0};
    // The schedule hears of the manual assertion before the write and even if the write fails.
    // Without a usable clock it is not told, but the message still goes out on both variants.
    if (ipcNow(channel, &now)) PRESInterParticipantSchedule_manualAsserted(&channel->schedule, &now);
    if (!PRESInterParticipant_write(channel, 1, 1, PRES_INTER_PARTICIPANT_KIND_MANUAL, nullptr, 0, worker)) {
        ipcLogWriteFailed("PRESInterParticipant_changeManualLivelinessAsserted", worker);
    }
}

// The result tells the generator whether to run the event again at newTime; 0 ends the series. The
// snooze is handed on unchanged.
int32_t PRESInterParticipantEventGeneratorListener_onEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantEventGeneratorListener_onEvent";
    (void)time;
    // The generator knows just the embedded listener. Casting its address to the enclosing
    // structure works only while the listener is that structure's first member.
    PRESInterParticipant *channel =
        reinterpret_cast<const decltype(PRESInterParticipant::eventListener) *>(listener)->channel;
    // Held until after the write, so that shutdown cannot retire the schedule between the decision
    // and the message.
    if (!ipcEnter(channel, METHOD, worker)) return 0;
    PRESInterParticipantEventCookie due;
    memcpy(&due, cookie->u.bytes, sizeof(due));
    int32_t write = 0;
    const int32_t rearm = PRESInterParticipantSchedule_onEvent(&channel->schedule, &write, newTime, &due, now);
    // Both answers are needed: an event that the schedule does not want back writes nothing
    // either, even if the write flag were set.
    if (rearm && write) {
        const int32_t secure = due.variant == PRES_INTER_PARTICIPANT_VARIANT_SECURE ? 1 : 0;
        // Exactly one variant is written: a secure event passes 0 and 1, any other passes 1 and 0.
        // A failed write is logged but does not cancel the next run, so the next period tries
        // again.
        if (!PRESInterParticipant_write(channel, !secure, secure, PRES_INTER_PARTICIPANT_KIND_AUTOMATIC, nullptr, 0,
                                        worker)) {
            ipcLogWriteFailed(METHOD, worker);
        }
    }
    *newSnooze = *snooze;
    if (!ipcLeave(channel, METHOD, worker)) return 0;
    return rearm;
}

int32_t PRESInterParticipant_removeRemoteParticipant(struct PRESInterParticipant *channel,
                                                     const struct MIGRtpsGuidPrefix *remotePrefix,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipant_removeRemoteParticipant";
    const uint32_t oids[4] = {PRES_INTER_PARTICIPANT_WRITER_OID, PRES_INTER_PARTICIPANT_READER_OID,
                              PRES_INTER_PARTICIPANT_SECURE_WRITER_OID, PRES_INTER_PARTICIPANT_SECURE_READER_OID};
    int32_t ok = 1;
    // Goes on after a failure, so that one stubborn endpoint does not keep the others registered.
    // The result is 0 if at least one of the four could not be removed.
    for (uint32_t oid : oids) {
        const MIGRtpsGuid guid = {remotePrefix->hostId, remotePrefix->appId, remotePrefix->instanceId, oid};
        // Preset to an error, so that a failed call that leaves the reason alone is not mistaken
        // for an endpoint that was not found.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        // An endpoint that was not found counts as removed. This is normal for the two secure ids
        // of a peer that was asserted without an identity token.
        if (PRESParticipant_removeRemoteEndpoint(channel->participant, &reason, &guid, worker) ||
            reason == PRES_RETURN_NOT_FOUND) {
            continue;
        }
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote builtin %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) for detecting liveliness.\n",
                               (oid & 0x3Fu) == 0x02u ? "DW" : "DR", remotePrefix->hostId, remotePrefix->appId,
                               remotePrefix->instanceId, oid);
        ok = 0;
    }
    return ok;
}

int32_t PRESInterParticipant_assertRemoteParticipant(struct PRESInterParticipant *channel, PRESReturnCode_t *reason,
                                                     const struct MIGRtpsGuidPrefix *remotePrefix,
                                                     const struct PRESInterParticipantRemoteInfo *remote,
                                                     struct VRAKWorker *worker) noexcept
{
    // The vendor is noted before any endpoint is asserted, so the schedule learns of it even if
    // the assertions below fail.
    PRESInterParticipantSchedule_remoteVendorSeen(&channel->schedule, remote->vendorId);
    PRESReturnCode_t last = PRES_RETURN_ERROR;
    // The readers are tried only if the writers succeeded. Endpoints asserted before a failure
    // stay registered, and PRESInterParticipant_removeRemoteParticipant copes with such a partial
    // set.
    const bool ok = ipcAssertWriters(channel, &last, remotePrefix, remote, worker) &&
                    ipcAssertReaders(channel, &last, remotePrefix, remote, worker);
    // Holds the reason of the last endpoint tried, which after a failure is the one that failed.
    // The caller may pass null if it does not need it.
    if (reason != nullptr) *reason = last;
    return ok ? 1 : 0;
}

int32_t PRESInterParticipant_writeLivelinessHook(void *channel, const struct ORXNtpTime *time, int32_t writeNonSecure,
                                                 int32_t writeSecure, int32_t kind, struct VRAKWorker *worker) noexcept
{
    auto *c = static_cast<PRESInterParticipant *>(channel);
    if (c == nullptr) return 0;
    // Uses the caller's time instead of reading the clock. An automatic kind, or a manual one
    // without a time, leaves the schedule as it is and just writes.
    if (kind == PRES_INTER_PARTICIPANT_KIND_MANUAL && time != nullptr) {
        PRESInterParticipantSchedule_manualAsserted(&c->schedule, time);
    }
    return PRESInterParticipant_write(c, writeNonSecure, writeSecure, (uint32_t)kind, nullptr, 0, worker);
}

int32_t PRESInterParticipant_changeAutomaticLivelinessRateHook(void *channel, const struct ORXNtpTime *rate,
                                                               int32_t protectedWriters,
                                                               struct VRAKWorker *worker) noexcept
{
    if (channel == nullptr) return 0;
    PRESInterParticipant_changeAutomaticLivelinessRate(static_cast<PRESInterParticipant *>(channel), rate,
                                                       protectedWriters, worker);
    // Says that the request was passed on, not that an event was posted: the function called
    // returns nothing, and it drops the change if the clock gives no time.
    return 1;
}
