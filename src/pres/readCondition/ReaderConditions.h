/* The conditions of one data reader: read conditions, query conditions
 * with their query-filter slots, their trigger states, and read and take
 * through a condition on the reader's unkeyed queue or, for a keyed reader
 * (PRESPsReaderConditions_initializeKeyed), on its collator.
 *
 * PRESPsReaderConditions is the part of the reader's read-write area that
 * conditions use: the two condition lists with their state records, the
 * slots (query conditions with equal filter name, expression and
 * parameters share one), and the counts the service limits. The reader
 * embeds it, initializes it with its queue, and after every intake, read,
 * take and finish hands the new states to the triggers:
 *
 *     PRESPsReaderConditions_initialize(&rc, &property, queue);
 *     PRESPsReaderConditions_enable(&rc, worker);              // installs the slots
 *     c = PRESPsReaderConditions_createQueryCondition(&rc, 2, -1, -1, 1, "x > %0", params, 1, "NAME", worker);
 *     ... queue activity ...
 *     PRESPsReaderConditions_updateTriggers(&rc, worker);     // or mark, then fire
 *     PRESPsReaderConditions_takeWCondition(&rc, ..., c, worker);
 *     PRESPsReaderConditions_finalize(&rc, worker);            // deletes every condition
 *
 * Every call runs inside the reader's exclusive area (the caller's); the
 * conditions' own area (property.conditionEa, level
 * PRES_CONDITION_EA_LEVEL) guards their triggers.
 *
 * Parameter arrays: an array from ORXOsapiHeap_allocateArray of strings from
 * ORXOsapiHeap_allocateString; ownership passes to the call that takes
 * one, which frees it on failure.
 */
#ifndef pres_readCondition_ReaderConditions_h
#define pres_readCondition_ReaderConditions_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/readCondition/ReadCondition.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

/* The built-in filter class of tests: compiles any expression and passes
 * every sample. */
#define PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME "PRESSpecialTestFilter"

ORX_EXTERN_C_BEGIN

struct ORXLogMessage;
struct PRESCstReaderCollator;
struct PRESPsReaderConditionsStoreOps;
struct VRAKExclusiveArea;
struct VRAKWorker;

extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PARTICIPANT_COMPILE_ERROR_d[1];

/* One query-filter slot of the reader. */
struct PRESPsQueryConditionContentFilter {
    int32_t filterArgument; /* 0 */
    void *compiledFilter;
    PRESContentFilterCompileFunction compile;
    PRESContentFilterFinalizeFunction finalize;
    PRESContentFilterEvaluateFunction evaluateSample;
    PRESContentFilterEvaluateFunction evaluateSerialized;
    PRESContentFilterGetFilterInfoFunction classify; /* may be null: setting 0 */
    void *userData;
    int32_t slotSetting;
    char *filterName;
    char *expression;
    char **parameters;
    int32_t parameterCount;
    int32_t slotIndex;
    int32_t referenceCount;
    int32_t evaluateOnSerialized;
    struct PRESPsReadConditionState state;
};

/* Looks a content filter class up by name: 1 and *filterType filled when
 * known. The reader passes the participant's registry
 * (PRESParticipant_lookupContentFilterType). */
typedef int32_t (*PRESPsReaderConditionsLookupFilterTypeFnc)(void *param, const char *name,
                                                             struct PRESContentFilterType *filterType,
                                                             struct VRAKWorker *worker);
/* Called with a condition's user extension before it is freed. */
typedef void (*PRESPsReaderConditionsDeletionListenerFnc)(void *listenerData, void *userExtension);

