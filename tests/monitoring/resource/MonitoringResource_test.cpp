/* Monitoring resources: names, the resource GUID and concurrency index,
 * the metric-support rules, the subscription lists computed from the
 * selections, and pause and resume. */
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/hash/Hash.h"
#include "osapi/process/Host.h"
#include "ResourceTestSupport.h"

namespace {

using restest::RegistryFixture;

/* The MD5 member-id rule gives each class id from its Event member name. */
TEST(ResourceClass, IdsAreTheHashedIdsOfTheEventMembers)
{
    const uint32_t ids[] = {ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION, ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT,
                            ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER,   ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER,
                            ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC,       ORX_MONITORING_RESOURCE_CLASS_ID_TYPE,
                            ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER};
    for (uint32_t id : ids) {
        const ORX_MonitoringResourceClass *c = ORX_MonitoringResourceClass_find(id);
        ASSERT_NE(c, nullptr);
        uint8_t digest[16];
        ORXOsapiMD5_computeMD5(digest, c->member_name, strlen(c->member_name));
        const uint32_t hashed = (uint32_t)digest[0] | (uint32_t)digest[1] << 8 | (uint32_t)digest[2] << 16 |
                                ((uint32_t)digest[3] & 0x0Fu) << 24;
        EXPECT_EQ(hashed, id) << c->member_name;
        /* every label group is an event group of the class */
        for (uint32_t i = 0; i < c->label_group_count; ++i) {
            EXPECT_LT(c->label_groups[i], c->get_resource_info()->event_group_count) << c->member_name;
        }
    }
    EXPECT_STREQ(ORX_Monitoring_resourceClassIdToPathName(0x12345678u), "unknown");
    EXPECT_STREQ(ORX_Monitoring_resourceClassIdToPathName(ORX_MONITORING_RESOURCE_CLASS_ID_TYPE), "types");
}

TEST(ResourceNames, RootNameWithAndWithoutApplicationName)
{
    char buffer[ORX_MONITORING_RESOURCE_FQN_SIZE];
    ASSERT_TRUE(ORX_MonitoringResource_getRootResourceName(buffer, "A"));
    EXPECT_STREQ(buffer, "A");

    ASSERT_TRUE(ORX_MonitoringResource_getRootResourceName(buffer, nullptr));
    char host[256];
    ASSERT_EQ(ORXOsapiHost_getHostName(host, sizeof host), 0);
    const std::string name(buffer);
    const std::string prefix = std::string(host) + ":" + std::to_string(ORXOsapiProcess_getId()) + ":";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string words = name.substr(prefix.size());
    EXPECT_EQ(fnmatch("0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F],"
                      "0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F],"
                      "0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]",
                      words.c_str(), 0),
              0)
        << words;
    /* a fresh UUID each time */
    char again[ORX_MONITORING_RESOURCE_FQN_SIZE];
    ASSERT_TRUE(ORX_MonitoringResource_getRootResourceName(again, nullptr));
    EXPECT_STRNE(buffer, again);

    const std::string tooLong(ORX_MONITORING_RESOURCE_FQN_SIZE, 'x');
    logtest::ScopedSilence quiet;
    EXPECT_FALSE(ORX_MonitoringResource_getRootResourceName(buffer, tooLong.c_str()));
}

TEST_F(RegistryFixture, FullyQualifiedNameGuidAndConcurrencyIndex)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ASSERT_NE(app, nullptr);
    ORX_MonitoringResource *p = add(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, "P", app, &entities_[0]);
    ORX_MonitoringResource *b = add(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, "B", p, &entities_[1]);
    const uint8_t user[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC2};
    ORX_MonitoringResource *w = add(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, "W", b, &entities_[2], user);
    ASSERT_NE(w, nullptr);

    char fqn[ORX_MONITORING_RESOURCE_FQN_SIZE] = {0};
    const size_t n = ORX_MonitoringResource_getFullyQualifiedNameI(fqn, sizeof fqn, b, user, "W",
                                                                   ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER);
    const std::string expected = "/applications/A/domain_participants/P/publishers/B/data_writers/W";
    EXPECT_EQ(fqn, expected);
    EXPECT_EQ(n, expected.size());

