/* The application side of a local reader: read and take (all samples, one
 * instance, the next instance, the next single sample), the key of an
 * instance and the return of a loan, over the reader's own queue and then
 * the queues of its topic queries in the order they were created.
 *
 * The reader's queue is an unkeyed PRESPsReaderQueue for the entity kinds
 * without key (3, 4, 12, 13, 60) and a PRESCstReaderCollator otherwise; the
 * queues of its topic queries are of the same kind. Samples of several
 * queues share one pair of pointer arrays (taken from the own queue's pool
 * when the reader has topic queries); each info names the queue that loaned
 * it, and PRESPsReader_finish hands every entry back to its owner.
 *
 * After every access that did not fail the reader's read, query and index
 * conditions follow the queues' new states, the data-available and
 * data-on-readers pending flags drop to 0 and the data-available bit of
 * the reader's status condition and the data-on-readers bit of its
 * subscriber's are cleared (the trigger drops when no bit is left).
 *
 * Every operation enters the reader row's exclusive area through the
 * worker's cursor on the "pres psReader" table and holds it throughout.
 * failReason: handed to the queues, which set it (PRES_RETURN_OK on
 * success). Failures are logged and return 0, with both arrays null and
 * nothing on loan. */
#ifndef pres_psService_PsReader_h
#define pres_psService_PsReader_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

struct PRESPsIndexCondition;
struct VRAKWorker;

/* sources of the I forms: bit 0 the reader's own queue, bit 1 the queues of
 * its topic queries. */
#define PRES_PS_READER_SOURCE_OWN 0x1
#define PRES_PS_READER_SOURCE_TOPIC_QUERIES 0x2
#define PRES_PS_READER_SOURCE_ALL 0xFF

/* 1 for the entity kinds whose reader keeps an unkeyed PRESPsReaderQueue. */
ORXDllExport int32_t PRESPsReader_isUnkeyedKind(uint32_t objectId) ORX_NOEXCEPT;

/* Read (take 0) or take (take 1) up to maxSamples (-1: the reader's
 * maxSamplesPerRead) samples matching the masks from the sources asked;
 * queryFilterIndex (-1 none) or indexCondition (null none) narrow the
 * selection. *dataArray and *infoArray come back null (nothing loaned) or
 * holding *dataCount (= *infoCount) entries for PRESPsReader_finish.
 * When a topic-query queue fails after earlier queues loaned samples into
 * the shared arrays, those loans are given back to their queues before the
 * arrays go back to the pool, so that a failed call leaves nothing on
 * loan. */
