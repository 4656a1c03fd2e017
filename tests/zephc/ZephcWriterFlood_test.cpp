/* One remote participant announcing 10,000 writers, end to end: a reader
 * participant of the library (production settings, the "Messages" topic
 * of the examples, reliable, keep last 8) and the crafted discovery peer
 * (support/CraftedSpdpPeer.h), which announces itself once and then
 * 10,000 publications, every other one on "Messages" and the rest on
 * topics nobody reads. The peer holds its share of the reader's remote
 * writers and no more: every announcement beyond it is refused and counted
 * for the peer, and the refusals together cost a few log lines, warnings
 * included. A writer of another participant on "Messages", created after
 * the flood, then matches the reader at once (the deadline only bounds a
 * loaded machine) and its samples are taken.
 *
 * The test prints what the flood cost the reader's process: its resident
 * memory, and the CPU time of its threads while the announcements were
 * taken (the test's own thread left out).
 *
 * It runs for a few seconds and sends about a thousand datagrams over
 * loopback, so it carries the CTest label "peer" of the end-to-end tests
 * with the crafted peer. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ExampleArgs.h"
#include "ExampleMessage.h"
#include "log/common/Log.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "support/CraftedSpdpPeer.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using craftedpeer::Bytes;

constexpr int32_t FLOOD_WRITERS = 10000;
/* Announcements in one datagram, and datagrams sent before a pause. */
constexpr int32_t PER_DATAGRAM = 10;
constexpr int32_t DATAGRAMS_PER_PAUSE = 20;
constexpr auto PAUSE = 2ms;
/* How long the peer waits for the reader to take more of its
 * announcements before it sends the rest again (a datagram lost on a
 * full socket leaves a gap the reliable detector waits on). */
constexpr auto RESEND_AFTER = 1s;
/* Samples of the real writer the reader must take. */
constexpr int64_t SAMPLES = 20;
/* The flooding peer's GUID prefix, and how the log names it. */
constexpr uint32_t FLOODER_HOST = 0xF100D3A7u;
constexpr const char *FLOODER_TEXT = "0xF100D3A7";

int64_t cpuNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Resident bytes of this process, from /proc. */
int64_t residentBytes()
{
    FILE *f = fopen("/proc/self/statm", "re");
    long long size = 0, resident = 0;
    const bool read = f != nullptr && fscanf(f, "%lld %lld", &size, &resident) == 2;
    if (f != nullptr) fclose(f);
    return read ? (int64_t)resident * sysconf(_SC_PAGESIZE) : 0;
}

/* The flooding peer: its announcement to the reader, then its writers k
 * (from 1; sequence number k of its publications announcer), even ones on
 * "Messages", odd ones on one of a few topics of their own. */
class WriterFlood {
public:
    WriterFlood(int32_t domain, uint16_t readerPort)
        : peer_(MIGRtpsGuidPrefix{FLOODER_HOST, (uint32_t)getpid(), 1u}), domain_(domain)
    {
        ok_ = peer_.ok() && peer_.target("127.0.0.1", readerPort);
    }
    bool ok() const { return ok_; }
    const MIGRtpsGuidPrefix &prefix() const { return peer_.identity().prefix; }

    /* Announces the peer until the reader answers it (the reader sends to
     * the peer's locator once it took the peer in). */
    bool announceUntilAnswered()
    {
        const craftedpeer::ParticipantAnnouncement a = peer_.announcement(domain_);
        return testsupport::pollUntil(
            [&] {
                Bytes in;
                return peer_.announce(a) && peer_.socket().receive(in, 100);
            },
            20s, 1ms);
    }

