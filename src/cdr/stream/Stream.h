/* CDR operations on the stream record: creation and positioning, CDR
 * alignment, look-ahead reads, the parameter-list headers of builtin topic
 * data, decompression of a compressed sample and the MD5 digest of a stream.
 *
 * The record itself (struct ORXCdrStream) and its window (struct
 * ORXCdrStreamWindow) live with the XCDR stream operations in
 * xcdr/stream/Stream.h. The CDR operations differ from the XCDR ones in that
 * they align with signed 32-bit offsets, compare the cursor offset signed in
 * the bounds rule, and answer 32-bit integers (1 success, 0 failure).
 * Arrays, sequences, strings and sizes are in cdr/stream/CdrArray.h.
 */
#ifndef cdr_stream_Stream_h
#define cdr_stream_Stream_h

#include <stddef.h>
#include <stdint.h>

#include "cdr/CdrLog.h"
#include "log/common/LogMessage.h"
#include "log/Export.h"

struct ORXCdrStream;
struct ORXCdrStreamWindow;
struct VRAKBuffer;

/* Parameter-list ids with a fixed meaning (compared after masking with 0x3FFF). */
#define ORX_CDR_PID_EXTENDED 0x3F01u
#define ORX_CDR_PID_SENTINEL 0x3F02u
#define ORX_CDR_PID_MUST_UNDERSTAND_FLAG 0x4000u
#define ORX_CDR_PID_ID_MASK 0x3FFFu

ORX_EXTERN_C_BEGIN

/* Message templates of the CDR module. */
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_SERIALIZE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_DESERIALIZE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_DESERIALIZE_UNCOMPRESSED_LENGTH_FAILURE_uu[1];

/* Gives *output a buffer of at least size bytes; non-zero on success. */
typedef int32_t (*ORXCdrStreamGetBufferFnc)(void *bufferOwner, struct VRAKBuffer *output, uint32_t size,
                                            void *userData);

/* ---- Creation and positioning --------------------------------------------- */
ORXDllExport void ORXCdrStream_init(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrStream *ORXCdrStream_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXCdrStream_delete(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport void ORXCdrStream_print(const struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport char *ORXCdrStream_resetPosition(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport char *ORXCdrStream_clearAndReset(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_setCurrentPositionOffset(struct ORXCdrStream *stream, int32_t offset) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_incrementCurrentPosition(struct ORXCdrStream *stream, int32_t delta) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_append(struct ORXCdrStream *stream, const struct ORXCdrStream *source,
                                         int32_t count) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_appendFull(struct ORXCdrStream *stream,
                                             const struct ORXCdrStream *source) ORX_NOEXCEPT;

/* ---- Alignment and look-ahead --------------------------------------------- */
/* alignment: a power of two; 0 and 1 never move the cursor. */
ORXDllExport int32_t ORXCdrStream_align(struct ORXCdrStream *stream, int32_t alignment) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_align_ex(struct ORXCdrStream *stream, int32_t alignment,
                                           int32_t zeroPadding) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_lookUnsignedLong(struct ORXCdrStream *stream, uint32_t *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_peekEncapsulationId(const struct ORXCdrStream *stream, uint16_t *id) ORX_NOEXCEPT;

/* ---- Parameter lists ------------------------------------------------------ */
ORXDllExport int32_t ORXCdrStream_deserializeParameterHeader(struct ORXCdrStream *stream,
                                                             struct ORXCdrStreamWindow *window, uint32_t *id,
                                                             uint32_t *length, int32_t *extended,
                                                             int32_t *mustUnderstand) ORX_NOEXCEPT;
/* Null (nothing changed) when parameterLength exceeds the narrowed window. */
ORXDllExport char *ORXCdrStream_moveToNextParameterHeader(struct ORXCdrStream *stream,
                                                          const struct ORXCdrStreamWindow *window,
                                                          uint32_t parameterLength) ORX_NOEXCEPT;
ORXDllExport char *ORXCdrStream_serializeParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                         int32_t extended, uint32_t memberId,
                                                         int32_t mustUnderstand) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeParameterLength(struct ORXCdrStream *stream,
                                                           const struct ORXCdrStreamWindow *window, int32_t extended,
                                                           char *lengthPosition) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_goToPid(struct ORXCdrStream *stream, uint16_t pid, uint16_t sentinelPid,
                                          int32_t skipLength) ORX_NOEXCEPT;

/* ---- Compression and digest ----------------------------------------------- */
/* Uncompresses the sample that follows the stream's position into a buffer
 * from getBuffer. The sizes in the sample are checked (against the bytes in
 * the stream and maxUncompressedLength) before any buffer is taken: on a
 * malformed sample the result is 0 and getBuffer is not called. */
ORXDllExport int32_t ORXCdrStream_uncompress(struct ORXCdrStream *stream, ORXCdrStreamGetBufferFnc getBuffer,
                                             void *bufferOwner, struct VRAKBuffer *output,
                                             uint32_t maxUncompressedLength, void *userData) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_computeMD5(const struct ORXCdrStream *stream, uint8_t digest[16]) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_stream_Stream_h */
