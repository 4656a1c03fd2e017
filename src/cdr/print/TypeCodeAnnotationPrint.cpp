/* Annotations of TypeCode members and typedefs, as IDL or XML text.
 *
 * They appear inside the member and typedef lines that TypeCodePrint.cpp
 * writes: IDL prefixes ("@key ", "@id(3) ", "@min(0) ") or XML attributes
 * (key="true", id="3", min="0"). Only in-memory TypeCodes carry annotation
 * blocks; for a serialized one the gatherers still check what they can read
 * (flags, ids) and then print nothing. String and unit values are escaped for
 * the format; character and wide-string values go through a temporary heap
 * string that is freed on every path.
 */
#include "cdr/print/TypeCodePrint.h"

#include <string.h>

#include "cdr/print/CdrPrint.h"
#include "cdr/print/TypeCodePrint_impl.h"
#include "cdr/typeCode/TypeCode.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "xml/Infrastructure.h"

namespace {

using zeph::cdr::detail::isIdl;

using zeph::cdr::detail::isKnownFormat;

/* The replacement of one character, or null when it is kept. */
const char *escapeOf(char c, bool idl) noexcept
{
    // With IDL this switch returns on each path, so the XML table below is reached only for XML. A
    // null result covers any character without an entry, and the callers decide whether to copy or
    // reject it.
    if (idl) {
        switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\v': return "\\v";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\a': return "\\a";
        default: return nullptr;
        }
    }
    // The XML table has to serve attribute values in double quotes, so the quote and the markup
    // characters are replaced.
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    // A line break or tab written raw in an attribute value is turned into a blank by an XML
    // parser; as a character reference it survives reading back.
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return nullptr;
    }
}

/* The escaped form of a printable character inside its quotes, or null when
 * it is written as it is. */
const char *escapedCharOf(unsigned char c, bool idl) noexcept
{
    // This range must stay the same as `printable` in
    // ORXCdrTypeCodePrint_print_annotationParameterValueI: a null for such a byte sends the caller
    // there, which writes for example byte 7 as 0x07.
    if (c < 0x20 || c >= 0x7F) return nullptr; /* printed in hexadecimal */
    if (idl) {
        // Only the single quote and the backslash can end or change a literal in single quotes; a
        // double quote stays as it is, unlike in escapeOf.
        if (c == '\'') return "\\'";
        if (c == '\\') return "\\\\";
        return nullptr;
    }
    return escapeOf((char)c, false);
}

/* The enumeration that names an enumerated value: the member's type, or the
 * alias itself for a type-level value; null when there is none. */
const ORXCdrTypeCode *enumerationOf(const ORXCdrTypeCode *typeCode, uint32_t memberIndex, uint8_t isMember) noexcept
{
    // Null is an accepted answer here: the caller then prints the enumerated value as a number
    // instead of a name.
    if (typeCode == nullptr) return nullptr;
    if (isMember) return ORXCdrTypeCode_get_member_typeFunc(typeCode, memberIndex);
    // A type-level value belongs to a typedef, so any kind other than an alias gives null, as does
    // a kind that can't be read.
    ORXCdrTCKind kind = 0;
    if (!ORXCdrTypeCode_get_kindFunc(typeCode, &kind) || kind != ORX_CDR_TK_ALIAS) return nullptr;
    return typeCode;
}

