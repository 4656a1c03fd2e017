/* Compression plug-ins: zlib, bzip2 and LZ4 behind one constant operation table.
 *
 * Every plug-in compresses and uncompresses whole buffers and offers a
 * streaming compressor into a caller's buffer; zlib's streams can also
 * write to an open FILE. Call the operations through the table:
 *
 *     const struct ORXOsapiCompressionPlugin *plugin = NULL;
 *     ORXOsapiCompression_getCompressionPlugin(ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB, &plugin);
 *     int32_t length = capacity;
 *     if (plugin->compress(plugin, out, &length, in, inLength, level) != 0) { ... }
 *
 * Lengths in/out are signed 32-bit: a negative capacity, or an input longer
 * than INT32_MAX, is refused before any library is called.
 */
#ifndef osapi_compression_Compression_h
#define osapi_compression_Compression_h

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "log/Export.h"

#include "log/common/Log.h" /* the ORXLogMessage templates below */

/* Plug-in ids (ORXOsapiCompression_getCompressionPlugin). */
#define ORX_OSAPI_COMPRESSION_PLUGIN_ID_NONE 0
#define ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB 1
#define ORX_OSAPI_COMPRESSION_PLUGIN_ID_BZIP2 2
#define ORX_OSAPI_COMPRESSION_PLUGIN_ID_LZ4 3

/* Results of every plug-in operation. */
#define ORX_OSAPI_COMPRESSION_RETCODE_OK 0
#define ORX_OSAPI_COMPRESSION_RETCODE_ERROR (-1)
#define ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED (-2)
#define ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL (-3)

/* Compression levels: -1 the library's default, 0 and 1 to 10 translated. */
#define ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT (-1)
#define ORX_OSAPI_COMPRESSION_LEVEL_MIN 0
#define ORX_OSAPI_COMPRESSION_LEVEL_MAX 10

/* Stream kinds. */
#define FILE_STREAM_KIND 0u
#define BUFFER_STREAM_KIND 1u

ORX_EXTERN_C_BEGIN

/* Stream settings, owned by the caller and referenced (not copied) by the stream. */
struct ORXOsapiCompressionStreamProperty {
    int32_t chunkSize; /* bytes of the stream's internal output chunk (> 0) */
    int32_t level;
    union {
        FILE *file;        /* FILE_STREAM_KIND: where compressed bytes are written */
        uint32_t capacity; /* BUFFER_STREAM_KIND: room of outputBuffer in bytes */
    } output;
    unsigned char *outputBuffer; /* BUFFER_STREAM_KIND only; may come later through setStream */
};

/* Opaque; allocated by initializeStream, freed by finalizeStream. */
struct ORXOsapiCompressionStreamHandle;

struct ORXOsapiCompressionPlugin;

/* The slots. Every result is one of the ORX_OSAPI_COMPRESSION_RETCODE_ values.
 * compress/uncompress: *length is the output capacity on entry and the
 *   produced length on success; nothing is written past the capacity. */
typedef int32_t (*ORXOsapiCompressionPlugin_CompressFnc)(const struct ORXOsapiCompressionPlugin *self, void *output,
                                                         int32_t *length, const void *input, uint32_t inputLength,
                                                         int32_t level);
typedef int32_t (*ORXOsapiCompressionPlugin_UncompressFnc)(const struct ORXOsapiCompressionPlugin *self, void *output,
                                                           int32_t *length, const void *input, uint32_t inputLength);
/* Nothing to release: 0 for zlib, -2 for the others. */
typedef int32_t (*ORXOsapiCompressionPlugin_DestroyFnc)(const struct ORXOsapiCompressionPlugin *self);
/* Stores a new handle through *handle (or null). The caller finalizes any
 * handle it receives, even when the result is a failure. */
typedef int32_t (*ORXOsapiCompressionPlugin_InitializeStreamFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                                 struct ORXOsapiCompressionStreamHandle **handle,
                                                                 uint32_t kind,
                                                                 struct ORXOsapiCompressionStreamProperty *settings,
                                                                 int32_t withoutHeapHeader);
/* Compressed bytes produced go to *written (optional). */
typedef int32_t (*ORXOsapiCompressionPlugin_WriteFormattedStringFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                                     uint32_t *written,
                                                                     struct ORXOsapiCompressionStreamHandle *handle,
                                                                     const char *format, ...);
/* Ends the compressor and frees the handle; a null handle is accepted. */
typedef int32_t (*ORXOsapiCompressionPlugin_FinalizeStreamFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                               struct ORXOsapiCompressionStreamHandle *handle);
typedef int32_t (*ORXOsapiCompressionPlugin_WriteBytesFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                           uint32_t *written,
                                                           struct ORXOsapiCompressionStreamHandle *handle,
                                                           const void *bytes, uint32_t length);
/* Ends the compressed stream; the compressed size since the last reset goes
 * to *totalOutput (optional). Reset with setStream before further writes. */
typedef int32_t (*ORXOsapiCompressionPlugin_FlushStreamFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                            uint32_t *totalOutput,
                                                            struct ORXOsapiCompressionStreamHandle *handle);
