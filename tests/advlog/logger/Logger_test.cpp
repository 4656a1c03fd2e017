/* The advanced logger through the stand-in of the API library: prefixes,
 * device slots and their order, per-worker sets, the recent-error queues,
 * the re-entry guard and several threads logging at once. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "advlog/logger/Logger.h"
#include "advlog/logger/Logger_impl.h"
#include "support/ZephcStandIn.h"
#include "clock/Clock.h"
#include "log/common/Log.h"
#include "log/common/Log_impl.h"
#include "support/LogFixture.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "vrak/worker/Worker.h"

namespace {

// The single conversion takes the text handed to logAt and the template ends the line itself, so
// callers pass text without a newline.
const ORXLogMessage TEST_TEMPLATE_s[1] = {{0x2052FFFu, "%s\n"}};

void logAt(uint32_t levelBit, const char *text)
{
    // File name, line and method are constants, so two calls with the same level and text differ
    // in nothing the caller passes. The tests rely on this when they compare a line from rawLine
    // with a later one that went through the logger.
    ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, levelBit, ORX_LOG_MODULE_ADVLOG, "Logger_test.cpp", 1,
                                  "TestMethod", TEST_TEMPLATE_s, text);
}

/* What the log call hands its hook for a line, without the logger. */
std::string rawLine(uint32_t levelBit, const char *text)
{
    // While the capture lives, lines go to it and not to the logger, so a call to rawLine adds
    // nothing to a device or to the recent-error queue. It ends when the function returns, and
    // lines are routed to the logger again.
    const logtest::ScopedCapture capture;
    logAt(levelBit, text);
    const std::vector<std::string> lines = logtest::loggedLines();
    // Calling back() on an empty vector is undefined, so a capture that got nothing yields an
    // empty string, which a caller can test for.
    return lines.empty() ? std::string() : lines.back();
}

/* A device that records which slot wrote which line. */
struct RecordingDevice {
    // Must stay the first member: the logger knows the device by the address of base, and the
    // callbacks cast that address back to the whole RecordingDevice.
    ADVLOGLoggerDevice base;
    // A label chosen by the test, not necessarily the slot: WorkerSetAndAlsoToGlobalLink puts id 0
    // in slot 2 and id 9 in slot 8.
    int32_t id;
    // Borrowed and shared by the recorders of one test, so the order of its entries is the order
    // in which the devices were written. It must outlive them.
    std::vector<std::string> *journal;
    int32_t closes;
};

void recordWrite(ADVLOGLoggerDevice *device, VRAKWorker *, const ADVLOGMessageInfo *info) noexcept
{
    RecordingDevice *self = reinterpret_cast<RecordingDevice *>(device);
    // Id 7 writing the text x gives the entry 7:x. The text includes whatever prefix the print
    // mask asked for, which is why the tests with recorders set the mask to 0.
    self->journal->push_back(std::to_string(self->id) + ":" + info->text);
}

// Counts and frees nothing, since the recorders are locals of the tests. The count shows whether a
// device was closed exactly once.
void recordClose(ADVLOGLoggerDevice *device, void *) noexcept { reinterpret_cast<RecordingDevice *>(device)->closes++; }

RecordingDevice makeRecorder(int32_t id, std::vector<std::string> *journal)
{
    return RecordingDevice{{100, recordWrite, recordClose}, id, journal, 0};
}

/* Declared after a test's own devices, so it empties the global slots while
 * those devices still exist. */
struct SlotCleaner {
    // Runs at the end of the test body, also when an ASSERT leaves it early, and so before
    // TearDown stops the logger. Otherwise the stop would meet slots pointing at locals that are
    // gone. Slots that are already empty do no harm, as removing from one succeeds.
    ~SlotCleaner()
    {
        for (int32_t slot = 0; slot < ADVLOG_LOGGER_DEVICE_SLOT_COUNT; ++slot) {
            ADVLOGLogger_setDevice(slot, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL);
        }
    }
};

/* A fixed clock and one that fails. */
int32_t fixedTime(ORXClock *, ORXNtpTime *t) noexcept
{
    // 1700000000 seconds after the start of 1970 is 2023-11-14 22:13:20 UTC, the date the
    // timestamp test looks for. The fraction 0x80000000 is half of 2^32, which is half a second.
    t->sec = 1700000000;
    t->frac = 0x80000000u;
    return 1;
}
// Reports failure and leaves the time unwritten, so a caller that ignored the result would read an
// unset value.
int32_t failingTime(ORXClock *, ORXNtpTime *) noexcept { return 0; }

