/* TypeCode accessors over both forms: each hand-built in-memory type is
 * serialized in native and in swapped byte order, and every accessor must
 * give the same answers for all three. Truncated and corrupted serialized
 * forms must fail cleanly (run under ASan: every buffer is exactly sized). */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCodeUtils.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "support/CounterScope.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

ORXCdrTypeCode makeTc(uint32_t kind)
{
    ORXCdrTypeCode tc;
    memset(&tc, 0, sizeof(tc));
    tc.kind = kind;
    tc.defaultIndex = -1;
    return tc;
}

ORXCdrTypeCodeMember makeMember(const char *name, ORXCdrTypeCode *type, uint32_t id, uint8_t flags)
{
    ORXCdrTypeCodeMember m;
    memset(&m, 0, sizeof(m));
    m.name = (char *)name;
    m.type = type;
    m.id = id;
    m.flags = flags;
    m.bits = -1;
    return m;
}

/* Hand-built types; all storage lives in the fixture. */
struct Types {
    ORXCdrTypeCode str10 = makeTc(ORX_CDR_TK_STRING);
    ORXCdrTypeCode seqLong = makeTc(ORX_CDR_TK_SEQUENCE);
    uint32_t dims[2] = {3, 4};
    ORXCdrTypeCode arr = makeTc(ORX_CDR_TK_ARRAY);
    ORXCdrTypeCode alias = makeTc(ORX_CDR_TK_ALIAS);
    ORXCdrTypeCodeMember enumMembers[2];
    ORXCdrTypeCode color = makeTc(ORX_CDR_TK_ENUM);
    ORXCdrTypeCodeMember unionMembers[2];
    int32_t defaultLabels[2] = {3, ORX_CDR_UNION_DEFAULT_LABEL};
    ORXCdrTypeCode un = makeTc(ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_FINAL);
    ORXCdrTypeCodeMember structMembers[6];
    ORXCdrTypeCode st = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    ORXCdrTypeCodeMember valueMembers[1];
    ORXCdrTypeCode val = makeTc(ORX_CDR_TK_VALUE);

    Types()
    {
        str10.length = 10;
        seqLong.length = 5;
        seqLong.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_long;
        arr.dimensionCount = 2;
        arr.length = 3;
        arr.dimensions = dims;
        arr.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_octet;
        alias.name = (char *)"MyString";
        alias.contentType = &str10;
        enumMembers[0] = makeMember("RED", nullptr, 0, 0);
        enumMembers[0].ordinal = 7;
        enumMembers[1] = makeMember("GREEN", nullptr, 0, 0);
        enumMembers[1].ordinal = 9;
        color.name = (char *)"A::B::Color";
        color.memberCount = 2;
        color.members = enumMembers;
        unionMembers[0] = makeMember("a", (ORXCdrTypeCode *)&ORXCdr_g_tc_short, 1, 0);
        unionMembers[0].labelCount = 1;
        unionMembers[0].label = 1;
        unionMembers[1] = makeMember("b", &str10, 2, 0);
        unionMembers[1].labelCount = 2;
        unionMembers[1].labels = defaultLabels;
        un.name = (char *)"U";
        un.defaultIndex = 1;
        un.contentType = (ORXCdrTypeCode *)&ORXCdr_g_tc_long;
        un.memberCount = 2;
        un.members = unionMembers;
        structMembers[0] = makeMember("x", (ORXCdrTypeCode *)&ORXCdr_g_tc_long, 0, ORX_CDR_MEMBER_FLAG_KEY);
        structMembers[1] = makeMember("y", &str10, 1, ORX_CDR_MEMBER_FLAG_REQUIRED);
        structMembers[2] = makeMember("s", &seqLong, 2, ORX_CDR_MEMBER_FLAG_REQUIRED);
        structMembers[2].isPointer = 1;
        structMembers[3] = makeMember("arr", &arr, 3, ORX_CDR_MEMBER_FLAG_REQUIRED);
        structMembers[3].bits = 12;
        structMembers[4] = makeMember("u", &un, 4, ORX_CDR_MEMBER_FLAG_REQUIRED);
        structMembers[5] = makeMember("c", &alias, 5, ORX_CDR_MEMBER_FLAG_REQUIRED);
        st.name = (char *)"S";
        st.memberCount = 6;
        st.members = structMembers;
        valueMembers[0] = makeMember("e", &color, 6, ORX_CDR_MEMBER_FLAG_REQUIRED);
        valueMembers[0].visibility = 0;
        val.name = (char *)"V";
        val.typeModifier = 3;
        val.contentType = &st;
        val.memberCount = 1;
        val.members = valueMembers;
    }
};

/* Serializes tc at offset 0 of a stream in the given byte order. */
std::vector<char> serialize(const ORXCdrTypeCode *tc, bool swap, uint32_t max = 65535)
{
    std::vector<char> buffer(70000);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
    stream.needByteSwap = swap ? 1 : 0;
    stream.endianness = swap ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    if (!ORXCdrTypeCode_serialize(nullptr, tc, &stream, 0, 0, 0, &max)) {
        return {};
    }
    buffer.resize((size_t)(stream.cursor - buffer.data()));
    return buffer;
}

const ORXCdrTypeCode *asTc(std::vector<char> &bytes) { return (const ORXCdrTypeCode *)bytes.data(); }

