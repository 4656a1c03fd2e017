/*
 * Checks MD5, SHA-1, SHA-256, HMAC and CRC-32C against published vectors, the system's checksum
 * tools and each other's code paths. Digests are computed in one call, through start, update and
 * finish on a state, or through a hash stream that can also read a file, and most results are
 * compared as hex text. A process-wide switch, forceSoftware, selects the portable code; the
 * fixture turns it off again after each test. Streams must be zeroed before they are initialized
 * and pass through their states in order, while a finished stream may be started again.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "osapi/hash/Hash.h"
#include "osapi/hash/Hash_impl.h"

namespace {

class HashTest : public logtest::LogFixture {
protected:
    // Runs even when a failed ASSERT ended the test early, so a test that stops while the portable
    // code is forced does not pass that setting on to the next.
    void TearDown() override
    {
        zeph::osapi::detail::forceSoftware(false);
        LogFixture::TearDown();
    }

    static bool logged(const char *text) { return logtest::logged(text); }
};

// High half of the byte first, so 0xE3 becomes "e3". Lower case matches both the vectors and the
// output of the checksum tools.
std::string hex(const uint8_t *bytes, size_t n)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Uses the length stored in the hash, so comparing the text also checks that the length was set
// correctly.
std::string hex(const ORXOsapiHash &h) { return hex(h.value, h.length); }

// Reads two digits at a time, "01c0" giving 0x01 and 0xC0. A single digit left at the end is
// ignored.
std::vector<uint8_t> unhex(const std::string &s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back((uint8_t)strtoul(s.substr(i, 2).c_str(), nullptr, 16));
    }
    return out;
}

// The tools print the digest, spaces and the file name, so the text up to the first space is the
// digest. If the command cannot be started the result is empty, which makes the comparison fail
// instead of passing unnoticed.
std::string runTool(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), p) != nullptr) {
        out += buffer;
    }
    pclose(p);
    return out.substr(0, out.find(' '));
}

// The message is repeated the given number of times, so "1234567890" with 8 stands for 80 bytes
// and "a" with 1000000 for a million. A null digest means that this algorithm is not checked for
// the case.
struct DigestCase {
    const char *message;
    int repeat;
    const char *md5;
    const char *sha1;
    const char *sha256;
};

/* RFC 1321 appendix A.5 and the FIPS 180 examples (plus the empty message). */
const DigestCase DIGEST_CASES[] = {
    {"", 1, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", 1, "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
     "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {"abc", 1, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0", nullptr, nullptr},
    {"abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b", nullptr, nullptr},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1, "d174ab98d277d9f5a5611c2c9f419d9f", nullptr,
     nullptr},
    {"1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a", nullptr, nullptr},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1, nullptr, "a49b2446a02c645bf419f995b67091253a04a259",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a", 1000000, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

/* Both implementations where the CPU has the instructions: the hardware
 * one first, then the portable one forced. */
const bool IMPLEMENTATIONS[] = {false, true};

const char *implementationName(bool software) { return software ? "software" : "hardware where available"; }

TEST_F(HashTest, DigestsMatchStandardVectors)
{
    for (bool software : IMPLEMENTATIONS) {
        zeph::osapi::detail::forceSoftware(software);
        SCOPED_TRACE(implementationName(software));
        for (const auto &c : DIGEST_CASES) {
            std::string message;
            for (int i = 0; i < c.repeat; ++i) {
                message += c.message;
            }
            // Cut to 40 characters, or a failure in the longest case would print a million
            // letters.
            SCOPED_TRACE(message.substr(0, 40));
            // Large enough for the longest of the three digests; MD5 fills 16 bytes of it and
            // SHA-1 fills 20.
            uint8_t d[32];
            if (c.md5) {
                ORXOsapiMD5_computeMD5(d, message.data(), message.size());
                EXPECT_EQ(hex(d, 16), c.md5);
            }
            if (c.sha1) {
                ORXOsapiSHA1_computeSHA1(d, message.data(), message.size());
                EXPECT_EQ(hex(d, 20), c.sha1);
            }
            if (c.sha256) {
                ORXOsapiSHA256_computeSHA256(d, message.data(), message.size());
                EXPECT_EQ(hex(d, 32), c.sha256);
            }
        }
    }
}

