/* String toolbox of the foundation layer: white space, comparisons, reverse
 * search, closest-name check, delimited lists with glob patterns, quoted
 * names, bounded duplication, parsing, hex and blank printing, Unicode
 * normalisation (through utf8proc), glob matching and pattern intersection.
 *
 * Every operation is a plain function without state; any thread may call it.
 * Glob patterns arrive from remote peers (partition names, filters): the
 * matcher runs in O(pattern x text) time with constant stack.
 */
#ifndef vrak_string_String_h
#define vrak_string_String_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Match flags, shared by the glob matcher and the list operations. */
#define VRAK_STRING_FNM_NOESCAPE 0x01
#define VRAK_STRING_FNM_PATHNAME 0x02
#define VRAK_STRING_FNM_PERIOD 0x04
#define VRAK_STRING_FNM_LEADING_DIR 0x08
#define VRAK_STRING_FNM_CASEFOLD 0x10
#define VRAK_STRING_FNM_DOT_SEPARATOR 0x20
#define VRAK_STRING_FNM_UTF8 0x40
#define VRAK_STRING_FNM_QUOTED_LIST 0x80

/* fnmatch results. */
#define VRAK_STRING_FNM_MATCH 0
#define VRAK_STRING_FNM_NOMATCH 1

/* utf8Normalize results. */
#define VRAK_STRING_NORMALIZE_OK 0
#define VRAK_STRING_NORMALIZE_UNASSIGNED (-1)
#define VRAK_STRING_NORMALIZE_BUFFER_TOO_SMALL (-2)
#define VRAK_STRING_NORMALIZE_FAILURE (-3)

/* Size of the caller buffer of utf8NormalizeI (127 characters and the NUL). */
#define VRAK_STRING_NORMALIZE_BUFFER_SIZE 128

#define VRAK_THRESHOLD_STRING_INLINE_SIZE 256

ORX_EXTERN_C_BEGIN

typedef int32_t VRAKCharacterEncodingKind;
#define VRAK_CHARACTER_ENCODING_UTF8 0
#define VRAK_CHARACTER_ENCODING_ISO_8859_1 1
#define VRAK_CHARACTER_ENCODING_UNKNOWN 2

typedef int32_t VRAKUnicodeNormalizationKind;
#define VRAK_UNICODE_NORMALIZATION_OFF 0
#define VRAK_UNICODE_NORMALIZATION_NFD 1
#define VRAK_UNICODE_NORMALIZATION_NFC 2
#define VRAK_UNICODE_NORMALIZATION_NFKD 3
#define VRAK_UNICODE_NORMALIZATION_NFKC 4
#define VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD 5
#define VRAK_UNICODE_NORMALIZATION_UNKNOWN 6

/* Growable string with a 256-byte inline area (list elements are copied here
 * without a heap allocation in the common case). */
struct VRAKThresholdString {
    uint64_t capacity; /* bytes the current buffer holds */
    char inlineBuffer[VRAK_THRESHOLD_STRING_INLINE_SIZE];
    char *heapBuffer; /* owned; freed with ORXOsapiHeap_freeString */
    char *current;    /* inlineBuffer or heapBuffer */
};

/* A list match function: 0 when the two elements match, non-zero otherwise. */
typedef int32_t (*VRAKStringMatchFunction)(const char *element1, const char *element2, const int32_t *flags);

/* White space and comparison. */
ORXDllExport int VRAKString_isspace(int c) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_skipSpaces(const char *text) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_skipTailSpaces(const char *text) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_skipWord(const char *text, const char *word) ORX_NOEXCEPT;
ORXDllExport int VRAKString_compare(const char *a, const char *b) ORX_NOEXCEPT;
ORXDllExport int VRAKString_strcmp(const char *a, const char *b) ORX_NOEXCEPT;
ORXDllExport int VRAKString_iCompare(const char *a, const char *b) ORX_NOEXCEPT;
ORXDllExport int VRAKString_inCompare(const char *a, const char *b, size_t n) ORX_NOEXCEPT;
ORXDllExport int VRAKString_iCompareTrimmed(const char *a, const char *b) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_strstrLast(const char *text, const char *pattern) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_strstrnLast(const char *text, size_t n, const char *pattern) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_iFindSubString(const char *text, const char *sub) ORX_NOEXCEPT;

