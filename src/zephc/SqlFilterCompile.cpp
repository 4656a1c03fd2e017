/* Compilation of the SQL filter (SqlFilter.h): the expression is read into
 * terms (path, value), each path is resolved against the TypeCode and each
 * value converted to its member's kind. Nothing of a refused expression
 * survives the call. */
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "osapi/memory/Heap.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "zephc/SqlFilter_impl.h"

namespace zeph::zephc::detail {

namespace {

constexpr uint32_t kMaxNameLength = 256;
constexpr uint32_t kMaxTextLength = ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH;

/* ---- Tokens ---------------------------------------------------------------- */

enum class Tok : uint8_t { End, Name, Number, Text, Parameter, Dot, Equals, Bad };

struct Token {
    Tok kind;
    const char *start; /* Text: after the opening quote */
    uint32_t length;   /* Text: up to the closing quote, '' counted as two */
    uint32_t parameter;
};

struct Lexer {
    const char *p;
};

bool isNameStart(char c) noexcept { return isalpha((unsigned char)c) || c == '_'; }
bool isNameChar(char c) noexcept { return isalnum((unsigned char)c) || c == '_'; }

Token lexText(Lexer &lx) noexcept
{
    const char *start = ++lx.p;
    for (;;) {
        if (*lx.p == '\0') return {Tok::Bad, start, 0, 0};
        if (*lx.p == '\'') {
            if (lx.p[1] != '\'') break;
            lx.p += 2;
            continue;
        }
        ++lx.p;
    }
    Token t = {Tok::Text, start, (uint32_t)(lx.p - start), 0};
    ++lx.p;
    return t;
}

Token lexParameter(Lexer &lx) noexcept
{
    const char *start = lx.p++;
    uint32_t n = 0, digits = 0;
    while (isdigit((unsigned char)*lx.p) && digits < 3) {
        n = n * 10 + (uint32_t)(*lx.p - '0');
        ++lx.p;
        ++digits;
    }
    if (digits == 0 || isNameChar(*lx.p)) return {Tok::Bad, start, 0, 0};
    return {Tok::Parameter, start, (uint32_t)(lx.p - start), n};
}

Token lexNumber(Lexer &lx) noexcept
{
    const char *start = lx.p;
    if (*lx.p == '-' || *lx.p == '+') ++lx.p;
    if (!isdigit((unsigned char)*lx.p) && *lx.p != '.') return {Tok::Bad, start, 0, 0};
    while (isalnum((unsigned char)*lx.p) || *lx.p == '.' ||
           ((*lx.p == '-' || *lx.p == '+') && (lx.p[-1] == 'e' || lx.p[-1] == 'E'))) {
        ++lx.p;
    }
    return {Tok::Number, start, (uint32_t)(lx.p - start), 0};
}

Token nextToken(Lexer &lx) noexcept
{
    while (isspace((unsigned char)*lx.p)) ++lx.p;
    const char c = *lx.p;
    if (c == '\0') return {Tok::End, lx.p, 0, 0};
    if (c == '.' && !isdigit((unsigned char)lx.p[1])) return {Tok::Dot, lx.p++, 1, 0};
    if (c == '=') return {Tok::Equals, lx.p++, 1, 0};
    if (c == '\'') return lexText(lx);
    if (c == '%') return lexParameter(lx);
    if (isNameStart(c)) {
        const char *start = lx.p;
        while (isNameChar(*lx.p)) ++lx.p;
        const uint32_t length = (uint32_t)(lx.p - start);
        return {length > kMaxNameLength ? Tok::Bad : Tok::Name, start, length, 0};
    }
    if (isdigit((unsigned char)c) || c == '-' || c == '+' || c == '.') return lexNumber(lx);
    return {Tok::Bad, lx.p, 0, 0};
}

bool isWord(const Token &t, const char *word) noexcept
{
    return t.kind == Tok::Name && strlen(word) == t.length && strncasecmp(t.start, word, t.length) == 0;
}

/* ---- Paths ------------------------------------------------------------------ */

/* Held in place, always present, serialized (a member whose setting is 0
 * is left out of the serialized sample) and not a bit field. */
bool memberIsPlainSlot(const ORXCdrTypeCodeMember &m) noexcept
{
    return m.isPointer == 0 && (m.flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) != 0 &&
           m.bits < 0 && m.annotations.memberSetting != 0;
}

bool isStructure(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && (tc->kind & 0xFFu) == ORX_CDR_TK_STRUCT && tc->sampleAccessInfo != nullptr &&
           tc->sampleAccessInfo->memberAccessInfos != nullptr;
}

bool isComparable(ORXCdrTCKind k) noexcept
{
    switch (k) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_DOUBLE:
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8: return true;
    default: return false;
    }
}

struct PathResult {
    SqlRefusal why;
    const ORXCdrTypeCode *memberType;
};

/* Resolves one name in owner into the term's next step. */
PathResult stepInto(SqlTerm &term, const ORXCdrTypeCode *owner, const Token &name) noexcept
{
    if (!isStructure(owner)) return {SqlRefusal::UnsupportedMember, nullptr};
    for (uint32_t i = 0; i < owner->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = owner->members[i];
        if (m.name == nullptr || strlen(m.name) != name.length || strncmp(m.name, name.start, name.length) != 0) {
            continue;
        }
        if (!memberIsPlainSlot(m)) return {SqlRefusal::UnsupportedMember, nullptr};
        const ORXCdrTypeCode *type = sqlResolveAlias(m.type);
        if (type == nullptr) return {SqlRefusal::UnsupportedMember, nullptr};
        term.steps[term.depth++] = {owner, i};
        return {SqlRefusal::None, type};
    }
    return {SqlRefusal::UnknownMember, nullptr};
}

/* path := name ('.' name)*; t is its first name. The names are read whole
 * (at most ZEPHC_SQL_FILTER_MAX_PATH_DEPTH) before any is resolved. Leaves
 * t at the token that follows. */
SqlRefusal readPath(Lexer &lx, Token &t, const ORXCdrTypeCode *root, SqlTerm &term) noexcept
{
    Token names[ZEPHC_SQL_FILTER_MAX_PATH_DEPTH];
    uint32_t count = 0;
    for (;;) {
        if (t.kind != Tok::Name) return SqlRefusal::Syntax;
        if (count == ZEPHC_SQL_FILTER_MAX_PATH_DEPTH) return SqlRefusal::PathTooDeep;
        names[count++] = t;
        t = nextToken(lx);
        if (t.kind != Tok::Dot) break;
        t = nextToken(lx);
    }
    const ORXCdrTypeCode *owner = root;
    for (uint32_t i = 0; i < count; ++i) {
        const PathResult r = stepInto(term, owner, names[i]);
        if (r.why != SqlRefusal::None) return r.why;
        owner = r.memberType;
    }
    term.memberKind = owner->kind & 0xFFu;
    return isComparable(term.memberKind) ? SqlRefusal::None : SqlRefusal::UnsupportedMember;
}

/* ---- Values ----------------------------------------------------------------- */

/* A literal as text, with its form. */
struct Literal {
    Tok form; /* Name, Number or Text */
    const char *start;
    uint32_t length;
};

SqlRefusal parseInteger(const Literal &v, bool isSigned, int64_t *s, uint64_t *u) noexcept
{
    if (v.form != Tok::Number || v.length == 0 || v.length > 64) return SqlRefusal::BadLiteral;
    char buffer[65];
    memcpy(buffer, v.start, v.length);
    buffer[v.length] = '\0';
    const bool negative = buffer[0] == '-';
    const char *digits = negative || buffer[0] == '+' ? buffer + 1 : buffer;
    /* Decimal, or hexadecimal with 0x; a leading 0 is no octal mark. */
    const int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
    if (!isxdigit((unsigned char)digits[base == 16 ? 2 : 0])) return SqlRefusal::BadLiteral;
    char *end = nullptr;
    errno = 0;
    if (isSigned) {
        *s = strtoll(buffer, &end, base);
    } else {
        if (negative) return SqlRefusal::OutOfRange;
        *u = strtoull(buffer, &end, base);
    }
    if (end == buffer || *end != '\0') return SqlRefusal::BadLiteral;
    if (errno == ERANGE) return SqlRefusal::OutOfRange;
    return SqlRefusal::None;
}

SqlRefusal parseReal(const Literal &v, double *out) noexcept
{
    if (v.form != Tok::Number || v.length == 0 || v.length > 64) return SqlRefusal::BadLiteral;
    char buffer[65];
    memcpy(buffer, v.start, v.length);
    buffer[v.length] = '\0';
    char *end = nullptr;
    errno = 0;
    *out = strtod(buffer, &end);
    const char *digits = buffer[0] == '-' || buffer[0] == '+' ? buffer + 1 : buffer;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (end == buffer || *end != '\0' || hex) return SqlRefusal::BadLiteral;
    if (errno == ERANGE || !isfinite(*out)) return SqlRefusal::OutOfRange;
    return SqlRefusal::None;
}

struct Range {
    int64_t low;
    uint64_t high;
    bool isSigned;
};

Range rangeOf(ORXCdrTCKind k) noexcept
{
    switch (k) {
    case ORX_CDR_TK_SHORT: return {INT16_MIN, INT16_MAX, true};
    case ORX_CDR_TK_LONG: return {INT32_MIN, INT32_MAX, true};
    case ORX_CDR_TK_LONGLONG: return {INT64_MIN, INT64_MAX, true};
    case ORX_CDR_TK_INT8: return {INT8_MIN, INT8_MAX, true};
    case ORX_CDR_TK_USHORT: return {0, UINT16_MAX, false};
    case ORX_CDR_TK_ULONG: return {0, UINT32_MAX, false};
    case ORX_CDR_TK_ULONGLONG: return {0, UINT64_MAX, false};
    case ORX_CDR_TK_BOOLEAN: return {0, 1, false};
    default: return {0, UINT8_MAX, false}; /* octet, uint8 */
    }
}

SqlRefusal convertInteger(SqlTerm &term, const Literal &v) noexcept
{
    const Range r = rangeOf(term.memberKind);
    if (term.memberKind == ORX_CDR_TK_BOOLEAN && v.form == Tok::Name) {
        const bool yes = v.length == 4 && strncasecmp(v.start, "true", 4) == 0;
        const bool no = v.length == 5 && strncasecmp(v.start, "false", 5) == 0;
        if (!yes && !no) return SqlRefusal::BadLiteral;
        term.valueKind = SqlValueKind::Unsigned;
        term.unsignedValue = yes ? 1 : 0;
        return SqlRefusal::None;
    }
    if (r.isSigned) {
        int64_t s = 0;
        const SqlRefusal why = parseInteger(v, true, &s, nullptr);
        if (why != SqlRefusal::None) return why;
        if (s < r.low || (s > 0 && (uint64_t)s > r.high)) return SqlRefusal::OutOfRange;
        term.valueKind = SqlValueKind::Signed;
        term.signedValue = s;
        return SqlRefusal::None;
    }
    uint64_t u = 0;
    const SqlRefusal why = parseInteger(v, false, nullptr, &u);
    if (why != SqlRefusal::None) return why;
    if (u > r.high) return SqlRefusal::OutOfRange;
    term.valueKind = SqlValueKind::Unsigned;
    term.unsignedValue = u;
    return SqlRefusal::None;
}

SqlRefusal convertEnum(SqlTerm &term, const ORXCdrTypeCode *enumType, const Literal &v) noexcept
{
    int64_t value = 0;
    bool byName = v.form == Tok::Name;
    if (!byName) {
        const SqlRefusal why = parseInteger(v, true, &value, nullptr);
        if (why != SqlRefusal::None) return why;
    }
    for (uint32_t i = 0; i < enumType->memberCount; ++i) {
        const ORXCdrTypeCodeMember &e = enumType->members[i];
        const bool match =
            byName ? e.name != nullptr && strlen(e.name) == v.length && strncmp(e.name, v.start, v.length) == 0
                   : e.ordinal == value;
        if (match) {
            term.valueKind = SqlValueKind::Signed;
            term.signedValue = e.ordinal;
            return SqlRefusal::None;
        }
    }
    return byName || value == (int32_t)value ? SqlRefusal::UnknownEnumerator : SqlRefusal::OutOfRange;
}

/* A quoted literal's text with '' folded, or a parameter's raw text. */
SqlRefusal convertText(SqlTerm &term, const Literal &v, bool quoted) noexcept
{
    if (v.length > kMaxTextLength) return SqlRefusal::BadLiteral;
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, v.length)) return SqlRefusal::NoMemory;
    uint32_t n = 0;
    for (uint32_t i = 0; i < v.length; ++i) {
        copy[n++] = v.start[i];
        if (quoted && v.start[i] == '\'' && i + 1 < v.length && v.start[i + 1] == '\'') ++i; /* '' stands for ' */
    }
    copy[n] = '\0';
    term.text = copy;
    term.textLength = n;
    term.valueKind = SqlValueKind::Text;
    return SqlRefusal::None;
}