// Each test runs between one start and one stop of the logger. The two print mask tables are
// process-wide, so they are saved and restored here to keep one test's masks out of the next.
class AdvLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memcpy(savedLogMask_, ORXLog_printMask, sizeof(savedLogMask_));
        memcpy(savedAdvMask_, ADVLOGLogger_g_state.printMask, sizeof(savedAdvMask_));
        // Each level gets the same value, so the text from the log call does not depend on what
        // the program had set before. The saved copies have to be taken before this loop.
        for (uint32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
            ORXLog_printMask[i] = 0x12;
        }
        // A failed ASSERT in SetUp skips the test body, but GoogleTest still runs TearDown, so
        // stop is also called after a start that failed.
        ASSERT_TRUE(zephc_standin::start());
        // memory() reads the buffer as a C string, so the bytes after the last line written have
        // to be zero.
        memset(buffer_, 0, sizeof(buffer_));
    }
    void TearDown() override
    {
        // Stopping comes before restoring the masks, so the saved values have the last word over
        // anything changed up to the end of the stop.
        zephc_standin::stop();
        memcpy(ORXLog_printMask, savedLogMask_, sizeof(savedLogMask_));
        memcpy(ADVLOGLogger_g_state.printMask, savedAdvMask_, sizeof(savedAdvMask_));
    }
    /* Installs a global memory device over buffer_. */
    void useMemoryDevice(int32_t capacity = (int32_t)sizeof(buffer_) - 1)
    {
        // The default capacity is 8191 of the 8192 bytes, which leaves the last one as the
        // terminator. A failed ASSERT in this helper returns from the helper alone; the calling
        // test goes on.
        ASSERT_EQ(1,
                  ADVLOGLogger_setDeviceBuiltinMemory(buffer_, capacity, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL));
    }
    std::string memory() const { return std::string(buffer_); }

    char buffer_[8192];
    uint32_t savedLogMask_[ORX_LOG_LEVEL_COUNT];
    uint32_t savedAdvMask_[ORX_LOG_LEVEL_COUNT];
};

/* ---- Prefixes ------------------------------------------------------------- */

TEST_F(AdvLoggerTest, DefaultMaskPrefixesLevelName)
{
    useMemoryDevice();
    const std::string raw = rawLine(ORX_LOG_BIT_ERROR, "hello");
    // If the capture got nothing, the comparison below would be made against the bare prefix, so
    // an empty raw line ends the test here.
    ASSERT_FALSE(raw.empty());
    logAt(ORX_LOG_BIT_ERROR, "hello");
    EXPECT_EQ("ERROR " + raw, memory());
}

TEST_F(AdvLoggerTest, PlainTextPassesWithoutPrefix)
{
    useMemoryDevice();
    // Asks for each prefix field, with just the colour bit taken out, to show that plain text gets
    // none of them even when the mask requests them.
    ADVLOGLogger_setPrintMask(0xFFFFFFFFu & ~ADVLOG_LOGGER_PRINT_COLOR, nullptr, 0);
    ORXLog_plainText("just text\n");
    EXPECT_EQ("just text\n", memory());
}

struct PrefixCase {
    const char *name;
    uint32_t mask;
    uint32_t levelBit;
    bool withWorker;
    const char *expectedPrefix;
};

class AdvLoggerPrefixTest : public AdvLoggerTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(AdvLoggerPrefixTest, ComposesFieldsInOrder)
{
    const PrefixCase &c = GetParam();
    useMemoryDevice();
    // The worker is attached before the raw line is taken, so both the expected and the routed
    // line are logged by a thread in the same state.
    if (c.withWorker) {
        ASSERT_NE(nullptr, zephc_standin::attachThread("Wrk1"));
    }
    const std::string raw = rawLine(c.levelBit, "msg");
    // The mask table is indexed by level while the log call takes a level bit, so the bit is
    // converted first. Just this level's mask changes.
    ADVLOGLogger_setPrintMaskByLogLevel(c.mask, ORXLog_getLevelIndex(c.levelBit), nullptr, 0);
    logAt(c.levelBit, "msg");
    EXPECT_EQ(std::string(c.expectedPrefix) + raw, memory()) << c.name;
}

// The masks add up field by field: 0x2000 gives the level name and 0x200 the worker name, so
// 0x2200 gives "ERROR Wrk1 ". Adding 0x800 puts a line break and two spaces after the name. 0x400
// adds nothing while the context has no entries. With 0x10000000 the escape codes follow the level
// and enclose the field but not the space after it.
INSTANTIATE_TEST_SUITE_P(
    Masks, AdvLoggerPrefixTest,
    ::testing::Values(PrefixCase{"none", 0, ORX_LOG_BIT_ERROR, false, ""},
                      PrefixCase{"warning name", 0x2000, ORX_LOG_BIT_WARNING, false, "WARNING "},
                      PrefixCase{"debug name", 0x2000, ORX_LOG_BIT_DEBUG, false, "DEBUG "},
                      PrefixCase{"thread without worker", 0x200, ORX_LOG_BIT_ERROR, false, "<THREAD?> "},
                      PrefixCase{"thread with worker", 0x2200, ORX_LOG_BIT_ERROR, true, "ERROR Wrk1 "},
                      PrefixCase{"line break", 0x2800, ORX_LOG_BIT_ERROR, false, "ERROR \n  "},
                      PrefixCase{"colour error", 0x10002000, ORX_LOG_BIT_ERROR, false, "\x1b[0;31mERROR\x1b[0m "},
                      PrefixCase{"colour warning", 0x10002000, ORX_LOG_BIT_WARNING, false, "\x1b[0;33mWARNING\x1b[0m "},
                      PrefixCase{"colour thread", 0x10000200, ORX_LOG_BIT_LOCAL, true, "\x1b[0;34mWrk1\x1b[0m "},
                      PrefixCase{"context without entries", 0x2400, ORX_LOG_BIT_ERROR, true, "ERROR "}),
    [](const ::testing::TestParamInfo<PrefixCase> &caseInfo) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "thread
        // with worker" becomes thread_with_worker. The names must also stay distinct after the
        // replacement.
        std::string n = caseInfo.param.name;
        for (char &ch : n) {
            if (ch == ' ') ch = '_';
        }
        return n;
    });

