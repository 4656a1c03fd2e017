// The forwarder's text of a Logging message: the table of lines byte for
// byte (own and generated timestamps, facilities and severities, activity
// contexts with GUID prefixes, line feeds), the raw-text fallback of every
// kind of failure, and the buffer bounds (sizes 0, 1, 29, 30 and one short
// of a line), with a guard zone that nothing may touch; each fallback logs
// one line naming its step, a formatted line none.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "support/LogFixture.h"

namespace {

/* 2024-05-01 10:00:00.123456 UTC. */
constexpr int64_t kSec = 1714557600;
constexpr uint32_t kNanosec = 123456000u;
const std::string kStamp = "[2024-05-01 10:00:00.123456] ";

struct Message {
    explicit Message(const char *text, uint8_t facility = 23, int32_t severity = 4, uint64_t sn = 7)
    {
        EXPECT_TRUE(DDS_Monitoring_LoggingMessage_initialize(&m));
        m.sn = sn;
        m.facility = facility;
        m.severity = (DDS_Monitoring_LoggingLevel)severity;
        m.timestamp.sec = kSec;
        m.timestamp.nanosec = kNanosec;
        if (text != nullptr) DDS_String_replace(&m.message, text);
    }
    ~Message() { DDS_Monitoring_LoggingMessage_finalize(&m); }
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    DDS_Monitoring_LoggingMessage m;
};

/* The line for a buffer of `size`, checking that the 64 bytes after it stay
 * untouched. */
std::string format(const DDS_Monitoring_LoggingMessage &m, size_t size = 4096)
{
    std::vector<char> buffer(size + 64, '#');
    ORX_MonitoringForwarder_log_message_to_string(&m, buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " past the buffer of " << size;
    }
    if (size == 0) return std::string(buffer.data(), 0);
    const void *end = memchr(buffer.data(), '\0', size);
    EXPECT_NE(end, nullptr) << "no terminator within " << size;
    return end == nullptr ? std::string() : std::string(buffer.data());
}

/* The forwarder's warnings captured. */
using LogMessageText =
    logtest::ModuleLogFixture<ORX_MonitoringLog_g_instrumentationMask, ORX_MonitoringLog_g_submoduleMask>;

/* The one logged line of a fallback holds this fragment. */
void expectOneLog(const char *fragment)
{
    EXPECT_EQ(logtest::captured().size(), 1u) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged(fragment), 1) << logtest::allLogged();
    logtest::clearCaptured();
}

struct LineCase {
    const char *name;
    const char *text;
    uint8_t facility;
    int32_t severity;
    std::string expected;
    const char *logged = nullptr; /* fallbacks: a fragment of their log line */
};

class LogMessageTextLines : public LogMessageText, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogMessageTextLines, ProduceTheLine)
{
    const LineCase &c = GetParam();
    Message msg(c.text, c.facility, c.severity);
    EXPECT_EQ(format(msg.m), c.expected);
    if (c.logged == nullptr) {
        EXPECT_TRUE(logtest::captured().empty()) << logtest::allLogged();
    } else {
        expectOneLog(c.logged);
    }
}

const char *const kGuidContext = "INFO mod [0x01020304,0x05060708,0x090A0B0C:0x000001C1|:0x000002C2] did it\n";

INSTANTIATE_TEST_SUITE_P(
    Table, LogMessageTextLines,
    ::testing::Values(
        LineCase{"OwnTimestamp", "[2024-05-01 10:00:00.123456] ERROR fooModule text\n", 23, 3,
                 "[2024-05-01 10:00:00.123456] MIDDLEWARE (sn:7) ERROR fooModule text\n"},
        LineCase{"GeneratedTimestamp", "WARNING mod some text", 23, 4,
                 kStamp + "MIDDLEWARE (sn:7) WARNING mod some text\n"},
        LineCase{"UserKeepsItsFirstWord", "WARNING mod some text", 1, 4,
                 kStamp + "USER (sn:7) WARNING WARNING mod some text\n"},
        LineCase{"SecurityEventKeepsItsFirstWord", "NOTICE audit ok", 10, 5,
                 kStamp + "SECURITY_EVENT (sn:7) NOTICE NOTICE audit ok\n"},
        LineCase{"GuidPrefixInsertedAfterBar", kGuidContext, 22, 6,
                 kStamp + "SERVICE (sn:7) INFORMATIONAL mod "
                          "[01020304.05060708.090A0B0C.000001C1|01020304.05060708.090A0B0C.000002C2] did it\n"},
        LineCase{"ContextRightAfterLevel", "DEBUG [0xAABBCCDD,0x00000001,0x00000002:0x000003C7] x", 23, 7,
                 kStamp + "MIDDLEWARE (sn:7) DEBUG [AABBCCDD.00000001.00000002.000003C7] x\n"},
        LineCase{"BracketNotAContext", "ERROR mod [note] text", 23, 3,
                 kStamp + "MIDDLEWARE (sn:7) ERROR mod [note] text\n"},
        LineCase{"OneLineFeedKept", "ALERT m a\nb\n", 23, 1, kStamp + "MIDDLEWARE (sn:7) ALERT m a b\n"},
        LineCase{"EveryOtherHexMarkerGoes", "CRITICAL m value 0x1F, 10x", 23, 2,
                 kStamp + "MIDDLEWARE (sn:7) CRITICAL m value 1F, 1\n"},
        LineCase{"EmergencyLabel", "EMERGENCY m", 23, 0, kStamp + "MIDDLEWARE (sn:7) EMERGENCY m\n"},
        /* Raw text: a facility or severity without a label, a level word
         * that ends the text, an own timestamp never closed, a context never
         * closed. */
        LineCase{"FacilityFive", "WARNING mod x", 5, 4, "WARNING mod x", "PRECONDITION"},
        LineCase{"SeverityNine", "WARNING mod x", 23, 9, "WARNING mod x", "PRECONDITION"},
        LineCase{"LevelWordAlone", "WARNING", 23, 4, "WARNING", "LogLevel on input message."},
        LineCase{"OwnTimestampOpen", "[2024-05-01 ERROR x", 23, 3, "[2024-05-01 ERROR x",
                 "timestamp on input message."},
        LineCase{"ContextOpen", "ERROR [0x01 x", 23, 3, "ERROR [0x01 x", "Activity Context on input message."},
        LineCase{"Empty", "", 23, 3, "", "LogLevel on input message."}),
    [](const ::testing::TestParamInfo<LineCase> &p) { return std::string(p.param.name); });

