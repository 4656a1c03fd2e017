/* Value printers.
 *
 * Every piece of text is one call of the log module's plain-text path (no
 * line header, at most ORX_LOG_LINE_MAX bytes a call), tagged with the
 * printer's own name. No state is kept: concurrent dumps interleave in the
 * log output piece by piece.
 */
#include "cdr/print/CdrPrint.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "cdr/print/CdrPrint_impl.h"
#include "log/common/Log.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/Time.h"

/* Plain text under the calling printer's name. */
#define CDR_PRINT_TEXT(METHOD, ...) ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, (METHOD), __VA_ARGS__)

namespace {

// Writes one indent text per level, each as its own log call under the caller's name, so the
// output is tagged with the public printer and not with this helper. Depth 0 writes nothing.
void printIndentAs(const char *method, uint32_t depth) noexcept
{
    for (uint32_t i = 0; i < depth; ++i) {
        CDR_PRINT_TEXT(method, "%s", ORX_CDR_PRINT_INDENT_TEXT);
    }
}

// Starts a one-line value and hands the pointer back, so the caller's null test doubles as its
// stop condition. For null the line is already finished: name "x" at depth 1 gives one indent and
// "x: NULL" with its newline, and the caller must add nothing. A null name leaves out the label
// but keeps the indent.
const void *primitivePreambleAs(const char *method, const void *value, const char *name, uint32_t depth) noexcept
{
    printIndentAs(method, depth);
    if (name != nullptr) CDR_PRINT_TEXT(method, "%s: ", name);
    if (value == nullptr) CDR_PRINT_TEXT(method, "NULL\n");
    return value;
}

/* A depth one level deeper, without wrapping round. */
uint32_t deeper(uint32_t depth) noexcept { return depth == UINT32_MAX ? depth : depth + 1; }

// The range test comes first because isprint depends on the locale and could accept bytes from
// 0x80 up. Taking an unsigned char also keeps the argument inside the range isprint is defined
// for.
bool isPrintableAscii(unsigned char c) noexcept { return c < 0x80 && isprint(c); }

/* Number of decimal digits of count - 1, at least 1. */
int32_t indexDigits(uint32_t count) noexcept
{
    // An empty array counts as having last index 0; subtracting without the test would wrap to
    // UINT32_MAX and give ten digits. A count of 10 has last index 9 and gives 1, a count of 11
    // has last index 10 and gives 2.
    uint32_t last = count == 0 ? 0 : count - 1;
    int32_t digits = 1;
    while (last >= 10) {
        last /= 10;
        ++digits;
    }
    return digits;
}

// Writes the units as four hex digits each with no separator, up to the first zero unit: 0x41,
// 0x42, 0 comes out as <00410042>. The text must be non-null and end in a zero unit. Surrogate
// pairs are not joined. The newline is left to the caller.
void printWideUnits(const char *method, const uint16_t *text) noexcept
{
    CDR_PRINT_TEXT(method, "<");
    for (const uint16_t *p = text; *p != 0; ++p) CDR_PRINT_TEXT(method, "%.4x", (unsigned)*p);
    CDR_PRINT_TEXT(method, ">");
}

/* One string element of a string array at depth (already the element depth). */
void printStringElement(const char *method, const void *string, const char *elementName, uint32_t depth,
                        int32_t elementKind) noexcept
{
    printIndentAs(method, depth);
    CDR_PRINT_TEXT(method, "%s: ", elementName);
    if (string == nullptr) {
        CDR_PRINT_TEXT(method, "NULL\n");
        return;
    }
    // Kind 1 means 16-bit units ended by a zero unit; every other kind is read as a
    // zero-terminated char string. The kind must match the data, since the pointer is cast without
    // a check.
    if (elementKind == 1) {
        printWideUnits(method, static_cast<const uint16_t *>(string));
        CDR_PRINT_TEXT(method, "\n");
    } else {
        CDR_PRINT_TEXT(method, "\"%s\"\n", static_cast<const char *>(string));
    }
}

// Reports through the module's error log, with its level and submodule bits, rather than through
// the plain-text path that carries the printed values.
void logArrayFailure(const char *method, const char *text) noexcept
{
    ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_PRINT, nullptr, method,
                    ORX_LOG_FAILURE_TEMPLATE, "%s", text);
}

} // namespace

