/* The string toolbox: comparisons, searches, delimited lists, quoted names,
 * parsing, printing and Unicode normalisation.
 *
 * No operation keeps state or takes a lock. List elements are copied into
 * threshold strings (256 inline bytes, heap beyond that) owned by the list
 * walk for its duration; normalised copies longer than the caller's 128-byte
 * buffer are heap strings the caller frees. Normalisation and case folding of
 * Unicode text are utf8proc's.
 */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <utf8proc.h>

#include <algorithm>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "vrak/VrakLog.h"
#include "vrak/string/String.h"

namespace {

// Compares, searches, splits, converts and prints strings, and decides whether two delimited lists
// share an element. The functions for common or matching elements hand a match function to one
// shared walk, which copies each element into a NUL-terminated buffer and asks that function,
// where 0 means a match as with strcmp. Pattern intersection takes another path: it splits both
// lists once, sorts them, drops duplicates and bounds the work. Unicode text goes through one
// normalising function that reports the size it needs and a wrapper that retries on the heap;
// whoever receives the wrapper's pointer frees it unless it is the buffer that was passed in.
int signOf(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The cast matters: toupper is undefined for negative values other than EOF, and a plain char
// above 0x7F may be negative.
int upperByte(const char *s) { return toupper((unsigned char)*s); }

// current points into the struct itself, so a threshold string must not be copied by value: the
// copy would go on using the first one's buffer. This has to run before
// VRAKThresholdString_copyInto, which reads capacity and heapBuffer.
void thresholdStringInit(VRAKThresholdString *s)
{
    s->capacity = VRAK_THRESHOLD_STRING_INLINE_SIZE;
    memset(s->inlineBuffer, 0, sizeof(s->inlineBuffer));
    s->heapBuffer = nullptr;
    s->current = s->inlineBuffer;
}

void thresholdStringFree(VRAKThresholdString *s)
{
    if (s->heapBuffer != nullptr) {
        ORXOsapiHeap_freeString(s->heapBuffer);
        s->heapBuffer = nullptr;
    }
    // Returns to the inline state, so the string could be filled again after the free.
    s->current = s->inlineBuffer;
    s->capacity = VRAK_THRESHOLD_STRING_INLINE_SIZE;
}

/* How one list is cut into elements. */
struct ListSyntax {
    char delimiter;
    bool escapable;   /* a delimiter after an odd run of backslashes stays */
    bool stripQuotes; /* SQL string literal: leading quote, trailing quote of an element */
};

/* Length of the element at s and the start of the next one (NULL after the
 * last element). */
const char *nextElement(const char *s, const ListSyntax &syntax, size_t *length)
{
    const char *p = s;
    size_t backslashes = 0;
    while (*p != '\0') {
        // With escapes on, a\,b,c is cut at the second comma only; in a\\,b the two backslashes
        // pair up and the comma cuts. The backslashes stay in the element for the matcher. An
        // empty list is one empty element, and "a," gives "a" and an empty one.
        if (*p == syntax.delimiter && !(syntax.escapable && (backslashes & 1u) != 0)) {
            *length = (size_t)(p - s);
            return p + 1;
        }
        backslashes = (*p == '\\') ? backslashes + 1 : 0;
        ++p;
    }
    *length = (size_t)(p - s);
    return nullptr;
}

/* Copies one element into its threshold string, dropping a trailing quote
 * when quotes are stripped. */
bool copyElement(VRAKThresholdString *into, const char *element, size_t length, const ListSyntax &syntax)
{
    if (syntax.stripQuotes && length > 0 && element[length - 1] == '\'') {
        --length;
    }
    return VRAKThresholdString_copyInto(into, element, length) != 0;
}

int32_t byteEqualityMatch(const char *a, const char *b, const int32_t *) noexcept { return VRAKString_compare(a, b); }

int32_t trimmedEqualityMatch(const char *a, const char *b, const int32_t *) noexcept
{
    return VRAKString_iCompareTrimmed(a, b);
}

int32_t plainPatternMatch(const char *a, const char *b, const int32_t *) noexcept
{
    const int32_t aPattern = VRAKString_isPattern(a);
    const int32_t bPattern = VRAKString_isPattern(b);
    // Two patterns are not compared with each other here: nonzero tells the walk "no match". With
    // one pattern, the arguments are ordered so that it comes first, as VRAKString_fnmatch takes
    // it.
    if (aPattern && bPattern) {
        return 1;
    }
    if (aPattern) {
        return VRAKString_fnmatch(a, b, 0);
    }
    if (bPattern) {
        return VRAKString_fnmatch(b, a, 0);
    }
    return VRAKString_compare(a, b);
}

/* List 2 holds the patterns, list 1 the names. */
int32_t extendedPatternMatch(const char *name, const char *pattern, const int32_t *flags) noexcept
{
    const int32_t f = flags != nullptr ? *flags : 0;
    // A pattern such as a\*b has no active wildcard, yet it stands for the name a*b. A plain
    // comparison would see the backslash, so while escapes are on any backslash sends the pair to
    // VRAKString_fnmatch.
    if (VRAKString_isPattern(pattern) || (strchr(pattern, '\\') != nullptr && (f & VRAK_STRING_FNM_NOESCAPE) == 0)) {
        return VRAKString_fnmatch(pattern, name, f);
    }
    return VRAKString_compare(name, pattern);
}


bool isAsciiOnly(const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p != 0; ++p) {
        if (*p >= 0x80) {
            return false;
        }
    }
    return true;
}

utf8proc_option_t normalizationOptions(VRAKUnicodeNormalizationKind kind)
{
    // UTF8PROC_NULLTERM makes utf8proc read up to the NUL, so the caller passes 0 as length. The
    // default branch serves the case-folding kind; VRAKString_utf8Normalize returns for OFF and
    // UNKNOWN before it gets here.
    const int base = UTF8PROC_NULLTERM | UTF8PROC_STABLE;
    switch (kind) {
    case VRAK_UNICODE_NORMALIZATION_NFD: return (utf8proc_option_t)(base | UTF8PROC_DECOMPOSE);
    case VRAK_UNICODE_NORMALIZATION_NFC: return (utf8proc_option_t)(base | UTF8PROC_COMPOSE);
    case VRAK_UNICODE_NORMALIZATION_NFKD: return (utf8proc_option_t)(base | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
    case VRAK_UNICODE_NORMALIZATION_NFKC: return (utf8proc_option_t)(base | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
    default:
        return (utf8proc_option_t)(base | UTF8PROC_COMPOSE | UTF8PROC_COMPAT | UTF8PROC_IGNORE | UTF8PROC_CASEFOLD);
    }
}

/* Shared tail of utf8Normalize: hands out `result` of `needed` characters. */
int32_t deliverNormalized(const char *result, size_t needed, char *buffer, uint32_t *length)
{
    if (needed > 0xFFFFFFFFu) {
        return VRAK_STRING_NORMALIZE_FAILURE;
    }
    // *length has two meanings: on entry the characters buffer can hold without the NUL, so buffer
    // needs one byte more; on return the characters needed. It is written before the size check,
    // so that "too small" also tells what to allocate. A null buffer asks for the size alone.
    const uint32_t capacity = *length;
    *length = (uint32_t)needed;
    if (buffer == nullptr) {
        return VRAK_STRING_NORMALIZE_OK;
    }
    if (capacity < needed) {
        return VRAK_STRING_NORMALIZE_BUFFER_TOO_SMALL;
    }
    memcpy(buffer, result, needed);
    buffer[needed] = '\0';
    return VRAK_STRING_NORMALIZE_OK;
}

} // namespace

extern "C" {

/* ---- White space and comparison ------------------------------------------ */

int VRAKString_isspace(int c) noexcept
{
    // Takes a character in signed or unsigned form: -96 and 160 are the same byte. Other values
    // are refused rather than cut to 8 bits, where 288 would pass as 32, a space.
    if (c < -128 || c > 255) {
        return 0;
    }
    return isspace((unsigned char)c);
}

const char *VRAKString_skipSpaces(const char *text) noexcept
{
    if (text == nullptr) {
        return nullptr;
    }
    while (*text != '\0' && isspace((unsigned char)*text)) {
        ++text;
    }
    return text;
}

const char *VRAKString_skipTailSpaces(const char *text) noexcept
{
    if (text == nullptr) {
        return nullptr;
    }
    // The answer is a position, not a shorter copy: for "ab" followed by two blanks it is text +
    // 2, so subtracting text gives the trimmed length. For blank text it is text itself.
    const char *end = text + strlen(text);
    while (end > text && isspace((unsigned char)end[-1])) {
        --end;
    }
    return end;
}

const char *VRAKString_skipWord(const char *text, const char *word) noexcept
{
    // This is a prefix test without a check for the end of the word: " Order" with "or" gives
    // "der". A text of blanks alone gives null.
    const char *rest = VRAKString_skipSpaces(text);
    if (rest == nullptr || *rest == '\0' || word == nullptr) {
        return nullptr;
    }
    const size_t n = strlen(word);
    if (strncasecmp(rest, word, n) == 0) {
        return rest + n;
    }
    return nullptr;
}

int VRAKString_compare(const char *a, const char *b) noexcept
{
    // Null sorts before any text and equals only null; otherwise the sign of strcmp is returned as
    // -1, 0 or 1.
    if (a == nullptr || b == nullptr) {
        return (a == b) ? 0 : (a == nullptr ? -1 : 1);
    }
    return signOf(strcmp(a, b)); /* strcmp compares as unsigned char */
}

int VRAKString_strcmp(const char *a, const char *b) noexcept
{
    // Here null counts as the empty string, whereas VRAKString_compare sorts it below the empty
    // string.
    return VRAKString_compare(a != nullptr ? a : "", b != nullptr ? b : "");
}

int VRAKString_iCompare(const char *a, const char *b) noexcept { return VRAKString_inCompare(a, b, 0); }

int VRAKString_inCompare(const char *a, const char *b, size_t n) noexcept
{
    if (a == nullptr) {
        a = "";
    }
    if (b == nullptr) {
        b = "";
    }
    // A limit of 0 means no limit, so a caller with a computed length has to handle 0 itself. A
    // NUL in either text ends the loop, so n may exceed both lengths. The result is the difference
    // of the upper-case bytes: "b" against "D" gives 66 - 68 = -2.
    for (size_t i = 0; n == 0 || i < n; ++i) {
        const int ua = upperByte(a + i);
        const int ub = upperByte(b + i);
        if (ua != ub || a[i] == '\0' || b[i] == '\0') {
            return ua - ub;
        }
    }
    return 0;
}

int VRAKString_iCompareTrimmed(const char *a, const char *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return VRAKString_compare(a, b);
    }
    const char *as = VRAKString_skipSpaces(a);
    const char *bs = VRAKString_skipSpaces(b);
    const size_t al = (size_t)(VRAKString_skipTailSpaces(as) - as);
    const size_t bl = (size_t)(VRAKString_skipTailSpaces(bs) - bs);
    // Length decides before content, so "b" comes below "aa". Zero means equal, but the sign is
    // not alphabetical order.
    if (al != bl) {
        return al > bl ? 1 : -1;
    }
    // Two blank texts are equal. Without this return the 0 would reach VRAKString_inCompare as "no
    // limit", and the trailing blanks would be compared.
    if (al == 0) {
        return 0;
    }
    return VRAKString_inCompare(as, bs, al);
}

const char *VRAKString_strstrLast(const char *text, const char *pattern) noexcept
{
    return VRAKString_strstrnLast(text, text != nullptr ? strlen(text) : 0, pattern);
}

const char *VRAKString_strstrnLast(const char *text, size_t n, const char *pattern) noexcept
{
    if (pattern == nullptr || *pattern == '\0') {
        return text;
    }
    if (text == nullptr) {
        return nullptr;
    }
    if (n > strlen(text)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s,
                    "length provided is longer than actual");
        return nullptr;
    }
    const size_t plen = strlen(pattern);
    if (plen > n) {
        return nullptr;
    }
    // Decrementing inside the condition visits n - plen down to 0 without an unsigned value being
    // used below zero: n = 5 and plen = 2 try the starts 3, 2, 1 and 0.
    for (size_t start = n - plen + 1; start-- > 0;) {
        const char *found = strstr(text + start, pattern);
        if (found != nullptr && found < text + n) {
            return found;
        }
    }
    return nullptr;
}

const char *VRAKString_iFindSubString(const char *text, const char *sub) noexcept
{
    if (text == nullptr || sub == nullptr || *sub == '\0') {
        return text;
    }
    const size_t n = strlen(sub);
    // Tries each position in turn; strncasecmp stops at the NUL, so a rest shorter than sub simply
    // differs.
    for (const char *p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, sub, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

/* ---- Tokens and lists ------------------------------------------------------ */

const char *VRAKString_getToken(size_t *lengthOut, const char *text, char delimiter) noexcept
{
    return ORXOsapiUtility_strGetToken(lengthOut, text, delimiter);
}

int32_t VRAKString_getTokenCount(const char *text, char delimiter) noexcept
{
    return ORXOsapiUtility_strGetTokenCount(text, delimiter);
}

const char *VRAKString_getLastToken(const char *text, char delimiter) noexcept
{
    if (text == nullptr) {
        return nullptr;
    }
    const char *last = strrchr(text, delimiter);
    // For a NUL delimiter strrchr finds the terminator, and last + 1 would point past the text. A
    // text without the delimiter gives null, not the whole text; "a." gives an empty token.
    return last != nullptr && delimiter != '\0' ? last + 1 : nullptr;
}

char *VRAKString_strToken(char *text, const char *delimiters, char **save) noexcept
{
    return ORXOsapiUtility_strToken(text, delimiters, save);
}

int32_t VRAKThresholdString_copyInto(struct VRAKThresholdString *string, const char *source, size_t n) noexcept
{
    // n equal to capacity leaves no room for the NUL, so growth starts there. The largest size_t
    // is refused because n + 1 would wrap to 0.
    if (n >= string->capacity) {
        if (n == (size_t)-1) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, __func__,
                       ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)n);
            return 0;
        }
        /* The old content is not kept: free, then allocate the larger one. */
        char *larger = nullptr;
        // The new block is obtained before the old one is released, so a failure leaves the string
        // as it was. source must not point into this string's own heap buffer, which is freed
        // before the characters are copied.
        if (!ORXOsapiHeap_allocateString(&larger, n)) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, __func__,
                       ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)n);
            return 0;
        }
        if (string->heapBuffer != nullptr) {
            ORXOsapiHeap_freeString(string->heapBuffer);
        }
        string->heapBuffer = larger;
        string->current = larger;
        string->capacity = (uint64_t)n + 1;
    }
    size_t i = 0;
    if (source != nullptr) {
        // Stops at n or at the NUL of source, whichever comes first; a null source gives the empty
        // string.
        for (; i < n && source[i] != '\0'; ++i) {
            string->current[i] = source[i];
        }
    }
    string->current[i] = '\0';
    return 1;
}

