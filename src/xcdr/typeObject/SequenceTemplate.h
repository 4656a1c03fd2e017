/* The body of the typed sequence, included by the one .cpp that defines an
 * instantiation:
 *
 *     #include "xcdr/typeObject/SequenceTemplate.h"
 *     ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierSeq, DDS_XTypes_TypeIdentifier, RECORD)
 *
 * The element-handling kind (third argument) is what differs between
 * instantiations:
 *   RECORD        T_initialize_w_params, T_copy and T_finalize_w_params;
 *   VALUE         zero-filled elements, value copy, nothing finalized;
 *   VALUE_W_COPY  zero-filled elements, T_copy, nothing finalized.
 * ORX_XCDR_SEQUENCE_DEFINE_NO_GET matches ORX_XCDR_SEQUENCE_DECLARE_NO_GET.
 * ORX_XCDR_SEQUENCE_DEFINE_EX also names the log module (mask prefix, module
 * word, submodule bit) and the bad-parameter template, for libraries that
 * log under their own module; the default is the XCDR module, submodule 0x1.
 *
 * Each exported operation is a one-line extern "C" wrapper over the member
 * of zeph::xcdr::detail::Sequence<Traits> of the same name; the traits carry the
 * operation names used in log lines ("<SEQ>_set_maximum").
 */
#ifndef xcdr_typeObject_SequenceTemplate_h
#define xcdr_typeObject_SequenceTemplate_h

#ifndef __cplusplus
#error "SequenceTemplate.h is C++ only: include it from the .cpp of an instantiation"
#endif

#include <string.h>

#include <type_traits>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "xcdr/typeObject/Sequence.h"

/* Operation indexes into the traits' name table. */
// clang-format off
#define ORX_XCDR_SEQUENCE_OP_LIST(X, SEQ)                                                      \
    X(SEQ, initialize) X(SEQ, finalize) X(SEQ, get_maximum) X(SEQ, set_maximum)                \
    X(SEQ, get_length) X(SEQ, set_length) X(SEQ, ensure_length) X(SEQ, set_absolute_maximum)   \
    X(SEQ, get) X(SEQ, get_reference) X(SEQ, copy_no_alloc) X(SEQ, copy_no_allocI)             \
    X(SEQ, copy) X(SEQ, from_array) X(SEQ, to_array) X(SEQ, loan_contiguous)                   \
    X(SEQ, loan_discontiguous) X(SEQ, unloan) X(SEQ, get_contiguous_buffer)                    \
    X(SEQ, get_contiguous_bufferI) X(SEQ, get_discontiguous_buffer)                            \
    X(SEQ, get_discontiguous_bufferI) X(SEQ, has_ownership)                                    \
    X(SEQ, set_element_pointers_allocation) X(SEQ, get_element_pointers_allocation)            \
    X(SEQ, set_element_allocation_params) X(SEQ, get_element_allocation_params)                \
    X(SEQ, set_element_deallocation_params) X(SEQ, get_element_deallocation_params)            \
    X(SEQ, get_read_tokenI) X(SEQ, set_read_tokenI)
// clang-format on

namespace zeph::xcdr::detail {

// Expands the operation list to one enumerator per operation, OP_initialize being 0 and OP_COUNT
// the number of names. The SEQ argument is ignored here. The traits' NAMES table is expanded from
// the same list, so index and name stay in step when an operation is added or moved, provided only
// the list is edited.
#define ORX_XCDR_SEQUENCE_OP_ENUM(SEQ, OP) OP_##OP,
enum Op { ORX_XCDR_SEQUENCE_OP_LIST(ORX_XCDR_SEQUENCE_OP_ENUM, _) OP_COUNT };
#undef ORX_XCDR_SEQUENCE_OP_ENUM

/* Element handling of records: the element type's own operations. */
template <class T, auto Initialize, auto Copy, auto Finalize>
struct RecordOps {
    // Tells releaseBuffer to run the finalize loop over the buffer before freeing it. Without it,
    // whatever the elements hold would be lost with the buffer.
    static constexpr bool FINALIZES = true;
    // Makes set_maximum initialize new elements one at a time, passing the sequence's allocation
    // parameters to each.
    static constexpr bool ZERO_FILLS = false;
    static bool initialize(T *e, const TypeAllocationParams *p) noexcept { return Initialize(e, p) != 0; }
    // The element functions are template arguments, so they are bound at compile time. Comparing
    // with 0 accepts a copy function that answers a flag as well as one that answers a pointer.
    static bool copy(T *dst, const T *src) noexcept { return Copy(dst, src) != 0; }
    static void finalize(T *e, const TypeDeallocationParams *p) noexcept { Finalize(e, p); }
};

/* Element handling of values that hold nothing to release (flags, hashes). */
template <class T>
struct ValueOps {
    // Also holds for ValueOpsWithCopy, which derives from this struct: its element type must be
    // trivially copyable too, even though it supplies its own copy.
    static_assert(std::is_trivially_copyable_v<T>, "value elements are copied bytewise");
    // Lets releaseBuffer leave out its element loop at compile time, so freeing a large value
    // buffer costs no pass over the elements.
    static constexpr bool FINALIZES = false;
    /* A new buffer's elements are all zero bytes: one memset of the
     * buffer initializes them (initialize below is one element's). */
    static constexpr bool ZERO_FILLS = true;
    // The allocation parameters have no effect on values, so the allocation setters of a value
    // sequence change only what set_maximum checks and what the getters report.
    static bool initialize(T *e, const TypeAllocationParams *) noexcept
    {
        memset((void *)e, 0, sizeof(T));
        return true;
    }
    static bool copy(T *dst, const T *src) noexcept
    {
        memcpy((void *)dst, (const void *)src, sizeof(T));
        return true;
    }
    static void finalize(T *, const TypeDeallocationParams *) noexcept {}
};

/* Zero-filled like a value, copied by the element type's copy. */
template <class T, auto Copy>
struct ValueOpsWithCopy : ValueOps<T> {
    // Hides the base's bytewise copy. The choice is made statically through Ops::copy, not by a
    // virtual call, while initialize, finalize and both flags are inherited unchanged.
    static bool copy(T *dst, const T *src) noexcept { return Copy(dst, src) != 0; }
};

/* Traits: Seq, T, Ops, NAMES[OP_COUNT], logOn(), MODULE_WORD, badParameter(). */
template <class Tr>
struct Sequence {
    using Seq = typename Tr::Seq;
    using T = typename Tr::T;
    using Ops = typename Tr::Ops;

// The arguments after the template are evaluated only when logging is on, so they must have no
// side effects that the caller relies on. The ## before __VA_ARGS__ drops the comma for templates
// that take no argument, such as ORX_LOG_SEQUENCE_NOT_OWNER. The macro names Tr, so it works only
// inside this class and is undefined after it.
#define ORX_XCDR_SEQ_LOG(OP, TMPL, ...)                                                                                \
    do {                                                                                                               \
        if (Tr::logOn()) {                                                                                             \
            ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_ERROR, Tr::MODULE_WORD, __FILE__,       \
                                          __LINE__, Tr::NAMES[OP], (TMPL), ##__VA_ARGS__);                             \
        }                                                                                                              \
    } while (0)

