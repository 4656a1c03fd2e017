/* The DDS QoS records that the libraries above the core (monitoring,
 * distributed logger) fill and hand to zephc, the property list helper,
 * and the built-in QoS profiles looked up by library and profile name.
 *
 *     DDS_DataWriterQos qos;
 *     DDS_DataWriterQos_initialize(&qos);
 *     if (DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
 *             DDS_DomainParticipantFactory_get_instance(), &qos, DDS_BUILTIN_QOS_LIB,
 *             DDS_PROFILE_GENERIC_MONITORING2, "DCPSPeriodicStatusMonitoring") == DDS_RETCODE_OK) { ... }
 *     DDS_DataWriterQos_finalize(&qos);
 *
 * Each record holds the policies those libraries read or set, nothing
 * more; DDS_EndpointQos_from_writer_qos and its siblings turn them into
 * zephc's own settings (zephc::EndpointQos, zephc::ParticipantOptions).
 * Every record owns its strings and sequences: _initialize gives the
 * defaults (a record is usable only after it), _copy replaces the target
 * with a deep copy (on failure the target is left as it was), _finalize
 * releases what it owns and leaves the defaults. zephc reads no XML: the
 * profiles are a table in code (DdsQos.cpp), and an unknown library,
 * profile or topic is answered with DDS_RETCODE_ERROR, the record left
 * unchanged. */
#ifndef zephc_DdsQos_h
#define zephc_DdsQos_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsMonitoring.h"

ORX_EXTERN_C_BEGIN

#define DDS_BOOLEAN_TRUE ((DDS_Boolean)1)
#define DDS_BOOLEAN_FALSE ((DDS_Boolean)0)

/* The built-in QoS library and its monitoring profile. */
#define DDS_BUILTIN_QOS_LIB "ZephBuiltinQosLib"
#define DDS_PROFILE_GENERIC_MONITORING2 "Generic.Monitoring2"

/* The service-request bits of DDS_DiscoveryConfigQosPolicy::enabled_builtin_channels. */
#define DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER 0x1u
#define DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER 0x2u

typedef enum DDS_ReliabilityQosPolicyKind {
    DDS_BEST_EFFORT_RELIABILITY_QOS = 0,
    DDS_RELIABLE_RELIABILITY_QOS = 1
} DDS_ReliabilityQosPolicyKind;
typedef enum DDS_DurabilityQosPolicyKind {
    DDS_VOLATILE_DURABILITY_QOS = 0,
    DDS_TRANSIENT_LOCAL_DURABILITY_QOS = 1
} DDS_DurabilityQosPolicyKind;
typedef enum DDS_HistoryQosPolicyKind {
    DDS_KEEP_LAST_HISTORY_QOS = 0,
    DDS_KEEP_ALL_HISTORY_QOS = 1
} DDS_HistoryQosPolicyKind;
typedef enum DDS_PublishModeQosPolicyKind {
    DDS_SYNCHRONOUS_PUBLISH_MODE_QOS = 0,
    DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS = 1
} DDS_PublishModeQosPolicyKind;

/* ---- Properties -------------------------------------------------------------- */

/* A name and value, owned by the list; propagate: announced to peers. */
typedef struct DDS_Property_t {
    char *name;
    char *value;
    DDS_Boolean propagate;
} DDS_Property_t;

/* At most DDS_PROPERTY_LIST_MAX properties, each name and value at most
 * DDS_PROPERTY_STRING_MAX characters. */
#define DDS_PROPERTY_LIST_MAX 1024
#define DDS_PROPERTY_STRING_MAX 4096

typedef struct DDS_PropertySeq {
    DDS_Property_t *elements;
    int32_t length;
    int32_t maximum;
} DDS_PropertySeq;

typedef struct DDS_PropertyQosPolicy {
    DDS_PropertySeq value;
} DDS_PropertyQosPolicy;

