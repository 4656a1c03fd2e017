// The column encodings of the durable history's records on a real SQLite
// file: a sample and an instance copied into the row buffers, inserted by
// their prepared statements, read with sqlite3 hex(), fetched back and
// copied into new records; and rows that no insert of ours writes (short
// key hashes, long payloads, out-of-range enumerations) refused whole.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "writer_history/common_plugin/OdbcInput.h"
#include "OdbcHistoryFixture.h"

namespace {

/* The owner's serialization buffers: heap blocks of the asked length. */
std::vector<void *> &ownerBuffers()
{
    // One list for the whole process: the callback has no fixture to store into, so SetUp and
    // TearDown empty it around each test.
    static std::vector<void *> buffers;
    return buffers;
}
// Reads the wanted length from the buffer and fills in only the pointer. A length of 0 still
// yields a one-byte block, so a successful call does not depend on what malloc(0) returns. The
// record never frees the block; TearDown does, through the list.
int32_t getBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    buffer->pointer = (char *)malloc(buffer->length > 0 ? (size_t)buffer->length : 1);
    ownerBuffers().push_back(buffer->pointer);
    return 1;
}
// Returns 0, the failure value, and leaves the buffer as it was.
int32_t refuseBuffer(void *, struct VRAKBuffer *, uint16_t) { return 0; }

/* A sample record with its own buffers (one encapsulation). */
struct SampleRecord {
    struct WriterHistoryOdbcSample sample = {};
    struct ZEPH_WriterHistory_SerializedData data = {};
    // Backing store for data.buffer, which holds a bare pointer into it. Assigning a new payload
    // can move the bytes, so data.buffer has to be set again afterwards.
    std::vector<char> payload;
    char protocolParameters[64] = {};
    char stored[64] = {};
    // The sample points into this same object. A copied record would still point into the one it
    // was copied from, so records are passed by pointer or reference.
    SampleRecord()
    {
        sample.serializedData = &data;
        sample.protocolParameters = protocolParameters;
        sample.storedProtocolParameters = stored;
    }
};

