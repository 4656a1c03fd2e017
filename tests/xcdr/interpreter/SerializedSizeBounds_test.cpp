/* The largest and the smallest serialized size of a type, on
 * hand-written C structs described with the sample type builder: the
 * Part's examples, every header and union rule, the fast-forward over long
 * runs, the sizes computed once at generation, and the XCDR1 header form
 * that follows the exact maximum.
 *
 * Sizes are worked out by hand from the encoding rules: alignment counted
 * from the first byte after the encapsulation header; XCDR1 aligns 8-byte
 * values to 8, XCDR2 to 4; the maximum counts every XCDR1 member header
 * and sentinel in the extended form (12 bytes), the minimum in the short
 * one (4 bytes). */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace {

using sampletype::Builder;

const uint32_t KINDS = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                       ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                       ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE;
const uint32_t SATURATED = ORX_XCDR_MAX_SERIALIZED_SIZE;

/* A size and whether it saturated. */
struct Size {
    uint32_t bytes;
    bool overflow;
    bool operator==(const Size &o) const { return bytes == o.bytes && overflow == o.overflow; }
};

std::ostream &operator<<(std::ostream &out, const Size &s)
{
    return out << s.bytes << (s.overflow ? " (overflow)" : "");
}

Size fits(uint32_t bytes) { return {bytes, false}; }

const Size UNBOUNDED = {SATURATED, true};

class XCdrSizeBounds : public xcdrtest::ErrorLogFixture {
protected:
    void SetUp() override { ErrorLogFixture::SetUp(); }
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_MASK_DEFAULT);
        ErrorLogFixture::TearDown();
    }

    ORXXCdrInterpreterPrograms *set(const ORXCdrTypeCode *tc,
                                    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties())
    {
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(tc, &props, KINDS);
        EXPECT_NE(nullptr, s);
        if (s != nullptr) sets_.push_back(s);
        return s;
    }

    /* The size executors run on a set's program (no encapsulation header). */
    static Size bound(const ORXXCdrInterpreterPrograms *s, bool xcdr2, bool max)
    {
        ORXXCdrProgram *program = max ? s->getMaxSerializedSize[xcdr2 ? 2 : 0] : s->getMinSerializedSize[xcdr2 ? 2 : 0];
        EXPECT_NE(nullptr, program);
        if (program == nullptr) return {0, false};
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        ctx.logFailures = 1;
        ctx.encapsulationId = program->encapsulationId;
        uint32_t size = 0;
        EXPECT_TRUE(max ? ORXXCdrInterpreter_getSerSampleMaxSize(&size, program->typeCode, program, &ctx)
                        : ORXXCdrInterpreter_getSerSampleMinSize(&size, program->typeCode, program, &ctx));
        return {size, ctx.sizeOverflow != 0};
    }
    static Size max(const ORXXCdrInterpreterPrograms *s, bool xcdr2) { return bound(s, xcdr2, true); }
    static Size min(const ORXXCdrInterpreterPrograms *s, bool xcdr2) { return bound(s, xcdr2, false); }

    static uint32_t maxWithHeader(const ORXXCdrInterpreterPrograms *s, uint16_t id)
    {
        uint32_t size = 0;
        EXPECT_TRUE(ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&size, s, id));
        return size;
    }

    bool logged(const char *text) const
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    Builder b;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

/* ---- The Part's examples ---------------------------------------------------------- */

struct LongAndText {
    int32_t a;
    char *text;
};

