/* Writer-history sessions: independent streams of session samples, each with
 * its own SN space and acknowledgement state.
 *
 * Session 0 carries what every reader gets; further sessions carry what
 * per-destination filters accept, and the last may be reserved for
 * historical data. The session manager owns the sessions, allocates the
 * session samples (ZEPH_WriterHistory_Sample, the record the writer-history
 * driver serializes into and sends) with their buffers, keeps each session's
 * samples in SN order and gives them back to their pools. The in-memory
 * history is its only user and calls it under the writer's exclusive area;
 * its operations are internal to the writer-history module (not exported).
 */
#ifndef writer_history_session_SessionManager_h
#define writer_history_session_SessionManager_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/WriterInfoList.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "commend/common/FilterStatus.h"
#include "writer_history/common/WriterHistoryTypes.h"

/* Session-sample kinds. */
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE 0
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_UNREGISTER 1
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE 2
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE_UNREGISTER 3
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET 4
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH 5
#define ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH_END_COHERENT_SET 6

/* Statuses of WriterHistorySessionManager_getNewSample. */
#define WRITER_HISTORY_SESSION_STATUS_OK 0
#define WRITER_HISTORY_SESSION_STATUS_ERROR 2
#define WRITER_HISTORY_SESSION_STATUS_OUT_OF_RESOURCES 5
/* Result of the lookups when no sample qualifies. */
#define WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND 7

/* The most samples of a session, from one indexed sample (or the first)
 * up to the next indexed one, that a look-up by SN walks. Acknowledgements
 * and repairs mostly ask from a session's first sample, which needs no
 * index; a look-up from the middle walks at most this many links of the
 * chain after the index's descent, and the index holds one node for this
 * many samples. */
#define WRITER_HISTORY_SESSION_INDEX_SPACING 12

/* Spacing of the sessions' writer-info GUIDs: session i's GUID is the
 * writer's with i * 256 added to its last word. */
#define WRITER_HISTORY_SESSION_WRITER_INFO_GUID_STEP 256u

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;

/* One serialized form of a sample: the bytes, their encapsulation and
 * whether the history owns them (given back through the owner's
 * returnBuffer). */
struct ZEPH_WriterHistory_SerializedData {
    struct VRAKBuffer buffer;
    uint16_t encapsulationId;
    int32_t ownership;
};

/* Fill state of a batch session sample; the driver writes it. */
struct ZEPH_WriterHistory_BatchStatus {
    int32_t sampleCount;
    int32_t dataSize;
    struct VRAKSequenceNumber lastSn;
    struct VRAKSequenceNumber firstSn; /* the batch's first sample, set when it closes */
};

/* Bytes of the topic-query information a writer attaches to a session
 * sample for the hand-off to its writer services. */
#define ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE 48

/* A batch's entries: entryCount recorded (the entry pointers after the
 * record, in the same block, that are in use), attachedEntryCount of them
 * still referencing the batch. */
struct ZEPH_WriterHistory_SampleEntryArray {
    int32_t entryCount;
    int32_t attachedEntryCount;
};

/* The members of a session sample that a plain write leaves unset: the
 * write's cookie (a copy, from the manager's cookie pool or the heap), a
 * batch's parts (its fill state and, per encapsulation, its sample-info
 * buffers), its coherent set (where the set began and, for the end of a
 * coherent set, the count of the samples it holds), the time its keep
 * duration keeps it to and the write's priority. The manager makes one,
 * from a pool of its own, only for a sample written with a cookie or a
 * priority other than 0, opened as a batch, written in a coherent set or
 * ending one, or made while its session is in the keep-duration mode or
 * has a finite next keep-duration expiry, and gives it back with the
 * sample. */
struct ZEPH_WriterHistory_SampleExtra {
    struct VRAKBuffer cookie;
    struct ZEPH_WriterHistory_BatchStatus *batchStatus;
    struct VRAKBuffer *sampleInfos;
    struct VRAKSequenceNumber coherentSetSn; /* (-1, 0xFFFFFFFF) none */
    int32_t coherentSetSampleCount;          /* end of a coherent set: samples the set holds; else 0 */
    int32_t priority;                        /* the write's priority (0 for a sample made without one) */
    uint8_t cookieFromPool;                  /* 0 or 1 */
    /* Made: its session's next keep-duration expiry; in the keep-duration
     * mode, the sample's own (a batch's set when it closes). */
    struct ORXNtpTime keepUntil;
    /* The one reader a directed write is for; all zero: every reader. */
    struct MIGRtpsGuid readerGuid;
};