ORXDllExport int32_t PRESPsReader_readOrTakeI(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                              void ***dataArray, int32_t *dataCount, void ***infoArray,
                                              int32_t *infoCount, int32_t take, int32_t maxSamples,
                                              int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                              int32_t sources, int32_t queryFilterIndex,
                                              struct PRESPsIndexCondition *indexCondition,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_read(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                                       int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                       int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_take(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                                       int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                       int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The samples of one instance. topicQueryGuid: null asks the own queue and
 * then the topic queries' queues; all zero only the own queue; another GUID
 * only that topic query's queue (none such: *instanceFailReason
 * PRES_RETURN_BAD_PARAMETER, 0). An instance found nowhere:
 * *instanceFailReason PRES_RETURN_NO_INSTANCE, 0. instanceFailReason may be
 * null; it is PRES_RETURN_ERROR otherwise. A reader without key has one
 * instance, named by the nil handle: another handle reads nothing (1, count
 * 0). */
ORXDllExport int32_t PRESPsReader_readOrTakeInstanceI(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                      PRESReturnCode_t *instanceFailReason, void ***dataArray,
                                                      int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                                      int32_t take, int32_t maxSamples,
                                                      const struct PRESInstanceHandle *instanceHandle,
                                                      const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                                      int32_t viewStateMask, int32_t instanceStateMask, int32_t sources,
                                                      int32_t queryFilterIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_readInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                               PRESReturnCode_t *instanceFailReason, void ***dataArray,
                                               int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                               int32_t maxSamples, const struct PRESInstanceHandle *instanceHandle,
                                               const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                               int32_t viewStateMask, int32_t instanceStateMask,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_takeInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                               PRESReturnCode_t *instanceFailReason, void ***dataArray,
                                               int32_t *dataCount, void ***infoArray, int32_t *infoCount,
                                               int32_t maxSamples, const struct PRESInstanceHandle *instanceHandle,
                                               const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                               int32_t viewStateMask, int32_t instanceStateMask,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The samples of the first instance after previousHandle (over the
 * collators of the reader and its topic queries) that gives samples for the
 * masks; nothing (1, count 0) after the last one. A reader without key reads
 * its queues once with previousHandle itself: everything for the nil handle,
 * nothing (1, count 0) for any other, the handle its sample infos carry
 * included, so that a loop feeding back the handle it was given ends. */
ORXDllExport int32_t PRESPsReader_readOrTakeNextInstanceI(
    struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray, int32_t *dataCount, void ***infoArray,
    int32_t *infoCount, int32_t take, int32_t maxSamples, const struct PRESInstanceHandle *previousHandle,
    int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask, int32_t sources,
    int32_t queryFilterIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_readNextInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                   void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                   int32_t *infoCount, int32_t maxSamples,
                                                   const struct PRESInstanceHandle *previousHandle,
                                                   int32_t sampleStateMask, int32_t viewStateMask,
                                                   int32_t instanceStateMask, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_takeNextInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                   void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                   int32_t *infoCount, int32_t maxSamples,
                                                   const struct PRESInstanceHandle *previousHandle,
                                                   int32_t sampleStateMask, int32_t viewStateMask,
                                                   int32_t instanceStateMask, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handle after `previous` over the reader's collator and its topic
 * queries' collators: the valid answer with the shortest key-hash length,
 * then the lowest key bytes; kind 0 (nil) when there is none. Runs with the
 * reader's area held. */
ORXDllExport void PRESPsReader_getNextInstanceHandle(struct PRESPsServiceReaderRW *rw, struct PRESInstanceHandle *next,
                                                     const struct PRESInstanceHandle *previous) ORX_NOEXCEPT;

/* One NOT_READ sample copied into `sample` and `info` (its loan goes back
 * at once): the own queue first, then the topic queries' queues until one
 * gives a sample. 1 with *found 1 or 0 (nothing); 0 on failure. */
ORXDllExport int32_t PRESPsReader_readOrTakeNextSampleI(struct PRESPsReader *reader, int32_t *found, void *sample,
                                                        struct PRESSampleInfo *info, int32_t take,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_readNextSample(struct PRESPsReader *reader, int32_t *found, void *sample,
                                                 struct PRESSampleInfo *info, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_takeNextSample(struct PRESPsReader *reader, int32_t *found, void *sample,
                                                 struct PRESSampleInfo *info, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key of an instance into `key` (a sample of the type), from the first
 * collator that knows it. A reader of a kind without key: 1 at once, key
 * untouched, *failReason PRES_RETURN_ERROR. Found nowhere: *failReason
 * PRES_RETURN_NO_INSTANCE, 0. */
ORXDllExport int32_t PRESPsReader_getKey(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void *key,
                                         const struct PRESInstanceHandle *instanceHandle,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back the loans of a read or take: every owner among the infos is
 * called once, in the order of its first entry; a topic query's queue whose
 * topic query is deleted goes away with its last loan. retryCommit: a
 * keyed queue that holds back rejected samples gets a retry-commit event.
 * When that event cannot be posted, the failure is logged and the other
 * owners and the conditions are still served, so no loan stays open. The
 * arrays go back to the own queue's pool in every case. */
ORXDllExport void PRESPsReader_finish(struct PRESPsReader *reader, void **dataArray, void **infoArray, int32_t count,
                                      int32_t retryCommit, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One sample of PRESPsReader_takeAll or PRESPsReader_takeAndVisit with its
 * information. */
typedef void (*PRESPsReaderSampleVisitor)(void *context, void *sample, const struct PRESSampleInfo *info,
                                          struct VRAKWorker *worker);

/* Takes every sample the reader holds (all states, all sources, up to the
 * reader's maxSamplesPerRead), hands each with its information to visit in
 * the order taken, and gives the loans back. 0 when the take failed
 * (logged by the queues; visit not called, nothing on loan). */
/* Takes up to maxSamples samples of every source (-1: the reader's
 * maxSamplesPerRead; all states), hands each with its information to
 * visit in the order taken, and gives the loans back. infoContent
 * (PRES_READ_INFO_ALL or PRES_READ_INFO_BRIEF) names the fields of the
 * information visit may read. Result: the count visited, -1 when the take
 * failed (logged; visit not called, nothing on loan;
 * failReason as the take gives it). Called from a listener of the reader,
 * whose thread holds the reader's area, the take, the visits and the
 * finish all run in that one stay; elsewhere the take and the finish each
 * enter the area and the visits run outside it. */
ORXDllExport int32_t PRESPsReader_takeAndVisit(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                               int32_t maxSamples, int32_t infoContent, PRESPsReaderSampleVisitor visit,
                                               void *context, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReader_takeAll(struct PRESPsReader *reader, PRESPsReaderSampleVisitor visit, void *context,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReader_h */
