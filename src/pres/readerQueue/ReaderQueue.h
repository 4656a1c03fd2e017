/* The base of every reader queue: the creation property both queue kinds
 * copy into their head, and the services they share:
 * - decoding (through the security interceptor) and uncompressing received
 *   serialized data into queue-owned scratch buffers, restoring the received
 *   data when either step fails;
 * - the check of a received content-filter-info parameter against the
 *   reader's filter signatures;
 * - counting the samples of snapshot topic-query replies;
 * - the lifespan expiration time of an entry, the new-entry test of a batch
 *   sample, and the MD5 hash of a serialized sample.
 *
 * No lock of its own: the queue kinds call these with the owning reader's
 * exclusive area held. The scratch buffers serve one received sample at a
 * time: after decodeAndUncompress, the caller stores (or drops) the sample
 * and calls PRESReaderQueue_restoreReceivedData before the next one.
 */
#ifndef pres_readerQueue_ReaderQueue_h
#define pres_readerQueue_ReaderQueue_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "log/common/LogMessage.h"
#include "mig/rtps/Rtps.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"
#include "pres/common/ProductVersion.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/skiplist/Skiplist.h"

/* Largest serialized sample of a reader that sets no tighter bound. */
#define PRES_READER_QUEUE_SAMPLE_SIZE_MAX 0x7FFFFBFF
/* Default of "dds.data_reader.unprotected_channels_max_sample_length". */
#define PRES_READER_QUEUE_CHANNEL_SAMPLE_SIZE_DEFAULT 0x100000

/* Failure reasons of decodeAndUncompress. */
#define PRES_READER_QUEUE_FAIL_REASON_ERROR 1
#define PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED 3
#define PRES_READER_QUEUE_FAIL_REASON_DECODE 4
/* The data (as received, or as decoded and uncompressed) lacks the 4-byte
 * encapsulation header, or its padding count runs past its length. */
#define PRES_READER_QUEUE_FAIL_REASON_MALFORMED 6

/* Stream kinds of a queue. */
#define PRES_READER_QUEUE_STREAM_LIVE 1
#define PRES_READER_QUEUE_STREAM_TOPIC_QUERY 2

/* Filter-signature results. */
#define PRES_READER_QUEUE_FILTER_UNKNOWN 0 /* no information about the sample */
#define PRES_READER_QUEUE_FILTER_PASSED 1  /* passed the reader's filter at the writer */
#define PRES_READER_QUEUE_FILTER_FAILED 2  /* did not pass it */

/* Topic-query sample flags. */
#define PRES_READER_QUEUE_SAMPLE_FLAG_MORE_REPLIES 0x10
#define PRES_READER_QUEUE_SAMPLE_FLAG_INCOMPLETE_SNAPSHOT_TOPIC_QUERY 0x80

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct MIGGeneratorSample;
struct PRESTypePlugin;
struct VRAKFastBufferPool;
struct VRAKPluggableMemoryAllocator;
struct VRAKWorker;

/* The decode operation of the security interceptor: decodes input into
 * output (output->length 0 on entry, room for input->length bytes; set to
 * the decoded length). localHandle is the receiving reader's handle,
 * remoteHandle the sending writer's. Non-zero on success. */
typedef int32_t (*PRESReaderQueueDecodeSerializedDataFnc)(void *participant, struct VRAKBuffer *output,
                                                          const struct VRAKBuffer *input, void *localHandle,
                                                          void *remoteHandle, struct VRAKWorker *worker);

/* The interceptor operations a reader queue calls (filled outside, when the
 * security plug-ins are installed). */
struct PRESReaderQueueSecurityInterceptor {
    PRESReaderQueueDecodeSerializedDataFnc decodeSerializedData; /* null: every decode fails */
};

struct PRESReaderQueueGrowth {
    int32_t initial;
    int32_t maximal; /* -1 unlimited */
    int32_t increment;
};

