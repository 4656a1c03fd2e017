/*
 * Tests the checks that stand between an ODBC driver and the writer history: table suffixes and
 * statement text, column length indicators, sequence numbers, the interval limit attribute and
 * serialized interval lists. The first groups call the check functions directly with boundary
 * values. The interval-list tests share a fixture that owns a pool, an allocator and a list, and
 * they compare the list before and after a refused read. The last group sends the same bytes
 * through a real SQLite table, so that bind, fetch verdict and list check run in the order a read
 * needs.
 */
#include "writer_history/common_plugin/OdbcInput.h"

#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "PluginTestSupport.h"

using plugintest::bits;
using plugintest::intervals;
using plugintest::Ranges;
using plugintest::sn;

namespace {

// The initializer runs the registration during static initialization, before gtest starts a test;
// the constant itself is not read afterwards.
const bool registered = odbctest::registerRuntimeFolder();

// The array has one byte more than the text and starts zeroed, so the result is terminated.
std::string base32(const MIGRtpsGuid &g)
{
    char text[MIG_RTPS_GUID_BASE32_LENGTH + 1] = {};
    MIGRtpsGuid_toBase32(&g, text);
    return text;
}

// A suffix is 28 symbols, seven for each 32-bit word of the GUID. Six symbols carry 30 bits, which
// leaves two for the first, so a word's first symbol cannot exceed 3.
TEST(TableSuffix, OnlyTheBase32FormOfAGuid)
{
    // All zeros and all ones give the lowest and highest symbol at each position, including 0 and
    // 3 at the start of a word.
    const MIGRtpsGuid guids[] = {{0, 0, 0, 0},
                                 {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                 {0x01C50000u, 0x12345678u, 0x9ABCDEF0u, 0x000001C2u}};
    for (const MIGRtpsGuid &g : guids) {
        EXPECT_EQ(WriterHistoryOdbc_isTableSuffix(base32(g).c_str()), 1) << base32(g);
    }
    const std::string good = base32(guids[2]);
    // Apart from the empty, 27 and 29 character texts, these keep the length at 28, so it is the
    // symbols that get them refused. The SQL entry, for instance, is 20 + 5 + 3 characters.
    const std::vector<std::string> bad = {
        "",
        good.substr(0, 27),
        good + "0",
        "4" + good.substr(1), /* a word's top symbol above 3 */
        good.substr(0, 7) + "4" + good.substr(8),
        good.substr(0, 5) + "W" + good.substr(6),       /* outside the alphabet */
        good.substr(0, 5) + "a" + good.substr(6),       /* lower case */
        good.substr(0, 20) + "'; --" + good.substr(25), /* SQL */
        good.substr(0, 10) + " " + good.substr(11),
    };
    for (const std::string &text : bad) {
        EXPECT_EQ(WriterHistoryOdbc_isTableSuffix(text.c_str()), 0) << text;
    }
    EXPECT_EQ(WriterHistoryOdbc_isTableSuffix(nullptr), 0);
    /* A suffix with a NUL inside the 28 characters is short. */
    char embedded[29];
    // Copies the 28 symbols and their terminator; the NUL then set at index 12 leaves a
    // 12-character string with valid symbols behind it.
    memcpy(embedded, good.c_str(), 29);
    embedded[12] = '\0';
    EXPECT_EQ(WriterHistoryOdbc_isTableSuffix(embedded), 0);
}

// The formatter must check the suffix itself, because table names cannot be bound as statement
// parameters and end up in the SQL text.
TEST(TableSuffix, FormattingChecksSuffixAndRoom)
{
    const std::string suffix = base32({1, 2, 3, 4});
    char sql[64];
    ASSERT_EQ(WriterHistoryOdbc_formatStatement(sql, sizeof(sql), "SELECT MIN(sn) FROM WS%s", suffix.c_str()), 1);
    EXPECT_EQ(std::string(sql), "SELECT MIN(sn) FROM WS" + suffix);
    // The statement needs 22 + 28 characters and a terminator, 51 bytes, so 40 are too few.
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(sql, 40, "SELECT MIN(sn) FROM WS%s", suffix.c_str()), 0);
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(sql, sizeof(sql), "SELECT MIN(sn) FROM WS%s", "x;"), 0);
    /* Every %s is the suffix, %% a percent sign; any other conversion is refused. */
    char index[128];
    ASSERT_EQ(WriterHistoryOdbc_formatStatement(index, sizeof(index), "CREATE INDEX I1%s ON WS%s (a) -- 100%%",
                                                suffix.c_str()),
              1);
    EXPECT_EQ(std::string(index), "CREATE INDEX I1" + suffix + " ON WS" + suffix + " (a) -- 100%");
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(index, sizeof(index), "SELECT %d FROM WS%s", suffix.c_str()), 0);
    // The buffer still held the CREATE INDEX text from the call before, so an empty string shows
    // that a refusal clears it and leaves no partial statement to execute.
    EXPECT_STREQ(index, "");
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(index, sizeof(index), "WS%s %", suffix.c_str()), 0);
    /* Exactly filling the buffer leaves room for the terminator only. */
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(index, 31, "WS%s", suffix.c_str()), 1);
    // "WS" and the suffix take 30 characters, so 31 bytes are enough and 30 would leave the
    // terminator out.
    EXPECT_EQ(WriterHistoryOdbc_formatStatement(index, 30, "WS%s", suffix.c_str()), 0);
}