TEST_F(XCdrSizeBounds, BoundedAndUnboundedStrings)
{
    /* A 32-bit integer and a string of bound 10: 4 + 4 + 11 at most, 4 + 5
     * (an empty string and its terminator) at least. */
    ORXXCdrInterpreterPrograms *bounded =
        set(b.structType("LongAndText", sizeof(LongAndText), ORX_CDR_EXTENSIBILITY_FINAL,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongAndText, a)),
                          b.member("text", b.string(10), offsetof(LongAndText, text))}));
    for (bool xcdr2 : {true, false}) {
        EXPECT_EQ(fits(19), max(bounded, xcdr2)) << xcdr2;
        EXPECT_EQ(fits(9), min(bounded, xcdr2)) << xcdr2;
    }
    EXPECT_EQ(23u, maxWithHeader(bounded, ORX_CDR_ENCAPSULATION_ID_CDR2_LE));
    EXPECT_EQ(23u, maxWithHeader(bounded, ORX_CDR_ENCAPSULATION_ID_CDR_BE));

    /* Unbounded: saturated, and with the header still saturated (no 4
     * added). The minimum does not depend on the bound. */
    ORXXCdrInterpreterPrograms *unbounded =
        set(b.structType("LongAndAnyText", sizeof(LongAndText), ORX_CDR_EXTENSIBILITY_FINAL,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongAndText, a)),
                          b.member("text", b.string(), offsetof(LongAndText, text))}));
    EXPECT_EQ(UNBOUNDED, max(unbounded, true));
    EXPECT_EQ(SATURATED, maxWithHeader(unbounded, ORX_CDR_ENCAPSULATION_ID_CDR2_LE));
    EXPECT_EQ(fits(9), min(unbounded, true));

    /* A wide string of bound 10: XCDR2 20 bytes of units without
     * terminator, XCDR1 11 32-bit words; empty: XCDR2 the length word
     * alone, XCDR1 the length word and the terminator word. */
    struct Wide {
        ORXXCdrWchar *w;
    };
    ORXXCdrInterpreterPrograms *wide =
        set(b.structType("Wide", sizeof(Wide), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("w", b.wstring(10), 0)}));
    EXPECT_EQ(fits(4 + 20), max(wide, true));
    EXPECT_EQ(fits(4 + 44), max(wide, false));
    EXPECT_EQ(fits(4), min(wide, true));
    EXPECT_EQ(fits(8), min(wide, false));
}

struct LongShort {
    int32_t a;
    int16_t b;
};

TEST_F(XCdrSizeBounds, MutableTypesCountTheirHeaders)
{
    ORXXCdrInterpreterPrograms *s =
        set(b.structType("LongShort", sizeof(LongShort), ORX_CDR_EXTENSIBILITY_MUTABLE,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongShort, a)),
                          b.member("b", Builder::prim(ORX_CDR_TK_SHORT), offsetof(LongShort, b))}));
    /* XCDR1 maximum: 12 + 4, 12 + 2 padded to 4, and a 12-byte sentinel;
     * minimum (what the serializer writes): 4 + 4, 4 + 2 + 2, 4. */
    EXPECT_EQ(fits(12 + 4 + 12 + 4 + 12), max(s, false));
    EXPECT_EQ(fits(4 + 4 + 4 + 4 + 4), min(s, false));
    /* XCDR2: DHEADER, EMHEADER + 4, EMHEADER + 2, either way. */
    EXPECT_EQ(fits(4 + 8 + 6), max(s, true));
    EXPECT_EQ(fits(4 + 8 + 6), min(s, true));
    EXPECT_EQ(48u, maxWithHeader(s, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
}

struct WithOptional {
    int32_t a;
    int32_t *opt;
};

TEST_F(XCdrSizeBounds, OptionalMembersArePresentAtMostAndAbsentAtLeast)
{
    ORXXCdrInterpreterPrograms *fin =
        set(b.structType("WithOptional", sizeof(WithOptional), ORX_CDR_EXTENSIBILITY_FINAL,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(WithOptional, a)),
                          b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(WithOptional, opt)).optional()}));
    /* XCDR2: the presence byte, then the value aligned to 4. */
    EXPECT_EQ(fits(4 + 1 + 3 + 4), max(fin, true));
    EXPECT_EQ(fits(4 + 1), min(fin, true));
    /* XCDR1: an extended parameter header and the value; absent, an empty
     * short parameter. */
    EXPECT_EQ(fits(4 + 12 + 4), max(fin, false));
    EXPECT_EQ(fits(4 + 4), min(fin, false));

    ORXXCdrInterpreterPrograms *mut =
        set(b.structType("MutableWithOptional", sizeof(WithOptional), ORX_CDR_EXTENSIBILITY_MUTABLE,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(WithOptional, a)),
                          b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(WithOptional, opt)).optional()}));
    /* Absent from a mutable type: nothing at all. */
    EXPECT_EQ(fits(4 + 8 + 8), max(mut, true));
    EXPECT_EQ(fits(4 + 8), min(mut, true));
}

struct Choice {
    int32_t d;
    union {
        int32_t x;
        double y;
        int16_t z;
    } u;
};

