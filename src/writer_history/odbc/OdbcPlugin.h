/* The durable writer-history plug-in: writer histories kept in a relational
 * database reached through ODBC (in practice an SQLite data source).
 *
 *     struct ZEPH_WriterHistory_Plugin *plugin;
 *     ZEPH_WriterHistory_OdbcPlugin_create(&plugin);
 *     plugin->initialize(plugin, &attributes, &eventParameters);  // starts the event thread
 *     ... histories through the slots ...
 *     plugin->destroy(plugin);
 *
 * The plug-in mutex ("connection mutex") guards the two pools, the set of
 * shared connections and every connection's reference count. The event
 * thread runs the deferred commit, acknowledgement and virtual-writer refresh
 * events; it and the posting threads meet only through the event-state words
 * (0 none, 2 posted, 1 withdrawal asked), read and written atomically.
 *
 * A connection in checkpoint mode brackets each add in a savepoint, so a
 * failed add leaves no row in the open transaction; a checkpoint commit
 * that fails for another reason than a busy database refuses every history
 * on the connection (their writes since the last commit are not in the
 * database).
 *
 * A driver table is handed to the plug-in only through
 * ZEPH_WriterHistory_OdbcPlugin_setDriver (an in-process, typed call); a
 * "driver_ptr" attribute is refused.
 */
#ifndef writer_history_odbc_OdbcPlugin_h
#define writer_history_odbc_OdbcPlugin_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/common/WriterHistoryTypes.h"
#include "writer_history/odbc/OdbcCache.h"
#include "writer_history/odbc/OdbcHistory.h"
#include "writer_history/odbc/OdbcHistoryState.h"
#include "writer_history/odbc/OdbcRecordPools.h"
#include "writer_history/odbc/OdbcRecords.h"
#include "writer_history/odbc/OdbcSchema.h"
#include "writer_history/odbc/OdbcStatements.h"

/* Field sizes of a connection (characters; terminator not counted). */
#define WRITER_HISTORY_ODBC_DSN_MAX 511
#define WRITER_HISTORY_ODBC_USERNAME_MAX 30
#define WRITER_HISTORY_ODBC_PASSWORD_MAX 30
#define WRITER_HISTORY_ODBC_LIBRARY_NAME_MAX 255

/* DBMS kinds. */
#define WRITER_HISTORY_ODBC_DBMS_OTHER 0
#define WRITER_HISTORY_ODBC_DBMS_SQLITE 3

/* Event states. */
#define WRITER_HISTORY_ODBC_EVENT_NONE 0
#define WRITER_HISTORY_ODBC_EVENT_WITHDRAWING 1
#define WRITER_HISTORY_ODBC_EVENT_POSTED 2

ORX_EXTERN_C_BEGIN

struct ORXEventActiveGenerator;
struct ORXEventSmartTimer;
struct ORXOsapiSemaphore;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryDurableSubscriptionManager;
struct WriterHistoryRemoteReaderManager;
struct WriterHistoryVirtualWriterList;
struct ZEPH_WriterHistory_AttributeSeq;

/* An ODBC environment with its connection handles to one data source;
 * private to a history, or shared (reference-counted) by the histories with
 * the same DSN and exclusive area. */
struct WriterHistoryOdbcDatabaseConnection {
    struct VRAKExclusiveArea *exclusiveArea; /* sharing key; entered by the event handlers */
    char dsn[WRITER_HISTORY_ODBC_DSN_MAX + 1];
    char username[WRITER_HISTORY_ODBC_USERNAME_MAX + 1];
    char password[WRITER_HISTORY_ODBC_PASSWORD_MAX + 1]; /* wiped once connected */
    char odbcLibraryName[WRITER_HISTORY_ODBC_LIBRARY_NAME_MAX + 1];
    struct DLDRIVEROdbc driver;
    int32_t ownsDriver; /* 1: the connection loaded the library and unloads it */
    DLDRIVERSqlHandle environmentHandle;
    DLDRIVERSqlHandle transactionalHandle; /* autocommit off */
    DLDRIVERSqlHandle autocommitHandle;    /* the transactional one in checkpoint mode */
    DLDRIVERSqlHandle iterationHandle;     /* the transactional one in checkpoint mode */
    int32_t shared;
    int32_t dbmsKind;
    int32_t databaseVersion[2];
    int32_t checkpointVolume;           /* write operations per transaction, >= 1 */
    struct ORXNtpTime checkpointPeriod; /* zero: no timed commit */
    int32_t perOperationCommit;
    int32_t operationsSinceCommit;
    int32_t referenceCount;   /* under the plug-in mutex */
    int32_t commitEventState; /* atomic */
    /* The histories on this connection, linked through nextOnConnection
     * (changed under the plug-in mutex at creation and destruction): a
     * failed checkpoint commit refuses all of them. */
    struct WriterHistoryOdbc *histories;
    /* Checkpoint mode: SAVEPOINT, RELEASE and ROLLBACK TO of the operation
     * savepoint, prepared on the transactional handle at first use; set
     * while an operation's savepoint is open. */
    DLDRIVERSqlHandle savepointStatements[3];
    int32_t savepointOpen;
};

