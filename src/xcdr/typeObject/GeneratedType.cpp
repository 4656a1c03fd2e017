/* The member walkers and the one-time completion of the static TypeCodes
 * shared by every generated record type. */
#include "xcdr/typeObject/GeneratedType_impl.h"

#include <string.h>

#include <mutex>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/Sequence.h"

namespace zeph::xcdr::detail {

namespace {

uint8_t *at(void *x, const MemberInfo &m) { return static_cast<uint8_t *>(x) + m.offset; }
const uint8_t *at(const void *x, const MemberInfo &m) { return static_cast<const uint8_t *>(x) + m.offset; }

void *allocateBlock(size_t size, const char *typeName) noexcept
{
    void *block = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal(&block, size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE, typeName)) {
        return nullptr;
    }
    return block;
}

void *allocateRecord(const TypeInfo &type) noexcept { return allocateBlock(type.size, type.cName); }

/* ---- Strings ------------------------------------------------------------------ */

/* A new empty string of `capacity` characters plus the terminator. */
char *newString(uint32_t capacity) noexcept
{
    char *s = nullptr;
    if (!ORXOsapiHeap_allocateString(&s, capacity)) {
        return nullptr;
    }
    s[0] = '\0';
    return s;
}

void freeString(char **slot) noexcept
{
    if (*slot != nullptr) {
        ORXOsapiHeap_freeString(*slot);
        *slot = nullptr;
    }
}

/* An unbounded string initialized again: a held string shrinks to the empty
 * string (failing when the reallocation leaves nothing); none stays none. */
bool resetUnboundedString(char **slot, bool allocate) noexcept
{
    if (allocate) {
        *slot = newString(0);
        return *slot != nullptr;
    }
    if (*slot == nullptr) {
        return true;
    }
    if (!ORXOsapiHeap_reallocateString(slot, 0) || *slot == nullptr) {
        return false;
    }
    (*slot)[0] = '\0';
    return true;
}

/* ---- Sequences ------------------------------------------------------------------ */

/* A sequence of records as an empty, owned sequence handing the caller's
 * parameters to its elements. */
bool setUpSequence(const SequenceOps &ops, void *seq, const TypeAllocationParams *p) noexcept
{
    return ops.initialize(seq) != 0 && ops.setElementAllocationParams(seq, p) != 0 &&
           ops.setAbsoluteMaximum(seq, (int32_t)ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT) != 0 &&
           ops.setMaximum(seq, 0) != 0;
}

/* Empties a sequence with the given element parameters and frees it. */
bool releaseOptionalSequence(const SequenceOps &ops, void **slot, const TypeDeallocationParams *p) noexcept
{
    if (*slot == nullptr) {
        return true;
    }
    if (!ops.setElementDeallocationParams(*slot, p) || !ops.setMaximum(*slot, 0)) {
        return false;
    }
    ORXOsapiHeap_freeStructure(*slot);
    *slot = nullptr;
    return true;
}

void releaseOptionalRecord(const TypeInfo &type, void **slot, const TypeDeallocationParams *p) noexcept
{
    if (*slot != nullptr) {
        finalize(type, *slot, p);
        ORXOsapiHeap_freeStructure(*slot);
        *slot = nullptr;
    }
}

/* ---- Per-kind rules ------------------------------------------------------------- */

/* What a record held is released whole: its own optional and external
 * blocks at every depth. */
const TypeDeallocationParams kReleaseAll = {1, 1};

/* With allocate_memory the member's storage is taken to be uninitialised
 * and is set up afresh; without it the record is one in use (a sample read
 * into again, a sequence element reused), so an optional member it holds
 * but is not to keep is released rather than dropped. */
bool initializeMember(const MemberInfo &m, void *x, const TypeAllocationParams *p) noexcept
{
    uint8_t *field = at(x, m);
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy: memset(field, 0, m.size); return true;
    case MemberKind::Inline: return initialize(m.nested(), field, p);
    case MemberKind::External: {
        void **slot = reinterpret_cast<void **>(field);
        if (!p->allocate_memory) {
            return *slot == nullptr || initialize(m.nested(), *slot, p);
        }
        if (!p->allocate_pointers) {
            *slot = nullptr;
            return true;
        }
        *slot = allocateRecord(m.nested());
        return *slot != nullptr && initialize(m.nested(), *slot, p);
    }
    case MemberKind::String: {
        char **slot = reinterpret_cast<char **>(field);
        if (p->allocate_memory) {
            *slot = newString(m.bound);
            return *slot != nullptr;
        }
        if (*slot != nullptr) {
            (*slot)[0] = '\0';
        }
        return true;
    }
    case MemberKind::WideString: {
        ORXXCdrWchar **slot = reinterpret_cast<ORXXCdrWchar **>(field);
        if (p->allocate_memory) {
            *slot = ORXXCdrWstring_alloc(m.bound);
            if (*slot == nullptr) {
                return false;
            }
        }
        if (*slot != nullptr) {
            (*slot)[0] = 0;
        }
        return true;
    }
    case MemberKind::UnboundedString:
        return resetUnboundedString(reinterpret_cast<char **>(field), p->allocate_memory != 0);
    case MemberKind::OptionalString: {
        char **slot = reinterpret_cast<char **>(field);
        if (!p->allocate_optional_members) {
            if (p->allocate_memory) {
                *slot = nullptr;
            } else {
                freeString(slot);
            }
            return true;
        }
        return resetUnboundedString(slot, p->allocate_memory != 0);
    }
    case MemberKind::Optional: {
        void **slot = reinterpret_cast<void **>(field);
        if (!p->allocate_optional_members) {
            if (p->allocate_memory) {
                *slot = nullptr;
            } else {
                releaseOptionalRecord(m.nested(), slot, &kReleaseAll);
            }
            return true;
        }
        if (p->allocate_memory) {
            *slot = allocateRecord(m.nested());
            if (*slot == nullptr) {
                return false;
            }
        }
        return *slot == nullptr || initialize(m.nested(), *slot, p);
    }
    case MemberKind::Sequence:
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpSequence(*m.sequence, field, p);
    case MemberKind::OptionalSequence: {
        void **slot = reinterpret_cast<void **>(field);
        if (!p->allocate_optional_members) {
            if (p->allocate_memory) {
                *slot = nullptr;
                return true;
            }
            return releaseOptionalSequence(*m.sequence, slot, &kReleaseAll);
        }
        if (!p->allocate_memory) {
            return *slot == nullptr || m.sequence->setLength(*slot, 0) != 0;
        }
        *slot = allocateBlock(m.sequence->recordSize, m.sequence->typeName);
        return *slot != nullptr && setUpSequence(*m.sequence, *slot, p);
    }
    case MemberKind::PrimitiveSequence:
        /* The template's own element parameters, not the caller's. */
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return m.sequence->initialize(field) != 0 &&
               m.sequence->setAbsoluteMaximum(field, (int32_t)ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT) != 0 &&
               m.sequence->setMaximum(field, 0) != 0;
    }
    return false;
}

