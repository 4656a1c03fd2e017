/* Locator lists from the service's locator pool. */
#include "pres/psService/PsServiceLocatorList.h"

#include <string.h>

#include "pres/psService/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

void PRESPsService_removeLocatorsFromList(struct PRESPsService *service, struct VRAKInlineList *list,
                                          struct ORXNetioLocatorInlineNode *node, int32_t count) noexcept
{
    VRAKInlineListNode *current = node != nullptr ? &node->node : nullptr;
    for (int32_t i = 0; i < count && current != nullptr && current != &list->sentinel; ++i) {
        VRAKInlineListNode *previous = current->prev;
        VRAKInlineList_removeNodeEA(list, current);
        memset(current, 0, sizeof(*current));
        VRAKFastBufferPool_returnBufferInline(service->core.locatorPool, current);
        current = previous;
    }
}

int32_t PRESPsService_addLocatorsToList(struct PRESPsService *service, struct VRAKInlineList *list,
                                        const struct ORXNetioLocator *locators, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        auto *node = static_cast<ORXNetioLocatorInlineNode *>(VRAKFastBufferPool_getBuffer(service->core.locatorPool));
        if (node == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, "PRESPsService_addLocatorsToList", ORX_LOG_GET_FAILURE_s,
                                  "locator node");
            PRESPsService_removeLocatorsFromList(
                service, list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(list)), i);
            return 0;
        }
        memset(&node->node, 0, sizeof(node->node));
        node->locator = locators[i];
        VRAKInlineList_addNodeToBackEA(list, &node->node);
    }
    return count > 0 ? count : 0;
}
