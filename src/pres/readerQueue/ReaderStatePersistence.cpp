/* Durable reader state over ODBC: the writer table of a reader, its prepared
 * statements, persisting and restoring virtual writers. */
#include "pres/readerQueue/ReaderStatePersistence.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/VirtualReader.h"

#define RSP_LOG(LEVEL, METHOD, TMPL, ...)                                                                              \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (METHOD), (TMPL), ##__VA_ARGS__)
#define RSP_TEXT(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                     \
    PRESLog_paramMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_ODBC_ERROR_s[1] = {{0x20D13F0u, "ODBC error: %s\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

constexpr const char *kRspNew = "PRESReaderStatePersistence_new";
constexpr const char *kRspRestore = "PRESReaderStatePersistence_restore";
constexpr const char *kRspPersist = "PRESReaderStatePersistence_persistVirtualWriter";
constexpr const char *kRspRestoreWriter = "PRESReaderStatePersistence_restoreVirtualWriter";
constexpr size_t kRspSqlSize = 1024;
/* SQL_NTS, SQL_PARAM_INPUT and the C and SQL types. */
constexpr int32_t kRspNullTerminated = -3;
constexpr int16_t kRspParamInput = 1;
constexpr int16_t kRspCBinary = -2;
constexpr int16_t kRspSqlBinary = -2;
constexpr int16_t kRspSqlVarbinary = -3;
constexpr int16_t kRspCBigint = -25;
constexpr int16_t kRspSqlBigint = -5;

int32_t rspOk(DLDRIVERSqlReturn rc) noexcept { return rc == DLDRIVER_SQL_SUCCESS ? 1 : 0; }

void rspLogOdbc(const struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle statement, const char *method) noexcept
{
    char text[kRspSqlSize] = {0};
    unsigned char state[6] = {0};
    int32_t native = 0;
    int16_t length = 0;
    if (s->database.odbc->SQLError(s->database.environment, s->database.connection, statement, state, &native,
                                   reinterpret_cast<unsigned char *>(text), (int16_t)sizeof(text),
                                   &length) != DLDRIVER_SQL_SUCCESS) {
        text[0] = '\0';
    }
    text[sizeof(text) - 1] = '\0';
    RSP_LOG(ORX_LOG_BIT_FATAL, method, PRES_LOG_ODBC_ERROR_s, text);
}

/* Formats a statement for table; 0 (logged) when it does not fit. */
int32_t rspFormat(char *sql, const char *format, const char *table, const char *method) noexcept
{
    const int32_t n = ORXOsapiUtility_snprintf(sql, kRspSqlSize, format, table, table);
    if (n < 0 || (size_t)n >= kRspSqlSize) {
        RSP_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_ANY_s, "SQL statement too long");
        return 0;
    }
    return 1;
}

/* Executes a text on the general statement; the outcome only as returned. */
DLDRIVERSqlReturn rspExecDirect(struct PRESReaderStatePersistence *s, const char *format, const char *table) noexcept
{
    char sql[kRspSqlSize];
    if (!rspFormat(sql, format, table, kRspNew)) return DLDRIVER_SQL_ERROR;
    return s->database.odbc->SQLExecDirect(s->general, reinterpret_cast<unsigned char *>(sql), kRspNullTerminated);
}

void rspPutGuid(uint8_t *bytes, const struct MIGRtpsGuid *guid) noexcept
{
    const uint32_t words[4] = {guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = (uint8_t)(words[i] >> (24 - 8 * b));
    }
}

void rspGetGuid(struct MIGRtpsGuid *guid, const uint8_t *bytes) noexcept
{
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        words[i] = (uint32_t)bytes[4 * i] << 24 | (uint32_t)bytes[4 * i + 1] << 16 | (uint32_t)bytes[4 * i + 2] << 8 |
                   bytes[4 * i + 3];
    }
    guid->hostId = words[0];
    guid->appId = words[1];
    guid->instanceId = words[2];
    guid->objectId = words[3];
}

