/* The file tracker against real files in a private temporary directory. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "osapi/utility/File.h"
#include "osapi/utility/FileTracker.h"

namespace {

using logtest::captured;

// Runs trackers over real files in a fresh temporary directory and checks the events, return
// values and log lines they produce. The tracker's thread calls Seen::onChange, which stores the
// change under a mutex and wakes waitFor on the test thread. Where order matters, a test makes one
// change, waits for its event and only then makes the next, since two changes between polls could
// be seen as one. A listener carries a raw pointer to its Seen, so tracking must end before the
// Seen goes away.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> events;

    // Static, so that it can be passed as a plain function pointer, with the Seen arriving through
    // data. The file name is copied into a std::string, so a stored entry does not depend on the
    // event after the callback returns.
    static void onChange(void *data, const struct ORXOsapiFileTrackerEvent *event) noexcept
    {
        Seen *self = static_cast<Seen *>(data);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->events.emplace_back(event->changeKind, event->fileName);
        self->changed.notify_all();
    }
    /* Waits (generously) until count events have arrived. */
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The count covers all events since the Seen was made, not since the last wait, so one
        // that arrived earlier satisfies it at once. False means ten seconds passed without enough
        // of them.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
    // Returns a copy, so a test can inspect it without the lock while the tracker goes on adding
    // events.
    std::vector<std::pair<int, std::string>> snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
};

class FileTrackerTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place; dir_ is taken from
        // it afterwards.
        char pattern[] = "/tmp/zeph_tracker_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        ORXOsapiFile_removeFileOrDirectory(dir_.c_str());
        LogFixture::TearDown();
    }
    /* Whole files appear at once (rename), so a poll never sees a half
     * written one. */
    void write(const std::string &path, const char *content)
    {
        // The partial file has a name of its own in the same directory, so the rename stays within
        // one file system and replaces the target in one step.
        const std::string temporary = path + ".part";
        FILE *f = fopen(temporary.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(content, f);
        fclose(f);
        ASSERT_EQ(rename(temporary.c_str(), path.c_str()), 0);
    }
    void setTimes(const std::string &path, time_t seconds)
    {
        // Sets access and modification time alike, with zero nanoseconds, which is why a trace
        // line can later be searched for "m=1000000100.0".
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::string dir_;
};

TEST_F(FileTrackerTest, CreationParametersAreChecked)
{
    ORXOsapiLog_g_instrumentationMask = 0x3;
    // Each of the three properties carries a different unacceptable field, so every refusal can be
    // matched to its own message below.
    struct ORXOsapiFileTrackerProperty zeroPeriod = {1, 0, "trk"};
    struct ORXOsapiFileTrackerProperty noName = {1, 10, ""};
    struct ORXOsapiFileTrackerProperty osNotification = {2, 10, "trk"};
    captured().clear();
    EXPECT_EQ(ORXOsapiFileTracker_new(&zeroPeriod), nullptr);
    EXPECT_EQ(ORXOsapiFileTracker_new(&noName), nullptr);
    EXPECT_EQ(ORXOsapiFileTracker_new(&osNotification), nullptr);
    std::string all;
    for (const auto &c : captured()) {
        all += c.line;
    }
    EXPECT_NE(all.find("pollPeriod must be greater than 0."), std::string::npos);
    EXPECT_NE(all.find("null or empty threadName is not allowed."), std::string::npos);
    EXPECT_NE(all.find("OS_NOTIFICATION detection kind."), std::string::npos);
}

TEST_F(FileTrackerTest, ReportsNewChangedAndDeleted)
{
    struct ORXOsapiFileTrackerProperty property = {1, 20, "zephFileTrk"};
    struct ORXOsapiFileTracker *tracker = ORXOsapiFileTracker_new(&property);
    ASSERT_NE(tracker, nullptr);
    Seen seen;
    struct ORXOsapiFileTrackerListener listener = {&seen, Seen::onChange};
    const std::string file = dir_ + "/watched";
    // The file does not exist yet, which is what makes the first write a creation and not a
    // modification.
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, file.c_str()), 1);
    EXPECT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, file.c_str()), 0);

    write(file, "one");
    ASSERT_TRUE(seen.waitFor(1));
    // Written only after the creation was reported; otherwise both writes could fall between two
    // polls and appear as a single creation.
    write(file, "two, longer");
    ASSERT_TRUE(seen.waitFor(2));
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_TRUE(seen.waitFor(3));
    write(file, "two, longer");
    ASSERT_TRUE(seen.waitFor(4));

    auto events = seen.snapshot();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].first, ORX_OSAPI_FILE_TRACKER_CHANGE_CREATED);
    EXPECT_EQ(events[1].first, ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED);
    EXPECT_EQ(events[2].first, ORX_OSAPI_FILE_TRACKER_CHANGE_DELETED);
    EXPECT_EQ(events[3].first, ORX_OSAPI_FILE_TRACKER_CHANGE_CREATED);
    EXPECT_EQ(events[0].second, file);

    /* Content changed while the times are put back: still a change. */
    setTimes(file, 1000000000);
    // Changing the time alone already counts as the fifth event. Waiting for it lets the tracker
    // take the known time as its baseline before the content changes.
    ASSERT_TRUE(seen.waitFor(5));
    const size_t before = seen.snapshot().size();
    {
        /* In place: same inode, so only the content tells. */
        FILE *f = fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Eleven characters, like "two, longer", and r+b does not truncate, so the size stays the
        // same too.
        fputs("DIFFERENT!!", f);
        fclose(f);
    }
    setTimes(file, 1000000000);
    ASSERT_TRUE(seen.waitFor(before + 1));
    // The last event is checked, not a fixed index: a poll may fall between the write and the
    // restored time and report a modification of its own.
    EXPECT_EQ(seen.snapshot().back().first, ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED);

    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &listener, file.c_str()), 1);
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &listener, file.c_str()), 0);
    ORXOsapiFileTracker_delete(tracker);
}