// Compares against ASCII ranges, so the result does not depend on the locale. The parameter is
// unsigned and callers cast to it, so bytes from 0x80 up fail each comparison.
bool isIdentifierStart(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierPart(unsigned char c) noexcept { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

/* An identifier, or with scoped identifiers joined by "::" (a leading
 * "::" allowed). */
bool isIdlName(const char *name, size_t n, bool scoped) noexcept
{
    // i walks over one identifier per turn of the loop. For "A::B" with scoped set, n is 4: "A"
    // moves i to 1, the "::" moves it to 3, "B" moves it to 4, and i == n accepts the name.
    size_t i = 0;
    if (scoped && n >= 2 && name[0] == ':' && name[1] == ':') i = 2;
    for (;;) {
        // Reached at the start and after each "::", so this one test rejects an empty name, a lone
        // "::" and a trailing one: in "A::" i becomes 3, which equals n.
        if (i >= n || !isIdentifierStart((unsigned char)name[i])) return false;
        while (i < n && isIdentifierPart((unsigned char)name[i])) ++i;
        if (i == n) return true;
        // The length test comes before name[i + 1] is read, because the name is bounded by n and
        // need not be terminated. "A:" stops here, since 1 + 2 > 2.
        if (!scoped || i + 2 > n || name[i] != ':' || name[i + 1] != ':') return false;
        i += 2;
    }
}

/* Length of the well-formed UTF-8 character at s (n bytes left) that XML
 * may hold, or 0: malformed, overlong, a surrogate, U+FFFE or U+FFFF. */
size_t xmlCharLength(const unsigned char *s, size_t n) noexcept
{
    // The caller guarantees n >= 1, as the first byte is read without a check.
    const unsigned char c = s[0];
    // ASCII bytes are accepted without regard to control characters; ORXCdrTypeCodePrint_printName
    // handles those itself and calls here only for bytes from 0x80 up.
    if (c < 0x80) return 1;
    size_t length;
    // low and high bound the second byte. Most lead bytes leave the full range 0x80 to 0xBF; four
    // of them narrow it below, which is enough to exclude the forbidden code points without
    // decoding the character.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start an overlong form of an
    // ASCII character.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which fits in two
        // bytes and is therefore overlong.
        if (c == 0xE0) low = 0xA0;
        // After 0xED a second byte above 0x9F would encode U+D800 to U+DFFF, the surrogates.
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 is overlong, as the value would be under U+10000;
        // after 0xF4 one above 0x8F would pass U+10FFFF, the last code point.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        // Stray continuation bytes (0x80 to 0xBF) and lead bytes above 0xF4 end here.
        return 0;
    }
    // The length comparison must stay first: it guards the reads of s[1] here and of the later
    // bytes below when the name is cut in the middle of a character.
    if (n < length || s[1] < low || s[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    }
    // U+FFFE and U+FFFF are the byte sequences EF BF BE and EF BF BF. A lead byte of 0xEF implies
    // length 3, so s[2] is known to be present.
    if (c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF)) return 0;
    return length;
}

} // namespace

/* ---- Names ------------------------------------------------------------------------ */

int32_t ORXCdrTypeCodePrint_printName(struct ORXXMLSaveContext *context, int32_t formatKind, const char *name, size_t n,
                                      bool scoped) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printName";
    // The length is passed as the int precision of "%.*s". A larger n would turn negative in the
    // cast, and printf ignores a negative precision and reads up to a terminator instead.
    if (n > 0x7FFFFFFFu) return 0;
    if (isIdl(formatKind)) {
        // IDL offers no escape for a name, so it is checked as a whole before anything is written.
        // The XML branch below checks while it writes, so it can return 0 after part of the name
        // has gone out.
        if (!isIdlName(name, n, scoped)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_INVALID_s, "name is not an IDL identifier");
            return 0;
        }
        return ORXCdrTypeCodePrint_print_freeform(context, "%.*s", (int)n, name);
    }
    // Bytes that need no replacement are collected and written in one call. For "a<b" the '<' at i
    // = 1 writes "a&lt;" and sets run to 2; the call after the loop writes "b".
    size_t run = 0; /* start of the bytes not yet written */
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)name[i];
        if (c >= 0x80) {
            const size_t length = xmlCharLength((const unsigned char *)name + i, n - i);
            if (length == 0) {
                ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_INVALID_s, "name is not UTF-8 that XML can hold");
                return 0;
            }
            // Skips the rest of the multi-byte character, less one for the loop's own ++i. Its
            // bytes stay in the current run and are written unchanged.
            i += length - 1;
            continue;
        }
        const char *replacement = escapeOf((char)c, false);
        // The replacement is looked up before the control test on purpose: tab, newline and
        // carriage return lie below 0x20 but have character references, so they pass, while the
        // other control characters are refused.
        if (replacement == nullptr && c >= 0x20) continue;
        if (replacement == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_INVALID_s, "name holds a control character");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_freeform(context, "%.*s%s", (int)(i - run), name + run, replacement)) {
            return 0;
        }
        run = i + 1;
    }
    // Writes what follows the last replaced character, or the whole name if there was none. When
    // the name ends in a replaced character run equals n and the precision is 0, so nothing is
    // added.
    return ORXCdrTypeCodePrint_print_freeform(context, "%.*s", (int)(n - run), name + run);
}

