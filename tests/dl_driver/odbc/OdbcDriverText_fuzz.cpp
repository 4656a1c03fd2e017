/* Fuzz target: the texts an ODBC driver hands back, which the system reads
 * as outside input. The first byte chooses the reader, the rest is the
 * driver's output (not necessarily terminated):
 *   even: the DBMS version text of SQLGetInfo, split into major and minor
 *         (checked against a plain reference reading);
 *   odd:  the SQLSTATE and message of SQLError, classified and logged by
 *         the writer-history diagnostics. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dl_driver/odbc/Odbc.h"
#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "writer_history/common/OdbcDiagnostics.h"

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;

DLDRIVERSqlReturn fuzzGetInfo(DLDRIVERSqlHandle, uint16_t, void *value, int16_t length, int16_t *)
{
    /* A driver may fill the whole buffer without a terminator. */
    memcpy(value, g_data, g_size < (size_t)length ? g_size : (size_t)length);
    return DLDRIVER_SQL_SUCCESS;
}

DLDRIVERSqlReturn fuzzError(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *state,
                            int32_t *native, unsigned char *message, int16_t size, int16_t *length)
{
    const size_t stateBytes = g_size < 6 ? g_size : 6;
    memcpy(state, g_data, stateBytes);
    const size_t rest = g_size - stateBytes;
    memcpy(message, g_data + stateBytes, rest < (size_t)size ? rest : (size_t)size);
    *native = (int32_t)g_size;
    *length = (int16_t)rest;
    return DLDRIVER_SQL_SUCCESS;
}

/* One field as strtol reads it, saturated to 32 bits. */
int32_t referenceField(const std::string &field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > 2147483648LL) {
            value = 2147483648LL;
        }
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return (int32_t)value;
}

void checkVersion()
{
    struct DLDRIVEROdbc odbc = {};
    odbc.SQLGetInfo = fuzzGetInfo;
    int32_t version[2] = {-1, -1};
    if (DLDRIVEROdbcHelper_getDatabaseVersion(version, &odbc, nullptr) != 1) {
        abort();
    }
    std::string text(reinterpret_cast<const char *>(g_data),
                     g_size < DLDRIVER_ODBC_INFO_BUFFER_SIZE - 1 ? g_size : DLDRIVER_ODBC_INFO_BUFFER_SIZE - 1);
    text = text.substr(0, text.find('\0'));
    int32_t expected[2] = {0, 0};
    size_t p = 0;
    for (int i = 0; i < 2; ++i) {
        p = text.find_first_not_of('.', p);
        if (p == std::string::npos) {
            break;
        }
        const size_t end = text.find('.', p);
        expected[i] = referenceField(text.substr(p, end == std::string::npos ? end : end - p));
        p = end;
    }
    if (version[0] != expected[0] || version[1] != expected[1]) {
        abort();
    }
}

void checkDiagnostics()
{
    struct DLDRIVEROdbc odbc = {};
    odbc.SQLError = fuzzError;
    int handle = 0;
    /* An error is a failure whatever the driver says about it. */
    if (WriterHistoryOdbcPlugin_handleODBCError(DLDRIVER_SQL_ERROR, 3, &handle, &odbc, 0, 1, "fuzz", "fuzz action") !=
        0) {
        abort();
    }
    if (WriterHistoryOdbcPlugin_handleODBCError(DLDRIVER_SQL_SUCCESS_WITH_INFO, 2, &handle, &odbc, 0, 1, "fuzz",
                                                "fuzz action") != 1) {
        abort();
    }
}

} // namespace

/* Lines are still composed in full; only their output is dropped. */
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzDropLogOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    g_data = data + 1;
    g_size = size - 1;
    if ((data[0] & 1) == 0) {
        checkVersion();
    } else {
        checkDiagnostics();
    }
    return 0;
}
