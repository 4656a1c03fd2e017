/* Instruction indexes: member id or union label to instruction.
 *
 * An index belongs to one program (memberIdIndex or labelIndex) and is built
 * once, right after the program's instructions, then only read. Entries are
 * kept sorted by key (member ids unsigned, labels signed) and, among equal
 * keys, by instruction, so that a duplicated key always answers with the
 * member declared first, whichever search finds it.
 */
#include <stdlib.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"

using namespace zeph::xcdr::detail;

namespace {

/* Label lookups under this count scan the entries. */
const uint32_t LABEL_SCAN_LIMIT = 11;

// Reports the count that was asked for together with the size of one entry, so that the message
// gives both factors of the allocation that failed.
void logArrayFailure(const char *method, uint32_t count) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = ORX_XCDR_LOG_PARAM_INT32;
    p[0].int32Value = (int32_t)count;
    p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
    p[1].int32Value = (int32_t)sizeof(struct ORXXCdrInstructionIndexEntry);
    ORXXCdrLog_logWithParams(__FILE__, method, __LINE__, ORX_XCDR_LOG_LEVEL_ERROR,
                             ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, 2, p);
}

/* An entry array of count entries (count above 0 and below the limit). */
ORXXCdrInstructionIndexEntry *allocateEntries(uint32_t count) noexcept
{
    // Null stands for a count of 0 as well as for a refused or failed allocation, so a caller for
    // which 0 is valid has to test the count too, as the resize does.
    if (count == 0 || count >= ORX_XCDR_INSTRUCTION_INDEX_MAX_ENTRIES) {
        return nullptr;
    }
    ORXXCdrInstructionIndexEntry *entries = nullptr;
    if (!ORXOsapiHeap_allocateArray(&entries, count, struct ORXXCdrInstructionIndexEntry)) {
        return nullptr;
    }
    return entries;
}

// Compares with < rather than by subtraction, as the difference of two unsigned ids does not fit
// an int in general. The instruction breaks ties because qsort promises no order among equal
// elements.
int compareById(const void *a, const void *b)
{
    const ORXXCdrInstructionIndexEntry *x = (const ORXXCdrInstructionIndexEntry *)a;
    const ORXXCdrInstructionIndexEntry *y = (const ORXXCdrInstructionIndexEntry *)b;
    if (x->key.memberId != y->key.memberId) return x->key.memberId < y->key.memberId ? -1 : 1;
    if (x->instructionIndex != y->instructionIndex) return x->instructionIndex < y->instructionIndex ? -1 : 1;
    return 0;
}

// The same order for labels, but signed: label -1 sorts before 0, which both the early stop of the
// scan and the binary search of the label lookup rely on.
int compareByLabel(const void *a, const void *b)
{
    const ORXXCdrInstructionIndexEntry *x = (const ORXXCdrInstructionIndexEntry *)a;
    const ORXXCdrInstructionIndexEntry *y = (const ORXXCdrInstructionIndexEntry *)b;
    if (x->key.label != y->key.label) return x->key.label < y->key.label ? -1 : 1;
    if (x->instructionIndex != y->instructionIndex) return x->instructionIndex < y->instructionIndex ? -1 : 1;
    return 0;
}

// Where a walk over the member instructions starts: instruction 0, or the first one after it that
// is no header when the program opens with a header. An empty program gives
// ORX_XCDR_INSTRUCTION_INDEX_NONE.
uint32_t firstMemberInstruction(const ORXXCdrProgram *program) noexcept
{
    if (program->instructions == nullptr || program->instructionCount == 0) {
        return ORX_XCDR_INSTRUCTION_INDEX_NONE;
    }
    if (!isHeaderOpcode(program->instructions[0].opcode)) {
        return 0;
    }
    return ORXXCdrProgram_nextMemberInstruction(program, 0);
}

// Lets a finished walk stay finished, so that steps can be chained without testing each result.
uint32_t next(const ORXXCdrProgram *program, uint32_t i) noexcept
{
    return i == ORX_XCDR_INSTRUCTION_INDEX_NONE ? i : ORXXCdrProgram_nextMemberInstruction(program, i);
}

