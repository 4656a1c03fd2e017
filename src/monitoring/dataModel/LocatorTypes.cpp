/* The locator and transport types (LocatorTypes.h), expanded by the engine. */
#include "monitoring/dataModel/LocatorTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_Locator_tSeq, DDS_Monitoring_Locator_t)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_TransportInfo_tSeq, DDS_Monitoring_TransportInfo_t)

/* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ProtocolInfo, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_Locator_t, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_TransportInfoList, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_LocatorInfoList, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, LocatorAddress, "DDS::Monitoring::LocatorAddress", ARRAY, (uint8_t, 16), uint8, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, EncapsulationId_t, "DDS::Monitoring::EncapsulationId_t", PLAIN, uint16_t, ushort, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, Transport_ClassId_t, "DDS::Monitoring::Transport_ClassId_t", PLAIN, uint32_t, ulong, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ProtocolVersion_t, "DDS::Monitoring::ProtocolVersion_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, VendorId_t, "DDS::Monitoring::VendorId_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ProtocolInfo, "DDS::Monitoring::ProtocolInfo", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, Locator_t, "DDS::Monitoring::Locator_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, TransportInfo_t, "DDS::Monitoring::TransportInfo_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, TransportInfoList, "DDS::Monitoring::TransportInfoList", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, LocatorInfoList, "DDS::Monitoring::LocatorInfoList", 0)
// clang-format on
