/* A local writer attached to a content filter class
 * (PsFilteredTypeWriterRecords.h). */
#include "pres/psService/matching/PsFilteredTypeWriterRecords.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/matching/PsFilterTypeFinalize.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const FTW_ASSERT = "PRESPsService_assertFilteredTypeWriterRecord";
const char *const FTW_REMOVE = "PRESPsService_removeFilteredTypeWriterRecords";
constexpr int32_t FTW_TABLE = PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER;

/* The row's heap record; the row's read-only area points at it. */
struct FtwRow {
    // Must stay at offset zero: the removal walk below reads the row's read-only area as a pointer
    // to this struct, not to FtwRow, and relies on both having the same address.
    PRESPsServiceFilteredTypeWriterFinalizer finalizer; /* first: the unregistration calls it */
    PRESPsServiceFilteredTypeWriterCopy copy;
};

/* Gives the writer state back to the class and frees the row's record. */
void ftwDetach(void *first, void *, const PRESPsServiceFilteredTypeWriterKey *) noexcept
{
    // ftwAttach stored the row itself as the finalizer's first argument; the second argument and
    // the key are not needed.
    auto *row = static_cast<FtwRow *>(first);
    const PRESContentFilterType &t = row->copy.filterType;
    if (t.writerFinalize != nullptr) t.writerFinalize(t.filterObject, row->copy.writerData);
    // Comes last because t is a reference into this record, and the finalizer struct that led here
    // lies in it too; a caller must not touch either afterwards.
    ORXOsapiHeap_freeStructure(row);
}

bool ftwSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return VRAKWeakReference_compare(&a, &b) == 0;
}

const char *ftwTableName() noexcept { return PS_SERVICE_TABLE_NAMES[FTW_TABLE]; }

/* The row at the cursor copied out; false logged. */
bool ftwCopyRow(VRAKCursor *cursor, PRESPsServiceFilteredTypeWriterCopy *copyOut, VRAKWeakReference *rowRefOut,
                VRAKWorker *worker) noexcept
{
    // The area holds a pointer to the heap record, not the record, hence the double indirection
    // and the check of both levels.
    const auto *ro = static_cast<const FtwRow *const *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr || *ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_ASSERT, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              ftwTableName());
        return false;
    }
    if (rowRefOut != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, rowRefOut)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_ASSERT, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, ftwTableName());
        return false;
    }
    *copyOut = (*ro)->copy;
    return true;
}

/* The writer's maximum as the class is told it: negative values are
 * unlimited (-1). */
int32_t ftwMaximum(const PRESPsServiceWriterRW *writerRW) noexcept
{
    // A negative setting collapses to -1, while zero and positive values pass unchanged: -7
    // becomes -1, 0 stays 0, 32 stays 32.
    const int32_t maximum = writerRW->effectiveMaxRemoteReaderFilters;
    return maximum < 0 ? -1 : maximum;
}

/* A new row's record: the class attached to the writer. Null when the
 * class cannot be attached (nothing logged) or no memory (logged). */
FtwRow *ftwAttach(const PRESContentFilterType &type, const PRESPsServiceWriterRW *writerRW, VRAKWorker *worker) noexcept
{
    if (type.writerAttach == nullptr) return nullptr;
    PRESContentFilterWriterInfo info = {ftwMaximum(writerRW)};
    int32_t error = 0;
    void *writerData = type.writerAttach(type.filterObject, &info, &error);
    // The error code alone decides; a null writerData with error 0 counts as attached. After an
    // error writerFinalize is not called.
    if (error != 0) return nullptr;
    FtwRow *row = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&row, FtwRow)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_ASSERT, ORX_LOG_ANY_FAILURE_s, "allocate type writer");
        // The class has already made its state and no row will exist to return it later, so it has
        // to go back here.
        if (type.writerFinalize != nullptr) type.writerFinalize(type.filterObject, writerData);
        return nullptr;
    }
    memset(row, 0, sizeof(*row));
    // The record is its own finalizer argument, so whoever removes the row can destroy it through
    // this struct alone, without knowing FtwRow.
    row->finalizer = {ftwDetach, row, nullptr};
    row->copy = {type, writerData};
    return row;
}

} // namespace