    // Establishes what the operations below rely on: length <= maximum <= absolute_maximum, and an
    // owned buffer is contiguous with all `maximum` elements initialized, not just the first
    // `length`. Nothing held before is released, so this is meant for raw memory or for a record
    // that has already given up its buffer.
    static void setInitialValues(Seq *s) noexcept
    {
        s->contiguous_buffer = nullptr;
        s->discontiguous_buffer = nullptr;
        s->read_token1 = nullptr;
        s->read_token2 = nullptr;
        s->maximum = 0;
        s->length = 0;
        // The mark by which isInitialized recognises the record. While it is missing, the other
        // fields are treated as meaningless and lazyInitialize overwrites them.
        s->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
        // An empty sequence counts as owned although it has no buffer. This is what allows
        // set_maximum to allocate the first one; only loan clears the flag and only unloan sets it
        // again.
        s->owned = 1;
        s->element_allocation_params.allocate_pointers = 1;
        // New elements are made without their optional members, while the deallocation parameters
        // below ask for those members to be deleted. This covers optional members filled in after
        // the element was made.
        s->element_allocation_params.allocate_optional_members = 0;
        s->element_allocation_params.allocate_memory = 1;
        // The ceiling that set_maximum, set_length and loan check against until
        // set_absolute_maximum changes it.
        s->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
        s->element_deallocation_params.delete_pointers = 1;
        s->element_deallocation_params.delete_optional_members = 1;
    }

    static bool isInitialized(const Seq *s) noexcept { return s->init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER; }

    /* Completes a record that is not (yet) initialised; true when it was. */
    static bool lazyInitialize(Seq *s) noexcept
    {
        // The answer describes the record before the call. Callers use it as in
        // `lazyInitialize(self) && self->maximum != 0`: a record completed just now is known to be
        // empty, so the test on its state is skipped.
        if (isInitialized(s)) {
            return true;
        }
        setInitialValues(s);
        return false;
    }

    /* What a source counts as without being completed: an uninitialised
     * source is empty. */
    static uint32_t sourceLength(const Seq *src) noexcept { return isInitialized(src) ? src->length : 0; }
    // The source is const and cannot be completed in place, so the magic is checked at each read
    // instead. Reading src->maximum directly would take a stray value from a record never
    // initialized.
    static uint32_t sourceMaximum(const Seq *src) noexcept { return isInitialized(src) ? src->maximum : 0; }

    /* Finalizes every element of a buffer of `count` elements, then frees it. */
    static void releaseBuffer(T *buffer, uint32_t count, const TypeDeallocationParams *params) noexcept
    {
        // A sequence whose maximum is 0 has no buffer, so set_maximum can pass its old buffer here
        // without testing it first.
        if (buffer == nullptr) {
            return;
        }
        if constexpr (Ops::FINALIZES) {
            // `count` must be the buffer's maximum, not the sequence's length, because elements
            // beyond the length were initialized too and may still hold memory. With maximum 8 and
            // length 3, all 8 are finalized.
            for (uint32_t i = 0; i < count; ++i) {
                Ops::finalize(&buffer[i], params);
            }
        }
        ORXOsapiHeap_freeArray(buffer);
    }