    /* Writers from..FLOOD_WRITERS, PER_DATAGRAM to a datagram, paced. */
    void sendFrom(int32_t from)
    {
        int32_t datagrams = 0;
        for (int32_t k = from; k <= FLOOD_WRITERS; k += PER_DATAGRAM) {
            Bytes m = craftedpeer::header(peer_.identity());
            craftedpeer::appendInfoTs(m, 1);
            for (int32_t j = k; j < k + PER_DATAGRAM && j <= FLOOD_WRITERS; ++j) appendWriter(m, j);
            (void)peer_.socket().send(m);
            if (++datagrams % DATAGRAMS_PER_PAUSE == 0) std::this_thread::sleep_for(PAUSE);
        }
    }

private:
    void appendWriter(Bytes &m, int32_t k)
    {
        craftedpeer::Endpoint e;
        e.objectId = (uint32_t)k << 8 | 0x02u; /* a writer with a key */
        e.topic = k % 2 == 0 ? "Messages" : "Flood" + std::to_string(k % 16);
        e.typeName = "Message";
        const Bytes payload = craftedpeer::endpointPayload(prefix(), e);
        const MIGRtpsGuidPrefix &p = prefix();
        craftedpeer::appendKeyedData(m, craftedpeer::KeyedData{DISC_SEDP_PUBLICATION_READER_OID,
                                                               DISC_SEDP_PUBLICATION_WRITER_OID,
                                                               MIGRtpsGuid{p.hostId, p.appId, p.instanceId, e.objectId},
                                                               (uint32_t)k, 0, payload.data(), payload.size()});
    }

    craftedpeer::CraftedSpdpPeer peer_;
    int32_t domain_;
    bool ok_ = false;
};

/* Captures every log line, warnings of every module included (the
 * refusals are warnings); the masks and the output go back as they were. */
class ZephcWriterFloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        size_t i = 0;
#define ZEPHC_WRITER_FLOOD_WARNINGS(P)                                                                                 \
    P##_getBitmaps(&savedMasks_[i], &savedMasks_[i + 1]);                                                              \
    P##_setBitmaps(0xFFFFFFFFu, savedMasks_[i + 1] | ORX_LOG_BIT_WARNING);                                             \
    i += 2;
        ORX_LOG_MODULE_TABLE(ZEPHC_WRITER_FLOOD_WARNINGS)
#undef ZEPHC_WRITER_FLOOD_WARNINGS
        logtest::clearCaptured();
        ORXLog_registerOnMessageMethod(logtest::captureHook);
    }
    void TearDown() override
    {
        ORXLog_registerOnMessageMethod(ORXLog_getDefaultOnMessageMethod());
        size_t i = 0;
#define ZEPHC_WRITER_FLOOD_RESTORE(P)                                                                                  \
    P##_setBitmaps(savedMasks_[i], savedMasks_[i + 1]);                                                                \
    i += 2;
        ORX_LOG_MODULE_TABLE(ZEPHC_WRITER_FLOOD_RESTORE)
#undef ZEPHC_WRITER_FLOOD_RESTORE
    }

    /* What the service holds and refused of prefix. */
    PRESPsRemoteParticipantShare shareOf(zephc::Participant &p, const MIGRtpsGuidPrefix &prefix)
    {
        PRESPsRemoteParticipantShare share{};
        EXPECT_EQ(PRESPsService_getRemoteParticipantShare(p.coreService(), nullptr, &share, &prefix, p.worker()), 1);
        return share;
    }

    /* Floods until the reader has taken in every announcement (held or
     * refused), sending the rest again whenever it stops advancing. */
    bool flood(zephc::Participant &reader, WriterFlood &peer)
    {
        const auto taken = [&] {
            const PRESPsRemoteParticipantShare s = shareOf(reader, peer.prefix());
            return (int64_t)s.writerCount + (int64_t)s.refusedWriterCount;
        };
        peer.sendFrom(1);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (int64_t before = -1; std::chrono::steady_clock::now() < deadline;) {
            const int64_t now = taken();
            if (now >= FLOOD_WRITERS) return true;
            if (now == before) peer.sendFrom((int32_t)now + 1);
            before = now;
            (void)testsupport::pollUntil([&] { return taken() != before; }, RESEND_AFTER, 10ms);
        }
        return false;
    }

private:
#define ZEPHC_WRITER_FLOOD_COUNT(P) +2
    std::array<uint32_t, 0 ORX_LOG_MODULE_TABLE(ZEPHC_WRITER_FLOOD_COUNT)> savedMasks_{};
#undef ZEPHC_WRITER_FLOOD_COUNT
};

