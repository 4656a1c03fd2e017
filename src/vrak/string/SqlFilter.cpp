/* SQL content-filter parsing and filter intersection.
 *
 * The parser turns one filter text into disjunctive form: a chain of
 * alternatives, each a chain of comparison terms that must all hold. AND
 * binds tighter than OR; one level of parentheses is accepted and expanded
 * by distribution, so "X AND (A OR B) AND (C OR D)" becomes the four
 * alternatives X A C, X A D, X B C, X B D. Expansion is bounded (term and
 * alternative limits in the header); beyond them the parse fails.
 *
 * Memory: every term node is an aligned heap buffer; the node that owns a
 * text block (copy 0) frees it, copies made by the expansion share it. While
 * parsing, every node is also recorded in the parser's table, so a failure
 * at any point frees exactly what was made, whatever the chains look like.
 *
 * Reading: the filter texts are NUL-terminated and come from remote peers;
 * every scan stops at the NUL and no value is read through strtol/strtod
 * before it has been copied into its own NUL-terminated text block.
 */
#include "vrak/string/SqlFilter.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/string/String.h"

// Decides whether two filter texts can select the same data: it parses both into alternatives and
// looks for one pair in which no two terms on the same field contradict each other. The parse loop
// reads one term at a time, and the connector after it decides whether the next term extends the
// current conjunctions or starts a new alternative; a closed group is multiplied in at once. The
// parse helpers share one Parser, whose node table owns the terms until the parse succeeds, when
// ownership passes to the returned chain. Pairs of MATCH terms go to the pattern lists of the
// string toolbox, other pairs to the numeric test. An answer of 0 needs a contradiction in every
// pair of alternatives.
#define SQL_SUB VRAK_SUBMODULE_MASK_STRING

namespace {

using Term = VRAKStringSQLTerm;

// One AND chain, linked through nextTerm. Both pointers are null while it is empty and both are
// set once it holds a term. The tail gives cheap appending and marks where copying ends.
struct Conjunction {
    Term *first;
    Term *last;
};

// Slots of the four arrays are meaningful only below their counts. A term goes into group inside
// parentheses and into current outside them; current moves to completed at an OR outside
// parentheses and at the end of the text.
struct Parser {
    const char *p;
    char delimiter;
    const VRAKStringSQLParameterList *parameters;
    /* alternatives finished by an OR outside parentheses */
    Conjunction completed[VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT];
    int32_t completedCount;
    /* the conjunction being built, already multiplied out by earlier groups */
    Conjunction current[VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT];
    // At least 1 during the parse. An empty conjunction stands in slot 0 before its first term, so
    // a group that opens the text still has something to be multiplied with.
    int32_t currentCount;
    /* the alternatives of the open group */
    Conjunction group[VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT];
    int32_t groupCount;
    // While this is true groupCount is at least 1, which addTerm relies on when it indexes
    // groupCount - 1.
    bool inGroup;
    Term *nodes[VRAK_SQL_EXPRESSION_TERM_LIMIT];
    int32_t nodeCount;
};

const char *const METHOD_PARSE = "VRAKString_parseSQLExpression";

void fail(int32_t level, const char *text)
{
    VRAKLog_msg((uint32_t)level, SQL_SUB, METHOD_PARSE, ORX_LOG_ANY_FAILURE_s, text);
}

void freeTerm(Term *t)
{
    // Copies hold the owner's textBlock pointer, so freeing it through them would free it twice.
    // The test reads only the node itself, so owners and copies can be freed in any order.
    // textBlock is null if its allocation failed after the node was made.
    if (t->copy == 0 && t->textBlock != nullptr) {
        ORXOsapiHeap_freeString(t->textBlock);
    }
    ORXOsapiHeap_freeBufferAligned(t);
}

Term *newNode(Parser *ps)
{
    // Copies count too. Seven groups of two alternatives expand to 128 alternatives of 7 terms,
    // 896 nodes; one more term joined to each makes 1024, and a further one fails.
    if (ps->nodeCount >= VRAK_SQL_EXPRESSION_TERM_LIMIT) {
        fail(ORX_LOG_BIT_WARNING, "expression too complex");
        return nullptr;
    }
    Term *t = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&t, sizeof(Term), 8)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SQL_SUB, METHOD_PARSE, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd,
                    (int)sizeof(Term), 8);
        return nullptr;
    }
    // Zeroing gives a null textBlock and copy 0, so abandon can free a node whose text was never
    // filled in. The node is recorded before it is handed out, which covers a failure in the
    // caller.
    memset(t, 0, sizeof(*t));
    ps->nodes[ps->nodeCount++] = t;
    return t;
}

