/* Key hashes of received samples, judged by the interpreted type plug-in:
 * for a table of types, the hash the collator derives from serialized
 * samples and keys (both byte orders, XCDR and XCDR2 data) equals the one
 * the plug-in computes from the sample itself. Also the dropped sample, the
 * failures, the stream left as found, and the secondary key hash taken over
 * from the previous batch sample or from the instance. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CollatorJudge.h"
#include "CollatorTestSupport.h"
#include "mig/generator/Generator.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/collator/CollatorKeyHash.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/SampleTypeBuilder.h"

namespace {

using namespace collatorjudge;

/* ---- The table of types -------------------------------------------------------- */

class CollatorKeyHashTableTest : public CollatorKeyHashTest, public ::testing::WithParamInterface<TypeCase> {};

// The rows cover a short key that is the same in both versions, the same key forced to MD5, a key
// whose alignment differs between the versions, and a key of 20 bytes that needs a digest.
INSTANTIATE_TEST_SUITE_P(Types, CollatorKeyHashTableTest,
                         ::testing::Values(TypeCase{"Int32", TypeKind::Int32, 0},
                                           TypeCase{"Int32ForcedMd5", TypeKind::Int32, 1},
                                           TypeCase{"MixedAlignment", TypeKind::Mixed, 0},
                                           TypeCase{"LongerThan16", TypeKind::Long, 0}),
                         [](const ::testing::TestParamInfo<TypeCase> &caseInfo) { return caseInfo.param.name; });

TEST_P(CollatorKeyHashTableTest, SerializedSamplesAndKeysHashAsThePluginHashesTheSample)
{
    const TypeCase &tc = GetParam();
    // Both representations are accepted, so that one collator can be asked for either version of
    // the hash.
    build(tc.kind, tc.forceMd5, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    const AnySample sample = sampleOf(tc.kind, 0);
    const MIGRtpsKeyHash xcdr = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
    const MIGRtpsKeyHash xcdr2 = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE);
    // The length is 16 for a four-byte key as well as for a digest, since short keys are filled
    // up.
    EXPECT_EQ(xcdr.length, 16u);
    const uint16_t ids[] = {PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE,
                            PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE};
    for (uint16_t id : ids) {
        // Four encapsulations, sample and key, and three askings make 24 checks for each type.
        for (int32_t isKey = 0; isKey <= 1; ++isKey) {
            SCOPED_TRACE("encapsulation " + std::to_string(id) + (isKey ? " key" : " sample"));
            serialize(sample, id, isKey);
            // Relies on the CDR2 ids used here being numerically above both CDR ids. Byte order
            // does not matter for the choice: little- and big-endian data of one version have the
            // same key hash.
            const MIGRtpsKeyHash ownVersion = id >= PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE ? xcdr2 : xcdr;
            /* The id the plug-in hashes with: the asked one, or the data's
             * own (a sample of unknown kind goes through the plug-in's
             * own path, which hashes no instance here). */
            struct {
                uint16_t asked;
                MIGRtpsKeyHash want;
                // 0xEEEE stands for "instanceToKeyHash was not called". In the first row that
                // holds for a sample, while a key of unknown kind is deserialized and then hashed
                // with the data's own id, little-endian ones included.
                uint16_t hashedWith;
            } const askings[] = {
                {PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN, ownVersion, isKey ? id : (uint16_t)0xEEEE},
                {PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2, xcdr2,
                 PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2},
                {PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR, xcdr,
                 PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR}};
            for (const auto &a : askings) {
                // Reset for each asking, or the id left by the previous one could pass for this
                // one's.
                judge_.lastHashEncapsulation = 0xEEEE;
                /* A leading byte before the data: the stream is read from
                 * its cursor, not from its start. */
                data_.insert(data_.begin(), 0x5A);
                // Comes after the insert, which may have moved the vector. The size counts the
                // leading byte too, so the data ends exactly where the stream ends.
                setStream(1, (uint32_t)data_.size());
                const ORXCdrStream before = *c_->stream;
                MIGRtpsKeyHash got{};
                int32_t status = 0;
                ASSERT_TRUE(
                    PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(c_, &status, &got, isKey, 1, a.asked, worker_))
                    << logtest::allLogged();
                EXPECT_EQ(hex(got), hex(a.want)) << "asked " << a.asked;
                EXPECT_EQ(judge_.lastHashEncapsulation, a.hashedWith) << "asked " << a.asked;
                EXPECT_EQ(status, PRES_CST_READER_COLLATOR_KEY_HASH_STATUS);
                EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0) << "the stream is left as found";
                // Takes the leading byte away again, so the next asking starts from the same data
                // with one such byte and not two.
                data_.erase(data_.begin());
            }
        }
    }
    EXPECT_EQ(logtest::allLogged(), "");
}

/* ---- Known bytes ------------------------------------------------------------------ */

TEST_F(CollatorKeyHashTest, ShortKeyHashIsTheBigEndianKeyPaddedWithZeros)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    // The little-endian data holds the id as 04 03 02 01, while the hash must begin with 01 02 03
    // 04. A hash made by copying the key bytes from the stream would fail here.
    serialize(sampleOf(TypeKind::Int32, 0), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    setStream(0, (uint32_t)data_.size());
    MIGRtpsKeyHash got{};
    ASSERT_TRUE(PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(
        c_, nullptr, &got, 0, 1, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN, worker_));
    EXPECT_EQ(hex(got), "01020304000000000000000000000000/16");
    EXPECT_EQ(judge_.serializedToKeyHashCalls, 1) << "a sample of unknown kind goes through the plug-in's own path";
    EXPECT_EQ(judge_.deserializeCalls, 0);
}

