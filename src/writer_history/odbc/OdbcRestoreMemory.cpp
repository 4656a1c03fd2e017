/* Restore of the in-memory state of a durable history (in_memory_state 1):
 * the instance records with their lists and the SN-ordered sample infos,
 * rebuilt from the rows the restore kept, so that finding, acknowledging,
 * replacing and purging treat the restored samples as those added in this
 * run.
 *
 * Runs inside WriterHistoryOdbcRestore_restoreSamples after the unfinished
 * coherent set went and the limits were applied. Every restored sample is
 * KEEP_IF_POSSIBLE and application-acknowledged, and both first
 * non-reclaimable SNs are the next SN: none of them is held. Every value
 * of a row is checked before it changes anything (a table written by
 * someone else may hold anything): an SN below 1, out of order or not
 * below the next SN, an unknown kind, a key hash that is no key hash or
 * names no stored instance, a GUID of the wrong size, a writer time that
 * is no time, or more rows than counted refuse the restore. What a
 * refused restore built is freed with the history it fails.
 */
#include <string.h>

#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcCache.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"
#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kRestoreSamples = "WriterHistoryOdbcRestore_restoreSamples";
constexpr uint16_t kUnbindColumns = 2; /* SQL_UNBIND */

/* The columns of one sample row, as bound. */
struct SampleRow {
    int64_t sn;
    int64_t virtualSn;
    struct MIGRtpsGuid virtualGuid; /* words in network order */
    struct MIGRtpsKeyHash keyHash;  /* length in network order */
    int64_t kind;
    int64_t sourceTimestamp;
    int64_t writerSec;
    int64_t writerFrac;
    int64_t snLength, virtualSnLength, guidLength, keyHashLength, kindLength, sourceLength, secLength, fracLength;
};

/* A row's values once checked. */
struct RestoredSample {
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber virtualSn;
    struct MIGRtpsGuid virtualGuid;
    bool ownGuid;
    int32_t kind;
    struct ORXNtpTime sourceTimestamp;
    int64_t writerSec;
    int64_t writerFrac;
    struct WriterHistoryOdbcInstance *instance;
};

bool refuse(const char *what) noexcept
{
    logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples, what);
    return false;
}

/* ---- Instances ----------------------------------------------------------- */

/* One fetched instance row into the cache, on its state list and, without
 * samples yet, its empty list. */
bool takeInstanceRow(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct MIGRtpsKeyHash key;
    void *cached = nullptr;
    if (!WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(h) ||
        !WriterHistoryOdbc_keyHashFromColumn(&key, &h->rows.instance->keyHash, h->rows.lengths.keyHashFetch)) {
        return refuse("copy instance bigints");
    }
    if (WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &key)) return refuse("instance listed twice");
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (WriterHistoryOdbcPlugin_instanceCacheAdd(&i, h, 0, nullptr, nullptr, 0, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        return refuse("add instance to cache");
    }
    /* Counted from the sample rows below, none of them cached or held. */
    i->sampleCount = 0;
    i->cachedSampleCount = 0;
    i->deletedRowCount = 0;
    i->nonReclaimableCount = 0;
    i->sampleLoanCount = 0;
    WriterHistoryOdbcInstanceList_append(WriterHistoryOdbc_stateList(h, i), &i->orderedLink);
    WriterHistoryOdbcInstanceList_append(WriterHistoryOdbc_emptyList(h, i), &i->emptyLink);
    return true;
}

/* Every instance row into the instance cache (which has no bound with
 * the in-memory state). */
bool restoreInstanceRecords(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.getInstancesStmt;
    if (stmt == nullptr || !odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRestoreSamples,
                                   "execute select instances statement")) {
        return false;
    }
    int32_t rows = 0;
    bool ok = true;
    while (ok) {
        const int32_t verdict =
            WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kRestoreSamples, "fetch instance");
        if (verdict == WRITER_HISTORY_ODBC_NO_ROW) break;
        ok = verdict == WRITER_HISTORY_ODBC_ROW &&
             (++rows <= h->state.instanceCount || refuse("more instances than counted")) && takeInstanceRow(h, worker);
    }
    (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    if (ok && rows != h->state.instanceCount) return refuse("fewer instances than counted");
    return ok;
}

/* A writer without key: its one instance, registered, once a sample is
 * stored (as the first add of this run would). */
