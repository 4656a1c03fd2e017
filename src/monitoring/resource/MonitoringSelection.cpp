/* Metric and observable selections (MonitoringSelection.h).
 *
 * Records: the persisted lists and their indexes live in the caller's
 * ORX_MonitoringSelections; their nodes come from the record's two pools
 * and are owned by whichever list holds them, or by the pool. A node never
 * leaves a list except to be linked into another or returned to its pool.
 * Lifecycle: initialize, then (serialised by the caller's lock) the
 * update and persist calls, then finalize, which returns every node and
 * deletes the pools.
 */
#include "monitoring/resource/MonitoringSelection.h"

#include <string.h>

#include "monitoring/resource/Resource_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/string/String.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_MonitoringMetricSelectionSeq, DDS_MonitoringMetricSelection, RECORD)

namespace zeph::monitoring::detail {
namespace {

using MetricNode = ORX_MonitoringMetricSelectionNode;
using ObservableNode = ORX_MonitoringObservableSelectionNode;

int compareText(const char *a, const char *b)
{
    return VRAKString_compare(a != nullptr ? a : "", b != nullptr ? b : "");
}

int compareCounts(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compareStrings(DDS_StringSeq *a, DDS_StringSeq *b)
{
    const int32_t n = DDS_StringSeq_get_length(a);
    for (int32_t i = 0; i < n; ++i) {
        const int c = compareText(*DDS_StringSeq_get_reference(a, i), *DDS_StringSeq_get_reference(b, i));
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

bool isDisableAll(DDS_MonitoringMetricSelection *s)
{
    DDS_StringSeq *d = &s->disabled_metrics_selection;
    if (DDS_StringSeq_get_length(d) != 1) {
        return false;
    }
    const char *only = *DDS_StringSeq_get_reference(d, 0);
    return only != nullptr && strcmp(only, "*") == 0;
}

bool selectsAll(const char *selector)
{
    return selector != nullptr && strcmp(selector, ORX_MONITORING_SELECT_ALL_RESOURCES) == 0;
}

bool sameSelector(const char *a, const char *b) { return compareText(a, b) == 0; }

/* ---- Index helpers (the index holds node pointers as user data) -------- */

void removeFromIndex(VRAKSkiplist *index, void *node)
{
    VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(index, node);
    if (n != nullptr) {
        VRAKSkiplist_deleteNode(index, n);
    }
}

template <class Node>
void removeNode(VRAKSkiplist *index, VRAKInlineList *list, VRAKFastBufferPool *pool, Node *node)
{
    removeFromIndex(index, node);
    VRAKInlineList_removeNodeEA(list, &node->node);
    VRAKFastBufferPool_returnBuffer(pool, node);
}

template <class Node>
void clearPersisted(VRAKSkiplist *index, VRAKInlineList *list, VRAKFastBufferPool *pool)
{
    VRAKSkiplist_clearEA(index);
    ORX_Monitoring_clearSelectionList(list, pool);
}

const char *selectorOf(MetricNode *n) { return n->selection.resource_selection; }
const char *selectorOf(ObservableNode *n) { return n->selector.resource_selector; }

/* Every persisted node with this selector leaves the list and the index. */
template <class Node>
void removeSameSelector(VRAKSkiplist *index, VRAKInlineList *list, VRAKFastBufferPool *pool, const char *selector)
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(list);
    while (n != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        Node *node = (Node *)n;
        if (sameSelector(selectorOf(node), selector)) {
            removeNode(index, list, pool, node);
        }
        n = next;
    }
}

/* Asserts the node (already unlinked from its temporary list) into the
 * index and appends it; an equal persisted node moves to the end instead. */
template <class Node>
bool assertNode(VRAKSkiplist *index, VRAKInlineList *list, VRAKFastBufferPool *pool, Node *node, const char *text)
{
    int32_t existed = 0;
    VRAKSkiplistNode *in = VRAKSkiplist_assertNodeEA(index, &existed, node, 0, 0);
    if (in == nullptr) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", text);
        VRAKFastBufferPool_returnBuffer(pool, node);
        return false;
    }
    if (existed) {
        VRAKFastBufferPool_returnBuffer(pool, node);
        node = (Node *)VRAKSkiplistNode_getUserData(in);
        VRAKInlineList_removeNodeEA(list, &node->node);
    }
    VRAKInlineList_addNodeToBackEA(list, &node->node);
    return true;
}

/* A selector is persisted only when it can still matter for resources
 * created later. */
bool shouldPersistResourceSelector(ORX_MonitoringSelections *s, const char *selector)
{
    static const char *const METHOD = "ORX_Monitoring_shouldPersistResourceSelector";
    const char *text = selector != nullptr ? selector : "";
    if (ORX_Monitoring_isLastTokenGuid(text)) {
        return false;
    }
    if (s->root == nullptr || s->iface == nullptr) {
        return true; /* no tree yet: the initial selections */
    }
    int32_t match = 0;
    if (!ORX_Monitoring_isMatchingApplicationToPathExpression(&match, text, s->iface, s->root)) {
        ORX_MONITORING_CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                   "resource_selector \"%.64s\". It was not possible to determine if it matches any "
                                   "existing application resource",
                                   text);
        return false;
    }
    if (!match) {
        return false;
    }
    match = 0;
    if (!ORX_Monitoring_matchAllGuidInExpression(&match, text, s->iface, s->root)) {
        ORX_MONITORING_CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                   "resource_selector \"%.64s\". It was not possible to determine if there are GUIDs "
                                   "in the expression that match existing resources",
                                   text);
        return false;
    }
    return match != 0;
}

template <class Node>
void filterPersistList(ORX_MonitoringSelections *s, VRAKInlineList *list, VRAKFastBufferPool *pool)
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(list);
    while (n != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        if (!shouldPersistResourceSelector(s, selectorOf((Node *)n))) {
            VRAKInlineList_removeNodeEA(list, n);
            VRAKFastBufferPool_returnBuffer(pool, n);
        }
        n = next;
    }
}

