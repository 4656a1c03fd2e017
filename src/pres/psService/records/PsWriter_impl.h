/* What the writer endpoint's files share: the log macros, the access to a
 * writer's row, the blocking pass around a driver add and the hand-off of
 * produced samples. Not installed. */
#ifndef pres_psService_PsWriter_impl_h
#define pres_psService_PsWriter_impl_h

#include <stdint.h>

#include "clock/Clock.h"
#include "pres/PresLog.h"
#include <stddef.h>

#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriterThrottle.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"

#define PSW_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_WRITER, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PSW_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_WRITER, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

struct MIGGeneratorSample;
struct MIGGeneratorSerializedData;
struct PRESDataWriterCacheStatus;
struct ZEPH_WriterHistory_Sample;
struct PRESWriterHistoryDriver;
struct VRAKCursorPerWorker;
struct VRAKWorker;

namespace zeph::pres::detail {

/* A writer's row opened for modification: the cursor started on the
 * writer table, positioned on the row by the handle's weak reference, with
 * the row's exclusive area entered; or, for a write, the row's area
 * entered and the row reopened under it without a cursor
 * (reopenInGroupArea). release() (also run by the destructor) leaves the
 * area and finishes the cursor. */
struct WriterAccess {
    VRAKCursor *cursor = nullptr;
    const PRESPsServiceWriterRO *ro = nullptr;
    PRESPsServiceWriterRW *rw = nullptr;
    /* Set while the row is open by reopenInGroupArea: the area entered,
     * its worker, the handle whose row was reopened and the reopened
     * record. */
    VRAKExclusiveArea *enteredArea = nullptr;
    VRAKWorker *areaWorker = nullptr;
    const PRESPsWriter *reopenedWriter = nullptr;
    VRAKTableOpenRecord reopened{};

    WriterAccess() = default;
    WriterAccess(const WriterAccess &) = delete;
    WriterAccess &operator=(const WriterAccess &) = delete;
    /* Only what is still open is given back: a write has released the
     * row already, and the test is cheaper than the call. */
    ~WriterAccess()
    {
        if (enteredArea != nullptr || rw != nullptr || cursor != nullptr) release();
    }