SqlRefusal convertValue(SqlTerm &term, const ORXCdrTypeCode *memberType, const Literal &v) noexcept
{
    switch (term.memberKind) {
    case ORX_CDR_TK_STRING: return v.form == Tok::Text ? convertText(term, v, true) : SqlRefusal::BadLiteral;
    case ORX_CDR_TK_CHAR:
        if (v.form != Tok::Text || !(v.length == 1 || (v.length == 2 && v.start[0] == '\'')))
            return SqlRefusal::BadLiteral;
        term.valueKind = SqlValueKind::Signed;
        term.signedValue = (char)v.start[0];
        return SqlRefusal::None;
    case ORX_CDR_TK_ENUM: return convertEnum(term, memberType, v);
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_DOUBLE: {
        double d = 0;
        const SqlRefusal why = parseReal(v, &d);
        if (why != SqlRefusal::None) return why;
        const bool single = term.memberKind == ORX_CDR_TK_FLOAT;
        if (single && fabs(d) > 3.4028234663852886e38) return SqlRefusal::OutOfRange;
        term.valueKind = single ? SqlValueKind::Real32 : SqlValueKind::Real64;
        term.real32 = (float)d;
        term.real64 = d;
        return SqlRefusal::None;
    }
    default: return convertInteger(term, v);
    }
}

