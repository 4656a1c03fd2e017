/* The exported operations of the intrusive list: heap lists and moves.
 *
 * A move is the inline remove followed by an inline add, so both lists keep
 * their invariants (first node's prev is the sentinel, last is NULL exactly
 * when the list is empty, size counts the nodes). No lock: the caller holds
 * whatever protects both lists.
 */
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/inlineList/InlineList.h"

extern "C" {

struct VRAKInlineList *VRAKInlineList_new(void) noexcept
{
    struct VRAKInlineList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct VRAKInlineList)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_INLINE_LIST, __func__,
                         ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKInlineList (%lu bytes)\n",
                         (unsigned long)sizeof(struct VRAKInlineList));
        return nullptr;
    }
    VRAKInlineList_init(list);
    return list;
}

void VRAKInlineList_delete(struct VRAKInlineList *list) noexcept
{
    if (list != nullptr) {
        ORXOsapiHeap_freeStructure(list);
    }
}

struct VRAKInlineListNode *VRAKInlineList_moveNodeToList(struct VRAKInlineList *destination,
                                                         struct VRAKInlineList *source,
                                                         struct VRAKInlineListNode *node) noexcept
{
    struct VRAKInlineListNode *next = node->next;
    VRAKInlineList_removeNodeEA(source, node);
    VRAKInlineList_addNodeToBackEA(destination, node);
    return next;
}

struct VRAKInlineListNode *VRAKInlineList_moveNodeToListFront(struct VRAKInlineList *destination,
                                                              struct VRAKInlineList *source,
                                                              struct VRAKInlineListNode *node) noexcept
{
    struct VRAKInlineListNode *next = node->next;
    VRAKInlineList_removeNodeEA(source, node);
    VRAKInlineList_addNodeToFrontEA(destination, node);
    return next;
}

void VRAKInlineList_moveAllNodesToListFront(struct VRAKInlineList *destination, struct VRAKInlineList *source) noexcept
{
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(source)) != nullptr) {
        VRAKInlineList_removeNodeEA(source, node);
        VRAKInlineList_addNodeToFrontEA(destination, node);
    }
}

struct VRAKInlineListNode *VRAKInlineList_moveFrontNodesToList(struct VRAKInlineList *destination,
                                                               struct VRAKInlineList *source, int32_t count) noexcept
{
    int32_t moved = 0;
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(source)) != nullptr && (count < 0 || moved < count)) {
        VRAKInlineList_removeNodeEA(source, node);
        VRAKInlineList_addNodeToBackEA(destination, node);
        ++moved;
    }
    return VRAKInlineList_getFirst(source);
}

} // extern "C"
