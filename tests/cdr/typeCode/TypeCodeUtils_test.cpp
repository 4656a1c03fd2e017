/* Member records, annotations, whole-type tests, name lookups, default
 * samples and default discriminators. Where a TypeCode can be serialized,
 * the serialized form (in both byte orders) must answer as the in-memory one.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCodeUtils.h"
#include "osapi/memory/Heap.h"
#include "xcdr/stream/Stream.h"

namespace type_code_utils_test {

namespace {

// The zeroed record leaves name, members and contentType null for the caller to fill in. kind may
// carry extensibility flags ORed in, as in ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_FINAL. The default
// index must be set apart from the zeroing, because 0 would name the first member as the default;
// -1 means there is none.
ORXCdrTypeCode makeTc(uint32_t kind)
{
    ORXCdrTypeCode tc;
    memset(&tc, 0, sizeof(tc));
    tc.kind = kind;
    tc.defaultIndex = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&tc.annotations);
    return tc;
}

// Name and type are borrowed and the casts only drop const, so whatever they point at must outlive
// the member. type may be null, as the enumerators below use it; their ordinal is set afterwards.
ORXCdrTypeCodeMember makeMember(const char *name, const ORXCdrTypeCode *type, uint32_t id, uint8_t flags)
{
    ORXCdrTypeCodeMember m;
    memset(&m, 0, sizeof(m));
    m.name = (char *)name;
    m.type = (ORXCdrTypeCode *)type;
    m.id = id;
    m.flags = flags;
    // A width of -1 marks a plain member. The 0 left by memset would not be that mark, as the
    // bitfield checks in AccessorsAndSetLabels show for -1 and 12.
    m.bits = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&m.annotations);
    return m;
}

// Writes the type code into a byte buffer and cuts it to the bytes used. An empty vector means the
// type was refused or did not fit in 4096 bytes, so callers test for empty before reading the
// result as a type code.
std::vector<char> serialize(const ORXCdrTypeCode *tc, bool swap)
{
    std::vector<char> buffer(4096);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
    // The swap flag and the endianness have to change together, after the stream has been set up
    // on the buffer. The pairing takes the host as little-endian: without a swap the bytes are
    // little-endian, with it big-endian.
    stream.needByteSwap = swap ? 1 : 0;
    stream.endianness = swap ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    uint32_t max = 65535;
    if (!ORXCdrTypeCode_serialize(nullptr, tc, &stream, 0, 0, 0, &max)) {
        return {};
    }
    // The cursor stands one past the last byte written, so its distance from the start is the
    // serialized length. Trimming matters to HostileSerializedUnion, which takes the vector size
    // as the true end of the type.
    buffer.resize((size_t)(stream.cursor - buffer.data()));
    return buffer;
}

// Gives a view into the vector, not a copy. It is valid while the vector lives and is not resized.
ORXCdrTypeCode *asTc(std::vector<char> &bytes) { return (ORXCdrTypeCode *)bytes.data(); }

/* The forms to check: in memory, serialized native and swapped. */
struct Forms {
    // Both buffers are declared before the pointer list that refers to them. The tests loop over
    // Forms(...).all directly: binding the range to a member of the temporary keeps the whole
    // temporary alive, so the buffers last as long as the loop. Copying a Forms would leave the
    // copied list pointing into the first one's buffers.
    std::vector<char> native, swapped;
    std::vector<ORXCdrTypeCode *> all;
    explicit Forms(ORXCdrTypeCode *tc) : native(serialize(tc, false)), swapped(serialize(tc, true))
    {
        // These are EXPECT checks because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_FALSE(native.empty());
        EXPECT_FALSE(swapped.empty());
        all = {tc, asTc(native), asTc(swapped)};
    }
};

/* Union of a long discriminator: a (label 0), b (label 1), c default string. */
struct LongUnion {
    // The members point at str and the union points at members, both inside this object, so a copy
    // would still refer to the one it was made from. Tests create one locally and alter it in
    // place.
    ORXCdrTypeCode str = makeTc(ORX_CDR_TK_STRING);
    ORXCdrTypeCodeMember members[3];
    int32_t defaultLabels[1] = {ORX_CDR_UNION_DEFAULT_LABEL};
    ORXCdrTypeCode un = makeTc(ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_FINAL);
    LongUnion()
    {
        str.length = 100;
        members[0] = makeMember("a", &ORXCdr_g_tc_short, 1, 0);
        // A single label is kept in the label field itself; the labels array stays null.
        members[0].labelCount = 1;
        members[0].label = 0;
        members[1] = makeMember("b", &ORXCdr_g_tc_long, 2, 0);
        members[1].labelCount = 1;
        members[1].label = 1;
        members[2] = makeMember("c", &str, 3, 0);
        members[2].labelCount = 1;
        members[2].label = ORX_CDR_UNION_DEFAULT_LABEL;
        un.name = (char *)"U";
        un.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_long;
        // The default is stated twice, by this index and by the default label on member c. A test
        // that changes one has to change the other, as DefaultDiscriminator does.
        un.defaultIndex = 2;
        un.memberCount = 3;
        un.members = members;
    }
};

