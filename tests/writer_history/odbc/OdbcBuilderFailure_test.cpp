// Every failure path of the table and statement builders, through the
// plug-in's driver table (ZEPH_WriterHistory_OdbcPlugin_setDriver) with
// scripted return codes and SQLSTATEs: each builder fails cleanly with its
// message, rolls the transactional handle back where it commits after
// preparing, and leaves its handle for freeStatements; the table builders
// tell an existing object from a failure by the SQLSTATEs of SQLite and
// of other databases.
#include <gtest/gtest.h>

#include <string>

#include "OdbcHistoryFixture.h"

namespace {

using odbcfake::state;

// Runs the real builders on a history that is assembled by hand, without createHistory, over a
// driver whose answers are scripted. start() may be called repeatedly in one test; failAt() comes
// after it, because start() itself makes driver calls that would shift the count.
class FakeHistoryFixture : public OdbcPluginFixture {
protected:
    void SetUp() override
    {
        // The fake driver goes in after the plug-in is initialized and before the connection is
        // opened, so that the connection's driver table holds the fake entry points. The DSN is
        // set to a name that the last check confirms is taken for SQLite.
        OdbcPluginFixture::SetUp();
        ASSERT_EQ(initialize(false), ZEPH_WRITERHISTORY_RETCODE_OK);
        useFakeDriver();
        set("dsn", "SQLite fake");
        connection_ = open();
        ASSERT_NE(connection_, nullptr);
        ASSERT_EQ(connection_->dbmsKind, WRITER_HISTORY_ODBC_DBMS_SQLITE);
    }
    void TearDown() override
    {
        // Statements are freed before their connection is released. The leak check comes last,
        // when both the builders' handles and the direct statement should be gone.
        finish();
        if (connection_ != nullptr) {
            EXPECT_EQ(release(connection_), 1);
        }
        EXPECT_EQ(state().liveStatements, 0) << "every statement handle freed";
        OdbcPluginFixture::TearDown();
    }
    /* A fresh history of the variant on the fake connection. */
    void start(const odbchistory::Variant &v)
    {
        // Drops the previous history first, which is what lets the loops below call start() once
        // per case.
        finish();
        // Zeroing leaves each statement handle null, which the "stops at the first failure" check
        // depends on.
        history_ = {};
        history_.plugin = plugin_;
        history_.connection = connection_;
        history_.settings = odbchistory::settingsOf(v);
        const struct MIGRtpsGuid guid = {1, 2, 3, 4};
        WriterHistoryOdbcPlugin_setWriterId(&history_, &guid);
        ASSERT_EQ(WriterHistoryOdbcRowBuffers_initialize(&history_), 1);
        // The direct statement belongs to this fixture, not to freeStatements, so finish() drops
        // it separately. This counts as one SQLAllocStmt call.
        ASSERT_EQ(connection_->driver.SQLAllocStmt(connection_->autocommitHandle, &history_.directStatement),
                  DLDRIVER_SQL_SUCCESS);
        started_ = true;
    }
    void finish()
    {
        // Makes a second call harmless: start(), then TearDown() may both reach this, and a
        // start() that failed half way never sets the flag.
        if (!started_) return;
        WriterHistoryOdbcPlugin_freeStatements(&history_);
        connection_->driver.SQLFreeStmt(history_.directStatement, DLDRIVER_SQL_DROP);
        WriterHistoryOdbcRowBuffers_finalize(&history_);
        started_ = false;
    }
    /* Fails the n-th call (from now) of an entry point. */
    static void failAt(const char *step, int n, const char *sqlState = "HY000", int32_t native = 42,
                       const char *message = "fake failure")
    {
        state().failStep = step;
        // n counts from zero. With 5 calls already made, n = 0 fails the very next call and n = 2
        // sets occurrence 7, so two more calls succeed and the third fails.
        state().failOccurrence = state().calls[step] + n;
        state().errorSqlState = sqlState;
        state().errorNative = native;
        state().errorMessage = message;
        // Forgetting earlier commits, rollbacks and log lines means that later checks see only
        // what happened after the failure was armed.
        state().transactions.clear();
        logtest::clearCaptured();
    }

