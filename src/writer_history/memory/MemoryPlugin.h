/* The in-memory writer history: the plug-in record's in-memory operations
 * and the records of one history (WriterHistoryMemory), its entries,
 * instances and pools.
 *
 * A history is created once per local writer through the plug-in's
 * createHistory slot and destroyed through destroyHistory; the driver calls
 * every operation of one history under the writer's exclusive area, so the
 * history takes no lock of its own. Different histories share only the
 * plug-in record, which is read-only once created.
 */
#ifndef writer_history_memory_MemoryPlugin_h
#define writer_history_memory_MemoryPlugin_h

#include <stddef.h>
#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/common/WriterHistoryTypes.h"

/* Entry kinds. */
#define WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE 0
#define WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER 1
#define WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE 2
#define WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER 3
#define WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET 4

/* Internal results that never leave the plug-in. */
#define WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY 101
#define WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION 102
#define WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN 103
#define WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP 104
#define WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP 105
#define WRITER_HISTORY_MEMORY_RETCODE_NO_ACKED_REPLACEMENT 106
#define WRITER_HISTORY_MEMORY_RETCODE_NO_REPLACEMENT 107

/* Instance replacement kinds: what may be replaced, once empty and fully
 * acknowledged unregistered instances are gone. */
#define WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED 0
#define WRITER_HISTORY_MEMORY_REPLACE_ALIVE 1
#define WRITER_HISTORY_MEMORY_REPLACE_DISPOSED 2
#define WRITER_HISTORY_MEMORY_REPLACE_ALIVE_THEN_DISPOSED 3
#define WRITER_HISTORY_MEMORY_REPLACE_DISPOSED_THEN_ALIVE 4
#define WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED 5

/* Levels of the instance skiplists: from the maximum number of instances,
 * capped at the level of 0x1000000 instances. */
#define WRITER_HISTORY_MEMORY_MAX_INSTANCES_FOR_LEVEL 0x1000000
#define WRITER_HISTORY_MEMORY_VIRTUAL_WRITER_INFO_LEVEL 16 /* log2(0x10000) */
/* Key data of this size or more comes from a pool set, not a single pool. */
#define WRITER_HISTORY_MEMORY_KEY_POOL_SET_THRESHOLD 1024

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct VRAKFastBufferPool;
struct VRAKHashedSkiplist;
struct VRAKPluggableMemoryAllocator;
struct VRAKWorker;
struct WriterHistoryDurableSubscriptionManager;
struct WriterHistoryRemoteReaderManager;
struct WriterHistorySessionManager;
struct WriterHistoryVirtualWriterList;
struct ZEPH_WriterHistory_Sample;
struct WriterHistoryMemoryKeyedEntry;
struct WriterHistoryMemory;

/* The writer a sample was first written by: its GUID and SN. */
struct WriterHistoryMemoryOriginalWriterInfo {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sn;
};

/* A batch sample group's place in one session's open batch: handed back to
 * the owner when samples of the group leave the batch. */
struct WriterHistoryMemoryBatchSampleInfo {
    uint32_t value;
    void *pointer;
};

/* What a new session sample is made of, handed through to the session
 * manager and the owner's initializeSample unchanged. */
struct WriterHistoryMemorySampleParams {
    int32_t withData;                        /* the owner serializes a sample into the first session sample */
    const struct VRAKBuffer *serializedData; /* bytes already serialized (copied), or null */
    const struct MIGRtpsKeyHash *keyHash;    /* the instance's own (the samples refer to it), or null */
    const struct ORXNtpTime *sourceTime;
    const struct ORXNtpTime *sampleTime;
    const struct VRAKBuffer *cookie;
    int32_t allocationValue;
    int32_t callerValue; /* the session sample's priority (WriterHistorySessionSample_priority) */
    void *userData;      /* kept in the session sample, given to initializeSample */
    void *instance;
    const void *originalWriterInfo;
    const void *relatedWriterInfo;
    void *extra;
    /* A directed write's reader (the session samples are for it alone), or
     * null for every reader. */
    const struct MIGRtpsGuid *readerGuid;
};

/* A batch sample group that is being added (not an entry yet). */
struct WriterHistoryMemoryBatchSampleGroup {
    int32_t sessionCount;
    const int32_t *sessionIds;
    const struct WriterHistoryMemoryBatchSampleInfo *batchSampleInfos; /* one per session */
    int32_t sampleCount;
    const struct ORXNtpTime *sampleTimes;                                    /* per sample, or null */
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos; /* per sample, or null */
};

/* An intrusive node that knows the record it is in. */
struct WriterHistoryMemoryNode {
    struct VRAKInlineListNode node;
    void *owner;
};

/* A link of the history's lists of entries and of an entry's records
 * (WriterHistoryMemoryLinkList): the history's entries (and its detached
 * ones), an instance's entries and pending entries, and an entry's virtual
 * samples and session-sample links (of their records of their own). A
 * zero-filled link is in no list, which is how the history tells whether an
 * entry is listed or pending. */
struct WriterHistoryMemoryLink {
    struct WriterHistoryMemoryLink *next; /* null for the last and while in no list */
    /* The link before; for the first, the list's last (itself when alone).
     * Null while in no list. */
    struct WriterHistoryMemoryLink *prev;
};

/* One of those lists: its first link, whose prev leads to the last; null
 * when the list is empty, as a zero-filled list is. None is asked for its
 * length (the history counts its entries and samples itself), so it keeps
 * no count, and no owner either: 8 bytes. */
struct WriterHistoryMemoryLinkList {
    struct WriterHistoryMemoryLink *first;
};

/* A link of a chain of an instance's pending entries (its pendingList, or
 * a release pass's queue): the next link of the chain, and in the last one
 * the chain's end mark (WRITER_HISTORY_MEMORY_PENDING_END), so that a null
 * link is in no chain, which is how the history tells whether an entry is
 * pending. One pointer: few entries are ever pending, and what a removal
 * walks to find the link before is their chain only. */
struct WriterHistoryMemoryPendingLink {
    struct WriterHistoryMemoryPendingLink *next;
};
#define WRITER_HISTORY_MEMORY_PENDING_END ((struct WriterHistoryMemoryPendingLink *)(uintptr_t)1)
/* A chain of pending entries: its first link, null when empty. */
struct WriterHistoryMemoryPendingList {
    struct WriterHistoryMemoryPendingLink *first;
};

