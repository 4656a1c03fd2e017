/* TypeCode printing as IDL and XML text, on hand-built TypeCodes. */
#include <gtest/gtest.h>

#include <expat.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cdr/print/TypeCodePrint.h"
#include "cdr/typeCode/TypeCode.h"
#include "support/LogFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

/* Owns every TypeCode, member array and dimension array of one test. */
class Arena {
public:
    ORXCdrTypeCode *tc(uint32_t kind, const char *name = nullptr)
    {
        ORXCdrTypeCode &t = tcs_.emplace_back();
        std::memset(&t, 0, sizeof(t));
        t.kind = kind;
        t.defaultIndex = -1;
        t.name = name != nullptr ? text(name) : nullptr;
        ORXXCdrTypeCodeAnnotations_initialize(&t.annotations);
        return &t;
    }
    ORXCdrTypeCode *string(uint32_t bound = ORX_CDR_STRING_DEFAULT_BOUND, uint32_t kind = ORX_CDR_TK_STRING)
    {
        ORXCdrTypeCode *t = tc(kind);
        t->length = bound;
        return t;
    }
    ORXCdrTypeCode *sequence(const ORXCdrTypeCode *element, uint32_t bound)
    {
        ORXCdrTypeCode *t = tc(ORX_CDR_TK_SEQUENCE);
        t->length = bound;
        t->contentType = const_cast<ORXCdrTypeCode *>(element);
        return t;
    }
    ORXCdrTypeCode *array(const ORXCdrTypeCode *element, std::vector<uint32_t> dims)
    {
        ORXCdrTypeCode *t = tc(ORX_CDR_TK_ARRAY);
        t->contentType = const_cast<ORXCdrTypeCode *>(element);
        t->dimensionCount = (uint32_t)dims.size();
        t->length = dims[0];
        std::vector<uint32_t> &stored = dims_.emplace_back(std::move(dims));
        t->dimensions = stored.data();
        return t;
    }
    ORXCdrTypeCode *alias(const char *name, const ORXCdrTypeCode *aliased)
    {
        ORXCdrTypeCode *t = tc(ORX_CDR_TK_ALIAS, name);
        t->contentType = const_cast<ORXCdrTypeCode *>(aliased);
        return t;
    }
    /* Appends a member; the array is (re)attached to the TypeCode. */
    ORXCdrTypeCodeMember &member(ORXCdrTypeCode *owner, const char *name, const ORXCdrTypeCode *type, uint32_t id,
                                 uint8_t flags = ORX_CDR_MEMBER_FLAG_REQUIRED)
    {
        std::vector<ORXCdrTypeCodeMember> &list = membersOf(owner);
        ORXCdrTypeCodeMember &m = list.emplace_back();
        std::memset(&m, 0, sizeof(m));
        m.name = text(name);
        m.type = const_cast<ORXCdrTypeCode *>(type);
        m.id = id;
        m.flags = flags;
        m.bits = -1;
        m.visibility = 1;
        /* as a builder does: the block starts from the type's defaults */
        if (type != nullptr) {
            ORXXCdrTypeCodeMember_initializeAnnotations(&m);
        } else {
            ORXXCdrTypeCodeAnnotations_initialize(&m.annotations);
        }
        owner->members = list.data();
        owner->memberCount = (uint32_t)list.size();
        return m;
    }
    ORXCdrTypeCodeMember &enumerator(ORXCdrTypeCode *owner, const char *name, int32_t ordinal)
    {
        ORXCdrTypeCodeMember &m = member(owner, name, nullptr, 0, 0);
        m.ordinal = ordinal;
        return m;
    }
    ORXCdrTypeCodeMember &unionMember(ORXCdrTypeCode *owner, const char *name, const ORXCdrTypeCode *type, uint32_t id,
                                      std::vector<int32_t> labels)
    {
        ORXCdrTypeCodeMember &m = member(owner, name, type, id, 0);
        m.labelCount = (uint32_t)labels.size();
        if (labels.size() == 1) m.label = labels[0];
        if (labels.size() > 1) {
            std::vector<int32_t> &stored = labels_.emplace_back(std::move(labels));
            m.labels = stored.data();
        }
        return m;
    }
    char *text(const char *s) { return strings_.emplace_back(s).data(); }

private:
    std::vector<ORXCdrTypeCodeMember> &membersOf(ORXCdrTypeCode *owner)
    {
        for (auto &entry : members_) {
            if (entry.first == owner) return entry.second;
        }
        members_.emplace_back(owner, std::vector<ORXCdrTypeCodeMember>());
        members_.back().second.reserve(64); /* members must not move once attached */
        return members_.back().second;
    }
    std::deque<ORXCdrTypeCode> tcs_;
    std::deque<std::pair<ORXCdrTypeCode *, std::vector<ORXCdrTypeCodeMember>>> members_;
    std::deque<std::vector<uint32_t>> dims_;
    std::deque<std::vector<int32_t>> labels_;
    std::deque<std::string> strings_;
};

const ORXCdrTypeCode *LONG = &ORXCdr_g_tc_long;
const ORXCdrTypeCode *SHORT = &ORXCdr_g_tc_short;

class TypeCodePrintTest : public logtest::LogFixture {
protected:
    /* The whole two-pass contract: measure, print into exactly that much. */
    static std::string print(const ORXCdrTypeCode *tc, int32_t formatKind, int32_t indent = 0, bool ordinals = false)
    {
        ORXCdrTypeCodePrintFormat format{indent, (uint8_t)(ordinals ? 1 : 0), formatKind};
        uint32_t size = 0;
        EXPECT_EQ(ORXCdrTypeCodePrint_to_string_w_format(tc, nullptr, &size, format), 1);
        if (size == 0) return "<no size>";
        std::vector<char> buffer(size, '#');
        uint32_t capacity = size;
        EXPECT_EQ(ORXCdrTypeCodePrint_to_string_w_format(tc, buffer.data(), &capacity, format), 1);
        EXPECT_EQ(capacity, size);
        EXPECT_EQ(std::strlen(buffer.data()) + 1, size) << "the text fills the measured size";
        return std::string(buffer.data());
    }
    static bool fails(const ORXCdrTypeCode *tc, int32_t formatKind)
    {
        ORXCdrTypeCodePrintFormat format{0, 0, formatKind};
        uint32_t size = 0;
        return ORXCdrTypeCodePrint_to_string_w_format(tc, nullptr, &size, format) == 0;
    }
    static bool logged(const std::string &fragment)
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }
};

