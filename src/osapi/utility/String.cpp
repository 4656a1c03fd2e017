/* String utilities of the OS layer.
 *
 * Stateless: every function works on the caller's strings only; the
 * tokenisers keep their position in the caller's save pointer. The UTF-8
 * checks follow RFC 3629 and look at each byte only after the previous one
 * was accepted, so they never read past a terminating zero.
 */
#include "osapi/utility/String.h"

#include <arpa/inet.h>
#include <stdint.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Utility_impl.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "hostToNetworkByteOrder reverses bytes: the host must be little-endian");

namespace {

constexpr size_t kMaxUsableSize = 2147483647u; /* what a 32-bit signed length can describe */

inline bool isWhite(char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

/* c is one of the characters of set (never true for the terminator). */
inline bool inSet(char c, const char *set) noexcept { return set != nullptr && c != '\0' && strchr(set, c) != nullptr; }

inline bool isContinuation(unsigned char c) noexcept { return (c & 0xC0u) == 0x80u; }

/* Ends the token at p (a delimiter or the terminator) and moves the save
 * pointer past it. */
char *finishToken(char *token, char *p, char **savePtr) noexcept
{
    if (*p != '\0') {
        *p = '\0';
        *savePtr = p + 1;
    } else {
        *savePtr = p;
    }
    return token;
}

/* Start of the next token, or NULL with the save pointer at the end. */
char *startToken(char *string, const char *delimiters, char **savePtr) noexcept
{
    char *s = string != nullptr ? string : *savePtr;
    if (s == nullptr) {
        return nullptr;
    }
    s = const_cast<char *>(ORXOsapiUtility_strTrimStartEx(s, delimiters));
    if (*s == '\0') {
        *savePtr = s;
        return nullptr;
    }
    return s;
}

char *boundedCopy(char *destination, size_t maxLength, const char *source, size_t length) noexcept
{
    if (length > maxLength) {
        memcpy(destination, source, maxLength);
        destination[maxLength] = '\0';
        return nullptr;
    }
    memcpy(destination, source, length);
    destination[length] = '\0';
    return destination;
}

/* Appends length characters of source; NULL when the destination has no
 * terminator within maxLength + 1 bytes or the result would not fit (then
 * cut at maxLength). */
char *boundedAppend(char *destination, size_t maxLength, const char *source, size_t length) noexcept
{
    size_t used = strnlen(destination, maxLength + 1);
    if (used > maxLength) {
        destination[maxLength] = '\0';
        return nullptr;
    }
    if (length > maxLength - used) {
        memcpy(destination + used, source, maxLength - used);
        destination[maxLength] = '\0';
        return nullptr;
    }
    memcpy(destination + used, source, length);
    destination[used + length] = '\0';
    return destination;
}

} // namespace

extern "C" {

/* ---- Byte order and integer/pointer packing ------------------------------- */

uint16_t ORXOsapiUtility_ntohs(uint16_t value) noexcept { return ntohs(value); }

uint32_t ORXOsapiUtility_ntohl(uint32_t value) noexcept { return ntohl(value); }

uint16_t ORXOsapiUtility_htons(uint16_t value) noexcept { return htons(value); }

uint32_t ORXOsapiUtility_htonl(uint32_t value) noexcept { return htonl(value); }

void ORXOsapiUtility_hostToNetworkByteOrder(void *destination, const void *source, uint32_t length) noexcept
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    for (uint32_t i = 0; i < length; ++i) {
        d[i] = s[length - 1 - i];
    }
}

void *ORXOsapiUtility_intToPointer(uint32_t value) noexcept
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

uint32_t ORXOsapiUtility_pointerToInt(const void *pointer) noexcept
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

/* ---- Tokenising ------------------------------------------------------------ */

char *ORXOsapiUtility_strToken(char *string, const char *delimiters, char **savePtr) noexcept
{
    if (savePtr == nullptr) {
        return nullptr;
    }
    char *token = startToken(string, delimiters, savePtr);
    if (token == nullptr) {
        return nullptr;
    }
    char *p = token;
    while (*p != '\0' && !inSet(*p, delimiters)) {
        ++p;
    }
    return finishToken(token, p, savePtr);
}

char *ORXOsapiUtility_strTokenEx(char *string, const char *delimiters, const char *quotes, const char *escapes,
                                 char **savePtr) noexcept
{
    if (savePtr == nullptr) {
        return nullptr;
    }
    char *token = startToken(string, delimiters, savePtr);
    if (token == nullptr) {
        return nullptr;
    }
    bool quoted = false;
    char *p = token;
    for (; *p != '\0'; ++p) {
        if (inSet(*p, quotes)) {
            quoted = !quoted;
        } else if (!quoted && inSet(*p, delimiters)) {
            if (p > token && inSet(p[-1], escapes)) {
                continue;
            }
            break;
        }
    }
    return finishToken(token, p, savePtr);
}

const char *ORXOsapiUtility_strGetToken(size_t *length, const char *string, char delimiter) noexcept
{
    if (string == nullptr) {
        if (length != nullptr) {
            *length = 0;
        }
        return nullptr;
    }
    const char *p = delimiter != '\0' ? strchr(string, delimiter) : nullptr;
    if (p == nullptr) {
        if (length != nullptr) {
            *length = strlen(string);
        }
        return nullptr;
    }
    if (length != nullptr) {
        *length = (size_t)(p - string);
    }
    return p + 1;
}

int32_t ORXOsapiUtility_strGetTokenCount(const char *string, char delimiter) noexcept
{
    if (string == nullptr || *string == '\0') {
        return 0;
    }
    int32_t count = 1;
    for (const char *p = string; *p != '\0'; ++p) {
        if (*p == delimiter && p[1] != '\0') {
            ++count;
        }
    }
    return count;
}

/* ---- Trimming -------------------------------------------------------------- */

const char *ORXOsapiUtility_strTrimStart(const char *string) noexcept
{
    if (string == nullptr) {
        return nullptr;
    }
    while (isWhite(*string)) {
        ++string;
    }
    return string;
}

const char *ORXOsapiUtility_strTrimStartEx(const char *string, const char *characters) noexcept
{
    if (string == nullptr || characters == nullptr) {
        return string;
    }
    while (inSet(*string, characters)) {
        ++string;
    }
    return string;
}

char *ORXOsapiUtility_strTrim(char *string) noexcept
{
    if (string == nullptr) {
        return nullptr;
    }
    while (isWhite(*string)) {
        ++string;
    }
    char *end = string + strlen(string);
    while (end > string && isWhite(end[-1])) {
        --end;
    }
    *end = '\0';
    return string;
}

/* ---- Replacing ------------------------------------------------------------- */

int32_t ORXOsapiUtility_strReplaceSized(char **heapString, const char *source, size_t length) noexcept
{
    if (heapString == nullptr || (source == nullptr && length > 0) || length >= (size_t)PTRDIFF_MAX) {
        return 0;
    }
    /* The source may be a part of the string being resized, which a
     * shrinking resize would cut off: then build the copy in a new block, so
     * that a failure still leaves the old string as it was. */
    char *old = *heapString;
    if (old != nullptr && source != nullptr && source >= old && source <= old + strlen(old)) {
        char *copy = nullptr;
        if (!ORXOsapiHeap_allocateString(&copy, length)) {
            return 0;
        }
        memcpy(copy, source, length);
        copy[length] = '\0';
        ORXOsapiHeap_freeString(old);
        *heapString = copy;
        return 1;
    }
    if (!ORXOsapiHeap_reallocateString(heapString, length)) {
        return 0;
    }
    if (length > 0) {
        memcpy(*heapString, source, length);
    }
    (*heapString)[length] = '\0';
    return 1;
}

int32_t ORXOsapiUtility_strReplaceString(char *destination, size_t *size, const char *string, const char *pattern,
                                         const char *replacement) noexcept
{
    if (pattern == nullptr || *pattern == '\0' || string == nullptr || size == nullptr) {
        return 0;
    }
    if (replacement == nullptr) {
        replacement = "";
    }
    const size_t patternLength = strlen(pattern);
    const size_t replacementLength = strlen(replacement);
    /* Growing in place would overwrite text not yet scanned. */
    if (replacementLength > patternLength && destination == string) {
        return 0;
    }

    size_t occurrences = 0;
    for (const char *p = strstr(string, pattern); p != nullptr; p = strstr(p + patternLength, pattern)) {
        ++occurrences;
    }
    const size_t stringLength = strlen(string);
    size_t needed;
    if (replacementLength >= patternLength) {
        size_t growth;
        if (__builtin_mul_overflow(replacementLength - patternLength, occurrences, &growth) ||
            __builtin_add_overflow(stringLength + 1, growth, &needed)) {
            return 0;
        }
    } else {
        /* Every occurrence is inside the string, so this cannot underflow. */
        needed = stringLength + 1 - (patternLength - replacementLength) * occurrences;
    }
    if (destination == nullptr || *size < needed) {
        *size = needed;
        return 0;
    }
    if (occurrences == 0) {
        return 0;
    }

    /* Forward copy: in place the write position never passes the read
     * position, because the replacement is not longer than the pattern. */
    const char *read = string;
    char *write = destination;
    for (const char *p = strstr(read, pattern); p != nullptr; p = strstr(read, pattern)) {
        size_t keep = (size_t)(p - read);
        memmove(write, read, keep);
        write += keep;
        memmove(write, replacement, replacementLength);
        write += replacementLength;
        read = p + patternLength;
    }
    memmove(write, read, strlen(read) + 1);
    return 1;
}

/* ---- Bounded copy and concatenation -------------------------------------- */

char *ORXOsapiUtility_strcpy(char *destination, size_t maxLength, const char *source) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    return boundedCopy(destination, maxLength, source, strlen(source));
}