/* Random files of sizes around the block and padding boundaries, hashed by
 * the coreutils tools and by our states fed in random splits. */
TEST_F(HashTest, DigestsMatchCoreutilsOnRandomFiles)
{
    // A fixed seed, so data and splits are the same on each run and a failure can be repeated.
    std::mt19937 rng(12345);
    // Padding needs one byte plus an 8-byte length in a 64-byte block. A 55-byte message just fits
    // (55 + 9 = 64), and 56 spills into another block; 119 and 120 are the same pair one block
    // later. The larger sizes run through many blocks.
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 65537, 300000};
    char path[] = "/tmp/zeph_hash_XXXXXX";
    // Creates the file and replaces the X's in path with its real name. The descriptor is not
    // needed, because each round opens the file again by name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        for (auto &b : data) {
            b = (uint8_t)rng();
        }
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so nothing is written for size 0.
        if (size > 0) {
            ASSERT_EQ(fwrite(data.data(), 1, size, f), size);
        }
        // Closing flushes the buffered bytes. It has to happen before the tools and hashFile read
        // the file by name.
        ASSERT_EQ(fclose(f), 0);

        ORXOsapiMD5State md5;
        ORXOsapiSHA1State sha1;
        ORXOsapiSHA256State sha256;
        ORXOsapiMD5State_start(&md5);
        ORXOsapiSHA1State_start(&sha1);
        ORXOsapiSHA256State_start(&sha256);
        size_t at = 0;
        while (at < size) {
            // Pieces have 0 to 199 bytes, so empty updates occur as well as pieces that end inside
            // a block or span several. All three states get the same split. For size 0 the loop
            // does not run, which tests finish straight after start.
            size_t piece = std::min<size_t>(size - at, rng() % 200);
            ORXOsapiMD5State_update(&md5, data.data() + at, (uint32_t)piece);
            ORXOsapiSHA1State_update(&sha1, data.data() + at, (uint32_t)piece);
            ORXOsapiSHA256State_update(&sha256, data.data() + at, (uint32_t)piece);
            at += piece;
        }
        uint8_t d[32];
        const std::string file = std::string(" '") + path + "'";
        ORXOsapiMD5State_finish(&md5, d);
        EXPECT_EQ(hex(d, 16), runTool("md5sum" + file));
        ORXOsapiSHA1State_finish(&sha1, d);
        EXPECT_EQ(hex(d, 20), runTool("sha1sum" + file));
        ORXOsapiSHA256State_finish(&sha256, d);
        const std::string expected256 = runTool("sha256sum" + file);
        EXPECT_EQ(hex(d, 32), expected256);

        // Zeroed first, because initialize accepts a stream only in state 0.
        ORXOsapiHashStream stream = {};
        ASSERT_EQ(ORXOsapiHashStream_initialize(&stream, ORX_OSAPI_HASH_ALGORITHM_KIND_MD5), 1);
        // No hashStart comes before it: the call does the whole start, read and finish sequence
        // and leaves the digest in stream.value.
        ASSERT_EQ(ORXOsapiHashStream_hashFile(&stream, path), 1);
        EXPECT_EQ(hex(stream.value), runTool("md5sum" + file));
        ORXOsapiHashStream_finalize(&stream);

        // The one-call form must give the same digest as the state that was fed in pieces.
        ORXOsapiHash h = {};
        ORXOsapiHash_computeSHA256(&h, data.data(), data.size());
        EXPECT_EQ(hex(h), expected256);
    }
    unlink(path);
}

/* An update longer than 0x1FFFFFFF bytes must count, not vanish: the digest
 * is the one md5sum gives for 0x20000001 zero bytes. Untouched anonymous
 * pages read as zeros, so the input costs no memory. */
