/* Reassembly of samples that a remote writer sends in fragments
 * (DATA_FRAG, DATA_FRAG_SESSION).
 *
 * A reader service keeps one COMMENDFragmentedSampleTable per matched remote
 * writer; all tables of one local reader draw their memory from one
 * COMMENDFragmentedSampleTableResourcePool. A table holds, per incomplete
 * sample (keyed by the writer sequence number), a buffer of the full
 * serialized size, a chain of fragment bitmaps of 256 fragments each, and
 * optionally a copy of the sample's inline parameters. A chain of more than
 * one node also has an index of its nodes (one pointer a node, from the heap,
 * counted in the table's budget), so storing a fragment costs the same
 * whatever its number and the sample's size. Sample buffers are not zeroed:
 * a sample is complete only once its fragments wrote every byte.
 *
 * Fragment numbers on the wire start at 1; inside the table they are 0-based
 * indices (wire number n is index n - 1).
 *
 * Every value that comes from a DATA_FRAG header is treated as hostile: the
 * table's own operations re-check what they rely on (sizes, counts, the range
 * of the fragments and the length of the body), compute fragment offsets in
 * 64 bits, and keep every sample and every table within finite memory, so a
 * caller that skipped checkSizes still cannot make them write out of bounds
 * or grow without limit.
 *
 * No locking: the caller holds the remote writer's record (and so the reader
 * service's exclusive area) while it works on a table; the pools are made
 * without a mutex, so all tables of one pool are reached under one area.
 */
#ifndef commend_fragmentedSampleTable_FragmentedSampleTable_h
#define commend_fragmentedSampleTable_FragmentedSampleTable_h

#include <stdint.h>

#include "mig/rtps/Bitmap.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Fragments per sample when the property gives none (-1 or any value <= 0):
 * 2^20 fragments, 4096 bitmap nodes, enough for a 1 GiB sample in fragments
 * of 1 KiB. */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_FRAGMENTS_PER_SAMPLE_DEFAULT (1 << 20)
/* Bytes one table may hold when the property gives no budget (<= 0); raised
 * to one largest sample when that is more. */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_BYTES_PER_TABLE_DEFAULT ((int64_t)64 * 1024 * 1024)
/* Largest params copy without a params pool: inline QoS fits one submessage. */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_HEAP_PARAMS_MAX 65536

/* Reasons of a failed assertSample. */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_NO_HEAP 0
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES 1
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INCONSISTENT 2
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_MANY_FRAGMENTS 3
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID 4
/* The sample can never be held, whatever the table holds now: its inline
 * QoS exceeds a params buffer or it alone exceeds maxBytesPerTable. Making
 * room for it would only throw away other samples. */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE 5

/* Size of the information kept from fragment 1 (the source timestamp). */
#define COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE 16

ORX_EXTERN_C_BEGIN

struct VRAKBuffer;
struct VRAKFastBufferPool;
struct ORXLogMessage;

struct COMMENDFragmentedSampleTableResourcePoolProperty {
    int32_t initialCount;                 /* initial sample entries (and data and params buffers) */
    int32_t maxCount;                     /* most sample entries; -1 unlimited */
    int32_t maxFragmentedSamplesPerTable; /* a sample is admitted while a table holds fewer; > 0 */
    int32_t maxFragmentsPerSample;        /* <= 0: the finite default above */
    uint32_t sampleDataSize;              /* size of a pooled sample buffer, the largest pooled sample */
    int32_t sampleParamsSize;             /* size of a params buffer; -1: params come from the heap */
    int32_t dynamicSampleDataAllocation;  /* sample buffers of the exact size on demand */
    const char *name;                     /* allocation context of the pool's records; "unknown" for null */
    /* Bytes one table may hold (sample buffers, params and bitmap nodes):
     * <= 0 gives the default above, never less than one largest sample. */
    int64_t maxBytesPerTable;
};

struct COMMENDFragmentedSampleTableResourcePool {
    struct COMMENDFragmentedSampleTableResourcePoolProperty property; /* name: own heap copy;
                                                                       * limits resolved */
    struct VRAKFastBufferPool *sampleInfoNodePool;
    struct VRAKFastBufferPool *bitmapNodePool;
    struct VRAKFastBufferPool *sampleDataPool;   /* or the caller's (externalDataPool) */
    struct VRAKFastBufferPool *sampleParamsPool; /* null when sampleParamsSize is -1 */
    int32_t tableCount;                          /* tables made on the pool and not deleted */
    int32_t externalDataPool;                    /* sampleDataPool is the caller's */
    /* Samples of at least this many octets are filled with streaming stores
     * (ORXOsapiCache_copyStreaming); the OS layer's threshold, read when the
     * pool is made. */
    uint64_t streamingCopyFrom;
};

struct COMMENDFragmentedSampleTableBitmapNode {
    struct COMMENDFragmentedSampleTableBitmapNode *next;
    struct COMMENDFragmentedSampleTableBitmapNode *previous;
    /* Node k of a chain: base 256 k, 256 bits; bit i is fragment index
     * 256 k + i, 1 = received. */
    struct MIGRtpsBitmap bitmap;
};