Term *copyTerm(Parser *ps, const Term *source)
{
    Term *t = newNode(ps);
    if (t == nullptr) {
        return nullptr;
    }
    t->textBlock = source->textBlock;
    t->value1 = source->value1;
    t->value2 = source->value2;
    t->operatorCode = source->operatorCode;
    t->copy = 1;
    return t;
}

void append(Conjunction *c, Term *t)
{
    t->nextTerm = nullptr;
    if (c->last == nullptr) {
        c->first = t;
    } else {
        c->last->nextTerm = t;
    }
    c->last = t;
}

/* Appends copies of the terms first..last (inclusive) of a chain. */
bool appendCopies(Parser *ps, Conjunction *to, const Term *first, const Term *last)
{
    if (first == nullptr) {
        return true;
    }
    // The loop ends on last, not on a null link, so last must be reachable from first.
    for (const Term *t = first;; t = t->nextTerm) {
        Term *c = copyTerm(ps, t);
        if (c == nullptr) {
            return false;
        }
        append(to, c);
        if (t == last) {
            return true;
        }
    }
}

void abandon(Parser *ps)
{
    // The copies of an unfinished product hang only in closeGroup's local array, so the node table
    // is the one place from which they can still be reached.
    for (int32_t i = 0; i < ps->nodeCount; ++i) {
        freeTerm(ps->nodes[i]);
    }
    ps->nodeCount = 0;
}

/* A term outside parentheses joins every alternative of the current
 * conjunction: the first gets the term, the others copies. */
bool addTerm(Parser *ps, Term *t)
{
    if (ps->inGroup) {
        append(&ps->group[ps->groupCount - 1], t);
        return true;
    }
    // After "(A OR B)" current holds two conjunctions; a following "AND C" gives the original C to
    // A and a copy to B. The original enters exactly one chain, so its text block is freed once.
    for (int32_t i = 1; i < ps->currentCount; ++i) {
        Term *c = copyTerm(ps, t);
        if (c == nullptr) {
            return false;
        }
        append(&ps->current[i], c);
    }
    append(&ps->current[0], t);
    return true;
}

/* Closes the group: current := current x group. Each original chain is used
 * once and copied for the other combinations. */
bool closeGroup(Parser *ps)
{
    const int32_t n = ps->currentCount;
    const int32_t m = ps->groupCount;
    // Guards the writes to product, whose highest index is n * m - 1. 64 conjunctions times 2
    // group alternatives still fit, 128 times 2 do not.
    if ((int64_t)n * m > VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT) {
        fail(ORX_LOG_BIT_WARNING, "expression too complex");
        return false;
    }
    Conjunction product[VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT];
    int32_t count = 0;
    // Trace for X AND (A OR B), n = 1 and m = 2: j = 1 copies X and links the original B behind
    // the copy, then j = 0 extends the original X with the original A. product[0] is X A and
    // product[1] is the copied X with B. When n is larger, i > 0 takes copies of the group's
    // terms, because i = 0 has used the originals.
    for (int32_t i = 0; i < n; ++i) {
        const Conjunction c = ps->current[i];
        /* copies first: the original chain of c is extended last (j == 0) */
        for (int32_t j = m - 1; j >= 0; --j) {
            const Conjunction g = ps->group[j];
            Conjunction r = {nullptr, nullptr};
            if (j == 0) {
                r = c;
            } else if (!appendCopies(ps, &r, c.first, c.last)) {
                return false;
            }
            if (i == 0) {
                if (g.first != nullptr) {
                    // r is empty when the group stands first in its conjunction; the group's chain
                    // is then the whole result.
                    if (r.last == nullptr) {
                        r.first = g.first;
                    } else {
                        r.last->nextTerm = g.first;
                    }
                    r.last = g.last;
                }
            } else if (!appendCopies(ps, &r, g.first, g.last)) {
                return false;
            }
            product[i * m + j] = r;
            ++count;
        }
    }
    // count equals n * m here, so no slot below it is unset. The index i * m + j keeps the order
    // of the text although j runs downwards.
    memcpy(ps->current, product, sizeof(Conjunction) * (size_t)count);
    ps->currentCount = count;
    ps->inGroup = false;
    ps->groupCount = 0;
    return true;
}

