/* The writer sample listener's loans (PsWriterListeners_impl.h): a
 * reliable writer's repairs, late-joiner sends and agent sends ask for a
 * sample of the writer history by sequence number and give it back when
 * the message is out.
 *
 * A loan is the history sample held by the driver plus the protocol
 * writers' view of it (a generator sample over the history's buffers).
 * The view leads the loan record, so the pointer the protocol writer
 * hands back at the loan's end leads back to the history sample. Loans
 * live on the heap from the request to the loan's end: a loan outlives
 * the request call, and repairs are rare next to first sends.
 *
 * Threads: the reliable writer's receive thread (NACK answers) and event
 * thread (heartbeats, late joiners); both run inside the writer row's
 * area, entered here on the worker's first writer cursor (the area counts
 * entries, so a caller that holds it already re-enters). */
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "commend/facade/WriterSampleSend.h"
#include "vrak/database/Database.h"
#include "commend/common/FilterStatus.h"
#include "writer_history/session/SessionManager.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

constexpr const char *WSLOAN_REQUEST = "PRESPsService_writerSampleListenerOnDataRequest";
constexpr const char *WSLOAN_FINISH = "PRESPsService_writerSampleListenerOnDataLoanFinish";

/* One lent sample; its view must stay the first member. */
struct WsLoan {
    detail::WriterSampleView sample;
};
static_assert(offsetof(WsLoan, sample) == 0, "the view leads back to its loan");

PRESPsService *wsLoanService(const COMMENDWriterSampleListener *listener) noexcept
{
    return static_cast<PRESPsService *>(listener->userData);
}

int64_t wsLoanSn(const VRAKSequenceNumber &sn) noexcept { return ((int64_t)sn.high << 32) | sn.low; }

VRAKSequenceNumber wsLoanSnOf(int64_t v) noexcept { return VRAKSequenceNumber{(int32_t)(v >> 32), (uint32_t)v}; }

/* The filter index the request is evaluated for: none for a session past
 * the writer's locator-filter sessions that serves topic queries. */
int32_t wsLoanFilterIndex(const PRESPsServiceWriterRW *rw, int32_t sessionIndex, int32_t requested) noexcept
{
    if (rw->topicQueryDispatchEnabled && (uint32_t)sessionIndex >= (uint32_t)rw->locatorFilterChannelCount + 1u) {
        return PRES_WHD_NO_FILTER_INDEX;
    }
    return requested;
}

/* Whether filter index f has a valid outcome in the writer's status. */
bool wsLoanIndexInUse(const COMMENDFilterStatus &status, int32_t f) noexcept
{
    if (f == PRES_WHD_NO_FILTER_INDEX || f < 0) return false;
    int32_t dropped = 0;
    return COMMENDFilterStatus_getReaderResult(&status, f, &dropped) == 1;
}

/* The requester's two words: {result, validity} of its filter index. */
void wsLoanCopyOutcome(uint32_t *out, const COMMENDFilterStatus &status, int32_t f) noexcept
{
    int32_t dropped = 0;
    if (f == PRES_WHD_NO_FILTER_INDEX || COMMENDFilterStatus_getReaderResult(&status, f, &dropped) != 1) {
        out[0] = 0;
        out[1] = 1; /* no valid outcome */
        return;
    }
    out[0] = dropped ? 1u : 0u;
    out[1] = 0;
}

/* The outcome word pair of a requester whose request could not be served:
 * index 0 not valid. */
void wsLoanMarkNotValid(void *filterResultOut) noexcept
{
    if (filterResultOut == nullptr) return;
    uint32_t *out = static_cast<uint32_t *>(filterResultOut);
    out[0] = 0;
    out[1] = 1;
}

/* The match of the request's filter index, its read-write area open while
 * the request runs (the writer row's area is held already: writer, then
 * the filtered records, then the match). Closes what it opened. */
