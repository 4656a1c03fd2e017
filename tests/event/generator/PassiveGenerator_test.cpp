/*
 * Tests the passive event generator, which fires nothing by itself: a posted event runs only
 * inside a fireWithParams call, on the thread that makes the call. Time comes from a mock clock
 * that the tests move by whole seconds, so whether an event is due is exact. A typical test posts
 * events relative to t0_, runs one or more firing cycles, then compares what the recording
 * listener collected with what is left on the pending list. The last test builds its own generator
 * and worker to look at the activity context from inside a listener.
 */
#include "event/passiveGenerator/PassiveGenerator.h"

#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/worker/Worker.h"
#include "EventGeneratorTestSupport.h"
#include "support/EventTestSupport.h"

namespace {

using eventtest::plus;
using eventtest::seconds;
using generatortest::cookieOf;

/* A listener that records the first cookie byte of each firing and, through
 * a small table of behaviours, returns keep/drop and re-arming times. */
struct RecordingListener {
    // Must stay the first member: the generator knows only this part, and onEvent casts its
    // address back to the whole RecordingListener.
    struct ORXEventListener parent;
    std::vector<int> fired;
    std::vector<std::thread::id> threads;
    // The result of onEvent: 0 drops the fired event, 1 keeps it pending at the time written to
    // newTime.
    int32_t keep = 0;
    struct ORXNtpTime rearmDelta = {0, 0};
    /* When set, the listener re-posts its own cookie on this generator. */
    struct ORXEventGenerator *repostOn = nullptr;
    // An absolute time, unlike rearmDelta, which counts from the moment of firing.
    struct ORXNtpTime repostTime = {0, 0};
};

// Records the call, then writes newTime on each firing, even when keep is 0 and the time goes
// unused. A repost comes last and runs while the generator is still busy firing this same event.
// newSnooze is left untouched.
int32_t onEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                const struct ORXNtpTime *now, const struct ORXNtpTime *, const struct ORXNtpTime *,
                const struct ORXEventCookie *cookie, struct VRAKWorker *)
{
    RecordingListener *self = (RecordingListener *)listener;
    self->fired.push_back(cookie->u.bytes[0]);
    self->threads.push_back(std::this_thread::get_id());
    *newTime = plus(*now, self->rearmDelta);
    (void)newSnooze;
    if (self->repostOn != nullptr) {
        const struct ORXNtpTime zero = {0, 0};
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function must return one.
        EXPECT_EQ(
            ORXEventGenerator_postEvent(self->repostOn, &self->repostTime, &zero, &self->parent, cookie, 1, nullptr),
            1);
    }
    return self->keep;
}

// Gives each test a new generator with default properties and one listener, whose fields the test
// sets before it fires. Offsets count from t0_, not from the current mock time: once the clock has
// advanced by 1 s, an event posted with offset 2 is due after 1 s more.
class PassiveGeneratorTest : public generatortest::MockClockFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only leaves that function; the wrapper stops here too,
        // before clock_ is used.
        ASSERT_NO_FATAL_FAILURE(MockClockFixture::SetUp());
        generator_ = ORXEventPassiveGenerator_new(clock_, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        listener_.parent.onEvent = onEvent;
    }
    void TearDown() override
    {
        // The generator was made on clock_, so it goes before the base class takes its own state
        // down.
        ORXEventPassiveGenerator_delete(generator_);
        MockClockFixture::TearDown();
    }
    // Returns 1 when the generator took the event and 0 when it refused. Since the listener is the
    // same each time, the cookie bytes and their length decide whether a posting adds an event or
    // re-times a pending one.
    int32_t post(int id, int64_t offsetSec, int32_t cookieLength = 1)
    {
        const struct ORXNtpTime time = plus(t0_, seconds(offsetSec));
        const struct ORXNtpTime snooze = {0, 0};
        const struct ORXEventCookie cookie = cookieOf(id);
        return ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, &listener_.parent, &cookie,
                                           cookieLength, nullptr);
    }
    int32_t pendingCount() { return VRAKInlineList_getSize(&generator_->pendingList); }

    eventtest::LogCapture log_;
    struct ORXEventPassiveGenerator *generator_ = nullptr;
    RecordingListener listener_;
};