TEST_F(HashTest, Md5OfInputAboveHalfGigabyteIsComplete)
{
    // This is 2^29 + 1 bytes, or 2^32 + 8 bits. A bit count held in 32 bits would wrap to 8, so
    // the digest comes out right only if the carry reaches the upper half of the length.
    const size_t length = 0x20000001;
    void *zeros = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    ORXOsapiHash h = {};
    ORXOsapiHash_computeMd5(&h, zeros, length);
    EXPECT_EQ(hex(h), "ea3b62c6b93cb3625a1fd76777985f5a");
    munmap(zeros, length);
}

/* Slow (4 GiB); run by hand with --gtest_also_run_disabled_tests. */
TEST_F(HashTest, DISABLED_ShaOfInputAbove4GiBIsComplete)
{
    // This is 2^32 + 1, which would become 1 if the length were narrowed to 32 bits on its way to
    // an update call.
    const size_t length = 0x100000001ull;
    void *zeros = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    ORXOsapiHash h = {};
    ORXOsapiHash_computeSHA256(&h, zeros, length);
    EXPECT_EQ(hex(h), "fbb82f7b353676bb562eb82157fcf0ea42c36492ca13ee56dbf82c08b6802c5c");
    // The same hash object is used again; hex(h) follows its length, so that must go down from 32
    // to 20.
    ORXOsapiHash_computeSHA1(&h, zeros, length);
    EXPECT_EQ(hex(h), "e7d747b75f76e0e41e83b75bce4642816136304f");
    munmap(zeros, length);
}