TEST_F(AdvLoggerTest, ActivityContextAndCategories)
{
    useMemoryDevice();
    VRAKWorker *worker = zephc_standin::attachThread("Wrk1");
    ASSERT_NE(nullptr, worker);
    ASSERT_NE(nullptr, worker->activityContext);
    static const ORXOsapiActivityContextResource participant = {ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "Participant",
                                                                nullptr};
    // Taken before the context is entered, so the context part of the expected text comes from the
    // logger's prefix alone.
    const std::string raw = rawLine(ORX_LOG_BIT_ERROR, "msg");

    ORXOsapiActivityContext_enter(&participant);
    logAt(ORX_LOG_BIT_ERROR, "msg");
    EXPECT_EQ("ERROR [Participant] " + raw, memory());

    memset(buffer_, 0, sizeof(buffer_));
    // Zeroing the buffer is not enough, because the device keeps its own count of bytes used and
    // would go on writing behind the old text, while memory() would stop at the zero in front.
    // Removing and installing it again makes it write from the start.
    ADVLOGLogger_setDevice(1, nullptr, nullptr, 0);
    useMemoryDevice();
    worker->activityContext->categoryFlags = ORX_LOG_CATEGORY_DISCOVERY | ORX_LOG_CATEGORY_USER;
    // 0x3400 is the earlier 0x2400 plus 0x1000, the bit that adds the categories. With an entry on
    // the context they share its brackets, as in "[Participant|LC:Discovery,User] ".
    ADVLOGLogger_setPrintMaskByLogLevel(0x3400, ORX_LOG_INDEX_ERROR, nullptr, 0);
    logAt(ORX_LOG_BIT_ERROR, "msg");
    EXPECT_EQ("ERROR [Participant|LC:Discovery,User] " + raw, memory());

    // Leaving removes the entry but not the category flags, so the next line shows the other form:
    // no brackets, and a bar closing the list.
    ORXOsapiActivityContext_leave();
    memset(buffer_, 0, sizeof(buffer_));
    ADVLOGLogger_setDevice(1, nullptr, nullptr, 0);
    useMemoryDevice();
    logAt(ORX_LOG_BIT_ERROR, "msg");
    EXPECT_EQ("ERROR LC:Discovery,User| " + raw, memory());
    // The flags were written straight into the worker's context and leaving did not clear them, so
    // they are put back by hand.
    worker->activityContext->categoryFlags = 0;
}

TEST_F(AdvLoggerTest, TimestampFromClockAndFailedClockDropsLine)
{
    useMemoryDevice();
    ORXClock fixed = {fixedTime, nullptr, nullptr};
    ADVLOGLogger_setClock(&fixed);
    ADVLOGLogger_setPrintMaskByLogLevel(0x100, ORX_LOG_INDEX_ERROR, nullptr, 0);
    // The capture bypasses the logger, so this line carries no timestamp and can serve as the part
    // that follows it.
    const std::string raw = rawLine(ORX_LOG_BIT_ERROR, "msg");
    logAt(ORX_LOG_BIT_ERROR, "msg");
    const ORXNtpTime t = {1700000000, 0x80000000u};
    char utc[64];
    ASSERT_TRUE(ORXOsapiUtility_getUtcTime(utc, sizeof(utc), &t, 1, 1, 1));
    EXPECT_EQ("[" + std::string(utc) + "] " + raw, memory());
    // The expected text above is made with a conversion function of the library, so a wrong
    // conversion could agree with itself. The literal date is an independent check.
    EXPECT_NE(std::string::npos, memory().find("2023-11-14"));

    ORXClock failing = {failingTime, nullptr, nullptr};
    ADVLOGLogger_setClock(&failing);
    // When the clock fails, the whole line is dropped; it is not written without its timestamp.
    logAt(ORX_LOG_BIT_ERROR, "dropped");
    EXPECT_EQ(std::string::npos, memory().find("dropped"));
    // Both clocks are locals of this test, so neither is left set when it returns.
    ADVLOGLogger_setClock(nullptr);
}

/* ---- Devices ---------------------------------------------------------------- */

TEST_F(AdvLoggerTest, DevicesAreWrittenInSlotOrder)
{
    std::vector<std::string> journal;
    RecordingDevice d7 = makeRecorder(7, &journal), d1 = makeRecorder(1, &journal), d3 = makeRecorder(3, &journal);
    SlotCleaner cleaner;
    // Installed as 7, 1, 3 on purpose: the expected order 1, 3, 7 can then come from the slot
    // numbers and not from the order of installation.
    ASSERT_EQ(1, ADVLOGLogger_setDevice(7, &d7.base, nullptr, 0));
    ASSERT_EQ(1, ADVLOGLogger_setDevice(1, &d1.base, nullptr, 0));
    ASSERT_EQ(1, ADVLOGLogger_setDevice(3, &d3.base, nullptr, 0));
    ADVLOGLogger_setPrintMask(0, nullptr, 0);
    ORXLog_plainText("x");
    EXPECT_EQ((std::vector<std::string>{"1:x", "3:x", "7:x"}), journal);
    EXPECT_EQ(&d3.base, ADVLOGLogger_getDevice(3));
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(2));

    /* Removing the middle one keeps the others in order. */
    journal.clear();
    ASSERT_EQ(1, ADVLOGLogger_setDevice(3, nullptr, nullptr, 0));
    EXPECT_EQ(1, d3.closes);
    ORXLog_plainText("y");
    EXPECT_EQ((std::vector<std::string>{"1:y", "7:y"}), journal);
}

