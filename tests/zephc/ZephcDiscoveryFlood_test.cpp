/* A pair of our participants under a flood of made-up participants, end to
 * end: a writer process and a reader process of the library (default
 * settings, the "Messages" topic of the examples, reliable, keep last 8,
 * about 2,000 samples a second) discover each other, then the crafted
 * discovery peer (support/CraftedSpdpPeer.h) announces FAKES
 * participants to both in 5 s, each with a 2 s lease and the peer's socket
 * as its locators (a socket that never reads: what the pair sends the
 * fakes fills its buffer and is dropped there). Checked, each
 * criterion on its own and named when it fails:
 *   - rate: the reader's sample rate stays above half its rate before the
 *     flood, in every second during the flood and until the fakes have
 *     gone;
 *   - memory: each process's RSS comes back within RSS_SLACK times its
 *     level before, once the fakes' leases have ended;
 *   - logs: each process logs at most a few hundred lines in all;
 *   - shutdown: each process exits within 2 s of SIGINT, as the process
 *     itself measures it from the signal to its last line (the test waits
 *     for the exit to a generous deadline, so a loaded machine delays the
 *     test, not the verdict).
 * Each process reports on a pipe: its participant id, then every 100 ms
 * its monotonic time, the samples written or taken and the log lines so
 * far, and on SIGINT how long its shutdown took.
 *
 * It loads the machine for about half a minute (under a minute and a half
 * when every criterion fails), so its tests carry the CTest label "peer"
 * (ctest -LE peer leaves them out). ZEPH_DISCOVERY_FLOOD_FAKES=n announces
 * n fakes instead, to look into a failure (0: the pair alone, every
 * criterion then holds). */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExampleArgs.h"
#include "ExampleMessage.h"
#include "log/common/Log.h"
#include "support/CraftedSpdpPeer.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using craftedpeer::Bytes;

constexpr const char *WRITER_ROLE = "flood-writer";
constexpr const char *READER_ROLE = "flood-reader";

/* Far beyond the remote participant table's 4,096: the first fakes fill
 * it within a fraction of a second (so their leases end together), the
 * rest are refused. */
constexpr int32_t FAKES = 100000;
/* How long after the fakes' leases the RSS may take to come back. */
constexpr auto MEMORY_WAIT = 20s;
/* Another number of fakes, to look into a failure (0: the pair alone). */
constexpr const char *FAKES_ENV = "ZEPH_DISCOVERY_FLOOD_FAKES";
constexpr auto FLOOD_TIME = 5s;
constexpr int32_t FAKE_LEASE_SECONDS = 2;
constexpr int32_t SAMPLES_PER_SECOND = 2000;
constexpr double RATE_FLOOR = 0.5; /* of the rate before the flood */
/* Of the RSS before the flood (about 14 MB). The peak is 25 to 40 times
 * that level; 20 s after the leases end the processes keep some 3 to 8 MB
 * more than before (1.2 to 1.6 times the level before, varying run to run
 * on a loaded machine). Nearly all of it is live: pool blocks of 64 KiB and
 * free stacks of the pools that grew in the flood, each block kept by a few
 * records (the tables' record pools with their reserve, skiplist nodes,
 * the discovery plug-ins' cookie entities, the collator's entries), in the
 * heap arenas of the threads that took the flood, and about 1 MB of the
 * shared-memory rings whose pages the flood's traffic touched first; free
 * memory on resident heap pages is under 0.4 MB. The weak-reference rows
 * the flood grew, the event pool's blocks and the topic index's rows are
 * given back. The bound leaves room for a loaded machine, on which the
 * processes fall behind; it is not within a tenth of the level before. */
constexpr double RSS_SLACK = 2.0;
constexpr int64_t LOG_LINES_MAX = 300; /* per process, in all */
/* A sanitizer's allocator keeps freed memory back (so the RSS does not
 * follow the heap) and frees the flood's hundreds of megabytes slowly at
 * exit: under one the memory criterion is left out and the shutdown
 * bound is wider. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
#else
constexpr bool UNDER_SANITIZER = false;
#endif
/* From SIGINT to the process's last line. */
constexpr int64_t SHUTDOWN_MAX_MS = UNDER_SANITIZER ? 60000 : 2000;
/* How long the test waits for both exits after SIGINT before it kills them. */
constexpr auto EXIT_WAIT = UNDER_SANITIZER ? 70s : 10s;
/* Lines of a peer process printed as usual before it only counts them. */
constexpr int64_t LOG_LINES_PRINTED = 40;

