/* Inline locator lists (LocatorInlineList.h). */
#include "netio/common/LocatorInlineList.h"

#include <string.h>

#include "netio/NetioLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Keeps locators in an intrusive list whose nodes come from a buffer pool that the caller passes
// on each call. The add functions go through newNode, which draws a buffer and deep-copies the
// locator, and then link the node at the front, before another node or at the back. Removal finds
// a node by comparison, unlinks it and hands it to freeNode. Nothing here locks, and the pool
// given on removal has to be the one the node was drawn from.
constexpr uint32_t LOCATOR_INLINE_LIST_SUB = ORX_NETIO_SUBMODULE_MASK_COMMON;

// Expects a node that is already unlinked. The host name is freed first, because once the buffer
// is back in the pool the pointer to that string is lost.
void freeNode(struct VRAKFastBufferPool *pool, struct ORXNetioLocatorInlineNode *node)
{
    ORXNetioLocator_finalize(&node->locator);
    VRAKFastBufferPool_returnBuffer(pool, node);
}

// The name of the calling add function is passed in, so the second error line tells which
// operation failed, after the initializer has logged the cause.
struct ORXNetioLocatorInlineNode *newNode(const char *method, struct VRAKFastBufferPool *pool,
                                          const struct ORXNetioLocator *locator)
{
    struct ORXNetioLocatorInlineNode *node = ORXNetioLocatorInlineNode_initializeNodeFromPoolEA(pool, locator);
    if (node == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, LOCATOR_INLINE_LIST_SUB, method, ORX_LOG_INIT_FAILURE_s, "node");
    }
    return node;
}

} // namespace

extern "C" {

struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineNode_initializeNodeFromPoolEA(struct VRAKFastBufferPool *pool,
                                                   const struct ORXNetioLocator *locator) noexcept
{
    const char *const METHOD_NAME = "ORXNetioLocatorInlineNode_initializeNodeFromPoolEA";
    struct ORXNetioLocatorInlineNode *node = (struct ORXNetioLocatorInlineNode *)VRAKFastBufferPool_getBuffer(pool);
    if (node == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, LOCATOR_INLINE_LIST_SUB, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                        (unsigned)sizeof(*node));
        return nullptr;
    }
    // The list links are cleared because a recycled buffer may still hold those of its former
    // list.
    memset(&node->node, 0, sizeof(node->node));
    // Must come before the copy, which starts by freeing the target's host name: a stale pointer
    // in a reused buffer would otherwise be freed.
    ORXNetioLocator_initialize(&node->locator);
    if (!ORXNetioLocator_copy(&node->locator, locator)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, LOCATOR_INLINE_LIST_SUB, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                        (unsigned)sizeof(*locator));
        // A failed copy leaves the host name null, so the buffer can go back without finalizing
        // the locator.
        VRAKFastBufferPool_returnBuffer(pool, node);
        return nullptr;
    }
    return node;
}

struct ORXNetioLocatorInlineNode *ORXNetioLocatorInlineList_addToFrontEA(struct VRAKInlineList *list,
                                                                         struct VRAKFastBufferPool *pool,
                                                                         const struct ORXNetioLocator *locator) noexcept
{
    struct ORXNetioLocatorInlineNode *node = newNode("ORXNetioLocatorInlineList_addToFrontEA", pool, locator);
    if (node != nullptr) {
        VRAKInlineList_addNodeToFrontEA(list, &node->node);
    }
    return node;
}

struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_addNodeBeforeEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                          const struct ORXNetioLocator *locator,
                                          struct ORXNetioLocatorInlineNode *before) noexcept
{
    struct ORXNetioLocatorInlineNode *node = newNode("ORXNetioLocatorInlineList_addNodeBeforeEA", pool, locator);
    if (node != nullptr) {
        // The before node must be linked in this same list; it is not checked, and it is not
        // touched when no new node could be made.
        VRAKInlineList_addNodeBeforeEA(list, &node->node, &before->node);
    }
    return node;
}

struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_addNodeToBackEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                          const struct ORXNetioLocator *locator) noexcept
{
    struct ORXNetioLocatorInlineNode *node = newNode("ORXNetioLocatorInlineList_addNodeToBackEA", pool, locator);
    if (node != nullptr) {
        VRAKInlineList_addNodeToBackEA(list, &node->node);
    }
    return node;
}

struct ORXNetioLocatorInlineNode *ORXNetioLocatorInlineList_findEA(const struct VRAKInlineList *list,
                                                                   const struct ORXNetioLocator *locator) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast holds because the links are the first member of the node, so both share one
        // address.
        struct ORXNetioLocatorInlineNode *node = (struct ORXNetioLocatorInlineNode *)n;
        // The default options look at kind, address and port, so a node that differs just in host
        // name or encapsulations still matches.
        if (ORXNetioLocator_compare(&node->locator, locator) == 0) {
            return node;
        }
    }
    return nullptr;
}

void ORXNetioLocatorInlineList_removeEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                        const struct ORXNetioLocator *locator) noexcept
{
    struct ORXNetioLocatorInlineNode *node = ORXNetioLocatorInlineList_findEA(list, locator);
    if (node != nullptr) {
        // From here on locator is not read again, so it may point into the very node being freed.
        VRAKInlineList_removeNodeEA(list, &node->node);
        freeNode(pool, node);
    }
}

void ORXNetioLocatorInlineList_finalizeEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool) noexcept
{
    struct VRAKInlineListNode *n;
    // The head is fetched anew in each round, since the node just freed can no longer lead to its
    // successor.
    while ((n = VRAKInlineList_getFirst(list)) != nullptr) {
        VRAKInlineList_removeNodeEA(list, n);
        freeNode(pool, (struct ORXNetioLocatorInlineNode *)n);
    }
    (void)VRAKFastBufferPool_trimExcessAfterRemoval(pool);
}

} // extern "C"