int64_t rspToColumn(const struct VRAKSequenceNumber &sn) noexcept
{
    return (int64_t)((uint64_t)(uint32_t)sn.high << 32 | sn.low);
}

struct VRAKSequenceNumber rspFromColumn(int64_t value) noexcept
{
    struct VRAKSequenceNumber sn;
    sn.high = (int32_t)(uint32_t)((uint64_t)value >> 32);
    sn.low = (uint32_t)value;
    return sn;
}

int32_t rspBindParameter(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle st, uint16_t index, int16_t cType,
                         int16_t sqlType, uint64_t size, void *value, int64_t *indicator) noexcept
{
    return rspOk(s->database.odbc->SQLBindParameter(st, index, kRspParamInput, cType, sqlType, size, 0, value,
                                                    (int64_t)size, indicator));
}

int32_t rspBindKey(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle st, uint16_t first) noexcept
{
    return rspBindParameter(s, st, first, kRspCBinary, kRspSqlBinary, 16, s->virtualGuid, &s->guidIndicator) &&
           rspBindParameter(s, st, (uint16_t)(first + 1), kRspCBinary, kRspSqlBinary, 16, s->keyHash,
                            &s->keyHashIndicator);
}

int32_t rspBindRow(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle st, uint16_t first) noexcept
{
    return rspBindParameter(s, st, first, kRspCBigint, kRspSqlBigint, 8, &s->sequenceNumber, nullptr) &&
           rspBindParameter(s, st, (uint16_t)(first + 1), kRspCBinary, kRspSqlVarbinary,
                            (uint64_t)s->settings.intervalSize, s->intervals, &s->intervalIndicator);
}

/* Allocates, formats, prepares and binds one statement. */
int32_t rspPrepare(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle *st, const char *format,
                   int32_t kind) noexcept
{
    char sql[kRspSqlSize];
    if (!rspFormat(sql, format, s->writerTable, kRspNew)) return 0;
    if (!rspOk(s->database.odbc->SQLAllocStmt(s->database.connection, st))) {
        *st = nullptr;
        rspLogOdbc(s, nullptr, kRspNew);
        return 0;
    }
    int32_t ok = rspOk(s->database.odbc->SQLPrepare(*st, reinterpret_cast<unsigned char *>(sql), kRspNullTerminated));
    if (ok && kind == 0) ok = rspBindRow(s, *st, 1) && rspBindKey(s, *st, 3); /* update */
    if (ok && kind == 1) ok = rspBindKey(s, *st, 1) && rspBindRow(s, *st, 3); /* insert */
    if (ok && kind == 2) {                                                    /* select */
        ok = rspBindKey(s, *st, 1) && rspOk(s->database.odbc->SQLBindCol(*st, 1, kRspCBigint, &s->sequenceNumber, 8,
                                                                         &s->sequenceNumberIndicator));
    }
    if (!ok) rspLogOdbc(s, *st, kRspNew);
    return ok;
}

void rspFreeStatement(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle *st) noexcept
{
    if (*st != nullptr) (void)s->database.odbc->SQLFreeStmt(*st, DLDRIVER_SQL_DROP);
    *st = nullptr;
}

