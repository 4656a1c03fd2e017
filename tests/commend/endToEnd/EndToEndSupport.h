/* What the two-process end-to-end runs share: the peers' orders in the
 * environment, the counters they share in a memory-mapped file, the octets
 * of each sample, the peer fixture that builds a whole participant, and the
 * run fixture that starts the reader and the writer peer (this program
 * again, one test selected) and checks what they shared. */
#ifndef tests_commend_endToEnd_EndToEndSupport_h
#define tests_commend_endToEnd_EndToEndSupport_h

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"

namespace e2e {

constexpr const char *ENV_ROLE = "ZEPH_E2E_ROLE";
constexpr const char *ENV_SHARED = "ZEPH_E2E_SHARED";
constexpr const char *ENV_ADDRESS = "ZEPH_E2E_READER_ADDRESS";
constexpr const char *ENV_PORT = "ZEPH_E2E_READER_PORT";
constexpr const char *ENV_READERS = "ZEPH_E2E_READERS";
constexpr const char *ENV_RUN = "ZEPH_E2E_RUN";
constexpr const char *ENV_WRITER_PORT = "ZEPH_E2E_WRITER_PORT";
constexpr const char *ENV_LARGE = "ZEPH_E2E_LARGE";
/* Octets per second of the asynchronous writer's bucket; absent: the
 * writer sends inside write. */
constexpr const char *ENV_RATE = "ZEPH_E2E_RATE";
/* The peers' transport: "udpv4" (also when absent), "shmem", or "shmem:N"
 * for shared-memory ports whose queues hold N messages. */
constexpr const char *ENV_TRANSPORT = "ZEPH_E2E_TRANSPORT";

#if defined(__SANITIZE_THREAD__)
/* The race detector slows both peers about tenfold: a shorter run of the
 * same shape (fragmented samples, losses, repairs) keeps it in time. */
constexpr uint32_t RUN = 25000;
#else
constexpr uint32_t RUN = 100000;
#endif
constexpr int READERS_MAX = 4;
constexpr size_t LARGE = 100 * 1024;
constexpr size_t SMALL = 32;
/* Samples the writer may be ahead of what the reader delivered. */
constexpr uint32_t WINDOW = 64;
/* A peer gives up when nothing moves for this long. */
constexpr auto STALL = std::chrono::seconds(30);

using beparticipant::ENCAPSULATION_CDR_LE;
inline const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E0u, 0x00000001u, 0x00000001u};
inline const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E0u, 0x00000002u, 0x00000001u};
inline const MIGRtpsGuid WRITER_GUID = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId,
                                        facadetest::WRITER_OID};
/* Reader i of the reader's participant: object ids 0x107, 0x207, ... */
inline uint32_t readerOid(int i) { return facadetest::READER_OID + 0x100u * (uint32_t)i; }
inline MIGRtpsGuid readerGuid(int i)
{
    return MIGRtpsGuid{READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, readerOid(i)};
}

/* Size of the large sample (sequence number 1) of this run. */
inline size_t largeSize = LARGE;
/* What the peers tell each other and the test. */
struct Shared {
    std::atomic<uint32_t> readerReady;
    /* Per reader: the large sample was delivered octet for octet; the
     * samples of the run delivered in order. */
    std::atomic<uint32_t> largeIntact[READERS_MAX];
    std::atomic<uint32_t> delivered[READERS_MAX];
    std::atomic<uint32_t> firstBroken;  /* sequence number of the first sample out of order or changed */
    std::atomic<uint32_t> brokenWhy;    /* what the reliable checker saw of firstBroken: a BrokenWhy */
    std::atomic<uint32_t> lostReported; /* samples the reader reported lost */
    std::atomic<uint32_t> writerDone;
    std::atomic<int64_t> largeMicros; /* from the large sample's write to its arrival, seen by the writer */
    /* A reliable writer's samples on the wire, sent and sent again (its
     * statistics: pushed and pulled), once it is done. */
    std::atomic<int64_t> samplesSent;
    /* What a reliable run sent that no loss asked for, once its side is
     * done: samples the reader received again while it had them (its
     * duplicates), and GAPs the writer sent (every sample it wrote stays
     * until acknowledged, so a GAP answers a request for a number it never
     * wrote). */
    std::atomic<int64_t> samplesReceivedAgain;
    std::atomic<int64_t> gapsSent;
};

/* What the reliable checker saw of the first broken sample. */
enum BrokenWhy : uint32_t {
    BROKEN_CHANGED = 1,        /* handed up with other octets */
    BROKEN_LATE = 2,           /* handed up after a commit passed it */
    BROKEN_TWICE = 3,          /* handed up twice */
    BROKEN_NEVER_CAME = 4,     /* a commit passed it before it was handed up */
    BROKEN_BEYOND_32_BITS = 5, /* a commit beyond the run's sequence numbers */
};