const char *skipDelimiters(const char *p, char delimiter)
{
    while (*p != '\0' && *p == delimiter) {
        ++p;
    }
    return p;
}

const char *wordEnd(const char *p, char delimiter)
{
    while (*p != '\0' && *p != delimiter) {
        ++p;
    }
    return p;
}

/* WORD followed by the delimiter, case-insensitively. Reads no further than
 * the first differing character. */
bool isKeyword(const char *p, const char *word, char delimiter)
{
    // p[n] is read only after n characters matched, so it lies no further than the terminating
    // NUL. The delimiter must follow directly: ORDER is not OR, and a connector at the very end of
    // the text is not recognised.
    const size_t n = strlen(word);
    return VRAKString_inCompare(p, word, n) == 0 && p[n] == delimiter;
}

int32_t operatorCode(const char *word, size_t length)
{
    // The word is a slice without its own NUL, so its length is tested before its characters.
    // Operators must stand between delimiters: "x>5" is read as one field name.
    if (length == 1) {
        switch (word[0]) {
        case '=': return VRAK_SQL_OPERATOR_EQUAL;
        case '>': return VRAK_SQL_OPERATOR_GREATER;
        case '<': return VRAK_SQL_OPERATOR_LESS;
        default: return -1;
        }
    }
    if (length == 2) {
        if (word[0] == '<' && word[1] == '>') {
            return VRAK_SQL_OPERATOR_NOT_EQUAL;
        }
        if (word[0] == '>' && word[1] == '=') {
            return VRAK_SQL_OPERATOR_GREATER_OR_EQUAL;
        }
        if (word[0] == '<' && word[1] == '=') {
            return VRAK_SQL_OPERATOR_LESS_OR_EQUAL;
        }
        return -1;
    }
    if (length == 7 && VRAKString_inCompare(word, "BETWEEN", 7) == 0) {
        return VRAK_SQL_OPERATOR_BETWEEN;
    }
    if (length == 5 && VRAKString_inCompare(word, "MATCH", 5) == 0) {
        return VRAK_SQL_OPERATOR_MATCH;
    }
    return -1;
}

// Points into the filter or the parameter block and owns nothing; makeTerm copies the characters
// into the term.
struct Slice {
    const char *text;
    size_t length;
};

/* "%N": the parameter N (strtol rules: optional sign, decimal digits, none
 * reads as 0, negative selects 0), looked up only within the given count. */
bool substituteParameter(const Parser *ps, Slice *value, bool second)
{
    // The replacement is not examined again, so a '%', delimiter or parenthesis inside a parameter
    // is plain text. The caller cuts a closing parenthesis first: "%0)" selects parameter 0.
    if (value->length == 0 || value->text[0] != '%') {
        return true;
    }
    if (ps->parameters == nullptr) {
        fail(second ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, "publisher filter does not support parameters");
        return false;
    }
    size_t k = 1;
    bool negative = false;
    if (k < value->length && (value->text[k] == '+' || value->text[k] == '-')) {
        negative = value->text[k] == '-';
        ++k;
    }
    int64_t index = 0;
    for (; k < value->length && value->text[k] >= '0' && value->text[k] <= '9'; ++k) {
        // Growth stops once the index reaches INT32_MAX, long before 64 bits overflow.
        // "%99999999999" stops at 9999999999, which is beyond any int32_t count and fails the
        // lookup.
        if (index < INT32_MAX) {
            index = index * 10 + (value->text[k] - '0');
        }
    }
    if (negative) {
        index = 0;
    }
    if (ps->parameters->parameters == nullptr || index >= ps->parameters->count) {
        fail(ORX_LOG_BIT_WARNING, "parameter index exceeds number of parameters");
        return false;
    }
    const char *q = ps->parameters->parameters;
    // Text N is found by stepping over N terminators: with the texts 10 and abc, index 1 starts at
    // offset 3. The check against count keeps this walk within the texts the caller declared.
    for (int64_t i = 0; i < index; ++i) {
        q += strlen(q) + 1;
    }
    value->text = q;
    value->length = strlen(q);
    return true;
}

