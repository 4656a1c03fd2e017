/* The durability QoS policy of the monitoring data model with its
 * persistent-storage settings and their enumerations.
 *
 * Both structures are appendable and number their members by the hashed
 * member names. `file_name` and `trace_file_name` of
 * PersistentStorageSettings are optional strings of bound 255: null when
 * absent, and a present one always has room for 255 characters and the
 * terminator (initialized with optional members: an empty string of that
 * room; without memory a present one is emptied in place). A copy makes the
 * destination follow the source and fails at a text above 255 characters;
 * deserializing frees the present strings first. Their TypeCode members
 * carry neither the required flag nor a default. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosDurabilityPolicies_h
#define monitoring_dataModel_QosDurabilityPolicies_h

#include "monitoring/dataModel/QosBasicPolicies.h"

// clang-format off
#define DDS_Monitoring_DurabilityQosPolicyKind_ENUMERATORS(E)                                                          \
    E(DDS_Monitoring_VOLATILE_DURABILITY_QOS, VOLATILE_DURABILITY_QOS, 0)                                              \
    E(DDS_Monitoring_TRANSIENT_LOCAL_DURABILITY_QOS, TRANSIENT_LOCAL_DURABILITY_QOS, 1)                                \
    E(DDS_Monitoring_TRANSIENT_DURABILITY_QOS, TRANSIENT_DURABILITY_QOS, 2)                                            \
    E(DDS_Monitoring_PERSISTENT_DURABILITY_QOS, PERSISTENT_DURABILITY_QOS, 3)
DDS_MONITORING_ENUM(DurabilityQosPolicyKind)

#define DDS_Monitoring_PersistentJournalKind_ENUMERATORS(E)                                                            \
    E(DDS_Monitoring_DELETE_PERSISTENT_JOURNAL, DELETE_PERSISTENT_JOURNAL, 0)                                          \
    E(DDS_Monitoring_TRUNCATE_PERSISTENT_JOURNAL, TRUNCATE_PERSISTENT_JOURNAL, 1)                                      \
    E(DDS_Monitoring_PERSIST_PERSISTENT_JOURNAL, PERSIST_PERSISTENT_JOURNAL, 2)                                        \
    E(DDS_Monitoring_MEMORY_PERSISTENT_JOURNAL, MEMORY_PERSISTENT_JOURNAL, 3)                                          \
    E(DDS_Monitoring_WAL_PERSISTENT_JOURNAL, WAL_PERSISTENT_JOURNAL, 4)                                                \
    E(DDS_Monitoring_OFF_PERSISTENT_JOURNAL, OFF_PERSISTENT_JOURNAL, 5)
DDS_MONITORING_ENUM(PersistentJournalKind)

#define DDS_Monitoring_PersistentSynchronizationKind_ENUMERATORS(E)                                                    \
    E(DDS_Monitoring_NORMAL_PERSISTENT_SYNCHRONIZATION, NORMAL_PERSISTENT_SYNCHRONIZATION, 0)                          \
    E(DDS_Monitoring_FULL_PERSISTENT_SYNCHRONIZATION, FULL_PERSISTENT_SYNCHRONIZATION, 1)                              \
    E(DDS_Monitoring_OFF_PERSISTENT_SYNCHRONIZATION, OFF_PERSISTENT_SYNCHRONIZATION, 2)
DDS_MONITORING_ENUM(PersistentSynchronizationKind)

#define DDS_Monitoring_PersistentStorageSettings_MEMBERS(M)                                                            \
    DDS_MONITORING_BOOLEAN(M, enable)                                                                                  \
    M(OPTBSTRING, file_name, 255, _, 0)                                                                                \
    M(OPTBSTRING, trace_file_name, 255, _, 0)                                                                          \
    M(ENUM, journal_kind, DDS_Monitoring_PersistentJournalKind, _, 0)                                                  \
    M(ENUM, synchronization_kind, DDS_Monitoring_PersistentSynchronizationKind, _, 0)                                  \
    DDS_MONITORING_BOOLEAN(M, vacuum)                                                                                  \
    DDS_MONITORING_BOOLEAN(M, restore)                                                                                 \
    DDS_MONITORING_ALLOCATION(M, writer_instance_cache_allocation)                                                     \
    DDS_MONITORING_ALLOCATION(M, writer_sample_cache_allocation)                                                       \
    DDS_MONITORING_BOOLEAN(M, writer_memory_state)                                                                     \
    DDS_MONITORING_ULONG(M, reader_checkpoint_frequency)
DDS_MONITORING_STRUCT(PersistentStorageSettings)

#define DDS_Monitoring_DurabilityQosPolicy_MEMBERS(M)                                                                  \
    M(ENUM, kind, DDS_Monitoring_DurabilityQosPolicyKind, _, 0)                                                        \
    DDS_MONITORING_BOOLEAN(M, direct_communication)                                                                    \
    DDS_MONITORING_LONG(M, writer_depth)                                                                               \
    M(INLINE, storage_settings, DDS_Monitoring_PersistentStorageSettings, _, 0)
DDS_MONITORING_STRUCT(DurabilityQosPolicy)

#define DDS_Monitoring_QOS_DURABILITY_POLICIES(X)                                                                      \
    X(ENUM, DDS_Monitoring_DurabilityQosPolicyKind) X(ENUM, DDS_Monitoring_PersistentJournalKind)                      \
    X(ENUM, DDS_Monitoring_PersistentSynchronizationKind) X(STRUCT, DDS_Monitoring_PersistentStorageSettings)          \
    X(STRUCT, DDS_Monitoring_DurabilityQosPolicy)
// clang-format on

#endif /* monitoring_dataModel_QosDurabilityPolicies_h */
