/* The logger across two processes: a peer process logs through its
 * singleton (application messages of every level, middleware lines through
 * the device, texts at and above the bounds), and this process reads
 * "orx/distlog" with a reader of its own and checks that every accepted
 * message arrived, in order, cut where the bounds say, with the source
 * timestamp of its log call, on the reader and in the INFO_TS tshark reads
 * on loopback. And the other way round: this process logs while the peer's
 * reader is stopped (SIGSTOP), and the peer, let go on, receives the last
 * message of each level. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "dist_logger/logger/DistLogger.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "dist_logger/logger/MessageQueue.h"
#include "log/common/Log.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/DdsConfigLogger.h"
#include "zephc/Zephc.h"

namespace dltwoprocesses {
namespace {

using namespace std::chrono_literals;

constexpr const char *ROLE = "dlLogger";
constexpr int64_t NS = 1000000000;

/* One log call of the peer and what the reader must see of it. The
 * timestamps' nanoseconds are multiples of 2^-k s, which the wire's
 * 2^-32 s units hold exactly, so the reader's time equals the call's. */
struct Call {
    int32_t level;
    std::string category;
    std::string message;
    DDS_Time_t timestamp;
    bool published; /* not above the default filter level 600 */
    std::string expectedCategory;
    std::string expectedMessage;
};

std::string textOf(size_t length, char fill, int index)
{
    std::string t = "dl2p#" + std::to_string(index) + ":";
    t.resize(length, fill);
    return t;
}

std::vector<Call> calls()
{
    static const uint32_t EXACT_NS[] = {0, 500000000, 250000000, 125000000, 62500000, 31250000, 15625000, 7812500};
    struct Shape {
        int32_t level;
        size_t categoryLength; /* 0: no category */
        size_t messageLength;
    };
    static const Shape SHAPES[] = {{600, 0, 20},   {700, 0, 20},   {100, 10, 20},    {800, 0, 20},
                                   {300, 31, 127}, {400, 32, 128}, {500, 40, 200},   {200, 512, 20},
                                   {600, 513, 20}, {300, 600, 20}, {400, 0, 4095},   {500, 0, 4096},
                                   {600, 0, 4097}, {100, 0, 5000}, {700, 600, 5000}, {600, 20, 1}};
    std::vector<Call> out;
    int index = 0;
    for (const Shape &s : SHAPES) {
        Call c;
        c.level = s.level;
        c.category = s.categoryLength == 0 ? "" : textOf(s.categoryLength, 'c', index);
        c.message = textOf(s.messageLength, 'm', index);
        c.timestamp = {1900000000 + index, EXACT_NS[(size_t)index % 8]};
        c.published = s.level <= ORX_DL_LEVEL_INFO;
        c.expectedCategory = c.category.substr(0, ORX_DL_CATEGORY_MAX);
        c.expectedMessage = c.message.substr(0, ORX_DL_MESSAGE_MAX);
        out.push_back(c);
        ++index;
    }
    return out;
}

constexpr const char *MIDDLEWARE_TEXT = "dl2p middleware line";

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/* ---- The logging process ---- */

ORX_DL_DistLogger *startPeerLogger(DDS_DomainParticipant *participant)
{
    ORX_DL_Options *options = ORX_DL_Options_createDefault();
    if (options == nullptr) return nullptr;
    options->domainParticipant = participant;
    options->echoToStdout = 0;
    options->logInfrastructureMessages = 1;
    (void)ORX_DL_Options_setApplicationKind(options, "two-process peer");
    const int32_t set = ORX_DL_DistLogger_setOptions(options);
    (void)ORX_DL_Options_delete(options);
    return set == 1 ? ORX_DL_DistLogger_getInstance() : nullptr;
}

bool logMatched(ORX_DL_DistLogger *dl)
{
    DDS_PublicationMatchedStatus status = {0, 0};
    return DDS_DataWriter_get_publication_matched_status(dl->entities->logMessageWriter, &status) == DDS_RETCODE_OK &&
           status.current_count > 0;
}

/* Logs every call and one middleware line; answers the line's time bounds. */
std::string logEverything(ORX_DL_DistLogger *dl)
{
    for (const Call &c : calls()) {
        const ORX_DL_DistLogger_MessageParams p = {c.level, c.message.c_str(), c.category.c_str(), c.timestamp};
        ORX_DL_DistLogger_logMessageWithParams(dl, &p);
    }
    const int64_t before = nowNs();
    ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_ERROR, ORX_LOG_MODULE_PRES, __FILE__,
                                      __LINE__, "dl2p", "%s\n", MIDDLEWARE_TEXT);
    const int64_t after = nowNs();
    return "logged " + std::to_string(before) + " " + std::to_string(after);
}