TEST_F(AdvLoggerTest, ReplacingClosesOnceAndRemovingEmptySlotSucceeds)
{
    std::vector<std::string> journal;
    RecordingDevice first = makeRecorder(1, &journal), second = makeRecorder(2, &journal);
    SlotCleaner cleaner;
    ASSERT_EQ(1, ADVLOGLogger_setDevice(4, &first.base, nullptr, 0));
    // Replacing closes the device that was there, and the new one stays open. Removing the new one
    // later must not close the first again, hence the repeated check that its count is still 1.
    ASSERT_EQ(1, ADVLOGLogger_setDevice(4, &second.base, nullptr, 0));
    EXPECT_EQ(1, first.closes);
    EXPECT_EQ(0, second.closes);
    EXPECT_EQ(1, ADVLOGLogger_setDevice(6, nullptr, nullptr, 0));
    EXPECT_EQ(1, ADVLOGLogger_setDevice(4, nullptr, nullptr, 0));
    EXPECT_EQ(1, first.closes);
    EXPECT_EQ(1, second.closes);
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(4));
}

TEST_F(AdvLoggerTest, SlotsOutsideZeroToNineAreRefused)
{
    std::vector<std::string> journal;
    RecordingDevice d = makeRecorder(1, &journal);
    SlotCleaner cleaner;
    // The values just outside the range, 10 and -1, plus two far from it. A refused device is not
    // closed, so it still belongs to the caller.
    for (int32_t slot : {10, -1, 1000, INT32_MIN}) {
        EXPECT_EQ(0, ADVLOGLogger_setDevice(slot, &d.base, nullptr, 0)) << slot;
        EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(slot)) << slot;
    }
    EXPECT_EQ(0, d.closes);
    EXPECT_EQ(1, ADVLOGLogger_setDevice(9, &d.base, nullptr, 0));
    EXPECT_EQ(&d.base, ADVLOGLogger_getDevice(9));
    // The same device now sits in slots 9 and 0 at once, which is accepted. The cleaner removes it
    // from both.
    EXPECT_EQ(1, ADVLOGLogger_setDevice(0, &d.base, nullptr, 0));
    EXPECT_EQ(&d.base, ADVLOGLogger_getDevice(0));
}

TEST_F(AdvLoggerTest, MemoryDeviceDropsLinesThatDoNotFit)
{
    // With a capacity of 10, "abcdef" uses 6 bytes; "ghijk" would need 11 and is dropped whole;
    // "lmno" then fills it to exactly 10. A dropped line does not stop later, shorter ones.
    useMemoryDevice(10);
    ADVLOGLogger_setPrintMask(0, nullptr, 0);
    ORXLog_plainText("abcdef");
    ORXLog_plainText("ghijk");
    ORXLog_plainText("lmno");
    EXPECT_EQ("abcdeflmno", memory());
    const ADVLOGLoggerDeviceBuiltin *device =
        reinterpret_cast<const ADVLOGLoggerDeviceBuiltin *>(ADVLOGLogger_getDevice(ADVLOG_LOGGER_DEVICE_SLOT_MEMORY));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(10, device->used);
    // The capacity counts text bytes only. The byte behind it must still be zero for the buffer to
    // read as a string, so a buffer needs one byte more than the capacity it is given.
    EXPECT_EQ(0, buffer_[10]);
}

TEST_F(AdvLoggerTest, BuiltinDevicesRefuseBadArguments)
{
    EXPECT_EQ(0, ADVLOGLogger_setDeviceBuiltinMemory(nullptr, 10, nullptr, 0));
    EXPECT_EQ(0, ADVLOGLogger_setDeviceBuiltinMemory(buffer_, 0, nullptr, 0));
    EXPECT_EQ(0, ADVLOGLogger_setDeviceBuiltinMemory(buffer_, -5, nullptr, 0));
    EXPECT_EQ(0, ADVLOGLogger_setDeviceBuiltinFile(nullptr, 10, nullptr, 0));
    /* Scope 2 without an existing worker set. */
    EXPECT_EQ(0, ADVLOGLogger_setDeviceBuiltinMemory(buffer_, 10, nullptr, 2));
    // A refused call leaves the slot as it was, here empty.
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(ADVLOG_LOGGER_DEVICE_SLOT_MEMORY));
}

