/* Timed resends of a writer's announcement (PsWriterResend.h). */
#include "pres/psService/localEndpoint/PsWriterResend.h"

#include "pres/psService/records/PsServiceLocatorList.h"

#include <stddef.h>
#include <string.h>

#include "event/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/process/Host.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

// Schedules repeated announcements of a writer as timed events. A request without locators becomes
// one general event, and the writer row's announcementResendCount and delay window let later
// requests join it. A request with locators appends them to the service's shared multicast and
// unicast lists and posts an event for each list it added to, with a cookie naming the first node
// and the count. The lists are changed under the service's exclusive area, entered while the
// writer's row is open, and a failed post takes its nodes out again.
const char *const kResend = "PRESPsWriter_resend";
const char *const kResendCount = "PRESPsWriter_getParticipantAnnouncementResendCount";

/* The service's writer-resend listener record (its place in the
 * service's event listener records). */
const int32_t kWriterResendListener = 4;

// postResend copies the whole record into the event's cookie bytes, so a field added to it must
// still fit.
static_assert(sizeof(PRESPsServiceWriterResendCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

bool noLocators(const PRESPsWriterResendLocators *a) noexcept { return a == nullptr || a->length <= 0; }

/* What one request added to a resend list: the node before the first
 * added one (null: the list was empty) and the count. */
struct Added {
    // The node before is kept because the first added node does not exist yet when the request
    // starts. If the list holds A, B and the request adds C, D, before is B, count is 2 and
    // first() gives C; for an empty list before is null and first() gives the list's head.
    VRAKInlineListNode *before = nullptr;
    int32_t count = 0;
    ORXNetioLocatorInlineNode *first(const VRAKInlineList *list) const noexcept
    {
        // With nothing added, before->next would not be a node of this request, so the count is
        // tested first.
        if (count == 0) return nullptr;
        return reinterpret_cast<ORXNetioLocatorInlineNode *>(before != nullptr ? before->next
                                                                               : VRAKInlineList_getFirst(list));
    }
};

/* Removes (and frees) what the request added to list. */
void rollBack(PRESPsService *service, VRAKInlineList *list, Added *added) noexcept
{
    // The added nodes are the tail of the list as long as nobody else has appended since, so the
    // last node and the count identify them. This holds because the roll-back runs inside the same
    // stay in the service's exclusive area as the append.
    PRESPsService_removeLocatorsFromList(
        service, list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(list)), added->count);
    added->count = 0;
}

bool listHolds(const VRAKInlineList *list, const ORXNetioLocator *locator) noexcept
{
    static const ORXNetioLocatorCompareOptions options = {0, 0, 1, 1}; /* kind, address and port */
    for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next) {
        const auto *node = reinterpret_cast<const ORXNetioLocatorInlineNode *>(n);
        if (ORXNetioLocator_compareWithCompareOptions(&node->locator, locator, &options) == 0) return true;
    }
    return false;
}

/* Appends the locators to list (onlyNew: those it does not hold yet).
 * false when a node could not be had (the nodes added stay, for the
 * caller's roll-back). */
bool appendLocators(VRAKInlineList *list, VRAKFastBufferPool *pool, const PRESPsWriterResendLocators *locators,
                    bool onlyNew, Added *added) noexcept
{
    // This must be read before the first append, or first() would start too late in the list.
    added->before = list->last;
    added->count = 0;
    // An empty request succeeds even without a pool, which is why this test precedes the pool
    // test.
    if (noLocators(locators)) return true;
    if (pool == nullptr) return false;
    for (int32_t i = 0; i < locators->length; ++i) {
        // Nodes appended earlier in this loop are searched too, so a locator given twice in one
        // request is added once. The count covers real additions, not the request's length.
        if (onlyNew && listHolds(list, &locators->locators[i])) continue;
        if (ORXNetioLocatorInlineList_addNodeToBackEA(list, pool, &locators->locators[i]) == nullptr) return false;
        ++added->count;
    }
    return true;
}

/* One request's additions to the service's two resend lists. */
struct ResendRequest {
    // The pointers refer to locals of PRESPsWriter_resend, so a request must not outlive that
    // call.
    PRESPsService *service;
    WriterAccess *access;
    const ORXNtpTime *time;
    const ORXNtpTime *snooze;
    int32_t resendCount;
    Added multicast;
    Added unicast;
};

