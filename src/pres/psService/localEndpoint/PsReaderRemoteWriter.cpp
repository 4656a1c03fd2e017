/* Remote-writer queues of a reader, the reader lock, and local samples of
 * builtin readers. */
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "mig/rtps/WriterInfoList.h"
#include "osapi/utility/Math.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/collator/CollatorStore.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/database/Database.h"

using zeph::pres::detail::fireConditions;
using zeph::pres::detail::IntakeOutcome;
using zeph::pres::detail::markConditions;
using zeph::pres::detail::outcomeOf;
using zeph::pres::detail::ReaderAccess;

namespace {

namespace detail = zeph::pres::detail;

// Picks the structure by one test used all over the code below: a reader with a readerQueue is
// unkeyed, otherwise its collator is asked. The result is untyped, so a caller must repeat the
// same test on rw->readerQueue before it casts. Null means either that the writer has no queue or
// that the reader has neither structure.
void *findQueue(PRESPsServiceReaderRW *rw, const MIGRtpsGuid *writerGuid) noexcept
{
    if (rw->readerQueue != nullptr) return PRESPsReaderQueue_findRemoteWriterQueue(rw->readerQueue, writerGuid);
    if (rw->collator != nullptr) {
        // Both masks are passed so that a writer's queue is found whether the collator holds it as
        // active or inactive. With one mask alone, the delete and exists calls would miss queues
        // in the other state.
        return PRESCstReaderCollator_findRemoteWriterQueue(
            rw->collator, writerGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE);
    }
    return nullptr;
}

// Translates the writer's information into the parameter record of whichever structure the reader
// has and asks that structure for the writer's queue. The result is untyped as in findQueue; the
// caller here tests it for null and nothing more.
void *makeQueue(PRESPsServiceReaderRW *rw, const MIGRtpsGuid *writerGuid, const PRESPsReaderRemoteWriterInfo *info,
                VRAKWorker *worker) noexcept
{
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueueRemoteWriterParams p;
        // Zeroing first gives every parameter not assigned below a defined value. A field added to
        // the record later arrives here as zero until it is set explicitly.
        memset(&p, 0, sizeof(p));
        p.writerGuid = *writerGuid;
        // The writer's own GUID serves as the virtual GUID too, so the queue starts out with the
        // physical writer as its virtual writer. The collator branch does the same.
        p.virtualGuid = *writerGuid;
        p.lifespan = info->lifespan;
        p.kind = info->serviceKind;
        p.name = info->entityName;
        p.properties = info->attributeList;
        p.vendorId = info->vendorId;
        p.productVersion = info->productVersion;
        return PRESPsReaderQueue_getRemoteWriterQueue(rw->readerQueue, nullptr, nullptr, &p, worker);
    }
    // A reader with neither structure ends here with null, which PRESPsReader_addRemoteWriterQueue
    // reports as a failure.
    if (rw->collator == nullptr) return nullptr;
    PRESCstReaderCollatorRemoteWriterProperty p;
    memset(&p, 0, sizeof(p));
    p.writerGuid = *writerGuid;
    p.virtualGuid = *writerGuid;
    p.lifespan = info->lifespan;
    p.durabilityKind = info->durabilityKind;
    p.serviceKind = info->serviceKind;
    p.roleName = info->entityName;
    p.accessScope = info->accessScope;
    p.coherentAccess = info->coherentAccess;
    p.orderedAccess = info->orderedAccess;
    p.properties = info->properties;
    p.vendorId = info->vendorId;
    // The version is copied byte by byte into a differently typed field below, so both must have
    // the same size. A change to either type then stops the build instead of truncating the copy
    // or reading past the source.
    static_assert(sizeof(p.productVersion) == sizeof(info->productVersion), "four version bytes");
    memcpy(p.productVersion, &info->productVersion, sizeof(p.productVersion));
    return PRESCstReaderCollator_getRemoteWriterQueue(rw->collator, nullptr, nullptr, &p, worker);
}

} // namespace

// Returns 1 once the reader has a queue for the writer, and 0 when the reader could not be entered
// or no queue was obtained. PRESPsReader_addSampleToRemoteWriterQueue does not make a queue
// itself, so this has to come first for its writer.
int32_t PRESPsReader_addRemoteWriterQueue(struct PRESPsReader *reader, const struct MIGRtpsGuid *writerGuid,
                                          const struct PRESPsReaderRemoteWriterInfo *writer,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_addRemoteWriterQueue";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    if (makeQueue(access.rw, writerGuid, writer, worker) == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "remote writer queue");
        return 0;
    }
    return 1;
}

// The answer 0 has two meanings: the writer has no queue, or the reader could not be entered. A
// caller that must tell them apart cannot do so from this result.
int32_t PRESPsReader_remoteWriterQueueExists(struct PRESPsReader *reader, const struct MIGRtpsGuid *writerGuid,
                                             struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    if (!access.enter(reader, true, "PRESPsReader_remoteWriterQueueExists", worker)) return 0;
    return findQueue(access.rw, writerGuid) != nullptr ? 1 : 0;
}