int32_t VRAKString_hasMatchingElementInternal(const char *list1, const char *list2, char delimiter,
                                              VRAKStringMatchFunction matchFnc, int32_t splitFirst,
                                              const int32_t *flags) noexcept
{
    if (list1 == nullptr || list2 == nullptr || matchFnc == nullptr) {
        return 0;
    }
    ListSyntax syntax;
    syntax.delimiter = delimiter;
    // Null flags select a fixed syntax without escapes but with quotes stripped; otherwise the
    // caller's flags choose both.
    if (flags == nullptr) {
        syntax.escapable = false;
        syntax.stripQuotes = true;
    } else {
        syntax.escapable = (*flags & VRAK_STRING_FNM_NOESCAPE) == 0;
        syntax.stripQuotes = (*flags & VRAK_STRING_FNM_QUOTED_LIST) != 0;
    }
    // The opening quote is dropped once for the list, the closing one by copyElement: 'a,b'
    // becomes a,b' here and ends as the elements a and b.
    if (syntax.stripQuotes) {
        if (*list1 == '\'') {
            ++list1;
        }
        if (*list2 == '\'') {
            ++list2;
        }
    }

    VRAKThresholdString element1;
    VRAKThresholdString element2;
    thresholdStringInit(&element1);
    thresholdStringInit(&element2);
    int32_t result = 0;
    bool failed = false;

    // Each element of list 2 is copied once and tried against a fresh walk of list 1; the first
    // match ends both loops. The two buffers are reused from element to element and may move to
    // the heap, so they are freed after the walk.
    const char *e2 = list2;
    while (e2 != nullptr && result == 0 && !failed) {
        size_t len2 = 0;
        const char *next2 = nextElement(e2, syntax, &len2);
        if (!copyElement(&element2, e2, len2, syntax)) {
            failed = true;
            break;
        }
        const char *e1 = list1;
        while (e1 != nullptr) {
            size_t len1 = 0;
            const char *next1 = nullptr;
            if (splitFirst) {
                next1 = nextElement(e1, syntax, &len1);
            } else {
                // With splitFirst off, list 1 is a single name, delimiters included. next1 stays
                // null and ends the inner loop after one round.
                len1 = strlen(e1);
            }
            if (!copyElement(&element1, e1, len1, syntax)) {
                failed = true;
                break;
            }
            if (matchFnc(element1.current, element2.current, flags) == 0) {
                result = 1;
                break;
            }
            e1 = next1;
        }
        e2 = next2;
    }
    if (failed) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s, "copy token");
        result = 0;
    }
    thresholdStringFree(&element1);
    thresholdStringFree(&element2);
    return result;
}

