/* The member walkers and the one-time completion of the static TypeCodes
 * shared by every generated record type. */
#include "xcdr/typeObject/GeneratedTypeEngine.h"

#include <string.h>

#include <mutex>

#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/AreaString.h"
#include "xcdr/typeObject/HashedId.h"
#include "xcdr/typeObject/Sequence.h"

namespace zeph::xcdr::detail {

namespace {

// A member is found by its byte offset from the start of the record, so callers pass the whole
// record and not the field. The walkers that go through storedForm rely on this: the rewritten
// member keeps its offset and is applied to the same record again.
uint8_t *at(void *x, const MemberInfo &m) { return static_cast<uint8_t *>(x) + m.offset; }
const uint8_t *at(const void *x, const MemberInfo &m) { return static_cast<const uint8_t *>(x) + m.offset; }

/* Applies step to each element of a record array (a pointer to the
 * element), in order, stopping at the first that fails. */
template <typename Field, typename Step>
bool eachElement(const MemberInfo &m, Field *field, Step step) noexcept
{
    // The element size is derived from the whole field: a size of 48 with a bound of 3 gives 16,
    // so the elements start at 0, 16 and 32. A bound of 0 avoids the division, runs no step and
    // counts as success.
    const uint32_t size = m.bound != 0 ? m.size / m.bound : 0;
    for (uint32_t i = 0; i < m.bound; ++i) {
        // The index is widened before the multiplication, so the byte offset is computed in size_t
        // and not in 32 bits.
        if (!step(field + (size_t)i * size)) {
            return false;
        }
    }
    return true;
}

// Starting from a null block makes the reallocation a plain allocation. The block is made as a
// heap structure, so it has to go back through ORXOsapiHeap_freeStructure, as the release helpers
// below do. Its contents are for the caller to initialize.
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
    // The capacity leaves out the terminator, so newString(0) still yields one writable byte. The
    // explicit terminator makes the new string readable at once by strlen in copyBoundedString.
    char *s = nullptr;
    if (!ORXOsapiHeap_allocateString(&s, capacity)) {
        return nullptr;
    }
    s[0] = '\0';
    return s;
}

void freeString(char **slot) noexcept
{
    // The slot is cleared after the release, which makes a second finalize of the same record find
    // null and do nothing.
    if (*slot != nullptr) {
        ORXOsapiHeap_freeString(*slot);
        *slot = nullptr;
    }
}

/* An unbounded string initialized again: a held string shrinks to the empty
 * string (failing when the reallocation leaves nothing); none stays none. */
bool resetUnboundedString(char **slot, bool allocate) noexcept
{
    // With allocate the old slot value is neither read nor freed, because it may be uninitialised
    // storage. A caller that still holds a string there would lose it, so allocate is meant for
    // fresh records.
    if (allocate) {
        *slot = newString(0);
        return *slot != nullptr;
    }
    if (*slot == nullptr) {
        return true;
    }
    // Shrinking to capacity 0 gives back the room of a long earlier text: after a 500-character
    // value the member keeps just the terminator. The slot is checked as well as the result, since
    // the next statement writes through it.
    if (!ORXOsapiHeap_reallocateString(slot, 0) || *slot == nullptr) {
        return false;
    }
    (*slot)[0] = '\0';
    return true;
}

/* An optional string with a bound: a present one always has room for the
 * bound, so a copy writes into it without reallocating. */
bool isBoundedOptional(const MemberInfo &m) noexcept
{
    // For optional strings the unbounded marker in bound is what separates the two behaviours:
    // unbounded ones are resized with their text, bounded ones keep one buffer of full size. The
    // heap and the area walkers both decide by this test.
    return m.kind == MemberKind::OptionalString && m.bound != ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
}

/* The kind an optional primitive or optional alias member is stored as:
 * an optional record of its value type, or for an alias of a string an
 * optional string of the alias's bound. The walkers treat such a member
 * through this form. */
MemberInfo storedForm(const MemberInfo &m) noexcept
{
    // Works on a copy, as the member tables are shared and constant. The result's kind is Optional
    // or OptionalString, so a walker that calls itself with it goes exactly one step further and
    // cannot loop.
    MemberInfo r = m;
    r.kind = MemberKind::Optional;
    if (m.kind == MemberKind::OptionalAlias) {
        const TypeInfo &alias = m.nested();
        // The first member is looked at only for a one-member alias; for an alias of a primitive
        // or of an array there is no member that could be a string, and the plain Optional form
        // applies.
        const MemberInfo *value = alias.shape == Shape::MemberAlias ? &alias.members[0] : nullptr;
        if (value != nullptr && (value->kind == MemberKind::String || value->kind == MemberKind::UnboundedString)) {
            // An optional alias of a string bounded to 255 becomes an optional string of bound
            // 255: the slot then holds the text pointer itself, with no alias record in between.
            // The nested type is dropped because the string rules do not consult it.
            r.kind = MemberKind::OptionalString;
            r.bound = value->bound;
            r.nested = nullptr;
        }
    }
    return r;
}

/* A present optional string initialized again: bounded, a fresh buffer of
 * room for the bound (allocate) or the held one emptied in place. */
bool resetOptionalString(const MemberInfo &m, char **slot, bool allocate) noexcept
{
    if (!isBoundedOptional(m)) {
        return resetUnboundedString(slot, allocate);
    }
    // The buffer is made at full size at once, so bound 64 gives 65 bytes even for an empty text.
    // Without allocate an absent string stays absent and the call still succeeds.
    if (allocate) {
        *slot = newString(m.bound);
        return *slot != nullptr;
    }
    if (*slot != nullptr) {
        (*slot)[0] = '\0';
    }
    return true;
}

/* ---- Sequences ------------------------------------------------------------------ */

/* The absolute maximum of a sequence member: its bound, or the default. */
int32_t absoluteMaximum(const MemberInfo &m) noexcept
{
    // A sequence bound of 0 stands for no bound. With bound 16 both the absolute maximum and the
    // initial room are 16; with 0 the absolute maximum is the library default while setUpSequence
    // asks for a maximum of 0, so nothing is reserved up front.
    return (int32_t)(m.sequenceBound != 0 ? m.sequenceBound : ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT);
}

/* A sequence as an empty, owned sequence (of room for its bound) handing
 * the caller's parameters to its elements (null p: the template's own). */
bool setUpSequence(const MemberInfo &m, void *seq, const TypeAllocationParams *p) noexcept
{
    const SequenceOps &ops = *m.sequence;
    // The order matters: initialize comes first because the storage may be raw, the element
    // parameters and the absolute maximum are in place before setMaximum makes room. The chain
    // stops at the first refusal and leaves what was done so far to the caller.
    return ops.initialize(seq) != 0 && (p == nullptr || ops.setElementAllocationParams(seq, p) != 0) &&
           ops.setAbsoluteMaximum(seq, absoluteMaximum(m)) != 0 && ops.setMaximum(seq, (int32_t)m.sequenceBound) != 0;
}

/* Empties a sequence with the given element parameters and frees it. */
bool releaseOptionalSequence(const SequenceOps &ops, void **slot, const TypeDeallocationParams *p) noexcept
{
    if (*slot == nullptr) {
        return true;
    }
    // The parameters have to be set before the maximum drops to 0, since that step releases the
    // elements under them. If either call fails, the sequence stays in its slot and is not freed,
    // so its remaining contents are still reachable.
    if (!ops.setElementDeallocationParams(*slot, p) || !ops.setMaximum(*slot, 0)) {
        return false;
    }
    ORXOsapiHeap_freeStructure(*slot);
    *slot = nullptr;
    return true;
}

void releaseOptionalRecord(const TypeInfo &type, void **slot, const TypeDeallocationParams *p) noexcept
{
    // Contents first, block second: finalize has to read the pointers inside the record, which are
    // gone once the block is freed. An absent record is simply skipped.
    if (*slot != nullptr) {
        finalize(type, *slot, p);
        ORXOsapiHeap_freeStructure(*slot);
        *slot = nullptr;
    }
}

/* ---- Per-kind rules ------------------------------------------------------------- */

/* A record through a pointer: allocated with allocate_pointers, null
 * without; one held is initialized again in place without
 * allocate_memory. */
bool initializePointer(const MemberInfo &m, uint8_t *field, const TypeAllocationParams *p) noexcept
{
    void **slot = reinterpret_cast<void **>(field);
    // Without allocate_memory a null pointer stays null even when allocate_pointers is set: reuse
    // of a record resets what is there and adds nothing.
    if (!p->allocate_memory) {
        return *slot == nullptr || initialize(m.nested(), *slot, p);
    }
    // Leaving the pointer null is also what ends the descent for a type that refers to itself;
    // with allocate_pointers set each level would allocate the next.
    if (!p->allocate_pointers) {
        *slot = nullptr;
        return true;
    }
    *slot = allocateRecord(m.nested());
    // The same parameters go down to the nested record. If its initialization fails the block
    // stays in the slot, where a finalize with delete_pointers finds it.
    return *slot != nullptr && initialize(m.nested(), *slot, p);
}

/* A bounded string copied into the destination's buffer. A destination
 * whose text is shorter than the source may have less room than the bound
 * (a string the caller put there): it is first given room for the bound. */
bool copyBoundedString(char **slot, const char *source, uint32_t bound) noexcept
{
    // Both ends have to be present: an absent source is a failure here, not an empty text, and the
    // destination must have been initialized with a buffer. The bound counts characters without
    // the terminator.
    const size_t length = source != nullptr ? strlen(source) : 0;
    if (source == nullptr || *slot == nullptr || length > bound) {
        return false;
    }
    // The length of the held text is a lower limit for its room. With bound 255, copying "abcdef"
    // over "abc" gives 3 < 6 and reallocates for 255 characters; over "abcdefgh" the 7 bytes fit,
    // as at least 9 are there. An empty destination is thus reallocated for any text that is not
    // empty.
    if (strlen(*slot) < length && (!ORXOsapiHeap_reallocateString(slot, bound) || *slot == nullptr)) {
        return false;
    }
    memcpy(*slot, source, length + 1);
    return true;
}

/* ---- Bounded string sequences ------------------------------------------------ */

/* The layout every typed sequence of strings shares. */
ORX_XCDR_SEQUENCE_RECORD(TextSequence, char *)

TextSequence *textSequence(void *seq) noexcept { return static_cast<TextSequence *>(seq); }
const TextSequence *textSequence(const void *seq) noexcept { return static_cast<const TextSequence *>(seq); }

/* The slot of element i, contiguous or loaned one by one. */
char **textSlot(TextSequence *s, uint32_t i) noexcept
{
    // Both buffer forms give the address of the string pointer and not its value, so that a copy
    // can create or replace the string in place. A contiguous buffer holds the pointers
    // themselves, a discontiguous one holds pointers to them.
    return s->contiguous_buffer != nullptr ? &s->contiguous_buffer[i] : s->discontiguous_buffer[i];
}
const char *textAt(const TextSequence *s, uint32_t i) noexcept
{
    // The reading counterpart of textSlot: a missing buffer or a null entry yields a null text,
    // which copyBoundedString then turns into a failed copy.
    if (s->contiguous_buffer != nullptr) {
        return s->contiguous_buffer[i];
    }
    return s->discontiguous_buffer != nullptr && s->discontiguous_buffer[i] != nullptr ? *s->discontiguous_buffer[i]
                                                                                       : nullptr;
}

/* Every slot of the buffer given its own zero-filled buffer of room for the
 * string bound. */
bool fillBoundedSlots(const MemberInfo &m, void *seq) noexcept
{
    TextSequence *s = textSequence(seq);
    // A sequence without a contiguous buffer is in order only when it has no room at all; with a
    // maximum above 0 there would be slots that cannot be filled, so the set-up fails.
    if (s->contiguous_buffer == nullptr) {
        return s->maximum == 0;
    }
    // Runs up to the maximum and not the length, so slots beyond the current length already have a
    // buffer when the sequence grows within its room.
    for (uint32_t i = 0; i < s->maximum; ++i) {
        char **slot = &s->contiguous_buffer[i];
        if (!ORXOsapiHeap_reallocateString(slot, m.bound) || *slot == nullptr) {
            return false;
        }
        // All bound + 1 bytes are cleared, not just the first, so the reallocated buffer keeps
        // nothing of an earlier text.
        memset(*slot, 0, (size_t)m.bound + 1);
    }
    return true;
}

bool setUpBoundedStringSequence(const MemberInfo &m, void *seq) noexcept
{
    // No caller parameters are passed, because the elements are plain character buffers.
    // setUpSequence makes the array of slots, fillBoundedSlots then the strings in it; the second
    // needs the maximum set by the first.
    return setUpSequence(m, seq, nullptr) && fillBoundedSlots(m, seq);
}

/* A copy element by element into the destination's buffers: a source above
 * either bound, or with a null element, fails the copy. */
bool copyBoundedStringSequence(const MemberInfo &m, void *dst, const void *src) noexcept
{
    const TextSequence *from = textSequence(src);
    TextSequence *to = textSequence(dst);
    const uint32_t n = from->length;
    // Checked before the destination is touched, so a source with too many elements leaves it as
    // it was.
    if (n > m.sequenceBound) {
        return false;
    }
    // A destination with too little room grows straight to the sequence bound, not just to n: with
    // bound 8, a source of 3 and a maximum of 0, it gets 8 slots, all filled. Later copies within
    // the bound then need no growth.
    if (to->maximum < n && !(m.sequence->setMaximum(dst, (int32_t)m.sequenceBound) != 0 && fillBoundedSlots(m, dst))) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        char **slot = textSlot(to, i);
        // A slot can exist while its string is null, for instance in a loaned buffer; it gets a
        // string of full room before the copy, because copyBoundedString refuses a null
        // destination.
        if (slot == nullptr || (*slot == nullptr && (*slot = newString(m.bound)) == nullptr) ||
            !copyBoundedString(slot, textAt(from, i), m.bound)) {
            return false;
        }
    }
    // The length is set last. When an element fails, the destination keeps its earlier length,
    // although the slots before that element already hold new text.
    return m.sequence->setLength(dst, (int32_t)n) != 0;
}

