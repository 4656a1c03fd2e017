/* TypeCode printing as IDL or XML text.
 *
 * One call builds an XML save context on its stack over the caller's buffer
 * (or none, to measure) and walks the TypeCode through the accessors of the
 * cdr_typeCode module, which read either form. Every piece of text goes
 * through ORXCdrTypeCodePrint_print_freeform, which turns the context's
 * sticky error flag (formatting failure or length overflow) into a failed
 * step; a buffer that is merely too small is not an error until the end,
 * where the required length is reported.
 *
 * Levels: a line at level L gets 4 x (format indent + L) blanks. A type named
 * "A::B::S" opens modules A (level 0) and B (level 1), and S's own lines are
 * at level 2, its members at level 3.
 *
 * The annotations inside member and typedef lines are written by
 * TypeCodeAnnotationPrint.cpp.
 *
 * A TypeCode may come from a peer: every name goes through
 * ORXCdrTypeCodePrint_printName (escaped in XML, refused in IDL unless it is
 * an identifier), type expressions nest at most ORX_CDR_TYPECODE_MAX_DEPTH
 * levels, and members are read in order with the member cursor, so a
 * serialized TypeCode of many members is read once, not once per member.
 */
#include "cdr/print/TypeCodePrint.h"

#include <string.h>

#include "cdr/print/CdrPrint.h"
#include "cdr/print/CdrPrint_impl.h"
#include "cdr/print/TypeCodePrint_impl.h"
#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCodeUtils.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "log/common/Log.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xml/Infrastructure.h"

namespace tcv = zeph::cdr::detail;

namespace {

using zeph::cdr::detail::isIdl;

using zeph::cdr::detail::isKnownFormat;

/* Kinds shown by their scoped name where they are used as a member type. */
bool isNamedKind(ORXCdrTCKind kind) noexcept
{
    // printTypeExpression prints a reference to one of these kinds and goes no deeper, so a type
    // whose member names the type itself still gives finite text. printValueStruct uses the same
    // test to decide whether a base type has a name to show.
    return kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION || kind == ORX_CDR_TK_ENUM ||
           kind == ORX_CDR_TK_ALIAS || kind == ORX_CDR_TK_VALUE;
}

// Kinds whose whole text is the word from getKindName. printTypeExpression tests this before
// isNamedKind and its switch, so a kind accepted here never reaches the code that prints names,
// bounds or elements.
bool isPrimitiveNameKind(ORXCdrTCKind kind) noexcept
{
    return kind <= 9u || (kind >= 17u && kind <= 20u) || kind == 23u || kind == 24u;
}

/* The text after the last "::" of a scoped name. */
const char *shortName(const char *name) noexcept
{
    // Starting with the whole name covers a type without modules: "S" comes back unchanged. The
    // result points into the caller's string, so it lives only as long as that string does.
    const char *result = name;
    // For "A::B::S" the result moves to "B::S" and then to "S". Resuming two characters on matches
    // how printModulesOpen splits the name, so the modules it opens plus this result cover the
    // whole scoped name, with nothing printed twice.
    for (const char *p = strstr(name, "::"); p != nullptr; p = strstr(p + 2, "::")) result = p + 2;
    return result;
}

// A null TypeCode counts as a kind that cannot be read. Nothing is logged here, so callers can use
// it both as a required step, where they log, and as a quiet test such as "is this an array".
bool kindOf(const ORXCdrTypeCode *tc, ORXCdrTCKind *kind) noexcept
{
    return tc != nullptr && ORXCdrTypeCode_get_kindFunc(tc, kind);
}

/* before, the name, after. */
bool printNamed(ORXXMLSaveContext *ctx, int32_t formatKind, const char *before, const char *name, bool scoped,
                const char *after) noexcept
{
    // The chain stops at the first failed step. The callers give literals for before and after,
    // and these pass as "%s" arguments, unescaped; only the name gets the checks of printName. The
    // name must not be null, because strlen reads it.
    return ORXCdrTypeCodePrint_print_freeform(ctx, "%s", before) &&
           ORXCdrTypeCodePrint_printName(ctx, formatKind, name, strlen(name), scoped) &&
           ORXCdrTypeCodePrint_print_freeform(ctx, "%s", after);
}

// Declared early because printMemberType, the public way in at depth 0, stands before the
// definition.
int32_t printTypeExpression(const ORXCdrTypeCode *typeCode, ORXXMLSaveContext *context, int32_t formatKind,
                            uint32_t depth) noexcept;

/* The members of a struct or union in order, each read once, with its
 * representation id checked as the annotation printer would. */
struct MemberWalk {
    // Filled by start(). The printers take the member count, the kind and the serialized flag from
    // here while they loop.
    tcv::TcView view;
    // The reading position, shared by the next() calls of one walk. Starting a second pass over
    // the members takes a new MemberWalk.
    tcv::MemberCursor cursor = {0, 0};
    // Passed by address to each id check, so a value stored by one check is there for the
    // following ones. It starts as unknown because nothing has been looked up yet.
    uint64_t baseCount = tcv::kBaseCountUnknown;

    // Must succeed before the first next(), which reads through the view.
    bool start(const ORXCdrTypeCode *typeCode) noexcept { return tcv::readView(typeCode, &view); }
    bool next(const ORXCdrTypeCode *typeCode, uint32_t index, tcv::MemberView *m) noexcept
    {
        // The id itself is dropped; only whether it could be worked out matters, and a failure
        // there fails the walk.
        uint32_t id = 0;
        // The member is read first because the id check works on the filled *m. The index has to
        // run 0, 1, 2 and so on in step with the cursor: it goes only to the id check and does not
        // choose which member is read.
        return tcv::readNextMember(typeCode, view, &cursor, m) &&
               tcv::memberRepresentationId(view, *m, index, &baseCount, &id);
    }
};

/* Opening of a type after its modules: IDL extensibility line, then the
 * indentation of the opening line. */
int32_t printIdlExtensibilityLine(const ORXCdrTypeCode *tc, ORXXMLSaveContext *ctx, int32_t formatKind,
                                  int32_t level) noexcept
{
    // XML carries the extensibility as an attribute inside the opening tag, so there is nothing to
    // write before that tag, and doing nothing counts as success.
    if (!isIdl(formatKind)) return 1;
    return ORXCdrTypeCodePrint_printExtensibility(tc, ctx, formatKind, level);
}

/* What every named type's printer starts with: its modules opened (*n gets
 * the indent inside them) and its name read. */
bool openNamedType(const ORXCdrTypeCode *typeCode, ORXXMLSaveContext *context, int32_t formatKind, const char *method,
                   int32_t *n, const char **name) noexcept
{
    // This also rejects an unknown format, so once openNamedType has succeeded a printer may take
    // "not IDL" to mean XML. The count stored in *n must go back to printModulesClose at the end
    // of the printer, or the modules stay open.
    if (!ORXCdrTypeCodePrint_printModulesOpen(typeCode, context, formatKind, n)) return false;
    *name = ORXCdrTypeCode_get_name(typeCode);
    // The name handed out is still the full scoped one; printers cut it with shortName for the
    // type's own line, since the modules are already on the lines above.
    if (*name == nullptr) {
        ORXCdrTypeCodePrint_logError(method, ORX_LOG_GET_FAILURE_s, "name");
        return false;
    }
    return true;
}

} // namespace

