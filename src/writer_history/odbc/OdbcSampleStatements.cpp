/* The prepared statements on the sample table WS<suffix>: reading,
 * finding, iterating, writing, deleting and counting samples. Each builder
 * composes its text, binds it to the history's row buffers and prepares it
 * (OdbcStatements_impl.h).
 */
#include <stdio.h>

#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {
namespace {

// The queries below use this state in two ways: "sample_state = kKeepIfPossible" picks samples
// that may be given up, and "sample_state < kKeepIfPossible" picks those still needed. The second
// form relies on the numeric order of the states, so renumbering them or adding one below this
// value changes which rows are counted and found.
constexpr int32_t kKeepIfPossible = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;

/* The acknowledgement pieces: the application one first. */
const char *appPiece(const struct WriterHistoryOdbc *h, const char *piece) noexcept
{
    // An empty piece drops the condition from the text altogether, so with the setting off the
    // is_appack column has no influence on the result. Each piece has to carry its own trailing
    // AND or OR, because the state condition that follows it is always present.
    return h->settings.appAck ? piece : "";
}
const char *durPiece(const struct WriterHistoryOdbc *h, const char *piece) noexcept
{
    return h->settings.durableSubscriptions ? piece : "";
}

/* "SELECT sn FROM WS%s WHERE sn >= ? ...": target SN in, SN out. */
int32_t buildSnSelect(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method,
                      const char *format) noexcept
{
    // The handle kind and the flag after it go together with the text: the selects in this file
    // pass false, and the insert, update and delete statements pass true.
    StatementBuilder b(h, handle, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false, method);
    // The format goes in as an argument of "%s", so its own WS%s comes through untouched and is
    // still there for the table suffix. Texts that are formatted directly write WS%%s to get the
    // same result.
    b.compose(kTooLong, "%s", format);
    // No index is passed when binding, so the order of the calls decides which question mark a
    // buffer belongs to. The same holds for the result columns and the select list.
    b.bigintParameter(&h->rows.parameters.targetSn, "bind target_sn parameter");
    b.bigintColumn(&h->rows.fetch.sn, "bind sn column");
    return b.finish();
}

/* A statement of the sample column set: "SELECT <set> FROM WS%s WHERE
 * <condition>". */
bool composeSampleSelect(StatementBuilder *b, const char *condition) noexcept
{
    char columns[WRITER_HISTORY_ODBC_SQL_SIZE];
    // This is the default reason. sampleColumnSet gets the address of the pointer and can put a
    // more specific message there before the builder records the failure.
    const char *failure = kTooLong;
    if (!sampleColumnSet(b->history(), columns, sizeof(columns), &failure)) return b->fail(failure);
    // The condition brings its own question marks and any ORDER BY or LIMIT. For example, "sn = ?
    // " gives "SELECT <set> FROM WS%s WHERE sn = ? ". The callers don't look at the returned
    // value; they go on binding and leave the outcome to finish().
    return b->compose(kTooLong, "SELECT %s FROM WS%%s WHERE %s", columns, condition);
}

/* The lifespan threshold parameters from the first index on. */
void bindLifespanThreshold(StatementBuilder *b) noexcept
{
    struct WriterHistoryOdbcParameterArea *p = &b->history()->rows.parameters;
    // This test must agree with the one that chose the DELETE text: the source time form has one
    // question mark, the writer time form three.
    if (b->history()->settings.lifespanBySourceTime) {
        b->bigintParameter(&p->lifespanThreshold[0], "bind source_timestamp parameter");
        return;
    }
    // The seconds are bound twice because the text compares them twice, once with "<" and once
    // with "=" before the fraction is looked at. Both marks read the same buffer, so the caller
    // fills the threshold once.
    b->bigintParameter(&p->lifespanThreshold[0], "bind writer_timestamp_sec parameter");
    b->bigintParameter(&p->lifespanThreshold[0], "bind writer_timestamp_sec parameter");
    b->bigintParameter(&p->lifespanThreshold[1], "bind writer_timestamp_frac parameter");
}

/* A COUNT(*) into one 32-bit field. */
int32_t buildCount(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method, const char *text,
                   bool keyHashParameter, int32_t *count, const char *action) noexcept
{
    StatementBuilder b(h, handle, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false, method);
    // The caller has already formatted the text and left one %s in it for the table suffix, so it
    // must not be used as a format here.
    b.compose("string too long", "%s", text);
    if (keyHashParameter) b.keyHashParameter();
    // The address of the counter is bound, not its value: fetching the row writes the count
    // straight into the history's field, and the caller reads it from there.
    b.column(kCSLong, count, 0, nullptr, action);
    return b.finish();
}

/* The insert's parameters in column order. */
void bindInsertParameters(StatementBuilder *b) noexcept
{
    struct WriterHistoryOdbc *h = b->history();
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    struct WriterHistoryOdbcSample *row = rows->sample;
    struct WriterHistoryOdbcParameterArea *p = &rows->parameters;
    struct WriterHistoryOdbcLengths *len = &rows->lengths;
    const int32_t g = WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE;
    // The 64-bit values come from the parameter area, while most other fields are read directly
    // from the sample row. Both places must hold the new sample's values before the statement is
    // executed.
    b->bigintParameter(&p->sn, "bind sn parameter");
    b->bigintParameter(&p->setFirstSn, "bind set_first_sn parameter");
    b->bigintParameter(&p->groupSetFirstSn, "bind group_set_first_sn parameter");
    b->parameter(kCSLong, kSqlInteger, &row->coherentSetSampleCount, 0, nullptr,
                 "bind coherent_set_sample_count parameter");
    b->bigintParameter(&p->virtualSn, "bind virtual_sn parameter");
    // Binary parameters also get a length slot next to the data address. Each GUID has its own
    // slot, so the length of one doesn't disturb another in the same row.
    b->parameter(kCBinary, kSqlBinary, &row->virtualGuid, g, &len->guidParameter[WRITER_HISTORY_ODBC_GUID_VIRTUAL],
                 "bind virtual_guid parameter");
    // The key hash sits between virtual_guid and source_timestamp in the column list and exists
    // only for a keyed history. If this test and the one that composes the text disagreed, every
    // later parameter would shift by one.
    if (h->settings.keyed) {
        b->parameter(kCBinary, kSqlBinary, &row->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
                     &len->keyHashParameter, "bind instance_key_hash parameter");
    }
    b->bigintParameter(&p->sourceTimestamp, "bind source_timestamp parameter");
    b->bigintParameter(&p->writerTimestampSec, "bind writer_timestamp_sec parameter");
    b->bigintParameter(&p->writerTimestampFrac, "bind writer_timestamp_frac parameter");
    b->bigintParameter(&p->deadline, "bind deadline parameter");
    b->parameter(kCTinyint, kSqlTinyint, &row->flags, 0, nullptr, "bind flags parameter");
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        // A payload size of zero means that this encapsulation has no column. With sizes 256, 0
        // and 64, indexes 0 and 2 are bound and 1 is skipped, so the column list and the question
        // marks must leave out the same entries.
        if (h->settings.sampleDataSize[i] == 0) continue;
        // The pointer is taken when the statement is built, so the payload buffer must already be
        // allocated, with room for sampleDataSize[i] bytes. Replacing the buffer later would leave
        // the statement bound to the old address.
        b->parameter(kCBinary, kSqlVarbinary, row->serializedData[i].buffer.pointer, h->settings.sampleDataSize[i],
                     &len->payload[i], "bind user_data parameter");
    }
    b->parameter(kCBinary, kSqlVarbinary, row->protocolParameters, h->settings.inlineQosSize, &len->protocolParameters,
                 "bind protocol_parameters parameter");
    b->parameter(kCSLong, kSqlInteger, &row->bitmap, 0, nullptr, "bind bitmap parameter");
    b->parameter(kCSLong, kSqlTinyint, &row->kind, 0, nullptr, "bind kind parameter");
    b->parameter(kCUTinyint, kSqlTinyint, &row->sampleState, 0, nullptr, "bind sample_state parameter");
    b->parameter(kCSLong, kSqlInteger, &row->priority, 0, nullptr, "bind priority parameter");
    b->parameter(kCSLong, kSqlInteger, &row->statusInfoFlags, 0, nullptr, "bind status_info_flags parameter");
    b->parameter(kCBinary, kSqlBinary, &row->sourceGuid, g, &len->guidParameter[WRITER_HISTORY_ODBC_GUID_SOURCE],
                 "bind source_guid parameter");
    b->parameter(kCBinary, kSqlBinary, &row->relatedSourceGuid, g,
                 &len->guidParameter[WRITER_HISTORY_ODBC_GUID_RELATED_SOURCE], "bind related_source_guid parameter");
    b->parameter(kCBinary, kSqlBinary, &row->relatedReaderGuid, g,
                 &len->guidParameter[WRITER_HISTORY_ODBC_GUID_RELATED_READER], "bind related_reader_guid parameter");
    b->parameter(kCUTinyint, kSqlTinyint, &row->isAppAck, 0, nullptr, "bind is_appack parameter");
    b->parameter(kCUTinyint, kSqlTinyint, &row->isDurAck, 0, nullptr, "bind is_durack parameter");
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Returns every sample number from the target on, in ascending order. With 3, 5 and 9 stored and a
// target of 4, the rows are 5 and 9. The target need not exist itself.
int32_t WriterHistoryOdbcPlugin_createSelectSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildSnSelect(h, &h->statements.selectSampleStmt, "WriterHistoryOdbcPlugin_createSelectSampleStatement",
                         "SELECT sn FROM WS%s WHERE sn >= ? ORDER BY sn ASC");
}

