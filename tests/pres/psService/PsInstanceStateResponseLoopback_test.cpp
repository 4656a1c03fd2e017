/* An instance-state response applied to a keyed reader through the
 * service, in one process on loopback: a keyed writer and reader of the
 * participant, each asserted as the other's remote endpoint, a sample of
 * one instance taken, then the writer's answer that the instance was
 * disposed meanwhile handed to the service as the API library hands a
 * received response. The service applies it on its event thread; the
 * reader's listener hears of it and the instance then reads as disposed. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <vector>

#include "PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/InstanceStateResponseSupport.h"
#include "pres/psService/PsInstanceStateRequest.h"
#include "pres/psService/PsReader.h"
#include "pres/psService/PsWriter.h"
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
        reader_ = enabledReaderWith(rp, 0x07, &listener_, PRES_PS_STATUS_DATA_AVAILABLE);
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader_) == 1; })) << logtest::allLogged();
        servicerequeststandin::installInstanceStateRecord(&record_, service_, forwarder_);
    }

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

    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    int64_t lastSourceSec_ = 0;
    PRESPsReaderListener listener_{};
    servicerequeststandin::Forwarder forwarder_;
    PRESInstanceStateRequestService record_{};
};

TEST_F(PsInstanceStateResponseLoopback, anAppliedResponseIsHeardByTheReadersListenerAndReadsAsDisposed)
{
    const unsigned char sample[6] = {ISR_KEY, 'i', 's', 'r', 0, 1};
    ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer_) == 1; })) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr, worker_),
              1);
    ASSERT_TRUE(testsupport::pollUntil([&] { return g_isrDataAvailable.load() == 1; })) << logtest::allLogged();
    std::vector<int32_t> states = takeStates();
    EXPECT_EQ(states, std::vector<int32_t>{PRES_INSTANCE_STATE_ALIVE});

    /* The writer's answer to a request: the instance was disposed. */
    ASSERT_TRUE(noteRequest()) << logtest::allLogged();
    isrtest::Response response;
    ASSERT_TRUE(response.ok());
    response.setWriter(writer_->guid);
    const uint32_t words[4] = {reader_->guid.hostId, reader_->guid.appId, reader_->guid.instanceId,
                               reader_->guid.objectId};
    for (int w = 0; w < 4; ++w) typelookupstandin::putBigEndian(response.get()->driverValue128 + 4 * w, words[w]);
    uint8_t key[16] = {};
    key[15] = ISR_KEY;
    /* Disposed ten seconds after the sample the reader holds. */
    ASSERT_TRUE(response.add(PRES_INSTANCE_STATE_DISPOSED, key, (uint32_t)(lastSourceSec_ + 10), 0));
    const int before = g_isrDataAvailable.load();
    const MIGRtpsGuidPrefix source = pstwoside::prefixOf(ISR_PARTICIPANT);
    ASSERT_EQ(PRESPsService_dispatchInstanceStateResponse(service_, response.get(), &reader_->guid, &writer_->guid,
                                                          &source, worker_),
              1)
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return g_isrDataAvailable.load() > before; }))
        << "the listener hears of the applied response\n"
        << logtest::allLogged();
    EXPECT_EQ(takeStates(), std::vector<int32_t>{PRES_INSTANCE_STATE_DISPOSED}) << "the dispose as an invalid sample";
    /* The request's dispose follows on the event thread; this side has no
     * service-request writer to send it with. Done before the record goes. */
    EXPECT_TRUE(testsupport::pollUntil([] { return logtest::logged("InstanceStateRequest to DW"); }));
}

} // namespace
