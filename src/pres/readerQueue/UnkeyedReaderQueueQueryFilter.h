/* Query filters, content-filter evaluation and indexes of the unkeyed
 * reader queue.
 *
 * A query condition of the reader owns one query-filter slot of the queue
 * (PRESPsReaderQueueQueryConditionContentFilterEntry). The slot keeps the
 * samples that pass its content filter (its members) and how many of them
 * are READ and NOT_READ, so that the condition's state and a read through
 * the filter never evaluate a sample twice: each entry records the filter
 * generation it was classified at, and installing a filter raises the
 * queue's generation.
 *
 *     PRESPsReaderQueue_addQueryConditionFilter(q, slot, &functions, states, worker);
 *     ... intake classifies new samples, read and take move the counts ...
 *     PRESPsReaderQueue_getQueryConditionState(q, states);
 *     PRESPsReaderQueue_removeQueryConditionFilter(q, slot);
 *
 * Indexes: the index manager is created by the first createIndex.
 *
 * Every call runs with the reader's exclusive area held.
 */
#ifndef pres_readerQueue_UnkeyedReaderQueueQueryFilter_h
#define pres_readerQueue_UnkeyedReaderQueueQueryFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

/* Results of PRESPsReaderQueue_evaluateSample. */
#define PRES_PS_READER_QUEUE_EVALUATION_FAILED 0
#define PRES_PS_READER_QUEUE_EVALUATION_PASSES 1
#define PRES_PS_READER_QUEUE_EVALUATION_FILTERED 2

/* Type plug-in kinds that a filter wanting serialized data gets it for. */
#define PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_A 0x982467
#define PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_B 0x4A415641

/* The largest serialized size taken from the type plug-in's size operation. */
#define PRES_PS_READER_QUEUE_FILTER_BUFFER_MAX 0x7FFFFBFF

/* Settings of the expected indexes and index conditions of a new manager. */
#define PRES_PS_READER_QUEUE_EXPECTED_INDEXES 10
#define PRES_PS_READER_QUEUE_EXPECTED_INDEX_CONDITIONS 32

ORX_EXTERN_C_BEGIN

struct ORXLogMessage;
struct PRESFilterSampleInfo;
struct VRAKWorker;

/* Logged when no buffer could be had for a serialized evaluation. */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_READER_QUEUE_QUERY_CONDITION_MEMORY_ERROR[1];

/* A serialization buffer reused across the samples of one classification
 * run: it grows (the old buffer returned to its allocator) only when a
 * sample needs more. {0, null} to start; the owner releases it with
 * PRESPsReaderQueueSerializationBuffer_release. */
struct PRESPsReaderQueueSerializationBuffer {
    int32_t size;
    char *buffer;
};

/* What a query-filter slot evaluates with (PRESPsReaderQueue_addQueryConditionFilter). */
struct PRESPsReaderQueueQueryFilterFunctions {
    int32_t filterArgument;
    void *filterData;
    PRESPsReaderQueueFilterEvaluateFnc evaluateSample;
    PRESPsReaderQueueFilterEvaluateFnc evaluateSerializedSample;
    void *userData;
    int32_t slotSetting;
    int32_t evaluateOnSerialized;
};

/* Installs the filter in slot slotIndex: counts and members zeroed, the
 * slot's bit set in the active-filter mask. With queryStates (the 33-word
 * vector, may be null) every queued sample is classified at once
 * (initializeQueryConditionInventory); without it the slot stays empty until
 * intake classifies new samples. 0 (logged, nothing changed) for a slot
 * index outside the queue's slots or a slot already active. */