/* A parameter's text read as a literal of the member's kind: surrounding
 * blanks dropped; a string parameter may be quoted. */
SqlRefusal convertParameter(SqlTerm &term, const ORXCdrTypeCode *memberType, const char *text) noexcept
{
    const size_t full = strlen(text);
    if (full > ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH) return SqlRefusal::BadParameters;
    const char *start = text;
    const char *end = text + full;
    while (start < end && isspace((unsigned char)*start)) ++start;
    while (end > start && isspace((unsigned char)end[-1])) --end;
    const uint32_t length = (uint32_t)(end - start);
    const bool quoted = length >= 2 && start[0] == '\'' && end[-1] == '\'';
    if (term.memberKind == ORX_CDR_TK_STRING) {
        if (quoted) return convertText(term, {Tok::Text, start + 1, length - 2}, true);
        return convertText(term, {Tok::Text, text, (uint32_t)full}, false);
    }
    Literal v = {Tok::Number, start, length};
    if (quoted) {
        v = {Tok::Text, start + 1, length - 2};
    } else if (length > 0 && isNameStart(start[0])) {
        v.form = Tok::Name;
        for (uint32_t i = 0; i < length; ++i)
            if (!isNameChar(start[i])) return SqlRefusal::BadLiteral;
    }
    return convertValue(term, memberType, v);
}

