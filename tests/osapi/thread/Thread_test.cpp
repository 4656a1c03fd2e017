/* Threads: names, priorities, sleep, the start hand-shake, joinable threads,
 * worker hooks, contexts and CPU times. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>

#include "support/ParamName.h"
#include "support/OsapiLogFixture.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/Context.h"
#include "osapi/thread/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

/* ---- Names ------------------------------------------------------------- */

struct NameCase {
    const char *prefix;
    // Printed in hex with at least two digits and filled with # to four places: 5 gives ##05 and
    // 256 gives #100. A negative index means none and leaves ####.
    int32_t index;
    const char *suffix;
    const char *expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.expected; }

class ThreadName : public osapitest::LogCaptureTest, public ::testing::WithParamInterface<NameCase> {};

// A name has at most 15 characters: up to 8 of the prefix, 4 for the index and up to 3 of the
// suffix. Longer parts are cut, as in qEvAbcdeXYZ to qEvAbcde. Index 0x10000 needs five digits,
// and 8 + 5 + 3 = 16 is one too many, so the fixed text for an unknown name is given instead.
TEST_P(ThreadName, KeepsItsFixedShape)
{
    const NameCase &c = GetParam();
    char buffer[ORX_OSAPI_THREAD_NAME_LENGTH_MAX];
    int32_t written = ORXOsapiThread_createThreadName(buffer, c.prefix, c.index, c.suffix);
    EXPECT_STREQ(buffer, c.expected);
    // The result is the length without the terminator.
    EXPECT_EQ(written, (int32_t)strlen(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Thread, ThreadName,
    ::testing::Values(NameCase{"qEv", 5, "Tmr", "qEv##05Tmr"}, NameCase{"qEv", -1, "Tmr", "qEv####Tmr"},
                      NameCase{"qEv", 255, "Tmr", "qEv##ffTmr"}, NameCase{"qEv", 256, "Tmr", "qEv#100Tmr"},
                      NameCase{"qEv", 4095, "Tmr", "qEv#fffTmr"}, NameCase{"qEv", 4096, "Tmr", "qEv1000Tmr"},
                      NameCase{"qEvAbcde", 0xFFFF, "Tmr", "qEvAbcdeffffTmr"},
                      NameCase{"qEvAbcdeXYZ", 7, "TmrLong", "qEvAbcde##07Tmr"},
                      /* five index digits cannot fit with a full prefix */
                      NameCase{"qEvAbcde", 0x10000, "Tmr", "####unknown####"}),
    [](const auto &caseInfo) {
        // googletest requires the generated names to be unique and made of letters, digits and
        // underscores. A minus sign is not allowed, so a negative index is spelled noIndex.
        const NameCase &c = caseInfo.param;
        return testsupport::paramName(c.prefix) + "_" +
               (c.index < 0 ? std::string("noIndex") : "index" + std::to_string(c.index)) + "_" +
               testsupport::paramName(c.suffix);
    });

class ThreadTest : public osapitest::LogCaptureTest {};

TEST_F(ThreadTest, NameTemplates)
{
    char buffer[ORX_OSAPI_THREAD_NAME_LENGTH_MAX];
    // The parts are cut to fixed widths: 3 of qPaXX, 5 of Participant, 4 for the index and 3 of
    // the suffix, which makes 15.
    ORXOsapiThread_createParticipantThreadName(buffer, "qPaXX", "Participant", 3, "Rcv");
    EXPECT_STREQ(buffer, "qPaParti##03Rcv");
    // A null part keeps its place as five # signs, so the later parts stay in their columns: 3 + 5
    // + 4 + 3 = 15.
    EXPECT_EQ(ORXOsapiThread_createTransportThreadName(buffer, nullptr, "UDP4xx", "RcvXX"), 15);
    EXPECT_STREQ(buffer, "qTr#####UDP4Rcv");
    // Cut to 3 + 9 + 3. The d in the result comes from the second part, as the first is already
    // cut to abc.
    EXPECT_EQ(ORXOsapiThread_createCustomThreadName(buffer, "abcd", "defghijklmn", "xyzw"), 15);
    EXPECT_STREQ(buffer, "abcdefghijklxyz");

    // Here the substitute name is not looked at again; what counts is that the overflow is logged
    // exactly once.
    ORXOsapiThread_createThreadName(buffer, "qEvAbcde", 0x10000, "Tmr");
    EXPECT_EQ(countLines(0x2000044u, "Thread name."), 1u);
}

/* ---- Priorities ---------------------------------------------------------- */

struct PriorityCase {
    int32_t input, min, max, result, output;
};

// Maps the range min to max onto the native steps -3 to 3, rounding to the nearest. In 0 to 100, 8
// gives 8 * 6 / 100 = 0.48, so step 0 and -3, while 9 gives 0.54, so step 1 and -2. For -5 in -10
// to 10 the value is 5 * 6 / 20 = 1.5, which rounds up to step 2 and -1.
TEST(ThreadPriority, NormalToNative)
{
    for (const PriorityCase &c :
         {PriorityCase{0, 0, 100, 1, -3}, PriorityCase{50, 0, 100, 1, 0}, PriorityCase{100, 0, 100, 1, 3},
          PriorityCase{8, 0, 100, 1, -3}, PriorityCase{9, 0, 100, 1, -2}, PriorityCase{-5, -10, 10, 1, -1},
          PriorityCase{101, 0, 100, 0, 99}, PriorityCase{5, 5, 5, 0, 0}, PriorityCase{5, 10, 0, 0, 99}}) {
        // 99 marks an output left untouched. An input outside the range or a reversed range
        // returns 0 and leaves it so; a range of a single value also returns 0 but writes 0.
        int32_t out = 99;
        EXPECT_EQ(ORXOsapiThread_getNativePriorityFromNormal(&out, c.input, c.min, c.max), c.result)
            << c.input << " in [" << c.min << "," << c.max << "]";
        EXPECT_EQ(out, c.output) << c.input << " in [" << c.min << "," << c.max << "]";
    }
}

// The way back: -2 is one step above -3, so 1 * 100 / 6 = 16.7 gives 17, and 1 is four steps up,
// so 66.7 gives 67. The values -15 and 15 count as the two ends, and 7, which is no native step,
// gives the middle, 50.
TEST(ThreadPriority, NativeToNormal)
{
    for (const PriorityCase &c :
         {PriorityCase{0, 0, 100, 1, 50}, PriorityCase{-15, 0, 100, 1, 0}, PriorityCase{-3, 0, 100, 1, 0},
          PriorityCase{-2, 0, 100, 1, 17}, PriorityCase{1, 0, 100, 1, 67}, PriorityCase{15, 0, 100, 1, 100},
          PriorityCase{7, 0, 100, 1, 50}, PriorityCase{0, 5, 5, 0, 5}, PriorityCase{0, 10, 0, 0, 99}}) {
        // As above, 99 marks an untouched output. A reversed range leaves it, but a range of one
        // value writes that value, 5, although the result is 0.
        int32_t out = 99;
        EXPECT_EQ(ORXOsapiThread_getNormalPriorityFromNative(&out, c.input, c.min, c.max), c.result) << c.input;
        EXPECT_EQ(out, c.output) << c.input;
    }
}

/* ---- Sleep -------------------------------------------------------------- */

TEST(ThreadSleep, PositiveDurationsLastAtLeastTenMilliseconds)
{
    ORXNtpTime oneMs{0, ORX_NTP_TIME_FRAC_PER_MSEC};
    // The steady clock does not jump when the system time is set, so the difference is the time
    // really spent.
    auto start = Clock::now();
    EXPECT_EQ(ORXOsapiThread_sleep(&oneMs), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10));

    ORXNtpTime fifty;
    ORXNtpTime_packFromMillisec(&fifty, 50);
    start = Clock::now();
    ORXOsapiThread_sleep(&fifty);
    auto slept = Clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(50));
    EXPECT_LT(slept, std::chrono::seconds(30)); // the sleep returns; the margin is for loaded machines

    /* Zero and negative durations return at once rather than sleeping the
     * 10 ms that any positive sleep lasts at least. The fastest of kRounds
     * calls is checked: load can delay some calls (a zero sleep yields the
     * processor) but not every one past 10 ms, while a call that slept the
     * minimum would make even the fastest last 10 ms. */
    constexpr int kRounds = 40;
    for (ORXNtpTime t : {ORXNtpTime{0, 0}, ORXNtpTime{-1, 0}}) {
        // Starts at the largest duration so that the first round is bound to replace it.
        auto fastest = Clock::duration::max();
        for (int i = 0; i < kRounds; ++i) {
            start = Clock::now();
            EXPECT_EQ(ORXOsapiThread_sleep(&t), 1);
            fastest = std::min(fastest, Clock::now() - start);
        }
        EXPECT_LT(fastest, std::chrono::milliseconds(10)) << t.sec;
    }
}