/* A set command first switches off, for each of its selectors, what
 * earlier selections enabled: [disable-all 1..n, selection 1..n]. */
bool addSetMetricSelectionDisable(ORX_MonitoringSelections *s, VRAKInlineList *list)
{
    bool ok = true;
    for (VRAKInlineListNode *n = VRAKInlineList_getLast(list); n != nullptr && ok;) {
        VRAKInlineListNode *prev = VRAKInlineListNode_getPrev(n);
        /* nodes put at the head are not visited: prev was taken first */
        MetricNode *copy =
            (MetricNode *)VRAKFastBufferPool_getBufferWithSize(s->metric_pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (copy == nullptr) {
            ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "metricSelectionNode from the pool");
            ok = false;
            break;
        }
        s->disable_selection.resource_selection = ((MetricNode *)n)->selection.resource_selection;
        ok = DDS_MonitoringMetricSelection_copy(&copy->selection, &s->disable_selection) != 0;
        s->disable_selection.resource_selection = nullptr;
        if (!ok) {
            ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "disable metric selection");
            VRAKFastBufferPool_returnBuffer(s->metric_pool, copy);
            break;
        }
        VRAKInlineList_addNodeToFrontEA(list, &copy->node);
        n = prev;
    }
    return ok;
}

/* Empties a temporary list whose selections may be left over, each node
 * back in the pool with a fresh selection. */
void releaseMetricList(VRAKInlineList *list, VRAKFastBufferPool *pool)
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        DDS_MonitoringMetricSelection *sel = &((MetricNode *)n)->selection;
        DDS_MonitoringMetricSelection_finalize(sel);
        DDS_MonitoringMetricSelection_initialize(sel);
    }
    ORX_Monitoring_clearSelectionList(list, pool);
}

