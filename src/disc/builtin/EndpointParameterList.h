/* The parameter lists (PL_CDR) of the publication and subscription data:
 * what a local writer or reader announces and how a peer's announcement is
 * read back, the key (the endpoint GUID) and its key hash. These are the
 * serialize, deserialize, key and key-hash slots of the two type plug-ins
 * (EndpointTypePlugin.h).
 *
 * Writing leaves out every parameter whose value is the receiver's default;
 * with the endpoint's RTPS context enabled ("DiscBERDO") the protocol
 * version and vendor id equal to the context's are left out as well. A
 * content filter property is written only when its buffer holds a filter
 * (a null filter is never announced: the receiver takes a missing filter
 * as none).
 *
 * Reading: vendor-specific ids are interpreted only for our own vendor ids
 * (the vendor id of the message or of an earlier vendor-id parameter);
 * unknown ids are skipped, a must-understand one marks the record. Lists
 * come from any host: every value is checked before it changes the record.
 * Differences from a plain reading that callers see:
 *  - a topic-query session count below 0 or above
 *    DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX fails the read (the count sizes
 *    the remote writer's per-session state and the vendor id is only the
 *    peer's own claim);
 *  - the exact-kind-match flag (0x802A) is kept only from our own vendors,
 *    as every other vendor-specific id: it decides matching, and another
 *    vendor may use the id for something else;
 *  - a reader that expects inline QoS fails the read (such readers are
 *    ignored); the message is logged once per reader GUID in a row (a
 *    repeated announcement of the same reader is not logged again).
 *
 * Every operation answers 1 on success and 0 on failure; none keeps state
 * of its own besides the last ignored reader's GUID.
 */
#ifndef disc_builtin_EndpointParameterList_h
#define disc_builtin_EndpointParameterList_h

#include <stdint.h>

#include "log/Export.h"

/* The most topic-query sessions a remote writer may announce. */
#define DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX 256

/* Parameter ids of the lists. */
#define DISC_BUILTIN_PID_ENDPOINT_GUID 0x005Au
#define DISC_BUILTIN_PID_TYPE_OBJECT 0x0072u
#define DISC_BUILTIN_PID_TYPE_OBJECT_LB 0x8021u
#define DISC_BUILTIN_PID_TYPE_INFORMATION 0x0075u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct MIGRtpsKeyHash;
struct PRESReliabilityQosPolicy;

/* The reliability value: the 32-bit kind, then the maximum blocking time as
 * a duration. value: struct PRESReliabilityQosPolicy. */
ORXDllExport int32_t DISCBuiltin_serializeReliabilityQosPolicy(void *endpointData, const void *value,
                                                               struct ORXCdrStream *stream,
                                                               int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                               int32_t serializeSample,
                                                               void *endpointPluginQos) ORX_NOEXCEPT;
/* Sets only the kind and the maximum blocking time. */
ORXDllExport int32_t DISCBuiltin_deserializeReliabilityQosPolicy(struct PRESReliabilityQosPolicy *value,
                                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* endpointData: the kind's plug-in endpoint data (its pools give the
 * limits; null: no limits, no TypeObject). With serializeEncapsulation the
 * header PL_CDR_BE or PL_CDR_LE for the stream's order; with serializeSample
 * the list and the sentinel. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_serialize(void *endpointData, const void *sample,
                                                                     struct ORXCdrStream *stream,
                                                                     int32_t serializeEncapsulation,
                                                                     uint16_t encapsulationId, int32_t serializeSample,
                                                                     void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPlugin_serialize(void *endpointData, const void *sample,
                                                                      struct ORXCdrStream *stream,
                                                                      int32_t serializeEncapsulation,
                                                                      uint16_t encapsulationId, int32_t serializeSample,
                                                                      void *endpointPluginQos) ORX_NOEXCEPT;
/* *sample: a sample whose parameter record holds the buffers it receives
 * into (getSampleWithBuffers). The stream's callerContext, when set, is the
 * MIGInterpreterContext of the message that carried the list. On failure
 * the record holds what was read before the failing parameter.
 * Refused: a list without PID_ENDPOINT_GUID or with two, and a list with a
 * parameter it must understand and does not (the record's
 * unknownMustUnderstand is then set). The list's first PID_VENDORID and
 * product version decide the vendor rule for every parameter wherever they
 * stand (later ones are ignored). What a write-back would not carry is put
 * back to its default, so that a record read, written and read again
 * compares equal: a strength under shared ownership, a group virtual GUID
 * outside group access scope, an exact kind match of a non-reliable
 * writer, security attributes with a top bit set, an all-zero virtual
 * GUID, access scope 3 in PID_PRESENTATION (it travels in its own
 * parameter), the required cipher mask without security info asking for
 * it, and a TypeObject that names no type it carries. A second locator
 * filter list or content filter replaces the first. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_deserialize(void *endpointData, void **sample,
                                                                       int32_t *dropSample, struct ORXCdrStream *stream,
                                                                       int32_t deserializeEncapsulation,
                                                                       int32_t deserializeSample,
                                                                       void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPlugin_deserialize(
    void *endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeSample, void *endpointPluginQos) ORX_NOEXCEPT;

/* The key of both kinds: sample is a publication or subscription data
 * sample (its guid). The header when asked, then the GUID parameter and the
 * sentinel. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_serializeKey(void *endpointData, const void *sample,
                                                                        struct ORXCdrStream *stream,
                                                                        int32_t serializeEncapsulation,
                                                                        uint16_t encapsulationId, int32_t serializeKey,
                                                                        void *endpointPluginQos) ORX_NOEXCEPT;
/* A list of exactly one GUID parameter, read into the sample's guid; any
 * other parameter, a second GUID or none fails. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_deserializeKey(
    void *endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeKey, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey(
    void *endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeKey, void *endpointPluginQos) ORX_NOEXCEPT;

/* The stream at the encapsulation header (0x0002, 0x000A big-endian; 0x0003,
 * 0x000B little-endian; others fail): the 16 octets of the GUID parameter's
 * four words, each most significant octet first. The GUID parameter is
 * found as the list reader finds it, so the key hash names the GUID that
 * deserialize reads from the same list: a vendor-specific id (0x805A) is not
 * the GUID, 0x8001 does not end the list, 0x405A is the GUID, and an
 * extended parameter is stepped over by its own length (a plain search by
 * 16-bit id took neither flag bit into account nor the extended header,
 * and could name another endpoint than the list does). */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash(
    void *endpointData, struct ORXCdrStream *stream, struct MIGRtpsKeyHash *keyHash, int32_t deserializeEncapsulation,
    void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash(
    void *endpointData, struct ORXCdrStream *stream, struct MIGRtpsKeyHash *keyHash, int32_t deserializeEncapsulation,
    void *endpointPluginQos) ORX_NOEXCEPT;
/* The same 16 octets from the sample's guid. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash(void *endpointData,
                                                                             struct MIGRtpsKeyHash *keyHash,
                                                                             const void *sample,
                                                                             uint16_t encapsulationId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointParameterList_h */
