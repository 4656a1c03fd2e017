/* The TypeCode record, its constants and tables, and annotation blocks. */
#include <gtest/gtest.h>

#include <float.h>
#include <string.h>

#include "support/AllocFailureWalk.h"
#include "xcdr/typeCode/TypeCode.h"
#include "support/TypeCodeBuilder.h"

namespace {

using tcb::c;

// Each kind has two global constants, one with the ORXCdr prefix and one with ORXXCdr, and both
// must satisfy the same expectations. A constant that gained a name, members or a plugin pointer
// would no longer be the bare kind that the other tests build on.
TEST(TypeCodeRecord, ConstantsHoldOnlyTheirKindAndTheInitialBlock)
{
    struct Row {
        const ORXCdrTypeCode *cdr;
        const ORXCdrTypeCode *xcdr;
        ORXCdrTCKind kind;
    };
    const Row rows[] = {
        {&ORXCdr_g_tc_null, &ORXXCdr_g_tc_null, ORX_CDR_TK_NULL},
        {&ORXCdr_g_tc_short, &ORXXCdr_g_tc_short, ORX_CDR_TK_SHORT},
        {&ORXCdr_g_tc_ushort, &ORXXCdr_g_tc_ushort, ORX_CDR_TK_USHORT},
        {&ORXCdr_g_tc_long, &ORXXCdr_g_tc_long, ORX_CDR_TK_LONG},
        {&ORXCdr_g_tc_ulong, &ORXXCdr_g_tc_ulong, ORX_CDR_TK_ULONG},
        {&ORXCdr_g_tc_longlong, &ORXXCdr_g_tc_longlong, ORX_CDR_TK_LONGLONG},
        {&ORXCdr_g_tc_ulonglong, &ORXXCdr_g_tc_ulonglong, ORX_CDR_TK_ULONGLONG},
        {&ORXCdr_g_tc_float, &ORXXCdr_g_tc_float, ORX_CDR_TK_FLOAT},
        {&ORXCdr_g_tc_double, &ORXXCdr_g_tc_double, ORX_CDR_TK_DOUBLE},
        {&ORXCdr_g_tc_longdouble, &ORXXCdr_g_tc_longdouble, ORX_CDR_TK_LONGDOUBLE},
        {&ORXCdr_g_tc_boolean, &ORXXCdr_g_tc_boolean, ORX_CDR_TK_BOOLEAN},
        {&ORXCdr_g_tc_char, &ORXXCdr_g_tc_char, ORX_CDR_TK_CHAR},
        {&ORXCdr_g_tc_wchar, &ORXXCdr_g_tc_wchar, ORX_CDR_TK_WCHAR},
        {&ORXCdr_g_tc_octet, &ORXXCdr_g_tc_octet, ORX_CDR_TK_OCTET},
        {&ORXCdr_g_tc_int8, &ORXXCdr_g_tc_int8, ORX_CDR_TK_INT8},
        {&ORXCdr_g_tc_uint8, &ORXXCdr_g_tc_uint8, ORX_CDR_TK_UINT8},
    };
    for (const Row &row : rows) {
        for (const ORXCdrTypeCode *tc : {row.cdr, row.xcdr}) {
            // The trace names the kind because all rows run through the same expectations, and a
            // bare failure would not show which row it came from.
            SCOPED_TRACE(row.kind);
            // Only the annotation block of this record is compared, through the library's own
            // equality. The other fields are checked one at a time, so padding bytes never decide
            // the result.
            ORXCdrTypeCode expected;
            memset(&expected, 0, sizeof(expected));
            expected.kind = row.kind;
            expected.defaultIndex = -1;
            ORXXCdrTypeCodeAnnotations_initialize(&expected.annotations);
            EXPECT_EQ(tc->kind, row.kind);
            // Apart from the kind and the annotation block, this is the one checked field whose
            // resting value is neither zero nor null.
            EXPECT_EQ(tc->defaultIndex, -1);
            // The literals pin the initial block itself. Comparing only with a freshly initialized
            // block would still pass if the constants and the initializer changed together.
            EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
            EXPECT_EQ(tc->annotations.auxKind, 2u);
            EXPECT_EQ(tc->annotations.memberSetting, 1u);
            EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_equals(&tc->annotations, &expected.annotations));
            EXPECT_EQ(tc->name, nullptr);
            EXPECT_EQ(tc->contentType, nullptr);
            EXPECT_EQ(tc->members, nullptr);
            EXPECT_EQ(tc->memberCount, 0u);
            EXPECT_EQ(tc->length, 0u);
            EXPECT_EQ(tc->isPointer, 0u);
            EXPECT_EQ(tc->fromTypeObject, 0u);
            EXPECT_EQ(tc->sampleAccessInfo, nullptr);
            EXPECT_EQ(tc->typePluginInfo, nullptr);
            EXPECT_EQ(tc->annotations.defaultValue.kind, 0u);
        }
    }
}

