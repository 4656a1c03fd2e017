/* Message integrity checked from outside: the header extension's length,
 * CRC-32C and MD5, and the older CRC32 submessage, against values computed
 * independently with Python (hashlib.md5, zlib.crc32 and a bitwise CRC-32C,
 * RFC 3720 polynomial 0x82F63B78) over the expected octets:
 *
 *   header = 52545053 020501c5 0102030405060708090a0b0c
 *   body   = INFO_DST + HEARTBEAT of Generator_test (48 octets)
 *   crc32c(header + 00 23 0800 50000000 00000000 + body)             = bbc79b87
 *   crc32c(header + 00 21 0400 00000000 + body)                      = e23264ec
 *   md5(header + 00 63 1400 5c000000 00*16 + body)                   = a50935afc47a7f840349fb200a06f0ae
 *   zlib.crc32(header + 80 01 0800 50000000 00000000 + body)         = cfe92b0c
 *
 * and the checksum-corruption window with its warning. */
#include <gtest/gtest.h>

#include <cstring>

#include "mig/generator/Generator.h"
#include "mig/generator/GeneratorTestSupport.h"

using namespace gentest;

namespace {


// The 16 octets of INFO_DST and 32 of HEARTBEAT that sendOne() should produce, little-endian flags
// included. Each submessage is its 4-octet header plus the length in it (0x0c = 12, 0x1c = 28).
// The checksums in the tests cover these octets, so changing one here or in sendOne() means
// recomputing them all.
Bytes body()
{
    return {0x0e, 0x01, 0x0c, 0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24,
            0x07, 0x01, 0x1c, 0x00, 0x00, 0x00, 0x01, 0xc7, 0x00, 0x00, 0x01, 0xc2, 0x00, 0x00, 0x00, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
}

// Tests build a generator with makeWith(), send the same message with sendOne() and compare the
// octets the fixture's port recorded. The message stays fixed, so only the checksum settings and
// the clock can change the result.
class GeneratorChecksumTest : public GeneratorFixture {
protected:
    MIGGenerator *makeWith(int32_t length, int32_t kind, int32_t corruption = 0)
    {
        // Starting from the defaults keeps the remaining properties alike in all tests. The result
        // of make() is passed on, and callers assert that it is not null before sending.
        MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
        p.enableMessageLengthHeaderExtension = length;
        p.checksumEnabled = 1;
        p.checksumKind = kind;
        p.corruptionDuration = corruption;
        return make(&p);
    }
    Bytes sendOne(VRAKWorker *w = nullptr)
    {
        // Passing another worker sends through that worker's own context, which the corruption
        // test relies on.
        if (w == nullptr) w = worker;
        static const int destination = 0;
        // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_EQ(MIGGenerator_beginMessage(generator, -1, nullptr, &destination, 1, 0, nullptr, w), 1);
        EXPECT_EQ(MIGGenerator_addHeartbeat(generator, &READER, 0x1C2, nullptr,
                                            MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3)), w),
                  1);
        EXPECT_EQ(MIGGenerator_finishMessage(generator, w), 1);
        return port.messages.empty() ? Bytes() : port.messages.back();
    }
};

TEST_F(GeneratorChecksumTest, Crc32cWithLength)
{
    ASSERT_NE(makeWith(1, MIG_GENERATOR_CHECKSUM_KIND_CRC32C), nullptr);
    Bytes expected = rtpsHeader();
    // Total length is 20 (RTPS header) + 12 (this extension) + 48 (body) = 80 = 0x50. The length
    // is little-endian, while the CRC bbc79b87 goes out most significant octet first.
    putBytes(expected, {0x00, 0x23, 0x08, 0x00, 0x50, 0x00, 0x00, 0x00, 0xbb, 0xc7, 0x9b, 0x87});
    putBytes(expected, body());
    EXPECT_EQ(hex(sendOne()), hex(expected));
}

TEST_F(GeneratorChecksumTest, Crc32cAlone)
{
    ASSERT_NE(makeWith(0, MIG_GENERATOR_CHECKSUM_KIND_CRC32C), nullptr);
    Bytes expected = rtpsHeader();
    // Without the length field the extension holds only the CRC, so its length drops from 8 to 4
    // and the flags from 0x23 to 0x21.
    putBytes(expected, {0x00, 0x21, 0x04, 0x00, 0xe2, 0x32, 0x64, 0xec});
    putBytes(expected, body());
    EXPECT_EQ(hex(sendOne()), hex(expected));
}

TEST_F(GeneratorChecksumTest, Md5WithLength)
{
    ASSERT_NE(makeWith(1, MIG_GENERATOR_CHECKSUM_KIND_MD5), nullptr);
    Bytes expected = rtpsHeader();
    // The digest takes 16 octets, so the extension length is 4 + 16 = 0x14 and the message length
    // 20 + 24 + 48 = 92 = 0x5c.
    putBytes(expected, {0x00, 0x63, 0x14, 0x00, 0x5c, 0x00, 0x00, 0x00, 0xa5, 0x09, 0x35, 0xaf,
                        0xc4, 0x7a, 0x7f, 0x84, 0x03, 0x49, 0xfb, 0x20, 0x0a, 0x06, 0xf0, 0xae});
    putBytes(expected, body());
    EXPECT_EQ(hex(sendOne()), hex(expected));
}

