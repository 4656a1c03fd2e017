/* What the statement builders of the durable writer history share: one
 * preparation in its steps (allocate on the connection handle of its kind,
 * compose, bind, prepare, commit), the column sets several statements
 * select, and the SQL pieces that depend on the settings. Internal to
 * src/writer_history/odbc. */
#ifndef writer_history_odbc_OdbcStatements_impl_h
#define writer_history_odbc_OdbcStatements_impl_h

#include <stddef.h>
#include <stdint.h>

#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {

/* ODBC value and SQL types of the bindings. */
constexpr int16_t kCBinary = -2;
constexpr int16_t kCSBigint = -25;
constexpr int16_t kCSLong = -16;
constexpr int16_t kCULong = -18;
constexpr int16_t kCTinyint = -6;
constexpr int16_t kCUTinyint = -28;
constexpr int16_t kSqlBinary = -2;
constexpr int16_t kSqlVarbinary = -3;
constexpr int16_t kSqlBigint = -5;
constexpr int16_t kSqlInteger = 4;
constexpr int16_t kSqlTinyint = -6;

/* The failure of a statement text that does not fit its buffer. */
constexpr const char *kTooLong = "sql string too long";

/* One statement being prepared. Each step after a failure does nothing,
 * so a builder runs its steps in a row and asks finish() for the verdict;
 * a failure is logged once, at the step that failed. */
class StatementBuilder {
public:
    StatementBuilder(struct WriterHistoryOdbc *history, DLDRIVERSqlHandle *handle, int32_t handleKind,
                     bool commitAfterPreparing, const char *method) noexcept;
    /* Composes the text: printf pieces first, then every %%s of format
     * becomes the suffix. A text that does not fit logs failureText. */
    __attribute__((format(printf, 3, 4))) bool compose(const char *failureText, const char *format, ...) noexcept;
    /* The text is already composed by the caller (with its own failure). */
    bool fail(const char *failureText) noexcept;
    void parameter(int16_t cType, int16_t sqlType, void *value, int64_t bufferLength, int64_t *indicator,
                   const char *action) noexcept;
    void column(int16_t cType, void *value, int64_t bufferLength, int64_t *indicator, const char *action) noexcept;
    /* 64-bit parameter and column. */
    void bigintParameter(int64_t *value, const char *action) noexcept;
    void bigintColumn(int64_t *value, const char *action) noexcept;
    void keyHashParameter(const char *action = "bind instance_key_hash parameter") noexcept;
    /* Prepares and commits (when marked); 1 or 0. */
    int32_t finish() noexcept;
    struct WriterHistoryOdbc *history() const noexcept { return history_; }
    bool ok() const noexcept { return ok_; }

private:
    bool check(DLDRIVERSqlReturn rc, const char *action) noexcept;
    void rollback() noexcept;

    struct WriterHistoryOdbc *history_;
    DLDRIVERSqlHandle *handle_;
    bool commit_;
    const char *method_;
    bool ok_;
    uint16_t parameters_ = 0;
    uint16_t columns_ = 0;
    char sql_[WRITER_HISTORY_ODBC_SQL_SIZE];
};

/* "+" before indexed columns on SQLite, else nothing. */
const char *indexHint(const struct WriterHistoryOdbc *history) noexcept;
/* "key_data_%d," / "user_data_%d," per encapsulation whose size is not 0,
 * in encapsulation order. */
bool keyDataList(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;
bool userDataList(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;
/* "?," per key-data / user-data column. */
bool keyDataMarks(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;
bool userDataMarks(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;
/* "key_data_%d = ?" / "user_data_%d = ?" joined by ','. */
bool keyDataAssignments(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;
bool userDataAssignments(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept;

/* Binds the instance column set from column 1 on. */
void bindInstanceColumns(StatementBuilder *b) noexcept;
/* Binds the sample column set from column 1 on. */
void bindSampleColumns(StatementBuilder *b) noexcept;
/* Composes the sample column set ("sn,...,is_durack") into list. */
bool sampleColumnSet(const struct WriterHistoryOdbc *history, char *list, size_t size, const char **failure) noexcept;

} // namespace zeph::writer_history::detail

#endif /* writer_history_odbc_OdbcStatements_impl_h */
