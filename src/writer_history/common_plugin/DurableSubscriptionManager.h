/* The durable subscriptions of one writer history.
 *
 * A durable subscription is a named group of remote readers for which the
 * history keeps samples until quorum readers of the group have
 * acknowledged them. Per subscription and per virtual writer of the
 * history's WriterHistoryVirtualWriterList the manager keeps the SNs the
 * quorum acknowledged (an entry); from the entries of all subscriptions it
 * derives, per virtual writer, the SNs acknowledged by every subscription
 * (durAckIntervals, durAckSn) and those the latest recomputation added
 * (durAckDifferentialIntervals).
 *
 *     m = WriterHistoryDurableSubscriptionManager_new(&property, vwList, NULL, NULL, NULL);
 *     s = WriterHistoryDurableSubscriptionManager_assertDurSub(m, "audit", 2, w);
 *     WriterHistoryDurableSubscriptionManager_updateDurSubAckState(m, NULL, reader, &guid,
 *                                                                 NULL, &acked, w);
 *     WriterHistoryDurableSubscriptionManager_updateDurAckState(m, &guid, w);
 *     ...
 *     WriterHistoryDurableSubscriptionManager_delete(m);   // before the virtual writer list
 *
 * With maxIntervals above 0 every entry is kept as one row of the table
 * "DS<suffix>" of the history's database (columns ds_name,
 * dw_virtual_guid, last_proto_ack_sn, ack_sn_interval_list): written on
 * every change, read back when the subscription is created, and deleted by
 * syncDurSubWithDb once the subscription is gone. The statements run on
 * the history's regular (non-autocommit) connection; preparing a statement
 * commits at once, the writes and deletes are committed by the history.
 *
 * Nothing locks: the owning history serialises every call.
 */
#ifndef writer_history_common_plugin_DurableSubscriptionManager_h
#define writer_history_common_plugin_DurableSubscriptionManager_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
/* WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX */
#include "writer_history/common_plugin/RemoteReaderManager.h"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryVirtualWriter;
struct WriterHistoryVirtualWriterList;

struct WriterHistoryDurableSubscriptionManagerProperty {
    int32_t maxVirtualWriters; /* -1: no limit */
    int32_t maxSamples;        /* -1: no limit */
    /* -1: no limit; bounds the quorum and, with the two above, the SN
     * interval pool (as WriterHistoryRemoteReaderManager_getIntervalMaximum
     * derives it for a remote reader manager without application
     * acknowledgement readers of its own). */
    int32_t maxRemoteReaders;
    /* 0: nothing is stored; 1..WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT:
     * an entry's acknowledged intervals are stored in at most
     * maxIntervals x 8 bytes. */
    int32_t maxIntervals;
    struct MIGRtpsGuid ownVirtualGuid;
};

/* One quorum level of an entry: the SNs acknowledged by at least level
 * readers of the subscription. */
struct WriterHistoryDurableSubscriptionQuorum {
    struct VRAKInlineListNode node; /* first: the entry's quorumList */
    int32_t level;                  /* 1..quorum */
    struct VRAKSequenceNumberIntervalList protoAckIntervals;
    struct VRAKSequenceNumberIntervalList appAckLevelIntervals;
    /* appAckLevelIntervals, or at the top level the entry's ackIntervals */
    struct VRAKSequenceNumberIntervalList *target;
};

/* One subscription's acknowledgements of one virtual writer. The GUID
 * first: the subscription's entries skiplist is searched with it. */
struct WriterHistoryDurableSubscriptionVirtualWriter {
    struct MIGRtpsGuid virtualGuid;
    struct VRAKInlineListUserDataNode link;             /* the subscription's entryList; userData: this */
    struct VRAKSequenceNumberIntervalList ackIntervals; /* acknowledged by the quorum */
    struct VRAKSequenceNumber lastProtoAckSn;           /* protocol-acknowledged by the quorum up to it */
    /* caches: minimum and intersection over this and every lower-named subscription */
    struct VRAKSequenceNumber prefixAckSn;
    struct VRAKSequenceNumberIntervalList prefixAckIntervals;
    struct WriterHistoryVirtualWriter *virtualWriter;
    int32_t persisted;                /* its row exists */
    struct VRAKInlineList quorumList; /* levels 1..quorum as it was at creation */
};

/* The name first: the subscription skiplist is searched with a name
 * (bytes compared as unsigned characters). */
