/* Incompatible QoS end to end through the service, one case per policy
 * that can fail, and one for the security rule (which counts under no
 * policy). A participant with its service on UDPv4 on loopback has a
 * writer and a reader created and enabled through the service, each in its
 * own group. Discovery is left out: a peer participant is announced by
 * hand with a reader that requests what the case's reader requests and a
 * writer that offers what the case's writer offers, both asserted through
 * the service, whose posted link events judge them. The local writer does
 * not match the peer's reader and reports the offered-incompatible status
 * with the policy's id; the local reader does not match the peer's writer
 * and reports the requested-incompatible status; nothing the writer
 * writes reaches the peer reader's socket, while a second peer reader
 * (the witness, requesting what the writer offers) matches and receives
 * the samples. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "PsServiceLoopbackFixture.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/RtpsDataSocket.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuidPrefix IQOS_PEER_PREFIX = {0x01C5E2F7u, 0x00000041u, 0x00000001u};
const MIGRtpsGuid IQOS_PEER_READER = {0x01C5E2F7u, 0x00000041u, 0x00000001u, 0x204};
const MIGRtpsGuid IQOS_WITNESS_READER = {0x01C5E2F7u, 0x00000041u, 0x00000001u, 0x304};
const MIGRtpsGuid IQOS_PEER_WRITER = {0x01C5E2F7u, 0x00000041u, 0x00000001u, 0x203};
const unsigned char IQOS_SAMPLE[6] = {0x2A, 'i', 'q', 'o', 's', 0x7F};
constexpr int IQOS_WRITES = 5;

/* What one side offers (a writer) or requests (a reader). The defaults of
 * both sides are compatible. */
struct IqosSide {
    int32_t reliability = PRES_RELIABILITY_KIND_BEST_EFFORT;
    int32_t durability = 0;        /* volatile */
    int32_t ownership = 0;         /* shared */
    int32_t livelinessKind = 0;    /* automatic */
    int32_t destinationOrder = 0;  /* by reception timestamp */
    ORXNtpTime deadline = {-1, 0}; /* seconds -1: infinite */
    ORXNtpTime latencyBudget = {0, 0};
    PRESPsGroupPresentation presentation = {0, 0, 0, 0}; /* instance scope */
    int16_t representation = -1;                         /* -1: the default list */
    int32_t exactKindMatch = 0;                          /* a writer matching only readers of its own kind */
    int32_t acknowledgment = 0;                          /* 0 protocol, 1 application auto */
    int32_t instanceState = 0;                           /* 1: recover instance-state consistency */
    bool announcesVersion7 = false;                      /* a remote endpoint announces product 7.0.0.0 */
    uint32_t security = 0; /* the endpoint security attributes word (bit 31: valid); 0 none */
};

struct IqosCase {
    const char *name;
    IqosSide writer;
    IqosSide reader;
    int32_t policyId; /* -1: compatible; IQOS_NO_POLICY: incompatible under no QoS policy */
};

/* The security rule fails the pair without counting a policy. */
constexpr int32_t IQOS_NO_POLICY = -2;

ORXNtpTime iqosTime(int32_t seconds)
{
    ORXNtpTime t = {0, 0};
    if (seconds < 0) {
        ORXNtpTime_setInfinite(&t);
    } else {
        t.sec = seconds;
    }
    return t;
}

/* Applies a side to a local endpoint's parameter or a remote endpoint's:
 * the members are named alike, but for durability. */