/* Everything the accessors say about a TypeCode, as text, recursively. */
std::string describe(const ORXCdrTypeCode *tc, int depth = 0)
{
    std::string out;
    auto add = [&](const char *what, long long v) { out += std::string(what) + "=" + std::to_string(v) + ";"; };
    if (depth > 8) {
        return "deep;";
    }
    if (tc == nullptr) {
        return "null;";
    }
    ORXCdrTCKind kind = 0;
    ORXCdrTypeCode_get_kindFunc(tc, &kind);
    add("kind", kind);
    const char *name = ORXCdrTypeCode_get_name(tc);
    if (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION || kind == ORX_CDR_TK_ENUM || kind == ORX_CDR_TK_VALUE ||
        kind == ORX_CDR_TK_ALIAS) {
        out += std::string("name=") + (name ? name : "(null)") + ";";
    }
    ORXCdrExtensibilityKind ext = 0;
    if (ORXCdrTypeCode_get_extensibility_kind(tc, &ext)) {
        add("ext", ext);
    }
    add("resolved", ORXCdrTypeCode_get_resolved_kind(tc));
    uint8_t b = 0;
    if (ORXCdrTypeCode_is_valuetype(tc, &b)) {
        add("isValue", b);
    }
    if (ORXCdrTypeCode_is_keyed(tc, &b)) {
        add("keyed", b);
    }
    uint32_t u = 0;
    int32_t i = 0;
    int16_t s = 0;
    switch (kind) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_SEQUENCE:
        ORXCdrTypeCode_get_length(tc, &u);
        add("length", u);
        if (kind == ORX_CDR_TK_SEQUENCE) {
            out += "elem{" + describe(ORXCdrTypeCode_get_content_type(tc), depth + 1) + "}";
        }
        break;
    case ORX_CDR_TK_ARRAY:
        ORXCdrTypeCode_get_array_dimension_count(tc, &u);
        add("dims", u);
        for (uint32_t d = 0; d < u && d < 64; ++d) {
            uint32_t dim = 0;
            if (!(ORXCdrTypeCode_get_array_dimension(tc, d, &dim))) {
                out += "!";
            }
            add("dim", dim);
        }
        ORXCdrTypeCode_get_length(tc, &u);
        add("length", u);
        out += "elem{" + describe(ORXCdrTypeCode_get_content_type(tc), depth + 1) + "}";
        break;
    case ORX_CDR_TK_ALIAS:
        ORXCdrTypeCode_is_alias_pointer(tc, &b);
        add("ptr", b);
        out += "content{" + describe(ORXCdrTypeCode_get_content_type(tc), depth + 1) + "}";
        break;
    case ORX_CDR_TK_UNION:
        ORXCdrTypeCode_get_default_index(tc, &i);
        add("default", i);
        out += "disc{" + describe(ORXCdrTypeCode_get_discriminator_type(tc), depth + 1) + "}";
        break;
    case ORX_CDR_TK_VALUE:
        ORXCdrTypeCode_get_type_modifier(tc, &s);
        add("modifier", s);
        out += "base{" + describe(ORXCdrTypeCode_get_concrete_base_type(tc), depth + 1) + "}";
        break;
    default: break;
    }
    uint32_t count = 0;
    const bool aggregate =
        kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION || kind == ORX_CDR_TK_ENUM || kind == ORX_CDR_TK_VALUE;
    if (!aggregate || !ORXCdrTypeCode_get_member_countFunc(tc, &count)) {
        return out;
    }
    add("members", count);
    for (uint32_t m = 0; m < count && m < 64; ++m) {
        const char *memberName = ORXCdrTypeCode_get_member_nameFunc(tc, m);
        out += std::string("[") + (memberName != nullptr ? memberName : "(null)") + ":";
        if (kind == ORX_CDR_TK_ENUM) {
            if (!(ORXCdrTypeCode_get_member_ordinal(tc, m, &i))) {
                out += "!";
            }
            add("ordinal", i);
            out += "]";
            continue;
        }
        if (!(ORXCdrTypeCode_get_member_flags(tc, m, &b))) {
            out += "!";
        }
        add("flags", b);
        if (!(ORXCdrTypeCode_is_member_key(tc, m, &b))) {
            out += "!";
        }
        add("key", b);
        if (!(ORXCdrTypeCode_is_member_required(tc, m, &b))) {
            out += "!";
        }
        add("required", b);
        if (!(ORXCdrTypeCode_is_member_optional(tc, m, &b))) {
            out += "!";
        }
        add("optional", b);
        if (!(ORXCdrTypeCode_is_member_pointer(tc, m, &b))) {
            out += "!";
        }
        add("pointer", b);
        if (!(ORXCdrTypeCode_get_representation_id(tc, m, &u))) {
            out += "!";
        }
        add("id", u);
        if (kind == ORX_CDR_TK_UNION) {
            if (!(ORXCdrTypeCode_get_member_label_count(tc, m, &u))) {
                out += "!";
            }
            add("labels", u);
            for (uint32_t j = 0; j < u && j < 64; ++j) {
                if (!(ORXCdrTypeCode_get_member_label(tc, m, j, &i))) {
                    out += "!";
                }
                add("label", i);
            }
        } else {
            if (!(ORXCdrTypeCode_get_member_bitfield_bits(tc, m, &s))) {
                out += "!";
            }
            add("bits", s);
            if (!(ORXCdrTypeCode_is_member_bitfield(tc, m, &b))) {
                out += "!";
            }
            add("bitfield", b);
            if (!(ORXCdrTypeCode_get_member_visibility(tc, m, &s))) {
                out += "!";
            }
            add("visibility", s);
        }
        out += "type{" + describe(ORXCdrTypeCode_get_member_typeFunc(tc, m), depth + 1) + "}]";
    }
    return out;
}

class TypeCodeForms : public ::testing::Test {
protected:
    Types t;
};