TEST_F(AdvLoggerTest, FileAndStdioDevices)
{
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(1, ADVLOGLogger_setDeviceBuiltinFile(file, 1000, nullptr, 0));
    ASSERT_EQ(1, ADVLOGLogger_setDeviceBuiltinStdio(nullptr, 0));
    ADVLOGLogger_setPrintMask(0, nullptr, 0);
    ::testing::internal::CaptureStdout();
    ORXLog_plainText("to both\n");
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("to both\n", out);
    // C requires a repositioning between writing and reading the same stream. It also flushes what
    // was written, so the 8 bytes, seven characters and the newline, can be read back.
    rewind(file);
    char text[64] = {0};
    EXPECT_EQ(8u, fread(text, 1, sizeof(text) - 1, file));
    EXPECT_STREQ("to both\n", text);

    // Both devices have to go before the file is closed below, or the file device would be left
    // with a stream that no longer exists.
    EXPECT_EQ(1, ADVLOGLogger_resetStdioAndFileDevice());
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(ADVLOG_LOGGER_DEVICE_SLOT_STDIO));
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(ADVLOG_LOGGER_DEVICE_SLOT_FILE));
    fclose(file);
}

TEST_F(AdvLoggerTest, WorkerSetAndAlsoToGlobalLink)
{
    std::vector<std::string> journal;
    RecordingDevice global = makeRecorder(0, &journal), own = makeRecorder(9, &journal);
    SlotCleaner cleaner;
    ASSERT_EQ(1, ADVLOGLogger_setDevice(2, &global.base, nullptr, 0));
    VRAKWorker *worker = zephc_standin::attachThread("Wrk1");
    ASSERT_NE(nullptr, worker);
    ADVLOGLogger_setPrintMask(0, nullptr, 0);

    /* An empty worker set writes to the global devices. */
    ORXLog_plainText("a");
    EXPECT_EQ((std::vector<std::string>{"0:a"}), journal);

    // From the first device on, the worker's own set takes the place of the global one: the next
    // line reaches id 9 and not id 0.
    ASSERT_EQ(1, ADVLOGLogger_setDevice(8, &own.base, worker, ADVLOG_LOGGER_DEVICE_SCOPE_WORKER));
    journal.clear();
    ORXLog_plainText("b");
    EXPECT_EQ((std::vector<std::string>{"9:b"}), journal);

    // The link adds the global devices after the worker's own, so one line gives 9:c and then 0:c.
    ASSERT_EQ(1, ADVLOGLogger_setThreadLogAlsoToGlobal(worker, 1));
    journal.clear();
    ORXLog_plainText("c");
    EXPECT_EQ((std::vector<std::string>{"9:c", "0:c"}), journal);

    ASSERT_EQ(1, ADVLOGLogger_setThreadLogAlsoToGlobal(worker, 0));
    journal.clear();
    ORXLog_plainText("d");
    EXPECT_EQ((std::vector<std::string>{"9:d"}), journal);

    /* Destroying the worker closes its devices. */
    zephc_standin::detachThread();
    EXPECT_EQ(1, own.closes);
    // Detaching ends just the worker's set. The global device stays open until the cleaner removes
    // it.
    EXPECT_EQ(0, global.closes);
}

TEST_F(AdvLoggerTest, AlsoToGlobalNeedsAnExistingSet)
{
    EXPECT_EQ(0, ADVLOGLogger_setThreadLogAlsoToGlobal(nullptr, 1));
    // Created but never attached to the thread, and with no device or mask set, so it has no set
    // yet. The link call refuses rather than making one, and the test has to destroy the worker
    // itself.
    VRAKWorker *worker = ADVLOGLogger_createWorker("NoSet");
    ASSERT_NE(nullptr, worker);
    EXPECT_EQ(0, ADVLOGLogger_setThreadLogAlsoToGlobal(worker, 1));
    EXPECT_EQ(1, ADVLOGLogger_destroyWorker(worker));
}

TEST_F(AdvLoggerTest, WorkerPrintMaskLeavesFatalToGlobal)
{
    VRAKWorker *worker = zephc_standin::attachThread("Wrk1");
    ASSERT_NE(nullptr, worker);
    ASSERT_EQ(1, ADVLOGLogger_setPrintMask(0x200, worker, 1));
    // Starts at 1 because level 0 is not covered by the worker's mask; it still reads the global
    // default below. The last argument picks the worker's mask (1) or the global one (0).
    for (uint32_t level = 1; level < ORX_LOG_LEVEL_COUNT; ++level) {
        EXPECT_EQ(0x200u, ADVLOGLogger_getPrintMaskByLogLevel(level, worker, 1)) << level;
        EXPECT_EQ(ADVLOG_LOGGER_PRINT_MASK_DEFAULT, ADVLOGLogger_getPrintMaskByLogLevel(level, worker, 0));
    }
    EXPECT_EQ(ADVLOG_LOGGER_PRINT_MASK_DEFAULT, ADVLOGLogger_getPrintMaskByLogLevel(0, worker, 1));
    EXPECT_EQ(0x200u, ADVLOGLogger_getPrintMask(worker, 1));
    /* Indices above 5 read the debug mask and are ignored when set. */
    EXPECT_EQ(0x200u, ADVLOGLogger_getPrintMaskByLogLevel(42, worker, 1));
    // Reports success although nothing is stored: level 5 still reads 0x200 afterwards.
    EXPECT_EQ(1, ADVLOGLogger_setPrintMaskByLogLevel(0x100, 42, worker, 1));
    EXPECT_EQ(0x200u, ADVLOGLogger_getPrintMaskByLogLevel(5, worker, 1));
    /* Without a worker the set cannot be had. */
    EXPECT_EQ(0, ADVLOGLogger_setPrintMaskByLogLevel(0x100, 1, nullptr, 1));

    useMemoryDevice();
    const std::string raw = rawLine(ORX_LOG_BIT_ERROR, "msg");
    logAt(ORX_LOG_BIT_ERROR, "msg");
    // The worker's mask replaces the global one and is not merged with it: 0x200 alone gives the
    // worker name, without the level name the default mask would add.
    EXPECT_EQ("Wrk1 " + raw, memory());
}