int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* ---- The peer processes ------------------------------------------------ */

std::atomic<int64_t> g_logLines{0};
ORXLogOnMessageMethod g_printLine = nullptr;
std::atomic<int64_t> g_interruptedAt{0}; /* monotonic ns of SIGINT; 0: none yet */

int32_t countingHook(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                     uint32_t facility, const char *line) noexcept
{
    const int64_t n = g_logLines.fetch_add(1) + 1;
    if (n <= LOG_LINES_PRINTED && g_printLine != nullptr) {
        return g_printLine(formatMask, levelIndex, moduleWord, messageId, facility, line);
    }
    return 0;
}

void onInterrupt(int)
{
    int64_t none = 0;
    (void)g_interruptedAt.compare_exchange_strong(none, monotonicNs());
}

/* What both peer processes set up first: the log count, SIGINT, the
 * participant of the test's domain with the topic; null on failure. */
std::unique_ptr<zephc::Participant> startPeer(const char *role, zephc::Topic **topic)
{
    g_printLine = ORXLog_getDefaultOnMessageMethod();
    ORXLog_registerOnMessageMethod(countingHook);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    zephc::ParticipantOptions options;
    options.domainId = peerprocess::peerDomain();
    return examples::startMessageParticipant(role, options, topic);
}

/* Every 100 ms until SIGINT: "tick <monotonic ns> <count> <log lines>";
 * step() runs every millisecond in between. Then the participant goes and
 * "down <ms since SIGINT> <log lines>" is the last line. */
template <typename Step>
void reportUntilInterrupted(std::unique_ptr<zephc::Participant> participant, const std::atomic<int64_t> &count,
                            Step &&step)
{
    const int fd = peerprocess::answerFd();
    if (!peerprocess::answerLine(fd, "ready " + std::to_string(participant->participantId()))) _exit(3);
    int64_t nextTick = 0;
    while (g_interruptedAt.load() == 0) {
        step();
        const int64_t now = monotonicNs();
        if (now >= nextTick) {
            (void)peerprocess::answerLine(fd, "tick " + std::to_string(now) + " " + std::to_string(count.load()) + " " +
                                                  std::to_string(g_logLines.load()));
            nextTick = now + 100000000;
        }
        std::this_thread::sleep_for(1ms);
    }
    participant.reset();
    const int64_t tookMs = (monotonicNs() - g_interruptedAt.load()) / 1000000;
    (void)peerprocess::answerLine(fd, "down " + std::to_string(tookMs) + " " + std::to_string(g_logLines.load()));
    _exit(0);
}

TEST(ZephcDiscoveryFlood, WriterPeer)
{
    if (!peerprocess::playsRole(WRITER_ROLE)) GTEST_SKIP() << "a peer of ZephcDiscoveryFloodTest.*";
    zephc::Topic *topic = nullptr;
    std::unique_ptr<zephc::Participant> participant = startPeer(WRITER_ROLE, &topic);
    if (participant == nullptr) _exit(4);
    zephc::Writer *writer = participant->createWriter(topic, examples::messageQos());
    if (writer == nullptr) _exit(5);
    std::atomic<int64_t> written{0};
    const int64_t start = monotonicNs();
    /* The examples' participant registers the engine-declared Message. */
    examples_Message *m = examples_MessageTypeSupport_create_data();
    if (m == nullptr) _exit(6);
    reportUntilInterrupted(std::move(participant), written, [&] {
        /* Catch up with the schedule: SAMPLES_PER_SECOND from start. */
        const int64_t due = (monotonicNs() - start) / (1000000000 / SAMPLES_PER_SECOND);
        while (written.load() < due) {
            const int64_t k = written.fetch_add(1) + 1;
            m->id = (int32_t)(k % 4);
            m->count = (uint32_t)k;
            snprintf(m->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "flood %lld", (long long)k);
            (void)writer->write(m);
        }
    });
    examples_MessageTypeSupport_delete_data(m);
}

