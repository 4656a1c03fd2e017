/* The reader sample listener: what the protocol readers hand over for a
 * local reader (a DATA, lost or committable samples, the free-count
 * question, application acknowledgements) reaches the reader's queue or
 * collator, and the outcome reaches the reader's listeners and conditions
 * on the same thread.
 *
 * Each operation works on one match, named by the cookie the protocol
 * reader was given when the remote writer was asserted in it. Records are
 * entered in the order match, remote writer (new data only, left again
 * before the intake; skipped while the match's copy of the writer row
 * holds, see rslCopiedWriterPart), reader; the match and the reader stay held through
 * the intake and the listener calls, so application listeners run with the
 * reader's row held. A NOT_ALIVE match is made alive by whatever arrives
 * from its writer, and BECAME_ACTIVE is reported before the data that
 * proved the writer alive reaches the listeners. */
#include <stddef.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/ReceiveBitmap.h"
#include "mig/rtps/AppAck.h"
#include "osapi/utility/Math.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/VirtualReader.h"

namespace detail = zeph::pres::detail;
using detail::IntakeOutcome;
using detail::MatchAccess;
using detail::ReaderAccess;

namespace {

constexpr const char *RSL_NEW_DATA = "PRESPsService_readerSampleListenerOnNewData";
constexpr const char *RSL_NEW_DATA_ANON = "PRESPsService_readerSampleListenerOnNewDataAnon";
constexpr const char *RSL_LOST_DATA = "PRESPsService_readerSampleListenerOnLostData";
constexpr const char *RSL_COMMIT_DATA = "PRESPsService_readerSampleListenerOnCommitData";
constexpr const char *RSL_FREE_COUNT = "PRESPsService_readerSampleListenerOnGetFreeCount";
constexpr const char *RSL_GET_APP_ACK = "PRESPsService_readerSampleListenerOnGetAppAck";
constexpr const char *RSL_APP_ACK_CONF = "PRESPsService_readerSampleListenerOnAppAckConf";

constexpr detail::MatchOpenLogs RSL_LOGS = {ORX_LOG_BIT_WARNING, false};
constexpr detail::MatchOpenLogs RSL_NEW_DATA_LOGS = {ORX_LOG_BIT_WARNING, true};

/* The sequence number of a received change's first sample: its own for
 * DATA; for DATA_BATCH the batch's first sample (second number), not the
 * batch's own number, which counts batches. */
VRAKSequenceNumber rslFirstSampleSn(const MIGGeneratorSample &sample) noexcept
{
    return sample.batchSampleInfo.pointer != nullptr ? sample.secondSn : sample.sn;
}

/* A received change as the queues take it: the protocol's sample (read
 * where it lies), its data and first sample's number, in no coherent set,
 * the rest zero. */
PRESPsReaderQueueReceivedSample rslReceivedSample(const MIGGeneratorSample &sample) noexcept
{
    return PRESPsReaderQueueReceivedSample{.sample = &sample,
                                           .data = sample.dataBuffer,
                                           .firstSampleSn = rslFirstSampleSn(sample),
                                           .coherentSetSn = {-1, 0xFFFFFFFFu},
                                           .groupCoherentSetSn = {-1, 0xFFFFFFFFu},
                                           .destinationGuid = {0, 0, 0, 0},
                                           .keepData = 0,
                                           .receiveBuffer = nullptr};
}

/* Where the protocol says a writer's samples stand. The reliable reader
 * hands over its receive bitmap (its base is the first sample still of
 * interest); the best-effort reader a sequence number. */
struct RslPosition {
    VRAKSequenceNumber firstRelevant; /* nothing below it will come any more */
    VRAKSequenceNumber firstMissing;  /* everything below it arrived or never will */
};

RslPosition rslPositionOf(const PRESPsServiceMatchingRW *match, const void *position) noexcept
{
    RslPosition p = {{0, 0}, {0, 0}};
    if (position == nullptr) return p;
    if ((match->serviceMask & PRES_PS_MATCH_SERVICE_RELIABLE) != 0) {
        const auto *bitmap = static_cast<const COMMENDBitmap *>(position);
        p.firstRelevant = bitmap->base;
        p.firstMissing = bitmap->base;
        (void)COMMENDBitmap_getFirstUnsetSn(bitmap, &p.firstMissing, nullptr);
        return p;
    }
    p.firstRelevant = *static_cast<const VRAKSequenceNumber *>(position);
    p.firstMissing = p.firstRelevant;
    return p;
}

VRAKSequenceNumber rslBefore(VRAKSequenceNumber sn) noexcept
{
    if (sn.low-- == 0) --sn.high;
    return sn;
}

IntakeOutcome rslEmptyOutcome() noexcept
{
    IntakeOutcome o;
    memset(&o, 0, sizeof(o));
    o.rejectedInstance.length = 16;
    return o;
}

void rslFromCommittal(IntakeOutcome *o, const PRESCstReaderCollatorCommittalOutcome &c, int32_t dataAvailable,
                      const PRESCstReaderCollator *collator) noexcept
{
    o->dataAvailable = dataAvailable;
    o->lostCount = c.lostCount;
    o->lostReason = c.lostReason;
    o->rejectedCount = c.rejectedCount;
    o->rejectedReason = c.rejectedReason;
    o->rejectedInstance = c.rejectedInstance;
    o->readState = collator->readConditionStateMask;
}

/* What the listener operation asks of each queue of the match. */
enum class RslChange { NEW_DATA, LOST_DATA, COMMIT_DATA };

/* The arguments of one change, as the protocol gave them. */
struct RslCall {
    RslChange change;
    PRESPsService *service;
    MatchAccess *match;
    ReaderAccess *reader;
    ORXNtpTime reception;
    ORXNtpTime now;
    RslPosition position;
    int32_t reservedCount;
    int32_t protocolLostCount;        /* lost data: the protocol's own count */
    const MIGGeneratorSample *sample; /* new data */
    const VRAKSequenceNumber *commitSn;
    int32_t strength;
    void *decodeHandle;
    const char *method;
    VRAKWorker *worker;
};

int32_t rslUnkeyedIntake(const RslCall &call, PRESPsReaderQueueRemoteWriterQueue *rwq, IntakeOutcome *out) noexcept
{
    PRESPsReaderQueue *queue = rwq->queue;
    /* Cleared up to the query states' change word: the queue writes, and
     * outcomeOf reads, only the words that word names. */
    PRESPsReaderQueueIntakeResult r;
    memset(&r, 0, offsetof(PRESPsReaderQueueIntakeResult, queryStates) + sizeof(r.queryStates[0]));
    int32_t accepted = 1;
    switch (call.change) {
    case RslChange::NEW_DATA: {
        PRESPsReaderQueueReceivedSample rs = rslReceivedSample(*call.sample);
        /* Written once, member by member: a cleared record written again
         * costs the clear. */
        VRAKSequenceNumber commitSn = {0, 0};
        VRAKSequenceNumber relevanceSn = {0, 0};
        if (call.commitSn != nullptr) {
            /* The queue's commit number is the last sample received or
             * irrelevant; a reliable reader's window gives the first one
             * missing, the sample just received counted. */
            const bool reliable = (call.match->rw->serviceMask & PRES_PS_MATCH_SERVICE_RELIABLE) != 0;
            commitSn = reliable ? rslBefore(call.position.firstMissing) : *call.commitSn;
            relevanceSn = call.position.firstRelevant;
        }
        const PRESPsReaderQueueNewDataParams p = {.remoteWriterQueue = rwq,
                                                  .commitSn = commitSn,
                                                  .relevanceSn = relevanceSn,
                                                  .receivedSample = &rs,
                                                  .localSample = nullptr,
                                                  .decodeContext = call.decodeHandle,
                                                  .ownershipStrength = call.strength,
                                                  .reservedCount = call.reservedCount,
                                                  .receptionTimestamp = call.reception,
                                                  .arrivalTime = call.now,
                                                  .participant = call.reader->rw->entity->participant,
                                                  .allowGuidPrefixMismatch = 0};
        accepted = PRESPsReaderQueue_newData(queue, &r, &p, call.worker);
        break;
    }
    case RslChange::LOST_DATA:
        (void)PRESPsReaderQueue_lostData(queue, &r, rwq, &call.position.firstMissing, call.reservedCount, call.worker);
        break;
    case RslChange::COMMIT_DATA: {
        const VRAKSequenceNumber upTo = rslBefore(call.position.firstMissing);
        (void)PRESPsReaderQueue_commitData(queue, &r, rwq, &upTo, call.reservedCount, call.worker);
        break;
    }
    }
    detail::outcomeOf(out, r);
    return accepted;
}

/* A collator intake's result into the outcome (its query states, written
 * by the intake itself, are kept). */
void rslFromIntake(IntakeOutcome *out, const PRESCstReaderCollatorIntakeResult &r) noexcept
{
    out->dataAvailable = r.dataAvailable;
    out->lostCount = r.lostCount;
    out->lostReason = r.lostReason;
    out->rejectedCount = r.rejectedCount;
    out->rejectedReason = r.rejectedReason;
    out->rejectedInstance = r.rejectedInstance;
    out->readState = r.readConditionState;
}

int32_t rslKeyedIntake(const RslCall &call, PRESCstReaderCollatorRemoteWriterQueue *rwq, IntakeOutcome *out) noexcept
{
    PRESCstReaderCollator *collator = rwq->collator;
    const PRESCstReaderCollatorCommitTimes times = {call.reception, call.now};
    if (call.change == RslChange::NEW_DATA) {
        PRESPsReaderQueueReceivedSample rs = rslReceivedSample(*call.sample);
        PRESCstReaderCollatorNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.commitSn = call.commitSn != nullptr ? &call.position.firstMissing : nullptr;
        p.receivedSample = &rs;
        p.securityHandle = call.decodeHandle;
        p.ownershipStrength = call.strength;
        p.protocolHeldSampleCount = call.reservedCount;
        p.receptionTimestamp = call.reception;
        p.currentTime = call.now;
        p.participant = call.reader->rw->entity->participant;
        PRESCstReaderCollatorIntakeResult r;
        memset(&r, 0, sizeof(r));
        const int32_t accepted = PRESCstReaderCollator_newData(collator, &r, &p, out->queryStates, call.worker);
        rslFromIntake(out, r);
        return accepted;
    }
    PRESCstReaderCollatorCommittalOutcome c;
    memset(&c, 0, sizeof(c));
    c.rejectedInstance.length = 16;
    const int32_t available =
        call.change == RslChange::LOST_DATA
            ? PRESCstReaderCollator_lostData(collator, &c, rwq, &call.position.firstMissing, call.reservedCount, &times,
                                             out->queryStates, call.worker)
            : PRESCstReaderCollator_commitData(collator, &c, rwq, &call.position.firstMissing, call.reservedCount,
                                               &times, out->queryStates, call.worker);
    rslFromCommittal(out, c, available, collator);
    return 1;
}

/* The change into every queue of the match, each notified in turn; the
 * reader's conditions re-evaluated once when the match feeds several
 * queues. Result: every intake accepted (new data). False too when the
 * notification failed (the data stays in the queue). */
int32_t rslPassToQueues(const RslCall &call) noexcept
{
    PRESPsServiceMatchingRW *match = call.match->rw;
    PRESPsServiceReaderRW *rw = call.reader->rw;
    const bool unkeyed = detail::readerIsUnkeyed(rw);
    const int32_t count = match->writerQueues.count < PRES_PS_MATCH_WRITER_QUEUE_MAX ? match->writerQueues.count
                                                                                     : PRES_PS_MATCH_WRITER_QUEUE_MAX;
    const bool single = count <= 1;
    int32_t result = 1;
    bool marked = false;
    for (int32_t i = 0; i < count; ++i) {
        void *entry = match->writerQueues.entries[i];
        if (entry == nullptr) continue;
        IntakeOutcome notice; /* written by the unkeyed intake (outcomeOf); the collator adds its query states */
        PRESCstReaderCollator *collator = nullptr;
        if (unkeyed) {
            result &= rslUnkeyedIntake(call, static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry), &notice);
        } else {
            auto *rwq = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
            collator = rwq->collator;
            notice = rslEmptyOutcome();
            result &= rslKeyedIntake(call, rwq, &notice);
        }
        if (call.change == RslChange::LOST_DATA) {
            const int32_t protocol = call.protocolLostCount < 0 ? 2147483647 : call.protocolLostCount;
            notice.lostCount = ORXOsapiUtility_int32PlusN(protocol, notice.lostCount);
        }
        detail::notifyReaderChange(rw, &notice, collator, call.reception, call.now,
                                   call.match->ro->remoteSessionId != 0, single, &marked, call.worker);
    }
    if (marked) detail::fireConditions(rw, call.worker);
    if (!single) detail::reevaluateReaderConditions(rw, call.worker);
    return result != 0 ? 1 : 0;
}

