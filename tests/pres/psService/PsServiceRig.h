/* A stand-in for the publication/subscription service core, no more than
 * the writer endpoint needs: a database with the "pres psWriter",
 * "pres semaphore" and "pres writer matching remote reader" tables and
 * their per-worker cursors, a service record, one local writer (entity,
 * group, row, writer-history driver over the in-memory history) and
 * matched remote readers configured by hand. The writer services are
 * whatever the test hands to the service record.
 *
 * Areas, lowest level first: the writer row (4), the match rows (6), the
 * semaphore table (8): the write path enters them in that order. */
#ifndef tests_pres_psService_PsServiceRig_h
#define tests_pres_psService_PsServiceRig_h

#include <string.h>

#include <type_traits>
#include <vector>

#include "clock/Clock.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "writer_history/memory/MemoryPlugin.h"

namespace psrig {

/* The service core's answer to a new first unacknowledged sequence
 * number from the reliable writer service: the writer history frees what
 * it covers (and runs the unblock requests of blocked writers), then the
 * acknowledgement waits of the writer look again. */
inline int32_t firstUnackedSnChanged(PRESPsService *service, PRESPsServiceWriterRW *rw, const VRAKSequenceNumber *sn,
                                     int32_t sessionIndex, VRAKWorker *worker) noexcept
{
    // The history is updated first because the waits checked next depend on what it now counts as
    // acknowledged. When the change fails, nothing is woken and the zero result goes back to the
    // caller.
    const int32_t ok = PRESWriterHistoryDriver_changeFirstUnackedSn(rw->writerHistoryDriver, nullptr, sn, sessionIndex,
                                                                    nullptr, 0, nullptr, worker);
    if (ok) PRESPsService_unblockWriterWaitingForAcknowledgements(service, rw, worker);
    return ok;
}

// Orders match keys, a 16-byte GUID followed by a 4-byte object id. memcmp gives a consistent
// order but not a numeric one on a little-endian machine, so code must not rely on rows being
// sorted by id.
inline int compareFiveWords(const void *a, const void *b) noexcept { return memcmp(a, b, 20); }
// Orders the 8-byte keys of the semaphore table by their raw bytes.
inline int compareAddress(const void *a, const void *b) noexcept { return memcmp(a, b, 8); }
inline void printNothing(const void *, const char *, int32_t) noexcept {}
/* Areas compare byte-wise (a row asserted again with other areas is a
 * replacement). */
template <size_t N>
int compareBytes(const void *a, const void *b) noexcept
{
    // Padding takes part in this comparison too. That is why the functions that build a row clear
    // the whole record with memset before filling it: otherwise two equal records could differ in
    // bytes nobody set.
    return memcmp(a, b, N);
}

/* The writer's settings a test chooses before start(). */
struct WriterSettings {
    // Becomes the last word of the writer's GUID, half of its row key and the second part of each
    // remote reader's match key, so these agree only while they all read it from here.
    uint32_t objectId = 0x102; /* keyed kind 2 */
    // Goes to both the history driver and the writer row, so the two cannot disagree.
    int32_t reliabilityKind = 1;
    /* The best-effort service a test installs stands for linked
     * best-effort readers, as a link leaves the writer: a reliable writer
     * without them skips that service. */
    bool bestEffortReaderLinked = true;
    ORXNtpTime maxBlockingTime = {0, 0};
    // Zero makes createDriver() enable the driver itself. With any other value the driver is
    // created but that step is skipped.
    int32_t keyKind = 0;
    int32_t historyKind = 1; /* keep all */
    // Applied to the whole history and to each instance alike. A positive value also sets the
    // initial sample count, so 8 gives 8 initial and 8 at most; -1 leaves the initial count of the
    // default property alone.
    int32_t maxSamples = -1;
    int32_t accessScope = 0;
    /* The type: serialize (null: the six-byte sample of the driver tests)
     * and the largest serialized size. */
    PRESTypePluginSerializeFunction serialize = nullptr;
    uint32_t maxSize = 100;
    // One value sets both the kind and the scope of the destination order.
    int32_t destinationOrderBySourceTimestamp = 0;
    /* Batching: samples per batch (0: no batching) and the flush delay
     * (infinite by default). */
    int32_t batchMaxSamples = 0;
    ORXNtpTime maxFlushDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
    /* A second session, the history's historical-data session, that
     * serves topic-query answers (snapshot topic queries enabled). */
    bool topicQuerySession = false;
    /* The most snapshot topic queries the history keeps records of. */
    int32_t snapshotTopicQueryMax = 4;
    /* Non-zero: readers may acknowledge samples by application. */
    int32_t acknowledgmentKind = 0;
    /* The writer history's clock (null: none, the history's time is 0
     * unless the caller gives one). */
    ORXClock *historyClock = nullptr;
    /* The area of the match and remote tables (null: one of the rig's
     * own): the service tables' area of the runtime when linking runs into
     * a real reliable writer service, as in the service. */
    VRAKExclusiveArea *matchArea = nullptr;
    /* The writer's one encapsulation, and whether its key hashes are
     * always MD5 digests. */
    uint16_t encapsulationId = 1;
    int32_t forceMd5KeyHash = 0;
};

// Owns, or borrows through startIn(), the runtime around one writer and one local reader. The
// records point at members of this object (the service, the entities, the session arrays), so it
// can be neither copied nor moved. Use one Rig for one start: finish() clears the factory,
// database, driver, plugin and clock, but leaves the cursor and area pointers with their old
// values.
class Rig {
public:
    Rig() = default;
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
    ~Rig() { finish(); }

