/* What one side of a two-process run through the service sets up, with
 * no test framework (the tests' fixture and the benchmarks share it): the
 * type whose samples are six bytes, a topic, enabled groups, writers and
 * readers created and enabled through the service, and the endpoint
 * parameters by which one side asserts the other's endpoints by hand (no
 * discovery). The two processes exchange one-byte orders over a pair of
 * pipes whose ends the peer finds in its environment. */
#ifndef tests_pres_psService_PsServiceSideSetup_h
#define tests_pres_psService_PsServiceSideSetup_h

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"

namespace pstwoside {

/* The object id a side's service gives its first reader: a writer in the
 * other process addresses directed samples (a filtered one, for one) to
 * it. */
constexpr uint32_t FIRST_READER_OID = 0x80000004u;

/* A decimal number from the environment; 0 when absent or not a number. */
inline uint32_t envNumber(const char *name)
{
    const char *value = getenv(name);
    if (value == nullptr) return 0;
    char *end = nullptr;
    const unsigned long n = strtoul(value, &end, 10);
    return (end != value && *end == '\0' && n <= UINT32_MAX) ? (uint32_t)n : 0;
}

/* The environment by which a test hands its peer process what it needs:
 * variables named "<prefix>_<what>". */
struct PeerEnv {
    const char *prefix;

    std::string name(const char *what) const { return std::string(prefix) + "_" + what; }
    /* "NAME=value", for the peer's environment. */
    std::string assign(const char *what, const std::string &value) const { return name(what) + "=" + value; }
    std::string assign(const char *what, uint32_t value) const { return assign(what, std::to_string(value)); }
    /* In the peer: the variable's value, nullptr when absent. */
    const char *text(const char *what) const { return getenv(name(what).c_str()); }
    uint32_t number(const char *what) const { return envNumber(name(what).c_str()); }
};

inline MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

/* The parts both announcements carry: topic, type, QoS that never expire,
 * the endpoint's UDPv4 locator (on loopback unless an address is given). */
inline void fillRemoteCommon(PRESPsRemoteEndpointParameter &e, const char *topic, const char *type, uint32_t port,
                             int32_t reliability, const char *address = "127.0.0.1")
{
    e.topicName = topic;
    e.typeName = type;
    e.reliabilityQosPolicy.kind = reliability;
    ORXNtpTime_setInfinite(&e.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&e.deadlinePeriod);
    e.unicastLocator.count = 1;
    e.unicastLocator.locators[0] = beparticipant::udpv4Locator(address, port);
}

/* A writer of one session as discovery would have announced it. */
inline PRESPsRemoteWriterParameter remoteWriterAt(const char *topic, const char *type, uint32_t port,
                                                  int32_t reliability, const char *address = "127.0.0.1")
{
    PRESPsRemoteWriterParameter w;
    memset(&w, 0, sizeof(w));
    fillRemoteCommon(w.endpoint, topic, type, port, reliability, address);
    /* As discovery gives it by default: samples do not expire. */
    ORXNtpTime_setInfinite(&w.lifespan);
    static const VRAKSequenceNumber nothingAnnounced = {0, 0};
    w.sessionCount = 1;
    w.sessionSns = &nothingAnnounced;
    return w;
}

inline PRESPsRemoteReaderParameter remoteReaderAt(const char *topic, const char *type, uint32_t port,
                                                  int32_t reliability, const char *address = "127.0.0.1")
{
    PRESPsRemoteReaderParameter r;
    memset(&r, 0, sizeof(r));
    fillRemoteCommon(r.endpoint, topic, type, port, reliability, address);
    r.multicastLocator.kind = -1;
    return r;
}

/* The reader announces a content filter: the contiguous block (content-
 * filtered topic name "cft", related topic, class, expression) is written
 * to block, which must outlive the assertion. false when it does not fit. */
template <size_t N>
inline bool announceFilter(PRESPsRemoteReaderParameter *remote, char (&block)[N], const char *relatedTopic,
                           const char *className, const char *expression)
{
    const size_t topicLength = strlen(relatedTopic), classLength = strlen(className);
    const size_t expressionLength = strlen(expression);
    const size_t length = 4 + topicLength + 1 + classLength + 1 + expressionLength + 1;
    if (length > N) return false;
    char *topic = block + 4, *cls = topic + topicLength + 1, *expr = cls + classLength + 1;
    memcpy(block, "cft", 4);
    memcpy(topic, relatedTopic, topicLength + 1);
    memcpy(cls, className, classLength + 1);
    memcpy(expr, expression, expressionLength + 1);
    PRESContentFilterProperty &cf = remote->contentFilterProperty;
    cf.buffer = (unsigned char *)block;
    cf.length = (uint32_t)length;
    cf.maximum = (int32_t)length;
    cf.contentFilterName = block;
    cf.relatedTopicName = topic;
    cf.filterName = cls;
    cf.filterExpression = expr;
    return true;
}

/* A MANUAL_BY_TOPIC liveliness of the lease (both sides agree on it). */
inline PRESLivelinessQosPolicy manualByTopic(const ORXNtpTime &lease)
{
    PRESLivelinessQosPolicy l;
    memset(&l, 0, sizeof(l));
    l.kind = PRES_PS_LIVELINESS_MANUAL_BY_TOPIC;
    l.leaseDuration = lease;
    return l;
}

/* One-byte orders between the processes: this side reads from in and
 * writes to out. */
struct Orders {
    int in = -1;
    int out = -1;

