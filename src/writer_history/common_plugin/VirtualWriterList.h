/* The virtual writers of one writer history.
 *
 * A sample is stored under the writer's own identity (own virtual GUID, its
 * SN) and, when the writer re-publishes it for another writer, under that
 * writer's identity (virtual GUID, virtual SN). Each identity is a
 * WriterHistoryVirtualWriter: its range of virtual SNs, and the SNs that the
 * application-acknowledging readers and the durable subscriptions have
 * acknowledged.
 *
 * Two kinds of list:
 * - in memory: every sample is recorded as a WriterHistoryVirtualSample in
 *   the virtual writer's skiplists;
 * - database: no sample is recorded; a range is read from the history's
 *   sample table "WS<suffix>" (columns sn, virtual_guid as four big-endian
 *   words, virtual_sn) through four prepared statements when the virtual
 *   writer waits in refreshList.
 *
 *     list = WriterHistoryVirtualWriterList_new(1, 0, &writerGuid, &ownGuid, NULL, ...);
 *     WriterHistoryVirtualWriterList_addVirtualSample(list, &vs, &sn, &vsn, &guid, 0, 0, rec, w);
 *     WriterHistoryVirtualWriterList_removeVirtualSample(list, &guid, &vsn, vs, w);
 *     WriterHistoryVirtualWriterList_delete(list);
 *
 * Nothing here locks: the history that owns the list (and its remote reader
 * and durable subscription managers) serialises every call.
 */
#ifndef writer_history_common_plugin_VirtualWriterList_h
#define writer_history_common_plugin_VirtualWriterList_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/WriterInfoList.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
/* Fail reasons are the plug-in result codes 0 (OK), 2 (error) and 5 (out of resources). */
#include "writer_history/common/WriterHistoryPlugin.h"

/* virtualWriterInfoMode that keeps retired virtual writers announced. */
#define WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN 2

/* Text buffer of one formatted statement, terminator included. */
#define WRITER_HISTORY_SQL_STATEMENT_SIZE 1024

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryVirtualWriter;

/* A virtual writer's identity and its last virtual SN. */
struct ZEPH_WriterHistory_OriginalWriterInfo {
    struct MIGRtpsGuid virtualGuid;
    struct VRAKSequenceNumber lastVirtualSn;
};

/* The part of the history listener the list calls: onVirtualWriterEmpty,
 * when a virtual writer loses its last sample (may be null). */
struct WriterHistoryVirtualWriterListListener {
    void *context;
    void (*onVirtualWriterEmpty)(const struct WriterHistoryVirtualWriterListListener *listener,
                                 const struct ZEPH_WriterHistory_OriginalWriterInfo *info, struct VRAKWorker *worker);
};

/* One sample under one identity. virtualSn first: the sample lists are
 * searched with a VRAKSequenceNumber key. */
struct WriterHistoryVirtualSample {
    struct VRAKSequenceNumber virtualSn;
    struct VRAKSequenceNumber sn; /* the writer's own SN of the sample */
    struct WriterHistoryVirtualWriter *virtualWriter;
    void *historySample; /* the history's record; opaque here */
};

/* The announced range. The writer-info record's four SNs are, in order,
 * the first virtual SN (lastReceivedVirtualSn), the last virtual SN
 * (lastAvailableVirtualSn), the first SN (lastReceivedRtpsSn) and the last
 * SN (lastAvailableRtpsSn): the order HEARTBEAT_VIRTUAL carries them in. */
struct WriterHistoryVirtualWriterInfo {
    struct MIGRtpsVirtualWriterInfo info; /* first: its node links the list's info list */
    struct WriterHistoryVirtualWriter *owner;
};

#define WHVW_FIRST_VIRTUAL_SN(vw) ((vw)->info.info.lastReceivedVirtualSn)
#define WHVW_LAST_VIRTUAL_SN(vw) ((vw)->info.info.lastAvailableVirtualSn)
#define WHVW_FIRST_SN(vw) ((vw)->info.info.lastReceivedRtpsSn)
#define WHVW_LAST_SN(vw) ((vw)->info.info.lastAvailableRtpsSn)

/* virtualGuid first: the skiplist of the list and the readers' lists are
 * searched with a MIGRtpsGuid key (MIGRtpsGuid_compareFunction order). */
