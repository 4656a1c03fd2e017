/* Register, dispose, unregister, getKey and loans of a local writer.
 *
 * Each operation opens the writer row (WriterAccess) and holds its
 * exclusive area to the end, except getLoan of a writer already lending,
 * which copies the fields it needs without the area, and the wait of a
 * blocked change. The per-change arrays of the row are used as by the
 * write path: filled by the driver, handed off, finished.
 */
#include <string.h>

#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

// These two names become ChangeContext::method, so the shared change code logs under the public
// operation that was called. An automatic dispose inside an unregister copies the context and logs
// under the unregister name.
const char *const kDispose = "PRESPsWriter_disposeInternal";
const char *const kUnregister = "PRESPsWriter_unregisterInstanceInternal";

/* One dispose or unregister. */
struct ChangeContext {
    // The context borrows its pointers: sample, params and virtualWriter belong to the caller and
    // must stay valid for the whole call, including the time a blocked change waits.
    PRESPsService *service;
    PRESReturnCode_t *failReason;
    ChangeKind kind;
    MIGRtpsGuid destination; /* host order; valid when hasDestination */
    bool hasDestination;
    // Only an input to groupNumbering. The driver gets the result of that call as the original
    // writer, not this field directly.
    const PRESVirtualWriter *virtualWriter;
    void *sample;
    const PRESWriteParams *params;
    int32_t registrationFlag; /* handed to the driver's unregister; -1 none */
    const char *method;
    VRAKWorker *worker;
    ORXNtpTime now;
    // sourceTimestamp gets this as its storage, so the timestamp pointer handed to the driver may
    // point in here and stays valid through the attempt.
    ORXNtpTime timestampBuffer;
    PRESWriterHistoryDriverWriteParams driverParams;
    // Number of entries the last driver call filled in the row's per-change arrays. It is 0 after
    // an attempt that stored nothing, so no entries left from an earlier change are handed off or
    // finished.
    int32_t produced;
};

/* The handle of a registered instance: its key hash with the kind the
 * writer's instances are known by. */
void setHandle(PRESInstanceHandle *out, const MIGRtpsKeyHash &keyHash, const PRESWriterHistoryDriver *driver) noexcept
{
    // Clearing first leaves no undefined bytes in the caller's handle. The length of 16 set below
    // is the same one getKey puts on the key hash it rebuilds from a handle.
    memset(out, 0, sizeof(*out));
    memcpy(out->keyHash, keyHash.value, sizeof(out->keyHash));
    out->length = 16;
    out->kind = PRESWriterHistoryDriver_getKeyHashKind(driver);
}

/* Sample management of a dispose or unregister: false with *failReason. */
bool checkChangeLoan(PRESReturnCode_t *failReason, PRESPsServiceWriterRW *rw, const void *sample, const char *method,
                     VRAKWorker *worker) noexcept
{
    // The first change settles an undecided writer as unmanaged, before the sample is looked at,
    // so a dispose by handle with a null sample settles it too. From then on getLoan refuses this
    // writer.
    if (rw->sampleManagement == PRES_PS_SAMPLE_MANAGEMENT_UNKNOWN) {
        rw->sampleManagement = PRES_PS_SAMPLE_MANAGEMENT_UNMANAGED;
        return true;
    }
    // A null sample has no loan to check, and an unmanaged writer takes any sample pointer.
    if (sample == nullptr || rw->sampleManagement != PRES_PS_SAMPLE_MANAGEMENT_LOANED) return true;
    // returnLoan is required here although only validateLoan is called now: runChange calls
    // returnLoan without testing it once the change has succeeded. Refusing up front keeps a
    // change from being stored whose loan could not be given back.
    const PRESPsWriterLoanOperations *ops = rw->loanOperations;
    if (ops == nullptr || ops->validateLoan == nullptr || ops->returnLoan == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "writer loaned sample pool not supported");
        *failReason = PRES_RETURN_UNSUPPORTED;
        return false;
    }
    if (!ops->validateLoan(rw->typePluginEndpointData, sample, 0)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_s,
                "invalid sample state. Use a loaned sample from the DataWriter's get_loan API");
        *failReason = PRES_RETURN_BAD_PARAMETER;
        return false;
    }
    return true;
}