/* A final A::B::S { long x; short * y; } */
ORXCdrTypeCode *scopedStruct(Arena &a)
{
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL, "A::B::S");
    a.member(s, "x", LONG, 0);
    a.member(s, "y", SHORT, 1).isPointer = 1;
    return s;
}

TEST_F(TypeCodePrintTest, ScopedStructAsIdlAndXml)
{
    Arena a;
    ORXCdrTypeCode *s = scopedStruct(a);
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "module A {\n"
                                                    "    module B {\n"
                                                    "        @final\n"
                                                    "        struct S {\n"
                                                    "            long x;\n"
                                                    "            short * y;\n"
                                                    "        };\n"
                                                    "    };\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<module name=\"A\">\n"
              "    <module name=\"B\">\n"
              "        <struct name=\"S\" extensibility=\"final\">\n"
              "            <member name=\"x\" type=\"int32\"/>\n"
              "            <member name=\"y\" external=\"true\" type=\"int16\"/>\n"
              "        </struct>\n"
              "    </module>\n"
              "</module>\n");
    /* indent 1 shifts every line by four blanks */
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML, 1),
              "    <module name=\"A\">\n"
              "        <module name=\"B\">\n"
              "            <struct name=\"S\" extensibility=\"final\">\n"
              "                <member name=\"x\" type=\"int32\"/>\n"
              "                <member name=\"y\" external=\"true\" type=\"int16\"/>\n"
              "            </struct>\n"
              "        </module>\n"
              "    </module>\n");
}

TEST_F(TypeCodePrintTest, TwoPassLengthContract)
{
    Arena a;
    ORXCdrTypeCode *s = scopedStruct(a);
    ORXCdrTypeCodePrintFormat format{0, 0, ORX_CDR_TYPECODE_PRINT_IDL};
    uint32_t required = 0;
    ASSERT_EQ(ORXCdrTypeCodePrint_to_string_w_format(s, nullptr, &required, format), 1);
    const std::string text = print(s, ORX_CDR_TYPECODE_PRINT_IDL);
    EXPECT_EQ(required, text.size() + 1);

    /* one byte short: fails, reports the same requirement, never overruns */
    std::vector<char> buffer(required + 8, '#');
    uint32_t size = required - 1;
    EXPECT_EQ(ORXCdrTypeCodePrint_to_string_w_format(s, buffer.data(), &size, format), 0);
    EXPECT_EQ(size, required);
    EXPECT_EQ(buffer[required - 1], '#');
    EXPECT_TRUE(logged("Supplied str buffer not large enough"));

    /* a larger buffer is fine and leaves size as given */
    size = required + 8;
    EXPECT_EQ(ORXCdrTypeCodePrint_to_string_w_format(s, buffer.data(), &size, format), 1);
    EXPECT_EQ(size, required + 8);
    EXPECT_EQ(std::string(buffer.data()), text);
}

TEST_F(TypeCodePrintTest, AppendableTypesPrintNoExtensibility)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "P");
    a.member(s, "v", LONG, 0);
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct P {\n    long v;\n};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<struct name=\"P\">\n    <member name=\"v\" type=\"int32\"/>\n</struct>\n");
    s->kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "@mutable\nstruct P {\n    long v;\n};\n");
}

TEST_F(TypeCodePrintTest, UnionWithDefaultMember)
{
    Arena a;
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION, "M::U");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a", LONG, 1, {1, 2});
    a.unionMember(u, "b", a.string(10), 2, {ORX_CDR_UNION_DEFAULT_LABEL});
    u->defaultIndex = 1;
    EXPECT_EQ(print(u, ORX_CDR_TYPECODE_PRINT_IDL), "module M {\n"
                                                    "    union U switch(long) {\n"
                                                    "        case 1:\n"
                                                    "        case 2:\n"
                                                    "            long a;\n"
                                                    "        default:\n"
                                                    "            string<10> b;\n"
                                                    "    };\n"
                                                    "};\n");
    EXPECT_EQ(print(u, ORX_CDR_TYPECODE_PRINT_XML),
              "<module name=\"M\">\n"
              "    <union name=\"U\">\n"
              "        <discriminator type=\"int32\"/>\n"
              "        <case>\n"
              "        <caseDiscriminator value=\"1\"/>\n"
              "        <caseDiscriminator value=\"2\"/>\n"
              "            <member name=\"a\" type=\"int32\"/>\n"
              "        </case>\n"
              "        <case>\n"
              "        <caseDiscriminator value=\"default\"/>\n"
              "            <member name=\"b\" type=\"string\" stringMaxLength=\"10\"/>\n"
              "        </case>\n"
              "    </union>\n"
              "</module>\n");
}

TEST_F(TypeCodePrintTest, UnionMemberWithoutLabelFails)
{
    Arena a;
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION, "U");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a", LONG, 1, {});
    EXPECT_TRUE(fails(u, ORX_CDR_TYPECODE_PRINT_IDL));
    EXPECT_TRUE(logged("labelsCount <= 0"));
    EXPECT_TRUE(logged("print union type to string"));
}

