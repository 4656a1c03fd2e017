/* Batch sample encoding, the batch listener slots, groups, turbo mode and
 * unblock requests of the writer-history driver. The driver record is set
 * up by hand with one session and one or two encapsulations; the batch is
 * a session sample whose buffers the test owns. */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lz4.h>
#include <string.h>
#include <zlib.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../../support/PcapTestSupport.h"
#include "osapi/compression/Compression.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/writerHistoryDriver/BatchFixture.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace {

using namespace whdtest;

/* ---- Sample-info layout ---------------------------------------------------- */

struct LayoutCase {
    // Becomes the suffix of the generated test name, so it has to be unique in the table and made
    // of letters, digits and underscores.
    const char *name;
    uint16_t encapsulationId; /* odd: little-endian batch */
    // Goes in without the bits for a time stamp (0x01) and a sequence-number offset (0x04). The
    // driver adds those itself: an input of 0x08 comes out as 0x09 with a time stamp, 0x0C with an
    // offset and 0x0D with both.
    uint8_t flags;
    // Bit 0x8 makes encapsulation 0 write its padding count into the first byte of the sample
    // info. The five-byte sample padded to eight then gives 3, and without the bit the byte stays
    // 0.
    uint32_t xtypesMask;
    // When 0, the driver gets a null time stamp and the next column is ignored.
    int32_t withTimestamp;
    ORXNtpTime timestamp;
    // The number of the sample before this one. Going from 5 to 8 writes an offset word of 3,
    // while a number equal to the previous one (1 to 1) or directly after it (4 to 5) writes no
    // offset.
    uint32_t previousLow;
    uint32_t sampleLow;
    // The test passes a key hash in all cases. This switch decides whether it is written as a
    // parameter (0x0070, 16 bytes) into the inline QoS.
    int32_t keyHashInline;
    // A value other than 0 adds the status-info parameter 0x0071 with four bytes. Zero leaves the
    // parameter out.
    uint32_t statusInfo;
    int32_t withOriginalWriter;
    // Uses the same identity as the original writer. The parameter id it goes under depends on the
    // next field: 0x800F with a mask of 0, 0x0083 with a mask of 1.
    int32_t withRelated;
    uint32_t rpcMask;
    // The sample-info stream from behind the length word, which stays out because it is not filled
    // in until the batch is closed.
    Bytes expected;
};

// Sixteen distinct bytes, so a hash that was copied shifted, cut short or in another order would
// not compare equal.
const uint8_t kHash[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                           0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Joins byte strings so that an expected layout can be written parameter by parameter. The
// elements of an initializer_list are const, so the bytes are copied and not moved.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// This and the next constant must be defined above the case table, which copies them while it is
// being initialized. Within one source file, initialization follows the order of definition.
const Bytes kHashBytes(kHash, kHash + 16);
// GUID {1, 2, 3, 4} and sequence number {0, 9} as six big-endian words, 24 bytes in all, which is
// the 0x18 in the parameter headers. The cases that use it are big-endian ones; a little-endian
// case would need the words swapped.
const Bytes kIdentityBytes = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 9};

// clang-format off
const LayoutCase kLayoutCases[] = {
    {"PlainBigEndian", 0, 0x08, 0, 0, {}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08}},
    {"PaddingCountWithXtypesBit", 0, 0x08, 0x8, 0, {}, 1, 1, 0, 0, 0, 0, 0,
     {0x03, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08}},
    {"PlainLittleEndian", 1, 0x08, 0, 0, {}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x08, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00}},
    {"FollowingSnHasNoOffset", 0, 0x08, 0, 0, {}, 4, 5, 0, 0, 0, 0, 0,
     {0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08}},
    {"Timestamp", 0, 0x08, 0, 1, {0x01020304, 0x05060708}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x09, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"TimestampLittleEndian", 1, 0x08, 0, 1, {0x01020304, 0x05060708}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x09, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 4, 3, 2, 1, 8, 7, 6, 5}},
    {"InfiniteTimestamp", 0, 0x08, 0, 1, {0xFFFFFFFFLL, 0}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x09, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    {"MinusOneTimestamp", 0, 0x08, 0, 1, {-1, 0}, 1, 1, 0, 0, 0, 0, 0,
     {0x00, 0x09, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"SnOffset", 0, 0x08, 0, 0, {}, 5, 8, 0, 0, 0, 0, 0,
     {0x00, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03}},
    {"TimestampAndSnOffset", 0, 0x08, 0, 1, {7, 9}, 5, 8, 0, 0, 0, 0, 0,
     {0x00, 0x0D, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 7, 0, 0, 0, 9, 0x00, 0x00, 0x00, 0x03}},
    {"InlineKeyHash", 0, 0x0A, 0, 0, {}, 1, 1, 1, 0, 0, 0, 0,
     cat({{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x70, 0x00, 0x10}, kHashBytes,
          {0x00, 0x01, 0x00, 0x00}})},
    {"InlineKeyHashLittleEndian", 1, 0x0A, 0, 0, {}, 1, 1, 1, 0, 0, 0, 0,
     cat({{0x00, 0x0A, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x70, 0x00, 0x10, 0x00}, kHashBytes,
          {0x01, 0x00, 0x00, 0x00}})},
    {"UnregisterCarriesOnlyInlineQos", 0, 0x02, 0, 0, {}, 1, 1, 1, 2, 0, 0, 0,
     cat({{0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x10}, kHashBytes,
          {0x00, 0x71, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00}})},
    {"OriginalWriterAndLegacyRelatedIdentity", 0, 0x0A, 0, 0, {}, 1, 1, 0, 0, 1, 1, 0,
     cat({{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x61, 0x00, 0x18}, kIdentityBytes,
          {0x80, 0x0F, 0x00, 0x18}, kIdentityBytes, {0x00, 0x01, 0x00, 0x00}})},
    {"RelatedIdentityUnderTheRpcId", 0, 0x0A, 0, 0, {}, 1, 1, 0, 0, 0, 1, 1,
     cat({{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x83, 0x00, 0x18}, kIdentityBytes,
          {0x00, 0x01, 0x00, 0x00}})},
};
// clang-format on

class SampleInfoLayout : public BatchFixture, public ::testing::WithParamInterface<LayoutCase> {};

// Adds one sample under the settings of the case and compares the whole info stream, the data
// buffer and the last sequence number. The length of the stream is checked along with its bytes,
// so an extra parameter fails the case too.
TEST_P(SampleInfoLayout, MatchesTheHandMadeBytes)
{
    const LayoutCase &c = GetParam();
    build({c.encapsulationId});
    driver_.property.xtypesComplianceMask = c.xtypesMask;
    driver_.property.rpcComplianceMask = c.rpcMask;
    // Five bytes are not a multiple of four, which makes the padding visible: the info gives a
    // length of 8 and the payload ends in three zero bytes.
    const TestSample sample = {5, 0x11};
    MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    memcpy(hash.value, kHash, 16);
    hash.length = 16;
    PRESWriterHistoryDriverOriginalWriterInfo identity;
    // These numbers have to agree with kIdentityBytes above. Changing one side means changing the
    // other.
    identity.guid = {1, 2, 3, 4};
    identity.sn = {0, 9};
    PRESWriterHistoryDriverBatchSampleParams p = params(&sample, c.flags);
    p.previousSn.low = c.previousLow;
    p.sampleSn.low = c.sampleLow;
    p.timestamp = c.withTimestamp ? &c.timestamp : nullptr;
    p.keyHash = &hash;
    p.keyHashInline = c.keyHashInline;
    p.statusInfo = c.statusInfo;
    p.originalWriterInfo = c.withOriginalWriter ? &identity : nullptr;
    p.relatedSampleIdentity = c.withRelated ? &identity : nullptr;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    EXPECT_EQ(infoBytes(), c.expected);
    // A sample without the data flag, such as the unregister case with 0x02, adds no payload. The
    // data buffer then stays at the four bytes of the encapsulation header.
    const int32_t payload = (c.flags & PRES_WHD_BATCH_FLAG_DATA) != 0 ? 8 : 0;
    EXPECT_EQ(serialized_[0].buffer.length, 4 + payload);
    if (payload != 0) {
        EXPECT_EQ(Bytes(data_[0].begin() + 4, data_[0].begin() + 12),
                  (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00}));
    }
    // The batch's last number follows the sample just added, also when the info carries no offset
    // because the sample comes directly after the previous one.
    EXPECT_EQ(whStatus_.lastSn.low, c.sampleLow);
}

INSTANTIATE_TEST_SUITE_P(Batch, SampleInfoLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &caseInfo) { return caseInfo.param.name; });

// Fixes the order of the optional parameters: status info 0x0071, then 0x8010, 0x8011 and 0x8012
// with a GUID each, then the epoch 0x8020 and the sentinel. No build() is called here, so the
// expected big-endian bytes rest on the fixture's default encapsulation.
TEST_F(BatchFixture, RelatedGuidsAndEpochFollowTheStatusInfoInTheirOrder)
{
    const TestSample sample = {4, 0x22};
    PRESWriterHistoryDriverWriteParams wp;
    // Fields that are not set below stay zero, and the expected bytes hold no parameter for them.
    memset(&wp, 0, sizeof(wp));
    wp.relatedReaderGuid = {0, 0, 0, 1};
    wp.sourceGuid = {0, 0, 0, 2};
    wp.relatedSourceGuid = {0, 0, 0, 3};
    wp.relatedEpoch = {0, 5};
    PRESWriterHistoryDriverBatchSampleParams p = params(&sample, 0x0A);
    p.writeParams = &wp;
    // Not zero, so that the status info is written and its place before the related GUIDs can be
    // checked. As a big-endian word it reads 00 01 00 00.
    p.statusInfo = 0x10000;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    const Bytes info = infoBytes();
    // A GUID whose sixteen bytes are zero but for the last one. Each of the three GUIDs gets
    // another last byte, so two swapped parameters would show.
    auto guid = [](uint8_t last) { return Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last}; };
    const Bytes expected = cat({{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04},
                                {0x00, 0x71, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00},
                                {0x80, 0x10, 0x00, 0x10},
                                guid(1),
                                {0x80, 0x11, 0x00, 0x10},
                                guid(2),
                                {0x80, 0x12, 0x00, 0x10},
                                guid(3),
                                {0x80, 0x20, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 5},
                                {0x00, 0x01, 0x00, 0x00}});
    EXPECT_EQ(info, expected);
}

TEST_F(BatchFixture, TwoEncapsulationsHoldTheSameInfosButPaddingAndLength)
{
    // The byte order of the infos comes from the first encapsulation, here big-endian. The infos
    // of id 7 are written in that order as well, which is why the two streams can be compared byte
    // by byte.
    build({0, 7});
    driver_.property.xtypesComplianceMask = 0;
    TestSample first = {5, 0x31};
    PRESWriterHistoryDriverBatchSampleParams p = params(&first, 0x0A);
    MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.length = 16;
    p.keyHash = &hash;
    p.keyHashInline = 1;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    TestSample second = {2, 0x32};
    p.sample = &second;
    // Directly following numbers keep an offset word out of the second info. Both infos are then
    // 32 bytes long (8, 20 for the key hash, 4 for the sentinel), so the second one starts at half
    // of the stream.
    p.previousSn = p.sampleSn;
    p.sampleSn.low = 2;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    ASSERT_EQ(sampleInfos_[0].length, sampleInfos_[1].length);
    Bytes a = infoBytes(0);
    Bytes b = infoBytes(1);
    const size_t one = a.size() / 2;
    /* Encapsulation 0 writes no padding count without the xtypes bit; the
     * other always does. The payload lengths are the same here. */
    EXPECT_EQ(a[0], 0);
    // Five bytes padded to eight give a count of 3 for the first sample; two bytes padded to four
    // give 2 for the second.
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[one], 2);
    // With the two padding bytes made equal, what is left of both streams has to match exactly.
    a[0] = b[0];
    a[one] = b[one];
    EXPECT_EQ(a, b);
    // Four bytes of encapsulation header, then eight for the five-byte sample and four for the
    // two-byte one.
    EXPECT_EQ(serialized_[0].buffer.length, 4 + 8 + 4);
    EXPECT_EQ(serialized_[1].buffer.length, 4 + 8 + 4);
}

