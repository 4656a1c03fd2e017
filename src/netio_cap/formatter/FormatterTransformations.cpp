/* Capture copies of RTPS messages, whole or with user data and protected
 * bodies stripped.
 *
 * Stateless: every call works on the caller's buffers only. The input (a
 * message as sent or as received) is untrusted; the walk bounds each
 * submessage by the octets left in the input and by the room left in the
 * output, and never writes part of a submessage: when one does not fit the
 * output, the copy ends before it, so the output always ends on a
 * submessage boundary and never carries a truncated body that stripping
 * would have removed.
 */
#include "netio_cap/formatter/FormatterTransformations.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "netio_cap/NetioCapLog.h"
#include "vrak/buffer/Buffer.h"

namespace {

/* Submessage ids the strip transform rewrites, and the two whose zero
 * length means an empty body rather than "up to the end". */
constexpr uint8_t kIdPad = 0x01;
constexpr uint8_t kIdInfoTs = 0x09;
constexpr uint8_t kIdData = 0x15;
constexpr uint8_t kIdDataFrag = 0x16;
constexpr uint8_t kIdDataBatch = 0x18;
constexpr uint8_t kIdSecBody = 0x30;

constexpr int32_t kHeaderLength = 20;
constexpr int32_t kSubmessageHeaderLength = 4;
/* Sizes of the replacements, submessage header included. */
constexpr int32_t kStrippedDataLength = 28;
constexpr int32_t kStrippedDataFragLength = 36;
constexpr int32_t kStrippedBatchLength = 56;
constexpr int32_t kStrippedSecBodyLength = 8;
/* Octet of the writer's entity kind inside a DATA-like submessage: header
 * 4, extraFlags 2, octetsToInlineQos 2, readerId 4, writerId octets 0-2. */
constexpr int32_t kWriterKindOffset = 15;
constexpr uint8_t kDataFlagDataPresent = 0x04;

void putLength16(unsigned char *p, uint32_t value, bool little)
{
    if (little) {
        p[0] = (unsigned char)(value & 0xFF);
        p[1] = (unsigned char)((value >> 8) & 0xFF);
    } else {
        p[0] = (unsigned char)((value >> 8) & 0xFF);
        p[1] = (unsigned char)(value & 0xFF);
    }
}

int32_t bufferLength(const VRAKBuffer &b) { return b.length > 0 ? b.length : 0; }

void logMalformed(const char *method, const char *what)
{
    ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, method, ORX_NETIO_CAP_LOG_MALFORMED_RTPS_MSG_s, what);
}

/* The user-writer test: the two high bits of the kind octet are clear
 * (builtin and vendor-specific entities set one of them). */
bool isUserWriter(const unsigned char *submessage) { return (submessage[kWriterKindOffset] & 0xC0) == 0; }

} // namespace

extern "C" {

int32_t ORXNetioCapGatherList_isAbsent(const struct ORXNetioCapGatherList *list) noexcept
{
    return (list == nullptr || list->count < 1 || list->buffers == nullptr || list->buffers[0].pointer == nullptr) ? 1
                                                                                                                   : 0;
}

int64_t ORXNetioCapGatherList_getLength(const struct ORXNetioCapGatherList *list) noexcept
{
    if (ORXNetioCapGatherList_isAbsent(list)) {
        return 0;
    }
    int64_t total = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        total += bufferLength(list->buffers[i]);
    }
    return total;
}

int32_t ORXNetioCapFormatterTransformations_copyFromGatherBuffer(char *destination,
                                                                 const struct ORXNetioCapGatherList *gatherList,
                                                                 int64_t position, int32_t count) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapFormatterTransformations_copyFromGatherBuffer";
    if (count <= 0) {
        return 1;
    }
    if (ORXNetioCapGatherList_isAbsent(gatherList) || position < 0) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s, "from gather buffer");
        return 0;
    }
    int32_t index = 0;
    while (index < gatherList->count && position >= bufferLength(gatherList->buffers[index])) {
        position -= bufferLength(gatherList->buffers[index]);
        ++index;
    }
    while (count > 0) {
        if (index >= gatherList->count) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s,
                               "past the end of the gather buffer");
            return 0;
        }
        const VRAKBuffer &buffer = gatherList->buffers[index];
        const int64_t available = bufferLength(buffer) - position;
        if (available > 0) {
            if (buffer.pointer == nullptr) {
                ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s,
                                   "from a null gather buffer");
                return 0;
            }
            const int32_t take = available < count ? (int32_t)available : count;
            memcpy(destination, buffer.pointer + position, (size_t)take);
            destination += take;
            count -= take;
        }
        position = 0;
        ++index;
    }
    return 1;
}

