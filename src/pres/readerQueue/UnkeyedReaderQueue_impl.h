/* What the files of the unkeyed reader queue share: the log shorthands, the
 * bounded reads of wire values from a stream window, and the list and
 * sequence-number helpers. Private to the readerQueue module. */
#ifndef pres_readerQueue_UnkeyedReaderQueue_impl_h
#define pres_readerQueue_UnkeyedReaderQueue_impl_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "xcdr/stream/Stream.h"

#define URQ_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define URQ_TEXT(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (WORKER), (METHOD), (TMPL), (FORMAT),            \
                           ##__VA_ARGS__)

struct PRESPsReaderQueueIntakeResult;

ORX_EXTERN_C_BEGIN
extern const struct ORXLogMessage PRES_LOG_PS_READER_QUEUE_DESERIALIZE_sss[1];
extern const struct ORXLogMessage PRES_LOG_PS_SERVICE_LENGTH_EXCEED_MAX_CHANNEL_LENGTH_uux[1];
extern const struct ORXLogMessage PRES_LOG_PS_SERVICE_ACCEPT_WRITER_REMOVED_BATCH_SAMPLE_dusdussd[1];
extern const struct ORXLogMessage PRES_LOG_PS_SERVICE_DROP_WRITER_REMOVED_BATCH_SAMPLE_dusdussd[1];
ORX_EXTERN_C_END

namespace zeph::pres::detail {

/* Zeroes the first N bytes of a record. A memset of a record of a few
 * hundred bytes compiles to a string store that runs one step per 8 bytes;
 * the 16-byte stores written out here take half as many. */
template <size_t N>
inline void urqClearPrefix(void *record) noexcept
{
#if defined(__SSE2__)
    char *p = static_cast<char *>(record);
    const __m128i zero = _mm_setzero_si128();
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        (_mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * I), zero), ...);
    }
    (std::make_index_sequence<N / 16>{});
    if constexpr (N % 16 != 0) memset(p + (N - N % 16), 0, N % 16);
#else
    memset(record, 0, N);
#endif
}

/* ---- Bounded reads --------------------------------------------------------------
 * A stream window: bufferStart .. bufferStart + length, cursor inside it.
 * Every read checks the bytes left first and leaves the cursor unmoved on
 * failure. Multi-byte values are in the stream's byte order (needByteSwap). */
inline uint32_t urqBytesLeft(const struct ORXCdrStream *s) noexcept
{
    const int64_t used = (int64_t)(s->cursor - s->bufferStart);
    return used < 0 || used > (int64_t)s->length ? 0u : (uint32_t)((int64_t)s->length - used);
}

inline uint32_t urqOffset(const struct ORXCdrStream *s) noexcept { return (uint32_t)(s->cursor - s->bufferStart); }

inline int32_t urqSkip(struct ORXCdrStream *s, uint32_t n) noexcept
{
    if (urqBytesLeft(s) < n) return 0;
    s->cursor += n;
    return 1;
}

/* Moves to offset (from bufferStart), which may be the window's end. */
inline int32_t urqSeek(struct ORXCdrStream *s, uint64_t offset) noexcept
{
    if (offset > s->length) return 0;
    s->cursor = s->bufferStart + offset;
    return 1;
}

inline int32_t urqAlign(struct ORXCdrStream *s, uint32_t alignment) noexcept
{
    const uint32_t misalign = (uint32_t)(s->cursor - s->alignmentOrigin) % alignment;
    return misalign == 0 ? 1 : urqSkip(s, alignment - misalign);
}

inline int32_t urqReadU8(struct ORXCdrStream *s, uint8_t *v) noexcept
{
    if (urqBytesLeft(s) < 1) return 0;
    *v = (uint8_t)*s->cursor++;
    return 1;
}

inline int32_t urqReadU16(struct ORXCdrStream *s, uint16_t *v) noexcept
{
    if (urqBytesLeft(s) < 2) return 0;
    uint16_t raw;
    memcpy(&raw, s->cursor, 2);
    *v = s->needByteSwap ? __builtin_bswap16(raw) : raw;
    s->cursor += 2;
    return 1;
}