/* ---- Starting threads ----------------------------------------------------- */

struct Probe {
    // Written by the started thread and read by the test, hence atomic. A thread that is counted
    // here has already stored its name, id and context flags.
    std::atomic<int> runs{0};
    std::atomic<uint32_t> tid{0};
    std::atomic<bool> hadActivity{false}, hadRemote{false};
    // A plain string, so the test may read it only once the thread has given done or has been
    // joined.
    std::string name;
    ORXOsapiSemaphore *done = nullptr;
    ORXOsapiSemaphore *release = nullptr; /* when set, waited for before returning */
};

// Body of most started threads: notes what it sees from inside, then waits for release if set, and
// gives done as its last use of the probe. The order matters, since a test goes on to read the
// results or take down the probe as soon as done is given.
void *probeFunction(void *param)
{
    Probe *p = (Probe *)param;
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    p->name = name;
    p->tid = ORXOsapiThread_getCurrentThreadID();
    p->hadActivity = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY) != nullptr;
    p->hadRemote = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE) != nullptr;
    p->runs.fetch_add(1);
    if (p->release != nullptr) {
        ORXOsapiSemaphore_take(p->release, nullptr);
    }
    if (p->done != nullptr) {
        ORXOsapiSemaphore_give(p->done);
    }
    return p;
}

