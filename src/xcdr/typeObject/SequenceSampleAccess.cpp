/* ORXXCdr_g_sai_seq and its callbacks (SequenceSampleAccess.h): how the
 * serialization interpreter reaches the typed sequences (Sequence.h) that
 * generated records hold. Every instantiation has the same record layout
 * whatever its element type, so one pair of callbacks serves them all; the
 * element's size and its initialize and finalize entries come from the
 * element TypeCode. */
#include "xcdr/typeObject/SequenceSampleAccess.h"

#include <stddef.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

namespace {

/* The submodule bit of the sequence code in the XCDR masks. */
constexpr uint32_t SEQUENCE_SUBMODULE = 0x1u;
/* Upper limit of an element buffer in bytes. */
constexpr uint64_t SEQUENCE_BUFFER_LIMIT = 0x7FFFFFFFu;
/* Alias hops followed to an element's kind. */
constexpr int ALIAS_HOPS_MAX = 16;

#define SEQ_ACCESS_LOG(METHOD, TMPL, ...)                                                                              \
    do {                                                                                                               \
        if (ORXLog_isOn(ORXXCdrLog_g_instrumentationMask, ORXXCdrLog_g_submoduleMask, ORX_LOG_BIT_ERROR,               \
                        SEQUENCE_SUBMODULE, (const void *)nullptr)) {                                                  \
            ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_ERROR, ORX_LOG_MODULE_XCDR, __FILE__,   \
                                          __LINE__, (METHOD), (TMPL), ##__VA_ARGS__);                                  \
        }                                                                                                              \
    } while (0)

const char *const CREATE_METHOD = "ORXXCdrSequence_createOrTrimFromTc";
const char *const SET_COUNT_METHOD = "ORXXCdrSequence_setMemberElementCount";

bool isOptionalMember(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != nullptr && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

void setEmptyRecordValues(ORXXCdrShortSeq *s) noexcept
{
    memset(s, 0, sizeof(*s));
    s->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    s->owned = 1;
    s->element_allocation_params.allocate_pointers = 1;
    s->element_allocation_params.allocate_optional_members = 0;
    s->element_allocation_params.allocate_memory = 1;
    s->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
    s->element_deallocation_params.delete_pointers = 1;
    s->element_deallocation_params.delete_optional_members = 1;
}

/* Completes a record never initialised as an empty sequence. */
void completeRecord(ORXXCdrShortSeq *s) noexcept
{
    if (s->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        setEmptyRecordValues(s);
    }
}

/* The kind of an element TypeCode, aliases followed. */
ORXCdrTCKind elementKindOf(const ORXCdrTypeCode *tc) noexcept
{
    for (int hops = 0; tc != nullptr && hops < ALIAS_HOPS_MAX; ++hops) {
        const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
        if (kind != ORX_CDR_TK_ALIAS) return kind;
        tc = tc->contentType;
    }
    return ORX_CDR_TK_NULL;
}

/* Bytes of one element in memory, 0 when not known. */
uint32_t elementSizeOf(const ORXCdrTypeCode *tc) noexcept
{
    for (int hops = 0; tc != nullptr && hops < ALIAS_HOPS_MAX; ++hops) {
        if (tc->sampleAccessInfo != nullptr && tc->sampleAccessInfo->typeSizes[0] != 0) {
            return tc->sampleAccessInfo->typeSizes[0];
        }
        const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
        if (kind == ORX_CDR_TK_ALIAS) {
            tc = tc->contentType;
            continue;
        }
        return kind < ORX_CDR_TK_COUNT && ORXXCdr_TCKind_g_primitiveSizes[kind] > 0
                   ? (uint32_t)ORXXCdr_TCKind_g_primitiveSizes[kind]
                   : 0u;
    }
    return 0;
}

const ORXXCdrTypePluginInfo *pluginInfoOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr ? tc->typePluginInfo : nullptr;
}

/* The sequence record of a member: in place, or behind an optional
 * member's pointer (null when absent). */
ORXXCdrShortSeq *sequenceAt(void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member) noexcept
{
    char *at = static_cast<char *>(sample) + offset;
    if (!isOptionalMember(member)) {
        return reinterpret_cast<ORXXCdrShortSeq *>(at);
    }
    ORXXCdrShortSeq *seq;
    memcpy(&seq, at, sizeof(seq));
    return seq;
}

void reportBuffer(ORXXCdrSequenceBufferResult *result, const ORXXCdrShortSeq *seq) noexcept
{
    if (seq->discontiguous_buffer != nullptr) {
        result->elementsArePointers = 1;
        result->data.buffer = seq->discontiguous_buffer;
    } else {
        result->data.buffer = seq->contiguous_buffer;
    }
}

bool isLoaned(const ORXXCdrShortSeq *seq) noexcept { return !seq->owned || seq->discontiguous_buffer != nullptr; }

/* Releases what the elements of an owned record hold, then its buffer. */
void emptyRecord(ORXXCdrShortSeq *seq, const ORXCdrTypeCode *elementType, uint32_t elementSize) noexcept
{
    uint8_t *buffer = seq->contiguous_buffer;
    if (buffer != nullptr && elementSize != 0) {
        const ORXXCdrTypePluginInfo *info = pluginInfoOf(elementType);
        const ORXCdrTCKind kind = elementKindOf(elementType);
        if (info != nullptr && info->finalizeWithReturn != nullptr) {
            for (uint32_t i = 0; i < seq->maximum; ++i) {
                if (!info->finalizeWithReturn(buffer + (size_t)i * elementSize)) {
                    SEQ_ACCESS_LOG(CREATE_METHOD, ORX_LOG_ANY_FAILURE_s, "finalize sequence element");
                }
            }
        } else if ((kind == ORX_CDR_TK_STRING || kind == ORX_CDR_TK_WSTRING) && elementSize >= sizeof(void *)) {
            for (uint32_t i = 0; i < seq->maximum; ++i) {
                void *text;
                memcpy(&text, buffer + (size_t)i * elementSize, sizeof(text));
                if (text == nullptr) continue;
                if (kind == ORX_CDR_TK_STRING) {
                    ORXOsapiHeap_freeString(text);
                } else {
                    ORXOsapiHeap_freeArray(text);
                }
            }
        }
    }
    if (buffer != nullptr) {
        ORXOsapiHeap_freeArray(buffer);
    }
    seq->contiguous_buffer = nullptr;
    seq->maximum = 0;
    seq->length = 0;
}

} // namespace