/* A NOT_ALIVE match made alive through every session of its writer.
 * False when the operation must end (a gone writer: without a log). */
bool rslReactivate(PRESPsService *service, MatchAccess &match, PRESPsServiceReaderRW *rw, int32_t sessionCount,
                   const char *method, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuid writer = detail::matchRemoteWriterGuid(*match.key, *match.ro);
    (void)detail::updateReaderRemoteWriterMatches(service, &reason, &sessionCount, rw, writer,
                                                  &match.ro->remoteEndpointRef, detail::MATCH_ACTION_UPDATE_LIVELINESS,
                                                  worker);
    /* The session walk reports a missing reportable match as a failure;
     * the sessions it reached are alive again all the same. */
    if (match.rw->_state == PRES_PS_MATCH_STATE_ALIVE) return true;
    if (reason != PRES_RETURN_NOT_FOUND) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s,
                "update liveliness for valid local reader remote writer matches");
    }
    return false;
}

/* A re-activated match counts again for the wait for historical data. */
[[gnu::noinline]] void rslTriggerHistoricalWait(PRESPsService *service, MatchAccess &match, PRESPsServiceReaderRW *rw,
                                                int32_t sessionCount, const char *method, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuid writer = detail::matchRemoteWriterGuid(*match.key, *match.ro);
    if (!detail::updateReaderRemoteWriterMatches(service, &reason, &sessionCount, rw, writer,
                                                 &match.ro->remoteEndpointRef,
                                                 detail::MATCH_ACTION_TRIGGER_HISTORICAL_WAIT, worker) &&
        reason != PRES_RETURN_NOT_FOUND) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s,
                "trigger wait for historical data for valid local reader remote writer matches");
    }
}