struct LengthCase {
    const char *name;
    int64_t indicator;
    int64_t capacity;
    bool accepted;
    // Compared only when the case is accepted.
    int64_t length;
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

class ColumnLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The indicator is the driver's word on how long the value is, and it can exceed what the buffer
// received. Only a length from 0 to the capacity, or SQL NULL read as 0, may reach code that walks
// the buffer.
TEST_P(ColumnLengthTest, IndicatorAgainstCapacity)
{
    const LengthCase &c = GetParam();
    int64_t length = -99;
    EXPECT_EQ(WriterHistoryOdbc_checkColumnLength(c.indicator, c.capacity, &length), c.accepted ? 1 : 0);
    if (c.accepted) {
        EXPECT_EQ(length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Indicators, ColumnLengthTest,
    ::testing::Values(LengthCase{"SqlNullIsEmpty", WRITER_HISTORY_ODBC_SQL_NULL_DATA, 64, true, 0},
                      LengthCase{"NoTotalRefused", WRITER_HISTORY_ODBC_SQL_NO_TOTAL, 64, false, 0},
                      LengthCase{"OtherNegativeRefused", -2, 64, false, 0}, LengthCase{"Zero", 0, 64, true, 0},
                      LengthCase{"AtCapacity", 64, 64, true, 64}, LengthCase{"AboveCapacityRefused", 65, 64, false, 0},
                      LengthCase{"HugeRefused", INT64_MAX, 64, false, 0}),
    [](const ::testing::TestParamInfo<LengthCase> &caseInfo) { return std::string(caseInfo.param.name); });

// The three results must stay apart: a number was read, there was none, or the value cannot be
// used.
TEST(SnColumn, OnlySequenceNumbersAreTaken)
{
    VRAKSequenceNumber s = sn(0);
    // The 64-bit value splits into a high word of 1 and a low word of 5.
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(0x100000005ll, 8, &s), WRITER_HISTORY_ODBC_ROW);
    EXPECT_EQ(s.high, 1);
    EXPECT_EQ(s.low, 5u);
    // SQL NULL counts as no row, not as an error; SQL's MIN returns it for an empty table.
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(7, WRITER_HISTORY_ODBC_SQL_NULL_DATA, &s), WRITER_HISTORY_ODBC_NO_ROW);
    // Zero and negative values are refused, so the smallest number taken from a column is 1.
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(0, 8, &s), WRITER_HISTORY_ODBC_REFUSED);
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(-1, 8, &s), WRITER_HISTORY_ODBC_REFUSED);
    // The value 7 is fine by itself; the indicator is what refuses it, since a 64-bit column has a
    // length of 8.
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(7, 9, &s), WRITER_HISTORY_ODBC_REFUSED);
    EXPECT_EQ(WriterHistoryOdbc_getSnColumn(7, WRITER_HISTORY_ODBC_SQL_NO_TOTAL, &s), WRITER_HISTORY_ODBC_REFUSED);
}

