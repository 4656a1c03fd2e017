/* The matched-endpoint count of local endpoints by object id and the
 * registered-instance query, on a service with one writer and one reader. */
#include <gtest/gtest.h>

#include "PsLocalEndpointFixture.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/access/PsRemoteEndpointIteration.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"

namespace {

class MatchedEndpointCountTest : public LocalEndpointTest {};

TEST_F(MatchedEndpointCountTest, theCountIsReadWithoutClearingTheApplicationsChanges)
{
    ASSERT_NO_FATAL_FAILURE(start());
    writerRow()->publicationMatchStatus.current_count = 2;
    writerRow()->publicationMatchStatus.current_count_change = 1;
    readerRow()->subscriptionMatchStatus.current_count = 3;
    readerRow()->subscriptionMatchStatus.total_count_change = 3;
    EXPECT_EQ(2u, PRESPsService_getMatchedEndpointCountByOid(service_, writer_->guid.objectId, worker_));
    EXPECT_EQ(3u, PRESPsService_getMatchedEndpointCountByOid(service_, reader_->guid.objectId, worker_));
    PRESPublicationMatchStatus pub{};
    ASSERT_EQ(1, PRESPsWriter_getPublicationMatchStatus(writer_, &pub, 0, worker_));
    EXPECT_EQ(1, pub.current_count_change) << "the count query left the change for the application";
    PRESSubscriptionMatchStatus sub{};
    ASSERT_EQ(1, PRESPsReader_getSubscriptionMatchStatus(reader_, &sub, 0, worker_));
    EXPECT_EQ(3, sub.total_count_change);

    /* A writer's object id is no reader: no instance is registered to it. */
    PRESInstanceHandle handle{};
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &handle, writer_->guid.objectId, worker_));
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &handle, reader_->guid.objectId, worker_))
        << "an unkeyed reader registers no instances";
}

} // namespace

namespace {

ORXEventCookie cookieOf(const PRESIstProcessEventInfo &info)
{
    ORXEventCookie cookie{};
    memcpy(cookie.u.bytes, &info, sizeof(info));
    return cookie;
}

/* Requests answered by the writer's participant: while the requesting
 * reader is not matched, the request is tried again 100 ms later, at most
 * 200 times beyond the first. */
class InstanceStateRetryTest : public LocalEndpointTest {
protected:
    void TearDown() override
    {
        if (service_ != nullptr) service_->instanceStateRequestService = nullptr;
        LocalEndpointTest::TearDown();
    }
    PRESInstanceStateRequestService record_{};
};

TEST_F(InstanceStateRetryTest, anUnmatchedReaderIsRetriedEvery100MsUpTo200Times)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t istOid = (pub_->guid.objectId & 0xFFFFFF00u) | 0x8Cu;
    auto *ist = static_cast<PRESPsWriter *>(endpoint(pub_, istOid));
    ASSERT_NE(ist, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, ist, worker_), 1) << logtest::allLogged();
    record_.processRequestListener = {{PRESInstanceStateEventListener_onProcessRequestEvent}, service_};
    service_->instanceStateRequestService = &record_;
    events.clear();

    PRESIstProcessEventInfo info{};
    info.sequenceNumber = {0, 1};
    info.writerGuid = writer_->guid;
    info.writerGroupId = pub_->guid.objectId;
    info.readerGuid = {0x0A, 0x0B, 0x0C, 0x107};
    info.readerGroupId = 0x2C9;
    const ORXEventCookie cookie = cookieOf(info);
    const ORXEventListener *listener = &record_.processRequestListener.parent;
    ORXNtpTime now = {10, 0};
    ORXNtpTime zero = {0, 0};
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    logtest::clearCaptured();
    EXPECT_EQ(0, listener->onEvent(listener, &zero, &zero, &now, &now, &zero, &cookie, worker_));
    ASSERT_EQ(1u, events.size()) << logtest::allLogged();
    EXPECT_EQ(listener, events[0].listener);
    PRESIstProcessEventInfo next;
    memcpy(&next, events[0].cookie.u.bytes, sizeof(next));
    EXPECT_EQ(1, next.retryCount);
    /* Due 100 ms after the attempt (to the fraction's last unit). */
    EXPECT_EQ(10, events[0].due.sec);
    EXPECT_NEAR(events[0].due.frac / 4294967296.0, 0.1, 1e-9);
    EXPECT_EQ(0, memcmp(&next.readerGuid, &info.readerGuid, sizeof(info.readerGuid)));
    EXPECT_TRUE(logtest::logged("Will reschedule a maximum of 200 times")) << logtest::allLogged();

    /* Later attempts do not log the rescheduling again; the 201st attempt
     * is the last. */
    logtest::clearCaptured();
    events.clear();
    ORXEventCookie later = cookieOf(next);
    now = {12, 0x80000000u};
    EXPECT_EQ(0, listener->onEvent(listener, &zero, &zero, &now, &now, &zero, &later, worker_));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(12, events[0].due.sec);
    EXPECT_NEAR(events[0].due.frac / 4294967296.0, 0.6, 1e-9) << "again 100 ms after that attempt";
    EXPECT_FALSE(logtest::logged("Will reschedule")) << logtest::allLogged();
    events.clear();
    next.retryCount = PRES_IST_MAX_RETRIES;
    later = cookieOf(next);
    EXPECT_EQ(0, listener->onEvent(listener, &zero, &zero, &now, &now, &zero, &later, worker_));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logtest::logged("Exceeded maximum number of retries")) << logtest::allLogged();
}

} // namespace