/* ---- Values ---------------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_printStringAnnotationParameterValue(struct ORXXMLSaveContext *context, int32_t formatKind,
                                                                const char *text) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printStringAnnotationParameterValue";
    // A null text counts as success and writes nothing, not even the IDL quotes; whatever the
    // caller puts around the value remains, as in "@default() ".
    if (text == nullptr) return 1;
    const bool idl = isIdl(formatKind);
    // size starts at 1 for the terminator. The IDL text a"b needs 1 + 1 + 2 + 1 = 5, because the
    // quote becomes two characters; the allocation is asked for size - 1 since the string
    // allocator is given lengths without the terminator.
    size_t size = 1;
    for (const char *p = text; *p != '\0'; ++p) {
        const char *replacement = escapeOf(*p, idl);
        size += replacement != nullptr ? strlen(replacement) : 1;
    }
    char *escaped = nullptr;
    if (!ORXOsapiHeap_allocateString(&escaped, size - 1)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                          "Escaped string annotation with size %zu", size);
        return 0;
    }
    size_t n = 0;
    bool fits = true;
    for (const char *p = text; *p != '\0' && fits; ++p) {
        const char *replacement = escapeOf(*p, idl);
        const size_t k = replacement != nullptr ? strlen(replacement) : 1;
        // Keeps one byte free for the terminator written after the loop. Both passes use escapeOf
        // with the same format, so this stops the copy only if the text grew after it was
        // measured.
        if (n + k >= size) {
            fits = false;
            break;
        }
        if (replacement != nullptr) {
            memcpy(escaped + n, replacement, k);
        } else {
            escaped[n] = *p;
        }
        n += k;
    }
    escaped[n] = '\0';
    int32_t ok = 0;
    if (!fits) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                          "Escaped string (%s) to processed string", text);
    } else {
        // The IDL literal gets its double quotes here, while in XML the quotes belong to the
        // attribute and are written by the caller. The text is passed as an argument, so a '%' in
        // it is not read as a format.
        ok = idl ? ORXCdrTypeCodePrint_print_freeform(context, "\"%s\"", escaped)
                 : ORXCdrTypeCodePrint_print_freeform(context, "%s", escaped);
    }
    ORXOsapiHeap_freeString(escaped);
    return ok;
}

// Prints a character or a wide string in two passes: measure the text, allocate exactly that much,
// fill it and print it. Any kind other than ORX_CDR_TK_CHAR is read as a wide string, so the
// caller must pass only these two kinds. No format is passed in: characters that need escaping
// have to be handled before the call. A null wide string prints nothing and succeeds.
int32_t
ORXCdrTypeCodePrint_print_annotationParameterValueI(struct ORXXMLSaveContext *context,
                                                    const struct ORXXCdrAnnotationParameterValue *value) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_print_annotationParameterValueI";
    const bool isChar = value->kind == ORX_CDR_TK_CHAR;
    if (!isChar && value->value.wstringValue == nullptr) return 1;
    // Used only when isChar is set. The unsigned type keeps bytes from 0x80 up positive, so that
    // they print as two hexadecimal digits and not sign-extended.
    const unsigned char c = (unsigned char)value->value.charValue;
    const bool printable = c < 0x80 && c >= 0x20 && c != 0x7F;
    /* Measure. */
    uint32_t length = 0;
    // With a null buffer of size 0, snprintf returns the length needed without the terminator: 3
    // for 'A' in its quotes, 4 for 0x07. A negative result is an error and must be caught before
    // the cast to unsigned.
    if (isChar) {
        const int32_t k = printable ? ORXOsapiUtility_snprintf(nullptr, 0, "'%c'", (char)c)
                                    : ORXOsapiUtility_snprintf(nullptr, 0, "0x%.2x", (unsigned)c);
        if (k < 0) return 0;
        length = (uint32_t)k;
    } else if (!ORXCdrType_printWstringExt(value->value.wstringValue, nullptr, 0, 0, nullptr, 0, &length)) {
        return 0;
    }
    char *text = nullptr;
    if (!ORXOsapiHeap_allocateString(&text, length)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)length + 1, 0);
        return 0;
    }
    bool filled;
    if (isChar) {
        // The formats must match those of the measuring pass, otherwise the text would be cut at
        // the length allocated.
        filled = (printable ? ORXOsapiUtility_snprintf(text, (size_t)length + 1, "'%c'", (char)c)
                            : ORXOsapiUtility_snprintf(text, (size_t)length + 1, "0x%.2x", (unsigned)c)) >= 0;
    } else {
        uint32_t written = 0;
        // The second call reports the length the whole text needs, not what was written; a value
        // different from the first one means that the buffer does not hold the complete text.
        filled = ORXCdrType_printWstringExt(value->value.wstringValue, nullptr, 0, 0, text, length + 1, &written) &&
                 written == length;
    }
    const int32_t ok = filled && ORXCdrTypeCodePrint_print_freeform(context, "%s", text);
    ORXOsapiHeap_freeString(text);
    return ok;
}

