/* Fuzz target: reading the sample infos of a DATA_BATCH one after the
 * other, as intake walks a batch-info block. Byte 0 chooses the byte order
 * (bit 0: big-endian) and the reader's settings (bit 1: foreign prefixes
 * allowed, bit 2: XCDR2 reader, bit 3: XCDR2 writer); bytes 1 and 2 give
 * the payload size (little-endian); the rest is the block. Every accepted
 * info moves the cursor forward inside the block, and the samples accepted
 * never take more than the payload; a refused info leaves the cursor. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/collator/CollatorInlineQos.h"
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
    uint32_t payloadLeft = (uint32_t)(data[1] | (data[2] << 8));
    std::vector<char> block(data + 3, data + size);
    block.reserve(1); /* a non-null buffer also for an empty block */
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, block.data(), (uint32_t)block.size());
    stream.endianness = (settings & 1u) ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);

    PRESCstReaderCollatorInlineQosContext context;
    memset(&context, 0, sizeof(context));
    context.readerGuid = {0x01010101, 0x02020202, 0x03030303, 0x000004C7};
    context.writerGuid = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000102};
    context.foreignPrefixAllowed = (settings >> 1) & 1;
    context.readerHashesXcdr2 = (settings >> 2) & 1;
    context.writerHashesXcdr2 = (settings >> 3) & 1;
    context.topicName = "Topic";

    const VRAKSequenceNumber first = {0, 1};
    const ORXNtpTime firstTime = {1, 0};
    PRESCstReaderCollatorBatchSampleInfo infos[2];
    const PRESCstReaderCollatorBatchSampleInfo *previous = nullptr;
    const char *end = block.data() + block.size();
    for (int i = 0; stream.cursor < end; ++i) {
        PRESCstReaderCollatorBatchSampleInfo *info = &infos[i & 1];
        const char *before = stream.cursor;
        if (!PRESCstReaderCollator_readBatchSampleInfo(info, &context, &stream, previous, &first, &firstTime, 1,
                                                       payloadLeft, nullptr)) {
            zephFuzzCheck(stream.cursor == before);
            break;
        }
        zephFuzzCheck(stream.cursor > before && stream.cursor <= end);
        zephFuzzCheck(info->padding <= info->serializedLength && info->serializedLength <= payloadLeft);
        zephFuzzCheck(info->serializedSize >= 0 && (uint32_t)info->serializedSize <= info->serializedLength);
        if (info->qos.signature != nullptr) {
            zephFuzzCheck(info->qos.signature >= block.data() &&
                          info->qos.signature + info->qos.signatureLength <= end);
        }
        payloadLeft -= info->serializedLength;
        previous = info;
    }
    return 0;
}
