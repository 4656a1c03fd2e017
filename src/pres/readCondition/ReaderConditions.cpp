/* The conditions of one data reader (see ReaderConditions.h). */
#include "pres/readCondition/ReaderConditions.h"

#include <stddef.h>
#include <string.h>

#include <atomic>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorRead.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"

// Keeps the read, query and index conditions of one data reader and drives their triggers from the
// sample states of a store, which is an unkeyed queue or a keyed collator behind one function
// table. A query condition's filter is compiled into a slot, and conditions with equal filter
// name, expression and parameters can share that slot by reference count; read conditions share
// one state record instead. Slots enter the store once the reader is enabled. Reads, takes and
// finishes go to the store first, then the states are fetched again and applied. States are
// applied at once, or marked and fired by a second call. Shared condition counts change
// atomically, everything else with plain reads and writes.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PARTICIPANT_COMPILE_ERROR_d[1] = {
    {0x20D2B00u, "content filter compile error %d\n"}};
ORX_EXTERN_C_END

#define RC_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                       \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define RC_TEXT(LEVEL, WORKER, METHOD, TMPL, TEXT)                                                                     \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), "%s", (TEXT))

/* ---- The sample store: unkeyed queue or keyed collator ------------------------------------- */

struct PRESPsReaderConditionsStoreOps {
    // Installs the slot's compiled filter in the store. A nonzero result means that states was
    // filled in, with the state of slot i in word 1 + i; rcInstallSlot ignores the words on 0.
    int32_t (*addFilter)(struct PRESPsReaderConditions *rc, const struct PRESPsQueryConditionContentFilter *s,
                         uint32_t *states, struct VRAKWorker *worker);
    // Undoes addFilter for one slot index. It is called only while the conditions are enabled,
    // because slots are not installed before that.
    void (*removeFilter)(struct PRESPsReaderConditions *rc, int32_t slotIndex);
    // Gives the combination bits of the samples now in the store, without regard to a query
    // filter. The bits are compared with the combinationMask of the read conditions.
    uint32_t (*readState)(const struct PRESPsReaderConditions *rc);
    // Fills an array of PRES_PS_READER_QUEUE_QUERY_STATE_WORDS words that the caller has zeroed.
    // Word 1 + i belongs to slot i, so slot 0 is found in word 1.
    void (*queryStates)(const struct PRESPsReaderConditions *rc, uint32_t *queryStates);
    // Reads when take is 0 and takes otherwise. The operation reports no new states to its caller,
    // so the caller must fetch and apply them afterwards, as both readOrTake functions below do.
    int32_t (*readOrTake)(struct PRESPsReaderConditions *rc, int32_t take, PRESReturnCode_t *failReason,
                          void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                          const struct PRESPsReaderQueueReadSelection *selection, struct VRAKWorker *worker);
    // Ends a loan made by readOrTake: first the samples are finished, then the two arrays go back
    // to the store. It reports no new states either, so PRESPsReaderConditions_finish applies them
    // after the call.
    void (*finish)(struct PRESPsReaderConditions *rc, void ***dataArray, void ***infoArray, int32_t infoCount,
                   struct VRAKWorker *worker);
    // Both implementations add the size and alignment of a PRESCondition, so that the user data of
    // an index condition has room for its trigger. PRESPsIndexCondition_getCondition depends on
    // that.
    int32_t (*createIndex)(struct PRESPsReaderConditions *rc, const char *name, PRESReaderQueueIndexCompareFnc compare,
                           void *compareParam);
    int32_t (*deleteIndex)(struct PRESPsReaderConditions *rc, const char *name);
    // Returns null on failure. The new condition records rc as its owner, which the delete and
    // read functions for index conditions compare with the reader they are called on.
    struct PRESPsIndexCondition *(*createIndexCondition)(struct PRESPsReaderConditions *rc, const char *indexName,
                                                         const struct PRESReaderQueueIndexSampleView *keyInfo,
                                                         int32_t sampleStateMask, int32_t viewStateMask,
                                                         int32_t instanceStateMask);
    void (*deleteIndexCondition)(struct PRESPsReaderConditions *rc, struct PRESPsIndexCondition *condition);
    // Hands out the two lists that the trigger functions walk: conditions in triggered are set or
    // marked, those in changed are cleared. A null result means there is nothing to walk.
    struct PRESReaderQueueIndexManager *(*indexConditionLists)(struct PRESPsReaderConditions *rc,
                                                               struct VRAKInlineList **triggered,
                                                               struct VRAKInlineList **changed);
};

