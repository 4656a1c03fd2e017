/* Fuzz target: received serialized data through decodeAndUncompress, and
 * the same bytes as a content-filter-info parameter.
 *
 * Input: one control byte, then the data.
 *   bit 0: the reader is protected (decoding XORs with 0x3C through a local
 *          decode operation); bits 1-2: the decode operation refuses (1),
 *          reports one byte more (2) or one byte less (3) than it wrote;
 *   bit 3: an unprotected-channel reader (channel limit 4096 bytes);
 *   bit 4: the sample carries batch information;
 *   bit 5: the filter parameter is big-endian; bit 6: an own-vendor writer
 *          before 7.0.0.0.
 * Accepted data must lie in the received bytes or a queue buffer, with the
 * encapsulation header; refused data must be left exactly as received. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "mig/generator/Generator.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "transport/common/VendorId.h"
#include "xcdr/stream/Stream.h"

namespace {


int g_decodeMode = 0;

int32_t xorDecode(void *, VRAKBuffer *output, const VRAKBuffer *input, void *, void *, VRAKWorker *)
{
    if (g_decodeMode == 1) {
        return 0;
    }
    for (int32_t i = 0; i < input->length; ++i) {
        output->pointer[i] = (char)(input->pointer[i] ^ 0x3C);
    }
    output->length = input->length + (g_decodeMode == 2 ? 1 : g_decodeMode == 3 ? -1 : 0);
    return 1;
}

const PRESReaderQueueSecurityInterceptor kInterceptor = {.decodeSerializedData = xorDecode};

bool within(const char *p, int32_t length, const char *start, int32_t size)
{
    return p >= start && length >= 0 && length <= size && p + length <= start + size;
}

void fuzzDecode(uint8_t control, std::vector<char> &data)
{
    int participant = 0, handle = 0;
    PRESReaderQueueProperty property;
    memset(&property, 0, sizeof(property));
    property.sampleBufferBound = -1;
    property.maxSerializedSampleSize = 1 << 20;
    property.maxChannelSampleSize = 4096;
    property.virtualWriterGrowth = {2, -1, -1};
    property.remoteWriterGrowth = {2, -1, -1};
    if (control & 1) {
        property.participant = &participant;
        property.securityInterceptor = &kInterceptor;
    }
    if (control & 8) {
        property.readerGuid.objectId = 0x000100c7u;
    }
    g_decodeMode = (control >> 1) & 3;
    PRESReaderQueue queue;
    zephFuzzCheck(PRESReaderQueue_initialize(&queue, &property, nullptr, nullptr) == 1);

    MIGGeneratorSample sample;
    memset(&sample, 0, sizeof(sample));
    char info[4] = {};
    if (control & 0x10) {
        sample.batchSampleInfo = {4, info};
    }
    sample.dataBuffer = {(int32_t)data.size(), data.data()};
    const std::vector<char> copy = data;
    ORXCdrStream stream;
    ORXXCdrStream_init(&stream);
    const ORXCdrStream before = stream;
    int32_t reason = 0;
    if (PRESReaderQueue_decodeAndUncompress(&queue, &reason, &stream, &sample, &sample.dataBuffer, &handle, nullptr)) {
        const VRAKBuffer got = sample.dataBuffer;
        zephFuzzCheck(got.length >= 4);
        zephFuzzCheck(within(got.pointer, got.length, data.data(), (int32_t)data.size()) ||
                      within(got.pointer, got.length, queue.property.decodeBuffer, queue.property.decodeBufferSize) ||
                      within(got.pointer, got.length, queue.uncompressBuffer.pointer, queue.uncompressBuffer.length));
        volatile char sink = 0;
        for (int32_t i = 0; i < got.length; ++i) sink = (char)(sink ^ got.pointer[i]);
        for (uint32_t i = 0; i < stream.length; ++i) sink = (char)(sink ^ stream.bufferStart[i]);
        PRESReaderQueue_restoreReceivedData(&queue, &sample.dataBuffer);
    } else {
        zephFuzzCheck(reason == PRES_READER_QUEUE_FAIL_REASON_ERROR || reason == PRES_READER_QUEUE_FAIL_REASON_DECODE ||
                      reason == PRES_READER_QUEUE_FAIL_REASON_MALFORMED);
        zephFuzzCheck(memcmp(&stream, &before, sizeof(stream)) == 0);
        zephFuzzCheck(queue.uncompressBuffer.pointer == nullptr && queue.property.decodeBuffer == nullptr);
    }
    zephFuzzCheck(sample.dataBuffer.pointer == data.data() && sample.dataBuffer.length == (int32_t)data.size());
    zephFuzzCheck(data == copy);
    PRESReaderQueue_finalize(&queue);
}

void fuzzFilterSignature(uint8_t control, std::vector<char> &data)
{
    PRESReaderQueueFilterSignatures filter;
    memset(filter.current, 0x11, 16);
    memset(filter.older, 0x22, 16);
    const PRESReaderQueueRemoteWriterIdentity writer = {(control & 0x40) ? (uint16_t)MIG_RTPS_VENDOR_OWN
                                                                         : (uint16_t)0x0110,
                                                        {(int8_t)((control & 0x40) ? 6 : 7), 0, 0, 0}};
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, data.data(), (uint32_t)data.size());
    stream.needByteSwap = (control & 0x20) ? 1 : 0;
    int32_t result = -1;
    PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(&writer, &result, &filter, &stream);
    zephFuzzCheck(result >= 0 && result <= 2);
    zephFuzzCheck(stream.cursor >= stream.bufferStart && stream.cursor <= stream.bufferStart + stream.length);
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1 || size > (1u << 16)) {
        return 0;
    }
    const uint8_t control = bytes[0];
    /* A buffer of exactly the data's size, so that ASan sees every overrun. */
    std::vector<char> data(bytes + 1, bytes + size);
    fuzzDecode(control, data);
    fuzzFilterSignature(control, data);
    return 0;
}
