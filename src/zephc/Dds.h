/* The C-callable DDS services that the generated types of the libraries
 * above the core (monitoring, RPC headers, distributed logger) call: strings,
 * the sequences of primitives and strings with their inline-memory forms,
 * the primitive TypeCodes and the default allocation records. Each is a
 * thin layer over the core: strings over the XCDR string helpers, sequences
 * are instances of the core's typed sequence, the TypeCodes and the
 * sequence access information are the core's own records.
 *
 * The type plug-ins of the generated types take from here the encapsulation
 * ids, the process-wide program sets of the TypeCode factory and the text
 * of a serialized sample (dynamic data); their plug-in functions are
 * declared and defined with zephc/DdsTypePlugin.h.
 *
 * Later services (typed readers and writers) are added here as the code
 * that calls them is built.
 */
#ifndef zephc_Dds_h
#define zephc_Dds_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

ORX_EXTERN_C_BEGIN

/* ---- Strings ---------------------------------------------------------------- */

/* An empty string with room for n characters and the terminator, or null. */
ORXDllExport char *DDS_String_alloc(size_t n) ORX_NOEXCEPT;
/* Releases a string of these operations or of the core's string copies;
 * nothing for null. */
ORXDllExport void DDS_String_free(char *s) ORX_NOEXCEPT;
/* Makes *s a copy of src, reallocating; returns *s, null on failure (a null
 * src frees *s and leaves null). */
ORXDllExport char *DDS_String_replace(char **s, const char *src) ORX_NOEXCEPT;

/* ---- Sequences of primitives and strings ------------------------------------ */

/* The element of a string sequence. */
typedef char *DDS_String;

/* Instances of the typed sequence (xcdr/typeObject/Sequence.h), each with
 * the inline-memory forms. The string sequence's elements are strings of
 * DDS_String_alloc (heap forms) or of the area (inline-memory forms). */
#define DDS_SEQUENCES(X)                                                                                               \
    X(DDS_UInt8Seq, uint8_t)                                                                                           \
    X(DDS_ShortSeq, int16_t)                                                                                           \
    X(DDS_UnsignedShortSeq, uint16_t)                                                                                  \
    X(DDS_LongSeq, int32_t)                                                                                            \
    X(DDS_UnsignedLongSeq, uint32_t)                                                                                   \
    X(DDS_StringSeq, DDS_String)
ORX_EXTERN_C_END

#define DDS_DECLARE_SEQUENCE(SEQ, T) ORX_XCDR_SEQUENCE_DECLARE(SEQ, T) ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(SEQ, T)
DDS_SEQUENCES(DDS_DECLARE_SEQUENCE)

ORX_EXTERN_C_BEGIN

/* ---- TypeCodes -------------------------------------------------------------- */

/* The primitive TypeCodes are the core's own records: they exist before any
 * generated TypeCode is completed and live for the process. */
#define DDS_g_tc_boolean ORXXCdr_g_tc_boolean
#define DDS_g_tc_octet ORXXCdr_g_tc_octet
#define DDS_g_tc_uint8 ORXXCdr_g_tc_uint8
#define DDS_g_tc_short ORXXCdr_g_tc_short
#define DDS_g_tc_ushort ORXXCdr_g_tc_ushort
#define DDS_g_tc_long ORXXCdr_g_tc_long
#define DDS_g_tc_ulong ORXXCdr_g_tc_ulong
#define DDS_g_tc_longlong ORXXCdr_g_tc_longlong
#define DDS_g_tc_ulonglong ORXXCdr_g_tc_ulonglong
#define DDS_g_tc_float ORXXCdr_g_tc_float
/* The sample access information of every sequence TypeCode. */
#define DDS_g_sai_seq ORXXCdr_g_sai_seq

/* ---- Default allocation records ---------------------------------------------- */

/* {allocate pointers, no optional members, allocate memory}: the
 * monitoring samples start with their optional members absent. */
extern ORXDllVariable const struct TypeAllocationParams DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
/* {delete pointers, delete optional members}. */
extern ORXDllVariable const struct TypeDeallocationParams DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT;

/* ---- Return codes and data representations ---------------------------------- */

typedef int32_t DDS_ReturnCode_t;
#define DDS_RETCODE_OK 0
#define DDS_RETCODE_ERROR 1
#define DDS_RETCODE_UNSUPPORTED 2
#define DDS_RETCODE_BAD_PARAMETER 3
#define DDS_RETCODE_OUT_OF_RESOURCES 5

typedef int16_t DDS_DataRepresentationId_t;
#define DDS_XCDR_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)0)
#define DDS_XCDR2_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)2)
/* The TypeCode chooses (DDS_TypeCode_get_native_encapsulation). */
#define DDS_AUTO_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)-1)

/* The encapsulation id this machine writes for a sample of tc in the given
 * representation, following the type's extensibility (XCDR: CDR_LE, or
 * PL_CDR_LE for a mutable type; XCDR2: CDR2_LE, D_CDR2_LE or PL_CDR2_LE for
 * final, appendable and mutable types). AUTO takes XCDR when the type allows
 * it (bit 0 of its allowed-representation mask), else XCDR2. 0xFFFF when
 * tc is null, the representation is unknown or the type does not allow
 * it. */
ORXDllExport uint16_t DDS_TypeCode_get_native_encapsulation(const struct ORXCdrTypeCode *tc,
                                                            DDS_DataRepresentationId_t representation) ORX_NOEXCEPT;