// Shares its parameter and result buffers with the select above, but stops after one row: with 3,
// 5 and 9 stored and a target of 4, it yields only 5. No row means nothing is stored at or after
// the target.
int32_t WriterHistoryOdbcPlugin_createSelectNextRelevantStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildSnSelect(h, &h->statements.selectNextRelevantStmt,
                         "WriterHistoryOdbcPlugin_createSelectNextRelevantStatement",
                         "SELECT sn FROM WS%s WHERE sn >= ? ORDER BY sn ASC LIMIT 1");
}

// Builds one of two iteration statements, each with its own handle, so both can be prepared for
// the same history. They share targetSn, which holds a virtual number in the virtual case and a
// plain one otherwise, as well as the row that receives the columns.
int32_t WriterHistoryOdbcPlugin_createSelectSampleIterationStatement(struct WriterHistoryOdbc *h,
                                                                     int32_t isVirtual) noexcept
{
    StatementBuilder b(
        h, isVirtual ? &h->statements.selectVirtualSampleIterationStmt : &h->statements.selectSampleIterationStmt,
        WRITER_HISTORY_ODBC_HANDLE_ITERATION, false, "WriterHistoryOdbcPlugin_createSelectSampleIterationStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    composeSampleSelect(&b, isVirtual ? "virtual_guid= ? AND virtual_sn >= ? ORDER BY virtual_sn ASC"
                                      : "sn>= ? ORDER BY sn ASC");
    if (isVirtual) {
        // The GUID comes first because its question mark comes first in the condition. It is read
        // from the sample row, the same row used for fetched samples, so it must be set again
        // before a new execution if that row has been used meanwhile.
        b.parameter(kCBinary, kSqlBinary, &rows->sample->virtualGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
                    &rows->lengths.guidParameter[WRITER_HISTORY_ODBC_GUID_VIRTUAL], "bind virtual_guid parameter");
        b.bigintParameter(&rows->parameters.targetSn, "bind virtual_sn parameter");
    } else {
        b.bigintParameter(&rows->parameters.targetSn, "bind target_sn parameter");
    }
    // The columns must be bound in the order in which sampleColumnSet listed them in the select
    // text. A column added to one side has to be added to the other.
    bindSampleColumns(&b);
    return b.finish();
}