// Writes one annotation: the opening text with the name, the value in the form of its kind, then
// the closing text. A missing value (null or ORX_CDR_TK_NULL) prints nothing and succeeds, which
// is how an unset bound drops out of a range. typeCode, memberIndex and isMember serve only to
// find the names of enumerated values.
int32_t ORXCdrTypeCodePrint_print_annotationParameterValue(struct ORXXMLSaveContext *context, int32_t formatKind,
                                                           const char *name,
                                                           const struct ORXXCdrAnnotationParameterValue *value,
                                                           const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
                                                           uint8_t isMember) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_print_annotationParameterValue";
    if (!isKnownFormat(formatKind)) return 0;
    if (value == nullptr || value->kind == ORX_CDR_TK_NULL) return 1;
    const bool idl = isIdl(formatKind);
    // The name comes with its "@" for IDL and without it for XML. The blank stands in front in XML
    // and after the closing parenthesis in IDL, so consecutive annotations are separated in both.
    if (!(idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s(", name)
              : ORXCdrTypeCodePrint_print_freeform(context, " %s=\"", name))) {
        return 0;
    }
    // Stays 1 for a kind that has no case below, so the opening and closing text are then written
    // around an empty value.
    int32_t ok = 1;
    switch (value->kind) {
    case ORX_CDR_TK_SHORT: ok = ORXCdrTypeCodePrint_print_freeform(context, "%hd", value->value.shortValue); break;
    case ORX_CDR_TK_LONG: ok = ORXCdrTypeCodePrint_print_freeform(context, "%d", (int)value->value.longValue); break;
    case ORX_CDR_TK_USHORT: ok = ORXCdrTypeCodePrint_print_freeform(context, "%hu", value->value.ushortValue); break;
    case ORX_CDR_TK_ULONG:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%u", (unsigned)value->value.ulongValue);
        break;
    case ORX_CDR_TK_FLOAT:
        // Nine significant digits are enough to read back the same IEEE single-precision value, 17
        // for a double. The price is visible rounding: 0.1f prints as 0.100000001.
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%.9g", (double)value->value.floatValue);
        break;
    case ORX_CDR_TK_DOUBLE: ok = ORXCdrTypeCodePrint_print_freeform(context, "%.17g", value->value.doubleValue); break;
    case ORX_CDR_TK_BOOLEAN:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%s", value->value.booleanValue ? "TRUE" : "FALSE");
        break;
    case ORX_CDR_TK_OCTET:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "0x%.2x", (unsigned)value->value.octetValue);
        break;
    case ORX_CDR_TK_ENUM: {
        // For a member the names come from its type, for a typedef from the alias itself. When
        // neither is found, or no member has this ordinal, the number is printed instead.
        const ORXCdrTypeCode *enumeration = enumerationOf(typeCode, memberIndex, isMember);
        char text[ORX_CDR_TYPECODE_PRINT_LABEL_SIZE];
        if (enumeration != nullptr &&
            ORXCdrTypeCode_get_enum_member_name_from_ordinal(text, enumeration, value->value.enumValue)) {
            // The lookup is given the buffer without its size, so the last byte is set here to
            // make sure that "%s" finds an end within the array.
            text[sizeof(text) - 1] = '\0';
            ok = ORXCdrTypeCodePrint_print_freeform(context, "%s", text);
        } else {
            ok = ORXCdrTypeCodePrint_print_freeform(context, "%d", (int)value->value.enumValue);
        }
        break;
    }
    case ORX_CDR_TK_STRING:
        // This call adds the double quotes for IDL, so none are written around it here.
        ok = ORXCdrTypeCodePrint_printStringAnnotationParameterValue(context, formatKind, value->value.stringValue);
        break;
    case ORX_CDR_TK_LONGLONG:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%lld", (long long)value->value.longlongValue);
        break;
    case ORX_CDR_TK_ULONGLONG:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%llu", (unsigned long long)value->value.ulonglongValue);
        break;
    case ORX_CDR_TK_WCHAR:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "0x%.4x", (unsigned)value->value.wcharValue);
        break;
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_WSTRING: {
        /* A quoted character that would end the IDL literal or break the XML
         * attribute ('<', '&', a quote) is written escaped, as string values
         * are; every other one as the common path writes it. */
        const char *escapedChar =
            value->kind == ORX_CDR_TK_CHAR ? escapedCharOf((unsigned char)value->value.charValue, idl) : nullptr;
        // Handled before the common path because that one does not escape. In XML the character &
        // gives '&amp;' in single quotes; in IDL a backslash gives '\\'.
        if (escapedChar != nullptr) {
            ok = ORXCdrTypeCodePrint_print_freeform(context, "'%s'", escapedChar);
            break;
        }
        ok = ORXCdrTypeCodePrint_print_annotationParameterValueI(context, value);
        if (!ok) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                         "ORXCdrTypeCodePrint_print_annotationParameterValueI");
        }
        break;
    }
    case ORX_CDR_TK_INT8:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%hhd", (signed char)value->value.int8Value);
        break;
    case ORX_CDR_TK_UINT8:
        ok = ORXCdrTypeCodePrint_print_freeform(context, "%hhu", (unsigned char)value->value.uint8Value);
        break;
    default: break;
    }
    // On failure the opening text has already been written and is not closed, so the output is to
    // be treated as incomplete.
    if (!ok) return 0;
    return ORXCdrTypeCodePrint_print_freeform(context, idl ? ") " : "\"");
}