int32_t PRESPsService_assertFilteredTypeWriterRecord(struct PRESPsService *service,
                                                     struct PRESPsServiceFilteredTypeWriterCopy *copyOut,
                                                     struct VRAKWeakReference *rowRefOut,
                                                     const struct PRESPsServiceWriterRW *writerRW,
                                                     const struct VRAKWeakReference *writerRef, const char *filterName,
                                                     struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    PRESPsServiceFilteredTypeWriterKey key = {*writerRef, VRAK_WEAK_REFERENCE_INITIALIZER};
    if (filterName == nullptr ||
        !PRESParticipant_lookupStringWeakReference(participant, nullptr, &key.filterNameRef, filterName, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, FTW_ASSERT,
                              PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s,
                              filterName != nullptr ? filterName : "(null)");
        return 0;
    }
    // One cursor spans search, attach and insert, so the table stays locked between finding no row
    // and adding one, and two callers cannot both attach the same writer to the same class.
    VRAKCursor *cursor = startServiceCursor(service, FTW_TABLE, 0, true, FTW_ASSERT, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    // An existing row is returned as it was made: writerRW is not read on this path, so a maximum
    // changed since then does not reach the class through this call.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        ok = ftwCopyRow(cursor, copyOut, rowRefOut, worker) ? 1 : 0;
        VRAKCursor_finish(cursor);
        return ok;
    }
    PRESContentFilterType type;
    memset(&type, 0, sizeof(type));
    if (!PRESParticipant_lookupContentFilterType(participant, filterName, &type, nullptr, 0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, FTW_ASSERT,
                              PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s, filterName);
        VRAKCursor_finish(cursor);
        return 0;
    }
    FtwRow *row = ftwAttach(type, writerRW, worker);
    if (row != nullptr) {
        int32_t exists = 0;
        const FtwRow *area = row;
        // The area passed is the address of the pointer, so the row stores the pointer and the
        // record stays on the heap. A row reported as existing is a failure too: the new record
        // was not taken in and has to be undone.
        if (VRAKCursor_assertRecord(cursor, nullptr, &exists, rowRefOut, &key, &area) && !exists) {
            *copyOut = row->copy;
            ok = 1;
        } else {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_ASSERT, ORX_LOG_ASSERT_FAILURE_s, ftwTableName());
            ftwDetach(row, nullptr, nullptr);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

void PRESPsService_removeFilteredTypeWriterRecords(struct PRESPsService *service,
                                                   const struct VRAKWeakReference *writerRef,
                                                   struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startServiceCursor(service, FTW_TABLE, 0, true, FTW_REMOVE, worker);
    if (cursor == nullptr) return;
    (void)VRAKCursor_gotoTopFnc(cursor);
    // The whole table is walked and rows of other owners are skipped, so a writer attached to
    // three classes loses three rows in one pass.
    for (int32_t on = VRAKCursor_gotoNextFnc(cursor); on; on = VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceFilteredTypeWriterKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || !ftwSameReference(key->ownerRef, *writerRef)) continue;
        const auto *ro =
            static_cast<const PRESPsServiceFilteredTypeWriterFinalizer *const *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_REMOVE, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                                  ftwTableName());
            continue;
        }
        const PRESPsServiceFilteredTypeWriterFinalizer *f = *ro;
        // The key is copied because the pointer leads into the row about to be removed; f stays
        // usable since it points at the heap record.
        const PRESPsServiceFilteredTypeWriterKey removed = *key;
        int32_t alreadyRemoved = 0;
        // If the row could not be removed it still points at its record, so the finalizer, which
        // frees that record, is not run.
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FTW_REMOVE, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                  ftwTableName());
            continue;
        }
        // Runs after the removal, so no row is left leading to the freed record; for rows made
        // above this is ftwDetach.
        if (f != nullptr && f->finalize != nullptr) f->finalize(f->first, f->second, &removed);
    }
    VRAKCursor_finish(cursor);
}
