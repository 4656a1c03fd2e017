/* Content-filter matching of writer sessions (PsFilterMatch.h).
 *
 * The per-session results belong to the match record; their buffer is
 * taken from the pool on the first evaluation and kept while the reader
 * has a filter. The channel count arrives with a remote writer's
 * announcement, so it is checked against the buffer's capacity before any
 * entry is written.
 */
#include "pres/psService/records/PsFilterMatch.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/string/SqlFilter.h"

// Every message carries the name of the public entry point, including those from the helpers
// below, so one evaluation can be followed under a single method name. The ## before __VA_ARGS__
// drops the comma for a template without arguments.
#define PSF_LOG(LEVEL, WORKER, TMPL, ...)                                                                              \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), "PRESPsService_hasMatchingFilter", (TMPL),    \
                      ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_SESSION_ACTIVITY_us[1];
// The extern declaration above is needed: a const object at namespace scope in C++ otherwise has
// internal linkage, and other translation units could not link to this template.
const struct ORXLogMessage PRES_LOG_PS_SERVICE_SESSION_ACTIVITY_us[1] = {{0x20D1403u, "session %u %s\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

bool isEmpty(const char *text) { return text == nullptr || text[0] == '\0'; }

void logSession(VRAKWorker *worker, int32_t session, const char *text)
{
    PSF_LOG(ORX_LOG_BIT_DEBUG, worker, PRES_LOG_PS_SERVICE_SESSION_ACTIVITY_us, (unsigned)session, text);
}

/* The results' buffer, taken from the pool when there is none; null
 * (logged) when the pool has none. */
PRESPsSessionFilterResult *resultBuffer(const PRESPsFilterCheck *check, VRAKWorker *worker)
{
    // A buffer from an earlier evaluation is reused and its verdicts are overwritten. Capacity is
    // recorded only when a buffer is taken, so it describes the buffer held and not the current
    // sessionCapacity. A null pool ends like an exhausted one.
    PRESPsMatchFilterResults *r = check->results;
    if (r->buffer != nullptr) return r->buffer;
    void *buffer = check->pool != nullptr ? VRAKFastBufferPool_getBuffer(check->pool) : nullptr;
    if (buffer == nullptr) {
        PSF_LOG(ORX_LOG_BIT_ERROR, worker, PRES_LOG_GET_BUFFER_FAILURE_s, "pres match locator filter");
        return nullptr;
    }
    r->buffer = static_cast<PRESPsSessionFilterResult *>(buffer);
    r->capacity = check->sessionCapacity;
    return r->buffer;
}

/* The verdict of one channel. */
int32_t evaluateChannel(const PRESPsFilterCheck *check, int32_t channel, VRAKWorker *worker)
{
    // A missing expression array means that no channel has an expression, so every channel is then
    // accepted below.
    const char *expression = check->writer->expressions != nullptr ? check->writer->expressions[channel] : nullptr;
    const PRESContentFilterProperty *reader = check->reader;
    // An empty filter on either side excludes nothing, so the verdict is 1 without parsing any
    // SQL.
    if (isEmpty(expression) || isEmpty(reader->filterExpression)) {
        logSession(worker, channel, "Set filter TRUE (empty expressions)");
        return 1;
    }
    VRAKUnicodeNormalizationKind normalization = VRAK_UNICODE_NORMALIZATION_NFC;
    VRAKCharacterEncodingKind encoding = VRAK_CHARACTER_ENCODING_UTF8;
    int32_t escaped = 1;
    if (check->participant != nullptr) {
        normalization = PRESParticipant_getUnicodeNormalizationKind(check->participant);
        encoding = PRESParticipant_getCharacterEncodingKind(check->participant);
        escaped = PRESParticipant_sqlFilterSupportsEscapedCharacters(check->participant, worker);
    }
    // The count is forced to 0 when there is no parameter array, so a stale count cannot make the
    // evaluator read through null.
    const VRAKStringSQLParameterList parameters = {reinterpret_cast<const char *>(reader->parameters),
                                                   reader->parameters != nullptr ? reader->parameterCount : 0};
    // The result is reduced to exactly 1 or 0 because the caller tests accepted == 1, not merely
    // non-zero.
    const int32_t verdict = VRAKString_hasIntersectingFilter(expression, reader->filterExpression, ' ', &parameters,
                                                             encoding, normalization, escaped)
                                ? 1
                                : 0;
    logSession(worker, channel, verdict ? "Set filter TRUE (intersection)" : "Set filter FALSE (intersection)");
    return verdict;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Capacity and count are cleared together with the pointer, so the next evaluation takes a new
// buffer and records its capacity again. A second call finds a null buffer and returns nothing
// twice.
void PRESPsMatchFilterResults_finalize(struct PRESPsMatchFilterResults *results,
                                       struct VRAKFastBufferPool *pool) noexcept
{
    if (results->buffer != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, results->buffer);
    results->buffer = nullptr;
    results->capacity = 0;
    results->count = 0;
}

// The cheap exits come first: only a writer with channels and a reader with a filter of the same
// name cause a buffer to be taken and expressions to be evaluated.
int32_t PRESPsService_hasMatchingFilter(const struct PRESPsFilterCheck *check, struct VRAKWorker *worker) noexcept
{
    const PRESPsWriterChannelFilters *writer = check->writer;
    if (writer == nullptr || writer->channelCount <= 0) return PRES_PS_FILTER_NO_WRITER_FILTER;
    const PRESContentFilterProperty *reader = check->reader;
    // Only a null expression counts as no filter here. An empty string goes on, keeps the buffer
    // and is accepted channel by channel in evaluateChannel.
    if (reader == nullptr || reader->filterExpression == nullptr) {
        PRESPsMatchFilterResults_finalize(check->results, check->pool);
        return PRES_PS_FILTER_NO_READER_FILTER;
    }
    // Null names are compared as empty strings, so two unnamed filters count as the same class and
    // strcmp never sees null.
    const char *writerName = writer->filterName != nullptr ? writer->filterName : "";
    const char *readerName = reader->filterName != nullptr ? reader->filterName : "";
    if (strcmp(writerName, readerName) != 0) {
        logSession(worker, 0, "Set filter TRUE (different filter names)");
        return PRES_PS_FILTER_DIFFERENT_NAMES;
    }
    PRESPsSessionFilterResult *results = resultBuffer(check, worker);
    bool anyAccepted = false;
    // This must come before count is set and the loop writes. With a capacity of 4, a count of 4
    // passes and 5 is refused. Clearing results leads to the same no-intersection ending as a
    // failed buffer request.
    if (results != nullptr && writer->channelCount > check->results->capacity) {
        PSF_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "writer channel count above the session capacity");
        PRESPsMatchFilterResults_finalize(check->results, check->pool);
        results = nullptr;
    }
    if (results != nullptr) {
        check->results->count = writer->channelCount;
        // The loop does not stop at the first accepted channel, because each session needs its own
        // verdict. Verdicts 0, 1, 0 leave count at 3 and give PRES_PS_FILTER_INTERSECTION.
        for (int32_t i = 0; i < writer->channelCount; ++i) {
            results[i].accepted = evaluateChannel(check, i, worker);
            anyAccepted = anyAccepted || results[i].accepted == 1;
        }
    }
    if (anyAccepted) return PRES_PS_FILTER_INTERSECTION;
    PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PS_SERVICE, worker,
                           "PRESPsService_hasMatchingFilter", ORX_LOG_FILTER_INCOMPATIBLE_TEMPLATE,
                           "No intersection of writer filter and reader filter\n");
    return PRES_PS_FILTER_NO_INTERSECTION;
}

int32_t PRESPsService_copyReachableLocators(struct ORXNetioLocator *out,
                                            const struct PRESPsRemoteUnicastLocatorQos *list) noexcept
{
    // The range check protects both arrays, since n indexes the locators as well as
    // lossProbability. inUse is not consulted; the count alone decides.
    const int32_t n = list->qos.list.count;
    if (n < 0 || n > PRES_LOCATOR_LIST_MAX) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Kept locators are packed without gaps. Loss values 0.0, 1.0, 0.5 put locators 0 and 2
        // into out[0] and out[1] and give 2. A NaN fails the comparison and is skipped.
        if (list->lossProbability[i] < 1.0f) out[count++] = list->qos.list.locators[i];
    }
    return count;
}
