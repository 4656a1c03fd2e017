/*
 * Checks numeric, random, checksum, Base64 and list helpers against tables of expected values, and
 * against outside judges where there are any: zlib for CRC-32 and Python for UUIDs, so python3
 * must be on the path. The random generator keeps its state per thread; a test that needs a
 * repeatable sequence seeds on the very thread that draws. Base64 tests go through encode and
 * decode below, which size their buffers with the library's own length functions and so test those
 * too. Messages logged by the helpers are read back from captured().
 */
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <zlib.h>

#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "osapi/utility/Math.h"

namespace {

using logtest::captured;

class MathTest : public logtest::LogFixture {
protected:
    // Searches every line captured so far, so a check that something was not logged has to come
    // before the call that logs it.
    static bool logged(const char *text)
    {
        for (const auto &c : captured()) {
            if (c.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

/* ---- Powers and logarithms ------------------------------------------------- */

TEST_F(MathTest, PowersAndLogarithmsOfTwo)
{
    // Exponents below 0 are treated as 0 and give 1. From 32 on the result no longer fits into 32
    // bits and is 0.
    struct {
        int32_t n;
        uint32_t pow;
    } pows[] = {{-5, 1}, {0, 1}, {1, 2}, {10, 1024}, {31, 2147483648u}, {32, 0}, {40, 0}};
    for (const auto &c : pows) {
        EXPECT_EQ(c.pow, ORXOsapiUtility_pow2(c.n)) << c.n;
    }

    // The second argument picks the rounding: 0 rounds up, 1 rounds down. For 5, which lies
    // between 4 and 8, that gives 3 and 2. Exact powers give the same for both, and just above
    // 2^31 the ceiling reaches 32.
    struct {
        uint32_t value;
        uint32_t ceiling;
        uint32_t floor;
    } logs[] = {{1, 0, 0},
                {2, 1, 1},
                {3, 2, 1},
                {5, 3, 2},
                {8, 3, 3},
                {9, 4, 3},
                {0x80000000u, 31, 31},
                {0x80000001u, 32, 31},
                {0xFFFFFFFFu, 32, 31}};
    for (const auto &c : logs) {
        EXPECT_EQ(c.ceiling, ORXOsapiUtility_log2(c.value, 0)) << c.value;
        EXPECT_EQ(c.floor, ORXOsapiUtility_log2(c.value, 1)) << c.value;
    }
    // Has to stand before the next call, which does log. It shows that valid input logs nothing.
    EXPECT_FALSE(logged("log2"));
    EXPECT_EQ(0u, ORXOsapiUtility_log2(0, 0));
    EXPECT_TRUE(logged("log2 algorithm for an input of 0 is undefined"));

    // The result is the value of the lowest set bit, not its index: 0x68 is binary 1101000, its
    // lowest set bit is bit 3, so 8 comes back. Zero has no such bit and gives 0.
    EXPECT_EQ(0u, ORXOsapiUtility_getLeastSignificantEnabledBit(0));
    EXPECT_EQ(1u, ORXOsapiUtility_getLeastSignificantEnabledBit(0xFFFFFFFFu));
    EXPECT_EQ(8u, ORXOsapiUtility_getLeastSignificantEnabledBit(0x68u));
    EXPECT_EQ(0x80000000u, ORXOsapiUtility_getLeastSignificantEnabledBit(0x80000000u));
}

/* ---- Random numbers ----------------------------------------------------------- */

std::vector<int32_t> draw(int n)
{
    // Draws on the calling thread and so advances that thread's generator. Two calls in a row
    // continue one sequence.
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(ORXOsapiUtility_rand());
    }
    return v;
}

TEST_F(MathTest, RandStaysWithinOneTo32767AndCoversIt)
{
    ORXOsapiUtility_srandWithSeed(12345);
    // Each starts at the far end, so the first draw already moves them inwards.
    int32_t lo = 32767, hi = 1;
    for (int i = 0; i < 200000; ++i) {
        const int32_t r = ORXOsapiUtility_rand();
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 32767);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // 200000 draws over 32767 values hit each about six times on average, so missing all of 1 to 5
    // would point to a skewed range. The fixed seed makes the outcome repeatable.
    EXPECT_LE(lo, 5);
    EXPECT_GE(hi, 32760);
}

TEST_F(MathTest, SeededSequenceRepeatsAndIsUndisturbedByOtherThreads)
{
    ORXOsapiUtility_srandWithSeed(42);
    const std::vector<int32_t> reference = draw(8);

    ORXOsapiUtility_srandWithSeed(42);
    // Takes the first three of the eight numbers; the other five follow after the second thread
    // has run.
    std::vector<int32_t> interleaved = draw(3);
    std::thread other([] {
        /* Another thread seeding and drawing touches only its own state. */
        ORXOsapiUtility_srandWithSeed(7);
        draw(1000);
        // Tries the unseeded variant too: neither way of seeding may reach the first thread's
        // state.
        ORXOsapiUtility_srand();
        draw(1000);
    });
    // Joining here puts all draws of the other thread between the third and the fourth number of
    // this one.
    other.join();
    const std::vector<int32_t> rest = draw(5);
    interleaved.insert(interleaved.end(), rest.begin(), rest.end());
    EXPECT_EQ(reference, interleaved);

    /* The same seed in another thread yields the same sequence. */
    std::vector<int32_t> inThread;
    std::thread same([&] {
        ORXOsapiUtility_srandWithSeed(42);
        inThread = draw(8);
    });
    same.join();
    EXPECT_EQ(reference, inThread);
}

TEST_F(MathTest, ThreadsThatNeverSeedDrawDifferentSequences)
{
    /* All started together, within the same second: a seed from the time
     * alone would give them all one sequence. */
    constexpr int kThreads = 8;
    std::vector<std::vector<int32_t>> sequences(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own element, and the outer vector keeps its size, so no lock
        // is needed. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&sequences, i] { sequences[i] = draw(16); });
    }
    for (auto &t : threads) {
        t.join();
    }
    // A set drops duplicates, so any two equal sequences make it smaller than the number of
    // threads.
    std::set<std::vector<int32_t>> distinct(sequences.begin(), sequences.end());
    EXPECT_EQ(size_t(kThreads), distinct.size());
}

TEST_F(MathTest, RandRangeStaysWithinItsBounds)
{
    ORXOsapiUtility_srandWithSeed(99);
    // Includes a range of one value, the full 32-bit range, and one with its bounds swapped, which
    // must behave like 10 to 20.
    struct {
        int32_t minimum;
        int32_t maximum;
    } ranges[] = {{10, 10},
                  {0, 1},
                  {-50, 50},
                  {100, 200},
                  {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                  {20, 10}};
    for (const auto &r : ranges) {
        // 64 bits wide because the span of the full range, 4294967295, does not fit into an
        // int32_t.
        const int64_t lo = std::min(r.minimum, r.maximum);
        const int64_t hi = std::max(r.minimum, r.maximum);
        std::set<int32_t> seen;
        for (int i = 0; i < 5000; ++i) {
            const int32_t v = ORXOsapiUtility_randRange(r.minimum, r.maximum);
            ASSERT_GE(v, lo) << r.minimum << ".." << r.maximum;
            ASSERT_LE(v, hi) << r.minimum << ".." << r.maximum;
            seen.insert(v);
        }
        // Just small ranges can be expected to fill up in 5000 draws. From -50 to 50 there are 101
        // values, and at least 100 must turn up, so one may be missed.
        if (hi - lo >= 1 && hi - lo <= 100) {
            EXPECT_GE(seen.size(), size_t(hi - lo)) << "the range is covered";
        }
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(10, ORXOsapiUtility_randRange(10, 10));
    }
}

TEST_F(MathTest, SecureRandomComesFromTheKernel)
{
    std::set<uint32_t> values;
    for (int i = 0; i < 16; ++i) {
        uint32_t v = 0;
        // Success is 0 and failure is -1 here, unlike the 1 and 0 of getRandomUUID.
        ASSERT_EQ(0, ORXOsapiUtility_randSecure(&v));
        values.insert(v);
    }
    // Allows one repeat among the 16 values, since equal 32-bit numbers can occur by chance,
    // however rarely.
    EXPECT_GE(values.size(), 15u);
    EXPECT_EQ(-1, ORXOsapiUtility_randSecure(nullptr));
}

/* Python's uuid module judges the text: parsed, version 4, RFC 4122 variant,
 * and printed back identically. */
TEST_F(MathTest, RandomUuidIsAVersion4UuidForPython)
{
    std::string args;
    std::set<std::string> uuids;
    for (int i = 0; i < 20; ++i) {
        char buffer[ORX_OSAPI_UTILITY_UUID_STRING_SIZE];
        // Filled with a non-zero byte, so the length of 36 below is found only if the call writes
        // the terminator itself.
        memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(1, ORXOsapiUtility_getRandomUUID(buffer, sizeof buffer));
        ASSERT_EQ(size_t(36), strlen(buffer));
        uuids.insert(buffer);
        args += " ";
        args += buffer;
    }
    EXPECT_EQ(20u, uuids.size());
    // Comparing str(u) with the argument matters because uuid.UUID also accepts other spellings,
    // such as upper case. Error output is merged in, so a failed assert appears in the test's
    // message.
    const std::string command = "python3 -c 'import sys, uuid\n"
                                "for a in sys.argv[1:]:\n"
                                "    u = uuid.UUID(a)\n"
                                "    assert u.version == 4, a\n"
                                "    assert u.variant == uuid.RFC_4122, a\n"
                                "    assert str(u) == a, a\n"
                                "print(\"ok\", len(sys.argv) - 1)' " +
                                args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, p);
    char out[512] = {0};
    // Reads until the script ends, before pclose collects its exit status. One byte is kept back
    // so that the text stays terminated.
    const size_t n = fread(out, 1, sizeof out - 1, p);
    const int status = pclose(p);
    EXPECT_EQ(0, status) << std::string(out, n);
    // The printed count proves that all 20 arguments arrived; an empty list would pass the loop
    // without checking anything.
    EXPECT_EQ("ok 20\n", std::string(out, n));
}

TEST_F(MathTest, RandomUuidNeeds37Bytes)
{
    // Room for the 36 characters but not for the terminator, so the call must refuse.
    char buffer[36];
    EXPECT_EQ(0, ORXOsapiUtility_getRandomUUID(buffer, sizeof buffer));
    EXPECT_TRUE(logged("Random UUID to string"));
    EXPECT_EQ(0, ORXOsapiUtility_getRandomUUID(nullptr, 64));
}

/* ---- Floating point --------------------------------------------------------- */

TEST_F(MathTest, FloatingPointClassification)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(1, ORXOsapiUtility_isnan(nan));
    EXPECT_EQ(0, ORXOsapiUtility_isnan(inf));
    EXPECT_EQ(0, ORXOsapiUtility_isnan(0.0));
    EXPECT_EQ(1, ORXOsapiUtility_isnanf(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(0, ORXOsapiUtility_isnanf(1.0f));
    EXPECT_EQ(1, ORXOsapiUtility_isinf(inf));
    EXPECT_EQ(1, ORXOsapiUtility_isinf(-inf));
    // The two tests exclude each other: NaN is not infinite, and infinity is not NaN.
    EXPECT_EQ(0, ORXOsapiUtility_isinf(nan));
    EXPECT_EQ(0, ORXOsapiUtility_isinf(DBL_MAX));
    EXPECT_EQ(1, ORXOsapiUtility_isinff(-std::numeric_limits<float>::infinity()));
    EXPECT_EQ(0, ORXOsapiUtility_isinff(std::numeric_limits<float>::quiet_NaN()));

    // A value passes if its magnitude lies from FLT_MIN to FLT_MAX, both included. nextafter gives
    // the neighbouring double and so pins each limit exactly. Zero, and values such as 1e-40 that
    // a float could hold only as a subnormal, are answered with 0.
    struct {
        double value;
        int32_t safe;
    } cases[] = {{0.0, 0},
                 {-0.0, 0},
                 {1.0, 1},
                 {-1.0, 1},
                 {1e39, 0},
                 {-1e39, 0},
                 {double(FLT_MAX), 1},
                 {-double(FLT_MAX), 1},
                 {std::nextafter(double(FLT_MAX), inf), 0},
                 {double(FLT_MIN), 1},
                 {std::nextafter(double(FLT_MIN), 0.0), 0},
                 {1e-40, 0},
                 {inf, 0},
                 {nan, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.safe, ORXOsapiUtility_isDoubleToFloatSafe(c.value)) << c.value;
    }
}

/* ---- Linear mapping and saturating arithmetic -------------------------------- */

TEST_F(MathTest, LinearNormalization)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Inside the range the result is outMin + (value - inMin) * (outMax - outMin) / (inMax -
    // inMin), with the offset truncated: 5 * 9 / 10 = 4.5 becomes 4. A descending output subtracts
    // the same offset, 9 - 4 = 5. If the value is outside the input range, or that range is empty
    // or reversed, the middle of the output comes back.
    struct {
        int64_t value, inMin, inMax, outMin, outMax, expected;
    } cases[] = {
        {5, 0, 10, 0, 9, 4},
        {11, 0, 10, 0, 9, 4}, /* out of range: the middle */
        {-1, 0, 10, 0, 9, 4},
        {5, 0, 10, 9, 0, 5}, /* descending output range */
        {0, 0, 10, 0, 9, 0},
        {10, 0, 10, 0, 9, 9},
        {10, 0, 10, 9, 0, 0},
        {3, 3, 3, 0, 9, 4},    /* empty input range */
        {5, 0, 10, -9, 0, -5}, /* -9 + 4 */
        {6, 1, 9, 1, 9, 6},
        {7, 10, 0, 0, 100, 50}, /* reversed input range holds nothing */
        /* Extremes: neither the sums nor the products may wrap. */
        {kMax, kMin, kMax, kMin, kMax, kMax},
        {kMin, kMin, kMax, kMin, kMax, kMin},
        {0, 0, 0, kMax, kMax, kMax},
        {0, kMin, kMax, 0, 1000, 500}, /* 2^63 x 1000 / (2^64 - 1), truncated */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, ORXOsapiUtility_linearNormalization(c.value, c.inMin, c.inMax, c.outMin, c.outMax))
            << c.value << " in [" << c.inMin << "," << c.inMax << "] -> [" << c.outMin << "," << c.outMax << "]";
    }
}

TEST_F(MathTest, SaturatingArithmetic)
{
    constexpr int32_t i32min = std::numeric_limits<int32_t>::min();
    constexpr int32_t i32max = std::numeric_limits<int32_t>::max();
    constexpr int64_t i64min = std::numeric_limits<int64_t>::min();
    constexpr int64_t i64max = std::numeric_limits<int64_t>::max();

    EXPECT_EQ(5u, ORXOsapiUtility_uInt32PlusN(2, 3));
    // The exact sum is 2^32, one more than the type holds, so this is the smallest overflow.
    EXPECT_EQ(0xFFFFFFFFu, ORXOsapiUtility_uInt32PlusN(0xFFFFFFF0u, 0x10u));
    EXPECT_EQ(0xFFFFFFFFu, ORXOsapiUtility_uInt32PlusN(0xFFFFFFFFu, 0xFFFFFFFFu));
    // Unsigned subtraction stops at 0 instead of wrapping to a huge number.
    EXPECT_EQ(0u, ORXOsapiUtility_uInt32MinusN(3, 5));
    EXPECT_EQ(2u, ORXOsapiUtility_uInt32MinusN(5, 3));

    EXPECT_EQ(i32max, ORXOsapiUtility_int32PlusN(i32max, 1));
    EXPECT_EQ(i32min, ORXOsapiUtility_int32PlusN(i32min, -1));
    // Opposite extremes do not saturate: 2147483647 - 2147483648 is simply -1.
    EXPECT_EQ(-1, ORXOsapiUtility_int32PlusN(i32max, i32min));
    EXPECT_EQ(i32min, ORXOsapiUtility_int32MinusN(i32min, 1));
    // The exact result is 2^31, one above the maximum. Negating the operand and adding would not
    // work here, because the minimum has no positive counterpart in 32 bits.
    EXPECT_EQ(i32max, ORXOsapiUtility_int32MinusN(0, i32min));
    EXPECT_EQ(i32max, ORXOsapiUtility_int32MinusN(i32max, -1));
    EXPECT_EQ(-7, ORXOsapiUtility_int32MinusN(3, 10));

    EXPECT_EQ(i64max, ORXOsapiUtility_int64PlusN(i64max, 1));
    EXPECT_EQ(i64min, ORXOsapiUtility_int64PlusN(i64min, i64min));
    EXPECT_EQ(i64min, ORXOsapiUtility_int64MinusN(i64min, 1));
    EXPECT_EQ(i64max, ORXOsapiUtility_int64MinusN(1, i64min));
    // Both operands and the sum are beyond 32 bits, which shows that nothing is narrowed on the
    // way.
    EXPECT_EQ(INT64_C(10000000000), ORXOsapiUtility_int64PlusN(INT64_C(4000000000), INT64_C(6000000000)));
}

/* ---- CRC-32 -------------------------------------------------------------------- */

TEST_F(MathTest, Crc32CheckValue)
{
    const char *digits = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(0xCBF43926u, ORXOsapiUtility_crc32(digits, 9, 0));
    // The last argument is the checksum so far. Passing on the result for the first four bytes and
    // adding the other five gives the same as one call over all nine.
    const uint32_t first = ORXOsapiUtility_crc32(digits, 4, 0);
    EXPECT_EQ(0xCBF43926u, ORXOsapiUtility_crc32(digits + 4, 5, first));
    EXPECT_EQ(0u, ORXOsapiUtility_crc32(digits, 0, 0));
    // With length 0 the data pointer is not needed and the running value comes back unchanged.
    EXPECT_EQ(0x1234u, ORXOsapiUtility_crc32(nullptr, 0, 0x1234u));
}

TEST_F(MathTest, Crc32MatchesZlibOverLengthsOffsetsAndChains)
{
    // The default-seeded data would do as well; what counts is a fixed seed, so that a failure can
    // be repeated.
    std::mt19937 rng(2024);
    // The 16 spare bytes keep the longest read, 4096 bytes from offset 7, inside the buffer.
    std::vector<unsigned char> data(4096 + 16);
    for (auto &b : data) {
        b = static_cast<unsigned char>(rng());
    }
    /* Every length around the 8-byte step, at every start alignment. */
    for (size_t offset = 0; offset < 8; ++offset) {
        for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 1000u, 4096u}) {
            const unsigned char *p = data.data() + offset;
            EXPECT_EQ(static_cast<uint32_t>(crc32(0L, p, length)), ORXOsapiUtility_crc32(p, length, 0))
                << offset << "+" << length;
        }
    }
    /* Chained over random splits, against zlib's chained value. */
    for (int round = 0; round < 50; ++round) {
        uint32_t ours = 0;
        uLong theirs = crc32(0L, Z_NULL, 0);
        size_t at = 0;
        while (at < 4096) {
            // The piece may be 0 bytes long, which must leave both checksums as they are. The
            // minimum keeps the last piece from running past 4096.
            const size_t n = std::min<size_t>(rng() % 300, 4096 - at);
            ours = ORXOsapiUtility_crc32(data.data() + at, static_cast<uint32_t>(n), ours);
            theirs = crc32(theirs, data.data() + at, static_cast<uInt>(n));
            at += n;
        }
        ASSERT_EQ(static_cast<uint32_t>(theirs), ours) << round;
        // However the data was split, the chained value must also equal one call over the whole.
        ASSERT_EQ(ORXOsapiUtility_crc32(data.data(), 4096, 0), ours);
    }
}

/* ---- Base64 --------------------------------------------------------------------- */

std::string encode(const std::string &data, bool url)
{
    // Sized to exactly the announced length and filled with '?', which is in neither alphabet, so
    // a character the encoder leaves out shows up in the comparison.
    std::string text(ORXOsapiUtility_getEncodedBase64Length(static_cast<uint32_t>(data.size())), '?');
    const int32_t ok =
        url ? ORXOsapiUtility_base64UrlEncode(text.data(), data.data(), static_cast<uint32_t>(data.size()))
            : ORXOsapiUtility_base64Encode(text.data(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(1, ok);
    return text;
}

/* The decoded bytes, or "<refused>". */
std::string decode(const std::string &text, uint32_t length)
{
    // One byte above the announced maximum, so the buffer is not empty even when that maximum is
    // 0.
    std::string out(ORXOsapiUtility_getDecodedBase64MaxLength(length) + 1, '\0');
    const int32_t n = ORXOsapiUtility_base64Decode(out.data(), text.c_str(), length);
    // A negative count means refusal, while 0 is a valid empty result. The marker text keeps the
    // two apart for the callers.
    if (n < 0) {
        return "<refused>";
    }
    // Checks the promise of the length function on each decode: the real count may not exceed the
    // announced maximum.
    EXPECT_LE(uint32_t(n), ORXOsapiUtility_getDecodedBase64MaxLength(length)) << text;
    out.resize(size_t(n));
    return out;
}

std::string decode(const std::string &text) { return decode(text, static_cast<uint32_t>(text.size())); }

TEST_F(MathTest, Base64Rfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {"abc", "YWJj"},
                                                           {"ab", "YWI="}};
    // None of these texts uses the values 62 or 63, so the plain and the URL encoder must agree on
    // them.
    for (const auto &[plain, text] : vectors) {
        EXPECT_EQ(text, encode(plain, false)) << plain;
        EXPECT_EQ(text, encode(plain, true)) << plain;
        EXPECT_EQ(plain, decode(text)) << text;
    }
    /* The two alphabets differ only in 62 and 63; both pad. */
    const std::string fbff("\xFB\xFF", 2);
    EXPECT_EQ("-_8=", encode(fbff, true));
    EXPECT_EQ("+/8=", encode(fbff, false));
    EXPECT_EQ(fbff, decode("-_8="));
    EXPECT_EQ(fbff, decode("+/8="));
    // One character from each alphabet, and no padding.
    EXPECT_EQ(fbff, decode("-/8"));
    // FB EF BE is 111110 four times over, so each character of the text is number 62.
    const std::string all("\xFB\xEF\xBE\xFB\xEF\xBE", 6);
    EXPECT_EQ("++++++++", encode(all, false));
    EXPECT_EQ("--------", encode(all, true));
    EXPECT_EQ(all, decode("+-+-+-+-")) << "mixed alphabets";
}

TEST_F(MathTest, Base64LengthsAndEndings)
{
    struct {
        // Encoding takes 4 characters for every started group of 3 bytes: 7 bytes need 3 groups,
        // 12 characters. Decoding yields at most n * 3 / 4 rounded down: 7 characters give 5
        // bytes.
        uint32_t n, encoded, decodedMax;
    } sizes[] = {{0, 0, 0}, {1, 4, 0}, {2, 4, 1}, {3, 4, 2}, {4, 8, 3}, {6, 8, 4}, {7, 12, 5}};
    for (const auto &s : sizes) {
        EXPECT_EQ(s.encoded, ORXOsapiUtility_getEncodedBase64Length(s.n)) << s.n;
        EXPECT_EQ(s.decodedMax, ORXOsapiUtility_getDecodedBase64MaxLength(s.n)) << s.n;
    }
    /* Cut to 32 bits rather than overflowing in between. */
    EXPECT_EQ(static_cast<uint32_t>((uint64_t(0xFFFFFFFFu) * 4 / 3 + 3) & ~uint64_t(3)),
              ORXOsapiUtility_getEncodedBase64Length(0xFFFFFFFFu));
    // Three times the input needs more than 32 bits, but a quarter of that is 3221225471 and fits
    // again. The product therefore has to be formed in 64 bits.
    EXPECT_EQ(static_cast<uint32_t>(uint64_t(0xFFFFFFFFu) * 3 / 4),
              ORXOsapiUtility_getDecodedBase64MaxLength(0xFFFFFFFFu));

    EXPECT_EQ("ab", decode("YWI")) << "padding is optional";
    EXPECT_EQ("ab", decode("YWI="));
    EXPECT_EQ("a", decode("YQ"));
    // The string is built with an explicit length of 9 so that it keeps the NUL in the middle, and
    // the decoder is told that full length.
    EXPECT_EQ("abc", decode(std::string("YWJj\0YWJj", 9), 9)) << "ends at NUL";
    EXPECT_EQ("ab", decode("YWI=YWJj")) << "ends at the first =";
    EXPECT_EQ("abc", decode("YWJjYWJj", 4)) << "ends after length characters";
    EXPECT_EQ("", decode(""));
}

TEST_F(MathTest, Base64DecodeRefusesInvalidText)
{
    // Besides characters from outside the alphabets, the last three leave one character over after
    // the groups of four. It carries 6 bits, too few for a byte, and padding does not mend that.
    const char *invalid[] = {"YW J", "YW\nJj", "YWJ*", "Zm9v!", "\xC3\xA9XYZ", "YWJjY", "Y", "Y==="};
    for (const char *text : invalid) {
        // Cleared for each text, so that every refusal has to log something of its own.
        captured().clear();
        EXPECT_EQ("<refused>", decode(text)) << text;
        EXPECT_FALSE(captured().empty()) << text;
    }
    char out[8];
    EXPECT_EQ(-1, ORXOsapiUtility_base64Decode(out, nullptr, 4));
    EXPECT_EQ(-1, ORXOsapiUtility_base64Decode(nullptr, "YWJj", 4));
}

TEST_F(MathTest, Base64RoundTripsRandomData)
{
    std::mt19937 rng(7);
    // Lengths 0 to 199 go through all remainders modulo 3, and so through each form of padding,
    // many times.
    for (size_t n = 0; n < 200; ++n) {
        std::string data(n, '\0');
        for (auto &c : data) {
            c = static_cast<char>(rng());
        }
        for (bool url : {false, true}) {
            const std::string text = encode(data, url);
            ASSERT_EQ(text.find_first_of(url ? "+/" : "-_"), std::string::npos);
            // The decoder is not told which alphabet was used; it must accept the output of either
            // encoder.
            ASSERT_EQ(data, decode(text)) << n << " url=" << url;
        }
    }
}

/* ---- Intrusive list unlink ----------------------------------------------------------- */

struct ListFixture {
    // All nodes sit in one array, so a node's distance from its start is the number used in the
    // expected lists. The links point into the object itself; a copy would still refer to the
    // original's nodes.
    ORXOsapiListNode nodes[3];
    ORXOsapiList list;

    // Chains the first count nodes in array order. The rest stay zeroed, and a count of 0 leaves
    // an empty list.
    explicit ListFixture(int count)
    {
        memset(nodes, 0, sizeof nodes);
        list = {nullptr, nullptr};
        for (int i = 0; i < count; ++i) {
            nodes[i].previous = i > 0 ? &nodes[i - 1] : nullptr;
            nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
        }
        if (count > 0) {
            list = {&nodes[0], &nodes[count - 1]};
        }
    }

    std::vector<int> forward() const
    {
        std::vector<int> v;
        for (const ORXOsapiListNode *n = list.head; n != nullptr; n = n->next) {
            v.push_back(int(n - nodes));
        }
        return v;
    }

    // Follows the previous links from the tail. Together with forward this shows that an unlink
    // mended both directions and both ends of the list.
    std::vector<int> backward() const
    {
        std::vector<int> v;
        for (const ORXOsapiListNode *n = list.tail; n != nullptr; n = n->previous) {
            v.push_back(int(n - nodes));
        }
        return v;
    }
};

TEST_F(MathTest, ListUnlink)
{
    // The middle node, the head, the tail, and the only node. That last one has two null links yet
    // is part of the list, so it can be recognised only by comparing it with the head or tail.
    struct {
        int count;
        int unlink;
        std::vector<int> remaining;
    } cases[] = {{3, 1, {0, 2}}, {3, 0, {1, 2}}, {3, 2, {0, 1}}, {1, 0, {}}};
    for (const auto &c : cases) {
        ListFixture f(c.count);
        ORXOsapiList_unlink(&f.list, &f.nodes[c.unlink]);
        EXPECT_EQ(c.remaining, f.forward()) << c.count << "/" << c.unlink;
        std::vector<int> reversed(c.remaining.rbegin(), c.remaining.rend());
        EXPECT_EQ(reversed, f.backward()) << c.count << "/" << c.unlink;
        // The removed node must not keep pointers into the list it has left.
        EXPECT_EQ(nullptr, f.nodes[c.unlink].next);
        EXPECT_EQ(nullptr, f.nodes[c.unlink].previous);
    }

    /* A node without links that is not the list's only node is left alone. */
    ListFixture f(2);
    // By its null links it looks like an only node. Unlinking it must not empty a list it does not
    // belong to.
    ORXOsapiListNode stray = {nullptr, nullptr};
    ORXOsapiList_unlink(&f.list, &stray);
    EXPECT_EQ((std::vector<int>{0, 1}), f.forward());
    // A null list or a null node is ignored.
    ORXOsapiList_unlink(nullptr, &stray);
    ORXOsapiList_unlink(&f.list, nullptr);
}

} // namespace
