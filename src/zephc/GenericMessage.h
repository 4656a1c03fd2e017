/* The participant generic message of DDS-Security: the sample type of the
 * builtin stateless and volatile secure message channels, its CDR form and
 * its type plug-in ("ParticipantGenericMessage").
 *
 * Wire form (XCDR1, final struct, little- or big-endian by the
 * encapsulation header, ids 0 and 1 only; offsets are aligned from the
 * first byte after the header):
 *     message_identity          GUID (16 octets), sequence number (int64, aligned 8)
 *     related_message_identity  the same
 *     destination_participant_guid, destination_endpoint_guid,
 *     source_endpoint_guid      16 octets each
 *     message_class_id          string
 *     message_data              sequence of data holders:
 *         class_id              string
 *         properties            sequence of {name, value} strings
 *         binary_properties     sequence of {name string, value octet sequence}
 * Strings carry their terminator (a length of 0 reads as an empty string).
 * A property's propagate flag is never sent; received properties are
 * marked propagated.
 *
 * Reading checks every length and count against the bytes left before it
 * takes memory: a count is refused when its elements cannot fit (each needs
 * at least its length words); a string must end with its terminator inside
 * its length. A refused sample leaves the message in its reset state.
 *
 * The message class id tells the security channel's kind of a message
 * (genericMessageKindOf); a class id of no kind is read but its message is
 * not dispatched.
 *
 * Threads: the codec holds no lock; the plug-in's pools are used under the
 * endpoint's callers' locks. */
#ifndef zephc_GenericMessage_h
#define zephc_GenericMessage_h

#ifndef __cplusplus
#error "zephc/GenericMessage.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include <string>
#include <vector>

#include "mig/rtps/Rtps.h"

struct ORXCdrStream;
struct PRESPsServiceBuiltinChannelForwarder;
struct PRESTypePlugin;

namespace zephc {

/* The registered type name. */
inline constexpr const char *GENERIC_MESSAGE_TYPE_NAME = "ParticipantGenericMessage";
/* The largest message a writer of the type sends, header included (64
 * KiB: handshake messages with certificate chains fit); a larger one
 * fails its write. Received messages are not bounded by it. */
inline constexpr uint32_t GENERIC_MESSAGE_MAX_SERIALIZED_SIZE = 65536;

struct MessageProperty {
    std::string name;
    std::string value;
    bool propagate = true; /* not sent */
};

struct BinaryMessageProperty {
    std::string name;
    std::vector<uint8_t> value;
};

struct DataHolder {
    std::string classId;
    std::vector<MessageProperty> properties;
    std::vector<BinaryMessageProperty> binaryProperties;
};

struct MessageIdentity {
    MIGRtpsGuid source{0, 0, 0, 0};
    int64_t sequenceNumber = 0;
};

struct GenericMessage {
    MessageIdentity messageIdentity;
    MessageIdentity relatedMessageIdentity;
    MIGRtpsGuid destinationParticipant{0, 0, 0, 0};
    MIGRtpsGuid destinationEndpoint{0, 0, 0, 0};
    MIGRtpsGuid sourceEndpoint{0, 0, 0, 0};
    std::string messageClassId;
    std::vector<DataHolder> messageData;
};

/* The class id of security-channel kind (1 to 11), "" for kinds without
 * one (0, 8, 12 and up). Kind 2 is this system's own authentication
 * request, "com.orx.sec.auth.request". */
const char *genericMessageClassIdOf(int32_t kind) noexcept;
/* The kind of a class id; 0 for one of no kind. */
int32_t genericMessageKindOf(const std::string &classId) noexcept;

/* Writes the header of encapsulationId (0 or 1; others fail) when asked,
 * then the message when asked. 0 when the stream has too little room. */
int32_t serializeGenericMessage(const GenericMessage &message, ORXCdrStream *stream, int32_t serializeEncapsulation,
                                uint16_t encapsulationId, int32_t serializeSample) noexcept;
/* Reads the header when asked (ids other than 0 and 1 are refused) and the
 * message when asked, after resetting it; see the file comment. 1 ok. */
int32_t deserializeGenericMessage(GenericMessage *message, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                  int32_t deserializeSample) noexcept;
/* Bytes of the serialized message from alignment currentAlignment (with
 * the header when asked), saturating at 0x7FFFFBFF. */
uint32_t genericMessageSerializedSize(const GenericMessage &message, int32_t includeEncapsulation,
                                      uint32_t currentAlignment) noexcept;

/* A new type plug-in record of the type (keyless), or null when out of
 * memory; freed with deleteGenericMessageTypePlugin. */
PRESTypePlugin *newGenericMessageTypePlugin() noexcept;
void deleteGenericMessageTypePlugin(PRESTypePlugin *plugin) noexcept;

/* The library's builtin channel forwarder for "[ParticipantGenericMessage]"
 * samples (SecurityOptions::messageForwarder): samples are GenericMessage
 * records; a created sample copies the create context's source message
 * when one is given; an outgoing message takes its identities, endpoints
 * and class id (from its kind) from the channel's header; a received one
 * hands the dispatch its prefixes, endpoints and identity, a hash of its
 * identity and its body (a resent message hashes the same; a participant
 * started again under the same GUID prefix numbers its messages anew, and
 * its new messages hash differently from its earlier life's of the same
 * number unless their bodies are the same too), and itself as the body.
 * The security plug-ins so see every message as a GenericMessage, whose
 * messageData they fill and read. Other channels' samples are refused. */
const PRESPsServiceBuiltinChannelForwarder *genericMessageForwarder() noexcept;

} // namespace zephc

#endif /* zephc_GenericMessage_h */
