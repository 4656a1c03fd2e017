/* Writer protocol statuses gathered from the protocol writer services:
 * the best-effort and reliable writers of every session of the writer. */
#include <stddef.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/srw/SrWriterServiceStatistics.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/records/PsWriter_impl.h"

using zeph::pres::detail::WriterAccess;

namespace {

bool writerIsReliable(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
}

/* The best-effort writer takes part unless a reliable writer bypasses it. */
bool usesBestEffortService(const PRESPsServiceWriterRW *rw) noexcept
{
    return !writerIsReliable(rw) || rw->bestEffortServiceBypass == 0;
}

/* Adds the paired counters and the pushed-fragment counters of from; the
 * reliable writer's own values (send window, sequence numbers) are not
 * sums and stay with the caller. */
template <typename Statistics>
void addCounters(Statistics *to, const Statistics &from) noexcept
{
    int64_t *t = &to->samplesPushedCount;
    const int64_t *f = &from.samplesPushedCount;
    for (int32_t i = 0; i < COMMEND_WRITER_SERVICE_STATISTICS_PAIRED_COUNTERS; ++i) t[i] += f[i];
    to->fragmentsPushedCount += from.fragmentsPushedCount;
    to->fragmentsPushedBytes += from.fragmentsPushedBytes;
}

/* One service's statistics for one session, through get. */
struct SessionGet {
    COMMENDWriterService *service;
    const VRAKWeakReference *ref;
    const char *step;
};

/* Hands accumulate what get reports for every session of the writer: the
 * best-effort writer's (unless bypassed) and, for a reliable writer, the
 * reliable writer's, each read into a fresh empty record. accumulate is
 * told which record is session 0's reliable writer's. */
template <typename Statistics, typename Get, typename Accumulate>
int32_t sumOverSessions(PRESPsServiceWriterRW *rw, Get get, Accumulate accumulate, const char *method,
                        const char *bestEffortStep, const char *reliableStep, VRAKWorker *worker) noexcept
{
    const PRESPsService *service = rw->entity->service;
    const bool reliable = writerIsReliable(rw);
    for (int32_t i = 0; i < rw->commendWriterRefCount; ++i) {
        const PRESPsServiceCommendWriterRef &refs = rw->commendWriterRefs[i];
        SessionGet parts[2] = {
            {usesBestEffortService(rw) ? service->bestEffortWriterService : nullptr, &refs.bestEffort, bestEffortStep},
            {reliable ? service->reliableWriterService : nullptr, &refs.reliable, reliableStep},
        };
        for (const SessionGet &part : parts) {
            if (part.service == nullptr) continue;
            Statistics one;
            memset(&one, 0, sizeof(one));
            if (!get(part.service, &one, part.ref)) {
                PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, part.step);
                return 0;
            }
            accumulate(one, i == 0 && &part == &parts[1]);
        }
    }
    return 1;
}

/* Adds the summed counters of one and, from session 0's reliable writer,
 * its own values. */
template <typename Statistics>
auto addWithReliableValues(Statistics *status) noexcept
{
    return [status](const Statistics &one, bool sessionZeroReliable) {
        addCounters(status, one);
        if (sessionZeroReliable) {
            memcpy(status->reliableWriterCounters, one.reliableWriterCounters, sizeof(status->reliableWriterCounters));
        }
    };
}

/* Session 0 only: the caller's record to the best-effort writer and an
 * empty one to the reliable writer, so that a get, which adds the two,
 * reports the values set. A reliable writer that bypasses the best-effort
 * writer keeps the caller's record in the reliable writer. */
template <typename Statistics, typename Set>
int32_t storeInSessionZero(PRESPsServiceWriterRW *rw, const Statistics *status, Set set, const char *method,
                           const char *bestEffortStep, const char *reliableStep, VRAKWorker *worker) noexcept
{
    if (rw->commendWriterRefCount < 1) return 1;
    const PRESPsService *service = rw->entity->service;
    const PRESPsServiceCommendWriterRef &refs = rw->commendWriterRefs[0];
    const bool bestEffort = usesBestEffortService(rw);
    if (bestEffort && service->bestEffortWriterService != nullptr &&
        !set(service->bestEffortWriterService, status, &refs.bestEffort)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, bestEffortStep);
        return 0;
    }
    if (!writerIsReliable(rw) || service->reliableWriterService == nullptr) return 1;
    Statistics empty;
    memset(&empty, 0, sizeof(empty));
    if (!set(service->reliableWriterService, bestEffort ? &empty : status, &refs.reliable)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, reliableStep);
        return 0;
    }
    return 1;
}

/* The per-destination counters travel through the services' by-locator
 * slots in a matched-subscription record: the counters both records name
 * alike, and the pulled-fragment and NACK_FRAG counts and bytes, which the
 * reliable writer keeps where its own matched-subscription record has them
 * (the first four reserved words of the common record). */