/* ---- Terms ------------------------------------------------------------------ */

struct Context {
    Lexer lx;
    Token t;
    const char *const *parameters;
    int32_t parameterCount;
    SqlFilter *filter;
};

SqlRefusal readValue(Context &c, SqlTerm &term) noexcept
{
    const ORXCdrTypeCode *memberType =
        sqlResolveAlias(term.steps[term.depth - 1].owner->members[term.steps[term.depth - 1].index].type);
    const Token v = c.t;
    c.t = nextToken(c.lx);
    switch (v.kind) {
    case Tok::Parameter:
        if (v.parameter >= ZEPHC_SQL_FILTER_MAX_PARAMETERS || (int32_t)v.parameter >= c.parameterCount)
            return SqlRefusal::BadParameterIndex;
        return convertParameter(term, memberType, c.parameters[v.parameter]);
    case Tok::Name:
    case Tok::Number:
    case Tok::Text: return convertValue(term, memberType, {v.kind, v.start, v.length});
    default: return SqlRefusal::Syntax;
    }
}

SqlRefusal readTerm(Context &c) noexcept
{
    if (c.filter->termCount == ZEPHC_SQL_FILTER_MAX_TERMS) return SqlRefusal::TooManyTerms;
    SqlTerm &term = c.filter->terms[c.filter->termCount++];
    const SqlRefusal why = readPath(c.lx, c.t, c.filter->typeCode, term);
    if (why != SqlRefusal::None) return why;
    if (c.t.kind != Tok::Equals) return SqlRefusal::Syntax;
    c.t = nextToken(c.lx);
    return readValue(c, term);
}