TEST_F(LogMessageText, SequenceNumberAndNullTextAndTimestamps)
{
    Message big("ERROR m", 23, 3, UINT64_MAX);
    EXPECT_EQ(format(big.m), kStamp + "MIDDLEWARE (sn:18446744073709551615) ERROR m\n");
    Message none(nullptr, 1, 3);
    EXPECT_EQ(format(none.m), kStamp + "USER (sn:7) ERROR \n");
    /* Nanoseconds of a whole second or more are no time: raw text. */
    Message badTime("ERROR m", 23, 3);
    badTime.m.timestamp.nanosec = 1000000000u;
    EXPECT_EQ(format(badTime.m), "ERROR m");
    expectOneLog("UTC timestamp.");
    /* Seconds the calendar cannot hold: raw text too. */
    Message far("ERROR m", 23, 3);
    far.m.timestamp.sec = INT64_MAX;
    EXPECT_EQ(format(far.m), "ERROR m");
    expectOneLog("UTC timestamp.");
    Message epoch("ERROR m", 23, 3);
    epoch.m.timestamp = {0, 0};
    EXPECT_EQ(format(epoch.m), "[1970-01-01 00:00:00.000000] MIDDLEWARE (sn:7) ERROR m\n");
}

TEST_F(LogMessageText, LongTextsAndManyPrefixesAreGivenRaw)
{
    const std::string longText = "ERROR m " + std::string(1016, 'x'); /* 1024 characters */
    Message msg(longText.c_str());
    EXPECT_EQ(format(msg.m, 2048), longText);
    expectOneLog("input message to internal string.");
    EXPECT_EQ(format(msg.m, 100), longText.substr(0, 99));
    expectOneLog("input message to internal string.");
    const std::string fits = longText.substr(0, 1023);
    Message shorter(fits.c_str());
    EXPECT_EQ(format(shorter.m, 2048), kStamp + "MIDDLEWARE (sn:7) WARNING m " + fits.substr(8) + "\n");
    /* Each bar takes a 32-character prefix: 1000 characters of "|:0x" grow
     * past the 2048-byte context buffer. */
    std::string context = "ERROR m [0x01020304,0x05060708,0x090A0B0C:0x1";
    while (context.size() < 1000) context += "|:0x";
    context += "] end";
    Message many(context.c_str());
    EXPECT_EQ(format(many.m, 8192), context);
    expectOneLog("GUID prefix expansion to temporal buffer message.");
}

/* Size 0 writes nothing, size 1 only a terminator; a generated timestamp
 * needs 30 bytes, and 29 falls back to the raw text. Every size below the
 * line's length falls back to the raw text cut to size - 1. */
TEST_F(LogMessageText, BufferSizes)
{
    Message generated("WARNING mod some text", 23, 4);
    EXPECT_EQ(format(generated.m, 29), "WARNING mod some text");
    expectOneLog("UTC timestamp.");
    EXPECT_EQ(format(generated.m, 30), "WARNING mod some text");
    expectOneLog("facility to output message.");
    Message own("[2024-05-01 10:00:00.123456] ERROR fooModule text\n", 23, 3);
    for (const Message *msg : {&generated, &own}) {
        const std::string raw = msg->m.message;
        const std::string full = format(msg->m);
        EXPECT_EQ(format(msg->m, 0), "");
        EXPECT_EQ(format(msg->m, 1), "");
        EXPECT_EQ(format(msg->m, 29), raw.substr(0, 28));
        EXPECT_EQ(format(msg->m, 30), raw.substr(0, 29));
        EXPECT_EQ(format(msg->m, full.size()), raw.substr(0, full.size() - 1));
        EXPECT_EQ(format(msg->m, full.size() + 1), full);
        for (size_t size = 0; size <= full.size(); ++size) {
            EXPECT_EQ(format(msg->m, size), raw.substr(0, size == 0 ? 0 : size - 1)) << "size " << size;
        }
    }
    /* Nothing is written for size 0: the caller's bytes stay as they were. */
    char untouched[4] = {'a', 'b', 'c', 'd'};
    ORX_MonitoringForwarder_log_message_to_string(&generated.m, untouched, 0);
    EXPECT_EQ(memcmp(untouched, "abcd", 4), 0);
    ORX_MonitoringForwarder_log_message_to_string(nullptr, untouched, sizeof untouched);
    ORX_MonitoringForwarder_log_message_to_string(&generated.m, nullptr, 100);
    EXPECT_EQ(memcmp(untouched, "abcd", 4), 0);
}

} // namespace