static inline void WriterHistoryMemoryPendingList_init(struct WriterHistoryMemoryPendingList *list) ORX_NOEXCEPT
{
    list->first = NULL;
}
static inline struct WriterHistoryMemoryPendingLink *
WriterHistoryMemoryPendingList_first(const struct WriterHistoryMemoryPendingList *list) ORX_NOEXCEPT
{
    return list->first;
}
/* The link after this one: null for the last. */
static inline struct WriterHistoryMemoryPendingLink *
WriterHistoryMemoryPendingLink_next(const struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    return link->next == WRITER_HISTORY_MEMORY_PENDING_END ? NULL : link->next;
}
static inline int WriterHistoryMemoryPendingLink_isFree(const struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    return link->next == NULL;
}
static inline void WriterHistoryMemoryPendingLink_markFree(struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    link->next = NULL;
}
/* Appends a free link (walking the chain to its last link). */
static inline void WriterHistoryMemoryPendingList_addToBack(struct WriterHistoryMemoryPendingList *list,
                                                            struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    link->next = WRITER_HISTORY_MEMORY_PENDING_END;
    if (list->first == NULL) {
        list->first = link;
        return;
    }
    struct WriterHistoryMemoryPendingLink *last = list->first;
    while (last->next != WRITER_HISTORY_MEMORY_PENDING_END) last = last->next;
    last->next = link;
}
/* Takes a link of the chain out of it, `before` being the link before it
 * (null for the first); the link is then free. */
static inline void WriterHistoryMemoryPendingList_removeAfter(struct WriterHistoryMemoryPendingList *list,
                                                              struct WriterHistoryMemoryPendingLink *before,
                                                              struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    if (before == NULL) {
        list->first = WriterHistoryMemoryPendingLink_next(link);
    } else {
        before->next = link->next;
    }
    link->next = NULL;
}
/* Takes a link out of the chain, walking it to the link before; a link
 * the chain does not hold is left as it is. */
static inline void WriterHistoryMemoryPendingList_remove(struct WriterHistoryMemoryPendingList *list,
                                                         struct WriterHistoryMemoryPendingLink *link) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryPendingLink *before = NULL;
    for (struct WriterHistoryMemoryPendingLink *at = list->first; at != NULL;
         before = at, at = WriterHistoryMemoryPendingLink_next(at)) {
        if (at == link) {
            WriterHistoryMemoryPendingList_removeAfter(list, before, link);
            return;
        }
    }
}

/* One sample of an entry (one per virtual sample of a batch group). Its
 * entry is the one it lies in for the entry's own first record
 * (firstVirtualSample, inEntry 1), else the one its record of its own
 * names (WriterHistoryMemoryPooledVirtualSampleInfo): read it through
 * WriterHistoryMemoryVirtualSampleInfo_entry. The entry's own record holds
 * a plain sample only: the one sample of its entry (a batch group's
 * samples all have records of their own), under the writer's own identity
 * (virtual GUID the history's, virtual SN the entry's SN) and related to
 * no other sample. It is in no list: isLinked tells whether it is in use.
 * Its time stamp, SN and identity are the entry's and the history's; a
 * record of its own holds them: read them through
 * WriterHistoryMemoryVirtualSampleInfo_timestamp, _sn, _virtualGuid,
 * _virtualSn and _related. Walk an entry's samples with
 * WriterHistoryMemoryEntry_firstVirtualSampleInfo, _lastVirtualSampleInfo
 * and WriterHistoryMemoryVirtualSampleInfo_next, and take one out with
 * WriterHistoryMemoryEntry_unlinkVirtualSampleInfo. */
struct WriterHistoryMemoryVirtualSampleInfo {
    /* The identities made under the writer's GUID and under the original
     * one, one per session sample, in one chain (null when tracking is
     * off). */
    struct WriterHistoryMemoryVirtualSampleIdentity *identities;
    /* A record of its own: its place in its batch sample group (0 for a
     * single sample). The entry's own record holds a single sample, whose
     * index is 0, and leaves these four bytes to the entry (its kind and
     * flags). Read it through
     * WriterHistoryMemoryVirtualSampleInfo_indexInBatch. */
    int32_t indexInBatch;
    uint8_t isAppAcked; /* 0 or 1 */
    uint8_t isDurAcked; /* 0 or 1 */
    uint8_t inEntry;    /* 1: the entry's firstVirtualSample */
    /* The entry's own record: 1 while it is the entry's sample. A record
     * of its own is the entry's while its node is in the entry's list. */
    uint8_t isLinked;
};

/* A virtual sample in a record of its own (from virtualSampleInfoPool, and
 * the end-of-coherent-set marker's): the sample, its link in the entry's
 * virtualSampleInfoList, its entry, its time stamp, SN and identity. */
struct WriterHistoryMemoryPooledVirtualSampleInfo {
    struct WriterHistoryMemoryVirtualSampleInfo info; /* first */
    struct WriterHistoryMemoryLink node;              /* in the entry's virtualSampleInfoList */
    struct WriterHistoryMemoryEntry *entry;
    struct ORXNtpTime timestamp;
    struct VRAKSequenceNumber sn;
    struct MIGRtpsGuid virtualGuid;
    struct VRAKSequenceNumber virtualSn;
    /* The sample this one relates to, from relatedWriterInfoPool; null
     * when the write named none. */
    struct WriterHistoryMemoryOriginalWriterInfo *related;
};

/* The link from an entry to one session sample that carries it. The
 * entry's own one (firstSessionSampleInfo, in use while its sample is not
 * null) links only to a sample of one entry (no entry array), where the
 * entry stands at index 0 and has no batch sample info, and is in no list;
 * the links from the history's pool are
 * WriterHistoryMemoryPooledSessionSampleInfo records, in the entry's
 * sessionSampleInfoList, and carry both. Walk an entry's links with
 * WriterHistoryMemoryEntry_firstSessionSampleInfo and _nextSessionSampleInfo
 * (the entry's own one first), undo one with
 * WriterHistoryMemoryEntry_unlinkSessionSampleInfo, and read them through
 * WriterHistoryMemorySessionSampleInfo_pooled and the two readers after
 * it. */
