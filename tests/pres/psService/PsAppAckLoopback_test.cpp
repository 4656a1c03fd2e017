/* Application acknowledgement end to end: a participant with its service
 * on UDPv4 on loopback has a reliable writer and a reliable reader with
 * application acknowledgement, both created and enabled through
 * the service. Discovery is left out: each is announced to the service as
 * the other's remote endpoint (the participant's own prefix and locator),
 * and the posted link events match them. The reader takes a sample and
 * acknowledges it; the acknowledgement goes out on the reader's event as
 * an APP_ACK, and the writer's sample listener hands it to the writer
 * history, which then reports the sample acknowledged by the application.
 * With automatic acknowledgement the reader's finish of the take is the
 * acknowledgement. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsKeyedReaderPeer.h"
#include "PsServiceLoopbackFixture.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const unsigned char APPACK_SAMPLE[6] = {0x2A, 'a', 'c', 'k', 'e', 0x7F};

class PsAppAckLoopback : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("AppAck", psreaderpeer::takeAsSixBytes));
    }

    template <class Endpoint>
    static void reliableAppAck(Endpoint &e, int32_t kind)
    {
        e.reliabilityQosPolicy.kind = PRES_PS_RELIABILITY_RELIABLE;
        e.reliabilityQosPolicy.acknowledgmentKind = kind;
        ORXNtpTime_setInfinite(&e.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&e.deadlinePeriod);
    }

    /* A reliable keep-all writer and reader with application
     * acknowledgement of the given kind, matched through the service. */
    void matchPair(int32_t kind)
    {
        void *pub = enabledGroup(0x08);
        void *sub = enabledGroup(0x09);
        ASSERT_NE(pub, nullptr);
        ASSERT_NE(sub, nullptr);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        PRESPsWriterProperty wp;
        PRESPsSrWriterProperty_initialize(&wp);
        reliableAppAck(wp.parameter.common, kind);
        wp.historyQosPolicy.kind = 1; /* keep all */
        writer_ = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &wp, nullptr, 0, 0, worker_));
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
        PRESPsReaderProperty rp;
        PRESPsSrReaderProperty_initialize(&rp);
        rp.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        rp.parameter.multicastLocator.kind = -1;
        reliableAppAck(rp.parameter.common, kind);
        rp.historyQosPolicy.kind = 1;
        reader_ = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x04, &rp, nullptr, 0, 0, worker_));
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader_, worker_), 1) << logtest::allLogged();

        /* Each announced to the service as the other's remote endpoint. */
        ASSERT_TRUE(addRemoteParticipant(
            MIGRtpsGuidPrefix{writer_->guid.hostId, writer_->guid.appId, writer_->guid.instanceId}));
        PRESPsRemoteReaderParameter r;
        memset(&r, 0, sizeof(r));
        r.endpoint.topicName = "AppAck";
        r.endpoint.typeName = "Six";
        r.endpoint.unicastLocator.count = 1;
        r.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port_);
        r.multicastLocator.kind = -1;
        reliableAppAck(r.endpoint, kind);
        r.endpoint.virtualGuid = reader_->guid; /* the writer history keeps its acknowledgements */
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &reader_->guid, &r, 0, 0, worker_), 1)
            << logtest::allLogged();
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter w = remoteWriterAt(port_, &sessionSn);
        reliableAppAck(w.endpoint, kind);
        w.endpoint.virtualGuid = writer_->guid;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writer_->guid, &w, 0, 0, worker_), 1)
            << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return matchedCounts(1); })) << logtest::allLogged();
    }

    bool matchedCounts(int32_t count)
    {
        PRESPublicationMatchStatus published{};
        PRESSubscriptionMatchStatus subscribed{};
        return PRESPsWriter_getPublicationMatchStatus(writer_, &published, 0, worker_) == 1 &&
               PRESPsReader_getSubscriptionMatchStatus(reader_, &subscribed, 0, worker_) == 1 &&
               published.current_count == count && subscribed.current_count == count;
    }

    /* Writes the sample; true once the writer history holds it unacknowledged. */
    void writeSample()
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)APPACK_SAMPLE,
                                             nullptr, worker_),
                  1)
            << logtest::allLogged();
        int32_t acked = -1;
        ASSERT_EQ(PRESWriter_isSampleAppAck(writer_, &acked, &first_, worker_), PRES_RETURN_OK) << logtest::allLogged();
        EXPECT_EQ(acked, 0) << "nobody acknowledged yet";
    }

    /* Takes until the sample came, handing every loan back; the count of
     * the samples taken. */
    uint32_t takeSample()
    {
        uint32_t took = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            void **data = nullptr, **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 16, -1, -1, -1, worker_)) {
                return false;
            }
            for (int32_t i = 0; i < infoCount; ++i) {
                const auto *sample = static_cast<const psreaderpeer::ReaderSample *>(data[i]);
                if (memcmp(sample->bytes, APPACK_SAMPLE, sizeof(APPACK_SAMPLE)) == 0) ++took;
            }
            if (infoCount > 0) PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
            return took > 0;
        })) << logtest::allLogged();
        return took;
    }

    bool writerSawTheAcknowledgement()
    {
        int32_t acked = -1;
        return PRESWriter_isSampleAppAck(writer_, &acked, &first_, worker_) == PRES_RETURN_OK && acked == 1;
    }

    /* Both announcements withdrawn first, as discovery would: the matches
     * go before the endpoints do. */
    void unmatchPair()
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &reader_->guid, worker_), 1);
        EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &writer_->guid, worker_), 1);
        EXPECT_TRUE(testsupport::pollUntil([&] { return matchedCounts(0); })) << logtest::allLogged();
        EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader_, worker_), 1);
        EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_), 1);
    }

    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    PRESWriterHistoryDriverOriginalWriterInfo first_ = {};
};

/* Explicit: the application takes the sample, then acknowledges what it
 * took. */
TEST_F(PsAppAckLoopback, aReadersApplicationAcknowledgementReachesTheWritersHistory)
{
    ASSERT_NO_FATAL_FAILURE(matchPair(PRES_ACK_KIND_APPLICATION_EXPLICIT));
    first_ = {writer_->guid, {0, 1}};
    ASSERT_NO_FATAL_FAILURE(writeSample());
    EXPECT_EQ(takeSample(), 1u);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsReader_acknowledgeAll(reader_, &reason, nullptr, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return writerSawTheAcknowledgement(); })) << logtest::allLogged();
    unmatchPair();
}

/* Automatic: taking the sample and handing the loan back is the
 * acknowledgement; the writer waiting for it is released without any call
 * of the application's. */
TEST_F(PsAppAckLoopback, anAutomaticReadersFinishReleasesTheWriterWaitingForAcknowledgements)
{
    ASSERT_NO_FATAL_FAILURE(matchPair(PRES_ACK_KIND_APPLICATION_AUTO));
    first_ = {writer_->guid, {0, 1}};
    ASSERT_NO_FATAL_FAILURE(writeSample());
    EXPECT_EQ(takeSample(), 1u);
    EXPECT_TRUE(testsupport::pollUntil([&] { return writerSawTheAcknowledgement(); })) << logtest::allLogged();
    unmatchPair();
}

} // namespace
