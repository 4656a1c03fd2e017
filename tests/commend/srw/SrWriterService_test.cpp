/* The reliable writer service on real tables, sender and generator:
 * creating writers (defaults, refusals, events, what a failure leaves),
 * reconfiguring, destroying with every table cleaned, the liveliness
 * HEARTBEAT octet for octet, destinations and statistics. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SrWriterServiceReaderRecordSupport.h"
#include "SrWriterServiceTestSupport.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "commend/srw/SrWriterServiceTiming.h"

namespace {

using namespace srwtest;
using gentest::Bytes;

// The two ids differ in a single octet, so tests that give both writers otherwise identical keys
// prove that the object id alone keeps their records apart.
const uint32_t OID = 0x000001C2u;
const uint32_t OTHER_OID = 0x000002C2u;

// Both words must match exactly, so this suits periods that are copied or divide without
// remainder. The computed keep duration in CreateWithDefaults is checked with a tolerance instead.
bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

// Fills the entry port list with consecutive ports from 7400, so index 15 gets 7415. The loop
// stops at the array's capacity while the count is stored as given. A count of 17 therefore
// reaches the service for it to refuse, without this helper writing past the array.
void setLocators(COMMENDSrWriterServiceWriterProperty *p, int32_t n)
{
    for (int32_t i = 0; i < n && i < COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX; ++i) {
        p->entryPortLocators[i] = netiotest::fakeLocatorInfo("10.0.0.1", 7400 + (uint32_t)i).locator;
    }
    p->entryPortLocatorCount = n;
}

// Adds to the base fixture the means to put reader, locator, group and statistics records straight
// into the service's tables. Tests can then exercise statistics, destruction and filter handling
// without any discovery or matching taking place. The inserts use the service's own cursors, so
// the service finds these records as it would its own.
class SrWriterServiceTest : public SrWriterServiceFixture {
protected:
    ORXNtpTime now() const { return time_.now; }
    // Gives the due time expected of an event posted with delay d. The sum is taken when the check
    // runs, after the service call, so it holds only while the clock has not been moved in
    // between.
    ORXNtpTime after(const ORXNtpTime &d) const
    {
        ORXNtpTime t;
        ORXNtpTime_add(&t, &time_.now, &d);
        return t;
    }
    /* A record of the table keyed as given, inserted with the service's
     * own cursor kinds (standing in for the remote-reader side). */
    template <typename Key, typename RW>
    VRAKWeakReference insert(VRAKCursorPerWorker *kind, const Key &key, const RW &rw, const void *ro = nullptr)
    {
        // The order matters: start a cursor, lock the table, then assert the record, and finish
        // the cursor at the end on the same path. The checks are EXPECT and not ASSERT because a
        // fatal assertion returns without a value, which does not compile in a function that
        // returns a reference.
        VRAKCursor *c = nullptr;
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_lockTable(c, nullptr));
        int32_t existed = 0;
        EXPECT_EQ(1, VRAKCursor_assertAndReplaceRecord(c, nullptr, &existed, &wr, &key, ro, &rw, writerEa_));
        VRAKCursor_finish(c);
        return wr;
    }
    // The destination may be a real one from addDestination or a made-up reference. A made-up one
    // is enough for tests that reach the record by its key or weak reference. Lookups by locator
    // need a destination that the sender knows.
    VRAKWeakReference insertStats(uint32_t oid, const VRAKWeakReference &destination,
                                  const COMMENDWriterServiceMatchedDestinationStatistics &statistics)
    {
        COMMENDSrWriterServiceStatsLocatorKey key = {oid, destination};
        COMMENDSrWriterServiceStatsLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        rw.statistics = statistics;
        rw.refCount = 1;
        return insert(service_->statsLocatorCursor[2], key, rw);
    }
    // The total and its change start at the same value, so a later read can tell a cleared change
    // from a cleared total.
    VRAKWeakReference insertReader(uint32_t oid, const MIGRtpsGuid &guid, int64_t pushed)
    {
        COMMENDSrWriterServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof rw);
        rw.matchedStatistics.pushed_sample_count = pushed;
        rw.matchedStatistics.pushed_sample_count_change = pushed;
        return insertReader(oid, guid, rw);
    }
    VRAKWeakReference insertReader(uint32_t oid, const MIGRtpsGuid &guid,
                                   const COMMENDSrWriterServiceRemoteReaderRW &rw)
    {
        // The key pairs the writer's object id with the reader's GUID, so the same GUID can be
        // inserted once under each writer.
        COMMENDSrWriterServiceRemoteReaderKey key = {oid, guid};
        COMMENDSrWriterServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof ro);
        VRAKWeakReference wr = insert(service_->remoteReaderCursor[3], key, rw, &ro);
        // A raw insert alone does not finish the job for reader records: each one goes through
        // adoptReaderRecord before its reference is handed out. Tests should therefore insert
        // readers through this method and not through insert.
        adoptReaderRecord(service_, wr, worker_);
        return wr;
    }
    // Registers an address with the real sender and returns the sender's reference to it. That
    // reference goes into the statistics key, and it is what lets the service get from a record
    // back to a locator.
    VRAKWeakReference addDestination(const char *address, uint32_t portNumber)
    {
        ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo(address, portNumber);
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(1,
                  ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker_))
            << cfgtest::allLogged();
        return wr;
    }
};

