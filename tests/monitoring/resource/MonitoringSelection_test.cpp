/* Metric and observable selections: metric globs against fnmatch(3), and
 * what persisting selections leaves in the persisted lists. */
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "ResourceTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/string/String.h"

namespace {

/* Every metric name of the eight classes against a table of globs: the
 * selection code's matcher agrees with the C library's fnmatch, flags 0. */
TEST(MetricGlobs, MatchAsPosixFnmatch)
{
    const char *const globs[] = {"*",
                                 "dds_*",
                                 "dds_data_writer_*_total",
                                 "*_orx_sentinel",
                                 "dds_application_process_memory_usage_*",
                                 "dds_?ata_*",
                                 "dds_[a-d]*",
                                 "dds_[!a-d]*",
                                 "dds_[]a]*",
                                 "*[0-9]*",
                                 "dds_domain_participant_udpv[46]_*",
                                 "*\\_total",
                                 "dds_topic_[",
                                 "dds_topic_[*",
                                 "*_period_ms",
                                 "dds_data_reader_*_bytes_*",
                                 "",
                                 "\\*",
                                 "*/*",
                                 "dds_*[^_]"};
    int compared = 0;
    int matched = 0;
    for (uint32_t id : {ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION, ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT,
                        ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER,
                        ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, ORX_MONITORING_RESOURCE_CLASS_ID_TYPE,
                        ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER}) {
        const ORX_MonitoringResourceClass *c = ORX_MonitoringResourceClass_find(id);
        const DDS_Monitoring_MetricInfo *info = c->get_metric_info();
        for (uint32_t i = 0; i < c->get_resource_info()->metric_count; ++i) {
            for (const char *glob : globs) {
                const bool ours = VRAKString_fnmatch(glob, info[i].name, 0) == VRAK_STRING_FNM_MATCH;
                const bool libc = fnmatch(glob, info[i].name, 0) == 0;
                EXPECT_EQ(ours, libc) << glob << " on " << info[i].name;
                ++compared;
                matched += libc ? 1 : 0;
            }
        }
    }
    EXPECT_GT(matched, 0);
    EXPECT_LT(matched, compared);
}

/* Persisting against a live tree: an application A with a participant. */
class Persisting : public restest::RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        app_ = makeRoot("A");
        participant_ = add(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, "P", app_, &entities_[0]);
        ASSERT_TRUE(ORX_MonitoringSelections_initialize(&s_, app_, &ORX_MonitoringResource_g_navigation));
        VRAKInlineList_init(&temp_);
    }
    void TearDown() override
    {
        ORX_Monitoring_clearSelectionList(&temp_, s_.metric_pool);
        ORX_MonitoringSelections_finalize(&s_);
        RegistryFixture::TearDown();
    }
    void addMetric(const char *selector, std::vector<const char *> enable, std::vector<const char *> disable)
    {
        auto *n = static_cast<ORX_MonitoringMetricSelectionNode *>(
            VRAKFastBufferPool_getBufferWithSize(s_.metric_pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
        ASSERT_NE(n, nullptr);
        DDS_String_replace(&n->selection.resource_selection, selector);
        fill(&n->selection.enabled_metrics_selection, enable);
        fill(&n->selection.disabled_metrics_selection, disable);
        VRAKInlineList_addNodeToBackEA(&temp_, &n->node);
    }
    void addObservable(const char *selector, std::vector<uint32_t> ids)
    {
        auto *n = static_cast<ORX_MonitoringObservableSelectionNode *>(
            VRAKFastBufferPool_getBufferWithSize(s_.observable_pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
        ASSERT_NE(n, nullptr);
        DDS_String_replace(&n->selector.resource_selector, selector);
        DDS_UnsignedLongSeq_set_length(&n->selector.subscribe_observable_selector, (int32_t)ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            *DDS_UnsignedLongSeq_get_reference(&n->selector.subscribe_observable_selector, (int32_t)i) = ids[i];
        }
        VRAKInlineList_addNodeToBackEA(&temp_, &n->node);
    }
    /* The persisted metric list as "selector:enabled|disabled" texts. */
    std::vector<std::string> metricList()
    {
        std::vector<std::string> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&s_.metric_list); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            DDS_MonitoringMetricSelection *sel = &((ORX_MonitoringMetricSelectionNode *)n)->selection;
            out.push_back(std::string(sel->resource_selection) + ":" + join(&sel->enabled_metrics_selection) + "|" +
                          join(&sel->disabled_metrics_selection));
        }
        EXPECT_EQ(VRAKSkiplist_getNodeCount(&s_.metric_index), (int32_t)out.size());
        return out;
    }
    std::vector<std::string> observableList()
    {
        std::vector<std::string> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&s_.observable_list); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            DDS_Monitoring_ObservableSelector *sel = &((ORX_MonitoringObservableSelectionNode *)n)->selector;
            std::string text = std::string(sel->resource_selector) + ":";
            for (int32_t i = 0; i < DDS_UnsignedLongSeq_get_length(&sel->subscribe_observable_selector); ++i) {
                text +=
                    std::to_string(*DDS_UnsignedLongSeq_get_reference(&sel->subscribe_observable_selector, i)) + ",";
            }
            out.push_back(text);
        }
        EXPECT_EQ(VRAKSkiplist_getNodeCount(&s_.observable_index), (int32_t)out.size());
        return out;
    }
    std::string guidToken(ORX_MonitoringResource *r)
    {
        char text[ORX_MONITORING_GUID_TOKEN_SIZE];
        DDS_Monitoring_GUID_toStr(r->guid, text);
        return text;
    }

    ORX_MonitoringSelections s_{};
    VRAKInlineList temp_{};
    ORX_MonitoringResource *app_ = nullptr;
    ORX_MonitoringResource *participant_ = nullptr;

