/* An anonymous writer's announcement settings; see PsAnonWriterProperty.h. */
#include "pres/psService/access/PsAnonWriterProperty.h"

#include <stdlib.h>
#include <string.h>

#include "commend/anonw/AnonWriterService.h"
#include "log/common/LogTemplates.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter_impl.h"

namespace {

using zeph::pres::detail::WriterAccess;

// Hands one writer's announcement settings to the anonymous protocol writer in two steps, first
// the periods, then the destinations as locators of a single remote reader. The public setter
// checks its arguments, opens the writer's row and takes the service and weak reference that both
// steps use. The helpers log under the setter's name and return false, and the first failure ends
// the call. A whole destination list is copied first, so the protocol writer is called with the
// list's area already left.
const char *const AWP_METHOD = "PRESPsWriter_setAnonWriterProperty";

bool awpFail(VRAKWorker *worker, const char *what) noexcept
{
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, AWP_METHOD, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

bool awpSetPeriods(COMMENDWriterService *anon, const VRAKWeakReference &writerRef, const PRESPsAnonWriterProperty &p,
                   VRAKWorker *worker) noexcept
{
    COMMENDAnonWriterServiceWriterProperty property;
    // Must come before the assignments: fields not set below keep the initializer's values instead
    // of stack contents.
    COMMENDAnonWriterServiceWriterProperty_initialize(&property);
    property.broadcastPeriod = p.announcementPeriod;
    property.domainBroadcastPeriod = p.domainBroadcastPeriod;
    property.domainBroadcastLocator = p.domainBroadcastLocator;
    property.transportPriority = p.transportPriority;
    if (!anon->setWriterProperty(anon, &writerRef, &property, worker))
        return awpFail(worker, "anonw->setWriterProperty");
    return true;
}

/* A copy of the list's locators (names left out), taken inside the list's
 * area, which must not be held while the protocol writer's tables are
 * entered. *nodes is the caller's to free. */
bool awpCopyList(ORXNetioDestinationList *list, VRAKInlineList *copy, ORXNetioLocatorInlineNode **nodes,
                 VRAKWorker *worker) noexcept
{
    ORXNetioDestinationListNode *head = nullptr;
    if (!ORXNetioDestinationList_startIteration(list, &head, 0, worker)) return awpFail(worker, "destination list");
    // Read inside the iteration, so the array is sized for the list as walked. An empty list
    // allocates nothing and still succeeds, with *nodes null.
    const int32_t count = VRAKInlineList_getSize(&list->locatorList);
    *nodes = count > 0 ? static_cast<ORXNetioLocatorInlineNode *>(calloc((size_t)count, sizeof(**nodes))) : nullptr;
    if (count > 0 && *nodes == nullptr) {
        (void)ORXNetioDestinationList_endIteration(list, worker);
        return awpFail(worker, "destination list copy");
    }
    // i moves in step with the list: three locators fill nodes[0] to nodes[2]. The i < count test
    // keeps writes inside the array.
    int32_t i = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->locatorList); n != nullptr && i < count;
         n = VRAKInlineListNode_getNext(n), ++i) {
        (*nodes)[i].locator = reinterpret_cast<const ORXNetioDestinationListNode *>(n)->locator;
        (*nodes)[i].locator.hostname = nullptr;
        // Links the array element itself into the copy, so the copy is usable only until *nodes is
        // freed.
        VRAKInlineList_addNodeToBackEA(copy, &(*nodes)[i].node);
    }
    (void)ORXNetioDestinationList_endIteration(list, worker);
    return true;
}

bool awpAssertDestinations(COMMENDWriterService *anon, const VRAKWeakReference &writerRef,
                           const PRESPsAnonWriterProperty &p, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid reader = {0, 0, 0, p.remoteReaderObjectId};
    COMMENDAnonWriterServiceRemoteReaderLocators locators = {p.addedDestinations, 1};
    if (!p.wholeList) {
        // No change list means nothing to apply, which counts as success.
        if (p.addedDestinations == nullptr) return true;
        if (!anon->assertRemoteReader(anon, nullptr, nullptr, &writerRef, nullptr, &reader, nullptr, nullptr, nullptr,
                                      &locators, worker)) {
            return awpFail(worker, "anonw->assertRemoteReader");
        }
        return true;
    }
    // A null list leaves the reader's locators alone, unlike an empty list, which is still sent
    // and replaces them with none.
    if (p.destinationList == nullptr) return true;
    VRAKInlineList copy;
    VRAKInlineList_init(&copy);
    ORXNetioLocatorInlineNode *nodes = nullptr;
    // Nothing to free on this path: the copy fails only before or at the allocation, with nodes
    // still null.
    if (!awpCopyList(p.destinationList, &copy, &nodes, worker)) return false;
    locators.locators = &copy;
    locators.changesOnly = 0;
    const bool ok = anon->assertRemoteReader(anon, nullptr, nullptr, &writerRef, nullptr, &reader, nullptr, nullptr,
                                             nullptr, &locators, worker) != 0;
    // Freed only after the call, because the copy's nodes live in this array. The result is saved
    // first, so success and failure both release it.
    free(nodes);
    return ok || awpFail(worker, "anonw->assertRemoteReader");
}

} // namespace

void PRESPsAnonWriterProperty_initialize(struct PRESPsAnonWriterProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->announcementPeriod.sec = 30;
    // Set explicitly, so that "no domain broadcast" does not depend on the constant being zero.
    property->domainBroadcastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

int32_t PRESPsWriter_setAnonWriterProperty(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                           const struct PRESPsAnonWriterProperty *property,
                                           struct VRAKWorker *worker) noexcept
{
    // Set to the error up front, so every early return below reports failure without setting it
    // again.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || property == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, AWP_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, false, AWP_METHOD, worker)) return 0;
    COMMENDWriterService *anon = writer->service->core.anonymousWriterService;
    const VRAKWeakReference writerRef = access.rw->anonymousWriterRef;
    // Without an anonymous service or a protocol writer reference there is nothing to configure,
    // and control falls through to success.
    if (anon != nullptr && writerRef.manager != nullptr) {
        if (!awpSetPeriods(anon, writerRef, *property, worker)) return 0;
        if (!awpAssertDestinations(anon, writerRef, *property, worker)) return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}
