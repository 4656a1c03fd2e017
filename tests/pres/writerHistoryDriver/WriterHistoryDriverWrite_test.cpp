/* The write path of the writer-history driver: the inline-QoS list of a
 * sample, the reader-GUID byte order by peer version, sample serialization
 * with padding and MD5, and compression checked against the stock zlib,
 * bzip2 and lz4 libraries. */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lz4.h>
#include <string.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "cdr/stream/Stream.h"
#include "osapi/compression/Compression.h"
#include "osapi/hash/Hash.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "support/LogFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

/* The driver fields the write path reads; nothing else is set. */
class WriteTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the log masks below are changed only after it has
        // run.
        LogFixture::SetUp();
        PRESLog_g_instrumentationMask = 0x3Fu;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // The zeroed driver means no compressor, no compression threshold, no participant and all
        // compliance masks off. Each test then turns on just the fields it is about, so a new test
        // should not expect any other default.
        memset(&driver, 0, sizeof(driver));
        memset(&typePlugin, 0, sizeof(typePlugin));
        driver.typePlugin = &typePlugin;
        // Kept distinct from the GUIDs the tests pass in, because the inline QoS code compares
        // original-writer GUIDs with this one.
        driver.virtualGuid = {1, 2, 3, 0x102};
        // Both names turn up in log messages that later tests match word for word, so changing
        // them here breaks those checks.
        driver.property.topicName = (char *)"Square";
        driver.property.typeName = (char *)"Shape";
    }

    PRESWriterHistoryDriver driver;
    PRESTypePlugin typePlugin;
};

// Assembles the value byte by byte, so the result does not depend on the byte order of the host
// running the test.
uint16_t be16(const unsigned char *p) { return (uint16_t)((p[0] << 8) | p[1]); }

uint32_t be32(const unsigned char *p) { return ((uint32_t)be16(p) << 16) | be16(p + 2); }

uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// One entry of a parsed list. The value is a copy of the raw bytes, so each check picks the byte
// order it expects: GUID words and counts are not written the same way.
struct Parameter {
    uint16_t pid;
    std::vector<unsigned char> value;
};

/* Reads a little-endian parameter list up to its sentinel (checked). */
std::vector<Parameter> parseList(const unsigned char *p, size_t length)
{
    std::vector<Parameter> list;
    size_t at = 0;
    // Each entry is a 4-byte header (pid, length) followed by its value. The loop needs a whole
    // header before it reads one, and a list that runs out without pid 1 ends in the failure
    // below.
    while (at + 4 <= length) {
        const uint16_t pid = le16(p + at);
        const uint16_t len = le16(p + at + 2);
        if (pid == 1) {
            EXPECT_EQ(len, 0);
            return list;
        }
        EXPECT_LE(at + 4 + len, length);
        list.push_back({pid, std::vector<unsigned char>(p + at + 4, p + at + 4 + len)});
        // Only the stated length is skipped and no alignment is added, so a length that leaves out
        // its own padding would make the next header be read from the wrong place.
        at += 4 + len;
    }
    ADD_FAILURE() << "no sentinel";
    return list;
}

std::vector<uint16_t> pids(const std::vector<Parameter> &list)
{
    std::vector<uint16_t> out;
    for (const auto &p : list) out.push_back(p.pid);
    return out;
}

// Gives a stream whose words go out unswapped and are labelled little-endian, which agree on a
// little-endian host. The fields are set after the init call so that these values are the ones in
// force when serialization starts.
void initLittleEndianStream(ORXCdrStream *stream, char *buffer, uint32_t size)
{
    ORXXCdrStream_initWithBuffer(stream, buffer, size);
    stream->endianness = ORX_CDR_LITTLE_ENDIAN;
    stream->needByteSwap = 0;
    stream->zeroOnAlign = 1;
}

