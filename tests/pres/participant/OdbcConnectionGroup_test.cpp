/* The participant's ODBC connection group, against real SQLite through
 * unixODBC (the process's test data source, its database file filled with
 * the sqlite3 tool) and against a driver table of fakes for what SQLite
 * cannot show: the DBMS kind of another name and the wiping of the password. */
#include "pres/participant/OdbcConnectionGroup.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"

namespace {

const bool registered = odbctest::registerRuntimeFolder();

/* ---- A driver table of fakes ------------------------------------------------ */
struct FakeDriver {
    const char *dbmsName = "SQLite";
    std::string passwordSeen;
    int connects = 0;
    DLDRIVERSqlReturn connectAnswer = DLDRIVER_SQL_SUCCESS;
};

FakeDriver *gFake = nullptr;
int gHandle = 0;

DLDRIVERSqlReturn fakeAllocEnv(DLDRIVERSqlHandle *env)
{
    *env = &gHandle;
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn fakeAllocConnect(DLDRIVERSqlHandle, DLDRIVERSqlHandle *dbc)
{
    *dbc = &gHandle;
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn fakeConnect(DLDRIVERSqlHandle, unsigned char *, int16_t, unsigned char *, int16_t,
                              unsigned char *password, int16_t)
{
    ++gFake->connects;
    gFake->passwordSeen = password != nullptr ? reinterpret_cast<const char *>(password) : "<none>";
    return gFake->connectAnswer;
}
DLDRIVERSqlReturn fakeOk(DLDRIVERSqlHandle) { return DLDRIVER_SQL_SUCCESS; }
DLDRIVERSqlReturn fakeGetInfo(DLDRIVERSqlHandle, uint16_t, void *value, int16_t size, int16_t *length)
{
    snprintf(static_cast<char *>(value), (size_t)size, "%s", gFake->dbmsName);
    *length = (int16_t)strlen(gFake->dbmsName);
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn fakeError(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *, int32_t *,
                            unsigned char *message, int16_t size, int16_t *)
{
    snprintf(reinterpret_cast<char *>(message), (size_t)size, "fake failure");
    return DLDRIVER_SQL_SUCCESS;
}

DLDRIVEROdbc fakeTable()
{
    DLDRIVEROdbc t;
    memset(&t, 0, sizeof(t));
    t.SQLAllocEnv = fakeAllocEnv;
    t.SQLAllocConnect = fakeAllocConnect;
    t.SQLConnect = fakeConnect;
    t.SQLDisconnect = fakeOk;
    t.SQLFreeConnect = fakeOk;
    t.SQLFreeEnv = fakeOk;
    t.SQLGetInfo = fakeGetInfo;
    t.SQLError = fakeError;
    return t;
}

class OdbcConnectionGroupTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        gFake = &fake;
        group = PRESOdbcDatabaseConnectionGroup_new();
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override
    {
        PRESOdbcDatabaseConnectionGroup_delete(group);
        gFake = nullptr;
        LogFixture::TearDown();
    }

    /* Runs SQL on the test data source's file with the sqlite3 tool. */
    static void sqlite(const std::string &sql)
    {
        ASSERT_TRUE(odbctest::setUpDataSources());
        char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
        ASSERT_EQ(DLDRIVEROdbcSetup_getDatabasePath(folder, sizeof(folder), nullptr), 1);
        const std::string command = "sqlite3 '" + std::string(folder) + "/sqlite.db' \"" + sql + "\"";
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    PRESOdbcDatabaseConnection *openReal()
    {
        EXPECT_TRUE(odbctest::setUpDataSources());
        return PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(group, odbctest::kDataSource, nullptr, nullptr,
                                                                        nullptr, nullptr);
    }

    FakeDriver fake;
    PRESOdbcDatabaseConnectionGroup *group = nullptr;
};

TEST_F(OdbcConnectionGroupTest, sameDsnSharesOneOpenConnection)
{
    PRESOdbcDatabaseConnection *first = openReal();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->connected, 1);
    EXPECT_EQ(first->dbmsKind, PRES_ODBC_DBMS_SQLITE);
    EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(group, odbctest::kDataSource, nullptr, nullptr,
                                                                       nullptr, nullptr),
              first);
    EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_getConnectionCount(group), 1);
    /* Another name opens another one (through the fakes). */
    const DLDRIVEROdbc table = fakeTable();
    PRESOdbcDatabaseConnection *second = PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
        group, "SQLiteOther", nullptr, nullptr, &table, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_getConnectionCount(group), 2);
}

struct RefusalCase {
    const char *name;
    std::string dsn;
    std::string user;
    const char *log;
};

