/* A peer's endpoints removed through the participant leave nothing behind
 * in the service: a participant with its service on UDPv4 on loopback has
 * a writer and a reader matched with a peer's reader and writer (announced
 * by hand with user data, topic data and locators, asserted through the
 * service); once the participant removes the peer's endpoints (as when
 * the peer was killed and its lease ran out), both matched statuses are
 * down and every table of the service holds as many records, and every
 * pool of the service lends as many buffers, as before the peer came. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsServiceHoldings.h"
#include "PsServiceLoopbackFixture.h"
#include "RtpsDataSocket.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuidPrefix PRL_PEER_PREFIX = {0x01C5E2F7u, 0x00000043u, 0x00000001u};
const MIGRtpsGuid PRL_PEER_READER = {0x01C5E2F7u, 0x00000043u, 0x00000001u, 0x204};
const MIGRtpsGuid PRL_PEER_WRITER = {0x01C5E2F7u, 0x00000043u, 0x00000001u, 0x203};

class PsPeerRemovalLeakTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("Prl", nullptr));
    }

    psholdings::Holdings holdings() { return psholdings::of(service_, database_, worker_); }

    /* The peer's endpoints, with the variable parts discovery gives. */
    void assertPeer(uint32_t readerPort)
    {
        static uint8_t userBytes[4] = {'p', 'e', 'e', 'r'};
        static uint8_t topicBytes[3] = {'t', 'd', '1'};
        static const PRESSequenceOctet userData = {sizeof(userBytes), sizeof(userBytes), userBytes};
        static const PRESSequenceOctet topicData = {sizeof(topicBytes), sizeof(topicBytes), topicBytes};
        PRESPsRemoteReaderParameter reader;
        memset(&reader, 0, sizeof(reader));
        reader.endpoint.topicName = "Prl";
        reader.endpoint.typeName = "Six";
        reader.endpoint.unicastLocator.count = 1;
        reader.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", readerPort);
        reader.multicastLocator.kind = -1;
        reader.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        ORXNtpTime_setInfinite(&reader.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&reader.endpoint.deadlinePeriod);
        reader.endpoint.userData = &userData;
        reader.endpoint.topicData = &topicData;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &PRL_PEER_READER, &reader, 0, 0, worker_), 1)
            << logtest::allLogged();
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter writer = remoteWriterAt(facadetest::freeLoopbackPort(), &sessionSn);
        writer.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        writer.endpoint.userData = &userData;
        writer.endpoint.topicData = &topicData;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &PRL_PEER_WRITER, &writer, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    bool statusesAre(PRESPsWriter *writer, PRESPsReader *reader, int32_t current)
    {
        PRESPublicationMatchStatus published{};
        PRESSubscriptionMatchStatus subscribed{};
        return testsupport::pollUntil([&] {
            return PRESPsWriter_getPublicationMatchStatus(writer, &published, 0, worker_) == 1 &&
                   PRESPsReader_getSubscriptionMatchStatus(reader, &subscribed, 0, worker_) == 1 &&
                   published.current_count == current && subscribed.current_count == current &&
                   published.total_count == 1 && subscribed.total_count == 1;
        });
    }
};

TEST_F(PsPeerRemovalLeakTest, removingAPeersEndpointsLeavesNoRecordAndNoPoolBufferBehind)
{
    rtpssocket::ReaderSocket peerSocket;
    ASSERT_NE(peerSocket.port(), 0u);
    PRESPsWriter *writer = defaultWriterIn(enabledGroup(0x08));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(enabledGroup(0x09));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_setService(participant_, &service_->core.functionTable, worker_), 1);
    ASSERT_TRUE(addRemoteParticipant(PRL_PEER_PREFIX));
    const psholdings::Holdings before = holdings();

    ASSERT_NO_FATAL_FAILURE(assertPeer(peerSocket.port()));
    ASSERT_TRUE(statusesAre(writer, reader, 1)) << logtest::allLogged();
    ASSERT_FALSE(holdings() == before) << "the peer's records are counted";

    /* The peer is gone: the participant removes its endpoints. */
    ASSERT_EQ(PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(participant_, &PRL_PEER_PREFIX, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(statusesAre(writer, reader, 0)) << logtest::allLogged();
    psholdings::Holdings after;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        after = holdings();
        return after == before;
    }));
    for (size_t i = 0; i < before.records.size(); ++i) {
        EXPECT_EQ(after.records[i], before.records[i]) << "table " << i;
    }
    for (size_t i = 0; i < before.buffers.size(); ++i) {
        EXPECT_EQ(after.buffers[i], before.buffers[i]) << "pool " << i;
    }
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

} // namespace
