/* Ordered data types: size, alignment, comparison and print of a fixed-size
 * key or data area, the ready-made comparisons that skiplists and tables key
 * on, text forms of small integer keys and a binary search over an array.
 *
 * The skiplist and the tables recognise compareUInt, compareDoubleUInt,
 * compareTripleUInt, compareQuadUInt, compareFiveUInt, compareSixUInt,
 * comparePointer and compareQuadPointer by identity and compare inline with the helpers at the
 * end of this header, which are the single definition of those results.
 */
#ifndef vrak_orderedDataType_OrderedDataType_h
#define vrak_orderedDataType_OrderedDataType_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Gives fixed-size keys an order through plain function pointers, and gives hot paths a way to
   skip the indirect call. A container asks getKnownCompareKind once for the code of its comparison
   function, keeps that code, and passes it to compareKnownInline for each pair of keys. The code
   itself says how many words to compare and how wide they are, so no table is needed. A comparison
   without a code yields NONE and has to be called through its pointer. The helpers hold no state
   and read both keys in place. */
ORX_EXTERN_C_BEGIN

struct VRAKBuffer;

/* The sign carries the order: negative when a sorts before b, zero when they are equal, positive
   when a sorts after b. The inline forms below return exactly -1, 0 or 1. */
typedef int (*VRAKOrderedDataTypeCompareFunction)(const void *a, const void *b);
typedef void (*VRAKOrderedDataTypePrintFunction)(const void *value, const char *desc, int32_t indent);
/* Element accessor of the binary search: address of element `index`. */
typedef const void *(*VRAKOrderedDataTypeGetElementFunction)(const void *array, int32_t elementSize, uint32_t index);

/* Couples the layout of a key or data area with the functions that understand it. The function
   pointers receive only addresses, so size has to agree with the number of bytes that compareFnc
   reads. */
struct VRAKOrderedDataType {
    int32_t size;      /* bytes */
    int32_t alignment; /* bytes */
    VRAKOrderedDataTypeCompareFunction compareFnc;
    VRAKOrderedDataTypePrintFunction printFnc;
};

ORXDllExport int VRAKOrderedDataType_compareUInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareDoubleUInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareTripleUInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareQuadUInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareFiveUInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareSixUInt(const void *a, const void *b) ORX_NOEXCEPT;
/* This one has no kind code, although it is an unsigned word comparison like those above.
   getKnownCompareKind answers NONE for it, so it is reached through the pointer. */
ORXDllExport int VRAKOrderedDataType_compareNineUInt(const void *a, const void *b) ORX_NOEXCEPT;
/* The signed comparisons have no kind code either, and must not be given a UINT one. The inline
   helper compares unsigned words, so -1, stored as 0xFFFFFFFF, would sort after 1 there. */