int32_t VRAKString_hasCommonElement(const char *list1, const char *list2, char delimiter) noexcept
{
    return VRAKString_hasMatchingElementInternal(list1, list2, delimiter, byteEqualityMatch, 1, nullptr);
}

int32_t VRAKString_iHasCommonElementTrimmed(const char *list1, const char *list2, char delimiter) noexcept
{
    return VRAKString_hasMatchingElementInternal(list1, list2, delimiter, trimmedEqualityMatch, 1, nullptr);
}

int32_t VRAKString_hasMatchingElement(const char *list1, const char *list2, char delimiter) noexcept
{
    return VRAKString_hasMatchingElementInternal(list1, list2, delimiter, plainPatternMatch, 1, nullptr);
}

int32_t VRAKString_hasMatchingElementX(int32_t *result, const char *list1, const char *list2, char delimiter,
                                       int32_t flags, VRAKUnicodeNormalizationKind kind, int32_t splitFirst) noexcept
{
    char buffer1[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
    char buffer2[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
    const char *l1 = list1;
    const char *l2 = list2;
    char *n1 = nullptr;
    char *n2 = nullptr;
    // The return value tells whether the question could be answered; the answer goes to *result,
    // which stays untouched when normalising fails. List 1 holds the names and list 2 the
    // patterns.
    if (kind != VRAK_UNICODE_NORMALIZATION_OFF && (flags & VRAK_STRING_FNM_UTF8) != 0) {
        n1 = VRAKString_utf8NormalizeI(list1, buffer1, kind);
        n2 = VRAKString_utf8NormalizeI(list2, buffer2, kind);
        if (n1 == nullptr || n2 == nullptr) {
            // One text may have succeeded on the heap while the other failed, so each pointer is
            // checked by itself.
            if (n1 != nullptr && n1 != buffer1) {
                ORXOsapiHeap_freeString(n1);
            }
            if (n2 != nullptr && n2 != buffer2) {
                ORXOsapiHeap_freeString(n2);
            }
            return 0;
        }
        l1 = n1;
        l2 = n2;
    }
    const int32_t r =
        VRAKString_hasMatchingElementInternal(l1, l2, delimiter, extendedPatternMatch, splitFirst, &flags);
    if (result != nullptr) {
        *result = r;
    }
    if (n1 != nullptr && n1 != buffer1) {
        ORXOsapiHeap_freeString(n1);
    }
    if (n2 != nullptr && n2 != buffer2) {
        ORXOsapiHeap_freeString(n2);
    }
    return 1;
}

namespace {

/* One list cut into its elements once: a copy of the list with every
 * element ended by a NUL, and their starts, sorted with duplicates
 * dropped. Elements are cut as the list walk cuts them. */
struct SplitList {
    // Owns the characters; elements holds pointers into this block, so both must live equally
    // long.
    char *text = nullptr;
    const char **elements = nullptr;
    size_t count = 0;

    SplitList() = default;
    // A copy would hold the same two pointers, and its destructor would free them a second time.
    SplitList(const SplitList &) = delete;
    SplitList &operator=(const SplitList &) = delete;
    ~SplitList()
    {
        ORXOsapiHeap_freeString(text);
        if (elements != nullptr) {
            ORXOsapiHeap_freeArray(elements);
        }
    }

    bool split(const char *list, const ListSyntax &syntax)
    {
        if (syntax.stripQuotes && *list == '\'') {
            ++list;
        }
        const size_t length = strlen(list);
        // The elements are counted first, so one array of the right size is enough. "b,a,b" has 3
        // pieces, and its copy takes 5 characters plus a NUL, because each delimiter's place goes
        // to the NUL that ends an element.
        size_t pieces = 1;
        size_t unused = 0;
        for (const char *e = nextElement(list, syntax, &unused); e != nullptr; e = nextElement(e, syntax, &unused)) {
            ++pieces;
        }
        if (!ORXOsapiHeap_allocateString(&text, length) ||
            !ORXOsapiHeap_allocateArray(&elements, pieces, const char *)) {
            return false;
        }
        char *out = text;
        for (const char *e = list; e != nullptr;) {
            size_t n = 0;
            const char *next = nextElement(e, syntax, &n);
            // The same trailing-quote rule as in copyElement; the two must agree, or a list would
            // be cut differently here than by the list walk.
            if (syntax.stripQuotes && n > 0 && e[n - 1] == '\'') {
                --n;
            }
            memcpy(out, e, n);
            out[n] = '\0';
            elements[count++] = out;
            out += n + 1;
            e = next;
        }
        // std::unique drops only neighbours, so the sort has to come first: b, a, b becomes a, b,
        // b and then a, b with count 2. Only the pointers move, the text stays in place. Repeated
        // patterns thus use up none of the work limits.
        std::sort(elements, elements + count, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
        count = (size_t)(std::unique(elements, elements + count,
                                     [](const char *a, const char *b) { return strcmp(a, b) == 0; }) -
                         elements);
        return true;
    }
};

/* Work allowed per call: two MATCH lists from a remote reader's filter may
 * hold thousands of patterns each. A pair costs about the length of its
 * two patterns (the intersection is linear in them); past either cap the
 * answer is "may intersect", the answer that never leaves a reader
 * wrongly unmatched. */
constexpr size_t kPatternPairCap = 65536;
// Bounds the summed lengths, here 16777216, for lists of few but long patterns. Two lists of 100
// distinct patterns with 1000 characters each make only 10000 pairs, but at 2001 per pair they
// reach 20010000 and are stopped.
constexpr size_t kPatternWorkCap = (size_t)1 << 24;

} // namespace

int32_t VRAKString_hasIntersectingPattern(const char *list1, const char *list2, char delimiter,
                                          const int32_t *flags) noexcept
{
    if (list1 == nullptr || list2 == nullptr) {
        return 0;
    }
    ListSyntax syntax;
    syntax.delimiter = delimiter;
    syntax.escapable = flags == nullptr || (*flags & VRAK_STRING_FNM_NOESCAPE) == 0;
    syntax.stripQuotes = flags == nullptr || (*flags & VRAK_STRING_FNM_QUOTED_LIST) != 0;
    // Null flags mean the same as in the list walk: no escapes, quotes stripped.
    if (flags == nullptr) {
        syntax.escapable = false;
    }
    SplitList a;
    SplitList b;
    if (!a.split(list1, syntax) || !b.split(list2, syntax)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s, "copy token");
        return 0;
    }
    size_t compared = 0;
    size_t work = 0;
    for (size_t j = 0; j < b.count; ++j) {
        const size_t lengthB = strlen(b.elements[j]);
        for (size_t i = 0; i < a.count; ++i) {
            // The pair is charged before it is compared, so the one that crosses a limit is not
            // run. The extra 1 makes even a pair of empty patterns cost something.
            work += strlen(a.elements[i]) + lengthB + 1;
            if (++compared > kPatternPairCap || work > kPatternWorkCap) {
                return 1;
            }
            if (VRAKString_isCommonPattern(a.elements[i], b.elements[j], flags) == 0) {
                return 1;
            }
        }
    }
    return 0;
}

int32_t VRAKString_isPattern(const char *text) noexcept
{
    if (text == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_NULL_OBJECT);
        return 0;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        // The four characters count wherever they stand, so "a!b" is a pattern too.
        if (*p != '[' && *p != '*' && *p != '?' && *p != '!') {
            continue;
        }
        size_t backslashes = 0;
        // An odd run of backslashes makes the wildcard literal: a\* is no pattern, a\\* is one.
        // The bound on b keeps the backward scan inside the text.
        for (const char *b = p; b > text && b[-1] == '\\'; --b) {
            ++backslashes;
        }
        if ((backslashes & 1u) == 0) {
            return 1;
        }
    }
    return 0;
}

int32_t VRAKString_hasPatternsOnly(const char *list, char delimiter) noexcept
{
    if (list == nullptr) {
        return 0;
    }
    ListSyntax syntax;
    syntax.delimiter = delimiter;
    syntax.escapable = false;
    syntax.stripQuotes = false;
    VRAKThresholdString element;
    thresholdStringInit(&element);
    int32_t result = 1;
    const char *e = list;
    while (e != nullptr) {
        size_t len = 0;
        const char *next = nextElement(e, syntax, &len);
        if (!copyElement(&element, e, len, syntax)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s, "copy token");
            result = 1;
            break;
        }
        // One plain element settles the answer. An empty list is a single empty element, which is
        // no pattern, and gives 0.
        if (!VRAKString_isPattern(element.current)) {
            result = 0;
            break;
        }
        e = next;
    }
    thresholdStringFree(&element);
    return result;
}