TEST_F(CollatorKeyHashTest, DroppedSampleHasTheZeroKeyHashOfLengthZero)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    // This is the id of the Int32 sample with seed 0, so judgeRead reports that sample as dropped.
    judge_.dropFirstWord = 0x01020304;
    serialize(sampleOf(TypeKind::Int32, 0), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    setStream(0, (uint32_t)data_.size());
    MIGRtpsKeyHash got;
    // Filled with a pattern first, so the zeros and the length zero expected below must have been
    // written by the call.
    memset(&got, 0xEE, sizeof(got));
    // The XCDR way is asked for explicitly, because that leads through judgeDeserialize. The
    // plug-in's own path, taken for an unknown kind, does not look at dropFirstWord. A drop counts
    // as success.
    ASSERT_TRUE(PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(
        c_, nullptr, &got, 0, 1, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR, worker_));
    EXPECT_EQ(hex(got), "00000000000000000000000000000000/0");
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(CollatorKeyHashTest, FailuresLogOneLineAndLeaveTheStreamAsFound)
{
    build(TypeKind::Long, 0, PRES_CST_READER_COLLATOR_XCDR);
    serialize(sampleOf(TypeKind::Long, 0), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    struct Case {
        const char *what;
        // The same bytes can serve as a key: every member of LongKey is a key member, so the key
        // and the whole sample are laid out alike.
        int32_t isKey;
        uint16_t encapsulation;
        const char *message;
    } const cases[] = {
        {"truncated sample", 0, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR,
         "Sample in topic \"Topic\" of type \"Type\"."},
        {"truncated key", 1, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN,
         "Key in topic \"Topic\" of type \"Type\"."},
        {"truncated sample, plug-in path", 0, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN,
         "Keyhash from serialized stream."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        logtest::clearCaptured();
        // The data is 24 bytes, four of header and 20 of members. With 21 of them visible, a and b
        // are complete and c has one byte of its four, so the read fails at the last member.
        setStream(0, (uint32_t)data_.size() - 3);
        const ORXCdrStream before = *c_->stream;
        MIGRtpsKeyHash got{};
        EXPECT_FALSE(PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(c_, nullptr, &got, k.isKey, 1,
                                                                          k.encapsulation, worker_));
        EXPECT_TRUE(logtest::logged(k.message)) << logtest::allLogged();
        EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0);
    }
    logtest::clearCaptured();
    // From here on the read succeeds and the hashing fails, which has its own message. The lambda
    // captures nothing and so converts to the plug-in's plain function pointer.
    plugin_.instanceToKeyHash = [](PRESTypePluginEndpointData, MIGRtpsKeyHash *, const void *, uint16_t) -> int32_t {
        return 0;
    };
    // The whole data again; with the truncated stream of the loop the call would fail earlier, for
    // the wrong reason.
    setStream(0, (uint32_t)data_.size());
    MIGRtpsKeyHash got{};
    EXPECT_FALSE(PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(
        c_, nullptr, &got, 0, 1, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR, worker_));
    EXPECT_TRUE(logtest::logged("Keyhash from instance.")) << logtest::allLogged();
}

/* ---- Primary and secondary key hashes ------------------------------------------- */

TEST_F(CollatorKeyHashTest, SecondaryKeyHashIsComputedThenKeptByTheInstance)
{
    build(TypeKind::Mixed, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    const AnySample sample = sampleOf(TypeKind::Mixed, 0);
    const MIGRtpsKeyHash xcdr = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
    const MIGRtpsKeyHash xcdr2 = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    PRESCstReaderCollatorSampleKeyHashInput in{};
    // The writer offers XCDR alone while the reader hashes the XCDR2 way, so the primary hash is
    // the XCDR2 one and the secondary the XCDR one. MixedKey makes them differ, so a swap of the
    // two would be noticed.
    in.remoteWriterQueue = writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    in.needSecondary = 1;
    in.readerHashesXcdr2 = 1;

    /* No instance yet: both computed, the secondary one not reported done. */
    setStream(0, (uint32_t)data_.size());
    const ORXCdrStream before = *c_->stream;
    PRESCstReaderCollatorSampleKeyHashes h{};
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_)) << logtest::allLogged();
    EXPECT_EQ(hex(h.primary), hex(xcdr2));
    EXPECT_EQ(hex(h.secondary), hex(xcdr));
    EXPECT_EQ(h.primaryDone, 1);
    EXPECT_EQ(h.secondaryDone, 0);
    // One read for each hash. The second starts from the same position as the first, so the cursor
    // has to be put back in between.
    EXPECT_EQ(judge_.deserializeCalls, 2);
    EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0);

    /* The instance exists without a secondary key hash: computed and kept,
     * and the instance is found under it. */
    PRESCstReaderCollatorKeyedEntry *k = instanceUnder(xcdr2);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->secondaryKeyHashLength, 0);
    // Cleared before the call because secondaryDone is also read as input: a 1 left in it would
    // suppress the secondary hash.
    h = PRESCstReaderCollatorSampleKeyHashes{};
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_));
    // Zero means the secondary hash was computed by this call; one, as further down, means that it
    // was already known.
    EXPECT_EQ(h.secondaryDone, 0);
    EXPECT_EQ(judge_.deserializeCalls, 4);
    EXPECT_EQ(k->secondaryKeyHashLength, 16);
    EXPECT_EQ(memcmp(k->secondaryKeyHash, xcdr.value, 16), 0);
    // The lookup needs the kind as well as the bytes. Finding the same entry shows that the
    // instance can now be reached through the writer's hash too, not merely that the bytes were
    // stored in it.
    PRESInstanceHandle secondary{};
    memcpy(secondary.keyHash, xcdr.value, 16);
    secondary.length = 16;
    secondary.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    EXPECT_EQ(PRESCstReaderCollator_findInstance(c_, &secondary), k);

    /* The next sample of the instance takes it from the instance. */
    h = PRESCstReaderCollatorSampleKeyHashes{};
    // The stream was not set again since the first call; that each call puts it back is what makes
    // this possible.
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_));
    EXPECT_EQ(h.secondaryDone, 1);
    EXPECT_EQ(hex(h.secondary), hex(xcdr));
    EXPECT_EQ(judge_.deserializeCalls, 5) << "only the primary key hash was computed";
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(CollatorKeyHashTest, WithoutSecondaryOrWithItDoneOnlyThePrimaryIsComputed)
{
    build(TypeKind::Mixed, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    const AnySample sample = sampleOf(TypeKind::Mixed, 0);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE, 0);
    PRESCstReaderCollatorSampleKeyHashInput in{};
    // Writer and reader both use XCDR2 here, so the hash of the data's own version is already the
    // reader's.
    in.remoteWriterQueue = writerQueue(PRES_CST_READER_COLLATOR_XCDR2);
    in.readerHashesXcdr2 = 1;
    setStream(0, (uint32_t)data_.size());
    const ORXCdrStream before = *c_->stream;
    PRESCstReaderCollatorSampleKeyHashes h{};
    // A value other than the expected status, so the comparison below shows that the call wrote
    // it.
    int32_t status = -1;
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, &status, &h, &in, worker_));
    EXPECT_EQ(hex(h.primary), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE)));
    EXPECT_EQ(judge_.serializedToKeyHashCalls, 1) << "without a secondary the data's own kind is used";
    EXPECT_EQ(status, PRES_CST_READER_COLLATOR_KEY_HASH_STATUS);
    EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0) << "the stream is left as found";

    // Now a secondary hash is wanted but marked as done beforehand. The primary one is then asked
    // for by version, so it goes through deserialize, which raises deserializeCalls from 0 to 1.
    in.needSecondary = 1;
    h = PRESCstReaderCollatorSampleKeyHashes{};
    h.secondaryDone = 1;
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_));
    EXPECT_EQ(h.primaryDone, 1);
    EXPECT_EQ(judge_.deserializeCalls, 1);
    EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0);

    /* A sample that cannot be read fails and still leaves the stream as
     * found. */
    setStream(0, (uint32_t)data_.size() - 3);
    const ORXCdrStream shortStream = *c_->stream;
    h = PRESCstReaderCollatorSampleKeyHashes{};
    h.secondaryDone = 1;
    logtest::clearCaptured();
    EXPECT_FALSE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_));
    // The input said that the secondary hash was done, but the primary one must not be reported as
    // done after a failure.
    EXPECT_EQ(h.primaryDone, 0);
    EXPECT_EQ(memcmp(&shortStream, c_->stream, sizeof(shortStream)), 0);
    logtest::clearCaptured();
}