TEST_F(WriteTest, ReaderGuidByteOrderFollowsPeerVersion)
{
    struct Case {
        int32_t setting;
        uint8_t version[4];
        int32_t native;
    };
    const Case cases[] = {
        {0, {5, 9, 9, 9}, 1},    {0, {0, 0, 0, 1}, 1},    {0, {6, 0, 3, 0}, 1},    {0, {6, 1, 128, 0}, 1},
        {0, {6, 1, 0, 0x80}, 1}, {0, {0xF0, 0, 0, 0}, 1}, {0, {6, 0xFF, 0, 0}, 1}, {0, {0, 0, 0, 0}, 0},
        {0, {7, 0, 0, 0}, 0},    {0, {6, 2, 0, 0}, 0},    {0, {6, 1, 0, 0}, 0},    {0, {6, 1, 5, 0}, 0},
        {0, {6, 1, 5, 0x80}, 0}, {1, {5, 9, 9, 9}, 0},    {2, {0, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        // The version bytes are cast to int because a stream prints uint8_t as a character.
        EXPECT_EQ(PRESWriterHistoryDriver_isReaderGuidNativeOrder(c.setting, c.version), c.native)
            << "setting " << c.setting << " version " << (int)c.version[0] << "." << (int)c.version[1] << "."
            << (int)c.version[2] << "." << (int)c.version[3];
    }
}

TEST_F(WriteTest, HistoryWriteParamsCopyTheWritersAndAskForNoTopicQueryCount)
{
    PRESWriterHistoryDriverWriteParams params;
    memset(&params, 0, sizeof(params));
    params.sourceGuid = {9, 8, 7, 6};
    params.relatedEpoch = {0, 5};
    params.destinationVersion[0] = 6;
    params.encodingData = 0x1122334455667788ull;
    // Left uninitialized, so the builder itself has to set every field checked below.
    PRESWriterHistoryDriverHistoryWriteParams out;
    PRESWriterHistoryDriver_buildHistoryWriteParams(&out, &params);
    EXPECT_EQ(out.topicQuerySampleCount, -1);
    EXPECT_EQ(out.sourceGuid.objectId, 6u);
    EXPECT_EQ(out.relatedEpoch.low, 5u);
    EXPECT_EQ(out.destinationVersion[0], 6);
    EXPECT_EQ(out.encodingData, 0x1122334455667788ull);
    // The same output still holds the GUID 9, 8, 7, 6 from the first call. A hostId of 0 therefore
    // shows that a null input overwrites old contents instead of leaving them.
    PRESWriterHistoryDriver_buildHistoryWriteParams(&out, nullptr);
    EXPECT_EQ(out.topicQuerySampleCount, -1);
    EXPECT_EQ(out.sourceGuid.hostId, 0u);
}

/* Every parameter present, in order, with its value. */
TEST_F(WriteTest, InlineQosCarriesEveryParameterInOrder)
{
    const PRESWriterHistoryDriverOriginalWriterInfo original = {{0xA1, 0xA2, 0xA3, 0xA4}, {0, 7}};
    const PRESWriterHistoryDriverOriginalWriterInfo related = {{0xB1, 0xB2, 0xB3, 0xB4}, {1, 2}};
    MIGRtpsKeyHash keyHash;
    for (int i = 0; i < 16; ++i) keyHash.value[i] = (uint8_t)(0x40 + i);
    keyHash.length = 16;
    PRESWriterHistoryDriverHistoryWriteParams params;
    // Building from null first gives a fully defined struct with the count at -1; the fields the
    // test wants on the wire are then filled in.
    PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
    params.relatedReaderGuid = {0xC1, 0, 0, 1};
    params.sourceGuid = {0xC2, 0, 0, 2};
    params.relatedSourceGuid = {0xC3, 0, 0, 3};
    params.topicQueryGuid = {0xC4, 0, 0, 4};
    params.topicQuerySampleCount = 9;
    params.relatedEpoch = {0, 77};
    PRESWriterHistoryDriverInlineQosInput in;
    memset(&in, 0, sizeof(in));
    in.kind = 1;
    in.originalWriterInfo = &original;
    in.relatedOriginalWriterInfo = &related;
    in.coherentSetSn = {0, 3};
    in.groupCoherentSetSn = {0, 4};
    in.endCoherentSetSampleCount = 5; /* not an end of a set: left out */
    in.keyHash = &keyHash;
    in.statusInfo = 2;
    in.readerGuid = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    in.params = &params;
    driver.property.rpcComplianceMask = 1;

    char buffer[512];
    ORXCdrStream stream;
    initLittleEndianStream(&stream, buffer, sizeof(buffer));
    // Starts at a value that no successful call can report, so a match below proves that the
    // function wrote it.
    int32_t without = -1;
    ASSERT_EQ(PRESWriterHistoryDriver_serializeInlineQos(&driver, &stream, &in, &without, nullptr), 1);
    const int32_t total = (int32_t)(stream.cursor - buffer);
    // The reported length leaves out the sentinel, whose header is 4 bytes with a zero length.
    EXPECT_EQ(without, total - 4);
    EXPECT_EQ(total % 4, 0);
    const auto list = parseList((const unsigned char *)buffer, (size_t)total);
    // The order is part of the check. No end-of-set parameter appears although a count of 5 was
    // given, because kind 1 does not end a set.
    EXPECT_EQ(pids(list), (std::vector<uint16_t>{0x0061, 0x0083, 0x0056, 0x0063, 0x0070, 0x0071, 0x0057, 0x8010, 0x8011,
                                                 0x8012, 0x8013, 0x8027, 0x8020}));
    // Fatal on purpose: the checks below index into the list and would read past its end if it
    // were shorter.
    ASSERT_EQ(list.size(), 13u);
    // 16 bytes of GUID followed by an 8-byte sequence number.
    EXPECT_EQ(list[0].value.size(), 24u);
    EXPECT_EQ(be32(list[0].value.data()), 0xA1u); /* GUID words big-endian */
    EXPECT_EQ(list[4].value, std::vector<unsigned char>(keyHash.value, keyHash.value + 16));
    EXPECT_EQ(list[5].value.size(), 4u);
    EXPECT_EQ(list[5].value[3], 2); /* status bits in the last byte */
    /* Destination version all zero: big-endian reader GUID. */
    EXPECT_EQ(be32(list[6].value.data()), 0x01020304u);
    // Entry 8 is pid 0x8011, which carries the source GUID. Its words are big-endian although the
    // stream is little-endian.
    EXPECT_EQ(be32(list[8].value.data()), 0xC2u);
    // Entry 11 is pid 0x8027, the topic query sample count. Unlike the GUIDs, it follows the byte
    // order of the stream.
    EXPECT_EQ(list[11].value, (std::vector<unsigned char>{9, 0, 0, 0}));
}

TEST_F(WriteTest, InlineQosVariantsByKindWriterAndPeer)
{
    PRESWriterHistoryDriverHistoryWriteParams params;
    PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
    params.destinationVersion[0] = 5; /* an older peer: native reader GUID */
    const PRESWriterHistoryDriverOriginalWriterInfo own = {driver.virtualGuid, {0, 1}};
    PRESWriterHistoryDriverInlineQosInput in;
    memset(&in, 0, sizeof(in));
    in.kind = 6;                  /* a batch ending a coherent set */
    in.originalWriterInfo = &own; /* the writer itself: not sent */
    in.relatedOriginalWriterInfo = &own;
    // High word -1 with low word 0xFFFFFFFF marks a sequence number that is not set.
    in.coherentSetSn = {-1, 0xFFFFFFFFu};
    in.groupCoherentSetSn = {0, 8};
    in.endCoherentSetSampleCount = 3;
    in.readerGuid = {0x01020304, 0, 0, 0};
    in.params = &params;
    char buffer[256];
    ORXCdrStream stream;
    initLittleEndianStream(&stream, buffer, sizeof(buffer));
    int32_t without = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_serializeInlineQos(&driver, &stream, &in, &without, nullptr), 1);
    const auto list = parseList((const unsigned char *)buffer, (size_t)(stream.cursor - buffer));
    // Kind 6 changes which pids are used: neither 0x0056 nor 0x0063 appears, although a group
    // sequence number is given. 0x0061 and 0x0083 are absent too, as both infos name the writer's
    // own GUID.
    EXPECT_EQ(pids(list), (std::vector<uint16_t>{0x800F, 0x8022, 0x8023, 0x8024, 0x0057}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3].value, (std::vector<unsigned char>{3, 0, 0, 0}));
    // The word 0x01020304 starts with 0x04 in little-endian order; the big-endian form would start
    // with 0x01.
    EXPECT_EQ(list[4].value[0], 0x04); /* native (little-endian) words */

    /* Nothing to say: only the sentinel. */
    memset(&in, 0, sizeof(in));
    // Zeroing alone does not make the input empty, so both sequence numbers and the count need
    // their explicit unset values. The null pointers, zero status and zero reader GUID already
    // mean that there is nothing to send.
    in.coherentSetSn = {-1, 0xFFFFFFFFu};
    in.groupCoherentSetSn = {-1, 0xFFFFFFFFu};
    in.endCoherentSetSampleCount = -1;
    // Set up again because the previous call moved the cursor, and the length check below counts
    // from the start of the buffer.
    initLittleEndianStream(&stream, buffer, sizeof(buffer));
    ASSERT_EQ(PRESWriterHistoryDriver_serializeInlineQos(&driver, &stream, &in, &without, nullptr), 1);
    EXPECT_EQ(without, 0);
    // The 4 bytes are the sentinel, which is written even when no parameter precedes it.
    EXPECT_EQ(stream.cursor - buffer, 4);
}

TEST_F(WriteTest, InlineQosThatDoesNotFitLeavesTheStreamWhereItWas)
{
    MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0x11, sizeof(keyHash));
    // The memset above also filled the length field, so it has to be put back to 16 afterwards.
    keyHash.length = 16;
    PRESWriterHistoryDriverInlineQosInput in;
    memset(&in, 0, sizeof(in));
    in.coherentSetSn = {-1, 0xFFFFFFFFu};
    in.groupCoherentSetSn = {-1, 0xFFFFFFFFu};
    in.keyHash = &keyHash;
    in.statusInfo = 1;
    // The key hash takes 4 + 16 = 20 bytes and the status info 4 + 4 = 8. Sizes 0 and 12 stop at
    // the key hash. At 20 the key hash just fits and the status info does not, and 27 is one byte
    // short of holding both. The last two fail after one parameter is already written, so they
    // exercise the rewind.
    for (uint32_t size : {0u, 12u, 20u, 27u}) {
        char buffer[64];
        ORXCdrStream stream;
        initLittleEndianStream(&stream, buffer, size);
        // An arbitrary marker: a failed call must leave the caller's length as it was.
        int32_t without = -5;
        EXPECT_EQ(PRESWriterHistoryDriver_serializeInlineQos(&driver, &stream, &in, &without, nullptr), 0) << size;
        EXPECT_EQ(stream.cursor, buffer) << size;
        EXPECT_EQ(without, -5);
    }
    // Which message is logged depends on the parameter that failed to fit, so either one is
    // accepted after the whole loop.
    EXPECT_TRUE(logtest::logged("Sample key hash") || logtest::logged("Status info"));
}