inline const char *brokenWhyName(uint32_t why)
{
    switch (why) {
    case BROKEN_CHANGED: return "changed";
    case BROKEN_LATE: return "handed up after a commit passed it";
    case BROKEN_TWICE: return "handed up twice";
    case BROKEN_NEVER_CAME: return "committed before it was handed up";
    case BROKEN_BEYOND_32_BITS: return "commit beyond 32 bits";
    default: return "-";
    }
}

/* The octets of the sample with sequence number sn (the large one first,
 * sn 1, then the run): a little-endian CDR encapsulation header, then a
 * pattern that differs per sample. */
inline std::string payloadOf(uint32_t sn)
{
    std::string data(sn == 1 ? largeSize : SMALL, '\0');
    data[1] = (char)ENCAPSULATION_CDR_LE;
    for (size_t i = 4; i < data.size(); ++i) data[i] = (char)(i * 7 + i / 251 + sn * 13);
    return data;
}

inline Shared *mapShared(const char *path, bool create)
{
    const int fd = create ? open(path, O_RDWR | O_CREAT | O_TRUNC, 0600) : open(path, O_RDWR);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, sizeof(Shared)) != 0) {
        close(fd);
        return nullptr;
    }
    void *p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<Shared *>(p);
}

/* Polls condition until it holds or progress() stops changing for STALL. */
template <typename Condition, typename Progress>
inline bool waitWhileMoving(Condition condition, Progress progress)
{
    auto last = progress();
    auto since = std::chrono::steady_clock::now();
    while (!condition()) {
        const auto now = progress();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since > STALL) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

/* ---- The peers --------------------------------------------------------- */

/* A whole participant over the chosen transport, with the services a test
 * puts on it shut down and deleted at the end (after the facade's threads
 * stopped, before the participant goes). */
class ParticipantFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        setUp_ = true;
    }

    void TearDown() override
    {
        EXPECT_TRUE(rt_.preShutdown()) << logtest::allLogged();
        if (serviceShutdown_) {
            serviceShutdown_(worker_);
            VRAKDatabase_cleanup(database_, nullptr, worker_);
            serviceDelete_(worker_);
        }
        EXPECT_TRUE(rt_.stop()) << logtest::allLogged();
        if (setUp_) LogFixture::TearDown();
    }

    /* The participant with its prefix and its services' two areas. */
    void startParticipant(const MIGRtpsGuidPrefix &prefix, const char *threadText)
    {
        ASSERT_TRUE(rt_.start(prefix, threadText, transport_)) << logtest::allLogged();
        worker_ = rt_.worker;
        database_ = rt_.database;
        facade_ = rt_.facade;
        plugin_ = rt_.transport;
        tablesEa_ = rt_.tablesEa;
        recordEa_ = rt_.recordEa;
    }

    beparticipant::Runtime rt_;
    beparticipant::TransportChoice transport_;
    VRAKWorker *worker_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    ZEPH_Transport_Plugin *plugin_ = nullptr;
    COMMENDActiveFacade *facade_ = nullptr;
    VRAKExclusiveArea *tablesEa_ = nullptr;
    VRAKExclusiveArea *recordEa_ = nullptr;
    bool setUp_ = false;
    /* The services' shutdown and delete, called after the wake-up. */
    std::function<void(VRAKWorker *)> serviceShutdown_, serviceDelete_;
};

/* The shared-memory property of the two-process runs: the transport's
 * defaults (its port keys follow the run's ports). */
inline ZEPH_Transport_Shmem_Property shmemProperty()
{
    ZEPH_Transport_Shmem_Property p;
    ZEPH_Transport_Shmem_Property_setDefault(&p);
    return p;
}

class EndToEndPeer : public ParticipantFixture {
protected:
    void SetUp() override
    {
        const char *role = getenv(ENV_ROLE);
        const char *shared = getenv(ENV_SHARED);
        if (role == nullptr || shared == nullptr || getenv(ENV_ADDRESS) == nullptr || getenv(ENV_PORT) == nullptr) {
            GTEST_SKIP() << "runs only as a peer of the end-to-end tests";
        }
        role_ = role;
        shared_ = mapShared(shared, false);
        ASSERT_NE(shared_, nullptr);
        address_ = getenv(ENV_ADDRESS);
        port_ = (uint32_t)atoi(getenv(ENV_PORT));
        if (getenv(ENV_READERS) != nullptr) readers_ = atoi(getenv(ENV_READERS));
        if (getenv(ENV_RUN) != nullptr) run_ = (uint32_t)atoi(getenv(ENV_RUN));
        if (getenv(ENV_WRITER_PORT) != nullptr) writerPort_ = (uint32_t)atoi(getenv(ENV_WRITER_PORT));
        if (getenv(ENV_LARGE) != nullptr) largeSize = (size_t)atol(getenv(ENV_LARGE));
        if (getenv(ENV_RATE) != nullptr) rate_ = atol(getenv(ENV_RATE));
        const char *transport = getenv(ENV_TRANSPORT);
        if (transport != nullptr && strncmp(transport, "shmem", 5) == 0) {
            shmem_ = shmemProperty();
            if (transport[5] == ':') shmem_.received_message_count_max = atoi(transport + 6);
            transport_.kind = beparticipant::TransportKind::SHMEM;
            transport_.shmem = &shmem_;
        } else {
            ASSERT_TRUE(transport == nullptr || strcmp(transport, "udpv4") == 0) << transport;
        }
        ASSERT_TRUE(readers_ >= 1 && readers_ <= READERS_MAX);
        ParticipantFixture::SetUp();
    }

