/* TypeCode printing as IDL or XML text, with the annotations of members and
 * typedefs.
 *
 * ORXCdrTypeCodePrint_to_string_w_format renders exactly one type (a member
 * whose type is constructed is shown by its scoped name, not expanded) into
 * a caller's buffer in two passes: without a buffer it returns the length
 * needed, text plus terminator; with a buffer of that size it writes the
 * text. Lines are indented 4 blanks a level. The remaining functions are the
 * steps it is made of; they write into an XML save context and return 1 on
 * success, 0 after logging the failure (the caller then writes no closing
 * text). TypeCodes may be in memory or in serialized form; only in-memory
 * TypeCodes carry annotations, and nothing is printed for them otherwise.
 *
 * No state outside a call: concurrent calls on one TypeCode are safe.
 */
#ifndef cdr_print_TypeCodePrint_h
#define cdr_print_TypeCodePrint_h

#include <stdarg.h>
#include <stdint.h>

#include "log/Export.h"

#define ORX_CDR_TYPECODE_PRINT_IDL 0
#define ORX_CDR_TYPECODE_PRINT_XML 1

struct ORXCdrTypeCode;
struct ORXXCdrTypeCodeAnnotations;
struct ORXXCdrAnnotationParameterValue;
struct ORXXMLSaveContext;

ORX_EXTERN_C_BEGIN

/* The caller's options. */
struct ORXCdrTypeCodePrintFormat {
    /* Base indentation level of every line. */
    int32_t indent;
    /* 1: every enumerator carries its value, implicit or not. */
    uint8_t printOrdinals;
    /* ORX_CDR_TYPECODE_PRINT_IDL or ORX_CDR_TYPECODE_PRINT_XML; any other
     * value fails the call before anything is written. */
    int32_t formatKind;
};

/* size: in, the capacity of str in bytes; out, the required length (text and
 * terminator) when str is null (result 1) or too small (result 0). */
ORXDllExport int32_t ORXCdrTypeCodePrint_to_string_w_format(const struct ORXCdrTypeCode *typeCode, char *str,
                                                            uint32_t *size,
                                                            struct ORXCdrTypeCodePrintFormat format) ORX_NOEXCEPT;

/* ---- Type printers --------------------------------------------------------- */
/* kind: 10 (structure) or 22 (value type or structure with a base). */
ORXDllExport int32_t ORXCdrTypeCodePrint_printValueStruct(const struct ORXCdrTypeCode *typeCode,
                                                          struct ORXXMLSaveContext *context, int32_t formatKind,
                                                          uint32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodePrint_printUnion(const struct ORXCdrTypeCode *typeCode,
                                                    struct ORXXMLSaveContext *context, int32_t formatKind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodePrint_printEnum(const struct ORXCdrTypeCode *typeCode,
                                                   struct ORXXMLSaveContext *context, int32_t formatKind,
                                                   uint8_t printOrdinals) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodePrint_printAlias(const struct ORXCdrTypeCode *typeCode,
                                                    struct ORXXMLSaveContext *context, int32_t formatKind) ORX_NOEXCEPT;
/* The type expression alone: IDL "sequence<long,10>", XML attributes. A
 * sequence whose elements are sequences (directly or through arrays) gets
 * one sequenceMaxLength attribute in XML, the innermost sequence's bound:
 * XML allows an attribute once per element. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printMemberType(const struct ORXCdrTypeCode *typeCode,
                                                         struct ORXXMLSaveContext *context,
                                                         int32_t formatKind) ORX_NOEXCEPT;

/* ---- Shared steps ---------------------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_freeform(struct ORXXMLSaveContext *context, const char *format,
                                                        ...) ORX_NOEXCEPT ORX_PRINTF_LIKE(2, 3);
/* Blanks of level (context indent + level). */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_indent(struct ORXXMLSaveContext *context, int32_t level) ORX_NOEXCEPT;
/* Opens one module per "::" of the type's name; *moduleCount receives their
 * number (the level of the type's own lines). */
ORXDllExport int32_t ORXCdrTypeCodePrint_printModulesOpen(const struct ORXCdrTypeCode *typeCode,
                                                          struct ORXXMLSaveContext *context, int32_t formatKind,
                                                          int32_t *moduleCount) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeCodePrint_printModulesClose(struct ORXXMLSaveContext *context, int32_t formatKind,
                                                           int32_t moduleCount) ORX_NOEXCEPT;
/* IDL: "@final"/"@mutable" line at level; XML: the extensibility attribute. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printExtensibility(const struct ORXCdrTypeCode *typeCode,
                                                            struct ORXXMLSaveContext *context, int32_t formatKind,
                                                            int32_t level) ORX_NOEXCEPT;
/* A member line of a structure or value type at level. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printMember(const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
                                                     struct ORXXMLSaveContext *context, int32_t formatKind,
                                                     int32_t level, uint8_t printVisibility) ORX_NOEXCEPT;
/* The dimensions of an array TypeCode. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printArrayDimensions(const struct ORXCdrTypeCode *typeCode,
                                                              struct ORXXMLSaveContext *context,
                                                              int32_t formatKind) ORX_NOEXCEPT;

/* ---- Annotations ----------------------------------------------------------- */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_member_annotations(struct ORXXMLSaveContext *context,
                                                                  const struct ORXCdrTypeCode *typeCode,
                                                                  uint32_t memberIndex,
                                                                  int32_t formatKind) ORX_NOEXCEPT;
/* The type-level annotations of an alias. */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_annotations(const struct ORXCdrTypeCode *typeCode,
                                                           struct ORXXMLSaveContext *context,
                                                           int32_t formatKind) ORX_NOEXCEPT;
/* unit may be null. typeCode and memberIndex (with isMember) tell which
 * enumeration names an enumerated value. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printAnnotationsI(struct ORXXMLSaveContext *context,
                                                           const struct ORXXCdrTypeCodeAnnotations *annotations,
                                                           int32_t formatKind, uint8_t isKey, uint8_t isOptional,
                                                           uint8_t isMustUnderstand, uint8_t printId, uint32_t id,
                                                           uint8_t printRange, uint8_t printDefault, const char *unit,
                                                           const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
                                                           uint8_t isMember) ORX_NOEXCEPT;
/* name as printed: "@min" in IDL, "min" in XML. */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_annotationParameterValue(
    struct ORXXMLSaveContext *context, int32_t formatKind, const char *name,
    const struct ORXXCdrAnnotationParameterValue *value, const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
    uint8_t isMember) ORX_NOEXCEPT;
/* Character and wide-string values, through a temporary heap string. */
ORXDllExport int32_t ORXCdrTypeCodePrint_print_annotationParameterValueI(
    struct ORXXMLSaveContext *context, const struct ORXXCdrAnnotationParameterValue *value) ORX_NOEXCEPT;
/* A string value (or unit), escaped for the format; null prints nothing. */
ORXDllExport int32_t ORXCdrTypeCodePrint_printStringAnnotationParameterValue(struct ORXXMLSaveContext *context,
                                                                             int32_t formatKind,
                                                                             const char *text) ORX_NOEXCEPT;
/* *isNonDefault: the member's id differs from the one it would get
 * implicitly. */
ORXDllExport int32_t ORXCdrTypeCodePrint_pidIsNonDefault(const struct ORXCdrTypeCode *typeCode, uint32_t id,
                                                         uint32_t memberIndex, uint8_t *isNonDefault) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_print_TypeCodePrint_h */