TEST_F(CollatorKeyHashTest, BatchSampleReadsExactlyItsSizeAndReusesThePreviousSecondary)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    const AnySample sample = sampleOf(TypeKind::Int32, 0);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    /* A batch sample has no header: the data behind it, then a second
     * sample's bytes that must not be read. */
    data_.erase(data_.begin(), data_.begin() + 4);
    // Eight bytes remain once the header is gone: id and value.
    const int32_t size = (int32_t)data_.size();
    // These bytes lie inside the stream but outside the sample, so serializedSize is what keeps
    // the read from going into them.
    data_.insert(data_.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    PRESCstReaderCollatorSampleKeyHashInput in{};
    in.remoteWriterQueue = writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    in.needSecondary = 1;
    in.readerHashesXcdr2 = 1;
    in.isBatchSample = 1;
    in.serializedSize = size;
    setStream(0, (uint32_t)data_.size());
    // Without a header in front of the sample, nothing in the bytes tells their version or byte
    // order, so the stream must carry them before the call.
    c_->stream->encapsulationId = PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE;
    c_->stream->needByteSwap = 0;
    c_->stream->endianness = ORX_CDR_LITTLE_ENDIAN;
    PRESCstReaderCollatorSampleKeyHashes first{};
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &first, &in, worker_)) << logtest::allLogged();
    EXPECT_EQ(hex(first.primary), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE)));
    EXPECT_EQ(hex(first.secondary), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE)));
    // The primary and the secondary hash took one read each, as for a sample that is not in a
    // batch.
    EXPECT_EQ(judge_.deserializeCalls, 2);

    /* The next sample of the same instance takes the previous secondary. */
    in.previousPrimary = &first.primary;
    in.previousSecondary = &first.secondary;
    PRESCstReaderCollatorSampleKeyHashes second{};
    ASSERT_TRUE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &second, &in, worker_));
    EXPECT_EQ(second.secondaryDone, 1);
    EXPECT_EQ(hex(second.secondary), hex(first.secondary));
    EXPECT_EQ(judge_.deserializeCalls, 3);

    /* A size past the stream or negative fails before any deserialization. */
    for (int32_t bad : {(int32_t)data_.size() + 1, -1}) {
        logtest::clearCaptured();
        in.serializedSize = bad;
        PRESCstReaderCollatorSampleKeyHashes h{};
        EXPECT_FALSE(PRESCstReaderCollator_getSampleKeyHashes(c_, nullptr, &h, &in, worker_));
        EXPECT_EQ(h.primaryDone, 0);
        EXPECT_TRUE(logtest::logged("!serialized key/sample to keyhash")) << logtest::allLogged();
    }
    // Still the count from before the loop, so both sizes were refused without calling the
    // plug-in.
    EXPECT_EQ(judge_.deserializeCalls, 3);
}