/* The driver call of one attempt: 1 stored, 0 with *reason. */
int32_t addChange(ChangeContext *c, PRESPsServiceWriterRW *rw, const PRESVirtualWriter *numbering,
                  const ORXNtpTime *timestamp, int32_t ignoreSendWindow, uint32_t *reason) noexcept
{
    MIGRtpsKeyHash keyHashBuffer;
    // Without params the handle is passed as null. An instance named by a handle reaches the
    // driver as a key hash next to the sample.
    const MIGRtpsKeyHash *keyHash =
        keyHashOfHandle(&keyHashBuffer, c->params != nullptr ? c->params->instanceHandle : nullptr);
    // An all-zero GUID in relatedSampleIdentity means that no related sample was given, and the
    // driver then gets null instead of a zeroed identity.
    const bool related = c->params != nullptr && !guidIsZero(c->params->relatedSampleIdentity.guid);
    const auto *relatedInfo =
        related ? reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(&c->params->relatedSampleIdentity)
                : nullptr;
    // The virtual writer and the related sample identity are both passed by reinterpreting their
    // memory as PRESWriterHistoryDriverOriginalWriterInfo. The layouts must keep matching: a field
    // moved in one of these types would still compile here and give the driver wrong numbers.
    const auto *original = reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(numbering);
    /* The history reads the GUID it is given with an unregistration as
     * the writer the unregistration is made on behalf of, which leaves the
     * instance registered for this writer. A directed unregistration is
     * this writer's own: it unregisters the instance, whose room comes
     * back once the sample is acknowledged, as with any other. */
    const MIGRtpsGuid *destination = c->hasDestination && c->kind != ChangeKind::UNREGISTER ? &c->destination : nullptr;
    const int32_t priority = c->params != nullptr ? c->params->priority : 0;
    const int32_t flag = driverFlag(c->params, c->kind);
    PRESWriterHistoryDriverOriginalWriterInfo identity;
    int32_t count = 0;
    int32_t added = 0;
    if (c->kind == ChangeKind::DISPOSE) {
        // The two driver calls take nearly the same arguments in a different order: here original
        // and relatedInfo come before the sample and key hash, in the unregister call after them.
        // Only the unregister call takes registrationFlag.
        added = PRESWriterHistoryDriver_addDispose(
            rw->writerHistoryDriver, reason, &identity, rw->sessionArray1, rw->sessionArray2, rw->writtenSamples,
            &count, rw->writtenSampleSessions, destination, original, relatedInfo, c->sample, keyHash, timestamp,
            &c->now, ignoreSendWindow, priority, flag, &c->driverParams, c->worker);
    } else {
        added = PRESWriterHistoryDriver_unregisterInstance(
            rw->writerHistoryDriver, reason, &identity, rw->sessionArray1, rw->sessionArray2, rw->writtenSamples,
            &count, rw->writtenSampleSessions, destination, c->sample, keyHash, original, relatedInfo, timestamp,
            &c->now, ignoreSendWindow, priority, c->registrationFlag, flag, &c->driverParams, c->worker);
    }
    // count is trusted only when the driver reports success; a failed attempt resets produced to
    // 0.
    c->produced = added ? count : 0;
    return added;
}

/* The change loop inside the writer row: 1 when every produced sample was
 * handed off (or the writer has no key), 0 with *failReason. */