inline int32_t urqReadU32(struct ORXCdrStream *s, uint32_t *v) noexcept
{
    if (urqBytesLeft(s) < 4) return 0;
    uint32_t raw;
    memcpy(&raw, s->cursor, 4);
    *v = s->needByteSwap ? __builtin_bswap32(raw) : raw;
    s->cursor += 4;
    return 1;
}

/* A GUID on the wire: 16 octets, each word big-endian whatever the stream's
 * byte order. */
inline int32_t urqReadGuid(struct ORXCdrStream *s, struct MIGRtpsGuid *guid) noexcept
{
    if (urqBytesLeft(s) < 16) return 0;
    uint32_t w[4];
    memcpy(w, s->cursor, 16);
    guid->hostId = __builtin_bswap32(w[0]);
    guid->appId = __builtin_bswap32(w[1]);
    guid->instanceId = __builtin_bswap32(w[2]);
    guid->objectId = __builtin_bswap32(w[3]);
    s->cursor += 16;
    return 1;
}

/* An RTPS sequence number: high (signed) then low, in the stream's order. */
inline int32_t urqReadSn(struct ORXCdrStream *s, struct VRAKSequenceNumber *sn) noexcept
{
    if (urqBytesLeft(s) < 8) return 0;
    uint32_t high = 0, low = 0;
    urqReadU32(s, &high);
    urqReadU32(s, &low);
    sn->high = (int32_t)high;
    sn->low = low;
    return 1;
}

/* Points s at length bytes at data in the given byte order. */
inline void urqSetStream(struct ORXCdrStream *s, char *data, uint32_t length, int32_t littleEndian) noexcept
{
    s->bufferStart = data;
    s->alignmentOrigin = data;
    s->cursor = data;
    s->length = data == nullptr ? 0u : length;
    s->endianness = littleEndian ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = littleEndian ? 0 : 1; /* the host is little-endian */
}

/* ---- Values ----------------------------------------------------------------------- */
/* A GUID's 16 bytes as two words: the per-sample GUID tests below are
 * then two loads and one branch instead of four of each. */
inline void urqGuidWords(const struct MIGRtpsGuid *g, uint64_t w[2]) noexcept
{
    static_assert(sizeof(struct MIGRtpsGuid) == 16, "a GUID is two words");
    memcpy(w, g, 16);
}

inline int32_t urqGuidIsZero(const struct MIGRtpsGuid *g) noexcept
{
    uint64_t w[2];
    urqGuidWords(g, w);
    return (w[0] | w[1]) == 0;
}

