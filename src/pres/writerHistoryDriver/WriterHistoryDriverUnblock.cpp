/* Unblock requests: writers that wait for room in the history leave a
 * request (a listener and 32 bytes of its own data, from the driver's
 * pool); when room comes, the driver serves the pending requests, the last
 * queued first, and gives each back. The list is touched only with the
 * writer's exclusive area held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include <string.h>

#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

const char *const kAddUnblockRequest = "PRESWriterHistoryDriver_addUnblockRequest";
const char *const kServiceUnblockRequests = "PRESWriterHistoryDriver_serviceUnblockRequests";

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESWriterHistoryDriver_addUnblockRequest(PRESWriterHistoryDriver *d,
                                                  const PRESWriterHistoryDriverUnblockListener *listener,
                                                  const uint8_t requestData[32]) noexcept
{
    auto *r = (PRESWriterHistoryDriverUnblockRequest *)VRAKFastBufferPool_getBuffer(d->unblockRequestPool);
    if (r == nullptr) {
        WHD_LOG(ORX_LOG_BIT_WARNING, nullptr, kAddUnblockRequest, ORX_LOG_CREATION_FAILURE_s, "request");
        return 0;
    }
    memset(r, 0, sizeof(*r));
    r->listener = *listener;
    memcpy(r->requestData, requestData, sizeof(r->requestData));
    /* At the head: requests are served last in, first out, the writer
     * that blocked last being woken first. */
    VRAKInlineList_addNodeToFrontEA(&d->unblockRequestList, &r->node);
    return 1;
}

void PRESWriterHistoryDriver_removeUnblockRequest(PRESWriterHistoryDriver *d,
                                                  const PRESWriterHistoryDriverUnblockListener *listener,
                                                  const uint8_t requestData[32]) noexcept
{
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&d->unblockRequestList);
    while (node != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        auto *r = (PRESWriterHistoryDriverUnblockRequest *)node;
        if (r->listener.onUnblock == listener->onUnblock && memcmp(r->requestData, requestData, 32) == 0) {
            VRAKInlineList_removeNodeEA(&d->unblockRequestList, node);
            VRAKFastBufferPool_returnBuffer(d->unblockRequestPool, r);
        }
        node = next;
    }
}

void PRESWriterHistoryDriver_serviceUnblockRequests(PRESWriterHistoryDriver *d, VRAKWorker *worker) noexcept
{
    /* The requests pending now, in their order; a request a listener queues
     * while it runs waits for the next service rather than being run again
     * in this one. None pending, the usual case on every acknowledgement:
     * nothing to move. */
    if (VRAKInlineList_getFirst(&d->unblockRequestList) == nullptr) return;
    VRAKInlineList pending;
    VRAKInlineList_init(&pending);
    VRAKInlineList_moveFrontNodesToList(&pending, &d->unblockRequestList, -1);
    while (VRAKInlineList_getSize(&pending) > 0) {
        VRAKInlineListNode *node = VRAKInlineList_getFirst(&pending);
        if (node == nullptr) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kServiceUnblockRequests, ORX_LOG_GET_FAILURE_s, "unblockRequestList");
            return;
        }
        auto *r = (PRESWriterHistoryDriverUnblockRequest *)node;
        VRAKInlineList_removeNodeEA(&pending, node);
        if (r->listener.onUnblock != nullptr) {
            const auto unblock = reinterpret_cast<PRESWriterHistoryDriverUnblockFunction>(r->listener.onUnblock);
            unblock(&r->listener, r->requestData, worker);
        }
        VRAKFastBufferPool_returnBuffer(d->unblockRequestPool, r);
    }
}
