/* What the reader endpoint's files share: the log macros, the access to a
 * reader's row, the queue-kind dispatch and the condition updates that
 * follow an access. Not installed. */
#ifndef pres_psService_PsReader_impl_h
#define pres_psService_PsReader_impl_h

#include <stdint.h>
#include <string.h>

#include "pres/PresLog.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

#define PSR_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PSR_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* Words of a query-condition states record: word 0 the changed filter
 * slots, word 1 + i the state mask of slot i. The service reads word 1 + i
 * only when bit i of word 0 is set, and the queues and collators set the
 * bit with the word, so a record the service starts needs only word 0
 * cleared. (A queue's own intake result is cleared whole: the queue's
 * group notices read every slot of it.) */
#define PRES_PS_READER_QUERY_STATE_WORDS (1 + PRES_PS_READER_QUERY_FILTER_COUNT)

struct COMMENDReaderSampleListener;
struct PRESPsReaderQueueIntakeResult;
struct PRESCstReaderCollatorCommittalOutcome;
struct MIGRtpsWriterInfoList;
struct ORXNtpTime;
struct VRAKCursorPerWorker;
struct VRAKWorker;

namespace zeph::pres::detail {

struct HeldReaderRow;

/* This thread's innermost held row (HeldReaderRow), or null. Read from the
 * thread pointer (initial-exec), so that a listener's take finds its row
 * without a __tls_get_addr call; one pointer fits the static TLS room glibc
 * keeps even for a library loaded late. constinit: no initialization
 * wrapper, so the inline users below read it directly. */
[[gnu::tls_model("initial-exec")]] extern constinit thread_local HeldReaderRow *tlHeldReaderRow;

/* A reader's row this thread holds open around a listener call (the row's
 * area entered and its change open, by the caller's own access), so that
 * the listener's reads, takes and finishes of the same reader with the
 * same worker use the row as it is held (ReaderAccess::enterHeld) instead
 * of opening it again. Scoped: one per listener call, innermost last. */
struct HeldReaderRow {
    const PRESPsReader *reader;
    PRESPsServiceReaderRW *rw;
    VRAKWorker *worker;
    HeldReaderRow *outer;

    HeldReaderRow(PRESPsServiceReaderRW *row, VRAKWorker *holder) noexcept
        : reader(row->entity), rw(row), worker(holder), outer(tlHeldReaderRow)
    {
        tlHeldReaderRow = this;
    }
    HeldReaderRow(const HeldReaderRow &) = delete;
    HeldReaderRow &operator=(const HeldReaderRow &) = delete;
    ~HeldReaderRow() { tlHeldReaderRow = outer; }
};

/* A reader's row opened for modification through a per-worker cursor of
 * the reader table; release() (also the destructor) leaves the area and
 * finishes the cursor. A row used as held (enterHeld) has no cursor and
 * nothing to leave. */
struct ReaderAccess {
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = nullptr;
    bool held = false;              /* rw is a HeldReaderRow's, not opened here */
    VRAKTableOpenRecord reopened{}; /* admin set: rw was reopened without a cursor (reopen) */

    ReaderAccess() = default;
    ReaderAccess(const ReaderAccess &) = delete;
    ReaderAccess &operator=(const ReaderAccess &) = delete;
    ~ReaderAccess() { release(); }

