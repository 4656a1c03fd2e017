/* The zlib plug-in: whole-buffer compression (zlib format, RFC 1950/1951)
 * and a streaming compressor that writes to a FILE or into a caller's buffer.
 *
 * Records: ORXOsapiCompressionStreamHandle, allocated by initializeStream
 * (header-less when the caller asks, so the heap monitor can compress its
 * own snapshot) and freed by finalizeStream; it refers to the caller's
 * settings record, which must outlive it. One caller uses a handle at a time.
 *
 * Stream lifecycle: initializeStream -> (setStream -> writeBytes* /
 * writeFormattedString* -> flushStream)* -> finalizeStream. A flush ends
 * the compressed stream; setStream resets the compressor for the next one.
 *
 * A buffer stream runs raw deflate between a zlib header and an adler-32
 * trailer that this code writes itself, and ends every write with a sync
 * flush, so the output after each write is a byte-aligned prefix of the
 * stream. That is what lets discardLastWrite take a write back: the output
 * position, the bytes read and the checksum go back to before the write and
 * the compressor is reset; the blocks that follow start afresh (without
 * references into earlier data), which any inflater reads on from the
 * prefix. What the stock library opens is still one zlib stream.
 *
 * Every FILE write (in writeBytes and in flushStream) is checked: a short
 * write or the FILE's error indicator fails the call with -1, so a full disk
 * never passes for a complete compressed file.
 */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <stdarg.h>
#include <string.h>
#include <zlib.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"

struct ORXOsapiCompressionStreamHandle {
    struct ORXOsapiCompressionStreamProperty *settings; /* the caller's current settings */
    uint32_t kind;                                      /* FILE_STREAM_KIND or BUFFER_STREAM_KIND */
    z_stream zs;
    int32_t chunkSize;         /* bytes of chunk, from the settings at initialization */
    unsigned char *chunk;      /* file output, and scratch when a buffer stream is drained */
    int32_t formatCapacity;    /* characters of formatBuffer */
    char *formatBuffer;        /* null until the first formatted write; only grows */
    int32_t withoutHeapHeader; /* allocation mode of the handle, chunk and format buffer */
    int32_t compressorLive;    /* 1 between a successful deflateInit and deflateEnd */
    /* Buffer kind: the zlib framing kept by this code around raw deflate. */
    int zlibLevel;         /* level of the compressor, named in the header */
    uint32_t outputLength; /* bytes put into the output buffer since setStream, header included */
    uint32_t inputLength;  /* bytes read since setStream or the last flush */
    uLong checksum;        /* adler-32 of those bytes */
    struct {               /* the stream before the last write, for discardLastWrite */
        Bytef *nextOut;
        uInt availOut;
        uint32_t outputLength;
        uint32_t inputLength;
        uLong checksum;
        int32_t kept; /* 1 while there is a write to take back */
    } beforeLastWrite;
};

