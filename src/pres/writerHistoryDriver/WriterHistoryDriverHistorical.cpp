/* Samples handed out from the history, instance-state responses and
 * coherent changes in the writer-history driver. */
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "pres/PresLog.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/common/InstanceStateData.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/session/SessionManager.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

namespace zeph::pres::detail {
namespace {

using FindSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **sample,
                                       VRAKSequenceNumber *firstSn, VRAKSequenceNumber *firstWriterSn,
                                       VRAKSequenceNumber *lastSn, VRAKSequenceNumber *sendFromSn,
                                       void *durabilityRequest, void *history, int32_t session,
                                       const VRAKSequenceNumber *sn, const VRAKBuffer *cookie,
                                       const MIGRtpsGuid *readerGuid, const ORXNtpTime *now, VRAKWorker *worker);
using ReturnSampleLoanFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, void *history,
                                             ZEPH_WriterHistory_Sample *sample, const ORXNtpTime *now,
                                             VRAKWorker *worker);
using CreateResponseFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                           ZEPH_WriterHistory_InstanceStateDataResponse **response,
                                           const VRAKSequenceNumber *sn, int32_t session, VRAKWorker *worker);
using ReturnResponseFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                           ZEPH_WriterHistory_InstanceStateDataResponse *response, VRAKWorker *worker);
using BeginCoherentFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                          const VRAKSequenceNumber *coherentSetSn);
using EndIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history);

// Three outcomes in one number: -1 when the plug-in refuses the loan, otherwise the freed value
// the plug-in wrote, which PRESWriterHistoryDriver_finish tests for being above zero. The caller
// passes its own name as method, so the warning names the public function and not this helper.
int32_t returnLoan(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, const ORXNtpTime *now,
                   const char *method, VRAKWorker *worker)
{
    int32_t freed = 0;
    const int32_t rc =
        slot<ReturnSampleLoanFunction>(d->plugin->returnSampleLoan)(d->plugin, &freed, d->_whHnd, sample, now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s", "Sample loan\n");
        return -1;
    }
    return freed;
}

/* Each 32-bit word of a GUID in network byte order. */
void storeGuid(uint8_t *out, const MIGRtpsGuid &g)
{
    // Built by shifts and not by copying the struct, so the bytes come out alike on little- and
    // big-endian hosts. A hostId of 0x01020304 is shifted by 24, 16, 8 and 0 and fills out[0] to
    // out[3] with 01, 02, 03, 04; objectId ends up in out[12] to out[15]. The caller must supply
    // 16 bytes.
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) out[w * 4 + b] = (uint8_t)(words[w] >> (24 - 8 * b));
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// The return value and *found answer different questions. 0 means a failure, already reported; 1
// with *found at 0 means there was nothing to hand out; 1 with *found at 1 means *sample is on
// loan and has to go back through PRESWriterHistoryDriver_finish. Both outputs are cleared first,
// so an early return leaves no stale pointer with the caller.
int32_t PRESWriterHistoryDriver_requestData(PRESWriterHistoryDriver *driver, ZEPH_WriterHistory_Sample **sample,
                                            int32_t *found, const PRESWriterHistoryDriverDataRequest *request,
                                            int32_t filterIndex, COMMENDFilterStatus *sendStatus,
                                            const PRESWriterHistoryDriverReaderFilter *filter,
                                            VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_requestData";
    PRESWriterHistoryDriver *d = driver;
    // The object is named so that it lasts until the function returns, whichever exit is taken; an
    // unnamed temporary would be gone at the end of this statement.
    const DriverActivity activity(METHOD_NAME, d->property.topicName);
    *sample = nullptr;
    *found = 0;
    // The loan is held in a local until the key check has passed. Writing it to *sample earlier
    // would let the caller see a sample that the failure path below has already given back.
    ZEPH_WriterHistory_Sample *lent = nullptr;
    const PRESWriterHistoryDriverDataRequest &r = *request;
    const int32_t rc = slot<FindSampleFunction>(d->plugin->findSample)(
        d->plugin, &lent, r.firstSn, r.firstWriterSn, r.lastSn, r.sendFromSn, r.durabilityRequest, d->_whHnd, r.session,
        r.sn, r.cookie, r.readerGuid, r.now, worker);
    // A missing sample is an ordinary answer, so it leaves with 1 and without a log message, ahead
    // of the general error branch.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) return 1;
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "Sample\n");
        return 0;
    }
    // A plug-in that reports OK but lends nothing is handled like one that found nothing. The
    // calls below need a real sample.
    if (lent == nullptr) return 1;
    /* A protected sample goes out under a key the readers still hold. */
    if (!PRESWriterHistoryDriver_refreshSampleKeyRevision(d, lent, worker)) {
        (void)returnLoan(d, lent, r.now, METHOD_NAME, worker);
        // The loan was returned just above, and the result of that return does not matter here:
        // the request has failed either way.
        return 0;
    }
    // The filter status is worked out only for a caller that passed a place for it. It comes after
    // the key revision check, so no filter is evaluated for a sample that will not go out.
    if (sendStatus != nullptr) {
        PRESWriterHistoryDriver_refreshFilterStatus(d, sendStatus, lent, filterIndex, filter, worker);
    }
    *sample = lent;
    *found = 1;
    return 1;
}

// Counterpart of a successful PRESWriterHistoryDriver_requestData: it ends the loan that call
// opened, so the sample must not be used afterwards.
void PRESWriterHistoryDriver_finish(PRESWriterHistoryDriver *driver, ZEPH_WriterHistory_Sample *sample,
                                    const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    // Waiting requests are served only when the plug-in reports that something was freed. Both 0
    // (nothing freed) and -1 (return failed) skip the step, since neither made room.
    if (returnLoan(driver, sample, now, "PRESWriterHistoryDriver_finish", worker) > 0) {
        PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
    }
}