/* ---- Recent errors ------------------------------------------------------- */

TEST_F(AdvLoggerTest, KeepsLastTenErrorsAndWarnings)
{
    VRAKWorker *worker = zephc_standin::attachThread("Wrk1");
    ASSERT_NE(nullptr, worker);
    ADVLOGLogger_setPrintMask(0, nullptr, 0);

    /* No queue yet: nothing is reported. Once it exists, an empty one needs 2. */
    int32_t length = 5;
    // Without a queue the call fails and leaves the length alone, so a caller has to check the
    // result before using the length.
    EXPECT_EQ(0, ADVLOGLogger_getLastErrorMessages(worker, nullptr, &length));
    EXPECT_EQ(5, length);
    ASSERT_EQ(1, ADVLOGLogger_emptyMessageInfoQueue(worker));
    EXPECT_EQ(1, ADVLOGLogger_getLastErrorMessages(worker, nullptr, &length));
    // The report starts with a newline even when the queue is empty; with the terminator that
    // makes 2. The length returned includes the terminator, while the one passed in is the room
    // without it.
    EXPECT_EQ(2, length);

    std::vector<std::string> lines;
    // Twelve kept lines go into a queue of ten, so e1 and e2 fall out. The sixth is a warning, to
    // show that warnings share the queue with errors, and the local lines between them take no
    // place in it.
    for (int i = 1; i <= 12; ++i) {
        const std::string text = "e" + std::to_string(i);
        logAt(i == 6 ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, text.c_str());
        logAt(ORX_LOG_BIT_LOCAL, "local is not kept");
        lines.push_back(rawLine(i == 6 ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, text.c_str()));
    }
    std::string expected = "\n";
    for (int k = 1; k <= 10; ++k) {
        // Entry k is indented by k spaces. For k = 1 the index is 2, which is e3, the oldest one
        // left; for k = 10 it is 11, which is e12.
        expected += std::string((size_t)k, ' ') + lines[(size_t)k + 1];
    }
    length = 0;
    ASSERT_EQ(1, ADVLOGLogger_getLastErrorMessages(worker, nullptr, &length));
    EXPECT_EQ((int32_t)expected.size() + 1, length);

    std::vector<char> text((size_t)length);
    int32_t room = length - 1;
    // A null worker stands for the calling thread's own, so this returns the same report as the
    // calls that name the worker.
    ASSERT_EQ(1, ADVLOGLogger_getLastErrorMessages(nullptr, text.data(), &room));
    EXPECT_EQ(expected, std::string(text.data()));
    EXPECT_EQ(length, room);

    /* A short buffer is cut, terminated, and still reports the size needed. */
    char small[8];
    // Room for 7 characters and the terminator. The call still succeeds, so a cut report shows
    // only in the returned length being larger than the room given.
    room = (int32_t)sizeof(small) - 1;
    ASSERT_EQ(1, ADVLOGLogger_getLastErrorMessages(worker, small, &room));
    EXPECT_EQ(expected.substr(0, 7), std::string(small));
    EXPECT_EQ(length, room);

    ASSERT_EQ(1, ADVLOGLogger_emptyMessageInfoQueue(worker));
    ASSERT_EQ(1, ADVLOGLogger_getLastErrorMessages(worker, nullptr, &room));
    EXPECT_EQ(2, room);
}

TEST_F(AdvLoggerTest, NoWorkerMeansNoQueue)
{
    int32_t length = 77;
    char text[16] = "unchanged";
    EXPECT_EQ(0, ADVLOGLogger_getLastErrorMessages(nullptr, text, &length));
    EXPECT_EQ(77, length);
    // Even on failure the text is set to an empty string, so the caller never prints what was in
    // the buffer before.
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, ADVLOGLogger_emptyMessageInfoQueue(nullptr));
}

/* ---- Re-entry guard ------------------------------------------------------ */

std::atomic<int32_t> g_reentrantWrites{0};
// Logs from inside the router, on the thread that is already routing a line. If the nested line
// were routed again, it would call this function without end.
void reentrantWrite(ADVLOGLoggerDevice *, VRAKWorker *, const ADVLOGMessageInfo *) noexcept
{
    g_reentrantWrites.fetch_add(1);
    logAt(ORX_LOG_BIT_ERROR, "from inside the device");
}

TEST_F(AdvLoggerTest, DeviceThatLogsDoesNotRecurse)
{
    ADVLOGLoggerDevice device = {100, reentrantWrite, nullptr};
    SlotCleaner cleaner;
    ASSERT_EQ(1, ADVLOGLogger_setDevice(5, &device, nullptr, 0));
    g_reentrantWrites = 0;
    ::testing::internal::CaptureStdout();
    logAt(ORX_LOG_BIT_ERROR, "outer");
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, g_reentrantWrites.load());
    const std::string head = "There was a problem while logging the following ERROR message";
    // The nested line goes to standard output behind a notice. The notice must come first and
    // appear once, and the count of 1 above shows that the device was not entered a second time.
    ASSERT_EQ(0u, out.find(head)) << out;
    EXPECT_EQ(std::string::npos, out.find(head, 1));
    EXPECT_NE(std::string::npos, out.find("from inside the device"));
    EXPECT_EQ('\n', out.back());
}