struct WsLoanFilteredMatch {
    VRAKCursor *records = nullptr;
    VRAKCursor *matches = nullptr;
    PRESPsServiceMatchingRW *match = nullptr;
    WsLoanFilteredMatch() = default;
    WsLoanFilteredMatch(const WsLoanFilteredMatch &) = delete;
    WsLoanFilteredMatch &operator=(const WsLoanFilteredMatch &) = delete;
    ~WsLoanFilteredMatch()
    {
        if (match != nullptr) VRAKCursor_finishReadWriteArea(matches);
        if (matches != nullptr) VRAKCursor_finish(matches);
        if (records != nullptr) VRAKCursor_finish(records);
    }
};

bool wsLoanStart(VRAKCursor **cursor, VRAKCursorPerWorker *perWorker, const char *table, VRAKWorker *worker) noexcept
{
    if (perWorker != nullptr && VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, cursor, nullptr, worker)) {
        return true;
    }
    *cursor = nullptr;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSLOAN_REQUEST, VRAK_LOG_CURSOR_START_FAILURE_s, table);
    return false;
}

/* Opens the match of filter index f of the writer at access; true with
 * m->match null when no filtered record has the index (the request is
 * then served without a filter). false (logged) when a cursor cannot be
 * started or a record names a match that cannot be opened. */
bool wsLoanOpenFilteredMatch(WsLoanFilteredMatch *m, PRESPsService *service, const WriterAccess &access, int32_t f,
                             VRAKWorker *worker) noexcept
{
    if (!wsLoanStart(&m->records, service->filteredWriterRemoteReaderCursor,
                     PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE, worker) ||
        !wsLoanStart(&m->matches, service->writerMatchingCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, worker)) {
        return false;
    }
    const auto *writerKey = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(access.cursor));
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    const int32_t found =
        writerKey != nullptr ? PRESPsService_lookupFilteredWrrMatch(&matchRef, m->records, writerKey, f, worker) : -1;
    if (found <= 0) return found == 0;
    if (!VRAKCursor_gotoWeakReference(m->matches, nullptr, &matchRef)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSLOAN_REQUEST, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    m->match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(m->matches, nullptr));
    if (m->match == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSLOAN_REQUEST, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    return true;
}

/* The next sequence number the history holds after the requested one
 * (unchanged when none): the protocol writer walks its repairs by it. */
void wsLoanAdvance(VRAKSequenceNumber *snInOut, const VRAKSequenceNumber &requested, const VRAKSequenceNumber &first,
                   const VRAKSequenceNumber &last) noexcept
{
    int64_t next = wsLoanSn(requested) + 1;
    if (wsLoanSn(first) > next) next = wsLoanSn(first);
    if (next <= wsLoanSn(last)) *snInOut = wsLoanSnOf(next);
}

/* Wraps a lent history sample into its loan record; false (the sample
 * given back) when the heap refuses. */
bool wsLoanWrap(MIGGeneratorSample **sampleOut, ZEPH_WriterHistory_Sample *lent, const PRESPsServiceWriterRW *rw,
                VRAKWorker *worker) noexcept
{
    WsLoan *loan = nullptr;
    ORXOsapiHeap_allocateStructure(&loan, WsLoan);
    if (loan == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSLOAN_REQUEST, ORX_LOG_ANY_FAILURE_s, "allocate sample loan");
        PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, lent, nullptr, worker);
        return false;
    }
    detail::writerHistorySampleView(&loan->sample, lent, rw->writerHistoryDriver->encapsulationCount,
                                    detail::handOffOf(rw, lent));
    *sampleOut = &loan->sample.view;
    return true;
}

} // namespace

