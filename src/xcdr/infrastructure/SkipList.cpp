/* The interpreter's skip list.
 *
 * The record owns a VRAKSkiplist and the default node allocator it draws
 * from; the elements belong to the caller. The search walks the levels
 * itself so that it can answer "equal, or else the next larger element",
 * which the VRAK find (equality only) does not.
 *
 * The public constructor, which orders the list by the interpreter's program
 * comparison, lives with the programs (xcdr/interpreter/ProgramSkipList.cpp),
 * so this library does not depend on the interpreter.
 */
#include "xcdr/infrastructure/SkipList.h"

#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/infrastructure/SkipList_impl.h"

using namespace zeph::xcdr::detail;

namespace zeph::xcdr::detail {

uint8_t skipListLevelFor(int32_t expectedElementCount) noexcept
{
    if (expectedElementCount <= 0) {
        return VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    if (expectedElementCount == 1) {
        return 1;
    }
    const uint32_t level = ORXOsapiUtility_log2((uint32_t)expectedElementCount, 0);
    return (uint8_t)(level > VRAK_SKIPLIST_LEVEL_LIMIT ? VRAK_SKIPLIST_LEVEL_LIMIT : level);
}

ORXXCdrSkipList *newSkipList(int32_t expectedElementCount, VRAKSkiplistCompareFunction compare,
                             const char *method) noexcept
{
    if (expectedElementCount < 0) {
        logError1s(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "expectedElementCount");
        return nullptr;
    }
    ORXXCdrSkipList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct ORXXCdrSkipList)) {
        logError1d(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_STRUCT_d,
                   (int32_t)sizeof(struct ORXXCdrSkipList));
        return nullptr;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&list->allocator, skipListLevelFor(expectedElementCount), 1)) {
        logError1s(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "default allocator");
        ORXOsapiHeap_freeStructure(list);
        return nullptr;
    }
    list->skiplist = compare != nullptr ? VRAKSkiplist_new(&list->allocator, compare, nullptr, 0, 0) : nullptr;
    if (list->skiplist == nullptr) {
        logError1s(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "skiplist");
        VRAKSkiplist_deleteDefaultAllocator(&list->allocator);
        ORXOsapiHeap_freeStructure(list);
        return nullptr;
    }
    return list;
}

} // namespace zeph::xcdr::detail

extern "C" {

void ORXXCdrSkipList_delete(struct ORXXCdrSkipList *list) noexcept
{
    if (list == nullptr) {
        return;
    }
    VRAKSkiplist_delete(list->skiplist);
    VRAKSkiplist_deleteDefaultAllocator(&list->allocator);
    ORXOsapiHeap_freeStructure(list);
}

uint8_t ORXXCdrSkipList_assertElement(struct ORXXCdrSkipList *list, void *element) noexcept
{
    int32_t existed = 0;
    if (list == nullptr || VRAKSkiplist_assertNodeEA(list->skiplist, &existed, element, 0, 0) == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s, "element");
        return 0;
    }
    return 1;
}

void *ORXXCdrSkipList_findElement(struct ORXXCdrSkipList *list, uint8_t *exact, const void *key) noexcept
{
    if (exact != nullptr) *exact = 0;
    if (list == nullptr || list->skiplist == nullptr) {
        return nullptr;
    }
    const VRAKSkiplist *sl = list->skiplist;
    /* The standard ordered comparisons are evaluated inline. */
    const int known = sl->compareExFnc == nullptr && sl->hasKnownCompare
                          ? VRAKOrderedDataType_getKnownCompareKind((VRAKOrderedDataTypeCompareFunction)sl->compareFnc)
                          : VRAK_ORDERED_DATA_TYPE_KNOWN_NONE;
    VRAKSkiplistNode *node = sl->head;
    VRAKSkiplistNode *candidate = nullptr;
    for (int level = sl->currentLevel; level >= 0; --level) {
        for (;;) {
            VRAKSkiplistNode *next = node->forward[level];
            if (next == nullptr || next->userData == nullptr) {
                candidate = nullptr;
                break;
            }
            int c;
            if (known != VRAK_ORDERED_DATA_TYPE_KNOWN_NONE) {
                c = VRAKOrderedDataType_compareKnownInline(known, next->userData, key);
            } else if (sl->compareExFnc != nullptr) {
                c = sl->compareExFnc(next->userData, key, sl->compareExParam);
            } else {
                c = sl->compareFnc(next->userData, key);
            }
            if (c < 0) {
                node = next;
                continue;
            }
            if (c == 0) {
                if (exact != nullptr) *exact = 1;
                return next->userData;
            }
            candidate = next;
            break;
        }
    }
    /* At level 0 the walk stopped before the first element that orders
     * after key, or ran off the end. */
    return candidate != nullptr ? candidate->userData : nullptr;
}

} // extern "C"