TEST_F(SrWriterServiceTest, CreateWithDefaults)
{
    // Starts out empty so that the validity check after creation proves that the call filled it
    // in.
    VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    ASSERT_EQ(1, create(OID, nullptr, &wr)) << cfgtest::allLogged();
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&wr));
    COMMENDSrWriterServiceWriterRO ro;
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, &ro, &rw));

    EXPECT_EQ(0, memcmp(ro.localWriter.writerCookie, cookie_, sizeof cookie_)) << "the identity is kept whole";
    EXPECT_EQ(1, ro.pushOnWrite);
    EXPECT_EQ(writerEa_, ro.writerExclusiveArea);
    // The pool depends on the multicast repair threshold: none is made for 2 here, while the
    // threshold of 3 in CreateTakesTheGivenSequenceNumbersAndSettings yields one.
    EXPECT_EQ(nullptr, ro.requestReadersPool) << "threshold 2";
    EXPECT_NE(nullptr, ro.nackBitmapPool);

    EXPECT_EQ(0, VRAKWeakReference_compare(&wr, &rw.writerWR));
    EXPECT_EQ(1, rw.heartbeatEventEpoch);
    EXPECT_EQ(0, rw.writerEpoch);
    EXPECT_EQ(0, rw.writeCount) << "no last sequence number given";
    EXPECT_TRUE(sameTime({30, 0}, rw.currentHeartbeatPeriod));
    EXPECT_TRUE(sameTime({30, 0}, rw.lateJoinerHeartbeatPeriod));
    EXPECT_TRUE(ORXNtpTime_isInfinite(&rw.virtualHeartbeatPeriod));
    // First 1 with last 0 is the empty range: first is one above last, so the writer holds no
    // sample. The unacknowledged and unelapsed marks start at 1 too, the number the first sample
    // will get.
    EXPECT_EQ(1u, rw.firstSn.low);
    EXPECT_EQ(0u, rw.lastSn.low);
    EXPECT_EQ(1u, rw.firstUnackedSn.low);
    EXPECT_EQ(1u, rw.firstUnackedVirtualSn.low);
    EXPECT_EQ(1u, rw.firstNonElapsedSn.low);
    /* 1 ms and 1 s: the midpoint, about 500.5 ms. */
    EXPECT_EQ(0, rw.sampleKeepDuration.sec);
    // The fraction counts units of 2 to the power of -32 seconds. (0.001 s + 1 s) / 2 = 0.5005 s,
    // which is about 2149631131 units. One millisecond has no exact binary fraction, hence the
    // tolerance.
    EXPECT_NEAR(0.5005, rw.sampleKeepDuration.frac / 4294967296.0, 1e-6);
    EXPECT_TRUE(sameTime({0, COMMEND_SR_WRITER_SERVICE_SAMPLE_MIN_SEPARATION_FRACTION}, rw.sampleMinSeparation));
    EXPECT_TRUE(sameTime({0, COMMEND_SR_WRITER_SERVICE_KEEP_DURATION_UPDATE_FRACTION}, rw.keepDurationUpdateInterval));
    // The default minimum and maximum are both 256. With no room between them the window is fixed,
    // so it is neither marked dynamic nor given an update event.
    EXPECT_EQ(256, rw.sendWindowSize);
    EXPECT_EQ(256, rw.reportedSendWindowSize);
    EXPECT_EQ(0, rw.sendWindowIsDynamic);
    EXPECT_EQ(0, rw.sendWindowEventPosted);
    EXPECT_EQ(10, rw.maxHeartbeatRetries);
    EXPECT_EQ(0, rw.suppressAppAck) << "2 leaves it as it was";
    EXPECT_NE(nullptr, rw.destinationGroup);
    EXPECT_EQ(0, rw.entryPortCount);
    EXPECT_EQ(nullptr, rw.jobGroup) << "no asynchronous publisher";
    // The public statistics are seeded from the record at creation. A reader of statistics sees
    // the window and the sequence numbers before any sample is written, not zeros.
    EXPECT_EQ(256, rw.writerStatistics.send_window_size);
    EXPECT_EQ(1u, rw.writerStatistics.first_available_sequence_number.low);
    EXPECT_EQ(1u, rw.writerStatistics.first_unacknowledged_sample_virtual_sequence_number.low);
    EXPECT_EQ(1u, rw.writerStatistics.first_unelapsed_keep_duration_sample_sequence_number.low);

    /* Exactly one event: the periodic heartbeat, a period from now, with
     * the writer and its epoch as cookie. */
    ASSERT_EQ(1u, events_.count());
    const auto posts = postsTo(service_->sendHeartbeatListener);
    ASSERT_EQ(1u, posts.size());
    EXPECT_TRUE(sameTime(after({30, 0}), posts[0].time));
    EXPECT_EQ(COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, posts[0].cookieLength);
    // The cookie travels as plain octets, so it is copied into a typed variable and not read
    // through a cast pointer, which could break alignment and aliasing rules.
    COMMENDSrWriterServiceHeartbeatCookie cookie;
    memcpy(&cookie, posts[0].cookie.u.bytes, sizeof cookie);
    EXPECT_EQ(0, VRAKWeakReference_compare(&wr, &cookie.writerWR));
    // Must equal the heartbeatEventEpoch in the record, checked above as 1, so that the posted
    // event and the writer agree on the epoch.
    EXPECT_EQ(1, cookie.heartbeatEventEpoch);
    // The activity is kept as an unexpanded format with its parameter beside it, so the two are
    // compared separately.
    EXPECT_EQ("CREATE DW 0x%08X", posts[0].activity);
    EXPECT_EQ(OID, posts[0].activityParameter);
}

/* The late-joiner period in force is never above the heartbeat period in
 * force, and a zero or negative one is unset and gives that period: a zero
 * period would re-arm the late-joiner event at once, over and over, and
 * storm a late joiner with HEARTBEATs. */
TEST_F(SrWriterServiceTest, CreateTakesALateJoinerPeriodOfZeroAsTheHeartbeatPeriod)
{
    // With 2 s in force, 0 s and -1 s count as unset and become 2 s. The fraction 0x00418937 is
    // about 1 ms, positive and below the limit, so it stays. 5 s is cut to 2 s, and exactly 2 s
    // passes unchanged.
    const struct {
        ORXNtpTime given;
        ORXNtpTime inForce;
    } cases[] = {
        {{0, 0}, {2, 0}}, {{-1, 0}, {2, 0}}, {{0, 0x00418937u}, {0, 0x00418937u}}, {{5, 0}, {2, 0}}, {{2, 0}, {2, 0}},
    };
    // The writers of earlier cases stay alive, and an id in use is refused, so each case moves on
    // to a new id: 0x1C2, 0x2C2 and so on up to 0x5C2.
    uint32_t oid = OID;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "given " << c.given.sec << "/" << c.given.frac);
        COMMENDSrWriterServiceWriterProperty p = defaults();
        // Both periods get the same value, so the expected limit does not depend on whether the
        // fast heartbeat is switched on in the defaults.
        p.heartbeatPeriod = p.fastHeartbeatPeriod = {2, 0};
        p.lateJoinerHeartbeatPeriod = c.given;
        VRAKWeakReference wr;
        ASSERT_EQ(1, create(oid, &p, &wr, nullptr, nullptr, nullptr)) << cfgtest::allLogged();
        COMMENDSrWriterServiceWriterRO ro;
        COMMENDSrWriterServiceWriterRW rw;
        ASSERT_TRUE(writerRecord(oid, &ro, &rw));
        EXPECT_TRUE(sameTime(c.inForce, rw.lateJoinerHeartbeatPeriod))
            << rw.lateJoinerHeartbeatPeriod.sec << "/" << rw.lateJoinerHeartbeatPeriod.frac;
        oid += 0x100u;
    }
}

TEST_F(SrWriterServiceTest, CreateTakesTheGivenSequenceNumbersAndSettings)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    // Switching on the fast heartbeat makes its 2 s the current period. The late-joiner period of
    // 5 s is then limited by those 2 s and not by the normal heartbeat period.
    p.useFastHeartbeat = 1;
    p.fastHeartbeatPeriod = {2, 0};
    p.lateJoinerHeartbeatPeriod = {5, 0};
    p.multicastRepairThreshold = 3;
    // The minimum separation is the keep duration divided by this count: 1 s / 4 = 0.25 s, which
    // is exactly 0x40000000 in units of 2 to the power of -32 seconds.
    p.maxSamples = 4;
    p.minSampleKeepDuration = {1, 0};
    p.adaptiveSampleKeepDuration = 0;
    p.suppressAppAck = 1;
    p.initialHeartbeatEpoch = 7;
    // Describes a writer that already holds samples 5 to 9, with 5 acknowledged and 6 the first
    // still open. The three values differ, so a mix-up between the fields would show.
    const VRAKSequenceNumber first = {0, 5}, last = {0, 9}, unacked = {0, 6};
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, &p, &wr, &first, &last, &unacked)) << cfgtest::allLogged();
    COMMENDSrWriterServiceWriterRO ro;
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, &ro, &rw));
    EXPECT_EQ(5u, rw.firstSn.low);
    EXPECT_EQ(9u, rw.lastSn.low);
    EXPECT_EQ(9u, rw.lastSnAtCreation.low);
    EXPECT_EQ(6u, rw.firstUnackedSn.low);
    // No separate value is passed for the keep duration, so this mark follows the first
    // unacknowledged number, 6, and not the first available one, 5.
    EXPECT_EQ(6u, rw.firstNonElapsedSn.low);
    EXPECT_EQ(1, rw.writeCount) << "a last sequence number not zero";
    EXPECT_TRUE(sameTime({2, 0}, rw.currentHeartbeatPeriod)) << "the fast period is in force";
    EXPECT_TRUE(sameTime({2, 0}, rw.lateJoinerHeartbeatPeriod)) << "never above the current period";
    EXPECT_TRUE(sameTime({1, 0}, rw.sampleKeepDuration)) << "no adaptation: the minimum";
    EXPECT_TRUE(sameTime({0, 0x40000000u}, rw.sampleMinSeparation)) << "1 s / 4";
    EXPECT_EQ(1, rw.suppressAppAck);
    // One initial epoch seeds both counters. It is the number before the first one sent: the
    // liveliness test starts at 40 and sees 41 in its first HEARTBEAT.
    EXPECT_EQ(7, rw.heartbeatCount);
    EXPECT_EQ(7, rw.virtualHeartbeatEpoch);
    ASSERT_NE(nullptr, ro.requestReadersPool);
    // A buffer must hold threshold - 1 = 2 references. The pool may round its buffer size up, so
    // the test asks for at least two and fewer than three instead of an exact size.
    EXPECT_GE(VRAKFastBufferPool_getBufferSize(ro.requestReadersPool), (int32_t)(2 * sizeof(VRAKWeakReference)));
    EXPECT_LT(VRAKFastBufferPool_getBufferSize(ro.requestReadersPool), (int32_t)(3 * sizeof(VRAKWeakReference)));
    // Using at() makes a missing post fail the test with an exception, where plain indexing of an
    // empty vector would be undefined behaviour.
    EXPECT_TRUE(sameTime(after({2, 0}), postsTo(service_->sendHeartbeatListener).at(0).time));
}

