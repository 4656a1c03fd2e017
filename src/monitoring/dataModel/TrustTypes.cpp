/* The trust information types (TrustTypes.h), expanded by the engine. */
#include "monitoring/dataModel/TrustTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

#define DDS_Monitoring_DEFINE_TRUST_MASK(NAME)                                                                         \
    ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, PLAIN, uint32_t, ulong, 0)
DDS_Monitoring_TRUST_MASKS(DDS_Monitoring_DEFINE_TRUST_MASK)

    /* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
    ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ParticipantTrustInfo, 1, 1)
        ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_EndpointTrustInfo, 1, 1)

#define DDS_Monitoring_DEFINE_TRUST_STRUCT(NAME)                                                                       \
    ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)
    // clang-format off
DDS_Monitoring_DEFINE_TRUST_STRUCT(TrustAlgorithmRequirements)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustSignatureAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustKeyEstablishmentAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustInterceptorAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustProtectionInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(ParticipantTrustInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(EndpointTrustInterceptorAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(EndpointTrustProtectionInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(EndpointTrustAlgorithmInfo)
DDS_Monitoring_DEFINE_TRUST_STRUCT(EndpointTrustInfo)
    // clang-format on
