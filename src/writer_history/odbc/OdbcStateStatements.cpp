/* The statements that move stored samples between the sample states and set
 * their acknowledgement bytes, each for many rows at once: an SN range, a
 * protocol SN range, a virtual-SN range of one virtual writer, or the rows
 * whose writer timestamp is not later than a threshold. A member with a
 * DELETE form is prepared as the DELETE when its delete condition holds
 * (the history does not keep reclaimable samples, and for some members
 * neither acknowledgement is on), else as the UPDATE; the choice is made
 * here, once. On SQLite the hinted column names get a unary "+", which
 * keeps SQLite from answering the condition through the index on them.
 * All are prepared on the transactional handle and committed after.
 */
#include <stdio.h>

#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr int32_t kKeep = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP;
constexpr int32_t kElapsed = WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED;
constexpr int32_t kNotElapsed = WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED;
// buildIfAckByteChange tests sample_state>= this value, so the SQL depends on the numeric order of
// the states and not only on their being distinct.
constexpr int32_t kPossible = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;

/* When the DELETE form is prepared. */
enum class DeleteWhen {
    kNever,
    kNotKeeping,         /* reclaimable samples are not kept */
    kNotKeepingNoAppAck, /* ... and application acknowledgement is off */
    kNotKeepingNoAck,    /* ... and both acknowledgements are off */
};

/* What the parameters select. */
enum class Range { kSn, kProtocolSn, kKeepDuration, kVirtual, kOneSn };

// kNever reaches the default. The conditions tighten in order: with reclaimable samples not kept,
// application acknowledgement on and durable subscriptions off, kNotKeeping deletes while
// kNotKeepingNoAppAck and kNotKeepingNoAck do not.
bool deletes(const struct WriterHistoryOdbc *h, DeleteWhen when) noexcept
{
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    switch (when) {
    case DeleteWhen::kNotKeeping: return !s->keepsReclaimable;
    case DeleteWhen::kNotKeepingNoAppAck: return !s->keepsReclaimable && !s->appAck;
    case DeleteWhen::kNotKeepingNoAck: return !s->keepsReclaimable && !s->appAck && !s->durableSubscriptions;
    default: return false;
    }
}

// ODBC matches parameters to the ? markers by position, so the binds of each case must follow the
// order of the markers in the matching range text. They refer to fields of the row buffers, which
// have to be filled before an execute.
void bindRange(StatementBuilder *b, Range range) noexcept
{
    struct WriterHistoryOdbcRowBuffers *rows = &b->history()->rows;
    struct WriterHistoryOdbcParameterArea *p = &rows->parameters;
    switch (range) {
    case Range::kSn:
        // secondSn is the lower bound here and sn the excluded upper one: secondSn 5 and sn 9
        // select 5 to 8 through SN_RANGE.
        b->bigintParameter(&p->secondSn, "bind sn parameter");
        b->bigintParameter(&p->sn, "bind sn parameter");
        break;
    case Range::kProtocolSn:
        // The roles are reversed from kSn: sn is the excluded lower bound and secondSn the
        // included upper one, so sn 5 and secondSn 9 select 6 to 9.
        b->bigintParameter(&p->sn, "bind sn parameter");
        b->bigintParameter(&p->secondSn, "bind sn parameter");
        break;
    case Range::kKeepDuration:
        // The seconds are bound twice because KEEP_DURATION has two markers for them, one for
        // earlier seconds and one for the equal second.
        b->bigintParameter(&p->keepDurationThresholdSec, "bind writer_timestamp_sec parameter");
        b->bigintParameter(&p->keepDurationThresholdSec, "bind writer_timestamp_sec parameter");
        b->bigintParameter(&p->keepDurationThresholdFrac, "bind writer_timestamp_frac parameter");
        break;
    case Range::kVirtual:
        // The GUID comes from the sample buffer and its length from the lengths area, so both are
        // needed before the execute. Both SN bounds are included: 3 and 6 select 3 to 6.
        b->parameter(kCBinary, kSqlBinary, &rows->sample->virtualGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
                     &rows->lengths.guidParameter[WRITER_HISTORY_ODBC_GUID_VIRTUAL], "bind virtual_guid parameter");
        b->bigintParameter(&p->virtualSn, "bind virtual_sn parameter");
        b->bigintParameter(&p->virtualSnEnd, "bind virtual_sn parameter");
        break;
    case Range::kOneSn: b->bigintParameter(&p->sn, "bind sn parameter"); break;
    }
}