namespace {

/* The unkeyed queue. */
int32_t rcQueueAddFilter(struct PRESPsReaderConditions *rc, const struct PRESPsQueryConditionContentFilter *s,
                         uint32_t *states, struct VRAKWorker *worker) noexcept
{
    // The table is a local that lives only for the call, but filterData and userData point at
    // objects the slot keeps. They must stay valid until the filter is removed or replaced.
    const struct PRESPsReaderQueueQueryFilterFunctions functions = {
        .filterArgument = s->filterArgument,
        .filterData = s->compiledFilter,
        .evaluateSample = s->evaluateSample,
        .evaluateSerializedSample = s->evaluateSerialized,
        .userData = s->userData,
        .slotSetting = s->slotSetting,
        .evaluateOnSerialized = s->evaluateOnSerialized,
    };
    return PRESPsReaderQueue_addQueryConditionFilter(rc->queue, s->slotIndex, &functions, states, worker);
}
void rcQueueRemoveFilter(struct PRESPsReaderConditions *rc, int32_t slotIndex) noexcept
{
    PRESPsReaderQueue_removeQueryConditionFilter(rc->queue, slotIndex);
}
uint32_t rcQueueReadState(const struct PRESPsReaderConditions *rc) noexcept
{
    // Without a queue there are no samples, so no combination is present and no condition can
    // match.
    return rc->queue != nullptr ? PRESPsReaderQueue_getReadConditionState(rc->queue) : 0u;
}
void rcQueueQueryStates(const struct PRESPsReaderConditions *rc, uint32_t *queryStates) noexcept
{
    // Without a queue the words keep what the caller put in them, which is why
    // PRESPsReaderConditions_computeQueryConditionState zeroes them before the call.
    if (rc->queue != nullptr) PRESPsReaderQueue_getQueryConditionState(rc->queue, queryStates);
}
int32_t rcQueueReadOrTake(struct PRESPsReaderConditions *rc, int32_t take, PRESReturnCode_t *failReason,
                          void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                          const struct PRESPsReaderQueueReadSelection *selection, struct VRAKWorker *worker) noexcept
{
    // The queue reports its new states through these locals and they are dropped on return.
    // Nothing is lost, since the callers of readOrTake run PRESPsReaderConditions_applyQueueStates
    // next, which asks the store for the states again.
    uint32_t readState = 0;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
    memset(queryStates, 0, sizeof(queryStates));
    // Both functions have the same signature, so one pointer serves and the long argument list is
    // written once.
    auto operation = take ? PRESPsReaderQueue_take : PRESPsReaderQueue_read;
    return operation(rc->queue, failReason, dataArray, dataCount, infoArray, infoCount, selection, &readState,
                     queryStates, worker);
}
void rcQueueFinish(struct PRESPsReaderConditions *rc, void ***dataArray, void ***infoArray, int32_t infoCount,
                   struct VRAKWorker *worker) noexcept
{
    // As in rcQueueReadOrTake, these states are dropped because the caller applies fresh ones.
    uint32_t readState = 0;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
    memset(queryStates, 0, sizeof(queryStates));
    // The queue needs the info entries to know which samples to finish, so this must come before
    // the arrays are returned. The single dereference passes the entries themselves, while the
    // next call gets the addresses of the array pointers.
    PRESPsReaderQueue_finish(rc->queue, *infoArray, infoCount, &readState, queryStates, worker);
    PRESPsReaderQueue_returnSampleArrays(rc->queue, infoArray, dataArray);
}
int32_t rcQueueCreateIndex(struct PRESPsReaderConditions *rc, const char *name, PRESReaderQueueIndexCompareFnc compare,
                           void *compareParam) noexcept
{
    // Size and alignment describe the user data of the index's conditions. With smaller values
    // PRESCondition_initialize would write past the end of that area when an index condition is
    // created.
    return PRESPsReaderQueue_createIndex(rc->queue, name, compare, compareParam, (int32_t)sizeof(struct PRESCondition),
                                         (int32_t)alignof(struct PRESCondition));
}
int32_t rcQueueDeleteIndex(struct PRESPsReaderConditions *rc, const char *name) noexcept
{
    return PRESPsReaderQueue_deleteIndex(rc->queue, name);
}
struct PRESPsIndexCondition *rcQueueCreateIndexCondition(struct PRESPsReaderConditions *rc, const char *indexName,
                                                         const struct PRESReaderQueueIndexSampleView *keyInfo,
                                                         int32_t sampleStateMask, int32_t viewStateMask,
                                                         int32_t instanceStateMask) noexcept
{
    return PRESPsReaderQueue_createIndexCondition(rc->queue, rc, indexName, keyInfo, sampleStateMask, viewStateMask,
                                                  instanceStateMask);
}
void rcQueueDeleteIndexCondition(struct PRESPsReaderConditions *rc, struct PRESPsIndexCondition *condition) noexcept
{
    PRESPsReaderQueue_deleteIndexCondition(rc->queue, rc, condition);
}
struct PRESReaderQueueIndexManager *rcQueueIndexConditionLists(struct PRESPsReaderConditions *rc,
                                                               struct VRAKInlineList **triggered,
                                                               struct VRAKInlineList **changed) noexcept
{
    return PRESPsReaderQueue_getIndexConditionLists(rc->queue, triggered, changed);
}

/* The keyed collator. The slot's classification says whether the filter
 * looks at the key only; a filter that may evaluate on the serialized form
 * can be evaluated either way. */
int32_t rcCollatorAddFilter(struct PRESPsReaderConditions *rc, const struct PRESPsQueryConditionContentFilter *s,
                            uint32_t *states, struct VRAKWorker *worker) noexcept
{
    // The same slot fields under the collator's names: filterArgument goes to filterKind,
    // slotSetting to keyOnly and evaluateOnSerialized to dualEvaluation. A slot field that gets a
    // new meaning must be checked here and in rcQueueAddFilter.
    const struct PRESCstReaderCollatorQueryFilterFunctions functions = {
        .filterKind = s->filterArgument,
        .filterData = s->compiledFilter,
        .evaluateDeserialized = s->evaluateSample,
        .evaluateSerialized = s->evaluateSerialized,
        .filterContext = s->userData,
        .keyOnly = s->slotSetting,
        .dualEvaluation = s->evaluateOnSerialized,
    };
    return PRESCstReaderCollator_addQueryConditionFilter(rc->collator, s->slotIndex, &functions, states, worker);
}
void rcCollatorRemoveFilter(struct PRESPsReaderConditions *rc, int32_t slotIndex) noexcept
{
    PRESCstReaderCollator_removeQueryConditionFilter(rc->collator, slotIndex);
}
uint32_t rcCollatorReadState(const struct PRESPsReaderConditions *rc) noexcept
{
    return PRESCstReaderCollator_getReadConditionState(rc->collator);
}
void rcCollatorQueryStates(const struct PRESPsReaderConditions *rc, uint32_t *queryStates) noexcept
{
    PRESCstReaderCollator_getQueryConditionState(rc->collator, queryStates);
}
int32_t rcCollatorReadOrTake(struct PRESPsReaderConditions *rc, int32_t take, PRESReturnCode_t *failReason,
                             void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                             const struct PRESPsReaderQueueReadSelection *selection, struct VRAKWorker *worker) noexcept
{
    // Null is passed for the optional arguments, so no states come back from the collator. One
    // function does both jobs here, with take handed on as a flag instead of choosing between two
    // functions.
    return PRESCstReaderCollator_readOrTake(rc->collator, failReason, nullptr, dataArray, dataCount, infoArray,
                                            infoCount, selection, nullptr, nullptr, nullptr, take, worker);
}
void rcCollatorFinish(struct PRESPsReaderConditions *rc, void ***dataArray, void ***infoArray, int32_t infoCount,
                      struct VRAKWorker *worker) noexcept
{
    // Same order as for the queue: the info entries are still needed to finish the samples, so the
    // arrays are returned last. The two nulls decline the state results.
    PRESCstReaderCollator_finish(rc->collator, *infoArray, infoCount, nullptr, nullptr, worker);
    PRESCstReaderCollator_returnSampleArrays(rc->collator, infoArray, dataArray);
}
int32_t rcCollatorCreateIndex(struct PRESPsReaderConditions *rc, const char *name,
                              PRESReaderQueueIndexCompareFnc compare, void *compareParam) noexcept
{
    return PRESCstReaderCollator_createIndex(rc->collator, name, compare, compareParam,
                                             (int32_t)sizeof(struct PRESCondition),
                                             (int32_t)alignof(struct PRESCondition));
}
int32_t rcCollatorDeleteIndex(struct PRESPsReaderConditions *rc, const char *name) noexcept
{
    return PRESCstReaderCollator_deleteIndex(rc->collator, name);
}
struct PRESPsIndexCondition *rcCollatorCreateIndexCondition(struct PRESPsReaderConditions *rc, const char *indexName,
                                                            const struct PRESReaderQueueIndexSampleView *keyInfo,
                                                            int32_t sampleStateMask, int32_t viewStateMask,
                                                            int32_t instanceStateMask) noexcept
{
    return PRESCstReaderCollator_createIndexCondition(rc->collator, rc, indexName, keyInfo, sampleStateMask,
                                                      viewStateMask, instanceStateMask);
}
void rcCollatorDeleteIndexCondition(struct PRESPsReaderConditions *rc, struct PRESPsIndexCondition *condition) noexcept
{
    PRESCstReaderCollator_deleteIndexCondition(rc->collator, rc, condition);
}
struct PRESReaderQueueIndexManager *rcCollatorIndexConditionLists(struct PRESPsReaderConditions *rc,
                                                                  struct VRAKInlineList **triggered,
                                                                  struct VRAKInlineList **changed) noexcept
{
    return PRESCstReaderCollator_getIndexConditionLists(rc->collator, triggered, changed);
}

// Members are named one by one, and a member left out would be null. The callers test the table
// pointer at most, never a member, so a new operation needs an entry here and in kRcCollatorStore.
const struct PRESPsReaderConditionsStoreOps kRcQueueStore = {
    .addFilter = rcQueueAddFilter,
    .removeFilter = rcQueueRemoveFilter,
    .readState = rcQueueReadState,
    .queryStates = rcQueueQueryStates,
    .readOrTake = rcQueueReadOrTake,
    .finish = rcQueueFinish,
    .createIndex = rcQueueCreateIndex,
    .deleteIndex = rcQueueDeleteIndex,
    .createIndexCondition = rcQueueCreateIndexCondition,
    .deleteIndexCondition = rcQueueDeleteIndexCondition,
    .indexConditionLists = rcQueueIndexConditionLists,
};
// Chosen by PRESPsReaderConditions_initializeKeyed. The functions in this table use rc->collator
// and leave rc->queue alone, which stays null for a keyed reader.
const struct PRESPsReaderConditionsStoreOps kRcCollatorStore = {
    .addFilter = rcCollatorAddFilter,
    .removeFilter = rcCollatorRemoveFilter,
    .readState = rcCollatorReadState,
    .queryStates = rcCollatorQueryStates,
    .readOrTake = rcCollatorReadOrTake,
    .finish = rcCollatorFinish,
    .createIndex = rcCollatorCreateIndex,
    .deleteIndex = rcCollatorDeleteIndex,
    .createIndexCondition = rcCollatorCreateIndexCondition,
    .deleteIndexCondition = rcCollatorDeleteIndexCondition,
    .indexConditionLists = rcCollatorIndexConditionLists,
};

} // namespace

namespace {

// Method names as they appear in log messages. They are not the names of the functions that log
// them; kRcCreate, for instance, is also used by the slot and filter class helpers.
constexpr const char *kRcCreate = "PRESPsReader_createReadOrQueryConditionI";
constexpr const char *kRcDelete = "PRESPsReader_deleteReadOrQueryCondition";
constexpr const char *kRcDestroyAll = "PRESPsReader_destroyAllConditions";
constexpr const char *kRcSetParameters = "PRESPsQueryCondition_setQueryParameters";
constexpr const char *kRcRead = "PRESPsReader_readOrTakeWCondition";
constexpr const char *kRcInitialize = "PRESPsReaderConditions_initialize";

/* ---- The built-in test filter ---------------------------------------------------------------- */
char gRcTestFilterData[] = "dummy";

// Accepts any expression and parameters. It must set errorCode to 0, because rcCompile judges
// success by the code and not by the returned pointer.
void *rcTestCompile(int32_t, void *, const char *, const char **, int32_t, const void *, void *, void *,
                    int32_t *errorCode)
{
    *errorCode = 0;
    // The result is static storage shared by all slots that use this filter, so rcTestFinalize has
    // nothing to free.
    return gRcTestFilterData;
}

// Lets each sample pass, so a query condition with this filter depends only on its sample, view,
// instance and stream masks. The same function serves the deserialized and the serialized form.
int32_t rcTestEvaluate(int32_t, void *, void *, const void *, const void *) { return 1; }

void rcTestFinalize(int32_t, void *, void *) {}

/* ---- Strings and parameters ------------------------------------------------------------------- */
void rcFreeParameters(char **parameters, int32_t count) noexcept
{
    // A null array is accepted with any count, so error paths can call this without knowing
    // whether the caller passed parameters. The strings and the array must both come from the
    // matching heap functions, as they are freed with them.
    if (parameters == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        if (parameters[i] != nullptr) ORXOsapiHeap_freeString(parameters[i]);
    }
    ORXOsapiHeap_freeArray(parameters);
}

char *rcCopyString(const char *text) noexcept
{
    // A null text is stored as the same substitute that rcSameText compares with. A condition
    // created with a null expression therefore finds the slot made by an earlier null expression.
    const char *source = text != nullptr ? text : "";
    const size_t length = strlen(source);
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) return nullptr;
    // length excludes the terminator, so length + 1 copies it as well: a text of 5 characters
    // copies 6 bytes. ORXOsapiHeap_allocateString is given the length alone and leaves room for
    // the terminator.
    memcpy(copy, source, length + 1);
    return copy;
}

