/* What the collator's files share: the exclusive-area check, the log
 * shorthands, the sizes of records whose operations are not built yet, the
 * growth rules of the pools and the per-sample count helpers. */
#ifndef pres_collator_Collator_impl_h
#define pres_collator_Collator_impl_h

#include <assert.h>

#include "log/common/Log.h"
#include "pres/PresLog.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/worker/Worker.h"

ORX_EXTERN_C_BEGIN
struct VRAKBuffer;
/* "exceeded %s (%d)\n": a resource limit of the collator was reached. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd[1];
/* "deserialize %s error in topic '%s' with type '%s'\n": what ("key",
 * "sample", "batch encapsulation header"), the topic, the type. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_DESERIALIZE_sss[1];
struct PRESCstReaderCollatorCommittalOutcome;
struct PRESCstReaderCollatorCommitTimes;
ORX_EXTERN_C_END

#define PRESCstReaderCollatorLog(LEVEL, WORKER, TMPL, ...)                                                             \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), __func__, (TMPL), ##__VA_ARGS__)
#define PRESCstReaderCollatorLogParam(LEVEL, WORKER, TMPL, FORMAT, ...)                                                \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), __func__, (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {

/* The collator has no lock: its caller holds the reader's exclusive area,
 * through the worker it passes when it passes one. Checked in debug builds
 * when the collator was given the area. */
inline void assertAreaHeld(const struct PRESCstReaderCollator *collator,
                           const struct VRAKWorker *worker = nullptr) noexcept
{
    (void)collator;
    (void)worker;
#ifndef NDEBUG
    if (collator != nullptr && collator->readerArea != nullptr) {
        const struct VRAKWorker *owner = __atomic_load_n(&collator->readerArea->owner, __ATOMIC_RELAXED);
        assert(owner != nullptr && (worker == nullptr || owner == worker));
    }
#endif
}

/* Sizes of the records kept in pools whose operations come with read, take,
 * coherent sets, signatures and query-condition filters. */
constexpr int32_t kLoanedSampleInfoSize = (int32_t)sizeof(struct PRESLoanedSampleInfo);
constexpr int32_t kCoherentSetInfoSize = 64;
/* A kept signature is the received parameter as it came (length and
 * bytes), as the unkeyed queue keeps it: readers of the sample information
 * deserialize it in the sample's byte order. */
constexpr int32_t kSampleSignatureSize = (int32_t)sizeof(struct PRESPsReaderQueueSampleSignature);
constexpr int32_t kInstanceVirtualWriterEntrySize = 64;
constexpr int32_t kQueryFilterEntrySize = (int32_t)sizeof(struct PRESCstReaderCollatorQueryConditionContentFilterEntry);
constexpr int32_t kFilteredSampleCountersSize = 16; /* per filter */
constexpr int32_t kFilterMemberNodeSize = 64;       /* either member node of CollatorQueryFilter.h */

/* Whether the query-filter slots chain sample member nodes themselves
 * (ordered access in a scope wider than the instance) rather than instance
 * member nodes (see CollatorQueryFilter.h). */
inline int32_t queryFilterChainsSamples(const struct PRESCstReaderCollator *c) noexcept
{
    return c->childProperty.accessOrdered &&
           c->childProperty.accessScope != PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE;
}

/* a * b and a + b with a negative operand or an overflow giving -1
 * (unlimited). */
inline int32_t growthProduct(int32_t a, int32_t b) noexcept
{
    if (a < 0 || b < 0) return -1;
    int64_t p = (int64_t)a * (int64_t)b;
    return p > INT32_MAX ? -1 : (int32_t)p;
}
inline int32_t growthSum(int32_t a, int32_t b) noexcept
{
    if (a < 0 || b < 0) return -1;
    int64_t s = (int64_t)a + (int64_t)b;
    return s > INT32_MAX ? -1 : (int32_t)s;
}

/* Raised by one for instance replacement: -1 stays -1, above 0x7FFFFFFE
 * becomes -1. */
inline int32_t growthPlusOne(int32_t value) noexcept
{
    if (value < 0) return value;
    return value > 0x7FFFFFFE ? -1 : value + 1;
}

