/*
 * Checks the zlib, bzip2 and LZ4 compression plug-ins for their return codes, for staying inside
 * the output capacity, and for data that stock libraries and tools can open. One-shot calls take a
 * length that holds the capacity going in and the produced size coming out. A buffer stream is
 * initialized, given its output with setStream, written to, flushed and finalized, and another
 * setStream begins the next batch on the same handle. Across these tests 0 means success, -1 an
 * error, -2 something unsupported and -3 too little output room. Suites with parameters run one
 * test body once per plug-in.
 */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lz4.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* Text-like data (compressible) with some random bytes mixed in. */
Bytes sampleData(size_t size, unsigned seed)
{
    // The same seed gives the same bytes in each run, so a failure can be repeated. About one step
    // in eight adds a random byte and the others add a word. A word can overshoot the size, by up
    // to 11 bytes for the 12-byte "participant ", and the resize cuts that off.
    std::mt19937 rng(seed);
    static const char *words[] = {"participant ", "writer ", "reader ", "topic ", "sample ", "\n"};
    Bytes out;
    while (out.size() < size) {
        if (rng() % 8 == 0) {
            out.push_back((unsigned char)rng());
        } else {
            const char *w = words[rng() % 6];
            out.insert(out.end(), w, w + strlen(w));
        }
    }
    out.resize(size);
    return out;
}

// Gives each test its own temporary directory and the log capture of LogFixture. The base SetUp
// runs first and the base TearDown last, so logging is captured for as long as the directory is in
// use.
class CompressionTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/zeph_compression_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmpDir = dir;
    }
    void TearDown() override
    {
        EXPECT_EQ(system(("rm -rf '" + tmpDir + "'").c_str()), 0);
        LogFixture::TearDown();
    }

    static bool logged(const char *text) { return logtest::logged(text); }

    std::string path(const char *name) const { return tmpDir + "/" + name; }

    // The ASSERT macros need a function that returns void, and a failure leaves only this helper:
    // the test is marked failed but the calling test body goes on.
    static void writeFile(const std::string &p, const Bytes &data)
    {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        ASSERT_EQ(fclose(f), 0);
    }

    // A file that cannot be opened gives an empty result, the same as an empty file. Callers that
    // need the file to exist must check for that.
    static Bytes readFile(const std::string &p)
    {
        Bytes out;
        FILE *f = fopen(p.c_str(), "rb");
        if (f == nullptr) {
            return out;
        }
        unsigned char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
            out.insert(out.end(), buffer, buffer + n);
        }
        fclose(f);
        return out;
    }

    // Returns the status of the shell command, which is 0 only if the command ran and succeeded.
    // In a pipeline, the last command decides.
    static int run(const std::string &command) { return system(command.c_str()); }

    std::string tmpDir;
};

// The order matters: the entry at index i has plug-in id i + 1, which the lookup test relies on,
// and expectedSmall further down is read with the same index.
const ORXOsapiCompressionPlugin *const PLUGINS[] = {
    &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4};