ORXDllExport int VRAKOrderedDataType_compareInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareDoubleInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareTripleInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareQuadInt(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_comparePointer(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareQuadPointer(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_comparePointerNullness(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int VRAKOrderedDataType_compareUnsupported(const void *a, const void *b) ORX_NOEXCEPT;

ORXDllExport VRAKOrderedDataTypeCompareFunction VRAKOrderedDataType_defineCompareFromSize(int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_define(struct VRAKOrderedDataType *type, int32_t size, int32_t alignment,
                                             VRAKOrderedDataTypeCompareFunction compareFnc,
                                             VRAKOrderedDataTypePrintFunction printFnc) ORX_NOEXCEPT;

ORXDllExport void VRAKOrderedDataType_printInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printLongLong(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printDoubleInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printTripleInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printQuadInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printFiveInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printNineInt(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKOrderedDataType_printPointer(const void *value, const char *desc, int32_t indent) ORX_NOEXCEPT;

ORXDllExport char *VRAKOrderedDataType_toStringInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport char *VRAKOrderedDataType_toStringDoubleInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport char *VRAKOrderedDataType_toStringTripleInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport char *VRAKOrderedDataType_toStringQuadInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport char *VRAKOrderedDataType_toStringFiveInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport char *VRAKOrderedDataType_toStringNineInt(const void *value, struct VRAKBuffer *buffer) ORX_NOEXCEPT;

ORXDllExport const void *VRAKOrderedDataType_binarySearch(uint32_t *indexOut, const void *key, const void *array,
                                                          int32_t elementCount, int32_t elementSize,
                                                          VRAKOrderedDataTypeGetElementFunction getElementFnc,
                                                          VRAKOrderedDataTypeCompareFunction compareFnc) ORX_NOEXCEPT;

/* ---- Inline forms of the recognised comparisons --------------------------
 * Word-by-word unsigned comparison of `count` 32-bit words; pointer forms
 * compare pointer-sized words. The exported functions are defined with these,
 * so the inline and called results cannot drift apart. */
static inline int VRAKOrderedDataType_compareUIntWordsInline(const void *a, const void *b, int count)
{
    /* Both keys are read as whole 32-bit words, so they must be aligned for uint32_t and hold at
       least count words. */
    const uint32_t *l = (const uint32_t *)a;
    const uint32_t *r = (const uint32_t *)b;
    /* Word 0 weighs most and the first difference decides. {1, 9} against {2, 0} gives -1 at i =
       0, and the 9 is never looked at. A count of 0 compares nothing and gives equal. */
    for (int i = 0; i < count; ++i) {
        if (l[i] != r[i]) {
            /* The words are compared rather than subtracted, because an unsigned difference wraps:
               1 - 2 is 0xFFFFFFFF, and 0xFFFFFFFF - 0 turned into an int would look negative. */
            return l[i] > r[i] ? 1 : -1;
        }
    }
    return 0;
}

static inline int VRAKOrderedDataType_comparePointerWordsInline(const void *a, const void *b, int count)
{
    /* The word width follows the platform, so a key of four pointers spans 32 bytes on a 64-bit
       build and 16 on a 32-bit one. Addresses are ordered as unsigned integers, which is also
       defined for pointers into unrelated objects. */
    const uintptr_t *l = (const uintptr_t *)a;
    const uintptr_t *r = (const uintptr_t *)b;
    for (int i = 0; i < count; ++i) {
        if (l[i] != r[i]) {
            return l[i] > r[i] ? 1 : -1;
        }
    }
    return 0;
}

/* Kind codes of the recognised comparisons (0: not recognised). */
#define VRAK_ORDERED_DATA_TYPE_KNOWN_NONE 0
/* Codes 1 to 6 are the number of 32-bit words in the key, and compareKnownInline passes them on as
   the count. They cannot be renumbered freely. */
#define VRAK_ORDERED_DATA_TYPE_KNOWN_UINT 1
#define VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT 2
#define VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT 3
#define VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT 4
#define VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT 5
#define VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT 6
/* Bit 0x10 marks pointer-sized words and the low four bits hold their count, so 0x11 is one
   pointer and 0x14 is four. A new code has to keep this split, which leaves room for at most 15
   words. */
#define VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER 0x11
#define VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER 0x14

/* Matches by function address, not by behaviour. A wrapper that returns the same results as
   compareUInt is still NONE, and so is a NULL pointer. */
static inline int VRAKOrderedDataType_getKnownCompareKind(VRAKOrderedDataTypeCompareFunction f)
{
    if (f == VRAKOrderedDataType_compareUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_UINT;
    if (f == VRAKOrderedDataType_compareDoubleUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT;
    if (f == VRAKOrderedDataType_compareTripleUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT;
    if (f == VRAKOrderedDataType_compareQuadUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT;
    if (f == VRAKOrderedDataType_compareFiveUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT;
    if (f == VRAKOrderedDataType_compareSixUInt) return VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT;
    if (f == VRAKOrderedDataType_comparePointer) return VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER;
    if (f == VRAKOrderedDataType_compareQuadPointer) return VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER;
    return VRAK_ORDERED_DATA_TYPE_KNOWN_NONE;
}

/* The result of a recognised comparison of kind `kind` (not NONE). */
static inline int VRAKOrderedDataType_compareKnownInline(int kind, const void *a, const void *b)
{
    /* Kind 0x14 has the pointer bit set and compares 0x14 & 0xF = 4 pointer words, while kind 3
       falls through and compares three 32-bit words. NONE would compare zero words and report any
       two keys as equal, so the caller must sort it out beforehand. */
    if (kind & 0x10) {
        return VRAKOrderedDataType_comparePointerWordsInline(a, b, kind & 0xF);
    }
    return VRAKOrderedDataType_compareUIntWordsInline(a, b, kind);
}

ORX_EXTERN_C_END

#endif /* vrak_orderedDataType_OrderedDataType_h */
