/* Group-ordered sample list: commit-order links, the not-read sublist, the
 * run count and the iterators. See GroupSampleList.h. */
#include "pres/readerQueue/GroupSampleList.h"

#include <stddef.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "vrak/worker/Worker.h"

#define PRES_GROUP_SAMPLE_STATE_NOT_READ 2

namespace zeph::pres::detail {
namespace {

struct PRESReaderQueueGroupSampleNode *sampleOf(struct VRAKInlineListNode *link) noexcept
{
    return reinterpret_cast<struct PRESReaderQueueGroupSampleNode *>(link);
}

struct PRESReaderQueueGroupSampleNode *notReadSampleOf(struct VRAKInlineListNode *link) noexcept
{
    if (link == nullptr) return nullptr;
    return reinterpret_cast<struct PRESReaderQueueGroupSampleNode *>(
        reinterpret_cast<char *>(link) - offsetof(struct PRESReaderQueueGroupSampleNode, notReadNode));
}

/* How many runs disappear when node leaves the list. */
int32_t runsLost(const struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    struct VRAKInlineListNode *prevLink = VRAKInlineListNode_getPrev(&node->node);
    struct VRAKInlineListNode *nextLink = VRAKInlineListNode_getNext(&node->node);
    const struct PRESReaderQueueGroupSampleNode *prev = prevLink != nullptr ? sampleOf(prevLink) : nullptr;
    const struct PRESReaderQueueGroupSampleNode *next = nextLink != nullptr ? sampleOf(nextLink) : nullptr;
    if (next == nullptr) {
        return (prev != nullptr && prev->reader == node->reader) ? 0 : 1;
    }
    if (prev == nullptr) {
        return next->reader == node->reader ? 0 : 1;
    }
    if (prev->reader == node->reader) {
        return 0;
    }
    if (prev->reader == next->reader) {
        return 2; /* the removed run goes and the runs on either side join */
    }
    return next->reader == node->reader ? 0 : 1;
}

int32_t matches(const struct PRESReaderQueueGroupSampleNode *node, int32_t sampleMask, int32_t viewMask,
                int32_t instanceMask) noexcept
{
    return (*node->sampleState & sampleMask) != 0 && (*node->viewState & viewMask) != 0 &&
           (*node->instanceState & instanceMask) != 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESReaderQueueGroupSampleList_initialize(struct PRESReaderQueueGroupSampleList *list) noexcept
{
    VRAKInlineList_init(&list->samples);
    VRAKInlineList_init(&list->notReadSamples);
    list->runCount = 0;
    VRAKInlineList_init(&list->iterators);
    list->iteratorKind = nullptr;
}

void PRESReaderQueueVirtualReader_addSampleEntry(struct PRESReaderQueueGroupSampleList *list,
                                                 struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    struct VRAKInlineListNode *lastLink = VRAKInlineList_getLast(&list->samples);
    if (lastLink == nullptr || sampleOf(lastLink)->reader != node->reader) {
        ++list->runCount;
    }
    VRAKInlineList_addNodeToBackEA(&list->samples, &node->node);
    if (*node->sampleState == PRES_GROUP_SAMPLE_STATE_NOT_READ) {
        VRAKInlineList_addNodeToBackEA(&list->notReadSamples, &node->notReadNode);
    }
}

void PRESReaderQueueVirtualReader_removeSampleEntry(struct PRESReaderQueueGroupSampleList *list,
                                                    struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    if (VRAKInlineListNode_getList(&node->node) != &list->samples) {
        return;
    }
    struct VRAKInlineListNode *nextLink = VRAKInlineListNode_getNext(&node->node);
    for (struct VRAKInlineListNode *it = VRAKInlineList_getFirst(&list->iterators); it != nullptr;
         it = VRAKInlineListNode_getNext(it)) {
        auto *iterator = reinterpret_cast<struct PRESPsReaderQueueGroupSampleIterator *>(it);
        if (iterator->current == node) {
            iterator->current = nextLink != nullptr ? sampleOf(nextLink) : nullptr;
        }
    }
    list->runCount -= runsLost(node);
    VRAKInlineList_removeNodeEA(&list->samples, &node->node);
    PRESReaderQueueGroupSampleList_markRead(list, node);
}

void PRESReaderQueueGroupSampleList_markRead(struct PRESReaderQueueGroupSampleList *list,
                                             struct PRESReaderQueueGroupSampleNode *node) noexcept
{
    if (VRAKInlineListNode_getList(&node->notReadNode) == &list->notReadSamples) {
        VRAKInlineList_removeNodeEA(&list->notReadSamples, &node->notReadNode);
    }
}

struct PRESPsReaderQueueGroupSampleIterator *PRESPsReaderQueueGroupSampleIterator_new(void) noexcept
{
    struct PRESPsReaderQueueGroupSampleIterator *iterator = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&iterator, struct PRESPsReaderQueueGroupSampleIterator)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_READER_QUEUE, "PRESPsReaderQueueGroupSampleIterator_new",
                    ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                    (int)sizeof(struct PRESPsReaderQueueGroupSampleIterator));
        return nullptr;
    }
    iterator->node.inlineList = nullptr;
    iterator->node.next = nullptr;
    iterator->node.prev = nullptr;
    iterator->list = nullptr;
    iterator->flags = 0;
    iterator->current = nullptr;
    return iterator;
}