    struct WriterHistoryOdbcDatabaseConnection *connection_ = nullptr;
    bool started_ = false;
};

/* The variant in which every statement of the table exists. */
const odbchistory::Variant kEverything = {"Everything", 1, 1, 1, 1, 1};

TEST_F(FakeHistoryFixture, EveryStatementFailsCleanlyAtEachStep)
{
    start(kEverything);
    // A run without failures first, to show that the variant prepares completely; otherwise the
    // failures below could have another cause.
    ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
    const struct WriterHistoryOdbcStatementEntry *table = WriterHistoryOdbcPlugin_getStatementTable();
    struct Step {
        const char *entryPoint;
        const char *action;
    };
    const Step steps[] = {{"SQLAllocStmt", "allocate statement"},
                          {"SQLPrepare", "prepare statement"},
                          {"SQLTransact", "failed to commit transaction"}};
    for (const Step &step : steps) {
        int commits = 0;
        // Each statement is allocated once and prepared once, in table order, so call i of those
        // two entry points belongs to entry i.
        for (int i = 0; i < WRITER_HISTORY_ODBC_STATEMENT_COUNT; ++i) {
            const bool commitStep = std::string(step.entryPoint) == "SQLTransact";
            // Entries that do not commit after preparing make no SQLTransact call and have no such
            // failure to test.
            if (commitStep && !table[i].commitAfterPreparing) continue;
            SCOPED_TRACE(std::string(step.entryPoint) + " of " + table[i].handleName);
            start(kEverything);
            // Commits need their own counter because not every entry makes one. If entries 0 and 2
            // were the first to commit, entry 2 would be reached with n = 1, not n = 2.
            failAt(step.entryPoint, commitStep ? commits++ : i);
            EXPECT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 0);
            EXPECT_TRUE(logged(std::string(step.action) + " - ODBC: error: HY000 42 fake failure"))
                << logtest::allLogged();
            EXPECT_TRUE(logged(table[i].failureMessage)) << table[i].failureMessage;
            const bool rolledBack =
                !state().transactions.empty() && state().transactions.back() == DLDRIVER_SQL_ROLLBACK;
            // A rollback is due only once something was prepared on the transactional handle: a
            // failed prepare or commit calls for it, a failed allocation does not.
            const bool shouldRollBack =
                table[i].commitAfterPreparing && step.action != std::string("allocate statement");
            EXPECT_EQ(rolledBack, shouldRollBack);
            // Later handles must still be null. Handle i itself is not checked, since a builder
            // may leave it allocated for freeStatements to release.
            for (int j = i + 1; j < WRITER_HISTORY_ODBC_STATEMENT_COUNT; ++j) {
                EXPECT_EQ(*WriterHistoryOdbcPlugin_getStatementHandle(&history_, &table[j]), nullptr)
                    << "stops at the first failure";
            }
        }
    }
}

TEST_F(FakeHistoryFixture, BindFailuresNameTheColumnOrParameter)
{
    start(odbchistory::kKeyed);
    failAt("SQLBindCol", 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_createSelectInstanceStatement(&history_), 0);
    EXPECT_TRUE(logged("bind instance_key_hash column - ODBC")) << logtest::allLogged();
    // This counter is not relative to failAt, so zero is meaningful only because no earlier step
    // of this test reaches SQLPrepare.
    EXPECT_EQ(state().calls["SQLPrepare"], 0) << "not prepared";

    // The first two parameters bind and the third fails, so the message has to name the third one,
    // disposed.
    failAt("SQLBindParameter", 2);
    EXPECT_EQ(WriterHistoryOdbcPlugin_createInsertInstanceStatement(&history_), 0);
    EXPECT_TRUE(logged("bind disposed parameter - ODBC")) << logtest::allLogged();
    EXPECT_TRUE(state().transactions.empty()) << "a bind failure rolls nothing back";

    failAt("SQLBindParameter", 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_createUpdateWriterHistoryRowStatement(&history_), 0);
    EXPECT_TRUE(logged("bind last_available_sn parameter - ODBC"));
}

