/* Helpers of the XTypes type-description tests: records and strings on the
 * library's heap (what the records' finalize frees), the interpreter's
 * programs of one type with serialize and deserialize helpers, and the
 * check of a TypeCode against its table of members. */
#ifndef tests_xcdr_typeObject_TypeObjectTestSupport_h
#define tests_xcdr_typeObject_TypeObjectTestSupport_h

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"

namespace xtypestest {

/* A record of type T from the heap, initialized by init (null on failure). */
template <class T>
T *newRecord(int32_t (*init)(T *))
{
    T *x = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&x, T)) return nullptr;
    memset((void *)x, 0, sizeof(T));
    if (!init(x)) {
        ORXOsapiHeap_freeStructure(x);
        return nullptr;
    }
    return x;
}

/* A sequence record from the heap, initialized. */
template <class SEQ>
SEQ *newSequence(uint8_t (*init)(SEQ *))
{
    SEQ *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, SEQ)) return nullptr;
    init(s);
    return s;
}

/* A heap string holding text (as the records' strings are). */
inline char *heapString(const char *text)
{
    char *s = nullptr;
    if (!ORXOsapiHeap_allocateString(&s, strlen(text))) return nullptr;
    memcpy(s, text, strlen(text) + 1);
    return s;
}

inline std::string repeat(char c, size_t n) { return std::string(n, c); }

/* The programs of one type: serialize, deserialize, skip and sizes. */
class Programs {
public:
    /* complianceMask 0: the global mask. */
    explicit Programs(const ORXCdrTypeCode *tc, uint32_t complianceMask = 0)
    {
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        props.complianceMask = complianceMask;
        set_ = ORXXCdrInterpreterPrograms_new(tc, &props,
                                              ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                                                  ORX_XCDR_PROGRAM_KIND_SKIP | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
    }
    ~Programs()
    {
        if (set_ != nullptr) ORXXCdrInterpreterPrograms_delete(set_);
    }
    Programs(const Programs &) = delete;
    Programs &operator=(const Programs &) = delete;

    ORXXCdrInterpreterPrograms *get() const { return set_; }

    /* The sample with its 4-byte header, for the encapsulation id asked
     * (the header holds the id the type's extensibility selects); empty on
     * failure. One byte less than the size must not do. */
    std::vector<uint8_t> serialize(const void *sample, uint16_t id) const
    {
        uint32_t size = 0;
        if (set_ == nullptr || !ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size, set_, sample, id)) {
            return {};
        }
        std::vector<uint8_t> out(size + 16, 0);
        uint32_t length = size;
        if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)out.data(), &length, set_, sample, id)) return {};
        std::vector<uint8_t> scratch(size + 16, 0);
        length = size - 1;
        EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)scratch.data(), &length, set_, sample, id))
            << "serialized into one byte less than its size";
        out.resize(size);
        return out;
    }

    bool deserialize(const std::vector<uint8_t> &bytes, void *sample) const
    {
        /* A copy of exactly the bytes: a read past them is caught. */
        std::vector<char> copy(bytes.begin(), bytes.end());
        return ORXXCdrInterpreter_deserializeFromCdrBuffer(set_, sample, copy.data(), (uint32_t)copy.size()) != 0;
    }

    /* Skips the sample (header included); the bytes consumed, -1 on failure. */
    long skip(const std::vector<uint8_t> &bytes) const
    {
        if (bytes.size() < 4) return -1;
        std::vector<char> copy(bytes.begin(), bytes.end());
        const uint16_t id = (uint16_t)((uint8_t)copy[0] << 8 | (uint8_t)copy[1]);
        const int slot = 4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
        ORXXCdrProgram *program = set_->skip[slot];
        if (program == nullptr) return -1;
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, copy.data(), (uint32_t)copy.size());
        s.alignmentOrigin = s.cursor = copy.data() + 4;
        s.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s.needByteSwap = (id & 1) ? 0 : 1;
        s.encapsulationId = id;
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        if (!ORXXCdrInterpreter_skipSample(&s, program->typeCode, program, &ctx)) return -1;
        return (long)(s.cursor - copy.data());
    }