/* The value of an enumeration's first enumerator (which need not be 0):
 * its initial value and its default. */
int32_t firstEnumerator(const TypeInfo &type) noexcept
{
    // Any shape other than an enumeration, and an enumeration without enumerators, yields 0.
    return type.shape == Shape::Enum && type.memberCount > 0 ? type.enumerators[0].value : 0;
}

/* The initial value of a type held as one value: zero, or an
 * enumeration's first enumerator. */
void storeInitialValue(const TypeInfo &type, void *x) noexcept
{
    // An enumeration whose first enumerator is 5 starts as 5 and not 0, so that a fresh record
    // holds a valid enumerator. The value is stored as an int32_t. For the other shapes the whole
    // size is cleared, which covers an alias of an array with all its elements.
    if (type.shape == Shape::Enum) {
        const int32_t value = firstEnumerator(type);
        memcpy(x, &value, sizeof(value));
        return;
    }
    memset(x, 0, type.size);
}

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
    // The walk is driven by the member kind alone. Pointers in the field may be read only on the
    // paths without allocate_memory, since otherwise the slot may hold arbitrary bytes; each case
    // has to test that flag before it looks at the slot.
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy: memset(field, 0, m.size); return true;
    case MemberKind::Inline: return initialize(m.nested(), field, p);
    case MemberKind::External: return initializePointer(m, field, p);
    case MemberKind::String: {
        char **slot = reinterpret_cast<char **>(field);
        // A bounded string gets its full room now, which later lets copyBoundedString write
        // without allocating. When a record is reused the buffer stays and only its text is cut; a
        // null string stays null.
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
        // The same rule as for the narrow string: room for the bound on a fresh record, cut in
        // place on a reused one.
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
        // Without allocate_optional_members the member ends up absent either way. A bounded
        // optional string is released here too, and not just emptied, as an empty string would
        // still count as present.
        if (!p->allocate_optional_members) {
            if (p->allocate_memory) {
                *slot = nullptr;
            } else {
                freeString(slot);
            }
            return true;
        }
        return resetOptionalString(m, slot, p->allocate_memory != 0);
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
        // With both flags set the optional record is created and, as the same parameters go down,
        // its own optional members are created with it.
        if (p->allocate_memory) {
            *slot = allocateRecord(m.nested());
            if (*slot == nullptr) {
                return false;
            }
        }
        // On a reused record an absent member stays absent even with allocate_optional_members;
        // that flag keeps a held member from being released, and creates one only together with
        // allocate_memory.
        return *slot == nullptr || initialize(m.nested(), *slot, p);
    }
    case MemberKind::Sequence:
        // Setting the length to 0 leaves the maximum as it is, so a record read into repeatedly
        // does not have to set up its sequence again.
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpSequence(m, field, p);
    case MemberKind::OptionalSequence: {
        void **slot = reinterpret_cast<void **>(field);
        if (!p->allocate_optional_members) {
            // With fresh storage nothing may be released, as the slot's bytes mean nothing yet;
            // with a reused record the sequence is emptied and freed, and a failure there is
            // passed on.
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
        // The block holds just the sequence record, of the size its operations state;
        // setUpSequence then treats it like an embedded sequence on raw storage.
        return *slot != nullptr && setUpSequence(m, *slot, p);
    }
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
        /* The template's own element parameters, not the caller's. */
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpSequence(m, field, nullptr);
    // Reuse cuts the length but keeps the string buffers of the slots, which
    // copyBoundedStringSequence writes into again.
    case MemberKind::BoundedStringSequence:
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpBoundedStringSequence(m, field);
    case MemberKind::Enum: storeInitialValue(m.nested(), field); return true;
    case MemberKind::Array: memset(field, 0, m.size); return true;
    case MemberKind::Pointer: return initializePointer(m, field, p);
    case MemberKind::OptionalPrimitive:
    // The record is passed on, not the field, since the converted member applies its own offset
    // again.
    case MemberKind::OptionalAlias: return initializeMember(storedForm(m), x, p);
    case MemberKind::RecordArray:
        // Stops at the first element that fails; the elements before it stay initialized.
        return eachElement(m, field, [&](uint8_t *e) { return initialize(m.nested(), e, p); });
    }
    return false;
}

void finalizeMember(const MemberInfo &m, void *x, const TypeDeallocationParams *p) noexcept
{
    uint8_t *field = at(x, m);
    // Releases heap memory only, and clears the slots it frees, so a record may be finalized
    // twice. A member skipped because of the parameters keeps its pointer, and its owner has to
    // release it.
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Enum:
    case MemberKind::Array: return;
    case MemberKind::Inline: finalize(m.nested(), field, p); return;
    case MemberKind::RecordArray:
        // The step reports success each time, because a false result would end the walk and leave
        // the following elements unreleased.
        eachElement(m, field, [&](uint8_t *e) {
            finalize(m.nested(), e, p);
            return true;
        });
        return;
    case MemberKind::Pointer:
    case MemberKind::External: {
        void **slot = reinterpret_cast<void **>(field);
        // Without delete_pointers neither the target nor anything below it is touched. This
        // applies to both pointer kinds.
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
        // The caller's parameters reach the elements by way of the sequence: they are stored first
        // and apply when the maximum of 0 releases the elements.
        m.sequence->setElementDeallocationParams(field, p);
        m.sequence->setMaximum(field, 0);
        return;
    case MemberKind::OptionalSequence:
        if (p->delete_optional_members) {
            releaseOptionalSequence(*m.sequence, reinterpret_cast<void **>(field), p);
        }
        return;
    // These sequences hold no records, so the caller's choice about pointers and optional members
    // has nothing to act on and is not handed over.
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
    case MemberKind::BoundedStringSequence: m.sequence->setMaximum(field, 0); return;
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: finalizeMember(storedForm(m), x, p); return;
    }
}

// Declared ahead because it and memberReachesOptional call each other, one for a type and one for
// its members.
uint64_t optionalMemberMask(const TypeInfo &type) noexcept;