/* ---- Writing ----------------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_printAnnotationsI(struct ORXXMLSaveContext *context,
                                              const struct ORXXCdrTypeCodeAnnotations *annotations, int32_t formatKind,
                                              uint8_t isKey, uint8_t isOptional, uint8_t isMustUnderstand,
                                              uint8_t printId, uint32_t id, uint8_t printRange, uint8_t printDefault,
                                              const char *unit, const struct ORXCdrTypeCode *typeCode,
                                              uint32_t memberIndex, uint8_t isMember) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printAnnotationsI";
    if (!isKnownFormat(formatKind)) return 0;
    const bool idl = isIdl(formatKind);
    // One flag governs both bounds: if the range as a whole is not the default, minimum and
    // maximum are each offered for printing, even when only one differs. A bound of kind
    // ORX_CDR_TK_NULL is then left out by the value printer.
    if (printRange) {
        if (!ORXCdrTypeCodePrint_print_annotationParameterValue(
                context, formatKind, idl ? "@min" : "min", &annotations->minValue, typeCode, memberIndex, isMember)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode annotation parameter \"min\"");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_annotationParameterValue(
                context, formatKind, idl ? "@max" : "max", &annotations->maxValue, typeCode, memberIndex, isMember)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode annotation parameter \"max\"");
            return 0;
        }
    }
    if (printDefault && !ORXCdrTypeCodePrint_print_annotationParameterValue(
                            context, formatKind, idl ? "@default" : "default", &annotations->defaultValue, typeCode,
                            memberIndex, isMember)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                          "TypeCode annotation parameter \"default\"");
        return 0;
    }
    // The position of the id depends on the format: in IDL it precedes the unit, in XML it follows
    // it. That is why printId is tested twice, with opposite conditions on idl.
    if (idl && printId && !ORXCdrTypeCodePrint_print_freeform(context, "@id(%d) ", (int)id)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "TypeCode id parameter");
        return 0;
    }
    // Null means that there is no unit. An empty string would print as an empty annotation, so
    // both callers turn it into null first.
    if (unit != nullptr) {
        /* The unit is escaped like a string value, so that a quote in it
         * cannot end the IDL text or the XML attribute early. */
        const int32_t ok = idl ? (ORXCdrTypeCodePrint_print_freeform(context, "@unit(") &&
                                  ORXCdrTypeCodePrint_printStringAnnotationParameterValue(context, formatKind, unit) &&
                                  ORXCdrTypeCodePrint_print_freeform(context, ") "))
                               : (ORXCdrTypeCodePrint_print_freeform(context, " unit=\"") &&
                                  ORXCdrTypeCodePrint_printStringAnnotationParameterValue(context, formatKind, unit) &&
                                  ORXCdrTypeCodePrint_print_freeform(context, "\""));
        if (!ok) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              idl ? "TypeCode unit parameter"
                                                  : "TypeCode annotation parameter \"unit\"");
            return 0;
        }
    }
    if (!idl && printId && !ORXCdrTypeCodePrint_print_freeform(context, " id=\"%d\"", (int)id)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "TypeCode id parameter");
        return 0;
    }
    // A key member implies must-understand, and the member gatherer sets the flag for each key.
    // Dropping it here keeps the output to "@key " alone instead of repeating what the key already
    // says.
    const bool mustUnderstandShown = isMustUnderstand && !isKey;
    // One call writes the three flags, with an empty string for each one not set. The blanks are
    // part of the pieces, trailing in IDL and leading in XML, so any combination stays separated.
    const int32_t ok = idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s%s%s", isKey ? "@key " : "",
                                                                isOptional ? "@optional " : "",
                                                                mustUnderstandShown ? "@must_understand " : "")
                           : ORXCdrTypeCodePrint_print_freeform(context, "%s%s%s", isKey ? " key=\"true\"" : "",
                                                                isOptional ? " optional=\"true\"" : "",
                                                                mustUnderstandShown ? " mustUnderstand=\"true\"" : "");
    if (!ok) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                          "TypeCode member annotations");
        return 0;
    }
    return 1;
}