struct WriterHistoryMemorySessionSampleInfo {
    struct ZEPH_WriterHistory_Sample *sessionSample; /* null while the link is free */
};
struct WriterHistoryMemoryPooledSessionSampleInfo {
    struct WriterHistoryMemorySessionSampleInfo info; /* first */
    struct WriterHistoryMemoryLink node;              /* in the entry's sessionSampleInfoList */
    int32_t entryIndex;                               /* in the sample's entries */
    uint32_t batchSampleInfoValue;
    void *batchSampleInfo;
};

#ifdef __cplusplus
/* A record of its own is read as the sample it begins. */
static_assert(offsetof(struct WriterHistoryMemoryPooledVirtualSampleInfo, info) == 0, "the sample begins the record");
static_assert(sizeof(struct WriterHistoryMemoryVirtualSampleInfo) == 16 &&
                  sizeof(struct WriterHistoryMemoryPooledVirtualSampleInfo) == 96,
              "the entry's own virtual sample is its identities, index and flags; a pooled one adds its list node, "
              "entry, time stamp, SN, identity and related sample");
static_assert(offsetof(struct WriterHistoryMemoryPooledSessionSampleInfo, info) == 0, "the link begins the record");
static_assert(sizeof(struct WriterHistoryMemorySessionSampleInfo) == 8 &&
                  sizeof(struct WriterHistoryMemoryPooledSessionSampleInfo) == 40,
              "the entry's own session-sample link is its sample's pointer alone; a pooled one adds its list node, "
              "entry index and batch sample info");
#endif

/* The operations of those lists; the caller holds the writer's exclusive
 * area, as for every list of the history. */
static inline void WriterHistoryMemoryLinkList_init(struct WriterHistoryMemoryLinkList *list) ORX_NOEXCEPT
{
    list->first = NULL;
}
static inline struct WriterHistoryMemoryLink *
WriterHistoryMemoryLinkList_first(const struct WriterHistoryMemoryLinkList *list) ORX_NOEXCEPT
{
    return list->first;
}
static inline struct WriterHistoryMemoryLink *
WriterHistoryMemoryLinkList_last(const struct WriterHistoryMemoryLinkList *list) ORX_NOEXCEPT
{
    return list->first != NULL ? list->first->prev : NULL;
}
/* The link after this one: null for the last and for a link in no list. */
static inline struct WriterHistoryMemoryLink *
WriterHistoryMemoryLink_next(const struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    return link->next;
}
/* The link before one of the list's links: null for the first. */
static inline struct WriterHistoryMemoryLink *
WriterHistoryMemoryLinkList_previous(const struct WriterHistoryMemoryLinkList *list,
                                     const struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    return link == list->first ? NULL : link->prev;
}
/* The record that holds a link `offset` bytes into it; null for a null
 * link. */
static inline void *WriterHistoryMemoryLink_record(const struct WriterHistoryMemoryLink *link,
                                                   size_t offset) ORX_NOEXCEPT
{
    return link == NULL ? NULL : (void *)((uintptr_t)link - offset);
}
/* Clears a link: it is then in no list. */
static inline void WriterHistoryMemoryLink_markFree(struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    link->next = NULL;
    link->prev = NULL;
}
static inline int WriterHistoryMemoryLink_isFree(const struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    return link->prev == NULL;
}
static inline void WriterHistoryMemoryLinkList_addToBack(struct WriterHistoryMemoryLinkList *list,
                                                         struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryLink *first = list->first;
    link->next = NULL;
    if (first == NULL) {
        link->prev = link;
        list->first = link;
        return;
    }
    link->prev = first->prev;
    first->prev->next = link;
    first->prev = link;
}
/* Takes a link of the list out of it; it is then free. */
static inline void WriterHistoryMemoryLinkList_remove(struct WriterHistoryMemoryLinkList *list,
                                                      struct WriterHistoryMemoryLink *link) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryLink *next = link->next;
    if (link == list->first) {
        list->first = next;
    } else {
        link->prev->next = next;
    }
    /* The next link takes this one's prev (the last, when this was the
     * first); without one, this was the last and the first's prev moves. */
    if (next != NULL) {
        next->prev = link->prev;
    } else if (list->first != NULL) {
        list->first->prev = link->prev;
    }
    WriterHistoryMemoryLink_markFree(link);
}

/* One written sample (or batch sample group, or end of coherent set) as the
 * history sees it. A plain sample's virtual sample and its first
 * session-sample link live in the entry itself (firstVirtualSample,
 * firstSessionSampleInfo, both in no list and walked before the entry's
 * lists: the former in use while marked linked, only for a plain sample, see
 * WriterHistoryMemoryVirtualSampleInfo, the latter only for a session
 * sample of one entry); the other virtual samples (a batch group's, another
 * writer's, a related one), the further links of a sample sent in several
 * sessions and the links to batches come from the history's pools. The
 * end-of-coherent-set marker uses its own records. */
struct WriterHistoryMemoryEntry {
    /* In the history's entryList (or detachedEntries), the instance's
     * entryList and the instance's pendingList (or a release pass's
     * queue); each leads back to the entry by its place in the record
     * (WriterHistoryMemoryEntry_ofHistoryNode and the two after it). */
    struct WriterHistoryMemoryLink historyNode;
    struct WriterHistoryMemoryLink instanceNode;       /* in entry->instance's entryList, if any */
    struct WriterHistoryMemoryPendingLink pendingNode; /* null (free) while not pending */
    struct VRAKSequenceNumber sn;
    /* The time stamp stands whole, as its readers take it; the four bytes
     * it leaves unused after its fraction hold pendingPredecessorCount.
     * Set it through WriterHistoryMemoryEntry_setTimestamp: a whole copy
     * into timestamp would overwrite that count. */
    union {
        struct ORXNtpTime timestamp;
        struct {
            int64_t timestampSec;
            uint32_t timestampFrac;
            int32_t pendingPredecessorCount;
        };
    };
    struct WriterHistoryMemoryKeyedEntry *instance;
    struct WriterHistoryMemoryLinkList virtualSampleInfoList;
    struct WriterHistoryMemoryLinkList sessionSampleInfoList;
    int32_t sampleCount;
    int32_t notAppAckedCount; /* virtual samples with isAppAcked 0 */
    int32_t notDurAckedCount; /* virtual samples with isDurAcked 0 */
    int32_t unackedSessionCount;
    /* Last: a fresh entry sets every member that precedes them, one by
     * one, and only marks these free. The kind and the flags stand in the
     * four bytes of the entry's own virtual sample that a record of its
     * own gives its index in its batch (which the entry's own, a single
     * sample, does not need): set them by name, never by writing
     * firstVirtualSample whole or its indexInBatch. */
    union {
        struct WriterHistoryMemoryVirtualSampleInfo firstVirtualSample;
        struct {
            struct WriterHistoryMemoryVirtualSampleIdentity *firstVirtualSampleIdentities; /* its identities */
            uint8_t kind; /* WRITER_HISTORY_MEMORY_ENTRY_KIND_* */
            uint8_t isRemoved;
            /* Taken out of the history while session samples that carry
             * it were on loan: it has left every list and count of the
             * history (its historyNode then links it into the history's
             * detachedEntries), keeps only its links to those samples, and
             * goes back to its pool when the last of them is returned.
             * purgeInstanceOnReturn: its removal asked for the instance to
             * go once empty, which is then done. */
            uint8_t isDetached;
            uint8_t purgeInstanceOnReturn;
        };
    };
    struct WriterHistoryMemorySessionSampleInfo firstSessionSampleInfo;
};