inline int32_t anyInstanceRemoval(const struct PRESCstReaderCollatorChildProperty *p) noexcept
{
    return p->aliveInstanceRemoval != PRES_CST_READER_COLLATOR_NO_INSTANCE_REMOVAL ||
           p->disposedInstanceRemoval != PRES_CST_READER_COLLATOR_NO_INSTANCE_REMOVAL ||
           p->noWritersInstanceRemoval != PRES_CST_READER_COLLATOR_NO_INSTANCE_REMOVAL;
}

/* Instance states and removal follow the recover-state variant only on the
 * reliable live stream. */
inline int32_t recoversInstanceState(const struct PRESCstReaderCollator *c) noexcept
{
    return c->base.property.instanceStateConsistencyKind == PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE &&
           c->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE &&
           c->base.streamKinds == PRES_CST_READER_COLLATOR_STREAM_LIVE;
}

/* countedSampleCount changed: mirror it into the statistics. */
inline void addCountedSamples(struct PRESCstReaderCollator *c, int32_t delta) noexcept
{
    c->countedSampleCount += delta;
    c->statistics.sample_count = c->countedSampleCount;
    if (c->statistics.sample_count > c->statistics.sample_count_peak) {
        c->statistics.sample_count_peak = c->statistics.sample_count;
    }
}

/* Bit of the read-condition state mask for an instance's states and a
 * sample state. */
inline int32_t conditionStateIndex(const struct PRESCstReaderCollator *c, int32_t instanceState, int32_t viewState,
                                   int32_t notRead) noexcept
{
    int32_t stream = c->base.streamKinds == PRES_CST_READER_COLLATOR_STREAM_LIVE ? 0 : 12;
    return stream + 2 * ((instanceState & 6) | ((viewState - 1) & 1)) + (notRead ? 1 : 0);
}

/* One fewer entry of that state combination; clears the mask bit at 0. */
inline void decrementConditionState(struct PRESCstReaderCollator *c,
                                    const struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                                    int32_t notRead) noexcept
{
    if (instance->instanceState == 0 || instance->viewState == 0) {
        return; /* never counted: states are set when the instance first changes */
    }
    int32_t i = conditionStateIndex(c, instance->instanceState, instance->viewState, notRead);
    if (i < 0 || i >= PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT || c->conditionStateCount[i] <= 0) {
        return;
    }
    if (--c->conditionStateCount[i] == 0) {
        c->readConditionStateMask &= ~(1u << i);
    }
}

/* An instance's count of entries holding a READ (notRead 0) or NOT_READ
 * (notRead 1) sample, one more or one fewer; crossing 0 moves the
 * read-condition count of the instance's states and its mask bit.
 * CollatorEntry.cpp. */
void enterEntryCount(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                     int32_t notRead) noexcept;
void leaveEntryCount(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                     int32_t notRead) noexcept;

/* Tells the index manager (when there is one) a sample's current states.
 * CollatorEntry.cpp. */
void updateSampleInIndexManager(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorSample *s) noexcept;

/* Gives back a sample already detached from its entry's samples and counts
 * (a removal while it was on loan): its memory, its instance's sample
 * counts, the counted and held counts; *returnedCount (when given) grows by
 * one. CollatorEntry.cpp. */
void returnDetachedSample(struct PRESCstReaderCollator *c, int32_t *returnedCount, struct PRESCstReaderCollatorEntry *e,
                          struct PRESCstReaderCollatorSample *s, struct VRAKWorker *worker) noexcept;

/* Gives back what a keyed entry holds (remote-writer entries, serialized key,
 * registered entry, virtual-writer list) and the keyed entry; used when the
 * collator is deleted. CollatorInstance.cpp. */
void releaseKeyedEntryResources(struct PRESCstReaderCollator *c,
                                struct PRESCstReaderCollatorKeyedEntry *keyed) noexcept;

/* The part of committal that links a filled entry into its instance and the
 * polled list and charges its samples to the counts of both: the entry's
 * order number, the samples in the polled list, the instance's sample counts
 * (limited and queued ones when the entry is counted) and the held count,
 * and the instance's NOT_READ and READ entry counts. CollatorEntry.cpp. */
void linkCommittedEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                        struct PRESCstReaderCollatorEntry *entry) noexcept;