TEST(TypeCodeMemberRecord, AccessorsAndSetLabels)
{
    ORXCdrTypeCodeMember m = makeMember("m", &ORXCdr_g_tc_long, 3, ORX_CDR_MEMBER_FLAG_KEY);
    m.bits = 12;
    // Seeded with a value that is neither 0 nor 1, so an accessor that returned without writing
    // would be noticed.
    uint8_t b = 9;
    int16_t bits = 0;
    ASSERT_TRUE(ORXCdrTypeCodeMember_is_bitfield(&m, &b));
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(ORXCdrTypeCodeMember_get_bitfield_bits(&m, &bits));
    EXPECT_EQ(bits, 12);
    m.bits = -1;
    ORXCdrTypeCodeMember_is_bitfield(&m, &b);
    EXPECT_EQ(b, 0);
    ORXCdrTypeCodeMember_is_required(&m, &b);
    EXPECT_EQ(b, 1);
    ORXCdrTypeCodeMember_is_must_understand(&m, &b);
    EXPECT_EQ(b, 1); /* key implies must-understand */
    m.flags = 0;
    ORXCdrTypeCodeMember_is_required(&m, &b);
    EXPECT_EQ(b, 0);
    ORXCdrTypeCodeMember_is_must_understand(&m, &b);
    EXPECT_EQ(b, 0);

    /* Copied labels, then an inline label frees the array (ASan checks). */
    int32_t three[3] = {5, 6, 7};
    // A last argument of 1 asks for a copy, so the member must end up with an array other than the
    // caller's stack array. Three labels need the array form; valid indexes are 0 to 2, which is
    // why index 3 is refused below.
    ASSERT_TRUE(ORXCdrTypeCodeMember_set_labels(&m, three, 3, 1));
    ASSERT_NE(m.labels, three);
    int32_t label = 0;
    ASSERT_TRUE(ORXCdrTypeCodeMember_get_label(&m, &label, 2));
    EXPECT_EQ(label, 7);
    EXPECT_FALSE(ORXCdrTypeCodeMember_get_label(&m, &label, 3));
    ASSERT_TRUE(ORXCdrTypeCodeMember_set_labels(&m, three, 1, 1));
    EXPECT_EQ(m.labels, nullptr);
    EXPECT_EQ(m.labelCount, 1u);
    // With one inline label the index is not looked at: 99 still yields 5, the first entry of
    // three.
    ORXCdrTypeCodeMember_get_label(&m, &label, 99);
    EXPECT_EQ(label, 5);

    /* Adopted labels are owned (and freed) by the member. */
    int32_t *heapLabels = nullptr;
    // The array comes from the heap the library uses, because passing 0 as the last argument hands
    // over the pointer itself. After that the test must not free it.
    ASSERT_TRUE(ORXOsapiHeap_allocateArray(&heapLabels, 3, int32_t));
    heapLabels[0] = 1;
    heapLabels[1] = 2;
    heapLabels[2] = 3;
    ASSERT_TRUE(ORXCdrTypeCodeMember_set_labels(&m, heapLabels, 3, 0));
    EXPECT_EQ(m.labels, heapLabels);
    uint32_t count = 0;
    ORXCdrTypeCodeMember_get_label_count(&m, &count);
    EXPECT_EQ(count, 3u);
    // Setting no labels releases the adopted array, so the member holds nothing at the end of the
    // test. With a count of zero even index 0 is refused.
    ASSERT_TRUE(ORXCdrTypeCodeMember_set_labels(&m, nullptr, 0, 0));
    EXPECT_EQ(m.labels, nullptr);
    EXPECT_FALSE(ORXCdrTypeCodeMember_get_label(&m, &label, 0));
}

// The second argument of getKindName picks the naming style: 0 gives "long" and 1 gives "int32"
// for the same kind. Unknown styles, kinds without a name and values out of range give an empty
// string and not null, which EXPECT_STREQ tells apart.
TEST(TypeCodeUtilsNames, Tables)
{
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_LONG, 0), "long");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_LONG, 1), "int32");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_LONG, 2), "");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_STRUCT, 0), "");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_ULONGLONG, 0), "unsigned long long");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_LONGDOUBLE, 1), "float128");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_OCTET, 1), "byte");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getKindName(ORX_CDR_TK_SEQUENCE, 1), "sequence");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getExtensibilityName(2), "mutable");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getExtensibilityName(3), "");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getVisibilityName(0), "private");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getVisibilityName(-1), "");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getModifierName(0), "");
    EXPECT_STREQ(ORXCdrTypeCodeUtils_getModifierName(3), "truncatable");
}