extern "C" {

void ORXXCdrSequence_getMemberBuffer(void *resultOut, void *sample, uint32_t *length, uint32_t offset,
                                     uint32_t /*elementIndex*/, const ORXCdrTypeCode * /*typeCode*/,
                                     const ORXCdrTypeCodeMember *member, uint8_t /*allocateIfNull*/,
                                     void * /*userContext*/) noexcept
{
    ORXXCdrSequenceBufferResult *result = static_cast<ORXXCdrSequenceBufferResult *>(resultOut);
    memset(result, 0, sizeof(*result));
    if (length != nullptr) *length = 0;
    const ORXXCdrShortSeq *seq = sequenceAt(sample, offset, member);
    if (seq == nullptr) {
        result->isNull = 1;
        return;
    }
    if (seq->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        return; /* an uninitialised record is an empty sequence */
    }
    if (length != nullptr) *length = seq->length;
    reportBuffer(result, seq);
}

ORXXCdrShortSeq *ORXXCdrSequence_createOrTrimFromTc(ORXXCdrShortSeq *sequence, uint32_t bound,
                                                    const ORXCdrTypeCode *elementTypeCode, uint32_t count,
                                                    uint8_t sizeToCount, uint8_t allocatePointers) noexcept
{
    const uint32_t elementSize = elementSizeOf(elementTypeCode);
    ORXXCdrShortSeq *seq = sequence;
    if (seq != nullptr) {
        completeRecord(seq);
        if (isLoaned(seq)) return nullptr;
        if (seq->maximum != 0 || seq->contiguous_buffer != nullptr) {
            emptyRecord(seq, elementTypeCode, elementSize);
        }
    } else {
        void *block = nullptr;
        if (!ORXOsapiHeap_reallocateMemoryInternal(&block, sizeof(ORXXCdrShortSeq), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                                   ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                                   ORX_OSAPI_ALLOC_KIND_STRUCTURE, "struct ORXXCdrShortSeq")) {
            SEQ_ACCESS_LOG(CREATE_METHOD, ORX_LOG_MALLOC_FAILURE_d, (uint32_t)sizeof(ORXXCdrShortSeq));
            return nullptr;
        }
        seq = static_cast<ORXXCdrShortSeq *>(block);
        setEmptyRecordValues(seq);
    }

    const uint32_t capacity = sizeToCount ? count : bound;
    seq->length = 0;
    if (capacity == 0) return seq;

    const uint64_t bytes = (uint64_t)capacity * elementSize; /* both below 2^32: no overflow */
    void *buffer = nullptr;
    if (elementSize == 0 || bytes > SEQUENCE_BUFFER_LIMIT ||
        !ORXOsapiHeap_allocateArrayFunc(&buffer, (size_t)bytes, 1, "unsigned char")) {
        if (elementSize != 0 && bytes <= SEQUENCE_BUFFER_LIMIT) {
            SEQ_ACCESS_LOG(CREATE_METHOD, ORX_LOG_MALLOC_FAILURE_d, (uint32_t)bytes);
        }
        if (sequence == nullptr) ORXOsapiHeap_freeStructure(seq);
        return nullptr;
    }
    uint8_t *elements = static_cast<uint8_t *>(buffer);
    memset(elements, 0, (size_t)bytes);
    const ORXXCdrTypePluginInfo *info = pluginInfoOf(elementTypeCode);
    if (info != nullptr && info->initializeEx != nullptr) {
        for (uint32_t i = 0; i < capacity; ++i) {
            if (!info->initializeEx(elements + (size_t)i * elementSize, allocatePointers, 1)) {
                SEQ_ACCESS_LOG(CREATE_METHOD, ORX_LOG_INIT_FAILURE_s, "sequence element");
            }
        }
    }
    seq->contiguous_buffer = elements;
    seq->maximum = capacity;
    return seq;
}

void ORXXCdrSequence_setMemberElementCount(void *resultOut, uint8_t *failed, void *sample, uint32_t count,
                                           uint32_t offset, const ORXCdrTypeCode *sequenceTypeCode,
                                           const ORXCdrTypeCodeMember *member, uint8_t allocateIfAbsent,
                                           uint8_t sizeToCount, uint8_t initializeElements,
                                           void * /*userContext*/) noexcept
{
    ORXXCdrSequenceBufferResult *result = static_cast<ORXXCdrSequenceBufferResult *>(resultOut);
    memset(result, 0, sizeof(*result));
    *failed = 1;
    if (sequenceTypeCode == nullptr) return;
    const uint32_t bound = sequenceTypeCode->length;
    const ORXCdrTypeCode *elementType = sequenceTypeCode->contentType;
    if (count > bound) return;
    /* The bound of an unbounded sequence is no capacity. */
    const uint8_t toCount = sizeToCount || bound >= ORXXCdrInterpreter_getUnboundedSize() ? 1 : 0;

    ORXXCdrShortSeq *seq = sequenceAt(sample, offset, member);
    if (seq == nullptr) {
        if (!allocateIfAbsent) {
            *failed = 0;
            result->isNull = 1;
            return;
        }
        seq = ORXXCdrSequence_createOrTrimFromTc(nullptr, bound, elementType, count, toCount, allocateIfAbsent);
        if (seq == nullptr) {
            SEQ_ACCESS_LOG(SET_COUNT_METHOD, ORX_LOG_CREATION_FAILURE_s, "sequence");
            return;
        }
        memcpy(static_cast<char *>(sample) + offset, &seq, sizeof(seq));
    } else {
        completeRecord(seq);
    }
    if (count > seq->absolute_maximum) return;

    if (isLoaned(seq)) {
        if (count > seq->maximum) {
            SEQ_ACCESS_LOG(SET_COUNT_METHOD, ORX_LOG_CREATION_FAILURE_s, "sequence");
            return;
        }
    } else if ((toCount && count != seq->maximum) || count > seq->maximum) {
        if (ORXXCdrSequence_createOrTrimFromTc(seq, bound, elementType, count, toCount, allocateIfAbsent) == nullptr) {
            SEQ_ACCESS_LOG(SET_COUNT_METHOD, ORX_LOG_CREATION_FAILURE_s, "sequence");
            return;
        }
    }

    const ORXXCdrTypePluginInfo *info = pluginInfoOf(elementType);
    if (initializeElements && count != 0 && info != nullptr && info->initializeEx != nullptr) {
        const uint32_t elementSize = elementSizeOf(elementType);
        for (uint32_t i = 0; i < count; ++i) {
            void *element = seq->discontiguous_buffer != nullptr
                                ? (void *)seq->discontiguous_buffer[i]
                                : (void *)(seq->contiguous_buffer + (size_t)i * elementSize);
            if (element == nullptr || !info->initializeEx(element, 0, 0)) {
                SEQ_ACCESS_LOG(SET_COUNT_METHOD, ORX_LOG_INIT_FAILURE_s, "sequence element");
                SEQ_ACCESS_LOG(SET_COUNT_METHOD, ORX_LOG_INIT_FAILURE_s, "sequence");
                return;
            }
        }
    }
    seq->length = count;
    *failed = 0;
    reportBuffer(result, seq);
}

ORXXCdrSampleAccessInfo ORXXCdr_g_sai_seq = {
    ORX_XCDR_BINDING_KIND_GENERATED,
    {(uint32_t)sizeof(ORXXCdrShortSeq), 0, 0, 0},
    0,
    ORXXCdrSequence_getMemberBuffer,
    ORXXCdrSequence_setMemberElementCount,
    nullptr,
    nullptr,
    nullptr,
    0,
    {1, (uint16_t)offsetof(ORXXCdrShortSeq, contiguous_buffer),
     (uint16_t)offsetof(ORXXCdrShortSeq, discontiguous_buffer), (uint16_t)offsetof(ORXXCdrShortSeq, length),
     (uint16_t)offsetof(ORXXCdrShortSeq, maximum), (uint16_t)offsetof(ORXXCdrShortSeq, absolute_maximum),
     (uint16_t)offsetof(ORXXCdrShortSeq, init_magic), ORX_XCDR_SEQUENCE_MAGIC_NUMBER}};

} // extern "C"
