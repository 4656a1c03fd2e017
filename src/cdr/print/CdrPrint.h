/* Value printers: a human-readable dump of a sample, one field per line,
 * indented three blanks per nesting level.
 *
 * Every generated or hand-written print function is built from these: it
 * prints its own name with ORXCdrType_printPreamble, then each member with
 * the printer of its kind at depth + 1. The text goes to the log output (the
 * plain-text path, no line header), so a dump lands wherever log output
 * goes. Only ORXCdrType_printWstringExt can write into a caller's buffer.
 *
 * Primitive printers return 1 when they printed a value and 0 when the value
 * pointer was null (they then print "NULL"). Nothing here keeps state.
 */
#ifndef cdr_print_CdrPrint_h
#define cdr_print_CdrPrint_h

#include <stdint.h>

#include "log/Export.h"

/* One indentation level of a value dump. */
#define ORX_CDR_PRINT_INDENT_TEXT "   "
/* Buffer of an array element's name ("name[index]"), terminator included. */
#define ORX_CDR_PRINT_ELEMENT_NAME_SIZE 64
/* Representation id under which CORBA wide characters are 16-bit units. */
#define ORX_CDR_PRINT_WCHAR_REPRESENTATION_16 6

struct ORXNtpTime;

ORX_EXTERN_C_BEGIN

/* An element printer: (element address, element name, depth). Primitive
 * printers and generated print functions fit it once cast. */
typedef int32_t (*ORXCdrTypePrintFunction)(const void *element, const char *name, uint32_t depth);
/* The element printer of variable-sized integers: also gets the element size. */
/* An element printer from any printer, ORXCdrType_printCORBAWChar included. */
#define ORX_CDR_PRINT_FUNCTION(F) ((ORXCdrTypePrintFunction)(void (*)(void))(F))
typedef int32_t (*ORXCdrTypePrintSizedFunction)(const void *element, const char *name, uint32_t depth,
                                                uint32_t elementSize);

ORXDllExport void ORXCdrType_printIndent(uint32_t depth) ORX_NOEXCEPT;
/* depth x indent, "name: " when named, "NULL\n" when value is null; returns value. */
ORXDllExport const void *ORXCdrType_printPrimitivePreamble(const void *value, const char *name,
                                                           uint32_t depth) ORX_NOEXCEPT;
/* Named: depth x indent and "name:\n"; null value: (depth + 1) x indent and
 * "NULL\n"; returns value. */
ORXDllExport const void *ORXCdrType_printPreamble(const void *value, const char *name, uint32_t depth) ORX_NOEXCEPT;

ORXDllExport int32_t ORXCdrType_printChar(const char *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printWchar(const uint16_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
/* value points to 16 bits when representation is 6, else to 32 bits. */
ORXDllExport int32_t ORXCdrType_printCORBAWChar(const void *value, const char *name, uint32_t depth,
                                                int32_t representation) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printOctet(const uint8_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printUInt8(const uint8_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printInt8(const int8_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printShort(const int16_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printUnsignedShort(const uint16_t *value, const char *name,
                                                   uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printLong(const int32_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
/* The same printer as ORXCdrType_printLong, under the names other code uses. */
ORXDllExport int32_t ORXCdrType_printEnum(const int32_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printLongExt(const int32_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printUnsignedLong(const uint32_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printUnsignedLongAsMask(const uint32_t *value, const char *name,
                                                        uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printLongLong(const int64_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printUnsignedLongLong(const uint64_t *value, const char *name,
                                                      uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printFloat(const float *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printDouble(const double *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
/* value points to the 16 bytes of a long double, printed in memory order. */
ORXDllExport int32_t ORXCdrType_printLongDouble(const void *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printBoolean(const uint8_t *value, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printNtpTime(const struct ORXNtpTime *value, const char *name,
                                             uint32_t depth) ORX_NOEXCEPT;
/* The text itself (not a pointer to it); null prints "NULL". */
ORXDllExport int32_t ORXCdrType_printString(const char *text, const char *name, uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printWstring(const uint16_t *text, const char *name, uint32_t depth) ORX_NOEXCEPT;
/* "<", each 16-bit unit as four hex digits, ">". The preamble always goes to
 * the log output. Without lengthOut the text does too; with lengthOut it is
 * written into buffer (which may be null or too small: what fits is written,
 * terminated) and *lengthOut receives the length the whole text needs, not
 * counting the terminator. finalNewline adds "\n" to the log output. */
ORXDllExport int32_t ORXCdrType_printWstringExt(const uint16_t *text, const char *name, uint32_t depth,
                                                int32_t finalNewline, char *buffer, uint32_t size,
                                                uint32_t *lengthOut) ORX_NOEXCEPT;
/* count units of 16 bits (representation 6) or 32 bits (otherwise). */
ORXDllExport int32_t ORXCdrType_printCORBAWstring(const void *array, uint32_t count, const char *name, uint32_t depth,
                                                  int32_t representation) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printVariableSizedInteger(const void *bytes, const char *name, uint32_t depth,
                                                          uint32_t byteCount) ORX_NOEXCEPT;

/* Arrays: the preamble, then each element named "name[i]" at depth + 1. */
ORXDllExport int32_t ORXCdrType_printArray(const void *array, uint32_t count, uint32_t elementSize,
                                           ORXCdrTypePrintFunction printer, const char *name,
                                           uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printVariableSizedIntegerArray(const void *array, uint32_t count, uint32_t elementSize,
                                                               ORXCdrTypePrintSizedFunction printer, const char *name,
                                                               uint32_t depth) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printPointerArray(const void *const *array, uint32_t count,
                                                  ORXCdrTypePrintFunction printer, const char *name,
                                                  uint32_t depth) ORX_NOEXCEPT;
/* elementKind 1: wide strings (16-bit units); otherwise narrow strings. */
ORXDllExport int32_t ORXCdrType_printStringArray(const void *const *array, uint32_t count, const char *name,
                                                 uint32_t depth, int32_t elementKind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrType_printStringPointerArray(const void *const *const *array, uint32_t count,
                                                        const char *name, uint32_t depth,
                                                        int32_t elementKind) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_print_CdrPrint_h */
