/* The stream record shared by every CDR and extended-CDR operation, the
 * encapsulation ids, and the XCDR operations that set up a stream, write and
 * read the 4-byte encapsulation header, align, and finish a sample.
 *
 * A stream is a window [bufferStart, bufferStart + length) on a caller-owned
 * buffer with a cursor inside it. The stream never owns the buffer. Every
 * operation checks that the bytes it needs fit in the window before it
 * touches the buffer (see ORXCdrStream_xcdrFits below): this is what keeps
 * reads of network data inside the buffer, so the record's fields must only
 * be narrowed, never widened, by code that does not own the outer buffer.
 *
 * Other modules (the CDR operations, the interpreter, type plug-ins, RTPS
 * code) read and set the fields directly: the layout below is fixed and
 * checked at compile time. Add nothing in the middle of it.
 */
#ifndef xcdr_stream_Stream_h
#define xcdr_stream_Stream_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Encapsulation ids (first two bytes of a serialized sample, big-endian).
 * Bit 0 set means little-endian data. */
#define ORX_CDR_ENCAPSULATION_ID_CDR_BE 0u
#define ORX_CDR_ENCAPSULATION_ID_CDR_LE 1u
#define ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE 2u
#define ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE 3u
#define ORX_CDR_ENCAPSULATION_ID_CDR2_BE 6u
#define ORX_CDR_ENCAPSULATION_ID_CDR2_LE 7u
#define ORX_CDR_ENCAPSULATION_ID_D_CDR2_BE 8u
#define ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE 9u
#define ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE 10u
#define ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE 11u

/* Size of the encapsulation header (id and options, both big-endian). */
#define ORX_CDR_ENCAPSULATION_HEADER_SIZE 4u

/* Options bits of the encapsulation header. */
#define ORX_CDR_ENCAPSULATION_OPTIONS_PADDING_MASK 0x0003u
#define ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_MASK 0x001Cu
#define ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_SHIFT 2
#define ORX_CDR_ENCAPSULATION_OPTIONS_UNCOMPRESSED_PADDING_MASK 0x0060u
#define ORX_CDR_ENCAPSULATION_OPTIONS_UNCOMPRESSED_PADDING_SHIFT 5

/* An id is XCDR2 exactly when it lies from 6 to 11; every other id is XCDR1. */
#define ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ((uint16_t)((uint16_t)(id)-6u) <= 5u)
#define ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) (((id)&1u) != 0u)

/* Values of the endianness fields. */
#define ORX_CDR_BIG_ENDIAN 0
#define ORX_CDR_LITTLE_ENDIAN 1
/* The system runs on little-endian hosts only. */
#define ORX_CDR_NATIVE_ENDIANNESS ORX_CDR_LITTLE_ENDIAN

ORX_EXTERN_C_BEGIN

struct ORXCdrStream {
    /* Start of the current window; bounds are checked against it. Narrowing
     * operations move it to the start of the narrowed window. */
    char *bufferStart;
    /* Alignment is counted from here: a value of alignment a starts where
     * cursor - alignmentOrigin is a multiple of a. */
    char *alignmentOrigin;
    /* The origin replaced when the origin moved without a saved window; the
     * caller that moved it restores it from here. */
    char *savedOrigin;
    /* Bytes of the window, counted from bufferStart. */
    uint32_t length;
    /* Next byte to write or read. */
    char *cursor;
    /* 1 when multi-byte values are stored in the opposite order to the host's. */
    int32_t needByteSwap;
    /* Byte order of the data: ORX_CDR_LITTLE_ENDIAN or ORX_CDR_BIG_ENDIAN. */
    uint8_t endianness;
    /* Byte order of the host: always ORX_CDR_LITTLE_ENDIAN. */
    uint8_t nativeEndianness;
    /* Representation id of the sample (ORX_CDR_ENCAPSULATION_ID_*). */
    uint16_t encapsulationId;
    /* Options half of the encapsulation header. */
    uint16_t encapsulationOptions;
    /* 1: padding skipped by alignment is written as zeros. */
    int32_t zeroOnAlign;
    /* Per-sample state that the layers above (type plug-ins, writer-history
     * driver, builtin topic data) attach to a stream. No stream operation
     * reads them; uncompressing a sample clears them. */
    void *stateWord0;
    int32_t stateWord1;
    void *stateWord2;
    void *stateWord3;
    int32_t stateWord4;
    /* Context of the caller (e.g. the remote peer's version information);
     * null after initialisation. */
    void *callerContext;
    /* 1 when the stream reads a decompressed copy that the caller must give
     * back; 0 after initialisation. */
    int32_t holdsUncompressedCopy;
};