/* Characters of a writer's id text (the WH row's id and the tables'
 * suffix: the base-32 text of the writer GUID). */
#define WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE 28
/* Largest crypto-token column accepted from the database. */
#define WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX (1 << 20)

/* The history record: so far what the connection, its deferred events,
 * the crypto tokens, the tables, the statements and the row buffers use. */
struct WriterHistoryOdbc {
    struct WriterHistoryOdbcPlugin *plugin;
    struct WriterHistoryOdbcDatabaseConnection *connection;
    struct WriterHistoryOdbc *nextOnConnection; /* the connection's list of histories */
    /* Set once a failure left the database and the history apart; every
     * later operation is then refused. */
    int32_t notAllowed;
    /* The table suffix and WH row id: MIGRtpsGuid_toBase32 of the writer
     * GUID, which writes no terminator, terminated here. */
    char writerIdText[WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE + 1];
    struct MIGRtpsGuid writerGuid;
    struct WriterHistoryOdbcSettings settings;
    /* 1 when creation found the writer's rows with restore 1 (the history
     * is then restored from them). */
    int32_t restoreFromTables;
    struct WriterHistoryOdbcStatements statements;
    struct WriterHistoryOdbcRebinds rebinds; /* of the statements' VARBINARY parameters */
    struct WriterHistoryOdbcRowBuffers rows;
    /* The owner's callbacks and its serialization-buffer allocator. */
    struct ZEPH_WriterHistory_Listener listener;
    void *serializationAllocator;
    /* One key-data pool per encapsulation with a key size (else null). */
    struct VRAKFastBufferPool *keyDataPools[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];
    struct WriterHistoryOdbcRecordPools pools;
    struct WriterHistoryOdbcCache instanceCache; /* keyed writers */
    struct WriterHistoryOdbcCache sampleCache;
    struct WriterHistoryOdbcDisposedInstanceCache disposedInstances;
    struct VRAKSequenceNumber lastAvailableSn;
    struct ORXNtpTime lastSourceTimestamp;
    /* Statements run without preparation, on the autocommit handle. */
    DLDRIVERSqlHandle directStatement;
    /* The writer's crypto tokens and key-revision crypto tokens as the WH
     * row held them at restore (heap blocks, wiped before they are freed),
     * lent to the writer-history driver; loans counts the outstanding
     * getCryptoTokens calls. */
    struct VRAKBuffer cryptoTokens;
    struct VRAKBuffer keyRevisionCryptoTokens;
    int32_t cryptoTokenLoanCount;
    struct ORXNtpTime ackPeriod;
    int32_t ackEventState; /* atomic */
    struct ORXNtpTime refreshVirtualWriterInfoPeriod;
    int32_t refreshVirtualWriterInfoEventState; /* atomic */