/* ---- TypeCode factory: the process-wide list of program sets --------------- */

struct ORXXCdrInterpreterPrograms;
struct ORXXCdrInterpreterProgramsGenProperty;
typedef struct DDS_TypeCodeFactory DDS_TypeCodeFactory;

/* The process-wide factory; never null. */
ORXDllExport DDS_TypeCodeFactory *DDS_TypeCodeFactory_get_instance(void) ORX_NOEXCEPT;
/* The program set of (tc, properties, kinds), the interpreter's program
 * kind mask: one set per such triple (every field of the properties
 * counts) for the process, generated on the
 * first request (under the factory's lock) and handed back unchanged
 * afterwards without locking. The factory owns it: the caller never
 * releases it. Null on a null argument or when generation fails (a later
 * call tries again). */
ORXDllExport struct ORXXCdrInterpreterPrograms *
DDS_TypeCodeFactory_assert_programs_in_global_list(DDS_TypeCodeFactory *factory, const struct ORXCdrTypeCode *tc,
                                                   const struct ORXXCdrInterpreterProgramsGenProperty *properties,
                                                   uint32_t kinds) ORX_NOEXCEPT;

/* ---- Dynamic data: serialized samples as text ------------------------------- */

typedef struct DDS_DynamicData DDS_DynamicData;

typedef struct DDS_DynamicDataProperty_t {
    /* Largest CDR buffer DDS_DynamicData_from_cdr_buffer accepts; negative:
     * no limit. */
    int32_t buffer_max_size;
} DDS_DynamicDataProperty_t;
extern ORXDllVariable const DDS_DynamicDataProperty_t DDS_DYNAMIC_DATA_PROPERTY_DEFAULT;

typedef enum DDS_PrintFormatKind {
    DDS_DEFAULT_PRINT_FORMAT = 0,
    DDS_XML_PRINT_FORMAT = 1,
    DDS_JSON_PRINT_FORMAT = 2
} DDS_PrintFormatKind;

/* What a caller asks for. Only DDS_DEFAULT_PRINT_FORMAT is rendered. */
typedef struct DDS_PrintFormatProperty {
    DDS_PrintFormatKind kind;
    /* Nested members on lines of their own, indented; else one line. */
    uint8_t pretty_print;
    /* Enumerations by value instead of by enumerator name. */
    uint8_t enum_as_int;
    /* The type's name on the first line. */
    uint8_t include_root_elements;
} DDS_PrintFormatProperty;

/* The formatter's settings, from DDS_PrintFormatProperty_to_print_format. */
typedef struct DDS_PrintFormat {
    uint8_t prettyPrint;
    uint8_t enumAsInt;
    uint8_t includeRoot;
} DDS_PrintFormat;

/* A dynamic data object of a TypeCode whose language binding is attached
 * (sample access and type plug-in information, as the generated types
 * have); null otherwise, on a null argument or without memory. */
ORXDllExport DDS_DynamicData *DDS_DynamicData_new(const struct ORXCdrTypeCode *tc,
                                                  const DDS_DynamicDataProperty_t *property) ORX_NOEXCEPT;
/* Accepts null. */
ORXDllExport void DDS_DynamicData_delete(DDS_DynamicData *data) ORX_NOEXCEPT;
/* Reads one serialized sample (its encapsulation header first) into data,
 * replacing what it held. BAD_PARAMETER on a null argument or a buffer over
 * the property's limit, ERROR when the bytes do not hold a sample of the
 * type (data then holds an empty sample). */
ORXDllExport DDS_ReturnCode_t DDS_DynamicData_from_cdr_buffer(DDS_DynamicData *data, const char *buffer,
                                                              uint32_t length) ORX_NOEXCEPT;
/* BAD_PARAMETER on a null argument, UNSUPPORTED for the XML and JSON kinds. */
ORXDllExport DDS_ReturnCode_t DDS_PrintFormatProperty_to_print_format(const DDS_PrintFormatProperty *property,
                                                                      DDS_PrintFormat *format) ORX_NOEXCEPT;
/* The sample as text, one "name: value" per member (see
 * docs/generated-types.md). *size is the room at str on entry and the
 * text's size with its terminator on return. A null str only measures. When
 * the room is short nothing is written and OUT_OF_RESOURCES is answered;
 * nothing is ever written past the room. BAD_PARAMETER on a null data,
 * size or format. */
ORXDllExport DDS_ReturnCode_t DDS_DynamicDataFormatter_to_string_w_format(const DDS_DynamicData *data, char *str,
                                                                          uint32_t *size,
                                                                          const DDS_PrintFormat *format) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
/* For the .cpp files that define generated types of these families
 * (GeneratedTypeEngine.h): the families' defaults, read at every call, and
 * the sequences above as members. */
#include "xcdr/typeObject/GeneratedTypeEngine.h"

#define ORX_GENTYPE_ALLOCATION_DEFAULT_DDS_Monitoring_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_DDS_Monitoring_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_ALLOCATION_DEFAULT_dds_rpc_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_dds_rpc_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_ALLOCATION_DEFAULT_ORX_DL_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ORX_DL_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

#define DDS_DECLARE_SEQUENCE_OPS(SEQ, T) ORXDllVariable ORX_XTYPES_DECLARE_SEQUENCE_OPS(SEQ)
DDS_SEQUENCES(DDS_DECLARE_SEQUENCE_OPS)
#endif

#endif /* zephc_Dds_h */
