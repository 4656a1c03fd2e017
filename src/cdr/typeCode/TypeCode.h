/* TypeCode operations of the CDR module over both forms of a TypeCode: the
 * in-memory record (xcdr/typeCode/TypeCode.h) and the serialized CDR form
 * that builtin publication and subscription data carry, told apart by the
 * mark bit of the first word.
 *
 * Accessors on a serialized TypeCode walk its bytes in place: they copy and
 * allocate nothing, zero the padding bytes they step over (the bytes must be
 * writable), and fail quietly when a step leaves the TypeCode's declared
 * length. A nested TypeCode that an accessor returns has been checked to lie
 * wholly inside its parent, so it is itself a TypeCode every accessor takes.
 *
 * Results are 1 (success) or 0 (failure) unless a pointer is returned (null
 * on failure); out values are written only on success.
 *
 * Serialized TypeCode layout (one byte order, alignment from its first byte):
 *   u32 kind word (kind | final/mutable flags | 0x80000000), u16 length L of
 *   what follows; then by kind: struct/enum: name, u32 count, members;
 *   union: name, i32 default index, discriminator TypeCode, count, members;
 *   value: name, i16 modifier, base TypeCode, count, members; string and
 *   wide string: u32 bound; sequence: u32 bound, element TypeCode; array:
 *   u32 n, n u32 dimensions, element TypeCode; alias: name, u8 isPointer,
 *   aliased TypeCode. Each member is a u16 length then its fields.
 */
#ifndef cdr_typeCode_TypeCode_h
#define cdr_typeCode_TypeCode_h

#include <stddef.h>
#include <stdint.h>

#include "cdr/CdrLog.h"
#include "log/Export.h"
#include "xcdr/typeCode/TypeCode.h"

struct ORXCdrStream;
struct VRAKFastBufferPool;

/* Serialized TypeCodes never nest deeper than this; deeper (hostile) input
 * fails instead of exhausting the stack of the walkers. */
#define ORX_CDR_TYPECODE_MAX_DEPTH 128u

/* Largest serialized TypeCode: the length field is 16 bits. */
#define ORX_CDR_TYPECODE_MAX_STREAM_SIZE 65535u

ORX_EXTERN_C_BEGIN

