/* Default-valued samples of a TypeCode of either form, written into a stream
 * or measured, and the default discriminator of a union.
 *
 * Everything reads through the accessors, so a serialized TypeCode received
 * from a peer is walked with every count and index checked. The walk is
 * bounded by ORX_CDR_TYPECODE_MAX_DEPTH, and arrays repeat a periodic
 * element layout in constant time, so a hostile dimension product costs no
 * more than its first few elements.
 */
#include <string.h>

#include <algorithm>

#include "cdr/stream/Stream_impl.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/memory/Heap.h"

using namespace zeph::cdr::detail;
using namespace zeph::cdr::detail;

namespace {

/* Size mode: the size an array adds depends only on the array and on the
 * start offset modulo 8 (no alignment exceeds 8), so each (array, residue)
 * is measured once per call; nested arrays would otherwise be walked once
 * per element of every enclosing array, exponentially in the nesting. An
 * open-addressed table of fixed size: once it is full, further arrays are
 * measured without it, and the visit budget bounds what it misses. */
struct SizeMemo {
    static constexpr uint32_t kSlots = 256;
    struct Slot {
        const ORXCdrTypeCode *array; /* null: empty */
        uint64_t added;
        uint32_t residue;
    } slots[kSlots];
    /* sampleOf calls of this measure; past kVisitBudget it fails */
    uint64_t visits;

    /* The slot of (array, residue), or the empty slot to fill, or null
     * when the table is full. */
    Slot *find(const ORXCdrTypeCode *array, uint32_t residue)
    {
        const uint64_t key = (uint64_t)(uintptr_t)array * 8u + residue;
        uint32_t at = (uint32_t)((key * UINT64_C(0x9E3779B97F4A7C15)) >> 56);
        for (uint32_t probe = 0; probe < kSlots; ++probe, at = (at + 1u) % kSlots) {
            Slot &slot = slots[at];
            if (slot.array == nullptr || (slot.array == array && slot.residue == residue)) {
                return &slot;
            }
        }
        return nullptr;
    }
};

/* Enough for any type a program declares (every array is measured once
 * per residue); a received TypeCode built to multiply work fails. */
constexpr uint64_t kVisitBudget = UINT64_C(1) << 20;

/* Where a default sample goes: the stream (write mode) or a running
 * offset (size mode, *size non-null). Write mode costs what it writes. */
struct Sink {
    ORXCdrStream *stream;
    uint64_t offset;
    bool sizeMode;
    bool parameterized;
    SizeMemo *memo; /* size mode only */
};

uint64_t alignUp(uint64_t offset, uint32_t alignment)
{
    return (offset + alignment - 1u) & ~(uint64_t)(alignment - 1u);
}

/* Puts n bytes of value (zeros when null) aligned to alignment. */
bool put(Sink *k, uint32_t alignment, const void *value, uint32_t n)
{
    if (k->sizeMode) {
        k->offset = alignUp(k->offset, alignment) + n;
        return k->offset <= UINT32_MAX;
    }
    ORXCdrStream *s = k->stream;
    if (!ORXCdrStream_align(s, (int32_t)alignment) || !fits(s, n)) {
        return false;
    }
    if (value == nullptr) {
        memset(s->cursor, 0, n);
    } else {
        storeValue(s, s->cursor, value, n);
    }
    s->cursor += n;
    return true;
}

uint64_t position(const Sink *k)
{
    return k->sizeMode ? k->offset : (uint64_t)(k->stream->cursor - k->stream->alignmentOrigin);
}

const ORXCdrTypeCode *resolve(const ORXCdrTypeCode *tc, TcView *v)
{
    for (uint32_t depth = 0; tc != nullptr && depth < ORX_CDR_TYPECODE_MAX_DEPTH; ++depth) {
        if (!readView(tc, v)) {
            return nullptr;
        }
        if (v->kind != ORX_CDR_TK_ALIAS) {
            return tc;
        }
        tc = v->content;
    }
    return nullptr;
}

/* Width of a primitive default; 0 for other kinds. */
uint32_t primitiveWidth(ORXCdrTCKind kind, uint32_t *alignment)
{
    switch (kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT: *alignment = 2; return 2;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_WCHAR:
    case ORX_CDR_TK_ENUM: *alignment = 4; return 4;
    case ORX_CDR_TK_DOUBLE:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG: *alignment = 8; return 8;
    case ORX_CDR_TK_LONGDOUBLE: *alignment = 8; return 16;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8: *alignment = 1; return 1;
    default: return 0;
    }
}

/* Every label of a union, with the index of the member carrying it. The
 * arrays come from the heap; the caller frees them. */
struct Labels {
    int32_t *values = nullptr;
    uint32_t *members = nullptr;
    uint32_t count = 0;
    ~Labels()
    {
        if (values != nullptr) {
            ORXOsapiHeap_freeArray(values);
        }
        if (members != nullptr) {
            ORXOsapiHeap_freeArray(members);
        }
    }
};

bool gatherLabels(const ORXCdrTypeCode *tc, const TcView &v, Labels *out)
{
    uint64_t total = 0;
    MemberCursor counting = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(tc, v, &counting, &m)) {
            return false;
        }
        total += m.labelCount;
    }
    if (total > UINT32_MAX / 4u) {
        return false;
    }
    if (total == 0u) {
        return true;
    }
    if (!ORXOsapiHeap_allocateArray(&out->values, total, int32_t) ||
        !ORXOsapiHeap_allocateArray(&out->members, total, uint32_t)) {
        return false;
    }
    MemberCursor gathering = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(tc, v, &gathering, &m)) {
            return false;
        }
        for (uint32_t j = 0; j < m.labelCount && out->count < total; ++j) {
            if (!memberLabel(v, m, j, &out->values[out->count])) {
                return false;
            }
            out->members[out->count++] = i;
        }
    }
    return true;
}

