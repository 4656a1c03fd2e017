/* Heap monitoring: statistics, records and snapshots. Monitoring can only be
 * switched on while nothing counted is allocated, so every case frees all it
 * allocated and switches monitoring off again. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "support/TextTestSupport.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/HeapMonitoring.h"
#include "osapi/utility/File.h"

namespace {

using logtest::captured;

// Matches part of a line, so callers can look for a message without knowing its prefix or the rest
// of its text.
bool anyLineContains(const std::string &text)
{
    for (const auto &c : captured()) {
        if (c.line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class HeapMonitoringTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zeph_heapmon_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Removes the directory together with the snapshots the test wrote into it.
        ORXOsapiFile_removeFileOrDirectory(dir_.c_str());
        LogFixture::TearDown();
    }
    std::string dir_;
};

// Follows one monitoring session from enabling to disabling. The steps depend on each other: the
// two blocks a and b stay live through the snapshots and the refused disable, and are freed only
// after the reset.
TEST_F(HeapMonitoringTest, StatisticsRecordsAndTextSnapshot)
{
    ASSERT_EQ(ORXOsapiHeap_enableMonitoring(), 1);
    struct ORXOsapiHeapStatistics stats;
    char *a = nullptr;
    char *b = nullptr;
    ASSERT_EQ(ORXOsapiHeap_allocateString(&a, 99), 1);
    ASSERT_EQ(ORXOsapiHeap_allocateArray(&b, 50, char), 1);
    ORXOsapiHeap_statGet(&stats);
    // The string of length 99 takes 100 bytes with its terminator and the array takes 50, which
    // makes 150.
    EXPECT_EQ(stats.currentUsage, 150);
    EXPECT_EQ(stats.highWatermark, 150);
    EXPECT_EQ(stats.allocationCount, 2);
    // The approximate total also covers the 24-byte header of each block, so it is at least 150 +
    // 48 = 198.
    EXPECT_GE(stats.approximateTotalUsage, 150 + 2 * 24);
    // Block ids start at 1, so after two blocks the next one is 3 and b holds id 2.
    EXPECT_EQ(stats.nextBlockId, 3);
    uint64_t id = 0;
    uint64_t size = 0;
    ASSERT_EQ(ORXOsapiHeap_blockInfoGet(b, &id, &size), 1);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(size, 50u);

    /* Paused: headers, but neither counted nor recorded. */
    ASSERT_EQ(ORXOsapiHeap_pauseMonitoring(), 1);
    char *quiet = nullptr;
    ASSERT_EQ(ORXOsapiHeap_allocateString(&quiet, 1000), 1);
    ASSERT_EQ(ORXOsapiHeap_resumeMonitoring(), 1);
    // A block allocated while paused has no record, and resuming does not add one later.
    EXPECT_EQ(ORXOsapiHeap_blockInfoGet(quiet, &id, &size), 0);
    ORXOsapiHeap_freeString(quiet);
    ORXOsapiHeap_statGet(&stats);
    // Freeing the unrecorded block must not subtract its 1001 bytes, or the usage would fall below
    // what a and b hold.
    EXPECT_EQ(stats.currentUsage, 150);

    const std::string path = dir_ + "/snap.txt";
    ASSERT_EQ(ORXOsapiHeap_snapshot(path.c_str(), 1, "title line"), 1);
    const std::string text = texttest::readWholeFile(path);
    EXPECT_EQ(text.rfind("title line\nProcess virtual memory:  ", 0), 0u) << text;
    EXPECT_NE(text.find("Current application heap usage: 150\n"), std::string::npos);
    EXPECT_NE(text.find("block_id, timestamp, block_size, alloc_method_name, type_name, "
                        "pool_alloc, pool_buffer_size, pool_buffer_count, topic_name, "
                        "function_name, activity_context\n"),
              std::string::npos);
    // The listed size is 100, not the 99 asked for, because the terminator is part of the block.
    // The last three columns are present here since monitoring was enabled without a content mask
    // that trims them.
    EXPECT_NE(text.find(", 100, ORXOsapiHeap_allocateString, char, MALLOC, 0, 0, unknown, "
                        "unknown, unknown\n"),
              std::string::npos)
        << text;

    const std::string summary = dir_ + "/summary.txt";
    // A second argument of 0 leaves the block list out, column line included.
    ASSERT_EQ(ORXOsapiHeap_snapshot(summary.c_str(), 0, nullptr), 1);
    EXPECT_EQ(texttest::readWholeFile(summary).find("block_id"), std::string::npos);

    /* Disabling with a live block is refused. */
    captured().clear();
    ORXOsapiHeap_disableMonitoring();
    EXPECT_TRUE(anyLineContains("disableMonitoring must be called after all the memory"));
    // The record of a can still be read, which shows that the refusal left monitoring running.
    EXPECT_EQ(ORXOsapiHeap_blockInfoGet(a, &id, &size), 1);

    /* A reset followed by frees of older blocks goes below zero. */
    ORXOsapiHeap_statReset();
    ORXOsapiHeap_freeString(a);
    ORXOsapiHeap_freeArray(b);
    ORXOsapiHeap_statGet(&stats);
    // The counters restart at zero while a and b are live, so freeing their 100 and 50 bytes takes
    // usage to -150. The figures are signed for this reason.
    EXPECT_EQ(stats.currentUsage, -150);
    EXPECT_EQ(stats.lowWatermark, -150);
    EXPECT_EQ(stats.freeCount, 2);
    ORXOsapiHeap_disableMonitoring();
    ORXOsapiHeap_statGet(&stats);
    // With monitoring on the next id is at least 1, so 0 tells that it is off; a snapshot is then
    // refused.
    EXPECT_EQ(stats.nextBlockId, 0);
    EXPECT_EQ(ORXOsapiHeap_snapshot(path.c_str(), 1, nullptr), 0);
}

