/* Read, query and index conditions of a local reader (PsReaderConditions.h). */
#include "pres/psService/localEndpoint/PsReaderConditions.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/collator/Collator.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"

using namespace zeph::pres::detail;

namespace {

const char *const RCS_CREATE = "PRESPsService_createReaderConditions";

// Adapts the participant's lookup to the callback form of the conditions' property. The untyped
// param must be a PRESParticipant: propertyOf sets this function and the participant as a pair,
// and changing one without the other breaks the cast.
int32_t lookupFilterType(void *param, const char *name, PRESContentFilterType *filterType, VRAKWorker *worker) noexcept
{
    return PRESParticipant_lookupContentFilterType(static_cast<PRESParticipant *>(param), name, filterType, nullptr, 0,
                                                   worker);
}

// Read and query conditions share one extension size, so it must fit the bigger user object: sizes
// 16 and 40 give 40.
int32_t largerSize(const PRESPsServiceUserObject &a, const PRESPsServiceUserObject &b) noexcept
{
    return a.size > b.size ? a.size : b.size;
}

// Collects the limits, shared counters and type data the conditions are initialized with. Either
// the reader queue or the collator must be set; the caller checks this first.
PRESPsReaderConditionsProperty propertyOf(PRESPsService *service, const PRESPsServiceReaderRW *rw,
                                          VRAKExclusiveArea *conditionEa) noexcept
{
    const PRESPsServiceProperty &p = service->core.property;
    PRESPsReaderConditionsProperty q;
    // Fields not assigned below stay zero, among them the type data of a reader without a type
    // plugin.
    memset(&q, 0, sizeof(q));
    // The collator is dereferenced without a test, which holds only because one of the two queues
    // exists.
    q.maxQueryConditionFilters = rw->readerQueue != nullptr ? rw->readerQueue->childProperty.maxQueryConditionFilters
                                                            : rw->collator->childProperty.maxQueryConditionFilters;
    // Query filters have a fixed number of places per reader, so a larger limit from the queue is
    // cut to that number and a smaller one is kept.
    if (q.maxQueryConditionFilters > PRES_PS_READER_QUERY_FILTER_COUNT)
        q.maxQueryConditionFilters = PRES_PS_READER_QUERY_FILTER_COUNT;
    q.maxReadConditions = p.readCondition.maximal;
    q.maxQueryConditions = p.queryCondition.maximal;
    // The counters are handed over by address and live in the service, so the conditions of all
    // its readers are counted together against the two limits above. The service must therefore
    // outlive these conditions.
    q.sharedReadConditionCount = &service->core.readConditionCount;
    q.sharedQueryConditionCount = &service->core.queryConditionCount;
    q.userExtensionSize = largerSize(p.readConditionUserObject, p.queryConditionUserObject);
    q.lookupFilterType = lookupFilterType;
    q.lookupParam = service->core.participant;
    if (rw->typePlugin != nullptr) {
        q.typeCode = rw->typePlugin->typeCode;
        q.typeSupport = rw->typePlugin->userData;
    }
    q.conditionEa = conditionEa;
    return q;
}

/* The reader's conditions, entered through its row; null (logged) when the
 * reader is not enabled. */
PRESPsReaderConditions *enterConditions(ReaderAccess &access, PRESPsReader *reader, const char *method,
                                        VRAKWorker *worker) noexcept
{
    // The caller owns access, so the row entered here stays entered after this helper returns. The
    // returned pointer is valid only as long as that access lasts.
    if (reader == nullptr || !access.enter(reader, true, method, worker)) return nullptr;
    // A null pointer is how the row shows that the reader is not enabled, since
    // createReaderConditions sets it as its last step.
    if (access.rw->conditions == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PRECONDITION_FAILURE_s, "reader not enabled");
        return nullptr;
    }
    return access.rw->conditions;
}

// Frees each string and then the array holding them. A null array is ignored and null entries are
// skipped, so a partly filled array can be passed.
void freeParameters(char **parameters, int32_t count) noexcept
{
    if (parameters == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        if (parameters[i] != nullptr) ORXOsapiHeap_freeString(parameters[i]);
    }
    ORXOsapiHeap_freeArray(parameters);
}

} // namespace