TEST(TypeCodeAnnotationParse, ValuesByKind)
{
    // raw holds the expected bits widened to 64, and width says how many bytes of the value union
    // to compare. A width of 0 skips the comparison, for refused texts and for kinds that carry no
    // value.
    struct Case {
        ORXCdrTCKind kind;
        const char *text;
        bool ok;
        uint64_t raw; /* compared on the value's width when ok */
        size_t width;
    };
    // The numbers sit on both sides of each limit, such as 65535 and 65536 for an unsigned short.
    // A char takes the first character of "xyz", booleans are matched by case so "TRUE" is
    // refused, and the wide character from byte 0xe9 must be 0x00e9, not the sign-extended 0xffe9.
    // A struct accepts the text but stores no value.
    const Case cases[] = {
        {ORX_CDR_TK_SHORT, "-5", true, (uint16_t)-5, 2},
        {ORX_CDR_TK_SHORT, "40000", false, 0, 0},
        {ORX_CDR_TK_USHORT, "65535", true, 65535, 2},
        {ORX_CDR_TK_USHORT, "65536", false, 0, 0},
        {ORX_CDR_TK_ULONG, "0x10", true, 16, 4},
        {ORX_CDR_TK_LONG, "abc", false, 0, 0},
        {ORX_CDR_TK_OCTET, "255", true, 255, 1},
        {ORX_CDR_TK_OCTET, "256", false, 0, 0},
        {ORX_CDR_TK_INT8, "-129", false, 0, 0},
        {ORX_CDR_TK_LONGLONG, "-9000000000", true, (uint64_t)-9000000000LL, 8},
        {ORX_CDR_TK_BOOLEAN, "True", true, 1, 1},
        {ORX_CDR_TK_BOOLEAN, "false", true, 0, 1},
        {ORX_CDR_TK_BOOLEAN, "TRUE", false, 0, 0},
        {ORX_CDR_TK_CHAR, "xyz", true, 'x', 1},
        {ORX_CDR_TK_WCHAR, "\xe9", true, 0xe9, 2},
        {ORX_CDR_TK_STRUCT, "whatever", true, 0, 0},
    };
    for (const Case &c : cases) {
        ORXXCdrAnnotationParameterValue value;
        // The value has to start out zeroed, because a parse first releases text the value already
        // holds and would otherwise act on stray bytes.
        memset(&value, 0, sizeof(value));
        EXPECT_EQ(ORXCdrTypeCode_parseAnnotationValue(&value, c.kind, c.text) != 0, c.ok) << c.kind << " " << c.text;
        // The kind is recorded for refused texts too, so this check is not tied to ok.
        EXPECT_EQ(value.kind, c.kind);
        if (c.ok && c.width > 0) {
            uint64_t got = 0;
            // Copying width bytes into a zeroed 64-bit number puts them in its low end on a
            // little-endian host. For the short "-5" that gives 0xfffb, or 65531, the same as raw
            // under the mask 0xffff. Width 8 has its own mask because shifting a 64-bit one by 64
            // is undefined.
            memcpy(&got, &value.value, c.width);
            EXPECT_EQ(got, c.raw & (c.width == 8 ? ~0ull : ((1ull << (8 * c.width)) - 1))) << c.text;
        }
    }

    ORXXCdrAnnotationParameterValue wide;
    memset(&wide, 0, sizeof(wide));
    ASSERT_TRUE(ORXCdrTypeCode_parseAnnotationValue(&wide, ORX_CDR_TK_WSTRING, "abc"));
    ASSERT_NE(wide.value.wstringValue, nullptr);
    EXPECT_EQ(wide.value.wstringValue[0], 'a');
    EXPECT_EQ(wide.value.wstringValue[2], 'c');
    EXPECT_EQ(wide.value.wstringValue[3], 0);
    /* A second parse of another kind releases the text (ASan). */
    ASSERT_TRUE(ORXCdrTypeCode_parseAnnotationValue(&wide, ORX_CDR_TK_STRING, "hello"));
    EXPECT_STREQ(wide.value.stringValue, "hello");
    // The value owns the copy of "hello" from the second parse, and this releases it.
    ORXXCdrAnnotationParameterValue_finalize(&wide);
}