namespace zeph::pres::detail {

int32_t writerSampleListenerOnDataRequest(const COMMENDWriterSampleListener *listener, MIGGeneratorSample **sampleOut,
                                          int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                          const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut,
                                          const void *writerCookie, const VRAKSequenceNumber *requestedSn,
                                          const MIGRtpsGuid *readerGuid, int32_t remoteReaderIndex, void *, void *now,
                                          int32_t, VRAKWorker *worker) noexcept
{
    *sampleOut = nullptr;
    *foundOut = 0;
    PRESPsService *service = wsLoanService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSLOAN_REQUEST, &access, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    const int32_t f = wsLoanFilterIndex(rw, cookie.sessionIndex, remoteReaderIndex);
    WsLoanFilteredMatch filtered;
    if (f != PRES_WHD_NO_FILTER_INDEX && !wsLoanOpenFilteredMatch(&filtered, service, access, f, worker)) {
        wsLoanMarkNotValid(filterResultOut);
        return 0;
    }
    const PRESWriterHistoryDriverReaderFilter *filter =
        filtered.match != nullptr ? PRESPsService_matchHistoryFilter(filtered.match) : nullptr;
    int32_t before[2];
    readUnackedCounts(rw, before, worker);
    const bool inUse = wsLoanIndexInUse(rw->filterStatus, f);

    const VRAKSequenceNumber requested = requestedSn != nullptr ? *requestedSn : *snInOut;
    VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
    const PRESWriterHistoryDriverDataRequest request = {&first,     &firstWriter,
                                                        &last,      &sendFrom,
                                                        nullptr,    cookie.sessionIndex,
                                                        &requested, nullptr,
                                                        readerGuid, static_cast<const ORXNtpTime *>(now)};
    ZEPH_WriterHistory_Sample *lent = nullptr;
    int32_t found = 0;
    const int32_t result = PRESWriterHistoryDriver_requestData(rw->writerHistoryDriver, &lent, &found, &request, f,
                                                               &rw->filterStatus, filter, worker);
    if (result) {
        wsLoanAdvance(snInOut, requested, first, last);
        if (lent != nullptr) {
            if (!wsLoanWrap(sampleOut, lent, rw, worker)) return 0;
            *foundOut = found;
        }
        if (filterResultOut != nullptr) {
            uint32_t *outcome = static_cast<uint32_t *>(filterResultOut);
            wsLoanCopyOutcome(outcome, rw->filterStatus, f);
            /* Filtered out for a reader that acknowledges by application:
             * it never gets the sample, so the writer acknowledges it. */
            if (outcome[1] == 0 && outcome[0] == 1 && filtered.match != nullptr &&
                filtered.match->useApplicationAcknowledgement &&
                !acknowledgeFilteredSample(rw->writerHistoryDriver, access.ro->guid, requested, readerGuid,
                                           cookie.sessionIndex, static_cast<const ORXNtpTime *>(now), WSLOAN_REQUEST,
                                           worker)) {
                return result;
            }
        }
    }
    /* The requester's evaluation must not free an index the writer uses. */
    if (inUse && !wsLoanIndexInUse(rw->filterStatus, f)) (void)COMMENDFilterStatus_markIndexInUse(&rw->filterStatus, f);
    if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) reliableQueueStatus(service, rw, before, worker);
    return result;
}

int32_t writerSampleListenerOnDataLoanFinish(const COMMENDWriterSampleListener *listener, MIGGeneratorSample *sample,
                                             const void *writerCookie, VRAKWorker *worker) noexcept
{
    if (sample == nullptr) return 1;
    WsLoan *loan = reinterpret_cast<WsLoan *>(sample);
    PRESPsService *service = wsLoanService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    int32_t ok = 0;
    if (openCookieWriter(service, cookie, WSLOAN_FINISH, &access, worker)) {
        PRESPsServiceWriterRW *rw = access.rw;
        int32_t before[2];
        readUnackedCounts(rw, before, worker);
        PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, loan->sample.historySample, nullptr, worker);
        if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) reliableQueueStatus(service, rw, before, worker);
        ok = 1;
    }
    ORXOsapiHeap_freeStructure(loan);
    return ok;
}

} // namespace zeph::pres::detail
