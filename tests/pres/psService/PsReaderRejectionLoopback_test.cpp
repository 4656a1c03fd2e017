/* A reader whose queue is full, end to end: a participant with its service
 * on UDPv4 on loopback has a reliable keep-all keyed reader, created and
 * enabled through the service, whose collator holds two samples. A second
 * participant in this process runs a reliable protocol writer that sends
 * it more samples than that. Discovery is left out: the writer is asserted
 * by hand as a remote writer of the service, whose posted link event
 * matches it. The samples the collator cannot hold are rejected (the
 * sample-rejected status counts them, with the samples-limit reason) and
 * stay with the protocol reader; each take frees room and the failed
 * commits are retried by their event, so the application takes every
 * sample once and in order. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "PsKeyedReaderPeer.h"
#include "PsServiceLoopbackFixture.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "commend/srw/SrWriterService.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuidPrefix REJ_WRITER_PREFIX = {0x01C5E2F8u, 0x00000051u, 0x00000001u};
constexpr uint32_t REJ_WRITER_OID = 0x102; /* a keyed writer */
constexpr uint32_t REJ_SAMPLES = 8;
constexpr int32_t REJ_QUEUE_SAMPLES = 2;
constexpr uint8_t REJ_KEY = 0x2A;
/* The samples-limit reason of the sample-rejected status. */
constexpr int32_t REJ_BY_SAMPLES_LIMIT = 2;

/* Sample sn as the writer sends it: the CDR little-endian encapsulation,
 * then the key byte, four letters and sn. */
std::string rejOctetsOf(uint32_t sn)
{
    const char octets[10] = {0, 1, 0, 0, (char)REJ_KEY, 'r', 'e', 'j', 'x', (char)sn};
    return std::string(octets, sizeof(octets));
}

class PsReaderRejectionLoopback : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        /* The six-byte type keyed by its first byte. */
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("Rejection", [](PRESTypePlugin &p) {
            const PRESTypePlugin keyed = psreaderpeer::readerPlugin();
            p.createSample = keyed.createSample;
            p.deleteSample = keyed.deleteSample;
            p.getSample = keyed.getSample;
            p.returnSample = keyed.returnSample;
            p.getKeyKind = keyed.getKeyKind;
            p.getSerializedKeyMaxSize = keyed.getSerializedKeyMaxSize;
            p.serializeKey = keyed.serializeKey;
            p.deserialize = keyed.deserialize;
            p.deserializeKey = keyed.deserializeKey;
            p.instanceToKeyHash = keyed.instanceToKeyHash;
            p.serializedSampleToKeyHash = keyed.serializedSampleToKeyHash;
        }));
    }

    /* The reliable keep-all keyed reader whose collator holds two samples. */
    PRESPsReader *enabledReader()
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *sub = enabledGroup(0x09);
        if (sub == nullptr) return nullptr;
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        property.parameter.common.reliabilityQosPolicy.kind = PRES_PS_RELIABILITY_RELIABLE;
        property.parameter.multicastLocator.kind = -1;
        property.historyQosPolicy.kind = 1; /* keep all */
        property.resourceLimitsQosPolicy.initialSamples = REJ_QUEUE_SAMPLES;
        property.resourceLimitsQosPolicy.maxSamples = REJ_QUEUE_SAMPLES;
        auto *r = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x07, &property, nullptr, 0, 0, worker_));
        if (r == nullptr || PRESPsService_enableLocalEndpoint(service_, &reason, r, worker_) != 1) return nullptr;
        return r;
    }

    /* The writer as discovery would have announced it. */
    void assertWriter(const MIGRtpsGuid &writerGuid, uint32_t writerPort)
    {
        ASSERT_TRUE(addRemoteParticipant(REJ_WRITER_PREFIX));
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter w = remoteWriterAt(writerPort, &sessionSn);
        w.endpoint.reliabilityQosPolicy.kind = PRES_PS_RELIABILITY_RELIABLE;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writerGuid, &w, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    /* Takes what the collator holds; appends the last byte of each valid
     * sample. False when a take failed. */
    bool takeAll(PRESPsReader *reader, std::vector<uint8_t> *taken, int32_t *largestTake)
    {
        for (;;) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void **data = nullptr;
            void **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_take(reader, &reason, &data, &dataCount, &infos, &infoCount, 16, -1, -1, -1, worker_)) {
                return false;
            }
            if (infoCount == 0) return true;
            if (infoCount > *largestTake) *largestTake = infoCount;
            for (int32_t i = 0; i < infoCount; ++i) {
                const auto *loaned = static_cast<const PRESLoanedSampleInfo *>(infos[i]);
                if (loaned->info.validData == 0) continue;
                taken->push_back(static_cast<const psreaderpeer::ReaderSample *>(data[i])->bytes[5]);
            }
            PRESPsReader_finish(reader, data, infos, infoCount, 0, worker_);
        }
    }
};