/* After the intake: a re-activated match counts again for the wait for
 * historical data; otherwise the match's progress is checked (in line:
 * every new sample comes this way). */
[[gnu::always_inline]] inline void rslAfterIntake(PRESPsService *service, MatchAccess &match, PRESPsServiceReaderRW *rw,
                                                  bool reactivated, int32_t sessionCount, const char *method,
                                                  VRAKWorker *worker) noexcept
{
    if (!reactivated) {
        (void)detail::checkHistoricalProgress(match.rw, rw, method, worker);
        return;
    }
    rslTriggerHistoricalWait(service, match, rw, sessionCount, method, worker);
}

/* ---- New data: the remote writer's part ---- */

/* What new data takes of the remote writer row, read and updated in one
 * short stay in its area. */
struct RslWriterPart {
    int32_t sessionCount;
    int32_t strength;
};

enum class RslWriterOutcome { OK, REFUSED };

/* What new data brings to the writer row: its sequence number (the
 * protocol's, the one the session's numbers count) and when it arrived. */
struct RslWriterSample {
    VRAKSequenceNumber sn;
    ORXNtpTime reception;
};

/* The row's part as the match copied it, when the copy still holds: the
 * service's count of row changes has not moved since, and the copy was
 * taken from a writer whose lease is infinite (no activity stamp to leave
 * on the row) and whose ownership is shared (its strength decides
 * nothing, so neither do its sessions' highest received numbers, which
 * only date a strength change). The count is read without the row's area:
 * a change that moves it after the read meets this sample as it would
 * have met a sample that left the row just before the change. */