TEST_F(TypeCodePrintTest, EnumerationImplicitAndExplicitValues)
{
    Arena a;
    ORXCdrTypeCode *e = a.tc(ORX_CDR_TK_ENUM, "E");
    a.enumerator(e, "X", 0);
    a.enumerator(e, "Y", 1);
    a.enumerator(e, "Z", 5);
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_IDL), "enum E {\n    X,\n    Y,\n    @value(5) Z\n};\n");
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_XML), "<enum name=\"E\">\n"
                                                    "    <enumerator name=\"X\"/>\n"
                                                    "    <enumerator name=\"Y\"/>\n"
                                                    "    <enumerator name=\"Z\" value=\"5\"/>\n"
                                                    "</enum>\n");
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_IDL, 0, true),
              "enum E {\n    @value(0) X,\n    @value(1) Y,\n    @value(5) Z\n};\n");

    /* a default literal other than the first */
    e->annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    e->annotations.defaultValue.value.enumValue = 5;
    e->kind |= ORX_CDR_TYPE_FLAG_FINAL;
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_IDL),
              "@final\nenum E {\n    X,\n    Y,\n    @default_literal @value(5) Z\n};\n");
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_XML), "<enum name=\"E\" extensibility=\"final\">\n"
                                                    "    <enumerator name=\"X\"/>\n"
                                                    "    <enumerator name=\"Y\"/>\n"
                                                    "    <enumerator name=\"Z\" value=\"5\" defaultLiteral=\"true\"/>\n"
                                                    "</enum>\n");
}

TEST_F(TypeCodePrintTest, AliasesOfSequencesArraysAndPointers)
{
    Arena a;
    ORXCdrTypeCode *t = a.alias("T", a.sequence(LONG, 5));
    EXPECT_EQ(print(t, ORX_CDR_TYPECODE_PRINT_IDL), "typedef sequence<long,5> T;\n");
    EXPECT_EQ(print(t, ORX_CDR_TYPECODE_PRINT_XML), "<typedef type=\"int32\" sequenceMaxLength=\"5\" name=\"T\"/>\n");

    ORXCdrTypeCode *m = a.alias("N::Matrix", a.array(SHORT, {2, 3, 4}));
    EXPECT_EQ(print(m, ORX_CDR_TYPECODE_PRINT_IDL), "module N {\n    typedef short Matrix[2][3][4];\n};\n");
    EXPECT_EQ(print(m, ORX_CDR_TYPECODE_PRINT_XML),
              "<module name=\"N\">\n"
              "    <typedef type=\"int16\" name=\"Matrix\" arrayDimensions=\"2, 3, 4\"/>\n"
              "</module>\n");

    ORXCdrTypeCode *p = a.alias("P", a.string());
    p->isPointer = 1;
    EXPECT_EQ(print(p, ORX_CDR_TYPECODE_PRINT_IDL), "typedef string * P;\n");
    EXPECT_EQ(print(p, ORX_CDR_TYPECODE_PRINT_XML), "<typedef type=\"string\" name=\"P\" external=\"true\"/>\n");
}

TEST_F(TypeCodePrintTest, TypeExpressions)
{
    Arena a;
    struct Case {
        const ORXCdrTypeCode *tc;
        const char *idl;
        const char *xml;
    };
    ORXCdrTypeCode *named = a.tc(ORX_CDR_TK_STRUCT, "A::S");
    ORXCdrTypeCode *outOfRange = a.tc(30);
    const Case cases[] = {
        {LONG, "long", " type=\"int32\""},
        {&ORXCdr_g_tc_ulonglong, "unsigned long long", " type=\"uint64\""},
        {&ORXCdr_g_tc_octet, "octet", " type=\"byte\""},
        {&ORXCdr_g_tc_wchar, "wchar", " type=\"char16\""},
        {a.string(), "string", " type=\"string\""},
        {a.string(7, ORX_CDR_TK_WSTRING), "wstring<7>", " type=\"wstring\" stringMaxLength=\"7\""},
        {a.sequence(LONG, 10), "sequence<long,10>", " type=\"int32\" sequenceMaxLength=\"10\""},
        {a.sequence(LONG, 0x7FFFFFFF), "sequence<long>", " type=\"int32\" sequenceMaxLength=\"-1\""},
        /* One sequenceMaxLength per XML element (a second one would be a
         * duplicate attribute): the inner sequence's. */
        {a.sequence(a.sequence(LONG, 3), 0x7FFFFFFF), "sequence<sequence<long,3>>",
         " type=\"int32\" sequenceMaxLength=\"3\""},
        {a.sequence(a.sequence(a.sequence(LONG, 0x7FFFFFFF), 2), 9), "sequence<sequence<sequence<long>,2>,9>",
         " type=\"int32\" sequenceMaxLength=\"-1\""},
        {a.sequence(a.array(a.sequence(LONG, 4), {2}), 6), "sequence<sequence<long,4>,6>",
         " type=\"int32\" sequenceMaxLength=\"4\""},
        {a.array(LONG, {4}), "long", " type=\"int32\""},
        {a.sequence(named, 2), "sequence<A::S,2>",
         " type=\"nonBasic\" nonBasicTypeName=\"A::S\" sequenceMaxLength=\"2\""},
        {outOfRange, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print(c.tc, ORX_CDR_TYPECODE_PRINT_IDL), c.idl) << c.idl;
        EXPECT_EQ(print(c.tc, ORX_CDR_TYPECODE_PRINT_XML), c.xml) << c.xml;
    }
}

TEST_F(TypeCodePrintTest, UnknownFormatFailsBeforeWriting)
{
    Arena a;
    EXPECT_TRUE(fails(scopedStruct(a), 2));
    EXPECT_TRUE(fails(LONG, -1));
    /* a kind beyond the table prints nothing, whatever the format */
    EXPECT_FALSE(fails(a.tc(30), 2));

    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, nullptr);
    EXPECT_TRUE(fails(s, ORX_CDR_TYPECODE_PRINT_IDL)); /* no name */
    EXPECT_TRUE(logged("TypeCode module name"));
}