bool registerSingleInstance(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    if (h->state.instanceCount != 0) return true;
    const struct MIGRtpsKeyHash zero = {};
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (WriterHistoryOdbcPlugin_addInstance(&i, h, &zero, nullptr, &h->lastSourceTimestamp, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        return refuse("register instance (0,0,0)");
    }
    return true;
}

/* ---- Sample rows --------------------------------------------------------- */

bool bindSampleColumns(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, SampleRow *r) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    struct Column {
        int16_t type;
        void *value;
        int64_t size;
        int64_t *length;
        const char *action;
    };
    const Column all[] = {
        {kCSBigint, &r->sn, 0, &r->snLength, "bind sn column"},
        {kCSBigint, &r->virtualSn, 0, &r->virtualSnLength, "bind virtualSn column"},
        {kCBinary, &r->virtualGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE, &r->guidLength, "bind virtual_guid column"},
        {kCBinary, &r->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE, &r->keyHashLength,
         "bind instance_key_hash column"},
        {kCSBigint, &r->kind, 0, &r->kindLength, "bind kind column"},
        {kCSBigint, &r->sourceTimestamp, 0, &r->sourceLength, "bind source_timestamp column"},
        {kCSBigint, &r->writerSec, 0, &r->secLength, "bind writer_timestamp_sec column"},
        {kCSBigint, &r->writerFrac, 0, &r->fracLength, "bind writer_timestamp_frac column"},
    };
    uint16_t number = 1;
    for (const Column &c : all) {
        if (c.length == &r->keyHashLength && !h->settings.keyed) continue;
        if (!odbcOk(h, stmt, odbc->SQLBindCol(stmt, number++, c.type, c.value, c.size, c.length), kRestoreSamples,
                    c.action)) {
            return false;
        }
    }
    return true;
}

/* A 64-bit column that is not NULL. */
bool present(int64_t length) noexcept { return length >= 0; }

/* The row's values, checked; false (logged) refuses the row. */
bool checkRow(struct WriterHistoryOdbc *h, const SampleRow &r, const struct VRAKSequenceNumber &previous,
              RestoredSample *out) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!present(r.snLength) || r.sn < 1) return refuse("sample row: sn");
    out->sn = WriterHistoryOdbc_bigintToSn(r.sn);
    if (VRAKSequenceNumber_compareValues(&out->sn, &previous) <= 0 ||
        VRAKSequenceNumber_compareValues(&out->sn, &s->nextSn) >= 0) {
        return refuse("sample row: sn out of order");
    }
    if (!present(r.kindLength) || r.kind < WRITER_HISTORY_ODBC_KIND_WRITE ||
        r.kind > WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) {
        return refuse("sample row: kind");
    }
    out->kind = (int32_t)r.kind;
    if (!present(r.secLength) || !present(r.fracLength) || r.writerSec < 0 || r.writerSec > (int64_t)UINT32_MAX ||
        r.writerFrac < 0 || r.writerFrac > (int64_t)UINT32_MAX) {
        return refuse("sample row: writer timestamp");
    }
    out->writerSec = r.writerSec;
    out->writerFrac = r.writerFrac;
    out->sourceTimestamp =
        present(r.sourceLength) ? WriterHistoryOdbc_bigintToTime(r.sourceTimestamp) : ORXNtpTime{0, 0};
    out->ownGuid = true;
    out->virtualGuid = h->virtualGuid;
    out->virtualSn = out->sn;
    if (r.guidLength != WRITER_HISTORY_ODBC_SQL_NULL_DATA) {
        if (r.guidLength != WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE) return refuse("sample row: virtual_guid");
        MIGRtpsGuid_ntohcopy(&out->virtualGuid, &r.virtualGuid);
        out->ownGuid = memcmp(&out->virtualGuid, &h->virtualGuid, sizeof(out->virtualGuid)) == 0;
        if (!out->ownGuid) {
            if (!present(r.virtualSnLength) || r.virtualSn < 1) return refuse("sample row: virtual_sn");
            out->virtualSn = WriterHistoryOdbc_bigintToSn(r.virtualSn);
        }
    }
    out->instance = nullptr;
    if (out->kind == WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) return true;
    if (!h->settings.keyed) {
        out->instance = s->singleInstance;
        return true;
    }
    struct MIGRtpsKeyHash key;
    void *cached = nullptr;
    if (!WriterHistoryOdbc_keyHashFromColumn(&key, &r.keyHash, r.keyHashLength) ||
        !WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &key)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, kRestoreSamples, ORX_LOG_ADD_FAILURE_s, "instance");
        return false;
    }
    out->instance = (struct WriterHistoryOdbcInstance *)cached;
    return true;
}

