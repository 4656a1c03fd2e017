/* ODBC diagnostics: fetching the driver's diagnostic record and turning a
 * return code into a verdict and one log line. No state. */
#include "writer_history/common/OdbcDiagnostics.h"

#include <stdio.h>
#include <string.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/common/Log.h"
#include "writer_history/common/Attribute.h"

#define DIAGNOSTICS_LOG(LEVEL, METHOD, TMPL, ...)                                                                      \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_ODBC, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

constexpr const char kSchemaChangedSuffix[] =
    ". The schema of the tables created by Brennic Service to store DDS writers, samples, and "
    "instances has changed. Therefore, you cannot use the tables generated with previous "
    "releases of Brennic Service with this release. If you have this requirement, contact ORX "
    "Support";
/* Where users are referred for help with stored tables. */
constexpr const char kSupportContact[] = "the support address given in the product documentation";

/* Appends text at used, cut to the buffer; returns the new length. */
size_t appendCut(char *buffer, size_t size, size_t used, const char *text) noexcept
{
    const size_t room = size - 1 - used;
    size_t length = strlen(text);
    if (length > room) {
        length = room;
    }
    memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
    return used + length;
}

} // namespace

int32_t WriterHistoryOdbcPlugin_getODBCErrorInfo(char *sqlState, int32_t *nativeError, char *message, int16_t rc,
                                                 int32_t handleKind, void *handle, const struct DLDRIVEROdbc *odbc,
                                                 const char *methodName) ORX_NOEXCEPT
{
    if (rc != DLDRIVER_SQL_ERROR && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        return 1;
    }
    if (handleKind == ZEPH_WRITER_HISTORY_ODBC_HANDLE_NONE) {
        snprintf(message, ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE, "%s", "no error information available");
        *nativeError = 0;
        sqlState[0] = '\0';
        return 1;
    }
    if (handleKind < ZEPH_WRITER_HISTORY_ODBC_HANDLE_ENV || handleKind > ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT ||
        odbc == nullptr || odbc->SQLError == nullptr) {
        DIAGNOSTICS_LOG(ORX_LOG_BIT_ERROR, methodName, ORX_LOG_ANY_FAILURE_s, "invalid handle in SQLError");
        return 0;
    }
    void *env = handleKind == ZEPH_WRITER_HISTORY_ODBC_HANDLE_ENV ? handle : nullptr;
    void *dbc = handleKind == ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC ? handle : nullptr;
    void *stmt = handleKind == ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT ? handle : nullptr;
    int16_t length = 0;
    const DLDRIVERSqlReturn result =
        odbc->SQLError(env, dbc, stmt, (unsigned char *)sqlState, nativeError, (unsigned char *)message,
                       ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE, &length);
    /* A driver is trusted with the sizes it was given, not with terminating. */
    sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE - 1] = '\0';
    message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE - 1] = '\0';
    if (result == DLDRIVER_SQL_ERROR) {
        DIAGNOSTICS_LOG(ORX_LOG_BIT_ERROR, methodName, ORX_LOG_ANY_FAILURE_s, "retrieve error information");
        return 0;
    }
    return 1;
}

int32_t WriterHistoryOdbcPlugin_handleODBCError(int16_t rc, int32_t handleKind, void *handle,
                                                const struct DLDRIVEROdbc *odbc, int32_t allowNoData, int32_t check,
                                                const char *methodName, const char *action) ORX_NOEXCEPT
{
    char sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE] = "";
    char message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE] = "";
    int32_t nativeError = 0;
    if (!WriterHistoryOdbcPlugin_getODBCErrorInfo(sqlState, &nativeError, message, rc, handleKind, handle, odbc,
                                                  methodName)) {
        DIAGNOSTICS_LOG(ORX_LOG_BIT_FATAL, "WriterHistoryOdbcPlugin_handleODBCError", ORX_LOG_ANY_FAILURE_s,
                        "get ODBC error");
        return 0;
    }
    if (!check) {
        return 1;
    }
    return WriterHistoryOdbcPlugin_logAndCheckODBCError(rc, allowNoData, methodName, sqlState, nativeError, message,
                                                        action);
}

int32_t WriterHistoryOdbcPlugin_logAndCheckODBCError(int16_t rc, int32_t allowNoData, const char *methodName,
                                                     const char *sqlState, int32_t nativeError, const char *message,
                                                     const char *action) ORX_NOEXCEPT
{
    char text[ZEPH_WRITER_HISTORY_ODBC_TEXT_SIZE];
    const char *state = sqlState != nullptr ? sqlState : "";
    const char *detail = message != nullptr ? message : "";
    switch (rc) {
    case DLDRIVER_SQL_SUCCESS: return 1;
    case DLDRIVER_SQL_SUCCESS_WITH_INFO:
        snprintf(text, sizeof(text), "warning: %s %d %s", state, nativeError, detail);
        break;
    case DLDRIVER_SQL_STILL_EXECUTING: snprintf(text, sizeof(text), "%s", "still executing"); break;
    case DLDRIVER_SQL_NEED_DATA: snprintf(text, sizeof(text), "%s", "need data"); break;
    case DLDRIVER_SQL_NO_DATA:
        if (allowNoData) {
            return 1;
        }
        snprintf(text, sizeof(text), "%s", "no data found");
        break;
    case DLDRIVER_SQL_INVALID_HANDLE: snprintf(text, sizeof(text), "%s", "invalid handle"); break;
    case DLDRIVER_SQL_ERROR: {
        int written = snprintf(text, sizeof(text), "error: %s %d %s", state, nativeError, detail);
        if (strstr(detail, "values were supplied") != nullptr && written >= 0 && (size_t)written < sizeof(text)) {
            /* Cut at the end of the buffer. */
            snprintf(text + written, sizeof(text) - (size_t)written, "%s at %s.", kSchemaChangedSuffix,
                     kSupportContact);
        }
        break;
    }
    default: snprintf(text, sizeof(text), "%s", "unknown return code"); break;
    }
    /* "<action> - ODBC: <text>", cut at the end of the line buffer. */
    char line[ZEPH_WRITER_HISTORY_ODBC_TEXT_SIZE];
    size_t used = 0;
    used = appendCut(line, sizeof(line), used, action != nullptr ? action : "");
    used = appendCut(line, sizeof(line), used, " - ODBC: ");
    (void)appendCut(line, sizeof(line), used, text);
    if (rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        DIAGNOSTICS_LOG(ORX_LOG_BIT_WARNING, methodName, ORX_LOG_ANY_FAILURE_s, line);
        return 1;
    }
    DIAGNOSTICS_LOG(ORX_LOG_BIT_FATAL, "WriterHistoryOdbcPlugin_logAndCheckODBCError", ORX_LOG_ANY_FAILURE_s, line);
    return 0;
}