private:
    static void fill(DDS_StringSeq *seq, const std::vector<const char *> &texts)
    {
        DDS_StringSeq_set_length(seq, (int32_t)texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            DDS_String_replace(DDS_StringSeq_get_reference(seq, (int32_t)i), texts[i]);
        }
    }
    static std::string join(DDS_StringSeq *seq)
    {
        std::string out;
        for (int32_t i = 0; i < DDS_StringSeq_get_length(seq); ++i) {
            out += (i > 0 ? "," : "") + std::string(*DDS_StringSeq_get_reference(seq, i));
        }
        return out;
    }
};

using Texts = std::vector<std::string>;

TEST_F(Persisting, SelectorsEndingInAGuidOrOfAnotherApplicationAreNotPersisted)
{
    addMetric(("/applications/A/domain_participants/" + guidToken(participant_)).c_str(), {"*"}, {});
    EXPECT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&temp_), 0);
    addMetric("/applications/Other/domain_participants/*", {"*"}, {});
    EXPECT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 0);
    /* a GUID inside the path must name an existing resource */
    addMetric(("/applications/A/domain_participants/" + guidToken(app_) + "/publishers/*").c_str(), {"*"}, {});
    EXPECT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 0);
    addMetric(("/applications/A/domain_participants/" + guidToken(participant_) + "/publishers/*").c_str(), {"*"}, {});
    EXPECT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    EXPECT_EQ(metricList().size(), 1u);
}

TEST_F(Persisting, SetCommandAddsDisableAllOnlyWhenSomethingWasPersisted)
{
    addMetric("//publishers/*", {"a*"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 1);
    EXPECT_EQ(metricList(), (Texts{"//publishers/*:a*|"}));

    /* a set for X on a non-empty list: disable-all for X, then X; the
     * disable-all stays since something precedes it */
    addMetric("//topics/*", {"b*"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 1);
    EXPECT_EQ(metricList(), (Texts{"//publishers/*:a*|", "//topics/*:|*", "//topics/*:b*|"}));

    /* a set for the first selector: its earlier entries go, which leaves the
     * topics' disable-all at the head, where it is dropped */
    addMetric("//publishers/*", {"c*"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 1);
    EXPECT_EQ(metricList(), (Texts{"//topics/*:b*|", "//publishers/*:|*", "//publishers/*:c*|"}));
}

TEST_F(Persisting, UpdateNeverAddsDisableAllAndEqualSelectionsMoveToTheEnd)
{
    addMetric("//publishers/*", {"a*"}, {});
    addMetric("//topics/*", {"b*"}, {"bx"});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    addMetric("//publishers/*", {"a*"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    EXPECT_EQ(metricList(), (Texts{"//topics/*:b*|bx", "//publishers/*:a*|"}));
}

TEST_F(Persisting, DisableAllOfEverythingEmptiesTheList)
{
    addMetric("//publishers/*", {"a*"}, {});
    addMetric("//topics/*", {"b*"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    addMetric("//*", {}, {"*"});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    EXPECT_EQ(metricList(), Texts{});
    /* a disable-all of one selector removes only that selector's entries */
    addMetric("//publishers/*", {"a*"}, {});
    addMetric("//topics/*", {"b*"}, {});
    addMetric("//topics/*", {}, {"*"});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 1), 1);
    EXPECT_EQ(metricList(), (Texts{"//publishers/*:a*|", "//topics/*:|*"}));
}

TEST_F(Persisting, ObservableSelectionReplacesThePreviousOneOfItsSelector)
{
    addObservable("//publishers/*", {1, 2});
    addObservable("//topics/*", {3});
    ASSERT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 1);
    addObservable("//publishers/*", {4});
    ASSERT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 1);
    EXPECT_EQ(observableList(), (Texts{"//topics/*:3,", "//publishers/*:4,"}));
    /* an empty id list cancels and disappears */
    addObservable("//topics/*", {});
    ASSERT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 1);
    EXPECT_EQ(observableList(), (Texts{"//publishers/*:4,"}));
    /* the selector of every resource replaces everything */
    addObservable("//*", {9});
    ASSERT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 1);
    EXPECT_EQ(observableList(), (Texts{"//*:9,"}));
    addObservable(("/applications/A/domain_participants/" + guidToken(participant_)).c_str(), {5});
    EXPECT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&temp_), 0);
}