// One row of settings and the optional events that must follow from it. The periodic heartbeat has
// no column because it is expected in every row.
struct EventCase {
    const char *name;
    ORXNtpTime virtualPeriod;
    int32_t minWindow, maxWindow;
    bool virtualEvent, windowEvent;
};

class SrWriterServiceEvents : public SrWriterServiceTest, public ::testing::WithParamInterface<EventCase> {};

// Checks the posted events against the writer's record as well, since the service keeps its own
// note of whether the window event is pending.
TEST_P(SrWriterServiceEvents, ArmedAsThePropertySays)
{
    const EventCase &c = GetParam();
    COMMENDSrWriterServiceWriterProperty p = defaults();
    // An infinite period means that no virtual heartbeat is wanted, so no event is posted for it.
    // A zero period is another matter and is refused, as the refusal cases show.
    p.virtualHeartbeatPeriod = c.virtualPeriod;
    p.minSendWindowSize = c.minWindow;
    p.maxSendWindowSize = c.maxWindow;
    p.sendWindowUpdatePeriod = {3, 0};
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, &p, &wr)) << cfgtest::allLogged();
    EXPECT_EQ(1u, postsTo(service_->sendHeartbeatListener).size());
    const auto virtualPosts = postsTo(service_->sendHeartbeatVirtualListener);
    ASSERT_EQ(c.virtualEvent ? 1u : 0u, virtualPosts.size());
    if (c.virtualEvent) {
        EXPECT_TRUE(sameTime(after(c.virtualPeriod), virtualPosts[0].time));
        // This event carries just the writer's reference. Unlike the periodic heartbeat it has no
        // epoch in its cookie.
        EXPECT_EQ((int32_t)sizeof(VRAKWeakReference), virtualPosts[0].cookieLength);
    }
    const auto windowPosts = postsTo(service_->sendWindowListener);
    ASSERT_EQ(c.windowEvent ? 1u : 0u, windowPosts.size());
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    // After creation the two flags move together: a dynamic window has its update event posted at
    // once, and a fixed window has neither.
    EXPECT_EQ(c.windowEvent ? 1 : 0, rw.sendWindowIsDynamic);
    EXPECT_EQ(c.windowEvent ? 1 : 0, rw.sendWindowEventPosted);
    if (c.windowEvent) {
        EXPECT_TRUE(sameTime(after({3, 0}), windowPosts[0].time));
    }
}

const ORXNtpTime kInfinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
// The window is dynamic when its bounds differ and the maximum is at least 1. So 64/512 arms the
// event and 256/256 does not. 64/0 does not either, because its maximum is below one, while 64/1
// still does although its maximum is below its minimum.
const EventCase kEventCases[] = {
    {"defaults", kInfinite, 256, 256, false, false},     {"finite_virtual_period", {4, 0}, 256, 256, true, false},
    {"dynamic_window", kInfinite, 64, 512, false, true}, {"maximum_below_one", kInfinite, 64, 0, false, false},
    {"maximum_one", kInfinite, 64, 1, false, true},
};
INSTANTIATE_TEST_SUITE_P(Creation, SrWriterServiceEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// The change is a plain function pointer, which lambdas without captures convert to. Each row
// alters the default property for one reason, so a refusal can be put down to that reason.
struct RefusalCase {
    const char *name;
    void (*change)(COMMENDSrWriterServiceWriterProperty *);
};

// Runs each refused property through the same aftermath check: the caller's reference, the writer
// table, the entry ports and the object id must all be as before the call.
class SrWriterServiceRefusals : public SrWriterServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SrWriterServiceRefusals, LeaveNothingBehind)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    GetParam().change(&p);
    // Must be empty beforehand, because the check below relies on a failed call not writing to it.
    VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    EXPECT_EQ(0, create(OID, &p, &wr));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&wr)) << "untouched on failure";
    EXPECT_FALSE(writerRecord(OID, nullptr, nullptr));
    EXPECT_EQ(0u, facade_.open()) << "every entry port opened was closed";
    // The lookup by key is done before this and the count after it. The count covers the whole
    // table, so it is taken once removed records have been cleaned up.
    cleanup();
    EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_WRITER));
    /* The object id is free again. */
    EXPECT_EQ(1, create(OID, nullptr, &wr)) << cfgtest::allLogged();
}

// Seventeen is the first count past the limit. SixteenEntryPortsAreAcceptedAndClosedWithTheWriter
// covers the last one allowed.
const RefusalCase kRefusals[] = {
    {"seventeen_entry_ports", [](COMMENDSrWriterServiceWriterProperty *p) { setLocators(p, 17); }},
    {"zero_heartbeat_period",
     [](COMMENDSrWriterServiceWriterProperty *p) {
         p->heartbeatPeriod = {0, 0};
     }},
    {"zero_fast_period_in_force",
     [](COMMENDSrWriterServiceWriterProperty *p) {
         // The flag has to be set along with the period, as it is what makes the fast period the
         // one in force.
         p->useFastHeartbeat = 1;
         p->fastHeartbeatPeriod = {0, 0};
     }},
    {"zero_virtual_period",
     [](COMMENDSrWriterServiceWriterProperty *p) {
         p->virtualHeartbeatPeriod = {0, 0};
     }},
};
INSTANTIATE_TEST_SUITE_P(Creation, SrWriterServiceRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* A writer without its sample or activity listener could never send nor
 * take a reader (both read as "being destroyed", which fails silently):
 * creation refuses it with a line and leaves nothing behind. */
TEST_F(SrWriterServiceTest, AWriterWithoutAListenerIsRefusedAloud)
{
    struct Case {
        const char *name;
        bool sample, activity;
    };
    // Each case leaves out exactly one listener and passes the other, so neither check can hide
    // behind the other.
    for (const Case c : {Case{"no sample listener", false, true}, Case{"no activity listener", true, false}}) {
        // Cleared for each case, otherwise the line logged for the first one would satisfy the
        // search in the second.
        logtest::captured().clear();
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        const COMMENDSrWriterServiceWriterProperty p = defaults();
        // Calls the creation function itself, since the point is to hand over a null listener. The
        // property is the default one and otherwise valid.
        EXPECT_EQ(0, COMMENDSrWriterService_createWriter(ws(), &wr, OID, c.sample ? &sampleListener_ : nullptr,
                                                         c.activity ? &activityListener_ : nullptr, &statusListener_,
                                                         cookie_, &p, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         writerEa_, worker_))
            << c.name;
        EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&wr)) << c.name;
        EXPECT_FALSE(writerRecord(OID, nullptr, nullptr)) << c.name;
        EXPECT_NE(cfgtest::allLogged().find("!precondition"), std::string::npos) << c.name;
        EXPECT_EQ(0u, facade_.open()) << c.name;
    }
    // The same id with both listeners present must work. This rules out that the refused attempts
    // left a record that blocks it.
    VRAKWeakReference wr;
    EXPECT_EQ(1, create(OID, nullptr, &wr)) << cfgtest::allLogged();
}

