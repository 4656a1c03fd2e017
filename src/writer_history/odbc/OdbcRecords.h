/* The in-memory instance and sample records of the durable writer history,
 * the row buffers that every prepared statement of a history is bound to,
 * the column encodings, and the copies between records and row buffers.
 *
 *     WriterHistoryOdbcRowBuffers_initialize(history);    // at history creation
 *     WriterHistoryOdbcPlugin_copyToODBCSample(history, sample);
 *     ... WriterHistoryOdbcPlugin_execute(history, insertSampleStmt) ...
 *     ... SQLFetch(selectSampleIterationStmt) ...
 *     WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(history);
 *     WriterHistoryOdbcPlugin_copyFromODBCSample(history, sample, worker);
 *     WriterHistoryOdbcRowBuffers_finalize(history);      // at teardown
 *
 * Row buffers hold values in their column encoding: key hashes with their
 * length in network byte order (the 20 bytes of a MIGRtpsKeyHash are the
 * BINARY(20) column), GUID words in network byte order, SNs and times
 * packed into 64-bit values. A fetched row is outside input (whoever can
 * write the database file can store anything): the copies from the row
 * buffers check every length indicator with WriterHistoryOdbc_checkColumnLength
 * against the buffer it describes, a key hash to be 20 bytes carrying the
 * length 16, and the small enumerations to be in range, all before the
 * record is changed.
 *
 * Everything here runs inside the history's operations, under the writer's
 * exclusive area; nothing locks.
 */
#ifndef writer_history_odbc_OdbcRecords_h
#define writer_history_odbc_OdbcRecords_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "writer_history/session/SessionManager.h"

/* Encapsulations a durable history keeps columns for. */
#define WRITER_HISTORY_ODBC_ENCAPSULATION_MAX 4
/* Bytes of a key hash column (16 value bytes, 32-bit length) and of a GUID
 * column. */
#define WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE 20
#define WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE 16

/* Sample states (column sample_state). */
#define WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP 1
#define WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED 2
#define WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED 3
#define WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE 4
#define WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE 5 /* never stored */
/* Sample kinds (column kind). */
#define WRITER_HISTORY_ODBC_KIND_WRITE 0
#define WRITER_HISTORY_ODBC_KIND_UNREGISTER 1
#define WRITER_HISTORY_ODBC_KIND_DISPOSE 2
#define WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER 3
#define WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET 4

/* The packed forms of the infinite and invalid times. */
#define WRITER_HISTORY_ODBC_TIME_INFINITE ((int64_t)0xFFFFFFFFFFFFFFFEull)
#define WRITER_HISTORY_ODBC_TIME_INVALID ((int64_t)0xFFFFFFFFFFFFFFFFull)

/* The four GUID columns of a sample, in their column order. */
#define WRITER_HISTORY_ODBC_GUID_VIRTUAL 0
#define WRITER_HISTORY_ODBC_GUID_SOURCE 1
#define WRITER_HISTORY_ODBC_GUID_RELATED_SOURCE 2
#define WRITER_HISTORY_ODBC_GUID_RELATED_READER 3
#define WRITER_HISTORY_ODBC_GUID_COUNT 4

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryOdbc;
struct WriterHistoryOdbcSampleInfo;

/* An intrusive list link that names the record it belongs to. */
struct WriterHistoryOdbcListLink {
    struct WriterHistoryOdbcListLink *next;
    struct WriterHistoryOdbcListLink *previous;
    void *owner;
    void *list; /* the list the link is on; null: none */
};

/* The record begins with the fields of the writer-history driver's instance
 * record, in its order (keyHash to disposed): the driver reads and writes
 * them through its own view of the record (key data, instance SN,
 * registered and not-alive flags), so that prefix must keep its layout. */
