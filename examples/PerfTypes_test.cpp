/* zephc_perf's types as the engine declares them: PerfSample's plain CDR
 * (8-byte members aligned after the header), KeyedSeq's bytes those of a
 * ddsperf sample on the wire, with its key hash; lengths that do not fit
 * are refused, in either byte order. */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "PerfTypes.h"
#include "mig/rtps/Rtps.h"
#include "support/AttachedTypePlugin.h"

namespace perftypes_test {
namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes &b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

template <typename T, DDS_ReturnCode_t (*Serialize)(char *, uint32_t *, const T *)>
Bytes bytesOf(const T *sample)
{
    uint32_t length = 0;
    if (Serialize(nullptr, &length, sample) != DDS_RETCODE_OK) return {};
    Bytes b(length);
    if (Serialize(reinterpret_cast<char *>(b.data()), &length, sample) != DDS_RETCODE_OK) return {};
    b.resize(length);
    return b;
}

TEST(PerfTypes, PerfSampleIsPlainCdr)
{
    examples_PerfSample *s = examples_PerfSampleTypeSupport_create_data();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(examples_PerfSampleTypeSupport_get_type_name(), "PerfSample");
    EXPECT_EQ(examples_PerfSamplePlugin_get_key_kind(), 0);
    s->seq = 0x0102030405060708ull;
    s->stampNs = -2;
    ASSERT_TRUE(DDS_UInt8Seq_ensure_length(&s->payload, 5, EXAMPLES_PERF_PAYLOAD_MAX));
    memcpy(DDS_UInt8Seq_get_contiguous_buffer(&s->payload), "abcde", 5);
    Bytes expected = {0, 1, 0, 0};
    put(expected, s->seq, 8);
    put(expected, (uint64_t)s->stampNs, 8);
    put(expected, 5, 4);
    expected.insert(expected.end(), {'a', 'b', 'c', 'd', 'e'});
    const Bytes written = bytesOf<examples_PerfSample, examples_PerfSampleTypeSupport_serialize_data_to_cdr_buffer>(s);
    EXPECT_EQ(written, expected);

    examples_PerfSample *back = examples_PerfSampleTypeSupport_create_data();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(examples_PerfSampleTypeSupport_deserialize_data_from_cdr_buffer(
                  back, reinterpret_cast<const char *>(written.data()), (uint32_t)written.size()),
              DDS_RETCODE_OK);
    EXPECT_EQ(back->seq, s->seq);
    EXPECT_EQ(back->stampNs, -2);
    ASSERT_EQ(back->payload.length, 5u);
    EXPECT_EQ(memcmp(back->payload.contiguous_buffer, "abcde", 5), 0);
    /* A payload above the bound, or past the end, is refused. */
    Bytes oversized = written;
    const uint32_t tooBig = EXAMPLES_PERF_PAYLOAD_MAX + 1;
    memcpy(&oversized[20], &tooBig, 4);
    for (const Bytes &bad : {oversized, Bytes(written.begin(), written.end() - 1)}) {
        EXPECT_NE(examples_PerfSampleTypeSupport_deserialize_data_from_cdr_buffer(
                      back, reinterpret_cast<const char *>(bad.data()), (uint32_t)bad.size()),
                  DDS_RETCODE_OK);
    }
    examples_PerfSampleTypeSupport_delete_data(back);
    examples_PerfSampleTypeSupport_delete_data(s);
}

/* A made sample holds a payload buffer of the bound, zero-filled, which a
 * received payload overwrites in place. */
TEST(PerfTypes, MadeSampleHoldsTheBoundsBufferZeroed)
{
    examples_PerfSample *s = examples_PerfSampleTypeSupport_create_data();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->payload.maximum, (uint32_t)EXAMPLES_PERF_PAYLOAD_MAX);
    EXPECT_EQ(s->payload.length, 0u);
    const std::vector<uint8_t> zeros(EXAMPLES_PERF_PAYLOAD_MAX, 0);
    EXPECT_EQ(memcmp(s->payload.contiguous_buffer, zeros.data(), zeros.size()), 0);
    uint8_t *const buffer = s->payload.contiguous_buffer;
    Bytes in = {0, 1, 0, 0};
    put(in, 7, 8);
    put(in, 9, 8);
    put(in, 3, 4);
    in.insert(in.end(), {1, 2, 3});
    ASSERT_EQ(examples_PerfSampleTypeSupport_deserialize_data_from_cdr_buffer(
                  s, reinterpret_cast<const char *>(in.data()), (uint32_t)in.size()),
              DDS_RETCODE_OK);
    EXPECT_EQ(s->payload.contiguous_buffer, buffer);
    EXPECT_EQ(s->payload.length, 3u);
    examples_PerfSampleTypeSupport_delete_data(s);
}

