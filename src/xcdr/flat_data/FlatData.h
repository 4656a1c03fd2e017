/* Flat-data samples: samples whose in-memory form is their serialized form.
 *
 * A flat-data sample is one heap block of the unaligned-buffer kind that
 * starts with the 4-byte encapsulation header (id and options, big-endian)
 * and goes on with the XCDR2 data, padded to a multiple of 4:
 *
 *     bytes 0-1   encapsulation id (7 for final types, 11 for mutable ones)
 *     bytes 2-3   encapsulation options (0 when created here)
 *     bytes 4..   the data; a mutable sample starts with the 32-bit length of
 *                 its top-level member list (0: no members yet)
 *
 * Generated flat-data type support builds and reads samples in place with the
 * operations below, and the middleware sends the block as it is. Samples are
 * freed with ORXXCdrFlatData_deleteSample (defined with the XCDR heap
 * operations, xcdr/infrastructure/Heap.h).
 *
 * Samples read in place usually come from received buffers. The operations
 * that take only a buffer pointer trust their caller to pass a sample of the
 * size it claims; the "Checked" forms take the sample's size in bytes and
 * test every offset and every length read from the sample against it before
 * they use it. Code that reads samples it did not build uses those.
 */
#ifndef xcdr_flat_data_FlatData_h
#define xcdr_flat_data_FlatData_h

#include <stdint.h>

#include "log/Export.h"

/* Largest data size of a flat-data sample: the buffer (data rounded up to 4,
 * plus the header) must stay at or below the largest serialized size. */
#define ORX_XCDR_FLAT_DATA_MAX_SERIALIZED_SIZE 0x7FFFFBFFu

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ORXXCdrInterpreterPrograms;

/* ---- Creation and deletion ------------------------------------------------ */

/* A zero-filled buffer for dataSize data bytes: dataSize rounded up to 4, plus
 * 4 for the header (not written). Null (logged) when too large or out of heap. */
ORXDllExport char *ORXXCdrFlatData_allocateSample(uint64_t dataSize) ORX_NOEXCEPT;

/* A final sample (id 7) of dataSize bytes set to the type's default values by
 * the program set's initialize-sample program. Null (logged) on failure. */
ORXDllExport char *ORXXCdrFlatData_createSampleFinal(uint64_t dataSize,
                                                     const struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT;

/* Zero-fills dataSize bytes at data (the buffer plus 4) and runs the program
 * set's initialize-sample program over them. May leave the area partly
 * initialised on failure. */
ORXDllExport int32_t ORXXCdrFlatData_initializeSample(char *data, uint32_t dataSize,
                                                      const struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT;

/* A mutable sample (id 11) sized for the type's largest XCDR2 serialized
 * size, with an empty top-level member list. Null (logged) on failure. */
ORXDllExport char *ORXXCdrFlatData_createSampleMutable(const struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT;

/* Writes header id 11 (little-endian data) and a zero member-list length.
 * The buffer must hold at least 8 bytes. */
ORXDllExport int32_t ORXXCdrFlatData_initializeMutableSample(char *buffer) ORX_NOEXCEPT;

/* A new buffer for dataSize data bytes holding a copy of the header and the
 * dataSize data bytes of source. Null when dataSize is above 0x7FFFFBFB (not
 * logged), when source is null, or when the allocation fails. */
ORXDllExport char *ORXXCdrFlatData_cloneSample(const char *source, uint64_t dataSize) ORX_NOEXCEPT;

/* ---- Streams and headers -------------------------------------------------- */

/* Reads the header of buffer into stream (id, options, byte order), then sets
 * the stream's window to [buffer + offset, buffer + offset + length) and
 * returns buffer + offset. Null (logged) for a null stream or buffer. */
ORXDllExport char *ORXXCdrFlatData_initializeStream(struct ORXCdrStream *stream, char *buffer, uint64_t offset,
                                                    uint32_t length) ORX_NOEXCEPT;

/* As ORXXCdrFlatData_initializeStream for a sample of sampleSize bytes: null
 * (not logged) when the sample has no complete header or when the window does
 * not lie inside the sample. */
ORXDllExport char *ORXXCdrFlatData_initializeStreamChecked(struct ORXCdrStream *stream, char *buffer,
                                                           uint32_t sampleSize, uint64_t offset,
                                                           uint32_t length) ORX_NOEXCEPT;

/* Sets stream over length bytes of buffer and writes a header with id, the
 * data little-endian for odd ids and big-endian for even ones. 0 when length
 * is below 4 (nothing written). */
ORXDllExport int32_t ORXXCdrFlatSample_initializeEncapsulationAndStream(char *buffer, struct ORXCdrStream *stream,
                                                                        uint16_t encapsulationId,
                                                                        uint32_t length) ORX_NOEXCEPT;

/* Writes a header with id (byte order as above) at buffer. */
ORXDllExport int32_t ORXXCdrFlatSample_initializeEncapsulation(char *buffer, uint16_t encapsulationId) ORX_NOEXCEPT;

/* The encapsulation id of the sample (bytes 0-1, big-endian). */
ORXDllExport uint16_t ORXXCdrFlatSample_getEncapsulation(const char *buffer) ORX_NOEXCEPT;

/* As ORXXCdrFlatSample_getEncapsulation for a sample of sampleSize bytes:
 * 0 when the sample has no complete header. */
ORXDllExport int32_t ORXXCdrFlatSample_getEncapsulationChecked(const char *buffer, uint32_t sampleSize,
                                                               uint16_t *encapsulationIdOut) ORX_NOEXCEPT;

/* Size of the delimited object at buffer + offset: its 32-bit length word,
 * read in the sample's byte order, plus the 4 bytes of the word. Answers 0
 * (never a valid size) when the word is so large that the sum would not fit
 * in 32 bits. */
ORXDllExport uint32_t ORXXCdrFlatSample_getMutableSampleSize(const char *buffer, uint64_t offset) ORX_NOEXCEPT;

/* As ORXXCdrFlatSample_getMutableSampleSize for a sample of sampleSize bytes:
 * 0 (not logged) when the sample has no complete header, when the length word
 * does not lie in the data (offset below 4 or past the end), or when the
 * object it announces runs past the end of the sample. */
ORXDllExport int32_t ORXXCdrFlatSample_getMutableSampleSizeChecked(const char *buffer, uint32_t sampleSize,
                                                                   uint64_t offset, uint32_t *sizeOut) ORX_NOEXCEPT;

/* ---- Log operations for generated code (method name "orx::flat") ---------- */

ORXDllExport void ORXXCdrFlatData_logPreconditionError(const char *file, int32_t line, const char *text) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrFlatData_logCreationError(const char *file, int32_t line, const char *text) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrFlatData_logBuilderOutOfResources(const char *file, int32_t line) ORX_NOEXCEPT;

/* ---- Native encapsulation ids of flat-data samples ------------------------ */

/* 7: plain XCDR2, little-endian (final types). */
ORXDllExport uint16_t ORXXCdrEncapsulationId_getNativePlainCdr2(void) ORX_NOEXCEPT;
/* 11: parameter-list XCDR2, little-endian (mutable types). */
ORXDllExport uint16_t ORXXCdrEncapsulationId_getNativePlCdr2(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_flat_data_FlatData_h */