// The first index of the wire tables selects the encoding: row 0 is XCDR1 and row 1 is XCDR2. The
// in-memory table has no such index, because the C layout does not depend on the encoding.
TEST(TypeCodeRecord, TablesGiveWireAndMemorySizesByEncoding)
{
    /* Rows of the wire tables that differ between XCDR1 and XCDR2. */
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrSizes[0][ORX_CDR_TK_WCHAR], 4);
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrSizes[1][ORX_CDR_TK_WCHAR], 2);
    // XCDR2 caps alignment at 4. A double that follows one 4-byte field at offset 0 therefore
    // starts at offset 8 in row 0, after four padding bytes, but at offset 4 in row 1.
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrAlignments[0][ORX_CDR_TK_DOUBLE], 8);
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrAlignments[1][ORX_CDR_TK_DOUBLE], 4);
    // Size and alignment are separate even in row 0: a long double takes 16 bytes but aligns to 8.
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrAlignments[0][ORX_CDR_TK_LONGDOUBLE], 8);
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrAlignments[1][ORX_CDR_TK_LONGLONG], 4);
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrSizes[1][ORX_CDR_TK_LONGDOUBLE], 16);
    /* In memory: pointers for strings, 16-bit wide characters. */
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_STRING], (int32_t)sizeof(char *));
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_WSTRING], (int32_t)sizeof(void *));
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_WCHAR], (int32_t)sizeof(ORXXCdrWchar));
    // A literal is used here because sizeof(long double) differs between platforms, while the
    // table entry is expected to be 16.
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_LONGDOUBLE], 16);
    /* Constructed kinds hold 0 everywhere. */
    for (ORXCdrTCKind k : {ORX_CDR_TK_STRUCT, ORX_CDR_TK_UNION, ORX_CDR_TK_SEQUENCE, ORX_CDR_TK_ARRAY, ORX_CDR_TK_ALIAS,
                           ORX_CDR_TK_VALUE}) {
        // The kind alone does not fix the size of such a type; a structure's size, for example,
        // depends on its members. A 0 from these tables means the size has to be worked out from
        // the TypeCode.
        EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[k], 0);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrSizes[row][k], 0);
            EXPECT_EQ(ORXXCdr_TCKind_g_primitiveCdrAlignments[row][k], 0);
        }
    }
    /* The in-memory sizes match the C types the bindings use. */
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_LONGLONG], (int32_t)sizeof(int64_t));
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_FLOAT], (int32_t)sizeof(float));
    EXPECT_EQ(ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_ENUM], (int32_t)sizeof(int32_t));
}