/* ---- Form and kind --------------------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCode_hasCdrRepresentation(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_kindFunc(const struct ORXCdrTypeCode *self, ORXCdrTCKind *kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_kind_ex(const struct ORXCdrTypeCode *self, uint32_t *word,
                                                int32_t onlyKind) ORX_NOEXCEPT;
ORXDllExport const char *ORXCdrTypeCode_get_name(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
/* The kind after following aliases; 0 when an alias's content is missing. */
ORXDllExport ORXCdrTCKind ORXCdrTypeCode_get_resolved_kind(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;

/* ---- Members --------------------------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCode_get_member_countFunc(const struct ORXCdrTypeCode *self,
                                                         uint32_t *count) ORX_NOEXCEPT;
/* In memory only (null for a serialized TypeCode). */
ORXDllExport struct ORXCdrTypeCodeMember *ORXCdrTypeCode_get_member(const struct ORXCdrTypeCode *self,
                                                                    uint32_t index) ORX_NOEXCEPT;
ORXDllExport const char *ORXCdrTypeCode_get_member_nameFunc(const struct ORXCdrTypeCode *self,
                                                            uint32_t index) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeCode *ORXCdrTypeCode_get_member_typeFunc(const struct ORXCdrTypeCode *self,
                                                                       uint32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_label_count(const struct ORXCdrTypeCode *self, uint32_t index,
                                                           uint32_t *count) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_label(const struct ORXCdrTypeCode *self, uint32_t index,
                                                     uint32_t labelIndex, int32_t *label) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_ordinal(const struct ORXCdrTypeCode *self, uint32_t index,
                                                       int32_t *ordinal) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_flags(const struct ORXCdrTypeCode *self, uint32_t index,
                                                     uint8_t *flags) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_member_key(const struct ORXCdrTypeCode *self, uint32_t index,
                                                  uint8_t *isKey) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_member_required(const struct ORXCdrTypeCode *self, uint32_t index,
                                                       uint8_t *isRequired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_member_optional(const struct ORXCdrTypeCode *self, uint32_t index,
                                                       uint8_t *isOptional) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_member_pointer(const struct ORXCdrTypeCode *self, uint32_t index,
                                                      uint8_t *isPointer) ORX_NOEXCEPT;
/* Fails on a serialized TypeCode, which carries no must-understand setting. */
ORXDllExport int32_t ORXCdrTypeCode_is_member_must_understand(const struct ORXCdrTypeCode *self, uint32_t index,
                                                              uint8_t *mustUnderstand) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_member_bitfield(const struct ORXCdrTypeCode *self, uint32_t index,
                                                       uint8_t *isBitfield) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_bitfield_bits(const struct ORXCdrTypeCode *self, uint32_t index,
                                                             int16_t *bits) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_member_visibility(const struct ORXCdrTypeCode *self, uint32_t index,
                                                          int16_t *visibility) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_representation_id(const struct ORXCdrTypeCode *self, uint32_t index,
                                                          uint32_t *id) ORX_NOEXCEPT;

/* ---- Kind-specific fields ---------------------------------------------------- */
ORXDllExport struct ORXCdrTypeCode *
ORXCdrTypeCode_get_discriminator_type(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_default_index(const struct ORXCdrTypeCode *self, int32_t *index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_length(const struct ORXCdrTypeCode *self, uint32_t *length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_array_dimension_count(const struct ORXCdrTypeCode *self,
                                                              uint32_t *count) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_array_dimension(const struct ORXCdrTypeCode *self, uint32_t index,
                                                        uint32_t *dimension) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeCode *ORXCdrTypeCode_get_content_type(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_alias_pointer(const struct ORXCdrTypeCode *self,
                                                     uint8_t *isPointer) ORX_NOEXCEPT;
/* A struct answers the constant null TypeCode. */
ORXDllExport struct ORXCdrTypeCode *
ORXCdrTypeCode_get_concrete_base_type(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_type_modifier(const struct ORXCdrTypeCode *self,
                                                      int16_t *modifier) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_valuetype(const struct ORXCdrTypeCode *self, uint8_t *isValueType) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_extensibility_kind(const struct ORXCdrTypeCode *self,
                                                           ORXCdrExtensibilityKind *kind) ORX_NOEXCEPT;
ORXDllExport int32_t
ORXCdrTypeCode_get_extensibility_kind_with_node(const struct ORXCdrTypeCode *self, ORXCdrExtensibilityKind *kind,
                                                struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_hasNonDefaultStringMaxLength(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_indexed(const struct ORXCdrTypeCode *self, int32_t *isIndexed) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_flat_data_language_binding(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_shmem_ref_transfer_mode(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_setTypeCodeExtendedFlagsFromTypeObjectFlags(
    struct ORXCdrTypeCode *self, const uint16_t *typeObjectFlags) ORX_NOEXCEPT;
/* In memory only (null for a serialized TypeCode). */
ORXDllExport struct ORXXCdrTypeCodeAnnotations *
ORXCdrTypeCode_get_annotations(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrTypeCodeAnnotations *ORXCdrTypeCode_get_memberAnnotations(const struct ORXCdrTypeCode *self,
                                                                                     uint32_t index) ORX_NOEXCEPT;

/* ---- Equality and lookups ---------------------------------------------------- */
/* 1 when the comparison could be made (*isEqual then holds the answer). */
ORXDllExport int32_t ORXCdrTypeCode_equal(const struct ORXCdrTypeCode *self, const struct ORXCdrTypeCode *other,
                                          uint8_t *isEqual) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_equal_with_node(const struct ORXCdrTypeCode *self,
                                                    const struct ORXCdrTypeCode *other, uint8_t *isEqual,
                                                    struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_find_member_by_label(const struct ORXCdrTypeCode *self, uint32_t *index,
                                                         int32_t label) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(const struct ORXCdrTypeCode *self,
                                                                         uint8_t *found, uint32_t *index,
                                                                         int32_t ordinal,
                                                                         const char *name) ORX_NOEXCEPT;
/* buffer: 256 bytes. */
ORXDllExport int32_t ORXCdrTypeCode_get_enum_member_name(char *buffer, const struct ORXCdrTypeCode *self,
                                                         uint32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_enum_member_name_from_ordinal(char *buffer, const struct ORXCdrTypeCode *self,
                                                                      int32_t ordinal) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_get_union_label_name(char *buffer, const struct ORXCdrTypeCode *self,
                                                         const struct ORXCdrTypeCode *discriminator, uint32_t index,
                                                         uint32_t labelIndex) ORX_NOEXCEPT;

/* ---- Serialized TypeCodes ------------------------------------------------------ */
/* The signature of a type plug-in's serialize function; only self, stream and
 * maxSize are used. */
ORXDllExport int32_t ORXCdrTypeCode_serialize(void *endpointData, const struct ORXCdrTypeCode *self,
                                              struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                              uint16_t encapsulationId, int32_t serializeSample,
                                              void *maxSize) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrTypeCode_get_serialized_size(uint32_t offset,
                                                         const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_serializable(const struct ORXCdrTypeCode *self,
                                                    uint8_t *isSerializable) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_serializable_with_node(const struct ORXCdrTypeCode *self,
                                                              uint8_t *isSerializable,
                                                              struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
/* The buffer stored in *typeCode comes from pool; the caller returns it. */
ORXDllExport int32_t ORXCdrTypeCode_deserialize(struct ORXCdrTypeCode **typeCode, struct ORXCdrStream *stream,
                                                struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrTypeCode_get_stream_length(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
/* Freed with ORXOsapiHeap_freeArray. */
ORXDllExport struct ORXCdrTypeCode *ORXCdrTypeCode_create_stream(uint32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_initialize_stream(void *buffer, uint32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_copy_stream(struct ORXCdrTypeCode *destination,
                                                const struct ORXCdrTypeCode *source) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_is_keyed(const struct ORXCdrTypeCode *self, uint8_t *isKeyed) ORX_NOEXCEPT;
/* Releases an in-memory TypeCode tree (a serialized one is left alone). */
ORXDllExport void ORXCdrTypeCode_destroyTypeCode(struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
/* Without size: writes a default-valued sample at the stream's cursor
 * (parameterized must be 0). With size: adds the sample's size to *size,
 * the current offset, counting parameter headers when parameterized.
 * Size mode measures each array once per start offset modulo 8 and fails
 * (0, *size unchanged) past 2^20 element visits: only a TypeCode built to
 * multiply the work (arrays nested in arrays) gets there. */
ORXDllExport int32_t ORXCdrTypeCode_initSerializedSample(const struct ORXCdrTypeCode *self, int32_t parameterized,
                                                         uint32_t *size, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* memberType and memberId may be null. */
ORXDllExport int32_t ORXCdrTypeCode_selectDefaultDiscriminator(const struct ORXCdrTypeCode *self,
                                                               struct ORXCdrTypeCode **memberType, int32_t *value,
                                                               uint32_t *memberId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_typeCode_TypeCode_h */
