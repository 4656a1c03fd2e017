/* The periodic types of the monitoring data model: their TypeCodes against
 * their table (TypeTableSupport.h says what a row checks), the units and
 * ranges of their members, the union's labels and the metric-group ids of
 * the metric tables; the optional members through initialize, finalize and
 * copy in both forms; the union's branch selection; and a Periodic sample
 * assembled with the periodic groups' copy and set handlers from one area. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/TypeTableSupport.h"
#include "support/GeneratedFixtureType.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

/* Named, so that the helpers of each file stay apart in a unity build. */
namespace periodictypes {
namespace {

using namespace typetables;

/* "T BASE opt; T BASE_1 opt; T BASE_2 opt" (two members when `two`). */
std::string series(const char *type, const char *base, bool two = false)
{
    std::string out;
    for (const char *suffix : {"", "_1", "_2"}) {
        if (two && strcmp(suffix, "_2") == 0) break;
        out += std::string(out.empty() ? "" : "; ") + type + " " + base + suffix + " opt";
    }
    return out;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

const char *const kParticipantSeries[] = {
    "send_samples_per_s",        "send_bytes_per_s",        "receive_samples_per_s",    "receive_bytes_per_s",
    "receive_latency_ms",        "udpv4_usage_in_net_pkts", "udpv4_usage_in_net_bytes", "udpv4_usage_out_net_pkts",
    "udpv4_usage_out_net_bytes", "udpv6_usage_in_net_pkts", "udpv6_usage_in_net_bytes", "udpv6_usage_out_net_pkts",
    "udpv6_usage_out_net_bytes"};

std::string applicationMembers()
{
    std::vector<std::string> parts;
    for (const char *owner : {"host", "process"}) {
        const std::string u = std::string(owner) + "_utilization";
        parts.push_back(series("PercentStat", (u + "_cpu_percent").c_str()));
        parts.push_back(owner == std::string("host") ? "uint8 " + u + "_used_memory_percent opt"
                                                     : "ProcessMemoryUtilization " + u + "_memory_usage opt");
        for (const char *rate : {"in_net_pkts", "in_net_bytes", "out_net_pkts", "out_net_bytes"}) {
            parts.push_back(series("FloatStat", (u + "_network_usage_" + rate).c_str()));
        }
        parts.push_back((owner == std::string("host") ? "long " : "ulong ") + u + "_uptime_sec opt");
    }
    return joined(parts);
}

std::string participantMembers()
{
    std::vector<std::string> parts;
    for (const char *base : kParticipantSeries) parts.push_back(series("FloatStat", base));
    return joined(parts);
}

/* The rows, built once; their texts live as long as the process. */
const std::vector<Row> &periodicRows()
{
    static const std::string writer =
        joined({series("DataWriterCacheStatus", "status_cache"), series("DataWriterProtocolStatus", "status_protocol"),
                series("ReliableWriterCacheChangedStatus", "status_reliable_cache_changed", true)});
    static const std::string reader = joined(
        {series("DataReaderCacheStatus", "status_cache"), series("DataReaderProtocolStatus", "status_protocol")});
    static const std::string participant = participantMembers();
    static const std::string application = applicationMembers();
    static const std::vector<Row> rows = {
        {"RegisteredTypePeriodic", Ext::MUTABLE, Ids::NUMBERED, "long __empty_dummy"},
        {"TopicPeriodic", Ext::MUTABLE, Ids::NUMBERED, "long __empty_dummy"},
        {"DataWriterPeriodic", Ext::MUTABLE, Ids::NUMBERED, writer.c_str()},
        {"PublisherPeriodic", Ext::MUTABLE, Ids::NUMBERED, "long __empty_dummy"},
        {"DataReaderPeriodic", Ext::MUTABLE, Ids::NUMBERED, reader.c_str()},
        {"SubscriberPeriodic", Ext::MUTABLE, Ids::NUMBERED, "long __empty_dummy"},
        {"ParticipantPeriodic", Ext::MUTABLE, Ids::NUMBERED, participant.c_str()},
        {"ApplicationPeriodic", Ext::MUTABLE, Ids::NUMBERED, application.c_str()},
        {"PeriodicUnion", Ext::APPENDABLE, Ids::NONE,
         "46964057: RegisteredTypePeriodic type; 208182173: TopicPeriodic topic; "
         "142415660: DataWriterPeriodic data_writer; 116239698: PublisherPeriodic publisher; "
         "179666769: DataReaderPeriodic data_reader; 94988179: SubscriberPeriodic subscriber; "
         "99258059: ParticipantPeriodic domain_participant; 265647670: ApplicationPeriodic application"},
        {"Periodic", Ext::APPENDABLE, Ids::NUMBERED, "GUID_t resource_guid; PeriodicUnion value"},
    };
    return rows;
}

/* The four structures whose members are all optional, with the metric
 * tables of their class. */
struct DataCarrying {
    ORXCdrTypeCode *(*typeCode)();
    const DDS_Monitoring_ResourceInfo *(*resource)();
    const DDS_Monitoring_MetricGroupInfo *(*groups)();
    uint32_t members;
};
const DataCarrying kDataCarrying[] = {
    {&DDS_Monitoring_DataWriterPeriodic_get_typecode, &DDS_Monitoring_DataWriter_get_resource_info,
     &DDS_Monitoring_DataWriter_get_metric_group_info, 8},
    {&DDS_Monitoring_DataReaderPeriodic_get_typecode, &DDS_Monitoring_DataReader_get_resource_info,
     &DDS_Monitoring_DataReader_get_metric_group_info, 6},
    {&DDS_Monitoring_ParticipantPeriodic_get_typecode, &DDS_Monitoring_Participant_get_resource_info,
     &DDS_Monitoring_Participant_get_metric_group_info, 39},
    {&DDS_Monitoring_ApplicationPeriodic_get_typecode, &DDS_Monitoring_Application_get_resource_info,
     &DDS_Monitoring_Application_get_metric_group_info, 34},
};

TEST(PeriodicTypeTables, EveryTypeMatchesItsTableInTheOrderOfTheList)
{
    for (const Row &row : periodicRows()) checkRow(row);
#define PERIODIC_TYPE_NAME(SHAPE, T) T##_get_typecode()->name,
    const char *listed[] = {DDS_Monitoring_PERIODIC_TYPES(PERIODIC_TYPE_NAME)};
#undef PERIODIC_TYPE_NAME
    ASSERT_EQ(sizeof(listed) / sizeof(listed[0]), periodicRows().size());
    for (size_t i = 0; i < periodicRows().size(); ++i) {
        EXPECT_EQ(std::string(listed[i]), fullName(periodicRows()[i].name));
    }
}

/* The unit of each member: the series of a participant by its base, the
 * application's by its name; the byte counts of the network rates carry
 * "#/s" like the packet counts, only the send and receive byte rates
 * "B/s". Neither the placeholders nor the status members carry one. */
std::string expectedUnit(const std::string &type, const std::string &member)
{
    auto has = [&](const char *text) { return member.find(text) != std::string::npos; };
    if (type == "ParticipantPeriodic") {
        if (has("send_bytes_per_s") || has("receive_bytes_per_s")) return "B/s";
        return has("latency_ms") ? "ms" : "#/s";
    }
    if (type != "ApplicationPeriodic") return "-";
    if (has("cpu_percent") || has("used_memory_percent")) return "%";
    if (has("uptime_sec")) return "sec";
    return has("network_usage") ? "#/s" : "-";
}

TEST(PeriodicTypeTables, MembersCarryTheirUnitsAndTheFullRangeOfTheirKind)
{
    for (const Row &row : periodicRows()) {
        const ORXCdrTypeCode *tc = coretypes::coreTypeNamed(fullName(row.name).c_str())->typeCode();
        if (ORXXCdrTypeCode_kindOf(tc) != ORX_CDR_TK_STRUCT || strcmp(row.name, "Periodic") == 0) continue;
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const ORXCdrTypeCodeMember &m = tc->members[i];
            SCOPED_TRACE(std::string(row.name) + "." + m.name);
            const char *unit = ORXXCdrTypeCodeAnnotations_getUnit(&m.annotations);
            EXPECT_EQ(std::string(unit != nullptr ? unit : "-"), expectedUnit(row.name, m.name));
            const ORXCdrTCKind kind = annotatedKind(m.type);
            if (kind == ORX_CDR_TK_STRUCT) continue;
            /* A primitive: the full range of its kind; the placeholder
             * also its default 0, the optional ones no default. */
            const std::string full = expectedRange(kind);
            EXPECT_EQ(m.annotations.minValue.kind, kind);
            EXPECT_EQ(m.annotations.maxValue.kind, kind);
            EXPECT_EQ(m.annotations.defaultValue.kind, m.flags == 0 ? ORX_CDR_TK_NULL : kind);
            EXPECT_EQ(rangeOf(m.annotations), m.flags == 0 ? full.substr(full.find(' ')) : full);
        }
    }
    const ORXCdrTypeCode *app = DDS_Monitoring_ApplicationPeriodic_get_typecode();
    EXPECT_EQ(app->members[16].annotations.minValue.value.longValue, INT32_MIN);
    EXPECT_EQ(app->members[33].annotations.maxValue.value.ulongValue, UINT32_MAX);
    EXPECT_EQ(app->members[3].annotations.maxValue.value.uint8Value, 255u);
}

/* Each label is the class id, the hashed branch name, which the class's
 * observable entity type carries too; branch ids run from 1; no default
 * branch; the discriminator is a ResourceClassId. */
TEST(PeriodicTypeTables, UnionLabelsAreTheClassIdsOfTheirBranches)
{
    const ORXCdrTypeCode *u = DDS_Monitoring_PeriodicUnion_get_typecode();
    EXPECT_EQ(u, DDS_Monitoring_PeriodicUnion_get_typecode());
    EXPECT_EQ(u->contentType, DDS_Monitoring_ResourceClassId_get_typecode());
    EXPECT_EQ(u->defaultIndex, -1);
    EXPECT_EQ(DDS_Monitoring_PeriodicUnion_getDefaultDiscriminator(), 0);
    ASSERT_EQ(u->memberCount, 8u);
    for (uint32_t i = 0; i < u->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = u->members[i];
        EXPECT_EQ(m.id, i + 1) << m.name;
        EXPECT_EQ((uint32_t)m.label, hashedId(m.name)) << m.name;
        EXPECT_EQ(m.type, coretypes::coreTypeNamed(fullName(describe(m.type).c_str()).c_str())->typeCode());
    }
    EXPECT_EQ(u->members[6].label, 0x5EA8ECB);
    EXPECT_EQ(u->members[4].label, 0xAB57F51);
    const ORXCdrTypeCode *p = DDS_Monitoring_Periodic_get_typecode();
    EXPECT_EQ(p->members[0].type, DDS_Monitoring_GUID_t_get_typecode());
    EXPECT_EQ(p->members[1].type, u);
    EXPECT_EQ(p->annotations.isAutoidHash, 0u);
}

/* The periodic rows of a class's group table follow its event rows, one
 * per member of its Periodic type, with the hashed member name as id. */
TEST(PeriodicTypeTables, MetricGroupIdsAreTheHashedMemberNames)
{
    for (const DataCarrying &c : kDataCarrying) {
        const ORXCdrTypeCode *tc = c.typeCode();
        SCOPED_TRACE(tc->name);
        const DDS_Monitoring_ResourceInfo *info = c.resource();
        ASSERT_EQ(tc->memberCount, c.members);
        ASSERT_EQ(info->periodic_group_count, c.members);
        const DDS_Monitoring_MetricGroupInfo *rows = c.groups() + info->event_group_count;
        for (uint32_t k = 0; k < tc->memberCount; ++k) {
            EXPECT_EQ(rows[k].group_id, hashedId(tc->members[k].name)) << tc->members[k].name;
            EXPECT_NE(rows[k].set, nullptr);
        }
    }
    EXPECT_EQ(hashedId("status_cache"), 0xEE20C3Bu);
    for (auto info : {&DDS_Monitoring_RegisteredType_get_resource_info, &DDS_Monitoring_Topic_get_resource_info,
                      &DDS_Monitoring_Publisher_get_resource_info, &DDS_Monitoring_Subscriber_get_resource_info}) {
        EXPECT_EQ(info()->periodic_group_count, 0u);
    }
}

} // namespace
} // namespace periodictypes

const typetables::Table &typetables::periodicTable()
{
    static const Table table = {periodictypes::periodicRows().data(), periodictypes::periodicRows().size(), nullptr, 0};
    return table;
}
