/* A stand-in for the service core around one local reader, no more than
 * the reader endpoint needs: a database with the "pres psReader" table and
 * its per-worker cursor, a service record, the reader's entity and its
 * subscriber with status conditions, and the reader's row whose area is the
 * one the caller's queue was built under. The queues are the caller's. */
#ifndef tests_pres_psService_PsReaderRig_h
#define tests_pres_psService_PsReaderRig_h

#include <string.h>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/collator/CollatorRead.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace psreadertest {

// Fills the print callback of the ordered data types, whose output no test here needs.
inline void printNothing(const void *, const char *, int32_t) noexcept {}
// Compares the whole read-write area byte by byte, pointers and padding included: equal means
// identical bytes, and the order has no other meaning.
inline int compareRw(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(PRESPsServiceReaderRW)); }
inline int compareWriterRw(const void *a, const void *b) noexcept
{
    return memcmp(a, b, sizeof(PRESPsServiceWriterRW));
}

// Owns the database, its tables and the areas it creates, but only borrows the factory, the worker
// and the row's area. Call start() first, then prepareServiceCleanup() if the test runs the
// service's cleanup. The caller's queue must outlive finish(), which hands arrays back to it.
class ReaderRig {
public:
    ReaderRig() = default;
    // The service, group and reader records point to each other inside this object, so a copy's
    // pointers would lead back to the original.
    ReaderRig(const ReaderRig &) = delete;
    ReaderRig &operator=(const ReaderRig &) = delete;
    ~ReaderRig() { finish(); }

