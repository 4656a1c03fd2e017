/* The first-generation TypeObject: a type library of type descriptions
 * (structures, unions, enumerations, bitsets, aliases, annotations,
 * collections and modules) plus the type id of the root type.
 *
 * Every reference between descriptions is a type id: a kind and, for a
 * constructed kind, a 64-bit identifier (8 bytes of the MD5 digest of the
 * described type). The records are plain structures; sequences are typed
 * sequences (xcdr/typeObject/Sequence.h).
 *
 * A TypeObject lives in one of two forms:
 *  - on the heap (ORXCdrTypeObject_createFromTypeCode): every library, array
 *    and name is its own heap block owned by the record pointing to it;
 *    ORXCdrTypeObject_delete releases it;
 *  - in one buffer (ORXCdrTypeObjectFactory_deserializeTypeObject and
 *    _duplicateTypeObject, TypeObjectFactory.h): everything is carved from
 *    one buffer, sequences hold loans, and the buffer is released as a whole.
 *    Never finalize a record of this form.
 *
 * Wire form: parameter lists (PL_CDR); see TypeObjectPlugin.cpp.
 */
#ifndef cdr_typeObject_TypeObject_h
#define cdr_typeObject_TypeObject_h

#include <stddef.h>
#include <stdint.h>

#include "cdr/CdrLog.h"
#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"

struct ORXCdrStream;
struct ORXCdrTypeCode;

/* Kinds: type ids, annotation member values and library elements. */
#define ORX_CDR_TYPE_OBJECT_NO_TYPE 0u
#define ORX_CDR_TYPE_OBJECT_BOOLEAN_TYPE 1u
#define ORX_CDR_TYPE_OBJECT_BYTE_TYPE 2u
#define ORX_CDR_TYPE_OBJECT_INT_16_TYPE 3u
#define ORX_CDR_TYPE_OBJECT_UINT_16_TYPE 4u
#define ORX_CDR_TYPE_OBJECT_INT_32_TYPE 5u
#define ORX_CDR_TYPE_OBJECT_UINT_32_TYPE 6u
#define ORX_CDR_TYPE_OBJECT_INT_64_TYPE 7u
#define ORX_CDR_TYPE_OBJECT_UINT_64_TYPE 8u
#define ORX_CDR_TYPE_OBJECT_FLOAT_32_TYPE 9u
#define ORX_CDR_TYPE_OBJECT_FLOAT_64_TYPE 10u
#define ORX_CDR_TYPE_OBJECT_FLOAT_128_TYPE 11u
#define ORX_CDR_TYPE_OBJECT_CHAR_8_TYPE 12u
#define ORX_CDR_TYPE_OBJECT_CHAR_32_TYPE 13u
#define ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE 14u
#define ORX_CDR_TYPE_OBJECT_BITSET_TYPE 15u
#define ORX_CDR_TYPE_OBJECT_ALIAS_TYPE 16u
#define ORX_CDR_TYPE_OBJECT_ARRAY_TYPE 17u
#define ORX_CDR_TYPE_OBJECT_SEQUENCE_TYPE 18u
#define ORX_CDR_TYPE_OBJECT_STRING_TYPE 19u
#define ORX_CDR_TYPE_OBJECT_MAP_TYPE 20u
#define ORX_CDR_TYPE_OBJECT_UNION_TYPE 21u
#define ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE 22u
#define ORX_CDR_TYPE_OBJECT_ANNOTATION_TYPE 23u
#define ORX_CDR_TYPE_OBJECT_INT_8_TYPE 24u
#define ORX_CDR_TYPE_OBJECT_MODULE 24u /* as the kind of a library element */
#define ORX_CDR_TYPE_OBJECT_UINT_8_TYPE 25u

/* Type flags. Neither FINAL nor MUTABLE: extensible. */
#define ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL 0x0001u
#define ORX_CDR_TYPE_OBJECT_TYPE_FLAG_MUTABLE 0x0002u
#define ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FLAT_DATA 0x4000u
#define ORX_CDR_TYPE_OBJECT_TYPE_FLAG_SHMEM_REF 0x8000u
/* Member flags. */
#define ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY 0x0001u
#define ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL 0x0002u
#define ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_POINTER 0x0004u
#define ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_UNION_DEFAULT 0x0008u
#define ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND 0x0010u

/* Bounds: characters of a name or of an annotation string value (without the
 * terminator), elements of a sequence on the wire, nested module levels of a
 * received library. */
