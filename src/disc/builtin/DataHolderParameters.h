/* Parameter value serializers of the builtin topic data: the DDS-Security
 * data holder that carries the identity token and the permissions token of
 * participant data. Conventions as in QosParameters.h.
 *
 * On the wire (every word and string aligned to 4 from the value's start):
 * the class id (CDR string), the property count p and p times name and value
 * (CDR strings), the binary property count b and b times the name (CDR
 * string), the value length L and L octets. Only propagated entries are
 * written; every entry read is marked propagated.
 *
 * A data holder that was read keeps everything in one buffer: a 32-bit
 * allocation-kind word (0 pool buffer, 1 heap buffer aligned to 8), the class
 * id text just behind it (so the buffer is found from the class id), then,
 * aligned to 8, the property elements followed by their name and value
 * texts, then, aligned to 8, the binary property elements followed by their
 * name texts and value bytes. The sequences refer to that buffer without
 * owning it; DISCBuiltin_deleteDataHolder frees it. */
#ifndef disc_builtin_DataHolderParameters_h
#define disc_builtin_DataHolderParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"

/* The string bound of the data holder writer and of the size pass. */
#define DISC_BUILTIN_DATA_HOLDER_STRING_BOUND 2147482623u
/* Allocation kinds in the first word of a data holder's buffer. */
#define DISC_BUILTIN_DATA_HOLDER_ALLOC_POOL 0u
#define DISC_BUILTIN_DATA_HOLDER_ALLOC_HEAP 1u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKFastBufferPool;

struct DISCBuiltinProperty {
    char *name;
    char *value;
    uint8_t propagate;
};

ORX_XCDR_SEQUENCE_RECORD(DISCBuiltinPropertySeq, struct DISCBuiltinProperty)
ORX_XCDR_SEQUENCE_RECORD(DISCBuiltinOctetSeq, uint8_t)

struct DISCBuiltinBinaryProperty {
    char *name;
    DISCBuiltinOctetSeq value;
    uint8_t propagate;
};

ORX_XCDR_SEQUENCE_RECORD(DISCBuiltinBinaryPropertySeq, struct DISCBuiltinBinaryProperty)

struct DISCBuiltinDataHolder {
    char *classId; /* null: no data holder */
    DISCBuiltinPropertySeq properties;
    DISCBuiltinBinaryPropertySeq binaryProperties;
};

/* An empty data holder: no class id, both sequences initialised and empty. */
ORXDllExport void DISCBuiltinDataHolder_initialize(struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT;

/* value: struct DISCBuiltinDataHolder. A propagated entry with a null name or
 * value, or a binary value longer than its maximum, fails the write. */
ORXDllExport int32_t DISCBuiltin_serializeDataHolder(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                     int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                     int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializePropertyDdsSequence(struct ORXCdrStream *stream,
                                                 const DISCBuiltinPropertySeq *sequence) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeBinaryPropertyDdsSequence(
    struct ORXCdrStream *stream, const DISCBuiltinBinaryPropertySeq *sequence) ORX_NOEXCEPT;

/* The bytes the writer produces from an aligned start. */
uint32_t DISCBuiltinDataHolder_getSerializedSize(const struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT;
/* Bytes of the binary property sequence written from offset (or 0). */
uint32_t DISCBuiltin_getBinaryPropertySeqSerializedSizeI(uint32_t offset,
                                                         const DISCBuiltinBinaryPropertySeq *sequence) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltin_getBinaryPropertySeqSerializedSize(const DISCBuiltinBinaryPropertySeq *sequence)
    ORX_NOEXCEPT;
/* Bytes of one element from currentAlignment: 0 when not propagated. */
uint32_t DISCBuiltin_getBinaryPropertySerializedSize(void *endpointData, int32_t includeEncapsulation,
                                                     uint16_t encapsulationId, uint32_t currentAlignment,
                                                     const void *element) ORX_NOEXCEPT;

/* The buffer size a read of the value at the cursor needs; the stream is
 * not moved. 0 when the value is malformed (a string, count or octet run
 * that does not fit the parameter, a string without its NUL) or its size
 * exceeds 2^31 - 1. */
int32_t DISCBuiltin_getDataHolderDeserializedSize(struct ORXCdrStream *stream, uint32_t *size) ORX_NOEXCEPT;

/* Reads the value into one buffer: a pool buffer when pool is given and its
 * buffers hold the size, else a heap buffer. Refuses a data holder that is
 * already filled. Every length, count and string is checked against the
 * parameter in a size pass before the buffer is taken; a value that cannot
 * be read whole is refused and leaves the data holder empty with no buffer
 * taken. Where a value ends inside the last word of the parameter after
 * some entries were read, the data holder keeps those entries and its
 * sequence lengths count only them (no element that was not read is
 * exposed). The stream is left behind the value. */
int32_t DISCBuiltin_deserializeDataHolder(struct DISCBuiltinDataHolder *holder, struct VRAKFastBufferPool *pool,
                                          struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* Frees the buffer of a data holder that was read (to pool for kind 0, the
 * heap for kind 1) and leaves it empty; a data holder without a class id is
 * left alone. An unknown allocation kind, or kind 0 without a pool, fails
 * and leaves the data holder as it was. */
int32_t DISCBuiltin_deleteDataHolder(struct VRAKFastBufferPool *pool,
                                     struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_DataHolderParameters_h */
