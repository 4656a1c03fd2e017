/* Glob matching and pattern intersection.
 *
 * VRAKString_fnmatch follows the classic fnmatch rules (a star tries the rest
 * of the pattern at every following text position), extended with UTF-8 code
 * points and a configurable separator. Patterns reach this code from remote
 * peers, so the star search is iterative: only the most recent star keeps a
 * backtrack point. That gives the same answers as the recursive rule, because
 * a later star can absorb any text an earlier one could, except across a
 * separator under the path-name flag; a literal separator in the pattern can
 * only ever meet the first separator of the text after the star (neither the
 * star nor "?" nor a bracket matches it), so once a separator has been
 * matched, every earlier alternative leads to the same state and the
 * backtrack point is dropped. Time is O(pattern x text), stack constant.
 *
 * VRAKString_isCommonPattern is a conservative, segment-by-segment test; it
 * walks both patterns once and never allocates.
 */
#include <ctype.h>
#include <string.h>

#include <utf8proc.h>

#include "vrak/string/String.h"

namespace {

constexpr int32_t kMaxCodePoint = 0x10FFFF;

/* Decodes the character at s: its value in *ch (0 at the end of the text)
 * and its length in bytes (0 at the end). Under the UTF-8 flag a byte of 0x80
 * or above starts a sequence; one that does not decode is a character of its
 * own value. */
int charAt(const char *s, int32_t flags, int32_t *ch)
{
    const unsigned char b = (unsigned char)*s;
    if (b == 0) {
        *ch = 0;
        return 0;
    }
    if ((flags & VRAK_STRING_FNM_UTF8) != 0 && b >= 0x80) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate((const utf8proc_uint8_t *)s, -1, &cp);
        if (n > 0) {
            *ch = cp;
            return (int)n;
        }
    }
    *ch = b;
    return 1;
}

int32_t foldChar(int32_t ch)
{
    if (ch >= 0 && ch < 128) {
        return tolower(ch);
    }
    if (ch >= 0 && ch <= kMaxCodePoint) {
        return utf8proc_tolower(ch);
    }
    return ch;
}

char separatorOf(int32_t flags)
{
    return ((flags & 0x26) == 0x22) ? '.' : '/';
}

/* The leading-period rule shared by "?", "*" and "[". */
bool isLeadingPeriod(const char *text, const char *textStart, int32_t flags)
{
    if (*text != '.' || (flags & VRAK_STRING_FNM_PERIOD) == 0) {
        return false;
    }
    return text == textStart ||
           ((flags & VRAK_STRING_FNM_PATHNAME) != 0 && text[-1] == '/');
}

/* Start of the character that ends just before pos (never before start). */
const char *prevCharStart(const char *start, const char *pos, int32_t flags)
{
    const char *p = pos - 1;
    if ((flags & VRAK_STRING_FNM_UTF8) == 0 || p <= start) {
        return p;
    }
    /* Back over continuation bytes (at most three), then check that the lead
     * byte really decodes to a sequence ending at pos. */
    const char *q = p;
    int steps = 0;
    while (q > start && steps < 3 && ((unsigned char)*q & 0xC0) == 0x80) {
        --q;
        ++steps;
    }
    if (q != p) {
        int32_t ch;
        if (charAt(q, flags, &ch) == (int)(pos - q)) {
            return q;
        }
    }
    return p;
}

const char *segmentEnd(const char *s, char sep)
{
    while (*s != '\0' && *s != sep) {
        ++s;
    }
    return s;
}

/* The expression of a bracket for the intersection: one range, or a set of
 * characters, possibly negated. */
struct BracketSet {
    const char *body;    /* first member */
    const char *bodyEnd; /* the closing "]" */
    bool negated;
    bool isRange;
    int32_t low;
    int32_t high;
};