/* ---- Names, copies and parsing ---------------------------------------------- */

int32_t VRAKString_validateName(int32_t *indexOut, int32_t *distanceOut, const char *name,
                                const char *const *candidates, int32_t caseMode) noexcept
{
    // Returns 1 only for a candidate at distance 0. Otherwise it returns 0, and the outputs
    // describe the nearest candidate seen, the first one on a tie, which can serve as a
    // suggestion. The candidate array must end with a null or an empty string.
    if (name == nullptr || candidates == nullptr || candidates[0] == nullptr || candidates[0][0] == '\0') {
        return 0;
    }
    const size_t n = strlen(name);
    size_t best = 0;
    bool haveBest = false;
    for (int32_t index = 0; candidates[index] != nullptr && candidates[index][0] != '\0'; ++index) {
        const char *candidate = candidates[index];
        const size_t m = strlen(candidate);
        /* Two rows of the (n + 1) x (m + 1) distance table are enough: each
         * row depends only on the one before. */
        if (m + 1 == 0 || m + 1 > ((size_t)-1) / 2 / sizeof(size_t)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s,
                        "error allocating memory");
            return 0;
        }
        size_t *rows = nullptr;
        if (!ORXOsapiHeap_allocateArray(&rows, 2 * (m + 1), size_t)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s,
                        "error allocating memory");
            return 0;
        }
        size_t *prev = rows;
        size_t *cur = rows + (m + 1);
        // Row 0: an empty prefix of name becomes j characters by j insertions. For name "cat" and
        // candidate "cut" the rows are 0 1 2 3, then 1 0 1 2, 2 1 1 2 and 3 2 2 1; the last cell,
        // 1, is the distance.
        for (size_t j = 0; j <= m; ++j) {
            prev[j] = j;
        }
        for (size_t i = 1; i <= n; ++i) {
            cur[0] = i;
            for (size_t j = 1; j <= m; ++j) {
                // Mode 1 compares exactly and mode 0 ignores case; with another value no two
                // characters count as equal.
                bool equal;
                if (caseMode == 1) {
                    equal = name[i - 1] == candidate[j - 1];
                } else if (caseMode == 0) {
                    equal = toupper((unsigned char)name[i - 1]) == toupper((unsigned char)candidate[j - 1]);
                } else {
                    equal = false;
                }
                // Takes the cheapest of three steps: keep or replace a character (diagonal), drop
                // one of name (row above), or insert one of candidate (cell to the left).
                size_t d = prev[j - 1] + (equal ? 0 : 1);
                if (prev[j] + 1 < d) {
                    d = prev[j] + 1;
                }
                if (cur[j - 1] + 1 < d) {
                    d = cur[j - 1] + 1;
                }
                cur[j] = d;
            }
            // Swapping the pointers makes the finished row the previous one, so the result stands
            // in prev after the loop. This also holds for an empty name, where row 0 is the
            // answer. rows keeps the address to free.
            size_t *t = prev;
            prev = cur;
            cur = t;
        }
        const size_t distance = prev[m];
        ORXOsapiHeap_freeArray(rows);
        if (!haveBest || distance < best) {
            // The outputs are 32 bits wide, so a larger distance ends the search instead of being
            // cut.
            if (distance > 0x7FFFFFFFu) {
                VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_ANY_FAILURE_s,
                            "convert size_t to ORX_INT32");
                return 0;
            }
            haveBest = true;
            best = distance;
            if (indexOut != nullptr) {
                *indexOut = index;
            }
            if (distanceOut != nullptr) {
                *distanceOut = (int32_t)distance;
            }
        }
        if (best == 0) {
            return 1;
        }
    }
    return 0;
}