TEST_F(CompressionTest, PluginLookupAndUnsupportedSlots)
{
    // p starts out non-null so that the null seen after the lookup of id 0 must come from the
    // call. Id 0 is a valid request that returns 1 with no plug-in.
    const ORXOsapiCompressionPlugin *p = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    EXPECT_EQ(ORXOsapiCompression_getCompressionPlugin(0, &p), 1);
    EXPECT_EQ(p, nullptr);
    for (int32_t id = 1; id <= 3; ++id) {
        EXPECT_EQ(ORXOsapiCompression_getCompressionPlugin(id, &p), 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pluginId, id);
        EXPECT_EQ(p, PLUGINS[id - 1]);
    }
    EXPECT_EQ(ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.fixedOverhead, 11);
    EXPECT_EQ(ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2.fixedOverhead, 0);
    EXPECT_EQ(ORX_OSAPI_COMPRESSION_PLUGIN_LZ4.fixedOverhead, 15);
    // An unknown id returns 0 and also clears p, which still pointed at the LZ4 plug-in from the
    // loop. A caller therefore never keeps a plug-in from an earlier lookup.
    EXPECT_EQ(ORXOsapiCompression_getCompressionPlugin(4, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(logged("Compression plugin id"));

    // Only the zlib plug-in supports destroy; the other two answer -2.
    EXPECT_EQ(ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.destroy(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB), 0);
    for (const auto *q : {&ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4}) {
        EXPECT_EQ(q->destroy(q), -2);
    }
}

TEST_F(CompressionTest, LevelTranslation)
{
    // Levels 1 to 10 are spread evenly over the target range, and the range may run downwards, as
    // it does for LZ4. The tables agree with a truncated offset: level 4 gives 1 + 3 x 8 / 9 = 3
    // for zlib and 30 - 3 x 29 / 9 = 21 for LZ4.
    const int32_t zlib[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const int32_t lz4[] = {30, 27, 24, 21, 18, 14, 11, 8, 5, 1};
    for (int32_t level = 1; level <= 10; ++level) {
        EXPECT_EQ(zeph::osapi::detail::translateLevel(level, 1, 9), zlib[level - 1]) << level;
        EXPECT_EQ(zeph::osapi::detail::translateLevel(level, 30, 1), lz4[level - 1]) << level;
    }
}

/* Every plug-in round-trips at every level it accepts; level 0 and levels
 * outside -1..10 give the documented codes. */
TEST_F(CompressionTest, RoundTripAndLevels)
{
    const Bytes data = sampleData(50000, 1);
    for (const auto *p : PLUGINS) {
        SCOPED_TRACE(p->pluginId);
        for (int32_t level = -1; level <= 10; ++level) {
            // The spare 1000 bytes leave room for levels that add framing without shrinking the
            // data, such as zlib's level 0, which stores it uncompressed.
            Bytes packed(data.size() + 1000);
            int32_t length = (int32_t)packed.size();
            const int32_t rc = p->compress(p, packed.data(), &length, data.data(), (uint32_t)data.size(), level);
            // Level 0 is accepted by zlib alone. For bzip2 and LZ4 it is unsupported (-2), which
            // differs from the -1 given for a level out of range.
            if (level == 0 && p != &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB) {
                EXPECT_EQ(rc, -2);
                continue;
            }
            ASSERT_EQ(rc, 0) << level;
            // The output buffer has exactly the size of the data, so uncompress must manage
            // without a spare byte.
            Bytes unpacked(data.size());
            int32_t outLength = (int32_t)unpacked.size();
            ASSERT_EQ(p->uncompress(p, unpacked.data(), &outLength, packed.data(), (uint32_t)length), 0);
            EXPECT_EQ(outLength, (int32_t)data.size());
            EXPECT_EQ(unpacked, data);
        }
        // The two values lie just outside the accepted range of -1 to 10, so both limits are
        // checked. The input is short and the buffer ample, which leaves the level as the reason
        // for the refusal.
        for (int32_t level : {-2, 11}) {
            Bytes packed(100);
            int32_t length = 100;
            EXPECT_EQ(p->compress(p, packed.data(), &length, "abc", 3, level), -1);
        }
    }
    EXPECT_TRUE(logged("Passed non valid compression level"));
    EXPECT_TRUE(logged("compression level for Lz4"));
    EXPECT_TRUE(logged("compression level not supported for Bzip2"));
}

/* Capacities and lengths: a too-small output, a negative capacity and an
 * input above INT32_MAX are refused; nothing is written past the capacity. */
TEST_F(CompressionTest, OutputCapacityAndLengthLimits)
{
    const Bytes data = sampleData(20000, 2);
    const int32_t expectedSmall[] = {-3, -3, -3};
    for (int i = 0; i < 3; ++i) {
        const auto *p = PLUGINS[i];
        SCOPED_TRACE(p->pluginId);
        // Only the first 64 bytes are offered as capacity. The 16 bytes after them hold 0xEE as a
        // guard, and any change there shows a write past the end.
        Bytes out(64 + 16, 0xEE);
        int32_t length = 64;
        // The log is cleared for each plug-in, so what is checked below comes from this one
        // compress call.
        logtest::clearCaptured();
        EXPECT_EQ(p->compress(p, out.data(), &length, data.data(), (uint32_t)data.size(), 5), expectedSmall[i]);
        for (size_t k = 64; k < out.size(); ++k) {
            ASSERT_EQ(out[k], 0xEE);
        }
        // The return code is -3 for all three, but the side effects differ: zlib logs nothing,
        // bzip2 logs a message and LZ4 sets the length to 0.
        if (p == &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB) {
            EXPECT_TRUE(logtest::captured().empty());
        } else if (p == &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2) {
            EXPECT_TRUE(logged("The output buffer length is not enough"));
        } else {
            EXPECT_EQ(length, 0);
        }

        // The length is set again before each refused call, because a call may change it and the
        // next check must not depend on what the last one left.
        length = -1;
        EXPECT_EQ(p->compress(p, out.data(), &length, data.data(), 10, 5), -1);
        length = -5;
        EXPECT_EQ(p->uncompress(p, out.data(), &length, data.data(), 10), -1);
        /* Refused before the library could read the (short) input. */
        length = (int32_t)out.size();
        // 0x80000000 is one more than INT32_MAX, while only 20000 bytes really exist. A call that
        // passed this length on would read far beyond the data.
        EXPECT_EQ(p->compress(p, out.data(), &length, data.data(), 0x80000000u, 5), -1);
        EXPECT_EQ(p->uncompress(p, out.data(), &length, data.data(), 0xFFFFFFFFu), -1);
    }
    logtest::clearCaptured();
    int32_t length = 100;
    Bytes out(100);
    // 0x7E000001 still fits in an int32_t but is one more than the largest input LZ4 accepts, so
    // this reaches LZ4's own limit and not the general length check above.
    EXPECT_EQ(ORX_OSAPI_COMPRESSION_PLUGIN_LZ4.compress(&ORX_OSAPI_COMPRESSION_PLUGIN_LZ4, out.data(), &length,
                                                        data.data(), 0x7E000001u, 5),
              -1);
    EXPECT_TRUE(logged("over the maximin input size for LZ4"));
}

/* Damaged and truncated inputs fail with -1 and never write past the capacity. */
TEST_F(CompressionTest, CorruptAndTruncatedInputsFailCleanly)
{
    const Bytes data = sampleData(30000, 3);
    for (const auto *p : PLUGINS) {
        SCOPED_TRACE(p->pluginId);
        Bytes packed(data.size() + 1000);
        int32_t packedLength = (int32_t)packed.size();
        // A valid compressed block is made first, and the damaged inputs are derived from it. Its
        // length is cut to what was produced, so that removing the last byte removes real data.
        ASSERT_EQ(p->compress(p, packed.data(), &packedLength, data.data(), (uint32_t)data.size(), 6), 0);
        packed.resize((size_t)packedLength);

        std::vector<Bytes> bad;
        bad.emplace_back(packed.begin(), packed.begin() + packedLength / 2); /* truncated */
        bad.emplace_back(packed.begin(), packed.end() - 1);                  /* last byte lost */
        // One byte in 97 is changed, starting at offset 10: 10, 107, 204 and so on. The damage is
        // spread over the whole block and leaves its first bytes intact, so decoding gets past the
        // start. The last input, 200 bytes of 0xFF, is bad from its first byte.
        Bytes flipped = packed;
        for (size_t k = 10; k < flipped.size(); k += 97) {
            flipped[k] ^= 0x5A;
        }
        bad.push_back(flipped);
        bad.push_back(Bytes(200, 0xFF));
        for (const auto &input : bad) {
            // The capacity is large enough for the undamaged data, so -1 must come from the damage
            // and not from a lack of room. The 64 guard bytes catch a decoder that is led past the
            // end by bad lengths.
            const size_t capacity = data.size();
            Bytes out(capacity + 64, 0xEE);
            int32_t length = (int32_t)capacity;
            EXPECT_EQ(p->uncompress(p, out.data(), &length, input.data(), (uint32_t)input.size()), -1);
            for (size_t k = capacity; k < out.size(); ++k) {
                ASSERT_EQ(out[k], 0xEE);
            }
        }
        /* A good input into a too-small buffer fails and stays within it. */
        Bytes out(1000 + 64, 0xEE);
        // The good block opens to 30000 bytes, thirty times the capacity offered here.
        int32_t length = 1000;
        logtest::clearCaptured();
        EXPECT_EQ(p->uncompress(p, out.data(), &length, packed.data(), (uint32_t)packed.size()), -1);
        for (size_t k = 1000; k < out.size(); ++k) {
            ASSERT_EQ(out[k], 0xEE);
        }
        // LZ4's block decoder returns a negative value both for damaged input and for a full
        // output, so the plug-in cannot tell a small buffer apart and this message is not expected
        // from it.
        if (p != &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4) {
            EXPECT_TRUE(logged("The output buffer length is not enough"));
        }
    }
}

/* Our zlib output inflates with Python's zlib, and Python's output at every
 * level (and the default) inflates with ours. */
TEST_F(CompressionTest, ZlibInteroperatesWithPython)
{
    const auto *p = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    const Bytes data = sampleData(40000, 4);
    writeFile(path("plain"), data);
    Bytes packed(data.size() + 100);
    int32_t length = (int32_t)packed.size();
    ASSERT_EQ(p->compress(p, packed.data(), &length, data.data(), (uint32_t)data.size(), 7), 0);
    packed.resize((size_t)length);
    writeFile(path("ours.z"), packed);

    // The script first checks our output and then writes one file per level, py-1.z to py9.z,
    // where -1 is zlib's default level. A failed assert ends Python with a non-zero status, so the
    // run below checks the first direction.
    const std::string script = "import sys, zlib\n"
                               "d = sys.argv[1]\n"
                               "plain = open(d + '/plain', 'rb').read()\n"
                               "assert zlib.decompress(open(d + '/ours.z', 'rb').read()) == plain\n"
                               "for level in range(-1, 10):\n"
                               "    open('%s/py%d.z' % (d, level), 'wb').write(zlib.compress(plain, level))\n";
    writeFile(path("check.py"), Bytes(script.begin(), script.end()));
    ASSERT_EQ(run("python3 '" + path("check.py") + "' '" + tmpDir + "'"), 0);

    for (int level = -1; level <= 9; ++level) {
        const Bytes theirs = readFile(path(("py" + std::to_string(level) + ".z").c_str()));
        // readFile gives an empty result for a missing file; this stops the test here and not with
        // a less clear uncompress failure.
        ASSERT_FALSE(theirs.empty());
        Bytes out(data.size());
        int32_t outLength = (int32_t)out.size();
        ASSERT_EQ(p->uncompress(p, out.data(), &outLength, theirs.data(), (uint32_t)theirs.size()), 0) << level;
        EXPECT_EQ(out, data) << level;
    }
}

TEST_F(CompressionTest, Bzip2InteroperatesWithTheTool)
{
    const auto *p = &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2;
    // The 150000 bytes exceed bzip2's smallest block size of 100 k, so a tool reading or writing
    // at that setting has to deal with more than one block.
    const Bytes data = sampleData(150000, 5);
    writeFile(path("plain"), data);
    for (int32_t level : {1, 10}) {
        Bytes packed(data.size() + 1000);
        int32_t length = (int32_t)packed.size();
        ASSERT_EQ(p->compress(p, packed.data(), &length, data.data(), (uint32_t)data.size(), level), 0);
        packed.resize((size_t)length);
        writeFile(path("ours.bz2"), packed);
        // The status is that of cmp, which is 0 only when the decoded bytes equal the plain file.
        // Output that bzip2 rejects or cuts short therefore shows up as a difference.
        ASSERT_EQ(run("bzip2 -dc '" + path("ours.bz2") + "' | cmp -s - '" + path("plain") + "'"), 0);
    }
    ASSERT_EQ(run("bzip2 -c -9 '" + path("plain") + "' > '" + path("theirs.bz2") + "'"), 0);
    const Bytes theirs = readFile(path("theirs.bz2"));
    Bytes out(data.size());
    int32_t outLength = (int32_t)out.size();
    ASSERT_EQ(p->uncompress(p, out.data(), &outLength, theirs.data(), (uint32_t)theirs.size()), 0);
    EXPECT_EQ(out, data);
}

TEST_F(CompressionTest, Lz4InteroperatesWithTheBlockApi)
{
    const auto *p = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4;
    const Bytes data = sampleData(70000, 6);
    // LZ4_compressBound gives the largest size this input can take, so the compress call cannot
    // fail for lack of room.
    Bytes packed((size_t)LZ4_compressBound((int)data.size()));
    int32_t length = (int32_t)packed.size();
    ASSERT_EQ(p->compress(p, packed.data(), &length, data.data(), (uint32_t)data.size(), 10), 0);
    Bytes out(data.size());
    // The stock decoder gets the bytes exactly as the plug-in produced them, which shows that the
    // output is a bare LZ4 block without a header or length of the plug-in's own.
    ASSERT_EQ(LZ4_decompress_safe((const char *)packed.data(), (char *)out.data(), length, (int)out.size()),
              (int)data.size());
    EXPECT_EQ(out, data);

    Bytes theirs(packed.size());
    const int theirLength =
        LZ4_compress_default((const char *)data.data(), (char *)theirs.data(), (int)data.size(), (int)theirs.size());
    ASSERT_GT(theirLength, 0);
    // The buffer still holds the right answer from the first direction. It is zeroed so that an
    // uncompress call that writes nothing cannot pass the comparison.
    std::fill(out.begin(), out.end(), 0);
    int32_t outLength = (int32_t)out.size();
    ASSERT_EQ(p->uncompress(p, out.data(), &outLength, theirs.data(), (uint32_t)theirLength), 0);
    EXPECT_EQ(outLength, (int32_t)data.size());
    EXPECT_EQ(out, data);
}

/* ---- The zlib stream ------------------------------------------------------------------ */

class ZlibStreamTest : public CompressionTest {
protected:
    const ORXOsapiCompressionPlugin *z = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;

    // Opens a finished stream with the plug-in's one-shot uncompress. The buffer is one byte
    // larger than expected, so output that is too long comes back with the wrong size and fails
    // the caller's comparison. A failed call is recorded here but does not stop the test.
    Bytes inflateAll(const unsigned char *bytes, size_t length, size_t expected)
    {
        Bytes out(expected + 1);
        int32_t outLength = (int32_t)out.size();
        EXPECT_EQ(z->uncompress(z, out.data(), &outLength, bytes, (uint32_t)length), 0);
        out.resize((size_t)outLength);
        return out;
    }
};

TEST_F(ZlibStreamTest, BufferStreamBatches)
{
    Bytes buffer(4096);
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 1024;
    s.level = 10;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    // Kind 2 is neither a buffer nor a file stream: the result is -2 and the handle stays null, so
    // there is nothing to finalize.
    ASSERT_EQ(z->initializeStream(z, &h, 2, &s, 0), -2);
    EXPECT_EQ(h, nullptr);
    // A buffer stream can be created before its output is known. It becomes usable only after
    // setStream has been given a buffer and its capacity.
    ASSERT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), 0);
    ASSERT_NE(h, nullptr);

    /* No output buffer yet: setStream refuses. */
    EXPECT_EQ(z->setStream(z, &h, &s), -1);
    EXPECT_TRUE(logged("without a valid output buffer"));

    s.outputBuffer = buffer.data();
    s.output.capacity = (uint32_t)buffer.size();
    ASSERT_EQ(z->setStream(z, &h, &s), 0);

    const Bytes a = sampleData(3000, 7), b = sampleData(2000, 8);
    uint32_t written = 0;
    ASSERT_EQ(z->writeBytes(z, &written, h, a.data(), (uint32_t)a.size()), 0);
    EXPECT_GT(written, 0u);
    // The arguments format to "count=42;", which is 9 bytes. The bytes read are then 3000 + 9 +
    // 2000 = 5009, counted before compression.
    ASSERT_EQ(z->writeFormattedString(z, &written, h, "%s=%d;", "count", 42), 0);
    ASSERT_EQ(z->writeBytes(z, &written, h, b.data(), (uint32_t)b.size()), 0);
    uint32_t read = 0;
    z->getTotalBytesRead(z, &read, h);
    EXPECT_EQ(read, a.size() + 9 + b.size());

    uint32_t total = 0;
    ASSERT_EQ(z->flushStream(z, &total, h), 0);
    // The flush ends the batch and sets the count of bytes read back to 0; the size of the
    // finished stream is returned in total.
    z->getTotalBytesRead(z, &read, h);
    EXPECT_EQ(read, 0u);
    Bytes expected = a;
    const char *text = "count=42;";
    expected.insert(expected.end(), text, text + 9);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(inflateAll(buffer.data(), total, expected.size()), expected);

    /* A second batch after a reset. */
    ASSERT_EQ(z->setStream(z, &h, &s), 0);
    // After the reset the stream starts again at the beginning of the same buffer, and the result
    // must open on its own, with nothing left over from the first batch.
    ASSERT_EQ(z->writeBytes(z, &written, h, b.data(), (uint32_t)b.size()), 0);
    ASSERT_EQ(z->flushStream(z, &total, h), 0);
    EXPECT_EQ(inflateAll(buffer.data(), total, b.size()), b);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
    // Finalizing a null handle succeeds and does nothing, so clean-up code needs no check of its
    // own.
    EXPECT_EQ(z->finalizeStream(z, nullptr), 0);
}

TEST_F(ZlibStreamTest, BufferStreamOverflowRestoresAndRetries)
{
    std::mt19937 rng(9);
    // Random bytes do not compress, so 3000 of them are sure to exceed the 256-byte buffer.
    Bytes noise(3000);
    for (auto &c : noise) {
        c = (unsigned char)rng();
    }
    Bytes small(256), large(8192);
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 512;
    s.level = 5;
    s.outputBuffer = small.data();
    s.output.capacity = (uint32_t)small.size();
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), 0);
    ASSERT_EQ(z->setStream(z, &h, &s), 0);
    const Bytes head = sampleData(100, 10);
    uint32_t written = 0;
    ASSERT_EQ(z->writeBytes(z, &written, h, head.data(), (uint32_t)head.size()), 0);
    // The count is taken after one accepted write of 100 bytes. It is compared again after the
    // refused write, which must not add to it.
    uint32_t readBefore = 0;
    z->getTotalBytesRead(z, &readBefore, h);

    /* Incompressible data larger than the room: -3, counters as before. */
    EXPECT_EQ(z->writeBytes(z, &written, h, noise.data(), (uint32_t)noise.size()), -3);
    uint32_t readAfter = 0;
    z->getTotalBytesRead(z, &readAfter, h);
    EXPECT_EQ(readAfter, readBefore);

    /* A write that would leave fewer than 6 bytes of room is refused too. */
    ASSERT_EQ(z->setStream(z, &h, &s), 0);
    int refusedAt = -1;
    // Each size is tried on a freshly reset stream, so written alone tells how much of the 256
    // bytes is used. A write that uses 250 leaves 6 and is accepted; one that would use 251 is
    // refused. A refusal has to come by the end, as 260 random bytes cannot fit.
    for (int size = 150; size <= 260; ++size) {
        if (z->setStream(z, &h, &s) != 0) {
            break;
        }
        if (z->writeBytes(z, &written, h, noise.data(), (uint32_t)size) == -3) {
            refusedAt = size;
            break;
        }
        EXPECT_GE((uint32_t)small.size() - written, 6u) << size;
    }
    EXPECT_GT(refusedAt, 0);

    /* The same write succeeds after setStream with a larger buffer. */
    s.outputBuffer = large.data();
    s.output.capacity = (uint32_t)large.size();
    ASSERT_EQ(z->setStream(z, &h, &s), 0);
    // These are the same 3000 bytes that were refused above; the handle carries on after refusals
    // as soon as it has room.
    ASSERT_EQ(z->writeBytes(z, &written, h, noise.data(), (uint32_t)noise.size()), 0);
    uint32_t total = 0;
    ASSERT_EQ(z->flushStream(z, &total, h), 0);
    EXPECT_EQ(inflateAll(large.data(), total, noise.size()), noise);

    /* A flush without room for the end of the stream (header and checksum): -3. */
    Bytes tiny(2);
    s.outputBuffer = tiny.data();
    s.output.capacity = (uint32_t)tiny.size();
    ASSERT_EQ(z->setStream(z, &h, &s), 0);
    logtest::clearCaptured();
    EXPECT_EQ(z->flushStream(z, &total, h), -3);
    EXPECT_TRUE(logged("Not enough space to finalize the compressed stream"));
    // A stream whose flush failed is still finalized normally, so the caller has to release the
    // handle in this case too.
    EXPECT_EQ(z->finalizeStream(z, h), 0);
}