/* What a ddsperf sample of 64 octets is on the wire (CDR little-endian:
 * seq, keyval, the baggage's length and 52 octets) reads, writes the same
 * octets back and hashes its key big-endian; a big-endian sender's reads
 * the same; a cut or oversized baggage is refused. */
TEST(PerfTypes, KeyedSeqReadsAndWritesDdsperfSamplesWithTheirKeyHash)
{
    EXPECT_STREQ(examples_KeyedSeqTypeSupport_get_type_name(), "KeyedSeq");
    EXPECT_EQ(examples_KeyedSeqPlugin_get_key_kind(), 2);
    Bytes wire = {0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x01, 0x34, 0x00, 0x00, 0x00};
    wire.resize(wire.size() + 52, 0xEE);
    Bytes big = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x34};
    big.resize(big.size() + 52, 0xEE);
    examples_KeyedSeq *s = examples_KeyedSeqTypeSupport_create_data();
    ASSERT_NE(s, nullptr);
    for (const Bytes &in : {big, wire}) {
        ASSERT_EQ(examples_KeyedSeqTypeSupport_deserialize_data_from_cdr_buffer(
                      s, reinterpret_cast<const char *>(in.data()), (uint32_t)in.size()),
                  DDS_RETCODE_OK);
        EXPECT_EQ(s->seq, 16u);
        EXPECT_EQ(s->keyval, 0x01000007u);
        ASSERT_EQ(s->baggage.length, 52u);
        EXPECT_EQ(s->baggage.contiguous_buffer[51], 0xEE);
    }
    EXPECT_EQ((bytesOf<examples_KeyedSeq, examples_KeyedSeqTypeSupport_serialize_data_to_cdr_buffer>(s)), wire);

    typeplugintest::AttachedTypePlugin reader(examples_KeyedSeqPlugin_new, examples_KeyedSeqPlugin_delete);
    ASSERT_NE(reader.endpoint(), nullptr);
    MIGRtpsKeyHash hash{};
    ASSERT_EQ(reader.plugin()->instanceToKeyHash(reader.endpoint(), &hash, s, 1), 1);
    const uint8_t expected[16] = {0x01, 0x00, 0x00, 0x07};
    EXPECT_EQ(hash.length, 16u);
    EXPECT_EQ(memcmp(hash.value, expected, 16), 0);

    Bytes oversized = wire;
    const uint32_t tooBig = EXAMPLES_PERF_PAYLOAD_MAX + 1;
    memcpy(&oversized[12], &tooBig, 4);
    for (const Bytes &bad : {Bytes(wire.begin(), wire.end() - 1), oversized, Bytes(wire.begin(), wire.begin() + 10)}) {
        EXPECT_NE(examples_KeyedSeqTypeSupport_deserialize_data_from_cdr_buffer(
                      s, reinterpret_cast<const char *>(bad.data()), (uint32_t)bad.size()),
                  DDS_RETCODE_OK);
    }
    examples_KeyedSeqTypeSupport_delete_data(s);
}

} // namespace
} // namespace perftypes_test