/* ---- Shared within the module -------------------------------------------- */

int32_t ORXCdrPrint_formatElementName(char *out, const char *arrayName, uint32_t count, uint32_t index) noexcept
{
    // The room for the index is taken from the array's largest index, so the names of one array
    // are all cut at the same length. With count 100 the index needs 2 digits and 57 characters of
    // the name are kept; with "[99]" that makes 61 characters plus the terminator. Any count gives
    // the same upper bound, because kept characters and digits add up to 59 and the brackets add
    // 2.
    const int32_t keep = 59 - indexDigits(count);
    // A null array name turns into an empty one, so elements are then labelled "[0]", "[1]" and so
    // on.
    const int32_t written = ORXOsapiUtility_snprintf(out, ORX_CDR_PRINT_ELEMENT_NAME_SIZE, "%.*s[%d]", keep,
                                                     arrayName != nullptr ? arrayName : "", (int)index);
    // Only a negative result counts as failure; the array printers stop at the first 0 they get
    // from here.
    return written < 0 ? 0 : 1;
}

/* ---- Preambles ------------------------------------------------------------ */

void ORXCdrType_printIndent(uint32_t depth) noexcept { printIndentAs("ORXCdrType_printIndent", depth); }

// Returns the value pointer unchanged. A null result means that "NULL" and the newline are already
// written.
const void *ORXCdrType_printPrimitivePreamble(const void *value, const char *name, uint32_t depth) noexcept
{
    return primitivePreambleAs("ORXCdrType_printPrimitivePreamble", value, name, depth);
}

// Heading for a value that spans several lines: the name gets a line of its own, and the contents
// are expected one level deeper. Unlike the primitive preamble it writes nothing at all when the
// name is null and the value is not.
const void *ORXCdrType_printPreamble(const void *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printPreamble";
    if (name != nullptr) {
        printIndentAs(METHOD_NAME, depth);
        CDR_PRINT_TEXT(METHOD_NAME, "%s:\n", name);
    }
    if (value == nullptr) {
        // The null marker stands where the contents would have been, one level below the name, and
        // it is indented that way even when no name was printed.
        printIndentAs(METHOD_NAME, deeper(depth));
        CDR_PRINT_TEXT(METHOD_NAME, "NULL\n");
    }
    return value;
}

/* ---- Primitives ------------------------------------------------------------ */

/* Defines a printer that prints one value with a single format. */
#define CDR_PRINT_PRIMITIVE(FUNC, TYPE, FORMAT, CAST)                                                                  \
    int32_t FUNC(const TYPE *value, const char *name, uint32_t depth) noexcept                                         \
    {                                                                                                                  \
        static const char *const METHOD_NAME = #FUNC "Ext";                                                            \
        if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;                                 \
        CDR_PRINT_TEXT(METHOD_NAME, FORMAT "\n", (CAST)*value);                                                        \
        return 1;                                                                                                      \
    }

// Each line below expands to a whole function that returns 0 after printing NULL for a null
// pointer and 1 otherwise. The last argument is the type the value is cast to, which has to agree
// with the format because the call is variadic. Nine and seventeen significant digits are enough
// to read an IEEE float or double back exactly.
CDR_PRINT_PRIMITIVE(ORXCdrType_printWchar, uint16_t, "0x%.4x", unsigned)
CDR_PRINT_PRIMITIVE(ORXCdrType_printOctet, uint8_t, "0x%.2x", unsigned)
CDR_PRINT_PRIMITIVE(ORXCdrType_printUInt8, uint8_t, "%hhu", unsigned char)
CDR_PRINT_PRIMITIVE(ORXCdrType_printInt8, int8_t, "%hhd", signed char)
CDR_PRINT_PRIMITIVE(ORXCdrType_printShort, int16_t, "%hd", short)
CDR_PRINT_PRIMITIVE(ORXCdrType_printUnsignedShort, uint16_t, "%hu", unsigned short)
CDR_PRINT_PRIMITIVE(ORXCdrType_printLong, int32_t, "%d", int)
CDR_PRINT_PRIMITIVE(ORXCdrType_printUnsignedLong, uint32_t, "%u", unsigned)
CDR_PRINT_PRIMITIVE(ORXCdrType_printLongLong, int64_t, "%lld", long long)
CDR_PRINT_PRIMITIVE(ORXCdrType_printUnsignedLongLong, uint64_t, "%llu", unsigned long long)
CDR_PRINT_PRIMITIVE(ORXCdrType_printFloat, float, "%.9g", double)
CDR_PRINT_PRIMITIVE(ORXCdrType_printDouble, double, "%.17g", double)

