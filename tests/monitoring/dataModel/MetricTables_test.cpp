/* The metric and resource tables of the eight resource classes: the
 * counts, every id recomputed at run time from its text, the series and
 * sentinel rules over every row, the edge cases worth naming, and the
 * metric numbers the core passes to its monitoring hook. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/TypeTableSupport.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "support/GeneratedFixtureType.h"

namespace {

using typetables::hashedId;

/* A class's tables with the group names of its lists. */
struct MetricClass {
    const char *type;
    const char *className;
    const DDS_Monitoring_ResourceInfo *(*resource)();
    const DDS_Monitoring_MetricGroupInfo *(*groups)();
    const DDS_Monitoring_MetricInfo *(*metrics)();
    std::vector<std::string> groupNames;
    /* "KIND T" of each group, as its list gives it. */
    std::vector<std::string> groupValues;

    const DDS_Monitoring_MetricInfo *begin() const { return metrics(); }
    const DDS_Monitoring_MetricInfo *end() const { return metrics() + resource()->metric_count; }
    uint32_t groupCount() const { return resource()->event_group_count + resource()->periodic_group_count; }
    std::vector<const DDS_Monitoring_MetricInfo *> rowsOf(const std::string &group) const
    {
        std::vector<const DDS_Monitoring_MetricInfo *> out;
        for (const DDS_Monitoring_MetricInfo &m : *this) {
            if (groupNames.at(m.group_index) == group) out.push_back(&m);
        }
        return out;
    }
    uint32_t indexOf(const std::string &group) const
    {
        for (uint32_t i = 0; i < groupNames.size(); ++i) {
            if (groupNames[i] == group) return i;
        }
        ADD_FAILURE() << "no group " << group;
        return 0;
    }
};

