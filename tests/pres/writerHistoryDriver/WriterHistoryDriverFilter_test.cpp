/* Writer-side filtering in the writer-history driver: the filter sample
 * info read from inline QoS (table), evaluation of stored samples over the
 * in-memory history (deserialized and serialized), the readable stream of
 * a compressed and of a protected sample with every buffer given back, and
 * the filter-status cache. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "osapi/compression/Compression.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "commend/common/FilterStatus.h"
#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace writer_history_driver_filter_test {

namespace {

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::kGuid;
using whdtest::TypeSizes;

const ORXNtpTime kNow = {10, 0};

/* ---- Filter sample info from inline QoS ----------------------------------------------- */

struct ListBuilder {
    std::vector<unsigned char> bytes;
    bool little = true;
    void u16(uint16_t v)
    {
        if (little) {
            bytes.push_back((unsigned char)v);
            bytes.push_back((unsigned char)(v >> 8));
        } else {
            bytes.push_back((unsigned char)(v >> 8));
            bytes.push_back((unsigned char)v);
        }
    }
    void u32(uint32_t v)
    {
        if (little) {
            u16((uint16_t)v);
            u16((uint16_t)(v >> 16));
        } else {
            u16((uint16_t)(v >> 16));
            u16((uint16_t)v);
        }
    }
    void guidParam(uint16_t id, const MIGRtpsGuid &g, bool withSn, uint32_t snLow)
    {
        u16(id);
        u16(withSn ? 24 : 16);
        u32(g.hostId);
        u32(g.appId);
        u32(g.instanceId);
        u32(g.objectId);
        if (withSn) {
            u32(0);
            u32(snLow);
        }
    }
    void sentinel()
    {
        u16(1);
        u16(0);
    }
};

PRESOctetGuid octets(const MIGRtpsGuid &g)
{
    PRESOctetGuid o{};
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) o.value[w * 4 + b] = (uint8_t)(words[w] >> (24 - 8 * b));
    }
    return o;
}

class FilterInfoTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&driver, 0, sizeof(driver));
        driver.guid = kGuid;
    }
    PRESWriterHistoryDriver driver;
};

TEST_F(FilterInfoTest, IdentitiesFromInlineQos)
{
    const MIGRtpsGuid related = {1, 2, 3, 4}, original = {5, 6, 7, 8}, source = {9, 10, 11, 12};
    const VRAKSequenceNumber own = {0, 77};
    for (bool little : {true, false}) {
        SCOPED_TRACE(little);
        ListBuilder b;
        b.little = little;
        b.u16(0x0070); /* an unrecognised parameter is skipped */
        b.u16(4);
        b.u32(0xDEADBEEF);
        b.guidParam(0x0083, related, true, 12);
        b.guidParam(0x0061 | 0x4000, original, true, 41);
        b.guidParam(0x8011, source, false, 0);
        b.sentinel();
        const VRAKBuffer list = {(int32_t)b.bytes.size(), (char *)b.bytes.data()};
        PRESFilterSampleInfo info;
        ASSERT_EQ(PRESWriterHistoryDriver_readFilterSampleInfo(&driver, &info, &list, little, &own, 3, nullptr), 1);
        PRESFilterSampleInfo expected;
        const PRESSequenceNumber relatedSn = {0, 12}, originalSn = {0, 41};
        const MIGRtpsGuid zero = {0, 0, 0, 0};
        PRESFilterSampleInfo_initialize(&expected, &original, &originalSn, &related, &relatedSn, &zero, &zero, &source,
                                        3);
        EXPECT_EQ(memcmp(&info, &expected, sizeof(info)), 0);
    }
    /* Neither identity: the writer's own GUID and the sample's SN. */
    PRESFilterSampleInfo info;
    ASSERT_EQ(PRESWriterHistoryDriver_readFilterSampleInfo(&driver, &info, nullptr, 1, &own, 0, nullptr), 1);
    EXPECT_EQ(memcmp(&info.writerGuid, octets(kGuid).value, 16), 0);
    EXPECT_EQ(info.writerSn.low, 77u);
}

