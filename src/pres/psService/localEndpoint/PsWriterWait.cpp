/* Waits for a local writer's acknowledgements and asynchronous publication
 * (see PsWriterWait.h). */
#include "pres/psService/localEndpoint/PsWriterWait.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using zeph::pres::detail::WriterAccess;

namespace {

/* A sample identity that names no sample (all-zero GUID). */
bool identityIsAutomatic(const PRESWriterHistoryDriverOriginalWriterInfo *identity) noexcept
{
    return identity == nullptr || zeph::pres::detail::guidIsZero(identity->guid);
}

int32_t ackModeOf(const PRESPsServiceWriterRW *rw) noexcept
{
    const char *mode = rw->properties == nullptr
                           ? nullptr
                           : PRESSequenceProperty_getValue(rw->properties, PRES_PS_WRITER_ACK_MODE_PROPERTY);
    if (mode == nullptr || mode[0] == '\0' || strcmp(mode, "FULLY_ACK") == 0) return PRES_PS_WRITER_ACK_MODE_FULLY_ACK;
    if (strcmp(mode, "APP_ACK") == 0) return PRES_PS_WRITER_ACK_MODE_APP_ACK;
    return PRES_PS_WRITER_ACK_MODE_OTHER;
}

/* The count a node without sample waits to see at 0, in *pending. A
 * failing driver count is an error (logged by the driver), never "nothing
 * pending": a wait on it would return as if everything were acknowledged. */
bool pendingOfMode(const PRESPsServiceWriterRW *rw, int32_t ackMode, int32_t *pending, VRAKWorker *worker) noexcept
{
    int32_t count = 0;
    int32_t selector = ackMode == PRES_PS_WRITER_ACK_MODE_FULLY_ACK ? -1 : -3;
    const int32_t counted =
        ackMode == PRES_PS_WRITER_ACK_MODE_APP_ACK
            ? PRESWriterHistoryDriver_getAppAckNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector,
                                                                   worker)
            : PRESWriterHistoryDriver_getNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector, worker);
    if (!counted) return false;
    *pending = count;
    return true;
}

/* ---- Node lifetime ----------------------------------------------------------------- */

int32_t waitNodePending(const PRESPsWriterWaitForNode *node) noexcept
{
    return __atomic_load_n(&node->pendingCount, __ATOMIC_ACQUIRE);
}

bool waitNodeAbandoned(const PRESPsWriterWaitForNode *node) noexcept
{
    return waitNodePending(node) <= PRES_PS_WRITER_WAIT_ABANDONED / 2;
}

void releaseGroupWaitNode(PRESPsWriterGroupWaitForNode *group) noexcept
{
    if (__atomic_sub_fetch(&group->references, 1, __ATOMIC_ACQ_REL) == 0) ORXOsapiHeap_freeStructure(group);
}

/* Drops one reference; the last frees the node (and its reference on its
 * group node). */
void releaseWaitNode(PRESPsWriterWaitForNode *node) noexcept
{
    if (__atomic_sub_fetch(&node->references, 1, __ATOMIC_ACQ_REL) != 0) return;
    if (node->group != nullptr) releaseGroupWaitNode(node->group);
    ORXOsapiHeap_freeStructure(node);
}

/* With the writer's area held: takes node off the list and drops the
 * list's reference. */
void unlistWaitNode(PRESPsServiceWriterRW *rw, PRESPsWriterWaitForNode *node) noexcept
{
    VRAKInlineList_removeNodeEA(&rw->waitForList, &node->node);
    releaseWaitNode(node);
}

/* With the writer's area held: frees the nodes whose waiters gave up. */
void sweepAbandonedWaitNodes(PRESPsServiceWriterRW *rw) noexcept
{
    VRAKInlineListNode *n = rw->waitForList.sentinel.next;
    while (n != nullptr) {
        VRAKInlineListNode *next = n->next;
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
        if (waitNodeAbandoned(node)) unlistWaitNode(rw, node);
        n = next;
    }
}

/* The waiter, without the writer's area, gives its node up: no unblock
 * reaches its semaphore or group any more (the count is far below 1), and
 * its reference is dropped. The count it had. */