/* A type that writes its encapsulation header and `size` bytes of 0x5A. */
int32_t g_payloadSize = 5;
// Stands in for generated type code. It fails on a null sample or when the payload does not fit,
// and otherwise leaves the cursor just after the last payload byte. It adds no padding, so any
// padding seen in the result comes from the driver.
int32_t serializeBytes(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t,
                       uint16_t encapsulationId, int32_t, void *)
{
    if (sample == nullptr) return 0;
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    // The stream length covers the whole buffer, so the header bytes already written are counted
    // against it as well.
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + (uint32_t)g_payloadSize) return 0;
    memset(stream->cursor, 0x5A, (size_t)g_payloadSize);
    stream->cursor += g_payloadSize;
    return 1;
}

TEST_F(WriteTest, SerializedSampleIsPaddedAndHashed)
{
    typePlugin.serialize = serializeBytes;
    const int sample = 1;
    struct Case {
        int32_t payload;
        uint32_t mask;
        uint32_t length;
        uint8_t optionsLow;
    };
    // A payload of 5 plus the 4-byte header makes 9, which is padded to 12 with 3 pad bytes. The
    // low two bits of the options record that 3 only when the mask has 0x8: the second case has
    // the same length but options 0. A payload of 8 already ends on a 4-byte boundary, so it gets
    // no padding.
    const Case cases[] = {{5, 0x8u, 12, 3}, {5, 0, 12, 0}, {8, 0x8u, 12, 0}, {1, 0x8u, 8, 3}, {2, 0x8u, 8, 2}};
    for (const Case &c : cases) {
        g_payloadSize = c.payload;
        driver.property.xtypesComplianceMask = c.mask;
        // Filled with 0xEE so that pad bytes read back as zero only if the driver really cleared
        // them.
        std::vector<char> storage(64, (char)0xEE);
        VRAKBuffer buffer = {0, storage.data()};
        MIGRtpsKeyHash hash;
        memset(&hash, 0, sizeof(hash));
        ASSERT_EQ(PRESWriterHistoryDriver_serializeSampleToBuffer(&driver, &buffer, 64, &sample, 1, &hash, nullptr), 1);
        EXPECT_EQ((uint32_t)buffer.length, c.length) << c.payload;
        EXPECT_EQ((uint8_t)storage[3] & 0x3u, c.optionsLow) << c.payload;
        for (uint32_t i = 4 + (uint32_t)c.payload; i < c.length; ++i) EXPECT_EQ(storage[i], 0) << i;
        uint8_t digest[16];
        // The digest skips the 4-byte header but includes the padding, so a payload of 5 is hashed
        // over 8 bytes.
        ORXOsapiMD5_computeMD5(digest, storage.data() + 4, c.length - 4);
        EXPECT_EQ(memcmp(digest, hash.value, 16), 0);
        EXPECT_EQ(hash.length, 16u);
    }
    /* A failing serialize (too small) leaves the buffer's length alone. */
    g_payloadSize = 40;
    // The header and 40 payload bytes need 44, well over the 16 available, so the serialize
    // callback returns 0.
    std::vector<char> storage(16);
    // The length of 3 is only a marker to show that the failed call does not touch it.
    VRAKBuffer buffer = {3, storage.data()};
    EXPECT_EQ(PRESWriterHistoryDriver_serializeSampleToBuffer(&driver, &buffer, 16, &sample, 1, nullptr, nullptr), 0);
    EXPECT_EQ(buffer.length, 3);
    EXPECT_TRUE(logtest::logged("Sample in topic Square with type 'Shape' and encapsulation ID 1"));
}