void PRESPsReaderQueueGroupSampleIterator_delete(struct PRESPsReaderQueueGroupSampleIterator *iterator) noexcept
{
    if (iterator == nullptr) return;
    if (iterator->list != nullptr && VRAKInlineListNode_getList(&iterator->node) == &iterator->list->iterators) {
        VRAKInlineList_removeNodeEA(&iterator->list->iterators, &iterator->node);
    }
    ORXOsapiHeap_freeStructure(iterator);
}

void PRESPsReaderQueueGroupSampleIterator_attach(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                 struct PRESReaderQueueGroupSampleList *list) noexcept
{
    if (iterator->list != nullptr && VRAKInlineListNode_getList(&iterator->node) == &iterator->list->iterators) {
        VRAKInlineList_removeNodeEA(&iterator->list->iterators, &iterator->node);
    }
    iterator->list = list;
    VRAKInlineList_addNodeToBackEA(&list->iterators, &iterator->node);
    struct VRAKInlineListNode *first = VRAKInlineList_getFirst(&list->samples);
    iterator->current = first != nullptr ? sampleOf(first) : nullptr;
}

struct PRESReaderQueueGroupSampleNode *
PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                          int32_t sampleMask, int32_t viewMask,
                                                          int32_t instanceMask) noexcept
{
    struct PRESReaderQueueGroupSampleList *list = iterator->list;
    struct PRESReaderQueueGroupSampleNode *node = iterator->current;
    while (node != nullptr && !matches(node, sampleMask, viewMask, instanceMask)) {
        if (sampleMask != PRES_GROUP_SAMPLE_STATE_NOT_READ) {
            struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(&node->node);
            node = next != nullptr ? sampleOf(next) : nullptr;
        } else if (VRAKInlineListNode_getList(&node->notReadNode) == &list->notReadSamples) {
            node = notReadSampleOf(VRAKInlineListNode_getNext(&node->notReadNode));
        } else if (&node->node == VRAKInlineList_getFirst(&list->samples)) {
            node = notReadSampleOf(VRAKInlineList_getFirst(&list->notReadSamples));
        } else {
            struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(&node->node);
            node = next != nullptr ? sampleOf(next) : nullptr;
        }
    }
    iterator->current = node;
    return node;
}

