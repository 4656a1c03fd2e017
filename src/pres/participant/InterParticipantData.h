/* The liveliness message exchanged between participants: the writing
 * participant's GUID prefix, a four-octet kind and an octet sequence, its
 * CDR form, key hash and maximum sizes, and the type plug-in record that
 * plugs it into a participant under "PRESInterParticipantParameter".
 *
 * Wire form (offsets from the start of the serialized payload): the
 * encapsulation header (2 bytes id, 2 bytes options, big-endian) when asked
 * for; then hostId, appId, instanceId and kind, each 4 bytes big-endian
 * whatever the stream's byte order; then, aligned to 4, the data length in
 * the stream's byte order and the data octets. The messages this system
 * writes carry no data: 24 bytes with the header. The key hash is the 16
 * key bytes as they stand on the wire; no digest is taken.
 *
 * Threads: the codec and the plug-in hold no lock; the endpoint's pools
 * are used under the callers' locks.
 */
#ifndef pres_participant_InterParticipantData_h
#define pres_participant_InterParticipantData_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/TypePlugin.h"

#define PRES_INTER_PARTICIPANT_TYPE_NAME "PRESInterParticipantParameter"
#define PRES_INTER_PARTICIPANT_PLUGIN_NAME "PRESInterParticipant"
/* Endpoint property: largest data length a liveliness endpoint accepts. */
#define PRES_INTER_PARTICIPANT_DATA_MAX_LENGTH_PROPERTY "PRESInterParticipantDataMaxLength"

/* Message kinds. Other values are carried unchanged. */
#define PRES_INTER_PARTICIPANT_KIND_AUTOMATIC 1u
#define PRES_INTER_PARTICIPANT_KIND_MANUAL 2u

/* Size of the key on the wire and of the key hash. */
#define PRES_INTER_PARTICIPANT_KEY_SIZE 16u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct MIGRtpsKeyHash;
struct VRAKFastBufferPool;
struct PRESTypePluginDefaultEndpointData;

struct PRESInterParticipantKey {
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t kind; /* PRES_INTER_PARTICIPANT_KIND_* */
};

/* An octet sequence: buffer holds maximum bytes, of which length are used. */
struct PRESInterParticipantOctetSeq {
    uint32_t maximum;
    uint32_t length;
    uint8_t *buffer;
};

struct PRESInterParticipantData {
    struct PRESInterParticipantKey key;
    struct PRESInterParticipantOctetSeq data;
};

/* Data octets of one endpoint: dataMaxLength from the endpoint property (0
 * when absent) and a pool of dataMaxLength-byte buffers (null when
 * dataMaxLength is 0 or less). */
struct PRESInterParticipantDataPool {
    void *head; /* the first word of the default endpoint data */
    int32_t dataMaxLength;
    struct VRAKFastBufferPool *octetPool;
};

/* The endpoint data of the plug-in: the default endpoint data (pools,
 * scratch sample) first, then the data pool. */
struct PRESInterParticipantDataTypePluginEndpointData {
    struct PRESTypePluginDefaultEndpointData *defaultData;
    struct PRESInterParticipantDataPool *pool;
};

/* ---- Key ------------------------------------------------------------------ */
/* The four words, big-endian, no alignment. 0 when the stream is short; a
 * short stream on one of the three ids is also logged as an error naming
 * the id ("... Host id failed"), through the log rather than on standard
 * output, so that a library never writes to the application's output. */
