/* Every allocation failure while a file tracker is made (with its thread),
 * given files to track, left to poll, told to stop tracking and deleted,
 * and the same for a tracker initialized in caller memory: nothing leaks
 * and a refused start leaves the tracker usable. */
#include "osapi/utility/FileTracker.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "osapi/utility/File.h"
#include "support/AllocFailureWalk.h"

namespace {

void ignoreChange(void *, const struct ORXOsapiFileTrackerEvent *) noexcept {}

class FileTrackerAllocFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zeph_trackwalk_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        FILE *f = fopen((dir_ + "/present").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("x", f);
        fclose(f);
    }
    void TearDown() override { ORXOsapiFile_removeFileOrDirectory(dir_.c_str()); }

    void track(struct ORXOsapiFileTracker *tracker)
    {
        struct ORXOsapiFileTrackerListener a = {nullptr, ignoreChange};
        struct ORXOsapiFileTrackerListener b = {nullptr, ignoreChange};
        const std::string present = dir_ + "/present";
        const std::string absent = dir_ + "/absent";
        ORXOsapiFileTracker_startTrackingFile(tracker, &a, present.c_str());
        ORXOsapiFileTracker_startTrackingFile(tracker, &b, present.c_str());
        ORXOsapiFileTracker_startTrackingFile(tracker, &a, absent.c_str());
        /* Long enough for a poll or two of the thread. */
        std::this_thread::sleep_for(std::chrono::milliseconds(6));
        ORXOsapiFileTracker_stopTrackingFile(tracker, &b, present.c_str());
        ORXOsapiFileTracker_stopTrackingAllFilesPerListener(tracker, &a);
        ORXOsapiFileTracker_startTrackingFile(tracker, &b, absent.c_str());
    }

    std::string dir_;
};

TEST_F(FileTrackerAllocFailure, NewTrackDelete)
{
    const allocwalk::Result r = allocwalk::walk([this] {
        struct ORXOsapiFileTrackerProperty property = {1, 2, "zephTrkWalk"};
        struct ORXOsapiFileTracker *tracker = ORXOsapiFileTracker_new(&property);
        if (tracker == nullptr) {
            return false;
        }
        track(tracker);
        ORXOsapiFileTracker_delete(tracker);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

TEST_F(FileTrackerAllocFailure, InitializeTrackFinalize)
{
    const allocwalk::Result r = allocwalk::walk([this] {
        struct ORXOsapiFileTrackerProperty property = {1, 2, "zephTrkWalk2"};
        struct ORXOsapiFileTracker tracker;
        if (!ORXOsapiFileTracker_initialize(&tracker, &property)) {
            return false;
        }
        track(&tracker);
        EXPECT_EQ(ORXOsapiFileTracker_finalize(&tracker), 1);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

} // namespace
