/* The UDP event thread: ownership of what it is given, posting (times,
 * cookies, the queue bound) and deletion. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "clock/Clock.h"
#include "support/AllocFailureWalk.h"
#include "transport/TransportLogTest.h"
#include "transport/udp/UdpEventThread.h"
#include "vrak/worker/Worker.h"
#include "support/Poll.h"

namespace {

using namespace std::chrono_literals;
using transporttest::TransportLogTest;

/* The captured lines under their lock (other threads log meanwhile). */
bool seen(const char *text) { return logtest::countLogged(text) > 0; }

// The event thread only ever sees a pointer to parent. Because parent is the first member, count()
// can cast that pointer back to the whole Counter, so it has to stay first.
struct Counter {
    struct ORXEventListener parent;
    std::atomic<int> fired{0};
    std::atomic<int> lastByte{-1};
};

// Runs on the event thread while the test thread polls, which is why both results are atomics.
int32_t count(const struct ORXEventListener *listener, struct ORXNtpTime *, struct ORXNtpTime *,
              const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXNtpTime *,
              const struct ORXEventCookie *cookie, struct VRAKWorker *)
{
    Counter *c = (Counter *)listener;
    // Stored before fired is raised: a test that has seen fired reach 1 can then read lastByte
    // without racing the callback. Byte 3 is the last of a four-byte cookie, so {1, 2, 3, 4}
    // yields 4 and shows that the whole cookie arrived.
    c->lastByte = cookie->u.bytes[3];
    c->fired.fetch_add(1);
    return 0;
}

using testsupport::pollUntil;

class UdpEventThread : public TransportLogTest {};

TEST_F(UdpEventThread, DefaultsMakeAndReleaseTheirOwnParts)
{
    ZEPH_Transport_UDP_EventThread *t = ZEPH_Transport_UDP_EventThread_new(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->workerFactoryGiven, 0);
    EXPECT_EQ(t->clockGiven, 0);
    EXPECT_EQ(t->generator->property.threadPriority, 0);
    EXPECT_EQ(t->generator->property.threadStackSize, -1);
    EXPECT_EQ(t->generator->property.threadOptions, 0x12);
    // The posted event keeps pointing at c.parent, so the thread is deleted before c leaves scope.
    Counter c{{count}};
    const unsigned char cookie[4] = {1, 2, 3, 4};
    // The null time asks for no delay, so the event is due at once and the poll below can wait for
    // it.
    ASSERT_EQ(ZEPH_Transport_UDP_EventThread_post_event(t, nullptr, &c.parent, cookie, 4, nullptr), 1);
    EXPECT_TRUE(pollUntil([&] { return c.fired.load() == 1; }));
    EXPECT_EQ(c.lastByte.load(), 4);
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(t), 1);
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(nullptr), 1);
}

TEST_F(UdpEventThread, GivenFactoryAndClockOutliveIt)
{
    ZEPH_Transport_UDP_EventThreadProperty p{};
    p.stackSize = -1;
    p.options = 0x12;
    p.cpu = 3;
    p.workerFactory = VRAKWorkerFactory_new(16);
    p.clock = ORXMonotonicClock_new();
    strcpy(p.threadName, "tEvt");
    ASSERT_NE(p.workerFactory, nullptr);
    ASSERT_NE(p.clock, nullptr);
    ZEPH_Transport_UDP_EventThread *t = ZEPH_Transport_UDP_EventThread_new(&p);
    ASSERT_NE(t, nullptr);
    // A cpu number becomes one bit of the bitmap: cpu 3 gives 1 << 3, which is 8, in word 0.
    EXPECT_EQ(t->generator->property.threadCpuBitmap.words[0], 1u << 3);
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(t), 1);
    /* Still usable: delete did not free them. */
    struct ORXNtpTime now;
    EXPECT_EQ(ORXClock_getTime(p.clock, &now), 1);
    // The clock and the factory go only after the event thread that was using them.
    ORXMonotonicClock_delete(p.clock);
    VRAKWorkerFactory_delete(p.workerFactory);

    p.workerFactory = nullptr;
    p.clock = nullptr;
    // With cpu 32 no bit is expected in any word, so the thread is created without a processor
    // choice instead of failing.
    p.cpu = 32;
    t = ZEPH_Transport_UDP_EventThread_new(&p);
    ASSERT_NE(t, nullptr);
    for (uint32_t w : t->generator->property.threadCpuBitmap.words) {
        EXPECT_EQ(w, 0u);
    }
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(t), 1);
}