/* The labels of one union member, as a pointer and a count. */
const int32_t *memberLabels(const ORXCdrTypeCodeMember *m, uint32_t *count) noexcept
{
    *count = m->labelCount;
    // A single label lives in the member itself, so the pointer returned leads into the TypeCode
    // and nothing is to be freed.
    if (m->labelCount == 1) return &m->label;
    if (m->labelCount > 1 && m->labels != nullptr) return m->labels;
    *count = 0;
    return nullptr;
}

/* Fills the entries (at most capacity) and returns how many were added. */
uint32_t fillLabels(ORXXCdrInstructionIndex *index, const ORXCdrTypeCode *tc, uint32_t capacity) noexcept
{
    const ORXXCdrProgram *program = index->program;
    uint32_t count = 0;
    /* The first member instruction is the discriminator's. */
    uint32_t i = next(program, firstMemberInstruction(program));
    // Members and member instructions are walked in step, one instruction per member. With
    // instructions 0 to 3 for the discriminator, A (labels 1 and 2), the default member B and C
    // (label 5), the entries are 1 to 1, 2 to 1 and 5 to 3, and defaultIndex is 2.
    for (uint32_t m = 0; m < tc->memberCount && i != ORX_XCDR_INSTRUCTION_INDEX_NONE; ++m) {
        // The default member gets no entries, even for labels of its own: a lookup that finds no
        // entry falls back on defaultIndex. The capacity is counted by the same test, and the two
        // must agree.
        if ((int32_t)m == tc->defaultIndex) {
            index->defaultIndex = i;
        } else {
            uint32_t labelCount = 0;
            const int32_t *labels = memberLabels(&tc->members[m], &labelCount);
            for (uint32_t l = 0; l < labelCount && count < capacity; ++l) {
                index->entries[count].key.label = labels[l];
                index->entries[count].instructionIndex = i;
                index->entries[count].declaringType = program->typeCode;
                ++count;
            }
        }
        // Advances once per member, not per label, and for the default member too; otherwise the
        // members after it would be paired with the wrong instructions.
        i = next(program, i);
    }
    return count;
}

uint32_t fillMemberIds(ORXXCdrInstructionIndex *index, const ORXCdrTypeCode *tc, uint32_t capacity) noexcept
{
    const ORXXCdrProgram *program = index->program;
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    uint32_t count = 0;
    uint32_t i = firstMemberInstruction(program);
    if (kind == ORX_CDR_TK_VALUE && program->hasBaseType) {
        /* The base type's members are found through the base's own program. */
        i = next(program, i);
    }
    // The discriminator is entered under id 0. Should a member also have id 0, the discriminator
    // still answers, as its instruction comes first and so sorts first.
    if (kind == ORX_CDR_TK_UNION && i != ORX_XCDR_INSTRUCTION_INDEX_NONE && count < capacity) {
        index->entries[count].key.memberId = 0;
        index->entries[count].instructionIndex = i;
        index->entries[count].declaringType = program->typeCode;
        ++count;
        i = next(program, i);
    }
    /* A key-only program of a keyed type has instructions for its key
     * members only. */
    const bool keysOnly = program->keyOnly && ORXXCdrTypeCode_isKeyed(tc);
    for (uint32_t m = 0; m < tc->memberCount && i != ORX_XCDR_INSTRUCTION_INDEX_NONE && count < capacity; ++m) {
        const ORXCdrTypeCodeMember *member = &tc->members[m];
        if (keysOnly && (member->flags & ORX_CDR_MEMBER_FLAG_KEY) == 0) {
            // The instruction stays where it is, since the skipped member has none. With members a
            // (key), b and c (key) and instructions 0 and 1, c is thus paired with 1.
            continue;
        }
        index->entries[count].key.memberId = member->id;
        index->entries[count].instructionIndex = i;
        index->entries[count].declaringType = program->typeCode;
        ++count;
        i = next(program, i);
    }
    return count;
}

} // namespace

