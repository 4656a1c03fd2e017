/* The locator ping reader and writer; see LocatorPingEndpoints.h.
 *
 * Records: each is one heap record the channel owns, holding its endpoint
 * of the service. The writer's target list holds its one target node, which
 * each write points at the ping's locator: the anonymous writer service
 * sends a targeted sample only to its destinations equal to a target. The
 * reader's listener runs on the receive thread that delivered the pings and
 * touches only the locator table (through PRESLocatorPingChannel_onPing). */
#include "pres/locatorPing/LocatorPingEndpoints.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/collator/Collator.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/locatorPing/LocatorPingMessage.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/PresLog.h"
#include "pres/psService/access/PsAnonWriterProperty.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/access/PsEndpointQuery.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

namespace {

// The one status the reader listens for. It is given to the endpoint's creation together with the
// listener; the writer passes 0 and no listener.
const int32_t LPE_DATA_AVAILABLE_MASK = 0x80;
// These states are compared as whole values, not tested as bits: a state of 3 would be reported as
// unexpected rather than read as alive and disposed together.
const int32_t LPE_INSTANCE_ALIVE = 1;
const int32_t LPE_INSTANCE_DISPOSED = 2;
const int32_t LPE_INSTANCE_NO_WRITERS = 4;

void lpeLog(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, method, ORX_LOG_ANY_s, text);
}

/* What both endpoints fix: volatile, best effort with 100 ms blocking,
 * manual by topic with an infinite lease and 3 assertions per lease, the
 * last ping of each participant only, the anonymous protocol. */
PRESBuiltinEndpointSettings lpeSettings() noexcept
{
    PRESBuiltinEndpointSettings s;
    // The initializer runs first, so each field not assigned below keeps its default. Reader and
    // writer both take their settings from here, which keeps the two ends alike; a change for only
    // one of them belongs in its own constructor, after the settings are applied.
    PRESBuiltinEndpointSettings_initialize(&s);
    s.durabilityKind = PRES_BUILTIN_DURABILITY_VOLATILE;
    s.reliabilityKind = PRES_BUILTIN_RELIABILITY_BEST_EFFORT;
    ORXNtpTime_packFromMillisec(&s.maxBlockingTime, 100);
    s.livelinessKind = PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC;
    ORXNtpTime_setInfinite(&s.leaseDuration);
    s.assertionsPerLeaseDuration = 3;
    s.historyDepth = 1;
    s.protocolWord = PRES_BUILTIN_PROTOCOL_ANONYMOUS;
    return s;
}

// Reads four bytes with the most significant first, whatever the host's byte order: 00 00 01 C1
// gives 0x000001C1. The casts come before the shifts because a byte of 0x80 or more, promoted to a
// signed int, would not fit when shifted by 24.
uint32_t lpeLoadBigEndian(const uint8_t *bytes) noexcept
{
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
}

/* One taken sample: an alive ping goes to the channel with the GUID of the
 * writer that sent it (none known: all zero, which no ping names). */
void lpeProcessSample(const PRESLocatorPingReader *self, const PRESLocatorPingMessage *ping, const PRESSampleInfo *info,
                      VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingReaderListener_onDataAvailable";
    // Anything but an alive instance carries no ping to record. Disposed, without writers and 0
    // are dropped silently, and other values are logged and dropped as well.
    if (info->instanceState != LPE_INSTANCE_ALIVE) {
        if (info->instanceState != 0 && info->instanceState != LPE_INSTANCE_DISPOSED &&
            info->instanceState != LPE_INSTANCE_NO_WRITERS) {
            lpeLog(METHOD, "Unexpected instance state", worker);
        }
        return;
    }
    // An alive instance can still come with a sample that holds no data, so both the pointer and
    // the flag are checked before the ping's fields are used.
    if (ping == nullptr || !info->validData) return;
    MIGRtpsGuid writer = {0, 0, 0, 0};
    if (info->publicationHandle.valid) {
        const uint8_t *w = info->publicationHandle.keyHash;
        // The 16 bytes of the handle's key hash become the four words of the GUID, taken at
        // offsets 0, 4, 8 and 12. Without a valid handle the zeros set above remain.
        writer = {lpeLoadBigEndian(w), lpeLoadBigEndian(w + 4), lpeLoadBigEndian(w + 8), lpeLoadBigEndian(w + 12)};
    }
    // The channel's output value and its result are both dropped: a ping that cannot be recorded
    // does not stop the samples after it. The ping's GUID and locator are passed by address,
    // straight from the sample.
    int32_t ignored = 0;
    (void)PRESLocatorPingChannel_onPing(self->channel, &ignored, &writer, &ping->guid, &ping->locator, worker);
}