    /* Opens the row through perWorker (the service's writer cursor, or its
     * second one). checkAlive: the entity must be enabled. Logs and
     * returns false on failure (everything opened is closed again). */
    bool openRow(VRAKCursorPerWorker *perWorker, const PRESPsWriter *writer, bool checkAlive, const char *method,
                 VRAKWorker *worker) noexcept;
    /* The same for the row writerRef names (a protocol writer's cookie or
     * an event's). goneLevel: the log level of a row that is gone (an
     * event that outlived its writer logs it as LOCAL). */
    bool openRow(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &writerRef, bool checkAlive,
                 const char *method, VRAKWorker *worker, uint32_t goneLevel = ORX_LOG_BIT_ERROR) noexcept;
    /* For a write on a thread that holds no area, or only areas below the
     * writer's group area in the lock order (a subscriber's listener
     * writing back): enters the writer's group area, which is its row's
     * own, and reopens the row in table under it without a cursor (the row
     * stays allocated while the area is held), through the row's kept
     * record (writer->writeRow). checkAlive as for openRow. False, with
     * nothing entered or logged, when that cannot be done (the group area
     * held already, or not above every held area): the caller opens the
     * row by a cursor instead, which also tells a row that is gone. */
    bool reopenInGroupArea(VRAKTable *table, PRESPsWriter *writer, bool checkAlive, VRAKWorker *worker) noexcept;
    /* The row of a reopenInGroupArea, opened again through perWorker's
     * cursor for a step that needs one (a blocking wait): the reopened row
     * is closed and its area left first, so what the row holds may have
     * changed when this returns. True at once when the cursor is there
     * already; false (logged) when the row cannot be opened again, with
     * everything closed. */
    bool takeCursor(VRAKCursorPerWorker *perWorker, const char *method, VRAKWorker *worker) noexcept;
    /* Positions and starts the cursor without entering the area (rw stays
     * null; ro is read). */
    bool position(VRAKCursorPerWorker *perWorker, const PRESPsWriter *writer, const char *method,
                  VRAKWorker *worker) noexcept;
    bool position(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &writerRef, const char *method,
                  VRAKWorker *worker, uint32_t goneLevel = ORX_LOG_BIT_ERROR) noexcept;
    /* Enters the row's area on a positioned cursor. */
    bool modify(const char *method, VRAKWorker *worker) noexcept;
    /* Leaves the area only; the cursor stays positioned. */
    void leave() noexcept;
    void release() noexcept;
};

/* ---- Writer-side listeners (PsWriterDestinations.h) ---- */
/* The listener of the first of writer, publisher and service whose mask
 * has bit (PsEndpointListener.cpp); null when no level has it or that
 * level's listener is null (then nobody is called). */
PRESPsWriterListener *chooseWriterListener(const PRESPsServiceWriterRW *rw, uint32_t bit) noexcept;
/* ---- end ---- */

/* Whether this worker's cursor of perWorker is started: an operation
 * further up the thread's stack holds it. */
bool isCursorOpenOnWorker(VRAKCursorPerWorker *perWorker, VRAKWorker *worker) noexcept;
/* The service's first writer cursor, or its second one when an operation
 * further up this thread holds the first (a protocol writer calling back
 * from inside a link or an enable that has the writer row open). */
VRAKCursorPerWorker *idleWriterCursor(PRESPsService *service, VRAKWorker *worker) noexcept;
/* The cursor a write opens its writer's row with: the service's first
 * writer cursor, or, when an operation further up this thread holds the
 * first on another writer's row, the writer table's handle kept for such
 * nested writes (a local writer's link writes the writer's crypto tokens
 * on the secure volatile message writer with the local writer's row open).
 * The second cursor stays free for the written writer's own call-backs
 * (serialization, sample listener). */
VRAKCursorPerWorker *writeCursor(PRESPsService *service, VRAKWorker *worker) noexcept;
/* Starts the worker's cursor of perWorker: false (logged with the table
 * name) on failure, *cursor null. A cursor this worker already has
 * started is refused (logged) rather than started again, which would
 * leave the holder's record area entered for good. */
bool startCursor(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, const char *table, const char *method,
                 VRAKWorker *worker) noexcept;

/* The writers of one group in key order (rows are keyed by their group's
 * object id first), through one of the worker's writer cursors: next()
 * leaves the previous writer's area and enters the next one's. */
struct GroupWriters {
    WriterAccess access;
    uint32_t groupObjectId = 0;
    bool positioned = false;

    bool start(VRAKCursorPerWorker *perWorker, uint32_t objectId, const char *method, VRAKWorker *worker) noexcept
    {
        groupObjectId = objectId;
        return startCursor(perWorker, &access.cursor, PRES_PS_SERVICE_WRITER_TABLE, method, worker);
    }

    /* 1: access.rw is the next writer's area; 0: no more writers; -1: the
     * next writer's area could not be entered (logged; next() goes on
     * after it). */
    int32_t next(const char *method, VRAKWorker *worker) noexcept
    {
        access.leave();
        int32_t found = 0;
        if (!positioned) {
            const PRESPsServiceWriterKey first = {groupObjectId, 0};
            found = VRAKCursor_gotoKeyLargerOrEqual(access.cursor, nullptr, &first);
            positioned = true;
        } else {
            found = VRAKCursor_gotoNextFnc(access.cursor);
        }
        const auto *key =
            found ? static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(access.cursor)) : nullptr;
        if (key == nullptr || key->groupObjectId != groupObjectId) return 0;
        access.ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(access.cursor));
        return access.modify(method, worker) ? 1 : -1;
    }
};

inline bool guidIsZero(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}


/* The key hash of a given instance handle as the driver takes it (into
 * *buffer); null for a nil handle (the driver computes it from the sample). */
const MIGRtpsKeyHash *keyHashOfGivenHandle(MIGRtpsKeyHash *buffer, const PRESInstanceHandle &handle) noexcept;
/* The same for a handle that may be missing (null then); in line, so that
 * a write without a handle makes no call. */
inline const MIGRtpsKeyHash *keyHashOfHandle(MIGRtpsKeyHash *buffer, const PRESInstanceHandle *handle) noexcept
{
    return handle != nullptr ? keyHashOfGivenHandle(buffer, *handle) : nullptr;
}

/* 1 when the writer's entity kind has a key. */
bool writerIsKeyed(const PRESPsServiceWriterRO *ro) noexcept;

