/* The RTPS wire: message and submessage header layout, submessage ids and
 * flags, the vendor ids of this system, GUIDs and key hashes, and the small
 * operations that put protocol values into CDR streams and read them back
 * (GUIDs, host ids, status info, key hashes, sequence numbers, times and
 * durations, booleans, two-octet values, IPv4 addresses), parameter-list
 * skipping, GUID text in base 32, byte-order copies and comparisons.
 *
 * Stream conventions: a serializer is (ignored context, value, stream) and a
 * reader (value, stream); both answer 1 on success and 0 when the stream
 * lacks room, checked before any octet is touched (nothing written, the
 * value left unchanged or partly read as each operation says). "Aligned"
 * aligns the cursor to 4 from the stream's alignment origin first; "stream
 * order" is the stream's byte order; "big-endian" is most significant octet
 * first whatever the stream's order. None of these operations logs, except
 * where a comment says so.
 */
#ifndef mig_rtps_Rtps_h
#define mig_rtps_Rtps_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/LogMessage.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "transport/common/VendorId.h"

struct ORXCdrStream;
struct ORXNtpTime;
struct VRAKSequenceNumber;
struct VRAKBuffer;

/* ---- Vendor ids: MIG_RTPS_VENDOR_OWN and MIG_RTPS_VENDOR_TAMRI, from
 * transport/common/VendorId.h. */

/* ---- Message header (20 octets) -------------------------------------------- */
#define MIG_RTPS_HEADER_SIZE 20
#define MIG_RTPS_PROTOCOL_VERSION_MAJOR 2
#define MIG_RTPS_PROTOCOL_VERSION_MINOR 5
/* Offsets within the header. */
#define MIG_RTPS_HEADER_OFFSET_PROTOCOL 0
#define MIG_RTPS_HEADER_OFFSET_VERSION 4
#define MIG_RTPS_HEADER_OFFSET_VENDOR 6
#define MIG_RTPS_HEADER_OFFSET_GUID_PREFIX 8

/* ---- Submessage header (4 octets at a 4-octet boundary) ---------------------
 * id (1), flags (1, bit 0 = E: little-endian), octetsToNextHeader (2, in the
 * submessage's byte order; 0 = to the end of the message). */
#define MIG_RTPS_SUBMESSAGE_HEADER_SIZE 4
#define MIG_RTPS_SUBMESSAGE_SIZE_MAX 65536
#define MIG_RTPS_FLAG_E 0x01u

/* Submessage ids. */
#define MIG_RTPS_HEADER_EXTENSION 0x00u
#define MIG_RTPS_PAD 0x01u
#define MIG_RTPS_VAR 0x02u
#define MIG_RTPS_ISSUE 0x03u
#define MIG_RTPS_ACK 0x06u
#define MIG_RTPS_HEARTBEAT 0x07u
#define MIG_RTPS_GAP 0x08u
#define MIG_RTPS_INFO_TS 0x09u
#define MIG_RTPS_INFO_SRC 0x0Cu
#define MIG_RTPS_INFO_REPLY_IP4 0x0Du
#define MIG_RTPS_INFO_DST 0x0Eu
#define MIG_RTPS_INFO_REPLY 0x0Fu
#define MIG_RTPS_DATA_FRAG_OLD 0x10u
#define MIG_RTPS_NOKEY_DATA_FRAG 0x11u
#define MIG_RTPS_NACK_FRAG 0x12u
#define MIG_RTPS_HEARTBEAT_FRAG 0x13u
#define MIG_RTPS_DATA_SESSION 0x14u
#define MIG_RTPS_DATA 0x15u
#define MIG_RTPS_DATA_FRAG 0x16u
#define MIG_RTPS_ACK_BATCH 0x17u
#define MIG_RTPS_DATA_BATCH 0x18u
#define MIG_RTPS_HEARTBEAT_BATCH 0x19u
#define MIG_RTPS_ACK_SESSION 0x1Au
#define MIG_RTPS_HEARTBEAT_SESSION 0x1Bu
#define MIG_RTPS_APP_ACK 0x1Cu
#define MIG_RTPS_APP_ACK_CONF 0x1Du
#define MIG_RTPS_HEARTBEAT_VIRTUAL 0x1Eu
#define MIG_RTPS_SECURE_BODY 0x30u
#define MIG_RTPS_SECURE_PREFIX 0x31u
#define MIG_RTPS_SECURE_POSTFIX 0x32u
#define MIG_RTPS_SECURE_RTPS_PREFIX 0x33u
#define MIG_RTPS_SECURE_RTPS_POSTFIX 0x34u
#define MIG_RTPS_CRC32 0x80u
#define MIG_RTPS_DATA_FRAG_SESSION 0x81u
#define MIG_RTPS_BINDING_PING 0x82u

