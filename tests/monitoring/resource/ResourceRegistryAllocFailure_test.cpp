/* Every allocation of building a registry, its root and a small tree with
 * persisted selections applied, failing in turn: each failure leaves the
 * registry consistent (list and skiplist hold the same resources, every
 * parent's children sequence matches its chain of children) and nothing
 * leaks once the registry is deleted. */
#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "ResourceTestSupport.h"

namespace {

int chainLength(const ORX_MonitoringResource *r)
{
    int n = 0;
    for (const ORX_MonitoringResource *c = r->first_child; c != nullptr; c = c->next_sibling) {
        ++n;
    }
    return n;
}

bool consistent(ORX_MonitoringResourceRegistry *registry)
{
    if (VRAKInlineList_getSize(&registry->resource_list) != VRAKSkiplist_getNodeCount(&registry->skiplist)) {
        return false;
    }
    for (ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(registry, 0, 0); r != nullptr;
         r = ORX_MonitoringResourceRegistry_getNextResource(registry, r, 0, 0, 0)) {
        if (DDS_Monitoring_GUID_tSeq_get_length(&r->children_guids) != chainLength(r) ||
            ORX_MonitoringResourceRegistry_findResource(registry, r->guid) != r) {
            return false;
        }
    }
    return true;
}

/* One attempt: the tree under a persisted metric selection. */
bool buildTree(ORX_MonitoringSelections *selections, ORX_MonitoringResourceGlobals *globals)
{
    ORX_MonitoringResourceRegistry *registry =
        ORX_MonitoringResourceRegistry_new(&selections->metric_list, &selections->observable_list, globals, nullptr);
    if (registry == nullptr) {
        return false;
    }
    char entities[3] = {0};
    ORX_MonitoringResource *root = ORX_MonitoringResource_createRoot(registry, "A", nullptr);
    globals->application_root = root;
    ORX_MonitoringResource *p =
        root == nullptr
            ? nullptr
            : ORX_MonitoringResourceRegistry_assertResource(registry, nullptr, restest::PART, "P", &entities[0], root,
                                                            nullptr, nullptr, 0, root, nullptr);
    const uint8_t user[16] = {9};
    ORX_MonitoringResource *b =
        p == nullptr ? nullptr
                     : ORX_MonitoringResourceRegistry_assertResource(registry, user, restest::PUB, "", &entities[1], p,
                                                                     nullptr, nullptr, 0, root, nullptr);
    ORX_MonitoringResource *w =
        b == nullptr
            ? nullptr
            : ORX_MonitoringResourceRegistry_assertResource(registry, nullptr, restest::WRITER, "W", &entities[2], b,
                                                            nullptr, nullptr, 0, root, nullptr);
    const bool built = w != nullptr && DDS_UnsignedLongSeq_get_length(&w->metric_ids) > 0;
    EXPECT_TRUE(consistent(registry));
    globals->application_root = nullptr;
    ORX_MonitoringResourceRegistry_delete(registry);
    return built;
}

TEST(ResourceRegistryAllocFailure, EveryFailureLeavesTheRegistryConsistentAndNothingLeaks)
{
    ORX_MonitoringSelections selections{};
    ASSERT_TRUE(ORX_MonitoringSelections_initialize(&selections, nullptr, nullptr));
    auto *node = static_cast<ORX_MonitoringMetricSelectionNode *>(
        VRAKFastBufferPool_getBufferWithSize(selections.metric_pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    ASSERT_NE(node, nullptr);
    DDS_String_replace(&node->selection.resource_selection, "//data_writers/*");
    DDS_StringSeq_set_length(&node->selection.enabled_metrics_selection, 1);
    DDS_String_replace(DDS_StringSeq_get_reference(&node->selection.enabled_metrics_selection, 0), "*_total");
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    VRAKInlineList_addNodeToBackEA(&list, &node->node);
    ASSERT_TRUE(ORX_Monitoring_updateMetricSelectionListAndIndex(&selections, &list));

    ORX_MonitoringResourceGlobals globals{};
    globals.concurrency_level = 3;
    const allocwalk::Result r = allocwalk::walk([&] { return buildTree(&selections, &globals); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 10);
    ORX_MonitoringSelections_finalize(&selections);
}

} // namespace