void releaseObservableList(VRAKInlineList *list, VRAKFastBufferPool *pool)
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        DDS_Monitoring_ObservableSelector *sel = &((ObservableNode *)n)->selector;
        DDS_String_free(sel->resource_selector);
        sel->resource_selector = nullptr;
        DDS_UnsignedLongSeq_set_length(&sel->subscribe_observable_selector, 0);
    }
    ORX_Monitoring_clearSelectionList(list, pool);
}

bool copyObservable(DDS_Monitoring_ObservableSelector *dst, const DDS_Monitoring_ObservableSelector *src)
{
    if (DDS_String_replace(&dst->resource_selector, src->resource_selector != nullptr ? src->resource_selector : "") ==
        nullptr) {
        return false;
    }
    return DDS_UnsignedLongSeq_copy(&dst->subscribe_observable_selector, &src->subscribe_observable_selector) !=
           nullptr;
}

VRAKFastBufferPool *newPool(int32_t size, int32_t alignment, VRAKFastBufferPoolBufferInitializeFunction init,
                            VRAKFastBufferPoolBufferFinalizeFunction fini, const char *typeName)
{
    const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    return VRAKFastBufferPool_newWithParams(size, alignment, init, nullptr, fini, nullptr, &property, typeName, 0);
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

/* ---- The metric selection record ----------------------------------------- */

int32_t DDS_MonitoringMetricSelection_initialize(DDS_MonitoringMetricSelection *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    memset(self, 0, sizeof *self);
    return DDS_StringSeq_initialize(&self->enabled_metrics_selection) &&
           DDS_StringSeq_initialize(&self->disabled_metrics_selection);
}

int32_t DDS_MonitoringMetricSelection_initialize_w_params(DDS_MonitoringMetricSelection *self,
                                                          const TypeAllocationParams *) noexcept
{
    return DDS_MonitoringMetricSelection_initialize(self);
}

void DDS_MonitoringMetricSelection_finalize(DDS_MonitoringMetricSelection *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    DDS_String_free(self->resource_selection);
    self->resource_selection = nullptr;
    DDS_StringSeq_finalize(&self->enabled_metrics_selection);
    DDS_StringSeq_finalize(&self->disabled_metrics_selection);
}

void DDS_MonitoringMetricSelection_finalize_w_params(DDS_MonitoringMetricSelection *self,
                                                     const TypeDeallocationParams *) noexcept
{
    DDS_MonitoringMetricSelection_finalize(self);
}

int32_t DDS_MonitoringMetricSelection_copy(DDS_MonitoringMetricSelection *dst,
                                           const DDS_MonitoringMetricSelection *src) noexcept
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    if (src->resource_selection == nullptr) {
        DDS_String_free(dst->resource_selection);
        dst->resource_selection = nullptr;
    } else if (DDS_String_replace(&dst->resource_selection, src->resource_selection) == nullptr) {
        return 0;
    }
    return DDS_StringSeq_copy(&dst->enabled_metrics_selection, &src->enabled_metrics_selection) != nullptr &&
           DDS_StringSeq_copy(&dst->disabled_metrics_selection, &src->disabled_metrics_selection) != nullptr;
}

/* ---- Pool callbacks ------------------------------------------------------ */

int32_t ORX_MonitoringMetricSelectionNode_initialize(void *, void *node) noexcept
{
    MetricNode *n = (MetricNode *)node;
    memset(&n->node, 0, sizeof n->node);
    if (!DDS_MonitoringMetricSelection_initialize(&n->selection)) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Metric Selection");
        return 0;
    }
    return 1;
}

void ORX_MonitoringMetricSelectionNode_finalize(void *, void *node) noexcept
{
    DDS_MonitoringMetricSelection_finalize(&((MetricNode *)node)->selection);
}

int32_t ORX_MonitoringObservableSelectionNode_initialize(void *, void *node) noexcept
{
    ObservableNode *n = (ObservableNode *)node;
    memset(n, 0, sizeof *n);
    if (!DDS_UnsignedLongSeq_initialize(&n->selector.subscribe_observable_selector)) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Observable Selection");
        return 0;
    }
    return 1;
}

