/* String and wide-string operations for string members.
 *
 * Narrow strings are heap blocks of the string kind, wide strings blocks of
 * the array kind; each is freed with its own kind so that the heap catches a
 * mix-up. Lengths are measured before any size is computed, and every size
 * is checked against the 32-bit signed limits the wire format allows, so no
 * size computation can wrap. Heap failures are logged by the heap itself.
 */
#include "xcdr/infrastructure/String.h"

#include <string.h>

#include "osapi/memory/Heap.h"

namespace {

// Measures, allocates, copies and frees the narrow and wide strings that samples hold, singly or
// in arrays. The allocating paths measure the source, check the length against the two limits
// here, then take a heap block of the matching kind and copy the terminator along with the
// contents. Replace and the bounded copies work through the caller's pointer slot, which may
// receive a new block, so older copies of that pointer must not be kept. The array operations
// apply the single-string ones slot by slot, with elementKind choosing the kind.
constexpr uint64_t kMaxStringLength = 0x7FFFFFFEu;
// Together with the terminator unit this caps a wide string at 0x3FFFFFFE units: (0x3FFFFFFE + 1)
// * 2 = 0x7FFFFFFE bytes still fits, one unit more does not.
constexpr uint64_t kMaxWideBytes = 0x7FFFFFFFu;

// Needs a non-null string ended by a 0 unit. The count is 64 bits wide so that adding the
// terminator and doubling cannot wrap.
uint64_t wideLength(const ORXXCdrWchar *w)
{
    uint64_t n = 0;
    while (w[n] != 0) {
        ++n;
    }
    return n;
}

/* A wide string of length units fits the limits: length itself and the
 * bytes of length + 1 units. */
bool wideLengthAllowed(uint64_t length) { return length <= kMaxStringLength && (length + 1) * 2 <= kMaxWideBytes; }

/* Resizes (keeping the contents) or allocates a narrow block for length + 1. */
bool resizeString(char **string, uint64_t length)
{
    if (length > kMaxStringLength) {
        return false;
    }
    return ORXOsapiHeap_reallocateString(string, (size_t)length) != 0;
}

ORXXCdrWchar *allocateWide(uint64_t length)
{
    if (!wideLengthAllowed(length)) {
        return nullptr;
    }
    ORXXCdrWchar *w = nullptr;
    if (!ORXOsapiHeap_allocateArray(&w, length + 1, ORXXCdrWchar)) {
        return nullptr;
    }
    return w;
}

} // namespace

extern "C" {

// The caller owns the copy and releases it with ORXXCdrString_free. Null comes back for a null
// source as well as for a failure.
char *ORXXCdrString_duplicate(const char *source) noexcept
{
    if (source == nullptr) {
        return nullptr;
    }
    const size_t length = strlen(source);
    if (length > kMaxStringLength) {
        return nullptr;
    }
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        return nullptr;
    }
    memcpy(copy, source, length + 1);
    return copy;
}

char *ORXXCdrString_alloc(uint32_t length) noexcept
{
    if (length > kMaxStringLength) {
        return nullptr;
    }
    char *string = nullptr;
    if (!ORXOsapiHeap_allocateString(&string, length)) {
        return nullptr;
    }
    return string;
}

void ORXXCdrString_free(char *string) noexcept
{
    if (string != nullptr) {
        ORXOsapiHeap_freeString(string);
    }
}

// Null is returned both when a null source clears the slot and when the replacement fails; on
// success the result is the slot's new pointer.
char *ORXXCdrString_replace(char **destination, const char *source) noexcept
{
    if (destination == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        ORXXCdrString_free(*destination);
        *destination = nullptr;
        return nullptr;
    }
    const size_t length = strlen(source);
    char *old = *destination;
    // Decided before the resize, while both pointers are still valid. The end is inclusive, so a
    // source at the old terminator counts as inside and yields an empty string. For old "abcdef"
    // and source old + 2, length is 4 and five bytes move to the front, giving "cdef".
    const bool inside = old != nullptr && source >= old && source <= old + strlen(old);
    if (inside) {
        /* The source is the tail of the old block: bring it to the front
         * first; the resize keeps the contents wherever the block goes. */
        memmove(old, source, length + 1);
    }
    if (!resizeString(destination, length)) {
        return nullptr;
    }
    // A source inside the old block is already in place, and its pointer may be stale after the
    // resize, so it must not be read again.
    if (!inside) {
        memcpy(*destination, source, length + 1);
    }
    return *destination;
}