TEST_F(FakeHistoryFixture, TextsThatDoNotFitOrHaveNoSuffixComposeNothing)
{
    start(odbchistory::kKeyed);
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *failure = nullptr;
    // 64 bytes are too few for the sample table's text. The result is 0 and the reason comes back
    // through the last argument instead of being logged here.
    EXPECT_EQ(WriterHistoryOdbcSchema_format(sql, 64, WRITER_HISTORY_ODBC_SCHEMA_WS, &history_.settings,
                                             history_.writerIdText, &failure),
              0);
    EXPECT_STREQ(failure, "sql string too long");
    /* With the most encapsulations and the widest sizes the texts fit. */
    struct WriterHistoryOdbcSettings wide = history_.settings;
    wide.encapsulationCount = WRITER_HISTORY_ODBC_ENCAPSULATION_MAX;
    for (int i = 0; i < WRITER_HISTORY_ODBC_ENCAPSULATION_MAX; ++i) {
        wide.encapsulationIds[i] = 65535;
        wide.keyDataSize[i] = 2000000000;
        wide.sampleDataSize[i] = 2000000000;
    }
    // These two texts carry the per-encapsulation columns, so they grow with the settings widened
    // above; both must still fit the buffer size that the builders use.
    for (const int32_t object : {WRITER_HISTORY_ODBC_SCHEMA_WI, WRITER_HISTORY_ODBC_SCHEMA_WS}) {
        EXPECT_EQ(WriterHistoryOdbcSchema_format(sql, sizeof(sql), object, &wide, history_.writerIdText, &failure), 1);
    }
    /* An id that is no table suffix composes nothing. */
    history_.writerIdText[0] = 'x';
    logtest::clearCaptured();
    // The builder reports a bad suffix with the same message as an overlong text, so that log line
    // alone does not tell the two causes apart.
    EXPECT_EQ(WriterHistoryOdbcPlugin_createDeleteSampleStatement(&history_), 0);
    EXPECT_TRUE(logged("!sql string too long"));
    EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 0);
    // The text is rejected before anything is sent to the driver.
    EXPECT_EQ(state().calls["SQLExecDirect"], 0);
    history_.writerIdText[0] = '0';
}

// One scripted answer to a CREATE and the verdict expected of the builder: 1 when the object is
// taken as existing or handled, 0 when the error is a real failure.
struct ExistsCase {
    const char *name;
    int32_t (*create)(struct WriterHistoryOdbc *);
    const char *sqlState;
    int32_t native;
    const char *message;
    int32_t result;
    const char *logLine; /* expected when the result is 0 */
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ExistsCase &c, std::ostream *os) { *os << c.name; }

class OdbcExistingObjectTest : public FakeHistoryFixture, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(OdbcExistingObjectTest, TellsAnExistingObjectFromAFailure)
{
    const ExistsCase &c = GetParam();
    start(odbchistory::kDurableSubscription);
    // Without indexes a table builder sends no CREATE INDEX after the table. Only the first
    // SQLExecDirect is scripted to fail; any statement that follows succeeds.
    history_.settings.createIndexes = 0;
    failAt("SQLExecDirect", 0, c.sqlState, c.native, c.message);
    EXPECT_EQ(c.create(&history_), c.result) << logtest::allLogged();
    if (c.result == 0) {
        EXPECT_TRUE(logged(c.logLine)) << logtest::allLogged();
    }
}