// Many reasons fold into few codes. A full batch, a full instance and a full send window each come
// back as PRES_RETURN_OUT_OF_RESOURCES, so a caller that must tell them apart has to keep the
// reason itself. A reason not listed here, including one added later, becomes PRES_RETURN_ERROR.
PRESReturnCode_t PRESWriterHistoryDriver_failReasonToReturnCode(uint32_t reason) noexcept
{
    switch (reason) {
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE: return PRES_RETURN_OK;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL: return PRES_RETURN_OUT_OF_RESOURCES;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER: return PRES_RETURN_TIMESTAMP_OUT_OF_ORDER;
    default: return PRES_RETURN_ERROR;
    }
}

// On success the caller receives a response obtained from the plug-in and stamped with the two
// GUIDs and the value, and gives it back through
// PRESWriterHistoryDriver_returnInstanceStateResponseSample. On failure *response is null and
// *code says why. The initial PRECONDITION_NOT_MET is only a starting value: both exits overwrite
// it.
int32_t PRESWriterHistoryDriver_createInstanceStateResponseSample(
    PRESWriterHistoryDriver *driver, PRESReturnCode_t *code, ZEPH_WriterHistory_InstanceStateDataResponse **response,
    const VRAKSequenceNumber *requestSn, const MIGRtpsGuid *readerGuid, int32_t value, const MIGRtpsGuid *writerGuid,
    int32_t session, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    *code = PRES_RETURN_PRECONDITION_NOT_MET;
    *response = nullptr;
    const int32_t rc = slot<CreateResponseFunction>(d->plugin->createInstanceStateResponseSample)(
        d->plugin, d->_whHnd, response, requestSn, session, worker);
    // OK without a response is a failure too, because the code below writes into the response.
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK || *response == nullptr) {
        // Only a real error code can be translated by the plug-in's fail-reason lookup. When the
        // call returned OK but gave no response, there is no such code, and the general ERROR
        // reason stands in, which maps to PRES_RETURN_ERROR.
        const uint32_t reason = rc != ZEPH_WRITERHISTORY_RETCODE_OK
                                    ? PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker)
                                    : (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
        *code = PRESWriterHistoryDriver_failReasonToReturnCode(reason);
        // A failing call may still have set the pointer. That response goes back to the plug-in
        // here, since the caller is told it got none and could not return it.
        if (*response != nullptr) {
            (void)slot<ReturnResponseFunction>(d->plugin->returnInstanceStateResponseSample)(d->plugin, d->_whHnd,
                                                                                             *response, worker);
            *response = nullptr;
        }
        return 0;
    }
    // The writer's 16 bytes are split over two fields: driverValue1 takes hostId and appId,
    // driverValue2 takes instanceId and objectId. memcpy keeps the network byte order in memory,
    // so read as integers the fields have different values on little- and big-endian hosts.
    uint8_t writer[16];
    storeGuid(writer, *writerGuid);
    memcpy(&(*response)->driverValue1, writer, 8);
    memcpy(&(*response)->driverValue2, writer + 8, 8);
    // The reader's GUID needs no detour through a local, as driverValue128 is itself a byte array
    // that storeGuid can fill.
    storeGuid((*response)->driverValue128, *readerGuid);
    (*response)->driverValue32 = value;
    *code = PRES_RETURN_OK;
    return 1;
}

// Accepts a null driver or response, so a caller may pass on what a failed create left behind. The
// plug-in's result is dropped.
void PRESWriterHistoryDriver_returnInstanceStateResponseSample(PRESWriterHistoryDriver *driver,
                                                               ZEPH_WriterHistory_InstanceStateDataResponse *response,
                                                               VRAKWorker *worker) noexcept
{
    if (driver == nullptr || response == nullptr) return;
    (void)slot<ReturnResponseFunction>(driver->plugin->returnInstanceStateResponseSample)(
        driver->plugin, driver->_whHnd, response, worker);
}

// There is no return value: a failure shows only in the log and in coherentChangesInProgress,
// which keeps its earlier value because the flag is set after the plug-in has accepted.
void PRESWriterHistoryDriver_beginCoherentChanges(PRESWriterHistoryDriver *driver,
                                                  const VRAKSequenceNumber *coherentSetSn, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<BeginCoherentFunction>(driver->plugin->beginCoherentChanges)(driver->plugin, driver->_whHnd,
                                                                                         coherentSetSn);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_beginCoherentChanges", ORX_LOG_FAILURE_TEMPLATE,
                 "%s", "Begin coherent changes\n");
        return;
    }
    driver->coherentChangesInProgress = 1;
}