/* ---- Workers and set-up --------------------------------------------------- */

TEST_F(AdvLoggerTest, ThreadHooksForwardToProvider)
{
    // The hooks are cast to plain pointers so that they can be compared and printed. The destroy
    // hook is merely checked for presence here; the counts below show that it reaches the
    // provider.
    EXPECT_EQ(reinterpret_cast<void *>(ADVLOGLogger_createWorker),
              reinterpret_cast<void *>(ORXOsapiThread_createWorker));
    EXPECT_EQ(reinterpret_cast<void *>(ADVLOGLogger_associateWorkerWithCurrentThread),
              reinterpret_cast<void *>(ORXOsapiThread_associateWorker));
    ASSERT_NE(nullptr, ORXOsapiThread_destroyWorker);
    const int32_t created = zephc_standin::createCount();
    VRAKWorker *worker = ORXOsapiThread_createWorker("Hooked");
    ASSERT_NE(nullptr, worker);
    EXPECT_STREQ("Hooked", worker->name);
    EXPECT_EQ(created + 1, zephc_standin::createCount());
    const int32_t destroyed = zephc_standin::destroyCount();
    ORXOsapiThread_destroyWorker(worker);
    EXPECT_EQ(destroyed + 1, zephc_standin::destroyCount());
    EXPECT_EQ(0, ADVLOGLogger_enableFunctionHistory());
}

