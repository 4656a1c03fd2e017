/* Durable reader state in a real SQLite file through unixODBC: table names,
 * rows written at the checkpoint frequency and seen with the sqlite3 tool,
 * restore in a new process, dropped state without restore, acknowledged
 * intervals, and the checks on stored interval columns. */
#include "pres/readerQueue/ReaderStatePersistence.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VirtualWriterTestSupport.h"
#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "ReaderStateConnection.h"
#include "support/OdbcTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Exercises the persistence calls against a real database and checks the outcome both through the
// API and through SQL run with a separate tool. The fixture holds a list, a reader and a state,
// and its make function replaces all three over the same connection, so rows written by one state
// are there for the next to restore or to drop. A writer has to be inserted before it can be
// updated. The column test at the end needs no database and feeds raw bytes to the interval
// parser. The registration below runs during static initialization, before the tests.
const bool registered = odbctest::registerRuntimeFolder();

using namespace vwltest;


// SetUp opens just the connection. The list, reader and state stay null until a test calls make,
// which has to come before writer or table.
class ReaderStateTest : public logtest::LogFixture, protected readerstate::Connection {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        ASSERT_TRUE(odbctest::setUpDataSources());
        connect();
    }
    void TearDown() override
    {
        // Users go before what they use: the state before the list and the connection it was built
        // on, the reader before its list, and the connection last.
        PRESReaderStatePersistence_delete(state);
        if (reader != nullptr) PRESReaderQueueVirtualWriterList_deleteVirtualReader(list, reader);
        PRESReaderQueueVirtualWriterList_delete(list);
        disconnect();
        LogFixture::TearDown();
    }

    /* A list (with application acknowledgement when appAck), its reader and
     * the reader's state. */
    void make(int32_t appAck, int32_t restore, int32_t frequency = 1)
    {
        // Same order as in TearDown. On the first call state and list are still null. State and
        // reader are nulled right after deletion, so that an ASSERT returning early below leaves
        // no dangling pointer for TearDown; list is overwritten before anything can return.
        PRESReaderStatePersistence_delete(state);
        state = nullptr;
        if (reader != nullptr) PRESReaderQueueVirtualWriterList_deleteVirtualReader(list, reader);
        reader = nullptr;
        PRESReaderQueueVirtualWriterList_delete(list);
        PRESReaderQueueVirtualWriterListProperty p = property();
        // The acknowledgement kind also decides how the state is stored: with it the interval
        // lists of appAckState are written, without it a single interval up to the last delivered
        // number.
        p.acknowledgmentKind = appAck ? PRES_ACK_KIND_APPLICATION_AUTO : 0;
        list = PRESReaderQueueVirtualWriterList_new(&p, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        reader = PRESReaderQueueVirtualWriterList_newVirtualReader(list, &kReader, nullptr, nullptr);
        ASSERT_NE(reader, nullptr);
        // Positional values: the restore flag comes first, then the checkpoint frequency. The
        // final 0 leaves out the instance table, which the instance test turns on with 1.
        const PRESReaderStateSettings settings = {restore, frequency, 64, 0};
        state = PRESReaderStatePersistence_new(list, &kReader, &database, &settings);
        ASSERT_NE(state, nullptr);
    }

    // The writer belongs to the current list, so the pointer is dead after the next make. Tests
    // that need the writer's identity later copy its virtualGuid first.
    PRESReaderQueueVirtualWriter *writer(uint32_t object)
    {
        int32_t reason = 0;
        const MIGRtpsGuid g = guid(object);
        return PRESReaderQueueVirtualWriterList_assertVirtualWriter(list, reader, &reason, &g, 0);
    }

    static std::string sqlite(const std::string &sql) { return odbctest::sqliteTool(sql); }

    // The name derives from the reader guid, so it stays the same for each state made for kReader,
    // and a test can look at rows an earlier state wrote. State must not be null here.
    std::string table() const { return state->writerTable; }

    const MIGRtpsGuid kReader = {0xFFFFFFFFu, 32u, 0x40000000u, 0x1C7u};
    PRESReaderQueueVirtualWriterList *list = nullptr;
    PRESReaderQueueVirtualReader *reader = nullptr;
    PRESReaderStatePersistence *state = nullptr;
};