    // Resets the record without looking at what it holds. A sequence that owns a buffer must go
    // through finalize first, otherwise the only pointer to that buffer is overwritten. Calling
    // this is optional for most operations, which complete the record on first use.
    static uint8_t initialize(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_initialize, Tr::badParameter(), "self");
            return 0;
        }
        setInitialValues(self);
        return 1;
    }

    // Not const, since asking for the maximum completes an uninitialized record. The cast loses
    // nothing: the operations here set maximum only from non-negative int32_t values. A null self
    // also answers 0, so the result alone does not tell it from an empty sequence.
    static int32_t get_maximum(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_maximum, Tr::badParameter(), "self");
            return 0;
        }
        return lazyInitialize(self) ? (int32_t)self->maximum : 0;
    }

    // Answers 0 for a null self, for a record completed by this very call and for an empty
    // sequence. Only the null case is logged.
    static int32_t get_length(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_length, Tr::badParameter(), "self");
            return 0;
        }
        return lazyInitialize(self) ? (int32_t)self->length : 0;
    }

    // The one place here that allocates or frees an element buffer: growing, shrinking and
    // finalize all end up in it. It builds the new buffer completely, copies the surviving
    // elements and only then swaps it in, so a failure leaves the old buffer, maximum and length
    // as they were. A successful change of size invalidates pointers obtained from get_reference
    // or the buffer getters.
    static uint8_t set_maximum(Seq *self, int32_t newMax) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_set_maximum, Tr::badParameter(), "self");
            return 0;
        }
        // The flag is tested only on a record that was already initialized, since a fresh one has
        // it set. The record is completed even when a later check makes the call fail.
        if (lazyInitialize(self) && !self->element_allocation_params.allocate_memory) {
            ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ASSERT_FAILURE_s, "allocate_memory must be true");
            return 0;
        }
        // Zero passes this test: it is the request by which finalize gives the buffer back.
        if (newMax < 0) {
            ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ASSERT_FAILURE_s, "max size must be positive");
            return 0;
        }
        if ((uint32_t)newMax > self->absolute_maximum) {
            ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ASSERT_FAILURE_s,
                             "new max cannot be larger than absolute maximum");
            return 0;
        }
        // A loaned buffer belongs to the lender, so it can be neither replaced nor freed here. The
        // check stands before the comparison with the current maximum, so on a loaned sequence
        // even a request for the same size fails.
        if (!self->owned) {
            ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ASSERT_FAILURE_s, "buffer must not be loaned");
            return 0;
        }
        const uint32_t newMaximum = (uint32_t)newMax;
        // Nothing is reallocated or reinitialized when the size already fits exactly, and the
        // length stays as it is. This also makes a second finalize a successful no-op.
        if (newMaximum == self->maximum) {
            return 1;
        }
        T *newBuffer = nullptr;
        if (newMaximum > 0) {
            /* Refuse a byte count that does not fit instead of allocating less. */
            size_t bytes = 0;
            // The check matters most where size_t has 32 bits: 0x20000000 elements of 8 bytes make
            // 0x100000000, which would wrap to 0. `bytes` holds the wrapped product after an
            // overflow, so the log line below tests the flag first and reports 0xFFFFFFFF for
            // anything that does not fit 32 bits.
            const bool overflow = __builtin_mul_overflow((size_t)newMaximum, sizeof(T), &bytes);
            if (overflow || !ORXOsapiHeap_allocateArray(&newBuffer, newMaximum, T)) {
                ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_MALLOC_FAILURE_d,
                                 (unsigned int)(overflow || bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes));
                return 0;
            }
            const TypeAllocationParams params = self->element_allocation_params;
            /* Values at once: a sample of a 64 KiB octet sequence, made
             * for each received sample a reader holds, would otherwise pay
             * a loop over every octet (the optimizer does not always fold
             * it into one memset). */
            if constexpr (Ops::ZERO_FILLS) memset((void *)newBuffer, 0, bytes);
            // Every slot up to the new maximum is initialized, not only those about to receive a
            // copy, because set_length can later expose them without touching them. For
            // zero-filled kinds the condition is false at once and the memset has done the work.
            for (uint32_t i = 0; !Ops::ZERO_FILLS && i < newMaximum; ++i) {
                if (!Ops::initialize(&newBuffer[i], &params)) {
                    ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ANY_FAILURE_s, "initialize_w_params");
                    releaseBuffer(newBuffer, newMaximum, &self->element_deallocation_params);
                    return 0;
                }
            }
        }
        // Shrinking cuts the length, growing keeps it. With length 5, a new maximum of 3 keeps 3
        // elements and drops the last two, while a new maximum of 10 keeps all 5 and leaves 5
        // initialized spare slots.
        const uint32_t kept = self->length < newMaximum ? self->length : newMaximum;
        // Reading the contiguous buffer alone is enough, because loaned sequences, the only ones
        // that can be discontiguous, were refused above. When the new maximum is 0, nothing is
        // kept and the null newBuffer is never touched.
        for (uint32_t i = 0; i < kept; ++i) {
            // Elements are copied, not moved, so old and new buffer each hold their own and the
            // old ones must still be finalized. For record elements, growing therefore costs one
            // full element copy per kept element.
            if (!Ops::copy(&newBuffer[i], &self->contiguous_buffer[i])) {
                ORX_XCDR_SEQ_LOG(OP_set_maximum, ORX_LOG_ANY_FAILURE_s, "copy contiguous buffer");
                releaseBuffer(newBuffer, newMaximum, &self->element_deallocation_params);
                return 0;
            }
        }
        // From here on nothing can fail. The old pointer and maximum are saved because the fields
        // are overwritten before the release, which needs the old maximum to finalize every old
        // element.
        T *oldBuffer = self->contiguous_buffer;
        const uint32_t oldMaximum = self->maximum;
        self->contiguous_buffer = newBuffer;
        self->maximum = newMaximum;
        self->length = kept;
        releaseBuffer(oldBuffer, oldMaximum, &self->element_deallocation_params);
        return 1;
    }

    // Releases the elements and the buffer but not the record, which stays initialized and can be
    // filled again. The absolute maximum, allocation policies and read tokens are kept. A loaned
    // sequence makes it fail, so unloan must come first.
    static uint8_t finalize(Seq *self) noexcept { return set_maximum(self, 0); }

    static uint8_t has_ownership(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_has_ownership, Tr::badParameter(), "self");
            return 0;
        }
        // A record completed by this call answers 1, as an empty sequence is its own owner. A null
        // self answers 0, which ensure_length then treats like a loan.
        return lazyInitialize(self) ? self->owned : 1;
    }

    // Sets the length and, only if the current maximum is too small, grows the buffer to `max`
    // rather than to `length`, leaving room for later growth. With maximum 4, ensure_length(6, 10)
    // gives maximum 10 and length 6; with maximum 6 or more the buffer stays and `max` is not
    // applied.
    static uint8_t ensure_length(Seq *self, int32_t length, int32_t max) noexcept
    {
        // `max` must cover `length`, even when the present buffer is already big enough and no
        // growth would be needed.
        if (length > max) {
            ORX_XCDR_SEQ_LOG(OP_ensure_length, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, max, length);
            return 0;
        }
        // This call also completes an uninitialized record, so the ownership test and the growth
        // below work on valid fields.
        const int32_t oldMax = get_maximum(self);
        // A length of 0 never allocates, whatever `max` says: ensure_length(0, 10) on an empty
        // sequence leaves it without a buffer.
        if (oldMax < length) {
            // Checked before growing so that a loaned sequence is reported as such. set_maximum
            // would refuse it as well, but with a less specific message.
            if (!has_ownership(self)) {
                ORX_XCDR_SEQ_LOG(OP_ensure_length, ORX_LOG_SEQUENCE_NOT_OWNER);
                return 0;
            }
            if (!set_maximum(self, max)) {
                ORX_XCDR_SEQ_LOG(OP_ensure_length, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, oldMax, max);
                return 0;
            }
        }
        // The maximum now covers the length, so set_length only stores it and does not call back
        // into this method. A negative length gets past the tests above and is refused here.
        if (!set_length(self, length)) {
            ORX_XCDR_SEQ_LOG(OP_ensure_length, ORX_LOG_SET_FAILURE_s, "length");
            return 0;
        }
        return 1;
    }

    // Within the current maximum only the counter changes: no element is initialized, cleared or
    // finalized. Beyond it, an owned sequence is grown to exactly the new length and a loaned one
    // fails.
    static uint8_t set_length(Seq *self, int32_t newLength) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_set_length, Tr::badParameter(), "self");
            return 0;
        }
        lazyInitialize(self);
        if (newLength < 0 || (uint32_t)newLength > self->absolute_maximum) {
            ORX_XCDR_SEQ_LOG(OP_set_length, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int32_t)self->absolute_maximum,
                             newLength);
            return 0;
        }
        // Elements that come back into view keep what they last held. Going from length 5 to 2 and
        // back to 5 shows the old elements 2 to 4 again, so a caller that wants fresh values must
        // reset them itself.
        if ((uint32_t)newLength <= self->maximum) {
            self->length = (uint32_t)newLength;
            return 1;
        }
        // Passing the length as maximum too gives an exact fit. ensure_length calls set_length
        // again after growing, and that call takes the branch above, so the mutual recursion ends
        // after one round. Adding elements one by one this way reallocates and copies on every
        // step; ensure_length with a larger `max` avoids that.
        return ensure_length(self, newLength, newLength);
    }

    // Changes only the ceiling for later growth and loans; the buffer and its elements are not
    // touched.
    static uint8_t set_absolute_maximum(Seq *self, int32_t newMax) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_set_absolute_maximum, Tr::badParameter(), "self");
            return 0;
        }
        // Keeps maximum <= absolute_maximum. With a maximum of 8, a new ceiling of 5 is refused,
        // while 8 is accepted and stops further growth. A record completed just now has maximum 0
        // and needs no test.
        if (lazyInitialize(self) && (uint32_t)newMax < self->maximum) {
            ORX_XCDR_SEQ_LOG(OP_set_absolute_maximum, ORX_LOG_ASSERT_FAILURE_s,
                             "new absolute max cannot be smaller than max");
            return 0;
        }
        self->absolute_maximum = (uint32_t)newMax;
        return 1;
    }

    /* Address of element i of a buffer known to exist, discontiguous first. */
    static T *elementAt(Seq *self, uint32_t i) noexcept
    {
        // In a discontiguous loan each slot is a pointer supplied by the lender, and it is
        // answered as it stands, null included.
        if (self->discontiguous_buffer != nullptr) {
            return self->discontiguous_buffer[i];
        }
        return self->contiguous_buffer != nullptr ? &self->contiguous_buffer[i] : nullptr;
    }

    /* A member template so that array element types (no `get`) still
     * instantiate the class. */
    template <class U = T>
    static U get(Seq *self, int32_t i) noexcept
    {
        lazyInitialize(self);
        // Unlike get_reference, a bad index does not end the call, since a result by value has no
        // way to signal failure. With length 3, index 7 is logged and element 0 comes back. A
        // caller that must tell the cases apart should use get_reference or check the length
        // first.
        if (i < 0 || (uint32_t)i >= self->length) {
            ORX_XCDR_SEQ_LOG(OP_get, ORX_LOG_ASSERT_FAILURE_s, "index out of bounds");
            i = 0;
        }
        /* A sequence with no buffer at all has no element 0 to fall back
         * to: the result is then a zero-filled element. */
        U result;
        memset((void *)&result, 0, sizeof(U));
        const T *element = elementAt(self, (uint32_t)i);
        if (element != nullptr) {
            // A bytewise copy, not Ops::copy: pointers inside the result still refer to what the
            // sequence's element holds. The caller must not finalize the result, and those
            // pointers last only as long as the element is left unchanged.
            memcpy((void *)&result, (const void *)element, sizeof(T));
        }
        return result;
    }

    // Gives access to the element in place, so writes through the pointer change the sequence. The
    // pointer stays good until the buffer is replaced or released by set_maximum, or until the
    // lender of a loaned buffer takes it back.
    static T *get_reference(Seq *self, int32_t i) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_reference, Tr::badParameter(), "self");
            return nullptr;
        }
        lazyInitialize(self);
        // The bound is the length, not the maximum: spare slots are initialized but cannot be
        // reached here until set_length includes them.
        if (i < 0 || (uint32_t)i >= self->length) {
            ORX_XCDR_SEQ_LOG(OP_get_reference, ORX_LOG_ASSERT_FAILURE_s, "index out of bounds");
            return nullptr;
        }
        return elementAt(self, (uint32_t)i);
    }

    // The element loop behind copy, copy_no_alloc and to_array. Neither pointer is checked for
    // null, and self->maximum is read before anything completes the record, so self must already
    // be initialized. The source may be uninitialized and then counts as empty.
    static uint8_t copy_no_allocI(Seq *self, const Seq *src) noexcept
    {
        const uint32_t length = sourceLength(src);
        // This test is what keeps the method from allocating: set_length below would otherwise
        // grow an owned sequence whose maximum is too small.
        if (self->maximum < length) {
            ORX_XCDR_SEQ_LOG(OP_copy_no_allocI, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int32_t)self->maximum,
                             (int32_t)length);
            return 0;
        }
        // The length changes before the elements are copied. If an element copy then fails, self
        // already has the source's length, with only the elements before the failing one fully
        // replaced.
        if (!set_length(self, (int32_t)length)) {
            ORX_XCDR_SEQ_LOG(OP_copy_no_allocI, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int32_t)self->absolute_maximum,
                             (int32_t)length);
            return 0;
        }
        // Must come before the buffer test, because an empty sequence normally has neither kind of
        // buffer and would be reported as an error there.
        if (length == 0) {
            return 1;
        }
        // Each side's layout is determined on its own, so a contiguous sequence can be copied into
        // a discontiguous loan and the other way round.
        const bool selfContiguous = self->contiguous_buffer != nullptr;
        const bool srcContiguous = src->contiguous_buffer != nullptr;
        if ((!selfContiguous && self->discontiguous_buffer == nullptr) ||
            (!srcContiguous && src->discontiguous_buffer == nullptr)) {
            ORX_XCDR_SEQ_LOG(OP_copy_no_allocI, ORX_LOG_ANY_FAILURE_s,
                             "Unexpected NULL discontiguous buffer in the sequence");
            return 0;
        }
        for (uint32_t i = 0; i < length; ++i) {
            T *dst = selfContiguous ? &self->contiguous_buffer[i] : self->discontiguous_buffer[i];
            const T *from = srcContiguous ? &src->contiguous_buffer[i] : src->discontiguous_buffer[i];
            // No message is logged here for a failing element copy; the caller learns of it only
            // from the result.
            if (!Ops::copy(dst, from)) {
                return 0;
            }
        }
        return 1;
    }

    // The checked form of copy_no_allocI: it handles null arguments and completes self, whose
    // maximum the inner method reads straight away.
    static uint8_t copy_no_alloc(Seq *self, const Seq *src) noexcept
    {
        if (self == nullptr || src == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_copy_no_alloc, Tr::badParameter(), self == nullptr ? "self" : "src");
            return 0;
        }
        lazyInitialize(self);
        // An owned self goes on even when it is too small, and copy_no_allocI then fails with the
        // space message. Only a loaned self that is too small stops here, reported as not being
        // the owner. Neither case allocates.
        if (self->owned || self->maximum >= sourceLength(src)) {
            return copy_no_allocI(self, src);
        }
        ORX_XCDR_SEQ_LOG(OP_copy_no_alloc, ORX_LOG_SEQUENCE_NOT_OWNER);
        return 0;
    }

    // Grows self only when its maximum is below the source's length, then copies in place. Answers
    // self, or null on failure. Read tokens, allocation policies and the absolute maximum of the
    // source are not carried over.
    static Seq *copy(Seq *self, const Seq *src) noexcept
    {
        if (self == nullptr || src == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_copy, Tr::badParameter(), self == nullptr ? "self" : "src");
            return nullptr;
        }
        lazyInitialize(self);
        // The new size is the source's maximum, not its length: with self at maximum 2 and a
        // source of length 3 and maximum 8, self ends with maximum 8 and length 3. Had self
        // started at maximum 4, it would have stayed at 4. A loaned self that is too small fails
        // in set_maximum.
        if (self->maximum < sourceLength(src) && !set_maximum(self, (int32_t)sourceMaximum(src))) {
            return nullptr;
        }
        return copy_no_alloc(self, src) ? self : nullptr;
    }

    // Shared by both loan operations: `op` chooses the buffer field to set as well as the name in
    // log lines, and the wrapper passes null for the other layout. The lender keeps ownership and
    // must keep the buffer alive until unloan.
    static uint8_t loan(Op op, Seq *self, T *contiguous, T **discontiguous, int32_t length, int32_t max) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(op, Tr::badParameter(), "self");
            return 0;
        }
        // A sequence that still has a buffer is refused, as its pointer would be overwritten. An
        // owned buffer has to go through finalize first, a loaned one through unloan.
        if (lazyInitialize(self) && self->maximum != 0) {
            ORX_XCDR_SEQ_LOG(op, ORX_LOG_ASSERT_FAILURE_s, "max size must be 0");
            return 0;
        }
        if (length < 0 || max < 0) {
            ORX_XCDR_SEQ_LOG(op, ORX_LOG_ASSERT_FAILURE_s, "negative argument");
            return 0;
        }
        if (length > max) {
            ORX_XCDR_SEQ_LOG(op, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, max, length);
            return 0;
        }
        // A null buffer is acceptable when max is 0. This is what lets from_array take a null
        // array of length 0.
        if (max > 0 && contiguous == nullptr && discontiguous == nullptr) {
            ORX_XCDR_SEQ_LOG(op, ORX_LOG_ASSERT_FAILURE_s, "NULL buffer can't have non-zero maximum");
            return 0;
        }
        if ((uint32_t)max > self->absolute_maximum) {
            ORX_XCDR_SEQ_LOG(op, ORX_LOG_ASSERT_FAILURE_s, "new max cannot be larger than absolute maximum");
            return 0;
        }
        if (op == OP_loan_contiguous) {
            self->contiguous_buffer = contiguous;
        } else {
            self->discontiguous_buffer = discontiguous;
        }
        self->length = (uint32_t)length;
        self->maximum = (uint32_t)max;
        // From now on set_maximum refuses to work, so the lender's buffer is never freed or
        // replaced. Operations that fit within the maximum still write into its elements.
        self->owned = 0;
        return 1;
    }

    // Only detaches the buffer. Its elements are neither finalized nor freed, which remains the
    // lender's task. Afterwards the sequence is empty and owned, so it can allocate again or take
    // another loan.
    static uint8_t unloan(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_unloan, Tr::badParameter(), "self");
            return 0;
        }
        // A record completed by this call cannot have a loan, so it fails the same way as an owned
        // sequence does.
        if (!lazyInitialize(self) || self->owned) {
            ORX_XCDR_SEQ_LOG(OP_unloan, ORX_LOG_ASSERT_FAILURE_s, "buffer must be loaned");
            return 0;
        }
        self->owned = 1;
        self->contiguous_buffer = nullptr;
        self->discontiguous_buffer = nullptr;
        self->maximum = 0;
        self->length = 0;
        return 1;
    }

    static uint8_t from_array(Seq *self, const T *array, int32_t length) noexcept
    {
        // The array is wrapped in a temporary sequence on the stack so that copy can do the work.
        // The record allocates nothing and holds only the loan, so returning early without unloan
        // leaks nothing.
        Seq borrowed;
        setInitialValues(&borrowed);
        /* The temporary only reads the array; the loan's signature is shared
         * with callers that hand over writable buffers. */
        if (!loan(OP_loan_contiguous, &borrowed, const_cast<T *>(array), nullptr, length, length)) {
            ORX_XCDR_SEQ_LOG(OP_from_array, ORX_LOG_ANY_FAILURE_s, "loan contiguous array");
            return 0;
        }
        // Because the loan's length and maximum are both `length`, a self that must grow gets
        // exactly that maximum: maximum 2 and an array of 5 end in maximum 5 and length 5. A
        // length of 0 empties self but keeps its buffer. A null self is caught inside copy.
        if (copy(self, &borrowed) == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_from_array, ORX_LOG_ANY_FAILURE_s, "copy array sequence");
            return 0;
        }
        // The elements have been copied by now, so a failure to unloan is logged without turning
        // the result into 0.
        if (!unloan(&borrowed)) {
            ORX_XCDR_SEQ_LOG(OP_from_array, ORX_LOG_ANY_FAILURE_s, "unloan contiguous array");
        }
        return 1;
    }

    static uint8_t to_array(Seq *self, T *array, int32_t length) noexcept
    {
        // The reverse of from_array: here the borrowed array is the destination, and `length` is
        // its capacity rather than the number of elements to expect.
        Seq borrowed;
        setInitialValues(&borrowed);
        if (!loan(OP_loan_contiguous, &borrowed, array, nullptr, length, length)) {
            ORX_XCDR_SEQ_LOG(OP_to_array, ORX_LOG_SET_FAILURE_s, "loan contiguous array");
            return 0;
        }
        // The array cannot grow, hence the call that never allocates. With room for 5 and a
        // sequence of 3, the first 3 slots are written and the last 2 left alone; the count is not
        // reported, so the caller needs get_length. A sequence of 6 fails before any slot is
        // written. The null test is here because copy_no_allocI does not make it.
        if (self == nullptr || !copy_no_allocI(&borrowed, self)) {
            ORX_XCDR_SEQ_LOG(OP_to_array, ORX_LOG_SET_FAILURE_s, "copying array sequence");
            return 0;
        }
        if (!unloan(&borrowed)) {
            ORX_XCDR_SEQ_LOG(OP_to_array, ORX_LOG_SET_FAILURE_s, "unloan contiguous array");
        }
        return 1;
    }

    // Null means an error, an empty sequence without a buffer or a discontiguous loan, so callers
    // that may meet such a loan have to ask for the other layout too. The pointer is not handed
    // over: the sequence or its lender still frees it.
    static T *get_contiguous_buffer(Op op, Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(op, Tr::badParameter(), "self");
            return nullptr;
        }
        return lazyInitialize(self) ? self->contiguous_buffer : nullptr;
    }

    // Gives the lender's own array of element pointers. It is null for every owned sequence, since
    // set_maximum builds contiguous buffers only.
    static T **get_discontiguous_buffer(Op op, Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_SEQ_LOG(op, Tr::badParameter(), "self");
            return nullptr;
        }
        return lazyInitialize(self) ? self->discontiguous_buffer : nullptr;
    }

    /* The setters complete an uninitialised record first, so that what they
     * store is not wiped by the next operation's lazy initialisation. */
    static uint8_t set_element_pointers_allocation(Seq *self, uint8_t allocate) noexcept
    {
        // Elements in an existing buffer were made under the old policy, and releasing them under
        // a new one could miss or wrongly release what their pointers refer to. The policy is
        // therefore fixed as long as the maximum is not 0.
        if (lazyInitialize(self) && self->maximum != 0) {
            ORX_XCDR_SEQ_LOG(OP_set_element_pointers_allocation, ORX_LOG_ASSERT_FAILURE_s,
                             "Pointers allocation policy can be configured only when the maximum "
                             "size of the sequence is 0");
            return 0;
        }
        self->element_allocation_params.allocate_pointers = allocate;
        // Both directions change together, so that what initialization allocates for an element is
        // also what finalization deletes.
        self->element_deallocation_params.delete_pointers = allocate;
        return 1;
    }

    // Replaces the allocation side only; unlike set_element_pointers_allocation it leaves the
    // deallocation parameters alone, so the caller must keep the two consistent. With
    // allocate_memory clear, set_maximum refuses every request, and the sequence can then get
    // elements only through a loan.
    static uint8_t set_element_allocation_params(Seq *self, const TypeAllocationParams *params) noexcept
    {
        if (params == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_set_element_allocation_params, Tr::badParameter(), "params");
            return 0;
        }
        if (lazyInitialize(self) && self->maximum != 0) {
            ORX_XCDR_SEQ_LOG(OP_set_element_allocation_params, ORX_LOG_ASSERT_FAILURE_s,
                             "Member allocation parameters can be configured only when the "
                             "maximum size of the sequence is 0");
            return 0;
        }
        self->element_allocation_params = *params;
        return 1;
    }

    static void get_element_allocation_params(const Seq *self, TypeAllocationParams *params) noexcept
    {
        // The record is const and is read as it stands, so it must have been initialized before;
        // only the output pointer is checked.
        if (params == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_element_allocation_params, Tr::badParameter(), "params");
            return;
        }
        *params = self->element_allocation_params;
    }

    // Allowed while a buffer exists, in contrast to the allocation setter, because these
    // parameters are read only when elements are released. The new values therefore also apply to
    // elements that are already there.
    static uint8_t set_element_deallocation_params(Seq *self, const TypeDeallocationParams *params) noexcept
    {
        if (params == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_set_element_deallocation_params, Tr::badParameter(), "params");
            return 0;
        }
        lazyInitialize(self);
        self->element_deallocation_params = *params;
        return 1;
    }

    static void get_element_deallocation_params(const Seq *self, TypeDeallocationParams *params) noexcept
    {
        if (params == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_element_deallocation_params, Tr::badParameter(), "params");
            return;
        }
        *params = self->element_deallocation_params;
    }

    // Hands back the two pointers stored by set_read_tokenI, or nulls if none were stored. If
    // either output is null, neither is written.
    static void get_read_tokenI(Seq *self, void **token1, void **token2) noexcept
    {
        lazyInitialize(self);
        if (token1 == nullptr || token2 == nullptr) {
            ORX_XCDR_SEQ_LOG(OP_get_read_tokenI, ORX_LOG_GET_FAILURE_s, "token (NULL)");
            return;
        }
        *token1 = self->read_token1;
        *token2 = self->read_token2;
    }

    // The tokens are stored as given, without being followed or freed by this class. They survive
    // set_maximum, finalize, loan and unloan; only setInitialValues clears them, which includes an
    // explicit initialize.
    static void set_read_tokenI(Seq *self, void *token1, void *token2) noexcept
    {
        if (!isInitialized(self)) {
            setInitialValues(self);
        }
        self->read_token1 = token1;
        self->read_token2 = token2;
    }

