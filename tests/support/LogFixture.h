/* The log fixture: installs the capture of support/LogCapture.h for each
 * test and puts every global of the log module back as it found it; and a
 * variant printing bare message texts.
 *
 * It also resets the process-wide rate limiter of malformed-input lines
 * before and after each test, so that a test expecting such a line gets it
 * whatever ran before it (whole, filtered or shuffled). The limiter lives in
 * the OS layer, above the log module: it is referred to weakly, so programs
 * that do not link the OS layer's rate limiter (the log module's own tests)
 * use the fixture too, and there is nothing to reset in them. */
#ifndef tests_support_LogFixture_h
#define tests_support_LogFixture_h

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "log/common/Log.h"
#include "log/common/Log_impl.h"
#include "osapi/utility/RateLimiter.h"
#include "support/LogCapture.h"

#pragma weak ORXOsapiRateLimiter_g_malformedInput

namespace logtest {

/* Puts the malformed-input rate limiter back to its first window: no line
 * admitted, none refused. */
inline void resetRateLimiters()
{
    ORXOsapiRateLimiter *limiter = &ORXOsapiRateLimiter_g_malformedInput;
    if (limiter != nullptr) {
        __atomic_store_n(&limiter->state, 0, __ATOMIC_RELAXED);
        __atomic_store_n(&limiter->refused, 0, __ATOMIC_RELAXED);
    }
}

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(savedPrintMask_.data(), ORXLog_printMask, sizeof(ORXLog_printMask));
        std::memcpy(savedCategoryMask_.data(), ORXLog_g_categoryMask, sizeof(ORXLog_g_categoryMask));
        std::memcpy(savedServiceRows_, ORXLog_g_serviceRows, sizeof(savedServiceRows_));
        std::memcpy(savedOtherRows_, ORXLog_g_otherRows, sizeof(savedOtherRows_));
        savedHook_ = ORXLog_onMessage;
        savedListener_ = ORXLog_onFatalErrorListenerMethod;
        savedListenerParam_ = ORXLog_onFatalErrorListenerParam;
        savedAbort_ = ORXLog_abortOnFatalError;
        savedBacktrace_ = ORXLog_logBacktrace;
        savedHistory_ = ORXLog_logFunctionHistory;
        savedWorkerCategories_ = ORXLog_g_workerCategoriesMethod;
        size_t i = 0;
#define LOGTEST_SAVE(P)                                                                                                \
    savedModules_[i++] = P##_g_instrumentationMask;                                                                    \
    savedModules_[i++] = P##_g_submoduleMask;
        ORX_LOG_MODULE_TABLE(LOGTEST_SAVE)
#undef LOGTEST_SAVE
        clearCaptured();
        resetRateLimiters();
        ORXLog_registerOnMessageMethod(captureHook);
    }

    void TearDown() override
    {
        std::memcpy(ORXLog_printMask, savedPrintMask_.data(), sizeof(ORXLog_printMask));
        std::memcpy(ORXLog_g_categoryMask, savedCategoryMask_.data(), sizeof(ORXLog_g_categoryMask));
        std::memcpy(ORXLog_g_serviceRows, savedServiceRows_, sizeof(savedServiceRows_));
        std::memcpy(ORXLog_g_otherRows, savedOtherRows_, sizeof(savedOtherRows_));
        ORXLog_registerOnMessageMethod(savedHook_);
        ORXLog_setOnFatalErrorListener(savedListener_, savedListenerParam_);
        ORXLog_abortOnFatalError = savedAbort_;
        ORXLog_logBacktrace = savedBacktrace_;
        ORXLog_logFunctionHistory = savedHistory_;
        ORXLog_g_workerCategoriesMethod = savedWorkerCategories_;
        size_t i = 0;
#define LOGTEST_RESTORE(P)                                                                                             \
    P##_g_instrumentationMask = savedModules_[i++];                                                                    \
    P##_g_submoduleMask = savedModules_[i++];
        ORX_LOG_MODULE_TABLE(LOGTEST_RESTORE)
#undef LOGTEST_RESTORE
        resetRateLimiters();
        clearCaptured();
    }

private:
#define LOGTEST_COUNT(P) +2
    static constexpr size_t MODULE_MASK_COUNT = 0 ORX_LOG_MODULE_TABLE(LOGTEST_COUNT);
#undef LOGTEST_COUNT
    std::array<uint32_t, ORX_LOG_LEVEL_COUNT> savedPrintMask_{};
    std::array<uint32_t, 33> savedCategoryMask_{};
    ORXLogMaskRow savedServiceRows_[ORX_LOG_SERVICE_ROW_COUNT]{};
    ORXLogMaskRow savedOtherRows_[ORX_LOG_OTHER_ROW_COUNT]{};
    std::array<uint32_t, MODULE_MASK_COUNT> savedModules_{};
    ORXLogOnMessageMethod savedHook_ = nullptr;
    ORXLogOnFatalErrorListenerMethod savedListener_ = nullptr;
    void *savedListenerParam_ = nullptr;
    int32_t savedAbort_ = 0;
    ORXLogBacktraceMethod savedBacktrace_ = nullptr;
    ORXLogFunctionHistoryMethod savedHistory_ = nullptr;
    ORXLogWorkerCategoriesMethod savedWorkerCategories_ = nullptr;
};

/* The log fixture with every level printing the bare message text (no
 * header), so that tests compare whole lines. */
class TextLogFixture : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        for (uint32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
            ORXLog_printMask[i] = ORX_LOG_PRINT_TEXT;
        }
    }
};

/* The log fixture with one module logging its errors and warnings from
 * every submodule; the module's two masks are the template arguments, e.g.
 * ModuleLogFixture<VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask>. */
template <uint32_t &InstrumentationMask, uint32_t &SubmoduleMask>
class ModuleLogFixture : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        InstrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        SubmoduleMask = 0xFFFFFFFFu;
    }
};

} // namespace logtest

#endif /* tests_support_LogFixture_h */