// With the key flag (0x20) and no sample, the payload is taken from the serialized key. The four
// header bytes in front of the key are dropped because the batch's data buffer already starts with
// a header of its own.
TEST_F(BatchFixture, DisposeCopiesTheSerializedKeyWithoutItsHeader)
{
    const char keyBytes[] = {0x00, 0x01, 0x00, 0x02, 0x41, 0x42, 0x00, 0x00};
    // One entry for the one encapsulation of this batch. The eight bytes are a four-byte header
    // and four bytes of key.
    const VRAKBuffer keys[1] = {{(int32_t)sizeof(keyBytes), (char *)keyBytes}};
    PRESWriterHistoryDriverBatchSampleParams p = params(nullptr, 0x22);
    p.serializedKeys = keys;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    // The payload length in the info is 4, the eight key bytes less their header. The flag 0x02 is
    // set without a parameter to carry, so the inline QoS is just the sentinel.
    EXPECT_EQ(infoBytes(), (Bytes{0x00, 0x22, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Bytes(data_[0].begin() + 4, data_[0].begin() + 8), (Bytes{0x41, 0x42, 0x00, 0x00}));
}

/* ---- Limits and what a refused sample leaves ------------------------------- */

struct BatchSnapshot {
    // One entry per encapsulation here and in the members below, all in the same order.
    std::vector<int32_t> dataLengths;
    std::vector<int32_t> infoLengths;
    // Kept besides the lengths because the next sample is serialized at the cursor. Restoring a
    // length but not its cursor would leave a gap in the payloads.
    std::vector<char *> cursors;
    // The bytes up to the buffer's length. What a refused sample wrote beyond that length is not
    // compared, as it does not belong to the batch.
    std::vector<std::vector<char>> data;
    // The defaulted comparison goes member by member, so cursors are compared as addresses.
    // Snapshots can be compared only while the buffers stay where they are, that is, without a
    // build() between them.
    bool operator==(const BatchSnapshot &o) const = default;
};

class BatchLimits : public BatchFixture {
protected:
    BatchSnapshot snapshot() const
    {
        BatchSnapshot s;
        for (size_t k = 0; k < serialized_.size(); ++k) {
            s.dataLengths.push_back(serialized_[k].buffer.length);
            s.infoLengths.push_back(sampleInfos_[k].length);
            s.cursors.push_back(streams_[k].cursor);
            s.data.emplace_back(data_[k].begin(), data_[k].begin() + serialized_[k].buffer.length);
        }
        return s;
    }
};

// The 40-byte payload and its info are both over the limits set here, and the sample is still
// taken because the batch is empty. Without this exception, a sample larger than the limit would
// fit into no batch at all.
TEST_F(BatchLimits, TheFirstSampleIsTakenWhateverTheByteLimits)
{
    const TestSample big = {40, 1};
    PRESWriterHistoryDriverBatchSampleParams p = params(&big);
    p.maxDataBytes = 8;
    p.maxMetaDataBytes = 6;
    EXPECT_EQ(add(p), PRES_WHD_BATCH_OK);
}

TEST_F(BatchLimits, ASampleBeyondALimitLeavesTheBatchAsItWas)
{
    // Two encapsulations, so a refusal has to restore both data buffers and both info streams.
    build({0, 1});
    const TestSample sample = {8, 1};
    PRESWriterHistoryDriverBatchSampleParams p = params(&sample);
    // The first sample brings 8 bytes of payload. A second one would make it 16, which is over 12.
    p.maxDataBytes = 12;
    ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    const BatchSnapshot before = snapshot();
    // Tells the driver that the batch already holds a sample. With a count of 0 the byte limits
    // would be passed over, as for a first sample.
    p.sampleCount = 1;
    p.previousSn = p.sampleSn;
    p.sampleSn.low = 2;
    EXPECT_EQ(add(p), PRES_WHD_BATCH_DOES_NOT_FIT);
    EXPECT_EQ(snapshot(), before);
    // Minus one switches the data limit off, so the refusal below can come only from the limit on
    // the sample infos.
    p.maxDataBytes = -1;
    // Room for the length word and one info of 8 bytes. The second info would need 20 bytes.
    p.maxMetaDataBytes = 4 + 8;
    EXPECT_EQ(add(p), PRES_WHD_BATCH_DOES_NOT_FIT);
    EXPECT_EQ(snapshot(), before);
    p.maxMetaDataBytes = -1;
    EXPECT_EQ(add(p), PRES_WHD_BATCH_OK);
    // The header and two payloads of 8 bytes, so the two refused attempts added nothing.
    EXPECT_EQ(serialized_[1].buffer.length, 4 + 16);
}

// The size of the buffer binds even the first sample, unlike the configured byte limits. The
// buffer has 20 bytes, 4 of them for the header, so 16 bytes of payload just fit and 17 do not.
TEST_F(BatchLimits, ASampleLargerThanTheBufferDoesNotFitEvenFirst)
{
    build({0, 1}, 20);
    const TestSample sample = {17, 1};
    const BatchSnapshot before = snapshot();
    EXPECT_EQ(add(params(&sample)), PRES_WHD_BATCH_DOES_NOT_FIT);
    // The refusal comes at an empty batch, which has to stay empty but keep its encapsulation
    // headers.
    EXPECT_EQ(snapshot(), before);
    const TestSample fits = {16, 1};
    EXPECT_EQ(add(params(&fits)), PRES_WHD_BATCH_OK);
}

TEST_F(BatchLimits, TheMessageSizeCheckRefusesABatchLargerThanTheTransportTakes)
{
    int serviceContext = 0;
    driver_.serviceContext = &serviceContext;
    // Counted as overhead on top of the sample infos and the data.
    driver_.encodedBatchMaxSize = 60;
    /* Sample infos 4 + 8, data 4 + 16, overhead 60: 92 bytes. */
    driver_.property.maxMessageSize = 91;
    const TestSample sample = {16, 1};
    // The message size holds for the first sample too, because a batch the transport cannot take
    // could not be sent at all.
    EXPECT_EQ(add(params(&sample)), PRES_WHD_BATCH_DOES_NOT_FIT);
    // The limit is inclusive: 92 bytes fit into 92.
    driver_.property.maxMessageSize = 92;
    EXPECT_EQ(add(params(&sample)), PRES_WHD_BATCH_OK);
    /* A protected payload counts with its encoded size (40 bytes more). */
    PRESSecurityInterceptor interceptor;
    memset(&interceptor, 0, sizeof(interceptor));
    // Stands in for a payload protection that adds 40 bytes. A lambda without captures converts to
    // the plain function pointer that the slot needs.
    interceptor.getEncodedSize = [](void *, uint32_t plain, VRAKWorker *) { return plain + 40u; };
    int handle = 0;
    driver_.security.interceptor = &interceptor;
    driver_.security.writerHandle = &handle;
    // High enough to let a second sample in, so that the next check works on a batch that already
    // holds data.
    driver_.property.maxMessageSize = 1000;
    EXPECT_EQ(add(params(&sample)), PRES_WHD_BATCH_OK);
    // Two samples are in by now: 20 bytes of infos, 60 of overhead, and 36 bytes of data that a
    // third sample raises to 52, or 92 when encoded. That makes 172 even before the third info is
    // counted, so a limit of 171 refuses the sample.
    driver_.property.maxMessageSize = 4 + 16 + 60 + (4 + 32 + 16 + 40) - 1;
    EXPECT_EQ(add(params(&sample)), PRES_WHD_BATCH_DOES_NOT_FIT);
}

/* ---- Closing a batch and marking samples removed --------------------------- */

TEST_F(BatchFixture, CloseBatchWritesTheLengthWordInTheBatchOrder)
{
    for (const uint16_t id : {(uint16_t)0, (uint16_t)1}) {
        // The second encapsulation is 7 in both rounds, while the byte order changes with the
        // first one. Both length words are expected in the order of the first.
        build({id, 7});
        const TestSample sample = {4, 1};
        ASSERT_EQ(add(params(&sample)), PRES_WHD_BATCH_OK);
        ASSERT_EQ(PRESWriterHistoryDriver_closeBatch(&driver_.historyListener, &batch_), 0);
        // The word counts the infos behind it and not itself: one plain info is 8 bytes.
        const Bytes expected = id == 1 ? Bytes{8, 0, 0, 0} : Bytes{0, 0, 0, 8};
        EXPECT_EQ(Bytes(infos_[0].begin(), infos_[0].begin() + 4), expected) << id;
        EXPECT_EQ(Bytes(infos_[1].begin(), infos_[1].begin() + 4), expected) << id;
        // This is the count that finalizing lowers later, as samples get marked removed.
        EXPECT_EQ(whStatus_.sampleCount, 1);
    }
}

TEST_F(BatchFixture, CloseBatchRefusesAnOffsetOf2To32)
{
    // From {0, 5} to {1, 5} the distance is 2^32, one more than a 32-bit offset can hold, so
    // closing fails with 2. With {1, 4} the distance is 2^32 - 1 and still fits.
    status_.firstSn = {0, 5};
    status_.lastSn = {1, 5};
    EXPECT_EQ(PRESWriterHistoryDriver_closeBatch(&driver_.historyListener, &batch_), 2);
    status_.lastSn = {1, 4};
    EXPECT_EQ(PRESWriterHistoryDriver_closeBatch(&driver_.historyListener, &batch_), 0);
}

// Walks the infos of the first encapsulation and sets the removed bit (0x10) at the same samples
// in both encapsulations. The count of samples goes down once per newly marked sample, not once
// per encapsulation.
TEST_F(BatchFixture, FinalizeMarksTheRemovedSamplesInEveryEncapsulation)
{
    build({0, 1});
    MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.length = 16;
    const TestSample sample = {4, 1};
    for (uint32_t i = 1; i <= 3; ++i) {
        // Only the second sample carries inline QoS. To get to the third, the walk has to step
        // over a parameter list and cannot rely on a fixed info size.
        PRESWriterHistoryDriverBatchSampleParams p = params(&sample, i == 2 ? 0x0A : 0x08);
        p.keyHash = &hash;
        p.keyHashInline = i == 2;
        // The first sample names itself as the previous one and the others follow directly, so
        // none of the infos gets an offset word that would move the positions computed below.
        p.previousSn = {0, i == 1 ? 1 : i - 1};
        p.sampleSn = {0, i};
        ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
    }
    ASSERT_EQ(PRESWriterHistoryDriver_closeBatch(&driver_.historyListener, &batch_), 0);
    ASSERT_EQ(whStatus_.sampleCount, 3);
    // The length word (4 bytes) and the first info (8 bytes), so 12.
    const int32_t secondAt = 4 + 8;
    // The second info has 8 bytes, a key-hash parameter of 20 and a sentinel of 4, so the third
    // starts at 44.
    const int32_t thirdAt = secondAt + 8 + 24;
    /* Skip the first, remove the second and the third. */
    VRAKBuffer cursor = {sampleInfos_[0].length - 4, infos_[0].data() + 4};
    // The call below takes the cursor by address and may move it. This copy keeps the starting
    // position for the comparison and for the later calls.
    const VRAKBuffer entry = cursor;
    ASSERT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatchCursor(&driver_.historyListener, &batch_, &cursor, 2, 1), 0);
    // When samples were skipped, the cursor stays where it was. It moves only in a call that
    // starts with the first info, as the last call of this test shows.
    EXPECT_EQ(cursor.pointer, entry.pointer);
    EXPECT_EQ(cursor.length, entry.length);
    for (size_t k = 0; k < 2; ++k) {
        // The skipped sample keeps 0x08. The second goes from 0x0A to 0x1A and the third from 0x08
        // to 0x18.
        EXPECT_EQ((uint8_t)infos_[k][4 + 1], 0x08) << k;
        EXPECT_EQ((uint8_t)infos_[k][secondAt + 1], 0x1A) << k;
        EXPECT_EQ((uint8_t)infos_[k][thirdAt + 1], 0x18) << k;
    }
    EXPECT_EQ(whStatus_.sampleCount, 1);
    /* Marked again from the start: only the first is new; the cursor
     * moves past the samples processed. */
    ASSERT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatch(&driver_.historyListener, &batch_, (uint32_t)entry.length,
                                                            entry.pointer, 2, 0),
              0);
    // The call covered the first two samples. The second one was marked before and is not counted
    // again, so the count drops from 1 to 0 and not below.
    EXPECT_EQ(whStatus_.sampleCount, 0);
    cursor = entry;
    ASSERT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatchCursor(&driver_.historyListener, &batch_, &cursor, 2, 0), 0);
    // Two infos were processed, so the cursor stands at the third, at 44. Of the 52 bytes in the
    // stream, 8 are left.
    EXPECT_EQ(cursor.pointer, infos_[0].data() + thirdAt);
    EXPECT_EQ(cursor.length, sampleInfos_[0].length - thirdAt);
    EXPECT_EQ(whStatus_.sampleCount, 0);
}