/* The endpoint from its property, through the service of the participant
 * (the groups belong to it). */
void *lpeCreateEndpoint(PRESParticipant *participant, void *group, PRESTopic *topic, uint32_t objectId,
                        const void *property, void *listener, int32_t mask, VRAKWorker *worker) noexcept
{
    // Serves both constructors, so it returns an untyped pointer that each of them casts to its
    // own endpoint type. The group must match the object id and property passed with it, since
    // nothing here checks that.
    const PRESParticipantServiceOperations *ops = participant->serviceOperations;
    auto *service = ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(participant, topic, worker);
    // Without a service, or without a type plugin for the topic, no endpoint can be made. Null is
    // returned without a log line, and the constructor reports the failure.
    if (service == nullptr || plugin == nullptr) return nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The mask is passed twice, so both mask parameters of the call get the same value. The reason
    // code is not handed on; callers learn of a failure only through a null result.
    return PRESPsService_createLocalEndpointFromProperty(service, &reason, nullptr, group, &topic->localTopicWR,
                                                         const_cast<PRESTypePlugin *>(plugin), objectId, property,
                                                         listener, mask, mask, worker);
}

} // namespace

/* ---- Reader ---------------------------------------------------------------- */

struct PRESLocatorPingReader *PRESLocatorPingReader_new(struct PRESParticipant *participant,
                                                        struct PRESPsReaderGroup *readerGroup, struct PRESTopic *topic,
                                                        struct PRESLocatorPingChannel *channel,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingReader_new";
    // Zeroed memory matters here: endpoint stays null until creation succeeds, so a single test
    // further down covers both a failed property allocation and a failed creation.
    auto *r = static_cast<PRESLocatorPingReader *>(calloc(1, sizeof(PRESLocatorPingReader)));
    if (r == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "struct PRESLocatorPingReader (%lu bytes)",
                               (unsigned long)sizeof(PRESLocatorPingReader));
        return nullptr;
    }
    r->participant = participant;
    r->readerGroup = readerGroup;
    r->channel = channel;
    // The listener is a member of the record, and its callback finds the record from the
    // listener's address. It must be filled in before the endpoint is created, and the record must
    // stay in place for as long as the endpoint exists.
    r->listener.onDataAvailable = PRESLocatorPingReaderListener_onDataAvailable;
    auto *qos = static_cast<PRESPsReaderProperty *>(malloc(sizeof(PRESPsReaderProperty)));
    if (qos != nullptr) {
        // Defaults come first, then the shared settings, then the reader's own fields, so that
        // each later step overrides the earlier ones. Moving the two assignments up would let the
        // initializer or the settings overwrite them.
        PRESPsSrReaderProperty_initialize(qos);
        const PRESBuiltinEndpointSettings settings = lpeSettings();
        PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
        // The reader gets no multicast locator of its own.
        qos->parameter.multicastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
        // The reader names the ping writer's object id here, just as the writer names the
        // reader's; the two constants must stay paired.
        qos->readerProtocol.anonymousSetting = (int32_t)PRES_LOCATOR_PING_WRITER_OID;
        r->endpoint =
            static_cast<PRESPsReader *>(lpeCreateEndpoint(participant, readerGroup, topic, PRES_LOCATOR_PING_READER_OID,
                                                          qos, &r->listener, LPE_DATA_AVAILABLE_MASK, worker));
        // The property is needed only during creation and is released whether or not that
        // succeeded.
        free(qos);
    }
    if (r->endpoint == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                          ORX_LOG_CREATION_FAILURE_s, "reader");
        // At this point the record owns nothing else, so freeing it undoes the whole construction.
        // The participant, group and channel are borrowed.
        free(r);
        return nullptr;
    }
    return r;
}