TEST_F(TypeCodeForms, SerializedFormsAnswerLikeMemory)
{
    const ORXCdrTypeCode *cases[] = {&t.str10, &t.seqLong, &t.arr, &t.alias,          &t.color,
                                     &t.un,    &t.st,      &t.val, &ORXCdr_g_tc_ulong};
    for (const ORXCdrTypeCode *tc : cases) {
        const std::string expected = describe(tc);
        for (bool swap : {false, true}) {
            std::vector<char> bytes = serialize(tc, swap);
            ASSERT_FALSE(bytes.empty()) << expected;
            ASSERT_TRUE(ORXCdrTypeCode_hasCdrRepresentation(asTc(bytes)));
            EXPECT_EQ(ORXCdrTypeCode_get_stream_length(asTc(bytes)), bytes.size());
            EXPECT_EQ(describe(asTc(bytes)), expected) << "swap=" << swap;
            uint8_t eq = 0;
            EXPECT_TRUE(ORXCdrTypeCode_equal(tc, asTc(bytes), &eq));
            EXPECT_EQ(eq, 1) << expected;
            EXPECT_TRUE(ORXCdrTypeCode_equal(asTc(bytes), tc, &eq));
            EXPECT_EQ(eq, 1) << expected;
        }
    }
}

TEST_F(TypeCodeForms, KnownAnswers)
{
    uint32_t u;
    std::vector<char> st = serialize(&t.st, true);
    const ORXCdrTypeCode *s = asTc(st);
    ASSERT_TRUE(ORXCdrTypeCode_get_member_countFunc(s, &u));
    EXPECT_EQ(u, 6u);
    EXPECT_STREQ(ORXCdrTypeCode_get_member_nameFunc(s, 1), "y");
    uint8_t flags;
    ASSERT_TRUE(ORXCdrTypeCode_get_member_flags(s, 0, &flags));
    EXPECT_EQ(flags, 1);
    ASSERT_TRUE(ORXCdrTypeCode_get_member_flags(s, 1, &flags));
    EXPECT_EQ(flags, 2);
    ASSERT_TRUE(ORXCdrTypeCode_get_length(ORXCdrTypeCode_get_member_typeFunc(s, 1), &u));
    EXPECT_EQ(u, 10u);
    /* A serialized ulong: 6 bytes, and refused with a 5-byte maximum. */
    std::vector<char> ul = serialize(&ORXCdr_g_tc_ulong, false);
    ASSERT_EQ(ul.size(), 6u);
    uint32_t word;
    memcpy(&word, ul.data(), 4);
    EXPECT_EQ(word, 0x80000004u);
    EXPECT_TRUE(serialize(&ORXCdr_g_tc_ulong, false, 5).empty());
    /* Must-understand has no serialized form. */
    uint8_t mu;
    EXPECT_FALSE(ORXCdrTypeCode_is_member_must_understand(s, 0, &mu));
    EXPECT_TRUE(ORXCdrTypeCode_is_member_must_understand(&t.st, 0, &mu));
    EXPECT_EQ(mu, 1);
    /* Re-serializing a swapped TypeCode keeps its bytes. */
    std::vector<char> again = serialize(s, false);
    EXPECT_EQ(again, st);
}

TEST_F(TypeCodeForms, ValueTypesAndEquality)
{
    uint8_t b = 9;
    ASSERT_TRUE(ORXCdrTypeCode_is_valuetype(&t.val, &b));
    EXPECT_EQ(b, 0); /* rooted in a struct */
    t.val.contentType = nullptr;
    ORXCdrTypeCode nullBase = makeTc(ORX_CDR_TK_NULL);
    t.val.contentType = &nullBase;
    ASSERT_TRUE(ORXCdrTypeCode_is_valuetype(&t.val, &b));
    EXPECT_EQ(b, 1);
    /* Enumerations compare by members wherever they stand. */
    Types other;
    std::swap(other.enumMembers[0], other.enumMembers[1]);
    ASSERT_TRUE(ORXCdrTypeCode_equal(&t.color, &other.color, &b));
    EXPECT_EQ(b, 1);
    other.enumMembers[0].ordinal = 8;
    ASSERT_TRUE(ORXCdrTypeCode_equal(&t.color, &other.color, &b));
    EXPECT_EQ(b, 0);
    /* A repeated enumerator: {RED=7, RED=7} against {RED=7, GREEN=...}
     * differs both ways, in memory and serialized in either byte order. */
    Types twice;
    twice.enumMembers[1] = twice.enumMembers[0];
    for (bool swap : {false, true}) {
        std::vector<char> wireTwice = serialize(&twice.color, swap);
        std::vector<char> wireColor = serialize(&t.color, !swap);
        ASSERT_FALSE(wireTwice.empty());
        ASSERT_FALSE(wireColor.empty());
        const ORXCdrTypeCode *forms[][2] = {
            {&twice.color, &t.color}, {asTc(wireTwice), asTc(wireColor)}, {asTc(wireTwice), &t.color}};
        for (const auto &pair : forms) {
            b = 9;
            ASSERT_TRUE(ORXCdrTypeCode_equal(pair[0], pair[1], &b));
            EXPECT_EQ(b, 0);
            b = 9;
            ASSERT_TRUE(ORXCdrTypeCode_equal(pair[1], pair[0], &b));
            EXPECT_EQ(b, 0);
        }
    }
    EXPECT_TRUE(ORXCdrTypeCode_equal(&ORXCdr_g_tc_octet, &ORXCdr_g_tc_uint8, &b));
    EXPECT_EQ(b, 1);
    /* A recursive type compares in finite time and is not serializable. */
    ORXCdrTypeCode rec = makeTc(ORX_CDR_TK_STRUCT);
    ORXCdrTypeCode seq = makeTc(ORX_CDR_TK_SEQUENCE);
    seq.contentType = &rec;
    ORXCdrTypeCodeMember m = makeMember("next", &seq, 0, ORX_CDR_MEMBER_FLAG_REQUIRED);
    rec.name = (char *)"R";
    rec.memberCount = 1;
    rec.members = &m;
    EXPECT_TRUE(ORXCdrTypeCode_equal(&rec, &rec, &b));
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(ORXCdrTypeCode_is_serializable(&rec, &b));
    EXPECT_EQ(b, 0);
    ASSERT_TRUE(ORXCdrTypeCode_is_serializable(&t.st, &b));
    EXPECT_EQ(b, 1);
    t.structMembers[2].id = 5; /* ids jump */
    ASSERT_TRUE(ORXCdrTypeCode_is_serializable(&t.st, &b));
    EXPECT_EQ(b, 0);
}