    /* Builds everything; false at the first step that fails. */
    bool start(const WriterSettings &settings)
    {
        // Kept as a copy because later steps read it, and finish() looks at matchArea in it to
        // decide which areas are its own to destroy.
        settings_ = settings;
        factory = VRAKWorkerFactory_new(64);
        if (factory == nullptr) return false;
        worker = VRAKWorkerFactory_createWorker(factory, "ps rig");
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa_, nullptr, worker);
        if (worker == nullptr || database == nullptr) return false;
        return startTables();
    }

    /* The same inside a runtime the caller owns (its factory, database and
     * worker, which the writer services of that runtime use too); the
     * writer row's area is area, the one the protocol writers of this
     * writer were created with, as the service core shares it. */
    bool startIn(const WriterSettings &settings, VRAKWorkerFactory *f, VRAKDatabase *d, VRAKWorker *w,
                 VRAKExclusiveArea *area)
    {
        // Set before anything is built, so that finish() after a failed step still leaves the
        // caller's factory, database, worker and writer area alone. The tables, cursors and other
        // areas created here are removed from the caller's database all the same.
        settings_ = settings;
        external_ = true;
        factory = f;
        database = d;
        worker = w;
        writerEa = area;
        return startTables();
    }

private:
    bool startTables()
    {
        // Already set when startIn() was given an area; only the stand-alone rig makes its own
        // here.
        if (writerEa == nullptr) writerEa = VRAKDatabase_createExclusiveAreaEx(database, 4, "writer", worker);
        matchEa_ = settings_.matchArea != nullptr ? settings_.matchArea
                                                  : VRAKDatabase_createExclusiveAreaEx(database, 6, "matches", worker);
        semaphoreEa_ = VRAKDatabase_createExclusiveAreaEx(database, 8, "semaphores", worker);
        // The writer table itself gets level 3, below the 4 of its rows, because asserting a row
        // locks the table first and then deals with the row's own area.
        writerTableEa_ = VRAKDatabase_createExclusiveAreaEx(database, 3, "writer table", worker);
        readerEa_ = VRAKDatabase_createExclusiveAreaEx(database, 4, "reader", worker);
        clock = ORXMonotonicClock_new();
        if (writerEa == nullptr || matchEa_ == nullptr || semaphoreEa_ == nullptr || clock == nullptr) return false;
        // Cursors are created from the table references, and the driver and writer steps below
        // need the cursors and areas, so the tables come first.
        if (!createTables()) return false;
        // Both service clocks are the same monotonic clock, so timestamps do not follow the time
        // of day. The writer history does not use it: it gets historyClock from the settings.
        service.internalClock = clock;
        service.timestampClock = clock;
        // A reliable writer service under test reports acknowledgements through this pointer.
        // Without it, neither the history nor the waiting writers would learn of them.
        service.firstUnackedSnChanged = firstUnackedSnChanged;
        // Registers a create and delete pair, so that each worker has a wait semaphore of its own
        // and threads blocked in different workers do not share one.
        service.waitSemaphore =
            VRAKWorkerFactory_createObjectPerWorker(factory, "pres wait semaphore", PRESPsService_createWaitSemaphore,
                                                    nullptr, PRESPsService_deleteWaitSemaphore, nullptr);
        // The driver must exist before the writer, since createWriter() stores its pointer in the
        // row. The chain stops at the first failure, and finish() copes with the driver still
        // being null.
        return service.waitSemaphore != nullptr && createDriver() && createWriter();
    }

public:
    /* A matched remote reader of the writer, with a filter when given
     * (serializedEvaluate: a filter that accepts serialized data). */
    bool matchReader(const MIGRtpsGuid &readerGuid, int32_t filterIndex = PRES_PS_FILTER_INDEX_NONE,
                     PRESPsServiceFilterEvaluateFunction evaluate = nullptr, void *filterData = nullptr,
                     int32_t compatible = 1, const VRAKWeakReference *remoteRef = nullptr, bool linked = false,
                     int32_t appAck = 0, PRESPsServiceFilterEvaluateSerializedFunction serializedEvaluate = nullptr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.writerMatchingCursor, &cursor, nullptr, worker))
            return false;
        // The key pairs the remote reader with this writer's object id. Matching the same GUID
        // again therefore replaces its row instead of adding a second one.
        const PRESPsServiceMatchingKey key = {readerGuid, settings_.objectId};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.localEndpointRef = writer.writerRef;
        // Without a reference the field stays zeroed, so pass one from addRemoteReader() when the
        // code under test has to reach the remote row.
        if (remoteRef != nullptr) ro.remoteEndpointRef = *remoteRef;
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._state = PRES_PS_MATCH_STATE_ALIVE;
        rw._isCompatible = compatible;
        // Zero marks the link as present and -1 as absent. Both entries get the same value, and
        // the -1 must be written explicitly because the memset above would otherwise leave them
        // looking linked.
        rw.relatedEndpointLink[0] = rw.relatedEndpointLink[1] = linked ? 0 : -1;
        rw.filterIndex = filterIndex;
        rw.filterEvaluate = evaluate;
        rw.filterData = filterData;
        rw.useApplicationAcknowledgement = appAck;
        rw.filterEvaluateSerialized = serializedEvaluate;
        // Derived from the callback, so the flag can never claim serialized support without a
        // function to call.
        rw.filterAcceptsSerialized = serializedEvaluate != nullptr ? 1 : 0;
        // The table is locked before the row is asserted, and the assert is skipped when the lock
        // fails. The row gets the same area as its table.
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &key, &ro, &rw, matchEa_);
        // Finished here, before the writer row is touched: the writer's area ranks below the match
        // area, so entering it with this cursor still open would reverse the locking order.
        VRAKCursor_finish(cursor);
        // The writer row keeps a count of filtered readers, which has to grow along with the match
        // rows. An unfiltered reader leaves it as it is. If the writer row cannot be reached the
        // result is false, although the match row is already stored.
        if (ok && filterIndex != PRES_PS_FILTER_INDEX_NONE) {
            VRAKCursor *w = nullptr;
            if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.writerCursor, &w, nullptr, worker)) return false;
            auto *row = VRAKCursor_gotoWeakReference(w, nullptr, &writer.writerRef)
                            ? static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(w, nullptr))
                            : nullptr;
            if (row != nullptr) ++row->remoteReaderFilterCount;
            VRAKCursor_finish(w);
            return row != nullptr;
        }
        return ok;
    }

    /* A remote reader row (announcing relatedGuid, named name); *ref its
     * weak reference. The name must outlive the row. */
    bool addRemoteReader(VRAKWeakReference *ref, const MIGRtpsGuid &guid, const MIGRtpsGuid &relatedGuid,
                         const char *name = nullptr)
    {
        return addRow(service.remoteReaderCursor, ref, &guid, 16, relatedGuid, name);
    }
    /* The same for a remote writer row. */
    bool addRemoteWriter(VRAKWeakReference *ref, const MIGRtpsGuid &guid, const char *name = nullptr)
    {
        // Remote writers use the same record types as remote readers, so the same helper serves
        // both; the related GUID is all zero here.
        return addRow(service.remoteWriterCursor, ref, &guid, 16, MIGRtpsGuid{}, name);
    }

    /* A match row of the local reader with a remote writer. */
    bool matchWriter(const MIGRtpsGuid &keyGuid, const MIGRtpsGuid &reportedGuid, int32_t sessionId,
                     int32_t writerLinked, int32_t compatible = 1, const VRAKWeakReference *remoteRef = nullptr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.readerMatchingCursor, &cursor, nullptr, worker))
            return false;
        // The row is found by keyGuid, while reportedGuid is only stored in it. They are separate
        // parameters so that a test can make them differ.
        const PRESPsServiceMatchingKey key = {keyGuid, reader.guid.objectId};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.localEndpointRef = reader.readerRef;
        if (remoteRef != nullptr) ro.remoteEndpointRef = *remoteRef;
        ro.remoteSessionId = sessionId;
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._state = PRES_PS_MATCH_STATE_ALIVE;
        rw._isCompatible = compatible;
        // Always unlinked in this direction. Whether the remote writer is linked is told by
        // remoteWriterLinked instead.
        rw.relatedEndpointLink[0] = rw.relatedEndpointLink[1] = -1;
        rw.remoteWriterGuid = reportedGuid;
        rw.remoteWriterLinked = writerLinked;
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &key, &ro, &rw, matchEa_);
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* Runs f on the writer's read-write area, inside its area. */
    template <typename F>
    bool withWriterRW(F f, VRAKWorker *by = nullptr)
    {
        // Cursors belong to a worker, so a thread other than the rig's must pass its own, for
        // example one from newWorker(). Falling back to the rig's worker is right only on the
        // thread that uses it.
        if (by == nullptr) by = worker;
        VRAKCursor *w = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.writerCursor, &w, nullptr, by)) return false;
        // Going to the row and asking for its read-write area keeps the row's area entered until
        // the cursor is finished. The callback must not keep the pointer for later use.
        auto *row = VRAKCursor_gotoWeakReference(w, nullptr, &writer.writerRef)
                        ? static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(w, nullptr))
                        : nullptr;
        // When the row cannot be reached f is not called at all, and the false result is the only
        // sign of it.
        if (row != nullptr) f(row);
        VRAKCursor_finish(w);
        return row != nullptr;
    }

    /* Samples the history holds, not yet reclaimable (read inside the
     * writer's area: acknowledgements change them on other threads). */
    int32_t held()
    {
        // Stays -1 when the writer row cannot be reached, which a caller can tell from an empty
        // history's 0.
        int32_t count = -1;
        int32_t selector = -1;
        withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // Uses the rig's own worker, so held() is to be called from the thread that owns that
            // worker.
            PRESWriterHistoryDriver_getNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector, worker);
        });
        return count;
    }

    void finish()
    {
        // The factory pointer doubles as the mark that there is something to tear down. It is
        // cleared at the end, so the destructor after an explicit finish() does nothing, as does
        // finishing a rig that never started.
        if (factory == nullptr) return;
        /* As the service core does before it removes a writer row. */
        if (service.writerCursor != nullptr) {
            withWriterRW([&](PRESPsServiceWriterRW *rw) { PRESPsWriter_finalizeWaitForList(&service, rw, worker); });
        }
        // From here until its table is removed, the writer row still holds the pointer of the
        // deleted driver. Nothing may go through the row in between, so all threads using the
        // writer must have stopped before finish().
        if (driver != nullptr) {
            (void)PRESWriterHistoryDriver_preDelete(driver, worker);
            PRESWriterHistoryDriver_delete(driver, worker);
            driver = nullptr;
        }
        // Destroyed after the driver, which was created on top of this plugin.
        if (plugin != nullptr) plugin->destroy(plugin);
        plugin = nullptr;
        // Cursors go before the tables they walk. After a start that broke off early some are
        // still null, hence the check in the loop.
        VRAKCursorPerWorker *cursors[] = {service.writerCursor,         service.semaphoreCursor,
                                          service.writerMatchingCursor, service.writerSecondCursor,
                                          service.readerCursor,         service.readerMatchingCursor,
                                          service.remoteReaderCursor,   service.remoteWriterCursor};
        for (VRAKCursorPerWorker *c : cursors) {
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(database, c, worker);
        }
        if (service.waitSemaphore != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(factory, service.waitSemaphore, worker);
        }
        // The extra workers go only after the per-worker cursors and semaphores, which are tied to
        // workers. The rig's own worker carries out the destruction and must stay until the end.
        for (VRAKWorker *w : extraWorkers_) VRAKWorkerFactory_destroyWorkerEx(factory, w, worker);
        extraWorkers_.clear();
        if (database != nullptr) {
            const VRAKWeakReference *tables[] = {&writerTable_,      &semaphoreTable_,   &matchTable_,
                                                 &readerTable_,      &readerMatchTable_, &remoteReaderTable_,
                                                 &remoteWriterTable_};
            for (const VRAKWeakReference *t : tables) (void)VRAKDatabase_removeTable(database, t, worker);
            int32_t finished = 0;
            // Removing a table only begins its end; cleanup reclaims what is left over one or more
            // passes. The loop stops as soon as cleanup reports that it has finished, and after
            // ten passes at the latest, so a row still in use cannot hang a test.
            for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(database, &finished, worker);
            // Areas come after the cleanup, because the tables and rows used them. A null entry is
            // either one that belongs to the caller (the writer area under startIn(), a matchArea
            // from the settings) or one that was never created.
            VRAKExclusiveArea *areas[] = {external_ ? nullptr : writerEa,
                                          settings_.matchArea != nullptr ? nullptr : matchEa_, semaphoreEa_,
                                          writerTableEa_, readerEa_};
            for (VRAKExclusiveArea *a : areas) {
                if (a != nullptr) VRAKDatabase_destroyExclusiveArea(database, a);
            }
            if (!external_) VRAKDatabase_delete(database, worker);
        }
        if (clock != nullptr) ORXMonotonicClock_delete(clock);
        clock = nullptr;
        // Waits until the database it was created for has been deleted. It stays null under
        // startIn(), where the caller owns the database and its area.
        if (databaseEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa_);
        if (!external_) VRAKWorkerFactory_delete(factory);
        factory = nullptr;
        database = nullptr;
    }

    /* A further worker (another thread's). */
    VRAKWorker *newWorker(const char *name)
    {
        // The rig keeps ownership and destroys the worker in finish(), so the caller must not
        // destroy it and its thread must be done by then. Returns null, with nothing recorded,
        // when creation fails.
        VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, name);
        if (w != nullptr) extraWorkers_.push_back(w);
        return w;
    }

    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *writerEa = nullptr;
    ORXClock *clock = nullptr;
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    PRESWriterHistoryDriver *driver = nullptr;
    // The driver and the writer row both get the address of this object as the type plugin's
    // endpoint data, so a change made here reaches both.
    whdtest::TypeSizes sizes{};
    PRESTypePlugin typePlugin{};
    PRESPsService service{};
    PRESPsWriterGroup group{};
    PRESPsWriter writer{};
    PRESPsReader reader{};
    // The writer row points here. One entry counts, or two with the topic-query session, and the
    // rig leaves both zeroed for the test to fill in.
    PRESPsServiceCommendWriterRef commendRefs[2]{};
    // Per-session storage the writer row points to, with room for four sessions while the rig sets
    // up one or two. It has to live as long as the row does.
    VRAKSequenceNumber sessionArray1[4]{}, sessionArray2[4]{}, lastSessionSn[4]{};
    ZEPH_WriterHistory_Sample *writtenSamples[4]{};
    int32_t writtenSampleSessions[4]{};

    /* A table of this rig's database (RO void: none); records compare
     * byte-wise. */
    template <typename RO, typename RW>
    bool createTable(VRAKWeakReference *out, const char *name, int32_t keySize, VRAKOrderedDataTypeCompareFunction cmp,
                     VRAKExclusiveArea *ea)
    {
        // A table without a read-only area has size 0 and passes no type for it below. The swap to
        // char is there only because sizeof(void) is not valid, even in a branch that is not
        // taken.
        const int32_t roSize =
            std::is_void_v<RO> ? 0 : (int32_t)sizeof(std::conditional_t<std::is_void_v<RO>, char, RO>);
        VRAKOrderedDataType key{keySize, 4, cmp, printNothing};
        VRAKOrderedDataType ro{roSize, 8, compareBytes<sizeof(std::conditional_t<std::is_void_v<RO>, char, RO>)>,
                               printNothing};
        VRAKOrderedDataType rw{(int32_t)sizeof(RW), 8, compareBytes<sizeof(RW)>, printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        return VRAKDatabase_createTable(database, out, name, &key, roSize > 0 ? &ro : nullptr, &rw, &hash, ea, nullptr,
                                        nullptr, nullptr, nullptr, &growth, nullptr, worker) != 0;
    }

private:
    bool createTables()
    {
        // The writer key is two 4-byte words, the group's object id and the writer's, hence 8
        // bytes and the two-word comparison. The match key is 16 + 4 = 20 bytes.
        if (!createTable<PRESPsServiceWriterRO, PRESPsServiceWriterRW>(&writerTable_, PRES_PS_SERVICE_WRITER_TABLE, 8,
                                                                       VRAKOrderedDataType_compareDoubleUInt,
                                                                       writerTableEa_) ||
            !createTable<void, PRESPsServiceSemaphoreRW>(&semaphoreTable_, PRES_PS_SERVICE_SEMAPHORE_TABLE, 8,
                                                         compareAddress, semaphoreEa_) ||
            !createTable<PRESPsServiceMatchingRO, PRESPsServiceMatchingRW>(
                &matchTable_, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, 20, compareFiveWords, matchEa_)) {
            return false;
        }
        if (!createTable<void, PRESPsServiceReaderRW>(&readerTable_, PRES_PS_SERVICE_READER_TABLE, 8,
                                                      VRAKOrderedDataType_compareDoubleUInt, writerTableEa_) ||
            !createTable<PRESPsServiceMatchingRO, PRESPsServiceMatchingRW>(
                &readerMatchTable_, PRES_PS_SERVICE_READER_MATCHING_TABLE, 20, compareFiveWords, matchEa_) ||
            !createTable<PRESPsServiceRemoteReaderRO, PRESPsServiceRemoteReaderRW>(
                &remoteReaderTable_, PRES_PS_SERVICE_REMOTE_READER_TABLE, 16, VRAKOrderedDataType_compareQuadUInt,
                matchEa_) ||
            !createTable<PRESPsServiceRemoteReaderRO, PRESPsServiceRemoteReaderRW>(
                &remoteWriterTable_, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, 16, VRAKOrderedDataType_compareQuadUInt,
                matchEa_)) {
            return false;
        }
        service.readerCursor = VRAKDatabase_createCursorPerWorker(database, &readerTable_);
        service.readerMatchingCursor = VRAKDatabase_createCursorPerWorker(database, &readerMatchTable_);
        // Code that needs the table rather than a cursor reads it from the service record; it
        // stays null when the cursor could not be created.
        service.readerMatchingTable = service.readerMatchingCursor != nullptr
                                          ? VRAKCursorPerWorker_getTable(service.readerMatchingCursor, worker)
                                          : nullptr;
        service.remoteReaderCursor = VRAKDatabase_createCursorPerWorker(database, &remoteReaderTable_);
        service.remoteWriterCursor = VRAKDatabase_createCursorPerWorker(database, &remoteWriterTable_);
        service.writerCursor = VRAKDatabase_createCursorPerWorker(database, &writerTable_);
        // A second cursor over the writer table, so that one worker can stand on two positions in
        // it at a time.
        service.writerSecondCursor = VRAKDatabase_createCursorPerWorker(database, &writerTable_);
        service.semaphoreCursor = VRAKDatabase_createCursorPerWorker(database, &semaphoreTable_);
        service.writerMatchingCursor = VRAKDatabase_createCursorPerWorker(database, &matchTable_);
        VRAKCursor *writers = nullptr;
        // The cursor is started only to read its table pointer and finished at once, so no
        // position in the writer table remains held.
        if (service.writerCursor != nullptr &&
            VRAKCursorPerWorker_assertAndStartCursorFnc(service.writerCursor, &writers, nullptr, worker)) {
            service.writerTable = writers->table;
            VRAKCursor_finish(writers);
        }
        return service.writerCursor != nullptr && service.writerSecondCursor != nullptr &&
               service.semaphoreCursor != nullptr && service.writerMatchingCursor != nullptr;
    }

    bool createDriver()
    {
        if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) return false;
        sizes.keyKind = settings_.keyKind;
        sizes.maxSize = settings_.maxSize;
        typePlugin = whdtest::makeTypePlugin(&sizes);
        // Replaces the function that makeTypePlugin() set, so this must follow the call; so must
        // the key hash function on the next line.
        typePlugin.serialize = settings_.serialize != nullptr ? settings_.serialize : whdtest::serializeSix;
        typePlugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
        PRESWriterHistoryDriverProperty property = whdtest::makeProperty();
        property.reliabilityKind = settings_.reliabilityKind;
        property.historyKind = settings_.historyKind;
        property.maxSamples = settings_.maxSamples;
        // The same limit for each instance as for the whole history, so a single instance can fill
        // it and the per-instance limit never takes effect first.
        property.maxSamplesPerInstance = settings_.maxSamples;
        property.destinationOrderKind = settings_.destinationOrderBySourceTimestamp;
        property.destinationOrderScope = settings_.destinationOrderBySourceTimestamp;
        property.acknowledgmentKind = settings_.acknowledgmentKind;
        if (settings_.maxSamples > 0) property.initialSamples = settings_.maxSamples;
        // The byte limit is fixed, so it can be the tighter of the two: 20 samples of 100 bytes
        // come to 2000, twice what a batch may hold. Keep test samples small when the sample count
        // is to decide.
        if (settings_.batchMaxSamples > 0) {
            property.batchEnabled = 1;
            property.batchMaxSamples = settings_.batchMaxSamples;
            property.batchMaxDataBytes = 1000;
        }
        // The second session exists only for topic queries. The same count reaches the driver
        // below and must match the number of commend writer references set in createWriter().
        const int32_t sessionCount = settings_.topicQuerySession ? 2 : 1;
        if (settings_.topicQuerySession) {
            property.sessionCountForHistory = sessionCount;
            property.snapshotTopicQueriesEnabled = 1;
            property.snapshotTopicQueryInfoInitialCount = 1;
            property.snapshotTopicQueryInfoMaxCount = settings_.snapshotTopicQueryMax;
        }
        property.forceMd5KeyHash = settings_.forceMd5KeyHash;
        ORXEncapsulationInfo encapsulation{};
        encapsulation.encapsulationId = settings_.encapsulationId;
        // Must equal the GUID that createWriter() gives the writer, {1, 2, 3, 0x102} by default,
        // since the history and the writer row stand for the same writer.
        const MIGRtpsGuid guid = {1, 2, 3, settings_.objectId};
        int32_t sessions[2] = {0, 1};
        // The driver gets the writer row's own area, which is why its state is read and changed
        // with that row entered, as held() does. The sequence numbers passed by address are
        // members, so they outlive the driver.
        driver = PRESWriterHistoryDriver_new(&firstAvailable_, &lastAvailable_, firstNonReclaimable_, &property, &guid,
                                             &guid, nullptr, nullptr, nullptr, nullptr, &typePlugin, &sizes, nullptr,
                                             plugin, sessionCount, sessions, settings_.historyClock, nullptr, 1,
                                             &encapsulation, nullptr, nullptr, writerEa, nullptr, nullptr, worker);
        if (driver == nullptr) return false;
        int instanceData = 0;
        // An unkeyed writer has one instance and is enabled right away with a placeholder for its
        // data. A keyed one counts as success without this step.
        return settings_.keyKind != 0 || PRESWriterHistoryDriver_enable(driver, &instanceData, worker) == 1;
    }

    bool createWriter()
    {
        // The entities are filled in before the row, because the row copies the writer's GUID and
        // stores a pointer to the writer.
        group.state = PRES_PS_ENTITY_STATE_ENABLED;
        group.guid = {1, 2, 3, 0x8};
        group.service = &service;
        group.groupVirtualWriterGuid = {1, 2, 3, 0x9};
        group.accessScope = settings_.accessScope;
        group.exclusiveArea = writerEa; /* the writer row's own, as a service's group area is */
        writer.state = PRES_PS_ENTITY_STATE_ENABLED;
        writer.guid = {1, 2, 3, settings_.objectId};
        writer.group = &group;
        writer.service = &service;
        const PRESPsServiceWriterKey key = {group.guid.objectId, settings_.objectId};
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.guid = writer.guid;
        PRESPsServiceWriterRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.entity = &writer;
        rw.typePlugin = &typePlugin;
        rw.typePluginEndpointData = &sizes;
        rw.writerHistoryDriver = driver;
        rw.reliabilityKind = settings_.reliabilityKind;
        rw.bestEffortReaderLinked = settings_.bestEffortReaderLinked ? 1 : 0;
        rw.maxBlockingTime = settings_.maxBlockingTime;
        // The row's own count of sessions: two with the topic-query session and one otherwise, the
        // same rule as in createDriver().
        rw.commendWriterRefCount = settings_.topicQuerySession ? 2 : 1;
        rw.commendWriterRefs = commendRefs;
        rw.sessionArray1 = sessionArray1;
        rw.sessionArray2 = sessionArray2;
        rw.lastSessionSn = lastSessionSn;
        rw.writtenSamples = writtenSamples;
        rw.writtenSampleSessions = writtenSampleSessions;
        rw.lastVirtualSn = {0, 0};
        rw.strictSendWindow = 1;
        rw.autoregisterInstances = 1;
        rw.accessScope = settings_.accessScope;
        // The zero left by memset would mean a lifespan of no time at all; infinite keeps samples
        // from expiring by age during a test.
        ORXNtpTime_setInfinite(&rw.lifespanDuration);
        rw.keepDurationSpinThreshold = -1;
        rw.filterStatus.validity = 0xFFFFFFFFu;
        rw.batchEnabled = settings_.batchMaxSamples > 0 ? 1 : 0;
        rw.maxFlushDelay = settings_.maxFlushDelay;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.writerCursor, &cursor, nullptr, worker)) return false;
        // Also fills writer.writerRef, through which withWriterRW() and the match rows find this
        // row later. Nothing can be matched before this has succeeded.
        const bool ok =
            VRAKCursor_lockTable(cursor, nullptr) &&
            VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &writer.writerRef, &key, &ro, &rw, writerEa);
        VRAKCursor_finish(cursor);
        return ok && createReader();
    }

    bool createReader()
    {
        reader.state = PRES_PS_ENTITY_STATE_ENABLED;
        reader.guid = {1, 2, 3, 0x207};
        reader.service = &service;
        // The second word must be the reader's object id, which matchWriter() also puts into its
        // match keys.
        const PRESPsServiceWriterKey key = {0x9, reader.guid.objectId};
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.entity = &reader;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.readerCursor, &cursor, nullptr, worker)) return false;
        // The read-only argument is null because the reader table was created without such an
        // area.
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &reader.readerRef, &key, nullptr,
                                                          &rw, readerEa_);
        VRAKCursor_finish(cursor);
        return ok;
    }

    // Serves both remote tables, which is possible because they share their record types, their
    // 16-byte GUID key and the match area.
    bool addRow(VRAKCursorPerWorker *perWorker, VRAKWeakReference *ref, const void *key, int32_t,
                const MIGRtpsGuid &related, const char *name = nullptr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) return false;
        PRESPsServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.endpoint.relatedEndpointGuid = related;
        ro.endpoint.entityName.name = const_cast<char *>(name); /* the rig's tables finalize nothing */
        PRESPsServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.endpoint.state = 1;
        rw.multicastLocator.kind = -1; /* none, as a row without one */
        // The row's weak reference comes back through ref, ready to be passed to matchReader() or
        // matchWriter() as the remote endpoint.
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, ref, key, &ro, &rw, matchEa_);
        VRAKCursor_finish(cursor);
        return ok;
    }

    WriterSettings settings_{};
    bool external_ = false;
    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKExclusiveArea *matchEa_ = nullptr;
    VRAKExclusiveArea *semaphoreEa_ = nullptr;
    VRAKExclusiveArea *writerTableEa_ = nullptr;
    VRAKExclusiveArea *readerEa_ = nullptr;
    // The seven references start out from the initializer, so finish() hands a defined value to
    // the removal of a table that was never created, and ignores the result.
    VRAKWeakReference readerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference readerMatchTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference remoteReaderTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference remoteWriterTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference writerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference semaphoreTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference matchTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The driver is given the addresses of these, so they must stay in place for as long as it
    // exists.
    VRAKSequenceNumber firstAvailable_{}, lastAvailable_{}, firstNonReclaimable_[4]{};
    std::vector<VRAKWorker *> extraWorkers_;
};

} // namespace psrig

#endif /* tests_pres_psService_PsServiceRig_h */
