/* CDR runs of values on the stream record: primitive arrays and sequences,
 * wide characters, strings and wide strings, arrays and sequences of strings
 * and of complex elements (framed around the element type's callbacks),
 * booleans of 1, 2 or 4 bytes in memory, sequence storage inside a caller's
 * deserialization buffer, and serialized sizes of these collections.
 *
 * Conventions: results are 1 (success) or 0 (failure); a failed call may
 * have moved the cursor over a length word or alignment padding and may have
 * written the elements before the one that failed. Every length and count
 * read from a stream is checked against its bound and the bytes left before
 * any element is read or any memory is taken.
 */
#ifndef cdr_stream_CdrArray_h
#define cdr_stream_CdrArray_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "log/Export.h"
#include "xcdr/stream/Stream.h"
struct VRAKInlineMemory;

/* Primitive type codes (element types of the bulk operations, 0 to 15). */
typedef uint32_t ORXCdrPrimitiveType;
#define ORX_CDR_PRIMITIVE_TYPE_CHAR 0u        /* 1 byte */
#define ORX_CDR_PRIMITIVE_TYPE_WCHAR 1u       /* 16-bit in memory, 32-bit on the wire */
#define ORX_CDR_PRIMITIVE_TYPE_OCTET 2u       /* 1 byte */
#define ORX_CDR_PRIMITIVE_TYPE_BOOLEAN 3u     /* 1 byte */
#define ORX_CDR_PRIMITIVE_TYPE_INT8 4u        /* 1 byte */
#define ORX_CDR_PRIMITIVE_TYPE_SHORT 5u       /* 2 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_USHORT 6u      /* 2 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_LONG 7u        /* 4 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_ULONG 8u       /* 4 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_LONGLONG 9u    /* 8 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_ULONGLONG 10u  /* 8 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_FLOAT 11u      /* 4 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_DOUBLE 12u     /* 8 bytes */
#define ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE 13u /* 16 bytes, 8-aligned */
#define ORX_CDR_PRIMITIVE_TYPE_UINT8 14u      /* 1 byte */
#define ORX_CDR_PRIMITIVE_TYPE_ENUM 15u       /* 4 bytes */

/* log2 of each code's wire size, four bits per code, code 0 in the low bits;
 * the alignment of a code is its wire size, at most 8. */
#define ORX_CDR_PRIMITIVE_TYPE_SIZE_LOG2_TABLE 0x2043233221100020ull

/* String kinds of the string-array operations. */
#define ORX_CDR_STRING_KIND_NARROW 0
#define ORX_CDR_STRING_KIND_WIDE 1

/* The cap on a serialized size: unbounded or too large. Every size
 * operation below saturates at it instead of wrapping in 32 bits. */
#define ORX_CDR_MAX_SERIALIZED_SIZE 0x7FFFFBFFu

ORX_EXTERN_C_BEGIN

/* A 16-bit wide-character unit in memory. */
typedef uint16_t ORXCdrWchar;

/* A caller-owned buffer from which deserialization takes sequence storage:
 * space is taken from nextFree rounded up to 8; a request ending beyond
 * base + size counts one overflow and fails. */
struct ORXCdrDeserializationBuffer {
    int32_t size;
    char *base;
    char *nextFree;
    int32_t overflowCount;
};

/* Element callbacks of complex collections (type plug-in signatures); each
 * answers non-zero on success. Arguments are passed through unchanged. */
typedef int32_t (*ORXCdrStreamSerializeFunction)(void *endpointData, const void *element, struct ORXCdrStream *stream,
                                                 int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                 int32_t serializeSample, void *endpointPluginQos);
typedef int32_t (*ORXCdrStreamDeserializeFunction)(void *endpointData, void *element, struct ORXCdrStream *stream,
                                                   int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                   void *endpointPluginQos);
typedef int32_t (*ORXCdrStreamSkipFunction)(void *endpointData, struct ORXCdrStream *stream, int32_t skipEncapsulation,
                                            int32_t skipSample, void *endpointPluginQos);
/* Size callbacks: bytes of one element starting at currentAlignment. */
typedef uint32_t (*ORXCdrTypeGetMaxSizeSerializedFunction)(void *endpointData, int32_t includeEncapsulation,
                                                           uint16_t encapsulationId, uint32_t currentAlignment);
typedef uint32_t (*ORXCdrTypeGetMaxSizeSerializedExFunction)(void *endpointData, void *context,
                                                             int32_t includeEncapsulation, uint16_t encapsulationId,
                                                             uint32_t currentAlignment);
typedef uint32_t (*ORXCdrTypeGetSerializedSizeFunction)(void *endpointData, int32_t includeEncapsulation,
                                                        uint16_t encapsulationId, uint32_t currentAlignment,
                                                        const void *element);
/* Deserialization-buffer callbacks. */
typedef int32_t (*ORXCdrStreamInitializeElementFromStreamFunction)(
    void *endpointData, void *element, int32_t arg0, int32_t arg1,
    struct ORXCdrDeserializationBuffer *deserializationBuffer, struct ORXCdrStream *stream, void *userData);
typedef int32_t (*ORXCdrStreamInitializeElementFromSampleFunction)(
    void *endpointData, void *element, struct ORXCdrDeserializationBuffer *deserializationBuffer,
    const void *sourceElement);
typedef int32_t (*ORXCdrStreamGetElementDeserializedSizeFunction)(void *endpointData, uint32_t *sizeOut, int32_t arg0,
                                                                  int32_t arg1, uint32_t currentSize, int32_t arg2,
                                                                  struct ORXCdrStream *stream, void *userData);