template <class Endpoint>
void iqosApply(Endpoint &e, const IqosSide &side)
{
    e.reliabilityQosPolicy.kind = side.reliability;
    e.reliabilityQosPolicy.exactKindMatch = side.exactKindMatch;
    e.reliabilityQosPolicy.acknowledgmentKind = side.acknowledgment;
    e.reliabilityQosPolicy.instanceStateConsistencyKind = side.instanceState;
    if constexpr (requires { e.productVersion; }) {
        if (side.announcesVersion7) e.productVersion = PRESProductVersion{7, 0, 0, 0};
    }
    if constexpr (requires { e.durabilityKind; }) {
        e.durabilityKind = side.durability;
    } else {
        e.durabilityQosPolicy.kind = side.durability;
    }
    e.ownershipKind = side.ownership;
    e.livelinessQosPolicy.kind = side.livelinessKind;
    ORXNtpTime_setInfinite(&e.livelinessQosPolicy.leaseDuration);
    e.destinationOrderQosPolicy.kind = side.destinationOrder;
    e.deadlinePeriod = side.deadline.sec < 0 ? iqosTime(-1) : side.deadline;
    e.latencyBudget = side.latencyBudget;
    e.presentationQosPolicy.accessScope = side.presentation.accessScope;
    e.presentationQosPolicy.coherentAccess = side.presentation.coherentAccess;
    e.presentationQosPolicy.orderedAccess = side.presentation.orderedAccess;
    e.securityProtectionInfo.bitmask = side.security;
    if constexpr (requires { e.orxSecurityAttributes; }) {
        /* A remote endpoint with security attributes announces them in the
         * newer encoding (valid bit), which the masks are compared in. */
        if (side.security != 0) e.orxSecurityAttributes = 0x80000000u;
    }
    if (side.representation >= 0) {
        e.dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
        e.dataRepresentationQosPolicy.length = 1;
        e.dataRepresentationQosPolicy.value[0] = side.representation;
    }
}

IqosSide iqosWith(void (*change)(IqosSide &))
{
    IqosSide side;
    change(side);
    return side;
}

/* Each policy that can fail, with a writer offering less than the reader
 * requests. */
const IqosCase IQOS_CASES[] = {
    {"compatible", IqosSide{}, IqosSide{}, -1},
    {"reliability", IqosSide{}, iqosWith([](IqosSide &s) { s.reliability = PRES_RELIABILITY_KIND_RELIABLE; }),
     PRES_QOS_POLICY_ID_RELIABILITY},
    {"durability", IqosSide{}, iqosWith([](IqosSide &s) {
         s.durability = 1; /* transient local */
     }),
     PRES_QOS_POLICY_ID_DURABILITY},
    {"deadline", IqosSide{}, iqosWith([](IqosSide &s) { s.deadline = iqosTime(30); }), PRES_QOS_POLICY_ID_DEADLINE},
    {"latencyBudget", iqosWith([](IqosSide &s) { s.latencyBudget = iqosTime(2); }), IqosSide{},
     PRES_QOS_POLICY_ID_LATENCY_BUDGET},
    {"ownership", iqosWith([](IqosSide &s) {
         s.ownership = 1; /* exclusive */
     }),
     IqosSide{}, PRES_QOS_POLICY_ID_OWNERSHIP},
    {"liveliness", IqosSide{}, iqosWith([](IqosSide &s) {
         s.livelinessKind = 1; /* manual by participant */
     }),
     PRES_QOS_POLICY_ID_LIVELINESS},
    {"destinationOrder", IqosSide{}, iqosWith([](IqosSide &s) {
         s.destinationOrder = 1; /* by source */
     }),
     PRES_QOS_POLICY_ID_DESTINATION_ORDER},
    {"presentation", IqosSide{}, iqosWith([](IqosSide &s) {
         s.presentation.accessScope = 1; /* topic */
     }),
     PRES_QOS_POLICY_ID_PRESENTATION},
    {"dataRepresentation", iqosWith([](IqosSide &s) {
         s.representation = 2; /* XCDR2 only */
     }),
     iqosWith([](IqosSide &s) {
         s.representation = 0; /* XCDR only */
     }),
     PRES_QOS_POLICY_ID_DATA_REPRESENTATION},
    /* The reliability policy's further rules count under reliability. */
    {"reliabilityExactKind", iqosWith([](IqosSide &s) {
         s.reliability = PRES_RELIABILITY_KIND_RELIABLE;
         s.exactKindMatch = 1;
     }),
     IqosSide{}, PRES_QOS_POLICY_ID_RELIABILITY},
    {"acknowledgmentKind", IqosSide{}, iqosWith([](IqosSide &s) { s.acknowledgment = 1; }),
     PRES_QOS_POLICY_ID_RELIABILITY},
    {"instanceStateConsistency", iqosWith([](IqosSide &s) { s.announcesVersion7 = true; }), iqosWith([](IqosSide &s) {
         s.instanceState = PRES_RECOVER_INSTANCE_STATE_CONSISTENCY;
         s.announcesVersion7 = true;
     }),
     PRES_QOS_POLICY_ID_RELIABILITY},
    /* Endpoints whose valid security attributes differ (the writer's reads
     * are access-protected, the reader's are not). */
    {"security", iqosWith([](IqosSide &s) { s.security = 0x80000001u; }),
     iqosWith([](IqosSide &s) { s.security = 0x80000000u; }), IQOS_NO_POLICY},
};

