/* Evaluation of the compiled SQL filter (SqlFilter.h) on a deserialized
 * sample, along the member offsets of the type's binding, and on a
 * serialized one, walking the stream to each term's member. Every length
 * read from the stream is checked against what remains of its window
 * before it is used. A serialized sample whose layout the walk does not
 * cover (a union, a wide or optional member before the term's member in a
 * structure that is not mutable) is deserialized into a scratch sample and
 * evaluated there, so both forms answer alike. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "zephc/DdsTypePlugin.h"
#include "zephc/SqlFilter_impl.h"

namespace zeph::zephc::detail {

namespace {

/* ---- Deserialized samples --------------------------------------------------- */

const uint8_t *memberAddress(const SqlStep &step, const uint8_t *record) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = step.owner->sampleAccessInfo;
    const uint32_t phase =
        (sai->bindingKind & ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE) != 0 ? (uint32_t)((uintptr_t)record & 3u) : 0u;
    return record + sai->memberAccessInfos[step.index].offsets[phase];
}

template <typename T>
T load(const uint8_t *at) noexcept
{
    T v;
    memcpy(&v, at, sizeof(v));
    return v;
}

/* The member's value as the term compares it. */
bool compareInMemory(const SqlTerm &term, const uint8_t *at) noexcept
{
    switch (term.memberKind) {
    case ORX_CDR_TK_SHORT: return load<int16_t>(at) == term.signedValue;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ENUM: return load<int32_t>(at) == term.signedValue;
    case ORX_CDR_TK_LONGLONG: return load<int64_t>(at) == term.signedValue;
    case ORX_CDR_TK_INT8: return load<int8_t>(at) == term.signedValue;
    case ORX_CDR_TK_CHAR: return (int64_t)load<char>(at) == term.signedValue;
    case ORX_CDR_TK_USHORT: return load<uint16_t>(at) == term.unsignedValue;
    case ORX_CDR_TK_ULONG: return load<uint32_t>(at) == term.unsignedValue;
    case ORX_CDR_TK_ULONGLONG: return load<uint64_t>(at) == term.unsignedValue;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: return load<uint8_t>(at) == term.unsignedValue;
    case ORX_CDR_TK_BOOLEAN: return (load<uint8_t>(at) != 0 ? 1u : 0u) == term.unsignedValue;
    case ORX_CDR_TK_FLOAT: return load<float>(at) == term.real32;
    case ORX_CDR_TK_DOUBLE: return load<double>(at) == term.real64;
    case ORX_CDR_TK_STRING: {
        const char *s = load<const char *>(at);
        return strcmp(s == nullptr ? "" : s, term.text) == 0;
    }
    default: return false;
    }
}

/* ---- Serialized samples ----------------------------------------------------- */

/* A window of the stream: alignment counts from origin. */
struct Window {
    const uint8_t *origin;
    const uint8_t *p;
    const uint8_t *end;
    bool swap;
    bool v2;
};

enum class Walk : uint8_t { Match, NoMatch, Malformed, Uncovered };

bool align(Window &w, uint32_t size) noexcept
{
    const uint32_t a = w.v2 && size > 4 ? 4 : size;
    if (a <= 1) return true;
    const uint32_t pad = (uint32_t)((a - (uint32_t)(w.p - w.origin) % a) % a);
    if ((size_t)(w.end - w.p) < pad) return false;
    w.p += pad;
    return true;
}

/* Reads n bytes (aligned to n) in host order. */
bool readScalar(Window &w, uint32_t n, void *out) noexcept
{
    if (!align(w, n) || (size_t)(w.end - w.p) < n) return false;
    uint8_t bytes[8];
    for (uint32_t i = 0; i < n; ++i) bytes[i] = w.swap ? w.p[n - 1 - i] : w.p[i];
    memcpy(out, bytes, n);
    w.p += n;
    return true;
}

bool readU32(Window &w, uint32_t *out) noexcept { return readScalar(w, 4, out); }

bool skipBytes(Window &w, uint64_t n) noexcept
{
    if ((uint64_t)(w.end - w.p) < n) return false;
    w.p += n;
    return true;
}

/* Size on the wire of a primitive or enumeration; 0 when not walked. */
uint32_t scalarSize(ORXCdrTCKind k) noexcept
{
    switch (k) {
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8: return 1;
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT: return 2;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_ENUM: return 4;
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG:
    case ORX_CDR_TK_DOUBLE: return 8;
    default: return 0;
    }
}