/* The outer window saved when a stream is narrowed to one member, parameter
 * or delimited object; the matching restore puts it back. */
struct ORXCdrStreamWindow {
    char *bufferStart;
    char *alignmentOrigin;
    uint32_t length;
};

/* Initialisation. */
ORXDllExport void ORXXCdrStream_init(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrStream_initWithBuffer(struct ORXCdrStream *stream, char *buffer, uint32_t size) ORX_NOEXCEPT;

/* Encapsulation header. */
ORXDllExport uint8_t ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(struct ORXCdrStream *stream,
                                                                                 uint16_t id,
                                                                                 uint8_t littleEndian) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_serializeAndSetCdrEncapsulationFromHeader(struct ORXCdrStream *stream,
                                                                             const char *header) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializeAndSetCdrEncapsulation(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_serializeCdrEncapsulationDefault(struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* The plain CDR encapsulation id of this host's byte order: CDR_LE (1). */
ORXDllExport uint16_t ORXCdrEncapsulation_getNativeCdrEncapsulationId(void) ORX_NOEXCEPT;

/* Alignment from alignmentOrigin (alignment: a power of two, 1 allowed). */
ORXDllExport uint8_t ORXXCdrStream_align(struct ORXCdrStream *stream, uint32_t alignment) ORX_NOEXCEPT;

/* Pads the sample to 4 bytes with zeros and records the padding count. */
ORXDllExport uint8_t ORXXCdrStream_finish(struct ORXCdrStream *stream, uint8_t *paddingOut,
                                          uint8_t recordPadding) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* ---- Inline helpers shared by the stream operations ------------------------
 * The bounds rule of the XCDR operations: n more bytes fit when length >= n
 * and the cursor offset (cursor - bufferStart, as unsigned 32-bit) is at most
 * length - n. Comparing remaining bytes (never cursor + n against an end
 * pointer) keeps the test free of overflow; a cursor before bufferStart gives
 * a huge unsigned offset and fails. */
static inline uint8_t ORXCdrStream_xcdrFits(const struct ORXCdrStream *stream, uint32_t n)
{
    const uint32_t offset = (uint32_t)(uintptr_t)(stream->cursor - stream->bufferStart);
    return (uint8_t)(stream->length >= n && offset <= stream->length - n);
}

/* The byte-swap rule: swap when the data's byte order differs from the host's. */
static inline int32_t ORXCdrStream_needByteSwapFor(uint8_t endianness, uint8_t nativeEndianness)
{
    return (endianness != 0) != (nativeEndianness != 0) ? 1 : 0;
}

#ifdef __cplusplus
static_assert(sizeof(void *) == 8, "the stream layout assumes a 64-bit platform");
static_assert(offsetof(struct ORXCdrStream, bufferStart) == 0, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, alignmentOrigin) == 8, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, savedOrigin) == 16, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, length) == 24, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, cursor) == 32, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, needByteSwap) == 40, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, endianness) == 44, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, nativeEndianness) == 45, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, encapsulationId) == 46, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, encapsulationOptions) == 48, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, zeroOnAlign) == 52, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, stateWord0) == 56, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, stateWord1) == 64, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, stateWord2) == 72, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, stateWord3) == 80, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, stateWord4) == 88, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, callerContext) == 96, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStream, holdsUncompressedCopy) == 104, "ORXCdrStream layout");
static_assert(sizeof(struct ORXCdrStream) == 112, "ORXCdrStream layout");
static_assert(offsetof(struct ORXCdrStreamWindow, length) == 16, "ORXCdrStreamWindow layout");
static_assert(sizeof(struct ORXCdrStreamWindow) == 24, "ORXCdrStreamWindow layout");
#endif

#endif /* xcdr_stream_Stream_h */