/* A refused write leaves nothing in the stream: the flush after it opens
 * with stock zlib and holds exactly the accepted writes, whatever the room
 * and the mix of compressible and incompressible writes. */
TEST_F(ZlibStreamTest, RefusedWriteThenFlushOpensWithStockZlib)
{
    std::mt19937 rng(21);
    // The capacities range from smaller than the chunk size of 256 to many times larger, so
    // refusals happen both on the first writes and deep inside a batch.
    const size_t capacities[] = {64, 300, 1024, 5000, 40000};
    for (const size_t capacity : capacities) {
        for (const int level : {0, 1, 5, 10}) {
            Bytes buffer(capacity);
            ORXOsapiCompressionStreamProperty s = {};
            s.chunkSize = 256;
            s.level = level;
            s.outputBuffer = buffer.data();
            s.output.capacity = (uint32_t)buffer.size();
            ORXOsapiCompressionStreamHandle *h = nullptr;
            ASSERT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), 0);
            ASSERT_EQ(z->setStream(z, &h, &s), 0);
            Bytes accepted;
            uint64_t reported = 0;
            int refusals = 0;
            for (int i = 0; i < 40; ++i) {
                // Sizes run from 1 to capacity / 2 + 1, so 1 to 33 for a capacity of 64. Half the
                // pieces are text-like and the other half start out as zeros.
                Bytes piece = (rng() % 2 == 0) ? sampleData(1 + rng() % (capacity / 2 + 1), (unsigned)rng())
                                               : Bytes(1 + rng() % (capacity / 2 + 1));
                // A first byte of 0 marks the zero-filled pieces, which are now turned into random
                // bytes that do not compress. A text-like piece that happens to begin with 0 is
                // replaced as well, which does no harm.
                if (piece.size() > 0 && piece[0] == 0) {
                    for (auto &c : piece) {
                        c = (unsigned char)rng();
                    }
                }
                uint32_t written = 0;
                const int32_t rc = z->writeBytes(z, &written, h, piece.data(), (uint32_t)piece.size());
                ASSERT_TRUE(rc == 0 || rc == -3) << rc;
                // Only accepted pieces are added to the expected content. A refused one must leave
                // no trace, so the final comparison fails if even part of it got into the stream.
                if (rc == 0) {
                    accepted.insert(accepted.end(), piece.begin(), piece.end());
                    reported += written;
                } else {
                    ++refusals;
                }
            }
            // Without at least one refusal the test would prove nothing. Forty pieces of about a
            // quarter of the capacity each, half of them incompressible, add up to several times
            // the room.
            EXPECT_GT(refusals, 0) << capacity;
            uint32_t total = 0;
            ASSERT_EQ(z->flushStream(z, &total, h), 0) << capacity << " level " << level;
            // The sum reported by the writes may be below the total, because the flush still adds
            // the end of the stream.
            EXPECT_LE(reported, (uint64_t)total);
            uLongf outLength = (uLongf)accepted.size() + 16;
            Bytes out(outLength);
            // This is zlib's own function, called directly. It returns Z_OK only for a complete
            // stream with a correct checksum, so a stream that was cut or left open fails here.
            ASSERT_EQ(::uncompress(out.data(), &outLength, buffer.data(), total), Z_OK)
                << capacity << " level " << level;
            out.resize(outLength);
            EXPECT_EQ(out, accepted) << capacity << " level " << level;
            EXPECT_EQ(z->finalizeStream(z, h), 0);
        }
    }
}