struct MaxIntervalsCase {
    const char *name;
    const char *text;
    bool accepted;
    int32_t value;
    int32_t bytes;
};

void PrintTo(const MaxIntervalsCase &c, std::ostream *os) { *os << c.name; }

// The log fixture lets a refused text be matched against the attribute name in the log.
class MaxIntervalsTest : public plugintest::PluginLogFixture, public ::testing::WithParamInterface<MaxIntervalsCase> {};

// A refusal must leave the caller's value alone, hence the start value -7, which no accepted text
// can produce. An accepted count goes on into the size calculation.
TEST_P(MaxIntervalsTest, BoundedAttributeAndOverflowFreeSize)
{
    const MaxIntervalsCase &c = GetParam();
    int32_t value = -7;
    ASSERT_EQ(WriterHistoryOdbc_parseMaxIntervals(c.text, &value), c.accepted ? 1 : 0);
    if (!c.accepted) {
        EXPECT_EQ(value, -7);
        EXPECT_TRUE(logged("durable_subscription_max_intervals"));
        return;
    }
    EXPECT_EQ(value, c.value);
    int32_t bytes = -1;
    ASSERT_EQ(WriterHistoryOdbc_getIntervalBufferSize(value, &bytes), 1);
    EXPECT_EQ(bytes, c.bytes);
}

// The limit is 1048576 intervals, which gives 8388608 bytes. 268435456 times eight is 2147483648,
// one more than an int32_t holds. An absent attribute means 0, while an empty text is refused, and
// digits must make up the whole text.
INSTANTIATE_TEST_SUITE_P(
    Texts, MaxIntervalsTest,
    ::testing::Values(MaxIntervalsCase{"Absent", nullptr, true, 0, 0}, MaxIntervalsCase{"Zero", "0", true, 0, 0},
                      MaxIntervalsCase{"Ten", "10", true, 10, 80},
                      MaxIntervalsCase{"AtLimit", "1048576", true, 1 << 20, 8 << 20},
                      MaxIntervalsCase{"AboveLimit", "1048577", false, 0, 0},
                      MaxIntervalsCase{"WouldOverflowTimesEight", "268435456", false, 0, 0},
                      MaxIntervalsCase{"Int32Max", "2147483647", false, 0, 0},
                      MaxIntervalsCase{"Negative", "-1", false, 0, 0},
                      MaxIntervalsCase{"TrailingText", "10x", false, 0, 0},
                      MaxIntervalsCase{"Hex", "0x10", false, 0, 0}, MaxIntervalsCase{"Empty", "", false, 0, 0}),
    [](const ::testing::TestParamInfo<MaxIntervalsCase> &caseInfo) { return std::string(caseInfo.param.name); });

// The size function checks its range without relying on the parser. 0x20000000 times eight is 2 to
// the power 32, which would wrap to 0 in 32 bits and look like a valid empty buffer.
TEST(IntervalBufferSize, RefusesWhatTheAttributeCannotHold)
{
    int32_t bytes = 5;
    EXPECT_EQ(WriterHistoryOdbc_getIntervalBufferSize(-1, &bytes), 0);
    EXPECT_EQ(WriterHistoryOdbc_getIntervalBufferSize(INT32_MAX, &bytes), 0);
    EXPECT_EQ(WriterHistoryOdbc_getIntervalBufferSize(0x20000000, &bytes), 0);
    EXPECT_EQ(bytes, 5);
}