TEST_F(GeneratorChecksumTest, LegacyCrc32Submessage)
{
    ASSERT_NE(makeWith(0, MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE), nullptr);
    Bytes expected = rtpsHeader();
    // Unlike the CRC-32C, this CRC is written little-endian: cfe92b0c becomes 0c 2b e9 cf.
    putBytes(expected, {0x80, 0x01, 0x08, 0x00, 0x50, 0x00, 0x00, 0x00, 0x0c, 0x2b, 0xe9, 0xcf});
    putBytes(expected, body());
    EXPECT_EQ(hex(sendOne()), hex(expected));
    /* An empty message (header and CRC submessage) is not sent. */
    port.messages.clear();
    ASSERT_EQ(begin(), 1);
    // Finishing still returns 1: dropping an empty message counts as success.
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_TRUE(port.messages.empty());
}

TEST_F(GeneratorChecksumTest, CorruptionWindowMakesChecksumsWrongThenEnds)
{
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // The fraction is in units of 2^-32 s, so the generator is made at 1000.5 s and the window is
    // measured from there.
    clock.now = {1000, 0x80000000u};
    ASSERT_NE(makeWith(1, MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 5), nullptr);
    EXPECT_TRUE(logtest::logged("checksum corruption is on")) << "the test aid announces itself";
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory, "other");
    ASSERT_NE(other, nullptr);

    /* The CRC-32C field of this message is bb c7 9b 87; corrupted, its first
     * octet becomes 0 (logical negation). */
    Bytes m = sendOne();
    ASSERT_EQ(m.size(), 80u);
    // Octet 28 is the first of the CRC: 20 of RTPS header, 4 of submessage header, 4 of length.
    // The next octet keeps its correct value.
    EXPECT_EQ(m[28], 0x00);
    EXPECT_EQ(m[29], 0xc7);
    clock.now = {1005, 0x80000000u}; /* 5 s: still in the window */
    EXPECT_EQ(sendOne()[28], 0x00);
    EXPECT_EQ(sendOne(other)[28], 0x00) << "every context corrupts in the window";
    clock.now = {1006, 0x7FFFFFFFu}; /* 5 s and a fraction */
    EXPECT_EQ(sendOne()[28], 0x00);
    // Elapsed time counts in whole seconds: 5.99 s still passes as 5, and the window of 5 closes
    // only when 6 are reached.
    clock.now = {1006, 0x80000000u}; /* 6 s: the first finish ends the window */
    EXPECT_EQ(sendOne()[28], 0xbb);
    MIGGeneratorProperty p;
    MIGGenerator_getProperty(generator, &p);
    EXPECT_EQ(p.corruptionDuration, 0);
    // Only 0.5 s after creation, a time inside the old window, so a correct CRC shows that the end
    // is remembered and not recomputed from the clock.
    clock.now = {1001, 0};
    EXPECT_EQ(sendOne()[28], 0xbb) << "the window ended for good";
    EXPECT_EQ(sendOne(other)[28], 0xbb) << "another context stops at its own next finish";
    VRAKWorkerFactory_destroyWorkerEx(factory, other, nullptr);
}

TEST_F(GeneratorChecksumTest, LegacyCrcCorruptionAddsOne)
{
    clock.now = {50, 0};
    ASSERT_NE(makeWith(0, MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE, 5), nullptr);
    const Bytes m = sendOne();
    ASSERT_EQ(m.size(), 80u);
    // The corruption adds one to the number, cfe92b0c to cfe92b0d, which little-endian order shows
    // in the first octet.
    EXPECT_EQ(Bytes(m.begin() + 28, m.begin() + 32), (Bytes{0x0d, 0x2b, 0xe9, 0xcf}));
}

TEST_F(GeneratorChecksumTest, CorruptionWarningOncePerSwitchOn)
{
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    auto warnings = [] {
        size_t n = 0;
        for (const logtest::Captured &c : logtest::captured()) {
            if (c.line.find("rtps_corruption_duration") != std::string::npos) ++n;
        }
        return n;
    };
    ASSERT_NE(makeWith(0, MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 0), nullptr);
    EXPECT_EQ(warnings(), 0u);
    MIGGeneratorProperty p;
    MIGGenerator_getProperty(generator, &p);
    p.corruptionDuration = 3;
    MIGGenerator_setProperty(generator, &p);
    EXPECT_EQ(warnings(), 1u);
    // Setting 3 over 3 is no change from off to on, so the count must stay at 1.
    MIGGenerator_setProperty(generator, &p);
    sendOne();
    sendOne();
    EXPECT_EQ(warnings(), 1u) << "once per switching on, not per message or per call";
    p.corruptionDuration = 0;
    MIGGenerator_setProperty(generator, &p);
    // Going through 0 switches corruption off, so this 3 is a new switch-on. The captured lines
    // add up, hence 2 in total.
    p.corruptionDuration = 3;
    MIGGenerator_setProperty(generator, &p);
    EXPECT_EQ(warnings(), 2u);
}

} // namespace
