/* Metric and observable selections: the records that say which metrics and
 * observables of the resources matching a resource path expression are
 * enabled, and the two persisted lists that decide what resources created
 * later publish.
 *
 * A selection list is a VRAKInlineList of nodes taken from a pool; the
 * persisted lists (ORX_MonitoringSelections) also have a VRAKSkiplist
 * index over the same nodes, and a node is in a persisted list exactly when
 * it is in its index. The lists keep the order in which selections were
 * made, oldest first. A temporary list (one command's selections) uses the
 * same nodes and pool without an index.
 *
 * Two selections are special: the resource selector ORX_MONITORING_SELECT_ALL_RESOURCES selects every
 * resource; a metric selection whose disable list is exactly one "*"
 * disables all metrics (a disable-all selection).
 *
 * Threads: the persisted lists have no lock of their own; every use after
 * creation is serialised by the caller (the monitoring class's library
 * lock). They are read when a resource is created and changed by the
 * metric and observable subscription commands.
 */
#ifndef monitoring_resource_MonitoringSelection_h
#define monitoring_resource_MonitoringSelection_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "monitoring/resource/ResourcePathExpression.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "zephc/Dds.h"

/* Sizes of the persisted indexes. */
#define ORX_MONITORING_METRIC_SELECTION_INDEX_SIZE 8192
#define ORX_MONITORING_OBSERVABLE_SELECTION_INDEX_SIZE 256
/* The resource selector of every resource. */
#define ORX_MONITORING_SELECT_ALL_RESOURCES "//*"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;

/* One metric selection of the monitoring property or of a command: the
 * resources it applies to, the metric-name globs it enables and those it
 * disables (fnmatch(3) globs, flags 0). */
struct DDS_MonitoringMetricSelection {
    char *resource_selection; /* a resource path expression; owned */
    DDS_StringSeq enabled_metrics_selection;
    DDS_StringSeq disabled_metrics_selection;
};
typedef struct DDS_MonitoringMetricSelection DDS_MonitoringMetricSelection;

ORXDllExport int32_t DDS_MonitoringMetricSelection_initialize(DDS_MonitoringMetricSelection *self) ORX_NOEXCEPT;
ORXDllExport int32_t DDS_MonitoringMetricSelection_initialize_w_params(
    DDS_MonitoringMetricSelection *self, const struct TypeAllocationParams *p) ORX_NOEXCEPT;
ORXDllExport void DDS_MonitoringMetricSelection_finalize(DDS_MonitoringMetricSelection *self) ORX_NOEXCEPT;
ORXDllExport void DDS_MonitoringMetricSelection_finalize_w_params(DDS_MonitoringMetricSelection *self,
                                                                  const struct TypeDeallocationParams *p) ORX_NOEXCEPT;
/* Deep copy; 0 on failure (dst then holds a part of the copy). */
ORXDllExport int32_t DDS_MonitoringMetricSelection_copy(DDS_MonitoringMetricSelection *dst,
                                                        const DDS_MonitoringMetricSelection *src) ORX_NOEXCEPT;

ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(DDS_MonitoringMetricSelectionSeq, DDS_MonitoringMetricSelection)
ORX_EXTERN_C_BEGIN

struct ORX_MonitoringMetricSelectionNode {
    struct VRAKInlineListNode node; /* first: the list links */
    DDS_MonitoringMetricSelection selection;
};

struct ORX_MonitoringObservableSelectionNode {
    struct VRAKInlineListNode node; /* first: the list links */
    DDS_Monitoring_ObservableSelector selector;
};

/* The persisted lists of one monitoring class, with their indexes, pools
 * and the disable-all template. */
struct ORX_MonitoringSelections {
    struct VRAKInlineList metric_list;
    struct VRAKSkiplistDescription metric_index_description;
    struct VRAKSkiplist metric_index;
    struct VRAKFastBufferPool *metric_pool;
    struct VRAKInlineList observable_list;
    struct VRAKSkiplistDescription observable_index_description;
    struct VRAKSkiplist observable_index;
    struct VRAKFastBufferPool *observable_pool;
    /* disabled_metrics_selection ["*"]; its selector is set only while a
     * disable-all selection is copied from it */
    DDS_MonitoringMetricSelection disable_selection;
    /* The tree persisted selectors are checked against: the application
     * root and the navigation of its tree. */
    void *root;
    const struct ORX_MonitoringOpaqueResourceInterface *iface;
    int32_t initialized; /* every member above is ready */
};