TEST(ReaderStateNames, tableNamesSpellTheReaderGuidInBase32)
{
    const MIGRtpsGuid reader = {0xFFFFFFFFu, 32u, 0x40000000u, 0u};
    char rs[PRES_READER_STATE_TABLE_NAME_LENGTH + 1], ri[PRES_READER_STATE_TABLE_NAME_LENGTH + 1];
    PRESReaderState_getTableName(rs, "RS", &reader);
    PRESReaderState_getTableName(ri, "RI", &reader);
    // Two prefix letters plus seven digits for each of the four 32-bit words: 2 + 4 * 7 = 30.
    EXPECT_EQ(strlen(rs), 30u);
    // Seven digits of five bits give 35 bits, so the first digit carries only the top two bits of
    // a word. 0xFFFFFFFF becomes 3 and then six times 31, written V; 32 becomes 0000010;
    // 0x40000000, which is bit 30, becomes 1000000.
    EXPECT_EQ(std::string(rs + 2, 7), "3VVVVVV");
    EXPECT_EQ(std::string(rs + 9, 7), "0000010");
    EXPECT_EQ(std::string(rs + 16, 7), "1000000");
    // Only the prefix differs between the two names. The instance test depends on this when it
    // builds the RI name from the RS name.
    EXPECT_EQ(std::string(rs + 2), std::string(ri + 2));
    EXPECT_EQ(rs[1], 'S');
    EXPECT_EQ(ri[1], 'I');
}

TEST_F(ReaderStateTest, rowsFollowTheCheckpointFrequency)
{
    make(0, 0, 3);
    PRESReaderQueueVirtualWriter *vw = writer(0x3C2);
    ASSERT_NE(vw, nullptr);
    const std::string query = "SELECT last_sequence_number, length(sequence_number_intervals) FROM " + table();
    // The last argument selects the statement: 0 inserts the row, 1 updates it. The insert is
    // written at once, whatever the frequency.
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 0), 1);
    EXPECT_EQ(sqlite(query), "0|0\n"); /* nothing delivered: 0 and an empty value */
    vw->lastDeliveredVirtualSn = sn(5);
    // With a frequency of 3 the first two updates are only counted. They still return 1, so
    // success does not mean that the row has changed.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 1), 1);
        EXPECT_EQ(sqlite(query), "0|0\n") << i;
    }
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 1), 1);
    // The third update writes. Delivery up to 5 is stored as the one interval 1 to 5: two sequence
    // numbers of 8 bytes each, 16 bytes.
    EXPECT_EQ(sqlite(query), "5|16\n");
    vw->lastDeliveredVirtualSn = sn(((int64_t)1 << 32) + 2);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 1), 1);
    EXPECT_EQ(sqlite(query), "5|16\n");                                          /* the count started again */
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 0), 0); /* the row exists */
    EXPECT_TRUE(logtest::logged("ODBC error"));
}

TEST_F(ReaderStateTest, updateOfAnUnknownWriterIsAPreconditionFailure)
{
    make(0, 0);
    PRESReaderQueueVirtualWriter *vw = writer(0x3C2);
    ASSERT_NE(vw, nullptr);
    // With make's default frequency of 1 the update is due at once and finds no row. With a higher
    // frequency this first call would only be counted.
    EXPECT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 1), 0);
    EXPECT_TRUE(logtest::logged("precondition"));
}

