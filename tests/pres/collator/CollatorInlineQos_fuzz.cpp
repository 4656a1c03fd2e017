/* Fuzz target: reading the inline QoS of a received DATA. Byte 0 chooses
 * the byte order (bit 0: big-endian) and the reader's settings (bit 1:
 * foreign prefixes allowed, bit 2: XCDR2 reader, bit 3: XCDR2 writer, bit 4:
 * forced MD5, bit 5: a content filter to check signatures against); bytes 1
 * and 2 the inline-QoS length (little-endian); the rest is the list. An
 * accepted list leaves the cursor inside the input just past a sentinel
 * header; a refused one leaves it where it started; a signature lies inside
 * the list. */
#include <stdint.h>
#include <string.h>

#include <memory>

#include "pres/collator/CollatorInlineQos.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 65536 + 3) {
        return 0;
    }
    const uint8_t settings = data[0];
    const int32_t inlineQosLength = (int32_t)(data[1] | (data[2] << 8));
    /* A buffer of its own, exactly the list's size (never empty, so never
     * null), for the sanitizers to see a read past the list. */
    const size_t length = size - 3;
    std::unique_ptr<char[]> buffer(new char[length > 0 ? length : 1]);
    if (length > 0) memcpy(buffer.get(), data + 3, length);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.get(), (uint32_t)length);
    stream.endianness = (settings & 1u) ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);

    PRESCstReaderCollatorInlineQosContext context;
    memset(&context, 0, sizeof(context));
    context.readerGuid = {0x01010101, 0x02020202, 0x03030303, 0x000004C7};
    context.writerGuid = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000102};
    context.foreignPrefixAllowed = (settings >> 1) & 1;
    context.readerHashesXcdr2 = (settings >> 2) & 1;
    context.writerHashesXcdr2 = (settings >> 3) & 1;
    context.forceMd5KeyHash = (settings >> 4) & 1;
    context.topicName = "Topic";
    PRESReaderQueueFilterSignatures filter;
    memset(&filter, 0xC1, sizeof(filter));
    PRESReaderQueueRemoteWriterIdentity writer;
    memset(&writer, 0, sizeof(writer));
    if (settings & 0x20u) {
        context.filterSignatures = &filter;
        context.writerIdentity = &writer;
    }

    PRESCstReaderCollatorInlineQos qos;
    const char *begin = buffer.get();
    const char *end = begin + length;
    if (PRESCstReaderCollator_readInlineQos(&qos, &context, &stream, inlineQosLength, nullptr)) {
        zephFuzzCheck(stream.cursor >= begin + 4 && stream.cursor <= end);
        zephFuzzCheck(stream.cursor - begin <= inlineQosLength);
        const uint8_t *h = reinterpret_cast<const uint8_t *>(stream.cursor - 4);
        const uint16_t id = (settings & 1u) ? (uint16_t)((h[0] << 8) | h[1]) : (uint16_t)((h[1] << 8) | h[0]);
        zephFuzzCheck((id & 0xBFFFu) == PRES_INLINE_QOS_PID_SENTINEL);
    } else {
        zephFuzzCheck(stream.cursor == begin);
    }
    if (qos.signature != nullptr) {
        zephFuzzCheck(qos.signature >= begin && qos.signature + qos.signatureLength <= end);
    }
    zephFuzzCheck(qos.relevant == 0 || qos.relevant == 1);
    return 0;
}