/* The count of one policy in a status's list; -1 when the list lacks it. */
int32_t iqosCountOf(const PRESQosPolicyCount (&policies)[PRES_PS_QOS_POLICY_COUNT], int32_t policyId)
{
    for (const PRESQosPolicyCount &p : policies) {
        if (p.policy_id == policyId) return p.count;
    }
    return -1;
}

int32_t iqosCountAll(const PRESQosPolicyCount (&policies)[PRES_PS_QOS_POLICY_COUNT])
{
    int32_t n = 0;
    for (const PRESQosPolicyCount &p : policies) n += p.count;
    return n;
}

class PsIncompatibleQosLoopback : public PsServiceLoopbackTest, public ::testing::WithParamInterface<IqosCase> {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("Iqos", nullptr));
    }

    void *enabledGroupWith(uint32_t kind, const PRESPsGroupPresentation &presentation)
    {
        PRESPsGroupSettings settings = {};
        settings.presentation = presentation;
        return enabledGroup(kind, &settings);
    }

    PRESPsWriter *enabledWriter(const IqosSide &side)
    {
        void *pub = enabledGroupWith(0x08, side.presentation);
        if (pub == nullptr) return nullptr;
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        iqosApply(property.parameter.common, side);
        property.endpointSecurityAttributes.endpointMask = side.security;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
        if (w == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_) != 1) return nullptr;
        return w;
    }

    PRESPsReader *enabledReader(const IqosSide &side)
    {
        void *sub = enabledGroupWith(0x09, side.presentation);
        if (sub == nullptr) return nullptr;
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        property.parameter.multicastLocator.kind = -1;
        iqosApply(property.parameter.common, side);
        property.endpointSecurityAttributes.endpointMask = side.security;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *r = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x04, &property, nullptr, 0, 0, worker_));
        if (r == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, r, worker_) != 1) return nullptr;
        return r;
    }

    /* A peer reader at 127.0.0.1:port requesting side. */
    void assertPeerReader(const MIGRtpsGuid &guid, const IqosSide &side, uint32_t port)
    {
        PRESPsRemoteReaderParameter remote;
        memset(&remote, 0, sizeof(remote));
        remote.endpoint.topicName = "Iqos";
        remote.endpoint.typeName = "Six";
        remote.endpoint.unicastLocator.count = 1;
        remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
        remote.multicastLocator.kind = -1;
        iqosApply(remote.endpoint, side);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    /* The peer writer at a loopback port no one sends from, offering side. */
    void assertPeerWriter(const IqosSide &side)
    {
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter remote = remoteWriterAt(facadetest::freeLoopbackPort(), &sessionSn);
        iqosApply(remote.endpoint, side);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &IQOS_PEER_WRITER, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }
};

