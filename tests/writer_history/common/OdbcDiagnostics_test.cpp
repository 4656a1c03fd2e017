/*
 * Tests how ODBC return codes become a verdict of 1 or 0 and at most a few log lines. A fake
 * SQLError is installed in the function table; it hands out the diagnostics held in a global
 * record and notes the arguments it was called with. The tests set that record, call the handler
 * with a code, a handle kind and flags, and then compare the verdict, the captured log lines and
 * what reached the fake. Because the record is global, the fixture resets it before every test.
 */
#include "writer_history/common/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>

#include "dl_driver/odbc/Odbc.h"
#include "support/LogFixture.h"

namespace {

/* The driver's diagnostics, as a fake SQLError hands them out. */
struct FakeDiagnostics {
    const char *state = "HY000";
    int32_t native = 42;
    std::string message = "disk I/O error";
    // What the fake itself returns. Setting it to an error simulates a driver that cannot even
    // deliver its diagnostics.
    DLDRIVERSqlReturn result = DLDRIVER_SQL_SUCCESS;
    // From here on the fields are written by the fake: the handles and buffer size of the last
    // call, and the number of calls.
    void *env = nullptr;
    void *dbc = nullptr;
    void *stmt = nullptr;
    int16_t size = 0;
    int calls = 0;
};
// SQLError is a plain function pointer without a context argument, so the fake can reach its data
// only through a global.
FakeDiagnostics g_fake;

DLDRIVERSqlReturn fakeError(DLDRIVERSqlHandle env, DLDRIVERSqlHandle dbc, DLDRIVERSqlHandle stmt, unsigned char *state,
                            int32_t *native, unsigned char *message, int16_t size, int16_t *length)
{
    ++g_fake.calls;
    g_fake.env = env;
    g_fake.dbc = dbc;
    g_fake.stmt = stmt;
    g_fake.size = size;
    // An SQLSTATE has five characters, and the sixth byte holds the terminator.
    snprintf((char *)state, 6, "%s", g_fake.state);
    *native = g_fake.native;
    // The text is cut to the caller's buffer, while the length set next is that of the whole
    // message, as ODBC reports it.
    snprintf((char *)message, (size_t)size, "%s", g_fake.message.c_str());
    *length = (int16_t)g_fake.message.size();
    return g_fake.result;
}

struct DiagnosticCase {
    const char *name;
    int16_t rc;
    int32_t allowNoData;
    // When this is zero, an error code by itself is neither logged nor turned into a failure, as
    // the ErrorUnchecked row shows.
    int32_t check;
    int32_t expected;
    const char *line; /* expected log line text, or null: nothing logged */
    uint32_t levelIndex;
};

// Lets GoogleTest print a parameter by its case name instead of as raw bytes.
void PrintTo(const DiagnosticCase &c, std::ostream *os) { *os << c.name; }

class OdbcDiagnosticsTest : public logtest::LogFixture, public ::testing::WithParamInterface<DiagnosticCase> {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // Opens the instrumentation mask so that no expected line is filtered out before it is
        // captured.
        ZEPH_WriterHistory_Log_g_instrumentationMask = 0xFF;
        ORXLog_setPrintMask(ORX_LOG_PRINT_TEXT);
        g_fake = FakeDiagnostics();
        odbc_.SQLError = fakeError;
    }
    struct DLDRIVEROdbc odbc_ = {};
    // Only the address of this member matters; it serves as the handle for whichever kind a test
    // names.
    int handle_ = 0;
};

TEST_P(OdbcDiagnosticsTest, VerdictAndLine)
{
    const DiagnosticCase &c = GetParam();
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(c.rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, &handle_, &odbc_,
                                                      c.allowNoData, c.check, "Caller_method", "execute SELECT stmt"),
              c.expected);
    if (c.line == nullptr) {
        // The message after the stream operator is evaluated only if the check fails, and then
        // there is an element 0 to print.
        EXPECT_TRUE(logtest::captured().empty()) << logtest::captured()[0].line;
        return;
    }
    ASSERT_EQ(logtest::captured().size(), 1u);
    // The text is searched for within the line, so a prefix added by the logger does not matter.
    EXPECT_NE(logtest::captured()[0].line.find(c.line), std::string::npos) << logtest::captured()[0].line;
    EXPECT_EQ(logtest::captured()[0].levelIndex, c.levelIndex);
    EXPECT_EQ(logtest::captured()[0].moduleWord & 0xFF0000u, ORX_LOG_MODULE_WRITER_HISTORY);
}