struct WriterHistoryVirtualWriter {
    struct MIGRtpsGuid virtualGuid;
    struct VRAKInlineListNode refreshNode;               /* in refreshList (database lists) */
    struct VRAKInlineListUserDataNode appAckChangedNode; /* userData: this record */
    struct VRAKInlineListUserDataNode durAckChangedNode; /* userData: this record */
    int64_t sampleCount;
    struct VRAKSkiplist sampleList;       /* in memory: every sample, by virtual SN */
    struct VRAKSkiplist appAckSampleList; /* in memory: samples not application-acknowledged when added */
    struct VRAKSkiplist durAckSampleList; /* in memory: samples not durably acknowledged when added */
    struct WriterHistoryVirtualWriterInfo info;
    int32_t appAckChanged; /* set exactly while in appAckChangedList (until the history clears it) */
    uint64_t appAckVersion;
    struct VRAKSequenceNumberIntervalList appAckTemporalIntervals;
    struct VRAKSequenceNumberIntervalList appAckCurrentIntervals;
    struct VRAKSequenceNumberIntervalList appAckIntervals; /* acknowledged by every reader */
    struct VRAKSequenceNumberIntervalList appAckDifferentialIntervals;
    struct VRAKSequenceNumber previousDurAckSn;
    struct VRAKSequenceNumber durAckSn;
    int32_t durAckChanged;
    struct VRAKSequenceNumberIntervalList durAckTemporalIntervals;
    struct VRAKSequenceNumberIntervalList durAckCurrentIntervals;
    struct VRAKSequenceNumberIntervalList durAckIntervals;
    struct VRAKSequenceNumberIntervalList durAckDifferentialIntervals;
    struct VRAKSkiplist *searchList;     /* the sample list searched last */
    struct VRAKSkiplistNode *searchNode; /* where that search stopped */
};

struct WriterHistoryVirtualWriterList {
    struct VRAKSkiplistDescription virtualSampleNodeAllocator; /* in memory */
    int32_t virtualSampleNodeAllocatorReady;
    struct VRAKFastBufferPool *virtualSamplePool; /* in memory */
    struct VRAKFastBufferPool *virtualWriterPool; /* at most max_virtual_writers */
    int32_t inMemory;
    int32_t virtualWriterInfoMode;
    struct MIGRtpsGuid ownVirtualGuid;
    struct WriterHistoryVirtualWriter *ownVirtualWriter;
    int32_t skiplistReady;
    struct VRAKSkiplistDescription virtualWriterNodeAllocator;
    int32_t virtualWriterNodeAllocatorReady;
    struct VRAKSkiplist virtualWriters;
    struct MIGRtpsWriterInfo writerInfo;
    struct VRAKInlineList virtualWriterInfoList; /* of WriterHistoryVirtualWriterInfo */
    struct VRAKInlineList refreshList;           /* of refreshNode */
    struct VRAKInlineList appAckChangedList;     /* of appAckChangedNode */
    struct VRAKInlineList durAckChangedList;     /* of durAckChangedNode */
    const char *tableSuffix;                     /* borrowed; database lists */
    const struct DLDRIVEROdbc *odbc;             /* borrowed; database lists */
    DLDRIVERSqlHandle connection;                /* the history's autocommit connection */
    struct MIGRtpsGuid guidParameter;            /* big-endian words */
    DLDRIVERSqlHandle minVirtualSnStmt;
    DLDRIVERSqlHandle maxVirtualSnStmt;
    DLDRIVERSqlHandle minSnStmt;
    DLDRIVERSqlHandle maxSnStmt;
    int64_t minimumValue;
    int64_t maximumValue;
    int64_t guidParameterLength; /* always 16 */
    int64_t minimumLength;
    int64_t maximumLength;
    int64_t minimumSnLength;
    struct VRAKFastBufferPool *intervalPool;
    struct VRAKSkiplistDescription intervalNodeAllocator;
    int32_t intervalNodeAllocatorReady;
    int32_t appAckEnabled;
    int32_t durableSubscriptionsEnabled;
    struct WriterHistoryVirtualWriterListListener listener;
};

/* Creation. odbc and connection name the driver table and the autocommit
 * connection of a database list (both null for an in-memory list); the
 * table suffix must be the 28-character base-32 form of a GUID, anything
 * else is refused (null) before any statement text is made. The
 * connection stands in for the ODBC plug-in record: the list uses only
 * these two of it. */
