/* The metric and resource tables of the eight resource classes of the
 * monitoring data model (registered type, topic, data writer, publisher,
 * data reader, subscriber, domain participant, application), exported
 * under the prefix of each class's observable entity type:
 * DDS_Monitoring_Topic_get_resource_info, _get_metric_group_info and
 * _get_metric_info, and likewise for the seven others.
 *
 * - Resource info: the numbers of periodic groups, event groups and
 *   metrics, in that order.
 * - Metric group info: the event groups in the member order of the class's
 *   Event type, then the periodic groups in the member order of its
 *   Periodic type (event group j is row j, periodic group k row
 *   event_group_count + k). A group's id is the hashed id of its member
 *   name.
 * - Metric info: one row per metric in ascending group order; kind 1 for a
 *   metric of an event group, 0 for one of a periodic group.
 *
 * The tables are data next to the types: the group lists below,
 * G(member name, KIND, type) with KIND RECORD (a generated type), STRING
 * (the unbounded ObjectName), BSTRING (a string of the bound given) or
 * PLAIN (a primitive), and per class
 * the metric rows, S(group, base) a sentinel that stands for a whole group,
 * V(group, base, field path, name) a value inside the group's value and
 * W(group, base, name) the group's value itself. Names are written
 * once, verbatim: collectors match them, so the irregular ones stay as
 * they are ("dds_data_writer_protocol_filtered_samples_bytes_total",
 * "..._sent_heartbeats_bytes_total", the unit "#/s" of the byte-rate
 * members). Every id is derived from its text by the hashed-id rule (the
 * first four bytes of the text's MD5 digest, little-endian, top four bits
 * cleared) when the tables are compiled, never typed in: a group's from
 * its member name, a sentinel's from class "_" base "_orx_sentinel", a
 * value's from class "_" base ["_" field path]. A sentinel is named "dds_"
 * class "_" base "_orx_sentinel". Members of a series (names that differ
 * only by a trailing "_1" or "_2") share the base; only the last member of
 * a series carries metric rows.
 *
 * Copy handlers of string groups: an ObjectName group's copy is a buffer
 * of the text's length from the area; a bounded group's copy is a buffer of
 * bound + 1 characters holding at most the first bound characters of the
 * value, so that a longer name still gives a copy that fits its member (and
 * an Event that serializes). Release returns a copy's buffer to its area.
 * A group of a generated type is copied with the type's memory-manager
 * initialize and copy, and released after the type's memory-manager
 * finalize; a primitive group's copy is its value. Groups of one value
 * type share one copy and one release handler (the application's
 * logging group, a LoggingConfig, is a group of a generated type like the
 * others). An event group's set handler takes an Event sample
 * (EventTypes.h): it writes the class id into the union's discriminator
 * and the copy's address into the member of the group's name in the
 * class's Event structure, without owning it (the copy goes back with its
 * release handler or its area). A periodic group's set handler does the
 * same for a Periodic sample (PeriodicTypes.h), storing the copy as the
 * group's member of the class's periodic structure and touching nothing
 * else; both ignore a null sample.
 *
 * The tables are constant and may be read from any thread.
 */
#ifndef monitoring_dataModel_MetricTables_h
#define monitoring_dataModel_MetricTables_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineMemory/InlineMemory.h"

// The structures, handler typedefs and accessor prototypes from here to the matching end get C
// linkage, so C and C++ callers link against the same unmangled names. The accessor definitions in
// MetricTables.cpp carry no linkage specifier of their own: they take C linkage from the
// declarations seen here first. That file must therefore keep including this header ahead of them,
// otherwise the definitions would be compiled under C++ names and a C caller would not find them.
// The block closes on the line that expands the class list. The group and metric lists further
// down are macros, which linkage does not touch.
ORX_EXTERN_C_BEGIN

struct DDS_Monitoring_ResourceInfo {
    // Counts the rows at the end of the group table, although it is the first member here. The
    // initializer in MetricTables.cpp is positional and this count and the next have the same
    // type, so exchanging the two members would still compile and would silently swap their
    // meaning. Each member of a series counts by itself: the data writer has 8, from three
    // status_cache, three status_protocol and two status_reliable_cache_changed groups. The value
    // is 0 for the registered type, topic, publisher and subscriber, whose periodic lists are
    // empty, so a loop over periodic rows must accept an empty range.
    uint32_t periodic_group_count;
    // Marks the border inside the group table: a row index below it is an event group, any other
    // valid index a periodic one. The data reader has 45 event and 6 periodic groups, so
    // trust_info is row 44, status_cache row 45 and status_protocol_2, periodic group 5, row 45 +
    // 5 = 50, the last. The number comes from expanding the class's event list to 0 +1 +1 and so
    // on, so a group added to that list moves each periodic row down by one, and the compiled
    // metric rows follow because they look their group up by name.
    uint32_t event_group_count;
    // Gives the length of the metric table, taken from the size of the compiled array. That table
    // has no end marker and its accessor returns a bare pointer, so a reader needs this count to
    // know where to stop. It says nothing about the number of groups, whose table has event plus
    // periodic rows. The topic has 20 groups but 19 metrics, because qos_resource_limits has no
    // metric row and qos_resource_limits_1 carries the one of the series. In other classes one
    // group feeds several metrics, as status_publication_matched_1 of the data writer does with
    // three.
    uint32_t metric_count;
};

/* Copies a group value into the area; null on failure. */
typedef void *(*DDS_Monitoring_MetricGroupCopyFunction)(const void *value, struct VRAKInlineMemory *area);
/* Hangs a copy into the Event or Periodic sample about to be written. */
typedef void (*DDS_Monitoring_MetricGroupSetFunction)(void *sample, void *copy);
/* Returns a copy to its area: 1 or 0. */
typedef int32_t (*DDS_Monitoring_MetricGroupReleaseFunction)(void *copy);

// One row holds what is needed to move a group's value into a sample without knowing its type:
// copy the value into an area, set the copy into the sample, let the sample be written, then
// release the copy. The handlers of one row belong together, since the void pointers hide the type
// from the compiler. Rows of a series, such as send_samples_per_s and send_samples_per_s_1, have
// the same copy and release but different set handlers, so taking set from a neighbouring row
// would compile and run yet fill the wrong member.
struct DDS_Monitoring_MetricGroupInfo {
    // Hashed from the member name alone, without the class, so it identifies a group only within
    // its class: dds_guid has the same id in the topic, data writer, publisher, data reader,
    // subscriber and participant tables. The suffix of a series is part of the text, which gives
    // qos_protocol and qos_protocol_1 ids of their own. With the top four bits cleared, an id is
    // at most 0x0FFFFFFF. Renaming a group's member changes its id, and the id is not the row
    // number: a metric refers to its group by index, not by this value.
    uint32_t group_id;
    // The value must point to what the group's KIND says: a terminated text for STRING and
    // BSTRING, the primitive itself for PLAIN, the generated structure for RECORD. A null value or
    // area gives null, as does a failed reservation. For process_id 8 bytes are copied; for
    // registered_type_name, bound 255, the buffer has 256 characters whatever the length, and a
    // name of 300 characters is cut to 255 plus the terminator. A DataWriterProtocolStatus, which
    // owns no memory, is copied as bytes, while an OfferedIncompatibleQosStatus holds a sequence
    // and needs a real initialize and copy.
    DDS_Monitoring_MetricGroupCopyFunction copy;
    // The sample must be an Event for a row below event_group_count and a Periodic for the rows
    // after it; the void pointer hides a mix-up, which would write at an offset meant for the
    // other type. Each call also writes the class's discriminator, so the groups put into one
    // sample have to come from one class, or the last call decides which branch the sample claims
    // to hold. Since the sample keeps just the address, the copy has to stay unreleased until the
    // sample has been used. A null copy is stored like any other and leaves the member null.
    DDS_Monitoring_MetricGroupSetFunction set;
    // Expects the very pointer that the same row's copy handler returned, not null and not an
    // address inside the copy, because it is converted straight to the buffer that is given back.
    // For a generated type the finalize comes first: it reads the pointers inside the record to
    // free what they refer to, and after the buffer's return that record may no longer be read.
    // The result is that of the buffer's return; the finalize reports none. A sample into which
    // the copy was set still holds its address afterwards, so release once the sample is no longer
    // read.
    DDS_Monitoring_MetricGroupReleaseFunction release;
};

