/* Shared by the compression plug-ins. */
#ifndef osapi_compression_Compression_impl_h
#define osapi_compression_Compression_impl_h

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "osapi/OsapiLog.h"
#include "osapi/compression/Compression.h"

namespace zeph::osapi::detail {

/* Checks the arguments every one-shot shares before any library call: a
 * null or negative in/out length, a null output with a non-zero capacity,
 * a null input with a non-zero length, or an input longer than INT32_MAX
 * (the libraries take signed or narrower lengths) is refused with a
 * message. Returns 1 when the call may go on. */
int32_t checkBufferArguments(const char *method, const void *output, const int32_t *length, const void *input,
                             uint32_t inputLength) noexcept;

/* A level outside -1..10 logs the wrong-level message and returns 0. */
int32_t isValidLevel(int32_t level, const char *method) noexcept;

/* level (1..10) mapped linearly onto [outMinimum, outMaximum]. */
int32_t translateLevel(int32_t level, int32_t outMinimum, int32_t outMaximum) noexcept;

/* Error-level lines of this module: a template alone, or one with a text. */
void logTemplate(const char *method, const struct ORXLogMessage *tmpl) noexcept;
void logText(const char *method, const struct ORXLogMessage *tmpl, const char *text) noexcept;

/* The prelude of every one-shot compress: the buffer arguments, then the
 * level; an invalid level also logs the compression failure with
 * levelText ("compression level for Zlib"). Returns 1 when the call may go on. */
int32_t checkCompressArguments(const char *method, const void *output, const int32_t *length, const void *input,
                               uint32_t inputLength, int32_t level, const char *levelText) noexcept;

/* Level 0 (stored) for a library without it: the wrong-level line and
 * unsupportedText. Returns 1 when the level may be used. */
int32_t refuseStoredLevel(const char *method, int32_t level, const char *unsupportedText) noexcept;

/* Stores a library's output length back to the caller; one that does not
 * fit a signed 32-bit length is logged and gives 0. */
int32_t storeOutputLength(const char *method, int32_t *length, uint64_t produced) noexcept;

/* What a library call came to, in the terms every plug-in maps alike. */
enum class LibraryOutcome {
    Ok,
    OutputTooSmallQuiet, /* -3, no line */
    OutputTooSmall,      /* -3 with the out-buffer-size line */
    OutputBufferError,   /* -1 with the out-buffer-size line */
    OutOfMemory,
    CorruptInput,
    OtherError,
};

/* The result code of an outcome, with its line. */
int32_t resultOf(const char *method, LibraryOutcome outcome) noexcept;

/* The heap of a stream's own blocks: header-less (never monitored) when
 * withoutHeapHeader is non-zero, else the monitored heap. release accepts null. */
void *allocateInMode(int32_t withoutHeapHeader, size_t size) noexcept;
void releaseInMode(int32_t withoutHeapHeader, void *block) noexcept;

/* The streams of the libraries whose output is one whole block (bzip2 and
 * LZ4): the stream gathers the uncompressed bytes and compresses them all
 * at once with the plug-in's own one-shot compress when it is flushed, so
 * what a flush leaves in the output buffer opens with that plug-in's
 * uncompress and with the stock library.
 *
 * A write is taken only when the library's worst-case output for all the
 * bytes gathered so far still fits the output buffer; a write that does not
 * fit returns -3 and leaves the stream exactly as it was. The bytes written
 * that a write reports are the room it reserved in the output buffer (the
 * growth of that worst case), never less than what the flush produces; a
 * caller that advances its own position by them stays within the buffer.
 * Only the buffer kind is offered: a file stream returns -2. */
struct BufferedStreamCodec {
    const struct ORXOsapiCompressionPlugin *plugin; /* its compress serves the flush */
    uint64_t maxInput;                              /* the most bytes one compress takes */
    uint64_t (*bound)(uint64_t inputLength);        /* worst-case compressed size */
};

int32_t bufferedInitializeStream(const BufferedStreamCodec *codec, struct ORXOsapiCompressionStreamHandle **handle,
                                 uint32_t kind, struct ORXOsapiCompressionStreamProperty *settings,
                                 int32_t withoutHeapHeader) noexcept;
int32_t bufferedSetStream(struct ORXOsapiCompressionStreamHandle **handle,
                          struct ORXOsapiCompressionStreamProperty *settings) noexcept;
int32_t bufferedWriteBytes(uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle, const void *bytes,
                           uint32_t length) noexcept;
int32_t bufferedWriteFormatted(uint32_t *written, struct ORXOsapiCompressionStreamHandle *handle, const char *format,
                               va_list args) noexcept;
int32_t bufferedFlushStream(uint32_t *totalOutput, struct ORXOsapiCompressionStreamHandle *handle) noexcept;
int32_t bufferedFinalizeStream(struct ORXOsapiCompressionStreamHandle *handle) noexcept;
int32_t bufferedGetTotalBytesRead(uint32_t *totalRead, const struct ORXOsapiCompressionStreamHandle *handle) noexcept;
int32_t bufferedGetStreamMaxOverhead(const BufferedStreamCodec *codec, uint32_t *overhead, uint32_t writeSize,
                                     int32_t writeCount) noexcept;
/* Drops the bytes of the last write from the gathered ones and gives back
 * the room it reserved. */
int32_t bufferedDiscardLastWrite(struct ORXOsapiCompressionStreamHandle *handle) noexcept;

} // namespace zeph::osapi::detail