    void TearDown() override
    {
        ParticipantFixture::TearDown();
        if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
    }

    std::string role_;
    Shared *shared_ = nullptr;
    std::string address_;
    uint32_t port_ = 0;
    uint32_t writerPort_ = 0;
    int readers_ = 1;
    uint32_t run_ = RUN;
    int64_t rate_ = 0;
    ZEPH_Transport_Shmem_Property shmem_{};

    /* The fewest samples of the run any reader got. */
    uint32_t slowest() const
    {
        uint32_t least = UINT32_MAX;
        for (int i = 0; i < readers_; ++i) least = std::min(least, shared_->delivered[i].load());
        return least;
    }
    bool allLargeIntact() const
    {
        for (int i = 0; i < readers_; ++i) {
            if (shared_->largeIntact[i].load() != 1) return false;
        }
        return true;
    }
};

class EndToEndRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getenv(ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
        char path[] = "/dev/shm/zeph_e2e_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = path;
        shared_ = mapShared(path, true);
        ASSERT_NE(shared_, nullptr);
    }
    void TearDown() override
    {
        if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
        if (!path_.empty()) unlink(path_.c_str());
    }

    /* What one run is told: the reader's address and port (a reliable
     * writer's own port beside it), the peers' test suite and wrappers (such
     * as `ip netns exec NAME`), the readers, the samples of the run and
     * further orders for both peers ("NAME=value"). */
    struct Run {
        std::string address;
        uint32_t port = 0;
        uint32_t writerPort = 0;
        std::string peerSuite = "EndToEndPeer";
        std::vector<std::string> readerWrapper, writerWrapper;
        int readers = 1;
        uint32_t runLength = RUN;
        std::vector<std::string> extraEnv;
    };

    /* Starts the reader, then the writer (each behind its wrapper), waits for
     * both while calling poll (or sleeping), and checks what they shared. */
    void runPeers(const Run &r, const std::function<void()> &poll = {})
    {
        const int readers = r.readers;
        const uint32_t runLength = r.runLength;
        std::vector<std::string> common = {std::string(ENV_SHARED) + "=" + path_,
                                           std::string(ENV_ADDRESS) + "=" + r.address,
                                           std::string(ENV_PORT) + "=" + std::to_string(r.port),
                                           std::string(ENV_WRITER_PORT) + "=" + std::to_string(r.writerPort),
                                           std::string(ENV_READERS) + "=" + std::to_string(readers),
                                           std::string(ENV_RUN) + "=" + std::to_string(runLength)};
        common.insert(common.end(), r.extraEnv.begin(), r.extraEnv.end());
        std::vector<std::string> env = common;
        env.push_back(std::string(ENV_ROLE) + "=reader");
        const pid_t reader = peerprocess::spawnSelf((r.peerSuite + ".Reader").c_str(), env, r.readerWrapper);
        ASSERT_GT(reader, 0);
        env = common;
        env.push_back(std::string(ENV_ROLE) + "=writer");
        const pid_t writer = peerprocess::spawnSelf((r.peerSuite + ".Writer").c_str(), env, r.writerWrapper);
        ASSERT_GT(writer, 0);
        int readerStatus = -2, writerStatus = -2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(280);
        while ((readerStatus == -2 || writerStatus == -2) && std::chrono::steady_clock::now() < deadline) {
            if (poll) {
                poll();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (readerStatus == -2) readerStatus = peerprocess::exitedWith(reader);
            if (writerStatus == -2) writerStatus = peerprocess::exitedWith(writer);
        }
        if (readerStatus == -2) readerStatus = peerprocess::waitFor(reader, std::chrono::seconds(0));
        if (writerStatus == -2) writerStatus = peerprocess::waitFor(writer, std::chrono::seconds(0));
        EXPECT_EQ(readerStatus, 0) << "the reader failed (its output is above)";
        EXPECT_EQ(writerStatus, 0) << "the writer failed (its output is above)";
        for (int i = 0; i < readers; ++i) {
            EXPECT_EQ(shared_->largeIntact[i].load(), 1u)
                << "reader " << i << ": the large sample was not reassembled intact";
            EXPECT_EQ(shared_->delivered[i].load(), runLength) << "reader " << i;
        }
        EXPECT_EQ(shared_->firstBroken.load(), 0u) << "first sample out of order or changed";
        EXPECT_EQ(shared_->lostReported.load(), 0u);
    }

    std::string path_;
    Shared *shared_ = nullptr;
};

} // namespace e2e

#endif /* tests_commend_endToEnd_EndToEndSupport_h */