// The caller supplies the handle, so this builder can prepare both the exact lookup and the batch
// read. Both take their start from targetSn.
int32_t WriterHistoryOdbcPlugin_createFindSampleStatement(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle,
                                                          int32_t exact) noexcept
{
    StatementBuilder b(h, handle, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createFindSampleStatement");
    char tail[128] = "";
    // An exact lookup keeps the tail empty. Otherwise the batch size is written into the text
    // itself: a readBatch of 32 gives "LIMIT 32". It is therefore fixed when the statement is
    // prepared, and a later change of the setting needs a new statement.
    if (!exact && snprintf(tail, sizeof(tail), "LIMIT %d", (int)h->settings.readBatch) >= (int)sizeof(tail)) {
        b.fail(kTooLong);
    }
    char condition[192];
    // The text can't be cut off here: the tail has at most 127 characters, and the part before it
    // adds only a few to the 192 available.
    snprintf(condition, sizeof(condition), "sn %s ? %s", exact ? "=" : ">=", tail);
    composeSampleSelect(&b, condition);
    b.bigintParameter(&h->rows.parameters.targetSn, "bind target_sn parameter");
    bindSampleColumns(&b);
    return b.finish();
}

// Running this statement replaces the hash in parameters.keyHash with that of the sample at
// targetSn. A hash meant for another instance must be stored there after the fetch, not before.
int32_t WriterHistoryOdbcPlugin_createGetSampleInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.getSampleInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createGetSampleInstanceStatement");
    b.compose(kTooLong, "%s", "SELECT instance_key_hash  FROM WS%s WHERE sn = ? ");
    b.bigintParameter(&h->rows.parameters.targetSn, "bind target_sn parameter");
    /* Into the key-hash parameter: the instance statements run next. */
    b.column(kCBinary, &h->rows.parameters.keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
             &h->rows.lengths.keyHashFetch, "bind instance_key_hash column");
    return b.finish();
}

