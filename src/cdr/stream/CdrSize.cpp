/* Serialized sizes of collections whose element sizes are not fixed.
 *
 * Every size is for a value starting at currentAlignment (its offset from
 * the alignment origin) and includes the padding in front of it. Maximum
 * sizes of long arrays are found arithmetically: an element's maximum size
 * depends only on its starting offset modulo 8, so once a starting phase
 * repeats the remaining elements are whole periods plus a short tail.
 * Sizes saturate at ORX_CDR_MAX_SERIALIZED_SIZE (unbounded or too large).
 * No stream is touched.
 */
#include "cdr/stream/CdrArray.h"

#include <string.h>

#include "cdr/stream/CdrArray_impl.h"

namespace {

const uint32_t CAP = ORX_CDR_MAX_SERIALIZED_SIZE;

/* Every size is summed in 64 bits and saturated at the cap: a size never
 * wraps into a small number. */
uint32_t sat(uint64_t size) { return size > CAP ? CAP : (uint32_t)size; }

// The outer mask turns a result of 4 into 0 for offsets that are already aligned: offset 5 gives
// 3, offset 8 gives 4 & 3 = 0.
uint32_t paddingTo4(uint32_t offset) { return (4u - (offset & 3u)) & 3u; }

/* Element maximum sizes through either callback form. */
struct MaxSizer {
    // The public functions below set exactly one of plain and extended and leave the other null.
    ORXCdrTypeGetMaxSizeSerializedFunction plain;
    ORXCdrTypeGetMaxSizeSerializedExFunction extended;
    // Passed on to the extended form only; the plain form has no parameter for it.
    void *context;
    int32_t includeEncapsulation;
    uint16_t encapsulationId;
    void *endpointData;