/* Sets name to value (and propagate), replacing the value of a property of
 * that name or adding one. BAD_PARAMETER for a null or empty name, a null
 * value or a string beyond the bound, OUT_OF_RESOURCES when the list is
 * full or memory runs out (the list unchanged). */
ORXDllExport DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_assert_property(DDS_PropertyQosPolicy *policy,
                                                                          const char *name, const char *value,
                                                                          DDS_Boolean propagate) ORX_NOEXCEPT;
/* As assert_property, but PRECONDITION_NOT_MET when the name is there. */
ORXDllExport DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_add_property(DDS_PropertyQosPolicy *policy, const char *name,
                                                                       const char *value,
                                                                       DDS_Boolean propagate) ORX_NOEXCEPT;
/* The property of that name, or null. */
ORXDllExport const DDS_Property_t *DDS_PropertyQosPolicyHelper_lookup_property(const DDS_PropertyQosPolicy *policy,
                                                                               const char *name) ORX_NOEXCEPT;
/* Removes the property of that name; PRECONDITION_NOT_MET when absent. */
ORXDllExport DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_remove_property(DDS_PropertyQosPolicy *policy,
                                                                          const char *name) ORX_NOEXCEPT;

/* ---- Policies ---------------------------------------------------------------- */

typedef struct DDS_ReliabilityQosPolicy {
    DDS_ReliabilityQosPolicyKind kind;
    DDS_Duration_t max_blocking_time;
} DDS_ReliabilityQosPolicy;
typedef struct DDS_DurabilityQosPolicy {
    DDS_DurabilityQosPolicyKind kind;
} DDS_DurabilityQosPolicy;
typedef struct DDS_HistoryQosPolicy {
    DDS_HistoryQosPolicyKind kind;
    int32_t depth;
} DDS_HistoryQosPolicy;
/* DDS_LENGTH_UNLIMITED (-1): no limit. */
typedef struct DDS_ResourceLimitsQosPolicy {
    int32_t max_samples;
    int32_t max_instances;
    int32_t max_samples_per_instance;
} DDS_ResourceLimitsQosPolicy;
typedef struct DDS_PublishModeQosPolicy {
    DDS_PublishModeQosPolicyKind kind;
} DDS_PublishModeQosPolicy;
typedef struct DDS_RtpsReliableWriterProtocol_t {
    /* HEARTBEATs a reader may leave unanswered before it is made inactive;
     * DDS_LENGTH_UNLIMITED: never. */
    int32_t max_heartbeat_retries;
} DDS_RtpsReliableWriterProtocol_t;
typedef struct DDS_DataWriterProtocolQosPolicy {
    DDS_Boolean vendor_specific_entity;
    DDS_RtpsReliableWriterProtocol_t rtps_reliable_writer;
} DDS_DataWriterProtocolQosPolicy;
/* The protocol policy of the other entities: whether the entity is one of
 * the middleware's own (monitoring, logging) rather than the application's. */
typedef struct DDS_EntityProtocolQosPolicy {
    DDS_Boolean vendor_specific_entity;
} DDS_EntityProtocolQosPolicy;
typedef struct DDS_EntityFactoryQosPolicy {
    DDS_Boolean autoenable_created_entities;
} DDS_EntityFactoryQosPolicy;
typedef struct DDS_PartitionQosPolicy {
    DDS_StringSeq name;
} DDS_PartitionQosPolicy;
typedef struct DDS_DiscoveryQosPolicy {
    DDS_StringSeq initial_peers;
} DDS_DiscoveryQosPolicy;
typedef struct DDS_WriterDataLifecycleQosPolicy {
    DDS_Duration_t autopurge_disposed_instances_delay;
} DDS_WriterDataLifecycleQosPolicy;
typedef struct DDS_DiscoveryConfigQosPolicy {
    uint32_t enabled_builtin_channels;
    DDS_WriterDataLifecycleQosPolicy service_request_writer_data_lifecycle;
} DDS_DiscoveryConfigQosPolicy;
/* The participant's GUID prefix; all zero: made from the host, the
 * process and a counter. */