char *ORXOsapiUtility_strncpy(char *destination, size_t maxLength, const char *source, size_t count) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    return boundedCopy(destination, maxLength, source, strnlen(source, count));
}

char *ORXOsapiUtility_strcat(char *destination, size_t maxLength, const char *source) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    char *result = boundedAppend(destination, maxLength, source, strlen(source));
    if (result == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_OSAPI_UTILITY_LOG_STRCAT_FAILURE_sds, destination, (int)maxLength, source);
    }
    return result;
}

char *ORXOsapiUtility_strncat(char *destination, size_t maxLength, const char *source, size_t count) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    return boundedAppend(destination, maxLength, source, strnlen(source, count));
}

size_t ORXOsapiUtility_strlenFnc(const char *string) noexcept { return string != nullptr ? strlen(string) : 0; }

/* ---- Other ----------------------------------------------------------------- */

char *ORXOsapiUtility_strDuplicate(const char *string) noexcept
{
    if (string == nullptr) {
        return nullptr;
    }
    size_t length = strlen(string);
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                        __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "string with length %ld.", (long)(length + 1));
        return nullptr;
    }
    memcpy(copy, string, length + 1);
    return copy;
}

int32_t ORXOsapiUtility_stringArrayToDelimitedString(char *buffer, size_t bufferSize, char delimiter,
                                                     const char *const *strings, int32_t count) noexcept
{
    if (buffer == nullptr || bufferSize == 0) {
        return 0;
    }
    const size_t usable = bufferSize < kMaxUsableSize ? bufferSize : kMaxUsableSize;
    if (count <= 0) {
        buffer[0] = '\0';
        return 1;
    }
    if (strings == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char *s = strings[i] != nullptr ? strings[i] : "";
        size_t length = strlen(s);
        /* the string, its delimiter and the terminator */
        if (length + 2 > usable - position) { /* position < usable always holds */
            buffer[position] = '\0';
            buffer[usable - 1] = '\0';
            size_t needed = position + length + 2;
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)usable,
                       needed > kMaxUsableSize ? (int)kMaxUsableSize : (int)needed);
            return 0;
        }
        memcpy(buffer + position, s, length);
        position += length;
        buffer[position++] = delimiter;
    }
    buffer[position] = '\0';
    return 1;
}