/* One member: its two texts (already composed from the pieces, "%s" the
 * suffix; null without a DELETE form) and their failure messages. */
struct Member {
    DLDRIVERSqlHandle *handle;
    const char *method;
    DeleteWhen deleteWhen;
    Range range;
    // Both texts may sit in stack buffers of the calling function, so they must not be used after
    // build returns.
    const char *updateText;
    const char *deleteText;
    bool swappedMessages; /* the set-reclaimable member */
};

// Common end of the members: picks one text, has the StatementBuilder compose it, binds the
// parameters of the range and returns the builder's result. The chosen text and m.range must agree
// in the number and order of markers.
int32_t build(struct WriterHistoryOdbc *h, const Member &m, bool textsFit) noexcept
{
    StatementBuilder b(h, m.handle, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL, true, m.method);
    const bool useDelete = m.deleteText != nullptr && deletes(h, m.deleteWhen);
    // The inequality works as an exclusive or: an ordinary member reports "sql string too long"
    // for its DELETE and "string too long" for its UPDATE, and swappedMessages turns the two
    // around.
    const char *failure = useDelete != m.swappedMessages ? "sql string too long" : "string too long";
    // textsFit covers both texts, so a truncated one fails the member even when the other is
    // chosen.
    if (!textsFit) b.fail(failure);
    b.compose(failure, "%s", useDelete ? m.deleteText : m.updateText);
    bindRange(&b, m.range);
    return b.finish();
}

/* snprintf into text, true when it fits. */
template <typename... Args>
bool print(char (&text)[WRITER_HISTORY_ODBC_SQL_SIZE], const char *format, Args... args)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = snprintf(text, sizeof(text), format, args...);
#pragma GCC diagnostic pop
    // snprintf returns the length the whole text needs without its terminator, so a result equal
    // to the buffer size already means truncation; a negative result is a formatting error.
    return n >= 0 && (size_t)n < sizeof(text);
}

#define SN_RANGE "(sn >= ? AND sn < ?)"
// Compares seconds and fraction as one time. With a threshold of 10 s and fraction 500, rows at 9
// s with any fraction and at 10 s with fraction 500 match; 10 s with fraction 501 does not.
#define KEEP_DURATION "(writer_timestamp_sec < ? OR (writer_timestamp_sec = ? AND writer_timestamp_frac <= ?))"
#define VIRTUAL_RANGE "virtual_guid=? AND (virtual_sn >= ? AND virtual_sn <= ?)"
#define PROTOCOL_RANGE "(sn > ? AND sn <= ?)"

/* A plain SN-range state change: state from -> to, or delete. */
int32_t buildSnStateChange(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method, int32_t from,
                           int32_t to, const char *tail, DeleteWhen when) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    char remove[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *hint = indexHint(h);
    // The doubled percent leaves "WS%s" in the printed text for the suffix that is put in later.
    bool fits = print(update, "UPDATE WS%%s SET sample_state=%d WHERE %ssample_state=%d AND %s", to, hint, from, tail);
    // print stands before "&& fits" so that it runs even when the UPDATE did not fit; otherwise
    // remove would be passed on uninitialized.
    fits = print(remove, "DELETE FROM WS%%s WHERE %ssample_state=%d AND %s", hint, from, tail) && fits;
    return build(h, {handle, method, when, Range::kSn, update, when == DeleteWhen::kNever ? nullptr : remove, false},
                 fits);
}

