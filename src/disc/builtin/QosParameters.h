/* Parameter value serializers of the builtin topic data: QoS policies,
 * strings, octet and string sequences, entity names and the product version.
 *
 * A writer writes only the value: the parameter-list writer writes the
 * header, makes the value's first byte the alignment origin, pads and patches
 * the length. Writers have the value-callback signature of the parameter-list
 * writer (endpoint data, value, stream, serialize-encapsulation flag,
 * encapsulation id, serialize-sample flag, plug-in QoS) and answer 1 or 0.
 * A reader is called with the cursor and the alignment origin at the value's
 * first byte and the stream limited to the parameter; it answers 1 or 0.
 * Readers that allocate take one buffer from the pool passed in and hand it
 * to the value; the owner of the value returns it.
 *
 * Received strings of a delimited sequence (partitions: comma; alias names:
 * NUL) are refused when they hold the delimiter or a NUL before their end,
 * and the group-data and topic-data readers refuse a second occurrence as the
 * user-data reader does, so a buffer taken for the first is never lost. */
#ifndef disc_builtin_QosParameters_h
#define disc_builtin_QosParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/EndpointParameter.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/StringSequence.h"

/* Service kinds: 0 is NO_SERVICE_QOS, known kinds run to this one. */
#define DISC_BUILTIN_SERVICE_KIND_MAX 9
/* Longest joined text of a string sequence that the writer sends. */
#define DISC_BUILTIN_STRING_SEQUENCE_MAX_LENGTH 255
/* Bound of an entity name or role name on the wire, NUL counted. */
#define DISC_BUILTIN_ENTITY_NAME_BOUND 256

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKFastBufferPool;

/* ---- One-word values ----------------------------------------------------- */
/* value: a 32-bit word (durability, ownership, destination order and service
 * kinds, one-word vendor parameters). */
