/*
 * Checks the text given for a return code and the translation of semaphore statuses into return
 * codes. A table of chosen codes pins exact names and the edges of the range, and a loop over the
 * whole range then checks the common prefix. Values without a name must give "UNKNOWN" and not a
 * null pointer, because callers build strings from the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "osapi/concurrency/Semaphore.h"
#include "pres/common/ReturnCode.h"

namespace {

struct NameCase {
    PRESReturnCode_t code;
    const char *name;
};

class FailReasonName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FailReasonName, IsTheCodesNameOrUnknown)
{
    EXPECT_STREQ(PRESFailReason_toStr(GetParam().code), GetParam().name);
}

// 0x020D101D and 0x020D101E are gaps inside the range, and 0x020D1021 lies just past the last
// named code.
INSTANTIATE_TEST_SUITE_P(Codes, FailReasonName,
                         ::testing::Values(NameCase{PRES_RETURN_OK, "PRES_RETURN_OK"},
                                           NameCase{PRES_RETURN_TIMEOUT, "PRES_RETURN_TIMEOUT"},
                                           NameCase{PRES_RETURN_INCOMPATIBLE, "PRES_RETURN_INCOMPATIBLE"},
                                           NameCase{0x020D101Fu, "PRES_RETURN_NOT_ALLOWED_BY_SECURITY"},
                                           NameCase{0x020D1020u, "PRES_RETURN_UNKNOWN_OPERATION"},
                                           NameCase{0x020D101Du, "UNKNOWN"}, NameCase{0x020D101Eu, "UNKNOWN"},
                                           NameCase{0x020D1021u, "UNKNOWN"}, NameCase{0x020D0FFFu, "UNKNOWN"},
                                           NameCase{0u, "UNKNOWN"}, NameCase{0xFFFFFFFFu, "UNKNOWN"}));

TEST(FailReason, EveryCodeInRangeHasItsOwnPrefixedName)
{
    for (PRESReturnCode_t c = PRES_RETURN_OK; c <= PRES_RETURN_UNKNOWN_OPERATION; ++c) {
        const std::string name = PRESFailReason_toStr(c);
        if (c == 0x020D101Du || c == 0x020D101Eu) {
            EXPECT_EQ(name, "UNKNOWN");
        } else {
            // A search from position 0 backwards can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(name.rfind("PRES_RETURN_", 0), 0u) << std::hex << c;
        }
    }
}

TEST(ReturnCode, SemaphoreStatusesTranslate)
{
    EXPECT_EQ(PRESReturnCode_fromSemaphoreStatus(ORX_OSAPI_SEMAPHORE_STATUS_OK), PRES_RETURN_OK);
    EXPECT_EQ(PRESReturnCode_fromSemaphoreStatus(ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(PRESReturnCode_fromSemaphoreStatus(ORX_OSAPI_SEMAPHORE_STATUS_ERROR), PRES_RETURN_ERROR);
    // Zero is neither the OK nor the timeout status, so it ends as an error.
    EXPECT_EQ(PRESReturnCode_fromSemaphoreStatus(0), PRES_RETURN_ERROR);
}

} // namespace