int32_t abandonWaitNode(PRESPsWriterWaitForNode *node) noexcept
{
    const int32_t had = __atomic_exchange_n(&node->pendingCount, PRES_PS_WRITER_WAIT_ABANDONED, __ATOMIC_ACQ_REL);
    releaseWaitNode(node);
    return had;
}

/* The waiter, with the writer's area held: unlists its node when it is
 * still listed. true when its count had reached 0. The waiter's own
 * reference stays. */
bool unlistOwnWaitNode(PRESPsServiceWriterRW *rw, PRESPsWriterWaitForNode *node) noexcept
{
    const bool reachedZero = waitNodePending(node) <= 0;
    if (node->node.inlineList != nullptr) {
        node->unlistedByWaiter = 1;
        unlistWaitNode(rw, node);
    }
    return reachedZero;
}

/* Drops a give that an earlier wait of this thread left behind (an
 * unblock that raced with its time-out or its abandonment): the thread
 * has no node listed now, so any give is stale. */
void drainWaitSemaphore(ORXOsapiSemaphore *semaphore) noexcept
{
    const ORXNtpTime zero = {0, 0};
    (void)ORXOsapiSemaphore_take(semaphore, &zero);
}

/* ---- Registration ---------------------------------------------------------------- */

/* What a thread registers on one writer. */
struct WaitRequest {
    int32_t kind;
    const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity; /* null: not for one sample */
    ORXOsapiSemaphore *semaphore;
    PRESPsWriterWaitForUnblockFunction unblock;
    PRESPsWriterGroupWaitForNode *group; /* a publisher wait */
    VRAKCursor *remoteReaderCursor;      /* kind PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA */
};

/* How much the writer has pending for request (the application
 * acknowledgement of one sample, or the driver's count of its ack mode). */
PRESReturnCode_t pendingOfRequest(PRESPsServiceWriterRW *rw, const WaitRequest &request, int32_t ackMode,
                                  int32_t *pending, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_registerWaitForAckCallback";
    if (request.sampleIdentity == nullptr) {
        if (pendingOfMode(rw, ackMode, pending, worker)) return PRES_RETURN_OK;
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                 "Counting the samples not yet acknowledged\n");
        return PRES_RETURN_ERROR;
    }
    /* Only application acknowledgements are kept per sample: in any other
     * mode the wait could never tell, so it is refused rather than
     * reported as acknowledged. */
    if (ackMode != PRES_PS_WRITER_ACK_MODE_APP_ACK) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "Value for '%s' property\n",
                 PRES_PS_WRITER_ACK_MODE_PROPERTY);
        return PRES_RETURN_UNSUPPORTED;
    }
    int32_t acknowledged = 0;
    if (!PRESWriterHistoryDriver_isSampleAppAck(rw->writerHistoryDriver, &acknowledged, request.sampleIdentity,
                                                worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                 "Checking if sample has been application acknowledged\n");
        return PRES_RETURN_ERROR;
    }
    *pending = acknowledged ? 0 : 1;
    return PRES_RETURN_OK;
}

/* A new node of request, not yet listed; null (logged) without memory. */
PRESPsWriterWaitForNode *newWaitNode(const WaitRequest &request, int32_t ackMode, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_registerWaitForAckCallback";
    PRESPsWriterWaitForNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, PRESPsWriterWaitForNode)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "writerWaitFor buffer");
        return nullptr;
    }
    memset(node, 0, sizeof(*node));
    node->semaphore = request.semaphore;
    node->unblock = request.unblock;
    node->kind = request.kind;
    node->ackMode = ackMode;
    if (request.sampleIdentity != nullptr) {
        node->hasSample = 1;
        node->sampleIdentity = *request.sampleIdentity;
    }
    node->pendingCount = 1;
    node->references = 2;
    node->group = request.group;
    return node;
}

/* Lists node (with the writer's area held); a publisher wait's node counts
 * itself in its group node first. */
void listWaitNode(PRESPsServiceWriterRW *rw, PRESPsWriterWaitForNode *node) noexcept
{
    if (node->group != nullptr) {
        __atomic_add_fetch(&node->group->references, 1, __ATOMIC_ACQ_REL);
        __atomic_add_fetch(&node->group->pendingCount, 1, __ATOMIC_ACQ_REL);
    }
    VRAKInlineList_addNodeToBackEA(&rw->waitForList, &node->node);
}

