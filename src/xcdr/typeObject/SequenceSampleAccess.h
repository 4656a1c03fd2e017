/* The sequence callbacks of the generated records: how the serialization
 * interpreter reads, sizes and writes a typed sequence (Sequence.h) held in
 * a sample, whatever its element type. They are the getSequenceBuffer and
 * setSequenceLength entries of ORXXCdr_g_sai_seq, the sample access info of
 * every sequence TypeCode of the generated types, and so take the
 * interpreter's callback argument lists (xcdr/typeCode/SampleAccessInfo.h):
 * the arguments they do not use are named as such below.
 *
 * Where a member's record lies: at `offset` in the sample, except for an
 * optional member (a member record with neither the key nor the required
 * flag and no union labels), whose sample holds at that offset a pointer to
 * the record, null when the member is absent. Without a member record the
 * record lies at the offset.
 *
 * The result record (struct ORXXCdrSequenceBufferResult of the interpreter)
 * is cleared first; its isNull is set only for an absent optional member,
 * its buffer is the element buffer or null.
 *
 * Element size: the first type size of the element TypeCode's sample
 * access info, else the in-memory size of its kind (aliases followed).
 *
 * Failures are logged under the XCDR module when its masks have the error
 * bit and submodule bit 0x1.
 */
#ifndef xcdr_typeObject_SequenceSampleAccess_h
#define xcdr_typeObject_SequenceSampleAccess_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
struct ORXCdrTypeCodeMember;

/* The layout every typed sequence shares, under the name of the record
 * these callbacks create. */
ORX_XCDR_SEQUENCE_RECORD(ORXXCdrShortSeq, uint8_t)

/* Reports the member's sequence: *length (when length is not null) its
 * length and the result's buffer its elements. An absent optional member
 * sets isNull. A record never initialised (its magic not set) counts as
 * an empty sequence. A loaned discontiguous buffer is reported with
 * elementsArePointers set and the array of element pointers as buffer.
 * elementIndex, typeCode, allocateIfNull and userContext are unused. */
ORXDllExport void ORXXCdrSequence_getMemberBuffer(void *result, void *sample, uint32_t *length, uint32_t offset,
                                                  uint32_t elementIndex, const struct ORXCdrTypeCode *typeCode,
                                                  const struct ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                                                  void *userContext) ORX_NOEXCEPT;

/* Sets the member's sequence to `count` elements and gives its buffer,
 * which has room for that many: *failed is 1 on failure, else 0.
 * sequenceTypeCode is the member's sequence TypeCode (contentType the
 * element TypeCode, length the bound).
 *
 * - An absent optional member: with allocateIfAbsent clear, *failed is 0
 *   and the result's isNull 1; otherwise a record is created with
 *   ORXXCdrSequence_createOrTrimFromTc and its address stored in the
 *   sample.
 * - An owned record is recreated (elements released, a new buffer of
 *   initialised elements) when sizeToCount is set and count differs from
 *   its maximum, or when its maximum is below count; it is then sized to
 *   count under sizeToCount, else to the bound. An unbounded sequence
 *   (bound at or above the interpreter's unbounded size) is always sized
 *   to count, since its bound is no capacity: so a sequence the caller
 *   does not ask to size exactly still gets room for count elements.
 *   A record recreated keeps none of its elements.
 * - A loaned buffer is never freed or replaced: a count within its maximum
 *   only sets the length, a larger one fails.
 * - A count above the bound or the record's absolute maximum fails and
 *   leaves the record as it was.
 * - initializeElements with a non-zero count: the element type's
 *   initializeEx(element, 0, 0) runs on each of the first count elements,
 *   reusing what each holds: strings and sequences are emptied in place,
 *   optional blocks an element held are finalized and freed (none is
 *   dropped); the first failure fails the call (the length then stays
 *   unchanged).
 * userContext is unused. */
ORXDllExport void ORXXCdrSequence_setMemberElementCount(void *result, uint8_t *failed, void *sample, uint32_t count,
                                                        uint32_t offset, const struct ORXCdrTypeCode *sequenceTypeCode,
                                                        const struct ORXCdrTypeCodeMember *member,
                                                        uint8_t allocateIfAbsent, uint8_t sizeToCount,
                                                        uint8_t initializeElements, void *userContext) ORX_NOEXCEPT;

/* Creates a record (sequence null) or empties and refills the one given,
 * and answers it, or null on failure.
 *
 * A given record is emptied first: its elements are finalised through the
 * element type's finalizeWithReturn (a failing one is logged and skipped),
 * or, for string and wide-string elements, the non-null ones are freed;
 * then the buffer is freed and maximum and length set to 0. A new record
 * is an owned empty sequence (magic set, element allocation parameters
 * pointers 1, optional members 0, memory 1; deallocation parameters 1, 1;
 * absolute maximum 0x7FFFFFFF). Then a buffer of `count` elements
 * (sizeToCount set) or `bound` elements is allocated, each element
 * initialised through initializeEx(element, allocatePointers, 1) (a
 * failing one is logged and the rest still initialised) or zeroed; the
 * answer has that maximum and length 0. A capacity of 0 allocates nothing.
 *
 * Failures: capacity times element size above 0x7FFFFFFF (computed
 * without overflow), an element size that is not known, or an allocation
 * the heap refuses: a record created by this call is freed, a record given
 * by the caller is kept, emptied; null. A given record whose buffer is
 * loaned is refused untouched (null): its buffer is not this code's to
 * free. A given record never initialised is completed as an empty one. */
ORXDllExport struct ORXXCdrShortSeq *ORXXCdrSequence_createOrTrimFromTc(struct ORXXCdrShortSeq *sequence,
                                                                        uint32_t bound,
                                                                        const struct ORXCdrTypeCode *elementTypeCode,
                                                                        uint32_t count, uint8_t sizeToCount,
                                                                        uint8_t allocatePointers) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_typeObject_SequenceSampleAccess_h */