/* ---- Single values (the Fast forms do not align) ----------------------------- */
ORXDllExport int32_t ORXCdrStream_serializeWchar(struct ORXCdrStream *stream, ORXCdrWchar value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeWchar(struct ORXCdrStream *stream, ORXCdrWchar *value) ORX_NOEXCEPT;
/* Without room the Fast forms do nothing (the read form answers 0). */
ORXDllExport void ORXCdrStream_serializeWcharFast(struct ORXCdrStream *stream, ORXCdrWchar value) ORX_NOEXCEPT;
ORXDllExport ORXCdrWchar ORXCdrStream_deserializeWcharFast(struct ORXCdrStream *stream,
                                                           ORXCdrWchar *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeCORBAWChar(struct ORXCdrStream *stream, const void *value,
                                                      ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeCORBAWChar(struct ORXCdrStream *stream, void *value,
                                                        ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;
ORXDllExport void ORXCdrStream_serializeDoubleFast(struct ORXCdrStream *stream, const double *value) ORX_NOEXCEPT;
ORXDllExport void ORXCdrStream_deserializeDoubleFast(struct ORXCdrStream *stream, double *value) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getCORBAWstringLength(const void *string, ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;

/* ---- Primitive arrays -------------------------------------------------------- */
ORXDllExport int32_t ORXCdrStream_serializePrimitiveArray(struct ORXCdrStream *stream, const void *source,
                                                          uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitiveArrayFast(struct ORXCdrStream *stream, const void *source,
                                                              uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitivePointerArray(struct ORXCdrStream *stream,
                                                                 const void *const *pointers, uint32_t count,
                                                                 ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveArray(struct ORXCdrStream *stream, void *destination,
                                                            uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveArrayFast(struct ORXCdrStream *stream, void *destination,
                                                                uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitivePointerArray(struct ORXCdrStream *stream, void *const *pointers,
                                                                   uint32_t count,
                                                                   ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitiveArrayFromStream(struct ORXCdrStream *stream,
                                                                    struct ORXCdrStream *source, uint32_t count,
                                                                    ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalPrimitiveArrayFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                                                uint32_t count, ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalZeroPrimitiveArray(struct ORXCdrStream *stream, uint32_t count,
                                                          ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipPrimitiveArray(struct ORXCdrStream *stream, uint32_t count,
                                                     ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipPrimitiveArrayAndGetLength(struct ORXCdrStream *stream, uint32_t count,
                                                                 ORXCdrPrimitiveType code,
                                                                 uint32_t *bytes) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeCORBAWCharArray(struct ORXCdrStream *stream, const void *source,
                                                           uint32_t count, ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeCORBAWCharArray(struct ORXCdrStream *stream, void *destination,
                                                             uint32_t count,
                                                             ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;

/* ---- Primitive sequences ----------------------------------------------------- */
ORXDllExport int32_t ORXCdrStream_serializePrimitiveSequence(struct ORXCdrStream *stream, const void *source,
                                                             uint32_t length, uint32_t maximum,
                                                             ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitiveSequenceFast(struct ORXCdrStream *stream, const void *source,
                                                                 uint32_t length, uint32_t maximum,
                                                                 ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitivePointerSequence(struct ORXCdrStream *stream,
                                                                    const void *const *pointers, uint32_t length,
                                                                    uint32_t maximum,
                                                                    ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination,
                                                               uint32_t *lengthOut, uint32_t maximum,
                                                               ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveSequenceFast(struct ORXCdrStream *stream, void *destination,
                                                                   uint32_t *lengthOut, uint32_t maximum,
                                                                   ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializePrimitivePointerSequence(struct ORXCdrStream *stream,
                                                                      void *const *pointers, uint32_t *lengthOut,
                                                                      uint32_t maximum,
                                                                      ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializePrimitiveSequenceFromStream(struct ORXCdrStream *stream,
                                                                       struct ORXCdrStream *source, uint32_t *lengthOut,
                                                                       uint32_t maximum,
                                                                       ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalPrimitiveSequenceFromStream(struct ORXCdrStream *stream,
                                                                   struct ORXCdrStream *other, uint32_t *lengthOut,
                                                                   uint32_t maximum,
                                                                   ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                        ORXCdrPrimitiveType code) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipPrimitiveSequenceAndGetLength(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                                    ORXCdrPrimitiveType code,
                                                                    uint32_t *bytes) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeCORBAWCharSequence(struct ORXCdrStream *stream, const void *source,
                                                              uint32_t length, uint32_t maximum,
                                                              ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeCORBAWCharSequence(struct ORXCdrStream *stream, void *destination,
                                                                uint32_t *lengthOut, uint32_t maximum,
                                                                ORXCdrPrimitiveType memoryCode) ORX_NOEXCEPT;

/* ---- Strings ------------------------------------------------------------------
 * maxSize counts the terminator (bytes); maxLength of wide strings counts
 * units with the terminator. */
ORXDllExport int32_t ORXCdrStream_serializeString(struct ORXCdrStream *stream, const char *string,
                                                  uint32_t maxSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeString(struct ORXCdrStream *stream, char *buffer,
                                                    uint32_t maxSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringEx(struct ORXCdrStream *stream, char **stringPointer,
                                                      uint32_t maxSize, int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeStringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                                            uint32_t maxSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalStringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                                        uint32_t maxSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipString(struct ORXCdrStream *stream, uint32_t maxSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipStringAndGetLength(struct ORXCdrStream *stream, uint32_t maxSize,
                                                         uint32_t *length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeWstring(struct ORXCdrStream *stream, const ORXCdrWchar *string,
                                                   uint32_t maxLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeWstring(struct ORXCdrStream *stream, ORXCdrWchar *buffer,
                                                     uint32_t maxLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeWstringEx(struct ORXCdrStream *stream, ORXCdrWchar **stringPointer,
                                                       uint32_t maxLength, int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeWstringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *source,
                                                             uint32_t maxLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalWstringFromStream(struct ORXCdrStream *stream, struct ORXCdrStream *other,
                                                         uint32_t maxLength) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_equalZeroWstring(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipWstring(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipWstringAndGetLength(struct ORXCdrStream *stream, uint32_t *bytes) ORX_NOEXCEPT;

/* ---- Arrays and sequences of strings ------------------------------------------
 * strings: an array of string pointers (char * or ORXCdrWchar * by kind);
 * stringPointers: an array of pointers to string pointers. */
ORXDllExport int32_t ORXCdrStream_serializeStringArray(struct ORXCdrStream *stream, const void *strings, uint32_t count,
                                                       uint32_t maxSize, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeStringPointerArray(struct ORXCdrStream *stream, const void *stringPointers,
                                                              uint32_t count, uint32_t maxSize,
                                                              int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringArrayEx(struct ORXCdrStream *stream, void *strings, uint32_t count,
                                                           uint32_t maxSize, int32_t kind,
                                                           int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringArray(struct ORXCdrStream *stream, void *strings, uint32_t count,
                                                         uint32_t maxSize, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringPointerArrayEx(struct ORXCdrStream *stream, void *stringPointers,
                                                                  uint32_t count, uint32_t maxSize, int32_t kind,
                                                                  int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringPointerArray(struct ORXCdrStream *stream, void *stringPointers,
                                                                uint32_t count, uint32_t maxSize,
                                                                int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipStringArray(struct ORXCdrStream *stream, uint32_t count, uint32_t maxSize,
                                                  int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipStringArrayAndGetLength(struct ORXCdrStream *stream, uint32_t count,
                                                              uint32_t maxSize, int32_t kind,
                                                              uint32_t *bytes) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeStringSequence(struct ORXCdrStream *stream, const void *strings,
                                                          uint32_t length, uint32_t maximum, uint32_t maxSize,
                                                          int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeStringPointerSequence(struct ORXCdrStream *stream,
                                                                 const void *stringPointers, uint32_t length,
                                                                 uint32_t maximum, uint32_t maxSize,
                                                                 int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringSequenceEx(struct ORXCdrStream *stream, void *strings,
                                                              uint32_t *lengthOut, uint32_t maximum, uint32_t maxSize,
                                                              int32_t kind, int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringSequence(struct ORXCdrStream *stream, void *strings,
                                                            uint32_t *lengthOut, uint32_t maximum, uint32_t maxSize,
                                                            int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringPointerSequenceEx(struct ORXCdrStream *stream, void *stringPointers,
                                                                     uint32_t *lengthOut, uint32_t maximum,
                                                                     uint32_t maxSize, int32_t kind,
                                                                     int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeStringPointerSequence(struct ORXCdrStream *stream, void *stringPointers,
                                                                   uint32_t *lengthOut, uint32_t maximum,
                                                                   uint32_t maxSize, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipStringSequence(struct ORXCdrStream *stream, uint32_t *lengthOut, uint32_t maxSize,
                                                     int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipStringSequenceAndGetLength(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                                 uint32_t maxSize, int32_t kind,
                                                                 uint32_t *bytes) ORX_NOEXCEPT;

/* ---- String-array memory ------------------------------------------------------- */
ORXDllExport int32_t ORXCdrType_initStringArray(void *array, uint32_t count, uint32_t maxLength,
                                                int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_initStringArrayWMemoryManager(void *array, struct VRAKInlineMemory *inlineMemory,
                                                              uint32_t count, uint32_t maxLength,
                                                              int32_t kind) ORX_NOEXCEPT;
ORXDllExport void ORXCdrType_finalizeStringArray(void *array, uint32_t count, int32_t kind) ORX_NOEXCEPT;
ORXDllExport void ORXCdrType_finalizeStringArrayWMemoryManager(void *array, uint32_t count, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_copyStringExWMemoryManager(char **destinationPointer,
                                                           struct VRAKInlineMemory *inlineMemory, const char *source,
                                                           uint32_t maxSize, int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_copyWstringExWMemoryManager(ORXCdrWchar **destinationPointer,
                                                            struct VRAKInlineMemory *inlineMemory,
                                                            const ORXCdrWchar *source, uint32_t maxLength,
                                                            int32_t reallocate) ORX_NOEXCEPT;
/* Heap copies entry by entry (the XCDR bounded string copies); stop at the
 * first failure. */
ORXDllExport int32_t ORXCdrType_copyStringArrayEx(void *destination, const void *source, uint32_t count,
                                                  uint32_t maxSize, int32_t kind, int32_t reallocate) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_copyStringArray(void *destination, const void *source, uint32_t count, uint32_t maxSize,
                                                int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_copyStringArrayExWMemoryManager(void *destination,
                                                                struct VRAKInlineMemory *inlineMemory,
                                                                const void *source, uint32_t count, uint32_t maxSize,
                                                                int32_t kind, int32_t reallocate) ORX_NOEXCEPT;

/* ---- Complex collections ------------------------------------------------------- */
ORXDllExport int32_t ORXCdrStream_serializeNonPrimitiveArray(struct ORXCdrStream *stream, const void *elements,
                                                             uint32_t count, uint32_t stride,
                                                             ORXCdrStreamSerializeFunction serialize,
                                                             int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                             int32_t serializeSample, void *endpointData,
                                                             void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeNonPrimitivePointerArray(
    struct ORXCdrStream *stream, const void *const *elementPointers, uint32_t count, uint32_t ignored,
    ORXCdrStreamSerializeFunction serialize, int32_t serializeEncapsulation, uint16_t encapsulationId,
    int32_t serializeSample, void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeNonPrimitiveArray(struct ORXCdrStream *stream, void *elements,
                                                               uint32_t count, uint32_t stride,
                                                               ORXCdrStreamDeserializeFunction deserialize,
                                                               int32_t deserializeEncapsulation,
                                                               int32_t deserializeSample, void *endpointData,
                                                               void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeNonPrimitivePointerArray(
    struct ORXCdrStream *stream, void *const *elementPointers, uint32_t count, uint32_t ignored,
    ORXCdrStreamDeserializeFunction deserialize, int32_t deserializeEncapsulation, int32_t deserializeSample,
    void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipNonPrimitiveArray(struct ORXCdrStream *stream, uint32_t count,
                                                        ORXCdrStreamSkipFunction skip, int32_t skipEncapsulation,
                                                        int32_t skipSample, void *endpointData,
                                                        void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeNonPrimitiveSequence(
    struct ORXCdrStream *stream, const void *elements, uint32_t length, uint32_t maximum, uint32_t stride,
    ORXCdrStreamSerializeFunction serialize, int32_t serializeEncapsulation, uint16_t encapsulationId,
    int32_t serializeSample, void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeNonPrimitivePointerSequence(
    struct ORXCdrStream *stream, const void *const *elementPointers, uint32_t length, uint32_t maximum,
    ORXCdrStreamSerializeFunction serialize, int32_t serializeEncapsulation, uint16_t encapsulationId,
    int32_t serializeSample, void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeNonPrimitiveSequence(
    struct ORXCdrStream *stream, void *elements, uint32_t *lengthOut, uint32_t maximum, uint32_t stride,
    ORXCdrStreamDeserializeFunction deserialize, int32_t deserializeEncapsulation, int32_t deserializeSample,
    void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeNonPrimitivePointerSequence(
    struct ORXCdrStream *stream, void *const *elementPointers, uint32_t *lengthOut, uint32_t maximum,
    ORXCdrStreamDeserializeFunction deserialize, int32_t deserializeEncapsulation, int32_t deserializeSample,
    void *endpointData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_skipNonPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                           ORXCdrStreamSkipFunction skip, int32_t skipEncapsulation,
                                                           int32_t skipSample, void *endpointData,
                                                           void *endpointPluginQos) ORX_NOEXCEPT;

/* ---- Booleans of 1, 2 or 4 bytes in memory, one byte on the wire ---------------
 * Written as 1 or 0 from (value != 0) whatever the unit size and byte order
 * (a 1-byte unit holding 2 goes out as 1), and read back as 1 or 0. */
ORXDllExport int32_t ORXCdrStream_serializeVariableSizedBooleanArray(struct ORXCdrStream *stream, const void *values,
                                                                     uint32_t count, uint32_t unitSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeVariableSizedBooleanArray(struct ORXCdrStream *stream, void *values,
                                                                       uint32_t count, uint32_t unitSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_serializeVariableSizedBooleanSequence(struct ORXCdrStream *stream, const void *values,
                                                                        uint32_t length, uint32_t maximum,
                                                                        uint32_t unitSize) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_deserializeVariableSizedBooleanSequence(struct ORXCdrStream *stream, void *values,
                                                                          uint32_t *lengthOut, uint32_t maximum,
                                                                          uint32_t unitSize) ORX_NOEXCEPT;

/* ---- Sequence storage in a deserialization buffer ------------------------------- */
ORXDllExport int32_t ORXCdrStream_initializeDesBufferPointersFromStreamInNonPrimitiveSeq(
    void *endpointData, void **bufferOut, uint32_t *lengthOut,
    ORXCdrStreamInitializeElementFromStreamFunction initializeElement, uint32_t stride,
    struct ORXCdrDeserializationBuffer *deserializationBuffer, struct ORXCdrStream *stream,
    void *userData) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_initializeDesBufferPointersFromSampleInNonPrimitiveSeq(
    void *endpointData, void **bufferOut, const void *sourceElements, uint32_t count,
    ORXCdrStreamInitializeElementFromSampleFunction initializeElement, uint32_t stride,
    struct ORXCdrDeserializationBuffer *deserializationBuffer) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrStream_getNonPrimitiveSequenceDeserializedSize(
    void *endpointData, uint32_t *sizeOut, ORXCdrStreamGetElementDeserializedSizeFunction elementSize, uint32_t stride,
    uint32_t currentSize, struct ORXCdrStream *stream, void *userData) ORX_NOEXCEPT;

/* ---- Serialized sizes (no stream is touched) ------------------------------------ */
ORXDllExport uint32_t ORXCdrType_getNonPrimitiveArrayMaxSizeSerialized(uint32_t currentAlignment, uint32_t count,
                                                                       ORXCdrTypeGetMaxSizeSerializedFunction maxSize,
                                                                       int32_t includeEncapsulation,
                                                                       uint16_t encapsulationId,
                                                                       void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getNonPrimitiveArrayMaxSizeSerializedEx(
    void *context, uint32_t currentAlignment, uint32_t count, ORXCdrTypeGetMaxSizeSerializedExFunction maxSizeEx,
    int32_t includeEncapsulation, uint16_t encapsulationId, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getNonPrimitiveSequenceMaxSizeSerialized(
    uint32_t currentAlignment, uint32_t maximum, ORXCdrTypeGetMaxSizeSerializedFunction maxSize,
    int32_t includeEncapsulation, uint16_t encapsulationId, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getNonPrimitiveSequenceMaxSizeSerializedEx(
    void *context, uint32_t currentAlignment, uint32_t maximum, ORXCdrTypeGetMaxSizeSerializedExFunction maxSizeEx,
    int32_t includeEncapsulation, uint16_t encapsulationId, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getStringArrayMaxSizeSerialized(uint32_t currentAlignment, uint32_t count,
                                                                 uint32_t maxLength, int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getStringSequenceMaxSizeSerialized(uint32_t currentAlignment, uint32_t maximum,
                                                                    uint32_t maxLength, int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getNonPrimitiveArraySerializedSize(
    uint32_t currentAlignment, uint32_t count, uint32_t stride, ORXCdrTypeGetSerializedSizeFunction size,
    int32_t includeEncapsulation, uint16_t encapsulationId, const void *elements, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrStream_getNonPrimitivePointerArraySerializedSize(
    uint32_t currentAlignment, uint32_t count, uint32_t ignored, ORXCdrTypeGetSerializedSizeFunction size,
    int32_t includeEncapsulation, uint16_t encapsulationId, const void *const *elementPointers,
    void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrStream_getNonPrimitiveSequenceSerializedSize(
    uint32_t currentAlignment, uint32_t length, uint32_t stride, ORXCdrTypeGetSerializedSizeFunction size,
    int32_t includeEncapsulation, uint16_t encapsulationId, const void *elements, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrStream_getNonPrimitivePointerSequenceSerializedSize(
    uint32_t currentAlignment, uint32_t length, ORXCdrTypeGetSerializedSizeFunction size, int32_t includeEncapsulation,
    uint16_t encapsulationId, const void *const *elementPointers, void *endpointData) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getStringArraySerializedSize(uint32_t currentAlignment, uint32_t count,
                                                              const void *strings, int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrType_getStringPointerArraySerializedSize(uint32_t currentAlignment, uint32_t count,
                                                                     const void *stringPointers,
                                                                     int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrStream_getStringSequenceSerializedSize(uint32_t currentAlignment, const void *strings,
                                                                   uint32_t length, int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrStream_getStringPointerSequenceSerializedSize(uint32_t currentAlignment,
                                                                          const void *stringPointers, uint32_t length,
                                                                          int32_t kind) ORX_NOEXCEPT;

/* ---- Inline fast paths ---------------------------------------------------------
 * The common case of the operations below (a known element code, data in the
 * host's byte order, no wide characters, room in the window) is compiled
 * into the caller: the same bytes, the same alignment from alignmentOrigin,
 * the same bounds rule as the exported function. Each ORXCdrStream_fast*
 * helper answers 1 when it did the whole operation and 0 when it left the
 * stream and the memory untouched; the wrappers then call the exported
 * function, so failures, their log lines and what they leave behind are
 * exactly those of the exported function. The exported function is reached
 * through a second declaration bound to the same symbol, so no new name is
 * exported. Define ORX_CDR_STREAM_NO_INLINE to call the exported functions
 * only. The inline paths do the same work as the exported functions'
 * fast cases; tests compare the two case by case. */

/* Wire size of a valid code (below 16). */
static inline uint32_t ORXCdrStream_inlineWireSize(ORXCdrPrimitiveType code)
{
    return 1u << ((ORX_CDR_PRIMITIVE_TYPE_SIZE_LOG2_TABLE >> (code * 4u)) & 0xFu);
}

/* The stream fields a fast path reads, copied into locals once, before its
 * first store. The data it writes goes through char pointers, which may
 * alias the stream record: a field read after such a store is read again
 * from memory, and the copy leaves no field to read after one. The path
 * works on the local cursor and stores it back once, at the end. */
struct ORXCdrStreamInlineView {
    char *cursor;
    uint32_t origin; /* the cursor's offset from alignmentOrigin (low 32 bits) */
    int64_t offset;  /* the cursor's offset from bufferStart */
    int64_t length;  /* the window's bytes (a window of 2 GiB or more holds nothing) */
    int32_t swap;    /* needByteSwap */
    int32_t zero;    /* zeroOnAlign */
};

static inline struct ORXCdrStreamInlineView ORXCdrStream_inlineView(const struct ORXCdrStream *s)
{
    struct ORXCdrStreamInlineView v;
    v.cursor = s->cursor;
    v.origin = (uint32_t)(uintptr_t)(s->cursor - s->alignmentOrigin);
    v.offset = (int64_t)(s->cursor - s->bufferStart);
    v.length = (int64_t)(int32_t)s->length;
    v.swap = s->needByteSwap;
    v.zero = s->zeroOnAlign;
    return v;
}

/* True when a run of the code copies as one block: a valid code other than
 * the wide character, and either host order or 1-byte elements. */
static inline int ORXCdrStream_inlineBlockCode(const struct ORXCdrStreamInlineView *v, ORXCdrPrimitiveType code)
{
    return code < 16u && code != ORX_CDR_PRIMITIVE_TYPE_WCHAR &&
           (v->swap == 0 || ORXCdrStream_inlineWireSize(code) == 1u);
}

/* Padding that aligns cursor + ahead to alignment (a power of two), counted
 * from alignmentOrigin, by mask. */
static inline uint32_t ORXCdrStream_inlinePadding(const struct ORXCdrStreamInlineView *v, uint32_t ahead,
                                                  uint32_t alignment)
{
    return (0u - (v->origin + ahead)) & (alignment - 1u);
}

/* The CDR bounds rule for bytes more from the cursor: the cursor inside the
 * window and the bytes before its end. bytes stays below 2^40 in every
 * caller, so the sum cannot wrap. */
static inline int ORXCdrStream_inlineFits(const struct ORXCdrStreamInlineView *v, uint64_t bytes)
{
    return v->offset >= 0 && v->offset + (int64_t)bytes <= v->length;
}

/* Sixteen bytes in a vector register. */
typedef unsigned char ORXCdrStreamInlineBytes16 __attribute__((__vector_size__(16)));

/* The first and last sizeof(T) bytes of n through two locals of type T:
 * both loads before the stores, each one register move. */
#define ORX_CDR_STREAM_INLINE_MOVE_ENDS(T, to, from, n)                                                                \
    do {                                                                                                               \
        T head_, tail_;                                                                                                \
        memcpy(&head_, (from), sizeof(T));                                                                             \
        memcpy(&tail_, (from) + (n) - sizeof(T), sizeof(T));                                                           \
        memcpy((to), &head_, sizeof(T));                                                                               \
        memcpy((to) + (n) - sizeof(T), &tail_, sizeof(T));                                                             \
    } while (0)

/* The first and last width bytes of n (width <= n <= 2 x width), as two
 * possibly overlapping moves (four of 16 bytes for a width of 32); width is
 * a constant at every call. Every load comes before the first store (so
 * the compiler may drop a store that the others cover), and the values
 * pass through register-sized locals: staged through a byte array, GCC
 * also stored them on the stack. */
static inline void ORXCdrStream_inlineCopyEnds(char *to, const char *from, size_t n, size_t width)
{
    if (width == 32) {
        ORXCdrStreamInlineBytes16 quarter[4];
        memcpy(&quarter[0], from, 16);
        memcpy(&quarter[1], from + 16, 16);
        memcpy(&quarter[2], from + n - 32, 16);
        memcpy(&quarter[3], from + n - 16, 16);
        memcpy(to, &quarter[0], 16);
        memcpy(to + 16, &quarter[1], 16);
        memcpy(to + n - 32, &quarter[2], 16);
        memcpy(to + n - 16, &quarter[3], 16);
    } else if (width == 16) {
        ORX_CDR_STREAM_INLINE_MOVE_ENDS(ORXCdrStreamInlineBytes16, to, from, n);
    } else if (width == 8) {
        ORX_CDR_STREAM_INLINE_MOVE_ENDS(uint64_t, to, from, n);
    } else if (width == 4) {
        ORX_CDR_STREAM_INLINE_MOVE_ENDS(uint32_t, to, from, n);
    } else {
        ORX_CDR_STREAM_INLINE_MOVE_ENDS(uint16_t, to, from, n);
    }
}

#undef ORX_CDR_STREAM_INLINE_MOVE_ENDS

/* Copies n bytes; runs of up to 64 bytes (strings, short arrays) as two
 * fixed-size moves instead of a library call or a string instruction, whose
 * start-up alone costs more than such a copy; longer runs call memcpy. The
 * size of a long run is hidden from the optimiser: knowing a bound on it
 * (a sequence's maximum, say), GCC would expand the copy as `rep movsq`,
 * several times slower at a few hundred bytes than the C library's copy. */
static inline void ORXCdrStream_inlineCopy(char *to, const void *from, size_t n)
{
    const char *f = (const char *)from;
    if (n > 64) {
#if defined(__GNUC__)
        __asm__("" : "+r"(n));
#endif
        memcpy(to, f, n);
    } else if (n > 32) {
        ORXCdrStream_inlineCopyEnds(to, f, n, 32);
    } else if (n > 16) {
        ORXCdrStream_inlineCopyEnds(to, f, n, 16);
    } else if (n >= 8) {
        ORXCdrStream_inlineCopyEnds(to, f, n, 8);
    } else if (n >= 4) {
        ORXCdrStream_inlineCopyEnds(to, f, n, 4);
    } else if (n >= 2) {
        ORXCdrStream_inlineCopyEnds(to, f, n, 2);
    } else if (n == 1) {
        *to = *f;
    }
}

static inline uint32_t ORXCdrStream_inlineLoadWord(const struct ORXCdrStreamInlineView *v, const char *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return v->swap ? __builtin_bswap32(w) : w;
}

static inline void ORXCdrStream_inlineStoreWord(const struct ORXCdrStreamInlineView *v, char *p, uint32_t w)
{
    w = v->swap ? __builtin_bswap32(w) : w;
    memcpy(p, &w, 4);
}

/* Skips padding bytes at p, zero-filled when the stream asks so. */
static inline char *ORXCdrStream_inlinePad(const struct ORXCdrStreamInlineView *v, char *p, uint32_t padding)
{
    if (padding != 0 && v->zero) {
        memset(p, 0, padding);
    }
    return p + padding;
}

/* The plan of a block run of count elements at the cursor: the padding
 * before it and its bytes. 0 when the run is not a block of this stream or
 * does not fit the window. */
static inline int ORXCdrStream_inlineBlockRun(const struct ORXCdrStreamInlineView *v, ORXCdrPrimitiveType code,
                                              uint32_t count, uint32_t *padding, uint64_t *bytes)
{
    if (!ORXCdrStream_inlineBlockCode(v, code)) {
        return 0;
    }
    const uint32_t size = ORXCdrStream_inlineWireSize(code);
    *padding = ORXCdrStream_inlinePadding(v, 0, size > 8u ? 8u : size);
    *bytes = (uint64_t)size * count;
    return *bytes <= 0xFFFFFFFFu && ORXCdrStream_inlineFits(v, *padding + *bytes);
}

static inline int ORXCdrStream_fastSerializePrimitiveArray(struct ORXCdrStream *stream, const void *source,
                                                           uint32_t count, ORXCdrPrimitiveType code)
{
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    uint32_t padding;
    uint64_t bytes;
    if (!ORXCdrStream_inlineBlockRun(&v, code, count, &padding, &bytes)) {
        return 0;
    }
    char *p = ORXCdrStream_inlinePad(&v, v.cursor, padding);
    if (bytes != 0) {
        ORXCdrStream_inlineCopy(p, source, (size_t)bytes);
    }
    stream->cursor = p + bytes;
    return 1;
}

static inline int ORXCdrStream_fastDeserializePrimitiveArray(struct ORXCdrStream *stream, void *destination,
                                                             uint32_t count, ORXCdrPrimitiveType code)
{
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    uint32_t padding;
    uint64_t bytes;
    /* Padding that would be zeroed is left to the exported function. */
    if (!ORXCdrStream_inlineBlockRun(&v, code, count, &padding, &bytes) || (padding != 0 && v.zero)) {
        return 0;
    }
    if (bytes != 0) {
        ORXCdrStream_inlineCopy((char *)destination, v.cursor + padding, (size_t)bytes);
    }
    stream->cursor = v.cursor + padding + bytes;
    return 1;
}

static inline int ORXCdrStream_fastSerializePrimitiveSequence(struct ORXCdrStream *stream, const void *source,
                                                              uint32_t length, uint32_t maximum,
                                                              ORXCdrPrimitiveType code)
{
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    if (length > maximum || !ORXCdrStream_inlineBlockCode(&v, code)) {
        return 0;
    }
    const uint32_t size = ORXCdrStream_inlineWireSize(code);
    const uint32_t lengthPadding = ORXCdrStream_inlinePadding(&v, 0, 4);
    /* The body aligns only when it has elements and needs more than 4. */
    const uint32_t bodyPadding =
        (length != 0 && size > 4u) ? ORXCdrStream_inlinePadding(&v, lengthPadding + 4u, 8u) : 0u;
    const uint64_t bytes = (uint64_t)size * length;
    if (bytes > 0xFFFFFFFFu || !ORXCdrStream_inlineFits(&v, (uint64_t)lengthPadding + 4u + bodyPadding + bytes)) {
        return 0;
    }
    char *p = ORXCdrStream_inlinePad(&v, v.cursor, lengthPadding);
    ORXCdrStream_inlineStoreWord(&v, p, length);
    p = ORXCdrStream_inlinePad(&v, p + 4, bodyPadding);
    if (bytes != 0) {
        ORXCdrStream_inlineCopy(p, source, (size_t)bytes);
    }
    stream->cursor = p + bytes;
    return 1;
}

static inline int ORXCdrStream_fastDeserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination,
                                                                uint32_t *lengthOut, uint32_t maximum,
                                                                ORXCdrPrimitiveType code)
{
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    if (!ORXCdrStream_inlineBlockCode(&v, code) || v.zero) {
        return 0;
    }
    const uint32_t lengthPadding = ORXCdrStream_inlinePadding(&v, 0, 4);
    if (!ORXCdrStream_inlineFits(&v, (uint64_t)lengthPadding + 4u)) {
        return 0;
    }
    const char *p = v.cursor + lengthPadding;
    const uint32_t length = ORXCdrStream_inlineLoadWord(&v, p);
    const uint32_t size = ORXCdrStream_inlineWireSize(code);
    const uint32_t bodyPadding =
        (length != 0 && size > 4u) ? ORXCdrStream_inlinePadding(&v, lengthPadding + 4u, 8u) : 0u;
    const uint64_t bytes = (uint64_t)size * length;
    const uint64_t total = (uint64_t)lengthPadding + 4u + bodyPadding + bytes;
    if (length > maximum || bytes > 0xFFFFFFFFu || !ORXCdrStream_inlineFits(&v, total)) {
        return 0;
    }
    if (bytes != 0) {
        ORXCdrStream_inlineCopy((char *)destination, p + 4 + bodyPadding, (size_t)bytes);
    }
    stream->cursor = v.cursor + total;
    if (lengthOut != NULL) {
        *lengthOut = length;
    }
    return 1;
}

static inline int ORXCdrStream_fastSerializeString(struct ORXCdrStream *stream, const char *string, uint32_t maxSize)
{
    if (string == NULL) {
        return 0;
    }
    /* strlen is a call: the view is taken after it. */
    const size_t n = strlen(string) + 1;
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    const uint32_t padding = ORXCdrStream_inlinePadding(&v, 0, 4);
    if (n > maxSize || !ORXCdrStream_inlineFits(&v, (uint64_t)padding + 4u + n)) {
        return 0;
    }
    char *p = ORXCdrStream_inlinePad(&v, v.cursor, padding);
    ORXCdrStream_inlineStoreWord(&v, p, (uint32_t)n);
    ORXCdrStream_inlineCopy(p + 4, string, n);
    stream->cursor = p + 4 + n;
    return 1;
}

/* An empty (zero-length) string is left to the exported function. */
static inline int ORXCdrStream_fastDeserializeString(struct ORXCdrStream *stream, char *buffer, uint32_t maxSize)
{
    const struct ORXCdrStreamInlineView v = ORXCdrStream_inlineView(stream);
    const uint32_t padding = ORXCdrStream_inlinePadding(&v, 0, 4);
    if (buffer == NULL || (padding != 0 && v.zero) || !ORXCdrStream_inlineFits(&v, (uint64_t)padding + 4u)) {
        return 0;
    }
    const char *p = v.cursor + padding;
    const uint32_t n = ORXCdrStream_inlineLoadWord(&v, p);
    if (n == 0 || n > maxSize || !ORXCdrStream_inlineFits(&v, (uint64_t)padding + 4u + n) ||
        p[4 + (size_t)n - 1] != '\0') {
        return 0;
    }
    ORXCdrStream_inlineCopy(buffer, p + 4, n);
    stream->cursor = v.cursor + padding + 4u + n;
    return 1;
}

/* The wrappers are C++ only: C forbids a static helper in an inline function
 * of external linkage, so C callers reach the exported functions (or call
 * the ORXCdrStream_fast* helpers themselves). GCC only: clang refuses the
 * out-of-line definitions that follow a gnu_inline one in the defining files
 * (the clang builds, fuzzing, call the exported functions). */
#if defined(__cplusplus) && defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__) &&                       \
    !defined(ORX_CDR_STREAM_NO_INLINE)

#define ORX_CDR_STREAM_INLINE extern __inline __attribute__((__gnu_inline__))
#define ORX_CDR_STREAM_OUT_OF_LINE(name) __asm__(#name)

ORXDllExport int32_t ORXCdrStream_serializePrimitiveArray_outOfLine(struct ORXCdrStream *stream, const void *source,
                                                                    uint32_t count,
                                                                    ORXCdrPrimitiveType code) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_serializePrimitiveArray);
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveArray_outOfLine(struct ORXCdrStream *stream, void *destination,
                                                                      uint32_t count,
                                                                      ORXCdrPrimitiveType code) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_deserializePrimitiveArray);
ORXDllExport int32_t ORXCdrStream_serializePrimitiveSequence_outOfLine(struct ORXCdrStream *stream, const void *source,
                                                                       uint32_t length, uint32_t maximum,
                                                                       ORXCdrPrimitiveType code) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_serializePrimitiveSequence);
ORXDllExport int32_t ORXCdrStream_deserializePrimitiveSequence_outOfLine(struct ORXCdrStream *stream, void *destination,
                                                                         uint32_t *lengthOut, uint32_t maximum,
                                                                         ORXCdrPrimitiveType code) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_deserializePrimitiveSequence);
ORXDllExport int32_t ORXCdrStream_serializeString_outOfLine(struct ORXCdrStream *stream, const char *string,
                                                            uint32_t maxSize) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_serializeString);
ORXDllExport int32_t ORXCdrStream_deserializeString_outOfLine(struct ORXCdrStream *stream, char *buffer,
                                                              uint32_t maxSize) ORX_NOEXCEPT
    ORX_CDR_STREAM_OUT_OF_LINE(ORXCdrStream_deserializeString);

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_serializePrimitiveArray(struct ORXCdrStream *stream, const void *source,
                                                                   uint32_t count,
                                                                   ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return ORXCdrStream_fastSerializePrimitiveArray(stream, source, count, code)
               ? 1
               : ORXCdrStream_serializePrimitiveArray_outOfLine(stream, source, count, code);
}

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_deserializePrimitiveArray(struct ORXCdrStream *stream, void *destination,
                                                                     uint32_t count,
                                                                     ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return ORXCdrStream_fastDeserializePrimitiveArray(stream, destination, count, code)
               ? 1
               : ORXCdrStream_deserializePrimitiveArray_outOfLine(stream, destination, count, code);
}

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_serializePrimitiveSequence(struct ORXCdrStream *stream, const void *source,
                                                                      uint32_t length, uint32_t maximum,
                                                                      ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return ORXCdrStream_fastSerializePrimitiveSequence(stream, source, length, maximum, code)
               ? 1
               : ORXCdrStream_serializePrimitiveSequence_outOfLine(stream, source, length, maximum, code);
}

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_deserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination,
                                                                        uint32_t *lengthOut, uint32_t maximum,
                                                                        ORXCdrPrimitiveType code) ORX_NOEXCEPT
{
    return ORXCdrStream_fastDeserializePrimitiveSequence(stream, destination, lengthOut, maximum, code)
               ? 1
               : ORXCdrStream_deserializePrimitiveSequence_outOfLine(stream, destination, lengthOut, maximum, code);
}

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_serializeString(struct ORXCdrStream *stream, const char *string,
                                                           uint32_t maxSize) ORX_NOEXCEPT
{
    return ORXCdrStream_fastSerializeString(stream, string, maxSize)
               ? 1
               : ORXCdrStream_serializeString_outOfLine(stream, string, maxSize);
}

ORX_CDR_STREAM_INLINE int32_t ORXCdrStream_deserializeString(struct ORXCdrStream *stream, char *buffer,
                                                             uint32_t maxSize) ORX_NOEXCEPT
{
    return ORXCdrStream_fastDeserializeString(stream, buffer, maxSize)
               ? 1
               : ORXCdrStream_deserializeString_outOfLine(stream, buffer, maxSize);
}

#undef ORX_CDR_STREAM_OUT_OF_LINE
#undef ORX_CDR_STREAM_INLINE

#endif /* inline wrappers */

ORX_EXTERN_C_END

#endif /* cdr_stream_CdrArray_h */