TEST_F(WriteTest, CompressionDecisionFollowsThreshold)
{
    // Adds the local message level, since the reasons for not compressing are looked up in the log
    // below.
    PRESLog_g_instrumentationMask = 0x3Fu | ORX_LOG_BIT_LOCAL;
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 5000, 0, nullptr), 0); /* no compressor */
    driver.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    driver.property.compressionThreshold = 100;
    // Captured text accumulates, so it is cleared before a check to keep an earlier message from
    // satisfying it.
    logtest::clearCaptured();
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 60, 0, nullptr), 0);
    EXPECT_TRUE(logtest::logged("is smaller (60) than the writer compression threshold (100)"));
    // The threshold is inclusive: a length of exactly 100 is compressed.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 100, 0, nullptr), 1);
    // Kinds 5 and 6 are accepted whatever the length; 0 is below the threshold of 100 and still
    // gives 1.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 0, 5, nullptr), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 0, 6, nullptr), 1);
    /* Too small for the compressor's overhead (11 for zlib). */
    driver.property.compressionThreshold = 10;
    logtest::clearCaptured();
    // 19 is above the threshold of 10, so only the overhead check can turn it down. One byte more
    // is accepted.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 19, 0, nullptr), 0);
    EXPECT_TRUE(logtest::logged("expected to increase his size"));
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 20, 0, nullptr), 1);
    driver.property.compressionThreshold = 0;
    // A threshold of 0 also bypasses the overhead check: a single byte could not shrink, yet the
    // answer is 1.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 1, 0, nullptr), 1);
    driver.property.compressionThreshold = 1000;
    driver.compressionForced = 1;
    // Forcing wins over both the threshold of 1000 and the overhead check.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 1, 0, nullptr), 1);
    driver.compressionForced = 0;
    logtest::clearCaptured();
    // Kind 7 is out of range and is reported as a failed precondition, but the answer still
    // follows the length: 2000 is over 1000.
    EXPECT_EQ(PRESWriterHistoryDriver_isCompressionNeeded(&driver, 2000, 7, nullptr), 1);
    EXPECT_TRUE(logtest::logged("precondition"));
}