/* A session sample. The driver reads its SNs, kind and flags by name, its
 * serialized data, cookie and coherent set through the readers below;
 * the history and the session manager the rest. The members narrower than
 * a pointer stand in groups of eight bytes, so that the record has no
 * padding. */
#define WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS 0x01u
#define WRITER_HISTORY_SAMPLE_HAS_WRITER_SN 0x02u

struct ZEPH_WriterHistory_Sample {
    /* Session SN. The SN of the entry (the writer's) is the same number in
     * a session that numbers its samples with the history's counter, and
     * stands after the record (and its filter status) in the sample's
     * block otherwise (blockParts); read it through
     * WriterHistorySessionSample_writerSn. */
    struct VRAKSequenceNumber sn;
    /* The source time stands whole, as the driver reads it; the sample's
     * time (when it was written, which its keep duration counts from)
     * stands split, its seconds in sampleTimeSec and its fraction in the
     * four bytes the source time leaves unused after its own fraction.
     * Read the sample's time through WriterHistorySessionSample_sampleTime
     * and set either through its setter: a whole copy into sourceTime
     * would overwrite the sample time's fraction. */
    union {
        struct ORXNtpTime sourceTime;
        struct {
            int64_t sourceTimeSec;
            uint32_t sourceTimeFrac;
            uint32_t sampleTimeFrac;
        } timeParts;
    };
    int64_t sampleTimeSec;
    /* The key hash of its instance, in the record of whoever made the
     * sample, which outlives it; null for a sample without one (a batch, a
     * sample made with neither data nor a dispose). Read it through
     * WriterHistorySessionSample_keyHash. */
    const struct MIGRtpsKeyHash *keyHash;
    uint8_t reclaimable; /* 0 or 1 */
    /* Where the sample stands towards its session, the two bits set
     * together where it joins it. */
    union {
        struct {
            /* 1: the session's sample index points at this sample (see
             * WriterHistorySession); 0 otherwise and while in no
             * session. */
            uint8_t inSessionIndex : 1;
            uint8_t inProgress : 1; /* taken, not yet added to its session */
        };
        uint8_t sessionBits;
    };
    uint8_t kind; /* ZEPH_WRITER_HISTORY_SAMPLE_KIND_* */
    /* The flags that are only ever set to a constant stand as bits of
     * one byte (sampleBits), where setting one costs what a byte's store
     * does and a new sample takes them whole from its manager. */
    union {
        struct {
            /* What the sample's pool block holds after the record, the
             * same for every sample of a manager:
             * WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS, a filter status
             * right after it (WriterHistorySessionSample_filterStatus);
             * WRITER_HISTORY_SAMPLE_HAS_WRITER_SN, the entry's SN after
             * that (else it is sn). The serialized-data items, or the
             * pointer to them, follow these parts. */
            uint8_t blockParts : 2;
            uint8_t acknowledged : 1;  /* 0 or 1 */
            uint8_t hasEntryArray : 1; /* entryArray rather than singleEntry holds the entries */
            /* 1: the serialized-data items stand in the sample's block
             * after its parts, its own and never shared; 0: the block
             * holds a pointer to them there (null for none). Read them
             * through WriterHistorySessionSample_serializedData. */
            uint8_t itemsInBlock : 1;
            /* 1: the items are a block of the manager's pool whose count
             * of the samples sharing it follows its items; 0: none, the
             * sample's own, or not counted. */
            uint8_t serializedDataCounted : 1;
            /* A sample of one entry (no entry array): its entry recorded
             * (entry count 1) and still referencing it (attached count
             * 1); a batch counts both in its entry array. */
            uint8_t entryRecorded : 1;
            uint8_t entryAttached : 1;
        };
        uint8_t sampleBits;
    };
    int16_t sessionId;        /* its session's index in the manager (fewer than 32768) */
    uint16_t inlineQosLength; /* octets of inlineQos in use */
    /* Null unless the sample has a cookie, is a batch, is in a coherent
     * set or ends one, has a finite keep-duration time or a priority other
     * than 0; read the priority through WriterHistorySessionSample_
     * priority, the cookie
     * through WriterHistorySessionSample_cookie, the batch parts through
     * WriterHistorySessionSample_batchStatus / _sampleInfos, the coherent
     * set through WriterHistorySessionSample_coherentSetSn /
     * _coherentSetSampleCount and the keep-duration time through
     * WriterHistorySessionSample_keepUntil. */
    struct ZEPH_WriterHistory_SampleExtra *extra;
    /* A buffer of the manager's inline-QoS pool (sampleInlineQosPool), or
     * of its short pool for an inline QoS that fits one (the pool
     * ZEPH_WriterHistory_inlineQosPoolFor names for inlineQosLength), or
     * null; the manager gives it back with the sample. inlineQosLength
     * above counts the octets of it in use (the manager's buffers are at
     * most 65535 octets). Read both through
     * WriterHistorySessionSample_inlineQos. */
    char *inlineQos;
    int32_t loanCount;
    int32_t appAckPendingCount;
    /* The history entries this sample carries. A sample of one entry holds
     * it in singleEntry, its counts as the bits entryRecorded and
     * entryAttached; a batch (hasEntryArray) points entryArray at a block
     * of the manager's pool that holds its counts and one pointer per
     * sample it can hold. Read them through WriterHistorySessionSample_
     * entries, _entryCount and _attachedEntryCount, and change them
     * through _recordEntry and _detachEntry. */
    union {
        void *singleEntry;
        struct ZEPH_WriterHistory_SampleEntryArray *entryArray;
    };
    void *userData;
    /* The next sample of its session, in SN order; null for the last and
     * while the sample is in no session's list. */
    struct ZEPH_WriterHistory_Sample *nextInSession;
};

