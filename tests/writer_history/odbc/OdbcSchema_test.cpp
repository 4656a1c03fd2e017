// The tables of a durable writer history on a real SQLite file: what
// `sqlite3 file .schema` shows for each writer variant, and how a second
// creation of the same writer finds the existing table, index and row
// (SQLSTATE S1000 with "already exists", native error 19, "no such
// column") and keeps or resets them by "restore".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer_history/common_plugin/OdbcInput.h"
#include "OdbcHistoryFixture.h"

namespace {

using odbchistory::Variant;

/* Golden texts; '@' stands for the writer's table suffix. */
const char *const kInstanceTable =
    "CREATE TABLE WI@ (instance_key_hash BINARY(20) NOT NULL,registered INT NOT NULL,disposed INT NOT "
    "NULL,key_data_0 VARBINARY(24),next_deadline_sec BIGINT NOT NULL,next_deadline_frac BIGINT NOT NULL,dispose "
    "BIGINT NOT NULL,alive BIGINT NOT NULL,lastSourceTimestamp BIGINT NOT NULL,sn BIGINT,primary key "
    "(instance_key_hash));";
// The sample table text is cut in three because its one optional column sits in the middle: head +
// key column + tail makes the keyed table and head + tail the unkeyed one. Each piece but the last
// ends in a comma, so either joint gives a valid column list.
const char *const kSampleTableHead =
    "CREATE TABLE WS@ (sn BIGINT NOT NULL,set_first_sn BIGINT NOT NULL,group_set_first_sn BIGINT NOT "
    "NULL,coherent_set_sample_count INT NOT NULL,virtual_sn BIGINT NOT NULL,virtual_guid BINARY(16),";
const char *const kSampleKeyColumn = "instance_key_hash BINARY(20) NOT NULL,";
const char *const kSampleTableTail =
    "source_timestamp BIGINT NOT NULL,writer_timestamp_sec BIGINT NOT NULL,writer_timestamp_frac BIGINT NOT "
    "NULL,deadline BIGINT NOT NULL,flags TINYINT NOT NULL,user_data_0 VARBINARY(255),protocol_parameters "
    "VARBINARY(64),bitmap INT NOT NULL,kind TINYINT NOT NULL,sample_state TINYINT NOT NULL, priority INT NOT NULL, "
    "status_info_flags INT NOT NULL,source_guid BINARY(16),related_source_guid BINARY(16),related_reader_guid "
    "BINARY(16),is_appack TINYINT NOT NULL,is_durack TINYINT NOT NULL,primary key (sn));";
const char *const kI1 = "CREATE INDEX I1@ ON WS@ (sample_state ASC);";
// The texts are compared character by character, so the blank before the semicolon here and in I3,
// I4 and I6 is part of the expectation.
const char *const kI2 = "CREATE INDEX I2@ ON WS@ (instance_key_hash) ;";
const char *const kI3 = "CREATE INDEX I3@ ON WI@ (registered) ;";
const char *const kI4 = "CREATE INDEX I4@ ON WS@ (virtual_guid, virtual_sn ASC) ;";
// One index name has two forms. An application-acknowledging writer indexes is_appack and a
// durable-subscription writer is_durack, and no variant below expects both.
const char *const kI6App = "CREATE INDEX I6@ ON WS@ (is_appack,sample_state) ;";
const char *const kI6Dur = "CREATE INDEX I6@ ON WS@ (is_durack,sample_state) ;";
const char *const kDurSubTable = "CREATE TABLE DS@ (ds_name VARCHAR(256),dw_virtual_guid BINARY(16),last_proto_ack_sn "
                                 "BIGINT,ack_sn_interval_list VARBINARY(2048),primary key (ds_name, dw_virtual_guid));";
// This text has no '@' because the table's name carries no suffix: a writer owns one row in it,
// found by an id of 28 characters. It is compared without lines(), so it brings its own final
// newline.
const char *const kWriterHistoryTable =
    "CREATE TABLE WH (id CHAR(28),last_available_sn BIGINT NOT NULL,last_source_timestamp BIGINT NOT "
    "NULL,crypto_tokens_length INT NOT NULL, crypto_tokens BLOB,key_revision_crypto_tokens_length INT NOT NULL, "
    "key_revision_crypto_tokens BLOB,source_dst_order_kind INT NOT NULL,source_dst_order_scope INT NOT "
    "NULL,primary key (id));\n";

std::string withSuffix(std::string text, const std::string &suffix)
{
    // The search resumes at the position just replaced, so the suffix itself must not contain '@'
    // or the loop would never end. With the suffix "ab", "I1@ ON WS@" becomes "I1ab ON WSab".
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, suffix);
    return text;
}

