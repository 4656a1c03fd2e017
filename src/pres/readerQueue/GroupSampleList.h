/* The group-ordered sample list: the committed samples of every reader of a
 * group-ordered subscriber in commit order, with a sublist of those not yet
 * read, a count of runs (maximal stretches of consecutive samples of the same
 * reader) and the iterators that walk it.
 *
 * The nodes live in the queue entries; the list only links them. No lock of
 * its own: every operation, iterators included, runs under the exclusive
 * area of the group. Each thread walks with its own iterator; removing a node
 * moves every iterator standing on it to its successor.
 */
#ifndef pres_readerQueue_GroupSampleList_h
#define pres_readerQueue_GroupSampleList_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

/* A committed sample. sampleState, viewState and instanceState point at the
 * entry's state words (PRES_*_STATE_* bits), read at every iterator move. */
struct PRESReaderQueueGroupSampleNode {
    struct VRAKInlineListNode node;        /* in the list, commit order; first member */
    struct VRAKInlineListNode notReadNode; /* in the not-read sublist, when there */
    const void *reader;                    /* the owning reader */
    const int32_t *sampleState;
    const int32_t *viewState;
    const int32_t *instanceState;
    const void *queue; /* the queue the sample belongs to */
    void *entry;       /* its entry in that queue; null for a queue's not-alive pseudo-sample */
};

struct PRESReaderQueueGroupSampleList {
    struct VRAKInlineList samples;
    struct VRAKInlineList notReadSamples;
    int32_t runCount;
    struct VRAKInlineList iterators;
    /* The kind of the per-worker iterator of group-ordered access, made by
     * the subscriber (PRESPsReaderQueueGroupSampleIterator_createForWorker
     * and _destroyForWorker); null: no group-ordered access. */
    const struct VRAKObjectPerWorker *iteratorKind;
};

struct PRESPsReaderQueueGroupSampleIterator {
    struct VRAKInlineListNode node; /* in the list's iterators; first member */
    struct PRESReaderQueueGroupSampleList *list;
    int32_t flags; /* the access count: begin-access calls not yet ended */
    struct PRESReaderQueueGroupSampleNode *current;
};

ORXDllExport void PRESReaderQueueGroupSampleList_initialize(struct PRESReaderQueueGroupSampleList *list) ORX_NOEXCEPT;

/* Appends node (not in any list) at the tail, and at the tail of the not-read
 * sublist when its sample state is NOT_READ. */
ORXDllExport void PRESReaderQueueVirtualReader_addSampleEntry(struct PRESReaderQueueGroupSampleList *list,
                                                              struct PRESReaderQueueGroupSampleNode *node) ORX_NOEXCEPT;
/* Unlinks node; iterators on it move to its successor (none: null). A node
 * not in list is left alone. */
ORXDllExport void
PRESReaderQueueVirtualReader_removeSampleEntry(struct PRESReaderQueueGroupSampleList *list,
                                               struct PRESReaderQueueGroupSampleNode *node) ORX_NOEXCEPT;
/* Takes a node out of the not-read sublist once its sample was read. */
ORXDllExport void PRESReaderQueueGroupSampleList_markRead(struct PRESReaderQueueGroupSampleList *list,
                                                          struct PRESReaderQueueGroupSampleNode *node) ORX_NOEXCEPT;

/* A zeroed iterator on the heap, or null. */
ORXDllExport struct PRESPsReaderQueueGroupSampleIterator *PRESPsReaderQueueGroupSampleIterator_new(void) ORX_NOEXCEPT;
/* Unlinks it from its list (if any) and frees it; accepts null. */
ORXDllExport void
PRESPsReaderQueueGroupSampleIterator_delete(struct PRESPsReaderQueueGroupSampleIterator *iterator) ORX_NOEXCEPT;
/* Links the iterator to list and places it on the list's first node. */
ORXDllExport void PRESPsReaderQueueGroupSampleIterator_attach(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                              struct PRESReaderQueueGroupSampleList *list) ORX_NOEXCEPT;
/* Moves the iterator from its current node to the first that matches the
 * three masks (the current node itself when it matches); none: current
 * becomes null. With a sample mask of exactly NOT_READ the walk follows the
 * not-read sublist. */
