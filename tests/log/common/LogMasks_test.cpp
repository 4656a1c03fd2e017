/* Module masks, verbosity, the all-modules setter, service rows and the
 * activity-category masks. */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "log/common/Log.h"
#include "log/common/Log_impl.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

using logtest::LogFixture;
using LogMasksTest = LogFixture;

/* Every (prefix, masks) of the module table, so a check can run over all rows. */
struct ModuleRow {
    const char *name;
    uint32_t *instrumentation;
    uint32_t *submodule;
    void (*setDependency)(uint32_t);
};
#define LOGTEST_ROW(P) {#P, &P##_g_instrumentationMask, &P##_g_submoduleMask, P##_setDependencyInstrumentationMask},
const ModuleRow MODULE_ROWS[] = {ORX_LOG_MODULE_TABLE(LOGTEST_ROW)};
#undef LOGTEST_ROW

TEST_F(LogMasksTest, InitialMasks)
{
    for (const ModuleRow &row : MODULE_ROWS) {
        EXPECT_EQ(*row.instrumentation, 0x3u) << row.name;
        EXPECT_EQ(*row.submodule, 0xFFFFFFFFu) << row.name;
    }
    uint32_t out = 0xDEAD;
    EXPECT_EQ(ORXLog_getServiceBitmap(&out), 0x3u);
    EXPECT_EQ(out, 0x3u);
    for (uint32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(ORXLog_g_categoryMask[i], (i == 1 || i == 2) ? 0xFFFFFFFFu : 0u) << i;
    }
}

TEST_F(LogMasksTest, BitmapsTakeTheSubmoduleMaskFirst)
{
    PRESLog_setBitmaps(0x00F0, 0x0007);
    EXPECT_EQ(PRESLog_g_submoduleMask, 0x00F0u);
    EXPECT_EQ(PRESLog_g_instrumentationMask, 0x0007u);
    uint32_t submodule = 0;
    uint32_t instrumentation = 0;
    PRESLog_getBitmaps(&submodule, &instrumentation);
    EXPECT_EQ(submodule, 0x00F0u);
    EXPECT_EQ(instrumentation, 0x0007u);
    /* other modules untouched */
    EXPECT_EQ(DISCLog_g_instrumentationMask, 0x3u);
    PRESLog_getBitmaps(nullptr, nullptr);
}

TEST_F(LogMasksTest, Verbosity)
{
    const struct {
        int32_t verbosity;
        uint32_t mask;
    } cases[] = {{-1, 0x00}, {INT32_MIN, 0x00}, {0, 0x01},        {1, 0x03},  {2, 0x07},  {3, 0x0F},
                 {4, 0x1F},  {5, 0x3F},         {30, 0x7FFFFFFF}, {31, 0x00}, {32, 0x01}, {INT32_MAX, 0x00}};
    for (const auto &c : cases) {
        ORXEventLog_setVerbosity(0x40, c.verbosity);
        EXPECT_EQ(ORXEventLog_g_instrumentationMask, c.mask) << c.verbosity;
        EXPECT_EQ(ORXEventLog_g_submoduleMask, 0x40u);
    }
}

TEST_F(LogMasksTest, DependencyMaskSetsEveryRow)
{
    PRESLog_setBitmaps(0x1, 0x0);
    ORXLog_g_otherRows[3].submoduleMask = 0;
    ORXClockLog_setDependencyInstrumentationMask(0x7);
    for (const ModuleRow &row : MODULE_ROWS) {
        EXPECT_EQ(*row.instrumentation, 0x7u) << row.name;
        EXPECT_EQ(*row.submodule, 0xFFFFFFFFu) << row.name;
    }
    for (const ORXLogMaskRow &row : ORXLog_g_serviceRows) {
        EXPECT_EQ(row.instrumentationMask, 0x7u);
        EXPECT_EQ(row.submoduleMask, 0xFFFFFFFFu);
    }
    for (const ORXLogMaskRow &row : ORXLog_g_otherRows) {
        EXPECT_EQ(row.instrumentationMask, 0x7u);
        EXPECT_EQ(row.submoduleMask, 0xFFFFFFFFu);
    }
    /* every prefix's operation does the same */
    uint32_t value = 0x10;
    for (const ModuleRow &setter : MODULE_ROWS) {
        setter.setDependency(value);
        for (const ModuleRow &row : MODULE_ROWS) {
            ASSERT_EQ(*row.instrumentation, value) << setter.name << " -> " << row.name;
        }
        ++value;
    }
}