TEST(TypeCodeRecord, KindWordTellsFormsKindsAndExtensibility)
{
    /* A serialized unsigned long, native and byte-swapped. */
    const uint32_t native = 0x80000004u;
    // Swapping turns 0x80000004 into 0x04000080, which moves the top bit to bit 7. The check has
    // to recognize the form in either byte order, since it runs before the order of the buffer is
    // known to match the host.
    const uint32_t swapped = __builtin_bswap32(native);
    EXPECT_TRUE(ORXCdrTypeCode_isSerializedForm(&native));
    EXPECT_TRUE(ORXCdrTypeCode_isSerializedForm(&swapped));
    // The same function also accepts a pointer to an in-memory record, so it has to tell a record
    // from a buffer by content alone.
    EXPECT_FALSE(ORXCdrTypeCode_isSerializedForm(&ORXCdr_g_tc_ulong));
    /* Flags do not change the kind; a stray bit 20 makes it match none. */
    ORXCdrTypeCode *s = tcb::structType("S", 0, ORX_CDR_TYPE_FLAG_FINAL | ORX_CDR_TYPE_FLAG_MUTABLE);
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(s), ORX_CDR_TK_STRUCT);
    // Both flags are set on this structure, and final takes precedence over mutable.
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(s), ORX_CDR_EXTENSIBILITY_FINAL);
    s->kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE;
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(s), ORX_CDR_EXTENSIBILITY_MUTABLE);
    // With neither flag set, a structure counts as appendable.
    s->kind = ORX_CDR_TK_STRUCT;
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(s), ORX_CDR_EXTENSIBILITY_APPENDABLE);
    // 0x00100000 is not one of the bits stripped as flags, so it stays in the kind and the result
    // no longer equals the structure kind. The extensibility query then answers final, as it does
    // for a primitive such as long below.
    s->kind = ORX_CDR_TK_STRUCT | 0x00100000u;
    EXPECT_NE(ORXXCdrTypeCode_kindOf(s), ORX_CDR_TK_STRUCT);
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(s), ORX_CDR_EXTENSIBILITY_FINAL);
    // The stray bit is removed before the alias is built on s, so that the alias query and the
    // destruction below see a valid structure.
    s->kind = ORX_CDR_TK_STRUCT;
    ORXCdrTypeCode *str = tcb::stringType(ORX_CDR_STRING_DEFAULT_BOUND);
    ORXCdrTypeCode *alias = tcb::aliasType("A", s);
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(str), ORX_CDR_EXTENSIBILITY_MUTABLE);
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(alias), ORX_CDR_EXTENSIBILITY_APPENDABLE);
    EXPECT_EQ(ORXXCdrTypeCode_getExtensibilityKind(&ORXCdr_g_tc_long), ORX_CDR_EXTENSIBILITY_FINAL);
    // Destroying the alias also releases s, its content type, which is why s gets no destroy call
    // of its own.
    ORXXCdrTypeCode_destroyTypeCode(alias);
    ORXXCdrTypeCode_destroyTypeCode(str);
}

/* ---- annotation values ---- */

ORXXCdrAnnotationParameterValue value(ORXCdrTCKind kind, uint64_t raw = 0)
{
    ORXXCdrAnnotationParameterValue v;
    v.kind = kind;
    v.value.raw = raw;
    return v;
}

ORXXCdrAnnotationParameterValue longValue(int32_t x)
{
    ORXXCdrAnnotationParameterValue v = value(ORX_CDR_TK_LONG);
    v.value.longValue = x;
    return v;
}

ORXXCdrAnnotationParameterValue floatValue(float x)
{
    ORXXCdrAnnotationParameterValue v = value(ORX_CDR_TK_FLOAT);
    v.value.floatValue = x;
    return v;
}

TEST(TypeCodeAnnotationValues, OrderFollowsTheSignednessOfTheKind)
{
    // The byte 0xFF is -1 as a char and sorts below 1, but it is 255 as an octet and sorts above
    // 1. The same two values are reused with only the kind changed, and b keeps the byte 1 written
    // through charValue.
    ORXXCdrAnnotationParameterValue a = value(ORX_CDR_TK_CHAR);
    ORXXCdrAnnotationParameterValue b = value(ORX_CDR_TK_CHAR);
    a.value.charValue = (char)-1;
    b.value.charValue = 1;
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isLess(&a, &b));
    a.kind = b.kind = ORX_CDR_TK_OCTET;
    a.value.octetValue = 255;
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isLess(&a, &b));
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isLess(&b, &a));
    // Read as a signed number, this bit pattern would be -1 and sort below 1. The expectation
    // therefore fails if 64-bit unsigned values are compared as signed ones.
    ORXXCdrAnnotationParameterValue big = value(ORX_CDR_TK_ULONGLONG, UINT64_MAX);
    ORXXCdrAnnotationParameterValue one = value(ORX_CDR_TK_ULONGLONG, 1);
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isLess(&one, &big));
    /* Different kinds and kinds without order never compare. */
    ORXXCdrAnnotationParameterValue l = longValue(-5);
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isLess(&l, &one));
    ORXXCdrAnnotationParameterValue s1 = value(ORX_CDR_TK_STRUCT);
    ORXXCdrAnnotationParameterValue s2 = value(ORX_CDR_TK_STRUCT, 1);
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isLess(&s1, &s2));
    // Equality is not reflexive for a kind that has no comparable value: even the same object is
    // not equal to itself. Two false answers from isLess therefore do not imply equality.
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_equals(&s1, &s1));
}