Term *makeTerm(Parser *ps, Slice field, Slice v1, const Slice *v2, int32_t code)
{
    // Room for each text and its NUL: x BETWEEN 1 AND 5 needs 2 + 2 + 2 = 6 bytes. allocateString
    // takes the length without the final NUL, hence total - 1 below.
    const size_t total = field.length + 1 + v1.length + 1 + (v2 != nullptr ? v2->length + 1 : 0);
    Term *t = newNode(ps);
    if (t == nullptr) {
        return nullptr;
    }
    char *block = nullptr;
    if (!ORXOsapiHeap_allocateString(&block, total - 1)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SQL_SUB, METHOD_PARSE, ORX_LOG_ANY_FAILURE_s, "term text");
        return nullptr;
    }
    char *w = block;
    // The field name has to come first, because alternativesCompatible hands textBlock itself to
    // sameField.
    memcpy(w, field.text, field.length);
    w[field.length] = '\0';
    w += field.length + 1;
    t->value1 = w;
    memcpy(w, v1.text, v1.length);
    w[v1.length] = '\0';
    w += v1.length + 1;
    if (v2 != nullptr) {
        t->value2 = w;
        memcpy(w, v2->text, v2->length);
        w[v2->length] = '\0';
    }
    t->textBlock = block;
    t->operatorCode = code;
    t->copy = 0;
    return t;
}

/* One term, with an opening parenthesis before it and a closing one cut from
 * its last value. */
bool parseTerm(Parser *ps)
{
    const char d = ps->delimiter;
    const char *p = skipDelimiters(ps->p, d);
    // A second parenthesis while a group is open fails, so nesting ends the parse. The group
    // starts with one empty alternative, which the term read below fills.
    while (*p == '(') {
        if (ps->inGroup) {
            fail(ORX_LOG_BIT_WARNING, "parenthesis complexity exceeded for match");
            return false;
        }
        ps->inGroup = true;
        ps->groupCount = 1;
        ps->group[0].first = nullptr;
        ps->group[0].last = nullptr;
        p = skipDelimiters(p + 1, d);
    }
    Slice field = {p, 0};
    p = wordEnd(p, d);
    field.length = (size_t)(p - field.text);
    if (*p == '\0' || field.length == 0) {
        fail(ORX_LOG_BIT_ERROR, "syntax error partial term");
        return false;
    }
    p = skipDelimiters(p, d);
    const char *op = p;
    p = wordEnd(p, d);
    const size_t opLength = (size_t)(p - op);
    if (*p == '\0') {
        fail(ORX_LOG_BIT_ERROR, "syntax error missing operand");
        return false;
    }
    const int32_t code = operatorCode(op, opLength);
    if (code < 0) {
        fail(ORX_LOG_BIT_ERROR, "syntax error no match for opcode");
        return false;
    }
    p = skipDelimiters(p, d);
    Slice v1 = {p, 0};
    p = wordEnd(p, d);
    v1.length = (size_t)(p - v1.text);
    if (v1.length == 0) {
        fail(ORX_LOG_BIT_ERROR, "syntax error missing operand");
        return false;
    }
    Slice v2 = {nullptr, 0};
    bool closing = false;
    // The AND of a range is consumed here, before parse looks for a connector: "x BETWEEN 1 AND 5
    // AND y = 2" is joined at its second AND.
    if (code == VRAK_SQL_OPERATOR_BETWEEN) {
        p = skipDelimiters(p, d);
        if (!isKeyword(p, "AND", d)) {
            fail(ORX_LOG_BIT_ERROR, "syntax error missing AND from BETWEEN range");
            return false;
        }
        p = skipDelimiters(p + 3, d);
        v2.text = p;
        p = wordEnd(p, d);
        v2.length = (size_t)(p - v2.text);
        if (v2.length == 0) {
            fail(ORX_LOG_BIT_ERROR, "syntax error missing AND from BETWEEN range");
            return false;
        }
        // In "(x BETWEEN 1 AND 5)" the last word is "5)"; it is cut to 5 and closing is set. A
        // value that is only ")" keeps its character.
        if (v2.length > 1 && v2.text[v2.length - 1] == ')') {
            --v2.length;
            closing = true;
        }
    }
    if (!closing && v1.length > 1 && v1.text[v1.length - 1] == ')') {
        --v1.length;
        closing = true;
    }
    if (!substituteParameter(ps, &v1, false)) {
        return false;
    }
    if (code == VRAK_SQL_OPERATOR_BETWEEN && !substituteParameter(ps, &v2, true)) {
        return false;
    }
    Term *t = makeTerm(ps, field, v1, code == VRAK_SQL_OPERATOR_BETWEEN ? &v2 : nullptr, code);
    if (t == nullptr || !addTerm(ps, t)) {
        return false;
    }
    // The term must already be in the group when the group is multiplied out, so this follows
    // addTerm.
    if (closing) {
        if (!ps->inGroup) {
            fail(ORX_LOG_BIT_WARNING, "unmatched parenthesis");
            return false;
        }
        if (!closeGroup(ps)) {
            return false;
        }
    }
    ps->p = skipDelimiters(p, d);
    return true;
}