int32_t rspMakeTables(struct PRESReaderStatePersistence *s) noexcept
{
    if (!rspOk(s->database.odbc->SQLAllocStmt(s->database.connection, &s->general))) {
        s->general = nullptr;
        rspLogOdbc(s, nullptr, kRspNew);
        return 0;
    }
    /* Earlier state goes without restore; the instance table also when it
     * is not kept. Outcomes are ignored: a table may be missing, or kept for
     * the restore. */
    if (!s->settings.restore) (void)rspExecDirect(s, "DROP TABLE %s", s->writerTable);
    if (!s->settings.restore || s->settings.instanceState == 0) {
        (void)rspExecDirect(s, "DROP INDEX I1%s", s->instanceTable);
        (void)rspExecDirect(s, "DROP TABLE %s", s->instanceTable);
    }
    char create[kRspSqlSize];
    const int32_t n = ORXOsapiUtility_snprintf(
        create, sizeof(create),
        "CREATE TABLE %s (     virtual_guid BINARY(%d),    instance_key_hash BINARY(%d),    last_sequence_number "
        "BIGINT,    sequence_number_intervals VARBINARY(%u),    PRIMARY KEY(virtual_guid, instance_key_hash))",
        s->writerTable, 16, 16, (unsigned)s->settings.intervalSize);
    if (n < 0 || (size_t)n >= sizeof(create)) {
        RSP_LOG(ORX_LOG_BIT_FATAL, kRspNew, ORX_LOG_ANY_s, "SQL statement too long");
        return 0;
    }
    (void)s->database.odbc->SQLExecDirect(s->general, reinterpret_cast<unsigned char *>(create), kRspNullTerminated);
    if (s->settings.instanceState != 1) return 1;
    const int32_t m = ORXOsapiUtility_snprintf(
        create, sizeof(create),
        "CREATE TABLE %s (     instance_key_hash BINARY(%d),    last_source_timestamp_sec BIGINT,    "
        "last_source_timestamp_frac BIGINT,    PRIMARY KEY(instance_key_hash))",
        s->instanceTable, 16);
    if (m < 0 || (size_t)m >= sizeof(create)) {
        RSP_LOG(ORX_LOG_BIT_FATAL, kRspNew, ORX_LOG_ANY_s, "SQL statement too long");
        return 0;
    }
    (void)s->database.odbc->SQLExecDirect(s->general, reinterpret_cast<unsigned char *>(create), kRspNullTerminated);
    (void)rspExecDirect(s, "CREATE INDEX I1%s ON %s (last_source_timestamp_sec, last_source_timestamp_frac) ",
                        s->instanceTable);
    return 1;
}

/* Allocates, formats, prepares and binds one statement of the instance
 * table: kind 0 update, 1 insert, 2 select by key, 3 select the latest. */
int32_t rspPrepareInstance(struct PRESReaderStatePersistence *s, DLDRIVERSqlHandle *st, const char *format,
                           int32_t kind) noexcept
{
    char sql[kRspSqlSize];
    if (!rspFormat(sql, format, s->instanceTable, kRspNew)) return 0;
    const struct DLDRIVEROdbc *odbc = s->database.odbc;
    if (!rspOk(odbc->SQLAllocStmt(s->database.connection, st))) {
        *st = nullptr;
        rspLogOdbc(s, nullptr, kRspNew);
        return 0;
    }
    int32_t ok = rspOk(odbc->SQLPrepare(*st, reinterpret_cast<unsigned char *>(sql), kRspNullTerminated));
    const uint16_t key = kind == 0 ? 3 : 1;
    if (ok && kind != 3) {
        ok = rspBindParameter(s, *st, key, kRspCBinary, kRspSqlBinary, 16, s->instanceKeyHash,
                              &s->instanceKeyHashIndicator);
    }
    if (ok && kind <= 1) {
        const uint16_t first = kind == 0 ? 1 : 2;
        ok = rspBindParameter(s, *st, first, kRspCBigint, kRspSqlBigint, 8, &s->seconds, nullptr) &&
             rspBindParameter(s, *st, (uint16_t)(first + 1), kRspCBigint, kRspSqlBigint, 8, &s->fraction, nullptr);
    }
    if (ok && kind >= 2) {
        ok = rspOk(odbc->SQLBindCol(*st, 1, kRspCBigint, &s->seconds, 8, &s->secondsIndicator)) &&
             rspOk(odbc->SQLBindCol(*st, 2, kRspCBigint, &s->fraction, 8, &s->fractionIndicator));
    }
    if (!ok) rspLogOdbc(s, *st, kRspNew);
    return ok;
}