typedef struct DDS_WireProtocolQosPolicy {
    uint32_t rtps_host_id;
    uint32_t rtps_app_id;
    uint32_t rtps_instance_id;
} DDS_WireProtocolQosPolicy;
typedef struct DDS_ServiceQosPolicy {
    int32_t kind;
} DDS_ServiceQosPolicy;
typedef struct DDS_EntityNameQosPolicy {
    char *name; /* null: none */
} DDS_EntityNameQosPolicy;

/* The data representations of an endpoint (DDS's data-representation
 * policy), held in place: a writer writes its first one and announces that
 * one alone, a reader accepts and announces every one listed; length 0
 * means XCDR alone, the DDS default. Only DDS_XCDR_DATA_REPRESENTATION
 * and DDS_XCDR2_DATA_REPRESENTATION are written and read here, each at
 * most once: DDS_DataRepresentationQosPolicy_refusal says why a policy
 * cannot be used. */
#define DDS_DATA_REPRESENTATION_LIST_MAX 4
typedef struct DDS_DataRepresentationQosPolicy {
    int32_t length; /* 0 to DDS_DATA_REPRESENTATION_LIST_MAX */
    DDS_DataRepresentationId_t value[DDS_DATA_REPRESENTATION_LIST_MAX];
} DDS_DataRepresentationQosPolicy;

/* Why an endpoint cannot take the policy (a length out of range, an id
 * other than XCDR and XCDR2, an id listed twice), or null when it can. */
ORXDllExport const char *
DDS_DataRepresentationQosPolicy_refusal(const DDS_DataRepresentationQosPolicy *policy) ORX_NOEXCEPT;

#define DDS_DURATION_ZERO_SEC 0
#define DDS_DURATION_ZERO_NSEC 0u

/* ---- Entity QoS ------------------------------------------------------------------ */

typedef struct DDS_DomainParticipantQos {
    DDS_DiscoveryQosPolicy discovery;
    DDS_DiscoveryConfigQosPolicy discovery_config;
    DDS_WireProtocolQosPolicy wire_protocol;
    DDS_ServiceQosPolicy service;
    DDS_EntityProtocolQosPolicy protocol;
    DDS_EntityNameQosPolicy participant_name;
    DDS_PropertyQosPolicy property;
} DDS_DomainParticipantQos;

typedef struct DDS_TopicQos {
    DDS_EntityProtocolQosPolicy protocol;
} DDS_TopicQos;

typedef struct DDS_PublisherQos {
    DDS_PartitionQosPolicy partition;
    DDS_EntityFactoryQosPolicy entity_factory;
    DDS_EntityProtocolQosPolicy protocol;
} DDS_PublisherQos;

typedef struct DDS_SubscriberQos {
    DDS_PartitionQosPolicy partition;
    DDS_EntityFactoryQosPolicy entity_factory;
    DDS_EntityProtocolQosPolicy protocol;
} DDS_SubscriberQos;

typedef struct DDS_DataWriterQos {
    DDS_ReliabilityQosPolicy reliability;
    DDS_DurabilityQosPolicy durability;
    DDS_HistoryQosPolicy history;
    DDS_ResourceLimitsQosPolicy resource_limits;
    DDS_PublishModeQosPolicy publish_mode;
    DDS_DataWriterProtocolQosPolicy protocol;
    DDS_PropertyQosPolicy property;
    DDS_DataRepresentationQosPolicy representation;
} DDS_DataWriterQos;

typedef struct DDS_DataReaderQos {
    DDS_ReliabilityQosPolicy reliability;
    DDS_DurabilityQosPolicy durability;
    DDS_HistoryQosPolicy history;
    DDS_ResourceLimitsQosPolicy resource_limits;
    DDS_EntityProtocolQosPolicy protocol;
    DDS_PropertyQosPolicy property;
    DDS_DataRepresentationQosPolicy representation;
} DDS_DataReaderQos;

