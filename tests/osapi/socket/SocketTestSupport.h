/* Log capture and small helpers shared by the socket-module tests. */
#ifndef tests_osapi_socket_SocketTestSupport_h
#define tests_osapi_socket_SocketTestSupport_h

#include <gtest/gtest.h>

#include <mutex>
#include <stdio.h>
#include <string>
#include <vector>

#include "log/common/Log.h"

namespace sockettest {

// Guards g_lines, since a line may be logged by another thread while a test searches or clears the
// vector. captureLine and each helper below take it for one access and hold it no longer.
inline std::mutex g_linesMutex;
inline std::vector<std::string> g_lines;

// The text is copied into a std::string, so the log may reuse its buffer after the call. The five
// numbers are dropped; tests match on text alone.
inline int32_t captureLine(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(line);
    return 0;
}

/* Captures the OS layer's error, warning and fatal lines (not local ones). */
class LogCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_linesMutex);
            g_lines.clear();
        }
        // Registered after the lock's block has ended: the mutex is not recursive, so a line
        // logged while it was held would deadlock in captureLine.
        ORXLog_registerOnMessageMethod(captureLine);
        savedMask = ORXOsapiLog_g_instrumentationMask;
        // Replaces the mask instead of adding to it, so that lineCount() == 0 means no fatal,
        // error or warning line.
        ORXOsapiLog_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        savedAbort = ORXLog_abortOnFatalError;
        ORXLog_abortOnFatalError = 0;
    }
    void TearDown() override
    {
        ORXOsapiLog_g_instrumentationMask = savedMask;
        ORXLog_abortOnFatalError = savedAbort;
        ORXLog_registerOnMessageMethod(ORXLog_getDefaultOnMessageMethod());
    }
    static bool logged(const char *text)
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        for (const auto &l : g_lines) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static size_t lineCount()
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        return g_lines.size();
    }
    static void clearLines()
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_lines.clear();
    }
    uint32_t savedMask = 0;
    int32_t savedAbort = 0;
};

/* Output of a shell command (the tests compare against system tools). */
inline std::string runCommand(const char *command)
{
    std::string out;
    FILE *p = popen(command, "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) {
        // Appended by length, so zero bytes in the output are kept.
        out.append(buffer, n);
    }
    pclose(p);
    return out;
}

}  // namespace sockettest

#endif