bool memberReachesOptional(const MemberInfo &m) noexcept
{
    // Answers for the type and not for a record: an optional kind counts even when the member is
    // absent in a given sample. Embedded, pointed-to and sequence element types count when their
    // own mask is not 0.
    switch (m.kind) {
    case MemberKind::OptionalString:
    case MemberKind::Optional:
    case MemberKind::OptionalSequence:
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: return true;
    case MemberKind::Inline:
    case MemberKind::RecordArray:
    case MemberKind::Pointer:
    case MemberKind::External:
    case MemberKind::Sequence: return m.nested != nullptr && optionalMemberMask(m.nested()) != 0;
    default: return false;
    }
}

/* Found out once per type; a type met again while it is being found out
 * (a recursive type, or another thread's first call) counts every member,
 * which only costs a walk. */
uint64_t optionalMemberMask(const TypeInfo &type) noexcept
{
    // The state moves from 0 (not looked at) over 1 (being found out) to 2 (known). The mask has
    // one bit per member: for three members of which the second is optional it is 2, binary 010.
    TypeState &s = *type.state;
    const uint8_t known = s.optionalReach.load(std::memory_order_acquire);
    if (known == 2) {
        return s.optionalMembers.load(std::memory_order_relaxed);
    }
    // This answer can stay in a stored mask. If A points to B and B points back to A, B is worked
    // out while A is at 1, so B records the pointer to A as reaching an optional member for good.
    // Such a bit costs a walk but leaves no member out.
    if (known == 1) {
        return ~(uint64_t)0;
    }
    // Set before the members are looked at; without it a type that refers to itself would recurse
    // without end.
    s.optionalReach.store(1, std::memory_order_relaxed);
    uint64_t mask = 0;
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        // A 64-bit mask has no room for the 65th member, so a larger type gives up the selection
        // and has all its members walked.
        if (i >= 64) {
            mask = ~(uint64_t)0;
            break;
        }
        if (memberReachesOptional(type.members[i])) {
            mask |= (uint64_t)1 << i;
        }
    }
    // The mask is written before the state, and the state is written with release: a thread that
    // reads 2 with acquire above is then sure to read the finished mask.
    s.optionalMembers.store(mask, std::memory_order_relaxed);
    s.optionalReach.store(2, std::memory_order_release);
    return mask;
}

// The index is tested first because shifting a 64-bit value by 64 or more is undefined.
bool mayHoldOptional(uint64_t mask, uint32_t i) noexcept { return i >= 64 || ((mask >> i) & 1u) != 0; }

/* Releases the optional members under one member, at every depth. */
void finalizeOptionalMember(const MemberInfo &m, void *x, bool deletePointers) noexcept
{
    uint8_t *field = at(x, m);
    // Inside an optional member everything optional goes with it, while the pointers in it follow
    // the caller's choice. The pair matters only for members that are released whole; the other
    // cases just pass deletePointers further down.
    const TypeDeallocationParams p = {(uint8_t)(deletePointers ? 1 : 0), 1};
    switch (m.kind) {
    case MemberKind::Inline: finalizeOptionalMembers(m.nested(), field, deletePointers); return;
    case MemberKind::RecordArray:
        eachElement(m, field, [&](uint8_t *e) {
            finalizeOptionalMembers(m.nested(), e, deletePointers);
            return true;
        });
        return;
    // The target is walked but not released, even with deletePointers, since a pointer member is
    // not optional itself. The flag takes effect once the walk enters an optional record.
    case MemberKind::Pointer:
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
        // Goes over the elements in use through getReference, which serves any buffer form; an
        // element without a reference is passed over.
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
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
    case MemberKind::BoundedStringSequence:
    case MemberKind::Enum:
    case MemberKind::Array: return;
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: finalizeOptionalMember(storedForm(m), x, deletePointers); return;
    }
}

bool copyMember(const MemberInfo &m, void *dst, const void *src) noexcept
{
    // The destination has to be an initialized record: its pointers are read to decide between
    // reusing, creating and releasing storage. A false result leaves the members copied so far in
    // place.
    uint8_t *to = at(dst, m);
    const uint8_t *from = at(src, m);
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Enum:
    case MemberKind::Array: memcpy(to, from, m.size); return true;
    case MemberKind::Inline: return copy(m.nested(), to, from);
    case MemberKind::RecordArray:
        // The distance of the destination element from the start of its array is used again in the
        // source, which keeps both arrays on the same index.
        return eachElement(m, to, [&](uint8_t *e) { return copy(m.nested(), e, from + (e - to)); });
    case MemberKind::Pointer: {
        void *target = *reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        // This kind never allocates: both targets have to exist already, otherwise the copy fails.
        // That is the difference from the external kind below, which creates a missing target.
        return target != nullptr && source != nullptr && copy(m.nested(), target, source);
    }
    case MemberKind::External: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            return false;
        }
        if (*slot == nullptr) {
            // The nested pointers and optional members start null, so a type that refers to itself
            // is not built without end. The copy that follows then creates the external and
            // optional ones the source has, and goes as deep as the source does.
            const TypeAllocationParams fresh = {0, 0, 1};
            *slot = allocateRecord(m.nested());
            if (*slot == nullptr || !initialize(m.nested(), *slot, &fresh)) {
                return false;
            }
        }
        return copy(m.nested(), *slot, source);
    }
    case MemberKind::String:
        return copyBoundedString(reinterpret_cast<char **>(to), *reinterpret_cast<const char *const *>(from), m.bound);
    case MemberKind::WideString:
        return ORXXCdrType_copyWstringEx(reinterpret_cast<ORXXCdrWchar **>(to),
                                         *reinterpret_cast<const ORXXCdrWchar *const *>(from), m.bound + 1, 0) != 0;
    case MemberKind::UnboundedString:
        return ORXXCdrType_copyStringEx(reinterpret_cast<char **>(to), *reinterpret_cast<const char *const *>(from),
                                        ORX_XCDR_UNBOUNDED_SIZE_DEFAULT, 1) != 0;
    case MemberKind::OptionalString: {
        const char *source = *reinterpret_cast<const char *const *>(from);
        // For an optional string a null source is a valid value, absent, and the destination is
        // made absent as well. The non-optional bounded string above treats the same null as a
        // failure.
        if (source == nullptr) {
            freeString(reinterpret_cast<char **>(to));
            return true;
        }
        if (isBoundedOptional(m)) {
            /* A text above the bound fails; a destination made for it
             * stays present. */
            char **slot = reinterpret_cast<char **>(to);
            if (*slot == nullptr && (*slot = newString(m.bound)) == nullptr) {
                return false;
            }
            return copyBoundedString(slot, source, m.bound);
        }
        return ORXXCdrType_copyStringEx(reinterpret_cast<char **>(to), source, ORX_XCDR_UNBOUNDED_SIZE_DEFAULT, 1) != 0;
    }
    case MemberKind::Optional: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            const TypeDeallocationParams all = {1, 1};
            // The whole record is released, with its pointers and its own optional members,
            // because the destination is to hold nothing the source lacks.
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
        // An existing destination record is copied into in place, so its buffers are used again;
        // it is neither finalized nor initialized first.
        return copy(m.nested(), *slot, source);
    }
    // The sequence's own operation does the work, with elements of whichever type it was made for.
    // Bounded string sequences are taken out because their slots have to keep room for the string
    // bound.
    case MemberKind::Sequence:
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence: return m.sequence->copy(to, from) != 0;
    case MemberKind::BoundedStringSequence: return copyBoundedStringSequence(m, to, from);
    case MemberKind::OptionalSequence: {
        void **slot = reinterpret_cast<void **>(to);
        const void *source = *reinterpret_cast<void *const *>(from);
        if (source == nullptr) {
            const TypeDeallocationParams all = {1, 1};
            return releaseOptionalSequence(*m.sequence, slot, &all);
        }
        // A missing sequence is made with a maximum of 0 and element pointers enabled, and the
        // sequence copy below then brings in the elements. The block comes from the heap, as
        // releaseOptionalSequence expects.
        if (*slot == nullptr) {
            *slot = allocateBlock(m.sequence->recordSize, m.sequence->typeName);
            if (*slot == nullptr || !m.sequence->initialize(*slot) ||
                !m.sequence->setElementPointersAllocation(*slot, 1) || !m.sequence->setMaximum(*slot, 0)) {
                return false;
            }
        }
        return m.sequence->copy(*slot, source) != 0;
    }
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: return copyMember(storedForm(m), dst, src);
    }
    return false;
}

bool wideUnion(const TypeInfo &type) noexcept { return (type.typeFlags & TYPE_WIDE_UNION) != 0; }

// The discriminator has two widths, four bytes for a wide union and one otherwise. Clearing,
// reading and copying have to agree on it, or bytes next to a one-byte discriminator would be
// touched.
uint32_t discriminatorSize(const TypeInfo &type) noexcept { return wideUnion(type) ? 4u : 1u; }

int32_t discriminator(const TypeInfo &type, const void *x) noexcept
{
    const uint8_t *d = static_cast<const uint8_t *>(x) + type.discriminatorOffset;
    // The single byte is widened without a sign, so 0xF0 reads as 240; the labels in the member
    // table are compared with that value.
    if (!wideUnion(type)) {
        return *d;
    }
    int32_t value = 0;
    memcpy(&value, d, sizeof(value));
    return value;
}

/* The branch a discriminator value selects: the one whose labels hold it,
 * else the default branch, else none. */
