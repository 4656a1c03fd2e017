/* Shared by the compression plug-ins. */
#ifndef osapi_compression_Compression_impl_h
#define osapi_compression_Compression_impl_h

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

} // namespace zeph::osapi::detail

#endif /* osapi_compression_Compression_impl_h */