// maxSize counts the terminator: "abcd" needs at least 5. With allocate set, the slot's block is
// resized to the source's length, not to maxSize, yet maxSize still decides whether the copy is
// made. Without it, the slot must already hold a block of maxSize bytes.
uint8_t ORXXCdrType_copyStringEx(char **destination, const char *source, uint32_t maxSize, uint8_t allocate) noexcept
{
    if (destination == nullptr) {
        return 0;
    }
    const uint64_t length = source != nullptr ? strlen(source) : 0;
    if (allocate && !resizeString(destination, length)) {
        return 0;
    }
    if (source == nullptr || length + 1 > maxSize || *destination == nullptr) {
        return 0;
    }
    memcpy(*destination, source, (size_t)length + 1);
    return 1;
}

uint32_t ORXXCdrType_getWstringLength(const ORXXCdrWchar *w) noexcept { return (uint32_t)wideLength(w); }

uint32_t ORXXCdrWString_getLength(const ORXXCdrWchar *w) noexcept { return (uint32_t)wideLength(w); }

// Tests the limit before reading a unit, so max 0 reads nothing and an unterminated buffer of max
// units gives max.
uint32_t ORXXCdrWString_getLengthWithMax(const ORXXCdrWchar *w, uint32_t max) noexcept
{
    uint32_t n = 0;
    while (n < max && w[n] != 0) {
        ++n;
    }
    return n;
}

// Tells only equal (0) from different (1); the result gives no order to sort by. Equal lengths are
// established first, so memcmp stays inside both strings.
int32_t ORXXCdrWString_compare(const ORXXCdrWchar *a, const ORXXCdrWchar *b) noexcept
{
    const uint64_t length = wideLength(a);
    if (length != wideLength(b)) {
        return 1;
    }
    return memcmp(a, b, (size_t)length * sizeof(ORXXCdrWchar)) == 0 ? 0 : 1;
}

uint8_t ORXXCdrWString_copy(ORXXCdrWchar *destination, const ORXXCdrWchar *source) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    // memmove lets the two strings overlap. The destination's capacity is not known here, so the
    // caller must provide room for the source and its terminator.
    memmove(destination, source, (size_t)(wideLength(source) + 1) * sizeof(ORXXCdrWchar));
    return 1;
}

ORXXCdrWchar *ORXXCdrWString_duplicate(const ORXXCdrWchar *source) noexcept
{
    if (source == nullptr) {
        return nullptr;
    }
    const uint64_t length = wideLength(source);
    ORXXCdrWchar *copy = allocateWide(length);
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, source, (size_t)(length + 1) * sizeof(ORXXCdrWchar));
    return copy;
}

ORXXCdrWchar *ORXXCdrWstring_alloc(uint32_t length) noexcept { return allocateWide(length); }

void ORXXCdrWString_free(ORXXCdrWchar *w) noexcept
{
    if (w != nullptr) {
        ORXOsapiHeap_freeArray(w);
    }
}

ORXXCdrWchar *ORXXCdrWString_replace(ORXXCdrWchar **destination, const ORXXCdrWchar *source) noexcept
{
    if (destination == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        ORXXCdrWString_free(*destination);
        *destination = nullptr;
        return nullptr;
    }
    const uint64_t length = wideLength(source);
    // Checked before the old block is touched, so a source that is too long leaves the destination
    // as it was.
    if (!wideLengthAllowed(length)) {
        return nullptr;
    }
    ORXXCdrWchar *old = *destination;
    const bool inside = old != nullptr && source >= old && source <= old + wideLength(old);
    if (inside) {
        /* As for narrow strings: a source inside the old block goes to its
         * front before the resize. */
        memmove(old, source, (size_t)(length + 1) * sizeof(ORXXCdrWchar));
    }
    if (!ORXOsapiHeap_reallocateArray(destination, length + 1, ORXXCdrWchar)) {
        return nullptr;
    }
    if (!inside) {
        memcpy(*destination, source, (size_t)(length + 1) * sizeof(ORXXCdrWchar));
    }
    return *destination;
}