TEST_F(FilterInfoTest, MissingSentinelAndTruncatedParameters)
{
    const MIGRtpsGuid source = {9, 10, 11, 12};
    ListBuilder noSentinel;
    noSentinel.guidParam(0x8011, source, false, 0);
    VRAKBuffer list = {(int32_t)noSentinel.bytes.size(), (char *)noSentinel.bytes.data()};
    PRESFilterSampleInfo info;
    EXPECT_EQ(PRESWriterHistoryDriver_readFilterSampleInfo(&driver, &info, &list, 1, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(logged("sentinel not found in inline params"));
    /* The source GUID is the info's seventh member (the filter's order:
     * related writer, related SN, related source, related reader, original
     * writer, original SN, source, priority). */
    EXPECT_EQ(memcmp(&info.relatedWriterGuid, octets(source).value, 16), 0);

    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        const char *item;
    };
    ListBuilder shortGuid;
    shortGuid.u16(0x8010);
    shortGuid.u16(8); /* a GUID needs 16 */
    shortGuid.u32(1);
    shortGuid.u32(2);
    ListBuilder beyond;
    beyond.u16(0x8012);
    beyond.u16(40); /* longer than the list */
    beyond.u32(1);
    const Case cases[] = {
        {"half a parameter id", {0x11}, "param id"},
        {"no length", {0x11, 0x80}, "param length"},
        {"guid shorter than its parameter says", shortGuid.bytes, "related reader guid"},
        {"parameter beyond the list", beyond.bytes, "param length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        list = {(int32_t)c.bytes.size(), (char *)c.bytes.data()};
        memset(&info, 0x5A, sizeof(info));
        EXPECT_EQ(PRESWriterHistoryDriver_readFilterSampleInfo(&driver, &info, &list, 1, nullptr, 0, nullptr), 0);
        EXPECT_TRUE(logged(c.item));
        const PRESFilterSampleInfo zero{};
        EXPECT_EQ(memcmp(&info, &zero, sizeof(info)), 0);
    }
}

TEST_F(FilterInfoTest, SerializedFilteringByTypeKindOrProperty)
{
    PRESTypePlugin tp{};
    driver.typePlugin = &tp;
    for (int32_t kind : {0x4644, 0x44594E, 0x982467, 0x4A415641}) {
        tp.typePluginKind = kind;
        EXPECT_EQ(PRESWriterHistoryDriver_filtersOnSerializedData(&driver), 1) << kind;
    }
    tp.typePluginKind = 7;
    EXPECT_EQ(PRESWriterHistoryDriver_filtersOnSerializedData(&driver), 0);
    driver.filterOnSerializedData = 1;
    EXPECT_EQ(PRESWriterHistoryDriver_filtersOnSerializedData(&driver), 1);
}

/* ---- Evaluation over the in-memory history --------------------------------------------- */

/* Buffers of the type plug-in, from a fixed arena and counted, so that a
 * test sees every one back (the history does not give back what it holds
 * when it is destroyed with type plug-in buffers). */
constexpr int kArenaBlocks = 64;
alignas(8) char g_arena[kArenaBlocks][256];
bool g_arenaUsed[kArenaBlocks];
int g_buffersOut = 0;

int32_t getCounted(void *, void *bufferValue, uint16_t, const void *)
{
    auto *buffer = (VRAKBuffer *)bufferValue;
    for (int i = 0; i < kArenaBlocks; ++i) {
        if (!g_arenaUsed[i]) {
            g_arenaUsed[i] = true;
            buffer->pointer = g_arena[i];
            buffer->length = 256;
            ++g_buffersOut;
            return 1;
        }
    }
    buffer->pointer = nullptr;
    return 1;
}

void returnCounted(void *, void *bufferValue)
{
    auto *buffer = (VRAKBuffer *)bufferValue;
    for (int i = 0; i < kArenaBlocks; ++i) {
        if (buffer->pointer == g_arena[i] && g_arenaUsed[i]) {
            g_arenaUsed[i] = false;
            --g_buffersOut;
        }
    }
}

/* A compressible sample: the 6 bytes and 120 zeros. */
int32_t serializeLong(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t id, int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 126u) return 0;
    memcpy(stream->cursor, sample, 6);
    memset(stream->cursor + 6, 0, 120);
    stream->cursor += 126;
    return 1;
}

/* The deserialized sample: the 6 payload bytes. */
void *createSix(void *) { return calloc(1, 6); }
void deleteSix(void *, void *sample) { free(sample); }
int32_t deserializeSix(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t, int32_t, void *)
{
    if (stream->length < 10) return 0;
    memcpy(*sample, stream->bufferStart + 4, 6);
    return 1;
}

/* Passes samples whose second byte is even; counts its calls. */
int g_evaluations = 0;
int32_t evenSecondByte(int32_t, void *, void *, const void *sample, const PRESFilterSampleInfo *)
{
    ++g_evaluations;
    return (((const unsigned char *)sample)[1] & 1) == 0;
}
int32_t evenSecondByteSerialized(int32_t, void *, void *, ORXCdrStream *stream, const PRESFilterSampleInfo *)
{
    ++g_evaluations;
    return ((unsigned char)stream->cursor[1] & 1) == 0;
}

/* Decoding stand-in: the stored bytes, unchanged, or a length beyond the
 * room when asked. */
bool g_decodeTooLong = false;
int32_t decodeCopy(void *, VRAKBuffer *output, const VRAKBuffer *input, PRESSecurityHandle, PRESSecurityHandle,
                   VRAKWorker *)
{
    memcpy(output->pointer, input->pointer, (size_t)input->length);
    output->length = g_decodeTooLong ? input->length + 1 : input->length;
    return 1;
}

class FilterTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        g_buffersOut = 0;
        memset(g_arenaUsed, 0, sizeof(g_arenaUsed));
        g_evaluations = 0;
        g_decodeTooLong = false;
    }
    PRESWriterHistoryDriver *make(Creation &cr)
    {
        cr.typePlugin.serialize = whdtest::serializeSix;
        cr.typePlugin.getBuffer = getCounted;
        cr.typePlugin.returnBuffer = returnCounted;
        cr.typePlugin.createSample = createSix;
        cr.typePlugin.deleteSample = deleteSix;
        cr.typePlugin.deserialize = deserializeSix;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        if (d != nullptr) {
            int instanceData = 0;
            EXPECT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        return d;
    }
    static ZEPH_WriterHistory_Sample *write(PRESWriterHistoryDriver *d, const unsigned char (&sample)[6])
    {
        ZEPH_WriterHistory_Sample *samples[1] = {};
        int32_t sessions[1] = {}, count = 0;
        VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
        uint32_t reason = 0;
        if (!PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                              nullptr, nullptr, nullptr, (void *)sample, nullptr, &kNow, &kNow, nullptr,
                                              nullptr, 1, 0, 1, nullptr, nullptr) ||
            count != 1) {
            return nullptr;
        }
        return samples[0];
    }
    static void destroy(PRESWriterHistoryDriver *d)
    {
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
    static PRESWriterHistoryDriverReaderFilter readerFilter(bool serialized)
    {
        PRESWriterHistoryDriverReaderFilter f{};
        f.evaluate = evenSecondByte;
        f.evaluateSerialized = evenSecondByteSerialized;
        f.serializedSupported = serialized;
        return f;
    }
};

