/* Checks of SQL text made from table suffixes and of values read back from
 * the database. No state. */
#include "writer_history/common_plugin/OdbcInput.h"

#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/utility/Stdio.h"
#include "vrak/buffer/Buffer.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "mig/rtps/Rtps.h"

// Turns away names, settings and fetched values that lack the expected form before other code
// builds on them. On the way out, formatting a statement depends on the suffix check. On the way
// back, a fetch is judged first by its return code, then by its length indicator, and then by its
// content. Reading an interval list chains the last two of these steps and touches the target list
// only after both have passed. The functions share no state, so the order of calls matters only
// within one fetched row.
#define INPUT_LOG(METHOD, TEXT)                                                                                        \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, ORX_LOG_BIT_ERROR,                               \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, nullptr, (METHOD), ORX_LOG_ANY_FAILURE_s, (TEXT))

namespace {

bool isBase32Symbol(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'); }

/* One serialized entry: first (high, low), last (high, low), host order. */
void readIntervalEntry(const char *at, struct VRAKSequenceNumber *first, struct VRAKSequenceNumber *last) noexcept
{
    memcpy(&first->high, at, 4);
    memcpy(&first->low, at + 4, 4);
    memcpy(&last->high, at + 8, 4);
    memcpy(&last->low, at + 12, 4);
}

} // namespace

int32_t WriterHistoryOdbc_isTableSuffix(const char *suffix) noexcept
{
    if (suffix == nullptr) {
        return 0;
    }
    // The test for the terminator comes before any later character is read, so a short string is
    // not read past its end. A group of seven symbols holds 2 + 6 x 5 = 32 bits, which is why its
    // first symbol may not exceed 3: "3VVVVVV" passes and "4000000" does not.
    for (int i = 0; i < MIG_RTPS_GUID_BASE32_LENGTH; ++i) {
        const char c = suffix[i];
        if (c == '\0' || !isBase32Symbol(c)) {
            return 0;
        }
        /* The first symbol of a group carries the word's top two bits. */
        if (i % MIG_RTPS_BASE32_WORD_LENGTH == 0 && c > '3') {
            return 0;
        }
    }
    // Reading this position is in bounds because the loop found no terminator before it. A longer
    // string fails here.
    return suffix[MIG_RTPS_GUID_BASE32_LENGTH] == '\0';
}

int32_t WriterHistoryOdbc_formatStatement(char *buffer, size_t size, const char *format, const char *suffix) noexcept
{
    if (buffer == nullptr || size == 0 || format == nullptr || !WriterHistoryOdbc_isTableSuffix(suffix)) {
        return 0;
    }
    /* Each %s is the suffix and %% a percent sign; no other conversion is
     * read, so no argument beyond the suffix is ever taken. */
    size_t used = 0;
    for (const char *at = format; *at != '\0'; ++at) {
        const char *piece = at;
        size_t length = 1;
        // For %% the piece stays at the first percent sign with length 1, and the second one is
        // skipped below. A lone % at the end of the format sees the terminator as its conversion
        // and is refused.
        if (*at == '%') {
            if (at[1] == 's') {
                piece = suffix;
                length = MIG_RTPS_GUID_BASE32_LENGTH;
            } else if (at[1] != '%') {
                buffer[0] = '\0';
                return 0;
            }
            ++at;
        }
        // Using <= keeps one byte for the terminator. With size 8 and used 5, a piece of 2 fits
        // and a piece of 3 is refused. Since used stays below size, the unsigned subtraction
        // cannot wrap. A refusal empties the buffer, so no partial statement is left in it.
        if (size - used <= length) {
            buffer[0] = '\0';
            return 0;
        }
        memcpy(buffer + used, piece, length);
        used += length;
    }
    buffer[used] = '\0';
    return 1;
}

int32_t WriterHistoryOdbc_checkFetch(int16_t rc, DLDRIVERSqlHandle stmt, const struct DLDRIVEROdbc *odbc,
                                     const char *method, const char *action) noexcept
{
    if (rc == DLDRIVER_SQL_SUCCESS) {
        return WRITER_HISTORY_ODBC_ROW;
    }
    if (rc == DLDRIVER_SQL_NO_DATA) {
        return WRITER_HISTORY_ODBC_NO_ROW;
    }
    if (rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        char sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE] = "";
        char message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE] = "";
        int32_t nativeError = 0;
        if (!WriterHistoryOdbcPlugin_getODBCErrorInfo(sqlState, &nativeError, message, rc,
                                                      ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, method)) {
            INPUT_LOG(method, "get ODBC error");
            return WRITER_HISTORY_ODBC_REFUSED;
        }
        // Truncation is singled out by its five-character SQLSTATE and passed on for logging as
        // SQL_ERROR. Other diagnostics are logged with the original code and the row is kept.
        if (strncmp(sqlState, WRITER_HISTORY_ODBC_SQLSTATE_TRUNCATED, 5) == 0) {
            /* A stored value longer than its buffer: not a value of ours. */
            (void)WriterHistoryOdbcPlugin_logAndCheckODBCError(DLDRIVER_SQL_ERROR, 0, method, sqlState, nativeError,
                                                               message, action);
            return WRITER_HISTORY_ODBC_REFUSED;
        }
        (void)WriterHistoryOdbcPlugin_logAndCheckODBCError(rc, 1, method, sqlState, nativeError, message, action);
        return WRITER_HISTORY_ODBC_ROW;
    }
    (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 1, 1, method,
                                                  action);
    return WRITER_HISTORY_ODBC_REFUSED;
}