// Gives createIndex the one-argument shape that the case table needs. The names in the text do not
// matter, since the fake driver answers without running it.
int32_t createIndexI1(struct WriterHistoryOdbc *h)
{
    return WriterHistoryOdbcPlugin_createIndex(h, "CREATE INDEX I1x ON WSx (sample_state ASC)");
}

// SQLite's driver reports many errors as S1000, so for WH and WS the message decides: "already
// exists" passes, "disk full" does not. WI and the indexes accept S1000 whatever the message says.
// 42S01 and the older S0001 mean an existing table, 42S11 an existing index, so 42S01 from CREATE
// INDEX remains a failure.
INSTANTIATE_TEST_SUITE_P(
    SqlStates, OdbcExistingObjectTest,
    ::testing::Values(
        ExistsCase{"WhSqliteExists", WriterHistoryOdbcPlugin_createWriterHistoryTable, "S1000", 1,
                   "table WH already exists", 1, ""},
        ExistsCase{"WhOtherS1000", WriterHistoryOdbcPlugin_createWriterHistoryTable, "S1000", 1, "disk I/O error", 0,
                   "create writer history table - ODBC: error: S1000 1 disk I/O error"},
        ExistsCase{"WhStandardState", WriterHistoryOdbcPlugin_createWriterHistoryTable, "42S01", 0, "exists", 1, ""},
        ExistsCase{"WhOldState", WriterHistoryOdbcPlugin_createWriterHistoryTable, "S0001", 0, "exists", 1, ""},
        ExistsCase{"WhOtherError", WriterHistoryOdbcPlugin_createWriterHistoryTable, "HY000", 5, "locked", 0,
                   "!create writer history table"},
        ExistsCase{"WiAnyS1000", WriterHistoryOdbcPlugin_createInstanceTable, "S1000", 1, "whatever", 1, ""},
        ExistsCase{"WsOtherS1000", WriterHistoryOdbcPlugin_createSampleTable, "S1000", 1, "disk full", 0,
                   "log and check ODBC error"},
        ExistsCase{"DsOtherError", WriterHistoryOdbcPlugin_createDurSubTable, "HY000", 1, "nope", 0,
                   "create durable subscription table - ODBC"},
        ExistsCase{"IndexAnyS1000", createIndexI1, "S1000", 1, "index I1x already exists", 1, ""},
        ExistsCase{"IndexStandardState", createIndexI1, "42S11", 0, "exists", 1, ""},
        ExistsCase{"IndexTableState", createIndexI1, "42S01", 0, "table exists", 0, "!create index"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FakeHistoryFixture, OnAnotherDatabaseS1000IsAFailure)
{
    start(odbchistory::kKeyed);
    // The kind is changed on the open connection. The answer scripted next is the one that
    // WhSqliteExists accepts, so the different result comes from the database kind alone.
    connection_->dbmsKind = WRITER_HISTORY_ODBC_DBMS_OTHER;
    failAt("SQLExecDirect", 0, "S1000", 1, "table WH already exists");
    EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryTable(&history_), 0);
    // The row insert follows the same rule: native error 19, SQLite's constraint violation, counts
    // as an existing row only when the database is SQLite.
    failAt("SQLExecDirect", 0, "S1000", 19, "UNIQUE constraint failed");
    EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 0);
    EXPECT_TRUE(logged("insert wh row"));
    connection_->dbmsKind = WRITER_HISTORY_ODBC_DBMS_SQLITE;
}

