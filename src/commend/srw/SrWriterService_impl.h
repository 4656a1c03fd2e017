/* What the reliable writer service's own files share: the table names in
 * lock order, the cursor scope that enforces that order, and small helpers
 * over the writer record. Not installed; no C linkage. */
#ifndef commend_srw_SrWriterService_impl_h
#define commend_srw_SrWriterService_impl_h

#include "commend/CommendLog.h"
#include "commend/srw/SrWriterService.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

#define SRW_LOG(LEVEL, METHOD, TMPL, ...) \
    COMMENDLog_msg((LEVEL), COMMEND_SUBMODULE_MASK_SRW, (METHOD), (TMPL), ##__VA_ARGS__)
#define SRW_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...) \
    COMMENDLog_paramMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRW, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace srw {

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
               const void *cookie, int32_t cookieLength, const char *activityFormat, uint64_t activityParameter) noexcept;

/* now + period, infinite when either is. 0 when the clock fails. */
bool timeFromNow(COMMENDSrWriterService *service, ORXNtpTime *out, const ORXNtpTime *period) noexcept;

/* The smaller of two durations. */
inline ORXNtpTime smaller(const ORXNtpTime &a, const ORXNtpTime &b) noexcept
{
    return ORXNtpTime_compare(&a, &b) <= 0 ? a : b;
}

} // namespace srw

#endif /* commend_srw_SrWriterService_impl_h */