std::string lines(const std::vector<std::string> &texts, const std::string &suffix)
{
    std::string out;
    // Each statement gets its own newline, since sqlite3 prints one statement per line. The golden
    // texts above therefore carry none.
    for (const std::string &t : texts) out += withSuffix(t, suffix) + "\n";
    return out;
}

struct SchemaCase {
    Variant variant;
    // The order counts, because the texts are joined and compared as one string. An index is
    // listed directly after its table, as I3 is after WI.
    std::vector<std::string> expected; /* in the order sqlite3 prints them */
};

// GoogleTest finds this overload by the argument's type and prints the variant's name for a
// parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const SchemaCase &c, std::ostream *os) { *os << c.variant.name; }

const std::string kKeyedSample = std::string(kSampleTableHead) + kSampleKeyColumn + kSampleTableTail;
const std::string kUnkeyedSample = std::string(kSampleTableHead) + kSampleTableTail;

class OdbcSchemaGoldenTest : public odbchistory::SqliteHistoryFixture,
                             public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(OdbcSchemaGoldenTest, SqliteShowsTheGoldenSchema)
{
    useWriter(GetParam().variant, 0x100);
    ASSERT_TRUE(createTables()) << logtest::allLogged();
    // Comparing the whole text makes a surplus table or index fail just as a missing one does. WH
    // is not part of this text and is checked by the next line.
    EXPECT_EQ(schema(), lines(GetParam().expected, suffix()));
    EXPECT_EQ(odbctest::sqliteTool(".schema WH"), std::string(kWriterHistoryTable));
    // Nothing existed before, so the creation must not report that it found tables to restore
    // from.
    EXPECT_EQ(history_.restoreFromTables, 0);
    // The tokens column is read through typeof because joining a NULL with || turns the whole
    // result into NULL. A fresh row thus prints as the id followed by |0|0|null.
    EXPECT_EQ(query("SELECT id || '|' || last_available_sn || '|' || crypto_tokens_length || '|' || "
                    "typeof(crypto_tokens) FROM WH WHERE id='" +
                    suffix() + "'"),
              suffix() + "|0|0|null\n");
}

// An unkeyed writer has no instance table, and so neither I3 nor the I2 index over the key hash.
// Acknowledgement adds I4 and one form of I6, and durable subscriptions also add the DS table. The
// volatile variant has the same schema as the keyed one: volatility changes the statements, not
// the tables.
INSTANTIATE_TEST_SUITE_P(
    Variants, OdbcSchemaGoldenTest,
    ::testing::Values(SchemaCase{odbchistory::kKeyed, {kInstanceTable, kI3, kKeyedSample, kI1, kI2}},
                      SchemaCase{odbchistory::kUnkeyed, {kUnkeyedSample, kI1}},
                      SchemaCase{odbchistory::kAppAck, {kInstanceTable, kI3, kKeyedSample, kI1, kI2, kI4, kI6App}},
                      SchemaCase{odbchistory::kDurableSubscription,
                                 {kInstanceTable, kI3, kKeyedSample, kI1, kI2, kI4, kI6Dur, kDurSubTable}},
                      SchemaCase{odbchistory::kVolatile, {kInstanceTable, kI3, kKeyedSample, kI1, kI2}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.variant.name); });

class OdbcSchemaTest : public odbchistory::SqliteHistoryFixture {
protected:
    /* A second history of the same writer: the same suffix and settings,
     * restore as given, its own direct statement state. */
    bool createAgain(int32_t restore)
    {
        history_.settings.restore = restore;
        // Cleared first, so that a 1 seen after the call was set by this creation and not left by
        // the one before.
        history_.restoreFromTables = 0;
        return createTables();
    }
    // The result is the printed text of the query, newline included, which is why the tests
    // compare with "1\n" and not with a number.
    std::string count(const std::string &table) { return query("SELECT COUNT(*) FROM " + table + suffix()); }
};