TEST_F(SrWriterServiceTest, SixteenEntryPortsAreAcceptedAndClosedWithTheWriter)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    setLocators(&p, 16);
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, &p, &wr)) << cfgtest::allLogged();
    // Stops the test here if the count is wrong, so that index 15 below is valid.
    ASSERT_EQ(16u, facade_.added.size());
    EXPECT_EQ(7415u, facade_.added[15].locator.port) << "in the property's order";
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_EQ(16, rw.entryPortCount);
    // The ports are counted right after the destroy, without a cleanup() in between, so closing
    // them must be part of the call itself.
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_));
    EXPECT_EQ(0u, facade_.open());
}

TEST_F(SrWriterServiceTest, AFailureAfterInsertionUndoesTheWriter)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    setLocators(&p, 3);
    // The count is of additions that still succeed: ports one and two open, the third fails. By
    // then the writer is in its table, so the service has to undo the record as well as the two
    // ports.
    facade_.failAddAfter = 2; /* the third entry port fails */
    VRAKWeakReference wr;
    EXPECT_EQ(0, create(OID, &p, &wr));
    EXPECT_FALSE(writerRecord(OID, nullptr, nullptr));
    EXPECT_EQ(0u, facade_.open()) << "the two opened ports were closed again";

    // A value of -1 turns the port failure off. The second round uses the default property, so the
    // refused event post is the only failure left.
    facade_.failAddAfter = -1;
    events_.fail = true; /* the periodic heartbeat cannot be posted */
    EXPECT_EQ(0, create(OID, nullptr, &wr));
    EXPECT_FALSE(writerRecord(OID, nullptr, nullptr));
    // Has to be reset before the last creation, which posts its periodic heartbeat like any other.
    events_.fail = false;
    ASSERT_EQ(1, create(OID, nullptr, &wr)) << "the id is free again\n" << cfgtest::allLogged();
}

TEST_F(SrWriterServiceTest, AnObjectIdInUseIsRefusedAndTheWriterKept)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.transportPriority = 42;
    VRAKWeakReference first, second = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    ASSERT_EQ(1, create(OID, &p, &first));
    COMMENDSrWriterServiceWriterRW before, after;
    ASSERT_TRUE(writerRecord(OID, nullptr, &before));
    logtest::captured().clear();
    EXPECT_EQ(0, create(OID, nullptr, &second));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&second));
    ASSERT_TRUE(writerRecord(OID, nullptr, &after));
    // Compares the whole area octet for octet, so a change to any field of the existing writer
    // would show without listing the fields.
    EXPECT_EQ(0, memcmp(&before, &after, sizeof before));
    bool logged = false;
    for (const auto &c : logtest::captured())
        logged = logged || c.line.find("object-id already in use") != std::string::npos;
    EXPECT_TRUE(logged) << cfgtest::allLogged();
    // The refused attempt must not have armed a second periodic heartbeat for the writer that
    // already has one.
    EXPECT_EQ(1u, postsTo(service_->sendHeartbeatListener).size());
}

// Walks one writer through a series of property changes. Each step reuses the same property
// variable, so the settings of earlier steps carry over into the later ones.
TEST_F(SrWriterServiceTest, SetWriterPropertyPostsOnlyForANewPeriod)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    setLocators(&p, 2);
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, &p, &wr));
    // Taken as a baseline because creation has already posted events. The check that follows
    // concerns only what the property change adds.
    const size_t postsAtCreation = events_.count();

    p.entryPortLocatorCount = COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED;
    p.transportPriority = 3;
    p.samplesPerPiggybackHeartbeat = 1; /* unchanged */
    // The counter is moved to 5 by hand. It must survive a property whose piggyback setting is the
    // same as before, and fall back to 0 once that setting changes from 1 to 4 further down.
    changeWriter(OID, [](COMMENDSrWriterServiceWriterRW *rw) { rw->samplesSincePiggybackHeartbeat = 5; });
    ASSERT_EQ(1, ws()->setWriterProperty(ws(), &wr, &p, worker_)) << cfgtest::allLogged();
    EXPECT_EQ(postsAtCreation, events_.count()) << "same period: no event";
    EXPECT_EQ(2u, facade_.added.size()) << "-1 keeps the entry ports";
    EXPECT_EQ(0u, facade_.removed.size());
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_EQ(3, rw.transportPriority);
    EXPECT_EQ(5, rw.samplesSincePiggybackHeartbeat);

    p.heartbeatPeriod = {1, 0};
    // Above the new heartbeat period on purpose. The limit is applied again on a change, so 9 s
    // becomes 1 s just as it would at creation.
    p.lateJoinerHeartbeatPeriod = {9, 0};
    p.samplesPerPiggybackHeartbeat = 4;
    p.minSendWindowSize = 9; /* not taken over */
    ASSERT_EQ(1, ws()->setWriterProperty(ws(), &wr, &p, worker_));
    const auto posts = postsTo(service_->sendHeartbeatListener);
    ASSERT_EQ(2u, posts.size());
    // The new event is due now and not one period from now. Otherwise a writer going from 30 s to
    // 1 s could stay silent until the old event came round.
    EXPECT_TRUE(sameTime(now(), posts[1].time)) << "due at once";
    EXPECT_EQ("SET DW PROPERTY", posts[1].activity);
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_TRUE(sameTime({1, 0}, rw.currentHeartbeatPeriod));
    EXPECT_TRUE(sameTime({1, 0}, rw.lateJoinerHeartbeatPeriod));
    EXPECT_EQ(4, rw.samplesPerPiggybackHeartbeat);
    EXPECT_EQ(0, rw.samplesSincePiggybackHeartbeat) << "restarts with a new value";
    EXPECT_EQ(256, rw.minSendWindowSize);

    // A count other than -1 replaces the list. Both earlier ports are closed and the one new port
    // is opened, which leaves one open out of three ever added.
    setLocators(&p, 1);
    p.entryPortLocators[0].port = 7500;
    ASSERT_EQ(1, ws()->setWriterProperty(ws(), &wr, &p, worker_)) << cfgtest::allLogged();
    EXPECT_EQ(1u, facade_.open()) << "the ports follow the new list";
    EXPECT_EQ(7500u, facade_.added.back().locator.port);
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_EQ(1, rw.entryPortCount);

    // The refusal must come before anything is stored, which is why the period of 1 s from the
    // earlier step is still expected in the record.
    p.heartbeatPeriod = {0, 0};
    EXPECT_EQ(0, ws()->setWriterProperty(ws(), &wr, &p, worker_)) << "a zero period is refused";
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_TRUE(sameTime({1, 0}, rw.currentHeartbeatPeriod));

    VRAKWeakReference gone = wr;
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_));
    // The period is made valid again first, so the 0 returned next comes from the dead reference
    // and not from the zero period.
    p.heartbeatPeriod = {1, 0};
    EXPECT_EQ(0, ws()->setWriterProperty(ws(), &gone, &p, worker_));
}