TEST_F(TypeCodePrintTest, MemberTypesAndArraysInStructs)
{
    Arena a;
    ORXCdrTypeCode *color = a.tc(ORX_CDR_TK_ENUM, "A::Color");
    a.enumerator(color, "RED", 0);
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "S");
    a.member(s, "c", color, 0);
    a.member(s, "grid", a.array(&ORXCdr_g_tc_double, {2, 3}), 1);
    a.member(s, "names", a.sequence(a.string(8), 4), 2);
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct S {\n"
                                                    "    A::Color c;\n"
                                                    "    double grid[2][3];\n"
                                                    "    sequence<string<8>,4> names;\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<struct name=\"S\">\n"
              "    <member name=\"c\" type=\"nonBasic\" nonBasicTypeName=\"A::Color\"/>\n"
              "    <member name=\"grid\" type=\"float64\" arrayDimensions=\"2, 3\"/>\n"
              "    <member name=\"names\" type=\"string\" stringMaxLength=\"8\" sequenceMaxLength=\"4\"/>\n"
              "</struct>\n");
}

TEST_F(TypeCodePrintTest, DerivedStructAndValueTypes)
{
    Arena a;
    ORXCdrTypeCode *base = a.tc(ORX_CDR_TK_STRUCT, "Base");
    a.member(base, "b0", LONG, 0);
    a.member(base, "b1", LONG, 3);
    ORXCdrTypeCode *derived = a.tc(ORX_CDR_TK_VALUE, "Derived");
    derived->contentType = base;
    a.member(derived, "d", LONG, 4);
    a.member(derived, "e", LONG, 9);
    /* the first member continues the base's ids: no @id; the second does not */
    EXPECT_EQ(print(derived, ORX_CDR_TYPECODE_PRINT_IDL),
              "struct Derived : Base {\n    long d;\n    @id(9) long e;\n};\n");
    EXPECT_EQ(print(derived, ORX_CDR_TYPECODE_PRINT_XML), "<struct name=\"Derived\" baseType=\"Base\">\n"
                                                          "    <member name=\"d\" type=\"int32\"/>\n"
                                                          "    <member name=\"e\" id=\"9\" type=\"int32\"/>\n"
                                                          "</struct>\n");
    /* a modifier on a structure with a base shows in IDL only: in XML it
     * would stand in front of an element name its end tag does not carry */
    derived->typeModifier = 3;
    EXPECT_EQ(print(derived, ORX_CDR_TYPECODE_PRINT_IDL),
              "truncatable struct Derived : Base {\n    long d;\n    @id(9) long e;\n};\n");
    EXPECT_EQ(print(derived, ORX_CDR_TYPECODE_PRINT_XML).substr(0, 40),
              "<struct name=\"Derived\" baseType=\"Base\">\n");
    derived->typeModifier = 0;

    ORXCdrTypeCode *value = a.tc(ORX_CDR_TK_VALUE, "V");
    value->contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_null);
    value->typeModifier = 2;
    a.member(value, "hidden", LONG, 0).visibility = 0;
    a.member(value, "shown", LONG, 1);
    EXPECT_EQ(print(value, ORX_CDR_TYPECODE_PRINT_IDL),
              "abstract valuetype V {\n    private long hidden;\n    public long shown;\n};\n");
    EXPECT_EQ(print(value, ORX_CDR_TYPECODE_PRINT_XML),
              "<valuetype name=\"V\">\n"
              "    <member name=\"hidden\" visibility=\"private\" type=\"int32\"/>\n"
              "    <member name=\"shown\" visibility=\"public\" type=\"int32\"/>\n"
              "</valuetype>\n");

    ORXCdrTypeCode *child = a.tc(ORX_CDR_TK_VALUE, "W");
    child->contentType = value;
    a.member(child, "w", LONG, 2);
    EXPECT_EQ(print(child, ORX_CDR_TYPECODE_PRINT_IDL), "valuetype W : V {\n    public long w;\n};\n");
    EXPECT_EQ(print(child, ORX_CDR_TYPECODE_PRINT_XML),
              "<valuetype name=\"W\" baseClass=\"V\">\n"
              "    <member name=\"w\" visibility=\"public\" type=\"int32\"/>\n"
              "</valuetype>\n");
}

TEST_F(TypeCodePrintTest, MemberIdsKeyOptionalAndMustUnderstand)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "K");
    a.member(s, "k", LONG, 0, ORX_CDR_MEMBER_FLAG_KEY).annotations.mustUnderstand = 1;
    a.member(s, "j", LONG, 1);
    a.member(s, "i", LONG, 5);
    a.member(s, "o", LONG, 6, 0);
    a.member(s, "m", LONG, 7).annotations.mustUnderstand = 1;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct K {\n"
                                                    "    @key long k;\n"
                                                    "    long j;\n"
                                                    "    @id(5) long i;\n"
                                                    "    @optional long o;\n"
                                                    "    @must_understand long m;\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML), "<struct name=\"K\">\n"
                                                    "    <member name=\"k\" key=\"true\" type=\"int32\"/>\n"
                                                    "    <member name=\"j\" type=\"int32\"/>\n"
                                                    "    <member name=\"i\" id=\"5\" type=\"int32\"/>\n"
                                                    "    <member name=\"o\" optional=\"true\" type=\"int32\"/>\n"
                                                    "    <member name=\"m\" mustUnderstand=\"true\" type=\"int32\"/>\n"
                                                    "</struct>\n");

    /* union: the implicit first id is 1 */
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION, "U");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a", LONG, 0, {1});
    EXPECT_EQ(print(u, ORX_CDR_TYPECODE_PRINT_IDL),
              "union U switch(long) {\n    case 1:\n        @id(0) long a;\n};\n");
    u->members[0].id = 1;
    EXPECT_EQ(print(u, ORX_CDR_TYPECODE_PRINT_IDL), "union U switch(long) {\n    case 1:\n        long a;\n};\n");
}