TEST_F(PsReaderRejectionLoopback, samplesAFullCollatorRejectsAreRetriedAfterEachTakeAndAllArriveInOrder)
{
    PRESPsReader *reader = enabledReader();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(writerPort, 0u);
    const MIGRtpsGuid writerGuid = {REJ_WRITER_PREFIX.hostId, REJ_WRITER_PREFIX.appId, REJ_WRITER_PREFIX.instanceId,
                                    REJ_WRITER_OID};
    ASSERT_NO_FATAL_FAILURE(assertWriter(writerGuid, writerPort));
    ASSERT_TRUE(testsupport::pollUntil([&] {
        PRESSubscriptionMatchStatus matched{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker_) == 1 && matched.current_count == 1;
    })) << logtest::allLogged();

    /* The writer's participant: a reliable protocol writer of the reader. */
    beparticipant::Runtime writerRt;
    ASSERT_TRUE(writerRt.start(REJ_WRITER_PREFIX, "rejW"));
    const COMMENDSrWriterServiceProperty serviceProperty = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *srw = COMMENDSrWriterService_new(writerRt.database, &writerRt.facade->head,
                                                             &serviceProperty, writerRt.tablesEa, writerRt.worker);
    ASSERT_NE(srw, nullptr);
    COMMENDWriterService *s = &srw->base;
    srparticipant::SampleStore store;
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(srparticipant::createReliableWriter(s, &writerWR, REJ_WRITER_OID, store.listener(), writerRt.transport,
                                                    reader->guid, beparticipant::udpv4Locator("127.0.0.1", port_),
                                                    beparticipant::udpv4Locator("127.0.0.1", writerPort),
                                                    writerRt.recordEa, writerRt.worker))
        << logtest::allLogged();
    for (uint32_t sn = 1; sn <= REJ_SAMPLES; ++sn) {
        ASSERT_TRUE(store.write(sn, rejOctetsOf(sn), [&](MIGGeneratorSample *sample, const VRAKSequenceNumber &first) {
            return s->write(s, nullptr, &writerWR, &first, nullptr, sample, nullptr, nullptr, nullptr,
                            writerRt.worker) == 1;
        })) << logtest::allLogged();
    }

    /* Nobody takes yet: the collator fills and rejects what follows. */
    PRESSampleRejectedStatus rejected{};
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return PRESPsReader_getSampleRejectedStatus(reader, &rejected, 0, worker_) == 1 && rejected.total_count > 0;
    })) << logtest::allLogged();
    EXPECT_EQ(rejected.last_reason, REJ_BY_SAMPLES_LIMIT);

    /* The application takes: every take frees room for the retried
     * commits, never more than the collator holds at once. */
    std::vector<uint8_t> taken;
    int32_t largestTake = 0;
    bool failed = false;
    const bool all = testsupport::pollUntil([&] {
        failed = failed || !takeAll(reader, &taken, &largestTake);
        return taken.size() >= REJ_SAMPLES;
    });
    EXPECT_TRUE(all) << "took " << taken.size() << "\n" << logtest::allLogged();
    EXPECT_FALSE(failed);
    std::vector<uint8_t> expected;
    for (uint32_t sn = 1; sn <= REJ_SAMPLES; ++sn) expected.push_back((uint8_t)sn);
    EXPECT_EQ(taken, expected) << "once and in order";
    EXPECT_LE(largestTake, REJ_QUEUE_SAMPLES);
    /* Every sample is acknowledged once the application has it. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return store.held() == 0; })) << store.held() << " never acknowledged\n"
                                                                           << logtest::allLogged();

    EXPECT_EQ(s->destroyWriter(s, REJ_WRITER_OID, writerRt.worker), 1);
    EXPECT_TRUE(writerRt.stopWithService(s));
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

} // namespace