char *VRAKString_duplicate(const char *text) noexcept { return ORXOsapiUtility_strDuplicate(text); }

char *VRAKString_nDuplicate(const char *text, size_t maximum) noexcept
{
    if (text == nullptr || maximum == 0) {
        return nullptr;
    }
    // strnlen stops at maximum, so text needs no NUL within that range. An empty text gives an
    // empty copy, but a maximum of 0 has already given null.
    const size_t length = strnlen(text, maximum);
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                         "string");
        return nullptr;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

int VRAKString_strcmpEscaped(const char *name1, const char *name2) noexcept
{
    if (name1 == nullptr || name2 == nullptr) {
        return VRAKString_compare(name1, name2);
    }
    /* A quoted name without its closing quote is compared from its opening
     * quote, as a plain name. */
    const bool quoted1 = name1[0] == '"' && strchr(name1 + 1, '"') != nullptr;
    const bool quoted2 = name2[0] == '"' && strchr(name2 + 1, '"') != nullptr;
    const char *a = quoted1 ? name1 + 1 : name1;
    const char *b = quoted2 ? name2 + 1 : name2;
    // Stops at the first difference, at the end, or at a closing quote, so a quoted abc and a
    // plain abc stop after the same three characters.
    while (*a != '\0' && *a == *b && !(quoted1 && *a == '"') && !(quoted2 && *b == '"')) {
        ++a;
        ++b;
    }
    // A closing quote ends the name only if nothing follows it: "abc" in quotes equals abc, while
    // the same name followed by .d does not. In that case the rests, from the quote on, decide the
    // order.
    const bool end1 = *a == '\0' || (quoted1 && *a == '"' && a[1] == '\0');
    const bool end2 = *b == '\0' || (quoted2 && *b == '"' && b[1] == '\0');
    if (end1 && end2) {
        return 0;
    }
    return signOf(strcmp(a, b));
}