void ORX_MonitoringObservableSelectionNode_finalize(void *, void *node) noexcept
{
    ObservableNode *n = (ObservableNode *)node;
    DDS_String_free(n->selector.resource_selector);
    n->selector.resource_selector = nullptr;
    DDS_UnsignedLongSeq_finalize(&n->selector.subscribe_observable_selector);
}

/* ---- Orders ---------------------------------------------------------------- */

int ORX_MonitoringMetricSelectionNode_compare(const void *a, const void *b) noexcept
{
    DDS_MonitoringMetricSelection *x = &((MetricNode *)a)->selection;
    DDS_MonitoringMetricSelection *y = &((MetricNode *)b)->selection;
    int c = compareText(x->resource_selection, y->resource_selection);
    if (c == 0) {
        c = compareCounts(DDS_StringSeq_get_length(&x->enabled_metrics_selection),
                          DDS_StringSeq_get_length(&y->enabled_metrics_selection));
    }
    if (c == 0) {
        c = compareCounts(DDS_StringSeq_get_length(&x->disabled_metrics_selection),
                          DDS_StringSeq_get_length(&y->disabled_metrics_selection));
    }
    if (c == 0) {
        c = compareStrings(&x->enabled_metrics_selection, &y->enabled_metrics_selection);
    }
    if (c == 0) {
        c = compareStrings(&x->disabled_metrics_selection, &y->disabled_metrics_selection);
    }
    return c;
}

int ORX_Monitoring_compareObservableSelector(const DDS_Monitoring_ObservableSelector *a,
                                             const DDS_Monitoring_ObservableSelector *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    }
    int c = compareText(a->resource_selector, b->resource_selector);
    DDS_UnsignedLongSeq *x = (DDS_UnsignedLongSeq *)&a->subscribe_observable_selector;
    DDS_UnsignedLongSeq *y = (DDS_UnsignedLongSeq *)&b->subscribe_observable_selector;
    const int32_t n = DDS_UnsignedLongSeq_get_length(x);
    if (c == 0) {
        c = compareCounts(n, DDS_UnsignedLongSeq_get_length(y));
    }
    for (int32_t i = 0; c == 0 && i < n; ++i) {
        const uint32_t u = *DDS_UnsignedLongSeq_get_reference(x, i);
        const uint32_t v = *DDS_UnsignedLongSeq_get_reference(y, i);
        c = u < v ? -1 : (u > v ? 1 : 0);
    }
    return c;
}

int ORX_MonitoringObservableSelectionNode_compare(const void *a, const void *b) noexcept
{
    return ORX_Monitoring_compareObservableSelector(&((const ObservableNode *)a)->selector,
                                                    &((const ObservableNode *)b)->selector);
}

/* ---- Temporary lists ------------------------------------------------------ */

void ORX_Monitoring_clearSelectionList(VRAKInlineList *list, VRAKFastBufferPool *pool) noexcept
{
    if (list == nullptr) {
        return;
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineList_getFirst(list)) {
        VRAKInlineList_removeNodeEA(list, n);
        VRAKFastBufferPool_returnBuffer(pool, n);
    }
}

int32_t ORX_Monitoring_metricSelectionSeqToList(const DDS_MonitoringMetricSelectionSeq *seq, VRAKInlineList *list,
                                                VRAKFastBufferPool *pool) noexcept
{
    if (seq == nullptr || list == nullptr || pool == nullptr) {
        return 0;
    }
    DDS_MonitoringMetricSelectionSeq *s = (DDS_MonitoringMetricSelectionSeq *)seq;
    const int32_t n = DDS_MonitoringMetricSelectionSeq_get_length(s);
    for (int32_t i = 0; i < n; ++i) {
        MetricNode *node =
            (MetricNode *)VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (node == nullptr) {
            ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "buffer from pool");
            releaseMetricList(list, pool);
            return 0;
        }
        VRAKInlineList_addNodeToBackEA(list, &node->node);
        if (!DDS_MonitoringMetricSelection_copy(&node->selection,
                                                DDS_MonitoringMetricSelectionSeq_get_reference(s, i))) {
            ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "metric selection");
            releaseMetricList(list, pool);
            return 0;
        }
    }
    return 1;
}

