/* The trust information types of the monitoring data model: the protection
 * attribute masks of a participant or endpoint and, per family of
 * algorithms, the supported and required algorithm sets, as the security
 * plug-ins report them (the bits mean nothing to the data model). Every
 * structure is appendable, numbers its members 0, 1, 2 in order and holds
 * only 32-bit words. EndpointTrustInterceptorAlgorithmInfo lists
 * required_mask before supported_mask. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_TrustTypes_h
#define monitoring_dataModel_TrustTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
#define DDS_Monitoring_TRUST_MASKS(X)                                                                                  \
    X(ParticipantTrustAttributesMask) X(PluginParticipantTrustAttributesMask) X(TrustAlgorithmSet)                     \
    X(EndpointTrustAttributesMask) X(PluginEndpointTrustAttributesMask)
// Declares 32-bit masks and nests them into one record for a participant and one for an endpoint,
// each split into protection and algorithm parts. A participant's algorithm part covers signature,
// key establishment and interceptor, while an endpoint's has the interceptor only. Counting the
// leaves, ParticipantTrustInfo holds 2 protection masks plus 4 + 2 + 4 algorithm masks, 12 words
// or 48 bytes of data, and EndpointTrustInfo holds 2 + 2, 4 words or 16 bytes. Because member
// numbers follow row position, moving or inserting a row renumbers the rows after it and changes
// the type that peers see. Inner structures are declared before the ones that embed them.
#define DDS_Monitoring_DECLARE_TRUST_MASK(NAME) DDS_MONITORING_ALIAS(NAME, PLAIN, uint32_t, ulong)
// Applies the declaring macro to each name in the mask list, so X(TrustAlgorithmSet) becomes
// DDS_MONITORING_ALIAS(TrustAlgorithmSet, PLAIN, uint32_t, ulong). It has to stand before the
// structures, whose rows use these aliases as member types. TrustTypes.cpp walks the same list
// with a defining macro, so a mask added to the list gets both its declaration and its definition;
// DDS_Monitoring_TRUST_TYPES repeats the names by hand and needs its own entry. All five masks
// have the same uint32_t representation, so the alias name alone tells a participant mask from an
// endpoint mask or an algorithm set.
DDS_Monitoring_TRUST_MASKS(DDS_Monitoring_DECLARE_TRUST_MASK)

#define DDS_Monitoring_TrustAlgorithmRequirements_MEMBERS(M)                                                           \
    M(INLINE, supported_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)                                                  \
    M(INLINE, required_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)
DDS_MONITORING_STRUCT(TrustAlgorithmRequirements)

#define DDS_Monitoring_ParticipantTrustSignatureAlgorithmInfo_MEMBERS(M)                                               \
    M(INLINE, trust_chain, DDS_Monitoring_TrustAlgorithmRequirements, _, 0)                                            \
    M(INLINE, message_auth, DDS_Monitoring_TrustAlgorithmRequirements, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustSignatureAlgorithmInfo)

#define DDS_Monitoring_ParticipantTrustKeyEstablishmentAlgorithmInfo_MEMBERS(M)                                        \
    M(INLINE, shared_secret, DDS_Monitoring_TrustAlgorithmRequirements, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustKeyEstablishmentAlgorithmInfo)

#define DDS_Monitoring_ParticipantTrustInterceptorAlgorithmInfo_MEMBERS(M)                                             \
    M(INLINE, supported_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)                                                  \
    M(INLINE, builtin_endpoints_required_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)                                 \
    M(INLINE, builtin_kx_endpoints_required_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)                              \
    M(INLINE, user_endpoints_default_required_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustInterceptorAlgorithmInfo)

#define DDS_Monitoring_ParticipantTrustProtectionInfo_MEMBERS(M)                                                       \
    M(INLINE, bitmask, DDS_Monitoring_ParticipantTrustAttributesMask, _, 0)                                            \
    M(INLINE, plugin_bitmask, DDS_Monitoring_PluginParticipantTrustAttributesMask, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustProtectionInfo)

#define DDS_Monitoring_ParticipantTrustAlgorithmInfo_MEMBERS(M)                                                        \
    M(INLINE, signature, DDS_Monitoring_ParticipantTrustSignatureAlgorithmInfo, _, 0)                                  \
    M(INLINE, key_establishment, DDS_Monitoring_ParticipantTrustKeyEstablishmentAlgorithmInfo, _, 0)                   \
    M(INLINE, interceptor, DDS_Monitoring_ParticipantTrustInterceptorAlgorithmInfo, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustAlgorithmInfo)

#define DDS_Monitoring_ParticipantTrustInfo_MEMBERS(M)                                                                 \
    M(INLINE, protection, DDS_Monitoring_ParticipantTrustProtectionInfo, _, 0)                                         \
    M(INLINE, algorithm, DDS_Monitoring_ParticipantTrustAlgorithmInfo, _, 0)
DDS_MONITORING_STRUCT(ParticipantTrustInfo)

#define DDS_Monitoring_EndpointTrustInterceptorAlgorithmInfo_MEMBERS(M)                                                \
    M(INLINE, required_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)                                                   \
    M(INLINE, supported_mask, DDS_Monitoring_TrustAlgorithmSet, _, 0)
DDS_MONITORING_STRUCT(EndpointTrustInterceptorAlgorithmInfo)

#define DDS_Monitoring_EndpointTrustProtectionInfo_MEMBERS(M)                                                          \
    M(INLINE, bitmask, DDS_Monitoring_EndpointTrustAttributesMask, _, 0)                                               \
    M(INLINE, plugin_bitmask, DDS_Monitoring_PluginEndpointTrustAttributesMask, _, 0)
DDS_MONITORING_STRUCT(EndpointTrustProtectionInfo)

#define DDS_Monitoring_EndpointTrustAlgorithmInfo_MEMBERS(M)                                                           \
    M(INLINE, interceptor, DDS_Monitoring_EndpointTrustInterceptorAlgorithmInfo, _, 0)
DDS_MONITORING_STRUCT(EndpointTrustAlgorithmInfo)

#define DDS_Monitoring_EndpointTrustInfo_MEMBERS(M)                                                                    \
    M(INLINE, protection, DDS_Monitoring_EndpointTrustProtectionInfo, _, 0)                                            \
    M(INLINE, algorithm, DDS_Monitoring_EndpointTrustAlgorithmInfo, _, 0)
DDS_MONITORING_STRUCT(EndpointTrustInfo)

#define DDS_Monitoring_TRUST_TYPES(X)                                                                                  \
    X(ALIAS, DDS_Monitoring_ParticipantTrustAttributesMask) X(ALIAS, DDS_Monitoring_PluginParticipantTrustAttributesMask) \
    X(ALIAS, DDS_Monitoring_TrustAlgorithmSet) X(ALIAS, DDS_Monitoring_EndpointTrustAttributesMask)                    \
    X(ALIAS, DDS_Monitoring_PluginEndpointTrustAttributesMask)                                                         \
    X(STRUCT, DDS_Monitoring_TrustAlgorithmRequirements) X(STRUCT, DDS_Monitoring_ParticipantTrustSignatureAlgorithmInfo) \
    X(STRUCT, DDS_Monitoring_ParticipantTrustKeyEstablishmentAlgorithmInfo)                                            \
    X(STRUCT, DDS_Monitoring_ParticipantTrustInterceptorAlgorithmInfo)                                                 \
    X(STRUCT, DDS_Monitoring_ParticipantTrustProtectionInfo) X(STRUCT, DDS_Monitoring_ParticipantTrustAlgorithmInfo)   \
    X(STRUCT, DDS_Monitoring_ParticipantTrustInfo) X(STRUCT, DDS_Monitoring_EndpointTrustInterceptorAlgorithmInfo)     \
    X(STRUCT, DDS_Monitoring_EndpointTrustProtectionInfo) X(STRUCT, DDS_Monitoring_EndpointTrustAlgorithmInfo)         \
    X(STRUCT, DDS_Monitoring_EndpointTrustInfo)
#define DDS_Monitoring_TRUST_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_TrustTypes_h */