bool isFinal(const ORXCdrTypeCode *tc) noexcept { return (tc->kind & ORX_CDR_TYPE_FLAG_FINAL) != 0; }
bool isMutable(const ORXCdrTypeCode *tc) noexcept
{
    return !isFinal(tc) && (tc->kind & ORX_CDR_TYPE_FLAG_MUTABLE) != 0;
}
bool isPlainSlot(const ORXCdrTypeCodeMember &m) noexcept
{
    return m.isPointer == 0 && (m.flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) != 0 && m.bits < 0;
}
/* A member the serialized sample leaves out. */
bool isLeftOut(const ORXCdrTypeCodeMember &m) noexcept { return m.annotations.memberSetting == 0; }

/* Steps over one member of a structure that is not mutable: nothing for a
 * member the serialized sample leaves out, Uncovered for one not held in
 * place (optional, external, bit field). */
Walk skipMember(Window &w, const ORXCdrTypeCodeMember &m, uint32_t depth) noexcept;

/* Narrows w to its DHEADER's body (XCDR2 structures that are not final). */
bool enterDelimited(Window &w) noexcept
{
    uint32_t size = 0;
    if (!readU32(w, &size) || (size_t)(w.end - w.p) < size) return false;
    w.end = w.p + size;
    return true;
}

Walk skipType(Window &w, const ORXCdrTypeCode *tc, uint32_t depth) noexcept;

Walk skipStructBody(Window &w, const ORXCdrTypeCode *tc, uint32_t depth) noexcept
{
    if (isMutable(tc) && !w.v2) {
        for (;;) { /* parameters up to the list end */
            uint16_t pid = 0, length = 0;
            if (!readScalar(w, 2, &pid) || !readScalar(w, 2, &length)) return Walk::Malformed;
            if ((pid & ORX_XCDR1_PID_MASK) == ORX_XCDR1_PID_LIST_END) {
                /* As the interpreter leaves a parameter list: alignment
                 * counts from the list end's (empty) value on. */
                w.origin = w.p;
                return Walk::Match;
            }
            uint32_t extended[2] = {0, length};
            if ((pid & ORX_XCDR1_PID_MASK) == ORX_XCDR1_PID_EXTENDED) {
                if (length < 8 || !readU32(w, &extended[0]) || !readU32(w, &extended[1]) || !skipBytes(w, length - 8u))
                    return Walk::Malformed;
            }
            if (!skipBytes(w, extended[1])) return Walk::Malformed;
        }
    }
    if (tc->contentType != nullptr) return Walk::Uncovered;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const Walk r = skipMember(w, tc->members[i], depth + 1);
        if (r != Walk::Match) return r;
    }
    return Walk::Match;
}

Walk skipElements(Window &w, const ORXCdrTypeCode *element, uint64_t count, uint32_t depth) noexcept
{
    const uint32_t size = scalarSize(element->kind & 0xFFu);
    if (size != 0) {
        if (count != 0 && !align(w, size)) return Walk::Malformed;
        return skipBytes(w, count * size) ? Walk::Match : Walk::Malformed;
    }
    if (count > (uint64_t)(w.end - w.p)) return Walk::Malformed; /* every element takes a byte at least */
    for (uint64_t i = 0; i < count; ++i) {
        const Walk r = skipType(w, element, depth + 1);
        if (r != Walk::Match) return r;
    }
    return Walk::Match;
}

uint64_t arrayCount(const ORXCdrTypeCode *tc) noexcept
{
    if (tc->dimensionCount <= 1 || tc->dimensions == nullptr) return tc->length;
    uint64_t n = 1;
    for (uint32_t i = 0; i < tc->dimensionCount && n <= UINT32_MAX; ++i) n *= tc->dimensions[i];
    return n;
}