TEST_F(Persisting, NewResourcesApplyThePersistedSelections)
{
    registry_->metric_selection_list = &s_.metric_list;
    registry_->observable_selection_list = &s_.observable_list;
    addMetric("//data_writers/*", {"dds_data_writer_liveliness_lost_total"}, {});
    ASSERT_EQ(ORX_Monitoring_persistMetricSelection(&s_, &temp_, 0), 1);
    const ORX_MonitoringResourceClass *writer =
        ORX_MonitoringResourceClass_find(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER);
    addObservable("//data_writers/*", {writer->get_metric_group_info()[3].group_id});
    ASSERT_EQ(ORX_Monitoring_persistObservableSelection(&s_, &temp_), 1);
    ORX_MonitoringResource *b = add(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, "B", participant_, &entities_[1]);
    ORX_MonitoringResource *w = add(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, "W", b, &entities_[2]);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&w->metric_ids), 1);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&b->metric_ids), 0);
    ASSERT_EQ(DDS_UnsignedLongSeq_get_length(&w->event_observable_group_indexes), 1);
    EXPECT_EQ(*DDS_UnsignedLongSeq_get_reference(&w->event_observable_group_indexes, 0), 3u);
    registry_->metric_selection_list = nullptr;
    registry_->observable_selection_list = nullptr;
}

TEST(SelectionOrder, ObservableSelectorsCompareNullFirstThenTextCountAndIds)
{
    DDS_Monitoring_ObservableSelector a{}, b{};
    DDS_Monitoring_ObservableSelector_initialize(&a);
    DDS_Monitoring_ObservableSelector_initialize(&b);
    EXPECT_LT(ORX_Monitoring_compareObservableSelector(nullptr, &a), 0);
    EXPECT_EQ(ORX_Monitoring_compareObservableSelector(nullptr, nullptr), 0);
    DDS_String_replace(&a.resource_selector, "x");
    DDS_String_replace(&b.resource_selector, "x");
    DDS_UnsignedLongSeq_set_length(&a.subscribe_observable_selector, 1);
    *DDS_UnsignedLongSeq_get_reference(&a.subscribe_observable_selector, 0) = 0xFFFFFFFFu;
    DDS_UnsignedLongSeq_set_length(&b.subscribe_observable_selector, 2);
    EXPECT_LT(ORX_Monitoring_compareObservableSelector(&a, &b), 0);
    DDS_UnsignedLongSeq_set_length(&b.subscribe_observable_selector, 1);
    *DDS_UnsignedLongSeq_get_reference(&b.subscribe_observable_selector, 0) = 1;
    EXPECT_GT(ORX_Monitoring_compareObservableSelector(&a, &b), 0);
    DDS_Monitoring_ObservableSelector_finalize(&a);
    DDS_Monitoring_ObservableSelector_finalize(&b);
}

TEST(SelectorAccessors, GiveTheSelectorOfElementIOrNull)
{
    DDS_Monitoring_MetricSelectorSeq metrics;
    DDS_Monitoring_MetricSelectorSeq_initialize(&metrics);
    DDS_Monitoring_MetricSelectorSeq_set_length(&metrics, 1);
    DDS_String_replace(&DDS_Monitoring_MetricSelectorSeq_get_reference(&metrics, 0)->resource_selector, "//x");
    EXPECT_STREQ(ORX_Monitoring_getMetricSelectorResourceSelector(&metrics, 0), "//x");
    EXPECT_EQ(ORX_Monitoring_getMetricSelectorResourceSelector(&metrics, 1), nullptr);
    EXPECT_EQ(ORX_Monitoring_getMetricSelectorResourceSelector(&metrics, -1), nullptr);
    EXPECT_EQ(ORX_Monitoring_getMetricSelectorResourceSelector(nullptr, 0), nullptr);
    DDS_Monitoring_MetricSelectorSeq_finalize(&metrics);
    DDS_StringSeq strings;
    DDS_StringSeq_initialize(&strings);
    DDS_StringSeq_set_length(&strings, 2);
    DDS_String_replace(DDS_StringSeq_get_reference(&strings, 1), "/applications/A");
    EXPECT_STREQ(ORX_Monitoring_getStringSeqElement(&strings, 1), "/applications/A");
    EXPECT_EQ(ORX_Monitoring_getStringSeqElement(&strings, 2), nullptr);
    DDS_StringSeq_finalize(&strings);
    DDS_Monitoring_LoggingGroupSeq groups;
    DDS_Monitoring_LoggingGroupSeq_initialize(&groups);
    EXPECT_EQ(ORX_Monitoring_getLoggingGroupApplicationSelector(&groups, 0), nullptr);
    DDS_Monitoring_LoggingGroupSeq_finalize(&groups);
    DDS_Monitoring_ObservableSelectorSeq observables;
    DDS_Monitoring_ObservableSelectorSeq_initialize(&observables);
    EXPECT_EQ(ORX_Monitoring_getObservableSelectorResourceSelector(&observables, 0), nullptr);
    DDS_Monitoring_ObservableSelectorSeq_finalize(&observables);
}

} // namespace
