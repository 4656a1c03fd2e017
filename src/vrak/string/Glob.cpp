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
 * walks both patterns once and never allocates. Conservative means it errs
 * towards "may intersect": bracket ends follow the matcher's rules, star
 * runs count as one star, a star before a separator may match nothing,
 * negation applies before a range is called empty, and brackets, segments
 * or casefolded brackets too large to analyse count as intersecting.
 */
#include <ctype.h>
#include <string.h>

#include <utf8proc.h>

#include "vrak/string/Glob_impl.h"
#include "vrak/string/String.h"

std::atomic<uint64_t *> zeph::vrak::detail::globStepCounter{nullptr};

namespace {

constexpr int32_t kMaxCodePoint = 0x10FFFF;

/* The steps of one match, added to the test's counter (when there is one)
 * once the match returns. */
struct GlobSteps {
    uint64_t steps = 0;
    GlobSteps() = default;
    GlobSteps(const GlobSteps &) = delete;
    GlobSteps &operator=(const GlobSteps &) = delete;
    ~GlobSteps()
    {
        uint64_t *counter = zeph::vrak::detail::globStepCounter.load(std::memory_order_relaxed);
        if (__builtin_expect(counter != nullptr, 0)) {
            *counter += steps;
        }
    }
};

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

char separatorOf(int32_t flags) { return ((flags & 0x26) == 0x22) ? '.' : '/'; }

/* The leading-period rule shared by "?", "*" and "[" (period: the rule is
 * in force, which it stops being after a star). */
bool isLeadingPeriod(const char *text, const char *textStart, bool period, int32_t flags)
{
    if (*text != '.' || !period) {
        return false;
    }
    return text == textStart || ((flags & VRAK_STRING_FNM_PATHNAME) != 0 && text[-1] == '/');
}

/* ---- Intersection ------------------------------------------------------
 *
 * Separators divide patterns into segments only under the path-name flag;
 * without it a star or "?" matches a separator like any character, so the
 * walk runs with no separator at all (sep is '\0', which no token is).
 *
 * The intersection walks both patterns a token at a time: the end, the
 * separator, a run of stars (one token: "**" is "*"), "?", a bracket
 * expression (delimited by the rules of VRAKString_rangeMatch, so it ends
 * where the matcher's does; one without its "]" is a literal "["), or a
 * literal character. It answers "disjoint" (1) only when it has shown
 * that no text matches both; wherever it cannot decide, it answers "may
 * intersect" (0), since a pattern pair wrongly judged disjoint leaves a
 * reader unmatched. */

enum TokenKind { kEnd, kSeparator, kStar, kAny, kBracket, kLiteral };

struct Token {
    TokenKind kind;
    const char *start; /* bracket: at its "[" */
    const char *next;  /* first byte after the token */
    int32_t ch;        /* literal: the character */
};

/* Past the "]" of the bracket whose body starts at body, by the rules of
 * VRAKString_rangeMatch; null when the body has no "]". */
const char *bracketEnd(const char *body, int32_t flags)
{
    const bool noEscape = (flags & VRAK_STRING_FNM_NOESCAPE) != 0;
    const char *s = body;
    if (*s == '!' || *s == '^') {
        ++s;
    }
    /* Steps over the escape that may follow a member's first byte; false
     * at the end of the text. */
    auto skipEscaped = [&](int32_t c) {
        if (c != '\\' || noEscape) {
            return true;
        }
        const int n = charAt(s, flags, &c);
        s += n;
        return n != 0;
    };
    bool first = true;
    for (;;) {
        int32_t c;
        int n = charAt(s, flags, &c);
        if (n == 0) {
            return nullptr;
        }
        if (!first && c == ']') {
            return s + n;
        }
        first = false;
        s += n;
        if (!skipEscaped(c)) {
            return nullptr;
        }
        int32_t dash;
        const int nd = charAt(s, flags, &dash);
        if (dash == '-' && s[nd] != '\0' && s[nd] != ']') {
            s += nd;
            n = charAt(s, flags, &c);
            s += n;
            if (!skipEscaped(c)) {
                return nullptr;
            }
        }
    }
}

Token tokenAt(const char *s, int32_t flags, char sep)
{
    Token t;
    t.start = s;
    t.ch = 0;
    if (*s == '\0') {
        t.kind = kEnd;
        t.next = s;
        return t;
    }
    if (*s == '\\' && (flags & VRAK_STRING_FNM_NOESCAPE) == 0 && s[1] != '\0') {
        /* An escaped character stands for itself, as the matcher reads it
         * (a backslash at the very end is a literal backslash). */
        t.next = s + 1 + charAt(s + 1, flags, &t.ch);
        t.kind = t.ch == (unsigned char)sep ? kSeparator : kLiteral;
        return t;
    }
    if (*s == sep) {
        t.kind = kSeparator;
        t.next = s + 1;
        return t;
    }
    if (*s == '*') {
        while (*s == '*') {
            ++s;
        }
        t.kind = kStar;
        t.next = s;
        return t;
    }
    if (*s == '?') {
        t.kind = kAny;
        t.next = s + 1;
        return t;
    }
    if (*s == '[') {
        const char *end = bracketEnd(s + 1, flags);
        if (end != nullptr) {
            t.kind = kBracket;
            t.next = end;
            return t;
        }
    }
    t.kind = kLiteral;
    t.next = s + charAt(s, flags, &t.ch);
    return t;
}

/* The separator that divides segments for the intersection: none without
 * the path-name flag. */
char segmentSeparatorOf(int32_t flags) { return (flags & VRAK_STRING_FNM_PATHNAME) != 0 ? separatorOf(flags) : '\0'; }

/* Brackets longer than this are not analysed: "may intersect". */
constexpr ptrdiff_t kBracketAnalysed = 16;

/* Whether c is in the bracket at t (negation applied). */
bool inBracket(const Token &t, int32_t c, int32_t flags)
{
    return VRAKString_rangeMatch(t.start + 1, c, flags, nullptr) == 1;
}

/* Offers every character where the membership of the bracket at t may
 * change (each member or range end and its neighbours) to test; true as
 * soon as test accepts one. */
template <typename Test>
bool anyBoundary(const Token &t, int32_t flags, int32_t maxChar, Test test)
{
    const bool noEscape = (flags & VRAK_STRING_FNM_NOESCAPE) != 0;
    const char *s = t.start + 1;
    if (*s == '!' || *s == '^') {
        ++s;
    }
    const char *const last = t.next - 1; /* the closing "]" */
    while (s < last) {
        int32_t c;
        int n = charAt(s, flags, &c);
        s += n;
        if (c == '\\' && !noEscape && s < last) {
            n = charAt(s, flags, &c);
            s += n;
        }
        for (int32_t d = -1; d <= 1; ++d) {
            const int64_t v = (int64_t)c + d;
            if (v >= 1 && v <= maxChar && test((int32_t)v)) {
                return true;
            }
        }
    }
    return false;
}

/* Whether the two brackets share a character. Membership only changes at
 * the members and range ends of either bracket, so testing those, their
 * neighbours and both ends of the character range finds a shared
 * character when there is one. Case folding moves members around: any
 * pair is then taken as intersecting, as is one too long to analyse. */
bool bracketsIntersect(const Token &a, const Token &b, int32_t flags)
{
    if ((flags & VRAK_STRING_FNM_CASEFOLD) != 0 || a.next - a.start > kBracketAnalysed ||
        b.next - b.start > kBracketAnalysed) {
        return true;
    }
    const int32_t maxChar = (flags & VRAK_STRING_FNM_UTF8) != 0 ? 0x7FFFFFFF : 255;
    auto both = [&](int32_t c) { return inBracket(a, c, flags) && inBracket(b, c, flags); };
    return both(1) || both(maxChar) || anyBoundary(a, flags, maxChar, both) || anyBoundary(b, flags, maxChar, both);
}

/* Two one-character tokens (literal, "?" or bracket): may they match one
 * character? */
bool charsCompatible(const Token &a, const Token &b, int32_t flags)
{
    if (a.kind == kAny || b.kind == kAny) {
        return true;
    }
    if (a.kind == kBracket && b.kind == kBracket) {
        return bracketsIntersect(a, b, flags);
    }
    if (a.kind == kBracket) {
        return inBracket(a, b.ch, flags);
    }
    if (b.kind == kBracket) {
        return inBracket(b, a.ch, flags);
    }
    return a.ch == b.ch || ((flags & VRAK_STRING_FNM_CASEFOLD) != 0 && foldChar(a.ch) == foldChar(b.ch));
}

/* The tokens of the segment at s, up to the separator or the end; false
 * when it has more than kSegmentTokens (too long to analyse). */
constexpr int kSegmentTokens = 64;

bool segmentTokens(const char *s, int32_t flags, char sep, Token *tokens, int *count)
{
    *count = 0;
    for (Token t = tokenAt(s, flags, sep); t.kind != kEnd && t.kind != kSeparator; t = tokenAt(t.next, flags, sep)) {
        if (*count == kSegmentTokens) {
            return false;
        }
        tokens[(*count)++] = t;
    }
    return true;
}

/* After the segment at s: at its separator or the end. */
const char *segmentEnd(const char *s, int32_t flags, char sep)
{
    Token t = tokenAt(s, flags, sep);
    while (t.kind != kEnd && t.kind != kSeparator) {
        t = tokenAt(t.next, flags, sep);
    }
    return t.start;
}

/* Two segments of which one holds a star, compared from their ends: every
 * character before the first star met (on either side) must pair with one
 * of the other side. True when they cannot match one text. */
bool segmentsDisjoint(const char *p, const char *q, int32_t flags, char sep)
{
    Token a[kSegmentTokens];
    Token b[kSegmentTokens];
    int na = 0;
    int nb = 0;
    if (!segmentTokens(p, flags, sep, a, &na) || !segmentTokens(q, flags, sep, b, &nb)) {
        return false;
    }
    while (na > 0 && nb > 0) {
        const Token &ta = a[na - 1];
        const Token &tb = b[nb - 1];
        if (ta.kind == kStar || tb.kind == kStar) {
            return false;
        }
        if (!charsCompatible(ta, tb, flags)) {
            return true;
        }
        --na;
        --nb;
    }
    /* what is left on one side must match nothing: only a star can */
    const Token *left = na > 0 ? a : b;
    const int n = na > 0 ? na : nb;
    for (int i = 0; i < n; ++i) {
        if (left[i].kind != kStar) {
            return true;
        }
    }
    return false;
}

/* One token before the end that may match nothing or (as before) one
 * character: a star, or a "?". */
bool lastMayBeEmpty(const Token &t, int32_t flags, char sep)
{
    return (t.kind == kStar || t.kind == kAny) && tokenAt(t.next, flags, sep).kind == kEnd;
}

} // namespace

