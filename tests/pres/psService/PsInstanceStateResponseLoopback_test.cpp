/* An instance-state response applied to a keyed reader through the
 * service, in one process on loopback: a keyed writer and reader of the
 * participant, each asserted as the other's remote endpoint, a sample of
 * one instance taken, then the writer's answer that the instance was
 * disposed meanwhile handed to the service as the API library hands a
 * received response. The service applies it on its event thread; the
 * reader's listener hears of it and the instance then reads as disposed. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "PsTwoProcessSide.h"
#include "RecordingGenerator.h"
#include "commend/FacadeTestSupport.h"
#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/InstanceStateResponseSupport.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/access/PsRemoteEndpointIteration.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "support/Poll.h"
#include "support/ServiceRequestForwarderStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "vrak/table/Cursor.h"

namespace {

const MIGRtpsGuid ISR_PARTICIPANT = {0x01C5AA31u, 2, 3, 0x000001C1u};
constexpr unsigned char ISR_KEY = 7;

std::atomic<int> g_isrDataAvailable{0};

class PsInstanceStateResponseLoopback : public PsTwoProcessSide {
protected:
    void SetUp() override
    {
        g_isrDataAvailable = 0;
        sizes_.keyKind = PRES_TYPEPLUGIN_USER_KEY;
        ASSERT_NO_FATAL_FAILURE(startSide(ISR_PARTICIPANT, facadetest::freeLoopbackPort(), "IsrTopic", [] {}));
        side_.plugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
        takeSamplesAsSixBytes(true);
        /* By source timestamp: a listed state later than what the reader
         * holds is taken. */
        PRESPsWriterProperty wp = pstwoside::writerProperty(PRES_RELIABILITY_KIND_BEST_EFFORT, true, nullptr);
        wp.parameter.common.destinationOrderQosPolicy.kind = 1;
        writer_ = enabledWriterWith(wp, 0x02);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        listener_.onDataAvailable = [](PRESPsReaderListener *, PRESPsReader *, VRAKWorker *) {
            g_isrDataAvailable.fetch_add(1);
        };
        PRESPsReaderProperty rp = pstwoside::readerProperty(PRES_RELIABILITY_KIND_BEST_EFFORT, true, nullptr);
        rp.parameter.common.destinationOrderQosPolicy.kind = 1;
        rp.propagateDisposeOfUnregisteredInstances = readerPropagatesDispose() ? 1 : 0;
        reader_ = enabledReaderWith(rp, 0x07, &listener_, PRES_PS_STATUS_DATA_AVAILABLE);
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader_) == 1; })) << logtest::allLogged();
        servicerequeststandin::installInstanceStateRecord(&record_, service_, forwarder_);
    }

    /* The reader's setting for a dispose of an instance without writers. */
    virtual bool readerPropagatesDispose() const { return false; }

    void TearDown() override
    {
        if (service_ != nullptr && service_->instanceStateRequestService == &record_) {
            service_->instanceStateRequestService = nullptr;
        }
        sizes_.keyKind = PRES_TYPEPLUGIN_NO_KEY;
        PsTwoProcessSide::TearDown();
    }

    /* The instance states of what the application takes, in order. */
    std::vector<int32_t> takeStates()
    {
        std::vector<int32_t> states;
        for (;;) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void **data = nullptr;
            void **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 256, -1, -1, -1, worker_) ||
                infoCount == 0) {
                return states;
            }
            for (int32_t i = 0; i < infoCount; ++i) {
                const PRESSampleInfo &info = static_cast<const PRESLoanedSampleInfo *>(infos[i])->info;
                states.push_back(info.instanceState);
                lastSourceSec_ = info.sourceTimestamp.sec;
                memcpy(lastHandle_.keyHash, info.instanceHandle.keyHash, sizeof(lastHandle_.keyHash));
                lastHandle_.length = (int32_t)info.instanceHandle.length;
                lastHandle_.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
            }
            PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
        }
    }

    /* The request the reader's collator waits an answer to. */
    bool noteRequest()
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_READER][0], &c,
                                                         nullptr, worker_)) {
            return false;
        }
        bool noted = false;
        if (VRAKCursor_gotoWeakReference(c, nullptr, &reader_->readerRef)) {
            auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            noted = rw != nullptr && rw->collator != nullptr &&
                    PRESCstReaderCollator_noteInstanceStateRequest(rw->collator, &writer_->guid) == 1;
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(c);
        }
        VRAKCursor_finish(c);
        return noted;
    }

    /* The writer's answer to the reader's request, listing the instance
     * in state at second sec. */
    bool answer(isrtest::Response *response, int32_t state, uint32_t sec)
    {
        if (!response->ok()) return false;
        response->setWriter(writer_->guid);
        const uint32_t words[4] = {reader_->guid.hostId, reader_->guid.appId, reader_->guid.instanceId,
                                   reader_->guid.objectId};
        for (int w = 0; w < 4; ++w) typelookupstandin::putBigEndian(response->get()->driverValue128 + 4 * w, words[w]);
        uint8_t key[16] = {};
        key[15] = ISR_KEY;
        return response->add(state, key, sec, 0);
    }

    int32_t dispatch(isrtest::Response &response)
    {
        const MIGRtpsGuidPrefix source = pstwoside::prefixOf(ISR_PARTICIPANT);
        return PRESPsService_dispatchInstanceStateResponse(service_, response.get(), &reader_->guid, &writer_->guid,
                                                           &source, worker_);
    }

    /* Writes one sample of the instance and takes it. */
    void writeAndTakeOneSample()
    {
        const unsigned char sample[6] = {ISR_KEY, 'i', 's', 'r', 0, 1};
        ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(
            PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr, worker_),
            1);
        ASSERT_TRUE(testsupport::pollUntil([&] { return g_isrDataAvailable.load() == 1; })) << logtest::allLogged();
        EXPECT_EQ(takeStates(), std::vector<int32_t>{PRES_INSTANCE_STATE_ALIVE});
    }

    /* The writer unregisters the instance: it reads as without writers. */
    void unregisterAndTakeNoWriters()
    {
        unsigned char sample[6] = {ISR_KEY, 0, 0, 0, 0, 0};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int before = g_isrDataAvailable.load();
        ASSERT_EQ(PRESPsWriter_unregisterInstanceInternal(writer_, &reason, nullptr, sample, nullptr, nullptr, worker_),
                  1)
            << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return g_isrDataAvailable.load() > before; })) << logtest::allLogged();
        EXPECT_EQ(takeStates(), std::vector<int32_t>{PRES_INSTANCE_STATE_NO_WRITERS});
    }

    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    int64_t lastSourceSec_ = 0;
    PRESInstanceHandle lastHandle_{};
    PRESPsReaderListener listener_{};
    servicerequeststandin::Forwarder forwarder_;
    PRESInstanceStateRequestService record_{};
};