// Ends a coherent set by adding a sample of kind END_COHERENT_SET through the same addSample slot
// that takes ordinary samples. On failure the function returns 0 and coherentChangesInProgress
// stays as it was, because the flag is cleared only once the plug-in has answered.
int32_t PRESWriterHistoryDriver_endCoherentChanges(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                   ZEPH_WriterHistory_Sample **sampleOut, int32_t *countOut,
                                                   int32_t *sessionArray, VRAKSequenceNumber *firstSnOut,
                                                   VRAKSequenceNumber *secondSnOut,
                                                   const PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
                                                   const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    sampleOut[0] = nullptr;
    *countOut = 0;
    /* The marker of another writer's set is numbered in that writer's
     * entry, in order like its samples. */
    PRESWriterHistoryDriverOriginalWriterInfo resolved;
    // The caller's info is const while resolving needs a writable one, so a copy is worked on and
    // the parameter is then pointed at it. The copy is declared outside this block because
    // addSample reads it further down; inside the block it would be gone by then.
    if (originalWriterInfo != nullptr) {
        resolved = *originalWriterInfo;
        // A null result ends the call before the history is touched. The reason was handed to the
        // resolver through failReason, so nothing is written to it here.
        if (PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d, failReason, &resolved, 0, worker) == nullptr) {
            return 0;
        }
        originalWriterInfo = &resolved;
    }
    PRESWriterHistoryDriverHistoryWriteParams params;
    PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
    MIGRtpsKeyHash keyHash;
    // The whole struct is cleared first and the length set afterwards; in the other order memset
    // would wipe the length.
    memset(&keyHash, 0, sizeof(keyHash));
    keyHash.length = 16;
    // This aggregate and the params it points to live on the stack. They serve the addSample call
    // below, which receives the context as an untyped pointer with its const cast away.
    const PRESWriterHistoryDriverWriteContext context = {&params, nullptr, nullptr};
    const int32_t rc = slot<AddSampleFunction>(d->plugin->addSample)(
        d->plugin, countOut, sampleOut, sessionArray, firstSnOut, secondSnOut, d->_whHnd,
        ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET, &keyHash, now, d->property.addSampleValue, nullptr, nullptr,
        (void *)&context, nullptr, originalWriterInfo, nullptr, now, 0, 0, 0, nullptr, worker);
    // EMPTY_COHERENT_SET is let through with OK: the set counts as ended, the in-progress flag is
    // cleared and the caller gets 1. Dropping it from this test would leave the flag set after the
    // end of an empty set.
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET) {
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_endCoherentChanges",
                 ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Coherent sample\n");
        // The reason is optional for the caller, so the pointer is tested before writing.
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    d->coherentChangesInProgress = 0;
    incrementSn(&d->virtualWriterInfo->sn);
    return 1;
}

// Tells the plug-in that the walk over instances is over. A refusal is logged here, so the caller
// needs only the 0 or 1.
int32_t PRESWriterHistoryDriver_endInstanceIteration(PRESWriterHistoryDriver *driver, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<EndIterationFunction>(driver->plugin->endInstanceIteration)(driver->plugin, driver->_whHnd);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_endInstanceIteration",
                 ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Instance iteration\n");
        return 0;
    }
    return 1;
}

/* ---- Snapshot topic-query counts --------------------------------------------------- */

namespace zeph::pres::detail {
namespace {

const char *const kUpdateSnapshot = "PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo";

// Orders two GUIDs word by word from hostId to objectId, where the first difference decides. The
// words are compared and not subtracted: for 1 and 0xFFFFFFFF an unsigned subtraction wraps to 2
// and would call the smaller one greater, while this returns -1.
int compareWords(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    const uint32_t x[4] = {a.hostId, a.appId, a.instanceId, a.objectId};
    const uint32_t y[4] = {b.hostId, b.appId, b.instanceId, b.objectId};
    for (int i = 0; i < 4; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

// Sorts entries by source first and by topic query second, so two sources answering the same query
// keep separate counts. Both arguments are whole entries, which means a lookup has to fill in both
// GUIDs. sampleCount takes no part, so it may change while an entry is in the list; the GUIDs may
// not.
int compareSnapshotInfo(const void *nodeUserData, const void *key)
{
    const auto *a = (const PRESWriterHistoryDriverSnapshotTopicQueryInfo *)nodeUserData;
    const auto *b = (const PRESWriterHistoryDriverSnapshotTopicQueryInfo *)key;
    const int bySource = compareWords(a->sourceGuid, b->sourceGuid);
    return bySource != 0 ? bySource : compareWords(a->topicQueryGuid, b->topicQueryGuid);
}

bool isZero(const MIGRtpsGuid &g) { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0; }

/* The answer's last sample: the count goes out, the entry goes away. */
void closeAnswer(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverSnapshotTopicQueryInfo *info,
                 PRESWriterHistoryDriverHistoryWriteParams *params, const char *method, VRAKWorker *worker)
{
    // The counters stop at this value, so a count that reached it may stand for more samples than
    // it says. It is then logged and left out of the params instead of going out as exact. The
    // entry is removed in either case, so the info pointer is dead once this function returns.
    if (info->sampleCount == (int32_t)kInt32Max) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "%s",
                 "topic query sample count");
    } else if (params != nullptr) {
        params->topicQuerySampleCount = info->sampleCount;
    }
    PRESWriterHistoryDriver_removeSnapshotTopicQueryInfo(d, info, worker);
}

} // namespace
} // namespace zeph::pres::detail

