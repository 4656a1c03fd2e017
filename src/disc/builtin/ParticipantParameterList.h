/* The parameter lists (PL_CDR) of the participant discovery samples in their
 * three views: bootstrap (what a peer needs to reach and trust the
 * participant), config (what describes it once reached) and full (both,
 * with protocol version and vendor id). All three carry the common part:
 * participant GUID, locators, partition, vendor builtin endpoint mask.
 *
 * Writers append parameters in a fixed order, each only when its condition
 * holds; readers dispatch each received parameter to the common, bootstrap,
 * config and protocol-and-vendor handlers. Vendor parameters (bit 15 of the
 * id) are interpreted only for a record of our own vendors; an unknown id
 * with the must-understand bit fails the list, one without it is skipped.
 * Locator lists keep at most 16 unicast or 4 multicast entries (further
 * ones are dropped with a warning). Received variable-length members take
 * their buffers from the endpoint's pool set; a second occurrence of such a
 * member (domain tag, partition, names, properties, user data, transport
 * info, tokens) fails the list, so no buffer is lost.
 *
 * Nothing here takes a lock; an endpoint's operations run on the caller's
 * thread.
 */
#ifndef disc_builtin_ParticipantParameterList_h
#define disc_builtin_ParticipantParameterList_h

#include <stdint.h>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "log/Export.h"

/* Parameter ids of the participant lists. */
#define DISC_PARTICIPANT_PID_PARTICIPANT_GUID 0x0050u
#define DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_LOCATOR 0x0032u
#define DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_IPADDRESS 0x000Cu
#define DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_PORT 0x000Du
#define DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_LOCATOR 0x0033u
#define DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_IPADDRESS 0x000Bu
#define DISC_PARTICIPANT_PID_DEFAULT_UNICAST_LOCATOR 0x0031u
#define DISC_PARTICIPANT_PID_DEFAULT_UNICAST_PORT 0x000Eu
#define DISC_PARTICIPANT_PID_PARTITION 0x0029u
#define DISC_PARTICIPANT_PID_VENDOR_BUILTIN_ENDPOINT_SET 0x8017u
#define DISC_PARTICIPANT_PID_DOMAIN_ID 0x000Fu
#define DISC_PARTICIPANT_PID_VENDOR_DOMAIN_ID 0x800Fu
#define DISC_PARTICIPANT_PID_DOMAIN_TAG 0x4014u
#define DISC_PARTICIPANT_PID_PRODUCT_VERSION 0x8000u
#define DISC_PARTICIPANT_PID_LEASE_DURATION 0x0002u
#define DISC_PARTICIPANT_PID_TRANSPORT_INFO_LIST 0x8010u
#define DISC_PARTICIPANT_PID_SERVICE_KIND 0x8003u
#define DISC_PARTICIPANT_PID_SECURITY_INFO 0x1005u
#define DISC_PARTICIPANT_PID_IDENTITY_TOKEN 0x1001u
#define DISC_PARTICIPANT_PID_PERMISSIONS_TOKEN 0x1002u
#define DISC_PARTICIPANT_PID_DIGITAL_SIGNATURE_ALGORITHMS 0x1010u
#define DISC_PARTICIPANT_PID_KEY_ESTABLISHMENT_ALGORITHMS 0x1011u
#define DISC_PARTICIPANT_PID_SYMMETRIC_CIPHER_ALGORITHMS 0x1012u
#define DISC_PARTICIPANT_PID_VENDOR_SECURITY_PROTECTION_INFO 0x8026u
#define DISC_PARTICIPANT_PID_ENTITY_NAME 0x0062u
#define DISC_PARTICIPANT_PID_ROLE_NAME 0x800Au
#define DISC_PARTICIPANT_PID_PROPERTY_LIST 0x0059u
#define DISC_PARTICIPANT_PID_DEFAULT_MULTICAST_LOCATOR 0x0048u
#define DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET 0x0058u
#define DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET_EX 0x1007u
#define DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_QOS 0x0077u
#define DISC_PARTICIPANT_PID_REACHABILITY_LEASE_DURATION 0x8016u
#define DISC_PARTICIPANT_PID_USER_DATA 0x002Cu
#define DISC_PARTICIPANT_PID_PROTOCOL_VERSION 0x0015u
#define DISC_PARTICIPANT_PID_VENDOR_ID 0x0016u
/* Object id of a participant GUID taken from a message header. */
#define DISC_PARTICIPANT_OBJECT_ID 0x000001C1u
/* Bytes of a domain tag on the wire and in its pool buffer, NUL counted. */
#define DISC_PARTICIPANT_DOMAIN_TAG_BOUND 256u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct MIGInterpreterContext;
struct PRESTypePluginDefaultEndpointData;