/* The cache status from the writer history's statistics into status
 * (zeroed by the caller; left so for a writer without history driver), on
 * a row opened by the caller: false (logged as method) when the history
 * cannot give them (PsWriterStatus.cpp). */
bool readWriterCacheStatus(const PRESPsServiceWriterRW *rw, PRESDataWriterCacheStatus *status, const char *method,
                           VRAKWorker *worker) noexcept;

/* Which history change a loop adds. */
enum class ChangeKind { WRITE, DISPOSE, UNREGISTER };

/* The flag word a change hands to the driver: the caller's sample flags
 * (PRESWriteParams.flag; the driver reads the topic-query more-samples bit
 * PRES_WHD_TOPIC_QUERY_MORE_SAMPLES of it). Bit 0 is the in-memory
 * history's "the sample carries serialized data": always set on a write,
 * always clear on a dispose or unregister (the history gives a dispose its
 * key data by its kind, an unregister carries none). */
inline int32_t driverFlag(const PRESWriteParams *params, ChangeKind kind) noexcept
{
    const int32_t flag = params != nullptr ? params->flag : 0;
    return kind == ChangeKind::WRITE ? (flag | 1) : (flag & ~1);
}

/* What a driver failure leads to in one change kind. */
enum class FailureAction { BLOCK, FAIL, SUCCEED_WITHOUT_SEND };

/* Maps a driver failure reason to the action and, for FAIL, to the return
 * code, logging the change kind's message. givenTimestamp: the caller gave
 * the source timestamp; virtualWriter: the change carries a virtual-writer
 * record. */
FailureAction mapDriverFailure(PRESReturnCode_t *code, ChangeKind kind, uint32_t reason, bool givenTimestamp,
                               bool virtualWriter, const char *method, VRAKWorker *worker) noexcept;

/* The per-thread semaphore of one change: obtained at the first blocking
 * pass, returned at the end. */
struct BlockingState {
    ORXOsapiSemaphore *semaphore = nullptr;
    PRESPsServiceUnblockRequest request{};
    ORXNtpTime startTime{};
    int32_t ignoreSendWindow = 0;
};

/* One blocking pass after a blocking driver code: gives up at once with a
 * zero maxBlockingTime (TIMEOUT), else obtains the semaphore once and
 * waits. 1: retry the add; 0: the change fails with *failReason. */
int32_t blockOnce(PRESPsService *service, PRESReturnCode_t *failReason, WriterAccess *access, BlockingState *state,
                  uint32_t driverCode, const char *method, VRAKWorker *worker) noexcept;
/* Returns the semaphore of state, which one was obtained for: false
 * (logged) on failure. */
bool returnBlockingSemaphore(PRESPsService *service, BlockingState *state, const char *method,
                             VRAKWorker *worker) noexcept;
/* Returns the semaphore when one was obtained: false (logged) on failure. */
inline bool releaseBlocking(PRESPsService *service, BlockingState *state, const char *method,
                            VRAKWorker *worker) noexcept
{
    return state->semaphore == nullptr || returnBlockingSemaphore(service, state, method, worker);
}

/* Whether the service stamps samples from a clock of its own rather than
 * the internal clock a write reads its time from. */
inline bool hasOwnTimestampClock(const PRESPsService *service) noexcept
{
    return service->timestampClock != nullptr && service->timestampClock != service->internalClock;
}

/* The source timestamp to use (into *buffer or the given one), as
 * PRESPsService_getWriterSourceTimestamp gives it; the usual write (no
 * given time, no clock of its own) takes now without the call. */
inline const ORXNtpTime *sourceTimestamp(PRESPsService *service, ORXNtpTime *buffer, const ORXNtpTime *now,
                                         const ORXNtpTime *given, const PRESPsServiceWriterRW *rw,
                                         VRAKWorker *worker) noexcept
{
    if (given == nullptr && !hasOwnTimestampClock(service)) {
        *buffer = *now;
        return buffer;
    }
    return PRESPsService_getWriterSourceTimestamp(service, buffer, now, given, rw, worker);
}

/* groupNumbering for a writer under GROUP access scope. */
const PRESVirtualWriter *groupScopeNumbering(PRESVirtualWriter *effective, const PRESPsServiceWriterRW *rw,
                                             const PRESVirtualWriter *given) noexcept;
