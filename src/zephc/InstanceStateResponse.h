/* The instance-state response: the sample type of the instance-state
 * endpoints of publisher and subscriber groups ("DDS::InstanceStateDataResponse",
 * ZEPH_WriterHistory_InstanceStateDataResponse), its CDR form and its type
 * plug-in. A writer's history builds a response to an instance-state
 * request; the response goes to the requesting reader's group.
 *
 * Wire form (XCDR1, final struct, little- or big-endian by the
 * encapsulation header, ids 0 and 1 only; offsets are aligned from the
 * first byte after the header):
 *     alive_instances, disposed_instances, unregistered_instances
 *                         each optional: a presence octet (0 or 1), then
 *                         when present a sequence (count, aligned 4) of
 *         key_hash                optional: presence octet, 16 octets
 *         update_sequence_number  high int32 (aligned 4), low uint32
 *         last_update_timestamp   seconds, fraction (32 bits each)
 *     writer_guid         16 octets, network byte order
 *     reader_guid         16 octets, network byte order
 *     reader_group_oid    uint32 (aligned 4)
 *     complete_snapshot   octet, 0 or 1
 * An absent list and an empty one mean the same: an empty list is written
 * as absent.
 *
 * Reading checks every count against the bytes left before it takes
 * memory (an element takes at least 20 bytes) and refuses presence and
 * boolean octets other than 0 and 1; a refused sample is left empty (lists
 * of no element, zero ids). Reading needs the response's three lists to
 * exist (newInstanceStateResponse makes them); a list that must hold
 * elements and does not exist refuses the sample.
 *
 * Threads: the codec holds no lock; the plug-in's pools are used under the
 * endpoint's callers' locks. */
#ifndef zephc_InstanceStateResponse_h
#define zephc_InstanceStateResponse_h

#ifndef __cplusplus
#error "zephc/InstanceStateResponse.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include "writer_history/common/InstanceStateData.h"

struct ORXCdrStream;
struct PRESTypePlugin;

namespace zephc {

/* The registered type name. */
inline constexpr const char *INSTANCE_STATE_RESPONSE_TYPE_NAME = "DDS::InstanceStateDataResponse";
/* The largest response a writer of the type sends, header included (64
 * KiB, the size of the writer's buffers: about 1800 listed instances); a
 * larger one fails its write (the writer logs it). Received responses are
 * not bounded by it. */
inline constexpr uint32_t INSTANCE_STATE_RESPONSE_MAX_SERIALIZED_SIZE = 65536;

/* A response with its three lists present and empty, or null when out of
 * memory; freed with deleteInstanceStateResponse (null is ignored). */
ZEPH_WriterHistory_InstanceStateDataResponse *newInstanceStateResponse() noexcept;
void deleteInstanceStateResponse(ZEPH_WriterHistory_InstanceStateDataResponse *response) noexcept;

/* Writes the header of encapsulationId (0 or 1; others fail) when asked,
 * then the response when asked. 0 when the stream has too little room. */
int32_t serializeInstanceStateResponse(const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                                       ORXCdrStream *stream, int32_t serializeEncapsulation, uint16_t encapsulationId,
                                       int32_t serializeSample) noexcept;
/* Reads the header when asked (ids other than 0 and 1 are refused) and the
 * response when asked, after emptying it; see the file comment. 1 ok. */
int32_t deserializeInstanceStateResponse(ZEPH_WriterHistory_InstanceStateDataResponse *response, ORXCdrStream *stream,
                                         int32_t deserializeEncapsulation, int32_t deserializeSample) noexcept;
/* Bytes of the serialized response from alignment currentAlignment (with
 * the header when asked), saturating at 0x7FFFFBFF. */
uint32_t instanceStateResponseSerializedSize(const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                                             int32_t includeEncapsulation, uint32_t currentAlignment) noexcept;

/* A new type plug-in record of the type (keyless), or null when out of
 * memory; freed with deleteInstanceStateResponseTypePlugin. Its samples
 * come from newInstanceStateResponse. */
PRESTypePlugin *newInstanceStateResponseTypePlugin() noexcept;
void deleteInstanceStateResponseTypePlugin(PRESTypePlugin *plugin) noexcept;

} // namespace zephc

#endif /* zephc_InstanceStateResponse_h */