ORXDllExport struct PRESReaderQueueGroupSampleNode *
PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                          int32_t sampleMask, int32_t viewMask,
                                                          int32_t instanceMask) ORX_NOEXCEPT;
/* Steps to the node after the current one (null at the end). */
ORXDllExport struct PRESReaderQueueGroupSampleNode *
PRESPsReaderQueueGroupSampleIterator_next(struct PRESPsReaderQueueGroupSampleIterator *iterator) ORX_NOEXCEPT;

/* ---- The iterator of one thread's group-ordered access ------------------------------- */
struct VRAKWorker;
struct VRAKObjectPerWorker;

/* Create and destroy functions of the per-worker iterator kind. */
ORXDllExport void *PRESPsReaderQueueGroupSampleIterator_createForWorker(void *createParam,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderQueueGroupSampleIterator_destroyForWorker(void *object, void *destroyParam,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The calling worker's iterator of list (made on first use), or null when
 * the list has no iterator kind, there is no worker, or it cannot be made. */
ORXDllExport struct PRESPsReaderQueueGroupSampleIterator *
PRESReaderQueueGroupSampleList_getWorkerIterator(struct PRESReaderQueueGroupSampleList *list,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Begin access raises the access count; from 0 it attaches the iterator to
 * list on its first sample. End access lowers it; at 0 the iterator leaves
 * the list and loses its position. End without a begin: 0, nothing changes. */
ORXDllExport void
PRESPsReaderQueueGroupSampleIterator_beginAccess(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                 struct PRESReaderQueueGroupSampleList *list) ORX_NOEXCEPT;
ORXDllExport int32_t
PRESPsReaderQueueGroupSampleIterator_endAccess(struct PRESPsReaderQueueGroupSampleIterator *iterator) ORX_NOEXCEPT;

/* ---- Reading one queue in group order ------------------------------------------------ */

/* The start of a read or take of one queue of the group: *iterator is the
 * calling worker's iterator of list, moved to the first sample matching the
 * three masks, when that worker is inside a begin/end access on list; null
 * otherwise (no iterator kind, no worker, no access: the queue reads in its
 * own order). 1 on success, 0 when the worker's iterator cannot be made
 * (*iterator null). */
ORXDllExport int32_t PRESReaderQueueGroupSampleList_startRead(struct PRESReaderQueueGroupSampleList *list,
                                                              struct PRESPsReaderQueueGroupSampleIterator **iterator,
                                                              struct VRAKWorker *worker, int32_t sampleMask,
                                                              int32_t viewMask, int32_t instanceMask) ORX_NOEXCEPT;
/* 1 when the iterator stands on a sample of queue, 0 on none or on another
 * queue's. */
ORXDllExport int32_t PRESPsReaderQueueGroupSampleIterator_isOnQueue(
    const struct PRESPsReaderQueueGroupSampleIterator *iterator, const void *queue) ORX_NOEXCEPT;
/* The queue's commit-order number of the sample at node (one of the queue's). */
typedef void (*PRESReaderQueueGroupSampleSnFunction)(struct VRAKSequenceNumber *sn,
                                                     const struct PRESReaderQueueGroupSampleNode *node);
/* Brings the iterator up to entry of queue, whose commit-order number is
 * entrySn: the iterator steps over the queue's samples committed before it.
 * 1 when it stands on entry, 0 when entry comes before it (entry is
 * skipped), -1 when it left the queue's samples (the read ends). */
ORXDllExport int32_t PRESPsReaderQueueGroupSampleIterator_reachEntry(
    struct PRESPsReaderQueueGroupSampleIterator *iterator, const void *queue, const void *entry,
    const struct VRAKSequenceNumber *entrySn, PRESReaderQueueGroupSampleSnFunction snOf) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_GroupSampleList_h */