void finalizeMember(const MemberInfo &m, void *x, const TypeDeallocationParams *p) noexcept
{
    uint8_t *field = at(x, m);
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy: return;
    case MemberKind::Inline: finalize(m.nested(), field, p); return;
    case MemberKind::External: {
        void **slot = reinterpret_cast<void **>(field);
        if (p->delete_pointers) {
            releaseOptionalRecord(m.nested(), slot, p);
        }
        return;
    }
    case MemberKind::String:
    case MemberKind::UnboundedString: freeString(reinterpret_cast<char **>(field)); return;
    case MemberKind::WideString: {
        ORXXCdrWchar **slot = reinterpret_cast<ORXXCdrWchar **>(field);
        ORXXCdrWString_free(*slot);
        *slot = nullptr;
        return;
    }
    case MemberKind::OptionalString:
        if (p->delete_optional_members) {
            freeString(reinterpret_cast<char **>(field));
        }
        return;
    case MemberKind::Optional:
        if (p->delete_optional_members) {
            releaseOptionalRecord(m.nested(), reinterpret_cast<void **>(field), p);
        }
        return;
    case MemberKind::Sequence:
        m.sequence->setElementDeallocationParams(field, p);
        m.sequence->setMaximum(field, 0);
        return;
    case MemberKind::OptionalSequence:
        if (p->delete_optional_members) {
            releaseOptionalSequence(*m.sequence, reinterpret_cast<void **>(field), p);
        }
        return;
    case MemberKind::PrimitiveSequence: m.sequence->setMaximum(field, 0); return;
    }
}

