/* The logger configuration of zephc: a zephc device behind the advanced
 * logger (what a routed line carries, the close when it leaves its slot),
 * the refusals of the wrapper, and the collection verbosity per facility. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advlog/logger/Logger.h"
#include "support/LogFixture.h"
#include "support/ZephcStandIn.h"
#include "zephc/ZephcLogger.h"

namespace zephclogger_test {

struct Seen {
    std::string text;
    uint32_t level;
    int facility;
    int security;
};

struct RecordingDevice {
    // device_data is this object's own address, so a copy of the struct would still record into
    // the original.
    ZEPH_Config_LoggerDevice device{this, write, close};
    std::vector<Seen> seen;
    int closes = 0;

    static void write(ZEPH_Config_LoggerDevice *d, const ZEPH_Config_LogMessage *m)
    {
        static_cast<RecordingDevice *>(d->device_data)
            ->seen.push_back({m->text, m->level, m->facility, m->is_security_message});
    }
    static void close(ZEPH_Config_LoggerDevice *d) { static_cast<RecordingDevice *>(d->device_data)->closes++; }
};

class ZephcLoggerTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // A failure here skips the test body, but gtest still runs TearDown, so stop() is also
        // called after a failed start.
        ASSERT_TRUE(zephc_standin::start());
    }
    void TearDown() override
    {
        zephc_standin::stop();
        logtest::LogFixture::TearDown();
    }
};

TEST_F(ZephcLoggerTest, ADeviceInTheMonitoringSlotSeesEveryRoutedLine)
{
    EXPECT_EQ(ZEPH_Config_Logger_is_initialized(), 1);
    RecordingDevice recording;
    ADVLOGLoggerDevice *d = ZEPH_Config_Logger_createADVLOGLoggerDevice(&recording.device);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_MONITORING, d, nullptr, 0), 1);
    ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_PRES, __FILE__,
                                      __LINE__, "test", "%s\n", "a warning");
    ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_DEBUG, 0x170000u, __FILE__, __LINE__, "test",
                                      "%s\n", "a debug line");
    // Emptying the slot is what closes the device. The count is read before the wrapper is
    // deleted, so the single close can only come from leaving the slot.
    ASSERT_EQ(ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_MONITORING, nullptr, nullptr, 0), 1);
    EXPECT_EQ(recording.closes, 1);
    ZEPH_Config_Logger_deleteADVLOGLoggerDevice(d);
    ASSERT_EQ(recording.seen.size(), 2u);
    EXPECT_NE(recording.seen[0].text.find("a warning"), std::string::npos);
    EXPECT_EQ(recording.seen[0].level, ORX_LOG_BIT_WARNING);
    EXPECT_EQ(recording.seen[0].facility, 23);
    EXPECT_EQ(recording.seen[0].security, 0);
    EXPECT_EQ(recording.seen[1].level, ORX_LOG_BIT_DEBUG);
    EXPECT_EQ(recording.seen[1].facility, 22);
    // Uninstalling comes last because the steps above need the logger installed; the flag then
    // goes from 1 to 0.
    ADVLOGLogger_uninstall();
    EXPECT_EQ(ZEPH_Config_Logger_is_initialized(), 0);
}

TEST_F(ZephcLoggerTest, TheWrapperNeedsADeviceWithAWrite)
{
    EXPECT_EQ(ZEPH_Config_Logger_createADVLOGLoggerDevice(nullptr), nullptr);
    // The pointer passed is valid and only its members are null, so this refusal is separate from
    // the null device above.
    ZEPH_Config_LoggerDevice noWrite = {nullptr, nullptr, nullptr};
    EXPECT_EQ(ZEPH_Config_Logger_createADVLOGLoggerDevice(&noWrite), nullptr);
    ZEPH_Config_Logger_deleteADVLOGLoggerDevice(nullptr);
}

TEST(ZephcLoggerVerbosity, OneVerbosityPerFacility)
{
    uint32_t v = 0;
    for (int32_t facility : {1, 10, 22, 23}) {
        ASSERT_EQ(ZEPH_Config_Logger_get_verbosity_by_facility(facility, &v), 1);
        EXPECT_EQ(v, 31u) << facility;
    }
    ASSERT_EQ(ZEPH_Config_Logger_set_verbosity_by_facility(22, 255), 1);
    ASSERT_EQ(ZEPH_Config_Logger_get_verbosity_by_facility(22, &v), 1);
    EXPECT_EQ(v, 255u);
    ASSERT_EQ(ZEPH_Config_Logger_get_verbosity_by_facility(23, &v), 1);
    EXPECT_EQ(v, 31u) << "the others keep theirs";
    // 7 differs from the 31 and 255 read earlier, so finding it unchanged shows that a refused
    // read leaves the output alone.
    v = 7;
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_facility(5, &v), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(ZEPH_Config_Logger_set_verbosity_by_facility(5, 1), 0);
    EXPECT_EQ(ZEPH_Config_Logger_get_verbosity_by_facility(1, nullptr), 0);
    // Puts facility 22 back to the 31 that the loop at the top expects, so a repeated run in the
    // same process starts from the same values.
    ASSERT_EQ(ZEPH_Config_Logger_set_verbosity_by_facility(22, 31), 1);
}

} // namespace zephclogger_test
