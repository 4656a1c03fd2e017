/* The periodic types of the monitoring data model: one structure per
 * resource class that carries what one collection gathered for one
 * resource (RegisteredTypePeriodic ... ApplicationPeriodic), the union
 * PeriodicUnion that selects the structure of a resource's class by its
 * class id, and the topic type Periodic (a resource's GUID and that
 * union).
 *
 * - The eight structures are mutable and nested, their member ids the
 *   positions 0, 1, 2 (not hashed). The structures of the registered-type,
 *   topic, publisher and subscriber classes hold only the placeholder
 *   `__empty_dummy` (a required long, 0 in every sample this system
 *   builds). Every member of the four others is optional and held by
 *   reference, primitives included: a pointer to a separately held value,
 *   null when the group was not collected. None of the member types owns
 *   memory, so a present member is one block (heap) or one buffer (area).
 * - Each member of the four data-carrying structures is one periodic
 *   metric group of its class (MetricTables.h): the group's id is the
 *   hashed member name. Members that differ only by a trailing "_1" or
 *   "_2" form a series; only its last member has metrics, and only that
 *   one is ever set by the monitoring library.
 * - The byte counts of the network usage members carry the unit "#/s",
 *   like the packet counts; only the send and receive byte rates of a
 *   participant carry "B/s".
 * - PeriodicUnion is appendable and nested; its discriminator is a
 *   ResourceClassId and each branch's one label is the class id of its
 *   class (the hashed branch name): type 0x2CC9D59, topic 0xC689B9D,
 *   data_writer 0x87D172C, publisher 0x6EDAD52, data_reader 0xAB57F51,
 *   subscriber 0x5A96793, domain_participant 0x5EA8ECB, application
 *   0xFD57636. Branch ids run from 1. A discriminator that equals no label
 *   (0, its default and its value after initialization) selects nothing.
 *   The branches lie side by side: initialize and finalize treat all
 *   eight, copy copies the discriminator and then the selected branch
 *   only, leaving the destination's other branches as they were.
 * - PeriodicUnion_finalize_optional_members (and so Periodic's) releases
 *   the optional members of every branch, not only of the selected one:
 *   a branch filled before the discriminator changed (by a copy of
 *   another class's sample) would otherwise keep its members until the
 *   sample is finalized, and show them again when that branch is selected
 *   by a later read into the sample. With no branch holding anything but
 *   the selected one, the two agree.
 * - Periodic is appendable, keyless, not nested (the topic-level type);
 *   `resource_guid` id 0, `value` id 1, both required.
 *
 * A sample that the monitoring library assembles from an inline memory
 * area (set handlers of MetricTables.h) refers to buffers of that area:
 * it is cleared, or finalized with the memory-manager forms, never with
 * the heap forms.
 */
#ifndef monitoring_dataModel_PeriodicTypes_h
#define monitoring_dataModel_PeriodicTypes_h

#include "monitoring/dataModel/BasicTypes.h"
#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/ResourceTypes.h"
#include "monitoring/dataModel/StatisticsTypes.h"

/* The label of a class's branch: its class id, the hashed class name
 * (expanded only where the union is defined, in C++, at compile time). */