extern "C" {

int32_t VRAKString_rangeMatch(const char *body, int32_t ch, int32_t flags, const char **positionOut) noexcept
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
    if (positionOut != nullptr) {
        *positionOut = s;
    }
    return (found != negate) ? 1 : 0;
}

int32_t VRAKString_fnmatch(const char *pattern, const char *text, int32_t flags) noexcept
{
    if (pattern == nullptr || text == nullptr) {
        return VRAK_STRING_FNM_NOMATCH;
    }
    const char sep = separatorOf(flags);
    const bool pathName = (flags & VRAK_STRING_FNM_PATHNAME) != 0;
    const bool leadingDir = (flags & VRAK_STRING_FNM_LEADING_DIR) != 0;
    const bool noEscape = (flags & VRAK_STRING_FNM_NOESCAPE) != 0;
    const bool caseFold = (flags & VRAK_STRING_FNM_CASEFOLD) != 0;
    const char *const textStart = text;
    /* The flags stay as given for the whole match (the separator depends
     * on the period bit, so clearing it after a star would change the
     * separator brackets see); the period rule is tracked on its own. */
    bool period = (flags & VRAK_STRING_FNM_PERIOD) != 0;
    const char *p = pattern;
    const char *s = text;
    /* The one backtrack point: the pattern after the latest star and the
     * text position of its current attempt. */
    const char *starPattern = nullptr;
    const char *starText = nullptr;
    GlobSteps counted;

    for (;;) {
        ++counted.steps;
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
            if (sc == 0 || (sc == sep && pathName) || isLeadingPeriod(s, textStart, period, flags)) {
                fail = true;
            } else {
                p += pn;
                s += sn;
            }
        } else if (pc == '*') {
            while (*p == '*') {
                ++p;
            }
            if (isLeadingPeriod(s, textStart, period, flags)) {
                fail = true;
            } else if (*p == '\0') {
                if (pathName && !leadingDir) {
                    return strchr(s, sep) == nullptr ? VRAK_STRING_FNM_MATCH : VRAK_STRING_FNM_NOMATCH;
                }
                return VRAK_STRING_FNM_MATCH;
            } else if (*p == sep && pathName) {
                const char *next = strchr(s, sep);
                if (next == nullptr) {
                    fail = true;
                } else {
                    /* Deterministic; every earlier alternative reaches this
                     * same separator. */
                    s = next;
                    starPattern = nullptr;
                    starText = nullptr;
                }
            } else if (sc == 0) {
                fail = true;
            } else {
                period = false;
                starPattern = p;
                starText = s;
            }
        } else if (pc == '[') {
            if (sc == 0 || (sc == sep && pathName) || isLeadingPeriod(s, textStart, period, flags)) {
                fail = true;
            } else {
                const char *after = nullptr;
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
                    starPattern = nullptr;
                    starText = nullptr;
                }
            } else {
                fail = true;
            }
        }

        if (fail) {
            if (starPattern == nullptr) {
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

int32_t VRAKString_rangeIntersect(const char **position1, const char **position2, int32_t flags) noexcept
{
    const char *endA = bracketEnd(*position1 + 1, flags);
    const char *endB = bracketEnd(*position2 + 1, flags);
    if (endA == nullptr || endB == nullptr) {
        return 0;
    }
    Token a = {kBracket, *position1, endA, 0};
    Token b = {kBracket, *position2, endB, 0};
    *position1 = endA;
    *position2 = endB;
    return bracketsIntersect(a, b, flags) ? 1 : 0;
}

int32_t VRAKString_isCommonSegmentTail(const char *pattern1, const char *pattern2, int32_t flags) noexcept
{
    return segmentsDisjoint(pattern1, pattern2, flags, segmentSeparatorOf(flags)) ? 1 : 0;
}

int32_t VRAKString_isCommonPattern(const char *pattern1, const char *pattern2, const int32_t *flagsIn) noexcept
{
    if (pattern1 == nullptr || pattern2 == nullptr) {
        return 1;
    }
    const int32_t flags = flagsIn != nullptr ? *flagsIn : 0;
    const char sep = segmentSeparatorOf(flags);
    const char *p = pattern1;
    const char *q = pattern2;

    for (;;) {
        const Token tp = tokenAt(p, flags, sep);
        const Token tq = tokenAt(q, flags, sep);
        if (tp.kind == kEnd) {
            return (tq.kind == kEnd || lastMayBeEmpty(tq, flags, sep)) ? 0 : 1;
        }
        if (tq.kind == kEnd) {
            return lastMayBeEmpty(tp, flags, sep) ? 0 : 1;
        }
        /* A star facing a separator matches nothing there. */
        if (tp.kind == kSeparator || tq.kind == kSeparator) {
            if (tp.kind == kSeparator && tq.kind == kSeparator) {
                p = tp.next;
                q = tq.next;
            } else if (tq.kind == kStar) {
                q = tq.next;
            } else if (tp.kind == kStar) {
                p = tp.next;
            } else if (tp.kind == kAny) {
                /* "?" against the separator: left as compatible */
                p = tp.next;
                q = tq.next;
            } else {
                return 1;
            }
            continue;
        }
        if (tp.kind != kStar && tq.kind != kStar) {
            if (!charsCompatible(tp, tq, flags)) {
                return 1;
            }
            p = tp.next;
            q = tq.next;
            continue;
        }
        /* A star in this segment on one side at least. */
        const Token &star = tp.kind == kStar ? tp : tq;
        const Token after = tokenAt(star.next, flags, sep);
        if (after.kind == kEnd || after.kind == kSeparator) {
            /* The star ends its segment: it takes whatever the other side's
             * segment holds. */
            if (tp.kind == kStar) {
                p = tp.next;
                q = segmentEnd(q, flags, sep);
            } else {
                q = tq.next;
                p = segmentEnd(p, flags, sep);
            }
            continue;
        }
        if (tp.kind == kStar && tq.kind == kStar) {
            const Token qAfter = tokenAt(tq.next, flags, sep);
            if (qAfter.kind == kEnd || qAfter.kind == kSeparator) {
                q = tq.next;
                p = segmentEnd(p, flags, sep);
                continue;
            }
        }
        /* Compare the rest of both segments from their ends, each side
         * from where it stands (a bracket there included). */
        if (segmentsDisjoint(p, q, flags, sep)) {
            return 1;
        }
        p = segmentEnd(p, flags, sep);
        q = segmentEnd(q, flags, sep);
    }
}

} // extern "C"