/* Flags of HEADER_EXTENSION. */
#define MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH 0x02u
#define MIG_RTPS_HEADER_EXTENSION_FLAG_TIMESTAMP 0x04u
#define MIG_RTPS_HEADER_EXTENSION_CHECKSUM_MASK 0x60u
#define MIG_RTPS_HEADER_EXTENSION_CHECKSUM_4 0x20u
#define MIG_RTPS_HEADER_EXTENSION_CHECKSUM_8 0x40u
#define MIG_RTPS_HEADER_EXTENSION_CHECKSUM_16 0x60u

/* Flags of DATA and its siblings (the sample's flags byte). */
#define MIG_RTPS_DATA_FLAG_Q 0x02u
#define MIG_RTPS_DATA_FLAG_D 0x04u
#define MIG_RTPS_DATA_FLAG_K 0x08u
/* Flags of HEARTBEAT. */
#define MIG_RTPS_HEARTBEAT_FLAG_FINAL 0x02u
#define MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS 0x04u
/* Flags of INFO_TS (I: invalidate) and INFO_REPLY (M: multicast locator). */
#define MIG_RTPS_INFO_TS_FLAG_INVALIDATE 0x02u
#define MIG_RTPS_INFO_REPLY_FLAG_MULTICAST 0x02u
/* Flags of HEARTBEAT_VIRTUAL, as the writer-info list sets them. */
#define MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_GUID_PER_VIRTUAL_WRITER 0x02u
#define MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_SEVERAL_WRITERS 0x04u
#define MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_NO_VIRTUAL_WRITERS 0x08u

/* Fixed sizes (header included) of the submessages of fixed layout. */
#define MIG_RTPS_INFO_DST_SIZE 16
#define MIG_RTPS_INFO_SRC_SIZE 24
#define MIG_RTPS_HEARTBEAT_SIZE 32
#define MIG_RTPS_HEARTBEAT_BATCH_SIZE 48
#define MIG_RTPS_ACKNACK_BASE_SIZE 28
#define MIG_RTPS_GAP_BASE_SIZE 32
#define MIG_RTPS_NACK_FRAG_BASE_SIZE 32

/* GUID text: 7 characters per word, not terminated. */
#define MIG_RTPS_GUID_BASE32_LENGTH 28
#define MIG_RTPS_BASE32_WORD_LENGTH 7
#define MIG_RTPS_KEY_HASH_MAX_LENGTH 16

ORX_EXTERN_C_BEGIN

/* Three words in host order; on the wire each is big-endian. */
struct MIGRtpsGuidPrefix {
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
};

/* The prefix words and the entity id, in host order. */
struct MIGRtpsGuid {
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t objectId;
};

typedef uint32_t MIGRtpsHostId;
typedef uint32_t MIGRtpsStatusInfo;

struct MIGRtpsKeyHash {
    uint8_t value[MIG_RTPS_KEY_HASH_MAX_LENGTH];
    uint32_t length; /* octets of value in use; 16 once read from the wire */
};

/* Major, minor, release, revision. */
struct MIGRtpsProductVersion {
    uint8_t major;
    uint8_t minor;
    uint8_t release;
    uint8_t revision;
};

/* A text buffer: capacity in characters, then the characters. */
struct MIGRtpsCharBuffer {
    uint32_t capacity;
    char *pointer;
};

/* Names of submessage ids as logs and prints show them: basic ids 0x00 to
 * 0x1E, secure ids 0x30 to 0x34, vendor ids 0x80 to 0x82. Unassigned basic
 * ids read "UNKNOWN". */
extern ORXDllVariable const char *const MIG_RTPS_SUBMESSAGE_BASIC_NAMES[0x1F];
extern ORXDllVariable const char *const MIG_RTPS_SUBMESSAGE_SECURE_NAMES[5];
extern ORXDllVariable const char *const MIG_RTPS_SUBMESSAGE_VENDOR_NAMES[3];
/* The name of any id: "UNKNOWN" outside the three tables. */
ORXDllExport const char *MIGRtpsSubmessageId_getName(uint8_t id) ORX_NOEXCEPT;
/* The name of an assigned id; null for an id that reads "UNKNOWN" (told
 * without comparing the text, for per-submessage callers). */
ORXDllExport const char *MIGRtpsSubmessageId_getAssignedName(uint8_t id) ORX_NOEXCEPT;

/* "!invalid APP_ACK message\n" */
extern ORXDllVariable const struct ORXLogMessage MIG_LOG_INVALID_APP_ACK_FAILURE[1];

/* ---- Time on the wire -------------------------------------------------------
 * Seconds and fraction of INFO_TS and the header-extension timestamp: no
 * time, or seconds at or above 0xFFFFFFFF, gives {0xFFFFFFFF, 0xFFFFFFFE};
 * seconds -1 with fraction 0 gives {0xFFFFFFFF, 0xFFFFFFFF}; otherwise the
 * low 32 bits of the seconds and the fraction. */
