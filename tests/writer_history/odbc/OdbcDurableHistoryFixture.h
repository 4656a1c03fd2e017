/* A durable history assembled by hand on a real SQLite data source, as
 * history creation assembles it: tables, statements, record pools, the
 * instance and sample caches, the disposed-instance cache and the
 * bookkeeping of the instance and sample operations, with or without the
 * in-memory state. addSample stands in for the add path: it inserts the
 * row and keeps the counts an added sample keeps. */
#ifndef tests_writer_history_odbc_OdbcDurableHistoryFixture_h
#define tests_writer_history_odbc_OdbcDurableHistoryFixture_h

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OdbcHistoryFixture.h"
#include "writer_history/odbc/OdbcInstanceCache.h"

namespace odbchistory {

// The cache holds its records as void pointers, so this adapter restores the types before calling
// the plugin. The history argument is the &history_ given to WriterHistoryOdbcCache_new in
// assemble. The worker is ignored, which lets disassemble pass null for it.
inline int32_t freeInstanceOnRemove(void *record, void *history, struct VRAKWorker *)
{
    return WriterHistoryOdbcPlugin_freeInstance((struct WriterHistoryOdbc *)history,
                                                (struct WriterHistoryOdbcInstance *)record);
}
inline int32_t freeSampleOnRemove(void *record, void *history, struct VRAKWorker *)
{
    return WriterHistoryOdbcPlugin_freeSample((struct WriterHistoryOdbc *)history,
                                              (struct WriterHistoryOdbcSample *)record);
}

// The usual order in a test is build, then registerKey, then instanceOf for the instance pointer
// that addSample needs. TearDown undoes the in-memory parts before the base fixture drops the
// tables.
class DurableHistoryFixture : public SqliteHistoryFixture {
protected:
    /* The history of a writer of variant v, in the given mode. */
    void build(const Variant &v, uint32_t object, int32_t inMemoryState, int32_t lifespanBySourceTime = 0)
    {
        // useWriter replaces the whole settings struct, so the two mode fields must be set after
        // it and before the tables and statements that depend on the settings.
        useWriter(v, object);
        history_.settings.inMemoryState = inMemoryState;
        history_.settings.lifespanBySourceTime = lifespanBySourceTime;
        ASSERT_TRUE(createTables());
        ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
        ASSERT_TRUE(assemble());
        // Set only once assemble has succeeded. A failed assemble has already taken itself apart,
        // so TearDown must not do it again.
        built_ = true;
    }
    /* The in-memory parts of the history (pools, caches, bookkeeping); true,
     * or false with nothing left of them. */
    bool assemble(int32_t initialRecords = 4)
    {
        const bool keyed = history_.settings.keyed != 0;
        const struct WriterHistoryOdbcPoolSizes sizes = {initialRecords, -1, initialRecords, -1};
        struct WriterHistoryOdbcStateLimits limits = {};
        limits.maxInstances = -1;
        limits.maxSamples = -1;
        limits.initialSamples = initialRecords;
        ORXNtpTime_setInfinite(&limits.deadlinePeriod);
        ORXNtpTime_setZero(&limits.sourceTimestampTolerance);
        ORXNtpTime_setInfinite(&limits.lifespan);
        limits.emptyInstanceReplacement = 1;
        // The chain stops at the first failure. An unkeyed writer skips the instance cache, and
        // disassemble passes over it by its ready flag.
        const bool ok =
            WriterHistoryOdbcRecordPools_initialize(&history_, &sizes) &&
            (!keyed || WriterHistoryOdbcCache_new(&history_.instanceCache, WriterHistoryOdbcCache_compareKeyHash,
                                                  WriterHistoryOdbcCache_canRemoveInstance, freeInstanceOnRemove,
                                                  &history_, -1)) &&
            WriterHistoryOdbcCache_new(&history_.sampleCache, WriterHistoryOdbcCache_compareSn,
                                       WriterHistoryOdbcCache_canRemoveSample, freeSampleOnRemove, &history_, -1) &&
            WriterHistoryOdbcDisposedInstanceCache_initialize(&history_.disposedInstances, 32) &&
            WriterHistoryOdbcHistoryState_initialize(&history_, &limits);
        if (!ok) {
            disassemble();
            return false;
        }
        // expectCountsMatchDatabase compares these two with absolute row counts, so they have to
        // start from zero before addSample increments them.
        history_.state.nonReclaimableCount = 0;
        history_.state.protocolUnackedCount = 0;
        return true;
    }
    /* Gives back what the caches hold, then the caches and the pools. */
    void disassemble()
    {
        WriterHistoryOdbcHistoryState_finalize(&history_, nullptr);
        // Samples go before instances because each sample record points to its instance.
        for (struct WriterHistoryOdbcCache *cache : {&history_.sampleCache, &history_.instanceCache}) {
            if (!cache->ready) continue;
            // The records are collected first and removed afterwards, since removing a node during
            // the walk would change the cache under its own iteration.
            std::vector<void *> held;
            void *record = nullptr;
            WriterHistoryOdbcCache_rewind(cache);
            while (WriterHistoryOdbcCache_nextNode(&record, cache)) held.push_back(record);
            for (void *r : held) WriterHistoryOdbcCache_removeNode(cache, r, nullptr);
            WriterHistoryOdbcCache_delete(cache);
            *cache = {};
        }
        WriterHistoryOdbcDisposedInstanceCache_finalize(&history_.disposedInstances);
        history_.disposedInstances = {};
        // The pools go last: the records freed by the cache callbacks came from them.
        WriterHistoryOdbcRecordPools_finalize(&history_);
        history_.pools = {};
    }
    void TearDown() override
    {
        // This must precede the base TearDown, which frees the statements, the row buffers and the
        // connection.
        if (built_) disassemble();
        SqliteHistoryFixture::TearDown();
    }