TEST_F(XCdrSizeBounds, UnionsKeepTheirLargestAndSmallestBranch)
{
    /* No default member: a discriminator no label names selects nothing,
     * which is the smallest branch. */
    ORXXCdrInterpreterPrograms *plain = set(b.unionType(
        "Choice", sizeof(Choice), Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, u)).caseLabels({1}),
         b.member("y", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Choice, u)).caseLabels({2, 3})}));
    /* The double aligned to 8 in XCDR1, to 4 in XCDR2. */
    EXPECT_EQ(fits(4 + 4 + 8), max(plain, false));
    EXPECT_EQ(fits(4 + 8), max(plain, true));
    EXPECT_EQ(fits(4), min(plain, false));
    EXPECT_EQ(fits(4), min(plain, true));
    /* With a default member every value selects one. */
    ORXXCdrInterpreterPrograms *withDefault =
        set(b.unionType("ChoiceWithDefault", sizeof(Choice), Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, d),
                        ORX_CDR_EXTENSIBILITY_FINAL,
                        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, u)).caseLabels({1}),
                         b.member("z", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Choice, u))
                             .caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})}));
    EXPECT_EQ(fits(4 + 4), max(withDefault, true));
    EXPECT_EQ(fits(4 + 2), min(withDefault, true));

    /* Mutable XCDR1: the discriminator's parameter, the member's, and the
     * sentinel after either; selecting nothing still ends with the sentinel
     * (compliance bit 0x80, set by default), without it it ends at once. */
    ORXXCdrInterpreterPrograms *mut =
        set(b.unionType("MutableChoice", sizeof(Choice), Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, d),
                        ORX_CDR_EXTENSIBILITY_MUTABLE,
                        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, u)).caseLabels({1}),
                         b.member("y", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Choice, u)).caseLabels({2, 3})}));
    EXPECT_EQ(fits(12 + 4 + 12 + 8 + 12), max(mut, false));
    EXPECT_EQ(fits(4 + 4 + 4), min(mut, false));
    EXPECT_EQ(fits(4 + 8 + 12), max(mut, true));
    EXPECT_EQ(fits(4 + 8), min(mut, true));
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_MASK_DEFAULT &
                                                    ~ORX_XCDR_COMPLIANCE_V1_UNION_SENTINEL);
    ORXXCdrInterpreterPrograms *noSentinel =
        set(b.unionType("MutableChoiceNoSentinel", sizeof(Choice), Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, d),
                        ORX_CDR_EXTENSIBILITY_MUTABLE,
                        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, u)).caseLabels({1})}));
    EXPECT_EQ(fits(4 + 4), min(noSentinel, false));
}

/* ---- Long runs ---------------------------------------------------------------------- */

struct LongOctet {
    int32_t a;
    uint8_t b;
};

struct DoubleOctet {
    double d;
    uint8_t b;
};

TEST_F(XCdrSizeBounds, LongRunsAreMeasuredByTheirAlignmentPeriod)
{
    ORXCdrTypeCode *element = b.structType("LongOctet", sizeof(LongOctet), ORX_CDR_EXTENSIBILITY_FINAL,
                                           {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongOctet, a)),
                                            b.member("b", Builder::prim(ORX_CDR_TK_OCTET), offsetof(LongOctet, b))});
    /* 5 bytes, the next element aligned to 4: 8 a piece, 5 for the last. */
    struct Thousand {
        LongOctet items[1000];
    };
    ORXXCdrInterpreterPrograms *array = set(b.structType("Thousand", sizeof(Thousand), ORX_CDR_EXTENSIBILITY_FINAL,
                                                         {b.member("items", b.array(element, {1000}), 0)}));
    EXPECT_EQ(fits(8 * 999 + 5), max(array, false));
    EXPECT_EQ(fits(8 * 999 + 5), min(array, true));
    /* A bounded sequence of them: the length word, then at most 1000. */
    struct Items {
        SampleSequence items;
    };
    ORXXCdrInterpreterPrograms *sequence = set(b.structType("Items", sizeof(Items), ORX_CDR_EXTENSIBILITY_FINAL,
                                                            {b.member("items", b.sequence(element, 1000), 0)}));
    EXPECT_EQ(fits(4 + 8 * 999 + 5), max(sequence, true));
    EXPECT_EQ(fits(4), min(sequence, true));

    /* 9 bytes aligned to 8 in XCDR1 (16 a piece), to 4 in XCDR2 (12). */
    struct Three {
        DoubleOctet items[3];
    };
    ORXCdrTypeCode *wide = b.structType("DoubleOctet", sizeof(DoubleOctet), ORX_CDR_EXTENSIBILITY_FINAL,
                                        {b.member("d", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(DoubleOctet, d)),
                                         b.member("b", Builder::prim(ORX_CDR_TK_OCTET), offsetof(DoubleOctet, b))});
    ORXXCdrInterpreterPrograms *three = set(
        b.structType("Three", sizeof(Three), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("items", b.array(wide, {3}), 0)}));
    EXPECT_EQ(fits(16 + 16 + 9), max(three, false));
    EXPECT_EQ(fits(12 + 12 + 9), max(three, true));

    /* A million elements cost no more than a few periods. */
    struct Million {
        LongOctet items[1000000];
    };
    ORXXCdrInterpreterPrograms *million = set(b.structType("Million", sizeof(Million), ORX_CDR_EXTENSIBILITY_FINAL,
                                                           {b.member("items", b.array(element, {1000000}), 0)}));
    EXPECT_EQ(fits(8 * 999999 + 5), max(million, false));
}

