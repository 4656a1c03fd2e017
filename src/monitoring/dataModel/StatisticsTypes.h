/* The statistics types of the monitoring data model: summaries of one
 * quantity over a period (Int32Stat, PercentStat, FloatStat) and the send,
 * receive, network, memory, host and process records built from them.
 * Every structure is appendable and numbers its members by the hashed
 * member names; no record owns memory. NetworkUtilization and
 * TransportUtilization share their member list. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_StatisticsTypes_h
#define monitoring_dataModel_StatisticsTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
#define DDS_Monitoring_Int32Stat_MEMBERS(M)                                                                            \
    M(PLAIN, period_ms, uint32_t, ulong, 0)                                                                            \
    M(PLAIN, count, uint32_t, ulong, 0)                                                                                \
    M(PLAIN, mean, int32_t, long, 0)                                                                                   \
    M(PLAIN, min, int32_t, long, 0)                                                                                    \
    M(PLAIN, max, int32_t, long, 0)
// Builds the statistics records in layers: a summary holds period_ms, count, mean, min and max,
// and larger records embed summaries inline. The summaries differ in width: PercentStat keeps its
// values in uint8_t, and only FloatStat has a 64-bit count. A summary carries no unit itself; the
// embedding row annotates it, so one FloatStat layout serves "#/s", "B/s" and "ms". Editing the
// shared network rate rows changes both NetworkUtilization and TransportUtilization, and through
// the former the host and process records. uptime_sec is signed for a host but unsigned for a
// process. The two closing lists name the same eleven structures, bare and prefixed, and must be
// kept in step.
DDS_MONITORING_STRUCT(Int32Stat)

#define DDS_Monitoring_PercentStat_MEMBERS(M)                                                                          \
    M(PLAIN, period_ms, uint32_t, ulong, 0)                                                                            \
    M(PLAIN, count, uint32_t, ulong, 0)                                                                                \
    M(PLAIN, mean, uint8_t, uint8, 0)                                                                                  \
    M(PLAIN, min, uint8_t, uint8, 0)                                                                                   \
    M(PLAIN, max, uint8_t, uint8, 0)
DDS_MONITORING_STRUCT(PercentStat)

#define DDS_Monitoring_FloatStat_MEMBERS(M)                                                                            \
    M(PLAIN, period_ms, uint32_t, ulong, 0)                                                                            \
    M(PLAIN, count, uint64_t, ulonglong, 0)                                                                            \
    M(PLAIN, mean, float, float, 0)                                                                                    \
    M(PLAIN, min, float, float, 0)                                                                                     \
    M(PLAIN, max, float, float, 0)
DDS_MONITORING_STRUCT(FloatStat)

#define DDS_Monitoring_SendStat_MEMBERS(M)                                                                             \
    M(INLINE, samples_per_s, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))                    \
    M(INLINE, bytes_per_s, DDS_Monitoring_FloatStat, _, ANNOT("B/s", ORX_GENTYPE_SETTINGS(0, 1)))
DDS_MONITORING_STRUCT(SendStat)

#define DDS_Monitoring_ReceiveStat_MEMBERS(M)                                                                          \
    M(INLINE, samples_per_s, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))                    \
    M(INLINE, bytes_per_s, DDS_Monitoring_FloatStat, _, ANNOT("B/s", ORX_GENTYPE_SETTINGS(0, 1)))                      \
    M(INLINE, latency_ms, DDS_Monitoring_FloatStat, _, ANNOT("ms", ORX_GENTYPE_SETTINGS(0, 1)))
DDS_MONITORING_STRUCT(ReceiveStat)

#define DDS_Monitoring_NETWORK_RATE_MEMBERS(M)                                                                         \
    M(INLINE, in_net_pkts, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))                      \
    M(INLINE, in_net_bytes, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))                     \
    M(INLINE, out_net_pkts, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))                     \
    M(INLINE, out_net_bytes, DDS_Monitoring_FloatStat, _, ANNOT("#/s", ORX_GENTYPE_SETTINGS(0, 1)))
#define DDS_Monitoring_NetworkUtilization_MEMBERS(M) DDS_Monitoring_NETWORK_RATE_MEMBERS(M)
DDS_MONITORING_STRUCT(NetworkUtilization)
#define DDS_Monitoring_TransportUtilization_MEMBERS(M) DDS_Monitoring_NETWORK_RATE_MEMBERS(M)
DDS_MONITORING_STRUCT(TransportUtilization)

#define DDS_Monitoring_ProcessMemoryUtilization_MEMBERS(M)                                                             \
    M(PLAIN, resident_memory_bytes, uint64_t, ulonglong, UNIT("B"))                                                    \
    M(PLAIN, virtual_memory_bytes, uint64_t, ulonglong, UNIT("B"))
DDS_MONITORING_STRUCT(ProcessMemoryUtilization)

#define DDS_Monitoring_HostPlatformResources_MEMBERS(M)                                                                \
    M(PLAIN, cpu_cores, uint32_t, ulong, UNIT("#"))                                                                    \
    M(PLAIN, memory_bytes, uint64_t, ulonglong, UNIT("B"))
DDS_MONITORING_STRUCT(HostPlatformResources)

#define DDS_Monitoring_HostPlatformUtilization_MEMBERS(M)                                                              \
    M(INLINE, cpu_percent, DDS_Monitoring_PercentStat, _, ANNOT("%", ORX_GENTYPE_SETTINGS(0, 1)))                      \
    M(PLAIN, used_memory_percent, uint8_t, uint8, ANNOT("%", ORX_GENTYPE_SETTINGS(0, 1)))                              \
    M(INLINE, network_usage, DDS_Monitoring_NetworkUtilization, _, ANNOT(nullptr, ORX_GENTYPE_SETTINGS(2, 1)))         \
    M(PLAIN, uptime_sec, int32_t, long, ANNOT("sec", ORX_GENTYPE_SETTINGS(0, 1)))
DDS_MONITORING_STRUCT(HostPlatformUtilization)

#define DDS_Monitoring_ProcessPlatformUtilization_MEMBERS(M)                                                           \
    M(INLINE, cpu_percent, DDS_Monitoring_PercentStat, _, ANNOT("%", ORX_GENTYPE_SETTINGS(0, 1)))                      \
    M(INLINE, memory_usage, DDS_Monitoring_ProcessMemoryUtilization, _, ANNOT(nullptr, ORX_GENTYPE_SETTINGS(2, 1)))    \
    M(INLINE, network_usage, DDS_Monitoring_NetworkUtilization, _, ANNOT(nullptr, ORX_GENTYPE_SETTINGS(2, 1)))         \
    M(PLAIN, uptime_sec, uint32_t, ulong, ANNOT("sec", ORX_GENTYPE_SETTINGS(0, 1)))
DDS_MONITORING_STRUCT(ProcessPlatformUtilization)

#define DDS_Monitoring_STATISTICS_STRUCTS(X)                                                                           \
    X(Int32Stat) X(PercentStat) X(FloatStat) X(SendStat) X(ReceiveStat) X(NetworkUtilization)                          \
    X(TransportUtilization) X(ProcessMemoryUtilization) X(HostPlatformResources) X(HostPlatformUtilization)            \
    X(ProcessPlatformUtilization)
#define DDS_Monitoring_STATISTICS_TYPES(X)                                                                             \
    X(STRUCT, DDS_Monitoring_Int32Stat) X(STRUCT, DDS_Monitoring_PercentStat) X(STRUCT, DDS_Monitoring_FloatStat)      \
    X(STRUCT, DDS_Monitoring_SendStat) X(STRUCT, DDS_Monitoring_ReceiveStat)                                           \
    X(STRUCT, DDS_Monitoring_NetworkUtilization) X(STRUCT, DDS_Monitoring_TransportUtilization)                        \
    X(STRUCT, DDS_Monitoring_ProcessMemoryUtilization) X(STRUCT, DDS_Monitoring_HostPlatformResources)                 \
    X(STRUCT, DDS_Monitoring_HostPlatformUtilization) X(STRUCT, DDS_Monitoring_ProcessPlatformUtilization)
#define DDS_Monitoring_STATISTICS_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_StatisticsTypes_h */