/* A batch sample appended to an entry taken without its embedded sample;
 * counted against maxSamples when the entry is. None with *reason as for
 * taking an entry. CollatorEntry.cpp. */
struct PRESCstReaderCollatorSample *addBatchSample(struct PRESCstReaderCollator *c,
                                                   struct PRESCstReaderCollatorEntry *entry, int32_t *reason,
                                                   struct VRAKWorker *worker) noexcept;

/* Flags of a DATA or DATA_BATCH submessage. */
constexpr uint8_t kDataFlagLittleEndian = 0x01;
constexpr uint8_t kDataFlagInlineQos = 0x02;
constexpr uint8_t kDataFlagData = 0x04;
constexpr uint8_t kDataFlagKey = 0x08;

/* A stream over bytes (none when the pointer is null or the length not
 * positive) in the byte order of the submessage's E flag. CollatorKeyHash.cpp. */
void khSetStream(struct ORXCdrStream *s, const struct VRAKBuffer *bytes, uint8_t submessageFlags) noexcept;
/* Narrows the stream to the bytes from its cursor to its end, or to exactly
 * size bytes from its cursor (size >= 0), alignment counted from the cursor;
 * 0 when the cursor lies outside the stream or size runs past its end (the
 * stream is not changed then). CollatorKeyHash.cpp. */
int32_t khNarrowToCursor(struct ORXCdrStream *s, int64_t size) noexcept;

/* The sample of an entry's samples-list node, and a sample record cleared
 * for an entry (NOT_READ, no sequence numbers). CollatorEntry.cpp. */
struct PRESCstReaderCollatorSample *sampleOf(struct VRAKInlineListNode *node) noexcept;
void initializeSample(struct PRESCstReaderCollatorSample *s, struct PRESCstReaderCollatorEntry *entry) noexcept;

inline int32_t guidIsZero(const struct MIGRtpsGuid *g) noexcept
{
    return g->hostId == 0 && g->appId == 0 && g->instanceId == 0 && g->objectId == 0;
}

/* GUIDs as four unsigned words from the first. */
inline int compareGuid(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    const uint32_t l[4] = {a->hostId, a->appId, a->instanceId, a->objectId};
    const uint32_t r[4] = {b->hostId, b->appId, b->instanceId, b->objectId};
    for (int i = 0; i < 4; ++i) {
        if (l[i] != r[i]) return l[i] < r[i] ? -1 : 1;
    }
    return 0;
}

inline int32_t isExactlyZero(const struct ORXNtpTime *t) noexcept { return t->sec == 0 && t->frac == 0; }

/* Statistics of the instance states (CollatorState.cpp): the count of a
 * state one higher, with its peak. */
void incrementInstanceStatistics(struct PRESCstReaderCollator *c, int32_t instanceState,
                                 struct VRAKWorker *worker) noexcept;

/* Gives an instance its secondary key hash (the handle's bytes and length)
 * and, for a non-zero length, puts it into the secondary instance list
 * (a WARNING when that fails). CollatorInstance.cpp. */
void addSecondaryNode(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                      const struct PRESInstanceHandle *secondary, struct VRAKWorker *worker) noexcept;

/* The instance removals of a commit's epilogue. setCommitRemovalOps(ops)
 * makes the commit use `ops` (none: the collator's own), so that tests can
 * make a removal fail. CollatorCommit.cpp. */
struct CommitRemovalOps {
    int32_t (*removeInstance)(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                              int32_t removeCompletely, uint32_t *queryFilterChanges, struct VRAKWorker *worker);
    int32_t (*removeInstanceEntry)(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                                   int32_t returnToPool, struct VRAKWorker *worker);
};
void setCommitRemovalOps(const struct CommitRemovalOps *ops) noexcept;

/* The handle kind the collator produces. */
inline int32_t collatorKind(const struct PRESCstReaderCollator *c) noexcept
{
    int32_t kind = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2)
                       ? PRES_INSTANCE_HANDLE_KIND_XCDR2
                       : PRES_INSTANCE_HANDLE_KIND_XCDR;
    return kind + (c->childProperty.forceMd5KeyHash ? 1 : 0);
}