struct PRESReaderQueueGroupSampleNode *
PRESPsReaderQueueGroupSampleIterator_next(struct PRESPsReaderQueueGroupSampleIterator *iterator) noexcept
{
    if (iterator->current == nullptr) return nullptr;
    struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(&iterator->current->node);
    iterator->current = next != nullptr ? sampleOf(next) : nullptr;
    return iterator->current;
}

void *PRESPsReaderQueueGroupSampleIterator_createForWorker(void *, struct VRAKWorker *) noexcept
{
    return PRESPsReaderQueueGroupSampleIterator_new();
}

void PRESPsReaderQueueGroupSampleIterator_destroyForWorker(void *object, void *, struct VRAKWorker *) noexcept
{
    PRESPsReaderQueueGroupSampleIterator_delete(static_cast<struct PRESPsReaderQueueGroupSampleIterator *>(object));
}

struct PRESPsReaderQueueGroupSampleIterator *
PRESReaderQueueGroupSampleList_getWorkerIterator(struct PRESReaderQueueGroupSampleList *list,
                                                 struct VRAKWorker *worker) noexcept
{
    if (list->iteratorKind == nullptr || worker == nullptr) return nullptr;
    return static_cast<struct PRESPsReaderQueueGroupSampleIterator *>(
        VRAKWorker_assertObject(worker, list->iteratorKind));
}

void PRESPsReaderQueueGroupSampleIterator_beginAccess(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                      struct PRESReaderQueueGroupSampleList *list) noexcept
{
    if (iterator->flags++ == 0) PRESPsReaderQueueGroupSampleIterator_attach(iterator, list);
}

int32_t PRESPsReaderQueueGroupSampleIterator_endAccess(struct PRESPsReaderQueueGroupSampleIterator *iterator) noexcept
{
    if (iterator->flags <= 0) return 0;
    if (--iterator->flags == 0) {
        if (iterator->list != nullptr && VRAKInlineListNode_getList(&iterator->node) == &iterator->list->iterators) {
            VRAKInlineList_removeNodeEA(&iterator->list->iterators, &iterator->node);
        }
        iterator->list = nullptr;
        iterator->current = nullptr;
    }
    return 1;
}

int32_t PRESReaderQueueGroupSampleList_startRead(struct PRESReaderQueueGroupSampleList *list,
                                                 struct PRESPsReaderQueueGroupSampleIterator **iterator,
                                                 struct VRAKWorker *worker, int32_t sampleMask, int32_t viewMask,
                                                 int32_t instanceMask) noexcept
{
    *iterator = nullptr;
    if (list->iteratorKind == nullptr || worker == nullptr) return 1;
    struct PRESPsReaderQueueGroupSampleIterator *it = PRESReaderQueueGroupSampleList_getWorkerIterator(list, worker);
    if (it == nullptr) return 0;
    if (it->flags < 1 || it->list != list) return 1; /* no begin-access on this thread */
    PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, sampleMask, viewMask, instanceMask);
    *iterator = it;
    return 1;
}

int32_t PRESPsReaderQueueGroupSampleIterator_isOnQueue(const struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                       const void *queue) noexcept
{
    return iterator->current != nullptr && iterator->current->queue == queue ? 1 : 0;
}

int32_t PRESPsReaderQueueGroupSampleIterator_reachEntry(struct PRESPsReaderQueueGroupSampleIterator *iterator,
                                                        const void *queue, const void *entry,
                                                        const struct VRAKSequenceNumber *entrySn,
                                                        PRESReaderQueueGroupSampleSnFunction snOf) noexcept
{
    while (PRESPsReaderQueueGroupSampleIterator_isOnQueue(iterator, queue)) {
        if (iterator->current->entry == entry) return 1;
        struct VRAKSequenceNumber at;
        snOf(&at, iterator->current);
        if (VRAKSequenceNumber_compareValues(entrySn, &at) < 0) return 0;
        PRESPsReaderQueueGroupSampleIterator_next(iterator);
    }
    return -1;
}