/* The sample's time; the setters of it and of the source time, which
 * writes the source time member by member and so leaves the sample
 * time's fraction beside it. */
static inline struct ORXNtpTime
WriterHistorySessionSample_sampleTime(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    struct ORXNtpTime time;
    time.sec = sample->sampleTimeSec;
    time.frac = sample->timeParts.sampleTimeFrac;
    return time;
}
static inline void WriterHistorySessionSample_setSampleTime(struct ZEPH_WriterHistory_Sample *sample,
                                                            const struct ORXNtpTime *time) ORX_NOEXCEPT
{
    sample->sampleTimeSec = time->sec;
    sample->timeParts.sampleTimeFrac = time->frac;
}
static inline void WriterHistorySessionSample_setSourceTime(struct ZEPH_WriterHistory_Sample *sample,
                                                            const struct ORXNtpTime *time) ORX_NOEXCEPT
{
    sample->timeParts.sourceTimeSec = time->sec;
    sample->timeParts.sourceTimeFrac = time->frac;
}

/* The sample's key hash: its instance's first octets (at most 16, as many
 * as its length says), zero past them; all zero with length 0 when the
 * sample carries none. */
static inline struct MIGRtpsKeyHash
WriterHistorySessionSample_keyHash(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    struct MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    const struct MIGRtpsKeyHash *of = sample->keyHash;
    if (of != NULL && of->length >= sizeof(keyHash.value)) {
        /* A whole key hash, the usual one: a copy of known size, in line. */
        keyHash.length = (uint32_t)sizeof(keyHash.value);
        memcpy(keyHash.value, of->value, sizeof(keyHash.value));
    } else if (of != NULL) {
        keyHash.length = of->length;
        memcpy(keyHash.value, of->value, keyHash.length);
    }
    return keyHash;
}

/* The sample's inline-QoS list: its buffer and the octets of it in use,
 * {0, null} when it has none. */
static inline struct VRAKBuffer
WriterHistorySessionSample_inlineQos(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    struct VRAKBuffer qos;
    qos.length = sample->inlineQosLength;
    qos.pointer = sample->inlineQos;
    return qos;
}

/* The priority of the write that made the sample: 0 unless it was made
 * with another. */
static inline int32_t WriterHistorySessionSample_priority(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->extra != NULL ? sample->extra->priority : 0;
}
/* Sets a batch's priority (a batch always has its extra record). */
static inline void WriterHistorySessionSample_setBatchPriority(struct ZEPH_WriterHistory_Sample *sample,
                                                               int32_t priority) ORX_NOEXCEPT
{
    sample->extra->priority = priority;
}
/* The reader the sample was written to alone; all zero for a sample
 * written to every reader. */