// Builds the holder in stages: structure, pool, skiplist description, skiplist. hasDescription and
// hasList record how far it got, which lets one destroy function undo a half-built holder as well
// as a complete one.
int32_t PRESWriterHistoryDriver_createSnapshotTopicQueryInfoList(PRESWriterHistoryDriver *driver,
                                                                 VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_createSnapshotTopicQueryInfoList";
    PRESWriterHistoryDriver *d = driver;
    PRESWriterHistoryDriverSnapshotTopicQueryInfoList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct PRESWriterHistoryDriverSnapshotTopicQueryInfoList)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                 "snapshot topic query info list");
        return 0;
    }
    // Zeroing matters for the failure path: the destroy function reads the pool pointer and both
    // flags, and must find them empty for the stages not reached.
    memset(list, 0, sizeof(*list));
    // Attached to the driver before it is complete, because the destroy function called on failure
    // finds the holder through the driver.
    d->snapshotTopicQueryInfoList = list;
    const int32_t initial = d->property.snapshotTopicQueryInfoInitialCount;
    const int32_t maximal = d->property.snapshotTopicQueryInfoMaxCount;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // Non-positive settings are replaced: the pool starts with at least one entry, and a maximum
    // of 0 or below is passed as -1. With settings 0 and 0 the pool gets initial 1 and maximal -1;
    // with 4 and 64 it gets just those numbers.
    property.growth.initial = initial > 0 ? initial : 1;
    property.growth.maximal = maximal > 0 ? maximal : -1;
    property.growth.increment = -1;
    list->pool = VRAKFastBufferPool_newWithParams(sizeof(PRESWriterHistoryDriverSnapshotTopicQueryInfo), 4, nullptr,
                                                  nullptr, nullptr, nullptr, &property,
                                                  "struct PRESWriterHistoryDriverSnapshotTopicQueryInfo", 0);
    // Holds the name of the stage that failed, so the three failures share one log and clean-up
    // block; null means that each stage worked.
    const char *failed = nullptr;
    if (list->pool == nullptr) {
        failed = "snapshot topic query info pool";
    } else {
        // The height of the skiplist follows the number of entries it may hold, since a skiplist
        // stays fast with roughly log2(n) levels. A maximum of 1 gives 1 level, a non-positive
        // maximum gives the top value of 31, and the logarithm used for the rest is capped at 31
        // as well.
        const uint8_t level = maximal <= 0   ? 31
                              : maximal == 1 ? 1
                                             : (uint8_t)(ORXOsapiUtility_log2((uint32_t)maximal, 1) < 31
                                                             ? ORXOsapiUtility_log2((uint32_t)maximal, 1)
                                                             : 31);
        // A level of 0 is raised to 1, so the description is made with at least one level.
        if (!VRAKSkiplist_newDefaultAllocator(&list->description, level > 0 ? level : 1,
                                              (uint32_t)property.growth.initial)) {
            failed = "snapshot topic query info description";
        } else {
            // Set before the list is initialised: if that next step fails, the destroy function
            // still knows it has a description to delete.
            list->hasDescription = 1;
            if (!VRAKSkiplist_init(&list->list, &list->description, compareSnapshotInfo, nullptr, 0, 0)) {
                failed = "snapshot topic query info list";
            } else {
                list->hasList = 1;
            }
        }
    }
    // Besides freeing what was built, the destroy function sets the driver's pointer back to null,
    // so later calls see a driver without snapshot counts and not a broken list.
    if (failed != nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", failed);
        PRESWriterHistoryDriver_destroySnapshotTopicQueryInfoList(d);
        return 0;
    }
    return 1;
}

// Takes the holder down in the reverse of the order in which it was built: the list before the
// description it was initialised with, and the pool last because the list's nodes point at entries
// inside it. Entry pointers obtained earlier are invalid afterwards.
void PRESWriterHistoryDriver_destroySnapshotTopicQueryInfoList(PRESWriterHistoryDriver *driver) noexcept
{
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)driver->snapshotTopicQueryInfoList;
    // Nothing to do for a driver whose holder was not created or is already gone, so a second call
    // does no harm.
    if (list == nullptr) return;
    /* The entries live in the pool, which frees them. */
    if (list->hasList) {
        VRAKSkiplist_clearEA(&list->list);
        VRAKSkiplist_finalize(&list->list);
    }
    // Tested apart from hasList, because creation can stop with a description but no list.
    if (list->hasDescription) VRAKSkiplist_deleteDefaultAllocator(&list->description);
    if (list->pool != nullptr) VRAKFastBufferPool_delete(list->pool);
    ORXOsapiHeap_freeStructure(list);
    driver->snapshotTopicQueryInfoList = nullptr;
}

// Finds the entry for this source and query, or adds one with a count of 0. The pool keeps
// ownership of the result, which stays valid until the entry is removed or the holder destroyed.
// Null means that there is no holder, that the pool gave no buffer or that the insertion failed;
// the first case is not logged.
PRESWriterHistoryDriverSnapshotTopicQueryInfo *
PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(PRESWriterHistoryDriver *driver, const MIGRtpsGuid *topicQueryGuid,
                                                     const MIGRtpsGuid *sourceGuid, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo";
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)driver->snapshotTopicQueryInfoList;
    if (list == nullptr) return nullptr;
    auto *info = (PRESWriterHistoryDriverSnapshotTopicQueryInfo *)VRAKFastBufferPool_getBuffer(list->pool);
    if (info == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "TopicQueryInfo");
        return nullptr;
    }
    // Without a source the entry is filed under the driver's own GUID, the same key that
    // findOwnSnapshotInfo builds for its lookups.
    info->sourceGuid = sourceGuid != nullptr ? *sourceGuid : driver->guid;
    info->topicQueryGuid = *topicQueryGuid;
    // Clears only the new buffer. An entry that already exists keeps its count, as this buffer
    // then goes back to the pool unused.
    info->sampleCount = 0;
    int32_t existed = 0;
    // One call does both search and insertion. The new buffer serves as the search key and, when
    // no equal entry is there, becomes the user data of the new node.
    VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(&list->list, &existed, info, 0, 0);
    // In both cases the list did not take the buffer, so it is returned; otherwise each further
    // sample of a running query would use up one more pool entry.
    if (node == nullptr || existed) {
        VRAKFastBufferPool_returnBuffer(list->pool, info);
        if (node == nullptr) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "TopicQueryInfo");
            return nullptr;
        }
        return (PRESWriterHistoryDriverSnapshotTopicQueryInfo *)node->userData;
    }
    return info;
}