/* ---- Entry -------------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_to_string_w_format(const struct ORXCdrTypeCode *typeCode, char *str, uint32_t *size,
                                               struct ORXCdrTypeCodePrintFormat format) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_to_string_w_format";
    // str may be null, which asks for the length only; typeCode and size may not.
    if (typeCode == nullptr || size == nullptr) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                          typeCode == nullptr ? "typeCode" : "size");
        return 0;
    }
    // Kept apart because *size is also an output. It is overwritten only when measuring or when
    // the buffer is too small; every other result, success included, leaves the caller's value
    // alone.
    const uint32_t capacity = *size;
    ORXXMLSaveContext ctx;
    ORXXMLSaveContext_initialize(&ctx);
    ctx.file = nullptr;
    ctx.buffer = str;
    /* The context's capacity is signed: a larger buffer is used only up to
     * what it can count, which is more than any text here needs. */
    ctx.bufferSize = str == nullptr ? 0 : (int32_t)(capacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : capacity);
    ctx.length = 0;
    // The caller's base indent, in levels. print_indent adds each line's own level to it.
    ctx.indent = format.indent;
    ctx.error = 0;
    /* The context writes only text that fits with its terminator: an empty
     * text would otherwise leave the caller's buffer unterminated. */
    if (str != nullptr && capacity > 0) str[0] = '\0';

    ORXCdrTCKind kind = 0;
    // From here on a failure can leave the start of a text in the buffer; only a return of 1 means
    // that the text is complete.
    if (!ORXCdrTypeCode_get_kindFunc(typeCode, &kind)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "kind");
        return 0;
    }
    int32_t ok;
    const char *failure = nullptr;
    // Named types get a full definition with modules and members. A type of another kind has no
    // definition to open, so it is shown as the expression a member line would use.
    switch (kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE:
        // Both kinds share one printer; the kind goes along because a struct has no base type,
        // modifier or visibility to look up.
        ok = ORXCdrTypeCodePrint_printValueStruct(typeCode, &ctx, format.formatKind, kind);
        failure = "print struct type to string";
        break;
    case ORX_CDR_TK_UNION:
        ok = ORXCdrTypeCodePrint_printUnion(typeCode, &ctx, format.formatKind);
        failure = "print union type to string";
        break;
    case ORX_CDR_TK_ENUM:
        ok = ORXCdrTypeCodePrint_printEnum(typeCode, &ctx, format.formatKind, format.printOrdinals);
        failure = "print enum type to string";
        break;
    case ORX_CDR_TK_ALIAS:
        ok = ORXCdrTypeCodePrint_printAlias(typeCode, &ctx, format.formatKind);
        failure = "print alias type to string";
        break;
    // The failure text stays null here, so only the inner step's own message is logged.
    default: ok = ORXCdrTypeCodePrint_printMemberType(typeCode, &ctx, format.formatKind); break;
    }
    if (!ok) {
        if (failure != nullptr) ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, failure);
        return 0;
    }
    if (ctx.length >= 0xFFFFFFFFu) {
        /* the length (and its terminator) cannot be stated in 32 bits */
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Error encountered whilst writing");
        return 0;
    }
    // One more for the terminator: a text of 10 characters needs 11. A capacity of 11 then
    // succeeds, while 10 fails with *size set to 11.
    const uint32_t required = ctx.length + 1;
    // Measuring succeeds whatever *size held on entry, so a caller can call once with null,
    // allocate *size bytes and call again with the same format.
    if (str == nullptr) {
        *size = required;
        return 1;
    }
    // On success *size keeps the capacity given; it does not become the length used.
    if (capacity >= required) return 1;
    *size = required;
    // The call fails although the walk itself went through, so that a cut text is not taken for a
    // whole one. The caller can retry with a buffer of *size bytes.
    ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                 "Supplied str buffer not large enough. Required length stored in *size.");
    return 0;
}

/* ---- Shared steps ------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_print_freeform(struct ORXXMLSaveContext *context, const char *format, ...) noexcept
{
    // The list is ended before the error flag is looked at, so that both ways out pass through
    // va_end.
    va_list args;
    va_start(args, format);
    ORXXMLSaveContext_freeform_v(context, format, args);
    va_end(args);
    if (context->error) {
        ORXCdrTypeCodePrint_logError("ORXCdrTypeCodePrint_print_freeform", ORX_LOG_ANY_FAILURE_s,
                                     "Error encountered whilst writing");
        return 0;
    }
    return 1;
}

// Writes one line's indentation by putting base plus level into the context for the length of one
// call. With a base indent of 1, level 2 gives 3 levels, which is 12 blanks.
int32_t ORXCdrTypeCodePrint_print_indent(struct ORXXMLSaveContext *context, int32_t level) noexcept
{
    const int32_t saved = context->indent;
    /* saturate rather than overflow on absurd base levels */
    const int64_t wanted = (int64_t)saved + level;
    // The sum is made in 64 bits so that it cannot overflow, then held between 0 and 0x1FFFFFFF.
    // Four blanks for each of 536870911 levels is 2147483644, which still fits a signed 32-bit
    // count.
    context->indent = wanted > 0x1FFFFFFF ? 0x1FFFFFFF : (wanted < 0 ? 0 : (int32_t)wanted);
    ORXXMLSaveContext_indent(context);
    // Put back before the error test, so that the failing way out also leaves the base level as it
    // was; otherwise levels would add up from line to line.
    context->indent = saved;
    if (context->error) {
        ORXCdrTypeCodePrint_logError("ORXCdrTypeCodePrint_print_indent", ORX_LOG_ANY_FAILURE_s,
                                     "Failed to print indent");
        return 0;
    }
    return 1;
}