static inline struct MIGRtpsGuid
WriterHistorySessionSample_readerGuid(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    static const struct MIGRtpsGuid kEveryReader = {0, 0, 0, 0};
    return sample->extra != NULL ? sample->extra->readerGuid : kEveryReader;
}
/* The sample's cookie; an empty buffer when it has none. */
static inline const struct VRAKBuffer *
WriterHistorySessionSample_cookie(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    static const struct VRAKBuffer kNoCookie = {0, NULL};
    return sample->extra != NULL ? &sample->extra->cookie : &kNoCookie;
}
/* A batch's fill state and sample-info buffers; null for other samples. */
static inline struct ZEPH_WriterHistory_BatchStatus *
WriterHistorySessionSample_batchStatus(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->extra != NULL ? sample->extra->batchStatus : NULL;
}
static inline struct VRAKBuffer *
WriterHistorySessionSample_sampleInfos(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->extra != NULL ? sample->extra->sampleInfos : NULL;
}

/* Where the sample's coherent set began, (-1, 0xFFFFFFFF) when it is in
 * none; for the end of a coherent set, the count of the samples the set
 * holds (0 for other samples). */
static inline const struct VRAKSequenceNumber *
WriterHistorySessionSample_coherentSetSn(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    static const struct VRAKSequenceNumber kNoSet = {-1, 0xFFFFFFFFu};
    return sample->extra != NULL ? &sample->extra->coherentSetSn : &kNoSet;
}
static inline int32_t
WriterHistorySessionSample_coherentSetSampleCount(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->extra != NULL ? sample->extra->coherentSetSampleCount : 0;
}

/* The per-reader filter outcome kept with the sample, in its pool block
 * right after the record: there for the samples of a manager with filter
 * indices (filterIndexCount 0 or more), else null. The pool makes it once
 * per block, so a sample starts with what the block's previous sample
 * left there. */
static inline struct COMMENDFilterStatus *
WriterHistorySessionSample_filterStatus(struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return (sample->blockParts & WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS)
               ? (struct COMMENDFilterStatus *)(void *)(sample + 1)
               : NULL;
}

/* Bytes of the sample's filter status in its pool block (0 without one),
 * and of all its block parts: what the block holds between the record and
 * the serialized-data items (or the pointer to them), read from a table
 * by the parts' bits (the readers of the items ask for it every time). */
static inline size_t
WriterHistorySessionSample_filterStatusSize(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return (sample->blockParts & WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS) ? sizeof(struct COMMENDFilterStatus) : 0;
}
static inline size_t
WriterHistorySessionSample_blockPartsSize(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    static const uint8_t kPartsSize[4] = {0, sizeof(struct COMMENDFilterStatus), sizeof(struct VRAKSequenceNumber),
                                          sizeof(struct COMMENDFilterStatus) + sizeof(struct VRAKSequenceNumber)};
    return kPartsSize[sample->blockParts];
}

/* The SN of the entry the sample carries (a batch: of the entry it was
 * opened with). */
static inline const struct VRAKSequenceNumber *
WriterHistorySessionSample_writerSn(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (!(sample->blockParts & WRITER_HISTORY_SAMPLE_HAS_WRITER_SN)) return &sample->sn;
    const char *after = (const char *)(sample + 1) + WriterHistorySessionSample_filterStatusSize(sample);
    return (const struct VRAKSequenceNumber *)(const void *)after;
}

/* The sample's serialized data, one item per encapsulation, or null for
 * none. A sample of a manager of one session (not historical) holds its
 * items in its own pool block after its parts, never shared and without a
 * count (itemsInBlock); any other sample's block holds a pointer there to
 * items held alone or shared with the samples of the same entry in other
 * sessions (serializedDataCounted; the count is read through
 * WriterHistorySessionSample_dataRefCount). The items are not the
 * record's: a reader of a const sample may fill them. */
static inline struct ZEPH_WriterHistory_SerializedData *
WriterHistorySessionSample_serializedData(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    char *at = (char *)(sample + 1) + WriterHistorySessionSample_blockPartsSize(sample);
    if (sample->itemsInBlock) return (struct ZEPH_WriterHistory_SerializedData *)(void *)at;
    struct ZEPH_WriterHistory_SerializedData *items;
    memcpy(&items, at, sizeof(items));
    return items;
}

/* The time the sample's keep duration keeps it to, infinite for a sample
 * without an extra record (its session had no finite keep-duration expiry
 * when it was made). */
static inline const struct ORXNtpTime *
WriterHistorySessionSample_keepUntil(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    static const struct ORXNtpTime kForever = {ORX_NTP_TIME_SEC_MAX, ORX_NTP_TIME_FRAC_MAX};
    return sample->extra != NULL ? &sample->extra->keepUntil : &kForever;
}

