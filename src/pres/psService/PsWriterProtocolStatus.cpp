/* Writer protocol statuses gathered from the protocol writer services:
 * the best-effort and reliable writers of every session of the writer. */
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/psService/PsWriterStatus.h"
#include "pres/psService/PsWriter_impl.h"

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

/* Sums what get reports for every session of the writer: the best-effort
 * writer's (unless bypassed) and, for a reliable writer, the reliable
 * writer's; the reliable writer's own values come from session 0. */
template <typename Statistics, typename Get>
int32_t sumOverSessions(PRESPsServiceWriterRW *rw, Statistics *status, Get get, const char *method,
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
            addCounters(status, one);
            if (i == 0 && &part == &parts[1]) {
                memcpy(status->reliableWriterCounters, one.reliableWriterCounters,
                       sizeof(status->reliableWriterCounters));
            }
        }
    }
    return 1;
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

bool openWriter(WriterAccess *access, PRESPsWriter *writer, const char *method, VRAKWorker *worker) noexcept
{
    if (writer == nullptr || writer->service == nullptr) return false;
    return access->openRow(writer->service->writerCursor, writer, true, method, worker);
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
    auto get = [&](COMMENDWriterService *s, PRESDataWriterProtocolStatus *out, const VRAKWeakReference *ref) {
        return s->getLocalWriterStatistics(s, out, ref, reset, worker) != 0;
    };
    return sumOverSessions(access.rw, status, get, METHOD, "bew getLocalWriterStatistics",
                           "srw getLocalWriterStatistics", worker);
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
    return sumOverSessions(access.rw, status, get, METHOD, "bew getMatchedSubscriptionStatistics",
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