TEST_F(PassiveGeneratorTest, FiresDueEventsOnTheCallersThreadAndDropsOnFalse)
{
    ASSERT_EQ(post(1, 0), 1);
    ASSERT_EQ(post(2, 5), 1);
    EXPECT_EQ(ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr), 1);
    // Fatal on purpose: the next line reads threads[0], which exists only if one firing was
    // recorded.
    ASSERT_EQ(listener_.fired, std::vector<int>({1}));
    EXPECT_EQ(listener_.threads[0], std::this_thread::get_id());
    EXPECT_EQ(pendingCount(), 1); /* dropped, the later one still waits */
    ORXMockClock_advanceSeconds(clock_, 5);
    // A maximum of 0 does not mean "fire none": the one due event still fires, as it does with -1.
    EXPECT_EQ(ORXEventPassiveGenerator_fireWithParams(generator_, 0, nullptr, nullptr), 1);
    EXPECT_EQ(listener_.fired, std::vector<int>({1, 2}));
    EXPECT_EQ(pendingCount(), 0);
}

// Fired at t0, the event re-arms at t0 + 2. The second cycle still runs at t0 and must leave it
// alone; the third runs at t0 + 2, fires it and keeps it pending for t0 + 4.
TEST_F(PassiveGeneratorTest, ListenerResultReArmsAtNewTime)
{
    listener_.keep = 1;
    listener_.rearmDelta = seconds(2);
    ASSERT_EQ(post(7, 0), 1);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr); /* not due yet */
    EXPECT_EQ(listener_.fired.size(), 1u);
    ORXMockClock_advanceSeconds(clock_, 2);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    EXPECT_EQ(listener_.fired.size(), 2u);
    EXPECT_EQ(pendingCount(), 1);
}

// An event re-armed at the current time is due again at once, yet each call fires it just one
// time. Two calls therefore give two firings, and a single call does not loop on it.
TEST_F(PassiveGeneratorTest, KeepingNewTimeZeroFiresAgainNextCycle)
{
    listener_.keep = 1; /* newTime left at now + 0 */
    ASSERT_EQ(post(3, 0), 1);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    EXPECT_EQ(listener_.fired.size(), 2u);
}

// The second posting has the same listener, cookie and length, so it moves the pending event from
// t0 + 10 to t0 + 1 and the count stays 1. Length 0 never matches, not even an identical posting,
// so the last two postings bring the count to 3.
TEST_F(PassiveGeneratorTest, MatchingCookieReTimesInPlaceAndZeroLengthAlwaysAdds)
{
    ASSERT_EQ(post(4, 10), 1);
    ASSERT_EQ(post(4, 1), 1);
    EXPECT_EQ(pendingCount(), 1);
    struct ORXEvent *event = (struct ORXEvent *)VRAKInlineList_getFirst(&generator_->pendingList);
    EXPECT_EQ(event->time.sec, t0_.sec + 1);
    ASSERT_EQ(post(4, 3, 0), 1);
    ASSERT_EQ(post(4, 3, 0), 1);
    EXPECT_EQ(pendingCount(), 3);
}

struct SkipCase {
    int dueCount;           /* of five events, the first posted ones are due */
    std::vector<int> fired; /* in firing order */
};

class PassiveMaximumTest : public PassiveGeneratorTest, public ::testing::WithParamInterface<SkipCase> {};

// With five pending and a maximum of 2, three due events are skipped, counted from the newest;
// events not yet due do not use up the skip. With four due, event 4 is passed over, 3, 2 and 1 are
// skipped, and only 0 fires. With five due, 4, 3 and 2 are skipped, and 0 fires before 1.
TEST_P(PassiveMaximumTest, MaximumSkipsTheFrontOfThePendingList)
{
    /* Events 0..4; pending list order is 4,3,2,1,0 (newest first). */
    for (int i = 0; i < 5; ++i) {
        // Offset 100 stays out of reach because this test never advances the clock.
        ASSERT_EQ(post(i, i < GetParam().dueCount ? 0 : 100), 1);
    }
    EXPECT_EQ(ORXEventPassiveGenerator_fireWithParams(generator_, 2, nullptr, nullptr), 1);
    EXPECT_EQ(listener_.fired, GetParam().fired);
}

// The suffix must differ between cases, so two cases with the same dueCount would clash.
INSTANTIATE_TEST_SUITE_P(Cases, PassiveMaximumTest,
                         ::testing::Values(SkipCase{3, {}}, /* skip 3 of 3 due */
                                           SkipCase{5, {0, 1}}, SkipCase{4, {0}}),
                         [](const auto &caseInfo) { return "due" + std::to_string(caseInfo.param.dueCount); });