// clang-format off
#define PSW_LOCATOR_COUNTERS(X)                                                                                        \
    X(samplesPushedCount) X(samplesPushedCountChange) X(samplesPushedBytes) X(samplesPushedBytesChange)               \
    X(samplesFilteredCount) X(samplesFilteredCountChange) X(samplesFilteredBytes) X(samplesFilteredBytesChange)       \
    X(heartbeatsSentCount) X(heartbeatsSentCountChange) X(heartbeatsSentBytes) X(heartbeatsSentBytesChange)           \
    X(samplesPulledCount) X(samplesPulledCountChange) X(samplesPulledBytes) X(samplesPulledBytesChange)               \
    X(gapsSentCount) X(gapsSentCountChange) X(gapsSentBytes) X(gapsSentBytesChange)                                   \
    X(fragmentsPushedCount) X(fragmentsPushedBytes)
// clang-format on
constexpr int32_t PSW_LOCATOR_RESERVED_TOTALS = 4;

static_assert(offsetof(COMMENDSrWriterServiceMatchedSubscriptionStatistics, pulled_fragment_count) ==
                  offsetof(COMMENDWriterServiceMatchedSubscriptionStatistics, reserved),
              "the reliable writer's pulled fragments sit in the first reserved word");
static_assert(offsetof(COMMENDWriterServiceMatchedDestinationStatistics, nackFragmentsReceivedBytes) -
                      offsetof(COMMENDWriterServiceMatchedDestinationStatistics, fragmentsPulledCount) ==
                  (PSW_LOCATOR_RESERVED_TOTALS - 1) * sizeof(int64_t),
              "four fragment totals after the pushed ones");

int64_t *reservedTotals(COMMENDWriterServiceMatchedDestinationStatistics *d) noexcept
{
    return &d->fragmentsPulledCount;
}

void addLocatorCounters(COMMENDWriterServiceMatchedDestinationStatistics *to,
                        const COMMENDWriterServiceMatchedSubscriptionStatistics &from) noexcept
{
#define PSW_ADD(NAME) to->NAME = COMMENDSrWriterServiceStatistics_addSaturated(to->NAME, from.NAME);
    PSW_LOCATOR_COUNTERS(PSW_ADD)
#undef PSW_ADD
    int64_t *totals = reservedTotals(to);
    for (int32_t i = 0; i < PSW_LOCATOR_RESERVED_TOTALS; ++i) {
        totals[i] = COMMENDSrWriterServiceStatistics_addSaturated(totals[i], from.reserved[i]);
    }
}

void locatorCountersAsMatched(COMMENDWriterServiceMatchedSubscriptionStatistics *to,
                              const COMMENDWriterServiceMatchedDestinationStatistics &from) noexcept
{
    memset(to, 0, sizeof(*to));
#define PSW_SET(NAME) to->NAME = from.NAME;
    PSW_LOCATOR_COUNTERS(PSW_SET)
#undef PSW_SET
    memcpy(to->reserved, &from.fragmentsPulledCount, PSW_LOCATOR_RESERVED_TOTALS * sizeof(int64_t));
}

bool openWriter(WriterAccess *access, PRESPsWriter *writer, const char *method, VRAKWorker *worker) noexcept
{
    if (writer == nullptr || writer->service == nullptr) return false;
    return access->openRow(writer->service->writerCursor, writer, true, method, worker);
}

/* The writer's protocol status on its opened row: every session's
 * services' local statistics summed, session 0's reliable values. */
int32_t sumLocalWriterStatistics(PRESPsServiceWriterRW *rw, PRESDataWriterProtocolStatus *status, int32_t reset,
                                 const char *method, VRAKWorker *worker) noexcept
{
    auto get = [&](COMMENDWriterService *s, PRESDataWriterProtocolStatus *out, const VRAKWeakReference *ref) {
        return s->getLocalWriterStatistics(s, out, ref, reset, worker) != 0;
    };
    return sumOverSessions<PRESDataWriterProtocolStatus>(rw, get, addWithReliableValues(status), method,
                                                         "bew getLocalWriterStatistics", "srw getLocalWriterStatistics",
                                                         worker);
}

} // namespace

int32_t PRESPsWriter_getDataWriterProtocolStatus(struct PRESPsWriter *writer,
                                                 struct PRESDataWriterProtocolStatus *status, int32_t reset,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_getDataWriterProtocolStatus";
    if (status == nullptr) return 0;
    memset(status, 0, sizeof(*status));
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    return sumLocalWriterStatistics(access.rw, status, reset, METHOD, worker);
}