// Writes one opening line for each "::" in the type's name. "A::B::S" gives "module A {" and, one
// level in, "module B {" in IDL, and sets *moduleCount to 2. The count is stored only on success.
int32_t ORXCdrTypeCodePrint_printModulesOpen(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                             int32_t formatKind, int32_t *moduleCount) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printModulesOpen";
    // An unknown format fails before any text is written, and without a message of its own.
    if (!isKnownFormat(formatKind)) return 0;
    const char *name = ORXCdrTypeCode_get_name(typeCode);
    if (name == nullptr) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "TypeCode module name");
        return 0;
    }
    int32_t count = 0;
    const char *segment = name;
    // Each pass prints the text before the next separator. The last segment has none after it, so
    // it is left to the type's own printer; a name without "::" prints nothing and gives a count
    // of 0.
    for (const char *sep = strstr(segment, "::"); sep != nullptr; sep = strstr(segment, "::")) {
        // The segment is not terminated at its own end, the rest of the scoped name follows it, so
        // its length has to be passed along. A name starting with "::" gives a first segment of
        // length 0.
        const int segmentLength = (int)(sep - segment);
        if (!ORXCdrTypeCodePrint_print_indent(context, count)) return 0;
        const bool idl = isIdl(formatKind);
        if (!(ORXCdrTypeCodePrint_print_freeform(context, idl ? "module " : "<module name=\"") &&
              ORXCdrTypeCodePrint_printName(context, formatKind, segment, (size_t)segmentLength, false) &&
              ORXCdrTypeCodePrint_print_freeform(context, idl ? " {\n" : "\">\n"))) {
            return 0;
        }
        // The same counter is the level of the next opening line and, after the loop, the number
        // of modules to close.
        ++count;
        segment = sep + 2;
    }
    *moduleCount = count;
    return 1;
}

int32_t ORXCdrTypeCodePrint_printModulesClose(struct ORXXMLSaveContext *context, int32_t formatKind,
                                              int32_t moduleCount) noexcept
{
    if (!isKnownFormat(formatKind)) return 0;
    // Closes the innermost module first, with the indents of the opening lines in reverse: a count
    // of 2 writes level 1 and then level 0. A count of 0 writes nothing.
    for (int32_t k = moduleCount - 1; k >= 0; --k) {
        if (!ORXCdrTypeCodePrint_print_indent(context, k)) return 0;
        if (!ORXCdrTypeCodePrint_print_freeform(context, isIdl(formatKind) ? "};\n" : "</module>\n")) {
            return 0;
        }
    }
    return 1;
}

// The result has a different shape in each format, so the place of the call matters. In IDL it is
// a whole line of its own and must come before the type's line; in XML it is an attribute and must
// come while the opening tag is still open. The level is used only for IDL.
int32_t ORXCdrTypeCodePrint_printExtensibility(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                               int32_t formatKind, int32_t level) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printExtensibility";
    if (!isKnownFormat(formatKind)) return 0;
    ORXCdrExtensibilityKind extensibility = ORX_CDR_EXTENSIBILITY_APPENDABLE;
    if (!ORXCdrTypeCode_get_extensibility_kind_with_node(typeCode, &extensibility, nullptr)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "ORXCdrExtensibilityKind");
        return 0;
    }
    // Appendable is the kind that is left out: the text shows nothing for it in either format, and
    // the step still succeeds.
    if (extensibility == ORX_CDR_EXTENSIBILITY_APPENDABLE) return 1;
    const char *text = ORXCdrTypeCodeUtils_getExtensibilityName(extensibility);
    if (isIdl(formatKind)) {
        return ORXCdrTypeCodePrint_print_indent(context, level) &&
               ORXCdrTypeCodePrint_print_freeform(context, "@%s\n", text);
    }
    return ORXCdrTypeCodePrint_print_freeform(context, " extensibility=\"%s\"", text);
}

// Writes the dimensions of an array type, which printTypeExpression leaves out. Dimensions 2 and 3
// become "[2][3]" in IDL and arrayDimensions="2, 3" in XML. IDL callers call it after the member's
// name, XML callers before the tag is closed.
int32_t ORXCdrTypeCodePrint_printArrayDimensions(const struct ORXCdrTypeCode *typeCode,
                                                 struct ORXXMLSaveContext *context, int32_t formatKind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printArrayDimensions";
    if (!isKnownFormat(formatKind)) return 0;
    uint32_t count = 0;
    if (!ORXCdrTypeCode_get_array_dimension_count(typeCode, &count)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "array dimension count");
        return 0;
    }
    // Opens the quoted value that the return after the loop closes; in between, the loop adds only
    // numbers and separators.
    if (!isIdl(formatKind) && !ORXCdrTypeCodePrint_print_freeform(context, " arrayDimensions=\"")) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t dimension = 0;
        if (!ORXCdrTypeCode_get_array_dimension(typeCode, i, &dimension)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "array dimension");
            return 0;
        }
        // IDL brackets each number by itself. XML puts the separator in front of every number but
        // the first, so none is left over at the end.
        const int32_t ok =
            isIdl(formatKind) ? ORXCdrTypeCodePrint_print_freeform(context, "[%d]", (int)dimension)
                              : ORXCdrTypeCodePrint_print_freeform(context, "%s%d", i == 0 ? "" : ", ", (int)dimension);
        if (!ok) return 0;
    }
    return isIdl(formatKind) ? 1 : ORXCdrTypeCodePrint_print_freeform(context, "\"");
}

/* ---- Type expressions ----------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_printMemberType(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                            int32_t formatKind) noexcept
{
    // Writes only the type: no name, no array dimensions and no line end. Those belong to the
    // caller, because IDL puts the name between the type and the dimensions.
    return printTypeExpression(typeCode, context, formatKind, 0);
}

namespace {

/* Whether the XML attributes of a type expression include a
 * sequenceMaxLength: a sequence, or an array whose elements (through
 * further arrays) are one. */