#ifdef __cplusplus
/* The kind and flags must lie where the entry's own virtual sample would
 * keep its index in its batch. */
static_assert(offsetof(struct WriterHistoryMemoryEntry, kind) ==
                      offsetof(struct WriterHistoryMemoryEntry, firstVirtualSample.indexInBatch) &&
                  offsetof(struct WriterHistoryMemoryEntry, purgeInstanceOnReturn) + 1 ==
                      offsetof(struct WriterHistoryMemoryEntry, firstVirtualSample.isAppAcked),
              "the entry's kind and flags fill its own virtual sample's batch index");
/* The count must lie in the time stamp's unused tail, past its fraction. */
static_assert(sizeof(struct ORXNtpTime) == 16 && offsetof(struct WriterHistoryMemoryEntry, pendingPredecessorCount) ==
                                                     offsetof(struct WriterHistoryMemoryEntry, timestamp) + 12,
              "pendingPredecessorCount fills the time stamp's padding");
#endif

/* Sets the entry's time stamp member by member, leaving the count beside
 * its fraction as it is. */
static inline void WriterHistoryMemoryEntry_setTimestamp(struct WriterHistoryMemoryEntry *entry,
                                                         const struct ORXNtpTime *time) ORX_NOEXCEPT
{
    entry->timestampSec = time->sec;
    entry->timestampFrac = time->frac;
}

/* The entry of a virtual sample (see WriterHistoryMemoryVirtualSampleInfo),
 * and the setting of it that a fresh sample takes. */
static inline struct WriterHistoryMemoryEntry *
WriterHistoryMemoryVirtualSampleInfo_entry(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info->inEntry) {
        return (struct WriterHistoryMemoryEntry *)(uintptr_t)((uintptr_t)info -
                                                              offsetof(struct WriterHistoryMemoryEntry,
                                                                       firstVirtualSample));
    }
    return ((const struct WriterHistoryMemoryPooledVirtualSampleInfo *)(const void *)info)->entry;
}
/* The sample's place in its batch sample group: 0 for the entry's own
 * record (a single sample). */
static inline int32_t
WriterHistoryMemoryVirtualSampleInfo_indexInBatch(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    return info->inEntry ? 0 : info->indexInBatch;
}
static inline const struct WriterHistoryMemoryPooledVirtualSampleInfo *
WriterHistoryMemoryVirtualSampleInfo_pooled(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    return (const struct WriterHistoryMemoryPooledVirtualSampleInfo *)(const void *)info;
}
static inline const struct ORXNtpTime *
WriterHistoryMemoryVirtualSampleInfo_timestamp(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info->inEntry) return &WriterHistoryMemoryVirtualSampleInfo_entry(info)->timestamp;
    return &WriterHistoryMemoryVirtualSampleInfo_pooled(info)->timestamp;
}
static inline const struct VRAKSequenceNumber *
WriterHistoryMemoryVirtualSampleInfo_sn(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info->inEntry) return &WriterHistoryMemoryVirtualSampleInfo_entry(info)->sn;
    return &WriterHistoryMemoryVirtualSampleInfo_pooled(info)->sn;
}
/* `own` is the history's virtual GUID, the one of the entry's own record. */
static inline const struct MIGRtpsGuid *
WriterHistoryMemoryVirtualSampleInfo_virtualGuid(const struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                 const struct MIGRtpsGuid *own) ORX_NOEXCEPT
{
    return info->inEntry ? own : &WriterHistoryMemoryVirtualSampleInfo_pooled(info)->virtualGuid;
}
static inline const struct VRAKSequenceNumber *
WriterHistoryMemoryVirtualSampleInfo_virtualSn(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info->inEntry) return &WriterHistoryMemoryVirtualSampleInfo_entry(info)->sn;
    return &WriterHistoryMemoryVirtualSampleInfo_pooled(info)->virtualSn;
}
static inline struct WriterHistoryMemoryOriginalWriterInfo *
WriterHistoryMemoryVirtualSampleInfo_related(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    return info->inEntry ? NULL : WriterHistoryMemoryVirtualSampleInfo_pooled(info)->related;
}
/* Sets the time stamp, SN and identity of a record of its own (its
 * related sample stays as it is); the entry's own record reads the
 * entry's and the history's. */