/* The entries a session sample carries, WriterHistorySessionSample_
 * entryCount of them recorded. */
static inline void **WriterHistorySessionSample_entries(struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->hasEntryArray ? (void **)(void *)(sample->entryArray + 1) : &sample->singleEntry;
}
static inline void *const *
WriterHistorySessionSample_constEntries(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->hasEntryArray ? (void *const *)(const void *)(sample->entryArray + 1) : &sample->singleEntry;
}
/* The entries recorded in the sample, and those of them that still
 * reference it. */
static inline int32_t WriterHistorySessionSample_entryCount(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->hasEntryArray ? sample->entryArray->entryCount : (int32_t)sample->entryRecorded;
}
static inline int32_t
WriterHistorySessionSample_attachedEntryCount(const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    return sample->hasEntryArray ? sample->entryArray->attachedEntryCount : (int32_t)sample->entryAttached;
}
/* Records an entry after those recorded, referencing the sample (the
 * caller has checked that there is room: a sample of one entry takes
 * one). */
static inline void WriterHistorySessionSample_recordEntry(struct ZEPH_WriterHistory_Sample *sample,
                                                          void *entry) ORX_NOEXCEPT
{
    if (sample->hasEntryArray) {
        struct ZEPH_WriterHistory_SampleEntryArray *array = sample->entryArray;
        ((void **)(void *)(array + 1))[array->entryCount++] = entry;
        ++array->attachedEntryCount;
        return;
    }
    sample->singleEntry = entry;
    sample->entryRecorded = 1;
    sample->entryAttached = 1;
}
/* One entry fewer references the sample (none below 0); all: none does
 * any more. */
static inline void WriterHistorySessionSample_detachEntry(struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (!sample->hasEntryArray) {
        sample->entryAttached = 0;
    } else if (sample->entryArray->attachedEntryCount > 0) {
        --sample->entryArray->attachedEntryCount;
    }
}
static inline void WriterHistorySessionSample_detachAllEntries(struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (sample->hasEntryArray) {
        sample->entryArray->attachedEntryCount = 0;
    } else {
        sample->entryAttached = 0;
    }
}

/* Settings of a session manager, built by the history from its property. */
struct WriterHistorySessionManagerProperty {
    int32_t sessionCount; /* 1 to 32767 */
    int32_t sampleSize;   /* session-sample record */
    int32_t sampleAlignment;
    int32_t maxSerializedSampleSize;
    int32_t maxSerializedSampleAlignment;
    int32_t sampleInfoSize; /* batch sample meta data */
    int32_t sampleInfoAlignment;
    int32_t inlineQosSize; /* 0: no inline-QoS pool */
    int32_t inlineQosAlignment;
    /* 1: a pool of short inline-QoS buffers too (a keyed history, whose
     * samples mostly carry a key hash alone), when inlineQosSize is
     * larger than one. */
    int32_t shortInlineQos;
    int32_t initialSamples; /* per session */
    int32_t maxSamples;     /* per session; -1 unlimited */
    int32_t batchingEnabled;
    int32_t maxSamplesPerBatch; /* 0 or -1: no limit */
    struct ORXNtpTime keepDurationMin;
    struct ORXNtpTime keepDurationMax;
    struct ORXNtpTime keepDurationPeriod;
    int32_t keepDurationCheckDivisor;     /* A: the check period is the keep duration / A */
    int32_t keepDurationCheckSampleCount; /* B: otherwise derived from B samples */
    int32_t encapsulationCount;
    const struct ORXEncapsulationInfo *encapsulations; /* copied */
    int32_t cookieSize;
    struct MIGRtpsGuid writerInfoGuid;
    /* -1: the samples keep no filter status; 0: each keeps one of 32
     * indices, zero-filled; more: each keeps one of that many indices, all
     * stale, with a heap extension past 32. */
    int32_t filterIndexCount;
    /* The owner's buffer hooks and the listener they are called with. */
    struct ZEPH_WriterHistory_Listener *listener;
};

/* Tells whether a session sample is still needed by a reader that asks from
 * an SN on (the history's relevance test). */
typedef int32_t (*WriterHistorySampleRelevanceFunction)(const struct ZEPH_WriterHistory_Sample *sample,
                                                        const struct VRAKSequenceNumber *sn);