bool writesSequenceBound(const ORXCdrTypeCode *typeCode) noexcept
{
    // The depth limit ends the walk on an endless chain of arrays, and a missing content type ends
    // it too; both answer false.
    for (uint32_t depth = 0; typeCode != nullptr && depth < ORX_CDR_TYPECODE_MAX_DEPTH; ++depth) {
        ORXCdrTCKind kind = 0;
        if (!kindOf(typeCode, &kind)) return false;
        if (kind == ORX_CDR_TK_SEQUENCE) return true;
        // An alias of a sequence also ends here with false: it is printed by name, so it has
        // written no bound and the outer sequence may still write its own.
        if (kind != ORX_CDR_TK_ARRAY) return false;
        typeCode = ORXCdrTypeCode_get_content_type(typeCode);
    }
    return false;
}

int32_t printTypeExpression(const ORXCdrTypeCode *typeCode, ORXXMLSaveContext *context, int32_t formatKind,
                            uint32_t depth) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printMemberType";
    // Tested before anything is read. Only sequences and arrays go a level deeper, so the limit
    // caps how many of those wrap each other, and with that the recursion on the stack.
    if (depth >= ORX_CDR_TYPECODE_MAX_DEPTH) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "type nested too deeply");
        return 0;
    }
    ORXCdrTCKind kind = 0;
    // A null type is caught here too, since kindOf answers false for it.
    if (!kindOf(typeCode, &kind)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "kind");
        return 0;
    }
    /* Kinds beyond the table (a stray bit in the kind word included) have
     * no text in any format. */
    if (kind > ORX_CDR_TK_UINT8) return 1;
    // Comes after the test for unknown kinds, so a kind beyond the table succeeds with no text
    // even when the format is unknown.
    if (!isKnownFormat(formatKind)) return 0;
    const bool idl = isIdl(formatKind);
    // The second argument of getKindName picks the wording: 0 for IDL, 1 for XML.
    if (isPrimitiveNameKind(kind)) {
        return idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s", ORXCdrTypeCodeUtils_getKindName(kind, 0))
                   : ORXCdrTypeCodePrint_print_freeform(context, " type=\"%s\"",
                                                        ORXCdrTypeCodeUtils_getKindName(kind, 1));
    }
    if (isNamedKind(kind)) {
        const char *name = ORXCdrTypeCode_get_name(typeCode);
        if (name == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "name");
            return 0;
        }
        // A reference keeps its full scoped name, so "A::B::S" is printed whole, unlike the short
        // name on the type's own line. XML needs two attributes, because type alone says only that
        // the type is not a basic one.
        return idl ? printNamed(context, formatKind, "", name, true, "")
                   : printNamed(context, formatKind, " type=\"nonBasic\" nonBasicTypeName=\"", name, true, "\"");
    }
    switch (kind) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: {
        uint32_t bound = 0;
        if (!ORXCdrTypeCode_get_length(typeCode, &bound)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "TypeCode length");
            return 0;
        }
        const char *text = kind == ORX_CDR_TK_STRING ? "string" : "wstring";
        // The word comes first and the bound is added behind it, so a string with the default
        // bound can stop after this step.
        if (!(idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s", text)
                  : ORXCdrTypeCodePrint_print_freeform(context, " type=\"%s\"", text))) {
            return 0;
        }
        // Only a bound other than the default is shown. A bound of 32, if that is not the default,
        // gives "string<32>" in IDL and stringMaxLength="32" in XML.
        if (bound == ORX_CDR_STRING_DEFAULT_BOUND) return 1;
        return idl ? ORXCdrTypeCodePrint_print_freeform(context, "<%d>", (int)bound)
                   : ORXCdrTypeCodePrint_print_freeform(context, " stringMaxLength=\"%d\"", (int)bound);
    }
    case ORX_CDR_TK_SEQUENCE: {
        uint32_t bound = 0;
        if (!ORXCdrTypeCode_get_length(typeCode, &bound)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "TypeCode length");
            return 0;
        }
        const ORXCdrTypeCode *element = ORXCdrTypeCode_get_content_type(typeCode);
        if (element == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "content type");
            return 0;
        }
        // Anything at or above the interpreter's limit counts as unbounded, not just the exact
        // value.
        const bool bounded = bound < ORXCdrTypeCodePrint_unboundedSize();
        // IDL nests, so each level shows its own bound. A sequence of at most 5 sequences of at
        // most 10 T comes out as "sequence<sequence<T,10>,5>"; an unbounded level leaves out the
        // comma and the number.
        if (idl) {
            if (!ORXCdrTypeCodePrint_print_freeform(context, "sequence<")) return 0;
            if (!printTypeExpression(element, context, formatKind, depth + 1)) return 0;
            if (bounded && !ORXCdrTypeCodePrint_print_freeform(context, ",%d", (int)bound)) return 0;
            return ORXCdrTypeCodePrint_print_freeform(context, ">");
        }
        // XML has no nesting here: the element writes its type attributes into the open tag and
        // the sequence adds its length behind them. For 5 sequences of 10 T the inner call writes
        // sequenceMaxLength="10" and the outer level adds nothing.
        if (!printTypeExpression(element, context, formatKind, depth + 1)) return 0;
        /* An element that is itself a sequence (through arrays too) wrote
         * its own bound; a second sequenceMaxLength on the same XML element
         * would be a duplicate attribute, which XML parsers refuse. */
        if (writesSequenceBound(element)) return 1;
        // An unbounded sequence must say so with -1. Without an attribute the text would read as a
        // plain single T, because nothing else in the tag marks a sequence.
        return bounded ? ORXCdrTypeCodePrint_print_freeform(context, " sequenceMaxLength=\"%d\"", (int)bound)
                       : ORXCdrTypeCodePrint_print_freeform(context, " sequenceMaxLength=\"-1\"");
    }
    case ORX_CDR_TK_ARRAY: {
        const ORXCdrTypeCode *element = ORXCdrTypeCode_get_content_type(typeCode);
        if (element == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "content type");
            return 0;
        }
        // An array is shown as its element type here. The printers of members and aliases see the
        // array kind themselves and add the dimensions afterwards.
        return printTypeExpression(element, context, formatKind, depth + 1);
    }
    // Kinds inside the table that none of the cases above handle have no text, and that is not an
    // error.
    default: return 1;
    }
}

} // namespace

/* ---- Structures and value types --------------------------------------------------- */

