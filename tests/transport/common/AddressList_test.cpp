/* Address lists and ranges: counting, picking by index, and the refusals. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"

namespace {

using logtest::captured;

// Counts the addresses in a comma-separated list of single addresses and bracketed ranges, picks
// one by index, and sizes a single range directly. The tests share one convention: outputs are
// filled with a value no correct result has, so a call that writes nothing, or writes too far,
// shows up. Log checks read the lines captured by the fixture, which pile up within a test until
// it clears them.
class AddressListTest : public transporttest::TransportLogTest {
protected:
    // Turns a refused pick into "<fail>", so a test can compare plain strings. The default size of
    // 72 leaves 8 of the 80 bytes unused, and size must not exceed 80. On success the result is
    // read up to the terminator the call wrote.
    static std::string pick(const char *list, int32_t index, int32_t size = 72)
    {
        char out[80];
        memset(out, 'x', sizeof(out));
        if (!ZEPH_Transport_get_address(out, size, list, index)) {
            return "<fail>";
        }
        return out;
    }
};

struct CountCase {
    const char *list;
    bool ok;
    int32_t count;
};

TEST_F(AddressListTest, CountTable)
{
    const CountCase cases[] = {
        {"1.1.1.1, [2.2.2.1, 2.2.2.3], ::1", true, 5},
        {"", true, 0},
        {"  ", false, 0},
        {"10.0.0.1", true, 1},
        {"[10.0.0.5, 10.0.0.5]", true, 1},
        {"[10.0.0.250,10.0.1.4]", true, 11},
        {"[fe80::1:a, fe80::1:c]", true, 3},
        {"[fe80::1:c, fe80::1:a]", false, 0},
        {"[fe80::1:a, fe80::2:c]", false, 0},
        {"[fe80::1:a, fe80::1:a]", false, 0},
        {"[10.0.0.9, 10.0.0.1]", false, 0}, /* reversed: refused like IPv6 */
        {"[10.0.0.1, 10.0.0.9", false, 0},
        {"[10.0.0.1", false, 0},
        {"[10.0.0.1, fe80::1]", false, 0},
        {"host.example", false, 0},
        {"1.1.1.1,,2.2.2.2", true, 2},
        {"[0.0.0.1, 127.255.255.255]", true, 0x7FFFFFFF},
    };
    for (const CountCase &c : cases) {
        // No row expects -7, so rows with count 0 also prove that the output was written, on
        // refusal too.
        int32_t count = -7;
        EXPECT_EQ(ZEPH_Transport_get_number_of_addresses_in_string(&count, c.list), c.ok ? 1 : 0) << c.list;
        EXPECT_EQ(count, c.count) << c.list;
    }
}