int32_t rcSameText(const char *a, const char *b) noexcept
{
    // Compares the text and not its meaning: the parameters 5 and 05 differ, so two conditions
    // that use them get separate slots even if their filters would pass the same samples.
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* ---- Slots -------------------------------------------------------------------------------- */
struct PRESPsQueryConditionContentFilter *rcFindSlot(struct PRESPsReaderConditions *rc, const char *filterName,
                                                     const char *expression, char *const *parameters,
                                                     int32_t count) noexcept
{
    // A free slot is skipped by its mask bit. The count is compared before the parameters, so the
    // loop below stays inside both arrays.
    for (int32_t i = 0; i < rc->property.maxQueryConditionFilters; ++i) {
        struct PRESPsQueryConditionContentFilter *s = &rc->slots[i];
        if (!(rc->usedSlotMask & (1u << i)) || s->parameterCount != count || !rcSameText(s->filterName, filterName) ||
            !rcSameText(s->expression, expression)) {
            continue;
        }
        int32_t same = 1;
        // Stops at the first parameter that differs. With count 0 the loop does not run, same
        // stays 1 and the parameter arrays, which may be null, are not touched.
        for (int32_t p = 0; same && p < count; ++p) same = rcSameText(s->parameters[p], parameters[p]);
        if (same) return s;
    }
    return nullptr;
}

int32_t rcFreeSlotIndex(const struct PRESPsReaderConditions *rc) noexcept
{
    // A quick answer when all slots are taken, or when the reader was set up with none. Otherwise
    // the lowest clear bit wins: with a maximum of 4 and usedSlotMask 0b1011, the result is 2.
    if (rc->usedSlotCount >= rc->property.maxQueryConditionFilters) return -1;
    for (int32_t i = 0; i < rc->property.maxQueryConditionFilters; ++i) {
        if (!(rc->usedSlotMask & (1u << i))) return i;
    }
    return -1;
}

/* The slot's functions from the filter class. 0 (logged) when unknown. */
int32_t rcTakeFilterClass(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s,
                          const char *filterName, struct VRAKWorker *worker) noexcept
{
    // The test filter is recognised by name before the lookup, so it works without a lookup
    // function and a class registered under this name is never asked for.
    if (strcmp(filterName, PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME) == 0) {
        s->compile = rcTestCompile;
        s->finalize = rcTestFinalize;
        s->evaluateSample = rcTestEvaluate;
        s->evaluateSerialized = rcTestEvaluate;
        // Without a classify function rcCompile stores 0 as the slot setting.
        s->classify = nullptr;
        s->userData = nullptr;
        s->evaluateOnSerialized = 1;
        return 1;
    }
    // The record is zeroed so that members the lookup does not fill in are null. Of the functions,
    // compile is required here, while finalize and classify are tested for null before each call.
    struct PRESContentFilterType type;
    memset(&type, 0, sizeof(type));
    if (rc->property.lookupFilterType == nullptr ||
        !rc->property.lookupFilterType(rc->property.lookupParam, filterName, &type, worker) ||
        type.compile == nullptr) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, kRcCreate, PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s,
               filterName);
        return 0;
    }
    s->compile = type.compile;
    s->finalize = type.finalize;
    s->evaluateSample = type.evaluate;
    s->evaluateSerialized = type.evaluateOnSerialized;
    s->classify = type.getFilterInfo;
    s->userData = type.filterObject;
    /* The class's registration flag says whether it wants the serialized
     * form (the default SQL class is registered with 1). */
    s->evaluateOnSerialized = type.registrationFlag;
    return 1;
}

/* Compiles the slot's expression with parameters; on success the slot takes
 * them. 0 with *errorCode otherwise (logged; the parameters stay the
 * caller's). */
int32_t rcCompile(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s, char **parameters,
                  int32_t count, int32_t *errorCode, const char *method, struct VRAKWorker *worker) noexcept
{
    *errorCode = 0;
    // The expression is the slot's own copy, so the slot must have been taken with rcTakeSlot and
    // given its filter class first. The parameters are still the caller's at this point.
    void *compiled = s->compile(0, s->userData, s->expression, const_cast<const char **>(parameters), count,
                                rc->property.typeCode, rc->property.typeSupport, nullptr, errorCode);
    // Nothing has been written to the slot yet, so a failed compile leaves it as it was. The
    // caller then frees the parameters and clears the slot.
    if (*errorCode != 0) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, method, PRES_LOG_PARTICIPANT_COMPILE_ERROR_d, *errorCode);
        return 0;
    }
    s->compiledFilter = compiled;
    // From here the slot owns the array. It is freed in rcReleaseSlot or rcEmptySlot, and the
    // caller must not free it after a result of 1.
    s->parameters = parameters;
    s->parameterCount = count;
    // The one reference belongs to the condition being created or changed. rcAssertSlot adds
    // another for each later condition that shares the slot.
    s->referenceCount = 1;
    s->slotSetting = s->classify != nullptr ? s->classify(0, s->userData, compiled) : 0;
    // A slot reused for new parameters must not keep the states of its former filter. Callers must
    // therefore set state.enabled after this call, as rcCreate and
    // PRESPsQueryCondition_setQueryParameters do.
    memset(&s->state, 0, sizeof(s->state));
    return 1;
}

void rcClearSlot(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s) noexcept
{
    // Only the two names are freed here. The parameters and the compiled filter must already be
    // released or never have been taken over, because the memset below drops their pointers.
    if (s->filterName != nullptr) ORXOsapiHeap_freeString(s->filterName);
    if (s->expression != nullptr) ORXOsapiHeap_freeString(s->expression);
    // The index is the slot's fixed place in the array, set once in rcInitialize, so it is saved
    // across the memset.
    const int32_t index = s->slotIndex;
    memset(s, 0, sizeof(*s));
    s->slotIndex = index;
    // Clears just this slot's bit: with usedSlotMask 0b101 and index 2 the mask becomes 0b001.
    // Mask and count must change together, since rcFreeSlotIndex relies on both.
    rc->usedSlotMask &= ~(1u << index);
    --rc->usedSlotCount;
}

/* Takes the lowest free slot with copies of the filter name and expression. */
struct PRESPsQueryConditionContentFilter *rcTakeSlot(struct PRESPsReaderConditions *rc, int32_t index,
                                                     const char *filterName, const char *expression) noexcept
{
    struct PRESPsQueryConditionContentFilter *s = &rc->slots[index];
    s->filterName = rcCopyString(filterName);
    s->expression = rcCopyString(expression);
    // The slot is marked as used before the copies are checked, so that rcClearSlot can undo a
    // partial result: it frees the copy that succeeded and takes back the bit and the count.
    rc->usedSlotMask |= 1u << index;
    ++rc->usedSlotCount;
    if (s->filterName == nullptr || s->expression == nullptr) {
        rcClearSlot(rc, s);
        return nullptr;
    }
    return s;
}

/* The queue classifies its samples for the slot; the slot's state follows. */
void rcInstallSlot(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s,
                   struct VRAKWorker *worker) noexcept
{
    // The store may write states for several slots, so the full array is provided although only
    // one word is used below.
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
    memset(states, 0, sizeof(states));
    if (rc->store->addFilter(rc, s, states, worker)) {
        // Word 1 + slotIndex is this slot's state, so slot 2 reads states[3]. If the store refuses
        // the filter, current keeps its value, which is 0 after rcCompile, and rcTriggerIfPresent
        // finds no match.
        s->state.current = states[1 + s->slotIndex];
    }
}

/* One reference less; the last one finalizes the filter and frees the slot. */
void rcReleaseSlot(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s) noexcept
{
    // While other conditions still use the slot, the filter and its parameters stay as they are.
    // The caller then recomputes the enabled mask, because the leaving condition's combinations
    // may no longer be wanted.
    if (--s->referenceCount > 0) return;
    if (s->finalize != nullptr) s->finalize(s->filterArgument, s->userData, s->compiledFilter);
    rcFreeParameters(s->parameters, s->parameterCount);
    // Before the reader is enabled the slot was never added to the store, so there is nothing to
    // remove.
    if (rc->enabled) rc->store->removeFilter(rc, s->slotIndex);
    rcClearSlot(rc, s);
}

/* A slot for a new query condition: a shared one, or a new one compiled.
 * *isNew tells which. The parameters are the slot's or freed. */
struct PRESPsQueryConditionContentFilter *rcAssertSlot(struct PRESPsReaderConditions *rc, const char *filterName,
                                                       const char *expression, char **parameters, int32_t count,
                                                       int32_t *isNew, struct VRAKWorker *worker) noexcept
{
    *isNew = 0;
    // Sharing is tried before looking for a free slot, so a condition equal to an existing one can
    // be created even when all slots are in use.
    struct PRESPsQueryConditionContentFilter *s = rcFindSlot(rc, filterName, expression, parameters, count);
    if (s != nullptr) {
        ++s->referenceCount;
        // The slot already has an equal set of parameters, so the new set is no longer needed. The
        // caller must not use its array after this call, whatever the result.
        rcFreeParameters(parameters, count);
        return s;
    }
    const int32_t index = rcFreeSlotIndex(rc);
    if (index < 0) {
        RC_LOG(ORX_LOG_BIT_WARNING, worker, kRcCreate, ORX_LOG_CREATION_FAILURE_s,
               "QueryConditionContentFilterCount maximum");
    } else if ((s = rcTakeSlot(rc, index, filterName, expression)) != nullptr) {
        int32_t errorCode = 0;
        // The class must be taken first because rcCompile calls the slot's compile function. If
        // the lookup fails, the compile is not attempted.
        if (rcTakeFilterClass(rc, s, filterName, worker) &&
            rcCompile(rc, s, parameters, count, &errorCode, kRcCreate, worker)) {
            *isNew = 1;
            return s;
        }
        // Reached when the lookup or the compile failed. The slot has not taken the parameters in
        // either case, so they are freed once, just below.
        rcClearSlot(rc, s);
    }
    rcFreeParameters(parameters, count);
    return nullptr;
}