/* Releases the optional members under one member, at every depth. */
void finalizeOptionalMember(const MemberInfo &m, void *x, bool deletePointers) noexcept
{
    uint8_t *field = at(x, m);
    const TypeDeallocationParams p = {(uint8_t)(deletePointers ? 1 : 0), 1};
    switch (m.kind) {
    case MemberKind::Inline: finalizeOptionalMembers(m.nested(), field, deletePointers); return;
    case MemberKind::External: {
        void *target = *reinterpret_cast<void **>(field);
        if (target != nullptr) {
            finalizeOptionalMembers(m.nested(), target, deletePointers);
        }
        return;
    }
    case MemberKind::OptionalString: freeString(reinterpret_cast<char **>(field)); return;
    case MemberKind::Optional: releaseOptionalRecord(m.nested(), reinterpret_cast<void **>(field), &p); return;
    case MemberKind::OptionalSequence:
        releaseOptionalSequence(*m.sequence, reinterpret_cast<void **>(field), &p);
        return;
    case MemberKind::Sequence: {
        const int32_t length = m.sequence->getLength(field);
        for (int32_t i = 0; i < length; ++i) {
            if (void *e = m.sequence->getReference(field, i)) {
                finalizeOptionalMembers(m.nested(), e, deletePointers);
            }
        }
        return;
    }
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::String:
    case MemberKind::WideString:
    case MemberKind::UnboundedString:
    case MemberKind::PrimitiveSequence: return;
    }
}

bool copyMember(const MemberInfo &m, void *dst, const void *src) noexcept
{
    uint8_t *to = at(dst, m);
    const uint8_t *from = at(src, m);
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy: memcpy(to, from, m.size); return true;
    case MemberKind::Inline: return copy(m.nested(), to, from);
    case MemberKind::External: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            return false;
        }
        if (*slot == nullptr) {
            const TypeAllocationParams fresh = {0, 0, 1};
            *slot = allocateRecord(m.nested());
            if (*slot == nullptr || !initialize(m.nested(), *slot, &fresh)) {
                return false;
            }
        }
        return copy(m.nested(), *slot, source);
    }
    case MemberKind::String: {
        /* Into the destination's own buffer, never reallocated. */
        char *target = *reinterpret_cast<char **>(to);
        const char *source = *reinterpret_cast<const char *const *>(from);
        const size_t length = source != nullptr ? strlen(source) : 0;
        if (source == nullptr || target == nullptr || length > m.bound) {
            return false;
        }
        memcpy(target, source, length + 1);
        return true;
    }
    case MemberKind::WideString:
        return ORXXCdrType_copyWstringEx(reinterpret_cast<ORXXCdrWchar **>(to),
                                         *reinterpret_cast<const ORXXCdrWchar *const *>(from), m.bound + 1, 0) != 0;
    case MemberKind::UnboundedString:
        return ORXXCdrType_copyStringEx(reinterpret_cast<char **>(to), *reinterpret_cast<const char *const *>(from),
                                        ORX_XCDR_UNBOUNDED_SIZE_DEFAULT, 1) != 0;
    case MemberKind::OptionalString: {
        const char *source = *reinterpret_cast<const char *const *>(from);
        if (source == nullptr) {
            freeString(reinterpret_cast<char **>(to));
            return true;
        }
        return ORXXCdrType_copyStringEx(reinterpret_cast<char **>(to), source, ORX_XCDR_UNBOUNDED_SIZE_DEFAULT, 1) != 0;
    }
    case MemberKind::Optional: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            const TypeDeallocationParams all = {1, 1};
            releaseOptionalRecord(m.nested(), slot, &all);
            return true;
        }
        if (*slot == nullptr) {
            /* Its own optional members start absent; the copy allocates
             * those the source has. */
            const TypeAllocationParams fresh = {1, 0, 1};
            *slot = allocateRecord(m.nested());
            if (*slot == nullptr || !initialize(m.nested(), *slot, &fresh)) {
                return false;
            }
        }
        return copy(m.nested(), *slot, source);
    }
    case MemberKind::Sequence:
    case MemberKind::PrimitiveSequence: return m.sequence->copy(to, from) != 0;
    case MemberKind::OptionalSequence: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            const TypeDeallocationParams all = {1, 1};
            return releaseOptionalSequence(*m.sequence, slot, &all);
        }
        if (*slot == nullptr) {
            *slot = allocateBlock(m.sequence->recordSize, m.sequence->typeName);
            if (*slot == nullptr || !m.sequence->initialize(*slot) ||
                !m.sequence->setElementPointersAllocation(*slot, 1) || !m.sequence->setMaximum(*slot, 0)) {
                return false;
            }
        }
        return m.sequence->copy(*slot, source) != 0;
    }
    }
    return false;
}