/* With the writer's area held: lists a node for request when the writer
 * has something pending (*listed; null with PRES_RETURN_OK: nothing to
 * wait for). The node starts with the list's and the waiter's references. */
PRESReturnCode_t registerWaitForAck(PRESPsServiceWriterRW *rw, const WaitRequest &request,
                                    PRESPsWriterWaitForNode **listed, VRAKWorker *worker) noexcept
{
    *listed = nullptr;
    sweepAbandonedWaitNodes(rw);
    const int32_t ackMode = ackModeOf(rw);
    int32_t pending = 0;
    const PRESReturnCode_t code = pendingOfRequest(rw, request, ackMode, &pending, worker);
    if (code != PRES_RETURN_OK || pending == 0) return code;
    PRESPsWriterWaitForNode *node = newWaitNode(request, ackMode, worker);
    if (node == nullptr) return PRES_RETURN_OUT_OF_RESOURCES;
    listWaitNode(rw, node);
    *listed = node;
    return PRES_RETURN_OK;
}

/* With the writer's area held: lists a node for the remote reader on which
 * the request's cursor stands while its data is being changed (*listed
 * null with PRES_RETURN_OK: not being changed). */
PRESReturnCode_t registerWaitForMatchedSubscriptionData(PRESPsServiceWriterRW *rw, const WaitRequest &request,
                                                        PRESPsWriterWaitForNode **listed, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_registerWaitForMatchedSubscriptionDataCallback";
    *listed = nullptr;
    sweepAbandonedWaitNodes(rw);
    VRAKCursor *cursor = request.remoteReaderCursor;
    const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
    auto *remote = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (key == nullptr || remote == nullptr) {
        if (remote != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return PRES_RETURN_ERROR;
    }
    const int32_t updating = remote->endpoint.propertyUpdateInProgress;
    VRAKCursor_finishReadWriteArea(cursor);
    if (updating == 0) return PRES_RETURN_OK;
    PRESPsWriterWaitForNode *node = newWaitNode(request, PRES_PS_WRITER_ACK_MODE_FULLY_ACK, worker);
    if (node == nullptr) return PRES_RETURN_OUT_OF_RESOURCES;
    node->remoteReaderGuid = *key;
    listWaitNode(rw, node);
    *listed = node;
    return PRES_RETURN_OK;
}

/* The delay after a time-out into *delay (0 when absent): false (logged)
 * when the property is not an integer, and then the wait does not block. */
bool readTimeoutDelay(const PRESPsServiceWriterRW *rw, int32_t *delay, const char *method, VRAKWorker *worker) noexcept
{
    *delay = 0;
    if (rw->properties != nullptr &&
        !PRESSequenceProperty_getInt(rw->properties, delay, PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY, 0)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY);
        *delay = 0;
        return false;
    }
    return true;
}

/* Takes the semaphore with the caller's time-out (no area held) and
 * sleeps the delay after a time-out. The semaphore's status. */
int32_t takeWaitSemaphore(ORXOsapiSemaphore *semaphore, const ORXNtpTime *timeout, int32_t delay) noexcept
{
    const int32_t taken = ORXOsapiSemaphore_take(semaphore, ORXNtpTime_isInfinite(timeout) ? nullptr : timeout);
    if (taken == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT && delay > 0) {
        const ORXNtpTime pause = {delay, 0};
        (void)ORXOsapiThread_sleep(&pause);
    }
    return taken;
}

PRESReturnCode_t resultOfTake(int32_t taken, bool countReachedZero, ORXOsapiSemaphore *semaphore,
                              VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitFor";
    if (taken == ORX_OSAPI_SEMAPHORE_STATUS_OK) return PRES_RETURN_OK;
    if (taken != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) return PRES_RETURN_ERROR;
    if (countReachedZero) {
        /* The give came after the time-out: consume it so that the next
         * wait of this thread starts clean. */
        const ORXNtpTime zero = {0, 0};
        if (ORXOsapiSemaphore_take(semaphore, &zero) == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "semaphore");
        }
    }
    return PRES_RETURN_TIMEOUT;
}