bool startAlternative(Parser *ps)
{
    if (ps->inGroup) {
        if (ps->groupCount >= VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT) {
            fail(ORX_LOG_BIT_WARNING, "expression too complex");
            return false;
        }
        ps->group[ps->groupCount].first = nullptr;
        ps->group[ps->groupCount].last = nullptr;
        ++ps->groupCount;
        return true;
    }
    // The limit applies to the sum, so completed cannot overflow: 100 finished and 28 current
    // alternatives fit, 29 do not.
    if (ps->completedCount + ps->currentCount > VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT) {
        fail(ORX_LOG_BIT_WARNING, "expression too complex");
        return false;
    }
    // Moves the chains by pointer. parse comes here only after a term was added, so no moved chain
    // is empty, and each has the first term that carries the links between alternatives.
    for (int32_t i = 0; i < ps->currentCount; ++i) {
        ps->completed[ps->completedCount++] = ps->current[i];
    }
    ps->current[0].first = nullptr;
    ps->current[0].last = nullptr;
    ps->currentCount = 1;
    return true;
}

bool parse(Parser *ps)
{
    for (;;) {
        if (!parseTerm(ps)) {
            return false;
        }
        const char *p = ps->p;
        if (*p == '\0') {
            if (ps->inGroup) {
                fail(ORX_LOG_BIT_WARNING, "unmatched parenthesis");
                return false;
            }
            return startAlternative(ps); /* moves the last conjunction to completed */
        }
        if (isKeyword(p, "OR", ps->delimiter)) {
            if (!startAlternative(ps)) {
                return false;
            }
            ps->p = p + 2;
        } else if (isKeyword(p, "AND", ps->delimiter)) {
            // AND changes no state: the next term joins the same conjunctions or the same group
            // alternative.
            ps->p = p + 3;
        } else if (isKeyword(p, "NOT", ps->delimiter)) {
            fail(ORX_LOG_BIT_WARNING, "NOT connector unsupported");
            return false;
        } else {
            fail(ORX_LOG_BIT_WARNING, "no match for connector verb");
            return false;
        }
    }
}

/* ---- Intersection ------------------------------------------------------------ */

enum class ValueKind { Integer, Double, NotNumeric };

/* Every value must be numeric and read whole; otherwise nothing can be
 * decided. Integers are read as 64-bit values so that no large number is cut
 * into a different one. */
ValueKind readValues(const char *const *texts, int32_t count, long long *ints, double *doubles)
{
    // isNumeric adds to one shared mark, so a single dot or exponent turns all values into
    // doubles: 5 and 5.0 compare equal. The mark is complete only after the last text, which is
    // why converting needs a second loop.
    int32_t floatMark = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (texts[i] == nullptr || texts[i][0] == '\0' || !VRAKString_isNumeric(texts[i], &floatMark)) {
            return ValueKind::NotNumeric;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        char *end = nullptr;
        // The conversions do not reset errno on success, so a stale ERANGE would reject a good
        // value.
        errno = 0;
        if (floatMark) {
            doubles[i] = strtod(texts[i], &end);
        } else {
            ints[i] = strtoll(texts[i], &end, 0);
        }
        // isNumeric checks characters, not their arrangement: "1-2" and a lone sign pass it and
        // are caught here by the end pointer. ERANGE catches a number that would otherwise be
        // compared as the limit of its type.
        if (end == texts[i] || *end != '\0' || errno == ERANGE) {
            return ValueKind::NotNumeric;
        }
    }
    return floatMark ? ValueKind::Double : ValueKind::Integer;
}