    // The offset is where the element would start, so the result includes the padding needed
    // there. A non-null plain wins, so a caller that wants the extended form has to leave plain
    // null.
    uint32_t at(uint32_t offset) const
    {
        return plain != nullptr ? plain(endpointData, includeEncapsulation, encapsulationId, offset)
                                : extended(endpointData, context, includeEncapsulation, encapsulationId, offset);
    }
};

// Walks elements until a starting phase comes back, then adds whole periods at once. Take ten
// elements that pad to 4 and hold 9 bytes, from offset 0: the walk adds 9, 12 and 12, total 33.
// Phase 1 was first seen at index 1 with total 9, so a period is 2 elements and 24 bytes. Three
// periods give total 105 and index 9, and the last element adds 12, which makes 117.
uint32_t arrayMaxSize(const MaxSizer &sizer, uint32_t currentAlignment, uint32_t count)
{
    // Both tables are indexed by phase: the index of the first element that started there, -1 if
    // none did, and the total before that element. With eight phases, the first loop makes at most
    // eight callback calls and the tail at most seven, however large count is.
    int64_t firstIndex[8];
    uint32_t totalAt[8];
    for (int p = 0; p < 8; ++p) {
        firstIndex[p] = -1;
        totalAt[p] = 0;
    }
    uint64_t total = 0;
    uint32_t i = 0;
    while (i < count && total < CAP) {
        // The cast may drop high bits of the sum, but the low three bits that form the phase
        // survive it.
        const uint32_t phase = (uint32_t)(currentAlignment + total) & 7u;
        if (firstIndex[phase] >= 0) {
            const uint32_t period = i - (uint32_t)firstIndex[phase];
            const uint64_t perPeriod = total - totalAt[phase];
            // The division rounds down, so i never passes count. Elements of size 0 also end here:
            // the phase repeats at once with period 1 and nothing to add, and k takes up all the
            // remaining elements.
            const uint64_t k = (count - i) / period;
            // Both factors fit in 32 bits, so the product plus the old total cannot overflow 64
            // bits.
            total += k * perPeriod;
            i += (uint32_t)(k * period);
            break;
        }
        firstIndex[phase] = i;
        // The loop condition keeps total below CAP here, so the narrowing loses nothing.
        totalAt[phase] = (uint32_t)total;
        total += sizer.at(currentAlignment + (uint32_t)total);
        ++i;
    }
    // Fewer elements than one period are left. They are measured one by one because the sizes
    // inside a period can differ. If the jump already reached CAP, the loop does not run.
    for (; i < count && total < CAP; ++i) {
        total += sizer.at(currentAlignment + (uint32_t)total);
    }
    return sat(total);
}

uint32_t sequenceMaxSize(const MaxSizer &sizer, uint32_t currentAlignment, uint32_t maximum)
{
    // The header is the length word with its padding, and the elements are measured from the
    // offset behind it. From offset 6 the header is 2 + 4 = 6 and the first element starts at 12.
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    return sat((uint64_t)header + arrayMaxSize(sizer, currentAlignment + header, maximum));
}

/* One narrow string of at most maxLength bytes (terminator included) at
 * offset: padding, length word and bytes, saturated at the cap. */
uint32_t narrowMax(uint32_t offset, uint32_t maxLength)
{
    // The sum is widened before maxLength is added, so a bound near the 32-bit limit saturates
    // instead of wrapping.
    const uint64_t size = (uint64_t)paddingTo4(offset) + 4u + maxLength;
    return size > CAP ? CAP : (uint32_t)size;
}

// Length word plus 4 bytes a unit, without padding. The result is a multiple of 4, so wide strings
// that follow one another need padding only before the first.
uint64_t wideMax(uint32_t maxLength) { return 4u + 4ull * maxLength; }

/* Size of one actual string starting at offset, padding included. */
uint64_t stringSize(uint32_t offset, const void *string, int32_t kind)
{
    // "abc" at offset 5 takes 3 bytes of padding, 4 for the length word and 4 for the text with
    // its terminator, 11 in all. A null narrow string adds no text bytes, since it is written as
    // length 0 alone.
    uint64_t size = paddingTo4(offset) + 4u;
    if (kind == ORX_CDR_STRING_KIND_WIDE) {
        size_t units = 0;
        if (string != nullptr) {
            const ORXCdrWchar *w = (const ORXCdrWchar *)string;
            while (w[units] != 0) {
                ++units;
            }
        }
        size += 4ull * (units + 1);
    } else if (string != nullptr) {
        size += (uint64_t)strlen((const char *)string) + 1u;
    }
    return size;
}

// With throughPointers each entry is the address of a string pointer; otherwise it is the string
// pointer itself. Each string is measured at the offset the previous ones lead to, as its padding
// depends on their lengths.
uint32_t stringsSize(uint32_t currentAlignment, uint32_t count, const void *strings, bool throughPointers, int32_t kind)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < count && total < CAP; ++i) {
        const void *element;
        if (throughPointers) {
            const void *const *slot = ((const void *const *const *)strings)[i];
            // A null slot is counted like a null string, so sizing does not fail on it, while
            // serializing such an array does.
            element = slot != nullptr ? *slot : nullptr;
        } else {
            element = ((const void *const *)strings)[i];
        }
        total += stringSize(currentAlignment + (uint32_t)total, element, kind);
    }
    return sat(total);
}

// Elements come either from a contiguous block walked by stride or, when pointers is given, from a
// pointer table; in that case elements and stride are not used.
uint32_t elementsSize(uint32_t currentAlignment, uint32_t count, uint32_t stride, const void *elements,
                      const void *const *pointers, ORXCdrTypeGetSerializedSizeFunction size,
                      int32_t includeEncapsulation, uint16_t encapsulationId, void *endpointData)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < count && total < CAP; ++i) {
        // The index is widened before the multiplication so that the byte offset is not computed
        // in 32 bits.
        const void *element = pointers != nullptr ? pointers[i] : (const char *)elements + (size_t)i * stride;
        total += size(endpointData, includeEncapsulation, encapsulationId, currentAlignment + (uint32_t)total, element);
    }
    return sat(total);
}

} // namespace