// The infos are checked against the cursor and the cursor against the batch's buffer. A mismatch
// is reported as 1.
TEST_F(BatchFixture, FinalizeRefusesSampleInfosOutsideTheCursor)
{
    const TestSample sample = {4, 1};
    ASSERT_EQ(add(params(&sample)), PRES_WHD_BATCH_OK);
    /* Two samples asked for, one there. */
    VRAKBuffer cursor = {8, infos_[0].data() + 4};
    // The cursor covers the 8 bytes of one info, so the walk runs out before it reaches the second
    // sample asked for.
    EXPECT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatchCursor(&driver_.historyListener, &batch_, &cursor, 2, 0), 1);
    /* An octetsToInlineQos beyond the cursor. */
    infos_[0][4 + 3] = 0x40;
    // Set up afresh, because the failed call may have moved the cursor.
    cursor = {8, infos_[0].data() + 4};
    // No sample is to be marked, one is to be skipped. The lengths are checked while skipping as
    // well: 0x40 is 64 bytes, and 4 are left after the flags and the length field.
    EXPECT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatchCursor(&driver_.historyListener, &batch_, &cursor, 0, 1), 1);
    /* A cursor outside the batch's buffer. */
    cursor = {400, infos_[0].data() + 4};
    EXPECT_EQ(PRESWriterHistoryDriver_finalizeSampleInBatchCursor(&driver_.historyListener, &batch_, &cursor, 1, 0), 1);
}

TEST_F(BatchFixture, SerializedSampleSizeIsTheLargestOverEncapsulations)
{
    build({0, 7, 1});
    const TestSample sample = {10, 1};
    uint32_t size = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_getSerializedSampleSize(&driver_.historyListener, &size, &sample), 0);
    // The result is a single size for all three encapsulations: 10 bytes of sample, 4 of header
    // and the 7 that goes with encapsulation 7, together 21.
    EXPECT_EQ(size, 10u + 4u + 7u);
    PRESSecurityInterceptor interceptor;
    memset(&interceptor, 0, sizeof(interceptor));
    interceptor.getEncodedSize = [](void *, uint32_t plain, VRAKWorker *) { return plain + 40u; };
    int handle = 0;
    driver_.security.interceptor = &interceptor;
    driver_.security.writerHandle = &handle;
    ASSERT_EQ(PRESWriterHistoryDriver_getSerializedSampleSize(&driver_.historyListener, &size, &sample), 0);
    // The encoded size is 21 + 40 = 61, rounded up to a multiple of four, so 64.
    EXPECT_EQ(size, (10u + 4u + 7u + 40u + 3u) & ~3u);
    // Without an encapsulation the result is written as 0. The 64 of the previous call must not be
    // left in place.
    build({});
    ASSERT_EQ(PRESWriterHistoryDriver_getSerializedSampleSize(&driver_.historyListener, &size, &sample), 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(BatchFixture, PreparingBatchingInstallsTheSlotsAndSizesBuffersForABatch)
{
    ZEPH_WriterHistory_SizeAlignment sizes[1] = {{100, 4}};
    driver_.sampleBufferProperty = sizes;
    // Not a multiple of four, so the rounding shows: 1001 becomes 1004, which replaces the 100 set
    // up above.
    driver_.whProperty.maxBatchDataSize = 1001;
    PRESWriterHistoryDriver_prepareBatching(&driver_);
    // The array is local to this test while the driver record belongs to the fixture, so the
    // pointer is taken out before the array goes away.
    driver_.sampleBufferProperty = nullptr;
    EXPECT_EQ(sizes[0].size, 1004);
    EXPECT_NE(driver_.historyListener.closeBatch, nullptr);
    EXPECT_EQ(driver_.historyListener.finalizeSampleInBatch, &PRESWriterHistoryDriver_finalizeSampleInBatch);
    EXPECT_NE(driver_.historyListener.getMaxSerializedSampleSize, nullptr);
}

/* ---- A DATA_BATCH built from a closed batch, dissected by tshark ---------- */

void putBe32(std::string &s, uint32_t v)
{
    // From the highest byte down, whatever the byte order of the machine running the test.
    for (int i = 3; i >= 0; --i) s.push_back((char)(v >> (8 * i)));
}

void putLe32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back((char)(v >> (8 * i)));
}

/* An RTPS message of one DATA_BATCH submessage (batch SN 1) carrying a
 * closed batch's sample-info block (length word included) and data
 * buffer, in the batch's byte order, as tshark -V dissects it. */
std::string dissectDataBatch(const std::string &infos, const std::string &data, bool little, uint32_t firstSn,
                             uint32_t lastSn, uint32_t count)
{
    // Captures the byte order once, so that the words below can be written without repeating the
    // choice. The entity ids are appended as plain bytes because they do not change with the byte
    // order.
    auto put = [little](std::string &s, uint32_t v) { little ? putLe32(s, v) : putBe32(s, v); };
    std::string body;
    // Two bytes of flags, then the distance to what follows the fixed fields: two entity ids (8),
    // two sequence numbers (16), the offset and the count (8), together 32 or 0x20. The length of
    // 4 is given because the literals contain zero bytes, at which a C string would end.
    body.append(little ? std::string("\x00\x00\x20\x00", 4) : std::string("\x00\x00\x00\x20", 4));
    body.append("\x00\x00\x00\x00", 4); /* reader: unknown */
    body.append("\x00\x00\x01\x02", 4); /* writer entity */
    // A sequence number is written as its high word followed by its low word.
    put(body, 0), put(body, 1);         /* batch SN */
    put(body, 0), put(body, firstSn);   /* first sample SN */
    // For the samples 10 to 12 this writes 2. The field has 32 bits, which is the reason why
    // closeBatch refuses a larger distance.
    put(body, lastSn - firstSn);        /* offset to the last sample SN */
    put(body, count);                   /* sample count */
    body += infos;
    body += data;
    std::string message("RTPS\x02\x03\x01\x0F", 8);
    message.append("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);
    message.push_back((char)0x18);
    // Bit 0 of the submessage flags tells the reader the byte order of all that follows, including
    // the submessage length.
    message.push_back(little ? (char)0x01 : (char)0x00);
    // The length field has 16 bits, so infos and data together have to stay below 64 KiB.
    const uint16_t length = (uint16_t)body.size();
    message.push_back(little ? (char)(length & 0xFF) : (char)(length >> 8));
    message.push_back(little ? (char)(length >> 8) : (char)(length & 0xFF));
    message += body;
    const std::string verbose = pcaptest::dissectRtps({message}, 7410);
    return verbose;
}

// Checks the closed batch against an independent reader of the protocol, where the layout table
// checks it against bytes written by hand. It runs once for each byte order.
TEST_F(BatchFixture, ADataBatchOfAClosedBatchIsDissectedWithItsSampleInfos)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    for (const uint16_t id : {(uint16_t)0, (uint16_t)1}) {
        build({id});
        const bool little = id == 1;
        MIGRtpsKeyHash hash;
        memset(&hash, 0, sizeof(hash));
        memcpy(hash.value, kHash, 16);
        hash.length = 16;
        const ORXNtpTime stamp = {1700000000, 0x80000000u};
        const TestSample samples[3] = {{5, 0x61}, {8, 0x62}, {3, 0x63}};
        /* Consecutive numbers: the dissector of the tshark release in use
         * trips over a sample info with a sequence-number offset (the
         * offset's bytes are checked by the layout table). */
        const uint32_t sns[3] = {10, 11, 12};
        for (int i = 0; i < 3; ++i) {
            PRESWriterHistoryDriverBatchSampleParams p = params(&samples[i], 0x0A);
            p.keyHash = &hash;
            p.keyHashInline = 1;
            // One sample with a time stamp among three makes the dissector deal with infos of
            // different lengths, and the flag must be reported exactly once.
            p.timestamp = i == 0 ? &stamp : nullptr;
            // For the first sample, the previous number is its own, which keeps the offset word
            // out of its info.
            p.previousSn = {0, i == 0 ? sns[0] : sns[i - 1]};
            p.sampleSn = {0, sns[i]};
            ASSERT_EQ(add(p), PRES_WHD_BATCH_OK);
        }
        ASSERT_EQ(PRESWriterHistoryDriver_closeBatch(&driver_.historyListener, &batch_), 0);
        // The lengths are passed along with the pointers because infos and payloads contain zero
        // bytes.
        const std::string verbose = dissectDataBatch(std::string(infos_[0].data(), (size_t)sampleInfos_[0].length),
                                                     std::string(data_[0].data(), (size_t)serialized_[0].buffer.length),
                                                     little, sns[0], sns[2], 3);
        ASSERT_NE(verbose.find("DATA_BATCH"), std::string::npos) << verbose;
        EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
        EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
        EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_KEY_HASH"), 3u) << verbose;
        EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_SENTINEL"), 3u) << verbose;
        EXPECT_NE(verbose.find("sampleInfo[2]"), std::string::npos) << verbose;
        // The dissector shows padded lengths: 5 and 8 bytes both take 8, and 3 bytes take 4. The
        // newline in the search text keeps 8 from matching a longer number that starts with the
        // same digit.
        EXPECT_EQ(pcaptest::countOf(verbose, "serializedDataLength: 8\n"), 2u) << verbose;
        EXPECT_EQ(pcaptest::countOf(verbose, "serializedDataLength: 4\n"), 1u) << verbose;
        EXPECT_EQ(pcaptest::countOf(verbose, "Timestamp present: Set"), 1u) << verbose;
        EXPECT_NE(verbose.find(little ? "CDR_LE" : "CDR_BE"), std::string::npos) << verbose;
    }
}

/* ---- Groups ---------------------------------------------------------------- */

class BatchGroups : public BatchFixture {
protected:
    // Gives the driver a pool of group records and a pool of 64-byte key buffers for its one
    // encapsulation. The tests choose small counts to make a pool run dry. It has to be called
    // before the first group is requested.
    void withPools(int32_t groups, int32_t keys)
    {
        driver_.batchSampleGroupPool = newPool((int32_t)sizeof(PRESWriterHistoryDriverBatchSampleGroup), groups);
        keyPools_.push_back(newPool(64, keys));
        // The driver keeps a raw pointer into the vector, so it is taken after the push_back,
        // which may move the elements.
        driver_.batchSerializedKeyPool = keyPools_.data();
        originalWriterInfos_.resize(8);
        driver_.batchOriginalWriterInfos = originalWriterInfos_.data();
    }
    std::vector<PRESWriterHistoryDriverOriginalWriterInfo> originalWriterInfos_;
};

struct GroupCase {
    const char *name;
    // As the cases and their results show: 0 writes, 1 unregisters, 2 disposes, 3 disposes and
    // unregisters, 4 ends a coherent set.
    int32_t kind;
    // Ends up in the upper half of the status info: 0x3 becomes 0x30000.
    int32_t sampleFlags;
    // With this set, a dispose does not carry its key: the flags are 0x02 instead of 0x22, and the
    // instance is known by the inline key hash alone.
    int32_t disableSerializeKeyInDispose;
    uint8_t flags;
    // In the lower bits, 1 stands for disposed and 2 for unregistered, so a dispose that also
    // unregisters gives 3.
    uint32_t statusInfo;
    int32_t keyHashInline;
};