bool rslCopiedWriterPart(const MatchAccess &match, uint32_t changes, RslWriterPart *out) noexcept
{
    const auto &copy = match.rw->writerRow;
    if (copy.valid == 0 || copy.rowChanges != changes) return false;
    out->sessionCount = copy.sessionCount;
    out->strength = copy.strength;
    return true;
}

constexpr int32_t RSL_EXCLUSIVE_OWNERSHIP = 1;

/* The session's highest received number raised to the sample's, and the
 * strength that applies to the sample: the current one when the sample
 * came after the session's last strength change, else the one before it.
 * A row without session bookkeeping has the current strength apply. */
int32_t rslSessionStrength(PRESPsServiceRemoteWriterRW *rw, int32_t session, const VRAKSequenceNumber &sn) noexcept
{
    if (rw->receivedSessionSns == nullptr || rw->strengthChangeSns == nullptr) return rw->strength;
    VRAKSequenceNumber &received = rw->receivedSessionSns[session];
    if (VRAKSequenceNumber_compareValues(&sn, &received) > 0) received = sn;
    return VRAKSequenceNumber_compareValues(&sn, &rw->strengthChangeSns[session]) > 0 ? rw->strength
                                                                                      : rw->previousStrength;
}

/* Stamps the row's last activity, raises the session's highest received
 * number and copies what new data takes of the row; the row's area open. */