    bool send(char order) const { return write(out, &order, 1) == 1; }

    /* The next order, or 0 when none came before the limit. */
    char receive(std::chrono::milliseconds limit) const
    {
        pollfd p = {in, POLLIN, 0};
        if (::poll(&p, 1, (int)limit.count()) != 1) return 0;
        char order = 0;
        return read(in, &order, 1) == 1 ? order : 0;
    }

    void close()
    {
        for (int *fd : {&in, &out}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
};

/* The two pipes of a peer: the test's ends, and the peer's ends, whose
 * numbers the peer finds in its environment. */
struct OrderPipes {
    Orders mine;
    int peerIn = -1;
    int peerOut = -1;

    bool open()
    {
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0) return false;
        if (pipe(fromPeer) != 0) {
            ::close(toPeer[0]);
            ::close(toPeer[1]);
            return false;
        }
        /* Only the peer's ends are inherited. */
        fcntl(toPeer[1], F_SETFD, FD_CLOEXEC);
        fcntl(fromPeer[0], F_SETFD, FD_CLOEXEC);
        mine.out = toPeer[1];
        mine.in = fromPeer[0];
        peerIn = toPeer[0];
        peerOut = fromPeer[1];
        return true;
    }

    /* "NAME=fd" of the peer's reading and writing ends. */
    std::string peerInEnv(const char *name) const { return std::string(name) + "=" + std::to_string(peerIn); }
    std::string peerOutEnv(const char *name) const { return std::string(name) + "=" + std::to_string(peerOut); }

    /* After the spawn: the peer's ends belong to the peer. */
    void closePeerEnds()
    {
        for (int *fd : {&peerIn, &peerOut}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    ~OrderPipes()
    {
        closePeerEnds();
        mine.close();
    }
};

/* What one side makes on its participant and service: the type "Six"
 * registered, the topic, and both groups enabled. */
struct SideEntities {
    PRESTypePlugin plugin{};
    PRESTopic *topic = nullptr;
    void *pub = nullptr;
    void *sub = nullptr;
};

/* What a side may change of its groups and entry port. */
struct SideOptions {
    /* the endpoints' own address (loopback unless given) */
    const char *address = "127.0.0.1";
    /* the subscriber's listener and the statuses it is called for */
    PRESPsReaderListener *subscriberListener = nullptr;
    int32_t subscriberListenerMask = 0;
    /* the publisher's and the subscriber's own areas (null: the
     * service's) */
    VRAKExclusiveArea *publisherArea = nullptr;
    VRAKExclusiveArea *subscriberArea = nullptr;
};

/* On an enabled service: the endpoints' own entry port (the participant's
 * default unicast list) at the options' address and port, the type "Six"
 * over sizes, the topic topicName and both groups enabled. False at the
 * first step that failed; what was made stays in out for the caller to
 * destroy. */
inline bool setUpSideEntities(PRESParticipant *participant, PRESPsService *service, uint32_t port,
                              const char *topicName, whdtest::TypeSizes *sizes, SideEntities *out, VRAKWorker *worker,
                              const SideOptions &options = SideOptions())
{
    participant->property.defaultUnicastLocators.count = 1;
    participant->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator(options.address, port);
    out->plugin = sixtype::plugin(sizes, "Six");
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESParticipant_registerType(participant, &reason, &out->plugin, "Six", nullptr, worker) != 1) return false;
    out->topic =
        PRESParticipant_createTopic(participant, &reason, nullptr, topicName, "Six", 0x0A, nullptr, nullptr, 0, worker);
    if (out->topic == nullptr) return false;
    for (uint32_t kind : {0x08u, 0x09u}) {
        const bool subscriber = kind == 0x09u;
        void *group = PRESPsService_createGroup(service, &reason, nullptr, kind, nullptr,
                                                subscriber ? options.subscriberListener : nullptr,
                                                subscriber ? options.subscriberListenerMask : 0,
                                                subscriber ? options.subscriberArea : options.publisherArea, worker);
        if (group == nullptr) return false;
        (kind == 0x08u ? out->pub : out->sub) = group;
        if (PRESPsService_enableGroup(service, nullptr, group, worker) != 1) return false;
    }
    return true;
}

/* A writer of the side's topic of the object kind (0x02 keyed, 0x03
 * without key) created from the property and enabled through the service;
 * null when either step failed. */
inline PRESPsWriter *enabledWriterWith(PRESPsService *service, SideEntities &side, PRESPsWriterProperty &property,
                                       uint32_t kind, VRAKWorker *worker)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(
        PRESPsService_createLocalEndpointFromProperty(service, &reason, nullptr, side.pub, &side.topic->localTopicWR,
                                                      &side.plugin, kind, &property, nullptr, 0, 0, worker));
    if (writer == nullptr || PRESPsService_enableLocalEndpoint(service, &reason, writer, worker) != 1) return nullptr;
    return writer;
}

/* The property of enabledWriter below. */
inline PRESPsWriterProperty writerProperty(int32_t reliability, bool assertAsRemote,
                                           const PRESLivelinessQosPolicy *liveliness)
{
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = reliability;
    if (liveliness != nullptr) property.parameter.common.livelinessQosPolicy = *liveliness;
    property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
    return property;
}

/* An unkeyed writer of the side's topic created and enabled through the
 * service; null when either step failed. assertAsRemote: the endpoint asks
 * to be asserted as a remote endpoint of its own service too; liveliness,
 * when given, replaces the default liveliness QoS. */
inline PRESPsWriter *enabledWriter(PRESPsService *service, SideEntities &side, int32_t reliability, bool assertAsRemote,
                                   const PRESLivelinessQosPolicy *liveliness, VRAKWorker *worker)
{
    PRESPsWriterProperty property = writerProperty(reliability, assertAsRemote, liveliness);
    return enabledWriterWith(service, side, property, 0x03, worker);
}

/* A reader of the side's topic of the object kind (0x07 keyed, 0x04
 * without key) created from the property, with the listener (may be null)
 * for the statuses of listenerMask, and enabled; null when either step
 * failed. */
inline PRESPsReader *enabledReaderWith(PRESPsService *service, SideEntities &side, PRESPsReaderProperty &property,
                                       uint32_t kind, VRAKWorker *worker, PRESPsReaderListener *listener = nullptr,
                                       int32_t listenerMask = 0)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
        service, &reason, nullptr, side.sub, &side.topic->localTopicWR, &side.plugin, kind, &property, listener, 0,
        listenerMask, worker));
    if (reader == nullptr || PRESPsService_enableLocalEndpoint(service, &reason, reader, worker) != 1) return nullptr;
    return reader;
}

