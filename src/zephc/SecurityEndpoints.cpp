/* The participant's builtin security message endpoints, made only with
 * security and the library's own message forwarder (SecurityOptions in
 * Zephc.h):
 *
 *   writer 0x000201C3 / reader 0x000201C4  "DCPSParticipantStatelessMessage",
 *       best effort, volatile: authentication handshakes and requests;
 *   writer 0xFF0202C3 / reader 0xFF0202C4  "DCPSParticipantVolatileMessageSecure",
 *       reliable, volatile, keep all: crypto and credential tokens;
 *
 * of the type "ParticipantGenericMessage" (GenericMessage.h): the writers
 * in a publisher of their own (topic access scope, as remote message
 * readers ask), the readers in the shared subscriber; the stateless reader
 * is anonymous, hearing the stateless writer of every matched participant,
 * and the stateless writer is anonymous, sending to the stateless reader of
 * every participant discovery reports. The participant announces them in its
 * builtin endpoint mask once security is on; discovery asserts a remote
 * participant's pairs (its stateless pair as soon as the participant is
 * discovered, its volatile pair once it is authenticated), which match
 * these by topic and type. The security channel writes through the two
 * writers once both exist.
 *
 * Received messages: each reader's data-available listener takes its
 * samples and hands every valid one, with the kind its class id names, to
 * the service's dispatch under the participant's exclusive area; the
 * dispatch and the security message handlers check that the sample's
 * writer is of the participant the message speaks for. A message whose
 * class id names no kind is dropped, and so is one that came by the other
 * channel than its kind travels on: tokens on the stateless channel, which
 * a participant reaches before (or without) being authenticated, or
 * handshakes on the volatile secure one. The listener does nothing once the
 * endpoints are being taken down (endpointsOpen).
 *
 * Lifecycle (Runtime::start and stop): startSecurityEndpoints after the
 * security channel and before discovery; stopSecurityEndpoints first at
 * stop, before the handlers go: readers and writers, topics, type. */
#include <string.h>

#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "pres/topicType/TypeLookupService.h"
#include "vrak/worker/Worker.h"
#include "zephc/GenericMessage.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

constexpr const char *STATELESS_TOPIC = "DCPSParticipantStatelessMessage";
constexpr const char *VOLATILE_SECURE_TOPIC = "DCPSParticipantVolatileMessageSecure";
constexpr uint32_t STATELESS_READER_OID = 0x000201C4u;
constexpr uint32_t VOLATILE_SECURE_READER_OID = 0xFF0202C4u;
/* The kind of topic the library's topics are made with. */
constexpr int32_t TOPIC_KIND = 0x0A;
/* Bytes of the API library's sample information the dispatch reads. */
constexpr size_t SAMPLE_INFO_SIZE = PRES_TYPE_LOOKUP_SAMPLE_INFO_REPLY_PREFIX_OFFSET + 12;
constexpr int32_t TAKE_BATCH = 64;
constexpr int32_t TOPIC_ACCESS_SCOPE = 1;
constexpr uint32_t PUBLISHER_KIND = 0x08u;
constexpr uint32_t SUBSCRIBER_KIND = 0x09u;

struct Channel {
    const char *topic;
    uint32_t writerOid;
    uint32_t readerOid;
    Reliability reliability;
};

const Channel CHANNELS[2] = {
    {STATELESS_TOPIC, PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID, STATELESS_READER_OID, Reliability::BestEffort},
    {VOLATILE_SECURE_TOPIC, PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID, VOLATILE_SECURE_READER_OID,
     Reliability::Reliable},
};

/* The channel's own publisher (publisher true) or subscriber: remote
 * message readers ask for topic access scope, which the publisher offers;
 * the subscriber asks for the least. Null on failure (nothing left). */
void *createMessageGroup(PRESPsService *service, bool publisher, VRAKWorker *worker)
{
    PRESPsWriterGroupProperty writer;
    PRESPsReaderGroupSettings readerSettings;
    PRESPsReaderGroupProperty reader;
    memset(&writer, 0, sizeof(writer));
    memset(&readerSettings, 0, sizeof(readerSettings));
    memset(&reader, 0, sizeof(reader));
    writer.presentation.accessScope = TOPIC_ACCESS_SCOPE;
    reader.settings = &readerSettings;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *group = PRESPsService_createGroupFromProperty(service, &reason, publisher ? PUBLISHER_KIND : SUBSCRIBER_KIND,
                                                        publisher ? static_cast<const void *>(&writer)
                                                                  : static_cast<const void *>(&reader),
                                                        nullptr, 0, nullptr, worker);
    if (group == nullptr) return nullptr;
    if (PRESPsService_enableGroup(service, nullptr, group, worker) != 1) {
        PRESPsService_destroyGroup(service, nullptr, group, worker);
        return nullptr;
    }
    return group;
}

EndpointQos channelQos(const Channel &channel)
{
    EndpointQos qos;
    qos.reliability = channel.reliability;
    qos.durability = Durability::Volatile;
    qos.history = channel.reliability == Reliability::Reliable ? HistoryKind::KeepAll : HistoryKind::KeepLast;
    qos.historyDepth = 1;
    return qos;
}

/* The sample information the dispatch reads: to be processed, valid, and
 * the writer's GUID (network order, as the core's sample info holds it). */
void fillSampleInfo(uint8_t (&info)[SAMPLE_INFO_SIZE], const PRESSampleInfo &sample)
{
    memset(info, 0, sizeof(info));
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] = 1;
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] = sample.validData;
    memcpy(info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET, sample.publicationHandle.keyHash, 16);
}