// Finds the writer's queue and hands it back to the structure that owns it. PRES_RETURN_ERROR
// means the reader could not be entered; PRES_RETURN_PRECONDITION_NOT_MET means there was no queue
// to delete, as on a second delete for the same writer.
PRESReturnCode_t PRESPsReader_deleteRemoteWriterQueue(struct PRESPsReader *reader, const struct MIGRtpsGuid *writerGuid,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_deleteRemoteWriterQueue";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return PRES_RETURN_ERROR;
    PRESPsServiceReaderRW *rw = access.rw;
    // Stays at zero when the service has no internal clock, and the return calls below then
    // receive time zero.
    ORXNtpTime now = {0, 0};
    PRESPsService *service = reader->service;
    if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &now);
    void *queue = findQueue(rw, writerGuid);
    // This test also covers a reader with neither structure, since findQueue gives null for it.
    // The else branch further down can therefore use rw->collator without a check of its own.
    if (queue == nullptr) {
        PSR_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_GET_FAILURE_s, "remote writer queue");
        return PRES_RETURN_PRECONDITION_NOT_MET;
    }
    uint32_t readState = 0;
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    // The same test as in findQueue, so each cast matches the type that was really found. If the
    // two tests ever differed, a queue would be handed to the wrong structure.
    if (rw->readerQueue != nullptr) {
        (void)PRESPsReaderQueue_returnRemoteWriterQueue(rw->readerQueue,
                                                        static_cast<PRESPsReaderQueueRemoteWriterQueue *>(queue),
                                                        &readState, queryStates, &now, worker);
    } else {
        (void)PRESCstReaderCollator_returnRemoteWriterQueue(
            rw->collator, static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(queue), &readState, queryStates, &now,
            &now, 0, worker);
    }
    return PRES_RETURN_OK;
}

// Failure to return the queues is logged but does not change the result: 0 means just that the
// reader could not be entered.
int32_t PRESPsReader_deleteAllRemoteWriterQueues(struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_deleteAllRemoteWriterQueues";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    // Starts as success so that a reader with neither structure counts as having nothing to remove
    // and logs no error.
    int32_t ok = 1;
    if (rw->readerQueue != nullptr) {
        ok = PRESPsReaderQueue_returnAllRemoteWriterQueues(rw->readerQueue, worker);
    } else if (rw->collator != nullptr) {
        ok = PRESCstReaderCollator_returnAllRemoteWriterQueues(rw->collator, worker);
    }
    if (!ok) PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_REMOVE_FAILURE_s, "remote writer queues");
    return 1;
}

/* ---- Lock ---------------------------------------------------------------------------------- */

struct PRESPsServiceReaderRW *PRESPsReader_lockReader(struct PRESPsReader *reader, struct VRAKCursor **cursor,
                                                      struct VRAKWorker *worker) noexcept
{
    // Null can be returned with the cursor already started: when the weak reference or the
    // read-write area fails, the cursor stays in *cursor. The caller therefore passes *cursor to
    // PRESPsReader_unlockReader after a failure as well as after a success.
    static const char *const METHOD = "PRESPsReader_lockReader";
    *cursor = nullptr;
    // A reader without a service is treated like a service without a reader cursor: both give null
    // here and end in the same log message.
    VRAKCursorPerWorker *perWorker = reader->service != nullptr ? reader->service->readerCursor : nullptr;
    if (perWorker == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    // The cursor is not bound to a row until this call succeeds, so it has to come before the
    // read-write area is asked for.
    if (!VRAKCursor_gotoWeakReference(*cursor, nullptr, &reader->readerRef)) {
        PSR_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "reader");
        return nullptr;
    }
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(*cursor, nullptr));
    if (rw == nullptr) {
        PSR_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s",
                 "reader rw");
    }
    return rw;
}

// Accepts null, so the cursor of a lock that failed early can be passed without a test. The result
// is 1 in either case.
int32_t PRESPsReader_unlockReader(struct VRAKCursor *cursor) noexcept
{
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    return 1;
}

// Ending an iteration is the same step as unlocking a reader: the cursor is finished, and null is
// accepted. The writer iterator below shares it because nothing in that step depends on the table.
int32_t PRESLocalReaderIterator_return(struct VRAKCursor *cursor) noexcept { return PRESPsReader_unlockReader(cursor); }

int32_t PRESLocalWriterIterator_return(struct VRAKCursor *cursor) noexcept { return PRESPsReader_unlockReader(cursor); }

/* ---- Local samples ------------------------------------------------------------------------- */