// A step separate from construction, which leaves enabling to the caller. It needs a live
// endpoint, so it must not be called after a successful shutdown.
int32_t PRESLocatorPingReader_enable(struct PRESLocatorPingReader *reader, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESParticipantServiceOperations *ops = reader->participant->serviceOperations;
    if (ops == nullptr || !PRESPsService_enableLocalEndpoint(static_cast<PRESPsService *>(ops->service), &reason,
                                                             reader->endpoint, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, "PRESLocatorPingReader_enable",
                          ORX_LOG_ENABLE_FAILURE_s, "reader");
        return 0;
    }
    return 1;
}

// Destroys the endpoint but keeps the record, which is not freed here. A second call finds a null
// endpoint and succeeds at once.
int32_t PRESLocatorPingReader_shutdown(struct PRESLocatorPingReader *reader, struct VRAKWorker *worker) noexcept
{
    if (reader->endpoint == nullptr) return 1;
    /* Destroying the endpoint detaches its listener with it. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyLocalEndpoint(reader->participant, &reason, nullptr, reader->readerGroup,
                                              reader->endpoint, worker)) {
        lpeLog("PRESLocatorPingReader_shutdown", "Failed to destroy reader endpoint", worker);
        // The endpoint pointer is kept on failure, so the shutdown can be tried again.
        return 0;
    }
    // Clearing the pointer is what makes later shutdowns, and removals of remote instances, return
    // without touching the destroyed endpoint.
    reader->endpoint = nullptr;
    return 1;
}

// Drops what the reader holds for one remote participant: its instance is looked up by GUID and
// then purged by handle. Every path returns 1, so callers cannot tell from the result whether
// anything was removed; only the log shows it.
int32_t PRESLocatorPingReader_removeRemoteParticipantInstance(struct PRESLocatorPingReader *reader,
                                                              const struct MIGRtpsGuid *guid,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingReader_removeRemoteParticipantInstance";
    // Having no reader, or one already shut down, means that there is nothing to remove.
    if (reader == nullptr || reader->endpoint == nullptr) return 1;
    PRESLocatorPingMessage key;
    PRESLocatorPingMessage_initialize(&key);
    // Only the GUID is filled in, as the lookup's key; the locator keeps its initialized value.
    key.guid = *guid;
    PRESInstanceHandle handle;
    // The handle is cleared before the lookup because the lookup's result is not used: a key hash
    // that is still zero afterwards is taken as "no such instance".
    memset(&handle, 0, sizeof(handle));
    PRESPsReader_lookupInstance(reader->endpoint, &key, &handle, worker);
    static const uint8_t NIL[sizeof(handle.keyHash)] = {0};
    if (memcmp(handle.keyHash, NIL, sizeof(NIL)) == 0) {
        // A missing instance is not treated as an error, because a participant may leave without a
        // ping from it being held. It is logged under the remote category, and the call succeeds.
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Locator ping instance for (GUID:0x%08X,0x%08X,0x%08X:0x%08X)", guid->hostId,
                               guid->appId, guid->instanceId, guid->objectId);
        return 1;
    }
    // A failed purge is only a warning, so it does not hold up the caller's remaining work for the
    // departing participant.
    if (!PRESPsReader_purgeAnonReaderInstance(reader->endpoint, &handle, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                               "Locator ping instance for (GUID:0x%08X,0x%08X,0x%08X:0x%08X)", guid->hostId,
                               guid->appId, guid->instanceId, guid->objectId);
    }
    return 1;
}

void PRESLocatorPingReaderListener_onDataAvailable(struct PRESPsReaderListener *listener, struct PRESPsReader *reader,
                                                   struct VRAKWorker *worker) noexcept
{
    // Steps back from the listener member to the record around it: if the member lay 24 bytes into
    // the record, 24 would be subtracted. This works only for listeners embedded in a
    // PRESLocatorPingReader, never for a separate copy of one.
    const auto *self = reinterpret_cast<const PRESLocatorPingReader *>(reinterpret_cast<const char *>(listener) -
                                                                       offsetof(PRESLocatorPingReader, listener));
    // The lambda captures nothing, which lets it convert to the plain function pointer the visitor
    // type needs; the record travels through the context argument instead.
    const PRESPsReaderSampleVisitor visit = [](void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *w) {
        lpeProcessSample(static_cast<const PRESLocatorPingReader *>(context),
                         static_cast<const PRESLocatorPingMessage *>(sample), info, w);
    };
    // The const is cast away only because the context parameter is untyped and mutable. The
    // visitor restores it and does not modify the record.
    if (!PRESPsReader_takeAll(reader, visit, const_cast<PRESLocatorPingReader *>(self), worker)) {
        lpeLog("PRESLocatorPingReaderListener_onDataAvailable", "Failed to take sample from reader", worker);
    }
}

/* ---- Writer ---------------------------------------------------------------- */

struct PRESLocatorPingWriter *PRESLocatorPingWriter_new(struct PRESParticipant *participant,
                                                        struct PRESPsWriterGroup *writerGroup, struct PRESTopic *topic,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingWriter_new";
    // As in the reader, zeroed memory leaves endpoint null, so one test below catches both a
    // failed allocation of the property and a failed creation. It also starts the writer with
    // suspended at 0.
    auto *w = static_cast<PRESLocatorPingWriter *>(calloc(1, sizeof(PRESLocatorPingWriter)));
    if (w == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "struct PRESLocatorPingWriter (%lu bytes)",
                               (unsigned long)sizeof(PRESLocatorPingWriter));
        return nullptr;
    }
    w->participant = participant;
    w->writerGroup = writerGroup;
    w->participantGuid = participant->guid;
    // Only the record's copy of the GUID gets this object id; the participant's own GUID is
    // unchanged.
    w->participantGuid.objectId = 0x000001C1u;
    // The target list starts out empty, and each write fills it and empties it again.
    VRAKInlineList_init(&w->targets);
    auto *qos = static_cast<PRESPsWriterProperty *>(malloc(sizeof(PRESPsWriterProperty)));
    if (qos != nullptr) {
        PRESPsSrWriterProperty_initialize(qos);
        const PRESBuiltinEndpointSettings settings = lpeSettings();
        // Applied over the initializer's defaults and before the reader's object id is set, so
        // that neither can overwrite that last assignment.
        PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
        /* The anonymous writer's one remote reader: every peer's ping
         * reader, reached through the locators of the destination list. */
        qos->writerProtocol.lowWatermark = (int32_t)PRES_LOCATOR_PING_READER_OID;
        w->endpoint = static_cast<PRESPsWriter *>(
            lpeCreateEndpoint(participant, writerGroup, topic, PRES_LOCATOR_PING_WRITER_OID, qos, nullptr, 0, worker));
        free(qos);
    }
    if (w->endpoint == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                          ORX_LOG_CREATION_FAILURE_s, "writer");
        // Only the record itself has to be released here, since the property is already freed and
        // no endpoint exists.
        free(w);
        return nullptr;
    }
    return w;
}