int32_t changeInRow(ChangeContext *c, WriterAccess *access, BlockingState *blocking) noexcept
{
    // This test has to stay ahead of groupNumbering below. Taking the number first would use one
    // up for a change that is never written.
    if (!writerIsKeyed(access->ro)) {
        if (c->kind == ChangeKind::DISPOSE) {
            PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, c->method, ORX_LOG_ADD_FAILURE_s, "dispose");
        } else {
            PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, c->method, ORX_LOG_ANY_s, "unregisterInstance unnecessary");
        }
        return 1;
    }
    // numbering may point into groupRecord, so the record lives outside the loop. The number is
    // also fetched once for all attempts: a change that blocks and is tried three times still uses
    // one group number, not three.
    PRESVirtualWriter groupRecord;
    const PRESVirtualWriter *numbering = groupNumbering(&groupRecord, access->rw, c->virtualWriter);
    // Remembers whether the timestamp came from the caller, which mapDriverFailure needs to judge
    // a refusal by the driver.
    const bool given = c->params != nullptr && c->params->sourceTimestamp != nullptr;
    // The send window is ignored only when it is not strict and the writer may not block at all.
    // With strictSendWindow 0, a maxBlockingTime of {0, 0} gives 1, while {0, 1} gives 0.
    blocking->ignoreSendWindow = (access->rw->strictSendWindow == 0 && access->rw->maxBlockingTime.sec == 0 &&
                                  access->rw->maxBlockingTime.frac == 0)
                                     ? 1
                                     : 0;
    for (;;) {
        // Read again on each turn because blockOnce gives up the exclusive area while it waits. A
        // row pointer kept from the turn before could be stale.
        PRESPsServiceWriterRW *rw = access->rw;
        // The time is renewed for each attempt, so the driver and lastWriteTime see the moment the
        // change was stored. The start of the blocking period is kept apart in blocking->startTime
        // and does not move.
        serviceNow(c->service, &c->now);
        const ORXNtpTime *timestamp = sourceTimestamp(c->service, &c->timestampBuffer, &c->now,
                                                      given ? c->params->sourceTimestamp : nullptr, rw, c->worker);
        uint32_t reason = 0;
        const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
        // The unacknowledged counts have to be read before the driver call, since
        // reliableQueueStatus compares the state after the attempt with them. Best-effort writers
        // skip both steps.
        int32_t before[2] = {0, 0};
        if (reliable) readUnackedCounts(rw, before, c->worker);
        const bool added = addChange(c, rw, numbering, timestamp, blocking->ignoreSendWindow, &reason);
        /* The queue status follows every attempt, stored or not. */
        if (reliable) reliableQueueStatus(c->service, rw, before, c->worker);
        if (added) {
            rw->lastWriteTime = c->now;
            writerLiveliness(c->service, access->ro, rw, &c->now, c->worker);
            const ORXNtpTime zero = {0, 0};
            // handOffProduced is not given failReason, so a failure here leaves the caller with
            // the value already there, normally the ERROR set on entry.
            if (!handOffProduced(c->service, access, c->produced, false, &zero, &c->now, c->method, c->worker)) {
                return 0;
            }
            postContinuousTopicQueries(c->service, access->rw, &c->now, c->method, c->worker);
            return 1;
        }
        PRESReturnCode_t code = PRES_RETURN_ERROR;
        // Three outcomes follow from the driver's reason. FAIL ends the change with the mapped
        // code, SUCCEED_WITHOUT_SEND reports success although nothing was stored or handed off,
        // and whatever remains goes on to block and try again.
        const FailureAction action =
            mapDriverFailure(&code, c->kind, reason, given, numbering != nullptr, c->method, c->worker);
        if (action == FailureAction::FAIL) {
            *c->failReason = code;
            return 0;
        }
        if (action == FailureAction::SUCCEED_WITHOUT_SEND) return 1;
        // When blockOnce returns true the loop makes a new attempt. On false it has been given
        // failReason to report why.
        if (!blockOnce(c->service, c->failReason, access, blocking, reason, c->method, c->worker)) return 0;
    }
}

