/* The index manager of a reader queue: named indexes over the queue's
 * samples, ordered by comparison functions that the application supplies,
 * and index conditions that count the samples whose index key equals the
 * condition's key and whose sample, view and instance states pass the
 * condition's three masks.
 *
 * Both queue kinds keep one manager and call add, update and remove as their
 * samples come and go. The manager reports conditions that gained their first
 * matching sample (triggered list) and those that lost their last one
 * (changed list); the read-condition code consumes both lists.
 *
 * No lock of its own: every operation runs under the owning reader's
 * exclusive area.
 */
#ifndef pres_readerQueue_IndexManager_h
#define pres_readerQueue_IndexManager_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

/* Longest index name kept; longer names are cut, so names that differ only
 * after this many characters name the same index. */
#define PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH 254

/* A state mask that accepts every state. */
#define PRES_READER_QUEUE_INDEX_ANY_STATE (-1)

ORX_EXTERN_C_BEGIN

struct VRAKSkiplistNode;

struct PRESReaderQueueIndexManagerProperty {
    /* Initial, maximal (-1 unlimited) and increment of the indexed samples of
     * one index, and of the indexes. */
    struct VRAKFastBufferPoolGrowthProperty sampleGrowth;
    /* Sizes the levels of the indexed-sample skiplists (< 1: unknown). */
    int32_t maxSamples;
    /* Size the levels of the index list and of the condition skiplists. */
    int32_t expectedIndexes;
    int32_t expectedIndexConditions;
};

/* What an index sees of a sample: the states, the identity of the sample and
 * the tie-break keys. The queue kind fills it each time it adds, updates or
 * removes a sample; everything but the three states must be the same in the
 * three calls, since the manager finds its record by it. */
struct PRESReaderQueueIndexSampleView {
    int32_t sampleState;
    int32_t viewState;
    int32_t instanceState;
    struct MIGRtpsGuid writerGuid;
    struct VRAKSequenceNumber publicationSequenceNumber;
    uint8_t instanceHandle[16];
    struct ORXNtpTime sourceTimestamp;
    struct ORXNtpTime receptionTimestamp;
    /* The deserialized sample (or the key the application gave a condition);
     * the manager never reads it, a comparison function may. */
    const void *userSample;
    /* Tie-break keys: samples with equal views are ordered by these. */
    struct VRAKSequenceNumber receptionSequenceNumber;
    struct VRAKSequenceNumber writerSequenceNumber;
};

/* Compares two views: below, equal to or above zero. Any total order that
 * gives 0 for equal keys serves; it must not depend on the three states. */
typedef int32_t (*PRESReaderQueueIndexCompareFnc)(const struct PRESReaderQueueIndexSampleView *a,
                                                  const struct PRESReaderQueueIndexSampleView *b, void *userParam);

struct PRESReaderQueueIndexSample {
    void *queueSample; /* null in a condition's key */
    struct PRESReaderQueueIndexSampleView view;
};

struct PRESReaderQueueIndex;
struct PRESReaderQueueIndexManager;

/* The list node in front of every index condition (in the triggered list,
 * the changed list or none). marked belongs to the read-condition code; it
 * is set to 0 whenever the condition enters the triggered list. */
struct PRESReaderQueueIndexConditionNode {
    struct VRAKInlineListNode node;
    int32_t marked;
};

struct PRESPsIndexCondition {
    /* Header of the condition machinery: 0 and 1 at creation, the rest zero. */
    int32_t headerWord0;
    int32_t headerWord1;
    void *headerReserved[4];
    void *userParam; /* copied from the index */
    void *userData;  /* right after the condition; null when the index has no user data */
    void *owner;     /* the reader given at creation */
    struct PRESReaderQueueIndexConditionNode *listNode;
    struct PRESReaderQueueIndex *index;
    int32_t conditionId;
    struct PRESReaderQueueIndexSample key; /* no queue sample; the view is the key */
    int32_t sampleStateMask;
    int32_t viewStateMask;
    int32_t instanceStateMask;
    /* Indexed samples whose view equals the key and whose states pass the masks. */
    int32_t matchingCount;
};

/* ---- Manager --------------------------------------------------------------- */
ORXDllExport struct PRESReaderQueueIndexManager *
PRESReaderQueueIndexManager_new(const struct PRESReaderQueueIndexManagerProperty *property) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueIndexManager_delete(struct PRESReaderQueueIndexManager *manager) ORX_NOEXCEPT;