int32_t PRESLocatorPingWriter_enable(struct PRESLocatorPingWriter *writer, struct ORXNetioDestinationList *destinations,
                                     struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESParticipantServiceOperations *ops = writer->participant->serviceOperations;
    // The endpoint is enabled first and given its destinations second. If the second step fails,
    // the call returns 0 with the endpoint already enabled.
    if (ops == nullptr || !PRESPsService_enableLocalEndpoint(static_cast<PRESPsService *>(ops->service), &reason,
                                                             writer->endpoint, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, "PRESLocatorPingWriter_enable",
                          ORX_LOG_ENABLE_FAILURE_s, "writer");
        return 0;
    }
    // Hands over the destinations collected so far. While the channel was not enabled, changes to
    // the list posted no events, so without this call the writer would not learn of them until a
    // later change.
    return PRESLocatorPingWriter_updateDestinations(writer, destinations, worker);
}

int32_t PRESLocatorPingWriter_updateDestinations(struct PRESLocatorPingWriter *writer,
                                                 struct ORXNetioDestinationList *destinations,
                                                 struct VRAKWorker *worker) noexcept
{
    // The property is rebuilt from its defaults on each update, so nothing carries over from the
    // one before. It lives on the stack and refers to the caller's list by pointer, without
    // copying it here.
    PRESPsAnonWriterProperty property;
    PRESPsAnonWriterProperty_initialize(&property);
    property.remoteReaderObjectId = PRES_LOCATOR_PING_READER_OID;
    /* Pings go out only from the ping event, never resent by the writer. */
    ORXNtpTime_setInfinite(&property.announcementPeriod);
    property.destinationList = destinations;
    // The list is passed as the whole set of destinations, not as additions to an earlier one.
    property.wholeList = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsWriter_setAnonWriterProperty(writer->endpoint, &reason, &property, worker)) {
        lpeLog("PRESLocatorPingWriter_updateDestinations", "Failed to set writer property", worker);
        return 0;
    }
    return 1;
}

