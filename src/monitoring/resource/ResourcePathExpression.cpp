/* Resource path expressions (ResourcePathExpression.h).
 *
 * A tokenizer is a caller-owned record made per operation: setExpression
 * checks the text whole (length, "///", component count) before it writes
 * the buffer, so a refused expression leaves no tokens. The matching steps
 * move the tokenizer's position and restore it before they return; they
 * keep no state between calls and take no lock. Each visit of a (resource,
 * component) pair spends one step of the tokenizer's budget.
 */
#include "monitoring/resource/ResourcePathExpression.h"

#include <stdio.h>
#include <string.h>

#include "monitoring/resource/ResourceClass.h"
#include "monitoring/resource/Resource_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/string/String.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(ORX_MonitoringOpaqueResourceSeq, ORX_MonitoringOpaqueResource, VALUE)

namespace zeph::monitoring::detail {
namespace {

using Tokenizer = ORX_MonitoringResourceTokenizer;
using Iface = ORX_MonitoringOpaqueResourceInterface;
using Seq = ORX_MonitoringOpaqueResourceSeq;
using Description = ORX_MonitoringOpaqueResourceDescription;

const char kGuidPrefix[] = "GUID(";
constexpr size_t kGuidPrefixLength = sizeof kGuidPrefix - 1;

bool startsWithGuid(const char *token) { return strncmp(token, kGuidPrefix, kGuidPrefixLength) == 0; }

bool isAnyLevel(const char *token) { return strcmp(token, ORX_MONITORING_PATH_EXPRESSION_ANY_LEVEL) == 0; }

bool globMatches(const char *glob, const char *text)
{
    return VRAKString_fnmatch(glob, text, 0) == VRAK_STRING_FNM_MATCH;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/* The 16 bytes of the exact token form, or false. */
bool parseGuidToken(uint8_t out[16], const char *text)
{
    if (text == nullptr || !startsWithGuid(text) || strlen(text) != ORX_MONITORING_GUID_TOKEN_SIZE - 1) {
        return false;
    }
    const char *p = text + kGuidPrefixLength;
    uint8_t guid[16];
    for (int group = 0; group < 4; ++group) {
        for (int b = 0; b < 4; ++b, p += 2) {
            const int hi = hexValue(p[0]);
            const int lo = hexValue(p[1]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            guid[group * 4 + b] = (uint8_t)(hi * 16 + lo);
        }
        if (*p++ != (group < 3 ? '.' : ')')) {
            return false;
        }
    }
    memcpy(out, guid, 16);
    return true;
}

/* Components of the stretch that starts at `from` (just after a "//"):
 * its separators before the next "//", plus one when a "//" follows or the
 * text does not end with "/". */
uint32_t stretchComponents(const char *from)
{
    const char *next = strstr(from, "//");
    const char *end = next != nullptr ? next : from + strlen(from);
    uint32_t k = 0;
    for (const char *p = from; p < end; ++p) {
        k += (*p == '/') ? 1u : 0u;
    }
    if (next != nullptr || (end > from && end[-1] != '/')) {
        ++k;
    }
    return k;
}

/* Rewrites every "//" into "/$" (followed by a "*" component before an odd stretch). The
 * text is at most 1023 characters and each "//" adds at most three, so the
 * result fits the buffer; the bound is checked anyway. */
bool rewriteAnyLevel(char *buffer, size_t size, const char *text)
{
    size_t w = 0;
    const char *p = text;
    for (const char *dd = strstr(p, "//"); dd != nullptr; dd = strstr(p, "//")) {
        const bool odd = (stretchComponents(dd + 2) % 2u) == 1u;
        const size_t head = (size_t)(dd - p) + 1; /* up to and with the first "/" */
        const size_t extra = odd ? 3u : 1u;
        if (w + head + extra >= size) {
            return false;
        }
        memcpy(buffer + w, p, head);
        w += head;
        memcpy(buffer + w, odd ? "$/*" : "$", extra);
        w += extra;
        p = dd + 1; /* the second "/" starts the rest */
    }
    const size_t rest = strlen(p);
    if (w + rest >= size) {
        return false;
    }
    memcpy(buffer + w, p, rest + 1);
    return true;
}

void clearTokens(Tokenizer *t)
{
    t->count = 0;
    t->position = 0;
    t->buffer[0] = '\0';
}

bool spendStep(Tokenizer *t, const char *method)
{
    if (t->steps_left == 0) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_PRECONDITION_TEMPLATE,
                                   "resource path expression matching cannot visit more than %u resources",
                                   ORX_MONITORING_PATH_EXPRESSION_MATCH_STEP_LIMIT);
        return false;
    }
    --t->steps_left;
    return true;
}

void describe(const Iface *iface, void *resource, Description *d)
{
    memset(d, 0, sizeof *d);
    iface->get_description(resource, d);
    d->name[sizeof d->name - 1] = '\0';
}

bool guidTokenEquals(const char *token, const uint8_t guid[16])
{
    char text[ORX_MONITORING_GUID_TOKEN_SIZE];
    DDS_Monitoring_GUID_toStr(guid, text);
    return strcmp(token, text) == 0;
}

bool appendResource(Seq *seq, void *resource)
{
    const int32_t n = ORX_MonitoringOpaqueResourceSeq_get_length(seq);
    if (!ORX_MonitoringOpaqueResourceSeq_ensure_length(seq, n + 1, n + 1 > 8 ? (n + 1) * 2 : 8)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "resource sequence length");
        return false;
    }
    ORX_MonitoringOpaqueResource *slot = ORX_MonitoringOpaqueResourceSeq_get_reference(seq, n);
    if (slot == nullptr) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "resource sequence element reference");
        return false;
    }
    *slot = resource;
    return true;
}

