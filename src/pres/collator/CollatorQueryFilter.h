/* Query-condition filters of the collator and the operations around them:
 * the evaluation of one sample against a filter slot (on its deserialized
 * or its serialized form), the read- and query-condition state getters, the
 * cache statistics, and the forwarding of indexes and index conditions to
 * the collator's index manager (made by the first index).
 *
 * A filter slot (PRESCstReaderCollatorQueryConditionContentFilterEntry)
 * lives in the collator's queryFilters array, one per query condition of
 * the reader, at most maxQueryConditionFilters of them (32 at most: one bit
 * each in the slot masks).
 *
 *     PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
 *     result = PRESCstReaderCollator_evaluateSample(c, &slot, sample, &holder, nullptr, worker);
 *     ...
 *     PRESPsReaderQueueSerializationBuffer_release(&holder);
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorQueryFilter_h
#define pres_collator_CollatorQueryFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"

/* Results of PRESCstReaderCollator_evaluateSample. */
#define PRES_CST_READER_COLLATOR_EVALUATION_FAILED 0
#define PRES_CST_READER_COLLATOR_EVALUATION_PASSES 1
#define PRES_CST_READER_COLLATOR_EVALUATION_FILTERED 2

/* The words of a query-condition states record: word 0 a mask of slots,
 * word 1 + i the 24-bit state mask of slot i. */
#define PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS 33

ORX_EXTERN_C_BEGIN

struct ORXLogMessage;

/* Logged when no buffer could be had for a serialized evaluation. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_QUERY_CONDITION_MEMORY_ERROR[1];

/* One query-condition filter slot. The evaluators are called with
 * (filterKind, filterContext, filterData, sample or CDR stream, filter
 * sample information) and return non-zero when the sample passes. */
struct PRESCstReaderCollatorQueryConditionContentFilterEntry {
    int32_t filterKind;
    void *filterData;
    PRESContentFilterEvaluateFunction evaluateDeserialized;
    PRESContentFilterEvaluateFunction evaluateSerialized;
    void *filterContext;
    int32_t dualEvaluation; /* either form works: the type and the reader choose */
    void *firstMember;
    void *lastMember;
    int32_t memberCount;
    int32_t keyOnly; /* the result depends on the key only: cached per instance */
    uint32_t stateMask;
    int32_t stateCount[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT];
};

/* PRES_CST_READER_COLLATOR_EVALUATION_*: whether sample passes the slot's
 * filter. The serialized form is used when the filter can be evaluated
 * either way and the type is one of the serialized-form kinds (flat data,
 * dynamic, and two more) or the reader filters on serialized data only, or
 * when the filter has a serialized evaluator only. serializedSample (may be
 * none) is handed to the serialized evaluator as it is; otherwise a
 * flat-data sample is filtered in place, the type plug-in's own serialized
 * buffer is used when it hands one out, and else the sample is serialized
 * into holder's buffer (grown only when too small; holder none: a buffer of
 * this call). A missing buffer or a failed serialization fails (logged). */