/* Group numbering of a change under GROUP access scope: fills *effective
 * with the virtual-writer record to use and returns it, or returns the
 * caller's record (possibly null) when the writer numbers on its own. In
 * line, so that a writer outside GROUP scope makes no call. */
inline const PRESVirtualWriter *groupNumbering(PRESVirtualWriter *effective, const PRESPsServiceWriterRW *rw,
                                               const PRESVirtualWriter *given) noexcept
{
    if (rw->accessScope != PRES_PS_ACCESS_SCOPE_GROUP) return given;
    return groupScopeNumbering(effective, rw, given);
}

/* The service's internal clock's now (zero when it has none or the clock
 * fails). */
inline void serviceNow(PRESPsService *service, ORXNtpTime *now) noexcept
{
    if (service->internalClock == nullptr || !service->internalClock->getTime(service->internalClock, now)) {
        ORXNtpTime_setZero(now);
    }
}

/* Takes the service's exclusive area (when it has one) around f; false
 * (logged with method) when the area cannot be entered or left. */
bool enterServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept;
bool leaveServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept;
template <typename F>
bool runUnderServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker, F f) noexcept
{
    if (!enterServiceArea(service, method, worker)) return false;
    f();
    return leaveServiceArea(service, method, worker);
}

/* ---- Timed events (PsServiceDeadline.cpp) ---- */
/* Posts a new event of the service's listener record on the facade's
 * generator at time (snooze zero), with the cookie's bytes and the
 * activity {entity, label}; false when there is no generator or it
 * refuses. */
bool postServiceEvent(PRESPsService *service, int32_t record, const ORXNtpTime *time, const void *cookieBytes,
                      size_t cookieSize, uint32_t entity, const char *label) noexcept;
/* ---- end ---- */

/* Hands every produced sample of the last add to the writer services and
 * keeps the per-session bookkeeping; finishes each sample. false (logged)
 * when a hand-off failed: the remaining samples are finished all the same.
 * topicQueryInfo (null: none; ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE
 * bytes) rides in each sample for its own hand-off only;
 * remainingBlockingTime goes to PRESPsWriter_writeCommend, which does not
 * read it. */
bool handOffProduced(PRESPsService *service, WriterAccess *access, int32_t count, bool withFilterStatus,
                     const ORXNtpTime *remainingBlockingTime, const ORXNtpTime *now, const char *method,
                     VRAKWorker *worker, const uint8_t *topicQueryInfo = nullptr) noexcept;
/* postContinuousTopicQueries's post of the event. */
void postTopicQueryPublication(PRESPsService *service, PRESPsServiceWriterRW *rw, const ORXNtpTime *now,
                               const char *method, VRAKWorker *worker) noexcept;
/* After a change whose samples were all handed off: a writer that
 * dispatches topic queries and answers continuous ones posts their
 * publication event. A refusal is logged; the change stays successful. In
 * line, so that a writer without continuous topic queries makes no call. */
inline void postContinuousTopicQueries(PRESPsService *service, PRESPsServiceWriterRW *rw, const ORXNtpTime *now,
                                       const char *method, VRAKWorker *worker) noexcept
{
    if (!rw->topicQueryDispatchEnabled || rw->continuousTopicQueryCount <= 0 ||
        service->postTopicQueryPublicationEvent == nullptr) {
        return;
    }
    postTopicQueryPublication(service, rw, now, method, worker);
}
/* After a successful change of a writer without positive acknowledgements
 * that spins instead of blocking: once its unacknowledged samples reach
 * keepDurationSpinThreshold, leaves the writer's area and busy-waits on
 * the internal clock until now + keepDurationSlot (an infinite slot is not
 * waited for). Nothing otherwise. */
void spinKeepDurationSlotWhenDue(PRESPsService *service, WriterAccess *access, const ORXNtpTime *now) noexcept;
/* The same; inline, so that a writer with positive acknowledgements (the
 * usual one) makes no call. */
inline void spinKeepDurationSlot(PRESPsService *service, WriterAccess *access, const ORXNtpTime *now) noexcept
{
    if (access->rw != nullptr && access->rw->disablePositiveAcks) spinKeepDurationSlotWhenDue(service, access, now);
}
/* Finishes the produced samples still held (after a failure). */
inline void finishProduced(WriterAccess *access, int32_t count, const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (rw == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        if (rw->writtenSamples[i] == nullptr) continue;
        PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, rw->writtenSamples[i], now, worker);
        rw->writtenSamples[i] = nullptr;
    }
}