struct Match {
    Seq *out;
    bool *found;
    const Iface *iface;
    Tokenizer *tokenizer;
};

bool matchAnyLevel(const Match &m, void *resource, bool scanSiblings);

/* The matching of the components from the tokenizer's position at one
 * resource and, with scanSiblings, at each following sibling. */
bool matchFromPosition(const Match &m, void *resource, bool scanSiblings)
{
    Tokenizer *t = m.tokenizer;
    if (t->count == 0 || t->position >= t->count) {
        return true;
    }
    if (!spendStep(t, __func__)) {
        return false;
    }
    const char *token = t->tokens[t->position];
    if (isAnyLevel(token)) {
        if (t->position + 1 >= t->count) {
            return true;
        }
        ++t->position;
        const bool ok = matchAnyLevel(m, resource, scanSiblings);
        --t->position;
        return ok;
    }
    Description d;
    describe(m.iface, resource, &d);
    const char *pathName = ORX_Monitoring_resourceClassIdToPathName(d.class_id);
    bool matched = false;
    bool guidMatch = false;
    if (strcmp(pathName, ORX_MONITORING_RESOURCE_CLASS_PATH_NAME_UNKNOWN) != 0 && globMatches(token, pathName) &&
        t->position + 1 < t->count) {
        const char *name = t->tokens[t->position + 1];
        guidMatch = startsWithGuid(name) && guidTokenEquals(name, d.guid);
        matched = guidMatch || globMatches(name, d.name);
    }
    if (matched) {
        if (t->position + 2 < t->count) {
            void *child = m.iface->get_first_child(resource);
            t->position += 2;
            const bool ok = child == nullptr || matchFromPosition(m, child, true);
            t->position -= 2;
            if (!ok) {
                return false;
            }
        } else if (!appendResource(m.out, resource)) {
            return false;
        }
        if (guidMatch) {
            *m.found = true;
            return true;
        }
    }
    if (*m.found || !scanSiblings) {
        return true;
    }
    for (void *s = m.iface->get_next_sibling(resource); s != nullptr && !*m.found; s = m.iface->get_next_sibling(s)) {
        if (!matchFromPosition(m, s, false)) {
            return false;
        }
    }
    return true;
}

/* The components after a "$" at the resource, then at any level below it
 * (and, with scanSiblings, below and at each following sibling). */
