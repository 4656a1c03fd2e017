/* The gathering buffer stream of the bzip2 and LZ4 plug-ins.
 *
 * Both libraries' one-shot formats (a whole .bz2 stream, one LZ4 block)
 * are what a receiver opens with a single uncompress, and neither library
 * can append to such a block piece by piece and still roll a piece back.
 * So the stream gathers the uncompressed bytes of one batch and compresses
 * them at the flush; a write only checks, against the library's worst case,
 * that the output buffer will hold the result.
 *
 * Record: BufferedStream, which the opaque ORXOsapiCompressionStreamHandle
 * pointer of these two plug-ins stands for. It is allocated by
 * initializeStream in the caller's allocation mode (as are its gathered
 * bytes and its format scratch) and freed by finalizeStream; it refers to
 * the caller's settings record, which must outlive it. One caller uses a
 * handle at a time; there are no locks.
 *
 * Lifecycle: initializeStream -> (setStream -> writeBytes* /
 * writeFormattedString* -> flushStream)* -> finalizeStream. setStream
 * attaches an output buffer and drops whatever was gathered; flushStream
 * compresses the gathered bytes into that buffer, detaches it and starts
 * the next batch empty.
 */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/OsapiLog.h"
#include "osapi/memory/Heap.h"

namespace zeph::osapi::detail {
namespace {

struct BufferedStream {
    const BufferedStreamCodec *codec;
    struct ORXOsapiCompressionStreamProperty *settings; /* the caller's current settings */
    int32_t withoutHeapHeader;                          /* allocation mode of the record and its buffers */
    int32_t level;                                      /* validated at initialization, used at the flush */
    unsigned char *output;                              /* null until setStream, and again after a flush */
    uint32_t capacity;                                  /* bytes of output */
    unsigned char *gathered;                            /* the batch's uncompressed bytes */
    uint32_t gatheredLength;                            /* bytes in gathered; <= gatheredCapacity */
    uint32_t gatheredCapacity;
    uint64_t reserved; /* output bytes reported written so far: codec->bound(gatheredLength) once any write */
    /* Where the last write began, for discardLastWrite; valid while lastWriteKept is 1. */
    uint32_t lastGatheredLength;
    uint64_t lastReserved;
    int32_t lastWriteKept;
};

/* Smallest gathering buffer: small batches do not reallocate at every write. */
constexpr uint32_t GATHER_MIN_CAPACITY = 256;

BufferedStream *streamOf(struct ORXOsapiCompressionStreamHandle *handle)
{
    return reinterpret_cast<BufferedStream *>(handle);
}

void logNoSpace(const char *method, int32_t size)
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
               method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, size);
}

void releaseStream(BufferedStream *stream)
{
    const int32_t mode = stream->withoutHeapHeader;
    releaseInMode(mode, stream->gathered);
    releaseInMode(mode, stream);
}

/* Whether length more bytes keep the worst-case output within the output
 * buffer and the library's input limit; 64-bit, so no sum wraps. */
bool fits(const BufferedStream *stream, uint64_t length)
{
    const uint64_t total = (uint64_t)stream->gatheredLength + length;
    return total <= stream->codec->maxInput && stream->codec->bound(total) <= stream->capacity;
}

/* Room for length more bytes, growing geometrically; the old bytes move
 * over and the old block is freed only once the new one exists. */
bool reserveGathered(const char *method, BufferedStream *stream, uint32_t length)
{
    const uint64_t needed = (uint64_t)stream->gatheredLength + length;
    if (needed <= stream->gatheredCapacity) {
        return true;
    }
    uint64_t capacity = (uint64_t)stream->gatheredCapacity * 2;
    if (capacity < GATHER_MIN_CAPACITY) {
        capacity = GATHER_MIN_CAPACITY;
    }
    if (capacity < needed) {
        capacity = needed;
    }
    if (capacity > UINT32_MAX) {
        capacity = UINT32_MAX;
    }
    auto *grown = (unsigned char *)allocateInMode(stream->withoutHeapHeader, (size_t)capacity);
    if (grown == nullptr) {
        logNoSpace(method, capacity > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)capacity);
        return false;
    }
    if (stream->gatheredLength != 0) {
        memcpy(grown, stream->gathered, stream->gatheredLength);
    }
    releaseInMode(stream->withoutHeapHeader, stream->gathered);
    stream->gathered = grown;
    stream->gatheredCapacity = (uint32_t)capacity;
    return true;
}