const char *VRAKString_getEscapedName(char *buffer, size_t length, const char *name) noexcept
{
    // An unquoted name is returned as it is, without a copy, so the result may be either name or
    // buffer.
    if (name == nullptr || name[0] != '"') {
        return name;
    }
    const char *closing = strchr(name + 1, '"');
    if (closing == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_INVALID_s,
                    "escaped name syntax: expected end quotes");
        return nullptr;
    }
    if (buffer == nullptr) {
        return nullptr;
    }
    const size_t n = (size_t)(closing - (name + 1));
    // length excludes the NUL, so buffer must hold length + 1 bytes. A name that is too long
    // leaves its first length characters there, but the answer is still null.
    if (n > length) {
        memcpy(buffer, name + 1, length);
        buffer[length] = '\0';
        return nullptr;
    }
    memcpy(buffer, name + 1, n);
    buffer[n] = '\0';
    return buffer;
}

const char *VRAKString_strstrEscaped(const char *text, const char *pattern) noexcept
{
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    const char *start = text;
    // A pattern inside a quoted first name is skipped: in "a::b"::c, with the quotes part of the
    // text, searching for :: finds the one before c. The search includes the closing quote itself,
    // and without a closing quote it covers the whole text.
    if (text[0] == '"') {
        const char *closing = strchr(text + 1, '"');
        if (closing != nullptr) {
            start = closing;
        }
    }
    return strstr(start, pattern);
}