// Unlinks the entry and gives its memory back to the pool, so the caller must drop its pointer.
// The entry is searched for by its two GUIDs, which therefore have to be unchanged since it was
// added.
void PRESWriterHistoryDriver_removeSnapshotTopicQueryInfo(PRESWriterHistoryDriver *driver,
                                                          PRESWriterHistoryDriverSnapshotTopicQueryInfo *info,
                                                          VRAKWorker *worker) noexcept
{
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)driver->snapshotTopicQueryInfoList;
    if (list == nullptr || info == nullptr) return;
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&list->list, info);
    // When the list holds no such entry the buffer is not returned either: it may already be back
    // in the pool, and returning it twice could hand the same memory to two users.
    if (node == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_removeSnapshotTopicQueryInfo",
                 ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "TopicQueryInfo");
        return;
    }
    // The node goes first and the buffer second, since the node refers to the buffer until it is
    // deleted.
    VRAKSkiplist_deleteNode(&list->list, node);
    VRAKFastBufferPool_returnBuffer(list->pool, info);
}

// Counts one proxied sample of a topic query's answer, and with the last one puts the total in
// params. Take three samples where the first two carry PRES_WHD_TOPIC_QUERY_MORE_SAMPLES: the
// count goes to 1, then 2, and the third raises it to 3, stores 3 in topicQuerySampleCount and
// removes the entry. A later sample of the same pair starts again at 1.
int32_t PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                             PRESWriterHistoryDriverHistoryWriteParams *params,
                                                             const MIGRtpsGuid *topicQueryGuid,
                                                             const MIGRtpsGuid *sourceGuid, int32_t writeFlags,
                                                             VRAKWorker *worker) noexcept
{
    // Starts from the general error, so the exit after a failed assert need not set it; only the
    // source check and the success path replace it.
    if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    // Refused before the assert call, which would read a null source as the driver's own GUID and
    // so mix a proxied answer into the writer's own count.
    if (sourceGuid == nullptr || isZero(*sourceGuid)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kUpdateSnapshot, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                 "sourceGuid: proxied TopicQuery samples should have a valid sourceGuid");
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE;
        return 0;
    }
    PRESWriterHistoryDriverSnapshotTopicQueryInfo *info =
        PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(driver, topicQueryGuid, sourceGuid, worker);
    if (info == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kUpdateSnapshot, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "TopicQueryInfo");
        return 0;
    }
    // The count stops at the maximum because adding to it would overflow a signed integer, which
    // is undefined. closeAnswer recognises this value and does not report it as a count.
    if (info->sampleCount < (int32_t)kInt32Max) ++info->sampleCount;
    // A missing flag marks the last sample. The increment comes before this, so the reported total
    // includes the present sample. After closeAnswer the info pointer must not be used.
    if ((writeFlags & PRES_WHD_TOPIC_QUERY_MORE_SAMPLES) == 0)
        closeAnswer(driver, info, params, kUpdateSnapshot, worker);
    if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
    return 1;
}

/* ---- Topic-query iteration -------------------------------------------------------- */

namespace zeph::pres::detail {
namespace {

const char *const kQueryNext = "PRESWriterHistoryQueryIterator_next";

using QueryNextSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **sample,
                                            void *history, int32_t session);
using LastReplacingFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, VRAKSequenceNumber *sn, void *history);
using WithinDepthFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *within, void *history,
                                        const ZEPH_WriterHistory_Sample *sample);
using QueryFindInstanceFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin,
                                              PRESWriterHistoryDriverInstance **instance, void *history,
                                              const MIGRtpsKeyHash *keyHash, int32_t noLoan);

// Compares the high words and looks at the low ones only when those are equal, so {1, 0} is above
// {0, 7}. Equal numbers are not above each other, which makes a sample exactly at the limit part
// of the walk.
bool snAbove(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return a.high != b.high ? a.high > b.high : a.low > b.low;
}

/* Whether the sample's instance is alive in the plug-in's record: one the
 * plug-in does not know is not. */
bool instanceAlive(PRESWriterHistoryDriver *d, const ZEPH_WriterHistory_Sample *sample)
{
    // Works on a copy of the sample's key hash, so setting the length does not alter the sample.
    MIGRtpsKeyHash keyHash = WriterHistorySessionSample_keyHash(sample);
    keyHash.length = 16;
    PRESWriterHistoryDriverInstance *instance = nullptr;
    const int32_t rc =
        slot<QueryFindInstanceFunction>(d->plugin->findInstance)(d->plugin, &instance, d->_whHnd, &keyHash, 1);
    // A failed lookup gives the same false as an instance that is unregistered or not alive, and
    // is not logged. The 1 at the end of the call is passed as noLoan, and accordingly nothing is
    // handed back here.
    return rc == ZEPH_WRITERHISTORY_RETCODE_OK && instance != nullptr && instance->isRegistered &&
           !instance->isNotAlive;
}

/* Past the limit: the walk ends (0), or the limit grew over the sample
 * (1), or the plug-in failed (-1). */