/* ---- The key hash of one sample --------------------------------------------------- */


class CollatorGetKeyHashTest : public CollatorKeyHashTest {
protected:
    /* A received DATA whose inline QoS is qos_ and whose data is data_. */
    PRESCstReaderCollatorKeyHashSource received(uint8_t flags)
    {
        // The source keeps pointers to sample_ and writer_, and sample_ points into qos_, so qos_
        // has to be filled before this call and left alone until the source has been used. The
        // payload is not set here: it is read from the collator's stream, which setStream
        // prepares.
        sample_ = MIGGeneratorSample{};
        sample_.flags = flags;
        sample_.inlineQos.pointer = qos_.empty() ? nullptr : qos_.data();
        sample_.inlineQos.length = (int32_t)qos_.size();
        PRESCstReaderCollatorKeyHashSource src{};
        src.remoteWriterQueue = &writer_;
        src.sample = &sample_;
        src.flags = flags;
        return src;
    }
    std::vector<char> qos_;
    MIGGeneratorSample sample_{};
};

TEST_F(CollatorGetKeyHashTest, SentKeyHashIsTakenWithoutDeserializingInBothByteOrders)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    serialize(sampleOf(TypeKind::Int32, 0), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    // Nothing like the hash of the sample, which would begin with 01020304, so the result tells
    // which of the two was used.
    const std::vector<uint8_t> sent = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    for (bool little : {true, false}) {
        /* A must-understand bit on the key hash does not hide it. */
        qos_ = parameterList(little, {{0x0071, {0, 0, 0, 0}}, {0x4070, sent}});
        setStream(0, (uint32_t)data_.size());
        MIGRtpsKeyHash got{};
        // The bits used in these tests are 0x01 for little-endian, 0x02 for inline QoS present and
        // 0x04 for data present. Bit 0x01 has to agree with the byte order that the list was built
        // in.
        PRESCstReaderCollatorKeyHashSource src = received(0x02 | 0x04 | (little ? 0x01 : 0));
        ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_)) << logtest::allLogged();
        EXPECT_EQ(std::vector<uint8_t>(got.value, got.value + 16), sent);
        EXPECT_EQ(got.length, 16u);
    }
    // With the reader and the writer using the same version, the sent hash is already the
    // reader's, so the payload is not touched at all.
    EXPECT_EQ(judge_.deserializeCalls + judge_.serializedToKeyHashCalls, 0);
}

TEST_F(CollatorGetKeyHashTest, ShortKeyHashParameterIsSkippedAndTheKeyHashComputed)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    const AnySample sample = sampleOf(TypeKind::Int32, 0);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    /* Eight bytes announced: the next parameter's bytes must not be read as
     * the rest of the key hash. */
    qos_ = parameterList(
        true,
        {{0x0070, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {0x0071, {0, 0, 0, 0}}, {0x0070, {1, 2, 3}}});
    setStream(0, (uint32_t)data_.size());
    const ORXCdrStream before = *c_->stream;
    MIGRtpsKeyHash got{};
    // Inline QoS and data are both announced, so the list is walked first and the data is used
    // once no usable key hash was found in it. Both 0x0070 parameters are too short, one with 8
    // bytes and one with 3.
    PRESCstReaderCollatorKeyHashSource src = received(0x01 | 0x02 | 0x04);
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_)) << logtest::allLogged();
    EXPECT_EQ(hex(got), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE)));
    EXPECT_EQ(memcmp(&before, c_->stream, sizeof(before)), 0);

    /* Neither data nor key: nothing to compute, the key hash is kept. */
    MIGRtpsKeyHash kept;
    // A pattern, so that any write to the hash would show.
    memset(&kept, 0x33, sizeof(kept));
    const MIGRtpsKeyHash old = kept;
    // The data bit 0x04 is gone. The list is still walked, and its short key hashes are still
    // passed over, but success is returned with the caller's hash unchanged.
    src = received(0x01 | 0x02);
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &kept, &src, worker_));
    EXPECT_EQ(memcmp(&kept, &old, sizeof(kept)), 0);
}