TEST_F(FilterTest, StoredSamplesAreEvaluatedDeserializedOrSerialized)
{
    for (bool serialized : {false, true}) {
        SCOPED_TRACE(serialized);
        g_evaluations = 0;
        Creation cr;
        cr.property.filterOnSerializedDataDefault = serialized;
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        const int outBefore = g_buffersOut;
        const PRESWriterHistoryDriverReaderFilter filter = readerFilter(serialized);
        const unsigned char even[6] = {1, 2, 0, 0, 0, 0}, odd[6] = {1, 3, 0, 0, 0, 0};
        ZEPH_WriterHistory_Sample *a = write(d, even);
        ZEPH_WriterHistory_Sample *b = write(d, odd);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->userData = nullptr; /* only the stored bytes are left */
        b->userData = nullptr;
        int32_t passes = -1;
        ASSERT_EQ(PRESWriterHistoryDriver_evaluateFilter(d, &passes, a, &filter, nullptr), 1);
        EXPECT_EQ(passes, 1);
        ASSERT_EQ(PRESWriterHistoryDriver_evaluateFilter(d, &passes, b, &filter, nullptr), 1);
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(g_evaluations, 2);
        EXPECT_EQ(g_buffersOut, outBefore + 2); /* the two stored samples' buffers only */
        /* A sample without data passes unevaluated. */
        const int32_t kind = b->kind;
        b->kind = ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE;
        ASSERT_EQ(PRESWriterHistoryDriver_evaluateFilter(d, &passes, b, &filter, nullptr), 1);
        EXPECT_EQ(passes, 1);
        EXPECT_EQ(g_evaluations, 2);
        b->kind = kind;
        destroy(d);
    }
}

