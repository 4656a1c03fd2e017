/* The thread settings of the monitoring data model (with their mask,
 * CPU-rotation kind and blocking kind), the asynchronous-publisher and
 * availability QoS policies, and the endpoint group that the availability
 * policy lists.
 *
 * Members are numbered by the hashed member names; every structure is
 * appendable. `cpu_list` of ThreadSettings_t is a DDS_LongSeq bounded to
 * 1024 CPU numbers: initialized with memory it holds a buffer for all 1024
 * at once (length 0), never grows beyond it, and a received list longer
 * than 1024 is refused before anything is written into it. An
 * AsynchronousPublisherQosPolicy holds three thread settings by value. The
 * availability policy's endpoint groups are a DDS_Monitoring_EndpointGroup_tSeq
 * whose elements own their role names. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosThreadPolicies_h
#define monitoring_dataModel_QosThreadPolicies_h

#include "monitoring/dataModel/BasicTypes.h"

// clang-format off
#define DDS_Monitoring_EndpointGroup_t_MEMBERS(M)                                                                      \
    M(USTRING, role_name, _, _, 0)                                                                                     \
    DDS_MONITORING_LONG(M, quorum)
DDS_MONITORING_STRUCT(EndpointGroup_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_EndpointGroup_tSeq, DDS_Monitoring_EndpointGroup_t)

DDS_MONITORING_ALIAS(ThreadSettingsKindMask, PLAIN, uint32_t, ulong)

#define DDS_Monitoring_ThreadSettingsCpuRotationKind_ENUMERATORS(E)                                                    \
    E(DDS_Monitoring_THREAD_SETTINGS_CPU_NO_ROTATION, THREAD_SETTINGS_CPU_NO_ROTATION, 0)                              \
    E(DDS_Monitoring_THREAD_SETTINGS_CPU_RR_ROTATION, THREAD_SETTINGS_CPU_RR_ROTATION, 1)
DDS_MONITORING_ENUM(ThreadSettingsCpuRotationKind)

/* The bound of a thread's CPU list. */
#define DDS_Monitoring_THREAD_SETTINGS_CPU_LIST_BOUND 1024

#define DDS_Monitoring_ThreadSettings_t_MEMBERS(M)                                                                     \
    M(INLINE, mask, DDS_Monitoring_ThreadSettingsKindMask, _, 0)                                                       \
    DDS_MONITORING_LONG(M, priority)                                                                                   \
    DDS_MONITORING_LONG(M, stack_size)                                                                                 \
    M(PRIMSEQ, cpu_list, DDS_LongSeq, long, BOUND(DDS_Monitoring_THREAD_SETTINGS_CPU_LIST_BOUND))                      \
    M(ENUM, cpu_rotation, DDS_Monitoring_ThreadSettingsCpuRotationKind, _, 0)                                          \
    DDS_MONITORING_LONG(M, num_uses)
DDS_MONITORING_STRUCT(ThreadSettings_t)

#define DDS_Monitoring_ThreadBlockingKind_ENUMERATORS(E)                                                               \
    E(DDS_Monitoring_SEMAPHORE_BLOCKING_KIND, SEMAPHORE_BLOCKING_KIND, 0)                                              \
    E(DDS_Monitoring_SPIN_BLOCKING_KIND, SPIN_BLOCKING_KIND, 1)
DDS_MONITORING_ENUM(ThreadBlockingKind)

/* A member of the thread settings. */
#define DDS_MONITORING_THREAD(M, NAME) M(INLINE, NAME, DDS_Monitoring_ThreadSettings_t, _, 0)

#define DDS_Monitoring_AsynchronousPublisherQosPolicy_MEMBERS(M)                                                       \
    DDS_MONITORING_BOOLEAN(M, disable_asynchronous_write)                                                              \
    DDS_MONITORING_THREAD(M, thread)                                                                                   \
    DDS_MONITORING_BOOLEAN(M, disable_asynchronous_batch)                                                              \
    DDS_MONITORING_THREAD(M, asynchronous_batch_thread)                                                                \
    M(ENUM, asynchronous_batch_blocking_kind, DDS_Monitoring_ThreadBlockingKind, _, 0)                                 \
    DDS_MONITORING_BOOLEAN(M, disable_topic_query_publication)                                                         \
    DDS_MONITORING_THREAD(M, topic_query_publication_thread)
DDS_MONITORING_STRUCT(AsynchronousPublisherQosPolicy)

#define DDS_Monitoring_AvailabilityQosPolicy_MEMBERS(M)                                                                \
    DDS_MONITORING_BOOLEAN(M, enable_required_subscriptions)                                                           \
    DDS_MONITORING_DURATION(M, max_data_availability_waiting_time)                                                     \
    DDS_MONITORING_DURATION(M, max_endpoint_availability_waiting_time)                                                 \
    M(SEQ, required_matched_endpoint_groups, DDS_Monitoring_EndpointGroup_tSeq, DDS_Monitoring_EndpointGroup_t, 0)
DDS_MONITORING_STRUCT(AvailabilityQosPolicy)

#define DDS_Monitoring_QOS_THREAD_POLICIES(X)                                                                          \
    X(STRUCT, DDS_Monitoring_EndpointGroup_t) X(ALIAS, DDS_Monitoring_ThreadSettingsKindMask)                          \
    X(ENUM, DDS_Monitoring_ThreadSettingsCpuRotationKind) X(STRUCT, DDS_Monitoring_ThreadSettings_t)                   \
    X(ENUM, DDS_Monitoring_ThreadBlockingKind) X(STRUCT, DDS_Monitoring_AsynchronousPublisherQosPolicy)                \
    X(STRUCT, DDS_Monitoring_AvailabilityQosPolicy)
#define DDS_Monitoring_QOS_THREAD_MEMBER_SEQUENCES(X) X(DDS_Monitoring_EndpointGroup_tSeq)
// clang-format on

#endif /* monitoring_dataModel_QosThreadPolicies_h */