#undef CDR_PRINT_PRIMITIVE

int32_t ORXCdrType_printEnum(const int32_t *value, const char *name, uint32_t depth) noexcept
{
    // An enum is shown by its number, not by a label, and the text is tagged with the name of the
    // long printer.
    return ORXCdrType_printLong(value, name, depth);
}

int32_t ORXCdrType_printLongExt(const int32_t *value, const char *name, uint32_t depth) noexcept
{
    // The tag printed by ORXCdrType_printLong is its own name plus "Ext", so the output carries
    // exactly this function's name.
    return ORXCdrType_printLong(value, name, depth);
}

int32_t ORXCdrType_printChar(const char *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printCharExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    // Going through unsigned char keeps high bytes positive where char is signed: byte 0xE9 prints
    // as 0xe9, while a sign-extended value would print as 0xffffffe9.
    const unsigned char c = (unsigned char)*value;
    if (isPrintableAscii(c)) {
        CDR_PRINT_TEXT(METHOD_NAME, "'%c'\n", (char)c);
    } else {
        CDR_PRINT_TEXT(METHOD_NAME, "0x%.2x\n", (unsigned)c);
    }
    return 1;
}

int32_t ORXCdrType_printCORBAWChar(const void *value, const char *name, uint32_t depth, int32_t representation) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printCORBAWCharExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    int v;
    // The 16-bit representation reads two bytes and widens them without sign, so 0xFFFF prints as
    // 65535; any other representation reads four bytes as a signed number. The value must have
    // that many readable bytes. Copying with memcpy puts no alignment demand on the pointer.
    if (representation == ORX_CDR_PRINT_WCHAR_REPRESENTATION_16) {
        uint16_t unit;
        memcpy(&unit, value, sizeof(unit));
        v = unit;
    } else {
        int32_t unit;
        memcpy(&unit, value, sizeof(unit));
        v = unit;
    }
    CDR_PRINT_TEXT(METHOD_NAME, "%d\n", v);
    return 1;
}

int32_t ORXCdrType_printUnsignedLongAsMask(const uint32_t *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printUnsignedLongAsMaskExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    /* 32 digits and three double-blank group separators. */
    char bits[32 + 3 * 2 + 1];
    size_t n = 0;
    // Runs from the highest bit down and puts a gap after bits 24, 16 and 8, which splits the
    // digits into four groups of eight. No gap follows bit 0. The value 5 ends in the group
    // 00000101, and the full text takes 38 characters plus the terminator, exactly the array's
    // size.
    for (int32_t i = 31; i >= 0; --i) {
        bits[n++] = ((*value >> i) & 1u) ? '1' : '0';
        if (i == 24 || i == 16 || i == 8) {
            bits[n++] = ' ';
            bits[n++] = ' ';
        }
    }
    bits[n] = '\0';
    CDR_PRINT_TEXT(METHOD_NAME, "0x%08x (%s)\n", (unsigned)*value, bits);
    return 1;
}

// Dumps the storage as hex instead of converting it to a number. Exactly 16 bytes are read
// whatever long double is on the platform, so the value must be that large, and the digits follow
// memory order.
int32_t ORXCdrType_printLongDouble(const void *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printLongDoubleExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    const unsigned char *bytes = static_cast<const unsigned char *>(value);
    // One opening bracket, two digits for each of 16 bytes, the closing bracket with the newline,
    // and the terminator: 36 characters, all used.
    char text[1 + 16 * 2 + 2 + 1];
    size_t n = 0;
    text[n++] = '<';
    for (size_t i = 0; i < 16; ++i) {
        static const char HEX[] = "0123456789abcdef";
        text[n++] = HEX[bytes[i] >> 4];
        text[n++] = HEX[bytes[i] & 0xF];
    }
    text[n++] = '>';
    text[n++] = '\n';
    text[n] = '\0';
    CDR_PRINT_TEXT(METHOD_NAME, "%s", text);
    return 1;
}