TEST_F(FileTrackerTest, ListenersAreTrackedSeparatelyAndQuietWhenUnchanged)
{
    struct ORXOsapiFileTrackerProperty property = {1, 10, "zephFileTrk2"};
    struct ORXOsapiFileTracker *tracker = ORXOsapiFileTracker_new(&property);
    ASSERT_NE(tracker, nullptr);
    const std::string file = dir_ + "/steady";
    write(file, "steady");
    Seen first;
    Seen second;
    // Both listeners share the callback and differ only in their data pointer, so that pointer is
    // what tells them apart.
    struct ORXOsapiFileTrackerListener a = {&first, Seen::onChange};
    struct ORXOsapiFileTrackerListener b = {&second, Seen::onChange};
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &a, file.c_str()), 1);
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &b, file.c_str()), 1);
    // Roughly ten polls of 10 ms. A file that already existed when tracking began must not be
    // reported as created.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(first.snapshot().empty());
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(first.snapshot()[0].first, ORX_OSAPI_FILE_TRACKER_CHANGE_DELETED);

    // Matches no tracked entry, yet stopping everything for it still returns 1, unlike
    // stopTrackingFile, which returns 0 when it finds nothing.
    struct ORXOsapiFileTrackerListener nobody = {nullptr, Seen::onChange};
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingAllFilesPerListener(tracker, &nobody), 1);
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingAllFilesPerListener(tracker, &a), 1);
    // The 0 here shows that the entry of a is gone, and the 1 for b on the next line that the
    // other listener's entry survived.
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &a, file.c_str()), 0);
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &b, file.c_str()), 1);
    ORXOsapiFileTracker_delete(tracker);
}

/* The tracker thread logs while the test reads: the fixture's capture takes
 * its lock, and so does this copy. */
std::vector<std::string> traceLines() { return logtest::loggedLines(); }