// clang-format off
const GroupCase kGroupCases[] = {
    {"Write", 0, 0, 0, 0x0A, 0, 1},
    {"WriteWithSampleFlags", 0, 0x3, 0, 0x0A, 0x30000, 1},
    {"Unregister", 1, 0, 0, 0x02, 2, 1},
    {"Dispose", 2, 0, 0, 0x22, 1, 1},
    {"DisposeWithoutKey", 2, 0, 1, 0x02, 1, 1},
    {"DisposeUnregister", 3, 0, 0, 0x22, 3, 1},
    {"EndCoherentSet", 4, 0, 0, 0x00, 0, 0},
};
// clang-format on

class GroupFlags : public BatchGroups, public ::testing::WithParamInterface<GroupCase> {};

// A group keeps what its samples have in common, so flags, status info and key-hash use are
// settled once from the kind when the group is made.
TEST_P(GroupFlags, FollowTheKind)
{
    const GroupCase &c = GetParam();
    withPools(4, 4);
    // Makes the writer a keyed one. The key hash goes inline and the key is serialized because of
    // this.
    driver_.keyKind = 2;
    driver_.property.disableSerializeKeyInDispose = c.disableSerializeKeyInDispose;
    const PRESWriterHistoryDriverGroupShape shape = {};
    const TestSample sample = {4, 0x7A};
    MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.length = 16;
    PRESWriterHistoryDriverBatchSampleGroup *g =
        PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, c.kind, c.sampleFlags, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, c.flags);
    EXPECT_EQ(g->statusInfo, c.statusInfo);
    EXPECT_EQ(g->keyHashInline, c.keyHashInline);
    EXPECT_EQ(g->sessionCount, 1);
    // A new group starts at the place where the next info will be written. In an empty batch that
    // is directly behind the length word.
    EXPECT_EQ(g->groupSampleInfo[0].start, infos_[0].data() + 4);
    // The end of a coherent set concerns no instance, so no key is looked at for that kind.
    if (c.kind != 4) {
        // Four bytes of header and two of key. The test type's key repeats the fill byte of the
        // sample, here 0x7A.
        ASSERT_EQ(g->serializedKeys[0].length, 6);
        EXPECT_EQ(Bytes(g->serializedKeys[0].pointer, g->serializedKeys[0].pointer + 6),
                  (Bytes{0, 1, 0, 0, 0x7A, 0x7A}));
        uint32_t word = 0;
        // The key buffer has a word in front of the bytes that the pointer shows, and it reads 1
        // for a group that has just been made. It is copied out with memcpy, as the address is a
        // char pointer.
        memcpy(&word, g->serializedKeys[0].pointer - 4, 4);
        EXPECT_EQ(word, 1u);
    }
    PRESWriterHistoryDriver_releaseBatchSampleGroup(&driver_, g);
}

INSTANTIATE_TEST_SUITE_P(Batch, GroupFlags, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase> &caseInfo) { return caseInfo.param.name; });

TEST_F(BatchGroups, AMissingKeyBufferGivesNoGroupAndKeepsNothing)
{
    // Two group records but one key buffer. The second request finds a record, fails at the key
    // and has to hand the record back.
    withPools(2, 1);
    driver_.keyKind = 2;
    const PRESWriterHistoryDriverGroupShape shape = {};
    const TestSample sample = {4, 1};
    MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    PRESWriterHistoryDriverBatchSampleGroup *first =
        PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, 0, 0, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, 0, 0, nullptr), nullptr);
    /* The group record taken for the failed attempt went back: after the
     * first is released two groups can be had again. */
    PRESWriterHistoryDriver_releaseBatchSampleGroup(&driver_, first);
    PRESWriterHistoryDriverBatchSampleGroup *again =
        PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, 0, 0, nullptr);
    ASSERT_NE(again, nullptr);
    PRESWriterHistoryDriver_releaseBatchSampleGroup(&driver_, again);
    /* A key the type cannot serialize. */
    tp_.serializeKey = nullptr;
    // This time there is a key buffer but nothing to fill it with, so the failure comes a step
    // later and both the buffer and the record have to go back.
    EXPECT_EQ(PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, 0, 0, nullptr), nullptr);
    tp_.serializeKey = serializeTestKey;
    // Shows what the failures would have kept. With both group records lost, or the single key
    // buffer still taken, this request would get nothing.
    again = PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, &hash, &sample, &shape, 0, 0, nullptr);
    ASSERT_NE(again, nullptr);
    PRESWriterHistoryDriver_releaseBatchSampleGroup(&driver_, again);
}

TEST_F(BatchGroups, OptionalParametersAskForInlineQos)
{
    withPools(2, 2);
    PRESWriterHistoryDriverGroupShape shape = {};
    // Asking for a related epoch is enough to turn the flags of a plain write from 0x08 into 0x0A.
    // Hash and sample are null here because no key is involved.
    shape.hasRelatedEpoch = 1;
    PRESWriterHistoryDriverBatchSampleGroup *g =
        PRESWriterHistoryDriver_getBatchSampleGroup(&driver_, nullptr, nullptr, &shape, 0, 0, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, 0x0A);
    EXPECT_EQ(g->keyHashInline, 0);
    EXPECT_EQ(g->hasRelatedEpoch, 1);
    PRESWriterHistoryDriver_releaseBatchSampleGroup(&driver_, g);
}

/* ---- Turbo mode ------------------------------------------------------------ */

TEST_F(BatchFixture, TurboModeStartsAtOneByteAndFollowsTheRate)
{
    // The zeros ask for defaults: rates from 10 to 10000 samples per second and an evaluation
    // after 100 samples. The 99900 is the largest batch size in bytes.
    PRESWriterHistoryDriverTurboModeProperty turbo = {1, 0, 0, 99900, 0};
    PRESWriterHistoryDriver_initializeTurboMode(&driver_, &turbo);
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 1);
    EXPECT_EQ(driver_.turboModeFrequencyMin, 10);
    EXPECT_EQ(driver_.turboModeFrequencyMax, 10000);
    EXPECT_EQ(driver_.turboModeSamplesPerReevaluation, 100);
    // Starts at the full interval, so the first sample already triggers an evaluation.
    EXPECT_EQ(driver_.turboModeSampleCount, 100);
    // Bytes per unit of rate: 99900 spread over the range 10000 - 10 = 9990 gives 10.
    EXPECT_EQ(driver_.turboModeSlope, 10);
    /* The first evaluation sees a second or more: the slowest rate. */
    ORXNtpTime now = {1000, 0};
    PRESWriterHistoryDriver_reevaluateTurboMode(&driver_, &now);
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 1);
    // Counting starts again after an evaluation. The calls below come without new samples in
    // between, and the rate is computed from the fixed interval of 100 samples, not from this
    // counter.
    EXPECT_EQ(driver_.turboModeSampleCount, 0);
    /* 100 samples in 10 ms: 10000 per second, the largest batch. */
    now.frac = ORXNtpTime_fracFromMicrosec(10000);
    PRESWriterHistoryDriver_reevaluateTurboMode(&driver_, &now);
    // The top of the range: (10000 - 10) x 10 bytes.
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 99900);
    /* 100 samples in 100 ms: 1000 per second, (1000 - 10) x 10 bytes. */
    ORXNtpTime later = now;
    later.frac += ORXNtpTime_fracFromMicrosec(100000);
    PRESWriterHistoryDriver_reevaluateTurboMode(&driver_, &later);
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 9900);
    /* Time spent flushing does not count: 100 ms minus 90 ms excluded. */
    ORXNtpTime third = later;
    third.frac += ORXNtpTime_fracFromMicrosec(100000);
    // Of the 100 ms since the last evaluation, 10 ms remain. For 100 samples that is again 10000
    // per second, the same as in the second evaluation.
    driver_.turboModeExcludedTime.frac = ORXNtpTime_fracFromMicrosec(90000);
    PRESWriterHistoryDriver_reevaluateTurboMode(&driver_, &third);
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 99900);
    // The excluded time is used up by the evaluation. If it stayed, it would be subtracted from
    // the next interval as well.
    EXPECT_EQ(driver_.turboModeExcludedTime.frac, 0u);
}

TEST_F(BatchFixture, WithoutTurboModeTheLimitIsTheProperty)
{
    driver_.property.batchMaxDataBytes = 1234;
    PRESWriterHistoryDriverTurboModeProperty turbo = {0, 20, 10, 100, 5};
    PRESWriterHistoryDriver_initializeTurboMode(&driver_, &turbo);
    // With turbo mode disabled, the limit comes from the batching property (1234), and the 100
    // bytes in the turbo settings play no part.
    EXPECT_EQ(driver_.currentBatchMaxDataBytes, 1234);
    EXPECT_EQ(driver_.turboModeSlope, 1);
}

/* ---- Unblock requests ------------------------------------------------------ */

std::vector<std::string> &unblocked()
{
    // The callbacks are plain functions without a context, so their record has to live outside the
    // fixture. It lasts for the whole program, and SetUp clears it before each test of the
    // fixture.
    static std::vector<std::string> calls;
    return calls;
}

// Notes the order of the calls. The 32 bytes are read as a C string, which works because name()
// leaves a zero at the end.
void recordUnblock(PRESWriterHistoryDriverUnblockListener *, const uint8_t data[32], VRAKWorker *)
{
    unblocked().emplace_back((const char *)data);
}

// Lets requeueUnblock reach the driver, which is not among its arguments. It has to be set before
// requests are served and is cleared at the end of the test, since the driver belongs to the
// fixture.
PRESWriterHistoryDriver *requeueDriver = nullptr;

// Adds the same request again from inside the callback, so the list changes while the driver is
// serving it.
void requeueUnblock(PRESWriterHistoryDriverUnblockListener *listener, const uint8_t data[32], VRAKWorker *)
{
    unblocked().emplace_back((const char *)data);
    PRESWriterHistoryDriver_addUnblockRequest(requeueDriver, listener, data);
}

class UnblockRequests : public BatchFixture {
protected:
    void SetUp() override
    {
        BatchFixture::SetUp();
        // Three records, so a fourth request waiting at the same time is refused.
        driver_.unblockRequestPool = newPool((int32_t)sizeof(PRESWriterHistoryDriverUnblockRequest), 3);
        VRAKInlineList_init(&driver_.unblockRequestList);
        unblocked().clear();
        // The slot has a general function type, hence the cast. The function stored must have the
        // parameters that the driver passes when it calls the slot.
        listener_.onUnblock = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordUnblock);
    }
    static void name(uint8_t out[32], const char *text)
    {
        // Clears all 32 bytes first. At most 31 are copied afterwards, so a terminator is left,
        // and two requests with the same text are equal over their full length.
        memset(out, 0, 32);
        strncpy((char *)out, text, 31);
    }
    PRESWriterHistoryDriverUnblockListener listener_;
};

