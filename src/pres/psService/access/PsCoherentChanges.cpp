/* Coherent changes and suspended publication of a writer group
 * (PsCoherentChanges.h).
 *
 * Areas: the group's row is entered first and held for the whole call;
 * each writer's row is entered and left in turn within it. A writer that
 * waits for history room leaves its own area only.
 */
#include <string.h>

#include "pres/psService/access/PsCoherentChanges.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

const char *const kBeginCoherent = "PRESPsWriterGroup_beginCoherentChanges";
const char *const kEndCoherent = "PRESPsWriterGroup_endCoherentChanges";
const char *const kSuspend = "PRESPsWriterGroup_suspendPublications";
const char *const kResume = "PRESPsWriterGroup_resumePublications";

bool writerAlive(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED;
}

void nextSn(VRAKSequenceNumber *sn) noexcept
{
    if (++sn->low == 0) ++sn->high; /* the low word carries into the high one */
}

/* Opens the set of every writer of the group. false when a writer could
 * not be reached; *reached counts the writers that were. */
bool openWriterSets(PRESPsWriterGroup *group, int32_t *reached, VRAKWorker *worker) noexcept
{
    GroupWriters writers;
    if (!writers.start(group->service->writerCursor, group->guid.objectId, kBeginCoherent, worker)) return false;
    bool ok = true;
    for (int32_t step = writers.next(kBeginCoherent, worker); step != 0; step = writers.next(kBeginCoherent, worker)) {
        if (step < 0) {
            ok = false;
            continue;
        }
        ++*reached;
        PRESPsServiceWriterRW *rw = writers.access.rw;
        /* A set whose marker an earlier end could not add is still open in
         * the history: the new changes join it and the next end closes it
         * (a second begin would leave it without a marker). */
        if (rw->inCoherentSet) continue;
        rw->inCoherentSet = 1;
        if (writerAlive(rw))
            PRESWriterHistoryDriver_beginCoherentChanges(rw->writerHistoryDriver, &group->coherentSetSn, worker);
    }
    return ok;
}

/* One end call's state. */
struct EndContext {
    PRESPsWriterGroup *group;
    PRESPsService *service;
    PRESReturnCode_t *failReason; /* the first failure */
    bool failed;
    BlockingState blocking; /* the semaphore, obtained at the first wait */
    VRAKWorker *worker;
};

void noteFailure(EndContext *c, PRESReturnCode_t reason) noexcept
{
    if (c->failed) return;
    c->failed = true;
    *c->failReason = reason;
}

/* Flushes the batch of every batching writer, blocking up to each
 * writer's maxBlockingTime. false at the first failure (*failReason). */
bool flushWriterBatches(EndContext *c) noexcept
{
    GroupWriters writers;
    if (!writers.start(c->service->writerCursor, c->group->guid.objectId, kEndCoherent, c->worker)) return false;
    for (int32_t step = writers.next(kEndCoherent, c->worker); step != 0;
         step = writers.next(kEndCoherent, c->worker)) {
        if (step < 0) return false;
        PRESPsServiceWriterRW *rw = writers.access.rw;
        /* A writer that is gone has no batch to send. */
        if (!rw->batchEnabled || !writerAlive(rw)) continue;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!flushBatchHeld(c->service, &reason, &writers.access, true, true, &c->blocking.startTime, c->worker)) {
            if (reason != PRES_RETURN_TIMEOUT) {
                PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kEndCoherent, ORX_LOG_ANY_FAILURE_s, "flush batch");
            }
            *c->failReason = reason;
            return false;
        }
    }
    return true;
}

/* The end-of-set marker of one writer into its history, waiting for room
 * while the history holds loaned samples; *count the samples to send.
 * groupInfo (may be null) goes with the marker. false (logged) with the
 * reason in *reason. */
bool addMarker(EndContext *c, WriterAccess *access, const PRESWriterHistoryDriverOriginalWriterInfo *groupInfo,
               int32_t *count, ORXNtpTime *now, PRESReturnCode_t *reason) noexcept
{
    for (;;) {
        PRESPsServiceWriterRW *rw = access->rw;
        serviceNow(c->service, now);
        uint32_t driverReason = 0;
        *count = 0;
        if (PRESWriterHistoryDriver_endCoherentChanges(rw->writerHistoryDriver, &driverReason, rw->writtenSamples,
                                                       count, rw->writtenSampleSessions, rw->sessionArray1,
                                                       rw->sessionArray2, groupInfo, now, c->worker)) {
            return true;
        }
        *count = 0;
        if (driverReason != PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES) {
            PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kEndCoherent, ORX_LOG_ANY_FAILURE_s, "collator endCoherentChanges");
            *reason = PRES_RETURN_ERROR;
            return false;
        }
        PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, kEndCoherent, ORX_LOG_ANY_s, "unexpected outstanding loans");
        /* Bounded by the writer's maxBlockingTime (see the header). */
        if (!blockOnce(c->service, reason, access, &c->blocking, driverReason, kEndCoherent, c->worker)) return false;
    }
}

/* A batching history takes the marker into a batch of its own: it is
 * serialized as the batch's only change (the batch pass left none in
 * progress; one that is, is flushed first) and the batch is flushed at
 * once, blocking as a flush does. */