/* ---- Gathering ---------------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_pidIsNonDefault(const struct ORXCdrTypeCode *typeCode, uint32_t id, uint32_t memberIndex,
                                            uint8_t *isNonDefault) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_pidIsNonDefault";
    // The id a member would get without an annotation: one more than its predecessor's. With ids
    // 0, 1, 5, 6 only the third member is non-default (5 instead of 2); the fourth matches 5 + 1
    // again and needs no annotation.
    uint32_t implicitId = 0;
    if (memberIndex > 0) {
        uint32_t previous = 0;
        if (!ORXCdrTypeCode_get_representation_id(typeCode, memberIndex - 1, &previous)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "previous member pid");
            return 0;
        }
        implicitId = previous + 1;
    } else {
        // The first member has no predecessor, so its implicit id depends on the kind of the type:
        // 1 in a union, one past the last id of a base type that has members, otherwise 0.
        ORXCdrTCKind kind = 0;
        if (!ORXCdrTypeCode_get_kindFunc(typeCode, &kind)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "kind");
            return 0;
        }
        if (kind == ORX_CDR_TK_UNION) {
            implicitId = 1;
        } else if (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_VALUE) {
            const ORXCdrTypeCode *base = ORXCdrTypeCode_get_concrete_base_type(typeCode);
            ORXCdrTCKind baseKind = 0;
            // A missing base, one whose kind can't be read or one of another kind is not an error:
            // implicitId then keeps its 0. Failures after this point do end the call with 0.
            if (base != nullptr && ORXCdrTypeCode_get_kindFunc(base, &baseKind) &&
                (baseKind == ORX_CDR_TK_STRUCT || baseKind == ORX_CDR_TK_UNION || baseKind == ORX_CDR_TK_VALUE)) {
                uint32_t baseCount = 0;
                if (!ORXCdrTypeCode_get_member_countFunc(base, &baseCount)) {
                    ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "memberCount");
                    return 0;
                }
                // Without this test baseCount - 1 would wrap around to 0xFFFFFFFF for a base
                // without members.
                if (baseCount > 0) {
                    uint32_t lastId = 0;
                    if (!ORXCdrTypeCode_get_representation_id(base, baseCount - 1, &lastId)) {
                        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "previous member pid");
                        return 0;
                    }
                    // Numbering goes on from the base: if its last member has id 4, the first
                    // member here is expected to have 5 and is printed with an id only if it
                    // differs.
                    implicitId = lastId + 1;
                }
            }
        }
    }
    *isNonDefault = id != implicitId ? 1 : 0;
    // The result is stored only on this path; after a return of 0 the caller's variable is
    // unchanged.
    return 1;
}

// Gathers what is known about one member and hands it to ORXCdrTypeCodePrint_printAnnotationsI.
// All reading comes first, so a failure to read flags or ids leaves nothing written for this
// member.
int32_t ORXCdrTypeCodePrint_print_member_annotations(struct ORXXMLSaveContext *context,
                                                     const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
                                                     int32_t formatKind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_print_member_annotations";
    if (!isKnownFormat(formatKind)) return 0;
    uint8_t flags = 0;
    if (!ORXCdrTypeCode_get_member_flags(typeCode, memberIndex, &flags)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to check if member is keyed");
        return 0;
    }
    const uint8_t isKey = (flags & ORX_CDR_MEMBER_FLAG_KEY) != 0 ? 1 : 0;
    uint8_t isOptional = 0;
    if (!ORXCdrTypeCode_is_member_optional(typeCode, memberIndex, &isOptional)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_s, "Failed to check if member is required");
        return 0;
    }
    const bool serialized = ORXCdrTypeCode_hasCdrRepresentation(typeCode) != 0;
    // Remains null for a serialized TypeCode, which has no member structure to point to. The early
    // return on serialized below is what allows member to be used without a further test after it.
    const ORXCdrTypeCodeMember *member = nullptr;
    uint8_t mustUnderstand = 0;
    if (!serialized) {
        member = ORXCdrTypeCode_get_member(typeCode, memberIndex);
        if (member == nullptr) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                              "must-understand attribute for member %u", (unsigned)memberIndex);
            return 0;
        }
        // Set for each key member whatever its annotation block says; the writer relies on isKey
        // to avoid printing both.
        mustUnderstand = (isKey || member->annotations.mustUnderstand != 0) ? 1 : 0;
    }
    uint32_t id = 0;
    if (!ORXCdrTypeCode_get_representation_id(typeCode, memberIndex, &id)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "representation ID");
        return 0;
    }
    // Decides only whether the id is shown; id itself is passed on unchanged. It is computed
    // before the serialized return, so a predecessor id that can't be read makes the call fail for
    // serialized types too.
    uint8_t printId = 0;
    if (!ORXCdrTypeCodePrint_pidIsNonDefault(typeCode, id, memberIndex, &printId)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_s, "Failed to check if PID is non default");
        return 0;
    }
    if (serialized) return 1;

    const ORXXCdrTypeCodeAnnotations *block = &member->annotations;
    // Only the lowest bit of the result is looked at, and the outcome is normalized to 0 or 1.
    const uint8_t printRange = (ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(block) & 1u) ? 1 : 0;
    // Whether a default is worth printing depends on the member's type, so a member without a type
    // prints none. The null test has to come first.
    const uint8_t printDefault =
        member->type != nullptr && ORXXCdrTypeCode_hasNonDefaultDefault(member->type, &block->defaultValue) ? 1 : 0;
    const char *unit = block->unit != nullptr && block->unit[0] != '\0' ? block->unit : nullptr;
    // The final 1 marks a member-level call: with it enumerated values are named through the type
    // of the member at memberIndex, not through typeCode itself.
    if (!ORXCdrTypeCodePrint_printAnnotationsI(context, block, formatKind, isKey, isOptional, mustUnderstand, printId,
                                               id, printRange, printDefault, unit, typeCode, memberIndex, 1)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "type code annotations");
        return 0;
    }
    return 1;
}

// The type-level counterpart for typedefs: it uses the annotation block of the TypeCode itself and
// offers only range, default and unit.
int32_t ORXCdrTypeCodePrint_print_annotations(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                              int32_t formatKind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_print_annotations";
    if (!isKnownFormat(formatKind)) return 0;
    // Must precede the access to typeCode->annotations, since a serialized TypeCode carries no
    // such block; having nothing to print counts as success.
    if (ORXCdrTypeCode_hasCdrRepresentation(typeCode)) return 1;
    const ORXXCdrTypeCodeAnnotations *block = &typeCode->annotations;
    const uint8_t printRange = (ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(block) & 1u) ? 1 : 0;
    const uint8_t printDefault = ORXXCdrTypeCode_hasNonDefaultDefault(typeCode, &block->defaultValue) ? 1 : 0;
    const char *unit = block->unit != nullptr && block->unit[0] != '\0' ? block->unit : nullptr;
    // The zeros switch off key, optional, must-understand and id, which exist only for members.
    // isMember 0 makes enumerationOf resolve names through the alias and leaves the member index
    // unused.
    if (!ORXCdrTypeCodePrint_printAnnotationsI(context, block, formatKind, 0, 0, 0, 0, 0, printRange, printDefault,
                                               unit, typeCode, 0, 0)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "type code annotations");
        return 0;
    }
    return 1;
}