static inline void
WriterHistoryMemoryVirtualSampleInfo_setPooled(struct WriterHistoryMemoryVirtualSampleInfo *info,
                                               const struct ORXNtpTime *timestamp, const struct VRAKSequenceNumber *sn,
                                               const struct MIGRtpsGuid *virtualGuid,
                                               const struct VRAKSequenceNumber *virtualSn) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryPooledVirtualSampleInfo *pooled =
        (struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info;
    pooled->timestamp = *timestamp;
    pooled->sn = *sn;
    pooled->virtualGuid = *virtualGuid;
    pooled->virtualSn = *virtualSn;
}
static inline void WriterHistoryMemoryVirtualSampleInfo_setEntry(struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                                 struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    if (info == &entry->firstVirtualSample) {
        info->inEntry = 1;
    } else {
        info->inEntry = 0;
        ((struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info)->entry = entry;
    }
}

/* The virtual sample whose list node this is (a record of its own); null
 * for a null node. */
static inline struct WriterHistoryMemoryVirtualSampleInfo *
WriterHistoryMemoryVirtualSampleInfo_ofNode(const struct WriterHistoryMemoryLink *node) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemoryVirtualSampleInfo *)WriterHistoryMemoryLink_record(
        node, offsetof(struct WriterHistoryMemoryPooledVirtualSampleInfo, node));
}
/* The entry's virtual samples in order: its own record while in use (then
 * its only one), else those of its list. Null after the last. A walk that
 * unlinks the sample it stands on reads the next one first. */
static inline struct WriterHistoryMemoryVirtualSampleInfo *
WriterHistoryMemoryEntry_firstVirtualSampleInfo(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    if (entry->firstVirtualSample.isLinked) {
        return (struct WriterHistoryMemoryVirtualSampleInfo *)(uintptr_t)&entry->firstVirtualSample;
    }
    return WriterHistoryMemoryVirtualSampleInfo_ofNode(
        WriterHistoryMemoryLinkList_first(&entry->virtualSampleInfoList));
}
static inline struct WriterHistoryMemoryVirtualSampleInfo *
WriterHistoryMemoryEntry_lastVirtualSampleInfo(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    if (entry->firstVirtualSample.isLinked) {
        return (struct WriterHistoryMemoryVirtualSampleInfo *)(uintptr_t)&entry->firstVirtualSample;
    }
    return WriterHistoryMemoryVirtualSampleInfo_ofNode(WriterHistoryMemoryLinkList_last(&entry->virtualSampleInfoList));
}
/* The sample after this one in its entry; null after the last. */
static inline struct WriterHistoryMemoryVirtualSampleInfo *
WriterHistoryMemoryVirtualSampleInfo_next(const struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info->inEntry) return NULL;
    return WriterHistoryMemoryVirtualSampleInfo_ofNode(WriterHistoryMemoryLink_next(
        &((const struct WriterHistoryMemoryPooledVirtualSampleInfo *)(const void *)info)->node));
}
/* Appends a virtual sample to its fresh entry: the entry's own record is
 * marked in use, a record of its own joins the list. */
static inline void
WriterHistoryMemoryEntry_linkVirtualSampleInfo(struct WriterHistoryMemoryEntry *entry,
                                               struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info == &entry->firstVirtualSample) {
        info->isLinked = 1;
    } else {
        WriterHistoryMemoryLinkList_addToBack(
            &entry->virtualSampleInfoList, &((struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info)->node);
    }
}
/* Takes a sample of the entry out of it: the entry's own record is then
 * free, a record of its own in no list. */
static inline void
WriterHistoryMemoryEntry_unlinkVirtualSampleInfo(struct WriterHistoryMemoryEntry *entry,
                                                 struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (info == &entry->firstVirtualSample) {
        info->isLinked = 0;
    } else {
        WriterHistoryMemoryLinkList_remove(&entry->virtualSampleInfoList,
                                           &((struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info)->node);
    }
}

/* The pooled record of a session-sample link, null for the entry's own
 * one; the link's entry index (0 in the entry's own link) and its batch
 * sample info (none there). */
static inline struct WriterHistoryMemoryPooledSessionSampleInfo *
WriterHistoryMemorySessionSampleInfo_pooled(const struct WriterHistoryMemoryEntry *entry,
                                            const struct WriterHistoryMemorySessionSampleInfo *link) ORX_NOEXCEPT
{
    if (link == &entry->firstSessionSampleInfo) return NULL;
    return (struct WriterHistoryMemoryPooledSessionSampleInfo *)(uintptr_t)(const void *)link;
}
/* The pooled link whose list node this is; null for a null node. */
static inline struct WriterHistoryMemorySessionSampleInfo *
WriterHistoryMemorySessionSampleInfo_ofNode(const struct WriterHistoryMemoryLink *node) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemorySessionSampleInfo *)WriterHistoryMemoryLink_record(
        node, offsetof(struct WriterHistoryMemoryPooledSessionSampleInfo, node));
}
/* The entry's session-sample links in order: its own one while in use,
 * then those of its list (which, in the end-of-coherent-set marker, may
 * be free ones it keeps). Null after the last. A walk that undoes the link
 * it stands on reads the next one first. */
static inline struct WriterHistoryMemorySessionSampleInfo *
WriterHistoryMemoryEntry_firstSessionSampleInfo(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    if (entry->firstSessionSampleInfo.sessionSample != NULL) {
        return (struct WriterHistoryMemorySessionSampleInfo *)(uintptr_t)&entry->firstSessionSampleInfo;
    }
    return WriterHistoryMemorySessionSampleInfo_ofNode(
        WriterHistoryMemoryLinkList_first(&entry->sessionSampleInfoList));
}
static inline struct WriterHistoryMemorySessionSampleInfo *
WriterHistoryMemoryEntry_nextSessionSampleInfo(const struct WriterHistoryMemoryEntry *entry,
                                               const struct WriterHistoryMemorySessionSampleInfo *link) ORX_NOEXCEPT
{
    const struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
        WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
    if (pooled == NULL) {
        return WriterHistoryMemorySessionSampleInfo_ofNode(
            WriterHistoryMemoryLinkList_first(&entry->sessionSampleInfoList));
    }
    return WriterHistoryMemorySessionSampleInfo_ofNode(WriterHistoryMemoryLink_next(&pooled->node));
}
/* The entry's link to this session sample; null when it has none. */
static inline struct WriterHistoryMemorySessionSampleInfo *
WriterHistoryMemoryEntry_findSessionSampleInfo(const struct WriterHistoryMemoryEntry *entry,
                                               const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
    while (link != NULL && link->sessionSample != sample) {
        link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link);
    }
    return link;
}
static inline int32_t
WriterHistoryMemorySessionSampleInfo_entryIndex(const struct WriterHistoryMemoryEntry *entry,
                                                const struct WriterHistoryMemorySessionSampleInfo *link) ORX_NOEXCEPT
{
    const struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
        WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
    return pooled != NULL ? pooled->entryIndex : 0;
}
static inline void
WriterHistoryMemorySessionSampleInfo_batchSampleInfo(const struct WriterHistoryMemoryEntry *entry,
                                                     const struct WriterHistoryMemorySessionSampleInfo *link,
                                                     uint32_t *value, void **pointer) ORX_NOEXCEPT
{
    const struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
        WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
    *value = pooled != NULL ? pooled->batchSampleInfoValue : 0;
    *pointer = pooled != NULL ? pooled->batchSampleInfo : NULL;
}