TEST_F(FilterTest, SerializedFilteringNeedsAPlainCdrEncapsulation)
{
    Creation cr;
    cr.property.filterOnSerializedDataDefault = 1;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const unsigned char even[6] = {1, 2, 0, 0, 0, 0};
    ZEPH_WriterHistory_Sample *a = write(d, even);
    ASSERT_NE(a, nullptr);
    d->hasPlainCdrEncapsulation = 0;
    const PRESWriterHistoryDriverReaderFilter filter = readerFilter(true);
    int32_t passes = -1;
    EXPECT_EQ(PRESWriterHistoryDriver_evaluateFilter(d, &passes, a, &filter, nullptr), 0);
    EXPECT_EQ(passes, -1);
    EXPECT_TRUE(logged("CDR encapsulation support is required to filter on serialized data"));
    d->hasPlainCdrEncapsulation = 1;
    /* An encapsulation the filter cannot read. */
    WriterHistorySessionSample_serializedData(a)[0].buffer.pointer[1] = 4;
    EXPECT_EQ(PRESWriterHistoryDriver_evaluateFilter(d, &passes, a, &filter, nullptr), 0);
    EXPECT_TRUE(logged("deserialize encapsulation"));
    WriterHistorySessionSample_serializedData(a)[0].buffer.pointer[1] = 1;
    destroy(d);
}

/* A compressed stored sample reads back decompressed in a buffer of its
 * own; a protected one is decoded first; the decoded copy never outlives
 * the stream, also when the decompression fails. */
TEST_F(FilterTest, CompressedAndProtectedStreamsGiveEveryBufferBack)
{
    PRESSecurityInterceptor interceptor{};
    interceptor.decodeSerializedData = decodeCopy;
    int participant = 0, writerHandle = 0;
    PRESWriterHistoryDriverSecurity security{};
    security.participant = &participant;
    security.interceptor = &interceptor;
    for (bool protectedPayload : {false, true}) {
        SCOPED_TRACE(protectedPayload);
        Creation cr(TypeSizes{0, 12, 200, 20});
        cr.property.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
        cr.property.compressionForced = 1;
        cr.property.compressionLevel = 9;
        cr.property.filterOnSerializedDataDefault = 1;
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        d->typePlugin->serialize = serializeLong;
        const unsigned char even[6] = {0, 0, 0, 0, 0, 0};
        ZEPH_WriterHistory_Sample *a = write(d, even);
        ASSERT_NE(a, nullptr);
        a->userData = nullptr;
        if (protectedPayload) {
            security.writerHandle = &writerHandle;
            d->security = security;
        }
        const int outBefore = g_buffersOut;
        ORXCdrStream stream;
        ASSERT_NE(((unsigned char)WriterHistorySessionSample_serializedData(a)[0].buffer.pointer[3] >> 2) & 7,
                  0); /* stored compressed */
        ASSERT_EQ(PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(d, &stream, a, nullptr), 1);
        EXPECT_EQ(d->security.decodeBuffer.pointer, nullptr); /* the decoded copy went back at once */
        EXPECT_EQ(stream.stateWord1, PRES_WHD_STREAM_OWNS_BUFFER);
        EXPECT_EQ(g_buffersOut, outBefore + 1);
        ASSERT_EQ(stream.length, 132u); /* 130 bytes padded to 4 */
        EXPECT_EQ(memcmp(stream.bufferStart + 4, even, 6), 0);
        EXPECT_EQ(PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(d, &stream, a, nullptr), 1);
        EXPECT_EQ(g_buffersOut, outBefore);

        if (protectedPayload) {
            /* A decoded length beyond the stored one: refused, buffer back. */
            g_decodeTooLong = true;
            EXPECT_EQ(PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(d, &stream, a, nullptr), 0);
            EXPECT_TRUE(logged("exceeds max. buffer size"));
            g_decodeTooLong = false;
            EXPECT_EQ(g_buffersOut, outBefore);
            EXPECT_EQ(d->security.decodeBuffer.pointer, nullptr);
        }
        /* A corrupt compressed payload: the decompression fails and every
         * buffer (its own, and the decoded copy) goes back. */
        VRAKBuffer &stored = WriterHistorySessionSample_serializedData(a)[0].buffer;
        stored.pointer[3] = (char)(stored.pointer[3] | (1 << 2));
        for (int i = 8; i < stored.length; ++i) stored.pointer[i] = (char)0xA5;
        EXPECT_EQ(PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(d, &stream, a, nullptr), 0);
        EXPECT_TRUE(logged("Failed to decompress serialized sample stream."));
        EXPECT_EQ(g_buffersOut, outBefore);
        EXPECT_EQ(d->security.decodeBuffer.pointer, nullptr);
        d->security = PRESWriterHistoryDriverSecurity{};
        destroy(d);
    }
}