/* ---- Types that reach themselves ---------------------------------------------------- */

TEST_F(XCdrSizeBounds, RecursiveTypesHaveNoMaximumAndAMinimumWithoutTheRecursion)
{
    struct Node {
        int32_t v;
        SampleSequence children;
    };
    ORXCdrTypeCode *node = b.declareStruct("Node", sizeof(Node), ORX_CDR_EXTENSIBILITY_FINAL);
    b.setMembers(node, {b.member("v", Builder::prim(ORX_CDR_TK_LONG), offsetof(Node, v)),
                        b.member("children", b.sequence(node, 4), offsetof(Node, children))});
    ORXXCdrInterpreterPrograms *tree = set(node);
    EXPECT_EQ(UNBOUNDED, max(tree, true));
    EXPECT_EQ(fits(4 + 4), min(tree, true));

    /* S holds a union U one of whose branches is S again: that branch does
     * not count towards the minimum; the others (a long, or nothing) do. */
    struct S;
    struct U {
        int32_t d;
        union {
            int32_t l;
            S *s;
        } u;
    };
    struct S {
        U u;
        int32_t x;
    };
    ORXCdrTypeCode *s = b.declareStruct("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL);
    ORXCdrTypeCode *u =
        b.unionType("U", sizeof(U), Builder::prim(ORX_CDR_TK_LONG), offsetof(U, d), ORX_CDR_EXTENSIBILITY_FINAL,
                    {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(U, u)).caseLabels({1}),
                     b.member("s", s, offsetof(U, u)).caseLabels({2}).externalMember()});
    b.setMembers(s, {b.member("u", u, offsetof(S, u)), b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, x))});
    ORXXCdrInterpreterPrograms *nested = set(s);
    EXPECT_EQ(UNBOUNDED, max(nested, true));
    EXPECT_EQ(fits(4 + 4), min(nested, true));
}

/* ---- Sizes computed at generation ------------------------------------------------------ */

struct Outer {
    LongShort inner[2];
    int32_t e;
    char *text;
};

TEST_F(XCdrSizeBounds, SizesComputedAtGenerationReplaceTheInstructions)
{
    ORXCdrTypeCode *inner = b.structType("Inner", sizeof(LongShort), ORX_CDR_EXTENSIBILITY_FINAL,
                                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongShort, a)),
                                          b.member("b", Builder::prim(ORX_CDR_TK_SHORT), offsetof(LongShort, b))});
    ORXCdrTypeCode *outer = b.structType("Outer", sizeof(Outer), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                         {b.member("inner", b.array(inner, {2}), offsetof(Outer, inner)),
                                          b.member("e", b.enumeration("E", {0, 1, 2}), offsetof(Outer, e)),
                                          b.member("text", b.string(6), offsetof(Outer, text))});
    ORXXCdrInterpreterPrograms *walked = set(outer);
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    props.enumsAsPrimitives = 1;
    props.flattenPlainTypes = 1;
    ORXXCdrInterpreterPrograms *cached = set(outer, props);
    ASSERT_NE(nullptr, cached);
    /* Every maximum program, and the XCDR2 minimum program, keeps its size
     * and nothing else; the XCDR1 minimum depends on the header form and
     * keeps its instructions. */
    for (int i : {0, 2}) {
        EXPECT_EQ(nullptr, cached->getMaxSerializedSize[i]->instructions) << i;
        EXPECT_EQ(0u, cached->getMaxSerializedSize[i]->instructionCount) << i;
    }
    EXPECT_EQ(nullptr, cached->getMinSerializedSize[2]->instructions);
    EXPECT_NE(nullptr, cached->getMinSerializedSize[0]->instructions);
    /* XCDR2: DHEADER; two elements of 6 bytes, the second aligned to 4; the
     * enumeration; a string of at most 6 characters or empty. */
    EXPECT_EQ(fits(4 + 8 + 6 + 2 + 4 + 4 + 7), max(cached, true));
    EXPECT_EQ(fits(4 + 8 + 6 + 2 + 4 + 4 + 1), min(cached, true));
    EXPECT_EQ(cached->getMaxSerializedSize[2]->cachedSize, max(cached, true).bytes);
    for (bool xcdr2 : {true, false}) {
        EXPECT_EQ(max(walked, xcdr2), max(cached, xcdr2)) << xcdr2;
        EXPECT_EQ(min(walked, xcdr2), min(cached, xcdr2)) << xcdr2;
    }
    /* The sample's own size still walks its program. */
    char text[] = "abc";
    const Outer o = {{{1, 2}, {3, 4}}, 1, text};
    uint32_t written = 0;
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &written, cached, &o,
                                                              ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE));
    EXPECT_EQ(4u + 4 + 8 + 6 + 2 + 4 + 4 + 4, written);
}