namespace {

/* The endpoint a key hash names: four words, each byte-reversed. */
MIGRtpsGuid guidOfKeyHash(const uint8_t keyHash[16]) noexcept
{
    // The bytes are copied into words instead of being read through a cast pointer, because a byte
    // array need not be aligned for 32-bit access. On a little-endian host the bytes 00 00 01 02
    // load as 0x02010000, and the swap gives 0x00000102, the value in network order.
    uint32_t words[4];
    memcpy(words, keyHash, sizeof(words));
    return MIGRtpsGuid{__builtin_bswap32(words[0]), __builtin_bswap32(words[1]), __builtin_bswap32(words[2]),
                       __builtin_bswap32(words[3])};
}

/* The counts of one call: each status grows by one whatever the queue
 * reported, and goes through the chain. */
void deliverIntake(PRESPsServiceReaderRW *rw, const IntakeOutcome &result, VRAKWorker *worker) noexcept
{
    // Data available goes out first, then a rejection, then a loss, each skipped when its part of
    // the outcome is empty. One outcome can raise all three.
    if (result.dataAvailable) (void)detail::deliverDataAvailable(rw, worker);
    if (result.rejectedCount > 0) {
        // The delivery below receives the reader's record and not the outcome, so the counts, the
        // reason and the instance must be stored in the record before it is called.
        PRESSampleRejectedStatus *s = &rw->sampleRejectedStatus;
        /* Saturating, as every status count. */
        s->total_count = ORXOsapiUtility_int32PlusN(s->total_count, 1);
        s->total_count_change = ORXOsapiUtility_int32PlusN(s->total_count_change, 1);
        s->last_reason = result.rejectedReason;
        s->last_instance_handle = result.rejectedInstance;
        const uint32_t flags = static_cast<uint32_t>(rw->entity->endpointFlags);
        // Set after the whole handle was copied, since the copy would overwrite it. The kind is 2
        // when the reader's flags contain the complete MD5 key hash mask and 1 otherwise;
        // comparing with the mask keeps this right even if the mask has several bits.
        s->last_instance_handle.kind =
            (flags & PRES_PS_READER_FLAG_MD5_KEY_HASH) == PRES_PS_READER_FLAG_MD5_KEY_HASH ? 2 : 1;
        detail::deliverSampleRejected(rw, worker, true);
    }
    if (result.lostCount > 0) {
        rw->sampleLostStatus.total_count = ORXOsapiUtility_int32PlusN(rw->sampleLostStatus.total_count, 1);
        rw->sampleLostStatus.total_count_change =
            ORXOsapiUtility_int32PlusN(rw->sampleLostStatus.total_count_change, 1);
        // Stored before the delivery for the same reason as the rejection fields. Three samples
        // lost in one call still raise the counts by one, and this reason stands for all of them.
        rw->sampleLostStatus.last_reason = result.lostReason;
        detail::deliverSampleLost(rw, worker, true);
    }
}

/* A local sample of a keyed reader, straight to its collator. */
IntakeOutcome collatorLocalSample(PRESPsServiceReaderRW *rw, PRESPsReaderQueueFillSampleFnc fill, void *fillArgument,
                                  const MIGRtpsGuid *writerGuid, const uint8_t keyHash[16],
                                  const ORXNtpTime *sourceTimestamp, int32_t kind, const ORXNtpTime &reception,
                                  const ORXNtpTime &now, VRAKWorker *worker) noexcept
{
    // The caller's kind goes to the collator unchanged a few lines below, so these values must
    // agree in both numberings. If they drifted apart, a dispose could be taken in as something
    // else.
    static_assert(PRES_PS_READER_SAMPLE_DISPOSE == PRES_CST_READER_COLLATOR_ADD_DISPOSE &&
                      PRES_PS_READER_SAMPLE_UNREGISTER == PRES_CST_READER_COLLATOR_ADD_UNREGISTER,
                  "one numbering of the sample kinds");
    PRESCstReaderCollatorAddSampleParams p;
    memset(&p, 0, sizeof(p));
    p.fill = fill;
    p.fillArgument = fillArgument;
    // The type plug-in's endpoint data travels to the fill function as an integer. Going through
    // intptr_t first keeps the pointer's value intact when it is widened to 64 bits.
    p.fillValue = (int64_t)(intptr_t)rw->typePluginEndpointData;
    p.writerGuid = writerGuid;
    p.keyHash = keyHash;
    p.sourceTimestamp = sourceTimestamp;
    p.kind = kind;
    p.receptionTimestamp = reception;
    p.currentTime = now;
    IntakeOutcome outcome;
    // The collator writes the query states straight into this record, while the other results
    // arrive in r and are copied over. Zeroing has to come before the call, or it would wipe out
    // those states.
    memset(&outcome, 0, sizeof(outcome));
    PRESCstReaderCollatorIntakeResult r;
    (void)PRESCstReaderCollator_addSample(rw->collator, &r, &p, outcome.queryStates, worker);
    outcome.dataAvailable = r.dataAvailable;
    outcome.lostCount = r.lostCount;
    outcome.lostReason = r.lostReason;
    outcome.rejectedCount = r.rejectedCount;
    outcome.rejectedReason = r.rejectedReason;
    outcome.rejectedInstance = r.rejectedInstance;
    outcome.readState = r.readConditionState;
    // With topic queries, the mask in the reader's record replaces the one this collator returned.
    // markConditions then records the value the record already holds, so the answer of this one
    // queue does not replace it.
    if (detail::hasTopicQueries(rw)) outcome.readState = rw->readConditionState.current;
    return outcome;
}

} // namespace