/* The filter-status cache: a valid serialized result is served without
 * evaluating; an invalidated index is evaluated again; a deserialized
 * result is never cached; a reader without filter changes nothing. */
TEST_F(FilterTest, FilterStatusCacheTurnsStaleAndIsRefreshed)
{
    for (bool serialized : {true, false}) {
        SCOPED_TRACE(serialized);
        g_evaluations = 0;
        Creation cr;
        cr.property.filterOnSerializedDataDefault = serialized;
        cr.property.filterStatusCacheFlag = 1;
        cr.property.filterStatusCacheLimit = 8;
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->filterStatusCacheEnabled, 1);
        const unsigned char odd[6] = {1, 3, 0, 0, 0, 0};
        ZEPH_WriterHistory_Sample *a = write(d, odd);
        ASSERT_NE(a, nullptr);
        a->userData = nullptr;
        COMMENDFilterStatus *cached = WriterHistorySessionSample_filterStatus(a);
        ASSERT_NE(cached, nullptr) << "the cache's samples keep a filter status";
        cached->validity = 0xFFFFFFFFu; /* every index stale */
        const PRESWriterHistoryDriverReaderFilter filter = readerFilter(serialized);
        COMMENDFilterStatus send{};
        PRESWriterHistoryDriver_refreshFilterStatus(d, &send, a, 5, &filter, nullptr);
        EXPECT_EQ(g_evaluations, 1);
        EXPECT_EQ(send.result & (1u << 5), 1u << 5); /* filtered out */
        EXPECT_EQ((cached->validity >> 5) & 1u, serialized ? 0u : 1u);
        send = COMMENDFilterStatus{};
        PRESWriterHistoryDriver_refreshFilterStatus(d, &send, a, 5, &filter, nullptr);
        EXPECT_EQ(g_evaluations, serialized ? 1 : 2);
        EXPECT_EQ(send.result & (1u << 5), 1u << 5);
        const int32_t session0 = 0;
        PRESWriterHistoryDriver_invalidateIndex(d, 5, 1, &session0, nullptr); /* the reader's filter changed */
        EXPECT_EQ((cached->validity >> 5) & 1u, 1u);
        PRESWriterHistoryDriver_refreshFilterStatus(d, &send, a, 5, &filter, nullptr);
        EXPECT_EQ(g_evaluations, serialized ? 2 : 3);
        const COMMENDFilterStatus before = send;
        PRESWriterHistoryDriver_refreshFilterStatus(d, &send, a, PRES_WHD_NO_FILTER_INDEX, &filter, nullptr);
        EXPECT_EQ(memcmp(&before, &send, sizeof(send)), 0);
        destroy(d);
    }
}