// There is no LIMIT, so the caller may fetch on past the oldest sample of the instance to the next
// ones. The virtual GUID lands in the sample row and overwrites what was there, while the two
// numbers go to the fetch area.
int32_t WriterHistoryOdbcPlugin_createFindOldestInstanceSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.findOldestInstanceSampleStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createFindOldestInstanceSampleStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    b.compose(kTooLong, "%s",
              "SELECT sn, virtual_sn, virtual_guid FROM WS%s WHERE instance_key_hash = ? ORDER BY sn ASC");
    b.keyHashParameter();
    b.bigintColumn(&rows->fetch.sn, "bind sn column");
    b.bigintColumn(&rows->fetch.virtualSn, "bind virtual_sn column");
    b.column(kCBinary, &rows->sample->virtualGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
             &rows->lengths.guidFetch[WRITER_HISTORY_ODBC_GUID_VIRTUAL], "bind virtual_guid column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createFindOldestKeepIfPossibleSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.findOldestKeepIfPossibleSampleStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT,
                       false, "WriterHistoryOdbcPlugin_createFindOldestKeepIfPossibleSampleStatement");
    // With a keyed history, application acknowledgement on and durable subscriptions off, this
    // becomes "SELECT sn, instance_key_hash FROM WS%s WHERE is_appack=1 AND  sample_state=<state>
    // ORDER BY sn ASC". A sample qualifies only when every acknowledgement in use has arrived.
    b.compose(kTooLong, "SELECT sn%s FROM WS%%s WHERE  %s %s sample_state=%d ORDER BY sn ASC",
              h->settings.keyed ? ", instance_key_hash" : "", appPiece(h, "is_appack=1 AND"),
              durPiece(h, "is_durack=1 AND"), kKeepIfPossible);
    b.bigintColumn(&h->rows.fetch.sn, "bind sn column");
    // The second column is bound only when it was selected. Its value goes to the sample row and
    // not to the key-hash parameter, so the caller has to copy it before running an instance
    // statement for that key.
    if (h->settings.keyed) {
        b.column(kCBinary, &h->rows.sample->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
                 &h->rows.lengths.keyHashFetch, "bind instance_key_hash column");
    }
    return b.finish();
}

// The per-instance form of the query above. The key is already known here, so only the number is
// fetched.
int32_t
WriterHistoryOdbcPlugin_createFindOldestKeepIfPossibleInstanceSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.findOldestKeepIfPossibleInstanceSampleStmt,
                       WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createFindOldestKeepIfPossibleInstanceSampleStatement");
    b.compose(kTooLong, "SELECT sn FROM WS%%s WHERE %s %s sample_state=%d AND instance_key_hash=? ORDER BY sn ASC",
              appPiece(h, "is_appack=1 AND"), durPiece(h, "is_durack=1 AND"), kKeepIfPossible);
    b.keyHashParameter();
    b.bigintColumn(&h->rows.fetch.sn, "bind sn column");
    return b.finish();
}

