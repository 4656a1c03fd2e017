/* Dropping what the service built on an unregistered content-filter class
 * (PsFilterTypeFinalize.h). */
#include "pres/psService/matching/PsFilterTypeFinalize.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const FTF_REMOTE_READER = "PRESPsService_finalizeFilteredRemoteReader";
const char *const FTF_TYPE_WRITER = "PRESPsService_finalizeFilteredTypeWriter";
/* The match table's and the writer table's cursor handles of the walk. */
const int32_t FTF_MATCH_HANDLE = 1;

enum FtfStep { FTF_NEXT, FTF_REMOVE, FTF_STOP };

/* What the match lost: its reader's GUID and where it was asserted. */
struct FtfDropped {
    MIGRtpsGuid remoteGuid;
    int32_t serviceMask;
};

bool ftfSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return VRAKWeakReference_compare(&a, &b) == 0;
}

/* The match's compiled filter, when it was built from the class, is
 * finalized and the match left unfiltered. Runs inside the writer row's
 * area, the match cursor positioned: the match leaves the writer's
 * filter-optimization list, which linking and unlinking change with that
 * area held. */
FtfStep ftfDropMatchFilter(VRAKCursor *match, const VRAKWeakReference &filterType, FtfDropped *dropped,
                           VRAKWorker *worker) noexcept
{
    const char *matchTable = PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_WRITER_MATCHING];
    auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(match, nullptr));
    if (m == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              matchTable);
        return FTF_STOP;
    }
    const auto *filter = static_cast<const PRESPsMatchCompiledFilter *>(m->filterData);
    if (filter == nullptr || !ftfSameReference(filter->policy.filterClass, filterType)) {
        VRAKCursor_finishReadWriteArea(match);
        return FTF_NEXT;
    }
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(match));
    dropped->remoteGuid = key != nullptr ? key->remoteGuid : MIGRtpsGuid{};
    dropped->serviceMask = m->serviceMask;
    /* The record is this walk's to remove: only the filter goes here (the
     * class's writer state goes whole with the type-writer rows next). */
    PRESPsService_leaveFilterOptimizationList(m);
    PRESPsService_finalizeMatchFilter(m);
    m->filterIndex = PRES_PS_FILTER_INDEX_NONE;
    VRAKCursor_finishReadWriteArea(match);
    return FTF_REMOVE;
}

/* The protocol writers the match was asserted in forget the reader's
 * filter state (called with no area held). */
void ftfInvalidateProtocolFilters(PRESPsService *service, const PRESPsServiceFilteredWriterRemoteReaderKey &key,
                                  const FtfDropped &dropped, VRAKWorker *worker) noexcept
{
    const PRESPsServiceCore &core = service->core;
    COMMENDWriterService *targets[] = {
        (dropped.serviceMask & PRES_PS_MATCH_SERVICE_RELIABLE) != 0 ? core.reliableWriterService : nullptr,
        (dropped.serviceMask & PRES_PS_MATCH_SERVICE_BEST_EFFORT) != 0 ? core.bestEffortWriterService : nullptr};
    for (COMMENDWriterService *target : targets) {
        if (target != nullptr && target->invalidateRemoteReaderFilter != nullptr) {
            (void)target->invalidateRemoteReaderFilter(target, key.writer.objectId, &dropped.remoteGuid, worker);
        }
    }
}

struct FtfCursors {
    VRAKCursor *filtered = nullptr;
    ScopedCursor match;
    ScopedCursor writer;
    ~FtfCursors()
    {
        if (filtered != nullptr) VRAKCursor_finish(filtered);
    }
};

/* One filtered record: FTF_REMOVE when it is to go. The writer row's area
 * is taken first and held while the match drops its filter and the writer
 * gets the index back (lock order: the writer row, then the match row); the
 * protocol writers are told after both are left. A destroyed writer keeps
 * its index (the record stays with it). */