TEST_F(PsInstanceStateResponseLoopback, anAppliedResponseIsHeardByTheReadersListenerAndReadsAsDisposed)
{
    ASSERT_NO_FATAL_FAILURE(writeAndTakeOneSample());
    /* The taken sample's instance is registered to the reader; an instance
     * of another key is not, and the writer's object id is no reader's. */
    EXPECT_EQ(1, PRESPsService_isInstanceRegisteredToReader(service_, &lastHandle_, reader_->guid.objectId, worker_));
    PRESInstanceHandle other = lastHandle_;
    other.keyHash[0] ^= 0x55;
    other.keyHash[15] ^= 0x55;
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &other, reader_->guid.objectId, worker_));
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &lastHandle_, writer_->guid.objectId, worker_));

    /* The writer's answer to a request: the instance was disposed ten
     * seconds after the sample the reader holds. */
    ASSERT_TRUE(noteRequest()) << logtest::allLogged();
    isrtest::Response response;
    ASSERT_TRUE(answer(&response, PRES_INSTANCE_STATE_DISPOSED, (uint32_t)(lastSourceSec_ + 10)));
    const int before = g_isrDataAvailable.load();
    ASSERT_EQ(dispatch(response), 1) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return g_isrDataAvailable.load() > before; }))
        << "the listener hears of the applied response\n"
        << logtest::allLogged();
    EXPECT_EQ(takeStates(), std::vector<int32_t>{PRES_INSTANCE_STATE_DISPOSED}) << "the dispose as an invalid sample";
    /* The request's dispose follows on the event thread; this side has no
     * service-request writer to send it with. Done before the record goes. */
    EXPECT_TRUE(testsupport::pollUntil([] { return logtest::logged("InstanceStateRequest to DW"); }));
}

/* Two responses that arrive before the event runs are applied by one run
 * in the order they came: the first answers the request and is applied
 * (the instance reads as disposed); the second then answers no request
 * and changes nothing. Taken newest first, the later listing (alive)
 * would have answered the request and the dispose would be lost. */
