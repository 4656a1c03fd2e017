/* What the best-effort writer service's files share: table names, the log
 * shorthand, cursor starting and finishing, group keys, weak-reference and
 * time helpers, and the statistics updates. */
#ifndef commend_bew_BeWriterService_impl_h
#define commend_bew_BeWriterService_impl_h

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "log/common/LogTemplates.h"
#include "netio/sender/Sender.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

/* The local writer a remote-reader, group or send call of the best-effort
 * writer works on: its service, object id and areas (the read-write one
 * open) and the calling worker. The caller's, read only for the call. */
struct COMMENDBeWriterServiceOpenedWriter {
    COMMENDBeWriterService *service;
    uint32_t writerOid;
    const COMMENDLocalWriterRO *writerRO;
    COMMENDBeWriterServiceWriterRW *writerRW;
    VRAKWorker *worker;
};
/* The address of a record built in the argument list, which lives to the end
 * of the full expression that makes the call. */
inline const COMMENDBeWriterServiceOpenedWriter *
COMMENDBeWriterServiceOpenedWriter_in(const COMMENDBeWriterServiceOpenedWriter &opened) noexcept
{
    return &opened;
}

namespace zeph::commend::detail {

constexpr int32_t UNICAST_MAX = COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX;
constexpr int32_t LISTED_MAX = COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX;


constexpr const char *WRITER_TABLE = "bew writer";
constexpr const char *REMOTE_READER_TABLE = "bew remote reader";
constexpr const char *GROUP_TABLE = "bew group";

#define BEW_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_BEW, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
/* The level bit of the asynchronous jobs' sample-priority trace. */
#define BEW_LOG_BIT_SAMPLE_PRIORITY 0x80u
#define BEW_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                        \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_BEW, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* "!goto key %s" with the key formatted as the format says. */
inline void logGotoKeyFailure(const char *method, const char *format, ...) noexcept ORX_PRINTF_LIKE(2, 3);
inline void logGotoKeyFailure(const char *method, const char *format, ...) noexcept
{
    char text[96];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    BEW_LOG(ORX_LOG_BIT_ERROR, NULL, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
}

/* Positions the cursor on the (writer, reader) record; logs the key when
 * there is none. */
inline bool gotoRemoteReader(VRAKCursor *readers, uint32_t writerOid, const MIGRtpsGuid &guid,
                             const char *method) noexcept
{
    const COMMENDBeWriterServiceRemoteReaderKey key{writerOid, guid};
    if (VRAKCursor_gotoKeyEqual(readers, nullptr, &key)) return true;
    logGotoKeyFailure(method, "0x%08X,0x%08X,0x%08X,0x%08X,0x%08X", writerOid, guid.hostId, guid.appId, guid.instanceId,
                      guid.objectId);
    return false;
}

/* Up to four cursors of one operation, finished in reverse order of
 * starting on every path (finish also leaves the table and record areas
 * the cursor still holds). */
struct CursorStack {
    /* Entries 0..count-1 hold the started cursors; the rest are never read. */
    VRAKCursor *cursors[6];
    int count = 0;
    CursorStack() = default;
    CursorStack(const CursorStack &) = delete;
    CursorStack &operator=(const CursorStack &) = delete;
    ~CursorStack()
    {
        while (count > 0) {
            VRAKCursor_finish(cursors[--count]);
        }
    }
    /* Starts one (and locks its table when asked); null (logged) on failure. */
    VRAKCursor *start(VRAKCursorPerWorker *perWorker, const char *table, bool lock, const char *method,
                      VRAKWorker *worker) noexcept
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
            return nullptr;
        }
        cursors[count++] = cursor;
        if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
            return nullptr;
        }
        return cursor;
    }
};

inline VRAKWeakReference nullWR() noexcept { return VRAKWeakReference{nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0}; }
inline bool isNullWR(const VRAKWeakReference &wr) noexcept
{
    return wr.manager == nullptr && wr.slot == VRAK_WEAK_REFERENCE_SLOT_NONE;
}
inline bool sameWR(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return VRAKWeakReference_compare(&a, &b) == 0;
}

inline COMMENDBeWriterService *self(COMMENDWriterService *service) noexcept
{
    return reinterpret_cast<COMMENDBeWriterService *>(service);
}

/* The head group key of a writer sorts before every other group of it. */
inline COMMENDWriterServiceGroupKey headGroupKey(uint32_t writerOid) noexcept
{
    return COMMENDWriterServiceGroupKey{writerOid, -1, nullWR(), 0};
}

/* Largest message the destination's send resources take. */
inline bool destinationSizeMax(COMMENDBeWriterService *s, int32_t *sizeOut, const VRAKWeakReference &destination,
                               VRAKWorker *worker) noexcept
{
    int32_t gather = 0;
    return ORXNetioSender_queryLeastCommonCapability(s->parent.facade->sender, sizeOut, &gather, nullptr, &destination,
                                                     1, worker) != 0;
}

inline bool groupKeyOf(COMMENDBeWriterService *s, COMMENDWriterServiceGroupKey *key, uint32_t writerOid,
                       const VRAKWeakReference &destination, int32_t multicast, VRAKWorker *worker) noexcept
{
    key->writerOid = writerOid;
    key->destination = destination;
    key->multicast = multicast;
    return destinationSizeMax(s, &key->destinationMessageSizeMax, destination, worker);
}