bool matchAnyLevel(const Match &m, void *resource, bool scanSiblings)
{
    bool ok = matchFromPosition(m, resource, false);
    if (ok && !*m.found) {
        void *child = m.iface->get_first_child(resource);
        ok = child == nullptr || matchAnyLevel(m, child, true);
    }
    if (ok && scanSiblings) {
        for (void *s = m.iface->get_next_sibling(resource); s != nullptr && ok && !*m.found;
             s = m.iface->get_next_sibling(s)) {
            ok = matchAnyLevel(m, s, false);
        }
    }
    if (!ok) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "matching resources");
    }
    return ok;
}

/* The token as a name glob or a GUID text, in the tree below and at the
 * resource (and its following siblings with scanSiblings). */
bool findByNameOrGuid(Seq *out, const char *token, const Iface *iface, void *resource, bool scanSiblings, Tokenizer *t)
{
    if (!spendStep(t, __func__)) {
        return false;
    }
    Description d;
    describe(iface, resource, &d);
    const bool isGuid = startsWithGuid(token);
    const bool matched = isGuid ? guidTokenEquals(token, d.guid) : globMatches(token, d.name);
    if (matched && !appendResource(out, resource)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "opaque resource to sequence");
    }
    if (matched && isGuid) {
        return true;
    }
    bool ok = true;
    void *child = iface->get_first_child(resource);
    if (child != nullptr) {
        ok = findByNameOrGuid(out, token, iface, child, true, t);
    }
    const auto done = [&] { return isGuid && ORX_MonitoringOpaqueResourceSeq_get_length(out) > 0; };
    if (ok && scanSiblings && !done()) {
        for (void *s = iface->get_next_sibling(resource); s != nullptr && ok && !done();
             s = iface->get_next_sibling(s)) {
            ok = findByNameOrGuid(out, token, iface, s, false, t);
        }
    }
    if (!ok) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "resource by name or GUID");
    }
    return ok;
}

void *rootAt(Seq *roots, int32_t i) { return *ORX_MonitoringOpaqueResourceSeq_get_reference(roots, i); }

/* //X with X a GUID token and a find operation: the one resource, looked up
 * from the first root. 1 found (appended), 0 not found, -1 error. */
int lookUpGuidToken(Seq *out, const char *token, const Iface *iface, Seq *roots, const char *method)
{
    uint8_t guid[16];
    if (!DDS_Monitoring_GUID_fromStr(guid, token)) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "GUID from token %s", token);
        return -1;
    }
    void *found = iface->find_by_guid(rootAt(roots, 0), guid);
    if (found == nullptr) {
        return 0;
    }
    if (!appendResource(out, found)) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "opaque resource to sequence");
        return -1;
    }
    return 1;
}

bool matchEveryRoot(Seq *out, const Iface *iface, Seq *roots, Tokenizer *t)
{
    bool found = false;
    const Match m{out, &found, iface, t};
    const int32_t n = ORX_MonitoringOpaqueResourceSeq_get_length(roots);
    for (int32_t i = 0; i < n; ++i) {
        t->position = 0;
        if (!matchFromPosition(m, rootAt(roots, i), false)) {
            return false;
        }
    }
    return true;
}

bool copyAll(Seq *out, Seq *from)
{
    const int32_t n = ORX_MonitoringOpaqueResourceSeq_get_length(from);
    for (int32_t i = 0; i < n; ++i) {
        if (!appendResource(out, rootAt(from, i))) {
            return false;
        }
    }
    return true;
}

/* The //X form of the resource matching. */
bool matchAnyLevelName(Seq *out, const Iface *iface, Seq *roots, Tokenizer *t, const char *method)
{
    const char *x = t->tokens[2];
    if (startsWithGuid(x) && iface->find_by_guid != nullptr) {
        const int r = lookUpGuidToken(out, x, iface, roots, method);
        if (r != 0) {
            return r > 0;
        }
    }
    const int32_t n = ORX_MonitoringOpaqueResourceSeq_get_length(roots);
    for (int32_t i = 0; i < n; ++i) {
        if (!findByNameOrGuid(out, x, iface, rootAt(roots, i), false, t)) {
            ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "resource by name or GUID");
            return false;
        }
    }
    return true;
}