TEST_F(TypeCodeForms, EnumAndUnionNames)
{
    char buffer[256];
    ASSERT_TRUE(ORXCdrTypeCode_get_enum_member_name(buffer, &t.color, 0));
    EXPECT_STREQ(buffer, "A::B::RED");
    t.color.name = (char *)"Color";
    ASSERT_TRUE(ORXCdrTypeCode_get_enum_member_name(buffer, &t.color, 1));
    EXPECT_STREQ(buffer, "GREEN");
    ASSERT_TRUE(ORXCdrTypeCode_get_union_label_name(buffer, &t.un, &ORXCdr_g_tc_boolean, 0, 0));
    EXPECT_STREQ(buffer, "TRUE");
    ASSERT_TRUE(ORXCdrTypeCode_get_union_label_name(buffer, &t.un, &ORXCdr_g_tc_long, 1, 1));
    EXPECT_STREQ(buffer, "default");
    uint32_t index = 99;
    std::vector<char> un = serialize(&t.un, true);
    ASSERT_TRUE(ORXCdrTypeCode_find_member_by_label(asTc(un), &index, 3));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(ORXCdrTypeCode_find_member_by_label(asTc(un), &index, 42));
}

/* Silences the CDR module's log while hostile bytes are probed: thousands of
 * expected failure lines would only slow the run down. */
class QuietCdrLog {
public:
    QuietCdrLog() : saved_(ORXCdrLog_g_instrumentationMask) { ORXCdrLog_g_instrumentationMask = 0; }
    ~QuietCdrLog() { ORXCdrLog_g_instrumentationMask = saved_; }

private:
    uint32_t saved_;
};

/* Runs every accessor over possibly broken bytes; only the absence of a
 * crash or out-of-bounds access is checked (ASan). */
void probe(const ORXCdrTypeCode *tc)
{
    (void)describe(tc);
    uint8_t b;
    uint32_t u;
    ORXCdrTypeCode_is_serializable(tc, &b);
    ORXCdrTypeCode_equal(tc, tc, &b);
    ORXCdrTypeCode_get_array_dimension(tc, 1, &u);
    ORXCdrTypeCode_find_member_by_label(tc, &u, 3);
    std::vector<char> copy = serialize(tc, false);
}

TEST_F(TypeCodeForms, TruncatedSerializedFormsFailCleanly)
{
    QuietCdrLog quiet;
    for (const ORXCdrTypeCode *tc : {(const ORXCdrTypeCode *)&t.st, (const ORXCdrTypeCode *)&t.val}) {
        for (bool swap : {false, true}) {
            const std::vector<char> full = serialize(tc, swap);
            const std::string whole = describe(tc);
            for (size_t keep = 6; keep < full.size(); ++keep) {
                /* Exactly sized heap copy whose length field claims only
                 * what is kept. */
                std::vector<char> cut(full.begin(), full.begin() + (long)keep);
                uint16_t length = (uint16_t)(keep - 6);
                if (swap) {
                    length = (uint16_t)((length >> 8) | (length << 8));
                }
                memcpy(cut.data() + 4, &length, 2);
                probe(asTc(cut));
                EXPECT_NE(describe(asTc(cut)), whole) << keep;
            }
        }
    }
}

TEST_F(TypeCodeForms, CorruptedSerializedFormsFailCleanly)
{
    QuietCdrLog quiet;
    const std::vector<char> full = serialize(&t.val, false);
    for (size_t at = 0; at < full.size(); ++at) {
        for (unsigned char value : {0x00u, 0x7Fu, 0xFFu}) {
            std::vector<char> bad = full;
            bad[at] = (char)value;
            /* A corrupted length field must not claim more than the buffer. */
            if (ORXCdrTypeCode_hasCdrRepresentation(asTc(bad)) &&
                ORXCdrTypeCode_get_stream_length(asTc(bad)) > bad.size()) {
                bad.resize(ORXCdrTypeCode_get_stream_length(asTc(bad)), 0);
            }
            if (!ORXCdrTypeCode_hasCdrRepresentation(asTc(bad))) {
                continue; /* no longer a serialized TypeCode at all */
            }
            probe(asTc(bad));
        }
    }
}

/* The CDR release entry point frees an in-memory tree (ASan reports any
 * leak) and leaves a serialized TypeCode, which lives in a caller's buffer,
 * alone. */