/* Skips one value of tc. */
Walk skipType(Window &w, const ORXCdrTypeCode *tc, uint32_t depth) noexcept
{
    if (tc == nullptr || depth > ORX_XCDR_MAX_DATA_DEPTH) return Walk::Uncovered;
    const ORXCdrTCKind kind = tc->kind & 0xFFu;
    const uint32_t size = scalarSize(kind);
    if (size != 0) return align(w, size) && skipBytes(w, size) ? Walk::Match : Walk::Malformed;
    switch (kind) {
    case ORX_CDR_TK_STRING: {
        uint32_t length = 0;
        return readU32(w, &length) && skipBytes(w, length) ? Walk::Match : Walk::Malformed;
    }
    case ORX_CDR_TK_STRUCT:
        if (w.v2 && !isFinal(tc)) { /* its DHEADER says how long it is */
            uint32_t length = 0;
            return readU32(w, &length) && skipBytes(w, length) ? Walk::Match : Walk::Malformed;
        }
        return skipStructBody(w, tc, depth);
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY: {
        const ORXCdrTypeCode *element = sqlResolveAlias(tc->contentType);
        if (element == nullptr) return Walk::Uncovered;
        const bool primitive = scalarSize(element->kind & 0xFFu) != 0;
        if (w.v2 && !primitive) { /* a DHEADER before non-primitive elements */
            uint32_t length = 0;
            return readU32(w, &length) && skipBytes(w, length) ? Walk::Match : Walk::Malformed;
        }
        uint32_t count = 0;
        if (kind == ORX_CDR_TK_SEQUENCE && !readU32(w, &count)) return Walk::Malformed;
        return skipElements(w, element, kind == ORX_CDR_TK_SEQUENCE ? count : arrayCount(tc), depth);
    }
    default: return Walk::Uncovered;
    }
}

Walk skipMember(Window &w, const ORXCdrTypeCodeMember &m, uint32_t depth) noexcept
{
    if (isLeftOut(m)) return Walk::Match;
    if (!isPlainSlot(m)) return Walk::Uncovered;
    return skipType(w, sqlResolveAlias(m.type), depth);
}

Walk compareSerialized(Window &w, const SqlTerm &term) noexcept
{
    if (term.memberKind == ORX_CDR_TK_STRING) {
        uint32_t length = 0;
        if (!readU32(w, &length) || (size_t)(w.end - w.p) < length) return Walk::Malformed;
        if (length == 0) return term.textLength == 0 ? Walk::Match : Walk::NoMatch;
        if (w.p[length - 1] != 0) return Walk::Malformed;
        /* Up to the first NUL, as the deserialized string compares. */
        const size_t text = strnlen(reinterpret_cast<const char *>(w.p), length - 1);
        const bool equal = text == term.textLength && memcmp(w.p, term.text, text) == 0;
        return equal ? Walk::Match : Walk::NoMatch;
    }
    const uint32_t size = scalarSize(term.memberKind);
    uint8_t value[8] = {0};
    if (size == 0 || !readScalar(w, size, value)) return Walk::Malformed;
    return compareInMemory(term, value) ? Walk::Match : Walk::NoMatch;
}

Walk walkTo(Window w, const SqlTerm &term, uint32_t k) noexcept;

/* Finds the member of id among the parameters of a mutable structure and
 * narrows w to its value. */
Walk findParameter(Window &w, uint32_t id) noexcept
{
    for (;;) {
        if (w.v2 && w.p >= w.end) return Walk::NoMatch; /* absent */
        uint32_t memberId = 0, length = 0;
        if (w.v2) {
            uint32_t header = 0, nextInt = 0;
            if (!readU32(w, &header)) return Walk::Malformed;
            const uint32_t lc = (header >> ORX_XCDR_EMHEADER_LC_SHIFT) & ORX_XCDR_EMHEADER_LC_MASK;
            static const uint32_t fixed[4] = {1, 2, 4, 8};
            if (lc >= ORX_XCDR_LC_NEXTINT && !readU32(w, &nextInt)) return Walk::Malformed;
            if (lc > ORX_XCDR_LC_NEXTINT) w.p -= 4; /* the NEXTINT is the value's first word */
            const uint64_t n = lc < 4    ? fixed[lc]
                               : lc == 4 ? nextInt
                               : lc == 5 ? 4ull + nextInt
                               : lc == 6 ? 4ull + 4ull * nextInt
                                         : 4ull + 8ull * nextInt;
            if (n > (uint64_t)(w.end - w.p)) return Walk::Malformed;
            memberId = header & ORX_XCDR_EMHEADER_MEMBER_ID_MASK;
            length = (uint32_t)n;
        } else {
            uint16_t pid = 0, shortLength = 0;
            if (!readScalar(w, 2, &pid) || !readScalar(w, 2, &shortLength)) return Walk::Malformed;
            memberId = pid & ORX_XCDR1_PID_MASK;
            length = shortLength;
            if (memberId == ORX_XCDR1_PID_LIST_END) return Walk::NoMatch;
            if (memberId == ORX_XCDR1_PID_EXTENDED) {
                if (shortLength < 8 || !readU32(w, &memberId) || !readU32(w, &length) ||
                    !skipBytes(w, shortLength - 8u))
                    return Walk::Malformed;
                memberId &= ORX_XCDR1_EXTENDED_ID_MASK;
            }
            if ((size_t)(w.end - w.p) < length) return Walk::Malformed;
        }
        if (memberId == id) {
            w.origin = w.p;
            w.end = w.p + length;
            return Walk::Match;
        }
        w.p += length;
    }
}