TEST_F(OdbcSchemaTest, RestoreKeepsTheRowTablesAndIndexes)
{
    useWriter(odbchistory::kDurableSubscription, 0x201);
    ASSERT_TRUE(createTables());
    // Only the columns declared NOT NULL are named, and the nullable ones stay NULL. The sample
    // has SN 5 and state 1.
    ASSERT_TRUE(run("INSERT INTO WS" + suffix() +
                    " (sn,set_first_sn,group_set_first_sn,coherent_set_sample_count,virtual_sn,instance_key_hash,"
                    "source_timestamp,writer_timestamp_sec,writer_timestamp_frac,deadline,flags,bitmap,kind,"
                    "sample_state,priority,status_info_flags,is_appack,is_durack) VALUES "
                    "(5,0,0,0,5,x'00',0,0,0,0,0,0,0,1,0,0,0,0)"));
    ASSERT_TRUE(run("INSERT INTO DS" + suffix() + " VALUES ('sub', x'00', 3, NULL)"));
    // A fresh row holds 0 here, so the 7 can only be seen later if the old row survived the second
    // creation.
    ASSERT_TRUE(run("UPDATE WH SET last_available_sn=7 WHERE id='" + suffix() + "'"));
    const std::string before = schema();

    // The check for ODBC messages at the end must see the second creation alone.
    logtest::clearCaptured();
    ASSERT_TRUE(createAgain(1)) << logtest::allLogged();
    EXPECT_EQ(history_.restoreFromTables, 1);
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(count("WS"), "1\n");
    EXPECT_EQ(count("DS"), "1\n");
    EXPECT_EQ(query("SELECT last_available_sn FROM WH WHERE id='" + suffix() + "'"), "7\n");
    // The second creation runs into tables, indexes and a row that already exist. Those driver
    // errors are expected and have to be handled without being logged.
    EXPECT_FALSE(logged("ODBC")) << logtest::allLogged();
}

TEST_F(OdbcSchemaTest, RestoreOffResetsTheRowAndRecreatesTheTables)
{
    useWriter(odbchistory::kDurableSubscription, 0x202);
    ASSERT_TRUE(createTables());
    // There is no column list, so the ten values must follow the column order of the instance
    // table: hash, registered, disposed, key data, the two deadline parts, dispose, alive, last
    // source timestamp and SN.
    ASSERT_TRUE(run("INSERT INTO WI" + suffix() + " VALUES (x'01',1,0,NULL,0,0,0,0,0,NULL)"));
    ASSERT_TRUE(run("INSERT INTO DS" + suffix() + " VALUES ('sub', x'00', 3, NULL)"));
    ASSERT_TRUE(run("UPDATE WH SET last_available_sn=7,last_source_timestamp=9 WHERE id='" + suffix() + "'"));
    const std::string before = schema();

    // Two bytes without a terminator: the length in the settings is what counts. They appear below
    // as hex 544B, 'T' being 0x54 and 'K' 0x4B.
    char tokens[] = {'T', 'K'};
    history_.settings.writerCryptoTokens = {2, tokens};
    history_.settings.destinationOrderKind = 1;
    history_.restoreFromTables = 1;
    ASSERT_TRUE(createAgain(0)) << logtest::allLogged();
    EXPECT_EQ(history_.restoreFromTables, 0);
    // The same schema together with the zero counts below shows that the tables exist again but
    // start empty.
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(count("WI"), "0\n");
    EXPECT_EQ(count("DS"), "0\n");
    // Both 7 and 9 are back to 0, while the token length, the token bytes and the order kind come
    // from the settings changed above. The key revision tokens were never set and stay NULL.
    EXPECT_EQ(query("SELECT last_available_sn || '|' || last_source_timestamp || '|' || crypto_tokens_length || '|' "
                    "|| hex(crypto_tokens) || '|' || typeof(key_revision_crypto_tokens) || '|' || "
                    "source_dst_order_kind FROM WH WHERE id='" +
                    suffix() + "'"),
              "0|0|2|544B|null|1\n");
}

TEST_F(OdbcSchemaTest, RestoreFindsTheInstanceTableWithoutRow)
{
    useWriter(odbchistory::kKeyed, 0x203);
    ASSERT_TRUE(createTables());
    // Only the row in WH goes and the WI and WS tables stay, so the next creation has to detect
    // the earlier history by its tables.
    ASSERT_EQ(WriterHistoryOdbcPlugin_deleteWriterHistoryRow(&history_, 0), 1);
    ASSERT_TRUE(createAgain(1));
    EXPECT_EQ(history_.restoreFromTables, 1) << "set by the instance table";
    // The missing row is inserted again although the history counts as restored.
    EXPECT_EQ(query("SELECT COUNT(*) FROM WH WHERE id='" + suffix() + "'"), "1\n");
}