/* DDS_Monitoring_MetricInfo::kind. */
#define DDS_MONITORING_METRIC_KIND_PERIODIC 0
// Assigned when the group's row index is below the class's event group count, otherwise the
// periodic value is taken. The application has 7 event groups: the metric of labels, row 6, gets
// 1, and those of host_utilization_cpu_percent_2, row 9, get 0. Both values are part of the
// exported tables, so callers compiled against this header compare with the same numbers, and
// changing one means rebuilding them along with the tables. They are preprocessor constants and so
// can be used from C as well as from C++.
#define DDS_MONITORING_METRIC_KIND_EVENT 1

// Links a published name and an id to the group that holds the value. As an example, the data
// reader's row V(status_cache_2, status_cache, sample_count, "dds_data_reader_cache_samples")
// compiles to that name, the hashed id of "data_reader_status_cache_sample_count", group index 47
// (45 event groups, then the third periodic one) and kind 0. The row does not record where the
// field lies inside the group's value, so it leads a reader to the group but not to the field. The
// initializers are positional: metric_id and group_index share a type, and reordering them would
// compile without complaint.
struct DDS_Monitoring_MetricInfo {
    // Points to a string literal, so it stays valid as long as the tables do and is not the
    // caller's to free. For a sentinel the text is joined from the class and the base: the
    // identifier group of the registered type gives "dds_type_identifier_orx_sentinel", with
    // "type" as the class text rather than the type name. For a value or whole-group metric the
    // text is the one typed in the list and can differ from the field path, as in
    // "dds_data_writer_deadline_missed_total", which stands for total_count of
    // status_offered_deadline_missed.
    const char *name;
    // Hashed from the path and not from the name, so the two can change independently: rewording a
    // name in a V or W row keeps the id, while renaming the base or the field path gives a new
    // one. The metric "dds_application_host_uptime_sec" has the id of
    // "application_host_utilization_uptime_sec". The class is part of the text, unlike in a group
    // id, so the dds_guid sentinels of topic and publisher hash different texts. The base carries
    // no series suffix: the topic's qos_resource_limits_1 row hashes
    // "topic_qos_resource_limits_orx_sentinel".
    uint32_t metric_id;
    // Row number in the same class's group table, counted from 0 over event and periodic groups
    // together. It is found at compile time by comparing whole names, so status_cache never
    // matches status_cache_2, and a misspelled group stops the build instead of yielding a bad
    // index. Several metrics can share an index, and some indexes have no metric: the
    // application's first metric, hostname, has index 2 because resource_update and
    // resource_registry carry none. Code that walks metrics and groups side by side must allow for
    // both the repeats and the gaps.
    uint32_t group_index;
    // Derived from group_index and the class's event group count, so it cannot disagree with the
    // group table; it spares a reader the comparison. It also tells which sample the group's set
    // handler takes: an Event for 1, a Periodic for 0. Moving a group between the event and
    // periodic lists of its class changes the kind of its metrics at the next build, and it needs
    // a member of that name in the structure of the new side, since the group row takes that
    // member's offset or address and does not compile without it.
    int32_t kind;
};

// Declares the three accessors of one class by pasting NAME into their names: Publisher gives
// DDS_Monitoring_Publisher_get_resource_info and its two companions. The definitions in
// MetricTables.cpp paste the same pieces, so a change to the pattern has to be made in both
// places. The struct keyword and the explicit void parameter list keep the prototypes valid in C.
// The returned pointers refer to constant tables of static storage that a caller neither frees nor
// writes; the group and metric accessors return the first row without a length, so read the
// resource info first for the bounds.
#define DDS_MONITORING_DECLARE_METRIC_TABLES(NAME)                                                                     \
    ORXDllExport const struct DDS_Monitoring_ResourceInfo *DDS_Monitoring_##NAME##_get_resource_info(void)             \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport const struct DDS_Monitoring_MetricGroupInfo *DDS_Monitoring_##NAME##_get_metric_group_info(void)      \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport const struct DDS_Monitoring_MetricInfo *DDS_Monitoring_##NAME##_get_metric_info(void) ORX_NOEXCEPT;

/* The eight classes, X(type name, class name). */
// clang-format off
#define DDS_Monitoring_RESOURCE_CLASSES(X)                                                                             \
    X(RegisteredType, "type") X(Topic, "topic") X(DataWriter, "data_writer") X(Publisher, "publisher")                 \
    X(DataReader, "data_reader") X(Subscriber, "subscriber") X(Participant, "domain_participant")                      \
    X(Application, "application")
// Adapts the class list, which passes two arguments, to the declaring macro, which takes one; the
// class text is dropped because function names are built from the type name. That gives
// DDS_Monitoring_Participant_get_metric_info, although the class text is "domain_participant". The
// ids do not take their class text from this list either: MetricTables.cpp defines
// DDS_MONITORING_CLASS before it compiles each class's tables, so the two spellings have to be
// kept equal by hand. A class added to the list also needs its group and metric lists here and its
// own table block there, or the accessor definitions do not compile.
#define DDS_MONITORING_DECLARE_CLASS_TABLES(NAME, CLASS) DDS_MONITORING_DECLARE_METRIC_TABLES(NAME)
// clang-format on
DDS_Monitoring_RESOURCE_CLASSES(DDS_MONITORING_DECLARE_CLASS_TABLES) ORX_EXTERN_C_END

// clang-format off
#define DDS_Monitoring_RegisteredType_EVENT_GROUPS(G) \
    G(identifier, RECORD, DDS_Monitoring_TypeIdentifierSerialized) \
    G(identifier_v1, RECORD, DDS_Monitoring_TypeIdentifierSerializedV1) \
    G(type_object_v1, RECORD, DDS_Monitoring_TypeObjectSerializedV1) \
    G(registered_type_name, BSTRING, 255) \
    G(type_object_v2, RECORD, DDS_Monitoring_TypeObjectSerializedV2)
#define DDS_Monitoring_RegisteredType_PERIODIC_GROUPS(G)
#define DDS_Monitoring_RegisteredType_METRICS(S, V, W) \
    S(identifier, identifier) \
    S(identifier_v1, identifier_v1) \
    S(type_object_v1, type_object_v1) \
    S(registered_type_name, registered_type_name) \
    S(type_object_v2, type_object_v2)
#define DDS_Monitoring_Topic_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(topic_name, STRING, DDS_Monitoring_ObjectName) \
    G(registered_type_name, BSTRING, 255) \
    G(status_inconsistent_topic, RECORD, DDS_Monitoring_InconsistentTopicStatus) \
    G(qos_topic_data, RECORD, DDS_Monitoring_TopicDataQosPolicy) \
    G(qos_durability, RECORD, DDS_Monitoring_DurabilityQosPolicy) \
    G(qos_durability_service, RECORD, DDS_Monitoring_DurabilityServiceQosPolicy) \
    G(qos_deadline, RECORD, DDS_Monitoring_DeadlineQosPolicy) \
    G(qos_latency_budget, RECORD, DDS_Monitoring_LatencyBudgetQosPolicy) \
    G(qos_liveliness, RECORD, DDS_Monitoring_LivelinessQosPolicy) \
    G(qos_reliability, RECORD, DDS_Monitoring_ReliabilityQosPolicy) \
    G(qos_destination_order, RECORD, DDS_Monitoring_DestinationOrderQosPolicy) \
    G(qos_history, RECORD, DDS_Monitoring_HistoryQosPolicy) \
    G(qos_resource_limits, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_resource_limits_1, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_transport_priority, RECORD, DDS_Monitoring_TransportPriorityQosPolicy) \
    G(qos_lifespan, RECORD, DDS_Monitoring_LifespanQosPolicy) \
    G(qos_ownership, RECORD, DDS_Monitoring_OwnershipQosPolicy) \
    G(qos_representation, RECORD, DDS_Monitoring_DataRepresentationQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_TopicProtocolQosPolicy)
#define DDS_Monitoring_Topic_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Topic_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    V(status_inconsistent_topic, status_inconsistent_topic, total_count, "dds_topic_inconsistent_total") \
    S(qos_topic_data, qos_topic_data) \
    S(qos_durability, qos_durability) \
    S(qos_durability_service, qos_durability_service) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_ownership, qos_ownership) \
    S(qos_representation, qos_representation) \
    S(qos_protocol, qos_protocol)