TEST(TypeCodeAnnotationValues, FloatingEqualityToleratesEpsilon)
{
    ORXXCdrAnnotationParameterValue a = floatValue(1.0f);
    // FLT_EPSILON is the gap between 1.0f and the next float, so b is the nearest larger neighbour
    // of a and still counts as equal. Four such steps are too many.
    ORXXCdrAnnotationParameterValue b = floatValue(1.0f + FLT_EPSILON);
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_equals(&a, &b));
    b.value.floatValue = 1.0f + 4 * FLT_EPSILON;
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_equals(&a, &b));
    // The zero test uses a tolerance as well: half an epsilon counts as zero although its bits are
    // not zero.
    ORXXCdrAnnotationParameterValue tiny = floatValue(FLT_EPSILON / 2);
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isNonZero(&tiny));
    ORXXCdrAnnotationParameterValue d = value(ORX_CDR_TK_DOUBLE);
    // A negative value well beyond the tolerance must count as non-zero, so the test has to look
    // at the magnitude and not just at whether the value exceeds epsilon.
    d.value.doubleValue = -1e-3;
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isNonZero(&d));
}

TEST(TypeCodeAnnotationValues, TextsCopyDeeplyAndCompareNullAsEmpty)
{
    ORXXCdrAnnotationParameterValue empty = value(ORX_CDR_TK_STRING);
    empty.value.stringValue = ORXXCdrString_duplicate("");
    ORXXCdrAnnotationParameterValue none = value(ORX_CDR_TK_STRING);
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_equals(&empty, &none));
    // An empty and a null text are equal, yet only the empty one is non-zero: this test looks at
    // whether a text is present, not at its length. It also differs from hasNonDefaultDefault,
    // which answers false for the same empty text.
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isNonZero(&empty));
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isNonZero(&none));
    /* As a default, an empty text is no non-default value. */
    EXPECT_FALSE(ORXXCdrTypeCode_hasNonDefaultDefault(&ORXCdr_g_tc_long, &empty));

    // The destination needs a valid kind before the copy, because copying first releases whatever
    // text the destination holds. A null kind holds none.
    ORXXCdrAnnotationParameterValue copy = value(ORX_CDR_TK_NULL);
    ORXXCdrAnnotationParameterValue abc = value(ORX_CDR_TK_STRING);
    abc.value.stringValue = ORXXCdrString_duplicate("abc");
    ASSERT_TRUE(ORXXCdrAnnotationParameterValue_copy(&copy, &abc));
    // Each value owns its own text. Both are finalized at the end, so a shared pointer would be
    // freed twice.
    EXPECT_NE(copy.value.stringValue, abc.value.stringValue);
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_equals(&copy, &abc));
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isLess(&empty, &abc));
    /* Copying over a text releases it (ASan sees a leak otherwise); copying
     * a value onto itself keeps it. */
    ASSERT_TRUE(ORXXCdrAnnotationParameterValue_copy(&copy, &empty));
    // On a self-copy the source text is also the one to be released, so freeing before duplicating
    // would read freed memory.
    ASSERT_TRUE(ORXXCdrAnnotationParameterValue_copy(&copy, &copy));
    EXPECT_STREQ(copy.value.stringValue, "");

    // The wide texts are spelled out as zero-terminated arrays because ORXXCdrWchar is 16 bits,
    // while an L"" literal uses wchar_t, which is wider on many platforms.
    const ORXXCdrWchar wa[] = {'a', 'b', 0};
    const ORXXCdrWchar wb[] = {'a', 'c', 0};
    ORXXCdrAnnotationParameterValue w1 = value(ORX_CDR_TK_WSTRING);
    ORXXCdrAnnotationParameterValue w2 = value(ORX_CDR_TK_WSTRING);
    w1.value.wstringValue = ORXXCdrWString_duplicate(wa);
    w2.value.wstringValue = ORXXCdrWString_duplicate(wb);
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_isLess(&w1, &w2));
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_equals(&w1, &w2));
    ASSERT_TRUE(ORXXCdrAnnotationParameterValue_copy(&w2, &w1));
    EXPECT_TRUE(ORXXCdrAnnotationParameterValue_equals(&w1, &w2));

    // The value called none is absent from this list because it never owned a text. Finalizing
    // resets both kind and raw value, so no pointer to the freed text is left behind.
    for (ORXXCdrAnnotationParameterValue *v : {&empty, &copy, &abc, &w1, &w2}) {
        ORXXCdrAnnotationParameterValue_finalize(v);
        EXPECT_EQ(v->kind, 0u);
        EXPECT_EQ(v->value.raw, 0u);
    }
}

/* ---- blocks ---- */

