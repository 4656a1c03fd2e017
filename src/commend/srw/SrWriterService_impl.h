/* What the reliable writer service's own files share: the table names in
 * lock order, the cursor scope that enforces that order, and small helpers
 * over the writer record. Not installed; no C linkage. */
#ifndef commend_srw_SrWriterService_impl_h
#define commend_srw_SrWriterService_impl_h

#include <stddef.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/RemoteReaderCandidates.h"
#include "commend/srw/SrWriterService.h"
#include "mig/interpreter/Interpreter.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

#define SRW_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRW, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define SRW_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                        \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRW, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* A DEBUG trace line without template whose text starts with the method's
 * name (FORMAT's first conversion is %s for METHOD). */
#define SRW_TRACE(WORKER, FORMAT, METHOD, ...)                                                                         \
    do {                                                                                                               \
        if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,               \
                        COMMEND_SUBMODULE_MASK_SRW, (WORKER))) {                                                       \
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_DEBUG, COMMEND_SUBMODULE_MASK_SRW,  \
                                              __FILE__, __LINE__, (METHOD), (FORMAT), (METHOD), ##__VA_ARGS__);        \
        }                                                                                                              \
    } while (0)

namespace zeph::commend::detail {

/* Names of the tables, indexed by COMMENDSrWriterServiceTable. */
extern const char *const kTableName[COMMEND_SRW_TABLE_COUNT];

/* The cursors one operation uses. Tables are locked only in the order of
 * COMMENDSrWriterServiceTable (a table may be locked again by a second
 * cursor); a lock out of that order is refused and logged, so the order is
 * kept by construction rather than by each operation's care. Every cursor
 * started through the scope is finished, in reverse order, when the scope
 * ends, leaving whatever areas it holds. */
class CursorScope {
public:
    CursorScope(const char *method, VRAKWorker *worker) noexcept : method_(method), worker_(worker) {}
    ~CursorScope() noexcept { finishAll(); }
    CursorScope(const CursorScope &) = delete;
    CursorScope &operator=(const CursorScope &) = delete;

    /* A started cursor of the kind on the table; null on failure (logged
     * "!start %s"). */
    VRAKCursor *start(VRAKCursorPerWorker *kind, COMMENDSrWriterServiceTable table) noexcept;
    /* The same, with the table locked ("!lock %s" on failure). */
    VRAKCursor *startLocked(VRAKCursorPerWorker *kind, COMMENDSrWriterServiceTable table) noexcept;
    void finishAll() noexcept;
    VRAKWorker *worker() const noexcept { return worker_; }

private:
    static constexpr int kMaxCursors = 8;
    const char *method_;
    VRAKWorker *worker_;
    VRAKCursor *cursors_[kMaxCursors] = {};
    int count_ = 0;
    int lastLocked_ = -1;
};

/* A cursor started through the scope on its first use, or one started
 * already: an operation whose records are all reached without a cursor
 * starts none. get() is null when the start failed (logged once by the
 * scope; later calls do not try again). */
class LazyCursor {
public:
    LazyCursor(CursorScope &scope, VRAKCursorPerWorker *kind, COMMENDSrWriterServiceTable table) noexcept
        : scope_(&scope), kind_(kind), table_(table)
    {}
    explicit LazyCursor(VRAKCursor *started) noexcept : cursor_(started) {}
    LazyCursor(const LazyCursor &) = delete;
    LazyCursor &operator=(const LazyCursor &) = delete;

    VRAKCursor *get() noexcept
    {
        if (cursor_ == nullptr && scope_ != nullptr) {
            cursor_ = scope_->start(kind_, table_);
            scope_ = nullptr;
        }
        return cursor_;
    }

private:
    CursorScope *scope_ = nullptr;
    VRAKCursorPerWorker *kind_ = nullptr;
    COMMENDSrWriterServiceTable table_ = COMMEND_SRW_TABLE_LOCATOR;
    VRAKCursor *cursor_ = nullptr;
};

/* One writer-locator record of a remote reader (by the weak reference the
 * reader keeps), open from find() until finish() or the object's end:
 * found in the writer's locatorRecordList when the writer has few records
 * (those records are in the table and their areas valid while the caller
 * holds the writer's area, the one they live under), else through the
 * cursor, positioned and its area modified until finish. find() logs under
 * method as the cursor path always did: a record that does not resolve
 * (kGone, skipped by the callers) at error level, an area that cannot be
 * had or a cursor that cannot be started (kFailed). */
class ReaderLocatorRecord {
public:
    enum class Open { kOpen, kGone, kFailed };
    ReaderLocatorRecord() noexcept = default;
    ~ReaderLocatorRecord() noexcept { finish(); }
    ReaderLocatorRecord(const ReaderLocatorRecord &) = delete;
    ReaderLocatorRecord &operator=(const ReaderLocatorRecord &) = delete;