/* ---- Conditions -------------------------------------------------------------------------------- */
size_t rcExtensionOffset() noexcept { return (sizeof(struct PRESPsReadCondition) + 7u) & ~(size_t)7u; }

// Finds the user area in the same allocation as the record, so it is freed with it. c->reader must
// be set before the call, and the result is null when the property asks for no extension.
void *rcExtension(struct PRESPsReadCondition *c) noexcept
{
    if (c->reader->property.userExtensionSize <= 0) return nullptr;
    return reinterpret_cast<char *>(c) + rcExtensionOffset();
}

// One allocation holds the record and the extension, both zeroed. Offset and size must match
// rcExtension, which computes the same address later. Returns null without a log message, which
// rcCreate writes.
struct PRESPsReadCondition *rcNewRecord(struct PRESPsReaderConditions *rc) noexcept
{
    const size_t extension = rc->property.userExtensionSize > 0 ? (size_t)rc->property.userExtensionSize : 0;
    struct PRESPsReadCondition *c = nullptr;
    if (!ORXOsapiHeap_allocateStructureAligned(&c, struct PRESPsReadCondition, rcExtensionOffset() + extension, 8)) {
        return nullptr;
    }
    memset(c, 0, rcExtensionOffset() + extension);
    return c;
}

// The kind decides the list, so isQuery must be set before a record is added and must not change
// while it is in a list.
struct VRAKInlineList *rcListOf(struct PRESPsReaderConditions *rc, const struct PRESPsReadCondition *c) noexcept
{
    return c->isQuery ? &rc->queryConditions : &rc->readConditions;
}

// Conditions that share a slot share its state, and read conditions share the reader's one. The
// result is null for a query condition that has no slot, which can be so after a failed change of
// parameters.
struct PRESPsReadConditionState *rcStateOf(struct PRESPsReaderConditions *rc, struct PRESPsReadCondition *c) noexcept
{
    return c->slot != nullptr ? &c->slot->state : c->isQuery ? nullptr : &rc->readState;
}

/* The enabled mask of a state record: the OR of the masks of the conditions
 * it serves; the applied mask keeps only those bits. */
void rcRecomputeEnabled(struct PRESPsReaderConditions *rc, struct VRAKInlineList *list,
                        struct PRESPsQueryConditionContentFilter *slot, struct PRESPsReadConditionState *state) noexcept
{
    uint32_t enabled = 0;
    // The list may hold conditions of several slots, so each is matched by its slot pointer; read
    // conditions have a null slot and are found with slot null. The OR has to be built anew
    // because a bit may be wanted by more than one condition: masks 0b0011 and 0b0110 give 0b0111,
    // and without the second one 0b0011 remains.
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next) {
        const struct PRESPsReadCondition *c = PRESPsReadCondition_fromNode(n);
        if (c->slot == slot) enabled |= c->combinationMask;
    }
    (void)rc;
    state->enabled = enabled;
    state->applied &= enabled;
}

/* A condition whose combinations are present now is set at once. */
void rcTriggerIfPresent(struct PRESPsReadCondition *c, struct PRESPsReadConditionState *state,
                        struct VRAKWorker *worker) noexcept
{
    // With current 0b0110 and a combination mask of 0b0011, met is 0b0010, so the trigger is set
    // and that bit is recorded in applied. One common bit is enough.
    const uint32_t met = state->current & c->combinationMask;
    if (met == 0) return;
    PRESCondition_set_trigger_value(&c->condition, nullptr, PRES_CONDITION_TRIGGER_SET, worker);
    state->applied |= met;
}

struct PRESPsReadCondition *rcOwned(struct PRESPsReaderConditions *rc, struct PRESCondition *condition,
                                    const char *method, struct VRAKWorker *worker) noexcept
{
    // Several checks guard the record: it must convert to a read condition, its self pointer must
    // name itself as rcCreate set it, and it must belong to this reader. Callers turn the null
    // into a precondition result.
    struct PRESPsReadCondition *c = PRESPsReadCondition_fromCondition(condition);
    if (c == nullptr || c->self != c || c->reader != rc) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PRECONDITION_FAILURE_s, "reader not owner");
        return nullptr;
    }
    return c;
}

/* The service's count of the kind, or null when the property shares none. */
int32_t *rcSharedCount(const struct PRESPsReaderConditions *rc, int32_t isQuery) noexcept
{
    return isQuery ? rc->property.sharedQueryConditionCount : rc->property.sharedReadConditionCount;
}

/* A place below the kind's maximum (negative: unlimited) for one more
 * condition: taken from the shared count with a compare-and-exchange, so
 * that readers creating at once in their own areas cannot pass it
 * together; without a shared count this reader's own count decides. 0 when
 * the maximum is reached. */
int32_t rcReservePlace(struct PRESPsReaderConditions *rc, int32_t isQuery) noexcept
{
    const int32_t maximum = isQuery ? rc->property.maxQueryConditions : rc->property.maxReadConditions;
    int32_t *shared = rcSharedCount(rc, isQuery);
    if (shared == nullptr) {
        // The reader's own count is only compared here. rcCreate raises it once the condition is
        // complete, so a creation that fails has nothing to give back in this case.
        const int32_t count = isQuery ? rc->queryConditionCount : rc->readConditionCount;
        return maximum < 0 || count < maximum ? 1 : 0;
    }
    std::atomic_ref<int32_t> counter(*shared);
    int32_t current = counter.load(std::memory_order_relaxed);
    // A failed exchange loads the present value into current, so the maximum is tested again in
    // each round. With a maximum of 4 and a count of 3, two readers may both load 3; one stores 4,
    // the other then sees 4 and returns 0. Relaxed order is enough for the number itself.
    do {
        if (maximum >= 0 && current >= maximum) return 0;
    } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
    return 1;
}

/* Gives back the place of a condition that failed or was deleted. */
void rcReleasePlace(struct PRESPsReaderConditions *rc, int32_t isQuery) noexcept
{
    int32_t *shared = rcSharedCount(rc, isQuery);
    // Each successful rcReservePlace on a shared count needs exactly one call of this, either on a
    // failing path of rcCreate or when rcDelete succeeds. Without a shared count it does nothing.
    if (shared != nullptr) std::atomic_ref<int32_t>(*shared).fetch_sub(1, std::memory_order_relaxed);
}

/* The arguments of one creation. */
struct RcCreation {
    // Sample state, view state, instance state and stream kind, in this order. rcCreate hands them
    // to PRESPsReadCondition_computeStateMask and copies them to the record by index.
    int32_t masks[4];
    const char *expression;
    // Ownership passes to rcCreate with the call: the array ends in a slot or is freed, also when
    // the creation fails.
    char **parameters;
    int32_t parameterCount;
    const char *filterName; /* null: a read condition */
};

struct PRESCondition *rcCreate(struct PRESPsReaderConditions *rc, const RcCreation &a,
                               struct VRAKWorker *worker) noexcept
{
    const int32_t isQuery = a.filterName != nullptr;
    // Turns the four masks into one word with a bit for each wanted combination, in the same
    // layout as the store's states, so that a single AND tells whether a condition is met.
    const uint32_t mask = PRESPsReadCondition_computeStateMask(a.masks[0], a.masks[1], a.masks[2], a.masks[3]);
    if (mask == 0) RC_LOG(ORX_LOG_BIT_WARNING, worker, kRcCreate, ORX_LOG_PRECONDITION_FAILURE_s, "empty mask");
    // The place is reserved only when the mask is not empty, so leaving here never requires a
    // release. A zero mask could match nothing and its trigger would never be set.
    if (mask == 0 || !rcReservePlace(rc, isQuery)) {
        rcFreeParameters(a.parameters, a.parameterCount);
        return nullptr;
    }
    int32_t newSlot = 0;
    struct PRESPsQueryConditionContentFilter *slot = nullptr;
    if (isQuery) {
        slot = rcAssertSlot(rc, a.filterName, a.expression, a.parameters, a.parameterCount, &newSlot, worker);
        if (slot == nullptr) {
            // rcAssertSlot has already freed the parameters, so only the reserved place is given
            // back.
            rcReleasePlace(rc, isQuery);
            return nullptr;
        }
    }
    struct PRESPsReadCondition *c = rcNewRecord(rc);
    if (c == nullptr) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, kRcCreate, ORX_LOG_CREATION_FAILURE_s, "read condition record");
        // The slot owns the parameters by now. Releasing the reference frees them if the slot was
        // new and leaves a shared slot to its other conditions.
        if (slot != nullptr) rcReleaseSlot(rc, slot);
        rcReleasePlace(rc, isQuery);
        return nullptr;
    }
    // rcExtension, called below, reads the property through reader, so this must be set before it.
    c->reader = rc;
    c->self = c;
    c->sampleStateMask = a.masks[0];
    c->viewStateMask = a.masks[1];
    c->instanceStateMask = a.masks[2];
    c->streamKindMask = a.masks[3];
    c->slot = slot;
    c->combinationMask = mask;
    // Must be set before the node is added, because rcListOf chooses the list by it.
    c->isQuery = isQuery;
    void *extension = rcExtension(c);
    // The extension, if there is one, is registered as the condition's object, otherwise the
    // record itself.
    PRESCondition_initialize(&c->condition, extension != nullptr ? extension : c, 0, rc->property.conditionEa);
    VRAKInlineList_addNodeToFrontEA(rcListOf(rc, c), &c->node);
    struct PRESPsReadConditionState *state = rcStateOf(rc, c);
    // Adding a condition can only add bits, so an OR is enough here; deletion needs
    // rcRecomputeEnabled.
    state->enabled |= mask;
    if (rc->enabled) {
        // Only a newly compiled filter has to be installed. A shared slot is already in the store
        // and its state.current is used as it stands.
        if (newSlot) rcInstallSlot(rc, slot, worker);
        // The read state is fetched from the store first, so that the new condition is judged by
        // the samples present now and not by the last recorded state.
        if (!isQuery) state->current = PRESPsReaderConditions_computeReadConditionState(rc);
        rcTriggerIfPresent(c, state, worker);
    }
    if (isQuery) {
        ++rc->queryConditionCount;
    } else {
        ++rc->readConditionCount;
    }
    return &c->condition;
}