int pastLimit(PRESWriterHistoryQueryIterator *it, const ZEPH_WriterHistory_Sample *sample, VRAKWorker *worker)
{
    // With a fixed limit the first sample beyond it ends the walk, without asking the plug-in.
    if (!it->limitMayGrow) return 0;
    PRESWriterHistoryDriver *d = it->driver;
    // The plug-in's answer overwrites limitSn itself, so a raised limit also holds for the samples
    // after this one. With the limit at 10 and sample 12 at hand, an answer of 15 lets the walk go
    // on, and 13 to 15 pass without another question; an answer of 11 ends it at 12.
    const int32_t rc =
        slot<LastReplacingFunction>(d->plugin->getLastReplacingVirtualSn)(d->plugin, &it->limitSn, d->_whHnd);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kQueryNext, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Last virtual sequence number that replaced a sample");
        return -1;
    }
    return snAbove(sample->sn, it->limitSn) ? 0 : 1;
}

/* Whether a directed write's sample is for a reader other than the one
 * that asked: such a sample is no part of the answer. */
bool directedElsewhere(const PRESWriterHistoryQueryIterator *it, const ZEPH_WriterHistory_Sample *sample)
{
    // An all-zero reader GUID means that the sample was not directed at one reader, so it may
    // answer whoever asked.
    const MIGRtpsGuid to = WriterHistorySessionSample_readerGuid(sample);
    if ((to.hostId | to.appId | to.instanceId | to.objectId) == 0) return false;
    // The iterator keeps its reader as 16 bytes, so the GUID is brought into the same network byte
    // order before comparing; comparing the struct's own memory would fail on a little-endian
    // host.
    uint8_t bytes[16];
    storeGuid(bytes, to);
    return memcmp(bytes, it->readerGuid, sizeof(bytes)) != 0;
}

/* Whether a fetched sample (within the limit) goes out: 1 yes, 0 skip it,
 * -1 failure. */
int qualifies(PRESWriterHistoryQueryIterator *it, ZEPH_WriterHistory_Sample *sample, VRAKWorker *worker)
{
    PRESWriterHistoryDriver *d = it->driver;
    // The tests run from cheap to costly: kind and direction need only the sample, while instance,
    // depth and filter call the plug-in or evaluate a filter. End-of-set markers are dropped
    // first, so they do not reach the filter.
    if (sample->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET) return 0;
    if (directedElsewhere(it, sample)) return 0;
    // Matters for a walk without an active limit, as with an active one the caller has already
    // stopped samples beyond it. With limitSn at 10, such a walk applies the instance and depth
    // tests to sample 8 but not to sample 12, which arrived after the iterator was initialised.
    const bool withinLimit = !snAbove(sample->sn, it->limitSn);
    if (it->aliveInstancesOnly && (it->limitActive || withinLimit) && !instanceAlive(d, sample)) return 0;
    if (withinLimit && d->property.durabilityWriterDepth > 0) {
        int32_t within = 1;
        // A failed depth query does not end the walk: it is logged and the sample goes on to the
        // filter as if it were within the depth.
        if (!PRESWriterHistoryDriver_isSampleWithinDurabilityWriterDepth(d, &within, sample)) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kQueryNext, ORX_LOG_ANY_FAILURE_s,
                    "is_sample_within_durability_writer_depth");
        } else if (!within) {
            return 0;
        }
    }
    if (it->filter == nullptr) return 1;
    int32_t passes = 1;
    // Unlike the depth query, a filter that cannot be evaluated stops the walk with -1, since it
    // is unknown whether the sample belongs in the answer.
    if (!PRESWriterHistoryDriver_evaluateFilter(d, &passes, sample, it->filter, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kQueryNext, ORX_LOG_ANY_FAILURE_s, "evaluate filter");
        return -1;
    }
    return passes ? 1 : 0;
}

} // namespace
} // namespace zeph::pres::detail

// The return value says only whether the question could be answered; the answer itself is in
// *within, which should be read only after a 1.
int32_t PRESWriterHistoryDriver_isSampleWithinDurabilityWriterDepth(PRESWriterHistoryDriver *driver, int32_t *within,
                                                                    const ZEPH_WriterHistory_Sample *sample) noexcept
{
    return slot<WithinDepthFunction>(driver->plugin->isSampleWithinDurabilityWriterDepth)(
               driver->plugin, within, driver->_whHnd, sample) == ZEPH_WRITERHISTORY_RETCODE_OK
               ? 1
               : 0;
}

// Fetches samples until one qualifies. A return of 1 with *sample null is the regular end of the
// walk, and 0 is a failure, so callers must look at both. It reads from the plug-in's sample
// iteration, which PRESWriterHistoryQueryIterator_begin has to open first.
int32_t PRESWriterHistoryQueryIterator_next(PRESWriterHistoryQueryIterator *iterator,
                                            ZEPH_WriterHistory_Sample **sample, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryQueryIterator *it = iterator;
    PRESWriterHistoryDriver *d = it->driver;
    *sample = nullptr;
    // A pending sample goes out ahead of new ones and without the limit and filter tests below.
    // The slot is emptied so that it goes out once, and its number is recorded so that a new begin
    // starts after it.
    if (it->pendingSample != nullptr) {
        *sample = it->pendingSample;
        it->lastReturnedSn = it->pendingSample->sn;
        it->pendingSample = nullptr;
        return 1;
    }
    for (;;) {
        ZEPH_WriterHistory_Sample *next = nullptr;
        if (slot<QueryNextSampleFunction>(d->plugin->nextSample)(d->plugin, &next, d->_whHnd, it->session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kQueryNext, ORX_LOG_ANY_FAILURE_s, "next_sample");
            return 0;
        }
        if (next == nullptr) return 1;
        // Tested before lastReturnedSn moves: a sample beyond the limit is not consumed, and a
        // later begin comes to it again.
        if (it->limitActive && snAbove(next->sn, it->limitSn)) {
            const int grown = pastLimit(it, next, worker);
            // Translates pastLimit's three answers: 0 becomes 1 with a null sample, the normal
            // end; -1 becomes a failure; 1 falls through and the sample is examined like the
            // others.
            if (grown <= 0) return grown == 0 ? 1 : 0;
        }
        // Moves on for skipped samples too, so that resuming does not examine them again. If 5 is
        // skipped and 6 returned, the next begin starts at 7; if the walk ends right after
        // skipping 5, it starts at 6.
        it->lastReturnedSn = next->sn;
        const int verdict = qualifies(it, next, worker);
        if (verdict < 0) return 0;
        if (verdict > 0) {
            *sample = next;
            return 1;
        }
    }
}

