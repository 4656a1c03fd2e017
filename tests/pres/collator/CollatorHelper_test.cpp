// Skipping inline QoS: parameter lists in both byte orders, with and without
// a sentinel, and values that run past the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/collator/CollatorHelper.h"
#include "support/LogFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

// Runs the inline QoS skipper over a table of byte lists and checks its result, the cursor it
// leaves and what it logs. SkipInlineParametersTest turns each row into a stream of the row's byte
// order. A failing row expects the cursor back at 0 and a logged fragment, a passing row an empty
// log.
struct SkipCase {
    const char *name;
    bool bigEndian;
    std::vector<uint8_t> bytes;
    int32_t result;
    uint32_t cursorAfter; /* offset on success */
    const char *message;  /* fragment of the ERROR on failure */
};

const char *const SHORT = "Should have at least 4 bytes remaining.";
const char *const PAST = "Failed to go to the next parameter";

// A header is a 2-byte id and a 2-byte length, so parameterThenSentinel ends at 4 + 4 + 4 = 12,
// before the 0xEE. byteOrderMatters has the bytes of bigEndian: read as little-endian, the length
// 00 02 becomes 512, far past the 6 bytes left.
const SkipCase CASES[] = {
    {"sentinelOnly", false, {0x01, 0x00, 0x00, 0x00, 0xEE}, 1, 4, nullptr},
    {"parameterThenSentinel",
     false,
     {0x70, 0x00, 0x04, 0x00, 1, 2, 3, 4, 0x01, 0x00, 0x00, 0x00, 0xEE},
     1,
     12,
     nullptr},
    {"bigEndian", true, {0x00, 0x70, 0x00, 0x02, 9, 9, 0x00, 0x01, 0x00, 0x00}, 1, 10, nullptr},
    {"sentinelLengthIsNotSkipped", false, {0x01, 0x00, 0x08, 0x00, 0xEE}, 1, 4, nullptr},
    {"emptyValueThenSentinel", false, {0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 1, 8, nullptr},
    {"noSentinel", false, {0x70, 0x00, 0x04, 0x00, 1, 2, 3, 4}, 0, 0, SHORT},
    {"threeBytes", false, {0x01, 0x00, 0x00}, 0, 0, SHORT},
    {"empty", false, {}, 0, 0, SHORT},
    {"valuePastTheEnd", false, {0x70, 0x00, 0x08, 0x00, 1, 2, 3, 4}, 0, 0, PAST},
    {"byteOrderMatters", false, {0x00, 0x70, 0x00, 0x02, 9, 9, 0x00, 0x01, 0x00, 0x00}, 0, 0, PAST},
};

class SkipInlineParametersTest : public logtest::LogFixture, public ::testing::WithParamInterface<SkipCase> {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Errors of the collator submodule have to be enabled, or the failing rows would find no
        // message.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = PRES_SUBMODULE_MASK_COLLATOR;
    }
};

TEST_P(SkipInlineParametersTest, MovesPastTheListOrLeavesTheCursor)
{
    const SkipCase &c = GetParam();
    std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    bytes.push_back(0); /* a byte past the stream's end that must not be read as data */
    ORXCdrStream stream;
    // The length leaves out the added byte, which also gives the empty row a real buffer to point
    // to.
    ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)c.bytes.size());
    stream.endianness = c.bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    // Derived from the byte order just set, so it has to follow it.
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    EXPECT_EQ(PRESCstReaderCollatorHelper_skipInlineParameters(&stream, nullptr), c.result);
    // Failing rows have 0 here, which proves the cursor was put back even after a header had been
    // read.
    EXPECT_EQ(stream.cursor - bytes.data(), (ptrdiff_t)c.cursorAfter);
    if (c.message != nullptr) {
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    } else {
        EXPECT_EQ(logtest::allLogged(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SkipInlineParametersTest, ::testing::ValuesIn(CASES),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