/* ---- Pool callbacks ------------------------------------------------------ */
ORXDllExport int32_t ORX_MonitoringMetricSelectionNode_initialize(void *param, void *node) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringMetricSelectionNode_finalize(void *param, void *node) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringObservableSelectionNode_initialize(void *param, void *node) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringObservableSelectionNode_finalize(void *param, void *node) ORX_NOEXCEPT;

/* ---- Orders of the indexes ------------------------------------------------ */
ORXDllExport int ORX_MonitoringMetricSelectionNode_compare(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int ORX_MonitoringObservableSelectionNode_compare(const void *a, const void *b) ORX_NOEXCEPT;
/* Null first; resource selectors; fewer ids first; ids as unsigned. */
ORXDllExport int ORX_Monitoring_compareObservableSelector(const DDS_Monitoring_ObservableSelector *a,
                                                          const DDS_Monitoring_ObservableSelector *b) ORX_NOEXCEPT;

/* ---- Temporary lists ------------------------------------------------------ */
/* Append a copy of every element, in order, as nodes of the pool; on
 * failure the list is cleared and 0 returned. */
ORXDllExport int32_t ORX_Monitoring_metricSelectionSeqToList(const DDS_MonitoringMetricSelectionSeq *seq,
                                                             struct VRAKInlineList *list,
                                                             struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_observableSelectorSeqToList(const DDS_Monitoring_ObservableSelectorSeq *seq,
                                                                struct VRAKInlineList *list,
                                                                struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* Returns every node to the pool, from the head, and empties the list. */
ORXDllExport void ORX_Monitoring_clearSelectionList(struct VRAKInlineList *list,
                                                    struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

/* ---- Selector accessors (element i of a sequence -> its selection text),
 * handed to the command code as callbacks; null when there is no element i. */
typedef const char *(*ORX_MonitoringSelectorAccessor)(const void *sequence, int32_t i);
ORXDllExport const char *ORX_Monitoring_getObservableSelectorResourceSelector(const void *sequence,
                                                                              int32_t i) ORX_NOEXCEPT;
ORXDllExport const char *ORX_Monitoring_getMetricSelectorResourceSelector(const void *sequence, int32_t i) ORX_NOEXCEPT;
ORXDllExport const char *ORX_Monitoring_getLoggingGroupApplicationSelector(const void *sequence,
                                                                           int32_t i) ORX_NOEXCEPT;
ORXDllExport const char *ORX_Monitoring_getStringSeqElement(const void *sequence, int32_t i) ORX_NOEXCEPT;

/* ---- The persisted lists -------------------------------------------------- */
/* Makes the lists, indexes and pools; root and iface may be set later
 * (before the first persist). 1 or 0 (the record is then finalized). */
ORXDllExport int32_t ORX_MonitoringSelections_initialize(struct ORX_MonitoringSelections *s, void *root,
                                                         const struct ORX_MonitoringOpaqueResourceInterface *iface)
    ORX_NOEXCEPT;
/* Accepts a zero-filled or half-built record. */
ORXDllExport void ORX_MonitoringSelections_finalize(struct ORX_MonitoringSelections *s) ORX_NOEXCEPT;

/* 1 when selections were persisted, 0 when none had to be, -1 on failure;
 * the temporary list is emptied in every case. A set command (isUpdate 0)
 * on a non-empty persisted list first persists a disable-all selection for
 * each of its selectors. */
ORXDllExport int32_t ORX_Monitoring_persistMetricSelection(struct ORX_MonitoringSelections *s,
                                                           struct VRAKInlineList *list, int32_t isUpdate) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_persistObservableSelection(struct ORX_MonitoringSelections *s,
                                                               struct VRAKInlineList *list) ORX_NOEXCEPT;
/* Merge a list into the persisted one (nodes move; what is left on failure
 * stays in `list`). */
ORXDllExport int32_t ORX_Monitoring_updateMetricSelectionListAndIndex(struct ORX_MonitoringSelections *s,
                                                                      struct VRAKInlineList *list) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_updateObservableSelectionListAndIndex(struct ORX_MonitoringSelections *s,
                                                                          struct VRAKInlineList *list) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_resource_MonitoringSelection_h */
