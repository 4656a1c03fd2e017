/* Ordered data types: the ready-made comparisons, prints and text forms of
 * small integer keys, and the binary search.
 *
 * The comparisons that the skiplist and the tables recognise by identity are
 * written with the inline helpers of the header, so the inline and called
 * results are the same code. Everything here is stateless.
 */
#include <string.h>

#include "log/common/Log.h"
#include "osapi/utility/Stdio.h"
#include "vrak/VrakLog.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"

namespace {

int compareIntWords(const void *a, const void *b, int count)
{
    const int32_t *l = (const int32_t *)a;
    const int32_t *r = (const int32_t *)b;
    for (int i = 0; i < count; ++i) {
        if (l[i] != r[i]) {
            return l[i] > r[i] ? 1 : -1;
        }
    }
    return 0;
}

/* Indent and description before a printed value; false for the compact form. */
bool printPrefix(const char *desc, int32_t indent)
{
    if (desc == ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL) {
        return false;
    }
    VRAKString_printIndent(indent);
    if (desc != nullptr) {
        ORXLog_plainText("%s: ", desc);
    }
    return true;
}

void printWords(const void *value, const char *desc, int32_t indent, int count)
{
    const bool full = printPrefix(desc, indent);
    uint32_t words[9];
    memcpy(words, value, sizeof(uint32_t) * (size_t)count);
    for (int i = 0; i < count; ++i) {
        ORXLog_plainText(i == 0 ? "0x%08X" : ",0x%08X", words[i]);
    }
    if (full) {
        ORXLog_plainText("\n");
    }
}

/* The text of `count` words ("0x%08X" joined by commas) when the capacity in
 * buffer->length holds it; 11 bytes per word, the last comma's place taken by
 * the terminator. */
char *wordsToString(const void *value, VRAKBuffer *buffer, int count)
{
    const int32_t needed = 11 * count;
    if (buffer == nullptr || buffer->pointer == nullptr || buffer->length < needed) {
        return nullptr;
    }
    uint32_t w[9];
    memcpy(w, value, sizeof(uint32_t) * (size_t)count);
    int32_t written = 0;
    switch (count) {
    case 1: written = ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length, "0x%08X", w[0]); break;
    case 2:
        written = ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length, "0x%08X,0x%08X", w[0], w[1]);
        break;
    case 3:
        written =
            ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length, "0x%08X,0x%08X,0x%08X", w[0], w[1], w[2]);
        break;
    case 4:
        written = ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length, "0x%08X,0x%08X,0x%08X,0x%08X", w[0],
                                           w[1], w[2], w[3]);
        break;
    case 5:
        written = ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length,
                                           "0x%08X,0x%08X,0x%08X,0x%08X,0x%08X", w[0], w[1], w[2], w[3], w[4]);
        break;
    default:
        written = ORXOsapiUtility_snprintf(buffer->pointer, (size_t)buffer->length,
                                           "0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X", w[0], w[1],
                                           w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
        break;
    }
    if (written < 0) {
        return nullptr;
    }
    buffer->length = needed;
    return buffer->pointer;
}

const void *defaultGetElement(const void *array, int32_t elementSize, uint32_t index)
{
    if (array == nullptr) {
        return nullptr;
    }
    return (const char *)array + (size_t)index * (size_t)elementSize;
}

} // namespace

extern "C" {

int VRAKOrderedDataType_compareUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 1);
}

int VRAKOrderedDataType_compareDoubleUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 2);
}

int VRAKOrderedDataType_compareTripleUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 3);
}

int VRAKOrderedDataType_compareQuadUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 4);
}

int VRAKOrderedDataType_compareFiveUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 5);
}

int VRAKOrderedDataType_compareSixUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 6);
}

int VRAKOrderedDataType_compareNineUInt(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, 9);
}

int VRAKOrderedDataType_compareInt(const void *a, const void *b) noexcept { return compareIntWords(a, b, 1); }

int VRAKOrderedDataType_compareDoubleInt(const void *a, const void *b) noexcept { return compareIntWords(a, b, 2); }

int VRAKOrderedDataType_compareTripleInt(const void *a, const void *b) noexcept { return compareIntWords(a, b, 3); }

int VRAKOrderedDataType_compareQuadInt(const void *a, const void *b) noexcept { return compareIntWords(a, b, 4); }

int VRAKOrderedDataType_comparePointer(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_comparePointerWordsInline(a, b, 1);
}

int VRAKOrderedDataType_compareQuadPointer(const void *a, const void *b) noexcept
{
    return VRAKOrderedDataType_comparePointerWordsInline(a, b, 4);
}