struct WriterHistorySession {
    int32_t index;
    struct VRAKSequenceNumber nextSn;     /* own counter, starting at 1 */
    struct VRAKSequenceNumber *snCounter; /* &nextSn, or the history's shared counter */
    /* The session's samples, in SN order (the order they were added): a
     * chain from firstSample through each sample's nextInSession to
     * lastSample, sampleCount long. sampleIndex, ordered by SN, holds some
     * of them (those marked inSessionIndex) so that an SN is found without
     * walking the chain: from an indexed sample (or the first) to the next
     * indexed one there are at most WRITER_HISTORY_SESSION_INDEX_SPACING
     * samples. indexTailRun bounds the samples from the last indexed one
     * (or the first) to the end: at the spacing, the next sample added is
     * indexed. */
    struct ZEPH_WriterHistory_Sample *firstSample;
    struct ZEPH_WriterHistory_Sample *lastSample;
    int32_t sampleCount;
    int32_t indexTailRun;
    struct VRAKSkiplist sampleIndex;
    struct ZEPH_WriterHistory_Sample *iteratorSample; /* loaned by the iteration */
    struct ZEPH_WriterHistory_Sample *iteratorStart;  /* pending start of the iteration */
    struct ZEPH_WriterHistory_Sample *openBatch;
    int32_t nonReclaimableCount; /* samples other than end-of-coherent-set not yet released */
    int32_t appAckPendingCount;
    struct ZEPH_WriterHistory_Sample *keepDurationPosition;
    struct ZEPH_WriterHistory_Sample *ackPosition;
    int32_t keepDurationMode; /* 0 off */
    int32_t protocolAckRequired;
    struct VRAKSequenceNumber highestAckedSn;
    struct ORXNtpTime nextKeepDurationExpiry;
    struct ORXNtpTime keepDuration;
    struct MIGRtpsWriterInfo writerInfo;
    int32_t historical;
    struct VRAKSequenceNumber oldestTransitionSn;
    struct VRAKInlineList virtualWriterInfoList; /* the history's tracked virtual writers of this session */
    /* The highest protocol acknowledgement that arrived while a sample
     * iteration was open; applied when the last iteration ends. */
    int32_t hasPendingAck;
    struct VRAKSequenceNumber pendingAckSn;
};

struct WriterHistorySessionManager {
    struct WriterHistorySessionManagerProperty property;
    WriterHistorySampleRelevanceFunction isSampleRelevant;
    int32_t sessionCount;
    int32_t hasSkiplistDescription;
    struct VRAKSkiplistDescription skiplistDescription;
    uint32_t sampleIndexInsertions; /* the level of a session index's next node comes from it */
    /* A sample's serialized-data items, one per encapsulation, followed by
     * the count of the samples that share them (the int32 that
     * WriterHistorySessionSample_dataRefCount reads); with one session,
     * only for a historical one (the samples of others carry their own). */
    struct VRAKFastBufferPool *sampleSerializedDataPool;
    void *bufferAllocator; /* from the owner's createBufferPool */
    struct VRAKFastBufferPool *sampleInlineQosPool;
    /* Buffers of ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE octets, for the
     * inline QoS of most keyed samples; null without shortInlineQos or
     * when the inline-QoS size is no larger. */
    struct VRAKFastBufferPool *sampleShortInlineQosPool;
    struct VRAKFastBufferPool *virtualSamplePtrArrayPool;
    struct VRAKFastBufferPool *sampleInfoPool;
    struct VRAKFastBufferPool *sampleInfoArrayPool;
    struct VRAKFastBufferPool *batchStatusPool;
    struct VRAKFastBufferPool *samplePool;
    struct VRAKFastBufferPool *cookiePool;
    struct VRAKFastBufferPool *sampleExtraPool; /* ZEPH_WriterHistory_SampleExtra */
    int32_t useFilterStatus;                    /* filterIndexCount 0 or more: the samples keep a filter status */
    /* The sessions number their samples with the history's counter, so a
     * sample's session SN is its entry's; otherwise each sample's block
     * holds its entry's SN. */
    int32_t sharesHistorySn;
    /* A new sample's sampleBits (its blockParts, no other flag set), and
     * the offset of the samples' serialized-data items, or the pointer to
     * them, from the end of the record (past the filter status and the
     * entry's SN: WriterHistorySessionSample_blockPartsSize). */
    uint8_t newSampleBits;
    uint32_t itemsOffset;
    struct WriterHistorySession *sessions;
    struct ORXEncapsulationInfo *encapsulations;
    struct VRAKSequenceNumber *historyNextSn;
    struct ORXNtpTime keepDurationCheckPeriod;
    /* What keepSessionSample holds for the next new sample: a given-back
     * sample's block (null: none), which getNewSample takes before the
     * pool's, and its one serialized-data buffer (null: none), which the
     * next data sample takes instead of the owner's getBuffer. */
    struct ZEPH_WriterHistory_Sample *keptSample;
    char *keptBuffer;
    /* The length every buffer the owner's getBuffer gave has had, which a
     * kept buffer takes again: 0 before the first, -1 once two differ or
     * the first is shorter than the largest serialized sample (a buffer is
     * then never kept). One encapsulation only. */
    int32_t bufferLength;
};