#define DDS_Monitoring_DataWriter_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(status_liveliness_lost, RECORD, DDS_Monitoring_LivelinessLostStatus) \
    G(status_offered_deadline_missed, RECORD, DDS_Monitoring_OfferedDeadlineMissedStatus) \
    G(status_offered_incompatible_qos, RECORD, DDS_Monitoring_OfferedIncompatibleQosStatus) \
    G(status_publication_matched, RECORD, DDS_Monitoring_PublicationMatchedStatus) \
    G(status_publication_matched_1, RECORD, DDS_Monitoring_PublicationMatchedStatus) \
    G(status_reliable_activity_changed, RECORD, DDS_Monitoring_ReliableReaderActivityChangedStatus) \
    G(topic_name, STRING, DDS_Monitoring_ObjectName) \
    G(registered_type_name, BSTRING, 255) \
    G(qos_durability, RECORD, DDS_Monitoring_DurabilityQosPolicy) \
    G(qos_durability_service, RECORD, DDS_Monitoring_DurabilityServiceQosPolicy) \
    G(qos_deadline, RECORD, DDS_Monitoring_DeadlineQosPolicy) \
    G(qos_latency_budget, RECORD, DDS_Monitoring_LatencyBudgetQosPolicy) \
    G(qos_liveliness, RECORD, DDS_Monitoring_LivelinessQosPolicy) \
    G(qos_reliability, RECORD, DDS_Monitoring_ReliabilityQosPolicy) \
    G(qos_destination_order, RECORD, DDS_Monitoring_DestinationOrderQosPolicy) \
    G(qos_history, RECORD, DDS_Monitoring_HistoryQosPolicy) \
    G(qos_resource_limits, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_resource_limits_1, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_transport_priority, RECORD, DDS_Monitoring_TransportPriorityQosPolicy) \
    G(qos_lifespan, RECORD, DDS_Monitoring_LifespanQosPolicy) \
    G(qos_user_data, RECORD, DDS_Monitoring_UserDataQosPolicy) \
    G(qos_ownership, RECORD, DDS_Monitoring_OwnershipQosPolicy) \
    G(qos_ownership_strength, RECORD, DDS_Monitoring_OwnershipStrengthQosPolicy) \
    G(qos_writer_data_lifecycle, RECORD, DDS_Monitoring_WriterDataLifecycleQosPolicy) \
    G(qos_representation, RECORD, DDS_Monitoring_DataRepresentationQosPolicy) \
    G(qos_property, RECORD, DDS_Monitoring_PropertyQosPolicy) \
    G(qos_data_tags, RECORD, DDS_Monitoring_DataTagQosPolicy) \
    G(qos_writer_resource_limits, RECORD, DDS_Monitoring_DataWriterResourceLimitsQosPolicy) \
    G(qos_writer_resource_limits_1, RECORD, DDS_Monitoring_DataWriterResourceLimitsQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_DataWriterProtocolQosPolicy) \
    G(qos_protocol_1, RECORD, DDS_Monitoring_DataWriterProtocolQosPolicy) \
    G(qos_publication_name, RECORD, DDS_Monitoring_EntityNameQosPolicy) \
    G(qos_transport_selection, RECORD, DDS_Monitoring_TransportSelectionQosPolicy) \
    G(qos_unicast, RECORD, DDS_Monitoring_TransportUnicastQosPolicy) \
    G(qos_encapsulation, RECORD, DDS_Monitoring_TransportEncapsulationQosPolicy) \
    G(qos_publish_mode, RECORD, DDS_Monitoring_PublishModeQosPolicy) \
    G(qos_service, RECORD, DDS_Monitoring_ServiceQosPolicy) \
    G(qos_batch, RECORD, DDS_Monitoring_BatchQosPolicy) \
    G(qos_multi_channel, RECORD, DDS_Monitoring_MultiChannelQosPolicy) \
    G(qos_availability, RECORD, DDS_Monitoring_AvailabilityQosPolicy) \
    G(qos_topic_query_dispatch, RECORD, DDS_Monitoring_TopicQueryDispatchQosPolicy) \
    G(qos_transfer_mode, RECORD, DDS_Monitoring_DataWriterTransferModeQosPolicy) \
    G(qos_type_support, RECORD, DDS_Monitoring_TypeSupportQosPolicy) \
    G(max_sample_serialized_size, PLAIN, int32_t) \
    G(unicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(trust_info, RECORD, DDS_Monitoring_EndpointTrustInfo)
#define DDS_Monitoring_DataWriter_PERIODIC_GROUPS(G) \
    G(status_cache, RECORD, DDS_Monitoring_DataWriterCacheStatus) \
    G(status_cache_1, RECORD, DDS_Monitoring_DataWriterCacheStatus) \
    G(status_cache_2, RECORD, DDS_Monitoring_DataWriterCacheStatus) \
    G(status_protocol, RECORD, DDS_Monitoring_DataWriterProtocolStatus) \
    G(status_protocol_1, RECORD, DDS_Monitoring_DataWriterProtocolStatus) \
    G(status_protocol_2, RECORD, DDS_Monitoring_DataWriterProtocolStatus) \
    G(status_reliable_cache_changed, RECORD, DDS_Monitoring_ReliableWriterCacheChangedStatus) \
    G(status_reliable_cache_changed_1, RECORD, DDS_Monitoring_ReliableWriterCacheChangedStatus)
#define DDS_Monitoring_DataWriter_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    V(status_liveliness_lost, status_liveliness_lost, total_count, "dds_data_writer_liveliness_lost_total") \
    V(status_offered_deadline_missed, status_offered_deadline_missed, total_count, "dds_data_writer_deadline_missed_total") \
    V(status_offered_incompatible_qos, status_offered_incompatible_qos, total_count, "dds_data_writer_incompatible_qos_total") \
    V(status_publication_matched_1, status_publication_matched, total_count, "dds_data_writer_publication_matched_total") \
    V(status_publication_matched_1, status_publication_matched, current_count, "dds_data_writer_publication_matched_current_count") \
    V(status_publication_matched_1, status_publication_matched, current_count_peak, "dds_data_writer_publication_matched_current_count_peak") \
    V(status_reliable_activity_changed, status_reliable_activity_changed, active_count, "dds_data_writer_reliable_reader_activity_active_count") \
    V(status_reliable_activity_changed, status_reliable_activity_changed, inactive_count, "dds_data_writer_reliable_reader_activity_inactive_count") \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    S(qos_durability, qos_durability) \
    S(qos_durability_service, qos_durability_service) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_user_data, qos_user_data) \
    S(qos_ownership, qos_ownership) \
    S(qos_ownership_strength, qos_ownership_strength) \
    S(qos_writer_data_lifecycle, qos_writer_data_lifecycle) \
    S(qos_representation, qos_representation) \
    S(qos_property, qos_property) \
    S(qos_data_tags, qos_data_tags) \
    S(qos_writer_resource_limits_1, qos_writer_resource_limits) \
    S(qos_protocol_1, qos_protocol) \
    S(qos_publication_name, qos_publication_name) \
    S(qos_transport_selection, qos_transport_selection) \
    S(qos_unicast, qos_unicast) \
    S(qos_encapsulation, qos_encapsulation) \
    S(qos_publish_mode, qos_publish_mode) \
    S(qos_service, qos_service) \
    S(qos_batch, qos_batch) \
    S(qos_multi_channel, qos_multi_channel) \
    S(qos_availability, qos_availability) \
    S(qos_topic_query_dispatch, qos_topic_query_dispatch) \
    S(qos_transfer_mode, qos_transfer_mode) \
    S(qos_type_support, qos_type_support) \
    S(max_sample_serialized_size, max_sample_serialized_size) \
    S(unicast_locators, unicast_locators) \
    S(trust_info, trust_info) \
    V(status_cache_2, status_cache, sample_count_peak, "dds_data_writer_cache_samples_peak") \
    V(status_cache_2, status_cache, sample_count, "dds_data_writer_cache_samples") \
    V(status_cache_2, status_cache, alive_instance_count, "dds_data_writer_cache_alive_instances") \
    V(status_cache_2, status_cache, alive_instance_count_peak, "dds_data_writer_cache_alive_instances_peak") \
    V(status_cache_2, status_cache, disposed_instance_count, "dds_data_writer_cache_disposed_instances") \
    V(status_cache_2, status_cache, disposed_instance_count_peak, "dds_data_writer_cache_disposed_instances_peak") \
    V(status_cache_2, status_cache, unregistered_instance_count, "dds_data_writer_cache_unregistered_instances") \
    V(status_cache_2, status_cache, unregistered_instance_count_peak, "dds_data_writer_cache_unregistered_instances_peak") \
    V(status_protocol_2, status_protocol, pushed_sample_count, "dds_data_writer_protocol_pushed_samples_total") \
    V(status_protocol_2, status_protocol, pushed_sample_bytes, "dds_data_writer_protocol_pushed_sample_bytes_total") \
    V(status_protocol_2, status_protocol, filtered_sample_count, "dds_data_writer_protocol_filtered_samples_total") \
    V(status_protocol_2, status_protocol, filtered_sample_bytes, "dds_data_writer_protocol_filtered_samples_bytes_total") \
    V(status_protocol_2, status_protocol, sent_heartbeat_count, "dds_data_writer_protocol_sent_heartbeats_total") \
    V(status_protocol_2, status_protocol, sent_heartbeat_bytes, "dds_data_writer_protocol_sent_heartbeats_bytes_total") \
    V(status_protocol_2, status_protocol, pulled_sample_count, "dds_data_writer_protocol_pulled_samples_total") \
    V(status_protocol_2, status_protocol, pulled_sample_bytes, "dds_data_writer_protocol_pulled_sample_bytes_total") \
    V(status_protocol_2, status_protocol, received_ack_count, "dds_data_writer_protocol_received_acks_total") \
    V(status_protocol_2, status_protocol, received_ack_bytes, "dds_data_writer_protocol_received_ack_bytes_total") \
    V(status_protocol_2, status_protocol, received_nack_count, "dds_data_writer_protocol_received_nacks_total") \
    V(status_protocol_2, status_protocol, received_nack_bytes, "dds_data_writer_protocol_received_nack_bytes_total") \
    V(status_protocol_2, status_protocol, sent_gap_count, "dds_data_writer_protocol_sent_gaps_total") \
    V(status_protocol_2, status_protocol, sent_gap_bytes, "dds_data_writer_protocol_sent_gap_bytes_total") \
    V(status_protocol_2, status_protocol, rejected_sample_count, "dds_data_writer_protocol_rejected_samples_total") \
    V(status_protocol_2, status_protocol, send_window_size, "dds_data_writer_protocol_send_window_size") \
    V(status_protocol_2, status_protocol, first_available_sequence_number_high, "dds_data_writer_protocol_first_available_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sequence_number_low, "dds_data_writer_protocol_first_available_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sequence_number_high, "dds_data_writer_protocol_last_available_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sequence_number_low, "dds_data_writer_protocol_last_available_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_sequence_number_high, "dds_data_writer_protocol_first_unacknowledged_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_sequence_number_low, "dds_data_writer_protocol_first_unacknowledged_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_available_sample_virtual_sequence_number_high, "dds_data_writer_protocol_first_available_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sample_virtual_sequence_number_low, "dds_data_writer_protocol_first_available_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sample_virtual_sequence_number_high, "dds_data_writer_protocol_last_available_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sample_virtual_sequence_number_low, "dds_data_writer_protocol_last_available_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_virtual_sequence_number_high, "dds_data_writer_protocol_first_unacknowledged_sample_virtual_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unacknowledged_sample_virtual_sequence_number_low, "dds_data_writer_protocol_first_unacknowledged_sample_virtual_sequence_number_low") \
    V(status_protocol_2, status_protocol, first_unelapsed_keep_duration_sample_sequence_number_high, "dds_data_writer_protocol_first_unelapsed_keep_duration_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_unelapsed_keep_duration_sample_sequence_number_low, "dds_data_writer_protocol_first_unelapsed_keep_duration_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, pushed_fragment_count, "dds_data_writer_protocol_pushed_fragments_total") \
    V(status_protocol_2, status_protocol, pushed_fragment_bytes, "dds_data_writer_protocol_pushed_fragment_bytes_total") \
    V(status_protocol_2, status_protocol, pulled_fragment_count, "dds_data_writer_protocol_pulled_fragments_total") \
    V(status_protocol_2, status_protocol, pulled_fragment_bytes, "dds_data_writer_protocol_pulled_fragment_bytes_total") \
    V(status_protocol_2, status_protocol, received_nack_fragment_count, "dds_data_writer_protocol_received_nack_fragments_total") \
    V(status_protocol_2, status_protocol, received_nack_fragment_bytes, "dds_data_writer_protocol_received_nack_fragment_bytes_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, empty_reliable_writer_cache_count, "dds_data_writer_reliable_cache_empty_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, full_reliable_writer_cache_count, "dds_data_writer_reliable_cache_full_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, low_watermark_reliable_writer_cache_count, "dds_data_writer_reliable_cache_low_watermark_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, high_watermark_reliable_writer_cache_count, "dds_data_writer_reliable_cache_high_watermark_total") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, unacknowledged_sample_count, "dds_data_writer_reliable_cache_unack_samples") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, unacknowledged_sample_count_peak, "dds_data_writer_reliable_cache_unack_samples_peak") \
    V(status_reliable_cache_changed_1, status_reliable_cache_changed, replaced_unacknowledged_sample_count, "dds_data_writer_reliable_cache_replaced_unack_samples_total")
#define DDS_Monitoring_Publisher_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(qos_presentation, RECORD, DDS_Monitoring_PresentationQosPolicy) \
    G(qos_partition, RECORD, DDS_Monitoring_PartitionQosPolicy) \
    G(qos_group_data, RECORD, DDS_Monitoring_GroupDataQosPolicy) \
    G(qos_entity_factory, RECORD, DDS_Monitoring_EntityFactoryQosPolicy) \
    G(qos_asynchronous_publisher, RECORD, DDS_Monitoring_AsynchronousPublisherQosPolicy) \
    G(qos_asynchronous_publisher_1, RECORD, DDS_Monitoring_AsynchronousPublisherQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_PublisherProtocolQosPolicy) \
    G(qos_publisher_name, RECORD, DDS_Monitoring_EntityNameQosPolicy)
#define DDS_Monitoring_Publisher_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Publisher_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(qos_presentation, qos_presentation) \
    S(qos_partition, qos_partition) \
    S(qos_group_data, qos_group_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_asynchronous_publisher_1, qos_asynchronous_publisher) \
    S(qos_protocol, qos_protocol) \
    S(qos_publisher_name, qos_publisher_name)
#define DDS_Monitoring_DataReader_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(status_sample_rejected, RECORD, DDS_Monitoring_SampleRejectedStatus) \
    G(status_liveliness_changed, RECORD, DDS_Monitoring_LivelinessChangedStatus) \
    G(status_requested_deadline_missed, RECORD, DDS_Monitoring_RequestedDeadlineMissedStatus) \
    G(status_requested_incompatible_qos, RECORD, DDS_Monitoring_RequestedIncompatibleQosStatus) \
    G(status_sample_lost, RECORD, DDS_Monitoring_SampleLostStatus) \
    G(status_subscription_matched, RECORD, DDS_Monitoring_SubscriptionMatchedStatus) \
    G(status_subscription_matched_1, RECORD, DDS_Monitoring_SubscriptionMatchedStatus) \
    G(topic_name, STRING, DDS_Monitoring_ObjectName) \
    G(registered_type_name, BSTRING, 255) \
    G(qos_durability, RECORD, DDS_Monitoring_DurabilityQosPolicy) \
    G(qos_deadline, RECORD, DDS_Monitoring_DeadlineQosPolicy) \
    G(qos_latency_budget, RECORD, DDS_Monitoring_LatencyBudgetQosPolicy) \
    G(qos_liveliness, RECORD, DDS_Monitoring_LivelinessQosPolicy) \
    G(qos_reliability, RECORD, DDS_Monitoring_ReliabilityQosPolicy) \
    G(qos_destination_order, RECORD, DDS_Monitoring_DestinationOrderQosPolicy) \
    G(qos_history, RECORD, DDS_Monitoring_HistoryQosPolicy) \
    G(qos_resource_limits, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_resource_limits_1, RECORD, DDS_Monitoring_ResourceLimitsQosPolicy) \
    G(qos_user_data, RECORD, DDS_Monitoring_UserDataQosPolicy) \
    G(qos_ownership, RECORD, DDS_Monitoring_OwnershipQosPolicy) \
    G(qos_time_based_filter, RECORD, DDS_Monitoring_TimeBasedFilterQosPolicy) \
    G(qos_reader_data_lifecycle, RECORD, DDS_Monitoring_ReaderDataLifecycleQosPolicy) \
    G(qos_representation, RECORD, DDS_Monitoring_DataRepresentationQosPolicy) \
    G(qos_type_consistency, RECORD, DDS_Monitoring_TypeConsistencyEnforcementQosPolicy) \
    G(qos_property, RECORD, DDS_Monitoring_PropertyQosPolicy) \
    G(qos_data_tags, RECORD, DDS_Monitoring_DataTagQosPolicy) \
    G(qos_reader_resource_limits, RECORD, DDS_Monitoring_DataReaderResourceLimitsQosPolicy) \
    G(qos_reader_resource_limits_1, RECORD, DDS_Monitoring_DataReaderResourceLimitsQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_DataReaderProtocolQosPolicy) \
    G(qos_protocol_1, RECORD, DDS_Monitoring_DataReaderProtocolQosPolicy) \
    G(qos_transport_selection, RECORD, DDS_Monitoring_TransportSelectionQosPolicy) \
    G(qos_unicast, RECORD, DDS_Monitoring_TransportUnicastQosPolicy) \
    G(qos_multicast, RECORD, DDS_Monitoring_TransportMulticastQosPolicy) \
    G(qos_encapsulation, RECORD, DDS_Monitoring_TransportEncapsulationQosPolicy) \
    G(qos_service, RECORD, DDS_Monitoring_ServiceQosPolicy) \
    G(qos_availability, RECORD, DDS_Monitoring_AvailabilityQosPolicy) \
    G(qos_subscription_name, RECORD, DDS_Monitoring_EntityNameQosPolicy) \
    G(qos_transport_priority, RECORD, DDS_Monitoring_TransportPriorityQosPolicy) \
    G(qos_lifespan, RECORD, DDS_Monitoring_LifespanQosPolicy) \
    G(qos_type_support, RECORD, DDS_Monitoring_TypeSupportQosPolicy) \
    G(unicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(multicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(content_filter_property, RECORD, DDS_Monitoring_ContentFilterProperty_t) \
    G(trust_info, RECORD, DDS_Monitoring_EndpointTrustInfo)
#define DDS_Monitoring_DataReader_PERIODIC_GROUPS(G) \
    G(status_cache, RECORD, DDS_Monitoring_DataReaderCacheStatus) \
    G(status_cache_1, RECORD, DDS_Monitoring_DataReaderCacheStatus) \
    G(status_cache_2, RECORD, DDS_Monitoring_DataReaderCacheStatus) \
    G(status_protocol, RECORD, DDS_Monitoring_DataReaderProtocolStatus) \
    G(status_protocol_1, RECORD, DDS_Monitoring_DataReaderProtocolStatus) \
    G(status_protocol_2, RECORD, DDS_Monitoring_DataReaderProtocolStatus)
#define DDS_Monitoring_DataReader_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    V(status_sample_rejected, status_sample_rejected, total_count, "dds_data_reader_sample_rejected_total") \
    V(status_liveliness_changed, status_liveliness_changed, alive_count, "dds_data_reader_liveliness_alive_count") \
    V(status_liveliness_changed, status_liveliness_changed, not_alive_count, "dds_data_reader_liveliness_not_alive_count") \
    V(status_requested_deadline_missed, status_requested_deadline_missed, total_count, "dds_data_reader_deadline_missed_total") \
    V(status_requested_incompatible_qos, status_requested_incompatible_qos, total_count, "dds_data_reader_incompatible_qos_total") \
    V(status_sample_lost, status_sample_lost, total_count, "dds_data_reader_sample_lost_total") \
    V(status_subscription_matched_1, status_subscription_matched, total_count, "dds_data_reader_subscription_matched_total") \
    V(status_subscription_matched_1, status_subscription_matched, current_count, "dds_data_reader_subscription_matched_current_count") \
    V(status_subscription_matched_1, status_subscription_matched, current_count_peak, "dds_data_reader_subscription_matched_current_count_peak") \
    S(topic_name, topic_name) \
    S(registered_type_name, registered_type_name) \
    S(qos_durability, qos_durability) \
    S(qos_deadline, qos_deadline) \
    S(qos_latency_budget, qos_latency_budget) \
    S(qos_liveliness, qos_liveliness) \
    S(qos_reliability, qos_reliability) \
    S(qos_destination_order, qos_destination_order) \
    S(qos_history, qos_history) \
    S(qos_resource_limits_1, qos_resource_limits) \
    S(qos_user_data, qos_user_data) \
    S(qos_ownership, qos_ownership) \
    S(qos_time_based_filter, qos_time_based_filter) \
    S(qos_reader_data_lifecycle, qos_reader_data_lifecycle) \
    S(qos_representation, qos_representation) \
    S(qos_type_consistency, qos_type_consistency) \
    S(qos_property, qos_property) \
    S(qos_data_tags, qos_data_tags) \
    S(qos_reader_resource_limits_1, qos_reader_resource_limits) \
    S(qos_protocol_1, qos_protocol) \
    S(qos_transport_selection, qos_transport_selection) \
    S(qos_unicast, qos_unicast) \
    S(qos_multicast, qos_multicast) \
    S(qos_encapsulation, qos_encapsulation) \
    S(qos_service, qos_service) \
    S(qos_availability, qos_availability) \
    S(qos_subscription_name, qos_subscription_name) \
    S(qos_transport_priority, qos_transport_priority) \
    S(qos_lifespan, qos_lifespan) \
    S(qos_type_support, qos_type_support) \
    S(unicast_locators, unicast_locators) \
    S(multicast_locators, multicast_locators) \
    S(content_filter_property, content_filter_property) \
    S(trust_info, trust_info) \
    V(status_cache_2, status_cache, sample_count_peak, "dds_data_reader_cache_samples_peak") \
    V(status_cache_2, status_cache, sample_count, "dds_data_reader_cache_samples") \
    V(status_cache_2, status_cache, old_source_timestamp_dropped_sample_count, "dds_data_reader_cache_old_source_ts_dropped_samples_total") \
    V(status_cache_2, status_cache, tolerance_source_timestamp_dropped_sample_count, "dds_data_reader_cache_tolerance_source_ts_dropped_samples_total") \
    V(status_cache_2, status_cache, ownership_dropped_sample_count, "dds_data_reader_cache_ownership_dropped_samples_total") \
    V(status_cache_2, status_cache, content_filter_dropped_sample_count, "dds_data_reader_cache_content_filter_dropped_samples_total") \
    V(status_cache_2, status_cache, time_based_filter_dropped_sample_count, "dds_data_reader_cache_time_based_filter_dropped_samples_total") \
    V(status_cache_2, status_cache, expired_dropped_sample_count, "dds_data_reader_cache_expired_dropped_samples_total") \
    V(status_cache_2, status_cache, virtual_duplicate_dropped_sample_count, "dds_data_reader_cache_virtual_duplicate_dropped_samples_total") \
    V(status_cache_2, status_cache, replaced_dropped_sample_count, "dds_data_reader_cache_replaced_dropped_samples_total") \
    V(status_cache_2, status_cache, writer_removed_batch_sample_dropped_sample_count, "dds_data_reader_cache_removed_batch_dropped_samples_total") \
    V(status_cache_2, status_cache, instance_replacement_dropped_sample_count, "dds_data_reader_cache_samples_dropped_by_instance_replaced_total") \
    V(status_cache_2, status_cache, alive_instance_count, "dds_data_reader_cache_alive_instances") \
    V(status_cache_2, status_cache, alive_instance_count_peak, "dds_data_reader_cache_alive_instances_peak") \
    V(status_cache_2, status_cache, no_writers_instance_count, "dds_data_reader_cache_no_writers_instances") \
    V(status_cache_2, status_cache, no_writers_instance_count_peak, "dds_data_reader_cache_no_writers_instances_peak") \
    V(status_cache_2, status_cache, disposed_instance_count, "dds_data_reader_cache_disposed_instances") \
    V(status_cache_2, status_cache, disposed_instance_count_peak, "dds_data_reader_cache_disposed_instances_peak") \
    V(status_cache_2, status_cache, detached_instance_count, "dds_data_reader_cache_detached_instances") \
    V(status_cache_2, status_cache, detached_instance_count_peak, "dds_data_reader_cache_detached_instances_peak") \
    V(status_cache_2, status_cache, compressed_sample_count, "dds_data_reader_cache_compressed_samples_total") \
    V(status_protocol_2, status_protocol, received_sample_count, "dds_data_reader_protocol_received_samples_total") \
    V(status_protocol_2, status_protocol, received_sample_bytes, "dds_data_reader_protocol_received_sample_bytes_total") \
    V(status_protocol_2, status_protocol, duplicate_sample_count, "dds_data_reader_protocol_duplicate_samples_total") \
    V(status_protocol_2, status_protocol, duplicate_sample_bytes, "dds_data_reader_protocol_duplicate_sample_bytes_total") \
    V(status_protocol_2, status_protocol, filtered_sample_count, "dds_data_reader_protocol_filtered_samples_total") \
    V(status_protocol_2, status_protocol, filtered_sample_bytes, "dds_data_reader_protocol_filtered_sample_bytes_total") \
    V(status_protocol_2, status_protocol, received_heartbeat_count, "dds_data_reader_protocol_received_heartbeats_total") \
    V(status_protocol_2, status_protocol, received_heartbeat_bytes, "dds_data_reader_protocol_received_heartbeat_bytes_total") \
    V(status_protocol_2, status_protocol, sent_ack_count, "dds_data_reader_protocol_sent_acks_total") \
    V(status_protocol_2, status_protocol, sent_ack_bytes, "dds_data_reader_protocol_sent_ack_bytes_total") \
    V(status_protocol_2, status_protocol, sent_nack_count, "dds_data_reader_protocol_sent_nacks_total") \
    V(status_protocol_2, status_protocol, sent_nack_bytes, "dds_data_reader_protocol_sent_nack_bytes_total") \
    V(status_protocol_2, status_protocol, received_gap_count, "dds_data_reader_protocol_received_gaps_total") \
    V(status_protocol_2, status_protocol, received_gap_bytes, "dds_data_reader_protocol_received_gap_bytes_total") \
    V(status_protocol_2, status_protocol, rejected_sample_count, "dds_data_reader_protocol_rejected_samples_total") \
    V(status_protocol_2, status_protocol, first_available_sample_sequence_number_high, "dds_data_reader_protocol_first_available_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, first_available_sample_sequence_number_low, "dds_data_reader_protocol_first_available_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_available_sample_sequence_number_high, "dds_data_reader_protocol_last_available_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_available_sample_sequence_number_low, "dds_data_reader_protocol_last_available_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, last_committed_sample_sequence_number_high, "dds_data_reader_protocol_last_committed_sample_sequence_number_high") \
    V(status_protocol_2, status_protocol, last_committed_sample_sequence_number_low, "dds_data_reader_protocol_last_committed_sample_sequence_number_low") \
    V(status_protocol_2, status_protocol, uncommitted_sample_count, "dds_data_reader_protocol_uncommitted_samples") \
    V(status_protocol_2, status_protocol, out_of_range_rejected_sample_count, "dds_data_reader_protocol_out_of_range_rejected_samples_total") \
    V(status_protocol_2, status_protocol, received_fragment_count, "dds_data_reader_protocol_received_fragments_total") \
    V(status_protocol_2, status_protocol, dropped_fragment_count, "dds_data_reader_protocol_dropped_fragments_total") \
    V(status_protocol_2, status_protocol, reassembled_sample_count, "dds_data_reader_protocol_reassembled_samples_total") \
    V(status_protocol_2, status_protocol, sent_nack_fragment_count, "dds_data_reader_protocol_sent_nack_fragments_total") \
    V(status_protocol_2, status_protocol, sent_nack_fragment_bytes, "dds_data_reader_protocol_sent_nack_fragment_bytes_total")
#define DDS_Monitoring_Subscriber_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(qos_presentation, RECORD, DDS_Monitoring_PresentationQosPolicy) \
    G(qos_partition, RECORD, DDS_Monitoring_PartitionQosPolicy) \
    G(qos_group_data, RECORD, DDS_Monitoring_GroupDataQosPolicy) \
    G(qos_entity_factory, RECORD, DDS_Monitoring_EntityFactoryQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_SubscriberProtocolQosPolicy) \
    G(qos_subscriber_name, RECORD, DDS_Monitoring_EntityNameQosPolicy)
#define DDS_Monitoring_Subscriber_PERIODIC_GROUPS(G)
#define DDS_Monitoring_Subscriber_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(qos_presentation, qos_presentation) \
    S(qos_partition, qos_partition) \
    S(qos_group_data, qos_group_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_protocol, qos_protocol) \
    S(qos_subscriber_name, qos_subscriber_name)
#define DDS_Monitoring_Participant_EVENT_GROUPS(G) \
    G(dds_guid, RECORD, DDS_Monitoring_GUID_t) \
    G(domain_id, RECORD, DDS_Monitoring_DomainId_t) \
    G(product_version, RECORD, DDS_Monitoring_ProductVersion_t) \
    G(platform, BSTRING, 255) \
    G(qos_user_data, RECORD, DDS_Monitoring_UserDataQosPolicy) \
    G(qos_entity_factory, RECORD, DDS_Monitoring_EntityFactoryQosPolicy) \
    G(qos_property, RECORD, DDS_Monitoring_PropertyQosPolicy) \
    G(qos_wire_protocol, RECORD, DDS_Monitoring_WireProtocolQosPolicy) \
    G(qos_wire_protocol_1, RECORD, DDS_Monitoring_WireProtocolQosPolicy) \
    G(qos_transport_builtin, RECORD, DDS_Monitoring_TransportBuiltinQosPolicy) \
    G(qos_default_unicast, RECORD, DDS_Monitoring_TransportUnicastQosPolicy) \
    G(qos_discovery, RECORD, DDS_Monitoring_DiscoveryQosPolicy) \
    G(qos_resource_limits, RECORD, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy) \
    G(qos_resource_limits_1, RECORD, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy) \
    G(qos_resource_limits_2, RECORD, DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy) \
    G(qos_event, RECORD, DDS_Monitoring_EventQosPolicy) \
    G(qos_event_1, RECORD, DDS_Monitoring_EventQosPolicy) \
    G(qos_receiver_pool, RECORD, DDS_Monitoring_ReceiverPoolQosPolicy) \
    G(qos_receiver_pool_1, RECORD, DDS_Monitoring_ReceiverPoolQosPolicy) \
    G(qos_database, RECORD, DDS_Monitoring_DatabaseQosPolicy) \
    G(qos_database_1, RECORD, DDS_Monitoring_DatabaseQosPolicy) \
    G(qos_discovery_config, RECORD, DDS_Monitoring_DiscoveryConfigQosPolicy) \
    G(qos_discovery_config_1, RECORD, DDS_Monitoring_DiscoveryConfigQosPolicy) \
    G(qos_discovery_config_2, RECORD, DDS_Monitoring_DiscoveryConfigQosPolicy) \
    G(qos_participant_name, RECORD, DDS_Monitoring_EntityNameQosPolicy) \
    G(qos_multicast_mapping, RECORD, DDS_Monitoring_TransportMulticastMappingQosPolicy) \
    G(qos_service, RECORD, DDS_Monitoring_ServiceQosPolicy) \
    G(qos_user_object, RECORD, DDS_Monitoring_UserObjectQosPolicy) \
    G(qos_protocol, RECORD, DDS_Monitoring_DomainParticipantProtocolQosPolicy) \
    G(qos_partition, RECORD, DDS_Monitoring_PartitionQosPolicy) \
    G(qos_type_support, RECORD, DDS_Monitoring_TypeSupportQosPolicy) \
    G(rtps_protocol_info, RECORD, DDS_Monitoring_ProtocolInfo) \
    G(dds_builtin_endpoints, PLAIN, uint32_t) \
    G(metatraffic_unicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(metatraffic_multicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(default_unicast_locators, RECORD, DDS_Monitoring_LocatorInfoList) \
    G(transport_info, RECORD, DDS_Monitoring_TransportInfoList) \
    G(trust_info, RECORD, DDS_Monitoring_ParticipantTrustInfo) \
    G(vendor_builtin_endpoints, PLAIN, uint32_t) \
    G(available_builtin_endpoints_ext, PLAIN, uint32_t)
#define DDS_Monitoring_Participant_PERIODIC_GROUPS(G) \
    G(send_samples_per_s, RECORD, DDS_Monitoring_FloatStat) \
    G(send_samples_per_s_1, RECORD, DDS_Monitoring_FloatStat) \
    G(send_samples_per_s_2, RECORD, DDS_Monitoring_FloatStat) \
    G(send_bytes_per_s, RECORD, DDS_Monitoring_FloatStat) \
    G(send_bytes_per_s_1, RECORD, DDS_Monitoring_FloatStat) \
    G(send_bytes_per_s_2, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_samples_per_s, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_samples_per_s_1, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_samples_per_s_2, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_bytes_per_s, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_bytes_per_s_1, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_bytes_per_s_2, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_latency_ms, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_latency_ms_1, RECORD, DDS_Monitoring_FloatStat) \
    G(receive_latency_ms_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_in_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv4_usage_out_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_in_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(udpv6_usage_out_net_bytes_2, RECORD, DDS_Monitoring_FloatStat)
#define DDS_Monitoring_Participant_METRICS(S, V, W) \
    S(dds_guid, dds_guid) \
    S(domain_id, domain_id) \
    S(product_version, product_version) \
    S(platform, platform) \
    S(qos_user_data, qos_user_data) \
    S(qos_entity_factory, qos_entity_factory) \
    S(qos_property, qos_property) \
    S(qos_wire_protocol_1, qos_wire_protocol) \
    S(qos_transport_builtin, qos_transport_builtin) \
    S(qos_default_unicast, qos_default_unicast) \
    S(qos_discovery, qos_discovery) \
    S(qos_resource_limits_2, qos_resource_limits) \
    S(qos_event_1, qos_event) \
    S(qos_receiver_pool_1, qos_receiver_pool) \
    S(qos_database_1, qos_database) \
    S(qos_discovery_config_2, qos_discovery_config) \
    S(qos_participant_name, qos_participant_name) \
    S(qos_multicast_mapping, qos_multicast_mapping) \
    S(qos_service, qos_service) \
    S(qos_user_object, qos_user_object) \
    S(qos_protocol, qos_protocol) \
    S(qos_partition, qos_partition) \
    S(qos_type_support, qos_type_support) \
    S(rtps_protocol_info, rtps_protocol_info) \
    S(dds_builtin_endpoints, dds_builtin_endpoints) \
    S(metatraffic_unicast_locators, metatraffic_unicast_locators) \
    S(metatraffic_multicast_locators, metatraffic_multicast_locators) \
    S(default_unicast_locators, default_unicast_locators) \
    S(transport_info, transport_info) \
    S(trust_info, trust_info) \
    S(vendor_builtin_endpoints, vendor_builtin_endpoints) \
    S(available_builtin_endpoints_ext, available_builtin_endpoints_ext) \
    V(send_samples_per_s_2, send_samples_per_s, period_ms, "dds_domain_participant_send_samples_per_s_period_ms") \
    V(send_samples_per_s_2, send_samples_per_s, count, "dds_domain_participant_send_samples_per_s_count") \
    V(send_samples_per_s_2, send_samples_per_s, mean, "dds_domain_participant_send_samples_per_s_mean") \
    V(send_samples_per_s_2, send_samples_per_s, min, "dds_domain_participant_send_samples_per_s_min") \
    V(send_samples_per_s_2, send_samples_per_s, max, "dds_domain_participant_send_samples_per_s_max") \
    V(send_bytes_per_s_2, send_bytes_per_s, period_ms, "dds_domain_participant_send_bytes_per_s_period_ms") \
    V(send_bytes_per_s_2, send_bytes_per_s, count, "dds_domain_participant_send_bytes_per_s_count") \
    V(send_bytes_per_s_2, send_bytes_per_s, mean, "dds_domain_participant_send_bytes_per_s_mean") \
    V(send_bytes_per_s_2, send_bytes_per_s, min, "dds_domain_participant_send_bytes_per_s_min") \
    V(send_bytes_per_s_2, send_bytes_per_s, max, "dds_domain_participant_send_bytes_per_s_max") \
    V(receive_samples_per_s_2, receive_samples_per_s, period_ms, "dds_domain_participant_receive_samples_per_s_period_ms") \
    V(receive_samples_per_s_2, receive_samples_per_s, count, "dds_domain_participant_receive_samples_per_s_count") \
    V(receive_samples_per_s_2, receive_samples_per_s, mean, "dds_domain_participant_receive_samples_per_s_mean") \
    V(receive_samples_per_s_2, receive_samples_per_s, min, "dds_domain_participant_receive_samples_per_s_min") \
    V(receive_samples_per_s_2, receive_samples_per_s, max, "dds_domain_participant_receive_samples_per_s_max") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, period_ms, "dds_domain_participant_receive_bytes_per_s_period_ms") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, count, "dds_domain_participant_receive_bytes_per_s_count") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, mean, "dds_domain_participant_receive_bytes_per_s_mean") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, min, "dds_domain_participant_receive_bytes_per_s_min") \
    V(receive_bytes_per_s_2, receive_bytes_per_s, max, "dds_domain_participant_receive_bytes_per_s_max") \
    V(receive_latency_ms_2, receive_latency_ms, period_ms, "dds_domain_participant_receive_latency_ms_period_ms") \
    V(receive_latency_ms_2, receive_latency_ms, count, "dds_domain_participant_receive_latency_ms_count") \
    V(receive_latency_ms_2, receive_latency_ms, mean, "dds_domain_participant_receive_latency_ms_mean") \
    V(receive_latency_ms_2, receive_latency_ms, min, "dds_domain_participant_receive_latency_ms_min") \
    V(receive_latency_ms_2, receive_latency_ms, max, "dds_domain_participant_receive_latency_ms_max") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, period_ms, "dds_domain_participant_udpv4_usage_in_net_pkts_period_ms") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, count, "dds_domain_participant_udpv4_usage_in_net_pkts_count") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, mean, "dds_domain_participant_udpv4_usage_in_net_pkts_mean") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, min, "dds_domain_participant_udpv4_usage_in_net_pkts_min") \
    V(udpv4_usage_in_net_pkts_2, udpv4_usage_in_net_pkts, max, "dds_domain_participant_udpv4_usage_in_net_pkts_max") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, period_ms, "dds_domain_participant_udpv4_usage_in_net_bytes_period_ms") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, count, "dds_domain_participant_udpv4_usage_in_net_bytes_count") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, mean, "dds_domain_participant_udpv4_usage_in_net_bytes_mean") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, min, "dds_domain_participant_udpv4_usage_in_net_bytes_min") \
    V(udpv4_usage_in_net_bytes_2, udpv4_usage_in_net_bytes, max, "dds_domain_participant_udpv4_usage_in_net_bytes_max") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, period_ms, "dds_domain_participant_udpv4_usage_out_net_pkts_period_ms") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, count, "dds_domain_participant_udpv4_usage_out_net_pkts_count") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, mean, "dds_domain_participant_udpv4_usage_out_net_pkts_mean") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, min, "dds_domain_participant_udpv4_usage_out_net_pkts_min") \
    V(udpv4_usage_out_net_pkts_2, udpv4_usage_out_net_pkts, max, "dds_domain_participant_udpv4_usage_out_net_pkts_max") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, period_ms, "dds_domain_participant_udpv4_usage_out_net_bytes_period_ms") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, count, "dds_domain_participant_udpv4_usage_out_net_bytes_count") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, mean, "dds_domain_participant_udpv4_usage_out_net_bytes_mean") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, min, "dds_domain_participant_udpv4_usage_out_net_bytes_min") \
    V(udpv4_usage_out_net_bytes_2, udpv4_usage_out_net_bytes, max, "dds_domain_participant_udpv4_usage_out_net_bytes_max") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, period_ms, "dds_domain_participant_udpv6_usage_in_net_pkts_period_ms") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, count, "dds_domain_participant_udpv6_usage_in_net_pkts_count") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, mean, "dds_domain_participant_udpv6_usage_in_net_pkts_mean") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, min, "dds_domain_participant_udpv6_usage_in_net_pkts_min") \
    V(udpv6_usage_in_net_pkts_2, udpv6_usage_in_net_pkts, max, "dds_domain_participant_udpv6_usage_in_net_pkts_max") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, period_ms, "dds_domain_participant_udpv6_usage_in_net_bytes_period_ms") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, count, "dds_domain_participant_udpv6_usage_in_net_bytes_count") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, mean, "dds_domain_participant_udpv6_usage_in_net_bytes_mean") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, min, "dds_domain_participant_udpv6_usage_in_net_bytes_min") \
    V(udpv6_usage_in_net_bytes_2, udpv6_usage_in_net_bytes, max, "dds_domain_participant_udpv6_usage_in_net_bytes_max") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, period_ms, "dds_domain_participant_udpv6_usage_out_net_pkts_period_ms") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, count, "dds_domain_participant_udpv6_usage_out_net_pkts_count") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, mean, "dds_domain_participant_udpv6_usage_out_net_pkts_mean") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, min, "dds_domain_participant_udpv6_usage_out_net_pkts_min") \
    V(udpv6_usage_out_net_pkts_2, udpv6_usage_out_net_pkts, max, "dds_domain_participant_udpv6_usage_out_net_pkts_max") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, period_ms, "dds_domain_participant_udpv6_usage_out_net_bytes_period_ms") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, count, "dds_domain_participant_udpv6_usage_out_net_bytes_count") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, mean, "dds_domain_participant_udpv6_usage_out_net_bytes_mean") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, min, "dds_domain_participant_udpv6_usage_out_net_bytes_min") \
    V(udpv6_usage_out_net_bytes_2, udpv6_usage_out_net_bytes, max, "dds_domain_participant_udpv6_usage_out_net_bytes_max")