RslWriterOutcome rslTakeWriterRow(PRESPsService *service, const MatchAccess &match, const RslWriterSample &sample,
                                  const PRESPsServiceRemoteWriterRO *ro, PRESPsServiceRemoteWriterRW *rw,
                                  uint32_t changes, RslWriterPart *out, VRAKWorker *worker) noexcept
{
    auto &copy = match.rw->writerRow;
    copy.valid = 0;
    if (rw->endpoint.state == 0) return RslWriterOutcome::REFUSED;
    const int32_t sessions = rw->sessionCount > 0 ? rw->sessionCount : 1;
    const int32_t session = match.ro->remoteSessionId;
    if (session < 0 || session >= sessions) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_NEW_DATA, ORX_LOG_ANY_FAILURE_s,
                "Internal failure: invalid remote writer's session id");
        return RslWriterOutcome::REFUSED;
    }
    /* The field is on the facade's internal clock (the liveliness
     * check's); the reception time is on the external one. */
    ORXNtpTime stamp = sample.reception;
    ORXClock *internal = service->internalClock;
    if (internal != nullptr && internal != service->timestampClock) (void)internal->getTime(internal, &stamp);
    detail::storeLastActivity(&rw->lastActivityTime, stamp);
    out->sessionCount = sessions;
    out->strength = rslSessionStrength(rw, session, sample.sn);
    copy.rowChanges = changes;
    copy.strength = rw->strength;
    copy.sessionCount = sessions;
    copy.valid = ORXNtpTime_isInfinite(&ro->endpoint.livelinessQosPolicy.leaseDuration) &&
                         ro->endpoint.ownershipKind != RSL_EXCLUSIVE_OWNERSHIP
                     ? 1
                     : 0;
    return RslWriterOutcome::OK;
}

RslWriterOutcome rslUpdateRemoteWriter(PRESPsService *service, const MatchAccess &match, const RslWriterSample &sample,
                                       RslWriterPart *out, VRAKWorker *worker) noexcept
{
    const uint32_t changes = detail::remoteWriterRowChanges(service);
    if (rslCopiedWriterPart(match, changes, out)) return RslWriterOutcome::OK;
    const char *table = PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    VRAKCursor *c = nullptr;
    if (service->remoteWriterCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->remoteWriterCursor, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_NEW_DATA, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return RslWriterOutcome::REFUSED;
    }
    RslWriterOutcome outcome = RslWriterOutcome::REFUSED;
    const PRESPsServiceRemoteWriterRO *ro = nullptr;
    auto *rw = static_cast<PRESPsServiceRemoteWriterRW *>(nullptr);
    if (!VRAKCursor_gotoWeakReference(c, nullptr, &match.ro->remoteEndpointRef)) {
        PSR_LOG(ORX_LOG_BIT_REMOTE, worker, RSL_NEW_DATA, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
    } else if ((ro = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c))) == nullptr) {
        PSR_PLOG(ORX_LOG_BIT_ERROR, worker, RSL_NEW_DATA, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Read-only area from table \"%s\".", table);
    } else if ((rw = static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))) ==
               nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_NEW_DATA, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
    } else {
        outcome = rslTakeWriterRow(service, match, sample, ro, rw, changes, out, worker);
    }
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(c);
    VRAKCursor_finish(c);
    return outcome;
}

/* The payload decoding handle of a match whose remote writer protects its
 * payload; null for every other match (nothing to decode). */
void *rslDecodeHandle(const PRESPsServiceMatchingRW *match) noexcept
{
    if (!match->remotePayloadProtected || match->securityMatchState == nullptr) return nullptr;
    return match->securityMatchState->remoteEndpointHandle;
}

} // namespace

