/* The sequence-number positions and counts that the writer-history driver
 * asks a durable history for: first and last available SN, next SN, the
 * first non-reclaimable SN with the end of its keep duration, and the
 * non-reclaimable and protocol-unacknowledged counts.
 *
 * The counts are the history's kept ones (exact between operations: every
 * operation that changes a row adjusts them with it); the first
 * non-reclaimable SN comes from the in-memory SNs with the in-memory state,
 * else from the sample table.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

/* The writer timestamp of the sample sn: from its cached record, else
 * from its row. */
bool writerTimestampOf(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber *sn, struct ORXNtpTime *written,
                       const char *method) noexcept
{
    void *cached = nullptr;
    if (WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, sn)) {
        const auto *sample = static_cast<const struct WriterHistoryOdbcSample *>(cached);
        *written = {sample->writerTimestampSec, sample->writerTimestampFrac};
        return true;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.findSampleStmt;
    // The statement takes its key from the shared parameter area, so the SN has to be stored there
    // before the execute.
    h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(sn);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "select sample")) return false;
    // A row fills *written. No row leaves *written as the caller set it and still counts as
    // success; a refused fetch makes the function return false.
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, "fetch sample");
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        *written = {h->rows.fetch.writerTimestampSec, (uint32_t)h->rows.fetch.writerTimestampFrac};
    }
    // The close stands first in the condition so that it also runs after a refused fetch; the
    // verdict is judged once the cursor is closed.
    return odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") &&
           verdict != WRITER_HISTORY_ODBC_REFUSED;
}

/* The oldest non-reclaimable stored sample: its SN and writer timestamp,
 * or the next SN and an infinite time. */
bool findOldestNonReclaimable(struct WriterHistoryOdbc *h, struct VRAKSequenceNumber *sn, struct ORXNtpTime *written,
                              const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.findOldestNonReclaimableSampleStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "select oldest nonreclaimable sample"))
        return false;
    const int32_t verdict =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, "fetch oldest nonreclaimable sample");
    // The SN is copied out of h->rows.fetch at once, because writerTimestampOf may fetch another
    // row into the same buffer.
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        *sn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    } else {
        *sn = h->state.nextSn;
    }
    // Infinity is set before the lookup, so it stands when there is no row here and also when
    // writerTimestampOf succeeds without finding one.
    ORXNtpTime_setInfinite(written);
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return false;
    }
    return verdict != WRITER_HISTORY_ODBC_ROW || writerTimestampOf(h, sn, written, method);
}

/* In-memory state: the first sample that is still non-reclaimable, the
 * first at or after the SN from which the non-reclaimable test holds. */