// Answers 1 when some value can satisfy both terms. It expects yOp <= xOp, so a pair of operators
// is listed in one order only. x2 and y2 count for BETWEEN alone. The defaults of 1 cover pairs
// open in the same direction, such as > 3 with >= 10.
template <typename T>
int32_t relation(int32_t yOp, int32_t xOp, T x1, T x2, T y1, T y2)
{
    switch (yOp) {
    case VRAK_SQL_OPERATOR_EQUAL:
        switch (xOp) {
        case VRAK_SQL_OPERATOR_EQUAL: return x1 == y1;
        case VRAK_SQL_OPERATOR_NOT_EQUAL: return x1 != y1;
        case VRAK_SQL_OPERATOR_GREATER: return x1 < y1;
        case VRAK_SQL_OPERATOR_LESS: return x1 > y1;
        case VRAK_SQL_OPERATOR_GREATER_OR_EQUAL: return x1 <= y1;
        case VRAK_SQL_OPERATOR_LESS_OR_EQUAL: return x1 >= y1;
        case VRAK_SQL_OPERATOR_BETWEEN: return x1 <= y1 && y1 <= x2;
        default: return 1;
        }
    case VRAK_SQL_OPERATOR_GREATER:
        switch (xOp) {
        case VRAK_SQL_OPERATOR_LESS:
        // A strict bound needs a strict comparison: > 3 with <= 3 gives 3 > 3, so 0. Integers are
        // not treated specially, so > 3 with < 4 answers 1.
        case VRAK_SQL_OPERATOR_LESS_OR_EQUAL: return x1 > y1;
        case VRAK_SQL_OPERATOR_BETWEEN: return x2 > y1;
        default: return 1;
        }
    case VRAK_SQL_OPERATOR_LESS:
        switch (xOp) {
        case VRAK_SQL_OPERATOR_GREATER_OR_EQUAL:
        case VRAK_SQL_OPERATOR_BETWEEN: return x1 < y1;
        default: return 1;
        }
    case VRAK_SQL_OPERATOR_GREATER_OR_EQUAL:
        switch (xOp) {
        case VRAK_SQL_OPERATOR_LESS_OR_EQUAL: return x1 >= y1;
        case VRAK_SQL_OPERATOR_BETWEEN: return x2 >= y1;
        default: return 1;
        }
    case VRAK_SQL_OPERATOR_LESS_OR_EQUAL:
        if (xOp == VRAK_SQL_OPERATOR_BETWEEN) {
            return x1 <= y1;
        }
        return 1;
    case VRAK_SQL_OPERATOR_BETWEEN:
        if (xOp == VRAK_SQL_OPERATOR_BETWEEN) {
            // Two ranges meet when each starts no later than the other ends: 1 to 5 and 5 to 9
            // share 5, while 1 to 4 and 5 to 9 fail on 4 >= 5.
            return x1 <= y2 && x2 >= y1;
        }
        return 1;
    default: /* <> intersects everything */ return 1;
    }
}