TEST(TypeCodeAnnotationParse, TypeAndMemberBlocks)
{
    ORXCdrTypeCode alias = makeTc(ORX_CDR_TK_ALIAS);
    alias.name = (char *)"B";
    alias.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_boolean;
    /* min and max of a boolean are not parsed, even when malformed. */
    ASSERT_TRUE(ORXCdrTypeCode_parse_annotations(&alias, ORX_CDR_TK_BOOLEAN, "true", "junk", "junk", "m/s"));
    EXPECT_EQ(alias.annotations.defaultValue.kind, ORX_CDR_TK_BOOLEAN);
    EXPECT_EQ(alias.annotations.defaultValue.value.booleanValue, 1);
    // A kind of 0 marks a value that was never set, which shows that "junk" was skipped and not
    // parsed and dropped.
    EXPECT_EQ(alias.annotations.minValue.kind, 0u);
    EXPECT_STREQ(alias.annotations.unit, "m/s");
    /* Kind mismatch with a value text fails; with only a unit it does not. */
    EXPECT_FALSE(ORXCdrTypeCode_parse_annotations(&alias, ORX_CDR_TK_LONG, "1", nullptr, nullptr, nullptr));
    EXPECT_TRUE(ORXCdrTypeCode_parse_annotations(&alias, ORX_CDR_TK_LONG, nullptr, nullptr, nullptr, "s"));
    // The new unit replaces "m/s", whose text has to be released by the parse; the finalize below
    // frees only the last one.
    EXPECT_STREQ(alias.annotations.unit, "s");
    ORXXCdrTypeCodeAnnotations_finalize(&alias.annotations);

    ORXCdrTypeCodeMember members[1] = {makeMember("x", &ORXCdr_g_tc_short, 0, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode st = makeTc(ORX_CDR_TK_STRUCT);
    st.name = (char *)"S";
    st.memberCount = 1;
    st.members = members;
    ASSERT_TRUE(ORXCdrTypeCode_parse_member_annotations(&st, 0, ORX_CDR_TK_SHORT, "3", "-10", "10", nullptr));
    EXPECT_EQ(members[0].annotations.maxValue.value.shortValue, 10);
    // 40000 is above 32767, the largest short, so the member call fails on the text. The next call
    // fails on the index, since one member allows index 0 alone.
    EXPECT_FALSE(ORXCdrTypeCode_parse_member_annotations(&st, 0, ORX_CDR_TK_SHORT, "40000", nullptr, nullptr, nullptr));
    EXPECT_FALSE(ORXCdrTypeCode_parse_member_annotations(&st, 1, ORX_CDR_TK_SHORT, "1", nullptr, nullptr, nullptr));
    // A serialized type code is read-only for annotations: both the type call and the member call
    // refuse it, even with arguments that suit the type.
    std::vector<char> bytes = serialize(&st, false);
    EXPECT_FALSE(ORXCdrTypeCode_parse_annotations(asTc(bytes), ORX_CDR_TK_STRUCT, nullptr, nullptr, nullptr, "u"));
    EXPECT_FALSE(
        ORXCdrTypeCode_parse_member_annotations(asTc(bytes), 0, ORX_CDR_TK_SHORT, "1", nullptr, nullptr, nullptr));
}

TEST(TypeCodeAnnotationInit, AliasesAndSerializedMemberTypes)
{
    ORXCdrTypeCode ushortAlias = makeTc(ORX_CDR_TK_ALIAS);
    ushortAlias.name = (char *)"U16";
    ushortAlias.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_ushort;
    // The alias has no limits of its own, so the block is filled from the kind it resolves to: 0
    // to 65535 for an unsigned short.
    ASSERT_TRUE(ORXCdrTypeCode_initializeAnnotations(&ushortAlias));
    EXPECT_EQ(ushortAlias.annotations.defaultValue.kind, ORX_CDR_TK_USHORT);
    EXPECT_EQ(ushortAlias.annotations.defaultValue.value.ushortValue, 0);
    EXPECT_EQ(ushortAlias.annotations.maxValue.value.ushortValue, 65535);

    ORXCdrTypeCode st = makeTc(ORX_CDR_TK_STRUCT);
    st.name = (char *)"S";
    // This unit is a string literal, so the block of st must not be finalized. The alias receives
    // its own copy of the text and is finalized below.
    st.annotations.unit = (char *)"kg";
    st.annotations.allowedRepresentationMask = 4;
    ORXCdrTypeCode structAlias = makeTc(ORX_CDR_TK_ALIAS);
    structAlias.name = (char *)"SA";
    structAlias.contentType = &st;
    ASSERT_TRUE(ORXCdrTypeCode_initializeAnnotations(&structAlias));
    EXPECT_STREQ(structAlias.annotations.unit, "kg");
    EXPECT_EQ(structAlias.annotations.allowedRepresentationMask, 4u);
    ORXXCdrTypeCodeAnnotations_finalize(&structAlias.annotations);

    /* Member typed by a serialized alias of an enumeration. */
    ORXCdrTypeCodeMember enumerators[2] = {makeMember("A", nullptr, 0, 0), makeMember("B", nullptr, 0, 0)};
    // The ordinals start at 4 so that the enumeration default, the first enumerator, cannot be
    // mistaken for a zeroed value.
    enumerators[0].ordinal = 4;
    enumerators[1].ordinal = 8;
    ORXCdrTypeCode color = makeTc(ORX_CDR_TK_ENUM);
    color.name = (char *)"Color";
    color.memberCount = 2;
    color.members = enumerators;
    ORXCdrTypeCode colorAlias = makeTc(ORX_CDR_TK_ALIAS);
    colorAlias.name = (char *)"C";
    colorAlias.contentType = &color;
    for (bool swap : {false, true}) {
        std::vector<char> bytes = serialize(&colorAlias, swap);
        ASSERT_FALSE(bytes.empty());
        // The member itself is in memory while its type points at serialized bytes, so finding the
        // default means reading through the alias to the enumeration in either byte order.
        ORXCdrTypeCodeMember required = makeMember("r", asTc(bytes), 0, ORX_CDR_MEMBER_FLAG_REQUIRED);
        ASSERT_TRUE(ORXCdrTypeCodeMember_initializeAnnotations(&required));
        EXPECT_EQ(required.annotations.defaultValue.kind, ORX_CDR_TK_ENUM);
        EXPECT_EQ(required.annotations.defaultValue.value.enumValue, 4);
        ORXCdrTypeCodeMember optional = makeMember("o", asTc(bytes), 0, 0);
        ASSERT_TRUE(ORXCdrTypeCodeMember_initializeAnnotations(&optional));
        // An optional member can be absent, so its default stays unset; the required one above
        // gets ordinal 4.
        EXPECT_EQ(optional.annotations.defaultValue.kind, 0u);
    }

    /* Copying a member block onto a key member clears must-understand;
     * a serialized source initialises instead. */
    ORXCdrTypeCodeMember srcMembers[1] = {makeMember("k", &ORXCdr_g_tc_long, 0, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    srcMembers[0].annotations.mustUnderstand = 1;
    ORXCdrTypeCodeMember dstMembers[1] = {makeMember("k", &ORXCdr_g_tc_long, 0, ORX_CDR_MEMBER_FLAG_KEY)};
    ORXCdrTypeCode src = makeTc(ORX_CDR_TK_STRUCT);
    src.name = (char *)"S";
    src.memberCount = 1;
    src.members = srcMembers;
    ORXCdrTypeCode dst = src;
    // The assignment copies the members pointer as well. Without this line source and destination
    // would share one member, and the copy would be made onto itself.
    dst.members = dstMembers;
    ASSERT_TRUE(ORXCdrTypeCode_copyMemberAnnotations(&dst, &src, 0));
    EXPECT_EQ(dstMembers[0].annotations.mustUnderstand, 0u);
    EXPECT_FALSE(ORXCdrTypeCode_copyMemberAnnotations(&dst, &src, 1));
    std::vector<char> srcBytes = serialize(&src, false);
    ASSERT_TRUE(ORXCdrTypeCode_copyMemberAnnotations(&dst, asTc(srcBytes), 0));
    // The serialized source carries no block to copy here, so the limit comes from the member's
    // own kind: the largest 32-bit integer.
    EXPECT_EQ(dstMembers[0].annotations.maxValue.value.longValue, INT32_MAX);
    EXPECT_TRUE(ORXCdrTypeCode_copyAnnotations(asTc(srcBytes), &src)); /* serialized destination: nothing */
}

/* Types for the whole-type tests. */
struct WalkTypes {
    // The types refer to each other by address within the object, so a WalkTypes must stay where
    // it was built. Tests change single members in place and build new Forms afterwards, because
    // serialized bytes keep the state at the time they were written.
    ORXCdrTypeCodeMember innerMembers[2];
    ORXCdrTypeCode inner = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    ORXCdrTypeCode seqInner = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXCdrTypeCodeMember outerMembers[1];
    ORXCdrTypeCode outer = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    ORXCdrTypeCode ptrAlias = makeTc(ORX_CDR_TK_ALIAS);
    ORXCdrTypeCodeMember valueMembers[1];
    ORXCdrTypeCode valueNoBase = makeTc(ORX_CDR_TK_VALUE);
    ORXCdrTypeCode valueWithBase = makeTc(ORX_CDR_TK_VALUE);
    ORXCdrTypeCodeMember selfMembers[1];
    ORXCdrTypeCode seqSelf = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXCdrTypeCode recursive = makeTc(ORX_CDR_TK_STRUCT);
    WalkTypes()
    {
        innerMembers[0] = makeMember("a", &ORXCdr_g_tc_long, 0, ORX_CDR_MEMBER_FLAG_REQUIRED);
        innerMembers[1] = makeMember("b", &ORXCdr_g_tc_long, 1, ORX_CDR_MEMBER_FLAG_REQUIRED);
        inner.name = (char *)"Inner";
        inner.memberCount = 2;
        inner.members = innerMembers;
        seqInner.length = 10;
        seqInner.contentType = &inner;
        outerMembers[0] = makeMember("s", &seqInner, 0, ORX_CDR_MEMBER_FLAG_REQUIRED);
        outer.name = (char *)"Outer";
        outer.memberCount = 1;
        outer.members = outerMembers;
        ptrAlias.name = (char *)"P";
        ptrAlias.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_long;
        // The pointer mark is on the alias, not on a member, so a walk that looks at members alone
        // would miss it.
        ptrAlias.isPointer = 1;
        valueMembers[0] = makeMember("v", &ORXCdr_g_tc_long, 2, ORX_CDR_MEMBER_FLAG_REQUIRED);
        valueNoBase.name = (char *)"V0";
        // A value type keeps its base in contentType, and the null type code stands for no base.
        valueNoBase.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_null;
        valueNoBase.memberCount = 1;
        valueNoBase.members = valueMembers;
        // Copied once valueNoBase is complete; name and base are then replaced, while the member
        // array stays shared. Its member id 2 keeps clear of ids 0 and 1 in Inner, which becomes
        // the base.
        valueWithBase = valueNoBase;
        valueWithBase.name = (char *)"V1";
        valueWithBase.contentType = &inner;
        // Closes a cycle: R has the member next, a sequence whose elements are R again.
        selfMembers[0] = makeMember("next", &seqSelf, 0, ORX_CDR_MEMBER_FLAG_REQUIRED);
        seqSelf.length = 5;
        seqSelf.contentType = &recursive;
        recursive.name = (char *)"R";
        recursive.memberCount = 1;
        recursive.members = selfMembers;
    }
};

TEST(TypeCodeUtilsWalk, ExternalMembersAndInheritance)
{
    WalkTypes t;
    // Starts at neither answer, so a call that succeeds without writing the flag fails the
    // comparison.
    int32_t flag = -1;
    for (ORXCdrTypeCode *tc : Forms(&t.outer).all) {
        ASSERT_TRUE(ORXCdrTypeCodeUtils_type_has_external_members(tc, &flag));
        EXPECT_EQ(flag, 0);
    }
    t.innerMembers[1].isPointer = 1; /* deep inside a sequence element */
    for (ORXCdrTypeCode *tc : Forms(&t.outer).all) {
        ASSERT_TRUE(ORXCdrTypeCodeUtils_type_has_external_members(tc, &flag));
        EXPECT_EQ(flag, 1);
    }
    t.innerMembers[1].isPointer = 0;
    // Member b is no longer a pointer itself but has a type that is one, and the answer must still
    // be 1. The walk has to go from Outer through the sequence to Inner and then look at the
    // alias.
    t.innerMembers[1].type = &t.ptrAlias;
    for (ORXCdrTypeCode *tc : Forms(&t.outer).all) {
        ASSERT_TRUE(ORXCdrTypeCodeUtils_type_has_external_members(tc, &flag));
        EXPECT_EQ(flag, 1);
    }

    for (ORXCdrTypeCode *tc : Forms(&t.valueNoBase).all) {
        ASSERT_TRUE(ORXCdrTypeCodeUtils_type_uses_inheritance(tc, &flag));
        EXPECT_EQ(flag, 0);
    }
    for (ORXCdrTypeCode *tc : Forms(&t.valueWithBase).all) {
        ASSERT_TRUE(ORXCdrTypeCodeUtils_type_uses_inheritance(tc, &flag));
        EXPECT_EQ(flag, 1);
    }

    /* A type that reaches itself completes with no finding. */
    ASSERT_TRUE(ORXCdrTypeCodeUtils_type_has_external_members(&t.recursive, &flag));
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(ORXCdrTypeCodeUtils_type_uses_inheritance(&t.recursive, &flag));
    EXPECT_EQ(flag, 0);
}

TEST(TypeCodeUtilsWalk, KeyedStopsOnBaseCycle)
{
    ORXCdrTypeCodeMember members[1] = {makeMember("v", &ORXCdr_g_tc_long, 0, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode a = makeTc(ORX_CDR_TK_VALUE);
    ORXCdrTypeCode b = makeTc(ORX_CDR_TK_VALUE);
    a.name = (char *)"A";
    a.contentType = &b;
    a.memberCount = 1;
    a.members = members;
    // Copied after a has been filled in, then pointed back at a, so the bases run A, B, A without
    // end. Neither type has a key member that would stop the search early.
    b = a;
    b.name = (char *)"B";
    b.contentType = &a;
    uint8_t keyed = 0;
    // The key lookup reports failure on the cycle, while the external member walk below completes.
    // The two calls treat a type that reaches itself differently, and both must return.
    EXPECT_FALSE(ORXCdrTypeCode_is_keyed(&a, &keyed));
    int32_t flag = 0;
    EXPECT_TRUE(ORXCdrTypeCodeUtils_type_has_external_members(&a, &flag));
}

TEST(TypeCodeSample, DefaultDiscriminator)
{
    LongUnion u;
    for (ORXCdrTypeCode *tc : Forms(&u.un).all) {
        ORXCdrTypeCode *type = nullptr;
        int32_t value = -1;
        uint32_t id = 0;
        ASSERT_TRUE(ORXCdrTypeCode_selectDefaultDiscriminator(tc, &type, &value, &id));
        // Labels 0 and 1 are taken by a and b, so 2 is the first value that selects the default
        // member.
        EXPECT_EQ(value, 2);
        ORXCdrTCKind kind = 0;
        ASSERT_TRUE(ORXCdrTypeCode_get_kindFunc(type, &kind));
        EXPECT_EQ(kind, ORX_CDR_TK_STRING);
    }
    /* Without a default member the smallest label wins. */
    u.un.defaultIndex = -1;
    u.members[2].label = -3;
    for (ORXCdrTypeCode *tc : Forms(&u.un).all) {
        ORXCdrTypeCode *type = nullptr;
        int32_t value = 0;
        ASSERT_TRUE(ORXCdrTypeCode_selectDefaultDiscriminator(tc, &type, &value, nullptr));
        EXPECT_EQ(value, -3);
    }
    /* An enumeration discriminator takes the first unused ordinal. */
    ORXCdrTypeCodeMember enumerators[3] = {makeMember("X", nullptr, 0, 0), makeMember("Y", nullptr, 0, 0),
                                           makeMember("Z", nullptr, 0, 0)};
    // Ordinals 0 and 1 are used as labels by a and b. The answer must be 7 and not 2, because 2 is
    // not a value of the enumeration.
    enumerators[0].ordinal = 0;
    enumerators[1].ordinal = 1;
    enumerators[2].ordinal = 7;
    ORXCdrTypeCode e = makeTc(ORX_CDR_TK_ENUM);
    e.name = (char *)"E";
    e.memberCount = 3;
    e.members = enumerators;
    u.un.contentType = &e;
    u.un.defaultIndex = 2;
    u.members[2].label = ORX_CDR_UNION_DEFAULT_LABEL;
    for (ORXCdrTypeCode *tc : Forms(&u.un).all) {
        int32_t value = 0;
        ASSERT_TRUE(ORXCdrTypeCode_selectDefaultDiscriminator(tc, nullptr, &value, nullptr));
        EXPECT_EQ(value, 7);
    }
    ORXCdrTypeCode empty = makeTc(ORX_CDR_TK_UNION);
    int32_t value = 0;
    // A union without members or a discriminator type has nothing to choose from, so the call
    // fails.
    EXPECT_FALSE(ORXCdrTypeCode_selectDefaultDiscriminator(&empty, nullptr, &value, nullptr));
}

TEST(TypeCodeSample, WritesAndMeasuresDefaults)
{
    LongUnion u;
    for (ORXCdrTypeCode *tc : Forms(&u.un).all) {
        char buffer[16];
        // The filler differs from the expected bytes, so a byte that was skipped shows up in the
        // memcmp.
        memset(buffer, 0x55, sizeof(buffer));
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
        // The sample is little-endian for each of the three forms: the byte order of the type code
        // must not leak into the data written from it.
        stream.needByteSwap = 0;
        stream.endianness = ORX_CDR_LITTLE_ENDIAN;
        ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(tc, 0, nullptr, &stream));
        ASSERT_EQ(stream.cursor - buffer, 9);
        // Discriminator 2 in four bytes, string length 1 in four bytes, then the terminator: 4 + 4
        // + 1 = 9. The length of an empty string counts its terminator.
        const unsigned char expected[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0};
        EXPECT_EQ(memcmp(buffer, expected, 9), 0);
        uint32_t size = 0;
        // With a null stream nothing is written and the size is added up instead. The size is read
        // as the starting offset and must be set before the call, which is why it is reset between
        // the measurements below.
        ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(tc, 0, &size, nullptr));
        EXPECT_EQ(size, 9u);
        /* A stream too small fails. */
        ORXXCdrStream_initWithBuffer(&stream, buffer, 8);
        EXPECT_FALSE(ORXCdrTypeCode_initSerializedSample(tc, 0, nullptr, &stream));
    }

    /* Mutable struct of two longs, parameterized: headers and sentinel. */
    ORXCdrTypeCodeMember members[2] = {makeMember("a", &ORXCdr_g_tc_long, 1, ORX_CDR_MEMBER_FLAG_REQUIRED),
                                       makeMember("b", &ORXCdr_g_tc_long, 2, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode mut = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE);
    mut.name = (char *)"M";
    mut.memberCount = 2;
    mut.members = members;
    uint32_t size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&mut, 1, &size, nullptr));
    // Each long takes a 4-byte header and 4 bytes of data, and the sentinel adds 4: 8 + 8 + 4 =
    // 20. Without parameter headers the same struct takes 8.
    EXPECT_EQ(size, 20u);
    size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&mut, 0, &size, nullptr));
    EXPECT_EQ(size, 8u);
    members[1].id = 0x4000; /* a large id takes the long header */
    size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&mut, 1, &size, nullptr));
    // The first member still takes 8. The second has a 12-byte header and 4 bytes of data, and the
    // sentinel adds 4: 8 + 16 + 4 = 28.
    EXPECT_EQ(size, 28u);
    char buffer[8];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    EXPECT_FALSE(ORXCdrTypeCode_initSerializedSample(&mut, 1, nullptr, &stream));

    /* Alignment counts from the running offset: a double at offset 1. */
    ORXCdrTypeCodeMember dm[2] = {makeMember("o", &ORXCdr_g_tc_octet, 0, ORX_CDR_MEMBER_FLAG_REQUIRED),
                                  makeMember("d", &ORXCdr_g_tc_double, 1, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode st = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    st.name = (char *)"D";
    st.memberCount = 2;
    st.members = dm;
    // The octet at offset 3 ends at 4, padding leads to 8 and the double ends at 16. Measuring the
    // struct from 0 and adding the 3 would give 19.
    size = 3;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&st, 0, &size, nullptr));
    EXPECT_EQ(size, 16u);
}

