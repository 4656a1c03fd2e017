/* The index manager's records, shared by the files of the reader-queue
 * module (the queue kinds walk an index's samples and conditions). */
#ifndef pres_readerQueue_IndexManager_impl_h
#define pres_readerQueue_IndexManager_impl_h

#include "pres/readerQueue/IndexManager.h"

struct PRESReaderQueueIndexManager {
    struct PRESReaderQueueIndexManagerProperty property;
    struct VRAKSkiplistDescription indexNodeDescription;
    struct VRAKSkiplist indexList;                           /* PRESReaderQueueIndex by name */
    struct VRAKSkiplistDescription sampleNodeDescription;    /* shared by every sample skiplist */
    struct VRAKSkiplistDescription conditionNodeDescription; /* shared by every condition skiplist */
    struct VRAKFastBufferPool *indexPool;
    struct VRAKInlineList triggeredList; /* conditions with a matching count above 0 */
    struct VRAKInlineList changedList;   /* conditions whose count dropped to 0 */
    int32_t changedListHandedOut;        /* 1 from handing out until the changed list is cleared */
    int32_t hasIndexNodeDescription;
    int32_t hasSampleNodeDescription;
    int32_t hasConditionNodeDescription;
};

struct PRESReaderQueueIndex {
    char name[PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH + 1]; /* first: the index list compares it */
    struct VRAKSkiplist sampleList;                         /* PRESReaderQueueIndexSample */
    struct VRAKSkiplist conditionList;                      /* PRESPsIndexCondition */
    struct VRAKFastBufferPool *samplePool;
    struct VRAKFastBufferPool *conditionPool; /* PRESReaderQueueIndexConditionSlot + user data */
    PRESReaderQueueIndexCompareFnc compareFnc;
    void *userParam;
    int32_t userDataSize;
    int32_t userDataAlignment;
    int32_t userDataOffset; /* from the start of the slot; 0 without user data */
    int32_t nextConditionId;
    struct VRAKInlineList *triggeredList; /* the manager's */
    struct VRAKInlineList *changedList;   /* the manager's */
    int32_t *handedOutFlag;               /* the manager's */
};

/* One buffer of a condition pool: the list node, then the condition (the
 * user data follow at userDataOffset). */
struct PRESReaderQueueIndexConditionSlot {
    struct PRESReaderQueueIndexConditionNode node; /* first: list nodes cast back to the slot */
    struct PRESPsIndexCondition condition;
};

ORX_EXTERN_C_BEGIN

/* 1 on success; on failure the index is finalized. */
ORXDllExport int32_t PRESReaderQueueIndex_initialize(struct PRESReaderQueueIndex *index,
                                                     struct PRESReaderQueueIndexManager *manager, const char *name,
                                                     PRESReaderQueueIndexCompareFnc compareFnc, void *userParam,
                                                     int32_t userDataSize, int32_t userDataAlignment) ORX_NOEXCEPT;
/* Returns every indexed sample, deletes every condition, finalizes what was
 * initialized; accepts a zero-filled or half-built index. */
ORXDllExport void PRESReaderQueueIndex_finalize(struct PRESReaderQueueIndex *index) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_IndexManager_impl_h */