/* A keep-duration state change. */
int32_t buildKeepDurationChange(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method,
                                int32_t from, int32_t to, bool ifAck, DeleteWhen when) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    char remove[WRITER_HISTORY_ODBC_SQL_SIZE];
    // With ifAck, the selected rows already have both acknowledgements, so those members can
    // delete on kNotKeeping without asking for the acknowledgement settings. Unlike the SN-range
    // texts, these carry no index hint.
    const char *acks = ifAck ? "is_appack=1 AND is_durack=1 AND " : "";
    bool fits =
        print(update, "UPDATE WS%%s SET sample_state=%d WHERE %ssample_state=%d AND " KEEP_DURATION, to, acks, from);
    fits = print(remove, "DELETE FROM WS%%s WHERE %ssample_state=%d AND " KEEP_DURATION, acks, from) && fits;
    return build(
        h, {handle, method, when, Range::kKeepDuration, update, when == DeleteWhen::kNever ? nullptr : remove, false},
        fits);
}

/* An IfAck SN-range state change (both bytes 1). */
int32_t buildIfAckStateChange(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method, int32_t from,
                              const char *range) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    char remove[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *x = indexHint(h);
    // The hint is repeated before each column because a unary plus affects only the operand it
    // stands on.
    bool fits = print(update,
                      "UPDATE WS%%s SET sample_state=%d WHERE %sis_appack=1 AND %sis_durack=1 AND %ssample_state=%d "
                      "AND %s",
                      kPossible, x, x, x, from, range);
    fits = print(remove, "DELETE FROM WS%%s WHERE %sis_appack=1 AND %sis_durack=1 AND %ssample_state=%d AND %s", x, x,
                 x, from, range) &&
           fits;
    // The selected rows have both bytes at 1, so kNotKeeping is enough here, where the plain
    // SN-range changes to kPossible ask for kNotKeepingNoAck.
    return build(h, {handle, method, DeleteWhen::kNotKeeping, Range::kSn, update, remove, false}, fits);
}

/* An IfAck acknowledgement-byte change: set column to 1 where it is 0 and
 * the other byte is 1, on rows already reclaimable. */
int32_t buildIfAckByteChange(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method, bool appByte,
                             Range range) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    char remove[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *x = indexHint(h);
    const char *set = appByte ? "is_appack" : "is_durack";
    // The byte to set must still be 0 and the other already 1. For the application byte this gives
    // is_appack=0 and is_durack=1, so a matched row would end with both at 1 and can be deleted
    // instead where reclaimable samples are not kept.
    const char *appValue = appByte ? "0" : "1";
    const char *durValue = appByte ? "1" : "0";
    // Every range but kVirtual gets the protocol text, so only kVirtual and kProtocolSn have binds
    // that match.
    const char *rows = range == Range::kVirtual ? VIRTUAL_RANGE : PROTOCOL_RANGE;
    bool fits =
        print(update, "UPDATE WS%%s SET %s=1 WHERE %sis_appack=%s AND %sis_durack=%s AND %ssample_state>=%d AND %s",
              set, x, appValue, x, durValue, x, kPossible, rows);
    fits = print(remove, "DELETE FROM WS%%s WHERE %sis_appack=%s AND %sis_durack=%s AND %ssample_state>=%d AND %s", x,
                 appValue, x, durValue, x, kPossible, rows) &&
           fits;
    return build(h, {handle, method, DeleteWhen::kNotKeeping, range, update, remove, false}, fits);
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Takes one SN and tests neither the row's present state nor its acknowledgement bytes. The DELETE
// text has a single percent, unlike the UPDATE, because it does not pass through print.
int32_t WriterHistoryOdbcPlugin_createSetReclaimableStatement(struct WriterHistoryOdbc *h) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    const bool fits = print(update, "UPDATE WS%%s SET sample_state=%d WHERE sn=?", kPossible);
    return build(h,
                 {&h->statements.setReclaimableStmt, "WriterHistoryOdbcPlugin_createSetReclaimableStatement",
                  DeleteWhen::kNotKeepingNoAppAck, Range::kOneSn, update, "DELETE FROM WS%s WHERE sn=?", true},
                 fits);
}