TEST_F(ReaderStateTest, restoreInANewProcessSkipsWhatWasDelivered)
{
    make(0, 0);
    PRESReaderQueueVirtualWriter *a = writer(0x3C2);
    PRESReaderQueueVirtualWriter *b = writer(0x4C2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->lastDeliveredVirtualSn = sn(9);
    // A number above 32 bits shows that the high word is stored and restored too.
    b->lastDeliveredVirtualSn = sn(((int64_t)2 << 32) + 7);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, a, 0), 1);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, b, 0), 1);
    /* A second instance row of a with a smaller number: the restore takes the
     * smallest. */
    sqlite("INSERT INTO " + table() + " SELECT virtual_guid, X'01000000000000000000000000000000', 4, NULL FROM " +
           table() + " WHERE last_sequence_number = 9;");
    const MIGRtpsGuid guidA = a->virtualGuid, guidB = b->virtualGuid; /* the child makes a new list */
    // Pending stdio output would otherwise be copied into the child and could be printed twice.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PRESLog_setBitmaps(0, 0);
        disconnect();
        // The child works over a connection opened after the fork. The make that follows sets the
        // restore flag, which keeps the stored rows.
        connect();
        make(0, 1);
        // Assertion failures in the child would not reach the parent's test result, so each kind
        // of failure gets its own exit status. The checks below also run after a failed restore,
        // so 10 may be replaced by a later code.
        int status = PRESReaderStatePersistence_restore(state, reader) == 1 ? 0 : 10;
        PRESReaderQueueVirtualWriter *ra = PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &guidA);
        PRESReaderQueueVirtualWriter *rb = PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &guidB);
        if (ra == nullptr || rb == nullptr)
            status = 11;
        else if (VRAKSequenceNumber_toBits(&ra->lastDeliveredVirtualSn) != 4 ||
                 VRAKSequenceNumber_toBits(&ra->lastCommittedVirtualSn) != 4)
            status = 12;
        else if (VRAKSequenceNumber_toBits(&rb->lastCommittedVirtualSn) != ((uint64_t)2 << 32) + 7)
            status = 13;
        int32_t found = 0;
        // Status 0 guarantees that ra is not null. This restores a single writer, in contrast to
        // the whole reader above.
        if (status == 0 && (PRESReaderStatePersistence_restoreVirtualWriter(state, ra, &found) != 1 || !found))
            status = 14;
        // Leaves without running the rest of the test program, its TearDown or its static
        // destructors in the child.
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ReaderStateTest, withoutRestoreTheEarlierStateIsDropped)
{
    make(0, 0);
    PRESReaderQueueVirtualWriter *vw = writer(0x3C2);
    ASSERT_NE(vw, nullptr);
    vw->lastDeliveredVirtualSn = sn(3);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 0), 1);
    // The same reader without the restore flag: creating the state empties the table, but the
    // table itself remains and can be queried.
    make(0, 0);
    EXPECT_EQ(sqlite("SELECT count(*) FROM " + table()), "0\n");
    // Restoring from an empty table is a success that creates no writers.
    ASSERT_EQ(PRESReaderStatePersistence_restore(state, reader), 1);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getVirtualWriterCount(list), 0);
    // Starts at 1 so that the check below proves the call itself sets it to 0.
    int32_t found = 1;
    PRESReaderQueueVirtualWriter *again = writer(0x3C2);
    ASSERT_EQ(PRESReaderStatePersistence_restoreVirtualWriter(state, again, &found), 1);
    EXPECT_EQ(found, 0);
}

TEST_F(ReaderStateTest, acknowledgedIntervalsAreStoredAndRestored)
{
    make(1, 0);
    PRESReaderQueueVirtualWriter *vw = writer(0x3C2);
    ASSERT_NE(vw, nullptr);
    ASSERT_NE(vw->appAckState, nullptr);
    int32_t added = 0;
    const VRAKSequenceNumber one = sn(1), five = sn(5), seven = sn(7), nine = sn(9);
    // Acknowledges 1 to 5 and 7 to 9, leaving a gap at 6.
    ASSERT_EQ(VRAKSequenceNumberIntervalList_assertInterval(&vw->appAckState->persistList, &added, &one, &five, nullptr,
                                                            nullptr),
              1);
    ASSERT_EQ(VRAKSequenceNumberIntervalList_assertInterval(&vw->appAckState->persistList, &added, &seven, &nine,
                                                            nullptr, nullptr),
              1);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 0), 1);
    // The stored last number is 5, the end of the unbroken run from 1, although 9 is acknowledged
    // as well. Two intervals of 16 bytes make 32.
    EXPECT_EQ(sqlite("SELECT last_sequence_number, length(sequence_number_intervals) FROM " + table()), "5|32\n");
    const MIGRtpsGuid stored = vw->virtualGuid; /* the list is made anew */
    make(1, 1);
    ASSERT_EQ(PRESReaderStatePersistence_restore(state, reader), 1);
    PRESReaderQueueVirtualWriter *restored = PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &stored);
    ASSERT_NE(restored, nullptr);
    const VRAKSequenceNumber six = sn(6), eight = sn(8);
    // The intervals were taken from persistList but come back in acknowledgedList. The gap must
    // survive: 8 is contained, 6 is not, and the acknowledged-up-to number stops at 5.
    EXPECT_TRUE(
        VRAKSequenceNumberIntervalList_containsSequenceNumber(&restored->appAckState->acknowledgedList, &eight));
    EXPECT_FALSE(VRAKSequenceNumberIntervalList_containsSequenceNumber(&restored->appAckState->acknowledgedList, &six));
    EXPECT_EQ(VRAKSequenceNumber_toBits(&restored->acknowledgedUpToVirtualSn), 5u);
    EXPECT_EQ(VRAKSequenceNumber_toBits(&restored->lastCommittedVirtualSn), 5u);
}