struct COMMENDFragmentedSampleInfo {
    struct VRAKInlineListNode bySnNode; /* first: the node is the entry */
    struct VRAKInlineListNode byCreationNode;
    struct VRAKSequenceNumber sn;
    uint32_t fragmentSize;  /* octets, > 0 */
    uint32_t fragmentCount; /* ceil(sampleSize / fragmentSize), <= maxFragmentsPerSample */
    struct COMMENDFragmentedSampleTableBitmapNode *bitmapNodes;
    int32_t sampleSize; /* octets, 1 .. 2^31 - 1 */
    char *sampleData;   /* sampleSize octets */
    int32_t paramsLength;
    char *params; /* null when none */
    int32_t hasFirstFragmentInfo;
    unsigned char firstFragmentInfo[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    int64_t bytesHeld;      /* what this entry counts against its table's budget */
    uint32_t receivedCount; /* set bits of the chain: complete when it is fragmentCount */
    /* The chain's nodes by index (node k at nodeIndex[k]) when it has more
     * than one, so a fragment finds its node without a walk; else null. */
    struct COMMENDFragmentedSampleTableBitmapNode **nodeIndex;
};

struct COMMENDFragmentedSampleTable {
    struct VRAKInlineList samplesBySn;       /* highest number first */
    struct VRAKInlineList samplesByCreation; /* newest first */
    struct COMMENDFragmentedSampleTableResourcePool *resourcePool;
    int32_t sampleCount;
    int64_t bytesHeld; /* sum of the entries' bytesHeld, <= the pool's maxBytesPerTable */
    /* The entry a look-up by number found last, or null: the calls of one
     * DATA_FRAG then walk samplesBySn once. Always an entry of this table:
     * removeEntry (the one way out of the table) clears it. */
    struct COMMENDFragmentedSampleInfo *lastFound;
};

struct COMMENDFragmentedSampleInfoIterator {
    struct VRAKSequenceNumber sn;
    struct MIGRtpsBitmap missing;
    struct COMMENDFragmentedSampleInfo *currentEntry;
    struct COMMENDFragmentedSampleTableBitmapNode *currentBitmapNode;
};

/* Null (logged) on failure; nothing is left allocated. A maxFragmentsPerSample
 * of -1 (or any value <= 0) means the finite default, not "no limit". */
ORXDllExport struct COMMENDFragmentedSampleTableResourcePool *
COMMENDFragmentedSampleTableResourcePool_new(const struct COMMENDFragmentedSampleTableResourcePoolProperty *property,
                                             struct VRAKFastBufferPool *externalDataPool) ORX_NOEXCEPT;
/* Refused (logged, nothing freed) while a table of the pool exists. */
ORXDllExport void
COMMENDFragmentedSampleTableResourcePool_delete(struct COMMENDFragmentedSampleTableResourcePool *pool) ORX_NOEXCEPT;

ORXDllExport struct COMMENDFragmentedSampleTable *
COMMENDFragmentedSampleTable_new(struct COMMENDFragmentedSampleTableResourcePool *pool) ORX_NOEXCEPT;
/* Removes every entry (returning its buffers) and frees the table. */
ORXDllExport void COMMENDFragmentedSampleTable_delete(struct COMMENDFragmentedSampleTable *table) ORX_NOEXCEPT;

/* The caller's checks of a DATA_FRAG header; every failing check is logged,
 * 0 when any failed. Fragment arithmetic is done in 64 bits, and beyond the
 * size checks the fragments of the submessage must lie within the sample's
 * fragment count (a range past the last fragment fails). */
ORXDllExport int32_t COMMENDFragmentedSampleTable_checkSizes(struct COMMENDFragmentedSampleTable *table,
                                                             uint32_t sampleSize, uint32_t maxSampleSize,
                                                             uint16_t fragmentSize, uint16_t fragmentsInSubmessage,
                                                             uint32_t fragmentStartingNumber) ORX_NOEXCEPT;

/* Makes the entry of sn, or finds it when held with the same sizes. 0 with
 * *reasonOut on failure, the table unchanged: NO_HEAP, OUT_OF_RESOURCES (the
 * table full, a pool empty, params larger than a params buffer, or the
 * table's byte budget spent: the caller may evict and retry), INCONSISTENT,
 * TOO_MANY_FRAGMENTS, or INVALID (a size of 0, above 2^31 - 1, or a sample
 * larger than a pooled sample buffer: sizes checkSizes refuses). A new
 * entry of a sample as large as the pool's streamingCopyFrom asks for large
 * pages for its buffer (ORXOsapiCache_adviseLargePages). */
ORXDllExport int32_t COMMENDFragmentedSampleTable_assertSample(struct COMMENDFragmentedSampleTable *table,
                                                               const struct VRAKSequenceNumber *sn, uint32_t sampleSize,
                                                               uint32_t fragmentSize, const struct VRAKBuffer *params,
                                                               int32_t *reasonOut) ORX_NOEXCEPT;

/* Stores fragmentsInSubmessage fragments from fragmentStartingNumber
 * (1-based). 0 (logged, nothing changed) when the sample is not held, the
 * range is empty or runs past the sample's last fragment, or the body is
 * shorter than the fragments: a short body is taken only when the range ends
 * with the sample's real last fragment and the body holds exactly its
 * remaining octets. Octets beyond the range are ignored. A fragment already
 * received keeps its first data; only new fragments are written. A sample
 * as large as the pool's streamingCopyFrom is written with stores that
 * bypass the caches (its octets are in memory, not in the caller's cache,
 * when the call returns), and the call that completes it ends with a store
 * fence, so the sample is ordered before it is handed on; smaller ones are
 * written with memcpy. */
ORXDllExport int32_t COMMENDFragmentedSampleTable_addFragments(
    struct COMMENDFragmentedSampleTable *table, const struct VRAKSequenceNumber *sn, uint32_t fragmentStartingNumber,
    uint32_t fragmentsInSubmessage, const struct VRAKBuffer *data, const unsigned char *firstFragmentInfo) ORX_NOEXCEPT;

/* 1 when the sample is held and complete, with its data (and params and
 * first-fragment information when present); the entry stays. Else 0. */
ORXDllExport int32_t COMMENDFragmentedSampleTable_getData(struct COMMENDFragmentedSampleTable *table,
                                                          const struct VRAKSequenceNumber *sn,
                                                          struct VRAKBuffer *dataOut, int32_t *hasParamsOut,
                                                          struct VRAKBuffer *paramsOut,
                                                          int32_t *hasFirstFragmentInfoOut,
                                                          unsigned char *firstFragmentInfoOut) ORX_NOEXCEPT;

/* Always 1. returnSampleData 0 keeps the sample buffer out of the pool (the
 * caller handed it on). */
ORXDllExport int32_t COMMENDFragmentedSampleTable_removeSample(struct COMMENDFragmentedSampleTable *table,
                                                               const struct VRAKSequenceNumber *sn,
                                                               int32_t returnSampleData) ORX_NOEXCEPT;
/* Always 1; removes every entry numbered below sn. */
ORXDllExport int32_t COMMENDFragmentedSampleTable_removeSamplesBeforeSn(
    struct COMMENDFragmentedSampleTable *table, const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Whether the table holds an entry numbered below sn, that is whether
 * removeSamplesBeforeSn(table, sn) would remove any: in line for the
 * readers that would call it on every reception, most of which find the
 * table empty. */
static inline int32_t
COMMENDFragmentedSampleTable_holdsSamplesBeforeSn(const struct COMMENDFragmentedSampleTable *table,
                                                  const struct VRAKSequenceNumber *sn)
{
    /* The lowest-numbered entry is the list's last; its node is the entry. */
    const struct VRAKInlineListNode *lowest = VRAKInlineList_getLast(&table->samplesBySn);
    return lowest != NULL &&
           VRAKSequenceNumber_compareValues(&((const struct COMMENDFragmentedSampleInfo *)lowest)->sn, sn) < 0;
}
/* The common removal step. */
ORXDllExport void COMMENDFragmentedSampleTable_removeEntry(struct COMMENDFragmentedSampleTable *table,
                                                           struct COMMENDFragmentedSampleInfo *entry,
                                                           int32_t returnSampleData) ORX_NOEXCEPT;

/* 1 when sn is held and misses a fragment: *missingOut has base = the first
 * missing index, at most 256 bits, 1 = missing. Else 0. */
ORXDllExport int32_t COMMENDFragmentedSampleTable_getMissingFragments(struct COMMENDFragmentedSampleTable *table,
                                                                      const struct VRAKSequenceNumber *sn,
                                                                      struct MIGRtpsBitmap *missingOut) ORX_NOEXCEPT;

/* Iteration over the missing fragments of all samples, lowest number first;
 * each result is one bitmap node's worth. Both return 1; *foundOut tells. The
 * caller advances before each further getNext, or the same node comes again. */
ORXDllExport int32_t COMMENDFragmentedSampleTable_getFirstMissingFragments(
    struct COMMENDFragmentedSampleTable *table, struct COMMENDFragmentedSampleInfoIterator *iterator,
    int32_t *foundOut) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFragmentedSampleTable_getNextMissingFragments(
    struct COMMENDFragmentedSampleInfoIterator *iterator, int32_t *foundOut) ORX_NOEXCEPT;
ORXDllExport void
COMMENDFragmentedSampleTable_advanceIterator(struct COMMENDFragmentedSampleInfoIterator *iterator) ORX_NOEXCEPT;

/* "sampleSize (%d) is more than maxSampleSize (%d)\n" */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_SAMPLE_SIZE_EXCEEDS_MAX_SIZE_dd[1];

ORX_EXTERN_C_END

#endif /* commend_fragmentedSampleTable_FragmentedSampleTable_h */
