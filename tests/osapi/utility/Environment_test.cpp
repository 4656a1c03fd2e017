/* OS error texts, judged by the C library's own strerror. */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>

#include "support/LogFixture.h"
#include "osapi/utility/Environment.h"

namespace {

using logtest::captured;

// Compares the library's error texts with strerror and checks what is returned and logged when the
// buffer is null or too short, or when a report is masked. The fixture captures log lines, so a
// test can assert that nothing was logged as well as what was. Success returns the caller's own
// buffer and failure a text held elsewhere, which is why pointers are compared besides contents.
class ErrorText : public logtest::LogFixture {};

TEST_F(ErrorText, NullBufferGivesUnknownError)
{
    EXPECT_STREQ(ORXOsapiUtility_getErrorString(nullptr, 64, ENOENT), "Unknown error");
}

TEST_F(ErrorText, TextOfKnownCodes)
{
    for (int code : {EPERM, ENOENT, EACCES, EAGAIN, ENOSPC, ECONNREFUSED, EADDRINUSE}) {
        char buffer[128];
        const char *text = ORXOsapiUtility_getErrorString(buffer, sizeof(buffer), code);
        EXPECT_EQ(text, buffer);
        EXPECT_STREQ(text, strerror(code)) << code;
    }
    EXPECT_TRUE(captured().empty());
    /* A code without a text still gives something readable. */
    char buffer[128];
    EXPECT_NE(std::string(ORXOsapiUtility_getErrorString(buffer, sizeof(buffer), 99999)), "");
}

TEST_F(ErrorText, ShortBufferIsCutAndReported)
{
    // Six bytes hold five characters and the terminator, so the buffer receives "Unkno" while the
    // returned pointer leads to the uncut fallback text.
    char buffer[6] = "zzzzz";
    const char *text = ORXOsapiUtility_getErrorString(buffer, sizeof(buffer), ENOENT);
    EXPECT_STREQ(text, "Unknown error");
    EXPECT_NE(text, buffer);
    EXPECT_STREQ(buffer, "Unkno");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].line.find("OS error message, input buffer too small"), std::string::npos)
        << captured()[0].line;

    /* A text that fits exactly, terminator included. */
    const size_t exact = strlen(strerror(EPERM)) + 1;
    // Larger than needed on purpose: the size passed is exact, not sizeof(fits). With glibc's
    // "Operation not permitted", 23 characters, exact is 24.
    char fits[128];
    EXPECT_EQ(ORXOsapiUtility_getErrorString(fits, exact, EPERM), fits);
    EXPECT_STREQ(fits, strerror(EPERM));
}

TEST_F(ErrorText, ReportFileErrno)
{
    // The report takes the code from errno, so it is set directly before the call; the check after
    // it shows that logging left it alone.
    errno = ENOENT;
    ORXOsapiUtility_reportFileErrnoI("File_open", ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                     "/no/such");
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(captured().size(), 1u);
    const std::string want =
        std::string("/no/such with error code ") + std::to_string(ENOENT) + " (" + strerror(ENOENT) + ") in File_open";
    EXPECT_NE(captured()[0].line.find(want), std::string::npos) << captured()[0].line;
    EXPECT_EQ(captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_ERROR);

    /* Masked off: the level bit, or the utility submodule bit. */
    captured().clear();
    // Each of the two calls fails one condition: this one has a level that is not enabled, the
    // next an enabled level with the submodule bit cleared. One empty capture at the end covers
    // both.
    ORXOsapiUtility_reportFileErrnoI("File_open", ORX_LOG_BIT_DEBUG, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                     "/no/such");
    ORXOsapiLog_g_submoduleMask &= ~0x1u;
    ORXOsapiUtility_reportFileErrnoI("File_open", ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                     "/no/such");
    EXPECT_TRUE(captured().empty());
}

} // namespace