// Finds the first sample that still has to be kept. The pieces are joined by OR, so one missing
// acknowledgement is enough: a sample in the keep-if-possible state with is_appack=0 is found when
// application acknowledgement is on, but not when it is off.
int32_t WriterHistoryOdbcPlugin_createFindOldestNonReclaimableSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.findOldestNonReclaimableSampleStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT,
                       false, "WriterHistoryOdbcPlugin_createFindOldestNonReclaimableSampleStatement");
    b.compose(kTooLong, "SELECT sn FROM WS%%s WHERE  %s %s sample_state < %d  ORDER BY sn ASC LIMIT 1",
              appPiece(h, "is_appack=0 OR"), durPiece(h, "is_durack=0 OR"), kKeepIfPossible);
    b.bigintColumn(&h->rows.fetch.sn, "bind sn column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createFindOldestNonExpiredSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.findOldestNonExpiredSampleStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createFindOldestNonExpiredSampleStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    // Seconds and fraction are compared as one value. With a threshold of 100 seconds and fraction
    // 500, the rows (100, 501) and (101, 0) match, while (100, 500) doesn't. The parentheses
    // around the two states are needed because AND binds tighter than OR.
    b.compose(kTooLong,
              "SELECT sn, writer_timestamp_sec, writer_timestamp_frac  FROM WS%%s WHERE (sample_state = %d OR  "
              "sample_state = %d) AND (writer_timestamp_sec > ? OR (writer_timestamp_sec = ? AND "
              "writer_timestamp_frac > ?)) ORDER BY sn ASC  LIMIT 1",
              WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED, WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP);
    // The seconds buffer serves the first two question marks and the fraction the third, in the
    // order of the text.
    b.bigintParameter(&rows->parameters.keepDurationThresholdSec, "bind writer_timestamp_sec parameter");
    b.bigintParameter(&rows->parameters.keepDurationThresholdSec, "bind writer_timestamp_sec parameter");
    b.bigintParameter(&rows->parameters.keepDurationThresholdFrac, "bind writer_timestamp_frac parameter");
    b.bigintColumn(&rows->fetch.sn, "bind sn column");
    b.bigintColumn(&rows->fetch.writerTimestampSec, "bind writer_timestamp_sec column");
    b.bigintColumn(&rows->fetch.writerTimestampFrac, "bind writer_timestamp_frac column");
    return b.finish();
}

// Counts all samples of the instance whose hash is in the key-hash parameter, whatever their
// state, and writes the result to the current instance row. That row must therefore be the one
// belonging to the hash.
int32_t WriterHistoryOdbcPlugin_createCountInstanceSamplesStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.countInstanceSamplesStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createCountInstanceSamplesStatement");
    char where[256];
    if (snprintf(where, sizeof(where), "%s", " WHERE instance_key_hash = ?") >= (int)sizeof(where)) {
        b.fail("sqlWhere string too long");
    }
    b.compose(kTooLong, "SELECT COUNT(*) FROM WS%%s%s", where);
    b.keyHashParameter();
    b.column(kCULong, &h->rows.instance->sampleCount, 0, nullptr, "bind sampleCount column");
    return b.finish();
}

// Uses the same condition as the search for the oldest non-reclaimable sample. The two must be
// changed together, or the count could be above zero while the search finds nothing.
int32_t WriterHistoryOdbcPlugin_createCountNonReclaimableSamplesStatement(struct WriterHistoryOdbc *h) noexcept
{
    char text[WRITER_HISTORY_ODBC_SQL_SIZE];
    snprintf(text, sizeof(text), "SELECT COUNT(*) FROM WS%%s WHERE %s %s sample_state < %d",
             appPiece(h, "is_appack = 0 OR"), durPiece(h, "is_durack=0 OR"), kKeepIfPossible);
    return buildCount(h, &h->statements.countNonReclaimableSamplesStmt,
                      "WriterHistoryOdbcPlugin_createCountNonReclaimableSamplesStatement", text, false,
                      &h->rows.nonReclaimableCount, "bind nonreclaimable count column");
}

// Looks at the state alone and leaves out the application and durable acknowledgements. The result
// can therefore be lower than the non-reclaimable count, but not higher for the same rows.
int32_t WriterHistoryOdbcPlugin_createCountProtocolUnackedSamplesStatement(struct WriterHistoryOdbc *h) noexcept
{
    char text[WRITER_HISTORY_ODBC_SQL_SIZE];
    snprintf(text, sizeof(text), "SELECT COUNT(*) FROM WS%%s WHERE sample_state < %d", kKeepIfPossible);
    return buildCount(h, &h->statements.countProtocolUnackedSamplesStmt,
                      "WriterHistoryOdbcPlugin_createCountProtocolUnackedSamplesStatement", text, false,
                      &h->rows.protocolUnackedCount, "bind protocol unacked count column");
}