/* What an attached builtin participant endpoint hands every operation. The
 * last two words are what the endpoint's participant says when the
 * endpoint attaches. */
struct DISCBuiltinTopicParticipantDataPluginEndpointData {
    struct PRESTypePluginDefaultEndpointData *defaultEndpointData;
    struct DISCBuiltinTopicParticipantDataPool *pools;
    struct PRESRtpsContext *rtpsContext; /* null: every parameter is written */
    /* 1: the participant has an RTPS initial peer; the bootstrap view then
     * writes and reads the default unicast locators. */
    int32_t hasRtpsInitialPeer;
    /* 1: the local participant requires authentication; a remote identity
     * or permissions token that cannot be read then fails the announcement
     * instead of making the remote participant unsecure. */
    int32_t authenticationRequired;
};

/* ---- Defaults ------------------------------------------------------------- */
/* sample: struct DISCBuiltinTopicParticipantData; context: the
 * MIGInterpreterContext of the message that carried it, or null. The key is
 * the sender's GUID prefix with object id 0x000001C1 (zero without
 * context); the parameter record, when there is one, is overwritten with
 * the defaults (lease 100 s, domain id -1, infinite reachability lease,
 * every locator slot invalid, empty tokens, no buffers) and takes protocol
 * version and vendor id from the context (0 without). Always 1. */
ORXDllExport int32_t
DISCBuiltinTopicParticipantCommonDataPluginSupport_setDefaultParameterValues(void *sample, void *context) ORX_NOEXCEPT;

/* ---- List writers ---------------------------------------------------------- */
/* Append their parameters to a stream at a 4-byte boundary of the list; 0
 * (logged) when one does not fit, the stream then left behind the last
 * parameter that did. The builtin endpoint QoS goes out without the
 * reader's "received" bit (0x80000000). */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream,
    int32_t includeDefaultUnicast) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantConfigDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The head of the full view: GUID, vendor domain id, protocol version and
 * vendor id (the GUID, version and vendor id left out as the endpoint's
 * RTPS context allows). */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* ---- Type plug-in serialize and deserialize ------------------------------ */