const char *ORXOsapiUtility_strrstr(const char *string, const char *pattern) noexcept
{
    if (string == nullptr || pattern == nullptr) {
        return nullptr;
    }
    const size_t patternLength = strlen(pattern);
    if (patternLength == 0) {
        /* An empty pattern matches everywhere; the last place is the end. */
        return string + strlen(string);
    }
    const char *last = nullptr;
    for (const char *p = strstr(string, pattern); p != nullptr; p = strstr(p + patternLength, pattern)) {
        last = p;
    }
    return last;
}

int32_t ORXOsapiUtility_hexEncode(char *buffer, size_t bufferSize, const void *data, size_t length) noexcept
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (length > kMaxUsableSize) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                        __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                        "inputLength exceeds maximum supported size of %d.", 2147483647);
        return 0;
    }
    const size_t required = 2 * length + 1;
    if (bufferSize < required) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                        __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                        "hexBufferSize (%zu) is smaller than required size (%zu).", bufferSize, required);
        return 0;
    }
    if (buffer == nullptr || (data == nullptr && length > 0)) {
        return 0;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < length; ++i) {
        buffer[2 * i] = kDigits[bytes[i] >> 4];
        buffer[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    buffer[2 * length] = '\0';
    return 1;
}

/* ---- UTF-8 and UTF-16 ------------------------------------------------------ */

int32_t ORXOsapiUtility_stringUtf8ValidateChar(const char *bytes) noexcept
{
    if (bytes == nullptr) {
        return -1;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char c = s[0];
    if (c < 0x80) {
        return 1;
    }
    if (c < 0xC2) { /* a continuation byte, or the overlong leads C0 and C1 */
        return -1;
    }
    if (c < 0xE0) {
        return isContinuation(s[1]) ? 2 : -1;
    }
    if (c < 0xF0) {
        /* E0 needs A0..BF (else overlong), ED needs 80..9F (else a surrogate). */
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return (s[1] >= lo && s[1] <= hi && isContinuation(s[2])) ? 3 : -1;
    }
    if (c < 0xF5) {
        /* F0 needs 90..BF (else overlong), F4 needs 80..8F (else above 10FFFF). */
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return (s[1] >= lo && s[1] <= hi && isContinuation(s[2]) && isContinuation(s[3])) ? 4 : -1;
    }
    return -1;
}

int32_t ORXOsapiUtility_stringUtf8ValidateString(const char *string) noexcept
{
    if (string == nullptr) {
        return 0;
    }
    while (*string != '\0') {
        int32_t n = ORXOsapiUtility_stringUtf8ValidateChar(string);
        if (n < 0) {
            return 0;
        }
        string += n;
    }
    return 1;
}

int32_t ORXOsapiUtility_stringUtf8ToCodepoint(uint32_t *codepoint, const char *bytes) noexcept
{
    int32_t n = ORXOsapiUtility_stringUtf8ValidateChar(bytes);
    if (n < 0) {
        return -1;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes);
    uint32_t cp;
    switch (n) {
    case 1: cp = s[0]; break;
    case 2: cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu); break;
    case 3: cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu); break;
    default: cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu); break;
    }
    if (codepoint != nullptr) {
        *codepoint = cp;
    }
    return n;
}