#undef ORX_XCDR_SEQ_LOG
};

} // namespace zeph::xcdr::detail

/* Element-handling kinds (third argument of the define macros). */
#define ORX_XCDR_SEQUENCE_ELEMENT_OPS_RECORD(T)                                                                        \
    ::zeph::xcdr::detail::RecordOps<T, &T##_initialize_w_params, &T##_copy, &T##_finalize_w_params>
// Needs no element functions, so it also suits types that have no copy or initialize operation of
// their own.
#define ORX_XCDR_SEQUENCE_ELEMENT_OPS_VALUE(T) ::zeph::xcdr::detail::ValueOps<T>
// Expects a function named after the type with the suffix _copy, which must be declared before the
// macro is used. No initialize or finalize function is needed.
#define ORX_XCDR_SEQUENCE_ELEMENT_OPS_VALUE_W_COPY(T) ::zeph::xcdr::detail::ValueOpsWithCopy<T, &T##_copy>

// Builds one entry of the NAMES table by joining adjacent string literals: for the sequence S and
// set_maximum this gives "S_set_maximum". The trailing comma separates it from the next entry.
#define ORX_XCDR_SEQUENCE_OP_NAME(SEQ, OP) #SEQ "_" #OP,

// Selected when HAS_GET is 1, by pasting that digit onto the macro name. The return type is the
// element itself, which is why this wrapper is kept apart from the others.
#define ORX_XCDR_SEQUENCE_GET_1(SEQ)                                                                                   \
    extern "C" SEQ##_Traits::T SEQ##_get(SEQ *self, int32_t i) noexcept                                                \
    {                                                                                                                  \
        return ::zeph::xcdr::detail::Sequence<SEQ##_Traits>::get(self, i);                                             \
    }
