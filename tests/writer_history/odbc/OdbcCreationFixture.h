/* Histories made through the plug-in's createHistory slot on the SQLite
 * data source of the tests: a writer property (keyed by default, one
 * encapsulation), an owner listener whose serialization allocator is a
 * counted heap block, the writer's exclusive area and a worker. Each test
 * names its writers by GUID, so the tables of different tests never meet
 * in the shared database file. */
#ifndef tests_writer_history_odbc_OdbcCreationFixture_h
#define tests_writer_history_odbc_OdbcCreationFixture_h

#include <gtest/gtest.h>

#include <string>

#include "OdbcTestFixture.h"
#include "osapi/memory/Heap.h"
#include "support/OdbcTestSupport.h"
#include "writer_history/odbc/OdbcHistory.h"

namespace odbccreate {

inline void *newAllocator(struct ZEPH_WriterHistory_Listener *, int32_t size, int32_t, int32_t)
{
    int32_t *block = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&block, int32_t)) return nullptr;
    *block = size;
    return block;
}
inline void deleteAllocator(void *allocator) { ORXOsapiHeap_freeStructure((int32_t *)allocator); }
inline int32_t onVirtualWriterEmpty(void) { return 0; }

/* The base-32 id text of a GUID (the tables' suffix). */
inline std::string idOf(const struct MIGRtpsGuid &guid)
{
    char text[WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE + 1] = {};
    MIGRtpsGuid_toBase32(&guid, text);
    return text;
}

class CreationFixture : public OdbcPluginFixture {
protected:
    void SetUp() override
    {
        OdbcPluginFixture::SetUp();
        ASSERT_TRUE(odbctest::setUpDataSources());
        ASSERT_EQ(initialize(true), ZEPH_WRITERHISTORY_RETCODE_OK);
        set("dsn", odbctest::kDataSource);
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(workerFactory_, 10, "writer");
        worker_ = VRAKWorkerFactory_createWorker(workerFactory_, "writer");
        ASSERT_NE(area_, nullptr);
        ASSERT_NE(worker_, nullptr);
        encapsulation_.encapsulationId = 0;
        sampleSize_ = {255, 8};
        keySize_ = {24, 4};
        property_.keyless = 0;
        property_.initialSamples = 8;
        property_.maxSamples = -1;
        property_.initialInstances = 4;
        property_.maxInstances = -1;
        property_.maxSamplesPerInstance = -1;
        property_.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        property_.historyDepth = 1;
        property_.keepAcknowledgedSamples = 1;
        property_.sessionCount = 1;
        property_.encapsulationCount = 1;
        property_.encapsulations = &encapsulation_;
        property_.maxSerializedSampleSizes = &sampleSize_;
        property_.maxSerializedKeySizes = &keySize_;
        property_.inlineQosSize = 64;
        property_.firstSn = {-1, 0xFFFFFFFFu};
        property_.autopurgeUnregisteredInstancesDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
        property_.autopurgeDisposedInstancesDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
        property_.remoteReaderManagerProperty = {4, -1, -1};
        property_.remoteReaderListProperty = {4, -1, -1};
        property_.virtualWriterListProperty = {4, -1, -1};
        listener_.createBufferPool = newAllocator;
        listener_.deleteBufferPool = deleteAllocator;
    }
    void TearDown() override
    {
        VRAKWorkerFactory_destroyWorkerEx(workerFactory_, worker_, nullptr);
        VRAKWorkerFactory_destroyExclusiveArea(workerFactory_, area_);
        OdbcPluginFixture::TearDown();
    }
    static struct MIGRtpsGuid guidOf(uint32_t object) { return {0x0A0B0C0Du, 0x01010101u, 0x00000055u, object}; }
    /* The slot's result; *history null unless 0. */
    int32_t create(struct WriterHistoryOdbc **history, uint32_t object, struct VRAKExclusiveArea *area = nullptr)
    {
        const struct MIGRtpsGuid guid = guidOf(object);
        void *created = (void *)1;
        /* As the driver calls it: under the writer's exclusive area, which
         * the history's event handlers enter too. */
        struct VRAKExclusiveArea *writerArea = area != nullptr ? area : area_;
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, writerArea));
        const int32_t rc = base_->createHistory(base_, &created, &property_, &listener_, &guid, &guid, &attributes_,
                                                clock_, clock_, writerArea, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, writerArea));
        *history = (struct WriterHistoryOdbc *)created;
        EXPECT_EQ(rc == ZEPH_WRITERHISTORY_RETCODE_OK, created != nullptr);
        return rc;
    }
    /* Pre-destruction and destruction, as the driver calls them. */
    void destroy(struct WriterHistoryOdbc *history)
    {
        EXPECT_EQ(base_->preDestroyHistory(base_, history, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(base_->destroyHistory(base_, history, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    /* The writer's tables (names in order) and its WH row count, as the
     * sqlite3 tool sees the file. */
    static std::string tablesOf(uint32_t object)
    {
        return odbctest::sqliteTool("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%" +
                                    idOf(guidOf(object)) + "' ORDER BY name");
    }
    static std::string rowsOf(uint32_t object)
    {
        if (odbctest::sqliteTool("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='WH'") != "1\n") {
            return "0\n"; /* no writer yet in this file */
        }
        return odbctest::sqliteTool("SELECT count(*) FROM WH WHERE id='" + idOf(guidOf(object)) + "'");
    }
    /* Drops what a test left of a writer. */
    static void dropWriter(uint32_t object)
    {
        const std::string id = idOf(guidOf(object));
        (void)odbctest::sqliteTool("DROP TABLE IF EXISTS WI" + id + "; DROP TABLE IF EXISTS WS" + id +
                                   "; DROP TABLE IF EXISTS DS" + id);
        if (rowsOf(object) != "0\n") (void)odbctest::sqliteTool("DELETE FROM WH WHERE id='" + id + "'");
    }
    int32_t historiesInUse()
    {
        struct VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(plugin_->historyPool, &info);
        return info.buffersInUse;
    }

    struct ZEPH_WriterHistory_Property property_ = {};
    struct ZEPH_WriterHistory_Listener listener_ = {};
    struct ORXEncapsulationInfo encapsulation_ = {};
    struct ZEPH_WriterHistory_SizeAlignment sampleSize_ = {};
    struct ZEPH_WriterHistory_SizeAlignment keySize_ = {};
    struct VRAKExclusiveArea *area_ = nullptr;
    struct VRAKWorker *worker_ = nullptr;
};

} // namespace odbccreate

#endif /* tests_writer_history_odbc_OdbcCreationFixture_h */