bool nodeMatchesTrigger(const PRESPsWriterWaitForNode *node,
                        const PRESWriterHistoryDriverOriginalWriterInfo *identity) noexcept
{
    if (node->kind != PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS && node->kind != PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB)
        return false;
    if (!node->hasSample) return identityIsAutomatic(identity);
    return !identityIsAutomatic(identity) && memcmp(&node->sampleIdentity.guid, &identity->guid, 16) == 0 &&
           node->sampleIdentity.sn.high == identity->sn.high && node->sampleIdentity.sn.low == identity->sn.low;
}

/* The semaphore of the calling worker: null (logged) on failure. */
ORXOsapiSemaphore *waitSemaphoreOf(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    auto *semaphore = static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(worker, service->waitSemaphore));
    if (semaphore == nullptr) PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
    return semaphore;
}

/* Whether kind has nothing to wait for on this writer at all. */
bool kindNotApplicable(const PRESPsServiceWriterRW *rw, int32_t kind) noexcept
{
    return (kind == PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS && rw->reliabilityKind != PRES_PS_RELIABILITY_RELIABLE) ||
           (kind == PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB && rw->flowController == nullptr);
}

/* After the wait of a writer node: re-enters the area, unlists the node
 * and gives the result; the node is given up when the area cannot be
 * re-entered (see PsWriterWait.h). */
PRESReturnCode_t finishWriterWait(WriterAccess *access, PRESPsWriterWaitForNode *node, int32_t taken,
                                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitFor";
    ORXOsapiSemaphore *semaphore = node->semaphore;
    if (!access->modify(METHOD_NAME, worker)) {
        if (abandonWaitNode(node) <= 0) (void)resultOfTake(taken, true, semaphore, worker);
        return PRES_RETURN_ERROR;
    }
    const bool countReachedZero = unlistOwnWaitNode(access->rw, node);
    releaseWaitNode(node);
    const PRESReturnCode_t result = resultOfTake(taken, countReachedZero, semaphore, worker);
    if (access->rw->entity == nullptr || access->rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_TABLE);
        return PRES_RETURN_ERROR;
    }
    return result;
}

} // namespace

namespace {

/* The common wait on one writer: for acknowledgements or asynchronous
 * publication (sampleIdentity: of one sample), or for the data of the
 * remote reader on which remoteReaderCursor stands. */
PRESReturnCode_t waitOnWriter(PRESPsWriter *writer, int32_t kind,
                              const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                              VRAKCursor *remoteReaderCursor, const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitFor";
    if (writer == nullptr || writer->service == nullptr || timeout == nullptr) return PRES_RETURN_BAD_PARAMETER;
    PRESPsService *service = writer->service;
    WriterAccess access;
    if (!access.openRow(service->writerCursor, writer, true, METHOD_NAME, worker)) return PRES_RETURN_ERROR;
    if (kindNotApplicable(access.rw, kind)) return PRES_RETURN_OK;
    ORXOsapiSemaphore *semaphore = waitSemaphoreOf(service, METHOD_NAME, worker);
    if (semaphore == nullptr) return PRES_RETURN_ERROR;
    drainWaitSemaphore(semaphore);
    const WaitRequest request = {kind,    sampleIdentity,    semaphore, PRESPsWriter_waitForUnblock,
                                 nullptr, remoteReaderCursor};
    PRESPsWriterWaitForNode *node = nullptr;
    const PRESReturnCode_t registered = kind == PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA
                                            ? registerWaitForMatchedSubscriptionData(access.rw, request, &node, worker)
                                            : registerWaitForAck(access.rw, request, &node, worker);
    if (registered != PRES_RETURN_OK || node == nullptr) return registered;
    int32_t delay = 0;
    if (!readTimeoutDelay(access.rw, &delay, METHOD_NAME, worker)) {
        /* A malformed delay: the node goes again and nothing is awaited. */
        (void)unlistOwnWaitNode(access.rw, node);
        releaseWaitNode(node);
        return PRES_RETURN_OK;
    }
    access.leave();
    const int32_t taken = takeWaitSemaphore(semaphore, timeout, delay);
    return finishWriterWait(&access, node, taken, worker);
}

} // namespace

PRESReturnCode_t PRESPsWriter_waitFor(PRESPsWriter *writer, int32_t kind,
                                      const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                      const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    if (kind != PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS && kind != PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB)
        return PRES_RETURN_BAD_PARAMETER;
    return waitOnWriter(writer, kind, sampleIdentity, nullptr, timeout, worker);
}