// These rows have already left kKeep because their keep duration ran out; the SN range now makes
// them reclaimable. The condition does not look at the bytes, hence the stricter kNotKeepingNoAck.
int32_t WriterHistoryOdbcPlugin_createChangeFromElapsedToPossibleForReclaimableSnUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildSnStateChange(
        h, &h->statements.changeElapsedToPossibleForReclaimSnStmt,
        "WriterHistoryOdbcPlugin_createChangeFromElapsedToPossibleForReclaimableSnUpdateStatement", kElapsed, kPossible,
        SN_RANGE, DeleteWhen::kNotKeepingNoAck);
}

// The rows still have to wait for their keep duration, so they must stay stored and there is no
// DELETE form. The keep-duration statements that start from kNotElapsed pick them up later.
int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToNotElapsedForReclaimableSnUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildSnStateChange(h, &h->statements.changeKeepToNotElapsedForReclaimSnStmt,
                              "WriterHistoryOdbcPlugin_createChangeFromKeepToNotElapsedForReclaimableSnUpdateStatement",
                              kKeep, kNotElapsed, SN_RANGE " ", DeleteWhen::kNever);
}

int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToPossibleForReclaimableSnUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildSnStateChange(h, &h->statements.changeKeepToPossibleForReclaimSnStmt,
                              "WriterHistoryOdbcPlugin_createChangeFromKeepToPossibleForReclaimableSnUpdateStatement",
                              kKeep, kPossible, SN_RANGE, DeleteWhen::kNotKeepingNoAck);
}

// Counterpart of the change to kNotElapsed: the time has passed first, so the rows stay stored in
// kElapsed until an SN-range statement from that state selects them.
int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToElapsedForKeepDurationUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildKeepDurationChange(
        h, &h->statements.changeKeepToElapsedForKeepDurationStmt,
        "WriterHistoryOdbcPlugin_createChangeFromKeepToElapsedForKeepDurationUpdateStatement", kKeep, kElapsed, false,
        DeleteWhen::kNever);
}

// Has the same threshold test as the change to kElapsed and starts from the same state, so a row
// moved by one of the two no longer matches the other.
int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToPossibleForKeepDurationUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildKeepDurationChange(
        h, &h->statements.changeKeepToPossibleForKeepDurationStmt,
        "WriterHistoryOdbcPlugin_createChangeFromKeepToPossibleForKeepDurationUpdateStatement", kKeep, kPossible, false,
        DeleteWhen::kNotKeepingNoAck);
}

int32_t WriterHistoryOdbcPlugin_createChangeFromNotElapsedToPossibleForKeepDurationUpdateStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildKeepDurationChange(
        h, &h->statements.changeNotElapsedToPossibleForKeepDurationStmt,
        "WriterHistoryOdbcPlugin_createChangeFromNotElapsedToPossibleForKeepDurationUpdateStatement", kNotElapsed,
        kPossible, false, DeleteWhen::kNotKeepingNoAck);
}

// The range text differs from SN_RANGE only in spacing, so the kSn binds fit it: secondSn first,
// then sn.
int32_t
WriterHistoryOdbcPlugin_createChangeFromElapsedToKeepIfPossibleIfAckStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildIfAckStateChange(h, &h->statements.changeElapsedToKeepIfPossibleIfAckStmt,
                                 "WriterHistoryOdbcPlugin_createChangeFromElapsedToKeepIfPossibleIfAckStatement",
                                 kElapsed, "(sn>= ? AND sn < ?)");
}

int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToKeepIfPossibleIfAckStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildIfAckStateChange(h, &h->statements.changeKeepToKeepIfPossibleIfAckStmt,
                                 "WriterHistoryOdbcPlugin_createChangeFromKeepToKeepIfPossibleIfAckStatement", kKeep,
                                 "(sn >=? AND sn < ?)");
}

int32_t WriterHistoryOdbcPlugin_createChangeFromKeepToKeepIfPossibleForKeepDurationIfAckStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildKeepDurationChange(
        h, &h->statements.changeKeepToKeepIfPossibleForKeepDurationIfAckStmt,
        "WriterHistoryOdbcPlugin_createChangeFromKeepToKeepIfPossibleForKeepDurationIfAckStatement", kKeep, kPossible,
        true, DeleteWhen::kNotKeeping);
}