/* The stream slots of a plug-in P over BufferedStream with codec CODEC. */
#define ORX_OSAPI_COMPRESSION_DEFINE_BUFFERED_STREAM(P, CODEC)                                                         \
    int32_t P##_initializeStream(                                                                                      \
        const struct ORXOsapiCompressionPlugin *, struct ORXOsapiCompressionStreamHandle **handle, uint32_t kind,      \
        struct ORXOsapiCompressionStreamProperty *settings, int32_t withoutHeapHeader) ORX_NOEXCEPT                    \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedInitializeStream(&(CODEC), handle, kind, settings, withoutHeapHeader);     \
    }                                                                                                                  \
    int32_t P##_writeFormattedString(const struct ORXOsapiCompressionPlugin *, uint32_t *written,                      \
                                     struct ORXOsapiCompressionStreamHandle *handle, const char *format, ...)          \
        ORX_NOEXCEPT                                                                                                   \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const int32_t rc = zeph::osapi::detail::bufferedWriteFormatted(written, handle, format, args);                 \
        va_end(args);                                                                                                  \
        return rc;                                                                                                     \
    }                                                                                                                  \
    int32_t P##_finalizeStream(const struct ORXOsapiCompressionPlugin *,                                               \
                               struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT                            \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedFinalizeStream(handle);                                                    \
    }                                                                                                                  \
    int32_t P##_writeBytes(const struct ORXOsapiCompressionPlugin *, uint32_t *written,                                \
                           struct ORXOsapiCompressionStreamHandle *handle, const void *bytes, uint32_t length)         \
        ORX_NOEXCEPT                                                                                                   \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedWriteBytes(written, handle, bytes, length);                                \
    }                                                                                                                  \
    int32_t P##_flushStream(const struct ORXOsapiCompressionPlugin *, uint32_t *totalOutput,                           \
                            struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT                               \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedFlushStream(totalOutput, handle);                                          \
    }                                                                                                                  \
    int32_t P##_setStream(const struct ORXOsapiCompressionPlugin *, struct ORXOsapiCompressionStreamHandle **handle,   \
                          struct ORXOsapiCompressionStreamProperty *settings) ORX_NOEXCEPT                             \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedSetStream(handle, settings);                                               \
    }                                                                                                                  \
    int32_t P##_getTotalBytesRead(const struct ORXOsapiCompressionPlugin *, uint32_t *totalRead,                       \
                                  struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT                         \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedGetTotalBytesRead(totalRead, handle);                                      \
    }                                                                                                                  \
    int32_t P##_getStreamMaxOverhead(const struct ORXOsapiCompressionPlugin *, uint32_t *overhead, uint32_t writeSize, \
                                     int32_t writeCount) ORX_NOEXCEPT                                                  \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedGetStreamMaxOverhead(&(CODEC), overhead, writeSize, writeCount);           \
    }                                                                                                                  \
    int32_t P##_discardLastWrite(const struct ORXOsapiCompressionPlugin *,                                             \
                                 struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT                          \
    {                                                                                                                  \
        return zeph::osapi::detail::bufferedDiscardLastWrite(handle);                                                  \
    }

#endif /* osapi_compression_Compression_impl_h */