struct PRESPsReaderConditionsProperty {
    int32_t maxQueryConditionFilters; /* slots, at most the queue's */
    int32_t maxReadConditions;        /* negative: unlimited */
    int32_t maxQueryConditions;       /* negative: unlimited */
    int32_t userExtensionSize;        /* placed after each condition; 0 none */
    PRESPsReaderConditionsLookupFilterTypeFnc lookupFilterType;
    void *lookupParam;
    const void *typeCode; /* the reader's type information, handed to compile */
    void *typeSupport;
    struct VRAKExclusiveArea *conditionEa;
    PRESPsReaderConditionsDeletionListenerFnc deletionListener; /* may be null */
    void *deletionListenerData;
    /* The counts the two maxima limit, shared by every reader of one
     * service (null: this reader's own counts). Readers of a service run in
     * exclusive areas of their own, and these calls run inside the reader's,
     * so rather than taking the service's area after the reader's the
     * counts change atomically: a creation reserves its place below the
     * maximum before it builds anything (two readers cannot both pass a
     * check made before either counts) and gives it back when it fails; a
     * deletion gives it back. */
    int32_t *sharedReadConditionCount;
    int32_t *sharedQueryConditionCount;
};

struct PRESPsReaderConditions {
    struct PRESPsReaderConditionsProperty property;
    struct PRESPsReaderQueue *queue;
    int32_t enabled;
    struct VRAKInlineList readConditions; /* newest first */
    struct PRESPsReadConditionState readState;
    struct VRAKInlineList queryConditions; /* newest first */
    struct PRESPsQueryConditionContentFilter *slots;
    int32_t usedSlotCount;
    uint32_t usedSlotMask;
    int32_t readConditionCount; /* this reader's; the maxima count the shared ones when given */
    int32_t queryConditionCount;
    int32_t indexConditionCount;
    /* The sample store the conditions work on: the unkeyed queue above, or
     * a keyed reader's collator (queue then null); chosen at
     * initialization, every store call goes through the operations. */
    struct PRESCstReaderCollator *collator;
    const struct PRESPsReaderConditionsStoreOps *store;
};

/* ---- Lifecycle ------------------------------------------------------------------------------- */
/* 1 on success; 0 (logged) when the slots cannot be had or the property
 * asks for more slots than the queue has. */