#define ORX_CDR_TYPE_OBJECT_NAME_MAX 256u
#define ORX_CDR_TYPE_OBJECT_SEQUENCE_MAX 10000u
#define ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX 32u

/* 1 when kind selects the primitive branch of a type id: 0 to 13, 24, 25. */
#define ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(k) ((uint16_t)(k) <= 13u || (uint16_t)(k) == 24u || (uint16_t)(k) == 25u)

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObjectTypeLibrary;

typedef struct ORXCdrTypeObjectTypeId {
    uint16_t kind;
    union {
        uint16_t primitive_type_id;   /* primitive kinds */
        uint64_t constructed_type_id; /* constructed kinds: the type's hash */
    } value;
} ORXCdrTypeObjectTypeId;

typedef struct ORXCdrTypeObjectAnnotationMemberValue {
    uint16_t kind;
    union {
        uint8_t u8;       /* 1, 2, 12, 24, 25 */
        uint16_t u16;     /* 3, 4, 13 */
        uint32_t u32;     /* 5, 6, 9, 14 */
        uint64_t u64;     /* 7, 8, 10 */
        uint8_t f128[16]; /* 11, raw bytes */
    } value;
    /* Kind 19: wide string, NUL-terminated; at most 256 characters. Owned
     * (heap form: 257 units) and kept across a reset. */
    uint16_t *string_value;
} ORXCdrTypeObjectAnnotationMemberValue;

typedef struct ORXCdrTypeObjectAnnotationUsageMember {
    uint32_t member_id;
    ORXCdrTypeObjectAnnotationMemberValue value;
} ORXCdrTypeObjectAnnotationUsageMember;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectAnnotationUsageMemberSeq, ORXCdrTypeObjectAnnotationUsageMember)
ORX_EXTERN_C_BEGIN

typedef struct ORXCdrTypeObjectAnnotationUsage {
    ORXCdrTypeObjectTypeId type_id;
    ORXCdrTypeObjectAnnotationUsageMemberSeq member;
} ORXCdrTypeObjectAnnotationUsage;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectAnnotationUsageSeq, ORXCdrTypeObjectAnnotationUsage)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectLongSeq, int32_t)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectBoundSeq, uint32_t)
ORX_EXTERN_C_BEGIN

typedef struct ORXCdrTypeObjectTypeProperty {
    uint16_t flag; /* ORX_CDR_TYPE_OBJECT_TYPE_FLAG_* */
    ORXCdrTypeObjectTypeId type_id;
    char *name;
} ORXCdrTypeObjectTypeProperty;

typedef struct ORXCdrTypeObjectType {
    ORXCdrTypeObjectTypeProperty property;
    ORXCdrTypeObjectAnnotationUsageSeq annotation;
} ORXCdrTypeObjectType;

typedef struct ORXCdrTypeObjectMemberProperty {
    uint16_t flag; /* ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_* */
    uint32_t member_id;
    ORXCdrTypeObjectTypeId type_id;
    char *name;
} ORXCdrTypeObjectMemberProperty;

typedef struct ORXCdrTypeObjectMember {
    ORXCdrTypeObjectMemberProperty property;
    ORXCdrTypeObjectAnnotationUsageSeq annotation;
} ORXCdrTypeObjectMember;

typedef struct ORXCdrTypeObjectUnionMember {
    ORXCdrTypeObjectMember parent;
    ORXCdrTypeObjectLongSeq label;
} ORXCdrTypeObjectUnionMember;

typedef struct ORXCdrTypeObjectAnnotationMember {
    ORXCdrTypeObjectMember parent;
    ORXCdrTypeObjectAnnotationMemberValue default_value;
} ORXCdrTypeObjectAnnotationMember;

typedef struct ORXCdrTypeObjectBit {
    int32_t index;
    char *name;
} ORXCdrTypeObjectBit;

typedef struct ORXCdrTypeObjectEnumeratedConstant {
    int32_t value;
    char *name;
} ORXCdrTypeObjectEnumeratedConstant;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectAnnotationMemberSeq, ORXCdrTypeObjectAnnotationMember)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectBitSeq, ORXCdrTypeObjectBit)
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant)
ORX_EXTERN_C_BEGIN

typedef struct ORXCdrTypeObjectStructureType {
    ORXCdrTypeObjectType parent;
    ORXCdrTypeObjectTypeId base_type; /* kind 0, value 0: no base */
    ORXCdrTypeObjectMemberSeq member;
} ORXCdrTypeObjectStructureType;