// Fills each table for two writers, destroys one and counts what remains.
TEST_F(SrWriterServiceTest, DestroyCleansEveryTableOfTheWriterOnly)
{
    VRAKWeakReference wr, otherWR;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    ASSERT_EQ(1, create(OTHER_OID, nullptr, &otherWR));
    for (uint32_t oid : {OID, OTHER_OID}) {
        // The same GUID and the same destination references are used for both writers. The
        // writer's object id is the only part of the keys that differs, so a removal that ignored
        // it would take the other writer's records too.
        const MIGRtpsGuid guid = {1, 2, 3, 0x107};
        insertReader(oid, guid, 1);
        COMMENDWriterServiceGroupKey groupKey;
        memset(&groupKey, 0, sizeof groupKey);
        groupKey.writerOid = oid;
        // A made-up reference that serves only as part of a key. Slots 7, 8 and 9 keep the group,
        // locator and statistics records apart.
        groupKey.destination = VRAKWeakReference{nullptr, 7, 1};
        groupKey.multicast = 1;
        COMMENDSrWriterServiceGroupRW group;
        memset(&group, 0, sizeof group);
        insert(service_->groupCursor, groupKey, group);
        COMMENDWriterServiceLocatorKey locatorKey;
        memset(&locatorKey, 0, sizeof locatorKey);
        locatorKey.writerOid = oid;
        locatorKey.locatorWR = VRAKWeakReference{nullptr, 8, 1};
        COMMENDWriterServiceLocatorRW locator;
        memset(&locator, 0, sizeof locator);
        adoptLocatorRecord(service_, insert(service_->locatorCursor[2], locatorKey, locator), worker_);
        COMMENDWriterServiceMatchedDestinationStatistics none;
        memset(&none, 0, sizeof none);
        insertStats(oid, VRAKWeakReference{nullptr, 9, 1}, none);
        // A second statistics record, this time with an empty destination. It must be removed like
        // the one with a destination, and it is why this table counts two records per writer.
        insertStats(oid, VRAKWeakReference{nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0}, none);
    }
    // Confirms the starting point before the destroy: 2 writers with 2 statistics records each
    // make 4, and each other table holds one record per writer. Without this, a failed insert
    // could pass for a successful cleanup.
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) {
        ASSERT_EQ(t == COMMEND_SRW_TABLE_STATS_LOCATOR ? 4 : 2, recordCount((COMMENDSrWriterServiceTable)t)) << t;
    }
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_)) << cfgtest::allLogged();
    // Needed before counting, as in the refusal tests: recordCount looks at the table as a whole.
    cleanup();
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) {
        EXPECT_EQ(t == COMMEND_SRW_TABLE_STATS_LOCATOR ? 2 : 1, recordCount((COMMENDSrWriterServiceTable)t))
            << "table " << t;
    }
    EXPECT_FALSE(writerRecord(OID, nullptr, nullptr));
    EXPECT_TRUE(writerRecord(OTHER_OID, nullptr, nullptr));
    EXPECT_EQ(0, ws()->destroyWriter(ws(), OID, worker_)) << "a second destroy finds nothing";
    // The caller's copy of the reference is unchanged by the destroy. The service has to notice by
    // itself that the record behind it is gone.
    EXPECT_EQ(0, ws()->assertLiveliness(ws(), &wr, worker_)) << "the reference is dead";
    /* Destroying the last writer empties every table. */
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OTHER_OID, worker_));
    cleanup();
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) EXPECT_EQ(0, recordCount((COMMENDSrWriterServiceTable)t));
}

/* HEARTBEAT octets: header, then id, flags, length, reader 0, writer,
 * first, last, count (little-endian). */
Bytes heartbeatMessage(uint32_t writerOid, uint32_t first, uint32_t last, int32_t count, uint8_t id, bool virtualPair)
{
    Bytes m = gentest::rtpsHeader();
    // The flags are those of an RTPS HEARTBEAT: little-endian, final and liveliness. The length is
    // 4 + 4 for the two entity ids, 8 + 8 for the sequence numbers and 4 for the count, which
    // makes 28. The virtual pair adds another 16, giving 44.
    gentest::putHeader(m, id, 0x01 | 0x02 | 0x04, virtualPair ? 44 : 28, true);
    // Entity ids are written in big-endian order whatever the endianness flag says, because RTPS
    // treats them as octets and not as a number.
    gentest::putBE32(m, 0);
    gentest::putBE32(m, writerOid);
    gentest::putSn(m, 0, first, true);
    gentest::putSn(m, 0, last, true);
    // The virtual range repeats the real one, so the test expects both pairs to carry the same
    // numbers.
    if (virtualPair) {
        gentest::putSn(m, 0, first, true);
        gentest::putSn(m, 0, last, true);
    }
    gentest::put32(m, (uint32_t)count, true);
    return m;
}

// The messages are compared as hex text, so that a mismatch shows the differing octets in the test
// output.
TEST_F(SrWriterServiceTest, LivelinessHeartbeatOctetForOctet)
{
    const VRAKSequenceNumber first = {0, 3}, last = {0, 12};
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty p = defaults();
    // The count is raised before it is put in a message. The call without a reader leaves it at
    // 40, and the first message sent carries 41.
    p.initialHeartbeatEpoch = 40;
    ASSERT_EQ(1, create(OID, &p, &wr, &first, &last));

    EXPECT_EQ(1, ws()->assertLiveliness(ws(), &wr, worker_)) << "no reader: success";
    EXPECT_TRUE(port_.messages.empty()) << "and nothing sent";
    COMMENDSrWriterServiceWriterRW rw;
    ASSERT_TRUE(writerRecord(OID, nullptr, &rw));
    EXPECT_EQ(40, rw.heartbeatCount);

    // One inactive reader is enough for a HEARTBEAT to be sent. The test for a failed send uses an
    // active one.
    changeWriter(OID, [](COMMENDSrWriterServiceWriterRW *w) { w->inactiveRemoteReaderCount = 1; });
    ASSERT_EQ(1, ws()->assertLiveliness(ws(), &wr, worker_)) << cfgtest::allLogged();
    ASSERT_EQ(1u, port_.messages.size());
    EXPECT_EQ(gentest::hex(heartbeatMessage(OID, 3, 12, 41, MIG_RTPS_HEARTBEAT, false)),
              gentest::hex(port_.messages[0]));

    // Batch mode selects 0x19, session mode alone selects 0x1B, and batch wins when both are set.
    // All three forms carry the virtual pair, unlike the plain HEARTBEAT above.
    struct KindCase {
        int32_t batch, session;
        uint8_t id;
    } kinds[] = {{1, 0, 0x19}, {0, 1, 0x1B}, {1, 1, 0x19}};
    // Continues from the message just sent. The prefix increment in the loop makes the expected
    // counts 42, 43 and 44, so the different kinds must share one counter.
    int32_t count = 41;
    for (const KindCase &k : kinds) {
        changeWriter(OID, [&](COMMENDSrWriterServiceWriterRW *w) {
            w->batchMode = k.batch;
            w->sessionMode = k.session;
        });
        ASSERT_EQ(1, ws()->assertLiveliness(ws(), &wr, worker_));
        EXPECT_EQ(gentest::hex(heartbeatMessage(OID, 3, 12, ++count, k.id, true)), gentest::hex(port_.messages.back()))
            << "batch " << k.batch << " session " << k.session;
    }

    /* A writer being destroyed: 0, silently, nothing sent. */
    changeWriter(OID, [](COMMENDSrWriterServiceWriterRW *w) { w->sampleListener = nullptr; });
    // The number sent so far is the reference value, since the messages of the earlier steps are
    // still in the list.
    const size_t sent = port_.messages.size();
    logtest::captured().clear();
    EXPECT_EQ(0, ws()->assertLiveliness(ws(), &wr, worker_));
    EXPECT_EQ(sent, port_.messages.size());
    EXPECT_TRUE(logtest::captured().empty()) << cfgtest::allLogged();
}

TEST_F(SrWriterServiceTest, AFailedSendFailsLivelinessAndKeepsTheGeneratorUsable)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    // Without a reader the call succeeds and sends nothing, so the failing port would never be
    // reached.
    changeWriter(OID, [](COMMENDSrWriterServiceWriterRW *w) { w->activeRemoteReaderCount = 1; });
    port_.sendOk = false;
    EXPECT_EQ(0, ws()->assertLiveliness(ws(), &wr, worker_));
    port_.sendOk = true;
    EXPECT_EQ(1, ws()->assertLiveliness(ws(), &wr, worker_));
    // Just the second attempt was recorded. The failed one must not linger and go out later, and
    // it must not block the next message either.
    ASSERT_EQ(1u, port_.messages.size());
}