ORXDllExport int32_t PRESPsReaderQueue_addQueryConditionFilter(
    struct PRESPsReaderQueue *queue, int32_t slotIndex, const struct PRESPsReaderQueueQueryFilterFunctions *functions,
    uint32_t *queryStates, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Empties and deactivates the slot: every member leaves (its sample's pass
 * bit cleared), the counts read 0. A slot index outside the slots is
 * ignored. */
ORXDllExport void PRESPsReaderQueue_removeQueryConditionFilter(struct PRESPsReaderQueue *queue,
                                                               int32_t slotIndex) ORX_NOEXCEPT;
/* Classifies every polled entry for the slot (the queue's filter generation
 * grows first) and counts a pending not-alive pseudo-sample in it. A
 * failure (logged) stops the walk: entries classified so far keep their
 * members. 1 when every entry was classified. */
ORXDllExport int32_t PRESPsReaderQueue_initializeQueryConditionInventory(struct PRESPsReaderQueue *queue,
                                                                         int32_t slotIndex, uint32_t *queryStates,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Classifies the samples of entry for the slot (re-evaluating them when the
 * entry's generation is not the queue's) and makes those that pass members.
 * A count that leaves 0 reports the slot in queryStates (may be null).
 * buffer may be null (a local one is used and released). 1 on success. */
ORXDllExport int32_t PRESPsReaderQueue_evaluateEntryForQueryCondition(
    struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry, int32_t slotIndex,
    struct PRESPsReaderQueueSerializationBuffer *buffer, uint32_t *queryStates, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Evaluates filter (a slot, or a record filled for the reader's content
 * filter) on one sample: PRES_PS_READER_QUEUE_EVALUATION_*. The serialized
 * form is used as the filter and the type plug-in ask; a stream on it is
 * positioned after the encapsulation header. serializedData (may be null)
 * is handed to the serialized evaluation as it is; else the sample is
 * serialized into buffer (may be null: a local one). A filter without the
 * function the form needs uses the other; without either the evaluation
 * fails. */
ORXDllExport int32_t PRESPsReaderQueue_evaluateSample(
    struct PRESPsReaderQueue *queue, const struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter,
    const struct PRESPsReaderQueueSample *sample, struct PRESPsReaderQueueSerializationBuffer *buffer,
    const void *serializedData, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The filter sample information of sample (GUIDs in network order), as
 * every content filter of the queue is handed it. */
ORXDllExport void
PRESPsReaderQueueSample_getFilterSampleInfo(struct PRESFilterSampleInfo *info,
                                            const struct PRESPsReaderQueueSample *sample) ORX_NOEXCEPT;
/* Gives a buffer grown by evaluateSample back to its allocator. */
ORXDllExport void
PRESPsReaderQueueSerializationBuffer_release(struct PRESPsReaderQueueSerializationBuffer *buffer) ORX_NOEXCEPT;

/* ---- States ----------------------------------------------------------------------------- */
ORXDllExport uint32_t PRESPsReaderQueue_getReadConditionState(const struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
/* Word 0: the active-filter mask; word 1 + i: slot i's state, 0 when not
 * active. */
ORXDllExport void PRESPsReaderQueue_getQueryConditionState(const struct PRESPsReaderQueue *queue,
                                                           uint32_t *queryStates) ORX_NOEXCEPT;

/* ---- Indexes ----------------------------------------------------------------------------- */
/* Creates the index manager on first use (kept after the last index goes),
 * then the index; success counts it. */
ORXDllExport int32_t PRESPsReaderQueue_createIndex(struct PRESPsReaderQueue *queue, const char *name,
                                                   PRESReaderQueueIndexCompareFnc compare, void *compareParam,
                                                   int32_t userDataSize, int32_t userDataAlignment) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_deleteIndex(struct PRESPsReaderQueue *queue, const char *name) ORX_NOEXCEPT;
/* Null (logged) without an index manager or when the manager refuses. A
 * condition with a view or instance mask other than -1 is counted in
 * indexConditionCount. */
ORXDllExport struct PRESPsIndexCondition *
PRESPsReaderQueue_createIndexCondition(struct PRESPsReaderQueue *queue, void *owner, const char *indexName,
                                       const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask,
                                       int32_t viewStateMask, int32_t instanceStateMask) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_deleteIndexCondition(struct PRESPsReaderQueue *queue, void *owner,
                                                            struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
/* The manager's triggered and changed lists, or null with both outputs
 * null without an index manager. */
ORXDllExport struct PRESReaderQueueIndexManager *
PRESPsReaderQueue_getIndexConditionLists(struct PRESPsReaderQueue *queue, struct VRAKInlineList **triggeredList,
                                         struct VRAKInlineList **changedList) ORX_NOEXCEPT;

/* ---- Accessors --------------------------------------------------------------------------- */
ORXDllExport struct PRESReaderQueueVirtualWriterList *
PRESPsReaderQueue_getVirtualWriterList(const struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualReader *
PRESPsReaderQueue_getVirtualReader(const struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
ORXDllExport struct VRAKInlineList *
PRESPsReaderQueue_getCommittalInfoList(struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueQueryFilter_h */