    /* Starts the cursor, goes to the row and enters its area; with
     * checkAlive the entity must be enabled. Logs (ERROR, the reader
     * table's name) and returns false on failure, with everything opened
     * closed again except, when keepOnDestroyed is set, a row whose entity
     * is not enabled (rw then stays set so the caller can clean up). */
    bool enter(const PRESPsReader *reader, bool checkAlive, const char *method, VRAKWorker *worker,
               bool keepOnDestroyed = false) noexcept;
    /* As enter, but when a listener call on this thread holds the reader's
     * row for the same worker (HeldReaderRow), that row is used: cursor
     * stays null, so only for callers that use rw alone. */
    bool enterHeld(const PRESPsReader *reader, bool checkAlive, const char *method, VRAKWorker *worker,
                   bool keepOnDestroyed = false) noexcept;
    /* Reopens the row ref names in table (the reader table) under the area
     * the worker holds highest, without a cursor: true when that area is the
     * row's own and the row is still there (rw set, released by release());
     * false with nothing opened otherwise, when the caller goes by a cursor,
     * which also tells a row that is gone. Does not check the entity.
     * kept (optional): what the last reopen through it found, checked by
     * the table's epoch instead of resolving ref again
     * (VRAKTable_reopenKeptRecordRecordEA); the caller's calls that use one
     * kept run one at a time. */
    bool reopen(VRAKTable *table, const VRAKWeakReference &ref, VRAKWorker *worker,
                VRAKTableKeptRecord *kept = nullptr) noexcept
    {
        /* In line: every intake opens its reader row here. The worker holds
         * its highest area, so a row whose own area it is stays allocated
         * while the caller holds it; the reopen checks that the row's area
         * is this one. */
        VRAKExclusiveArea *area = worker != nullptr ? worker->highestEa : nullptr;
        if (table == nullptr || area == nullptr) return false;
        const int32_t opened = kept != nullptr
                                   ? VRAKTable_reopenKeptRecordRecordEA(table, nullptr, &reopened, &ref, area, kept)
                                   : VRAKTable_reopenRecordRecordEA(table, nullptr, &reopened, &ref, area);
        if (!opened) return false;
        rw = static_cast<PRESPsServiceReaderRW *>(reopened.readWriteArea);
        if (rw == nullptr) {
            VRAKTable_closeRecordRecordEA(&reopened);
            return false;
        }
        return true;
    }
    /* Takes the row a listener call on this thread holds for reader and
     * the worker, as enterHeld does, but checks nothing: false, with
     * nothing entered or logged, when no such row is held. */
    bool enterIfHeld(const PRESPsReader *reader, VRAKWorker *worker) noexcept
    {
        const HeldReaderRow *h = tlHeldReaderRow;
        while (h != nullptr && (h->reader != reader || h->worker != worker)) h = h->outer;
        if (h == nullptr) return false;
        rw = h->rw;
        held = true;
        return true;
    }
    /* The entity check of enter with checkAlive, for a row taken by
     * enterIfHeld or again after the caller ran code that may have deleted
     * the entity. */
    bool checkAlive(const char *method, VRAKWorker *worker, bool keepOnDestroyed) noexcept
    {
        /* Inline for the enabled entity, the answer of nearly every call. */
        return entityEnabled() || checkEntity(true, method, worker, keepOnDestroyed);
    }
    void release() noexcept
    {
        /* Inline for a held row (or none), which has nothing to leave. */
        if (reopened.admin == nullptr && cursor == nullptr && (held || rw == nullptr)) {
            rw = nullptr;
            held = false;
            return;
        }
        releaseOpened();
    }

private:
    bool entityEnabled() const noexcept
    {
        return rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED;
    }
    /* release() of a row this access opened: its area left and its cursor
     * finished, or the reopened record closed. */
    void releaseOpened() noexcept;
    /* With checkAlive, false (logged) unless rw's entity is enabled, after
     * releasing (kept for keepOnDestroyed when there is an entity). */
    bool checkEntity(bool checkAlive, const char *method, VRAKWorker *worker, bool keepOnDestroyed) noexcept;
};

/* PRESPsReader_isUnkeyedKind: the reader kinds without key. Inline, as
 * every intake, take and finish asks it. */
inline bool isUnkeyedKind(uint32_t objectId) noexcept
{
    switch (objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 3:
    case 4:
    case 12:
    case 13:
    case 60: return true;
    default: return false;
    }
}

/* The queues of a reader: the kind of its own, by entity kind. */
inline bool readerIsUnkeyed(const PRESPsServiceReaderRW *rw) noexcept
{
    return isUnkeyedKind(rw->entity->guid.objectId);
}

/* The own queue (the readerQueue or the collator) as an owner pointer. */
inline void *ownQueue(const PRESPsServiceReaderRW *rw) noexcept
{
    return rw->readerQueue != nullptr ? static_cast<void *>(rw->readerQueue) : static_cast<void *>(rw->collator);
}

/* A topic query's queue (null while it has none). */
inline void *topicQueryQueue(const PRESTopicQuery *tq) noexcept
{
    return tq->readerQueue != nullptr ? static_cast<void *>(tq->readerQueue) : static_cast<void *>(tq->collator);
}

inline bool hasTopicQueries(const PRESPsServiceReaderRW *rw) noexcept
{
    return VRAKInlineList_getSize(&rw->topicQueryList) > 0;
}

/* Clears bit in the condition's active statuses; when no enabled active
 * status is left, the trigger value is set to false
 * (PRESStatusCondition_clearStatuses). */
void clearStatusBit(PRESStatusCondition *condition, uint32_t bit, VRAKWorker *worker) noexcept;

/* The read-condition state of every queue of the reader, OR-ed. */
uint32_t readStateOf(const PRESPsServiceReaderRW *rw) noexcept;

/* The reader's record of the states its queues reported last:
 * readConditionState.current := readState and, for every slot named in
 * queryStates[0], queryFilterStates[i].current := queryStates[1 + i]
 * (queryStates may be null). */
inline void recordStates(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates) noexcept
{
    /* In line: every intake, take and finish records the states. */
    rw->readConditionState.current = readState;
    uint32_t changed = queryStates != nullptr ? queryStates[0] : 0u;
    for (int32_t i = PRESPsReaderConditions_lowestBitIndex(changed); i >= 0;
         changed &= changed - 1u, i = PRESPsReaderConditions_lowestBitIndex(changed)) {
        rw->queryFilterStates[i].current = queryStates[1 + i];
    }
}

/* The read, query and index conditions follow readState and queryStates
 * (computed afresh from every queue when the reader has topic queries). */
void updateConditions(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates,
                      VRAKWorker *worker) noexcept;

/* updateConditions, then the pending flags drop and the data-available and
 * data-on-readers bits are cleared. */
void afterAccess(PRESPsServiceReaderRW *rw, uint32_t readState, const uint32_t *queryStates,
                 VRAKWorker *worker) noexcept;

/* The last sequence number the reader's protocol reader (reliable or
 * best-effort, by the reader's kind) committed from writer; 0 when the
 * reader has none. false (logged under method) when the protocol reader
 * cannot tell. */
bool lastCommittedFromWriter(const PRESPsServiceReaderRW *rw, const MIGRtpsGuid &writer, VRAKSequenceNumber *out,
                             const char *method, VRAKWorker *worker) noexcept;

/* The link of one of the reader's topic-query queues (null: none). */
PRESPsReaderTopicQueryQueue *linkOf(PRESPsServiceReaderRW *rw, const void *queue) noexcept;
/* 1 while samples of the queue (the own queue or a topic query's) are on loan. */
bool ownerHasLoans(const PRESPsServiceReaderRW *rw, const void *queue) noexcept;
/* A deleted topic query's queue (link) goes, with its link, once no
 * sample of it is on loan; otherwise nothing happens. */
void dropDeletedQueue(PRESPsServiceReaderRW *rw, PRESPsReaderTopicQueryQueue *link, VRAKWorker *worker) noexcept;

/* The pointer arrays (either may be null; both null on return) to the own
 * queue's pool. Reader's area held. */
void returnArraysToPool(PRESPsServiceReaderRW *rw, void ***dataArray, void ***infoArray) noexcept;
/* The own queue's pointer arrays back (either may be null; both null on
 * return): a pair is kept as the reader's spare while it has none, anything
 * else goes to the queue's pool. Reader's area held. */
inline void returnArrays(PRESPsServiceReaderRW *rw, void ***dataArray, void ***infoArray) noexcept
{
    /* Inline, as every read and take hands its pair back here. */
    if (rw->spareDataArray == nullptr && *dataArray != nullptr && *infoArray != nullptr && ownQueue(rw) != nullptr) {
        rw->spareDataArray = *dataArray;
        rw->spareInfoArray = *infoArray;
        *dataArray = nullptr;
        *infoArray = nullptr;
        return;
    }
    returnArraysToPool(rw, dataArray, infoArray);
}
/* The reader's spare pair of pointer arrays into the null *dataArray and
 * *infoArray; false (nothing changed) when it has none. Reader's area held. */
inline bool takeSpareArrays(PRESPsServiceReaderRW *rw, void ***dataArray, void ***infoArray) noexcept
{
    if (rw->spareDataArray == nullptr) return false;
    *dataArray = rw->spareDataArray;
    *infoArray = rw->spareInfoArray;
    rw->spareDataArray = nullptr;
    rw->spareInfoArray = nullptr;
    return true;
}
/* The spare pair back to the own queue's pool, before the queue goes. */
void dropSpareArrays(PRESPsServiceReaderRW *rw) noexcept;

/* Gives back the loans of infoArray's count entries to their owners, each
 * once, in the order of its first entry (entries are emptied); with
 * retryCommit a keyed owner holding back rejected samples gets the
 * retry-commit event (a failure to post it is logged and the other owners
 * are still served). A deleted topic query's queue goes with its last
 * loan. */
void finishOwners(PRESPsServiceReaderRW *rw, void **infoArray, int32_t count, int32_t retryCommit, uint32_t *readState,
                  uint32_t *queryStates, VRAKWorker *worker) noexcept;

/* The level of the listener chain that takes a reader status: found
 * when a level's mask has the bit (listener may still be null, and is for
 * the service level of the kinds the service never hears of). */
template <typename Listener>
struct ChainLevel {
    Listener *listener;
    bool found;
};
using ListenerLevel = ChainLevel<PRESPsReaderListener>;

/* The service's listener and its mask, each read atomically: the
 * service listener may be changed while statuses are delivered
 * (PsStatusNotification.h). */
inline PRESPsServiceListener *serviceListenerOf(const PRESPsService *service) noexcept
{
    return __atomic_load_n(&service->serviceListener, __ATOMIC_ACQUIRE);
}
inline uint32_t serviceListenerMaskOf(const PRESPsService *service) noexcept
{
    return static_cast<uint32_t>(__atomic_load_n(&service->serviceListenerMask, __ATOMIC_ACQUIRE));
}

/* The first of subscriber and service whose mask has bit, after the
 * reader's own level unless skipReader (chooseReaderLevel's chain). */
ListenerLevel chooseReaderChain(const PRESPsServiceReaderRW *rw, uint32_t bit, bool skipReader) noexcept;

/* The first of reader (unless skipReader), subscriber and service whose
 * mask has bit. The reader's own level in line, without reading the rest of
 * the chain. */
inline ListenerLevel chooseReaderLevel(const PRESPsServiceReaderRW *rw, uint32_t bit, bool skipReader = false) noexcept
{
    if (!skipReader && (static_cast<uint32_t>(rw->readerListenerMask) & bit) != 0) {
        return {static_cast<PRESPsReaderListener *>(rw->readerListener), true};
    }
    return chooseReaderChain(rw, bit, skipReader);
}

/* Data on readers, else data available, through the chain; the pending
 * flags and both status conditions follow. true when a listener took it.
 * The caller holds rw open; the listener call holds it for the reader
 * (HeldReaderRow). */
bool deliverDataAvailable(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
/* The sample rejected and sample lost statuses through the chain. */
/* withMetric: the monitoring hook, when set, gets a copy of the status. */
void deliverSampleRejected(PRESPsServiceReaderRW *rw, VRAKWorker *worker, bool withMetric) noexcept;
void deliverSampleLost(PRESPsServiceReaderRW *rw, VRAKWorker *worker, bool withMetric) noexcept;

/* The statuses of match changes and incompatible pairs, each through its
 * chain with the monitoring hook; true when a listener took the status
 * (its change counters then stay consumed). */
bool deliverPublicationMatched(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
bool deliverWriterLivelinessChanged(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
bool deliverReliableQueueStatus(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
bool deliverOfferedIncompatibleQos(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
bool deliverSubscriptionMatched(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
bool deliverReaderLivelinessChanged(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
bool deliverRequestedIncompatibleQos(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
/* ---- Timed statuses (PsServiceDeadline.h, PsServiceLiveliness.h) ---- */
bool deliverOfferedDeadlineMissed(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
bool deliverRequestedDeadlineMissed(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
bool deliverLivelinessLost(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept;
/* ---- end ---- */

/* The statuses of statusMask through their chains, in the order of
 * PRESPsWriter_callListener / PRESPsReader_callListener (each named
 * status is delivered, whatever its change counters); the row's area
 * must be held. */
void deliverWriterStatuses(PRESPsServiceWriterRW *rw, uint32_t statusMask, VRAKWorker *worker) noexcept;
void deliverReaderStatuses(PRESPsServiceReaderRW *rw, uint32_t statusMask, VRAKWorker *worker) noexcept;

/* ---- What an intake reports (PsReaderRemoteWriter.cpp) ---- */
/* The outcome of one intake of either queue kind: whether data became
 * available, the lost and rejected counts with their last reasons (and the
 * instance of the last rejection), the queue's read-condition state and
 * its query-condition states. */
struct IntakeOutcome {
    int32_t dataAvailable;
    int32_t lostCount;
    int32_t lostReason;
    int32_t rejectedCount;
    int32_t rejectedReason;
    PRESInstanceHandle rejectedInstance; /* kind 0: none reported */
    uint32_t readState;
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
};

/* The outcome of an unkeyed queue's intake (no rejected instance
 * reported): every member written but the query-state words of the slots
 * the change word does not name, which are not read. */
inline void outcomeOf(IntakeOutcome *o, const PRESPsReaderQueueIntakeResult &r) noexcept
{
    /* In line: every unkeyed intake reports through it. */
    o->dataAvailable = r.newData;
    o->lostCount = r.lostCount;
    o->lostReason = r.lostReason;
    o->rejectedCount = r.rejectedCount;
    o->rejectedReason = r.rejectedReason;
    memset(o->rejectedInstance.keyHash, 0, sizeof(o->rejectedInstance.keyHash));
    o->rejectedInstance.length = 16;
    o->rejectedInstance.kind = 0;
    o->readState = r.stateMask;
    static_assert(sizeof(o->queryStates) <= sizeof(r.queryStates), "the queue's vector holds the reader's");
    uint32_t changed = r.queryStates[0];
    o->queryStates[0] = changed;
    for (int32_t i = PRESPsReaderConditions_lowestBitIndex(changed); i >= 0;
         changed &= changed - 1u, i = PRESPsReaderConditions_lowestBitIndex(changed)) {
        o->queryStates[1 + i] = r.queryStates[1 + i];
    }
}
/* The outcome of a collator committal (retried or timed-out commits):
 * dataAvailable as the committal returned it, the read state the
 * collator's. */
IntakeOutcome outcomeOfCommittal(const PRESCstReaderCollatorCommittalOutcome &o, int32_t dataAvailable,
                                 uint32_t readState) noexcept;
/* The read, query and index conditions of the outcome's states are marked
 * (their triggers wait for fireConditions). */
void markConditions(PRESPsServiceReaderRW *rw, const IntakeOutcome &result, VRAKWorker *worker) noexcept;
void fireConditions(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;
/* ---- end ---- */

/* ---- Reader sample listener: virtual heartbeats ---- */
/* A virtual heartbeat's writer information from the remote writer of the
 * match cookie names (the match's weak reference leads the cookie) into
 * the reader's queue for that writer; the conditions and statuses the
 * queue reports follow as for a sample. A match not linked or destroyed,
 * or a reader without a queue for the writer, changes nothing. 1; 0
 * (logged) when the match or the reader cannot be opened. The list's
 * iteration state is moved (the walk restarts it from the first writer). */
int32_t readerSampleListenerOnHbVirtual(const COMMENDReaderSampleListener *listener,
                                        const MIGRtpsWriterInfoList *writerInfoList, const ORXNtpTime *receptionTime,
                                        const void *cookie, VRAKWorker *worker) noexcept;

/* The cache status of the reader's own queue with the sample counts of its
 * topic queries' queues added, on a row opened by the caller (status
 * zeroed by the caller; left so without a queue; PsEndpointStatus.cpp). */
void readReaderCacheStatus(const PRESPsServiceReaderRW *rw, struct PRESPsDataReaderCacheStatus *status) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsReader_impl_h */