typedef struct ORXCdrTypeObjectUnionType {
    ORXCdrTypeObjectType parent;
    ORXCdrTypeObjectUnionMemberSeq member; /* the discriminator first */
} ORXCdrTypeObjectUnionType;

typedef struct ORXCdrTypeObjectAnnotationType {
    ORXCdrTypeObjectType parent;
    ORXCdrTypeObjectTypeId base_type;
    ORXCdrTypeObjectAnnotationMemberSeq member;
} ORXCdrTypeObjectAnnotationType;

typedef struct ORXCdrTypeObjectAliasType {
    ORXCdrTypeObjectType parent;
    ORXCdrTypeObjectTypeId base_type;
} ORXCdrTypeObjectAliasType;

typedef struct ORXCdrTypeObjectCollectionType {
    ORXCdrTypeObjectType parent;
    ORXCdrTypeObjectTypeId element_type;
    uint8_t element_shared;
} ORXCdrTypeObjectCollectionType;

typedef struct ORXCdrTypeObjectArrayType {
    ORXCdrTypeObjectCollectionType parent;
    ORXCdrTypeObjectBoundSeq bound; /* one per dimension */
} ORXCdrTypeObjectArrayType;

/* Sequences and strings share the record and its operations. */
typedef struct ORXCdrTypeObjectSequenceType {
    ORXCdrTypeObjectCollectionType parent;
    uint32_t bound;
} ORXCdrTypeObjectSequenceType;
typedef ORXCdrTypeObjectSequenceType ORXCdrTypeObjectStringType;

typedef struct ORXCdrTypeObjectMapType {
    ORXCdrTypeObjectCollectionType parent;
    ORXCdrTypeObjectTypeId key_element_type;
    uint32_t bound;
} ORXCdrTypeObjectMapType;

typedef struct ORXCdrTypeObjectBitSetType {
    ORXCdrTypeObjectType parent;
    uint32_t bit_bound;
    ORXCdrTypeObjectBitSeq bit;
} ORXCdrTypeObjectBitSetType;

typedef struct ORXCdrTypeObjectEnumerationType {
    ORXCdrTypeObjectType parent;
    uint32_t bit_bound;
    ORXCdrTypeObjectEnumeratedConstantSeq constant;
} ORXCdrTypeObjectEnumerationType;

typedef struct ORXCdrTypeObjectModule {
    char *name;
    struct ORXCdrTypeObjectTypeLibrary *library; /* owned; may be null */
} ORXCdrTypeObjectModule;

/* One branch, selected by kind, is valid at a time. */
typedef struct ORXCdrTypeObjectTypeLibraryElement {
    uint16_t kind;
    union {
        ORXCdrTypeObjectEnumerationType enumeration_type; /* 14 */
        ORXCdrTypeObjectBitSetType bitset_type;           /* 15 */
        ORXCdrTypeObjectAliasType alias_type;             /* 16 */
        ORXCdrTypeObjectArrayType array_type;             /* 17 */
        ORXCdrTypeObjectSequenceType sequence_type;       /* 18 */
        ORXCdrTypeObjectStringType string_type;           /* 19 */
        ORXCdrTypeObjectMapType map_type;                 /* 20 */
        ORXCdrTypeObjectUnionType union_type;             /* 21 */
        ORXCdrTypeObjectStructureType structure_type;     /* 22 */
        ORXCdrTypeObjectAnnotationType annotation_type;   /* 23 */
        ORXCdrTypeObjectModule module;                    /* 24 */
    } _u;
} ORXCdrTypeObjectTypeLibraryElement;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement)
ORX_EXTERN_C_BEGIN

typedef struct ORXCdrTypeObjectTypeLibrary {
    ORXCdrTypeObjectTypeLibraryElementSeq element;
} ORXCdrTypeObjectTypeLibrary;

typedef struct ORXCdrTypeObject {
    ORXCdrTypeObjectTypeLibrary *library;
    ORXCdrTypeObjectTypeId the_type;
} ORXCdrTypeObject;