namespace {

/* A member's line from its view (read in order by the callers' cursor).
 * Annotations: an in-memory member's are printed; a serialized TypeCode
 * carries none (its flags and ids are checked while the cursor reads). */
int32_t printMemberLine(const ORXCdrTypeCode *typeCode, const tcv::TcView &view, const tcv::MemberView &m,
                        uint32_t memberIndex, ORXXMLSaveContext *context, int32_t formatKind, int32_t level,
                        uint8_t printVisibility) noexcept
{
    // Both formats are built in one pass, so each step must suit both orders. IDL reads
    // annotations, visibility, type, name, dimensions, ";". XML reads name, external, annotations,
    // visibility, type attributes, dimensions, "/>".
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printMember";
    if (!isKnownFormat(formatKind)) return 0;
    const bool idl = isIdl(formatKind);
    // Shown as external="true" in XML and as " * " between type and name in IDL.
    const uint8_t external = m.isPointer;
    const char *name = m.name;
    // The name and type are checked before the indentation goes out, because the steps below use
    // both without testing them again.
    if (name == nullptr) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "name");
        return 0;
    }
    const ORXCdrTypeCode *memberType = m.type;
    if (memberType == nullptr) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member type");
        return 0;
    }
    if (!ORXCdrTypeCodePrint_print_indent(context, level)) return 0;
    // XML names the member first and leaves the tag open; every step up to the last one adds
    // attributes to it.
    if (!idl && !(printNamed(context, formatKind, "<member name=\"", name, false, "\"") &&
                  ORXCdrTypeCodePrint_print_freeform(context, "%s", external ? " external=\"true\"" : ""))) {
        return 0;
    }
    // Placed so that IDL annotations stand in front of the type and XML ones fall inside the open
    // tag.
    if (!view.serialized && !ORXCdrTypeCodePrint_print_member_annotations(context, typeCode, memberIndex, formatKind)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "member annotations");
        return 0;
    }
    // printValueStruct passes its value type flag here, so members of plain and derived structs
    // show no visibility.
    if (printVisibility) {
        // A struct's members have no visibility of their own to show, so public is used; otherwise
        // the member's own value counts.
        const int16_t visibility = view.kind == ORX_CDR_TK_STRUCT ? (int16_t)ORX_CDR_VISIBILITY_PUBLIC : m.visibility;
        const char *text = ORXCdrTypeCodeUtils_getVisibilityName(visibility);
        const int32_t ok = idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s ", text)
                               : ORXCdrTypeCodePrint_print_freeform(context, " visibility=\"%s\"", text);
        if (!ok) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode visibility");
            return 0;
        }
    }
    if (!ORXCdrTypeCodePrint_printMemberType(memberType, context, formatKind)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "TypeCode member type");
        return 0;
    }
    // The type is already written at this point; IDL puts the name after it, where XML has had it
    // since the start of the tag.
    if (idl && !printNamed(context, formatKind, external ? " * " : " ", name, false, "")) {
        return 0;
    }
    // Dimensions come last so that IDL reads "T name[2][3]". A kind that cannot be read means no
    // dimensions here, since the type step before has already had to read the same kind.
    ORXCdrTCKind memberKind = 0;
    if (kindOf(memberType, &memberKind) && memberKind == ORX_CDR_TK_ARRAY &&
        !ORXCdrTypeCodePrint_printArrayDimensions(memberType, context, formatKind)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print array dimensions");
        return 0;
    }
    return ORXCdrTypeCodePrint_print_freeform(context, idl ? ";\n" : "/>\n");
}

} // namespace

// Prints a single member chosen by index. The loops over whole types do not use it; they walk with
// MemberWalk and call printMemberLine, which avoids a fresh read by index for each member.
int32_t ORXCdrTypeCodePrint_printMember(const struct ORXCdrTypeCode *typeCode, uint32_t memberIndex,
                                        struct ORXXMLSaveContext *context, int32_t formatKind, int32_t level,
                                        uint8_t printVisibility) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printMember";
    tcv::TcView view;
    tcv::MemberView m;
    // The view must be read first, as readMember works through it. Either failure is reported as
    // the member that could not be read.
    if (!tcv::readView(typeCode, &view) || !tcv::readMember(typeCode, view, memberIndex, &m)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member");
        return 0;
    }
    /* one member on its own: its flags and id are checked as the
     * annotation printer reads them */
    if (view.serialized && !ORXCdrTypeCodePrint_print_member_annotations(context, typeCode, memberIndex, formatKind)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "member annotations");
        return 0;
    }
    // printMemberLine calls the annotation printer only for in-memory types, and the call above
    // only for serialized ones, so it runs exactly once per member either way.
    return printMemberLine(typeCode, view, m, memberIndex, context, formatKind, level, printVisibility);
}