TEST(UdpEventThreadTime, FireTimeSaturates)
{
    struct Case {
        const char *name;
        struct ORXNtpTime now, delay, fire;
    };
    // The largest seconds value; a time that holds it counts as infinite even with a zero
    // fraction, and the result is then {MAX, 0xFFFFFFFF}. In the last case the two half-second
    // fractions carry one second, so MAX - 1 + 1 + 1 passes the bound and is clamped to the same
    // value.
    const int64_t MAX = 0xFFFFFFFF;
    const Case cases[] = {
        {"zero delay", {5, 7}, {0, 0}, {5, 7}},
        {"plain sum with carry", {5, 0x80000000u}, {1, 0x80000000u}, {7, 0}},
        {"infinite delay", {5, 7}, {MAX, 0}, {MAX, 0xFFFFFFFFu}},
        {"infinite now", {MAX, 0}, {1, 0}, {MAX, 0xFFFFFFFFu}},
        {"carry at the bound", {MAX - 1, 0x80000000u}, {1, 0x80000000u}, {MAX, 0xFFFFFFFFu}},
    };
    for (const Case &c : cases) {
        struct ORXNtpTime fire;
        ZEPH_Transport_UDP_EventThread_fireTime(&fire, &c.now, &c.delay);
        EXPECT_EQ(fire.sec, c.fire.sec) << c.name;
        EXPECT_EQ(fire.frac, c.fire.frac) << c.name;
    }
}

TEST_F(UdpEventThread, QueueIsBoundedAndBadCookiesRefused)
{
    ZEPH_Transport_UDP_EventThread *t = ZEPH_Transport_UDP_EventThread_new(nullptr);
    ASSERT_NE(t, nullptr);
    Counter c{{count}};
    // Far enough ahead that no event fires and frees its place during the test, which makes the
    // accepted count exact.
    const struct ORXNtpTime hour = {3600, 0};
    int accepted = 0;
    // The last 100 posts find the queue full and return 0, adding nothing to accepted.
    for (uint32_t i = 0; i < ZEPH_TRANSPORT_UDP_EVENT_THREAD_QUEUE_MAX + 100; ++i) {
        accepted += ZEPH_Transport_UDP_EventThread_post_event(t, &hour, &c.parent, &i, (int32_t)sizeof(i), nullptr);
    }
    EXPECT_EQ(accepted, ZEPH_TRANSPORT_UDP_EVENT_THREAD_QUEUE_MAX);
    EXPECT_TRUE(seen("!add event"));
    /* A cookie larger than an event holds. */
    unsigned char big[ORX_EVENT_COOKIE_SIZE + 1] = {0};
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_post_event(t, nullptr, &c.parent, big, (int32_t)sizeof(big), nullptr), 0);
    EXPECT_EQ(c.fired.load(), 0);
    /* Queued events do not hold delete up. */
    EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(t), 1);
}

TEST(UdpEventThreadAlloc, CreationUnwindsCompletely)
{
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [] {
            ZEPH_Transport_UDP_EventThread *t = ZEPH_Transport_UDP_EventThread_new(nullptr);
            if (t == nullptr) {
                // False reports a creation that failed cleanly, true one that succeeded and was
                // deleted again.
                return false;
            }
            EXPECT_EQ(ZEPH_Transport_UDP_EventThread_delete(t), 1);
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    // Keeps the test from passing when hardly any allocation was made to fail.
    EXPECT_GE(r.failurePoints, 5);
}

} // namespace