namespace zeph::pres::detail {
namespace {

using QueryLastAvailableFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, VRAKSequenceNumber *sns,
                                               void *history, int32_t sessionCount, const int32_t *sessionIds);
using QueryBeginFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session,
                                       const VRAKSequenceNumber *startSn, void *ignored, VRAKWorker *worker);
using QueryEndFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session);

} // namespace
} // namespace zeph::pres::detail

// Fixes where a walk ends by recording the last sequence number available now, but opens nothing
// in the plug-in; that is left to PRESWriterHistoryQueryIterator_begin. The driver and filter are
// kept as pointers and must outlive the iterator. On failure the iterator is not touched.
int32_t PRESWriterHistoryQueryIterator_initialize(PRESWriterHistoryQueryIterator *iterator,
                                                  PRESWriterHistoryDriver *driver,
                                                  const PRESWriterHistoryDriverReaderFilter *filter,
                                                  int32_t aliveInstancesOnly, int32_t snapshot, int32_t limitMayGrow,
                                                  VRAKWorker *worker) noexcept
{
    // The walk uses a single session, the first one listed, or 0 when the driver has no list. This
    // is why the query below passes a count of 1 and the addresses of two plain variables as its
    // arrays.
    const int32_t session = driver->sessions != nullptr ? driver->sessions[0] : 0;
    VRAKSequenceNumber last = {0, 0};
    const int32_t rc = slot<QueryLastAvailableFunction>(driver->plugin->getLastAvailableSn)(
        driver->plugin, &last, driver->_whHnd, 1, &session);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryQueryIterator_initialize",
                 ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Last available sequence number to create the iterator to obtain the samples that match a filter\n");
        return 0;
    }
    iterator->driver = driver;
    iterator->filter = filter;
    iterator->aliveInstancesOnly = aliveInstancesOnly;
    // Zero makes the first begin start at {0, 1}.
    iterator->lastReturnedSn = {0, 0};
    // Stored even when limitActive is 0, because qualifies compares with it to decide which
    // samples get the instance and depth tests.
    iterator->limitSn = last;
    iterator->limitActive = snapshot;
    iterator->pendingSample = nullptr;
    iterator->session = session;
    // Growth is tied to a snapshot: without an active limit there is nothing to raise. The result
    // is reduced to 1 or 0.
    iterator->limitMayGrow = snapshot && limitMayGrow ? 1 : 0;
    // Cleared to a reader that no directed sample matches. A caller that wants samples directed at
    // its reader has to fill in the GUID, in network byte order, after this call, as initialising
    // again erases it.
    memset(iterator->readerGuid, 0, sizeof(iterator->readerGuid));
    return 1;
}

// Opens the plug-in's iteration just after the last number examined, so the same iterator can be
// ended and begun again without repeating samples. A failure is not logged here; the plug-in's own
// code goes out through pluginResult, if given, for the caller to judge.
int32_t PRESWriterHistoryQueryIterator_begin(PRESWriterHistoryQueryIterator *iterator, int32_t *pluginResult,
                                             VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = iterator->driver;
    VRAKSequenceNumber start = iterator->lastReturnedSn;
    // Adds one with a carry over the two halves: {0, 41} becomes {0, 42}, while a low half of
    // 0xFFFFFFFF wraps to 0 and raises the high half, giving {1, 0}.
    if (++start.low == 0) ++start.high;
    // A sample left pending belongs to an earlier iteration and must not be the first one handed
    // out by this one.
    iterator->pendingSample = nullptr;
    const int32_t rc = slot<QueryBeginFunction>(d->plugin->beginSampleIteration)(
        d->plugin, d->_whHnd, iterator->session, &start, nullptr, worker);
    if (pluginResult != nullptr) *pluginResult = rc;
    return rc == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : 0;
}

// Closes what begin opened. The pending sample is dropped even if the plug-in refuses, while
// lastReturnedSn and the limit stay, so a later begin carries on from there.
int32_t PRESWriterHistoryQueryIterator_end(PRESWriterHistoryQueryIterator *iterator) noexcept
{
    PRESWriterHistoryDriver *d = iterator->driver;
    iterator->pendingSample = nullptr;
    return slot<QueryEndFunction>(d->plugin->endSampleIteration)(d->plugin, d->_whHnd, iterator->session) ==
                   ZEPH_WRITERHISTORY_RETCODE_OK
               ? 1
               : 0;
}

/* ---- Historical samples ------------------------------------------------------------ */

