/* Read, query and index conditions of a local reader of the service.
 *
 * The reader's conditions (PRESPsReaderConditions, in the reader's row as
 * `conditions`) are made when the reader is enabled, on the queue or
 * collator enabling made, and go with the queue when the reader is
 * destroyed or its enabling fails. Conditions are therefore created on
 * enabled readers only; a reader not (or no longer) enabled refuses them.
 *
 *     c = PRESPsReader_createReadCondition(reader, 2, -1, -1, 1, worker);   // NOT_READ
 *     PRESWaitSet_attach_condition(ws, c, worker, nullptr);
 *     ... samples arrive: the sample listener marks the conditions, the
 *         listeners run, then the marked triggers fire ...
 *     PRESPsReader_readOrTakeWCondition(reader, 1, &reason, &data, &n, &info, &m, -1, c, worker);
 *     PRESPsReader_finish(reader, data, info, m, worker);
 *     PRESPsReader_deleteReadCondition(reader, c, worker);
 *
 * The service's limits on read and query conditions (maximal of the
 * readCondition and queryCondition allocations, negative unlimited) apply
 * to all its readers together: a creation beyond them on any reader is
 * refused, and a deletion on one reader makes room for another. A reader is refused destruction while read, query or
 * index conditions remain (wait sets may still hold them).
 *
 * Locks: every call enters the reader's row (its group row's exclusive
 * area, which is also the conditions' area, as for the status
 * conditions).
 */
#ifndef pres_psService_PsReaderConditions_h
#define pres_psService_PsReaderConditions_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/readerQueue/IndexManager.h"

ORX_EXTERN_C_BEGIN

struct PRESCondition;
struct PRESPsIndexCondition;
struct PRESPsReader;
struct PRESPsService;
struct PRESPsServiceReaderRW;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Makes rw->conditions on the reader's queue or collator (which must be
 * set) and enables it. conditionEa: the row's exclusive area. 1 on
 * success; 0 (logged) with rw->conditions left null. */
ORXDllExport int32_t PRESPsService_createReaderConditions(struct PRESPsService *service,
                                                          struct PRESPsServiceReaderRW *rw,
                                                          struct VRAKExclusiveArea *conditionEa,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes every read and query condition, frees the conditions and sets
 * rw->conditions to null; nothing without conditions. Called before the
 * queue goes. */
ORXDllExport void PRESPsService_deleteReaderConditions(struct PRESPsServiceReaderRW *rw,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The text naming what keeps a reader from being destroyed ("read
 * conditions attached", "query conditions attached", "index conditions
 * attached"), or null. */
ORXDllExport const char *PRESPsService_readerConditionsAttached(const struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

/* As PRESPsReaderConditions_createReadCondition on the reader's
 * conditions; null (logged) on a reader that is not enabled. */
ORXDllExport struct PRESCondition *PRESPsReader_createReadCondition(struct PRESPsReader *reader,
                                                                    int32_t sampleStateMask, int32_t viewStateMask,
                                                                    int32_t instanceStateMask, int32_t streamKindMask,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As PRESPsReaderConditions_createQueryCondition; the parameters pass to
 * the call (freed on every failure, also on a reader not enabled). */
ORXDllExport struct PRESCondition *PRESPsReader_createQueryCondition(struct PRESPsReader *reader,
                                                                     int32_t sampleStateMask, int32_t viewStateMask,
                                                                     int32_t instanceStateMask, int32_t streamKindMask,
                                                                     const char *expression, char **parameters,
                                                                     int32_t parameterCount, const char *filterName,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Read or query condition. PRES_RETURN_OK; PRES_RETURN_PRECONDITION_NOT_MET
 * for another reader's condition; PRES_RETURN_ERROR when the reader cannot
 * be reached or the condition cannot be detached ("Read condition"
 * logged). */
ORXDllExport PRESReturnCode_t PRESPsReader_deleteReadCondition(struct PRESPsReader *reader,
                                                               struct PRESCondition *condition,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes every read and then every query condition of the reader (index
 * conditions stay); a failure is logged, kept as *failReason and the walk
 * goes on. 1 when none failed; 1 also for a reader without conditions. */
ORXDllExport int32_t PRESPsReader_destroyAllConditions(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* An index on the reader's queue or collator whose conditions carry a
 * trigger (PRESPsReaderConditions_createIndex). */
ORXDllExport int32_t PRESPsReader_createIndex(struct PRESPsReader *reader, const char *name,
                                              PRESReaderQueueIndexCompareFnc compare, void *compareParam,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsIndexCondition *PRESPsReader_createIndexCondition(
    struct PRESPsReader *reader, const char *indexName, const struct PRESReaderQueueIndexSampleView *keyInfo,
    int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESPsReader_deleteIndexCondition(struct PRESPsReader *reader,
                                                                struct PRESPsIndexCondition *condition,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Reads (take 0) or takes (take 1) through a read or query condition of
 * the reader, from its own queue. The loans go back with
 * PRESPsReader_finish. Afterwards every condition follows the queue's new
 * state and the data-available and data-on-readers statuses are cleared,
 * as after a plain read or take. */
ORXDllExport int32_t PRESPsReader_readOrTakeWCondition(struct PRESPsReader *reader, int32_t take,
                                                       PRESReturnCode_t *failReason, void ***dataArray,
                                                       int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                                       int32_t maxSamples, struct PRESCondition *condition,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderConditions_h */