TEST(ZephcDiscoveryFlood, ReaderPeer)
{
    if (!peerprocess::playsRole(READER_ROLE)) GTEST_SKIP() << "a peer of ZephcDiscoveryFloodTest.*";
    zephc::Topic *topic = nullptr;
    std::unique_ptr<zephc::Participant> participant = startPeer(READER_ROLE, &topic);
    if (participant == nullptr) _exit(4);
    std::atomic<int64_t> taken{0};
    zephc::Reader *reader = participant->createReader(topic, examples::messageQos(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *) {
            if (info.validData) taken.fetch_add(1);
        });
    });
    if (reader == nullptr) _exit(5);
    reportUntilInterrupted(std::move(participant), taken, [] {});
}

/* ---- The test's side ----------------------------------------------------- */

struct Tick {
    int64_t ns;
    int64_t count;
    int64_t logLines;
};

/* One peer process running test (its role's alone: a skipped test's line
 * in the shared output would make CTest take the flood test as skipped):
 * its pid, and what it reported, read by a thread. */
class FloodPeer {
public:
    FloodPeer(const char *test, const char *role, int32_t domain) : role_(role)
    {
        pid_ = peerprocess::spawnPeer(test, role, domain, &fd_);
        if (pid_ > 0) reader_ = std::thread([this] { readReports(); });
    }
    ~FloodPeer()
    {
        if (pid_ > 0 && !reaped_) (void)peerprocess::waitFor(pid_, 0s); /* kills it */
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
    }
    FloodPeer(const FloodPeer &) = delete;
    FloodPeer &operator=(const FloodPeer &) = delete;

    const char *role() const { return role_; }
    pid_t pid() const { return pid_; }
    /* Whether it has exited; its status is then kept for finish(). */
    bool exited()
    {
        if (!reaped_) {
            status_ = peerprocess::exitedWith(pid_);
            reaped_ = status_ != -2;
        }
        return reaped_;
    }
    /* Its exit status, -1 when it did not exit normally or was still
     * running (then killed); all it reported has been read then. */
    int finish()
    {
        if (!exited()) {
            reaped_ = true;
            status_ = peerprocess::waitFor(pid_, 0s);
        }
        if (reader_.joinable()) reader_.join();
        return status_;
    }
    int32_t participantId() const { return participantId_.load(); }
    /* ms from SIGINT to the last line, -1 until it came. */
    int64_t shutdownMs() const { return shutdownMs_.load(); }
    std::vector<Tick> ticks() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ticks_;
    }
    Tick last() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ticks_.empty() ? Tick{0, 0, 0} : ticks_.back();
    }
    int64_t logLines() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return std::max(finalLogLines_, ticks_.empty() ? 0 : ticks_.back().logLines);
    }
    /* Resident bytes now, from /proc; 0 once it has gone. */
    int64_t rss() const
    {
        FILE *f = fopen(("/proc/" + std::to_string(pid_) + "/statm").c_str(), "re");
        long long size = 0, resident = 0;
        const bool read = f != nullptr && fscanf(f, "%lld %lld", &size, &resident) == 2;
        if (f != nullptr) fclose(f);
        return read ? (int64_t)resident * sysconf(_SC_PAGESIZE) : 0;
    }

private:
    void readReports()
    {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof(buffer))) > 0) {
            pending.append(buffer, (size_t)n);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                take(pending.substr(0, end));
            }
        }
    }
    void take(const std::string &line)
    {
        std::istringstream in(line);
        std::string what;
        in >> what;
        std::lock_guard<std::mutex> hold(lock_);
        if (what == "ready") {
            int32_t id = -1;
            in >> id;
            participantId_ = id;
        } else if (what == "tick") {
            Tick t{};
            in >> t.ns >> t.count >> t.logLines;
            ticks_.push_back(t);
        } else if (what == "down") {
            int64_t ms = -1;
            in >> ms >> finalLogLines_;
            shutdownMs_ = ms;
        }
    }

    const char *role_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -2;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<Tick> ticks_;
    int64_t finalLogLines_ = 0;
    std::atomic<int32_t> participantId_{-1};
    std::atomic<int64_t> shutdownMs_{-1};
};

/* The count at ns, read linearly between the ticks around it. */
double countAt(const std::vector<Tick> &ticks, int64_t ns)
{
    if (ticks.empty()) return 0;
    if (ns <= ticks.front().ns) return (double)ticks.front().count;
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].ns >= ns) {
            const Tick &a = ticks[i - 1], &b = ticks[i];
            return (double)a.count + (double)(b.count - a.count) * (double)(ns - a.ns) / (double)(b.ns - a.ns);
        }
    }
    return (double)ticks.back().count;
}