int32_t rspPrepareInstanceStatements(struct PRESReaderStatePersistence *s) noexcept
{
    if (s->settings.instanceState != 1) return 1;
    return rspPrepareInstance(s, &s->updateInstance,
                              "UPDATE %s SET last_source_timestamp_sec=?, last_source_timestamp_frac=? WHERE "
                              "instance_key_hash=?",
                              0) &&
           rspPrepareInstance(s, &s->insertInstance, "INSERT INTO %s VALUES (?,?,?)", 1) &&
           rspPrepareInstance(
               s, &s->selectInstance,
               "SELECT last_source_timestamp_sec,last_source_timestamp_frac FROM %s WHERE instance_key_hash=?", 2) &&
           rspPrepareInstance(s, &s->selectLatestInstance,
                              "SELECT last_source_timestamp_sec, last_source_timestamp_frac FROM %s ORDER BY "
                              "last_source_timestamp_sec DESC, last_source_timestamp_frac DESC LIMIT 1",
                              3);
}

struct PRESReaderStateReference *rspReference(struct PRESReaderStatePersistence *s,
                                              struct PRESReaderQueueVirtualWriter *vw, int32_t make) noexcept
{
    for (int32_t i = 0; i < s->referenceCount; ++i) {
        if (s->references[i].virtualWriter == vw) return &s->references[i];
    }
    if (!make) return nullptr;
    if (s->referenceCount == s->referenceCapacity) {
        const int32_t capacity = s->referenceCapacity == 0 ? 4 : s->referenceCapacity * 2;
        if (!ORXOsapiHeap_reallocateArray(&s->references, capacity, struct PRESReaderStateReference)) return nullptr;
        s->referenceCapacity = capacity;
    }
    struct PRESReaderStateReference *r = &s->references[s->referenceCount++];
    r->virtualWriter = vw;
    r->changeCount = 0;
    r->stored = 0;
    return r;
}

/* The row values of vw into the bound buffers. */
int32_t rspFillRow(struct PRESReaderStatePersistence *s, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    rspPutGuid(s->virtualGuid, &vw->virtualGuid);
    memset(s->keyHash, 0, sizeof(s->keyHash));
    if (vw->keyHashLength > 0 && vw->keyHashLength <= 16) memcpy(s->keyHash, vw->keyHash, (size_t)vw->keyHashLength);
    s->guidIndicator = 16;
    s->keyHashIndicator = 16;
    if (!s->appAck) {
        const struct VRAKSequenceNumber &last =
            vw->instanceContext ? vw->instanceLastReadVirtualSn : vw->lastDeliveredVirtualSn;
        const int32_t known = (last.high != 0 || last.low != 0) && !(last.high == -1 && last.low == 0xFFFFFFFFu);
        s->sequenceNumber = known ? rspToColumn(last) : 0;
        s->intervalIndicator = known ? PRES_READER_STATE_PLAIN_INTERVAL_SIZE : 0;
        if (known) {
            const uint32_t words[4] = {0u, 1u, (uint32_t)last.high, last.low};
            memcpy(s->intervals, words, sizeof(words));
        }
        return 1;
    }
    struct VRAKSequenceNumberIntervalList *persist = &vw->appAckState->persistList;
    struct VRAKBuffer buffer = {0, s->intervals};
    if (!VRAKSequenceNumberIntervalList_toBuffer(persist, &buffer, s->settings.intervalSize, 0, 0)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, kRspPersist, ORX_LOG_ANY_FAILURE_s, "copy acknowledge intervals to buffer");
        return 0;
    }
    s->intervalIndicator = buffer.length;
    struct VRAKSequenceNumber contiguous;
    VRAKSequenceNumberIntervalList_findHighestContiguousNumber(persist, &contiguous);
    s->sequenceNumber = rspToColumn(contiguous);
    return 1;
}

void rspRaise(struct PRESReaderQueueVirtualWriter *vw, const struct VRAKSequenceNumber &sn) noexcept
{
    if (VRAKSequenceNumber_compareValues(&sn, &vw->lastDeliveredVirtualSn) > 0) {
        vw->lastDeliveredVirtualSn = sn;
        vw->lastCommittedVirtualSn = sn;
    }
}