/* 1 on success. userDataSize >= 0; userDataAlignment a power of two (0, a
 * negative value or any other value is refused). A name already present
 * fails. */
ORXDllExport int32_t PRESReaderQueueIndexManager_createIndex(struct PRESReaderQueueIndexManager *manager,
                                                             const char *name,
                                                             PRESReaderQueueIndexCompareFnc compareFnc, void *userParam,
                                                             int32_t userDataSize,
                                                             int32_t userDataAlignment) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueIndexManager_deleteIndex(struct PRESReaderQueueIndexManager *manager,
                                                             const char *name) ORX_NOEXCEPT;
/* The index of that name, or null. */
ORXDllExport struct PRESReaderQueueIndex *
PRESReaderQueueIndexManager_findIndex(struct PRESReaderQueueIndexManager *manager, const char *name) ORX_NOEXCEPT;

ORXDllExport struct PRESPsIndexCondition *PRESReaderQueueIndexManager_createIndexCondition(
    struct PRESReaderQueueIndexManager *manager, void *owner, const char *indexName,
    const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask, int32_t viewStateMask,
    int32_t instanceStateMask) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueIndexManager_containsIndexCondition(
    struct PRESReaderQueueIndex *index, const struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;

/* Hands out the triggered list and the changed list. Handing out while the
 * previously handed-out changed list was not cleared clears it first. */
ORXDllExport void PRESReaderQueueIndexManager_getIndexConditionLists(struct PRESReaderQueueIndexManager *manager,
                                                                     struct VRAKInlineList **triggeredList,
                                                                     struct VRAKInlineList **changedList) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueIndexManager_clearChangedIndexConditionList(struct VRAKInlineList *changedList,
                                                                             int32_t *handedOutFlag) ORX_NOEXCEPT;
/* The manager's handed-out flag (for clearChangedIndexConditionList). */
ORXDllExport int32_t *
PRESReaderQueueIndexManager_getHandedOutFlag(struct PRESReaderQueueIndexManager *manager) ORX_NOEXCEPT;
/* The condition behind a node of the triggered or the changed list. */
ORXDllExport struct PRESPsIndexCondition *
PRESReaderQueueIndexManager_conditionFromNode(struct VRAKInlineListNode *node) ORX_NOEXCEPT;

/* 1 when the sample is in every index; on failure it is in none. */
ORXDllExport int32_t
PRESReaderQueueIndexManager_addSample(struct PRESReaderQueueIndexManager *manager, void *queueSample,
                                      const struct PRESReaderQueueIndexSampleView *view) ORX_NOEXCEPT;
/* 0 when some index did not hold the sample; the others are still updated. */
ORXDllExport int32_t PRESReaderQueueIndexManager_removeSample(
    struct PRESReaderQueueIndexManager *manager, const struct PRESReaderQueueIndexSampleView *view) ORX_NOEXCEPT;
/* view carries the new states. 0 when some index did not hold the sample. */
ORXDllExport int32_t PRESReaderQueueIndexManager_updateSample(
    struct PRESReaderQueueIndexManager *manager, const struct PRESReaderQueueIndexSampleView *view) ORX_NOEXCEPT;

/* ---- Index ----------------------------------------------------------------- */
ORXDllExport struct PRESPsIndexCondition *
PRESReaderQueueIndex_createIndexCondition(struct PRESReaderQueueIndex *index, void *owner,
                                          const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask,
                                          int32_t viewStateMask, int32_t instanceStateMask) ORX_NOEXCEPT;
/* Always 1. A condition that the index does not hold is left alone. */
ORXDllExport int32_t PRESReaderQueueIndex_deleteIndexCondition(struct PRESReaderQueueIndex *index, void *unused,
                                                               struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
/* Fills samples with up to capacity queue samples that match the condition,
 * in index order; *count receives how many. */
ORXDllExport void
PRESReaderQueueIndexCondition_getMatchingSamples(struct PRESReaderQueueIndex *index, void **samples, int32_t *count,
                                                 int32_t capacity,
                                                 const struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;

/* Mask accessors. */
ORXDllExport int32_t PRESPsIndexCondition_getSampleStateMask(const struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsIndexCondition_getViewStateMask(const struct PRESPsIndexCondition *condition) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsIndexCondition_getInstanceStateMask(const struct PRESPsIndexCondition *condition)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_IndexManager_h */