/* A tokenizer for the operation and the result emptied; null on failure. */
Tokenizer *startOperation(Seq *out, const char *expression, const char *method)
{
    Tokenizer *t = ORX_MonitoringResourceTokenizer_new(expression);
    if (t == nullptr) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "ORX_MonitoringResourceTokenizer");
        return nullptr;
    }
    if (!ORX_MonitoringOpaqueResourceSeq_set_length(out, 0)) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "resource sequence length to 0");
        ORX_MonitoringResourceTokenizer_delete(t);
        return nullptr;
    }
    return t;
}

/* The application-level part of the application matching. */
bool matchApplications(Seq *out, const Iface *iface, Seq *apps, Tokenizer *t, const char *method)
{
    if (isAnyLevel(t->tokens[0])) {
        if (t->count < 3) {
            return true;
        }
        const char *second = t->tokens[1];
        if (strcmp(second, "*") == 0) {
            const char *x = t->tokens[2];
            if (startsWithGuid(x) && iface->find_by_guid != nullptr) {
                const int r = lookUpGuidToken(out, x, iface, apps, method);
                if (r != 0) {
                    return r > 0;
                }
            }
            return copyAll(out, apps);
        }
        if (strcmp(second, "applications") != 0) {
            if (!copyAll(out, apps)) {
                ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "root resource sequence");
                return false;
            }
            return true;
        }
    }
    /* Only the application level: one pair, after the "$" if there is one. */
    const uint32_t cut = isAnyLevel(t->tokens[0]) ? 3u : 2u;
    if (t->count > cut) {
        t->count = cut;
    }
    if (!matchEveryRoot(out, iface, apps, t)) {
        ORX_MONITORING_UTILS_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "matching resources");
        return false;
    }
    return true;
}

/* A one-element sequence of roots over `root`'s storage. */
bool loanOne(Seq *seq, void **root)
{
    return ORX_MonitoringOpaqueResourceSeq_initialize(seq) &&
           ORX_MonitoringOpaqueResourceSeq_loan_contiguous(seq, root, 1, 1);
}

const char *const kClassExpressions[] = {
    "//applications/*", "//domain_participants/*", "//subscribers/*", "//publishers/*", "//topics/*",
    "//types/*",        "//data_readers/*",        "//data_writers/*"};

/* -1: not one of the eight class expressions; otherwise whether the class
 * of the resource is the one it names. */
int matchClassExpression(const char *expression, uint32_t classId)
{
    for (const char *e : kClassExpressions) {
        if (strcmp(expression, e) == 0) {
            const char *pathName = ORX_Monitoring_resourceClassIdToPathName(classId);
            return strncmp(expression + 2, pathName, strlen(pathName)) == 0 ? 1 : 0;
        }
    }
    return -1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

void DDS_Monitoring_GUID_toStr(const uint8_t guid[16], char buffer[ORX_MONITORING_GUID_TOKEN_SIZE]) noexcept
{
    snprintf(buffer, ORX_MONITORING_GUID_TOKEN_SIZE, ORX_MONITORING_GUID_TOKEN_FORMAT,
             ORX_MONITORING_GUID_TEXT_ARGS(guid));
}

int32_t DDS_Monitoring_GUID_fromStr(uint8_t guid[16], const char *text) noexcept
{
    if (guid == nullptr || !parseGuidToken(guid, text)) {
        ORX_MONITORING_UTILS_REFUSAL(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "resource GUID '%.64s'",
                                     text != nullptr ? text : "");
        return 0;
    }
    return 1;
}

/* ---- Tokenizer ----------------------------------------------------------- */

ORX_MonitoringResourceTokenizer *ORX_MonitoringResourceTokenizer_new(const char *expression) noexcept
{
    ORX_MonitoringResourceTokenizer *t = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&t, struct ORX_MonitoringResourceTokenizer)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "ORX_MonitoringResourceTokenizer");
        return nullptr;
    }
    t->steps_left = ORX_MONITORING_PATH_EXPRESSION_MATCH_STEP_LIMIT;
    if (expression != nullptr && !ORX_MonitoringResourceTokenizer_setExpression(t, expression)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "resource path expression: %.64s",
                                   expression);
        ORXOsapiHeap_freeStructure(t);
        return nullptr;
    }
    return t;
}