// Prints a struct, a derived struct or a value type from its first module line to its last. An IDL
// "A::S" gives "module A {", then "struct S {" one level in, the members two levels in, and two
// closing lines "};" at levels 1 and 0.
int32_t ORXCdrTypeCodePrint_printValueStruct(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                             int32_t formatKind, uint32_t kind) noexcept
{
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printValueStruct";
    int32_t n = 0;
    const char *name = nullptr;
    if (!openNamedType(typeCode, context, formatKind, METHOD_NAME, &n, &name)) return 0;
    const bool idl = isIdl(formatKind);
    const char *shortTypeName = shortName(name);
    // Must come before the indentation of the opening line, since in IDL it writes a complete
    // line. In XML it does nothing, and the attribute is added inside the tag further down.
    if (!printIdlExtensibilityLine(typeCode, context, formatKind, n)) {
        ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                          "TypeCode extensibility");
        return 0;
    }
    if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;

    // Stays 0 for a plain struct. The flag later decides two things together: whether members show
    // a visibility and which XML end tag is written.
    uint8_t isValueType = 0;
    if (kind == ORX_CDR_TK_STRUCT) {
        if (idl) {
            if (!printNamed(context, formatKind, "struct ", shortTypeName, false, " {\n")) return 0;
        } else {
            // The tag is left open after the name because the extensibility attribute, if there is
            // one, has to go in before the ">".
            if (!printNamed(context, formatKind, "<struct name=\"", shortTypeName, false, "\"")) {
                return 0;
            }
            if (!ORXCdrTypeCodePrint_printExtensibility(typeCode, context, formatKind, n)) {
                ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                                  "TypeCode extensibility");
                return 0;
            }
            if (!ORXCdrTypeCodePrint_print_freeform(context, ">\n")) return 0;
        }
    } else {
        // Stays null if there is no base type or if its kind has no name. What that means is
        // decided below: a derived struct fails without a base name, while a value type is printed
        // without one.
        const char *baseName = nullptr;
        const ORXCdrTypeCode *base = ORXCdrTypeCode_get_concrete_base_type(typeCode);
        ORXCdrTCKind baseKind = 0;
        // A base that cannot be read is logged but does not stop the printing yet, as a value type
        // can still go on.
        if (base == nullptr || !kindOf(base, &baseKind)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "baseTypeCode");
        } else if (isNamedKind(baseKind)) {
            baseName = ORXCdrTypeCode_get_name(base);
        }
        // The kind alone does not tell a derived struct from a value type, as both arrive with the
        // value kind; this answer picks the keyword, the tag and the end tag.
        if (!ORXCdrTypeCode_is_valuetype(typeCode, &isValueType)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                         "Failed to check if typecode is a valuetype");
            return 0;
        }
        int16_t modifier = 0;
        if (!ORXCdrTypeCode_get_type_modifier(typeCode, &modifier)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "typeModifier");
            return 0;
        }
        const char *modifierName = ORXCdrTypeCodeUtils_getModifierName(modifier);
        // The blank goes in only with a nonzero modifier, so that a type without one does not
        // start with a stray blank.
        const char *separator = modifier != 0 ? " " : "";
        int32_t ok;
        if (!isValueType) {
            // Here the text always states a base, as in "struct S : A::B {", so there is nothing
            // valid to write without its name.
            if (baseName == nullptr) {
                ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "baseName");
                return 0;
            }
            /* XML names the element "struct" whatever the modifier (as it
             * does "valuetype"): a modifier in front of the element name
             * would not match its end tag. */
            ok = (idl ? ORXCdrTypeCodePrint_print_freeform(context, "%s%sstruct ", modifierName, separator)
                      : ORXCdrTypeCodePrint_print_freeform(context, "<struct name=\"")) &&
                 printNamed(context, formatKind, "", shortTypeName, false, idl ? " : " : "\" baseType=\"") &&
                 printNamed(context, formatKind, "", baseName, true, idl ? " {\n" : "\">\n");
        } else {
            // The XML text has no "%" conversions, so the modifier and the separator are passed
            // but ignored; only the IDL form uses them. The base part is left out whole, with its
            // " : " or attribute, when there is no base name.
            ok = ORXCdrTypeCodePrint_print_freeform(context, idl ? "%s%svaluetype " : "<valuetype name=\"",
                                                    modifierName, separator) &&
                 printNamed(context, formatKind, "", shortTypeName, false, idl ? "" : "\"") &&
                 (baseName == nullptr ||
                  printNamed(context, formatKind, idl ? " : " : " baseClass=\"", baseName, true, idl ? "" : "\"")) &&
                 ORXCdrTypeCodePrint_print_freeform(context, idl ? " {\n" : ">\n");
        }
        if (!ok) return 0;
    }

    MemberWalk walk;
    // The member count comes with the view, so a failure here is logged as a count that could not
    // be read.
    if (!walk.start(typeCode)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member_count");
        return 0;
    }
    // The index moves in step with the walk's cursor, so no pass may be skipped without also
    // calling next().
    for (uint32_t i = 0; i < walk.view.memberCount; ++i) {
        tcv::MemberView m;
        if (!walk.next(typeCode, i, &m)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member");
            return 0;
        }
        // Members sit one level inside the type. The last argument is the value type flag, which
        // turns the visibility on.
        if (!printMemberLine(typeCode, walk.view, m, i, context, formatKind, n + 1, isValueType)) {
            return 0;
        }
    }
    if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
    // Must follow the same flag as the opening tag, or the XML element would end under another
    // name than it began with.
    const char *closing = idl ? "};\n" : (isValueType ? "</valuetype>\n" : "</struct>\n");
    if (!ORXCdrTypeCodePrint_print_freeform(context, "%s", closing)) return 0;
    // Takes the count that openNamedType gave, so every module opened above is closed again.
    return ORXCdrTypeCodePrint_printModulesClose(context, formatKind, n);
}