TEST(TypeCodeSample, ArraysOfHugeExtentStayQuick)
{
    ORXCdrTypeCodeMember dm[2] = {makeMember("o", &ORXCdr_g_tc_octet, 0, ORX_CDR_MEMBER_FLAG_REQUIRED),
                                  makeMember("d", &ORXCdr_g_tc_double, 1, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode st = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    st.name = (char *)"D";
    st.memberCount = 2;
    st.members = dm;
    ORXCdrTypeCode arr = makeTc(ORX_CDR_TK_ARRAY);
    arr.contentType = &st;
    arr.dimensionCount = 1;
    arr.length = 3;
    // From offset 4 the octet ends at 5 and the double at 16, so the first element adds 12. Later
    // ones start on a multiple of 8 and add 16 each, so the first cannot simply be multiplied.
    uint32_t size = 4;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&arr, 0, &size, nullptr));
    EXPECT_EQ(size, 16u + 2u * 16u); /* first element ends at 16, then 16 each */

    arr.length = 100000000u;
    // The first element runs from 1 to 16 and the other 99999999 add 16 each, giving 1600000000,
    // which still fits the 32-bit size.
    size = 1;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&arr, 0, &size, nullptr));
    EXPECT_EQ(size, 1600000000u);

    // The product of the two extents is close to 2 to the 64th, and 16 bytes for each element
    // takes the total past 64 bits as well. The size must be refused, not wrapped. Length repeats
    // the first dimension, and dims is borrowed by arr, so it has to outlive the calls.
    uint32_t dims[2] = {0xffffffffu, 0xffffffffu};
    arr.dimensionCount = 2;
    arr.length = dims[0];
    arr.dimensions = dims;
    size = 0;
    EXPECT_FALSE(ORXCdrTypeCode_initSerializedSample(&arr, 0, &size, nullptr));
    char buffer[64];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    // The 64 bytes hold four elements of 16; the fifth does not fit and has to end the walk.
    EXPECT_FALSE(ORXCdrTypeCode_initSerializedSample(&arr, 0, nullptr, &stream));

    /* An element that writes nothing ends the walk at once. */
    ORXCdrTypeCode empty = makeTc(ORX_CDR_TK_STRUCT);
    empty.name = (char *)"E";
    arr.contentType = &empty;
    size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&arr, 0, &size, nullptr));
    EXPECT_EQ(size, 0u);
}