inline bool isZeroGuid(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

inline int32_t compareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}
inline VRAKSequenceNumber plusOne(const VRAKSequenceNumber &sn) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1);
}

inline int64_t saturatingAdd(int64_t a, int64_t b) noexcept
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}

/* Statistics movements (the bits of the matched-statistics update). */
constexpr int32_t STATS_GAP = 0x1;
constexpr int32_t STATS_PUSHED = 0x2;
constexpr int32_t STATS_FILTERED = 0x4;
constexpr int32_t STATS_PUSHED_BYTES = 0x100;
constexpr int32_t STATS_PUSHED_COUNT = 0x400;
constexpr int32_t STATS_FRAGMENTS = 0x2000;

/* Applies the bits to any of the three statistics records; they share the
 * positions of the counters this service keeps, except the fragment pair,
 * whose place the caller gives. */
template <typename Stats>
inline void applyStats(Stats *st, int32_t bits, int64_t bytes, int64_t fragments) noexcept
{
    if (bits & (STATS_PUSHED | STATS_PUSHED_COUNT)) {
        ++st->samplesPushedCount;
        ++st->samplesPushedCountChange;
    }
    if (bits & (STATS_PUSHED | STATS_PUSHED_BYTES)) {
        st->samplesPushedBytes += bytes;
        st->samplesPushedBytesChange += bytes;
    }
    if (bits & STATS_GAP) {
        ++st->gapsSentCount;
        ++st->gapsSentCountChange;
        st->gapsSentBytes += bytes;
        st->gapsSentBytesChange += bytes;
    }
    if (bits & STATS_FILTERED) {
        ++st->samplesFilteredCount;
        ++st->samplesFilteredCountChange;
    }
    if (bits & STATS_FRAGMENTS) {
        st->fragmentsPushedCount = saturatingAdd(st->fragmentsPushedCount, fragments);
        st->fragmentsPushedBytes = saturatingAdd(st->fragmentsPushedBytes, bytes);
    }
}

/* The matched-statistics update: the bits go to every listed reader of the
 * group (remote-reader cursor 2 when none is given). */
bool updateRemoteReadersFromGroup(COMMENDBeWriterService *s, const COMMENDBeWriterServiceGroupRW *group, int32_t bits,
                                  int64_t bytes, int64_t fragments, VRAKCursor *readerCursor,
                                  VRAKWorker *worker) noexcept;

/* Sends a liveliness HEARTBEAT to each batch of the destinations. */
bool sendLivelinessHeartbeats(const VRAKWeakReference *destinations, int32_t count, const char *method,
                              const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept;

/* Whether the group is owed a GAP before the sample: GAPs are on and the
 * group's last sequence number is not the one just before the sample's. */
inline bool lazyGapDue(const COMMENDLocalWriterRO *ro, const COMMENDBeWriterServiceGroupRW *group,
                       const MIGGeneratorSample *sample) noexcept
{
    return ro->gapEnabled != 0 && compareSn(sample->sn, plusOne(group->lastSn)) > 0;
}

/* The GAP a group gets for sequence numbers it never received (none when
 * lazyGapDue says so; readerCursor is used only for a GAP). */
bool sendLazyGap(const COMMENDWriterServiceGroupKey *groupKey, COMMENDBeWriterServiceGroupRW *group,
                 VRAKCursor *readerCursor, const MIGGeneratorSample *sample,
                 const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept;

/* The data of a writer's job group (its key): the writer, then the
 * service its completions go to. */
} // namespace zeph::commend::detail
struct COMMENDBeWriterServiceJobGroupData {
    VRAKWeakReference writer;
    COMMENDBeWriterService *service;
};
namespace zeph::commend::detail {

/* Schedules the written sample's job on the group's agent; false (logged)
 * when the agent refused it. */
bool scheduleJob(COMMENDBeWriterService *s, const COMMENDBeWriterServiceWriterRW *rw, uint32_t writerOid,
                 const COMMENDBeWriterServiceGroupRW *group, ORXEventJobDispatcherDefinedJob *job,
                 const MIGGeneratorSample *sample, int32_t index, bool fragmented, const ORXNtpTime *jobTime,
                 const char *method, VRAKWorker *worker) noexcept;

/* Finalizes a job defined by write; *completed (with the job's sequence
 * number) when that destroyed the job, which no group had scheduled. */
bool finalizeJob(COMMENDBeWriterService *s, ORXEventJobDispatcherDefinedJob *job,
                 const ORXEventJobDispatcherGroup *group, VRAKSequenceNumber *completedOut, bool *completed,
                 VRAKWorker *worker) noexcept;

/* Takes the reader out of the group's listed readers. */
void removeGroupReader(COMMENDBeWriterServiceGroupRW *group, const COMMENDBeWriterServiceRemoteReaderRW *reader,
                       const VRAKWeakReference &readerWR) noexcept;

/* Gives every node of the group's reader list back to the pool. */
void releaseGroupReaders(COMMENDBeWriterService *s, COMMENDBeWriterServiceGroupRW *group) noexcept;

} // namespace zeph::commend::detail

#endif /* commend_bew_BeWriterService_impl_h */