struct WriterHistoryOdbcInstance {
    struct MIGRtpsKeyHash keyHash;   /* in a row buffer: length in network order */
    struct VRAKBuffer inlineKeyData; /* the descriptor of a single encapsulation */
    struct ORXNtpTime lastSourceTimestamp;
    struct VRAKSequenceNumber instanceSn; /* when instances are ordered by SN */
    struct VRAKBuffer *keyData;           /* one per encapsulation */
    uint32_t *driverSessionIds;           /* the driver's; cleared at set-up */
    int32_t driverSessionIdCount;
    int32_t registered;
    int32_t disposed;
    int32_t driverValue;
    int32_t nonReclaimableCount;
    int32_t loanCount;
    uint32_t sampleCount;
    int32_t cachedSampleCount;
    int32_t deletedRowCount;
    int32_t sampleLoanCount;
    int32_t rowExists;
    int64_t nextDeadlineSec;
    int64_t nextDeadlineFrac;
    struct WriterHistoryOdbcSampleInfo *sampleInfoFirst;
    struct WriterHistoryOdbcSampleInfo *sampleInfoLast;
    int32_t sampleInfoCount;
    struct WriterHistoryOdbcListLink orderedLink;
    struct WriterHistoryOdbcListLink emptyLink;
    struct ORXNtpTime disposeTime;
    struct ORXNtpTime aliveTime;
    struct WriterHistoryOdbcSampleInfo *durabilityDepthStart;
    int32_t durabilityDepthCount;
};

/* A sample of the durable history. It begins with the writer-history
 * sample the driver reads (header: SN, source and sample time, key hash,
 * kind, coherent set and priority through headerExtra, inline QoS), which
 * WriterHistoryOdbcSample_fillHeader fills from the fields below wherever
 * a record is made or read from a row. The header has no block parts and
 * keeps its serialized data by pointer, so the pointer standing right after
 * it, serializedData, is the one the driver's accessor reads. The driver
 * writes the payloads into those items and its inline QoS into the
 * record's protocol-parameters buffer (the header's inlineQos), whose
 * length WriterHistoryOdbcSample_takeInlineQos takes back. */
struct WriterHistoryOdbcSample {
    struct ZEPH_WriterHistory_Sample header;
    struct ZEPH_WriterHistory_SerializedData *serializedData; /* one per encapsulation */
    struct ZEPH_WriterHistory_SampleExtra headerExtra;
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber driverSn; /* set to sn for a new sample */
    struct VRAKSequenceNumber setFirstSn;
    struct VRAKSequenceNumber groupSetFirstSn;
    struct MIGRtpsKeyHash keyHash; /* in a row buffer: length in network order */
    struct ORXNtpTime sourceTimestamp;
    uint8_t identity[16]; /* no column */
    struct ORXNtpTime deadline;
    int32_t priority;
    int32_t protocolParametersLength;
    char *protocolParameters;
    struct VRAKFastBufferPool *protocolParametersPool;
    int32_t bitmap;
    int8_t flags;
    int32_t kind;
    int32_t coherentSetSampleCount;
    int32_t clearedAtSetUp;
    struct MIGRtpsGuid virtualGuid; /* in a row buffer: words in network order */
    struct VRAKSequenceNumber virtualSn;
    int32_t loanCount;
    struct WriterHistoryOdbcInstance *instance;
    uint8_t sampleState;
    uint8_t isAppAck;
    uint8_t isDurAck;
    int64_t writerTimestampSec;
    uint32_t writerTimestampFrac;
    int32_t rowExists;
    /* The changeable fields as last written. */
    int8_t storedFlags;
    int32_t storedProtocolParametersLength;
    char *storedProtocolParameters;
    int32_t storedBitmap;
    int32_t inCache;
    int32_t statusInfoFlags;
    struct MIGRtpsGuid sourceGuid; /* in a row buffer: words in network order */
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid relatedReaderGuid;
};

struct WriterHistoryOdbcSampleInfo {
    struct WriterHistoryOdbcInstance *list;
    struct WriterHistoryOdbcSampleInfo *next;
    struct WriterHistoryOdbcSampleInfo *previous;
    struct VRAKSequenceNumber sn;
    int32_t kind;
    int64_t writerTimestampSec;
    int64_t writerTimestampFrac;
    struct ORXNtpTime sourceTimestamp;
    struct ORXNtpTime keepDurationExpiry;
    struct WriterHistoryOdbcInstance *instance;
    void *virtualSample;
    void *originalVirtualSample;
};