TEST_F(WriteTest, CompressionHeaderLayoutAndShortBuffers)
{
    char bytes[8];
    VRAKBuffer buffer = {8, bytes};
    // The last two arguments are the padding of the uncompressed data and the padding of the
    // compressed data, in that order.
    ASSERT_EQ(PRESWriterHistoryDriver_setCompressionHeader(&driver, &buffer, 7, 0x01020304u, 2, 3), 1);
    const unsigned char *p = (const unsigned char *)bytes;
    EXPECT_EQ(be16(p), 7);
    EXPECT_EQ(be16(p + 2), 2); /* no compressor: the uncompressed padding only */
    EXPECT_EQ(be32(p + 4), 0x01020304u);
    driver.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4;
    ASSERT_EQ(PRESWriterHistoryDriver_setCompressionHeader(&driver, &buffer, 1, 10, 2, 3), 1);
    // Bits 0-1 hold the compressed padding (3), bits 2-4 the compressor's ID (3 for LZ4) and bits
    // 5-6 the uncompressed padding (2): 3 + 12 + 64 = 79.
    EXPECT_EQ(be16(p + 2), 3u | (3u << 2) | (2u << 5));
    memset(bytes, 0x77, sizeof(bytes));
    // Seven bytes hold the two 16-bit fields but not the 4-byte length after them. Three bytes do
    // not even hold the first pair, so the two calls log different fields.
    buffer.length = 7;
    EXPECT_EQ(PRESWriterHistoryDriver_setCompressionHeader(&driver, &buffer, 1, 10, 0, 0), 0);
    EXPECT_TRUE(logtest::logged("uncompressed length"));
    buffer.length = 3;
    EXPECT_EQ(PRESWriterHistoryDriver_setCompressionHeader(&driver, &buffer, 1, 10, 0, 0), 0);
    EXPECT_TRUE(logtest::logged("encapsulation"));
    // The bytes are not refilled between the two short calls, so neither may have written the
    // first one; encapsulation ID 1 would have put a 0 there.
    EXPECT_EQ((unsigned char)bytes[0], 0x77);
}