/* The branch a discriminator value selects: the one whose labels hold it,
 * else the default branch, else none. */
const MemberInfo *selectedBranch(const TypeInfo &type, const void *x) noexcept
{
    const int32_t d = *(static_cast<const uint8_t *>(x) + type.discriminatorOffset);
    const MemberInfo *fallback = nullptr;
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        const MemberInfo &m = type.members[i];
        for (uint32_t l = 0; l < m.labelCount; ++l) {
            if (m.labels[l] == d) {
                return &m;
            }
            if (m.labels[l] == ORX_CDR_UNION_DEFAULT_LABEL) {
                fallback = &m;
            }
        }
    }
    return fallback;
}

bool isAlias(const TypeInfo &type) { return type.shape != Shape::Struct && type.shape != Shape::Union; }

} // namespace

bool initialize(const TypeInfo &type, void *x, const TypeAllocationParams *p) noexcept
{
    if (x == nullptr || p == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        memset(x, 0, type.size);
        return true;
    }
    TypeAllocationParams branchParams = *p;
    if (type.shape == Shape::Union) {
        *(static_cast<uint8_t *>(x) + type.discriminatorOffset) = 0;
        /* A union never allocates what its branches point to: an identifier
         * does not allocate the identifiers its definitions name. */
        branchParams.allocate_pointers = 0;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (!initializeMember(type.members[i], x, &branchParams)) {
            return false;
        }
    }
    return true;
}

void finalize(const TypeInfo &type, void *x, const TypeDeallocationParams *p) noexcept
{
    if (x == nullptr || p == nullptr || isAlias(type)) {
        return;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        finalizeMember(type.members[i], x, p);
    }
}

void finalizeOptionalMembers(const TypeInfo &type, void *x, bool deletePointers) noexcept
{
    if (x == nullptr || isAlias(type)) {
        return;
    }
    if (type.shape == Shape::Union) {
        if (const MemberInfo *m = selectedBranch(type, x)) {
            finalizeOptionalMember(*m, x, deletePointers);
        }
        return;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        finalizeOptionalMember(type.members[i], x, deletePointers);
    }
}

bool copy(const TypeInfo &type, void *dst, const void *src) noexcept
{
    if (dst == nullptr || src == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        memmove(dst, src, type.size);
        return true;
    }
    if (type.shape == Shape::Union) {
        *(static_cast<uint8_t *>(dst) + type.discriminatorOffset) =
            *(static_cast<const uint8_t *>(src) + type.discriminatorOffset);
        const MemberInfo *m = selectedBranch(type, src);
        return m == nullptr || copyMember(*m, dst, src);
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (!copyMember(type.members[i], dst, src)) {
            return false;
        }
    }
    return true;
}

/* ---- Static records ------------------------------------------------------------ */

namespace {

/* One lock serializes every completion; a type completed inside an
 * outermost completion is published to lock-free readers only when that
 * outermost call ends, so that no reader sees a TypeCode whose cut
 * references are still being filled. */
std::recursive_mutex &completionLock()
{
    static std::recursive_mutex lock;
    return lock;
}
uint32_t g_depth = 0;
TypeState *g_pending = nullptr;

ORXCdrTypeCode *mutablePrimitive(const ORXCdrTypeCode *tc) { return const_cast<ORXCdrTypeCode *>(tc); }

/* An unnamed string or sequence TypeCode of a member, set up afresh. */
ORXCdrTypeCode &unnamedType(ORXCdrTypeCode &tc, ORXCdrTCKind kind)
{
    memset(&tc, 0, sizeof(tc));
    tc.kind = kind;
    tc.defaultIndex = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&tc.annotations);
    return tc;
}