// Queues A, B and C, is refused D because the pool is empty, and takes B back out. Serving then
// calls C before A and leaves the list empty, so a second round calls nothing.
TEST_F(UnblockRequests, AreServedNewestFirstAndOnce)
{
    PRESWriterHistoryDriver_serviceUnblockRequests(&driver_, nullptr);
    EXPECT_TRUE(unblocked().empty());
    uint8_t a[32], b[32], c[32], d[32];
    name(a, "A");
    name(b, "B");
    name(c, "C");
    name(d, "D");
    ASSERT_EQ(PRESWriterHistoryDriver_addUnblockRequest(&driver_, &listener_, a), 1);
    ASSERT_EQ(PRESWriterHistoryDriver_addUnblockRequest(&driver_, &listener_, b), 1);
    ASSERT_EQ(PRESWriterHistoryDriver_addUnblockRequest(&driver_, &listener_, c), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_addUnblockRequest(&driver_, &listener_, d), 0);
    // The request is found by its listener and its 32 bytes. The test has no handle to the queued
    // record.
    PRESWriterHistoryDriver_removeUnblockRequest(&driver_, &listener_, b);
    PRESWriterHistoryDriver_serviceUnblockRequests(&driver_, nullptr);
    EXPECT_EQ(unblocked(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(VRAKInlineList_getSize(&driver_.unblockRequestList), 0);
    PRESWriterHistoryDriver_serviceUnblockRequests(&driver_, nullptr);
    EXPECT_EQ(unblocked().size(), 2u);
}

TEST_F(UnblockRequests, ARequestQueuedWhileServingWaitsForTheNextService)
{
    listener_.onUnblock = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(requeueUnblock);
    requeueDriver = &driver_;
    uint8_t a[32];
    name(a, "A");
    ASSERT_EQ(PRESWriterHistoryDriver_addUnblockRequest(&driver_, &listener_, a), 1);
    PRESWriterHistoryDriver_serviceUnblockRequests(&driver_, nullptr);
    // One call, although the callback queued the request again. If serving went on until the list
    // was empty, this test would not end.
    EXPECT_EQ(unblocked().size(), 1u);
    EXPECT_EQ(VRAKInlineList_getSize(&driver_.unblockRequestList), 1);
    listener_.onUnblock = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(requeueUnblock);
    // Takes out the request left by the callback, so nothing stays queued when the test ends.
    PRESWriterHistoryDriver_removeUnblockRequest(&driver_, &listener_, a);
    EXPECT_EQ(VRAKInlineList_getSize(&driver_.unblockRequestList), 0);
    requeueDriver = nullptr;
}

} // namespace

/* ---- The batching path over the in-memory history -------------------------- */

namespace {

const MIGRtpsGuid kWriterGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};

/* A batching writer of TestSample over the real in-memory history. */
class BatchPath : public prestest::PresLogTest {
protected:
    // Prepares the properties but creates no driver. The driver is built from property_ in
    // create(), so a test changes the properties first and calls create() afterwards.
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_create(&plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        property_ = whdtest::makeProperty();
        property_.batchEnabled = 1;
        // Small enough for a test to fill a batch: four samples close it, well before 1000 bytes
        // of small payloads do.
        property_.batchMaxSamples = 4;
        property_.batchMaxDataBytes = 1000;
    }
    // The driver goes first because its history was made by the plugin, and the plugin must have
    // no user left when it is destroyed. Some tests delete the driver themselves and set the
    // pointer to null.
    void TearDown() override
    {
        if (driver_ != nullptr) PRESWriterHistoryDriver_delete(driver_, nullptr);
        EXPECT_EQ(plugin_->destroy(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        PresLogTest::TearDown();
    }

    /* secondId: a second encapsulation of the writer, or none (0xFFFF). */
    void create(int32_t sessions = 1, uint16_t id = 0, int32_t keyKind = 0, uint16_t secondId = 0xFFFF)
    {
        sizes_ = whdtest::TypeSizes{keyKind, 4, 64, 20};
        // The sizes and the plugin record are members, so the addresses given to the driver stay
        // valid as long as the fixture lives.
        typePlugin_ = whdtest::makeTypePlugin(&sizes_);
        typePlugin_.serialize = serializeTestSample;
        typePlugin_.serializeKey = serializeTestKey;
        property_.sessionCountForHistory = sessions;
        // The second entry is filled in even when there is none to use. The count passed below, 1
        // or 2, tells the driver how many to read.
        const ORXEncapsulationInfo encapsulations[2] = {{id, 0, 0, 0}, {secondId, 0, 0, 0}};
        std::vector<int32_t> sessionArray(8, -1);
        VRAKSequenceNumber first[8]{}, last[8]{}, nonReclaimable[8]{};
        PRESWriterHistoryDriverListener listener{};
        PRESWriterHistoryDriverListenerContext context{};
        driver_ = PRESWriterHistoryDriver_new(
            first, last, nonReclaimable, &property_, &kWriterGuid, &kWriterGuid, nullptr, nullptr, nullptr, nullptr,
            &typePlugin_, &sizes_, nullptr, plugin_, sessions, sessionArray.data(), nullptr, nullptr,
            secondId == 0xFFFF ? 1 : 2, encapsulations, &listener, &context, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(driver_, nullptr);
        int instanceData = 0;
        // A keyed writer (keyKind 2 in these tests) is not enabled here.
        if (keyKind == 0) {
            ASSERT_EQ(PRESWriterHistoryDriver_enable(driver_, &instanceData, nullptr), 1);
        }
    }

    PRESWriterHistoryDriverBatchWrite write(const TestSample *sample, int32_t priority = 0)
    {
        PRESWriterHistoryDriverBatchWrite w;
        // Zero means that nothing optional is given: no key hash, no source time stamp, no
        // destination. Tests set those members on the returned record before they add it.
        memset(&w, 0, sizeof(w));
        w.kind = PRES_WHD_BATCH_KIND_WRITE;
        w.sample = (void *)sample;
        w.priority = priority;
        return w;
    }

    // Returns 1 when the sample was taken. On 0, reason tells why, and flushNeeded tells whether
    // the batch has to be flushed before another sample can go in.
    int32_t add(const PRESWriterHistoryDriverBatchWrite &w, uint32_t *reason, int32_t *flushNeeded)
    {
        return PRESWriterHistoryDriver_serializeSampleInBatch(driver_, reason, nullptr, flushNeeded, &w, nullptr);
    }

    /* Flushes; the number of batches handed over and the first one. */
    int32_t flush(ZEPH_WriterHistory_Sample **firstBatch = nullptr)
    {
        // Four slots in each array, one per session. The tests use at most two sessions.
        VRAKSequenceNumber firstSns[4], writerSns[4];
        ZEPH_WriterHistory_Sample *batches[4] = {};
        int32_t ids[4];
        // Starts at an impossible value, so a count that was not written cannot pass for zero
        // batches.
        int32_t count = -1;
        uint32_t reason = 0;
        // The 1 before the last argument forces the flush, so a full send window does not hold it
        // back.
        EXPECT_EQ(PRESWriterHistoryDriver_flush(driver_, &reason, firstSns, writerSns, batches, &count, ids, nullptr, 1,
                                                nullptr),
                  1)
            << reason;
        if (firstBatch != nullptr) *firstBatch = count > 0 ? batches[0] : nullptr;
        return count;
    }

    /* What a failed add must leave as it was. */
    struct Counters {
        // Covers the first session and its first encapsulation. Tests with more sessions or
        // encapsulations have to check the others themselves.
        int32_t timestampCount, originalWriterInfoCount, sampleCount, dataLength, infoLength, groupSamples;
        uint32_t ownSn;
        bool operator==(const Counters &) const = default;
    };
    Counters counters() const
    {
        // Batch and group may both be missing. Minus one stands for that, so a failed add that
        // left a newly opened batch or group behind would show up as a difference.
        const auto *g = (const PRESWriterHistoryDriverBatchSampleGroup *)driver_->currentSampleGroup;
        const ZEPH_WriterHistory_Sample *b = driver_->batchSample[0];
        return {driver_->batchTimestampCount,
                driver_->batchOriginalWriterInfoCount,
                driver_->batchStatus[0].sampleCount,
                b != nullptr ? WriterHistorySessionSample_serializedData(b)[0].buffer.length : -1,
                b != nullptr ? b->extra->sampleInfos[0].length : -1,
                g != nullptr ? g->sampleCount : -1,
                driver_->virtualWriterInfo->sn.low};
    }

    ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
    PRESWriterHistoryDriver *driver_ = nullptr;
    PRESWriterHistoryDriverProperty property_;
    whdtest::TypeSizes sizes_;
    PRESTypePlugin typePlugin_;
};

TEST_F(BatchPath, ABatchClosesAtTheSampleLimitAndGoesToTheHistoryOnFlush)
{
    ASSERT_NO_FATAL_FAILURE(create());
    // A flush without a batch in progress succeeds and hands over nothing.
    EXPECT_EQ(flush(), 0);
    const TestSample sample = {6, 0x44};
    uint32_t reason = 0;
    int32_t full = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
        // The flag comes with the sample that fills the batch, so the caller can flush before the
        // next write gets refused.
        EXPECT_EQ(full, i == 3 ? 1 : 0);
    }
    /* A fifth sample without the flush asked for does not fit. */
    const Counters before = counters();
    EXPECT_EQ(add(write(&sample), &reason, &full), 0);
    // The refusal for a full batch asks for a flush and a second try. The sample itself is not at
    // fault.
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL);
    EXPECT_EQ(counters(), before);
    int32_t flushNeeded = 0;
    ZEPH_WriterHistory_Sample *batch = PRESWriterHistoryDriver_getBatchInProgress(driver_, &flushNeeded);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(flushNeeded, 1);
    ZEPH_WriterHistory_Sample *flushed = nullptr;
    EXPECT_EQ(flush(&flushed), 1);
    // The history gets the very record that was being filled, not a copy, so the checks below may
    // use the pointer taken before the flush.
    ASSERT_EQ(flushed, batch);
    /* Four sample infos of 8 bytes behind the length word, four payloads of
     * 8 bytes behind the encapsulation header. */
    EXPECT_EQ(batch->extra->sampleInfos[0].length, 4 + 4 * 8);
    EXPECT_EQ(Bytes(batch->extra->sampleInfos[0].pointer, batch->extra->sampleInfos[0].pointer + 4),
              (Bytes{0, 0, 0, 32}));
    // The samples have 6 bytes and take 8 each with padding.
    EXPECT_EQ(WriterHistorySessionSample_serializedData(batch)[0].buffer.length, 4 + 4 * 8);
    EXPECT_EQ(PRESWriterHistoryDriver_getBatchInProgress(driver_, &flushNeeded), nullptr);
    EXPECT_EQ(flushNeeded, 0);
    // The writer began at 1 and used up 1 to 4. The fifth sample, which was refused, took no
    // number.
    EXPECT_EQ(driver_->virtualWriterInfo->sn.low, 5u);
    ZEPH_WriterHistory_Statistics stats{};
    ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(driver_, &stats), 1);
    // The history counts the samples in the batch, not the batch as one entry.
    EXPECT_EQ(stats.sampleCount, 4);
}

/* A compressing writer's batch: the data buffer holds the compression
 * header (encapsulation id, options naming the compressor and the padding
 * of the compressed bytes, uncompressed length) and then compressed bytes
 * that the stock library opens to the payloads an uncompressed batch of
 * the same samples holds; the sample infos give the uncompressed lengths. */
class CompressedBatch : public BatchPath, public ::testing::WithParamInterface<const ORXOsapiCompressionPlugin *> {
protected:
    /* Four samples of growing length, flushed; the batch's data bytes. */
    Bytes writeFourAndFlush(Bytes *infos)
    {
        uint32_t reason = 0;
        int32_t full = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            // Lengths of 40, 43, 46 and 49 bytes. Most need padding, so the comparison also covers
            // padded payloads, which take 40 + 44 + 48 + 52 = 184 bytes.
            const TestSample sample = {40 + 3 * i, (uint8_t)(0x41 + i)};
            EXPECT_EQ(add(write(&sample), &reason, &full), 1) << reason;
        }
        ZEPH_WriterHistory_Sample *batch = nullptr;
        EXPECT_EQ(flush(&batch), 1);
        if (batch == nullptr) return {};
        const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batch)[0].buffer;
        *infos = Bytes(batch->extra->sampleInfos[0].pointer,
                       batch->extra->sampleInfos[0].pointer + batch->extra->sampleInfos[0].length);
        return Bytes(data.pointer, data.pointer + data.length);
    }
};