/* Opens a compressed payload with the stock library of the compressor. */
std::vector<unsigned char> openWithStockLibrary(int32_t pluginId, const unsigned char *data, size_t length,
                                                size_t expected)
{
    // The 16 spare bytes let a result that is too long show up as a wrong size rather than as a
    // decoder error. Each decoder error returns an empty vector, which fails the caller's size
    // check.
    std::vector<unsigned char> out(expected + 16);
    if (pluginId == ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB) {
        uLongf outLength = (uLongf)out.size();
        if (uncompress(out.data(), &outLength, data, (uLong)length) != Z_OK) return {};
        out.resize(outLength);
    } else if (pluginId == ORX_OSAPI_COMPRESSION_PLUGIN_ID_BZIP2) {
        unsigned int outLength = (unsigned int)out.size();
        if (BZ2_bzBuffToBuffDecompress((char *)out.data(), &outLength, (char *)data, (unsigned int)length, 0, 0) !=
            BZ_OK) {
            return {};
        }
        out.resize(outLength);
    } else {
        // A raw LZ4 block carries no length of its own, so the input length must be exact; pad
        // bytes passed along would be taken for data.
        const int n = LZ4_decompress_safe((const char *)data, (char *)out.data(), (int)length, (int)out.size());
        if (n < 0) return {};
        out.resize((size_t)n);
    }
    return out;
}

TEST_F(WriteTest, CompressedPayloadOpensWithStockLibraries)
{
    /* A 1000-byte serialized sample: header, then repeating text. */
    std::vector<char> serializedBytes(1000);
    serializedBytes[0] = 0;
    serializedBytes[1] = 1;
    serializedBytes[2] = 0;
    serializedBytes[3] = 2; /* two padding bytes recorded */
    // The text repeats every 11 bytes, so all three compressors shrink it far below the limit
    // checked later.
    for (size_t i = 4; i < serializedBytes.size(); ++i) serializedBytes[i] = "middleware "[i % 11];
    const VRAKBuffer serialized = {1000, serializedBytes.data()};
    driver.property.xtypesComplianceMask = 0x8u;
    const ORXOsapiCompressionPlugin *plugins[] = {
        &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4};
    for (const ORXOsapiCompressionPlugin *plugin : plugins) {
        driver.compressionPlugin = plugin;
        driver.property.compressionLevel = 6;
        std::vector<char> outBytes(1000, (char)0xEE);
        VRAKBuffer output = {1000, outBytes.data()};
        ASSERT_EQ(PRESWriterHistoryDriver_compressSerializedData(&driver, &serialized, &output, 1000, 2, nullptr),
                  PRES_WHD_COMPRESS_DONE)
            << plugin->pluginId;
        const unsigned char *p = (const unsigned char *)outBytes.data();
        // Header, compressed data and padding together end on a 4-byte boundary.
        EXPECT_EQ(output.length % 4, 0);
        // The same margin as the keep rule: a result counts only if its size plus 15 stays below
        // the original 1000.
        EXPECT_LT(output.length, 1000 - 15);
        EXPECT_EQ(be16(p), 1);
        const uint16_t options = be16(p + 2);
        EXPECT_EQ((options >> 2) & 0x7u, (uint32_t)plugin->pluginId);
        // The 2 padding bytes of the original sample must survive in the new header, since the
        // compressed data itself takes up the low bits for its own padding.
        EXPECT_EQ((options >> 5) & 0x3u, 2u);
        // The uncompressed length leaves out the 4-byte encapsulation header: 1000 - 4 = 996.
        EXPECT_EQ(be32(p + 4), 996u);
        const uint32_t pad = options & 0x3u;
        for (uint32_t i = 0; i < pad; ++i) EXPECT_EQ(p[(uint32_t)output.length - 1 - i], 0);
        // The compressed data starts after the 8-byte header, and the recorded padding is cut from
        // its end.
        const auto opened = openWithStockLibrary(plugin->pluginId, p + 8, (size_t)output.length - 8 - pad, 996);
        ASSERT_EQ(opened.size(), 996u) << plugin->pluginId;
        EXPECT_EQ(memcmp(opened.data(), serializedBytes.data() + 4, 996), 0);
    }
}

TEST_F(WriteTest, IncompressibleSampleIsKept)
{
    PRESLog_g_instrumentationMask = 0x3Fu | ORX_LOG_BIT_LOCAL;
    std::vector<char> bytes(1000);
    // A fixed seed gives the same bytes on every run, and random bytes give zlib nothing to
    // shrink.
    std::mt19937 random(7);
    for (char &b : bytes) b = (char)random();
    bytes[0] = 0;
    bytes[1] = 1;
    const VRAKBuffer serialized = {1000, bytes.data()};
    driver.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    std::vector<char> outBytes(1000, (char)0x33);
    VRAKBuffer output = {0, outBytes.data()};
    // Keeping the sample is an outcome of its own, separate from failure, and it leaves the output
    // length at 0.
    EXPECT_EQ(PRESWriterHistoryDriver_compressSerializedData(&driver, &serialized, &output, 1000, 0, nullptr),
              PRES_WHD_COMPRESS_KEPT);
    EXPECT_EQ(output.length, 0);
    EXPECT_TRUE(
        logtest::logged("!compressed sample size increased after compression for topic 'Square' with type 'Shape'\n"));
    /* An output too small for any result: kept as well. */
    EXPECT_EQ(PRESWriterHistoryDriver_compressSerializedData(&driver, &serialized, &output, 11, 0, nullptr),
              PRES_WHD_COMPRESS_KEPT);
}