ORXDllExport int32_t DISCBuiltin_serializeServiceQosPolicy(void *endpointData, const void *value,
                                                           struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeSample,
                                                           void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeQosPolicyKind(int32_t *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* A kind above 9 (compared unsigned) reads as 0 after a status message. */
int32_t DISCBuiltin_deserializeServiceQosPolicy(struct PRESServiceQosPolicy *value,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* ---- Policies of several members ------------------------------------------ */
int32_t DISCBuiltin_serializeDataRepresentationQosPolicy(void *endpointData, const void *value,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeSample,
                                                         void *endpointPluginQos) ORX_NOEXCEPT;
/* More than 4 ids fail with the length 0. A missing mask is accepted (and
 * keeps its value) when fewer than 4 bytes of the parameter remain. */
int32_t DISCBuiltin_deserializeDataRepresentationQosPolicy(struct PRESDataRepresentationQosPolicy *value,
                                                           struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeLivelinessQosPolicy(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                 int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                 int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeLivelinessQosPolicy(struct PRESLivelinessQosPolicy *value,
                                                   struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeDurabilityServiceQosPolicy(void *endpointData, const void *value,
                                                        struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                        uint16_t encapsulationId, int32_t serializeSample,
                                                        void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeDurabilityServiceQosPolicy(struct PRESDurabilityServiceQosPolicy *value,
                                                          struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The access scope 3 (highest offered) is written as 0. */
int32_t DISCBuiltin_serializePresentationQosPolicy(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                   int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                   int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializePresentationQosPolicy(struct PRESPresentationQosPolicy *value,
                                                     struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* value: a struct ORXNtpTime (deadline, latency budget, lifespan). */
int32_t DISCBuiltin_serializeDurationQosPolicy(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                               int32_t serializeEncapsulation, uint16_t encapsulationId,
                                               int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
/* value: an int32_t flag; one octet, 1 when nonzero. */
int32_t DISCBuiltin_serializeDirectCommunication(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                 int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                 int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
/* value: an int32_t flag; one octet, 1 only when the value is exactly 1. */
int32_t DISCBuiltin_serializeBoolean(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                     int32_t serializeEncapsulation, uint16_t encapsulationId, int32_t serializeSample,
                                     void *endpointPluginQos) ORX_NOEXCEPT;
/* value: a uint32_t entity id, written most significant octet first in
 * every byte order, without alignment. */
int32_t DISCBuiltin_serializeGroupEntityId(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                           int32_t serializeEncapsulation, uint16_t encapsulationId,
                                           int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeTopicQueryPublicationProperty(void *endpointData, const void *value,
                                                           struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeSample,
                                                           void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeTypeConsistencyEnforcementQosPolicy(void *endpointData, const void *value,
                                                                 struct ORXCdrStream *stream,
                                                                 int32_t serializeEncapsulation,
                                                                 uint16_t encapsulationId, int32_t serializeSample,
                                                                 void *endpointPluginQos) ORX_NOEXCEPT;
/* Sets the defaults (kind 1, both bound flags 1, the rest 0), reads the
 * kind, and the six flags only when the parameter is longer than 4 bytes. */
int32_t
DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(struct PRESTypeConsistencyEnforcementQosPolicy *value,
                                                           struct ORXCdrStream *stream,
                                                           uint32_t parameterLength) ORX_NOEXCEPT;

/* ---- Octet sequences (user, group and topic data) --------------------------- */
ORXDllExport int32_t DISCBuiltin_serializeUserDataQosPolicy(void *endpointData, const void *value,
                                                            struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                            uint16_t encapsulationId, int32_t serializeSample,
                                                            void *endpointPluginQos) ORX_NOEXCEPT;
/* All three refuse a value that already holds a buffer. A length that cannot
 * be read, exceeds the pool's buffer size or whose bytes are missing fails
 * with the length 0; the buffer stays with the value. */
int32_t DISCBuiltin_deserializeUserDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeGroupDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeTopicDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* ---- String sequences (partitions, alias names) ---------------------------------
 * In memory the names are one text joined by a delimiter and ended by a NUL;
 * the value's length counts the bytes in use, that final NUL included, as
 * every PRESSequenceString does ("A,B" has length 4; a length of 0 holds no
 * text), so a received value goes to the partition matcher as it is. The
 * writer refuses a value whose last byte in use is not a NUL and a text of
 * more than 255 characters, and ends the list at the first
 * empty name that follows a delimiter ("A,,B" is sent as "A"; a trailing
 * comma sends a final empty name; an empty text sends one empty name). */
int32_t DISCBuiltin_serializeStringSequence(const struct PRESSequenceString *value, struct ORXCdrStream *stream,
                                            char delimiter) ORX_NOEXCEPT;
/* Bytes DISCBuiltin_serializeStringSequence writes for value from a 4-byte
 * boundary (0 for a value it refuses for its length). */
uint32_t DISCBuiltin_getStringSequenceSerializedSize(const struct PRESSequenceString *value,
                                                     char delimiter) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializePartitionQosPolicy(void *endpointData, const void *value,
                                                             struct ORXCdrStream *stream,
                                                             int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                             int32_t serializeSample,
                                                             void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_serializeNullDelimitedStringSequence(void *endpointData, const void *value,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeSample,
                                                         void *endpointPluginQos) ORX_NOEXCEPT;
/* On failure the buffer goes back to the pool and the value is cleared. An
 * empty string, or one holding the delimiter or a NUL before its end, fails. */
int32_t DISCBuiltin_deserializeStringSequence(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value,
                                              struct ORXCdrStream *stream, char delimiter) ORX_NOEXCEPT;
/* Also refuse a missing pool and a value that already holds a buffer. */
int32_t DISCBuiltin_deserializePartitionQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeNullDelimitedStringSequence(struct VRAKFastBufferPool *pool,
                                                           struct PRESSequenceString *value,
                                                           struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* ---- Entity name, role name, product version ------------------------------------ */
/* Nothing is written for a null string. */
ORXDllExport int32_t DISCBuiltin_serializeEntityNameQosPolicyName(void *endpointData, const void *value,
                                                                  struct ORXCdrStream *stream,
                                                                  int32_t serializeEncapsulation,
                                                                  uint16_t encapsulationId, int32_t serializeSample,
                                                                  void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeEntityNameQosPolicyRole(void *endpointData, const void *value,
                                                                  struct ORXCdrStream *stream,
                                                                  int32_t serializeEncapsulation,
                                                                  uint16_t encapsulationId, int32_t serializeSample,
                                                                  void *endpointPluginQos) ORX_NOEXCEPT;
/* The string takes a pool buffer (kept by the value also when the read then
 * fails; it then holds the empty string). The bound is 256 bytes, or the
 * pool's buffer size when smaller. */
int32_t DISCBuiltin_deserializeEntityNameQosPolicyName(struct VRAKFastBufferPool *pool,
                                                       struct PRESEntityNameQosPolicy *value,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeEntityNameQosPolicyRole(struct VRAKFastBufferPool *pool,
                                                       struct PRESEntityNameQosPolicy *value,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeProductVersion(void *endpointData, const void *value,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeSample,
                                                         void *endpointPluginQos) ORX_NOEXCEPT;
int32_t DISCBuiltin_deserializeProductVersion(struct PRESProductVersion *value,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_QosParameters_h */