/* The checks every write shares before anything changes: a live output
 * buffer (-1 without one) and room for length more bytes (-3). */
int32_t admitWrite(const char *method, BufferedStream *stream, uint32_t length)
{
    if (stream->output == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!fits(stream, length)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    }
    if (!reserveGathered(method, stream, length)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

/* Counts length gathered bytes in and reports the room they reserved. */
void acceptWrite(BufferedStream *stream, uint32_t length, uint32_t *written)
{
    stream->lastGatheredLength = stream->gatheredLength;
    stream->lastReserved = stream->reserved;
    stream->lastWriteKept = 1;
    stream->gatheredLength += length;
    const uint64_t bound = stream->codec->bound(stream->gatheredLength);
    if (written != nullptr) {
        *written = (uint32_t)(bound - stream->reserved);
    }
    stream->reserved = bound;
}

} // namespace

int32_t bufferedInitializeStream(const BufferedStreamCodec *codec, struct ORXOsapiCompressionStreamHandle **handle,
                                 uint32_t kind, struct ORXOsapiCompressionStreamProperty *settings,
                                 int32_t withoutHeapHeader) noexcept
{
    static const char *const method = "bufferedInitializeStream";
    if (kind != BUFFER_STREAM_KIND) {
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    if (handle == nullptr || settings == nullptr) {
        logText(method, ORX_LOG_BAD_PARAMETER_s, handle == nullptr ? "handle" : "settings");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    *handle = nullptr;
    auto *stream = (BufferedStream *)allocateInMode(withoutHeapHeader, sizeof(BufferedStream));
    if (stream == nullptr) {
        logNoSpace(method, (int32_t)sizeof(BufferedStream));
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    memset(stream, 0, sizeof(*stream));
    stream->codec = codec;
    stream->settings = settings;
    stream->withoutHeapHeader = withoutHeapHeader;
    stream->level = settings->level;
    /* Like the zlib stream, a bad level leaves a complete handle behind for
     * the caller to finalize. Level 0 (stored) has no equivalent here. */
    *handle = reinterpret_cast<struct ORXOsapiCompressionStreamHandle *>(stream);
    if (!isValidLevel(settings->level, method)) {
        logText(method, ORX_LOG_INVALID_s, "compression level");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (settings->level == 0) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL);
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    if (settings->outputBuffer != nullptr) {
        stream->output = settings->outputBuffer;
        stream->capacity = settings->output.capacity;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedSetStream(struct ORXOsapiCompressionStreamHandle **handle,
                          struct ORXOsapiCompressionStreamProperty *settings) noexcept
{
    static const char *const method = "bufferedSetStream";
    if (handle == nullptr || *handle == nullptr || settings == nullptr) {
        logText(method, ORX_LOG_BAD_PARAMETER_s, settings == nullptr ? "settings" : "handle");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    BufferedStream *stream = streamOf(*handle);
    stream->settings = settings;
    /* As for zlib the level is only validated; the one of initialization stays. */
    if (!isValidLevel(settings->level, method)) {
        logText(method, ORX_LOG_INVALID_s, "compression level");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (settings->outputBuffer == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s,
                "Compression kind set to BUFFER_STREAM_KIND without a valid output buffer");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    stream->output = settings->outputBuffer;
    stream->capacity = settings->output.capacity;
    stream->gatheredLength = 0;
    stream->reserved = 0;
    stream->lastWriteKept = 0;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedWriteBytes(uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle, const void *bytes,
                           uint32_t length) noexcept
{
    static const char *const method = "bufferedWriteBytes";
    if (written != nullptr) {
        *written = 0;
    }
    if (handle == nullptr || (bytes == nullptr && length != 0)) {
        logText(method, ORX_LOG_BAD_PARAMETER_s, handle == nullptr ? "handle" : "bytes");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    BufferedStream *stream = streamOf(handle);
    const int32_t admitted = admitWrite(method, stream, length);
    if (admitted != ORX_OSAPI_COMPRESSION_RETCODE_OK) {
        return admitted;
    }
    if (length != 0) {
        memcpy(stream->gathered + stream->gatheredLength, bytes, length);
    }
    acceptWrite(stream, length, written);
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedWriteFormatted(uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle, const char *format,
                               va_list args) noexcept
{
    static const char *const method = "bufferedWriteFormatted";
    if (written != nullptr) {
        *written = 0;
    }
    if (handle == nullptr || format == nullptr) {
        logText(method, ORX_LOG_BAD_PARAMETER_s, handle == nullptr ? "handle" : "format");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    BufferedStream *stream = streamOf(handle);
    va_list measure;
    va_copy(measure, args);
    char scratch[1];
    const int needed = vsnprintf(scratch, sizeof(scratch), format, measure);
    va_end(measure);
    if (needed < 0 || needed == INT32_MAX) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    /* The text goes straight after the gathered bytes; the room for its
     * terminator is taken but not counted. */
    const uint32_t length = (uint32_t)needed;
    const int32_t admitted = admitWrite(method, stream, length);
    if (admitted != ORX_OSAPI_COMPRESSION_RETCODE_OK) {
        return admitted;
    }
    if (!reserveGathered(method, stream, length + 1)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (vsnprintf((char *)stream->gathered + stream->gatheredLength, (size_t)length + 1, format, args) != needed) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    acceptWrite(stream, length, written);
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedFlushStream(uint32_t *totalOutput, struct ORXOsapiCompressionStreamHandle *handle) noexcept
{
    static const char *const method = "bufferedFlushStream";
    if (handle == nullptr) {
        return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    }
    BufferedStream *stream = streamOf(handle);
    if (stream->output == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    const struct ORXOsapiCompressionPlugin *plugin = stream->codec->plugin;
    int32_t length = stream->capacity > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)stream->capacity;
    /* libbz2 refuses a null input even when it is empty. */
    static const unsigned char nothing = 0;
    const void *input = stream->gathered != nullptr ? (const void *)stream->gathered : (const void *)&nothing;
    const int32_t rc = plugin->compress(plugin, stream->output, &length, input, stream->gatheredLength, stream->level);
    if (rc == ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL) {
        /* Only an output buffer made smaller than the writes were checked
         * against gets here; the gathered bytes stay for a retry. */
        logText(method, ORX_LOG_ANY_FAILURE_s, "Not enough space to finalize the compressed stream");
        return rc;
    }
    if (rc != ORX_OSAPI_COMPRESSION_RETCODE_OK) {
        return rc;
    }
    if (totalOutput != nullptr) {
        *totalOutput = (uint32_t)length;
    }
    stream->output = nullptr;
    stream->capacity = 0;
    stream->gatheredLength = 0;
    stream->reserved = 0;
    stream->lastWriteKept = 0;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedFinalizeStream(struct ORXOsapiCompressionStreamHandle *handle) noexcept
{
    if (handle != nullptr) {
        releaseStream(streamOf(handle));
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedGetTotalBytesRead(uint32_t *totalRead, const struct ORXOsapiCompressionStreamHandle *handle) noexcept
{
    if (totalRead != nullptr) {
        *totalRead = handle != nullptr ? reinterpret_cast<const BufferedStream *>(handle)->gatheredLength : 0;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedGetStreamMaxOverhead(const BufferedStreamCodec *codec, uint32_t *overhead, uint32_t writeSize,
                                     int32_t writeCount) noexcept
{
    /* One block for all the writes: the worst case of their sum, saturated. */
    const uint64_t total = writeCount > 0 ? (uint64_t)writeSize * (uint64_t)writeCount : 0;
    const uint64_t growth = codec->bound(total) - total;
    if (overhead != nullptr) {
        *overhead = growth > UINT32_MAX ? UINT32_MAX : (uint32_t)growth;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t bufferedDiscardLastWrite(struct ORXOsapiCompressionStreamHandle *handle) noexcept
{
    if (handle == nullptr) {
        logText("bufferedDiscardLastWrite", ORX_LOG_BAD_PARAMETER_s, "handle");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    BufferedStream *stream = streamOf(handle);
    if (!stream->lastWriteKept) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    stream->gatheredLength = stream->lastGatheredLength;
    stream->reserved = stream->lastReserved;
    stream->lastWriteKept = 0;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

} // namespace zeph::osapi::detail