TEST_F(PsInstanceStateResponseLoopback, responsesQueuedTogetherAreAppliedFirstInFirstOutByOneRun)
{
    ASSERT_NO_FATAL_FAILURE(writeAndTakeOneSample());
    ASSERT_TRUE(noteRequest()) << logtest::allLogged();
    isrtest::Response disposed;
    isrtest::Response alive;
    ASSERT_TRUE(answer(&disposed, PRES_INSTANCE_STATE_DISPOSED, (uint32_t)(lastSourceSec_ + 10)));
    ASSERT_TRUE(answer(&alive, PRES_INSTANCE_STATE_ALIVE, (uint32_t)(lastSourceSec_ + 20)));

    /* The events are held, not run, until both responses are queued. */
    psrig::RecordingGenerator<uint64_t> held;
    ORXEventGenerator *generator = service_->facadeEventGenerator;
    service_->facadeEventGenerator = &held.parent;
    const int firstResult = dispatch(disposed);
    const int secondResult = dispatch(alive);
    service_->facadeEventGenerator = generator;
    ASSERT_EQ(firstResult, 1) << logtest::allLogged();
    ASSERT_EQ(secondResult, 1) << logtest::allLogged();

    const ORXEventListener *apply = &record_.processResponseListener.parent;
    std::vector<psrig::RecordingGenerator<uint64_t>::Post> runs;
    for (const auto &p : held.posts)
        if (p.listener == apply) runs.push_back(p);
    ASSERT_EQ(runs.size(), 2u) << "one post per response, merged by the reader's cookie";
    EXPECT_EQ(runs[0].cookie, runs[1].cookie);
    EXPECT_EQ(runs[0].matching, 8);
    ORXNtpTime now = {(int64_t)lastSourceSec_ + 30, 0};
    ORXNtpTime zero = {0, 0};
    const int before = g_isrDataAvailable.load();
    EXPECT_EQ(0, apply->onEvent(apply, &zero, &zero, &now, &now, &zero, &runs[0].raw, worker_));
    EXPECT_GT(g_isrDataAvailable.load(), before) << logtest::allLogged();
    EXPECT_EQ(takeStates(), std::vector<int32_t>{PRES_INSTANCE_STATE_DISPOSED}) << logtest::allLogged();
    /* The queue is empty: the merged second run finds nothing. */
    const int after = g_isrDataAvailable.load();
    EXPECT_EQ(0, apply->onEvent(apply, &zero, &zero, &now, &now, &zero, &runs[1].raw, worker_));
    EXPECT_EQ(g_isrDataAvailable.load(), after);
    EXPECT_TRUE(takeStates().empty());
}

/* A reader with or without the setting that lets a dispose reach an
 * instance without writers. */
class PsDisposeOfUnregisteredLoopback : public PsInstanceStateResponseLoopback,
                                        public ::testing::WithParamInterface<bool> {
protected:
    bool readerPropagatesDispose() const override { return GetParam(); }
};

/* The reader's setting reaches its collator: the writer's own dispose of
 * the instance it unregistered is taken as disposed with it and ignored
 * without it. (The collator's own tests cover the same refusal for a
 * recovered state; the library's recovery tests cover it end to end.) */
TEST_P(PsDisposeOfUnregisteredLoopback, aDisposeAfterUnregisterReachesTheReaderOnlyWithTheSetting)
{
    ASSERT_NO_FATAL_FAILURE(writeAndTakeOneSample());
    ASSERT_NO_FATAL_FAILURE(unregisterAndTakeNoWriters());
    unsigned char sample[6] = {ISR_KEY, 0, 0, 0, 0, 0};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsWriter_disposeInternal(writer_, &reason, nullptr, nullptr, sample, nullptr, worker_), 1)
        << logtest::allLogged();
    /* A later sample of another key marks when the dispose has been
     * handled: the reader commits one writer's samples in order. */
    const unsigned char marker[6] = {ISR_KEY + 1, 'm', 0, 0, 0, 1};
    ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)marker, nullptr, worker_),
              1);
    std::vector<int32_t> states;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        for (int32_t s : takeStates()) states.push_back(s);
        return std::find(states.begin(), states.end(), PRES_INSTANCE_STATE_ALIVE) != states.end();
    })) << logtest::allLogged();
    std::sort(states.begin(), states.end());
    std::vector<int32_t> expected{PRES_INSTANCE_STATE_ALIVE};
    if (GetParam()) expected.push_back(PRES_INSTANCE_STATE_DISPOSED);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(states, expected) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, PsDisposeOfUnregisteredLoopback, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return p.param ? std::string("propagated") : std::string("notPropagated");
                         });

} // namespace