TEST(TypeCodeSample, HostileSerializedUnion)
{
    LongUnion u;
    std::vector<char> bytes = serialize(&u.un, false);
    ASSERT_FALSE(bytes.empty());
    /* Every truncation of the declared length must fail cleanly. */
    for (uint16_t length = 0; length + 6u < bytes.size(); ++length) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + 6 + length);
        // The length is rewritten to match the shortened buffer, so the outer bounds agree and the
        // cut shows up inside the type. The vector holds exactly the declared bytes, so a read
        // past the end leaves its contents.
        memcpy(cut.data() + 4, &length, 2);
        int32_t value = 0;
        uint32_t size = 0;
        EXPECT_FALSE(ORXCdrTypeCode_selectDefaultDiscriminator(asTc(cut), nullptr, &value, nullptr)) << length;
        EXPECT_FALSE(ORXCdrTypeCode_initSerializedSample(asTc(cut), 0, &size, nullptr)) << length;
    }
    /* A default index beyond the members fails instead of reading past them. */
    u.un.defaultIndex = 3;
    std::vector<char> bad = serialize(&u.un, false);
    int32_t value = 0;
    EXPECT_FALSE(ORXCdrTypeCode_selectDefaultDiscriminator(asTc(bad), nullptr, &value, nullptr));
}

} // namespace

} // namespace type_code_utils_test