int32_t ORX_Monitoring_observableSelectorSeqToList(const DDS_Monitoring_ObservableSelectorSeq *seq,
                                                   VRAKInlineList *list, VRAKFastBufferPool *pool) noexcept
{
    if (seq == nullptr || list == nullptr || pool == nullptr) {
        return 0;
    }
    DDS_Monitoring_ObservableSelectorSeq *s = (DDS_Monitoring_ObservableSelectorSeq *)seq;
    const int32_t n = DDS_Monitoring_ObservableSelectorSeq_get_length(s);
    for (int32_t i = 0; i < n; ++i) {
        ObservableNode *node =
            (ObservableNode *)VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (node == nullptr) {
            ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "buffer from pool");
            releaseObservableList(list, pool);
            return 0;
        }
        VRAKInlineList_addNodeToBackEA(list, &node->node);
        if (!copyObservable(&node->selector, DDS_Monitoring_ObservableSelectorSeq_get_reference(s, i))) {
            ORX_MONITORING_UTILS_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "observable selection");
            releaseObservableList(list, pool);
            return 0;
        }
    }
    return 1;
}

/* ---- Selector accessors ---------------------------------------------------- */

namespace zeph::monitoring::detail {
namespace {

template <class Seq, class T, int32_t (*Length)(Seq *), T *(*Reference)(Seq *, int32_t)>
T *elementOf(const void *sequence, int32_t i)
{
    Seq *seq = (Seq *)sequence;
    return seq == nullptr || i < 0 || i >= Length(seq) ? nullptr : Reference(seq, i);
}

} // namespace
} // namespace zeph::monitoring::detail

const char *ORX_Monitoring_getObservableSelectorResourceSelector(const void *sequence, int32_t i) noexcept
{
    DDS_Monitoring_ObservableSelector *e =
        elementOf<DDS_Monitoring_ObservableSelectorSeq, DDS_Monitoring_ObservableSelector,
                  DDS_Monitoring_ObservableSelectorSeq_get_length, DDS_Monitoring_ObservableSelectorSeq_get_reference>(
            sequence, i);
    return e != nullptr ? e->resource_selector : nullptr;
}

const char *ORX_Monitoring_getMetricSelectorResourceSelector(const void *sequence, int32_t i) noexcept
{
    DDS_Monitoring_MetricSelector *e =
        elementOf<DDS_Monitoring_MetricSelectorSeq, DDS_Monitoring_MetricSelector,
                  DDS_Monitoring_MetricSelectorSeq_get_length, DDS_Monitoring_MetricSelectorSeq_get_reference>(sequence,
                                                                                                               i);
    return e != nullptr ? e->resource_selector : nullptr;
}

const char *ORX_Monitoring_getLoggingGroupApplicationSelector(const void *sequence, int32_t i) noexcept
{
    DDS_Monitoring_LoggingGroup *e =
        elementOf<DDS_Monitoring_LoggingGroupSeq, DDS_Monitoring_LoggingGroup,
                  DDS_Monitoring_LoggingGroupSeq_get_length, DDS_Monitoring_LoggingGroupSeq_get_reference>(sequence, i);
    return e != nullptr ? e->application_selector : nullptr;
}

const char *ORX_Monitoring_getStringSeqElement(const void *sequence, int32_t i) noexcept
{
    DDS_String *e =
        elementOf<DDS_StringSeq, DDS_String, DDS_StringSeq_get_length, DDS_StringSeq_get_reference>(sequence, i);
    return e != nullptr ? *e : nullptr;
}

/* ---- The persisted lists -------------------------------------------------- */