namespace zeph::xcdr::detail {

// Finds the instruction of a member id by binary search, and through entry, when given, the whole
// entry with its declaring type. The entries must be sorted by unsigned id.
uint32_t instructionIndexFindMemberId(const ORXXCdrInstructionIndex *index, uint32_t memberId,
                                      const ORXXCdrInstructionIndexEntry **entry) noexcept
{
    // Cleared before any return, so that a miss leaves null rather than the caller's old value.
    if (entry != nullptr) *entry = nullptr;
    if (index == nullptr || index->entries == nullptr) {
        return ORX_XCDR_INSTRUCTION_INDEX_NONE;
    }
    /* Lower bound, so that the first of equal ids answers. */
    uint32_t low = 0;
    uint32_t high = index->count;
    // An equal id moves high, not low, which leads to the first of a group. For id 5 in 2, 5, 5,
    // 9, mid is 2, then 1, then 0, and low ends at 1.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (index->entries[mid].key.memberId < memberId) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // low equals count when all ids are smaller than the one sought, so the range is tested before
    // the entry is read.
    if (low < index->count && index->entries[low].key.memberId == memberId) {
        if (entry != nullptr) *entry = &index->entries[low];
        return index->entries[low].instructionIndex;
    }
    return ORX_XCDR_INSTRUCTION_INDEX_NONE;
}

// Finds the instruction a discriminator value selects. A label without an entry gives the default
// member's instruction, which is ORX_XCDR_INSTRUCTION_INDEX_NONE when the union has no default
// member.
uint32_t instructionIndexFindLabel(const ORXXCdrInstructionIndex *index, int32_t label) noexcept
{
    if (index == nullptr) {
        return ORX_XCDR_INSTRUCTION_INDEX_NONE;
    }
    const ORXXCdrInstructionIndexEntry *entries = index->entries;
    // Without entries the default can still be set, as for a union that has only a default member.
    if (entries == nullptr) {
        return index->defaultIndex;
    }
    if (index->count < LABEL_SCAN_LIMIT) {
        for (uint32_t i = 0; i < index->count; ++i) {
            if (entries[i].key.label == label) return entries[i].instructionIndex;
            // The entries ascend, so a larger label ends the search.
            if (entries[i].key.label > label) break;
        }
        return index->defaultIndex;
    }
    uint32_t low = 0;
    uint32_t high = index->count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (entries[mid].key.label < label) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < index->count && entries[low].key.label == label) {
        return entries[low].instructionIndex;
    }
    return index->defaultIndex;
}

} // namespace zeph::xcdr::detail