// Puts a local sample into the reader without a remote-writer queue lookup: the writer is named by
// its GUID alone. The result tells whether the sample was handed to the queue. A rejection or loss
// there still gives 1 and shows up in the reader's statuses.
int32_t PRESPsReader_addSample(struct PRESPsReader *reader, PRESPsReaderQueueFillSampleFnc fill, void *fillArgument,
                               const struct MIGRtpsGuid *writerGuid, const uint8_t keyHash[16], int32_t keyHashLength,
                               const struct ORXNtpTime *sourceTimestamp, int32_t kind,
                               const struct ORXNtpTime *receptionTimestamp, const struct ORXNtpTime *now,
                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_addSample";
    (void)keyHashLength;
    // The key hash of such a sample is the GUID of the endpoint it describes. When the participant
    // ignores that endpoint the call ends as a success before the reader is entered, so no queue,
    // status or condition changes.
    const MIGRtpsGuid about = guidOfKeyHash(keyHash);
    if (reader->participant != nullptr && PRESParticipant_isEndpointIgnored(reader->participant, &about, worker)) {
        return 1;
    }
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    // Keyed here means no more than having no readerQueue. A reader with neither structure also
    // counts as keyed, which is why the check below tests the collator as well.
    const bool keyed = rw->readerQueue == nullptr;
    // Write and unregister are valid for both sorts of reader, dispose for a keyed one alone. A
    // dispose for an unkeyed reader ends in the precondition failure below.
    const bool known = kind == PRES_PS_READER_SAMPLE_WRITE || kind == PRES_PS_READER_SAMPLE_UNREGISTER ||
                       (keyed && kind == PRES_PS_READER_SAMPLE_DISPOSE);
    if (!known || (keyed && rw->collator == nullptr)) {
        PSR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    IntakeOutcome outcome;
    if (keyed) {
        outcome = collatorLocalSample(rw, fill, fillArgument, writerGuid, keyHash, sourceTimestamp, kind,
                                      *receptionTimestamp, *now, worker);
    } else {
        // The unkeyed queue takes a flag instead of the kind: unregister becomes 1 and write
        // becomes 0. No third case can arrive, because dispose was refused above for this sort of
        // reader.
        PRESPsReaderQueueIntakeResult result;
        memset(&result, 0, sizeof(result));
        (void)PRESPsReaderQueue_addSample(
            rw->readerQueue, &result, fill, fillArgument, (int64_t)(intptr_t)rw->typePluginEndpointData, writerGuid,
            sourceTimestamp, kind == PRES_PS_READER_SAMPLE_UNREGISTER ? 1 : 0, receptionTimestamp, now, worker);
        outcomeOf(&outcome, result);
    }
    // The order of these three calls matters. The new states enter the record and the conditions
    // first, then the listeners run, and the pending triggers fire last. The other two intake
    // functions in this code keep the same order.
    markConditions(rw, outcome, worker);
    deliverIntake(rw, outcome, worker);
    fireConditions(rw, worker);
    return 1;
}

namespace zeph::pres::detail {

// Builds the common outcome from a collator's committal, which supplies just the loss and
// rejection parts here; data available and the read state come from the caller. The query states
// are left at zero, so a caller that has some must add them afterwards.
IntakeOutcome outcomeOfCommittal(const PRESCstReaderCollatorCommittalOutcome &o, int32_t dataAvailable,
                                 uint32_t readState) noexcept
{
    IntakeOutcome n;
    memset(&n, 0, sizeof(n));
    n.dataAvailable = dataAvailable;
    n.lostCount = o.lostCount;
    n.lostReason = o.lostReason;
    n.rejectedCount = o.rejectedCount;
    n.rejectedReason = o.rejectedReason;
    n.rejectedInstance = o.rejectedInstance;
    n.readState = readState;
    return n;
}

/* The conditions marked now, fired once the listeners ran. */
void markConditions(PRESPsServiceReaderRW *rw, const IntakeOutcome &result, VRAKWorker *worker) noexcept
{
    // The states go into the reader's record even when it has no conditions object. Code that
    // reads rw->readConditionState.current later, such as the virtual heartbeat path, depends on
    // the record being kept up to date.
    recordStates(rw, result.readState, result.queryStates);
    if (rw->conditions != nullptr) {
        PRESPsReaderConditions_followStates(rw->conditions, result.readState, result.queryStates, 1, worker);
    }
}

void fireConditions(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    // The conditions object may be absent, or present with no condition in it. Both cases leave
    // nothing to fire.
    if (rw->conditions != nullptr && PRESPsReaderConditions_hasConditions(rw->conditions)) {
        (void)PRESPsReaderConditions_firePendingConditionTriggers(rw->conditions, worker);
    }
}

} // namespace zeph::pres::detail

/* ---- Local samples into a writer's queue ---------------------------------------------------- */

namespace {

/* The intake of a keyed reader. The collator's current time is its own
 * clock's now (lifespan, minimum separation and expiry run on it), not the
 * sample's source timestamp: the source timestamp is the writer's clock and
 * travels in the local data itself. */
int32_t collatorIntake(PRESPsServiceReaderRW *rw, void *queue, const PRESCstReaderCollatorLocalData *local,
                       const ORXNtpTime &reception, const ORXNtpTime &now, IntakeOutcome *outcome,
                       VRAKWorker *worker) noexcept
{
    // Valid because the caller comes here when the reader has no readerQueue, the case in which
    // findQueue took the pointer from the collator.
    auto *rwq = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(queue);
    PRESCstReaderCollatorNewDataParams p;
    memset(&p, 0, sizeof(p));
    p.remoteWriterQueue = rwq;
    p.localData = local;
    // The strength is taken from the writer's queue as it stands at this moment, so a change made
    // to the queue applies to the samples that come in after it.
    p.ownershipStrength = rwq->ownershipStrength;
    p.protocolHeldSampleCount = -1;
    p.receptionTimestamp = reception;
    p.currentTime = now;
    p.participant = rw->entity->participant;
    p.foreignPrefixAllowed = 1;
    PRESCstReaderCollatorIntakeResult r;
    memset(&r, 0, sizeof(r));
    // Query states are written directly into the outcome, everything else is copied from r
    // afterwards. The returned value tells whether the sample was accepted, and the caller turns a
    // refusal into a loss.
    const int32_t accepted = PRESCstReaderCollator_newData(rw->collator, &r, &p, outcome->queryStates, worker);
    outcome->dataAvailable = r.dataAvailable;
    outcome->lostCount = r.lostCount;
    outcome->lostReason = r.lostReason;
    outcome->rejectedCount = r.rejectedCount;
    outcome->rejectedReason = r.rejectedReason;
    outcome->rejectedInstance = r.rejectedInstance;
    outcome->readState = r.readConditionState;
    return accepted;
}

/* The same for a reader without key; arrival on the queue's clock. */
int32_t queueIntake(PRESPsServiceReaderRW *rw, void *queue, const PRESPsReaderQueueLocalSample *local,
                    const ORXNtpTime &reception, const ORXNtpTime &now, IntakeOutcome *outcome,
                    VRAKWorker *worker) noexcept
{
    auto *rwq = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(queue);
    PRESPsReaderQueueNewDataParams p;
    memset(&p, 0, sizeof(p));
    p.remoteWriterQueue = rwq;
    p.commitSn = {0, 0};
    p.relevanceSn = {0, 0};
    p.localSample = local;
    p.ownershipStrength = rwq->ownershipStrength;
    p.reservedCount = -1;
    p.receptionTimestamp = reception;
    p.arrivalTime = now;
    p.participant = rw->entity->participant;
    p.allowGuidPrefixMismatch = 1;
    PRESPsReaderQueueIntakeResult r;
    memset(&r, 0, sizeof(r));
    const int32_t accepted = PRESPsReaderQueue_newData(rw->readerQueue, &r, &p, worker);
    // Saved because outcomeOf fills the outcome and may replace this word. The old bits are then
    // merged back: a saved 0x2 and a new 0x4 give 0x6. Passing through a signed type does not
    // alter the bits.
    const int32_t queryChanged = outcome->queryStates[0];
    outcomeOf(outcome, r);
    outcome->queryStates[0] |= static_cast<uint32_t>(queryChanged);
    return accepted;
}

} // namespace

// The type behind localData depends on the reader: PRESPsReaderQueueLocalSample without key,
// PRESCstReaderCollatorLocalData with key. It is cast without a check, so the caller must know
// which sort of reader it addresses. The result is the queue's own verdict, so unlike
// PRESPsReader_addSample a refused sample gives 0.
int32_t PRESPsReader_addSampleToRemoteWriterQueue(struct PRESPsReader *reader, const void *localData,
                                                  const struct MIGRtpsGuid *writerGuid,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_addSampleToRemoteWriterQueue";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    PRESPsService *service = reader->service;
    // Two clocks are read: the timestamp clock for the reception time and the internal clock for
    // the time the queue works with. They must not be swapped or merged, since their values need
    // not be comparable. A missing clock leaves its time at zero.
    ORXNtpTime reception = {0, 0};
    ORXNtpTime now = {0, 0};
    if (service->timestampClock != nullptr) (void)service->timestampClock->getTime(service->timestampClock, &reception);
    if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &now);
    void *queue = findQueue(rw, writerGuid);
    // No queue is created on demand. A sample for an unknown writer is an error, and it changes no
    // status.
    if (queue == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s,
                rw->readerQueue != nullptr ? "psRemoteWriterQueue" : "cstRemoteWriterQueue");
        return 0;
    }
    IntakeOutcome outcome;
    memset(&outcome, 0, sizeof(outcome));
    outcome.rejectedInstance.length = 16;
    const int32_t accepted =
        rw->readerQueue != nullptr
            ? queueIntake(rw, queue, static_cast<const PRESPsReaderQueueLocalSample *>(localData), reception, now,
                          &outcome, worker)
            : collatorIntake(rw, queue, static_cast<const PRESCstReaderCollatorLocalData *>(localData), reception, now,
                             &outcome, worker);
    // A refusal counts as a loss even when the queue reported none: a lostCount of 0 becomes 1,
    // which is enough for deliverIntake to raise the sample-lost status.
    if (!accepted) outcome.lostCount++;
    // Same replacement as in collatorLocalSample, but done here for both sorts of reader. It must
    // come before markConditions, which records whatever read state the outcome carries.
    if (detail::hasTopicQueries(rw)) outcome.readState = rw->readConditionState.current;
    markConditions(rw, outcome, worker);
    deliverIntake(rw, outcome, worker);
    fireConditions(rw, worker);
    return accepted;
}

