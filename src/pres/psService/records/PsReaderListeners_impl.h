/* What the service's reader-side protocol listeners share: the sample
 * listener (PsReaderSampleListener.cpp), the activity listener
 * (PsReaderActivityListener.cpp) and the reader-queue listener with the
 * reader's commit and acknowledgement events (PsReaderQueueEvents.cpp).
 * Not installed.
 *
 * Lock order of every operation here: the match row of "pres reader
 * matching remote writer" (asserted with its reader row's area when the
 * table's clean-up may enter it, so opening it enters that area), then the reader row of "pres psReader", then
 * (when needed, and only for a short read or update) the remote writer row
 * of "pres psRemoteWriter". The session walk of
 * updateReaderRemoteWriterMatches enters the other session matches of the
 * same remote writer with the worker's second cursor while the first match
 * and the reader are held. */
#ifndef pres_psService_PsReaderListeners_impl_h
#define pres_psService_PsReaderListeners_impl_h

#include <atomic>

#include <stdint.h>

#include "clock/Clock.h"
#include "pres/psService/records/PsReader_impl.h"
#include "vrak/database/Database.h"

struct COMMENDReaderActivityListener;
struct MIGGeneratorSample;
struct MIGRtpsAppAck;
struct ORXEventCookie;
struct ORXEventListener;
struct PRESReaderQueueListener;
struct PRESReaderRemoteWriterQueueAppAckState;
struct PRESReaderQueueVirtualWriter;
struct PRESReaderQueueVirtualSample;