bool labelUsed(const int32_t *sorted, uint32_t count, int32_t value)
{
    return std::binary_search(sorted, sorted + count, value);
}

bool sampleOf(Sink *k, const ORXCdrTypeCode *tc, uint32_t depth);

/* Size mode: a parameter header before a member, at a multiple of 4. */
bool memberHeader(Sink *k, const ORXCdrTypeCode *type, uint32_t id)
{
    TcView r;
    const ORXCdrTypeCode *end = resolve(type, &r);
    if (end == nullptr) {
        return false;
    }
    const bool small = id <= 0x3f00u && (ORXXCdrTCKind_isPrimitive(r.kind) || r.kind == ORX_CDR_TK_ENUM);
    return put(k, 4, nullptr, small ? 4u : 12u);
}

/* Size mode: a member's content measured from offset 0 and added after
 * its header. */
bool headedMember(Sink *k, const ORXCdrTypeCode *type, uint32_t id, uint32_t depth)
{
    if (!memberHeader(k, type, id)) {
        return false;
    }
    Sink inner = {nullptr, 0, true, k->parameterized, k->memo};
    if (!sampleOf(&inner, type, depth + 1u)) {
        return false;
    }
    k->offset += inner.offset;
    return k->offset <= UINT32_MAX;
}

bool structMembers(Sink *k, const ORXCdrTypeCode *tc, const TcView &v, uint32_t depth)
{
    const bool isMutable = (v.word & ORX_CDR_TYPE_FLAG_FINAL) == 0u && (v.word & ORX_CDR_TYPE_FLAG_MUTABLE) != 0u;
    /* Members in order with a cursor, so a serialized struct of many
     * members is read once rather than once per member. */
    const bool structLike = v.kind == ORX_CDR_TK_STRUCT || v.kind == ORX_CDR_TK_VALUE;
    MemberCursor cursor = {0, 0};
    uint64_t baseCount = kBaseCountUnknown;
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(tc, v, &cursor, &m) || m.type == nullptr) {
            return false;
        }
        bool headed = false;
        uint32_t id = 0;
        if (k->parameterized) {
            /* Optional: a struct or value member with neither the key nor
             * the required flag. */
            const bool optional = structLike && (m.flags & 3u) == 0u;
            if (!memberRepresentationId(v, m, i, &baseCount, &id)) {
                return false;
            }
            headed = isMutable ? !optional : optional;
        }
        if (headed ? !headedMember(k, m.type, id, depth) : !sampleOf(k, m.type, depth + 1u)) {
            return false;
        }
    }
    if (k->parameterized && isMutable) {
        return put(k, 4, nullptr, 4);
    }
    return true;
}

/* The element default, repeated over the product of the dimensions. The
 * layout of an element depends only on the offset modulo 8, so once that
 * residue repeats the rest is a whole number of identical periods: size
 * mode adds them at once, and a period that adds nothing ends the walk. */