// Owns the probe and its semaphores. Started threads hold a pointer to the probe, so a test must
// see them finish, by waitDone or by a join, before TearDown deletes the semaphores.
class StartedThreadTest : public ThreadTest {
protected:
    void SetUp() override
    {
        ThreadTest::SetUp();
        probe_.done = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        ASSERT_NE(probe_.done, nullptr);
    }
    void TearDown() override
    {
        ORXOsapiSemaphore_delete(probe_.done);
        ORXOsapiSemaphore_delete(probe_.release);
        ThreadTest::TearDown();
    }
    void waitDone()
    {
        // The limit of 5 s turns a thread that does not start into a failure instead of a hang.
        ORXNtpTime t{5, 0};
        ASSERT_EQ(ORXOsapiSemaphore_take(probe_.done, &t), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    Probe probe_;
};

TEST_F(StartedThreadTest, RecordHoldsTheThreadIdOnReturnAndNameIsCutTo15)
{
    // Linux keeps 15 characters of a thread name plus the terminator, so these 20 characters are
    // cut after the l.
    ORXOsapiThread *t = ORXOsapiThread_new("qEvAbcdefghijklmnopq", 0, 0, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(t, nullptr);
    /* The hand-shake makes the id available as soon as new returns, and
     * the record may be deleted at once without the thread touching it. */
    uint64_t id = ORXOsapiThread_getId(t);
    EXPECT_NE(id, 0u);
    // Deleted before waitDone on purpose, when the thread may still be running: it must not need
    // its record any more. The id was saved above for the comparison.
    ORXOsapiThread_delete(t);
    waitDone();
    EXPECT_EQ(probe_.tid.load(), id);
    EXPECT_EQ(probe_.name, "qEvAbcdefghijkl");
    EXPECT_EQ(probe_.runs.load(), 1);
    EXPECT_TRUE(lines().empty());
}

/* The other ways in: a record the caller owns, and newWithStack, whose stack
 * address is not used here. Deleting a record never touches the thread. */
TEST_F(StartedThreadTest, CallerRecordAndStackFormStartTheSameWay)
{
    ORXOsapiThread own{};
    ASSERT_EQ(ORXOsapiThread_initialize(&own, "qOwnRecord", 0, 0, 0, nullptr, probeFunction, &probe_), 1);
    EXPECT_NE(own.id, 0u);
    // The first thread has to be finished before the second starts, since both write to the same
    // probe.
    waitDone();
    EXPECT_EQ(probe_.tid.load(), own.id);
    EXPECT_EQ(probe_.name, "qOwnRecord");

    alignas(16) static unsigned char unusedStack[256];
    ORXOsapiThread *t = ORXOsapiThread_newWithStack("qStack", 0, 0, unusedStack, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(t, nullptr);
    waitDone();
    EXPECT_EQ(probe_.tid.load(), ORXOsapiThread_getId(t));
    // Two, because the probe is shared and counts the runs of both threads.
    EXPECT_EQ(probe_.runs.load(), 2);
    ORXOsapiThread_deleteEx(t);
    ORXOsapiThread_deleteEx(nullptr);
    EXPECT_TRUE(lines().empty());
}

TEST_F(StartedThreadTest, EmptyNameKeepsTheInheritedName)
{
    char own[32] = "";
    // On Linux a new thread starts with the name of its creator. That name depends on how the
    // tests are run, so it is read here and not written as a constant.
    pthread_getname_np(pthread_self(), own, sizeof(own));
    ORXOsapiThread *t = ORXOsapiThread_new("", 0, 0, 64 * 1024, nullptr, probeFunction, &probe_);
    ASSERT_NE(t, nullptr);
    waitDone();
    EXPECT_EQ(probe_.name, own);
    ORXOsapiThread_delete(t);
}

TEST_F(StartedThreadTest, UnknownPriorityIsLoggedAndTheThreadRuns)
{
    // 7 lies outside the native steps -3 to 3. This is not a reason to refuse the thread: new
    // still returns a record.
    ORXOsapiThread *t = ORXOsapiThread_new("qPrio", 7, 0, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(t, nullptr);
    waitDone();
    EXPECT_EQ(probe_.runs.load(), 1);
    EXPECT_EQ(countLines(0x3000034u), 1u);
    ORXOsapiThread_delete(t);
}

/* Raising a priority needs privileges this process may not have: either it
 * works or it is reported, and the thread runs in both cases. */
TEST_F(StartedThreadTest, PriorityIsBestEffort)
{
    for (int32_t native : {-2, 3}) {
        // The same probe serves both rounds, so the count starts again for each.
        probe_.runs = 0;
        clearLines();
        ORXOsapiThread *t = ORXOsapiThread_new("qPrio", native, 0, 0, nullptr, probeFunction, &probe_);
        ASSERT_NE(t, nullptr);
        waitDone();
        EXPECT_EQ(probe_.runs.load(), 1);
        // For 3 nothing is asserted about the log, since the outcome depends on the privileges of
        // the process.
        if (native == -2) {
            EXPECT_EQ(countLines(0x2026001u), 0u) << "lowering is always allowed";
        }
        ORXOsapiThread_delete(t);
    }
}

TEST_F(StartedThreadTest, ThreadsGetContextsUnlessOptedOut)
{
    // Comes before the threads are started, so that support is in place when they begin.
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    /* Joinable, so that each thread has cleaned up when it is joined: support
     * must not be disabled while threads still end. */
    auto run = [&](int32_t options) {
        // Reset so that a flag set by the previous run cannot pass for a result of this one.
        probe_.hadActivity = false;
        probe_.hadRemote = false;
        ORXOsapiJoinableThread *j = ORXOsapiJoinableThread_new("qCtx", 0, options, 0, nullptr, probeFunction, &probe_);
        // A failed ASSERT leaves the lambda and not the test; it also needs the lambda to return
        // void.
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(ORXOsapiJoinableThread_stopAndDelete(j, 5000), 1);
    };
    run(0);
    EXPECT_TRUE(probe_.hadActivity.load());
    EXPECT_TRUE(probe_.hadRemote.load());

    run(ORX_OSAPI_THREAD_OPTION_NO_CONTEXT);
    EXPECT_FALSE(probe_.hadActivity.load());

    // Unlike the option this switch applies to threads started later, even with options 0. It is
    // set back to 1 below so that other tests find it on.
    ORXOsapiThread_setCreateContextOnSpawned(0);
    run(0);
    EXPECT_FALSE(probe_.hadActivity.load());
    ORXOsapiThread_setCreateContextOnSpawned(1);

    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    EXPECT_TRUE(lines().empty());
}

/* ---- Joinable threads ----------------------------------------------------- */

std::atomic<int> g_workersCreated{0}, g_workersDestroyed{0}, g_workersAssociated{0};
// The address of a static int serves as the worker. The fakes do not look behind the pointer, and
// the int outlives the threads that carry it.
struct VRAKWorker *fakeCreateWorker(const char *)
{
    g_workersCreated.fetch_add(1);
    static int dummy;
    return (struct VRAKWorker *)&dummy;
}
void fakeDestroyWorker(struct VRAKWorker *) { g_workersDestroyed.fetch_add(1); }
int32_t fakeAssociateWorker(struct VRAKWorker *)
{
    g_workersAssociated.fetch_add(1);
    return 1;
}

TEST_F(StartedThreadTest, JoinableThreadStopTimesOutWhileRunningThenJoins)
{
    // Set before the start, so the thread is sure to wait in probeFunction and the first stop
    // below must run into its timeout.
    probe_.release = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    // Installed before the thread is made, because new itself creates the worker: the count is
    // already 1 when it returns.
    ORXOsapiThread_createWorker = fakeCreateWorker;
    ORXOsapiThread_destroyWorker = fakeDestroyWorker;
    ORXOsapiThread_associateWorker = fakeAssociateWorker;
    g_workersCreated = g_workersDestroyed = g_workersAssociated = 0;

    ORXOsapiJoinableThread *j = ORXOsapiJoinableThread_new("qJoin", 0, 0, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(g_workersCreated.load(), 1);

    auto start = Clock::now();
    // A result of 0 means that the thread did not end in time. The record is then still valid and
    // must be stopped again, or it and the thread are left behind.
    EXPECT_EQ(ORXOsapiJoinableThread_stopAndDelete(j, 100), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(countLines(0x2026009u, "Join timeout (100 millisec)"), 1u);
    // The worker must outlive the thread that uses it, so a stop that timed out does not destroy
    // it.
    EXPECT_EQ(g_workersDestroyed.load(), 0);

    ORXOsapiSemaphore_give(probe_.release);
    // With the thread released, the second stop can wait without limit; it joins, and the worker
    // is destroyed exactly once.
    EXPECT_EQ(ORXOsapiJoinableThread_stopAndDelete(j, ORX_OSAPI_THREAD_WAIT_FOREVER), 1);
    EXPECT_EQ(probe_.runs.load(), 1);
    EXPECT_EQ(g_workersAssociated.load(), 1);
    EXPECT_EQ(g_workersDestroyed.load(), 1);

    // The hooks are globals and would otherwise act on the threads of later tests.
    ORXOsapiThread_createWorker = nullptr;
    ORXOsapiThread_destroyWorker = nullptr;
    ORXOsapiThread_associateWorker = nullptr;
}

TEST_F(StartedThreadTest, ManyJoinableThreadsStartAndJoin)
{
    std::atomic<int> ran{0};
    // Captures nothing, so that it converts to the plain function pointer the call needs; the
    // counter comes in through the parameter.
    auto fn = [](void *p) -> void * {
        ((std::atomic<int> *)p)->fetch_add(1);
        return nullptr;
    };
    ORXOsapiJoinableThread *threads[16];
    // All are started before the first is joined, so that starts and ends can overlap.
    for (auto &t : threads) {
        t = ORXOsapiJoinableThread_new("qMany", 0, 0, 0, nullptr, fn, &ran);
        ASSERT_NE(t, nullptr);
    }
    for (auto &t : threads) {
        EXPECT_EQ(ORXOsapiJoinableThread_stopAndDelete(t, 5000), 1);
    }
    // Final by now, because a joined thread can add nothing more.
    EXPECT_EQ(ran.load(), 16);
}

/* ---- CPU times ------------------------------------------------------------ */

TEST_F(StartedThreadTest, CpuTimeOfABusyThread)
{
    probe_.release = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    std::atomic<bool> spin{true};
    // The thread function takes a single pointer, so the two it needs travel together. The struct
    // is a local of the test, so the thread must end before the test returns.
    struct Busy {
        std::atomic<bool> *spin;
        Probe *probe;
    } busy{&spin, &probe_};
    auto fn = [](void *p) -> void * {
        Busy *b = (Busy *)p;
        b->probe->runs.fetch_add(1);
        // Spins without sleeping, so that the thread uses CPU time and does not merely let time
        // pass.
        while (b->spin->load()) {}
        return nullptr;
    };
    ORXOsapiJoinableThread *j = ORXOsapiJoinableThread_new("qBusy", 0, 0, 0, nullptr, fn, &busy);
    ASSERT_NE(j, nullptr);
    /* On a loaded machine the spinning thread may get little CPU: poll its
     * CPU time until it has used some, up to a generous deadline. */
    ORXOsapiThreadCpuInfo info{};
    double seconds = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Emptied before each query, so that a value from an earlier round cannot stand in for one
        // the call did not write.
        info = ORXOsapiThreadCpuInfo{};
        ORXOsapiThread_getCpuInfo(&j->thread, &info);
        seconds = ORXNtpTime_toDouble(&info.cpuTime);
    } while (seconds <= 0.02 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(info.threadId, j->thread.id);
    EXPECT_GT(seconds, 0.02);
    // Must come before the stop: the thread leaves its loop only when it sees this, and the join
    // would otherwise time out.
    spin = false;
    EXPECT_EQ(ORXOsapiJoinableThread_stopAndDelete(j, 5000), 1);

    /* A record of the calling thread has id 0: only the id is copied. */
    ORXOsapiThread *self = ORXOsapiThread_getCurrentThread();
    ASSERT_NE(self, nullptr);
    ORXOsapiThreadCpuInfo mine{};
    // A value that is neither 0 nor a likely default, so the 0 found below shows that the id was
    // copied.
    mine.threadId = 77;
    ORXOsapiThread_getCpuInfo(self, &mine);
    EXPECT_EQ(mine.threadId, 0u);
    EXPECT_EQ(mine.cpuTime.sec, 0);
    ORXOsapiThread_delete(self);
}

TEST(ThreadMisc, CpuBitmapEqualityCoversEveryField)
{
    ORXOsapiCpuBitmap a{}, b{};
    EXPECT_EQ(ORXOsapiCpuBitmap_equals(&a, &b), 1);
    // Far into the array, so that a comparison of just the first words would miss it.
    b.words[31] = 1;
    EXPECT_EQ(ORXOsapiCpuBitmap_equals(&a, &b), 0);
    // Makes both equal again, so that each check differs in one field alone.
    b = a;
    b.kind = 1;
    EXPECT_EQ(ORXOsapiCpuBitmap_equals(&a, &b), 0);
    b = a;
    b.count = 1;
    EXPECT_EQ(ORXOsapiCpuBitmap_equals(&a, &b), 0);
}

TEST(ThreadMisc, FixedResultsAndCurrentThread)
{
    EXPECT_EQ(ORXOsapiThread_setName(nullptr, "x"), 0);
    EXPECT_EQ(ORXOsapiThread_getName(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ORXOsapiThread_isManagedStackSupported(), 0);
    ORXOsapiThread *self = ORXOsapiThread_getCurrentThread();
    ASSERT_NE(self, nullptr);
    // The record carries the pthread handle of the caller but no thread id, which is why getId
    // gives 0 for it.
    EXPECT_EQ(self->handle, (uint64_t)pthread_self());
    EXPECT_EQ(ORXOsapiThread_getId(self), 0u);
    // A null record stands for the calling thread, so both calls must agree.
    EXPECT_EQ(ORXOsapiThread_getPriority(self), ORXOsapiThread_getPriority(nullptr));
    EXPECT_EQ(ORXOsapiJoinableThread_getPriority(nullptr), ORXOsapiThread_getPriority(nullptr));
    ORXOsapiThread_logCpuAffinity(nullptr);
    ORXOsapiThread_terminateThread(nullptr);
    ORXOsapiThread_delete(self);
    // The kernel resolves thread-self for the thread that opens the file, and the first field
    // there is its id. This checks getCurrentThreadID against a second source.
    std::ifstream stat("/proc/thread-self/stat");
    std::string tid;
    stat >> tid;
    EXPECT_EQ(std::to_string(ORXOsapiThread_getCurrentThreadID()), tid);
}

} // namespace