/* ---- The XCDR1 header form ------------------------------------------------------------ */

struct Named {
    char *name;
};

TEST_F(XCdrSizeBounds, Xcdr1HeaderFormFollowsTheExactMaximum)
{
    /* A parameter header 12, the length word 4, the characters, the
     * sentinel 12 and the encapsulation header 4: with a bound of 65495
     * the largest sample takes 65528 bytes, and the short form (whose
     * length field holds 65535) serves. A bound of 65503 takes 65536. */
    ORXXCdrInterpreterPrograms *shortForm = set(b.structType("ShortForm", sizeof(Named), ORX_CDR_EXTENSIBILITY_MUTABLE,
                                                             {b.member("name", b.string(65495), 0)}));
    ORXXCdrInterpreterPrograms *longForm = set(
        b.structType("LongForm", sizeof(Named), ORX_CDR_EXTENSIBILITY_MUTABLE, {b.member("name", b.string(65503), 0)}));
    EXPECT_EQ(65528u, maxWithHeader(shortForm, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
    EXPECT_EQ(65536u, maxWithHeader(longForm, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
    char hi[] = "hi";
    const Named n = {hi};
    const struct {
        ORXXCdrInterpreterPrograms *set;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {shortForm, {0x00, 0x03, 0, 0, 0x00, 0x00, 0x08, 0x00, 3, 0, 0, 0, 'h', 'i', 0, 0, 0x02, 0x7f, 0, 0}},
        {longForm, {0x00, 0x03, 0, 0, 0x01, 0x7f, 0x08, 0x00, 0, 0, 0,    0,    8, 0,
                    0,    0,    3, 0, 0,    0,    'h',  'i',  0, 0, 0x02, 0x7f, 0, 0}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(64, 0);
        uint32_t length = (uint32_t)out.size();
        ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)out.data(), &length, c.set, &n,
                                                                  ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
        out.resize(c.bytes.size());
        EXPECT_EQ(c.bytes, out);
        uint32_t needed = 0;
        ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &needed, c.set, &n,
                                                                  ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
        EXPECT_EQ(c.bytes.size(), needed);
    }
    /* A set without maximum-size programs cannot tell: the extended form,
     * which every reader accepts. */
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *serializeOnly = ORXXCdrInterpreterPrograms_new(
        b.structType("Unsized", sizeof(Named), ORX_CDR_EXTENSIBILITY_MUTABLE, {b.member("name", b.string(8), 0)}),
        &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
    ASSERT_NE(nullptr, serializeOnly);
    sets_.push_back(serializeOnly);
    std::vector<uint8_t> out(64, 0);
    uint32_t length = (uint32_t)out.size();
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)out.data(), &length, serializeOnly, &n,
                                                              ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
    EXPECT_EQ(0x01, out[4]);
    EXPECT_EQ(0x7f, out[5]);
    uint32_t size = 1;
    EXPECT_FALSE(ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&size, serializeOnly,
                                                                         ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE));
    EXPECT_EQ(0u, size);
    EXPECT_TRUE(logged("max serialized size program"));
}

} // namespace