PRESReturnCode_t rcDelete(struct PRESPsReaderConditions *rc, struct PRESPsReadCondition *c,
                          struct VRAKWorker *worker) noexcept
{
    // Detaching comes first because it can fail. At this point nothing has been changed, so the
    // condition stays complete in its list and the deletion can be tried again.
    if (!PRESCondition_detach(&c->condition, worker)) return PRES_RETURN_ERROR;
    struct VRAKInlineList *list = rcListOf(rc, c);
    // The node leaves the list before the masks are recomputed, otherwise rcRecomputeEnabled would
    // still count this condition's combinations.
    VRAKInlineList_removeNodeEA(list, &c->node);
    struct PRESPsQueryConditionContentFilter *slot = c->slot;
    if (slot != nullptr) {
        // Noted before the release, since the last release zeroes the slot and its reference
        // count. A cleared slot must not be recomputed either, as its state is gone.
        const int32_t lastUser = slot->referenceCount == 1;
        rcReleaseSlot(rc, slot);
        if (!lastUser) rcRecomputeEnabled(rc, list, slot, &slot->state);
    } else if (!c->isQuery) {
        rcRecomputeEnabled(rc, list, nullptr, &rc->readState);
    }
    // The listener runs while the record is still allocated, so it can use the extension it gets.
    // The pointer is null when the property has no user extension.
    if (rc->property.deletionListener != nullptr) {
        rc->property.deletionListener(rc->property.deletionListenerData, rcExtension(c));
    }
    if (c->isQuery) {
        --rc->queryConditionCount;
    } else {
        --rc->readConditionCount;
    }
    rcReleasePlace(rc, c->isQuery);
    // The counts and rcReleasePlace above still read isQuery, so the record is invalidated and
    // freed only now. The extension goes with it.
    c->self = nullptr;
    ORXOsapiHeap_freeStructureAligned(c);
    return PRES_RETURN_OK;
}

/* A new slot for a query condition that shares its slot: copies of the old
 * slot's names and class. Null when none is free (logged). */
struct PRESPsQueryConditionContentFilter *rcSplitSlot(struct PRESPsReaderConditions *rc,
                                                      const struct PRESPsQueryConditionContentFilter *old,
                                                      PRESReturnCode_t *failReason, struct VRAKWorker *worker) noexcept
{
    // A condition that shares its slot needs a second one for its new parameters, even if it would
    // later match an existing slot; no equal slot is searched for here. With all slots in use the
    // change is refused and the old filter stays in force.
    const int32_t index = rcFreeSlotIndex(rc);
    if (index < 0) {
        RC_LOG(ORX_LOG_BIT_WARNING, worker, kRcSetParameters, ORX_LOG_CREATION_FAILURE_s,
               "QueryConditionContentFilterCount maximum");
        *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    struct PRESPsQueryConditionContentFilter *s = rcTakeSlot(rc, index, old->filterName, old->expression);
    if (s == nullptr) {
        *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    // The functions are copied from the old slot, not looked up again, so the condition keeps the
    // class it was created with. The parameters, the compiled filter and the state are not copied;
    // rcCompile supplies them.
    s->compile = old->compile;
    s->finalize = old->finalize;
    s->evaluateSample = old->evaluateSample;
    s->evaluateSerialized = old->evaluateSerialized;
    s->classify = old->classify;
    s->userData = old->userData;
    s->evaluateOnSerialized = old->evaluateOnSerialized;
    return s;
}

/* The sole user's slot is emptied for new parameters (same index). */
void rcEmptySlot(struct PRESPsReaderConditions *rc, struct PRESPsQueryConditionContentFilter *s) noexcept
{
    // Unlike rcReleaseSlot this keeps the names, the class functions and the slot's bit in
    // usedSlotMask, so no other condition can take the slot before the new parameters are compiled
    // into it.
    if (s->finalize != nullptr) s->finalize(s->filterArgument, s->userData, s->compiledFilter);
    rcFreeParameters(s->parameters, s->parameterCount);
    s->parameters = nullptr;
    s->parameterCount = 0;
    s->compiledFilter = nullptr;
    // The former filter leaves the store here, and rcInstallSlot adds the new one under the same
    // index after a successful compile.
    if (rc->enabled) rc->store->removeFilter(rc, s->slotIndex);
}

} // namespace

/* ---- Lifecycle ------------------------------------------------------------------------------- */

namespace {

/* The common part of both initializations: storeSlots is what the store
 * has (negative: no store). */
int32_t rcInitialize(struct PRESPsReaderConditions *conditions, const struct PRESPsReaderConditionsProperty *property,
                     int32_t storeSlots) noexcept
{
    // The lists are set up before the property is checked, so PRESPsReaderConditions_finalize can
    // walk them even when the property was rejected.
    VRAKInlineList_init(&conditions->readConditions);
    VRAKInlineList_init(&conditions->queryConditions);
    const int32_t slots = property->maxQueryConditionFilters;
    // A slot index must be valid in the reader, in the state words and in the store. With a store
    // of 4 filters a property asking for 5 is refused; a storeSlots of -1 refuses even 0, so a
    // missing store is an error.
    if (slots < 0 || slots > PRES_PS_READER_QUEUE_QUERY_FILTER_MAX || storeSlots < 0 || slots > storeSlots) {
        RC_LOG(ORX_LOG_BIT_ERROR, nullptr, kRcInitialize, ORX_LOG_PRECONDITION_FAILURE_s, "query filter slots");
        return 0;
    }
    if (slots > 0) {
        if (!ORXOsapiHeap_allocateArray(&conditions->slots, (size_t)slots, struct PRESPsQueryConditionContentFilter)) {
            RC_LOG(ORX_LOG_BIT_ERROR, nullptr, kRcInitialize, ORX_LOG_CREATION_FAILURE_s, "query filter slots");
            return 0;
        }
        memset(conditions->slots, 0, sizeof(conditions->slots[0]) * (size_t)slots);
        // Each slot gets its permanent index, which is also its bit in usedSlotMask and its filter
        // number in the store. The array is never reallocated, so conditions may keep slot
        // pointers.
        for (int32_t i = 0; i < slots; ++i) conditions->slots[i].slotIndex = i;
    }
    return 1;
}

} // namespace

// For an unkeyed reader. The property is copied, but what it points at, such as the shared counts
// and the type support, must outlive the conditions. Returns 0 if the slots are refused or cannot
// be allocated; the conditions start disabled.
int32_t PRESPsReaderConditions_initialize(struct PRESPsReaderConditions *conditions,
                                          const struct PRESPsReaderConditionsProperty *property,
                                          struct PRESPsReaderQueue *queue) noexcept
{
    memset(conditions, 0, sizeof(*conditions));
    conditions->property = *property;
    conditions->queue = queue;
    conditions->store = &kRcQueueStore;
    return rcInitialize(conditions, property, queue != nullptr ? queue->childProperty.maxQueryConditionFilters : -1);
}

// The same for a keyed reader, with the collator as its store. The only differences are the store
// pointer, the function table and the source of the filter limit.
int32_t PRESPsReaderConditions_initializeKeyed(struct PRESPsReaderConditions *conditions,
                                               const struct PRESPsReaderConditionsProperty *property,
                                               struct PRESCstReaderCollator *collator) noexcept
{
    memset(conditions, 0, sizeof(*conditions));
    conditions->property = *property;
    conditions->collator = collator;
    conditions->store = &kRcCollatorStore;
    return rcInitialize(conditions, property,
                        collator != nullptr ? collator->childProperty.maxQueryConditionFilters : -1);
}

// The conditions go first because deleting a query condition writes to its slot and may call the
// store, so the store must still exist at this time. slots is then set to null.
void PRESPsReaderConditions_finalize(struct PRESPsReaderConditions *conditions, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESPsReaderConditions_destroyAllConditions(conditions, &reason, worker);
    if (conditions->slots != nullptr) ORXOsapiHeap_freeArray(conditions->slots);
    conditions->slots = nullptr;
}

// Conditions may be created before this call; their filters are compiled but not yet in the store,
// so the used slots are installed here. Applying the states afterwards lets samples that are
// already present set triggers. A second call does nothing.
void PRESPsReaderConditions_enable(struct PRESPsReaderConditions *conditions, struct VRAKWorker *worker) noexcept
{
    if (conditions->enabled) return;
    conditions->enabled = 1;
    for (int32_t i = 0; i < conditions->property.maxQueryConditionFilters; ++i) {
        if (conditions->usedSlotMask & (1u << i)) rcInstallSlot(conditions, &conditions->slots[i], worker);
    }
    PRESPsReaderConditions_applyQueueStates(conditions, 0, worker);
}

/* ---- Creating, changing and deleting ------------------------------------------------------- */

struct PRESCondition *PRESPsReaderConditions_createReadCondition(struct PRESPsReaderConditions *conditions,
                                                                 int32_t sampleStateMask, int32_t viewStateMask,
                                                                 int32_t instanceStateMask, int32_t streamKindMask,
                                                                 struct VRAKWorker *worker) noexcept
{
    // The null filterName is what makes this a read condition in rcCreate; it gets no slot and
    // uses the reader's common read state.
    const RcCreation a = {
        {sampleStateMask, viewStateMask, instanceStateMask, streamKindMask}, nullptr, nullptr, 0, nullptr};
    return rcCreate(conditions, a, worker);
}

// Takes over the parameter array in every case: it ends in a slot, or is freed when an equal slot
// exists or the creation fails. The caller must not free it after a null result. The expression
// and the filter name are copied.
struct PRESCondition *PRESPsReaderConditions_createQueryCondition(struct PRESPsReaderConditions *conditions,
                                                                  int32_t sampleStateMask, int32_t viewStateMask,
                                                                  int32_t instanceStateMask, int32_t streamKindMask,
                                                                  const char *expression, char **parameters,
                                                                  int32_t parameterCount, const char *filterName,
                                                                  struct VRAKWorker *worker) noexcept
{
    if (filterName == nullptr || parameterCount < 0 || (parameterCount > 0 && parameters == nullptr)) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, kRcCreate, ORX_LOG_PRECONDITION_FAILURE_s, "filter name and parameters");
        // A negative count is treated as 0, so the array itself is freed but no string is looked
        // at. A null array is ignored by rcFreeParameters.
        rcFreeParameters(parameters, parameterCount > 0 ? parameterCount : 0);
        return nullptr;
    }
    const RcCreation a = {{sampleStateMask, viewStateMask, instanceStateMask, streamKindMask},
                          expression,
                          parameters,
                          parameterCount,
                          filterName};
    return rcCreate(conditions, a, worker);
}