TEST_F(ZlibStreamTest, FormattedStringGrowsItsBuffer)
{
    Bytes buffer(65536);
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 256;
    s.level = -1;
    s.outputBuffer = buffer.data();
    s.output.capacity = (uint32_t)buffer.size();
    ORXOsapiCompressionStreamHandle *h = nullptr;
    // The buffer is already set in s and 1 is passed as the last argument; the writes below then
    // work without a setStream call in between.
    ASSERT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 1), 0);
    uint32_t written = 0;
    std::string expected;
    ASSERT_EQ(z->writeFormattedString(z, &written, h, "%s", "short"), 0);
    expected += "short";
    // The formatted text is 5002 bytes with its brackets, far above the chunk size of 256. The
    // short strings before and after show that the switch in size loses nothing and leaves nothing
    // behind.
    const std::string longText(5000, 'q');
    ASSERT_EQ(z->writeFormattedString(z, &written, h, "[%s]", longText.c_str()), 0);
    expected += "[" + longText + "]";
    ASSERT_EQ(z->writeFormattedString(z, &written, h, "%d", 7), 0);
    expected += "7";
    uint32_t total = 0;
    ASSERT_EQ(z->flushStream(z, &total, h), 0);
    const Bytes out = inflateAll(buffer.data(), total, expected.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
}