void firstNonReclaimableInMemory(struct WriterHistoryOdbc *h, struct VRAKSequenceNumber *sn,
                                 struct ORXNtpTime *written) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    // The search starts at the acknowledgement SN, which the keep-duration SN may replace:
    // outright when keepDurationMode is zero, otherwise only when it is lower, so that a sample
    // held by either one is found. With ack 8 and keep 12, a zero mode gives 12 and a set mode
    // gives 8; with ack 8 and keep 5, both give 5.
    struct VRAKSequenceNumber from = s->firstNonReclaimableSnByAck;
    if (s->keepDurationEnabled) {
        const struct VRAKSequenceNumber &byKeep = s->firstNonReclaimableSnByKeepDuration;
        if (!s->keepDurationMode || VRAKSequenceNumber_compareValues(&byKeep, &from) < 0) from = byKeep;
    }
    // The exact flag is not read: from need not be a stored SN, and the record after it serves as
    // well.
    int32_t exact = 0;
    const struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h, &from, &exact);
    // Both outputs get their values for an empty result first, so the early return on null leaves
    // the next SN and an infinite time, as findOldestNonReclaimable does without a row.
    ORXNtpTime_setInfinite(written);
    *sn = s->nextSn;
    if (info == nullptr) return;
    *sn = info->sn;
    *written = {info->writerTimestampSec, (uint32_t)info->writerTimestampFrac};
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Answers with one SN in entry 0, whatever the count, and repeats it in writerSns when that is not
// null. Both are written only after the computation succeeded, so a failure leaves them as they
// were.
int32_t WriterHistoryOdbcPlugin_getFirstAvailableSn(struct ZEPH_WriterHistory_Plugin *, struct VRAKSequenceNumber *sns,
                                                    struct VRAKSequenceNumber *writerSns, struct WriterHistoryOdbc *h,
                                                    int32_t, const int32_t *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getFirstAvailableSn";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "compute first available sn");
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    sns[0] = first;
    if (writerSns != nullptr) writerSns[0] = first;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Reads the kept lastAvailableSn without running a statement; entry 0 alone is written.
int32_t WriterHistoryOdbcPlugin_getLastAvailableSn(struct ZEPH_WriterHistory_Plugin *, struct VRAKSequenceNumber *sns,
                                                   struct WriterHistoryOdbc *h, int32_t, const int32_t *) noexcept
{
    if (WriterHistoryOdbc_refused(h, "WriterHistoryOdbcPlugin_getLastAvailableSn")) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    sns[0] = h->lastAvailableSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Fills all count entries with the same next SN, unlike the first and last SN queries. A count of
// zero writes nothing.
int32_t WriterHistoryOdbcPlugin_getNextSn(struct ZEPH_WriterHistory_Plugin *, struct VRAKSequenceNumber *sns,
                                          struct WriterHistoryOdbc *h, int32_t count, const int32_t *) noexcept
{
    if (WriterHistoryOdbc_refused(h, "WriterHistoryOdbcPlugin_getNextSn")) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    for (int32_t k = 0; k < count; ++k) sns[k] = h->state.nextSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getFirstNonReclaimableSn(struct ZEPH_WriterHistory_Plugin *,
                                                         struct VRAKSequenceNumber *sns, void *times,
                                                         struct WriterHistoryOdbc *h, int32_t, const int32_t *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getFirstNonReclaimableSn";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    struct VRAKSequenceNumber sn;
    struct ORXNtpTime written;
    if (h->settings.inMemoryState) {
        // Invalid records are removed before the search, since firstNonReclaimableInMemory takes
        // the record it finds without testing it.
        if (!WriterHistoryOdbc_removeInvalidSampleInfo(h, nullptr)) {
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        firstNonReclaimableInMemory(h, &sn, &written);
    } else if (!findOldestNonReclaimable(h, &sn, &written, METHOD_NAME)) {
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    sns[0] = sn;
    // The time is the end of the keep duration, not the write time: a sample written at 100 s with
    // a keep duration of 30 s gives 130 s. Null means the caller wants the SN alone.
    if (times != nullptr) {
        auto *time = static_cast<struct ORXNtpTime *>(times);
        ORXNtpTime_add(time, &written, &h->state.keepDuration);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *, int32_t *counts,
                                                              struct WriterHistoryOdbc *h, int32_t count,
                                                              const int32_t *kinds) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // The current time is set first because the keep-duration step below measures against
    // s->currentTime.
    WriterHistoryOdbc_setCurrentTime(h, nullptr);
    // Expired samples are pruned before the counts are read, so that they are not counted. An
    // infinite lifespan lets nothing expire and skips the step; the two totals are not used here.
    if (!ORXNtpTime_isInfinite(&s->limits.lifespan)) {
        int32_t samples = 0;
        int32_t instances = 0;
        if (!WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, h, nullptr)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune lifespan");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // This step can make samples reclaimable, so it too has to come before the counts are read.
    if (s->keepDurationEnabled) {
        int32_t changed = 0;
        if (WriterHistoryOdbc_applyKeepDuration(h, &changed, nullptr, nullptr, &s->currentTime, nullptr) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune sample keep duration");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // Each entry follows its own kind. With 7 non-reclaimable and 3 protocol-unacknowledged
    // samples, ZEPH_WRITER_HISTORY_ALL_SESSIONS followed by another kind gives 7 and 3; null kinds
    // give 7 in each entry.
    for (int32_t k = 0; k < count; ++k) {
        const bool whole = kinds == nullptr || kinds[k] == ZEPH_WRITER_HISTORY_ALL_SESSIONS;
        counts[k] = whole ? s->nonReclaimableCount : s->protocolUnackedCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