int32_t ORXNetioCapFormatterTransformations_stripUserDataAndCopySubmessage(
    char **destinationCursor, const char *destinationLimit, int64_t *position, int64_t inputLength,
    const struct ORXNetioCapGatherList *gatherList, int32_t stripMode) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapFormatterTransformations_stripUserDataAndCopySubmessage";
    const int64_t remaining = inputLength - *position;
    unsigned char head[kStrippedBatchLength];
    if (remaining < kSubmessageHeaderLength || !ORXNetioCapFormatterTransformations_copyFromGatherBuffer(
                                                   (char *)head, gatherList, *position, kSubmessageHeaderLength)) {
        logMalformed(METHOD_NAME, "submessage header not including id, flags, length");
        return 0;
    }
    const uint8_t id = head[0];
    if (id == 0) {
        logMalformed(METHOD_NAME, "submessage id cannot be 0x0");
        return 0;
    }
    const uint8_t flags = head[1];
    const bool little = (flags & 0x01) != 0;
    const uint32_t length = little ? (uint32_t)(head[2] | head[3] << 8) : (uint32_t)(head[2] << 8 | head[3]);
    int64_t size;
    if (length != 0) {
        size = (int64_t)length + kSubmessageHeaderLength;
        if (size > remaining) {
            logMalformed(METHOD_NAME, "submessage length runs past the end of the message");
            return 0;
        }
    } else if (id == kIdPad || id == kIdInfoTs) {
        size = kSubmessageHeaderLength;
    } else {
        size = remaining; /* the last submessage: up to the end */
    }
    const int64_t room = destinationLimit - *destinationCursor;
    if (size > room) {
        /* Never a partial submessage: the copy ends here. */
        *position = inputLength;
        return 1;
    }
    unsigned char *out = (unsigned char *)*destinationCursor;
    int32_t written = -1;
    const bool stripUser = (stripMode & ORX_NETIO_CAP_STRIP_USER_DATA) != 0;
    int32_t readLength = 0;
    if (stripUser && id == kIdData && size > kStrippedDataLength) {
        readLength = kStrippedDataLength;
    } else if (stripUser && id == kIdDataFrag && size > kStrippedDataFragLength) {
        readLength = kStrippedDataFragLength;
    } else if (stripUser && id == kIdDataBatch && size > kStrippedBatchLength) {
        readLength = kStrippedBatchLength;
    } else if ((stripMode & ORX_NETIO_CAP_STRIP_SECURE_BODY) != 0 && id == kIdSecBody &&
               size > kStrippedSecBodyLength) {
        out[0] = id;
        out[1] = flags;
        putLength16(out + 2, kStrippedSecBodyLength - kSubmessageHeaderLength, little);
        memset(out + 4, 0, 4);
        written = kStrippedSecBodyLength;
    }
    if (readLength > 0) {
        if (!ORXNetioCapFormatterTransformations_copyFromGatherBuffer((char *)head, gatherList, *position,
                                                                      readLength)) {
            logMalformed(METHOD_NAME, "submessage header not including endianness and length");
            return 0;
        }
        if (isUserWriter(head)) {
            /* id, flags, length, extraFlags, octetsToInlineQos, readerId,
             * writerId and the whole writer (or batch) sequence number. */
            memset(out, 0, (size_t)readLength);
            memcpy(out + 8, head + 8, 16);
            out[0] = id;
            putLength16(out + 2, (uint32_t)(readLength - kSubmessageHeaderLength), little);
            if (id == kIdData) {
                /* An empty serialized payload: its 4-octet header, zero. */
                out[1] = (uint8_t)((flags & 0x01) | kDataFlagDataPresent);
                putLength16(out + 6, 16, little);
            } else if (id == kIdDataFrag) {
                /* The fragment numbering and sizes stay; the fragments go. */
                out[1] = (uint8_t)(flags & 0x01);
                putLength16(out + 6, 28, little);
                memcpy(out + 24, head + 24, 12);
            } else {
                out[1] = (uint8_t)(flags & 0x01);
                putLength16(out + 6, 32, little);
            }
            written = readLength;
        }
    }
    if (written < 0) {
        if (!ORXNetioCapFormatterTransformations_copyFromGatherBuffer((char *)out, gatherList, *position,
                                                                      (int32_t)size)) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s,
                               "from RTPS submessage to frame");
            return 0;
        }
        written = (int32_t)size;
    }
    *position += size;
    *destinationCursor += written;
    return 1;
}

int32_t
ORXNetioCapFormatterTransformations_stripUserDataAndCopy(char *destination, int32_t destinationSize, int32_t *lengthOut,
                                                         int32_t stripMode,
                                                         const struct ORXNetioCapGatherList *gatherList) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapFormatterTransformations_stripUserDataAndCopy";
    *lengthOut = 0;
    const int64_t total = ORXNetioCapGatherList_getLength(gatherList);
    if (total > 0x7FFFFFFF) {
        logMalformed(METHOD_NAME, "sum of the submessage lengths is too large");
        return 0;
    }
    if (stripMode == 0) {
        if (total > destinationSize ||
            !ORXNetioCapFormatterTransformations_copyFromGatherBuffer(destination, gatherList, 0, (int32_t)total)) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s,
                               "complete gather buffer to RTPS frame");
            return 0;
        }
        *lengthOut = (int32_t)total;
        return 1;
    }
    const int32_t limit =
        destinationSize < ORX_NETIO_CAP_STRIPPED_LENGTH_MAX ? destinationSize : ORX_NETIO_CAP_STRIPPED_LENGTH_MAX;
    char *cursor = destination;
    int64_t position = 0;
    char magic[4];
    if (total >= 4 && ORXNetioCapFormatterTransformations_copyFromGatherBuffer(magic, gatherList, 0, 4) &&
        (memcmp(magic, "RTPS", 4) == 0 || memcmp(magic, "RTPX", 4) == 0)) {
        if (total < kHeaderLength || limit < kHeaderLength ||
            !ORXNetioCapFormatterTransformations_copyFromGatherBuffer(destination, gatherList, 0, kHeaderLength)) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s,
                               "from RTPS header to RTPS frame");
            return 0;
        }
        cursor += kHeaderLength;
        position = kHeaderLength;
    }
    while (position < total && cursor - destination < ORX_NETIO_CAP_STRIPPED_LENGTH_MAX - 1) {
        if (!ORXNetioCapFormatterTransformations_stripUserDataAndCopySubmessage(&cursor, destination + limit, &position,
                                                                                total, gatherList, stripMode)) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                               "stripping data and copying submessage");
            return 0;
        }
    }
    *lengthOut = (int32_t)(cursor - destination);
    return 1;
}

} // extern "C"