/* ---- Explicit acknowledgement ---------------------------------------------------------------- */

namespace {

// How far one acknowledgement reaches: a single sample, an interval up to and including a given
// sample, or all samples that were read.
enum class AckScope { ONE, UP_THROUGH, ALL };

/* What one acknowledgement call asks of the reader's queue. */
struct AckCall {
    // Decides which of the pointers below count: for ALL the virtual GUID and sequence number are
    // null and are not read. The record borrows its pointers and lives on the stack of the public
    // function for the length of one call.
    AckScope scope;
    const MIGRtpsGuid *virtualGuid;
    const VRAKSequenceNumber *virtualSn;
    const VRAKBuffer *responseData;
    const char *method;
    VRAKWorker *worker;
};

/* The queue's answer for a reader without key. */
int32_t ackUnkeyed(PRESPsReaderQueue *queue, const AckCall &call, const VRAKSequenceNumber &first) noexcept
{
    // Maps the scope to one of the queue's three operations. ackKeyed does the same for a
    // collator, so a new scope needs a case in both switches.
    switch (call.scope) {
    case AckScope::ONE:
        return PRESPsReaderQueue_acknowledgeVirtualSample(queue, nullptr, nullptr, call.virtualGuid, call.virtualSn,
                                                          call.responseData, 1, call.worker);
    case AckScope::UP_THROUGH:
        // The interval is closed by the caller's sequence number. With virtualSn {0, 5} and first
        // {0, 1}, the call covers the numbers 1 to 5 of that virtual writer.
        return PRESPsReaderQueue_acknowledgeVirtualSamples(queue, nullptr, call.virtualGuid, &first, call.virtualSn,
                                                           call.responseData);
    case AckScope::ALL: return PRESPsReaderQueue_acknowledgeAllReadSamples(queue, call.responseData);
    }
    // Reached for a value outside the enumeration. The 0 makes acknowledge report a failure
    // instead of claiming success.
    return 0;
}

/* The same for a keyed reader. */
int32_t ackKeyed(PRESCstReaderCollator *collator, const AckCall &call, const VRAKSequenceNumber &first) noexcept
{
    // The counterpart of ackUnkeyed. Besides the type of the structure the arguments are the same,
    // so acknowledge can treat both results alike.
    switch (call.scope) {
    case AckScope::ONE:
        return PRESCstReaderCollator_acknowledgeVirtualSample(collator, nullptr, nullptr, call.virtualGuid,
                                                              call.virtualSn, call.responseData, 1, call.worker);
    case AckScope::UP_THROUGH:
        return PRESCstReaderCollator_acknowledgeVirtualSamples(collator, nullptr, call.virtualGuid, &first,
                                                               call.virtualSn, call.responseData);
    case AckScope::ALL: return PRESCstReaderCollator_acknowledgeAllReadSamples(collator, call.responseData);
    }
    return 0;
}

// A single sample and an interval share one text; ALL has its own. The method name in the log line
// tells the first two apart.
const char *ackFailureText(AckScope scope, bool unkeyed) noexcept
{
    if (scope == AckScope::ALL) {
        return unkeyed ? "acknowledge all read samples (unkeyed)" : "acknowledge all read samples (keyed)";
    }
    return unkeyed ? "acknowledge unkeyed virtual sample" : "acknowledge keyed virtual sample";
}

// Common body of the three public acknowledgement functions: enters the reader, checks that its
// acknowledgement kind permits an explicit call, and hands the request to the structure the reader
// has.
int32_t acknowledge(PRESPsReader *reader, PRESReturnCode_t *failReason, const AckCall &call) noexcept
{
    // Set to an error in advance so that each failing path leaves a reason. It is not reset on
    // success, so a caller may read it only when the result is 0.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    if (!access.enter(reader, true, call.method, call.worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    // Relies on the numeric order of the acknowledgement kinds: everything up to and including
    // APPLICATION_AUTO takes no explicit acknowledgement. The call then logs a warning and returns
    // 1, so the result 1 does not prove that anything was acknowledged.
    if (rw->acknowledgmentKind <= PRES_ACK_KIND_APPLICATION_AUTO) {
        PSR_LOG(ORX_LOG_BIT_WARNING, call.worker, call.method, ORX_LOG_ANY_FAILURE_s,
                call.scope == AckScope::ONE ? "explicit acknowledgment not enabled"
                                            : "explicit acknowlegment not enabled");
        return 1;
    }
    /* An interval always starts at the writer's first sequence number. */
    const VRAKSequenceNumber first = {0, 1};
    const bool unkeyed = rw->readerQueue != nullptr;
    // Starts as failure, unlike in PRESPsReader_deleteAllRemoteWriterQueues. A reader with neither
    // structure therefore gives an error here, logged with the text for a keyed reader.
    int32_t ok = 0;
    if (unkeyed) {
        ok = ackUnkeyed(rw->readerQueue, call, first);
    } else if (rw->collator != nullptr) {
        ok = ackKeyed(rw->collator, call, first);
    }
    if (!ok) {
        PSR_LOG(ORX_LOG_BIT_ERROR, call.worker, call.method, ORX_LOG_ANY_FAILURE_s,
                ackFailureText(call.scope, unkeyed));
        return 0;
    }
    return 1;
}

} // namespace