TEST_P(CompressedBatch, OpensWithTheStockLibraryToThePlainPayloads)
{
    const ORXOsapiCompressionPlugin *compression = GetParam();
    property_.batchMaxDataBytes = 4000;
    ASSERT_NO_FATAL_FAILURE(create(1, 1));
    Bytes plainInfos;
    const Bytes plain = writeFourAndFlush(&plainInfos);
    ASSERT_GT(plain.size(), 4u);
    // The uncompressed writer is removed before the compressing one is made. The pointer is
    // cleared because create() can fail and TearDown would otherwise delete the driver a second
    // time.
    PRESWriterHistoryDriver_delete(driver_, nullptr);
    driver_ = nullptr;

    property_.compressionPlugin = compression;
    property_.compressionLevel = 10;
    ASSERT_NO_FATAL_FAILURE(create(1, 1));
    ASSERT_NE(driver_->compressionStream, nullptr);
    Bytes infos;
    const Bytes packed = writeFourAndFlush(&infos);
    // Four bytes of encapsulation header, four of uncompressed length and at least one word of
    // compressed data.
    ASSERT_GE(packed.size(), 12u);
    EXPECT_EQ(packed.size() % 4, 0u);
    /* The sample infos are those of the plain batch: uncompressed lengths. */
    EXPECT_EQ(infos, plainInfos);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[1], 0x01);
    const uint32_t options = (uint32_t)packed[2] << 8 | packed[3];
    // Bits 2 to 4 of the options name the compressor and bits 0 and 1 count the padding. Options
    // of 0x0006, for example, mean compressor 1 and two bytes of padding.
    EXPECT_EQ((options >> 2) & 7u, (uint32_t)compression->pluginId);
    // Read as big-endian although the batch is little-endian: the compression header keeps network
    // order whatever the encapsulation.
    const uint32_t uncompressedLength =
        (uint32_t)packed[4] << 24 | (uint32_t)packed[5] << 16 | (uint32_t)packed[6] << 8 | packed[7];
    // The uncompressed length counts the payloads alone, so the four header bytes of the plain
    // batch are left out of the comparison.
    const Bytes payloads(plain.begin() + 4, plain.end());
    ASSERT_EQ(uncompressedLength, payloads.size());
    // Without the 8 header bytes and the padding at the end. The padding has to be taken off
    // because it does not belong to the compressed stream.
    const size_t compressedLength = packed.size() - 8 - (options & 3u);
    const Bytes body(packed.begin() + 8, packed.begin() + 8 + (long)compressedLength);
    // Some room to spare, so output that is too long shows up as a wrong length and not as a
    // failed call.
    Bytes out(payloads.size() + 64);
    // Stays at -1 when the library rejects the data, which cannot equal the expected size.
    int opened = -1;
    if (compression == &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB) {
        uLongf length = out.size();
        if (uncompress(out.data(), &length, body.data(), body.size()) == Z_OK) opened = (int)length;
    } else if (compression == &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2) {
        unsigned int length = (unsigned int)out.size();
        if (BZ2_bzBuffToBuffDecompress((char *)out.data(), &length, (char *)body.data(), (unsigned int)body.size(), 0,
                                       0) == BZ_OK) {
            opened = (int)length;
        }
    } else {
        opened = LZ4_decompress_safe((const char *)body.data(), (char *)out.data(), (int)body.size(), (int)out.size());
    }
    ASSERT_EQ(opened, (int)payloads.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + opened), payloads);
    /* The next batch compresses afresh. */
    Bytes again;
    // The same four samples give the same bytes again, which they would not if the compression
    // stream still held something from the first batch.
    EXPECT_EQ(writeFourAndFlush(&again), packed);
}

/* The byte limit counts the compressed bytes a stream reports; a sample
 * beyond it leaves the batch's counters as they were, and the flushed batch
 * opens to exactly the payloads of the samples it took: the refused sample
 * left nothing in the compression stream. */
TEST_P(CompressedBatch, ASampleBeyondTheByteLimitLeavesTheBatchAsItWas)
{
    const ORXOsapiCompressionPlugin *compression = GetParam();
    // Out of reach in this test, so the byte limit is what ends the batch.
    property_.batchMaxSamples = 1000;
    property_.batchMaxDataBytes = 1000;
    property_.compressionPlugin = compression;
    property_.compressionLevel = 10;
    ASSERT_NO_FATAL_FAILURE(create(1, 1));
    uint32_t reason = 0;
    int32_t full = 0;
    // A multiple of four, so no padding is added and the uncompressed length is simply 300 bytes
    // per sample taken. Equal bytes also compress well, so many samples fit below the limit.
    const TestSample sample = {300, 0x5A};
    int taken = 0;
    Counters before = counters();
    // Keeps the counters after the last sample taken, for comparison with those after the refusal.
    // The bound of 1000 ends the loop even if no sample were refused.
    while (taken < 1000 && add(write(&sample), &reason, &full) == 1) {
        ++taken;
        before = counters();
    }
    ASSERT_GE(taken, 1);
    ASSERT_LT(taken, 1000);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL);
    EXPECT_EQ(counters(), before);
    // The 8 bytes are the compression header. The bound leaves room above the limit for one sample
    // and 40 bytes more.
    EXPECT_LE(before.dataLength - 8, 1000 + 300 + 40);
    ZEPH_WriterHistory_Sample *batch = nullptr;
    ASSERT_EQ(flush(&batch), 1);
    ASSERT_NE(batch, nullptr);
    const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batch)[0].buffer;
    const uint8_t *p = (const uint8_t *)data.pointer;
    const uint32_t uncompressedLength = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
    // A sample that was refused but left in the stream would make this 300 bytes too large.
    EXPECT_EQ(uncompressedLength, (uint32_t)taken * 300u);
    Bytes out(uncompressedLength);
    // Goes in as the room available and comes back as the number of bytes written.
    int32_t length = (int32_t)out.size();
    const uint32_t padding = p[3] & 3u;
    ASSERT_EQ(compression->uncompress(compression, out.data(), &length, p + 8, (uint32_t)data.length - 8u - padding),
              0);
    ASSERT_EQ((uint32_t)length, uncompressedLength);
    EXPECT_EQ(out, Bytes((size_t)taken * 300, 0x5A));
    /* The refused sample goes into the next batch. */
    ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    EXPECT_EQ(driver_->batchStatus[0].sampleCount, 1);
    EXPECT_EQ(driver_->batchStatus[0].compressed, 1);
}

/* With two sessions each batch has its own compression streams: the one
 * that took the samples is flushed compressed and opens to them, the other
 * (no samples) is handed back empty. */
TEST_P(CompressedBatch, OnlyTheSessionBatchHoldingSamplesIsFlushedCompressed)
{
    const ORXOsapiCompressionPlugin *compression = GetParam();
    property_.batchMaxDataBytes = 4000;
    property_.compressionPlugin = compression;
    ASSERT_NO_FATAL_FAILURE(create(2, 1));
    uint32_t reason = 0;
    int32_t full = 0;
    const TestSample sample = {64, 0x21};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    EXPECT_EQ(driver_->batchStatus[0].compressed, 1);
    // The batch of the second session is set up for compression too, although none of the samples
    // went into it.
    EXPECT_EQ(driver_->batchStatus[1].compressed, 1);
    VRAKSequenceNumber firstSns[4], writerSns[4];
    ZEPH_WriterHistory_Sample *batches[4] = {};
    int32_t ids[4];
    int32_t count = -1;
    ASSERT_EQ(
        PRESWriterHistoryDriver_flush(driver_, &reason, firstSns, writerSns, batches, &count, ids, nullptr, 1, nullptr),
        1)
        << reason;
    ASSERT_EQ(count, 2);
    int32_t filled = 0;
    for (int32_t b = 0; b < count; ++b) {
        SCOPED_TRACE(b);
        // A session without samples still has its place in the result, as a null pointer. Readers
        // of the array have to check for that instead of relying on the count.
        if (batches[b] == nullptr) continue;
        ++filled;
        const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batches[b])[0].buffer;
        const uint8_t *p = (const uint8_t *)data.pointer;
        ASSERT_GE(data.length, 12);
        const uint32_t uncompressedLength = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
        ASSERT_EQ(uncompressedLength, 3u * 64u);
        Bytes out(uncompressedLength);
        int32_t length = (int32_t)out.size();
        ASSERT_EQ(
            compression->uncompress(compression, out.data(), &length, p + 8, (uint32_t)data.length - 8u - (p[3] & 3u)),
            0);
        EXPECT_EQ(out, Bytes(3 * 64, 0x21));
    }
    EXPECT_EQ(filled, 1);
}

INSTANTIATE_TEST_SUITE_P(Batch, CompressedBatch,
                         ::testing::Values(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2,
                                           &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4),
                         [](const ::testing::TestParamInfo<const ORXOsapiCompressionPlugin *> &caseInfo) {
                             // The parameter is a pointer, so the plugin id serves as the test
                             // name. The ids must differ for the names to be unique.
                             return std::to_string(caseInfo.param->pluginId);
                         });

/* A refusal after the sample's bytes went into the compression streams
 * takes them back out: whichever check refuses the sample (the byte limit,
 * turbo mode's limit, the sample-info limit, the message size, a failing
 * later encapsulation), the flushed batch opens with the stock library to
 * exactly the payloads its sample infos describe, in every encapsulation. */
struct LateRefusal {
    const char *name;
    // Runs before the driver is created, for limits that belong in its properties. Null when the
    // case changes none.
    void (*configure)(PRESWriterHistoryDriverProperty *property);
    // Runs on the finished driver, for settings that are made there. Null when there are none.
    void (*afterCreate)(PRESWriterHistoryDriver *driver);
    bool secondEncapsulation; /* ids 1 and 3; the sample of fill 0xEE fails in id 3 */
    uint32_t reason;
};

// Only its address is used. It is global because a lambda without captures has to reach it and
// because the driver holds on to the pointer after the lambda returns.
int lateServiceContext = 0;

// clang-format off
const LateRefusal kLateRefusals[] = {
    {"ByteLimit", [](PRESWriterHistoryDriverProperty *p) { p->batchMaxDataBytes = 1200; },
     nullptr, false, PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL},
    {"TurboMode", [](PRESWriterHistoryDriverProperty *p) { p->batchMaxDataBytes = 1200; p->turboModeEnabled = 1; },
     nullptr, false, PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL},
    {"SampleInfoLimit", [](PRESWriterHistoryDriverProperty *p) { p->batchMaxMetaDataBytes = 4 + 5 * 8 + 4; },
     nullptr, false, PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL},
    {"MessageSize", nullptr,
     [](PRESWriterHistoryDriver *d) { d->serviceContext = &lateServiceContext; d->property.maxMessageSize = 1100; },
     false, PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL},
    {"LaterEncapsulation", nullptr, nullptr, true, PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL},
};
// clang-format on

int32_t serializeFailingInSecond(void *data, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t id,
                                 int32_t body, void *qos)
{
    // Refuses the marked sample in encapsulation 3 alone. Encapsulation 1 comes first and has
    // already taken the sample's bytes into its compression stream by then, so they have to be
    // taken out again.
    if (id == 3 && ((const TestSample *)sample)->fill == 0xEE) return 0;
    return serializeTestSample(data, sample, stream, header, id, body, qos);
}

/* The sum of the serializedDataLength of the sample infos after the length
 * word (no time stamps, sequence-number offsets or inline QoS here). */
uint64_t sumOfInfoLengths(const VRAKBuffer &infos, bool little)
{
    uint64_t sum = 0;
    const auto *p = (const uint8_t *)infos.pointer;
    // Starts behind the length word. The condition makes sure that both the info's header and its
    // length word lie inside the buffer before they are read.
    for (int32_t at = 4; at + 8 <= infos.length;) {
        const uint32_t octets =
            little ? (uint32_t)p[at + 2] | (uint32_t)p[at + 3] << 8 : (uint32_t)p[at + 2] << 8 | (uint32_t)p[at + 3];
        const uint8_t *l = p + at + 4;
        sum += little ? (uint32_t)l[0] | (uint32_t)l[1] << 8 | (uint32_t)l[2] << 16 | (uint32_t)l[3] << 24
                      : (uint32_t)l[0] << 24 | (uint32_t)l[1] << 16 | (uint32_t)l[2] << 8 | (uint32_t)l[3];
        // The octet count starts behind its own field. A plain info holds 4 there, so the walk
        // moves on by 8 bytes.
        at += 4 + (int32_t)octets;
    }
    return sum;
}

/* Opens a compressed batch buffer with the stock library; the bytes, or
 * nothing when it does not open. */
Bytes openWithStockLibrary(const ORXOsapiCompressionPlugin *compression, const VRAKBuffer &data)
{
    const auto *p = (const uint8_t *)data.pointer;
    const uint32_t length = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
    // The bytes between the 8-byte compression header and the padding. The caller must pass a
    // buffer that has at least the header.
    const Bytes body(p + 8, p + data.length - (p[3] & 3u));
    Bytes out(length + 64);
    int opened = -1;
    if (compression == &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB) {
        uLongf n = out.size();
        if (uncompress(out.data(), &n, body.data(), body.size()) == Z_OK) opened = (int)n;
    } else if (compression == &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2) {
        unsigned int n = (unsigned int)out.size();
        if (BZ2_bzBuffToBuffDecompress((char *)out.data(), &n, (char *)body.data(), (unsigned int)body.size(), 0, 0) ==
            BZ_OK) {
            opened = (int)n;
        }
    } else {
        opened = LZ4_decompress_safe((const char *)body.data(), (char *)out.data(), (int)body.size(), (int)out.size());
    }
    // An empty result stands for data that did not open. The batches tested here hold samples, so
    // this cannot be mistaken for a good result.
    if (opened < 0) return {};
    // Cut to the length the library reported, so callers can compare the size with the header and
    // the sample infos.
    out.resize((size_t)opened);
    return out;
}

