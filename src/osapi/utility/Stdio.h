/* Bounded formatting, strict text-to-number conversion and number-to-text.
 *
 * Formatting into a caller buffer always leaves a terminated string and
 * returns -1 when the output was cut (not the length it would have needed).
 * Text-to-number conversions return 1/0 and write the value only on success
 * unless said otherwise; failures are logged at warning level.
 */
#ifndef osapi_utility_Stdio_h
#define osapi_utility_Stdio_h

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Smallest buffers of the integer-to-text functions (longest value + 1). */
#define ORX_OSAPI_UTILITY_INT16_STR_SIZE 7
#define ORX_OSAPI_UTILITY_UINT16_STR_SIZE 6
#define ORX_OSAPI_UTILITY_INT32_STR_SIZE 12
#define ORX_OSAPI_UTILITY_UINT32_STR_SIZE 11
#define ORX_OSAPI_UTILITY_INT64_STR_SIZE 21
#define ORX_OSAPI_UTILITY_UINT64_STR_SIZE 21

/* Precision of the float and double formatters (significant digits). */
#define ORX_OSAPI_UTILITY_FLOAT_PRECISION 9
#define ORX_OSAPI_UTILITY_DOUBLE_PRECISION 17

ORX_EXTERN_C_BEGIN

/* ---- Formatting ------------------------------------------------------------ */
/* With a buffer: the length written when it all fit (length < size), else
 * -1 with the output cut to size - 1 characters. With a NULL buffer: the
 * length needed, or -1 on a formatting error. flags is reserved. */
ORXDllExport int32_t ORXOsapiUtility_vsnprintfAdv(char *buffer, size_t size, uint32_t flags, const char *format,
                                                  va_list args) ORX_NOEXCEPT ORX_PRINTF_LIKE(4, 0);
ORXDllExport int32_t ORXOsapiUtility_vsnprintf(char *buffer, size_t size, const char *format, va_list args) ORX_NOEXCEPT
    ORX_PRINTF_LIKE(3, 0);
ORXDllExport int32_t ORXOsapiUtility_snprintfAdv(char *buffer, size_t size, uint32_t flags, const char *format,
                                                 ...) ORX_NOEXCEPT ORX_PRINTF_LIKE(4, 5);
ORXDllExport int32_t ORXOsapiUtility_snprintf(char *buffer, size_t size, const char *format, ...) ORX_NOEXCEPT
    ORX_PRINTF_LIKE(3, 4);
ORXDllExport int32_t ORXOsapiUtility_get_double_precision(void) ORX_NOEXCEPT;

/* ---- Text to number ------------------------------------------------------- */
/* Signed 32-bit; base 0 detects 0 / 0x prefixes. Text after the number is
 * allowed (*end points at it). Logs only when logErrors. */
ORXDllExport int32_t ORXOsapiUtility_strtolWithBase(const char *text, const char **end, int32_t *value, int32_t base,
                                                    int32_t logErrors) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_strtol(const char *text, int32_t *value) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_strToLong(const char *text, int32_t *value) ORX_NOEXCEPT;
/* Unsigned 32-bit; always logs failures. A leading minus sign is refused
 * rather than wrapped. */
ORXDllExport int32_t ORXOsapiUtility_strtoulWithBase(const char *text, const char **end, uint32_t *value,
                                                     int32_t base) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_strtoul(const char *text, uint32_t *value) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_strToUnsignedLong(const char *text, uint32_t *value) ORX_NOEXCEPT;
/* Signed 64-bit, base 0. */
ORXDllExport int32_t ORXOsapiUtility_strtoll(const char *text, int64_t *value) ORX_NOEXCEPT;
/* As strtoll; the number must be followed by the end of text or separator. */
ORXDllExport int32_t ORXOsapiUtility_strtollWithEndSeparator(const char *text, int64_t *value,
                                                             char separator) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_strtollWithEndPtr(const char *text, const char **end, int64_t *value) ORX_NOEXCEPT;
/* Unsigned 64-bit; value written in every case; 1 when a digit was read.
 * No range check and no message. */
ORXDllExport int32_t ORXOsapiUtility_strtoull(const char *text, uint64_t *value, int32_t base) ORX_NOEXCEPT;
/* Underflow to zero or to a subnormal is accepted; overflow is refused. */
ORXDllExport int32_t ORXOsapiUtility_strtod(const char *text, double *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_strtof(const char *text, float *value) ORX_NOEXCEPT;
/* Hexadecimal unsigned 64-bit as pointers are printed; value written in
 * every case; 1 when a digit was read and the value is not 0. */
ORXDllExport int32_t ORXOsapiUtility_strtoptr(const char *text, uint64_t *value) ORX_NOEXCEPT;
/* Pairs of hex digits into bytes; stops at the end, at a lone last
 * character (ignored) or after maxBytes bytes. */
ORXDllExport int32_t ORXOsapiUtility_parseHexString(const char *text, uint8_t *bytes, size_t maxBytes,
                                                    size_t *count) ORX_NOEXCEPT;

/* ---- Number to text ------------------------------------------------------- */
/* Constant decimal texts. */
ORXDllExport const char *ORXOsapiUtility_uint8ToStr(uint8_t value) ORX_NOEXCEPT;
ORXDllExport const char *ORXOsapiUtility_int8ToStr(int8_t value) ORX_NOEXCEPT;
/* The text is written right-aligned at the buffer's end; the result points
 * at its first character, or is NULL when size is below the type's
 * ORX_OSAPI_UTILITY_*_STR_SIZE (nothing written). */
ORXDllExport char *ORXOsapiUtility_int16ToStr(char *buffer, size_t size, int16_t value) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_uint16ToStr(char *buffer, size_t size, uint16_t value) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_int32ToStr(char *buffer, size_t size, int32_t value) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_uint32ToStr(char *buffer, size_t size, uint32_t value) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_int64ToStr(char *buffer, size_t size, int64_t value) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_uint64ToStr(char *buffer, size_t size, uint64_t value) ORX_NOEXCEPT;
/* Fixed significant digits (9 for float, 17 for double); the text is cut to
 * the buffer. NaN prints "nan", infinities "inf" and "-inf". Returns 1. */
ORXDllExport int32_t ORXOsapiUtility_floatToStr(char *buffer, size_t size, float value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_doubleToStr(char *buffer, size_t size, double value) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_Stdio_h */