// Serves read and query conditions alike, since rcDelete goes by the record's isQuery. A condition
// of another reader is refused with PRES_RETURN_PRECONDITION_NOT_MET before anything is touched.
PRESReturnCode_t PRESPsReaderConditions_deleteReadCondition(struct PRESPsReaderConditions *conditions,
                                                            struct PRESCondition *condition,
                                                            struct VRAKWorker *worker) noexcept
{
    struct PRESPsReadCondition *c = rcOwned(conditions, condition, kRcDelete, worker);
    if (c == nullptr) return PRES_RETURN_PRECONDITION_NOT_MET;
    const PRESReturnCode_t result = rcDelete(conditions, c, worker);
    if (result != PRES_RETURN_OK) {
        RC_TEXT(ORX_LOG_BIT_ERROR, worker, kRcDelete, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "Read condition");
    }
    return result;
}

// A condition that cannot be detached stays in its list and the walk goes on with the others. The
// result is then 0, and failReason holds the code of the last failure, not the first; on success
// it is left unchanged.
int32_t PRESPsReaderConditions_destroyAllConditions(struct PRESPsReaderConditions *conditions,
                                                    PRESReturnCode_t *failReason, struct VRAKWorker *worker) noexcept
{
    int32_t ok = 1;
    struct VRAKInlineList *lists[2] = {&conditions->readConditions, &conditions->queryConditions};
    for (struct VRAKInlineList *list : lists) {
        struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list);
        while (n != nullptr) {
            // rcDelete frees the record that contains the node, so the next pointer must be read
            // before it.
            struct VRAKInlineListNode *next = n->next;
            const PRESReturnCode_t result = rcDelete(conditions, PRESPsReadCondition_fromNode(n), worker);
            if (result != PRES_RETURN_OK) {
                RC_TEXT(ORX_LOG_BIT_ERROR, worker, kRcDestroyAll, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "Read condition");
                if (failReason != nullptr) *failReason = result;
                ok = 0;
            }
            n = next;
        }
    }
    return ok;
}

int32_t PRESPsQueryCondition_setQueryParameters(struct PRESCondition *condition, PRESReturnCode_t *failReason,
                                                char **parameters, int32_t parameterCount,
                                                struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_OK;
    // The caller may pass no failReason; the local stands in for it, so the code below can write
    // without testing.
    PRESReturnCode_t *reason = failReason != nullptr ? failReason : &localReason;
    *reason = PRES_RETURN_PRECONDITION_NOT_MET;
    struct PRESPsReadCondition *c = PRESPsReadCondition_fromCondition(condition);
    // A condition without a slot is refused, which covers read conditions and query conditions
    // whose earlier change failed to compile. The parameters are freed here too, because this
    // function owns them from the start.
    if (c == nullptr || c->self != c || c->slot == nullptr || parameterCount < 0 ||
        (parameterCount > 0 && parameters == nullptr)) {
        rcFreeParameters(parameters, parameterCount > 0 ? parameterCount : 0);
        return 0;
    }
    struct PRESPsReaderConditions *rc = c->reader;
    struct PRESPsQueryConditionContentFilter *old = c->slot;
    struct PRESPsQueryConditionContentFilter *s = old;
    // A sole user rebuilds its slot in place, which needs no free slot. The old filter is released
    // before the new one is compiled, so it cannot be restored if the compile fails.
    if (old->referenceCount == 1) {
        rcEmptySlot(rc, old);
    } else {
        // Other conditions still need the old filter. If A and B share slot 0 with parameter 5 and
        // A is set to 7, A moves to a slot of its own and B keeps slot 0 with 5.
        s = rcSplitSlot(rc, old, reason, worker);
        if (s == nullptr) {
            rcFreeParameters(parameters, parameterCount);
            return 0;
        }
        // The count was above 1, so it cannot reach 0 here and the old slot stays in use.
        --old->referenceCount;
        // The condition must point at its new slot before the old one is recomputed, otherwise its
        // combinations would still be counted there.
        c->slot = s;
        rcRecomputeEnabled(rc, &rc->queryConditions, old, &old->state);
    }
    // The trigger came from the old filter and says nothing about the new one. It is cleared
    // first, and rcTriggerIfPresent sets it again if samples pass the new filter.
    PRESCondition_set_trigger_value(&c->condition, nullptr, PRES_CONDITION_TRIGGER_CLEAR, worker);
    int32_t errorCode = 0;
    if (!rcCompile(rc, s, parameters, parameterCount, &errorCode, kRcSetParameters, worker)) {
        rcFreeParameters(parameters, parameterCount);
        // The slot is returned and the condition stays in the query list without one. It can still
        // be deleted, its trigger stays cleared, and failReason carries the compile error code.
        rcClearSlot(rc, s);
        c->slot = nullptr;
        *reason = errorCode;
        return 0;
    }
    // rcCompile has zeroed the state, and this condition is the slot's only user, so its mask is
    // the whole enabled mask.
    s->state.enabled = c->combinationMask;
    if (rc->enabled) {
        rcInstallSlot(rc, s, worker);
        rcTriggerIfPresent(c, &s->state, worker);
    }
    *reason = PRES_RETURN_OK;
    return 1;
}

// The text belongs to the slot and must not be freed or kept beyond the condition's life or its
// next change of parameters, which may move it to another slot.
const char *PRESPsQueryCondition_getQueryExpression(struct PRESCondition *condition) noexcept
{
    const struct PRESPsReadCondition *c = PRESPsReadCondition_fromCondition(condition);
    return c != nullptr && c->slot != nullptr ? c->slot->expression : nullptr;
}

// Returns the slot's own array, not a copy; a successful change of parameters frees or replaces
// it. A condition without parameters may give a null array too, so failReason tells that case from
// an error.
char **PRESPsQueryCondition_getQueryParameters(struct PRESCondition *condition, int32_t *parameterCount,
                                               PRESReturnCode_t *failReason) noexcept
{
    const struct PRESPsReadCondition *c = PRESPsReadCondition_fromCondition(condition);
    if (c == nullptr || c->slot == nullptr) {
        if (failReason != nullptr) *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
        return nullptr;
    }
    if (parameterCount != nullptr) *parameterCount = c->slot->parameterCount;
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return c->slot->parameters;
}

// Returns the mask as given at creation, not the combination word computed from it. This and the
// getters below need a condition that was created as a read or query condition, since the record
// is used without a test.
int32_t PRESPsReadCondition_getSampleStateMask(struct PRESCondition *condition) noexcept
{
    return PRESPsReadCondition_fromCondition(condition)->sampleStateMask;
}

int32_t PRESPsReadCondition_getViewStateMask(struct PRESCondition *condition) noexcept
{
    return PRESPsReadCondition_fromCondition(condition)->viewStateMask;
}

int32_t PRESPsReadCondition_getInstanceStateMask(struct PRESCondition *condition) noexcept
{
    return PRESPsReadCondition_fromCondition(condition)->instanceStateMask;
}

int32_t PRESPsReadCondition_getStreamKindMask(struct PRESCondition *condition) noexcept
{
    return PRESPsReadCondition_fromCondition(condition)->streamKindMask;
}

struct PRESPsReaderConditions *PRESPsReadCondition_getDataReader(struct PRESCondition *condition) noexcept
{
    return PRESPsReadCondition_fromCondition(condition)->reader;
}

static struct PRESCondition *rcConditionOfNode(struct VRAKInlineListNode *node) noexcept
{
    return node != nullptr ? &PRESPsReadCondition_fromNode(node)->condition : nullptr;
}

// Conditions are added at the front of their list, so iteration starts with the newest. Returns
// null when there is none.
struct PRESCondition *PRESPsReaderConditions_getFirstReadCondition(struct PRESPsReaderConditions *conditions) noexcept
{
    return rcConditionOfNode(VRAKInlineList_getFirst(&conditions->readConditions));
}