class DistLoggerPeer : public logtest::LogFixture {};

TEST_F(DistLoggerPeer, Logger)
{
    if (!peerprocess::playsRole(ROLE)) GTEST_SKIP() << "a peer of DistLoggerTwoProcesses";
    const int answer = peerprocess::answerFd();
    (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
    std::unique_ptr<zephc::Participant> participant =
        zephc::Participant::create(dllogtest::udpOnly(peerprocess::peerDomain()));
    if (participant == nullptr) _exit(3);
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger *dl = startPeerLogger(DDS_DomainParticipant_of(participant.get()));
    (void)testing::internal::GetCapturedStdout();
    if (dl == nullptr) _exit(4);
    if (!testsupport::pollUntil([&] { return logMatched(dl); }, 60s)) _exit(5);
    const std::string line = logEverything(dl);
    /* Everything queued has been written; the test's order comes once its
     * reader has it all. */
    if (!testsupport::pollUntil([&] { return ORX_DL_MessageQueue_size(dl->messageQueue) == 0; }, 60s)) _exit(6);
    peerprocess::answerLine(answer, line);
    peerprocess::awaitOrder(peerprocess::orderFd());
    if (ORX_DL_DistLogger_finalizeInstance() != DDS_RETCODE_OK) _exit(7);
    participant.reset();
    _exit(0);
}

/* ---- A reader process that the test stops ---- */

constexpr const char *STALLED_ROLE = "dlStalledReader";
constexpr int32_t STALLED_ROUNDS = 300;
const int32_t STALLED_LEVELS[] = {ORX_DL_LEVEL_ERROR, ORX_DL_LEVEL_WARNING, ORX_DL_LEVEL_INFO};

std::string stalledText(int32_t round) { return "stalled " + std::to_string(round); }

/* What the stopped reader took: per level the texts, in the order taken. */
struct StalledTake {
    std::mutex lock;
    std::vector<std::pair<int32_t, std::string>> taken;
    bool lastOfEveryLevel()
    {
        std::lock_guard<std::mutex> hold(lock);
        size_t found = 0;
        for (const auto &[level, text] : taken) {
            if (text == stalledText(STALLED_ROUNDS - 1)) ++found;
        }
        return found == std::size(STALLED_LEVELS);
    }
};

class DistLoggerStalledPeer : public logtest::LogFixture {};

TEST_F(DistLoggerStalledPeer, Reader)
{
    if (!peerprocess::playsRole(STALLED_ROLE)) GTEST_SKIP() << "a peer of DistLoggerTwoProcesses";
    const int answer = peerprocess::answerFd();
    std::unique_ptr<zephc::Participant> participant =
        zephc::Participant::create(dllogtest::udpOnly(peerprocess::peerDomain()));
    if (participant == nullptr ||
        ORX_DL_LogMessageTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                   ORX_DL_LOG_MESSAGE_TYPE_NAME) != DDS_RETCODE_OK) {
        _exit(3);
    }
    StalledTake take;
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
    zephc::Reader *reader = participant->createReader(
        participant->createTopic(ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME), qos, [&take](zephc::Reader &r) {
            std::lock_guard<std::mutex> hold(take.lock);
            r.take([&](const zephc::SampleInfo &info, const void *data) {
                const auto *m = static_cast<const ORX_DL_LogMessage *>(data);
                if (info.validData) take.taken.emplace_back(m->level, m->message);
            });
        });
    if (reader == nullptr || !reader->waitForMatch(1, 60s)) _exit(4);
    peerprocess::answerLine(answer, "ready");
    /* Stopped by the test about here; once let go on, the writer repairs
     * what its history still holds. */
    if (!testsupport::pollUntil([&] { return take.lastOfEveryLevel(); }, 120s)) _exit(5);
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(take.lock);
        count = take.taken.size();
    }
    peerprocess::answerLine(answer, "last of every level, " + std::to_string(count) + " taken");
    peerprocess::awaitOrder(peerprocess::orderFd());
    participant->deleteReader(reader);
    participant.reset();
    _exit(0);
}

/* ---- This process: the reader ---- */

struct Received {
    uint64_t sn;
    int32_t level;
    int64_t messageId;
    std::string category;
    std::string message;
    int64_t sourceNs;
};

int64_t nsOf(const DDS_Time_t &t) { return t.sec * NS + t.nanosec; }

/* The wire's fraction of an exact nanosecond count. */
uint32_t fractionOf(uint32_t nanosec) { return (uint32_t)(((uint64_t)nanosec << 32) / (uint64_t)NS); }

