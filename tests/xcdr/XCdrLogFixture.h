/* The log fixture of the XCDR engine tests: the engine's errors and fatal
 * faults from every submodule, its warnings off. */
#ifndef tests_xcdr_XCdrLogFixture_h
#define tests_xcdr_XCdrLogFixture_h

#include "support/LogFixture.h"

namespace xcdrtest {

class ErrorLogFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXXCdrLog_g_instrumentationMask = ORX_LOG_BIT_ERROR | ORX_LOG_BIT_FATAL;
        ORXXCdrLog_g_submoduleMask = 0xffffffffu;
    }
};

} // namespace xcdrtest

#endif /* tests_xcdr_XCdrLogFixture_h */