bool postResend(const ResendRequest *r, int32_t kind, ORXNetioLocatorInlineNode *first, int32_t count) noexcept
{
    PRESPsService *service = r->service;
    if (service->eventGenerator == nullptr) return false;
    PRESPsServiceWriterResendCookie storage;
    // The record travels as raw bytes together with a matching length, so padding and fields not
    // set here need a fixed value too.
    memset(&storage, 0, sizeof(storage));
    storage.writerRef = r->access->rw->entity->writerRef;
    storage.kind = kind;
    storage.resendCount = r->resendCount;
    storage.firstLocator = first;
    storage.locatorCount = count;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &storage, sizeof(storage));
    // For a general event the matching length ends just before resendCount, so requests of one
    // writer that differ in the count alone have the same matching bytes. Locator events pass the
    // whole record, since the node and the count tell one batch from another.
    const int32_t matching = kind == PRES_PS_WRITER_RESEND_GENERAL
                                 ? (int32_t)offsetof(PRESPsServiceWriterResendCookie, resendCount)
                                 : (int32_t)sizeof(storage);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = r->access->ro->guid.objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "DP ANNOUNCE";
    return ORXEventGenerator_postEvent(service->eventGenerator, r->time, r->snooze,
                                       &service->core.eventListeners[kWriterResendListener].parent, &cookie, matching,
                                       &info) != 0;
}

/* Adds the request's locators and posts its events, under the service's
 * exclusive area; on any failure the locators added are removed again. */
bool addAndPost(ResendRequest *r, const PRESPsWriterResendLocators *multicast,
                const PRESPsWriterResendLocators *unicast, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = r->service->core;
    VRAKInlineList *mcList = &core.resendLocatorLists[PRES_PS_SERVICE_RESEND_LIST_MULTICAST];
    VRAKInlineList *ucList = &core.resendLocatorLists[PRES_PS_SERVICE_RESEND_LIST_UNICAST];
    // A service without an exclusive area is used without locking. If entering fails, nothing has
    // been appended yet and no roll-back is needed.
    if (core.serviceExclusiveArea != nullptr &&
        !VRAKWorker_enterExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return false;
    }
    bool ok = true;
    // Multicast locators already in the list are skipped, while unicast ones are appended even
    // when equal ones are there. If every multicast locator is already listed, the count is 0, no
    // multicast event is posted and the request still succeeds.
    if (!appendLocators(mcList, core.locatorPool, multicast, true, &r->multicast)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_ADD_FAILURE_s, "multicast locator to locator list");
        ok = false;
    }
    if (ok && (!appendLocators(ucList, core.locatorPool, unicast, false, &r->unicast) ||
               (!noLocators(unicast) && r->unicast.count == 0))) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_ADD_FAILURE_s, "unicast locator to locator list");
        ok = false;
    }
    // Once posted, the multicast event's cookie points at nodes of the list, so from then on a
    // failure in the unicast part must leave those nodes in place.
    bool multicastPosted = false;
    if (ok && r->multicast.count > 0) {
        multicastPosted =
            postResend(r, PRES_PS_WRITER_RESEND_MULTICAST, r->multicast.first(mcList), r->multicast.count);
        if (!multicastPosted) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_ADD_FAILURE_s, "multicast event");
            ok = false;
        }
    }
    // This is the last step that can clear ok, so whenever the roll-back below runs no unicast
    // event has been posted and the unicast nodes can go without a further test.
    if (ok && r->unicast.count > 0 &&
        !postResend(r, PRES_PS_WRITER_RESEND_UNICAST, r->unicast.first(ucList), r->unicast.count)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_ADD_FAILURE_s, "unicast event");
        ok = false;
    }
    if (!ok) {
        /* A posted multicast event keeps its locators: only a failure
         * before it was posted removes them. */
        rollBack(r->service, ucList, &r->unicast);
        if (!multicastPosted) rollBack(r->service, mcList, &r->multicast);
    }
    if (core.serviceExclusiveArea != nullptr &&
        !VRAKWorker_leaveExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return false;
    }
    return ok;
}