TEST_F(SrWriterServiceTest, MatchedDestinationsCountOrList)
{
    VRAKWeakReference wr, otherWR;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    ASSERT_EQ(1, create(OTHER_OID, nullptr, &otherWR));
    COMMENDWriterServiceMatchedDestinationStatistics none;
    memset(&none, 0, sizeof none);
    insertStats(OID, addDestination("10.0.0.1", 7410), none);
    insertStats(OID, addDestination("10.0.0.2", 7411), none);
    // A destination of the other writer, which must appear neither in the count nor in the list.
    insertStats(OTHER_OID, addDestination("10.0.0.3", 7412), none);
    // Starts at an impossible value to show that the call writes the count.
    int32_t count = -1;
    ASSERT_EQ(1, ws()->getMatchedDestinations(ws(), &count, nullptr, &wr, worker_)) << cfgtest::allLogged();
    EXPECT_EQ(2, count) << "null array: count only";
    // Sized by the count from the first call, which is the intended use: ask with a null array,
    // make room, then ask again.
    ORXNetioLocator locators[2];
    ASSERT_EQ(1, ws()->getMatchedDestinations(ws(), &count, locators, &wr, worker_));
    ASSERT_EQ(2, count);
    std::vector<uint32_t> ports = {locators[0].port, locators[1].port};
    // The locators are filled in by the service and must be finalized by the caller. The ports are
    // copied out first because they are needed after that.
    for (ORXNetioLocator &l : locators) ORXNetioLocator_finalize(&l);
    // The order of the list is not part of what is tested, so both sides are compared sorted.
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ((std::vector<uint32_t>{7410, 7411}), ports);
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_));
    logtest::captured().clear();
    EXPECT_EQ(0, ws()->getMatchedDestinations(ws(), &count, nullptr, &wr, worker_));
    // The count still holds 2 from the listing, so finding 0 shows that it is reset even though
    // the call fails.
    EXPECT_EQ(0, count);
    EXPECT_TRUE(logtest::captured().empty()) << "a gone writer is not an error";
}

TEST_F(SrWriterServiceTest, LocalWriterStatisticsGetSetClear)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    COMMENDWriterServiceLocalWriterStatistics in;
    // Zeroing the whole record also settles its padding and the fields not set below, which the
    // memcmp further down depends on.
    memset(&in, 0, sizeof in);
    in.samplesPushedCount = 10;
    in.samplesPushedCountChange = 4;
    in.gapsSentBytes = 77;
    in.gapsSentBytesChange = 7;
    in.fragmentsPushedBytes = 123;
    ASSERT_EQ(1, ws()->setLocalWriterStatistics(ws(), &in, &wr, worker_));
    COMMENDWriterServiceLocalWriterStatistics out;
    // Filled with a pattern, so that any part the call leaves unwritten makes the comparison fail.
    memset(&out, 0xEE, sizeof out);
    // With 1 as the fifth argument the changes are returned as they stand and then cleared in the
    // writer. The next read passes 0, which clears nothing, and it shows the changes already at
    // zero and the totals kept.
    ASSERT_EQ(1, ws()->getLocalWriterStatistics(ws(), &out, &wr, 1, worker_));
    EXPECT_EQ(0, memcmp(&in, &out, sizeof in)) << "the changes as they were";
    ASSERT_EQ(1, ws()->getLocalWriterStatistics(ws(), &out, &wr, 0, worker_));
    EXPECT_EQ(10, out.samplesPushedCount) << "totals never cleared";
    EXPECT_EQ(0, out.samplesPushedCountChange);
    EXPECT_EQ(77, out.gapsSentBytes);
    EXPECT_EQ(0, out.gapsSentBytesChange);
    EXPECT_EQ(123, out.fragmentsPushedBytes);
    /* The writer's sequence numbers travel in the middle words. */
    COMMENDSrWriterServiceWriterStatistics view;
    // Reads the same octets in the service's own layout. Creation had set this sequence number to
    // 1, and finding 0 shows that the set replaces the whole record and not just the counters.
    memcpy(&view, &out, sizeof view);
    EXPECT_EQ(0u, view.first_available_sequence_number.low) << "overwritten by the set";
}

TEST_F(SrWriterServiceTest, MatchedSubscriptionStatistics)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    const MIGRtpsGuid reader = {1, 2, 3, 0x107}, stranger = {1, 2, 3, 0x207};
    insertReader(OID, reader, 5);
    // The lookup takes the writer's id from the reference, so this reader does not count as
    // matched with the writer under test although its record is in the table.
    insertReader(OTHER_OID, stranger, 9); /* same GUID word pattern under another writer */
    COMMENDWriterServiceMatchedSubscriptionStatistics out;
    // A pattern that is not zero tells an untouched record from one that was cleared. The call
    // returns 1 even so, which means that callers cannot detect an unmatched reader from the
    // result.
    memset(&out, 0xAB, sizeof out);
    const COMMENDWriterServiceMatchedSubscriptionStatistics untouched = out;
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatistics(ws(), &out, &stranger, &wr, 1, worker_));
    EXPECT_EQ(0, memcmp(&untouched, &out, sizeof out)) << "an unmatched reader leaves the record";
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatistics(ws(), &out, &reader, &wr, 1, worker_));
    EXPECT_EQ(5, out.samplesPushedCount);
    EXPECT_EQ(5, out.samplesPushedCountChange);
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatistics(ws(), &out, &reader, &wr, 0, worker_));
    EXPECT_EQ(5, out.samplesPushedCount);
    EXPECT_EQ(0, out.samplesPushedCountChange);
    // The record just read is changed in one field and written back as a whole, so the other
    // totals keep their values.
    out.gapsSentCount = 99;
    ASSERT_EQ(1, ws()->setMatchedSubscriptionStatistics(ws(), &out, &reader, &wr, worker_));
    COMMENDWriterServiceMatchedSubscriptionStatistics again;
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatistics(ws(), &again, &reader, &wr, 0, worker_));
    EXPECT_EQ(99, again.gapsSentCount);
}

// Looks records up by network address instead of by reader. The service has to match the locator
// against the destinations behind its statistics records.
TEST_F(SrWriterServiceTest, StatisticsByLocatorSumEquivalentDestinations)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    COMMENDWriterServiceMatchedDestinationStatistics a, b, c;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    memset(&c, 0, sizeof c);
    a.samplesPushedCount = 2;
    a.samplesPushedCountChange = 2;
    a.gapsSentBytes = 10;
    a.nackFragmentsReceivedCount = 1;
    // Large enough to stand out: if this destination were added in by mistake, the total would
    // read 1002 instead of 2.
    c.samplesPushedCount = 1000; /* another destination */
    const VRAKWeakReference dA = addDestination("10.0.0.1", 7410);
    insertStats(OID, dA, a);
    insertStats(OID, addDestination("10.0.0.9", 7419), c);
    // Built anew from the same address and port, so the match has to rest on the content of the
    // locator and not on a shared object or reference.
    ORXNetioLocatorInfo wanted = netiotest::fakeLocatorInfo("10.0.0.1", 7410);

    COMMENDWriterServiceMatchedSubscriptionStatistics sum;
    memset(&sum, 0, sizeof sum);
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatisticsByLocator(ws(), &sum, &wanted.locator, &wr, 1, worker_))
        << cfgtest::allLogged();
    EXPECT_EQ(2, sum.samplesPushedCount);
    EXPECT_EQ(2, sum.samplesPushedCountChange);
    EXPECT_EQ(10, sum.gapsSentBytes) << "gaps land in the record's GAP pair";
    COMMENDSrWriterServiceMatchedSubscriptionStatistics view;
    // The view in the service's own layout gives access to the fragment count under its own name.
    memcpy(&view, &sum, sizeof view);
    EXPECT_EQ(1, view.received_nack_fragment_count);
    memset(&sum, 0, sizeof sum);
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatisticsByLocator(ws(), &sum, &wanted.locator, &wr, 0, worker_));
    EXPECT_EQ(2, sum.samplesPushedCount);
    EXPECT_EQ(0, sum.samplesPushedCountChange) << "cleared by the first read";

    ORXNetioLocatorInfo nobody = netiotest::fakeLocatorInfo("10.0.0.5", 1);
    // As with an unmatched reader, a locator that nothing matches gives 1 and leaves the record as
    // it was. The pattern makes a cleared record visible as well.
    memset(&sum, 0x11, sizeof sum);
    const COMMENDWriterServiceMatchedSubscriptionStatistics asPassed = sum;
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatisticsByLocator(ws(), &sum, &nobody.locator, &wr, 0, worker_));
    EXPECT_EQ(0, memcmp(&asPassed, &sum, sizeof sum)) << "no equivalent destination";

    COMMENDWriterServiceMatchedSubscriptionStatistics set;
    memset(&set, 0, sizeof set);
    // Only this field is set. The push total of 2 must then read 0, because the set replaces the
    // destination's statistics and does not add to them.
    set.samplesPulledBytes = 4242;
    ASSERT_EQ(1, ws()->setMatchedSubscriptionStatisticsByLocator(ws(), &set, &wanted.locator, &wr, worker_));
    memset(&sum, 0, sizeof sum);
    ASSERT_EQ(1, ws()->getMatchedSubscriptionStatisticsByLocator(ws(), &sum, &wanted.locator, &wr, 0, worker_));
    EXPECT_EQ(4242, sum.samplesPulledBytes);
    EXPECT_EQ(0, sum.samplesPushedCount);
    (void)b;
}

