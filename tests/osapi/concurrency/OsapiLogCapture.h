/* A fixture that captures the log output of any thread (the lock and thread
 * tests log from several) and puts the output hook and the OS layer's masks
 * back as it found them. */
#ifndef tests_osapi_concurrency_OsapiLogCapture_h
#define tests_osapi_concurrency_OsapiLogCapture_h

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log/common/Log.h"

namespace osapitest {

struct Line {
    uint32_t levelIndex;
    uint32_t messageId;
    std::string text;
};

inline std::mutex &captureMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<Line> &capturedLines()
{
    static std::vector<Line> lines;
    return lines;
}

inline int32_t captureHook(uint32_t, uint32_t levelIndex, uint32_t, uint32_t messageId, uint32_t,
                           const char *line) noexcept
{
    std::lock_guard<std::mutex> guard(captureMutex());
    capturedLines().push_back(Line{levelIndex, messageId, line != nullptr ? line : ""});
    return 0;
}

class LogCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHook_ = ORXLog_onMessage;
        savedInstrumentation_ = ORXOsapiLog_g_instrumentationMask;
        savedSubmodule_ = ORXOsapiLog_g_submoduleMask;
        clearLines();
        ORXLog_registerOnMessageMethod(captureHook);
        /* fatal, error and warning */
        ORXOsapiLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ORXOsapiLog_g_submoduleMask = 0xFFFFFFFFu;
    }

    void TearDown() override
    {
        ORXLog_registerOnMessageMethod(savedHook_);
        ORXOsapiLog_g_instrumentationMask = savedInstrumentation_;
        ORXOsapiLog_g_submoduleMask = savedSubmodule_;
        clearLines();
    }

    static void clearLines()
    {
        std::lock_guard<std::mutex> guard(captureMutex());
        capturedLines().clear();
    }

    static std::vector<Line> lines()
    {
        std::lock_guard<std::mutex> guard(captureMutex());
        return capturedLines();
    }

    /* Lines with this message id whose text contains `part`. */
    static size_t countLines(uint32_t messageId, const std::string &part = "")
    {
        auto all = lines();
        return (size_t)std::count_if(all.begin(), all.end(), [&](const Line &l) {
            return l.messageId == messageId && l.text.find(part) != std::string::npos;
        });
    }

private:
    ORXLogOnMessageMethod savedHook_ = nullptr;
    uint32_t savedInstrumentation_ = 0;
    uint32_t savedSubmodule_ = 0;
};

} // namespace osapitest

#endif /* tests_osapi_concurrency_OsapiLogCapture_h */