/* The record that holds a list node `offset` bytes into it; null for a
 * null node. */
static inline void *WriterHistoryMemory_recordOfNode(struct VRAKInlineListNode *node, size_t offset) ORX_NOEXCEPT
{
    return node == NULL ? NULL : (void *)((char *)node - offset);
}

/* The entry that holds one of its three list nodes; null for a null node. */
static inline struct WriterHistoryMemoryEntry *WriterHistoryMemoryEntry_ofLink(struct WriterHistoryMemoryLink *node,
                                                                               size_t offset) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemoryEntry *)WriterHistoryMemoryLink_record(node, offset);
}
static inline struct WriterHistoryMemoryEntry *
WriterHistoryMemoryEntry_ofHistoryNode(struct WriterHistoryMemoryLink *node) ORX_NOEXCEPT
{
    return WriterHistoryMemoryEntry_ofLink(node, offsetof(struct WriterHistoryMemoryEntry, historyNode));
}
static inline struct WriterHistoryMemoryEntry *
WriterHistoryMemoryEntry_ofInstanceNode(struct WriterHistoryMemoryLink *node) ORX_NOEXCEPT
{
    return WriterHistoryMemoryEntry_ofLink(node, offsetof(struct WriterHistoryMemoryEntry, instanceNode));
}
static inline struct WriterHistoryMemoryEntry *
WriterHistoryMemoryEntry_ofPendingNode(struct WriterHistoryMemoryPendingLink *node) ORX_NOEXCEPT
{
    return node == NULL
               ? NULL
               : (struct WriterHistoryMemoryEntry *)(void *)((uintptr_t)node -
                                                             offsetof(struct WriterHistoryMemoryEntry, pendingNode));
}

/* Per session: the SN of the session sample that last changed the
 * instance's state (0 unknown) and a 16-byte value copied from it. */
struct WriterHistoryMemoryKeyedEntryUpdateData {
    struct VRAKSequenceNumber sn;
    uint8_t value[16];
};

/* One instance. */
struct WriterHistoryMemoryKeyedEntry {
    struct MIGRtpsKeyHash keyHash;
    int32_t lowestDurableSampleCount; /* beside the 20-byte key hash: no padding */
    struct VRAKBuffer inlineKeyData;
    struct ORXNtpTime lastSourceTimestamp;
    struct VRAKSequenceNumber snKey;
    struct VRAKBuffer *keyData; /* &inlineKeyData or an array from keyDataArrayPool */
    uint32_t *cachedSessionIds;
    int32_t cachedSessionIdCount;
    int32_t isRegistered;
    int32_t isDisposed;
    int32_t sampleCount;
    struct ORXNtpTime disposeTime;
    struct ORXNtpTime alternateDisposeTime;
    struct ORXNtpTime lastUpdateTime;
    struct ORXNtpTime unregisterTime;
    struct ORXNtpTime alternateUnregisterTime;
    struct ORXNtpTime lastDeadlineWriteTime;
    struct ORXNtpTime lastDeadlineTime;
    /* In the list of its state (or the history's loanedRemovedInstances),
     * the empty-instance list of its state, and the disposed or
     * unregistered list in time order; each leads back to the instance by
     * its place in the record (WriterHistoryMemoryKeyedEntry_ofStateNode
     * and the two after it). */
    struct VRAKInlineListNode stateNode;
    struct VRAKInlineListNode emptyNode;
    struct VRAKInlineListNode autopurgeNode;
    int32_t loanCount;
    int32_t isRemoved;
    int32_t nonReclaimableCount;
    uint32_t inlineCachedSessionId;
    struct WriterHistoryMemoryLinkList entryList;      /* of the entries' instanceNode, in SN order */
    struct WriterHistoryMemoryPendingList pendingList; /* of the entries' pendingNode */
    struct WriterHistoryMemoryVirtualSampleInfo *lowestDurableSample;
    struct WriterHistoryMemoryKeyedEntryUpdateData *updateData;
};

/* The instance that holds one of its three list nodes; null for a null
 * node. */
static inline struct WriterHistoryMemoryKeyedEntry *
WriterHistoryMemoryKeyedEntry_ofStateNode(struct VRAKInlineListNode *node) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemoryKeyedEntry *)WriterHistoryMemory_recordOfNode(
        node, offsetof(struct WriterHistoryMemoryKeyedEntry, stateNode));
}
static inline struct WriterHistoryMemoryKeyedEntry *
WriterHistoryMemoryKeyedEntry_ofEmptyNode(struct VRAKInlineListNode *node) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemoryKeyedEntry *)WriterHistoryMemory_recordOfNode(
        node, offsetof(struct WriterHistoryMemoryKeyedEntry, emptyNode));
}
static inline struct WriterHistoryMemoryKeyedEntry *
WriterHistoryMemoryKeyedEntry_ofAutopurgeNode(struct VRAKInlineListNode *node) ORX_NOEXCEPT
{
    return (struct WriterHistoryMemoryKeyedEntry *)WriterHistoryMemory_recordOfNode(
        node, offsetof(struct WriterHistoryMemoryKeyedEntry, autopurgeNode));
}

/* Per session and per virtual GUID, the range of session SNs and virtual
 * SNs the history still holds for that writer (virtual writer info
 * tracking). The key (virtualGuid, sessionId) leads the record. */
struct WriterHistoryMemoryVirtualWriterInfo {
    struct MIGRtpsGuid virtualGuid;
    int32_t sessionId;
    struct VRAKInlineList identityList;         /* oldest first */
    struct WriterHistoryMemoryNode sessionNode; /* in the session's list; list null while in none */
    struct MIGRtpsGuid firstGuid;
    struct VRAKSequenceNumber firstVirtualSn;
    struct VRAKSequenceNumber lastVirtualSn;
    struct VRAKSequenceNumber firstSessionSn;
    struct VRAKSequenceNumber lastSessionSn;
};