TEST_F(CollatorGetKeyHashTest, MalformedListsFailWithTheirMessage)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    serialize(sampleOf(TypeKind::Int32, 0), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    struct Case {
        const char *what;
        std::vector<char> list;
        const char *message;
    } const cases[] = {
        {"no sentinel and no key hash", parameterList(true, {{0x0071, {0, 0, 0, 0}}}, false),
         "Should have at least 4 bytes remaining."},
        {"empty list", {}, "Should have at least 4 bytes remaining."},
        {"value past the list",
         [] {
             std::vector<char> l = parameterList(true, {{0x0071, {0, 0, 0, 0}}}, false);
             // Byte 2 is the low byte of the little-endian length. The parameter now announces 40
             // value bytes while four follow.
             l[2] = 40;
             return l;
         }(),
         "Failed to get next inline parameter."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        logtest::clearCaptured();
        // Copied into qos_ before received(), which stores its address and size. The empty list
        // becomes a null pointer with length zero, still with the inline QoS bit set.
        qos_ = k.list;
        setStream(0, (uint32_t)data_.size());
        MIGRtpsKeyHash got{};
        PRESCstReaderCollatorKeyHashSource src = received(0x01 | 0x02 | 0x04);
        EXPECT_FALSE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
        EXPECT_TRUE(logtest::logged(k.message)) << logtest::allLogged();
    }
    // A broken list is a failure even though the payload is intact: the hash must not be computed
    // from the data instead.
    EXPECT_EQ(judge_.deserializeCalls + judge_.serializedToKeyHashCalls, 0);
}

TEST_F(CollatorGetKeyHashTest, WritersKeyHashGivesTheReadersThroughTheInstance)
{
    build(TypeKind::Mixed, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    const AnySample sample = sampleOf(TypeKind::Mixed, 0);
    const MIGRtpsKeyHash xcdr = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
    const MIGRtpsKeyHash xcdr2 = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE, 0);
    // The sent hash is the XCDR one, which for this type is not the hash that the reader uses, so
    // it can serve as a lookup key but not as the result.
    qos_ = parameterList(true, {{0x0070, bytesOf(xcdr)}});

    /* No instance known under the writer's key hash: computed the reader's way. */
    setStream(0, (uint32_t)data_.size());
    MIGRtpsKeyHash got{};
    PRESCstReaderCollatorKeyHashSource src = received(0x01 | 0x02 | 0x04);
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_)) << logtest::allLogged();
    EXPECT_EQ(hex(got), hex(xcdr2));
    EXPECT_EQ(judge_.lastHashEncapsulation, PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2);
    // The sent hash led to no instance, so the data was read once and hashed the XCDR2 way.
    EXPECT_EQ(judge_.deserializeCalls, 1);

    /* An instance that knows it: its key hash, nothing deserialized. Its
     * key hash is made different from a computed one on purpose. */
    MIGRtpsKeyHash primary = xcdr2;
    // The XCDR2 key is 12 bytes, so the last byte of its hash is filling, and this turns 00 into
    // ff. The hash can then come from the instance alone.
    primary.value[15] ^= 0xFF;
    PRESCstReaderCollatorKeyedEntry *k = instanceUnder(primary);
    ASSERT_NE(k, nullptr);
    PRESInstanceHandle secondary{};
    memcpy(secondary.keyHash, xcdr.value, 16);
    secondary.length = 16;
    secondary.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    // Links the instance to the writer's hash. The next call goes from the sent XCDR hash to this
    // instance and from there to its primary hash.
    zeph::pres::detail::addSecondaryNode(c_, k, &secondary, worker_);
    got = MIGRtpsKeyHash{};
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
    EXPECT_EQ(hex(got), hex(primary));
    // Unchanged since the first call, so the payload was not read a second time.
    EXPECT_EQ(judge_.deserializeCalls, 1);
}