TEST_F(ReaderStateTest, corruptStoredIntervalsFailTheRestore)
{
    make(1, 0);
    PRESReaderQueueVirtualWriter *vw = writer(0x3C2);
    ASSERT_NE(vw, nullptr);
    ASSERT_EQ(PRESReaderStatePersistence_persistVirtualWriter(state, vw, 0), 1);
    // Sixteen bytes form one complete interval, so the length is acceptable and the order is what
    // gets refused: it runs from 9 down to 1. On a little-endian machine the low words read
    // 0x09000000 and 0x01000000, which is still reversed.
    sqlite("UPDATE " + table() + " SET sequence_number_intervals = X'00000000000000090000000000000001';");
    make(1, 1);
    EXPECT_EQ(PRESReaderStatePersistence_restore(state, reader), 0);
    EXPECT_TRUE(logtest::logged("create acknowledge intervals from buffer"));
}

TEST_F(ReaderStateTest, instanceRowsAreReadByKeyOrAsTheLatest)
{
    make(0, 0);
    PRESReaderStateInstanceEntry entry = {};
    // The state from make has no instance table, so storing an entry fails.
    EXPECT_EQ(PRESReaderStatePersistence_persistInstanceEntry(state, &entry, 0), 0); /* no instance table */
    EXPECT_EQ(sqlite("SELECT count(*) FROM sqlite_master WHERE name = 'RI" + table().substr(2) + "'"), "0\n");
    PRESReaderStatePersistence_delete(state);
    // Only the last value differs from what make passes: 1 turns the instance table on. The new
    // state reuses the list and the connection.
    const PRESReaderStateSettings settings = {0, 1, 64, 1};
    state = PRESReaderStatePersistence_new(list, &kReader, &database, &settings);
    ASSERT_NE(state, nullptr);
    const std::string instances = "RI" + table().substr(2);
    EXPECT_EQ(sqlite("SELECT count(*) FROM sqlite_master WHERE name = 'I1" + instances + "'"), "1\n");
    // clang-format off
    const struct { uint8_t key; int64_t sec; int64_t frac; } rows[] = {{1, 30, 5}, {2, 70, 1}, {3, 70, 0xFFFFFFFF}};
    // clang-format on
    for (const auto &row : rows) {
        // Keys 2 and 3 share second 70 and differ in the fraction, so finding the latest row has
        // to compare both fields. The fraction 0xFFFFFFFF also shows that the value does not come
        // back as a negative 32-bit number.
        PRESReaderStateInstanceEntry e = {};
        e.keyHash[0] = row.key;
        e.keyHashLength = 16;
        e.seconds = row.sec;
        e.fraction = row.frac;
        ASSERT_EQ(PRESReaderStatePersistence_persistInstanceEntry(state, &e, 0), 1);
    }
    PRESReaderStateInstanceEntry e = {};
    e.keyHash[0] = 1;
    e.keyHashLength = 16;
    e.seconds = 30;
    e.fraction = 9;
    // Updates the row of key 1 in place, changing its fraction from 5 to 9.
    ASSERT_EQ(PRESReaderStatePersistence_persistInstanceEntry(state, &e, 1), 1);
    int32_t found = 0;
    PRESReaderStateInstanceEntry read = {};
    read.keyHash[0] = 1;
    read.keyHashLength = 16;
    ASSERT_EQ(PRESReaderStatePersistence_restoreInstanceEntry(state, &read, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(read.seconds, 30);
    EXPECT_EQ(read.fraction, 9);
    // A key hash length of 0 asks for the latest entry over all rows instead of one key; here that
    // is key 3.
    PRESReaderStateInstanceEntry latest = {};
    ASSERT_EQ(PRESReaderStatePersistence_restoreInstanceEntry(state, &latest, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(latest.seconds, 70);
    EXPECT_EQ(latest.fraction, 0xFFFFFFFF);
    PRESReaderStateInstanceEntry missing = {};
    missing.keyHash[0] = 9;
    missing.keyHashLength = 16;
    // An unknown key is not an error: the call returns 1 and reports the absence through found,
    // which still held 1 from the call before.
    ASSERT_EQ(PRESReaderStatePersistence_restoreInstanceEntry(state, &missing, &found), 1);
    EXPECT_EQ(found, 0);
    sqlite("UPDATE " + instances + " SET last_source_timestamp_sec = NULL;");
    ASSERT_EQ(PRESReaderStatePersistence_restoreInstanceEntry(state, &read, &found), 1);
    EXPECT_EQ(found, 0) << "a NULL timestamp counts as none";
    /* With restore and instance state the rows are kept. */
    PRESReaderStatePersistence_delete(state);
    const PRESReaderStateSettings keep = {1, 1, 64, 1};
    state = PRESReaderStatePersistence_new(list, &kReader, &database, &keep);
    ASSERT_NE(state, nullptr);
    // Three inserts make three rows; the update added none, and the NULL timestamps do not remove
    // any.
    EXPECT_EQ(sqlite("SELECT count(*) FROM " + instances), "3\n");
}

struct ColumnCase {
    const char *name;
    std::vector<uint32_t> words; /* high and low words, in the machine's order */
    // Length the database would report, given separately from the words so that a case can claim a
    // length that does not fit.
    int64_t indicator;
    int32_t appAck;
    int32_t ok;
    // For 1 to 5 and 7 to 9 this is 5 + 3 = 8; a refused column must give 0.
    uint64_t count; /* numbers in the rebuilt list */
};

class ReaderStateColumn : public logtest::LogFixture {};

// Against a capacity of 32, an indicator of 40 is too long and 20 is no multiple of the 16 bytes
// of an interval. The plain format, used without acknowledgement, takes one interval that starts
// at 1: the words 1, 1 mean a start of 2^32 + 1, an end of 0 lies below the start, and 12 bytes
// are too short.
TEST_F(ReaderStateColumn, storedColumnsAreCheckedBeforeUse)
{
    // clang-format off
    const ColumnCase cases[] = {
        {"null", {}, PRES_READER_STATE_NULL_DATA, 1, 1, 0},
        {"empty", {}, 0, 0, 1, 0},
        {"negative", {}, -5, 1, 0, 0},
        {"beyond capacity", {0, 1, 0, 5, 0, 6, 0, 7, 0, 0}, 40, 1, 0, 0},
        {"partial interval", {0, 1, 0, 5, 0}, 20, 1, 0, 0},
        {"reversed", {0, 9, 0, 1}, 16, 1, 0, 0},
        {"two intervals", {0, 1, 0, 5, 0, 7, 0, 9}, 32, 1, 1, 8},
        {"plain", {0, 1, 0, 5}, 16, 0, 1, 5},
        {"plain bad start", {1, 1, 0, 5}, 16, 0, 0, 0},
        {"plain below one", {0, 1, 0, 0}, 16, 0, 0, 0},
        {"plain short", {0, 1, 0}, 12, 0, 0, 0},
    };
    // clang-format on
    VRAKSkiplistDescription description;
    ASSERT_TRUE(VRAKSkiplist_newDefaultAllocator(&description, 8, 8));
    struct VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                         nullptr, &poolProperty, "interval", 0);
    ASSERT_NE(pool, nullptr);
    VRAKSequenceNumberIntervalList *list = VRAKSequenceNumberIntervalList_new(&description, pool, nullptr, 0, 0);
    ASSERT_NE(list, nullptr);
    for (const ColumnCase &c : cases) {
        char column[32] = {0};
        // The copy is cut to the column's 32 bytes, which matters for the case with ten words. An
        // empty vector may return a null data pointer, which memcpy must not be given.
        if (!c.words.empty()) memcpy(column, c.words.data(), std::min(sizeof(column), c.words.size() * 4));
        // Each case starts with 100 already in the list, so the expected counts also prove that
        // old contents are dropped, on refusal as well as on success.
        const VRAKSequenceNumber seed = sn(100);
        int32_t added = 0;
        VRAKSequenceNumberIntervalList_assertInterval(list, &added, &seed, &seed, nullptr, nullptr);
        EXPECT_EQ(PRESReaderState_intervalsFromColumn(list, column, c.indicator, 32, c.appAck), c.ok) << c.name;
        EXPECT_EQ(VRAKSequenceNumberIntervalList_getSampleCount(list), c.count) << c.name;
    }
    // The list goes first, since it was built on the pool and the skiplist allocator.
    VRAKSequenceNumberIntervalList_delete(list);
    VRAKFastBufferPool_delete(pool);
    VRAKSkiplist_deleteDefaultAllocator(&description);
}

} // namespace
