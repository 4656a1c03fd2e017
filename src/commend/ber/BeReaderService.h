/* The best-effort reader service's records and its receive path.
 *
 * For every pair of a local reader and a matched remote writer the service
 * keeps the last sequence number received; newer DATA kinds are delivered,
 * older ones counted as duplicates, the samples skipped over reported lost
 * (unless the reader accepts out-of-order samples: then an interval list of
 * accepted numbers replaces the ordering rule). DATA_FRAG kinds are
 * reassembled in the pair's fragmented sample table; GAP moves the writer
 * on; the heartbeats are signs of life only. Nothing is sent back.
 *
 * Receive-path behaviour a caller may rely on beyond the plain rules:
 * - A sequence-number difference that is negative (a DATA_SESSION or a
 *   DATA_BATCH whose first number lies at or below what the pair already
 *   passed, a GAP that starts below it) reports no loss, never a wrapped
 *   count of about four billion.
 * - A GAP that moves the writer on purges every partial sample numbered up to
 *   its last sequence number from the pair's table, whether or not it reports
 *   a loss: those samples can no longer be delivered.
 * - Likewise, without out-of-order acceptance, a newer DATA kind purges every
 *   partial sample numbered up to its sequence number, whether or not it
 *   reports a loss: their later fragments are older than the last number
 *   received and would be dropped, so the entries would only hold table
 *   space until evicted. The reliable reader prunes its table below its
 *   window's base the same way.
 * - A GAP whose gapStart is below 1 or whose list's base lies below gapStart
 *   breaks the validity rule of the reliable reader and is dropped as it
 *   drops it: with a warning, before it is counted or changes anything.
 * - A HEARTBEAT_BATCH without the liveliness flag whose first sequence
 *   number is below 1 or whose last is below first - 1 (or whose body cannot
 *   hold the two) is dropped and does not set batchReceived, as the
 *   reliable reader drops it before it enters batch mode. Liveliness
 *   heartbeats are checked by neither reader.
 * - A DATA_FRAG whose body is shorter than its fragments is used only when the
 *   fragments are the sample's last ones and the body holds all the sample has
 *   left; otherwise it is dropped and counted as a dropped fragment.
 */
#ifndef commend_ber_BeReaderService_h
#define commend_ber_BeReaderService_h

#include <stdint.h>

#include "commend/anonr/ReaderTables.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/ReaderStatistics.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/common/AliasList.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

#define COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX
/* Window of the out-of-order accepted-number list. */
#define COMMEND_BE_READER_ACCEPTED_WINDOW 256

ORX_EXTERN_C_BEGIN

struct COMMENDFragmentedSampleTable;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKSequenceNumberIntervalList;
struct VRAKSkiplistDescription;
struct VRAKWorker;

/* Read-only area of a local reader. */
struct COMMENDBeReaderRO {
    struct COMMENDLocalReaderRO localReader;
    const struct COMMENDReaderActivityListener *activityListener;
    struct VRAKExclusiveArea *recordExclusiveArea;
    struct ORXNetioAliasList aliasList;
    struct VRAKFastBufferPool *intervalPool;             /* or null */
    struct VRAKSkiplistDescription *skiplistDescription; /* or null */
    int32_t outOfOrderAcceptance;
};

/* Read-write area of a local reader. */
struct COMMENDBeReaderRW {
    struct COMMENDLocalReaderRW localReader; /* its statistics point at localReaderStatistics */
    int32_t secure;                          /* only protected submessages are accepted */
    struct COMMENDLocalReaderStatistics localReaderStatistics;
};

struct COMMENDBeRemoteWriterKey {
    uint32_t readerObjectId;
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t objectId;
};

/* Read-only area of a pair; handed to every listener call. */
struct COMMENDBeRemoteWriterRO {
    unsigned char remoteWriterInfo[COMMEND_REMOTE_WRITER_INFO_SIZE];
    struct COMMENDFragmentedSampleTable *fragmentedSampleTable; /* null without reassembly */
    unsigned char activityInfo[COMMEND_ACTIVITY_INFO_SIZE];
};