struct PRESCondition *PRESPsReaderConditions_getFirstQueryCondition(struct PRESPsReaderConditions *conditions) noexcept
{
    return rcConditionOfNode(VRAKInlineList_getFirst(&conditions->queryConditions));
}

// Works for both kinds: the node's next pointer stays in the list the condition was added to, so a
// walk started with the first query condition meets only query conditions. Fetch the next one
// before deleting the current.
struct PRESCondition *PRESPsReaderConditions_getNextReadCondition(struct PRESCondition *condition) noexcept
{
    return rcConditionOfNode(PRESPsReadCondition_fromCondition(condition)->node.next);
}

int32_t PRESPsReaderConditions_getReadConditionCount(const struct PRESPsReaderConditions *conditions) noexcept
{
    return VRAKInlineList_getSize(&conditions->readConditions);
}

int32_t PRESPsReaderConditions_getQueryConditionCount(const struct PRESPsReaderConditions *conditions) noexcept
{
    return VRAKInlineList_getSize(&conditions->queryConditions);
}

int32_t PRESPsQueryConditionContentFilter_getIndex(const struct PRESPsQueryConditionContentFilter *slot) noexcept
{
    return slot->slotIndex;
}

// Points into the slot, so the values change as states are applied and are zeroed when the slot is
// cleared or compiled anew.
const struct PRESPsReadConditionState *
PRESPsQueryConditionContentFilter_getState(const struct PRESPsQueryConditionContentFilter *slot) noexcept
{
    return &slot->state;
}

/* ---- States and triggers ------------------------------------------------------------------- */

uint32_t PRESPsReaderConditions_computeReadConditionState(const struct PRESPsReaderConditions *conditions) noexcept
{
    // Asks the store each time and records nothing; callers decide whether to store the result in
    // readState.current.
    return conditions->store != nullptr ? conditions->store->readState(conditions) : 0u;
}

// queryStates must have room for PRES_PS_READER_QUEUE_QUERY_STATE_WORDS words. They are zeroed
// first, so slots that the store does not report read as having no samples.
void PRESPsReaderConditions_computeQueryConditionState(const struct PRESPsReaderConditions *conditions,
                                                       uint32_t *queryStates) noexcept
{
    memset(queryStates, 0, sizeof(uint32_t) * PRES_PS_READER_QUEUE_QUERY_STATE_WORDS);
    if (conditions->store != nullptr) conditions->store->queryStates(conditions, queryStates);
}

void PRESPsReaderConditions_updateReadConditionTriggers(struct PRESPsReaderConditions *conditions, uint32_t readState,
                                                        struct VRAKWorker *worker) noexcept
{
    conditions->readState.current = readState;
    // Read conditions belong to no slot, so -1 is passed as the slot index.
    PRESPsReadConditionList_updateTriggers(&conditions->readConditions, &conditions->readState, -1, worker);
}

void PRESPsReaderConditions_updateQueryConditionTriggers(struct PRESPsReaderConditions *conditions, int32_t slotIndex,
                                                         uint32_t slotState, struct VRAKWorker *worker) noexcept
{
    // A state for a free slot or an index out of range is ignored. The range is tested first, so
    // that the shift and the array access below use a valid index.
    if (slotIndex < 0 || slotIndex >= conditions->property.maxQueryConditionFilters ||
        !(conditions->usedSlotMask & (1u << slotIndex))) {
        return;
    }
    struct PRESPsQueryConditionContentFilter *s = &conditions->slots[slotIndex];
    s->state.current = slotState;
    // The list holds the query conditions of all slots, so the slot index goes along with the
    // state.
    PRESPsReadConditionList_updateTriggers(&conditions->queryConditions, &s->state, slotIndex, worker);
}

void PRESPsReaderConditions_applyStates(struct PRESPsReaderConditions *conditions, uint32_t readState,
                                        const uint32_t *queryStates, int32_t mark, struct VRAKWorker *worker) noexcept
{
    // The two functions take the same arguments. With mark set, triggers are left pending for
    // PRESPsReaderConditions_firePendingConditionTriggers instead of being set at once.
    auto apply = mark ? PRESPsReadConditionList_markTriggers : PRESPsReadConditionList_updateTriggers;
    conditions->readState.current = readState;
    // With an enabled mask of 0 no read condition wants a combination, so the list is not walked.
    // The current state has been recorded all the same.
    if (conditions->readState.enabled != 0) apply(&conditions->readConditions, &conditions->readState, -1, worker);
    // Word 0 has a bit for each slot to visit. Bits of free slots are masked out: 0b1010 reported
    // with 0b0011 in use leaves 0b0010, so only slot 1 is visited and its state comes from word 2.
    uint32_t changed = queryStates != nullptr ? queryStates[0] & conditions->usedSlotMask : 0u;
    // changed & (changed - 1) drops the lowest set bit, so each round handles one slot, from low
    // to high. Once no bit is left the index is negative and the loop ends.
    for (int32_t i = PRESPsReaderConditions_lowestBitIndex(changed); i >= 0;
         changed &= changed - 1u, i = PRESPsReaderConditions_lowestBitIndex(changed)) {
        if (i >= conditions->property.maxQueryConditionFilters) break;
        struct PRESPsQueryConditionContentFilter *s = &conditions->slots[i];
        s->state.current = queryStates[1 + i];
        apply(&conditions->queryConditions, &s->state, i, worker);
    }
    if (conditions->indexConditionCount > 0) {
        if (mark) {
            (void)PRESPsReaderConditions_markIndexConditions(conditions, worker);
        } else {
            PRESPsReaderConditions_triggerIndexConditions(conditions, worker);
        }
    }
}

// Unlike applyStates this takes no states but asks the store for them, and visits each used slot
// whether or not it changed. It suits calls after a read, a take or a finish, where the states are
// not at hand.
void PRESPsReaderConditions_applyQueueStates(struct PRESPsReaderConditions *conditions, int32_t mark,
                                             struct VRAKWorker *worker) noexcept
{
    auto apply = mark ? PRESPsReadConditionList_markTriggers : PRESPsReadConditionList_updateTriggers;
    conditions->readState.current = PRESPsReaderConditions_computeReadConditionState(conditions);
    apply(&conditions->readConditions, &conditions->readState, -1, worker);
    if (conditions->indexConditionCount > 0) {
        if (mark) {
            PRESPsReaderConditions_markIndexConditions(conditions, worker);
        } else {
            PRESPsReaderConditions_triggerIndexConditions(conditions, worker);
        }
    }
    // Without a used slot there is no query state to fetch, so the store is not asked.
    if (conditions->usedSlotMask == 0) return;
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
    PRESPsReaderConditions_computeQueryConditionState(conditions, states);
    for (int32_t i = 0; i < conditions->property.maxQueryConditionFilters; ++i) {
        if (!(conditions->usedSlotMask & (1u << i))) continue;
        struct PRESPsQueryConditionContentFilter *s = &conditions->slots[i];
        // Word 0 is skipped by the 1 + i; here the slots are chosen by usedSlotMask alone.
        s->state.current = states[1 + i];
        apply(&conditions->queryConditions, &s->state, i, worker);
    }
}

// Second half of the marked path: states applied with mark set leave triggers pending, and this
// sets them. Returns nonzero if a trigger was fired in one of the three groups.
int32_t PRESPsReaderConditions_firePendingConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                            struct VRAKWorker *worker) noexcept
{
    const int32_t read =
        PRESPsReadConditionList_firePendingTriggers(&conditions->readConditions, &conditions->readState, worker);
    const int32_t query =
        PRESPsReadConditionList_firePendingTriggers(&conditions->queryConditions, &conditions->readState, worker);
    const int32_t index = conditions->indexConditionCount > 0 &&
                          PRESPsReaderConditions_firePendingIndexConditionTriggers(conditions, worker);
    // The three results are gathered before this line, so a hit among the read conditions does not
    // keep the query and index conditions from being fired.
    return read || query || index;
}

/* ---- Read and take through a condition ----------------------------------------------------- */

int32_t PRESPsReaderConditions_readOrTakeWCondition(struct PRESPsReaderConditions *conditions, int32_t take,
                                                    PRESReturnCode_t *failReason, void ***dataArray, int32_t *dataCount,
                                                    void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                                    struct PRESCondition *condition, struct VRAKWorker *worker) noexcept
{
    // The reason is set to the precondition error up front, which covers the ownership failure
    // below.
    if (failReason != nullptr) *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
    const struct PRESPsReadCondition *c = rcOwned(conditions, condition, kRcRead, worker);
    if (c == nullptr) return 0;
    // The store is not asked when the condition excludes live streams. This counts as success, and
    // the output arrays and counts are left as they were.
    if (!(c->streamKindMask & PRES_READ_CONDITION_STREAM_LIVE)) {
        if (failReason != nullptr) *failReason = PRES_RETURN_OK; /* no queue of the selected streams */
        return 1;
    }
    // The condition's masks and filter become the selection. A slot index of -1 means no query
    // filter, and the null stands where an index condition would be named.
    const struct PRESPsReaderQueueReadSelection selection = {maxSamples,
                                                             c->sampleStateMask,
                                                             c->viewStateMask,
                                                             c->instanceStateMask,
                                                             c->slot != nullptr ? c->slot->slotIndex : -1,
                                                             nullptr,
                                                             PRES_READ_INFO_ALL};
    const int32_t ok = conditions->store->readOrTake(conditions, take, failReason, dataArray, dataCount, infoArray,
                                                     infoCount, &selection, worker);
    // Reading and taking change sample states or remove samples, so triggers may have to change.
    // This is done whether or not the operation succeeded.
    PRESPsReaderConditions_applyQueueStates(conditions, 0, worker);
    return ok;
}