TEST_F(TypeCodePrintTest, RangeDefaultAndUnitAnnotations)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "R");
    ORXCdrTypeCodeMember &r = a.member(s, "r", LONG, 0);
    r.annotations.minValue.kind = ORX_CDR_TK_LONG;
    r.annotations.minValue.value.longValue = 0;
    r.annotations.maxValue.kind = ORX_CDR_TK_LONG;
    r.annotations.maxValue.value.longValue = 100;
    r.annotations.unit = a.text("m/s");
    ORXCdrTypeCodeMember &b = a.member(s, "b", &ORXCdr_g_tc_boolean, 1);
    b.annotations.defaultValue.kind = ORX_CDR_TK_BOOLEAN;
    b.annotations.defaultValue.value.booleanValue = 1;
    ORXCdrTypeCodeMember &c = a.member(s, "c", &ORXCdr_g_tc_char, 7);
    c.annotations.defaultValue.kind = ORX_CDR_TK_CHAR;
    c.annotations.defaultValue.value.charValue = 0x07;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct R {\n"
                                                    "    @min(0) @max(100) @unit(\"m/s\") long r;\n"
                                                    "    @default(TRUE) boolean b;\n"
                                                    "    @default(0x07) @id(7) char c;\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<struct name=\"R\">\n"
              "    <member name=\"r\" min=\"0\" max=\"100\" unit=\"m/s\" type=\"int32\"/>\n"
              "    <member name=\"b\" default=\"TRUE\" type=\"boolean\"/>\n"
              "    <member name=\"c\" default=\"0x07\" id=\"7\" type=\"char8\"/>\n"
              "</struct>\n");
}

TEST_F(TypeCodePrintTest, StringAndEnumDefaultsAreEscapedAndNamed)
{
    Arena a;
    ORXCdrTypeCode *color = a.tc(ORX_CDR_TK_ENUM, "A::Color");
    a.enumerator(color, "RED", 0);
    a.enumerator(color, "BLUE", 1);
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "D");
    ORXCdrTypeCodeMember &t = a.member(s, "t", a.string(), 0);
    t.annotations.defaultValue.kind = ORX_CDR_TK_STRING;
    t.annotations.defaultValue.value.stringValue = a.text("say \"hi\"\n<&>\\");
    ORXCdrTypeCodeMember &e = a.member(s, "e", color, 1);
    e.annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    e.annotations.defaultValue.value.enumValue = 1;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct D {\n"
                                                    "    @default(\"say \\\"hi\\\"\\n<&>\\\\\") string t;\n"
                                                    "    @default(A::BLUE) A::Color e;\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<struct name=\"D\">\n"
              "    <member name=\"t\" default=\"say &quot;hi&quot;&#10;&lt;&amp;&gt;\\\" type=\"string\"/>\n"
              "    <member name=\"e\" default=\"A::BLUE\" type=\"nonBasic\" nonBasicTypeName=\"A::Color\"/>\n"
              "</struct>\n");

    /* an ordinal that no enumerator holds prints as a number */
    e.annotations.defaultValue.value.enumValue = 9;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct D {\n"
                                                    "    @default(\"say \\\"hi\\\"\\n<&>\\\\\") string t;\n"
                                                    "    @default(9) A::Color e;\n"
                                                    "};\n");
}

TEST_F(TypeCodePrintTest, WideStringDefaultAndAliasRange)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "W");
    ORXXCdrWchar wide[] = {0x41, 0x20AC, 0};
    ORXCdrTypeCodeMember &w = a.member(s, "w", a.string(ORX_CDR_STRING_DEFAULT_BOUND, ORX_CDR_TK_WSTRING), 0);
    w.annotations.defaultValue.kind = ORX_CDR_TK_WSTRING;
    w.annotations.defaultValue.value.wstringValue = wide;
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct W {\n    @default(<004120ac>) wstring w;\n};\n");
    w.annotations.defaultValue.kind = ORX_CDR_TK_NULL; /* the arena does not own the text */

    ORXCdrTypeCode *percent = a.alias("Percent", &ORXCdr_g_tc_octet);
    ORXXCdrTypeCodeAnnotations_setKindDefaults(&percent->annotations, ORX_CDR_TK_OCTET);
    percent->annotations.minValue.kind = ORX_CDR_TK_OCTET;
    percent->annotations.minValue.value.octetValue = 1;
    percent->annotations.maxValue.kind = ORX_CDR_TK_OCTET;
    percent->annotations.maxValue.value.octetValue = 100;
    EXPECT_EQ(print(percent, ORX_CDR_TYPECODE_PRINT_IDL), "@min(0x01) @max(0x64) typedef octet Percent;\n");
    EXPECT_EQ(print(percent, ORX_CDR_TYPECODE_PRINT_XML),
              "<typedef min=\"0x01\" max=\"0x64\" type=\"byte\" name=\"Percent\"/>\n");
}

/* Serializes tc at offset 0 of a native-order stream. */
std::vector<char> serialize(const ORXCdrTypeCode *tc)
{
    std::vector<char> buffer(4096);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
    stream.needByteSwap = 0;
    stream.endianness = ORX_CDR_LITTLE_ENDIAN;
    uint32_t max = 65535;
    if (!ORXCdrTypeCode_serialize(nullptr, tc, &stream, 0, 0, 0, &max)) return {};
    buffer.resize((size_t)(stream.cursor - buffer.data()));
    return buffer;
}