uint8_t ORXXCdrType_copyWstringEx(ORXXCdrWchar **destination, const ORXXCdrWchar *source, uint32_t maxLength,
                                  uint8_t allocate) noexcept
{
    if (destination == nullptr) {
        return 0;
    }
    const uint64_t length = source != nullptr ? wideLength(source) : 0;
    // Unlike the narrow copy, this frees the old block and allocates anew instead of resizing, so
    // a null source leaves the slot null.
    if (allocate) {
        ORXXCdrWString_free(*destination);
        *destination = nullptr;
        if (source == nullptr) {
            return 0;
        }
        *destination = allocateWide(length);
        if (*destination == nullptr) {
            return 0;
        }
    }
    // The sum is 64-bit and counts the terminator: 4 units pass with maxLength 5 and fail with 4.
    if (source == nullptr || length + 1 > maxLength || *destination == nullptr) {
        return 0;
    }
    memcpy(*destination, source, (size_t)(length + 1) * sizeof(ORXXCdrWchar));
    return 1;
}

// Frees the strings but not the array itself. Slots are set to null afterwards, so a repeated call
// finds nothing to free. elementKind must be the one the strings were allocated with.
uint8_t ORXXCdrType_finalizeStringArray(void **array, uint32_t count, int32_t elementKind) noexcept
{
    if (array == nullptr || count == 0) {
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (array[i] == nullptr) {
            continue;
        }
        if (elementKind == ORX_XCDR_STRING_ARRAY_WIDE) {
            ORXXCdrWString_free((ORXXCdrWchar *)array[i]);
        } else {
            ORXXCdrString_free((char *)array[i]);
        }
        array[i] = nullptr;
    }
    return 1;
}

uint8_t ORXXCdrType_initStringArray(void **array, uint32_t count, uint32_t maxSize, int32_t elementKind) noexcept
{
    if (array == nullptr) {
        return count == 0 ? 1 : 0;
    }
    // Earlier pointers are overwritten, not freed. Every slot is null before the first allocation,
    // so the cleanup after a failure part way frees just the strings made so far.
    for (uint32_t i = 0; i < count; ++i) {
        array[i] = nullptr;
    }
    const bool wide = elementKind == ORX_XCDR_STRING_ARRAY_WIDE;
    // Rejecting 0 keeps maxSize - 1 below from wrapping. The wide limit is in units: 0x3FFFFFFF of
    // them take 0x7FFFFFFE bytes.
    if (maxSize == 0 || maxSize > (wide ? 0x3FFFFFFFu : 0x7FFFFFFFu)) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        array[i] = wide ? (void *)ORXXCdrWstring_alloc(maxSize - 1) : (void *)ORXXCdrString_alloc(maxSize - 1);
        if (array[i] == nullptr) {
            ORXXCdrType_finalizeStringArray(array, count, elementKind);
            return 0;
        }
    }
    return 1;
}

uint8_t ORXXCdrType_copyStringArrayEx(void **destination, void *const *source, uint32_t count, uint32_t maxSize,
                                      int32_t elementKind, uint8_t allocate) noexcept
{
    if (count != 0 && (destination == nullptr || source == nullptr)) {
        return 0;
    }
    // Stops at the first element that fails, a null source string included; elements copied before
    // it stay copied.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t ok =
            elementKind == ORX_XCDR_STRING_ARRAY_WIDE
                ? ORXXCdrType_copyWstringEx((ORXXCdrWchar **)&destination[i], (const ORXXCdrWchar *)source[i], maxSize,
                                            allocate)
                : ORXXCdrType_copyStringEx((char **)&destination[i], (const char *)source[i], maxSize, allocate);
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

} // extern "C"