/* One fetched row of the restore query. */
int32_t rspRestoreRow(struct PRESReaderStatePersistence *s, struct PRESReaderQueueVirtualReader *virtualReader) noexcept
{
    if (s->guidIndicator != 16) {
        RSP_LOG(ORX_LOG_BIT_ERROR, kRspRestore, ORX_LOG_ANY_FAILURE_s, "stored virtual GUID length");
        return 0;
    }
    struct MIGRtpsGuid guid;
    rspGetGuid(&guid, s->virtualGuid);
    int32_t reason = 0;
    struct PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_assertVirtualWriter(s->list, virtualReader, &reason, &guid, 0);
    if (vw == nullptr) {
        RSP_LOG(reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR,
                kRspRestore, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
        return 0;
    }
    struct PRESReaderStateReference *r = rspReference(s, vw, 1);
    if (r == nullptr) {
        RSP_LOG(ORX_LOG_BIT_WARNING, kRspRestore, ORX_LOG_GET_FAILURE_s, "virtual writer ref");
        return 0;
    }
    r->stored = 1;
    if (s->sequenceNumberIndicator != PRES_READER_STATE_NULL_DATA) rspRaise(vw, rspFromColumn(s->sequenceNumber));
    if (!s->appAck || vw->appAckState == nullptr) return 1;
    struct PRESReaderQueueVirtualWriterAppAckState *state = vw->appAckState;
    if (!PRESReaderState_intervalsFromColumn(&state->persistList, s->intervals, s->intervalIndicator,
                                             s->settings.intervalSize, 1)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, kRspRestore, ORX_LOG_ANY_FAILURE_s, "create acknowledge intervals from buffer");
        return 0;
    }
    int32_t added = 0;
    if (!VRAKSequenceNumberIntervalList_merge(&state->acknowledgedList, &added, &state->persistList)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, kRspRestore, ORX_LOG_ADD_FAILURE_s, "merge sequence number interval lists");
        return 0;
    }
    const struct VRAKSequenceNumberInterval *first =
        VRAKSequenceNumberIntervalList_getFirstInterval(&state->acknowledgedList);
    if (first != nullptr) vw->acknowledgedUpToVirtualSn = first->lastSn;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESReaderState_getTableName(char *name, const char *prefix, const struct MIGRtpsGuid *guid) noexcept
{
    name[0] = prefix[0];
    name[1] = prefix[1];
    MIGRtpsGuid_toBase32(guid, name + 2);
    name[PRES_READER_STATE_TABLE_NAME_LENGTH] = '\0';
}

int32_t PRESReaderState_intervalsFromColumn(struct VRAKSequenceNumberIntervalList *list, const char *column,
                                            int64_t indicator, int32_t capacity, int32_t appAck) noexcept
{
    VRAKSequenceNumberIntervalList_clear(list);
    if (indicator == PRES_READER_STATE_NULL_DATA || indicator == 0) return 1;
    if (indicator < 0 || indicator > capacity || column == nullptr) return 0;
    if (appAck) {
        const struct VRAKBuffer buffer = {(int32_t)indicator, const_cast<char *>(column)};
        if (VRAKSequenceNumberIntervalList_fromBuffer(list, &buffer)) return 1;
        VRAKSequenceNumberIntervalList_clear(list);
        return 0;
    }
    if (indicator != PRES_READER_STATE_PLAIN_INTERVAL_SIZE) return 0;
    uint32_t words[4];
    memcpy(words, column, sizeof(words));
    const struct VRAKSequenceNumber first = {0, 1};
    const struct VRAKSequenceNumber last = {(int32_t)words[2], words[3]};
    if (words[0] != 0 || words[1] != 1 || VRAKSequenceNumber_compareValues(&last, &first) < 0) return 0;
    int32_t added = 0;
    if (VRAKSequenceNumberIntervalList_assertInterval(list, &added, &first, &last, nullptr, nullptr)) return 1;
    VRAKSequenceNumberIntervalList_clear(list);
    return 0;
}

