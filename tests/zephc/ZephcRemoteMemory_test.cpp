/* The memory a participant takes for remote participants it discovers is
 * given back once they are gone.
 *
 * One participant with the default settings (simple discovery, the default
 * QoS and tables) on loopback; the test plays a thousand remote
 * participants by sending it their announcements from a socket of its own:
 * a DATA(p) as a Cyclone DDS participant sends it, with the GUID prefix,
 * domain, lease and locators of each fake set in. The fakes announce a
 * short lease and are never heard from again, so their leases run out and
 * the participant purges them with their builtin endpoints. The process's
 * resident memory must come back to within a tenth of its level before.
 *
 * The level before is taken after a first round of as many fakes has come
 * and gone, so that what a burst of that size makes once (the builtin
 * endpoints' first remote reader and writer states, thread stacks touched,
 * the arenas the allocator adds while the receive and event threads
 * contend on a loaded machine) counts in the baseline, not as growth.
 *
 * The program runs with one malloc arena (set before any thread starts, as
 * an application may set it): with glibc's arena per thread the resident
 * set after the leases spreads from 1 to 20 % above the level before from
 * run to run (the pages each thread's arena keeps partly used), with one
 * arena from 1 to 4 %. */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "disc/builtin/CycloneDataP.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace {

/* One malloc arena for the whole program (see the top of the file). */
const int kOneArena = mallopt(M_ARENA_MAX, 1);

using namespace std::chrono_literals;

/* Parameter ids of a DATA(p) that the fakes rewrite. */
const uint16_t PID_LEASE = 0x0002;
const uint16_t PID_DOMAIN = 0x000F;
const uint16_t PID_USER_DATA = 0x002C;
const uint16_t PID_DEFAULT_UNICAST = 0x0031;
const uint16_t PID_METATRAFFIC_UNICAST = 0x0032;
const uint16_t PID_PARTICIPANT_GUID = 0x0050;

const size_t HEADER_PREFIX_AT = 8;
/* The captured message: RTPS header (20), INFO_TS (12), then the DATA's
 * header (4 + 4 + 16) and its PL_CDR_LE encapsulation (4). */
const size_t PARAMETERS_AT = 20 + 12 + 24 + 4;

void put32(std::string &m, size_t at, uint32_t value) /* little endian */
{
    for (int i = 0; i < 4; ++i) m[at + i] = (char)(value >> (8 * i));
}

void putBig32(std::string &m, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) m[at + i] = (char)(value >> (24 - 8 * i));
}

/* The announcement of fake participant `index`: its prefix (host, app and
 * instance words big endian, as on the wire) in the header and the GUID
 * parameter, the domain, a lease of leaseSeconds and its locators on the
 * test's sink port. */
std::string fakeAnnouncement(uint32_t index, int32_t domain, uint32_t leaseSeconds, uint16_t sinkPort)
{
    std::string m(reinterpret_cast<const char *>(disctest::kCycloneDataP), sizeof(disctest::kCycloneDataP));
    const uint32_t prefix[3] = {0x5EED0000u, 0x00000001u, index};
    for (size_t at = PARAMETERS_AT; at + 4 <= m.size();) {
        const uint16_t pid = (uint16_t)((uint8_t)m[at] | ((uint8_t)m[at + 1] << 8));
        const size_t length = (uint8_t)m[at + 2] | ((uint8_t)m[at + 3] << 8);
        const size_t value = at + 4;
        if (pid == 0x0001 || value + length > m.size()) break;
        if (pid == PID_PARTICIPANT_GUID) {
            for (int i = 0; i < 3; ++i) putBig32(m, value + 4 * i, prefix[i]);
        } else if (pid == PID_LEASE) {
            put32(m, value, leaseSeconds);
            put32(m, value + 4, 0);
        } else if (pid == PID_DOMAIN) {
            put32(m, value, (uint32_t)domain);
        } else if (pid == PID_USER_DATA) {
            m[at] = m[at + 1] = 0; /* PID_PAD: the participant takes no user data by default */
        } else if (pid == PID_DEFAULT_UNICAST || pid == PID_METATRAFFIC_UNICAST) {
            put32(m, value + 4, sinkPort); /* kind, port, address */
        }
        at = value + length;
    }
    for (int i = 0; i < 3; ++i) putBig32(m, HEADER_PREFIX_AT + 4 * i, prefix[i]);
    return m;
}

/* A UDP socket on loopback port 0: the fakes send from it, and it is the
 * locator they announce, so what the participant sends them comes back
 * here and is dropped once the socket's buffer is full. */
struct FakeSocket {
    int fd = -1;
    uint16_t port = 0;