namespace {

constexpr int32_t ZLIB_LEVEL_MIN = 1;
constexpr int32_t ZLIB_LEVEL_MAX = 9;

/* Room a buffer stream keeps free after a write, so that the final flush
 * (a last empty block, stored at level 0: 5 bytes, and the 4-byte checksum)
 * always fits. */
constexpr uInt BUFFER_STREAM_RESERVE = 9;

/* The zlib header (RFC 1950) and trailer a buffer stream writes. */
constexpr uInt ZLIB_HEADER_SIZE = 2;
constexpr uInt ZLIB_TRAILER_SIZE = 4;

using zeph::osapi::detail::allocateInMode;
using zeph::osapi::detail::LibraryOutcome;
using zeph::osapi::detail::logTemplate;
using zeph::osapi::detail::logText;
using zeph::osapi::detail::releaseInMode;

LibraryOutcome zlibOutcomeOf(int rc, bool compressing)
{
    switch (rc) {
    case Z_OK: return LibraryOutcome::Ok;
    case Z_BUF_ERROR: return compressing ? LibraryOutcome::OutputTooSmallQuiet : LibraryOutcome::OutputBufferError;
    case Z_MEM_ERROR: return LibraryOutcome::OutOfMemory;
    case Z_DATA_ERROR: return compressing ? LibraryOutcome::OtherError : LibraryOutcome::CorruptInput;
    default: return LibraryOutcome::OtherError;
    }
}

void logInconsistent(const char *method) { logText(method, ORX_LOG_ANY_FAILURE_s, "stream state is inconsistent"); }

/* The zlib level of a valid level other than -1. */
int zlibLevel(int32_t level)
{
    if (level == ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT) {
        return Z_DEFAULT_COMPRESSION;
    }
    if (level == 0) {
        return Z_NO_COMPRESSION;
    }
    return zeph::osapi::detail::translateLevel(level, ZLIB_LEVEL_MIN, ZLIB_LEVEL_MAX);
}

/* Whether the compressor may be called: initialized by this handle, not
 * ended, and not disowned (zlib's own check then covers its internal modes). */
bool compressorIsLive(const struct ORXOsapiCompressionStreamHandle *handle)
{
    return handle->compressorLive && handle->zs.state != nullptr;
}

void releaseHandle(struct ORXOsapiCompressionStreamHandle *handle)
{
    if (compressorIsLive(handle)) {
        deflateEnd(&handle->zs);
        handle->compressorLive = 0;
    }
    const int32_t mode = handle->withoutHeapHeader;
    releaseInMode(mode, handle->formatBuffer);
    releaseInMode(mode, handle->chunk);
    releaseInMode(mode, handle);
}

/* One FILE write of a chunk's produced bytes; 0 when it all reached the FILE. */
int32_t writeChunk(const char *method, struct ORXOsapiCompressionStreamHandle *handle, size_t produced)
{
    FILE *file = handle->settings->output.file;
    if (produced == 0) {
        return 0;
    }
    if (fwrite(handle->chunk, 1, produced, file) != produced || ferror(file)) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "write of the compressed bytes to the file");
        return -1;
    }
    return 0;
}