namespace zeph::pres::detail {

/* A remote writer's last activity (PRESPsServiceRemoteWriterRW
 * lastActivityTime) is stamped by the receive threads and read by the
 * reader liveliness check on the event thread, which do not share a lock:
 * each half is stored and loaded atomically. A load between the two stores
 * of a stamp mixes an old and a new half, which moves the time read by
 * less than a second for at most one check. */
inline void storeLastActivity(ORXNtpTime *field, const ORXNtpTime &time) noexcept
{
    std::atomic_ref<int64_t>(field->sec).store(time.sec, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(field->frac).store(time.frac, std::memory_order_relaxed);
}

inline ORXNtpTime loadLastActivity(ORXNtpTime *field) noexcept
{
    return ORXNtpTime{std::atomic_ref<int64_t>(field->sec).load(std::memory_order_relaxed),
                      std::atomic_ref<uint32_t>(field->frac).load(std::memory_order_relaxed)};
}

/* The match row a cookie names (its first 16 bytes are the row's weak
 * reference), opened for writing; release() (also the destructor) ends
 * the change and leaves its area: a row reopened without a cursor is
 * closed, else the cursor is finished. */
struct MatchAccess {
    VRAKCursor *cursor = nullptr;
    const PRESPsServiceMatchingKey *key = nullptr;
    const PRESPsServiceMatchingRO *ro = nullptr;
    PRESPsServiceMatchingRW *rw = nullptr;
    VRAKTableOpenRecord reopened{}; /* admin set: the row was reopened without a cursor */

    MatchAccess() = default;
    MatchAccess(const MatchAccess &) = delete;
    MatchAccess &operator=(const MatchAccess &) = delete;
    ~MatchAccess() { release(); }
    void release() noexcept;
};

/* How the operations log the failures of opening a match: the level of a
 * cookie that names no row any more (WARNING for the sample listener,
 * REMOTE for the activity listener), and whether each area failure gets
 * its own template (the new-data operation) or the common "!get". */
struct MatchOpenLogs {
    uint32_t gotoLevel;
    bool detailed;
};

/* Opens the match of cookie. A match row lives under its reader row's
 * area when the match table's clean-up may enter that area (the service's
 * link decides): when the caller holds that area highest (the protocol reader's
 * calls do), the row is reopened without a cursor through the calling
 * worker's kept match record (the match the last call of this worker
 * reopened, checked by the table's epoch instead of resolving the cookie
 * again); otherwise, or when that reopen is refused, by the match cursor,
 * which also tells a row that is gone. False (logged) when it cannot be
 * opened; true with the row held otherwise, also for a match not linked
 * or destroyed (the caller looks at _state). */
bool openMatch(PRESPsService *service, const void *cookie, const char *method, MatchOpenLogs logs, MatchAccess *out,
               VRAKWorker *worker) noexcept;

/* The match is not linked or was destroyed. */
inline bool matchUnlinked(const PRESPsServiceMatchingRW *rw) noexcept
{
    return (rw->_state & PRES_PS_MATCH_STATE_NEVER_LINKED) != 0;
}

/* Opens the reader row ref names, for writing, and checks the reader is
 * enabled: reopened without a cursor when the area the caller holds
 * highest is the row's own (the protocol reader's calls hold the reader's
 * area), through kept when given (ReaderAccess::reopen), else by the
 * reader cursor. rwFailure: the template of a failure
 * to enter the area. False (logged) on failure with everything closed. */
bool openReaderRow(PRESPsService *service, const VRAKWeakReference &ref, const char *method,
                   const ORXLogMessage *rwFailure, ReaderAccess *out, VRAKWorker *worker,
                   VRAKTableKeptRecord *kept = nullptr) noexcept;

/* The current time of an intake: the reception time when the facade's
 * internal and external clocks are one clock, else the external clock's
 * time. */
inline ORXNtpTime readerIntakeNow(const PRESPsService *service, const ORXNtpTime &reception) noexcept
{
    ORXClock *external = service->timestampClock;
    if (external == nullptr || external == service->internalClock) return reception;
    ORXNtpTime now = reception;
    (void)external->getTime(external, &now);
    return now;
}

/* The remote writer's own GUID (session 0) of a match: the key's session
 * GUID less 256 per session index. */
MIGRtpsGuid matchRemoteWriterGuid(const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &ro) noexcept;

/* The remote-writer-active status of a reader (no counters: the eighth
 * listener operation gets the session writer's GUID). */
#define PRES_PS_STATUS_REMOTE_WRITER_ACTIVE 0x1000u

/* Actions of updateReaderRemoteWriterMatches. */
constexpr int32_t MATCH_ACTION_UPDATE_LIVELINESS = 0;
constexpr int32_t MATCH_ACTION_TRIGGER_HISTORICAL_WAIT = 1;

/* Every session match of the remote writer (remoteWriterGuid, session 0)
 * with the reader: action 0 makes a NOT_ALIVE match ALIVE and its queues
 * active again; action 1 counts an ALIVE match still short of its
 * historical-data target in the reader's count of awaited matches.
 * *sessionCount -1 reads the count from the remote writer row remoteRef
 * names and writes it back. *failReason (may be null) PRES_RETURN_NOT_FOUND
 * when the remote writer is gone (no error for the callers), else
 * PRES_RETURN_ERROR. True when one of the sessions is the match through
 * which the remote writer counts in the reader's statuses. */
bool updateReaderRemoteWriterMatches(PRESPsService *service, PRESReturnCode_t *failReason, int32_t *sessionCount,
                                     PRESPsServiceReaderRW *readerRW, const MIGRtpsGuid &remoteWriterGuid,
                                     const VRAKWeakReference *remoteRef, int32_t action, VRAKWorker *worker) noexcept;

/* The queues of the match become active again in their queues; a keyed
 * reader that recovers instance states asks the writer for the states it
 * missed while it was not alive (PRESInstanceStateRequestService_requestMissedStates). */
void activateMatchRemoteWriterQueues(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW,
                                     VRAKWorker *worker) noexcept;

/* The historical-data progress of a match: once its current sequence
 * number first passes its target, the reader's count of awaited matches
 * falls by one and, at 0, the waiting thread is released. False only when
 * the release failed (logged). */
bool checkHistoricalProgress(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW, const char *method,
                             VRAKWorker *worker) noexcept;

/* A match's historical-data target is set at its writer's first
 * heartbeat; until then both halves are all ones. */
inline bool historicalTargetUnset(const PRESPsServiceMatchingRW *match) noexcept
{
    return match->historicalLastSn.high == -1 && match->historicalLastSn.low == 0xFFFFFFFFu;
}

/* The first heartbeat set the match's target: a waiting match whose
 * current sequence number is already above it stops being awaited. False
 * only when the release failed (logged). */
bool passHistoricalTarget(PRESPsServiceMatchingRW *match, PRESPsServiceReaderRW *readerRW, const char *method,
                          VRAKWorker *worker) noexcept;

/* The match counts in the reader's wait for historical data and its
 * writer has not yet delivered up to its target (or named none). */
bool matchAwaitsHistoricalData(const PRESPsServiceMatchingRW *match) noexcept;

/* One awaited match less; at 0 the waiting thread is released. False
 * only when the release failed (logged). */
bool releaseHistoricalWait(PRESPsServiceReaderRW *readerRW, const char *method, VRAKWorker *worker) noexcept;

/* The notification of one queue's change: conditions marked (when forced
 * or data became available), data on readers or data available, sample
 * rejected, sample lost; for a keyed reader whose notice has data
 * available the collator's held-back commits are retried and the notice
 * notified again. *marked is set when conditions were marked (the caller
 * fires them once: fireConditions). collator: the notice's collator (null
 * for a reader without key). The totals of sample rejected and sample lost
 * saturate at the 32-bit bounds. */
void notifyReaderChange(PRESPsServiceReaderRW *rw, IntakeOutcome *notice, PRESCstReaderCollator *collator,
                        const ORXNtpTime &reception, const ORXNtpTime &now, bool perQueueRetry, bool forceConditions,
                        bool *marked, VRAKWorker *worker) noexcept;

/* The reader's conditions computed afresh over all of its queues, marked
 * and fired (after a change that reached several queues of the reader). */
void reevaluateReaderConditions(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept;

/* The BECAME_ACTIVE report of a re-activated match: the matched and
 * liveliness statuses of the reader and the LOCAL log line. */
void reportBecameActive(PRESPsService *service, PRESPsServiceReaderRW *readerRW, const MIGRtpsGuid &remoteWriterGuid,
                        const char *method, VRAKWorker *worker) noexcept;

/* The APP_ACK of one remote writer's acknowledgement state into appAck
 * (an in-memory APP_ACK over the caller's list): one entry per virtual
 * writer with its epoch and acknowledged intervals. The entries live in
 * storage of the calling thread until it fills the next APP_ACK. False
 * when the state holds more virtual writers or intervals than that
 * storage (PRES_PS_READER_APP_ACK_*_MAX). */
bool fillReaderAppAck(PRESReaderRemoteWriterQueueAppAckState *state, MIGRtpsAppAck *appAck) noexcept;

/* ---- The listener operations, as the records hold them ---- */

int32_t readerSampleListenerOnNewData(const COMMENDReaderSampleListener *listener, const void *bitmap,
                                      void *firstUnreceived, void *flag, const MIGGeneratorSample *sample,
                                      int32_t reservedCount, const ORXNtpTime *receptionTime, const void *cookie,
                                      VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnNewDataAnon(const COMMENDReaderSampleListener *listener, const void *first, void *second,
                                          void *third, const MIGGeneratorSample *sample, int32_t reservedCount,
                                          const ORXNtpTime *receptionTime, const void *cookie,
                                          VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnLostData(const COMMENDReaderSampleListener *listener, const void *position,
                                       int32_t reservedCount, const ORXNtpTime *receptionTime, int32_t lostCount,
                                       const void *cookie, VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnCommitData(const COMMENDReaderSampleListener *listener, const void *position,
                                         int32_t reservedCount, const ORXNtpTime *receptionTime, const void *cookie,
                                         VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnGetFreeCount(const COMMENDReaderSampleListener *listener, const void *cookie,
                                           VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnGetAppAck(const COMMENDReaderSampleListener *listener, const void *cookie,
                                        MIGRtpsAppAck *appAck, VRAKWorker *worker) noexcept;
int32_t readerSampleListenerOnAppAckConf(const COMMENDReaderSampleListener *listener, const void *cookie,
                                         const MIGRtpsAppAck *confirmation, const ORXNtpTime *receptionTime,
                                         VRAKWorker *worker) noexcept;

int32_t readerActivityListenerOnRemoteWriterInactive(const COMMENDReaderActivityListener *listener, const void *cookie,
                                                     VRAKWorker *worker) noexcept;
int32_t readerActivityListenerOnRemoteWriterActive(const COMMENDReaderActivityListener *listener, const void *cookie,
                                                   VRAKWorker *worker) noexcept;
/* The activity information a reader's protocol reader hands back with
 * each remote writer's activity (32 bytes): the match row's weak
 * reference, then the reader's heartbeat response delay range, which is
 * fixed at enabling. A heartbeat's state request then draws its delay
 * from the information without entering the match or the reader row. Each
 * delay is four bytes of whole seconds (the top bit set: the range is
 * there), then four bytes of fraction. A range that does not fit (negative
 * or 2^31 s and more) is left out (zeros): the state request reads it from
 * the reader's row. */
void fillReaderActivityInfo(uint8_t (&info)[32], const VRAKWeakReference &matchRef, const ORXNtpTime &minResponseDelay,
                            const ORXNtpTime &maxResponseDelay) noexcept;
/* The delay range of an activity information; false when it is not held
 * there (then the reader's row has it). */
bool readReaderActivityDelays(const uint8_t *info, ORXNtpTime *minResponseDelay, ORXNtpTime *maxResponseDelay) noexcept;
int32_t readerActivityListenerOnStateRequest(const COMMENDReaderActivityListener *listener, ORXNtpTime *fireTime,
                                             ORXNtpTime *snooze, const ORXNtpTime *baseTime, const void *cookie,
                                             VRAKWorker *worker) noexcept;
int32_t readerActivityListenerOnFirstHeartbeat(const COMMENDReaderActivityListener *listener, const void *cookie,
                                               const VRAKSequenceNumber *lastAnnouncedSn, VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsReaderListeners_impl_h */