TEST_F(HeapMonitoringTest, EnableAfterAllocationFails)
{
    // One live counted block is enough to refuse enabling. It has to be freed at the end, or the
    // other cases of this process could not enable monitoring either.
    void *early = nullptr;
    ASSERT_EQ(ORXOsapiHeap_allocateStructure(&early, int), 1);
    ORXOsapiLog_g_instrumentationMask = 0x3;
    captured().clear();
    EXPECT_EQ(ORXOsapiHeap_enableMonitoring(), 0);
    EXPECT_TRUE(anyLineContains("enableMonitoring must be called before"));
    ORXOsapiHeap_freeStructure(early);
}

/* The compressed snapshot is a zlib stream that Python inflates back to the
 * same text; the content mask trims the block lines. */
TEST_F(HeapMonitoringTest, CompressedSnapshotInflatesWithPython)
{
    // A content mask of 0 drops the topic, function and activity columns, so the column line ends
    // at pool_buffer_count and each block line ends after the two pool figures.
    struct ORXOsapiHeapMonitoringParams params = {ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_COMPRESSED, 0};
    ASSERT_EQ(ORXOsapiHeap_enableMonitoringWithParams(params), 1);
    std::vector<char *> blocks(300, nullptr);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Lengths run from 0 to 299, so with the terminator the blocks are 1 to 300 bytes; the
        // size 300 looked for below belongs to the last one.
        ASSERT_EQ(ORXOsapiHeap_allocateString(&blocks[i], i), 1);
    }
    const std::string path = dir_ + "/snap.z";
    ASSERT_EQ(ORXOsapiHeap_snapshot(path.c_str(), 1, "compressed"), 1);
    const std::string out = dir_ + "/snap.out";
    // The paths are single-quoted for the shell and reach Python as arguments. This step needs
    // python3 on the search path, and a stream that does not inflate makes the command return
    // non-zero.
    const std::string command = "python3 -c \"import zlib,sys; "
                                "open(sys.argv[2],'wb').write(zlib.decompress("
                                "open(sys.argv[1],'rb').read()))\" '" +
                                path + "' '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string text = texttest::readWholeFile(out);
    EXPECT_EQ(text.rfind("compressed\nProcess virtual memory:  ", 0), 0u);
    EXPECT_NE(text.find("pool_buffer_count\n"), std::string::npos);
    EXPECT_NE(text.find(", 300, ORXOsapiHeap_allocateString, char, MALLOC, 0, 0\n"), std::string::npos);
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // Of the 309 lines, 300 are blocks, one line each; the other nine do not depend on how many
    // blocks are live.
    EXPECT_EQ(lines, 8u + 1u + 300u);
    for (char *block : blocks) {
        ORXOsapiHeap_freeString(block);
    }
    ORXOsapiHeap_disableMonitoring();
}