TEST_F(CollatorGetKeyHashTest, BatchSampleListIsPassedAndItsDataReadByItsSize)
{
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    const AnySample sample = sampleOf(TypeKind::Int32, 0);
    serialize(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, 0);
    data_.erase(data_.begin(), data_.begin() + 4);
    const int32_t size = (int32_t)data_.size();
    // Four bytes that belong to no sample here; with them the payload is 12 bytes and the sample
    // 8.
    data_.insert(data_.end(), {7, 7, 7, 7});
    /* The batch-info block: a key hash, then the sentinel, then the next
     * sample info's bytes (big-endian). */
    const std::vector<uint8_t> sent(16, 0x42);
    // This list takes 32 bytes: 20 for the key hash, 8 for the second parameter and 4 for the
    // sentinel. The four ones appended next stand for a following sample info.
    std::vector<char> info = parameterList(false, {{0x0070, sent}, {0x0071, {0, 0, 0, 0}}});
    info.insert(info.end(), {1, 1, 1, 1});
    ORXCdrStream *infoStream = c_->batchSampleInfoStream;
    ORXXCdrStream_initWithBuffer(infoStream, info.data(), (uint32_t)info.size());
    infoStream->needByteSwap = 1;
    PRESCstReaderCollatorKeyHashSource src{};
    MIGGeneratorSample batch{};
    batch.flags = 0x00; /* big-endian DATA_BATCH */
    src.remoteWriterQueue = &writer_;
    src.sample = &batch;
    src.isBatchSample = 1;
    src.batchSampleSize = size;
    // A batch sample has flags of its own in its info, separate from the flags of the submessage
    // in batch.flags.
    src.flags = PRES_BATCH_SAMPLE_FLAG_INLINE_QOS | PRES_BATCH_SAMPLE_FLAG_DATA;
    MIGRtpsKeyHash got{};
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_)) << logtest::allLogged();
    EXPECT_EQ(std::vector<uint8_t>(got.value, got.value + 16), sent);
    // Finding the key hash must not end the walk early: the cursor has to pass the second
    // parameter and the sentinel as well, or the next sample info would be read from the middle of
    // this list.
    EXPECT_EQ(infoStream->cursor, info.data() + info.size() - 4) << "left behind the list's sentinel";

    /* Without inline QoS: from exactly the sample's bytes, no header. */
    setStream(0, (uint32_t)data_.size());
    // The stream has to carry the version and byte order, because the sample's header was cut off
    // above.
    c_->stream->encapsulationId = PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE;
    c_->stream->needByteSwap = 1;
    c_->stream->endianness = ORX_CDR_BIG_ENDIAN;
    // Without the inline QoS flag no list belongs to the sample, so the hash has to come from the
    // data.
    src.flags = PRES_BATCH_SAMPLE_FLAG_DATA;
    got = MIGRtpsKeyHash{};
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_)) << logtest::allLogged();
    EXPECT_EQ(hex(got), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE)));

    /* A size past the payload fails before reading. */
    logtest::clearCaptured();
    // 13 bytes are announced and the stream holds 12.
    src.batchSampleSize = (int32_t)data_.size() + 1;
    // Taken just before the call, so that an unchanged sum shows that the plug-in was not asked.
    const int32_t calls = judge_.deserializeCalls + judge_.serializedToKeyHashCalls;
    EXPECT_FALSE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
    EXPECT_TRUE(logtest::logged("Keyhash from serialied key or sample.")) << logtest::allLogged();
    EXPECT_EQ(judge_.deserializeCalls + judge_.serializedToKeyHashCalls, calls);
}

TEST_F(CollatorGetKeyHashTest, LocalDataUsesItsHandleOfTheReadersKindElseItsSample)
{
    build(TypeKind::Mixed, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    const AnySample sample = sampleOf(TypeKind::Mixed, 0);
    PRESCstReaderCollatorLocalKeyHashData local{};
    // A pattern that the sample does not hash to, so the result shows whether the handle or the
    // sample was used.
    memset(local.instanceHandle.keyHash, 0x61, 16);
    local.instanceHandle.length = 16;
    // The MD5 variant of the XCDR2 kind also counts as the reader's kind, so the handle is taken
    // although a sample is there.
    local.instanceHandle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5;
    local.sample = &sample;
    PRESCstReaderCollatorKeyHashSource src{};
    // Nothing but the local data is set: this path needs no writer queue, received sample or
    // stream.
    src.localData = &local;
    MIGRtpsKeyHash got{};
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
    EXPECT_EQ(hex(got), "61616161616161616161616161616161/16");

    local.instanceHandle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR; /* the writer's way, not the reader's */
    ASSERT_TRUE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
    EXPECT_EQ(hex(got), hex(expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE)));

    // The handle is still of the writer's kind, so the sample has to be hashed, and that now
    // fails.
    plugin_.instanceToKeyHash = [](PRESTypePluginEndpointData, MIGRtpsKeyHash *, const void *, uint16_t) -> int32_t {
        return 0;
    };
    EXPECT_FALSE(PRESCstReaderCollator_getKeyHash(c_, &got, &src, worker_));
    EXPECT_TRUE(logtest::logged("Keyhash from instance for localData.")) << logtest::allLogged();
}

/* ---- The key hash of the last sample --------------------------------------------- */

struct BatchInfo {
    // Counted within serializedLength: one of the corrupt cases has a padding greater than the
    // length and is refused.
    uint8_t padding;
    uint8_t flags;
    uint32_t serializedLength;
    std::vector<char> inlineQos; /* with flag 0x02 */
};

