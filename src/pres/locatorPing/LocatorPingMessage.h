/* The locator ping message: the GUID of the participant that sent it (the
 * key) and the locator it was addressed to, its CDR form, key hash and
 * sizes, and the hand-written type plug-in record registered under
 * "PRESLocatorPingMessage".
 *
 * Wire form (offsets from the start of the serialized payload): the
 * encapsulation header (2 bytes id, 2 bytes options, big-endian) when asked
 * for; then the 16 GUID bytes (four words, big-endian whatever the stream's
 * byte order) and the RTPS locator: kind and port (aligned to 4, in the
 * stream's byte order) and the 16 address bytes as stored. 40 bytes after
 * the header; the locator's host name, encapsulations and loss probability
 * are never sent. The key hash is the 16 GUID bytes as on the wire.
 *
 * Threads: the codec and the plug-in hold no lock; the endpoint's pools
 * are used under the callers' locks.
 */
#ifndef pres_locatorPing_LocatorPingMessage_h
#define pres_locatorPing_LocatorPingMessage_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"

#define PRES_LOCATOR_PING_TYPE_NAME "PRESLocatorPingMessage"
#define PRES_LOCATOR_PING_TOPIC_NAME "PRESLocatorPingMessageTopic"

/* Bytes of one message after the header: GUID 16, locator 24. */
#define PRES_LOCATOR_PING_MESSAGE_SIZE 40u
#define PRES_LOCATOR_PING_KEY_SIZE 16u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct PRESTypePlugin;

/* A new message (and a key holder, which has the same form and uses only
 * guid): guid zero, locator kind -1 (no locator), every other byte zero. */
struct PRESLocatorPingMessage {
    struct MIGRtpsGuid guid; /* the sending participant's; the key */
    struct ORXNetioLocator locator;
};

/* Resets message to the initial value above. The locator's host name is
 * not freed: a message never owns one. */
ORXDllExport void PRESLocatorPingMessage_initialize(struct PRESLocatorPingMessage *message) ORX_NOEXCEPT;

/* Writes the header of encapsulationId (the stream takes its byte order)
 * when serializeEncapsulation is set, then the message when serializeSample
 * is set. 0 for an id that is not known (4, 5, above 11) and whenever the
 * stream has too little room. */
ORXDllExport int32_t PRESLocatorPingMessage_serialize(const struct PRESLocatorPingMessage *message,
                                                      struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                      uint16_t encapsulationId, int32_t serializeSample) ORX_NOEXCEPT;
/* Reads the header when asked (ids 4, 5 and above 11 are refused) and the
 * whole message when asked, after resetting it. A message cut anywhere
 * before its 40th byte is refused (0), also one that ends right after the
 * GUID: a ping that names no locator cannot stamp a record, so it is not
 * taken in at all. On failure message holds what was read. */
ORXDllExport int32_t PRESLocatorPingMessage_deserialize(struct PRESLocatorPingMessage *message,
                                                        struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                        int32_t deserializeSample) ORX_NOEXCEPT;
/* The header and the GUID, each when asked, as above. */
ORXDllExport int32_t PRESLocatorPingMessage_serializeKey(const struct PRESLocatorPingMessage *message,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeKey) ORX_NOEXCEPT;
/* The header and the GUID, each when asked; a GUID that does not fit in
 * the stream fails. */
ORXDllExport int32_t PRESLocatorPingMessage_deserializeKey(struct PRESLocatorPingMessage *keyHolder,
                                                           struct ORXCdrStream *stream,
                                                           int32_t deserializeEncapsulation,
                                                           int32_t deserializeKey) ORX_NOEXCEPT;
/* The 16 GUID bytes, each word big-endian; length 16. */
ORXDllExport void PRESLocatorPingMessage_guidToKeyHash(struct MIGRtpsKeyHash *keyHash,
                                                       const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* Largest serialized message / key from alignment a: with the header
 * headerSize(a) + 40 (key + 16), where headerSize pads a to 2 and adds 4;
 * without, align4(a) + 40 - a (key align4(a) + 16 - a). With the header
 * and an unknown id (4, 5, above 11) the answer is 1. Saturates at
 * 0xFFFFFFFF. Every message has this size. */
ORXDllExport uint32_t PRESLocatorPingMessage_getSerializedSampleMaxSize(int32_t includeEncapsulation,
                                                                        uint16_t encapsulationId,
                                                                        uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESLocatorPingMessage_getSerializedKeyMaxSize(int32_t includeEncapsulation,
                                                                     uint16_t encapsulationId,
                                                                     uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Type plug-in ----------------------------------------------------------- */
/* A new plug-in record (heap structure "struct PRESTypePlugin") with this
 * type's slots and the name "PRESLocatorPingMessage"; null (logged) when
 * out of memory. Freed with PRESLocatorPingMessageTypePlugin_delete. The
 * endpoint data of an attached endpoint is the default endpoint data, with
 * pools of PRESLocatorPingMessage samples and key holders; a writer's also
 * has its serialized-sample buffer pool of 40-byte messages. */
ORXDllExport struct PRESTypePlugin *PRESLocatorPingMessageTypePlugin_new(void) ORX_NOEXCEPT;
ORXDllExport void PRESLocatorPingMessageTypePlugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_locatorPing_LocatorPingMessage_h */