// The listener both reposts its cookie for t0 + 5 and asks to be kept at t0 + 1. The repost wins,
// and exactly one event remains; two would mean that the fired copy was re-armed beside it.
TEST_F(PassiveGeneratorTest, RepostFromOwnListenerKeepsFiredCopyFromReArming)
{
    listener_.keep = 1;
    listener_.rearmDelta = seconds(1);
    listener_.repostOn = &generator_->parent;
    listener_.repostTime = plus(t0_, seconds(5));
    ASSERT_EQ(post(9, 0), 1);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    ASSERT_EQ(pendingCount(), 1);
    struct ORXEvent *event = (struct ORXEvent *)VRAKInlineList_getFirst(&generator_->pendingList);
    EXPECT_EQ(event->time.sec, t0_.sec + 5); /* the new posting, not the re-armed t0 + 1 */
}

/* Hundreds of events told apart by cookies of one length (the event index
 * grows and rehashes under them): a posting re-times its own event in
 * place, also once the events fired and were re-armed, and a cookie of
 * another length or another listener is another event. */
class PassiveManyCookiesTest : public PassiveGeneratorTest, public ::testing::WithParamInterface<int32_t> {
protected:
    /* Event i's cookie: its low byte first, its high byte last of length. */
    int32_t postNumbered(int i, int64_t offsetSec, int32_t length, struct ORXEventListener *listener)
    {
        struct ORXEventCookie cookie = cookieOf(i & 0xFF);
        // Numbers such as 187, 443 and 699 share the low byte 187 and differ only in the last
        // byte, by 0, 1 and 2, so a match has to compare the full length. With length 1 the first
        // and last byte are the same one, and nothing is added.
        cookie.u.bytes[length - 1] = (unsigned char)(cookie.u.bytes[length - 1] + (length > 1 ? i >> 8 : 0));
        const struct ORXNtpTime time = plus(t0_, seconds(offsetSec));
        const struct ORXNtpTime snooze = {0, 0};
        return ORXEventGenerator_postEvent(&generator_->parent, &time, &snooze, listener, &cookie, length, nullptr);
    }
};

TEST_P(PassiveManyCookiesTest, APostingFindsItsEventAmongHundreds)
{
    const int32_t length = GetParam();
    // One byte tells only 256 events apart; a higher number would re-time an earlier event instead
    // of adding one.
    const int count = length == 1 ? 256 : 700;
    for (int i = 0; i < count; ++i) ASSERT_EQ(postNumbered(i, 100, length, &listener_.parent), 1);
    for (int i = 0; i < count; ++i) ASSERT_EQ(postNumbered(i, 1, length, &listener_.parent), 1);
    ASSERT_EQ(pendingCount(), count);
    RecordingListener other;
    other.parent.onEvent = onEvent;
    ASSERT_EQ(postNumbered(3, 100, length, &other.parent), 1);
    // Same bytes as event 3 but another length. 64 is the longest cookie accepted, so that case
    // goes down to 63 instead of up.
    ASSERT_EQ(postNumbered(3, 100, length == 64 ? 63 : length + 1, &listener_.parent), 1);
    ASSERT_EQ(pendingCount(), count + 2);

    listener_.keep = 1;
    listener_.rearmDelta = seconds(10);
    ORXMockClock_advanceSeconds(clock_, 1);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    EXPECT_EQ(listener_.fired.size(), (size_t)count);
    // The fired events now wait for t0 + 11. Re-timing them to t0 + 2 makes them fire in the next
    // cycle; an event the posting failed to find would show up as an extra one in the count.
    for (int i = 0; i < count; ++i) ASSERT_EQ(postNumbered(i, 2, length, &listener_.parent), 1);
    EXPECT_EQ(pendingCount(), count + 2);
    ORXMockClock_advanceSeconds(clock_, 1);
    ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr);
    EXPECT_EQ(listener_.fired.size(), 2u * (size_t)count);
    // The two extra events wait for t0 + 100 while the clock only reaches t0 + 2, so the firing
    // totals are exact multiples of count.
    EXPECT_TRUE(other.fired.empty());
}

INSTANTIATE_TEST_SUITE_P(CookieLengths, PassiveManyCookiesTest, ::testing::Values(1, 5, 16, 64),
                         [](const auto &caseInfo) { return "length" + std::to_string(caseInfo.param); });