TEST_F(SrWriterServiceTest, CountingIntoAReadersDestinations)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    COMMENDWriterServiceMatchedDestinationStatistics none;
    memset(&none, 0, sizeof none);
    // This reader area exists only as a local variable and is not in any table. The function under
    // test needs just the references in it.
    COMMENDSrWriterServiceRemoteReaderRW reader;
    memset(&reader, 0, sizeof reader);
    // Clearing is done explicitly because zeroed memory is not an empty reference: an empty one
    // has the slot value VRAK_WEAK_REFERENCE_SLOT_NONE.
    COMMENDSrWriterService_clearWeakReference(&reader.multicastStatsLocatorWR);
    reader.unicastLocatorCount = 2;
    reader.unicastStatsLocatorWR[0] = insertStats(OID, VRAKWeakReference{nullptr, 21, 1}, none);
    reader.unicastStatsLocatorWR[1] = insertStats(OID, VRAKWeakReference{nullptr, 22, 1}, none);
    // The argument before the worker chooses multicast with 1 and unicast with 0. The multicast
    // call comes first, so the counts of exactly 1 below prove that it did not spill over into the
    // unicast records.
    EXPECT_EQ(1, COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
                     service_, &reader, COMMEND_SRW_STATS_HEARTBEAT_SENT, 999, 0, 1, worker_))
        << "no multicast record: nothing counted, success";
    EXPECT_EQ(1, COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
                     service_, &reader, COMMEND_SRW_STATS_HEARTBEAT_SENT, 999, 0, 0, worker_));
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->statsLocatorCursor[2], &c, nullptr, worker_));
    for (const VRAKWeakReference &r : {reader.unicastStatsLocatorWR[0], reader.unicastStatsLocatorWR[1]}) {
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r));
        COMMENDSrWriterServiceStatsLocatorRW rw;
        ASSERT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &rw, (int32_t)sizeof rw, 0, 0));
        EXPECT_EQ(1, rw.statistics.heartbeatsSentCount);
        // The 999 passed in is ignored for heartbeats. A plain one has a submessage header of 4
        // octets and a body of 28, which makes 32.
        EXPECT_EQ(32, rw.statistics.heartbeatsSentBytes) << "a heartbeat is 32 bytes";
    }
    VRAKCursor_finish(c);
}

TEST_F(SrWriterServiceTest, CountingIntoReadersOfALocator)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    const VRAKWeakReference r1 = insertReader(OID, MIGRtpsGuid{1, 2, 3, 0x107}, 0);
    const VRAKWeakReference r2 = insertReader(OID, MIGRtpsGuid{1, 2, 3, 0x207}, 0);
    // A local locator record that lists two inserted readers. It is handed over directly, so it
    // needs no entry in the locator table.
    COMMENDWriterServiceLocatorRW locator;
    memset(&locator, 0, sizeof locator);
    locator.remoteReaderWR[0] = r1;
    locator.remoteReaderWR[1] = r2;
    locator.remoteReaderCount = 2;
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
    // A null reference counts for each reader in the slots, so both get one GAP of 24 bytes. The
    // next call names r2, and r1 must then stay at zero pulled samples.
    EXPECT_EQ(1, COMMENDSrWriterServiceMatchedStats_updateRemoteReader(&locator, nullptr, COMMEND_SRW_STATS_GAP_SENT,
                                                                       24, 0, c));
    EXPECT_EQ(1, COMMENDSrWriterServiceMatchedStats_updateRemoteReader(&locator, &r2, COMMEND_SRW_STATS_PULLED_COUNT, 0,
                                                                       0, c))
        << "a valid reference names one reader";
    // The clock is moved to a value seen nowhere else in the test, so the time found in both
    // readers can only come from the call that follows.
    time_.now = {2000, 5};
    EXPECT_EQ(
        1, COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator(service_, &locator, c));
    auto readerArea = [&](const VRAKWeakReference &r) {
        COMMENDSrWriterServiceRemoteReaderRW rw;
        EXPECT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r));
        EXPECT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &rw, (int32_t)sizeof rw, 0, 0));
        return rw;
    };
    const COMMENDSrWriterServiceRemoteReaderRW a1 = readerArea(r1), a2 = readerArea(r2);
    EXPECT_EQ(1, a1.matchedStatistics.sent_gap_count);
    EXPECT_EQ(24, a1.matchedStatistics.sent_gap_bytes);
    EXPECT_EQ(0, a1.matchedStatistics.pulled_sample_count);
    EXPECT_EQ(1, a2.matchedStatistics.sent_gap_count);
    EXPECT_EQ(1, a2.matchedStatistics.pulled_sample_count_change);
    EXPECT_TRUE(sameTime({2000, 5}, a1.timeOfLastVirtualHeartbeat));
    EXPECT_TRUE(sameTime({2000, 5}, a2.timeOfLastVirtualHeartbeat));

    // The generation is one ahead of the record's, so the slot no longer resolves. The first
    // reader in the list is still good, yet one dead reference is enough to make the whole call
    // return 0.
    locator.remoteReaderWR[1] = VRAKWeakReference{r2.manager, r2.slot, r2.generation + 1}; /* stale */
    logtest::captured().clear();
    EXPECT_EQ(0, COMMENDSrWriterServiceMatchedStats_updateRemoteReader(&locator, nullptr, COMMEND_SRW_STATS_GAP_SENT, 1,
                                                                       0, c));
    EXPECT_NE(std::string::npos, cfgtest::allLogged().find("!goto WR srw remote reader")) << cfgtest::allLogged();
    VRAKCursor_finish(c);
}

TEST_F(SrWriterServiceTest, ARemovedReaderGivesItsFragmentNodesBack)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    const VRAKWeakReference r = insertReader(OID, MIGRtpsGuid{1, 2, 3, 0x107}, 0);
    // Usage is compared with this baseline and not with zero, so the result does not depend on
    // what else holds nodes.
    VRAKFastBufferPoolInfo before;
    VRAKFastBufferPool_getInfo(service_->fragmentsToSendNodePool, &before);
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r));
    auto *rw = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
    ASSERT_NE(nullptr, rw);
    // insertReader stored a zeroed area, and the list has to be initialized before the first node
    // is added.
    VRAKInlineList_init(&rw->nackFragList);
    for (int i = 0; i < 3; ++i) {
        auto *node = (VRAKInlineListNode *)VRAKFastBufferPool_getBuffer(service_->fragmentsToSendNodePool);
        ASSERT_NE(nullptr, node);
        VRAKInlineList_addNodeToBackEA(&rw->nackFragList, node);
    }
    // The cursor must be finished before the destroy, which has to reach the same reader record.
    VRAKCursor_finish(c);
    VRAKFastBufferPoolInfo held;
    VRAKFastBufferPool_getInfo(service_->fragmentsToSendNodePool, &held);
    EXPECT_EQ(before.buffersInUse + 3, held.buffersInUse);
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_));
    // The nodes are counted after cleanup(), once the removed reader record has been dealt with.
    // The three nodes belong to the record, and losing them there would shrink the pool for good.
    cleanup();
    VRAKFastBufferPoolInfo after;
    VRAKFastBufferPool_getInfo(service_->fragmentsToSendNodePool, &after);
    EXPECT_EQ(before.buffersInUse, after.buffersInUse);
}