PRESReturnCode_t PRESPsWriter_waitForAcknowledgments(PRESPsWriter *writer, const ORXNtpTime *timeout,
                                                     VRAKWorker *worker) noexcept
{
    return PRESPsWriter_waitFor(writer, PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS, nullptr, timeout, worker);
}

PRESReturnCode_t
PRESPsWriter_waitForSampleAcknowledgment(PRESPsWriter *writer,
                                         const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                         const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    if (sampleIdentity == nullptr) return PRES_RETURN_BAD_PARAMETER;
    return PRESPsWriter_waitFor(writer, PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS, sampleIdentity, timeout, worker);
}

PRESReturnCode_t PRESPsWriter_waitForAsynchPub(PRESPsWriter *writer, const ORXNtpTime *timeout,
                                               VRAKWorker *worker) noexcept
{
    return PRESPsWriter_waitFor(writer, PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB, nullptr, timeout, worker);
}

/* ---- Unblocking ------------------------------------------------------------------ */

namespace {

void giveWaitSemaphore(ORXOsapiSemaphore *semaphore, const char *method, VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_give(semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

} // namespace

int32_t PRESPsWriter_waitForUnblock(PRESPsWriterWaitForNode *node, PRESPsService *, VRAKWorker *worker) noexcept
{
    if (__atomic_fetch_sub(&node->pendingCount, 1, __ATOMIC_ACQ_REL) == 1) {
        giveWaitSemaphore(node->semaphore, "PRESPsWriter_waitForUnblock", worker);
    }
    return 1;
}

int32_t PRESPsWriterGroup_waitForUnblock(PRESPsWriterWaitForNode *node, PRESPsService *, VRAKWorker *worker) noexcept
{
    if (__atomic_fetch_sub(&node->pendingCount, 1, __ATOMIC_ACQ_REL) != 1 || node->group == nullptr) return 1;
    PRESPsWriterGroupWaitForNode *group = node->group;
    if (__atomic_fetch_sub(&group->pendingCount, 1, __ATOMIC_ACQ_REL) == 1) {
        giveWaitSemaphore(group->semaphore, "PRESPsWriterGroup_waitForUnblock", worker);
    }
    return 1;
}

void PRESPsService_unblockWriterWaitingForAcknowledgements(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                                           VRAKWorker *worker) noexcept
{
    /* Called on every acknowledgement: nobody waits most of the time. */
    if (rw->waitForList.sentinel.next == nullptr) return;
    sweepAbandonedWaitNodes(rw);
    for (VRAKInlineListNode *n = rw->waitForList.sentinel.next; n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
        if (waitNodePending(node) <= 0 || (node->kind != PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS &&
                                           node->kind != PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB))
            continue;
        int32_t pending = 0;
        if (node->hasSample) {
            int32_t acknowledged = 0;
            if (!PRESWriterHistoryDriver_isSampleAppAck(rw->writerHistoryDriver, &acknowledged, &node->sampleIdentity,
                                                        worker))
                continue;
            pending = acknowledged ? 0 : 1;
        } else {
            /* A failed count (logged by the driver) leaves the node waiting:
             * a later change or the waiter's time-out ends it. */
            if (!pendingOfMode(rw, node->ackMode, &pending, worker)) continue;
        }
        if (pending == 0) (void)node->unblock(node, service, worker);
    }
}

void PRESPsWriter_finalizeWaitForList(PRESPsService *service, PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    while (rw->waitForList.sentinel.next != nullptr) {
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(rw->waitForList.sentinel.next);
        if (waitNodePending(node) > 0) (void)node->unblock(node, service, worker);
        unlistWaitNode(rw, node);
    }
}

PRESReturnCode_t PRESPsWriter_forceWaitForAcknowledgementsTrigger(
    PRESPsWriter *writer, const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_forceWaitForAcknowledgementsTrigger";
    if (writer == nullptr || writer->service == nullptr) return PRES_RETURN_BAD_PARAMETER;
    WriterAccess access;
    if (!access.openRow(writer->service->writerSecondCursor, writer, true, METHOD_NAME, worker))
        return PRES_RETURN_ERROR;
    for (VRAKInlineListNode *n = access.rw->waitForList.sentinel.next; n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
        if (!waitNodeAbandoned(node) && nodeMatchesTrigger(node, sampleIdentity)) {
            (void)node->unblock(node, writer->service, worker);
        }
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESWriter_isSampleAppAck(PRESPsWriter *writer, int32_t *isAppAck,
                                           const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                           VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWriter_isSampleAppAck";
    if (writer == nullptr || writer->service == nullptr || isAppAck == nullptr || sampleIdentity == nullptr)
        return PRES_RETURN_BAD_PARAMETER;
    WriterAccess access;
    if (!access.openRow(writer->service->writerSecondCursor, writer, true, METHOD_NAME, worker))
        return PRES_RETURN_ERROR;
    if (!PRESWriterHistoryDriver_isSampleAppAck(access.rw->writerHistoryDriver, isAppAck, sampleIdentity, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "isSampleAppAck");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESWriter_getSessionSampleCount(PRESPsWriter *writer, int32_t *count, int32_t sessionId,
                                                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWriter_getSessionSampleCount";
    if (writer == nullptr || writer->service == nullptr || count == nullptr) return PRES_RETURN_BAD_PARAMETER;
    WriterAccess access;
    if (!access.openRow(writer->service->writerSecondCursor, writer, true, METHOD_NAME, worker))
        return PRES_RETURN_ERROR;
    if (!PRESWriterHistoryDriver_getSessionSampleCount(access.rw->writerHistoryDriver, count, sessionId, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "getSessionSampleCount");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* ---- Publisher waits ------------------------------------------------------------- */

namespace {

const char *const GROUP_WAIT_METHOD = "PRESPsWriterGroup_waitFor";

/* One publisher wait: its group node and the writer nodes it registered
 * (newest first, through nextOfGroup). */
struct GroupWait {
    PRESPsWriterGroup *publisher;
    int32_t kind;
    PRESPsWriterGroupWaitForNode *group;
    PRESPsWriterWaitForNode *chain;
    int32_t delay;
    bool stopped;              /* the walk stopped early: no wait */
    PRESReturnCode_t stopCode; /* why */
};

bool groupEnabled(const PRESPsWriterGroup *publisher) noexcept
{
    return __atomic_load_n(&publisher->state, __ATOMIC_ACQUIRE) == PRES_PS_ENTITY_STATE_ENABLED;
}

bool rowOfPublisher(VRAKCursor *cursor, const PRESPsWriterGroup *publisher) noexcept
{
    const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(cursor));
    return key != nullptr && key->groupObjectId == publisher->guid.objectId;
}

/* With one writer's area held: registers the publisher wait's node there
 * when the writer has something pending of the wait's kind. */
void registerGroupWriter(GroupWait *wait, PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED || kindNotApplicable(rw, wait->kind))
        return;
    const WaitRequest request = {wait->kind,  nullptr, wait->group->semaphore, PRESPsWriterGroup_waitForUnblock,
                                 wait->group, nullptr};
    PRESPsWriterWaitForNode *node = nullptr;
    const PRESReturnCode_t code = registerWaitForAck(rw, request, &node, worker);
    if (code != PRES_RETURN_OK) {
        /* Waiting for the other writers only would report this one's
         * samples as acknowledged. */
        wait->stopped = true;
        wait->stopCode = code;
        return;
    }
    if (node != nullptr) {
        node->nextOfGroup = wait->chain;
        wait->chain = node;
    }
    /* The last writer's delay counts; a malformed one ends the walk, and
     * the wait returns this writer's registration result without
     * blocking. */
    if (!readTimeoutDelay(rw, &wait->delay, GROUP_WAIT_METHOD, worker)) {
        wait->stopped = true;
        wait->stopCode = code;
    }
}

/* Registers on every writer of the publisher; stops at a writer whose
 * area cannot be entered or whose registration failed. */
void registerGroupWriters(PRESPsService *service, GroupWait *wait, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!zeph::pres::detail::startCursor(service->writerCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE,
                                         GROUP_WAIT_METHOD, worker)) {
        wait->stopped = true;
        wait->stopCode = PRES_RETURN_ERROR;
        return;
    }
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (!wait->stopped && VRAKCursor_gotoNextFnc(cursor)) {
        if (!rowOfPublisher(cursor, wait->publisher)) continue;
        auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, GROUP_WAIT_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    PRES_PS_SERVICE_WRITER_TABLE);
            wait->stopped = true;
            wait->stopCode = PRES_RETURN_ERROR;
            break;
        }
        registerGroupWriter(wait, rw, worker);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
}

/* Unlists the wait's nodes from the writers it can enter; gives up the
 * others (see PsWriterWait.h) and drops the waiter's references. */
void unregisterGroupWriters(PRESPsService *service, GroupWait *wait, VRAKWorker *worker) noexcept
{
    if (wait->chain == nullptr) return;
    VRAKCursor *cursor = nullptr;
    if (zeph::pres::detail::startCursor(service->writerCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE, GROUP_WAIT_METHOD,
                                        worker)) {
        (void)VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            if (!rowOfPublisher(cursor, wait->publisher)) continue;
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw == nullptr) {
                PSW_LOG(ORX_LOG_BIT_ERROR, worker, GROUP_WAIT_METHOD, ORX_LOG_ANY_FAILURE_s,
                        "PRESPsWriter_unregisterWaitForCallback");
                continue;
            }
            VRAKInlineListNode *n = rw->waitForList.sentinel.next;
            while (n != nullptr) {
                VRAKInlineListNode *next = n->next;
                auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
                if (node->group == wait->group) (void)unlistOwnWaitNode(rw, node);
                n = next;
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    }
    for (PRESPsWriterWaitForNode *node = wait->chain; node != nullptr;) {
        PRESPsWriterWaitForNode *next = node->nextOfGroup;
        if (node->unlistedByWaiter) {
            releaseWaitNode(node);
        } else {
            (void)abandonWaitNode(node);
        }
        node = next;
    }
    wait->chain = nullptr;
}

/* Blocks once everything is registered; the result. */
PRESReturnCode_t blockOnGroup(GroupWait *wait, const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    PRESPsWriterGroupWaitForNode *group = wait->group;
    /* Drop the hold that kept the count above 0 while registering: at 0
     * every writer was done before the wait began. */
    if (__atomic_sub_fetch(&group->pendingCount, 1, __ATOMIC_ACQ_REL) == 0) return PRES_RETURN_OK;
    const int32_t taken = takeWaitSemaphore(group->semaphore, timeout, wait->delay);
    const bool reachedZero = __atomic_load_n(&group->pendingCount, __ATOMIC_ACQUIRE) <= 0;
    const PRESReturnCode_t result = resultOfTake(taken, reachedZero, group->semaphore, worker);
    if (result == PRES_RETURN_OK && !groupEnabled(wait->publisher)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, GROUP_WAIT_METHOD, ORX_LOG_ALREADY_DESTROYED_s, "pres psWriterGroup");
        return PRES_RETURN_ERROR;
    }
    return result;
}

} // namespace

PRESReturnCode_t PRESPsWriterGroup_waitFor(PRESPsWriterGroup *publisher, int32_t kind, const ORXNtpTime *timeout,
                                           VRAKWorker *worker) noexcept
{
    if (publisher == nullptr || publisher->service == nullptr || timeout == nullptr) return PRES_RETURN_BAD_PARAMETER;
    PRESPsService *service = publisher->service;
    if (!groupEnabled(publisher)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, GROUP_WAIT_METHOD, ORX_LOG_ALREADY_DESTROYED_s, "pres psWriterGroup");
        return PRES_RETURN_ERROR;
    }
    ORXOsapiSemaphore *semaphore = waitSemaphoreOf(service, GROUP_WAIT_METHOD, worker);
    if (semaphore == nullptr) return PRES_RETURN_ERROR;
    PRESPsWriterGroupWaitForNode *group = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&group, PRESPsWriterGroupWaitForNode)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, GROUP_WAIT_METHOD, ORX_LOG_GET_FAILURE_s, "writerGroupWaitForNode");
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    group->pendingCount = 1; /* the registration's hold */
    group->references = 1;   /* the waiter's */
    group->semaphore = semaphore;
    drainWaitSemaphore(semaphore);
    GroupWait wait = {publisher, kind, group, nullptr, 0, false, PRES_RETURN_OK};
    registerGroupWriters(service, &wait, worker);
    const PRESReturnCode_t result = wait.stopped ? wait.stopCode : blockOnGroup(&wait, timeout, worker);
    unregisterGroupWriters(service, &wait, worker);
    releaseGroupWaitNode(group);
    return result;
}