bool sameField(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

bool termsCompatible(const Term *a, const Term *b, const int32_t *flags)
{
    // The lists inside a MATCH value are separated by commas, whatever the filter's own delimiter
    // is. MATCH against another operator goes to the numeric test, which answers 1.
    if (a->operatorCode == VRAK_SQL_OPERATOR_MATCH && b->operatorCode == VRAK_SQL_OPERATOR_MATCH) {
        return VRAKString_hasIntersectingPattern(a->value1, b->value1, ',', flags) != 0;
    }
    return VRAKString_isSQLNumericRelationshipIntersect(a, b) != 0;
}

bool alternativesCompatible(const Term *alt1, const Term *alt2, const int32_t *flags)
{
    // Terms of an alternative are joined by AND, so one contradicting pair rules the combination
    // out. Only pairs are compared: x >= 4 AND x <= 4 against x <> 4 passes both pairs although no
    // value is left, which errs towards "may intersect".
    for (const Term *a = alt1; a != nullptr; a = a->nextTerm) {
        for (const Term *b = alt2; b != nullptr; b = b->nextTerm) {
            if (sameField(a->textBlock, b->textBlock) && !termsCompatible(a, b, flags)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void VRAKString_freeSQLExpression(struct VRAKStringSQLTerm *expression) noexcept
{
    Term *alternative = expression;
    while (alternative != nullptr) {
        // Read before the inner loop, which frees the first term and this link with it.
        Term *nextAlternative = alternative->nextAlternative;
        Term *t = alternative;
        while (t != nullptr) {
            Term *next = t->nextTerm;
            freeTerm(t);
            t = next;
        }
        alternative = nextAlternative;
    }
}

int32_t VRAKString_parseSQLExpression(struct VRAKStringSQLTerm **expression, const char *filter, char delimiter,
                                      const struct VRAKStringSQLParameterList *parameters) noexcept
{
    if (expression == nullptr) {
        return 0;
    }
    *expression = nullptr;
    // *expression is null by now, so the caller may pass it to the free function after a failure.
    // With a NUL delimiter no word would end before the text does.
    if (filter == nullptr || delimiter == '\0') {
        fail(ORX_LOG_BIT_ERROR, "syntax error partial term");
        return 0;
    }
    Parser *ps = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&ps, Parser)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SQL_SUB, METHOD_PARSE, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd,
                    (int)sizeof(Parser), 8);
        return 0;
    }
    ps->p = filter;
    ps->delimiter = delimiter;
    ps->parameters = parameters;
    ps->completedCount = 0;
    ps->current[0].first = nullptr;
    ps->current[0].last = nullptr;
    ps->currentCount = 1;
    ps->groupCount = 0;
    ps->inGroup = false;
    ps->nodeCount = 0;
    if (!parse(ps)) {
        abandon(ps);
        ORXOsapiHeap_freeStructure(ps);
        return 0;
    }
    // Done when the ends of the chains can no longer change. Terms other than the first keep the
    // null links that newNode gave them.
    for (int32_t i = 0; i < ps->completedCount; ++i) {
        Term *first = ps->completed[i].first;
        first->lastTerm = ps->completed[i].last;
        first->lastTermBeforeGroup = nullptr;
        first->nextAlternative = i + 1 < ps->completedCount ? ps->completed[i + 1].first : nullptr;
    }
    *expression = ps->completedCount > 0 ? ps->completed[0].first : nullptr;
    ORXOsapiHeap_freeStructure(ps);
    return *expression != nullptr ? 1 : 0;
}

int32_t VRAKString_isSQLNumericRelationshipIntersect(const struct VRAKStringSQLTerm *term1,
                                                     const struct VRAKStringSQLTerm *term2) noexcept
{
    if (term1 == nullptr || term2 == nullptr) {
        return 1;
    }
    // Sorts the pair by operator code, giving the order relation expects; on a tie term1 becomes
    // x.
    const Term *x = term1->operatorCode >= term2->operatorCode ? term1 : term2;
    const Term *y = x == term1 ? term2 : term1;
    const int32_t xOp = x->operatorCode;
    const int32_t yOp = y->operatorCode;
    if (xOp < VRAK_SQL_OPERATOR_EQUAL || xOp > VRAK_SQL_OPERATOR_MATCH || yOp < VRAK_SQL_OPERATOR_EQUAL) {
        return 1;
    }
    if (xOp == VRAK_SQL_OPERATOR_MATCH) {
        if (yOp == VRAK_SQL_OPERATOR_MATCH) {
            int32_t floatMark = 0;
            const bool doubles =
                VRAKString_isNumeric(x->value1, &floatMark) && VRAKString_isNumeric(y->value1, &floatMark) && floatMark;
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SQL_SUB, __func__, ORX_LOG_ANY_FAILURE_s,
                        doubles ? "FloatingPoint Comparison Intersection Logic Error"
                                : "Integer Comparison Intersection Logic Error");
        }
        return 1;
    }
    // y is <> only when neither term is an equality, since = has the lower code and would be y. So
    // = 5 with <> 5 goes on to relation and gives 0.
    if (yOp == VRAK_SQL_OPERATOR_NOT_EQUAL) {
        return 1;
    }
    const char *texts[4];
    int32_t count = 0;
    // The lower values take slots 0 and 1. Upper bounds are added only for BETWEEN, so that a
    // missing value2 does not make the whole set "not numeric".
    texts[count++] = x->value1;
    texts[count++] = y->value1;
    const bool xBetween = xOp == VRAK_SQL_OPERATOR_BETWEEN;
    const bool yBetween = yOp == VRAK_SQL_OPERATOR_BETWEEN;
    if (xBetween) {
        texts[count++] = x->value2;
    }
    if (yBetween) {
        texts[count++] = y->value2;
    }
    long long ints[4] = {0, 0, 0, 0};
    double doubles[4] = {0, 0, 0, 0};
    const ValueKind kind = readValues(texts, count, ints, doubles);
    if (kind == ValueKind::NotNumeric) {
        return 1;
    }
    // Without BETWEEN the index 0 is a filler that relation does not use. If y is a BETWEEN, x is
    // one too, because MATCH has already returned; y2 is then in slot 3.
    const int32_t x2 = xBetween ? 2 : 0;
    const int32_t y2 = yBetween ? (xBetween ? 3 : 2) : 0;
    if (kind == ValueKind::Double) {
        return relation<double>(yOp, xOp, doubles[0], doubles[x2], doubles[1], doubles[y2]);
    }
    return relation<long long>(yOp, xOp, ints[0], ints[x2], ints[1], ints[y2]);
}

int32_t VRAKString_hasIntersectingFilter(const char *filter1, const char *filter2, char delimiter,
                                         const struct VRAKStringSQLParameterList *parameters2,
                                         VRAKCharacterEncodingKind encoding, VRAKUnicodeNormalizationKind normalization,
                                         int32_t escapedCharactersSupported) noexcept
{
    if (filter1 == nullptr || filter2 == nullptr) {
        return 1;
    }
    int32_t flags = escapedCharactersSupported
                        ? (VRAK_STRING_FNM_QUOTED_LIST | VRAK_STRING_FNM_PATHNAME)
                        : (VRAK_STRING_FNM_QUOTED_LIST | VRAK_STRING_FNM_PATHNAME | VRAK_STRING_FNM_NOESCAPE);
    if (encoding == VRAK_CHARACTER_ENCODING_UTF8) {
        flags |= VRAK_STRING_FNM_UTF8;
    }
    char buffer1[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
    char buffer2[VRAK_STRING_NORMALIZE_BUFFER_SIZE];
    const char *text1 = filter1;
    const char *text2 = filter2;
    char *normalized1 = nullptr;
    char *normalized2 = nullptr;
    // Each jump to done before the comparison leaves with "may intersect"; 0 becomes possible only
    // once both expressions are parsed.
    int32_t result = 1;
    Term *expression1 = nullptr;
    Term *expression2 = nullptr;
    if (encoding == VRAK_CHARACTER_ENCODING_UTF8 && normalization != VRAK_UNICODE_NORMALIZATION_OFF) {
        normalized1 = VRAKString_utf8NormalizeI(filter1, buffer1, normalization);
        normalized2 = VRAKString_utf8NormalizeI(filter2, buffer2, normalization);
        if (normalized1 == nullptr || normalized2 == nullptr) {
            goto done;
        }
        text1 = normalized1;
        text2 = normalized2;
    }
    // The first filter is parsed without parameters, so a '%' value in it fails the parse and the
    // answer stays 1.
    if (!VRAKString_parseSQLExpression(&expression1, text1, delimiter, nullptr) ||
        !VRAKString_parseSQLExpression(&expression2, text2, delimiter, parameters2)) {
        goto done;
    }
    result = 0;
    // For "x > 5" against "x < 3 OR y = 1", the first pair contradicts on x, as 3 > 5 is false;
    // the second pair shares no field and sets the result to 1. One compatible pair is enough, so
    // both loops stop.
    for (const Term *a = expression1; a != nullptr && result == 0; a = a->nextAlternative) {
        for (const Term *b = expression2; b != nullptr; b = b->nextAlternative) {
            if (alternativesCompatible(a, b, &flags)) {
                result = 1;
                break;
            }
        }
    }
done:
    VRAKString_freeSQLExpression(expression1);
    VRAKString_freeSQLExpression(expression2);
    /* utf8NormalizeI answers with a heap string when the text does not fit
     * its buffer; anything else is not ours to free */
    if (normalized1 != nullptr && normalized1 != buffer1 && normalized1 != filter1) {
        ORXOsapiHeap_freeString(normalized1);
    }
    if (normalized2 != nullptr && normalized2 != buffer2 && normalized2 != filter2) {
        ORXOsapiHeap_freeString(normalized2);
    }
    return result;
}