bool arrayOf(Sink *k, const ORXCdrTypeCode *tc, const TcView &v, uint32_t depth)
{
    uint64_t count = v.dimensionCount == 0u ? 0u : 1u;
    for (uint32_t d = 0; d < v.dimensionCount && count != 0u; ++d) {
        uint32_t dimension;
        if (!ORXCdrTypeCode_get_array_dimension(tc, d, &dimension)) {
            return false;
        }
        count = dimension == 0u ? 0u : (count > UINT32_MAX ? count : count * dimension);
    }
    uint64_t seenIndex[8];
    uint64_t seenPosition[8];
    for (uint32_t r = 0; r < 8u; ++r) {
        seenIndex[r] = UINT64_MAX;
    }
    bool jumped = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = position(k);
        const uint32_t residue = (uint32_t)(at % 8u);
        if (!jumped && seenIndex[residue] != UINT64_MAX) {
            const uint64_t period = i - seenIndex[residue];
            const uint64_t delta = at - seenPosition[residue];
            if (delta == 0u) {
                return true;
            }
            if (k->sizeMode) {
                const uint64_t cycles = (count - i) / period;
                if (cycles > (UINT32_MAX - k->offset) / delta) {
                    return false;
                }
                k->offset += cycles * delta;
                i += cycles * period;
                jumped = true;
                if (i >= count) {
                    return true;
                }
            }
        }
        seenIndex[residue] = i;
        seenPosition[residue] = position(k);
        if (!sampleOf(k, v.content, depth + 1u)) {
            return false;
        }
    }
    return true;
}

/* The default discriminator and the member it selects. */
bool selectDefault(const ORXCdrTypeCode *tc, const TcView &v, int32_t *value, uint32_t *memberIndex)
{
    if (v.kind != ORX_CDR_TK_UNION || v.memberCount == 0u) {
        return false;
    }
    Labels labels;
    if (!gatherLabels(tc, v, &labels)) {
        return false;
    }
    if (v.defaultIndex != -1) {
        if (v.defaultIndex < 0 || (uint32_t)v.defaultIndex >= v.memberCount) {
            return false;
        }
        int32_t *sorted = nullptr;
        if (labels.count > 0u) {
            if (!ORXOsapiHeap_allocateArray(&sorted, labels.count, int32_t)) {
                return false;
            }
            memcpy(sorted, labels.values, (size_t)labels.count * sizeof(int32_t));
            std::sort(sorted, sorted + labels.count);
        }
        TcView d;
        const ORXCdrTypeCode *disc = resolve(v.content, &d);
        bool found = false;
        if (disc == nullptr) {
            if (sorted != nullptr) {
                ORXOsapiHeap_freeArray(sorted);
            }
            return false;
        }
        if (d.kind == ORX_CDR_TK_ENUM) {
            MemberCursor cursor = {0, 0};
            for (uint32_t e = 0; e < d.memberCount && !found; ++e) {
                MemberView m;
                if (!readNextMember(disc, d, &cursor, &m)) {
                    break;
                }
                if (!labelUsed(sorted, labels.count, m.ordinal)) {
                    *value = m.ordinal;
                    found = true;
                }
            }
        } else {
            uint32_t candidate = 0;
            while (candidate < 0xfffffffeu && labelUsed(sorted, labels.count, (int32_t)candidate)) {
                ++candidate;
            }
            *value = (int32_t)candidate;
            found = true;
        }
        if (sorted != nullptr) {
            ORXOsapiHeap_freeArray(sorted);
        }
        if (found) {
            *memberIndex = (uint32_t)v.defaultIndex;
            return true;
        }
    }
    if (labels.count == 0u) {
        return false;
    }
    uint32_t best = 0;
    for (uint32_t j = 1; j < labels.count; ++j) {
        if (labels.values[j] < labels.values[best]) {
            best = j;
        }
    }
    *value = labels.values[best];
    *memberIndex = labels.members[best];
    return true;
}