class CollatorLastKeyHashTest : public CollatorGetKeyHashTest {
protected:
    void SetUp() override
    {
        CollatorGetKeyHashTest::SetUp();
        // Must follow the base SetUp, which prepares what build uses. The reader accepts XCDR
        // alone, so the hashes here are the XCDR ones, as in hashOf.
        build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
        writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    }
    /* The body (no header) of sample i in the byte order. */
    std::vector<char> body(int32_t i, bool little)
    {
        // Overwrites data_, so a test that needs its earlier content has to copy it first.
        serialize(sampleOf(TypeKind::Int32, i),
                  little ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, 0);
        return std::vector<char>(data_.begin() + 4, data_.end());
    }
    /* A DATA_BATCH of the samples with the given infos; count: announced. */
    void batch(bool little, const std::vector<BatchInfo> &infos, const std::vector<std::vector<char>> &bodies,
               int32_t count)
    {
        // One encapsulation header stands before all bodies, with 1 in its second byte for
        // little-endian and 0 for big-endian; that is why body() cuts off the header of each
        // sample.
        payload_ = {0, (char)(little ? 1 : 0), 0, 0};
        for (const auto &b : bodies) payload_.insert(payload_.end(), b.begin(), b.end());
        info_.clear();
        auto put = [&](uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) {
                // For v = 8 in four bytes, the little-endian shifts are 0, 8, 16, 24 and give 08
                // 00 00 00; the big-endian ones are 24, 16, 8, 0 and give 00 00 00 08.
                const int shift = little ? 8 * k : 8 * (bytes - 1 - k);
                info_.push_back((char)((v >> shift) & 0xFF));
            }
        };
        for (const BatchInfo &i : infos) {
            info_.push_back((char)i.padding);
            info_.push_back((char)i.flags);
            // The 4 is the size of the length field written next, which stands between this number
            // and the inline QoS. Without inline QoS an info takes 8 bytes.
            put(4, 2);
            put(i.serializedLength, 4);
            info_.insert(info_.end(), i.inlineQos.begin(), i.inlineQos.end());
        }
        // Set after payload_ and info_ are complete, since their growth could move them. Another
        // call of batch() makes the pointers of the previous one useless.
        sample_ = MIGGeneratorSample{};
        sample_.flags = little ? 0x01 : 0x00;
        sample_.dataBuffer.pointer = payload_.data();
        sample_.dataBuffer.length = (int32_t)payload_.size();
        sample_.batchSampleInfo.pointer = info_.empty() ? nullptr : info_.data();
        sample_.batchSampleInfo.length = (int32_t)info_.size();
        // Stored apart from the number of infos, so a test can announce fewer than there are, or 0
        // for unknown.
        sample_.batchSampleCount = count;
        source_ = PRESCstReaderCollatorLastKeyHashSource{};
        source_.remoteWriterQueue = &writer_;
        source_.sample = &sample_;
        source_.isBatch = 1;
    }
    std::string last()
    {
        MIGRtpsKeyHash h;
        // The pattern makes sure that a nil hash in the result was written by the call.
        memset(&h, 0x77, sizeof(h));
        ok_ = PRESCstReaderCollator_getLastInstanceKeyHash(c_, &h, &source_, worker_);
        return hex(h);
    }
    std::string hashOf(int32_t i)
    {
        return hex(expected(sampleOf(TypeKind::Int32, i), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE));
    }

    std::vector<char> payload_;
    std::vector<char> info_;
    PRESCstReaderCollatorLastKeyHashSource source_{};
    int32_t ok_ = 0;
};

// Length 16, unlike the hash of a dropped sample, which is zero with length zero.
const char *const kNilKeyHash = "00000000000000000000000000000000/16";

TEST_F(CollatorLastKeyHashTest, PlainDataInBothByteOrders)
{
    for (bool little : {true, false}) {
        serialize(sampleOf(TypeKind::Int32, 5),
                  little ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, 0);
        // A plain DATA keeps its own four header bytes, unlike the bodies of a batch. The copy
        // also leaves data_ free for the next serialize.
        payload_ = data_;
        sample_ = MIGGeneratorSample{};
        sample_.flags = (little ? 0x01 : 0x00) | 0x04;
        sample_.dataBuffer.pointer = payload_.data();
        sample_.dataBuffer.length = (int32_t)payload_.size();
        source_ = PRESCstReaderCollatorLastKeyHashSource{};
        source_.remoteWriterQueue = &writer_;
        source_.sample = &sample_;
        EXPECT_EQ(last(), hashOf(5));
        EXPECT_EQ(ok_, 1);
    }
    /* The payload given apart (the intake's decoded data) is read, not the
     * sample's own buffer. */
    serialize(sampleOf(TypeKind::Int32, 9), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, 0);
    const VRAKBuffer decoded = {(int32_t)data_.size(), data_.data()};
    // sample_ still points to the payload of sample 5, so getting the hash of sample 9 shows that
    // this buffer goes before it.
    source_.data = &decoded;
    EXPECT_EQ(last(), hashOf(9));
    EXPECT_EQ(ok_, 1);
    // Back to null, so that the truncation of the sample's own buffer below has an effect.
    source_.data = nullptr;
    /* Truncated data: the nil key hash and "Keyhash." */
    sample_.dataBuffer.length = 6;
    // Six bytes are the header and two of the four bytes of the id.
    EXPECT_EQ(last(), kNilKeyHash);
    EXPECT_EQ(ok_, 0);
    EXPECT_TRUE(logtest::logged("FAILED TO GET | Keyhash.")) << logtest::allLogged();
}