static inline void MIGRtps_timeToWire(const struct ORXNtpTime *time, uint32_t *secondsOut, uint32_t *fractionOut)
{
    if (time == NULL || time->sec >= INT64_C(0xFFFFFFFF)) {
        *secondsOut = 0xFFFFFFFFu;
        *fractionOut = 0xFFFFFFFEu;
    } else if (time->sec == -1 && time->frac == 0) {
        *secondsOut = 0xFFFFFFFFu;
        *fractionOut = 0xFFFFFFFFu;
    } else {
        *secondsOut = (uint32_t)((uint64_t)time->sec & 0xFFFFFFFFu);
        *fractionOut = time->frac;
    }
}

/* ---- Two octets, host ids, status info, GUIDs, key hashes ------------------- */
/* value: two octets in memory, written (and read) in reverse order, so a
 * 16-bit number on this little-endian host is big-endian on the wire. */
ORXDllExport int32_t MIGRtps_serialize2Octets(void *context, const void *value,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtps_deserialize2Octets(void *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_get2OctetsMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;

ORXDllExport int32_t MIGRtpsHostId_serialize(const MIGRtpsHostId *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsHostId_deserialize(MIGRtpsHostId *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsStatusInfo_serialize(void *context, const MIGRtpsStatusInfo *value,
                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The host-id reader under its other name. */
ORXDllExport int32_t MIGRtpsStatusInfo_deserialize(MIGRtpsStatusInfo *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* 16 octets, each word big-endian, not aligned. */
ORXDllExport int32_t MIGRtpsGuid_serialize(void *context, const struct MIGRtpsGuid *guid,
                                           struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsGuid_deserialize(struct MIGRtpsGuid *guid, struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsGuidPrefix_deserialize(struct MIGRtpsGuidPrefix *prefix,
                                                   struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* Each word aligned to 4 and in stream order. */
ORXDllExport int32_t MIGRtpsGuid_serializeNativeEndianness(void *context, const struct MIGRtpsGuid *guid,
                                                           struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsGuid_deserializeNativeEndianness(struct MIGRtpsGuid *guid,
                                                             struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsGuid_skip(struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* 16 octets as they are; the reader sets length to 16 before checking room. */
ORXDllExport int32_t MIGRtpsKeyHash_serialize(void *context, const struct MIGRtpsKeyHash *keyHash,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsKeyHash_deserialize(struct MIGRtpsKeyHash *keyHash,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* ---- Sequence numbers, durations, times, booleans, IPv4 addresses ----------- */
/* Aligned; high half then low half, stream order; room for 8 checked once. */
ORXDllExport int32_t MIGRtps_serializeSequenceNumber(void *context, const struct VRAKSequenceNumber *sn,
                                                     struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtps_deserializeSequenceNumber(struct VRAKSequenceNumber *sn,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* Null or seconds above 0x7FFFFFFF: {0x7FFFFFFF, 0xFFFFFFFF}; the invalid
 * time {-1, 0xFFFFFFFF}: all ones; else low 32 bits of the seconds and the
 * fraction. */
ORXDllExport int32_t MIGRtps_serializeDuration(void *context, const struct ORXNtpTime *duration,
                                               struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* {0x7FFFFFFF, 0xFFFFFFFF} reads as the infinite time; otherwise the seconds
 * are signed 32-bit. */
ORXDllExport int32_t MIGRtps_deserializeDuration(struct ORXNtpTime *duration, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* {0xFFFFFFFF, 0xFFFFFFFE} reads as infinite, {0xFFFFFFFF, 0xFFFFFFFF} as
 * invalid; otherwise the seconds are unsigned. */
ORXDllExport int32_t MIGRtps_deserializeTime(struct ORXNtpTime *time, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* One octet: 1 exactly when the value is 1. The reader leaves the value
 * unchanged when no octet is left. */
ORXDllExport int32_t MIGRtps_serializeOrxBool(void *context, const int32_t *value,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtps_deserializeOrxBool(int32_t *value, struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* address: 16 octets, the IPv4 address in octets 12 to 15. Written aligned
 * as octets 15, 14, 13, 12 whatever the stream's order; read into 15..12
 * from a little-endian stream and 12..15 from a big-endian one, octets 0 to
 * 11 zeroed. */
ORXDllExport int32_t MIGRtps_serializeIpv4Address(void *context, const uint8_t *address,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtps_deserializeIpv4Address(uint8_t *address, struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* Maximum serialized sizes from an offset: the padding to 4 plus the value. */
ORXDllExport uint32_t MIGRtps_getSequenceNumberMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_getOrxNtpTimeMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtpsHostId_getMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_getIpv4AddressMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtpsGuid_getMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_getIpv6LocatorMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_getIpv6LocatorMaxSizeSerializedWithEncapsulations(uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Parameter lists ------------------------------------------------------------
 * Skips a parameter list: cursor holds the buffer start on entry, length is
 * the buffer's length from there, start is where the list begins. Walks the
 * parameters (id and length 16-bit, big-endian when bigEndian is non-zero)
 * until the sentinel (id 1); 1 with the cursor past the sentinel's header and
 * *consumed (when given) the octets from start to there. 0 when a header does
 * not fit, a length is not a multiple of 4 or runs past the end, or start
 * lies outside the buffer; the cursor then stays where reading stopped. */
ORXDllExport int32_t MIGRtpsParameterSequence_skip(char **cursor, uint32_t *consumed, const char *start,
                                                   int32_t bigEndian, uint32_t length) ORX_NOEXCEPT;

/* ---- GUID helpers ---------------------------------------------------------------- */
ORXDllExport void MIGRtpsGuid_print(const struct MIGRtpsGuid *guid, const char *name, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsHostId_print(const MIGRtpsHostId *hostId, const char *name, int32_t indent) ORX_NOEXCEPT;
/* hostId, appId, instanceId, objectId as unsigned numbers: -1, 0, 1. */
ORXDllExport int32_t MIGRtpsGuid_compareFunction(const void *left, const void *right) ORX_NOEXCEPT;
/* 0 when the host ids and the upper 16 bits of the app ids are equal, else 1. */
ORXDllExport int32_t MIGRtpsGuidPrefix_isProxy(const struct MIGRtpsGuidPrefix *left,
                                               const struct MIGRtpsGuidPrefix *right) ORX_NOEXCEPT;
/* 0 for the all-zero GUID; otherwise the prefix test. */
ORXDllExport int32_t MIGRtpsGuid_isProxy(const struct MIGRtpsGuid *guid,
                                         const struct MIGRtpsGuidPrefix *prefix) ORX_NOEXCEPT;
/* 7 characters from 0-9 and A-V; no terminator. The reader checks no
 * character: a caller with outside text validates it first. */
ORXDllExport void MIGRtps_unsignedLongToBase32(uint32_t value, char *text) ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtps_unsignedLongFromBase32(const char *text) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsGuid_toBase32(const struct MIGRtpsGuid *guid, char *text) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsGuid_fromBase32(struct MIGRtpsGuid *guid, const char *text) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsGuid_htoncopy(struct MIGRtpsGuid *destination, const struct MIGRtpsGuid *source) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsGuid_ntohcopy(struct MIGRtpsGuid *destination, const struct MIGRtpsGuid *source) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsGuid_swapEndianness(struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* ---- Key hashes --------------------------------------------------------------------- */
ORXDllExport void MIGRtpsKeyHash_htoncopy(struct MIGRtpsKeyHash *destination,
                                          const struct MIGRtpsKeyHash *source) ORX_NOEXCEPT;
ORXDllExport void MIGRtpsKeyHash_ntohcopy(struct MIGRtpsKeyHash *destination,
                                          const struct MIGRtpsKeyHash *source) ORX_NOEXCEPT;
/* To standard output. A length above 16 prints the 16 octets held. */
ORXDllExport void MIGRtpsKeyHash_print(const struct MIGRtpsKeyHash *keyHash, const char *name) ORX_NOEXCEPT;
/* "(%02d)" with the length, then the first length octets as two hex digits
 * each, terminated; needs a capacity of 2 x length + 5, sets the capacity to
 * that and returns the pointer; null when the capacity is short or the
 * length is above 16 (a key hash holds no more). */
ORXDllExport char *MIGRtpsKeyHash_toString(const struct MIGRtpsKeyHash *keyHash,
                                           struct MIGRtpsCharBuffer *buffer) ORX_NOEXCEPT;

/* ---- Product versions and sequence-number distance ---------------------------------- */
ORXDllExport int32_t MIGRtpsProductVersion_isInvalid(const struct MIGRtpsProductVersion *version) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsProductVersion_isZero(const struct MIGRtpsProductVersion *version) ORX_NOEXCEPT;
/* |a - b| when below 2^31, else 0x7FFFFFFF. */
ORXDllExport uint32_t MIGRtpsSequenceNumber_getDistance(const struct VRAKSequenceNumber *a,
                                                        const struct VRAKSequenceNumber *b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct MIGRtpsGuid) == 16, "a GUID is four words");
static_assert(sizeof(struct MIGRtpsGuidPrefix) == 12, "a GUID prefix is three words");
static_assert(sizeof(struct MIGRtpsKeyHash) == 20, "a key hash is 16 octets and a length");
#endif

#endif /* mig_rtps_Rtps_h */
