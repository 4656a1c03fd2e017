/* The remote readers of one writer history and their application
 * acknowledgements.
 *
 * The manager counts how often each remote reader was asserted, keeps the
 * durable subscription a reader belongs to and, for readers that
 * acknowledge at application level, the virtual SNs each has acknowledged
 * per virtual writer. From these it keeps, per virtual writer of the
 * history's WriterHistoryVirtualWriterList, the SNs acknowledged by every
 * such reader (appAckIntervals) and those that the latest recomputation
 * added (appAckDifferentialIntervals), and per reader the first SN (in the
 * history's own numbering) it has not acknowledged.
 *
 *     m = WriterHistoryRemoteReaderManager_new(&property, vwList, NULL, &own, NULL, NULL, &nextSn);
 *     r = WriterHistoryRemoteReaderManager_assertRemoteReader(m, &why, &existed, &guid, NULL, 1);
 *     WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(m, &added, r, appAck, w);
 *     WriterHistoryRemoteReaderManager_updateAppAckState(m, &appAck->virtualGuid, w);
 *     ...
 *     WriterHistoryRemoteReaderManager_delete(m);   // before the virtual writer list
 *
 * Readers and entries are fed by peers, so every pool has a maximum: the
 * readers maxRemoteReaders, the per-virtual-writer entries maxVirtualWriters
 * per application-acknowledging reader, and the SN intervals a bound derived
 * from maxSamples per interval list (see WriterHistoryRemoteReaderManager_new).
 * A pool at its maximum fails the operation that needed it.
 *
 * Nothing locks: the owning history serialises every call.
 */
#ifndef writer_history_common_plugin_RemoteReaderManager_h
#define writer_history_common_plugin_RemoteReaderManager_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

/* Longest durable subscription name (characters). */
#define WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX 256

ORX_EXTERN_C_BEGIN

struct MIGRtpsAppAckPerVirtualWriter;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryVirtualWriter;
struct WriterHistoryVirtualWriterList;

/* Sizing; -1 is "no limit" for the maxima. */
struct WriterHistoryRemoteReaderManagerProperty {
    int32_t initialRemoteReaders;
    int32_t maxRemoteReaders;
    int32_t maxAppAckRemoteReaders;
    int32_t maxVirtualWriters;
    int32_t maxSamples;
};

struct WriterHistoryRemoteReader {
    struct MIGRtpsGuid guid; /* key */
    int32_t hasDurSubName;
    int32_t referenceCount; /* asserts not matched by removals; never below INT32_MIN */
    char durSubName[WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1];
    int32_t isAppAckReader;
    struct VRAKSkiplist virtualWriterList; /* of WriterHistoryRemoteReaderVirtualWriter */
    struct VRAKSequenceNumber firstNonAppAckSn;
    struct VRAKSequenceNumber reportedFirstNonAppAckSn; /* kept by the histories */
    DLDRIVERSqlHandle selectSampleStmt;                 /* the database history's; dropped on removal */
    int32_t selectSampleStmtState;
    struct VRAKSequenceNumber selectSampleStmtSn;
    /* Kept by the in-memory history: the highest protocol acknowledgement
     * of this durable reader that arrived while a sample iteration was
     * open, and its session. */
    int32_t hasPendingProtocolAck;
    int32_t pendingProtocolAckSessionId;
    struct VRAKSequenceNumber pendingProtocolAckSn;
};

struct WriterHistoryRemoteReaderVirtualWriter {
    struct MIGRtpsGuid virtualGuid; /* key */
    struct VRAKSequenceNumberIntervalList ackedIntervals;
    int32_t changed;                            /* ackedIntervals grew since firstNonAppAckSn was computed */
    struct VRAKSequenceNumber firstNonAppAckSn; /* zero: not known yet */
    struct VRAKSequenceNumberIntervalList prefixAckIntervals;
    uint64_t appAckVersion;
    struct WriterHistoryVirtualWriter *virtualWriter;
};

struct WriterHistoryRemoteReaderManager {
    struct VRAKSkiplistDescription appAckListAllocator;
    struct VRAKSkiplistDescription remoteReaderListAllocator;
    struct VRAKFastBufferPool *remoteReaderPool;
    struct VRAKFastBufferPool *remoteReaderVirtualWriterPool;
    struct VRAKSkiplistDescription virtualWriterListAllocator;
    struct VRAKFastBufferPool *intervalPool;
    struct VRAKSkiplistDescription intervalNodeAllocator;
    uint32_t allocatorsReady; /* bits: 1 appAck, 2 reader, 4 virtual writer, 8 interval */
    struct VRAKSkiplist remoteReaderList;
    struct VRAKSkiplist appAckRemoteReaderList;
    struct WriterHistoryRemoteReader *firstChangedRemoteReader;
    struct WriterHistoryVirtualWriterList *virtualWriterList; /* borrowed */
    int32_t durSubRemoteReaderCount;
    struct MIGRtpsGuid ownVirtualGuid;
    const char *tableSuffix;         /* borrowed; null in memory */
    const struct DLDRIVEROdbc *odbc; /* borrowed; null in memory */
    DLDRIVERSqlHandle connection;    /* the history's autocommit connection */
    DLDRIVERSqlHandle getSnFromVirtualInfoStmt;
    int64_t snColumn;
    int64_t snColumnLength;
    int64_t virtualSnParameter;
    int64_t guidParameterLength;      /* always 16 */
    struct MIGRtpsGuid guidParameter; /* big-endian words */
    int32_t noOwnSample;
    const struct VRAKSequenceNumber *nextSnRef; /* borrowed */
    struct VRAKSequenceNumberIntervalList appAckNewIntervals;
    struct VRAKSequenceNumberIntervalList appAckMessageIntervals;
};

