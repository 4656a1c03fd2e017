/*
 * A reader-state database connection for tests: the driver manager loaded
 * and one connection to the test data source (support/OdbcTestSupport.h).
 */
#ifndef tests_pres_readerQueue_ReaderStateConnection_h
#define tests_pres_readerQueue_ReaderStateConnection_h

#include <gtest/gtest.h>

#include "dl_driver/odbc/Odbc.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "support/OdbcTestSupport.h"

namespace readerstate {

// Opens one ODBC connection to the test data source and presents it as a database object for the
// persistence calls. Both methods work on the same handles, so each connect needs its disconnect
// before the next connect.
struct Connection {
    DLDRIVEROdbc odbc = {};
    PRESReaderStateDatabase database = {};

    void connect()
    {
        constexpr int16_t kNts = -3; /* SQL_NTS */
        // A failed ASSERT returns from connect at once and leaves the later handles null, which
        // disconnect checks for.
        ASSERT_EQ(DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY), 1);
        ASSERT_EQ(odbc.SQLAllocEnv(&database.environment), DLDRIVER_SQL_SUCCESS);
        ASSERT_EQ(odbc.SQLAllocConnect(database.environment, &database.connection), DLDRIVER_SQL_SUCCESS);
        const DLDRIVERSqlReturn rc =
            odbc.SQLConnect(database.connection, (unsigned char *)odbctest::kDataSource, kNts, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO);
        // This points into the object itself, so the Connection must stay in place while the
        // database is used.
        database.odbc = &odbc;
    }

    void disconnect()
    {
        if (database.connection != nullptr) {
            odbc.SQLDisconnect(database.connection);
            odbc.SQLFreeConnect(database.connection);
        }
        // The environment goes after its connection.
        if (database.environment != nullptr) odbc.SQLFreeEnv(database.environment);
        database = {};
        DLDRIVEROdbc_unload(&odbc);
    }
};

} // namespace readerstate

#endif /* tests_pres_readerQueue_ReaderStateConnection_h */