int32_t ORX_MonitoringSelections_initialize(ORX_MonitoringSelections *s, void *root,
                                            const ORX_MonitoringOpaqueResourceInterface *iface) noexcept
{
    if (s == nullptr) {
        return 0;
    }
    memset(s, 0, sizeof *s);
    s->root = root;
    s->iface = iface;
    VRAKInlineList_init(&s->metric_list);
    VRAKInlineList_init(&s->observable_list);
    bool ok = DDS_MonitoringMetricSelection_initialize(&s->disable_selection) &&
              DDS_StringSeq_set_length(&s->disable_selection.disabled_metrics_selection, 1) &&
              DDS_String_replace(DDS_StringSeq_get_reference(&s->disable_selection.disabled_metrics_selection, 0),
                                 "*") != nullptr;
    ok = ok &&
         VRAKSkiplist_newDefaultAllocator(
             &s->metric_index_description,
             VRAKSkiplist_getOptimumMaximumLevel(ORX_MONITORING_METRIC_SELECTION_INDEX_SIZE), 64) &&
         VRAKSkiplist_init(&s->metric_index, &s->metric_index_description, ORX_MonitoringMetricSelectionNode_compare,
                           nullptr, 0, 0);
    ok = ok &&
         VRAKSkiplist_newDefaultAllocator(
             &s->observable_index_description,
             VRAKSkiplist_getOptimumMaximumLevel(ORX_MONITORING_OBSERVABLE_SELECTION_INDEX_SIZE), 16) &&
         VRAKSkiplist_init(&s->observable_index, &s->observable_index_description,
                           ORX_MonitoringObservableSelectionNode_compare, nullptr, 0, 0);
    if (ok) {
        s->metric_pool = newPool(
            (int32_t)sizeof(MetricNode), (int32_t)alignof(MetricNode), ORX_MonitoringMetricSelectionNode_initialize,
            ORX_MonitoringMetricSelectionNode_finalize, "struct ORX_MonitoringMetricSelectionNode");
        s->observable_pool =
            newPool((int32_t)sizeof(ObservableNode), (int32_t)alignof(ObservableNode),
                    ORX_MonitoringObservableSelectionNode_initialize, ORX_MonitoringObservableSelectionNode_finalize,
                    "struct ORX_MonitoringObservableSelectionNode");
        ok = s->metric_pool != nullptr && s->observable_pool != nullptr;
    }
    if (!ok) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "selection lists");
        ORX_MonitoringSelections_finalize(s);
        return 0;
    }
    s->initialized = 1;
    return 1;
}

void ORX_MonitoringSelections_finalize(ORX_MonitoringSelections *s) noexcept
{
    if (s == nullptr) {
        return;
    }
    if (s->metric_index.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_clearEA(&s->metric_index);
        VRAKSkiplist_finalize(&s->metric_index);
    }
    if (s->observable_index.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_clearEA(&s->observable_index);
        VRAKSkiplist_finalize(&s->observable_index);
    }
    if (s->metric_index_description.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&s->metric_index_description);
    }
    if (s->observable_index_description.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&s->observable_index_description);
    }
    if (s->metric_pool != nullptr) {
        ORX_Monitoring_clearSelectionList(&s->metric_list, s->metric_pool);
        VRAKFastBufferPool_delete(s->metric_pool);
    }
    if (s->observable_pool != nullptr) {
        ORX_Monitoring_clearSelectionList(&s->observable_list, s->observable_pool);
        VRAKFastBufferPool_delete(s->observable_pool);
    }
    DDS_MonitoringMetricSelection_finalize(&s->disable_selection);
    memset(s, 0, sizeof *s);
}

