/* The core types of the monitoring data model in one list: every type of
 * every group header, in dependency order, as X(SHAPE, type) with SHAPE one
 * of STRUCT, UNION, ALIAS, ENUM; and every sequence that records hold as a
 * member. Whatever is done for every type (plug-ins, the fuzz target, the
 * IDL printer, the tests) expands these lists.
 */
#ifndef monitoring_dataModel_DataModelTypes_h
#define monitoring_dataModel_DataModelTypes_h

#include "monitoring/dataModel/BasicTypes.h"
#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/EventTypes.h"
#include "monitoring/dataModel/LocatorTypes.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/dataModel/ObservableEntityTypes.h"
#include "monitoring/dataModel/PeriodicTypes.h"
#include "monitoring/dataModel/QosPolicyTypesA.h"
#include "monitoring/dataModel/QosEntityAggregates.h"
#include "monitoring/dataModel/QosPolicyTypesB.h"
#include "monitoring/dataModel/ResourceTypes.h"
#include "monitoring/dataModel/StatisticsTypes.h"
#include "monitoring/dataModel/TrustTypes.h"
#include "monitoring/dataModel/VersionTypes.h"

// clang-format off
#define DDS_Monitoring_CORE_TYPES(X)                                                                                   \
    DDS_Monitoring_BASIC_TYPES(X) DDS_Monitoring_RESOURCE_TYPES(X) DDS_Monitoring_LOCATOR_TYPES(X)                     \
    DDS_Monitoring_TRUST_TYPES(X) DDS_Monitoring_VERSION_TYPES(X) DDS_Monitoring_STATISTICS_TYPES(X)                   \
    DDS_Monitoring_ENTITY_STATUS_TYPES(X) DDS_Monitoring_LOGGING_TYPES(X)                                              \
    DDS_Monitoring_QOS_POLICY_TYPES_A(X) DDS_Monitoring_QOS_POLICY_TYPES_B(X) DDS_Monitoring_QOS_TYPES(X)              \
    DDS_Monitoring_OBSERVABLE_ENTITY_TYPES(X) DDS_Monitoring_EVENT_TYPES(X) DDS_Monitoring_PERIODIC_TYPES(X)
#define DDS_Monitoring_CORE_MEMBER_SEQUENCES(X)                                                                        \
    DDS_Monitoring_BASIC_MEMBER_SEQUENCES(X) DDS_Monitoring_RESOURCE_MEMBER_SEQUENCES(X)                               \
    DDS_Monitoring_LOCATOR_MEMBER_SEQUENCES(X) DDS_Monitoring_TRUST_MEMBER_SEQUENCES(X)                                \
    DDS_Monitoring_VERSION_MEMBER_SEQUENCES(X) DDS_Monitoring_STATISTICS_MEMBER_SEQUENCES(X)                           \
    DDS_Monitoring_ENTITY_STATUS_MEMBER_SEQUENCES(X) DDS_Monitoring_LOGGING_MEMBER_SEQUENCES(X)                        \
    DDS_Monitoring_QOS_POLICY_MEMBER_SEQUENCES_A(X) DDS_Monitoring_QOS_POLICY_MEMBER_SEQUENCES_B(X)                    \
    DDS_Monitoring_QOS_MEMBER_SEQUENCES(X) DDS_Monitoring_OBSERVABLE_ENTITY_MEMBER_SEQUENCES(X)                       \
    DDS_Monitoring_EVENT_MEMBER_SEQUENCES(X) DDS_Monitoring_PERIODIC_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_DataModelTypes_h */