    Open find(const COMMENDSrWriterServiceWriterRW *writerRW, const VRAKWeakReference &reference, LazyCursor &cursor,
              const char *method) noexcept;
    COMMENDWriterServiceLocatorRW *get() const noexcept { return record_; }
    void finish() noexcept;

private:
    COMMENDWriterServiceLocatorRW *record_ = nullptr;
    VRAKCursor *openedBy_ = nullptr; /* the cursor whose area is modified, or null */
};

/* Positions the cursor on the writer of the weak reference; logs "!goto WR"
 * unless quiet. */
bool gotoWriter(VRAKCursor *cursor, const VRAKWeakReference *writerWR, const char *method, bool quiet) noexcept;

/* Starts a walk over the records of one writer in a table whose key begins
 * with the writer's object id: positions on the first record not below
 * lowestKey (the object id, then zeros) when it belongs to the writer.
 * Walks that remove records start again from lowestKey after each removal
 * (a removed record has left the index); others go on with
 * VRAKCursor_gotoNextFnc while isOfWriter holds. */
bool firstOfWriter(VRAKCursor *cursor, const void *lowestKey) noexcept;
bool isOfWriter(VRAKCursor *cursor, uint32_t objectId) noexcept;

/* The areas of the writer record under a cursor, the read-write one open. */
struct WriterAreas {
    uint32_t objectId;
    const COMMENDSrWriterServiceWriterRO *ro;
    COMMENDSrWriterServiceWriterRW *rw;
};
/* Reads the key and read-only area and opens the read-write area of the
 * positioned writer record; logs the step that fails. */
bool openWriter(VRAKCursor *cursor, WriterAreas *areas, const char *method) noexcept;
/* Starts a cursor of the kind, goes to the writer of writerWR ("!goto WR"
 * unless quietWhenGone) and opens it. */
bool openWriterByReference(CursorScope &scope, VRAKCursorPerWorker *kind, const VRAKWeakReference *writerWR,
                           WriterAreas *areas, const char *method, bool quietWhenGone) noexcept;

/* Positions on the first stats-locator record of the writer (the empty
 * destination reference sorts first). */
bool firstStatsLocatorOfWriter(VRAKCursor *cursor, uint32_t objectId) noexcept;

/* Posts an event on the facade's event generator; activity may be null. */
bool postEvent(COMMENDSrWriterService *service, const ORXNtpTime *time, COMMENDSrWriterServiceEventListener *listener,
               const void *cookie, int32_t cookieLength, const char *activityFormat,
               uint64_t activityParameter) noexcept;

/* now + period, infinite when either is. 0 when the clock fails. */
bool timeFromNow(COMMENDSrWriterService *service, ORXNtpTime *out, const ORXNtpTime *period) noexcept;

/* A send-window event that lapsed on an idle writer (rw->sendWindowEventPosted
 * clear on a writer with a dynamic window) is posted again for one period
 * after now: the writer sends again (a write or a repair), so the window has
 * something to review. A failed posting is logged and left to the next
 * send. */
void wakeIdleSendWindowEvent(COMMENDSrWriterService *service, COMMENDSrWriterServiceWriterRW *rw, const ORXNtpTime *now,
                             VRAKWorker *worker, const char *method) noexcept;

/* The reader is on the writer's list of unicast readers that owe an
 * acknowledgement. */
inline bool srwOnPendingAckList(const COMMENDSrWriterServiceWriterRW *w,
                                const COMMENDSrWriterServiceRemoteReaderRW *r) noexcept
{
    return r->writerListNode.inlineList == &w->unicastPendingAckList;
}

/* The reader no longer holds every sample's HEARTBEAT: it was heard from
 * (an ACKNACK taken), given up on as inactive, or removed. */
inline void srwEndFirstAckWait(COMMENDSrWriterServiceWriterRW *w, COMMENDSrWriterServiceRemoteReaderRW *r) noexcept
{
    if (!r->awaitingFirstAck) return;
    r->awaitingFirstAck = 0;
    --w->readersAwaitingFirstAck;
}

/* The reader answered (an ACKNACK or NACK_FRAG taken): the heartbeat
 * events' HEARTBEATs to it go back to the writer's period. */
inline void srwHeartbeatAnswered(COMMENDSrWriterServiceRemoteReaderRW *r) noexcept
{
    r->heartbeatAnswered = 1;
    ORXNtpTime_setZero(&r->heartbeatBackoff);
}

/* Sequence-number arithmetic (wrapping, as the wire's). */
inline int snCompare(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}
inline VRAKSequenceNumber snAdd(const VRAKSequenceNumber &sn, int64_t delta) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)delta);
}

/* Samples on loan: serialized per encapsulation on demand (D or K flag with
 * a serialized-data array), and their serialization for an encapsulation
 * index when missing (1 when there is nothing to do). */
bool sampleOnDemand(const MIGGeneratorSample *sample) noexcept;
bool serializeForIndex(const COMMENDSrWriterServiceWriterRO *writerRO, COMMENDSrWriterServiceWriterRW *writerRW,
                       MIGGeneratorSample *sample, int32_t index, VRAKWorker *worker) noexcept;
/* The words the facade's sample checks read, from the writer's area. */
COMMENDLocalWriterState writerState(const COMMENDSrWriterServiceWriterRW *writerRW) noexcept;
/* HEARTBEAT, HEARTBEAT_BATCH or HEARTBEAT_SESSION, as the writer's mode. */
int32_t heartbeatKindOf(const COMMENDSrWriterServiceWriterRW *writerRW) noexcept;
/* Begins a message with the writer's priority and security block. */
bool beginWriterMessage(COMMENDSrWriterService *service, const COMMENDSrWriterServiceWriterRO *writerRO,
                        COMMENDSrWriterServiceWriterRW *writerRW, int32_t endianness,
                        const VRAKWeakReference *destinations, int32_t count, VRAKWorker *worker) noexcept;
/* The worker's objects (made at its first use); null on failure. */
inline COMMENDSrWriterServiceWorkerObjects *workerObjects(COMMENDSrWriterService *service, VRAKWorker *worker) noexcept
{
    return (COMMENDSrWriterServiceWorkerObjects *)VRAKWorker_assertObject(worker, service->workerObjectsKind);
}
/* The worker's destination array of the kind (0 to 2); null on failure. */
inline COMMENDSrWriterServiceDestinationArray *destinationArray(COMMENDSrWriterService *service, int index,
                                                                VRAKWorker *worker) noexcept
{
    COMMENDSrWriterServiceWorkerObjects *objects = workerObjects(service, worker);
    return objects != nullptr ? objects->arrays[index] : nullptr;
}

/* The late-joiner heartbeat period in force: the smaller of the given one
 * and the heartbeat period in force, where a given period of zero (or
 * below) counts as unset and gives the heartbeat period in force. A zero
 * period would re-arm the late-joiner event at once, again and again, and
 * send a late joiner back-to-back HEARTBEATs, each answered by an ACKNACK,
 * until it caught up. */
inline ORXNtpTime lateJoinerPeriodInForce(const ORXNtpTime &lateJoiner, const ORXNtpTime &current) noexcept
{
    const bool unset = lateJoiner.sec < 0 || (lateJoiner.sec == 0 && lateJoiner.frac == 0);
    return unset || ORXNtpTime_compare(&current, &lateJoiner) < 0 ? current : lateJoiner;
}

/* The sender destination group a reader's destination was added with: a
 * reader of a multicast group adds its multicast destination to the
 * writer's group and its unicast ones to none, any other reader its unicast
 * ones to the writer's group. */
inline ORXNetioSenderDestinationGroup *destinationGroupOf(const COMMENDSrWriterServiceWriterRW *writerRW,
                                                          const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                          int32_t multicast) noexcept
{
    const bool grouped = COMMENDSrWriterService_isValidWeakReference(&readerRW->groupWR) != 0;
    return (multicast ? grouped : !grouped) ? writerRW->destinationGroup : nullptr;
}

/* Whether a locator record that announced up to its highestSnAnnounced
 * owes a GAP before sample sn (sendLazyGapIfNeeded sends it). */