int32_t PRESPsWriter_getDataWriterCounts(struct PRESPsWriter *writer, struct PRESDataWriterCacheStatus *cache,
                                         struct PRESDataWriterProtocolStatus *protocol,
                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_getDataWriterCounts";
    if (cache == nullptr || protocol == nullptr) return 0;
    memset(cache, 0, sizeof(*cache));
    memset(protocol, 0, sizeof(*protocol));
    if (writer == nullptr || writer->service == nullptr) return 0;
    /* The write path's way in first: the group area entered and the row
     * reopened through the writer's kept record, without a cursor or a
     * weak-reference resolution. Where that cannot be done (an area held
     * further up this thread, or the row not enabled) the cursor opens it,
     * failing and logging as the status getters do. */
    WriterAccess access;
    if (!access.reopenInGroupArea(writer->service->writerTable, writer, true, worker) &&
        !openWriter(&access, writer, METHOD, worker)) {
        return 0;
    }
    if (!zeph::pres::detail::readWriterCacheStatus(access.rw, cache, METHOD, worker)) return 0;
    return sumLocalWriterStatistics(access.rw, protocol, 0, METHOD, worker);
}

int32_t PRESPsWriter_setDataWriterProtocolStatus(struct PRESPsWriter *writer,
                                                 const struct PRESDataWriterProtocolStatus *status,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_setDataWriterProtocolStatus";
    if (status == nullptr) return 0;
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    auto set = [&](COMMENDWriterService *s, const PRESDataWriterProtocolStatus *in, const VRAKWeakReference *ref) {
        return s->setLocalWriterStatistics(s, in, ref, worker) != 0;
    };
    return storeInSessionZero(access.rw, status, set, METHOD, "bew setLocalWriterStatistics",
                              "srw setLocalWriterStatistics", worker);
}

int32_t PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatus(
    struct PRESPsWriter *writer, struct PRESMatchedSubscriptionProtocolStatus *status,
    const struct MIGRtpsGuid *remoteReaderGuid, int32_t reset, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatus";
    if (status == nullptr || remoteReaderGuid == nullptr) return 0;
    memset(status, 0, sizeof(*status));
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    auto get = [&](COMMENDWriterService *s, PRESMatchedSubscriptionProtocolStatus *out, const VRAKWeakReference *ref) {
        return s->getMatchedSubscriptionStatistics(s, out, remoteReaderGuid, ref, reset, worker) != 0;
    };
    return sumOverSessions<PRESMatchedSubscriptionProtocolStatus>(access.rw, get, addWithReliableValues(status), METHOD,
                                                                  "bew getMatchedSubscriptionStatistics",
                                                                  "srw getMatchedSubscriptionStatistics", worker);
}

int32_t PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatus(
    struct PRESPsWriter *writer, const struct PRESMatchedSubscriptionProtocolStatus *status,
    const struct MIGRtpsGuid *remoteReaderGuid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatus";
    if (status == nullptr || remoteReaderGuid == nullptr) return 0;
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    auto set = [&](COMMENDWriterService *s, const PRESMatchedSubscriptionProtocolStatus *in,
                   const VRAKWeakReference *ref) {
        return s->setMatchedSubscriptionStatistics(s, in, remoteReaderGuid, ref, worker) != 0;
    };
    return storeInSessionZero(access.rw, status, set, METHOD, "bew setMatchedSubscriptionStatistics",
                              "srw setMatchedSubscriptionStatistics", worker);
}

int32_t PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(
    struct PRESPsWriter *writer, struct PRESMatchedSubscriptionLocatorProtocolStatus *status,
    const struct ORXNetioLocator *locator, int32_t reset, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator";
    if (status == nullptr || locator == nullptr) return 0;
    memset(status, 0, sizeof(*status));
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    auto get = [&](COMMENDWriterService *s, COMMENDWriterServiceMatchedSubscriptionStatistics *out,
                   const VRAKWeakReference *ref) {
        return s->getMatchedSubscriptionStatisticsByLocator(s, out, locator, ref, reset, worker) != 0;
    };
    auto accumulate = [status](const COMMENDWriterServiceMatchedSubscriptionStatistics &one, bool) {
        addLocatorCounters(status, one);
    };
    return sumOverSessions<COMMENDWriterServiceMatchedSubscriptionStatistics>(
        access.rw, get, accumulate, METHOD, "bew getMatchedSubscriptionStatisticsByLocator",
        "srw getMatchedSubscriptionStatisticsByLocator", worker);
}

int32_t PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(
    struct PRESPsWriter *writer, const struct PRESMatchedSubscriptionLocatorProtocolStatus *status,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator";
    if (status == nullptr || locator == nullptr) return 0;
    WriterAccess access;
    if (!openWriter(&access, writer, METHOD, worker)) return 0;
    COMMENDWriterServiceMatchedSubscriptionStatistics asMatched;
    locatorCountersAsMatched(&asMatched, *status);
    auto set = [&](COMMENDWriterService *s, const COMMENDWriterServiceMatchedSubscriptionStatistics *in,
                   const VRAKWeakReference *ref) {
        return s->setMatchedSubscriptionStatisticsByLocator(s, in, locator, ref, worker) != 0;
    };
    return storeInSessionZero(access.rw, &asMatched, set, METHOD, "bew setMatchedSubscriptionStatisticsByLocator",
                              "srw setMatchedSubscriptionStatisticsByLocator", worker);
}