ORXDllExport int32_t PRESCstReaderCollator_evaluateSample(
    struct PRESCstReaderCollator *collator, const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *filter,
    const struct PRESCstReaderCollatorSample *sample, struct PRESPsReaderQueueSerializationBuffer *holder,
    const void *serializedSample, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Installing, removing and evaluating entries ------------------------------- */
/* What an instance keeps per slot (its filteredSampleCounters hold one per
 * slot): its member samples READ and NOT_READ, and its member node. */
struct PRESCstReaderCollatorFilteredSampleCounters {
    int32_t readCount;
    int32_t notReadCount;
    void *instanceMemberNode;
};

/* What a slot evaluates with (PRESCstReaderCollator_addQueryConditionFilter). */
struct PRESCstReaderCollatorQueryFilterFunctions {
    int32_t filterKind;
    void *filterData;
    PRESContentFilterEvaluateFunction evaluateDeserialized;
    PRESContentFilterEvaluateFunction evaluateSerialized;
    void *filterContext;
    int32_t keyOnly;
    int32_t dualEvaluation;
};

/* Installs the filter in slot slotIndex: the state mask and every one of
 * the 24 state counts are cleared (the topic-query half too, so a reused
 * slot never starts from stale counts), the member list emptied, the slot's
 * bit set in activeQueryFilterMask. Without queryStates (the reader's queue
 * is being made, nothing is stored) that is all; with it, word 1 + slot is
 * cleared, the generations grow and every committed entry is evaluated for
 * the slot in commit order (a failure is logged and stops the pass; the
 * filter stays installed). 0 (logged, nothing changed) for a slot outside
 * the collator's slots or one already active, or when the first filter
 * cannot make the collator's slot array; else 1. */
ORXDllExport int32_t
PRESCstReaderCollator_addQueryConditionFilter(struct PRESCstReaderCollator *collator, int32_t slotIndex,
                                              const struct PRESCstReaderCollatorQueryFilterFunctions *functions,
                                              uint32_t *queryStates, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deactivates slot slotIndex: its bit leaves every sample and instance,
 * every instance's counts and cache for it are reset, and its state mask and
 * all 24 state counts are cleared. A slot outside the slots is ignored. */
ORXDllExport void PRESCstReaderCollator_removeQueryConditionFilter(struct PRESCstReaderCollator *collator,
                                                                   int32_t slotIndex) ORX_NOEXCEPT;
/* Classifies the samples of a committed entry for slot slotIndex and counts
 * those that pass in the instance and the slot; a slot count leaving 0 sets
 * its bit in the slot's stateMask and reports the slot in queryStates (may
 * be none). A key-only filter is evaluated once per entry and its result
 * cached in the instance; *cacheChanged (may be none) becomes 1 when that
 * cache was refreshed: the caller stamps the instance's generation after
 * every active slot. An entry already evaluated at the current generation
 * keeps its samples' bits. holder may be none. 0 when a sample cannot be
 * evaluated (logged) or the slot is not active. */
ORXDllExport int32_t PRESCstReaderCollator_evaluateEntryForQueryCondition(
    struct PRESCstReaderCollator *collator, int32_t *cacheChanged, struct PRESCstReaderCollatorEntry *entry,
    int32_t slotIndex, struct PRESPsReaderQueueSerializationBuffer *holder, uint32_t *queryStates,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What committal does for an entry just linked to its instance: evaluates it
 * for every active slot, lowest first (a failure is logged and ends the
 * evaluations, the entry keeps its old generation); when all were evaluated
 * and one refreshed the instance's key-only cache, the instance takes
 * queryFilterGeneration; the entry then takes
 * queryFilterEvaluationGeneration. Nothing without active slots. */
ORXDllExport void PRESCstReaderCollator_evaluateCommittedEntryForQueryConditions(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorEntry *entry, uint32_t *queryStates,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A sample leaves the counts of every active slot it is a member of (its
 * instance's count of the sample's state, and at 0 the slot's combination
 * of the instance's states, reported in queryStates, may be none); its
 * membership bits of those slots are cleared so that it never leaves
 * twice. Called by every removal of a sample still in its entry. */
ORXDllExport void PRESCstReaderCollator_removeSampleFromQueryConditionCounts(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    struct PRESCstReaderCollatorSample *sample, uint32_t *queryStates) ORX_NOEXCEPT;

/* ---- Member lists -------------------------------------------------------------- */
/* A slot's members. With ordered access in a scope other than INSTANCE the
 * slot's firstMember/lastMember/memberCount chain the sample member nodes
 * themselves, in the order the samples joined; otherwise they chain one
 * instance member node per instance with members (the instance's counters
 * keep it as instanceMemberNode), each chaining its sample member nodes. A
 * sample keeps its nodes (one per slot it is linked into) in its
 * filterMemberNodes list; sampleLink comes first so that the list's node is
 * the member node. Both come from the collator's member-node pools. */
struct PRESCstReaderCollatorInstanceFilterMemberNode;
struct PRESCstReaderCollatorSampleFilterMemberNode {
    struct VRAKInlineListNode sampleLink;
    struct PRESCstReaderCollatorSampleFilterMemberNode *next;
    struct PRESCstReaderCollatorSampleFilterMemberNode *prev;
    struct PRESCstReaderCollatorSample *sample;
    struct PRESCstReaderCollatorInstanceFilterMemberNode *instanceNode; /* none in the slot's own chain */
    int32_t slotIndex;
};
struct PRESCstReaderCollatorInstanceFilterMemberNode {
    struct PRESCstReaderCollatorInstanceFilterMemberNode *next;
    struct PRESCstReaderCollatorInstanceFilterMemberNode *prev;
    void *firstMember; /* sample member nodes */
    void *lastMember;
    int32_t memberCount;
    int32_t slotIndex;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance;
};

/* Links sample s of instance r into slot slotIndex's member lists (at the
 * end of the slot's chain, or of the instance's member node, made and
 * appended to the slot's chain when the instance has none). A sample
 * already linked into the slot stays as it is. 0 (logged, nothing linked)
 * when no member node can be had. */
ORXDllExport int32_t PRESCstReaderCollator_addSampleToQueryFilterQueueFnc(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    struct PRESCstReaderCollatorSample *sample, int32_t slotIndex) ORX_NOEXCEPT;
/* Unlinks and gives back every member node of sample; an instance member
 * node left without samples leaves its slot, its instance forgets it and it
 * goes back too. */
ORXDllExport void
PRESCstReaderCollator_removeSampleFromQueryFilterQueues(struct PRESCstReaderCollator *collator,
                                                        struct PRESCstReaderCollatorSample *sample) ORX_NOEXCEPT;
/* Gives back the chain of sample member nodes that starts at firstMember:
 * each node's sample keeps membership bits AND mask and forgets the node. */
ORXDllExport void PRESCstReaderCollator_clearQueryFilterMemberNodes(struct PRESCstReaderCollator *collator,
                                                                    void *firstMember, uint32_t mask) ORX_NOEXCEPT;

/* ---- States -------------------------------------------------------------------- */
/* Word 0: the active-filter mask; word 1 + i: slot i's state mask when the
 * slot is active, else 0 (all 32 words). */
ORXDllExport void PRESCstReaderCollator_getQueryConditionState(const struct PRESCstReaderCollator *collator,
                                                               uint32_t *queryStates) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESCstReaderCollator_getReadConditionState(const struct PRESCstReaderCollator *collator)
    ORX_NOEXCEPT;

/* ---- Statistics ---------------------------------------------------------------- */
/* Copy the whole record out or in; both return the collator's record. */
ORXDllExport struct PRESCstReaderCollatorCacheStatus *
PRESCstReaderCollator_getStatistics(struct PRESCstReaderCollator *collator,
                                    struct PRESCstReaderCollatorCacheStatus *statistics) ORX_NOEXCEPT;
ORXDllExport struct PRESCstReaderCollatorCacheStatus *
PRESCstReaderCollator_setStatistics(struct PRESCstReaderCollator *collator,
                                    const struct PRESCstReaderCollatorCacheStatus *statistics) ORX_NOEXCEPT;

/* ---- Indexes ------------------------------------------------------------------- */
/* Makes the index manager on first use (sized by the collator's sample
 * growth, 10 expected indexes and 32 expected conditions; kept after the
 * last index goes), then the index; success counts it. 0 on failure. */
ORXDllExport int32_t PRESCstReaderCollator_createIndex(struct PRESCstReaderCollator *collator, const char *name,
                                                       PRESReaderQueueIndexCompareFnc compare, void *compareParam,
                                                       int32_t userDataSize, int32_t userDataAlignment) ORX_NOEXCEPT;
/* 0 without an index manager or when the manager has no such index. */
ORXDllExport int32_t PRESCstReaderCollator_deleteIndex(struct PRESCstReaderCollator *collator,
                                                       const char *name) ORX_NOEXCEPT;
/* None (logged) before any index was made or when the manager refuses. A
 * condition whose view or instance state mask is not -1 is counted in
 * indexConditionCount. */
ORXDllExport struct PRESPsIndexCondition *
PRESCstReaderCollator_createIndexCondition(struct PRESCstReaderCollator *collator, void *owner, const char *indexName,
                                           const struct PRESReaderQueueIndexSampleView *keyInfo,
                                           int32_t sampleStateMask, int32_t viewStateMask,
                                           int32_t instanceStateMask) ORX_NOEXCEPT;
/* Whether the condition belongs to its own index (the collator is not
 * looked at). */
ORXDllExport int32_t PRESCstReaderCollator_containsIndexCondition(
    struct PRESCstReaderCollator *collator, void *unused, const struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_deleteIndexCondition(struct PRESCstReaderCollator *collator, void *unused,
                                                                struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
/* The manager's triggered and changed lists; without an index manager none,
 * with both outputs none. */
ORXDllExport struct PRESReaderQueueIndexManager *
PRESCstReaderCollator_getIndexConditionLists(struct PRESCstReaderCollator *collator,
                                             struct VRAKInlineList **triggeredList,
                                             struct VRAKInlineList **changedList) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorQueryFilter_h */