void PRESPsReaderConditions_finish(struct PRESPsReaderConditions *conditions, void ***dataArray, void ***infoArray,
                                   int32_t infoCount, struct VRAKWorker *worker) noexcept
{
    // Finishing can remove samples from the store, so the states are applied afterwards. Both
    // array pointers are passed by address because the store takes the arrays back.
    conditions->store->finish(conditions, dataArray, infoArray, infoCount, worker);
    PRESPsReaderConditions_applyQueueStates(conditions, 0, worker);
}

/* ---- Index conditions ------------------------------------------------------------------------- */

namespace {

/* Walks an index-condition list of the queue's manager. */
template <typename Visit>
void rcForEachIndexCondition(struct VRAKInlineList *list, Visit visit) noexcept
{
    // A list that the manager did not provide is treated as empty.
    if (list == nullptr) return;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr;) {
        // Read before the visit, so the walk does not depend on the node after visit has run.
        struct VRAKInlineListNode *next = n->next;
        visit(PRESReaderQueueIndexManager_conditionFromNode(n),
              reinterpret_cast<struct PRESReaderQueueIndexConditionNode *>(n)); /* the node is its first member */
        n = next;
    }
}

// Takes PRES_CONDITION_TRIGGER_SET or PRES_CONDITION_TRIGGER_CLEAR. A condition whose index was
// made without user data has no PRESCondition and is skipped.
void rcSetIndexTrigger(struct PRESPsIndexCondition *c, int32_t value, struct VRAKWorker *worker) noexcept
{
    struct PRESCondition *condition = PRESPsIndexCondition_getCondition(c);
    if (condition != nullptr) PRESCondition_set_trigger_value(condition, nullptr, value, worker);
}

} // namespace

// Index conditions name an index, so it has to exist before they are created. Result and failure
// come straight from the store.
int32_t PRESPsReaderConditions_createIndex(struct PRESPsReaderConditions *conditions, const char *name,
                                           PRESReaderQueueIndexCompareFnc compare, void *compareParam) noexcept
{
    return conditions->store->createIndex(conditions, name, compare, compareParam);
}

int32_t PRESPsReaderConditions_deleteIndex(struct PRESPsReaderConditions *conditions, const char *name) noexcept
{
    return conditions->store->deleteIndex(conditions, name);
}

// The PRESCondition lies in the index condition's user data, whose size and alignment were fixed
// when the index was created. Null in gives null out.
struct PRESCondition *PRESPsIndexCondition_getCondition(struct PRESPsIndexCondition *condition) noexcept
{
    return condition != nullptr ? static_cast<struct PRESCondition *>(condition->userData) : nullptr;
}

struct PRESPsIndexCondition *
PRESPsReaderConditions_createIndexCondition(struct PRESPsReaderConditions *conditions, const char *indexName,
                                            const struct PRESReaderQueueIndexSampleView *keyInfo,
                                            int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                            struct VRAKWorker *worker) noexcept
{
    struct PRESPsIndexCondition *c = conditions->store->createIndexCondition(
        conditions, indexName, keyInfo, sampleStateMask, viewStateMask, instanceStateMask);
    if (c == nullptr) return nullptr;
    struct PRESCondition *condition = PRESPsIndexCondition_getCondition(c);
    // The store only reserves the room; the trigger is made usable here. This must precede the
    // trigger pass below, which may set it.
    if (condition != nullptr) PRESCondition_initialize(condition, c, 1, conditions->property.conditionEa);
    // The count is what lets the state functions skip index conditions when there are none, so it
    // has to be raised for this one to be triggered later.
    ++conditions->indexConditionCount;
    // Samples that match may already be in the store. The pass covers the manager's whole lists,
    // not just the new condition.
    if (conditions->enabled) PRESPsReaderConditions_triggerIndexConditions(conditions, worker);
    return c;
}

PRESReturnCode_t PRESPsReaderConditions_deleteIndexCondition(struct PRESPsReaderConditions *conditions,
                                                             struct PRESPsIndexCondition *condition,
                                                             struct VRAKWorker *worker) noexcept
{
    // Checked before anything is changed. The owner is the reader that created the condition, so a
    // condition of another reader is refused here.
    if (condition == nullptr || condition->owner != conditions) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, kRcDelete, ORX_LOG_PRECONDITION_FAILURE_s, "reader not owner");
        return PRES_RETURN_PRECONDITION_NOT_MET;
    }
    struct PRESCondition *trigger = PRESPsIndexCondition_getCondition(condition);
    if (trigger != nullptr && !PRESCondition_detach(trigger, worker)) return PRES_RETURN_ERROR;
    if (condition->index == nullptr ||
        !PRESReaderQueueIndexManager_containsIndexCondition(condition->index, condition)) {
        return PRES_RETURN_ERROR;
    }
    // The listener gets the user data while the condition still exists; the store deletes the
    // condition right after it.
    if (conditions->property.deletionListener != nullptr) {
        conditions->property.deletionListener(conditions->property.deletionListenerData, condition->userData);
    }
    conditions->store->deleteIndexCondition(conditions, condition);
    --conditions->indexConditionCount;
    return PRES_RETURN_OK;
}

void PRESPsReaderConditions_triggerIndexConditions(struct PRESPsReaderConditions *conditions,
                                                   struct VRAKWorker *worker) noexcept
{
    struct VRAKInlineList *triggered = nullptr, *changed = nullptr;
    if (conditions->store->indexConditionLists(conditions, &triggered, &changed) == nullptr) return;
    rcForEachIndexCondition(triggered,
                            [&](struct PRESPsIndexCondition *c, struct PRESReaderQueueIndexConditionNode *n) {
                                // The mark is removed as the trigger is set, so a later
                                // firePendingIndexConditionTriggers does not set it a second time
                                // for the same event.
                                n->marked = 0;
                                rcSetIndexTrigger(c, PRES_CONDITION_TRIGGER_SET, worker);
                            });
    rcForEachIndexCondition(changed, [&](struct PRESPsIndexCondition *c, struct PRESReaderQueueIndexConditionNode *) {
        rcSetIndexTrigger(c, PRES_CONDITION_TRIGGER_CLEAR, worker);
    });
}

// First half of the two-step path: conditions in the triggered list are marked and not yet set,
// while those in changed are cleared at once. Returns 1 if at least one was marked, so the caller
// can tell whether firing is needed.
int32_t PRESPsReaderConditions_markIndexConditions(struct PRESPsReaderConditions *conditions,
                                                   struct VRAKWorker *worker) noexcept
{
    struct VRAKInlineList *triggered = nullptr, *changed = nullptr;
    if (conditions->store->indexConditionLists(conditions, &triggered, &changed) == nullptr) return 0;
    int32_t marked = 0;
    rcForEachIndexCondition(triggered, [&](struct PRESPsIndexCondition *, struct PRESReaderQueueIndexConditionNode *n) {
        n->marked = 1;
        marked = 1;
    });
    rcForEachIndexCondition(changed, [&](struct PRESPsIndexCondition *c, struct PRESReaderQueueIndexConditionNode *) {
        rcSetIndexTrigger(c, PRES_CONDITION_TRIGGER_CLEAR, worker);
    });
    return marked;
}

int32_t PRESPsReaderConditions_firePendingIndexConditionTriggers(struct PRESPsReaderConditions *conditions,
                                                                 struct VRAKWorker *worker) noexcept
{
    struct VRAKInlineList *triggered = nullptr, *changed = nullptr;
    if (conditions->store->indexConditionLists(conditions, &triggered, &changed) == nullptr) return 0;
    int32_t fired = 0;
    rcForEachIndexCondition(triggered,
                            [&](struct PRESPsIndexCondition *c, struct PRESReaderQueueIndexConditionNode *n) {
                                // Only conditions marked earlier are fired. One that entered the
                                // triggered list without a mark is passed over, and the mark is
                                // dropped so that each is fired once.
                                if (!n->marked) return;
                                n->marked = 0;
                                fired = 1;
                                rcSetIndexTrigger(c, PRES_CONDITION_TRIGGER_SET, worker);
                            });
    return fired;
}

// Works like readOrTakeWCondition, but has no test of stream kinds, as an index condition carries
// no such mask.
int32_t PRESPsReaderConditions_readOrTakeWIndexCondition(struct PRESPsReaderConditions *conditions, int32_t take,
                                                         PRESReturnCode_t *failReason, void ***dataArray,
                                                         int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                                         int32_t maxSamples, struct PRESPsIndexCondition *condition,
                                                         struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
    if (condition == nullptr || condition->owner != conditions) {
        RC_LOG(ORX_LOG_BIT_ERROR, worker, kRcRead, ORX_LOG_PRECONDITION_FAILURE_s, "reader not owner");
        return 0;
    }
    // Here the index condition itself narrows the selection, so the filter slot is -1. Its own
    // three state masks apply as well.
    const struct PRESPsReaderQueueReadSelection selection = {
        maxSamples, condition->sampleStateMask, condition->viewStateMask, condition->instanceStateMask, -1,
        condition,  PRES_READ_INFO_ALL};
    const int32_t ok = conditions->store->readOrTake(conditions, take, failReason, dataArray, dataCount, infoArray,
                                                     infoCount, &selection, worker);
    // A read or take through an index can affect read and query conditions too, so the states of
    // all three kinds are applied.
    PRESPsReaderConditions_applyQueueStates(conditions, 0, worker);
    return ok;
}