/* An interval list on pools of its own. */
class IntervalListTest : public plugintest::PluginLogFixture {
protected:
    void SetUp() override
    {
        PluginLogFixture::SetUp();
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        pool_ = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr,
                                                 nullptr, nullptr, &property, "interval", 0);
        ASSERT_NE(pool_, nullptr);
        ASSERT_EQ(VRAKSkiplist_newDefaultAllocator(&allocator_, 8, 4), 1);
        // Comes last because the list is built on the pool and allocator created above.
        ASSERT_EQ(VRAKSequenceNumberIntervalList_initialize(&list_, &allocator_, pool_, nullptr, 0, 0), 1);
    }
    void TearDown() override
    {
        // The list goes first, while the allocator and pool that its storage came from still
        // exist.
        VRAKSequenceNumberIntervalList_finalize(&list_);
        VRAKSkiplist_deleteDefaultAllocator(&allocator_);
        VRAKFastBufferPool_delete(pool_);
        PluginLogFixture::TearDown();
    }

public:
    // Writes 16 bytes per interval: high and low word of the first number, then of the last, in
    // host byte order. {1, 2} becomes the words 0, 1, 0, 2. It does not sort or check, so tests
    // can build malformed lists. Public because the case table further down calls it from outside
    // the class.
    static std::string serialize(const Ranges &ranges)
    {
        std::string bytes;
        for (const auto &r : ranges) {
            const VRAKSequenceNumber words[2] = {sn(r.first), sn(r.second)};
            for (const VRAKSequenceNumber &w : words) {
                bytes.append((const char *)&w.high, 4);
                bytes.append((const char *)&w.low, 4);
            }
        }
        return bytes;
    }

protected:
    // The ASSERT returns from this helper only; the calling test carries on after a failure.
    void add(uint64_t first, uint64_t last)
    {
        const VRAKSequenceNumber a = sn(first), b = sn(last);
        ASSERT_EQ(VRAKSequenceNumberIntervalList_assertInterval(&list_, nullptr, &a, &b, nullptr, nullptr), 1);
    }
    VRAKFastBufferPool *pool_ = nullptr;
    VRAKSkiplistDescription allocator_ = {};
    VRAKSequenceNumberIntervalList list_ = {};
};

// The third interval lies above 32 bits, so a lost or swapped high word would show in the
// comparison.
TEST_F(IntervalListTest, AWrittenListReadsBack)
{
    add(1, 5);
    add(9, 9);
    add(0x100000000ull, 0x100000003ull);
    char buffer[128];
    VRAKBuffer out = {0, buffer};
    ASSERT_EQ(VRAKSequenceNumberIntervalList_toBuffer(&list_, &out, sizeof(buffer), 0, 0), 1);
    VRAKSequenceNumberIntervalList_clear(&list_);
    add(70, 80); /* replaced by what is read */
    ASSERT_EQ(WriterHistoryOdbc_readIntervalList(&list_, buffer, out.length, sizeof(buffer), "test"), 1);
    EXPECT_EQ(intervals(&list_), Ranges({{1, 5}, {9, 9}, {0x100000000ull, 0x100000003ull}}));
    // The buffer still holds three valid intervals, but the SQL NULL indicator overrides them and
    // the list becomes empty.
    ASSERT_EQ(
        WriterHistoryOdbc_readIntervalList(&list_, buffer, WRITER_HISTORY_ODBC_SQL_NULL_DATA, sizeof(buffer), "test"),
        1);
    EXPECT_TRUE(intervals(&list_).empty());
}

struct BadBufferCase {
    const char *name;
    std::string bytes;
    // SQL_NO_TOTAL in this field is not added; the test passes it on as the indicator itself.
    int64_t indicatorDelta; /* added to the byte count */
};

void PrintTo(const BadBufferCase &c, std::ostream *os) { *os << c.name; }

class BadIntervalBufferTest : public IntervalListTest, public ::testing::WithParamInterface<BadBufferCase> {};