const MemberInfo *selectedBranch(const TypeInfo &type, const void *x) noexcept
{
    // All branches are looked through before the default is used. If branch 0 has the default
    // label and branch 1 the label 3, a value of 3 selects branch 1 and a value of 7 branch 0.
    // With no default label 7 selects nothing.
    const int32_t d = discriminator(type, x);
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

/* A type without members to walk (its record is one value). */
bool isAlias(const TypeInfo &type)
{
    // Enumerations belong here as well: their member count refers to enumerators, so the walkers
    // must not go through the members of such a type.
    return type.shape != Shape::Struct && type.shape != Shape::Union && type.shape != Shape::MemberAlias;
}

/* The parameters a union hands its branches: the XTypes identifier does not
 * allocate the identifiers its definitions name; the wide unions of the
 * other families pass the caller's on unchanged. */
TypeAllocationParams branchParameters(const TypeInfo &type, const TypeAllocationParams *p) noexcept
{
    // A copy is changed, so the caller's parameters stay as they are for its other members. In a
    // narrow union a pointer branch therefore starts null on a fresh record, whatever the caller
    // asked for; structures get their parameters unchanged.
    TypeAllocationParams branch = *p;
    if (type.shape == Shape::Union) {
        if (!wideUnion(type)) {
            branch.allocate_pointers = 0;
        }
    }
    return branch;
}

} // namespace

bool initialize(const TypeInfo &type, void *x, const TypeAllocationParams *p) noexcept
{
    // Missing parameters count as a failure and not as a request for defaults. On a failure
    // further down the members already set up stay as they are, and nothing is undone here.
    if (x == nullptr || p == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        storeInitialValue(type, x);
        return true;
    }
    const TypeAllocationParams branchParams = branchParameters(type, p);
    if (type.shape == Shape::Union) {
        // A fresh union has discriminator 0. All branches are then initialized, not just the one 0
        // selects, because each has its own storage and a later change of the discriminator must
        // find its branch usable.
        memset(static_cast<uint8_t *>(x) + type.discriminatorOffset, 0, discriminatorSize(type));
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
    // For a union this goes over all branches whatever the discriminator says, matching
    // initialize, which set all of them up.
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        finalizeMember(type.members[i], x, p);
    }
}

void finalizeOptionalMembers(const TypeInfo &type, void *x, bool deletePointers) noexcept
{
    if (x == nullptr || isAlias(type)) {
        return;
    }
    const uint64_t mask = optionalMemberMask(type);
    // The common case for the minimal forms: when no member can reach an optional one, the record
    // is not walked at all, whatever the length of its sequences.
    if (mask == 0) {
        return;
    }
    /* Decision: a union releases the optional members of every branch, not
     * only of the one its discriminator selects. Its branches lie side by
     * side, each with its own storage, so a branch filled before the
     * discriminator changed would otherwise keep its members: leaked, or
     * shown again when the sample is read into and that branch selected. */
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (mayHoldOptional(mask, i)) {
            finalizeOptionalMember(type.members[i], x, deletePointers);
        }
    }
}

bool copy(const TypeInfo &type, void *dst, const void *src) noexcept
{
    if (dst == nullptr || src == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        // A one-value type owns no further storage, so its bytes are the whole copy; memmove also
        // allows source and destination to be the same.
        memmove(dst, src, type.size);
        return true;
    }
    if (type.shape == Shape::Union) {
        memcpy(static_cast<uint8_t *>(dst) + type.discriminatorOffset,
               static_cast<const uint8_t *>(src) + type.discriminatorOffset, discriminatorSize(type));
        // The branch is chosen by the source, whose discriminator the destination now shares. The
        // other branches of the destination keep what they held, and storage they own remains
        // until the record is finalized.
        const MemberInfo *m = selectedBranch(type, src);
        // A discriminator without a matching branch is a valid union that holds just its
        // discriminator, so the copy succeeds.
        return m == nullptr || copyMember(*m, dst, src);
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (!copyMember(type.members[i], dst, src)) {
            return false;
        }
    }
    return true;
}

/* ---- Inline-memory forms ------------------------------------------------------ */

namespace {

/* A buffer of the area; the area grows by chaining, so buffers already
 * handed out never move. */
void *reserveInArea(VRAKInlineMemory *area, size_t size) noexcept
{
    // The reservation takes a signed 32-bit size; a larger request is refused here, as the
    // conversion would change its value.
    if (size > (size_t)INT32_MAX) {
        return nullptr;
    }
    // The call takes the address of an area pointer, so it gets a local one, and the caller's
    // pointer to the area stays unchanged whatever the call writes there.
    VRAKInlineMemory *memory = area;
    return VRAKInlineMemory_reserveBufferI(&memory, (int32_t)size, 0);
}

void releaseToArea(void **slot) noexcept
{
    // Buffers of an area go back one by one through the buffer itself, so no area argument is
    // needed. The result is not looked at and the slot is cleared in any case; resetAreaString,
    // which must know whether the buffer was taken back, calls the release directly.
    if (*slot != nullptr) {
        VRAKInlineMemBuffer_release(static_cast<VRAKInlineMemBuffer *>(*slot));
        *slot = nullptr;
    }
}

/* An empty string with room for `capacity` characters. */
char *areaString(VRAKInlineMemory *area, uint32_t capacity) noexcept
{
    // One byte is added for the terminator, so a capacity of 0 reserves a single byte. As with
    // newString, the text is terminated at once.
    char *s = static_cast<char *>(reserveInArea(area, (size_t)capacity + 1));
    if (s != nullptr) {
        s[0] = '\0';
    }
    return s;
}

/* An unbounded string set up again: a fresh one-byte empty string, the old
 * buffer given back first. A buffer its area does not take back stays with
 * its text (FALSE); a failed reservation leaves the member null, never
 * pointing at the returned block. */
bool resetAreaString(char **slot, VRAKInlineMemory *area, bool allocate) noexcept
{
    if (!allocate && *slot == nullptr) {
        return true;
    }
    // The slot is cleared between the release and the new reservation, so there is no moment at
    // which it points to a buffer already given back.
    if (!allocate) {
        if (!VRAKInlineMemBuffer_release(*slot)) {
            return false;
        }
        *slot = nullptr;
    }
    *slot = areaString(area, 0);
    return *slot != nullptr;
}

/* Copies into area strings. Unbounded (reallocate): the old buffer goes
 * back, a null source leaves null, else a buffer of the source's size.
 * Bounded: into the destination's buffer, which is replaced by one of the
 * bound's size when it is too small. */
bool copyAreaString(char **slot, VRAKInlineMemory *area, const char *source, uint32_t bound, bool reallocate) noexcept
{
    // The source is measured before anything is released. In the reallocating form the old buffer
    // goes back before the text is read, so the source must not be the destination's own buffer.
    const size_t length = source != nullptr ? strlen(source) : 0;
    if (reallocate) {
        releaseToArea(reinterpret_cast<void **>(slot));
        if (source == nullptr) {
            return true;
        }
        *slot = static_cast<char *>(reserveInArea(area, length + 1));
    } else {
        if (source == nullptr || *slot == nullptr || length > bound) {
            return false;
        }
        // An area buffer knows its size, so the check is exact, unlike the heap form, which has to
        // judge by the held text. With bound 20 and a source of 12 characters an 8-byte buffer is
        // too small (8 < 13) and is replaced by one of 21 bytes.
        if ((size_t)VRAKInlineMemBuffer_getSize(*slot) < length + 1) {
            releaseToArea(reinterpret_cast<void **>(slot));
            *slot = areaString(area, bound);
        }
    }
    if (*slot == nullptr) {
        return false;
    }
    // The terminator is copied along. Both branches have made sure of length + 1 bytes, or have
    // left the slot null and failed above.
    memcpy(*slot, source, length + 1);
    return true;
}

bool copyAreaWideString(ORXXCdrWchar **slot, const ORXXCdrWchar *source, uint32_t bound) noexcept
{
    if (source == nullptr || *slot == nullptr) {
        return false;
    }
    size_t length = 0;
    while (source[length] != 0) {
        ++length;
    }
    // A character takes two bytes here, so 5 characters need (5 + 1) * 2 = 12. Unlike the narrow
    // copy this one does not replace a buffer that is too small but fails, leaving the
    // destination's text unchanged.
    if (length > bound || (size_t)VRAKInlineMemBuffer_getSize(reinterpret_cast<char *>(*slot)) < (length + 1) * 2) {
        return false;
    }
    memcpy(*slot, source, (length + 1) * 2);
    return true;
}

/* A sequence set up with a loaned buffer of room for its bound (null p:
 * the template's own element parameters). */
bool setUpAreaSequence(const MemberInfo &m, void *seq, VRAKInlineMemory *area, const TypeAllocationParams *p) noexcept
{
    const SequenceOps &ops = *m.sequence;
    // A sequence type without an area operation is refused before its record is touched. The rest
    // follows the order of setUpSequence, with the area buffer in the place of setMaximum.
    return ops.newBufferInArea != nullptr && ops.initialize(seq) != 0 &&
           (p == nullptr || ops.setElementAllocationParams(seq, p) != 0) &&
           ops.setAbsoluteMaximum(seq, absoluteMaximum(m)) != 0 &&
           ops.newBufferInArea(seq, area, (int32_t)m.sequenceBound) != 0;
}

/* A bounded string sequence with a loaned buffer of room for its bound,
 * each slot given a zero-filled area buffer of room for the string bound. */
bool setUpAreaBoundedStringSequence(const MemberInfo &m, void *seq, VRAKInlineMemory *area) noexcept
{
    if (!setUpAreaSequence(m, seq, area, nullptr)) {
        return false;
    }
    TextSequence *s = textSequence(seq);
    for (uint32_t i = 0; i < s->maximum && s->contiguous_buffer != nullptr; ++i) {
        char **slot = &s->contiguous_buffer[i];
        // Whatever string the new buffer came with goes back first, so that the slot can take one
        // of exactly the string bound's room without losing the other.
        releaseToArea(reinterpret_cast<void **>(slot));
        *slot = areaString(area, m.bound);
        if (*slot == nullptr) {
            return false;
        }
        memset(*slot, 0, (size_t)m.bound + 1);
    }
    return true;
}

/* The copy of copyBoundedStringSequence into area buffers; the loaned
 * buffer cannot grow, so a destination with less room fails. */
bool copyAreaBoundedStringSequence(const MemberInfo &m, void *dst, VRAKInlineMemory *area, const void *src) noexcept
{
    const TextSequence *from = textSequence(src);
    TextSequence *to = textSequence(dst);
    const uint32_t n = from->length;
    // Two limits: the member's bound and the room of the buffer in use. For a bound of 8 and a
    // buffer of 4, a source of 5 fails although the bound would allow it.
    if (n > m.sequenceBound || n > to->maximum) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        char **slot = textSlot(to, i);
        // As in the heap form a null slot gets a string first; the copy then runs in its bounded
        // mode and refuses a null or overlong element.
        if (slot == nullptr || (*slot == nullptr && (*slot = areaString(area, m.bound)) == nullptr) ||
            !copyAreaString(slot, area, textAt(from, i), m.bound, false)) {
            return false;
        }
    }
    return m.sequence->setLength(dst, (int32_t)n) != 0;
}