TEST_F(ZlibStreamTest, FileStreamInflatesWithPython)
{
    const Bytes data = sampleData(100000, 11);
    writeFile(path("plain"), data);
    FILE *f = fopen(path("out.z").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 16384;
    s.level = 10;
    s.output.file = f;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(z->initializeStream(z, &h, FILE_STREAM_KIND, &s, 1), 0);
    uint32_t written = 0;
    // The 100000 bytes go in as 14 writes of 7000 and one of 2000. The pieces do not line up with
    // the chunk size of 16384, so chunks have to be filled across writes.
    for (size_t at = 0; at < data.size(); at += 7000) {
        const size_t n = std::min<size_t>(7000, data.size() - at);
        ASSERT_EQ(z->writeBytes(z, &written, h, data.data() + at, (uint32_t)n), 0);
    }
    uint32_t total = 0;
    ASSERT_EQ(z->flushStream(z, &total, h), 0);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
    // The file belongs to the test and is closed after the stream is finalized. Its size is only
    // read after the close, because stdio may hold back bytes until then.
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(readFile(path("out.z")).size(), total);
    // sys.exit receives the result of the comparison: False when the contents are equal, which is
    // status 0, and True, status 1, when they differ.
    ASSERT_EQ(run("python3 -c \"import sys,zlib; "
                  "sys.exit(zlib.decompress(open(sys.argv[1],'rb').read()) != "
                  "open(sys.argv[2],'rb').read())\" '" +
                  path("out.z") + "' '" + path("plain") + "'"),
              0);
}

/* A FILE that cannot take the bytes (a full disk) fails the write or the
 * flush instead of passing for a complete compressed file. */
TEST_F(ZlibStreamTest, FileStreamReportsWriteErrors)
{
    // On Linux this device accepts an open but fails each write with a "no space" error. Where it
    // does not exist the test is skipped.
    FILE *full = fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "/dev/full not available";
    }
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 1024;
    s.level = 1;
    s.output.file = full;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(z->initializeStream(z, &h, FILE_STREAM_KIND, &s, 0), 0);
    uint32_t written = 0, total = 0;
    /* Small: stays in stdio's buffer, so only the flush can notice. */
    ASSERT_EQ(z->writeBytes(z, &written, h, "hello", 5), 0);
    // Clearing the log makes sure that the message checked below comes from the flush and not from
    // the write before it.
    logtest::clearCaptured();
    EXPECT_EQ(z->flushStream(z, &total, h), -1);
    EXPECT_TRUE(logged("write of the compressed bytes to the file"));
    EXPECT_EQ(z->finalizeStream(z, h), 0);

    /* Unbuffered: the write itself fails. */
    clearerr(full);
    // With stdio buffering off, bytes handed to the FILE go straight to the device, so the error
    // is already known during writeBytes.
    setvbuf(full, nullptr, _IONBF, 0);
    std::mt19937 rng(12);
    Bytes noise(5000);
    for (auto &c : noise) {
        c = (unsigned char)rng();
    }
    h = nullptr;
    ASSERT_EQ(z->initializeStream(z, &h, FILE_STREAM_KIND, &s, 0), 0);
    EXPECT_EQ(z->writeBytes(z, &written, h, noise.data(), (uint32_t)noise.size()), -1);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
    // The result is not checked, since the device refuses whatever may still be pending.
    fclose(full);
}

TEST_F(ZlibStreamTest, InitializeFailuresAndOverhead)
{
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 128;
    s.level = 12;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    /* An invalid level leaves a handle for the caller to finalize. */
    EXPECT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), -1);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
    s.level = 1;
    s.chunkSize = 0;
    // The handle was finalized above, so it is set to null first; the check after the call then
    // shows that a chunk size of 0 creates no handle, unlike the invalid level.
    h = nullptr;
    EXPECT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), -1);
    EXPECT_EQ(h, nullptr);

    // The rows agree with 11 + count x (6 + 5 x (size / 16383 + 1)) in whole numbers. One write of
    // 16382 gives 11 + 6 + 5 = 22, while 16383 adds another 5 and gives 27. Two of 32768 give 11 +
    // 2 x (6 + 15) = 53, and no writes at all leave only the 11.
    struct {
        uint32_t size;
        int32_t count;
        uint32_t overhead;
    } cases[] = {{16382, 1, 22}, {16383, 1, 27}, {16384, 1, 27}, {32768, 2, 53}, {40000, 3, 74}, {1, 0, 11}};
    for (const auto &c : cases) {
        uint32_t overhead = 0;
        EXPECT_EQ(z->getStreamMaxOverhead(z, &overhead, c.size, c.count), 0);
        EXPECT_EQ(overhead, c.overhead) << c.size << "x" << c.count;
    }
}