extern "C" {

uint32_t ORXXCdrProgram_nextMemberInstruction(const struct ORXXCdrProgram *program, uint32_t index) noexcept
{
    if (program == nullptr || program->instructions == nullptr) {
        return ORX_XCDR_INSTRUCTION_INDEX_NONE;
    }
    // The test i > index ends the loop when index + 1 wraps: for index 0xffffffff, i is 0 and the
    // result is ORX_XCDR_INSTRUCTION_INDEX_NONE instead of a walk restarted at the first
    // instruction.
    for (uint32_t i = index + 1; i > index && i < program->instructionCount; ++i) {
        if (!isHeaderOpcode(program->instructions[i].opcode)) {
            return i;
        }
    }
    return ORX_XCDR_INSTRUCTION_INDEX_NONE;
}

// Builds the index in one pass: counts the entries at most needed, allocates them, fills them in
// declaration order, sorts them and trims the array to those filled. Returns null on failure with
// everything it allocated freed; the caller owns the result.
struct ORXXCdrInstructionIndex *ORXXCdrInstructionIndex_new(struct ORXXCdrProgram *program, uint8_t forLabels) noexcept
{
    if (program == nullptr || program->typeCode == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "program");
        return nullptr;
    }
    ORXXCdrInstructionIndex *index = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&index, struct ORXXCdrInstructionIndex)) {
        logError1d(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_STRUCT_d,
                   (int32_t)sizeof(struct ORXXCdrInstructionIndex));
        return nullptr;
    }
    memset(index, 0, sizeof(*index));
    index->program = program;
    // Zero would not do for "no default", as 0 is a valid instruction index.
    index->defaultIndex = ORX_XCDR_INSTRUCTION_INDEX_NONE;

    const ORXCdrTypeCode *tc = program->typeCode;
    const bool isUnion = ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_UNION;
    // Counted in 64 bits, so that neither the sum of the labels nor the added discriminator wraps
    // to a small count.
    uint64_t capacity = 0;
    if (forLabels) {
        for (uint32_t m = 0; m < tc->memberCount; ++m) {
            if ((int32_t)m != tc->defaultIndex) {
                uint32_t labelCount = 0;
                (void)memberLabels(&tc->members[m], &labelCount);
                capacity += labelCount;
            }
        }
    } else {
        capacity = (uint64_t)tc->memberCount + (isUnion ? 1u : 0u);
    }
    if (capacity == 0) {
        /* A union whose only member is its default member still selects
         * it. */
        if (forLabels) (void)fillLabels(index, tc, 0);
        return index;
    }
    // A capacity at or above the limit is passed as the limit itself, which allocateEntries
    // refuses. The plain casts to 32 bits further down are therefore exact.
    index->entries =
        allocateEntries(capacity >= ORX_XCDR_INSTRUCTION_INDEX_MAX_ENTRIES ? ORX_XCDR_INSTRUCTION_INDEX_MAX_ENTRIES
                                                                           : (uint32_t)capacity);
    if (index->entries == nullptr) {
        logArrayFailure(__func__, capacity > 0xffffffffu ? 0xffffffffu : (uint32_t)capacity);
        ORXOsapiHeap_freeStructure(index);
        return nullptr;
    }

    const uint32_t count =
        forLabels ? fillLabels(index, tc, (uint32_t)capacity) : fillMemberIds(index, tc, (uint32_t)capacity);
    qsort(index->entries, count, sizeof(*index->entries), forLabels ? compareByLabel : compareById);
    // Set to the array's full size for the moment, because the resize copies no more than
    // index->count entries; left at 0, it would zero the new array instead of keeping the filled
    // entries.
    index->count = (uint32_t)capacity;
    // Nothing was filled, so the array goes and the index takes the form of an empty one: null
    // entries with a count of 0.
    if (count == 0) {
        ORXOsapiHeap_freeArray(index->entries);
        index->entries = nullptr;
        index->count = 0;
    } else if (count < capacity && !ORXXCdrInstructionIndex_resize(index, count)) {
        /* The resize has reported the failure. */
        ORXXCdrInstructionIndex_delete(index);
        return nullptr;
    }
    index->count = count;
    return index;
}

// Replaces the array by one of count entries, keeping the first ones. The old array is freed only
// after the new one is filled, so a failure leaves the index as it was. A count of 0 succeeds and
// leaves null entries.
uint8_t ORXXCdrInstructionIndex_resize(struct ORXXCdrInstructionIndex *index, uint32_t count) noexcept
{
    if (index == nullptr) {
        return 0;
    }
    ORXXCdrInstructionIndexEntry *entries = allocateEntries(count);
    if (entries == nullptr && count != 0) {
        logArrayFailure(__func__, count);
        return 0;
    }
    const uint32_t kept = count < index->count ? count : index->count;
    if (kept > 0 && index->entries != nullptr) {
        memcpy(entries, index->entries, kept * sizeof(*entries));
    }
    // Added entries are zeroed but count as entries: going from 4 to 6 leaves zero keys at 4 and
    // 5. The lookups need them filled and the array sorted again first.
    if (count > kept) {
        memset(entries + kept, 0, (count - kept) * sizeof(*entries));
    }
    if (index->entries != nullptr) {
        ORXOsapiHeap_freeArray(index->entries);
    }
    index->entries = entries;
    index->count = count;
    return 1;
}

// Frees the entries and the record but not the program, which the index only points to. Null is
// accepted.
void ORXXCdrInstructionIndex_delete(struct ORXXCdrInstructionIndex *index) noexcept
{
    if (index == nullptr) {
        return;
    }
    if (index->entries != nullptr) {
        ORXOsapiHeap_freeArray(index->entries);
    }
    ORXOsapiHeap_freeStructure(index);
}

} // extern "C"
