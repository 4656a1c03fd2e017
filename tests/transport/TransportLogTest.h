/* The fixture of the transport tests: the log captured (tests/support),
 * the transport module's error, warning and local lines switched on, and
 * helpers that look through what was captured. */
#ifndef tests_transport_TransportLogTest_h
#define tests_transport_TransportLogTest_h

#include <gtest/gtest.h>

#include <string>

#include "support/LogFixture.h"
#include "transport/common/TransportLog.h"

namespace transporttest {

class TransportLogTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ZEPH_Transport_Log_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL;
        ZEPH_Transport_Log_g_submoduleMask = 0xFFFFFFFFu;
    }

    /* True when a captured line holds text. */
    static bool logged(const std::string &text)
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    /* Captured lines of one level (ORX_LOG_INDEX_). */
    static size_t linesAt(uint32_t levelIndex)
    {
        size_t n = 0;
        for (const auto &c : logtest::captured()) {
            n += c.levelIndex == levelIndex ? 1 : 0;
        }
        return n;
    }

    /* Everything captured, joined. */
    static std::string allText()
    {
        std::string all;
        for (const auto &c : logtest::captured()) {
            all += c.line;
        }
        return all;
    }
};

} // namespace transporttest

#endif /* tests_transport_TransportLogTest_h */