int32_t ORXCdrType_printBoolean(const uint8_t *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printBooleanExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    // Any nonzero byte counts as true, not just 1.
    CDR_PRINT_TEXT(METHOD_NAME, "%s\n", *value == 0 ? "FALSE" : "TRUE");
    return 1;
}

int32_t ORXCdrType_printNtpTime(const struct ORXNtpTime *value, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printNtpTimeExt";
    if (primitivePreambleAs(METHOD_NAME, value, name, depth) == nullptr) return 0;
    // The seconds are widened to 64 bits and padded to at least eight lower-case digits, growing
    // if they need more; the fraction uses upper-case digits. One and a half seconds, with
    // fraction 0x80000000, prints as {00000001,80000000}.
    CDR_PRINT_TEXT(METHOD_NAME, "{%08llx,%08X}\n", (unsigned long long)value->sec, (unsigned)value->frac);
    return 1;
}

int32_t ORXCdrType_printString(const char *text, const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printStringExt";
    if (primitivePreambleAs(METHOD_NAME, text, name, depth) == nullptr) return 0;
    // The text goes out as it is, in a single call: quotes and control characters inside it are
    // not escaped.
    CDR_PRINT_TEXT(METHOD_NAME, "\"%s\"\n", text);
    return 1;
}

int32_t ORXCdrType_printWstring(const uint16_t *text, const char *name, uint32_t depth) noexcept
{
    // The null length pointer selects direct printing to the log; the 1 asks for the closing
    // newline.
    return ORXCdrType_printWstringExt(text, name, depth, 1, nullptr, 0, nullptr);
}

// Has two modes, chosen by lengthOut. Without it the text goes to the log and buffer and size are
// ignored. With it the text goes to the buffer, while the indent, the name and the optional
// newline still go to the log. The length leaves out the terminator: two units need 1 + 2 * 4 + 1
// = 10 characters, so a buffer of 11. A null text returns 0 before the length or the buffer is
// touched.
int32_t ORXCdrType_printWstringExt(const uint16_t *text, const char *name, uint32_t depth, int32_t finalNewline,
                                   char *buffer, uint32_t size, uint32_t *lengthOut) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printWstringExt";
    if (primitivePreambleAs(METHOD_NAME, text, name, depth) == nullptr) return 0;
    if (lengthOut == nullptr) {
        printWideUnits(METHOD_NAME, text);
    } else {
        /* Each piece is formatted on its own, then as much of it as fits is
         * copied, so the running length keeps counting past a small or
         * absent buffer and finally gives the size the whole text needs. */
        uint32_t length = 0;
        const uint16_t *p = text;
        bool opening = true;
        for (;;) {
            // The longest piece is one unit's four hex digits and a terminator, five bytes, so a
            // piece itself is never cut.
            char piece[8];
            int32_t k;
            bool last = false;
            if (opening) {
                k = ORXOsapiUtility_snprintf(piece, sizeof(piece), "<");
                opening = false;
            } else if (*p != 0) {
                k = ORXOsapiUtility_snprintf(piece, sizeof(piece), "%.4x", (unsigned)*p);
                ++p;
            } else {
                k = ORXOsapiUtility_snprintf(piece, sizeof(piece), ">");
                last = true;
            }
            // The sum is made in 64 bits so that the test cannot wrap, and it caps the length at
            // the largest signed 32-bit value. On failure the caller gets the length reached so
            // far, the buffer keeps its terminated beginning, and no newline is printed.
            if (k < 0 || (uint64_t)length + (uint64_t)k > 0x7FFFFFFFu) {
                ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_PRINT, nullptr,
                                METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "string");
                *lengthOut = length;
                return 0;
            }
            // This test makes room at least 1, so room - 1 cannot wrap. With size 4, "<" is stored
            // first; of "0041" two characters fit, giving "<00" and the terminator. The length
            // then becomes 5, past the size, so later pieces are skipped and nothing is appended
            // after a cut. A size of 0 writes nothing, not even a terminator.
            if (buffer != nullptr && length < size) {
                const uint32_t room = size - length; /* terminator included */
                const uint32_t copy = (uint32_t)k < room - 1 ? (uint32_t)k : room - 1;
                memcpy(buffer + length, piece, copy);
                buffer[length + copy] = '\0';
            }
            // Adds the full piece, not the copied part; this is what lets a call with a null
            // buffer measure the text.
            length += (uint32_t)k;
            if (last) break;
        }
        *lengthOut = length;
    }
    if (finalNewline) CDR_PRINT_TEXT(METHOD_NAME, "\n");
    return 1;
}