/* One sample's identity in one session. The identities a virtual sample
 * made in all its sessions are chained through nextOfSample, so that all
 * of them are released with it. */
struct WriterHistoryMemoryVirtualSampleIdentity {
    struct WriterHistoryMemoryNode node;
    struct VRAKSequenceNumber sessionSn;
    struct VRAKSequenceNumber virtualSn;
    struct WriterHistoryMemoryVirtualWriterInfo *info;
    struct WriterHistoryMemoryVirtualSampleIdentity *nextOfSample;
};

/* The drop-samples and remove-entry operations, chosen by keyless. */
typedef int32_t (*WriterHistoryMemoryDropSamplesFunction)(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                          void *group, struct WriterHistoryMemory *history,
                                                          int32_t entriesNeeded,
                                                          struct WriterHistoryMemoryKeyedEntry *instance,
                                                          const struct ORXNtpTime *now, struct VRAKWorker *worker);
typedef int32_t (*WriterHistoryMemoryRemoveEntryFunction)(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                          struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry, int32_t notify,
                                                          int32_t flag, struct VRAKWorker *worker);

/* The history of one writer, in the order of its parts. */
struct WriterHistoryMemory {
    /* 1. the history property, copied (its arrays are not kept) */
    struct ZEPH_WriterHistory_Property property;
    /* 2. skiplist description of the instance lists */
    struct VRAKSkiplistDescription skiplistDescription;
    int32_t hasSkiplistDescription;
    uint8_t instanceListLevel;
    /* 3. every entry in SN order (their historyNode) */
    struct WriterHistoryMemoryLinkList entryList;
    /* 4, 5. instances in SN order (only when keyedListBySnEnabled) and by key hash */
    struct VRAKSkiplist keyedListBySn;
    struct VRAKHashedSkiplist *keyedList;
    /* 6. instance iteration */
    struct VRAKSkiplistNode *instanceIteratorNode;
    struct VRAKSkiplistNode *instanceIteratorStart;
    /* The instance the iteration stands on and its pending start, each
     * loaned while held (a loaned instance stays valid when it is removed
     * meanwhile), and the list it walks. */
    struct WriterHistoryMemoryKeyedEntry *instanceIteratorCurrent;
    struct WriterHistoryMemoryKeyedEntry *instanceIteratorPending;
    int32_t instanceIteratorBySn;
    /* 7. */
    struct ZEPH_WriterHistory_Statistics *statistics;
    /* 8. */
    int32_t entryCount;
    int32_t nonReclaimableCount;
    /* 9. SN state and coherent changes */
    struct VRAKSequenceNumber nextSn;
    struct VRAKSequenceNumber savedNextSn;        /* to roll back a failed add */
    struct VRAKSequenceNumber coherentSetStartSn; /* (-1, -1) when none */
    struct VRAKSequenceNumber coherentSetSn;
    int32_t inCoherentChanges;
    int32_t coherentSetSampleCount; /* samples added while the set is open */
    /* 10. keep last and the maximum of samples can never be reached */
    int32_t maxSamplesUnreachable;
    /* 11. */
    struct ORXNtpTime lastSourceTimestamp;
    /* 12. the owner's two clocks: the default one and the alternate one
     * (source timestamps; null: the default one stands in) */
    struct ORXClock *clock;
    struct ORXClock *alternateClock;
    /* Whether lifespan and the autopurge delays are measured on the
     * alternate clock. Lifespan follows the property's useSourceTimestamp
     * (entries are then stamped with their source timestamp); no property
     * carries the autopurge choice, so the owner sets it after creation
     * (0 at creation): expiry of unregistered and disposed instances then
     * compares their source-timestamped unregister and dispose times with
     * the alternate clock, and those two state lists are kept in that time
     * order. */
    int32_t lifespanOnAlternateClock;
    int32_t autopurgeOnAlternateClock;
    /* 13. samples whose identity carries this GUID keep their own SN */
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid virtualGuid;
    /* 14. the end-of-coherent-set entry */
    struct WriterHistoryMemoryEntry endCoherentSetEntry;
    struct WriterHistoryMemoryPooledVirtualSampleInfo endCoherentSetVirtualSample;
    /* 15. */
    struct ZEPH_WriterHistory_Listener listener;
    int32_t (*isSampleRelevant)(const struct ZEPH_WriterHistory_Sample *sample, const struct VRAKSequenceNumber *sn);
    /* 16. */
    struct WriterHistoryMemoryKeyedEntry *singleInstance;
    /* 17. sessions */
    struct WriterHistorySessionManager *sessionManager;
    int32_t *sessionIds;         /* 0 .. n-1 */
    int32_t historicalSessionId; /* -1 none */
    int32_t nonCacheableSessionCount;
    int32_t *nonCacheableSessionIds;
    int32_t *nonCacheableSessionFlags; /* per session: 1 when listed */
    /* 18. instance lists */
    struct VRAKInlineList disposedInstances;
    struct VRAKInlineList aliveInstances;
    struct VRAKInlineList unregisteredInstances;
    struct VRAKInlineList disposedInstancesBySn;
    struct VRAKInlineList unregisteredInstancesBySn;
    struct VRAKInlineList emptyUnregisteredInstances;
    struct VRAKInlineList emptyDisposedInstances;
    struct VRAKInlineList emptyRegisteredInstances;
    /* 19. pools */
    struct VRAKFastBufferPool *sessionSampleInfoPool;
    struct VRAKFastBufferPool *sessionIdArrayPool;
    struct VRAKFastBufferPool *keyedEntryPool;
    struct VRAKFastBufferPool *keyDataArrayPool;                   /* two or more encapsulations */
    struct VRAKPluggableMemoryAllocator **keyedDataAllocatorArray; /* per encapsulation */
    int32_t *keyBufferSizes;                                       /* per encapsulation: the largest serialized key */
    struct VRAKFastBufferPool *entryPool;
    struct VRAKFastBufferPool *virtualSampleInfoPool;
    struct VRAKFastBufferPool *relatedWriterInfoPool;
    struct VRAKFastBufferPool *instanceUpdateDataPool;
    struct VRAKFastBufferPool *instanceStateResponsePool;
    struct VRAKFastBufferPool *instanceUpdateDataSeqPool;
    /* 20. */
    WriterHistoryMemoryDropSamplesFunction dropSamples;
    WriterHistoryMemoryRemoveEntryFunction removeEntry;
    struct VRAKFastBufferPool *virtualWriterNodePool;
    struct VRAKFastBufferPool *virtualSampleIdentityPool;
    /* 21. virtual writers, remote readers, durable subscriptions (null when
     * not created) */
    int32_t hasVirtualWriterInfoList;
    struct VRAKSkiplistDescription virtualWriterInfoListDescription;
    int32_t hasVirtualWriterInfoListDescription;
    struct VRAKSkiplist virtualWriterInfoList;
    struct WriterHistoryVirtualWriterList *virtualWriterList;
    struct WriterHistoryRemoteReaderManager *remoteReaderManager;
    struct WriterHistoryDurableSubscriptionManager *durableSubscriptionManager;
    /* 22. */
    int32_t durabilityWriterDepthInForce;
    int32_t sampleIterationCount;
    /* 1 while the history is destroyed: a sample that leaves its session
     * with a loan outstanding goes back to the session manager at once, as
     * no loan can end after the history is gone. */
    int32_t destroying;
    struct VRAKSequenceNumber lastReplacingSn;
    /* The ordering number the next new instance takes (from 1): the key of
     * keyedListBySn and of beginInstanceIterationBySn. */
    struct VRAKSequenceNumber nextInstanceSn;
    /* 23. instances held, and the deadline period */
    int32_t instanceCount;
    struct ORXNtpTime deadlinePeriod;
    /* Instances removed while loaned, through their stateNode; each is
     * freed when its last loan comes back (or with the history). */
    struct VRAKInlineList loanedRemovedInstances;
    /* Entries removed while a session sample carrying them was on loan,
     * through their historyNode (see WriterHistoryMemoryEntry). */
    struct WriterHistoryMemoryLinkList detachedEntries;
    /* 24. crypto tokens kept with the history (only through a record with
     * the token store, see ZEPH_WriterHistory_MemoryPlugin_enableCryptoTokenStore):
     * the writer's serialized tokens given at creation (length 0: none)
     * and the serialized key-revision state last stored (length -1: none
     * stored), each a heap block zeroed before it is freed; and the loans
     * of getCryptoTokens not yet returned. */
    struct VRAKBuffer cryptoTokens;
    struct VRAKBuffer keyRevisionCryptoTokens;
    int32_t cryptoTokenLoanCount;
};

