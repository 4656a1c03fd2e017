// The crypto tokens of a durable writer history over a real SQLite data
// source: restore reads the WH row's token columns into the history, the
// loans hand out the history's buffers and the last return wipes them,
// new key-revision state reaches the row, and a row whose lengths do not
// match its columns (or are out of range) is refused with the history's
// tokens left as they were. (The runtime folder of the data source is
// registered by DatabaseConnection_test.cpp in this program.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/OdbcTestSupport.h"
#include "OdbcTestFixture.h"

namespace {

// Selects this test's row in WH. It has the form the store and restore functions accept as an id,
// unlike the text the last test puts in its place.
const char *const kWriterId = "00000011ABCDEF2GHIJKL3MNOPQR";

// Gives history_ an open SQLite connection, a writer id and the WH table, with no row for that
// writer. Each test writes its row with row() and then calls the restore, loan or store functions
// on history_ directly.
class OdbcCryptoTokensTest : public OdbcPluginFixture {
protected:
    void SetUp() override
    {
        OdbcPluginFixture::SetUp();
        openSqliteHistory(&connection_);
        // A failed ASSERT inside openSqliteHistory returns from that helper alone, so SetUp has to
        // stop here itself before it uses the connection.
        if (HasFatalFailure()) return;
        snprintf(history_.writerIdText, sizeof(history_.writerIdText), "%s", kWriterId);
        /* The table as history creation makes it (kept when it exists). */
        ASSERT_EQ(WriterHistoryOdbcPlugin_createWriterHistoryTable(&history_), 1);
        // The table outlives a run, so a row left by an earlier test or run is removed first.
        ASSERT_TRUE(run(std::string("DELETE FROM WH WHERE id='") + kWriterId + "'"));
    }
    void TearDown() override
    {
        WriterHistoryOdbcPlugin_releaseCryptoTokens(&history_);
        if (history_.directStatement != nullptr) {
            // The statement belongs to the connection, so it is dropped before the connection is
            // released. The null checks cover a SetUp that stopped early.
            connection_->driver.SQLFreeStmt(history_.directStatement, DLDRIVER_SQL_DROP);
        }
        if (connection_ != nullptr) {
            EXPECT_EQ(release(connection_), 1);
        }
        OdbcPluginFixture::TearDown();
    }
    bool run(const std::string &sql)
    {
        struct DLDRIVEROdbc *odbc = &connection_->driver;
        DLDRIVERSqlHandle stmt = nullptr;
        if (odbc->SQLAllocStmt(connection_->autocommitHandle, &stmt) != DLDRIVER_SQL_SUCCESS) return false;
        // The length -3 is ODBC's SQL_NTS: the driver measures the text up to its terminating
        // null.
        const DLDRIVERSqlReturn rc = odbc->SQLExecDirect(stmt, (unsigned char *)sql.c_str(), -3);
        // The statement is dropped before the result is looked at, so a failed execution doesn't
        // leak it.
        odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        return rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO;
    }
    /* The writer's row with the given lengths and column texts (SQL). */
    void row(int tokensLength, const std::string &tokens, int keyRevisionLength, const std::string &keyRevision)
    {
        // The lengths are written as given, not computed from the blobs, so a test can store a row
        // whose length and column disagree. REPLACE keeps one row per writer id when this is
        // called repeatedly.
        ASSERT_TRUE(run(std::string("INSERT OR REPLACE INTO WH VALUES ('") + kWriterId + "',0,0," +
                        std::to_string(tokensLength) + "," + tokens + "," + std::to_string(keyRevisionLength) + "," +
                        keyRevision + ",0,0)"));
    }
    /* The key-revision columns of the row as hex text, "length|type|hex". */
    std::string storedKeyRevision()
    {
        // Read with the sqlite tool rather than through the history, so it shows what really
        // reached the database. typeof tells a NULL column from an empty blob, as hex gives an
        // empty text for both.
        return odbctest::sqliteTool(
            std::string(
                "SELECT key_revision_crypto_tokens_length || '|' || typeof(key_revision_crypto_tokens) || '|' || "
                "hex(key_revision_crypto_tokens) FROM WH WHERE id='") +
            kWriterId + "'");
    }
    static std::string text(const VRAKBuffer *b)
    {
        // A null pointer gives a marker distinct from an empty text. The length is passed because
        // token bytes need not end in a null.
        return b->pointer == nullptr ? std::string("<none>") : std::string(b->pointer, (size_t)b->length);
    }
    struct WriterHistoryOdbcDatabaseConnection *connection_ = nullptr;
};

TEST_F(OdbcCryptoTokensTest, RestoredTokensAreLentUntilTheLastReturn)
{
    // The two blobs are the ASCII bytes of TOKEN (5) and KRV (3), each matching the length stored
    // beside it.
    row(5, "X'544F4B454E'", 3, "X'4B5256'");
    ASSERT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 1) << logtest::allLogged();