    /* MD5 over user GUID, the entity pointer's 8 bytes and the name */
    std::vector<uint8_t> input(user, user + 16);
    const uint64_t pointer = (uint64_t)(uintptr_t)&entities_[2];
    const uint8_t *pb = (const uint8_t *)&pointer;
    input.insert(input.end(), pb, pb + 8);
    input.insert(input.end(), expected.begin(), expected.end());
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, input.data(), input.size());
    EXPECT_EQ(memcmp(w->guid, digest, 16), 0);
    EXPECT_EQ(memcmp(w->user_resource_guid, user, 16), 0);
    EXPECT_EQ(memcmp(w->owner_guid, b->guid, 16), 0);
    EXPECT_EQ(w->concurrency_index, ((uint32_t)digest[0] + digest[1] + digest[2] + digest[3]) % 4u);
    EXPECT_EQ(app->concurrency_index, 0u);

    /* without entity or user GUID only the name is hashed */
    ORXOsapiMD5_computeMD5(digest, "/applications/A", strlen("/applications/A"));
    EXPECT_EQ(memcmp(app->guid, digest, 16), 0);
}

TEST_F(RegistryFixture, UnnamedEntityIsNamedAfterItsUserGuid)
{
    ORX_MonitoringResource *app = makeRoot("A");
    const uint8_t user[16] = {0xAB, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0x01, 0xC1};
    ORX_MonitoringResource *p = add(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, "", app, &entities_[0], user);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "0xAB000001,0x00000002,0x00000003:0x000001C1");
    ORX_MonitoringResource *t = add(ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, "T", p, &entities_[1]);
    char fqn[ORX_MONITORING_RESOURCE_FQN_SIZE] = {0};
    ORX_MonitoringResource_getFullyQualifiedNameI(fqn, sizeof fqn, p, nullptr, "T", t->class_id);
    EXPECT_STREQ(fqn, "/applications/A/domain_participants/0xAB000001,0x00000002,0x00000003:0x000001C1/topics/T");
}

TEST(ResourceNames, NameThatDoesNotFitFails)
{
    logtest::ScopedSilence quiet;
    char small[24] = {0};
    EXPECT_EQ(ORX_MonitoringResource_getFullyQualifiedNameI(small, sizeof small, nullptr, nullptr, "A-long-name",
                                                            ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION),
              0u);
}

/* ---- Metric support, one row per rule ---------------------------------- */

struct SupportCase {
    uint32_t classId;
    int32_t flag1;
    int32_t flag2;
    const char *metric;
    bool supported;
};

class MetricSupport : public ::testing::TestWithParam<SupportCase> {};

TEST_P(MetricSupport, FollowsTheClassRules)
{
    const SupportCase &c = GetParam();
    const ORX_MonitoringMetricSupportContext context{c.classId, c.flag1, c.flag2};
    const DDS_Monitoring_MetricInfo info{c.metric, 1, 0, 0};
    EXPECT_EQ(ORX_MonitoringResource_isMetricSupported(&context, &info) != 0, c.supported) << c.metric;
}

using restest::APP;
using restest::PART;

INSTANTIATE_TEST_SUITE_P(
    Rules, MetricSupport,
    ::testing::Values(SupportCase{APP, 1, 0, "dds_application_process_memory_usage_resident_memory_bytes", true},
                      SupportCase{APP, 0, 0, "dds_application_process_memory_usage_virtual_memory_bytes", false},
                      SupportCase{APP, 1, 0, "dds_application_host_resources_cpu_cores", false},
                      SupportCase{APP, 1, 0, "dds_application_host_uptime_sec", false},
                      SupportCase{APP, 1, 0, "dds_application_process_cpu_usage_percent_mean", false},
                      SupportCase{APP, 1, 0, "dds_application_process_network_usage_in_net_bytes_max", false},
                      SupportCase{APP, 1, 0, "dds_application_process_uptime_sec", false},
                      SupportCase{APP, 1, 0, "dds_application_logging_orx_sentinel", true},
                      SupportCase{PART, 1, 0, "dds_domain_participant_udpv4_usage_in_net_bytes_mean", true},
                      SupportCase{PART, 0, 1, "dds_domain_participant_udpv4_usage_in_net_bytes_mean", false},
                      SupportCase{PART, 0, 1, "dds_domain_participant_udpv6_usage_out_net_pkts_max", true},
                      SupportCase{PART, 1, 0, "dds_domain_participant_udpv6_usage_out_net_pkts_max", false},
                      SupportCase{PART, 1, 1, "dds_domain_participant_send_samples_per_s_mean", false},
                      SupportCase{PART, 1, 1, "dds_domain_participant_receive_bytes_per_s_max", false},
                      SupportCase{PART, 0, 0, "dds_domain_participant_dds_guid_orx_sentinel", true},
                      SupportCase{ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, 0, 0, "dds_data_writer_host_x", true},
                      SupportCase{APP, 1, 0, "short", true}));