    bool open()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) return false;
        socklen_t length = sizeof(a);
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) return false;
        port = ntohs(a.sin_port);
        return true;
    }
    ~FakeSocket()
    {
        if (fd >= 0) close(fd);
    }
    void sendTo(uint16_t to, const std::string &m) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        (void)sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    }
};

/* A sanitizer's allocator holds freed memory back (quarantine, its own
 * arenas), so the resident set does not follow the heap there. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kResidentFollowsTheHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool kResidentFollowsTheHeap = false;
#else
const bool kResidentFollowsTheHeap = true;
#endif
#else
const bool kResidentFollowsTheHeap = true;
#endif

/* The process's resident set, in bytes. */
uint64_t residentBytes()
{
    unsigned long long size = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "re");
    if (f == nullptr) return 0;
    const int got = fscanf(f, "%llu %llu", &size, &resident);
    fclose(f);
    return got == 2 ? resident * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}

int32_t remoteParticipantCount(zephc::Participant &participant)
{
    VRAKCursor *cursor = nullptr;
    int32_t count = -1;
    VRAKWorker *worker = participant.worker();
    if (!PRESParticipant_beginGetRemoteParticipants(participant.coreParticipant(), &cursor, &count, worker)) {
        return -1;
    }
    PRESParticipant_endGetRemoteParticipants(participant.coreParticipant(), cursor, worker);
    return count;
}

/* Resident memory around a burst of fakes; the first round leaves its
 * lasting allocations in the baseline (see the top of the file). */
struct Measured {
    uint64_t before = 0, peak = 0, after = 0;
};

class ZephcRemoteMemoryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LogFixture::SetUp());
        if (!kResidentFollowsTheHeap) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.multicastAddress.clear();
        options.initialPeers = {"127.0.0.1"};
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr);
        ASSERT_TRUE(fakes_.open());
        metatrafficPort_ =
            (uint16_t)zephc::wellKnownPorts(options.domainId, participant_->participantId()).metatrafficUnicast;
        domain_ = options.domainId;
    }
    void TearDown() override
    {
        participant_.reset();
        LogFixture::TearDown();
    }

    /* Announces fakes first .. first + count - 1, each once (a few at a
     * time, so that the receive buffer keeps up), and waits until the
     * participant knows them all. */
    bool announce(uint32_t first, uint32_t count, uint32_t leaseSeconds)
    {
        const int32_t before = remoteParticipantCount(*participant_);
        for (uint32_t i = 0; i < count; ++i) {
            fakes_.sendTo(metatrafficPort_, fakeAnnouncement(first + i, domain_, leaseSeconds, fakes_.port));
            if (i % 50 == 49) std::this_thread::sleep_for(5ms);
        }
        return testsupport::pollUntil([&] { return remoteParticipantCount(*participant_) >= before + (int32_t)count; },
                                      60s, 20ms);
    }
    bool allGone()
    {
        return testsupport::pollUntil([&] { return remoteParticipantCount(*participant_) == 0; }, 120s, 50ms);
    }

    /* A first round of a thousand fakes, then the baseline, a thousand fakes with
     * a 2 s lease, their expiry, and the resident memory polled until back
     * says it is back (or 30 s passed). */
    template <typename Back>
    void measure(Measured *m, Back back)
    {
        const uint32_t lease = 2;
        ASSERT_TRUE(announce(1000000, 1000, lease)) << remoteParticipantCount(*participant_);
        ASSERT_TRUE(allGone());
        std::this_thread::sleep_for(500ms);
        m->before = residentBytes();
        const uint32_t fakes = 1000;
        ASSERT_TRUE(announce(0, fakes, lease)) << remoteParticipantCount(*participant_);
        m->peak = residentBytes();
        ASSERT_TRUE(allGone());
        testsupport::pollUntil(
            [&] {
                m->after = residentBytes();
                return m->after <= m->before || back(m->after);
            },
            30s, 100ms);
        printf("resident before %llu KiB, with %u fakes %llu KiB, after their leases ran out %llu KiB\n",
               (unsigned long long)m->before / 1024, fakes, (unsigned long long)m->peak / 1024,
               (unsigned long long)m->after / 1024);
        ASSERT_GT(m->peak, m->before);
    }

    std::unique_ptr<zephc::Participant> participant_;
    FakeSocket fakes_;
    uint16_t metatrafficPort_ = 0;
    int32_t domain_ = 0;
};

/* At least half of what the fakes took comes back (about nine tenths is
 * usual; the margin holds on a loaded machine). */