void releaseAreaRecord(const TypeInfo &type, void **slot, const TypeDeallocationParams *p) noexcept
{
    if (*slot != nullptr) {
        // The contents have to go before the block, because finalizeInArea reads the buffers to
        // return out of the record itself.
        finalizeInArea(type, *slot, p);
        releaseToArea(slot);
    }
}

bool releaseAreaSequence(const SequenceOps &ops, void *seq, const TypeDeallocationParams *p) noexcept
{
    // Null parameters leave the element settings untouched, as wanted for strings and primitives.
    // The buffer is a loan from the area, so it is detached by the sequence's own area operation
    // and not by lowering the maximum.
    return ops.unloanAndFinalizeInArea != nullptr && (p == nullptr || ops.setElementDeallocationParams(seq, p) != 0) &&
           ops.unloanAndFinalizeInArea(seq) != 0;
}

/* A record through a pointer, from the area. */
bool initializeAreaPointer(const MemberInfo &m, void **slot, VRAKInlineMemory *area,
                           const TypeAllocationParams *p) noexcept
{
    // The same three cases as initializePointer, with the record reserved in the area. The way
    // back is releaseAreaRecord, never the heap's free.
    if (!p->allocate_memory) {
        return *slot == nullptr || initializeInArea(m.nested(), *slot, area, p);
    }
    if (!p->allocate_pointers) {
        *slot = nullptr;
        return true;
    }
    *slot = reserveInArea(area, m.nested().size);
    return *slot != nullptr && initializeInArea(m.nested(), *slot, area, p);
}

/* Optional members from the area (see initializeMember for the rules). */
bool initializeAreaOptional(const MemberInfo &m, uint8_t *field, VRAKInlineMemory *area,
                            const TypeAllocationParams *p) noexcept
{
    void **slot = reinterpret_cast<void **>(field);
    if (!p->allocate_optional_members) {
        /* With allocate_memory the storage is uninitialised: only set. */
        if (p->allocate_memory) {
            *slot = nullptr;
        } else if (m.kind == MemberKind::OptionalString) {
            releaseToArea(slot);
        } else if (m.kind == MemberKind::Optional) {
            releaseAreaRecord(m.nested(), slot, &kReleaseAll);
        } else if (*slot != nullptr) {
            releaseAreaSequence(*m.sequence, *slot, &kReleaseAll);
            releaseToArea(slot);
        }
        *slot = nullptr;
        return true;
    }
    // Tested before the general optional string case, which would also match but would give back
    // the buffer and lose the room kept for the bound.
    if (isBoundedOptional(m)) {
        char **text = reinterpret_cast<char **>(slot);
        if (p->allocate_memory) {
            *text = areaString(area, m.bound);
            return *text != nullptr;
        }
        if (*text != nullptr) {
            (*text)[0] = '\0';
        }
        return true;
    }
    if (m.kind == MemberKind::OptionalString) {
        return resetAreaString(reinterpret_cast<char **>(slot), area, p->allocate_memory != 0);
    }
    if (!p->allocate_memory) {
        // As on the heap, reusing a record does not bring an absent member into being; a held one
        // is reset in place.
        if (*slot == nullptr) {
            return true;
        }
        return m.kind == MemberKind::Optional ? initializeInArea(m.nested(), *slot, area, p)
                                              : m.sequence->setLength(*slot, 0) != 0;
    }
    // Records and sequences differ here just in where their size comes from and in which set-up
    // follows, so they share the reservation and its failure path.
    const size_t size = m.kind == MemberKind::Optional ? m.nested().size : m.sequence->recordSize;
    *slot = reserveInArea(area, size);
    if (*slot == nullptr) {
        return false;
    }
    return m.kind == MemberKind::Optional ? initializeInArea(m.nested(), *slot, area, p)
                                          : setUpAreaSequence(m, *slot, area, p);
}

bool initializeAreaMember(const MemberInfo &m, void *x, VRAKInlineMemory *area, const TypeAllocationParams *p) noexcept
{
    uint8_t *field = at(x, m);
    switch (m.kind) {
    // Decides as initializeMember does, kind by kind, but takes each buffer from the area. A rule
    // changed in one of the two has to be changed in the other, or records in an area would start
    // out differently from those on the heap.
    case MemberKind::Enum: storeInitialValue(m.nested(), field); return true;
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Array: memset(field, 0, m.size); return true;
    case MemberKind::Inline: return initializeInArea(m.nested(), field, area, p);
    case MemberKind::RecordArray:
        return eachElement(m, field, [&](uint8_t *e) { return initializeInArea(m.nested(), e, area, p); });
    case MemberKind::External:
    case MemberKind::Pointer: return initializeAreaPointer(m, reinterpret_cast<void **>(field), area, p);
    case MemberKind::String: {
        char **slot = reinterpret_cast<char **>(field);
        if (p->allocate_memory) {
            *slot = areaString(area, m.bound);
            return *slot != nullptr;
        }
        if (*slot != nullptr) {
            (*slot)[0] = '\0';
        }
        return true;
    }
    case MemberKind::WideString: {
        ORXXCdrWchar **slot = reinterpret_cast<ORXXCdrWchar **>(field);
        // The size is in bytes here: a bound of 10 reserves (10 + 1) * 2 = 22, which is the size
        // copyAreaWideString later checks against.
        if (p->allocate_memory) {
            *slot = static_cast<ORXXCdrWchar *>(reserveInArea(area, ((size_t)m.bound + 1) * 2));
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
        return resetAreaString(reinterpret_cast<char **>(field), area, p->allocate_memory != 0);
    case MemberKind::OptionalString:
    case MemberKind::Optional:
    case MemberKind::OptionalSequence: return initializeAreaOptional(m, field, area, p);
    case MemberKind::Sequence:
        // Reuse keeps the loaned buffer and empties the sequence, so no new buffer is taken from
        // the area for it.
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpAreaSequence(m, field, area, p);
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        return setUpAreaSequence(m, field, area, nullptr);
    case MemberKind::BoundedStringSequence:
        if (!p->allocate_memory) {
            return m.sequence->setLength(field, 0) != 0;
        }
        // The null parameters are implied here: the function sets up its sequence without the
        // caller's and fills the string slots itself.
        return setUpAreaBoundedStringSequence(m, field, area);
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: return initializeAreaMember(storedForm(m), x, area, p);
    }
    return false;
}

void finalizeAreaMember(const MemberInfo &m, void *x, const TypeDeallocationParams *p) noexcept
{
    uint8_t *field = at(x, m);
    void **slot = reinterpret_cast<void **>(field);
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Enum:
    case MemberKind::Array: return;
    case MemberKind::Inline: finalizeInArea(m.nested(), field, p); return;
    case MemberKind::RecordArray:
        eachElement(m, field, [&](uint8_t *e) {
            finalizeInArea(m.nested(), e, p);
            return true;
        });
        return;
    case MemberKind::External:
    case MemberKind::Pointer:
        if (p->delete_pointers) {
            releaseAreaRecord(m.nested(), slot, p);
        }
        return;
    // Narrow and wide strings go back alike, since an area buffer is released by its address
    // without regard to what it holds.
    case MemberKind::String:
    case MemberKind::WideString:
    case MemberKind::UnboundedString: releaseToArea(slot); return;
    case MemberKind::OptionalString:
        if (p->delete_optional_members) {
            releaseToArea(slot);
        }
        return;
    case MemberKind::Optional:
        if (p->delete_optional_members) {
            releaseAreaRecord(m.nested(), slot, p);
        }
        return;
    case MemberKind::Sequence: releaseAreaSequence(*m.sequence, field, p); return;
    case MemberKind::OptionalSequence:
        // The null test is needed here because the sequence operations would be called on the
        // slot's target, unlike releaseToArea and releaseAreaRecord, which test it themselves.
        if (p->delete_optional_members && *slot != nullptr) {
            releaseAreaSequence(*m.sequence, *slot, p);
            releaseToArea(slot);
        }
        return;
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
    case MemberKind::BoundedStringSequence: releaseAreaSequence(*m.sequence, field, nullptr); return;
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: finalizeAreaMember(storedForm(m), x, p); return;
    }
}

/* Optional members copied into the area: an absent source leaves the
 * destination absent (its buffers given back); a present one is copied
 * into a destination reserved when absent. */
bool copyAreaOptional(const MemberInfo &m, uint8_t *to, VRAKInlineMemory *area, const uint8_t *from) noexcept
{
    void **slot = reinterpret_cast<void **>(to);
    const void *source = *reinterpret_cast<void *const *>(from);
    // A bounded optional keeps its full-size buffer over copies: a present destination is written
    // in place and an absent one is made with room for the bound, not for the present text.
    if (isBoundedOptional(m)) {
        char **text = reinterpret_cast<char **>(slot);
        if (source == nullptr) {
            releaseToArea(slot);
            return true;
        }
        if (*text == nullptr && (*text = areaString(area, m.bound)) == nullptr) {
            return false;
        }
        return copyAreaString(text, area, static_cast<const char *>(source), m.bound, false);
    }
    if (m.kind == MemberKind::OptionalString) {
        // The reallocating mode already covers both outcomes: a null source gives the old buffer
        // back and leaves the member absent, any other gets a buffer of its exact size.
        return copyAreaString(reinterpret_cast<char **>(slot), area, static_cast<const char *>(source),
                              ORX_XCDR_UNBOUNDED_SIZE_DEFAULT, true);
    }
    if (source == nullptr) {
        if (m.kind == MemberKind::Optional) {
            // An absent source clears the destination whole, at every depth, by the same two paths
            // initializeAreaOptional uses for a member it is not to keep.
            releaseAreaRecord(m.nested(), slot, &kReleaseAll);
        } else if (*slot != nullptr) {
            releaseAreaSequence(*m.sequence, *slot, &kReleaseAll);
            releaseToArea(slot);
        }
        return true;
    }
    if (*slot == nullptr) {
        // Nested optional members start absent and the copy adds those the source has, as in
        // copyMember. Storage is marked fresh because the reserved block has not been set up.
        const TypeAllocationParams fresh = {1, 0, 1};
        if (m.kind == MemberKind::Optional) {
            *slot = reserveInArea(area, m.nested().size);
            if (*slot == nullptr || !initializeInArea(m.nested(), *slot, area, &fresh)) {
                return false;
            }
        } else {
            *slot = reserveInArea(area, m.sequence->recordSize);
            if (*slot == nullptr || !setUpAreaSequence(m, *slot, area, &fresh)) {
                return false;
            }
        }
    }
    // By now the destination is present and initialized, whether it was held before or has just
    // been made, so one call serves both.
    return m.kind == MemberKind::Optional ? copyInArea(m.nested(), *slot, area, source)
                                          : m.sequence->copyInArea(*slot, area, source) != 0;
}

bool copyAreaMember(const MemberInfo &m, void *dst, VRAKInlineMemory *area, const void *src) noexcept
{
    uint8_t *to = at(dst, m);
    const uint8_t *from = at(src, m);
    // The kinds stored by value are dealt with first. Their field may be smaller than a pointer,
    // so the slot and the source pointer must not be read until these are out of the way.
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Enum:
    case MemberKind::Array: memcpy(to, from, m.size); return true;
    case MemberKind::Inline: return copyInArea(m.nested(), to, area, from);
    case MemberKind::RecordArray:
        return eachElement(m, to, [&](uint8_t *e) { return copyInArea(m.nested(), e, area, from + (e - to)); });
    default: break;
    }
    /* The other kinds hold a pointer. */
    void **slot = reinterpret_cast<void **>(to);
    // For the embedded sequence kinds this value means nothing and is not used; their cases go
    // back to the field addresses.
    const void *source = *reinterpret_cast<void *const *>(from);
    switch (m.kind) {
    // Already handled above; these labels keep the second switch complete over the kinds.
    case MemberKind::Plain:
    case MemberKind::Dummy:
    case MemberKind::Enum:
    case MemberKind::Array:
    case MemberKind::RecordArray:
    case MemberKind::Inline: return false;
    case MemberKind::External:
        // A missing target is made only when there is something to copy, so a null source fails
        // without reserving anything. Nested pointers and optional members start null, as in the
        // heap form.
        if (source != nullptr && *slot == nullptr) {
            const TypeAllocationParams fresh = {0, 0, 1};
            *slot = reserveInArea(area, m.nested().size);
            if (*slot == nullptr || !initializeInArea(m.nested(), *slot, area, &fresh)) {
                return false;
            }
        }
        return source != nullptr && copyInArea(m.nested(), *slot, area, source);
    case MemberKind::Pointer:
        // As on the heap, a plain pointer member needs both records in place and reserves nothing.
        return *slot != nullptr && source != nullptr && copyInArea(m.nested(), *slot, area, source);
    case MemberKind::String:
        return copyAreaString(reinterpret_cast<char **>(to), area, static_cast<const char *>(source), m.bound, false);
    case MemberKind::WideString:
        return copyAreaWideString(reinterpret_cast<ORXXCdrWchar **>(to), static_cast<const ORXXCdrWchar *>(source),
                                  m.bound);
    case MemberKind::UnboundedString:
        // In reallocating mode the bound is not consulted and a null source leaves a null string
        // and succeeds, unlike the bounded kind, for which a null source is an error.
        return copyAreaString(reinterpret_cast<char **>(to), area, static_cast<const char *>(source), m.bound, true);
    case MemberKind::OptionalString:
    case MemberKind::Optional:
    case MemberKind::OptionalSequence: return copyAreaOptional(m, to, area, from);
    case MemberKind::Sequence:
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
        return m.sequence->copyInArea != nullptr && m.sequence->copyInArea(to, area, from) != 0;
    case MemberKind::BoundedStringSequence: return copyAreaBoundedStringSequence(m, to, area, from);
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias: return copyAreaMember(storedForm(m), dst, area, src);
    }
    return false;
}

} // namespace

} // namespace zeph::xcdr::detail