struct PRESReaderQueueProperty {
    /* -1 (default) or not below maxSerializedSampleSize: every sample buffer
     * has the maximum size; else the type plug-in sizes each sample. */
    int32_t sampleBufferBound;
    int32_t maxSerializedSampleSize;
    /* The largest sample the queue kinds accept, and the uncompress bound,
     * of the builtin readers of the unprotected channels. */
    int32_t maxChannelSampleSize;
    void *participant;
    /* The participant's security interceptor; null when it has none. */
    const struct PRESReaderQueueSecurityInterceptor *securityInterceptor;
    void *localSecurityHandle;     /* null: the reader is not protected */
    int32_t decodeBufferSize;      /* scratch: 0 in a property */
    char *decodeBuffer;            /* scratch: null in a property */
    struct MIGRtpsGuid readerGuid; /* host order */
    uint8_t topicQueryGuid[16];    /* network order; all zero: no topic-query stream */
    int32_t countSnapshotSamples;
    int32_t lifespanFromSourceTimestamp; /* 1: from the source timestamp */
    struct PRESReaderQueueGrowth virtualWriterGrowth;
    int32_t reliabilityKind; /* 1 best effort, 2 reliable */
    uint8_t furtherSettings[20];
    int32_t acknowledgmentKind; /* 0 protocol, 1 application (automatic), 2 application (explicit) */
    int32_t instanceStateConsistencyKind;
    int64_t furtherSetting;
    int32_t virtualWriterMode; /* 0 none, 1 tracked, 2 committed in virtual order */
    int32_t filterOnSerializedDataOnly;
    /* Kept in the property only (not copied into the base). */
    struct PRESReaderQueueGrowth remoteWriterGrowth;
    int32_t lazyBatchInformationStream;
};

/* The fields of the property that the base copies. */
struct PRESReaderQueuePropertyCopy {
    int32_t sampleBufferBound;
    int32_t maxSerializedSampleSize;
    int32_t maxChannelSampleSize;
    void *participant;
    const struct PRESReaderQueueSecurityInterceptor *securityInterceptor;
    void *localSecurityHandle;
    int32_t decodeBufferSize;
    char *decodeBuffer;
    struct MIGRtpsGuid readerGuid;
    uint8_t topicQueryGuid[16];
    int32_t countSnapshotSamples;
    int32_t lifespanFromSourceTimestamp;
    struct PRESReaderQueueGrowth virtualWriterGrowth;
    int32_t reliabilityKind;
    uint8_t furtherSettings[20];
    int32_t acknowledgmentKind;
    int32_t instanceStateConsistencyKind;
    int64_t furtherSetting;
    int32_t virtualWriterMode;
    int32_t filterOnSerializedDataOnly;
};

/* Counters kept by the queue kinds, read by the reader's cache-status getter. */
struct PRESPsDataReaderCacheStatus {
    int64_t sampleCount;
    int64_t sampleCountPeak;
};

struct PRESReaderQueueSnapshotTopicQueryInfo {
    struct MIGRtpsGuid sourceGuid; /* the key */
    int32_t receivedSampleCount;
};

struct PRESReaderQueueSnapshotTopicQueryInfoList {
    struct VRAKSkiplistDescription nodeDescription;
    int32_t hasNodeDescription;
    struct VRAKSkiplist *list; /* infos by GUID */
    struct VRAKFastBufferPool *infoPool;
};

struct PRESReaderQueueTopicQueryGuidNode {
    void *links[3];
    void *owner;
    uint32_t guid[4]; /* the topic-query GUID, each word in host order */
    int32_t zero;
};

struct PRESReaderQueue {
    struct PRESReaderQueuePropertyCopy property;                    /* read-only but the decode-buffer fields */
    struct VRAKPluggableMemoryAllocator *serializedSampleAllocator; /* decode and uncompress buffers */
    struct PRESPsDataReaderCacheStatus *cacheStatus;
    struct VRAKBuffer savedSerializedData; /* the received data before decoding and uncompressing */
    struct VRAKBuffer uncompressBuffer;
    int32_t remoteWriterLimit; /* -1 unlimited */
    int32_t remoteWriterCount;
    int32_t streamKinds;                                         /* PRES_READER_QUEUE_STREAM_* */
    struct PRESReaderQueueTopicQueryGuidNode topicQueryGuidNode; /* only with stream kinds 2 */
    struct PRESReaderQueueSnapshotTopicQueryInfoList *snapshotList;
    struct VRAKFastBufferPool *receiveBufferPool; /* not owned */
    const struct PRESTypePlugin *typePlugin;      /* not owned */
};

/* What the content-filter-info check reads of a remote writer. */
struct PRESReaderQueueRemoteWriterIdentity {
    uint16_t vendorId; /* the two octets as a big-endian value */
    struct PRESProductVersion productVersion;
};

/* The reader's two filter signatures. */
struct PRESReaderQueueFilterSignatures {
    uint8_t current[16];
    uint8_t older[16]; /* for writers of this middleware before 7.0.0.0 */
};