    /* ---- Set at creation (OdbcHistoryCreate.cpp); the SNs, counts and
     * keep duration the operations share are in state ---- */
    /* The driver's property, copied; its array pointers are cleared (the
     * settings hold what creation read of them). */
    struct ZEPH_WriterHistory_Property property;
    struct ORXClock *clock;
    struct ORXClock *alternateClock;
    /* The writer's own identity in the virtual-writer bookkeeping (the
     * tables are named after writerGuid). */
    struct MIGRtpsGuid virtualGuid;
    struct WriterHistoryOdbcHistoryAttributes attributes;
    /* WRITER_HISTORY_ODBC_MADE_* bits: the tables and the WH row that this
     * creation made rather than found; a failed creation drops only these. */
    int32_t madeObjects;
    int32_t skipOwnWriterAck;   /* app ack on and nothing restored */
    int32_t periodicRefresh;    /* the refresh event is posted */
    int32_t refreshEventWanted; /* virtual-writer tracking with its callback, database mode */
    int32_t encapsulationAlignments[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX]; /* of the serialized samples */
    int32_t tracksDurabilityDepth; /* in-memory state: the durability-depth window is kept */
    struct ORXNtpTime keepDurationStep;
    struct VRAKSequenceNumber removalSn; /* the removal cursor */
    struct VRAKSequenceNumber firstNonReclaimableSessionSn;
    struct VRAKSequenceNumber previousFirstNonReclaimableSn;
    struct VRAKSequenceNumber coherentSetFirstSn;
    struct VRAKSequenceNumber groupCoherentSetFirstSn;
    int32_t inCoherentSet;          /* a coherent set is open */
    int32_t coherentSetSampleCount; /* samples added to the open set */
    /* The driver's property says nothing of reliability: 0, a writer that
     * expects acknowledgements; 1 makes its samples born reclaimable. */
    int32_t bestEffort;
    /* In-memory state: the keep-duration deadline of the last sample. */
    struct ORXNtpTime lastKeepDurationDeadline;
    struct ZEPH_WriterHistory_Statistics statistics;
    int32_t disposedInstanceCacheInUse; /* the autopurge delay of disposed instances is finite */
    struct WriterHistoryVirtualWriterList *virtualWriterList;
    struct WriterHistoryRemoteReaderManager *remoteReaderManager;
    struct WriterHistoryDurableSubscriptionManager *durableSubscriptionManager;

    /* The open sample iteration: its statement (the SN or the virtual-SN
     * selection) and the sample the last next lent, given back by the
     * next call. */
    DLDRIVERSqlHandle sampleIterationStmt;
    struct WriterHistoryOdbcSample *iterationSample;

    /* Counts, flags and in-memory lists of the instance and sample
     * operations. */
    struct WriterHistoryOdbcHistoryState state;
};

/* Bits of WriterHistoryOdbc.madeObjects. */
#define WRITER_HISTORY_ODBC_MADE_ROW 0x1
#define WRITER_HISTORY_ODBC_MADE_INSTANCE_TABLE 0x2
#define WRITER_HISTORY_ODBC_MADE_SAMPLE_TABLE 0x4
#define WRITER_HISTORY_ODBC_MADE_DUR_SUB_TABLE 0x8

struct WriterHistoryOdbcPlugin {
    struct ZEPH_WriterHistory_Plugin parent;
    struct VRAKFastBufferPool *historyPool;
    struct VRAKFastBufferPool *connectionPool;
    struct VRAKSkiplistDescription connectionSetDescription;
    struct VRAKSkiplist connectionSet; /* shared connections by (DSN, exclusive area) */
    int32_t connectionSetReady;
    struct ORXOsapiSemaphore *mutex;
    struct ORXNtpTime mutexTimeout;
    struct ORXOsapiSemaphore *eventSemaphore; /* given when the event thread has stopped */
    struct ORXEventSmartTimer *timer;
    struct ORXEventActiveGenerator *eventGenerator;
    struct ORXEventActiveGeneratorThreadListener generatorListener;
    struct ZEPH_WriterHistory_EventParameters eventParameters;
    struct ORXEventActiveGeneratorProperty threadProperty; /* copy of the given settings */
    struct ORXEventListener commitTransactionListener;
    struct ORXEventListener ackListener;
    struct ORXEventListener refreshVirtualWriterInfoListener;
    int32_t hasDriverTable; /* under the plug-in mutex */
    struct DLDRIVEROdbc driverTable;
};

/* 0 and the plug-in stored, or 2 and null stored. */
ORXDllExport int32_t ZEPH_WriterHistory_OdbcPlugin_create(struct ZEPH_WriterHistory_Plugin **plugin) ORX_NOEXCEPT;
/* Hands the plug-in an already loaded driver table (copied); connections
 * opened afterwards use it instead of loading a library, and never unload
 * it. Null clears it. 0 success, 2 failure. */
ORXDllExport int32_t ZEPH_WriterHistory_OdbcPlugin_setDriver(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             const struct DLDRIVEROdbc *driver) ORX_NOEXCEPT;
/* Nonzero when dsn contains "Vacuum=" or "SQLite" (case-sensitive). */
ORXDllExport int32_t ZEPH_WriterHistory_is_sqlite_dsn(const char *dsn) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcPlugin_h */
