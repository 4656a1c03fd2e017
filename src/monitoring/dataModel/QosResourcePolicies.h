/* The resource-limits, entity-factory, data-lifecycle, durability-service,
 * data-representation, type-consistency, data-tag and property QoS
 * policies of the monitoring data model, with the representation id, the
 * compression settings and their mask, the type-consistency kind and the
 * tag.
 *
 * Members are numbered by the hashed member names. Every structure is
 * appendable but CompressionSettings_t (final, so written without a
 * delimiter header in XCDR2). What a value owns: the two strings of a Tag,
 * and the buffers of the representation ids (DDS_ShortSeq whose element
 * TypeCode is DataRepresentationId_t), the tags and the properties with
 * the elements' strings. The elements of PropertyQosPolicy are Property_t,
 * whose `propagate` stays off the wire. DDS_Monitoring_DataRepresentationId_tSeq
 * is exported but is the native form of no member. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosResourcePolicies_h
#define monitoring_dataModel_QosResourcePolicies_h

#include "monitoring/dataModel/QosBasicPolicies.h"

// clang-format off
#define DDS_Monitoring_ResourceLimitsQosPolicy_MEMBERS(M)                                                              \
    DDS_MONITORING_LONG(M, max_samples)                                                                                \
    DDS_MONITORING_LONG(M, max_instances)                                                                              \
    DDS_MONITORING_LONG(M, max_samples_per_instance)                                                                   \
    DDS_MONITORING_LONG(M, initial_samples)                                                                            \
    DDS_MONITORING_LONG(M, initial_instances)                                                                          \
    DDS_MONITORING_LONG(M, instance_hash_buckets)
// Only the short name is passed; the row list is picked up through the matching
// DDS_Monitoring_..._MEMBERS name, so that macro has to be defined before this line. Member ids
// come from the hashed names, so max_samples has the same id here and in
// DurabilityServiceQosPolicy, which is no clash because ids count within one structure. Row order
// still matters: an appendable structure is written in declaration order, so a seventh limit
// belongs after instance_hash_buckets, and one put between max_samples and max_instances would
// shift what an older reader takes for the latter. A renamed row gets a new id.
DDS_MONITORING_STRUCT(ResourceLimitsQosPolicy)

#define DDS_Monitoring_EntityFactoryQosPolicy_MEMBERS(M) DDS_MONITORING_BOOLEAN(M, autoenable_created_entities)
DDS_MONITORING_STRUCT(EntityFactoryQosPolicy)

#define DDS_Monitoring_WriterDataLifecycleQosPolicy_MEMBERS(M)                                                         \
    DDS_MONITORING_BOOLEAN(M, autodispose_unregistered_instances)                                                      \
    DDS_MONITORING_DURATION(M, autopurge_unregistered_instances_delay)                                                 \
    DDS_MONITORING_DURATION(M, autopurge_disposed_instances_delay)
DDS_MONITORING_STRUCT(WriterDataLifecycleQosPolicy)

#define DDS_Monitoring_ReaderDataLifecycleQosPolicy_MEMBERS(M)                                                         \
    DDS_MONITORING_DURATION(M, autopurge_nowriter_samples_delay)                                                       \
    DDS_MONITORING_DURATION(M, autopurge_disposed_samples_delay)                                                       \
    DDS_MONITORING_DURATION(M, autopurge_disposed_instances_delay)                                                     \
    DDS_MONITORING_DURATION(M, autopurge_nowriter_instances_delay)
DDS_MONITORING_STRUCT(ReaderDataLifecycleQosPolicy)

#define DDS_Monitoring_DurabilityServiceQosPolicy_MEMBERS(M)                                                           \
    DDS_MONITORING_DURATION(M, service_cleanup_delay)                                                                  \
    M(ENUM, history_kind, DDS_Monitoring_HistoryQosPolicyKind, _, 0)                                                   \
    DDS_MONITORING_LONG(M, history_depth)                                                                              \
    DDS_MONITORING_LONG(M, max_samples)                                                                                \
    DDS_MONITORING_LONG(M, max_instances)                                                                              \
    DDS_MONITORING_LONG(M, max_samples_per_instance)
DDS_MONITORING_STRUCT(DurabilityServiceQosPolicy)

DDS_MONITORING_ALIAS(DataRepresentationId_t, PLAIN, int16_t, short)
DDS_MONITORING_ALIAS(CompressionIdMask, PLAIN, uint32_t, ulong)
ORX_XCDR_SEQUENCE_DECLARE(DDS_Monitoring_DataRepresentationId_tSeq, DDS_Monitoring_DataRepresentationId_t)
ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(DDS_Monitoring_DataRepresentationId_tSeq, DDS_Monitoring_DataRepresentationId_t)

#define DDS_Monitoring_CompressionSettings_t_MEMBERS(M)                                                                \
    M(INLINE, compression_ids, DDS_Monitoring_CompressionIdMask, _, 0)                                                 \
    DDS_MONITORING_ULONG(M, writer_compression_level)                                                                  \
    DDS_MONITORING_LONG(M, writer_compression_threshold)
DDS_MONITORING_STRUCT(CompressionSettings_t)

#define DDS_Monitoring_DataRepresentationQosPolicy_MEMBERS(M)                                                          \
    M(SEQ, value, DDS_ShortSeq, DDS_Monitoring_DataRepresentationId_t, 0)                                              \
    M(INLINE, compression_settings, DDS_Monitoring_CompressionSettings_t, _, 0)
DDS_MONITORING_STRUCT(DataRepresentationQosPolicy)

#define DDS_Monitoring_TypeConsistencyKind_ENUMERATORS(E)                                                              \
    E(DDS_Monitoring_DISALLOW_TYPE_COERCION, DISALLOW_TYPE_COERCION, 0)                                                \
    E(DDS_Monitoring_ALLOW_TYPE_COERCION, ALLOW_TYPE_COERCION, 1)                                                      \
    E(DDS_Monitoring_AUTO_TYPE_COERCION, AUTO_TYPE_COERCION, 2)
DDS_MONITORING_ENUM(TypeConsistencyKind)

#define DDS_Monitoring_TypeConsistencyEnforcementQosPolicy_MEMBERS(M)                                                  \
    M(ENUM, kind, DDS_Monitoring_TypeConsistencyKind, _, 0)                                                            \
    DDS_MONITORING_BOOLEAN(M, ignore_sequence_bounds)                                                                  \
    DDS_MONITORING_BOOLEAN(M, ignore_string_bounds)                                                                    \
    DDS_MONITORING_BOOLEAN(M, ignore_member_names)                                                                     \
    DDS_MONITORING_BOOLEAN(M, prevent_type_widening)                                                                   \
    DDS_MONITORING_BOOLEAN(M, force_type_validation)                                                                   \
    DDS_MONITORING_BOOLEAN(M, ignore_enum_literal_names)
DDS_MONITORING_STRUCT(TypeConsistencyEnforcementQosPolicy)

#define DDS_Monitoring_Tag_MEMBERS(M)                                                                                  \
    M(USTRING, name, _, _, 0)                                                                                          \
    M(USTRING, value, _, _, 0)
DDS_MONITORING_STRUCT(Tag)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TagSeq, DDS_Monitoring_Tag)

#define DDS_Monitoring_DataTagQosPolicy_MEMBERS(M) M(SEQ, tags, DDS_Monitoring_TagSeq, DDS_Monitoring_Tag, 0)
DDS_MONITORING_STRUCT(DataTagQosPolicy)

#define DDS_Monitoring_PropertyQosPolicy_MEMBERS(M)                                                                    \
    M(SEQ, value, DDS_Monitoring_Property_tSeq, DDS_Monitoring_Property_t, 0)
DDS_MONITORING_STRUCT(PropertyQosPolicy)

#define DDS_Monitoring_QOS_RESOURCE_POLICIES(X)                                                                        \
    X(STRUCT, DDS_Monitoring_ResourceLimitsQosPolicy) X(STRUCT, DDS_Monitoring_EntityFactoryQosPolicy)                 \
    X(STRUCT, DDS_Monitoring_WriterDataLifecycleQosPolicy) X(STRUCT, DDS_Monitoring_ReaderDataLifecycleQosPolicy)      \
    X(STRUCT, DDS_Monitoring_DurabilityServiceQosPolicy) X(ALIAS, DDS_Monitoring_DataRepresentationId_t)               \
    X(ALIAS, DDS_Monitoring_CompressionIdMask) X(STRUCT, DDS_Monitoring_CompressionSettings_t)                         \
    X(STRUCT, DDS_Monitoring_DataRepresentationQosPolicy) X(ENUM, DDS_Monitoring_TypeConsistencyKind)                  \
    X(STRUCT, DDS_Monitoring_TypeConsistencyEnforcementQosPolicy) X(STRUCT, DDS_Monitoring_Tag)                        \
    X(STRUCT, DDS_Monitoring_DataTagQosPolicy) X(STRUCT, DDS_Monitoring_PropertyQosPolicy)
#define DDS_Monitoring_QOS_RESOURCE_MEMBER_SEQUENCES(X) X(DDS_Monitoring_TagSeq)
// clang-format on

#endif /* monitoring_dataModel_QosResourcePolicies_h */
