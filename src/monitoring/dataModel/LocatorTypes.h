/* The locator and transport types of the monitoring data model: locators,
 * installed transports and the RTPS protocol information a participant
 * announces. The structures number their members 0, 1, 2 in order;
 * ProtocolVersion_t and VendorId_t are final, the others appendable. The
 * member of Locator_t is named "_port". See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_LocatorTypes_h
#define monitoring_dataModel_LocatorTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
DDS_MONITORING_ALIAS(LocatorAddress, ARRAY, (uint8_t, 16), uint8)
DDS_MONITORING_ALIAS(EncapsulationId_t, PLAIN, uint16_t, ushort)
DDS_MONITORING_ALIAS(Transport_ClassId_t, PLAIN, uint32_t, ulong)

#define DDS_Monitoring_ProtocolVersion_t_MEMBERS(M)                                                                    \
    M(PLAIN, major, uint8_t, uint8, 0)                                                                                 \
    M(PLAIN, minor, uint8_t, uint8, 0)
DDS_MONITORING_STRUCT(ProtocolVersion_t)

#define DDS_Monitoring_VendorId_t_MEMBERS(M) M(ARRAY, vendorId, (uint8_t, 2), uint8, 0)
DDS_MONITORING_STRUCT(VendorId_t)

#define DDS_Monitoring_ProtocolInfo_MEMBERS(M)                                                                         \
    M(INLINE, vendor_id, DDS_Monitoring_VendorId_t, _, 0)                                                              \
    M(INLINE, version, DDS_Monitoring_ProtocolVersion_t, _, 0)
DDS_MONITORING_STRUCT(ProtocolInfo)

#define DDS_Monitoring_Locator_t_MEMBERS(M)                                                                            \
    M(PLAIN, kind, int32_t, long, 0)                                                                                   \
    M(PLAIN, _port, uint32_t, ulong, 0)                                                                                \
    M(INLINE, address, DDS_Monitoring_LocatorAddress, _, 0)                                                            \
    M(SEQ, encapsulations, DDS_UnsignedShortSeq, DDS_Monitoring_EncapsulationId_t, 0)
DDS_MONITORING_STRUCT(Locator_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_Locator_tSeq, DDS_Monitoring_Locator_t)

#define DDS_Monitoring_TransportInfo_t_MEMBERS(M)                                                                      \
    M(INLINE, class_id, DDS_Monitoring_Transport_ClassId_t, _, 0)                                                      \
    M(PLAIN, message_size_max, int32_t, long, 0)
DDS_MONITORING_STRUCT(TransportInfo_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TransportInfo_tSeq, DDS_Monitoring_TransportInfo_t)

#define DDS_Monitoring_TransportInfoList_MEMBERS(M)                                                                    \
    M(SEQ, value, DDS_Monitoring_TransportInfo_tSeq, DDS_Monitoring_TransportInfo_t, 0)
DDS_MONITORING_STRUCT(TransportInfoList)

#define DDS_Monitoring_LocatorInfoList_MEMBERS(M)                                                                      \
    M(SEQ, value, DDS_Monitoring_Locator_tSeq, DDS_Monitoring_Locator_t, 0)
DDS_MONITORING_STRUCT(LocatorInfoList)

#define DDS_Monitoring_LOCATOR_TYPES(X)                                                                                \
    X(ALIAS, DDS_Monitoring_LocatorAddress) X(ALIAS, DDS_Monitoring_EncapsulationId_t)                                 \
    X(ALIAS, DDS_Monitoring_Transport_ClassId_t) X(STRUCT, DDS_Monitoring_ProtocolVersion_t)                           \
    X(STRUCT, DDS_Monitoring_VendorId_t) X(STRUCT, DDS_Monitoring_ProtocolInfo) X(STRUCT, DDS_Monitoring_Locator_t)    \
    X(STRUCT, DDS_Monitoring_TransportInfo_t) X(STRUCT, DDS_Monitoring_TransportInfoList)                              \
    X(STRUCT, DDS_Monitoring_LocatorInfoList)
#define DDS_Monitoring_LOCATOR_MEMBER_SEQUENCES(X) X(DDS_Monitoring_Locator_tSeq) X(DDS_Monitoring_TransportInfo_tSeq)
// clang-format on

#endif /* monitoring_dataModel_LocatorTypes_h */