/* ---- The gathering buffer streams of bzip2 and LZ4 ------------------------------------ */

struct GatheringCase {
    const char *name;
    const ORXOsapiCompressionPlugin *plugin;
    /* The stock library's decoder of one whole block; the decoded length or -1. */
    int (*stockUncompress)(const Bytes &packed, Bytes &out);
};

// length holds the capacity going in and the decoded size coming out. The cast drops const only
// because the library's parameter is declared without it; the input is not changed. Any result
// other than BZ_OK becomes -1.
int bzip2Stock(const Bytes &packed, Bytes &out)
{
    unsigned int length = (unsigned int)out.size();
    if (BZ2_bzBuffToBuffDecompress((char *)out.data(), &length, (char *)packed.data(), (unsigned int)packed.size(), 0,
                                   0) != BZ_OK) {
        return -1;
    }
    return (int)length;
}

int lz4Stock(const Bytes &packed, Bytes &out)
{
    return LZ4_decompress_safe((const char *)packed.data(), (char *)out.data(), (int)packed.size(), (int)out.size());
}

// Runs each TEST_P below once per plug-in. gtest sets the parameter before it builds the fixture,
// so GetParam can already be used to initialize p.
class GatheringStreamTest : public CompressionTest, public ::testing::WithParamInterface<GatheringCase> {
protected:
    const ORXOsapiCompressionPlugin *p = GetParam().plugin;

    /* Flushes h into its buffer and checks that the output opens, with the
     * plug-in and with the stock library, to expected. */
    void flushAndCheck(ORXOsapiCompressionStreamHandle *h, const Bytes &buffer, const Bytes &expected,
                       uint64_t reservedSum)
    {
        uint32_t total = 0;
        ASSERT_EQ(p->flushStream(p, &total, h), 0);
        // What the writes report is room set aside for the worst case, not bytes produced. The
        // finished block must stay within the sum of these reservations.
        EXPECT_LE(total, reservedSum);
        // The start value 99 shows that the 0 expected below is really stored by the call.
        uint32_t read = 99;
        EXPECT_EQ(p->getTotalBytesRead(p, &read, h), 0);
        EXPECT_EQ(read, 0u);
        const Bytes packed(buffer.begin(), buffer.begin() + total);
        // The 16 spare bytes let output that is too long come back with its true length and fail
        // the comparison. The same is done for the stock decoder below.
        Bytes out(expected.size() + 16);
        int32_t outLength = (int32_t)out.size();
        ASSERT_EQ(p->uncompress(p, out.data(), &outLength, packed.data(), (uint32_t)packed.size()), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outLength), expected);
        Bytes stock(expected.size() + 16);
        const int stockLength = GetParam().stockUncompress(packed, stock);
        ASSERT_EQ(stockLength, (int)expected.size());
        EXPECT_EQ(Bytes(stock.begin(), stock.begin() + stockLength), expected);
    }
};

TEST_P(GatheringStreamTest, BatchesOpenWithTheStockLibrary)
{
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 16384;
    s.level = 10;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(p->initializeStream(p, &h, BUFFER_STREAM_KIND, &s, 0), 0);
    ASSERT_NE(h, nullptr);
    uint32_t written = 0;
    /* No output buffer yet: writes and setStream refuse. */
    EXPECT_EQ(p->writeBytes(p, &written, h, "x", 1), -1);
    EXPECT_EQ(p->setStream(p, &h, &s), -1);

    Bytes buffer(64 * 1024);
    s.outputBuffer = buffer.data();
    s.output.capacity = (uint32_t)buffer.size();
    for (int batch = 0; batch < 2; ++batch) {
        // Both rounds use the same handle and buffer, so the second one shows that setStream
        // begins a clean batch after a flush.
        ASSERT_EQ(p->setStream(p, &h, &s), 0);
        Bytes expected;
        uint64_t reservedSum = 0;
        for (unsigned piece = 0; piece < 20; ++piece) {
            // The pieces grow from 100 to 803 bytes and make 9030 in all. With the 19 bytes of
            // formatted text, the count of bytes read must reach 9049.
            const Bytes data = sampleData(100 + 37 * piece, piece + 10 * (unsigned)batch);
            ASSERT_EQ(p->writeBytes(p, &written, h, data.data(), (uint32_t)data.size()), 0);
            reservedSum += written;
            expected.insert(expected.end(), data.begin(), data.end());
        }
        // An empty write with a null pointer is accepted and must not change the content. Its
        // reported size is still added, in case room is reserved for it.
        ASSERT_EQ(p->writeBytes(p, &written, h, nullptr, 0), 0);
        reservedSum += written;
        ASSERT_EQ(p->writeFormattedString(p, &written, h, "sample %d of %s", 42, "writer"), 0);
        reservedSum += written;
        const char *text = "sample 42 of writer";
        expected.insert(expected.end(), text, text + strlen(text));
        EXPECT_LE(reservedSum, buffer.size());
        uint32_t read = 0;
        ASSERT_EQ(p->getTotalBytesRead(p, &read, h), 0);
        EXPECT_EQ(read, (uint32_t)expected.size());
        flushAndCheck(h, buffer, expected, reservedSum);
        /* The flush detached the buffer: a write before setStream fails. */
        EXPECT_EQ(p->writeBytes(p, &written, h, "x", 1), -1);
    }
    /* An empty batch flushes to a block that opens to nothing. */
    ASSERT_EQ(p->setStream(p, &h, &s), 0);
    // No write reserved anything in this batch, so the largest value is passed and the check
    // against the reserved sum always holds.
    flushAndCheck(h, buffer, Bytes(), 0xFFFFFFFFu);
    EXPECT_EQ(p->finalizeStream(p, h), 0);
    EXPECT_EQ(p->finalizeStream(p, nullptr), 0);
}