/* What the lifespan and new-entry rules read of a queue entry and of a sample. */
struct PRESReaderQueueEntryTiming {
    struct ORXNtpTime receptionTimestamp;
    struct ORXNtpTime arrivalTime; /* on the clock that expiration uses */
    struct ORXNtpTime lifespan;
    struct MIGRtpsGuid writerGuid;
};

struct PRESReaderQueueSampleTiming {
    struct ORXNtpTime sourceTimestamp;
    int32_t hasSourceTimestamp;
    struct MIGRtpsGuid writerGuid;
};

/* ---- Lifecycle ---------------------------------------------------------------- */
/* 1 on success; on failure everything made so far is released. */
ORXDllExport int32_t PRESReaderQueue_initialize(struct PRESReaderQueue *queue,
                                                const struct PRESReaderQueueProperty *property,
                                                const struct PRESTypePlugin *typePlugin,
                                                struct VRAKFastBufferPool *receiveBufferPool) ORX_NOEXCEPT;
/* Accepts null and a queue finalized before. */
ORXDllExport void PRESReaderQueue_finalize(struct PRESReaderQueue *queue) ORX_NOEXCEPT;

/* ---- Decoding and uncompressing ------------------------------------------------- */
ORXDllExport int32_t PRESReaderQueue_getBufferWithSize(struct PRESReaderQueue *queue, struct VRAKBuffer *buffer,
                                                       int32_t size, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueue_returnUncompressBuffer(struct PRESReaderQueue *queue) ORX_NOEXCEPT;

/* Decodes (when the queue has an interceptor and remoteWriterHandle is not
 * null) and uncompresses *data, the sample's serialized data as the caller
 * keeps it (the sample itself is only read: its batch information), setting
 * stream over the result. On success *data holds the data the queue kind
 * stores: the padding of the encapsulation options taken off, unless the
 * sample carries batch information.
 *
 * Every length is checked: the decoded length against the room given, the
 * uncompressed length against the type's maximum serialized size (or the
 * channel limit of an unprotected-channel reader, whichever is smaller), and
 * the result must hold the 4-byte encapsulation header and a padding count
 * not above its length minus 4, otherwise the sample is malformed (reason
 * 6). On failure the stream, *data and the scratch buffers are as before
 * the call; *failReason is 4 when the security decoding failed, 6 for
 * malformed data, 1 otherwise (a buffer, or the decompression). */
ORXDllExport int32_t PRESReaderQueue_decodeAndUncompress(struct PRESReaderQueue *queue, int32_t *failReason,
                                                         struct ORXCdrStream *stream,
                                                         const struct MIGGeneratorSample *sample,
                                                         struct VRAKBuffer *data, void *remoteWriterHandle,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The clean-up after a sample that decodeAndUncompress accepted was stored
 * or dropped: the received data back in *data, the scratch buffers
 * returned. */
ORXDllExport void PRESReaderQueue_restoreReceivedData(struct PRESReaderQueue *queue,
                                                      struct VRAKBuffer *data) ORX_NOEXCEPT;
/* Decodes length bytes at data into the queue's decode buffer, whose
 * capacity is the decode buffer size on entry; on success the size is the
 * decoded length. */
ORXDllExport int32_t PRESReaderQueueSecurity_decode(struct PRESReaderQueuePropertyCopy *security,
                                                    void *remoteWriterHandle, char *data, int32_t length,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Content-filter info ---------------------------------------------------------- */
/* Reads a content-filter-info parameter value from parameterStream (in the
 * stream's byte order) and sets *result to one of PRES_READER_QUEUE_FILTER_*.
 * A matching signature at an index of 32 or above has no bit in the bitmap
 * word and gives PRES_READER_QUEUE_FILTER_UNKNOWN. 0 when the value ends
 * early. */
ORXDllExport int32_t PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(
    const struct PRESReaderQueueRemoteWriterIdentity *writer, int32_t *result,
    const struct PRESReaderQueueFilterSignatures *filter, struct ORXCdrStream *parameterStream) ORX_NOEXCEPT;

/* ---- Snapshot topic-query counting ---------------------------------------------------- */
ORXDllExport int32_t PRESReaderQueue_createSnapshotTopicQueryInfoList(struct PRESReaderQueue *queue) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueue_deleteSnapshotTopicQueryInfoList(struct PRESReaderQueue *queue) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueSnapshotTopicQueryInfo *
PRESReaderQueue_findSnapshotTopicQueryInfo(struct PRESReaderQueue *queue,
                                           const struct MIGRtpsGuid *sourceGuid) ORX_NOEXCEPT;
/* Counts one sample of a topic-query reply from sourceGuid. sampleFlags:
 * the sample's flags (0x10: more samples of the reply follow); the closing
 * sample of a reply gets 0x80 when fewer samples came than announcedCount
 * (-1: not announced). */
ORXDllExport void PRESReaderQueue_processTopicQuerySample(struct PRESReaderQueue *queue, int32_t *sampleFlags,
                                                          int32_t announcedCount,
                                                          const struct MIGRtpsGuid *sourceGuid) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueue_removeSnapshotTopicQueryInfoByGuid(struct PRESReaderQueue *queue,
                                                                     const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* ---- Hash, expiration, entries -------------------------------------------------------- */
/* MD5 of a serialized sample whose length had its padding taken off: the
 * length is rounded up to a multiple of 4 again, but never beyond available
 * (the bytes that lie at data), so that a buffer without those padding
 * bytes is not read past its end. skipHeader: hash from the fifth byte. */
ORXDllExport void PRESReaderQueue_computeSampleHash(struct ORXOsapiHash *hash, int32_t skipHeader, const char *data,
                                                    int32_t length, int32_t available) ORX_NOEXCEPT;
ORXDllExport void
PRESReaderQueue_getEntryExpirationTime(const struct PRESReaderQueue *queue, struct ORXNtpTime *expiration,
                                       const struct PRESReaderQueueEntryTiming *entry,
                                       const struct PRESReaderQueueSampleTiming *firstSample) ORX_NOEXCEPT;
/* 1 when sample must open a new entry rather than join entry. */
ORXDllExport int32_t PRESReaderQueue_sampleStartsNewEntry(
    const struct PRESReaderQueue *queue, const struct PRESReaderQueueEntryTiming *entry,
    const struct PRESReaderQueueSampleTiming *entryFirstSample,
    const struct PRESReaderQueueSampleTiming *sample) ORX_NOEXCEPT;

struct VRAKFastBufferPool;
/* The arrays of a read or take: a null data or info array is taken from
 * pool, its count set to 0. 1, or 0 with *missing naming the array the
 * pool could not give ("data array" or "info array"); a data array the
 * call took goes back when the info array cannot be had. */
ORXDllExport int32_t PRESReaderQueue_takeReadArrays(struct VRAKFastBufferPool *pool, void ***dataArray,
                                                    int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                                    const char **missing) ORX_NOEXCEPT;
/* The arrays a read or take took from pool go back (hadData, hadInfos: the
 * caller gave them), so a call that hands out nothing keeps none. */
ORXDllExport void PRESReaderQueue_returnTakenReadArrays(struct VRAKFastBufferPool *pool, int32_t hadData,
                                                        void ***dataArray, int32_t hadInfos,
                                                        void ***infoArray) ORX_NOEXCEPT;

/* "Batch %s. The number of samples in the batch, %d, exceeds the DataReader's
 * %s resource limit, %d\n": a batch refused whole for a resource limit, by
 * either queue kind. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd[1];

/* ---- Lines of samples dropped by destination order (both queue kinds) ---- */
/* "[Topic: '%s', Type: '%s'] Dropped sample from DataWriter (%s). The source
 * timestamp (%s) is greater than the received timestamp (%s) by more than the
 * source_timestamp_tolerance. ..." (a warning, once per remote writer) */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_DROPPED_SAMPLE_BY_SOURCE_TIMESTAMP_ssss[1];
/* "[Topic: '%s', Type: '%s'] Dropped sample from DataWriter (%s). The source
 * timestamp is equal to the last one and the writer has a higher virtual
 * guid." (local information) */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_DROPPED_SAMPLE_BY_EQUAL_SOURCE_TIMESTAMP_sss[1];
/* The writer's GUID as these lines show it, "0x%08X,0x%08X,0x%08X,0x%08X"
 * (the four words as numbers); size at least
 * PRES_READER_QUEUE_GUID_TEXT_SIZE. */
#define PRES_READER_QUEUE_GUID_TEXT_SIZE 48
ORXDllExport void PRESReaderQueue_formatGuidForLog(char *text, size_t size,
                                                   const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_ReaderQueue_h */