    /* rowArea: the reader row's exclusive area (the queue's); rw: the row's
     * initial read-write area (its entity is set here). */
    bool start(VRAKWorkerFactory *f, VRAKWorker *w, VRAKExclusiveArea *rowArea, uint32_t objectId,
               PRESPsServiceReaderRW rw)
    {
        factory = f;
        worker = w;
        area = rowArea;
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory, PRES_CONDITION_EA_LEVEL, "conditions");
        if (databaseEa_ == nullptr || conditionEa_ == nullptr) return false;
        database = VRAKDatabase_new(factory, databaseEa_, nullptr, worker);
        if (database == nullptr) return false;
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database, 20, "reader table", worker);
        // The key is two 32-bit object ids, 8 bytes aligned to 4, compared as unsigned integers
        // and not as raw bytes. It has to agree with the PRESPsServiceWriterKey built below.
        VRAKOrderedDataType key{8, 4, VRAKOrderedDataType_compareDoubleUInt, printNothing};
        VRAKOrderedDataType rwType{(int32_t)sizeof(PRESPsServiceReaderRW), 8, compareRw, printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        if (tableEa_ == nullptr ||
            !VRAKDatabase_createTable(database, &table_, PRES_PS_SERVICE_READER_TABLE, &key, nullptr, &rwType, &hash,
                                      tableEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, worker)) {
            return false;
        }
        service.readerCursor = VRAKDatabase_createCursorPerWorker(database, &table_);
        if (service.readerCursor == nullptr) return false;
        // Both conditions share one exclusive area. All status bits are then enabled on each, so
        // no status is masked out when a test looks at the conditions.
        if (PRESStatusCondition_initialize(&group.statusCondition, conditionEa_, worker) != PRES_RETURN_OK ||
            PRESStatusCondition_initialize(&reader.statusCondition, conditionEa_, worker) != PRES_RETURN_OK) {
            return false;
        }
        (void)PRESStatusCondition_set_enabled_statuses(&group.statusCondition, 0xFFFFFFFFu, 0, worker);
        (void)PRESStatusCondition_set_enabled_statuses(&reader.statusCondition, 0xFFFFFFFFu, 0, worker);
        group.state = PRES_PS_ENTITY_STATE_ENABLED;
        // The reader gets the same first three words, 1, 2, 3, so group and reader belong to one
        // participant and differ only in object id.
        group.guid = {1, 2, 3, 0x9};
        group.service = &service;
        reader.state = PRES_PS_ENTITY_STATE_ENABLED;
        reader.guid = {1, 2, 3, objectId};
        reader.service = &service;
        reader.group = &group;
        // rw is the caller's record passed by value, so setting the entity and the lists here
        // leaves the caller's copy alone. Topic queries are added after start(), through
        // addTopicQuery.
        rw.entity = &reader;
        VRAKInlineList_init(&rw.topicQueryList);
        VRAKInlineList_init(&rw.topicQueryQueueList);
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.readerCursor, &cursor, nullptr, worker)) return false;
        // The group's object id comes first, then the reader's: for objectId 0x107 the key is
        // {0x9, 0x107}.
        const PRESPsServiceWriterKey k = {group.guid.objectId, objectId};
        // Fills reader.readerRef, through which withRW finds the row again and which match rows
        // store as their local endpoint. Passing rowArea puts the row under the same area as the
        // caller's queue.
        const bool ok =
            VRAKCursor_lockTable(cursor, nullptr) &&
            VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &reader.readerRef, &k, nullptr, &rw, rowArea);
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* Runs f on the reader's read-write area, inside its area. */
    template <typename F>
    bool withRW(F f)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service.readerCursor, &c, nullptr, worker)) return false;
        // Two steps can fail, finding the row and opening it for modification; either gives null,
        // and f is then skipped.
        auto *row = VRAKCursor_gotoWeakReference(c, nullptr, &reader.readerRef)
                        ? static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                        : nullptr;
        if (row != nullptr) f(row);
        // Needed on the failure path too, since the cursor was started either way. The row pointer
        // given to f must not be used after this.
        VRAKCursor_finish(c);
        return row != nullptr;
    }

    /* Appends a topic query (and its queue's link) to the reader. */
    bool addTopicQuery(PRESTopicQuery *tq, PRESPsReaderTopicQueryQueue *link)
    {
        // The lists link nodes that sit inside the caller's objects, so tq and link must stay
        // alive for as long as the row can be used. A null link adds the query alone.
        return withRW([&](PRESPsServiceReaderRW *rw) {
            VRAKInlineList_addNodeToBackEA(&rw->topicQueryList, &tq->node);
            if (link != nullptr) VRAKInlineList_addNodeToBackEA(&rw->topicQueryQueueList, &link->node);
        });
    }

    /* Makes the rig's service ready for PRESPsService_cleanup: an empty
     * writer table beside the reader table, the first cursor handle of
     * each, and the clock cleanup reads. finish() takes them down. */
    bool prepareServiceCleanup(ORXClock *clock)
    {
        // Needs the database and reader cursor of a successful start(). Anything made before a
        // failure here is left in the members for finish().
        writerTableEa_ = VRAKDatabase_createExclusiveAreaEx(database, 21, "writer table", worker);
        VRAKOrderedDataType key{8, 4, VRAKOrderedDataType_compareDoubleUInt, printNothing};
        VRAKOrderedDataType rwType{(int32_t)sizeof(PRESPsServiceWriterRW), 8, compareWriterRw, printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{1, -1, -1};
        if (writerTableEa_ == nullptr ||
            !VRAKDatabase_createTable(database, &writerTable_, PRES_PS_SERVICE_WRITER_TABLE, &key, nullptr, &rwType,
                                      &hash, writerTableEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr,
                                      worker)) {
            return false;
        }
        service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0] =
            VRAKDatabase_createCursorPerWorker(database, &writerTable_);
        // An alias of the cursor start() made, not a second one: finish() destroys it once through
        // readerCursor and only clears this slot.
        service.core.cursors[PRES_PS_SERVICE_TABLE_READER][0] = service.readerCursor;
        // Borrowed from the caller; it must stay valid for as long as the service may read it.
        service.internalClock = clock;
        // Only the new writer cursor is tested, because start() has already failed if the reader
        // cursor is null.
        return service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0] != nullptr;
    }

    // An atomic load, so a test can poll the bits while another thread changes them, without
    // entering the condition's area.
    uint32_t readerBits() const { return __atomic_load_n(&reader.statusCondition.activeStatuses, __ATOMIC_SEQ_CST); }
    uint32_t groupBits() const { return __atomic_load_n(&group.statusCondition.activeStatuses, __ATOMIC_SEQ_CST); }

    void finish()
    {
        // The database pointer doubles as the mark of a running rig: it is cleared below, so a
        // second call, or the destructor after an explicit finish(), returns here.
        if (database == nullptr) return;
        /* As the service's teardown does before the queue goes: the row's
         * spare pointer arrays back to the queue's pool, which the test
         * deletes after (through exported calls only: benchmarks use this
         * rig over the shared library). */
        (void)withRW([](PRESPsServiceReaderRW *rw) {
            // A null data array means the row holds no spare arrays, so there is nothing to
            // return.
            if (rw->spareDataArray == nullptr) return;
            if (rw->readerQueue != nullptr) {
                // The arrays go back to the pool they came from: the reader queue's if the row has
                // one, otherwise the collator's.
                PRESPsReaderQueue_returnSampleArrays(rw->readerQueue, &rw->spareInfoArray, &rw->spareDataArray);
            } else if (rw->collator != nullptr) {
                PRESCstReaderCollator_returnSampleArrays(rw->collator, &rw->spareInfoArray, &rw->spareDataArray);
            }
            // Clears the row's pointers so that the same arrays cannot be returned a second time.
            rw->spareDataArray = nullptr;
            rw->spareInfoArray = nullptr;
        });
        (void)PRESStatusCondition_finalize(&reader.statusCondition, worker);
        (void)PRESStatusCondition_finalize(&group.statusCondition, worker);
        // Comes after the withRW call above, which still needs this cursor to reach the row.
        if (service.readerCursor != nullptr)
            VRAKDatabase_destroyCursorPerWorker(database, service.readerCursor, worker);
        service.readerCursor = nullptr;
        service.core.cursors[PRES_PS_SERVICE_TABLE_READER][0] = nullptr;
        if (service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0] != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(database, service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0],
                                                worker);
            service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0] = nullptr;
        }
        // The writer table exists only after prepareServiceCleanup(); its manager is null
        // otherwise.
        if (writerTable_.manager != nullptr) (void)VRAKDatabase_removeTable(database, &writerTable_, worker);
        (void)VRAKDatabase_removeTable(database, &table_, worker);
        int32_t finished = 0;
        // Stops as soon as the database reports that it has finished, and gives up after ten
        // passes instead of looping for ever.
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(database, &finished, worker);
        if (tableEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database, tableEa_);
        if (writerTableEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database, writerTableEa_);
        writerTableEa_ = nullptr;
        writerTable_ = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        // Follows the removal of everything created from the database: cursors, tables and their
        // areas.
        VRAKDatabase_delete(database, worker);
        database = nullptr;
        // These two areas came from the worker factory, not the database, so they are destroyed
        // through it, and only after the database that was created with the first of them is gone.
        VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory, conditionEa_);
    }

    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *area = nullptr; /* the reader row's, which its match rows share */
    VRAKDatabase *database = nullptr;
    // Value-initialised, because finish() tells by a null cursor slot that there is nothing to
    // destroy.
    PRESPsService service{};
    PRESPsReaderGroup group{};
    PRESPsReader reader{};

private:
    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKWeakReference table_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKExclusiveArea *writerTableEa_ = nullptr;
    // Keeps a null manager until prepareServiceCleanup() creates the table.
    VRAKWeakReference writerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

} // namespace psreadertest

#endif /* tests_pres_psService_PsReaderRig_h */