// Selected when HAS_GET is 0 and expands to nothing. Since get is a member template, it is then
// never instantiated for the element type.
#define ORX_XCDR_SEQUENCE_GET_0(SEQ)

/* The traits and the extern "C" wrappers of SEQ. */
#define ORX_XCDR_SEQUENCE_DEFINE_EX(SEQ, TYPE, KIND, HAS_GET, LOG_PREFIX, MODULE_WORD_, SUBMODULE_BIT, BAD_PARAMETER)  \
    static_assert(offsetof(SEQ, read_token1) == 2 * sizeof(void *) && offsetof(SEQ, maximum) == 4 * sizeof(void *) &&  \
                      offsetof(SEQ, init_magic) == 4 * sizeof(void *) + 8 &&                                           \
                      offsetof(SEQ, owned) == 4 * sizeof(void *) + 12 &&                                               \
                      offsetof(SEQ, element_allocation_params) == 4 * sizeof(void *) + 13 &&                           \
                      offsetof(SEQ, absolute_maximum) == 4 * sizeof(void *) + 16 &&                                    \
                      offsetof(SEQ, element_deallocation_params) == 4 * sizeof(void *) + 20,                           \
                  "sequence record layout");                                                                           \
    struct SEQ##_Traits {                                                                                              \
        using Seq = SEQ;                                                                                               \
        using T = TYPE;                                                                                                \
        using Ops = ORX_XCDR_SEQUENCE_ELEMENT_OPS_##KIND(TYPE);                                                        \
        static constexpr const char *NAMES[::zeph::xcdr::detail::OP_COUNT] = {                                         \
            ORX_XCDR_SEQUENCE_OP_LIST(ORX_XCDR_SEQUENCE_OP_NAME, SEQ)};                                                \
        static constexpr uint32_t MODULE_WORD = (MODULE_WORD_);                                                        \
        static bool logOn() noexcept                                                                                   \
        {                                                                                                              \
            return ORXLog_isOn(LOG_PREFIX##_g_instrumentationMask, LOG_PREFIX##_g_submoduleMask, ORX_LOG_BIT_ERROR,    \
                               (SUBMODULE_BIT), (const void *)nullptr);                                                \
        }                                                                                                              \
        static const struct ORXLogMessage *badParameter() noexcept { return (BAD_PARAMETER); }                         \
    };                                                                                                                 \
    using SEQ##_Impl = ::zeph::xcdr::detail::Sequence<SEQ##_Traits>;                                                   \
    extern "C" {                                                                                                       \
    uint8_t SEQ##_initialize(SEQ *self) noexcept { return SEQ##_Impl::initialize(self); }                              \
    uint8_t SEQ##_finalize(SEQ *self) noexcept { return SEQ##_Impl::finalize(self); }                                  \
    int32_t SEQ##_get_maximum(SEQ *self) noexcept { return SEQ##_Impl::get_maximum(self); }                            \
    uint8_t SEQ##_set_maximum(SEQ *self, int32_t new_max) noexcept { return SEQ##_Impl::set_maximum(self, new_max); }  \
    int32_t SEQ##_get_length(SEQ *self) noexcept { return SEQ##_Impl::get_length(self); }                              \
    uint8_t SEQ##_set_length(SEQ *self, int32_t new_length) noexcept                                                   \
    {                                                                                                                  \
        return SEQ##_Impl::set_length(self, new_length);                                                               \
    }                                                                                                                  \
    uint8_t SEQ##_ensure_length(SEQ *self, int32_t length, int32_t max) noexcept                                       \
    {                                                                                                                  \
        return SEQ##_Impl::ensure_length(self, length, max);                                                           \
    }                                                                                                                  \
    uint8_t SEQ##_set_absolute_maximum(SEQ *self, int32_t new_max) noexcept                                            \
    {                                                                                                                  \
        return SEQ##_Impl::set_absolute_maximum(self, new_max);                                                        \
    }                                                                                                                  \
    TYPE *SEQ##_get_reference(SEQ *self, int32_t i) noexcept { return SEQ##_Impl::get_reference(self, i); }            \
    uint8_t SEQ##_copy_no_alloc(SEQ *self, const SEQ *src) noexcept { return SEQ##_Impl::copy_no_alloc(self, src); }   \
    uint8_t SEQ##_copy_no_allocI(SEQ *self, const SEQ *src) noexcept { return SEQ##_Impl::copy_no_allocI(self, src); } \
    SEQ *SEQ##_copy(SEQ *self, const SEQ *src) noexcept { return SEQ##_Impl::copy(self, src); }                        \
    uint8_t SEQ##_from_array(SEQ *self, const TYPE *array, int32_t length) noexcept                                    \
    {                                                                                                                  \
        return SEQ##_Impl::from_array(self, array, length);                                                            \
    }                                                                                                                  \
    uint8_t SEQ##_to_array(SEQ *self, TYPE *array, int32_t length) noexcept                                            \
    {                                                                                                                  \
        return SEQ##_Impl::to_array(self, array, length);                                                              \
    }                                                                                                                  \
    uint8_t SEQ##_loan_contiguous(SEQ *self, TYPE *buffer, int32_t new_length, int32_t new_max) noexcept               \
    {                                                                                                                  \
        return SEQ##_Impl::loan(::zeph::xcdr::detail::OP_loan_contiguous, self, buffer, nullptr, new_length, new_max); \
    }                                                                                                                  \
    uint8_t SEQ##_loan_discontiguous(SEQ *self, TYPE **buffer, int32_t new_length, int32_t new_max) noexcept           \
    {                                                                                                                  \
        return SEQ##_Impl::loan(::zeph::xcdr::detail::OP_loan_discontiguous, self, nullptr, buffer, new_length,        \
                                new_max);                                                                              \
    }                                                                                                                  \
    uint8_t SEQ##_unloan(SEQ *self) noexcept { return SEQ##_Impl::unloan(self); }                                      \
    TYPE *SEQ##_get_contiguous_buffer(SEQ *self) noexcept                                                              \
    {                                                                                                                  \
        return SEQ##_Impl::get_contiguous_buffer(::zeph::xcdr::detail::OP_get_contiguous_buffer, self);                \
    }                                                                                                                  \
    TYPE *SEQ##_get_contiguous_bufferI(SEQ *self) noexcept                                                             \
    {                                                                                                                  \
        return SEQ##_Impl::get_contiguous_buffer(::zeph::xcdr::detail::OP_get_contiguous_bufferI, self);               \
    }                                                                                                                  \
    TYPE **SEQ##_get_discontiguous_buffer(SEQ *self) noexcept                                                          \
    {                                                                                                                  \
        return SEQ##_Impl::get_discontiguous_buffer(::zeph::xcdr::detail::OP_get_discontiguous_buffer, self);          \
    }                                                                                                                  \
    TYPE **SEQ##_get_discontiguous_bufferI(SEQ *self) noexcept                                                         \
    {                                                                                                                  \
        return SEQ##_Impl::get_discontiguous_buffer(::zeph::xcdr::detail::OP_get_discontiguous_bufferI, self);         \
    }                                                                                                                  \
    uint8_t SEQ##_has_ownership(SEQ *self) noexcept { return SEQ##_Impl::has_ownership(self); }                        \
    uint8_t SEQ##_set_element_pointers_allocation(SEQ *self, uint8_t allocate) noexcept                                \
    {                                                                                                                  \
        return SEQ##_Impl::set_element_pointers_allocation(self, allocate);                                            \
    }                                                                                                                  \
    uint8_t SEQ##_get_element_pointers_allocation(const SEQ *self) noexcept                                            \
    {                                                                                                                  \
        return self->element_allocation_params.allocate_pointers;                                                      \
    }                                                                                                                  \
    uint8_t SEQ##_set_element_allocation_params(SEQ *self, const struct TypeAllocationParams *params) noexcept         \
    {                                                                                                                  \
        return SEQ##_Impl::set_element_allocation_params(self, params);                                                \
    }                                                                                                                  \
    void SEQ##_get_element_allocation_params(const SEQ *self, struct TypeAllocationParams *params) noexcept            \
    {                                                                                                                  \
        SEQ##_Impl::get_element_allocation_params(self, params);                                                       \
    }                                                                                                                  \
    uint8_t SEQ##_set_element_deallocation_params(SEQ *self, const struct TypeDeallocationParams *params) noexcept     \
    {                                                                                                                  \
        return SEQ##_Impl::set_element_deallocation_params(self, params);                                              \
    }                                                                                                                  \
    void SEQ##_get_element_deallocation_params(const SEQ *self, struct TypeDeallocationParams *params) noexcept        \
    {                                                                                                                  \
        SEQ##_Impl::get_element_deallocation_params(self, params);                                                     \
    }                                                                                                                  \
    void SEQ##_get_read_tokenI(SEQ *self, void **token1, void **token2) noexcept                                       \
    {                                                                                                                  \
        SEQ##_Impl::get_read_tokenI(self, token1, token2);                                                             \
    }                                                                                                                  \
    void SEQ##_set_read_tokenI(SEQ *self, void *token1, void *token2) noexcept                                         \
    {                                                                                                                  \
        SEQ##_Impl::set_read_tokenI(self, token1, token2);                                                             \
    }                                                                                                                  \
    }                                                                                                                  \
    ORX_XCDR_SEQUENCE_GET_##HAS_GET(SEQ)