class OdbcRecordsTest : public odbchistory::SqliteHistoryFixture {
protected:
    void SetUp() override
    {
        SqliteHistoryFixture::SetUp();
        ownerBuffers().clear();
        // Set after the base SetUp, so that the base cannot overwrite it.
        history_.listener.getBuffer = getBuffer;
    }
    void TearDown() override
    {
        for (void *b : ownerBuffers()) free(b);
        ownerBuffers().clear();
        SqliteHistoryFixture::TearDown();
    }
    // The order matters: the writer decides which tables are meant, the tables must exist, and
    // only then can statements naming them be prepared. A failed ASSERT here leaves only this
    // helper, and the calling test goes on. Each test body passes its own object id.
    void prepare(const odbchistory::Variant &v, uint32_t object)
    {
        useWriter(v, object);
        ASSERT_TRUE(createTables()) << logtest::allLogged();
        ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
    }
    /* The sample of the tests: SN {1, 5}, infinite source time, invalid
     * deadline, a key hash, GUIDs, 255 payload bytes. */
    static void fill(SampleRecord *r)
    {
        struct WriterHistoryOdbcSample &s = r->sample;
        s.sn = {1, 5};
        // High word -1 with all low bits set is the 64-bit value -1, which checks that the sign
        // survives joining the halves.
        s.setFirstSn = {-1, 0xFFFFFFFFu};
        s.groupSetFirstSn = {0, 3};
        s.virtualSn = {0, 9};
        // The fraction of 7 is there to be lost: an infinite time has one fixed stored form,
        // whatever its fraction.
        s.sourceTimestamp = {0x7FFFFFFFFFFFFFFFll, 7};
        s.deadline = {-1, 0};
        s.writerTimestampSec = 100;
        s.writerTimestampFrac = 0xFFFFFFFFu;
        // Bytes A0 to AF are all different and above 0x7F, so a swapped or sign-extended byte
        // would show.
        for (int i = 0; i < 16; ++i) s.keyHash.value[i] = (uint8_t)(0xA0 + i);
        s.keyHash.length = 16;
        s.virtualGuid = {0x11121314u, 0x21222324u, 0x31323334u, 0x41424344u};
        // Only the last word is set, which still makes the GUID nonzero and therefore stored.
        // sourceGuid is left all zero to cover the NULL case.
        s.relatedReaderGuid = {0, 0, 0, 0x000001C7u};
        s.priority = -3;
        s.bitmap = 0x55;
        s.flags = 0x12;
        s.kind = WRITER_HISTORY_ODBC_KIND_WRITE;
        s.sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP;
        s.isAppAck = 1;
        s.statusInfoFlags = 2;
        s.coherentSetSampleCount = 4;
        r->payload.assign(255, 'p');
        // 255 bytes is exactly what the payload column's buffer holds here; one more is refused.
        r->data.buffer = {255, r->payload.data()};
        r->protocolParameters[0] = 'Q';
        s.protocolParametersLength = 1;
    }
    bool insert(const SampleRecord &r)
    {
        // The copy fills the row buffers that the prepared insert is bound to. If it refuses the
        // sample, nothing is executed and the table stays as it was.
        if (!WriterHistoryOdbcPlugin_copyToODBCSample(&history_, &r.sample)) return false;
        const DLDRIVERSqlReturn rc = WriterHistoryOdbcPlugin_execute(&history_, history_.statements.insertSampleStmt);
        // The transaction is ended whether or not the insert worked, so a failed step leaves none
        // open for the next. The result returned is that of the insert.
        connection_->driver.SQLTransact(connection_->environmentHandle, connection_->transactionalHandle,
                                        DLDRIVER_SQL_COMMIT);
        return rc == DLDRIVER_SQL_SUCCESS;
    }
    /* Fetches the row of sn through findSampleStmt into a new record. */
    int32_t fetch(int64_t sn, SampleRecord *out)
    {
        // Returns -1 when no row could be read, otherwise the result of the copy: 1 for a copied
        // record, 0 for a refused one. Tests use the difference to tell where a row was stopped.
        DLDRIVERSqlHandle stmt = history_.statements.findSampleStmt;
        history_.rows.parameters.targetSn = sn;
        if (connection_->driver.SQLExecute(stmt) != DLDRIVER_SQL_SUCCESS) return -1;
        const int32_t fetched = WriterHistoryOdbc_checkFetch(connection_->driver.SQLFetch(stmt), stmt,
                                                             &connection_->driver, "test", "fetch sample");
        // Closes the cursor but keeps the statement prepared and its bindings in place, so it can
        // be executed again. It comes before the check so that a fetch without a row closes it
        // too; the fetched values stay in the row buffers.
        connection_->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
        if (fetched != WRITER_HISTORY_ODBC_ROW) return -1;
        // The 64-bit columns are converted inside the row buffers first, because the copy that
        // follows takes its values from there.
        WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(&history_);
        return WriterHistoryOdbcPlugin_copyFromODBCSample(&history_, &out->sample, nullptr);
    }
    // The default is the sn that fill gives, {1, 5}: 1 * 2^32 + 5 = 4294967301. The result has a
    // newline after each row, and a NULL prints as an empty line.
    std::string column(const std::string &expression, int64_t sn = 4294967301ll)
    {
        return query("SELECT " + expression + " FROM WS" + suffix() + " WHERE sn=" + std::to_string(sn));
    }
};