// Code 100 appears twice to show that allowNoData alone decides its verdict. The Error row sets
// allowNoData as well, which does not excuse a real error. SuccessWithInfo passes but still logs
// its diagnostics as a warning.
INSTANTIATE_TEST_SUITE_P(
    ReturnCodes, OdbcDiagnosticsTest,
    ::testing::Values(
        DiagnosticCase{"Success", 0, 0, 1, 1, nullptr, 0},
        DiagnosticCase{"SuccessWithInfo", 1, 0, 1, 1, "execute SELECT stmt - ODBC: warning: HY000 42 disk I/O error",
                       ORX_LOG_INDEX_WARNING},
        DiagnosticCase{"StillExecuting", 2, 0, 1, 0, "execute SELECT stmt - ODBC: still executing",
                       ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"NeedData", 99, 0, 1, 0, "execute SELECT stmt - ODBC: need data", ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"NoDataAllowed", 100, 1, 1, 1, nullptr, 0},
        DiagnosticCase{"NoDataRefused", 100, 0, 1, 0, "execute SELECT stmt - ODBC: no data found", ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"InvalidHandle", -2, 0, 1, 0, "execute SELECT stmt - ODBC: invalid handle", ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"Error", -1, 1, 1, 0, "execute SELECT stmt - ODBC: error: HY000 42 disk I/O error",
                       ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"UnknownCode", 3, 0, 1, 0, "execute SELECT stmt - ODBC: unknown return code",
                       ORX_LOG_INDEX_FATAL},
        DiagnosticCase{"ErrorUnchecked", -1, 0, 0, 1, nullptr, 0}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(OdbcDiagnosticsTest, DiagnosticsComeFromTheHandleOfItsKind)
{
    // Kinds 1, 2 and 3 stand for the environment, connection and statement handle. SQLError takes
    // all three, and the two that are not meant must be null.
    for (int32_t kind = 1; kind <= 3; ++kind) {
        g_fake = FakeDiagnostics();
        char state[6];
        char message[513];
        int32_t native = 0;
        ASSERT_EQ(WriterHistoryOdbcPlugin_getODBCErrorInfo(state, &native, message, -1, kind, &handle_, &odbc_, "m"),
                  1);
        EXPECT_EQ(g_fake.env, kind == 1 ? &handle_ : nullptr);
        EXPECT_EQ(g_fake.dbc, kind == 2 ? &handle_ : nullptr);
        EXPECT_EQ(g_fake.stmt, kind == 3 ? &handle_ : nullptr);
        // Room for 512 characters and the terminator, the size of the message array above.
        EXPECT_EQ(g_fake.size, 513);
        EXPECT_STREQ(state, "HY000");
        EXPECT_EQ(native, 42);
    }
    /* Codes other than error and info leave the outputs alone. */
    char state[6] = "keep";
    int32_t native = 7;
    char message[513] = "keep";
    EXPECT_EQ(WriterHistoryOdbcPlugin_getODBCErrorInfo(state, &native, message, 100, 3, &handle_, &odbc_, "m"), 1);
    EXPECT_STREQ(state, "keep");
    EXPECT_EQ(native, 7);
    // The loop resets the record at the start of each round, so one call remains from kind 3 and
    // code 100 has added none.
    EXPECT_EQ(g_fake.calls, 1) << "only the last kind's call since the reset";
}

TEST_F(OdbcDiagnosticsTest, NoHandleGivesNoErrorInformation)
{
    // With a null handle there is nothing to ask, so the fake is not called and a fixed text takes
    // the place of the driver's message.
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(-1, 0, nullptr, &odbc_, 0, 1, "m", "allocate environment handle"),
              0);
    EXPECT_EQ(g_fake.calls, 0);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find(
                  "allocate environment handle - ODBC: error:  0 no error information available"),
              std::string::npos)
        << logtest::captured()[0].line;
}

TEST_F(OdbcDiagnosticsTest, FailingToFetchDiagnosticsFailsEvenUnchecked)
{
    // Kind 7 matches no handle, so the diagnostics cannot be fetched. This gives 0 although check
    // is zero, and logs two lines: first the cause, then the handler's own.
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(-1, 7, &handle_, &odbc_, 0, 0, "m", "a"), 0);
    ASSERT_EQ(logtest::captured().size(), 2u);
    EXPECT_NE(logtest::captured()[0].line.find("invalid handle in SQLError"), std::string::npos);
    EXPECT_NE(logtest::captured()[1].line.find("get ODBC error"), std::string::npos);
    // Emptied so that the indices below refer to the second call only.
    logtest::captured().clear();
    // Now the handle kind is valid but SQLError fails. Even the code for success with info then
    // gives 0.
    g_fake.result = DLDRIVER_SQL_ERROR;
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(1, 2, &handle_, &odbc_, 0, 0, "m", "a"), 0);
    ASSERT_EQ(logtest::captured().size(), 2u);
    EXPECT_NE(logtest::captured()[0].line.find("retrieve error information"), std::string::npos);
    EXPECT_EQ(logtest::captured()[1].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);
}

TEST_F(OdbcDiagnosticsTest, SchemaChangeHintAndCutLongMessages)
{
    // A mismatch between column and value counts makes the handler append advice about a changed
    // table schema to the driver's text.
    g_fake.message = "table WS has 12 columns but 14 values were supplied";
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(-1, 3, &handle_, &odbc_, 0, 1, "m", "execute INSERT stmt"), 0);
    ASSERT_EQ(logtest::captured().size(), 1u);
    // A reference into the captured lines, so it must not be used after they are cleared below.
    const std::string &line = logtest::captured()[0].line;
    EXPECT_NE(line.find("14 values were supplied. The schema of the tables created by Brennic "
                        "Service to store DDS writers, samples, and instances has changed."),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("contact ORX Support at "), std::string::npos) << line;
    logtest::captured().clear();
    g_fake.message = std::string(512, 'm');
    // The action and the fixed text up to the message take 900 + 25 characters, so a line cut at
    // 1023 has room for at most 98 of the 512 letters.
    const std::string action(900, 'a');
    EXPECT_EQ(WriterHistoryOdbcPlugin_handleODBCError(-1, 3, &handle_, &odbc_, 0, 1, "m", action.c_str()), 0);
    /* The log may print a long line in pieces. */
    std::string all;
    // Joining the captured pieces lets the search succeed wherever the logger split the line.
    for (const auto &c : logtest::captured()) {
        all += c.line;
    }
    EXPECT_NE(all.find(action + " - ODBC: error: HY000 42 mmm"), std::string::npos);
    EXPECT_EQ(all.find(std::string(512, 'm')), std::string::npos) << "cut at 1023 characters";
}

} // namespace