struct WriterHistoryDurableSubscription {
    char name[WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1];
    struct VRAKInlineListNode sweepNode; /* syncDurSubWithDb's list of stale names */
    struct VRAKInlineList entryList;     /* entries in creation order */
    uint64_t ackUpdateCount;
    int32_t quorum;
    struct VRAKSkiplist entries;     /* by virtual GUID */
    struct VRAKSequenceNumber ackSn; /* highest lastProtoAckSn of ownEntry */
    struct WriterHistoryDurableSubscriptionVirtualWriter *ownEntry;
};

struct WriterHistoryDurableSubscriptionManager {
    struct MIGRtpsGuid ownVirtualGuid;
    struct VRAKSkiplistDescription subscriptionNodeAllocator;
    struct VRAKFastBufferPool *subscriptionPool;
    struct VRAKFastBufferPool *entryPool;
    struct VRAKSkiplistDescription entryNodeAllocator;
    struct VRAKFastBufferPool *intervalPool;
    int32_t intervalMaximum; /* the interval pool's maximum; -1: no limit */
    int32_t quorumMaximum;
    struct VRAKSkiplistDescription intervalNodeAllocator;
    struct VRAKFastBufferPool *quorumPool;
    uint32_t allocatorsReady; /* bits: 1 subscription, 2 entry, 4 interval */
    struct VRAKSkiplist subscriptions;
    struct WriterHistoryDurableSubscription *firstChangedDurSub;
    struct WriterHistoryVirtualWriterList *virtualWriterList; /* borrowed */
    struct VRAKSkiplistNode *iterationNode;                   /* the history's walk over the subscriptions */
    int32_t maxIntervals;
    const char *tableSuffix;         /* borrowed; null without persistence */
    const struct DLDRIVEROdbc *odbc; /* borrowed; null without persistence */
    DLDRIVERSqlHandle connection;    /* the history's regular connection */
    DLDRIVERSqlHandle insertStmt;
    DLDRIVERSqlHandle updateStmt;
    DLDRIVERSqlHandle selectOneStmt;
    DLDRIVERSqlHandle selectByNameStmt;
    DLDRIVERSqlHandle deleteStmt;
    DLDRIVERSqlHandle selectNamesStmt;
    char nameBuffer[WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1];
    struct MIGRtpsGuid guidBuffer; /* the words in the machine's byte order */
    int64_t guidParameterLength;   /* always 16 */
    int64_t guidColumnLength;
    int64_t snValue;
    int64_t snColumnLength;
    int32_t intervalBufferLength;
    int32_t intervalBufferSize; /* maxIntervals x 8 */
    char *intervalBuffer;
    int64_t intervalParameterLength;
    int64_t intervalColumnLength;
    int64_t nameColumnLength;
    struct VRAKSequenceNumberIntervalList scratch1;
    struct VRAKSequenceNumberIntervalList scratch2;
    struct VRAKSequenceNumberIntervalList scratch3;
};

/* The highest quorum taken when maxRemoteReaders is not limited. */
#define WRITER_HISTORY_DURABLE_SUBSCRIPTION_QUORUM_MAX 1024

/* odbc and connection are those of the database history (both null
 * without persistence). With maxIntervals above 0 both must be given and
 * the table suffix must be a GUID's base-32 text, else null is returned.
 * A maxIntervals below 0 or above WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT
 * is refused (null). */