/* The compressing stream allocates header-less, so a compressed snapshot
 * records nothing of its own; a file that cannot take the bytes fails the
 * snapshot instead of leaving a truncated stream behind. */
TEST_F(HeapMonitoringTest, CompressedSnapshotRecordsNothingAndChecksWrites)
{
    struct ORXOsapiHeapMonitoringParams params = {ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_COMPRESSED, 7};
    ASSERT_EQ(ORXOsapiHeap_enableMonitoringWithParams(params), 1);
    char *block = nullptr;
    ASSERT_EQ(ORXOsapiHeap_allocateString(&block, 40), 1);
    // Statistics are compared across two snapshots to the same path. An allocation that was
    // counted and then freed again would leave the usage unchanged but would still raise the
    // allocation count and the next id, so all three are checked.
    struct ORXOsapiHeapStatistics before;
    ORXOsapiHeap_statGet(&before);
    const std::string path = dir_ + "/snap2.z";
    EXPECT_EQ(ORXOsapiHeap_snapshot(path.c_str(), 1, "twice"), 1);
    EXPECT_EQ(ORXOsapiHeap_snapshot(path.c_str(), 1, "twice"), 1);
    struct ORXOsapiHeapStatistics after;
    ORXOsapiHeap_statGet(&after);
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    EXPECT_EQ(after.currentUsage, before.currentUsage);
    EXPECT_EQ(after.nextBlockId, before.nextBlockId);
    // On Linux this device accepts an open but fails writes as if the disk were full. Where it
    // does not exist the check is skipped.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(ORXOsapiHeap_snapshot("/dev/full", 1, "full"), 0);
    }
    ORXOsapiHeap_freeString(block);
    ORXOsapiHeap_disableMonitoring();
}

/* Many threads allocating and freeing at once keep the books straight. */
TEST_F(HeapMonitoringTest, ConcurrentAllocations)
{
    ASSERT_EQ(ORXOsapiHeap_enableMonitoring(), 1);
    std::vector<std::thread> threads;
    // A reallocation counts as one free and one allocation. Each round therefore adds two of both,
    // and 4 threads * 500 rounds * 2 gives the 4000 expected below.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                char *s = nullptr;
                if (ORXOsapiHeap_allocateString(&s, 16) == 1) {
                    ORXOsapiHeap_reallocateString(&s, 64);
                    ORXOsapiHeap_freeString(s);
                }
            }
        });
    }
    for (auto &t : threads) {
        // The totals are exact only once all threads have finished, so the statistics are read
        // after the joins.
        t.join();
    }
    struct ORXOsapiHeapStatistics stats;
    ORXOsapiHeap_statGet(&stats);
    EXPECT_EQ(stats.currentUsage, 0);
    EXPECT_EQ(stats.allocationCount, 4000);
    EXPECT_EQ(stats.freeCount, 4000);
    ORXOsapiHeap_disableMonitoring();
    ORXOsapiHeap_statGet(&stats);
    EXPECT_EQ(stats.nextBlockId, 0); /* off again */
}

} // namespace