TEST(TypeCodeStreams, DestroyReleasesOnlyTheInMemoryForm)
{
    ORXCdrTypeCode *element = nullptr;
    ORXCdrTypeCode *sequence = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&element, ORXXCdrTypeCode));
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&sequence, ORXXCdrTypeCode));
    *element = makeTc(ORX_CDR_TK_STRING);
    ORXXCdrTypeCodeAnnotations_initialize(&element->annotations);
    *sequence = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXXCdrTypeCodeAnnotations_initialize(&sequence->annotations);
    sequence->contentType = element;
    std::vector<char> bytes = serialize(sequence, false);
    ASSERT_FALSE(bytes.empty());
    const std::vector<char> before = bytes;
    ORXCdrTypeCode_destroyTypeCode((ORXCdrTypeCode *)bytes.data());
    EXPECT_EQ(bytes, before);
    ORXCdrTypeCode_destroyTypeCode(sequence);
    ORXCdrTypeCode_destroyTypeCode(nullptr);
}

TEST(TypeCodeStreams, CreateCopyAndDeserialize)
{
    ORXCdrTypeCode *buffer = ORXCdrTypeCode_create_stream(64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(ORXCdrTypeCode_get_stream_length(buffer), 64u);
    Types t;
    std::vector<char> big = serialize(&t.st, false);
    EXPECT_FALSE(ORXCdrTypeCode_copy_stream(buffer, asTc(big)));
    std::vector<char> small = serialize(&t.str10, false);
    EXPECT_TRUE(ORXCdrTypeCode_copy_stream(buffer, asTc(small)));
    EXPECT_EQ(memcmp(buffer, small.data(), small.size()), 0);
    EXPECT_EQ(ORXCdrTypeCode_get_stream_length(&t.st), 0xFFFFFFFFu);
    char *raw = (char *)buffer;
    ORXOsapiHeap_freeArray(raw);
    EXPECT_EQ(ORXCdrTypeCode_create_stream(70000), nullptr);

    /* A stream that ends inside the TypeCode is refused before any copy. */
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, big.data(), (uint32_t)big.size() - 1u);
    ORXCdrTypeCode *out = nullptr;
    EXPECT_FALSE(ORXCdrTypeCode_deserialize(&out, &stream, nullptr));
    EXPECT_EQ(out, nullptr);
}

/* An exactly sized heap block, so that ASan flags any read past its end. */
struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
    explicit Block(const char *data, size_t n) : bytes(new char[n]), size(n) { memcpy(bytes.get(), data, n); }
    const ORXCdrTypeCode *tc() const { return (const ORXCdrTypeCode *)bytes.get(); }
};

/* Counts the work of walks over serialized TypeCodes while it lives: each
 * serialized view read and each member stepped over or read. */
class SerializedSteps : public testsupport::CounterScope {
public:
    SerializedSteps() : CounterScope(zeph::cdr::detail::serializedStepCounter) {}
};

/* Every accessor and every consumer of a serialized TypeCode; results are
 * not checked, only that nothing reads or writes outside the block. */
void probeAll(const ORXCdrTypeCode *tc, const ORXCdrTypeCode *original)
{
    probe(tc);
    uint8_t b = 0;
    uint32_t u = 0;
    int32_t i = 0;
    char text[256];
    ORXCdrTypeCode_equal(original, tc, &b);
    ORXCdrTypeCode_equal(tc, original, &b);
    (void)ORXCdrTypeCode_get_name(tc);
    (void)ORXCdrTypeCode_get_resolved_kind(tc);
    ORXCdrExtensibilityKind ext;
    ORXCdrTypeCode_get_extensibility_kind(tc, &ext);
    ORXCdrTypeCode_is_valuetype(tc, &b);
    ORXCdrTypeCode_is_keyed(tc, &b);
    (void)ORXCdrTypeCode_hasNonDefaultStringMaxLength(tc);
    ORXCdrTypeCode_is_indexed(tc, &i);
    ORXCdrTypeCode_get_kind_ex(tc, &u, 0);
    (void)ORXCdrTypeCode_get_concrete_base_type(tc);
    (void)ORXCdrTypeCode_get_discriminator_type(tc);
    ORXCdrTypeCode_get_array_dimension_count(tc, &u);
    for (uint32_t d = 0; d < 4; ++d) {
        ORXCdrTypeCode_get_array_dimension(tc, d, &u);
    }
    for (uint32_t m = 0; m < 3; ++m) {
        ORXCdrTypeCode_is_member_must_understand(tc, m, &b);
        ORXCdrTypeCode_get_member_ordinal(tc, m, &i);
        ORXCdrTypeCode_get_member_label_count(tc, m, &u);
        ORXCdrTypeCode_get_enum_member_name(text, tc, m);
        ORXCdrTypeCode_get_union_label_name(text, tc, &ORXCdr_g_tc_long, m, 0);
    }
    ORXCdrTypeCode_get_enum_member_name_from_ordinal(text, tc, 7);
    uint32_t found = 0;
    ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(tc, &b, &found, 9, "GREEN");
    ORXCdrTypeCode *memberType = nullptr;
    uint32_t memberId = 0;
    ORXCdrTypeCode_selectDefaultDiscriminator(tc, &memberType, &i, &memberId);
    uint32_t size = 0;
    ORXCdrTypeCode_initSerializedSample(tc, 1, &size, nullptr);
    size = 0;
    if (ORXCdrTypeCode_initSerializedSample(tc, 0, &size, nullptr) && size <= 4096u) {
        std::unique_ptr<char[]> sample(new char[size + 1u]);
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, sample.get(), size + 1u);
        ORXCdrTypeCode_initSerializedSample(tc, 0, nullptr, &stream);
    }
    /* Writing it out copies it whole, into an exactly sized stream. */
    const uint32_t total = ORXCdrTypeCode_get_stream_length(tc);
    std::unique_ptr<char[]> out(new char[total]);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, out.get(), total);
    uint32_t max = total;
    ORXCdrTypeCode_serialize(nullptr, tc, &stream, 0, 0, 0, &max);
}