int32_t WriterHistoryOdbcPlugin_createCountInstanceNonReclaimableSamplesStatement(struct WriterHistoryOdbc *h) noexcept
{
    char text[WRITER_HISTORY_ODBC_SQL_SIZE];
    // The parentheses keep the instance condition in force for the whole expression. Without them
    // AND would bind only to the state test, and samples of other instances with is_appack = 0
    // would be counted too.
    snprintf(text, sizeof(text),
             "SELECT COUNT(*) FROM WS%%s WHERE (%s %s sample_state < %d) AND instance_key_hash = ? ",
             appPiece(h, "is_appack = 0 OR "), durPiece(h, "is_durack=0 OR "), kKeepIfPossible);
    return buildCount(h, &h->statements.countInstanceNonReclaimableSamplesStmt,
                      "WriterHistoryOdbcPlugin_createCountInstanceNonReclaimableSamplesStatement", text, true,
                      &h->rows.instance->nonReclaimableCount, "bind instance nonreclaimable count column");
}

// Builds the column list, the question marks and the bindings separately from the same settings.
// All three must name the same optional columns in the same places.
int32_t WriterHistoryOdbcPlugin_createInsertSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.insertSampleStmt, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL, true,
                       "WriterHistoryOdbcPlugin_createInsertSampleStatement");
    // For a history without keys both strings stay empty, and the column and its question mark
    // disappear together. Each non-empty piece ends in a comma because a further column always
    // follows.
    char keyHash[256] = "";
    char keyHashMark[256] = "";
    char userData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    char marks[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (h->settings.keyed) {
        snprintf(keyHash, sizeof(keyHash), "%s", "instance_key_hash,");
        if (snprintf(keyHashMark, sizeof(keyHashMark), "%s", "?,") >= (int)sizeof(keyHashMark)) {
            b.fail("sqlInstanceGuidParam string too long");
        }
    }
    if (!userDataList(h, userData, sizeof(userData)) || !userDataMarks(h, marks, sizeof(marks))) {
        b.fail("user_data string too long");
    }
    // There are 22 fixed columns: 6 before the key hash, 5 between it and the payloads, and 11
    // after them. A keyed history with two payload columns thus needs 25 question marks and 25
    // bound parameters. A new column has to go into this text twice and into bindInsertParameters
    // at the same position.
    b.compose(kTooLong,
              "INSERT INTO WS%%s (sn,set_first_sn,group_set_first_sn,coherent_set_sample_count,virtual_sn,"
              "virtual_guid,%ssource_timestamp,writer_timestamp_sec,writer_timestamp_frac,deadline,flags,"
              "%sprotocol_parameters,bitmap,kind,sample_state,priority,status_info_flags,source_guid,related_source_"
              "guid,related_reader_guid,is_appack,is_durack) VALUES (?,?,?,?,?,?,%s?,?,?,?,?,%s?,?,?,?,?,?,?,?,?,?,?)",
              keyHash, userData, keyHashMark, marks);
    bindInsertParameters(&b);
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createUpdateSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.updateSampleStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, true,
                       "WriterHistoryOdbcPlugin_createUpdateSampleStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    struct WriterHistoryOdbcSample *row = rows->sample;
    // Changes only the fields listed here; the numbers, timestamps, GUIDs and key of the stored
    // row stay as inserted. The payload has its own statement below.
    b.compose(kTooLong, "%s",
              "UPDATE WS%s SET deadline=?,flags=?,protocol_parameters=?,bitmap=?,sample_state = ?,is_appack = "
              "?,is_durack = ? WHERE sn = ?");
    // All seven values are written on every execution, so the buffers must hold the full current
    // state of the sample. A field left over from another sample would be stored as well.
    b.bigintParameter(&rows->parameters.deadline, "bind deadline parameter");
    b.parameter(kCTinyint, kSqlTinyint, &row->flags, 0, nullptr, "bind flags parameter");
    b.parameter(kCBinary, kSqlVarbinary, row->protocolParameters, h->settings.inlineQosSize,
                &rows->lengths.protocolParameters, "bind protocol_parameters parameter");
    b.parameter(kCSLong, kSqlInteger, &row->bitmap, 0, nullptr, "bind bitmap parameter");
    b.parameter(kCUTinyint, kSqlTinyint, &row->sampleState, 0, nullptr, "bind sample_state parameter");
    b.parameter(kCUTinyint, kSqlTinyint, &row->isAppAck, 0, nullptr, "bind is_appack parameter");
    b.parameter(kCUTinyint, kSqlTinyint, &row->isDurAck, 0, nullptr, "bind is_durack parameter");
    // The row is chosen by parameters.sn, the field the insert also uses, and not by targetSn as
    // in the selects and the delete.
    b.bigintParameter(&rows->parameters.sn, "bind sn parameter");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createUpdateSamplePayloadStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.updateSamplePayloadStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, true,
                       "WriterHistoryOdbcPlugin_createUpdateSamplePayloadStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    char assignments[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (!userDataAssignments(h, assignments, sizeof(assignments))) b.fail("user_data string too long");
    b.compose(kTooLong, "UPDATE WS%%s SET %s WHERE sn = ?", assignments);
    // Walks the encapsulations in the same order as the insert and skips the same empty ones, so
    // each buffer meets its own assignment.
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        if (h->settings.sampleDataSize[i] == 0) continue;
        b.parameter(kCBinary, kSqlVarbinary, rows->sample->serializedData[i].buffer.pointer,
                    h->settings.sampleDataSize[i], &rows->lengths.payload[i], "bind user_data parameter");
    }
    // The number comes last because its question mark stands in the WHERE part, after all the
    // payload assignments.
    b.bigintParameter(&rows->parameters.sn, "bind sn parameter");
    return b.finish();
}