struct PRESReaderStatePersistence *
PRESReaderStatePersistence_new(struct PRESReaderQueueVirtualWriterList *list, const struct MIGRtpsGuid *readerGuid,
                               const struct PRESReaderStateDatabase *database,
                               const struct PRESReaderStateSettings *settings) noexcept
{
    struct PRESReaderStatePersistence *s = nullptr;
    ORXOsapiHeap_allocateStructure(&s, struct PRESReaderStatePersistence);
    if (s == nullptr) {
        RSP_TEXT(ORX_LOG_BIT_ERROR, kRspNew, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "odbcState");
        return nullptr;
    }
    memset(s, 0, sizeof(*s));
    s->database = *database;
    s->settings = *settings;
    s->list = list;
    s->appAck = list->property.acknowledgmentKind > 0;
    if (s->settings.checkpointFrequency < 1) s->settings.checkpointFrequency = 1;
    if (!s->appAck || s->settings.intervalSize < PRES_READER_STATE_PLAIN_INTERVAL_SIZE) {
        s->settings.intervalSize = PRES_READER_STATE_PLAIN_INTERVAL_SIZE;
    }
    PRESReaderState_getTableName(s->writerTable, "RS", readerGuid);
    PRESReaderState_getTableName(s->instanceTable, "RI", readerGuid);
    if (!ORXOsapiHeap_allocateArray(&s->intervals, s->settings.intervalSize, char)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, kRspNew, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, s->settings.intervalSize, 1);
        PRESReaderStatePersistence_delete(s);
        return nullptr;
    }
    if (!rspMakeTables(s) ||
        !rspPrepare(s, &s->update,
                    "UPDATE %s SET last_sequence_number=?, sequence_number_intervals=? WHERE virtual_guid=? and "
                    "instance_key_hash=?",
                    0) ||
        !rspPrepare(s, &s->insert, "INSERT INTO %s VALUES (?,?,?,?)", 1) ||
        !rspPrepare(s, &s->select, "SELECT last_sequence_number FROM %s WHERE virtual_guid=? and instance_key_hash=?",
                    2) ||
        !rspPrepareInstanceStatements(s)) {
        PRESReaderStatePersistence_delete(s);
        return nullptr;
    }
    s->guidIndicator = 16;
    s->keyHashIndicator = 16;
    s->instanceKeyHashIndicator = 16;
    return s;
}

void PRESReaderStatePersistence_delete(struct PRESReaderStatePersistence *state) noexcept
{
    if (state == nullptr) return;
    DLDRIVERSqlHandle *statements[] = {
        &state->general,        &state->update,         &state->insert,         &state->select,
        &state->updateInstance, &state->insertInstance, &state->selectInstance, &state->selectLatestInstance};
    for (DLDRIVERSqlHandle *st : statements) rspFreeStatement(state, st);
    if (state->intervals != nullptr) ORXOsapiHeap_freeArray(state->intervals);
    if (state->references != nullptr) ORXOsapiHeap_freeArray(state->references);
    ORXOsapiHeap_freeStructure(state);
}

int32_t PRESReaderStatePersistence_restore(struct PRESReaderStatePersistence *state,
                                           struct PRESReaderQueueVirtualReader *virtualReader) noexcept
{
    struct PRESReaderStatePersistence *s = state;
    const struct DLDRIVEROdbc *odbc = s->database.odbc;
    char sql[kRspSqlSize];
    if (!rspFormat(sql,
                   s->appAck ? "SELECT virtual_guid, last_sequence_number, sequence_number_intervals FROM %s"
                             : "SELECT virtual_guid, MIN(last_sequence_number) FROM %s GROUP BY virtual_guid",
                   s->writerTable, kRspRestore)) {
        return 0;
    }
    if (!rspOk(odbc->SQLExecDirect(s->general, reinterpret_cast<unsigned char *>(sql), kRspNullTerminated)) ||
        !rspOk(odbc->SQLBindCol(s->general, 1, kRspCBinary, s->virtualGuid, 16, &s->guidIndicator)) ||
        !rspOk(odbc->SQLBindCol(s->general, 2, kRspCBigint, &s->sequenceNumber, 8, &s->sequenceNumberIndicator)) ||
        (s->appAck && !rspOk(odbc->SQLBindCol(s->general, 3, kRspCBinary, s->intervals, s->settings.intervalSize,
                                              &s->intervalIndicator)))) {
        rspLogOdbc(s, s->general, kRspRestore);
        (void)odbc->SQLFreeStmt(s->general, DLDRIVER_SQL_CLOSE);
        return 0;
    }
    int32_t ok = 1;
    DLDRIVERSqlReturn rc;
    while (ok && (rc = odbc->SQLFetch(s->general)) != DLDRIVER_SQL_NO_DATA) {
        if (rc != DLDRIVER_SQL_SUCCESS && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) {
            rspLogOdbc(s, s->general, kRspRestore);
            ok = 0;
            break;
        }
        ok = rspRestoreRow(s, virtualReader);
    }
    (void)odbc->SQLFreeStmt(s->general, DLDRIVER_SQL_CLOSE);
    (void)odbc->SQLFreeStmt(s->general, 2 /* SQL_UNBIND */);
    s->guidIndicator = 16;
    s->keyHashIndicator = 16;
    return ok;
}

