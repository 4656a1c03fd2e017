/* An anonymous writer's announcement settings; see PsAnonWriterProperty.h. */
#include "pres/psService/PsAnonWriterProperty.h"

#include <string.h>

#include "commend/anonw/AnonWriterService.h"
#include "log/common/LogTemplates.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/psService/PsServiceCore.h"
#include "pres/psService/PsWriter_impl.h"

namespace {

using zeph::pres::detail::WriterAccess;

// Applies announcement settings to the anonymous writer that stands behind a publish-subscribe
// writer. The public setter opens the writer's row to get the weak reference, then sends the
// periods and after them the destinations to the anonymous writer service. The first failing step
// ends the call, and steps already done are not undone.
const char *const AWP_METHOD = "PRESPsWriter_setAnonWriterProperty";

// Returns false so that callers can log and fail in one expression.
bool awpFail(VRAKWorker *worker, const char *what) noexcept
{
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, AWP_METHOD, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

bool awpSetPeriods(COMMENDWriterService *anon, const VRAKWeakReference &writerRef, const PRESPsAnonWriterProperty &p,
                   VRAKWorker *worker) noexcept
{
    COMMENDAnonWriterServiceWriterProperty property;
    // Initialised first, so fields not assigned below keep the service's defaults.
    COMMENDAnonWriterServiceWriterProperty_initialize(&property);
    property.broadcastPeriod = p.announcementPeriod;
    property.domainBroadcastPeriod = p.domainBroadcastPeriod;
    property.domainBroadcastLocator = p.domainBroadcastLocator;
    property.transportPriority = p.transportPriority;
    if (!anon->setWriterProperty(anon, &writerRef, &property, worker))
        return awpFail(worker, "anonw->setWriterProperty");
    return true;
}

// Destinations are given as locators of a reader whose GUID has a zero prefix and only the object
// id set. Without wholeList just the added destinations are sent, as changes only; with it the
// complete list is. A null source in either mode is a success with nothing done.
bool awpAssertDestinations(COMMENDWriterService *anon, const VRAKWeakReference &writerRef,
                           const PRESPsAnonWriterProperty &p, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid reader = {0, 0, 0, p.remoteReaderObjectId};
    COMMENDAnonWriterServiceRemoteReaderLocators locators = {p.addedDestinations, 1};
    if (!p.wholeList) {
        if (p.addedDestinations == nullptr) return true;
        if (!anon->assertRemoteReader(anon, nullptr, nullptr, &writerRef, nullptr, &reader, nullptr, nullptr, nullptr,
                                      &locators, worker)) {
            return awpFail(worker, "anonw->assertRemoteReader");
        }
        return true;
    }
    if (p.destinationList == nullptr) return true;
    /* The list's nodes begin as locator list nodes do; its area keeps the
     * walk steady. */
    ORXNetioDestinationListNode *head = nullptr;
    // Opened for the hold on the list, not to step through it: head is not used afterwards. If
    // this fails, there is no iteration to end.
    if (!ORXNetioDestinationList_startIteration(p.destinationList, &head, 0, worker)) {
        return awpFail(worker, "destination list iteration");
    }
    locators.locators = &p.destinationList->locatorList;
    locators.changesOnly = 0;
    // The result is kept so that the iteration is ended on failure too, before anything is logged.
    const bool ok = anon->assertRemoteReader(anon, nullptr, nullptr, &writerRef, nullptr, &reader, nullptr, nullptr,
                                             nullptr, &locators, worker) != 0;
    (void)ORXNetioDestinationList_endIteration(p.destinationList, worker);
    return ok || awpFail(worker, "anonw->assertRemoteReader");
}

} // namespace

// Defaults to an announcement every 30 s with no domain broadcast locator. The zeroed rest means
// no whole list and null destinations, so the destination step does nothing.
void PRESPsAnonWriterProperty_initialize(struct PRESPsAnonWriterProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->announcementPeriod.sec = 30;
    property->domainBroadcastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

int32_t PRESPsWriter_setAnonWriterProperty(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                           const struct PRESPsAnonWriterProperty *property,
                                           struct VRAKWorker *worker) noexcept
{
    // Starts as an error and turns to OK only at the end, so every early return reports failure.
    // The pointer is optional.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || property == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, AWP_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Stays in scope to the end, so the row remains open during the service calls.
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, false, AWP_METHOD, worker)) return 0;
    COMMENDWriterService *anon = writer->service->core.anonymousWriterService;
    const VRAKWeakReference writerRef = access.rw->anonymousWriterRef;
    // With no anonymous service or an unset reference there is nothing to configure, and the call
    // still succeeds.
    if (anon != nullptr && writerRef.manager != nullptr) {
        if (!awpSetPeriods(anon, writerRef, *property, worker)) return 0;
        if (!awpAssertDestinations(anon, writerRef, *property, worker)) return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}
