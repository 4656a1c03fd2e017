// Instances between a real SQLite file and the instance cache: present
// without loading, loaded with its key data and sample count, absent, the
// owner refusing the record; the disposed-instance walk from the database
// or from the key cache; and records taken from and given back to pools.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "OdbcHistoryFixture.h"

namespace odbc_instance_cache_test {

namespace {

/* The driver reads and writes the record through its own instance view. */
#define SAME_FIELD(ODBC, DRIVER)                                                                                       \
    static_assert(offsetof(struct WriterHistoryOdbcInstance, ODBC) ==                                                  \
                          offsetof(struct PRESWriterHistoryDriverInstance, DRIVER) &&                                  \
                      sizeof(((struct WriterHistoryOdbcInstance *)0)->ODBC) ==                                         \
                          sizeof(((struct PRESWriterHistoryDriverInstance *)0)->DRIVER),                               \
                  #ODBC " is the driver's " #DRIVER)
// Compile-time checks that both views place a member at the same offset with the same size, even
// where the names differ, as with instanceSn and historyOrderSn. Moving or resizing a listed
// member in one struct alone breaks the build instead of corrupting records. The types themselves
// are not compared.
SAME_FIELD(keyHash, keyHash);
SAME_FIELD(inlineKeyData, inlineKeyData);
SAME_FIELD(lastSourceTimestamp, lastSourceTimestamp);
SAME_FIELD(instanceSn, historyOrderSn);
SAME_FIELD(keyData, keyData);
SAME_FIELD(driverSessionIds, cachedSessionIds);
SAME_FIELD(driverSessionIdCount, cachedSessionIdCount);
SAME_FIELD(registered, isRegistered);
SAME_FIELD(disposed, isNotAlive);
#undef SAME_FIELD

// What the owner callback below answers: 0 accepts a record, another value refuses it. SetUp
// resets it, so a refusal does not carry over into the next test.
int32_t &ownerResult()
{
    static int32_t result = 0;
    return result;
}
int32_t initializeInstance(struct ZEPH_WriterHistory_Listener *, void *, int32_t, const void *, void *)
{
    return ownerResult();
}
// The cache calls this for a record it removes, with the history that was handed to
// WriterHistoryOdbcCache_new. It sends the record back to its pools, both on eviction and when
// TearDown empties the cache.
int32_t freeOnRemove(void *record, void *history, struct VRAKWorker *)
{
    return WriterHistoryOdbcPlugin_freeInstance((struct WriterHistoryOdbc *)history,
                                                (struct WriterHistoryOdbcInstance *)record);
}

// Buffers handed out and not yet returned; TearDown expects the list to be empty, which exposes a
// buffer that was not given back.
std::vector<void *> &ownerBuffers()
{
    static std::vector<void *> buffers;
    return buffers;
}
int32_t getBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    // A length of 0 is requested as one byte, because malloc(0) may return null.
    buffer->pointer = (char *)malloc(buffer->length > 0 ? (size_t)buffer->length : 1);
    ownerBuffers().push_back(buffer->pointer);
    return 1;
}
void returnBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    // The pointer is taken off the list before it is freed, since its value must not be used
    // afterwards.
    std::erase(ownerBuffers(), (void *)buffer->pointer);
    free(buffer->pointer);
}
// Returns 0 where getBuffer returns 1, and leaves the buffer untouched, to drive the failure path
// of a sample allocation.
int32_t refuseBuffer(void *, struct VRAKBuffer *, uint16_t) { return 0; }

int32_t inUse(struct VRAKFastBufferPool *pool)
{
    struct VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

class OdbcInstanceCacheTest : public odbchistory::SqliteHistoryFixture {
protected:
    // The order matters: the tables must exist before statements are prepared on them, and the
    // pools before the cache receives records from them. The listener's callbacks are set last,
    // and a test may swap one later.
    void SetUp() override
    {
        SqliteHistoryFixture::SetUp();
        ownerResult() = 0;
        useWriter(odbchistory::kKeyed, 0x500);
        ASSERT_TRUE(createTables());
        ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
        // The pool can hand out four instance records while the cache below holds two, so
        // evictions come from the cache's limit and not from an empty pool.
        const struct WriterHistoryOdbcPoolSizes sizes = {2, 4, 2, 4};
        ASSERT_EQ(WriterHistoryOdbcRecordPools_initialize(&history_, &sizes), 1);
        ASSERT_EQ(WriterHistoryOdbcCache_new(&history_.instanceCache, WriterHistoryOdbcCache_compareKeyHash,
                                             WriterHistoryOdbcCache_canRemoveInstance, freeOnRemove, &history_, 2),
                  1);
        history_.listener.initializeInstance = initializeInstance;
        history_.listener.getBuffer = getBuffer;
        history_.listener.returnBuffer = returnBuffer;
    }
    // Runs in the reverse direction of SetUp. Removing the cached records returns them to the
    // pools, so it precedes the pools' finalization, and the buffer list is checked only once both
    // are done.
    void TearDown() override
    {
        /* Give back what the cache holds, then the pools. */
        void *record = nullptr;
        WriterHistoryOdbcCache_rewind(&history_.instanceCache);
        // The records are collected first and removed in a second loop, because a removal during
        // the walk would free the node the walk stands on.
        std::vector<void *> held;
        while (WriterHistoryOdbcCache_nextNode(&record, &history_.instanceCache)) held.push_back(record);
        for (void *r : held) WriterHistoryOdbcCache_removeNode(&history_.instanceCache, r, nullptr);
        WriterHistoryOdbcCache_delete(&history_.instanceCache);
        WriterHistoryOdbcDisposedInstanceCache_finalize(&history_.disposedInstances);
        WriterHistoryOdbcRecordPools_finalize(&history_);
        EXPECT_TRUE(ownerBuffers().empty());
        SqliteHistoryFixture::TearDown();
    }
    // A full 16-byte hash in which only the first byte varies, so tests can name a key by one
    // number and the keys sort by it.
    static struct MIGRtpsKeyHash key(uint8_t first)
    {
        struct MIGRtpsKeyHash k = {};
        k.value[0] = first;
        k.length = 16;
        return k;
    }
    /* A row of the instance and n sample rows of it. */
    void store(uint8_t first, int disposed, int samples)
    {
        struct WriterHistoryOdbcInstance instance = {};
        char text[] = "key";
        // The descriptor and the text are locals, which is enough because the insert executes
        // before the function returns.
        struct VRAKBuffer keyData = {3, text};
        instance.keyData = &keyData;
        instance.keyHash = key(first);
        instance.registered = 1;
        instance.disposed = disposed;
        ASSERT_EQ(WriterHistoryOdbcPlugin_copyToODBCInstance(&history_, &instance), 1);
        ASSERT_EQ(connection_->driver.SQLExecute(history_.statements.insertInstanceStmt), DLDRIVER_SQL_SUCCESS);
        // Two hexadecimal digits and the terminating null, which fits any uint8_t.
        char hex[3];
        snprintf(hex, sizeof(hex), "%02X", first);
        for (int i = 0; i < samples; ++i) {
            // The sample's number is first * 100 + i: for 0x21, which is 33, two samples get 3300
            // and 3301. Numbers of different instances stay apart as long as one has at most 100
            // samples.
            ASSERT_TRUE(run("INSERT INTO WS" + suffix() +
                            " (sn,set_first_sn,group_set_first_sn,coherent_set_sample_count,virtual_sn,"
                            "instance_key_hash,source_timestamp,writer_timestamp_sec,writer_timestamp_frac,deadline,"
                            "flags,bitmap,kind,sample_state,priority,status_info_flags,is_appack,is_durack) VALUES (" +
                            std::to_string(first * 100 + i) + ",0,0,0,0,x'" + hex +
                            "00000000000000000000000000000000000010',0,0,0,0,0,0,0,1,0,0,0,0)"));
        }
    }
};

// Takes one key through the possible answers in turn: found in the table without loading, loaded
// into the cache, served from the cache, and unknown.
TEST_F(OdbcInstanceCacheTest, PresentLoadedAbsentAndCached)
{
    store(0x21, 0, 2);
    const struct MIGRtpsKeyHash k = key(0x21);
    // A null output pointer asks only whether the instance exists, so nothing may be added to the
    // cache.
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(nullptr, &history_, &k, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_.instanceCache.nodeCount, 0) << "present, not loaded";

    struct WriterHistoryOdbcInstance *instance = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_instancePresent(&instance, &history_, &k, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK)
        << logtest::allLogged();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(history_.instanceCache.nodeCount, 1);
    EXPECT_EQ(instance->keyHash.length, 16u);
    EXPECT_EQ(instance->keyHash.value[0], 0x21);
    // The string is built with the stored length, as key data carries no terminating null.
    EXPECT_EQ(std::string(instance->keyData[0].pointer, (size_t)instance->keyData[0].length), "key");
    // store() sets no count on the instance, so the 2 has to come from the sample rows of this
    // key.
    EXPECT_EQ(instance->sampleCount, 2u);
    EXPECT_EQ(instance->registered, 1);
    EXPECT_EQ(instance->rowExists, 1);
    EXPECT_EQ(instance->orderedLink.owner, instance);

    struct WriterHistoryOdbcInstance *again = nullptr;
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(&again, &history_, &k, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The same address shows that no second record was made for the key.
    EXPECT_EQ(again, instance) << "from the cache";

    const struct MIGRtpsKeyHash unknown = key(0x77);
    // Starts out non-null, so the null afterwards proves that the call cleared it on a miss.
    struct WriterHistoryOdbcInstance *none = instance;
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(&none, &history_, &unknown, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
}

// Two loads that fail at different points, one by the owner's answer and one by the content of the
// row. Each must return an error and give back the record it had taken.
TEST_F(OdbcInstanceCacheTest, OwnerRefusalAndATamperedRowLeaveNothingBehind)
{
    store(0x31, 0, 0);
    const struct MIGRtpsKeyHash k = key(0x31);
    // The owner's own code, 5, does not reach the caller, who sees the general error.
    ownerResult() = 5;
    struct WriterHistoryOdbcInstance *instance = nullptr;
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(&instance, &history_, &k, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(inUse(history_.pools.instancePool), 0);
    EXPECT_EQ(inUse(history_.keyDataPools[0]), 0);

    // The owner accepts again, so the next failure can come only from the row, whose registered
    // value of 7 is not a flag.
    ownerResult() = 0;
    ASSERT_TRUE(run("UPDATE WI" + suffix() + " SET registered=7"));
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(&instance, &history_, &k, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(inUse(history_.pools.instancePool), 0);
    EXPECT_EQ(history_.instanceCache.nodeCount, 0);
}

// The cache holds two. 0x40 and 0x10 fill it, and adding 0x30 pushes out 0x10, although 0x40 has
// been there longer: the victim follows from the key order, not from age. 0x30 and 0x40 remain.
TEST_F(OdbcInstanceCacheTest, NewInstancesEvictTheSmallestKeyHash)
{
    struct WriterHistoryOdbcInstance source = {};
    std::vector<struct WriterHistoryOdbcInstance *> added;
    for (uint8_t first : {0x40, 0x10, 0x30}) {
        source.keyHash = key(first);
        struct WriterHistoryOdbcInstance *instance = nullptr;
        ASSERT_EQ(WriterHistoryOdbcPlugin_instanceCacheAdd(&instance, &history_, 1, nullptr, &source, 0, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        added.push_back(instance);
    }
    void *found = nullptr;
    struct MIGRtpsKeyHash k = key(0x10);
    EXPECT_EQ(WriterHistoryOdbcCache_findNode(&found, &history_.instanceCache, &k), 0) << "0x10 evicted";
    EXPECT_EQ(history_.instanceCache.nodeCount, 2);
    EXPECT_EQ(inUse(history_.pools.instancePool), 2) << "the evicted record went back";
}

// The cached key 0x99 has no row in the table, so the result of a walk reveals its source: 0x51
// and 0x53 come from the database, 0x99 from the key cache. 0x52 is not disposed and must not
// appear.
TEST_F(OdbcInstanceCacheTest, DisposedWalkFromTheDatabaseOrTheKeyCache)
{
    store(0x51, 1, 0);
    store(0x52, 0, 0);
    store(0x53, 1, 0);
    ASSERT_EQ(WriterHistoryOdbcDisposedInstanceCache_initialize(&history_.disposedInstances, 4), 1);
    const struct MIGRtpsKeyHash cachedKey = key(0x99);
    WriterHistoryOdbcDisposedInstanceCache_add(&history_.disposedInstances, &cachedKey);
    // With -1 the number of disposed instances is unknown, so the cache cannot be taken as
    // complete and the database has to be asked.
    history_.disposedInstances.disposedCount = -1;

    auto walk = [&]() {
        std::set<int> firsts;
        struct WriterHistoryOdbcDisposeInstanceIterator iterator;
        EXPECT_EQ(WriterHistoryOdbcPlugin_beginDisposedInstanceIteration(&history_, &iterator, nullptr), 1);
        int32_t hasNext = 1;
        struct MIGRtpsKeyHash k;
        // The loop ends on a failed advance or when hasNext becomes 0; the key is used only if
        // both say that there is one.
        while (WriterHistoryOdbcDisposeInstanceIterator_advance(&iterator, &k, &hasNext) && hasNext) {
            EXPECT_EQ(k.length, 16u);
            firsts.insert(k.value[0]);
        }
        // A negative position marks a walk over the database. Its cursor is closed here so that
        // the statement can be executed again; a walk over the cache opened none.
        if (iterator.position < 0) {
            connection_->driver.SQLFreeStmt(history_.statements.findDisposedInstancesStmt, DLDRIVER_SQL_CLOSE);
        }
        return firsts;
    };
    EXPECT_EQ(walk(), std::set<int>({0x51, 0x53})) << "count unknown: the database, whatever the cache holds";
    // The count now equals the one key in the cache, so the cache is complete and the table's two
    // rows are not consulted.
    history_.disposedInstances.disposedCount = 1;
    EXPECT_EQ(walk(), std::set<int>({0x99})) << "the cache holds every disposed instance";
}

// A write gets a payload buffer of 255, a dispose one of 24, the size used for key data here, and
// an unregister gets none and keeps a null pointer. The second half lets the owner refuse a buffer
// and checks that the partly built sample is undone.
TEST_F(OdbcInstanceCacheTest, SamplesTakeTheBuffersOfTheirKind)
{
    struct Case {
        int32_t kind;
        int32_t length;
    };
    for (const Case c : {Case{WRITER_HISTORY_ODBC_KIND_WRITE, 255}, Case{WRITER_HISTORY_ODBC_KIND_DISPOSE, 24},
                         Case{WRITER_HISTORY_ODBC_KIND_UNREGISTER, 0}}) {
        SCOPED_TRACE(c.kind);
        struct WriterHistoryOdbcSample *sample = nullptr;
        ASSERT_EQ(WriterHistoryOdbcPlugin_allocateSample(&sample, &history_, 1, nullptr, c.kind, 1, nullptr), 1);
        EXPECT_EQ(sample->serializedData[0].buffer.length, c.length);
        EXPECT_EQ(sample->serializedData[0].buffer.pointer != nullptr, c.length > 0);
        EXPECT_NE(sample->protocolParameters, nullptr);
        EXPECT_NE(sample->storedProtocolParameters, nullptr);
        EXPECT_EQ(sample->keyHash.length, 16u);
        EXPECT_EQ(WriterHistoryOdbcPlugin_freeSample(&history_, sample), 1);
    }
    EXPECT_EQ(inUse(history_.pools.samplePool), 0);
    EXPECT_EQ(inUse(history_.pools.protocolParametersPool), 0);

    history_.listener.getBuffer = refuseBuffer;
    // A non-null start value that must not be dereferenced; the call has to overwrite it with null
    // when it fails.
    struct WriterHistoryOdbcSample *sample = reinterpret_cast<struct WriterHistoryOdbcSample *>(1);
    logtest::clearCaptured();
    EXPECT_EQ(WriterHistoryOdbcPlugin_allocateSample(&sample, &history_, 1, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(sample, nullptr);
    EXPECT_TRUE(logged("Buffer to create sample. Encapsulation 0"));
    // The record and its array of serialized data were taken before the owner refused, so both
    // have to be back in their pools.
    EXPECT_EQ(inUse(history_.pools.samplePool), 0);
    EXPECT_EQ(inUse(history_.pools.serializedDataPool), 0);
}

// Allocates until the pool refuses: four records are granted, and the fifth request fails, clears
// the pointer and logs. The bound of 10 keeps the loop finite if the pool does not stop.
TEST_F(OdbcInstanceCacheTest, ThePoolsStopAtTheirMaximum)
{
    std::vector<struct WriterHistoryOdbcInstance *> taken;
    struct WriterHistoryOdbcInstance *instance = nullptr;
    while (taken.size() < 10 && WriterHistoryOdbcPlugin_allocateInstance(&instance, &history_))
        taken.push_back(instance);
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0]->keyData, &taken[0]->inlineKeyData) << "one encapsulation: the inline descriptor";
    EXPECT_EQ(taken[0]->keyData[0].length, 24);
    EXPECT_EQ(instance, nullptr);
    EXPECT_TRUE(logged("get buffer for instance"));
    // The records were not put into the cache, so TearDown would not find them; they are freed
    // here by hand.
    for (auto *i : taken) WriterHistoryOdbcPlugin_freeInstance(&history_, i);
    EXPECT_EQ(inUse(history_.keyDataPools[0]), 0);
}

// These tests touch only the pools, so they need the log capture but no database.
class OdbcRecordPoolsTest : public logtest::LogFixture {};

// The inline descriptor has room for one encapsulation. With two, the instance takes an array from
// a separate pool, which freeInstance must return along with the key buffers.
TEST_F(OdbcRecordPoolsTest, TwoEncapsulationsTakeTheDescriptorArray)
{
    struct WriterHistoryOdbc history = {};
    history.settings.encapsulationCount = 2;
    history.settings.encapsulationIds[1] = 7;
    history.settings.keyDataSize[0] = 12;
    // A key size of 0 for the second encapsulation: no pool is created for it, and its descriptor
    // in the instance keeps a null pointer, while the first gets a buffer of 12.
    history.settings.keyDataSize[1] = 0;
    const struct WriterHistoryOdbcPoolSizes sizes = {1, 2, 1, 2};
    ASSERT_EQ(WriterHistoryOdbcRecordPools_initialize(&history, &sizes), 1);
    EXPECT_EQ(history.keyDataPools[1], nullptr) << "no pool for a key size of 0";
    struct WriterHistoryOdbcInstance *instance = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_allocateInstance(&instance, &history), 1);
    EXPECT_NE(instance->keyData, &instance->inlineKeyData);
    EXPECT_EQ(inUse(history.pools.keyDataArrayPool), 1);
    EXPECT_EQ(instance->keyData[0].length, 12);
    EXPECT_EQ(instance->keyData[1].pointer, nullptr);
    EXPECT_EQ(WriterHistoryOdbcPlugin_freeInstance(&history, instance), 1);
    EXPECT_EQ(inUse(history.pools.keyDataArrayPool), 0);
    EXPECT_EQ(inUse(history.keyDataPools[0]), 0);
    WriterHistoryOdbcRecordPools_finalize(&history);
}

} // namespace

} // namespace odbc_instance_cache_test