class TypeCodeAnnotationBlock : public ::testing::Test {
protected:
    // Both blocks must be initialized before any other call, since copying and finalizing act on
    // the text pointers they find there.
    void SetUp() override
    {
        ORXXCdrTypeCodeAnnotations_initialize(&a);
        ORXXCdrTypeCodeAnnotations_initialize(&b);
    }
    // Tests may leave texts in a and b without freeing them. TearDown also runs after a failed
    // ASSERT, so an early exit from a test does not leak them.
    void TearDown() override
    {
        ORXXCdrTypeCodeAnnotations_finalize(&a);
        ORXXCdrTypeCodeAnnotations_finalize(&b);
    }
    ORXXCdrTypeCodeAnnotations a;
    ORXXCdrTypeCodeAnnotations b;
};

TEST_F(TypeCodeAnnotationBlock, KindDefaultsSpanTheWholeRange)
{
    // Setting the defaults of an integer kind fills in a default of that kind plus the full range
    // of the type, 0 to 65535 here. A full range does not count as a non-default range.
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&a, ORX_CDR_TK_USHORT);
    EXPECT_EQ(a.defaultValue.kind, ORX_CDR_TK_USHORT);
    EXPECT_EQ(a.minValue.value.ushortValue, 0);
    EXPECT_EQ(a.maxValue.value.ushortValue, 65535);
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&a));
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&b, ORX_CDR_TK_INT8);
    EXPECT_EQ(b.minValue.value.int8Value, -128);
    EXPECT_EQ(b.maxValue.value.int8Value, 127);
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&b));
    /* Kinds with a default only, and kinds left alone. */
    ORXXCdrTypeCodeAnnotations c;
    // The block is initialized again in each round so that nothing set for the previous kind can
    // satisfy the checks.
    for (ORXCdrTCKind k : {ORX_CDR_TK_BOOLEAN, ORX_CDR_TK_STRING, ORX_CDR_TK_WCHAR}) {
        ORXXCdrTypeCodeAnnotations_initialize(&c);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&c, k);
        EXPECT_EQ(c.defaultValue.kind, k);
        // These kinds get a typed, zero default but no range, and a range kind of 0 is how its
        // absence is told. For the string the zero default is a null text, so this local block
        // owns nothing to finalize.
        EXPECT_EQ(c.minValue.kind, 0u);
        EXPECT_EQ(c.defaultValue.value.raw, 0u);
    }
    // An enumeration is left alone here because its default comes from its own TypeCode, which
    // this function does not receive; ORXXCdrTypeCode_initializeAnnotations fills it in. The value
    // 99 stands for a number outside the handled kinds, which must be ignored too.
    for (ORXCdrTCKind k : {ORX_CDR_TK_STRUCT, ORX_CDR_TK_LONGDOUBLE, ORX_CDR_TK_ENUM, 99u}) {
        ORXXCdrTypeCodeAnnotations_initialize(&c);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&c, k);
        EXPECT_EQ(c.defaultValue.kind, 0u);
    }
}

TEST_F(TypeCodeAnnotationBlock, FloatRangeIsReportedOnlyWhenNarrower)
{
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&a, ORX_CDR_TK_FLOAT);
    uint32_t bits = 0;
    memcpy(&bits, &a.minValue.value.floatValue, 4);
    // The pattern is that of -FLT_MAX, the lowest finite float. FLT_MIN would be wrong as a
    // minimum, since it is the smallest positive normal value and would exclude zero and all
    // negatives.
    EXPECT_EQ(bits, 0xff7fffffu);
    // The flags start at 7 so that the zeros expected below prove the call wrote them.
    uint8_t minDiffers = 7, maxDiffers = 7;
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(&a, &minDiffers, &maxDiffers));
    EXPECT_EQ(minDiffers, 0);
    EXPECT_EQ(maxDiffers, 0);
    a.minValue.value.floatValue = 0.0f;
    a.maxValue.value.floatValue = 10.0f;
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(&a, &minDiffers, &maxDiffers));
    EXPECT_EQ(minDiffers, 1);
    EXPECT_EQ(maxDiffers, 1);
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&b, ORX_CDR_TK_ULONGLONG);
    b.maxValue.value.ulonglongValue = 100;
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(&b, &minDiffers, &maxDiffers));
    // The previous call left this flag at 1, so the 0 shows that both flags are written on each
    // call, even when only the maximum is narrower.
    EXPECT_EQ(minDiffers, 0);
    EXPECT_EQ(maxDiffers, 1);
}

