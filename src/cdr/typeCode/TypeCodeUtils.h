/* The smaller TypeCode operations of the cdr module: accessors and the label
 * setter of one in-memory member record, the annotation operations that
 * serve TypeCodes of either form (initialising, copying, parsing values from
 * text), the whole-type tests of type registration (external members,
 * inheritance) and the name lookups of the printers.
 *
 * Results are 1 (success) or 0 (failure); out values are written only on
 * success unless stated otherwise. Walks carry a visited list (start with
 * null) and stop at ORX_CDR_TYPECODE_MAX_DEPTH levels.
 */
#ifndef cdr_typeCode_TypeCodeUtils_h
#define cdr_typeCode_TypeCodeUtils_h

#include <stdint.h>

#include "cdr/typeCode/TypeCode.h"
#include "log/Export.h"
#include "xcdr/typeCode/TypeCode.h"

ORX_EXTERN_C_BEGIN

/* ---- One in-memory member record ------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCodeMember_get_label_count(const struct ORXCdrTypeCodeMember *self,
                                                          uint32_t *count) ORX_NOEXCEPT;
/* The inline label when labelCount is 1, else labels[index] (index checked). */
ORXDllExport int32_t ORXCdrTypeCodeMember_get_label(const struct ORXCdrTypeCodeMember *self, int32_t *label,
                                                    uint32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_get_ordinal(const struct ORXCdrTypeCodeMember *self,
                                                      int32_t *ordinal) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_is_pointer(const struct ORXCdrTypeCodeMember *self,
                                                     uint8_t *isPointer) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_is_bitfield(const struct ORXCdrTypeCodeMember *self,
                                                      uint8_t *isBitfield) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_get_bitfield_bits(const struct ORXCdrTypeCodeMember *self,
                                                            int16_t *bits) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_get_visibility(const struct ORXCdrTypeCodeMember *self,
                                                         int16_t *visibility) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_get_flags(const struct ORXCdrTypeCodeMember *self,
                                                    uint8_t *flags) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_is_key(const struct ORXCdrTypeCodeMember *self, uint8_t *isKey) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_is_required(const struct ORXCdrTypeCodeMember *self,
                                                      uint8_t *isRequired) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeMember_is_must_understand(const struct ORXCdrTypeCodeMember *self,
                                                             uint8_t *mustUnderstand) ORX_NOEXCEPT;
/* count 0 or 1: the label goes inline. Above 1: copied into an owned array
 * (copy set) or the caller's heap array (allocateArray) is adopted. */
ORXDllExport int32_t ORXCdrTypeCodeMember_set_labels(struct ORXCdrTypeCodeMember *self, int32_t *labels, uint32_t count,
                                                     int32_t copy) ORX_NOEXCEPT;

/* ---- Annotations over both forms ------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCodeMember_initializeAnnotations(struct ORXCdrTypeCodeMember *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_initializeAnnotations(struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_copyAnnotations(struct ORXCdrTypeCode *destination,
                                                    const struct ORXCdrTypeCode *source) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_copyMemberAnnotations(struct ORXCdrTypeCode *destination,
                                                          const struct ORXCdrTypeCode *source,
                                                          uint32_t memberIndex) ORX_NOEXCEPT;
/* Every text may be null. */
ORXDllExport int32_t ORXCdrTypeCode_parse_annotations(struct ORXCdrTypeCode *self, ORXCdrTCKind kind,
                                                      const char *defaultText, const char *minText, const char *maxText,
                                                      const char *unitText) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_parse_member_annotations(struct ORXCdrTypeCode *self, uint32_t memberIndex,
                                                             ORXCdrTCKind kind, const char *defaultText,
                                                             const char *minText, const char *maxText,
                                                             const char *unitText) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCode_parseAnnotationValues(struct ORXXCdrTypeCodeAnnotations *block, ORXCdrTCKind kind,
                                                          const char *defaultText, const char *minText,
                                                          const char *maxText, const char *unitText) ORX_NOEXCEPT;
/* An earlier text held by value is released first. */
ORXDllExport int32_t ORXCdrTypeCode_parseAnnotationValue(struct ORXXCdrAnnotationParameterValue *value,
                                                         ORXCdrTCKind kind, const char *text) ORX_NOEXCEPT;

/* ---- Whole-type tests (either form) ------------------------------------------ */
ORXDllExport int32_t ORXCdrTypeCodeUtils_type_has_external_members(const struct ORXCdrTypeCode *self,
                                                                   int32_t *hasExternal) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeUtils_type_has_external_members_with_node(
    const struct ORXCdrTypeCode *self, int32_t *hasExternal, struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodeUtils_type_uses_inheritance(const struct ORXCdrTypeCode *self,
                                                               int32_t *usesInheritance) ORX_NOEXCEPT;
ORXDllExport int32_t
ORXCdrTypeCodeUtils_type_uses_inheritance_with_node(const struct ORXCdrTypeCode *self, int32_t *usesInheritance,
                                                    struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;

/* ---- Name lookups: the row's text, or "" when no row has the key -------------- */
/* selector 0: classic names ("long"); 1: IDL4 names ("int32"). */
ORXDllExport const char *ORXCdrTypeCodeUtils_getKindName(ORXCdrTCKind kind, int32_t selector) ORX_NOEXCEPT;
ORXDllExport const char *ORXCdrTypeCodeUtils_getExtensibilityName(uint32_t kind) ORX_NOEXCEPT;
ORXDllExport const char *ORXCdrTypeCodeUtils_getVisibilityName(int16_t visibility) ORX_NOEXCEPT;
ORXDllExport const char *ORXCdrTypeCodeUtils_getModifierName(int16_t modifier) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_typeCode_TypeCodeUtils_h */
