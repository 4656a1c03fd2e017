// The prepared statements of a durable history on a real SQLite file:
// each writer variant prepares exactly the statements whose conditions
// hold (the rest stay null), with the text forms (UPDATE or DELETE, the
// "+" hints) that its durability and acknowledgement settings choose; and
// the prepared statements do what their texts say on the rows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "OdbcHistoryFixture.h"

namespace {

using odbchistory::Variant;

/* The texts the driver was asked to prepare, by statement handle. */
std::map<DLDRIVERSqlHandle, std::string> &preparedTexts()
{
    // The recorder is called through a driver function pointer and gets no context of its own, so
    // its state has to be static. It survives from test to test and is cleared before each
    // preparation.
    static std::map<DLDRIVERSqlHandle, std::string> texts;
    return texts;
}
// Returned by reference so that a test can store the driver's function here before putting the
// recorder in its place.
DLDRIVEROdbcSQLPrepareFunction &realPrepare()
{
    static DLDRIVEROdbcSQLPrepareFunction f = nullptr;
    return f;
}
DLDRIVERSqlReturn recordPrepare(DLDRIVERSqlHandle stmt, unsigned char *text, int32_t length)
{
    // The text is copied, as the caller may reuse its buffer for the next statement. It has to be
    // null-terminated, since the length is not used here. A handle prepared twice keeps only its
    // latest text.
    preparedTexts()[stmt] = (const char *)text;
    return realPrepare()(stmt, text, length);
}

/* When each handle exists: k keyed, s keyed with instance SNs, a app ack
 * or durable subscriptions, p app ack, d durable subscriptions, '-'
 * always. */
const std::map<std::string, char> kCondition = {
    {"selectInstanceStmt", 'k'},
    {"selectInstanceIterationStmt", 'k'},
    {"selectInstanceIterationBySnStmt", 's'},
    {"selectUnregisteredInstanceStmt", 'k'},
    {"selectAliveOrDisposedInstanceStmt", 'k'},
    {"findInstanceStmt", 'k'},
    {"getInstancesStmt", 'k'},
    {"insertInstanceStmt", 'k'},
    {"updateInstanceAutoStmt", 'k'},
    {"updateInstanceManualStmt", 'k'},
    {"deleteInstanceStmt", 'k'},
    {"findDisposedInstancesStmt", 'k'},
    {"findOldestDisposedInstanceStmt", 'k'},
    {"findOldestAliveInstanceStmt", 'k'},
    {"countInstanceNonReclaimableSamplesStmt", 'k'},
    {"getSampleInstanceStmt", 'k'},
    {"deleteInstanceSamplesStmt", 'k'},
    {"selectSampleStmt", '-'},
    {"selectNextRelevantStmt", '-'},
    {"selectSampleIterationStmt", '-'},
    {"selectVirtualSampleIterationStmt", '-'},
    {"findSampleStmt", '-'},
    {"insertSampleStmt", '-'},
    {"updateSampleStmt", '-'},
    {"updateInstanceKeyStmt", 'k'},
    {"updateSamplePayloadStmt", '-'},
    {"deleteSampleStmt", '-'},
    {"countInstanceSamplesStmt", 'k'},
    {"findOldestInstanceSampleStmt", 'k'},
    {"findOldestKeepIfPossibleSampleStmt", '-'},
    {"findOldestKeepIfPossibleInstanceSampleStmt", 'k'},
    {"pruneLifespanExpiredPerInstanceStmt", 'k'},
    {"pruneLifespanExpiredStmt", '-'},
    {"setReclaimableStmt", '-'},
    {"changeElapsedToPossibleForReclaimSnStmt", '-'},
    {"changeElapsedToKeepIfPossibleIfAckStmt", 'a'},
    {"changeKeepToKeepIfPossibleIfAckStmt", 'a'},
    {"changeKeepToKeepIfPossibleForKeepDurationIfAckStmt", 'a'},
    {"changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt", 'a'},
    {"changeAppAckStateIfAckStmt", 'p'},
    {"changeAppAckStateStmt", 'p'},
    {"changeDurAckStateIfAckStmt", 'd'},
    {"changeDurAckStateIfAckForProtocolStmt", 'd'},
    {"changeDurAckStateStmt", 'd'},
    {"changeDurAckStateForProtocolStmt", 'd'},
    {"changeKeepToElapsedForKeepDurationStmt", '-'},
    {"changeKeepToNotElapsedForReclaimSnStmt", '-'},
    {"changeKeepToPossibleForKeepDurationStmt", '-'},
    {"changeKeepToPossibleForReclaimSnStmt", '-'},
    {"changeNotElapsedToPossibleForKeepDurationStmt", '-'},
    {"countNonReclaimableSamplesStmt", '-'},
    {"countProtocolUnackedSamplesStmt", '-'},
    {"updateNextDeadlineStmt", 'k'},
    {"updateWriterHistoryRowStmt", '-'},
    {"earliestDeadlineStmt", 'k'},
    {"lastInstanceDeadlineExpiredStmt", 'k'},
    {"findOldestNonReclaimableSampleStmt", '-'},
    {"findOldestNonExpiredSampleStmt", '-'},
};

bool holds(char condition, const Variant &v)
{
    switch (condition) {
    case 'k': return v.keyed;
    // Iterating instances by SN needs both: a key, so that there are instances, and tracked
    // instance SNs to order them by.
    case 's': return v.keyed && v.instanceSnTracked;
    // These statements test an acknowledgement column, and either kind of acknowledgement is
    // enough to need them.
    case 'a': return v.appAck || v.durableSubscriptions;
    case 'p': return v.appAck;
    case 'd': return v.durableSubscriptions;
    // '-' ends here, but so does a mistyped letter, which would then demand the statement of every
    // variant.
    default: return true;
    }
}

/* The form of each state-change member per variant: U update, D delete. */
struct FormCase {
    Variant variant;
    // Only the members listed are checked, so a variant names just the statements it prepares.
    std::map<std::string, char> forms;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.variant.name; }

class StatementFixture : public odbchistory::SqliteHistoryFixture {
protected:
    void prepare(const Variant &v, uint32_t object)
    {
        // The order matters: SQLite resolves tables and columns when it prepares a statement, so
        // the tables must exist first. The recorder goes in after they are created and therefore
        // sees only the history's own prepared texts.
        useWriter(v, object);
        ASSERT_TRUE(createTables()) << logtest::allLogged();
        // A driver may hand out the value of a freed handle again, and an old text must not be
        // found under it.
        preparedTexts().clear();
        // Call this once per connection. On a second call the driver entry would already be the
        // recorder, which would be saved as the real function and call itself without end.
        realPrepare() = connection_->driver.SQLPrepare;
        connection_->driver.SQLPrepare = recordPrepare;
        // A failed ASSERT leaves only this helper, not the test that called it, so later checks
        // may still run and report absent handles.
        ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
    }
    std::string text(const char *handleName)
    {
        const struct WriterHistoryOdbcStatementEntry *table = WriterHistoryOdbcPlugin_getStatementTable();
        for (int i = 0; i < WRITER_HISTORY_ODBC_STATEMENT_COUNT; ++i) {
            if (std::string(table[i].handleName) == handleName) {
                const DLDRIVERSqlHandle h = *WriterHistoryOdbcPlugin_getStatementHandle(&history_, &table[i]);
                // An absent statement and an unknown name give different marker texts, so a
                // misspelt name in a test is not taken for a statement that the variant leaves
                // out.
                return h == nullptr ? "<absent>" : preparedTexts()[h];
            }
        }
        return "<no such handle>";
    }
};

class OdbcStatementTableTest : public StatementFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(OdbcStatementTableTest, PreparesExactlyTheStatementsItsConditionsName)
{
    const Variant &v = GetParam();
    prepare(v, 0x300);
    const struct WriterHistoryOdbcStatementEntry *table = WriterHistoryOdbcPlugin_getStatementTable();
    // The sizes must agree, so a statement added to the table without a line in the condition map
    // fails here, before any variant is judged.
    ASSERT_EQ(WRITER_HISTORY_ODBC_STATEMENT_COUNT, (int)kCondition.size());
    for (int i = 0; i < WRITER_HISTORY_ODBC_STATEMENT_COUNT; ++i) {
        const std::string name = table[i].handleName;
        ASSERT_EQ(kCondition.count(name), 1u) << name;
        const bool present = *WriterHistoryOdbcPlugin_getStatementHandle(&history_, &table[i]) != nullptr;
        // Both directions count: a statement prepared without its condition is as wrong as a
        // missing one.
        EXPECT_EQ(present, holds(kCondition.at(name), v)) << name;
        if (present) {
            // A percent sign left in the text would be a format placeholder that was never filled
            // in.
            EXPECT_EQ(text(name.c_str()).find("%"), std::string::npos) << name << ": " << text(name.c_str());
            // Every statement names a table of this writer or its row in WH, and both carry the
            // suffix.
            EXPECT_NE(text(name.c_str()).find(suffix()), std::string::npos) << name;
        }
    }
    WriterHistoryOdbcPlugin_freeStatements(&history_);
    for (int i = 0; i < WRITER_HISTORY_ODBC_STATEMENT_COUNT; ++i) {
        // Freeing must also null the handles, since a null handle is how the rest of the code
        // knows that a statement does not exist.
        EXPECT_EQ(*WriterHistoryOdbcPlugin_getStatementHandle(&history_, &table[i]), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, OdbcStatementTableTest,
                         ::testing::Values(odbchistory::kKeyed, odbchistory::kUnkeyed, odbchistory::kAppAck,
                                           odbchistory::kDurableSubscription, odbchistory::kVolatile,
                                           odbchistory::kVolatileDurSub),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

class OdbcStatementFormTest : public StatementFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(OdbcStatementFormTest, UpdateOrDeleteAsDurabilityAndAcknowledgementChoose)
{
    prepare(GetParam().variant, 0x301);
    for (const auto &[handle, form] : GetParam().forms) {
        const std::string t = text(handle.c_str());
        // Both keywords are six letters long, so the first six characters decide the form.
        EXPECT_EQ(t.substr(0, 6), form == 'U' ? "UPDATE" : "DELETE") << handle << ": " << t;
    }
}

// These seven exist in every variant. A keyed writer that is not volatile keeps its rows, so each
// of them changes the state and none deletes.
const std::map<std::string, char> kAllUpdates = {
    {"setReclaimableStmt", 'U'},
    {"changeElapsedToPossibleForReclaimSnStmt", 'U'},
    {"changeKeepToNotElapsedForReclaimSnStmt", 'U'},
    {"changeKeepToPossibleForReclaimSnStmt", 'U'},
    {"changeKeepToElapsedForKeepDurationStmt", 'U'},
    {"changeKeepToPossibleForKeepDurationStmt", 'U'},
    {"changeNotElapsedToPossibleForKeepDurationStmt", 'U'},
};

// A volatile writer need not keep a sample that has become reclaimable, so moving it to that state
// becomes a DELETE, while moves to states 2 and 3 stay updates because those samples are still
// held. With durable subscriptions a volatile writer deletes only in the forms that also test the
// acknowledgement. The plain moves to state 4 remain updates, as such a sample may still be waited
// for.
INSTANTIATE_TEST_SUITE_P(Forms, OdbcStatementFormTest,
                         ::testing::Values(FormCase{odbchistory::kDurableSubscription,
                                                    {{"setReclaimableStmt", 'U'},
                                                     {"changeElapsedToPossibleForReclaimSnStmt", 'U'},
                                                     {"changeKeepToPossibleForReclaimSnStmt", 'U'},
                                                     {"changeElapsedToKeepIfPossibleIfAckStmt", 'U'},
                                                     {"changeKeepToKeepIfPossibleIfAckStmt", 'U'},
                                                     {"changeKeepToKeepIfPossibleForKeepDurationIfAckStmt", 'U'},
                                                     {"changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt", 'U'},
                                                     {"changeDurAckStateIfAckStmt", 'U'},
                                                     {"changeDurAckStateIfAckForProtocolStmt", 'U'},
                                                     {"changeDurAckStateStmt", 'U'},
                                                     {"changeDurAckStateForProtocolStmt", 'U'}}},
                                           FormCase{odbchistory::kVolatile,
                                                    {{"setReclaimableStmt", 'D'},
                                                     {"changeElapsedToPossibleForReclaimSnStmt", 'D'},
                                                     {"changeKeepToPossibleForReclaimSnStmt", 'D'},
                                                     {"changeKeepToPossibleForKeepDurationStmt", 'D'},
                                                     {"changeNotElapsedToPossibleForKeepDurationStmt", 'D'},
                                                     {"changeKeepToNotElapsedForReclaimSnStmt", 'U'},
                                                     {"changeKeepToElapsedForKeepDurationStmt", 'U'}}},
                                           FormCase{odbchistory::kVolatileDurSub,
                                                    {{"setReclaimableStmt", 'D'},
                                                     {"changeElapsedToPossibleForReclaimSnStmt", 'U'},
                                                     {"changeKeepToPossibleForReclaimSnStmt", 'U'},
                                                     {"changeKeepToPossibleForKeepDurationStmt", 'U'},
                                                     {"changeNotElapsedToPossibleForKeepDurationStmt", 'U'},
                                                     {"changeElapsedToKeepIfPossibleIfAckStmt", 'D'},
                                                     {"changeKeepToKeepIfPossibleIfAckStmt", 'D'},
                                                     {"changeKeepToKeepIfPossibleForKeepDurationIfAckStmt", 'D'},
                                                     {"changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt", 'D'},
                                                     {"changeDurAckStateIfAckStmt", 'D'},
                                                     {"changeDurAckStateIfAckForProtocolStmt", 'D'},
                                                     {"changeDurAckStateStmt", 'U'},
                                                     {"changeDurAckStateForProtocolStmt", 'U'}}},
                                           FormCase{odbchistory::kKeyed, kAllUpdates}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.variant.name); });

TEST_F(StatementFixture, SqliteHintsPrecedeTheIndexedColumns)
{
    prepare(odbchistory::kDurableSubscription, 0x302);
    const std::string s = suffix();
    // In SQLite a unary plus before a column keeps the planner from using an index on it. Here it
    // rules out the sample_state index, so the search goes by the SN range, which usually covers
    // far fewer rows than one state. The range includes its lower and excludes its upper bound.
    EXPECT_EQ(text("changeElapsedToPossibleForReclaimSnStmt"),
              "UPDATE WS" + s + " SET sample_state=4 WHERE +sample_state=2 AND (sn >= ? AND sn < ?)");
    EXPECT_EQ(text("changeKeepToNotElapsedForReclaimSnStmt"),
              "UPDATE WS" + s + " SET sample_state=3 WHERE +sample_state=1 AND (sn >= ? AND sn < ?) ");
    // Three hinted columns leave the (virtual_guid, virtual_sn) index as the one to use. This
    // range includes both ends, unlike the one above.
    EXPECT_EQ(text("changeDurAckStateIfAckStmt"),
              "UPDATE WS" + s +
                  " SET is_durack=1 WHERE +is_appack=1 AND +is_durack=0 AND +sample_state>=4 AND virtual_guid=? AND "
                  "(virtual_sn >= ? AND virtual_sn <= ?)");
    // No hint here, so the index over is_durack and sample_state may serve the search. The lower
    // bound is excluded and the upper one included, which suits "after the last acknowledged SN,
    // up to this one".
    EXPECT_EQ(text("changeDurAckStateForProtocolStmt"),
              "UPDATE WS" + s + " SET is_durack=1 WHERE is_durack=0 AND (sn > ? AND sn <= ?)");
    // The timestamps have no index, so sample_state is left without a hint. The time test compares
    // seconds first and fractions only for equal seconds: at now (10, 6), a sample at (9, 9)
    // matches and one at (10, 7) does not.
    EXPECT_EQ(text("changeKeepToPossibleForKeepDurationStmt"),
              "UPDATE WS" + s +
                  " SET sample_state=4 WHERE sample_state=1 AND (writer_timestamp_sec < ? OR (writer_timestamp_sec = "
                  "? AND writer_timestamp_frac <= ?))");
    /* The empty acknowledgement pieces keep their blanks. */
    EXPECT_EQ(text("countNonReclaimableSamplesStmt"),
              "SELECT COUNT(*) FROM WS" + s + " WHERE  is_durack=0 OR sample_state < 4");
    // A sample may be replaced only if it is both acknowledged and in state 4, and the lowest SN
    // goes first.
    EXPECT_EQ(text("findOldestKeepIfPossibleSampleStmt"),
              "SELECT sn, instance_key_hash FROM WS" + s + " WHERE   is_durack=1 AND sample_state=4 ORDER BY sn ASC");
}

TEST_F(StatementFixture, InstanceStatementsFollowTheKeyDataAndSnSettings)
{
    prepare(odbchistory::kKeyed, 0x303);
    const std::string s = suffix();
    // Ten columns and ten markers, the SN column included because this variant tracks instance
    // SNs.
    EXPECT_EQ(text("insertInstanceStmt"),
              "INSERT INTO WI" + s +
                  " (instance_key_hash,registered,disposed,key_data_0,next_deadline_sec,next_deadline_frac,dispose,"
                  "alive,lastSourceTimestamp,sn) VALUES (?,?,?,?,?,?,?,?,?,?)");
    EXPECT_EQ(text("updateInstanceKeyStmt"), "UPDATE WI" + s + " SET key_data_0 = ? WHERE instance_key_hash = ?");
    EXPECT_EQ(text("selectInstanceIterationBySnStmt"),
              "SELECT instance_key_hash,registered,disposed,key_data_0,next_deadline_sec,next_deadline_frac,dispose,"
              "alive,lastSourceTimestamp,sn FROM WI" +
                  s + " WHERE sn >= ? ORDER BY sn ASC");
    // A search by key hash reads nine columns. The SN is left out here, although the iteration by
    // SN above returns it as a tenth, so the two results cannot be read with the same column
    // count.
    EXPECT_EQ(text("findInstanceStmt"),
              "SELECT instance_key_hash,registered,disposed,key_data_0,next_deadline_sec,next_deadline_frac,dispose,"
              "alive,lastSourceTimestamp FROM WI" +
                  s + " WHERE instance_key_hash = ? ");
}

TEST_F(StatementFixture, ColumnListsFollowTheEncapsulationsWithASize)
{
    /* Encapsulation 0 with a key and a payload, 7 with a payload only, 9
     * with neither: SQLite prepares every text, so columns and values
     * agree in number. */
    useWriter(odbchistory::kAppAck, 0x307);
    // The row buffers are laid out from the encapsulation settings. They must be released before
    // the settings change and built again afterwards, or they would not fit the new columns.
    WriterHistoryOdbcRowBuffers_finalize(&history_);
    struct WriterHistoryOdbcSettings &s = history_.settings;
    // Slot 0 keeps what useWriter filled in, and only the slots 1 and 2 are described anew.
    s.encapsulationCount = 3;
    s.encapsulationIds[1] = 7;
    s.encapsulationIds[2] = 9;
    s.keyDataSize[1] = 0;
    s.sampleDataSize[1] = 9;
    s.keyDataSize[2] = 0;
    s.sampleDataSize[2] = 0;
    ASSERT_EQ(WriterHistoryOdbcRowBuffers_initialize(&history_), 1);
    ASSERT_TRUE(createTables()) << logtest::allLogged();
    // prepare() cannot be used here, because it calls useWriter itself and leaves no room to
    // change the settings in between. Its steps are repeated in the same order.
    preparedTexts().clear();
    realPrepare() = connection_->driver.SQLPrepare;
    connection_->driver.SQLPrepare = recordPrepare;
    ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
    const std::string x = suffix();
    // Each encapsulation with a payload size gets a column named after its id, not its slot: slot
    // 1 appears as user_data_7. The key statement below has one column, since only encapsulation 0
    // has a key.
    EXPECT_EQ(text("updateSamplePayloadStmt"), "UPDATE WS" + x + " SET user_data_0 = ?,user_data_7 = ? WHERE sn = ?");
    EXPECT_EQ(text("updateInstanceKeyStmt"), "UPDATE WI" + x + " SET key_data_0 = ? WHERE instance_key_hash = ?");
    EXPECT_NE(text("insertSampleStmt").find("flags,user_data_0,user_data_7,protocol_parameters"), std::string::npos);
    EXPECT_EQ(text("insertSampleStmt").find("user_data_9"), std::string::npos);
    EXPECT_EQ(schema().find("key_data_7"), std::string::npos);
    // The width 9 is the payload size given for slot 1.
    EXPECT_NE(schema().find("user_data_7 VARBINARY(9),protocol_parameters"), std::string::npos);
}

TEST_F(StatementFixture, TheBatchFindStatementHasTheReadBatchLimit)
{
    prepare(odbchistory::kUnkeyed, 0x304);
    // The limit is written into the text when a statement is created, so the value set now affects
    // only the statement made below and none of those already prepared.
    history_.settings.readBatch = 3;
    DLDRIVERSqlHandle batch = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_createFindSampleStatement(&history_, &batch, 0), 1);
    const std::string t = preparedTexts()[batch];
    EXPECT_NE(t.find("WHERE sn >= ? LIMIT 3"), std::string::npos) << t;
    EXPECT_EQ(t.find("ORDER BY"), std::string::npos);
    EXPECT_EQ(t.find("instance_key_hash"), std::string::npos) << "unkeyed";
    // The ordinary find statement looks for one exact SN, while the batch form starts at an SN and
    // reads on.
    EXPECT_NE(preparedTexts()[history_.statements.findSampleStmt].find("WHERE sn = ? "), std::string::npos);
    // This handle belongs to the test and not to the history's statement set, so freeing that set
    // would not release it.
    connection_->driver.SQLFreeStmt(batch, DLDRIVER_SQL_DROP);
}

TEST_F(StatementFixture, DeadlineStatementsTreatALaterFractionAsNotExpired)
{
    prepare(odbchistory::kKeyed, 0x305);
    const std::string s = suffix();
    /* Live instances with deadlines (10, 5), (10, 7) and (9, 9). */
    ASSERT_TRUE(run("INSERT INTO WI" + s + " VALUES (x'0A',1,0,NULL,10,5,0,0,0,NULL)"));
    ASSERT_TRUE(run("INSERT INTO WI" + s + " VALUES (x'0B',1,0,NULL,10,7,0,0,0,NULL)"));
    ASSERT_TRUE(run("INSERT INTO WI" + s + " VALUES (x'0C',1,0,NULL,9,9,0,0,0,NULL)"));
    // The parameters are bound to these fields and read when the statement is executed, so they
    // have to be filled in before SQLExecute.
    history_.rows.parameters.nowSec = 10;
    history_.rows.parameters.nowFrac = 6;
    history_.rows.parameters.nextDeadlineSec = 20;
    history_.rows.parameters.nextDeadlineFrac = 0;
    ASSERT_EQ(connection_->driver.SQLExecute(history_.statements.updateNextDeadlineStmt), DLDRIVER_SQL_SUCCESS);
    // Now is (10, 6). Row 0A at (10, 5) has expired and moves to 20. Row 0B at (10, 7) has equal
    // seconds but a later fraction and stays. Row 0C at (9, 9) has earlier seconds, so its larger
    // fraction does not matter and it moves too.
    EXPECT_EQ(query("SELECT hex(instance_key_hash) || ':' || next_deadline_sec || '.' || next_deadline_frac FROM WI" +
                    s + " ORDER BY instance_key_hash"),
              "0A:20.0\n0B:10.7\n0C:20.0\n");
}

TEST_F(StatementFixture, AnEmptySnRangeChangesNoRow)
{
    prepare(odbchistory::kKeyed, 0x306);
    const std::string s = suffix();
    ASSERT_TRUE(run("INSERT INTO WS" + s +
                    " (sn,set_first_sn,group_set_first_sn,coherent_set_sample_count,virtual_sn,instance_key_hash,"
                    "source_timestamp,writer_timestamp_sec,writer_timestamp_frac,deadline,flags,bitmap,kind,"
                    "sample_state,priority,status_info_flags,is_appack,is_durack) VALUES "
                    "(5,0,0,0,5,x'00',0,0,0,0,0,0,0,1,0,0,0,0)"));
    // secondSn is the lower bound and sn the upper one, which is excluded. With 5 and 5 no SN
    // qualifies, not even the stored 5.
    history_.rows.parameters.secondSn = 5;
    history_.rows.parameters.sn = 5;
    DLDRIVERSqlHandle stmt = history_.statements.changeKeepToPossibleForReclaimSnStmt;
    // An update that matches no row must still count as success here.
    ASSERT_EQ(connection_->driver.SQLExecute(stmt), DLDRIVER_SQL_SUCCESS);
    EXPECT_EQ(query("SELECT sample_state FROM WS" + s), "1\n");
    // The range is now 5 up to but not including 6 and holds the one sample. The statement needs
    // no new binding, since it reads the fields again at each execution.
    history_.rows.parameters.sn = 6;
    ASSERT_EQ(connection_->driver.SQLExecute(stmt), DLDRIVER_SQL_SUCCESS);
    // Committed before the row is read back, because another SQLite connection does not see an
    // uncommitted change.
    connection_->driver.SQLTransact(connection_->environmentHandle, connection_->transactionalHandle,
                                    DLDRIVER_SQL_COMMIT);
    EXPECT_EQ(query("SELECT sample_state FROM WS" + s), "4\n");
}

} // namespace