/* The protocol writers' view of a history sample: its session sequence
 * number, key hash, source timestamp, inline QoS, one payload per
 * encapsulation (at most kWriterSampleViewEncapsulations) and, for a
 * batch, its batch fields. The view points into the history sample, and
 * leads back to it: every generator sample the service hands a protocol
 * writer is the first member of a WriterSampleView, so the sample
 * listener's serialization operations find the history sample again. A
 * write whose payload is still to come (written with a cookie only) is
 * viewed with data and an empty payload, which the protocol writers ask
 * the listener to serialize. */
constexpr int32_t kWriterSampleViewEncapsulations = 8;
struct WriterSampleView {
    MIGGeneratorSample view; /* first member */
    /* The anonymous writer reads its own sample record over the view
     * (COMMENDAnonWriterServiceSample): the reader of a directed write
     * (view.readerGuid; all zero: every reader); no target
     * locators (the sample goes to every destination of the writer)
     * unless the write named some (PRESWriteParams.targetLocators). */
    MIGRtpsGuid directedReaderGuid;
    const VRAKInlineList *targetLocators;
    int32_t targetLocatorCount;
    MIGGeneratorSerializedData payloads[kWriterSampleViewEncapsulations];
    ZEPH_WriterHistory_Sample *historySample;
};
/* The view of a history sample of the writer of `rw`, with what goes with
 * it while it is being handed off (handOffOf). */
void writerHistorySampleView(WriterSampleView *out, ZEPH_WriterHistory_Sample *s, uint32_t encapsulationCount,
                             const PRESPsWriterHandOff *handOff) noexcept;
/* The hand-off record of `s` while the writer hands it off, else null. */
inline const PRESPsWriterHandOff *handOffOf(const PRESPsServiceWriterRW *rw,
                                            const ZEPH_WriterHistory_Sample *s) noexcept
{
    return rw->handOffSample == s ? rw->handOff : nullptr;
}
/* The writer hands `s` off with `handOff` until endHandOff. */
inline void beginHandOff(PRESPsServiceWriterRW *rw, const ZEPH_WriterHistory_Sample *s,
                         const PRESPsWriterHandOff *handOff) noexcept
{
    rw->handOffSample = s;
    rw->handOff = handOff;
}
inline void endHandOff(PRESPsServiceWriterRW *rw) noexcept
{
    rw->handOffSample = nullptr;
    rw->handOff = nullptr;
}
/* The view a generator sample from the service leads.  */
inline WriterSampleView *writerSampleViewOf(MIGGeneratorSample *sample) noexcept
{
    return reinterpret_cast<WriterSampleView *>(sample);
}

/* Unacknowledged counts of a reliable writer (selectors -1 and -2): the
 * whole history's and the largest session's. false when the history could
 * not give them (they are 0 or partial then). */
inline bool readUnackedCounts(const PRESPsServiceWriterRW *rw, int32_t counts[2], VRAKWorker *worker) noexcept
{
    counts[0] = counts[1] = 0;
    return PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(rw->writerHistoryDriver, counts, worker) != 0;
}

/* After a stored change of a reliable writer: reads the counts again,
 * stores the first in unackedSampleCount and reports both pairs to the
 * service core's queue status. */
void reliableQueueStatus(PRESPsService *service, PRESPsServiceWriterRW *rw, const int32_t before[2],
                         VRAKWorker *worker) noexcept;

/* One auto-throttle check of a write or flush (PsWriterThrottle.h) when
 * the writer's throttle is on and the service has a busy-loop rate;
 * secondUnacked: the driver's second unacknowledged count before the
 * change (0 for a best-effort writer). */
inline void throttleChange(PRESPsService *service, PRESPsServiceWriterRW *rw, int32_t secondUnacked,
                           const ORXNtpTime *now) noexcept
{
    if (!rw->autoThrottleEnabled || service->spinRate == 0) return;
    PRESPsWriter_spin(rw, secondUnacked, service->spinRate, now);
}

/* writerLiveliness's call of the service's liveliness update. */
void updateWriterLiveliness(PRESPsService *service, const PRESPsServiceWriterRW *rw, const ORXNtpTime *now,
                            VRAKWorker *worker) noexcept;