/* odbc and connection are those of the database history (both null in
 * memory); the table suffix must then be a GUID's base-32 text, else null
 * is returned. */
ORXDllExport struct WriterHistoryRemoteReaderManager *
WriterHistoryRemoteReaderManager_new(const struct WriterHistoryRemoteReaderManagerProperty *property,
                                     struct WriterHistoryVirtualWriterList *virtualWriterList, const char *tableSuffix,
                                     const struct MIGRtpsGuid *ownVirtualGuid, const struct DLDRIVEROdbc *odbc,
                                     DLDRIVERSqlHandle connection,
                                     const struct VRAKSequenceNumber *nextSnRef) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryRemoteReaderManager_delete(struct WriterHistoryRemoteReaderManager *manager) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryRemoteReaderManager_createGetSnFromVirtualInfoStatement(
    struct WriterHistoryRemoteReaderManager *manager) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryRemoteReader *
WriterHistoryRemoteReaderManager_findRemoteReader(struct WriterHistoryRemoteReaderManager *manager,
                                                  const struct MIGRtpsGuid *guid, int32_t appAckList) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryRemoteReader *WriterHistoryRemoteReaderManager_assertRemoteReader(
    struct WriterHistoryRemoteReaderManager *manager, int32_t *failReason, int32_t *existed,
    const struct MIGRtpsGuid *guid, const char *durSubName, int32_t isAppAckReader) ORX_NOEXCEPT;
/* Removing an application-acknowledging reader at or below
 * firstChangedRemoteReader makes its successor the first changed reader;
 * the last reader in GUID order hands that to its predecessor instead, so
 * that the next updateAppAckState drops the removed reader's limit on the
 * intersection (null only when no reader is left). */
ORXDllExport void WriterHistoryRemoteReaderManager_removeRemoteReader(struct WriterHistoryRemoteReaderManager *manager,
                                                                      const struct MIGRtpsGuid *guid,
                                                                      struct WriterHistoryRemoteReader *reader,
                                                                      int32_t force) ORX_NOEXCEPT;
/* A value read back from the database that is not an SN (below 1, or a
 * truncated or malformed column) is logged and leaves the entry's cached
 * value as it was. */
ORXDllExport int32_t WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(
    struct WriterHistoryRemoteReaderManager *manager, struct WriterHistoryRemoteReader *reader) ORX_NOEXCEPT;
/* An interval of the AppAck whose last SN is below its first is skipped
 * (logged): it names no SN. The interval pool at its maximum fails the call
 * (0) with the reader's lists as far as they got. */
ORXDllExport int32_t WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(
    struct WriterHistoryRemoteReaderManager *manager, struct VRAKSequenceNumberIntervalList **newIntervals,
    struct WriterHistoryRemoteReader *reader, struct MIGRtpsAppAckPerVirtualWriter *appAck,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryRemoteReaderManager_updateAppAckState(
    struct WriterHistoryRemoteReaderManager *manager, const struct MIGRtpsGuid *virtualGuid,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryRemoteReaderVirtualWriter *
WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter(struct WriterHistoryRemoteReaderManager *manager,
                                                                 int32_t *failReason,
                                                                 struct WriterHistoryRemoteReader *reader,
                                                                 const struct MIGRtpsGuid *virtualGuid,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryRemoteReaderVirtualWriter *
WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(struct WriterHistoryRemoteReader *reader,
                                                               const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT;
ORXDllExport void WriterHistoryRemoteReaderManager_deleteRemoteReaderVirtualWriter(
    struct WriterHistoryRemoteReaderManager *manager, struct WriterHistoryRemoteReader *reader,
    struct WriterHistoryRemoteReaderVirtualWriter *entry) ORX_NOEXCEPT;

/* The pool maxima derived from the property (-1: no limit): entries
 * (readers that acknowledge at application level x virtual writers) and
 * SN intervals (2 x maxSamples + 2 per list, two lists per entry and the
 * two scratch lists). Products are computed in 64 bits and capped. */
ORXDllExport int32_t WriterHistoryRemoteReaderManager_getEntryMaximum(
    const struct WriterHistoryRemoteReaderManagerProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryRemoteReaderManager_getIntervalMaximum(
    const struct WriterHistoryRemoteReaderManagerProperty *property) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_plugin_RemoteReaderManager_h */