TEST_F(OdbcConnectionGroupTest, refusedArgumentsLeaveNothingBehind)
{
    const RefusalCase cases[] = {
        {"not sqlite", "Oracle_Production", "", "Durable reader state support is temporarily disabled"},
        {"dsn 513", "SQLite" + std::string(507, 'x'), "", "DSN too long"},
        {"user 101", "SQLite_ok", std::string(101, 'u'), "username too long"},
    };
    const DLDRIVEROdbc table = fakeTable();
    for (const RefusalCase &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
                      group, c.dsn.c_str(), c.user.empty() ? nullptr : c.user.c_str(), nullptr, &table, nullptr),
                  nullptr)
            << c.name;
        EXPECT_TRUE(logtest::logged(c.log)) << c.name;
    }
    EXPECT_EQ(fake.connects, 0);
    EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_getConnectionCount(group), 0);
    /* 512 characters are accepted. */
    EXPECT_NE(PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
                  group, ("SQLite" + std::string(506, 'x')).c_str(), nullptr, nullptr, &table, nullptr),
              nullptr);
}

TEST_F(OdbcConnectionGroupTest, dbmsKindIsSqliteOnlyForTheExactName)
{
    const DLDRIVEROdbc table = fakeTable();
    const struct {
        const char *name;
        int32_t kind;
    } cases[] = {
        {"SQLite", PRES_ODBC_DBMS_SQLITE}, {"SQLite3", PRES_ODBC_DBMS_OTHER}, {"sqlite", PRES_ODBC_DBMS_OTHER}};
    for (const auto &c : cases) {
        fake.dbmsName = c.name;
        PRESOdbcDatabaseConnection connection;
        memset(&connection, 0, sizeof(connection));
        ASSERT_EQ(PRESOdbcDatabaseConnection_open(&connection, "Vacuum=1", nullptr, nullptr, &table, nullptr), 1);
        EXPECT_EQ(connection.dbmsKind, c.kind) << c.name;
        EXPECT_EQ(PRESOdbcDatabaseConnection_close(&connection), 1);
        EXPECT_EQ(connection.connection, nullptr);
        EXPECT_EQ(connection.environment, nullptr);
    }
}

TEST_F(OdbcConnectionGroupTest, passwordIsWipedOnceConnected)
{
    const DLDRIVEROdbc table = fakeTable();
    for (const DLDRIVERSqlReturn answer : {DLDRIVER_SQL_SUCCESS, DLDRIVER_SQL_ERROR}) {
        fake.connectAnswer = answer;
        PRESOdbcDatabaseConnection connection;
        memset(&connection, 0, sizeof(connection));
        const int32_t opened =
            PRESOdbcDatabaseConnection_open(&connection, "SQLite", "reader", "s3cret", &table, nullptr);
        EXPECT_EQ(opened, answer == DLDRIVER_SQL_SUCCESS ? 1 : 0);
        EXPECT_EQ(fake.passwordSeen, "s3cret");
        EXPECT_EQ(connection.password, nullptr);
        for (char ch : connection.passwordBuffer) ASSERT_EQ(ch, '\0');
        EXPECT_STREQ(connection.userName, "reader");
        EXPECT_FALSE(logtest::logged("s3cret"));
        if (opened) {
            EXPECT_EQ(PRESOdbcDatabaseConnection_close(&connection), 1);
        }
    }
    EXPECT_TRUE(logtest::logged("fake failure"));
}

TEST_F(OdbcConnectionGroupTest, openingAnOpenRecordIsAPreconditionFailure)
{
    const DLDRIVEROdbc table = fakeTable();
    PRESOdbcDatabaseConnection connection;
    memset(&connection, 0, sizeof(connection));
    ASSERT_EQ(PRESOdbcDatabaseConnection_open(&connection, "SQLite", nullptr, nullptr, &table, nullptr), 1);
    EXPECT_EQ(PRESOdbcDatabaseConnection_open(&connection, "SQLite", nullptr, nullptr, &table, nullptr), 0);
    EXPECT_TRUE(logtest::logged("precondition"));
    EXPECT_EQ(connection.connected, 1);
    EXPECT_EQ(PRESOdbcDatabaseConnection_close(&connection), 1);
}