/* ---- Unions -------------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_printUnion(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                       int32_t formatKind) noexcept
{
    // IDL puts the discriminator in the heading, "union U switch(T) {", while XML gives it an
    // element of its own before the cases. Each member then follows its labels, and XML wraps the
    // labels and member together in a "<case>" element.
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printUnion";
    int32_t n = 0;
    const char *name = nullptr;
    if (!openNamedType(typeCode, context, formatKind, METHOD_NAME, &n, &name)) return 0;
    const bool idl = isIdl(formatKind);
    // Needed twice: for its own text in the heading, and later to turn each label's number into a
    // name.
    const ORXCdrTypeCode *discriminator = ORXCdrTypeCode_get_discriminator_type(typeCode);
    if (discriminator == nullptr) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "discriminator type");
        return 0;
    }
    if (idl) {
        // Comes before the indent because it is a full IDL line; the XML branch calls it after the
        // name, inside the tag.
        if (!ORXCdrTypeCodePrint_printExtensibility(typeCode, context, formatKind, n)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print extensibility");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
        if (!printNamed(context, formatKind, "union ", shortName(name), false, " switch(")) return 0;
        if (!ORXCdrTypeCodePrint_printMemberType(discriminator, context, formatKind)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode member type");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_freeform(context, ") {\n")) return 0;
    } else {
        if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
        if (!printNamed(context, formatKind, "<union name=\"", shortName(name), false, "\"")) return 0;
        if (!ORXCdrTypeCodePrint_printExtensibility(typeCode, context, formatKind, n)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode extensibility");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_freeform(context, ">\n")) return 0;
        if (!ORXCdrTypeCodePrint_print_indent(context, n + 1)) return 0;
        // printMemberType writes only attributes in XML, so the tag is opened before the call and
        // closed after it.
        if (!ORXCdrTypeCodePrint_print_freeform(context, "<discriminator")) return 0;
        if (!ORXCdrTypeCodePrint_printMemberType(discriminator, context, formatKind)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode member type");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_freeform(context, "/>\n")) return 0;
    }

    MemberWalk walk;
    if (!walk.start(typeCode)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member count");
        return 0;
    }
    const tcv::TcView &view = walk.view;
    for (uint32_t i = 0; i < view.memberCount; ++i) {
        tcv::MemberView m;
        if (!walk.next(typeCode, i, &m)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member label count");
            return 0;
        }
        // A member without labels could not be selected by any value, and its line would stand
        // under the previous member's labels in IDL, so the whole print fails.
        if (m.labelCount == 0) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_INVALID_s, "labelsCount <= 0");
            return 0;
        }
        if (!idl && !(ORXCdrTypeCodePrint_print_indent(context, n + 1) &&
                      ORXCdrTypeCodePrint_print_freeform(context, "<case>\n"))) {
            return 0;
        }
        // One line per label, all before the member. Labels 1 and 2 on a member give "case 1:" and
        // "case 2:" in IDL, with the member line one level further in.
        for (uint32_t j = 0; j < m.labelCount; ++j) {
            char label[ORX_CDR_TYPECODE_PRINT_LABEL_SIZE];
            int32_t value = 0;
            // The label's number is read first and then put into words with the discriminator's
            // type; the buffer is of use only if both steps succeed.
            if (!tcv::memberLabel(view, m, j, &value) || !tcv::unionLabelName(label, discriminator, value)) {
                ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "union label name");
                return 0;
            }
            // Ends the text at the last byte at the latest, as the steps below read the label up
            // to its terminator.
            label[sizeof(label) - 1] = '\0';
            // The default case is recognised by a reserved label value, not by a flag. IDL then
            // writes "default:" and does not use the label text; XML writes the label text as it
            // does for other labels.
            const bool isDefault = value == ORX_CDR_UNION_DEFAULT_LABEL;
            if (!ORXCdrTypeCodePrint_print_indent(context, n + 1)) return 0;
            /* in IDL a label is a number, TRUE/FALSE or an enumerator's
             * (scoped) name */
            const bool number = label[0] == '-' || (label[0] >= '0' && label[0] <= '9');
            // Names are split from numbers because printName refuses anything but an identifier in
            // IDL, and a number is not one. XML needs no such split: the label is escaped as an
            // attribute value whatever it is.
            const int32_t ok =
                idl ? (isDefault ? ORXCdrTypeCodePrint_print_freeform(context, "default:\n")
                       : number  ? ORXCdrTypeCodePrint_print_freeform(context, "case %s:\n", label)
                                 : printNamed(context, formatKind, "case ", label, true, ":\n"))
                    : printNamed(context, formatKind, "<caseDiscriminator value=\"", label, false, "\"/>\n");
            if (!ok) return 0;
        }
        // Checked before the member's line is begun, since the steps after it use both pointers
        // directly.
        if (m.name == nullptr || m.type == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s,
                                         m.name == nullptr ? "member name" : "member type");
            return 0;
        }
        const uint8_t external = m.isPointer;
        const char *memberName = m.name;
        const ORXCdrTypeCode *memberType = m.type;
        ORXCdrTCKind memberKind = 0;
        // If the kind cannot be read this is simply false; the type step below reads the kind
        // again and reports the failure.
        const bool isArray = kindOf(memberType, &memberKind) && memberKind == ORX_CDR_TK_ARRAY;
        // Two levels in, one deeper than the labels, in both formats.
        if (!ORXCdrTypeCodePrint_print_indent(context, n + 2)) return 0;
        if (!idl && !(printNamed(context, formatKind, "<member name=\"", memberName, false, "\"") &&
                      ORXCdrTypeCodePrint_print_freeform(context, "%s", external ? " external=\"true\"" : ""))) {
            return 0;
        }
        // The same split as for struct members: a serialized type's ids have already been checked
        // by walk.next, and in-memory annotations are printed at this place.
        if (!view.serialized && !ORXCdrTypeCodePrint_print_member_annotations(context, typeCode, i, formatKind)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              idl ? "Member annotations" : "member annotations");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_printMemberType(memberType, context, formatKind)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s",
                                              "TypeCode member type");
            return 0;
        }
        if (idl && !printNamed(context, formatKind, external ? " * " : " ", memberName, false, "")) {
            return 0;
        }
        if (isArray && !ORXCdrTypeCodePrint_printArrayDimensions(memberType, context, formatKind)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "array dimensions");
            return 0;
        }
        // XML has two things to end, the member tag on its own line and then the case around it,
        // at the level where "<case>" was written.
        if (idl) {
            if (!ORXCdrTypeCodePrint_print_freeform(context, ";\n")) return 0;
        } else if (!(ORXCdrTypeCodePrint_print_freeform(context, "/>\n") &&
                     ORXCdrTypeCodePrint_print_indent(context, n + 1) &&
                     ORXCdrTypeCodePrint_print_freeform(context, "</case>\n"))) {
            return 0;
        }
    }
    if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
    if (!ORXCdrTypeCodePrint_print_freeform(context, idl ? "};\n" : "</union>\n")) return 0;
    return ORXCdrTypeCodePrint_printModulesClose(context, formatKind, n);
}

/* ---- Enumerations --------------------------------------------------------------- */