TEST(ProcessMemory, ResidentAndVirtualSizeFromProc)
{
    DDS_Monitoring_ProcessMemoryUtilization usage{};
    ASSERT_TRUE(ORX_MonitoringResource_getProcessMemoryUsage(&usage));
    FILE *f = fopen("/proc/self/statm", "r");
    ASSERT_NE(f, nullptr);
    unsigned long long pagesVirtual = 0, pagesResident = 0;
    ASSERT_EQ(fscanf(f, "%llu %llu", &pagesVirtual, &pagesResident), 2);
    fclose(f);
    const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    EXPECT_GT(usage.resident_memory_bytes, 0u);
    EXPECT_GE(usage.virtual_memory_bytes, usage.resident_memory_bytes);
    /* the two reads are moments apart: within 64 MiB of each other */
    EXPECT_NEAR((double)usage.virtual_memory_bytes, (double)(pagesVirtual * page), 64.0 * 1024 * 1024);
    EXPECT_NEAR((double)usage.resident_memory_bytes, (double)(pagesResident * page), 64.0 * 1024 * 1024);
}

/* ---- Subscriptions from selections ---------------------------------------- */

/* Builds metric selection nodes (outside any pool) for one test. */
class SelectionList {
public:
    SelectionList() { VRAKInlineList_init(&list); }
    ~SelectionList()
    {
        for (ORX_MonitoringMetricSelectionNode *n : nodes) {
            DDS_MonitoringMetricSelection_finalize(&n->selection);
            delete n;
        }
    }
    void add(const char *selector, std::vector<const char *> enable, std::vector<const char *> disable)
    {
        auto *n = new ORX_MonitoringMetricSelectionNode{};
        DDS_MonitoringMetricSelection_initialize(&n->selection);
        DDS_String_replace(&n->selection.resource_selection, selector);
        fill(&n->selection.enabled_metrics_selection, enable);
        fill(&n->selection.disabled_metrics_selection, disable);
        VRAKInlineList_addNodeToBackEA(&list, &n->node);
        nodes.push_back(n);
    }
    VRAKInlineList list;

private:
    static void fill(DDS_StringSeq *seq, const std::vector<const char *> &texts)
    {
        DDS_StringSeq_set_length(seq, (int32_t)texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            DDS_String_replace(DDS_StringSeq_get_reference(seq, (int32_t)i), texts[i]);
        }
    }
    std::vector<ORX_MonitoringMetricSelectionNode *> nodes;
};

std::vector<std::string> enabledNames(ORX_MonitoringResource *r)
{
    const DDS_Monitoring_MetricInfo *info = ORX_MonitoringResourceClass_find(r->class_id)->get_metric_info();
    std::vector<std::string> names;
    for (int32_t i = 0; i < DDS_UnsignedLongSeq_get_length(&r->metric_info_indexes); ++i) {
        names.push_back(info[*DDS_UnsignedLongSeq_get_reference(&r->metric_info_indexes, i)].name);
    }
    return names;
}