/* Parses the bracket at pos (at its "["); false when it has no "]". */
bool parseBracket(const char *pos, int32_t flags, BracketSet *set)
{
    const char *s = pos + 1;
    set->negated = false;
    if (*s == '!' || *s == '^') {
        set->negated = true;
        ++s;
    }
    const char *end = strchr(s, ']');
    if (end == NULL) {
        return false;
    }
    set->body = s;
    set->bodyEnd = end;
    set->isRange = false;
    /* Exactly three characters x, "-", y. */
    int32_t x, dash, y;
    int n1 = charAt(s, flags, &x);
    if (n1 > 0 && s + n1 < end) {
        int n2 = charAt(s + n1, flags, &dash);
        if (dash == '-' && s + n1 + n2 < end) {
            int n3 = charAt(s + n1 + n2, flags, &y);
            if (s + n1 + n2 + n3 == end) {
                set->isRange = true;
                set->low = x;
                set->high = y;
                if ((flags & VRAK_STRING_FNM_CASEFOLD) != 0) {
                    set->low = foldChar(set->low);
                    set->high = foldChar(set->high);
                }
            }
        }
    }
    return true;
}

/* Whether c is a member of the expression, before negation. */
bool bracketHasRaw(const BracketSet &set, int32_t c, int32_t flags)
{
    if (set.isRange) {
        return set.low <= c && c <= set.high;
    }
    const char *s = set.body;
    while (s < set.bodyEnd) {
        int32_t m;
        int n = charAt(s, flags, &m);
        if (n == 0) {
            break;
        }
        if ((flags & VRAK_STRING_FNM_CASEFOLD) != 0) {
            m = foldChar(m);
        }
        if (m == c) {
            return true;
        }
        s += n;
    }
    return false;
}

bool bracketHas(const BracketSet &set, int32_t c, int32_t flags)
{
    return bracketHasRaw(set, c, flags) != set.negated;
}

/* Tests candidate c (and its neighbours) against both expressions. */
bool tryCandidate(const BracketSet &a, const BracketSet &b, int32_t c, int32_t maxChar,
                  int32_t flags)
{
    for (int32_t d = -1; d <= 1; ++d) {
        int64_t v = (int64_t)c + d;
        if (v < 1 || v > maxChar) {
            continue;
        }
        if (bracketHas(a, (int32_t)v, flags) && bracketHas(b, (int32_t)v, flags)) {
            return true;
        }
    }
    return false;
}

/* Candidates from one expression's bounds or members. */
bool tryCandidatesOf(const BracketSet &from, const BracketSet &a, const BracketSet &b,
                     int32_t maxChar, int32_t flags)
{
    if (from.isRange) {
        return tryCandidate(a, b, from.low, maxChar, flags) ||
               tryCandidate(a, b, from.high, maxChar, flags);
    }
    const char *s = from.body;
    while (s < from.bodyEnd) {
        int32_t m;
        int n = charAt(s, flags, &m);
        if (n == 0) {
            break;
        }
        if ((flags & VRAK_STRING_FNM_CASEFOLD) != 0) {
            m = foldChar(m);
        }
        if (tryCandidate(a, b, m, maxChar, flags)) {
            return true;
        }
        s += n;
    }
    return false;
}

/* Skips the bracket at pos for a "?" on the other side: the first of the
 * separator, "]", "[", "*", "?" after the "[" must be "]". Returns the
 * position after it, or NULL. */
const char *skipBracketForQuestion(const char *pos, char sep)
{
    const char *s = pos + 1;
    while (*s != '\0' && *s != sep && *s != ']' && *s != '[' && *s != '*' && *s != '?') {
        ++s;
    }
    return *s == ']' ? s + 1 : NULL;
}

/* Step 4f of the intersection: two plain characters. */
bool plainCompatible(int32_t a, int32_t b, int32_t flags)
{
    if (a == b || a == '?' || b == '?') {
        return true;
    }
    return (flags & VRAK_STRING_FNM_CASEFOLD) != 0 && foldChar(a) == foldChar(b);
}

/* True when the text at s holds exactly one more character, "*" or "?". */
bool oneWildcardLeft(const char *s)
{
    return (s[0] == '*' || s[0] == '?') && s[1] == '\0';
}

/* Compares the rest of a segment on both sides when one side has reached a
 * "*" there; a bracket on the other side stands for one character, as for
 * "?". True when the two tails cannot match the same name. */
bool starTailsDisjoint(const char *p, int32_t cp, const char *q, int32_t cq, char sep,
                       int32_t flags)
{
    if (cp == '[') {
        p = skipBracketForQuestion(p, sep);
        if (p == NULL) {
            return true;
        }
    }
    if (cq == '[') {
        q = skipBracketForQuestion(q, sep);
        if (q == NULL) {
            return true;
        }
    }
    return VRAKString_isCommonSegmentTail(p, q, flags) != 0;
}

} // namespace