#define DDS_MONITORING_CLASS_LABEL(CLASS) (int32_t) zeph::xcdr::detail::hashedId(#CLASS)
/* The placeholder of a class without periodic groups. */
#define DDS_MONITORING_PERIODIC_PLACEHOLDER(M) M(PLAIN, __empty_dummy, int32_t, long, 0)
/* A series of three optional FloatStat members: BASE, BASE_1, BASE_2. */
#define DDS_MONITORING_FLOAT_SERIES(M, BASE, UNIT_TEXT)                                                                \
    M(OPTIONAL, BASE, DDS_Monitoring_FloatStat, _, UNIT(UNIT_TEXT))                                                    \
    M(OPTIONAL, BASE##_1, DDS_Monitoring_FloatStat, _, UNIT(UNIT_TEXT))                                                \
    M(OPTIONAL, BASE##_2, DDS_Monitoring_FloatStat, _, UNIT(UNIT_TEXT))
/* A series of three optional members of type T without unit. */
#define DDS_MONITORING_RECORD_SERIES(M, BASE, T)                                                                       \
    M(OPTIONAL, BASE, T, _, 0) M(OPTIONAL, BASE##_1, T, _, 0) M(OPTIONAL, BASE##_2, T, _, 0)
/* The four network rates of a host or a process, each a series. */
#define DDS_MONITORING_NETWORK_SERIES(M, BASE)                                                                         \
    DDS_MONITORING_FLOAT_SERIES(M, BASE##_network_usage_in_net_pkts, "#/s")                                            \
    DDS_MONITORING_FLOAT_SERIES(M, BASE##_network_usage_in_net_bytes, "#/s")                                           \
    DDS_MONITORING_FLOAT_SERIES(M, BASE##_network_usage_out_net_pkts, "#/s")                                           \
    DDS_MONITORING_FLOAT_SERIES(M, BASE##_network_usage_out_net_bytes, "#/s")
#define DDS_MONITORING_PERCENT_SERIES(M, BASE)                                                                         \
    M(OPTIONAL, BASE, DDS_Monitoring_PercentStat, _, UNIT("%"))                                                        \
    M(OPTIONAL, BASE##_1, DDS_Monitoring_PercentStat, _, UNIT("%"))                                                    \
    M(OPTIONAL, BASE##_2, DDS_Monitoring_PercentStat, _, UNIT("%"))

// clang-format off
#define DDS_Monitoring_RegisteredTypePeriodic_MEMBERS(M) DDS_MONITORING_PERIODIC_PLACEHOLDER(M)
DDS_MONITORING_STRUCT(RegisteredTypePeriodic)
#define DDS_Monitoring_TopicPeriodic_MEMBERS(M) DDS_MONITORING_PERIODIC_PLACEHOLDER(M)
DDS_MONITORING_STRUCT(TopicPeriodic)

#define DDS_Monitoring_DataWriterPeriodic_MEMBERS(M)                                                                   \
    DDS_MONITORING_RECORD_SERIES(M, status_cache, DDS_Monitoring_DataWriterCacheStatus)                                \
    DDS_MONITORING_RECORD_SERIES(M, status_protocol, DDS_Monitoring_DataWriterProtocolStatus)                          \
    M(OPTIONAL, status_reliable_cache_changed, DDS_Monitoring_ReliableWriterCacheChangedStatus, _, 0)                  \
    M(OPTIONAL, status_reliable_cache_changed_1, DDS_Monitoring_ReliableWriterCacheChangedStatus, _, 0)
DDS_MONITORING_STRUCT(DataWriterPeriodic)

#define DDS_Monitoring_PublisherPeriodic_MEMBERS(M) DDS_MONITORING_PERIODIC_PLACEHOLDER(M)
DDS_MONITORING_STRUCT(PublisherPeriodic)

#define DDS_Monitoring_DataReaderPeriodic_MEMBERS(M)                                                                   \
    DDS_MONITORING_RECORD_SERIES(M, status_cache, DDS_Monitoring_DataReaderCacheStatus)                                \
    DDS_MONITORING_RECORD_SERIES(M, status_protocol, DDS_Monitoring_DataReaderProtocolStatus)
DDS_MONITORING_STRUCT(DataReaderPeriodic)

#define DDS_Monitoring_SubscriberPeriodic_MEMBERS(M) DDS_MONITORING_PERIODIC_PLACEHOLDER(M)
DDS_MONITORING_STRUCT(SubscriberPeriodic)

#define DDS_Monitoring_ParticipantPeriodic_MEMBERS(M)                                                                  \
    DDS_MONITORING_FLOAT_SERIES(M, send_samples_per_s, "#/s")                                                          \
    DDS_MONITORING_FLOAT_SERIES(M, send_bytes_per_s, "B/s")                                                            \
    DDS_MONITORING_FLOAT_SERIES(M, receive_samples_per_s, "#/s")                                                       \
    DDS_MONITORING_FLOAT_SERIES(M, receive_bytes_per_s, "B/s")                                                         \
    DDS_MONITORING_FLOAT_SERIES(M, receive_latency_ms, "ms")                                                           \
    DDS_MONITORING_FLOAT_SERIES(M, udpv4_usage_in_net_pkts, "#/s")                                                     \
    DDS_MONITORING_FLOAT_SERIES(M, udpv4_usage_in_net_bytes, "#/s")                                                    \
    DDS_MONITORING_FLOAT_SERIES(M, udpv4_usage_out_net_pkts, "#/s")                                                    \
    DDS_MONITORING_FLOAT_SERIES(M, udpv4_usage_out_net_bytes, "#/s")                                                   \
    DDS_MONITORING_FLOAT_SERIES(M, udpv6_usage_in_net_pkts, "#/s")                                                     \
    DDS_MONITORING_FLOAT_SERIES(M, udpv6_usage_in_net_bytes, "#/s")                                                    \
    DDS_MONITORING_FLOAT_SERIES(M, udpv6_usage_out_net_pkts, "#/s")                                                    \
    DDS_MONITORING_FLOAT_SERIES(M, udpv6_usage_out_net_bytes, "#/s")
DDS_MONITORING_STRUCT(ParticipantPeriodic)

#define DDS_Monitoring_ApplicationPeriodic_MEMBERS(M)                                                                  \
    DDS_MONITORING_PERCENT_SERIES(M, host_utilization_cpu_percent)                                                     \
    M(OPTPRIM, host_utilization_used_memory_percent, DDS_UInt8, _, UNIT("%"))                                          \
    DDS_MONITORING_NETWORK_SERIES(M, host_utilization)                                                                 \
    M(OPTPRIM, host_utilization_uptime_sec, DDS_Long, _, UNIT("sec"))                                                  \
    DDS_MONITORING_PERCENT_SERIES(M, process_utilization_cpu_percent)                                                  \
    M(OPTIONAL, process_utilization_memory_usage, DDS_Monitoring_ProcessMemoryUtilization, _, 0)                       \
    DDS_MONITORING_NETWORK_SERIES(M, process_utilization)                                                              \
    M(OPTPRIM, process_utilization_uptime_sec, DDS_UnsignedLong, _, UNIT("sec"))
DDS_MONITORING_STRUCT(ApplicationPeriodic)

#define DDS_Monitoring_PeriodicUnion_BRANCHES(B)                                                                       \
    B(INLINE, type, DDS_Monitoring_RegisteredTypePeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(type)))                                          \
    B(INLINE, topic, DDS_Monitoring_TopicPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(topic)))                                                  \
    B(INLINE, data_writer, DDS_Monitoring_DataWriterPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(data_writer)))                                       \
    B(INLINE, publisher, DDS_Monitoring_PublisherPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(publisher)))                                          \
    B(INLINE, data_reader, DDS_Monitoring_DataReaderPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(data_reader)))                                       \
    B(INLINE, subscriber, DDS_Monitoring_SubscriberPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(subscriber)))                                        \
    B(INLINE, domain_participant, DDS_Monitoring_ParticipantPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(domain_participant)))                               \
    B(INLINE, application, DDS_Monitoring_ApplicationPeriodic, _, 0, (DDS_MONITORING_CLASS_LABEL(application)))
DDS_MONITORING_UNION(PeriodicUnion)

#define DDS_Monitoring_Periodic_MEMBERS(M)                                                                             \
    M(INLINE, resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                              \
    M(INLINE, value, DDS_Monitoring_PeriodicUnion, _, 0)
DDS_MONITORING_STRUCT(Periodic)
/* The sequence of the topic type, for its typed reader. */
DDS_MONITORING_SEQUENCE(DDS_Monitoring_PeriodicSeq, DDS_Monitoring_Periodic)

#define DDS_Monitoring_PERIODIC_TYPES(X)                                                                               \
    X(STRUCT, DDS_Monitoring_RegisteredTypePeriodic) X(STRUCT, DDS_Monitoring_TopicPeriodic)                           \
    X(STRUCT, DDS_Monitoring_DataWriterPeriodic) X(STRUCT, DDS_Monitoring_PublisherPeriodic)                           \
    X(STRUCT, DDS_Monitoring_DataReaderPeriodic) X(STRUCT, DDS_Monitoring_SubscriberPeriodic)                          \
    X(STRUCT, DDS_Monitoring_ParticipantPeriodic) X(STRUCT, DDS_Monitoring_ApplicationPeriodic)                        \
    X(UNION, DDS_Monitoring_PeriodicUnion) X(STRUCT, DDS_Monitoring_Periodic)
#define DDS_Monitoring_PERIODIC_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_PeriodicTypes_h */
