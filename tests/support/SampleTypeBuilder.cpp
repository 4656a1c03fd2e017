#include "support/SampleTypeBuilder.h"

#include <gtest/gtest.h>

#include <string.h>

#include "osapi/memory/Heap.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/String.h"

namespace sampletype {

namespace {

uint32_t kindFlags(ORXCdrExtensibilityKind extensibility)
{
    switch (extensibility) {
    case ORX_CDR_EXTENSIBILITY_FINAL: return ORX_CDR_TYPE_FLAG_FINAL;
    case ORX_CDR_EXTENSIBILITY_MUTABLE: return ORX_CDR_TYPE_FLAG_MUTABLE;
    default: return 0;
    }
}

/* getSequenceBuffer of every sequence TypeCode made here: the record lies at
 * the offset, or behind a pointer there for an optional member. */
void getSequenceBuffer(void *resultOut, void *sample, uint32_t *length, uint32_t offset, uint32_t /*elementIndex*/,
                       const ORXCdrTypeCode * /*typeCode*/, const ORXCdrTypeCodeMember *member, uint8_t /*allocate*/,
                       void * /*userContext*/)
{
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    memset(result, 0, sizeof(*result));
    char *at = (char *)sample + offset;
    SampleSequence *seq = (SampleSequence *)at;
    if (member != nullptr && (member->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
        member->labelCount == 0) {
        memcpy(&seq, at, sizeof(seq));
        if (seq == nullptr) {
            result->isNull = 1;
            return;
        }
    }
    if (length != nullptr) *length = seq->length;
    if (seq->discontiguous_buffer != nullptr) {
        result->elementsArePointers = 1;
        result->data.buffer = seq->discontiguous_buffer;
    } else {
        result->data.buffer = seq->contiguous_buffer;
    }
}

void freeBlock(void *block, int32_t kind)
{
    if (block != nullptr) {
        ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXXCdrHeap_free", kind, 0);
    }
}

bool isOptional(const ORXCdrTypeCodeMember *m)
{
    return m != nullptr && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

/* setSequenceLength of every sequence TypeCode made here: the buffer grows
 * (to exactly the length asked) and new elements are zeroed, which is the
 * initial state of every sample type described here. */
void setSequenceLength(void *resultOut, uint8_t *failed, void *sample, uint32_t length, uint32_t offset,
                       const ORXCdrTypeCode *typeCode, const ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                       uint8_t /*exactLength*/, uint8_t /*initialize*/, void * /*userContext*/)
{
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    memset(result, 0, sizeof(*result));
    *failed = 0;
    char *at = (char *)sample + offset;
    SampleSequence *seq = (SampleSequence *)at;
    if (isOptional(member)) {
        memcpy(&seq, at, sizeof(seq));
        if (seq == nullptr) {
            if (!allocateIfNull) {
                *failed = 1;
                return;
            }
            seq = (SampleSequence *)ORXXCdrHeap_allocateWithAllocKind(sizeof(SampleSequence),
                                                                      ORX_OSAPI_ALLOC_KIND_STRUCTURE);
            if (seq == nullptr) {
                *failed = 1;
                return;
            }
            memset(seq, 0, sizeof(*seq));
            memcpy(at, &seq, sizeof(seq));
        }
    }
    const uint32_t elementSize = memorySizeOf(typeCode->contentType);
    if (length > seq->maximum) {
        const uint64_t bytes = (uint64_t)length * elementSize;
        char *buffer = bytes == 0
                           ? nullptr
                           : (char *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)bytes, ORX_OSAPI_ALLOC_KIND_ARRAY);
        if (bytes > 0x7fffffffu || (bytes != 0 && buffer == nullptr)) {
            *failed = 1;
            return;
        }
        memset(buffer, 0, bytes);
        if (seq->contiguous_buffer != nullptr) {
            /* Every element the old buffer held: those past the length
             * may still own strings of an earlier read. */
            memcpy(buffer, seq->contiguous_buffer, (size_t)seq->maximum * elementSize);
            if (seq->owned) freeBlock(seq->contiguous_buffer, ORX_OSAPI_ALLOC_KIND_ARRAY);
        }
        seq->contiguous_buffer = (uint8_t *)buffer;
        seq->maximum = length;
        seq->owned = 1;
    }
    seq->length = length;
    seq->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    result->data.buffer = seq->contiguous_buffer;
}

void releaseValueAt(const ORXCdrTypeCode *type, char *at);

/* finalizeMember of every sequence TypeCode made here. Release flag 1:
 * releases what the elements hold (up to the maximum: the elements past
 * the length may own strings of an earlier read), the buffer when the
 * sequence owns it, and an optional member's record; flag 0 (a copy
 * detaching a destination from the source's storage): the record is only
 * emptied (an optional member's pointer set to null). The member record's
 * type is the sequence TypeCode (the interpreter's substitute records carry
 * it too). */
void finalizeSequenceMember(void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member, uint8_t release,
                            void * /*userContext*/)
{
    char *at = (char *)sample + offset;
    SampleSequence *seq = (SampleSequence *)at;
    const bool optional = isOptional(member);
    if (optional) {
        memcpy(&seq, at, sizeof(seq));
        if (seq == nullptr) return;
    }
    if (!release) {
        if (optional) {
            memset(at, 0, sizeof(void *));
        } else {
            memset(seq, 0, sizeof(*seq));
        }
        return;
    }
    const ORXCdrTypeCode *seqType = member != nullptr ? ORXXCdrTypeCode_resolveAlias(member->type) : nullptr;
    if (seq->owned && seq->contiguous_buffer != nullptr) {
        if (seqType != nullptr && ORXXCdrTypeCode_kindOf(seqType) == ORX_CDR_TK_SEQUENCE) {
            const uint32_t size = memorySizeOf(seqType->contentType);
            for (uint32_t i = 0; i < seq->maximum; ++i) {
                releaseValueAt(seqType->contentType, (char *)seq->contiguous_buffer + (size_t)i * size);
            }
        }
        freeBlock(seq->contiguous_buffer, ORX_OSAPI_ALLOC_KIND_ARRAY);
    }
    memset(seq, 0, sizeof(*seq));
    if (optional) {
        freeBlock(seq, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        memset(at, 0, sizeof(void *));
    }
}

} // namespace

uint32_t memorySizeOf(const ORXCdrTypeCode *type)
{
    const ORXCdrTypeCode *t = ORXXCdrTypeCode_resolveAlias(type);
    if (t == nullptr) return 0;
    const uint32_t kind = (uint32_t)ORXXCdrTypeCode_kindOf(t);
    /* Primitives, enumerations and strings: the core's table of sizes in memory. */
    if (kind < ORX_CDR_TK_COUNT && ORXXCdr_TCKind_g_primitiveSizes[kind] > 0) {
        return (uint32_t)ORXXCdr_TCKind_g_primitiveSizes[kind];
    }
    switch (kind) {
    case ORX_CDR_TK_SEQUENCE: return sizeof(SampleSequence);
    case ORX_CDR_TK_ARRAY: {
        uint64_t n = t->length;
        for (uint32_t i = 1; i < t->dimensionCount && t->dimensions != nullptr; ++i) n *= t->dimensions[i];
        return (uint32_t)(n * memorySizeOf(t->contentType));
    }
    default: return t->sampleAccessInfo != nullptr ? t->sampleAccessInfo->typeSizes[0] : 0u;
    }
}

namespace {

void releaseValue(const ORXCdrTypeCode *type, char *at);

/* The members of a struct, value type or union at sample. */
void releaseMembers(const ORXCdrTypeCode *t, char *sample)
{
    const ORXXCdrSampleAccessInfo *sai = t->sampleAccessInfo;
    if (sai == nullptr || sai->memberAccessInfos == nullptr) return;
    const bool isUnion = ORXXCdrTypeCode_kindOf(t) == ORX_CDR_TK_UNION;
    int32_t disc = 0;
    if (isUnion) {
        const ORXCdrTypeCode *d = ORXXCdrTypeCode_resolveAlias(t->contentType);
        const uint32_t size = memorySizeOf(d);
        char *at = sample + sai->memberAccessInfos[0].offsets[0];
        if (size == 1)
            disc = (int8_t)*at;
        else if (size == 2) {
            int16_t v;
            memcpy(&v, at, 2);
            disc = v;
        } else
            memcpy(&disc, at, 4);
    }
    int32_t selected = isUnion ? t->defaultIndex : -1;
    for (uint32_t i = 0; isUnion && i < t->memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &t->members[i];
        for (uint32_t j = 0; j < m->labelCount; ++j) {
            const int32_t l = m->labelCount == 1 ? m->label : m->labels[j];
            if (l == disc && l != ORX_CDR_UNION_DEFAULT_LABEL) selected = (int32_t)i;
        }
    }
    if (ORXXCdrTypeCode_kindOf(t) == ORX_CDR_TK_VALUE && t->contentType != nullptr &&
        ORXXCdrTypeCode_kindOf(t->contentType) != 0) {
        releaseMembers(t->contentType, sample);
    }
    for (uint32_t i = 0; i < t->memberCount; ++i) {
        if (isUnion && (int32_t)i != selected) continue;
        const ORXCdrTypeCodeMember *m = &t->members[i];
        char *at = sample + sai->memberAccessInfos[i + (isUnion ? 1u : 0u)].offsets[0];
        if (m->isPointer || isOptional(m)) {
            char *block;
            memcpy(&block, at, sizeof(block));
            if (block == nullptr) continue;
            releaseValue(m->type, block);
            freeBlock(block, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
            memset(at, 0, sizeof(void *));
        } else {
            releaseValue(m->type, at);
        }
    }
}

void releaseValue(const ORXCdrTypeCode *type, char *at)
{
    const ORXCdrTypeCode *t = ORXXCdrTypeCode_resolveAlias(type);
    if (t == nullptr) return;
    switch (ORXXCdrTypeCode_kindOf(t)) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: {
        char *str;
        memcpy(&str, at, sizeof(str));
        freeBlock(str, ORXXCdrTypeCode_kindOf(t) == ORX_CDR_TK_STRING ? ORX_OSAPI_ALLOC_KIND_STRING
                                                                      : ORX_OSAPI_ALLOC_KIND_ARRAY);
        memset(at, 0, sizeof(void *));
        return;
    }
    case ORX_CDR_TK_SEQUENCE: {
        SampleSequence *seq = (SampleSequence *)at;
        if (!seq->owned || seq->contiguous_buffer == nullptr) return;
        const uint32_t size = memorySizeOf(t->contentType);
        for (uint32_t i = 0; i < seq->maximum; ++i) {
            releaseValue(t->contentType, (char *)seq->contiguous_buffer + (size_t)i * size);
        }
        freeBlock(seq->contiguous_buffer, ORX_OSAPI_ALLOC_KIND_ARRAY);
        memset(seq, 0, sizeof(*seq));
        return;
    }
    case ORX_CDR_TK_ARRAY: {
        const uint32_t size = memorySizeOf(t->contentType);
        const uint32_t n = size != 0 ? memorySizeOf(t) / size : 0u;
        for (uint32_t i = 0; i < n; ++i) releaseValue(t->contentType, at + (size_t)i * size);
        return;
    }
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_VALUE: releaseMembers(t, at); return;
    default: return;
    }
}

void releaseValueAt(const ORXCdrTypeCode *type, char *at) { releaseValue(type, at); }

} // namespace

void releaseSample(const ORXCdrTypeCode *type, void *sample) { releaseValue(type, (char *)sample); }

Builder::~Builder()
{
    /* Each TypeCode is released on its own: links to other TypeCodes are
     * cut first, so shared and recursive types go exactly once. */
    for (ORXCdrTypeCode *tc : types_) {
        tc->contentType = nullptr;
        for (uint32_t i = 0; i < tc->memberCount && tc->members != nullptr; ++i) {
            tc->members[i].type = nullptr;
        }
        tc->sampleAccessInfo = nullptr;
        tc->typePluginInfo = nullptr;
        ORXXCdrTypeCode_destroyTypeCode(tc);
    }
    for (ORXXCdrSampleAccessInfo *sai : infos_) {
        if (sai->memberAccessInfos != nullptr) ORXOsapiHeap_freeArray(sai->memberAccessInfos);
        ORXOsapiHeap_freeStructure(sai);
    }
}

ORXCdrTypeCode *Builder::keep(ORXCdrTypeCode *tc)
{
    if (tc != nullptr) types_.push_back(tc);
    return tc;
}

ORXXCdrSampleAccessInfo *Builder::newSampleAccessInfo(uint32_t size, uint32_t memberSlots)
{
    ORXXCdrSampleAccessInfo *sai = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&sai, ORXXCdrSampleAccessInfo)) {
        ADD_FAILURE() << "sample access info allocation failed";
        return nullptr;
    }
    memset(sai, 0, sizeof(*sai));
    sai->bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
    sai->typeSizes[0] = size;
    if (memberSlots > 0) {
        if (!ORXOsapiHeap_allocateArray(&sai->memberAccessInfos, memberSlots, ORXXCdrMemberAccessInfo)) {
            ADD_FAILURE() << "member access info allocation failed";
        } else {
            memset(sai->memberAccessInfos, 0, sizeof(ORXXCdrMemberAccessInfo) * memberSlots);
        }
    }
    infos_.push_back(sai);
    return sai;
}

ORXCdrTypeCode *Builder::prim(ORXCdrTCKind kind)
{
    switch (kind) {
    case ORX_CDR_TK_SHORT: return tcb::c(ORXCdr_g_tc_short);
    case ORX_CDR_TK_USHORT: return tcb::c(ORXCdr_g_tc_ushort);
    case ORX_CDR_TK_LONG: return tcb::c(ORXCdr_g_tc_long);
    case ORX_CDR_TK_ULONG: return tcb::c(ORXCdr_g_tc_ulong);
    case ORX_CDR_TK_LONGLONG: return tcb::c(ORXCdr_g_tc_longlong);
    case ORX_CDR_TK_ULONGLONG: return tcb::c(ORXCdr_g_tc_ulonglong);
    case ORX_CDR_TK_FLOAT: return tcb::c(ORXCdr_g_tc_float);
    case ORX_CDR_TK_DOUBLE: return tcb::c(ORXCdr_g_tc_double);
    case ORX_CDR_TK_LONGDOUBLE: return tcb::c(ORXCdr_g_tc_longdouble);
    case ORX_CDR_TK_BOOLEAN: return tcb::c(ORXCdr_g_tc_boolean);
    case ORX_CDR_TK_CHAR: return tcb::c(ORXCdr_g_tc_char);
    case ORX_CDR_TK_WCHAR: return tcb::c(ORXCdr_g_tc_wchar);
    case ORX_CDR_TK_OCTET: return tcb::c(ORXCdr_g_tc_octet);
    case ORX_CDR_TK_INT8: return tcb::c(ORXCdr_g_tc_int8);
    case ORX_CDR_TK_UINT8: return tcb::c(ORXCdr_g_tc_uint8);
    default: ADD_FAILURE() << "not a primitive kind: " << kind; return nullptr;
    }
}

MemberSpec Builder::member(const char *name, ORXCdrTypeCode *type, uint32_t offset) const
{
    MemberSpec m;
    m.name = name;
    m.type = type;
    m.offset = offset;
    return m;
}

ORXCdrTypeCode *Builder::string(uint32_t bound) { return keep(tcb::stringType(bound, false)); }

ORXCdrTypeCode *Builder::wstring(uint32_t bound) { return keep(tcb::stringType(bound, true)); }

ORXCdrTypeCode *Builder::sequence(ORXCdrTypeCode *element, uint32_t bound)
{
    ORXCdrTypeCode *tc = keep(tcb::sequenceType(element, bound));
    ORXXCdrSampleAccessInfo *sai = newSampleAccessInfo(sizeof(SampleSequence), 0);
    if (sai != nullptr) {
        sai->getSequenceBuffer = getSequenceBuffer;
        sai->setSequenceLength = setSequenceLength;
        sai->finalizeMember = finalizeSequenceMember;
    }
    tc->sampleAccessInfo = sai;
    return tc;
}

ORXCdrTypeCode *Builder::array(ORXCdrTypeCode *element, std::initializer_list<uint32_t> dimensions)
{
    return keep(tcb::arrayType(element, dimensions));
}

ORXCdrTypeCode *Builder::alias(const char *name, ORXCdrTypeCode *target) { return keep(tcb::aliasType(name, target)); }

ORXCdrTypeCode *Builder::enumeration(const char *name, std::initializer_list<int32_t> ordinals)
{
    return keep(tcb::enumType(name, ordinals));
}

ORXCdrTypeCode *Builder::declareStruct(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility)
{
    ORXCdrTypeCode *tc = keep(tcb::newType(ORX_CDR_TK_STRUCT | kindFlags(extensibility), name));
    tc->sampleAccessInfo = newSampleAccessInfo(size, 0);
    return tc;
}

void Builder::setMembers(ORXCdrTypeCode *tc, const std::vector<MemberSpec> &members, bool withDiscriminatorSlot,
                         uint32_t discriminatorOffset)
{
    tcb::allocMembers(tc, (uint32_t)members.size());
    const uint32_t slots = (uint32_t)members.size() + (withDiscriminatorSlot ? 1u : 0u);
    ORXXCdrSampleAccessInfo *old = tc->sampleAccessInfo;
    ORXXCdrSampleAccessInfo *sai = newSampleAccessInfo(old != nullptr ? old->typeSizes[0] : 0u, slots);
    tc->sampleAccessInfo = sai;
    if (sai == nullptr) return;
    if (withDiscriminatorSlot && sai->memberAccessInfos != nullptr) {
        sai->memberAccessInfos[0].offsets[0] = discriminatorOffset;
    }
    uint32_t i = 0;
    for (const MemberSpec &spec : members) {
        ORXCdrTypeCodeMember *m = tcb::member(tc, i, spec.name, spec.type, spec.flags);
        m->isPointer = spec.external ? 1 : 0;
        /* Union members count from 1: the discriminator is member 0. */
        m->id = spec.explicitId ? spec.id : i + (withDiscriminatorSlot ? 1u : 0u);
        m->annotations.mustUnderstand = spec.mustUnderstand ? 1u : 0u;
        /* Primitive members carry their kind's default value and range, as
         * generated TypeCodes do. */
        const ORXCdrTypeCode *resolvedType = ORXXCdrTypeCode_resolveAlias(spec.type);
        if (resolvedType != nullptr && ORXXCdrTCKind_isPrimitive(ORXXCdrTypeCode_kindOf(resolvedType))) {
            ORXXCdrTypeCodeAnnotations_setKindDefaults(&m->annotations, ORXXCdrTypeCode_kindOf(resolvedType));
        }
        if (!spec.labels.empty()) {
            m->flags = 0;
            m->labelCount = (uint32_t)spec.labels.size();
            if (spec.labels.size() == 1) {
                m->label = spec.labels[0];
            } else if (ORXOsapiHeap_allocateArray(&m->labels, spec.labels.size(), int32_t)) {
                for (size_t j = 0; j < spec.labels.size(); ++j) m->labels[j] = spec.labels[j];
            }
            for (int32_t l : spec.labels) {
                if (l == ORX_CDR_UNION_DEFAULT_LABEL) tc->defaultIndex = (int32_t)i;
            }
        }
        if (sai->memberAccessInfos != nullptr) {
            sai->memberAccessInfos[i + (withDiscriminatorSlot ? 1u : 0u)].offsets[0] = spec.offset;
        }
        ++i;
    }
}

ORXCdrTypeCode *Builder::structType(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility,
                                    std::initializer_list<MemberSpec> members)
{
    return structType(name, size, extensibility, std::vector<MemberSpec>(members));
}

ORXCdrTypeCode *Builder::structType(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility,
                                    const std::vector<MemberSpec> &members)
{
    ORXCdrTypeCode *tc = declareStruct(name, size, extensibility);
    setMembers(tc, members);
    return tc;
}

ORXCdrTypeCode *Builder::valueType(const char *name, uint32_t size, ORXCdrTypeCode *base,
                                   ORXCdrExtensibilityKind extensibility, std::initializer_list<MemberSpec> members)
{
    ORXCdrTypeCode *tc = keep(tcb::newType(ORX_CDR_TK_VALUE | kindFlags(extensibility), name));
    tc->contentType = base;
    tc->sampleAccessInfo = newSampleAccessInfo(size, 0);
    setMembers(tc, members);
    return tc;
}

ORXCdrTypeCode *Builder::unionType(const char *name, uint32_t size, ORXCdrTypeCode *discriminator,
                                   uint32_t discriminatorOffset, ORXCdrExtensibilityKind extensibility,
                                   std::initializer_list<MemberSpec> members)
{
    ORXCdrTypeCode *tc = keep(tcb::newType(ORX_CDR_TK_UNION | kindFlags(extensibility), name));
    tc->contentType = discriminator;
    tc->sampleAccessInfo = newSampleAccessInfo(size, 0);
    setMembers(tc, members, true, discriminatorOffset);
    return tc;
}

void Builder::setTypePluginInfo(ORXCdrTypeCode *type, ORXXCdrTypePluginInfo *info) { type->typePluginInfo = info; }

ORXXCdrInterpreterProgramsGenProperty defaultProperties()
{
    ORXXCdrInterpreterProgramsGenProperty p;
    memset(&p, 0, sizeof(p));
    p.wantXcdr1 = 1;
    p.wantXcdr2 = 1;
    p.wantLittleEndian = 1;
    p.wantBigEndian = 1;
    p.wantFullSample = 1;
    p.resolveAliases = 1;
    p.pointerStride = 8;
    p.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
    p.complianceMask = 0;
    return p;
}

} // namespace sampletype