bool addBatchedMarker(EndContext *c, WriterAccess *access, const PRESWriterHistoryDriverOriginalWriterInfo *groupInfo,
                      PRESReturnCode_t *reason) noexcept
{
    PRESWriterHistoryDriverBatchWrite w;
    memset(&w, 0, sizeof(w));
    w.kind = PRES_WHD_BATCH_KIND_END_COHERENT_SET;
    w.originalWriterInfo = groupInfo;
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t code = 0;
        int32_t flushNeeded = 0;
        if (PRESWriterHistoryDriver_serializeSampleInBatch(access->rw->writerHistoryDriver, &code, nullptr,
                                                           &flushNeeded, &w, c->worker)) {
            access->rw->inCoherentSet = 0; /* the marker is in the history */
            return flushBatchHeld(c->service, reason, access, true, true, &c->blocking.startTime, c->worker) != 0;
        }
        const bool notFit = code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST ||
                            code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL;
        if (!notFit || attempt > 0) break;
        if (!flushBatchHeld(c->service, reason, access, true, true, &c->blocking.startTime, c->worker)) return false;
    }
    PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kEndCoherent, ORX_LOG_ANY_FAILURE_s, "collator endCoherentChanges");
    *reason = PRES_RETURN_ERROR;
    return false;
}

/* Closes one writer's set and hands its markers to the writer services.
 * false (logged) with the reason in *reason. The writer stays in its set
 * until the marker is in its history. */
bool closeWriterSet(EndContext *c, WriterAccess *access, PRESReturnCode_t *reason) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (!writerAlive(rw)) {
        rw->inCoherentSet = 0;
        return true;
    }
    PRESWriterHistoryDriverOriginalWriterInfo groupInfo;
    const PRESWriterHistoryDriverOriginalWriterInfo *info = nullptr;
    if (rw->accessScope == PRES_PS_ACCESS_SCOPE_GROUP && rw->groupSequenceExempt != 1) {
        /* One number per marker, kept when the marker waits for room. */
        nextSn(&c->group->groupVirtualSn);
        groupInfo.guid = c->group->groupVirtualWriterGuid;
        groupInfo.sn = c->group->groupVirtualSn;
        info = &groupInfo;
    }
    if (rw->batchEnabled) return addBatchedMarker(c, access, info, reason);
    int32_t count = 0;
    ORXNtpTime now;
    if (!addMarker(c, access, info, &count, &now, reason)) return false;
    rw->inCoherentSet = 0;
    writerLiveliness(c->service, access->ro, access->rw, &now, c->worker);
    ORXNtpTime noBlocking;
    ORXNtpTime_setZero(&noBlocking);
    if (!handOffProduced(c->service, access, count, false, &noBlocking, &now, kEndCoherent, c->worker)) {
        *reason = PRES_RETURN_ERROR;
        return false;
    }
    return true;
}

/* Closes the set of every writer; a failing writer does not stop the
 * others (the first failure is kept). */
void closeWriterSets(EndContext *c) noexcept
{
    GroupWriters writers;
    if (!writers.start(c->service->writerCursor, c->group->guid.objectId, kEndCoherent, c->worker)) {
        noteFailure(c, PRES_RETURN_ERROR);
        return;
    }
    for (int32_t step = writers.next(kEndCoherent, c->worker); step != 0;
         step = writers.next(kEndCoherent, c->worker)) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (step < 0 || !closeWriterSet(c, &writers.access, &reason)) noteFailure(c, reason);
    }
}

bool preconditions(PRESPsWriterGroup *group, VRAKWorker *worker, const char *method) noexcept
{
    if (group != nullptr && group->service != nullptr && worker != nullptr) return true;
    PSW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return false;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsWriterGroup_beginCoherentChanges(PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                               VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!preconditions(group, worker, kBeginCoherent)) return 0;
    GroupAccess g;
    if (!g.openRow(group, true, kBeginCoherent, worker)) return 0;
    if (g.rw->coherentNesting++ > 0 || !g.rw->coherentAccess) {
        *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (group->accessScope == PRES_PS_ACCESS_SCOPE_GROUP) {
        group->coherentSetSn = group->groupVirtualSn;
        nextSn(&group->coherentSetSn);
    } else {
        group->coherentSetSn = {-1, 0xFFFFFFFFu};
    }
    int32_t reached = 0;
    if (!openWriterSets(group, &reached, worker)) {
        if (reached == 0) --g.rw->coherentNesting; /* nothing opened */
        return 0;
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsWriterGroup_endCoherentChanges(PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                             VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!preconditions(group, worker, kEndCoherent)) return 0;
    EndContext c{group, group->service, failReason, false, BlockingState{}, worker};
    serviceNow(c.service, &c.blocking.startTime);
    GroupAccess g;
    if (!g.openRow(group, true, kEndCoherent, worker)) return 0;
    if (g.rw->coherentNesting == 0) {
        *failReason = PRES_RETURN_NO_COHERENT_SET;
        return 0;
    }
    if (--g.rw->coherentNesting > 0 || !g.rw->coherentAccess) {
        *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (!flushWriterBatches(&c)) {
        ++g.rw->coherentNesting; /* the sets stay open for a later end */
        (void)releaseBlocking(c.service, &c.blocking, kEndCoherent, worker);
        return 0;
    }
    closeWriterSets(&c);
    if (!releaseBlocking(c.service, &c.blocking, kEndCoherent, worker)) noteFailure(&c, PRES_RETURN_ERROR);
    if (c.failed) return 0;
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsWriterGroup_suspendPublications(PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                              VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!preconditions(group, worker, kSuspend)) return 0;
    GroupAccess g;
    if (!g.openRow(group, true, kSuspend, worker)) return 0;
    ++g.rw->suspensionCount;
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsWriterGroup_resumePublications(PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                             VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (!preconditions(group, worker, kResume)) return 0;
    GroupAccess g;
    if (!g.openRow(group, true, kResume, worker)) return 0;
    if (g.rw->suspensionCount == 0) {
        *failReason = PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL;
        return 0;
    }
    --g.rw->suspensionCount;
    *failReason = PRES_RETURN_OK;
    return 1;
}