inline int32_t urqGuidEqual(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    uint64_t x[2], y[2];
    urqGuidWords(a, x);
    urqGuidWords(b, y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

inline void urqSnSetUnknown(struct VRAKSequenceNumber *sn) noexcept
{
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
}

inline int32_t urqSnIsZero(const struct VRAKSequenceNumber *sn) noexcept { return sn->high == 0 && sn->low == 0; }

/* a + offset with the carry into the high word. */
inline void urqSnAdd(struct VRAKSequenceNumber *out, const struct VRAKSequenceNumber *a, uint32_t offset) noexcept
{
    const uint64_t low = (uint64_t)a->low + offset;
    out->low = (uint32_t)low;
    out->high = (int32_t)((uint32_t)a->high + (uint32_t)(low >> 32));
}

inline int32_t urqSnCompare(const struct VRAKSequenceNumber *a, const struct VRAKSequenceNumber *b) noexcept
{
    if (a->high != b->high) return a->high < b->high ? -1 : 1;
    if (a->low != b->low) return a->low < b->low ? -1 : 1;
    return 0;
}

/* ---- The temporary entry list and an entry's sample list ------------------------------ */
inline void urqEntryListAppend(struct PRESPsReaderQueueEntryList *list, struct PRESPsReaderQueueEntry *entry) noexcept
{
    entry->entryListNext = nullptr;
    entry->entryListPrev = list->tail;
    if (list->tail != nullptr) {
        list->tail->entryListNext = entry;
    } else {
        list->head = entry;
    }
    list->tail = entry;
    ++list->count;
}

inline void urqEntryListRemove(struct PRESPsReaderQueueEntryList *list, struct PRESPsReaderQueueEntry *entry) noexcept
{
    if (entry->entryListPrev != nullptr) {
        entry->entryListPrev->entryListNext = entry->entryListNext;
    } else {
        list->head = entry->entryListNext;
    }
    if (entry->entryListNext != nullptr) {
        entry->entryListNext->entryListPrev = entry->entryListPrev;
    } else {
        list->tail = entry->entryListPrev;
    }
    entry->entryListNext = entry->entryListPrev = nullptr;
    --list->count;
}

inline void urqSampleAppend(struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample) noexcept
{
    sample->sampleListNext = nullptr;
    sample->sampleListPrev = entry->sampleListTail;
    if (entry->sampleListTail != nullptr) {
        entry->sampleListTail->sampleListNext = sample;
    } else {
        entry->sampleListHead = sample;
    }
    entry->sampleListTail = sample;
    sample->entry = entry;
    ++entry->sampleCount;
    entry->currentSampleState = &sample->sampleState;
}

/* The sample state an entry shows in the group-ordered sample list while it
 * has no sample: it matches no mask. */
inline const int32_t kUrqNoSampleState = 0;

/* The entry's group-ordered node shows the state of its current sample: the
 * next one to hand out in group order. */
inline void urqGroupNodeLeaveSample(struct PRESPsReaderQueueEntry *entry,
                                    const struct PRESPsReaderQueueSample *sample) noexcept
{
    if (entry->groupSampleNode.sampleState != &sample->sampleState) return;
    const struct PRESPsReaderQueueSample *next =
        sample->sampleListNext != nullptr ? sample->sampleListNext : sample->sampleListPrev;
    entry->groupSampleNode.sampleState = next != nullptr ? &next->sampleState : &kUrqNoSampleState;
}

inline void urqSampleUnlink(struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample) noexcept
{
    urqGroupNodeLeaveSample(entry, sample);
    if (sample->sampleListPrev != nullptr) {
        sample->sampleListPrev->sampleListNext = sample->sampleListNext;
    } else {
        entry->sampleListHead = sample->sampleListNext;
    }
    if (sample->sampleListNext != nullptr) {
        sample->sampleListNext->sampleListPrev = sample->sampleListPrev;
    } else {
        entry->sampleListTail = sample->sampleListPrev;
    }
    sample->sampleListNext = sample->sampleListPrev = nullptr;
    --entry->sampleCount;
}

/* Entry e leaves the polled-entry list. */
inline void urqUnlinkPolled(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e) noexcept
{
    if (e->polledPrev != nullptr) {
        e->polledPrev->polledNext = e->polledNext;
    } else {
        q->polledHead = e->polledNext;
    }
    if (e->polledNext != nullptr) {
        e->polledNext->polledPrev = e->polledPrev;
    } else {
        q->polledTail = e->polledPrev;
    }
    e->polledNext = e->polledPrev = nullptr;
}

/* Exclusive ownership. A writer beats the owner with a higher strength, or
 * an equal strength and a lower GUID; any writer beats no owner. The
 * election passes over the excluded writer (may be null). */
int32_t urqIsExclusive(const struct PRESPsReaderQueue *q) noexcept;
void urqClearOwner(struct PRESPsReaderQueue *q) noexcept;
int32_t urqBeatsOwner(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept;
void urqMakeOwner(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept;
void urqElectOwner(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *excluded) noexcept;
/* The virtual writers an entry advances once it is committed: the entry's
 * own (to the virtual sequence number of its last sample) and the sending
 * writer's (to the last sample's sequence number); either may be null. */
struct UrqVirtualAdvance {
    struct PRESReaderQueueVirtualWriter *entryWriter;
    struct PRESReaderQueueVirtualWriter *ownWriter;
    struct VRAKSequenceNumber virtualSn;
    struct VRAKSequenceNumber sn;
};
void urqAdvanceVirtualWriters(const struct UrqVirtualAdvance *advance) noexcept;
/* After an entry past the virtual-writer check was dropped: its numbers are
 * consumed (with application acknowledgement) and its virtual writers
 * advanced as for a commit, so the writer does not wait for them. */
void urqAdvanceAfterDrop(struct PRESPsReaderQueue *q, const struct UrqVirtualAdvance *advance,
                         struct VRAKWorker *worker) noexcept;

/* Commits a stored entry (its samples counted in reservedSampleCount) into
 * the polled list through the commit rules; the entry may be dropped. */
void urqAddEntryToPolled(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                         struct PRESPsReaderQueueIntakeResult *result, struct VRAKWorker *worker) noexcept;
/* Commits an entry released by its writer's order: to the polled list, or
 * in virtual-writer mode 2 into a virtual sample. */
void urqReleaseEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                     struct PRESPsReaderQueueEntry *e, struct PRESPsReaderQueueIntakeResult *result,
                     struct VRAKWorker *worker) noexcept;
/* A writer that goes drops its entries still waiting in virtual samples. */
void urqDropVirtualQueueEntries(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                struct VRAKWorker *worker) noexcept;

/* Application acknowledgement (UnkeyedReaderQueueAppAck.cpp). The state of
 * a new remote writer (none when the queue acknowledges at protocol level
 * only); 0 on failure (logged). */
int32_t urqNewAppAckState(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                          int32_t forceAppAck, struct VRAKWorker *worker) noexcept;
void urqDeleteAppAckState(struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept;
/* The message the writer's physical writers attach to, or null. */
struct PRESReaderQueueAppAckMessage *urqAppAckMessageOf(const struct PRESPsReaderQueue *q,
                                                        const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept;
/* Before an entry advances its virtual writers: the virtual numbers it
 * skips up to the advance's (all of them for a dropped entry, e null), and
 * the sending writer's own numbers up to it when it came from another
 * virtual writer, are acknowledged. */
void urqAcknowledgeGaps(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                        const struct UrqVirtualAdvance *advance, struct VRAKWorker *worker) noexcept;

/* Gives back an unread sample of an entry committed with application
 * acknowledgement: it will never be presented, so its number is consumed on
 * the entry's virtual writer and, for a sample another virtual writer
 * relayed, its sequence number on the sending writer's own. Failures are
 * logged; the give-back goes on. */
void urqAutoAcknowledgeSample(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                              const struct PRESPsReaderQueueSample *s, struct VRAKWorker *worker) noexcept;

/* The commit rules an entry meets before it joins the polled list:
 * lifespan, virtual writer and duplicates, incomplete coherent sets,
 * exclusive ownership, time-based filter and destination order by source
 * timestamp. 1 when it goes on (possibly with fewer samples), with advance
 * filled for the commit; 0 when it was dropped and returned. */
int32_t urqPassesCommitRules(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                             struct PRESPsReaderQueueIntakeResult *result, struct UrqVirtualAdvance *advance,
                             struct VRAKWorker *worker) noexcept;

/* Removes the oldest polled samples, oldest entry first, until count were
 * removed; the number removed. Each leaves its indexes, its entry's
 * bookkeeping and its query filters; an unread one counts as pushed out;
 * an entry left empty leaves the polled list. A sample on loan:
 *   URQ_REMOVE_LOANED_STAY   stays where it is (making room for a sample
 *                            that may still be refused changes nothing
 *                            while loans block it);
 *   URQ_REMOVE_LOANED_TAKEN  is marked taken and leaves the queue, returned
 *                            by finish; only returned samples count;
 *   URQ_REMOVE_LOANED_COUNT  likewise, and it counts (the history depth). */
#define URQ_REMOVE_LOANED_STAY 0
#define URQ_REMOVE_LOANED_TAKEN 1
#define URQ_REMOVE_LOANED_COUNT 2
int32_t urqRemoveOldest(struct PRESPsReaderQueue *q, int32_t count, int32_t loaned, struct VRAKWorker *worker) noexcept;

/* The 24-bit state mask of the queue's view and instance state for the
 * given READ and NOT_READ counts (the queue's entries, or a filter's): each
 * stream kind the queue serves has its 12 bits (live 0-11, topic query
 * 12-23), a pair per instance state (ALIVE, NOT_ALIVE_DISPOSED, other) and
 * view state (NEW, NOT_NEW), READ then NOT_READ. Inline: the intake, the
 * take and the finish each report it for every sample. */
inline uint32_t urqStateMask(const struct PRESPsReaderQueue *q, int32_t readCount, int32_t unreadCount) noexcept
{
    const uint32_t instanceIndex = q->instanceState == 1 ? 0u : q->instanceState == 2 ? 1u : 2u;
    const uint32_t viewIndex = q->viewState == 1 ? 0u : 1u;
    const uint32_t pair = (readCount > 0 ? 1u : 0u) | (unreadCount > 0 ? 2u : 0u);
    const uint32_t inStream = pair << (4 * instanceIndex + 2 * viewIndex); /* below bit 12 */
    const uint32_t streams = (uint32_t)q->base.streamKinds;
    /* 1 at bit 0 for the live stream, at bit 12 for the topic-query one. */
    return inStream * ((streams & 1u) | ((streams & 2u) << 11));
}

/* The queue's read-condition state (PRESPsReaderQueue_computeReadConditionState). */
inline uint32_t urqReadConditionState(const struct PRESPsReaderQueue *q) noexcept
{
    return urqStateMask(q, q->readEntryCount, q->unreadEntryCount);
}

/* Which active query filters have READ (bit 2i) and NOT_READ (bit 2i+1)
 * samples. A call that moves samples in or out of the filters takes these
 * bits first and hands them to urqReportFilterChanges at its end. */
uint64_t urqActiveFilterCountBits(const struct PRESPsReaderQueue *q) noexcept;
inline uint64_t urqFilterCountBits(const struct PRESPsReaderQueue *q) noexcept
{
    return q->activeQueryFilterMask == 0 ? 0 : urqActiveFilterCountBits(q);
}
/* Every active filter whose READ or NOT_READ count crossed zero since
 * before, and every one queryStates already names (a step of the call may
 * have written a state that later steps changed), gets its current state
 * in queryStates (may be null). A queue without active filters (the usual
 * one) decides that inline. */
void urqReportActiveFilterChanges(const struct PRESPsReaderQueue *q, uint64_t before, uint32_t *queryStates) noexcept;
inline void urqReportFilterChanges(const struct PRESPsReaderQueue *q, uint64_t before, uint32_t *queryStates) noexcept
{
    if (queryStates != nullptr && q->activeQueryFilterMask != 0) urqReportActiveFilterChanges(q, before, queryStates);
}
/* The pending not-alive pseudo-sample goes: its group-sample node, its
 * READ or NOT_READ entry count and its share of each active query filter
 * (a count reaching 0 writes the filter's state into queryConditionState,
 * which may be null). */
void urqDropPseudoSample(struct PRESPsReaderQueue *q, uint32_t *queryConditionState) noexcept;
/* An expired (or emptied) polled entry leaves the polled list and its
 * indexes; returned at once when nothing of it is on loan (its unread
 * samples count as expired), else by finish with its last loan. */
void urqRemoveExpiredEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *e,
                           struct VRAKWorker *worker) noexcept;

/* Coherent sets of a reliable writer (with coherent access). A set waits
 * in the writer's list until it has ended: urqCoherentSetsEnded notes the
 * sets that the entries up to upToSn show ended (followed by an entry of
 * another set or of none), and marks a set that fills the writer's whole
 * allowance incomplete. urqCoherentSetWaits: 1 when the entry at node
 * (the first of the writer's list) belongs to a set not known to have
 * ended; otherwise its set is judged complete or incomplete (once). */
void urqCoherentSetsEnded(const struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                          const struct VRAKSequenceNumber *upToSn) noexcept;
int32_t urqCoherentSetWaits(const struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                            struct VRAKSkiplistNode *node) noexcept;

/* Counts one more stored sample (and in the cache status, with its peak). */
void urqCountSample(struct PRESPsReaderQueue *q) noexcept;
/* Gives the user sample of sample back (to the type plug-in, or a zero-copy
 * sample's receive buffer to its pool); clears it. */
void urqReturnUserSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *sample) noexcept;
/* Zeroes every field of sample but its hash's value bytes, which are read
 * only up to the hash's length. */
void urqClearSample(struct PRESPsReaderQueueSample *sample) noexcept;
/* Sets a fresh sample as the queue keeps it before it is filled in. */
void urqInitializeSample(struct PRESPsReaderQueueSample *sample) noexcept;
/* urqInitializeSample without the clearing, for a sample already cleared. */
void urqSetSampleDefaults(struct PRESPsReaderQueueSample *sample) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_readerQueue_UnkeyedReaderQueue_impl_h */