/* Without the cache the history's samples keep no filter status: each
 * refresh evaluates into the send's status, and an invalidation has
 * nothing to mark. */
TEST_F(FilterTest, WithoutTheCacheSamplesKeepNoFilterStatusAndEveryRefreshEvaluates)
{
    g_evaluations = 0;
    Creation cr;
    cr.property.filterOnSerializedDataDefault = 1;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->filterStatusCacheEnabled, 0);
    EXPECT_EQ(d->whProperty.filterIndexCount, -1);
    const unsigned char odd[6] = {1, 3, 0, 0, 0, 0};
    ZEPH_WriterHistory_Sample *a = write(d, odd);
    ASSERT_NE(a, nullptr);
    a->userData = nullptr;
    EXPECT_EQ(WriterHistorySessionSample_filterStatus(a), nullptr);
    const PRESWriterHistoryDriverReaderFilter filter = readerFilter(true);
    for (int round = 1; round <= 2; ++round) {
        COMMENDFilterStatus send{};
        PRESWriterHistoryDriver_refreshFilterStatus(d, &send, a, 5, &filter, nullptr);
        EXPECT_EQ(g_evaluations, round);
        EXPECT_EQ(send.result & (1u << 5), 1u << 5); /* filtered out */
        EXPECT_EQ((send.validity >> 5) & 1u, 0u) << "a serialized result is valid";
    }
    PRESWriterHistoryDriver_invalidateSampleIndex(a, 5);
    EXPECT_EQ(WriterHistorySessionSample_filterStatus(a), nullptr);
    destroy(d);
}

/* A sample lent to the reliable protocol for a filtered reader comes with
 * that reader's filter status brought up to date: a stale index is
 * evaluated, a valid cached one is served as it is, and a request without
 * a status or without a filter index evaluates nothing. */
TEST_F(FilterTest, RequestDataRefreshesTheReadersFilterStatus)
{
    Creation cr;
    cr.property.filterOnSerializedDataDefault = 1;
    cr.property.filterStatusCacheFlag = 1;
    cr.property.filterStatusCacheLimit = 8;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const unsigned char odd[6] = {1, 3, 0, 0, 0, 0};
    ZEPH_WriterHistory_Sample *written = write(d, odd);
    ASSERT_NE(written, nullptr);
    written->userData = nullptr;
    COMMENDFilterStatus *cached = WriterHistorySessionSample_filterStatus(written);
    ASSERT_NE(cached, nullptr);
    cached->validity = 0xFFFFFFFFu;
    const VRAKSequenceNumber sn = written->sn;
    const PRESWriterHistoryDriverReaderFilter filter = readerFilter(true);
    VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
    const PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom, nullptr,
                                                        0,      &sn,          nullptr, nullptr,   &kNow};
    auto lend = [&](int32_t index, COMMENDFilterStatus *status) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        int32_t found = 0;
        EXPECT_EQ(PRESWriterHistoryDriver_requestData(d, &sample, &found, &request, index, status, &filter, nullptr),
                  1);
        EXPECT_EQ(found, 1);
        if (sample != nullptr) PRESWriterHistoryDriver_finish(d, sample, &kNow, nullptr);
    };
    g_evaluations = 0;
    COMMENDFilterStatus send{};
    lend(5, &send);
    EXPECT_EQ(g_evaluations, 1);
    EXPECT_EQ(send.result & (1u << 5), 1u << 5) << "filtered out for reader 5";
    EXPECT_EQ((cached->validity >> 5) & 1u, 0u) << "the result is cached";
    send = COMMENDFilterStatus{};
    lend(5, &send);
    EXPECT_EQ(g_evaluations, 1) << "served from the cache";
    EXPECT_EQ(send.result & (1u << 5), 1u << 5);
    const COMMENDFilterStatus before = send;
    lend(PRES_WHD_NO_FILTER_INDEX, &send);
    lend(6, nullptr);
    EXPECT_EQ(g_evaluations, 1);
    EXPECT_EQ(memcmp(&before, &send, sizeof(send)), 0);
    destroy(d);
}