TEST_F(TypeCodeAnnotationBlock, DefaultAndRangeConsistency)
{
    // A case without a default leaves defaultValue at kind 0. checkZero then asks whether the
    // implied zero lies in the range, and skipZero lifts that demand.
    struct Case {
        bool hasDefault;
        int32_t def;
        int32_t min;
        int32_t max;
        uint8_t checkZero;
        uint8_t skipZero;
        bool consistent;
    };
    // With no default and a range of 1 to 10, the block is consistent unless checkZero is set,
    // because 0 lies outside; setting skipZero as well makes it consistent again. A range of 10 to
    // 0 is rejected even though a default is given, since its minimum exceeds its maximum.
    const Case cases[] = {
        {true, 5, 0, 10, 0, 0, true},  {true, 11, 0, 10, 0, 0, false},   {true, -1, 0, 10, 1, 0, false},
        {true, 5, 10, 0, 0, 0, false}, {false, 0, 1, 10, 0, 0, true},    {false, 0, 1, 10, 1, 0, false},
        {false, 0, 1, 10, 1, 1, true}, {false, 0, -10, -1, 1, 0, false}, {false, 0, -10, 10, 1, 0, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.def << " in " << k.min << ".." << k.max);
        ORXXCdrTypeCodeAnnotations block;
        ORXXCdrTypeCodeAnnotations_initialize(&block);
        if (k.hasDefault) {
            block.defaultValue = longValue(k.def);
        }
        // Plain assignment is enough because a long value owns no memory, and for the same reason
        // the block needs no finalizing.
        block.minValue = longValue(k.min);
        block.maxValue = longValue(k.max);
        EXPECT_EQ(ORXXCdrTypeCodeAnnotations_isDefaultAndRangeConsistent(&block, k.checkZero, k.skipZero) != 0,
                  k.consistent);
    }
    /* Booleans and enumerations are always consistent. */
    a.defaultValue = value(ORX_CDR_TK_BOOLEAN, 1);
    a.maxValue = value(ORX_CDR_TK_BOOLEAN, 0);
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_isDefaultAndRangeConsistent(&a, 1, 0));
}

TEST_F(TypeCodeAnnotationBlock, CopyIsDeepAndEqualityIgnoresMustUnderstand)
{
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&a, ORX_CDR_TK_LONG);
    a.unit = ORXXCdrString_duplicate("m/s");
    a.auxText1 = ORXXCdrString_duplicate("aux");
    a.mustUnderstand = 1;
    a.isNested = 1;
    // The destination starts with a text of its own, so the copy has to release "old" before it
    // takes over "m/s".
    b.unit = ORXXCdrString_duplicate("old");
    ASSERT_TRUE(ORXXCdrTypeCodeAnnotations_copy(&b, &a));
    EXPECT_NE(b.unit, a.unit);
    EXPECT_NE(b.auxText1, a.auxText1);
    EXPECT_STREQ(ORXXCdrTypeCodeAnnotations_getUnit(&b), "m/s");
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_equals(&a, &b));
    // Only mustUnderstand differs now, and the blocks still count as equal.
    b.mustUnderstand = 0;
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_equals(&a, &b));
    b.isNested = 0;
    // valuesEqual is the narrower comparison: it disregards isNested, which the full equality
    // takes into account.
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_valuesEqual(&a, &b));
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_equals(&a, &b));
    b.isNested = 1;
    /* An absent aux text is not an empty one; an absent unit is. */
    ORXXCdrString_replace(&b.auxText1, "");
    ORXXCdrString_free(a.auxText1);
    // The pointer must be cleared after the free, or TearDown would free the same text again.
    a.auxText1 = nullptr;
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_equals(&a, &b));
    ORXXCdrString_replace(&b.auxText1, nullptr);
    ORXXCdrString_replace(&b.unit, "");
    ORXXCdrString_replace(&a.unit, nullptr);
    EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_equals(&a, &b));
    // An empty unit is reported as null, so callers of getUnit need to test only for null to learn
    // that there is no unit.
    EXPECT_EQ(ORXXCdrTypeCodeAnnotations_getUnit(&b), nullptr);
}