int32_t PRESPsReader_acknowledgeSample(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                       const struct MIGRtpsGuid *virtualGuid,
                                       const struct VRAKSequenceNumber *virtualSn,
                                       const struct VRAKBuffer *responseData, struct VRAKWorker *worker) noexcept
{
    const AckCall call = {AckScope::ONE, virtualGuid, virtualSn, responseData, "PRESPsReader_acknowledgeSample",
                          worker};
    return acknowledge(reader, failReason, call);
}

int32_t PRESPsReader_acknowledgeUpThroughSample(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                const struct MIGRtpsGuid *virtualGuid,
                                                const struct VRAKSequenceNumber *virtualSn,
                                                const struct VRAKBuffer *responseData,
                                                struct VRAKWorker *worker) noexcept
{
    const AckCall call = {
        AckScope::UP_THROUGH, virtualGuid, virtualSn, responseData, "PRESPsReader_acknowledgeUpThroughSample", worker};
    return acknowledge(reader, failReason, call);
}

int32_t PRESPsReader_acknowledgeAll(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                    const struct VRAKBuffer *responseData, struct VRAKWorker *worker) noexcept
{
    // The two null pointers are harmless because the ALL cases of both switches pass on just the
    // response data.
    const AckCall call = {AckScope::ALL, nullptr, nullptr, responseData, "PRESPsReader_acknowledgeAll", worker};
    return acknowledge(reader, failReason, call);
}