extern "C" {
char *ORXXCdrAreaString_new(VRAKInlineMemory *area, uint32_t capacity) noexcept
{
    // The new string comes back empty with room for capacity characters. Null stands for a missing
    // area as well as for a failed reservation.
    return area != nullptr ? zeph::xcdr::detail::areaString(area, capacity) : nullptr;
}

uint8_t ORXXCdrAreaString_copy(char **destination, VRAKInlineMemory *area, const char *source, uint32_t bound,
                               uint8_t reallocate) noexcept
{
    // The two modes are those of copyAreaString, chosen by reallocate; the result is turned into 1
    // or 0 for C callers. In the reallocating mode a missing area is refused before the old buffer
    // is given back.
    return destination != nullptr && (area != nullptr || !reallocate) &&
                   zeph::xcdr::detail::copyAreaString(destination, area, source, bound, reallocate != 0)
               ? 1
               : 0;
}

void ORXXCdrAreaBuffer_release(void **buffer) noexcept
{
    // Takes the address of the caller's pointer, so that it can be cleared. A null address and a
    // null buffer are both accepted and do nothing.
    if (buffer != nullptr) {
        zeph::xcdr::detail::releaseToArea(buffer);
    }
}
}

namespace zeph::xcdr::detail {

bool initializeInArea(const TypeInfo &type, void *x, VRAKInlineMemory *area, const TypeAllocationParams *p) noexcept
{
    // The area has to outlive the record, since the strings, optional members and sequence buffers
    // set up below lie in it. A record set up here is to be ended with finalizeInArea, as finalize
    // would hand those buffers to the heap.
    if (x == nullptr || p == nullptr || area == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        storeInitialValue(type, x);
        return true;
    }
    const TypeAllocationParams branchParams = branchParameters(type, p);
    if (type.shape == Shape::Union) {
        // As in initialize the discriminator starts at 0 and every branch is set up, so each
        // bounded string branch takes its room from the area whether or not it is ever selected.
        memset(static_cast<uint8_t *>(x) + type.discriminatorOffset, 0, discriminatorSize(type));
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (!initializeAreaMember(type.members[i], x, area, &branchParams)) {
            return false;
        }
    }
    return true;
}

void finalizeInArea(const TypeInfo &type, void *x, const TypeDeallocationParams *p) noexcept
{
    if (x == nullptr || p == nullptr || isAlias(type)) {
        return;
    }
    // Walks every union branch, as the set-up did. The area itself stays in use; just the buffers
    // go back to it.
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        finalizeAreaMember(type.members[i], x, p);
    }
}

