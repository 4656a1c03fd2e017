/* The C-callable DDS services that the generated types of the libraries
 * above the core (monitoring, RPC headers, distributed logger) call: strings,
 * the sequences of primitives and strings with their inline-memory forms,
 * the primitive TypeCodes and the default allocation records. Each is a
 * thin layer over the core: strings over the XCDR string helpers, sequences
 * are instances of the core's typed sequence, the TypeCodes and the
 * sequence access information are the core's own records.
 *
 * Later services (type plug-ins, dynamic data, typed readers and writers)
 * are added here as the code that calls them is built.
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