/* Samples a second over [from, to). */
double rateOver(const std::vector<Tick> &ticks, int64_t from, int64_t to)
{
    return (countAt(ticks, to) - countAt(ticks, from)) * 1e9 / (double)(to - from);
}

/* The made-up participants: prefixes of their own, the crafted peer's
 * socket as every locator, a short lease. */
class Flood {
public:
    Flood(int32_t domain, craftedpeer::CraftedSpdpPeer &peer) : peer_(peer)
    {
        announcement_ = peer.announcement(domain);
        announcement_.leaseSeconds = FAKE_LEASE_SECONDS;
    }
    /* Fake i (from 0) to each port on 127.0.0.1. */
    void announce(int32_t i, const std::vector<uint16_t> &ports)
    {
        announcement_.identity.prefix = MIGRtpsGuidPrefix{0xF100D000u, (uint32_t)getpid(), (uint32_t)i + 1u};
        const Bytes m = craftedpeer::participantMessage(announcement_);
        for (uint16_t port : ports) sent_ += peer_.socket().sendTo(m, "127.0.0.1", port) ? 1 : 0;
    }
    /* `fakes` of them, paced over FLOOD_TIME in 10 ms slots. */
    void run(int32_t fakes, const std::vector<uint16_t> &ports)
    {
        const auto start = std::chrono::steady_clock::now();
        const int32_t slots = (int32_t)(FLOOD_TIME / 10ms);
        int32_t next = 0;
        for (int32_t slot = 1; slot <= slots; ++slot) {
            for (const int32_t end = (int32_t)((int64_t)fakes * slot / slots); next < end; ++next) {
                announce(next, ports);
            }
            std::this_thread::sleep_until(start + slot * 10ms);
        }
    }
    int64_t sent() const { return sent_; }

private:
    craftedpeer::CraftedSpdpPeer &peer_;
    craftedpeer::ParticipantAnnouncement announcement_;
    int64_t sent_ = 0;
};

class ZephcDiscoveryFloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (peerprocess::isPeer()) GTEST_SKIP();
    }
};

/* The pair running, matched and taking samples: both ready and the reader's
 * count growing. */
bool pairRunning(const FloodPeer &writer, const FloodPeer &reader)
{
    return testsupport::pollUntil(
        [&] { return writer.participantId() >= 0 && reader.participantId() >= 0 && reader.last().count >= 200; }, 30s,
        10ms);
}

/* Every 1 s window from `from` to `to` at RATE_FLOOR of `before` or above;
 * the failures, each naming its window. */
std::string windowsBelow(const std::vector<Tick> &ticks, double before, int64_t from, int64_t to, int64_t floodEnd)
{
    std::ostringstream out;
    for (int64_t a = from; a + 1000000000 <= to; a += 1000000000) {
        const double rate = rateOver(ticks, a, a + 1000000000);
        if (rate < RATE_FLOOR * before) {
            out << " [" << (a - from) / 1000000 << " ms after the flood began, " << (a < floodEnd ? "during" : "after")
                << " it: " << (int64_t)rate << "/s]";
        }
    }
    return out.str();
}

