/* String utilities of the OS layer.
 *
 * All functions work on zero-terminated byte strings and keep no state
 * between calls, except the tokenisers' position in the caller's save
 * pointer. Bounded copies take a maximum length that counts characters
 * without the terminator (the destination holds maximum length + 1 bytes);
 * a copy that does not fit is cut, terminated and reported as failure.
 * Heap strings are of the heap's string kind, freed with
 * ORXOsapiHeap_freeString.
 */
#ifndef osapi_utility_String_h
#define osapi_utility_String_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

/* ---- Byte order and integer/pointer packing ------------------------------- */
ORXDllExport uint16_t ORXOsapiUtility_ntohs(uint16_t value) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiUtility_ntohl(uint32_t value) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXOsapiUtility_htons(uint16_t value) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiUtility_htonl(uint32_t value) ORX_NOEXCEPT;
/* Copies length bytes reversed (destination[i] = source[length - 1 - i]);
 * the regions must not overlap. */
ORXDllExport void ORXOsapiUtility_hostToNetworkByteOrder(void *destination, const void *source,
                                                         uint32_t length) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiUtility_intToPointer(uint32_t value) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiUtility_pointerToInt(const void *pointer) ORX_NOEXCEPT;

/* ---- Tokenising (the string is changed in place) ------------------------- */
/* Next token of string (or, with NULL, of *savePtr) ended by any character of
 * delimiters; NULL when none is left. */
ORXDllExport char *ORXOsapiUtility_strToken(char *string, const char *delimiters, char **savePtr) ORX_NOEXCEPT;
/* As strToken; quote characters (any of quotes, sharing one state) protect
 * delimiters, and a delimiter right after a character of escapes does not
 * end the token. Quotes and escapes stay in the token. */
ORXDllExport char *ORXOsapiUtility_strTokenEx(char *string, const char *delimiters, const char *quotes,
                                              const char *escapes, char **savePtr) ORX_NOEXCEPT;
/* Position after the first delimiter (NULL when absent); *length is the
 * number of characters before it (the whole length when absent). */
ORXDllExport const char *ORXOsapiUtility_strGetToken(size_t *length, const char *string, char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_strGetTokenCount(const char *string, char delimiter) ORX_NOEXCEPT;

/* ---- Trimming -------------------------------------------------------------- */
/* White space is blank and 0x09 to 0x0D. */
ORXDllExport const char *ORXOsapiUtility_strTrimStart(const char *string) ORX_NOEXCEPT;
ORXDllExport const char *ORXOsapiUtility_strTrimStartEx(const char *string, const char *characters) ORX_NOEXCEPT;
/* Cuts trailing white space in place; returns the first non-white character. */
ORXDllExport char *ORXOsapiUtility_strTrim(char *string) ORX_NOEXCEPT;

/* ---- Replacing ------------------------------------------------------------- */
/* *heapString becomes a copy of length bytes of source (resized to length + 1). */
ORXDllExport int32_t ORXOsapiUtility_strReplaceSized(char **heapString, const char *source, size_t length) ORX_NOEXCEPT;
/* Every occurrence of pattern in string replaced; *size in: destination
 * size, out (on a too-small or NULL destination): the size needed. */
ORXDllExport int32_t ORXOsapiUtility_strReplaceString(char *destination, size_t *size, const char *string,
                                                      const char *pattern, const char *replacement) ORX_NOEXCEPT;

/* ---- Bounded copy and concatenation -------------------------------------- */
ORXDllExport char *ORXOsapiUtility_strcpy(char *destination, size_t maxLength, const char *source) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_strncpy(char *destination, size_t maxLength, const char *source,
                                           size_t count) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_strcat(char *destination, size_t maxLength, const char *source) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_strncat(char *destination, size_t maxLength, const char *source,
                                           size_t count) ORX_NOEXCEPT;
ORXDllExport size_t ORXOsapiUtility_strlenFnc(const char *string) ORX_NOEXCEPT;

/* ---- Other ----------------------------------------------------------------- */
ORXDllExport char *ORXOsapiUtility_strDuplicate(const char *string) ORX_NOEXCEPT;
/* Each string followed by the delimiter (the last one too), terminated. */
ORXDllExport int32_t ORXOsapiUtility_stringArrayToDelimitedString(char *buffer, size_t bufferSize, char delimiter,
                                                                  const char *const *strings,
                                                                  int32_t count) ORX_NOEXCEPT;
/* Last non-overlapping occurrence scanning from the left; an empty pattern
 * gives the string's end. */
ORXDllExport const char *ORXOsapiUtility_strrstr(const char *string, const char *pattern) ORX_NOEXCEPT;
/* Two upper-case hex digits per byte and a terminator; needs
 * bufferSize >= 2 * length + 1 and length < 2^31. */
ORXDllExport int32_t ORXOsapiUtility_hexEncode(char *buffer, size_t bufferSize, const void *data,
                                               size_t length) ORX_NOEXCEPT;

/* ---- UTF-8 and UTF-16 ------------------------------------------------------ */
/* Length 1..4 of the well-formed (RFC 3629) sequence at bytes, or -1. Never
 * reads past a zero byte. */
ORXDllExport int32_t ORXOsapiUtility_stringUtf8ValidateChar(const char *bytes) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_stringUtf8ValidateString(const char *string) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_stringUtf8ToCodepoint(uint32_t *codepoint, const char *bytes) ORX_NOEXCEPT;
/* Bytes 1..4 of the UTF-8 form (written when buffer is not NULL); -5 for a
 * surrogate or a value above 0x10FFFF; -n when the buffer is shorter than
 * the n bytes needed. */
ORXDllExport int32_t ORXOsapiUtility_stringUtf8FromCodepoint(char *buffer, size_t bufferLength,
                                                             uint32_t codepoint) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_stringUtf16ToSurrogatePair(uint16_t *high, uint16_t *low,
                                                                uint32_t codepoint) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_stringUtf16FromSurrogatePair(uint32_t *codepoint, uint16_t high,
                                                                  uint16_t low) ORX_NOEXCEPT;
/* Units written without the terminator; -1 output too small, -2 malformed
 * UTF-8, -3 a code point outside the Basic Multilingual Plane. With a NULL
 * output only counts. */
ORXDllExport int32_t ORXOsapiUtility_stringUtf8ToUtf16(uint16_t *output, size_t capacity,
                                                       const char *utf8) ORX_NOEXCEPT;
/* Bytes written without the terminator; -1 output too small, -2 a
 * surrogate unit. With a NULL output only counts. */
ORXDllExport int32_t ORXOsapiUtility_stringUtf16ToUtf8(char *output, size_t capacity, const uint16_t *units,
                                                       size_t unitCount) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_String_h */