// Rows past the threshold with a byte still at 0 are not matched and stay in kNotElapsed.
int32_t WriterHistoryOdbcPlugin_createChangeFromNotElapsedToKeepIfPossibleForKeepDurationIfAckStatement(
    struct WriterHistoryOdbc *h) noexcept
{
    return buildKeepDurationChange(
        h, &h->statements.changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt,
        "WriterHistoryOdbcPlugin_createChangeFromNotElapsedToKeepIfPossibleForKeepDurationIfAckStatement", kNotElapsed,
        kPossible, true, DeleteWhen::kNotKeeping);
}

// Over the same virtual range this has to run before changeAppAckStateStmt, which sets every
// is_appack there to 1; afterwards no row has the 0 this one looks for, and its DELETE form would
// remove nothing.
int32_t WriterHistoryOdbcPlugin_createChangeAppAckStateIfAckStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildIfAckByteChange(h, &h->statements.changeAppAckStateIfAckStmt,
                                "WriterHistoryOdbcPlugin_createChangeAppAckStateIfAckStatement", true, Range::kVirtual);
}

int32_t WriterHistoryOdbcPlugin_createChangeDurAckStateIfAckStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildIfAckByteChange(h, &h->statements.changeDurAckStateIfAckStmt,
                                "WriterHistoryOdbcPlugin_createChangeDurAckStateIfAckStatement", false,
                                Range::kVirtual);
}

// Makes the same byte change as the virtual-range member, but selects by the sn column, so rows
// match whatever their virtual_guid.
int32_t WriterHistoryOdbcPlugin_createChangeDurAckStateIfAckForProtocolStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildIfAckByteChange(h, &h->statements.changeDurAckStateIfAckForProtocolStmt,
                                "WriterHistoryOdbcPlugin_createChangeDurAckStateIfAckForProtocolStatement", false,
                                Range::kProtocolSn);
}

// Sets the byte whatever the sample state and the other byte are, so a matched row may still be
// needed and there is no DELETE form. Testing is_appack=0 leaves out rows already done: for
// virtual SNs 3 to 6 with 3 and 4 set, only 5 and 6 change.
int32_t WriterHistoryOdbcPlugin_createChangeAppAckStateStatement(struct WriterHistoryOdbc *h) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    const bool fits =
        print(update, "UPDATE WS%%s SET is_appack=1 WHERE %sis_appack=0 AND " VIRTUAL_RANGE, indexHint(h));
    return build(h,
                 {&h->statements.changeAppAckStateStmt, "WriterHistoryOdbcPlugin_createChangeAppAckStateStatement",
                  DeleteWhen::kNever, Range::kVirtual, update, nullptr, false},
                 fits);
}

// The same order holds for the durable byte: run first over a range, this would leave
// changeDurAckStateIfAckStmt no row with is_durack at 0.
int32_t WriterHistoryOdbcPlugin_createChangeDurAckStateStatement(struct WriterHistoryOdbc *h) noexcept
{
    char update[WRITER_HISTORY_ODBC_SQL_SIZE];
    const bool fits =
        print(update, "UPDATE WS%%s SET is_durack=1 WHERE %sis_durack=0 AND " VIRTUAL_RANGE, indexHint(h));
    return build(h,
                 {&h->statements.changeDurAckStateStmt, "WriterHistoryOdbcPlugin_createChangeDurAckStateStatement",
                  DeleteWhen::kNever, Range::kVirtual, update, nullptr, false},
                 fits);
}

// The text is a complete literal, so it has a single percent, needs no buffer and is passed as
// fitting. It takes no index hint.
int32_t WriterHistoryOdbcPlugin_createChangeDurAckStateForProtocolStatement(struct WriterHistoryOdbc *h) noexcept
{
    return build(h,
                 {&h->statements.changeDurAckStateForProtocolStmt,
                  "WriterHistoryOdbcPlugin_createChangeDurAckStateForProtocolStatement", DeleteWhen::kNever,
                  Range::kProtocolSn, "UPDATE WS%s SET is_durack=1 WHERE is_durack=0 AND " PROTOCOL_RANGE, nullptr,
                  false},
                 true);
}