/* _initialize, _copy, _finalize and _equals of each record (BAD_PARAMETER
 * on a null argument; _equals compares every policy, properties in order). */
#define DDS_QOS_RECORDS(X)                                                                                             \
    X(DDS_DomainParticipantQos)                                                                                        \
    X(DDS_TopicQos)                                                                                                    \
    X(DDS_PublisherQos)                                                                                                \
    X(DDS_SubscriberQos)                                                                                               \
    X(DDS_DataWriterQos)                                                                                               \
    X(DDS_DataReaderQos)
#define DDS_QOS_DECLARE_OPS(QOS)                                                                                       \
    ORXDllExport DDS_ReturnCode_t QOS##_initialize(QOS *qos) ORX_NOEXCEPT;                                             \
    ORXDllExport DDS_ReturnCode_t QOS##_copy(QOS *target, const QOS *source) ORX_NOEXCEPT;                             \
    ORXDllExport DDS_ReturnCode_t QOS##_finalize(QOS *qos) ORX_NOEXCEPT;                                               \
    ORXDllExport DDS_Boolean QOS##_equals(const QOS *a, const QOS *b) ORX_NOEXCEPT;
DDS_QOS_RECORDS(DDS_QOS_DECLARE_OPS)

/* ---- Profiles ---------------------------------------------------------------------- */

/* The process's participant factory: the context the monitoring library
 * and the distributed logger are handed. */
typedef struct DDS_DomainParticipantFactory DDS_DomainParticipantFactory;
ORXDllExport DDS_DomainParticipantFactory *DDS_DomainParticipantFactory_get_instance(void) ORX_NOEXCEPT;

/* The QoS of a profile, for a topic where the form takes one (a profile
 * may set a topic's QoS apart from the rest). OK, ERROR for an unknown
 * library, profile or topic, BAD_PARAMETER on a null argument; on failure
 * the record is unchanged. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_participant_qos_from_profile(
    DDS_DomainParticipantFactory *factory, DDS_DomainParticipantQos *qos, const char *library,
    const char *profile) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_publisher_qos_from_profile(
    DDS_DomainParticipantFactory *factory, DDS_PublisherQos *qos, const char *library,
    const char *profile) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_subscriber_qos_from_profile(
    DDS_DomainParticipantFactory *factory, DDS_SubscriberQos *qos, const char *library,
    const char *profile) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_topic_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_TopicQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_DataWriterQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_datareader_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_DataReaderQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT;
/* The names of the library's profiles, replacing *profiles; ERROR for an
 * unknown library. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_get_qos_profiles(DDS_DomainParticipantFactory *factory,
                                                                            DDS_StringSeq *profiles,
                                                                            const char *library) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
#include "zephc/Zephc.h"

/* zephc's settings of an endpoint of that QoS: reliability, durability,
 * history, resource limits, properties, the data representations (the
 * ids of a policy that DDS_DataRepresentationQosPolicy_refusal refuses are
 * not carried: check it first) and, for a writer, the heartbeat
 * retries. The publish mode and the protocol's vendor flag have no zephc
 * setting and are not carried (zephc writes on the caller's thread). */
ORXDllExport zephc::EndpointQos DDS_EndpointQos_from_writer_qos(const DDS_DataWriterQos &qos);
ORXDllExport zephc::EndpointQos DDS_EndpointQos_from_reader_qos(const DDS_DataReaderQos &qos);
/* Sets in *options what the participant QoS says: its initial peers (an
 * empty list keeps those of *options), the service-request channel (on
 * when either of its two bits is set), the GUID prefix, the service kind
 * and the properties (replacing those of *options). The autopurge delay
 * has no zephc setting: disposed requests are purged as zephc does. */
ORXDllExport void DDS_ParticipantOptions_apply_qos(const DDS_DomainParticipantQos &qos,
                                                   zephc::ParticipantOptions *options);
#endif

#endif /* zephc_DdsQos_h */
