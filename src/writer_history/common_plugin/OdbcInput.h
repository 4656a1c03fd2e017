/* Checks of what the shared writer-history parts put into SQL text and read
 * back from the database.
 *
 * A database file is outside input: whoever can write it can store values
 * of any type and length in any column. So a table name is formatted only
 * from a suffix of the exact base-32 GUID form, every value travels as a
 * bound parameter, a fetch that reports truncation is an error, a length
 * indicator is checked against the buffer it describes, and a serialized
 * interval list is checked whole before anything is taken from it.
 *
 * No state; nothing locks.
 */
#ifndef writer_history_common_plugin_OdbcInput_h
#define writer_history_common_plugin_OdbcInput_h

#include <stddef.h>
#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Length indicators with a meaning of their own. */
#define WRITER_HISTORY_ODBC_SQL_NULL_DATA (-1)
#define WRITER_HISTORY_ODBC_SQL_NO_TOTAL (-4)
/* ODBC value and parameter types used by the statements. */
#define WRITER_HISTORY_ODBC_SQL_C_BINARY (-2)
#define WRITER_HISTORY_ODBC_SQL_BINARY (-2)
#define WRITER_HISTORY_ODBC_SQL_C_SBIGINT (-25)
#define WRITER_HISTORY_ODBC_SQL_BIGINT (-5)
#define WRITER_HISTORY_ODBC_SQL_C_CHAR 1
#define WRITER_HISTORY_ODBC_SQL_VARCHAR 12
#define WRITER_HISTORY_ODBC_SQL_VARBINARY (-3)
#define WRITER_HISTORY_ODBC_SQL_PARAM_INPUT 1
#define WRITER_HISTORY_ODBC_SQL_NTS (-3)
/* SQLSTATE of a fetch whose value did not fit its buffer. */
#define WRITER_HISTORY_ODBC_SQLSTATE_TRUNCATED "01004"

/* Largest "durable_subscription_max_intervals": the interval buffer
 * (maxIntervals x 8 bytes) then stays at 8 MiB. */
#define WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT (1 << 20)
#define WRITER_HISTORY_ODBC_INTERVAL_UNIT_SIZE 8

/* Outcomes of WriterHistoryOdbc_checkFetch and WriterHistoryOdbc_getSnColumn. */
#define WRITER_HISTORY_ODBC_ROW 1
#define WRITER_HISTORY_ODBC_NO_ROW 0
#define WRITER_HISTORY_ODBC_REFUSED (-1)

ORX_EXTERN_C_BEGIN

/* 1 when suffix is exactly 28 characters, four groups of seven from the
 * base-32 alphabet 0-9 A-V whose first character is 0-3 (the form of a
 * GUID's text, each group one 32-bit word); 0 otherwise (also for null). */
ORXDllExport int32_t WriterHistoryOdbc_isTableSuffix(const char *suffix) ORX_NOEXCEPT;
/* Formats format into buffer of size bytes: every %s becomes the table
 * suffix, %% a percent sign. 0 when the suffix is not a table suffix, the
 * format holds any other conversion, or the text does not fit; the caller
 * logs its own line. */
ORXDllExport int32_t WriterHistoryOdbc_formatStatement(char *buffer, size_t size, const char *format,
                                                       const char *suffix) ORX_NOEXCEPT;
/* The verdict on an SQLFetch result: WRITER_HISTORY_ODBC_ROW (SQL_SUCCESS),
 * WRITER_HISTORY_ODBC_NO_ROW (SQL_NO_DATA) or WRITER_HISTORY_ODBC_REFUSED.
 * SQL_SUCCESS_WITH_INFO is a row only when its diagnostics do not report a
 * truncated value: a value cut to its buffer is refused and logged. Other
 * results are logged through WriterHistoryOdbcPlugin_handleODBCError. */
ORXDllExport int32_t WriterHistoryOdbc_checkFetch(int16_t rc, DLDRIVERSqlHandle stmt, const struct DLDRIVEROdbc *odbc,
                                                  const char *method, const char *action) ORX_NOEXCEPT;
/* The byte length of a fetched variable-length column: 1 and *length (0
 * for SQL NULL) when the indicator lies within 0..capacity; 0 for
 * SQL_NO_TOTAL, any other negative value or a value above capacity. */
ORXDllExport int32_t WriterHistoryOdbc_checkColumnLength(int64_t indicator, int64_t capacity,
                                                         int64_t *length) ORX_NOEXCEPT;
/* A fetched 64-bit SN column: WRITER_HISTORY_ODBC_ROW and *sn when the
 * value is a sequence number (1 or more, indicator 0..8),
 * WRITER_HISTORY_ODBC_NO_ROW for SQL NULL, WRITER_HISTORY_ODBC_REFUSED
 * otherwise (a value below 1, or a bad indicator). */
ORXDllExport int32_t WriterHistoryOdbc_getSnColumn(int64_t value, int64_t indicator,
                                                   struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* "durable_subscription_max_intervals": decimal 0 to
 * WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT. 1 and *maxIntervals, or 0 (the
 * text is logged as refused). Null text gives 0 intervals. */
ORXDllExport int32_t WriterHistoryOdbc_parseMaxIntervals(const char *text, int32_t *maxIntervals) ORX_NOEXCEPT;
/* Bytes of the interval buffer, maxIntervals x 8, computed without
 * overflow: 1 and *bytes for 0..WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT,
 * 0 otherwise. */
ORXDllExport int32_t WriterHistoryOdbc_getIntervalBufferSize(int32_t maxIntervals, int32_t *bytes) ORX_NOEXCEPT;
/* 1 when bytes [buffer, buffer + length) are a serialized interval list
 * (VRAKSequenceNumberIntervalList_toBuffer): whole entries, each with
 * first <= last, in ascending order without overlap. */
ORXDllExport int32_t WriterHistoryOdbc_isIntervalBuffer(const char *buffer, int64_t length) ORX_NOEXCEPT;
/* Replaces list with the intervals of a fetched interval column (buffer
 * of capacity bytes, its length indicator). SQL NULL gives an empty list.
 * A refused indicator or buffer logs an error and returns 0 with the list
 * unchanged; a list that cannot hold the intervals returns 0 empty. */
ORXDllExport int32_t WriterHistoryOdbc_readIntervalList(struct VRAKSequenceNumberIntervalList *list, const char *buffer,
                                                        int64_t indicator, int64_t capacity,
                                                        const char *method) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_plugin_OdbcInput_h */