ORXDllExport int32_t PRESInterParticipantKey_serialize(const struct PRESInterParticipantKey *key,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* 0 (silently, key partly written) when the stream is short. */
ORXDllExport int32_t PRESInterParticipantKey_deserialize(struct PRESInterParticipantKey *key,
                                                         struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* align4(a + 12) + 4 - a. */
ORXDllExport uint32_t PRESInterParticipantKey_getMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
/* Prints the key's four words under name at indent. */
ORXDllExport void PRESInterParticipantKey_print(const struct PRESInterParticipantKey *key, const char *name,
                                                uint32_t indent) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantKey_copy(struct PRESInterParticipantKey *destination,
                                                  const struct PRESInterParticipantKey *source) ORX_NOEXCEPT;
/* align4(a) + 4 + maximum - a. */
ORXDllExport uint32_t PRESSequenceOctet_getMaxSizeSerialized(uint32_t currentAlignment, uint32_t maximum) ORX_NOEXCEPT;

/* ---- Sample codec (pool may be null: no octet pool, data max length 0) -- */
/* Writes the header (id encapsulationId, the stream takes its byte order)
 * when serializeEncapsulation is set, then the sample when serializeSample
 * is set. 0 when the stream has too little room or the data length exceeds
 * its maximum (logged). */
ORXDllExport int32_t PRESInterParticipantData_serialize(const struct PRESInterParticipantData *sample,
                                                        struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                        uint16_t encapsulationId, int32_t serializeSample) ORX_NOEXCEPT;
/* Reads the header (ids 0 to 3 and 6 to 11 accepted; the stream takes the
 * id's byte order) and the sample. With an octet pool the sample gets a
 * buffer of it as its data buffer (given back at once when the message has
 * no data). A length above the sample's maximum or beyond the stream sets
 * the length to 0 and fails. Failure is silent; the sample keeps any buffer
 * it got, which PRESInterParticipantData_returnOctets gives back. */
ORXDllExport int32_t PRESInterParticipantData_deserialize(struct PRESInterParticipantData *sample,
                                                          struct PRESInterParticipantDataPool *pool,
                                                          struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                          int32_t deserializeSample) ORX_NOEXCEPT;
/* Gives the sample's data buffer back to the pool (when both are there)
 * and clears the buffer, the maximum and the length. */
ORXDllExport void PRESInterParticipantData_returnOctets(struct PRESInterParticipantData *sample,
                                                        struct PRESInterParticipantDataPool *pool) ORX_NOEXCEPT;
/* Copies the key, then the data; a destination whose buffer cannot hold
 * the source's octets is refused (0, destination length 0). */
ORXDllExport int32_t PRESInterParticipantData_copy(struct PRESInterParticipantData *destination,
                                                   const struct PRESInterParticipantData *source) ORX_NOEXCEPT;
/* The 16 key bytes, each word big-endian, length 16. */
ORXDllExport void PRESInterParticipantData_keyToKeyHash(struct MIGRtpsKeyHash *keyHash,
                                                        const struct PRESInterParticipantKey *key) ORX_NOEXCEPT;
/* The header and the key when asked, as in serialize. */
ORXDllExport int32_t PRESInterParticipantData_serializeKey(const struct PRESInterParticipantData *sample,
                                                           struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeKey) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantData_deserializeKey(struct PRESInterParticipantData *sample,
                                                             struct ORXCdrStream *stream,
                                                             int32_t deserializeEncapsulation,
                                                             int32_t deserializeKey) ORX_NOEXCEPT;

/* Largest serialized sample / key for alignment a: with the header
 * align2(a) - a + 4 + 20 + dataMaxLength (key: + 16); without,
 * align4(a + 16) + 4 + dataMaxLength - a (key: align4(a + 12) + 4 - a). A
 * header padding that would pass 0xFFFFFFFF saturates at 0xFFFFFFFF - a. */
ORXDllExport uint32_t PRESInterParticipantData_getSerializedSampleMaxSize(int32_t dataMaxLength,
                                                                          int32_t includeEncapsulation,
                                                                          uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESInterParticipantData_getSerializedKeyMaxSize(int32_t includeEncapsulation,
                                                                       uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Encapsulation header of the builtin channel types ------------------ */
/* Shared by the liveliness and locator ping messages. Ids 0 to 3 and 6 to
 * 11 (plain, parameter-list and XCDR2 CDR) are known; 4, 5 and ids above
 * 11 are not. */
ORXDllExport int32_t PRESBuiltinChannelEncapsulation_isKnownId(uint16_t id) ORX_NOEXCEPT;
/* Reads the 4-byte header (big-endian id and options) and gives the stream
 * the id's byte order; 0 when the stream is short or the id unknown. */
ORXDllExport int32_t PRESBuiltinChannelEncapsulation_deserialize(struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* Writes the header of id and gives the stream its byte order; 0 when the
 * stream is short. The caller decides which ids it accepts. */
ORXDllExport int32_t PRESBuiltinChannelEncapsulation_serialize(struct ORXCdrStream *stream, uint16_t id) ORX_NOEXCEPT;
/* Bytes from alignment a to the end of the header (padding to 2, then 4),
 * saturating at 0xFFFFFFFF - a. */
ORXDllExport uint32_t PRESBuiltinChannelEncapsulation_getHeaderSize(uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Type plug-in ----------------------------------------------------------- */
/* A new plug-in record (heap structure "struct PRESTypePlugin") with this
 * type's slots; null (logged) when out of memory. Freed with
 * PRESInterParticipantDataTypePlugin_delete. */
ORXDllExport struct PRESTypePlugin *PRESInterParticipantDataTypePlugin_new(void) ORX_NOEXCEPT;
ORXDllExport void PRESInterParticipantDataTypePlugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_InterParticipantData_h */