/* Tokens and lists. */
ORXDllExport const char *VRAKString_getToken(size_t *lengthOut, const char *text, char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_getTokenCount(const char *text, char delimiter) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_getLastToken(const char *text, char delimiter) ORX_NOEXCEPT;
ORXDllExport char *VRAKString_strToken(char *text, const char *delimiters, char **save) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_hasCommonElement(const char *list1, const char *list2, char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_iHasCommonElementTrimmed(const char *list1, const char *list2,
                                                         char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_hasMatchingElement(const char *list1, const char *list2, char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_hasMatchingElementX(int32_t *result, const char *list1, const char *list2,
                                                    char delimiter, int32_t flags, VRAKUnicodeNormalizationKind kind,
                                                    int32_t splitFirst) ORX_NOEXCEPT;
/* 1 when an element of list1 and one of list2 may match a common text
 * (VRAKString_isCommonPattern). Each list is cut once and its duplicates
 * dropped; past 65,536 compared pairs, or patterns adding up to 16 MB
 * compared, the answer is 1 ("may intersect") without comparing further. */
ORXDllExport int32_t VRAKString_hasIntersectingPattern(const char *list1, const char *list2, char delimiter,
                                                       const int32_t *flags) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_hasMatchingElementInternal(const char *list1, const char *list2, char delimiter,
                                                           VRAKStringMatchFunction matchFnc, int32_t splitFirst,
                                                           const int32_t *flags) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_isPattern(const char *text) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_hasPatternsOnly(const char *list, char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKThresholdString_copyInto(struct VRAKThresholdString *string, const char *source,
                                                  size_t n) ORX_NOEXCEPT;

/* Names, copies and parsing. */
ORXDllExport int32_t VRAKString_validateName(int32_t *indexOut, int32_t *distanceOut, const char *name,
                                             const char *const *candidates, int32_t caseMode) ORX_NOEXCEPT;
ORXDllExport char *VRAKString_duplicate(const char *text) ORX_NOEXCEPT;
ORXDllExport char *VRAKString_nDuplicate(const char *text, size_t maximum) ORX_NOEXCEPT;
ORXDllExport int VRAKString_strcmpEscaped(const char *name1, const char *name2) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_getEscapedName(char *buffer, size_t length, const char *name) ORX_NOEXCEPT;
ORXDllExport const char *VRAKString_strstrEscaped(const char *text, const char *pattern) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_strToBoolean(const char *text, int32_t *value) ORX_NOEXCEPT;
/* 0 when the text's whole value does not fit 16 bits ("4294967301" fails,
 * it is not taken modulo 2^32). */
ORXDllExport int32_t VRAKString_strToUnsignedShort(const char *text, uint16_t *value) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_strToLongLong(const char *text, int64_t *value) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_isNumeric(const char *text, int32_t *floatMark) ORX_NOEXCEPT;
ORXDllExport VRAKCharacterEncodingKind VRAKCharacterEncodingKind_fromString(const char *text) ORX_NOEXCEPT;
ORXDllExport VRAKUnicodeNormalizationKind VRAKUnicodeNormalizationKind_fromString(const char *text) ORX_NOEXCEPT;

/* Printing into the log output. */
ORXDllExport int32_t VRAKString_printBytes(const void *data, int32_t length) ORX_NOEXCEPT;
ORXDllExport void VRAKString_printSpace(int32_t count) ORX_NOEXCEPT;
ORXDllExport void VRAKString_printIndent(int32_t count) ORX_NOEXCEPT;

/* Unicode. */
ORXDllExport int32_t VRAKString_utf8Normalize(const char *text, char *buffer, uint32_t *length,
                                              VRAKUnicodeNormalizationKind kind) ORX_NOEXCEPT;
ORXDllExport char *VRAKString_utf8NormalizeI(const char *text, char *buffer,
                                             VRAKUnicodeNormalizationKind kind) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_utf8Compare(int32_t *order, const char *text1, const char *text2,
                                            VRAKUnicodeNormalizationKind kind) ORX_NOEXCEPT;

/* Glob matching and pattern intersection. */
ORXDllExport int32_t VRAKString_fnmatch(const char *pattern, const char *text, int32_t flags) ORX_NOEXCEPT;
/* 0 when the two patterns may match a common text, 1 when they cannot. It
 * errs towards 0: a "[" without its "]" is a literal (as in fnmatch),
 * star runs are one star, a star before a separator may match nothing,
 * and brackets (case folding, or more than 16 bytes), segments (more than
 * 64 tokens) too large to analyse count as matching. Outside brackets a
 * backslash escapes the next character as in fnmatch (unless
 * VRAK_STRING_FNM_NOESCAPE), so "\a" and "a" may match; separators divide
 * segments only under VRAK_STRING_FNM_PATHNAME, so without it "a/b" and
 * "*" may match. */
ORXDllExport int32_t VRAKString_isCommonPattern(const char *pattern1, const char *pattern2,
                                                const int32_t *flags) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_rangeMatch(const char *body, int32_t ch, int32_t flags,
                                           const char **positionOut) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_rangeIntersect(const char **position1, const char **position2,
                                               int32_t flags) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_isCommonSegmentTail(const char *pattern1, const char *pattern2,
                                                    int32_t flags) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_string_String_h */