/* ---- Virtual heartbeats ------------------------------------------------------------------------ */

namespace {

// The helpers below log under this one name, so a message points to the listener operation that
// was running and not to the helper.
constexpr const char *HB_VIRTUAL = "PRESPsService_readerSampleListenerOnHbVirtual";

/* What the handler needs of the match. It is read and the match let go
 * before the reader's row is entered, so the handler never holds the match
 * table's area while it enters a reader's. */
struct HbVirtualMatch {
    // Held by value, because both members are used after the match's row has been let go. A
    // pointer into the row would no longer be protected by then.
    VRAKWeakReference readerRef;
    MIGRtpsGuid remoteWriterGuid;
};

/* The match the cookie names (its first bytes are the match's weak
 * reference). False when the match cannot be read (logged) or is not linked
 * or destroyed (no log). */
bool readHbVirtualMatch(PRESPsService *service, const void *cookie, HbVirtualMatch *out, VRAKWorker *worker) noexcept
{
    // Copied out byte by byte because the cookie is an untyped pointer with no promise about its
    // alignment. It must hold at least as many bytes as a weak reference.
    VRAKWeakReference matchRef;
    memcpy(&matchRef, cookie, sizeof(matchRef));
    VRAKCursor *c = nullptr;
    if (service->readerMatchingCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerMatchingCursor, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return false;
    }
    bool ok = false;
    // A reference that leads to no match is a warning, while openHbVirtualReader logs an error
    // when the reader's own row cannot be found.
    if (!VRAKCursor_gotoWeakReference(c, nullptr, &matchRef)) {
        PSR_LOG(ORX_LOG_BIT_WARNING, worker, HB_VIRTUAL, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                PRES_PS_SERVICE_READER_MATCHING_TABLE);
    } else {
        const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(c));
        // Both areas are needed: the reader's reference is in the read-only one, the writer's GUID
        // and the link state in the read-write one. The latter is opened for modification although
        // it is just read here, so it must be finished again.
        const auto *rw = static_cast<const PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (ro == nullptr || rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, ORX_LOG_GET_FAILURE_s,
                    PRES_PS_SERVICE_READER_MATCHING_TABLE);
        } else if ((rw->_state & PRES_PS_MATCH_STATE_NEVER_LINKED) == 0) {
            out->readerRef = ro->localEndpointRef;
            out->remoteWriterGuid = rw->remoteWriterGuid;
            ok = true;
        }
        // Tests rw alone, so the area is also finished when the read-only part was null or the
        // match was not linked.
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(c);
    }
    VRAKCursor_finish(c);
    return ok;
}

/* The writer information into the reader's queue for the writer; fills
 * outcome. False when the reader has no queue for the writer. */