int32_t ORXOsapiUtility_stringUtf8FromCodepoint(char *buffer, size_t bufferLength, uint32_t codepoint) noexcept
{
    if (codepoint > 0x10FFFFu || (codepoint >= 0xD800u && codepoint <= 0xDFFFu)) {
        return -5;
    }
    const int32_t n = codepoint < 0x80u ? 1 : codepoint < 0x800u ? 2 : codepoint < 0x10000u ? 3 : 4;
    if (buffer == nullptr) {
        return n;
    }
    if (bufferLength < (size_t)n) {
        return -n;
    }
    unsigned char *b = reinterpret_cast<unsigned char *>(buffer);
    switch (n) {
    case 1: b[0] = (unsigned char)codepoint; break;
    case 2:
        b[0] = (unsigned char)(0xC0u | (codepoint >> 6));
        b[1] = (unsigned char)(0x80u | (codepoint & 0x3Fu));
        break;
    case 3:
        b[0] = (unsigned char)(0xE0u | (codepoint >> 12));
        b[1] = (unsigned char)(0x80u | ((codepoint >> 6) & 0x3Fu));
        b[2] = (unsigned char)(0x80u | (codepoint & 0x3Fu));
        break;
    default:
        b[0] = (unsigned char)(0xF0u | (codepoint >> 18));
        b[1] = (unsigned char)(0x80u | ((codepoint >> 12) & 0x3Fu));
        b[2] = (unsigned char)(0x80u | ((codepoint >> 6) & 0x3Fu));
        b[3] = (unsigned char)(0x80u | (codepoint & 0x3Fu));
        break;
    }
    return n;
}

