/* The TypeCode of every core monitoring type against its table
 * (TypeTableSupport.h says what a row checks), the default and range
 * annotations, units and further settings of every block, and that every
 * listed type has a row in the table of its group. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "monitoring/dataModel/TypeTableSupport.h"

namespace {

using namespace typetables;

// clang-format off
const Row kRows[] = {
    /* Basic types */
    {"DomainId_t", Ext::NONE, Ids::NONE, "long"},
    {"QosPolicyId_t", Ext::NONE, Ids::NONE, "long"},
    {"ObjectName", Ext::NONE, Ids::NONE, "string"},
    {"XmlString", Ext::NONE, Ids::NONE, "string"},
    {"GUID_t", Ext::NONE, Ids::NONE, "uint8[16]"},
    {"TypeIdentifierSerialized", Ext::NONE, Ids::NONE, "sequence<uint8,24>"},
    {"TypeIdentifierSerializedV1", Ext::NONE, Ids::NONE, "sequence<uint8,16>"},
    {"TypeObjectSerializedV1", Ext::NONE, Ids::NONE, "sequence<uint8>"},
    {"TypeObjectSerializedV2", Ext::NONE, Ids::NONE, "sequence<uint8>"},
    {"InstanceHandle_t", Ext::FINAL, Ids::HASHED, "uint8[24] value"},
    {"SequenceNumber_t", Ext::FINAL, Ids::HASHED, "long high; ulong low"},
    {"Duration_t", Ext::FINAL, Ids::HASHED, "long sec; ulong nanosec"},
    {"Time_t", Ext::FINAL, Ids::HASHED, "longlong sec; ulong nanosec"},
    {"Property_t", Ext::APPENDABLE, Ids::HASHED, "string name; string value; boolean propagate noser"},
    /* Resource types */
    {"DistributionKind", Ext::NONE, Ids::NONE, "UNSPECIFIED=0, PERIODIC_=1, ON_CHANGE=2"},
    {"ResourceUpdateKind", Ext::NONE, Ids::NONE,
     "RESOURCE_UPDATE_CREATION_KIND=0, RESOURCE_UPDATE_DELETION_KIND=1, RESOURCE_UPDATE_CHANGE_KIND=2"},
    {"ResourceMetricId", Ext::NONE, Ids::NONE, "ulong"},
    {"ResourceClassId", Ext::NONE, Ids::NONE, "ulong"},
    {"ResourceName", Ext::NONE, Ids::NONE, "string<255>"},
    {"ResourceClassName", Ext::NONE, Ids::NONE, "string<63>"},
    {"ResourceTypeIdentifier", Ext::NONE, Ids::NONE, "sequence<uint8,24>"},
    {"EventInfo", Ext::APPENDABLE, Ids::HASHED,
     "GUID_t root_resource_guid; ulonglong epoch_resource; ulonglong epoch_metric; boolean is_snapshot"},
    {"Resource", Ext::APPENDABLE, Ids::HASHED,
     "GUID_t guid; GUID_t user_resource_guid; ResourceClassId class_id; ResourceName name; GUID_t owner_guid; "
     "sequence<GUID_t> children_guids; sequence<GUID_t> required_guids; sequence<ResourceMetricId> metric_ids"},
    {"ResourceReference", Ext::NONE, Ids::NONE, "Resource*"},
    {"ResourceClass", Ext::APPENDABLE, Ids::HASHED, "ResourceClassName class_name; ResourceTypeIdentifier type_id_ser"},
    {"ResourceRegistry", Ext::APPENDABLE, Ids::HASHED, "sequence<ResourceReference> resources"},
    {"NewResourceUpdate", Ext::APPENDABLE, Ids::HASHED,
     "GUID_t guid; GUID_t user_resource_guid; GUID_t owner_guid; sequence<GUID_t> required_guids; "
     "ResourceClassId class_id; ResourceName name; sequence<ResourceMetricId> metric_ids"},
    {"DeleteResourceUpdate", Ext::APPENDABLE, Ids::HASHED, "GUID_t guid"},
    {"ChangeResourceUpdate", Ext::APPENDABLE, Ids::HASHED, "GUID_t guid; sequence<ResourceMetricId> metric_ids"},
    {"ResourceUpdate", Ext::APPENDABLE, Ids::NONE,
     "0: NewResourceUpdate new_resource; 1: DeleteResourceUpdate delete_resource; "
     "2: ChangeResourceUpdate change_resource"},
    /* Locator and transport types */
    {"LocatorAddress", Ext::NONE, Ids::NONE, "uint8[16]"},
    {"EncapsulationId_t", Ext::NONE, Ids::NONE, "ushort"},
    {"Transport_ClassId_t", Ext::NONE, Ids::NONE, "ulong"},
    {"ProtocolVersion_t", Ext::FINAL, Ids::NUMBERED, "uint8 major; uint8 minor"},
    {"VendorId_t", Ext::FINAL, Ids::NUMBERED, "uint8[2] vendorId"},
    {"ProtocolInfo", Ext::APPENDABLE, Ids::NUMBERED, "VendorId_t vendor_id; ProtocolVersion_t version"},
    {"Locator_t", Ext::APPENDABLE, Ids::NUMBERED,
     "long kind; ulong _port; LocatorAddress address; sequence<EncapsulationId_t> encapsulations"},
    {"TransportInfo_t", Ext::APPENDABLE, Ids::NUMBERED, "Transport_ClassId_t class_id; long message_size_max"},
    {"TransportInfoList", Ext::APPENDABLE, Ids::NUMBERED, "sequence<TransportInfo_t> value"},
    {"LocatorInfoList", Ext::APPENDABLE, Ids::NUMBERED, "sequence<Locator_t> value"},
    /* Trust information types */
    {"ParticipantTrustAttributesMask", Ext::NONE, Ids::NONE, "ulong"},
    {"PluginParticipantTrustAttributesMask", Ext::NONE, Ids::NONE, "ulong"},
    {"TrustAlgorithmSet", Ext::NONE, Ids::NONE, "ulong"},
    {"EndpointTrustAttributesMask", Ext::NONE, Ids::NONE, "ulong"},
    {"PluginEndpointTrustAttributesMask", Ext::NONE, Ids::NONE, "ulong"},
    {"TrustAlgorithmRequirements", Ext::APPENDABLE, Ids::NUMBERED,
     "TrustAlgorithmSet supported_mask; TrustAlgorithmSet required_mask"},
    {"ParticipantTrustSignatureAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "TrustAlgorithmRequirements trust_chain; TrustAlgorithmRequirements message_auth"},
    {"ParticipantTrustKeyEstablishmentAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "TrustAlgorithmRequirements shared_secret"},
    {"ParticipantTrustInterceptorAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "TrustAlgorithmSet supported_mask; TrustAlgorithmSet builtin_endpoints_required_mask; "
     "TrustAlgorithmSet builtin_kx_endpoints_required_mask; TrustAlgorithmSet user_endpoints_default_required_mask"},
    {"ParticipantTrustProtectionInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "ParticipantTrustAttributesMask bitmask; PluginParticipantTrustAttributesMask plugin_bitmask"},
    {"ParticipantTrustAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "ParticipantTrustSignatureAlgorithmInfo signature; ParticipantTrustKeyEstablishmentAlgorithmInfo "
     "key_establishment; ParticipantTrustInterceptorAlgorithmInfo interceptor"},
    {"ParticipantTrustInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "ParticipantTrustProtectionInfo protection; ParticipantTrustAlgorithmInfo algorithm"},
    {"EndpointTrustInterceptorAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "TrustAlgorithmSet required_mask; TrustAlgorithmSet supported_mask"},
    {"EndpointTrustProtectionInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "EndpointTrustAttributesMask bitmask; PluginEndpointTrustAttributesMask plugin_bitmask"},
    {"EndpointTrustAlgorithmInfo", Ext::APPENDABLE, Ids::NUMBERED, "EndpointTrustInterceptorAlgorithmInfo interceptor"},
    {"EndpointTrustInfo", Ext::APPENDABLE, Ids::NUMBERED,
     "EndpointTrustProtectionInfo protection; EndpointTrustAlgorithmInfo algorithm"},
    /* Product version, content filter and label types */
    {"ProductVersion_t", Ext::FINAL, Ids::NUMBERED, "uint8 major; uint8 minor; uint8 release; uint8 revision"},
    {"ContentFilterProperty_t", Ext::APPENDABLE, Ids::NUMBERED,
     "string content_filter_topic_name; string related_topic_name; string filter_class_name; "
     "string filter_expression; sequence<string> expression_parameters"},
    {"Label_t", Ext::FINAL, Ids::NUMBERED, "string name; string value"},
    {"LabelList", Ext::APPENDABLE, Ids::NUMBERED, "sequence<Label_t> value"},
    /* Statistics types */
    {"Int32Stat", Ext::APPENDABLE, Ids::HASHED, "ulong period_ms; ulong count; long mean; long min; long max"},
    {"PercentStat", Ext::APPENDABLE, Ids::HASHED, "ulong period_ms; ulong count; uint8 mean; uint8 min; uint8 max"},
    {"FloatStat", Ext::APPENDABLE, Ids::HASHED,
     "ulong period_ms; ulonglong count; float mean; float min; float max"},
    {"SendStat", Ext::APPENDABLE, Ids::HASHED, "FloatStat samples_per_s; FloatStat bytes_per_s"},
    {"ReceiveStat", Ext::APPENDABLE, Ids::HASHED,
     "FloatStat samples_per_s; FloatStat bytes_per_s; FloatStat latency_ms"},
    {"NetworkUtilization", Ext::APPENDABLE, Ids::HASHED,
     "FloatStat in_net_pkts; FloatStat in_net_bytes; FloatStat out_net_pkts; FloatStat out_net_bytes"},
    {"TransportUtilization", Ext::APPENDABLE, Ids::HASHED,
     "FloatStat in_net_pkts; FloatStat in_net_bytes; FloatStat out_net_pkts; FloatStat out_net_bytes"},
    {"ProcessMemoryUtilization", Ext::APPENDABLE, Ids::HASHED,
     "ulonglong resident_memory_bytes; ulonglong virtual_memory_bytes"},
    {"HostPlatformResources", Ext::APPENDABLE, Ids::HASHED, "ulong cpu_cores; ulonglong memory_bytes"},
    {"HostPlatformUtilization", Ext::APPENDABLE, Ids::HASHED,
     "PercentStat cpu_percent; uint8 used_memory_percent; NetworkUtilization network_usage; long uptime_sec"},
    {"ProcessPlatformUtilization", Ext::APPENDABLE, Ids::HASHED,
     "PercentStat cpu_percent; ProcessMemoryUtilization memory_usage; NetworkUtilization network_usage; "
     "ulong uptime_sec"},
    /* Entity status types: counters and reasons */
    {"StatusKind", Ext::NONE, Ids::NONE, "ulong"},
    {"StatusMask", Ext::NONE, Ids::NONE, "ulong"},
    {"SampleRejectedStatusKind", Ext::NONE, Ids::NONE,
     "NOT_REJECTED=0, REJECTED_BY_INSTANCES_LIMIT=1, REJECTED_BY_SAMPLES_LIMIT=2, "
     "REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT=3"},
    {"QosPolicyCount", Ext::FINAL, Ids::HASHED, "QosPolicyId_t policy_id; long count"},
    {"InconsistentTopicStatus", Ext::APPENDABLE, Ids::HASHED, "long total_count; long total_count_change noser"},
    {"SampleLostStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; SampleLostStatusKind last_reason noser"},
    {"SampleRejectedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; SampleRejectedStatusKind last_reason noser; "
     "InstanceHandle_t last_instance_handle noser"},
    {"LivelinessLostStatus", Ext::APPENDABLE, Ids::HASHED, "long total_count; long total_count_change noser"},
    {"LivelinessChangedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long alive_count; long not_alive_count; long alive_count_change noser; long not_alive_count_change noser; "
     "InstanceHandle_t last_publication_handle noser"},
    {"OfferedDeadlineMissedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; InstanceHandle_t last_instance_handle noser"},
    {"RequestedDeadlineMissedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; InstanceHandle_t last_instance_handle noser"},
    /* Matching, cache and protocol */
    {"OfferedIncompatibleQosStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; QosPolicyId_t last_policy_id noser; "
     "sequence<QosPolicyCount> policies noser"},
    {"RequestedIncompatibleQosStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; QosPolicyId_t last_policy_id noser; "
     "sequence<QosPolicyCount> policies noser"},
    {"PublicationMatchedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; long current_count; long current_count_peak; "
     "long current_count_change noser; InstanceHandle_t last_subscription_handle noser"},
    {"SubscriptionMatchedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long total_count; long total_count_change noser; long current_count; long current_count_peak; "
     "long current_count_change noser; InstanceHandle_t last_publication_handle noser"},
    {"DataWriterCacheStatus", Ext::APPENDABLE, Ids::HASHED,
     "longlong sample_count_peak; longlong sample_count; longlong alive_instance_count; "
     "longlong alive_instance_count_peak; longlong disposed_instance_count; longlong disposed_instance_count_peak; "
     "longlong unregistered_instance_count; longlong unregistered_instance_count_peak"},
    {"ReliableWriterCacheChangedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long empty_reliable_writer_cache_count; long empty_reliable_writer_cache_count_change noser; "
     "long full_reliable_writer_cache_count; long full_reliable_writer_cache_count_change noser; "
     "long low_watermark_reliable_writer_cache_count; long low_watermark_reliable_writer_cache_count_change noser; "
     "long high_watermark_reliable_writer_cache_count; long high_watermark_reliable_writer_cache_count_change noser; "
     "long unacknowledged_sample_count; long unacknowledged_sample_count_peak; "
     "longlong replaced_unacknowledged_sample_count"},
    {"ReliableReaderActivityChangedStatus", Ext::APPENDABLE, Ids::HASHED,
     "long active_count; long inactive_count; long active_count_change noser; long inactive_count_change noser; "
     "InstanceHandle_t last_instance_handle noser"},
    /* Aggregates */
    {"DataWriterStatus", Ext::MUTABLE, Ids::HASHED,
     "LivelinessLostStatus liveliness_lost; OfferedDeadlineMissedStatus offered_deadline_missed; "
     "OfferedIncompatibleQosStatus offered_incompatible_qos; PublicationMatchedStatus publication_matched; "
     "DataWriterCacheStatus cache; DataWriterProtocolStatus protocol; "
     "ReliableWriterCacheChangedStatus reliable_cache_changed; "
     "ReliableReaderActivityChangedStatus reliable_activity_changed"},
    {"DataReaderStatus", Ext::MUTABLE, Ids::HASHED,
     "SampleRejectedStatus sample_rejected; LivelinessChangedStatus liveliness_changed; "
     "RequestedDeadlineMissedStatus requested_deadline_missed; "
     "RequestedIncompatibleQosStatus requested_incompatible_qos; SampleLostStatus sample_lost; "
     "SubscriptionMatchedStatus subscription_matched; DataReaderCacheStatus cache; DataReaderProtocolStatus protocol"},
    {"TopicStatus", Ext::MUTABLE, Ids::HASHED, "InconsistentTopicStatus inconsistent_topic"},
    /* Logging types */
    {"LoggingLevel", Ext::NONE, Ids::NONE,
     "EMERGENCY_LEVEL=0, ALERT_LEVEL=1, CRITICAL_LEVEL=2, ERROR_LEVEL=3, WARNING_LEVEL=4, NOTICE_LEVEL=5, "
     "INFORMATIONAL_LEVEL=6, DEBUG_LEVEL=7"},
    {"SyslogVerbosity", Ext::NONE, Ids::NONE,
     "SYSLOG_VERBOSITY_SILENT=0, SYSLOG_VERBOSITY_EMERGENCY=1, SYSLOG_VERBOSITY_ALERT=3, SYSLOG_VERBOSITY_CRITICAL=7, "
     "SYSLOG_VERBOSITY_ERROR=15, SYSLOG_VERBOSITY_WARNING=31, SYSLOG_VERBOSITY_NOTICE=63, "
     "SYSLOG_VERBOSITY_INFORMATIONAL=127, SYSLOG_VERBOSITY_DEBUG=255"},
    {"LoggingSetting", Ext::APPENDABLE, Ids::HASHED, "SyslogVerbosity verbosity; uint8 facility"},
    {"LoggingConfig", Ext::APPENDABLE, Ids::HASHED,
     "sequence<LoggingSetting> logging_collection; sequence<LoggingSetting> logging_forwarding"},
    {"NameValuePair", Ext::FINAL, Ids::HASHED, "string name; string value"},
    {"StructuredDataMapEntry", Ext::FINAL, Ids::HASHED, "string key; sequence<NameValuePair> pairs"},
    {"LoggingMessage", Ext::APPENDABLE, Ids::HASHED,
     "ulonglong sn; uint8 facility; LoggingLevel severity; Time_t timestamp; string hostname opt; "
     "string hostip opt; string appname opt; string procid opt; string msgid; string message; "
     "sequence<StructuredDataMapEntry> structured_data"},
    {"LoggingEventInfo", Ext::APPENDABLE, Ids::HASHED, "GUID_t root_resource_guid; ulonglong epoch; boolean is_snapshot"},
    {"LogReference", Ext::NONE, Ids::NONE, "LoggingMessage*"},
    {"Logging", Ext::APPENDABLE, Ids::HASHED,
     "LoggingEventInfo info; sequence<LogReference> update opt; sequence<LoggingMessage> snapshot opt"},
};

// clang-format on
TEST(CoreTypeTables, EveryTypeMatchesItsTable)
{
    // The ASSERT in checkRow returns from that call alone, so a row whose name coreTypeNamed does
    // not know fails by itself and the rows after it are still checked. The trace set in checkRow
    // puts the type's name into the message of each failure.
    for (const Row &row : kRows) checkRow(row);
}

/* The protocol statuses are long; their tables are their serialized
 * members and the count of all. */
TEST(CoreTypeTables, ProtocolStatusesSerializeTheirCountersNotTheirChanges)
{
    // Expected counts of one status type. The difference of the two is the number of members kept
    // off the wire: 45 - 29 = 16 for the writer's protocol status, 40 - 25 = 15 for the reader's,
    // and 21 - 21 = 0 for the reader's cache status.
    struct Case {
        // Name without the DDS::Monitoring:: prefix, which fullName adds for the lookup.
        const char *name;
        // Count of all members, serialized or not; it also bounds the fixed indices used after the
        // loop.
        uint32_t members;
        uint32_t serialized;
    };
    // These types have no Row in kRows, so checkRow does not see them. A member added to one of
    // them needs its count changed here, and the second count too if the member is serialized.
    for (const Case &c : {Case{"DataWriterProtocolStatus", 45, 29}, Case{"DataReaderProtocolStatus", 40, 25},
                          Case{"DataReaderCacheStatus", 21, 21}}) {
        SCOPED_TRACE(c.name);
        const ORXCdrTypeCode *tc = coretypes::coreTypeNamed(fullName(c.name).c_str())->typeCode();
        // An ASSERT and not an EXPECT: a wrong count ends the whole test here, so the lookups
        // after the loop, up to members[44] of 45 and members[39] of 40, are reached with those
        // members present.
        ASSERT_EQ(tc->memberCount, c.members);
        uint32_t serialized = 0;
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const ORXCdrTypeCodeMember &m = tc->members[i];
            const std::string name = m.name;
            // The same test by which membersOf prints "noser" in the tables: a memberSetting of 0
            // marks a member that is not serialized.
            const bool noser = m.annotations.memberSetting == 0;
            // True for names that end in "_change", which is 7 characters long. The size test
            // comes first because size() - 7 is unsigned and would wrap to a huge position for a
            // shorter name. With "total_count_change", 18 characters, the comparison starts at
            // position 11 and matches.
            const bool change = name.size() > 7 && name.compare(name.size() - 7, 7, "_change") == 0;
            // An equality, so it holds in both directions: a change that is serialized fails, and
            // so does a counter that is not. The one handle named here is left unserialized
            // although its name lacks the suffix, so a further exception has to be added to this
            // condition.
            EXPECT_EQ(noser, change || name == "first_unacknowledged_sample_subscription_handle") << name;
            if (!noser) ++serialized;
            // The text may stand anywhere in the name, so first, last or changed sequence numbers
            // are all caught, whether serialized or not. They must use the struct of a high and a
            // low half, not a plain longlong.
            if (name.find("sequence_number") != std::string::npos) {
                EXPECT_EQ(describe(m.type), "SequenceNumber_t");
            }
        }
        // The loop above ties each member's setting to its name; this total also notices a member
        // renamed so that it gains or loses the suffix, which would satisfy the name rule while
        // changing what is sent.
        EXPECT_EQ(serialized, c.serialized);
    }
    // With the count fixed above, names at chosen positions detect a shift: a member inserted
    // before index 30 and another dropped after it would keep the total of 45 but move
    // send_window_size. Index 44 is the last of the 45 members.
    const ORXCdrTypeCode *w = DDS_Monitoring_DataWriterProtocolStatus_get_typecode();
    EXPECT_STREQ(w->members[30].name, "send_window_size");
    EXPECT_EQ(describe(w->members[30].type), "long");
    EXPECT_STREQ(w->members[44].name, "received_nack_fragment_bytes");
    // The same anchors for the reader's status, with index 39 the last of its 40 members.
    const ORXCdrTypeCode *r = DDS_Monitoring_DataReaderProtocolStatus_get_typecode();
    EXPECT_STREQ(r->members[33].name, "uncommitted_sample_count");
    EXPECT_EQ(describe(r->members[33].type), "long");
    EXPECT_STREQ(r->members[39].name, "sent_nack_fragment_bytes");
}

// checkRow compares ids with what hashedId computes at run time. The literals here do not depend
// on that helper, so a mistake in its byte order or mask shows up in this test or in the rows.
TEST(CoreTypeTables, HashedIdsFollowTheMd5Rule)
{
    const ORXCdrTypeCode *tc = DDS_Monitoring_InconsistentTopicStatus_get_typecode();
    // hashedId reads the first four digest bytes with the lowest first and clears the top four
    // bits. For this id the digest of "total_count" therefore begins 34 42 1E in hexadecimal, and
    // the low half of its fourth byte is 3. Ids made this way lie between 0 and 0x0FFFFFFF.
    EXPECT_EQ(tc->members[0].id, 0x031E4234u);
    EXPECT_EQ(tc->members[1].id, 0x0246DEF4u);
    // The name alone is hashed, not the type or the position: this `value` is an array of 24 uint8
    // at index 0, while the one in Property_t below is a string at index 1, and both get the same
    // id.
    EXPECT_EQ(DDS_Monitoring_InstanceHandle_t_get_typecode()->members[0].id, 0x00C16320u);
    /* `value` keeps its id in every type that hashes. */
    EXPECT_EQ(DDS_Monitoring_Property_t_get_typecode()->members[1].id, 0x00C16320u);
    /* `facility` is 0x142AAEA in both logging types that hold one. */
    EXPECT_EQ(DDS_Monitoring_LoggingSetting_get_typecode()->members[1].id, 0x0142AAEAu);
    EXPECT_EQ(DDS_Monitoring_LoggingMessage_get_typecode()->members[1].id, 0x0142AAEAu);
    // Hashed ids do not follow the order of declaration: info, at index 0, has a larger id than
    // update, at index 1. Being optional does not alter the rule for update and snapshot. Renaming
    // any of the three would change its id.
    const ORXCdrTypeCode *logging = DDS_Monitoring_Logging_get_typecode();
    EXPECT_EQ(logging->members[0].id, 0x09B6F9CAu);
    EXPECT_EQ(logging->members[1].id, 0x0340C33Au);
    EXPECT_EQ(logging->members[2].id, 0x0ED322C3u);
}

// Covers what the rows cannot show: SampleLostStatusKind, which has no row, and the identity of
// TypeCode records. Rows compare printed names, so two separate records with the same name would
// look alike there; the pointer comparisons below tell them apart.
TEST(CoreTypeTables, EnumerationsAndSharedTypeCodes)
{
    const ORXCdrTypeCode *lost = DDS_Monitoring_SampleLostStatusKind_get_typecode();
    // Stops the test before members[16] is read if the enumeration is shorter than 17.
    ASSERT_EQ(lost->memberCount, 17u);
    EXPECT_STREQ(lost->members[16].name, "LOST_BY_SAMPLES_LIMIT");
    // The last ordinal equals its index, 16, as it does when 17 enumerators are numbered from 0
    // without a gap.
    EXPECT_EQ(lost->members[16].ordinal, 16);
    /* Members of a named type refer to that type's one record. */
    const ORXCdrTypeCode *set = DDS_Monitoring_TrustAlgorithmSet_get_typecode();
    // An alias keeps the type it stands for in contentType; here that is the shared primitive
    // record itself, compared by address.
    EXPECT_EQ(set->contentType, &DDS_g_tc_ulong);
    // Two different structs have to point at the same alias record. A copy with equal content
    // would pass the rows but fail here.
    EXPECT_EQ(DDS_Monitoring_TrustAlgorithmRequirements_get_typecode()->members[0].type, set);
    EXPECT_EQ(DDS_Monitoring_EndpointTrustInterceptorAlgorithmInfo_get_typecode()->members[1].type, set);
    const ORXCdrTypeCode *locator = DDS_Monitoring_Locator_t_get_typecode();
    // The leading underscore is part of the member's name in the TypeCode. Locator_t numbers its
    // members, so the id is the index, 1, and does not depend on this spelling.
    EXPECT_STREQ(locator->members[1].name, "_port");
    // The length of a sequence without a bound, 2^31 - 1. The row of Locator_t writes this member
    // as "sequence<EncapsulationId_t>" with no number, because describe() leaves out the length
    // when it is the unbounded default.
    EXPECT_EQ(locator->members[3].type->length, 2147483647u);
    // The elements refer to the alias, not to the ushort behind it; describe() depends on this to
    // print the alias's name.
    EXPECT_EQ(locator->members[3].type->contentType, DDS_Monitoring_EncapsulationId_t_get_typecode());
    const ORXCdrTypeCode *registry = DDS_Monitoring_ResourceRegistry_get_typecode();
    // The sequence holds references, not resources: its element type is the pointer alias, whose
    // flag is checked next.
    EXPECT_EQ(registry->members[0].type->contentType, DDS_Monitoring_ResourceReference_get_typecode());
    // This flag is what makes membersOf print "Resource*" for the alias. It also stops
    // annotatedKind from looking through it, and makes checkRow expect an alias block without
    // default or range.
    EXPECT_EQ(DDS_Monitoring_ResourceReference_get_typecode()->isPointer, 1);
}

TEST(CoreTypeTables, PrimitiveMembersAndAliasesCarryTheFullRangeOfTheirKind)
{
    /* Every row's members and aliases are checked with the row; here the
     * table of ranges against the raw values. */
    const ORXCdrTypeCode *sn = DDS_Monitoring_SequenceNumber_t_get_typecode();
    // The kind is checked along with the value because it says which field of the value is filled
    // in; rangeOf picks the field to print in the same way.
    EXPECT_EQ(sn->members[0].annotations.minValue.kind, ORX_CDR_TK_LONG);
    // In the row check the same limit is the text "-2147483648" from expectedRange. Comparing the
    // raw number here keeps a slip in that table, or in the printing of rangeOf, from going
    // unnoticed.
    EXPECT_EQ(sn->members[0].annotations.minValue.value.longValue, INT32_MIN);
    EXPECT_EQ(sn->members[1].annotations.maxValue.value.ulongValue, UINT32_MAX);
    // An alias has no members, so its range sits in the annotations of the type itself and not in
    // those of a member.
    EXPECT_EQ(DDS_Monitoring_ParticipantTrustAttributesMask_get_typecode()->annotations.maxValue.value.ulongValue,
              UINT32_MAX);
}

/* Members: unit (null for none) and further settings. */
struct MemberAnnotations {
    // Type name without the prefix, as the loop below strips it from the TypeCode.
    const char *type;
    // Matched together with the type, since names recur: uptime_sec has a row under
    // HostPlatformUtilization and another under ProcessPlatformUtilization.
    const char *member;
    // A null unit is printed as "-", the same sign settingsOf uses for a block that has none.
    const char *unit;
    // Compared with auxKind of the member's annotations, and the flag after it with auxFlag1.
    uint32_t kind;
    uint8_t flag;
};

// clang-format off
/* The type blocks whose further settings differ from 2 and 0. */
const TypeSettings kTypeSettings[] = {
    {"ResourceRegistry", 1, 1},
    {"ProtocolInfo", 1, 1}, {"Locator_t", 1, 1}, {"TransportInfoList", 1, 1}, {"LocatorInfoList", 1, 1},
    {"ParticipantTrustInfo", 1, 1}, {"EndpointTrustInfo", 1, 1},
    {"ProductVersion_t", 1, 1}, {"ContentFilterProperty_t", 1, 1}, {"LabelList", 1, 1},
    {"Int32Stat", 2, 1}, {"PercentStat", 2, 1}, {"FloatStat", 2, 1}, {"ProcessMemoryUtilization", 0, 1},
    {"HostPlatformResources", 1, 1},
    {"InconsistentTopicStatus", 1, 1}, {"SampleLostStatus", 1, 1}, {"SampleRejectedStatus", 1, 1},
    {"LivelinessLostStatus", 1, 1}, {"LivelinessChangedStatus", 1, 1}, {"OfferedDeadlineMissedStatus", 1, 1},
    {"RequestedDeadlineMissedStatus", 1, 1},
    {"OfferedIncompatibleQosStatus", 1, 1}, {"RequestedIncompatibleQosStatus", 1, 1},
    {"PublicationMatchedStatus", 1, 1}, {"SubscriptionMatchedStatus", 1, 1},
    {"ReliableReaderActivityChangedStatus", 1, 1},
    {"DataWriterCacheStatus", 0, 1}, {"DataWriterProtocolStatus", 0, 1}, {"ReliableWriterCacheChangedStatus", 0, 1},
    {"DataReaderCacheStatus", 0, 1}, {"DataReaderProtocolStatus", 0, 1},
    {"LoggingConfig", 1, 1},
};
/* The member blocks with a unit or further settings other than 2 and 0. */
const MemberAnnotations kMemberAnnotations[] = {
    {"SendStat", "samples_per_s", "#/s", 0, 1}, {"SendStat", "bytes_per_s", "B/s", 0, 1},
    {"ReceiveStat", "samples_per_s", "#/s", 0, 1}, {"ReceiveStat", "bytes_per_s", "B/s", 0, 1},
    {"ReceiveStat", "latency_ms", "ms", 0, 1},
    {"NetworkUtilization", "in_net_pkts", "#/s", 0, 1}, {"NetworkUtilization", "in_net_bytes", "#/s", 0, 1},
    {"NetworkUtilization", "out_net_pkts", "#/s", 0, 1}, {"NetworkUtilization", "out_net_bytes", "#/s", 0, 1},
    {"TransportUtilization", "in_net_pkts", "#/s", 0, 1}, {"TransportUtilization", "in_net_bytes", "#/s", 0, 1},
    {"TransportUtilization", "out_net_pkts", "#/s", 0, 1}, {"TransportUtilization", "out_net_bytes", "#/s", 0, 1},
    {"ProcessMemoryUtilization", "resident_memory_bytes", "B", 2, 0},
    {"ProcessMemoryUtilization", "virtual_memory_bytes", "B", 2, 0},
    {"HostPlatformResources", "cpu_cores", "#", 2, 0}, {"HostPlatformResources", "memory_bytes", "B", 2, 0},
    {"HostPlatformUtilization", "cpu_percent", "%", 0, 1}, {"HostPlatformUtilization", "used_memory_percent", "%", 0, 1},
    {"HostPlatformUtilization", "network_usage", nullptr, 2, 1}, {"HostPlatformUtilization", "uptime_sec", "sec", 0, 1},
    {"ProcessPlatformUtilization", "cpu_percent", "%", 0, 1},
    {"ProcessPlatformUtilization", "memory_usage", nullptr, 2, 1},
    {"ProcessPlatformUtilization", "network_usage", nullptr, 2, 1},
    {"ProcessPlatformUtilization", "uptime_sec", "sec", 0, 1},
};
// clang-format on

TEST(CoreTypeTables, UnitsAndFurtherSettingsOfEveryBlock)
{
    // Both counters record how many table rows were met while walking the types, and are compared
    // with the table sizes at the end. Without them a row with a misspelled type name would match
    // nothing and simply be ignored.
    uint32_t typeRows = 0;
    uint32_t memberRows = 0;
    for (const coretypes::CoreType &t : coretypes::coreTypes()) {
        const ORXCdrTypeCode *tc = t.typeCode();
        // The TypeCode carries the qualified name, the tables the short one. The substr relies on
        // the name being at least as long as the prefix.
        const std::string name = std::string(tc->name).substr(strlen("DDS::Monitoring::"));
        SCOPED_TRACE(name);
        // Counted ahead of the skips below, so a type whose members are left to another test still
        // counts its own row.
        for (const TypeSettings &row : kTypeSettings) typeRows += name == row.type ? 1u : 0u;
        // The expectation is looked up in the tables of every group, not just kTypeSettings,
        // because the list of types spans the groups. FloatStat has a row and yields "- 2/1";
        // DomainId_t has none and yields "- 2/0". Both forms start with "-", so no type block may
        // carry a unit.
        EXPECT_EQ(settingsOf(tc->annotations), expectedTypeSettings(name));
        std::string expected;
        const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
        // Aliases and enumerations end here: their own block has been checked, and the member
        // table lists members of structs alone.
        if (kind != ORX_CDR_TK_STRUCT && kind != ORX_CDR_TK_UNION) continue;
        /* The members of the observable entity types carry their
         * classification (ObservableEntityTables_test.cpp). */
        if (tc->annotations.auxFlag3 != 0) continue;
        /* The units of the periodic types' members are checked with their
         * table (PeriodicTypes_test.cpp). */
        if (name.find("Periodic") != std::string::npos) continue;
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const ORXCdrTypeCodeMember &m = tc->members[i];
            // Set again for each member, so that what a matching row gave the member before does
            // not carry over to one without a row.
            expected = "- 2/0";
            for (const MemberAnnotations &row : kMemberAnnotations) {
                if (name != row.type || strcmp(m.name, row.member) != 0) continue;
                // Builds the text that settingsOf produces. The row for latency_ms gives "ms 0/1",
                // and the one for network_usage, whose unit is null, gives "- 2/1".
                expected = std::string(row.unit != nullptr ? row.unit : "-") + " " + std::to_string(row.kind) + "/" +
                           std::to_string(row.flag);
                ++memberRows;
            }
            EXPECT_EQ(settingsOf(m.annotations), expected) << m.name;
        }
    }
    /* Every row names a block that exists. */
    EXPECT_EQ(typeRows, sizeof(kTypeSettings) / sizeof(kTypeSettings[0]));
    // A row for a type skipped above is not reached by the inner loop and would leave this count
    // short. Such members belong in the table of their own group's test.
    EXPECT_EQ(memberRows, sizeof(kMemberAnnotations) / sizeof(kMemberAnnotations[0]));
    /* The byte rates of a network record count like its packet rates. */
    const ORXCdrTypeCode *net = DDS_Monitoring_NetworkUtilization_get_typecode();
    // Confirms that index 1 is the byte rate before its unit is read. The unit is "#/s" here,
    // whereas bytes_per_s of SendStat has "B/s"; making the two alike would break this line and
    // the rows above.
    EXPECT_STREQ(net->members[1].name, "in_net_bytes");
    EXPECT_STREQ(ORXXCdrTypeCodeAnnotations_getUnit(&net->members[1].annotations), "#/s");
}

TEST(CoreTypeTables, ResourceUpdateSwitchesOnItsKindEnumeration)
{
    const ORXCdrTypeCode *update = DDS_Monitoring_ResourceUpdate_get_typecode();
    // For a union, contentType holds the type of the discriminator. The row of ResourceUpdate
    // lists labels and branches but not this type, so it is checked here.
    EXPECT_EQ(update->contentType, DDS_Monitoring_ResourceUpdateKind_get_typecode());
    // -1 means that no branch is the default one, so a discriminator other than the listed labels
    // selects no member.
    EXPECT_EQ(update->defaultIndex, -1);
    for (uint32_t i = 0; i < update->memberCount; ++i) {
        // Labels run 0, 1, 2 in the order of the branches, which are the ordinals of
        // ResourceUpdateKind: creation selects new_resource, deletion delete_resource and change
        // change_resource. Reordering the enumerators or the branches alone would pair a kind with
        // the wrong payload.
        EXPECT_EQ(update->members[i].label, (int32_t)i) << update->members[i].name;
    }
}

// The opposite direction to checkRow, which starts from a row and looks for its type. This starts
// from the types, so one added to the list without a row fails here with its name.
TEST(CoreTypeTables, EveryListedTypeHasARow)
{
    for (const coretypes::CoreType &t : coretypes::coreTypes()) {
        const std::string name = std::string(t.typeCode()->name).substr(strlen("DDS::Monitoring::"));
        if (rowNamed(name) == nullptr) {
            // The four types allowed to have no row are checked by hand in this file: the
            // enumeration in EnumerationsAndSharedTypeCodes, the three statuses by their member
            // counts in the protocol status test.
            EXPECT_TRUE(name == "SampleLostStatusKind" || name == "DataWriterProtocolStatus" ||
                        name == "DataReaderProtocolStatus" || name == "DataReaderCacheStatus")
                << name;
        }
    }
}

} // namespace

// Defined outside the unnamed namespace because the header declares it for the other test files,
// whose checks reach kRows and kTypeSettings through allTables.
const typetables::Table &typetables::coreTable()
{
    // Static because allTables collects the table's address and rowNamed hands out pointers to its
    // rows, both used after this call has returned. The counts come from the arrays, so a new row
    // needs no change here.
    static const Table table = {kRows, sizeof(kRows) / sizeof(kRows[0]), kTypeSettings,
                                sizeof(kTypeSettings) / sizeof(kTypeSettings[0])};
    return table;
}