/* Fills *plugin with a new in-memory plug-in record (class id 1): 0, or 2
 * (logged) when the heap refuses, *plugin then null. */
ORXDllExport int32_t ZEPH_WriterHistory_MemoryPlugin_create(struct ZEPH_WriterHistory_Plugin **plugin) ORX_NOEXCEPT;

/* Makes plugin (an in-memory plug-in record) keep crypto tokens with each
 * history it creates from now on: the writer's serialized tokens the
 * driver hands over at creation (ZEPH_WriterHistory_Property.cryptoTokens)
 * and the key-revision state stored later, both handed back by
 * getCryptoTokens. A writer with protected payload then needs the key
 * material property, as with any history that keeps its tokens. A record
 * without the store offers none of these slots (the default). 0, or 1 for a
 * null record or one of another class. */
ORXDllExport int32_t ZEPH_WriterHistory_MemoryPlugin_enableCryptoTokenStore(struct ZEPH_WriterHistory_Plugin *plugin)
    ORX_NOEXCEPT;

/* The slots and helpers below are reached through the plug-in record or
 * from the module's own files; they are not exported. */

int32_t WriterHistoryMemoryPlugin_createHistory(struct ZEPH_WriterHistory_Plugin *plugin, void **history,
                                                const struct ZEPH_WriterHistory_Property *property,
                                                const struct ZEPH_WriterHistory_Listener *listener,
                                                const struct MIGRtpsGuid *writerGuid,
                                                const struct MIGRtpsGuid *virtualGuid, void *unused1,
                                                struct ORXClock *clock, struct ORXClock *alternateClock, void *unused2,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the history whatever happens on the way; 2 when a callback of the
 * owner failed (logged), else 0. Every session sample still on loan goes
 * too, through the owner's finalizeSample, including one whose entry had
 * already left the history: no loan may be returned after this call. */
int32_t WriterHistoryMemoryPlugin_destroyHistory(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_preDestroyHistory(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getStatistics(struct ZEPH_WriterHistory_Plugin *plugin,
                                                struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setStatistics(struct ZEPH_WriterHistory_Plugin *plugin,
                                                const struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT;
/* Slot: the session manager's inline-QoS pool (null: none). */
int32_t WriterHistoryMemoryPlugin_getSampleInlineQosPool(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct VRAKFastBufferPool **pool,
                                                         struct WriterHistoryMemory *history) ORX_NOEXCEPT;
/* Slot: the session manager's pool of short inline-QoS buffers (null: none). */
int32_t WriterHistoryMemoryPlugin_getSampleShortInlineQosPool(struct ZEPH_WriterHistory_Plugin *plugin,
                                                              struct VRAKFastBufferPool **pool,
                                                              struct WriterHistoryMemory *history) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setListener(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                              const struct ZEPH_WriterHistory_Listener *listener) ORX_NOEXCEPT;

/* The token store's part of createHistory: copies the writer's tokens out
 * of property when plugin keeps tokens; 0, or 2 (logged) when the heap
 * refuses. destroyHistory releases them with
 * WriterHistoryMemoryPlugin_releaseCryptoTokens. */
int32_t
WriterHistoryMemoryPlugin_keepCreationCryptoTokens(const struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemory *history,
                                                   const struct ZEPH_WriterHistory_Property *property) ORX_NOEXCEPT;
void WriterHistoryMemoryPlugin_releaseCryptoTokens(struct WriterHistoryMemory *history) ORX_NOEXCEPT;

/* The level of the instance skiplists for a maximum number of instances:
 * 1 for 1, log2 of the value (capped at that of 0x1000000) for other
 * positive values, 31 for 0, negative or unlimited. */
uint8_t WriterHistoryMemoryPlugin_getInstanceListLevel(int32_t maxInstances) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_memory_MemoryPlugin_h */