TEST(TypeCodeAnnotationCopy, EveryFailedDuplicationIsReportedWithoutLeaks)
{
    // The source is built before the walk starts, so its own allocations are not among the failure
    // points being counted.
    ORXXCdrTypeCodeAnnotations source;
    ORXXCdrTypeCodeAnnotations_initialize(&source);
    source.defaultValue = value(ORX_CDR_TK_STRING);
    source.defaultValue.value.stringValue = ORXXCdrString_duplicate("d");
    source.unit = ORXXCdrString_duplicate("u");
    source.auxText1 = ORXXCdrString_duplicate("x");
    source.auxText2 = ORXXCdrString_duplicate("y");
    const allocwalk::Result r = allocwalk::walk([&] {
        // Each run of the lambda gets a fresh block, so a partial copy from one run cannot affect
        // the next.
        ORXXCdrTypeCodeAnnotations copy;
        ORXXCdrTypeCodeAnnotations_initialize(&copy);
        const bool ok = ORXXCdrTypeCodeAnnotations_copy(&copy, &source) != 0;
        if (ok) {
            EXPECT_TRUE(ORXXCdrTypeCodeAnnotations_equals(&copy, &source));
        }
        /* A partial copy is released like a whole one. */
        ORXXCdrTypeCodeAnnotations_finalize(&copy);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // The source owns four texts, "d", "u", "x" and "y", and duplicating each is one allocation
    // that can fail. Adding another owned text to the block and to this source raises the count.
    EXPECT_EQ(r.failurePoints, 4);
    ORXXCdrTypeCodeAnnotations_finalize(&source);
}

/* ---- TypeCode and member defaults ---- */

TEST(TypeCodeAnnotationDefaults, PerKindOfTypeCode)
{
    ORXCdrTypeCode *e = tcb::enumType("E", {4, 7});
    ORXXCdrTypeCode_initializeAnnotations(e, ORX_CDR_TK_ENUM);
    EXPECT_EQ(e->annotations.defaultValue.kind, ORX_CDR_TK_ENUM);
    // The enumeration has the values 4 and 7, so its default is 4; zero is not even one of its
    // members.
    EXPECT_EQ(e->annotations.defaultValue.value.enumValue, 4);

    /* Through an alias chain: an enumeration gives its default ... */
    ORXCdrTypeCode *ae = tcb::aliasType("AE", tcb::aliasType("AE2", e, true));
    ORXXCdrTypeCode_initializeAnnotations(ae, ORX_CDR_TK_ALIAS);
    // The alias block takes on the kind of the resolved type, not the alias kind, so later
    // comparisons work on enumeration values.
    EXPECT_EQ(ae->annotations.defaultValue.kind, ORX_CDR_TK_ENUM);
    EXPECT_EQ(ae->annotations.defaultValue.value.enumValue, 4);
    /* ... a primitive its kind defaults, and a pointer alias no default. */
    ORXCdrTypeCode *au = tcb::aliasType("AU", c(ORXCdr_g_tc_ushort));
    ORXXCdrTypeCode_initializeAnnotations(au, ORX_CDR_TK_ALIAS);
    EXPECT_EQ(au->annotations.defaultValue.kind, ORX_CDR_TK_USHORT);
    EXPECT_EQ(au->annotations.maxValue.value.ushortValue, 65535);
    au->isPointer = 1;
    // The second call runs over a block that already holds an unsigned short default, so it has to
    // clear that default and not merely skip setting one. The range remains.
    ORXXCdrTypeCode_initializeAnnotations(au, ORX_CDR_TK_ALIAS);
    EXPECT_EQ(au->annotations.defaultValue.kind, 0u);
    EXPECT_EQ(au->annotations.maxValue.kind, ORX_CDR_TK_USHORT);

    /* A malformed alias that loops back to itself ends without defaults. */
    ORXCdrTypeCode *loop = tcb::aliasType("L", nullptr);
    // Without a limit on the alias walk, both calls below would never return. resolveAlias reports
    // the failure as null, so its callers must expect that result.
    loop->contentType = loop;
    ORXXCdrTypeCode_initializeAnnotations(loop, ORX_CDR_TK_ALIAS);
    EXPECT_EQ(loop->annotations.defaultValue.kind, 0u);
    EXPECT_EQ(ORXXCdrTypeCode_resolveAlias(loop), nullptr);
    // The cycle is broken before destruction, because destroying an alias also releases its
    // content type and would come back to the same record.
    loop->contentType = nullptr;

    /* Enumeration defaults judged against the enumeration's own default. */
    ORXXCdrAnnotationParameterValue v = value(ORX_CDR_TK_ENUM);
    v.value.enumValue = 4;
    EXPECT_FALSE(ORXXCdrTypeCode_hasNonDefaultDefault(e, &v));
    EXPECT_FALSE(ORXXCdrTypeCode_hasNonDefaultDefault(ae, &v));
    // For an enumeration whose default is 4, the value 0 is a non-default default although
    // isNonZero says false. A plain zero test therefore cannot decide this for enumerations.
    v.value.enumValue = 0;
    EXPECT_TRUE(ORXXCdrTypeCode_hasNonDefaultDefault(e, &v));
    EXPECT_FALSE(ORXXCdrAnnotationParameterValue_isNonZero(&v));

    /* e is reached through ae and released with it. */
    for (ORXCdrTypeCode *tc : {ae, au, loop}) {
        ORXXCdrTypeCode_destroyTypeCode(tc);
    }
}

TEST(TypeCodeAnnotationDefaults, PerMember)
{
    ORXCdrTypeCode *inner = tcb::structType("Inner", 0);
    inner->annotations.unit = ORXXCdrString_duplicate("kg");
    ORXCdrTypeCode *s = tcb::structType("S", 4);
    // The returned pointers refer to entries of s->members, so they stay valid only while s
    // exists.
    ORXCdrTypeCodeMember *us = tcb::member(s, 0, "us", c(ORXCdr_g_tc_ushort));
    ORXCdrTypeCodeMember *opt = tcb::member(s, 1, "opt", c(ORXCdr_g_tc_long), 0);
    ORXCdrTypeCodeMember *key = tcb::member(s, 2, "key", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    ORXCdrTypeCodeMember *nested = tcb::member(s, 3, "nested", inner);
    key->annotations.mustUnderstand = 1;
    for (uint32_t i = 0; i < s->memberCount; ++i) {
        // The call can fail because a constructed member type has its annotation texts duplicated
        // into the member.
        ASSERT_TRUE(ORXXCdrTypeCodeMember_initializeAnnotations(&s->members[i]));
    }
    EXPECT_EQ(us->annotations.defaultValue.kind, ORX_CDR_TK_USHORT);
    EXPECT_EQ(us->annotations.maxValue.value.ushortValue, 65535);
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&us->annotations));
    /* Optional: range kept, no default, so the range is not reported. */
    EXPECT_EQ(opt->annotations.defaultValue.kind, 0u);
    EXPECT_EQ(opt->annotations.minValue.kind, ORX_CDR_TK_LONG);
    // Raising the minimum to 3 narrows the range, yet it goes unreported while the default has
    // kind 0. Code that needs the range of an optional member must read minValue and maxValue
    // directly.
    opt->annotations.minValue.value.longValue = 3;
    EXPECT_FALSE(ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&opt->annotations));
    /* Key members are must-understand whatever the setting says. */
    EXPECT_EQ(key->annotations.mustUnderstand, 0u);
    EXPECT_TRUE(ORXXCdrTypeCodeMember_isMustUnderstand(key));
    EXPECT_FALSE(ORXXCdrTypeCodeMember_isMustUnderstand(us));
    /* A constructed member type lends its whole block. */
    EXPECT_STREQ(ORXXCdrTypeCodeAnnotations_getUnit(&nested->annotations), "kg");
    // The text is duplicated, since the member and the inner type each release their own when s is
    // destroyed.
    EXPECT_NE(nested->annotations.unit, inner->annotations.unit);

    us->annotations.defaultValue.value.ushortValue = 9;
    EXPECT_TRUE(ORXXCdrTypeCode_hasMemberNonDefaultDefault(s, us, 0));
    // The third argument matters too: the same member with the same default of 9 gives true for 0
    // and false for 4.
    EXPECT_FALSE(ORXXCdrTypeCode_hasMemberNonDefaultDefault(s, us, 4));
    // This entry is the member us itself. Once its type is null the answer must be false, without
    // the type being followed.
    s->members[0].type = nullptr;
    EXPECT_FALSE(ORXXCdrTypeCode_hasMemberNonDefaultDefault(s, us, 0));
    // The start value 99 differs from the expected id, so the check below proves that the output
    // parameter was written as well as the return value.
    uint32_t id = 99;
    EXPECT_EQ(ORXXCdrTypeCodeMember_getId(key, &id), 2u);
    EXPECT_EQ(id, 2u);
    // This also releases the inner structure through the member that refers to it.
    ORXXCdrTypeCode_destroyTypeCode(s);
}

} // namespace