extern "C" {

int32_t VRAKString_rangeMatch(const char *body, int32_t ch, int32_t flags,
                              const char **positionOut) noexcept
{
    const bool noEscape = (flags & VRAK_STRING_FNM_NOESCAPE) != 0;
    const bool caseFold = (flags & VRAK_STRING_FNM_CASEFOLD) != 0;
    const bool pathName = (flags & VRAK_STRING_FNM_PATHNAME) != 0;
    const int32_t sep = separatorOf(flags);
    const char *s = body;
    bool negate = false;
    if (*s == '!' || *s == '^') {
        negate = true;
        ++s;
    }
    if (caseFold) {
        ch = foldChar(ch);
    }
    bool found = false;
    bool first = true;
    for (;;) {
        int32_t c;
        int n = charAt(s, flags, &c);
        if (!first && c == ']') {
            s += n;
            break;
        }
        first = false;
        s += n;
        if (c == '\\' && !noEscape) {
            n = charAt(s, flags, &c);
            s += n;
        }
        if (c == 0) {
            return -1;
        }
        if (c == sep && pathName) {
            return 0;
        }
        if (caseFold) {
            c = foldChar(c);
        }
        int32_t dash, c2;
        int nd = charAt(s, flags, &dash);
        if (dash == '-' && s[nd] != '\0' && s[nd] != ']') {
            s += nd;
            n = charAt(s, flags, &c2);
            s += n;
            if (c2 == '\\' && !noEscape) {
                n = charAt(s, flags, &c2);
                s += n;
            }
            if (c2 == 0) {
                return -1;
            }
            if (caseFold) {
                c2 = foldChar(c2);
            }
            if (c <= ch && ch <= c2) {
                found = true;
            }
        } else if (c == ch) {
            found = true;
        }
    }
    if (positionOut != NULL) {
        *positionOut = s;
    }
    return (found != negate) ? 1 : 0;
}

int32_t VRAKString_fnmatch(const char *pattern, const char *text, int32_t flags) noexcept
{
    if (pattern == NULL || text == NULL) {
        return VRAK_STRING_FNM_NOMATCH;
    }
    const char sep = separatorOf(flags);
    const bool pathName = (flags & VRAK_STRING_FNM_PATHNAME) != 0;
    const bool leadingDir = (flags & VRAK_STRING_FNM_LEADING_DIR) != 0;
    const bool noEscape = (flags & VRAK_STRING_FNM_NOESCAPE) != 0;
    const bool caseFold = (flags & VRAK_STRING_FNM_CASEFOLD) != 0;
    const char *const textStart = text;
    const char *p = pattern;
    const char *s = text;
    /* The one backtrack point: the pattern after the latest star and the
     * text position of its current attempt. */
    const char *starPattern = NULL;
    const char *starText = NULL;

    for (;;) {
        bool fail = false;
        int32_t pc;
        int pn = charAt(p, flags, &pc);
        int32_t sc;
        int sn = charAt(s, flags, &sc);

        if (pn == 0) {
            if (sc == 0 || (leadingDir && sc == sep)) {
                return VRAK_STRING_FNM_MATCH;
            }
            fail = true;
        } else if (pc == '?') {
            if (sc == 0 || (sc == sep && pathName) || isLeadingPeriod(s, textStart, flags)) {
                fail = true;
            } else {
                p += pn;
                s += sn;
            }
        } else if (pc == '*') {
            while (*p == '*') {
                ++p;
            }
            if (isLeadingPeriod(s, textStart, flags)) {
                fail = true;
            } else if (*p == '\0') {
                if (pathName && !leadingDir) {
                    return strchr(s, sep) == NULL ? VRAK_STRING_FNM_MATCH : VRAK_STRING_FNM_NOMATCH;
                }
                return VRAK_STRING_FNM_MATCH;
            } else if (*p == sep && pathName) {
                const char *next = strchr(s, sep);
                if (next == NULL) {
                    fail = true;
                } else {
                    /* Deterministic; every earlier alternative reaches this
                     * same separator. */
                    s = next;
                    starPattern = NULL;
                    starText = NULL;
                }
            } else if (sc == 0) {
                fail = true;
            } else {
                flags &= ~VRAK_STRING_FNM_PERIOD;
                starPattern = p;
                starText = s;
            }
        } else if (pc == '[') {
            if (sc == 0 || (sc == sep && pathName) || isLeadingPeriod(s, textStart, flags)) {
                fail = true;
            } else {
                const char *after = NULL;
                int32_t r = VRAKString_rangeMatch(p + 1, sc, flags, &after);
                if (r == 1) {
                    p = after;
                    s += sn;
                } else if (r == 0) {
                    fail = true;
                } else if (sc == '[' || (caseFold && foldChar(sc) == '[')) {
                    /* No closing bracket: "[" is an ordinary character. */
                    p += pn;
                    s += sn;
                } else {
                    fail = true;
                }
            }
        } else {
            int32_t lit = pc;
            const char *afterLit = p + pn;
            if (pc == '\\' && !noEscape) {
                int32_t ec;
                int en = charAt(p + 1, flags, &ec);
                if (en != 0) {
                    lit = ec;
                    afterLit = p + 1 + en;
                }
            }
            if (sc != 0 && (lit == sc || (caseFold && foldChar(lit) == foldChar(sc)))) {
                p = afterLit;
                s += sn;
                if (pathName && lit == sep) {
                    starPattern = NULL;
                    starText = NULL;
                }
            } else {
                fail = true;
            }
        }

        if (fail) {
            if (starPattern == NULL) {
                return VRAK_STRING_FNM_NOMATCH;
            }
            /* Next attempt of the latest star: one character further. The
             * attempt at a separator under path name was its last. */
            int32_t tc;
            int tn = charAt(starText, flags, &tc);
            if (tn == 0 || (pathName && tc == sep)) {
                return VRAK_STRING_FNM_NOMATCH;
            }
            starText += tn;
            if (*starText == '\0') {
                return VRAK_STRING_FNM_NOMATCH;
            }
            p = starPattern;
            s = starText;
        }
    }
}

int32_t VRAKString_rangeIntersect(const char **position1, const char **position2,
                                  int32_t flags) noexcept
{
    BracketSet a;
    BracketSet b;
    if (!parseBracket(*position1, flags, &a) || !parseBracket(*position2, flags, &b)) {
        return 0;
    }
    *position1 = a.bodyEnd + 1;
    *position2 = b.bodyEnd + 1;
    if ((a.isRange && a.high < a.low) || (b.isRange && b.high < b.low)) {
        return 0;
    }
    const int32_t maxChar = (flags & VRAK_STRING_FNM_UTF8) != 0 ? 0x7FFFFFFF : 255;
    /* Membership is constant between the bounds and members of the two
     * expressions, so testing each of them, their neighbours and the ends of
     * the character range finds a common character when there is one. */
    if (tryCandidate(a, b, 1, maxChar, flags) || tryCandidate(a, b, maxChar, maxChar, flags)) {
        return 1;
    }
    if (tryCandidatesOf(a, a, b, maxChar, flags) || tryCandidatesOf(b, a, b, maxChar, flags)) {
        return 1;
    }
    return 0;
}

int32_t VRAKString_isCommonSegmentTail(const char *pattern1, const char *pattern2,
                                       int32_t flags) noexcept
{
    const char sep = separatorOf(flags);
    const char *pStart = pattern1;
    const char *qStart = pattern2;
    const char *pEnd = segmentEnd(pattern1, sep);
    const char *qEnd = segmentEnd(pattern2, sep);

    for (;;) {
        if (pEnd <= pStart) {
            /* At most one character of q's segment left. */
            if (qEnd <= qStart) {
                return 0;
            }
            return prevCharStart(qStart, qEnd, flags) <= qStart ? 0 : 1;
        }
        if (qEnd <= qStart) {
            return prevCharStart(pStart, pEnd, flags) <= pStart ? 0 : 1;
        }
        const char *pc = prevCharStart(pStart, pEnd, flags);
        const char *qc = prevCharStart(qStart, qEnd, flags);
        int32_t cp, cq;
        charAt(pc, flags, &cp);
        charAt(qc, flags, &cq);
        if (cp == '*' || cq == '*') {
            return 0;
        }
        const char *pBracket = NULL;
        const char *qBracket = NULL;
        if (cp == ']') {
            pBracket = pc;
            while (pBracket > pStart && *pBracket != '[') {
                --pBracket;
            }
            if (*pBracket != '[') {
                return 1;
            }
        }
        if (cq == ']') {
            qBracket = qc;
            while (qBracket > qStart && *qBracket != '[') {
                --qBracket;
            }
            if (*qBracket != '[') {
                return 1;
            }
        }
        if (pBracket != NULL && qBracket != NULL) {
            const char *a = pBracket;
            const char *b = qBracket;
            if (VRAKString_rangeIntersect(&a, &b, flags) != 1) {
                return 1;
            }
        } else if (pBracket != NULL) {
            if (cq != '?' && VRAKString_rangeMatch(pBracket + 1, cq, flags, NULL) != 1) {
                return 1;
            }
        } else if (qBracket != NULL) {
            if (cp != '?' && VRAKString_rangeMatch(qBracket + 1, cp, flags, NULL) != 1) {
                return 1;
            }
        } else if (!plainCompatible(cp, cq, flags)) {
            return 1;
        }
        pEnd = pBracket != NULL ? pBracket : pc;
        qEnd = qBracket != NULL ? qBracket : qc;
    }
}

int32_t VRAKString_isCommonPattern(const char *pattern1, const char *pattern2,
                                   const int32_t *flagsIn) noexcept
{
    if (pattern1 == NULL || pattern2 == NULL) {
        return 1;
    }
    const int32_t flags = flagsIn != NULL ? *flagsIn : 0;
    const char sep = separatorOf(flags);
    const char *p = pattern1;
    const char *q = pattern2;

    for (;;) {
        if (*p == '\0') {
            return (*q == '\0' || oneWildcardLeft(q)) ? 0 : 1;
        }
        if (*q == '\0') {
            return oneWildcardLeft(p) ? 0 : 1;
        }
        int32_t cp, cq;
        int np = charAt(p, flags, &cp);
        int nq = charAt(q, flags, &cq);
        if (cp == sep) {
            if (cq != sep) {
                return 1;
            }
            p += np;
            q += nq;
            continue;
        }
        if (cp != '*' && cq != '*') {
            if (cp == '[' && cq == '[') {
                if (VRAKString_rangeIntersect(&p, &q, flags) == 0) {
                    return 1;
                }
            } else if (cp == '[' && cq == '?') {
                p = skipBracketForQuestion(p, sep);
                if (p == NULL) {
                    return 1;
                }
                q += nq;
            } else if (cp == '[') {
                const char *after = NULL;
                if (VRAKString_rangeMatch(p + 1, cq, flags, &after) != 1) {
                    return 1;
                }
                p = after;
                q += nq;
            } else if (cp == '?' && cq == '[') {
                q = skipBracketForQuestion(q, sep);
                if (q == NULL) {
                    return 1;
                }
                p += np;
            } else if (cq == '[') {
                const char *after = NULL;
                if (VRAKString_rangeMatch(q + 1, cp, flags, &after) != 1) {
                    return 1;
                }
                q = after;
                p += np;
            } else {
                if (!plainCompatible(cp, cq, flags)) {
                    return 1;
                }
                p += np;
                q += nq;
            }
            continue;
        }
        if (cq == '*' && cp != '*') {
            const char nextQ = q[1];
            if (nextQ != '\0' && nextQ != sep) {
                if (starTailsDisjoint(p, cp, q, cq, sep, flags)) {
                    return 1;
                }
                q = segmentEnd(q, sep);
            } else {
                q += 1;
            }
            p = segmentEnd(p, sep);
            continue;
        }
        /* cp is "*". */
        const char nextP = p[1];
        if (nextP != '\0' && nextP != sep) {
            if (cq == '*' && (q[1] == '\0' || q[1] == sep)) {
                q += 1;
                p = segmentEnd(p, sep);
            } else {
                if (starTailsDisjoint(p, cp, q, cq, sep, flags)) {
                    return 1;
                }
                p = segmentEnd(p, sep);
            }
        } else {
            p += 1;
        }
        q = segmentEnd(q, sep);
    }
}

} // extern "C"