/* New settings (and output buffer) and a reset of the compressor. */
typedef int32_t (*ORXOsapiCompressionPlugin_SetStreamFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                          struct ORXOsapiCompressionStreamHandle **handle,
                                                          struct ORXOsapiCompressionStreamProperty *settings);
/* Input bytes consumed since initialize, reset or the last flush. */
typedef int32_t (*ORXOsapiCompressionPlugin_GetTotalBytesReadFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                                  uint32_t *totalRead,
                                                                  struct ORXOsapiCompressionStreamHandle *handle);
/* Worst-case growth of writeCount writes of writeSize bytes each. */
typedef int32_t (*ORXOsapiCompressionPlugin_GetStreamMaxOverheadFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                                     uint32_t *overhead, uint32_t writeSize,
                                                                     int32_t writeCount);
/* Takes back the last write of a buffer stream since setStream or the last
 * flush, as if it had never been made: the output room it took, the bytes
 * read and the compressed data go back to where they were before it, and
 * the next write or flush goes on from there. A caller that refuses a
 * record after its bytes went into the stream calls it so that the
 * compressed data holds only what the caller kept. -1 when there is no
 * write to take back (none since the last setStream, flush or discard),
 * -2 for a file stream. */
typedef int32_t (*ORXOsapiCompressionPlugin_DiscardLastWriteFnc)(const struct ORXOsapiCompressionPlugin *self,
                                                                 struct ORXOsapiCompressionStreamHandle *handle);

struct ORXOsapiCompressionPlugin {
    int32_t pluginId;
    int32_t fixedOverhead; /* bytes callers compare with a payload's size before compressing */
    ORXOsapiCompressionPlugin_CompressFnc compress;
    ORXOsapiCompressionPlugin_UncompressFnc uncompress;
    ORXOsapiCompressionPlugin_DestroyFnc destroy;
    ORXOsapiCompressionPlugin_InitializeStreamFnc initializeStream;
    ORXOsapiCompressionPlugin_WriteFormattedStringFnc writeFormattedString;
    ORXOsapiCompressionPlugin_FinalizeStreamFnc finalizeStream;
    ORXOsapiCompressionPlugin_WriteBytesFnc writeBytes;
    ORXOsapiCompressionPlugin_FlushStreamFnc flushStream;
    ORXOsapiCompressionPlugin_SetStreamFnc setStream;
    ORXOsapiCompressionPlugin_GetTotalBytesReadFnc getTotalBytesRead;
    ORXOsapiCompressionPlugin_GetStreamMaxOverheadFnc getStreamMaxOverhead;
    ORXOsapiCompressionPlugin_DiscardLastWriteFnc discardLastWrite;
};

extern ORXDllVariable const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
extern ORXDllVariable const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2;
extern ORXDllVariable const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_LZ4;

extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UNCOMPRESSION_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_ERROR[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_CORRUPT_INPUT_DATA_ERROR[1];

/* Id 0: null and 1; ids 1 to 3: the record and 1; anything else: null and 0. */
ORXDllExport int32_t ORXOsapiCompression_getCompressionPlugin(
    int32_t pluginId, const struct ORXOsapiCompressionPlugin **plugin) ORX_NOEXCEPT;

/* ---- zlib ------------------------------------------------------------------
 * A buffer stream's write compresses at once and ends with a sync flush; it
 * returns -3, changing nothing, unless zlib's worst case for the bytes (each
 * stored with its block headers, the sync flush and the room for the end of
 * the stream) fits the room left, so a refused write never reaches the
 * compressed data and the stream flushes whole afterwards. The stream is
 * raw deflate framed as zlib by the plug-in, so discardLastWrite can take
 * the last write back. getStreamMaxOverhead covers the writes' block
 * headers and sync flushes and the stream's header, last block and
 * checksum: a buffer of writeCount x writeSize plus it takes every write
 * and the flush. */
ORXDllExport int32_t ORXOsapi_Zlib_compress(const struct ORXOsapiCompressionPlugin *self, void *output, int32_t *length,
                                            const void *input, uint32_t inputLength, int32_t level) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_uncompress(const struct ORXOsapiCompressionPlugin *self, void *output,
                                              int32_t *length, const void *input, uint32_t inputLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_destroy(const struct ORXOsapiCompressionPlugin *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_initializeStream(const struct ORXOsapiCompressionPlugin *self,
                                                    struct ORXOsapiCompressionStreamHandle **handle, uint32_t kind,
                                                    struct ORXOsapiCompressionStreamProperty *settings,
                                                    int32_t withoutHeapHeader) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_writeFormattedString(const struct ORXOsapiCompressionPlugin *self, uint32_t *written,
                                                        struct ORXOsapiCompressionStreamHandle *handle,
                                                        const char *format, ...) ORX_NOEXCEPT ORX_PRINTF_LIKE(4, 5);
ORXDllExport int32_t ORXOsapi_Zlib_finalizeStream(const struct ORXOsapiCompressionPlugin *self,
                                                  struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_writeBytes(const struct ORXOsapiCompressionPlugin *self, uint32_t *written,
                                              struct ORXOsapiCompressionStreamHandle *handle, const void *bytes,
                                              uint32_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_flushStream(const struct ORXOsapiCompressionPlugin *self, uint32_t *totalOutput,
                                               struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_setStream(const struct ORXOsapiCompressionPlugin *self,
                                             struct ORXOsapiCompressionStreamHandle **handle,
                                             struct ORXOsapiCompressionStreamProperty *settings) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_getTotalBytesRead(const struct ORXOsapiCompressionPlugin *self, uint32_t *totalRead,
                                                     struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_getStreamMaxOverhead(const struct ORXOsapiCompressionPlugin *self,
                                                        uint32_t *overhead, uint32_t writeSize,
                                                        int32_t writeCount) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapi_Zlib_discardLastWrite(const struct ORXOsapiCompressionPlugin *self,
                                                    struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;

/* ---- bzip2 and LZ4 --------------------------------------------------------------
 * Their streams are of the buffer kind only (the file kind returns -2). A
 * stream gathers what is written and compresses it all at the flush into
 * one .bz2 stream or one LZ4 block, which the plug-in's uncompress (and the
 * stock library) opens whole. A write returns -3 unless the library's
 * worst-case output of everything gathered fits the output buffer, and then
 * changes nothing; the bytes written it reports are the output room it
 * reserved, so a caller advancing by them never passes the buffer's end and
 * the flush produces at most their sum. setStream drops what was gathered;
 * discardLastWrite drops the last write's bytes and gives back its room.
 * getStreamMaxOverhead is the worst-case growth of the writes' sum as one
 * block. destroy does nothing and returns -2. */
#define ORX_OSAPI_COMPRESSION_DECLARE_OPERATIONS(P)                                                                    \
    ORXDllExport int32_t P##_compress(const struct ORXOsapiCompressionPlugin *self, void *output, int32_t *length,     \
                                      const void *input, uint32_t inputLength, int32_t level) ORX_NOEXCEPT;            \
    ORXDllExport int32_t P##_uncompress(const struct ORXOsapiCompressionPlugin *self, void *output, int32_t *length,   \
                                        const void *input, uint32_t inputLength) ORX_NOEXCEPT;                         \
    ORXDllExport int32_t P##_destroy(const struct ORXOsapiCompressionPlugin *self) ORX_NOEXCEPT;                       \
    ORXDllExport int32_t P##_initializeStream(                                                                         \
        const struct ORXOsapiCompressionPlugin *self, struct ORXOsapiCompressionStreamHandle **handle, uint32_t kind,  \
        struct ORXOsapiCompressionStreamProperty *settings, int32_t withoutHeapHeader) ORX_NOEXCEPT;                   \
    ORXDllExport int32_t P##_writeFormattedString(const struct ORXOsapiCompressionPlugin *self, uint32_t *written,     \
                                                  struct ORXOsapiCompressionStreamHandle *handle, const char *format,  \
                                                  ...) ORX_NOEXCEPT;                                                   \
    ORXDllExport int32_t P##_finalizeStream(const struct ORXOsapiCompressionPlugin *self,                              \
                                            struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;              \
    ORXDllExport int32_t P##_writeBytes(const struct ORXOsapiCompressionPlugin *self, uint32_t *written,               \
                                        struct ORXOsapiCompressionStreamHandle *handle, const void *bytes,             \
                                        uint32_t length) ORX_NOEXCEPT;                                                 \
    ORXDllExport int32_t P##_flushStream(const struct ORXOsapiCompressionPlugin *self, uint32_t *totalOutput,          \
                                         struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;                 \
    ORXDllExport int32_t P##_setStream(const struct ORXOsapiCompressionPlugin *self,                                   \
                                       struct ORXOsapiCompressionStreamHandle **handle,                                \
                                       struct ORXOsapiCompressionStreamProperty *settings) ORX_NOEXCEPT;               \
    ORXDllExport int32_t P##_getTotalBytesRead(const struct ORXOsapiCompressionPlugin *self, uint32_t *totalRead,      \
                                               struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;           \
    ORXDllExport int32_t P##_getStreamMaxOverhead(const struct ORXOsapiCompressionPlugin *self, uint32_t *overhead,    \
                                                  uint32_t writeSize, int32_t writeCount) ORX_NOEXCEPT;                \
    ORXDllExport int32_t P##_discardLastWrite(const struct ORXOsapiCompressionPlugin *self,                            \
                                              struct ORXOsapiCompressionStreamHandle *handle) ORX_NOEXCEPT;

ORX_OSAPI_COMPRESSION_DECLARE_OPERATIONS(ORXOsapi_Bzip2)
ORX_OSAPI_COMPRESSION_DECLARE_OPERATIONS(ORXOsapi_Lz4)

ORX_EXTERN_C_END

#endif /* osapi_compression_Compression_h */
