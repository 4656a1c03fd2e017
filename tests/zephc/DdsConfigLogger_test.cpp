/* The middleware logger of the DDS API: category verbosities over the
 * core's module masks, the print formats it takes, the output device. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "zephc/DdsConfigLogger.h"

namespace zephcconfiglogger {
namespace {

// Drives the logger singleton through its C interface and checks each call in two places: what the
// getters return, and what reaches the core, meaning its global module masks and its line output.
// The logger, the masks, the print format and the output device are shared by the whole process,
// so the format case puts the old value back and the device case removes its device before
// returning. The device's callbacks write into a local Lines record that the assertions then read.
// The last case also checks how ZEPH_Utility_sleep validates a duration.
class ZephcConfigLogger : public logtest::LogFixture {};

TEST_F(ZephcConfigLogger, CategoriesSetTheirModulesMasks)
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity_by_category(l, ZEPH_CONFIG_LOG_CATEGORY_ENTITIES,
                                                           ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL),
              1);
    // One category covers several core modules: setting ENTITIES puts 63 into both the PRES and
    // the DISC mask.
    EXPECT_EQ(PRESLog_g_instrumentationMask, 63u);
    EXPECT_EQ(DISCLog_g_instrumentationMask, 63u);
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, ZEPH_CONFIG_LOG_CATEGORY_ENTITIES), 63);
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity_by_category(l, 6, 15), 1);
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, 6), 15);
    // The call without a category reaches all of them, so 63 and 15 set above both read back as 0.
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity(l, ZEPH_CONFIG_LOG_VERBOSITY_SILENT), 1);
    for (int32_t c = 0; c < ZEPH_CONFIG_LOG_CATEGORY_COUNT; ++c) {
        EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, c), 0) << c;
    }
    EXPECT_EQ(ORXOsapiLog_g_instrumentationMask, 0u);
    EXPECT_EQ(DDSLog_g_instrumentationMask, 0u);
    /* Refused: out of range, negative, null. */
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_category(l, 8), -1);
    // The setters report refusal with 0, while the getter uses -1 because 0 is a valid verbosity.
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity_by_category(l, -1, 3), 0);
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity_by_category(l, 0, -3), 0);
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity(nullptr, 3), 0);
}

TEST_F(ZephcConfigLogger, OnlyTheApisPrintFormatsAreTaken)
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    const int32_t before = ZEPH_Config_Logger_get_print_format(l);
    EXPECT_EQ(ZEPH_Config_Logger_set_print_format(l, ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL), 1);
    EXPECT_EQ(ZEPH_Config_Logger_get_print_format(l), ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL);
    // A refused format must leave the accepted one in force, which the next line reads back.
    EXPECT_EQ(ZEPH_Config_Logger_set_print_format(l, 18), 0);
    EXPECT_EQ(ZEPH_Config_Logger_get_print_format(l), ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL);
    EXPECT_EQ(ZEPH_Config_Logger_set_print_format(l, before), 1);
}

struct Lines {
    std::vector<std::string> texts;
    std::vector<uint32_t> levels;
    int32_t closed = 0;
};

void writeLine(ZEPH_Config_LoggerDevice *d, const ZEPH_Config_LogMessage *m)
{
    // device_data is the only link from the callback to the test's record.
    auto *lines = static_cast<Lines *>(d->device_data);
    lines->texts.push_back(m->text);
    lines->levels.push_back(m->level);
}
void closeDevice(ZEPH_Config_LoggerDevice *d) { static_cast<Lines *>(d->device_data)->closed++; }

TEST_F(ZephcConfigLogger, TheDeviceTakesTheCoreLinesUntilRemoved)
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    Lines lines;
    // The device and its Lines live on this stack frame, so the logger has to let go of them
    // before the test returns.
    ZEPH_Config_LoggerDevice device = {&lines, writeLine, closeDevice};
    ASSERT_EQ(ZEPH_Config_Logger_set_output_device(l, &device), 1);
    ORXLog_plainText("%s\n", "through the device");
    ASSERT_EQ(ZEPH_Config_Logger_set_output_device(l, nullptr), 1);
    EXPECT_EQ(lines.closed, 1);
    /* The fixture's capture is back. */
    ORXLog_plainText("%s\n", "not through it");
    ASSERT_EQ(lines.texts.size(), 1u);
    EXPECT_NE(logtest::allLogged().find("not through it"), std::string::npos);
    EXPECT_NE(lines.texts[0].find("through the device"), std::string::npos);
    // The nanoseconds must stay below one second: 1000000000 is refused, 1000000 sleeps for one
    // millisecond.
    DDS_Duration_t bad = {0, 1000000000u};
    EXPECT_EQ(ZEPH_Utility_sleep(&bad), DDS_RETCODE_BAD_PARAMETER);
    DDS_Duration_t short_ = {0, 1000000u};
    EXPECT_EQ(ZEPH_Utility_sleep(&short_), DDS_RETCODE_OK);
}

} // namespace
} // namespace zephcconfiglogger