ORXDllExport struct WriterHistoryDurableSubscriptionManager *
WriterHistoryDurableSubscriptionManager_new(const struct WriterHistoryDurableSubscriptionManagerProperty *property,
                                            struct WriterHistoryVirtualWriterList *virtualWriterList,
                                            const char *tableSuffix, const struct DLDRIVEROdbc *odbc,
                                            DLDRIVERSqlHandle connection) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryDurableSubscriptionManager_delete(struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;

/* Names of 257 characters or more are refused (logged; null). */
ORXDllExport struct WriterHistoryDurableSubscription *
WriterHistoryDurableSubscriptionManager_findDurSub(struct WriterHistoryDurableSubscriptionManager *manager,
                                                   const char *name) ORX_NOEXCEPT;
/* An existing subscription takes the new quorum; its entries keep their
 * levels. A negative quorum is taken as 0 (nothing is ever acknowledged).
 * A quorum above maxRemoteReaders (above
 * WRITER_HISTORY_DURABLE_SUBSCRIPTION_QUORUM_MAX without that limit) could
 * never be reached and would allocate a level per reader: it is refused
 * (logged; null) and an existing subscription keeps its quorum.
 * The subscription is returned even when its own entry hits the virtual
 * writer limit. */
ORXDllExport struct WriterHistoryDurableSubscription *
WriterHistoryDurableSubscriptionManager_assertDurSub(struct WriterHistoryDurableSubscriptionManager *manager,
                                                     const char *name, int32_t quorum,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every virtual writer becomes changed. The recomputation restarts at the
 * subscription's successor when firstChangedDurSub was unset or at or
 * above it (below it, it stays); the last subscription in name order hands
 * that to its predecessor, so that the next updateDurAckState drops the
 * removed subscription's limit (unset only when none is left). Its rows
 * stay until syncDurSubWithDb. */
ORXDllExport void WriterHistoryDurableSubscriptionManager_removeDurSub(
    struct WriterHistoryDurableSubscriptionManager *manager, const char *name,
    struct WriterHistoryDurableSubscription *subscription) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryDurableSubscriptionVirtualWriter *
WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t *failReason,
    struct WriterHistoryDurableSubscription *subscription, const struct MIGRtpsGuid *virtualGuid,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void WriterHistoryDurableSubscriptionManager_deleteDurSubVirtualWriter(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) ORX_NOEXCEPT;
/* One interval (protocol acknowledgement) or a list (application
 * acknowledgement). Without subscription the reader's durable
 * subscription name picks it. 1 when the subscription is unknown, and when
 * its entry cannot be had for any reason but the virtual writer limit; 0
 * on that limit and when the quorum update or the write fails;
 * ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES (5) when the SN interval
 * pool cannot hold the update at its maximum (logged), the entry and its
 * levels then unchanged. An interval whose last SN is below its first
 * names no SN and changes nothing. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_updateDurSubAckState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    const struct WriterHistoryRemoteReader *reader, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumberInterval *interval, const struct VRAKSequenceNumberIntervalList *intervals,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 done, 0 failed, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES when the
 * SN interval pool could not hold the update: checked before any level
 * changes, so the levels stay as they were. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_updateDurSubQuorumState(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t *changed,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry, int32_t allLevels,
    const struct VRAKSequenceNumberInterval *interval,
    const struct VRAKSequenceNumberIntervalList *intervals) ORX_NOEXCEPT;
/* virtualGuid null: every virtual writer in durAckChangedList. 1 done;
 * on failure durAckSn of every virtual writer not yet finished is put back
 * (the walk lowers it as it goes), firstChangedDurSub stays set so that the
 * next call starts over, and the result is
 * ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES (5) when the SN interval pool
 * is at its maximum (logged), else 0. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_updateDurAckState(
    struct WriterHistoryDurableSubscriptionManager *manager, const struct MIGRtpsGuid *virtualGuid,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_updateDurSubAckSn(
    struct WriterHistoryDurableSubscription *subscription) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_initializeVirtualWriterQuorumList(
    struct WriterHistoryDurableSubscriptionManager *manager,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry, int32_t quorum) ORX_NOEXCEPT;
ORXDllExport void WriterHistoryDurableSubscriptionManager_finalizeVirtualWriterQuorumList(
    struct WriterHistoryDurableSubscriptionManager *manager,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) ORX_NOEXCEPT;

/* ---- Persistence (maxIntervals above 0) ---------------------------------- */

ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_createInsertDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_createUpdateDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;
/* byName 0: select one (name and GUID); 1: select by name. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t byName) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_createDeleteDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_createSelectAllDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;
/* Writes the entry's row (insert the first time, update afterwards). An
 * interval list longer than maxIntervals x 8 bytes fails (0) and leaves
 * persisted as it was. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_persistDurSubState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) ORX_NOEXCEPT;
/* Creates an entry for every row of the subscription's name. A row whose
 * virtual GUID is not 16 bytes, or that was cut to its buffer, fails the
 * call (0). */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_restoreDurSubState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 also without row. A row read back is checked before anything is taken
 * from it: a truncated value, an interval column whose length indicator is
 * SQL_NO_TOTAL, negative or above the buffer, a malformed interval list or
 * a negative last_proto_ack_sn fail the call (0) with the entry unchanged.
 * A row that the SN interval pool at its maximum cannot hold fails as
 * ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES (5), which
 * assertDurSubVirtualWriter passes on as its fail reason. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_restoreDurSubVirtualWriterState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) ORX_NOEXCEPT;
/* Deletes the rows of every name that has no subscription; raises
 * ackUpdateCount of every subscription that has rows. */
ORXDllExport int32_t WriterHistoryDurableSubscriptionManager_syncDurSubWithDb(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;
/* Drops the six statements (part of deletion). */
ORXDllExport void WriterHistoryDurableSubscriptionManager_freeStatements(
    struct WriterHistoryDurableSubscriptionManager *manager) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_plugin_DurableSubscriptionManager_h */