int32_t WriterHistoryOdbc_checkColumnLength(int64_t indicator, int64_t capacity, int64_t *length) noexcept
{
    // This test must come before the range test, which would refuse the -1 that stands for NULL.
    if (indicator == WRITER_HISTORY_ODBC_SQL_NULL_DATA) {
        *length = 0;
        return 1;
    }
    /* SQL_NO_TOTAL: the driver does not know how long the value is, so
     * nothing says how much of the buffer holds it. */
    if (indicator < 0 || indicator > capacity) {
        return 0;
    }
    *length = indicator;
    return 1;
}

int32_t WriterHistoryOdbc_getSnColumn(int64_t value, int64_t indicator, struct VRAKSequenceNumber *sn) noexcept
{
    if (indicator == WRITER_HISTORY_ODBC_SQL_NULL_DATA) {
        return WRITER_HISTORY_ODBC_NO_ROW;
    }
    // SNs start at 1, so a stored 0 or negative number is refused before the cast to unsigned
    // could turn it into a huge SN.
    if (indicator < 0 || indicator > (int64_t)sizeof(int64_t) || value < 1) {
        return WRITER_HISTORY_ODBC_REFUSED;
    }
    *sn = VRAKSequenceNumber_fromBits((uint64_t)value);
    return WRITER_HISTORY_ODBC_ROW;
}

int32_t WriterHistoryOdbc_parseMaxIntervals(const char *text, int32_t *maxIntervals) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_parseMaxIntervals";
    if (text == nullptr) {
        *maxIntervals = 0;
        return 1;
    }
    const char *end = nullptr;
    int32_t value = 0;
    // The end pointer must have moved and must stand on the terminator: "12" is taken, while ""
    // and "12x" are refused. On refusal *maxIntervals is not written.
    if (!ORXOsapiUtility_strtolWithBase(text, &end, &value, 10, 0) || end == text || *end != '\0' || value < 0 ||
        value > WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT) {
        ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, ORX_LOG_BIT_ERROR,
                   ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_ss,
                   "durable_subscription_max_intervals out of range: ", text);
        return 0;
    }
    *maxIntervals = value;
    return 1;
}

int32_t WriterHistoryOdbc_getIntervalBufferSize(int32_t maxIntervals, int32_t *bytes) noexcept
{
    if (maxIntervals < 0 || maxIntervals > WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT) {
        return 0;
    }
    // The product is formed in 64 bits and compared before it is narrowed. The largest accepted
    // count gives 1048576 x 8 = 8388608 bytes.
    const int64_t total = (int64_t)maxIntervals * WRITER_HISTORY_ODBC_INTERVAL_UNIT_SIZE;
    if (total > INT32_MAX) {
        return 0;
    }
    *bytes = (int32_t)total;
    return 1;
}

int32_t WriterHistoryOdbc_isIntervalBuffer(const char *buffer, int64_t length) noexcept
{
    const int64_t size = VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE;
    if (length < 0 || length % size != 0 || length > INT32_MAX || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    // The last SN of the previous entry is carried along to check the order. After [1,3], an entry
    // [3,5] overlaps and is refused, while the adjacent [4,5] is accepted. The value is not
    // consulted for the first entry, so its zero start does not matter.
    struct VRAKSequenceNumber previousLast = {0, 0};
    for (int64_t offset = 0; offset < length; offset += size) {
        struct VRAKSequenceNumber first, last;
        readIntervalEntry(buffer + offset, &first, &last);
        if (VRAKSequenceNumber_compareValues(&first, &last) > 0) {
            return 0;
        }
        if (offset > 0 && VRAKSequenceNumber_compareValues(&first, &previousLast) <= 0) {
            return 0;
        }
        previousLast = last;
    }
    return 1;
}

int32_t WriterHistoryOdbc_readIntervalList(struct VRAKSequenceNumberIntervalList *list, const char *buffer,
                                           int64_t indicator, int64_t capacity, const char *method) noexcept
{
    int64_t length = 0;
    if (!WriterHistoryOdbc_checkColumnLength(indicator, capacity, &length)) {
        INPUT_LOG(method, "interval list length out of range");
        return 0;
    }
    if (!WriterHistoryOdbc_isIntervalBuffer(buffer, length)) {
        INPUT_LOG(method, "malformed interval list");
        return 0;
    }
    // Clearing waits until both checks have passed, which is what keeps the list unchanged on a
    // refusal.
    VRAKSequenceNumberIntervalList_clear(list);
    // The view borrows the caller's buffer without copying it. The narrowing of length is in range
    // because isIntervalBuffer has refused anything above INT32_MAX.
    struct VRAKBuffer view;
    view.length = (int32_t)length;
    view.pointer = (char *)buffer;
    // An empty or NULL column skips the restore and leaves the cleared list as the result.
    if (length > 0 && !VRAKSequenceNumberIntervalList_fromBuffer(list, &view)) {
        VRAKSequenceNumberIntervalList_clear(list);
        INPUT_LOG(method, "restore interval list");
        return 0;
    }
    return 1;
}