TEST_P(GatheringStreamTest, WriteThatDoesNotFitChangesNothing)
{
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 16384;
    s.level = -1;
    Bytes small(1200);
    s.outputBuffer = small.data();
    s.output.capacity = (uint32_t)small.size();
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(p->initializeStream(p, &h, BUFFER_STREAM_KIND, &s, 1), 0);
    Bytes accepted;
    uint64_t reservedSum = 0;
    uint32_t written = 0;
    const Bytes piece = sampleData(100, 77);
    int32_t rc = 0;
    // Writes the same 100 bytes until one is refused. The check inside the loop ends the test if
    // the accepted data ever reaches the 1200 bytes of the buffer, which would mean that no room
    // is kept back for the worst case.
    while ((rc = p->writeBytes(p, &written, h, piece.data(), (uint32_t)piece.size())) == 0) {
        reservedSum += written;
        accepted.insert(accepted.end(), piece.begin(), piece.end());
        ASSERT_LT(accepted.size(), small.size());
    }
    EXPECT_EQ(rc, -3);
    // A refused write also sets its reported size to 0, so a caller that keeps adding up the sizes
    // stays correct.
    EXPECT_EQ(written, 0u);
    EXPECT_GT(accepted.size(), 0u);
    // The format produces 900 digits, more than the room left once a 100-byte write has been
    // refused. It shows that the formatted path refuses in the same way.
    EXPECT_EQ(p->writeFormattedString(p, &written, h, "%0900d", 1), -3);
    uint32_t read = 0;
    ASSERT_EQ(p->getTotalBytesRead(p, &read, h), 0);
    EXPECT_EQ(read, (uint32_t)accepted.size());
    // The stream is flushed after two refusals and must open to the accepted writes alone.
    flushAndCheck(h, small, accepted, reservedSum);

    /* The same write fits a larger buffer. */
    Bytes large(64 * 1024);
    s.outputBuffer = large.data();
    s.output.capacity = (uint32_t)large.size();
    ASSERT_EQ(p->setStream(p, &h, &s), 0);
    // The accepted data and the refused piece now go in as one write, so its reported size is the
    // whole reservation passed to the check below.
    Bytes expected = accepted;
    expected.insert(expected.end(), piece.begin(), piece.end());
    ASSERT_EQ(p->writeBytes(p, &written, h, expected.data(), (uint32_t)expected.size()), 0);
    flushAndCheck(h, large, expected, written);
    EXPECT_EQ(p->finalizeStream(p, h), 0);
}

TEST_P(GatheringStreamTest, KindsLevelsAndOverhead)
{
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 16384;
    s.level = 10;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    // bzip2 and LZ4 offer only buffer streams. A file stream gets the same -2 and null handle as
    // an unknown kind.
    EXPECT_EQ(p->initializeStream(p, &h, FILE_STREAM_KIND, &s, 0), -2);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(p->initializeStream(p, &h, 2, &s, 0), -2);
    EXPECT_EQ(h, nullptr);
    /* A refused level leaves a handle for the caller to finalize. */
    for (int32_t level : {0, 11}) {
        s.level = level;
        const int32_t rc = p->initializeStream(p, &h, BUFFER_STREAM_KIND, &s, 0);
        EXPECT_EQ(rc, level == 0 ? -2 : -1);
        EXPECT_TRUE(logged("Passed non valid compression level"));
        EXPECT_EQ(p->finalizeStream(p, h), 0);
        h = nullptr;
    }
    /* The worst-case growth of the writes' sum as one block. */
    uint32_t overhead = 0;
    const uint64_t total = 3u * 40000u;
    // For three writes of 40000 the total is 120000. LZ4 then needs 120000 / 255 + 16 = 486 extra
    // bytes and bzip2 120000 / 100 + 600 = 1800. The bound is for one block holding everything,
    // not for three separate ones.
    ASSERT_EQ(p->getStreamMaxOverhead(p, &overhead, 40000, 3), 0);
    if (p == &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4) {
        EXPECT_EQ(overhead, (uint32_t)(LZ4_compressBound((int)total) - (int)total));
    } else {
        EXPECT_EQ(overhead, (uint32_t)(total / 100 + 600));
    }
    // The product of these arguments is far beyond 32 bits. The result stays at the largest
    // uint32_t value and does not wrap round to a small one that a caller would take for enough.
    ASSERT_EQ(p->getStreamMaxOverhead(p, &overhead, 0xFFFFFFFFu, 0x7FFFFFFF), 0);
    EXPECT_EQ(overhead, 0xFFFFFFFFu);
}

// The lambda turns the name field into the test's suffix, so it must be unique here and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Plugins, GatheringStreamTest,
                         ::testing::Values(GatheringCase{"Bzip2", &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, bzip2Stock},
                                           GatheringCase{"Lz4", &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4, lz4Stock}),
                         [](const ::testing::TestParamInfo<GatheringCase> &caseInfo) { return caseInfo.param.name; });

/* The stream's worst-case overhead against outside judges: at least zlib's
 * own bounds (compressBound, deflateBound for the stream's window and
 * memory level at each level) for one write, over dense ranges around the
 * block sizes; and a buffer of exactly writes x size + overhead takes
 * every write of incompressible data and the flush, the result opening
 * with stock zlib. */
