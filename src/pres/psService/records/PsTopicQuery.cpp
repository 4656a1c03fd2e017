/* Topic-query selections and the parts of a query's text both sides read
 * (PsTopicQuery.h). No state beyond the caller's records. */
#include "pres/psService/records/PsTopicQuery.h"

#include <ctype.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/psService/records/PsService_impl.h"

namespace {

const char *const kSelectionCopy = "PRESTopicQuerySelection_copy";

/* An owned copy of text (null stays null); false (logged) when the heap
 * refuses. */
bool duplicateString(char **out, const char *text) noexcept
{
    *out = nullptr;
    if (text == nullptr) return true;
    const size_t length = strlen(text);
    if (!ORXOsapiHeap_allocateString(out, length)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, kSelectionCopy, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                              (int)length);
        *out = nullptr;
        return false;
    }
    memcpy(*out, text, length + 1);
    return true;
}

const char *skipBlanks(const char *p) noexcept
{
    while (*p != '\0' && isspace((unsigned char)*p)) ++p;
    return p;
}

/* p past word when the text at p is word (any letter case), else null. */
const char *skipWord(const char *p, const char *word) noexcept
{
    const size_t n = strlen(word);
    return strncasecmp(p, word, n) == 0 ? p + n : nullptr;
}

} // namespace

void PRESTopicQuerySelection_initialize(PRESTopicQuerySelection *selection) noexcept
{
    selection->filterClassName = nullptr;
    selection->filterExpression = nullptr;
    PRESSequenceString_initialize(&selection->filterParameters);
    selection->kind = PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT;
}

void PRESTopicQuerySelection_finalize(PRESTopicQuerySelection *selection) noexcept
{
    if (selection->filterClassName != nullptr) ORXOsapiHeap_freeString(selection->filterClassName);
    if (selection->filterExpression != nullptr) ORXOsapiHeap_freeString(selection->filterExpression);
    PRESSequenceString_finalize(&selection->filterParameters);
    PRESTopicQuerySelection_initialize(selection);
}

/* The copy is built aside and takes the destination's place only whole:
 * a failure leaves the destination empty, never holding a mix of old and
 * new strings. */
int32_t PRESTopicQuerySelection_copy(PRESTopicQuerySelection *destination,
                                     const PRESTopicQuerySelection *source) noexcept
{
    PRESTopicQuerySelection copy;
    PRESTopicQuerySelection_initialize(&copy);
    PRESTopicQuerySelection_finalize(destination);
    if (!duplicateString(&copy.filterClassName, source->filterClassName) ||
        !duplicateString(&copy.filterExpression, source->filterExpression)) {
        PRESTopicQuerySelection_finalize(&copy);
        return 0;
    }
    if (!PRESSequenceString_isWellFormed(&source->filterParameters) ||
        (source->filterParameters.length > 0 &&
         !PRESSequenceString_copy(&copy.filterParameters, &source->filterParameters))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, kSelectionCopy, ORX_LOG_ANY_FAILURE_s, "copy StringSeq");
        PRESTopicQuerySelection_finalize(&copy);
        return 0;
    }
    copy.kind = source->kind;
    *destination = copy;
    return 1;
}

const char *PRESTopicQuery_stripAliveInstanceStateCondition(const char *expression) noexcept
{
    if (expression == nullptr) return nullptr;
    const char *p = skipWord(skipBlanks(expression), "@instance_state");
    if (p == nullptr) return nullptr;
    p = skipBlanks(p);
    if (*p != '=') return nullptr;
    p = skipWord(skipBlanks(p + 1), "alive");
    /* "alive" must end the word: "alive_x" or "alivex" is another name */
    if (p == nullptr || (*p != '\0' && !isspace((unsigned char)*p))) return nullptr;
    p = skipBlanks(p);
    if (*p == '\0') return p;
    const char *rest = skipWord(p, "and");
    if (rest == nullptr || (*rest != '\0' && !isspace((unsigned char)*rest) && *rest != '(')) return nullptr;
    return rest;
}

int32_t PRESTopicQuerySelection_getParameters(const PRESTopicQuerySelection *selection, const char **parameters,
                                              int32_t max) noexcept
{
    const PRESSequenceString *seq = &selection->filterParameters;
    if (seq->buffer == nullptr) return 0;
    int32_t count = 0;
    uint32_t offset = 0;
    while (offset < seq->length && offset < seq->maximum) {
        const char *s = seq->buffer + offset;
        const uint32_t room = (seq->length < seq->maximum ? seq->length : seq->maximum) - offset;
        const void *nul = memchr(s, '\0', room);
        if (nul == nullptr || *s == '\0') break;
        if (count < max && parameters != nullptr) parameters[count] = s;
        ++count;
        offset += (uint32_t)((const char *)nul - s) + 1u;
    }
    return count;
}