/* The serialized-form steps (see SerializedSteps) that probeAll may take:
 * a few dozen accessors, each walking the TypeCode's bytes about once, and
 * the default sample it writes (at most 4096 bytes), which reads the
 * element's TypeCode again for each element. Hostile bytes must not make any
 * accessor's work grow beyond that: a count or length field taken as the
 * number of steps to try, instead of stopping where the bytes end, costs
 * millions. */
constexpr uint64_t kProbeStepsPerByte = 64;
constexpr uint64_t kProbeSampleSteps = 2u * 4096u;

/* Seeded random mutations of serialized TypeCodes (both byte orders): bytes,
 * 16- and 32-bit fields set to edge values, truncation with or without a
 * matching length field. Each result is taken in through deserialize from an
 * exactly sized block and every accessor then runs on an exactly sized copy. */
TEST_F(TypeCodeForms, RandomlyMutatedSerializedFormsStayInBounds)
{
    QuietCdrLog quiet;
    const ORXCdrTypeCode *bases[] = {&t.str10, &t.seqLong, &t.arr, &t.alias, &t.color, &t.un, &t.st, &t.val};
    std::vector<std::vector<char>> forms;
    std::vector<const ORXCdrTypeCode *> originals;
    for (const ORXCdrTypeCode *tc : bases) {
        for (bool swap : {false, true}) {
            forms.push_back(serialize(tc, swap));
            ASSERT_FALSE(forms.back().empty());
            originals.push_back(tc);
        }
    }
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 1;
    property.growth.maximal = 1;
    property.growth.increment = 0;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(1024, 8, nullptr, nullptr, nullptr, nullptr, &property, nullptr, 0);
    ASSERT_NE(pool, nullptr);

    std::mt19937 rng(20261213u);
    const uint32_t edges32[] = {0u,       1u,          2u,          3u,          0x7Fu,       0xFFu,       0xFFFFu,
                                0x10000u, 0x3FFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x8000000Au, 0xFFFFFFFEu, 0xFFFFFFFFu};
    SerializedSteps steps;
    int accepted = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const size_t which = rng() % forms.size();
        const bool swap = (which % 2u) == 1u;
        std::vector<char> bytes = forms[which];
        const int mutations = 1 + (int)(rng() % 3u);
        for (int k = 0; k < mutations && bytes.size() > 6u; ++k) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 5u) {
            case 0: bytes[at] = (char)(rng() & 0xFFu); break;
            case 1: bytes[at] ^= (char)(1u << (rng() % 8u)); break;
            case 2: {
                const size_t p = at & ~(size_t)1u;
                if (p + 2u <= bytes.size()) {
                    uint16_t v = (uint16_t)edges32[rng() % (sizeof(edges32) / 4u)];
                    if (rng() % 2u) {
                        v = (uint16_t)(v + (rng() % 8u) - 4u);
                    }
                    memcpy(&bytes[p], &v, 2);
                }
                break;
            }
            case 3: {
                const size_t p = at & ~(size_t)3u;
                if (p + 4u <= bytes.size()) {
                    uint32_t v = edges32[rng() % (sizeof(edges32) / 4u)];
                    if (swap) {
                        v = __builtin_bswap32(v);
                    }
                    memcpy(&bytes[p], &v, 4);
                }
                break;
            }
            default: {
                const size_t keep = 6u + rng() % (bytes.size() - 6u);
                bytes.resize(keep);
                if (rng() % 2u) {
                    uint16_t length = (uint16_t)(keep - 6u);
                    if (swap) {
                        length = (uint16_t)((length >> 8) | (length << 8));
                    }
                    memcpy(&bytes[4], &length, 2);
                }
                break;
            }
            }
        }
        /* Taken in from the wire: the stream is the exact block. */
        Block wire(bytes.data(), bytes.size());
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, wire.bytes.get(), (uint32_t)wire.size);
        ORXCdrTypeCode *received = nullptr;
        if (!ORXCdrTypeCode_deserialize(&received, &stream, pool)) {
            continue;
        }
        ASSERT_NE(received, nullptr);
        const uint32_t total = ORXCdrTypeCode_get_stream_length(received);
        ASSERT_LE(total, wire.size);
        Block copy((const char *)received, total);
        VRAKFastBufferPool_returnBuffer(pool, received);
        ++accepted;
        steps.take();
        probeAll(copy.tc(), originals[which]);
        const uint64_t taken = steps.take();
        EXPECT_LE(taken, kProbeStepsPerByte * total + kProbeSampleSteps)
            << "iteration " << iteration << ", " << total << " bytes";
    }
    VRAKFastBufferPool_delete(pool);
    EXPECT_GT(accepted, 100);
}

/* Member lookups over a serialized TypeCode walk its members once: comparing
 * two large enumerations in opposite orders is correct and takes a number of
 * member steps that grows as the square of the members, not as its cube. */
