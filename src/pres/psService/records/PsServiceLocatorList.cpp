/* Locator lists from the service's locator pool. */
#include "pres/psService/records/PsServiceLocatorList.h"

#include <string.h>

#include "pres/psService/records/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

void PRESPsService_removeLocatorsFromList(struct PRESPsService *service, struct VRAKInlineList *list,
                                          struct ORXNetioLocatorInlineNode *node, int32_t count) noexcept
{
    // Nodes are first gathered on a local list, so one finalize call can hand them all to the
    // locator pool once they are off the caller's list.
    VRAKInlineList removed;
    VRAKInlineList_init(&removed);
    VRAKInlineListNode *current = node != nullptr ? &node->node : nullptr;
    // Reaching the sentinel means the head was passed, so a count larger than the nodes available
    // just ends the walk early.
    for (int32_t i = 0; i < count && current != nullptr && current != &list->sentinel; ++i) {
        // Read before the unlink, because moving the node to the other list rewrites its links.
        VRAKInlineListNode *previous = current->prev;
        VRAKInlineList_removeNodeEA(list, current);
        VRAKInlineList_addNodeToFrontEA(&removed, current);
        current = previous;
    }
    ORXNetioLocatorInlineList_finalizeEA(&removed, service->core.locatorPool);
}

int32_t PRESPsService_addLocatorsToList(struct PRESPsService *service, struct VRAKInlineList *list,
                                        const struct ORXNetioLocator *locators, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (ORXNetioLocatorInlineList_addNodeToBackEA(list, service->core.locatorPool, &locators[i]) == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, "PRESPsService_addLocatorsToList", ORX_LOG_GET_FAILURE_s,
                                  "locator node");
            // The i nodes added so far are the tail: with A B listed and the third of X Y Z
            // failing, i is 2 and the walk from Y takes Y and X.
            PRESPsService_removeLocatorsFromList(
                service, list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(list)), i);
            return 0;
        }
    }
    return count > 0 ? count : 0;
}
