/* String sequences and partition matching. Stateless; a sequence is used
 * under its owner's lock. Every walk over a sequence stops at `length`. */
#include "pres/common/StringSequence.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "vrak/string/String.h"

namespace {

/* The lists of one side of a partition match: the strings of a sequence,
 * or the one empty list for an empty sequence. */
struct Side {
    const struct PRESSequenceString *sequence;
    bool empty; /* stands for the default partition "" */
};

Side sideOf(const struct PRESSequenceString *s) { return Side{s, s->length == 0}; }

/* Calls visit(list) for each list of the side until it returns true. */
template <typename Visit>
bool anyList(const Side &side, Visit visit)
{
    if (side.empty) {
        return visit("");
    }
    for (const char *s = PRESSequenceString_getNextString(side.sequence, nullptr); s != nullptr;
         s = PRESSequenceString_getNextString(side.sequence, s)) {
        if (visit(s)) {
            return true;
        }
    }
    return false;
}

bool containsDefaultName(const Side &side, char delimiter)
{
    return anyList(side,
                   [delimiter](const char *list) { return VRAKString_hasCommonElement(list, "", delimiter) != 0; });
}

bool anyMatch(const Side &a, const Side &b, char delimiter)
{
    return anyList(a, [&b, delimiter](const char *listA) {
        return anyList(b, [listA, delimiter](const char *listB) {
            return VRAKString_hasMatchingElement(listA, listB, delimiter) != 0;
        });
    });
}

bool patternsOnly(const Side &side, char delimiter)
{
    /* Every list holds only patterns: no list holds a plain name. */
    return !anyList(side, [delimiter](const char *list) { return VRAKString_hasPatternsOnly(list, delimiter) == 0; });
}

} // namespace

void PRESSequenceString_initialize(struct PRESSequenceString *sequence) noexcept
{
    sequence->maximum = 0;
    sequence->length = 0;
    sequence->buffer = nullptr;
}

void PRESSequenceString_reset(struct PRESSequenceString *sequence) noexcept { PRESSequenceString_initialize(sequence); }

uint32_t PRESSequenceString_initializeFromString(struct PRESSequenceString *sequence, uint32_t maximum,
                                                 const char *text) noexcept
{
    sequence->maximum = maximum;
    sequence->buffer = (char *)text;
    if (text == nullptr) {
        sequence->length = 0;
        return 0;
    }
    const size_t size = strnlen(text, maximum) + 1;
    sequence->length = size < maximum ? (uint32_t)size : maximum;
    return sequence->length;
}

int32_t PRESSequenceString_copy(struct PRESSequenceString *dst, const struct PRESSequenceString *src) noexcept
{
    if (src->length > 0 && src->buffer == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, __func__, ORX_LOG_NULL_OBJECT);
        return 0;
    }
    if (dst->buffer == nullptr || dst->length < src->length) {
        char *buffer = nullptr;
        if (src->length > 0 && !ORXOsapiHeap_allocateArray(&buffer, src->length, char)) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)src->length, 1);
            return 0;
        }
        if (dst->buffer != nullptr) {
            ORXOsapiHeap_freeArray(dst->buffer);
        }
        dst->buffer = buffer;
    }
    dst->maximum = src->maximum;
    if (src->length > 0) {
        memcpy(dst->buffer, src->buffer, src->length);
    }
    dst->length = src->length;
    return 1;
}

void PRESSequenceString_finalize(struct PRESSequenceString *sequence) noexcept
{
    if (sequence->buffer != nullptr) {
        ORXOsapiHeap_freeArray(sequence->buffer);
    }
    sequence->buffer = nullptr;
    sequence->maximum = 0;
}

int32_t PRESSequenceString_compare(const struct PRESSequenceString *a, const struct PRESSequenceString *b) noexcept
{
    if (a->length != b->length) {
        return a->length > b->length ? 1 : -1;
    }
    return a->length == 0 ? 0 : memcmp(a->buffer, b->buffer, a->length);
}