int32_t VRAKString_strToBoolean(const char *text, int32_t *value) noexcept
{
    static const char *const kTrue[] = {"1", "yes", "true", "on"};
    static const char *const kFalse[] = {"0", "no", "false", "off"};
    if (text == nullptr) {
        return 0;
    }
    // Case is ignored. A word from neither list returns 0 and leaves *value untouched; a null
    // value only tests whether the text is a boolean.
    for (const char *t : kTrue) {
        if (strcasecmp(text, t) == 0) {
            if (value != nullptr) {
                *value = 1;
            }
            return 1;
        }
    }
    for (const char *f : kFalse) {
        if (strcasecmp(text, f) == 0) {
            if (value != nullptr) {
                *value = 0;
            }
            return 1;
        }
    }
    return 0;
}

int32_t VRAKString_strToUnsignedShort(const char *text, uint16_t *value) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    char *end = nullptr;
    // strtol does not reset errno on success, so an earlier ERANGE would refuse a good number.
    // Text after the digits is accepted: "80abc" gives 80.
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    /* The whole parsed value must lie in 0..0xFFFF: a larger one is refused
     * rather than cut to its low bits. */
    if (end == text || errno == ERANGE || parsed < 0 || parsed > 0xFFFF) {
        return 0;
    }
    if (value != nullptr) {
        *value = (uint16_t)parsed;
    }
    return 1;
}

int32_t VRAKString_strToLongLong(const char *text, int64_t *value) noexcept
{
    return ORXOsapiUtility_strtoll(text, value);
}

int32_t VRAKString_isNumeric(const char *text, int32_t *floatMark) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    // This checks characters, not their arrangement: one dot, one sign and one exponent letter may
    // stand anywhere, so "1-2" and the empty string pass. A caller that needs the value must still
    // check the conversion, as readValues does.
    bool dot = false;
    bool sign = false;
    bool exponent = false;
    for (const char *p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            continue;
        }
        if (c == '.' && !dot) {
            dot = true;
        } else if ((c == '+' || c == '-') && !sign) {
            sign = true;
        } else if ((c == 'e' || c == 'E') && !exponent) {
            exponent = true;
        } else {
            return 0;
        }
    }
    // Adds to the mark and does not clear it, so one variable can gather the result over several
    // texts; the caller has to start it at 0. A text refused above leaves it unchanged.
    if (floatMark != nullptr && (dot || exponent)) {
        *floatMark |= 1;
    }
    return 1;
}

VRAKCharacterEncodingKind VRAKCharacterEncodingKind_fromString(const char *text) noexcept
{
    if (text == nullptr) {
        return VRAK_CHARACTER_ENCODING_UNKNOWN;
    }
    // The names must match exactly, case included: "utf-8" is unknown.
    if (strcmp(text, "UTF-8") == 0) {
        return VRAK_CHARACTER_ENCODING_UTF8;
    }
    if (strcmp(text, "ISO-8859-1") == 0) {
        return VRAK_CHARACTER_ENCODING_ISO_8859_1;
    }
    return VRAK_CHARACTER_ENCODING_UNKNOWN;
}

VRAKUnicodeNormalizationKind VRAKUnicodeNormalizationKind_fromString(const char *text) noexcept
{
    // The index found is returned as the kind, so these names must stay in the order of the kind's
    // values, beginning at 0.
    static const char *const kNames[] = {"OFF", "NFD", "NFC", "NFKD", "NFKC", "NFKC_CASEFOLD"};
    if (text == nullptr) {
        return VRAK_UNICODE_NORMALIZATION_UNKNOWN;
    }
    for (int32_t i = 0; i < (int32_t)(sizeof(kNames) / sizeof(kNames[0])); ++i) {
        if (strcmp(text, kNames[i]) == 0) {
            return i;
        }
    }
    return VRAK_UNICODE_NORMALIZATION_UNKNOWN;
}

/* ---- Printing -------------------------------------------------------------- */

