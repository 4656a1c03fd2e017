/* The sample of the participant's service request channel (type
 * "DDS_ServiceRequest"): the GUID of the instance it concerns (the key; the
 * sending participant's for a locator reachability report), the service it
 * is for and an opaque body, with its CDR form, key hash, sizes and the
 * type plug-in record; and the body of a locator reachability report
 * (service id 2) in both directions, as the builtin channel forwarder
 * converts it.
 *
 * Wire form after the encapsulation header (when asked for): the 16
 * instance GUID bytes (four words, big-endian whatever the stream's byte
 * order), service id and body length (32-bit each, stream byte order) and
 * the body bytes. At most
 * PRES_SERVICE_REQUEST_BODY_MAX body bytes; a longer length is refused on
 * both sides. The key hash is the 16 GUID bytes as on the wire.
 *
 * Reachability body: a count (32-bit big-endian), then per locator its
 * kind, its port (32-bit big-endian each) and its 16 address bytes.
 * Instance-state request body: see below.
 *
 * Threads: the codec and the plug-in hold no lock; the endpoint's pools
 * are used under the callers' locks.
 */
#ifndef pres_serviceRequest_ServiceRequestSample_h
#define pres_serviceRequest_ServiceRequestSample_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

#define PRES_SERVICE_REQUEST_TYPE_NAME "DDS_ServiceRequest"
#define PRES_SERVICE_REQUEST_CHANNEL_TOPIC_NAME "PRESServiceRequest"

#define PRES_SERVICE_REQUEST_BODY_MAX 1024u
/* GUID, service id and body length. */
#define PRES_SERVICE_REQUEST_FIXED_SIZE 24u
#define PRES_SERVICE_REQUEST_KEY_SIZE 16u
/* Bytes of one locator in a reachability body, and the most a body holds. */
#define PRES_SERVICE_REQUEST_LOCATOR_SIZE 24u
#define PRES_SERVICE_REQUEST_MAX_LOCATORS ((PRES_SERVICE_REQUEST_BODY_MAX - 4u) / PRES_SERVICE_REQUEST_LOCATOR_SIZE)

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct PRESInstanceStateRequest;
struct PRESLocatorReachabilityRequest;
struct PRESPsServiceLocatorReachability;
struct PRESTypePlugin;

struct PRESServiceRequestSample {
    struct MIGRtpsGuid instanceId; /* the key */
    int32_t serviceId;
    uint32_t bodyLength;
    uint8_t body[PRES_SERVICE_REQUEST_BODY_MAX];
};

/* Zero service id, GUID and body. */
ORXDllExport void PRESServiceRequestSample_initialize(struct PRESServiceRequestSample *sample) ORX_NOEXCEPT;

/* The header of encapsulationId when serializeEncapsulation is set, then
 * the sample when serializeSample is set. 0 for an unknown id (4, 5, above
 * 11), a body longer than the maximum, or too little room. */
ORXDllExport int32_t PRESServiceRequestSample_serialize(const struct PRESServiceRequestSample *sample,
                                                        struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                        uint16_t encapsulationId, int32_t serializeSample) ORX_NOEXCEPT;
/* Reads the header when asked and the whole sample when asked, after
 * resetting it. A sample cut anywhere, or with a body length above the
 * maximum, is refused (0). */
ORXDllExport int32_t PRESServiceRequestSample_deserialize(struct PRESServiceRequestSample *sample,
                                                          struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                          int32_t deserializeSample) ORX_NOEXCEPT;
/* The header and the GUID, each when asked. */
ORXDllExport int32_t PRESServiceRequestSample_serializeKey(const struct PRESServiceRequestSample *sample,
                                                           struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeKey) ORX_NOEXCEPT;
/* The header and the GUID, each when asked: the whole key must be there.
 * A serialized sample starts with its key, so this reads a sample's key
 * too. */
ORXDllExport int32_t PRESServiceRequestSample_deserializeKey(struct PRESServiceRequestSample *keyHolder,
                                                             struct ORXCdrStream *stream,
                                                             int32_t deserializeEncapsulation,
                                                             int32_t deserializeKey) ORX_NOEXCEPT;

/* Largest serialized sample / key from alignment a (with the header: its
 * size plus the fixed part and the largest body; an unknown id gives 1).
 * Saturates at 0xFFFFFFFF. */
ORXDllExport uint32_t PRESServiceRequestSample_getSerializedSampleMaxSize(int32_t includeEncapsulation,
                                                                          uint16_t encapsulationId,
                                                                          uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESServiceRequestSample_getSerializedKeyMaxSize(int32_t includeEncapsulation,
                                                                       uint16_t encapsulationId,
                                                                       uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Locator reachability body ---------------------------------------------- */
/* Fills sample as the report of request: service id 2, instance the
 * sending participant's GUID, the body the listed locators in list order.
 * 0 (sample's body left empty) when the list has more locators than a
 * body holds. */
ORXDllExport int32_t PRESServiceRequestSample_fromReachability(
    struct PRESServiceRequestSample *sample, const struct PRESLocatorReachabilityRequest *request) ORX_NOEXCEPT;
/* The locators of a received report: report->reachable becomes a list of
 * new ORXNetioLocatorInlineNode (one allocation, kept in
 * report->reachable.userField), to be given back with
 * PRESServiceRequestSample_returnReachability. 0 (report's list empty,
 * nothing allocated) when the sample is not a report or its body is not
 * exactly a count and that many locators. */
ORXDllExport int32_t PRESServiceRequestSample_toReachability(
    struct PRESPsServiceLocatorReachability *report, const struct PRESServiceRequestSample *sample) ORX_NOEXCEPT;
ORXDllExport void
PRESServiceRequestSample_returnReachability(struct PRESPsServiceLocatorReachability *report) ORX_NOEXCEPT;

/* ---- Instance-state request body --------------------------------------------- */
/* Body of service id 3: the sequence number (high, low), the asked
 * writer's GUID (four words), the writer's and the reader's group ids and
 * the session, each 32-bit big-endian. The instance (the key) is the
 * requesting reader's GUID. */
#define PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE 36u

/* Fills sample as the instance-state request of the reader readerGuid:
 * service id 3, instance readerGuid, the body of request (its readerGuid
 * is not carried: the instance names the reader). 1. */
ORXDllExport int32_t PRESServiceRequestSample_fromInstanceStateRequest(
    struct PRESServiceRequestSample *sample, const struct MIGRtpsGuid *readerGuid,
    const struct PRESInstanceStateRequest *request) ORX_NOEXCEPT;
/* The request of a received sample, its readerGuid the sample's instance.
 * 0 (request zeroed) when the sample is not of service id 3 or its body
 * is not exactly the request's size. */
ORXDllExport int32_t PRESServiceRequestSample_toInstanceStateRequest(
    struct PRESInstanceStateRequest *request, const struct PRESServiceRequestSample *sample) ORX_NOEXCEPT;

/* ---- Type plug-in ------------------------------------------------------------ */
/* A new plug-in record with this type's slots and the name
 * "DDS_ServiceRequest"; null (logged) when out of memory. The endpoint data
 * of an attached endpoint is the default endpoint data with pools of
 * samples and key holders; a writer's also has its serialized-sample
 * buffer pool of the largest sample. */
ORXDllExport struct PRESTypePlugin *PRESServiceRequestSampleTypePlugin_new(void) ORX_NOEXCEPT;
ORXDllExport void PRESServiceRequestSampleTypePlugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_serviceRequest_ServiceRequestSample_h */