TEST_F(WriteTest, KeyHashOfSerializedKey)
{
    char key[12] = {0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    VRAKBuffer buffer = {12, key};
    MIGRtpsKeyHash hash;
    // Prefilled with 0xFF so that the digest and the length of 16 can only come from the call.
    memset(&hash, 0xFF, sizeof(hash));
    PRESWriterHistoryDriver_computeKeyHashFromSerializedKey(&hash, &buffer);
    uint8_t digest[16];
    // Only the 8 key bytes after the 4-byte header are hashed.
    ORXOsapiMD5_computeMD5(digest, key + 4, 8);
    EXPECT_EQ(memcmp(digest, hash.value, 16), 0);
    EXPECT_EQ(hash.length, 16u);
    // Just the header and no key bytes. The hash becomes zero instead of the MD5 of empty input,
    // which starts with 0xD4, and its length is still 16.
    buffer.length = 4;
    PRESWriterHistoryDriver_computeKeyHashFromSerializedKey(&hash, &buffer);
    EXPECT_EQ(hash.value[0], 0);
    EXPECT_EQ(hash.length, 16u);
}

} // namespace

namespace {

/* A compressor that answers a set result and output length. */
int32_t g_fakeResult = 0;
int32_t g_fakeLength = 0;
// Follows the plugin contract: the length holds the capacity on entry and the produced size on
// success. A set error returns before the output is touched, which lets a test pick the exact
// compressed size that no real library would promise.
int32_t fakeCompress(const ORXOsapiCompressionPlugin *, void *output, int32_t *length, const void *, uint32_t, int32_t)
{
    if (g_fakeResult != 0) return g_fakeResult;
    if (g_fakeLength > *length) return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    memset(output, 0xAB, (size_t)g_fakeLength);
    *length = g_fakeLength;
    return 0;
}

TEST_F(WriteTest, CompressedLengthPaddingAndKeepRule)
{
    ORXOsapiCompressionPlugin fake;
    memset(&fake, 0, sizeof(fake));
    // ID 2 must show up in bits 2-4 of the options, so the padding checks below expect an added 2
    // << 2.
    fake.pluginId = 2;
    fake.compress = fakeCompress;
    driver.compressionPlugin = &fake;
    std::vector<char> serializedBytes(1000, 1);
    serializedBytes[0] = 0;
    serializedBytes[1] = 7;
    const VRAKBuffer serialized = {1000, serializedBytes.data()};
    struct Case {
        int32_t result;
        int32_t produced;
        int32_t outcome;
        int32_t length;
        uint32_t pad;
    };
    // 501 bytes plus the 8-byte header make 509, padded to 512 with 3 bytes. The keep rule adds 15
    // to the produced size: 984 gives 999 and is accepted, 985 gives 1000 and is not. An output
    // that is too small counts as kept, while a compressor error counts as failed.
    const Case cases[] = {
        {0, 500, PRES_WHD_COMPRESS_DONE, 508, 0},
        {0, 501, PRES_WHD_COMPRESS_DONE, 512, 3},
        {0, 502, PRES_WHD_COMPRESS_DONE, 512, 2},
        {0, 984, PRES_WHD_COMPRESS_DONE, 992, 0},
        {0, 985, PRES_WHD_COMPRESS_KEPT, 0, 0}, /* 985 + 15 is not below 1000 */
        {0, 990, PRES_WHD_COMPRESS_KEPT, 0, 0},
        {ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL, 0, PRES_WHD_COMPRESS_KEPT, 0, 0},
        {ORX_OSAPI_COMPRESSION_RETCODE_ERROR, 0, PRES_WHD_COMPRESS_FAILED, 0, 0},
    };
    for (const Case &c : cases) {
        g_fakeResult = c.result;
        g_fakeLength = c.produced;
        std::vector<char> outBytes(1000, (char)0xEE);
        VRAKBuffer output = {0, outBytes.data()};
        EXPECT_EQ(PRESWriterHistoryDriver_compressSerializedData(&driver, &serialized, &output, 1000, 0, nullptr),
                  c.outcome)
            << c.produced;
        // The length is set only on success; for kept and failed results it stays at the initial
        // 0.
        EXPECT_EQ(output.length, c.length) << c.produced;
        if (c.outcome != PRES_WHD_COMPRESS_DONE) continue;
        const unsigned char *p = (const unsigned char *)outBytes.data();
        EXPECT_EQ(be16(p), 7);
        EXPECT_EQ(be16(p + 2), c.pad | (2u << 2)) << c.produced;
        EXPECT_EQ(be32(p + 4), 996u);
        // Padding starts right after the header and the produced bytes, and must be zero instead
        // of the 0xEE fill.
        for (uint32_t i = 0; i < c.pad; ++i) EXPECT_EQ(p[8 + c.produced + i], 0) << c.produced;
    }
    EXPECT_TRUE(logtest::logged("error compressing serialized data"));
    /* Padding left unset: the pad bytes keep what the buffer held. */
    driver.property.leavePaddingUnset = 1;
    g_fakeResult = 0;
    // 501 is chosen because it needs 3 pad bytes; a size such as 500 would leave nothing to look
    // at.
    g_fakeLength = 501;
    std::vector<char> outBytes(1000, (char)0xEE);
    VRAKBuffer output = {0, outBytes.data()};
    ASSERT_EQ(PRESWriterHistoryDriver_compressSerializedData(&driver, &serialized, &output, 1000, 0, nullptr),
              PRES_WHD_COMPRESS_DONE);
    EXPECT_EQ((unsigned char)outBytes[8 + 501], 0xEE);
}

} // namespace