int VRAKOrderedDataType_comparePointerNullness(const void *a, const void *b) noexcept
{
    if (a == nullptr && b != nullptr) {
        return -1;
    }
    if (a != nullptr && b == nullptr) {
        return 1;
    }
    return 0;
}

int VRAKOrderedDataType_compareUnsupported(const void *, const void *) noexcept
{
    VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_ORDERED_DATA_TYPE, __func__, ORX_LOG_ANY_s,
                "NULL VRAKOrderedDataType_compare - unsupported size");
    return 0;
}

VRAKOrderedDataTypeCompareFunction VRAKOrderedDataType_defineCompareFromSize(int32_t size) noexcept
{
    switch (size) {
    case 4: return VRAKOrderedDataType_compareUInt;
    case 8: return VRAKOrderedDataType_compareDoubleUInt;
    case 12: return VRAKOrderedDataType_compareTripleUInt;
    case 16: return VRAKOrderedDataType_compareQuadUInt;
    case 20: return VRAKOrderedDataType_compareFiveUInt;
    case 24: return VRAKOrderedDataType_compareSixUInt;
    default:
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_ORDERED_DATA_TYPE, __func__, ORX_LOG_CREATION_FAILURE_s,
                    "unsupported size");
        return VRAKOrderedDataType_compareUnsupported;
    }
}

void VRAKOrderedDataType_define(struct VRAKOrderedDataType *type, int32_t size, int32_t alignment,
                                VRAKOrderedDataTypeCompareFunction compareFnc,
                                VRAKOrderedDataTypePrintFunction printFnc) noexcept
{
    if (size < 0) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_ORDERED_DATA_TYPE, __func__, ORX_LOG_PRECONDITION_FAILURE_s,
                    "size < 0");
        return;
    }
    type->size = size;
    type->alignment = alignment;
    type->compareFnc = compareFnc;
    type->printFnc = printFnc;
}

void VRAKOrderedDataType_printInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 1);
}

void VRAKOrderedDataType_printLongLong(const void *value, const char *desc, int32_t indent) noexcept
{
    const bool full = printPrefix(desc, indent);
    unsigned long long v;
    memcpy(&v, value, sizeof(v));
    ORXLog_plainText("0x%08llX", v);
    if (full) {
        ORXLog_plainText("\n");
    }
}

void VRAKOrderedDataType_printDoubleInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 2);
}

void VRAKOrderedDataType_printTripleInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 3);
}

void VRAKOrderedDataType_printQuadInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 4);
}

void VRAKOrderedDataType_printFiveInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 5);
}

void VRAKOrderedDataType_printNineInt(const void *value, const char *desc, int32_t indent) noexcept
{
    printWords(value, desc, indent, 9);
}

void VRAKOrderedDataType_printPointer(const void *value, const char *desc, int32_t indent) noexcept
{
    static_assert(sizeof(void *) == 2 * sizeof(uint32_t), "a pointer prints as two words");
    printWords(value, desc, indent, 2);
}

char *VRAKOrderedDataType_toStringInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 1);
}

char *VRAKOrderedDataType_toStringDoubleInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 2);
}

char *VRAKOrderedDataType_toStringTripleInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 3);
}

char *VRAKOrderedDataType_toStringQuadInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 4);
}

char *VRAKOrderedDataType_toStringFiveInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 5);
}

char *VRAKOrderedDataType_toStringNineInt(const void *value, struct VRAKBuffer *buffer) noexcept
{
    return wordsToString(value, buffer, 9);
}

const void *VRAKOrderedDataType_binarySearch(uint32_t *indexOut, const void *key, const void *array,
                                             int32_t elementCount, int32_t elementSize,
                                             VRAKOrderedDataTypeGetElementFunction getElementFnc,
                                             VRAKOrderedDataTypeCompareFunction compareFnc) noexcept
{
    if (elementCount <= 0) {
        if (indexOut != nullptr) {
            *indexOut = 0;
        }
        return nullptr;
    }
    if (getElementFnc == nullptr) {
        getElementFnc = defaultGetElement;
    }
    uint32_t low = 0;
    uint32_t high = (uint32_t)elementCount - 1;
    while (low <= high) {
        const uint32_t middle = low + (high - low) / 2;
        const void *element = getElementFnc(array, elementSize, middle);
        if (element == nullptr) {
            return nullptr;
        }
        const int c = compareFnc(key, element);
        if (c < 0) {
            if (middle == 0) {
                break;
            }
            high = middle - 1;
        } else if (c > 0) {
            if (middle == 0xFFFFFFFFu) {
                break;
            }
            low = middle + 1;
        } else {
            if (indexOut != nullptr) {
                *indexOut = middle;
            }
            return element;
        }
    }
    if (indexOut != nullptr) {
        *indexOut = low;
    }
    return nullptr;
}

} // extern "C"