TEST(TypeCodeHostile, LargeEnumerationsCompareInOnePassPerMember)
{
    const uint32_t n = 800;
    std::vector<std::string> names(n);
    std::vector<ORXCdrTypeCodeMember> forward(n);
    std::vector<ORXCdrTypeCodeMember> backward(n);
    for (uint32_t i = 0; i < n; ++i) {
        names[i] = "e" + std::to_string(i);
    }
    for (uint32_t i = 0; i < n; ++i) {
        forward[i] = makeMember(names[i].c_str(), nullptr, 0, 0);
        forward[i].ordinal = (int32_t)i;
        backward[n - 1u - i] = forward[i];
    }
    ORXCdrTypeCode a = makeTc(ORX_CDR_TK_ENUM);
    a.name = (char *)"Big";
    a.memberCount = n;
    a.members = forward.data();
    ORXCdrTypeCode b = a;
    b.members = backward.data();
    const std::vector<char> wireA = serialize(&a, false);
    const std::vector<char> wireB = serialize(&b, true);
    ASSERT_FALSE(wireA.empty());
    ASSERT_FALSE(wireB.empty());
    const Block sa(wireA.data(), wireA.size());
    const Block sb(wireB.data(), wireB.size());
    SerializedSteps steps;
    for (auto pair : {std::make_pair((const ORXCdrTypeCode *)&b, sa.tc()), std::make_pair(sa.tc(), sb.tc())}) {
        uint8_t eq = 0;
        ASSERT_TRUE(ORXCdrTypeCode_equal(pair.first, pair.second, &eq));
        EXPECT_EQ(eq, 1);
        /* Each member of one side is looked up by one walk over the other:
         * about n * n steps. A lookup that read each member on its own,
         * stepping over all before it, would take some n * n * n / 2. */
        EXPECT_LE(steps.take(), 2u * n * n);
    }
    uint8_t found = 0;
    uint32_t index = 0;
    ASSERT_TRUE(ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(sb.tc(), &found, &index, 0, "e0"));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(index, n - 1u);
    EXPECT_LE(steps.take(), 2u * n) << "one walk to the last member";
    ASSERT_TRUE(ORXCdrTypeCode_find_member_by_label(sb.tc(), &index, 1));
    EXPECT_EQ(index, n - 2u);
    EXPECT_LE(steps.take(), 2u * n) << "one walk to the last member but one";
}

/* The whole-type walks read the members of a serialized TypeCode in order,
 * each member once: over a struct of 2000 members they answer like the
 * in-memory form in a number of member steps linear in the members. Reading
 * member i on its own steps over every earlier member, which made these
 * walks cost members squared. */
TEST(TypeCodeHostile, WalksOverLargeSerializedStructsStayLinear)
{
    const uint32_t n = 2000;
    std::vector<ORXCdrTypeCodeMember> members(n);
    for (uint32_t i = 0; i < n; ++i) {
        members[i] = makeMember("m", (ORXCdrTypeCode *)&ORXCdr_g_tc_long, i, ORX_CDR_MEMBER_FLAG_REQUIRED);
    }
    /* Only the last member is a key and external, so every walk goes to
     * the end before it can answer. */
    members[n - 1u].flags = ORX_CDR_MEMBER_FLAG_KEY;
    members[n - 1u].isPointer = 1;
    ORXCdrTypeCode finalStruct = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    finalStruct.name = (char *)"Wide";
    finalStruct.memberCount = n;
    finalStruct.members = members.data();
    ORXCdrTypeCode mutableStruct = finalStruct;
    mutableStruct.kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE;

    struct Answers {
        uint8_t serializable = 0;
        uint8_t keyed = 0;
        int32_t external = -1;
        int32_t inheritance = -1;
        uint32_t plainSize = 0;
        uint32_t parameterSize = 0;
        uint8_t equal = 0;
    };
    /* steps[q] receives the serialized-form steps question q took. */
    constexpr int kQuestions = 7;
    SerializedSteps counted;
    auto ask = [&](const ORXCdrTypeCode *wide, const ORXCdrTypeCode *wideMutable, uint64_t *steps) {
        Answers a;
        int q = 0;
        auto counting = [&](auto &&question) {
            counted.take();
            EXPECT_TRUE(question()) << "question " << q;
            steps[q++] += counted.take();
        };
        counting([&] { return ORXCdrTypeCode_is_serializable(wide, &a.serializable); });
        counting([&] { return ORXCdrTypeCode_is_keyed(wide, &a.keyed); });
        counting([&] { return ORXCdrTypeCodeUtils_type_has_external_members(wide, &a.external); });
        counting([&] { return ORXCdrTypeCodeUtils_type_uses_inheritance(wide, &a.inheritance); });
        counting([&] { return ORXCdrTypeCode_initSerializedSample(wide, 0, &a.plainSize, nullptr); });
        counting([&] { return ORXCdrTypeCode_initSerializedSample(wideMutable, 1, &a.parameterSize, nullptr); });
        counting([&] { return ORXCdrTypeCode_equal(wide, &finalStruct, &a.equal); });
        return a;
    };

    uint64_t unused[kQuestions] = {};
    const Answers memory = ask(&finalStruct, &mutableStruct, unused);
    EXPECT_EQ(memory.serializable, 1);
    EXPECT_EQ(memory.keyed, 1);
    EXPECT_EQ(memory.external, 1);
    EXPECT_EQ(memory.inheritance, 0);
    EXPECT_EQ(memory.plainSize, 4u * n);
    /* Each member: a short parameter header and its long; then the list end. */
    EXPECT_EQ(memory.parameterSize, 8u * n + 4u);
    EXPECT_EQ(memory.equal, 1);

    for (bool swap : {false, true}) {
        const std::vector<char> wireFinal = serialize(&finalStruct, swap);
        const std::vector<char> wireMutable = serialize(&mutableStruct, swap);
        ASSERT_FALSE(wireFinal.empty());
        ASSERT_FALSE(wireMutable.empty());
        const Block wide(wireFinal.data(), wireFinal.size());
        const Block wideMutable(wireMutable.data(), wireMutable.size());
        uint64_t steps[kQuestions] = {};
        const Answers serialized = ask(wide.tc(), wideMutable.tc(), steps);
        EXPECT_EQ(serialized.serializable, memory.serializable);
        EXPECT_EQ(serialized.keyed, memory.keyed);
        EXPECT_EQ(serialized.external, memory.external);
        EXPECT_EQ(serialized.inheritance, memory.inheritance);
        EXPECT_EQ(serialized.plainSize, memory.plainSize);
        EXPECT_EQ(serialized.parameterSize, memory.parameterSize);
        EXPECT_EQ(serialized.equal, 1);
        /* A linear walk takes one to three steps a member (equal walks both
         * sides); one that read member i on its own would take some n * n / 2,
         * 2 million here. */
        for (int q = 0; q < kQuestions; ++q) {
            EXPECT_LE(steps[q], 4u * n) << "question " << q << ", " << (swap ? "swapped" : "native") << " byte order";
        }
    }
}