namespace {

/* The largest wire size of a batch: base size, then RTPS protection over
 * the bounded message count, or the third protection, then submessage
 * protection; capped at the largest int32. */
TEST_F(WriteTest, EncodedBatchMaxSizeAddsTheProtections)
{
    // One combination of protections and limits. The limits and the message size bear on how many
    // RTPS messages the batch may be split into, and perFurther is the cost of each message after
    // the first.
    struct Case {
        const char *name;
        bool participant;
        int32_t rtps, third, submessage;
        int32_t ownLimit, participantLimit, maxMessageSize;
        int32_t perFurther;
        int32_t largest;
        int32_t expected;
    };
    // Serves both as the input that forces the cap and as the result that stands for unbounded.
    const int32_t kMax = 0x7FFFFFFF;
    /* Base: 20 + 12 + 100 + 28 + 40 = 200; O1 60, O3 16, O4 24. */
    const Case cases[] = {
        {"plain", false, 0, 0, 0, 0, 0, 0, 30, 100, 200},
        {"third protection", false, 0, 1, 0, 0, 0, 0, 30, 100, 216},
        {"third and submessage", false, 0, 1, 1, 0, 0, 0, 30, 100, 240},
        {"rtps without participant: unbounded", false, 1, 0, 0, 0, 0, 0, 30, 100, kMax},
        {"rtps, own limit 3", true, 1, 0, 0, 3, 0, 0, 30, 100, 320},
        {"rtps, participant limit 2 below own", true, 1, 0, 0, 3, 2, 0, 30, 100, 290},
        {"rtps, participant limit above own", true, 1, 0, 0, 3, 9, 0, 30, 100, 320},
        {"rtps, count from message size", true, 1, 0, 0, 0, 0, 64000, 30, 100, 320},
        {"rtps, no further overhead", true, 1, 0, 0, 0, 0, 0, 0, 100, 260},
        {"rtps wins over third", true, 1, 1, 1, 3, 0, 0, 30, 100, 344},
        {"huge sample capped", false, 0, 0, 1, 0, 0, 0, 30, kMax, kMax},
    };
    // With a limit of 3, RTPS protection adds 60 + 2 * 30 to 200, giving 320. A participant limit
    // of 2 is lower and wins, giving 290, while 9 is higher and changes nothing. With no further
    // overhead the count does not matter: 200 + 60 = 260. When all protections are on, the third
    // one's 16 is left out and 320 + 24 = 344.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only its address is used, to make the participant pointer non-null; there is no real
        // participant behind it.
        int participant = 0;
        driver.security.participant = c.participant ? &participant : nullptr;
        // The driver is shared by all the cases, so every field a case depends on is set again on
        // each pass.
        driver.security.rtpsProtected = c.rtps;
        driver.security.thirdProtection = c.third;
        driver.security.submessageProtected = c.submessage;
        driver.property.messageCountLimit = c.ownLimit;
        driver.property.maxMessageSize = c.maxMessageSize;
        // In order: the 20 of the base sum, the first-message RTPS overhead, the overhead per
        // further message, the third protection and the submessage protection.
        const PRESWriterHistoryDriverWireOverheads overheads = {20, 60, c.perFurther, 16, 24};
        EXPECT_EQ(
            PRESWriterHistoryDriver_computeEncodedBatchMaxSize(&driver, &overheads, c.largest, 28, c.participantLimit),
            c.expected);
        // The result is also stored in the driver, capped value included, and must match what was
        // returned.
        EXPECT_EQ(driver.encodedBatchMaxSize, c.expected);
    }
}

} // namespace