private:
    ORXXCdrInterpreterPrograms *set_ = nullptr;
};

inline std::vector<uint8_t> withoutHeader(const std::vector<uint8_t> &bytes)
{
    return bytes.size() < 4 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

inline std::string hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

/* ---- TypeCode tables ------------------------------------------------------------ */

/* How a member appears in its TypeCode. */
enum class Kind {
    Primitive,    /* the primitive TypeCode given, with its range */
    Alias,        /* the named flag alias, with the uint16 range in the member */
    Record,       /* the named generated type */
    String,       /* unnamed string of the bound given */
    WideString,   /* unnamed wide string of the bound given */
    Sequence,     /* unnamed unbounded sequence of the named type */
    PrimitiveSeq, /* unnamed unbounded sequence of the primitive given */
    Dummy         /* int32, never serialized */
};

struct Member {
    const char *name;
    Kind kind;
    const char *typeName = nullptr;
    const ORXCdrTypeCode *primitive = nullptr;
    uint32_t bound = 0;
    bool optional = false;
};

inline Member prim(const char *name, const ORXCdrTypeCode *tc) { return {name, Kind::Primitive, nullptr, tc}; }
inline Member flag(const char *name, const char *alias) { return {name, Kind::Alias, alias}; }
inline Member rec(const char *name, const char *type) { return {name, Kind::Record, type}; }
inline Member optRec(const char *name, const char *type)
{
    Member m{name, Kind::Record, type};
    m.optional = true;
    return m;
}
inline Member str(const char *name, uint32_t bound)
{
    Member m{name, Kind::String};
    m.bound = bound;
    return m;
}
inline Member optStr(const char *name)
{
    Member m{name, Kind::String};
    m.bound = 0x7FFFFFFF;
    m.optional = true;
    return m;
}
inline Member seq(const char *name, const char *element) { return {name, Kind::Sequence, element}; }
inline Member optSeq(const char *name, const char *element)
{
    Member m{name, Kind::Sequence, element};
    m.optional = true;
    return m;
}
inline Member primSeq(const char *name, const ORXCdrTypeCode *element)
{
    return {name, Kind::PrimitiveSeq, nullptr, element};
}
inline Member dummy() { return {"dummy", Kind::Dummy, nullptr, &ORXXCdr_g_tc_long}; }

struct Struct {
    ORXCdrTypeCode *(*get)();
    const char *name;
    uint32_t extensibility;
    std::vector<Member> members;
    /* The type has get_typecode_with_node (reaches the type identifier). */
    ORXCdrTypeCode *(*withNode)(const struct ORXXCdrTypeCodeNode *) = nullptr;
    std::vector<uint32_t> ids = {};
};

inline void PrintTo(const Struct &s, std::ostream *os) { *os << s.name; }
inline std::string testName(const ::testing::TestParamInfo<Struct> &info)
{
    return std::string(info.param.name + strlen("DDS::XTypes::"));
}

inline std::string nameOf(const ORXCdrTypeCode *tc)
{
    return tc != nullptr && tc->name != nullptr ? tc->name : "<unnamed>";
}

inline uint32_t extensibilityOf(const ORXCdrTypeCode *tc)
{
    if (tc->kind & ORX_CDR_TYPE_FLAG_FINAL) return ORX_CDR_EXTENSIBILITY_FINAL;
    if (tc->kind & ORX_CDR_TYPE_FLAG_MUTABLE) return ORX_CDR_EXTENSIBILITY_MUTABLE;
    return ORX_CDR_EXTENSIBILITY_APPENDABLE;
}

/* The full range of a primitive kind in an annotation block. */
inline void expectRange(const ORXXCdrTypeCodeAnnotations &a, ORXCdrTCKind kind, const std::string &where)
{
    EXPECT_EQ(a.defaultValue.kind, kind) << where;
    EXPECT_EQ(a.defaultValue.value.raw, 0u) << where;
    if (kind == ORX_CDR_TK_BOOLEAN || kind == ORX_CDR_TK_CHAR || kind == ORX_CDR_TK_WCHAR ||
        kind == ORX_CDR_TK_STRING || kind == ORX_CDR_TK_WSTRING) {
        EXPECT_EQ(a.minValue.kind, 0) << where;
        EXPECT_EQ(a.maxValue.kind, 0) << where;
        return;
    }
    EXPECT_EQ(a.minValue.kind, kind) << where;
    EXPECT_EQ(a.maxValue.kind, kind) << where;
    switch (kind) {
    case ORX_CDR_TK_OCTET: EXPECT_EQ(a.maxValue.value.octetValue, 255) << where; break;
    case ORX_CDR_TK_UINT8: EXPECT_EQ(a.maxValue.value.uint8Value, 255) << where; break;
    case ORX_CDR_TK_INT8:
        EXPECT_EQ(a.minValue.value.int8Value, -128) << where;
        EXPECT_EQ(a.maxValue.value.int8Value, 127) << where;
        break;
    case ORX_CDR_TK_SHORT:
        EXPECT_EQ(a.minValue.value.shortValue, -32768) << where;
        EXPECT_EQ(a.maxValue.value.shortValue, 32767) << where;
        break;
    case ORX_CDR_TK_USHORT: EXPECT_EQ(a.maxValue.value.ushortValue, 65535) << where; break;
    case ORX_CDR_TK_ULONG: EXPECT_EQ(a.maxValue.value.ulongValue, 4294967295u) << where; break;
    case ORX_CDR_TK_LONG:
        EXPECT_EQ(a.minValue.value.longValue, INT32_MIN) << where;
        EXPECT_EQ(a.maxValue.value.longValue, INT32_MAX) << where;
        break;
    case ORX_CDR_TK_LONGLONG:
        EXPECT_EQ(a.minValue.value.longlongValue, INT64_MIN) << where;
        EXPECT_EQ(a.maxValue.value.longlongValue, INT64_MAX) << where;
        break;
    case ORX_CDR_TK_ULONGLONG: EXPECT_EQ(a.maxValue.value.ulonglongValue, UINT64_MAX) << where; break;
    case ORX_CDR_TK_FLOAT: EXPECT_EQ(a.maxValue.value.floatValue, 3.4028234663852886e38f) << where; break;
    case ORX_CDR_TK_DOUBLE: EXPECT_EQ(a.maxValue.value.doubleValue, 1.7976931348623157e308) << where; break;
    default: ADD_FAILURE() << where << ": unexpected kind " << kind;
    }
}

inline void expectNoValues(const ORXXCdrTypeCodeAnnotations &a, const std::string &where)
{
    EXPECT_EQ(a.defaultValue.kind, 0) << where;
    EXPECT_EQ(a.minValue.kind, 0) << where;
    EXPECT_EQ(a.maxValue.kind, 0) << where;
}

/* Checks a struct TypeCode against its table: name, extensibility, nested
 * mark, records hung on it, and every member's name, id, flags, type and
 * annotation values. */
inline void expectStruct(const Struct &e)
{
    ORXCdrTypeCode *tc = e.get();
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc, e.get()) << "the same static TypeCode every call";
    if (e.withNode != nullptr) {
        EXPECT_EQ(e.withNode(nullptr), tc);
        struct ORXXCdrTypeCodeNode node = {nullptr, tc};
        EXPECT_EQ(e.withNode(&node), tc) << "a TypeCode on the list answers at once";
    }
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc), ORX_CDR_TK_STRUCT);
    EXPECT_EQ(nameOf(tc), e.name);
    EXPECT_EQ(extensibilityOf(tc), e.extensibility);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    EXPECT_EQ(tc->annotations.isAutoidHash, 0u);
    EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
    ASSERT_NE(tc->sampleAccessInfo, nullptr);
    EXPECT_EQ(tc->sampleAccessInfo->bindingKind, ORX_XCDR_BINDING_KIND_GENERATED);
    ASSERT_NE(tc->typePluginInfo, nullptr);
    EXPECT_NE(tc->typePluginInfo->initializeEx, nullptr);
    EXPECT_NE(tc->typePluginInfo->finalizeWithReturn, nullptr);
    EXPECT_EQ(tc->typePluginInfo->serialize, nullptr);
    EXPECT_EQ(tc->typePluginInfo->deserialize, nullptr);
    ASSERT_EQ(tc->memberCount, e.members.size());
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        const Member &x = e.members[i];
        const std::string where = std::string(e.name) + "." + x.name;
        EXPECT_STREQ(m.name, x.name) << where;
        EXPECT_EQ(m.id, e.ids.empty() ? i : e.ids[i]) << where;
        EXPECT_EQ(m.flags, x.optional ? 0 : ORX_CDR_MEMBER_FLAG_REQUIRED) << where;
        EXPECT_EQ(m.visibility, ORX_CDR_VISIBILITY_PUBLIC) << where;
        EXPECT_EQ(m.isPointer, 0) << where;
        EXPECT_LT(m.bits, 0) << where;
        EXPECT_EQ(m.labelCount, 0u) << where;
        EXPECT_EQ(m.annotations.memberSetting, x.kind == Kind::Dummy ? 0u : 1u) << where;
        ASSERT_NE(m.type, nullptr) << where;
        switch (x.kind) {
        case Kind::Primitive:
        case Kind::Dummy:
            EXPECT_EQ(m.type, x.primitive) << where;
            expectRange(m.annotations, ORXXCdrTypeCode_kindOf(x.primitive), where);
            break;
        case Kind::Alias:
            EXPECT_EQ(ORXXCdrTypeCode_kindOf(m.type), ORX_CDR_TK_ALIAS) << where;
            EXPECT_EQ(nameOf(m.type), x.typeName) << where;
            expectRange(m.annotations, ORX_CDR_TK_USHORT, where);
            break;
        case Kind::Record:
            EXPECT_EQ(nameOf(m.type), x.typeName) << where;
            expectNoValues(m.annotations, where);
            break;
        case Kind::String:
        case Kind::WideString:
            EXPECT_EQ(ORXXCdrTypeCode_kindOf(m.type), x.kind == Kind::String ? ORX_CDR_TK_STRING : ORX_CDR_TK_WSTRING)
                << where;
            EXPECT_EQ(m.type->name, nullptr) << where;
            EXPECT_EQ(m.type->length, x.bound) << where;
            if (x.optional) {
                expectNoValues(m.annotations, where);
            } else {
                EXPECT_EQ(m.annotations.defaultValue.kind, ORXXCdrTypeCode_kindOf(m.type)) << where;
            }
            break;
        case Kind::Sequence:
        case Kind::PrimitiveSeq:
            EXPECT_EQ(ORXXCdrTypeCode_kindOf(m.type), ORX_CDR_TK_SEQUENCE) << where;
            EXPECT_EQ(m.type->name, nullptr) << where;
            EXPECT_EQ(m.type->length, 2147483647u) << where;
            EXPECT_EQ(m.type->sampleAccessInfo, &ORXXCdr_g_sai_seq) << where;
            ASSERT_NE(m.type->contentType, nullptr) << where;
            if (x.kind == Kind::Sequence) {
                EXPECT_EQ(nameOf(m.type->contentType), x.typeName) << where;
            } else {
                EXPECT_EQ(m.type->contentType, x.primitive) << where;
            }
            expectNoValues(m.annotations, where);
            break;
        }
    }
}

} // namespace xtypestest

#endif /* tests_xcdr_typeObject_TypeObjectTestSupport_h */