uint32_t ORXCdrType_getNonPrimitiveArrayMaxSizeSerialized(uint32_t currentAlignment, uint32_t count,
                                                          ORXCdrTypeGetMaxSizeSerializedFunction maxSize,
                                                          int32_t includeEncapsulation, uint16_t encapsulationId,
                                                          void *endpointData) ORX_NOEXCEPT
{
    const MaxSizer sizer = {maxSize, nullptr, nullptr, includeEncapsulation, encapsulationId, endpointData};
    return arrayMaxSize(sizer, currentAlignment, count);
}

uint32_t ORXCdrType_getNonPrimitiveArrayMaxSizeSerializedEx(void *context, uint32_t currentAlignment, uint32_t count,
                                                            ORXCdrTypeGetMaxSizeSerializedExFunction maxSizeEx,
                                                            int32_t includeEncapsulation, uint16_t encapsulationId,
                                                            void *endpointData) ORX_NOEXCEPT
{
    const MaxSizer sizer = {nullptr, maxSizeEx, context, includeEncapsulation, encapsulationId, endpointData};
    return arrayMaxSize(sizer, currentAlignment, count);
}

uint32_t ORXCdrType_getNonPrimitiveSequenceMaxSizeSerialized(uint32_t currentAlignment, uint32_t maximum,
                                                             ORXCdrTypeGetMaxSizeSerializedFunction maxSize,
                                                             int32_t includeEncapsulation, uint16_t encapsulationId,
                                                             void *endpointData) ORX_NOEXCEPT
{
    const MaxSizer sizer = {maxSize, nullptr, nullptr, includeEncapsulation, encapsulationId, endpointData};
    return sequenceMaxSize(sizer, currentAlignment, maximum);
}

uint32_t ORXCdrType_getNonPrimitiveSequenceMaxSizeSerializedEx(void *context, uint32_t currentAlignment,
                                                               uint32_t maximum,
                                                               ORXCdrTypeGetMaxSizeSerializedExFunction maxSizeEx,
                                                               int32_t includeEncapsulation, uint16_t encapsulationId,
                                                               void *endpointData) ORX_NOEXCEPT
{
    const MaxSizer sizer = {nullptr, maxSizeEx, context, includeEncapsulation, encapsulationId, endpointData};
    return sequenceMaxSize(sizer, currentAlignment, maximum);
}

uint32_t ORXCdrType_getStringArrayMaxSizeSerialized(uint32_t currentAlignment, uint32_t count, uint32_t maxLength,
                                                    int32_t kind) ORX_NOEXCEPT
{
    // An empty array takes no bytes at all, not even padding.
    if (count == 0) {
        return 0;
    }
    if (kind == ORX_CDR_STRING_KIND_WIDE) {
        return sat(paddingTo4(currentAlignment) + (uint64_t)count * wideMax(maxLength));
    }
    // After the first string the offset modulo 4 depends on maxLength alone, so all further
    // strings have one common size. From offset 2 with maxLength 5 and count 3: first is 2 + 4 + 5
    // = 11, the next starts at 13 and takes 3 + 4 + 5 = 12, and the total is 11 + 2 * 12 = 35.
    const uint32_t first = narrowMax(currentAlignment, maxLength);
    const uint32_t further = narrowMax(currentAlignment + first, maxLength);
    return sat(first + (uint64_t)(count - 1) * further);
}

uint32_t ORXCdrType_getStringSequenceMaxSizeSerialized(uint32_t currentAlignment, uint32_t maximum, uint32_t maxLength,
                                                       int32_t kind) ORX_NOEXCEPT
{
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    // An empty sequence still has its length word. Wide strings start aligned behind it and stay
    // aligned, so they are simply multiplied.
    if (maximum == 0 || kind == ORX_CDR_STRING_KIND_WIDE) {
        return sat(header + (maximum == 0 ? 0 : (uint64_t)maximum * wideMax(maxLength)));
    }
    // The first string follows the length word directly and needs no padding. The test keeps
    // maxLength + 4 from passing CAP or wrapping.
    const uint32_t f = maxLength >= CAP - 3u ? CAP : maxLength + 4u;
    // The first string starts 4-aligned, so its size f can stand in for the offset of the second
    // one. From offset 6 with maxLength 5 and maximum 3: header 6, f 9, g 3 + 4 + 5 = 12, total 6
    // + 9 + 24 = 39.
    const uint32_t g = narrowMax(f, maxLength);
    return sat((uint64_t)header + f + (uint64_t)(maximum - 1) * g);
}