void fillSampleAccessInfo(const TypeInfo &type) noexcept
{
    TypeState &s = *type.state;
    if (s.sampleAccessFilled.load(std::memory_order_relaxed)) {
        return;
    }
    ORXXCdrSampleAccessInfo &sai = s.sampleAccessInfo;
    memset(&sai, 0, sizeof(sai));
    sai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
    sai.typeSizes[0] = type.size;
    /* The records hold an optional string as its own pointer. */
    sai.optionalStringsInPlace = 1;
    uint32_t slot = 0;
    if (type.shape == Shape::Union) {
        memset(&s.memberAccess[0], 0, sizeof(s.memberAccess[0]));
        s.memberAccess[slot++].offsets[0] = type.discriminatorOffset;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i, ++slot) {
        memset(&s.memberAccess[slot], 0, sizeof(s.memberAccess[slot]));
        s.memberAccess[slot].offsets[0] = type.members[i].offset;
    }
    sai.memberAccessInfos = (type.memberCount > 0) ? s.memberAccess : nullptr;
    s.sampleAccessFilled.store(true, std::memory_order_release);
}

void fillMember(const TypeInfo &type, uint32_t i, const ORXXCdrTypeCodeNode *list) noexcept
{
    const MemberInfo &m = type.members[i];
    TypeState &s = *type.state;
    ORXCdrTypeCodeMember &tm = s.members[i];
    memset(&tm, 0, sizeof(tm));
    tm.name = const_cast<char *>(m.name);
    tm.id = (type.shape == Shape::Union) ? i + 1 : (type.memberIds != nullptr ? type.memberIds[i] : i);
    tm.isPointer = (m.kind == MemberKind::External) ? 1 : 0;
    tm.bits = -1;
    const bool optional = m.kind == MemberKind::Optional || m.kind == MemberKind::OptionalString ||
                          m.kind == MemberKind::OptionalSequence;
    /* Union branches and optional members carry flag byte 0. */
    tm.flags = (type.shape == Shape::Union || optional) ? 0 : ORX_CDR_MEMBER_FLAG_REQUIRED;
    tm.visibility = ORX_CDR_VISIBILITY_PUBLIC;
    tm.labelCount = m.labelCount;
    if (m.labelCount > 0) {
        tm.label = m.labels[0];
        tm.labels = (m.labelCount > 1) ? const_cast<int32_t *>(m.labels) : nullptr;
    }
    ORXXCdrTypeCodeAnnotations_initialize(&tm.annotations);
    switch (m.kind) {
    case MemberKind::Dummy:
        tm.type = mutablePrimitive(m.primitive);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(m.primitive));
        tm.annotations.memberSetting = 0; /* never serialized */
        break;
    case MemberKind::Plain:
        tm.type = mutablePrimitive(m.primitive);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(m.primitive));
        break;
    case MemberKind::Inline: {
        const TypeInfo &nested = m.nested();
        tm.type = completeTypeCode(nested, list);
        /* A flag held as its value carries the range of its primitive. */
        if (nested.shape == Shape::AliasOfPrimitive || nested.shape == Shape::AliasOfAlias) {
            const TypeInfo &alias = nested.shape == Shape::AliasOfAlias ? nested.aliasTarget() : nested;
            ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(alias.aliasPrimitive));
        }
        break;
    }
    case MemberKind::External:
    case MemberKind::Optional: tm.type = completeTypeCode(m.nested(), list); break;
    case MemberKind::String:
    case MemberKind::WideString:
    case MemberKind::UnboundedString:
    case MemberKind::OptionalString: {
        ORXCdrTypeCode &str =
            unnamedType(s.unnamed[i], m.kind == MemberKind::WideString ? ORX_CDR_TK_WSTRING : ORX_CDR_TK_STRING);
        str.length = m.bound;
        tm.type = &str;
        if (!optional) {
            ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(&str));
        }
        break;
    }
    case MemberKind::Sequence:
    case MemberKind::OptionalSequence:
    case MemberKind::PrimitiveSequence: {
        ORXCdrTypeCode &seq = unnamedType(s.unnamed[i], ORX_CDR_TK_SEQUENCE);
        seq.length = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
        seq.contentType = m.kind == MemberKind::PrimitiveSequence ? mutablePrimitive(m.primitive)
                                                                  : completeTypeCode(m.nested(), list);
        seq.sampleAccessInfo = &ORXXCdr_g_sai_seq;
        tm.type = &seq;
        break;
    }
    }
}

