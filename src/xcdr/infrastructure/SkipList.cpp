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
        return NULL;
    }
    ORXXCdrSkipList *list = NULL;
    if (!ORXOsapiHeap_allocateStructure(&list, struct ORXXCdrSkipList)) {
        logError1d(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_STRUCT_d,
                   (int32_t)sizeof(struct ORXXCdrSkipList));
        return NULL;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&list->allocator, skipListLevelFor(expectedElementCount), 1)) {
        logError1s(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "default allocator");
        ORXOsapiHeap_freeStructure(list);
        return NULL;
    }
    list->skiplist = compare != NULL ? VRAKSkiplist_new(&list->allocator, compare, NULL, 0, 0) : NULL;
    if (list->skiplist == NULL) {
        logError1s(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "skiplist");
        VRAKSkiplist_deleteDefaultAllocator(&list->allocator);
        ORXOsapiHeap_freeStructure(list);
        return NULL;
    }
    return list;
}

} // namespace zeph::xcdr::detail

extern "C" {

void ORXXCdrSkipList_delete(struct ORXXCdrSkipList *list) noexcept
{
    if (list == NULL) {
        return;
    }
    VRAKSkiplist_delete(list->skiplist);
    VRAKSkiplist_deleteDefaultAllocator(&list->allocator);
    ORXOsapiHeap_freeStructure(list);
}

uint8_t ORXXCdrSkipList_assertElement(struct ORXXCdrSkipList *list, void *element) noexcept
{
    int32_t existed = 0;
    if (list == NULL || VRAKSkiplist_assertNodeEA(list->skiplist, &existed, element, 0, 0) == NULL) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s, "element");
        return 0;
    }
    return 1;
}

void *ORXXCdrSkipList_findElement(struct ORXXCdrSkipList *list, uint8_t *exact, const void *key) noexcept
{
    if (exact != NULL) *exact = 0;
    if (list == NULL || list->skiplist == NULL) {
        return NULL;
    }
    const VRAKSkiplist *sl = list->skiplist;
    /* The standard ordered comparisons are evaluated inline. */
    const int known = sl->compareExFnc == NULL && sl->hasKnownCompare
                          ? VRAKOrderedDataType_getKnownCompareKind((VRAKOrderedDataTypeCompareFunction)sl->compareFnc)
                          : VRAK_ORDERED_DATA_TYPE_KNOWN_NONE;
    VRAKSkiplistNode *node = sl->head;
    VRAKSkiplistNode *candidate = NULL;
    for (int level = sl->currentLevel; level >= 0; --level) {
        for (;;) {
            VRAKSkiplistNode *next = node->forward[level];
            if (next == NULL || next->userData == NULL) {
                candidate = NULL;
                break;
            }
            int c;
            if (known != VRAK_ORDERED_DATA_TYPE_KNOWN_NONE) {
                c = VRAKOrderedDataType_compareKnownInline(known, next->userData, key);
            } else if (sl->compareExFnc != NULL) {
                c = sl->compareExFnc(next->userData, key, sl->compareExParam);
            } else {
                c = sl->compareFnc(next->userData, key);
            }
            if (c < 0) {
                node = next;
                continue;
            }
            if (c == 0) {
                if (exact != NULL) *exact = 1;
                return next->userData;
            }
            candidate = next;
            break;
        }
    }
    /* At level 0 the walk stopped before the first element that orders
     * after key, or ran off the end. */
    return candidate != NULL ? candidate->userData : NULL;
}

} // extern "C"