// The starting state of one locator record, written compactly. The number of references also
// becomes the record's reader count, and the slots beyond them are filled with empty references.
struct LocatorSlots {
    VRAKWeakReference destination;
    std::vector<VRAKWeakReference> readers; /* empty references stand for empty slots */
    uint16_t filtered;
};

TEST_F(SrWriterServiceTest, InvalidatingAFilterPacksTheLocatorSlots)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    const MIGRtpsGuid guid = {0x11, 0x22, 0x33, 0x107};
    const VRAKWeakReference d1 = {nullptr, 31, 1}, d2 = {nullptr, 32, 1};
    COMMENDSrWriterServiceRemoteReaderRW rw;
    memset(&rw, 0, sizeof rw);
    rw.filterIndex = 5;
    // The two destinations are how the service gets from the reader to its locator records: each
    // of them, with the writer's id, is the key of a record inserted below.
    rw.unicastLocatorCount = 2;
    rw.unicastDestinationWR[0] = d1;
    rw.unicastDestinationWR[1] = d2;
    const VRAKWeakReference r = insertReader(OID, guid, rw);
    // A made-up manager keeps x, y and z distinct from the reader under test. They name no real
    // records and serve only for comparison.
    VRAKWeakReferenceManager *other = reinterpret_cast<VRAKWeakReferenceManager *>(0x10);
    const VRAKWeakReference x = {other, 90, 1}, y = {other, 91, 1}, z = {other, 92, 1};
    const VRAKWeakReference empty = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    auto putLocator = [&](const LocatorSlots &l) {
        COMMENDWriterServiceLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = OID;
        key.locatorWR = l.destination;
        COMMENDWriterServiceLocatorRW area;
        memset(&area, 0, sizeof area);
        // All slots are set to empty first, since the zeroes from memset would not count as empty
        // references.
        for (auto &slot : area.remoteReaderWR) slot = empty;
        for (size_t i = 0; i < l.readers.size(); ++i) area.remoteReaderWR[i] = l.readers[i];
        area.remoteReaderCount = (uint16_t)l.readers.size();
        area.filteredReaderCount = l.filtered;
        adoptLocatorRecord(service_, insert(service_->locatorCursor[2], key, area), worker_);
    };
    // Removing r turns {r, x} with 2 filtered into {x} with 1 filtered. In the second record {y,
    // r, z} becomes {y, z}. Its filtered count is an unsigned 16-bit value, so taking one from 0
    // would give 65535.
    putLocator({d1, {r, x}, 2});
    putLocator({d2, {y, r, z}, 0}); /* a count already at 0 stays there */
    ASSERT_EQ(1, ws()->invalidateRemoteReaderFilter(ws(), OID, &guid, worker_)) << cfgtest::allLogged();

    // Starts a fresh cursor on each call and returns a copy. The same helper can then be used
    // after the first and the second invalidation.
    auto slotsOf = [&](const VRAKWeakReference &destination) {
        COMMENDWriterServiceLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = OID;
        key.locatorWR = destination;
        VRAKCursor *c = nullptr;
        COMMENDWriterServiceLocatorRW area;
        memset(&area, 0, sizeof area);
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &key));
        EXPECT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &area, (int32_t)sizeof area, 0, 0));
        VRAKCursor_finish(c);
        return area;
    };
    const COMMENDWriterServiceLocatorRW a1 = slotsOf(d1), a2 = slotsOf(d2);
    EXPECT_EQ(1, a1.remoteReaderCount);
    EXPECT_EQ(1, a1.filteredReaderCount);
    EXPECT_EQ(0, VRAKWeakReference_compare(&x, &a1.remoteReaderWR[0])) << "the last reader moved into the gap";
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&a1.remoteReaderWR[1]));
    EXPECT_EQ(2, a2.remoteReaderCount);
    EXPECT_EQ(0, a2.filteredReaderCount) << "not wrapped below zero";
    EXPECT_EQ(0, VRAKWeakReference_compare(&y, &a2.remoteReaderWR[0]));
    EXPECT_EQ(0, VRAKWeakReference_compare(&z, &a2.remoteReaderWR[1]));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&a2.remoteReaderWR[2]));

    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r));
    COMMENDSrWriterServiceRemoteReaderRW after;
    ASSERT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &after, (int32_t)sizeof after, 0, 0));
    VRAKCursor_finish(c);
    EXPECT_EQ(COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE, after.filterIndex);

    /* Again: the reader is in no slot any more; nothing changes. */
    ASSERT_EQ(1, ws()->invalidateRemoteReaderFilter(ws(), OID, &guid, worker_));
    // The counts must not drop a second time. The reader still names both destinations, so the
    // service has to check that it is really in a slot before it takes one off.
    EXPECT_EQ(1, slotsOf(d1).remoteReaderCount);
    EXPECT_EQ(2, slotsOf(d2).remoteReaderCount);
}

TEST_F(SrWriterServiceTest, InvalidatingAFilterOfAReaderWithoutLocatorsOrUnknown)
{
    VRAKWeakReference wr;
    ASSERT_EQ(1, create(OID, nullptr, &wr));
    const MIGRtpsGuid plain = {0x11, 0x22, 0x33, 0x107}, unknown = {0x11, 0x22, 0x33, 0x207},
                      dangling = {0x11, 0x22, 0x33, 0x307};
    // A reader with no destinations gives the service no locator record to visit, so the call
    // succeeds with only the index to change.
    COMMENDSrWriterServiceRemoteReaderRW rw;
    memset(&rw, 0, sizeof rw);
    rw.filterIndex = 3;
    insertReader(OID, plain, rw);
    EXPECT_EQ(1, ws()->invalidateRemoteReaderFilter(ws(), OID, &plain, worker_)) << "only the index is reset";

    logtest::captured().clear();
    EXPECT_EQ(0, ws()->invalidateRemoteReaderFilter(ws(), OID, &unknown, worker_));
    // The line has to name the writer and the first three words of the GUID, so that the missing
    // reader can be identified from the log.
    EXPECT_NE(std::string::npos, cfgtest::allLogged().find("0x000001C2,0x00000011,0x00000022,0x00000033"))
        << cfgtest::allLogged();

    rw.unicastLocatorCount = 1;
    // The reader itself exists, but its destination leads to no locator record. This makes the
    // failure occur partway, after the reader has been found.
    rw.unicastDestinationWR[0] = VRAKWeakReference{nullptr, 77, 1}; /* no such locator record */
    const VRAKWeakReference d = insertReader(OID, dangling, rw);
    EXPECT_EQ(0, ws()->invalidateRemoteReaderFilter(ws(), OID, &dangling, worker_));
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &d));
    COMMENDSrWriterServiceRemoteReaderRW after;
    ASSERT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &after, (int32_t)sizeof after, 0, 0));
    VRAKCursor_finish(c);
    // Fixes the order of the steps: the locators come first and the index is reset last. Resetting
    // it earlier would mark the filter as gone while the locator slots still counted the reader.
    EXPECT_EQ(3, after.filterIndex) << "kept when a locator step fails";
}

} // namespace
