/* The type lookup service's channels over a real local writer: a request
 * carries the sequence number that its write then gives it, and a channel
 * without its writer writes nothing. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsTypeLookupChannels.h"

namespace {

/* Posts of the request events, as the generator sees them. */
struct TlRecorder {
    // post() casts the generator pointer it is given straight back to TlRecorder, which works only
    // while this member sits at offset zero.
    ORXEventGenerator parent; /* first member */
    struct Post {
        ORXNtpTime time;
        const ORXEventListener *listener;
        PRESTypeLookupRequestCookie cookie;
    };
    std::vector<Post> posts;
    // Stands in for the generator's own post function: it runs nothing, keeps what it was handed,
    // and returns 1 so that the caller sees a successful post.
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        Post p{*time, listener, {}};
        // The cookie travels as raw bytes in the event cookie's union, so it is copied out by size
        // into a typed record that the tests can read after the call has returned.
        memcpy(&p.cookie, cookie->u.bytes, sizeof(p.cookie));
        reinterpret_cast<TlRecorder *>(g)->posts.push_back(p);
        return 1;
    }
    TlRecorder() { parent.postEvent = post; }
};

class TypeLookupChannelsWriterTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        rig_.service.facadeEventGenerator = &recorder_.parent;
    }
    // Reads the number the next request would get, without writing. The result starts as {-1, 0},
    // so a call that succeeds without filling it in fails the caller's checks. EXPECT is used
    // because ASSERT cannot return from a function with a value.
    VRAKSequenceNumber nextSn(const PRESPsTypeLookupChannels &c, int32_t secure, int32_t expectOk = 1)
    {
        VRAKSequenceNumber sn = {-1, 0};
        EXPECT_EQ(c.ops.nextRequestSequenceNumber(c.ops.param, secure, &sn, rig_.worker), expectOk);
        return sn;
    }
    psrig::Rig rig_;
    TlRecorder recorder_;
};

TEST_F(TypeLookupChannelsWriterTest, aRequestCarriesTheSequenceNumberItsWriteGivesIt)
{
    PRESPsTypeLookupWriters writers = {};
    // Only the plain request writer is set; the empty initializer leaves the others null, which
    // the last part of this test relies on.
    writers.request = &rig_.writer;
    PRESPsTypeLookupChannels c;
    PRESPsTypeLookupChannels_init(&c, &rig_.service, &writers);
    // The operations get the channels object itself as their parameter, so c has to stay at this
    // address while they are in use.
    ASSERT_EQ(c.ops.param, &c);

    const VRAKSequenceNumber first = nextSn(c, 0);
    EXPECT_EQ(first.high, 0);
    EXPECT_EQ(first.low, 1u);
    const MIGRtpsGuid reader = {0x0A, 0x0B, 0x0C, 0x000300c4};
    unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(c.ops.write(c.ops.param, 0, 0, &reader, sample, rig_.worker), 1) << logtest::allLogged();
    const VRAKSequenceNumber second = nextSn(c, 0);
    EXPECT_EQ(second.low, 2u) << "the write used the number read before it";

    /* Channels whose writer is not there write nothing. */
    logtest::clearCaptured();
    // Asks for the secure request writer, which is null here, so the call must return 0; the
    // number is ignored.
    nextSn(c, 1, 0);
    EXPECT_EQ(c.ops.write(c.ops.param, 1, 0, &reader, sample, rig_.worker), 0);
    EXPECT_EQ(c.ops.write(c.ops.param, 0, 1, &reader, sample, rig_.worker), 0);
    EXPECT_TRUE(logtest::logged("TypeLookup Service reply writer")) << logtest::allLogged();
}

TEST_F(TypeLookupChannelsWriterTest, requestEventsGoToTheirRecordsAtTheirTimeWithTheirCookie)
{
    PRESPsTypeLookupChannels c;
    // Posting events needs no writers, so none are given.
    PRESPsTypeLookupChannels_init(&c, &rig_.service, nullptr);
    PRESTypeLookupRequestCookie cookie = {};
    cookie.remoteGuidPrefix = {1, 2, 3};
    cookie.attempt = 4;
    const PRESTypeObjectV2Time later = {70, 5};
    ASSERT_EQ(c.ops.postRequestEvent(c.ops.param, 1, &later, &cookie, rig_.worker), 1);
    // A null time still reaches the recorder as a valid time of zero seconds, whereas {70, 5}
    // above arrives unchanged.
    ASSERT_EQ(c.ops.postRequestEvent(c.ops.param, 0, nullptr, &cookie, rig_.worker), 1);
    ASSERT_EQ(recorder_.posts.size(), 2u);
    const PRESPsServiceEventListener *records = rig_.service.core.eventListeners;
    EXPECT_EQ(recorder_.posts[0].listener, &records[PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD].parent);
    EXPECT_EQ(recorder_.posts[0].time.sec, 70);
    EXPECT_EQ(recorder_.posts[0].time.frac, 5u);
    EXPECT_EQ(recorder_.posts[0].cookie.attempt, 4);
    EXPECT_EQ(recorder_.posts[0].cookie.remoteGuidPrefix.instanceId, 3u);
    EXPECT_EQ(recorder_.posts[1].listener, &records[PRES_PS_SERVICE_TYPE_LOOKUP_DEPENDENCIES_RECORD].parent);
    EXPECT_EQ(recorder_.posts[1].time.sec, 0) << "at once";

    /* Without a generator nothing is posted. */
    rig_.service.facadeEventGenerator = nullptr;
    EXPECT_EQ(c.ops.postRequestEvent(c.ops.param, 1, nullptr, &cookie, rig_.worker), 0);
}

} // namespace