/* The count of the samples that share a block of the manager's pool of
 * serialized-data items: the int32 after the items. */
static inline int32_t *
WriterHistorySessionManager_sharedItemsCount(const struct WriterHistorySessionManager *manager,
                                             struct ZEPH_WriterHistory_SerializedData *items) ORX_NOEXCEPT
{
    return (int32_t *)(void *)(items + manager->property.encapsulationCount);
}

/* The count of the samples that share the sample's serialized-data items
 * (the int32 after the items in their block of the manager's pool); null
 * when the items are not counted: none, the sample's own, or a block
 * without a count. */
static inline int32_t *
WriterHistorySessionSample_dataRefCount(const struct WriterHistorySessionManager *manager,
                                        const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (!sample->serializedDataCounted) return NULL;
    return WriterHistorySessionManager_sharedItemsCount(manager, WriterHistorySessionSample_serializedData(sample));
}

/* What a new session sample is made of. */
struct WriterHistorySessionSampleRequest {
    struct VRAKSequenceNumber entrySn;
    int32_t kind;
    int32_t priority; /* the write's; 0 for none */
    /* The instance's key hash, which the sample refers to (it must outlive
     * the sample), or null for none. */
    const struct MIGRtpsKeyHash *keyHash;
    struct VRAKSequenceNumber coherentSetSn;
    const struct ORXNtpTime *sourceTime; /* null: zero */
    const struct ORXNtpTime *sampleTime; /* null: zero */
    int32_t withData;                    /* the caller will serialize data into the sample */
    int32_t batch;                       /* the sample becomes the session's open batch */
    /* The serialized data of a sample of the same entry in another session
     * that this one shares and that sample's count of its sharers
     * (WriterHistorySessionSample_dataRefCount), or null. */
    struct ZEPH_WriterHistory_SerializedData *sharedSerializedData;
    int32_t *sharedRefCount;
    int32_t allocationValue;
    /* The end of a coherent set: the count of the samples the set holds
     * (0 for other samples). */
    int32_t coherentSetSampleCount;
    const struct VRAKBuffer *cookie; /* null or empty: none */
    /* A directed write's reader, or null (or all zero) for every reader. */
    const struct MIGRtpsGuid *readerGuid;
};

/* Null on failure (logged), a session count outside 1 to 32767 among the
 * failures; everything built so far is freed. The sessions
 * share *historyNextSn when shareHistorySn is set, otherwise each counts
 * from 1 on its own. */
struct WriterHistorySessionManager *
WriterHistorySessionManager_new(const struct WriterHistorySessionManagerProperty *property,
                                struct VRAKSequenceNumber *historyNextSn, int32_t shareHistorySn,
                                WriterHistorySampleRelevanceFunction isSampleRelevant) ORX_NOEXCEPT;
/* Gives back every sample still held; accepts a half-built manager. */
void WriterHistorySessionManager_delete(struct WriterHistorySessionManager *manager) ORX_NOEXCEPT;

/* A new session sample, in progress, or null with *status 2 (failure,
 * logged; among them an extra record refused for a request with a
 * cookie, a batch, a coherent set, a keep-duration time or a priority
 * other than 0) or 5 (the owner's serialized-data buffers are exhausted,
 * logged at debug level only). Nothing is left half-built. */