PRESReturnCode_t PRESPsWriterGroup_waitForAcknowledgments(PRESPsWriterGroup *publisher, const ORXNtpTime *timeout,
                                                          VRAKWorker *worker) noexcept
{
    return PRESPsWriterGroup_waitFor(publisher, PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS, timeout, worker);
}

PRESReturnCode_t PRESPsWriterGroup_waitForAsynchPub(PRESPsWriterGroup *publisher, const ORXNtpTime *timeout,
                                                    VRAKWorker *worker) noexcept
{
    return PRESPsWriterGroup_waitFor(publisher, PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB, timeout, worker);
}

/* ---- Matched subscription data ----------------------------------------------------- */

namespace {

const char *const MATCHED_DATA_METHOD = "PRESPsWriter_waitForMatchedSubscriptionData";

/* Opens the remote reader's area through the cursor: null (logged) on
 * failure, at LOCAL level when the remote reader was removed. */
PRESPsServiceRemoteReaderRW *openRemoteReader(VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    auto *remote = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (remote == nullptr) {
        PSW_PLOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
                 MATCHED_DATA_METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                 PRES_PS_SERVICE_REMOTE_READER_TABLE);
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, MATCHED_DATA_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "remote reader");
    }
    return remote;
}

/* Event and receive threads never block here. */
bool workerMayNotBlock(const VRAKWorker *worker) noexcept
{
    const char *name = worker != nullptr ? worker->name : nullptr;
    return name != nullptr && (strstr(name, "Evt") != nullptr || strstr(name, "Rcv") != nullptr);
}

} // namespace

