/* Resends of a writer's last sample through the service on UDPv4
 * loopback: a writer created and enabled through the service writes one
 * sample, then asks for three resends to two explicit unicast locators
 * (plain sockets standing for peers that no reader of the writer
 * announced). The service's resend event, on the participant's event
 * thread, sends the sample to both sockets three times, and then gives the
 * locators back: the service's resend list is empty again. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsServiceLoopbackFixture.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"
#include "pres/psService/RtpsDataSocket.h"
#include "support/Poll.h"
#include "vrak/worker/Worker.h"

namespace {

const unsigned char RSL_SAMPLE[6] = {0x2A, 'r', 's', 'n', 'd', 0x7F};

class PsWriterResendLoopback : public PsServiceLoopbackTest {
protected:
    PRESPsWriter *bestEffortWriterIn(void *pub)
    {
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        ORXNtpTime_setInfinite(&property.parameter.common.livelinessQosPolicy.leaseDuration);
        property.parameter.common.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
        if (w == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_) != 1) return nullptr;
        return w;
    }
    /* The size of the service's unicast resend list, read under the
     * service's exclusive area (the event thread changes it). */
    int32_t unicastResendListSize()
    {
        VRAKExclusiveArea *area = service_->core.serviceExclusiveArea;
        if (area != nullptr && !VRAKWorker_enterExclusiveArea(worker_, nullptr, area)) return -1;
        const int32_t size =
            VRAKInlineList_getSize(&service_->core.resendLocatorLists[PRES_PS_SERVICE_RESEND_LIST_UNICAST]);
        if (area != nullptr) VRAKWorker_leaveExclusiveArea(worker_, nullptr, area);
        return size;
    }
};

TEST_F(PsWriterResendLoopback, ThreeResendsReachBothExplicitLocatorsAndTheLocatorsGoBack)
{
    ASSERT_NO_FATAL_FAILURE(startLoopbackService("ResendLoopback", nullptr));
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = bestEffortWriterIn(pub);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    rtpssocket::ReaderSocket first, second;
    ASSERT_NE(first.port(), 0u);
    ASSERT_NE(second.port(), 0u);

    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(
        PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)RSL_SAMPLE, nullptr, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(first.drain() + second.drain(), 0u) << "no reader is matched: the write itself goes nowhere";

    const ORXNetioLocator locators[] = {beparticipant::udpv4Locator("127.0.0.1", first.port()),
                                        beparticipant::udpv4Locator("127.0.0.1", second.port())};
    const PRESPsWriterResendLocators unicast = {2, locators};
    const ORXNtpTime low = {0, 0x01000000u}, high = {0, 0x04000000u}; /* about 4 and 16 ms */
    ASSERT_EQ(PRESPsWriter_resend(writer, &reason, &low, &high, 3, nullptr, &unicast, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return first.drain() >= 3 && second.drain() >= 3; }))
        << "received " << first.drain() << " and " << second.drain() << "\n"
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return unicastResendListSize() == 0; }))
        << "the event gives its locators back after its last send";
    /* The event has ended: what arrived is all there is. */
    EXPECT_EQ(first.drain(), 3u);
    EXPECT_EQ(second.drain(), 3u);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
}

} // namespace