#define DDS_Monitoring_Application_EVENT_GROUPS(G) \
    G(resource_update, RECORD, DDS_Monitoring_ResourceUpdate) \
    G(resource_registry, RECORD, DDS_Monitoring_ResourceRegistry) \
    G(hostname, BSTRING, 255) \
    G(process_id, PLAIN, uint64_t) \
    G(host_resources, RECORD, DDS_Monitoring_HostPlatformResources) \
    G(logging, RECORD, DDS_Monitoring_LoggingConfig) \
    G(labels, RECORD, DDS_Monitoring_LabelList)
#define DDS_Monitoring_Application_PERIODIC_GROUPS(G) \
    G(host_utilization_cpu_percent, RECORD, DDS_Monitoring_PercentStat) \
    G(host_utilization_cpu_percent_1, RECORD, DDS_Monitoring_PercentStat) \
    G(host_utilization_cpu_percent_2, RECORD, DDS_Monitoring_PercentStat) \
    G(host_utilization_used_memory_percent, PLAIN, uint8_t) \
    G(host_utilization_network_usage_in_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_in_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_in_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_in_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_in_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_in_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_network_usage_out_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(host_utilization_uptime_sec, PLAIN, int32_t) \
    G(process_utilization_cpu_percent, RECORD, DDS_Monitoring_PercentStat) \
    G(process_utilization_cpu_percent_1, RECORD, DDS_Monitoring_PercentStat) \
    G(process_utilization_cpu_percent_2, RECORD, DDS_Monitoring_PercentStat) \
    G(process_utilization_memory_usage, RECORD, DDS_Monitoring_ProcessMemoryUtilization) \
    G(process_utilization_network_usage_in_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_in_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_in_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_in_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_in_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_in_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_pkts, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_pkts_1, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_pkts_2, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_bytes, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_bytes_1, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_network_usage_out_net_bytes_2, RECORD, DDS_Monitoring_FloatStat) \
    G(process_utilization_uptime_sec, PLAIN, uint32_t)
#define DDS_Monitoring_Application_METRICS(S, V, W) \
    S(hostname, hostname) \
    S(process_id, process_id) \
    V(host_resources, host_resources, cpu_cores, "dds_application_host_resources_cpu_cores") \
    V(host_resources, host_resources, memory_bytes, "dds_application_host_resources_memory_bytes") \
    S(logging, logging) \
    S(labels, labels) \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, period_ms, "dds_application_host_cpu_usage_percent_period_ms") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, count, "dds_application_host_cpu_usage_percent_count") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, mean, "dds_application_host_cpu_usage_percent_mean") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, min, "dds_application_host_cpu_usage_percent_min") \
    V(host_utilization_cpu_percent_2, host_utilization_cpu_percent, max, "dds_application_host_cpu_usage_percent_max") \
    W(host_utilization_used_memory_percent, host_utilization_used_memory_percent, "dds_application_host_used_memory_percent") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, period_ms, "dds_application_host_network_usage_in_net_pkts_period_ms") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, count, "dds_application_host_network_usage_in_net_pkts_count") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, mean, "dds_application_host_network_usage_in_net_pkts_mean") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, min, "dds_application_host_network_usage_in_net_pkts_min") \
    V(host_utilization_network_usage_in_net_pkts_2, host_utilization_network_usage_in_net_pkts, max, "dds_application_host_network_usage_in_net_pkts_max") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, period_ms, "dds_application_host_network_usage_in_net_bytes_period_ms") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, count, "dds_application_host_network_usage_in_net_bytes_count") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, mean, "dds_application_host_network_usage_in_net_bytes_mean") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, min, "dds_application_host_network_usage_in_net_bytes_min") \
    V(host_utilization_network_usage_in_net_bytes_2, host_utilization_network_usage_in_net_bytes, max, "dds_application_host_network_usage_in_net_bytes_max") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, period_ms, "dds_application_host_network_usage_out_net_pkts_period_ms") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, count, "dds_application_host_network_usage_out_net_pkts_count") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, mean, "dds_application_host_network_usage_out_net_pkts_mean") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, min, "dds_application_host_network_usage_out_net_pkts_min") \
    V(host_utilization_network_usage_out_net_pkts_2, host_utilization_network_usage_out_net_pkts, max, "dds_application_host_network_usage_out_net_pkts_max") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, period_ms, "dds_application_host_network_usage_out_net_bytes_period_ms") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, count, "dds_application_host_network_usage_out_net_bytes_count") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, mean, "dds_application_host_network_usage_out_net_bytes_mean") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, min, "dds_application_host_network_usage_out_net_bytes_min") \
    V(host_utilization_network_usage_out_net_bytes_2, host_utilization_network_usage_out_net_bytes, max, "dds_application_host_network_usage_out_net_bytes_max") \
    W(host_utilization_uptime_sec, host_utilization_uptime_sec, "dds_application_host_uptime_sec") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, period_ms, "dds_application_process_cpu_usage_percent_period_ms") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, count, "dds_application_process_cpu_usage_percent_count") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, mean, "dds_application_process_cpu_usage_percent_mean") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, min, "dds_application_process_cpu_usage_percent_min") \
    V(process_utilization_cpu_percent_2, process_utilization_cpu_percent, max, "dds_application_process_cpu_usage_percent_max") \
    V(process_utilization_memory_usage, process_utilization_memory_usage, resident_memory_bytes, "dds_application_process_memory_usage_resident_memory_bytes") \
    V(process_utilization_memory_usage, process_utilization_memory_usage, virtual_memory_bytes, "dds_application_process_memory_usage_virtual_memory_bytes") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, period_ms, "dds_application_process_network_usage_in_net_pkts_period_ms") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, count, "dds_application_process_network_usage_in_net_pkts_count") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, mean, "dds_application_process_network_usage_in_net_pkts_mean") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, min, "dds_application_process_network_usage_in_net_pkts_min") \
    V(process_utilization_network_usage_in_net_pkts_2, process_utilization_network_usage_in_net_pkts, max, "dds_application_process_network_usage_in_net_pkts_max") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, period_ms, "dds_application_process_network_usage_in_net_bytes_period_ms") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, count, "dds_application_process_network_usage_in_net_bytes_count") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, mean, "dds_application_process_network_usage_in_net_bytes_mean") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, min, "dds_application_process_network_usage_in_net_bytes_min") \
    V(process_utilization_network_usage_in_net_bytes_2, process_utilization_network_usage_in_net_bytes, max, "dds_application_process_network_usage_in_net_bytes_max") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, period_ms, "dds_application_process_network_usage_out_net_pkts_period_ms") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, count, "dds_application_process_network_usage_out_net_pkts_count") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, mean, "dds_application_process_network_usage_out_net_pkts_mean") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, min, "dds_application_process_network_usage_out_net_pkts_min") \
    V(process_utilization_network_usage_out_net_pkts_2, process_utilization_network_usage_out_net_pkts, max, "dds_application_process_network_usage_out_net_pkts_max") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, period_ms, "dds_application_process_network_usage_out_net_bytes_period_ms") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, count, "dds_application_process_network_usage_out_net_bytes_count") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, mean, "dds_application_process_network_usage_out_net_bytes_mean") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, min, "dds_application_process_network_usage_out_net_bytes_min") \
    V(process_utilization_network_usage_out_net_bytes_2, process_utilization_network_usage_out_net_bytes, max, "dds_application_process_network_usage_out_net_bytes_max") \
    W(process_utilization_uptime_sec, process_utilization_uptime_sec, "dds_application_process_uptime_sec")
// clang-format on

#endif /* monitoring_dataModel_MetricTables_h */