// The count alone decides the length: zero units are printed like any others and do not end the
// text. Units 65 and 66 give "< 65 66 >", and a count of 0 gives "< >".
int32_t ORXCdrType_printCORBAWstring(const void *array, uint32_t count, const char *name, uint32_t depth,
                                     int32_t representation) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printCORBAWstringExt";
    if (primitivePreambleAs(METHOD_NAME, array, name, depth) == nullptr) return 0;
    CDR_PRINT_TEXT(METHOD_NAME, "< ");
    const unsigned char *p = static_cast<const unsigned char *>(array);
    for (uint32_t i = 0; i < count; ++i) {
        if (representation == ORX_CDR_PRINT_WCHAR_REPRESENTATION_16) {
            uint16_t unit;
            // The index is widened before the multiplication, so on 64-bit platforms the byte
            // offset of a large count does not wrap at 32 bits. The copy allows an unaligned
            // array.
            memcpy(&unit, p + (size_t)i * sizeof(unit), sizeof(unit));
            CDR_PRINT_TEXT(METHOD_NAME, "%d ", (int)unit);
        } else {
            int32_t unit;
            memcpy(&unit, p + (size_t)i * sizeof(unit), sizeof(unit));
            CDR_PRINT_TEXT(METHOD_NAME, "%d ", (int)unit);
        }
    }
    CDR_PRINT_TEXT(METHOD_NAME, ">\n");
    return 1;
}

int32_t ORXCdrType_printVariableSizedInteger(const void *bytes, const char *name, uint32_t depth,
                                             uint32_t byteCount) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printVariableSizedIntegerExt";
    if (primitivePreambleAs(METHOD_NAME, bytes, name, depth) == nullptr) return 0;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    CDR_PRINT_TEXT(METHOD_NAME, "<");
    // Bytes are taken in memory order with one log call each, so no single call grows with the
    // byte count. A count of 0 leaves just the brackets.
    for (uint32_t i = 0; i < byteCount; ++i) CDR_PRINT_TEXT(METHOD_NAME, "%2x", (unsigned)p[i]);
    CDR_PRINT_TEXT(METHOD_NAME, ">\n");
    return 1;
}

/* ---- Arrays ------------------------------------------------------------------ */

