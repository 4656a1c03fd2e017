/* A durable history record on a real SQLite data source, set up as history
 * creation sets it up for what the schema, the statements and the row
 * copies use: settings of a writer variant, the writer id, the direct
 * statement handle and the row buffers. Each test names its own writer
 * GUID, so the tables of different tests never meet in the shared
 * database file; the fixture drops them at the end. */
#ifndef tests_writer_history_odbc_OdbcHistoryFixture_h
#define tests_writer_history_odbc_OdbcHistoryFixture_h

#include <gtest/gtest.h>

#include <string>

#include "support/OdbcTestSupport.h"
#include "OdbcTestFixture.h"

namespace odbchistory {

/* The writer variants of the tests. */
struct Variant {
    const char *name;
    int32_t keyed;
    int32_t appAck;
    int32_t durableSubscriptions;
    int32_t keepsReclaimable; /* not volatile */
    int32_t instanceSnTracked;
};

inline const Variant kKeyed = {"Keyed", 1, 0, 0, 1, 1};
inline const Variant kUnkeyed = {"Unkeyed", 0, 0, 0, 1, 0};
inline const Variant kAppAck = {"AppAck", 1, 1, 0, 1, 0};
inline const Variant kDurableSubscription = {"DurableSubscription", 1, 0, 1, 1, 0};
inline const Variant kVolatile = {"Volatile", 1, 0, 0, 0, 0};
inline const Variant kVolatileDurSub = {"VolatileDurSub", 1, 0, 1, 0, 0};

inline void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

/* Settings of a variant: one encapsulation (id 0) with key size 24 and
 * sample size 255, protocol parameters of 64 bytes. */
inline struct WriterHistoryOdbcSettings settingsOf(const Variant &v)
{
    struct WriterHistoryOdbcSettings s = {};
    s.keyed = v.keyed;
    s.encapsulationCount = 1;
    s.encapsulationIds[0] = 0;
    s.keyDataSize[0] = v.keyed ? 24 : 0;
    s.sampleDataSize[0] = 255;
    s.inlineQosSize = 64;
    s.appAck = v.appAck;
    s.durableSubscriptions = v.durableSubscriptions;
    s.keepsReclaimable = v.keepsReclaimable;
    s.instanceSnTracked = v.instanceSnTracked;
    s.inMemoryState = v.appAck || v.durableSubscriptions ? 0 : 1;
    s.restore = 1;
    s.createIndexes = 1;
    s.maxIntervals = 2048;
    s.readBatch = 20000;
    s.destinationOrderKind = 0;
    s.destinationOrderScope = 0;
    return s;
}

class SqliteHistoryFixture : public OdbcPluginFixture {
protected:
    void SetUp() override
    {
        OdbcPluginFixture::SetUp();
        openSqliteHistory(&connection_);
    }
    void TearDown() override
    {
        if (connection_ != nullptr) {
            WriterHistoryOdbcPlugin_freeStatements(&history_);
            if (history_.writerIdText[0] != '\0') dropAll();
            WriterHistoryOdbcRowBuffers_finalize(&history_);
            connection_->driver.SQLFreeStmt(history_.directStatement, DLDRIVER_SQL_DROP);
            EXPECT_EQ(release(connection_), 1);
        }
        OdbcPluginFixture::TearDown();
    }
    /* The history as a writer of variant v with GUID {1, 2, 3, object}. */
    void useWriter(const Variant &v, uint32_t object)
    {
        history_.settings = settingsOf(v);
        const struct MIGRtpsGuid guid = {0x01020304u, 0x0A0B0C0Du, 0x00000003u, object};
        WriterHistoryOdbcPlugin_setWriterId(&history_, &guid);
        ASSERT_EQ(WriterHistoryOdbcRowBuffers_initialize(&history_), 1);
    }
    /* Tables, indexes and row in the order of history creation. */
    bool createTables()
    {
        const struct WriterHistoryOdbcSettings &s = history_.settings;
        return WriterHistoryOdbcPlugin_createWriterHistoryTable(&history_) &&
               WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_) &&
               (!s.keyed || WriterHistoryOdbcPlugin_createInstanceTable(&history_)) &&
               WriterHistoryOdbcPlugin_createSampleTable(&history_) &&
               (s.durableSubscriptions && s.maxIntervals > 0 ? WriterHistoryOdbcPlugin_createDurSubTable(&history_)
                                                             : WriterHistoryOdbcPlugin_dropDurSubTable(&history_, 1));
    }
    void dropAll()
    {
        WriterHistoryOdbcPlugin_dropInstanceTable(&history_, 1);
        WriterHistoryOdbcPlugin_dropSampleTable(&history_, 1);
        WriterHistoryOdbcPlugin_dropDurSubTable(&history_, 1);
        WriterHistoryOdbcPlugin_deleteWriterHistoryRow(&history_, 1);
    }
    /* Runs SQL on a statement of its own (autocommit). */
    bool run(const std::string &sql)
    {
        struct DLDRIVEROdbc *odbc = &connection_->driver;
        DLDRIVERSqlHandle stmt = nullptr;
        if (odbc->SQLAllocStmt(connection_->autocommitHandle, &stmt) != DLDRIVER_SQL_SUCCESS) return false;
        const DLDRIVERSqlReturn rc = odbc->SQLExecDirect(stmt, (unsigned char *)sql.c_str(), -3);
        odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        return rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO;
    }
    std::string suffix() const { return history_.writerIdText; }
    /* What the sqlite3 tool says of the writer's tables and indexes. */
    std::string schema() const { return odbctest::sqliteTool(".schema %" + suffix()); }
    std::string query(const std::string &sql) const { return odbctest::sqliteTool(sql); }

    struct WriterHistoryOdbcDatabaseConnection *connection_ = nullptr;
};

} // namespace odbchistory

#endif /* tests_writer_history_odbc_OdbcHistoryFixture_h */