int32_t zeph::pres::detail::readerSampleListenerOnNewData(const COMMENDReaderSampleListener *listener,
                                                          const void *bitmap, void *commitSn, void *flag,
                                                          const MIGGeneratorSample *sample, int32_t reservedCount,
                                                          const ORXNtpTime *receptionTime, const void *cookie,
                                                          VRAKWorker *worker) noexcept
{
    (void)flag;
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || sample == nullptr || receptionTime == nullptr || cookie == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RSL_NEW_DATA, RSL_NEW_DATA_LOGS, &match, worker)) return 0;
    RslWriterPart writer = {1, 0};
    if (rslUpdateRemoteWriter(service, match, RslWriterSample{sample->sn, *receptionTime}, &writer, worker) !=
        RslWriterOutcome::OK) {
        return 0;
    }
    if (matchUnlinked(match.rw)) {
        PSR_LOG(ORX_LOG_BIT_WARNING, worker, RSL_NEW_DATA, ORX_LOG_INVALID_s, PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return 0;
    }
    /* The match's kept reader row: the protocol reader makes its new-data
     * calls for one writer one at a time, in the reader's area. */
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RSL_NEW_DATA, ORX_LOG_GET_FAILURE_s, &reader, worker,
                       &match.rw->readerRow)) {
        return 0;
    }
    const bool reactivated = match.rw->_state == PRES_PS_MATCH_STATE_NOT_ALIVE;
    if (reactivated && !rslReactivate(service, match, reader.rw, writer.sessionCount, RSL_NEW_DATA, worker)) return 0;
    if (reactivated) {
        reportBecameActive(service, reader.rw, matchRemoteWriterGuid(*match.key, *match.ro), RSL_NEW_DATA, worker);
    }
    /* Member by member: an initializer list with zero members has the
     * whole record cleared first. */
    RslCall call;
    call.change = RslChange::NEW_DATA;
    call.service = service;
    call.match = &match;
    call.reader = &reader;
    call.reception = *receptionTime;
    call.now = readerIntakeNow(service, *receptionTime);
    call.position = bitmap != nullptr ? rslPositionOf(match.rw, bitmap) : RslPosition{{0, 0}, {0, 0}};
    call.reservedCount = reservedCount;
    call.protocolLostCount = 0;
    call.sample = sample;
    call.commitSn = static_cast<const VRAKSequenceNumber *>(commitSn);
    call.strength = writer.strength;
    call.decodeHandle = rslDecodeHandle(match.rw);
    call.method = RSL_NEW_DATA;
    call.worker = worker;
    const int32_t result = rslPassToQueues(call);
    rslAfterIntake(service, match, reader.rw, reactivated, writer.sessionCount, RSL_NEW_DATA, worker);
    return result;
}

namespace {

/* Lost or committable samples of the match's writer. */
void rslCommittal(const COMMENDReaderSampleListener *listener, RslChange change, const void *position,
                  int32_t reservedCount, const ORXNtpTime *receptionTime, int32_t lostCount, const void *cookie,
                  const char *method, VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || receptionTime == nullptr || cookie == nullptr) return;
    MatchAccess match;
    if (!detail::openMatch(service, cookie, method, RSL_LOGS, &match, worker) || detail::matchUnlinked(match.rw)) {
        return;
    }
    ReaderAccess reader;
    if (!detail::openReaderRow(service, match.ro->localEndpointRef, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader,
                               worker)) {
        return;
    }
    const bool reactivated = match.rw->_state == PRES_PS_MATCH_STATE_NOT_ALIVE;
    if (reactivated && !rslReactivate(service, match, reader.rw, -1, method, worker)) return;
    if (reactivated) {
        detail::reportBecameActive(service, reader.rw, detail::matchRemoteWriterGuid(*match.key, *match.ro), method,
                                   worker);
    }
    RslCall call = {change,    service, &match,  &reader, *receptionTime, {0, 0}, {},    reservedCount,
                    lostCount, nullptr, nullptr, 0,       nullptr,        method, worker};
    call.now = detail::readerIntakeNow(service, *receptionTime);
    call.position = rslPositionOf(match.rw, position);
    (void)rslPassToQueues(call);
    rslAfterIntake(service, match, reader.rw, reactivated, -1, method, worker);
}

} // namespace

int32_t zeph::pres::detail::readerSampleListenerOnLostData(const COMMENDReaderSampleListener *listener,
                                                           const void *position, int32_t reservedCount,
                                                           const ORXNtpTime *receptionTime, int32_t lostCount,
                                                           const void *cookie, VRAKWorker *worker) noexcept
{
    rslCommittal(listener, RslChange::LOST_DATA, position, reservedCount, receptionTime, lostCount, cookie,
                 RSL_LOST_DATA, worker);
    return 1;
}

