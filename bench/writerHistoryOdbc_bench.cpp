/* Samples added to the durable (ODBC) writer history per second, against
 * one prepared INSERT per sample of the same rows through the same ODBC
 * driver, with the same transaction size, in the same run.
 *
 * The history (BM_OdbcHistoryAddKeepLast1): keyed samples with a 1 KiB
 * payload, keep last 1, each write to the next of 64 instances in turn
 * (so each add also removes the instance's previous sample and rewrites
 * its instance row), the loan given back at once as the driver does;
 * checkpoint volume 1000 (one commit per 1000 adds). The baseline
 * (BM_PreparedInsert): the same rows (the sample table's definition, the
 * same column values and 1 KiB payload) inserted with one prepared
 * statement, one commit per 1000. Both write a SQLite database on tmpfs
 * (the data source's folder under a private folder in /dev/shm).
 * BM_OdbcHistoryAddPerOperation is the history with a commit per add.
 *
 * Restore (BM_OdbcHistoryRestore): a keyed keep-all history of 100,000
 * samples over 64 instances, stored once (tables kept), is created again
 * with restore 1 and in_memory_state 0 in each round, the time of the
 * creation alone; against one SELECT of every column of the same rows in
 * SN order through the same driver, each row fetched into bound buffers
 * (BM_SelectStoredRows). The aim: a restore in at most twice the SELECT's
 * time. */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "BenchSupport.h"
#include "clock/Clock.h"
#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace {

constexpr int kInstances = 64;
constexpr int32_t kPayload = 1024;
constexpr const char *kDataSource = "Linux_64_Generic_SQLite";

/* The data source's folders on tmpfs, set up once. */
bool setUpDataSource()
{
    static const bool done = [] {
        char folder[] = "/dev/shm/zeph_odbc_bench_XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        return DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, "sqlite") == 1;
    }();
    return done;
}

char gPayload[kPayload];

int32_t getBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    buffer->pointer = (char *)malloc((size_t)kPayload);
    buffer->length = kPayload;
    return buffer->pointer != nullptr ? 1 : 0;
}
void returnBuffer(void *, struct VRAKBuffer *buffer, uint16_t) { free(buffer->pointer); }
void *newAllocator(struct ZEPH_WriterHistory_Listener *, int32_t, int32_t, int32_t) { return (void *)&gPayload; }
void deleteAllocator(void *) {}
/* The owner's serialization: the payload into the sample's buffer. */
int32_t serialize(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *sample, void *, int32_t,
                  void *, const void *, const void *, void *, void *)
{
    auto *s = (struct WriterHistoryOdbcSample *)(void *)sample;
    if (s->serializedData[0].buffer.pointer == nullptr) return 2;
    memcpy(s->serializedData[0].buffer.pointer, gPayload, kPayload);
    s->serializedData[0].buffer.length = kPayload;
    return 0;
}

/* A durable history through the plug-in's slots, as the driver makes it. */
struct DurableWriter {
    struct ZEPH_WriterHistory_Plugin *plugin = nullptr;
    struct WriterHistoryOdbc *history = nullptr;
    struct ZEPH_WriterHistory_AttributeSeq attributes = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
    struct ZEPH_WriterHistory_Property property = {};
    struct ZEPH_WriterHistory_Listener listener = {};
    struct ORXEncapsulationInfo encapsulation = {};
    struct ZEPH_WriterHistory_SizeAlignment sampleSize = {kPayload, 8};
    struct ZEPH_WriterHistory_SizeAlignment keySize = {24, 4};
    struct VRAKWorkerFactory *factory = nullptr;
    struct VRAKExclusiveArea *area = nullptr;
    struct VRAKWorker *worker = nullptr;
    struct ORXClock *clock = nullptr;
    struct MIGRtpsGuid guid = {};