int32_t PRESLocatorPingWriter_write(struct PRESLocatorPingWriter *writer, struct PRESLocatorPingMessage *message,
                                    struct VRAKWorker *worker) noexcept
{
    // A suspended writer reports success without sending, so callers need no special case for it.
    // The relaxed load is enough for a lone flag, but it orders no other data: a write that has
    // already passed this test still goes out.
    if (__atomic_load_n(&writer->suspended, __ATOMIC_RELAXED)) return 1;
    // Target and list belong to the record and are used again by each write, so two writes through
    // the same writer must not overlap. Clearing info leaves no field of the previous target
    // behind.
    memset(&writer->target.info, 0, sizeof(writer->target.info));
    writer->target.info.locator = message->locator; /* shallow: compared only */
    VRAKInlineList_init(&writer->targets);
    VRAKInlineList_addNodeToBackEA(&writer->targets, &writer->target.node);
    PRESWriteParams params;
    // Fields not set below stay zero, so the write asks for nothing beyond its single target.
    memset(&params, 0, sizeof(params));
    params.targetLocators = &writer->targets;
    params.targetLocatorCount = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The targets are in the record while params is local, so both stay valid throughout the call.
    // The reason code is collected but not reported.
    const int32_t ok =
        PRESPsWriter_writeInternal(writer->endpoint, nullptr, &reason, nullptr, nullptr, message, &params, worker);
    // Unlinked before the result is examined, so the node leaves the list after a failed write too
    // and the list does not keep a stale target.
    VRAKInlineList_removeNodeEA(&writer->targets, &writer->target.node);
    if (!ok) {
        lpeLog("PRESLocatorPingWriter_write", "Failed to complete directed write", worker);
        return 0;
    }
    return 1;
}

int32_t PRESLocatorPingWriter_shutdown(struct PRESLocatorPingWriter *writer, struct VRAKWorker *worker) noexcept
{
    // Follows the reader's shutdown: a null endpoint means that the work is already done, a
    // failure keeps the pointer for another attempt, and the record itself is not freed here.
    if (writer->endpoint == nullptr) return 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyLocalEndpoint(writer->participant, &reason, nullptr, writer->writerGroup,
                                              writer->endpoint, worker)) {
        lpeLog("PRESLocatorPingWriter_shutdown", "Failed to destroy writer endpoint", worker);
        return 0;
    }
    // Only shutdown tests this pointer. Enabling, updating the destinations and writing use it
    // unchecked, so they must have stopped before this point.
    writer->endpoint = nullptr;
    return 1;
}