// Allocates, initializes, enables and only then stores the conditions in the row. On failure the
// row's pointer is left as it was. An existing set is not looked for, so the caller must not call
// this on a row that already has conditions.
int32_t PRESPsService_createReaderConditions(struct PRESPsService *service, struct PRESPsServiceReaderRW *rw,
                                             struct VRAKExclusiveArea *conditionEa, struct VRAKWorker *worker) noexcept
{
    // Checked before anything is allocated, because propertyOf and the initialization below need
    // one of the two.
    if (rw->readerQueue == nullptr && rw->collator == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RCS_CREATE, ORX_LOG_PRECONDITION_FAILURE_s, "reader queue");
        return 0;
    }
    PRESPsReaderConditions *conditions = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&conditions, PRESPsReaderConditions)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RCS_CREATE, ORX_LOG_CREATION_FAILURE_s, "reader conditions");
        return 0;
    }
    const PRESPsReaderConditionsProperty property = propertyOf(service, rw, conditionEa);
    // The reader queue decides the form: when it is set the unkeyed initialization runs, otherwise
    // the keyed one on the collator.
    const int32_t ok = rw->readerQueue != nullptr
                           ? PRESPsReaderConditions_initialize(conditions, &property, rw->readerQueue)
                           : PRESPsReaderConditions_initializeKeyed(conditions, &property, rw->collator);
    // A failed initialization may have built some parts, so finalize runs before the memory is
    // freed.
    if (!ok) {
        PRESPsReaderConditions_finalize(conditions, worker);
        ORXOsapiHeap_freeStructure(conditions);
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RCS_CREATE, ORX_LOG_CREATION_FAILURE_s, "reader conditions");
        return 0;
    }
    PRESPsReaderConditions_enable(conditions, worker);
    // Stored last, because the other functions take a non-null pointer to mean conditions that are
    // ready for use.
    rw->conditions = conditions;
    return 1;
}

// Does nothing without conditions, so a repeated call is harmless. It does not ask whether
// conditions are still attached; a caller that must refuse in that case calls
// PRESPsService_readerConditionsAttached first.
void PRESPsService_deleteReaderConditions(struct PRESPsServiceReaderRW *rw, struct VRAKWorker *worker) noexcept
{
    if (rw->conditions == nullptr) return;
    PRESPsReaderConditions_finalize(rw->conditions, worker);
    ORXOsapiHeap_freeStructure(rw->conditions);
    // Cleared so that later calls see a reader that is not enabled and do not use the freed
    // memory.
    rw->conditions = nullptr;
}

// Returns the reason as a string literal, which must not be freed, or null when nothing is
// attached. The first kind found is the one reported: with no read, two query and one index
// condition the answer is "query conditions attached". The caller must hold the row, as the counts
// are read without entering it.
const char *PRESPsService_readerConditionsAttached(const struct PRESPsServiceReaderRW *rw) noexcept
{
    const PRESPsReaderConditions *c = rw->conditions;
    if (c == nullptr) return nullptr;
    if (PRESPsReaderConditions_getReadConditionCount(c) != 0) return "read conditions attached";
    if (PRESPsReaderConditions_getQueryConditionCount(c) != 0) return "query conditions attached";
    if (c->indexConditionCount != 0) return "index conditions attached";
    return nullptr;
}

struct PRESCondition *PRESPsReader_createReadCondition(struct PRESPsReader *reader, int32_t sampleStateMask,
                                                       int32_t viewStateMask, int32_t instanceStateMask,
                                                       int32_t streamKindMask, struct VRAKWorker *worker) noexcept
{
    // Declared in the outer function so that the row stays entered until the condition has been
    // created.
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_createReadCondition", worker);
    if (c == nullptr) return nullptr;
    return PRESPsReaderConditions_createReadCondition(c, sampleStateMask, viewStateMask, instanceStateMask,
                                                      streamKindMask, worker);
}

// Takes over the parameters: the caller passes an array and strings allocated on this heap and
// must not free them after a failed entry.
struct PRESCondition *PRESPsReader_createQueryCondition(struct PRESPsReader *reader, int32_t sampleStateMask,
                                                        int32_t viewStateMask, int32_t instanceStateMask,
                                                        int32_t streamKindMask, const char *expression,
                                                        char **parameters, int32_t parameterCount,
                                                        const char *filterName, struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_createQueryCondition", worker);
    if (c == nullptr) {
        // The conditions were never reached, so nobody else can free the parameters; without this
        // they would leak on each call for a reader that is not enabled.
        freeParameters(parameters, parameterCount);
        return nullptr;
    }
    return PRESPsReaderConditions_createQueryCondition(c, sampleStateMask, viewStateMask, instanceStateMask,
                                                       streamKindMask, expression, parameters, parameterCount,
                                                       filterName, worker);
}