void ORX_MonitoringResourceTokenizer_delete(ORX_MonitoringResourceTokenizer *tokenizer) noexcept
{
    if (tokenizer != nullptr) {
        ORXOsapiHeap_freeStructure(tokenizer);
    }
}

int32_t ORX_MonitoringResourceTokenizer_setExpression(ORX_MonitoringResourceTokenizer *t,
                                                      const char *expression) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResourceTokenizer_setExpression";
    if (t == nullptr) {
        return 0;
    }
    clearTokens(t);
    if (expression == nullptr) {
        return 1;
    }
    if (strnlen(expression, ORX_MONITORING_PATH_EXPRESSION_LENGTH_MAX + 1) >
        ORX_MONITORING_PATH_EXPRESSION_LENGTH_MAX) {
        ORX_MONITORING_UTILS_REFUSAL(METHOD, ORX_LOG_PRECONDITION_TEMPLATE,
                                     "resource path expression length cannot be greater than %zu",
                                     (size_t)ORX_MONITORING_PATH_EXPRESSION_LENGTH_MAX);
        return 0;
    }
    if (strstr(expression, "///") != nullptr) {
        ORX_MONITORING_UTILS_REFUSAL(METHOD, ORX_LOG_PRECONDITION_TEMPLATE,
                                     "resource path expression \"%.64s\" cannot have more than two consecutive '/'",
                                     expression);
        return 0;
    }
    if (!rewriteAnyLevel(t->buffer, sizeof t->buffer, expression)) {
        clearTokens(t);
        return 0;
    }
    char *save = nullptr;
    for (char *token = VRAKString_strToken(t->buffer, "/", &save); token != nullptr;
         token = VRAKString_strToken(nullptr, "/", &save)) {
        if (t->count == ORX_MONITORING_PATH_EXPRESSION_TOKEN_MAX) {
            ORX_MONITORING_UTILS_REFUSAL(METHOD, ORX_LOG_PRECONDITION_TEMPLATE,
                                         "number of components in resource path expression cannot be greater than %d",
                                         ORX_MONITORING_PATH_EXPRESSION_TOKEN_MAX);
            clearTokens(t);
            return 0;
        }
        t->tokens[t->count++] = token;
    }
    return 1;
}

const char *ORX_MonitoringResourceTokenizer_getFirstToken(ORX_MonitoringResourceTokenizer *t) noexcept
{
    if (t == nullptr || t->count == 0) {
        return nullptr;
    }
    t->position = 0;
    return t->tokens[0];
}

const char *ORX_MonitoringResourceTokenizer_getLastToken(ORX_MonitoringResourceTokenizer *t) noexcept
{
    if (t == nullptr || t->count == 0) {
        return nullptr;
    }
    t->position = t->count - 1;
    return t->tokens[t->position];
}

const char *ORX_MonitoringResourceTokenizer_getNextToken(ORX_MonitoringResourceTokenizer *t) noexcept
{
    if (t == nullptr || t->position + 1 >= t->count) {
        return nullptr;
    }
    return t->tokens[++t->position];
}

const char *ORX_MonitoringResourceTokenizer_getPrevToken(ORX_MonitoringResourceTokenizer *t) noexcept
{
    if (t == nullptr || t->position == 0 || t->count == 0) {
        return nullptr;
    }
    return t->tokens[--t->position];
}

const char *ORX_MonitoringResourceTokenizer_getCurrentToken(const ORX_MonitoringResourceTokenizer *t) noexcept
{
    return (t == nullptr || t->position >= t->count) ? nullptr : t->tokens[t->position];
}

uint32_t ORX_MonitoringResourceTokenizer_getTokenCount(const ORX_MonitoringResourceTokenizer *t) noexcept
{
    return t == nullptr ? 0 : t->count;
}

/* ---- Matching ------------------------------------------------------------ */