TEST_F(ZlibStreamTest, MaxOverheadCoversZlibBoundsAndRealStreams)
{
    // The ranges hold 3105 sizes, and 1 MiB is added as the last one.
    std::vector<uint32_t> sizes;
    const uint32_t ranges[][2] = {{0, 700}, {16000, 16800}, {32400, 33200}, {49000, 49300}, {65300, 65800}};
    for (const auto &r : ranges) {
        for (uint32_t n = r[0]; n <= r[1]; ++n) sizes.push_back(n);
    }
    sizes.push_back(1u << 20);
    std::mt19937 rng(33);
    // Writes start at offsets 0, 7919 and 15838, so each gets different bytes. Two MiB are enough
    // for the largest size, 1 MiB, at the last of these offsets.
    Bytes noise((1u << 20) * 2);
    for (auto &c : noise) c = (unsigned char)rng();
    for (const int level : {-1, 0, 1, 10}) {
        z_stream reference;
        memset(&reference, 0, sizeof(reference));
        // Turns the stream's level into zlib's own: 1 stays 1 and 10 becomes 9, as in the level
        // translation test. The reference must use the same level, because deflateBound depends on
        // it.
        const int zlevel = level == -1 ? Z_DEFAULT_COMPRESSION : level == 0 ? 0 : (level == 1 ? 1 : 9);
        ASSERT_EQ(deflateInit2(&reference, zlevel, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        for (const uint32_t n : sizes) {
            uint32_t overhead = 0;
            ASSERT_EQ(z->getStreamMaxOverhead(z, &overhead, n, 1), 0);
            // The sum is formed in 64 bits so that it cannot wrap. A caller who allocates size
            // plus overhead then has at least the room that zlib itself asks for.
            ASSERT_GE((uint64_t)n + overhead, (uint64_t)compressBound(n)) << n;
            ASSERT_GE((uint64_t)n + overhead, (uint64_t)deflateBound(&reference, n)) << n << " level " << level;
        }
        deflateEnd(&reference);

        ORXOsapiCompressionStreamProperty s = {};
        s.chunkSize = 1024;
        s.level = level;
        ORXOsapiCompressionStreamHandle *h = nullptr;
        ASSERT_EQ(z->initializeStream(z, &h, BUFFER_STREAM_KIND, &s, 0), 0);
        // Real streams are run for one size in 37, which makes 84 of them. The bound checks above
        // cover the whole list, including the last entry of 1 MiB.
        for (size_t i = 0; i < sizes.size(); i += 37) {
            const uint32_t n = sizes[i];
            for (const int32_t count : {1, 3}) {
                uint32_t overhead = 0;
                ASSERT_EQ(z->getStreamMaxOverhead(z, &overhead, n, count), 0);
                // The buffer has no byte more than promised. With three writes the overhead is
                // asked for all of them together, so the cost per write has to be included in it.
                Bytes buffer((size_t)n * (size_t)count + overhead);
                s.outputBuffer = buffer.data();
                s.output.capacity = (uint32_t)buffer.size();
                ASSERT_EQ(z->setStream(z, &h, &s), 0);
                Bytes expected;
                for (int32_t w = 0; w < count; ++w) {
                    const unsigned char *piece = noise.data() + (size_t)w * 7919u;
                    uint32_t written = 0;
                    ASSERT_EQ(z->writeBytes(z, &written, h, piece, n), 0) << n << "x" << count << " level " << level;
                    expected.insert(expected.end(), piece, piece + n);
                }
                uint32_t total = 0;
                ASSERT_EQ(z->flushStream(z, &total, h), 0) << n << "x" << count << " level " << level;
                ASSERT_LE(total, buffer.size());
                // One extra byte keeps the buffer non-empty when the size is 0 and lets output
                // that is too long be noticed.
                uLongf outLength = (uLongf)expected.size() + 1;
                Bytes out(outLength);
                ASSERT_EQ(::uncompress(out.data(), &outLength, buffer.data(), total), Z_OK) << n;
                out.resize(outLength);
                ASSERT_EQ(out, expected) << n << "x" << count << " level " << level;
            }
        }
        EXPECT_EQ(z->finalizeStream(z, h), 0);
    }
}

/* discardLastWrite of every buffer stream: the write taken back leaves
 * nothing in the compressed data nor in the bytes read, the stream goes on
 * from there, and what the flush produces opens with the stock library to
 * exactly the writes that were kept. Only the last write can be taken back,
 * and none after a flush or setStream. */
struct DiscardCase {
    const char *name;
    const ORXOsapiCompressionPlugin *plugin;
    int (*stockUncompress)(const Bytes &packed, Bytes &out);
};

// Same contract as the bzip2 and LZ4 decoders above: the decoded length, or -1 for anything zlib
// does not accept as a complete stream.
int zlibStock(const Bytes &packed, Bytes &out)
{
    uLongf length = (uLongf)out.size();
    if (::uncompress(out.data(), &length, packed.data(), (uLong)packed.size()) != Z_OK) return -1;
    return (int)length;
}

class DiscardLastWriteTest : public CompressionTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardLastWriteTest, TakesTheLastWriteBackOutOfTheStream)
{
    const ORXOsapiCompressionPlugin *p = GetParam().plugin;
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 1024;
    s.level = 5;
    Bytes buffer(64 * 1024);
    s.outputBuffer = buffer.data();
    s.output.capacity = (uint32_t)buffer.size();
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(p->initializeStream(p, &h, BUFFER_STREAM_KIND, &s, 0), 0);
    /* Which writes to take back: none, the first, a middle one, the last,
     * every one, and two in a row (the second has nothing to take back). */
    const std::vector<std::vector<int>> plans = {{}, {0}, {2}, {5}, {0, 1, 2, 3, 4, 5}, {1, -1}};
    std::mt19937 rng(41);
    for (const auto &plan : plans) {
        ASSERT_EQ(p->setStream(p, &h, &s), 0);
        EXPECT_EQ(p->discardLastWrite(p, h), -1) << "nothing written yet";
        Bytes kept;
        for (int i = 0; i < 6; ++i) {
            // Six writes of 50 to 3049 bytes come to at most 18294, so the 64 KiB buffer never
            // causes a refusal. Odd-numbered writes are random bytes, so both compressible and
            // incompressible ones are taken back.
            Bytes piece = sampleData(50 + rng() % 3000, (unsigned)rng());
            if (i % 2 == 1) {
                for (auto &c : piece) c = (unsigned char)rng();
            }
            uint32_t written = 0;
            ASSERT_EQ(p->writeBytes(p, &written, h, piece.data(), (uint32_t)piece.size()), 0);
            if (std::find(plan.begin(), plan.end(), i) != plan.end()) {
                ASSERT_EQ(p->discardLastWrite(p, h), 0);
                if (plan.back() == -1) {
                    EXPECT_EQ(p->discardLastWrite(p, h), -1) << "only the last write";
                }
            } else {
                kept.insert(kept.end(), piece.begin(), piece.end());
            }
            uint32_t read = 0;
            ASSERT_EQ(p->getTotalBytesRead(p, &read, h), 0);
            // Checked after each write, so a discard that fails to restore the count is reported
            // at once. With plan {2}, the count after write 2 must equal the sum of writes 0 and
            // 1.
            ASSERT_EQ(read, kept.size()) << "after write " << i;
        }
        uint32_t total = 0;
        ASSERT_EQ(p->flushStream(p, &total, h), 0);
        EXPECT_EQ(p->discardLastWrite(p, h), -1) << "after the flush";
        // Only the bytes reported by the flush are opened. When all six writes were taken back,
        // the result must still be a valid block that opens to 0 bytes.
        const Bytes packed(buffer.begin(), buffer.begin() + total);
        Bytes out(kept.size() + 16);
        const int opened = GetParam().stockUncompress(packed, out);
        ASSERT_EQ(opened, (int)kept.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + opened), kept);
    }
    EXPECT_EQ(p->finalizeStream(p, h), 0);
}

TEST_F(ZlibStreamTest, AFileStreamCannotTakeAWriteBack)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    ORXOsapiCompressionStreamProperty s = {};
    s.chunkSize = 256;
    s.level = 1;
    s.output.file = file;
    ORXOsapiCompressionStreamHandle *h = nullptr;
    ASSERT_EQ(z->initializeStream(z, &h, FILE_STREAM_KIND, &s, 0), 0);
    uint32_t written = 0;
    ASSERT_EQ(z->writeBytes(z, &written, h, "abc", 3), 0);
    // A file stream does not support taking a write back and answers -2, while a null handle is an
    // error and gives -1. The stream is then finalized without a flush, which also succeeds.
    EXPECT_EQ(z->discardLastWrite(z, h), -2);
    EXPECT_EQ(z->discardLastWrite(z, nullptr), -1);
    EXPECT_EQ(z->finalizeStream(z, h), 0);
    fclose(file);
}

// Unlike the gathering tests, zlib is included here, so all three plug-ins have to follow the same
// rules for taking a write back.
INSTANTIATE_TEST_SUITE_P(Plugins, DiscardLastWriteTest,
                         ::testing::Values(DiscardCase{"Zlib", &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, zlibStock},
                                           DiscardCase{"Bzip2", &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, bzip2Stock},
                                           DiscardCase{"Lz4", &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4, lz4Stock}),
                         [](const ::testing::TestParamInfo<DiscardCase> &caseInfo) { return caseInfo.param.name; });

} // namespace
