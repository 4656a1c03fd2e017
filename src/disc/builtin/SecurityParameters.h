/* Parameter value serializers of the builtin topic data: security protection
 * info of participants and endpoints, the algorithm requirements of
 * participants and the vendor security protection info. Conventions as in
 * QosParameters.h. */
#ifndef disc_builtin_SecurityParameters_h
#define disc_builtin_SecurityParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/EndpointParameter.h"
#include "pres/common/PoolSequence.h"

/* Masks left out of the parameter when they hold these values. */
#define DISC_BUILTIN_MESSAGE_AUTH_SUPPORTED_DEFAULT 5u
#define DISC_BUILTIN_MESSAGE_AUTH_REQUIRED_DEFAULT 4u
#define DISC_BUILTIN_TRUST_CHAIN_REQUIRED_DEFAULT 4u
#define DISC_BUILTIN_SHARED_SECRET_REQUIRED_DEFAULT 2u
#define DISC_BUILTIN_USED_CIPHER_DEFAULT 2u

/* Words of struct PRESParticipantSecurityAlgorithmInfo. */
#define DISC_BUILTIN_ALGO_TRUST_CHAIN 0   /* supported, required */
#define DISC_BUILTIN_ALGO_MESSAGE_AUTH 2  /* supported, required */
#define DISC_BUILTIN_ALGO_SHARED_SECRET 4 /* supported, required */
#define DISC_BUILTIN_ALGO_CIPHER_SUPPORTED 6
#define DISC_BUILTIN_ALGO_CIPHER_BUILTIN 7
#define DISC_BUILTIN_ALGO_CIPHER_KEY_EXCHANGE 8
#define DISC_BUILTIN_ALGO_CIPHER_USER_DEFAULT 9

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;

ORXDllExport int32_t DISCBuiltin_serializeParticipantSecurityProtectionInfo(
    void *endpointData, const void *value, struct ORXCdrStream *stream, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeParticipantSecurityProtectionInfo(struct DISCSecurityProtectionInfo *value,
                                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeEndpointSecurityProtectionInfo(void *endpointData, const void *value,
                                                            struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                            uint16_t encapsulationId, int32_t serializeSample,
                                                            void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeEndpointSecurityProtectionInfo(struct DISCSecurityProtectionInfo *value,
                                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* The supported mask; the required one unless shortForm is set and it equals
 * defaultRequired. */
int32_t DISCBuiltin_serializeAlgorithmRequirements(struct ORXCdrStream *stream,
                                                   const struct DISCAlgorithmRequirements *value,
                                                   uint32_t defaultRequired, int32_t shortForm) ORX_NOEXCEPT;
/* *remaining: bytes of the parameter left, reduced by what is read. With 4
 * to 7 bytes left only the supported mask is read; otherwise the required
 * mask too, and *requiredRead is set. */
int32_t DISCBuiltin_deserializeAlgorithmRequirements(struct ORXCdrStream *stream,
                                                     struct DISCAlgorithmRequirements *value, int32_t *requiredRead,
                                                     uint32_t *remaining) ORX_NOEXCEPT;

/* value: struct PRESParticipantSecurityAlgorithmInfo. */
ORXDllExport int32_t DISCBuiltin_serializeSignatureAlgorithms(void *endpointData, const void *value,
                                                              struct ORXCdrStream *stream,
                                                              int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                              int32_t serializeSample,
                                                              void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeSignatureAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                   struct ORXCdrStream *stream, uint32_t parameterLength) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeKeyEstablishmentAlgorithms(void *endpointData, const void *value,
                                                                     struct ORXCdrStream *stream,
                                                                     int32_t serializeEncapsulation,
                                                                     uint16_t encapsulationId, int32_t serializeSample,
                                                                     void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeKeyEstablishmentAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                          struct ORXCdrStream *stream,
                                                          uint32_t parameterLength) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeParticipantCipherAlgorithms(void *endpointData, const void *value,
                                                                      struct ORXCdrStream *stream,
                                                                      int32_t serializeEncapsulation,
                                                                      uint16_t encapsulationId, int32_t serializeSample,
                                                                      void *endpointPluginQos) ORX_NOEXCEPT;
/* Masks the parameter does not carry keep their values. */
int32_t DISCBuiltin_deserializeParticipantCipherAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                           struct ORXCdrStream *stream,
                                                           uint32_t parameterLength) ORX_NOEXCEPT;

/* Bytes the three algorithm writers above write for value (a struct
 * PRESParticipantSecurityAlgorithmInfo), the masks they leave out not
 * counted. */
uint32_t
DISCBuiltin_getSignatureAlgorithmsSerializedSize(const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT;
uint32_t DISCBuiltin_getKeyEstablishmentAlgorithmsSerializedSize(
    const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT;
uint32_t DISCBuiltin_getParticipantCipherAlgorithmsSerializedSize(
    const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT;

/* value: struct PRESParticipantSecurityVendorProtectionInfo; only the
 * first word travels, the reader sets the second to 0. */
ORXDllExport int32_t DISCBuiltin_serializeParticipantSecurityVendorProtectionInfo(
    void *endpointData, const void *value, struct ORXCdrStream *stream, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeParticipantVendorSecurityProtectionInfo(
    struct PRESParticipantSecurityVendorProtectionInfo *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_SecurityParameters_h */