int32_t ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(
    ORX_MonitoringOpaqueResourceSeq *out, const char *expression, const ORX_MonitoringOpaqueResourceInterface *iface,
    ORX_MonitoringOpaqueResourceSeq *roots) noexcept
{
    static const char *const METHOD = "ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence";
    if (out == nullptr || iface == nullptr || roots == nullptr) {
        return 0;
    }
    if (ORX_MonitoringOpaqueResourceSeq_get_length(roots) == 0) {
        return 1;
    }
    ORX_MonitoringResourceTokenizer *t = startOperation(out, expression, METHOD);
    if (t == nullptr) {
        return 0;
    }
    bool ok = true;
    if (t->count == 0 || (isAnyLevel(t->tokens[0]) && t->count < 3)) {
        ok = true;
    } else if (t->count == 3 && isAnyLevel(t->tokens[0]) && strcmp(t->tokens[1], "*") == 0) {
        ok = matchAnyLevelName(out, iface, roots, t, METHOD);
    } else if (!matchEveryRoot(out, iface, roots, t)) {
        ORX_MONITORING_UTILS_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "matching resources");
        ok = false;
    }
    ORX_MonitoringResourceTokenizer_delete(t);
    return ok ? 1 : 0;
}

int32_t ORX_Monitoring_getMatchingResourcesToPathExpression(ORX_MonitoringOpaqueResourceSeq *out,
                                                            const char *expression,
                                                            const ORX_MonitoringOpaqueResourceInterface *iface,
                                                            void *root) noexcept
{
    void *storage = root;
    ORX_MonitoringOpaqueResourceSeq roots;
    memset(&roots, 0, sizeof roots);
    if (!loanOne(&roots, &storage)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "root resource sequence length to 1");
        return 0;
    }
    const int32_t ok = ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(out, expression, iface, &roots);
    if (!ok) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "matching resources");
    }
    ORX_MonitoringOpaqueResourceSeq_unloan(&roots);
    ORX_MonitoringOpaqueResourceSeq_finalize(&roots);
    return ok;
}

int32_t ORX_Monitoring_isResourceMatchingPathExpression(int32_t *match, void *resource, const char *expression,
                                                        const ORX_MonitoringOpaqueResourceInterface *iface,
                                                        void *root) noexcept
{
    static const char *const METHOD = "ORX_Monitoring_isResourceMatchingPathExpression";
    if (match == nullptr || resource == nullptr || iface == nullptr) {
        return 0;
    }
    *match = 0;
    const char *text = expression != nullptr ? expression : "";
    Description d;
    describe(iface, resource, &d);
    if (strcmp(text, "//*") == 0) {
        *match = 1;
        return 1;
    }
    const int byClass = matchClassExpression(text, d.class_id);
    if (byClass >= 0) {
        *match = byClass;
        return 1;
    }
    ORX_MonitoringOpaqueResourceSeq found;
    memset(&found, 0, sizeof found);
    ORX_MonitoringOpaqueResourceSeq_initialize(&found);
    if (!ORX_Monitoring_getMatchingResourcesToPathExpression(&found, text, iface, root)) {
        ORX_MONITORING_UTILS_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "matching resources");
        ORX_MonitoringOpaqueResourceSeq_finalize(&found);
        return 0;
    }
    const int32_t n = ORX_MonitoringOpaqueResourceSeq_get_length(&found);
    for (int32_t i = 0; i < n && !*match; ++i) {
        Description other;
        describe(iface, rootAt(&found, i), &other);
        *match = memcmp(other.guid, d.guid, 16) == 0 ? 1 : 0;
    }
    ORX_MonitoringOpaqueResourceSeq_finalize(&found);
    return 1;
}

int32_t ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(
    ORX_MonitoringOpaqueResourceSeq *out, const char *expression, const ORX_MonitoringOpaqueResourceInterface *iface,
    ORX_MonitoringOpaqueResourceSeq *applications) noexcept
{
    static const char *const METHOD = "ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence";
    if (out == nullptr || iface == nullptr || applications == nullptr) {
        return 0;
    }
    if (ORX_MonitoringOpaqueResourceSeq_get_length(applications) == 0) {
        return 1;
    }
    ORX_MonitoringResourceTokenizer *t = startOperation(out, expression, METHOD);
    if (t == nullptr) {
        return 0;
    }
    const bool ok = t->count == 0 || matchApplications(out, iface, applications, t, METHOD);
    ORX_MonitoringResourceTokenizer_delete(t);
    return ok ? 1 : 0;
}

