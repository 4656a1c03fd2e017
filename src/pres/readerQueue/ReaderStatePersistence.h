/* Durable reader state: how far a reader got in each virtual writer's
 * stream, kept in a relational database reached through ODBC, and read back
 * when the reader is created again with restore set.
 *
 * One row per virtual writer in the writer table "RS" followed by the reader
 * GUID in base 32 (30 characters): virtual_guid BINARY(16) (words in network
 * order), instance_key_hash BINARY(16) (zero for a virtual writer of the
 * whole reader), last_sequence_number BIGINT (high x 2^32 + low) and
 * sequence_number_intervals VARBINARY. With application acknowledgement the
 * interval column holds the acknowledged intervals not yet persisted (the
 * interval list's buffer format: 16 bytes per interval) and the sequence
 * number is the end of the run of intervals that starts at 1; without it the
 * column is empty or one interval [1, last delivered] as four 32-bit words
 * 0, 1, high, low in the machine's byte order. With instance state 1 the
 * instance table "RI" (same suffix) keeps the last source timestamp of each
 * instance: instance_key_hash BINARY(16), last_source_timestamp_sec BIGINT,
 * last_source_timestamp_frac BIGINT, with the index "I1" + its name on the
 * timestamp; otherwise it is dropped.
 *
 * The database file is outside input: a stored interval column is accepted
 * only with a length indicator from 0 to the column's capacity (NULL counts
 * as empty) and intervals of the list's format; anything else fails the
 * restore of that row.
 *
 * The database connection is the caller's (the participant's connection
 * group opens it); the statements are executed synchronously under the
 * owning queue's exclusive area. Success 1, failure 0 (logged).
 */
#ifndef pres_readerQueue_ReaderStatePersistence_h
#define pres_readerQueue_ReaderStatePersistence_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/Export.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Table names: two letters and 28 base-32 characters. */
#define PRES_READER_STATE_TABLE_NAME_LENGTH 30
/* Bytes of one interval in the stored column without application
 * acknowledgement. */
#define PRES_READER_STATE_PLAIN_INTERVAL_SIZE 16
/* SQL_NULL_DATA as a length indicator. */
#define PRES_READER_STATE_NULL_DATA (-1)

ORX_EXTERN_C_BEGIN

/* "ODBC error: %s\n" with the driver's diagnostic text. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_ODBC_ERROR_s[1];

/* An open ODBC connection (the caller's; never closed here). */
struct PRESReaderStateDatabase {
    const struct DLDRIVEROdbc *odbc;
    DLDRIVERSqlHandle environment;
    DLDRIVERSqlHandle connection;
};

struct PRESReaderStateSettings {
    int32_t restore;             /* 0: drop and recreate the tables */
    int32_t checkpointFrequency; /* a row is updated every this many changes (below 1: 1) */
    int32_t intervalSize;        /* capacity of the interval column with application acknowledgement */
    int32_t instanceState;       /* 1: keep the instance table */
};

/* The last source timestamp of one instance. keyHashLength 0: a reader
 * without key (stored under the all-zero hash; read back as the latest
 * row). */
struct PRESReaderStateInstanceEntry {
    uint8_t keyHash[16];
    int64_t keyHashLength;
    int64_t seconds;
    int64_t fraction;
};

struct PRESReaderStateReference {
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    int32_t changeCount;
    int32_t stored; /* the writer table has its row (written or restored) */
};

struct PRESReaderStatePersistence {
    struct PRESReaderStateDatabase database;
    struct PRESReaderStateSettings settings;
    struct PRESReaderQueueVirtualWriterList *list;
    int32_t appAck;
    char writerTable[PRES_READER_STATE_TABLE_NAME_LENGTH + 1];
    char instanceTable[PRES_READER_STATE_TABLE_NAME_LENGTH + 1];
    DLDRIVERSqlHandle general;
    DLDRIVERSqlHandle update;
    DLDRIVERSqlHandle insert;
    DLDRIVERSqlHandle select;
    DLDRIVERSqlHandle updateInstance;
    DLDRIVERSqlHandle insertInstance;
    DLDRIVERSqlHandle selectInstance;
    DLDRIVERSqlHandle selectLatestInstance;
    /* Bound buffers. */
    uint8_t virtualGuid[16];
    uint8_t keyHash[16];
    int64_t sequenceNumber;
    char *intervals; /* intervalSize bytes */
    int64_t guidIndicator;
    int64_t keyHashIndicator;
    int64_t intervalIndicator;
    int64_t sequenceNumberIndicator;
    uint8_t instanceKeyHash[16];
    int64_t instanceKeyHashIndicator;
    int64_t seconds;
    int64_t fraction;
    int64_t secondsIndicator;
    int64_t fractionIndicator;
    struct PRESReaderStateReference *references;
    int32_t referenceCount;
    int32_t referenceCapacity;
};

