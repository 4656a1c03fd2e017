/* Waits for a local writer's acknowledgements and asynchronous publication
 * (see PsWriterWait.h). */
#include "pres/psService/PsWriterWait.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/thread/Thread.h"
#include "pres/psService/PsWriter_impl.h"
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

/* The count a node without sample waits to see at 0. */
int32_t pendingOfMode(const PRESPsServiceWriterRW *rw, int32_t ackMode, VRAKWorker *worker) noexcept
{
    int32_t count = 0;
    int32_t selector = ackMode == PRES_PS_WRITER_ACK_MODE_FULLY_ACK ? -1 : -3;
    if (ackMode == PRES_PS_WRITER_ACK_MODE_APP_ACK) {
        PRESWriterHistoryDriver_getAppAckNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector, worker);
    } else {
        PRESWriterHistoryDriver_getNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector, worker);
    }
    return count;
}

/* What a wait registers: *pending 0 with PRES_RETURN_OK means nothing to
 * wait for (no node added). */
PRESReturnCode_t registerWaitForAck(PRESPsServiceWriterRW *rw, PRESPsWriterWaitForNode *node,
                                    const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, int32_t *pending,
                                    VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_registerWaitForAckCallback";
    *pending = 0;
    node->ackMode = ackModeOf(rw);
    if (sampleIdentity != nullptr) {
        /* Only application acknowledgements are kept per sample: in any
         * other mode the wait could never tell, so it is refused rather
         * than reported as acknowledged. */
        if (node->ackMode != PRES_PS_WRITER_ACK_MODE_APP_ACK) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                     "Value for '%s' property\n", PRES_PS_WRITER_ACK_MODE_PROPERTY);
            return PRES_RETURN_UNSUPPORTED;
        }
        int32_t acknowledged = 0;
        if (!PRESWriterHistoryDriver_isSampleAppAck(rw->writerHistoryDriver, &acknowledged, sampleIdentity, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                     "Checking if sample has been application acknowledged\n");
            return PRES_RETURN_ERROR;
        }
        *pending = acknowledged ? 0 : 1;
        node->hasSample = 1;
        node->sampleIdentity = *sampleIdentity;
    } else {
        *pending = pendingOfMode(rw, node->ackMode, worker);
    }
    if (*pending == 0) return PRES_RETURN_OK;
    node->pendingCount = 1;
    VRAKInlineList_addNodeToBackEA(&rw->waitForList, &node->node);
    return PRES_RETURN_OK;
}

/* The delay after a time-out: 0 when absent or not an integer (logged). */
int32_t timeoutDelayOf(const PRESPsServiceWriterRW *rw, const char *method, VRAKWorker *worker) noexcept
{
    int32_t delay = 0;
    if (rw->properties != nullptr &&
        !PRESSequenceProperty_getInt(rw->properties, &delay, PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY, 0)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY);
        return 0;
    }
    return delay;
}

/* Takes the node off the list; true when its count had reached 0. */
bool removeNode(PRESPsServiceWriterRW *rw, PRESPsWriterWaitForNode *node) noexcept
{
    if (node->node.inlineList != nullptr) VRAKInlineList_removeNodeEA(&rw->waitForList, &node->node);
    return node->pendingCount <= 0;
}

/* Leaves the area, waits, sleeps the delay after a time-out, reopens the
 * area; the semaphore's status, or ERROR when the area did not reopen or
 * the writer went away (the node is then left for nobody: see the caller). */
int32_t blockOnNode(WriterAccess *access, ORXOsapiSemaphore *semaphore, const ORXNtpTime *timeout, int32_t delay,
                    bool *reopened, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitFor";
    access->leave();
    const int32_t taken = ORXOsapiSemaphore_take(semaphore, ORXNtpTime_isInfinite(timeout) ? nullptr : timeout);
    if (taken == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT && delay > 0) {
        const ORXNtpTime pause = {delay, 0};
        (void)ORXOsapiThread_sleep(&pause);
    }
    *reopened = access->modify(METHOD_NAME, worker);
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

} // namespace

PRESReturnCode_t PRESPsWriter_waitFor(PRESPsWriter *writer, int32_t kind,
                                      const PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                      const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitFor";
    if (writer == nullptr || writer->service == nullptr || timeout == nullptr) return PRES_RETURN_BAD_PARAMETER;
    PRESPsService *service = writer->service;
    WriterAccess access;
    if (!access.openRow(service->writerCursor, writer, true, METHOD_NAME, worker)) return PRES_RETURN_ERROR;
    if ((kind == PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS &&
         access.rw->reliabilityKind != PRES_PS_RELIABILITY_RELIABLE) ||
        (kind == PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB && access.rw->flowController == nullptr)) {
        return PRES_RETURN_OK;
    }
    auto *semaphore = static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(worker, service->waitSemaphore));
    if (semaphore == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return PRES_RETURN_ERROR;
    }
    PRESPsWriterWaitForNode node;
    memset(&node, 0, sizeof(node));
    node.semaphore = semaphore;
    node.unblock = PRESPsWriter_waitForUnblock;
    node.kind = kind;
    int32_t pending = 0;
    const PRESReturnCode_t registered = registerWaitForAck(access.rw, &node, sampleIdentity, &pending, worker);
    if (registered != PRES_RETURN_OK) return registered;
    if (pending == 0) return PRES_RETURN_OK;
    const int32_t delay = timeoutDelayOf(access.rw, METHOD_NAME, worker);
    bool reopened = false;
    const int32_t taken = blockOnNode(&access, semaphore, timeout, delay, &reopened, worker);
    if (!reopened) {
        /* The node is on this stack: it must not stay listed. The row is
         * gone or unreachable; nobody can unblock it any more. */
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        return PRES_RETURN_ERROR;
    }
    const bool countReachedZero = removeNode(access.rw, &node);
    if (access.rw->entity == nullptr || access.rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_TABLE);
        (void)resultOfTake(taken, countReachedZero, semaphore, worker);
        return PRES_RETURN_ERROR;
    }
    return resultOfTake(taken, countReachedZero, semaphore, worker);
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

int32_t PRESPsWriter_waitForUnblock(PRESPsWriterWaitForNode *node, PRESPsService *, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_waitForUnblock";
    if (node->pendingCount-- == 1 && ORXOsapiSemaphore_give(node->semaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return 1;
}

void PRESPsService_unblockWriterWaitingForAcknowledgements(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                                           VRAKWorker *worker) noexcept
{
    for (VRAKInlineListNode *n = rw->waitForList.sentinel.next; n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(n);
        if (node->pendingCount <= 0 || (node->kind != PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS &&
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
            pending = pendingOfMode(rw, node->ackMode, worker);
        }
        if (pending == 0) (void)node->unblock(node, service, worker);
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
        if (nodeMatchesTrigger(node, sampleIdentity)) (void)node->unblock(node, writer->service, worker);
    }
    return PRES_RETURN_OK;
}
