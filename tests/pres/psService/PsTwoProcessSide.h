/* One side of a test that runs the service in two processes (or the only
 * side of one that runs it in one): a
 * participant of its own prefix with its service on its own UDPv4 port on
 * loopback, a type whose samples are six bytes, a topic, enabled groups,
 * and the endpoint parameters by which one side asserts the other's
 * endpoints by hand (no discovery). The two processes exchange one-byte
 * orders over a pair of pipes whose ends the peer finds in its
 * environment. */
#ifndef tests_pres_psService_PsTwoProcessSide_h
#define tests_pres_psService_PsTwoProcessSide_h

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "PsKeyedReaderPeer.h"
#include "PsServiceFixture.h"
#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/PsEndpointProperty.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsRemoteEndpoint.h"
#include "pres/psService/PsServiceEntity.h"
#include "pres/psService/PsWriterLiveliness.h"
#include "pres/psService/PsWriterStatus.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "support/LogFixture.h"

namespace pstwoside {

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

} // namespace pstwoside

namespace {

/* One side: a participant of the prefix given with its service on its own
 * port, the type "Six", the topic and both groups enabled. */
class PsTwoProcessSide : public PsServiceTest {
protected:
    void SetUp() override {}

    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        if (database_ != nullptr) PsServiceTest::TearDown();
    }

    /* hook runs after the service exists and before it is enabled (the
     * receive threads read the protocol listeners from then on). address:
     * this side's own (loopback unless given). */
    template <typename Hook>
    void startSide(const MIGRtpsGuid &own, uint32_t port, const char *topicName, Hook hook,
                   const char *address = "127.0.0.1")
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion and linking need. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        hook();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        /* The endpoints' own entry port: the participant's default
         * unicast list. */
        participant_->property.defaultUnicastLocators.count = 1;
        participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator(address, port);
        plugin_ = sixtype::plugin(&sizes_, "Six");
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Six", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, topicName, "Six", 0x0A, nullptr, nullptr,
                                             0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        for (uint32_t kind : {0x08u, 0x09u}) {
            const bool subscriber = kind == 0x09u;
            void *group = PRESPsService_createGroup(service_, &reason, nullptr, kind, nullptr,
                                                    subscriber ? subscriberListener_ : nullptr,
                                                    subscriber ? subscriberListenerMask_ : 0, nullptr, worker_);
            ASSERT_NE(group, nullptr) << logtest::allLogged();
            ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, group, worker_), 1) << logtest::allLogged();
            (kind == 0x08u ? pub_ : sub_) = group;
        }
    }

    /* assertAsRemote: the endpoint asks to be asserted as a remote
     * endpoint of its own service too; liveliness, when given, replaces
     * the default liveliness QoS. */
    PRESPsWriter *enabledWriter(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        property.parameter.common.reliabilityQosPolicy.kind = reliability;
        if (liveliness != nullptr) property.parameter.common.livelinessQosPolicy = *liveliness;
        property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
        return enabledWriterWith(property, 0x03);
    }

    /* A writer of the object kind (0x02 keyed, 0x03 without key) created
     * from the property and enabled; null when either step fails. */
    PRESPsWriter *enabledWriterWith(PRESPsWriterProperty &property, uint32_t kind)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *writer = static_cast<PRESPsWriter *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, pub_, &topic_->localTopicWR,
                                                          &plugin_, kind, &property, nullptr, 0, 0, worker_));
        if (writer == nullptr || PRESPsService_enableLocalEndpoint(service_, &reason, writer, worker_) != 1)
            return nullptr;
        return writer;
    }

    PRESPsReader *enabledReader(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        property.parameter.common.reliabilityQosPolicy.kind = reliability;
        if (liveliness != nullptr) property.parameter.common.livelinessQosPolicy = *liveliness;
        property.parameter.multicastLocator.kind = -1;
        property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
        return enabledReaderWith(property, 0x04);
    }

    /* A reader of the object kind (0x07 keyed, 0x04 without key) created
     * from the property, with the listener for the statuses of its mask,
     * and enabled; null when either step fails. */
    PRESPsReader *enabledReaderWith(PRESPsReaderProperty &property, uint32_t kind,
                                    PRESPsReaderListener *listener = nullptr, int32_t listenerMask = 0)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub_, &topic_->localTopicWR, &plugin_, kind, &property, listener, 0,
            listenerMask, worker_));
        if (reader == nullptr || PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_) != 1)
            return nullptr;
        return reader;
    }

    /* A reader side's application samples: the six bytes as they came
     * (psreaderpeer::ReaderSample), keyed by the first when keyed. Call
     * after startSide, before the reader is created. */
    void takeSamplesAsSixBytes(bool keyed)
    {
        const PRESTypePlugin six = psreaderpeer::readerPlugin();
        plugin_.createSample = six.createSample;
        plugin_.deleteSample = six.deleteSample;
        plugin_.getSample = six.getSample;
        plugin_.returnSample = six.returnSample;
        plugin_.deserialize = six.deserialize;
        if (keyed) {
            plugin_.deserializeKey = six.deserializeKey;
            plugin_.instanceToKeyHash = six.instanceToKeyHash;
            plugin_.serializedSampleToKeyHash = six.serializedSampleToKeyHash;
        }
    }

    /* The other side's endpoint objectId of its participant, asserted
     * with the parameter (a PRESPsRemoteWriterParameter or
     * PRESPsRemoteReaderParameter) after its participant; false when
     * either step fails. */
    template <typename Parameter>
    bool assertPeerEndpoint(const MIGRtpsGuid &participant, uint32_t objectId, const Parameter &parameter)
    {
        if (!addRemoteParticipant(pstwoside::prefixOf(participant))) return false;
        const MIGRtpsGuid guid = {participant.hostId, participant.appId, participant.instanceId, objectId};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &parameter, 0, 0, worker_) == 1;
    }

    /* The current matched counts; -1 when the getter fails. */
    int32_t publicationMatched(PRESPsWriter *writer)
    {
        PRESPublicationMatchStatus matched{};
        return PRESPsWriter_getPublicationMatchStatus(writer, &matched, 0, worker_) == 1 ? matched.current_count : -1;
    }

    int32_t subscriptionMatched(PRESPsReader *reader)
    {
        PRESSubscriptionMatchStatus matched{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker_) == 1 ? matched.current_count : -1;
    }

    static inline whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    void *pub_ = nullptr;
    void *sub_ = nullptr;
    /* The subscriber's listener and mask, when set before startSide. */
    PRESPsReaderListener *subscriberListener_ = nullptr;
    int32_t subscriberListenerMask_ = 0;
};

} // namespace

#endif /* tests_pres_psService_PsTwoProcessSide_h */