/* ---- Initialize, copy, finalize --------------------------------------------
 * initialize(record, allocate_pointers, allocate_memory): with allocate_memory
 * every name gets 257 bytes (empty), every sequence maximum 1; without it the
 * record is reset in place (names emptied, lengths 0, storage kept).
 * copy(dst, src): deep copy into the destination's existing storage, which
 * must be of the heap form (names of 257 bytes); a name longer than 256
 * characters, or a destination without storage, fails. Copies into a
 * buffer are made by ORXCdrTypeObjectTypeLibrary_copyIntoDesBuffer, which
 * sizes every name's storage for that name.
 * finalize(record): releases what a heap-form record owns. */
#define ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(T)                                                                      \
    ORXDllExport uint8_t T##_initialize(T *self, uint8_t allocatePointers, uint8_t allocateMemory) ORX_NOEXCEPT;       \
    ORXDllExport uint8_t T##_initialize_w_params(T *self, const struct TypeAllocationParams *p) ORX_NOEXCEPT;          \
    ORXDllExport uint8_t T##_copy(T *dst, const T *src) ORX_NOEXCEPT;                                                  \
    ORXDllExport void T##_finalize(T *self) ORX_NOEXCEPT;                                                              \
    ORXDllExport void T##_finalize_w_params(T *self, const struct TypeDeallocationParams *p) ORX_NOEXCEPT;

ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectTypeId)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAnnotationMemberValue)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAnnotationUsageMember)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAnnotationUsage)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectMember)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectUnionMember)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAnnotationMember)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectBit)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectEnumeratedConstant)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectStructureType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectUnionType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAnnotationType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectAliasType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectCollectionType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectArrayType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectSequenceType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectMapType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectBitSetType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectEnumerationType)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectTypeLibraryElement)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObjectTypeLibrary)
ORX_CDR_TYPE_OBJECT_DECLARE_RECORD_OPS(ORXCdrTypeObject)

/* A module's finalize says whether to finalize and free its library. */
ORXDllExport uint8_t ORXCdrTypeObjectModule_initialize(ORXCdrTypeObjectModule *self, uint8_t allocatePointers,
                                                       uint8_t allocateMemory) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObjectModule_copy(ORXCdrTypeObjectModule *dst,
                                                 const ORXCdrTypeObjectModule *src) ORX_NOEXCEPT;
ORXDllExport void ORXCdrTypeObjectModule_finalize(ORXCdrTypeObjectModule *self, uint8_t finalizeLibrary) ORX_NOEXCEPT;

/* The type head of a non-module element (null for a module or a bad kind). */
ORXDllExport ORXCdrTypeObjectType *
ORXCdrTypeObjectTypeLibraryElement_getType(ORXCdrTypeObjectTypeLibraryElement *self) ORX_NOEXCEPT;

ORXDllExport uint8_t ORXCdrTypeObject_get_flat_data_flag(uint16_t typeFlags) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObject_get_shmem_ref_flag(uint16_t typeFlags) ORX_NOEXCEPT;

/* ---- Wire form -------------------------------------------------------------
 * serialize(endpointData, record, stream, serializeEncapsulation,
 * encapsulationId, serializeSample, options): 1 on success. With
 * serializeEncapsulation the 4-byte header is written first (CDR ids mapped
 * to their PL forms; ids 4, 5 and above 11 fail). options: null or a
 * ORXCdrTypeObjectSerializationOptions.
 *
 * The list state (short or extended parameter headers, whether a list end is
 * written) is chosen per top-level call: every entry point starts with the
 * state cleared, which selects the extended form. */
typedef struct ORXCdrTypeObjectSerializationOptions {
    /* 1: type ids of kind 24 or 25 are written as kind 2, value 2. */
    uint8_t octetCompatible;
} ORXCdrTypeObjectSerializationOptions;

ORXDllExport uint8_t ORXCdrTypeObjectPlugin_serialize(void *endpointData, const ORXCdrTypeObject *self,
                                                      struct ORXCdrStream *stream, uint8_t serializeEncapsulation,
                                                      uint16_t encapsulationId, uint8_t serializeSample,
                                                      void *options) ORX_NOEXCEPT;
/* Serialized size from currentAlignment; never less than serialize writes.
 * 1 for an unsupported encapsulation id when the header is included. */