TEST_F(OdbcSchemaTest, RestoreRefusesATableOfTheOtherKeyKind)
{
    for (const bool keyedFirst : {true, false}) {
        SCOPED_TRACE(keyedFirst ? "keyed table, unkeyed writer" : "unkeyed table, keyed writer");
        // useWriter sets up row buffers for the chosen variant, so those of the previous pass are
        // released before the next variant is set up.
        WriterHistoryOdbcRowBuffers_finalize(&history_);
        useWriter(keyedFirst ? odbchistory::kKeyed : odbchistory::kUnkeyed, keyedFirst ? 0x204 : 0x205);
        ASSERT_TRUE(createTables());
        // The key kind is flipped only after the tables exist, so the stored sample table has or
        // lacks the instance_key_hash column contrary to what the settings now say.
        history_.settings.keyed = keyedFirst ? 0 : 1;
        history_.settings.restore = 1;
        logtest::clearCaptured();
        // The sample table step is called on its own, so the refusal comes from looking at WS and
        // not from the instance table. The same message is expected in both directions.
        EXPECT_EQ(WriterHistoryOdbcPlugin_createSampleTable(&history_), 0);
        EXPECT_TRUE(logged("attempt to restore on a keyed topic with an unkeyed topic")) << logtest::allLogged();
        // The setting matches the existing tables again before they are dropped.
        history_.settings.keyed = keyedFirst ? 1 : 0;
        dropAll();
    }
}

TEST_F(OdbcSchemaTest, NoIndexWithoutCreateIndexesAlsoOnReuse)
{
    useWriter(odbchistory::kAppAck, 0x206);
    history_.settings.createIndexes = 0;
    ASSERT_TRUE(createTables());
    // The second creation takes the path that finds existing tables, and it must not add the
    // missing indexes either.
    ASSERT_TRUE(createAgain(1));
    // SQLite makes its own indexes, named sqlite_autoindex..., for primary keys that are not an
    // integer rowid. They are left out so that only the writer's indexes would count.
    EXPECT_EQ(
        query(
            "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' AND tbl_name LIKE '%" +
            suffix() + "'"),
        "0\n");
}

TEST_F(OdbcSchemaTest, DurableSubscriptionTableOnlyWithIntervals)
{
    useWriter(odbchistory::kDurableSubscription, 0x207);
    ASSERT_TRUE(createTables());
    // With no intervals to store the table has no use. A DS table left by the first creation must
    // be gone after the second, even though restore is on.
    history_.settings.maxIntervals = 0;
    ASSERT_TRUE(createAgain(1));
    EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name='DS" + suffix() + "'"), "0\n");
}

TEST_F(OdbcSchemaTest, TheSuffixIsTheTerminatedGuidText)
{
    useWriter(odbchistory::kKeyed, 0x208);
    // The length equals the CHAR(28) id column of WH, where the same text serves as the row's key.
    EXPECT_EQ(suffix().size(), 28u);
    EXPECT_EQ(WriterHistoryOdbc_isTableSuffix(history_.writerIdText), 1);
    /* Every text is made through the suffix check: another id makes none. */
    history_.writerIdText[3] = 'z';
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    // One wrong character at the right length is enough for the formatter to return 0, so a bad id
    // never becomes part of an SQL text.
    EXPECT_EQ(WriterHistoryOdbcSchema_format(sql, sizeof(sql), WRITER_HISTORY_ODBC_SCHEMA_WS, &history_.settings,
                                             history_.writerIdText, nullptr),
              0);
    logtest::clearCaptured();
    EXPECT_EQ(WriterHistoryOdbcPlugin_createSampleTable(&history_), 0);
    // The refused suffix shares its message with a text that does not fit, so this message does
    // not prove that the buffer was too small.
    EXPECT_TRUE(logged("sql string too long"));
    // The spoiled id is emptied, so whatever runs after the test body finds no text instead of one
    // that the suffix check refuses.
    history_.writerIdText[0] = '\0';
}

} // namespace