/* The property of enabledReader below. */
inline PRESPsReaderProperty readerProperty(int32_t reliability, bool assertAsRemote,
                                           const PRESLivelinessQosPolicy *liveliness)
{
    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = reliability;
    if (liveliness != nullptr) property.parameter.common.livelinessQosPolicy = *liveliness;
    property.parameter.multicastLocator.kind = -1;
    property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
    return property;
}

/* The reader of the side's topic, as enabledWriter; listener, when given,
 * is called for the statuses of listenerMask. */
inline PRESPsReader *enabledReader(PRESPsService *service, SideEntities &side, int32_t reliability, bool assertAsRemote,
                                   const PRESLivelinessQosPolicy *liveliness, VRAKWorker *worker,
                                   PRESPsReaderListener *listener = nullptr, int32_t listenerMask = 0)
{
    PRESPsReaderProperty property = readerProperty(reliability, assertAsRemote, liveliness);
    return enabledReaderWith(service, side, property, 0x04, worker, listener, listenerMask);
}

/* ---- The protocol timing of the protocol-only rigs ---- */
/* The heartbeat periods, response delays and suppression durations the
 * protocol-only rigs take from commend/facade/ReliabilityDefaults.h (the
 * properties' own defaults answer every HEARTBEAT and serve every NACK at
 * once), so a run through the service and a run of the protocol services
 * alone exchange the same messages. */
inline void useReliabilityDefaults(PRESPsWriterProtocolSettings &w)
{
    PRESPsWriterProtocolSettings_useReliabilityDefaults(&w);
}

inline void useReliabilityDefaults(PRESPsReaderProtocolSettings &r)
{
    PRESPsReaderProtocolSettings_useReliabilityDefaults(&r);
}
/* ---- end ---- */

/* The current matched counts; -1 when the getter fails. */
inline int32_t publicationMatched(PRESPsWriter *writer, VRAKWorker *worker)
{
    PRESPublicationMatchStatus matched{};
    return PRESPsWriter_getPublicationMatchStatus(writer, &matched, 0, worker) == 1 ? matched.current_count : -1;
}

inline int32_t subscriptionMatched(PRESPsReader *reader, VRAKWorker *worker)
{
    PRESSubscriptionMatchStatus matched{};
    return PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker) == 1 ? matched.current_count : -1;
}

/* Takes everything the reader holds, as an application does:
 * visit(info, data) for each sample with valid data. False when a take
 * failed. */
template <typename Visit>
bool takeAll(PRESPsReader *reader, VRAKWorker *worker, Visit visit)
{
    for (;;) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void **data = nullptr;
        void **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        if (!PRESPsReader_take(reader, &reason, &data, &dataCount, &infos, &infoCount, 256, -1, -1, -1, worker)) {
            return false;
        }
        if (infoCount == 0) return true;
        for (int32_t i = 0; i < infoCount; ++i) {
            const PRESSampleInfo &info = static_cast<const PRESLoanedSampleInfo *>(infos[i])->info;
            if (info.validData != 0) visit(info, data[i]);
        }
        PRESPsReader_finish(reader, data, infos, infoCount, 0, worker);
    }
}

} // namespace pstwoside

#endif /* tests_pres_psService_PsServiceSideSetup_h */
