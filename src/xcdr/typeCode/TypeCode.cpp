/* The constant primitive TypeCodes and the per-kind size and alignment
 * tables.
 *
 * The constants are read-only and shared by every thread; they are never
 * released (ORXXCdrTypeCode_destroyTypeCode skips them by kind, and skips
 * ORXCdr_g_tc_null/ORXXCdr_g_tc_null by address). Two sets exist because
 * the CDR and XCDR code each name their own; they hold the same values.
 */
#include "xcdr/typeCode/TypeCode.h"

/* The block that ORXXCdrTypeCodeAnnotations_initialize produces: no values,
 * no unit, XCDR and XCDR2 allowed, auxKind 2, memberSetting 1. */
#define ORX_XCDR_TC_INITIAL_ANNOTATIONS                                                                                \
    {                                                                                                                  \
        {0u, {0}}, {0u, {0}}, {0u, {0}}, nullptr,                                                                      \
            ORX_XCDR_REPRESENTATION_MASK_XCDR | ORX_XCDR_REPRESENTATION_MASK_XCDR2, 2u, 0u, nullptr, nullptr, 0u, 0u,  \
            1u, 0u, 0u, 0u                                                                                             \
    }

#define ORX_XCDR_TC_CONSTANT(KIND)                                                                                     \
    {                                                                                                                  \
        (KIND), 0u, -1, nullptr, nullptr, 0u, 0u, nullptr, 0u, nullptr, 0, ORX_XCDR_TC_INITIAL_ANNOTATIONS, 0u,        \
            nullptr, nullptr                                                                                           \
    }

const struct ORXCdrTypeCode ORXCdr_g_tc_null = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_NULL);
const struct ORXCdrTypeCode ORXCdr_g_tc_short = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_SHORT);
const struct ORXCdrTypeCode ORXCdr_g_tc_ushort = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_USHORT);
const struct ORXCdrTypeCode ORXCdr_g_tc_long = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONG);
const struct ORXCdrTypeCode ORXCdr_g_tc_ulong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_ULONG);
const struct ORXCdrTypeCode ORXCdr_g_tc_longlong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONGLONG);
const struct ORXCdrTypeCode ORXCdr_g_tc_ulonglong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_ULONGLONG);
const struct ORXCdrTypeCode ORXCdr_g_tc_float = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_FLOAT);
const struct ORXCdrTypeCode ORXCdr_g_tc_double = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_DOUBLE);
const struct ORXCdrTypeCode ORXCdr_g_tc_longdouble = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONGDOUBLE);
const struct ORXCdrTypeCode ORXCdr_g_tc_boolean = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_BOOLEAN);
const struct ORXCdrTypeCode ORXCdr_g_tc_char = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_CHAR);
const struct ORXCdrTypeCode ORXCdr_g_tc_wchar = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_WCHAR);
const struct ORXCdrTypeCode ORXCdr_g_tc_octet = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_OCTET);
const struct ORXCdrTypeCode ORXCdr_g_tc_int8 = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_INT8);
const struct ORXCdrTypeCode ORXCdr_g_tc_uint8 = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_UINT8);

const struct ORXCdrTypeCode ORXXCdr_g_tc_null = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_NULL);
const struct ORXCdrTypeCode ORXXCdr_g_tc_short = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_SHORT);
const struct ORXCdrTypeCode ORXXCdr_g_tc_ushort = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_USHORT);
const struct ORXCdrTypeCode ORXXCdr_g_tc_long = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONG);
const struct ORXCdrTypeCode ORXXCdr_g_tc_ulong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_ULONG);
const struct ORXCdrTypeCode ORXXCdr_g_tc_longlong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONGLONG);
const struct ORXCdrTypeCode ORXXCdr_g_tc_ulonglong = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_ULONGLONG);
const struct ORXCdrTypeCode ORXXCdr_g_tc_float = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_FLOAT);
const struct ORXCdrTypeCode ORXXCdr_g_tc_double = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_DOUBLE);
const struct ORXCdrTypeCode ORXXCdr_g_tc_longdouble = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_LONGDOUBLE);
const struct ORXCdrTypeCode ORXXCdr_g_tc_boolean = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_BOOLEAN);
const struct ORXCdrTypeCode ORXXCdr_g_tc_char = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_CHAR);
const struct ORXCdrTypeCode ORXXCdr_g_tc_wchar = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_WCHAR);
const struct ORXCdrTypeCode ORXXCdr_g_tc_octet = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_OCTET);
const struct ORXCdrTypeCode ORXXCdr_g_tc_int8 = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_INT8);
const struct ORXCdrTypeCode ORXXCdr_g_tc_uint8 = ORX_XCDR_TC_CONSTANT(ORX_CDR_TK_UINT8);

/* Columns: kinds 0..24. Row 0 XCDR1, row 1 XCDR2: a wide character takes 4
 * bytes under XCDR1 and 2 under XCDR2; 8-byte values and long double align
 * to 8 under XCDR1 and to 4 under XCDR2. */
const int32_t ORXXCdr_TCKind_g_primitiveCdrSizes[2][ORX_CDR_TK_COUNT] = {
    /* 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18  19 20 21 22 23 24 */
    {0, 2, 4, 2, 4, 4, 8, 1, 1, 1, 0, 0, 4, 0, 0, 0, 0, 8, 8, 16, 4, 0, 0, 1, 1},
    {0, 2, 4, 2, 4, 4, 8, 1, 1, 1, 0, 0, 4, 0, 0, 0, 0, 8, 8, 16, 2, 0, 0, 1, 1},
};

const int32_t ORXXCdr_TCKind_g_primitiveCdrAlignments[2][ORX_CDR_TK_COUNT] = {
    {0, 2, 4, 2, 4, 4, 8, 1, 1, 1, 0, 0, 4, 0, 0, 0, 0, 8, 8, 8, 4, 0, 0, 1, 1},
    {0, 2, 4, 2, 4, 4, 4, 1, 1, 1, 0, 0, 4, 0, 0, 0, 0, 4, 4, 4, 2, 0, 0, 1, 1},
};

/* In memory a string or wide string is a pointer and a wide character is
 * 16 bits. */
const int32_t ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_COUNT] = {
    0, 2, 4, 2, 4, 4, 8, 1, 1, 1, 0, 0, 4, 8, 0, 0, 0, 8, 8, 16, 2, 8, 0, 1, 1,
};

static_assert(sizeof(void *) == 8, "strings in memory are 8-byte pointers");
