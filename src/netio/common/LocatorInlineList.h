/* Inline locator lists: an intrusive VRAKInlineList whose nodes are
 * ORXNetioLocatorInlineNode buffers taken from a fast buffer pool the
 * list's owner supplies on every call. A node's locator owns its host name.
 * Longer nodes (the destination list's) work with the same operations as
 * long as the links come first and the locator follows them directly.
 *
 * The caller holds the exclusive area that guards the list (EA suffix).
 */
#ifndef netio_common_LocatorInlineList_h
#define netio_common_LocatorInlineList_h

#include "netio/common/Locator.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"

struct VRAKFastBufferPool;

ORX_EXTERN_C_BEGIN

struct ORXNetioLocatorInlineNode {
    struct VRAKInlineListNode node;
    struct ORXNetioLocator locator;
};

/* A node from the pool with cleared links and a deep copy of the locator;
 * null (ERROR "!malloc") when the pool is exhausted or the copy fails. */
ORXDllExport struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineNode_initializeNodeFromPoolEA(struct VRAKFastBufferPool *pool,
                                                   const struct ORXNetioLocator *locator) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_addToFrontEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                       const struct ORXNetioLocator *locator) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_addNodeBeforeEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                          const struct ORXNetioLocator *locator,
                                          struct ORXNetioLocatorInlineNode *before) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_addNodeToBackEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                          const struct ORXNetioLocator *locator) ORX_NOEXCEPT;
/* The first node equal under the default options, or null. */
ORXDllExport struct ORXNetioLocatorInlineNode *
ORXNetioLocatorInlineList_findEA(const struct VRAKInlineList *list, const struct ORXNetioLocator *locator) ORX_NOEXCEPT;
/* Unlinks and frees the first equal node, if any. */
ORXDllExport void ORXNetioLocatorInlineList_removeEA(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                                     const struct ORXNetioLocator *locator) ORX_NOEXCEPT;
/* Frees every node, head first; the list is empty after. The pool then gives
 * a burst's excess back (VRAKFastBufferPool_trimExcessAfterRemoval). */
ORXDllExport void ORXNetioLocatorInlineList_finalizeEA(struct VRAKInlineList *list,
                                                       struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_common_LocatorInlineList_h */