int32_t VRAKString_printBytes(const void *data, int32_t length) noexcept
{
    int32_t result = ORXLog_plainText("0x");
    const unsigned char *bytes = (const unsigned char *)data;
    // Null data or a length of 0 prints only the 0x. The value returned is that of the last print
    // call.
    for (int32_t i = 0; bytes != nullptr && i < length; ++i) {
        result = ORXLog_plainText("%.2x", bytes[i]);
    }
    return result;
}

void VRAKString_printSpace(int32_t count) noexcept
{
    if (count > 0) {
        // An empty string padded to the width count comes out as count blanks.
        ORXLog_plainText("%*s", (int)count, "");
    }
}

void VRAKString_printIndent(int32_t count) noexcept
{
    // The bound keeps count * 3 within int32_t: the largest count accepted, 715827882, gives
    // 2147483646. Larger counts print nothing.
    if (count > 0 && count <= 0x7FFFFFFF / 3) {
        VRAKString_printSpace(count * 3);
    }
}

/* ---- Unicode --------------------------------------------------------------- */

int32_t VRAKString_utf8Normalize(const char *text, char *buffer, uint32_t *length,
                                 VRAKUnicodeNormalizationKind kind) noexcept
{
    if (text == nullptr || length == nullptr) {
        return VRAK_STRING_NORMALIZE_FAILURE;
    }
    if (kind < VRAK_UNICODE_NORMALIZATION_OFF || kind > VRAK_UNICODE_NORMALIZATION_UNKNOWN) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_STRING, __func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                         "normalization kind. Unexpected value: %d", (int)kind);
        return VRAK_STRING_NORMALIZE_FAILURE;
    }
    if (kind == VRAK_UNICODE_NORMALIZATION_OFF || isAsciiOnly(text)) {
        return deliverNormalized(text, strlen(text), buffer, length);
    }
    if (kind == VRAK_UNICODE_NORMALIZATION_UNKNOWN) {
        return VRAK_STRING_NORMALIZE_FAILURE;
    }
    utf8proc_uint8_t *mapped = nullptr;
    // On success mapped is a block from malloc, so it goes back through free and not through the
    // ORXOsapiHeap functions; n does not count its NUL.
    const utf8proc_ssize_t n = utf8proc_map((const utf8proc_uint8_t *)text, 0, &mapped, normalizationOptions(kind));
    if (n < 0) {
        /* utf8proc allocates nothing on failure. */
        return n == UTF8PROC_ERROR_NOTASSIGNED ? VRAK_STRING_NORMALIZE_UNASSIGNED : VRAK_STRING_NORMALIZE_FAILURE;
    }
    const int32_t result = deliverNormalized((const char *)mapped, (size_t)n, buffer, length);
    free(mapped);
    return result;
}

char *VRAKString_utf8NormalizeI(const char *text, char *buffer, VRAKUnicodeNormalizationKind kind) noexcept
{
    // One byte of buffer is kept for the NUL, so buffer must have the full
    // VRAK_STRING_NORMALIZE_BUFFER_SIZE bytes. If the result does not fit, length comes back as
    // the size needed and the text is normalised again into a heap string: a result of 200
    // characters fails with 127 and then succeeds with 200.
    uint32_t length = VRAK_STRING_NORMALIZE_BUFFER_SIZE - 1;
    int32_t r = VRAKString_utf8Normalize(text, buffer, &length, kind);
    if (r == VRAK_STRING_NORMALIZE_OK) {
        return buffer;
    }
    if (r != VRAK_STRING_NORMALIZE_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    char *heap = nullptr;
    if (!ORXOsapiHeap_allocateString(&heap, length)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, __func__,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)length);
        return nullptr;
    }
    r = VRAKString_utf8Normalize(text, heap, &length, kind);
    if (r != VRAK_STRING_NORMALIZE_OK) {
        ORXOsapiHeap_freeString(heap);
        return nullptr;
    }
    return heap;
}

int32_t VRAKString_utf8Compare(int32_t *order, const char *text1, const char *text2,
                               VRAKUnicodeNormalizationKind kind) noexcept
{
    // The return value is a status; the comparison goes to *order. The same pointer twice, two
    // nulls included, is equal without normalising.
    if (text1 == text2) {
        if (order != nullptr) {
            *order = 0;
        }
        return 0;
    }
    int32_t result;
    if (kind != VRAK_UNICODE_NORMALIZATION_OFF) {
        char buffer1[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
        char buffer2[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
        char *n1 = VRAKString_utf8NormalizeI(text1, buffer1, kind);
        // The second text is normalised only if the first succeeded, so on failure n1 is the only
        // pointer that can need freeing. *order is then left as it was.
        char *n2 = n1 != nullptr ? VRAKString_utf8NormalizeI(text2, buffer2, kind) : nullptr;
        if (n1 == nullptr || n2 == nullptr) {
            if (n1 != nullptr && n1 != buffer1) {
                ORXOsapiHeap_freeString(n1);
            }
            return VRAK_STRING_NORMALIZE_FAILURE;
        }
        result = VRAKString_compare(n1, n2);
        if (n1 != buffer1) {
            ORXOsapiHeap_freeString(n1);
        }
        if (n2 != buffer2) {
            ORXOsapiHeap_freeString(n2);
        }
    } else {
        result = VRAKString_compare(text1, text2);
    }
    if (order != nullptr) {
        *order = result;
    }
    return 0;
}

} // extern "C"
