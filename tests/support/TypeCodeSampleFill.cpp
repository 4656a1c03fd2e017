/* The filler of TypeCodeSampleFill.h. */
#include "support/TypeCodeSampleFill.h"

#include <stdio.h>
#include <string.h>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/SequenceSampleAccess.h"
#include "zephc/Dds.h"

namespace zephtest {
namespace {

constexpr uint32_t kMaxDepth = 16;
constexpr uint32_t kSequenceLength = 2;

const ORXCdrTypeCode *resolved(const ORXCdrTypeCode *tc)
{
    while (tc != nullptr && ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_ALIAS && tc->isPointer == 0) {
        tc = tc->contentType;
    }
    return tc;
}

uint32_t elementSize(const ORXCdrTypeCode *tc)
{
    if (tc->sampleAccessInfo != nullptr && tc->sampleAccessInfo->typeSizes[0] != 0) {
        return tc->sampleAccessInfo->typeSizes[0];
    }
    const ORXCdrTypeCode *r = resolved(tc);
    const ORXCdrTCKind k = ORXXCdrTypeCode_kindOf(r);
    if (k == ORX_CDR_TK_STRING || (k == ORX_CDR_TK_ALIAS && r->isPointer)) {
        return (uint32_t)sizeof(void *);
    }
    return (uint32_t)ORXXCdr_TCKind_g_primitiveSizes[k];
}

bool fillValue(const ORXCdrTypeCode *tc, void *at, uint32_t seed, const ORXCdrTypeCodeMember *member, uint32_t depth);

bool fillPrimitive(ORXCdrTCKind kind, void *at, uint32_t seed)
{
    switch (kind) {
    case ORX_CDR_TK_BOOLEAN: *(uint8_t *)at = (uint8_t)(seed & 1u); return true;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_CHAR: *(uint8_t *)at = (uint8_t)(seed * 7u + 1u); return true;
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT: *(uint16_t *)at = (uint16_t)(seed * 257u + 3u); return true;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG: *(uint32_t *)at = seed * 65537u + 5u; return true;
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: *(uint64_t *)at = ((uint64_t)seed << 33) + seed + 9u; return true;
    case ORX_CDR_TK_FLOAT: *(float *)at = (float)seed + 0.5f; return true;
    case ORX_CDR_TK_DOUBLE: *(double *)at = (double)seed + 0.25; return true;
    default: return false;
    }
}

bool fillString(const ORXCdrTypeCode *tc, char **at, uint32_t seed)
{
    char text[32];
    snprintf(text, sizeof(text), "text-%u", (unsigned)seed);
    if (tc->length < ORX_XCDR_UNBOUNDED_SIZE_DEFAULT) {
        /* A bounded string's buffer has room for its bound; a slot left
         * empty (an absent optional string of a heap sample, an element of
         * a sequence sized to the count) is given one. */
        if (*at == nullptr && (*at = DDS_String_alloc(tc->length)) == nullptr) return false;
        snprintf(*at, (size_t)tc->length + 1u, "%s", text);
        return true;
    }
    return DDS_String_replace(at, text) != nullptr;
}

/* An optional structure member other than a string or a sequence is held
 * through a pointer to its value: such a slot is filled where it points,
 * and left absent when null. Optional strings are their own pointers and
 * optional sequences are reached by the sequence access, as required ones. */
bool isHeldByReference(const ORXCdrTypeCodeMember &m)
{
    if (m.flags != 0 || m.isPointer != 0) return false;
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(resolved(m.type));
    return kind != ORX_CDR_TK_STRING && kind != ORX_CDR_TK_SEQUENCE;
}

bool fillStruct(const ORXCdrTypeCode *tc, void *at, uint32_t seed, uint32_t depth)
{
    const ORXXCdrMemberAccessInfo *access = tc->sampleAccessInfo->memberAccessInfos;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        void *field = (char *)at + access[i].offsets[0];
        if (isHeldByReference(m)) {
            field = *(void **)field;
            if (field == nullptr) continue;
        }
        if (!fillValue(m.type, field, seed + i, &m, depth + 1)) return false;
    }
    return true;
}

bool fillUnion(const ORXCdrTypeCode *tc, void *at, uint32_t seed, uint32_t depth)
{
    if (tc->memberCount == 0) return true;
    const ORXXCdrMemberAccessInfo *access = tc->sampleAccessInfo->memberAccessInfos;
    const uint32_t branch = seed % tc->memberCount;
    const ORXCdrTypeCodeMember &m = tc->members[branch];
    *(int32_t *)((char *)at + access[0].offsets[0]) = m.label;
    return fillValue(m.type, (char *)at + access[branch + 1].offsets[0], seed, &m, depth + 1);
}

bool fillArray(const ORXCdrTypeCode *tc, void *at, uint32_t seed, uint32_t depth)
{
    const uint32_t size = elementSize(tc->contentType);
    for (uint32_t i = 0; i < tc->length; ++i) {
        if (!fillValue(tc->contentType, (char *)at + (size_t)i * size, seed + i, nullptr, depth + 1)) return false;
    }
    return true;
}

bool fillSequence(const ORXCdrTypeCode *tc, void *at, uint32_t seed, const ORXCdrTypeCodeMember *member, uint32_t depth)
{
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    uint8_t failed = 0;
    const uint32_t count = tc->length < kSequenceLength ? tc->length : kSequenceLength;
    ORXXCdrSequence_setMemberElementCount(&result, &failed, at, count, 0, tc, member, 1, 1, 0, nullptr);
    if (failed != 0 || (count > 0 && result.data.buffer == nullptr)) return false;
    const uint32_t size = elementSize(tc->contentType);
    for (uint32_t i = 0; i < count; ++i) {
        void *element = result.elementsArePointers != 0 ? ((void **)result.data.buffer)[i]
                                                        : (char *)result.data.buffer + (size_t)i * size;
        if (!fillValue(tc->contentType, element, seed + i, nullptr, depth + 1)) return false;
    }
    return true;
}

bool fillValue(const ORXCdrTypeCode *tc, void *at, uint32_t seed, const ORXCdrTypeCodeMember *member, uint32_t depth)
{
    if (tc == nullptr || depth > kMaxDepth) return false;
    if (member != nullptr && member->annotations.memberSetting == 0) {
        /* Never serialized: a value the wire does not carry. */
        seed += 1000u;
    }
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    switch (kind) {
    case ORX_CDR_TK_ALIAS:
        if (tc->isPointer != 0) {
            void *pointed = *(void **)at;
            return pointed != nullptr && fillValue(tc->contentType, pointed, seed, nullptr, depth + 1);
        }
        return fillValue(tc->contentType, at, seed, member, depth + 1);
    case ORX_CDR_TK_STRUCT: return fillStruct(tc, at, seed, depth);
    case ORX_CDR_TK_UNION: return fillUnion(tc, at, seed, depth);
    case ORX_CDR_TK_ENUM:
        if (tc->memberCount == 0) return false;
        *(int32_t *)at = tc->members[seed % tc->memberCount].ordinal;
        return true;
    case ORX_CDR_TK_STRING: return fillString(tc, (char **)at, seed);
    case ORX_CDR_TK_ARRAY: return fillArray(tc, at, seed, depth);
    case ORX_CDR_TK_SEQUENCE: return fillSequence(tc, at, seed, member, depth);
    default: return fillPrimitive(kind, at, seed);
    }
}

} // namespace

bool fillSample(const ORXCdrTypeCode *tc, void *sample, uint32_t seed)
{
    return fillValue(tc, sample, seed, nullptr, 0);
}

} // namespace zephtest