// The parts "ab" and "c" must give the known digest of "abc": the boundary between buffers leaves
// no trace in the result.
TEST_F(HashTest, ScatterMd5IsMd5OfTheConcatenation)
{
    const char *buffers[] = {"ab", "c"};
    const size_t lengths[] = {2, 1};
    ORXOsapiHash h = {};
    ORXOsapiHash_computeScatterMd5(&h, (const void *const *)buffers, 2, lengths);
    EXPECT_EQ(hex(h), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(h.length, 16);
    EXPECT_EQ(h.flags & ORX_OSAPI_HASH_FLAG_COMPUTED, 1);
    // With a count of 0 both arrays may be null. The result is the digest of the empty message,
    // and nothing is left of the previous one.
    ORXOsapiHash_computeScatterMd5(&h, nullptr, 0, nullptr);
    EXPECT_EQ(hex(h), "d41d8cd98f00b204e9800998ecf8427e");
}

// Key and data are strings used as byte containers, with their lengths taken from size(), so the
// bytes need not be text. Each table fills just one of the two digests and sets the other to null.
struct HmacCase {
    std::string key;
    std::string data;
    const char *sha1;
    const char *sha256;
};

std::string rep(char c, size_t n) { return std::string(n, c); }

// For keys given as hex in the tables: decodes the text and carries the raw bytes in a string.
std::string bytesOf(const std::string &hexText)
{
    const auto v = unhex(hexText);
    return std::string(v.begin(), v.end());
}

TEST_F(HashTest, HmacMatchesRfc2202AndRfc4231)
{
    /* RFC 2202 (HMAC-SHA1), cases 1-4, 6, 7 (case 5 is truncated output). */
    const HmacCase sha1Cases[] = {
        {rep('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00", nullptr},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", nullptr},
        {rep('\xaa', 20), rep('\xdd', 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3", nullptr},
        {bytesOf("0102030405060708090a0b0c0d0e0f10111213141516171819"), rep('\xcd', 50),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da", nullptr},
        {rep('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112", nullptr},
        {rep('\xaa', 80), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", nullptr},
    };
    for (const auto &c : sha1Cases) {
        ORXOsapiHash h = {};
        ORXOsapiHash_computeHmacSha1(&h, c.key.data(), (uint32_t)c.key.size(), c.data.data(), (uint32_t)c.data.size());
        EXPECT_EQ(hex(h), c.sha1) << c.data;
        EXPECT_EQ(h.length, 20);
    }
    /* RFC 4231 (HMAC-SHA256), cases 1-4, 6, 7 (keys of 131 bytes in 6 and 7). */
    const HmacCase sha256Cases[] = {
        {rep('\x0b', 20), "Hi There", nullptr, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", nullptr,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {rep('\xaa', 20), rep('\xdd', 50), nullptr, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {bytesOf("0102030405060708090a0b0c0d0e0f10111213141516171819"), rep('\xcd', 50), nullptr,
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {rep('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First", nullptr,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {rep('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         nullptr, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto &c : sha256Cases) {
        ORXOsapiHash h = {};
        ORXOsapiHash_computeHmacSha256(&h, c.key.data(), (uint32_t)c.key.size(), c.data.data(),
                                       (uint32_t)c.data.size());
        EXPECT_EQ(hex(h), c.sha256) << c.data;
        EXPECT_EQ(h.length, 32);
    }
}

// The HMAC block has 64 bytes here. A longer key is replaced by its digest, while a key of up to
// 64 bytes goes in directly. Lengths 65 and 64 therefore sit on the two sides of the rule, and an
// off-by-one in the comparison makes one of the checks fail.
TEST_F(HashTest, HmacKeyLengthBoundary)
{
    const std::string data = "payload";
    /* 65 bytes: hashed first, so equal to HMAC keyed with the key's digest. */
    const std::string key65 = rep('k', 65);
    uint8_t keyDigest[32];
    ORXOsapiSHA256_computeSHA256(keyDigest, key65.data(), key65.size());
    ORXOsapiHash a = {}, b = {};
    ORXOsapiHash_computeHmacSha256(&a, key65.data(), 65, data.data(), (uint32_t)data.size());
    ORXOsapiHash_computeHmacSha256(&b, keyDigest, 32, data.data(), (uint32_t)data.size());
    EXPECT_EQ(hex(a), hex(b));
    /* 64 bytes: used as it is, so not equal to the digest-keyed HMAC. */
    const std::string key64 = rep('k', 64);
    ORXOsapiSHA256_computeSHA256(keyDigest, key64.data(), key64.size());
    ORXOsapiHash_computeHmacSha256(&a, key64.data(), 64, data.data(), (uint32_t)data.size());
    ORXOsapiHash_computeHmacSha256(&b, keyDigest, 32, data.data(), (uint32_t)data.size());
    EXPECT_NE(hex(a), hex(b));
    /* Empty key and data are allowed (known value). */
    ORXOsapiHash_computeHmacSha256(&a, "", 0, "", 0);
    EXPECT_EQ(hex(a), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST_F(HashTest, Crc32cMatchesRfc3720)
{
    // Inputs of 32 bytes: zeros, 0xFF, and the values 0 to 31 counted up and down. The last two
    // hold the same bytes in opposite order, so they also show that order matters.
    std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF), inc(32), dec(32);
    for (int i = 0; i < 32; ++i) {
        inc[i] = (uint8_t)i;
        dec[i] = (uint8_t)(31 - i);
    }
    /* The iSCSI read command PDU of RFC 3720 B.4. */
    const auto pdu = unhex("01c00000000000000000000000000000"
                           "14000000000004000000001400000018"
                           "28000000000000000200000000000000");
    struct {
        const std::vector<uint8_t> *bytes;
        uint32_t crc;
    } cases[] = {{&zeros, 0x8A9136AA}, {&ones, 0x62A8AB43}, {&inc, 0x46DD794E}, {&dec, 0x113FDB5C}, {&pdu, 0xD9963A56}};
    for (bool software : IMPLEMENTATIONS) {
        zeph::osapi::detail::forceSoftware(software);
        SCOPED_TRACE(implementationName(software));
        for (const auto &c : cases) {
            // A fresh calculation starts from 0 and the returned value is already the final CRC,
            // so the caller does no inversion before or after.
            EXPECT_EQ(zeph::osapi::detail::crc32cUpdate(0, c.bytes->data(), c.bytes->size()), c.crc);
        }
        EXPECT_EQ(zeph::osapi::detail::crc32cUpdate(0, "123456789", 9), 0xE3069283u);
    }
}

/* The instruction-set paths against the portable code on every length up
 * to a few blocks, at every start offset within a word, fed whole and in two
 * pieces: alignment prologues, tails and block boundaries all agree. */
TEST_F(HashTest, HardwareAndSoftwareAgree)
{
    // Skips only when neither instruction set is there, as both rounds would then run the same
    // portable code. One of the two is enough for the comparison to be useful.
    if (!zeph::osapi::detail::crc32cHardwareUsable() && !zeph::osapi::detail::sha256HardwareUsable()) {
        GTEST_SKIP() << "this CPU has neither SSE4.2 nor the SHA extensions";
    }
    std::mt19937 rng(7);
    std::vector<uint8_t> data(700);
    for (uint8_t &b : data) {
        b = (uint8_t)rng();
    }
    for (size_t offset = 0; offset < 8; ++offset) {
        // Each length up to 140 is tried, which passes the ends of two 64-byte blocks. After that
        // steps of 37 are enough to reach the end of the data with varying remainders.
        for (size_t length = 0; length + offset <= data.size(); length += (length < 140 ? 1 : 37)) {
            const uint8_t *p = data.data() + offset;
            // A length of 100 is split into 33 and 67. Lengths below 3 give an empty first piece,
            // which must leave the CRC at its start value.
            const size_t split = length / 3;
            uint32_t crc[2];
            uint32_t crcSplit[2];
            uint8_t sha[2][32];
            // Index 0 holds the result with hardware allowed, index 1 that of the portable code.
            for (int software = 0; software < 2; ++software) {
                zeph::osapi::detail::forceSoftware(software != 0);
                crc[software] = zeph::osapi::detail::crc32cUpdate(0, p, length);
                // The CRC of the first piece is the start value for the second, so a running value
                // can be handed on at any byte.
                crcSplit[software] = zeph::osapi::detail::crc32cUpdate(zeph::osapi::detail::crc32cUpdate(0, p, split),
                                                                       p + split, length - split);
                ORXOsapiSHA256_computeSHA256(sha[software], p, length);
            }
            // The portable result for the whole input is the reference for the other three CRC
            // values, so a failure shows which path or split went wrong.
            ASSERT_EQ(crc[0], crc[1]) << "offset " << offset << " length " << length;
            ASSERT_EQ(crcSplit[0], crc[1]) << "offset " << offset << " length " << length;
            ASSERT_EQ(crcSplit[1], crc[1]) << "offset " << offset << " length " << length;
            ASSERT_EQ(hex(sha[0], 32), hex(sha[1], 32)) << "offset " << offset << " length " << length;
        }
    }
}

TEST_F(HashTest, Crc32cStreamAnySplit)
{
    const char *digits = "123456789";
    ORXOsapiHashStream s = {};
    ASSERT_EQ(ORXOsapiHashStream_initialize(&s, ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C), 1);
    // Splits 0 and 9 make one of the two updates empty. The stream is initialized once and
    // restarted for each split, so anything left over from the previous round would show in the
    // value.
    for (size_t split = 0; split <= 9; ++split) {
        ASSERT_EQ(ORXOsapiHashStream_hashStart(&s), 1);
        ASSERT_EQ(ORXOsapiHashStream_hashUpdate(&s, digits, split), 1);
        ASSERT_EQ(ORXOsapiHashStream_hashUpdate(&s, digits + split, 9 - split), 1);
        ASSERT_EQ(ORXOsapiHashStream_hashFinish(&s), 1);
        // The CRC is stored with its highest byte first: 0xE3069283 becomes the bytes e3 06 92 83,
        // which read the same as the number.
        EXPECT_EQ(hex(s.value), "e3069283");
        EXPECT_EQ(s.value.length, 4);
        EXPECT_EQ(s.value.flags & ORX_OSAPI_HASH_FLAG_COMPUTED, 1);
    }
    /* Long unaligned input: the 8-byte path must agree with byte at a time. */
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = (uint8_t)(i * 7 + 3);
    }
    uint32_t byByte = 0;
    // Starts at index 1 so that both calculations cover the same 999 bytes and the long one begins
    // at an odd offset from the start of the buffer. Feeding one byte per call gives the reference
    // value.
    for (size_t i = 1; i < data.size(); ++i) {
        byByte = zeph::osapi::detail::crc32cUpdate(byByte, &data[i], 1);
    }
    EXPECT_EQ(zeph::osapi::detail::crc32cUpdate(0, data.data() + 1, data.size() - 1), byByte);
    ORXOsapiHashStream_finalize(&s);
}

// The states seen here are 0 for not initialized, 1 for initialized, 2 for started and 3 for
// finished. A call in the wrong state returns 0 and logs the state it found and the one it wanted.
TEST_F(HashTest, StreamStateMachine)
{
    ORXOsapiHashStream s = {};
    // Kind 2 is refused and the state stays 0, so the same stream can be initialized properly
    // afterwards.
    EXPECT_EQ(ORXOsapiHashStream_initialize(&s, 2), 0);
    EXPECT_TRUE(logged("unexpected algorithm kind 2."));
    EXPECT_EQ(s.state, 0);

    ASSERT_EQ(ORXOsapiHashStream_initialize(&s, ORX_OSAPI_HASH_ALGORITHM_KIND_MD5), 1);
    EXPECT_NE(s.md5State, nullptr);
    logtest::clearCaptured();
    // A live stream is not initialized over. It has to be finalized first, since it already owns
    // an MD5 state.
    EXPECT_EQ(ORXOsapiHashStream_initialize(&s, ORX_OSAPI_HASH_ALGORITHM_KIND_MD5), 0);
    EXPECT_TRUE(logged("unexpected state 1: expecting 0."));

    logtest::clearCaptured();
    EXPECT_EQ(ORXOsapiHashStream_hashUpdate(&s, "x", 1), 0);
    EXPECT_TRUE(logged("unexpected state 1: expecting 2."));
    // The refused update did not move the stream out of state 1, so finish is refused too. The
    // start that follows still works.
    EXPECT_EQ(ORXOsapiHashStream_hashFinish(&s), 0);

    ASSERT_EQ(ORXOsapiHashStream_hashStart(&s), 1);
    ASSERT_EQ(ORXOsapiHashStream_hashUpdate(&s, "abc", 3), 1);
    ASSERT_EQ(ORXOsapiHashStream_hashFinish(&s), 1);
    EXPECT_EQ(hex(s.value), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(s.state, 3);
    /* Restart a finished stream: no updates gives the empty-message digest. */
    ASSERT_EQ(ORXOsapiHashStream_hashStart(&s), 1);
    ASSERT_EQ(ORXOsapiHashStream_hashFinish(&s), 1);
    EXPECT_EQ(hex(s.value), "d41d8cd98f00b204e9800998ecf8427e");

    // Finalize drops the MD5 state and returns to 0. The stream cannot be started then, but it can
    // be initialized again, even for another algorithm. A null stream is accepted.
    ORXOsapiHashStream_finalize(&s);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.md5State, nullptr);
    EXPECT_EQ(ORXOsapiHashStream_hashStart(&s), 0);
    EXPECT_EQ(ORXOsapiHashStream_initialize(&s, ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C), 1);
    ORXOsapiHashStream_finalize(&s);
    ORXOsapiHashStream_finalize(nullptr);
}

TEST_F(HashTest, HashFileMissingAndEmpty)
{
    ORXOsapiHashStream s = {};
    ASSERT_EQ(ORXOsapiHashStream_initialize(&s, ORX_OSAPI_HASH_ALGORITHM_KIND_MD5), 1);
    EXPECT_EQ(ORXOsapiHashStream_hashFile(&s, "/nonexistent/zeph/file"), 0);
    EXPECT_TRUE(logged("open file /nonexistent/zeph/file."));
    logtest::clearCaptured();
    // The last argument of 0 keeps the open failure quiet. The result is still 0, so the caller
    // can treat a missing file as normal without a message in the log.
    EXPECT_EQ(ORXOsapiHashStream_hashFileWithParams(&s, "/nonexistent/zeph/file", 0), 0);
    EXPECT_TRUE(logtest::captured().empty());
    // Reads as an empty file and so gives the digest of the empty message. It also shows that the
    // stream stays usable after two failed opens.
    EXPECT_EQ(ORXOsapiHashStream_hashFile(&s, "/dev/null"), 1);
    EXPECT_EQ(hex(s.value), "d41d8cd98f00b204e9800998ecf8427e");
    /* A directory opens but cannot be read: the read failure is reported. */
    logtest::clearCaptured();
    EXPECT_EQ(ORXOsapiHashStream_hashFile(&s, "/tmp"), 0);
    EXPECT_TRUE(logged("read from file /tmp."));
    ORXOsapiHashStream_finalize(&s);
}

TEST_F(HashTest, ToStringAndCopy)
{
    ORXOsapiHash h = {};
    ORXOsapiHash_computeMd5(&h, "", 0);
    EXPECT_EQ(h.length, 16);
    EXPECT_EQ(h.flags & ORX_OSAPI_HASH_FLAG_COMPUTED, 1);

    // The size is both input and output. With a null buffer the call succeeds and only reports the
    // need: 16 bytes at two digits each plus the terminator make 33.
    size_t size = 0;
    EXPECT_EQ(ORXOsapiHash_toString(&h, nullptr, &size, 1), 1);
    EXPECT_EQ(size, 33u);
    // One byte too small, as the terminator would not fit. The call returns 0, still reports 33
    // and writes nothing, which the 'z' fill shows.
    char small[32];
    size = sizeof(small);
    memset(small, 'z', sizeof(small));
    EXPECT_EQ(ORXOsapiHash_toString(&h, small, &size, 1), 0);
    EXPECT_EQ(size, 33u);
    EXPECT_EQ(small[0], 'z');
    char text[33];
    size = sizeof(text);
    EXPECT_EQ(ORXOsapiHash_toString(&h, text, &size, 1), 1);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
    // The last argument selects lower case with 1 and upper case with 0.
    EXPECT_EQ(ORXOsapiHash_toString(&h, text, &size, 0), 1);
    EXPECT_STREQ(text, "D41D8CD98F00B204E9800998ECF8427E");

    // Built by hand with four value bytes, shorter than the MD5 hash it is copied over.
    ORXOsapiHash crc = {};
    crc.length = 4;
    crc.flags = 1;
    memcpy(crc.value, "\xe3\x06\x92\x83", 4);
    ORXOsapiHash dst = h;
    ORXOsapiHash_copy(&dst, &crc);
    EXPECT_EQ(dst.length, 4);
    EXPECT_EQ(memcmp(dst.value, crc.value, 4), 0);
    EXPECT_EQ(memcmp(dst.value + 4, h.value + 4, 12), 0); /* beyond length: untouched */

    logtest::clearCaptured();
    // Print uses upper-case digits, unlike hex() here, so the text searched for is in upper case.
    ORXOsapiHash_print(&crc);
    const std::string printed = logtest::allLogged();
    EXPECT_NE(printed.find("E3069283"), std::string::npos);
}

// A zeroed state was never started, and its buffered count of 0xFFFF lies far beyond a 64-byte
// block. Update must not use that count as a position in the buffer, and finish must return zeros
// instead of something that looks like a digest.
TEST_F(HashTest, Sha256NeverStartedStateGivesZeros)
{
    ORXOsapiSHA256State st;
    memset(&st, 0, sizeof(st));
    st.bufferedCount = 0xFFFF;
    ORXOsapiSHA256State_update(&st, "abc", 3);
    uint8_t d[32];
    // Filled with a non-zero byte first, so the zeros checked below must have been written by
    // finish.
    memset(d, 0xAA, sizeof(d));
    ORXOsapiSHA256State_finish(&st, d);
    for (uint8_t b : d) {
        EXPECT_EQ(b, 0);
    }
}

} // namespace
