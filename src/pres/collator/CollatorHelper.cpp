/* Skipping the inline QoS of a received DATA: each parameter's header and
 * value are checked against the bytes left in the stream before the cursor
 * moves, and the stream is changed only when the whole list was accepted. */
#include "pres/collator/CollatorHelper.h"

#include <string.h>

#include "pres/collator/Collator_impl.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr uint16_t PID_SENTINEL = 1;
constexpr uint32_t PARAMETER_HEADER_SIZE = 4;

uint16_t readShort(const char *at, int32_t swap) noexcept
{
    uint16_t value = 0;
    memcpy(&value, at, sizeof(value));
    return swap ? (uint16_t)((value >> 8) | (value << 8)) : value;
}

} // namespace

extern "C" int32_t PRESCstReaderCollatorHelper_skipInlineParameters(struct ORXCdrStream *stream,
                                                                    struct VRAKWorker *worker) noexcept
{
    const char *end = stream->bufferStart + stream->length;
    const char *cursor = stream->cursor;
    for (;;) {
        if (cursor < stream->bufferStart || cursor > end || (size_t)(end - cursor) < PARAMETER_HEADER_SIZE) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                          "Common Data Representation (CDR) stream. Should have at least 4 bytes "
                                          "remaining.\n");
            return 0;
        }
        const uint16_t id = readShort(cursor, stream->needByteSwap);
        const uint16_t length = readShort(cursor + 2, stream->needByteSwap);
        cursor += PARAMETER_HEADER_SIZE;
        if (id == PID_SENTINEL) {
            stream->cursor = const_cast<char *>(cursor);
            return 1;
        }
        if ((size_t)(end - cursor) < length) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                          "Failed to go to the next parameter in Common Data Representation (CDR) "
                                          "stream.\n");
            return 0;
        }
        cursor += length;
    }
}