int32_t ORXCdrTypeCodePrint_printEnum(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                      int32_t formatKind, uint8_t printOrdinals) noexcept
{
    // Writes the heading, one line per enumerator and the closing lines. XML puts the
    // extensibility inside the tag and IDL on a line before the heading, which is why the two
    // headings are built separately.
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printEnum";
    int32_t n = 0;
    const char *name = nullptr;
    if (!openNamedType(typeCode, context, formatKind, METHOD_NAME, &n, &name)) return 0;
    const bool idl = isIdl(formatKind);
    if (idl) {
        if (!ORXCdrTypeCodePrint_printExtensibility(typeCode, context, formatKind, n)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print extensibility");
            return 0;
        }
        if (!(ORXCdrTypeCodePrint_print_indent(context, n) &&
              printNamed(context, formatKind, "enum ", shortName(name), false, " {\n"))) {
            return 0;
        }
    } else {
        if (!(ORXCdrTypeCodePrint_print_indent(context, n) &&
              printNamed(context, formatKind, "<enum name=\"", shortName(name), false, "\""))) {
            return 0;
        }
        if (!ORXCdrTypeCodePrint_printExtensibility(typeCode, context, formatKind, n)) {
            ORXCdrTypeCodePrint_logParamError(METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE, "%s", "extensibility");
            return 0;
        }
        if (!ORXCdrTypeCodePrint_print_freeform(context, ">\n")) return 0;
    }

    uint32_t memberCount = 0;
    if (!ORXCdrTypeCode_get_member_countFunc(typeCode, &memberCount)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member count");
        return 0;
    }
    /* The default literal is only known to an in-memory TypeCode. */
    const ORXXCdrTypeCodeAnnotations *annotations = ORXCdrTypeCode_get_annotations(typeCode);
    // The value of the enumerator before, used to leave out values that follow by themselves.
    // Values 0, 1, 5, 6 show only the 5: 0 is the expected start, 1 is 0 + 1, 5 is not 1 + 1, and
    // 6 is 5 + 1. A first value of 3 would be shown. With printOrdinals set, all are shown.
    int32_t previous = 0;
    /* The enumerators in order with a cursor: asking for enumerator i on its
     * own would step over every earlier one of a serialized TypeCode. */
    tcv::TcView view;
    // A failure is only remembered here and reported inside the loop, so an enum with no members
    // is still printed as an empty one.
    const bool haveView = tcv::readView(typeCode, &view);
    tcv::MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < memberCount; ++i) {
        tcv::MemberView enumerator;
        if (!haveView || !tcv::readNextMember(typeCode, view, &cursor, &enumerator)) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member ordinal");
            return 0;
        }
        const int32_t value = enumerator.ordinal;
        const char *memberName = enumerator.name;
        if (memberName == nullptr) {
            ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_GET_FAILURE_s, "member name");
            return 0;
        }
        // The first enumerator is never marked, even when its value is the default one. Without
        // annotations none is marked.
        const bool isDefault = i > 0 && annotations != nullptr && value == annotations->defaultValue.value.longValue;
        /* wrapping arithmetic: the literal after INT32_MAX is never implicit */
        const bool implicit =
            !printOrdinals && (i == 0 ? value == 0 : (previous != INT32_MAX && value == previous + 1));
        // Goes after every enumerator but the last, and only in IDL; the XML branch does not use
        // it.
        const char *comma = i + 1 < memberCount ? "," : "";
        int32_t ok = ORXCdrTypeCodePrint_print_indent(context, n + 1);
        if (ok) {
            if (idl) {
                // Annotations stand in front of the name on the same line, for example
                // "@default_literal @value(5) NAME,". The value part is skipped when it is
                // implicit, without ending the chain.
                ok = ORXCdrTypeCodePrint_print_freeform(context, "%s", isDefault ? "@default_literal " : "") &&
                     (implicit || ORXCdrTypeCodePrint_print_freeform(context, "@value(%d) ", (int)value)) &&
                     printNamed(context, formatKind, "", memberName, false, comma) &&
                     ORXCdrTypeCodePrint_print_freeform(context, "\n");
            } else {
                ok = printNamed(context, formatKind, "<enumerator name=\"", memberName, false, "\"") &&
                     (implicit || ORXCdrTypeCodePrint_print_freeform(context, " value=\"%d\"", (int)value)) &&
                     ORXCdrTypeCodePrint_print_freeform(context, "%s/>\n", isDefault ? " defaultLiteral=\"true\"" : "");
            }
        }
        if (!ok) return 0;
        // Updated for shown and left-out values alike, so counting goes on from an explicit value.
        previous = value;
    }
    if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
    if (!ORXCdrTypeCodePrint_print_freeform(context, idl ? "};\n" : "</enum>\n")) return 0;
    return ORXCdrTypeCodePrint_printModulesClose(context, formatKind, n);
}

/* ---- Aliases ------------------------------------------------------------------------ */

int32_t ORXCdrTypeCodePrint_printAlias(const struct ORXCdrTypeCode *typeCode, struct ORXXMLSaveContext *context,
                                       int32_t formatKind) noexcept
{
    // Builds a single line in both formats. An external alias of an array of T reads "typedef T *
    // Name[2];" in IDL; in XML the same facts are attributes of one "<typedef" element.
    static const char *const METHOD_NAME = "ORXCdrTypeCodePrint_printAlias";
    int32_t n = 0;
    const char *name = nullptr;
    if (!openNamedType(typeCode, context, formatKind, METHOD_NAME, &n, &name)) return 0;
    const bool idl = isIdl(formatKind);
    // One step only: an alias of another alias prints the inner alias by its name and does not
    // look through it.
    const ORXCdrTypeCode *aliased = ORXCdrTypeCode_get_content_type(typeCode);
    if (aliased == nullptr) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print member of alias type");
        return 0;
    }
    uint8_t external = 0;
    if (!ORXCdrTypeCode_is_alias_pointer(typeCode, &external)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                     "Failed to check if typecode is alias pointer");
        return 0;
    }
    ORXCdrTCKind aliasedKind = 0;
    // Remembered for the end of the line, since the type text does not contain the dimensions and
    // IDL wants them after the name.
    const bool isArray = kindOf(aliased, &aliasedKind) && aliasedKind == ORX_CDR_TK_ARRAY;
    if (!ORXCdrTypeCodePrint_print_indent(context, n)) return 0;
    if (!idl && !ORXCdrTypeCodePrint_print_freeform(context, "<typedef")) return 0;
    // The position works for both formats: in XML it falls inside the tag just opened, in IDL in
    // front of the keyword "typedef", which is written only afterwards.
    if (!ORXCdrTypeCodePrint_print_annotations(typeCode, context, formatKind)) return 0;
    if (idl && !ORXCdrTypeCodePrint_print_freeform(context, "typedef ")) return 0;
    if (!ORXCdrTypeCodePrint_printMemberType(aliased, context, formatKind)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print member of alias type");
        return 0;
    }
    // The alias's own name is cut to its last part because its modules are already open, while the
    // type before it keeps its full name. In XML the text behind the name ends its quote and, for
    // an external alias, adds the attribute.
    const int32_t ok = idl ? printNamed(context, formatKind, external ? " * " : " ", shortName(name), false, "")
                           : printNamed(context, formatKind, " name=\"", shortName(name), false,
                                        external ? "\" external=\"true\"" : "\"");
    if (!ok) return 0;
    // Has to follow the name, giving "Name[2]" in IDL. In XML it is one more attribute, written
    // before "/>" ends the tag.
    if (isArray && !ORXCdrTypeCodePrint_printArrayDimensions(aliased, context, formatKind)) {
        ORXCdrTypeCodePrint_logError(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Failed to print array dimensions");
        return 0;
    }
    if (!ORXCdrTypeCodePrint_print_freeform(context, idl ? ";\n" : "/>\n")) return 0;
    return ORXCdrTypeCodePrint_printModulesClose(context, formatKind, n);
}

/* ---- Settings shared with the interpreter ------------------------------------------ */

uint32_t ORXCdrTypeCodePrint_unboundedSize(void) noexcept
{
    /* Printing agrees with the interpreter on what counts as unbounded. */
    return ORXXCdrInterpreter_getUnboundedSize();
}