namespace zeph::pres::detail {
namespace {

const char *const kAddHistorical = "PRESWriterHistoryDriver_addHistorical";

/* The writer's own snapshot entry of a topic query, not made when absent. */
PRESWriterHistoryDriverSnapshotTopicQueryInfo *findOwnSnapshotInfo(PRESWriterHistoryDriver *d,
                                                                   const MIGRtpsGuid &topicQueryGuid)
{
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)d->snapshotTopicQueryInfoList;
    if (list == nullptr) return nullptr;
    // A throwaway entry used only as a search key: compareSnapshotInfo reads the two GUIDs and
    // nothing else. The source is the driver's own GUID, so entries of proxied sources are not
    // found here.
    PRESWriterHistoryDriverSnapshotTopicQueryInfo key;
    memset(&key, 0, sizeof(key));
    key.sourceGuid = d->guid;
    key.topicQueryGuid = topicQueryGuid;
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&list->list, &key);
    return node != nullptr ? (PRESWriterHistoryDriverSnapshotTopicQueryInfo *)node->userData : nullptr;
}

/* The asking participant's product version: all 0xFF without one. */
bool remoteVersion(uint8_t version[4], const MIGRtpsGuid *remote,
                   const PRESWriterHistoryDriverRemoteVersionSource *participant, VRAKWorker *worker)
{
    // Preset before the tests, so that a null or zero remote GUID succeeds with the version left
    // at 0xFF in each byte.
    memset(version, 0xFF, 4);
    if (remote == nullptr || isZero(*remote)) return true;
    // Once a remote GUID is given, its version is required: a missing source, a missing callback
    // and a callback that returns 0 all count as failure. The order of the tests keeps a null
    // pointer from being followed.
    if (participant == nullptr || participant->getRemoteParticipantProductVersion == nullptr ||
        !participant->getRemoteParticipantProductVersion(participant->participant, version, remote, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kAddHistorical, ORX_LOG_GET_FAILURE_s, "remote product version");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

// Adds a historical sample, counts it towards the writer's own snapshot answer if there is one,
// and closes that answer with the last sample. A return of 1 also covers a sample discarded
// because no session matched, so it alone does not prove that anything was stored.
int32_t PRESWriterHistoryDriver_addHistorical(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                              ZEPH_WriterHistory_Sample **sample,
                                              const PRESWriterHistoryDriverHistoricalSample *historical,
                                              const PRESWriterHistoryDriverRemoteVersionSource *participant,
                                              VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driver;
    const PRESWriterHistoryDriverHistoricalSample &h = *historical;
    *sample = nullptr;
    // The steps that can refuse the sample come before the counting below. A call turned away by
    // the send window or the version lookup therefore leaves the count alone, and repeating it
    // does not count the sample twice.
    if (!h.skipSendWindowCheck && !PRESWriterHistoryDriver_checkSendWindow(d, failReason, worker)) return 0;
    PRESWriterHistoryDriverHistoryWriteParams params;
    PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
    if (!remoteVersion(params.destinationVersion, h.remoteParticipantGuid, participant, worker)) {
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
        return 0;
    }
    // Without a topic query the GUID stays as buildHistoryWriteParams set it, and the lookup below
    // uses that value.
    if (h.topicQueryGuid != nullptr) params.topicQueryGuid = *h.topicQueryGuid;
    // Null when no entry was made for this query under the writer's own GUID. The sample is then
    // added without being counted, which is not an error.
    PRESWriterHistoryDriverSnapshotTopicQueryInfo *info = findOwnSnapshotInfo(d, params.topicQueryGuid);
    if (info != nullptr && info->sampleCount < (int32_t)kInt32Max) ++info->sampleCount;
    // Done before the add because the total travels in params, which are read during that call. An
    // entry at 4 becomes 5 with the last sample, and this sample then carries 5 as the total. info
    // is dangling from here on.
    if (h.lastSample && info != nullptr) closeAnswer(d, info, &params, kAddHistorical, worker);
    /* The plug-in's slot has no place for the write parameters: the
     * driver's initializeSample takes them from here for the copy. */
    const PRESWriterHistoryDriverWriteContext context = {&params, nullptr, nullptr};
    // Points at a local of this call, so it is valid only while addHistoricalSample runs.
    d->historicalWriteContext = &context;
    // The values follow the order of the plug-in's slot, with valueB ahead of valueA; sorting them
    // by name would swap two arguments.
    const int32_t rc = slot<PRESWriterHistoryDriverAddHistoricalSampleFunction>(d->plugin->addHistoricalSample)(
        d->plugin, sample, h.valueB, h.valueA, h.valueC, d->_whHnd, h.valueD, h.valueE, d->property.addSampleValue,
        nullptr, static_cast<const ORXNtpTime *>(h.valueF), 1, nullptr, worker);
    // Cleared right after the call and before the result is looked at, so no exit leaves the
    // driver with a pointer into a finished stack frame.
    d->historicalWriteContext = nullptr;
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) return 1;
    // A sample that no session takes is dropped with a warning and reported as success, so the
    // caller does not treat it as an error; failReason is not written.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kAddHistorical, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Sample discarded (no matching sessions)\n");
        return 1;
    }
    const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
    WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kAddHistorical, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Historical sample\n");
    if (failReason != nullptr) *failReason = reason;
    return 0;
}

// Drops the writer's own count for a query without sending it out, in contrast to closeAnswer.
// Having no entry is fine and passes silently, but topicQueryGuid must not be null, as it is
// dereferenced at once.
void PRESWriterHistoryDriver_forgetOwnSnapshotTopicQueryInfo(PRESWriterHistoryDriver *driver,
                                                             const MIGRtpsGuid *topicQueryGuid,
                                                             VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriverSnapshotTopicQueryInfo *info = findOwnSnapshotInfo(driver, *topicQueryGuid);
    if (info != nullptr) PRESWriterHistoryDriver_removeSnapshotTopicQueryInfo(driver, info, worker);
}