void fillTypeCode(const TypeInfo &type, const ORXXCdrTypeCodeNode *list) noexcept
{
    TypeState &s = *type.state;
    ORXCdrTypeCode &tc = s.typeCode;
    memset(&tc, 0, sizeof(tc));
    tc.kind = type.kindWord;
    tc.name = const_cast<char *>(type.typeCodeName);
    tc.defaultIndex = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&tc.annotations);
    tc.annotations.allowedRepresentationMask = ORX_XCDR_REPRESENTATION_MASK_XCDR | ORX_XCDR_REPRESENTATION_MASK_XCDR2;
    switch (type.shape) {
    case Shape::Struct:
    case Shape::Union:
        tc.annotations.isNested = 1;
        tc.memberCount = type.memberCount;
        tc.members = s.members;
        for (uint32_t i = 0; i < type.memberCount; ++i) {
            fillMember(type, i, list);
            for (uint32_t l = 0; l < type.members[i].labelCount; ++l) {
                if (type.members[i].labels[l] == ORX_CDR_UNION_DEFAULT_LABEL) {
                    tc.defaultIndex = (int32_t)i;
                }
            }
        }
        if (type.shape == Shape::Union) {
            tc.contentType = mutablePrimitive(&ORXXCdr_g_tc_octet);
        }
        break;
    case Shape::AliasOfPrimitive:
        tc.contentType = mutablePrimitive(type.aliasPrimitive);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tc.annotations, ORXXCdrTypeCode_kindOf(type.aliasPrimitive));
        break;
    case Shape::AliasOfAlias: {
        ORXCdrTypeCode *target = completeTypeCode(type.aliasTarget(), list);
        tc.contentType = target;
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tc.annotations, ORXXCdrTypeCode_kindOf(target->contentType));
        break;
    }
    case Shape::AliasOfArray: {
        ORXCdrTypeCode &array = s.unnamed[0];
        memset(&array, 0, sizeof(array));
        array.kind = ORX_CDR_TK_ARRAY;
        array.defaultIndex = -1;
        array.length = type.arrayLength;
        array.dimensionCount = 1;
        array.contentType = mutablePrimitive(type.aliasPrimitive);
        ORXXCdrTypeCodeAnnotations_initialize(&array.annotations);
        tc.contentType = &array;
        break;
    }
    }
    fillSampleAccessInfo(type);
    tc.sampleAccessInfo = &s.sampleAccessInfo;
    s.pluginInfo = ORXXCdrTypePluginInfo{};
    s.pluginInfo.initializeEx = type.initializeEx;
    s.pluginInfo.finalizeWithReturn = type.finalizeWithReturn;
    tc.typePluginInfo = &s.pluginInfo;
}

} // namespace

ORXCdrTypeCode *completeTypeCode(const TypeInfo &type, const ORXXCdrTypeCodeNode *list) noexcept
{
    TypeState &s = *type.state;
    if (s.published.load(std::memory_order_acquire)) {
        return &s.typeCode;
    }
    std::lock_guard<std::recursive_mutex> guard(completionLock());
    if (s.completed) {
        return &s.typeCode;
    }
    for (const ORXXCdrTypeCodeNode *n = list; n != nullptr && n->typeCode != nullptr; n = n->next) {
        if (n->typeCode == &s.typeCode) {
            /* Being completed further up this call chain: the caller only
             * needs the address. */
            return &s.typeCode;
        }
    }
    const ORXXCdrTypeCodeNode node = {list, &s.typeCode};
    ++g_depth;
    fillTypeCode(type, &node);
    s.completed = true;
    s.nextPending = g_pending;
    g_pending = &s;
    if (--g_depth == 0) {
        for (TypeState *done = g_pending; done != nullptr; done = done->nextPending) {
            done->published.store(true, std::memory_order_release);
        }
        g_pending = nullptr;
    }
    return &s.typeCode;
}

ORXXCdrSampleAccessInfo *sampleAccessInfo(const TypeInfo &type) noexcept
{
    TypeState &s = *type.state;
    if (!s.sampleAccessFilled.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> guard(completionLock());
        fillSampleAccessInfo(type);
    }
    return &s.sampleAccessInfo;
}

} // namespace zeph::xcdr::detail