/* w at the structure of step k. */
Walk walkTo(Window w, const SqlTerm &term, uint32_t k) noexcept
{
    const SqlStep &step = term.steps[k];
    const ORXCdrTypeCode *tc = step.owner;
    if (tc->contentType != nullptr) return Walk::Uncovered; /* a base type's members come first */
    if (w.v2 && !isFinal(tc) && !enterDelimited(w)) return Walk::Malformed;
    Walk r = Walk::Match;
    if (isMutable(tc)) {
        r = findParameter(w, tc->members[step.index].id);
    } else {
        for (uint32_t i = 0; i < step.index && r == Walk::Match; ++i) r = skipMember(w, tc->members[i], k + 1);
    }
    if (r != Walk::Match) return r;
    return k + 1 < term.depth ? walkTo(w, term, k + 1) : compareSerialized(w, term);
}

/* The uncovered case: the sample deserialized into a scratch sample of the
 * type's binding. */
bool evaluateByDeserializing(const SqlFilter &filter, const ORXCdrStream &stream, const uint8_t *payload,
                             uint32_t length) noexcept
{
    const ORXCdrTypeCode *tc = filter.typeCode;
    const ORXXCdrTypePluginInfo *info = tc->typePluginInfo;
    if (info == nullptr || info->initializeEx == nullptr || info->finalizeWithReturn == nullptr ||
        tc->sampleAccessInfo->typeSizes[0] == 0 || length > UINT32_MAX - 4) {
        return false;
    }
    char *buffer = nullptr;
    void *sample = nullptr;
    bool passes = false;
    if (!ORXOsapiHeap_allocateBufferAligned(&buffer, length + 4, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT)) return false;
    if (!ORXOsapiHeap_allocateBufferAligned(&sample, tc->sampleAccessInfo->typeSizes[0],
                                            ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT)) {
        goto done;
    }
    buffer[0] = (char)(stream.encapsulationId >> 8);
    buffer[1] = (char)(stream.encapsulationId & 0xFFu);
    buffer[2] = 0;
    buffer[3] = 0;
    memcpy(buffer + 4, payload, length);
    memset(sample, 0, tc->sampleAccessInfo->typeSizes[0]);
    if (info->initializeEx(sample, 1, 1) != 0) {
        passes = deserializeSample(tc, sample, buffer, length + 4) != 0 && sqlFilterEvaluateSample(filter, sample);
    }
    info->finalizeWithReturn(sample);
done:
    if (sample != nullptr) ORXOsapiHeap_freeBufferAligned(sample);
    ORXOsapiHeap_freeBufferAligned(buffer);
    return passes;
}

} // namespace

bool sqlFilterEvaluateSample(const SqlFilter &filter, const void *sample) noexcept
{
    if (sample == nullptr) return false;
    for (uint32_t i = 0; i < filter.termCount; ++i) {
        const SqlTerm &term = filter.terms[i];
        const uint8_t *at = static_cast<const uint8_t *>(sample);
        for (uint32_t k = 0; k < term.depth; ++k) at = memberAddress(term.steps[k], at);
        if (!compareInMemory(term, at)) return false;
    }
    return true;
}

bool sqlFilterEvaluateSerialized(const SqlFilter &filter, const ORXCdrStream &stream) noexcept
{
    const uint8_t *start = reinterpret_cast<const uint8_t *>(stream.bufferStart);
    const uint8_t *payload = reinterpret_cast<const uint8_t *>(stream.cursor);
    const uint8_t *end = start + stream.length;
    if (payload == nullptr || payload < start || payload > end) return false;
    const uint16_t id = stream.encapsulationId;
    if (id > ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE || id == 4 || id == 5) return false;
    const bool swap = ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) ? false : true;
    const Window w = {payload, payload, end, swap, ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id)};
    for (uint32_t i = 0; i < filter.termCount; ++i) {
        switch (walkTo(w, filter.terms[i], 0)) {
        case Walk::Match: continue;
        case Walk::Uncovered: return evaluateByDeserializing(filter, stream, payload, (uint32_t)(end - payload));
        default: return false;
        }
    }
    return true;
}

} // namespace zeph::zephc::detail