/* "RS" or "RI" (prefix) and the four words of guid, seven base-32
 * characters each, into name (PRES_READER_STATE_TABLE_NAME_LENGTH + 1). */
ORXDllExport void PRESReaderState_getTableName(char *name, const char *prefix,
                                               const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* Rebuilds list (emptied first) from a stored interval column of capacity
 * bytes whose length indicator is indicator. Without appAck the column is
 * empty or the 16-byte plain interval, whose first words must be 0 and 1.
 * 0 (list left empty) for an indicator other than NULL or 0 to capacity,
 * or bytes of neither format. */
ORXDllExport int32_t PRESReaderState_intervalsFromColumn(struct VRAKSequenceNumberIntervalList *list,
                                                         const char *column, int64_t indicator, int32_t capacity,
                                                         int32_t appAck) ORX_NOEXCEPT;

/* Makes the state of a reader: tables (dropped first without restore) and
 * prepared statements. Null on failure, nothing left behind. */
ORXDllExport struct PRESReaderStatePersistence *
PRESReaderStatePersistence_new(struct PRESReaderQueueVirtualWriterList *list, const struct MIGRtpsGuid *readerGuid,
                               const struct PRESReaderStateDatabase *database,
                               const struct PRESReaderStateSettings *settings) ORX_NOEXCEPT;
/* Frees the statements and buffers. Accepts null. */
ORXDllExport void PRESReaderStatePersistence_delete(struct PRESReaderStatePersistence *state) ORX_NOEXCEPT;

/* Recreates the virtual writers of the writer table in the list (without
 * persisting them), raising their last delivered and last committed numbers
 * to the stored ones; with application acknowledgement the stored intervals
 * join their acknowledged lists. */
ORXDllExport int32_t PRESReaderStatePersistence_restore(
    struct PRESReaderStatePersistence *state, struct PRESReaderQueueVirtualReader *virtualReader) ORX_NOEXCEPT;

/* Writes the row of virtualWriter: insert (update 0, always written) or
 * update (update 1: written every checkpoint-frequency changes). An update
 * of a referenced virtual writer whose row was neither written nor restored
 * inserts the row. */
ORXDllExport int32_t PRESReaderStatePersistence_persistVirtualWriter(struct PRESReaderStatePersistence *state,
                                                                     struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                     int32_t update) ORX_NOEXCEPT;

/* Makes sure the state refers to virtualWriter (the rows it may update);
 * *added (may be null) 1 when the reference is new. 0 when out of memory. */
ORXDllExport int32_t PRESReaderStatePersistence_addReference(struct PRESReaderStatePersistence *state,
                                                             struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                             int32_t *added) ORX_NOEXCEPT;
/* Forgets virtualWriter (it leaves its list); its row stays. */
ORXDllExport void
PRESReaderStatePersistence_removeReference(struct PRESReaderStatePersistence *state,
                                           const struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;

/* Reads the row of virtualWriter (its GUID and current key hash): *found 1
 * and its numbers raised to the stored one, or *found 0 when it has none.
 * With the writer's instanceContext set, the stored number becomes the
 * instance's two numbers instead and the writer-wide ones stay. A row
 * written in that context stores the instance's last read number. */
ORXDllExport int32_t PRESReaderStatePersistence_restoreVirtualWriter(struct PRESReaderStatePersistence *state,
                                                                     struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                     int32_t *found) ORX_NOEXCEPT;

/* Whether the state keeps the instance table (instance state 1). */
ORXDllExport int32_t PRESReaderStatePersistence_keepsInstanceState(const struct PRESReaderStatePersistence *state)
    ORX_NOEXCEPT;

/* Writes the instance row of entry: update (update 1) or insert (update 0).
 * Fails (logged) without the instance table. */
ORXDllExport int32_t PRESReaderStatePersistence_persistInstanceEntry(struct PRESReaderStatePersistence *state,
                                                                     const struct PRESReaderStateInstanceEntry *entry,
                                                                     int32_t update) ORX_NOEXCEPT;

/* Reads the instance row of entry's key hash (length 0: the row with the
 * latest timestamp) into entry's seconds and fraction: *found (may be null)
 * 1, or left 0 when there is no row or its seconds are NULL. Fails (logged)
 * without the instance table. */
ORXDllExport int32_t PRESReaderStatePersistence_restoreInstanceEntry(struct PRESReaderStatePersistence *state,
                                                                     struct PRESReaderStateInstanceEntry *entry,
                                                                     int32_t *found) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_ReaderStatePersistence_h */