bool copyInArea(const TypeInfo &type, void *dst, VRAKInlineMemory *area, const void *src) noexcept
{
    // The destination must have been set up by initializeInArea, as bounded strings are copied
    // into buffers that already exist and replaced buffers are returned to an area.
    if (dst == nullptr || src == nullptr || area == nullptr) {
        return false;
    }
    if (isAlias(type)) {
        memmove(dst, src, type.size);
        return true;
    }
    if (type.shape == Shape::Union) {
        memcpy(static_cast<uint8_t *>(dst) + type.discriminatorOffset,
               static_cast<const uint8_t *>(src) + type.discriminatorOffset, discriminatorSize(type));
        const MemberInfo *m = selectedBranch(type, src);
        // Copies the one branch the source selects; without such a branch the discriminator alone
        // is the value and the copy succeeds.
        return m == nullptr || copyAreaMember(*m, dst, area, src);
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        if (!copyAreaMember(type.members[i], dst, area, src)) {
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
    // The lock is recursive because completing a type calls completeTypeCode again for its members
    // on the same thread. Being a local static it is made on first use, so a completion during the
    // start-up of other static objects finds it ready.
    static std::recursive_mutex lock;
    return lock;
}
// The number of completions now open on the thread that holds the lock. Together with the pending
// list it is read and changed only under completionLock, so neither needs to be atomic.
uint32_t g_depth = 0;
TypeState *g_pending = nullptr;

// The TypeCode fields take pointers to non-constant objects, while the primitive ones are
// constants; nothing here writes through the result.
ORXCdrTypeCode *mutablePrimitive(const ORXCdrTypeCode *tc) { return const_cast<ORXCdrTypeCode *>(tc); }

/* An unnamed string or sequence TypeCode of a member, set up afresh. */
ORXCdrTypeCode &unnamedType(ORXCdrTypeCode &tc, ORXCdrTCKind kind)
{
    // Cleared as a whole before the few fields are set, so what a kind does not use is 0. The
    // default index is the exception, as 0 would name the first member; -1 says there is none.
    memset(&tc, 0, sizeof(tc));
    tc.kind = kind;
    tc.defaultIndex = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&tc.annotations);
    return tc;
}

void fillSampleAccessInfo(const TypeInfo &type) noexcept
{
    TypeState &s = *type.state;
    // Callers hold the completion lock, so a relaxed read is enough here. Both the TypeCode
    // completion and sampleAccessInfo come this way, and the second to arrive finds the work done.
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
    if (type.shape == Shape::Enum) {
        /* One entry, at offset 0. */
        memset(&s.memberAccess[0], 0, sizeof(s.memberAccess[0]));
        sai.memberAccessInfos = s.memberAccess;
        s.sampleAccessFilled.store(true, std::memory_order_release);
        return;
    }
    // The discriminator takes the first entry and moves the branches up by one: with it at offset
    // 0 and branches at 8 and 24 the entries read 0, 8, 24. A structure has no such entry, so its
    // member i is entry i. For a union the array has to hold one entry more than it has members.
    if (type.shape == Shape::Union) {
        memset(&s.memberAccess[0], 0, sizeof(s.memberAccess[0]));
        s.memberAccess[slot++].offsets[0] = type.discriminatorOffset;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i, ++slot) {
        memset(&s.memberAccess[slot], 0, sizeof(s.memberAccess[slot]));
        s.memberAccess[slot].offsets[0] = type.members[i].offset;
    }
    sai.memberAccessInfos = (type.memberCount > 0) ? s.memberAccess : nullptr;
    // Stored last and with release, because sampleAccessInfo reads the flag without the lock and
    // returns the table at once when it is set.
    s.sampleAccessFilled.store(true, std::memory_order_release);
}

/* The XTypes hashed id of a member name (HashedId.h). */
uint32_t hashedMemberId(const char *name) noexcept { return hashedId(name); }

uint32_t memberId(const TypeInfo &type, uint32_t i) noexcept
{
    // The order of the tests decides: a union numbers its branches from 1, so the third has id 3,
    // even if its type asks for hashed ids. For a structure hashing wins over a table of explicit
    // ids, and without either the id is the index from 0.
    if (type.shape == Shape::Union) {
        return i + 1;
    }
    if ((type.typeFlags & TYPE_HASHED_IDS) != 0) {
        return hashedMemberId(type.members[i].name);
    }
    return type.memberIds != nullptr ? type.memberIds[i] : i;
}

/* The unnamed string TypeCode of the elements of a bounded string
 * sequence: one per bound in use, filled under the completion lock. */
ORXCdrTypeCode *boundedStringType(uint32_t bound) noexcept
{
    // A fixed array, because TypeCodes keep pointers to its entries and these must not move. A
    // bound met before returns the entry it already has; there is room for eight different bounds,
    // and a further one gets null.
    static ORXCdrTypeCode types[8];
    static uint32_t used = 0;
    for (uint32_t i = 0; i < used; ++i) {
        if (types[i].length == bound) {
            return &types[i];
        }
    }
    if (used == sizeof(types) / sizeof(types[0])) {
        return nullptr;
    }
    ORXCdrTypeCode &t = types[used++];
    memset(&t, 0, sizeof(t));
    t.kind = ORX_CDR_TK_STRING;
    t.defaultIndex = -1;
    t.length = bound;
    ORXXCdrTypeCodeAnnotations_initialize(&t.annotations);
    return &t;
}

/* The unnamed unbounded string TypeCode of string sequence elements. */
ORXCdrTypeCode *unboundedStringType() noexcept
{
    // One TypeCode serves all unbounded string sequences. It is filled by the initializer of the
    // static, which the language runs once even when several threads arrive together.
    static ORXCdrTypeCode tc = [] {
        ORXCdrTypeCode t;
        memset(&t, 0, sizeof(t));
        t.kind = ORX_CDR_TK_STRING;
        t.defaultIndex = -1;
        t.length = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
        ORXXCdrTypeCodeAnnotations_initialize(&t.annotations);
        return t;
    }();
    return &tc;
}

/* The further settings of an annotation block packed by
 * ORX_GENTYPE_SETTINGS; 0 keeps the initial values. */
void applySettings(ORXXCdrTypeCodeAnnotations &annotations, uint8_t settings) noexcept
{
    // The top bit marks the byte as given, so that kind 0 with flag 0 can be told from no
    // settings. For example 0x86 has the top bit, kind 2 in the low two bits and flag 1 in the
    // third, whereas 0x06 changes nothing.
    if ((settings & 0x80u) != 0) {
        annotations.auxKind = settings & 3u;
        annotations.auxFlag1 = (uint8_t)((settings >> 2) & 1u);
    }
}

/* The resource-class words of a type's block; the static TypeCode points
 * at the constant texts and is never finalized. */
void applyResourceClass(ORXXCdrTypeCodeAnnotations &annotations, const ResourceClassWords *words) noexcept
{
    if (words == nullptr) {
        return;
    }
    annotations.auxText1 = const_cast<char *>(words->className);
    annotations.auxText2 = const_cast<char *>(words->ownerClassName);
    // The flag is 1 exactly when there is no owner class name; the flag after it is set for any
    // type that has these words at all.
    annotations.auxFlag2 = words->ownerClassName == nullptr ? 1u : 0u;
    annotations.auxFlag3 = 1u;
}

/* The kinds of the prefixed families. */
void fillFamilyMember(const MemberInfo &m, ORXCdrTypeCodeMember &tm, ORXCdrTypeCode &unnamed,
                      const ORXXCdrTypeCodeNode *list) noexcept
{
    // Called by fillMember once the common fields and the initial annotations are set, so each
    // case adds just the type and what differs in its annotations. unnamed is the member's own
    // slot in the type's state, so its address stays valid for the TypeCode.
    switch (m.kind) {
    case MemberKind::Enum:
        // The default is the first enumerator, the value storeInitialValue gives a fresh record;
        // if the two differed, a default member would not compare equal to its described default.
        tm.type = completeTypeCode(m.nested(), list);
        tm.annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
        tm.annotations.defaultValue.value.enumValue = firstEnumerator(m.nested());
        break;
    case MemberKind::Array:
        memset(&unnamed, 0, sizeof(unnamed));
        unnamed.kind = ORX_CDR_TK_ARRAY;
        unnamed.defaultIndex = -1;
        unnamed.length = m.bound;
        unnamed.dimensionCount = 1;
        unnamed.contentType = const_cast<ORXCdrTypeCode *>(m.primitive);
        ORXXCdrTypeCodeAnnotations_initialize(&unnamed.annotations);
        tm.type = &unnamed;
        break;
    case MemberKind::RecordArray:
        memset(&unnamed, 0, sizeof(unnamed));
        unnamed.kind = ORX_CDR_TK_ARRAY;
        unnamed.defaultIndex = -1;
        unnamed.length = m.bound;
        unnamed.dimensionCount = 1;
        // The element type may itself be in completion further up; the address returned is enough
        // here, since nothing of the element's TypeCode is read in this case.
        unnamed.contentType = completeTypeCode(m.nested(), list);
        ORXXCdrTypeCodeAnnotations_initialize(&unnamed.annotations);
        tm.type = &unnamed;
        break;
    case MemberKind::Pointer: tm.type = completeTypeCode(m.nested(), list); break;
    case MemberKind::OptionalPrimitive:
        /* The whole range of its kind, and no default (an optional member
         * has none). */
        tm.type = mutablePrimitive(m.primitive);
        // The call sets range and default together, so the default has to be cleared after it and
        // not before.
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(m.primitive));
        memset(&tm.annotations.defaultValue, 0, sizeof(tm.annotations.defaultValue));
        break;
    case MemberKind::OptionalAlias:
        /* The alias's range (an alias of a primitive), never its default. */
        tm.type = completeTypeCode(m.nested(), list);
        // Only the two limits are taken over. The default value keeps its initial state from
        // fillMember, which is how an optional member without a default is described.
        tm.annotations.minValue = tm.type->annotations.minValue;
        tm.annotations.maxValue = tm.type->annotations.maxValue;
        break;
    default: break;
    }
}

void fillMember(const TypeInfo &type, uint32_t i, const ORXXCdrTypeCodeNode *list) noexcept
{
    const MemberInfo &m = type.members[i];
    TypeState &s = *type.state;
    ORXCdrTypeCodeMember &tm = s.members[i];
    memset(&tm, 0, sizeof(tm));
    tm.name = const_cast<char *>(m.name);
    tm.id = memberId(type, i);
    // Describes how the record holds the member. A pointer alias embedded by value is added later
    // in the inline case, when its TypeCode is known.
    tm.isPointer = (m.kind == MemberKind::External || m.kind == MemberKind::Pointer) ? 1 : 0;
    tm.bits = -1;
    const bool optional = m.kind == MemberKind::Optional || m.kind == MemberKind::OptionalString ||
                          m.kind == MemberKind::OptionalSequence || m.kind == MemberKind::OptionalPrimitive ||
                          m.kind == MemberKind::OptionalAlias;
    /* Union branches and optional members carry flag byte 0, keys the key
     * flag alone (a key is always present), the others the required flag. */
    tm.flags = (type.shape == Shape::Union || optional) ? 0 : ORX_CDR_MEMBER_FLAG_REQUIRED;
    // Replaces the flag rather than adding to it, and comes after the line above so that a key
    // member ends with the key flag alone.
    if ((m.flags & MEMBER_KEY) != 0) {
        tm.flags = ORX_CDR_MEMBER_FLAG_KEY;
    }
    tm.visibility = ORX_CDR_VISIBILITY_PUBLIC;
    tm.labelCount = m.labelCount;
    // The first label is kept in the member itself, and the array is named just for more than one:
    // labels {1} give label 1 and no array, {1, 2} give label 1 and an array of both.
    if (m.labelCount > 0) {
        tm.label = m.labels[0];
        tm.labels = (m.labelCount > 1) ? const_cast<int32_t *>(m.labels) : nullptr;
    }
    // Has to come before the switch, whose cases write defaults and ranges on top of the initial
    // annotations.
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
        /* A member of a one-member alias carries the alias's defaults; one
         * of a pointer alias is held through the pointer. */
        if (nested.shape == Shape::MemberAlias) {
            tm.isPointer = tm.type->isPointer;
            tm.annotations.defaultValue = tm.type->annotations.defaultValue;
            tm.annotations.minValue = tm.type->annotations.minValue;
            tm.annotations.maxValue = tm.type->annotations.maxValue;
        }
        /* A flag held as its value carries the range of its primitive. */
        if (nested.shape == Shape::AliasOfPrimitive || nested.shape == Shape::AliasOfAlias) {
            // An alias of an alias is followed one step to the alias of the primitive, as the
            // range belongs to the primitive kind and not to either name.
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
        // An optional string gets no kind defaults, for the same reason as the optional primitive:
        // absent is its initial value, not an empty text.
        if (!optional) {
            ORXXCdrTypeCodeAnnotations_setKindDefaults(&tm.annotations, ORXXCdrTypeCode_kindOf(&str));
        }
        break;
    }
    case MemberKind::Sequence:
    case MemberKind::OptionalSequence:
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence:
    case MemberKind::BoundedStringSequence: {
        ORXCdrTypeCode &seq = unnamedType(s.unnamed[i], ORX_CDR_TK_SEQUENCE);
        // The length is the bound of the sequence, or the default maximum for an unbounded one, so
        // the TypeCode states the same limit setUpSequence gives the sequence itself.
        seq.length = (uint32_t)absoluteMaximum(m);
        // Records need their own completion, which may come back here for a recursive type; the
        // string and primitive elements use shared TypeCodes that are ready at once.
        seq.contentType = m.kind == MemberKind::PrimitiveSequence       ? mutablePrimitive(m.primitive)
                          : m.kind == MemberKind::StringSequence        ? unboundedStringType()
                          : m.kind == MemberKind::BoundedStringSequence ? boundedStringType(m.bound)
                                                                        : completeTypeCode(m.nested(), list);
        seq.sampleAccessInfo = &ORXXCdr_g_sai_seq;
        /* Elements of a pointer alias are pointers: the interpreter reads
         * that from the sequence's own flag. */
        seq.isPointer = (seq.contentType != nullptr && seq.contentType->isPointer != 0) ? 1 : 0;
        tm.type = &seq;
        break;
    }
    case MemberKind::Enum:
    case MemberKind::Array:
    case MemberKind::Pointer:
    case MemberKind::OptionalPrimitive:
    case MemberKind::OptionalAlias:
    case MemberKind::RecordArray: fillFamilyMember(m, tm, s.unnamed[i], list); break;
    }
    // Comes after the switch because the cases may reset the annotations; the unit and the packed
    // settings follow for the same reason.
    if ((m.flags & MEMBER_NOT_SERIALIZED) != 0) {
        tm.annotations.memberSetting = 0;
    }
    tm.annotations.unit = const_cast<char *>(m.unit);
    applySettings(tm.annotations, m.settings);
}