TEST_F(OdbcConnectionGroupTest, tablePrefixMatchesLiterally)
{
    sqlite("DROP TABLE IF EXISTS A_CD; DROP TABLE IF EXISTS ABCD; DROP TABLE IF EXISTS P1Z; "
           "CREATE TABLE ABCD (x INTEGER); CREATE TABLE A_CD (x INTEGER); CREATE TABLE P1Z (x INTEGER);");
    PRESOdbcDatabaseConnection *c = openReal();
    ASSERT_NE(c, nullptr);
    char name[PRES_ODBC_TABLE_NAME_MAX + 1];
    ASSERT_EQ(PRESOdbcDatabaseConnection_getTableName(c, name, "A_"), 1);
    EXPECT_STREQ(name, "A_CD"); /* '_' is no wildcard: ABCD does not match */
    ASSERT_EQ(PRESOdbcDatabaseConnection_getTableName(c, name, "AB"), 1);
    EXPECT_STREQ(name, "ABCD");
    const char *const missing[] = {"%", "P%Z", "x' OR '1'='1", "A\\", "Q"};
    for (const char *prefix : missing) {
        logtest::clearCaptured();
        EXPECT_EQ(PRESOdbcDatabaseConnection_getTableName(c, name, prefix), 0) << prefix;
        EXPECT_TRUE(logtest::logged("table name with prefix")) << prefix;
    }
    const std::string tooLong(128, 'A');
    EXPECT_EQ(PRESOdbcDatabaseConnection_getTableName(c, name, tooLong.c_str()), 0);
    EXPECT_TRUE(logtest::logged("SQL query string too long"));
}

TEST_F(OdbcConnectionGroupTest, virtualGuidComesFromTheFirstTableOfItsKind)
{
    const MIGRtpsGuid reader = {0xFFFFFFFFu, 32u, 0x40000000u, 0x1C7u};
    const MIGRtpsGuid later = {0xFFFFFFFFu, 33u, 0u, 0u};
    const MIGRtpsGuid writer = {1u, 2u, 3u, 0x102u};
    char a[29] = {0}, b[29] = {0}, w[29] = {0};
    MIGRtpsGuid_toBase32(&reader, a);
    MIGRtpsGuid_toBase32(&later, b);
    MIGRtpsGuid_toBase32(&writer, w);
    EXPECT_EQ(std::string(a, 7), "3VVVVVV");
    EXPECT_EQ(std::string(a + 7, 7), "0000010");
    EXPECT_EQ(std::string(a + 14, 7), "1000000");
    sqlite(std::string("DROP TABLE IF EXISTS RS") + a + "; DROP TABLE IF EXISTS RS" + b + "; DROP TABLE IF EXISTS WS" +
           w + "; CREATE TABLE RS" + b + " (x INTEGER); CREATE TABLE RS" + a + " (x INTEGER); CREATE TABLE WS" + w +
           " (x INTEGER);");
    PRESOdbcDatabaseConnection *c = openReal();
    ASSERT_NE(c, nullptr);
    MIGRtpsGuid guid = {};
    ASSERT_EQ(PRESOdbcDatabaseConnection_getVirtualGuid(c, &guid, PRES_PERSISTENT_STORAGE_KIND_READER_STATE), 1);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&guid, &reader), 0);
    ASSERT_EQ(PRESOdbcDatabaseConnection_getVirtualGuid(c, &guid, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&guid, &writer), 0);
    sqlite(std::string("DROP TABLE RS") + a + "; DROP TABLE RS" + b + "; DROP TABLE WS" + w +
           "; CREATE TABLE RSZZZZZZZ00000000000000000000000 (x INTEGER);");
    EXPECT_EQ(PRESOdbcDatabaseConnection_getVirtualGuid(c, &guid, PRES_PERSISTENT_STORAGE_KIND_READER_STATE), 0);
    EXPECT_TRUE(logtest::logged("Virtual GUID from table name"));
    sqlite("DROP TABLE RSZZZZZZZ00000000000000000000000;");
}

TEST_F(OdbcConnectionGroupTest, readerSettingsRefuseADriverAddressFromText)
{
    char names[][48] = {"dds.data_reader.state.odbc.dsn", "dds.data_reader.state.odbc.username",
                        "dds.data_reader.state.odbc.driver_ptr"};
    char values[][24] = {"SQLiteReader", "reader", "0x7fff12345678"};
    PRESProperty properties[3] = {{names[0], values[0], 0}, {names[1], values[1], 0}, {names[2], values[2], 0}};
    PRESTypePluginAttributeList list = {2, properties};
    PRESReaderStateOdbcSettings settings;
    ASSERT_EQ(PRESReaderStateOdbcSettings_fromProperties(&settings, &list), 1);
    EXPECT_STREQ(settings.dsn, "SQLiteReader");
    EXPECT_STREQ(settings.userName, "reader");
    EXPECT_EQ(settings.password, nullptr);
    EXPECT_EQ(settings.driver, nullptr);
    list.length = 3;
    EXPECT_EQ(PRESReaderStateOdbcSettings_fromProperties(&settings, &list), 0);
    EXPECT_EQ(settings.dsn, nullptr);
    EXPECT_TRUE(logtest::logged("driver_ptr"));
}

TEST_F(OdbcConnectionGroupTest, untrustedDriverLibraryIsNotLoaded)
{
    EXPECT_EQ(PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(group, "SQLite", nullptr, nullptr, nullptr,
                                                                       "relative/libevil.so"),
              nullptr);
    EXPECT_TRUE(logtest::logged("error loading ODBC driver"));
}

} // namespace