int32_t writeBytesToFile(const char *method, uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle)
{
    if (handle->chunk == nullptr || handle->settings->output.file == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    z_stream *zs = &handle->zs;
    do {
        zs->next_out = handle->chunk;
        zs->avail_out = (uInt)handle->chunkSize;
        if (!compressorIsLive(handle) || deflate(zs, Z_NO_FLUSH) == Z_STREAM_ERROR) {
            logInconsistent(method);
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
        const size_t produced = (size_t)handle->chunkSize - zs->avail_out;
        if (written != nullptr) {
            *written += (uint32_t)produced;
        }
        if (writeChunk(method, handle, produced) != 0) {
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
    } while (zs->avail_out == 0);
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

/* The result code of a failing buffer-stream write, from the last zlib result. */
int32_t failureFromZlib(const char *method, int rc)
{
    if (rc == Z_MEM_ERROR) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR);
    } else if (rc == Z_VERSION_ERROR) {
        logText(method, ORX_LOG_ANY_FAILURE_s,
                "the version requested is not compatible with the library version, or the "
                "z_stream size differs from that used by the library.");
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    } else if (rc != Z_OK) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ERROR);
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
}

/* The most output one buffer-stream write of length bytes can add, with the
 * room kept for the final flush: the 2-byte zlib header when nothing was
 * written yet, the bytes and bits still pending in the compressor (a sync
 * flush leaves none), a byte of bits a block may leave, the input stored as
 * is with a 5-byte block header for each block (a block of levels 1-9 ends
 * only when its 16383-symbol buffer is full, or at the flush; level 0 stores
 * blocks as large as the room allows), and the empty stored block of the
 * sync flush. getStreamMaxOverhead adds up the same terms. 64-bit, so no
 * sum wraps. */
uint64_t bufferWriteWorstCase(bool header, unsigned pending, uint32_t length)
{
    constexpr uint64_t BLOCK_HEADER = 5;
    constexpr uint64_t SYMBOLS_PER_BLOCK = 16383;
    return (header ? ZLIB_HEADER_SIZE : 0u) + (uint64_t)pending + 1u + length +
           BLOCK_HEADER * ((uint64_t)length / SYMBOLS_PER_BLOCK + 1u) + BLOCK_HEADER + BUFFER_STREAM_RESERVE;
}

/* Whether the write's worst case fits the room left. Checked before zlib
 * sees the input: deflate keeps what it consumed (in its window, its
 * checksum and its pending output) even when the output runs out, and no
 * rewind takes it back out, so a write that overflowed would leave bytes in
 * the stream that the caller was told were refused. */
bool bufferWriteFits(const char *method, struct ORXOsapiCompressionStreamHandle *handle, bool *fits)
{
    unsigned pending = 0;
    int bits = 0;
    if (!compressorIsLive(handle) || deflatePending(&handle->zs, &pending, &bits) != Z_OK) {
        logInconsistent(method);
        return false;
    }
    *fits = bufferWriteWorstCase(handle->outputLength == 0, pending, handle->zs.avail_in) <= handle->zs.avail_out;
    return true;
}

/* The 2-byte zlib header deflate itself would write for this level and a
 * 32 kB window, at the output position (the caller checked the room). */
void putZlibHeader(struct ORXOsapiCompressionStreamHandle *handle)
{
    const int level = handle->zlibLevel == Z_DEFAULT_COMPRESSION ? 6 : handle->zlibLevel;
    const unsigned levelFlags = level < 2 ? 0u : level < 6 ? 1u : level == 6 ? 2u : 3u;
    unsigned header = ((unsigned)Z_DEFLATED + ((unsigned)(MAX_WBITS - 8) << 4)) << 8;
    header |= levelFlags << 6;
    header += 31u - (header % 31u);
    z_stream *zs = &handle->zs;
    zs->next_out[0] = (Bytef)(header >> 8);
    zs->next_out[1] = (Bytef)header;
    zs->next_out += ZLIB_HEADER_SIZE;
    zs->avail_out -= ZLIB_HEADER_SIZE;
    handle->outputLength += ZLIB_HEADER_SIZE;
}

/* A fresh compressed stream in a buffer: no header written, nothing read. */
void resetBufferFraming(struct ORXOsapiCompressionStreamHandle *handle)
{
    handle->outputLength = 0;
    handle->inputLength = 0;
    handle->checksum = adler32(0L, Z_NULL, 0);
    handle->beforeLastWrite.kept = 0;
}

/* Puts the stream back to where it stood before the last write and resets
 * the compressor, so that nothing of that write stays in its window or its
 * pending output. Every write ends with a sync flush: the output before it
 * is a complete, byte-aligned prefix the next blocks may follow. */
bool rewindLastWrite(struct ORXOsapiCompressionStreamHandle *handle)
{
    z_stream *zs = &handle->zs;
    zs->next_out = handle->beforeLastWrite.nextOut;
    zs->avail_out = handle->beforeLastWrite.availOut;
    handle->outputLength = handle->beforeLastWrite.outputLength;
    handle->inputLength = handle->beforeLastWrite.inputLength;
    handle->checksum = handle->beforeLastWrite.checksum;
    handle->beforeLastWrite.kept = 0;
    zs->next_in = nullptr;
    zs->avail_in = 0;
    return compressorIsLive(handle) && deflateReset(zs) == Z_OK;
}

int32_t writeBytesToBuffer(const char *method, uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle)
{
    z_stream *zs = &handle->zs;
    if (zs->next_out == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    bool fits = false;
    if (!bufferWriteFits(method, handle, &fits)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!fits) {
        zs->next_in = nullptr;
        zs->avail_in = 0;
        return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    }
    const Bytef *const input = zs->next_in;
    const uInt inputLength = zs->avail_in;
    handle->beforeLastWrite = {zs->next_out,        zs->avail_out,    handle->outputLength,
                               handle->inputLength, handle->checksum, 1};
    if (handle->outputLength == 0) {
        putZlibHeader(handle);
    }
    const uInt availBefore = zs->avail_out;
    int rc = Z_STREAM_ERROR;
    if (!compressorIsLive(handle) || (rc = deflate(zs, Z_SYNC_FLUSH)) == Z_STREAM_ERROR) {
        logInconsistent(method);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    unsigned pending = 0;
    int bits = 0;
    if (deflatePending(zs, &pending, &bits) != Z_OK) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "deflatePending: The given z_stream is inconsistent");
        logInconsistent(method);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs->avail_in == 0 && pending == 0 && bits == 0 &&
        zs->avail_out >= BUFFER_STREAM_RESERVE) {
        handle->outputLength += availBefore - zs->avail_out;
        handle->inputLength += inputLength;
        if (inputLength != 0) {
            handle->checksum = adler32(handle->checksum, input, inputLength);
        }
        if (written != nullptr) {
            *written = handle->beforeLastWrite.availOut - zs->avail_out;
        }
        return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    }
    /* The data did not fit although its worst case did (not expected; kept
     * as a safety net), or zlib failed: the write leaves nothing behind. */
    if (!rewindLastWrite(handle)) {
        logInconsistent(method);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return failureFromZlib(method, rc);
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
}

/* Ends a buffer stream: the header when nothing was written yet, the last
 * deflate block, then the adler-32 of the bytes read, big-endian. */
int32_t finishBufferStream(const char *method, uint32_t *totalOutput, struct ORXOsapiCompressionStreamHandle *handle)
{
    z_stream *zs = &handle->zs;
    if (!compressorIsLive(handle) || zs->next_out == nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (handle->outputLength == 0) {
        if (zs->avail_out < ZLIB_HEADER_SIZE) {
            logText(method, ORX_LOG_ANY_FAILURE_s, "deflate: Not enough space to finalize the compressed stream");
            return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
        }
        putZlibHeader(handle);
    }
    const uInt availBefore = zs->avail_out;
    const int rc = deflate(zs, Z_FINISH);
    handle->outputLength += availBefore - zs->avail_out;
    const bool full = rc == Z_OK || (rc == Z_BUF_ERROR && zs->avail_out == 0);
    if (full || (rc == Z_STREAM_END && zs->avail_out < ZLIB_TRAILER_SIZE)) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "deflate: Not enough space to finalize the compressed stream");
        return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    }
    if (rc != Z_STREAM_END) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "deflate: No progress is possible");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    const uLong sum = handle->checksum;
    const Bytef trailer[ZLIB_TRAILER_SIZE] = {(Bytef)(sum >> 24), (Bytef)(sum >> 16), (Bytef)(sum >> 8), (Bytef)sum};
    memcpy(zs->next_out, trailer, ZLIB_TRAILER_SIZE);
    zs->next_out += ZLIB_TRAILER_SIZE;
    zs->avail_out -= ZLIB_TRAILER_SIZE;
    handle->outputLength += ZLIB_TRAILER_SIZE;
    if (totalOutput != nullptr) {
        *totalOutput = handle->outputLength;
    }
    handle->inputLength = 0;
    handle->beforeLastWrite.kept = 0;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

} // namespace