/* After a stored change of a writer that is not builtin: the participant
 * was active at now. In line, so that a service without the update (or a
 * builtin writer) makes no call. */
inline void writerLiveliness(PRESPsService *service, const PRESPsServiceWriterRO *ro, const PRESPsServiceWriterRW *rw,
                             const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    if (service->updateLiveliness == nullptr || (ro->guid.objectId & PRES_PS_ENTITY_KIND_BUILTIN) != 0) return;
    updateWriterLiveliness(service, rw, now, worker);
}

/* Flushes the batch in progress of the writer whose row access holds:
 * hands the batches to the writer services, blocking while the history
 * has no room when mayBlock (up to maxBlockingTime counted from
 * startTime); cancelTimer moves a pending flush event to an infinite
 * time. 1, or 0 with *failReason (PRES_RETURN_TIMEOUT without a log). */
int32_t flushBatchHeld(PRESPsService *service, PRESReturnCode_t *failReason, WriterAccess *access, bool mayBlock,
                       bool cancelTimer, const ORXNtpTime *startTime, VRAKWorker *worker) noexcept;
/* A writer group's "pres psWriterGroup" row opened for modification
 * through the service's writerGroupCursor and the group's groupRef (its
 * area entered); release() (also run by the destructor) leaves the area
 * and finishes the cursor. Defined with the group operations
 * (PsWriterGroup.cpp). */
struct GroupAccess {
    VRAKCursor *cursor = nullptr;
    PRESPsServiceWriterGroupRW *rw = nullptr;

    GroupAccess() = default;
    GroupAccess(const GroupAccess &) = delete;
    GroupAccess &operator=(const GroupAccess &) = delete;
    ~GroupAccess() { release(); }

    /* false (logged, everything closed again) when the row cannot be had;
     * requireEnabled: also when the group's handle is not enabled, else
     * only when it is being destroyed or destroyed (states 2 and 3). */
    bool openRow(PRESPsWriterGroup *group, bool requireEnabled, const char *method, VRAKWorker *worker) noexcept;
    void release() noexcept;
};
/* Clears the change counters of a writer status once it was handed out
 * (to a getter with reset, or to a listener). */
inline void clearWriterStatusChanges(PRESOfferedDeadlineMissedStatus *s) noexcept { s->total_count_change = 0; }
inline void clearWriterStatusChanges(PRESOfferedIncompatibleQosStatus *s) noexcept { s->total_count_change = 0; }
inline void clearWriterStatusChanges(PRESLivelinessLostStatus *s) noexcept { s->total_count_change = 0; }
inline void clearWriterStatusChanges(PRESLivelinessChangedStatus *s) noexcept
{
    s->alive_count_change = 0;
    s->not_alive_count_change = 0;
    s->became_alive_count_change = 0;
    s->became_not_alive_count_change = 0;
}
/* Acknowledges sample sn of writerGuid at application level in the
 * writer history on behalf of readerGuid, a reader the writer filtered the
 * sample out for (it never receives it). false when the history refuses
 * (logged under method). */
bool acknowledgeFilteredSample(PRESWriterHistoryDriver *driver, const MIGRtpsGuid &writerGuid,
                               const VRAKSequenceNumber &sn, const MIGRtpsGuid *readerGuid, int32_t session,
                               const ORXNtpTime *now, const char *method, VRAKWorker *worker) noexcept;

inline void clearWriterStatusChanges(PRESPublicationMatchStatus *s) noexcept
{
    s->total_count_change = 0;
    s->current_count_change = 0;
}
inline void clearWriterStatusChanges(PRESReliableQueueStatus *s) noexcept
{
    s->empty_reliable_writer_cache_count.total_count_change = 0;
    s->full_reliable_writer_cache_count.total_count_change = 0;
    s->low_watermark_reliable_writer_cache_count.total_count_change = 0;
    s->high_watermark_reliable_writer_cache_count.total_count_change = 0;
}
inline void clearWriterStatusChanges(PRESServiceRequestAcceptedStatus *s) noexcept
{
    s->total_count_change = 0;
    s->current_count_change = 0;
}

} // namespace zeph::pres::detail

#endif /* pres_psService_PsWriter_impl_h */