/* 64-bit values that SELECT statements fetch into. */
struct WriterHistoryOdbcFetchArea {
    int64_t sn;
    int64_t virtualSn;
    int64_t setFirstSn;
    int64_t groupSetFirstSn;
    int64_t sourceTimestamp;
    int64_t writerTimestampSec;
    int64_t writerTimestampFrac;
    int64_t deadline;
    int64_t nextDeadlineSec;
    int64_t nextDeadlineFrac;
};

/* Values that statements read. */
struct WriterHistoryOdbcParameterArea {
    int64_t sn;
    int64_t secondSn;
    int64_t virtualSn;
    int64_t virtualSnEnd;
    int64_t setFirstSn;
    int64_t groupSetFirstSn;
    int64_t sourceTimestamp;
    int64_t writerTimestampSec;
    int64_t writerTimestampFrac;
    int64_t deadline;
    int64_t nextDeadlineSec;
    int64_t nextDeadlineFrac;
    int64_t lastAvailableSn;
    int64_t lastSourceTimestamp;
    int64_t targetSn;
    /* By source timestamp the first holds the packed threshold; otherwise
     * seconds and fraction. */
    int64_t lifespanThreshold[2];
    int64_t keepDurationThresholdSec;
    int64_t keepDurationThresholdFrac;
    int64_t nowSec;
    int64_t nowFrac;
    struct MIGRtpsKeyHash keyHash; /* column encoding */
};

/* Instance times in both directions (packed). */
struct WriterHistoryOdbcInstanceValues {
    int64_t dispose;
    int64_t alive;
    int64_t lastSourceTimestamp;
};

/* ODBC length/indicator values; -1 stands for SQL NULL. */
struct WriterHistoryOdbcLengths {
    int64_t keyHashParameter; /* always 20 */
    int64_t keyHashFetch;
    int64_t keyData[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];
    int64_t payload[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];
    int64_t protocolParameters;
    int64_t guidParameter[WRITER_HISTORY_ODBC_GUID_COUNT];
    int64_t guidFetch[WRITER_HISTORY_ODBC_GUID_COUNT];
};

/* The binding area of a history: every statement is bound to these fields
 * once, so a copy and the statement that uses it run without another
 * statement of the history in between. */
struct WriterHistoryOdbcRowBuffers {
    struct WriterHistoryOdbcInstance *instance; /* key data capacity: the key size of each encapsulation */
    struct WriterHistoryOdbcSample *sample;     /* payload capacity: the sample size of each encapsulation */
    struct WriterHistoryOdbcInstanceValues instanceValues;
    struct WriterHistoryOdbcFetchArea fetch;
    struct WriterHistoryOdbcParameterArea parameters;
    struct WriterHistoryOdbcLengths lengths;
    int32_t nonReclaimableCount;
    int32_t protocolUnackedCount;
};

/* ---- Column encodings -------------------------------------------------- */

static inline int64_t WriterHistoryOdbc_snToBigint(const struct VRAKSequenceNumber *sn)
{
    return (int64_t)VRAKSequenceNumber_toBits(sn);
}
static inline struct VRAKSequenceNumber WriterHistoryOdbc_bigintToSn(int64_t value)
{
    return VRAKSequenceNumber_fromBits((uint64_t)value);
}
/* Seconds above 0xFFFFFFFE give the infinite code; seconds -1 with fraction
 * 0 or 0xFFFFFFFF the invalid code. */
ORXDllExport int64_t WriterHistoryOdbc_timeToBigint(const struct ORXNtpTime *time) ORX_NOEXCEPT;
/* Seconds are the upper 32 bits taken unsigned, the fraction the lower. */
ORXDllExport struct ORXNtpTime WriterHistoryOdbc_bigintToTime(int64_t value) ORX_NOEXCEPT;
/* A fetched key-hash column into a key hash: 1 when the indicator says
 * exactly 20 bytes and the length word reads 16; 0 (keyHash untouched)
 * otherwise. */
ORXDllExport int32_t WriterHistoryOdbc_keyHashFromColumn(struct MIGRtpsKeyHash *keyHash,
                                                         const struct MIGRtpsKeyHash *column,
                                                         int64_t indicator) ORX_NOEXCEPT;
