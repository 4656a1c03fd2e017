/* Fuzz target: a tampered database file through restore. Once, a keyed
 * durable history on the SQLite data source stores a few samples over
 * three instances (one disposed) and an unfinished coherent set, and the
 * file is kept. Each input then starts from that file, changes its WH, WI
 * and WS rows as a hostile writer of the file could (any column of a row
 * set to NULL, an integer, a small value, a text or a blob of any length;
 * rows deleted or copied), and creates the same writer's history again with
 * restore 1, once without and once with the in-memory state, each from the
 * same tampered file: the creation either refuses or gives a history that
 * takes a write and is destroyed; never a crash, a leak or undefined
 * behaviour. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OdbcAddFixture.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

constexpr uint32_t kObject = 0xF00u;
constexpr const char *kTables[] = {"WH", "WI", "WS"};

struct FuzzBytes {
    const uint8_t *data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    int64_t wide()
    {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = (w << 8) | byte();
        return (int64_t)w;
    }
};

/* The add fixture outside a test run: its set-up and tear-down called by
 * the target. */
class RestoreRig : public odbcadd::AddFixture {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    /* The stored history: 9 writes over keys 1..3, key 3 disposed, then an
     * unfinished coherent set of two. */
    void store()
    {
        makeHistory(kObject, odbcadd::kKeepAll, {"Database", 0, 1});
        h_->attributes.cleanupOnDestroy = 0;
        set("restore", "1");
        for (int k = 0; k < 9; ++k) (void)add(WRITER_HISTORY_ODBC_KIND_WRITE, (uint8_t)(k % 3 + 1));
        (void)add(WRITER_HISTORY_ODBC_KIND_DISPOSE, 3);
        beginCoherentSet();
        (void)add(WRITER_HISTORY_ODBC_KIND_WRITE, 1);
        (void)add(WRITER_HISTORY_ODBC_KIND_WRITE, 2);
        destroy(h_);
        h_ = nullptr;
    }
    /* The writer again over the tampered file in the mode; a history that
     * came back takes one write and is destroyed. */
    void restoreOnce(bool inMemoryState)
    {
        set("in_memory_state", inMemoryState ? "1" : "0");
        struct WriterHistoryOdbc *h = nullptr;
        if (create(&h, kObject) != ZEPH_WRITERHISTORY_RETCODE_OK || h == nullptr) return;
        h_ = h;
        if (!h->notAllowed) (void)add(WRITER_HISTORY_ODBC_KIND_WRITE, 2);
        destroy(h_);
        h_ = nullptr;
    }
    static std::string tableName(int t) { return std::string(kTables[t]) + (t == 0 ? "" : suffixOf()); }
    static std::string suffixOf() { return odbccreate::idOf(guidOf(kObject)); }
};

struct Target {
    RestoreRig rig;
    std::string file;
    std::vector<char> stored;
    std::vector<std::string> columns[3];
};

std::string databaseFile()
{
    char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
    zephFuzzCheck(DLDRIVEROdbcSetup_getDatabasePath(folder, sizeof(folder), nullptr) == 1);
    return std::string(folder) + "/sqlite.db";
}

std::vector<std::string> columnsOf(sqlite3 *db, const std::string &table)
{
    std::vector<std::string> names;
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "PRAGMA table_info(" + table + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return names;
    while (sqlite3_step(stmt) == SQLITE_ROW) names.emplace_back((const char *)sqlite3_column_text(stmt, 1));
    sqlite3_finalize(stmt);
    return names;
}

/* The process's runtime folder (the data source's files and database),
 * removed when the process exits. */
char runtimeFolder[] = "/tmp/zeph_odbc_fuzz_XXXXXX";
void removeRuntimeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(runtimeFolder, ignored);
}