/* Whether the stored window lies inside [minDelay, maxDelay]. */
bool windowInside(const PRESPsServiceWriterRW *rw, const ORXNtpTime *minDelay, const ORXNtpTime *maxDelay) noexcept
{
    // The request's window must enclose the stored one. With a stored window of 2 s to 5 s, a
    // request for 1 s to 6 s gives true; one for 3 s to 6 s gives false, because the stored
    // minimum lies below 3 s.
    return ORXNtpTime_compare(maxDelay, &rw->resendMaxDelay) >= 0 &&
           ORXNtpTime_compare(minDelay, &rw->resendMinDelay) <= 0;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsWriter_resend(PRESPsWriter *writer, PRESReturnCode_t *failReason, const ORXNtpTime *minDelay,
                            const ORXNtpTime *maxDelay, int32_t resendCount,
                            const PRESPsWriterResendLocators *multicastLocators,
                            const PRESPsWriterResendLocators *unicastLocators, int32_t delayFirst,
                            VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    const ORXNtpTime zero = {0, 0};
    // The defaults chain: an absent minimum is zero and an absent maximum equals the minimum. With
    // both absent the maximum is zero and the request succeeds with nothing scheduled.
    if (minDelay == nullptr) minDelay = &zero;
    if (maxDelay == nullptr) maxDelay = minDelay;
    // This comes before the precondition test, so a request with nothing to schedule returns 1
    // even for a null writer.
    if ((maxDelay->sec == 0 && maxDelay->frac == 0) || resendCount == 0) {
        *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kResend, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    PRESPsService *service = writer->service;
    WriterAccess access;
    if (!access.openRow(service->writerCursor, writer, true, kResend, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    ORXNtpTime now;
    serviceNow(service, &now);
    // Activity is recorded before the request is compared with a pending one, so a request that
    // posts no event still counts as a sign of life.
    rw->lastWriteTime = now;
    writerLiveliness(service, access.ro, rw, &now, worker);
    const bool withoutLocators = noLocators(multicastLocators) && noLocators(unicastLocators);
    if (withoutLocators) {
        // This has to be computed before the count is raised. With a count of 0 and a request for
        // 3, it is false, the count becomes 3 and an event is posted; in the other order the new
        // count would look like a pending announcement and nothing would be posted. A following
        // request for 5 whose window encloses the stored one raises the count to 5 and returns
        // without a second event.
        const bool pendingInside = windowInside(rw, minDelay, maxDelay) && rw->announcementResendCount != 0;
        if (rw->announcementResendCount < resendCount) rw->announcementResendCount = resendCount;
        if (pendingInside) {
            *failReason = PRES_RETURN_OK;
            return 1;
        }
    } else if (rw->announcementResendCount > 0) {
        *failReason = PRES_RETURN_OK;
        // While a general announcement is pending, a request with locators is taken as covered by
        // it: no locator is added and the stored window stays as it is.
        return 1;
    }
    rw->resendMinDelay = *minDelay;
    rw->resendMaxDelay = *maxDelay;
    ORXNtpTime delay;
    ORXOsapiHost_generateRandomTime(&delay, minDelay, maxDelay);
    ORXNtpTime time = now;
    // The drawn delay serves both as the event's snooze and, with delayFirst, as the wait before
    // the first send. At 100 s with a draw of 2 s, the event is due at 102 s; without delayFirst
    // it is due at 100 s.
    if (delayFirst) ORXNtpTime_add(&time, &now, &delay);
    ResendRequest request = {service, &access, &time, &delay, resendCount, {}, {}};
    if (withoutLocators) {
        // A general event refers to no list nodes, so it needs neither the service's exclusive
        // area nor a roll-back.
        if (!postResend(&request, PRES_PS_WRITER_RESEND_GENERAL, nullptr, 0)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, kResend, ORX_LOG_ADD_FAILURE_s, "unicast event");
            return 0;
        }
    } else if (!addAndPost(&request, multicastLocators, unicastLocators, worker)) {
        return 0;
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsWriter_getParticipantAnnouncementResendCount(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    // Failure is reported as -1 because 0 is a valid answer, meaning that no general resend is
    // counted.
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kResendCount, ORX_LOG_PRECONDITION_FAILURE);
        return -1;
    }
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, kResendCount, worker)) return -1;
    return access.rw->announcementResendCount;
}