/* A handle's key-hash length kept within the key-hash bytes. */
inline int32_t clampHashLength(int32_t length) noexcept
{
    return length < 0 ? 0
                      : (length > PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH ? PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH : length);
}

/* Committal outcomes and the retry list, shared by committal and intake
 * (CollatorRemoteWriterQueue.cpp). addCommittal adds part's counts to
 * total (each reason and the rejected instance the last one set).
 * retryListUpdate puts the queue at the tail of the retry list when pending
 * (once), else takes it off. runPasses runs both committal passes up to sn,
 * a sample both refuse counted rejected once; *pending tells whether either
 * held back. */
void addCommittal(struct PRESCstReaderCollatorCommittalOutcome *total,
                  const struct PRESCstReaderCollatorCommittalOutcome *part) noexcept;
void retryListUpdate(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                     int32_t pending) noexcept;
int32_t runPasses(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorCommittalOutcome *total,
                  struct PRESCstReaderCollatorRemoteWriterQueue *q, const struct VRAKSequenceNumber *sn,
                  int32_t lostData, const struct PRESCstReaderCollatorCommitTimes *times, uint32_t *queryFilterChanges,
                  int32_t *pending, struct VRAKWorker *worker) noexcept;

/* The group's ordered sample list (CollatorEntry.cpp), kept only with group
 * access scope: a committed entry joins it at the tail, leaves it when it
 * leaves the polled list, and leaves its not-read sublist once all its
 * samples were read. */
void joinGroupSampleList(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                         struct PRESCstReaderCollatorEntry *e) noexcept;
void leaveGroupSampleList(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept;
void markGroupSampleRead(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept;

/* Query-condition counts of samples that move (CollatorQueryFilter.cpp);
 * queryStates (may be none) receives each slot whose mask changed.
 * loanSampleInQueryConditionCounts: s is handed out by a read or take, still
 * in its old sample state: a NOT_READ member leaves the NOT_READ counts and,
 * on a read, enters the READ ones; a taken member leaves its counts and its
 * membership bits. moveInstanceInQueryConditionCounts: the instance's
 * member counts go to the combination of its new states (an instance whose
 * states were never set enters it). admitInvalidSampleToQueryConditions:
 * the instance's new invalid-data entry joins every active slot, a key-only
 * one only when the instance's cached result of the current generation
 * passes (unless not-alive samples always pass).
 * removeEntryFromQueryConditionCounts: every sample of e leaves. */
void loanSampleInQueryConditionCounts(struct PRESCstReaderCollator *c,
                                      struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                      struct PRESCstReaderCollatorSample *s, int32_t take,
                                      uint32_t *queryStates) noexcept;
void moveInstanceInQueryConditionCounts(struct PRESCstReaderCollator *c,
                                        struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t newView,
                                        int32_t newState, uint32_t *queryStates) noexcept;
void admitInvalidSampleToQueryConditions(struct PRESCstReaderCollator *c,
                                         struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                         struct PRESCstReaderCollatorEntry *e, uint32_t *queryStates) noexcept;
void removeEntryFromQueryConditionCounts(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                                         uint32_t *queryStates) noexcept;

/* After a remote writer left (collator area held): the collator's pools
 * give their wholly free blocks back to the heap once their free buffers
 * doubled or their use halved since the last trim, each keeping at least
 * its initial buffers and half of those in use free (the skiplist node
 * allocators likewise, at least 16 nodes a level). A reader that matched
 * many writers that then went (the builtin readers, after a burst of peers)
 * so does not keep their instances, entries and queues for good; the
 * constant-time check keeps it off the cost of an ordinary removal. Not
 * called where the collator's lists are being walked: a walk may read an
 * entry just returned to its pool. */
void trimPoolsAfterRemoval(struct PRESCstReaderCollator *c) noexcept;

/* Makes the parts only remote writers use (the queue list, the queues'
 * entry-list nodes, the pools of queues and per-instance writer entries)
 * unless made: a reader that never meets a writer holds none of them.
 * 0 (logged) with none of them kept. */
int32_t assertRemoteWriterParts(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept;

/* Makes the node allocator of the instances' virtual-writer lists with the
 * first instance unless made. 0 (logged) with none kept. */
int32_t assertInstanceVirtualWriterNodes(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_collator_Collator_impl_h */