bool has(const std::vector<std::string> &v, const std::string &x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool hasValue(DDS_UnsignedLongSeq *seq, uint32_t value)
{
    for (int32_t i = 0; i < DDS_UnsignedLongSeq_get_length(seq); ++i) {
        if (*DDS_UnsignedLongSeq_get_reference(seq, i) == value) {
            return true;
        }
    }
    return false;
}

TEST_F(RegistryFixture, EnableAllThenDisableOneAndLaterEntriesOverride)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *b = add(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, "B", p, &entities_[1]);
    ORX_MonitoringResource *w = add(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, "W", b, &entities_[2]);
    ASSERT_NE(w, nullptr);
    SelectionList sel;
    sel.add("//data_writers/*", {"*"}, {"dds_data_writer_liveliness_lost_total"});
    sel.add("/applications/A//W", {}, {"dds_data_writer_deadline_*"});
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(w, &poster_, &sel.list, app, 0));
    const std::vector<std::string> names = enabledNames(w);
    EXPECT_FALSE(names.empty());
    EXPECT_FALSE(has(names, "dds_data_writer_liveliness_lost_total"));
    EXPECT_FALSE(has(names, "dds_data_writer_deadline_missed_total"));
    EXPECT_TRUE(has(names, "dds_data_writer_publication_matched_total"));
    /* sentinels of groups give no id; ids are those of the enabled non-sentinel rows */
    EXPECT_LT(DDS_UnsignedLongSeq_get_length(&w->metric_ids), (int32_t)names.size());
    EXPECT_EQ(executor_.count("change"), 1);
    EXPECT_EQ(w->paused_count, 0);

    /* an update on top of the current selection, then a set from empty */
    SelectionList again;
    again.add("//*", {"dds_data_writer_liveliness_lost_total"}, {});
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(w, &poster_, &again.list, app, 1));
    EXPECT_TRUE(has(enabledNames(w), "dds_data_writer_publication_matched_total"));
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(w, &poster_, &again.list, app, 0));
    EXPECT_EQ(enabledNames(w), std::vector<std::string>{"dds_data_writer_liveliness_lost_total"});
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&w->metric_ids), 1);
}

TEST_F(RegistryFixture, EnabledMetricsAreThoseFnmatchSelects)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *t = add(ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, "T", p, &entities_[1]);
    ASSERT_NE(t, nullptr);
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(t->class_id);
    const DDS_Monitoring_MetricInfo *info = cls->get_metric_info();
    for (const char *glob : {"*", "dds_topic_*_total", "*[0-9]*", "dds_topic_[a-m]*", "*_orx_sentinel", "x*"}) {
        SelectionList sel;
        sel.add("//topics/T", {glob}, {});
        ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(t, &poster_, &sel.list, app, 0));
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < cls->get_resource_info()->metric_count; ++i) {
            if (fnmatch(glob, info[i].name, 0) == 0) {
                expected.push_back(info[i].name);
            }
        }
        std::vector<std::string> got = enabledNames(t);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << glob;
    }
}

TEST_F(RegistryFixture, ApplicationNeverEnablesHostCpuNetworkOrUptimeAndSaysSo)
{
    ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_ERROR | ORX_LOG_BIT_LOCAL);
    ORX_MonitoringResource *app = makeRoot("A");
    SelectionList sel;
    sel.add("//*", {"*"}, {});
    logtest::ScopedCapture capture;
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(app, &poster_, &sel.list, app, 0));
    const std::vector<std::string> names = enabledNames(app);
    EXPECT_TRUE(has(names, "dds_application_process_memory_usage_resident_memory_bytes"));
    EXPECT_TRUE(has(names, "dds_application_process_memory_usage_virtual_memory_bytes"));
    for (const std::string &n : names) {
        EXPECT_NE(n.rfind("dds_application_host", 0), 0u) << n;
        EXPECT_NE(n.rfind("dds_application_process_cpu_usage_percent", 0), 0u) << n;
        EXPECT_NE(n.rfind("dds_application_process_network_usage", 0), 0u) << n;
    }
    EXPECT_TRUE(logtest::logged("Metric 'dds_application_host_uptime_sec' is not supported for resource 'A', so it "
                                "won't be enabled."));
}

TEST_F(RegistryFixture, LabelGroupsWithoutSelectionAndSentinelsOnlyWithTheEnvironment)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ASSERT_NE(p, nullptr);
    /* participant labels 0, 1, 3, 2 in that order, nothing else */
    ASSERT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_metric_group_indexes), 4);
    const uint32_t labels[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(*DDS_UnsignedLongSeq_get_reference(&p->event_metric_group_indexes, i), labels[i]);
    }
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->metric_ids), 0);

    /* enabling a sentinel gives neither id nor group unless the registry was
     * made with the environment variable */
    SelectionList sel;
    sel.add("//*", {"dds_domain_participant_qos_property_orx_sentinel"}, {});
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(p, &poster_, &sel.list, app, 0));
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->metric_ids), 0);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_metric_group_indexes), 4);
    registry_->observables_in_configuration = 1;
    ASSERT_TRUE(ORX_MonitoringResource_modifyMetricSelection(p, &poster_, &sel.list, app, 0));
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->metric_ids), 0);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_metric_group_indexes), 5);
}