    // Keys differ only in their first byte, so key(1) and key(2) name different instances and
    // equal arguments name the same one.
    static struct MIGRtpsKeyHash key(uint8_t first)
    {
        struct MIGRtpsKeyHash k = {};
        k.value[0] = first;
        k.length = 16;
        return k;
    }
    static struct ORXNtpTime at(int64_t seconds) { return {seconds, 0}; }

    // Hands back the plugin's return code unchecked, so the caller has to test it.
    int32_t registerKey(uint8_t first, int64_t now = 1)
    {
        const struct MIGRtpsKeyHash k = key(first);
        const struct ORXNtpTime t = at(now);
        return WriterHistoryOdbcPlugin_registerInstance(base_, &history_, &k, nullptr, nullptr, &t, nullptr);
    }
    // A failed lookup is recorded but does not end the test, so the result can be null; addSample
    // dereferences its instance without a check.
    struct WriterHistoryOdbcInstance *instanceOf(uint8_t first)
    {
        struct WriterHistoryOdbcInstance *i = nullptr;
        const struct MIGRtpsKeyHash k = key(first);
        EXPECT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &i, &history_, &k, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
        return i;
    }

    /* A data sample of the instance written at writerSec in state, with its
     * row, committed; cached when asked. Returns the record when cached. */
    struct WriterHistoryOdbcSample *addSample(struct WriterHistoryOdbcInstance *i, int64_t writerSec, bool cached,
                                              int32_t kind = WRITER_HISTORY_ODBC_KIND_WRITE,
                                              uint8_t state = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP)
    {
        struct WriterHistoryOdbcHistoryState *s = &history_.state;
        struct WriterHistoryOdbcSample *sample = nullptr;
        EXPECT_EQ(WriterHistoryOdbcPlugin_allocateSample(&sample, &history_, 0, nullptr, kind, 0, nullptr), 1);
        // EXPECT_EQ does not leave the function, so this guard keeps a failed allocation from
        // being dereferenced.
        if (sample == nullptr) return nullptr;
        sample->sn = s->nextSn;
        sample->driverSn = sample->sn;
        sample->kind = kind;
        sample->keyHash = i->keyHash;
        sample->writerTimestampSec = writerSec;
        sample->sourceTimestamp = at(writerSec);
        sample->sampleState = state;
        sample->virtualGuid = history_.writerGuid;
        sample->virtualSn = sample->sn;
        sample->setFirstSn = {-1, 0xFFFFFFFFu};
        sample->groupSetFirstSn = {-1, 0xFFFFFFFFu};
        sample->instance = i;
        // The insert below takes its values from what is copied here, so every field stored in the
        // row must be set before this call.
        EXPECT_EQ(WriterHistoryOdbcPlugin_copyToODBCSample(&history_, sample), 1);
        EXPECT_EQ(connection_->driver.SQLExecute(history_.statements.insertSampleStmt), DLDRIVER_SQL_SUCCESS)
            << logtest::allLogged();
        // Without the commit, query() would not see the row, because the sqlite3 tool reads the
        // file from outside this connection.
        EXPECT_EQ(connection_->driver.SQLTransact(nullptr, connection_->transactionalHandle, DLDRIVER_SQL_COMMIT),
                  DLDRIVER_SQL_SUCCESS);
        sample->rowExists = 1;
        if (history_.settings.inMemoryState) {
            struct WriterHistoryOdbcSampleInfo *info = nullptr;
            EXPECT_EQ(WriterHistoryOdbc_addSampleInfo(&info, &history_, i, &sample->sn, kind, writerSec, 0,
                                                      &sample->sourceTimestamp),
                      1);
        }
        // A high part of -1 means no sample is available yet, so only the first added sample sets
        // this.
        if (s->firstAvailableSn.high == -1) s->firstAvailableSn = sample->sn;
        history_.lastAvailableSn = sample->sn;
        // Adding on the combined bits carries into the high part: after {0, 0xFFFFFFFF} comes {1,
        // 0}.
        s->nextSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sample->sn) + 1u);
        ++s->sampleCount;
        // These counts rise whatever state was passed, while expectCountsMatchDatabase counts only
        // rows with sample_state below 4. A test using that check needs states below 4 here.
        ++s->nonReclaimableCount;
        ++s->protocolUnackedCount;
        ++i->sampleCount;
        ++i->nonReclaimableCount;
        // The instance now has a sample, so it may no longer be listed as empty.
        WriterHistoryOdbcInstanceList_remove(WriterHistoryOdbc_emptyList(&history_, i), &i->emptyLink);
        // Only the record is given back here. The row and the counts stay, so the sample can be
        // served only by rebuilding it from the database.
        if (!cached) {
            WriterHistoryOdbcPlugin_freeSample(&history_, sample);
            return nullptr;
        }
        sample->inCache = 1;
        ++i->cachedSampleCount;
        WriterHistoryOdbcSample_fillHeader(sample, history_.settings.keyed);
        EXPECT_EQ(WriterHistoryOdbcCache_addNode(&history_.sampleCache, sample, nullptr), 1);
        return sample;
    }

    // With "sample_state < 4" the filter becomes a WHERE clause; with no argument all rows count.
    // Output that does not start with a number makes stoll throw.
    int64_t count(const std::string &where = "") const
    {
        const std::string out =
            query("SELECT COUNT(*) FROM WS" + suffix() + (where.empty() ? "" : " WHERE " + where) + ";");
        return std::stoll(out);
    }
    // Valid for keyed writers only, since createTables makes the WI table just for them.
    int64_t instanceRows() const { return std::stoll(query("SELECT COUNT(*) FROM WI" + suffix() + ";")); }
    /* The kept counts agree with a recount of the database. */
    void expectCountsMatchDatabase(const std::string &step) const
    {
        const struct WriterHistoryOdbcHistoryState &s = history_.state;
        // sampleCount still includes samples whose rows are deleted: with 5 samples and 2 deleted
        // rows, 3 rows are expected.
        EXPECT_EQ(s.sampleCount - s.deletedRowCount, count()) << step;
        EXPECT_EQ(s.nonReclaimableCount, count("sample_state < 4")) << step;
        EXPECT_EQ(s.protocolUnackedCount, count("sample_state < 4")) << step;
    }

    // A test that calls assemble directly leaves this false and has to call disassemble itself.
    bool built_ = false;
};

} // namespace odbchistory

#endif /* tests_writer_history_odbc_OdbcDurableHistoryFixture_h */