TEST_F(AddressListTest, CountFailuresSayWhy)
{
    int32_t count = 0;
    ZEPH_Transport_get_number_of_addresses_in_string(&count, "[1.1.1.1, 1.1.1.2");
    EXPECT_TRUE(logged("!expected ]"));
    captured().clear();
    ZEPH_Transport_get_number_of_addresses_in_string(&count, "[1.1.1.2, 1.1.1.1]");
    EXPECT_TRUE(logged("FAILED TO GET"));
    EXPECT_TRUE(logged("address range size"));
    captured().clear();
    ZEPH_Transport_get_number_of_addresses_in_string(&count, "nothing");
    EXPECT_TRUE(logged("the addresses must be in the ipv4 or ipv6 format"));
    captured().clear();
    ZEPH_Transport_get_number_of_addresses_in_string(&count, "[1.1.1.1, ::1]");
    EXPECT_TRUE(logged("INVALID CONFIGURATION"));
    captured().clear();
    /* Beyond a signed 32-bit count. */
    ZEPH_Transport_get_number_of_addresses_in_string(&count, "[0.0.0.0, 255.255.255.255]");
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(logged("INVALID CONFIGURATION"));
    captured().clear();
    // Each element fits by itself, but 0x7FFFFFFF + 1 does not fit in a signed 32-bit total, so
    // the whole list is refused and the count is 0.
    EXPECT_EQ(ZEPH_Transport_get_number_of_addresses_in_string(&count, "[0.0.0.1, 127.255.255.255], 1.1.1.1"), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(AddressListTest, PickByIndex)
{
    const char *list = "1.1.1.1, [2.2.2.1, 2.2.2.3], ::1";
    EXPECT_EQ(pick(list, 0), "1.1.1.1");
    // Indexes run on through a range: 0 is the single address, 1 to 3 fall in the range and 4 is
    // the element after it.
    EXPECT_EQ(pick(list, 1), "2.2.2.1");
    EXPECT_EQ(pick(list, 3), "2.2.2.3");
    EXPECT_EQ(pick(list, 4), "::1");
    captured().clear();
    EXPECT_EQ(pick(list, 5), "<fail>");
    EXPECT_TRUE(captured().empty()) << "running out of elements is silent";
    EXPECT_EQ(pick(list, -1), "<fail>");

    // Only the last group is computed, as four hex digits; the prefix keeps its written form,
    // hence "fe80::1:000b".
    EXPECT_EQ(pick("[fe80::1:a, fe80::1:c]", 1), "fe80::1:000b");
    EXPECT_EQ(pick("[10.0.0.255, 10.0.1.1]", 1), "10.0.1.0");
    EXPECT_EQ(pick("[10.0.0.1, 10.0.0.3", 0), "<fail>");
    EXPECT_TRUE(logged("Address list, expected \"]\""));
}

TEST_F(AddressListTest, OutputSizeCountsTheTerminator)
{
    /* "1.1.1.1" needs 8 bytes: 7 refuse it, 8 hold it, nothing is written
     * past the given size. */
    char out[16];
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(ZEPH_Transport_get_address(out, 7, "1.1.1.1", 0), 0);
    EXPECT_TRUE(logged("FAILED TO COPY"));
    for (char c : out) {
        EXPECT_EQ(c, 'x');
    }
    ASSERT_EQ(ZEPH_Transport_get_address(out, 8, "1.1.1.1", 0), 1);
    EXPECT_STREQ(out, "1.1.1.1");
    EXPECT_EQ(out[8], 'x');

    /* A range address formats into the same size. */
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(ZEPH_Transport_get_address(out, 8, "[1.1.1.1, 1.1.1.20]", 12), 0);
    EXPECT_EQ(out[8], 'x');
    ASSERT_EQ(ZEPH_Transport_get_address(out, 9, "[1.1.1.1, 1.1.1.20]", 12), 1);
    EXPECT_STREQ(out, "1.1.1.13");
}

TEST_F(AddressListTest, RangeSizeDirect)
{
    int32_t size = -1;
    char out[72];
    // The range starts at list index 10, so index 12 is its third address, 10.0.0.3. The size is 4
    // whichever index is asked for.
    ASSERT_EQ(ZEPH_Transport_get_range_size("10.0.0.1", "10.0.0.4", 10, 12, out, sizeof(out), &size), 1);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(out, "10.0.0.3");
    /* An index before this range leaves the output alone. */
    strcpy(out, "untouched");
    ASSERT_EQ(ZEPH_Transport_get_range_size("10.0.0.1", "10.0.0.4", 10, 3, out, sizeof(out), &size), 1);
    EXPECT_STREQ(out, "untouched");

    size = -1;
    EXPECT_EQ(ZEPH_Transport_get_range_size("10.0.0.4", "10.0.0.1", 0, 0, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 0);
    // Nothing has been cleared in this test, so the two successful calls above must have been
    // silent as well.
    EXPECT_TRUE(captured().empty()) << "a reversed range is refused without a log";

    /* Range ends longer than the intermediate buffer. */
    const std::string longV4 = "000000000000000000000000000000000000001.2.3.4";
    size = -1;
    EXPECT_EQ(ZEPH_Transport_get_range_size(longV4.c_str(), "1.2.3.5", 0, 0, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(logged("start address (" + longV4 + ") to intermediate buffer"));
    captured().clear();
    // Here the suffix alone, "00001", is too long at five digits, though its value would fit.
    EXPECT_EQ(ZEPH_Transport_get_range_size("fe80::1", "fe80::00001", 0, 0, nullptr, 0, &size), 0);
    EXPECT_TRUE(logged("suffix of end address (fe80::00001) to intermediate buffer"));
}

} // namespace