TEST_F(FakeHistoryFixture, AnExistingRowIsKeptOrReset)
{
    // 23000 is the standard SQLSTATE for an integrity constraint violation; S1000 with native
    // error 19 is how the same thing looks from SQLite.
    for (const char *sqlState : {"S1000", "23000"}) {
        SCOPED_TRACE(sqlState);
        start(odbchistory::kKeyed);
        history_.settings.restore = 1;
        failAt("SQLExecDirect", 0, sqlState, 19, "UNIQUE constraint failed: WH.id");
        EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 1);
        EXPECT_EQ(history_.restoreFromTables, 1);

        // The history is not restarted, so restoreFromTables is still 1 from the call above and
        // the builder has to clear it.
        history_.settings.restore = 0;
        const size_t before = state().texts.size();
        failAt("SQLExecDirect", 0, sqlState, 19, "UNIQUE constraint failed: WH.id");
        EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 1);
        EXPECT_EQ(history_.restoreFromTables, 0);
        // Two statements: the INSERT that hits the existing row, then an UPDATE that resets it.
        // The rfind at position 0 checks the start of the text only.
        ASSERT_EQ(state().texts.size(), before + 2);
        EXPECT_EQ(state().texts.back().rfind("UPDATE WH SET last_available_sn=0,last_source_timestamp=0,", 0), 0u);

        failAt("SQLExecDirect", 0, sqlState, 19, "UNIQUE constraint failed: WH.id");
        // Adds a second failing call right after the one armed by failAt, so the INSERT and then
        // the UPDATE fail. The diagnostics supply one state and message for each in turn; the
        // native error stays at failAt's 19, which is why the log shows "HY000 19".
        state().moreFailures["SQLExecDirect"] = {state().calls["SQLExecDirect"] + 1};
        state().diagnostics = {{sqlState, "UNIQUE constraint failed: WH.id"}, {"HY000", "disk I/O error"}};
        EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 0) << "the reset fails";
        EXPECT_TRUE(logged("update writer history record - ODBC: error: HY000 19 disk I/O error"))
            << logtest::allLogged();
        state().moreFailures.clear();
    }
    /* S1000 with another native error is no existing row. */
    failAt("SQLExecDirect", 0, "S1000", 1, "some other trouble");
    EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 0);
    EXPECT_TRUE(logged("!insert wh row"));
    // The fourth parameter fails to bind, so the row is refused with a message about that
    // parameter.
    failAt("SQLBindParameter", 3);
    EXPECT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryRow(&history_), 0);
    EXPECT_TRUE(logged("bind key_revision_crypto_tokens parameter - ODBC"));
}

TEST_F(FakeHistoryFixture, AnExistingTableIsReusedOrRecreated)
{
    start(odbchistory::kKeyed);
    history_.settings.createIndexes = 0;
    // Without restore an old table must not be reused, since its content and columns belong to an
    // earlier history. It is dropped and created again.
    history_.settings.restore = 0;
    failAt("SQLExecDirect", 0, "S1000", 1, "table exists");
    const size_t before = state().texts.size();
    EXPECT_EQ(WriterHistoryOdbcPlugin_createInstanceTable(&history_), 1);
    ASSERT_EQ(state().texts.size(), before + 3) << "create, drop, create";
    EXPECT_EQ(state().texts[before + 1], "DROP TABLE WI" + std::string(history_.writerIdText));

    /* Existing, and then the drop fails. */
    failAt("SQLExecDirect", 0, "S1000", 1, "table exists");
    // Call 0 from now is the CREATE and call 1 is the DROP; both fail, and the error reported must
    // be the second one.
    state().moreFailures["SQLExecDirect"] = {state().calls["SQLExecDirect"] + 1};
    state().diagnostics = {{"S1000", "table exists"}, {"HY000", "cannot drop"}};
    EXPECT_EQ(WriterHistoryOdbcPlugin_createInstanceTable(&history_), 0);
    EXPECT_TRUE(logged("!drop instance table")) << logtest::allLogged();
    state().moreFailures.clear();

    /* Restore keeps it: one statement, the flag set. */
    history_.settings.restore = 1;
    // Cleared by hand so that the 1 checked below can only come from this call.
    history_.restoreFromTables = 0;
    failAt("SQLExecDirect", 0, "S1000", 1, "table exists");
    const size_t kept = state().texts.size();
    EXPECT_EQ(WriterHistoryOdbcPlugin_createInstanceTable(&history_), 1);
    EXPECT_EQ(state().texts.size(), kept + 1);
    EXPECT_EQ(history_.restoreFromTables, 1);

    /* The drops: with errors ignored a failing DROP still gives 1. */
    failAt("SQLExecDirect", 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_dropSampleTable(&history_, 1), 1);
    failAt("SQLExecDirect", 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_dropSampleTable(&history_, 0), 0);
    EXPECT_TRUE(logged("drop sample table - ODBC"));
    failAt("SQLExecDirect", 0);
    // Makes the diagnostic call itself fail. Ignoring errors covers the DROP, not the loss of its
    // diagnostics, so the result is 0 even with the flag set. The driver state is set back
    // afterwards so that later calls get diagnostics again.
    state().errorResult = DLDRIVER_SQL_ERROR;
    EXPECT_EQ(WriterHistoryOdbcPlugin_dropDurSubTable(&history_, 1), 0) << "fetching the diagnostics failed";
    state().errorResult = DLDRIVER_SQL_SUCCESS;
}