Target &target()
{
    static Target *t = [] {
        odbctest::keepDriversLoaded();
        zephFuzzCheck(mkdtemp(runtimeFolder) != nullptr);
        setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
        (void)atexit(removeRuntimeFolder);
        Target *made = new Target();
        made->rig.start();
        made->rig.store();
        made->file = databaseFile();
        std::ifstream in(made->file, std::ios::binary);
        made->stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        zephFuzzCheck(!made->stored.empty());
        sqlite3 *db = nullptr;
        zephFuzzCheck(sqlite3_open(made->file.c_str(), &db) == SQLITE_OK);
        for (int i = 0; i < 3; ++i) {
            made->columns[i] = columnsOf(db, RestoreRig::tableName(i));
            zephFuzzCheck(!made->columns[i].empty());
        }
        sqlite3_close(db);
        return made;
    }();
    return *t;
}

/* One change of the file's rows, chosen by the input. */
void tamper(sqlite3 *db, const Target &t, FuzzBytes &in)
{
    const int table = in.byte() % 3;
    const std::string name = RestoreRig::tableName(table);
    const std::vector<std::string> &columns = t.columns[table];
    const std::string &column = columns[in.byte() % columns.size()];
    const std::string row = "(SELECT rowid FROM " + name + " LIMIT 1 OFFSET " + std::to_string(in.byte() % 16) + ")";
    const uint8_t op = in.byte() % 8;
    if (op == 6) {
        (void)sqlite3_exec(db, ("DELETE FROM " + name + " WHERE rowid = " + row).c_str(), nullptr, nullptr, nullptr);
        return;
    }
    if (op == 7) {
        /* A copy of a row with one column changed below, so it may pass
         * the unique keys. */
        (void)sqlite3_exec(db, ("INSERT INTO " + name + " SELECT * FROM " + name + " WHERE rowid = " + row).c_str(),
                           nullptr, nullptr, nullptr);
    }
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "UPDATE " + name + " SET " + column + " = ? WHERE rowid = " + row;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return;
    switch (op % 6) {
    case 0: sqlite3_bind_null(stmt, 1); break;
    case 1: sqlite3_bind_int64(stmt, 1, in.wide()); break;
    case 2: sqlite3_bind_int64(stmt, 1, (int64_t)(int8_t)in.byte()); break;
    case 3: {
        const size_t length = (size_t)in.byte() * 2u;
        std::vector<uint8_t> blob(length);
        for (size_t i = 0; i < length; ++i) blob[i] = in.size > 0 ? in.byte() : (uint8_t)i;
        sqlite3_bind_blob(stmt, 1, blob.data(), (int)blob.size(), SQLITE_TRANSIENT);
        break;
    }
    case 4: sqlite3_bind_text(stmt, 1, "-1x", -1, SQLITE_STATIC); break;
    default: {
        /* A blob exactly as long as a key hash or a GUID column, bytes from
         * the input. */
        uint8_t blob[20];
        for (uint8_t &b : blob) b = in.byte();
        sqlite3_bind_blob(stmt, 1, blob, (in.byte() & 1) ? 20 : 16, SQLITE_TRANSIENT);
        break;
    }
    }
    (void)sqlite3_step(stmt);
    sqlite3_finalize(stmt);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    (void)target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Target &t = target();
    {
        std::ofstream out(t.file, std::ios::binary | std::ios::trunc);
        out.write(t.stored.data(), (std::streamsize)t.stored.size());
    }
    (void)remove((t.file + "-journal").c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(t.file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    FuzzBytes in = {data, size};
    for (int op = 0; op < 8 && in.size > 0; ++op) tamper(db, t, in);
    sqlite3_close(db);
    std::vector<char> tampered;
    {
        std::ifstream back(t.file, std::ios::binary);
        tampered.assign(std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>());
    }
    t.rig.restoreOnce(false);
    {
        std::ofstream out(t.file, std::ios::binary | std::ios::trunc);
        out.write(tampered.data(), (std::streamsize)tampered.size());
    }
    (void)remove((t.file + "-journal").c_str());
    t.rig.restoreOnce(true);
    return 0;
}