TEST_F(TypeCodePrintTest, SerializedFormPrintsTheSameWithoutAnnotations)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE, "A::T");
    ORXCdrTypeCodeMember &k = a.member(s, "k", LONG, 0, ORX_CDR_MEMBER_FLAG_KEY);
    k.annotations.minValue.kind = ORX_CDR_TK_LONG;
    k.annotations.minValue.value.longValue = 0;
    k.annotations.maxValue.kind = ORX_CDR_TK_LONG;
    k.annotations.maxValue.value.longValue = 9;
    a.member(s, "name", a.string(16), 1);
    a.member(s, "seq", a.sequence(SHORT, 3), 2);
    std::vector<char> bytes = serialize(s);
    ASSERT_FALSE(bytes.empty());
    const ORXCdrTypeCode *serialized = reinterpret_cast<const ORXCdrTypeCode *>(bytes.data());
    ASSERT_TRUE(ORXCdrTypeCode_hasCdrRepresentation(serialized));
    EXPECT_EQ(print(serialized, ORX_CDR_TYPECODE_PRINT_IDL), "module A {\n"
                                                             "    @mutable\n"
                                                             "    struct T {\n"
                                                             "        long k;\n"
                                                             "        string<16> name;\n"
                                                             "        sequence<short,3> seq;\n"
                                                             "    };\n"
                                                             "};\n");
    /* the in-memory form shows the key and the range */
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "module A {\n"
                                                    "    @mutable\n"
                                                    "    struct T {\n"
                                                    "        @min(0) @max(9) @key long k;\n"
                                                    "        string<16> name;\n"
                                                    "        sequence<short,3> seq;\n"
                                                    "    };\n"
                                                    "};\n");
}

/* The enumerators of a serialized enumeration are read in order, each once;
 * the text is that of the in-memory form, implicit values included. */
TEST_F(TypeCodePrintTest, SerializedEnumerationPrintsItsEnumeratorsInOrder)
{
    Arena a;
    ORXCdrTypeCode *e = a.tc(ORX_CDR_TK_ENUM, "E");
    a.enumerator(e, "X", 0);
    a.enumerator(e, "Y", 1);
    a.enumerator(e, "Z", 5);
    a.enumerator(e, "W", 6);
    std::vector<char> bytes = serialize(e);
    ASSERT_FALSE(bytes.empty());
    const ORXCdrTypeCode *serialized = reinterpret_cast<const ORXCdrTypeCode *>(bytes.data());
    ASSERT_TRUE(ORXCdrTypeCode_hasCdrRepresentation(serialized));
    for (int32_t format : {ORX_CDR_TYPECODE_PRINT_IDL, ORX_CDR_TYPECODE_PRINT_XML}) {
        EXPECT_EQ(print(serialized, format), print(e, format));
    }
    EXPECT_EQ(print(serialized, ORX_CDR_TYPECODE_PRINT_IDL), "enum E {\n    X,\n    Y,\n    @value(5) Z,\n    W\n};\n");
}

TEST_F(TypeCodePrintTest, CharDefaultsThatWouldBreakTheTextAreEscaped)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "C");
    const char chars[] = {'A', '<', '&', '"', '\'', '\\'};
    const char *names[] = {"a", "lt", "amp", "quot", "apos", "bs"};
    for (size_t i = 0; i < sizeof(chars); ++i) {
        ORXCdrTypeCodeMember &m = a.member(s, names[i], &ORXCdr_g_tc_char, (uint32_t)i);
        m.annotations.defaultValue.kind = ORX_CDR_TK_CHAR;
        m.annotations.defaultValue.value.charValue = chars[i];
    }
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct C {\n"
                                                    "    @default('A') char a;\n"
                                                    "    @default('<') char lt;\n"
                                                    "    @default('&') char amp;\n"
                                                    "    @default('\"') char quot;\n"
                                                    "    @default('\\'') char apos;\n"
                                                    "    @default('\\\\') char bs;\n"
                                                    "};\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML), "<struct name=\"C\">\n"
                                                    "    <member name=\"a\" default=\"'A'\" type=\"char8\"/>\n"
                                                    "    <member name=\"lt\" default=\"'&lt;'\" type=\"char8\"/>\n"
                                                    "    <member name=\"amp\" default=\"'&amp;'\" type=\"char8\"/>\n"
                                                    "    <member name=\"quot\" default=\"'&quot;'\" type=\"char8\"/>\n"
                                                    "    <member name=\"apos\" default=\"'&apos;'\" type=\"char8\"/>\n"
                                                    "    <member name=\"bs\" default=\"'\\'\" type=\"char8\"/>\n"
                                                    "</struct>\n");
}

TEST_F(TypeCodePrintTest, UnitIsEscapedLikeAStringValue)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT, "U");
    a.member(s, "v", LONG, 0).annotations.unit = a.text("\"m\"<s>");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_IDL), "struct U {\n    @unit(\"\\\"m\\\"<s>\") long v;\n};\n");
    EXPECT_EQ(
        print(s, ORX_CDR_TYPECODE_PRINT_XML),
        "<struct name=\"U\">\n    <member name=\"v\" unit=\"&quot;m&quot;&lt;s&gt;\" type=\"int32\"/>\n</struct>\n");
}

/* Every printer path, at every capacity from none to the exact size: below
 * the required size the call fails with the requirement, and never writes a
 * byte past the capacity; what it leaves is a terminated prefix of the text. */