inline bool lazyGapDue(const COMMENDWriterServiceLocatorRW *locatorRW, const VRAKSequenceNumber &sn) noexcept
{
    return snCompare(snAdd(locatorRW->highestSnAnnounced, 1), sn) < 0;
}

/* The reader record whose readerRecordNode is node (a node of the writer's
 * readerRecordList): reached without a cursor, under the writer's area the
 * reader records are asserted under. */
inline COMMENDSrWriterServiceRemoteReaderRW *readerOfRecordNode(VRAKInlineListNode *node) noexcept
{
    return (COMMENDSrWriterServiceRemoteReaderRW *)((char *)node -
                                                    offsetof(COMMENDSrWriterServiceRemoteReaderRW, readerRecordNode));
}

/* The writer-locator record whose writerListNode is node (a node of the
 * writer's locatorRecordList), reached without a cursor. */
inline COMMENDWriterServiceLocatorRW *locatorOfRecordNode(VRAKInlineListNode *node) noexcept
{
    return (COMMENDWriterServiceLocatorRW *)((char *)node - offsetof(COMMENDWriterServiceLocatorRW, writerListNode));
}

/* The record, whose recordKey is set, joins the writer's locatorRecordList
 * at its key's place, so that the list walks the records in the order of
 * the table's index. */
inline void joinLocatorRecordList(COMMENDSrWriterServiceWriterRW *writerRW, COMMENDWriterServiceLocatorRW *l) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&writerRW->locatorRecordList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        if (COMMENDWriterServiceLocatorKey_compare(&locatorOfRecordNode(node)->recordKey, &l->recordKey) > 0) {
            VRAKInlineList_addNodeBeforeEA(&writerRW->locatorRecordList, &l->writerListNode, node);
            return;
        }
    }
    VRAKInlineList_addNodeToBackEA(&writerRW->locatorRecordList, &l->writerListNode);
}

} // namespace zeph::commend::detail

/* acknowledgement bookkeeping */

/* Walks the writer's multicastReaderList, then its unicastPendingAckList.
 * Not safe against unlinking the reader just returned. */
struct COMMENDSrWriterServiceRemoteReaderListIterator {
    COMMENDSrWriterServiceWriterRW *writerRW;
    int32_t onMulticastList;
    VRAKInlineListNode *node;
};
/* 1 when the walk starts on multicastReaderList. */
int32_t COMMENDSrWriterServiceRemoteReaderListIterator_initialize(COMMENDSrWriterServiceRemoteReaderListIterator *it,
                                                                  COMMENDSrWriterServiceWriterRW *writerRW) noexcept;
/* The next reader's read-write area, null at the end. */
COMMENDSrWriterServiceRemoteReaderRW *
COMMENDSrWriterServiceRemoteReaderListIterator_next(COMMENDSrWriterServiceRemoteReaderListIterator *it) noexcept;

/* Stores sn as the reader's lowestUnackedSn; a built-in reader of the
 * writer's participant-level topics is told through
 * onFirstUnackedSnChangeByRemoteReader (its failure gives 0). */