// Does not use the fixture, because it needs the logger before any set-up. The provider's last
// field is its data: the first provider lacks it, the second has it but no function to get a
// worker.
TEST(AdvLoggerSetUpTest, InitRefusesIncompleteProviderAndFinalizeClearsHooks)
{
    const ADVLOGLoggerWorkerProvider noData = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(0, ADVLOGLogger_init(nullptr, &noData, nullptr, nullptr));
    int data = 0;
    const ADVLOGLoggerWorkerProvider noGet = {nullptr, nullptr, nullptr, nullptr, &data};
    EXPECT_EQ(0, ADVLOGLogger_init(nullptr, &noGet, nullptr, nullptr));
    // A refused init must not leave its thread hooks behind.
    EXPECT_EQ(nullptr, ORXOsapiThread_createWorker);

    /* Slot operations before preinit are refused; preinit alone allows the
     * global set, and is idempotent. */
    EXPECT_EQ(0, ADVLOGLogger_setDevice(1, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(1));
    ASSERT_EQ(1, ADVLOGLogger_preinit());
    ASSERT_EQ(1, ADVLOGLogger_preinit());
    char buffer[16];
    EXPECT_EQ(1, ADVLOGLogger_setDeviceBuiltinMemory(buffer, 10, nullptr, 0));
    EXPECT_EQ(0, ADVLOGLogger_setDevice(1, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_WORKER));
    // A single call undoes the set-up although preinit ran twice, so the calls are not counted. It
    // also empties the slot that refers to the local buffer.
    ADVLOGLogger_finalize_preinit(nullptr);
    EXPECT_EQ(nullptr, ADVLOGLogger_getDevice(1));

    ASSERT_TRUE(zephc_standin::start());
    EXPECT_NE(nullptr, ORXOsapiThread_createWorker);
    zephc_standin::stop();
    EXPECT_EQ(nullptr, ORXOsapiThread_createWorker);
    EXPECT_EQ(nullptr, ORXOsapiThread_destroyWorker);
    EXPECT_EQ(nullptr, ORXOsapiThread_associateWorker);
    // After the stop the log hook no longer points at the router, so later lines do not reach a
    // logger that has been taken down.
    EXPECT_NE(reinterpret_cast<void *>(ADVLOGLogger_onLogMessage), reinterpret_cast<void *>(ORXLog_onMessage));
}

/* ---- Several threads ---------------------------------------------------- */

TEST_F(AdvLoggerTest, SeveralThreadsLogThroughTheLogger)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    // 4 * 200 * 16 + 1 is 12801 bytes, twice the 6400 the lines need, so no line is dropped for
    // lack of room. Being static it keeps its contents between repeated runs and has to be
    // cleared.
    static char shared[kThreads * kLines * 16 + 1];
    memset(shared, 0, sizeof(shared));
    ASSERT_EQ(1, ADVLOGLogger_setDeviceBuiltinMemory(shared, (int32_t)sizeof(shared) - 1, nullptr, 0));
    ADVLOGLogger_setPrintMask(0, nullptr, 0);

    std::atomic<bool> stopToggling{false};
    std::vector<std::string> journal; /* never written: the toggled device has no write */
    ADVLOGLoggerDevice idle = {100, nullptr, nullptr};
    SlotCleaner cleaner;
    // Keeps changing a global slot while the other threads write through the same set, so that
    // installing and removing overlap with routing.
    std::thread toggler([&] {
        while (!stopToggling.load()) {
            ADVLOGLogger_setDevice(5, &idle, nullptr, 0);
            ADVLOGLogger_setDevice(5, nullptr, nullptr, 0);
        }
    });

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value, since the loop variable changes while the threads run.
        // Failures are counted and checked after the join, because a fatal assertion would merely
        // return from the thread's function.
        threads.emplace_back([t, &failures] {
            const std::string name = "W" + std::to_string(t);
            VRAKWorker *worker = zephc_standin::attachThread(name.c_str());
            if (worker == nullptr) {
                failures++;
                return;
            }
            char line[16];
            for (int i = 0; i < kLines; ++i) {
                // "t2-0007" is 7 characters and the format adds the newline, which gives the 8
                // that the final check steps by.
                snprintf(line, sizeof(line), "t%d-%04d", t, i);
                /* Format mask 0: the line is the text alone, 8 characters. */
                ORXLogParamString_printWithParams(0, ORX_LOG_BIT_ERROR, ORX_LOG_MODULE_ADVLOG, nullptr, 0, nullptr,
                                                  "%s\n", line);
            }
            char recent[512];
            int32_t room = (int32_t)sizeof(recent) - 1;
            // The report needs 1 + 80 + 55 + 1 = 137 bytes at most: the newline, ten lines of 8,
            // indents of 1 to 10, and the terminator. The space in the search text is the end of
            // the indent, so the match starts at the beginning of an entry.
            if (ADVLOGLogger_getLastErrorMessages(worker, recent, &room) != 1 ||
                strstr(recent, (" t" + std::to_string(t) + "-0199").c_str()) == nullptr) {
                failures++;
            }
            for (int other = 0; other < 4; ++other) {
                // Each worker has its own queue, so a line from another thread in this report
                // means that the queues were mixed up.
                if (other != t && strstr(recent, ("t" + std::to_string(other) + "-").c_str()) != nullptr) {
                    failures++;
                }
            }
            // The worker goes first and then the thread's context storage, both on the thread that
            // owns them and before it ends.
            zephc_standin::detachThread();
            ORXOsapiContextSupport_finalizeContextTss();
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    // Stopped after the logging threads have been joined, so the slot keeps changing for as long
    // as they log.
    stopToggling = true;
    toggler.join();
    EXPECT_EQ(0, failures.load());
    /* Every line arrived whole: the text consists of 8-character lines. */
    const std::string all(shared);
    ASSERT_EQ((size_t)kThreads * kLines * 8, all.size());
    for (size_t i = 0; i < all.size(); i += 8) {
        ASSERT_EQ('t', all[i]) << i;
        ASSERT_EQ('\n', all[i + 7]) << i;
    }
}

/* A device's write that finalizes the logger is refused: the router still
 * holds the lock and walks the device sets, which stay whole. */
int32_t g_finalizeFromDevice = -1;
void finalizingWrite(ADVLOGLoggerDevice *, VRAKWorker *, const ADVLOGMessageInfo *) noexcept
{
    // The result is kept for the test to check, since a device's write returns nothing. The
    // initial -1 tells a refused call (0) from one that never happened.
    g_finalizeFromDevice = ADVLOGLogger_finalize(nullptr);
}

TEST_F(AdvLoggerTest, FinalizeFromInsideTheRouterIsRefused)
{
    ADVLOGLoggerDevice finalizing = {100, finalizingWrite, nullptr};
    SlotCleaner cleaner;
    useMemoryDevice();
    ASSERT_EQ(1, ADVLOGLogger_setDevice(2, &finalizing, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL));
    ADVLOGLogger_setPrintMask(0xFFFFFFFFu & ~ADVLOG_LOGGER_PRINT_COLOR, nullptr, 0);
    ORXLog_plainText("first\n");
    EXPECT_EQ(0, g_finalizeFromDevice);
    // Removed so that the second line does not try to finalize again. That line then shows that
    // the refused call left the logger working.
    ASSERT_EQ(1, ADVLOGLogger_setDevice(2, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL));
    ORXLog_plainText("second\n");
    EXPECT_EQ("first\nsecond\n", memory());
}

/* Logging threads may still be inside the router when the logger is taken
 * down (the creator swaps the hook back first, but a thread that read the
 * hook before the swap goes on into the router): finalize waits for them
 * before it frees the lock, the pools and the key they use. Rounds of tear
 * down and set up while another thread logs without pause; ASan and TSan
 * judge. The empty line prints nothing through the default hook. */
TEST_F(AdvLoggerTest, TearDownWaitsForThreadsInsideTheRouter)
{
    std::atomic<bool> done{false};
    std::thread logging([&] {
        // The flag only ends the loop and guards no other data, so relaxed order is enough; the
        // join does the synchronising.
        while (!done.load(std::memory_order_relaxed)) {
            ORXLogParamString_printWithParams(0, ORX_LOG_BIT_ERROR, ORX_LOG_MODULE_ADVLOG, nullptr, 0, nullptr, "%s",
                                              "");
        }
        ORXOsapiContextSupport_finalizeContextTss();
    });
    bool restarted = true;
    // Each round stops first, because the fixture has already started the logger, and ends with it
    // started, as TearDown expects. A failed start ends the loop without an ASSERT: returning with
    // the thread still joinable would terminate the program.
    for (int round = 0; round < 3000 && restarted; ++round) {
        zephc_standin::stop();
        restarted = zephc_standin::start();
    }
    done = true;
    logging.join();
    EXPECT_TRUE(restarted);
}

} // namespace