/* ---- Session filters ------------------------------------------------------------------- */

/* The 6 bytes, with the encapsulation header only when asked. */
int32_t serializeSixAsAsked(void *, const void *sample, ORXCdrStream *stream, int32_t withHeader, uint16_t id, int32_t,
                            void *)
{
    if (withHeader && !ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 6u) return 0;
    if (((const unsigned char *)sample)[0] == 0xEE) return 0; /* a sample the type cannot serialize */
    memcpy(stream->cursor, sample, 6);
    stream->cursor += 6;
    return 1;
}

/* What the session filter saw of the identities. */
PRESFilterSampleInfo g_seenInfo;
int32_t infoOnlyFilter(int32_t, void *, void *compiled, const void *sample, const PRESFilterSampleInfo *info)
{
    ++g_evaluations;
    g_seenInfo = *info;
    return sample == nullptr ? compiled != nullptr : (((const unsigned char *)sample)[1] & 1) == 0;
}

class SessionFilterTest : public FilterTest {
protected:
    /* Two sessions: 0 filtered by evenSecondByte, 1 passes always. */
    PRESWriterHistoryDriver *makeFiltered(Creation &cr, bool serialized)
    {
        entries_[0] = {};
        entries_[0].cacheable = 0;
        entries_[1] = {};
        entries_[1].passAlways = 1;
        entries_[1].cacheable = 1;
        list_ = {2, entries_, 9, infoOnlyFilter, evenSecondByteSerialized, serialized ? 1 : 0, nullptr};
        cr.property.writerSideFilterList = &list_;
        cr.property.filterOnSerializedDataDefault = serialized;
        cr.property.sessionCountForHistory = 2;
        cr.sessionCount = 2;
        PRESWriterHistoryDriver *d = make(cr);
        if (d != nullptr) d->typePlugin->serialize = serializeSixAsAsked;
        return d;
    }
    static int32_t sessionsTaking(PRESWriterHistoryDriver *d, const unsigned char (&sample)[6])
    {
        ZEPH_WriterHistory_Sample *samples[2] = {};
        int32_t sessions[2] = {}, count = 0;
        VRAKSequenceNumber firstSns[2] = {}, writerSns[2] = {};
        uint32_t reason = 0;
        if (!PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                              nullptr, nullptr, nullptr, (void *)sample, nullptr, &kNow, &kNow, nullptr,
                                              nullptr, 1, 0, 1, nullptr, nullptr)) {
            return -1;
        }
        return count == 1 ? sessions[0] : (count == 2 ? 2 : -2);
    }
    PRESWriterHistoryDriverSessionFilter entries_[2];
    PRESWriterHistoryDriverSessionFilterList list_{};
};

/* The history asks the driver which sessions take a written sample: the
 * filtered session only the passing ones, the pass-always one all, on the
 * deserialized sample and on its serialized form (without header). */
TEST_F(SessionFilterTest, HistoryRoutesWrittenSamplesThroughTheSessionFilters)
{
    for (bool serialized : {false, true}) {
        SCOPED_TRACE(serialized);
        Creation cr;
        PRESWriterHistoryDriver *d = makeFiltered(cr, serialized);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->historyListener.evaluateSample, nullptr);
        g_evaluations = 0;
        const unsigned char even[6] = {1, 2, 0, 0, 0, 0}, odd[6] = {1, 3, 0, 0, 0, 0};
        EXPECT_EQ(sessionsTaking(d, even), 2);
        EXPECT_EQ(sessionsTaking(d, odd), 1);
        EXPECT_EQ(g_evaluations, 2); /* never for the pass-always session */
        destroy(d);
    }
}