void initChange(ChangeContext *c, PRESPsService *service, PRESReturnCode_t *failReason, ChangeKind kind,
                const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter, void *sample,
                const PRESWriteParams *params, const char *method, VRAKWorker *worker) noexcept
{
    // Zeroing covers the driver parameters that are not set below, and leaves produced at 0 and
    // hasDestination false for calls that never reach the driver.
    memset(c, 0, sizeof(*c));
    c->service = service;
    c->failReason = failReason;
    c->kind = kind;
    c->virtualWriter = virtualWriter;
    c->sample = sample;
    c->params = params;
    c->registrationFlag = -1;
    c->method = method;
    c->worker = worker;
    // The destination is copied, and the flag tells a given GUID from the zeroed field.
    if (destinationGuid != nullptr) {
        c->destination = *destinationGuid;
        c->hasDestination = true;
    }
    if (params != nullptr) {
        c->driverParams.relatedReaderGuid = params->relatedReaderGuid;
        c->driverParams.sourceGuid = params->sourceGuid;
        c->driverParams.relatedSourceGuid = params->relatedSourceGuid;
    }
    serviceNow(service, &c->now);
}

/* The shared frame of dispose and unregister: open, check the loan, run
 * the change(s), return the loan, clean up. */
int32_t runChange(PRESPsWriter *writer, PRESReturnCode_t *failReason, ChangeKind kind,
                  const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter, void *sample,
                  const PRESWriteParams *writeParams, const char *method, VRAKWorker *worker) noexcept
{
    // With failReason redirected to a local, the code below can write through it without testing
    // for null each time.
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    ChangeContext c;
    initChange(&c, writer->service, failReason, kind, destinationGuid, virtualWriter, sample, writeParams, method,
               worker);
    WriterAccess access;
    BlockingState blocking;
    // The start time is set once. An automatic dispose and the unregister after it share this
    // state, so the second change does not begin a new blocking period.
    blocking.startTime = c.now;
    int32_t result = 0;
    // Nothing has blocked or been produced yet, so this exit can skip the cleanup at done.
    if (!access.openRow(c.service->writerCursor, writer, true, method, worker)) return 0;
    if (!checkChangeLoan(failReason, access.rw, sample, method, worker)) goto done;
    if (kind == ChangeKind::UNREGISTER && access.rw->autodisposeUnregisteredInstances) {
        // The dispose works on its own copy, so the kind in c stays UNREGISTER. Sample,
        // destination and parameters are the same for both changes, but each run of changeInRow
        // asks groupNumbering for its own number.
        ChangeContext dispose = c;
        dispose.kind = ChangeKind::DISPOSE;
        result = changeInRow(&dispose, &access, &blocking);
        if (!result) goto done;
        /* The instance is disposed already: the unregister only
         * unregisters. */
        c.registrationFlag = 1;
    }
    result = changeInRow(&c, &access, &blocking);
    // The loan goes back only after success, so on failure the caller still holds it and can try
    // again or discard it. The row pointer is tested because a blocked change leaves the row while
    // it waits. returnLoan needs no test, as checkChangeLoan refused lending writers that lack it.
    if (result && sample != nullptr && access.rw != nullptr &&
        access.rw->sampleManagement == PRES_PS_SAMPLE_MANAGEMENT_LOANED) {
        access.rw->loanOperations->returnLoan(access.rw->typePluginEndpointData, sample);
    }
done:
    // Failures come through here too; after a refused loan c.produced is still 0 from initChange.
    // Finishing has to come before release, because the per-change arrays belong to the row.
    finishProduced(&access, c.produced, &c.now, worker);
    if (result) spinKeepDurationSlot(c.service, &access, &c.now);
    access.release();
    // The row is left before the blocking state is released. If that release fails, the call
    // returns 0 even when the change itself was stored.
    if (!releaseBlocking(c.service, &blocking, method, worker)) return 0;
    return result;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsService_registerInstance(PRESPsService *service, PRESPsWriter *writer, PRESInstanceHandle *handle,
                                       void *sample, const ORXNtpTime *givenTimestamp, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsService_registerInstance";
    if (service == nullptr || writer == nullptr || handle == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    BlockingState blocking;
    // Taken before the row is opened, so time spent on opening it counts from the start of the
    // call as well.
    serviceNow(service, &blocking.startTime);
    if (!access.openRow(service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    int32_t result = 0;
    PRESReturnCode_t code = PRES_RETURN_ERROR;
    for (;;) {
        ORXNtpTime now, buffer;
        serviceNow(service, &now);
        // The timestamp is worked out anew on each turn from the renewed now, unless the caller
        // gave one to start from.
        const ORXNtpTime *timestamp = sourceTimestamp(service, &buffer, &now, givenTimestamp, access.rw, worker);
        uint32_t reason = 0;
        MIGRtpsKeyHash keyHash;
        memset(&keyHash, 0, sizeof(keyHash));
        if (PRESWriterHistoryDriver_registerInstance(access.rw->writerHistoryDriver, &reason, &keyHash, sample, nullptr,
                                                     timestamp, &now, worker)) {
            // The handle is written only on success; on failure the caller's handle keeps its old
            // contents.
            setHandle(handle, keyHash, access.rw->writerHistoryDriver);
            result = 1;
            break;
        }
        // Only a full history is worth waiting for. Other reasons go through the write path's
        // mapping, whose action is ignored: the registration fails whichever action it names. The
        // code stays local, since this operation has no failReason to return it in.
        if (reason != PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES) {
            (void)mapDriverFailure(&code, ChangeKind::WRITE, reason, givenTimestamp != nullptr, false, METHOD_NAME,
                                   worker);
            break;
        }
        if (!blockOnce(service, &code, &access, &blocking, reason, METHOD_NAME, worker)) break;
    }
    access.release();
    if (!releaseBlocking(service, &blocking, METHOD_NAME, worker)) return 0;
    return result;
}

int32_t PRESPsWriter_registerInstance(PRESPsWriter *writer, PRESInstanceHandle *handle, void *sample,
                                      const ORXNtpTime *sourceTimestamp, VRAKWorker *worker) noexcept
{
    if (writer == nullptr || writer->service == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, "PRESPsWriter_registerInstance", ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    PRESPsService *service = writer->service;
    // The service can carry its own register operation, and the default above stands in when it is
    // null. Only the writer and its service are checked here; the default checks handle and worker
    // itself, and a replacement receives both as the caller passed them.
    const PRESPsServiceRegisterInstanceFunction registerInstance =
        service->registerInstance != nullptr ? service->registerInstance : PRESPsService_registerInstance;
    return registerInstance(service, writer, handle, sample, sourceTimestamp, worker);
}

int32_t PRESPsWriter_disposeInternal(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                     const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter,
                                     void *sample, const PRESWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    return runChange(writer, failReason, ChangeKind::DISPOSE, destinationGuid, virtualWriter, sample, writeParams,
                     kDispose, worker);
}

int32_t PRESPsWriter_unregisterInstanceInternal(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                const MIGRtpsGuid *destinationGuid, void *sample,
                                                const PRESVirtualWriter *virtualWriter,
                                                const PRESWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    return runChange(writer, failReason, ChangeKind::UNREGISTER, destinationGuid, virtualWriter, sample, writeParams,
                     kUnregister, worker);
}

int32_t PRESPsWriter_getKey(PRESPsWriter *writer, PRESReturnCode_t *failReason, void *keyOut,
                            const PRESInstanceHandle *instanceHandle, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getKey";
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || keyOut == nullptr || instanceHandle == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* The second cursor: getKey may run while the caller has the first one
     * open. */
    WriterAccess access;
    if (!access.openRow(writer->service->writerSecondCursor, writer, true, METHOD_NAME, worker)) return 0;
    if (!writerIsKeyed(access.ro)) return 1;
    const PRESTypePlugin *type = access.rw->typePlugin;
    // A type without plug-in or getKeyKind counts as kind 0, which fails below with the ERROR set
    // on entry.
    const int32_t keyKind = type != nullptr && type->getKeyKind != nullptr ? type->getKeyKind() : 0;
    MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    memcpy(keyHash.value, instanceHandle->keyHash, sizeof(instanceHandle->keyHash));
    // The lookup uses the 16 hash bytes alone; the handle's own length and kind are not consulted.
    keyHash.length = 16;
    int32_t code = 0;
    int32_t ok = 0;
    switch (keyKind) {
    case 0: return 0;
    case 1:
        // For this kind the driver writes through keyOut as a GUID, so the caller's buffer must be
        // able to hold a MIGRtpsGuid.
        ok = PRESWriterHistoryDriver_getKeyX(access.rw->writerHistoryDriver, &code, static_cast<MIGRtpsGuid *>(keyOut),
                                             &keyHash, worker);
        break;
    case 2: ok = PRESWriterHistoryDriver_getKey(access.rw->writerHistoryDriver, &code, keyOut, &keyHash, worker); break;
    default: PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INVALID_s, "keyKind"); return 1;
    }
    // Only the driver's no-instance code is turned into a reason of its own. Other driver failures
    // leave *failReason at ERROR.
    if (!ok && code == PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE) {
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "collator getKey no instance");
        *failReason = PRES_RETURN_NO_INSTANCE;
    }
    return ok ? 1 : 0;
}

int32_t PRESPsWriter_getLoan(PRESPsWriter *writer, PRESReturnCode_t *failReason, void **sampleOut,
                             VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getLoan";
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || sampleOut == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    // This only positions the cursor on the row. access.rw is filled later by modify, and only for
    // a writer that is not lending yet.
    if (!access.position(writer->service->writerCursor, writer, METHOD_NAME, worker)) return 0;
    /* A lending writer lends without its area: the fields read here do not
     * change once loans are in use. */
    PRESPsServiceWriterRW copy;
    if (!VRAKCursor_copyReadWriteArea(access.cursor, nullptr, &copy, (int32_t)sizeof(copy), 0, 0)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    if (copy.sampleManagement != PRES_PS_SAMPLE_MANAGEMENT_LOANED) {
        // The copy was taken without the area and may be out of date, so the state is tested again
        // on the live row. If another thread took the first loan in between, the state is LOANED
        // by now and the call simply goes on.
        if (!access.modify(METHOD_NAME, worker)) return 0;
        if (access.rw->sampleManagement == PRES_PS_SAMPLE_MANAGEMENT_UNMANAGED) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_s,
                    "loaned samples cannot be used if unmanaged samples have been used");
            *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
            return 0;
        }
    }
    if (copy.loanOperations == nullptr || copy.loanOperations->getLoan == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_s, "get_loan not supported");
        *failReason = PRES_RETURN_UNSUPPORTED;
        return 0;
    }
    void *sample = copy.loanOperations->getLoan(copy.typePluginEndpointData, &copy.loanSettings);
    if (sample == nullptr) {
        *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    }
    *sampleOut = sample;
    // The writer turns to lending only after a loan was really obtained, so a failed first getLoan
    // leaves the choice open. For a writer already lending access.rw is null and there is nothing
    // to set.
    if (access.rw != nullptr) access.rw->sampleManagement = PRES_PS_SAMPLE_MANAGEMENT_LOANED;
    return 1;
}

int32_t PRESPsWriter_discardLoan(PRESPsWriter *writer, PRESReturnCode_t *failReason, void *sample,
                                 VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_discardLoan";
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, false, METHOD_NAME, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    // Applies to a writer that never lent as well as to an unmanaged one: without an earlier
    // getLoan there is no loan to give back.
    if (rw->sampleManagement != PRES_PS_SAMPLE_MANAGEMENT_LOANED) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_s, "unmanaged samples cannot be discarded");
        *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
        return 0;
    }
    const PRESPsWriterLoanOperations *ops = rw->loanOperations;
    if (ops == nullptr || ops->validateLoan == nullptr || ops->returnLoan == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "discard loan not supported ");
        *failReason = PRES_RETURN_UNSUPPORTED;
        return 0;
    }
    // The last argument is 1 here and 0 when a dispose or unregister validates its sample, so the
    // type can tell a discard from a use.
    if (!ops->validateLoan(rw->typePluginEndpointData, sample, 1)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "validate discard loan");
        *failReason = PRES_RETURN_BAD_PARAMETER;
        return 0;
    }
    // Must follow the validation: a pointer that is not a live loan would otherwise enter the
    // type's pool.
    ops->returnLoan(rw->typePluginEndpointData, sample);
    return 1;
}