int32_t ORXCdrType_printArray(const void *array, uint32_t count, uint32_t elementSize, ORXCdrTypePrintFunction printer,
                              const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printArray";
    // A null array has been reported by the preamble at this point, so 0 is returned without
    // another message. The other way to get 0 is a failed element name; results of the element
    // printers are ignored, so one null or failing element does not stop the rest.
    if (ORXCdrType_printPreamble(array, name, depth) == nullptr) return 0;
    /* printCORBAWChar takes the representation as a fourth argument, which an
     * element printer has no room for: the element size stands for it. */
    const ORXCdrTypePrintFunction corbaWchar = ORX_CDR_PRINT_FUNCTION(ORXCdrType_printCORBAWChar);
    const unsigned char *element = static_cast<const unsigned char *>(array);
    char elementName[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    // The pointer advances by elementSize bytes, which therefore has to be the true distance
    // between elements, padding included.
    for (uint32_t i = 0; i < count; ++i, element += elementSize) {
        if (!ORXCdrPrint_formatElementName(elementName, name, count, i)) {
            logArrayFailure(METHOD_NAME, "Cannot print array\n");
            return 0;
        }
        // The wide-character printer is recognised by its address and never called from here; its
        // work is repeated in place. Size 2 selects the unsigned 16-bit read, and any other size
        // reads four bytes, so smaller elements must not come with this printer.
        if (printer == corbaWchar) {
            printIndentAs(METHOD_NAME, deeper(depth));
            CDR_PRINT_TEXT(METHOD_NAME, "%s: ", elementName);
            int v;
            if (elementSize == 2) {
                uint16_t unit;
                memcpy(&unit, element, sizeof(unit));
                v = unit;
            } else {
                int32_t unit;
                memcpy(&unit, element, sizeof(unit));
                v = unit;
            }
            CDR_PRINT_TEXT(METHOD_NAME, "%d\n", v);
        } else if (printer != nullptr) {
            // With a null printer the loop still runs but prints no elements, and the function
            // returns 1.
            printer(element, elementName, deeper(depth));
        }
    }
    return 1;
}

// Works like the plain array printer, except that elementSize does double duty: it is the step
// from one element to the next and the byte count handed to the printer.
// ORXCdrType_printVariableSizedInteger has the matching parameter list.
int32_t ORXCdrType_printVariableSizedIntegerArray(const void *array, uint32_t count, uint32_t elementSize,
                                                  ORXCdrTypePrintSizedFunction printer, const char *name,
                                                  uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printVariableSizedIntegerArray";
    if (ORXCdrType_printPreamble(array, name, depth) == nullptr) return 0;
    const unsigned char *element = static_cast<const unsigned char *>(array);
    char elementName[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    for (uint32_t i = 0; i < count; ++i, element += elementSize) {
        if (!ORXCdrPrint_formatElementName(elementName, name, count, i)) {
            logArrayFailure(METHOD_NAME, "Cannot print variable sized integer array\n");
            return 0;
        }
        if (printer != nullptr) printer(element, elementName, deeper(depth), elementSize);
    }
    return 1;
}

int32_t ORXCdrType_printPointerArray(const void *const *array, uint32_t count, ORXCdrTypePrintFunction printer,
                                     const char *name, uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printPointerArray";
    if (ORXCdrType_printPreamble(array, name, depth) == nullptr) return 0;
    char elementName[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        if (!ORXCdrPrint_formatElementName(elementName, name, count, i)) {
            logArrayFailure(METHOD_NAME, "Cannot print pointer array\n");
            return 0;
        }
        // Null entries are handled here and never reach the printer. Their line holds just the
        // indent and NULL, without the element name, and the loop goes on with the next entry.
        if (array[i] == nullptr) {
            printIndentAs(METHOD_NAME, deeper(depth));
            CDR_PRINT_TEXT(METHOD_NAME, "NULL\n");
        } else if (printer != nullptr) {
            // The printer gets the stored pointer itself, not the address of the array slot, so
            // the same element printers serve here and in ORXCdrType_printArray.
            printer(array[i], elementName, deeper(depth));
        }
    }
    return 1;
}

int32_t ORXCdrType_printStringArray(const void *const *array, uint32_t count, const char *name, uint32_t depth,
                                    int32_t elementKind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printStringArray";
    if (ORXCdrType_printPreamble(array, name, depth) == nullptr) return 0;
    char elementName[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        if (!ORXCdrPrint_formatElementName(elementName, name, count, i)) {
            logArrayFailure(METHOD_NAME, "Cannot print string array\n");
            return 0;
        }
        // A null string needs no test here: the helper prints the element name followed by NULL,
        // and the array continues.
        printStringElement(METHOD_NAME, array[i], elementName, deeper(depth), elementKind);
    }
    return 1;
}

// Each entry points to a string pointer, so there are two places for a null, and they print
// differently. A null entry gives a bare NULL line; an entry that points to a null string gives
// the element name and NULL.
int32_t ORXCdrType_printStringPointerArray(const void *const *const *array, uint32_t count, const char *name,
                                           uint32_t depth, int32_t elementKind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrType_printStringPointerArray";
    if (ORXCdrType_printPreamble(array, name, depth) == nullptr) return 0;
    char elementName[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        if (!ORXCdrPrint_formatElementName(elementName, name, count, i)) {
            logArrayFailure(METHOD_NAME, "Cannot print string pointer array\n");
            return 0;
        }
        if (array[i] == nullptr) {
            printIndentAs(METHOD_NAME, deeper(depth));
            CDR_PRINT_TEXT(METHOD_NAME, "NULL\n");
        } else {
            // The extra dereference is valid only because the branch above has taken the null
            // entries.
            printStringElement(METHOD_NAME, *array[i], elementName, deeper(depth), elementKind);
        }
    }
    return 1;
}