int32_t ORX_Monitoring_updateMetricSelectionListAndIndex(ORX_MonitoringSelections *s, VRAKInlineList *list) noexcept
{
    if (s == nullptr || list == nullptr || !s->initialized) {
        return 0;
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineList_getFirst(list)) {
        MetricNode *node = (MetricNode *)n;
        if (isDisableAll(&node->selection)) {
            if (selectsAll(node->selection.resource_selection)) {
                clearPersisted<MetricNode>(&s->metric_index, &s->metric_list, s->metric_pool);
            } else {
                removeSameSelector<MetricNode>(&s->metric_index, &s->metric_list, s->metric_pool,
                                               node->selection.resource_selection);
            }
        }
        VRAKInlineList_removeNodeEA(list, n);
        if (!assertNode(&s->metric_index, &s->metric_list, s->metric_pool, node, "metricSelectionNode to the index")) {
            ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Metric Selection");
            return 0;
        }
    }
    /* A disable-all at the head has nothing before it to switch off. */
    for (VRAKInlineListNode *h = VRAKInlineList_getFirst(&s->metric_list);
         h != nullptr && isDisableAll(&((MetricNode *)h)->selection); h = VRAKInlineList_getFirst(&s->metric_list)) {
        removeNode(&s->metric_index, &s->metric_list, s->metric_pool, (MetricNode *)h);
    }
    return 1;
}

int32_t ORX_Monitoring_updateObservableSelectionListAndIndex(ORX_MonitoringSelections *s, VRAKInlineList *list) noexcept
{
    if (s == nullptr || list == nullptr || !s->initialized) {
        return 0;
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineList_getFirst(list)) {
        ObservableNode *node = (ObservableNode *)n;
        if (selectsAll(node->selector.resource_selector)) {
            clearPersisted<ObservableNode>(&s->observable_index, &s->observable_list, s->observable_pool);
        } else {
            removeSameSelector<ObservableNode>(&s->observable_index, &s->observable_list, s->observable_pool,
                                               node->selector.resource_selector);
        }
        VRAKInlineList_removeNodeEA(list, n);
        if (!assertNode(&s->observable_index, &s->observable_list, s->observable_pool, node,
                        "observableSelectionNode to the index")) {
            ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Observable Selection");
            return 0;
        }
    }
    /* An empty id sequence only cancels the earlier selections. */
    VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->observable_list);
    while (n != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        ObservableNode *node = (ObservableNode *)n;
        if (DDS_UnsignedLongSeq_get_length(&node->selector.subscribe_observable_selector) == 0) {
            removeNode(&s->observable_index, &s->observable_list, s->observable_pool, node);
        }
        n = next;
    }
    return 1;
}

int32_t ORX_Monitoring_persistMetricSelection(ORX_MonitoringSelections *s, VRAKInlineList *list,
                                              int32_t isUpdate) noexcept
{
    if (s == nullptr || list == nullptr || !s->initialized) {
        return -1;
    }
    int32_t result = 1;
    filterPersistList<MetricNode>(s, list, s->metric_pool);
    if (VRAKInlineList_getSize(list) == 0) {
        result = 0;
    } else if (!isUpdate && VRAKInlineList_getSize(&s->metric_list) > 0 && !addSetMetricSelectionDisable(s, list)) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                   "Metric Selection to persist as a \"set\" command");
        result = -1;
    } else if (!ORX_Monitoring_updateMetricSelectionListAndIndex(s, list)) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                   "Metric Selection expressions to persist");
        result = -1;
    }
    releaseMetricList(list, s->metric_pool);
    return result;
}

int32_t ORX_Monitoring_persistObservableSelection(ORX_MonitoringSelections *s, VRAKInlineList *list) noexcept
{
    if (s == nullptr || list == nullptr || !s->initialized) {
        return -1;
    }
    int32_t result = 1;
    filterPersistList<ObservableNode>(s, list, s->observable_pool);
    if (VRAKInlineList_getSize(list) == 0) {
        result = 0;
    } else if (!ORX_Monitoring_updateObservableSelectionListAndIndex(s, list)) {
        ORX_MONITORING_CLASS_ERROR(__func__, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                   "Observable Selection expressions to persist");
        result = -1;
    }
    releaseObservableList(list, s->observable_pool);
    return result;
}