TEST_F(FakeHistoryFixture, TheStoredKeyColumnDecidesARestore)
{
    // The probe is a SELECT of the key column. It tells whether the stored table was made for a
    // keyed topic, and that must agree with the variant being restored.
    struct Case {
        odbchistory::Variant variant;
        const char *probeState; /* "" the probe SELECT succeeds */
        const char *probeMessage;
        int32_t result;
        const char *logLine;
    };
    const char *const kMismatch = "attempt to restore on a keyed topic with an unkeyed topic";
    // A probe that succeeds means the column exists, which suits a keyed history and not an
    // unkeyed one; a missing column is the reverse. 42S22 and the older S0022 both say column not
    // found, as does S1000 with SQLite's message. Any other error, such as "busy", answers nothing
    // about the column and is reported as a plain failure.
    const Case cases[] = {
        {odbchistory::kKeyed, "", "", 1, ""},
        {odbchistory::kUnkeyed, "", "", 0, kMismatch},
        {odbchistory::kKeyed, "S1000", "no such column: instance_key_hash", 0, kMismatch},
        {odbchistory::kUnkeyed, "S1000", "no such column: instance_key_hash", 1, ""},
        {odbchistory::kUnkeyed, "42S22", "column not found", 1, ""},
        {odbchistory::kKeyed, "S0022", "column not found", 0, kMismatch},
        {odbchistory::kKeyed, "HY000", "busy", 0, "create sample table - ODBC: error: HY000 1 busy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variant.name) + " " + c.probeState);
        start(c.variant);
        history_.settings.createIndexes = 0;
        history_.settings.restore = 1;
        failAt("SQLExecDirect", 0, "S1000", 1, "table WS already exists");
        if (c.probeState[0] != '\0') {
            // The probe is the second statement after failAt, following the CREATE that reports an
            // existing table. When probeState is empty only the CREATE fails.
            state().moreFailures["SQLExecDirect"] = {state().calls["SQLExecDirect"] + 1};
            state().diagnostics = {{"S1000", "table WS already exists"}, {c.probeState, c.probeMessage}};
        }
        const size_t before = state().texts.size();
        EXPECT_EQ(WriterHistoryOdbcPlugin_createSampleTable(&history_), c.result) << logtest::allLogged();
        // Fatal, because the next check indexes the second text and would read past the end if the
        // probe had not been sent.
        ASSERT_GE(state().texts.size(), before + 2);
        EXPECT_EQ(state().texts[before + 1],
                  "SELECT instance_key_hash FROM WS" + std::string(history_.writerIdText) + " LIMIT 1");
        if (c.result == 0) {
            EXPECT_TRUE(logged(c.logLine)) << logtest::allLogged();
        }
        // The driver state outlives the history, so leftovers would make the next case's probe
        // fail even where it is meant to succeed.
        state().moreFailures.clear();
        state().diagnostics.clear();
    }
}

} // namespace