int32_t PRESPartitionQosPolicy_compare(const struct PRESSequenceString *a, const struct PRESSequenceString *b) noexcept
{
    return PRESSequenceString_compare(a, b);
}

int32_t DISCBuiltin_comparePartitionQosPolicy(const struct PRESSequenceString *a,
                                              const struct PRESSequenceString *b) noexcept
{
    return PRESSequenceString_compare(a, b);
}

int32_t PRESSequenceString_equals(const struct PRESSequenceString *a, const struct PRESSequenceString *b) noexcept
{
    return PRESSequenceString_compare(a, b) == 0 ? 1 : 0;
}

const char *PRESSequenceString_getNextString(const struct PRESSequenceString *sequence, const char *current) noexcept
{
    if (sequence->buffer == nullptr || sequence->length == 0) {
        return nullptr;
    }
    size_t next = 0;
    if (current != nullptr) {
        if (current < sequence->buffer || current >= sequence->buffer + sequence->length) {
            return nullptr;
        }
        const size_t at = (size_t)(current - sequence->buffer);
        const void *nul = memchr(current, 0, sequence->length - at);
        if (nul == nullptr) {
            return nullptr;
        }
        next = (size_t)((const char *)nul - sequence->buffer) + 1;
    }
    if (next >= sequence->length || memchr(sequence->buffer + next, 0, sequence->length - next) == nullptr) {
        return nullptr;
    }
    return sequence->buffer + next;
}

int32_t PRESSequenceString_isWellFormed(const struct PRESSequenceString *sequence) noexcept
{
    return sequence->length == 0 || (sequence->buffer != nullptr && sequence->buffer[sequence->length - 1] == '\0') ? 1
                                                                                                                    : 0;
}

int32_t PRESSequenceString_print(const struct PRESSequenceString *sequence, const char *name, int32_t indent) noexcept
{
    const int pad = indent > 0 ? indent * 3 : 0;
    if (ORXLog_plainText("%*s%s:\n", pad, "", name != nullptr ? name : "") < 0) {
        return 0;
    }
    ORXLog_plainText("%*slength: %u\n", pad + 3, "", sequence->length);
    ORXLog_plainText("%*smaximum: %u\n", pad + 3, "", sequence->maximum);
    for (const char *s = PRESSequenceString_getNextString(sequence, nullptr); s != nullptr;
         s = PRESSequenceString_getNextString(sequence, s)) {
        ORXLog_plainText("%*sstring: \"%s\"\n", pad + 3, "", s);
    }
    return 1;
}

int32_t PRESPartitionQosPolicy_hasMatchingElement(const struct PRESSequenceString *a,
                                                  const struct PRESSequenceString *b, char delimiter,
                                                  int32_t allowNoPartition, int32_t defaultPartitionMatchesAll) noexcept
{
    if (!PRESSequenceString_isWellFormed(a) || !PRESSequenceString_isWellFormed(b)) {
        PRESLog_msg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_COMMON, __func__, ORX_LOG_INVALID_s,
                    "partition sequence without its final NUL");
        return 0;
    }
    const Side sa = sideOf(a);
    Side sb = sideOf(b);
    if (defaultPartitionMatchesAll && (containsDefaultName(sa, delimiter) || containsDefaultName(sb, delimiter))) {
        return 1;
    }
    if (anyMatch(sa, sb, delimiter)) {
        return 1;
    }
    if (allowNoPartition) {
        return 0;
    }
    /* A list of patterns only stands for the default partition. */
    const bool aPatterns = patternsOnly(sa, delimiter);
    if (patternsOnly(sb, delimiter)) {
        if (defaultPartitionMatchesAll) {
            return 1;
        }
        sb.empty = true;
    } else if (aPatterns && defaultPartitionMatchesAll) {
        return 1;
    }
    const Side first = aPatterns ? Side{a, true} : sa;
    return anyMatch(first, sb, delimiter) ? 1 : 0;
}