TEST_F(ZephcRemoteMemoryTest, MostOfTheMemoryOfExpiredParticipantsIsGivenBack)
{
    Measured m;
    ASSERT_NO_FATAL_FAILURE(measure(&m, [&](uint64_t after) { return after <= m.before + (m.peak - m.before) / 2; }));
    EXPECT_LE(m.after, m.before + (m.peak - m.before) / 2)
        << "resident " << m.after / 1024 << " KiB after the fakes' leases ran out, " << m.before / 1024
        << " KiB before, " << m.peak / 1024 << " KiB with them";
}

/* Back within a tenth of the level before: once the thousand leases ran
 * out, the resident set stays some 1 to 4 % above it with one arena:
 * records made during the burst for what stays, and partly used heap pages
 * that glibc keeps even after a trim. */
TEST_F(ZephcRemoteMemoryTest, MemoryReturnsWithinATenthOfItsLevelBefore)
{
    ASSERT_EQ(kOneArena, 1);
    Measured m;
    ASSERT_NO_FATAL_FAILURE(measure(&m, [&](uint64_t after) { return after <= m.before + m.before / 10; }));
    EXPECT_LE(m.after, m.before + m.before / 10)
        << "resident " << m.after / 1024 << " KiB after the fakes' leases ran out, " << m.before / 1024
        << " KiB before";
}

/* ---- Remote writers asserted by hand and removed ------------------------ */

class ZephcRemoteWriterMemoryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LogFixture::SetUp());
        if (!kResidentFollowsTheHeap) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr);
        ASSERT_TRUE(participant_->registerType("Six", sixPlugin()));
        topic_ = participant_->createTopic("Squares", "Six");
        ASSERT_NE(topic_, nullptr);
        ASSERT_NE(participant_->createReader(topic_, reliableKeepAll()), nullptr);
        ASSERT_TRUE(sink_.open());
    }
    void TearDown() override
    {
        participant_.reset();
        LogFixture::TearDown();
    }
    /* Writer i of a participant of its own (prefix 0x5EED0002, 1, first + i). */
    zephc::Announcement writer(uint32_t i) const
    {
        zephc::Announcement a;
        a.isWriter = true;
        a.guid = {0x5EED0002u, 1u, i, 0x00000102u};
        a.topic = "Squares";
        a.type = "Six";
        a.address = "127.0.0.1";
        a.port = sink_.port;
        return a;
    }
    bool assertWriters(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (!participant_->assertRemote(writer(first + i))) return false;
        }
        return testsupport::pollUntil(
            [&] { return testsupport::remoteUserEndpointsOf(*participant_, true) == (int32_t)count; }, 60s, 20ms);
    }
    bool removeWriters(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            const MIGRtpsGuidPrefix prefix{0x5EED0002u, 1u, first + i};
            if (!participant_->removeRemoteParticipant(zephc::fromCore(prefix))) return false;
        }
        return testsupport::pollUntil([&] { return testsupport::remoteUserEndpointsOf(*participant_, true) == 0; }, 60s,
                                      20ms);
    }

    std::unique_ptr<zephc::Participant> participant_;
    zephc::Topic *topic_ = nullptr;
    FakeSocket sink_;
};

/* 1,024 remote writers matched with a reader, removed with their
 * participants: their removal does not make the process grow, and a good
 * part of what they took comes back (at least a quarter, a margin a loaded
 * machine and the heap's layout keep; half or more is usual). A first round
 * leaves what is made once in the baseline. */
TEST_F(ZephcRemoteWriterMemoryTest, RemovingRemoteWritersGivesTheirMemoryBack)
{
    const uint32_t writers = 1024;
    ASSERT_TRUE(assertWriters(0, writers)) << testsupport::remoteUserEndpointsOf(*participant_, true);
    ASSERT_TRUE(removeWriters(0, writers));
    std::this_thread::sleep_for(1s);
    const uint64_t before = residentBytes();
    ASSERT_TRUE(assertWriters(writers, writers));
    const uint64_t with = residentBytes();
    ASSERT_GT(with, before);
    const uint64_t bound = before + (with - before) * 3 / 4;
    ASSERT_TRUE(removeWriters(writers, writers));
    const uint64_t removed = residentBytes();
    uint64_t after = 0;
    testsupport::pollUntil(
        [&] {
            after = residentBytes();
            return after <= bound;
        },
        30s, 100ms);
    printf("resident before %llu KiB, with %u writers %llu KiB, right after their removal %llu KiB, then %llu KiB\n",
           (unsigned long long)before / 1024, writers, (unsigned long long)with / 1024,
           (unsigned long long)removed / 1024, (unsigned long long)after / 1024);
    EXPECT_LE(after, bound);
}

} // namespace