class LateRefusalOfACompressedSample
    : public BatchPath,
      public ::testing::WithParamInterface<std::tuple<const ORXOsapiCompressionPlugin *, LateRefusal>> {};

TEST_P(LateRefusalOfACompressedSample, LeavesNothingInTheCompressedData)
{
    const ORXOsapiCompressionPlugin *compression = std::get<0>(GetParam());
    const LateRefusal &c = std::get<1>(GetParam());
    property_.batchMaxSamples = 1000;
    property_.batchMaxDataBytes = 4000;
    property_.compressionPlugin = compression;
    property_.compressionLevel = 10;
    // The SampleInfoLimit case, for example, allows 48 bytes: the length word and five infos take
    // 44, and a sixth would need 52. Its bytes are already compressed when that is found out.
    if (c.configure != nullptr) c.configure(&property_);
    ASSERT_NO_FATAL_FAILURE(create(1, 1, 0, c.secondEncapsulation ? 3 : 0xFFFF));
    if (c.secondEncapsulation) {
        // Put in after creation, so the driver has been set up with the regular serializer. From
        // here on, the sample with fill 0xEE fails in the second encapsulation.
        typePlugin_.serialize = serializeFailingInSecond;
        driver_->typePlugin = &typePlugin_;
    }
    if (c.afterCreate != nullptr) c.afterCreate(driver_);
    uint32_t reason = 0;
    int32_t full = 0;
    // The expected uncompressed payloads, one string per encapsulation. A sample is appended after
    // it was taken, so the refused one stays out.
    std::vector<Bytes> payloads(driver_->encapsulationCount);
    Counters before = counters();
    int taken = 0;
    for (; taken < 1000; ++taken) {
        /* 64-byte payloads of changing fill; the fourth is the poisoned one
         * with two encapsulations. */
        const TestSample sample = {64, (uint8_t)(c.secondEncapsulation && taken == 3 ? 0xEE : 0x30 + taken % 7)};
        if (add(write(&sample), &reason, &full) != 1) break;
        // Payloads of 64 bytes need no padding, so the fill bytes alone make up the expected data.
        for (auto &p : payloads) p.insert(p.end(), 64, sample.fill);
        before = counters();
    }
    ASSERT_GE(taken, 1);
    ASSERT_LT(taken, 1000);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(counters(), before);
    ASSERT_EQ(driver_->batchStatus[0].compressed, 1) << "the case must refuse a sample of a compressed batch";
    ZEPH_WriterHistory_Sample *batch = nullptr;
    ASSERT_EQ(flush(&batch), 1);
    ASSERT_NE(batch, nullptr);
    for (uint32_t k = 0; k < driver_->encapsulationCount; ++k) {
        SCOPED_TRACE(k);
        const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batch)[k].buffer;
        ASSERT_GE(data.length, 12);
        const Bytes opened = openWithStockLibrary(compression, data);
        const auto *p = (const uint8_t *)data.pointer;
        const uint32_t headerLength = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
        // Three descriptions of the same data have to agree: the length in the compression header,
        // the sum over the sample infos, and the bytes that come out. A refused sample left in the
        // stream would break at least the last one.
        EXPECT_EQ(opened.size(), headerLength);
        // The infos are little-endian because the first encapsulation has id 1, and this holds for
        // the infos of the second encapsulation as well.
        EXPECT_EQ(opened.size(), sumOfInfoLengths(batch->extra->sampleInfos[k], true));
        EXPECT_EQ(opened, payloads[k]);
    }
    /* The stream goes on afresh with the next batch. */
    const TestSample next = {64, 0x71};
    // Fails if taking back the refused sample left the compression stream unusable.
    ASSERT_EQ(add(write(&next), &reason, &full), 1) << reason;
    EXPECT_EQ(driver_->batchStatus[0].sampleCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Batch, LateRefusalOfACompressedSample,
    ::testing::Combine(::testing::Values(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2,
                                         &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4),
                       ::testing::ValuesIn(kLateRefusals)),
    [](const ::testing::TestParamInfo<std::tuple<const ORXOsapiCompressionPlugin *, LateRefusal>> &caseInfo) {
        // The same case runs with all three compressors, so the name needs both the plugin id and
        // the name of the case.
        return std::to_string(std::get<0>(caseInfo.param)->pluginId) + std::get<1>(caseInfo.param).name;
    });

/* A DATA_BATCH of a batch closed by the history at the flush, written by
 * the batching path, plain and compressed: tshark dissects its sample infos
 * (one per sample, with their uncompressed lengths) without a malformed
 * field. tshark does not decompress the payload: of a compressed batch the
 * compression header is checked here and the payload opened with zlib. */
TEST_F(BatchPath, ADataBatchOfAFlushedBatchIsDissectedPlainAndCompressed)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        // Removes the writer of the previous round. The one from the last round is left to
        // TearDown.
        if (driver_ != nullptr) PRESWriterHistoryDriver_delete(driver_, nullptr);
        driver_ = nullptr;
        property_.batchMaxDataBytes = 4000;
        property_.compressionPlugin = compressed ? &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB : nullptr;
        ASSERT_NO_FATAL_FAILURE(create(1, 1));
        uint32_t reason = 0;
        int32_t full = 0;
        // Three different lengths, all multiples of four. The dissector shows them without padding
        // added, and each can be searched for on its own.
        const TestSample samples[3] = {{40, 0x61}, {44, 0x62}, {48, 0x63}};
        Bytes payloads;
        for (const TestSample &sample : samples) {
            ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
            payloads.insert(payloads.end(), sample.length, sample.fill);
        }
        ZEPH_WriterHistory_Sample *batch = nullptr;
        ASSERT_EQ(flush(&batch), 1);
        ASSERT_NE(batch, nullptr);
        const VRAKBuffer &infos = batch->extra->sampleInfos[0];
        const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batch)[0].buffer;
        // The infos and the data are passed as the history left them, in little-endian order, with
        // sample numbers 1 to 3, since the new writer starts at 1.
        const std::string verbose = dissectDataBatch(std::string(infos.pointer, (size_t)infos.length),
                                                     std::string(data.pointer, (size_t)data.length), true, 1, 3, 3);
        ASSERT_NE(verbose.find("DATA_BATCH"), std::string::npos) << verbose;
        EXPECT_NE(verbose.find("sampleInfo[2]"), std::string::npos) << verbose;
        // A fourth info would mean that the dissector read past the end of the infos into the
        // data.
        EXPECT_EQ(verbose.find("sampleInfo[3]"), std::string::npos) << verbose;
        for (const TestSample &sample : samples) {
            // Holds for the compressed round as well, where the infos still give the lengths
            // before compression.
            EXPECT_EQ(pcaptest::countOf(verbose, "serializedDataLength: " + std::to_string(sample.length) + "\n"), 1u)
                << verbose;
        }
        EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
        if (!compressed) {
            EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
            EXPECT_NE(verbose.find("CDR_LE"), std::string::npos) << verbose;
            continue;
        }
        const auto *p = (const uint8_t *)data.pointer;
        EXPECT_EQ(p[0], 0x00);
        EXPECT_EQ(p[1], 0x01);
        // The compressor id in bits 2 to 4 sits in the low byte of the options, so one byte is
        // enough here.
        EXPECT_EQ((p[3] >> 2) & 7u, (uint32_t)ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB);
        const Bytes opened = openWithStockLibrary(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, data);
        EXPECT_EQ(opened, payloads);
    }
}

/* bzip2's worst case (600 bytes more) exceeds a small batch: the first
 * sample makes the batch uncompressed rather than fitting nowhere, and the
 * next batch tries compressing again. */
TEST_F(BatchPath, ABatchTooSmallForTheFirstCompressedSampleGoesUncompressed)
{
    property_.batchMaxDataBytes = 200;
    property_.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2;
    ASSERT_NO_FATAL_FAILURE(create(1, 1));
    uint32_t reason = 0;
    int32_t full = 0;
    // Two of these fill the limit of 200 exactly. With 600 bytes of worst case added, even one
    // would be far beyond it.
    const TestSample sample = {100, 0x33};
    ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    EXPECT_EQ(driver_->batchStatus[0].compressed, 0);
    // The choice holds for the whole batch: the second sample is added uncompressed too and brings
    // the payload to 200.
    ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    ZEPH_WriterHistory_Sample *batch = nullptr;
    ASSERT_EQ(flush(&batch), 1);
    ASSERT_NE(batch, nullptr);
    const VRAKBuffer &data = WriterHistorySessionSample_serializedData(batch)[0].buffer;
    ASSERT_EQ(data.length, 4 + 200);
    // Encapsulation 1 with options of 0: no compressor is named, so a reader takes the payload as
    // it stands.
    EXPECT_EQ(Bytes(data.pointer, data.pointer + 4), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(Bytes(data.pointer + 4, data.pointer + 204), Bytes(200, 0x33));
    ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    // The attempt to compress ends the same way here, because neither the limit nor the sample has
    // changed.
    EXPECT_EQ(driver_->batchStatus[0].compressed, 0);
    EXPECT_EQ(driver_->batchStatus[0].sampleCount, 1);
}

/* A full send window refuses a flush that is not forced, the batch staying
 * in progress; a forced flush goes through. The history holds a flushed
 * batch as one non-reclaimable entry until it is acknowledged. */
TEST_F(BatchPath, AFullSendWindowRefusesAnUnforcedFlush)
{
    property_.sendWindowSize = 1;
    ASSERT_NO_FATAL_FAILURE(create());
    const TestSample sample = {8, 7};
    uint32_t reason = 0;
    int32_t full = 0;
    // Two samples in one batch take up one place in the window, not two.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    auto flushWith = [&](int32_t force) {
        VRAKSequenceNumber firstSns[4], writerSns[4];
        ZEPH_WriterHistory_Sample *batches[4] = {};
        int32_t ids[4];
        int32_t count = -1;
        // Cleared for each call, so the reason checked below comes from that call and not from an
        // earlier one.
        reason = 0;
        return PRESWriterHistoryDriver_flush(driver_, &reason, firstSns, writerSns, batches, &count, ids, nullptr,
                                             force, nullptr);
    };
    /* Nothing is held yet: the window lets the first batch go. */
    ASSERT_EQ(flushWith(0), 1) << reason;
    ASSERT_EQ(add(write(&sample), &reason, &full), 1) << reason;
    // The first batch has not been acknowledged and fills the window of one, so the second has to
    // wait.
    EXPECT_EQ(flushWith(0), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL);
    int32_t flushNeeded = 0;
    // The refused batch is kept with its sample, and the caller can try the flush again later.
    EXPECT_NE(PRESWriterHistoryDriver_getBatchInProgress(driver_, &flushNeeded), nullptr);
    EXPECT_EQ(flushWith(1), 1) << reason;
    EXPECT_EQ(PRESWriterHistoryDriver_getBatchInProgress(driver_, &flushNeeded), nullptr);
}