uint32_t ORXCdrType_getNonPrimitiveArraySerializedSize(uint32_t currentAlignment, uint32_t count, uint32_t stride,
                                                       ORXCdrTypeGetSerializedSizeFunction size,
                                                       int32_t includeEncapsulation, uint16_t encapsulationId,
                                                       const void *elements, void *endpointData) ORX_NOEXCEPT
{
    return elementsSize(currentAlignment, count, stride, elements, nullptr, size, includeEncapsulation, encapsulationId,
                        endpointData);
}

uint32_t ORXCdrStream_getNonPrimitivePointerArraySerializedSize(uint32_t currentAlignment, uint32_t count,
                                                                uint32_t ignored,
                                                                ORXCdrTypeGetSerializedSizeFunction size,
                                                                int32_t includeEncapsulation, uint16_t encapsulationId,
                                                                const void *const *elementPointers,
                                                                void *endpointData) ORX_NOEXCEPT
{
    (void)ignored;
    // The zero stride has no effect, because the elements are taken from the pointer table.
    return elementsSize(currentAlignment, count, 0, nullptr, elementPointers, size, includeEncapsulation,
                        encapsulationId, endpointData);
}

uint32_t ORXCdrStream_getNonPrimitiveSequenceSerializedSize(uint32_t currentAlignment, uint32_t length, uint32_t stride,
                                                            ORXCdrTypeGetSerializedSizeFunction size,
                                                            int32_t includeEncapsulation, uint16_t encapsulationId,
                                                            const void *elements, void *endpointData) ORX_NOEXCEPT
{
    // The length word is counted even when length is 0, and the elements are measured from the
    // aligned offset behind it.
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    return sat((uint64_t)header + elementsSize(currentAlignment + header, length, stride, elements, nullptr, size,
                                               includeEncapsulation, encapsulationId, endpointData));
}

uint32_t ORXCdrStream_getNonPrimitivePointerSequenceSerializedSize(
    uint32_t currentAlignment, uint32_t length, ORXCdrTypeGetSerializedSizeFunction size, int32_t includeEncapsulation,
    uint16_t encapsulationId, const void *const *elementPointers, void *endpointData) ORX_NOEXCEPT
{
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    return sat((uint64_t)header + elementsSize(currentAlignment + header, length, 0, nullptr, elementPointers, size,
                                               includeEncapsulation, encapsulationId, endpointData));
}

uint32_t ORXCdrType_getStringArraySerializedSize(uint32_t currentAlignment, uint32_t count, const void *strings,
                                                 int32_t kind) ORX_NOEXCEPT
{
    return stringsSize(currentAlignment, count, strings, false, kind);
}

uint32_t ORXCdrType_getStringPointerArraySerializedSize(uint32_t currentAlignment, uint32_t count,
                                                        const void *stringPointers, int32_t kind) ORX_NOEXCEPT
{
    return stringsSize(currentAlignment, count, stringPointers, true, kind);
}

uint32_t ORXCdrStream_getStringSequenceSerializedSize(uint32_t currentAlignment, const void *strings, uint32_t length,
                                                      int32_t kind) ORX_NOEXCEPT
{
    // The strings are measured from behind the length word, so the first one needs no padding.
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    return sat((uint64_t)header + stringsSize(currentAlignment + header, length, strings, false, kind));
}

uint32_t ORXCdrStream_getStringPointerSequenceSerializedSize(uint32_t currentAlignment, const void *stringPointers,
                                                             uint32_t length, int32_t kind) ORX_NOEXCEPT
{
    const uint32_t header = paddingTo4(currentAlignment) + 4u;
    return sat((uint64_t)header + stringsSize(currentAlignment + header, length, stringPointers, true, kind));
}