bool unionOf(Sink *k, const ORXCdrTypeCode *tc, const TcView &v, uint32_t depth)
{
    int32_t value = 0;
    uint32_t index = 0;
    MemberView m;
    TcView d;
    if (!selectDefault(tc, v, &value, &index) || !readMember(tc, v, index, &m) || resolve(v.content, &d) == nullptr) {
        return false;
    }
    const bool isMutable = (v.word & ORX_CDR_TYPE_FLAG_FINAL) == 0u && (v.word & ORX_CDR_TYPE_FLAG_MUTABLE) != 0u;
    const bool headed = k->parameterized && isMutable;
    if (headed && !put(k, 4, nullptr, 4)) {
        return false;
    }
    bool ok;
    switch (d.kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_USHORT: {
        const int16_t v16 = (int16_t)value;
        ok = put(k, 2, &v16, 2);
        break;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_WCHAR: ok = put(k, 4, &value, 4); break;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8: {
        const uint8_t v8 = (uint8_t)value;
        ok = put(k, 1, &v8, 1);
        break;
    }
    case ORX_CDR_TK_LONGLONG: {
        const int64_t v64 = value;
        ok = put(k, 8, &v64, 8);
        break;
    }
    case ORX_CDR_TK_ULONGLONG: {
        const uint64_t v64 = (uint32_t)value;
        ok = put(k, 8, &v64, 8);
        break;
    }
    default: ok = false; break;
    }
    if (!ok || !sampleOf(k, m.type, depth + 1u)) {
        return false;
    }
    return !headed || put(k, 4, nullptr, 4);
}

bool sampleOf(Sink *k, const ORXCdrTypeCode *tc, uint32_t depth)
{
    if (depth >= ORX_CDR_TYPECODE_MAX_DEPTH) {
        return false;
    }
    if (k->sizeMode && ++k->memo->visits > kVisitBudget) {
        return false;
    }
    TcView v;
    if (tc == nullptr || !readView(tc, &v)) {
        return false;
    }
    uint32_t alignment = 1;
    const uint32_t width = primitiveWidth(v.kind, &alignment);
    switch (v.kind) {
    case ORX_CDR_TK_ENUM: {
        MemberView first;
        if (!readMember(tc, v, 0, &first)) {
            return false;
        }
        return put(k, 4, &first.ordinal, 4);
    }
    case ORX_CDR_TK_STRING: {
        const uint32_t one = 1;
        return put(k, 4, &one, 4) && put(k, 1, nullptr, 1);
    }
    case ORX_CDR_TK_WSTRING: {
        const uint32_t one = 1;
        return put(k, 4, &one, 4) && put(k, 1, nullptr, 4);
    }
    case ORX_CDR_TK_SEQUENCE: return put(k, 4, nullptr, 4);
    case ORX_CDR_TK_ALIAS: return sampleOf(k, v.content, depth + 1u);
    case ORX_CDR_TK_ARRAY: {
        if (!k->sizeMode) {
            return arrayOf(k, tc, v, depth);
        }
        const uint32_t residue = (uint32_t)(k->offset % 8u);
        SizeMemo::Slot *slot = k->memo->find(tc, residue);
        if (slot != nullptr && slot->array == tc) {
            k->offset += slot->added;
            return k->offset <= UINT32_MAX;
        }
        const uint64_t start = k->offset;
        if (!arrayOf(k, tc, v, depth)) {
            return false;
        }
        /* the walk may have filled the slot found before it */
        slot = k->memo->find(tc, residue);
        if (slot != nullptr) {
            *slot = {tc, k->offset - start, residue};
        }
        return true;
    }
    case ORX_CDR_TK_VALUE:
    case ORX_CDR_TK_STRUCT: {
        if (v.kind == ORX_CDR_TK_VALUE && v.content != nullptr) {
            TcView b;
            if (!readView(v.content, &b)) {
                return false;
            }
            if (b.kind != ORX_CDR_TK_NULL && !sampleOf(k, v.content, depth + 1u)) {
                return false;
            }
        }
        return structMembers(k, tc, v, depth);
    }
    case ORX_CDR_TK_UNION: return unionOf(k, tc, v, depth);
    default:
        if (width == 0u) {
            return false;
        }
        return put(k, alignment, nullptr, width);
    }
}

} // namespace

int32_t ORXCdrTypeCode_selectDefaultDiscriminator(const ORXCdrTypeCode *self, ORXCdrTypeCode **memberType,
                                                  int32_t *value, uint32_t *memberId) ORX_NOEXCEPT
{
    TcView v;
    int32_t chosen = 0;
    uint32_t index = 0;
    MemberView m;
    if (!readView(self, &v) || !selectDefault(self, v, &chosen, &index) || !readMember(self, v, index, &m)) {
        return 0;
    }
    uint32_t id = 0;
    if (memberId != nullptr && !ORXCdrTypeCode_get_representation_id(self, index, &id)) {
        return 0;
    }
    if (memberType != nullptr) {
        *memberType = (ORXCdrTypeCode *)m.type;
    }
    if (memberId != nullptr) {
        *memberId = id;
    }
    *value = chosen;
    return 1;
}

int32_t ORXCdrTypeCode_initSerializedSample(const ORXCdrTypeCode *self, int32_t parameterized, uint32_t *size,
                                            ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (size == nullptr && (parameterized || stream == nullptr)) {
        return 0;
    }
    SizeMemo memo; /* 6 KB, in this frame only: the walk below recurses */
    if (size != nullptr) {
        memset(&memo, 0, sizeof(memo));
    }
    Sink k = {stream, size != nullptr ? *size : 0u, size != nullptr, parameterized != 0,
              size != nullptr ? &memo : nullptr};
    if (!sampleOf(&k, self, 0)) {
        return 0;
    }
    if (size != nullptr) {
        *size = (uint32_t)k.offset;
    }
    return 1;
}
