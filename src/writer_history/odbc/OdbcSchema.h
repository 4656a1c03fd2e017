/* The database format of the durable writer history: the table WH shared
 * by all writers of a database (one row per writer), and per writer the
 * instance table WI<suffix> (keyed writers), the sample table WS<suffix>
 * and the durable-subscription table DS<suffix>, with the indexes I1-I4 and
 * I6; and the operations that create, reuse and drop them.
 *
 *     WriterHistoryOdbcPlugin_createWriterHistoryTable(history);
 *     WriterHistoryOdbcPlugin_createWriterHistoryRow(history);
 *     if (keyed) WriterHistoryOdbcPlugin_createInstanceTable(history);
 *     WriterHistoryOdbcPlugin_createSampleTable(history);
 *     WriterHistoryOdbcPlugin_createDurSubTable(history);  // or drop it
 *
 * Each table has one schema text, composed by WriterHistoryOdbcSchema_format
 * from the settings; the writer-history parts that read and write WH and
 * DS (crypto tokens, durable subscriptions) use these columns. The suffix
 * is the writer's id text (its GUID in base 32, terminated), and every
 * text is made with WriterHistoryOdbc_formatStatement, which refuses any
 * other suffix.
 *
 * Every statement here runs on the history's direct statement handle,
 * under the writer's exclusive area.
 */
#ifndef writer_history_odbc_OdbcSchema_h
#define writer_history_odbc_OdbcSchema_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"
#include "writer_history/odbc/OdbcRecords.h"

/* Size of every composed SQL text, terminator included. */
#define WRITER_HISTORY_ODBC_SQL_SIZE 1024
/* Size of a composed column list, terminator included. */
#define WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE 320

/* The tables and indexes WriterHistoryOdbcSchema_format composes. */
#define WRITER_HISTORY_ODBC_SCHEMA_WH 0
#define WRITER_HISTORY_ODBC_SCHEMA_WI 1
#define WRITER_HISTORY_ODBC_SCHEMA_WS 2
#define WRITER_HISTORY_ODBC_SCHEMA_DS 3
#define WRITER_HISTORY_ODBC_SCHEMA_I1 4
#define WRITER_HISTORY_ODBC_SCHEMA_I2 5
#define WRITER_HISTORY_ODBC_SCHEMA_I3 6
#define WRITER_HISTORY_ODBC_SCHEMA_I4 7
#define WRITER_HISTORY_ODBC_SCHEMA_I6 8

ORX_EXTERN_C_BEGIN

struct WriterHistoryOdbc;

/* What the tables and statements of a history depend on; filled at
 * history creation from the property and the attributes. */
struct WriterHistoryOdbcSettings {
    int32_t keyed;
    int32_t encapsulationCount; /* 1 to WRITER_HISTORY_ODBC_ENCAPSULATION_MAX */
    uint16_t encapsulationIds[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];
    int32_t keyDataSize[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];    /* 0: no key_data column */
    int32_t sampleDataSize[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX]; /* 0: no user_data column */
    int32_t inlineQosSize;                                         /* protocol_parameters capacity */
    int32_t appAck;
    int32_t durableSubscriptions;
    int32_t instanceSnTracked;      /* instances record the SN of their last change */
    int32_t keepsReclaimable;       /* durability not volatile */
    int32_t lifespanBySourceTime;   /* lifespan measured by source timestamp */
    int32_t keepsVirtualWriterList; /* the history keeps a virtual-writer list for another reason */
    int32_t inMemoryState;
    int32_t restore;       /* attribute "restore" */
    int32_t createIndexes; /* attribute "create_indexes" */
    int32_t maxIntervals;  /* attribute "durable_subscription_max_intervals" */
    int32_t readBatch;     /* attribute "read_batch" */
    int32_t destinationOrderKind;
    int32_t destinationOrderScope;
    /* The writer's tokens for a new or reset WH row (not owned). */
    struct VRAKBuffer writerCryptoTokens;
    struct VRAKBuffer writerKeyRevisionCryptoTokens;
};

/* Sets the history's writer GUID and its id text (the table suffix): the
 * 28 base-32 characters of MIGRtpsGuid_toBase32, terminated here since the
 * conversion writes none. */
ORXDllExport void WriterHistoryOdbcPlugin_setWriterId(struct WriterHistoryOdbc *history,
                                                      const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* Composes the CREATE text of one table or index (a
 * WRITER_HISTORY_ODBC_SCHEMA_* code) for the settings and suffix. 1, or 0
 * with *failure naming the piece that did not fit. */
ORXDllExport int32_t WriterHistoryOdbcSchema_format(char *buffer, size_t size, int32_t object,
                                                    const struct WriterHistoryOdbcSettings *settings,
                                                    const char *suffix, const char **failure) ORX_NOEXCEPT;
/* Whether index object exists for the settings (with create_indexes 1). */
ORXDllExport int32_t WriterHistoryOdbcSchema_hasIndex(int32_t object,
                                                      const struct WriterHistoryOdbcSettings *settings) ORX_NOEXCEPT;

/* The table operations: 1 success, 0 failure (logged). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createWriterHistoryTable(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_createWriterHistoryRow(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_deleteWriterHistoryRow(struct WriterHistoryOdbc *history,
                                                                    int32_t ignoreErrors) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_createInstanceTable(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_dropInstanceTable(struct WriterHistoryOdbc *history,
                                                               int32_t ignoreErrors) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_createSampleTable(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_dropSampleTable(struct WriterHistoryOdbc *history,
                                                             int32_t ignoreErrors) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_createDurSubTable(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_dropDurSubTable(struct WriterHistoryOdbc *history,
                                                             int32_t ignoreErrors) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_createIndex(struct WriterHistoryOdbc *history,
                                                         const char *sql) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcSchema_h */