/* ---- One-shot ------------------------------------------------------------------------ */

int32_t ORXOsapi_Zlib_compress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                               const void *input, uint32_t inputLength, int32_t level) ORX_NOEXCEPT
{
    if (!zeph::osapi::detail::checkCompressArguments(__func__, output, length, input, inputLength, level,
                                                     "compression level for Zlib")) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    uLongf outLength = (uLongf)*length;
    const int rc = compress2((Bytef *)output, &outLength, (const Bytef *)input, inputLength, zlibLevel(level));
    if (!zeph::osapi::detail::storeOutputLength(__func__, length, outLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return zeph::osapi::detail::resultOf(__func__, zlibOutcomeOf(rc, true));
}

int32_t ORXOsapi_Zlib_uncompress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                                 const void *input, uint32_t inputLength) ORX_NOEXCEPT
{
    if (!zeph::osapi::detail::checkBufferArguments(__func__, output, length, input, inputLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    uLongf outLength = (uLongf)*length;
    uLong inLength = inputLength;
    /* uncompress2 stops at the capacity given and reports a truncated input
     * as a data error. */
    const int rc = uncompress2((Bytef *)output, &outLength, (const Bytef *)input, &inLength);
    if (!zeph::osapi::detail::storeOutputLength(__func__, length, outLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return zeph::osapi::detail::resultOf(__func__, zlibOutcomeOf(rc, false));
}

int32_t ORXOsapi_Zlib_destroy(const struct ORXOsapiCompressionPlugin *) ORX_NOEXCEPT
{
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

/* ---- Streams --------------------------------------------------------------------------- */

int32_t ORXOsapi_Zlib_initializeStream(const struct ORXOsapiCompressionPlugin *,
                                       struct ORXOsapiCompressionStreamHandle **handleOut, uint32_t kind,
                                       struct ORXOsapiCompressionStreamProperty *settings,
                                       int32_t withoutHeapHeader) ORX_NOEXCEPT
{
    if (kind > BUFFER_STREAM_KIND) {
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    if (handleOut == nullptr || settings == nullptr) {
        logText(__func__, ORX_LOG_BAD_PARAMETER_s, handleOut == nullptr ? "handle" : "settings");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    struct ORXOsapiCompressionStreamHandle *handle =
        (struct ORXOsapiCompressionStreamHandle *)allocateInMode(withoutHeapHeader, sizeof(*handle));
    if (handle == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
                   __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(*handle));
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    memset(handle, 0, sizeof(*handle));
    *handleOut = handle;
    handle->withoutHeapHeader = withoutHeapHeader;
    handle->settings = settings;
    handle->kind = kind;
    handle->chunkSize = settings->chunkSize;

    if (settings->level != ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT &&
        !zeph::osapi::detail::isValidLevel(settings->level, __func__)) {
        logText(__func__, ORX_LOG_INVALID_s, "compression level");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (handle->chunkSize <= 0) {
        logText(__func__, ORX_LOG_INVALID_s, "chunk size");
        releaseHandle(handle);
        *handleOut = nullptr;
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    handle->chunk = (unsigned char *)allocateInMode(withoutHeapHeader, (size_t)handle->chunkSize);
    if (handle->chunk == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
                   __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)handle->chunkSize);
        releaseHandle(handle);
        *handleOut = nullptr;
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (kind == BUFFER_STREAM_KIND && settings->outputBuffer != nullptr) {
        handle->zs.next_out = settings->outputBuffer;
        handle->zs.avail_out = settings->output.capacity;
    }
    /* zalloc/zfree stay null: zlib's own allocator serves. A buffer stream
     * frames raw deflate itself (see the top of this file). */
    handle->zlibLevel = zlibLevel(settings->level);
    resetBufferFraming(handle);
    const int rc = kind == BUFFER_STREAM_KIND
                       ? deflateInit2(&handle->zs, handle->zlibLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                       : deflateInit(&handle->zs, handle->zlibLevel);
    if (rc != Z_OK) {
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    handle->compressorLive = 1;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_setStream(const struct ORXOsapiCompressionPlugin *,
                                struct ORXOsapiCompressionStreamHandle **handlePtr,
                                struct ORXOsapiCompressionStreamProperty *settings) ORX_NOEXCEPT
{
    if (handlePtr == nullptr || *handlePtr == nullptr || settings == nullptr) {
        logText(__func__, ORX_LOG_BAD_PARAMETER_s, settings == nullptr ? "settings" : "handle");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    struct ORXOsapiCompressionStreamHandle *handle = *handlePtr;
    handle->settings = settings;
    /* The level is only validated: the compressor keeps the one chosen at
     * initialization. */
    if (settings->level != ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT &&
        !zeph::osapi::detail::isValidLevel(settings->level, __func__)) {
        logText(__func__, ORX_LOG_INVALID_s, "compression level");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (handle->kind == BUFFER_STREAM_KIND) {
        if (settings->outputBuffer == nullptr) {
            logText(__func__, ORX_LOG_ANY_FAILURE_s,
                    "Compression kind set to BUFFER_STREAM_KIND without a valid output buffer");
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
        handle->zs.next_out = settings->outputBuffer;
        handle->zs.avail_out = settings->output.capacity;
    }
    if (!compressorIsLive(handle) || deflateReset(&handle->zs) != Z_OK) {
        logInconsistent(__func__);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    resetBufferFraming(handle);
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_writeBytes(const struct ORXOsapiCompressionPlugin *, uint32_t *written,
                                 struct ORXOsapiCompressionStreamHandle *handle, const void *bytes,
                                 uint32_t length) ORX_NOEXCEPT
{
    if (written != nullptr) {
        *written = 0;
    }
    if (handle == nullptr || (bytes == nullptr && length != 0)) {
        logText(__func__, ORX_LOG_BAD_PARAMETER_s, handle == nullptr ? "handle" : "bytes");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    handle->zs.next_in = (z_const Bytef *)bytes;
    handle->zs.avail_in = length;
    return handle->kind == FILE_STREAM_KIND ? writeBytesToFile(__func__, written, handle)
                                            : writeBytesToBuffer(__func__, written, handle);
}

int32_t ORXOsapi_Zlib_writeFormattedString(const struct ORXOsapiCompressionPlugin *self, uint32_t *written,
                                           struct ORXOsapiCompressionStreamHandle *handle, const char *format,
                                           ...) ORX_NOEXCEPT
{
    if (written != nullptr) {
        *written = 0;
    }
    if (handle == nullptr || format == nullptr) {
        logText(__func__, ORX_LOG_BAD_PARAMETER_s, handle == nullptr ? "handle" : "format");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    int32_t textLength = -1;
    va_list args;
    if (handle->formatBuffer != nullptr) {
        va_start(args, format);
        textLength =
            ORXOsapiUtility_vsnprintfAdv(handle->formatBuffer, (size_t)handle->formatCapacity, 0, format, args);
        va_end(args);
    }
    if (textLength < 0) {
        /* No buffer yet, or the text did not fit: measure, grow, format again. */
        char scratch[1];
        va_start(args, format);
        const int needed = vsnprintf(scratch, sizeof(scratch), format, args);
        va_end(args);
        if (needed < 0 || needed == INT32_MAX) {
            logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ERROR);
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
        releaseInMode(handle->withoutHeapHeader, handle->formatBuffer);
        handle->formatBuffer = nullptr;
        handle->formatCapacity = 0;
        char *buffer = (char *)allocateInMode(handle->withoutHeapHeader, (size_t)needed + 1);
        if (buffer == nullptr) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION,
                       nullptr, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, needed + 1);
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
        handle->formatBuffer = buffer;
        handle->formatCapacity = needed + 1;
        va_start(args, format);
        textLength =
            ORXOsapiUtility_vsnprintfAdv(handle->formatBuffer, (size_t)handle->formatCapacity, 0, format, args);
        va_end(args);
        if (textLength < 0) {
            logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ERROR);
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
    }
    if (ORXOsapi_Zlib_writeBytes(self, written, handle, handle->formatBuffer, (uint32_t)textLength) !=
        ORX_OSAPI_COMPRESSION_RETCODE_OK) {
        logText(__func__, ORX_LOG_ANY_FAILURE_s,
                "!ORXOsapi_Zlib_writeBytes Failed to compress the buffer from the formated string");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_flushStream(const struct ORXOsapiCompressionPlugin *, uint32_t *totalOutput,
                                  struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT
{
    if (handle == nullptr) {
        return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    }
    z_stream *zs = &handle->zs;
    zs->next_in = nullptr;
    zs->avail_in = 0;
    if (handle->kind == FILE_STREAM_KIND) {
        if (handle->chunk == nullptr || handle->settings->output.file == nullptr) {
            logText(__func__, ORX_LOG_ANY_FAILURE_s, "Invalid out buffer");
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
        do {
            zs->next_out = handle->chunk;
            zs->avail_out = (uInt)handle->chunkSize;
            if (compressorIsLive(handle) && deflate(zs, Z_FINISH) == Z_STREAM_ERROR) {
                logInconsistent(__func__);
                return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
            }
            if (writeChunk(__func__, handle, (size_t)handle->chunkSize - zs->avail_out) != 0) {
                return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
            }
        } while (zs->avail_out == 0);
        /* The end of the compressed file is only safe once it left stdio's buffer. */
        if (fflush(handle->settings->output.file) != 0) {
            logText(__func__, ORX_LOG_ANY_FAILURE_s, "write of the compressed bytes to the file");
            return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
        }
    } else {
        return finishBufferStream(__func__, totalOutput, handle);
    }
    if (totalOutput != nullptr) {
        *totalOutput = (uint32_t)zs->total_out;
    }
    zs->total_in = 0;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_finalizeStream(const struct ORXOsapiCompressionPlugin *,
                                     struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT
{
    if (handle != nullptr) {
        releaseHandle(handle);
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_getTotalBytesRead(const struct ORXOsapiCompressionPlugin *, uint32_t *totalRead,
                                        struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT
{
    if (totalRead != nullptr) {
        *totalRead = handle == nullptr                    ? 0
                     : handle->kind == BUFFER_STREAM_KIND ? handle->inputLength
                                                          : (uint32_t)handle->zs.total_in;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_getStreamMaxOverhead(const struct ORXOsapiCompressionPlugin *, uint32_t *overhead,
                                           uint32_t writeSize, int32_t writeCount) ORX_NOEXCEPT
{
    /* Per write, the worst case of bufferWriteWorstCase without the room kept
     * for the end: a block header of 5 bytes for every block deflate may
     * store (a block ends after 16383 symbols, so a write of 16383 bytes or
     * more may take two), the byte of bits a block leaves pending and the
     * empty stored block of the sync flush. Once per stream: the header, the
     * last block and the checksum. Saturated at UINT32_MAX. */
    constexpr uint64_t BLOCK_HEADER = 5;
    constexpr uint64_t SYMBOLS_PER_BLOCK = 16383;
    const uint64_t perWrite = BLOCK_HEADER * ((uint64_t)writeSize / SYMBOLS_PER_BLOCK + 1u) + 1u + BLOCK_HEADER;
    const uint64_t writes = writeCount > 0 ? (uint64_t)writeCount : 0u;
    const uint64_t total = writes * perWrite + ZLIB_HEADER_SIZE + BUFFER_STREAM_RESERVE;
    if (overhead != nullptr) {
        *overhead = total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Zlib_discardLastWrite(const struct ORXOsapiCompressionPlugin *,
                                       struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT
{
    if (handle == nullptr) {
        logText(__func__, ORX_LOG_BAD_PARAMETER_s, "handle");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (handle->kind != BUFFER_STREAM_KIND) {
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    if (!handle->beforeLastWrite.kept) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!rewindLastWrite(handle)) {
        logInconsistent(__func__);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}
