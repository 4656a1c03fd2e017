/* Instance-state requests as the writer's participant receives them and
 * responses as the reader's participant receives them: what is checked
 * before anything is kept or posted, and the record's creation. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "support/ServiceRequestForwarderStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "writer_history/common/InstanceStateData.h"

namespace ps_instance_state_request_test {

namespace {

using servicerequeststandin::Forwarder;
using servicerequeststandin::ServiceRequestSample;

const MIGRtpsGuid PEER_REQUEST_WRITER = {0x0A, 0x0B, 0x0C, PRES_IST_SERVICE_REQUEST_WRITER_OBJECT_ID};
const MIGRtpsGuid THIRD_REQUEST_WRITER = {0x0A, 0x0B, 0x0D, PRES_IST_SERVICE_REQUEST_WRITER_OBJECT_ID};
const MIGRtpsGuid PEER_READER = {0x0A, 0x0B, 0x0C, 0x107};
const MIGRtpsGuid PEER_WRITER = {0x0A, 0x0B, 0x0C, 0x102};

/* Records the raw records of the events posted to it. */
struct EventLog {
    ORXEventGenerator parent; /* first member */
    struct Post {
        ORXNtpTime time;
        ORXEventListener *listener;
        ORXEventCookie cookie;
        int32_t matchLength;
    };
    std::vector<Post> posts;
    bool fail = false;
    EventLog()
    {
        parent.postEvent = [](ORXEventGenerator *g, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *l,
                              const ORXEventCookie *cookie, int32_t length, const ORXEventActivityInfo *) -> int32_t {
            auto *self = reinterpret_cast<EventLog *>(g);
            if (self->fail) return 0;
            self->posts.push_back({*time, l, *cookie, length});
            return 1;
        };
    }
};

class InstanceStateRequestTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        description_.builtinChannelForwarder = &forwarder_.forwarder;
    }
    void TearDown() override
    {
        /* The record of the tests is theirs, not the heap's. */
        if (service_ != nullptr && service_->instanceStateRequestService == &record_) {
            service_->instanceStateRequestService = nullptr;
        }
        RemoteEndpointTest::TearDown();
    }
    /* A service record as enabling leaves it (no request writers: only
     * reception is exercised). */
    void installRecord()
    {
        servicerequeststandin::installInstanceStateRecord(&record_, service_, forwarder_);
        service_->facadeEventGenerator = &events_.parent;
    }
    int32_t dispatchRequest(const ServiceRequestSample &sample, const MIGRtpsGuid &from, bool valid = true)
    {
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(from, {0, 0, 0}, valid, valid);
        return PRESPsService_dispatchBuiltinChannelSample(service_, nullptr, PRES_PS_SERVICE_REQUEST_CHANNEL,
                                                          PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, &sample,
                                                          &info, worker_);
    }
    static ServiceRequestSample request(const MIGRtpsGuid &reader, const MIGRtpsGuid &writer)
    {
        ServiceRequestSample s;
        s.kind = PRES_PS_SERVICE_REQUEST_INSTANCE_STATE;
        s.request.sequenceNumber = {0, 42};
        s.request.writerGuid = writer;
        s.request.writerGroupId = 0x1C8;
        s.request.readerGroupId = 0x2C9;
        s.request.session = 1;
        s.request.readerGuid = reader;
        return s;
    }
    MIGRtpsGuid own(uint32_t objectId) const
    {
        return {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId, objectId};
    }

    Forwarder forwarder_;
    EventLog events_;
    PRESInstanceStateRequestService record_{};
};

TEST_F(InstanceStateRequestTest, withoutTheServiceRequestWriterNothingIsCreated)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    EXPECT_EQ(0, PRESInstanceStateRequestService_assert(service_, worker_));
    EXPECT_EQ(nullptr, service_->instanceStateRequestService);
    EXPECT_TRUE(logtest::logged("Service request DW")) << logtest::allLogged();
    EXPECT_EQ(forwarder_.created, forwarder_.deleted);
}