/* A GUID into its column form (words in network order); 0 when all zero. */
ORXDllExport int32_t WriterHistoryOdbc_guidToColumn(struct MIGRtpsGuid *column,
                                                    const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* ---- Row buffers ------------------------------------------------------- */

/* Allocates the instance and sample row buffers with their key-data,
 * payload and protocol-parameter buffers from the history's settings, and
 * sets the fixed indicators (key hashes 20, GUIDs 16). 1, or 0 with
 * nothing left allocated. */
ORXDllExport int32_t WriterHistoryOdbcRowBuffers_initialize(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
/* Frees what initialize allocated; accepts a zero-filled or half-built
 * area. */
ORXDllExport void WriterHistoryOdbcRowBuffers_finalize(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;

/* ---- Copies (1 success, 0 failure) -------------------------------------- */

ORXDllExport int32_t WriterHistoryOdbcPlugin_copyToODBCSample(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcSample *sample) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyToODBCSampleForUpdate(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcSample *sample) ORX_NOEXCEPT;
/* Refuses (0, logged) a payload longer than its encapsulation's buffer. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyToODBCSampleForUpdatePayload(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcSample *sample) ORX_NOEXCEPT;
/* The sample row buffer (after copySampleBigintsFromODBC) into a record.
 * The row is checked whole first (indicators, key hash, enumerations): a
 * refused row changes nothing and returns 0 with one log line. Payload
 * buffers come from the owner's get-buffer operation; on a later failure
 * the ones already taken stay in the record, for the caller's freeSample. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyFromODBCSample(struct WriterHistoryOdbc *history,
                                                                struct WriterHistoryOdbcSample *sample,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copySampleBigintsToODBC(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyToODBCInstance(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyStateToODBCInstance(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
/* Refuses (0, logged) key data longer than its encapsulation's buffer. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyKeyToODBCInstance(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyInstanceBigintsToODBC(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(struct WriterHistoryOdbc *history)
    ORX_NOEXCEPT;
/* The instance row buffer (after copyInstanceBigintsFromODBC) into a
 * record whose key-data buffers are allocated; checked whole first, as the
 * sample copy. A NULL key data gives the record's buffer back to its
 * encapsulation's pool. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyFromODBCInstance(
    struct WriterHistoryOdbc *history, struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
/* Fetch area SN and source timestamp (the WH row) into the history. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_copyWriterHistoryRowFromODBC(struct WriterHistoryOdbc *history)
    ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_storeChangeableSampleFields(struct WriterHistoryOdbcSample *sample)
    ORX_NOEXCEPT;

/* ---- The driver's view of a sample ---------------------------------------- */

/* Fills the sample's header from its fields: SN (which orders the sample
 * cache, whose comparison reads a record's first bytes), source time,
 * sample time (the writer timestamp), key hash (null for a history
 * without keys, keyed 0), kind, the serialized data (the pointer after the
 * header), the inline QoS (the protocol parameters), session 0 and
 * headerExtra with the coherent set, its sample count and the priority (no
 * cookie, batch or keep-duration time). Called where a record is made and
 * where a row is read into it, before the record joins the sample cache;
 * the driver's own members (userData) are left as they are. */
ORXDllExport void WriterHistoryOdbcSample_fillHeader(struct WriterHistoryOdbcSample *sample,
                                                     int32_t keyed) ORX_NOEXCEPT;
/* After the owner wrote into the header (its initialize-sample operation,
 * or a loan given back): the protocol parameters take the inline QoS the
 * driver wrote, its length and, for a sample made without a buffer, the
 * buffer the driver took from the history's pool. */
ORXDllExport void WriterHistoryOdbcSample_takeInlineQos(struct WriterHistoryOdbcSample *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(struct WriterHistoryOdbcSample, header) == 0 &&
                  offsetof(struct WriterHistoryOdbcSample, serializedData) == sizeof(struct ZEPH_WriterHistory_Sample),
              "the driver reads a sample's serialized-data pointer right after its header");
static_assert(sizeof(struct MIGRtpsKeyHash) == WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
              "a key hash is bound as its 20-byte column");
static_assert(sizeof(struct MIGRtpsGuid) == WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE, "a GUID is bound as its column");
#endif

#endif /* writer_history_odbc_OdbcRecords_h */
