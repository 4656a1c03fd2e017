/* The availability time-out events of reader queues (see the header). */
#include "pres/psService/protocol/PsAvailabilityEvents.h"

#include <stddef.h>
#include <string.h>

#include "event/generator/Generator.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace detail = zeph::pres::detail;
using detail::IntakeOutcome;
using detail::ReaderAccess;

namespace {

constexpr const char *AVL_WRITER_EVENT = "PRESPsService_onVirtualWriterAvailabilityTimeoutListener";
constexpr const char *AVL_DATA_EVENT = "PRESPsService_onDataAvailabilityTimeoutListener";

/* The service whose availabilityTimeoutListeners[list] is listener. */
PRESPsService *avlServiceOf(const ORXEventListener *listener, int32_t list) noexcept
{
    const size_t offset =
        offsetof(PRESPsService, availabilityTimeoutListeners) + (size_t)list * sizeof(ORXEventListener);
    return reinterpret_cast<PRESPsService *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                             offset);
}

int32_t avlCookieList(const ORXEventCookie &cookie) noexcept
{
    int32_t list = -1;
    memcpy(&list, cookie.u.bytes + PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET, sizeof(list));
    return list;
}

/* The reader of the cookie, held, with its queue and the queue's list. */
struct AvlReader {
    ReaderAccess reader;
    PRESCstReaderCollator *collator = nullptr; /* keyed readers */
    PRESPsReaderQueue *queue = nullptr;        /* readers without key */
    PRESReaderQueueVirtualWriterList *list = nullptr;
};

bool avlOpen(PRESPsService *service, const ORXEventCookie &cookie, const char *method, AvlReader *out,
             VRAKWorker *worker) noexcept
{
    VRAKWeakReference ref;
    memcpy(&ref, cookie.u.bytes, sizeof(ref));
    if (!detail::openReaderRow(service, ref, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &out->reader, worker)) {
        return false;
    }
    PRESPsServiceReaderRW *rw = out->reader.rw;
    if (detail::readerIsUnkeyed(rw)) {
        out->queue = rw->readerQueue;
    } else {
        out->collator = rw->collator;
    }
    if (out->queue == nullptr && out->collator == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, "reader queue");
        return false;
    }
    out->list = out->collator != nullptr ? PRESCstReaderCollator_getVirtualWriterList(out->collator)
                                         : PRESPsReaderQueue_getVirtualWriterList(out->queue);
    if (out->list == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, "virtual writer queue");
        return false;
    }
    return true;
}

/* Commits what of vw became committable and notifies the reader as for an
 * arrival (conditions forced). reception: the event's now; sampleTime: the
 * external clock's. */
void avlCommit(AvlReader &r, PRESReaderQueueVirtualWriter *vw, const ORXNtpTime &reception,
               const ORXNtpTime &sampleTime, VRAKWorker *worker) noexcept
{
    PRESPsServiceReaderRW *rw = r.reader.rw;
    IntakeOutcome notice;
    if (r.collator != nullptr) {
        PRESCstReaderCollatorCommittalOutcome o;
        memset(&o, 0, sizeof(o));
        o.rejectedInstance.length = 16;
        const PRESCstReaderCollatorCommitTimes times = {reception, sampleTime};
        uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS] = {};
        int32_t pending = 0;
        const int32_t dataAvailable =
            PRESCstReaderCollator_commitVirtualWriterQueue(r.collator, vw, &pending, &o, &times, queryStates, worker);
        notice = detail::outcomeOfCommittal(o, dataAvailable, r.collator->readConditionStateMask);
        memcpy(notice.queryStates, queryStates, sizeof(queryStates));
    } else {
        PRESPsReaderQueueIntakeResult result;
        memset(&result, 0, sizeof(result));
        (void)PRESPsReaderQueue_commitVirtualWriterSamples(r.queue, &result, vw, worker);
        detail::outcomeOf(&notice, result);
    }
    bool marked = false;
    detail::notifyReaderChange(rw, &notice, r.collator, reception, sampleTime, false, true, &marked, worker);
    if (marked) detail::fireConditions(rw, worker);
}

ORXNtpTime avlDeadline(const ORXNtpTime &entered, const ORXNtpTime &wait) noexcept
{
    ORXNtpTime deadline;
    ORXNtpTime_add(&deadline, &entered, &wait);
    return deadline;
}

} // namespace

int32_t PRESPsService_onVirtualWriterAvailabilityTimeoutListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *, const struct ORXNtpTime *,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    if (cookie == nullptr || now == nullptr) return 0;
    const int32_t which = avlCookieList(*cookie);
    if (which != PRES_PS_AVAILABILITY_LIST_ENDPOINT && which != PRES_PS_AVAILABILITY_LIST_INITIAL_DATA) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, AVL_WRITER_EVENT, ORX_LOG_PRECONDITION_FAILURE_s, "timeout list");
        return 0;
    }
    PRESPsService *service = avlServiceOf(listener, which);
    AvlReader r;
    if (!avlOpen(service, *cookie, AVL_WRITER_EVENT, &r, worker)) return 0;
    const bool endpointList = which == PRES_PS_AVAILABILITY_LIST_ENDPOINT;
    const ORXNtpTime &wait =
        endpointList ? r.list->property.endpointAvailabilityTimeout : r.list->property.dataAvailabilityTimeout;
    auto first = [&]() {
        return endpointList
                   ? PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(r.list)
                   : PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInInitialDataAvailabilityTimeoutList(r.list);
    };
    PRESReaderQueueVirtualWriter *vw = first();
    if (vw == nullptr) return 0;
    const ORXNtpTime deadline = avlDeadline(vw->availabilityEntryTime, wait);
    if (ORXNtpTime_compare(now, &deadline) >= 0) {
        PRESReaderQueueVirtualWriterList_expireVirtualWriter(r.list, vw, endpointList ? 1 : 0);
        avlCommit(r, vw, *now, detail::readerIntakeNow(service, *now), worker);
    }
    PRESReaderQueueVirtualWriter *next = first();
    if (next == nullptr) return 0;
    *newTime = avlDeadline(next->availabilityEntryTime, wait);
    *newSnooze = {0, 0};
    return 1;
}

int32_t PRESPsService_onDataAvailabilityTimeoutListener(const struct ORXEventListener *listener,
                                                        struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                        const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                        const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                                        struct VRAKWorker *worker) noexcept
{
    if (cookie == nullptr || now == nullptr) return 0;
    PRESPsService *service = avlServiceOf(listener, PRES_PS_AVAILABILITY_LIST_DATA);
    AvlReader r;
    if (!avlOpen(service, *cookie, AVL_DATA_EVENT, &r, worker)) return 0;
    const ORXNtpTime sampleTime = detail::readerIntakeNow(service, *now);
    const ORXNtpTime &wait = r.list->property.dataAvailabilityTimeout;
    while (PRESReaderQueueVirtualSample *vs =
               PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(r.list)) {
        const ORXNtpTime deadline = avlDeadline(vs->dataAvailabilityEntryTime, wait);
        if (ORXNtpTime_compare(now, &deadline) < 0) {
            *newTime = deadline;
            *newSnooze = {0, 0};
            return 1;
        }
        PRESReaderQueueVirtualWriter *vw = vs->virtualWriter;
        PRESReaderQueueVirtualWriterList_expireVirtualSample(r.list, vs);
        avlCommit(r, vw, *now, sampleTime, worker);
    }
    return 0;
}