// Returns the conditions' own result code unchanged, so the caller can tell the reasons for a
// refusal apart. A reader that cannot be entered gives PRES_RETURN_ERROR before the deletion is
// tried.
PRESReturnCode_t PRESPsReader_deleteReadCondition(struct PRESPsReader *reader, struct PRESCondition *condition,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_deleteReadCondition";
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, METHOD, worker);
    if (c == nullptr) return PRES_RETURN_ERROR;
    const PRESReturnCode_t result = PRESPsReaderConditions_deleteReadCondition(c, condition, worker);
    if (result != PRES_RETURN_OK)
        PSR_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s", "Read condition");
    return result;
}

int32_t PRESPsReader_destroyAllConditions(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                          struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    // Enters the row directly and not through enterConditions, which would log an error for a
    // reader without conditions.
    if (reader == nullptr || !access.enter(reader, false, "PRESPsReader_destroyAllConditions", worker)) {
        if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
        return 0;
    }
    // No conditions means nothing to destroy, which is success; failReason is not written then, so
    // read it only after a result of 0.
    if (access.rw->conditions == nullptr) return 1;
    return PRESPsReaderConditions_destroyAllConditions(access.rw->conditions, failReason, worker);
}

// The result is 0 both when the reader cannot be entered and when the conditions refuse the index.
int32_t PRESPsReader_createIndex(struct PRESPsReader *reader, const char *name, PRESReaderQueueIndexCompareFnc compare,
                                 void *compareParam, struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_createIndex", worker);
    return c != nullptr ? PRESPsReaderConditions_createIndex(c, name, compare, compareParam) : 0;
}

struct PRESPsIndexCondition *PRESPsReader_createIndexCondition(struct PRESPsReader *reader, const char *indexName,
                                                               const struct PRESReaderQueueIndexSampleView *keyInfo,
                                                               int32_t sampleStateMask, int32_t viewStateMask,
                                                               int32_t instanceStateMask,
                                                               struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_createIndexCondition", worker);
    if (c == nullptr) return nullptr;
    return PRESPsReaderConditions_createIndexCondition(c, indexName, keyInfo, sampleStateMask, viewStateMask,
                                                       instanceStateMask, worker);
}

// An entry failure is reported as PRES_RETURN_ERROR; otherwise the conditions' own code is passed
// on.
PRESReturnCode_t PRESPsReader_deleteIndexCondition(struct PRESPsReader *reader, struct PRESPsIndexCondition *condition,
                                                   struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_deleteIndexCondition", worker);
    return c != nullptr ? PRESPsReaderConditions_deleteIndexCondition(c, condition, worker) : PRES_RETURN_ERROR;
}

// Reads or takes through the condition and, after a success, passes the newly computed condition
// states on. All of it happens under one access to the row, so the states match the queue as this
// call left it.
int32_t PRESPsReader_readOrTakeWCondition(struct PRESPsReader *reader, int32_t take, PRESReturnCode_t *failReason,
                                          void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                          int32_t maxSamples, struct PRESCondition *condition,
                                          struct VRAKWorker *worker) noexcept
{
    // Set beforehand so that the early return below already carries a reason; failReason may be
    // null.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    PRESPsReaderConditions *c = enterConditions(access, reader, "PRESPsReader_readOrTakeWCondition", worker);
    if (c == nullptr) return 0;
    const int32_t ok = PRESPsReaderConditions_readOrTakeWCondition(c, take, failReason, dataArray, dataCount, infoArray,
                                                                   infoCount, maxSamples, condition, worker);
    // Reading or taking can change which samples the conditions match, so the states are computed
    // after the access, not before. A failed call skips this step.
    if (ok) {
        uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
        PRESPsReaderConditions_computeQueryConditionState(c, queryStates);
        // Word 0 is given the mask of used slots. It is written after the compute call, which
        // receives the whole array, so that this value is the one that reaches afterAccess.
        queryStates[0] = c->usedSlotMask;
        afterAccess(access.rw, PRESPsReaderConditions_computeReadConditionState(c), queryStates, worker);
    }
    return ok;
}