ORXDllExport int32_t PRESPsReaderConditions_initialize(struct PRESPsReaderConditions *conditions,
                                                       const struct PRESPsReaderConditionsProperty *property,
                                                       struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
/* As initialize, for a keyed reader: the conditions work on its collator
 * (slot install and removal, states, reads and takes through a condition,
 * indexes), as they do on the unkeyed queue. */
ORXDllExport int32_t PRESPsReaderConditions_initializeKeyed(struct PRESPsReaderConditions *conditions,
                                                            const struct PRESPsReaderConditionsProperty *property,
                                                            struct PRESCstReaderCollator *collator) ORX_NOEXCEPT;
/* Deletes every condition (see destroyAllConditions), then frees the slots. */
ORXDllExport void PRESPsReaderConditions_finalize(struct PRESPsReaderConditions *conditions,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The reader is enabled: the used slots are installed in the queue and the
 * triggers follow the states. */
ORXDllExport void PRESPsReaderConditions_enable(struct PRESPsReaderConditions *conditions,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Creating, changing and deleting ------------------------------------------------------- */
/* The condition, or null: a zero combination of masks is refused ("empty
 * mask"), as is a creation beyond the maximum of read conditions (of the
 * service's readers together when the property shares a count, else of
 * this reader), without a log. On an enabled
 * reader whose state already shows one of its combinations the trigger is
 * set at once. */
ORXDllExport struct PRESCondition *
PRESPsReaderConditions_createReadCondition(struct PRESPsReaderConditions *conditions, int32_t sampleStateMask,
                                           int32_t viewStateMask, int32_t instanceStateMask, int32_t streamKindMask,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As createReadCondition, with a content filter: the filter class
 * filterName ("PRESSpecialTestFilter" or one the lookup knows) compiles the
 * expression with the parameters (ownership passes to the call, freed on
 * failure). Conditions with equal filters share a slot. The class's
 * registration flag chooses the form the slot evaluates: set, the
 * deserialized sample (the serialized form only for types that filter on
 * it); clear, the serialized form whenever the class has a serialized
 * evaluator. */
ORXDllExport struct PRESCondition *
PRESPsReaderConditions_createQueryCondition(struct PRESPsReaderConditions *conditions, int32_t sampleStateMask,
                                            int32_t viewStateMask, int32_t instanceStateMask, int32_t streamKindMask,
                                            const char *expression, char **parameters, int32_t parameterCount,
                                            const char *filterName, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_OK; PRES_RETURN_PRECONDITION_NOT_MET for a condition of
 * another reader; PRES_RETURN_ERROR when it cannot be detached from its wait
 * sets (it is then kept). */
ORXDllExport PRESReturnCode_t PRESPsReaderConditions_deleteReadCondition(struct PRESPsReaderConditions *conditions,
                                                                         struct PRESCondition *condition,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes every read and then every query condition; a failure is logged,
 * kept as *failReason, and the others are still deleted. 1 when none
 * failed. */
ORXDllExport int32_t PRESPsReaderConditions_destroyAllConditions(struct PRESPsReaderConditions *conditions,
                                                                 PRESReturnCode_t *failReason,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* New parameters for a query condition (ownership passes to the call). The
 * sole user of a slot keeps its index; a shared slot is left for a new one
 * (none free: PRES_RETURN_OUT_OF_RESOURCES and nothing changes). A compile
 * error leaves the condition without slot (reads through it then use its
 * masks only) and gives the compiler's code as *failReason. */
ORXDllExport int32_t PRESPsQueryCondition_setQueryParameters(struct PRESCondition *condition,
                                                             PRESReturnCode_t *failReason, char **parameters,
                                                             int32_t parameterCount,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The slot's expression; null without slot. */
ORXDllExport const char *PRESPsQueryCondition_getQueryExpression(struct PRESCondition *condition) ORX_NOEXCEPT;
/* The slot's parameters (owned by the slot); null and
 * PRES_RETURN_PRECONDITION_NOT_MET without slot. */
ORXDllExport char **PRESPsQueryCondition_getQueryParameters(struct PRESCondition *condition, int32_t *parameterCount,
                                                            PRESReturnCode_t *failReason) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReadCondition_getSampleStateMask(struct PRESCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReadCondition_getViewStateMask(struct PRESCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReadCondition_getInstanceStateMask(struct PRESCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReadCondition_getStreamKindMask(struct PRESCondition *condition) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReaderConditions *
PRESPsReadCondition_getDataReader(struct PRESCondition *condition) ORX_NOEXCEPT;

/* Newest first; null at the end. */
ORXDllExport struct PRESCondition *
PRESPsReaderConditions_getFirstReadCondition(struct PRESPsReaderConditions *conditions) ORX_NOEXCEPT;
ORXDllExport struct PRESCondition *
PRESPsReaderConditions_getFirstQueryCondition(struct PRESPsReaderConditions *conditions) ORX_NOEXCEPT;
ORXDllExport struct PRESCondition *
PRESPsReaderConditions_getNextReadCondition(struct PRESCondition *condition) ORX_NOEXCEPT;
/* The same walk for the query-condition list. */
#define PRESPsReaderConditions_getNextQueryCondition PRESPsReaderConditions_getNextReadCondition
ORXDllExport int32_t PRESPsReaderConditions_getReadConditionCount(const struct PRESPsReaderConditions *conditions)
    ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderConditions_getQueryConditionCount(const struct PRESPsReaderConditions *conditions)
    ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsQueryConditionContentFilter_getIndex(const struct PRESPsQueryConditionContentFilter *slot)
    ORX_NOEXCEPT;
ORXDllExport const struct PRESPsReadConditionState *
PRESPsQueryConditionContentFilter_getState(const struct PRESPsQueryConditionContentFilter *slot) ORX_NOEXCEPT;

/* ---- States and triggers ------------------------------------------------------------------- */
ORXDllExport uint32_t PRESPsReaderConditions_computeReadConditionState(const struct PRESPsReaderConditions *conditions)
    ORX_NOEXCEPT;
/* The 33-word vector of the queue (PRESPsReaderQueue_getQueryConditionState). */
ORXDllExport void PRESPsReaderConditions_computeQueryConditionState(const struct PRESPsReaderConditions *conditions,
                                                                    uint32_t *queryStates) ORX_NOEXCEPT;
/* The read-condition list's current state becomes readState, then its
 * triggers follow. */
ORXDllExport void PRESPsReaderConditions_updateReadConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                                     uint32_t readState,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The slot's current state becomes slotState, then the triggers of its
 * query conditions follow. */
ORXDllExport void PRESPsReaderConditions_updateQueryConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                                      int32_t slotIndex, uint32_t slotState,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Both: the queue's states now, every trigger updated at once (mark 0) or
 * only marked (mark 1; firePendingConditionTriggers then sets them). */
ORXDllExport void PRESPsReaderConditions_applyQueueStates(struct PRESPsReaderConditions *conditions, int32_t mark,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The states a queue reported after an intake, read, take or finish:
 * readState becomes the read conditions' current state; queryStates (33
 * words, may be null) names in word 0 the slots whose state changed and in
 * word 1 + i slot i's state, which the query conditions of each changed
 * slot in use take, lowest slot first. The triggers follow at once (mark
 * 0) or are only marked (mark 1; fire them with
 * firePendingConditionTriggers once the listeners ran). Index conditions
 * are triggered or marked likewise. */
ORXDllExport void PRESPsReaderConditions_applyStates(struct PRESPsReaderConditions *conditions, uint32_t readState,
                                                     const uint32_t *queryStates, int32_t mark,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when PRESPsReaderConditions_applyStates with these states (mark 0 or
 * 1) would change nothing: the read state is the current one and every
 * read condition already follows it, no slot in use changed, and there is
 * no index condition (those are evaluated at every call). Inline: every
 * intake, take and finish asks it before the call. */
static inline int32_t PRESPsReaderConditions_statesApplied(const struct PRESPsReaderConditions *conditions,
                                                           uint32_t readState, const uint32_t *queryStates) ORX_NOEXCEPT
{
    const struct PRESPsReadConditionState *s = &conditions->readState;
    if (s->current != readState || conditions->indexConditionCount != 0) return 0;
    if (queryStates != NULL && (queryStates[0] & conditions->usedSlotMask) != 0u) return 0;
    return s->enabled == 0u || (readState & s->enabled) == s->applied ? 1 : 0;
}
/* PRESPsReaderConditions_applyStates(conditions, readState, queryStates,
 * mark, worker), called only when it has a trigger to follow the states:
 * nothing when statesApplied says so; only the read state recorded as the
 * current one when no read condition is enabled, no slot is in use and
 * there is no index condition. Inline: every intake, take and finish of a
 * reader without conditions ends here. */
static inline void PRESPsReaderConditions_followStates(struct PRESPsReaderConditions *conditions, uint32_t readState,
                                                       const uint32_t *queryStates, int32_t mark,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (PRESPsReaderConditions_statesApplied(conditions, readState, queryStates)) return;
    if (conditions->readState.enabled == 0u && conditions->usedSlotMask == 0u && conditions->indexConditionCount == 0) {
        conditions->readState.current = readState;
        return;
    }
    PRESPsReaderConditions_applyStates(conditions, readState, queryStates, mark, worker);
}
/* 1 when a trigger may be pending for firePendingConditionTriggers: the
 * reader has a read, query or index condition. Inline: the listener path
 * asks it after every intake. */
static inline int32_t PRESPsReaderConditions_hasConditions(const struct PRESPsReaderConditions *conditions) ORX_NOEXCEPT
{
    return conditions->readConditions.size != 0 || conditions->queryConditions.size != 0 ||
                   conditions->indexConditionCount != 0
               ? 1
               : 0;
}
/* The index (0..31) of the lowest set bit of bits; -1 when none is set.
 * Inline, one bit-scan instruction: every delivered sample walks its
 * changed query states with it. */
static inline int32_t PRESPsReaderConditions_lowestBitIndex(uint32_t bits) ORX_NOEXCEPT
{
    return bits == 0u ? -1 : (int32_t)__builtin_ctz(bits);
}
ORXDllExport int32_t PRESPsReaderConditions_firePendingConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Read and take through a condition ----------------------------------------------------- */
/* Reads (take 0) or takes (take 1) the samples of the queue that the
 * condition selects: its sample, view and instance masks and, for a query
 * condition with a slot, the slot's members. A condition whose stream-kind
 * mask leaves out the live stream reads nothing. A condition of another
 * reader: 0 with PRES_RETURN_PRECONDITION_NOT_MET ("reader not owner").
 * Otherwise as PRESPsReaderQueue_read; the triggers then follow the new
 * states. The arrays go back through PRESPsReaderConditions_finish. */
ORXDllExport int32_t PRESPsReaderConditions_readOrTakeWCondition(struct PRESPsReaderConditions *conditions,
                                                                 int32_t take, PRESReturnCode_t *failReason,
                                                                 void ***dataArray, int32_t *dataCount,
                                                                 void ***infoArray, int32_t *infoCount,
                                                                 int32_t maxSamples, struct PRESCondition *condition,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Returns the loans (PRESPsReaderQueue_finish and returnSampleArrays); the
 * triggers then follow the new states. */
ORXDllExport void PRESPsReaderConditions_finish(struct PRESPsReaderConditions *conditions, void ***dataArray,
                                                void ***infoArray, int32_t infoCount,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Index conditions ------------------------------------------------------------------------- */
/* An index of the queue whose conditions carry a trigger: each index
 * condition's user data is its PRESCondition (kind 1, user object the
 * index condition), which wait sets attach to. */
ORXDllExport int32_t PRESPsReaderConditions_createIndex(struct PRESPsReaderConditions *conditions, const char *name,
                                                        PRESReaderQueueIndexCompareFnc compare,
                                                        void *compareParam) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderConditions_deleteIndex(struct PRESPsReaderConditions *conditions,
                                                        const char *name) ORX_NOEXCEPT;
/* The trigger of an index condition made on such an index; null on an
 * index without one. */
ORXDllExport struct PRESCondition *
PRESPsIndexCondition_getCondition(struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
/* An index condition of this reader on the queue's index indexName (see
 * PRESPsReaderQueue_createIndexCondition), or null. On an enabled reader
 * its trigger follows the queue's samples at once (not only once another
 * index condition existed), so that a wait set attached to it sees samples
 * already present. */
ORXDllExport struct PRESPsIndexCondition *
PRESPsReaderConditions_createIndexCondition(struct PRESPsReaderConditions *conditions, const char *indexName,
                                            const struct PRESReaderQueueIndexSampleView *keyInfo,
                                            int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_OK, PRES_RETURN_PRECONDITION_NOT_MET for another reader's
 * condition, PRES_RETURN_ERROR when it cannot be detached or the queue does
 * not hold it. */
ORXDllExport PRESReturnCode_t PRESPsReaderConditions_deleteIndexCondition(struct PRESPsReaderConditions *conditions,
                                                                          struct PRESPsIndexCondition *condition,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The queue's index conditions now matching samples get their trigger set
 * (trigger) or only marked (mark: 1 when one was marked); those that stopped
 * matching are reset at once. fire sets the marked ones (1 when one was). */
ORXDllExport void PRESPsReaderConditions_triggerIndexConditions(struct PRESPsReaderConditions *conditions,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderConditions_markIndexConditions(struct PRESPsReaderConditions *conditions,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderConditions_firePendingIndexConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As readOrTakeWCondition, for the samples the index condition matches
 * with its three masks, in index order. */
ORXDllExport int32_t PRESPsReaderConditions_readOrTakeWIndexCondition(
    struct PRESPsReaderConditions *conditions, int32_t take, PRESReturnCode_t *failReason, void ***dataArray,
    int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
    struct PRESPsIndexCondition *condition, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readCondition_ReaderConditions_h */