int32_t ORXOsapiUtility_stringUtf16ToSurrogatePair(uint16_t *high, uint16_t *low, uint32_t codepoint) noexcept
{
    if (codepoint < 0x10000u || codepoint > 0x10FFFFu || high == nullptr || low == nullptr) {
        return 0;
    }
    *high = (uint16_t)(0xD800u + ((codepoint - 0x10000u) >> 10));
    *low = (uint16_t)(0xDC00u + (codepoint & 0x3FFu));
    return 1;
}

int32_t ORXOsapiUtility_stringUtf16FromSurrogatePair(uint32_t *codepoint, uint16_t high, uint16_t low) noexcept
{
    if (high < 0xD800u || high > 0xDBFFu || low < 0xDC00u || low > 0xDFFFu || codepoint == nullptr) {
        return 0;
    }
    *codepoint = 0x10000u + (uint32_t)(high & 0x3FFu) * 1024u + (uint32_t)(low & 0x3FFu);
    return 1;
}

int32_t ORXOsapiUtility_stringUtf8ToUtf16(uint16_t *output, size_t capacity, const char *utf8) noexcept
{
    if (utf8 == nullptr) {
        return -2;
    }
    const size_t usable = capacity < kMaxUsableSize ? capacity : kMaxUsableSize;
    /* First pass: validate and count, so that a failure writes nothing. */
    size_t units = 0;
    for (const char *p = utf8; *p != '\0';) {
        uint32_t cp = 0;
        int32_t n = ORXOsapiUtility_stringUtf8ToCodepoint(&cp, p);
        if (n < 0) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_LOG_INVALID_s, "UTF-8 string");
            return -2;
        }
        if (cp > 0xFFFFu) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_LOG_INVALID_s,
                       "string including code point that is not part of the Basic Multilingual "
                       "Plane");
            return -3;
        }
        ++units;
        p += n;
    }
    if (output == nullptr) {
        return units > kMaxUsableSize ? -1 : (int32_t)units;
    }
    if (units + 1 > usable) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)usable,
                   units + 1 > kMaxUsableSize ? (int)kMaxUsableSize : (int)(units + 1));
        return -1;
    }
    size_t i = 0;
    for (const char *p = utf8; *p != '\0';) {
        uint32_t cp = 0;
        p += ORXOsapiUtility_stringUtf8ToCodepoint(&cp, p);
        output[i++] = (uint16_t)cp;
    }
    output[i] = 0;
    return (int32_t)i;
}

int32_t ORXOsapiUtility_stringUtf16ToUtf8(char *output, size_t capacity, const uint16_t *units,
                                          size_t unitCount) noexcept
{
    if (units == nullptr && unitCount > 0) {
        return -2;
    }
    size_t bytes = 0;
    for (size_t i = 0; i < unitCount; ++i) {
        const uint16_t u = units[i];
        if (u >= 0xD800u && u <= 0xDFFFu) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_LOG_INVALID_s, "UTF-16 string");
            return -2;
        }
        bytes += u < 0x80u ? 1 : u < 0x800u ? 2 : 3;
    }
    if (bytes >= kMaxUsableSize) {
        return -1; /* the count would not fit the result */
    }
    if (output == nullptr) {
        return (int32_t)bytes;
    }
    if (bytes + 1 > capacity) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                   capacity > kMaxUsableSize ? (int)kMaxUsableSize : (int)capacity, (int)(bytes + 1));
        return -1;
    }
    size_t at = 0;
    for (size_t i = 0; i < unitCount; ++i) {
        at += (size_t)ORXOsapiUtility_stringUtf8FromCodepoint(output + at, capacity - at, units[i]);
    }
    output[at] = '\0';
    return (int32_t)at;
}

} // extern "C"
