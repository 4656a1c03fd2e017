/* Fuzz target: SQL content filters and glob patterns from remote readers.
 * Input: one byte of mode, then two texts split at the first newline.
 * - Mode bit 0 clear: two glob patterns. A reference search looks for a
 *   text both match (an exact search over the product of the two patterns'
 *   automata); a text it finds is confirmed with VRAKString_fnmatch on both
 *   patterns, and then VRAKString_isCommonPattern must not answer
 *   "disjoint". Flags: path name and no escapes always (the intersection
 *   keeps stars inside segments and reads backslashes literally), dot
 *   separator (bit 1) and case folding (bit 2) as the mode says.
 * - Mode bit 0 set: two SQL filters, parsed and intersected. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/string/SqlFilter.h"
#include "vrak/string/String.h"

namespace {

constexpr size_t kMaxTokens = 24;

struct RefToken {
    bool star;
    std::string text;  /* the pattern text of a one-character token */
    bool accepts[256]; /* one-character token: which bytes it matches */
};

/* Cuts a pattern into stars and one-character tokens; false when it is
 * too long for the search. */
bool tokenize(const std::string &pattern, int32_t flags, std::vector<RefToken> *out)
{
    size_t i = 0;
    while (i < pattern.size()) {
        RefToken t;
        t.star = pattern[i] == '*';
        size_t end = i + 1;
        if (t.star) {
            while (end < pattern.size() && pattern[end] == '*') {
                ++end;
            }
        } else if (pattern[i] == '[') {
            /* through the first "]" after the first member, if any */
            size_t k = i + 1;
            if (k < pattern.size() && (pattern[k] == '!' || pattern[k] == '^')) {
                ++k;
            }
            const size_t close = k + 1 <= pattern.size() ? pattern.find(']', k + 1) : std::string::npos;
            if (close != std::string::npos) {
                end = close + 1;
            }
        }
        t.text = pattern.substr(i, end - i);
        if (!t.star) {
            for (int c = 0; c < 256; ++c) {
                const char text[2] = {(char)c, '\0'};
                t.accepts[c] = c != 0 && VRAKString_fnmatch(t.text.c_str(), text, flags) == 0;
            }
        }
        out->push_back(t);
        if (out->size() > kMaxTokens) {
            return false;
        }
        i = end;
    }
    return true;
}

/* Breadth-first search over (position in p, position in q); a star may
 * stay or move on without reading. Returns a text both accept, if any. */
bool commonText(const std::vector<RefToken> &p, const std::vector<RefToken> &q, char sep, std::string *witness)
{
    const size_t width = q.size() + 1;
    const size_t states = (p.size() + 1) * width;
    std::vector<int> parent(states, -2);
    std::vector<int> via(states, 0);
    std::vector<size_t> queue;
    auto closeOver = [&](size_t i, size_t j, int from, int c) {
        /* stars that read nothing */
        for (size_t a = i;; ++a) {
            for (size_t b = j;; ++b) {
                const size_t s = a * width + b;
                if (parent[s] == -2) {
                    parent[s] = from;
                    via[s] = c;
                    queue.push_back(s);
                }
                if (b >= q.size() || !q[b].star) {
                    break;
                }
            }
            if (a >= p.size() || !p[a].star) {
                break;
            }
        }
    };
    closeOver(0, 0, -1, 0);
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t s = queue[head];
        const size_t i = s / width;
        const size_t j = s % width;
        if (i == p.size() && j == q.size()) {
            std::string text;
            for (int at = (int)s; parent[at] >= 0; at = parent[at]) {
                if (via[at] != 0) {
                    text.insert(text.begin(), (char)via[at]);
                }
            }
            *witness = text;
            return true;
        }
        for (int c = 1; c < 256; ++c) {
            size_t ni;
            size_t nj;
            if (i < p.size() && p[i].star) {
                if (c == sep) {
                    continue;
                }
                ni = i;
            } else if (i < p.size() && p[i].accepts[c]) {
                ni = i + 1;
            } else {
                continue;
            }
            if (j < q.size() && q[j].star) {
                if (c == sep) {
                    continue;
                }
                nj = j;
            } else if (j < q.size() && q[j].accepts[c]) {
                nj = j + 1;
            } else {
                continue;
            }
            closeOver(ni, nj, (int)s, c);
        }
    }
    return false;
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = input.find('\n');
    std::string first = input.substr(0, cut);
    std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    first = first.c_str(); /* up to a NUL, as the C functions read it */
    second = second.c_str();

    if ((mode & 1u) != 0) {
        VRAKStringSQLTerm *expression = nullptr;
        if (VRAKString_parseSQLExpression(&expression, first.c_str(), ' ', nullptr)) {
            VRAKString_freeSQLExpression(expression);
        }
        (void)VRAKString_hasIntersectingFilter(first.c_str(), second.c_str(), ' ', nullptr,
                                               VRAK_CHARACTER_ENCODING_UTF8, VRAK_UNICODE_NORMALIZATION_OFF,
                                               (mode >> 1) & 1);
        return 0;
    }

    int32_t flags = VRAK_STRING_FNM_PATHNAME | VRAK_STRING_FNM_NOESCAPE;
    if ((mode & 2u) != 0) {
        flags |= VRAK_STRING_FNM_DOT_SEPARATOR;
    }
    if ((mode & 4u) != 0) {
        flags |= VRAK_STRING_FNM_CASEFOLD;
    }
    const char sep = (flags & VRAK_STRING_FNM_DOT_SEPARATOR) != 0 ? '.' : '/';
    const int32_t answer = VRAKString_isCommonPattern(first.c_str(), second.c_str(), &flags);
    std::vector<RefToken> p;
    std::vector<RefToken> q;
    if (!tokenize(first, flags, &p) || !tokenize(second, flags, &q)) {
        return 0;
    }
    std::string witness;
    if (commonText(p, q, sep, &witness) && VRAKString_fnmatch(first.c_str(), witness.c_str(), flags) == 0 &&
        VRAKString_fnmatch(second.c_str(), witness.c_str(), flags) == 0 && answer != 0) {
        std::abort(); /* both match the witness, yet judged disjoint */
    }
    return 0;
}