int32_t zeph::pres::detail::readerSampleListenerOnCommitData(const COMMENDReaderSampleListener *listener,
                                                             const void *position, int32_t reservedCount,
                                                             const ORXNtpTime *receptionTime, const void *cookie,
                                                             VRAKWorker *worker) noexcept
{
    rslCommittal(listener, RslChange::COMMIT_DATA, position, reservedCount, receptionTime, 0, cookie, RSL_COMMIT_DATA,
                 worker);
    return 1;
}

int32_t zeph::pres::detail::readerSampleListenerOnGetFreeCount(const COMMENDReaderSampleListener *listener,
                                                               const void *cookie, VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RSL_FREE_COUNT, RSL_LOGS, &match, worker) || matchUnlinked(match.rw)) return 0;
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RSL_FREE_COUNT, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader,
                       worker)) {
        return 0;
    }
    const bool reactivated = match.rw->_state == PRES_PS_MATCH_STATE_NOT_ALIVE;
    if (reactivated && !rslReactivate(service, match, reader.rw, -1, RSL_FREE_COUNT, worker)) return 0;
    const bool unkeyed = readerIsUnkeyed(reader.rw);
    int32_t count = 2147483647;
    for (int32_t i = 0; i < match.rw->writerQueues.count && i < PRES_PS_MATCH_WRITER_QUEUE_MAX; ++i) {
        const void *entry = match.rw->writerQueues.entries[i];
        if (entry == nullptr) continue;
        int32_t free = 0;
        if (unkeyed) {
            const auto *rwq = static_cast<const PRESPsReaderQueueRemoteWriterQueue *>(entry);
            free = PRESPsReaderQueue_getFreeCount(rwq->queue, rwq);
        } else {
            const auto *rwq = static_cast<const PRESCstReaderCollatorRemoteWriterQueue *>(entry);
            free = PRESCstReaderCollator_getFreeCount(rwq->collator, rwq);
        }
        if (free < count) count = free;
    }
    if (reactivated) {
        reportBecameActive(service, reader.rw, matchRemoteWriterGuid(*match.key, *match.ro), RSL_FREE_COUNT, worker);
        rslAfterIntake(service, match, reader.rw, true, -1, RSL_FREE_COUNT, worker);
    }
    return count;
}

/* ---- Application acknowledgements ---- */

int32_t zeph::pres::detail::readerSampleListenerOnGetAppAck(const COMMENDReaderSampleListener *listener,
                                                            const void *cookie, MIGRtpsAppAck *appAck,
                                                            VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr || appAck == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RSL_GET_APP_ACK, RSL_LOGS, &match, worker)) return 0;
    if (matchUnlinked(match.rw) || match.rw->_state == PRES_PS_MATCH_STATE_NOT_ALIVE) {
        appAck->virtualWriterCount = 0;
        if (appAck->virtualWriters != nullptr) VRAKInlineList_init(appAck->virtualWriters);
        return 1;
    }
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RSL_GET_APP_ACK, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader,
                       worker)) {
        return 0;
    }
    /* The acknowledgement state of the match's queue (none: nothing to
     * add). */
    PRESReaderRemoteWriterQueueAppAckState state;
    memset(&state, 0, sizeof(state));
    const bool unkeyed = readerIsUnkeyed(reader.rw);
    if (unkeyed) {
        if (match.rw->writerQueues.readerQueueEntry == nullptr) return 1;
        (void)PRESPsReaderQueueRemoteWriterQueue_getAcknowledgementState(match.rw->writerQueues.readerQueueEntry,
                                                                         &state);
    } else {
        if (match.rw->writerQueues.collatorEntry == nullptr) return 1;
        (void)PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(match.rw->writerQueues.collatorEntry,
                                                                             &state);
    }
    if (!fillReaderAppAck(&state, appAck)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_GET_APP_ACK, ORX_LOG_ANY_FAILURE_s,
                unkeyed ? "get acknowledgement state (no key)" : "get acknowledgement state (key)");
        return 0;
    }
    return 1;
}