TEST_F(ZephcDiscoveryFloodTest, FakeParticipantsLeaveThePairRunning)
{
    const int32_t domain = testsupport::claimedDomain();
    FloodPeer writer("ZephcDiscoveryFlood.WriterPeer", WRITER_ROLE, domain);
    FloodPeer reader("ZephcDiscoveryFlood.ReaderPeer", READER_ROLE, domain);
    ASSERT_GT(writer.pid(), 0);
    ASSERT_GT(reader.pid(), 0);
    ASSERT_TRUE(pairRunning(writer, reader)) << "the pair did not start: reader took " << reader.last().count
                                             << ", ids " << writer.participantId() << " " << reader.participantId();
    craftedpeer::CraftedSpdpPeer peer(MIGRtpsGuidPrefix{0xF100D000u, (uint32_t)getpid(), 0});
    ASSERT_TRUE(peer.ok());
    const std::vector<uint16_t> ports = {craftedpeer::metatrafficUnicastPort(domain, writer.participantId()),
                                         craftedpeer::metatrafficUnicastPort(domain, reader.participantId())};

    /* Before: 2 s of the pair alone. */
    const int64_t beforeFrom = monotonicNs();
    std::this_thread::sleep_for(2s);
    const int64_t floodFrom = monotonicNs();
    const double before = rateOver(reader.ticks(), beforeFrom, floodFrom);
    const int64_t rssBefore[2] = {writer.rss(), reader.rss()};
    printf("before the flood: %.0f samples/s, RSS %lld and %lld KiB\n", before, (long long)rssBefore[0] / 1024,
           (long long)rssBefore[1] / 1024);
    fflush(stdout);

    const char *fakesGiven = getenv(FAKES_ENV);
    const int32_t fakes = fakesGiven != nullptr ? atoi(fakesGiven) : FAKES;
    Flood flood(domain, peer);
    flood.run(fakes, ports);
    const int64_t floodEnd = monotonicNs();
    printf("flood: %d participants, %lld datagrams sent in %lld ms\n", (int)fakes, (long long)flood.sent(),
           (long long)(floodEnd - floodFrom) / 1000000);
    fflush(stdout);

    /* After: 3 s beyond the last fake's lease, then until both RSS are
     * back. */
    const int64_t leasesOver = floodEnd + (FAKE_LEASE_SECONDS + 3) * 1000000000LL;
    while (monotonicNs() < leasesOver) std::this_thread::sleep_for(100ms);
    FloodPeer *both[2] = {&writer, &reader};
    int64_t rssAfter[2] = {0, 0};
    (void)testsupport::pollUntil(
        [&] {
            for (int i = 0; i < 2; ++i) rssAfter[i] = both[i]->rss();
            return rssAfter[0] <= RSS_SLACK * rssBefore[0] && rssAfter[1] <= RSS_SLACK * rssBefore[1];
        },
        UNDER_SANITIZER ? 0s : MEMORY_WAIT, 100ms);
    const int64_t afterTo = monotonicNs();
    printf("after the leases: RSS %lld and %lld KiB\n", (long long)rssAfter[0] / 1024, (long long)rssAfter[1] / 1024);
    fflush(stdout);
    (void)testsupport::pollUntil([&] { return reader.last().ns >= afterTo; }, 10s, 20ms);

    EXPECT_EQ(windowsBelow(reader.ticks(), before, floodFrom, afterTo, floodEnd), "")
        << "criterion rate: the reader's samples per second fell below " << RATE_FLOOR << " of " << (int64_t)before
        << "/s before the flood in these 1 s windows";
    for (int i = 0; i < 2 && !UNDER_SANITIZER; ++i) {
        EXPECT_LE(rssAfter[i], RSS_SLACK * rssBefore[i])
            << "criterion memory: the " << both[i]->role() << "'s RSS is " << rssAfter[i] / 1024 << " KiB "
            << MEMORY_WAIT.count() << " s after the fakes' leases ended, " << rssBefore[i] / 1024
            << " KiB before it (at most " << RSS_SLACK << " times allowed)";
    }

    /* Shutdown on SIGINT, measured by each process; both exits awaited
     * to one deadline. */
    for (FloodPeer *p : both) kill(p->pid(), SIGINT);
    (void)testsupport::pollUntil([&] { return writer.exited() && reader.exited(); }, EXIT_WAIT, 10ms);
    for (FloodPeer *p : both) {
        const int status = p->finish();
        EXPECT_EQ(status, 0) << "criterion shutdown: the " << p->role() << " did not exit by itself after SIGINT";
        EXPECT_TRUE(p->shutdownMs() >= 0 && p->shutdownMs() <= SHUTDOWN_MAX_MS)
            << "criterion shutdown: the " << p->role() << " took " << p->shutdownMs()
            << " ms from SIGINT to its exit (-1: it never said), at most " << SHUTDOWN_MAX_MS;
    }
    for (const FloodPeer *p : both) {
        EXPECT_LE(p->logLines(), LOG_LINES_MAX)
            << "criterion logs: the " << p->role() << " logged " << p->logLines() << " lines";
        printf("%s: %lld log lines, shutdown %lld ms\n", p->role(), (long long)p->logLines(),
               (long long)p->shutdownMs());
    }
}

} // namespace