/* Read-write area of a pair. */
struct COMMENDBeRemoteWriterRW {
    struct COMMENDMatchedPublicationStatistics *statistics;   /* -> matchedPublicationStatistics */
    const struct COMMENDReaderSampleListener *sampleListener; /* null: being removed */
    struct ORXNtpTime lossStartTime;
    const struct COMMENDReaderActivityListener *activityListener; /* null without activity information */
    struct VRAKSequenceNumber lastReceivedSn;                     /* zero: none yet */
    struct VRAKSequenceNumber lastReceivedSampleSn;               /* the batch's last sample for DATA_BATCH */
    int32_t batchReceived;
    uint32_t lastHeartbeatCount;
    struct VRAKWeakReference entryports[COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX];
    int32_t entryportCount;
    struct VRAKSequenceNumberIntervalList *acceptedSnList; /* with outOfOrderAcceptance */
    struct COMMENDMatchedPublicationStatistics matchedPublicationStatistics;
    /* The address the writer's samples come from, and the DATA, DATA_FRAG
     * and GAP submessages dropped because their sequence number jumped far
     * ahead from another address (MIGInterpreter_admitSequenceNumber). */
    struct MIGInterpreterCountSource dataSource;
    uint64_t foreignJumpDropCount;
};

/* The best-effort reader property: the local-reader part every reader
 * property starts with, then the best-effort reader's own switches. */
struct COMMENDBeReaderServiceReaderProperty {
    struct COMMENDLocalReaderProperty localReader;
    int32_t outOfOrderAcceptance; /* out-of-order samples are delivered, each once */
    int32_t secure;               /* only protected submessages are accepted */
};

/* Growth of one table: initial, maximal and increment record counts, then
 * the hash bucket count (the remote writers of one reader share a bucket). */
struct COMMENDBeReaderServiceTableSettings {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
    int32_t bucketCount;
};

struct COMMENDBeReaderServiceTableProperty {
    struct COMMENDBeReaderServiceTableSettings reader;
    struct COMMENDBeReaderServiceTableSettings remoteWriter;
};

#define COMMEND_BE_READER_SERVICE_TABLE_SETTINGS_DEFAULT                                                               \
    {                                                                                                                  \
        16, -1, -1, 1                                                                                                  \
    }

/* The service: the reader-service slots and members, then the interpreter
 * listener its remote writers are registered with, and its two tables (by
 * reference, and themselves for the receive path's reopens). */
struct COMMENDBeReaderService {
    struct COMMENDReaderService base; /* first member */
    struct MIGInterpreterListener listener;
    struct VRAKWeakReference readerTable;
    struct VRAKWeakReference remoteWriterTable;
    struct COMMENDReaderTablesObjects tableObjects;
};

/* What one submessage is handled against: the reader's areas and the pair's,
 * all entered by the caller under the reader's record exclusive area. */
struct COMMENDBeReaderReceiveTarget {
    const struct COMMENDBeReaderRO *reader;
    struct COMMENDBeReaderRW *readerState;
    const struct COMMENDBeRemoteWriterKey *key;
    const struct COMMENDBeRemoteWriterRO *remoteWriter;
    struct COMMENDBeRemoteWriterRW *remoteWriterState;
};

/* Handles the submessage the context holds for the pair (the interpreter's
 * submessage size, header included, counts as its bytes). Never fails
 * towards the caller: what cannot be used is dropped with a log line (and,
 * for fragments, a dropped-fragment count). */
ORXDllExport void COMMENDBeReaderService_processSubmessage(const struct COMMENDBeReaderReceiveTarget *target,
                                                           struct MIGInterpreterContext *context,
                                                           const struct ORXNtpTime *receptionTime,
                                                           int32_t submessageSize,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* database, facade (its interpreter, clock and entry-port slots are used),
 * tableProperty or null (defaults), the tables' exclusive area. Null on
 * failure (logged). */
ORXDllExport struct COMMENDBeReaderService *
COMMENDBeReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                           const struct COMMENDBeReaderServiceTableProperty *tableProperty,
                           struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A remote writer asserted with more entry-port locators than a pair holds
 * (16) gets the first 16 (logged); the others are ignored. */
ORXDllExport int32_t COMMENDBeReaderService_assertRemoteWriter(struct COMMENDReaderService *service,
                                                               uint32_t readerObjectId,
                                                               const struct MIGRtpsGuid *remoteWriterGuid,
                                                               const void *remoteWriterInfo, const void *activityInfo,
                                                               const struct COMMENDEntryportLocatorList *locatorList,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The interpreter's call for a submessage of a registered remote writer. */
ORXDllExport int32_t COMMENDBeReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                                         struct MIGInterpreterContext *context,
                                                         const struct ORXNtpTime *receptionTime,
                                                         const struct MIGInterpreterListenerStorage *storage,
                                                         int32_t submessageSize,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_ber_BeReaderService_h */