#define METRIC_GROUP_NAME(G, KIND, T) #G,
#define METRIC_GROUP_VALUE(G, KIND, T) #KIND " " #T,
#define METRIC_CLASS_ENTRY(NAME, CLASS)                                                                                \
    {#NAME,                                                                                                            \
     CLASS,                                                                                                            \
     &DDS_Monitoring_##NAME##_get_resource_info,                                                                       \
     &DDS_Monitoring_##NAME##_get_metric_group_info,                                                                   \
     &DDS_Monitoring_##NAME##_get_metric_info,                                                                         \
     {DDS_Monitoring_##NAME##_EVENT_GROUPS(METRIC_GROUP_NAME)                                                          \
          DDS_Monitoring_##NAME##_PERIODIC_GROUPS(METRIC_GROUP_NAME)},                                                 \
     {DDS_Monitoring_##NAME##_EVENT_GROUPS(METRIC_GROUP_VALUE)                                                         \
          DDS_Monitoring_##NAME##_PERIODIC_GROUPS(METRIC_GROUP_VALUE)}},

const std::vector<MetricClass> &metricClasses()
{
    static const std::vector<MetricClass> all = {DDS_Monitoring_RESOURCE_CLASSES(METRIC_CLASS_ENTRY)};
    return all;
}

const MetricClass &metricClass(const char *type)
{
    for (const MetricClass &c : metricClasses()) {
        if (strcmp(c.type, type) == 0) return c;
    }
    static const MetricClass none = {};
    ADD_FAILURE() << "no class " << type;
    return none;
}

std::string baseOf(const std::string &group)
{
    const size_t n = group.size();
    if (n > 2 && group[n - 2] == '_' && (group[n - 1] == '1' || group[n - 1] == '2')) return group.substr(0, n - 2);
    return group;
}

bool isSentinel(const DDS_Monitoring_MetricInfo &m)
{
    const size_t n = strlen(m.name);
    return n > 13 && strcmp(m.name + n - 13, "_orx_sentinel") == 0;
}

/* Periodic groups, event groups, metrics, sentinels and value metrics. */
TEST(MetricTables, ResourceInfoCountsEveryClass)
{
    struct Case {
        const char *type;
        uint32_t periodic, event, metrics, sentinels;
    };
    const Case cases[] = {{"RegisteredType", 0, 5, 5, 5},  {"Topic", 0, 20, 19, 18},      {"DataWriter", 8, 47, 97, 38},
                          {"Publisher", 0, 9, 8, 8},       {"DataReader", 6, 45, 93, 35}, {"Subscriber", 0, 7, 7, 7},
                          {"Participant", 39, 40, 97, 32}, {"Application", 34, 7, 61, 4}};
    uint32_t rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const MetricClass &mc = metricClass(c.type);
        const DDS_Monitoring_ResourceInfo *r = mc.resource();
        EXPECT_EQ(r->periodic_group_count, c.periodic);
        EXPECT_EQ(r->event_group_count, c.event);
        EXPECT_EQ(r->metric_count, c.metrics);
        EXPECT_EQ(mc.groupNames.size(), (size_t)(c.periodic + c.event));
        uint32_t sentinels = 0;
        for (const DDS_Monitoring_MetricInfo &m : mc) sentinels += isSentinel(m) ? 1u : 0u;
        EXPECT_EQ(sentinels, c.sentinels);
        rows += r->metric_count;
        /* The record is the first word of three, in this order. */
        const uint32_t *words = reinterpret_cast<const uint32_t *>(r);
        EXPECT_EQ(words[0], c.periodic);
        EXPECT_EQ(words[2], c.metrics);
    }
    EXPECT_EQ(rows, 387u);
}

/* The ids the tables were compiled with, against the run-time MD5. */
TEST(MetricTables, GroupAndSentinelIdsAreTheHashesOfTheirTexts)
{
    for (const MetricClass &c : metricClasses()) {
        SCOPED_TRACE(c.type);
        const DDS_Monitoring_MetricGroupInfo *groups = c.groups();
        for (uint32_t i = 0; i < c.groupCount(); ++i) {
            EXPECT_EQ(groups[i].group_id, hashedId(c.groupNames[i].c_str())) << c.groupNames[i];
        }
        for (const DDS_Monitoring_MetricInfo &m : c) {
            if (!isSentinel(m)) continue;
            const std::string base = baseOf(c.groupNames.at(m.group_index));
            const std::string path = std::string(c.className) + "_" + base + "_orx_sentinel";
            EXPECT_EQ(std::string(m.name), "dds_" + path);
            EXPECT_EQ(m.metric_id, hashedId(path.c_str())) << m.name;
        }
    }
    EXPECT_EQ(metricClass("Topic").groups()[14].group_id, hashedId("qos_resource_limits_1"));
}

/* Rows in ascending group order, kinds by the group's table half, one
 * name and one id per metric of a class, and the series and sentinel
 * rules over every group. */
TEST(MetricTables, EveryRowFollowsTheSeriesAndSentinelRules)
{
    for (const MetricClass &c : metricClasses()) {
        SCOPED_TRACE(c.type);
        const uint32_t events = c.resource()->event_group_count;
        uint32_t previous = 0;
        std::set<std::string> names;
        std::set<uint32_t> ids;
        for (const DDS_Monitoring_MetricInfo &m : c) {
            ASSERT_LT(m.group_index, c.groupCount()) << m.name;
            EXPECT_GE(m.group_index, previous) << m.name;
            previous = m.group_index;
            EXPECT_EQ(m.kind,
                      m.group_index < events ? DDS_MONITORING_METRIC_KIND_EVENT : DDS_MONITORING_METRIC_KIND_PERIODIC)
                << m.name;
            EXPECT_TRUE(names.insert(m.name).second) << m.name;
            EXPECT_TRUE(ids.insert(m.metric_id).second) << m.name;
        }
        for (uint32_t g = 0; g < c.groupCount(); ++g) {
            const std::string &group = c.groupNames[g];
            const bool lastOfSeries =
                g + 1 == c.groupCount() || baseOf(c.groupNames[g + 1]) != baseOf(group) || (g + 1 == events);
            const auto rows = c.rowsOf(group);
            uint32_t sentinels = 0;
            for (const auto *m : rows) sentinels += isSentinel(*m) ? 1u : 0u;
            SCOPED_TRACE(group);
            if (!lastOfSeries) {
                EXPECT_TRUE(rows.empty()) << "only the last member of a series carries metrics";
                continue;
            }
            EXPECT_TRUE(sentinels == 0 || rows.size() == 1) << "no group carries both kinds";
            if (g >= events) {
                EXPECT_FALSE(rows.empty()) << "a periodic group outside a series or last in it carries values";
                EXPECT_EQ(sentinels, 0u);
            } else if (group == "resource_update" || group == "resource_registry") {
                EXPECT_TRUE(rows.empty());
            } else {
                EXPECT_FALSE(rows.empty()) << "every other event group carries a sentinel or values";
            }
        }
    }
}

TEST(MetricTables, EdgeCasesOfTheTables)
{
    const MetricClass &topic = metricClass("Topic");
    EXPECT_TRUE(topic.rowsOf("qos_resource_limits").empty());
    ASSERT_EQ(topic.rowsOf("qos_resource_limits_1").size(), 1u);
    EXPECT_STREQ(topic.rowsOf("qos_resource_limits_1")[0]->name, "dds_topic_qos_resource_limits_orx_sentinel");

    /* Value metrics: name, group, id of the path text. */
    struct Case {
        const char *type;
        const char *name;
        const char *group;
        const char *path;
    };
    const Case cases[] = {
        {"Topic", "dds_topic_inconsistent_total", "status_inconsistent_topic",
         "topic_status_inconsistent_topic_total_count"},
        {"DataWriter", "dds_data_writer_publication_matched_total", "status_publication_matched_1",
         "data_writer_status_publication_matched_total_count"},
        {"DataWriter", "dds_data_writer_publication_matched_current_count", "status_publication_matched_1",
         "data_writer_status_publication_matched_current_count"},
        {"DataWriter", "dds_data_writer_publication_matched_current_count_peak", "status_publication_matched_1",
         "data_writer_status_publication_matched_current_count_peak"},
        {"DataWriter", "dds_data_writer_protocol_first_available_sequence_number_high", "status_protocol_2",
         "data_writer_status_protocol_first_available_sequence_number_high"},
        {"DataWriter", "dds_data_writer_protocol_filtered_samples_bytes_total", "status_protocol_2",
         "data_writer_status_protocol_filtered_sample_bytes"},
        {"DataReader", "dds_data_reader_cache_old_source_ts_dropped_samples_total", "status_cache_2",
         "data_reader_status_cache_old_source_timestamp_dropped_sample_count"},
        {"Participant", "dds_domain_participant_send_samples_per_s_mean", "send_samples_per_s_2",
         "domain_participant_send_samples_per_s_mean"},
        {"Application", "dds_application_host_uptime_sec", "host_utilization_uptime_sec",
         "application_host_utilization_uptime_sec"},
        {"Application", "dds_application_host_resources_memory_bytes", "host_resources",
         "application_host_resources_memory_bytes"},
        {"Application", "dds_application_process_memory_usage_virtual_memory_bytes", "process_utilization_memory_usage",
         "application_process_utilization_memory_usage_virtual_memory_bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MetricClass &mc = metricClass(c.type);
        const DDS_Monitoring_MetricInfo *row = nullptr;
        for (const DDS_Monitoring_MetricInfo &m : mc) row = strcmp(m.name, c.name) == 0 ? &m : row;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->group_index, mc.indexOf(c.group));
        EXPECT_EQ(row->metric_id, hashedId(c.path));
    }
    EXPECT_EQ(hashedId("topic_status_inconsistent_topic_total_count"), 0x0806207u);

    const MetricClass &writer = metricClass("DataWriter");
    EXPECT_EQ(writer.indexOf("status_publication_matched"), 4u);
    EXPECT_TRUE(writer.rowsOf("status_publication_matched").empty());
    EXPECT_EQ(writer.rowsOf("status_publication_matched_1").size(), 3u);
    /* After the trust_info sentinel: 8 cache, 36 protocol, 7 reliable-cache
     * metrics, in this order. */
    const DDS_Monitoring_MetricInfo *w = writer.begin();
    uint32_t i = 0;
    while (strcmp(w[i].name, "dds_data_writer_trust_info_orx_sentinel") != 0) ++i;
    EXPECT_EQ(w[i].group_index, 46u);
    EXPECT_EQ(writer.end() - (w + i + 1), 8 + 36 + 7);
    EXPECT_STREQ(w[i + 1].name, "dds_data_writer_cache_samples_peak");
    EXPECT_STREQ(w[i + 9].name, "dds_data_writer_protocol_pushed_samples_total");
    EXPECT_STREQ(w[i + 45].name, "dds_data_writer_reliable_cache_empty_total");
    EXPECT_STREQ(w[96].name, "dds_data_writer_reliable_cache_replaced_unack_samples_total");

    const MetricClass &app = metricClass("Application");
    EXPECT_TRUE(app.rowsOf("resource_update").empty());
    EXPECT_TRUE(app.rowsOf("resource_registry").empty());
}

/* Each of the participant's 13 statistics series gives five metrics in the
 * order period_ms, count, mean, min, max from its last member. */
TEST(MetricTables, ParticipantStatisticsSeries)
{
    const MetricClass &p = metricClass("Participant");
    const uint32_t events = p.resource()->event_group_count;
    const char *const fields[] = {"period_ms", "count", "mean", "min", "max"};
    for (uint32_t g = events; g < p.groupCount(); g += 3) {
        const std::string base = p.groupNames[g];
        SCOPED_TRACE(base);
        EXPECT_EQ(p.groupNames[g + 1], base + "_1");
        EXPECT_EQ(p.groupNames[g + 2], base + "_2");
        EXPECT_TRUE(p.rowsOf(base).empty());
        EXPECT_TRUE(p.rowsOf(base + "_1").empty());
        const auto rows = p.rowsOf(base + "_2");
        ASSERT_EQ(rows.size(), 5u);
        for (size_t f = 0; f < 5; ++f) {
            EXPECT_EQ(std::string(rows[f]->name), "dds_domain_participant_" + base + "_" + fields[f]);
            EXPECT_EQ(rows[f]->metric_id, hashedId(("domain_participant_" + base + "_" + fields[f]).c_str()));
        }
    }
    /* A selection of every name beginning with the UDPv4 usage stem. */
    std::set<uint32_t> groups;
    uint32_t selected = 0;
    for (const DDS_Monitoring_MetricInfo &m : p) {
        if (strncmp(m.name, "dds_domain_participant_udpv4_usage_", 35) != 0) continue;
        ++selected;
        groups.insert(m.group_index);
    }
    EXPECT_EQ(selected, 20u);
    EXPECT_EQ(groups.size(), 4u);
}

/* Every metric number the core passes to its monitoring hook names an
 * event group of its class that carries metrics. Numbers that the core
 * keeps in its sources' own constants are written here as they stand
 * there (PsLocalEndpointProperty.cpp, PsEndpointPropertyCopy.cpp,
 * PsContentFilterChange.cpp). */
TEST(MetricTables, EveryNumberTheCorePushesNamesAGroupOfItsClass)
{
    struct Case {
        uint32_t classId;
        int32_t metric;
        const char *group;
    };
    const Case cases[] = {
        {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_INCONSISTENT_TOPIC_STATUS, "status_inconsistent_topic"},
        {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_TOPIC_DATA, "qos_topic_data"},
        {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_DEADLINE, "qos_deadline"},
        {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_LATENCY_BUDGET, "qos_latency_budget"},
        {PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_LIFESPAN, "qos_lifespan"},
        {PRES_MONITORING_WRITER_CLASS_CODE, PRES_MONITORING_METRIC_LIVELINESS_LOST, "status_liveliness_lost"},
        {PRES_MONITORING_WRITER_CLASS_CODE, PRES_MONITORING_METRIC_OFFERED_DEADLINE_MISSED,
         "status_offered_deadline_missed"},
        {PRES_MONITORING_WRITER_CLASS_CODE, PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS,
         "status_offered_incompatible_qos"},
        {PRES_MONITORING_WRITER_CLASS_CODE, PRES_MONITORING_METRIC_PUBLICATION_MATCHED, "status_publication_matched_1"},
        {PRES_MONITORING_WRITER_CLASS_CODE, PRES_MONITORING_METRIC_WRITER_LIVELINESS_CHANGED,
         "status_reliable_activity_changed"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 11, "qos_deadline"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 12, "qos_latency_budget"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 20, "qos_lifespan"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 21, "qos_user_data"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 23, "qos_ownership_strength"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 26, "qos_property"},
        {PRES_MONITORING_WRITER_CLASS_CODE, 45, "unicast_locators"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_SAMPLE_REJECTED, "status_sample_rejected"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED,
         "status_liveliness_changed"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_REQUESTED_DEADLINE_MISSED,
         "status_requested_deadline_missed"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_REQUESTED_INCOMPATIBLE_QOS,
         "status_requested_incompatible_qos"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_SAMPLE_LOST, "status_sample_lost"},
        {PRES_MONITORING_READER_CLASS_CODE, PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED,
         "status_subscription_matched_1"},
        {PRES_MONITORING_READER_CLASS_CODE, 11, "qos_deadline"},
        {PRES_MONITORING_READER_CLASS_CODE, 12, "qos_latency_budget"},
        {PRES_MONITORING_READER_CLASS_CODE, 19, "qos_user_data"},
        {PRES_MONITORING_READER_CLASS_CODE, 25, "qos_property"},
        {PRES_MONITORING_READER_CLASS_CODE, 41, "unicast_locators"},
        {PRES_MONITORING_READER_CLASS_CODE, 43, "content_filter_property"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_USER_DATA, "qos_user_data"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_PROPERTY, "qos_property"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_PARTITION, "qos_partition"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_BUILTIN_UNICAST_LOCATORS,
         "metatraffic_unicast_locators"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_BUILTIN_MULTICAST_LOCATORS,
         "metatraffic_multicast_locators"},
        {PRES_MONITORING_PARTICIPANT_CLASS, PRES_MONITORING_PARTICIPANT_DEFAULT_UNICAST_LOCATORS,
         "default_unicast_locators"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        const MetricClass *mc = nullptr;
        for (const MetricClass &k : metricClasses()) mc = hashedId(k.className) == c.classId ? &k : mc;
        ASSERT_NE(mc, nullptr) << std::hex << c.classId;
        ASSERT_GE(c.metric, 0);
        ASSERT_LT((uint32_t)c.metric, mc->resource()->event_group_count);
        EXPECT_EQ(mc->groupNames[(size_t)c.metric], c.group);
        EXPECT_FALSE(mc->rowsOf(c.group).empty());
    }
}

/* The string groups' copy handlers: an ObjectName is copied whole; a
 * bounded string gets a buffer of bound + 1 and at most the bound's
 * characters, so a longer name still fits its member. Groups of one value
 * type share their handlers; a null value or area gives null. */
TEST(MetricTables, StringGroupsCopyIntoTheAreaWithinTheirBound)
{
    const MetricClass &writer = metricClass("DataWriter");
    const DDS_Monitoring_MetricGroupInfo &name = writer.groups()[writer.indexOf("topic_name")];
    const DDS_Monitoring_MetricGroupInfo &type = writer.groups()[writer.indexOf("registered_type_name")];
    ASSERT_NE(name.copy, nullptr);
    ASSERT_NE(type.copy, nullptr);
    const MetricClass &participant = metricClass("Participant");
    EXPECT_EQ(participant.groups()[participant.indexOf("platform")].copy, type.copy);
    EXPECT_EQ(metricClass("Topic").groups()[1].copy, name.copy);

    VRAKInlineMemory *area = zephtest::newChainedArea(1024);
    ASSERT_NE(area, nullptr);
    struct Case {
        size_t length;
        size_t kept;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {600, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'n');
        char *bounded = static_cast<char *>(type.copy(text.c_str(), area));
        ASSERT_NE(bounded, nullptr);
        EXPECT_EQ(std::string(bounded), text.substr(0, c.kept));
        EXPECT_GE(VRAKInlineMemBuffer_getSize(bounded), 256);
        char *whole = static_cast<char *>(name.copy(text.c_str(), area));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(std::string(whole), text);
        EXPECT_EQ(type.release(bounded), 1);
        EXPECT_EQ(name.release(whole), 1);
    }
    EXPECT_EQ(type.copy(nullptr, area), nullptr);
    EXPECT_EQ(name.copy(nullptr, area), nullptr);
    EXPECT_EQ(type.copy("x", nullptr), nullptr);
    /* A copy left in the area goes with it. */
    EXPECT_NE(type.copy("kept", area), nullptr);
    VRAKInlineMemory_delete(area);
}

/* Every group with a copy handler: a null value gives null; a value of a
 * generated type, initialized in a scratch area, is copied into the
 * group's area and released (its buffers with it); a primitive is copied
 * as it is. Groups of one value type share their handlers. */
TEST(MetricTables, EveryGroupCopiesItsValueIntoTheAreaAndReleasesIt)
{
    VRAKInlineMemory *scratch = zephtest::newChainedArea(1 << 16);
    VRAKInlineMemory *area = zephtest::newChainedArea(1 << 16);
    ASSERT_NE(scratch, nullptr);
    ASSERT_NE(area, nullptr);
    std::map<std::string, const DDS_Monitoring_MetricGroupInfo *> byValue;
    uint32_t copied = 0;
    for (const MetricClass &c : metricClasses()) {
        for (uint32_t g = 0; g < c.groupCount(); ++g) {
            const DDS_Monitoring_MetricGroupInfo &row = c.groups()[g];
            const std::string &value = c.groupValues[g];
            SCOPED_TRACE(std::string(c.type) + "." + c.groupNames[g] + " " + value);
            /* Every group hangs its copy into an Event or a Periodic sample
             * (EventTypes_test, PeriodicSamples_test). */
            EXPECT_NE(row.set, nullptr);
            ASSERT_NE(row.copy, nullptr);
            ASSERT_NE(row.release, nullptr);
            const auto seen = byValue.emplace(value, &row);
            EXPECT_EQ(seen.first->second->copy, row.copy) << "one copy handler per value type";
            EXPECT_EQ(seen.first->second->release, row.release);
            EXPECT_EQ(row.copy(nullptr, area), nullptr);
            if (value.rfind("RECORD ", 0) != 0) continue;
            const std::string cName = value.substr(7);
            const coretypes::CoreType *type = nullptr;
            for (const coretypes::CoreType &t : coretypes::coreTypes()) type = cName == t.cName ? &t : type;
            ASSERT_NE(type, nullptr);
            void *source = VRAKInlineMemory_reserveBufferI(&scratch, 1 << 14, 0);
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(type->initializeInArea(source, scratch), 1);
            void *copy = row.copy(source, area);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(row.release(copy), 1);
            type->finalizeInArea(source);
            VRAKInlineMemBuffer_release(static_cast<VRAKInlineMemBuffer *>(source));
            ++copied;
        }
    }
    EXPECT_GT(copied, 200u);
    /* A primitive group: the value itself. */
    const MetricClass &app = metricClass("Application");
    const int32_t uptime = 86400;
    void *copy = app.groups()[app.indexOf("host_utilization_uptime_sec")].copy(&uptime, area);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*static_cast<const int32_t *>(copy), uptime);
    VRAKInlineMemory_delete(area);
    VRAKInlineMemory_delete(scratch);
}

/* A group whose value owns buffers: the copy owns its own, from the area,
 * and keeps them after the source is gone. */
TEST(MetricTables, RecordGroupCopiesOwnTheirBuffers)
{
    const MetricClass &writer = metricClass("DataWriter");
    const DDS_Monitoring_MetricGroupInfo &row = writer.groups()[writer.indexOf("qos_property")];
    DDS_Monitoring_PropertyQosPolicy source;
    ASSERT_EQ(DDS_Monitoring_PropertyQosPolicy_initialize(&source), 1);
    ASSERT_EQ(DDS_Monitoring_Property_tSeq_ensure_length(&source.value, 1, 1), 1);
    DDS_Monitoring_Property_t *p = DDS_Monitoring_Property_tSeq_get_reference(&source.value, 0);
    ASSERT_NE(DDS_String_replace(&p->name, "dds.transport.UDPv4.builtin.parent.message_size_max"), nullptr);
    VRAKInlineMemory *area = zephtest::newChainedArea(4096);
    auto *copy = static_cast<DDS_Monitoring_PropertyQosPolicy *>(row.copy(&source, area));
    ASSERT_NE(copy, nullptr);
    DDS_Monitoring_PropertyQosPolicy_finalize(&source);
    ASSERT_EQ(DDS_Monitoring_Property_tSeq_get_length(&copy->value), 1);
    EXPECT_STREQ(DDS_Monitoring_Property_tSeq_get_reference(&copy->value, 0)->name,
                 "dds.transport.UDPv4.builtin.parent.message_size_max");
    EXPECT_EQ(row.release(copy), 1);
    VRAKInlineMemory_delete(area);
}

/* The endpoints' periodic status groups own no memory: their copy holds
 * every byte of the value, the members not serialized as well. */
TEST(MetricTables, PeriodicStatusGroupsCopyEveryByte)
{
    const struct {
        const char *type;
        const char *group;
        size_t size;
    } cases[] = {
        {"DataWriter", "status_cache_1", sizeof(DDS_Monitoring_DataWriterCacheStatus)},
        {"DataWriter", "status_protocol_2", sizeof(DDS_Monitoring_DataWriterProtocolStatus)},
        {"DataReader", "status_cache", sizeof(DDS_Monitoring_DataReaderCacheStatus)},
        {"DataReader", "status_protocol", sizeof(DDS_Monitoring_DataReaderProtocolStatus)},
    };
    VRAKInlineMemory *area = zephtest::newChainedArea(4096);
    ASSERT_NE(area, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + "." + c.group);
        const MetricClass &owner = metricClass(c.type);
        const DDS_Monitoring_MetricGroupInfo &row = owner.groups()[owner.indexOf(c.group)];
        std::vector<uint8_t> source(c.size);
        for (size_t i = 0; i < source.size(); ++i) source[i] = (uint8_t)(i * 7 + 1);
        void *copy = row.copy(source.data(), area);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(memcmp(copy, source.data(), c.size), 0);
        EXPECT_EQ(row.release(copy), 1);
    }
    VRAKInlineMemory_delete(area);
}

/* The application's logging group holds a logging configuration: its copy
 * keeps both sequences of settings after the source is gone, and a copy
 * left in the area goes with it. */
TEST(MetricTables, ApplicationLoggingGroupCopiesItsSettings)
{
    const MetricClass &app = metricClass("Application");
    const DDS_Monitoring_MetricGroupInfo &row = app.groups()[app.indexOf("logging")];
    EXPECT_EQ(row.group_id, 0x5228AADu);
    DDS_Monitoring_LoggingConfig source;
    ASSERT_EQ(DDS_Monitoring_LoggingConfig_initialize(&source), 1);
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_ensure_length(&source.logging_collection, 3, 3), 1);
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_ensure_length(&source.logging_forwarding, 1, 1), 1);
    DDS_Monitoring_LoggingSettingSeq_get_reference(&source.logging_collection, 2)->verbosity =
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING;
    DDS_Monitoring_LoggingSettingSeq_get_reference(&source.logging_forwarding, 0)->facility = 16;
    VRAKInlineMemory *area = zephtest::newChainedArea(4096);
    ASSERT_NE(area, nullptr);
    auto *copy = static_cast<DDS_Monitoring_LoggingConfig *>(row.copy(&source, area));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(row.copy(&source, area), nullptr);
    DDS_Monitoring_LoggingConfig_finalize(&source);
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(&copy->logging_collection), 3);
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(&copy->logging_forwarding), 1);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(&copy->logging_collection, 2)->verbosity,
              DDS_Monitoring_SYSLOG_VERBOSITY_WARNING);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(&copy->logging_forwarding, 0)->facility, 16);
    EXPECT_EQ(row.release(copy), 1);
    VRAKInlineMemory_delete(area);
}

} // namespace