ORXDllExport uint32_t ORXCdrTypeObjectPlugin_getSerializedSampleSize(void *endpointData, uint8_t includeEncapsulation,
                                                                     uint16_t encapsulationId,
                                                                     uint32_t currentAlignment,
                                                                     const ORXCdrTypeObject *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObjectTypeLibraryPlugin_serialize(
    void *endpointData, const ORXCdrTypeObjectTypeLibrary *self, struct ORXCdrStream *stream,
    uint8_t serializeEncapsulation, uint16_t encapsulationId, uint8_t serializeSample, void *options) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrTypeObjectTypeLibraryPlugin_getSerializedSampleSize(
    void *endpointData, uint8_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment,
    const ORXCdrTypeObjectTypeLibrary *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObjectTypeIdPlugin_serialize(void *endpointData, const ORXCdrTypeObjectTypeId *self,
                                                            struct ORXCdrStream *stream, uint8_t serializeEncapsulation,
                                                            uint16_t encapsulationId, uint8_t serializeSample,
                                                            void *options) ORX_NOEXCEPT;
/* Serializes one library element's branch record (the type description
 * without the element's discriminator), as the type-id hash covers it. */
ORXDllExport uint8_t ORXCdrTypeObjectTypeLibraryElement_serializeBranch(const ORXCdrTypeObjectTypeLibraryElement *self,
                                                                        struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport uint32_t
ORXCdrTypeObjectTypeLibraryElement_getBranchSerializedSize(const ORXCdrTypeObjectTypeLibraryElement *self) ORX_NOEXCEPT;

/* ---- Reading into one buffer ---------------------------------------------- */
typedef struct ORXCdrDesBuffer {
    uint64_t bufferSize; /* bytes at bufferStart (64 bits: computed from wire values) */
    char *bufferStart;
    char *nextFree;       /* only grows */
    uint32_t misfitCount; /* requests that did not fit */
} ORXCdrDesBuffer;

/* n bytes aligned to `alignment` (a power of two) from the buffer, or null
 * (the misfit count grows). */
ORXDllExport void *ORXCdrDesBuffer_carve(ORXCdrDesBuffer *self, uint64_t n, uint32_t alignment) ORX_NOEXCEPT;

/* Storage in bytes that the TypeObject body at the stream's cursor needs in
 * one buffer, records included (the size pass). The cursor is left where it
 * was. 0 on malformed data. Every count is checked against its bound and
 * against the bytes that remain before it sizes anything. */
ORXDllExport uint8_t ORXCdrTypeObjectPlugin_getDeserializedSampleSize(struct ORXCdrStream *stream,
                                                                      uint64_t *size) ORX_NOEXCEPT;
/* Carves and reads the TypeObject body at the cursor into buffer (the
 * in-buffer reading); *typeObject receives the carved record. The cursor
 * ends after the body. Clears the buffer first. */
ORXDllExport uint8_t ORXCdrTypeObjectPlugin_deserialize(void *endpointData, ORXCdrTypeObject **typeObject,
                                                        struct ORXCdrStream *stream,
                                                        ORXCdrDesBuffer *buffer) ORX_NOEXCEPT;
/* Carves, for dst, the storage a copy of the in-memory src needs and copies
 * src into it in the same walk, so every name is copied into storage carved
 * for exactly that name. dst is a zero-filled record in the buffer. */
ORXDllExport uint8_t ORXCdrTypeObjectTypeLibrary_copyIntoDesBuffer(ORXCdrTypeObjectTypeLibrary *dst,
                                                                   ORXCdrDesBuffer *buffer,
                                                                   const ORXCdrTypeObjectTypeLibrary *src) ORX_NOEXCEPT;

/* ---- Creation from a TypeCode ---------------------------------------------- */
/* self: a record to fill, or null to allocate one. Null on failure (a
 * construct without a TypeObject counterpart logs warnings, other failures
 * errors). */
ORXDllExport ORXCdrTypeObject *ORXCdrTypeObject_createFromTypeCode(ORXCdrTypeObject *self,
                                                                   const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
/* Finalizes and frees the library, then frees the record (heap form only). */
ORXDllExport void ORXCdrTypeObject_delete(ORXCdrTypeObject *self) ORX_NOEXCEPT;
ORXDllExport void ORXCdrTypeObject_setTranslateUnboundedToZero(uint8_t value) ORX_NOEXCEPT;
/* The type name of a TypeCode into buffer (257 bytes). For a TypeCode kind
 * outside the known kinds the buffer receives the empty string (and the call
 * succeeds), so the caller never reads stale text. */
ORXDllExport uint8_t ORXCdrTypeObject_getNameFromTypeCode(char *buffer, const struct ORXCdrTypeCode *typeCode,
                                                          uint8_t withNamespaces) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_typeObject_TypeObject_h */