FtfStep ftfOneRecord(PRESPsService *service, FtfCursors &c, const VRAKWeakReference &filterType,
                     VRAKWorker *worker) noexcept
{
    const auto *ro =
        static_cast<const PRESPsServiceFilteredWriterRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c.filtered));
    const auto *key = static_cast<const PRESPsServiceFilteredWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(c.filtered));
    if (ro == nullptr || key == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Read-only area from \"%s\" table.",
                                   PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
        return FTF_STOP;
    }
    if (!VRAKCursor_gotoWeakReference(c.match.cursor, nullptr, &ro->matchRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_WRITER_MATCHING]);
        return FTF_NEXT;
    }
    const char *writerTable = PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_WRITER];
    if (!VRAKCursor_gotoKeyEqual(c.writer.cursor, nullptr, &key->writer)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              writerTable);
        return FTF_NEXT;
    }
    auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(c.writer.cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              writerTable);
        return FTF_STOP;
    }
    FtfDropped dropped = {};
    const FtfStep step = ftfDropMatchFilter(c.match.cursor, filterType, &dropped, worker);
    const bool writerAlive = rw->entity != nullptr && !isDestroyedState(rw->handle.state);
    if (step == FTF_REMOVE && writerAlive) PRESPsServiceWriterRW_releaseFilterIndex(rw, key->filterIndex);
    VRAKCursor_finishReadWriteArea(c.writer.cursor);
    if (step != FTF_REMOVE || !writerAlive) return step == FTF_REMOVE ? FTF_NEXT : step;
    ftfInvalidateProtocolFilters(service, *key, dropped, worker);
    return FTF_REMOVE;
}

} // namespace

int32_t PRESPsService_finalizeFilteredRemoteReader(void *service, const struct VRAKWeakReference *filterTypeRecord,
                                                   struct VRAKWorker *worker) noexcept
{
    auto *s = static_cast<PRESPsService *>(service);
    if (s == nullptr || filterTypeRecord == nullptr) return 1;
    FtfCursors c;
    c.filtered = PRESPsService_startFilteredWrrCursor(s, 1, FTF_REMOTE_READER, worker);
    if (c.filtered == nullptr ||
        !c.match.start(s, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, FTF_MATCH_HANDLE, false, FTF_REMOTE_READER, worker) ||
        !c.writer.start(s, PRES_PS_SERVICE_TABLE_WRITER, ENDPOINT_HANDLE_LOOKUP, false, FTF_REMOTE_READER, worker)) {
        return 1;
    }
    (void)VRAKCursor_gotoTopFnc(c.filtered);
    for (int32_t on = VRAKCursor_gotoNextFnc(c.filtered); on; on = VRAKCursor_gotoNextFnc(c.filtered)) {
        const FtfStep step = ftfOneRecord(s, c, *filterTypeRecord, worker);
        if (step == FTF_STOP) break;
        if (step != FTF_REMOVE) continue;
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(c.filtered, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_REMOTE_READER, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                  PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
            break;
        }
    }
    return 1;
}

int32_t PRESPsService_finalizeFilteredTypeWriter(void *service, const struct VRAKWeakReference *filterName,
                                                 struct VRAKWorker *worker) noexcept
{
    auto *s = static_cast<PRESPsService *>(service);
    if (s == nullptr || filterName == nullptr) return 0;
    const char *table = PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER];
    ScopedCursor c;
    if (!c.start(s, PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER, 0, true, FTF_TYPE_WRITER, worker)) return 0;
    (void)VRAKCursor_gotoTopFnc(c.cursor);
    for (int32_t on = VRAKCursor_gotoNextFnc(c.cursor); on; on = VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const PRESPsServiceFilteredTypeWriterKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr || !ftfSameReference(key->filterNameRef, *filterName)) continue;
        const auto *ro = static_cast<const PRESPsServiceFilteredTypeWriterFinalizer *const *>(
            VRAKCursor_getReadOnlyAreaFnc(c.cursor));
        if (ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_TYPE_WRITER,
                                  VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
            return 0;
        }
        const PRESPsServiceFilteredTypeWriterFinalizer *f = *ro;
        if (f != nullptr && f->finalize != nullptr) f->finalize(f->first, f->second, key);
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(c.cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTF_TYPE_WRITER, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                  table);
            return 0;
        }
    }
    return 1;
}