int32_t COMMENDWriterService_setRemoteReaderLowestUnackedSn(const COMMENDSrWriterServiceWriterRO *writerRO,
                                                            COMMENDSrWriterServiceWriterRW *writerRW,
                                                            const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
                                                            COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                            const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept;
/* What putting readers on the writer's unicast pending-ack list works
 * with: the writer's areas (the read-write one open), the locator record
 * (null for one reader), the record's previous highest announced number
 * (may be null) and the heartbeat flags to set. The caller's, read only
 * for the call. */
struct COMMENDSrWriterServicePendingAck {
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    COMMENDWriterServiceLocatorRW *locatorRW;
    const VRAKSequenceNumber *previousHighestSnAnnounced;
    int32_t heartbeatPending;
    int32_t virtualHeartbeatPending;
};
inline const COMMENDSrWriterServicePendingAck *
COMMENDSrWriterServicePendingAck_in(const COMMENDSrWriterServicePendingAck &pending) noexcept
{
    return &pending;
}
/* One reader (readerRW given; locatorRW, the SN and the cursor null), or
 * every reader of locatorRW's remoteReaderList through remoteReaderCursor
 * (readerRW null): puts the reader on unicastPendingAckList unless it is
 * on a list already and counts it against firstUnackedSn. For a locator
 * record the heartbeat flags and heartbeatPendingSn of every reader are set;
 * a reader that had acknowledged past previousHighestSnAnnounced (when
 * given) now owes the record's highestSnAnnounced. Stale nodes are
 * skipped. */
int32_t COMMENDWriterService_addRRToUnicastPendingAckList(VRAKCursor *remoteReaderCursor,
                                                          const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
                                                          COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                          const struct COMMENDSrWriterServicePendingAck *pending,
                                                          VRAKWorker *worker) noexcept;
/* The readers of a locator record that a step found in the writer's list
 * of its reader records or reopened under the writer's area (at most the
 * record's first COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX listed): their
 * read-write areas stay valid while the step's caller holds that area. */
struct COMMENDSrWriterServiceOpenedReaders {
    uint32_t count;
    VRAKWeakReference readerWR[COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX];
    COMMENDSrWriterServiceRemoteReaderRW *reader[COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX];
};
/* The locator-record form of addRRToUnicastPendingAckList. A writer with
 * a few reader records finds each reader in its readerRecordList (by the
 * record's recordWR, without resolving the reference); otherwise, and for
 * a reader not found there, the reader is reopened in remoteReaderTable
 * and remoteReaderCursorOf(context) asked for the cursor only when a
 * reopen is refused (null: the step fails, logged by it). Either way a
 * reader no longer in the table is skipped. openedOut (may be null)
 * receives the readers found or reopened under the writer's area. */
int32_t COMMENDWriterService_addLocatorReadersToUnicastPendingAckList(
    VRAKTable *remoteReaderTable, VRAKCursor *(*remoteReaderCursorOf)(void *context), void *context,
    const struct COMMENDSrWriterServicePendingAck *pending, COMMENDSrWriterServiceOpenedReaders *openedOut,
    VRAKWorker *worker) noexcept;
/* After an ACKNACK whose base is not below the reader's lowestUnackedSn:
 * moves the reader's lowestUnackedSn from its locator records (opened as
 * ReaderLocatorRecord opens them: from the writer's list, else through
 * locatorCursor, on "srw writer locator table", started when first needed)
 * and takes a reader that owes nothing sent off unicastPendingAckList.
 * Either out pointer may be null. */
int32_t COMMENDSrWriterService_updateLowestUnackSn(
    VRAKSequenceNumber *highestSnAnnouncedOut, VRAKSequenceNumber *highestVirtualSnAnnouncedOut,
    const COMMENDSrWriterServiceWriterRO *writerRO, COMMENDSrWriterServiceWriterRW *writerRW,
    zeph::commend::detail::LazyCursor &locatorCursor, const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
    COMMENDSrWriterServiceRemoteReaderRW *readerRW, const MIGRtpsBitmap *ackBitmap, VRAKWorker *worker) noexcept;
/* Recomputes firstUnackedSn and the two reader counts from both lists;
 * calls onFirstUnackedSnChange when it moves. Always 1. */
int32_t COMMENDSrWriterService_updateLowestUnackedSnByAll(COMMENDSrWriterServiceWriterRW *writerRW,
                                                          const COMMENDSrWriterServiceWriterRO *writerRO,
                                                          VRAKWorker *worker) noexcept;


/* GAPs */

/* Empties a pending GAP: gapStartSn and the list's base unknown. */
void COMMENDSrWriterService_resetGapState(VRAKSequenceNumber *gapStartSn, MIGRtpsBitmap *gapList) noexcept;
/* The writer-locator record a GAP goes out through: the writer (its
 * areas, the read-write one open), the record and the remote-reader cursor
 * its readers are looked up with. The caller's, read only for the call. */
struct COMMENDSrWriterServiceGapLocator {
    COMMENDSrWriterService *service;
    const uint32_t *writerOid;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const COMMENDWriterServiceLocatorKey *locatorKey;
    COMMENDWriterServiceLocatorRW *locatorRW;
    VRAKCursor *remoteReaderCursor;
};
inline const COMMENDSrWriterServiceGapLocator *
COMMENDSrWriterServiceGapLocator_in(const COMMENDSrWriterServiceGapLocator &locator) noexcept
{
    return &locator;
}
/* The writer and remote reader a repair serves, their areas open. The
 * caller's, read only for the call. */
struct COMMENDSrWriterServiceRepairReader {
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *readerRW;
    const VRAKWeakReference *readerWR;
};
inline const COMMENDSrWriterServiceRepairReader *
COMMENDSrWriterServiceRepairReader_in(const COMMENDSrWriterServiceRepairReader &reader) noexcept
{
    return &reader;
}
/* One synchronous repair pass to one reader: to its destinations or, with
 * multicast, to groupDestination; the HEARTBEAT after it when
 * heartbeatWanted; the requested numbers (repairBitmap from
 * firstRequested) against the writer's last numbers; the writer's and the
 * reader's areas, open. The caller's, read only for the call. */
struct COMMENDSrWriterServiceSyncRepair {
    int32_t multicast;
    int32_t heartbeatWanted;
    const VRAKSequenceNumber *lastSn;
    const VRAKSequenceNumber *lastVirtualSn;
    const VRAKSequenceNumber *firstRequested;
    const MIGRtpsBitmap *repairBitmap;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *readerRW;
    const VRAKWeakReference *groupDestination;
    const ORXNtpTime *now;
};
inline const COMMENDSrWriterServiceSyncRepair *
COMMENDSrWriterServiceSyncRepair_in(const COMMENDSrWriterServiceSyncRepair &repair) noexcept
{
    return &repair;
}
/* Tells every reader behind the record's destination (one GAP to the
 * unknown reader for a multicast record; one per reader, at most eight a
 * message, otherwise) that [gapStart, gapEnd) is irrelevant; gapEnd null
 * means gapStart + 1; the excluded reader (may be null) gets none. With
 * inMessage the caller's open message is finished first and a message to
 * the record's destination is left open. Readers whose records are gone
 * leave the record's list. */
int32_t COMMENDSrWriterService_sendGapToLocator(const struct COMMENDSrWriterServiceGapLocator *gapLocator,
                                                int32_t inMessage, const VRAKSequenceNumber *gapStart,
                                                const VRAKSequenceNumber *gapEnd, const MIGRtpsGuid *excludedReaderGuid,
                                                VRAKWorker *worker) noexcept;
/* The GAP of [highestSnAnnounced + 1, sn) to the record's readers when
 * that range is not empty; highestSnAnnounced is left to the caller. */
int32_t COMMENDSrWriterService_sendLazyGapIfNeeded(const struct COMMENDSrWriterServiceGapLocator *gapLocator,
                                                   const VRAKSequenceNumber *sn, int32_t inMessage,
                                                   const MIGRtpsGuid *excludedReaderGuid, VRAKWorker *worker) noexcept;
/* The remote reader a pending GAP is built for and goes to: the writer's
 * service and areas, the reader's key, areas (readerRO null where the
 * call needs none) and GUID, the destinations the message goes to (the
 * group destination with multicast) and the calling worker. The caller's,
 * read only for the call. */
struct COMMENDSrWriterServiceGapReader {
    COMMENDSrWriterService *service;
    int32_t destinationCount;
    const VRAKWeakReference *destinations;
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const MIGRtpsGuid *readerGuid;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *readerRW;
    int32_t multicast;
    VRAKWorker *worker;
};
inline const COMMENDSrWriterServiceGapReader *
COMMENDSrWriterServiceGapReader_in(const COMMENDSrWriterServiceGapReader &reader) noexcept
{
    return &reader;
}
/* Adds the pending GAP, its list cut after its last set bit, addressed to
 * readerGuid; begins a message to the destinations first when
 * *messageStarted is 0 (then sets it), uses the caller's open message when
 * messageStarted is null. Leaves the pending state to the caller. */
int32_t COMMENDSrWriterService_sendGapToRR(int32_t *gapSizeOut, int32_t *messageStarted,
                                           const VRAKSequenceNumber *gapStartSn, const MIGRtpsBitmap *gapList,
                                           const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept;
/* Adds [first, next) to the pending GAP (ranges come in increasing order);
 * a range that does not fit sends the pending GAP first (*gapSizeOut its
 * size, else 0) and starts a new one. */
int32_t COMMENDSrWriterService_updateGapState(int32_t *gapSizeOut, int32_t *messageStarted,
                                              VRAKSequenceNumber *gapStartSn, MIGRtpsBitmap *gapList,
                                              const VRAKSequenceNumber *first, const VRAKSequenceNumber *next,
                                              const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept;
/* At the end of a repair pass with a GAP pending: from *next on, finds the
 * next sample relevant to the reader (not directed elsewhere, not filtered
 * out) and widens the pending GAP up to it; a GAP that no longer fits is
 * sent and a new one started. *next ends on that sample, or one past the
 * last requested; the search stops at the first number beyond the
 * writer's last one, which the GAP never covers (a sample written later
 * must not reach the reader as irrelevant). */
int32_t COMMENDSrWriterService_findNextRelevantForGap(VRAKSequenceNumber *next, VRAKSequenceNumber *gapStartSn,
                                                      MIGRtpsBitmap *gapList, int32_t *messageStarted,
                                                      const ORXNtpTime *now, int32_t encapsulationIndex,
                                                      const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept;
/* The last SN and virtual SN announced to the reader: the writer's last
 * ones without pushOnWrite, else the maximum over the reader's locator
 * records (multicast when it has one; opened as ReaderLocatorRecord opens
 * them), 0 when it has none. A record that no longer resolves is logged and
 * skipped. */
int32_t COMMENDSrWriterService_getHighestSnAnnounced(VRAKSequenceNumber *snOut, VRAKSequenceNumber *virtualSnOut,
                                                     int32_t pushOnWrite,
                                                     const COMMENDSrWriterServiceWriterRW *writerRW,
                                                     zeph::commend::detail::LazyCursor &locatorCursor,
                                                     const COMMENDSrWriterServiceRemoteReaderRW *readerRW) noexcept;


/* destination walk */

enum COMMENDSrWriterServiceLocatorIteratorMode {
    COMMEND_SRW_WALK_DIRECTED = 0,
    COMMEND_SRW_WALK_ALL = 1,
    COMMEND_SRW_WALK_FILTERED_LISTS = 2,
    COMMEND_SRW_WALK_MULTICAST = 3
};

/* The writer-locator records one write goes to (caller memory). The
 * record yielded last stands under locatorCursor. */
struct COMMENDSrWriterServiceLocatorIterator {
    int32_t mode;
    VRAKCursor *locatorCursor;
    VRAKCursor *remoteReaderCursor;
    int32_t endReached;
    uint32_t size;
    uint32_t position;
    /* The current reader's unicast locators; only the first size are set. */
    VRAKWeakReference locatorRefs[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    uint32_t writerOid;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const VRAKInlineList *readerListA;
    const VRAKInlineList *readerListB;
    VRAKInlineListNode *currentNode;
    int32_t currentInListA;
    int32_t multicastPhaseDone;
    /* Zero and null except for a directed write of the writer 0xFF0202C3. */
    MIGRtpsGuid readerGuid;
    MIGGeneratorSecurityRemoteEndpoint *readerSecurityHandles;
};

/* mode is a COMMENDSrWriterServiceLocatorIteratorMode; a directed walk
 * whose reader is unknown or reached by multicast becomes a multicast
 * walk. Readers without unicast locators met on the way are put on the
 * writer's pending-acknowledgement list. 0 when a reader record cannot be
 * read. */
int32_t COMMENDSrWriterServiceLocatorIterator_initialize(
    COMMENDSrWriterServiceLocatorIterator *it, int32_t mode, const MIGRtpsGuid *directedGuid, VRAKCursor *locatorCursor,
    VRAKCursor *remoteReaderCursor, const COMMENDSrWriterServiceWriterRO *writerRO,
    COMMENDSrWriterServiceWriterRW *writerRW, uint32_t writerOid, const VRAKInlineList *readerListA,
    const VRAKInlineList *readerListB, VRAKWorker *worker) noexcept;
/* 1 with *endReached 0 and the locator cursor on the next record, or with
 * *endReached 1 when none is left (it stays so); 0 on failure. */
int32_t COMMENDSrWriterServiceLocatorIterator_next(COMMENDSrWriterServiceLocatorIterator *it, int32_t *endReached,
                                                   VRAKWorker *worker) noexcept;

/* repairs */
/* Asks the presentation layer for the sample of sn, the one way every
 * repair and the agent call onDataRequest: *next comes back as the next
 * available sequence number after sn (unchanged when none); filterResult
 * (two words, may be null) as the listener fills it; now and
 * lateJoinerSn may be null. */
int32_t COMMENDSrWriterService_requestSample(const COMMENDSrWriterServiceWriterRO *writerRO,
                                             COMMENDSrWriterServiceWriterRW *writerRW, MIGGeneratorSample **sampleOut,
                                             int32_t *foundOut, const VRAKSequenceNumber *sn, VRAKSequenceNumber *next,
                                             const VRAKSequenceNumber *lateJoinerSn, int32_t filterIndex,
                                             uint32_t *filterResult, const ORXNtpTime *now,
                                             const MIGRtpsGuid *readerVirtualGuid, VRAKWorker *worker) noexcept;
int32_t COMMENDSrWriterService_returnSampleLoan(const COMMENDSrWriterServiceWriterRO *writerRO,
                                                COMMENDSrWriterServiceWriterRW *writerRW, MIGGeneratorSample *sample,
                                                int32_t encapsulationIndex, VRAKWorker *worker) noexcept;
int32_t COMMENDSrWriterService_getLocatorSerializedData(MIGGeneratorSample *sample,
                                                        const COMMENDWriterServiceLocatorRW *locatorRW,
                                                        const COMMENDSrWriterServiceWriterRO *writerRO,
                                                        COMMENDSrWriterServiceWriterRW *writerRW,
                                                        VRAKWorker *worker) noexcept;
void COMMENDSrWriterService_returnLocatorsSerializedData(MIGGeneratorSample *sample,
                                                         const COMMENDSrWriterServiceWriterRO *writerRO,
                                                         COMMENDSrWriterServiceWriterRW *writerRW,
                                                         VRAKWorker *worker) noexcept;
/* One repair pass to one reader's destinations (or to the group
 * destination when multicast is set). bytesRepaired may be null. Only a
 * sample the history no longer holds, one filtered out for the reader or
 * one written for another reader becomes part of a GAP; a held sample
 * that cannot be serialized now is left out (no GAP), and the reader asks
 * for it again. */
int32_t COMMENDSrWriterService_sendSyncRepairData(COMMENDSrWriterService *service, int64_t *bytesRepaired,
                                                  const struct COMMENDSrWriterServiceSyncRepair *repair,
                                                  VRAKWorker *worker) noexcept;
/* Prepares one reader's repair (group or own NACK set) and runs it. What
 * the byte budget keeps out of a synchronous pass of the reader's own set
 * goes back into its nackBitmap, and the resend event is posted to serve it
 * (carryRepairOver). */
int32_t COMMENDSrWriterService_sendRepairSample(COMMENDSrWriterService *service,
                                                COMMENDSrWriterServiceDestinationArray *destinations,
                                                const MIGRtpsBitmap *nackBitmap, int64_t *bytesRepaired,
                                                const struct COMMENDSrWriterServiceRepairReader *reader,
                                                const ORXNtpTime *now, VRAKWorker *worker) noexcept;
/* The repair of an asynchronous writer: repair-sample jobs on the agents
 * of the pass's locator records; GAPs and the HEARTBEAT go inline. A
 * message it begins is always finished before it returns. Exhausted job
 * resources end it without error (the reader asks again), and so does a
 * held sample that cannot be serialized now (no GAP for it). A reader that
 * wants a heartbeat gets one even when nothing was scheduled or sent for
 * it (the agent sends the one that follows scheduled repairs). */
int32_t COMMENDSrWriterService_sendAsyncRepairData(
    COMMENDSrWriterService *service, const VRAKWeakReference *readerWR,
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey, COMMENDSrWriterServiceRemoteReaderRW *readerRW,
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO, COMMENDSrWriterServiceWriterRW *writerRW,
    const COMMENDSrWriterServiceWriterRO *writerRO, VRAKCursor *locatorCursor, int32_t locatorCount,
    const VRAKWeakReference *locatorWRs, COMMENDSrWriterServiceDestinationArray *destinations, int32_t destinationCount,
    const VRAKSequenceNumber *lastSn, const VRAKSequenceNumber *lastVirtualSn, const MIGRtpsBitmap *repairBitmap,
    int64_t *bytesRepaired, const ORXNtpTime *now, int32_t heartbeatWanted, int32_t multicast,
    VRAKWorker *worker) noexcept;
/* One NACK_FRAG entry. *handled: the failure needs no further report;
 * *skip (may be null): drop the other waiting entries of sn. A held sample
 * that cannot be serialized now gets no GAP (1, *handled): the reader asks
 * again. The entry's first fragment goes whatever *bytesRepaired already
 * holds (samples repaired before it by the same event); the byte budget
 * cuts only what follows it. */
int32_t COMMENDSrWriterService_sendRepairDataFragments(
    COMMENDSrWriterService *service, int32_t *handled, COMMENDSrWriterServiceWriterRW *writerRW,
    COMMENDSrWriterServiceRemoteReaderRW *readerRW, const MIGRtpsBitmap *fragments,
    COMMENDSrWriterServiceDestinationArray *destinations, int64_t *bytesRepaired, int32_t *skip,
    const COMMENDSrWriterServiceWriterRO *writerRO, const COMMENDSrWriterServiceRemoteReaderRO *readerRO,
    const VRAKWeakReference *readerWR, const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
    const VRAKSequenceNumber *sn, const ORXNtpTime *now, VRAKWorker *worker) noexcept;
/* acknowledgement processing, heartbeat events, send window */

namespace zeph::commend::detail {

/* The count a HEARTBEAT or ACKNACK carries is a serial number: it wraps as
 * the wire's does instead of overflowing. */
inline int32_t nextSerial(int32_t count) noexcept { return (int32_t)((uint32_t)count + 1u); }

/* Counts one message sent to a reader (a kind of
 * COMMEND_SRW_STATS_*) into the writer's and the reader's blocks and into
 * the reader's unicast destinations' blocks. */
void countSent(COMMENDSrWriterService *service, COMMENDSrWriterServiceWriterRW *writer,
               COMMENDSrWriterServiceRemoteReaderRW *reader, uint32_t kind, int64_t bytes, VRAKWorker *worker) noexcept;

/* "DW", "DR" or "DP" from the kind bits of an entity id. */
const char *endpointKindText(uint32_t entityId) noexcept;

/* What a remote reader's interpreter row keeps in its storage: the reader
 * record's weak reference and the writer's exclusive area that the record
 * lives under, with a use of that area that the row holds (given back by
 * srwReleaseListenerRefs when the interpreter frees the row): while a parse
 * stands on the row the area is allocated, so the submessage listener may
 * enter it and reopen the reader's record without the reader cursor. A row
 * whose area is null (a storage holding the reference only) is served
 * through the cursor. */
struct SrwListenerRefs {
    VRAKWeakReference reader;
    VRAKExclusiveArea *area;
};
static_assert(sizeof(SrwListenerRefs) <= MIG_INTERPRETER_LISTENER_STORAGE_SIZE,
              "listener storage holds the references");

/* The interpreter frees a remote reader's row: the row's use of the area is
 * given back (a lock-free atomic, so the interpreter's area may be held). */
void srwReleaseListenerRefs(MIGInterpreter *interpreter, const MIGInterpreterListenerStorage *storage,
                            VRAKWorker *worker) noexcept;

/* What the writer's submessage listener has found and opened for the
 * submessage being handled: the reader's record (reopened under the
 * writer's area, or positioned by the reader cursor, its read-write area
 * open either way), the writer's (likewise), the group cursor when the
 * reader has a group, and the worker's destination array. The handlers of
 * the submessage kinds take it whole. */
struct ReceivedSubmessage {
    COMMENDSrWriterService *service;
    MIGInterpreterContext *context;
    const ORXNtpTime *now;
    int32_t length; /* of the whole submessage, for the statistics */
    VRAKWorker *worker;
    CursorScope *scope;
    VRAKCursor *readerCursor;   /* null when the reader's record was reopened */
    VRAKWeakReference readerWR; /* the reader record's, as registered */
    VRAKCursor *writerCursor;
    VRAKCursor *groupCursor; /* null when the reader has no group */
    COMMENDSrWriterServiceDestinationArray *destinations;
    VRAKTableKeptRecord *keptRecords; /* the worker's ackRecords; null: reopen without them */
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *reader;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writer;
    int32_t heartbeatKind;
};

/* An event's activity description: its format and up to five parameters
 * (pointers to texts are passed as their address). The caller's, read only
 * for the call. */
struct COMMENDSrWriterServiceActivity {
    const char *activityFormat;
    const uint64_t *parameters;
    int32_t parameterCount;
};
inline const COMMENDSrWriterServiceActivity *
COMMENDSrWriterServiceActivity_in(const COMMENDSrWriterServiceActivity &activity) noexcept
{
    return &activity;
}
/* Posts an event with its activity description. */
bool postEventWithActivity(COMMENDSrWriterService *service, const ORXNtpTime *time, const ORXNtpTime *snooze,
                           COMMENDSrWriterServiceEventListener *listener, const void *cookie, int32_t cookieLength,
                           const struct COMMENDSrWriterServiceActivity *activity) noexcept;

/* Whether a reader's count about to be accepted (kind: "ACKNACK" or
 * "NACK_FRAG", last: the last one taken) may be: a count far ahead of the
 * last one is taken only from the address the reader's counts came from
 * (else anyone who knows the reader's GUID could make every real count
 * after it look old). A refused one is counted and logged, rate-limited. */
bool srwCountFromReader(ReceivedSubmessage &m, uint32_t last, uint32_t count, const char *kind,
                        const char *method) noexcept;

/* The ACKNACK kinds (ACKNACK, ACK_BATCH, ACK_SESSION). */
void onAckNack(ReceivedSubmessage &m) noexcept;
/* The NACK_FRAG and APP_ACK kinds, after the listener's entry.
 * NACK_FRAG: a request that waits for the resend event is added to the
 * waiting entry of its sample (the union of both, none clearing another's
 * bits); with the fragments-to-send pool exhausted it is merged into any
 * entry of the sample that can hold it, else dropped (logged). A request
 * for a sample that needs no fragments, or whose set is inconsistent with
 * the sample, is dropped with one log line and no further error.
 * APP_ACK: the record is zeroed and checked whole (every entry and
 * interval within the body) before anything is told; a malformed one is
 * dropped with a warning, reaching neither the presentation layer nor the
 * reader's confirmation. A begun APP_ACK_CONF message is always finished. */
void onNackFrag(ReceivedSubmessage &m) noexcept;
void onAppAck(ReceivedSubmessage &m) noexcept;

/* A reader without positive acknowledgements asked for samples again:
 * when adaptation is on and its interval passed, keep samples longer (up to
 * the maximum) and tell the presentation layer. false when that fails
 * (logged with method). */
bool growKeepDuration(const COMMENDSrWriterServiceWriterRO *writerRO, COMMENDSrWriterServiceWriterRW *writerRW,
                      const ORXNtpTime *now, const char *method, VRAKWorker *worker) noexcept;

/* COMMENDSrWriterService_sendSyncRepairData, also giving in *rest (when
 * not null) what the byte budget kept out of the pass: the requested
 * numbers it did not reach, bit 1 = requested, bit count 0 when the pass
 * went to its end. */
int32_t sendSyncRepairDataWithRest(COMMENDSrWriterService *service, int64_t *bytesRepaired,
                                   const struct COMMENDSrWriterServiceSyncRepair *repair, MIGRtpsBitmap *rest,
                                   VRAKWorker *worker) noexcept;

/* One reader's repair that the byte budget cut short, with the reader's
 * records open (its read-write area and the writer's held). */
struct CutRepair {
    COMMENDSrWriterService *service;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *readerRW;
    uint32_t writerOid;
    VRAKWeakReference readerWR;
    MIGRtpsBitmap rest; /* what the pass left, as sendSyncRepairDataWithRest gives it */
};

/* The rest of a cut repair goes back into the reader's nackBitmap, wanting
 * a HEARTBEAT as a request does, and the resend event is posted to serve it
 * after the response delay the activity listener draws (at once without
 * one), rather than when the reader asks again. Nothing happens when
 * nothing was cut. false when the event cannot be posted (logged with
 * method; the rest then waits in nackBitmap for the reader's next NACK). */
bool carryRepairOver(CutRepair &cut, const ORXNtpTime *now, const char *method, VRAKWorker *worker) noexcept;

} // namespace zeph::commend::detail


/* remote readers, their destinations and locator records */

/* The candidates of one assertion (COMMENDRemoteReaderCandidates, on the
 * caller's stack) from the property; 0 when the writer's plug-in pool is
 * empty. */
struct COMMENDRemoteReaderCandidates;
int32_t COMMENDSrWriterService_getCandidateRemoteReaderLocatorsFromProperty(
    COMMENDSrWriterService *service, COMMENDRemoteReaderCandidates *candidatesOut,
    const COMMENDSrWriterServiceWriterRO *writerRO, const COMMENDSrWriterServiceRemoteReaderProperty *property,
    const MIGRtpsGuid *remoteReaderGuid, VRAKWorker *worker) noexcept;
/* Finds or inserts the (writer, destination) stats-locator record; a found
 * one gains a reference when countReference is 1. */
int32_t COMMENDSrWriterService_assertStatsLocator(VRAKWeakReference *statsLocatorWROut,
                                                  COMMENDSrWriterServiceStatsLocatorRW **statsLocatorRWOut,
                                                  uint32_t writerOid, const COMMENDSrWriterServiceWriterRO *writerRO,
                                                  const VRAKWeakReference *destinationWR,
                                                  VRAKCursor *statsLocatorCursor, int32_t countReference) noexcept;
/* Drops one reference of the stats-locator record (removing it at 0). */
int32_t COMMENDSrWriterService_removeStatsLocator(uint32_t writerOid, const VRAKWeakReference *destinationWR,
                                                  VRAKCursor *statsLocatorCursor) noexcept;
/* The local writer a destination or remote-reader call works on: its
 * service, object id and areas (the read-write one open; writerRO may be
 * null where the call needs none) and the calling worker. The caller's,
 * read only for the call. */
struct COMMENDSrWriterServiceOpenedWriter {
    COMMENDSrWriterService *service;
    uint32_t writerOid;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    VRAKWorker *worker;
};
/* What a destination's designated encapsulation is worked out from: the
 * writer's areas, the remote reader, the destination's locator record
 * (locatorWR; null where none is kept), locator and candidate. The caller's,
 * read only for the call. */
struct COMMENDSrWriterServiceDesignation {
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const MIGRtpsGuid *remoteReaderGuid;
    const VRAKWeakReference *locatorWR;
    const ORXNetioLocator *locator;
    const COMMENDRemoteReaderCandidate *destination;
};
inline const COMMENDSrWriterServiceDesignation *
COMMENDSrWriterServiceDesignation_in(const COMMENDSrWriterServiceDesignation &designation) noexcept
{
    return &designation;
}
/* The address of a record built in the argument list, which lives to the end
 * of the full expression that makes the call. */
inline const COMMENDSrWriterServiceOpenedWriter *
COMMENDSrWriterServiceOpenedWriter_in(const COMMENDSrWriterServiceOpenedWriter &opened) noexcept
{
    return &opened;
}
int32_t COMMENDSrWriterService_assertUnicastLocator(VRAKWeakReference *locatorWROut,
                                                    const COMMENDSrWriterServiceRemoteReaderRO *readerRO,
                                                    COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                    const VRAKWeakReference *destinationWR,
                                                    COMMENDSrWriterServiceStatsLocatorRW *statsLocatorRW,
                                                    VRAKCursor *locatorCursor,
                                                    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
int32_t COMMENDSrWriterService_assertMulticastLocator(VRAKWeakReference *locatorWROut,
                                                      COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                      const VRAKWeakReference *destinationWR,
                                                      COMMENDSrWriterServiceStatsLocatorRW *statsLocatorRW,
                                                      VRAKCursor *locatorCursor,
                                                      const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
/* Adds the reader to the unicast record's filter slots (while one is free),
 * its filtered count (only for a slotted reader with a filter) and its
 * reader list. */
int32_t COMMENDSrWriterService_addRemoteReaderToUnicastLocator(COMMENDSrWriterService *service,
                                                               const VRAKWeakReference *remoteReaderWR,
                                                               const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                               const VRAKWeakReference *locatorWR,
                                                               VRAKCursor *locatorCursor) noexcept;
int32_t COMMENDSrWriterService_removeRemoteReaderUnicastLocator(
    const VRAKWeakReference *destinationWR, const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
    VRAKCursor *remoteReaderCursor, VRAKCursor *locatorCursor,
    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
int32_t COMMENDSrWriterService_removeRemoteReaderMulticastLocator(
    const VRAKWeakReference *destinationWR, const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
    VRAKCursor *locatorCursor, const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
/* The stats-locator reference, then one sender reference of the
 * destination (through the facade, with the group it was added with). */
int32_t COMMENDSrWriterService_removeDestination(const VRAKWeakReference *destinationWR,
                                                 const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                 VRAKCursor *statsLocatorCursor, int32_t isMulticast,
                                                 const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
int32_t COMMENDSrWriterService_assertGroup(VRAKWeakReference *groupWROut, int32_t *existedOut,
                                           const COMMENDWriterServiceGroupKey *groupKey,
                                           const COMMENDSrWriterServiceWriterRO *writerRO,
                                           COMMENDSrWriterServiceWriterRW *writerRW, VRAKCursor *groupCursor,
                                           VRAKExclusiveArea *writerEA) noexcept;
/* Removes the writer's group of a multicast destination once no multicast
 * writer-locator record of the destination is left: a destination that
 * goes and comes back is a new destination (a new reference), so its old
 * group would never be found again. */
int32_t COMMENDSrWriterService_removeGroupIfUnused(uint32_t writerOid, const COMMENDSrWriterServiceWriterRO *writerRO,
                                                   const VRAKWeakReference *groupWR,
                                                   const VRAKWeakReference *destinationWR, VRAKCursor *groupCursor,
                                                   VRAKCursor *locatorCursor) noexcept;
/* The designated encapsulation of a destination (see the destinations
 * file); the unreachable case is reported, not failed. */
int32_t COMMENDSrWriterService_calculateDesignatedEncapsulationUnicast(
    int16_t *encapsulationOut, uint32_t *encapsulationIndexOut,
    const struct COMMENDSrWriterServiceDesignation *designation, VRAKCursor *locatorCursor,
    VRAKWorker *worker) noexcept;
int32_t COMMENDSrWriterService_calculateDesignatedEncapsulationMulticast(
    int16_t *encapsulationOut, uint32_t *encapsulationIndexOut,
    const struct COMMENDSrWriterServiceDesignation *designation, VRAKCursor *locatorCursor,
    VRAKWorker *worker) noexcept;
void COMMENDSrWriterService_calculateDesignatedEncapsulationUnicastForMulticastReader(
    int16_t *encapsulationOut, uint32_t *encapsulationIndexOut,
    const struct COMMENDSrWriterServiceDesignation *designation, VRAKWorker *worker) noexcept;
/* The cursors and areas a replacement of a known reader's destinations
 * works with. */
struct COMMENDSrWriterServiceDestinationContext {
    COMMENDSrWriterService *service;
    uint32_t writerOid;
    const COMMENDSrWriterServiceWriterRO *writerRO;
    COMMENDSrWriterServiceWriterRW *writerRW;
    const MIGRtpsGuid *remoteReaderGuid;
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO;
    COMMENDSrWriterServiceRemoteReaderRW *readerRW;
    VRAKCursor *remoteReaderCursor;
    VRAKCursor *groupCursor;
    VRAKCursor *locatorCursor;
    VRAKCursor *statsLocatorCursor;
    VRAKExclusiveArea *writerEA;
    VRAKWorker *worker;
};
int32_t
COMMENDSrWriterService_updateRemoteReaderMulticastLocators(const COMMENDSrWriterServiceDestinationContext *context,
                                                           COMMENDRemoteReaderCandidates *candidates,
                                                           const VRAKSequenceNumber *highestSnAnnounced) noexcept;
int32_t
COMMENDSrWriterService_updateRemoteReaderUnicastLocators(const COMMENDSrWriterServiceDestinationContext *context,
                                                         COMMENDRemoteReaderCandidates *candidates) noexcept;
int32_t
COMMENDSrWriterService_resetHighestSnAnnounced(VRAKCursor *locatorCursor, const MIGRtpsGuid *remoteReaderGuid,
                                               COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                               const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;
/* Removes the record on which remoteReaderCursor stands (the caller locked
 * the remote-reader, locator and stats-locator tables and holds the
 * writer's read-write area); failures are logged. */
void COMMENDSrWriterService_removeRemoteReaderWithCursor(
    VRAKCursor *remoteReaderCursor, VRAKCursor *locatorCursor, VRAKCursor *statsLocatorCursor,
    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept;

/* Merges a stored and a new sequence-number set into result (which may be
 * either): the lower-based one is taken whole and the other merged into
 * it, unless the new set starts past the stored set's end, when it alone
 * is kept. */
void COMMENDSrWriterService_mergeSnSets(MIGRtpsBitmap *result, const MIGRtpsBitmap *stored,
                                        const MIGRtpsBitmap *newSet) noexcept;

#endif /* commend_srw_SrWriterService_impl_h */