/* The usual forms: XCDR module, submodule bit 0x1. */
#define ORX_XCDR_SEQUENCE_SUBMODULE_MASK 0x1u
// Use it in one .cpp per sequence: the wrappers are ordinary external functions, and a second
// expansion elsewhere would define them twice. KIND is pasted into the name of an element-handling
// macro, so it must be exactly RECORD, VALUE or VALUE_W_COPY.
#define ORX_XCDR_SEQUENCE_DEFINE(SEQ, T, KIND)                                                                         \
    ORX_XCDR_SEQUENCE_DEFINE_EX(SEQ, T, KIND, 1, ORXXCdrLog, ORX_LOG_MODULE_XCDR, ORX_XCDR_SEQUENCE_SUBMODULE_MASK,    \
                                ORX_LOG_BAD_PARAMETER_s)
// For element types that cannot be returned by value, such as arrays. Elements are then read
// through get_reference, the buffer getters or to_array.
#define ORX_XCDR_SEQUENCE_DEFINE_NO_GET(SEQ, T, KIND)                                                                  \
    ORX_XCDR_SEQUENCE_DEFINE_EX(SEQ, T, KIND, 0, ORXXCdrLog, ORX_LOG_MODULE_XCDR, ORX_XCDR_SEQUENCE_SUBMODULE_MASK,    \
                                ORX_LOG_BAD_PARAMETER_s)

#endif /* xcdr_typeObject_SequenceTemplate_h */
