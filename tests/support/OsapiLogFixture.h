/* The OS layer's tests' fixture: the log fixture with the OS layer's fatal,
 * error and warning lines enabled (every submodule), a fatal line not
 * aborting, and counts over the captured lines. The lock, thread and socket
 * tests log from several threads; the capture takes them all. */
#ifndef tests_support_OsapiLogFixture_h
#define tests_support_OsapiLogFixture_h

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"

namespace osapitest {

class LogCaptureTest
    : public logtest::ModuleLogFixture<ORXOsapiLog_g_instrumentationMask, ORXOsapiLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ORXLog_abortOnFatalError = 0;
    }

    static void clearLines() { logtest::clearCaptured(); }

    static std::vector<logtest::Captured> lines() { return logtest::capturedCopy(); }

    static size_t lineCount() { return lines().size(); }

    static bool logged(const char *text) { return logtest::logged(text); }

    /* Lines with this message id whose text contains `part`. */
    static size_t countLines(uint32_t messageId, const std::string &part = "")
    {
        auto all = lines();
        return (size_t)std::count_if(all.begin(), all.end(), [&](const logtest::Captured &l) {
            return l.messageId == messageId && l.line.find(part) != std::string::npos;
        });
    }
};

} // namespace osapitest

#endif /* tests_support_OsapiLogFixture_h */