struct ZEPH_WriterHistory_Sample *
WriterHistorySessionManager_getNewSample(struct WriterHistorySessionManager *manager, int32_t *status,
                                         int32_t sessionId, const struct WriterHistorySessionSampleRequest *request,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Appends a sample to its session: 1, or 0 (logged) when it cannot be
 * linked, the session unchanged. */
int32_t WriterHistorySessionManager_addSample(struct WriterHistorySessionManager *manager,
                                              struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* Gives a sample and what it holds back (it must not be in its session's
 * list any more, or never have been added). 1. */
int32_t WriterHistorySessionManager_returnSample(struct WriterHistorySessionManager *manager,
                                                 struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* Takes a sample out of its session's list (the caller then returns it). */
int32_t WriterHistorySessionManager_removeSample(struct WriterHistorySessionManager *manager,
                                                 struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* The same two for a caller that holds the sample's session already
 * (looked up from its sessionId; null for returnSessionSample when there
 * is none): the session is not looked up again. removeSessionSample wants
 * a session. */
int32_t WriterHistorySessionManager_removeSessionSample(struct WriterHistorySessionManager *manager,
                                                        struct WriterHistorySession *session,
                                                        struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
void WriterHistorySessionManager_returnSessionSample(struct WriterHistorySessionManager *manager,
                                                     struct WriterHistorySession *session,
                                                     struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* As returnSessionSample, but the sample's block, and its one own
 * serialized-data buffer when it has one the next sample can take as the
 * owner's getBuffer would give it, are kept for the next new sample
 * rather than given back to the pools and the owner; what is kept already
 * goes back first. The caller ends the step that makes the next sample
 * with releaseKeptSample, so nothing stays kept between calls. */
void WriterHistorySessionManager_keepSessionSample(struct WriterHistorySessionManager *manager,
                                                   struct WriterHistorySession *session,
                                                   struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* The part of releaseKeptSample that gives back what is kept. */
void WriterHistorySessionManager_releaseKeptParts(struct WriterHistorySessionManager *manager) ORX_NOEXCEPT;
/* Gives back what keepSessionSample kept and no new sample took. In line:
 * every keep-last add ends with it, and mostly the new sample took all. */
static inline void
WriterHistorySessionManager_releaseKeptSample(struct WriterHistorySessionManager *manager) ORX_NOEXCEPT
{
    if (manager->keptSample != NULL || manager->keptBuffer != NULL)
        WriterHistorySessionManager_releaseKeptParts(manager);
}

int32_t WriterHistorySessionManager_beginSampleIteration(struct WriterHistorySessionManager *manager, int32_t sessionId,
                                                         const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
void WriterHistorySessionManager_findFirstSampleFromSn(struct WriterHistorySessionManager *manager,
                                                       struct ZEPH_WriterHistory_Sample **sample,
                                                       const struct VRAKSequenceNumber *sn,
                                                       int32_t sessionId) ORX_NOEXCEPT;
/* 0 with the sample of exactly that SN, or 7; the session's first sample's
 * SNs and its last SN are reported either way (zero when empty). */
int32_t WriterHistorySessionManager_findSample(struct WriterHistorySessionManager *manager,
                                               struct ZEPH_WriterHistory_Sample **sample,
                                               struct VRAKSequenceNumber *firstSn,
                                               struct VRAKSequenceNumber *firstWriterSn,
                                               struct VRAKSequenceNumber *lastSn, int32_t sessionId,
                                               const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
void WriterHistorySessionManager_getFirstNonReclaimableSample(struct WriterHistorySessionManager *manager,
                                                              struct VRAKSequenceNumber *sn,
                                                              struct ORXNtpTime *keepUntil,
                                                              int32_t sessionId) ORX_NOEXCEPT;
/* Sets the session's keep duration and recomputes the manager's
 * keep-duration check period. With batching the period is derived from the
 * maximum number of samples per batch only when that maximum is above 0;
 * otherwise (no limit) the default period is used. 0. */
int32_t WriterHistorySessionManager_setSampleKeepDuration(struct WriterHistorySessionManager *manager,
                                                          int32_t sessionId,
                                                          const struct ORXNtpTime *duration) ORX_NOEXCEPT;

/* The session of that id, or null (no manager, or an id out of range).
 * In line: the history asks for it several times on every acknowledgement. */
static inline struct WriterHistorySession *
WriterHistorySessionManager_getSession(struct WriterHistorySessionManager *manager, int32_t sessionId) ORX_NOEXCEPT
{
    if (manager == NULL || manager->sessions == NULL || sessionId < 0 || sessionId >= manager->sessionCount) {
        return NULL;
    }
    return &manager->sessions[sessionId];
}

ORX_EXTERN_C_END

#endif /* writer_history_session_SessionManager_h */