    /* restoring: a keep-all history that keeps its tables and restores
     * them (in_memory_state 0); else keep last 1, its tables dropped. */
    DurableWriter(int32_t volume, uint32_t object, bool restoring = false)
    {
        guid = {0x0B0E0C0Du, 0x02020202u, 0x00000066u, object};
        if (!setUpDataSource() || ZEPH_WriterHistory_OdbcPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK)
            return;
        factory = VRAKWorkerFactory_new(4);
        clock = ORXMonotonicClock_new();
        area = VRAKWorkerFactory_createExclusiveAreaEx(factory, 10, "writer");
        worker = VRAKWorkerFactory_createWorker(factory, "writer");
        const char *pairs[][2] = {{"dsn", kDataSource},
                                  {"checkpoint_volume", nullptr},
                                  {"checkpoint_period", "0"},
                                  {"cleanup_on_destroy", restoring ? "0" : "1"},
                                  {"in_memory_state", restoring ? "0" : "1"},
                                  {"restore", restoring ? "1" : "0"}};
        const std::string v = std::to_string(volume);
        pairs[1][1] = v.c_str();
        for (auto &pair : pairs)
            (void)ZEPH_WriterHistory_AttributeSeq_assert_attribute(&attributes, 1, pair[0], pair[1]);
        if (plugin->initialize(plugin, &attributes, nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) return;
        property.keyless = 0;
        property.initialSamples = 2 * kInstances;
        property.maxSamples = -1;
        property.initialInstances = kInstances;
        property.maxInstances = -1;
        property.maxSamplesPerInstance = -1;
        property.historyKind = restoring ? ZEPH_WRITER_HISTORY_KEEP_ALL : ZEPH_WRITER_HISTORY_KEEP_LAST;
        property.historyDepth = 1;
        property.keepAcknowledgedSamples = 1;
        property.sessionCount = 1;
        property.encapsulationCount = 1;
        property.encapsulations = &encapsulation;
        property.maxSerializedSampleSizes = &sampleSize;
        property.maxSerializedKeySizes = &keySize;
        property.inlineQosSize = 64;
        property.firstSn = {-1, 0xFFFFFFFFu};
        property.lifespan = {0xFFFFFFFF, 0xFFFFFFFFu};
        property.autopurgeUnregisteredInstancesDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
        property.autopurgeDisposedInstancesDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
        property.remoteReaderManagerProperty = {4, -1, -1};
        property.remoteReaderListProperty = {4, -1, -1};
        property.virtualWriterListProperty = {4, -1, -1};
        listener.createBufferPool = newAllocator;
        listener.deleteBufferPool = deleteAllocator;
        listener.getBuffer = getBuffer;
        listener.returnBuffer = returnBuffer;
        listener.initializeSample = serialize;
        void *made = nullptr;
        (void)VRAKWorker_enterExclusiveArea(worker, nullptr, area);
        if (plugin->createHistory(plugin, &made, &property, &listener, &guid, &guid, &attributes, clock, clock, area,
                                  worker) == ZEPH_WRITERHISTORY_RETCODE_OK) {
            history = (struct WriterHistoryOdbc *)made;
        }
        (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
    }
    ~DurableWriter()
    {
        if (history != nullptr) {
            (void)plugin->preDestroyHistory(plugin, history, worker);
            (void)plugin->destroyHistory(plugin, history, worker);
        }
        if (plugin != nullptr) (void)plugin->destroy(plugin);
        ZEPH_WriterHistory_AttributeSeq_finalize(&attributes);
        if (factory != nullptr) {
            VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
            VRAKWorkerFactory_destroyExclusiveArea(factory, area);
            VRAKWorkerFactory_delete(factory);
        }
        if (clock != nullptr) ORXMonotonicClock_delete(clock);
    }
    /* One write of instance k; the loan back at once. */
    bool write(int k, struct ORXNtpTime *now)
    {
        struct MIGRtpsKeyHash key = {};
        key.value[0] = (uint8_t)k;
        key.length = 16;
        int32_t added = 0;
        struct WriterHistoryOdbcSample *sample = nullptr;
        const int32_t rc = WriterHistoryOdbcPlugin_addSample(
            plugin, &added, &sample, nullptr, nullptr, nullptr, history, WRITER_HISTORY_ODBC_KIND_WRITE, &key, now, 1,
            gPayload, nullptr, nullptr, nullptr, nullptr, nullptr, now, 0, 1, 0, nullptr, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return false;
        --sample->loanCount;
        --sample->instance->sampleLoanCount;
        now->frac += 4096;
        return true;
    }
};

void addSamples(benchmark::State &state, int32_t volume, uint32_t object)
{
    DurableWriter w(volume, object);
    if (w.history == nullptr) {
        state.SkipWithError("no durable history (SQLite data source)");
        return;
    }
    struct ORXNtpTime now = {1000, 0};
    int k = 0;
    (void)VRAKWorker_enterExclusiveArea(w.worker, nullptr, w.area);
    for (auto _ : state) {
        if (!w.write(k, &now)) {
            state.SkipWithError("add failed");
            break;
        }
        k = (k + 1) % kInstances;
    }
    (void)VRAKWorker_leaveExclusiveArea(w.worker, nullptr, w.area);
    state.SetItemsProcessed(state.iterations());
}

void BM_OdbcHistoryAddKeepLast1(benchmark::State &state) { addSamples(state, 1000, 0x1u); }
void BM_OdbcHistoryAddPerOperation(benchmark::State &state) { addSamples(state, 1, 0x2u); }

/* ---- The baseline: one prepared INSERT of the same row per sample -------- */

struct PlainInsert {
    struct DLDRIVEROdbc odbc = {};
    DLDRIVERSqlHandle env = nullptr;
    DLDRIVERSqlHandle dbc = nullptr;
    DLDRIVERSqlHandle stmt = nullptr;
    bool ready = false;
    /* The row. */
    int64_t sn = 0, setFirstSn = -1, groupSetFirstSn = -1, virtualSn = 0, sourceTimestamp = 0;
    int64_t writerSec = 1000, writerFrac = 0, deadline = -2;
    int32_t coherentCount = 0, bitmap = 0, kind = 0, priority = 0, statusInfo = 0;
    int8_t flags = 0;
    uint8_t state = 2, appAck = 1, durAck = 1;
    struct MIGRtpsGuid virtualGuid = {1, 2, 3, 4};
    struct MIGRtpsKeyHash keyHash = {};
    char protocolParameters[64] = {};
    int64_t guidLength = 16, keyLength = 20, payloadLength = kPayload, parametersLength = -1, nullLength = -1;

    explicit PlainInsert(const std::string &tableSql)
    {
        if (!DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY)) return;
        if (odbc.SQLAllocEnv(&env) != DLDRIVER_SQL_SUCCESS || odbc.SQLAllocConnect(env, &dbc) != DLDRIVER_SQL_SUCCESS)
            return;
        if (odbc.SQLConnect(dbc, (unsigned char *)kDataSource, -3, (unsigned char *)"", -3, (unsigned char *)"", -3) >
            DLDRIVER_SQL_SUCCESS_WITH_INFO)
            return;
        (void)odbc.SQLSetConnectAttr(dbc, DLDRIVER_SQL_ATTR_AUTOCOMMIT, (void *)(intptr_t)DLDRIVER_SQL_AUTOCOMMIT_OFF,
                                     0);
        if (odbc.SQLAllocStmt(dbc, &stmt) != DLDRIVER_SQL_SUCCESS) return;
        (void)odbc.SQLExecDirect(stmt, (unsigned char *)"DROP TABLE IF EXISTS BS", -3);
        if (odbc.SQLExecDirect(stmt, (unsigned char *)tableSql.c_str(), -3) > DLDRIVER_SQL_SUCCESS_WITH_INFO) return;
        (void)odbc.SQLTransact(nullptr, dbc, DLDRIVER_SQL_COMMIT);
        const char *insert = "INSERT INTO BS VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        if (odbc.SQLPrepare(stmt, (unsigned char *)insert, -3) != DLDRIVER_SQL_SUCCESS) return;
        uint16_t n = 0;
        auto big = [&](int64_t *v) { return odbc.SQLBindParameter(stmt, ++n, 1, -25, -5, 0, 0, v, 0, nullptr); };
        auto integer = [&](int32_t *v) { return odbc.SQLBindParameter(stmt, ++n, 1, -16, 4, 0, 0, v, 0, nullptr); };
        auto binary = [&](void *v, int64_t size, int64_t *length, int16_t sqlType) {
            return odbc.SQLBindParameter(stmt, ++n, 1, -2, sqlType, (uint64_t)size, 0, v, size, length);
        };
        int rc = 0;
        rc |= big(&sn) | big(&setFirstSn) | big(&groupSetFirstSn) | integer(&coherentCount) | big(&virtualSn);
        rc |= binary(&virtualGuid, 16, &guidLength, -2) | binary(&keyHash, 20, &keyLength, -2);
        rc |= big(&sourceTimestamp) | big(&writerSec) | big(&writerFrac) | big(&deadline);
        rc |= odbc.SQLBindParameter(stmt, ++n, 1, -6, -6, 0, 0, &flags, 0, nullptr);
        rc |= binary(gPayload, kPayload, &payloadLength, -3) | binary(protocolParameters, 64, &parametersLength, -3);
        rc |= integer(&bitmap) | integer(&kind);
        rc |= odbc.SQLBindParameter(stmt, ++n, 1, -28, -6, 0, 0, &state, 0, nullptr);
        rc |= integer(&priority) | integer(&statusInfo);
        rc |= binary(&virtualGuid, 16, &nullLength, -2) | binary(&virtualGuid, 16, &nullLength, -2) |
              binary(&virtualGuid, 16, &nullLength, -2);
        rc |= odbc.SQLBindParameter(stmt, ++n, 1, -28, -6, 0, 0, &appAck, 0, nullptr);
        rc |= odbc.SQLBindParameter(stmt, ++n, 1, -28, -6, 0, 0, &durAck, 0, nullptr);
        ready = rc == 0;
    }
    ~PlainInsert()
    {
        if (stmt != nullptr) {
            (void)odbc.SQLTransact(nullptr, dbc, DLDRIVER_SQL_COMMIT);
            (void)odbc.SQLExecDirect(stmt, (unsigned char *)"DROP TABLE IF EXISTS BS", -3);
            (void)odbc.SQLTransact(nullptr, dbc, DLDRIVER_SQL_COMMIT);
            (void)odbc.SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        }
        if (dbc != nullptr) {
            (void)odbc.SQLDisconnect(dbc);
            (void)odbc.SQLFreeConnect(dbc);
        }
        if (env != nullptr) (void)odbc.SQLFreeEnv(env);
        if (odbc.libraryHandle != nullptr) (void)DLDRIVEROdbc_unload(&odbc);
    }
};

/* The sample table's definition as the history made it, renamed BS. */
std::string sampleTableSql()
{
    DurableWriter w(1000, 0x3u);
    if (w.history == nullptr) return std::string();
    struct DLDRIVEROdbc *odbc = &w.history->connection->driver;
    DLDRIVERSqlHandle stmt = nullptr;
    if (odbc->SQLAllocStmt(w.history->connection->transactionalHandle, &stmt) != DLDRIVER_SQL_SUCCESS) return {};
    const std::string query =
        "SELECT sql FROM sqlite_master WHERE name='WS" + std::string(w.history->writerIdText) + "'";
    char text[4096] = {};
    int64_t length = 0;
    std::string sql;
    if (odbc->SQLExecDirect(stmt, (unsigned char *)query.c_str(), -3) == DLDRIVER_SQL_SUCCESS &&
        odbc->SQLBindCol(stmt, 1, 1, text, sizeof(text), &length) == DLDRIVER_SQL_SUCCESS &&
        odbc->SQLFetch(stmt) == DLDRIVER_SQL_SUCCESS) {
        sql = text;
    }
    (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
    const size_t at = sql.find("WS");
    if (at != std::string::npos) sql.replace(at, 2 + WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE, "BS");
    return sql;
}

void BM_PreparedInsert(benchmark::State &state)
{
    if (!setUpDataSource()) {
        state.SkipWithError("no SQLite data source");
        return;
    }
    PlainInsert p(sampleTableSql());
    if (!p.ready) {
        state.SkipWithError("baseline statement not prepared");
        return;
    }
    int k = 0;
    int64_t inTransaction = 0;
    for (auto _ : state) {
        ++p.sn;
        p.virtualSn = p.sn;
        p.keyHash.value[0] = (uint8_t)k;
        p.writerFrac += 4096;
        if (p.odbc.SQLExecute(p.stmt) != DLDRIVER_SQL_SUCCESS) {
            state.SkipWithError("insert failed");
            break;
        }
        if (++inTransaction == 1000) {
            (void)p.odbc.SQLTransact(nullptr, p.dbc, DLDRIVER_SQL_COMMIT);
            inTransaction = 0;
        }
        k = (k + 1) % kInstances;
    }
    state.SetItemsProcessed(state.iterations());
}

/* ---- Restore against one SELECT of the stored rows ------------------------ */

constexpr uint32_t kRestoreObject = 0x10u;
constexpr int kStoredSamples = 100000;

/* The stored history of the restore rounds, written once: false when it
 * could not be. */
bool storeRestoredHistory()
{
    static const bool stored = [] {
        DurableWriter w(1000, kRestoreObject, true);
        if (w.history == nullptr) return false;
        struct ORXNtpTime now = {1000, 0};
        (void)VRAKWorker_enterExclusiveArea(w.worker, nullptr, w.area);
        bool ok = true;
        for (int k = 0; ok && k < kStoredSamples; ++k) ok = w.write(k % kInstances, &now);
        (void)VRAKWorker_leaveExclusiveArea(w.worker, nullptr, w.area);
        return ok;
    }();
    return stored;
}

void BM_OdbcHistoryRestore(benchmark::State &state)
{
    if (!setUpDataSource() || !storeRestoredHistory()) {
        state.SkipWithError("no stored history (SQLite data source)");
        return;
    }
    for (auto _ : state) {
        auto *w = new DurableWriter(1000, kRestoreObject, true);
        state.PauseTiming();
        const bool restored = w->history != nullptr && w->history->state.sampleCount == kStoredSamples;
        delete w;
        state.ResumeTiming();
        if (!restored) {
            state.SkipWithError("restore failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kStoredSamples);
}

/* One SELECT of every column of the stored rows in SN order, each row
 * fetched into bound buffers, through a connection of the same driver. */
void BM_SelectStoredRows(benchmark::State &state)
{
    if (!setUpDataSource() || !storeRestoredHistory()) {
        state.SkipWithError("no stored history (SQLite data source)");
        return;
    }
    PlainInsert p("CREATE TABLE BS (x INTEGER)"); /* its connection; the table unused */
    if (!p.ready && p.stmt == nullptr) {
        state.SkipWithError("no connection");
        return;
    }
    (void)p.odbc.SQLFreeStmt(p.stmt, DLDRIVER_SQL_CLOSE);
    char id[WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE + 1] = {};
    const struct MIGRtpsGuid guid = {0x0B0E0C0Du, 0x02020202u, 0x00000066u, kRestoreObject};
    MIGRtpsGuid_toBase32(&guid, id);
    const std::string select = "SELECT * FROM WS" + std::string(id) + " ORDER BY sn";
    /* The columns in the table's order (as the baseline insert binds
     * them): the binary ones (virtual GUID, key hash, payload, protocol
     * parameters, three GUIDs) into buffers, every other one as a BIGINT. */
    constexpr uint16_t kColumns = 24;
    int64_t integers[kColumns] = {};
    char payload[kPayload];
    char binaries[kColumns][64];
    int64_t lengths[kColumns] = {};
    int64_t rows = 0;
    for (auto _ : state) {
        DLDRIVERSqlHandle stmt = p.stmt;
        if (p.odbc.SQLExecDirect(stmt, (unsigned char *)select.c_str(), -3) != DLDRIVER_SQL_SUCCESS) {
            state.SkipWithError("select failed");
            break;
        }
        for (uint16_t c = 1; c <= kColumns; ++c) {
            const bool binary = c == 6 || c == 7 || c == 13 || c == 14 || (c >= 20 && c <= 22);
            if (c == 13) {
                (void)p.odbc.SQLBindCol(stmt, c, -2, payload, kPayload, &lengths[c - 1]);
            } else if (binary) {
                (void)p.odbc.SQLBindCol(stmt, c, -2, binaries[c - 1], 64, &lengths[c - 1]);
            } else {
                (void)p.odbc.SQLBindCol(stmt, c, -25, &integers[c - 1], 8, &lengths[c - 1]);
            }
        }
        rows = 0;
        while (p.odbc.SQLFetch(stmt) == DLDRIVER_SQL_SUCCESS) ++rows;
        (void)p.odbc.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
        if (rows != kStoredSamples) {
            state.SkipWithError("not every stored row");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kStoredSamples);
}

} // namespace

BENCHMARK(BM_PreparedInsert)->MinTime(2.0);
BENCHMARK(BM_OdbcHistoryAddKeepLast1)->MinTime(2.0);
BENCHMARK(BM_OdbcHistoryAddPerOperation)->MinTime(1.0);
BENCHMARK(BM_SelectStoredRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OdbcHistoryRestore)->Unit(benchmark::kMillisecond)->Iterations(5);