TEST_P(BadIntervalBufferTest, RefusedWithTheListUnchanged)
{
    const BadBufferCase &c = GetParam();
    add(3, 4);
    std::string bytes = c.bytes;
    // The padding lies beyond the capacity passed below. With an indicator of 32 for a 16-byte
    // column, code that trusted the indicator would read these zeros and fail the expectation
    // instead of running off the string.
    bytes.resize(bytes.size() + 64, '\0');
    const int64_t indicator = c.indicatorDelta == WRITER_HISTORY_ODBC_SQL_NO_TOTAL
                                  ? WRITER_HISTORY_ODBC_SQL_NO_TOTAL
                                  : (int64_t)c.bytes.size() + c.indicatorDelta;
    EXPECT_EQ(WriterHistoryOdbc_readIntervalList(&list_, bytes.data(), indicator, (int64_t)c.bytes.size(), "test"), 0);
    // The interval added at the start must survive, so checking has to finish before the list is
    // cleared or changed.
    EXPECT_EQ(intervals(&list_), Ranges({{3, 4}}));
}

// Eight bytes are two whole words but only half of a 16-byte entry. Intervals must ascend without
// sharing a number: {1, 5} and {5, 9} are refused because both contain 5.
INSTANTIATE_TEST_SUITE_P(
    Buffers, BadIntervalBufferTest,
    ::testing::Values(BadBufferCase{"PartialEntry", IntervalListTest::serialize({{1, 2}}).substr(0, 15), 0},
                      BadBufferCase{"HalfAnEntry", IntervalListTest::serialize({{1, 2}}).substr(0, 8), 0},
                      BadBufferCase{"LastBeforeFirst", IntervalListTest::serialize({{5, 2}}), 0},
                      BadBufferCase{"Overlapping", IntervalListTest::serialize({{1, 5}, {5, 9}}), 0},
                      BadBufferCase{"Descending", IntervalListTest::serialize({{10, 12}, {1, 2}}), 0},
                      BadBufferCase{"Duplicate", IntervalListTest::serialize({{1, 2}, {1, 2}}), 0},
                      BadBufferCase{"IndicatorAboveCapacity", IntervalListTest::serialize({{1, 2}}), 16},
                      BadBufferCase{"NoTotal", IntervalListTest::serialize({{1, 2}}),
                                    WRITER_HISTORY_ODBC_SQL_NO_TOTAL}),
    [](const ::testing::TestParamInfo<BadBufferCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- Fetch verdicts over a real SQLite table ---------------------------------------- */

class TamperedIntervalColumnTest : public IntervalListTest {
protected:
    void SetUp() override
    {
        IntervalListTest::SetUp();
        ASSERT_TRUE(table_.open({0x1, 0x2, 0x3, 0x4}));
        table_name_ = "DS" + table_.suffix;
        // Removes a table left by a run that ended before TearDown, which would make the CREATE
        // fail.
        ASSERT_TRUE(table_.exec("DROP TABLE IF EXISTS " + table_name_));
        ASSERT_TRUE(table_.exec("CREATE TABLE " + table_name_ + " (k INTEGER, ack_sn_interval_list BLOB)"));
    }
    void TearDown() override
    {
        // The drop needs the connection, so it precedes the close.
        table_.exec("DROP TABLE IF EXISTS " + table_name_);
        table_.close();
        IntervalListTest::TearDown();
    }
    // Builds an SQLite blob literal, such as x'01FF' for two bytes. The unsigned char matters: a
    // negative char would be sign-extended and print more than two digits.
    static std::string hex(const std::string &bytes)
    {
        std::string out = "x'";
        char two[3];
        for (unsigned char c : bytes) {
            snprintf(two, sizeof(two), "%02X", c);
            out += two;
        }
        return out + "'";
    }
    /* Reads row k's column into a buffer of kCapacity bytes as the
     * persistence does, and hands it to the checks. */
    int32_t read(int k)
    {
        const DLDRIVEROdbc &odbc = table_.odbc;
        DLDRIVERSqlHandle stmt = nullptr;
        EXPECT_EQ(odbc.SQLAllocStmt(table_.connection, &stmt), DLDRIVER_SQL_SUCCESS);
        const std::string sql = "SELECT ack_sn_interval_list FROM " + table_name_ + " WHERE k=" + std::to_string(k);
        char buffer[kCapacity];
        int64_t indicator = 0;
        // The fetch writes through these two addresses, so both locals must stay alive until it is
        // done.
        EXPECT_EQ(odbc.SQLBindCol(stmt, 1, WRITER_HISTORY_ODBC_SQL_C_BINARY, buffer, kCapacity, &indicator),
                  DLDRIVER_SQL_SUCCESS);
        EXPECT_EQ(odbc.SQLExecDirect(stmt, (unsigned char *)sql.c_str(), -3), DLDRIVER_SQL_SUCCESS);
        const DLDRIVERSqlReturn rc = odbc.SQLFetch(stmt);
        int32_t result = -2;
        // Needs the statement still allocated, and decides whether buffer and indicator may be
        // looked at.
        const int32_t verdict = WriterHistoryOdbc_checkFetch(rc, stmt, &odbc, "test", "fetch dur sub state");
        if (verdict == WRITER_HISTORY_ODBC_ROW) {
            result = WriterHistoryOdbc_readIntervalList(&list_, buffer, indicator, kCapacity, "test");
        } else {
            // The caller sees 1 for a list taken, 0 for a refusal by either the fetch check or the
            // list check, and -1 when no row matched.
            result = verdict == WRITER_HISTORY_ODBC_NO_ROW ? -1 : 0;
        }
        odbc.SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        return result;
    }
    // Room for four serialized intervals of 16 bytes.
    static constexpr int kCapacity = 64; /* maxIntervals 8 */
    plugintest::SqliteTable table_;
    std::string table_name_;
};

// SQLite does not enforce the declared column type or a length, so each of these rows can really
// be stored. Refused rows must leave the list as the previous step left it.
TEST_F(TamperedIntervalColumnTest, OnlyWellFormedStoredListsAreTaken)
{
    const std::string good = serialize({{1, 4}, {8, 8}});
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (1, " + hex(good) + ")"));
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (2, NULL)"));
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (3, zeroblob(4096))"));
    ASSERT_TRUE(
        table_.exec("INSERT INTO " + table_name_ + " VALUES (4, " + hex(serialize({{1, 4}}).substr(0, 12)) + ")"));
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (5, " + hex(serialize({{9, 4}})) + ")"));
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (6, 'a text value')"));
    // Five intervals, each valid and in order. The first four would fill the 64-byte buffer
    // exactly, so only the length check can tell that the list was cut.
    ASSERT_TRUE(table_.exec("INSERT INTO " + table_name_ + " VALUES (7, " +
                            hex(serialize({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}})) + ")"));

    EXPECT_EQ(read(1), 1);
    EXPECT_EQ(intervals(&list_), Ranges({{1, 4}, {8, 8}}));
    EXPECT_EQ(read(2), 1); /* SQL NULL: empty */
    EXPECT_TRUE(intervals(&list_).empty());
    // The NULL row emptied the list; without a new interval the checks below could not tell an
    // untouched list from a cleared one.
    add(20, 21);
    const Ranges kept = {{20, 21}};
    EXPECT_EQ(read(3), 0); /* longer than the buffer: truncated, refused */
    EXPECT_EQ(intervals(&list_), kept);
    EXPECT_EQ(read(4), 0); /* not whole entries */
    EXPECT_EQ(intervals(&list_), kept);
    EXPECT_EQ(read(5), 0); /* an interval ending before it starts */
    EXPECT_EQ(intervals(&list_), kept);
    EXPECT_EQ(read(6), 0); /* 12 bytes of text */
    EXPECT_EQ(intervals(&list_), kept);
    EXPECT_EQ(read(7), 0); /* 80 bytes: more than maxIntervals x 8 */
    EXPECT_EQ(intervals(&list_), kept);
    // A missing row is not a refusal, so it gives -1 and not 0.
    EXPECT_EQ(read(99), -1);
}

} // namespace
