/* Log capture for the context tests. */
#ifndef tests_osapi_context_ContextTestSupport_h
#define tests_osapi_context_ContextTestSupport_h

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "log/common/Log.h"

namespace zeph_test {

struct CapturedLine {
    uint32_t levelIndex;
    uint32_t messageId;
    std::string line;
};

// Guards the list while the hook appends, since messages can be logged from several threads.
inline std::mutex g_capturedMutex;
inline std::vector<CapturedLine> g_captured;

inline int32_t captureHook(uint32_t, uint32_t levelIndex, uint32_t, uint32_t messageId, uint32_t,
                           const char *line)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    // A null line is stored as empty text, because a std::string must not be built from a null
    // pointer.
    g_captured.push_back({levelIndex, messageId, line != NULL ? line : ""});
    return 0;
}

/* Captures log lines as bare message text while a test runs. */
class LogCapture : public ::testing::Test {
protected:
    // Empties the list, which outlives a test, then saves the print mask of each level before
    // setting it to bare text. The hook goes in last.
    void SetUp() override
    {
        g_captured.clear();
        for (uint32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
            savedMasks_[i] = ORXLog_printMask[i];
            ORXLog_printMask[i] = ORX_LOG_PRINT_TEXT;
        }
        ORXLog_registerOnMessageMethod(captureHook);
    }
    void TearDown() override
    {
        // The hook is removed before the masks come back, so nothing logged from here on reaches
        // the list.
        ORXLog_registerOnMessageMethod(NULL);
        for (uint32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
            ORXLog_printMask[i] = savedMasks_[i];
        }
    }

private:
    uint32_t savedMasks_[ORX_LOG_LEVEL_COUNT] = {};
};

} // namespace zeph_test

#endif