    VRAKBuffer *tokens = nullptr;
    VRAKBuffer *keyRevision = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_getCryptoTokens(base_, &tokens, &keyRevision, &history_),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(text(tokens), "TOKEN");
    EXPECT_EQ(text(keyRevision), "KRV");
    VRAKBuffer *again = nullptr;
    // The key-revision output is optional; a call that passes null for it still counts as one
    // loan.
    ASSERT_EQ(WriterHistoryOdbcPlugin_getCryptoTokens(base_, &again, nullptr, &history_),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(again, tokens) << "the history's own buffer, read in place";
    EXPECT_EQ(history_.cryptoTokenLoanCount, 2);

    EXPECT_EQ(WriterHistoryOdbcPlugin_returnCryptoTokens(base_, &history_, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(text(tokens), "TOKEN") << "one loan is still out";
    EXPECT_EQ(WriterHistoryOdbcPlugin_returnCryptoTokens(base_, &history_, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    // tokens points at the buffer structure inside history_, which outlives the loan, so it can
    // still be read. The second return brought the loan count from 2 to 0, and that released the
    // bytes of both buffers.
    EXPECT_EQ(tokens->pointer, nullptr);
    EXPECT_EQ(tokens->length, 0);
    EXPECT_EQ(keyRevision->pointer, nullptr);

    /* Through the plug-in's slots as the driver calls them. */
    using GetFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *, VRAKBuffer **, VRAKBuffer **, void *);
    ASSERT_NE(base_->getCryptoTokens, ZEPH_WriterHistory_Plugin_unsupported);
    // The slot is declared with another function type, so it is cast back to the real signature
    // before the call; calling through a mismatched type is undefined.
    ASSERT_EQ(reinterpret_cast<GetFunction>(reinterpret_cast<void (*)(void)>(base_->getCryptoTokens))(
                  base_, &tokens, &keyRevision, &history_),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // A get after the wipe succeeds but doesn't read the row again; only another restore would
    // bring the tokens back.
    EXPECT_EQ(text(tokens), "<none>") << "after the last return, empty buffers";
}

TEST_F(OdbcCryptoTokensTest, KeyRevisionStateReachesTheRow)
{
    row(5, "X'544F4B454E'", 0, "NULL");
    char state[] = {1, 2, 3, 4};
    const VRAKBuffer buffer = {4, state};
    EXPECT_EQ(WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(base_, &history_, &buffer, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK)
        << logtest::allLogged();
    // The store writes the length along with the blob, which restore needs because it refuses a
    // row where the two differ.
    EXPECT_EQ(storedKeyRevision(), "4|blob|01020304\n");
    EXPECT_EQ(history_.keyRevisionCryptoTokens.pointer, nullptr) << "the history's copy is not changed";

    /* Restored next time. */
    ASSERT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 1) << logtest::allLogged();
    EXPECT_EQ(std::vector<char>(history_.keyRevisionCryptoTokens.pointer,
                                history_.keyRevisionCryptoTokens.pointer + history_.keyRevisionCryptoTokens.length),
              std::vector<char>(state, state + 4));

    const VRAKBuffer none = {0, nullptr};
    EXPECT_EQ(WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(base_, &history_, &none, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // An empty buffer clears the state: the length becomes 0 and the column NULL, the same form
    // row() gave it at the start of the test.
    EXPECT_EQ(storedKeyRevision(), "0|null|\n");
}

TEST_F(OdbcCryptoTokensTest, RefusalsLeaveTheHistoryAsItWas)
{
    row(5, "X'544F4B454E'", 0, "NULL");
    ASSERT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 1);
    // Comparing this address as well as the text shows that a refused restore did not free and
    // replace the buffer.
    const char *kept = history_.cryptoTokens.pointer;

    struct Case {
        const char *name;
        int tokensLength;
        const char *tokens;
        int keyRevisionLength;
        const char *keyRevision;
    };
    // The good token blob has 5 bytes, so lengths 9 and 2 both miss it. The two key-revision cases
    // carry valid tokens: the refusal there shows that both columns must pass before either is put
    // in the history.
    const Case cases[] = {
        {"length above the column", 9, "X'544F4B454E'", 0, "NULL"},
        {"length below the column", 2, "X'544F4B454E'", 0, "NULL"},
        {"negative length", -1, "X'544F4B454E'", 0, "NULL"},
        {"negative key-revision length", 5, "X'544F4B454E'", -1, "X'01'"},
        {"length beyond the limit", WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX + 1, "X'00'", 0, "NULL"},
        {"token column null", 3, "NULL", 0, "NULL"},
        {"key-revision column short", 5, "X'544F4B454E'", 4, "X'01'"},
    };
    for (const Case &c : cases) {
        row(c.tokensLength, c.tokens, c.keyRevisionLength, c.keyRevision);
        EXPECT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 0) << c.name;
        EXPECT_EQ(history_.cryptoTokens.pointer, kept) << c.name;
        EXPECT_EQ(text(&history_.cryptoTokens), "TOKEN") << c.name;
    }

    ASSERT_TRUE(run(std::string("DELETE FROM WH WHERE id='") + kWriterId + "'"));
    EXPECT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 0) << "no row";

    /* An id that is no table suffix never reaches SQL text. */
    snprintf(history_.writerIdText, sizeof(history_.writerIdText), "%s", "x' OR '1'='1");
    char state[] = {1};
    const VRAKBuffer buffer = {1, state};
    EXPECT_EQ(WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(base_, &history_, &buffer, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    // Restore reports failure as 0 and success as 1, while the plug-in functions return a
    // ZEPH_WRITERHISTORY_RETCODE value.
    EXPECT_EQ(WriterHistoryOdbcRestore_restoreCryptoTokens(&history_), 0);

    /* A history no longer allowed refuses every operation. */
    history_.notAllowed = 1;
    // Starts as a non-null dummy, so the null check below proves that the refused call cleared the
    // output. The dummy is never dereferenced.
    VRAKBuffer *tokens = reinterpret_cast<VRAKBuffer *>(1);
    EXPECT_EQ(WriterHistoryOdbcPlugin_getCryptoTokens(base_, &tokens, nullptr, &history_),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(tokens, nullptr);
    EXPECT_EQ(WriterHistoryOdbcPlugin_returnCryptoTokens(base_, &history_, nullptr), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(base_, &history_, &buffer, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    // The refused return above did not wipe the tokens, although no loan was out.
    EXPECT_EQ(text(&history_.cryptoTokens), "TOKEN");
}

} // namespace