int32_t PRESReaderStatePersistence_persistVirtualWriter(struct PRESReaderStatePersistence *state,
                                                        struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                        int32_t update) noexcept
{
    struct PRESReaderStatePersistence *s = state;
    struct PRESReaderStateReference *r = rspReference(s, virtualWriter, !update);
    if (r == nullptr) {
        RSP_LOG(ORX_LOG_BIT_FATAL, kRspPersist, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (update) {
        if (r->changeCount < INT32_MAX) ++r->changeCount;
        if (r->changeCount < s->settings.checkpointFrequency) return 1;
    }
    r->changeCount = 0;
    if (!rspFillRow(s, virtualWriter)) return 0;
    DLDRIVERSqlHandle st = update && r->stored ? s->update : s->insert;
    /* The row parameters are bound again: a driver may keep the length of a
     * variable-length value from the statement's previous execution. */
    if (!rspBindRow(s, st, st == s->update ? 1 : 3) || !rspOk(s->database.odbc->SQLExecute(st))) {
        rspLogOdbc(s, st, kRspPersist);
        return 0;
    }
    r->stored = 1;
    return 1;
}

int32_t PRESReaderStatePersistence_addReference(struct PRESReaderStatePersistence *state,
                                                struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                int32_t *added) noexcept
{
    const int32_t before = state->referenceCount;
    if (rspReference(state, virtualWriter, 1) == nullptr) {
        RSP_LOG(ORX_LOG_BIT_WARNING, "PRESReaderStatePersistence_addReference", ORX_LOG_GET_FAILURE_s,
                "virtual writer ref");
        return 0;
    }
    if (added != nullptr) *added = state->referenceCount != before;
    return 1;
}

void PRESReaderStatePersistence_removeReference(struct PRESReaderStatePersistence *state,
                                                const struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    for (int32_t i = 0; i < state->referenceCount; ++i) {
        if (state->references[i].virtualWriter != virtualWriter) continue;
        state->references[i] = state->references[--state->referenceCount];
        return;
    }
}

int32_t PRESReaderStatePersistence_restoreVirtualWriter(struct PRESReaderStatePersistence *state,
                                                        struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                        int32_t *found) noexcept
{
    struct PRESReaderStatePersistence *s = state;
    *found = 0;
    rspPutGuid(s->virtualGuid, &virtualWriter->virtualGuid);
    memset(s->keyHash, 0, sizeof(s->keyHash));
    if (virtualWriter->keyHashLength > 0 && virtualWriter->keyHashLength <= 16) {
        memcpy(s->keyHash, virtualWriter->keyHash, (size_t)virtualWriter->keyHashLength);
    }
    s->guidIndicator = 16;
    s->keyHashIndicator = 16;
    const struct DLDRIVEROdbc *odbc = s->database.odbc;
    if (!rspOk(odbc->SQLExecute(s->select))) {
        rspLogOdbc(s, s->select, kRspRestoreWriter);
        return 0;
    }
    const DLDRIVERSqlReturn rc = odbc->SQLFetch(s->select);
    int32_t ok = 1;
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        *found = 1;
        struct PRESReaderStateReference *r = rspReference(s, virtualWriter, 0);
        if (r != nullptr) r->stored = 1;
        if (s->sequenceNumberIndicator != PRES_READER_STATE_NULL_DATA) {
            const struct VRAKSequenceNumber stored = rspFromColumn(s->sequenceNumber);
            if (virtualWriter->instanceContext) {
                virtualWriter->instanceLastCommittedVirtualSn = stored;
                virtualWriter->instanceLastReadVirtualSn = stored;
            } else {
                rspRaise(virtualWriter, stored);
            }
        }
    } else if (rc != DLDRIVER_SQL_NO_DATA) {
        rspLogOdbc(s, s->select, kRspRestoreWriter);
        ok = 0;
    }
    (void)odbc->SQLFreeStmt(s->select, DLDRIVER_SQL_CLOSE);
    return ok;
}

int32_t PRESReaderStatePersistence_keepsInstanceState(const struct PRESReaderStatePersistence *state) noexcept
{
    return state != nullptr && state->settings.instanceState == 1 ? 1 : 0;
}

int32_t PRESReaderStatePersistence_persistInstanceEntry(struct PRESReaderStatePersistence *state,
                                                        const struct PRESReaderStateInstanceEntry *entry,
                                                        int32_t update) noexcept
{
    const char *method = "PRESReaderStatePersistence_persistInstanceEntry";
    struct PRESReaderStatePersistence *s = state;
    if (!PRESReaderStatePersistence_keepsInstanceState(s)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    memset(s->instanceKeyHash, 0, sizeof(s->instanceKeyHash));
    if (entry->keyHashLength > 0 && entry->keyHashLength <= 16) {
        memcpy(s->instanceKeyHash, entry->keyHash, (size_t)entry->keyHashLength);
    }
    s->instanceKeyHashIndicator = 16;
    s->seconds = entry->seconds;
    s->fraction = entry->fraction;
    DLDRIVERSqlHandle st = update ? s->updateInstance : s->insertInstance;
    if (!rspOk(s->database.odbc->SQLExecute(st))) {
        rspLogOdbc(s, st, method);
        return 0;
    }
    return 1;
}

int32_t PRESReaderStatePersistence_restoreInstanceEntry(struct PRESReaderStatePersistence *state,
                                                        struct PRESReaderStateInstanceEntry *entry,
                                                        int32_t *found) noexcept
{
    const char *method = "PRESReaderStatePersistence_restoreInstanceEntry";
    struct PRESReaderStatePersistence *s = state;
    if (found != nullptr) *found = 0;
    if (!PRESReaderStatePersistence_keepsInstanceState(s)) {
        RSP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t byKey = entry->keyHashLength != 0;
    memset(s->instanceKeyHash, 0, sizeof(s->instanceKeyHash));
    if (byKey && entry->keyHashLength > 0 && entry->keyHashLength <= 16) {
        memcpy(s->instanceKeyHash, entry->keyHash, (size_t)entry->keyHashLength);
    }
    s->instanceKeyHashIndicator = 16;
    DLDRIVERSqlHandle st = byKey ? s->selectInstance : s->selectLatestInstance;
    const struct DLDRIVEROdbc *odbc = s->database.odbc;
    if (!rspOk(odbc->SQLExecute(st))) {
        rspLogOdbc(s, st, method);
        return 0;
    }
    const DLDRIVERSqlReturn rc = odbc->SQLFetch(st);
    int32_t ok = 1;
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        if (s->secondsIndicator != PRES_READER_STATE_NULL_DATA) {
            if (found != nullptr) *found = 1;
            entry->seconds = s->seconds;
            entry->fraction = s->fractionIndicator != PRES_READER_STATE_NULL_DATA ? (int64_t)(uint32_t)s->fraction : 0;
        }
    } else if (rc != DLDRIVER_SQL_NO_DATA) {
        rspLogOdbc(s, st, method);
        ok = 0;
    }
    (void)odbc->SQLFreeStmt(st, DLDRIVER_SQL_CLOSE);
    return ok;
}