PRESReturnCode_t PRESPsWriter_waitForMatchedSubscriptionData(PRESPsWriter *writer,
                                                             PRESPsServiceRemoteReaderRW **remoteReaderRW,
                                                             VRAKCursor *remoteReaderCursor,
                                                             VRAKWorker *worker) noexcept
{
    if (remoteReaderRW == nullptr || remoteReaderCursor == nullptr) return PRES_RETURN_BAD_PARAMETER;
    *remoteReaderRW = openRemoteReader(remoteReaderCursor, worker);
    if (*remoteReaderRW == nullptr) return PRES_RETURN_ERROR;
    if (writer == nullptr || workerMayNotBlock(worker)) return PRES_RETURN_OK;
    static const int32_t MAX_PASSES = 5;
    static const ORXNtpTime PASS_TIMEOUT = {5, 0};
    for (int32_t pass = 0;; ++pass) {
        if ((*remoteReaderRW)->endpoint.propertyUpdateInProgress == 0) return PRES_RETURN_OK;
        if (pass >= MAX_PASSES) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, MATCHED_DATA_METHOD, ORX_LOG_GET_FAILURE_s,
                    "matched subscription data. The remote reader's property is being frequently updated and an "
                    "up-to-date value cannot be obtained and returned.");
            return PRES_RETURN_TIMEOUT;
        }
        if ((*remoteReaderRW)->endpoint.state == 0) return PRES_RETURN_NOT_FOUND;
        VRAKCursor_finishReadWriteArea(remoteReaderCursor);
        *remoteReaderRW = nullptr;
        const PRESReturnCode_t waited = waitOnWriter(writer, PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA,
                                                     nullptr, remoteReaderCursor, &PASS_TIMEOUT, worker);
        if (waited != PRES_RETURN_OK) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, MATCHED_DATA_METHOD, ORX_LOG_ANY_FAILURE_s,
                    "wait for up-to-date matched subscription data");
            return waited;
        }
        *remoteReaderRW = openRemoteReader(remoteReaderCursor, worker);
        if (*remoteReaderRW == nullptr) return PRES_RETURN_ERROR;
    }
}

void PRESPsService_unblockWritersWaitingForMatchedSubscriptionData(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                                                   const MIGRtpsGuid *remoteReaderGuid,
                                                                   VRAKWorker *worker) noexcept
{
    sweepAbandonedWaitNodes(rw);
    for (VRAKInlineListNode *n = rw->waitForList.sentinel.next; n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
        if (node->kind == PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA && waitNodePending(node) > 0 &&
            memcmp(&node->remoteReaderGuid, remoteReaderGuid, sizeof(MIGRtpsGuid)) == 0) {
            (void)node->unblock(node, service, worker);
        }
    }
}