bool passWriterInfo(PRESPsServiceReaderRW *rw, const MIGRtpsGuid &writerGuid, MIGRtpsWriterInfoList *list,
                    const ORXNtpTime &reception, const ORXNtpTime &now, IntakeOutcome *outcome,
                    VRAKWorker *worker) noexcept
{
    // False is returned before the outcome is touched, and the caller then skips conditions and
    // listeners altogether.
    void *queue = findQueue(rw, &writerGuid);
    if (queue == nullptr) return false;
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueueIntakeResult r;
        memset(&r, 0, sizeof(r));
        // Must follow the memset. It gives the queue the reader's current state to start from;
        // left at zero, the call would start as if no state bit were set.
        r.stateMask = rw->readConditionState.current;
        const int32_t committed = PRESPsReaderQueue_newWriterInfo(
            rw->readerQueue, &r, nullptr, static_cast<PRESPsReaderQueueRemoteWriterQueue *>(queue), list, worker);
        outcomeOf(outcome, r);
        // Comes after outcomeOf, which fills the same record and could replace the value. Whatever
        // non-zero number was returned is reduced to the flag 1.
        outcome->dataAvailable = committed != 0 ? 1 : 0;
        return true;
    }
    PRESCstReaderCollatorCommittalOutcome r;
    const PRESCstReaderCollatorCommitTimes times = {reception, now};
    // A copy that goes in with the current state and comes back with the new one. The record
    // itself is not changed here; that happens in markConditions, from outcome->readState.
    uint32_t stateMask = rw->readConditionState.current;
    const int32_t committed = PRESCstReaderCollator_newWriterInfo(
        rw->collator, &r, &times, nullptr, static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(queue), &stateMask,
        outcome->queryStates, list, worker);
    outcome->dataAvailable = committed != 0 ? 1 : 0;
    outcome->lostCount = r.lostCount;
    outcome->lostReason = r.lostReason;
    outcome->rejectedCount = r.rejectedCount;
    outcome->rejectedReason = r.rejectedReason;
    outcome->rejectedInstance = r.rejectedInstance;
    outcome->readState = stateMask;
    return true;
}

/* Opens the reader row of the match. */
PRESPsServiceReaderRW *openHbVirtualReader(PRESPsService *service, const VRAKWeakReference &readerRef,
                                           VRAKCursor **cursor, VRAKWorker *worker) noexcept
{
    *cursor = nullptr;
    if (service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        *cursor = nullptr;
        // The cursor was set to null just before, so the caller sees that there is nothing to
        // finish. The later failures leave a started cursor behind, which the caller must finish.
        return nullptr;
    }
    if (!VRAKCursor_gotoWeakReference(*cursor, nullptr, &readerRef)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(*cursor, nullptr));
    if (rw == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    // A row can still be found when its reader has no entity or is not enabled. Writer information
    // is not passed on to such a reader.
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, HB_VIRTUAL, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_READER_TABLE);
        // Finished here because the caller, on a null result, finishes the cursor but not the
        // area.
        VRAKCursor_finishReadWriteArea(*cursor);
        return nullptr;
    }
    return rw;
}

} // namespace

// Passes the writer information of a virtual heartbeat to the reader's queue for that writer and
// reports what it released. Returns 0 when an argument is missing or when the match or the reader
// cannot be used, else 1.
int32_t zeph::pres::detail::readerSampleListenerOnHbVirtual(const COMMENDReaderSampleListener *listener,
                                                            const MIGRtpsWriterInfoList *writerInfoList,
                                                            const ORXNtpTime *receptionTime, const void *cookie,
                                                            VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || writerInfoList == nullptr || receptionTime == nullptr || cookie == nullptr) return 0;
    HbVirtualMatch match;
    // Complete before the reader is opened: the match's cursor is already finished when this
    // returns, and what is needed later has been copied into match.
    if (!readHbVirtualMatch(service, cookie, &match, worker)) return 0;
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = openHbVirtualReader(service, match.readerRef, &cursor, worker);
    if (rw == nullptr) {
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        return 0;
    }
    // Begins as the reception time, so without an internal clock the queue sees both times equal,
    // where the functions above would fall back to zero.
    ORXNtpTime now = *receptionTime;
    if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &now);
    /* The walk moves the list's iteration state (which points into the
     * list record itself, so the record cannot be copied); the protocol
     * reader's list is its own for this one call. */
    auto *list = const_cast<MIGRtpsWriterInfoList *>(writerInfoList);
    IntakeOutcome outcome;
    memset(&outcome, 0, sizeof(outcome));
    outcome.rejectedInstance.length = 16;
    // A reader without a queue for this writer is no error: nothing is marked or delivered, and
    // the result is still 1.
    if (passWriterInfo(rw, match.remoteWriterGuid, list, *receptionTime, now, &outcome, worker)) {
        markConditions(rw, outcome, worker);
        deliverIntake(rw, outcome, worker);
        fireConditions(rw, worker);
    }
    // The area is finished before its cursor, the reverse of the order in which they were opened.
    // This comes after the listeners and triggers, which still work on rw.
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    return 1;
}