int32_t ORX_Monitoring_isMatchingApplicationToPathExpression(int32_t *match, const char *expression,
                                                             const ORX_MonitoringOpaqueResourceInterface *iface,
                                                             void *application) noexcept
{
    if (match == nullptr) {
        return 0;
    }
    *match = 0;
    void *storage = application;
    ORX_MonitoringOpaqueResourceSeq apps;
    ORX_MonitoringOpaqueResourceSeq found;
    memset(&apps, 0, sizeof apps);
    memset(&found, 0, sizeof found);
    ORX_MonitoringOpaqueResourceSeq_initialize(&found);
    if (!loanOne(&apps, &storage)) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "root resource sequence length to 1");
        return 0;
    }
    const int32_t ok =
        ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(&found, expression, iface, &apps);
    if (ok) {
        *match = ORX_MonitoringOpaqueResourceSeq_get_length(&found) > 0 ? 1 : 0;
    } else {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "matching resources");
    }
    ORX_MonitoringOpaqueResourceSeq_unloan(&apps);
    ORX_MonitoringOpaqueResourceSeq_finalize(&apps);
    ORX_MonitoringOpaqueResourceSeq_finalize(&found);
    return ok;
}

int32_t ORX_Monitoring_matchAllGuidInExpression(int32_t *match, const char *expression,
                                                const ORX_MonitoringOpaqueResourceInterface *iface, void *root) noexcept
{
    static const char *const METHOD = "ORX_Monitoring_matchAllGuidInExpression";
    if (match == nullptr || iface == nullptr) {
        return 0;
    }
    ORX_MonitoringResourceTokenizer *t = ORX_MonitoringResourceTokenizer_new(expression);
    if (t == nullptr) {
        ORX_MONITORING_UTILS_ERROR(METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "ORX_MonitoringResourceTokenizer");
        return 0;
    }
    if (t->count == 0) {
        ORX_MonitoringResourceTokenizer_delete(t);
        return 1;
    }
    uint32_t p = t->count;
    while (p > 0 && !ORX_Monitoring_isTokenGuid(t->tokens[p - 1])) {
        --p;
    }
    bool ok = true;
    if (p == 0) {
        *match = 1;
    } else {
        t->count = p;
        void *storage = root;
        ORX_MonitoringOpaqueResourceSeq roots;
        ORX_MonitoringOpaqueResourceSeq found;
        memset(&roots, 0, sizeof roots);
        memset(&found, 0, sizeof found);
        ORX_MonitoringOpaqueResourceSeq_initialize(&found);
        ok = loanOne(&roots, &storage) && matchEveryRoot(&found, iface, &roots, t);
        if (ok) {
            *match = ORX_MonitoringOpaqueResourceSeq_get_length(&found) > 0 ? 1 : 0;
        } else {
            ORX_MONITORING_UTILS_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "resources matching with the expression's \"%.64s\" GUID", expression);
        }
        ORX_MonitoringOpaqueResourceSeq_unloan(&roots);
        ORX_MonitoringOpaqueResourceSeq_finalize(&roots);
        ORX_MonitoringOpaqueResourceSeq_finalize(&found);
    }
    ORX_MonitoringResourceTokenizer_delete(t);
    return ok ? 1 : 0;
}

int32_t ORX_Monitoring_isTokenGuid(const char *token) noexcept
{
    if (token == nullptr || !startsWithGuid(token)) {
        return 0;
    }
    uint8_t guid[16];
    if (!parseGuidToken(guid, token)) {
        /* A token of a remote request: rate-limited with the other refusals. */
        ORX_MONITORING_UTILS_REFUSAL(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "GUID from string %.64s", token);
        return 0;
    }
    return 1;
}

int32_t ORX_Monitoring_isLastTokenGuid(const char *expression) noexcept
{
    const char *last = VRAKString_getLastToken(expression, '/');
    if (last == nullptr) {
        ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "last token");
        return 0;
    }
    return ORX_Monitoring_isTokenGuid(last);
}