/* The type plug-in signatures; endpointData is a
 * DISCBuiltinTopicParticipantDataPluginEndpointData, sample a
 * DISCBuiltinTopicParticipantData. The encapsulation header written follows
 * the stream's byte order (PL_CDR_BE or PL_CDR_LE); encapsulationId is not
 * used. */
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize(
    void *endpointData, const void *sample, struct ORXCdrStream *stream, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantConfigDataPlugin_serialize(
    void *endpointData, const void *sample, struct ORXCdrStream *stream, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPlugin_serialize(void *endpointData, const void *sample,
                                                                     struct ORXCdrStream *stream,
                                                                     int32_t serializeEncapsulation,
                                                                     uint16_t encapsulationId, int32_t serializeSample,
                                                                     void *endpointPluginQos) ORX_NOEXCEPT;

/* The encapsulation check: with deserializeEncapsulation, 4 bytes whose id
 * is PL_CDR_BE or PL_CDR_LE; the stream takes the id's byte order. */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_deserialize(
    struct ORXCdrStream *stream, int32_t deserializeEncapsulation) ORX_NOEXCEPT;
/* *sample must hold a parameter record (get_sample attaches one). A failed
 * read leaves the sample filled up to the failing parameter, with the pool
 * buffers taken so far attached (return_sample gives them back). The
 * header information for the defaults is the stream's callerContext.
 * Reading into a used sample first gives the buffers its record holds back
 * to the endpoint's pools. What a write-back would not carry is not kept,
 * so that a record read, written and read again compares equal: a list
 * with two participant GUIDs is refused; the list's first PID_VENDORID
 * decides the vendor rule for every parameter wherever it stands (a later
 * one is ignored); without an identity token the permissions token and
 * the security algorithms are dropped. */
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize(
    void *endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantConfigDataPlugin_deserialize(
    void *endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPlugin_deserialize(void *endpointData, void **sample,
                                                                       int32_t *dropSample, struct ORXCdrStream *stream,
                                                                       int32_t deserializeEncapsulation,
                                                                       int32_t deserializeSample,
                                                                       void *endpointPluginQos) ORX_NOEXCEPT;

/* ---- Key hash of a serialized sample ------------------------------------------ */
/* The key hash of the sample at the stream's cursor (the stream is not
 * moved): the GUID of its participant GUID parameter, else the message
 * header's GUID prefix with object id 0x000001C1 (the stream's
 * callerContext), else zero. Only PL_CDR encapsulations are searched; every
 * parameter header is checked against the stream. The GUID parameter is
 * found as the list reader finds it, so the key hash names the participant
 * that deserialize reads from the same list: a vendor-specific id (0x8050)
 * is not the GUID and 0x8001 does not end the list (a search that dropped
 * the vendor bit could name another participant). A GUID that cannot be
 * read, or one that is all zero, fails (logged). */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(
    void *endpointData, struct ORXCdrStream *stream, struct MIGRtpsKeyHash *keyHash, int32_t deserializeEncapsulation,
    void *endpointPluginQos) ORX_NOEXCEPT;

/* ---- Exact sizes (type plug-in signature) ----------------------------------- */
/* currentAlignment plus the bytes the bootstrap or full serialize writes for
 * the sample on that endpoint without an encapsulation header (same
 * conditions and omissions, sentinel included); each parameter header
 * starts on a multiple of 4 counted from currentAlignment. The two flags are
 * not used. The size is exact for every sample the writer accepts; for one
 * it refuses (a property list over the endpoint's budget, a string over its
 * bound) it is only an estimate. Nothing is kept in the endpoint, so sizes
 * may be computed on several threads at once. */
ORXDllExport uint32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment,
    const void *sample) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleSize(void *endpointData,
                                                                                    int32_t includeEncapsulation,
                                                                                    uint16_t encapsulationId,
                                                                                    uint32_t currentAlignment,
                                                                                    const void *sample) ORX_NOEXCEPT;

/* ---- Sample to CDR -------------------------------------------------------------- */
/* A participant given as its GUID and parameter record, written as the bare
 * bootstrap or full list (no encapsulation header) for an endpoint that has
 * the given RTPS context (null: nothing left to the message header), no
 * participant (so the bootstrap list leaves the default unicast locators
 * out) and no pools (the full list's property list has no size budget).
 * byteOrder 1: little-endian, any other value big-endian.
 * buffer null: *length receives the size the list takes; a size of 0 fails
 * (logged). Otherwise *length is the room in buffer on entry and the bytes
 * written on return, also when writing failed. A null length, guid or
 * parameter fails (logged). */
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeToCdrBuffer(
    char *buffer, uint32_t *length, const struct MIGRtpsGuid *guid, const struct PRESParticipantParameter *parameter,
    int32_t byteOrder, const struct PRESRtpsContext *rtpsContext) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPlugin_serializeToCdrBuffer(
    char *buffer, uint32_t *length, const struct MIGRtpsGuid *guid, const struct PRESParticipantParameter *parameter,
    int32_t byteOrder, const struct PRESRtpsContext *rtpsContext) ORX_NOEXCEPT;

/* ---- Maximum sizes (type plug-in signature) --------------------------------- */
ORXDllExport uint32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicParticipantConfigDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_ParticipantParameterList_h */