TEST_F(TypeCodePrintTest, NoCapacityLetsAPrinterWritePastTheBuffer)
{
    Arena a;
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_MUTABLE, "M::U");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a", a.array(LONG, {2, 3}), 1, {1, 2});
    a.unionMember(u, "b", a.string(10), 2, {ORX_CDR_UNION_DEFAULT_LABEL}).isPointer = 1;
    u->defaultIndex = 1;

    ORXCdrTypeCode *e = a.tc(ORX_CDR_TK_ENUM | ORX_CDR_TYPE_FLAG_FINAL, "N::E");
    a.enumerator(e, "X", 0);
    a.enumerator(e, "Y", 4);

    ORXCdrTypeCode *annotated = a.tc(ORX_CDR_TK_STRUCT, "A::D");
    ORXCdrTypeCodeMember &t = a.member(annotated, "t", a.string(), 0, ORX_CDR_MEMBER_FLAG_KEY);
    t.annotations.defaultValue.kind = ORX_CDR_TK_STRING;
    t.annotations.defaultValue.value.stringValue = a.text("q\"<\n");
    t.annotations.unit = a.text("kg");
    ORXCdrTypeCodeMember &c = a.member(annotated, "c", &ORXCdr_g_tc_char, 3);
    c.annotations.defaultValue.kind = ORX_CDR_TK_CHAR;
    c.annotations.defaultValue.value.charValue = 'z';
    ORXCdrTypeCodeMember &r = a.member(annotated, "r", LONG, 4, 0);
    r.annotations.minValue.kind = ORX_CDR_TK_LONG;
    r.annotations.minValue.value.longValue = -5;
    r.annotations.maxValue.kind = ORX_CDR_TK_LONG;
    r.annotations.maxValue.value.longValue = 5;
    a.member(annotated, "e", e, 5);

    ORXCdrTypeCode *base = a.tc(ORX_CDR_TK_STRUCT, "Base");
    a.member(base, "b", LONG, 0);
    ORXCdrTypeCode *value = a.tc(ORX_CDR_TK_VALUE, "V");
    value->contentType = base;
    value->typeModifier = 1;
    a.member(value, "w", a.sequence(SHORT, 3), 1);

    ORXCdrTypeCode *alias = a.alias("T", a.array(a.sequence(LONG, 5), {2}));
    alias->isPointer = 1;

    const ORXCdrTypeCode *cases[] = {scopedStruct(a), u, e, annotated, value, alias, LONG, a.sequence(a.string(3), 7)};
    for (const ORXCdrTypeCode *tc : cases) {
        for (int32_t formatKind : {ORX_CDR_TYPECODE_PRINT_IDL, ORX_CDR_TYPECODE_PRINT_XML}) {
            const std::string text = print(tc, formatKind, 1);
            const uint32_t required = (uint32_t)text.size() + 1;
            ORXCdrTypeCodePrintFormat format{1, 0, formatKind};
            for (uint32_t capacity = 0; capacity <= required; ++capacity) {
                SCOPED_TRACE(text + " at capacity " + std::to_string(capacity));
                /* guard bytes after the capacity show any overrun */
                std::vector<char> storage(capacity + 16, '#');
                char *buffer = storage.data();
                uint32_t size = capacity;
                const int32_t result = ORXCdrTypeCodePrint_to_string_w_format(tc, buffer, &size, format);
                for (size_t i = capacity; i < storage.size(); ++i) ASSERT_EQ(storage[i], '#') << i;
                if (capacity == required) {
                    EXPECT_EQ(result, 1);
                    EXPECT_EQ(size, required);
                    EXPECT_EQ(std::string(buffer), text);
                } else {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(size, required);
                    if (capacity > 0) {
                        const size_t held = strnlen(buffer, capacity);
                        ASSERT_LT(held, capacity) << "left unterminated";
                        EXPECT_EQ(text.compare(0, held, buffer), 0);
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

/* Names come from TypeCodes a peer may send: XML gets them escaped, IDL
 * only when they are identifiers (anything else fails the print). */
TEST_F(TypeCodePrintTest, NamesAreEscapedInXmlAndCheckedInIdl)
{
    Arena a;
    ORXCdrTypeCode *e = a.tc(ORX_CDR_TK_ENUM, "M&::E<");
    a.enumerator(e, "R\"D", 0);
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL, "S'");
    a.member(s, "a<b>&c", LONG, 0);
    a.member(s, "e", e, 1);
    EXPECT_EQ(print(e, ORX_CDR_TYPECODE_PRINT_XML), "<module name=\"M&amp;\">\n"
                                                    "    <enum name=\"E&lt;\">\n"
                                                    "        <enumerator name=\"R&quot;D\"/>\n"
                                                    "    </enum>\n"
                                                    "</module>\n");
    EXPECT_EQ(print(s, ORX_CDR_TYPECODE_PRINT_XML),
              "<struct name=\"S&apos;\" extensibility=\"final\">\n"
              "    <member name=\"a&lt;b&gt;&amp;c\" type=\"int32\"/>\n"
              "    <member name=\"e\" type=\"nonBasic\" nonBasicTypeName=\"M&amp;::E&lt;\"/>\n"
              "</struct>\n");
    EXPECT_TRUE(fails(e, ORX_CDR_TYPECODE_PRINT_IDL));
    EXPECT_TRUE(logged("name is not an IDL identifier"));
    EXPECT_TRUE(fails(s, ORX_CDR_TYPECODE_PRINT_IDL));

    /* a control character has no place in XML either */
    ORXCdrTypeCode *c = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL, "C");
    a.member(c, "x\001", LONG, 0);
    EXPECT_TRUE(fails(c, ORX_CDR_TYPECODE_PRINT_XML));
    /* nor bytes that are not UTF-8; UTF-8 passes as it is */
    for (const char *bad : {"\xb6x", "x\xc3", "\xed\xa0\x80", "\xef\xbf\xbf", "\xc0\xaf"}) {
        ORXCdrTypeCode *named = a.tc(ORX_CDR_TK_ENUM, bad);
        a.enumerator(named, "X", 0);
        EXPECT_TRUE(fails(named, ORX_CDR_TYPECODE_PRINT_XML)) << bad;
    }
    ORXCdrTypeCode *accented = a.tc(ORX_CDR_TK_ENUM, "\xc3\x84");
    a.enumerator(accented, "\xf0\x9f\x98\x80", 0);
    EXPECT_EQ(print(accented, ORX_CDR_TYPECODE_PRINT_XML),
              "<enum name=\"\xc3\x84\">\n    <enumerator name=\"\xf0\x9f\x98\x80\"/>\n</enum>\n");

    /* identifiers, scoped ones included, still print in IDL */
    ORXCdrTypeCode *ok = a.tc(ORX_CDR_TK_ENUM, "A1::_b");
    a.enumerator(ok, "X_2", 0);
    EXPECT_EQ(print(ok, ORX_CDR_TYPECODE_PRINT_IDL), "module A1 {\n    enum _b {\n        X_2\n    };\n};\n");
    for (const char *bad : {"1x", "a-b", "a::", "a:b", "::", "a b"}) {
        ORXCdrTypeCode *named = a.tc(ORX_CDR_TK_ENUM, "E");
        a.enumerator(named, bad, 0);
        EXPECT_TRUE(fails(named, ORX_CDR_TYPECODE_PRINT_IDL)) << bad;
    }
}

/* Type expressions nest at most as deeply as the other TypeCode walks
 * allow; deeper ones fail instead of exhausting the stack. */
TEST_F(TypeCodePrintTest, NestedTypeExpressionsAreBounded)
{
    Arena a;
    const ORXCdrTypeCode *deepest = LONG;
    for (uint32_t i = 0; i + 1 < ORX_CDR_TYPECODE_MAX_DEPTH; ++i) {
        deepest = a.sequence(deepest, ORX_CDR_STRING_DEFAULT_BOUND);
    }
    ORXCdrTypeCode *fits = a.alias("T", deepest);
    EXPECT_FALSE(fails(fits, ORX_CDR_TYPECODE_PRINT_IDL));
    EXPECT_FALSE(fails(fits, ORX_CDR_TYPECODE_PRINT_XML));
    for (int i = 0; i < 20000; ++i) {
        deepest = a.sequence(deepest, 3);
    }
    ORXCdrTypeCode *deep = a.alias("D", deepest);
    EXPECT_TRUE(fails(deep, ORX_CDR_TYPECODE_PRINT_IDL));
    EXPECT_TRUE(fails(deep, ORX_CDR_TYPECODE_PRINT_XML));
    EXPECT_TRUE(logged("type nested too deeply"));
}

/* Printed from its serialized form, a struct of many members and a union
 * give the text of the in-memory form. */
TEST_F(TypeCodePrintTest, SerializedFormsPrintLikeInMemory)
{
    Arena a;
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL, "W");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 60; ++i) {
        names.push_back("m" + std::to_string(i));
        a.member(s, names.back().c_str(), i % 2 ? LONG : SHORT, i);
    }
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_FINAL, "U");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a", LONG, 1, {1, -2});
    a.unionMember(u, "b", SHORT, 2, {ORX_CDR_UNION_DEFAULT_LABEL});
    u->defaultIndex = 1;
    for (ORXCdrTypeCode *tc : {s, u}) {
        std::vector<char> buffer(1 << 16);
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
        uint32_t max = 65535;
        ASSERT_TRUE(ORXCdrTypeCode_serialize(nullptr, tc, &stream, 0, 0, 0, &max));
        const ORXCdrTypeCode *wire = (const ORXCdrTypeCode *)buffer.data();
        for (int32_t format : {ORX_CDR_TYPECODE_PRINT_IDL, ORX_CDR_TYPECODE_PRINT_XML}) {
            EXPECT_EQ(print(wire, format), print(tc, format));
        }
    }
}