TEST_F(InstanceStateRequestTest, aReceivedRequestIsCheckedThenPostedForProcessing)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const ServiceRequestSample good = request(PEER_READER, own(0x102));

    /* No service yet: refused. */
    EXPECT_EQ(0, dispatchRequest(good, PEER_REQUEST_WRITER));
    EXPECT_TRUE(logtest::logged("dispatch instance state request")) << logtest::allLogged();

    installRecord();
    /* The dispose of a request (no valid data) is ignored. */
    EXPECT_EQ(1, dispatchRequest(good, PEER_REQUEST_WRITER, false));
    EXPECT_TRUE(events_.posts.empty());

    /* A request for a reader of another participant than the sender. */
    logtest::clearCaptured();
    EXPECT_EQ(0, dispatchRequest(good, THIRD_REQUEST_WRITER));
    EXPECT_TRUE(logtest::logged("is not associated with the DomainParticipant that sent the request"))
        << logtest::allLogged();
    ServiceRequestSample malformed = good;
    malformed.malformed = true;
    EXPECT_EQ(0, dispatchRequest(malformed, PEER_REQUEST_WRITER));
    EXPECT_TRUE(events_.posts.empty());

    ASSERT_EQ(1, dispatchRequest(good, PEER_REQUEST_WRITER)) << logtest::allLogged();
    ASSERT_EQ(1u, events_.posts.size());
    const EventLog::Post &post = events_.posts[0];
    EXPECT_EQ(&record_.processRequestListener.parent, post.listener);
    EXPECT_EQ(0, post.matchLength);
    PRESIstProcessEventInfo info;
    memcpy(&info, post.cookie.u.bytes, sizeof(info));
    EXPECT_EQ(42u, info.sequenceNumber.low);
    EXPECT_EQ(0, memcmp(&info.readerGuid, &PEER_READER, sizeof(PEER_READER)));
    EXPECT_EQ(0x102u, info.writerGuid.objectId);
    EXPECT_EQ(0x1C8u, info.writerGroupId);
    EXPECT_EQ(0x2C9u, info.readerGroupId);
    EXPECT_EQ(1, info.session);
    EXPECT_EQ(0, info.retryCount);

    /* A failed post refuses the request. */
    events_.fail = true;
    EXPECT_EQ(0, dispatchRequest(good, PEER_REQUEST_WRITER));
}

TEST_F(InstanceStateRequestTest, aRequestForAWriterThatIsNotOursIsDroppedWithoutRetry)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    installRecord();
    for (const MIGRtpsGuid &writer : {PEER_WRITER, own(0x102)}) {
        ASSERT_EQ(1, dispatchRequest(request(PEER_READER, writer), PEER_REQUEST_WRITER));
        const EventLog::Post post = events_.posts.back();
        events_.posts.clear();
        ORXNtpTime t = {5, 0};
        ORXNtpTime s = {0, 0};
        EXPECT_EQ(0, post.listener->onEvent(post.listener, &t, &s, &t, &t, &s, &post.cookie, worker_));
        EXPECT_TRUE(events_.posts.empty()) << "no retry";
        EXPECT_TRUE(logtest::logged("process instance state request")) << logtest::allLogged();
    }
}

TEST_F(InstanceStateRequestTest, responsesThatDoNotComeFromTheNamedWriterChangeNothing)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    installRecord();
    ZEPH_WriterHistory_InstanceStateDataResponse response;
    memset(&response, 0, sizeof(response));
    const MIGRtpsGuid reader = own(0x107);
    auto store = [](uint8_t *out, const MIGRtpsGuid &g) {
        const uint32_t w[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
        for (int i = 0; i < 4; ++i) typelookupstandin::putBigEndian(out + 4 * i, w[i]);
    };
    auto fill = [&](const MIGRtpsGuid &writer, const MIGRtpsGuid &named) {
        uint8_t bytes[16];
        store(bytes, writer);
        memcpy(&response.driverValue1, bytes, 8);
        memcpy(&response.driverValue2, bytes + 8, 8);
        store(response.driverValue128, named);
    };
    const MIGRtpsGuidPrefix peer = {0x0A, 0x0B, 0x0C};
    const MIGRtpsGuidPrefix third = {0x0A, 0x0B, 0x0D};
    struct Case {
        const char *what;
        MIGRtpsGuid responseWriter;
        MIGRtpsGuid responseReader;
        MIGRtpsGuid reader;
        MIGRtpsGuidPrefix source;
        const char *logged;
    };
    const Case cases[] = {
        {"a third participant answers in the writer's name", PEER_WRITER, reader, reader, third,
         "not of the participant that sent the response"},
        {"the reader is not ours", PEER_WRITER, PEER_READER, PEER_READER, peer,
         "the reader is not of this participant"},
        {"the response names another writer",
         {0x0A, 0x0B, 0x0C, 0x202},
         reader,
         reader,
         peer,
         "names another writer or reader"},
        {"the response names another reader", PEER_WRITER, own(0x207), reader, peer, "names another writer or reader"},
        {"no such reader matched with the writer", PEER_WRITER, reader, reader, peer, "to process instance state"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logtest::clearCaptured();
        fill(c.responseWriter, c.responseReader);
        EXPECT_EQ(0, PRESPsService_dispatchInstanceStateResponse(service_, &response, &c.reader, &PEER_WRITER,
                                                                 &c.source, worker_));
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        EXPECT_TRUE(events_.posts.empty()) << "nothing queued, no dispose";
    }
}

} // namespace

} // namespace ps_instance_state_request_test