/* Arrays nested in arrays: the size of each array is measured once per
 * start offset modulo 8, not once per element of every enclosing array
 * (eleven levels of 7 took a minute that way). Sizes agree with what the
 * write mode writes, from every start offset. */
TEST(TypeCodeHostile, NestedArraysAreMeasuredOncePerOffset)
{
    const int levels = 11;
    std::vector<uint32_t> seven(levels, 7u);
    std::vector<ORXCdrTypeCode> arrays(levels, makeTc(ORX_CDR_TK_ARRAY));
    for (int i = 0; i < levels; ++i) {
        arrays[i].dimensionCount = 1;
        arrays[i].length = 7; /* a single dimension lives in length */
        arrays[i].dimensions = &seven[i];
        arrays[i].contentType = i == 0 ? (ORXCdrTypeCode *)&ORXCdr_g_tc_octet : &arrays[i - 1];
    }
    uint64_t expected = 1;
    for (int i = 0; i < levels; ++i) {
        expected *= 7u;
    }
    uint32_t size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&arrays[levels - 1], 0, &size, nullptr));
    EXPECT_EQ(size, expected);
    std::vector<char> wire = serialize(&arrays[levels - 1], false);
    ASSERT_FALSE(wire.empty());
    const Block block(wire.data(), wire.size());
    size = 0;
    ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(block.tc(), 0, &size, nullptr));
    EXPECT_EQ(size, expected);

    /* an element whose layout depends on its offset: {octet; long; octet} */
    ORXCdrTypeCodeMember members[3] = {
        makeMember("a", (ORXCdrTypeCode *)&ORXCdr_g_tc_octet, 0, ORX_CDR_MEMBER_FLAG_REQUIRED),
        makeMember("b", (ORXCdrTypeCode *)&ORXCdr_g_tc_long, 1, ORX_CDR_MEMBER_FLAG_REQUIRED),
        makeMember("c", (ORXCdrTypeCode *)&ORXCdr_g_tc_double, 2, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode element = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    element.name = (char *)"E";
    element.memberCount = 3;
    element.members = members;
    uint32_t three = 3;
    uint32_t five[2] = {5, 2};
    ORXCdrTypeCode inner = makeTc(ORX_CDR_TK_ARRAY);
    inner.dimensionCount = 1;
    inner.length = three;
    inner.dimensions = &three;
    inner.contentType = &element;
    ORXCdrTypeCode outer = makeTc(ORX_CDR_TK_ARRAY);
    outer.dimensionCount = 2;
    outer.dimensions = five;
    outer.contentType = &inner;
    ORXCdrTypeCodeMember wrapMembers[2] = {makeMember("x", &outer, 0, ORX_CDR_MEMBER_FLAG_REQUIRED),
                                           makeMember("y", &inner, 1, ORX_CDR_MEMBER_FLAG_REQUIRED)};
    ORXCdrTypeCode wrap = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    wrap.name = (char *)"W";
    wrap.memberCount = 2;
    wrap.members = wrapMembers;
    for (uint32_t start = 0; start < 8; ++start) {
        uint32_t measured = start;
        ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&wrap, 0, &measured, nullptr)) << start;
        std::vector<char> buffer(4096);
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
        stream.cursor += start;
        ASSERT_TRUE(ORXCdrTypeCode_initSerializedSample(&wrap, 0, nullptr, &stream)) << start;
        EXPECT_EQ(measured, (uint32_t)(stream.cursor - buffer.data())) << start;
    }
}

/* In a swapped TypeCode, a nested word that shows the mark in both byte
 * orders would be read in native order on its own, with another length
 * than the one checked against its parent: it is refused. */
TEST(TypeCodeHostile, NestedTypeCodeMarkedInBothOrdersIsRefused)
{
    /* Sequence in the opposite byte order: bound 5, then a nested TypeCode
     * whose length reads 1 in the parent's order and 256 natively. */
    if (ORX_CDR_NATIVE_ENDIANNESS != ORX_CDR_LITTLE_ENDIAN) {
        GTEST_SKIP() << "bytes laid out for a little-endian host";
    }
    std::vector<unsigned char> raw = {0x80, 0, 0, 14, 0, 13, 0, 0, 0, 0, 0, 5, 0x80, 0, 0, 4, 0, 1, 0};
    {
        Block plain((const char *)raw.data(), raw.size());
        uint32_t bound = 0;
        ASSERT_TRUE(ORXCdrTypeCode_get_length(plain.tc(), &bound));
        EXPECT_EQ(bound, 5u);
        const ORXCdrTypeCode *element = ORXCdrTypeCode_get_content_type(plain.tc());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(ORXCdrTypeCode_get_stream_length(element), 7u);
    }
    raw[15] = 0x80; /* the element's word now shows the mark natively too */
    Block block((const char *)raw.data(), raw.size());
    uint32_t bound = 0;
    EXPECT_FALSE(ORXCdrTypeCode_get_length(block.tc(), &bound));
    EXPECT_EQ(ORXCdrTypeCode_get_content_type(block.tc()), nullptr);
}

} // namespace