TEST_P(PsIncompatibleQosLoopback, anIncompatiblePairDoesNotMatchAndEachSideReportsThePolicy)
{
    const IqosCase &c = GetParam();
    const bool compatible = c.policyId == -1;
    rtpssocket::ReaderSocket peerSocket, witnessSocket;
    ASSERT_NE(peerSocket.port(), 0u);
    ASSERT_NE(witnessSocket.port(), 0u);
    PRESPsWriter *writer = enabledWriter(c.writer);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    PRESPsReader *reader = enabledReader(c.reader);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    /* The peer as discovery would have announced it; the witness requests
     * what the writer offers. */
    ASSERT_TRUE(addRemoteParticipant(IQOS_PEER_PREFIX));
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(IQOS_PEER_READER, c.reader, peerSocket.port()));
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(IQOS_WITNESS_READER, c.writer, witnessSocket.port()));
    ASSERT_NO_FATAL_FAILURE(assertPeerWriter(c.writer));

    /* The link events run on the event thread: wait for their verdicts. */
    PRESPublicationMatchStatus published{};
    PRESSubscriptionMatchStatus subscribed{};
    PRESOfferedIncompatibleQosStatus offered{};
    PRESRequestedIncompatibleQosStatus requested{};
    const int32_t expectedWriterMatches = compatible ? 2 : 1;
    const bool judged = testsupport::pollUntil([&] {
        return PRESPsWriter_getPublicationMatchStatus(writer, &published, 0, worker_) == 1 &&
               PRESPsWriter_getOfferedIncompatibleQosStatus(writer, &offered, 0, worker_) == 1 &&
               PRESPsReader_getSubscriptionMatchStatus(reader, &subscribed, 0, worker_) == 1 &&
               PRESPsReader_getRequestedIncompatibleQosStatus(reader, &requested, 0, worker_) == 1 &&
               published.total_count + offered.total_count == 2 && subscribed.total_count + requested.total_count == 1;
    });
    ASSERT_TRUE(judged) << "published " << published.total_count << " offered-incompatible " << offered.total_count
                        << " subscribed " << subscribed.total_count << " requested-incompatible "
                        << requested.total_count << "\n"
                        << logtest::allLogged();
    EXPECT_EQ(published.current_count, expectedWriterMatches);
    EXPECT_EQ(subscribed.current_count, compatible ? 1 : 0);
    EXPECT_EQ(offered.total_count, compatible ? 0 : 1);
    EXPECT_EQ(requested.total_count, compatible ? 0 : 1);
    if (c.policyId == IQOS_NO_POLICY) {
        EXPECT_EQ(offered.total_count_change, 1);
        EXPECT_EQ(iqosCountAll(offered.policies), 0) << "no QoS policy is counted";
        EXPECT_EQ(requested.total_count_change, 1);
        EXPECT_EQ(iqosCountAll(requested.policies), 0) << "no QoS policy is counted";
    } else if (!compatible) {
        EXPECT_EQ(offered.total_count_change, 1);
        EXPECT_EQ(offered.last_policy_id, c.policyId);
        EXPECT_EQ(iqosCountOf(offered.policies, c.policyId), 1);
        EXPECT_EQ(iqosCountAll(offered.policies), 1) << "only the case's policy fails";
        EXPECT_EQ(requested.total_count_change, 1);
        EXPECT_EQ(requested.last_policy_id, c.policyId);
        EXPECT_EQ(iqosCountOf(requested.policies, c.policyId), 1);
        EXPECT_EQ(iqosCountAll(requested.policies), 1) << "only the case's policy fails";
    }

    /* Each write sends to every matched reader before it returns, and
     * loopback keeps the order of one sender's datagrams: once the witness
     * has every sample, the peer reader's socket has all it will get. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    for (int i = 0; i < IQOS_WRITES; ++i) {
        ASSERT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)IQOS_SAMPLE, nullptr,
                                             worker_),
                  1)
            << logtest::allLogged();
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return witnessSocket.drain() >= (uint32_t)IQOS_WRITES; }))
        << "witness received " << witnessSocket.drain();
    if (compatible) {
        EXPECT_TRUE(testsupport::pollUntil([&] { return peerSocket.drain() >= (uint32_t)IQOS_WRITES; }));
    } else {
        EXPECT_EQ(peerSocket.drain(), 0u);
    }

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

INSTANTIATE_TEST_SUITE_P(Policy, PsIncompatibleQosLoopback, ::testing::ValuesIn(IQOS_CASES),
                         [](const ::testing::TestParamInfo<IqosCase> &i) { return std::string(i.param.name); });

} // namespace