TEST_F(BatchPath, ABatchClosesAtTheByteLimit)
{
    // Room for exactly two samples of 8 bytes. The batch is reported full when it reaches the
    // limit, not when a sample goes over it.
    property_.batchMaxDataBytes = 16;
    ASSERT_NO_FATAL_FAILURE(create());
    const TestSample sample = {8, 1};
    uint32_t reason = 0;
    int32_t full = 0;
    ASSERT_EQ(add(write(&sample), &reason, &full), 1);
    EXPECT_EQ(full, 0);
    ASSERT_EQ(add(write(&sample), &reason, &full), 1);
    EXPECT_EQ(full, 1);
    /* A third does not fit: flush first, then it goes into a new batch. */
    const Counters before = counters();
    EXPECT_EQ(add(write(&sample), &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL);
    // The flag is set with the refusal as well, so a caller that missed it the first time still
    // learns that it has to flush.
    EXPECT_EQ(full, 1);
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(flush(), 1);
    ASSERT_EQ(add(write(&sample), &reason, &full), 1);
    EXPECT_EQ(driver_->batchStatus[0].sampleCount, 1);
}

TEST_F(BatchPath, ASampleOfLowerPriorityOrAnotherDestinationFlushesFirst)
{
    ASSERT_NO_FATAL_FAILURE(create());
    const TestSample sample = {4, 1};
    uint32_t reason = 0;
    int32_t full = 0;
    ASSERT_EQ(add(write(&sample, 5), &reason, &full), 1);
    const Counters before = counters();
    // A batch is sent with one priority. Taking a sample of priority 4 into a batch of 5 would
    // raise that sample, so the batch has to go out first.
    EXPECT_EQ(add(write(&sample, 4), &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(counters(), before);
    // Priority 6 is above the batch's 5, so the priority cannot be the reason for this refusal.
    // Only the destination is left.
    PRESWriterHistoryDriverBatchWrite directed = write(&sample, 6);
    const MIGRtpsGuid reader = {1, 2, 3, 4};
    directed.destination = &reader;
    EXPECT_EQ(add(directed, &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST);
    /* A higher priority joins and raises the batch's. */
    ASSERT_EQ(add(write(&sample, 9), &reason, &full), 1);
    EXPECT_EQ(WriterHistorySessionSample_priority(driver_->batchSample[0]), 9);
    const MIGRtpsGuid everyReader = WriterHistorySessionSample_readerGuid(driver_->batchSample[0]);
    // A GUID of zeros means that the batch is not bound to a single reader.
    EXPECT_EQ(everyReader.hostId | everyReader.appId | everyReader.instanceId | everyReader.objectId, 0u);
    EXPECT_EQ(flush(), 1);
    /* The batch opened by a directed sample is for its reader alone. */
    ASSERT_EQ(add(directed, &reason, &full), 1);
    // The batch keeps the reader's GUID in the driver's own storage, so it does not depend on the
    // caller's variable after the write.
    EXPECT_EQ(driver_->batchDestination, &driver_->batchDestinationGuid);
    const MIGRtpsGuid to = WriterHistorySessionSample_readerGuid(driver_->batchSample[0]);
    EXPECT_EQ(memcmp(&to, &reader, sizeof(reader)), 0);
}

TEST_F(BatchPath, ADisposeOfAWriterWithoutKeyIsDroppedUntouched)
{
    ASSERT_NO_FATAL_FAILURE(create());
    PRESWriterHistoryDriverBatchWrite w = write(nullptr);
    w.kind = PRES_WHD_BATCH_KIND_DISPOSE;
    uint32_t reason = 0;
    int32_t full = 0;
    // Reported as done, with a log message as the only trace. No batch is opened, so nothing has
    // to be flushed because of it.
    EXPECT_EQ(add(w, &reason, &full), 1);
    EXPECT_EQ(driver_->batchSample[0], nullptr);
    EXPECT_TRUE(logged("Dispose"));
}

TEST_F(BatchPath, SamplesWithinTheResolutionShareTheBatchTimestamp)
{
    property_.batchSourceTimestampResolution = {1, 0};
    ASSERT_NO_FATAL_FAILURE(create());
    const TestSample sample = {4, 1};
    // 0x40000000 is a quarter of a second, so the second time lies 0.25 s after the first and the
    // third 2 s after it, with a resolution of 1 s.
    const ORXNtpTime times[3] = {{100, 0}, {100, 0x40000000u}, {102, 0}};
    uint32_t reason = 0;
    int32_t full = 0;
    for (const ORXNtpTime &t : times) {
        PRESWriterHistoryDriverBatchWrite w = write(&sample);
        w.sourceTimestamp = &t;
        ASSERT_EQ(add(w, &reason, &full), 1) << reason;
    }
    const ZEPH_WriterHistory_Sample *batch = driver_->batchSample[0];
    const uint8_t *info = (const uint8_t *)batch->extra->sampleInfos[0].pointer + 4;
    /* The first two share the batch's time stamp (the second is within the
     * resolution of the first); the third carries its own. */
    EXPECT_EQ(info[1], 0x08);
    // Infos without a time stamp have 8 bytes, so the second starts at 8 and the third at 16.
    EXPECT_EQ(info[8 + 1], 0x08);
    EXPECT_EQ(info[16 + 1], 0x09);
    // The seconds stand behind the flags, the octet count and the payload length, in big-endian
    // order.
    EXPECT_EQ(Bytes(info + 16 + 8, info + 16 + 12), (Bytes{0, 0, 0, 102}));
    // The driver records a time stamp for each sample, including those whose info carries none.
    // The second entry holds the batch's time, not the one the caller passed.
    EXPECT_EQ(driver_->batchTimestampCount, 3);
    EXPECT_EQ(driver_->batchTimestamps[1].sec, driver_->batchTimestamps[0].sec);
}

TEST_F(BatchPath, AnOlderSourceTimestampBeyondTheToleranceFails)
{
    property_.destinationOrderKind = 1;
    property_.destinationOrderScope = 1;
    property_.sourceTimestampTolerance = {1, 0};
    /* Every sample is checked when samples keep their own time stamps. */
    property_.batchSourceTimestampResolution = {0, 0};
    ASSERT_NO_FATAL_FAILURE(create());
    const TestSample sample = {4, 1};
    uint32_t reason = 0;
    int32_t full = 0;
    // With a tolerance of 1 s, 99.5 may still follow 100, while 98 is too old. Going back a little
    // is accepted; going back too far is refused.
    const ORXNtpTime t0 = {100, 0}, within = {99, 0x80000000u}, beyond = {98, 0};
    PRESWriterHistoryDriverBatchWrite w = write(&sample);
    w.sourceTimestamp = &t0;
    ASSERT_EQ(add(w, &reason, &full), 1);
    w.sourceTimestamp = &within;
    ASSERT_EQ(add(w, &reason, &full), 1);
    const Counters before = counters();
    w.sourceTimestamp = &beyond;
    EXPECT_EQ(add(w, &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER);
    // A sample refused for its time stamp must not use up a sequence number or leave its time
    // stamp in the batch's list.
    EXPECT_EQ(counters(), before);
}

TEST_F(BatchPath, AFailureInTheSecondSessionRollsBackTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(create(2));
    const TestSample sample = {4, 1};
    uint32_t reason = 0;
    int32_t full = 0;
    // The end of a coherent set goes into the batches of both sessions, as the check of the second
    // batch shows, so one call has to succeed twice.
    PRESWriterHistoryDriverBatchWrite end = write(nullptr);
    end.kind = PRES_WHD_BATCH_KIND_END_COHERENT_SET;
    ASSERT_EQ(add(end, &reason, &full), 1) << reason;
    ASSERT_NE(driver_->batchSample[1], nullptr);
    /* Session 1's sample-info buffer is left with room for less than a
     * sample info. */
    ZEPH_WriterHistory_Sample *second = driver_->batchSample[1];
    const int32_t kept = second->extra->sampleInfos[0].length;
    // Four bytes are left and a sample info needs at least 8. The first session has already taken
    // its part when this is noticed.
    second->extra->sampleInfos[0].length = driver_->batchSampleInfoBufferSize - 4;
    const Counters before = counters();
    const int32_t session1Count = driver_->batchStatus[1].sampleCount;
    EXPECT_EQ(add(end, &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL);
    // These are the counters of session 0, which had succeeded and has to be taken back. Session 1
    // is checked separately below.
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(driver_->batchStatus[1].sampleCount, session1Count);
    // Restores the real length, so that the batch is consistent again when the driver is deleted.
    second->extra->sampleInfos[0].length = kept;
    (void)sample;
}

TEST_F(BatchPath, InterleavedInstancesMakeAGroupEachAndADisposeCarriesTheKey)
{
    ASSERT_NO_FATAL_FAILURE(create(1, 0, 2));
    MIGRtpsKeyHash a, b;
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    a.value[0] = 0xA;
    b.value[0] = 0xB;
    a.length = b.length = 16;
    const TestSample sa = {4, 0x0A}, sb = {4, 0x0B};
    uint32_t reason = 0;
    int32_t full = 0;
    // Instance A, then B, then A again, so the key hash changes with each write.
    const std::pair<const MIGRtpsKeyHash *, const TestSample *> writes[] = {{&a, &sa}, {&b, &sb}, {&a, &sa}};
    for (const auto &one : writes) {
        PRESWriterHistoryDriverBatchWrite w = write(one.second);
        w.keyHash = one.first;
        ASSERT_EQ(add(w, &reason, &full), 1) << reason;
    }
    EXPECT_EQ(VRAKInlineList_getSize(&driver_->sampleGroupList), 2);
    const auto *open = (const PRESWriterHistoryDriverBatchSampleGroup *)driver_->currentSampleGroup;
    ASSERT_NE(open, nullptr);
    // The open group belongs to the instance written last. A sample of another instance cannot
    // join it, since the key hash is kept once per group.
    EXPECT_EQ(open->keyHash.value[0], 0xA);
    PRESWriterHistoryDriverBatchWrite dispose = write(&sb);
    dispose.kind = PRES_WHD_BATCH_KIND_DISPOSE;
    // Names instance B while the open group is A's, so the dispose cannot go into that group, by
    // its key or by its kind.
    dispose.keyHash = &b;
    ASSERT_EQ(add(dispose, &reason, &full), 1) << reason;
    /* Three writes with an inline key hash (8 + 24 bytes each), then the
     * dispose: key hash and status info, flag K, the key's two bytes. */
    const ZEPH_WriterHistory_Sample *batch = driver_->batchSample[0];
    // Behind the length word and three write infos of 32 bytes.
    const uint8_t *info = (const uint8_t *)batch->extra->sampleInfos[0].pointer + 4 + 3 * 32;
    EXPECT_EQ(info[1], 0x22);
    // The payload length counts the key without its four header bytes, so 2.
    EXPECT_EQ(Bytes(info + 4, info + 8), (Bytes{0, 0, 0, 2}));
    // Behind the encapsulation header and three payloads of 4 bytes, so at 16. The key repeats the
    // fill byte of the sample passed with the dispose.
    EXPECT_EQ(Bytes(WriterHistorySessionSample_serializedData(batch)[0].buffer.pointer + 4 + 3 * 4,
                    WriterHistorySessionSample_serializedData(batch)[0].buffer.pointer + 4 + 3 * 4 + 2),
              (Bytes{0x0B, 0x0B}));
    EXPECT_EQ(flush(), 1);
    ZEPH_WriterHistory_Statistics stats{};
    ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(driver_, &stats), 1);
    EXPECT_EQ(stats.sampleCount, 4);
    // The dispose took B out of the two instances written, and A stays alive.
    EXPECT_EQ(stats.aliveInstanceCount, 1);
    EXPECT_EQ(stats.disposedInstanceCount, 1);
}

TEST_F(BatchPath, WithTurboModeTheFirstSampleMakesBatchesOfOneSample)
{
    property_.turboModeEnabled = 1;
    ASSERT_NO_FATAL_FAILURE(create());
    EXPECT_EQ(driver_->currentBatchMaxDataBytes, 1);
    const TestSample sample = {4, 1};
    uint32_t reason = 0;
    int32_t full = 0;
    /* The first sample re-evaluates: more than a second since creation is
     * the slowest rate, so a batch is full with its first sample. */
    ASSERT_EQ(add(write(&sample), &reason, &full), 1);
    // The payload of 4 bytes is above the limit of 1, yet the sample is taken because it is the
    // first of its batch.
    EXPECT_EQ(full, 1);
    EXPECT_EQ(driver_->currentBatchMaxDataBytes, 1);
    // The evaluation sets the counter to 0 and the sample is counted afterwards.
    EXPECT_EQ(driver_->turboModeSampleCount, 1);
    EXPECT_EQ(add(write(&sample), &reason, &full), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL);
    EXPECT_EQ(flush(), 1);
    ASSERT_EQ(add(write(&sample), &reason, &full), 1);
    // The second sample taken. The refused attempt in between was not counted, so retries do not
    // distort the measured rate.
    EXPECT_EQ(driver_->turboModeSampleCount, 2);
}

} // namespace
