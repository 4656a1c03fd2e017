/* The member failure reporters of both directions: a message they know
 * goes out with the numbers it adds, any other as the direction's own
 * failure message with the type's and the member's names. */
#include <gtest/gtest.h>

#include <string>

#include "cdr/typeCode/TypeCode.h"
#include "support/LogFixture.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/interpreter/TypePluginProgram.h"

namespace {

// Drives both reporters through one table and checks the single log line each call leaves. The
// fixture's idOf first logs a line of the expected message directly, to learn which id such a line
// carries; the test then calls the reporter and compares the id and text of its line. Both steps
// write to the same capture list, so each clears it first, and the reference id has to be taken
// before the reporter runs.
class XCdrFailureReport
    : public logtest::ModuleLogFixture<ORXXCdrLog_g_instrumentationMask, ORXXCdrLog_g_submoduleMask> {
protected:
    /* The id a line of message carries, from a line made here with the
     * parameters it takes: two names and numberCount numbers of kind. */
    static uint32_t idOf(uint32_t message, uint32_t numberCount, int32_t kind)
    {
        // Two names and two number slots, so numberCount may be at most 2. The numbers stay zero,
        // since only the id of this line is used.
        ORXXCdrLogParam p[4] = {};
        p[0].kind = p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
        p[0].stringValue = p[1].stringValue = "x";
        p[2].kind = p[3].kind = kind;
        logtest::captured().clear();
        ORXXCdrLog_logWithParams("Reference.cpp", "Reference", 1, ORX_XCDR_LOG_LEVEL_ERROR, message, 2u + numberCount,
                                 p);
        // Zero stands for anything but exactly one captured line; the test rejects it before
        // calling the reporter, so a failed reference cannot pass as a match.
        return logtest::captured().size() == 1u ? logtest::captured()[0].messageId : 0u;
    }
};

using Reporter = void (*)(const ORXCdrTypeCode *, const ORXXCdrInstruction *, uint32_t, const uint32_t *, const char *,
                          int32_t);

struct ReportCase {
    const char *name;
    Reporter report;
    // Given to the reporter; it differs from loggedId in the rows that fall back.
    uint32_t messageId;
    uint32_t loggedId;    /* the message that goes out */
    uint32_t numberCount; /* the numbers it carries */
    int32_t numberKind;   /* and their kind */
    // Filled even where numberCount is 0. A negative value travels as its unsigned pattern:
    // (uint32_t)-7 is 4294967289 and must print as "-7", which needs the signed kind.
    uint32_t numbers[2];  /* given to the reporter */
    const char *text;     /* in the line */
};

TEST_F(XCdrFailureReport, KnownMessagesCarryTheirNumbersOthersFallBack)
{
    const int32_t U = ORX_XCDR_LOG_PARAM_UINT32, I = ORX_XCDR_LOG_PARAM_INT32;
    // The directions know different messages: the skip failure falls back when serializing but
    // goes out as itself when deserializing, and the invalid enumerator does the reverse.
    const ReportCase cases[] = {
        {"serialize bound",
         ORXXCdrInterpreter_reportSerializeFailure,
         ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu,
         ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu,
         2,
         U,
         {300, 20},
         "300"},
        {"serialize enumerator",
         ORXXCdrInterpreter_reportSerializeFailure,
         ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd,
         ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd,
         1,
         I,
         {(uint32_t)-7, 0},
         "-7"},
        {"serialize other",
         ORXXCdrInterpreter_reportSerializeFailure,
         ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss,
         ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss,
         0,
         I,
         {300, 20},
         "Shape"},
        {"deserialize bound",
         ORXXCdrInterpreter_reportDeserializeFailure,
         ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu,
         ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu,
         2,
         U,
         {300, 20},
         "300"},
        {"deserialize discriminator",
         ORXXCdrInterpreter_reportDeserializeFailure,
         ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_UNION_DISC_ssd,
         ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_UNION_DISC_ssd,
         1,
         I,
         {(uint32_t)-7, 0},
         "-7"},
        {"deserialize skip",
         ORXXCdrInterpreter_reportDeserializeFailure,
         ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss,
         ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss,
         0,
         I,
         {300, 20},
         "Shape"},
        {"deserialize other",
         ORXXCdrInterpreter_reportDeserializeFailure,
         ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd,
         ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss,
         0,
         I,
         {(uint32_t)-7, 0},
         "Shape"},
    };
    ORXCdrTypeCode type{};
    type.name = const_cast<char *>("Shape");
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t expectedId = idOf(c.loggedId, c.numberCount, c.numberKind);
        ASSERT_NE(0u, expectedId);
        // Drops the line idOf just logged, which would otherwise make the count below 2.
        logtest::captured().clear();
        // The instruction is null, so the reporter has to manage without a member to name.
        c.report(&type, nullptr, c.messageId, c.numbers, "Caller_method", 7);
        // Stops the test here on failure, because the checks below index the first line.
        ASSERT_EQ(1u, logtest::captured().size());
        EXPECT_EQ(expectedId, logtest::captured()[0].messageId);
        const std::string &line = logtest::captured()[0].line;
        EXPECT_NE(line.find("Shape"), std::string::npos) << line;
        EXPECT_NE(line.find(c.text), std::string::npos) << line;
    }
}

} // namespace