TEST_F(RegistryFixture, ObservableSelectionSubscribesGroupsByIdAndMergesSendList)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(PART);
    const uint32_t groupId = cls->get_metric_group_info()[6].group_id; /* an event group beyond the labels */
    ORX_MonitoringObservableSelectionNode node{};
    ORX_MonitoringObservableSelectionNode_initialize(nullptr, &node);
    DDS_String_replace(&node.selector.resource_selector, "//domain_participants/*");
    DDS_UnsignedLongSeq_set_length(&node.selector.subscribe_observable_selector, 2);
    *DDS_UnsignedLongSeq_get_reference(&node.selector.subscribe_observable_selector, 0) = groupId;
    *DDS_UnsignedLongSeq_get_reference(&node.selector.subscribe_observable_selector, 1) =
        cls->get_metric_group_info()[0].group_id; /* a label: no duplicate in the send list */
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    VRAKInlineList_addNodeToBackEA(&list, &node.node);
    ASSERT_TRUE(ORX_MonitoringResource_modifyObservableSelection(p, &poster_, &list, app));
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_observable_group_indexes), 2);
    EXPECT_TRUE(hasValue(&p->event_group_send_indexes, 6));
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_group_send_indexes), 5);
    /* a new selection replaces the previous subscription */
    VRAKInlineList empty;
    VRAKInlineList_init(&empty);
    ASSERT_TRUE(ORX_MonitoringResource_modifyObservableSelection(p, &poster_, &empty, app));
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_observable_group_indexes), 0);
    EXPECT_EQ(DDS_UnsignedLongSeq_get_length(&p->event_group_send_indexes), 4);
    ORX_MonitoringObservableSelectionNode_finalize(nullptr, &node);
}

TEST_F(RegistryFixture, PausesNestAndResumeAlwaysPostsASnapshot)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ASSERT_TRUE(ORX_MonitoringResource_pauseMetrics(app));
    ASSERT_TRUE(ORX_MonitoringResource_pauseMetrics(app));
    EXPECT_EQ(locks_.taken.load(), 2);
    EXPECT_EQ(locks_.held.load(), 0);
    ASSERT_TRUE(ORX_MonitoringResource_resumeMetrics(app, &poster_));
    EXPECT_EQ(app->paused_count, 1);
    ASSERT_TRUE(ORX_MonitoringResource_resumeMetrics(app, &poster_));
    ASSERT_TRUE(ORX_MonitoringResource_resumeMetrics(app, &poster_));
    EXPECT_EQ(app->paused_count, 0);
    EXPECT_EQ(executor_.count("snapshot"), 3);

    /* a failed post still resumes, and is reported */
    logtest::ScopedSilence quiet;
    executor_.failKind = "snapshot";
    ASSERT_TRUE(ORX_MonitoringResource_pauseMetrics(app));
    EXPECT_FALSE(ORX_MonitoringResource_resumeMetrics(app, &poster_));
    EXPECT_EQ(app->paused_count, 0);
}

TEST_F(RegistryFixture, LockRefusesTheSameOwnerTwice)
{
    ORX_MonitoringResource *app = makeRoot("A");
    logtest::ScopedSilence quiet;
    ASSERT_TRUE(ORX_MonitoringResource_lock(app, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC));
    EXPECT_FALSE(ORX_MonitoringResource_lock(app, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC));
    ASSERT_TRUE(ORX_MonitoringResource_lock(app, ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND));
    EXPECT_EQ(app->lock_count, 2u);
    /* a lock by the command dispatcher does not hold a pause back */
    ORX_MonitoringResource_unlock(app, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
    ASSERT_TRUE(ORX_MonitoringResource_pauseMetrics(app));
    ORX_MonitoringResource_unlock(app, ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND);
    EXPECT_EQ(app->lock_count, 0u);
    EXPECT_EQ(app->lock_owners, 0u);
}

} // namespace
