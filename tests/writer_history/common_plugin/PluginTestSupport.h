/* Shared by the tests of the shared writer-history parts: GUIDs and SNs,
 * an AppAck built in memory, and a real SQLite "WS" sample table reached
 * through the driver manager on an autocommit connection. */
#ifndef tests_writer_history_common_plugin_PluginTestSupport_h
#define tests_writer_history_common_plugin_PluginTestSupport_h

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "dl_driver/odbc/Odbc.h"
#include "mig/rtps/AppAck.h"
#include "mig/rtps/Rtps.h"
#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

namespace plugintest {

// Only the host and object words vary and the two middle words are constant, so two results are
// equal exactly when both arguments are.
inline MIGRtpsGuid guid(uint32_t object, uint32_t host = 0x0A0B0C0Du)
{
    return MIGRtpsGuid{host, 0x11223344u, 0x55667788u, object};
}

inline VRAKSequenceNumber sn(uint64_t value) { return VRAKSequenceNumber_fromBits(value); }

inline uint64_t bits(const VRAKSequenceNumber &s) { return VRAKSequenceNumber_toBits(&s); }

/* The intervals of a list as (first, last) pairs. */
inline std::vector<std::pair<uint64_t, uint64_t>> intervals(VRAKSequenceNumberIntervalList *list)
{
    // The pairs are copied out, so the result stays valid when the list changes later. The step to
    // the next interval is given only the list, so the position is kept there: do not start a
    // second walk of the same list inside this one.
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(list); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(list)) {
        out.emplace_back(bits(i->firstSn), bits(i->lastSn));
    }
    return out;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

/* The AppAck of one virtual writer, built in memory. */
class AppAck {
public:
    // records_ gets its full size before the first node is linked. The list points into the
    // vector's elements, and growing the vector afterwards would move them.
    AppAck(const MIGRtpsGuid &virtualGuid, const Ranges &ranges) : records_(ranges.size())
    {
        VRAKInlineList_init(&list_);
        for (size_t i = 0; i < ranges.size(); ++i) {
            // The whole record is cleared first, node included, so the node is linked from a known
            // state. Clearing it after the link would cut the list.
            memset(&records_[i], 0, sizeof(records_[i]));
            records_[i].interval.firstSn = sn(ranges[i].first);
            records_[i].interval.lastSn = sn(ranges[i].second);
            VRAKInlineList_addNodeToBackEA(&list_, &records_[i].interval.node);
        }
        MIGRtpsAppAckPerVirtualWriter_initialize(&record_, &virtualGuid, &list_, nullptr, 0);
    }
    // A copy's list would still link the nodes in the source's records_, so copying is ruled out.
    AppAck(const AppAck &) = delete;
    AppAck &operator=(const AppAck &) = delete;
    // The record was set up with the address of list_, so use the pointer only while this object
    // lives.
    MIGRtpsAppAckPerVirtualWriter *get() { return &record_; }

private:
    std::vector<MIGRtpsAppAckInterval> records_;
    VRAKInlineList list_;
    MIGRtpsAppAckPerVirtualWriter record_;
};

/* A connection to the test data source and one writer's sample table.
 * Without autocommit every change of the test's own is committed by it. */
class SqliteTable {
public:
    // Returns false at the first step that fails and leaves what was made so far to close(), which
    // can undo a partial open.
    bool open(const MIGRtpsGuid &writer, bool autocommit = true)
    {
        char text[MIG_RTPS_GUID_BASE32_LENGTH + 1] = {};
        MIGRtpsGuid_toBase32(&writer, text);
        // The same suffix names the table here and is handed to the code under test, so both reach
        // one WS table.
        suffix = text;
        if (!odbctest::setUpDataSources() || !DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY)) {
            return false;
        }
        loaded_ = true;
        if (odbc.SQLAllocEnv(&env_) != DLDRIVER_SQL_SUCCESS ||
            odbc.SQLAllocConnect(env_, &connection) != DLDRIVER_SQL_SUCCESS) {
            return false;
        }
        unsigned char *dsn = (unsigned char *)odbctest::kDataSource;
        if (odbc.SQLConnect(connection, dsn, -3, (unsigned char *)"", -3, (unsigned char *)"", -3) !=
            DLDRIVER_SQL_SUCCESS) {
            return false;
        }
        // Set before the autocommit switch, so that a failure there still leads close() to
        // disconnect.
        connected_ = true;
        if (!autocommit) {
            if (odbc.SQLSetConnectAttr(connection, DLDRIVER_SQL_ATTR_AUTOCOMMIT,
                                       (void *)(uintptr_t)DLDRIVER_SQL_AUTOCOMMIT_OFF, 0) != DLDRIVER_SQL_SUCCESS) {
                return false;
            }
            // Cleared only once the driver has accepted the switch, because commit() decides by
            // this flag whether there is a transaction to end.
            autocommit_ = false;
        }
        // A table left by an interrupted run is dropped first, or CREATE TABLE would fail. The
        // commit makes the new table permanent when autocommit is off.
        return exec("DROP TABLE IF EXISTS WS" + suffix) &&
               exec("CREATE TABLE WS" + suffix + " (sn INTEGER, virtual_guid BLOB, virtual_sn INTEGER)") && commit();
    }
    /* Commits the open transaction (nothing to do with autocommit). */
    bool commit()
    {
        return autocommit_ || odbc.SQLTransact(nullptr, connection, DLDRIVER_SQL_COMMIT) == DLDRIVER_SQL_SUCCESS;
    }
    /* The first column of the first row as an integer; -1 on failure. */
    int64_t queryInt(const std::string &sql)
    {
        DLDRIVERSqlHandle stmt = nullptr;
        if (odbc.SQLAllocStmt(connection, &stmt) != DLDRIVER_SQL_SUCCESS) {
            return -1;
        }
        // A stored -1 cannot be told from a failure, so query values that are never negative, such
        // as a count.
        int64_t value = -1, indicator = 0;
        if (odbc.SQLBindCol(stmt, 1, -25 /* SQL_C_SBIGINT */, &value, 0, &indicator) != DLDRIVER_SQL_SUCCESS ||
            odbc.SQLExecDirect(stmt, (unsigned char *)sql.c_str(), -3) != DLDRIVER_SQL_SUCCESS ||
            odbc.SQLFetch(stmt) != DLDRIVER_SQL_SUCCESS) {
            value = -1;
        }
        odbc.SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        return value;
    }
    // Undoes open() in reverse order. Each stage has its own flag or handle, which is reset, so
    // the call also works after a failed open and a second call does nothing.
    void close()
    {
        if (connected_) {
            exec("DROP TABLE IF EXISTS WS" + suffix);
            // Without autocommit the DROP has opened a transaction, and ODBC refuses to disconnect
            // while one is open.
            commit();
            odbc.SQLDisconnect(connection);
            connected_ = false;
            autocommit_ = true;
        }
        if (connection != nullptr) {
            odbc.SQLFreeConnect(connection);
            connection = nullptr;
        }
        if (env_ != nullptr) {
            odbc.SQLFreeEnv(env_);
            env_ = nullptr;
        }
        if (loaded_) {
            DLDRIVEROdbc_unload(&odbc);
            loaded_ = false;
        }
    }
    // SQL_NO_DATA counts as success because ODBC 3 reports it for a DELETE that matches no row.
    // erase() of an absent SN therefore returns true.
    bool exec(const std::string &sql)
    {
        DLDRIVERSqlHandle stmt = nullptr;
        if (odbc.SQLAllocStmt(connection, &stmt) != DLDRIVER_SQL_SUCCESS) {
            return false;
        }
        const DLDRIVERSqlReturn rc = odbc.SQLExecDirect(stmt, (unsigned char *)sql.c_str(), -3);
        odbc.SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        return rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO || rc == DLDRIVER_SQL_NO_DATA;
    }
    /* The GUID as stored: its four words big-endian, as an SQL blob literal. */
    static std::string blob(const MIGRtpsGuid &g)
    {
        // The literal takes 2 characters for x and the quote, 32 digits, the closing quote and the
        // terminator: 36 of the 40 bytes.
        char text[40];
        snprintf(text, sizeof(text), "x'%08X%08X%08X%08X'", g.hostId, g.appId, g.instanceId, g.objectId);
        return text;
    }
    bool insert(uint64_t sampleSn, const MIGRtpsGuid &virtualGuid, uint64_t virtualSn)
    {
        return exec("INSERT INTO WS" + suffix + " VALUES (" + std::to_string(sampleSn) + ", " + blob(virtualGuid) +
                    ", " + std::to_string(virtualSn) + ")");
    }
    // The text goes into the statement unchanged, which allows rows insert() cannot express, such
    // as a negative SN.
    bool insertRaw(const std::string &values) { return exec("INSERT INTO WS" + suffix + " VALUES (" + values + ")"); }
    bool erase(uint64_t sampleSn) { return exec("DELETE FROM WS" + suffix + " WHERE sn=" + std::to_string(sampleSn)); }

    // The function table, connection and suffix are public because the code under test is created
    // on them. They are usable from a successful open() until close().
    DLDRIVEROdbc odbc = {};
    DLDRIVERSqlHandle connection = nullptr;
    std::string suffix;

private:
    DLDRIVERSqlHandle env_ = nullptr;
    bool loaded_ = false;
    bool connected_ = false;
    bool autocommit_ = true;
};

/* Log capture with the writer-history module's lines on. */
class PluginLogFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ZEPH_WriterHistory_Log_g_instrumentationMask = 0xFF;
        ZEPH_WriterHistory_Log_g_submoduleMask = 0xFFFFFFFFu;
        ORXLog_setPrintMask(ORX_LOG_PRINT_TEXT);
    }
    static bool logged(const std::string &fragment) { return logtest::logged(fragment); }
};

} // namespace plugintest

#endif /* tests_writer_history_common_plugin_PluginTestSupport_h */