TEST_F(SessionFilterTest, EvaluateSampleCases)
{
    Creation cr;
    PRESWriterHistoryDriver *d = makeFiltered(cr, false);
    ASSERT_NE(d, nullptr);
    const unsigned char odd[6] = {1, 3, 0, 0, 0, 0};
    ZEPH_WriterHistory_SampleFilterContext context{};
    context.originalWriterGuid = {0x01020304u, 5, 6, 7};
    context.originalWriterSn = {0, 42};
    context.relatedWriterGuid = {8, 9, 10, 11};
    context.relatedWriterSn = {0, 3};
    struct Case {
        const char *name;
        const void *sample;
        const ZEPH_WriterHistory_SampleFilterContext *info;
        int32_t session;
        int32_t infoOnly;
        int32_t rc, passes, evaluations;
    };
    const Case cases[] = {
        {"no data, no info", nullptr, nullptr, 0, 1, PRES_WHD_SESSION_FILTER_NOT_EVALUABLE, -1, 0},
        {"no data, entry needs data", nullptr, &context, 0, 0, PRES_WHD_SESSION_FILTER_NOT_EVALUABLE, -1, 0},
        {"session beyond the list", odd, &context, 2, 0, PRES_WHD_SESSION_FILTER_NOT_EVALUABLE, -1, 0},
        {"negative session", odd, &context, -1, 0, PRES_WHD_SESSION_FILTER_NOT_EVALUABLE, -1, 0},
        {"pass always", odd, &context, 1, 0, PRES_WHD_SESSION_FILTER_EVALUATED, 1, 0},
        {"filtered out", odd, &context, 0, 0, PRES_WHD_SESSION_FILTER_EVALUATED, 0, 1},
        {"info only", nullptr, &context, 0, 1, PRES_WHD_SESSION_FILTER_EVALUATED, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        entries_[0].infoOnly = c.infoOnly;
        g_evaluations = 0;
        int32_t passes = -1, cacheable = -1;
        EXPECT_EQ(PRESWriterHistoryDriver_evaluateSample(d, c.sample, c.info, c.session, &passes, &cacheable, nullptr),
                  c.rc);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(g_evaluations, c.evaluations);
    }
    /* The filter sees the identities in network byte order. */
    const PRESOctetGuid original = octets(context.originalWriterGuid), related = octets(context.relatedWriterGuid);
    EXPECT_EQ(memcmp(&g_seenInfo.writerGuid, &original, 16), 0);
    EXPECT_EQ(g_seenInfo.writerSn.low, 42u);
    EXPECT_EQ(memcmp(&g_seenInfo.relatedSourceGuid, &related, 16), 0);
    /* The history's slot takes what cannot be evaluated, uncached. */
    int32_t accepted = -1, cacheable = -1;
    EXPECT_EQ(PRESWriterHistoryDriver_evaluateSampleForHistory(&d->historyListener, nullptr, nullptr, 0, &accepted,
                                                               &cacheable),
              0);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(cacheable, 0);
    destroy(d);
}

/* Serialized session filtering: a type that cannot serialize the sample
 * fails the evaluation (2), the history refuses the add, and the buffer
 * goes back each time; a writer without plain CDR cannot filter serialized. */
TEST_F(SessionFilterTest, SerializedSessionFilterFailures)
{
    Creation cr;
    PRESWriterHistoryDriver *d = makeFiltered(cr, true);
    ASSERT_NE(d, nullptr);
    const unsigned char bad[6] = {0xEE, 2, 0, 0, 0, 0}, even[6] = {1, 2, 0, 0, 0, 0};
    int32_t passes = -1, cacheable = -1;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(PRESWriterHistoryDriver_evaluateSample(d, bad, nullptr, 0, &passes, &cacheable, nullptr),
                  PRES_WHD_SESSION_FILTER_FAILED);
    }
    EXPECT_EQ(passes, -1);
    EXPECT_EQ(sessionsTaking(d, bad), -1);
    ASSERT_EQ(PRESWriterHistoryDriver_evaluateSample(d, even, nullptr, 0, &passes, &cacheable, nullptr),
              PRES_WHD_SESSION_FILTER_EVALUATED);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(cacheable, 0);
    d->hasPlainCdrEncapsulation = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_evaluateSample(d, even, nullptr, 0, &passes, &cacheable, nullptr),
              PRES_WHD_SESSION_FILTER_FAILED);
    d->hasPlainCdrEncapsulation = 1;
    destroy(d);
}

} // namespace

} // namespace writer_history_driver_filter_test