/* Every INFO_TS of the capture as (seconds, fraction), from the raw bytes
 * that tshark's PDML gives (little endian, as the logger sends). */
std::vector<std::pair<uint32_t, uint32_t>> infoTimestamps(const std::string &capture)
{
    const std::string out = pcaptest::run(pcaptest::readCommand(capture, "rtps.info_ts.timestamp") +
                                          " -T pdml 2>/dev/null | grep 'name=\"rtps.info_ts.timestamp\"'");
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (size_t at = out.find("value=\""); at != std::string::npos; at = out.find("value=\"", at + 1)) {
        const std::string hex = out.substr(at + 7, 16);
        if (hex.size() != 16) continue;
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = (uint8_t)std::stoul(hex.substr((size_t)i * 2, 2), nullptr, 16);
        const uint32_t sec = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        const uint32_t frac = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
        found.emplace_back(sec, frac);
    }
    return found;
}

class DistLoggerTwoProcesses : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        if (peerprocess::isPeer()) GTEST_SKIP();
        domain_ = testsupport::claimedDomain();
        const int32_t base = 7400 + 250 * domain_;
        capturing_ = capture_.start("lo", "udp portrange " + std::to_string(base) + "-" + std::to_string(base + 249));
        participant_ = zephc::Participant::create(dllogtest::udpOnly(domain_));
        ASSERT_NE(participant_, nullptr);
        ASSERT_EQ(ORX_DL_LogMessageTypeSupport_register_type(DDS_DomainParticipant_of(participant_.get()),
                                                             ORX_DL_LOG_MESSAGE_TYPE_NAME),
                  DDS_RETCODE_OK);
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        /* The logger writes XCDR2. */
        qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        reader_ =
            participant_->createReader(participant_->createTopic(ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME),
                                       qos, [this](zephc::Reader &r) { takeAll(r); });
        ASSERT_NE(reader_, nullptr);
    }
    void TearDown() override
    {
        if (participant_ != nullptr) participant_.reset();
        logtest::LogFixture::TearDown();
    }
    void takeAll(zephc::Reader &r)
    {
        std::lock_guard<std::mutex> hold(lock_);
        r.take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            const auto *m = static_cast<const ORX_DL_LogMessage *>(data);
            received_.push_back(
                {info.publicationSn, m->level, (int64_t)m->messageId, m->category, m->message, info.sourceTimestampNs});
        });
    }
    size_t receivedCount()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return received_.size();
    }

    int32_t domain_ = 0;
    pcaptest::LiveCapture capture_;
    bool capturing_ = false;
    std::unique_ptr<zephc::Participant> participant_;
    zephc::Reader *reader_ = nullptr;
    std::mutex lock_;
    std::vector<Received> received_;
};