void dispatchOne(Runtime &rt, const GenericMessage &message, const PRESSampleInfo &sampleInfo, bool stateless,
                 VRAKWorker *worker)
{
    const int32_t kind = genericMessageKindOf(message.messageClassId);
    if (kind == 0 || !sampleInfo.validData) return;
    if ((PRESSecurityChannel_isStatelessService((uint32_t)kind) != 0) != stateless) return;
    uint8_t info[SAMPLE_INFO_SIZE];
    fillSampleInfo(info, sampleInfo);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, rt.participant->exclusiveArea)) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* Failures are logged by the dispatch; the message is dropped. */
    (void)PRESPsService_dispatchBuiltinChannelSample(rt.service, &reason, PRES_PS_GENERIC_MESSAGE_CHANNEL, kind,
                                                     nullptr, &message, info, worker);
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, rt.participant->exclusiveArea);
}

} // namespace

void Runtime::onSecurityMessages(PRESPsReaderListener *listener, PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    Runtime &rt = *reinterpret_cast<SecurityListenerRecord *>(listener)->runtime;
    /* The first pair is the stateless channel's (CHANNELS). */
    const bool stateless = reader == rt.messageEndpoints[0].reader;
    detail::takeValidSamples(
        reader, TAKE_BATCH, worker, [&] { return rt.securityEndpointsOpen.load(std::memory_order_acquire); },
        [&](const void *data, const PRESSampleInfo &info) {
            dispatchOne(rt, *static_cast<const GenericMessage *>(data), info, stateless, worker);
        });
}

bool Runtime::startSecurityEndpoints()
{
    /* The writers serialize the channel's samples: only the library's own
     * forwarder makes them of the type. */
    if (securityChannel == nullptr || options.security.messageForwarder != genericMessageForwarder()) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    messagePlugin = newGenericMessageTypePlugin();
    if (messagePlugin == nullptr || PRESParticipant_registerType(participant, &reason, messagePlugin,
                                                                 GENERIC_MESSAGE_TYPE_NAME, nullptr, mainWorker) != 1) {
        deleteGenericMessageTypePlugin(messagePlugin);
        messagePlugin = nullptr;
        return false;
    }
    messageListener.runtime = this;
    messageListener.core.onDataAvailable = Runtime::onSecurityMessages;
    securityEndpointsOpen.store(true, std::memory_order_release);
    messagePublisher = createMessageGroup(service, true, mainWorker);
    messageSubscriber = createMessageGroup(service, false, mainWorker);
    if (messagePublisher == nullptr || messageSubscriber == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
        const Channel &c = CHANNELS[i];
        SecurityEndpointPair &pair = messageEndpoints[i];
        pair.topic = PRESParticipant_createTopic(participant, &reason, nullptr, c.topic, GENERIC_MESSAGE_TYPE_NAME,
                                                 TOPIC_KIND, nullptr, nullptr, 0, mainWorker);
        if (pair.topic == nullptr) return false;
        const VRAKWeakReference *topicWR = &static_cast<PRESTopic *>(pair.topic)->localTopicWR;
        PRESPsWriterProperty writer = detail::writerProperty(channelQos(c));
        /* The stateless writer sends through the anonymous writer service,
         * which the service links remote stateless readers to: as a plain
         * best-effort writer it would have no link and send nothing. */
        if (c.reliability == Reliability::BestEffort) writer.endpointKindMask = PRES_PS_ENDPOINT_KIND_ANONYMOUS;
        pair.writer = PRESPsService_createLocalEndpointFromProperty(service, &reason, nullptr, messagePublisher,
                                                                    topicWR, messagePlugin, c.writerOid, &writer,
                                                                    nullptr, 0, 0, mainWorker);
        if (pair.writer == nullptr || PRESPsService_enableLocalEndpoint(service, &reason, pair.writer, mainWorker) != 1)
            return false;
        PRESPsReaderProperty reader = detail::readerProperty(channelQos(c));
        if (c.reliability == Reliability::BestEffort) {
            /* The stateless reader hears the stateless writer of each
             * participant its remote endpoint assertion matches. */
            reader.endpointKindMask = PRES_PS_ENDPOINT_KIND_ANONYMOUS;
            reader.readerProtocol.anonymousSetting = (int32_t)c.writerOid;
        }
        pair.reader = PRESPsService_createLocalEndpointFromProperty(
            service, &reason, nullptr, messageSubscriber, topicWR, messagePlugin, c.readerOid, &reader,
            &messageListener.core, 0, PRES_PS_STATUS_DATA_AVAILABLE, mainWorker);
        if (pair.reader == nullptr || PRESPsService_enableLocalEndpoint(service, &reason, pair.reader, mainWorker) != 1)
            return false;
    }
    return true;
}

void Runtime::stopSecurityEndpoints()
{
    securityEndpointsOpen.store(false, std::memory_order_release);
    for (SecurityEndpointPair &pair : messageEndpoints) {
        for (void **endpoint : {&pair.reader, &pair.writer}) {
            if (*endpoint != nullptr)
                PRESPsService_destroyLocalEndpoint(service, nullptr, nullptr, *endpoint, mainWorker);
            *endpoint = nullptr;
        }
        if (pair.topic != nullptr) {
            int32_t destroyed = 0;
            PRESParticipant_destroyTopic(participant, nullptr, &destroyed, static_cast<PRESTopic *>(pair.topic),
                                         mainWorker);
        }
        pair.topic = nullptr;
    }
    for (void **group : {&messagePublisher, &messageSubscriber}) {
        if (*group != nullptr) PRESPsService_destroyGroup(service, nullptr, *group, mainWorker);
        *group = nullptr;
    }
    if (messagePlugin != nullptr) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_unregisterType(participant, &reason, GENERIC_MESSAGE_TYPE_NAME, mainWorker);
        /* The participant's type table lets go of the record when the
         * participant is deleted at the latest (messagePluginToFree). */
    }
}

} // namespace zephc