/* The sample in the virtual-writer bookkeeping (failures only logged). */
void addVirtualSamples(struct WriterHistoryOdbc *h, const RestoredSample &r, struct WriterHistoryOdbcSampleInfo *info,
                       struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    if (list == nullptr) return;
    if (!WriterHistoryVirtualWriterList_addVirtualSample(list,
                                                         (struct WriterHistoryVirtualSample **)&info->virtualSample,
                                                         &r.sn, &r.sn, &h->virtualGuid, 1, 1, nullptr, worker)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, kRestoreSamples, ORX_LOG_ADD_FAILURE_s, "virtual sample");
    }
    if (r.ownGuid) {
        h->skipOwnWriterAck = 0;
        return;
    }
    if (!WriterHistoryVirtualWriterList_addVirtualSample(
            list, (struct WriterHistoryVirtualSample **)&info->originalVirtualSample, &r.sn, &r.virtualSn,
            &r.virtualGuid, 1, 1, nullptr, worker)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, kRestoreSamples, ORX_LOG_ADD_FAILURE_s, "virtual sample");
    }
}

/* The checked row as a sample info, with its instance's count, lists and
 * durability window. */
bool takeSampleRow(struct WriterHistoryOdbc *h, const RestoredSample &r, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcSampleInfo *info = nullptr;
    if (!WriterHistoryOdbc_addSampleInfo(&info, h, r.instance, &r.sn, r.kind, r.writerSec, r.writerFrac,
                                         &r.sourceTimestamp)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, kRestoreSamples, ORX_LOG_GET_FAILURE_s, "instance sample info");
        return false;
    }
    const struct ORXNtpTime written = {r.writerSec, (uint32_t)r.writerFrac};
    ORXNtpTime_add(&info->keepDurationExpiry, &written, &s->keepDuration);
    h->lastKeepDurationDeadline = info->keepDurationExpiry;
    addVirtualSamples(h, r, info, worker);
    struct WriterHistoryOdbcInstance *i = r.instance;
    if (i == nullptr) return true;
    ++i->sampleCount;
    WriterHistoryOdbc_advanceDurabilityWindow(h, info);
    if (i->emptyLink.list != nullptr) {
        WriterHistoryOdbcInstanceList_remove((struct WriterHistoryOdbcInstanceList *)i->emptyLink.list, &i->emptyLink);
    }
    /* The instances end up in each list in the order of their last
     * stored samples. */
    if (h->settings.keyed) WriterHistoryOdbcInstanceList_append(WriterHistoryOdbc_stateList(h, i), &i->orderedLink);
    return true;
}

/* Every sample row, in SN order. */
bool restoreSampleInfos(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->directStatement;
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *format = h->settings.keyed
                             ? "SELECT sn, virtual_sn,virtual_guid,instance_key_hash, kind,source_timestamp,"
                               "writer_timestamp_sec,writer_timestamp_frac FROM WS%s ORDER BY sn ASC"
                             : "SELECT sn, virtual_sn,virtual_guid,kind,source_timestamp,"
                               "writer_timestamp_sec,writer_timestamp_frac FROM WS%s ORDER BY sn ASC";
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, h->writerIdText)) {
        return refuse("sql string too long");
    }
    SampleRow row;
    memset(&row, 0, sizeof(row));
    bool ok = odbcOk(h, stmt, odbc->SQLExecDirect(stmt, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS),
                     kRestoreSamples, "select samples") &&
              bindSampleColumns(h, stmt, &row);
    struct VRAKSequenceNumber previous = {0, 0};
    int32_t rows = 0;
    while (ok) {
        row.keyHashLength = WRITER_HISTORY_ODBC_SQL_NULL_DATA;
        const int32_t verdict =
            WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kRestoreSamples, "fetch sn");
        if (verdict == WRITER_HISTORY_ODBC_NO_ROW) break;
        RestoredSample sample;
        ok = verdict == WRITER_HISTORY_ODBC_ROW && (++rows <= s->sampleCount || refuse("more samples than counted")) &&
             checkRow(h, row, previous, &sample) && takeSampleRow(h, sample, worker);
        if (ok) previous = sample.sn;
    }
    (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    (void)odbc->SQLFreeStmt(stmt, kUnbindColumns);
    if (ok && rows != s->sampleCount) return refuse("fewer samples than counted");
    return ok;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcRestore_restoreInMemoryState(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (h->settings.keyed ? !restoreInstanceRecords(h, worker)
                          : (s->sampleCount > 0 && !registerSingleInstance(h, worker))) {
        return 0;
    }
    if (s->sampleCount > 0 && !restoreSampleInfos(h, worker)) return 0;
    struct WriterHistoryOdbcSampleInfo *first = WriterHistoryOdbc_getFirstSampleInfo(h);
    s->firstAvailableSn = first != nullptr ? first->sn : s->nextSn;
    /* Nothing restored is held: both first non-reclaimable SNs are the
     * next SN, so nothing is counted. */
    s->nonReclaimableCount = 0;
    s->protocolUnackedCount = 0;
    s->inconsistentState = 0;
    return 1;
}