TEST_F(LogMasksTest, ServiceRows)
{
    ORXLog_setServiceBitmap(0x5);
    uint32_t out = 0;
    EXPECT_EQ(ORXLog_getServiceBitmap(&out), 0x5u);
    EXPECT_EQ(out, 0x5u);
    /* service rows are none of the system's modules */
    for (const ModuleRow &row : MODULE_ROWS) {
        EXPECT_EQ(*row.instrumentation, 0x3u) << row.name;
    }
    /* the result is the OR of the rows */
    ORXLog_g_serviceRows[ORX_LOG_SERVICE_ROW_COUNT - 1].instrumentationMask = 0x20;
    out = 0xFFFF;
    EXPECT_EQ(ORXLog_getServiceBitmap(&out), 0x25u);
    EXPECT_EQ(out, 0x25u);
    EXPECT_EQ(ORXLog_getServiceBitmap(nullptr), 0x25u);
}

TEST_F(LogMasksTest, CategoryBitmaps)
{
    ORXLogCategory_setCategoryBitmaps(0x2, ORX_LOG_BIT_WARNING);
    EXPECT_EQ(ORXLog_g_categoryMask[1], 0xFFFFFFFDu);
    EXPECT_EQ(ORXLog_g_categoryMask[2], 0xFFFFFFFDu);
    EXPECT_EQ(ORXLog_g_categoryMask[4], 0x2u);
    EXPECT_EQ(ORXLog_g_categoryMask[8], 0x0u);
    uint32_t out = 0xFFFF;
    ORXLogCategory_getCategoryInstrumentation(&out, 0x2);
    EXPECT_EQ(out, 0x04u);
    ORXLogCategory_getCategoryInstrumentation(&out, 0x1);
    EXPECT_EQ(out, 0x03u);

    ORXLogCategory_setCategoryVerbosity(0x4, 4); /* fatal to remote */
    ORXLogCategory_getCategoryInstrumentation(&out, 0x4);
    EXPECT_EQ(out, 0x1Fu);
    ORXLogCategory_getCategoryInstrumentation(&out, 0x2); /* untouched */
    EXPECT_EQ(out, 0x04u);
    ORXLogCategory_setCategoryVerbosity(0x4, -1);
    ORXLogCategory_getCategoryInstrumentation(&out, 0x4);
    EXPECT_EQ(out, 0x0u);
    ORXLogCategory_setCategoryBitmaps(0x8, 0x3F);
    ORXLogCategory_getCategoryInstrumentation(&out, 0x8);
    EXPECT_EQ(out, 0x3Fu);
    ORXLogCategory_getCategoryInstrumentation(nullptr, 0x8);
}

} // namespace

namespace logmaskstest {
namespace {

/* A verbosity change while another thread runs the call-site test on the
 * same module: the two meet on the masks only through their atomic loads
 * and stores (the sanitizer build for threads reports a plain word). Each
 * setting the changing thread leaves is seen by the testing one. */
TEST_F(LogMasksTest, AVerbosityChangeWhileAnotherThreadLogsIsNoRace)
{
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> on{0};
    std::thread tester([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1u,
                            nullptr)) {
                on.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    for (int i = 0; i < 20000; ++i) PRESLog_setVerbosity(0xFFFFFFFFu, i % 2 == 0 ? 2 : 1);
    PRESLog_setVerbosity(0xFFFFFFFFu, 2);
    /* The testing thread sees the last setting (warnings on). */
    const uint64_t before = on.load();
    const bool seen = testsupport::pollUntil([&] { return on.load() != before; });
    stop.store(true);
    tester.join();
    EXPECT_TRUE(seen) << "the testing thread never saw warnings switched on";
    uint32_t submodules = 0, instrumentation = 0;
    PRESLog_getBitmaps(&submodules, &instrumentation);
    EXPECT_EQ(instrumentation, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
}

} // namespace
} // namespace logmaskstest