ORXDllExport struct WriterHistoryVirtualWriterList *WriterHistoryVirtualWriterList_new(
    int32_t inMemory, int32_t virtualWriterInfoMode, const struct MIGRtpsGuid *writerGuid,
    const struct MIGRtpsGuid *ownVirtualGuid, const char *tableSuffix, int32_t maxSamples, int32_t initSamples,
    int32_t initVirtualWriters, int32_t maxVirtualWriters, const struct DLDRIVEROdbc *odbc,
    DLDRIVERSqlHandle connection, int32_t appAckEnabled, int32_t durableSubscriptionsEnabled,
    const struct WriterHistoryVirtualWriterListListener *listener) ORX_NOEXCEPT;
ORXDllExport void WriterHistoryVirtualWriterList_delete(struct WriterHistoryVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_createSelectVirtualWriterInfoStatement(
    struct WriterHistoryVirtualWriterList *list) ORX_NOEXCEPT;

ORXDllExport struct WriterHistoryVirtualWriter *WriterHistoryVirtualWriterList_assertVirtualWriter(
    struct WriterHistoryVirtualWriterList *list, int32_t *failReason, int32_t *existed,
    const struct MIGRtpsGuid *virtualGuid, int64_t sampleCount, const struct VRAKSequenceNumber *firstVirtualSn,
    const struct VRAKSequenceNumber *lastVirtualSn, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryVirtualWriter *
WriterHistoryVirtualWriterList_findVirtualWriter(struct WriterHistoryVirtualWriterList *list,
                                                 const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryVirtualSample *
WriterHistoryVirtualWriter_findVirtualSample(struct WriterHistoryVirtualWriter *virtualWriter, int32_t appAckList,
                                             int32_t durAckList, const struct VRAKSequenceNumber *virtualSn,
                                             int32_t *found) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_addVirtualSample(
    struct WriterHistoryVirtualWriterList *list, struct WriterHistoryVirtualSample **virtualSample,
    const struct VRAKSequenceNumber *sn, const struct VRAKSequenceNumber *virtualSn,
    const struct MIGRtpsGuid *virtualGuid, int32_t isAppAck, int32_t isDurAck, void *historySample,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_removeVirtualSample(
    struct WriterHistoryVirtualWriterList *list, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumber *virtualSn, struct WriterHistoryVirtualSample *virtualSample,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_removeVirtualSampleWithOriginalIdentity(
    struct WriterHistoryVirtualWriterList *list, const struct VRAKSequenceNumber *sn,
    const struct MIGRtpsGuid *originalVirtualGuid, const struct VRAKSequenceNumber *originalVirtualSn,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Reads the ranges of the virtual writers waiting in refreshList (or only
 * virtualWriter). A value read back that is not a sequence number (below 1,
 * or a MAX below the MIN) is refused: the range stays as it was, the
 * virtual writer stays queued and an error is logged. */
ORXDllExport void
WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(struct WriterHistoryVirtualWriterList *list,
                                                        struct WriterHistoryVirtualWriter *virtualWriter,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryVirtualWriterList_markAllForRefresh(struct WriterHistoryVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_isSampleAppAck(struct WriterHistoryVirtualWriterList *list,
                                                                   struct WriterHistoryVirtualWriter *virtualWriter,
                                                                   const struct MIGRtpsGuid *virtualGuid,
                                                                   const struct VRAKSequenceNumber *virtualSn,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryVirtualWriterList_isSampleDurAck(struct WriterHistoryVirtualWriterList *list,
                                                                   struct WriterHistoryVirtualWriter *virtualWriter,
                                                                   const struct MIGRtpsGuid *virtualGuid,
                                                                   const struct VRAKSequenceNumber *virtualSn,
                                                                   const struct VRAKSequenceNumber *sn,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A database value that is not a sequence number fails (0). */
ORXDllExport int32_t WriterHistoryVirtualWriterList_getLastVirtualSn(struct WriterHistoryVirtualWriterList *list,
                                                                     struct WriterHistoryVirtualWriter *virtualWriter,
                                                                     struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* The caller frees *array with ORXOsapiHeap_freeArray. */
ORXDllExport int32_t WriterHistoryVirtualWriterList_getOriginalWriterInfoArray(
    struct WriterHistoryVirtualWriterList *list, int32_t *count,
    struct ZEPH_WriterHistory_OriginalWriterInfo **array) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryVirtualWriterList_removeVirtualWriterInfo(struct WriterHistoryVirtualWriterList *list, int32_t *removed,
                                                       struct WriterHistoryVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryVirtualWriterList_deleteVirtualWriter(struct WriterHistoryVirtualWriterList *list,
                                                   struct WriterHistoryVirtualWriter *virtualWriter) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_plugin_VirtualWriterList_h */