TEST_F(DistLoggerTwoProcesses, EveryAcceptedMessageArrivesInOrderWithItsTimestamp)
{
    int answer = -1;
    int order = -1;
    const pid_t peer = peerprocess::spawnPeer("DistLoggerPeer.Logger", ROLE, domain_, &answer, &order);
    ASSERT_GT(peer, 0);
    const std::string line = peerprocess::readLine(answer, 120s);
    ASSERT_EQ(line.rfind("logged ", 0), 0u) << "the peer ended " << peerprocess::howItEnded(peer);
    int64_t before = 0;
    int64_t after = 0;
    ASSERT_EQ(sscanf(line.c_str(), "logged %ld %ld", &before, &after), 2) << line;
    const std::vector<Call> all = calls();
    const size_t published = (size_t)std::count_if(all.begin(), all.end(), [](const Call &c) { return c.published; });
    EXPECT_TRUE(testsupport::pollUntil([&] { return receivedCount() >= published + 1; }, 60s)) << receivedCount();
    close(order);
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    participant_.reset();

    std::vector<Received> got;
    {
        std::lock_guard<std::mutex> hold(lock_);
        got = received_;
    }
    std::sort(got.begin(), got.end(), [](const Received &a, const Received &b) { return a.sn < b.sn; });
    ASSERT_EQ(got.size(), published + 1);
    /* The writer's order is the order of the log calls: ids rise by one
     * from the first accepted message on (a filtered call takes none). */
    size_t at = 0;
    for (const Call &c : all) {
        if (!c.published) continue;
        SCOPED_TRACE(c.message.substr(0, 8));
        const Received &r = got[at];
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(r.category, c.expectedCategory);
        EXPECT_EQ(r.message.size(), c.expectedMessage.size());
        EXPECT_EQ(r.message, c.expectedMessage);
        /* The reader's SampleInfo rounds the wire's units up (zephc/Zephc.h),
         * so an exact time may read one nanosecond more; the INFO_TS below
         * is compared exactly. */
        EXPECT_GE(r.sourceNs, nsOf(c.timestamp));
        EXPECT_LE(r.sourceNs, nsOf(c.timestamp) + 1);
        EXPECT_EQ(r.messageId, got[0].messageId + (int64_t)at);
        ++at;
    }
    const Received &middleware = got.back();
    EXPECT_EQ(middleware.level, ORX_DL_LEVEL_ERROR);
    EXPECT_EQ(middleware.category, ORX_DL_MIDDLEWARE_CATEGORY);
    EXPECT_NE(middleware.message.find(MIDDLEWARE_TEXT), std::string::npos) << middleware.message;
    /* The logger's clock counts whole milliseconds of 4294967 units of
     * 2^-32 s (the OS layer's time of day), a little short of a
     * millisecond each: up to about 230 us short by the end of a second. */
    EXPECT_GE(middleware.sourceNs, before / 1000000 * 1000000 - 250000);
    EXPECT_LE(middleware.sourceNs, after + 1000);

    if (!capturing_) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture_.stop();
    const std::vector<std::pair<uint32_t, uint32_t>> stamps = infoTimestamps(capture_.file);
    for (const Call &c : all) {
        const std::pair<uint32_t, uint32_t> expected = {(uint32_t)c.timestamp.sec, fractionOf(c.timestamp.nanosec)};
        const bool seen = std::find(stamps.begin(), stamps.end(), expected) != stamps.end();
        EXPECT_EQ(seen, c.published) << c.message.substr(0, 8) << " at " << c.timestamp.sec << "."
                                     << c.timestamp.nanosec;
    }
}

} // namespace
} // namespace dltwoprocesses

namespace dltwoprocesses {
namespace {

class DistLoggerStalledReader : public logtest::LogFixture {};

TEST_F(DistLoggerStalledReader, AStoppedReaderNeitherHoldsTheLoggerNorKeepsItsLastMessages)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
    const int32_t domain = testsupport::claimedDomain();
    std::unique_ptr<zephc::Participant> participant = zephc::Participant::create(dllogtest::udpOnly(domain));
    ASSERT_NE(participant, nullptr);
    ORX_DL_Options *options = ORX_DL_Options_createDefault();
    ASSERT_NE(options, nullptr);
    options->domainParticipant = DDS_DomainParticipant_of(participant.get());
    options->echoToStdout = 0;
    options->logInfrastructureMessages = 0;
    options->queueSize = 1024;
    ASSERT_EQ(ORX_DL_DistLogger_setOptions(options), 1);
    (void)ORX_DL_Options_delete(options);
    testing::internal::CaptureStdout();
    ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
    (void)testing::internal::GetCapturedStdout();
    ASSERT_NE(dl, nullptr);

    int answer = -1;
    int order = -1;
    const pid_t peer = peerprocess::spawnPeer("DistLoggerStalledPeer.Reader", STALLED_ROLE, domain, &answer, &order);
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard(peer);
    ASSERT_EQ(peerprocess::readLine(answer, 120s), "ready") << "the peer ended " << peerprocess::howItEnded(peer);
    ASSERT_TRUE(testsupport::pollUntil([&] { return logMatched(dl); }, 60s));
    ASSERT_EQ(kill(peer, SIGSTOP), 0);
    for (int32_t round = 0; round < STALLED_ROUNDS; ++round) {
        for (int32_t level : STALLED_LEVELS) ORX_DL_DistLogger_log(dl, level, stalledText(round).c_str());
    }
    /* With the reader stopped, every call returned, the write thread
     * emptied the queue, and every call took its id: none was dropped. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return ORX_DL_MessageQueue_size(dl->messageQueue) == 0; }));
    EXPECT_EQ(dl->messageQueue->messageCounter, (uint64_t)(STALLED_ROUNDS * std::size(STALLED_LEVELS)));
    ASSERT_EQ(kill(peer, SIGCONT), 0);
    /* The writer keeps the last ten of each level (keep last 10): the reader,
     * let go on, gets those, the last of each level among them. */
    const std::string got = peerprocess::readLine(answer, 120s);
    EXPECT_EQ(got.rfind("last of every level, ", 0), 0u) << got << " / the peer " << peerprocess::howItEnded(peer);
    close(order);
    EXPECT_EQ(guard.wait(60s), 0);
    close(answer);
    EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
    participant.reset();
}

} // namespace
} // namespace dltwoprocesses