// Takes a new copy of the log on each call, so a caller can repeat it until a line from the
// tracker thread turns up.
bool anyTraceContains(const std::string &text)
{
    for (const auto &line : traceLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/* The same bytes written again with a new modification time are a change;
 * a file that never changes gives only "NON" trace lines carrying its MD5. */
TEST_F(FileTrackerTest, TimesAloneAreAChangeAndSteadyFilesOnlyTrace)
{
    logtest::clearCaptured();
    // The debug bit is needed because the test searches for trace lines as well as events.
    ORXOsapiLog_g_instrumentationMask = ORX_LOG_BIT_ERROR | ORX_LOG_BIT_DEBUG;
    ORXOsapiLog_g_submoduleMask = 0xFFFFFFFFu;

    const std::string same = dir_ + "/same";
    const std::string steady = dir_ + "/steady";
    write(same, "abc");
    // Set before tracking starts, so this time is the baseline and the later step to 1000000100 is
    // the only change to the file.
    setTimes(same, 1000000000);
    write(steady, "abc");
    struct ORXOsapiFileTrackerProperty property = {1, 10, "zephFileTrk4"};
    struct ORXOsapiFileTracker *tracker = ORXOsapiFileTracker_new(&property);
    ASSERT_NE(tracker, nullptr);
    Seen seen;
    struct ORXOsapiFileTrackerListener listener = {&seen, Seen::onChange};
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, same.c_str()), 1);
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, steady.c_str()), 1);

    /* Same content, later time. */
    setTimes(same, 1000000100);
    ASSERT_TRUE(seen.waitFor(1));
    /* The steady file has been looked at a few more times by now. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The hash is the MD5 of "abc", which both files hold. Seeing it in the CHG line as well as
    // the NON line shows that the time, not the content, made the difference. The event for the
    // other file does not guarantee this line is logged yet, hence the loop with a deadline.
    while (!anyTraceContains(steady + " - NON - e=1 h=900150983CD24FB0D6963F7D28E17F72 ") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(anyTraceContains(steady + " - NON - e=1 h=900150983CD24FB0D6963F7D28E17F72 "));
    EXPECT_TRUE(anyTraceContains(same + " - CHG - e=1 h=900150983CD24FB0D6963F7D28E17F72 "));
    EXPECT_TRUE(anyTraceContains(" m=1000000100.0 "));
    // Deleted before the events are read, so the list is final and the exact count of one also
    // proves the steady file sent none.
    ORXOsapiFileTracker_delete(tracker);

    const auto events = seen.snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED);
    EXPECT_EQ(events[0].second, same);
}

/* The refusals of the tracking operations, with their messages. */
TEST_F(FileTrackerTest, TrackingRefusalsAreReported)
{
    logtest::clearCaptured();
    ORXOsapiLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
    ORXOsapiLog_g_submoduleMask = 0xFFFFFFFFu;
    // A period of ten seconds keeps polling out of the way, as this test is about return values
    // and messages and expects no events.
    struct ORXOsapiFileTrackerProperty property = {1, 10000, "zephFileTrk5"};
    struct ORXOsapiFileTracker *tracker = ORXOsapiFileTracker_new(&property);
    ASSERT_NE(tracker, nullptr);
    Seen seen;
    struct ORXOsapiFileTrackerListener listener = {&seen, Seen::onChange};
    const std::string file = dir_ + "/f";
    ASSERT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, file.c_str()), 1);
    EXPECT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, file.c_str()), 0);
    EXPECT_TRUE(
        anyTraceContains("node for file '" + file + "': the file is already being tracked by the same listener."));
    /* The names are compared exactly. */
    EXPECT_EQ(ORXOsapiFileTracker_startTrackingFile(tracker, &listener, (dir_ + "/F").c_str()), 1);
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &listener, (dir_ + "/g").c_str()), 0);
    EXPECT_TRUE(anyTraceContains("node for file '" + dir_ + "/g'."));
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingAllFiles(tracker), 1);
    // The file was tracked until the call above, so the 0 confirms that stopping all files really
    // removed it.
    EXPECT_EQ(ORXOsapiFileTracker_stopTrackingFile(tracker, &listener, file.c_str()), 0);
    // Null is refused by finalize with 0 and accepted by delete without effect; the real tracker
    // is deleted after both.
    EXPECT_EQ(ORXOsapiFileTracker_finalize(nullptr), 0);
    ORXOsapiFileTracker_delete(nullptr);
    ORXOsapiFileTracker_delete(tracker);
    EXPECT_TRUE(seen.snapshot().empty());
}

/* A long poll period does not hold up finalize: the stop wakes the thread. */
TEST_F(FileTrackerTest, FinalizeWakesALongPoll)
{
    struct ORXOsapiFileTrackerProperty property = {1, 60000, "zephFileTrk3"};
    // Lives in the test's own memory, so it is paired with initialize and finalize, not with new
    // and delete.
    struct ORXOsapiFileTracker tracker;
    ASSERT_EQ(ORXOsapiFileTracker_initialize(&tracker, &property), 1);
    // Gives the thread time to enter its minute-long wait; without the pause, finalize could
    // arrive first and the wake-up would not be exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ORXOsapiFileTracker_finalize(&tracker), 1);
    /* Half the minute's poll it would otherwise sleep: a margin for load. */
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