// Removes the one row named by targetSn, the field that the lookups also use as input. It is
// transactional like the insert, whereas the updates run in autocommit mode.
int32_t WriterHistoryOdbcPlugin_createDeleteSampleStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.deleteSampleStmt, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL, true,
                       "WriterHistoryOdbcPlugin_createDeleteSampleStatement");
    b.compose(kTooLong, "%s", "DELETE FROM WS%s WHERE sn = ?");
    b.bigintParameter(&h->rows.parameters.targetSn, "bind target_sn parameter");
    return b.finish();
}

// Removes expired samples of a single instance. Only rows of the write kind qualify, so samples of
// other kinds stay in the table however old they are.
int32_t WriterHistoryOdbcPlugin_createPruneLifespanExpiredPerInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.pruneLifespanExpiredPerInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL,
                       true, "WriterHistoryOdbcPlugin_createPruneLifespanExpiredPerInstanceStatement");
    if (h->settings.lifespanBySourceTime) {
        b.compose(kTooLong, "DELETE FROM WS%%s WHERE instance_key_hash = ? AND kind=%d AND source_timestamp < ?",
                  WRITER_HISTORY_ODBC_KIND_WRITE);
    } else {
        // With a threshold of 10 seconds and fraction 500, the rows (9, 900) and (10, 500) are
        // deleted and (10, 501) stays. The fraction counts only when the seconds are equal.
        b.compose(kTooLong,
                  "DELETE FROM WS%%s WHERE instance_key_hash = ? AND kind=%d AND (writer_timestamp_sec < ? OR "
                  "(writer_timestamp_sec = ? AND writer_timestamp_frac <= ?))",
                  WRITER_HISTORY_ODBC_KIND_WRITE);
    }
    // The hash must be bound before the threshold because its question mark is the first in both
    // texts.
    b.keyHashParameter();
    bindLifespanThreshold(&b);
    return b.finish();
}

// The same expiry rule without the instance condition, so it covers the whole table. A change to
// the comparison belongs in both prune statements, which share the threshold buffers.
int32_t WriterHistoryOdbcPlugin_createPruneLifespanExpiredStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.pruneLifespanExpiredStmt, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL, true,
                       "WriterHistoryOdbcPlugin_createPruneLifespanExpiredStatement");
    if (h->settings.lifespanBySourceTime) {
        b.compose(kTooLong, "DELETE FROM WS%%s WHERE kind = %d AND source_timestamp < ?",
                  WRITER_HISTORY_ODBC_KIND_WRITE);
    } else {
        b.compose(kTooLong,
                  "DELETE FROM WS%%s WHERE kind = %d AND (writer_timestamp_sec < ? OR(writer_timestamp_sec = ? AND "
                  "writer_timestamp_frac <= ?))",
                  WRITER_HISTORY_ODBC_KIND_WRITE);
    }
    // Here the threshold takes the first question marks, since no hash comes before it; the kind
    // is written into the text as a number and uses none.
    bindLifespanThreshold(&b);
    return b.finish();
}