TEST_F(PassiveGeneratorTest, PoolExhaustionIsReportedAsFailure)
{
    // Replaces the generator from SetUp; TearDown then deletes whichever one generator_ points to.
    ORXEventPassiveGenerator_delete(generator_);
    struct ORXEventPassiveGeneratorProperty property = ORX_EVENT_PASSIVE_GENERATOR_PROPERTY_DEFAULT;
    // A single record that cannot grow: the first event takes it, and a second event finds none.
    property.eventPoolInitialCount = 1;
    property.eventPoolMaximalCount = 1;
    property.eventPoolIncrement = 0;
    generator_ = ORXEventPassiveGenerator_new(clock_, &property, nullptr);
    ASSERT_NE(generator_, nullptr);
    EXPECT_EQ(post(1, 0), 1);
    EXPECT_EQ(post(1, 3), 1); /* re-time: no new record needed */
    EXPECT_EQ(post(2, 0), 0); /* lost: must not pass as success */
    EXPECT_TRUE(log_.contains("!create event"));
    EXPECT_EQ(pendingCount(), 1);
}

TEST_F(PassiveGeneratorTest, RefusesBadArguments)
{
    EXPECT_EQ(ORXEventPassiveGenerator_new(nullptr, nullptr, nullptr), nullptr);
    // One past the longest cookie length, then a negative one; neither may leave an event behind.
    EXPECT_EQ(post(1, 0, 65), 0);
    EXPECT_EQ(post(1, 0, -1), 0);
    EXPECT_EQ(pendingCount(), 0);
}

/* Activity: an event with a resource pushes the generator's GUID entry and
 * its own on the worker's activity context while its listener runs. */
struct ActivityListener {
    struct ORXEventListener parent;
    uint32_t depthSeen = 0;
    const void *entries[2] = {nullptr, nullptr};
    struct ORXOsapiContext *context = nullptr;
};

// Copies the context while the call lasts, because the entries are popped again by the time
// fireWithParams returns. Returning 0 drops the event.
int32_t onActivityEvent(const struct ORXEventListener *listener, struct ORXNtpTime *, struct ORXNtpTime *,
                        const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXNtpTime *,
                        const struct ORXEventCookie *, struct VRAKWorker *)
{
    ActivityListener *self = (ActivityListener *)listener;
    self->depthSeen = self->context->depth;
    self->entries[0] = self->context->entries[0].resource;
    self->entries[1] = self->context->entries[1].resource;
    return 0;
}

TEST(PassiveGeneratorActivityTest, PushesGuidAndEventResourcesOnTheWorkersContext)
{
    eventtest::LogCapture log;
    struct ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
    struct ORXClock *clock = ORXMockClock_new(&clockProperty);
    const uint32_t prefix[3] = {1, 2, 3};
    struct ORXEventPassiveGenerator *generator = ORXEventPassiveGenerator_new(clock, nullptr, prefix);
    ASSERT_NE(generator, nullptr);

    struct ORXOsapiContextEntry entries[4];
    struct ORXOsapiContext context;
    memset(&context, 0, sizeof(context));
    context.entries = entries;
    context.capacity = 4;
    struct VRAKWorker worker;
    memset(&worker, 0, sizeof(worker));
    worker.activityContext = &context;

    ActivityListener listener;
    listener.parent.onEvent = onActivityEvent;
    listener.context = &context;
    struct ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = 0x1C1;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
    info.activityResource.resource.format = "x=%d";
    info.activityResource.parameterStorage[0] = 42;

    struct ORXNtpTime now;
    ORXClock_getTime(clock, &now);
    const struct ORXNtpTime zero = {0, 0};
    const struct ORXEventCookie cookie = cookieOf(1);
    ASSERT_EQ(ORXEventGenerator_postEvent(&generator->parent, &now, &zero, &listener.parent, &cookie, 1, &info), 1);
    struct ORXEvent *event = (struct ORXEvent *)VRAKInlineList_getFirst(&generator->pendingList);
    /* The resource points at the event's own copy of the parameters. */
    EXPECT_EQ(event->activityInfo.activityResource.resource.params,
              (const void *)event->activityInfo.activityResource.parameterStorage);
    // Taken before firing, since the event is dropped there; afterwards the address is only
    // compared, never followed.
    const void *eventResource = &event->activityInfo.activityResource.resource;

    ASSERT_EQ(ORXEventPassiveGenerator_fireWithParams(generator, -1, &worker, nullptr), 1);
    EXPECT_EQ(listener.depthSeen, 2u);
    // The generator's entry lies below the event's own, so the outer activity comes first.
    EXPECT_EQ(listener.entries[0], (const void *)&generator->activityResource);
    EXPECT_EQ(listener.entries[1], eventResource);
    // The prefix supplies three words; the fourth is the entityWord posted with the event.
    EXPECT_EQ(generator->guid[3], 0x1C1u);
    // Each push was matched by a pop once the listener returned.
    EXPECT_EQ(context.depth, 0u);

    ORXEventPassiveGenerator_delete(generator);
    ORXMockClock_delete(clock);
}

} // namespace