/* An enumeration's enumerators, as members with their values. */
void fillEnumerators(const TypeInfo &type, ORXCdrTypeCode &tc) noexcept
{
    TypeState &s = *type.state;
    tc.memberCount = type.memberCount;
    tc.members = s.members;
    // Enumerators share the member array of the type's state, with the value in ordinal. They have
    // no type, id or label of their own, and those fields stay 0.
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        ORXCdrTypeCodeMember &tm = s.members[i];
        memset(&tm, 0, sizeof(tm));
        tm.name = const_cast<char *>(type.enumerators[i].name);
        tm.ordinal = type.enumerators[i].value;
        tm.bits = -1;
        tm.visibility = ORX_CDR_VISIBILITY_PUBLIC;
        ORXXCdrTypeCodeAnnotations_initialize(&tm.annotations);
    }
    tc.annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    // The same choice as for a member of this type, so the type and its members state one default.
    tc.annotations.defaultValue.value.enumValue = firstEnumerator(type);
}

void fillTypeCode(const TypeInfo &type, const ORXXCdrTypeCodeNode *list) noexcept
{
    TypeState &s = *type.state;
    ORXCdrTypeCode &tc = s.typeCode;
    // Starts from a cleared TypeCode, so it must run once per type and under the completion lock;
    // a second run would wipe a TypeCode others may already be reading.
    memset(&tc, 0, sizeof(tc));
    tc.kind = type.kindWord;
    tc.name = const_cast<char *>(type.typeCodeName);
    tc.defaultIndex = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&tc.annotations);
    // Both data representations are allowed for every type built here, aliases and enumerations
    // included.
    tc.annotations.allowedRepresentationMask = ORX_XCDR_REPRESENTATION_MASK_XCDR | ORX_XCDR_REPRESENTATION_MASK_XCDR2;
    switch (type.shape) {
    case Shape::Struct:
    case Shape::Union:
        // Types count as nested unless their flags mark them as top level.
        tc.annotations.isNested = (type.typeFlags & TYPE_TOP_LEVEL) != 0 ? 0 : 1;
        tc.memberCount = type.memberCount;
        tc.members = s.members;
        for (uint32_t i = 0; i < type.memberCount; ++i) {
            fillMember(type, i, list);
            // The default branch can have other labels too, so all of them are searched. If the
            // branch at index 2 carries the default label, the default index becomes 2; with none
            // it stays -1.
            for (uint32_t l = 0; l < type.members[i].labelCount; ++l) {
                if (type.members[i].labels[l] == ORX_CDR_UNION_DEFAULT_LABEL) {
                    tc.defaultIndex = (int32_t)i;
                }
            }
        }
        if (type.shape == Shape::Union) {
            // A union may name its own discriminator type; otherwise it follows the width used by
            // discriminatorSize, a long for four bytes and an octet for one, so the description
            // matches the record.
            tc.contentType = type.discriminator != nullptr
                                 ? completeTypeCode(type.discriminator(), list)
                                 : mutablePrimitive(wideUnion(type) ? &ORXXCdr_g_tc_long : &ORXXCdr_g_tc_octet);
        }
        // Either flag marks the type, but just the hashed-ids flag makes memberId compute ids from
        // names. The other states the property while the ids come from the table or the index.
        if ((type.typeFlags & (TYPE_HASHED_IDS | TYPE_AUTOID_FLAG)) != 0) {
            tc.annotations.isAutoidHash = 1;
        }
        break;
    case Shape::Enum: fillEnumerators(type, tc); break;
    case Shape::MemberAlias: {
        /* The aliased type is the one member's; so are its defaults. */
        fillMember(type, 0, list);
        const ORXCdrTypeCodeMember &value = s.members[0];
        tc.contentType = value.type;
        tc.isPointer = value.isPointer;
        tc.annotations.defaultValue = value.annotations.defaultValue;
        tc.annotations.minValue = value.annotations.minValue;
        tc.annotations.maxValue = value.annotations.maxValue;
        break;
    }
    case Shape::AliasOfPrimitive:
        tc.contentType = mutablePrimitive(type.aliasPrimitive);
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tc.annotations, ORXXCdrTypeCode_kindOf(type.aliasPrimitive));
        break;
    case Shape::AliasOfAlias: {
        // The target has to be completed first, as its content type, the primitive, decides the
        // range of this alias.
        ORXCdrTypeCode *target = completeTypeCode(type.aliasTarget(), list);
        tc.contentType = target;
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&tc.annotations, ORXXCdrTypeCode_kindOf(target->contentType));
        break;
    }
    case Shape::AliasOfArray: {
        // The array type has no member to belong to, so it uses the first unnamed slot of the
        // type's state. The alias then refers to it as its content.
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
    // Applied after the shape's own annotations, so that packed settings given for the type have
    // the last word.
    applySettings(tc.annotations, type.typeSettings);
    applyResourceClass(tc.annotations, type.resourceClass);
    fillSampleAccessInfo(type);
    tc.sampleAccessInfo = &s.sampleAccessInfo;
    // The plugin block carries the type's initialize and finalize functions, through which the
    // TypeCode's users set up and release records; everything else in it is reset.
    s.pluginInfo = ORXXCdrTypePluginInfo{};
    s.pluginInfo.initializeEx = type.initializeEx;
    s.pluginInfo.finalizeWithReturn = type.finalizeWithReturn;
    tc.typePluginInfo = &s.pluginInfo;
}

} // namespace

ORXCdrTypeCode *completeTypeCode(const TypeInfo &type, const ORXXCdrTypeCodeNode *list) noexcept
{
    TypeState &s = *type.state;
    // The path taken after the first use: no lock. The acquire pairs with the release at the end
    // of the outermost completion, so the TypeCode and all it refers to are seen complete.
    if (s.published.load(std::memory_order_acquire)) {
        return &s.typeCode;
    }
    std::lock_guard<std::recursive_mutex> guard(completionLock());
    // completed is set earlier than published and is read under the lock. It lets an inner call
    // use a type finished a moment ago within the same outermost completion, and a thread that
    // waited for the lock finds the work done.
    if (s.completed) {
        return &s.typeCode;
    }
    // The list names the types whose completion is open on this call chain. For a type A with a
    // sequence of A, the inner call finds A in it and returns its address, which ends the
    // recursion.
    for (const ORXXCdrTypeCodeNode *n = list; n != nullptr && n->typeCode != nullptr; n = n->next) {
        if (n->typeCode == &s.typeCode) {
            /* Being completed further up this call chain: the caller only
             * needs the address. */
            return &s.typeCode;
        }
    }
    // The node lives on this stack frame, so the list is valid just for the calls made below;
    // nothing may keep a pointer to it.
    const ORXXCdrTypeCodeNode node = {list, &s.typeCode};
    ++g_depth;
    fillTypeCode(type, &node);
    s.completed = true;
    s.nextPending = g_pending;
    g_pending = &s;
    // If A contains B, the depth goes to 2 for B and back to 1, where B waits in the list; once A
    // is done the depth is 0 and both are published. Publishing B earlier could show a reader a
    // reference into A while A is still being filled.
    if (--g_depth == 0) {
        for (TypeState *done = g_pending; done != nullptr; done = done->nextPending) {
            done->published.store(true, std::memory_order_release);
        }
        // The list is emptied under the same lock, so the next outermost completion does not
        // publish these types again.
        g_pending = nullptr;
    }
    return &s.typeCode;
}

ORXXCdrSampleAccessInfo *sampleAccessInfo(const TypeInfo &type) noexcept
{
    TypeState &s = *type.state;
    // Usable without completing the TypeCode, as the offsets come from the member table alone. The
    // flag is tested again under the lock in fillSampleAccessInfo, so two threads arriving
    // together fill the table once.
    if (!s.sampleAccessFilled.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> guard(completionLock());
        fillSampleAccessInfo(type);
    }
    return &s.sampleAccessInfo;
}

} // namespace zeph::xcdr::detail