TEST_F(OdbcRecordsTest, SampleColumnsAsSqliteHoldsThem)
{
    prepare(odbchistory::kKeyed, 0x400);
    SampleRecord r;
    fill(&r);
    ASSERT_TRUE(insert(r)) << logtest::allLogged();
    EXPECT_EQ(column("sn"), "4294967301\n") << "2^32 + 5";
    EXPECT_EQ(column("set_first_sn || ',' || group_set_first_sn || ',' || virtual_sn"), "-1,3,9\n");
    // A time is one 64-bit value with seconds in the upper half and the fraction in the lower.
    // Seconds too large for 32 bits become FFFFFFFF with fraction FFFFFFFE, one below the all-ones
    // value that stands for an invalid time.
    EXPECT_EQ(column("printf('%x', source_timestamp)"), "fffffffffffffffe\n") << "seconds above 0xFFFFFFFE";
    EXPECT_EQ(column("printf('%x', deadline)"), "ffffffffffffffff\n") << "seconds -1, fraction 0";
    // The writer timestamp keeps two columns of its own, and its fraction must come out as
    // 4294967295, not as -1.
    EXPECT_EQ(column("writer_timestamp_sec || ',' || writer_timestamp_frac"), "100,4294967295\n");
    // The column is 20 bytes: the 16 hash bytes and then the length, 16, as a big-endian 32-bit
    // number, 00000010.
    EXPECT_EQ(column("hex(instance_key_hash)"), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF00000010\n");
    EXPECT_EQ(column("hex(virtual_guid)"), "11121314212223243132333441424344\n");
    // An all-zero GUID is stored as NULL, while one with any word set takes all 16 bytes, leading
    // zeros included.
    EXPECT_EQ(column("typeof(source_guid) || ',' || typeof(related_source_guid) || ',' || hex(related_reader_guid)"),
              "null,null,000000000000000000000000000001C7\n");
    // 51 is the hex code of 'Q', the single protocol parameter byte that fill sets.
    EXPECT_EQ(column("length(user_data_0) || ',' || hex(protocol_parameters)"), "255,51\n");
    // In decimal, the flags 0x12 are 18 and the bitmap 0x55 is 85.
    EXPECT_EQ(column("flags || ',' || bitmap || ',' || kind || ',' || sample_state || ',' || priority || ',' || "
                     "is_appack || ',' || is_durack || ',' || status_info_flags || ',' || coherent_set_sample_count"),
              "18,85,0,1,-3,1,0,2,4\n");
}

TEST_F(OdbcRecordsTest, SampleRoundTripsWithTheReadBackRules)
{
    prepare(odbchistory::kKeyed, 0x401);
    // Unlike every word of the sample's virtual GUID, so the fallback at the end of the test
    // cannot be mistaken for the stored value.
    history_.writerGuid = {9, 8, 7, 6};
    SampleRecord r;
    fill(&r);
    ASSERT_TRUE(insert(r));
    SampleRecord back;
    ASSERT_EQ(fetch(4294967301ll, &back), 1) << logtest::allLogged();
    const struct WriterHistoryOdbcSample &s = back.sample;
    EXPECT_EQ(s.sn.high, 1);
    EXPECT_EQ(s.sn.low, 5u);
    EXPECT_EQ(s.setFirstSn.high, -1);
    EXPECT_EQ(s.setFirstSn.low, 0xFFFFFFFFu);
    // Reading is not the inverse of writing for special times: the stored halves come back as they
    // are, so infinity returns as seconds 0xFFFFFFFF and fraction 0xFFFFFFFE, and the original
    // fraction of 7 is gone.
    EXPECT_EQ(s.sourceTimestamp.sec, 0xFFFFFFFFll);
    EXPECT_EQ(s.sourceTimestamp.frac, 0xFFFFFFFEu);
    // The invalid deadline likewise returns as positive 0xFFFFFFFF, not as the -1 that was
    // written. Code that tests a restored time for -1 would miss it.
    EXPECT_EQ(s.deadline.sec, 0xFFFFFFFFll);
    EXPECT_EQ(s.deadline.frac, 0xFFFFFFFFu);
    EXPECT_EQ(s.writerTimestampFrac, 0xFFFFFFFFu);
    EXPECT_EQ(s.keyHash.length, 16u);
    EXPECT_EQ(memcmp(s.keyHash.value, r.sample.keyHash.value, 16), 0);
    // Compared as memory, which also shows that each word is back in host byte order.
    EXPECT_EQ(memcmp(&s.virtualGuid, &r.sample.virtualGuid, 16), 0);
    const struct MIGRtpsGuid zero = {};
    EXPECT_EQ(memcmp(&s.sourceGuid, &zero, 16), 0) << "NULL reads back as zero";
    EXPECT_EQ(s.relatedReaderGuid.objectId, 0x1C7u);
    EXPECT_EQ(back.data.buffer.length, 255);
    EXPECT_EQ(std::string(back.data.buffer.pointer, 255), std::string(255, 'p'));
    EXPECT_EQ(s.protocolParametersLength, 1);
    EXPECT_EQ(s.priority, -3);
    EXPECT_EQ(s.flags, 0x12);
    EXPECT_EQ(s.isAppAck, 1);

    /* A NULL virtual GUID reads back as the writer's GUID. */
    ASSERT_TRUE(run("UPDATE WS" + suffix() + " SET virtual_guid=NULL"));
    SampleRecord again;
    ASSERT_EQ(fetch(4294967301ll, &again), 1);
    EXPECT_EQ(again.sample.virtualGuid.hostId, 9u);
    EXPECT_EQ(again.sample.virtualGuid.objectId, 6u);
}

TEST_F(OdbcRecordsTest, PayloadOfTheBufferSizeIsStoredOneMoreRefused)
{
    prepare(odbchistory::kUnkeyed, 0x402);
    SampleRecord r;
    fill(&r);
    ASSERT_TRUE(insert(r));
    r.payload.assign(256, 'q');
    r.data.buffer = {256, r.payload.data()};
    // A new sn, so that the refusal cannot be put down to a duplicate of the first row.
    r.sample.sn = {1, 6};
    logtest::clearCaptured();
    EXPECT_FALSE(insert(r));
    EXPECT_TRUE(logged("sample cannot be stored in database. Increase database_sample_buffer_max_size value"));
    EXPECT_TRUE(logged("copy payload"));
    // Still one row: an oversized payload is refused before the insert runs, not stored cut short.
    EXPECT_EQ(query("SELECT COUNT(*) FROM WS" + suffix()), "1\n");
    /* An empty payload is NULL. */
    r.data.buffer = {0, nullptr};
    // The same sn is accepted now, which shows that the refused attempt left neither a row nor a
    // stuck statement behind.
    ASSERT_TRUE(insert(r));
    EXPECT_EQ(column("typeof(user_data_0)", 4294967302ll), "null\n");
    SampleRecord back;
    ASSERT_EQ(fetch(4294967302ll, &back), 1);
    // getBuffer hands out a non-null pointer even for length 0, so the null here means that a NULL
    // payload leaves the record without an owner buffer.
    EXPECT_EQ(back.data.buffer.pointer, nullptr);
    EXPECT_EQ(back.data.buffer.length, 0);
}

struct TamperCase {
    const char *name;
    const char *assignment; /* SET ... on the stored row */
};

void PrintTo(const TamperCase &c, std::ostream *os) { *os << c.name; }

class OdbcTamperedRowTest : public OdbcRecordsTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(OdbcTamperedRowTest, RefusedWholeWithTheRecordUnchanged)
{
    prepare(odbchistory::kKeyed, 0x403);
    SampleRecord r;
    fill(&r);
    ASSERT_TRUE(insert(r));
    ASSERT_TRUE(run("UPDATE WS" + suffix() + " SET " + GetParam().assignment));
    SampleRecord back;
    // A marker value: the row holds priority -3, so 77 survives only if no field was written.
    back.sample.priority = 77;
    // Either refusal will do: -1 when the fetch itself rejects the row, 0 when the copy does.
    EXPECT_NE(fetch(4294967301ll, &back), 1);
    EXPECT_EQ(back.sample.priority, 77) << "nothing copied";
    EXPECT_EQ(back.data.buffer.pointer, nullptr);
    // The row has to be checked in full before the owner is asked for memory, otherwise a refused
    // row would leave a block behind.
    EXPECT_TRUE(ownerBuffers().empty());
}

// Sizes sit just past a limit where there is one: 21 bytes against the 20 of a key hash, 256
// against a 255-byte payload, 65 against 64 bytes of protocol parameters. KeyHashLength15 has the
// right size, but its trailing length word says 15 rather than 16. AckByteTwo puts 2 into a column
// that holds 0 or 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, OdbcTamperedRowTest,
    ::testing::Values(TamperCase{"ShortKeyHash", "instance_key_hash=x'0102'"},
                      TamperCase{"KeyHashLength15", "instance_key_hash=x'A0A1A2A3A4A5A6A7A8A9AAABACADAEAF0000000F'"},
                      TamperCase{"LongKeyHash", "instance_key_hash=zeroblob(21)"},
                      TamperCase{"ShortGuid", "source_guid=x'01'"},
                      TamperCase{"PayloadAboveItsBuffer", "user_data_0=zeroblob(256)"},
                      TamperCase{"ProtocolParametersAboveTheirBuffer", "protocol_parameters=zeroblob(65)"},
                      TamperCase{"KindOutOfRange", "kind=9"}, TamperCase{"StateReclaimable", "sample_state=5"},
                      TamperCase{"AckByteTwo", "is_durack=2"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(OdbcRecordsTest, RefusedOwnerBufferFailsTheCopy)
{
    prepare(odbchistory::kKeyed, 0x404);
    SampleRecord r;
    fill(&r);
    ASSERT_TRUE(insert(r));
    history_.listener.getBuffer = refuseBuffer;
    SampleRecord back;
    logtest::clearCaptured();
    // 0 and not -1: the row was read, and the copy failed when its payload needed a buffer.
    EXPECT_EQ(fetch(4294967301ll, &back), 0);
    EXPECT_TRUE(logged("Buffer for the new sample. Encapsulation 0")) << logtest::allLogged();
}

TEST_F(OdbcRecordsTest, InstanceRoundTripsWithKeyDataAndNullKey)
{
    prepare(odbchistory::kKeyed, 0x405);
    struct WriterHistoryOdbcInstance instance = {};
    char key[24] = "the key";
    // Length 7 leaves out the terminating zero, so the stored key is exactly the bytes
    // 746865206B6579.
    struct VRAKBuffer keyData = {7, key};
    instance.keyData = &keyData;
    for (int i = 0; i < 16; ++i) instance.keyHash.value[i] = (uint8_t)i;
    instance.keyHash.length = 16;
    instance.registered = 1;
    instance.nextDeadlineSec = 12;
    instance.nextDeadlineFrac = 34;
    instance.disposeTime = {0x7FFFFFFFFFFFFFFFll, 0};
    instance.aliveTime = {3, 4};
    instance.lastSourceTimestamp = {-1, 0xFFFFFFFFu};
    instance.instanceSn = {0, 42};
    ASSERT_EQ(WriterHistoryOdbcPlugin_copyToODBCInstance(&history_, &instance), 1);
    ASSERT_EQ(connection_->driver.SQLExecute(history_.statements.insertInstanceStmt), DLDRIVER_SQL_SUCCESS);
    // Times are packed as for samples: aliveTime {3, 4} becomes 3 * 2^32 + 4 = 12884901892, the
    // infinite dispose time ends in FE, and the last source timestamp with seconds -1 is all ones.
    EXPECT_EQ(query("SELECT hex(instance_key_hash) || '|' || hex(key_data_0) || '|' || printf('%x', dispose) || '|' "
                    "|| alive || '|' || printf('%x', lastSourceTimestamp) || '|' || sn FROM WI" +
                    suffix()),
              "000102030405060708090A0B0C0D0E0F00000010|746865206B6579|fffffffffffffffe|12884901892|"
              "ffffffffffffffff|42\n");

    struct WriterHistoryOdbcInstance back = {};
    char backKey[24] = {};
    // On entry the length is the room available, 24 bytes; after the copy it is the length of the
    // key read, 7.
    struct VRAKBuffer backKeyData = {24, backKey};
    back.keyData = &backKeyData;
    // The key is looked up in its stored form, with the length word in network byte order; a plain
    // copy would not match the column on a little-endian machine.
    MIGRtpsKeyHash_htoncopy(&history_.rows.parameters.keyHash, &instance.keyHash);
    DLDRIVERSqlHandle stmt = history_.statements.findInstanceStmt;
    ASSERT_EQ(connection_->driver.SQLExecute(stmt), DLDRIVER_SQL_SUCCESS);
    ASSERT_EQ(
        WriterHistoryOdbc_checkFetch(connection_->driver.SQLFetch(stmt), stmt, &connection_->driver, "test", "fetch"),
        WRITER_HISTORY_ODBC_ROW);
    connection_->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    // Has to run before the copy below, as in the sample's fetch.
    WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(&history_);
    ASSERT_EQ(WriterHistoryOdbcPlugin_copyFromODBCInstance(&history_, &back), 1) << logtest::allLogged();
    EXPECT_EQ(memcmp(&back.keyHash, &instance.keyHash, sizeof(back.keyHash)), 0);
    EXPECT_EQ(std::string(backKey, (size_t)backKeyData.length), "the key");
    EXPECT_EQ(back.registered, 1);
    EXPECT_EQ(back.nextDeadlineSec, 12);
    EXPECT_EQ(back.disposeTime.sec, 0xFFFFFFFFll);
    EXPECT_EQ(back.disposeTime.frac, 0xFFFFFFFEu);
    EXPECT_EQ(back.aliveTime.sec, 3);
    // The record started zeroed, so this flag was set by reading it from a row.
    EXPECT_EQ(back.rowExists, 1);

    /* An empty key is stored NULL and reads back empty. */
    keyData = {0, nullptr};
    // A new first byte makes this a second instance, and it is what the query below selects by.
    // The changed keyData is picked up through the pointer the instance already holds.
    instance.keyHash.value[0] = 0xFF;
    ASSERT_EQ(WriterHistoryOdbcPlugin_copyToODBCInstance(&history_, &instance), 1);
    ASSERT_EQ(connection_->driver.SQLExecute(history_.statements.insertInstanceStmt), DLDRIVER_SQL_SUCCESS);
    EXPECT_EQ(query("SELECT typeof(key_data_0) FROM WI" + suffix() + " WHERE hex(instance_key_hash) LIKE 'FF%'"),
              "null\n");
}

} // namespace

namespace {

/* One execution of a prepared statement: the lengths its variable-length
 * parameters carry (0: NULL) and the byte they are filled with. */
struct LengthStep {
    int32_t payload;
    int32_t inlineQos;
    // False leaves the GUID all zero, which is stored as NULL.
    bool sourceGuid;
    int32_t keyData;
};

/* Growing, shrinking and NULL lengths through one prepared statement. */
const LengthStep kLengthSteps[] = {
    {24, 24, false, 8}, {32, 32, true, 16}, {40, 40, false, 24}, {255, 64, true, 0},
    {8, 8, true, 4},    {0, 0, false, 24},  {100, 16, true, 1},
};

// The loop variable is unsigned, so a byte above 0x7F gives an index from 8 to 15 and not a
// negative one. Digits are upper case to match SQLite's hex(); 'a' (0x61) becomes "61".
std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

/* What sqlite3 prints for length(x) || '|' || hex(x): an empty line for
 * NULL. */
std::string storedAs(int32_t length, char fill)
{
    // Joining anything to NULL gives NULL in SQL, hence the empty text for length 0. For example,
    // length 4 filled with 'a' gives "4|61616161".
    return length == 0 ? "" : std::to_string(length) + "|" + hexOf(std::string((size_t)length, fill));
}

// The steps grow to the full 255 and 64 bytes, drop to 8, then to NULL, and grow again, all
// through one prepared insert. A length kept from an earlier execution would therefore store too
// many bytes, too few, or a value where NULL belongs.
TEST_F(OdbcRecordsTest, EachExecutionStoresTheLengthsItsParametersCarry)
{
    prepare(odbchistory::kKeyed, 0x406);
    const size_t count = sizeof(kLengthSteps) / sizeof(kLengthSteps[0]);
    for (size_t i = 0; i < count; ++i) {
        const LengthStep &step = kLengthSteps[i];
        SampleRecord r;
        fill(&r);
        r.sample.sn = {0, (uint32_t)(10 + i)};
        // Payloads use small letters and protocol parameters capitals, one letter per step, so
        // bytes from another step or column are recognised at once.
        r.payload.assign((size_t)step.payload, (char)('a' + i));
        r.data.buffer = {step.payload, step.payload > 0 ? r.payload.data() : nullptr};
        // The whole 64-byte array is filled although only part of it counts; storing more than the
        // given length would show up as extra letters.
        memset(r.protocolParameters, 'A' + (int)i, sizeof(r.protocolParameters));
        r.sample.protocolParametersLength = step.inlineQos;
        r.sample.sourceGuid = step.sourceGuid ? MIGRtpsGuid{1, 2, 3, (uint32_t)i} : MIGRtpsGuid{};
        ASSERT_TRUE(insert(r)) << "step " << i << logtest::allLogged();
    }
    // Read back only after the last insert, so an execution that disturbed an earlier row is
    // caught as well.
    for (size_t i = 0; i < count; ++i) {
        const LengthStep &step = kLengthSteps[i];
        const int64_t sn = (int64_t)(10 + i);
        EXPECT_EQ(column("length(user_data_0) || '|' || hex(user_data_0)", sn),
                  storedAs(step.payload, (char)('a' + i)) + "\n")
            << "payload of step " << i;
        EXPECT_EQ(column("length(protocol_parameters) || '|' || hex(protocol_parameters)", sn),
                  storedAs(step.inlineQos, (char)('A' + i)) + "\n")
            << "inline QoS of step " << i;
        EXPECT_EQ(column("typeof(source_guid)", sn), step.sourceGuid ? "blob\n" : "null\n") << "step " << i;
    }

    /* The payload update of a retransformation, in reverse order of lengths. */
    for (size_t i = 0; i < count; ++i) {
        // Rows 10 to 16 take the lengths from the end of the table: row 10 goes from 24 to 100
        // bytes, row 11 from 32 to NULL, and row 15 from NULL to 32.
        const LengthStep &step = kLengthSteps[count - 1 - i];
        SampleRecord r;
        // Letters from 'k' on do not occur in the inserted payloads, so a row that was not updated
        // cannot pass.
        r.payload.assign((size_t)step.payload, (char)('k' + i));
        r.data.buffer = {step.payload, step.payload > 0 ? r.payload.data() : nullptr};
        r.sample.sn = {0, (uint32_t)(10 + i)};
        ASSERT_TRUE(WriterHistoryOdbcPlugin_copyToODBCSample(&history_, &r.sample));
        // The row to update is chosen by this parameter, which the test sets itself after the copy
        // has filled the row buffers.
        history_.rows.parameters.sn = (int64_t)(10 + i);
        ASSERT_EQ(WriterHistoryOdbcPlugin_execute(&history_, history_.statements.updateSamplePayloadStmt),
                  DLDRIVER_SQL_SUCCESS)
            << logtest::allLogged();
        EXPECT_EQ(column("length(user_data_0) || '|' || hex(user_data_0)", (int64_t)(10 + i)),
                  storedAs(step.payload, (char)('k' + i)) + "\n")
            << "updated payload of step " << i;
    }
}

TEST_F(OdbcRecordsTest, EachInstanceInsertStoresTheKeyDataLengthItCarries)
{
    prepare(odbchistory::kKeyed, 0x407);
    const size_t count = sizeof(kLengthSteps) / sizeof(kLengthSteps[0]);
    for (size_t i = 0; i < count; ++i) {
        // The key lengths run 8, 16, 24, NULL, 4, 24, 1, so they too shrink, vanish and grow
        // between executions.
        const int32_t length = kLengthSteps[i].keyData;
        struct WriterHistoryOdbcInstance instance = {};
        std::string key((size_t)length, (char)('a' + i));
        struct VRAKBuffer keyData = {length, length > 0 ? key.data() : nullptr};
        instance.keyData = &keyData;
        // The step number in the first hash byte keeps the keys distinct and lets the loop below
        // find each row again.
        instance.keyHash.value[0] = (uint8_t)i;
        instance.keyHash.length = 16;
        instance.registered = 1;
        ASSERT_EQ(WriterHistoryOdbcPlugin_copyToODBCInstance(&history_, &instance), 1);
        ASSERT_EQ(WriterHistoryOdbcPlugin_execute(&history_, history_.statements.insertInstanceStmt),
                  DLDRIVER_SQL_SUCCESS)
            << "step " << i << logtest::allLogged();
    }
    for (size_t i = 0; i < count; ++i) {
        const int32_t length = kLengthSteps[i].keyData;
        char prefix[8];
        // Two hex digits are exactly the first byte of the hash: step 4 looks for '04%', which
        // matches one row only.
        snprintf(prefix, sizeof(prefix), "%02X", (unsigned)i);
        EXPECT_EQ(query("SELECT length(key_data_0) || '|' || hex(key_data_0) FROM WI" + suffix() +
                        " WHERE hex(instance_key_hash) LIKE '" + prefix + "%'"),
                  storedAs(length, (char)('a' + i)) + "\n")
            << "key data of step " << i;
    }
}

} // namespace