SqlRefusal readExpression(Context &c) noexcept
{
    c.t = nextToken(c.lx);
    if (c.t.kind == Tok::End) return SqlRefusal::NoExpression;
    for (;;) {
        const SqlRefusal why = readTerm(c);
        if (why != SqlRefusal::None) return why;
        if (c.t.kind == Tok::End) return SqlRefusal::None;
        if (!isWord(c.t, "and")) return SqlRefusal::Syntax;
        c.t = nextToken(c.lx);
    }
}

SqlRefusal checkInputs(const char *expression, const char *const *parameters, int32_t parameterCount,
                       const ORXCdrTypeCode *tc) noexcept
{
    if (expression == nullptr) return SqlRefusal::NoExpression;
    if (strnlen(expression, ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH + 1) > ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH)
        return SqlRefusal::TooLong;
    if (parameterCount < 0 || parameterCount > ZEPHC_SQL_FILTER_MAX_PARAMETERS ||
        (parameterCount > 0 && parameters == nullptr)) {
        return SqlRefusal::BadParameters;
    }
    for (int32_t i = 0; i < parameterCount; ++i) {
        if (parameters[i] == nullptr ||
            strnlen(parameters[i], ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH + 1) > ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH)
            return SqlRefusal::BadParameters;
    }
    if (tc == nullptr || (tc->kind & ORX_CDR_TYPECODE_SERIALIZED_MARK) != 0 || !isStructure(tc))
        return SqlRefusal::NoTypeCode;
    return SqlRefusal::None;
}

} // namespace

const ORXCdrTypeCode *sqlResolveAlias(const ORXCdrTypeCode *tc) noexcept
{
    for (uint32_t i = 0; tc != nullptr && i <= ZEPHC_SQL_FILTER_MAX_PATH_DEPTH; ++i) {
        if ((tc->kind & 0xFFu) != ORX_CDR_TK_ALIAS) return tc;
        if (tc->isPointer) return nullptr;
        tc = tc->contentType;
    }
    return nullptr;
}

SqlFilter *sqlFilterCompile(const char *expression, const char *const *parameters, int32_t parameterCount,
                            const ORXCdrTypeCode *typeCode, SqlRefusal *why) noexcept
{
    *why = checkInputs(expression, parameters, parameterCount, typeCode);
    if (*why != SqlRefusal::None) return nullptr;
    SqlFilter *filter = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&filter, SqlFilter)) {
        *why = SqlRefusal::NoMemory;
        return nullptr;
    }
    memset(filter, 0, sizeof(*filter));
    filter->typeCode = typeCode;
    Context c = {{expression}, {Tok::End, nullptr, 0, 0}, parameters, parameterCount, filter};
    *why = readExpression(c);
    if (*why == SqlRefusal::None) return filter;
    sqlFilterDestroy(filter);
    return nullptr;
}

void sqlFilterDestroy(SqlFilter *filter) noexcept
{
    if (filter == nullptr) return;
    for (uint32_t i = 0; i < filter->termCount; ++i) {
        if (filter->terms[i].text != nullptr) ORXOsapiHeap_freeString(filter->terms[i].text);
    }
    ORXOsapiHeap_freeStructure(filter);
}

const char *sqlRefusalText(SqlRefusal why) noexcept
{
    switch (why) {
    case SqlRefusal::None: return "accepted";
    case SqlRefusal::NoExpression: return "no expression";
    case SqlRefusal::TooLong: return "expression too long";
    case SqlRefusal::Syntax: return "not a conjunction of member = value";
    case SqlRefusal::TooManyTerms: return "too many terms";
    case SqlRefusal::PathTooDeep: return "member path too deep";
    case SqlRefusal::NoTypeCode: return "no TypeCode of a structure";
    case SqlRefusal::UnknownMember: return "unknown member";
    case SqlRefusal::UnsupportedMember: return "member kind not supported";
    case SqlRefusal::BadLiteral: return "literal does not fit the member";
    case SqlRefusal::OutOfRange: return "literal out of the member's range";
    case SqlRefusal::UnknownEnumerator: return "unknown enumerator";
    case SqlRefusal::BadParameterIndex: return "parameter index out of range";
    case SqlRefusal::BadParameters: return "bad parameters";
    case SqlRefusal::NoMemory: return "out of memory";
    }
    return "unknown";
}

} // namespace zeph::zephc::detail