namespace {

/* Entries of a confirmation handed to the queue per call. */
constexpr int32_t RSL_CONFIRMATION_CHUNK = 32;

/* The confirmation's entries into the queue, a chunk at a time. */
int32_t rslConfirm(PRESPsServiceReaderRW *rw, const MIGRtpsGuid &sessionGuid, const MIGRtpsAppAck &confirmation,
                   const ORXNtpTime &now) noexcept
{
    MIGRtpsAppAck walk = confirmation;
    PRESReaderQueueAppAckConfirmation entries[RSL_CONFIRMATION_CHUNK];
    int32_t ok = 1;
    MIGRtpsAppAckPerVirtualWriter *e = MIGRtpsAppAck_getFirstVirtualWriter(&walk);
    while (e != nullptr && ok) {
        int32_t n = 0;
        for (; e != nullptr && n < RSL_CONFIRMATION_CHUNK; e = MIGRtpsAppAck_getNextVirtualWriter(&walk)) {
            entries[n++] =
                PRESReaderQueueAppAckConfirmation{e->virtualGuid, static_cast<int32_t>(e->virtualWriterValue)};
        }
        const PRESReaderQueueAppAckConfirmationSeq seq = {n, entries};
        ok = rw->readerQueue != nullptr
                 ? PRESPsReaderQueue_confirmAcknowledgement(rw->readerQueue, &sessionGuid, &seq, &now)
                 : PRESCstReaderCollator_confirmAcknowledgement(rw->collator, &sessionGuid, &seq, &now);
    }
    return ok;
}

} // namespace

int32_t zeph::pres::detail::readerSampleListenerOnAppAckConf(const COMMENDReaderSampleListener *listener,
                                                             const void *cookie, const MIGRtpsAppAck *confirmation,
                                                             const ORXNtpTime *receptionTime,
                                                             VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr || confirmation == nullptr || receptionTime == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RSL_APP_ACK_CONF, RSL_LOGS, &match, worker)) return 0;
    if (matchUnlinked(match.rw)) return 1;
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RSL_APP_ACK_CONF, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader,
                       worker)) {
        return 0;
    }
    const bool unkeyed = readerIsUnkeyed(reader.rw);
    if ((unkeyed ? static_cast<void *>(reader.rw->readerQueue) : static_cast<void *>(reader.rw->collator)) == nullptr ||
        !rslConfirm(reader.rw, match.key->remoteGuid, *confirmation, *receptionTime)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_APP_ACK_CONF, ORX_LOG_ANY_FAILURE_s,
                unkeyed ? "confirm acknowledgement (no key)" : "confirm acknowledgement (key)");
        return 0;
    }
    return 1;
}

/* ---- Anonymous readers ---- */

int32_t zeph::pres::detail::readerSampleListenerOnNewDataAnon(const COMMENDReaderSampleListener *listener,
                                                              const void *first, void *second, void *third,
                                                              const MIGGeneratorSample *sample, int32_t reservedCount,
                                                              const ORXNtpTime *receptionTime, const void *cookie,
                                                              VRAKWorker *worker) noexcept
{
    (void)first, (void)second, (void)third, (void)reservedCount;
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || sample == nullptr || receptionTime == nullptr || cookie == nullptr) return 0;
    VRAKWeakReference ref;
    memcpy(&ref, cookie, sizeof(ref));
    ReaderAccess reader;
    if (!openReaderRow(service, ref, RSL_NEW_DATA_ANON, ORX_LOG_GET_FAILURE_s, &reader, worker)) return 0;
    PRESPsServiceReaderRW *rw = reader.rw;
    if (rw->readerQueue == nullptr && rw->collator == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RSL_NEW_DATA_ANON, ORX_LOG_ANY_FAILURE_s, "anonymous data for no queue");
        return 0;
    }
    const ORXNtpTime now = readerIntakeNow(service, *receptionTime);
    PRESPsReaderQueueReceivedSample rs = rslReceivedSample(*sample);
    IntakeOutcome notice;
    int32_t accepted = 0;
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueueIntakeResult r;
        memset(&r, 0, sizeof(r));
        accepted = PRESPsReaderQueue_newAnonData(rw->readerQueue, &r, &rs, receptionTime, &now, worker);
        outcomeOf(&notice, r);
    } else {
        memset(&notice, 0, sizeof(notice));
        PRESCstReaderCollatorIntakeResult r;
        accepted =
            PRESCstReaderCollator_newAnonData(rw->collator, &r, &rs, receptionTime, &now, notice.queryStates, worker);
        rslFromIntake(&notice, r);
    }
    bool marked = false;
    notifyReaderChange(rw, &notice, nullptr, *receptionTime, now, false, true, &marked, worker);
    if (marked) fireConditions(rw, worker);
    return accepted;
}