/* XML output of types whose names hold the characters XML reserves (and
 * non-ASCII UTF-8) is a well-formed document for an outside parser, and the
 * parser reads every name back as it was. */
struct ParsedNames {
    std::vector<std::string> names;
    static void start(void *user, const char *, const char **attributes)
    {
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            const std::string key = attributes[i];
            if (key == "name" || key == "nonBasicTypeName" || key == "baseType") {
                ((ParsedNames *)user)->names.push_back(attributes[i + 1]);
            }
        }
    }
};

TEST_F(TypeCodePrintTest, XmlWithSpecialCharactersInNamesParsesWithExpat)
{
    Arena a;
    ORXCdrTypeCode *e = a.tc(ORX_CDR_TK_ENUM, "A&B::E<1>");
    a.enumerator(e, "R\"Q\"", 0);
    a.enumerator(e, "\xc3\x84'", 3);
    ORXCdrTypeCode *s = a.tc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE, "N>::S&T");
    a.member(s, "x<y", LONG, 0);
    a.member(s, "e&", e, 1);
    a.member(s, "q\"", a.sequence(a.string(5), 9), 2);
    ORXCdrTypeCode *u = a.tc(ORX_CDR_TK_UNION, "U'<>");
    u->contentType = const_cast<ORXCdrTypeCode *>(LONG);
    a.unionMember(u, "a&amp;", s, 1, {1});
    a.unionMember(u, "b>", SHORT, 2, {ORX_CDR_UNION_DEFAULT_LABEL});
    u->defaultIndex = 1;
    ORXCdrTypeCode *t = a.alias("M\"::T'", a.array(s, {2, 3}));
    const std::vector<std::vector<std::string>> expected = {
        {"A&B", "E<1>", "R\"Q\"", "\xc3\x84'"},
        {"N>", "S&T", "x<y", "e&", "A&B::E<1>", "q\""},
        {"U'<>", "a&amp;", "N>::S&T", "b>"},
        {"M\"", "N>::S&T", "T'"},
    };
    int i = 0;
    for (const ORXCdrTypeCode *tc : {e, s, u, t}) {
        const std::string text = print(tc, ORX_CDR_TYPECODE_PRINT_XML);
        const std::string document = "<types>" + text + "</types>";
        ParsedNames parsed;
        XML_Parser parser = XML_ParserCreate("UTF-8");
        ASSERT_NE(parser, nullptr);
        XML_SetUserData(parser, &parsed);
        XML_SetStartElementHandler(parser, ParsedNames::start);
        const XML_Status status = XML_Parse(parser, document.data(), (int)document.size(), 1);
        EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser)) << "\n" << text;
        XML_ParserFree(parser);
        EXPECT_EQ(parsed.names, expected[i]) << text;
        ++i;
    }
}

} // namespace