TEST_F(ZephcWriterFloodTest, APeerAnnouncingTenThousandWritersLeavesARealWriterFreeToMatchAtOnce)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    zephc::Topic *topic = nullptr;
    std::unique_ptr<zephc::Participant> sub = examples::startMessageParticipant("reader", options, &topic);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    std::atomic<int64_t> taken{0};
    zephc::Reader *reader = sub->createReader(topic, examples::messageQos(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *) {
            if (info.validData) taken.fetch_add(1);
        });
    });
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    WriterFlood peer(options.domainId,
                     (uint16_t)zephc::wellKnownPorts(options.domainId, sub->participantId()).metatrafficUnicast);
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.announceUntilAnswered()) << "the reader never took the peer in\n" << logtest::allLogged();

    /* The flood, and what it cost the reader's process. */
    const int linesBefore = logtest::countLogged(FLOODER_TEXT);
    const int64_t rssBefore = residentBytes();
    const int64_t cpuBefore = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuNs(CLOCK_THREAD_CPUTIME_ID);
    const auto floodFrom = std::chrono::steady_clock::now();
    ASSERT_TRUE(flood(*sub, peer)) << "the reader took " << shareOf(*sub, peer.prefix()).refusedWriterCount
                                   << " refusals and " << shareOf(*sub, peer.prefix()).writerCount << " writers\n"
                                   << logtest::allLogged();
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodFrom).count();
    const int64_t cpu = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
    const int64_t rssAfter = residentBytes();
    const PRESPsRemoteParticipantShare flooder = shareOf(*sub, peer.prefix());
    printf("10,000 writers announced: taken in %.2f s, %.0f ms of CPU in the reader's threads, "
           "resident memory %lld KiB before, %lld KiB after (+%lld KiB)\n",
           floodSeconds, (double)cpu / 1e6, (long long)rssBefore / 1024, (long long)rssAfter / 1024,
           (long long)(rssAfter - rssBefore) / 1024);
    EXPECT_EQ(flooder.writerCount, PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT);
    EXPECT_EQ(flooder.refusedWriterCount, (uint64_t)(FLOOD_WRITERS - PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT));
    /* Every other held writer is on the reader's topic (matched after
     * the share counted it). */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return reader->subscriptionMatched().current == PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT / 2; }, 20s,
        1ms))
        << "the reader matched " << reader->subscriptionMatched().current << " of the peer's writers";

    /* A real writer of another participant matches at once, and its
     * samples come. */
    zephc::Topic *pubTopic = nullptr;
    std::unique_ptr<zephc::Participant> pub = examples::startMessageParticipant("writer", options, &pubTopic);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    const auto matchFrom = std::chrono::steady_clock::now();
    zephc::Writer *writer = pub->createWriter(pubTopic, examples::messageQos());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return reader->subscriptionMatched().current == PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT / 2 + 1; },
        20s, 1ms))
        << "the reader matched " << reader->subscriptionMatched().current << " writers\n"
        << logtest::allLogged();
    printf("the real writer matched in %.0f ms\n",
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - matchFrom).count());
    int32_t k = 0;
    /* The examples' participant registers the engine-declared Message. */
    std::unique_ptr<examples_Message, DDS_ReturnCode_t (*)(examples_Message *)> m(
        examples_MessageTypeSupport_create_data(), examples_MessageTypeSupport_delete_data);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            m->id = k % 4;
            m->count = (uint32_t)++k;
            (void)writer->write(m.get());
            return taken.load() >= SAMPLES;
        },
        20s, 10ms))
        << "the reader took " << taken.load() << " of " << k << " samples\n"
        << logtest::allLogged();
    const PRESPsRemoteParticipantShare honest = shareOf(*sub, zephc::toCore(pub->guidPrefix()));
    EXPECT_EQ(honest.writerCount, 1);
    EXPECT_EQ(honest.refusedWriterCount, 0u);

    /* The refusals cost a rate-limited line or so each second, however
     * long a loaded machine took: a burst a second and the line counting
     * what it left out. */
    const int lines = logtest::countLogged(FLOODER_TEXT) - linesBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodFrom).count();
    EXPECT_LE((double)lines, (ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST + 1) * (seconds + 2))
        << lines << " lines in " << seconds << " s\n"
        << logtest::allLogged();
    printf("%d log lines (warnings included) naming the peer for %llu refusals in %.1f s\n", lines,
           (unsigned long long)flooder.refusedWriterCount, seconds);
}

} // namespace