TEST_F(CollatorLastKeyHashTest, BatchGivesItsLastCountedSample)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const auto b1 = body(1, little), b2 = body(2, little), b3 = body(3, little);
        // The bodies are of equal size, 8 bytes, so one length serves for all infos.
        const uint32_t n = (uint32_t)b1.size();
        const uint8_t data = PRES_BATCH_SAMPLE_FLAG_DATA;
        batch(little, {{0, data, n, {}}, {0, data, n, {}}, {0, data, n, {}}}, {b1, b2, b3}, 3);
        EXPECT_EQ(last(), hashOf(3));
        EXPECT_EQ(ok_, 1) << logtest::allLogged();

        /* The last one removed by the writer: it counts only when the
         * reader counts such samples; its inline QoS is skipped. */
        const uint8_t removed = PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED | PRES_BATCH_SAMPLE_FLAG_INLINE_QOS | data;
        // The infos of a batch are parsed in sequence, so this list must be passed correctly even
        // though it holds no key hash.
        const std::vector<char> qos = parameterList(little, {{0x0071, {0, 0, 0, 3}}});
        batch(little, {{0, data, n, {}}, {0, data, n, {}}, {0, removed, n, qos}}, {b1, b2, b3}, 3);
        c_->childProperty.countWriterRemovedBatchSamples = 0;
        // The removed sample is walked over and the hash of the one before it stays the result.
        // All three bodies are still in the payload.
        EXPECT_EQ(last(), hashOf(2));
        c_->childProperty.countWriterRemovedBatchSamples = 1;
        EXPECT_EQ(last(), hashOf(3));
        // The collator outlives this pass of the loop, so the setting is put back for the other
        // byte order.
        c_->childProperty.countWriterRemovedBatchSamples = 0;

        /* A key hash sent in the sample info's inline QoS is taken as is. */
        const std::vector<uint8_t> sent(16, 0x24);
        batch(little,
              {{0, data, n, {}},
               {0, PRES_BATCH_SAMPLE_FLAG_INLINE_QOS | data, n, parameterList(little, {{0x0070, sent}})}},
              {b1, b2}, 2);
        // The sent hash wins over the one of body 2, which is present too.
        EXPECT_EQ(last(), "24242424242424242424242424242424/16");
    }
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(CollatorLastKeyHashTest, AnnouncedCountEndsTheWalk)
{
    const auto b1 = body(1, true), b2 = body(2, true), b3 = body(3, true);
    const uint32_t n = (uint32_t)b1.size();
    const uint8_t data = PRES_BATCH_SAMPLE_FLAG_DATA;
    batch(true, {{0, data, n, {}}, {0, data, n, {}}, {0, data, n, {}}}, {b1, b2, b3}, 2);
    EXPECT_EQ(last(), hashOf(2));
    // One plug-in call for each counted sample: the hash is made for both in turn and the last one
    // remains.
    EXPECT_EQ(judge_.serializedToKeyHashCalls + judge_.deserializeCalls, 2) << "the third info is not read";
    /* An unknown count walks the whole block. */
    batch(true, {{0, data, n, {}}, {0, data, n, {}}, {0, data, n, {}}}, {b1, b2, b3}, 0);
    // With count 0 the end of the info block ends the walk, so the third sample is reached.
    EXPECT_EQ(last(), hashOf(3));
}

TEST_F(CollatorLastKeyHashTest, CorruptSampleInfosGiveTheNilKeyHashBeforeAnyRead)
{
    const auto b1 = body(1, true), b2 = body(2, true), b3 = body(3, true);
    const uint32_t n = (uint32_t)b1.size();
    const uint8_t data = PRES_BATCH_SAMPLE_FLAG_DATA;
    struct Case {
        const char *what;
        std::vector<BatchInfo> infos;
        // The three infos take 24 bytes; cutting 14 leaves 10, that is the first info and two
        // bytes of the second.
        int32_t truncateInfoBy;
        const char *message;
    } const cases[] = {
        {"second info truncated", {{0, data, n, {}}, {0, data, n, {}}, {0, data, n, {}}}, 14, "Batch sample info."},
        {"padding above the length",
         {{0, data, n, {}}, {(uint8_t)(n + 1), data, n, {}}, {0, data, n, {}}},
         0,
         "Batch sample info."},
        {"length past the payload",
         {{0, data, n, {}}, {0, data, 3 * n, {}}, {0, data, n, {}}},
         0,
         "Batch sample info."},
        {"huge length", {{0, data, n, {}}, {0, data, 0xFFFFFFF0u, {}}, {0, data, n, {}}}, 0, "Batch sample info."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        logtest::clearCaptured();
        // In the length cases 16 payload bytes remain after the first sample. The second info asks
        // for 24 of them, or for 0xFFFFFFF0, which as a signed 32-bit number is -16 and would pass
        // a signed comparison.
        batch(true, k.infos, {b1, b2, b3}, 3);
        sample_.batchSampleInfo.length -= k.truncateInfoBy;
        // Reset for each case, so the count below belongs to this one alone.
        judge_.deserializeCalls = judge_.serializedToKeyHashCalls = 0;
        // The first sample was hashed with success, but the broken second info turns the whole
        // result into the nil hash; the earlier hash must not remain.
        EXPECT_EQ(last(), kNilKeyHash);
        EXPECT_EQ(ok_, 0);
        EXPECT_TRUE(logtest::logged(k.message)) << logtest::allLogged();
        // Exactly one call: the first sample comes before the broken info and is read, and the
        // walk stops without touching the payload of the second.
        EXPECT_EQ(judge_.deserializeCalls + judge_.serializedToKeyHashCalls, 1) << "only the first sample was read";
    }
}

TEST_F(CollatorLastKeyHashTest, LocalDataWithoutSampleGivesItsHandle)
{
    PRESCstReaderCollatorLocalKeyHashData local{};
    memset(local.instanceHandle.keyHash, 0x19, 16);
    local.instanceHandle.length = 16;
    // The reader here hashes the XCDR way, so this handle is of the other kind. With no sample to
    // hash it is taken all the same.
    local.instanceHandle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR2;
    // A fresh source without writer queue or received sample, since local data needs neither.
    source_ = PRESCstReaderCollatorLastKeyHashSource{};
    source_.localData = &local;
    EXPECT_EQ(last(), "19191919191919191919191919191919/16");
    const AnySample sample = sampleOf(TypeKind::Int32, 4);
    local.sample = &sample; /* of the other kind than the reader's: hashed from the sample */
    EXPECT_EQ(last(), hashOf(4));
    EXPECT_EQ(ok_, 1);
}

} // namespace
