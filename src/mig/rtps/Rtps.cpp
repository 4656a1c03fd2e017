/* Wire primitives of the RTPS module: values into and out of CDR streams,
 * parameter-list skipping, GUID text and helpers. No state: every operation
 * works on the caller's records and stream. */
#include "mig/rtps/Rtps.h"

#include <stdio.h>
#include <string.h>

#include "cdr/print/CdrPrint.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps_impl.h"
#include "osapi/utility/Time.h"

using namespace zeph::mig::detail;

namespace {
/* The one name of every unassigned id, so that an unassigned id is told
 * by its address (MIGRtpsSubmessageId_getAssignedName). */
const char MIG_RTPS_UNASSIGNED_NAME[] = "UNKNOWN";
} // namespace

extern "C" {
// The position in the table is the submessage id, so entries must stay in id order and each gap
// (0x04, 0x05, 0x0A, 0x0B) must hold MIG_RTPS_UNASSIGNED_NAME itself, not a fresh literal, because
// the gap is recognised by address. Ids 0x10 and 0x16 both read "DATA_FRAG", so a name does not
// always lead back to one id.
const char *const MIG_RTPS_SUBMESSAGE_BASIC_NAMES[0x1F] = {"HEADER_EXTENSION",
                                                           "PAD",
                                                           "VAR",
                                                           "ISSUE",
                                                           MIG_RTPS_UNASSIGNED_NAME,
                                                           MIG_RTPS_UNASSIGNED_NAME,
                                                           "ACK",
                                                           "HEARTBEAT",
                                                           "GAP",
                                                           "INFO_TS",
                                                           MIG_RTPS_UNASSIGNED_NAME,
                                                           MIG_RTPS_UNASSIGNED_NAME,
                                                           "INFO_SRC",
                                                           "INFO_REPLY_IP4",
                                                           "INFO_DST",
                                                           "INFO_REPLY",
                                                           "DATA_FRAG",
                                                           "NOKEY_DATA_FRAG",
                                                           "NACK_FRAG",
                                                           "HEARTBEAT_FRAG",
                                                           "DATA_SESSION",
                                                           "DATA",
                                                           "DATA_FRAG",
                                                           "ACK_BATCH",
                                                           "DATA_BATCH",
                                                           "HEARTBEAT_BATCH",
                                                           "ACK_SESSION",
                                                           "HEARTBEAT_SESSION",
                                                           "APP_ACK",
                                                           "APP_ACK_CONF",
                                                           "HEARTBEAT_VIRTUAL"};
// Indexed by id minus MIG_RTPS_SECURE_BODY, so the order must follow ids 0x30 to 0x34.
const char *const MIG_RTPS_SUBMESSAGE_SECURE_NAMES[5] = {"SECURE_BODY", "SECURE_PREFIX", "SECURE_POSTFIX",
                                                         "SECURE_RTPS_PREFIX", "SECURE_RTPS_POSTFIX"};
// Indexed by id minus MIG_RTPS_CRC32, so the order must follow ids 0x80 to 0x82.
const char *const MIG_RTPS_SUBMESSAGE_VENDOR_NAMES[3] = {"CRC32", "DATA_FRAG_SESSION", "BINDING_PING"};
const struct ORXLogMessage MIG_LOG_INVALID_APP_ACK_FAILURE[1] = {{0x20A1000, "!invalid APP_ACK message\n"}};
}

// Tests the three id ranges in turn and indexes the table of the one that matches. The answer is a
// static string, which the caller must not free.
const char *MIGRtpsSubmessageId_getName(uint8_t id) ORX_NOEXCEPT
{
    // The id is unsigned, so only the upper bound needs a test; 0x1E is the last index of a table
    // of 0x1F entries.
    if (id <= MIG_RTPS_HEARTBEAT_VIRTUAL) return MIG_RTPS_SUBMESSAGE_BASIC_NAMES[id];
    // Id 0x32, for example, gives index 2, "SECURE_POSTFIX".
    if (id >= MIG_RTPS_SECURE_BODY && id <= MIG_RTPS_SECURE_RTPS_POSTFIX)
        return MIG_RTPS_SUBMESSAGE_SECURE_NAMES[id - MIG_RTPS_SECURE_BODY];
    if (id >= MIG_RTPS_CRC32 && id <= MIG_RTPS_BINDING_PING)
        return MIG_RTPS_SUBMESSAGE_VENDOR_NAMES[id - MIG_RTPS_CRC32];
    // Ids between and above the ranges get the same pointer as the gaps in the basic table, which
    // keeps the address test of MIGRtpsSubmessageId_getAssignedName valid for them too.
    return MIG_RTPS_UNASSIGNED_NAME;
}

const char *MIGRtpsSubmessageId_getAssignedName(uint8_t id) ORX_NOEXCEPT
{
    const char *name = MIGRtpsSubmessageId_getName(id);
    // Compares addresses, not characters. This holds only while every route to "UNKNOWN" returns
    // the one array; two equal literals need not share an address.
    return name != MIG_RTPS_UNASSIGNED_NAME ? name : nullptr;
}

/* ---- Two octets, host ids, status info, GUIDs, key hashes ------------------- */

int32_t MIGRtps_serialize2Octets(void *, const void *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 2)) return 0;
    const uint8_t *in = (const uint8_t *)value;
    // The octet at the higher address goes first: 0x1234 lies in memory as 34 12 here and leaves
    // as 12 34.
    stream->cursor[0] = (char)in[1];
    stream->cursor[1] = (char)in[0];
    stream->cursor += 2;
    return 1;
}

int32_t MIGRtps_deserialize2Octets(void *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 2)) return 0;
    uint8_t *out = (uint8_t *)value;
    // Mirrors the crossing done by MIGRtps_serialize2Octets, so a value written by one comes back
    // unchanged from the other.
    out[1] = (uint8_t)stream->cursor[0];
    out[0] = (uint8_t)stream->cursor[1];
    stream->cursor += 2;
    return 1;
}

// The offset is ignored because the two-octet operations never align, so there is no padding to
// count.
uint32_t MIGRtps_get2OctetsMaxSizeSerialized(uint32_t) ORX_NOEXCEPT { return 2; }

int32_t MIGRtpsHostId_serialize(const MIGRtpsHostId *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Tests room without aligning, so the word may start at any offset.
    if (!fits(stream, 4)) return 0;
    putBE32(stream, *value);
    return 1;
}

int32_t MIGRtpsHostId_deserialize(MIGRtpsHostId *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 4)) return 0;
    *value = getBE32(stream);
    return 1;
}

int32_t MIGRtpsStatusInfo_serialize(void *, const MIGRtpsStatusInfo *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // A status info is the same 32-bit type as a host id and shares its wire form: four octets,
    // big-endian, unaligned.
    return MIGRtpsHostId_serialize(value, stream);
}

int32_t MIGRtpsStatusInfo_deserialize(MIGRtpsStatusInfo *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return MIGRtpsHostId_deserialize(value, stream);
}

int32_t MIGRtpsGuid_serialize(void *, const struct MIGRtpsGuid *guid, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // One test for all four words, so a short stream never receives part of a GUID.
    if (!fits(stream, 16)) return 0;
    putBE32(stream, guid->hostId);
    putBE32(stream, guid->appId);
    putBE32(stream, guid->instanceId);
    putBE32(stream, guid->objectId);
    return 1;
}

int32_t MIGRtpsGuid_deserialize(struct MIGRtpsGuid *guid, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 16)) return 0;
    // The load works from the cursor without moving it, so the cursor is advanced separately
    // afterwards.
    loadGuidBE(guid, stream->cursor);
    stream->cursor += 16;
    return 1;
}

int32_t MIGRtpsGuidPrefix_deserialize(struct MIGRtpsGuidPrefix *prefix, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Twelve octets, not sixteen: a prefix has no objectId, and whatever follows stays in the
    // stream for the next read.
    if (!fits(stream, 12)) return 0;
    prefix->hostId = getBE32(stream);
    prefix->appId = getBE32(stream);
    prefix->instanceId = getBE32(stream);
    return 1;
}

/* After aligning to 4 the four words lie back to back, so one test covers
 * them all. */
int32_t MIGRtpsGuid_serializeNativeEndianness(void *, const struct MIGRtpsGuid *guid,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 16)) return 0;
    // The words must go out in the order in which MIGRtpsGuid_deserializeNativeEndianness takes
    // them back; nothing on the wire marks which is which.
    put32(stream, guid->hostId);
    put32(stream, guid->appId);
    put32(stream, guid->instanceId);
    put32(stream, guid->objectId);
    return 1;
}

int32_t MIGRtpsGuid_deserializeNativeEndianness(struct MIGRtpsGuid *guid, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 16)) return 0;
    guid->hostId = get32(stream);
    guid->appId = get32(stream);
    guid->instanceId = get32(stream);
    guid->objectId = get32(stream);
    return 1;
}

int32_t MIGRtpsGuid_skip(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Aligns first, as the native-endianness pair does, so this steps over that form of a GUID.
    // The form written by MIGRtpsGuid_serialize has no padding, and at an unaligned cursor this
    // would skip too far for it.
    if (!alignFits(stream, 16)) return 0;
    stream->cursor += 16;
    return 1;
}

int32_t MIGRtpsKeyHash_serialize(void *, const struct MIGRtpsKeyHash *keyHash, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // The length field is not written: a hash of fewer octets still fills 16, including those of
    // value beyond its length.
    if (!fits(stream, MIG_RTPS_KEY_HASH_MAX_LENGTH)) return 0;
    memcpy(stream->cursor, keyHash->value, MIG_RTPS_KEY_HASH_MAX_LENGTH);
    stream->cursor += MIG_RTPS_KEY_HASH_MAX_LENGTH;
    return 1;
}

int32_t MIGRtpsKeyHash_deserialize(struct MIGRtpsKeyHash *keyHash, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Set ahead of the room test, so after a failure the length reads 16 while value still holds
    // its earlier octets. Callers must go by the return value, not by the length.
    keyHash->length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    if (!fits(stream, MIG_RTPS_KEY_HASH_MAX_LENGTH)) return 0;
    memcpy(keyHash->value, stream->cursor, MIG_RTPS_KEY_HASH_MAX_LENGTH);
    stream->cursor += MIG_RTPS_KEY_HASH_MAX_LENGTH;
    return 1;
}

/* ---- Sequence numbers, durations, times, booleans, IPv4 addresses ----------- */

int32_t MIGRtps_serializeSequenceNumber(void *, const struct VRAKSequenceNumber *sn,
                                        struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 8)) return 0;
    // The cast keeps the bit pattern of the high half. The number 2^32 + 5 goes out as the words 1
    // and 5.
    put32(stream, (uint32_t)sn->high);
    put32(stream, sn->low);
    return 1;
}

int32_t MIGRtps_deserializeSequenceNumber(struct VRAKSequenceNumber *sn, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 8)) return 0;
    getSn(stream, sn);
    return 1;
}

int32_t MIGRtps_serializeDuration(void *, const struct ORXNtpTime *duration, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t seconds;
    uint32_t fraction;
    // The null test must come first, as the later conditions read through the pointer. The words
    // are worked out before the stream is touched.
    if (duration == nullptr || duration->sec > INT64_C(0x7FFFFFFF)) {
        seconds = 0x7FFFFFFFu;
        fraction = 0xFFFFFFFFu;
    } else if (duration->sec == -1 && duration->frac == 0xFFFFFFFFu) {
        seconds = 0xFFFFFFFFu;
        fraction = 0xFFFFFFFFu;
    } else {
        // Converting to unsigned first makes the reduction well defined for negative seconds: -2
        // becomes 0xFFFFFFFE, which MIGRtps_deserializeDuration turns back into -2.
        seconds = (uint32_t)((uint64_t)duration->sec & 0xFFFFFFFFu);
        fraction = duration->frac;
    }
    if (!alignFits(stream, 8)) return 0;
    put32(stream, seconds);
    put32(stream, fraction);
    return 1;
}

int32_t MIGRtps_deserializeDuration(struct ORXNtpTime *duration, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 8)) return 0;
    const uint32_t seconds = get32(stream);
    const uint32_t fraction = get32(stream);
    // Both words must match. Seconds of 0x7FFFFFFF with any other fraction are an ordinary
    // duration.
    if (seconds == 0x7FFFFFFFu && fraction == 0xFFFFFFFFu) {
        // As a 64-bit value this is 4294967295, not -1, so it stays distinct from the invalid
        // time. It is also above 0x7FFFFFFF, so serializing it again yields the same infinite
        // pair.
        duration->sec = INT64_C(0xFFFFFFFF);
        duration->frac = 0xFFFFFFFFu;
    } else {
        // The cast through int32_t extends the sign: 0xFFFFFFFF gives -1, where a direct widening
        // would give 4294967295.
        duration->sec = (int32_t)seconds;
        duration->frac = fraction;
    }
    return 1;
}

int32_t MIGRtps_deserializeTime(struct ORXNtpTime *time, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 8)) return 0;
    const uint32_t seconds = get32(stream);
    const uint32_t fraction = get32(stream);
    // The infinite and invalid times share their seconds and differ only in the last bit of the
    // fraction, so the fraction decides between them.
    if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFEu) {
        time->sec = INT64_C(0xFFFFFFFF);
        time->frac = 0xFFFFFFFFu;
    } else if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFFu) {
        time->sec = -1;
        time->frac = 0xFFFFFFFFu;
    } else {
        // Widened without a sign, unlike a duration: 0x80000000 reads as 2147483648 here and as
        // -2147483648 in MIGRtps_deserializeDuration.
        time->sec = (int64_t)seconds;
        time->frac = fraction;
    }
    return 1;
}

int32_t MIGRtps_serializeOrxBool(void *, const int32_t *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // A boolean takes a single octet and is not aligned, so an aligned value after it may need up
    // to three octets of padding.
    if (!fits(stream, 1)) return 0;
    *stream->cursor++ = (char)(*value == 1 ? 1 : 0);
    return 1;
}

int32_t MIGRtps_deserializeOrxBool(int32_t *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 1)) return 0;
    *value = (*stream->cursor++ == 1) ? 1 : 0;
    return 1;
}

int32_t MIGRtps_serializeIpv4Address(void *, const uint8_t *address, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 4)) return 0;
    // Octets 12 to 15 holding 1, 2, 3, 4 leave as 4, 3, 2, 1.
    for (int i = 15; i >= 12; --i) *stream->cursor++ = (char)address[i];
    return 1;
}

int32_t MIGRtps_deserializeIpv4Address(uint8_t *address, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 4)) return 0;
    // Cleared only after the room test, so a short stream leaves the caller's address as it was.
    // The last four octets are all overwritten by the loop below.
    memset(address, 0, 12);
    const bool little = stream->endianness == ORX_CDR_LITTLE_ENDIAN;
    // From a little-endian stream the wire octets 4, 3, 2, 1 fill positions 15 down to 12 and give
    // 1, 2, 3, 4; from a big-endian one they are stored in the order they arrive.
    for (int i = 0; i < 4; ++i) address[little ? 15 - i : 12 + i] = (uint8_t)*stream->cursor++;
    return 1;
}

// Octets needed to reach the next multiple of 4. Offset 5 gives 4 - 1 = 3; offset 8 gives 4 - 0 =
// 4, which the outer mask turns into 0.
static uint32_t pad4(uint32_t offset) { return (4u - (offset & 3u)) & 3u; }

uint32_t MIGRtps_getSequenceNumberMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    // From offset 6 this is 2 of padding plus 8, so 10.
    return pad4(currentAlignment) + 8;
}
uint32_t MIGRtps_getOrxNtpTimeMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    // A time on the wire is two aligned 32-bit words, the same shape as a sequence number.
    return MIGRtps_getSequenceNumberMaxSizeSerialized(currentAlignment);
}
uint32_t MIGRtpsHostId_getMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    // An upper bound: MIGRtpsHostId_serialize itself adds no padding and writes just the four
    // octets.
    return pad4(currentAlignment) + 4;
}
uint32_t MIGRtps_getIpv4AddressMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    return MIGRtpsHostId_getMaxSizeSerialized(currentAlignment);
}
uint32_t MIGRtpsGuid_getMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    // Exact for the aligned native-endianness form; an upper bound for the big-endian form, which
    // is written without padding.
    return pad4(currentAlignment) + 16;
}
uint32_t MIGRtps_getIpv6LocatorMaxSizeSerialized(uint32_t currentAlignment) ORX_NOEXCEPT
{
    return pad4(currentAlignment) + 24;
}
uint32_t MIGRtps_getIpv6LocatorMaxSizeSerializedWithEncapsulations(uint32_t currentAlignment) ORX_NOEXCEPT
{
    // Twelve octets more than the plain size: from offset 3 the two functions answer 25 and 37.
    return pad4(currentAlignment) + 36;
}

/* ---- Parameter lists ------------------------------------------------------------ */

#define MIG_RTPS_PID_SENTINEL 1u

/* Every test compares octet counts left in the buffer, never pointers past
 * its end, so a hostile length cannot wrap the arithmetic. */
int32_t MIGRtpsParameterSequence_skip(char **cursor, uint32_t *consumed, const char *start, int32_t bigEndian,
                                      uint32_t length) ORX_NOEXCEPT
{
    // Kept because *cursor is rewritten on every pass, while offsets go on being counted from the
    // buffer start.
    char *const base = *cursor;
    // The order test makes the subtraction non-negative, and the 64-bit comparison comes before
    // the narrowing to 32 bits below. A start exactly at the buffer's end passes here and is
    // refused by the first header test.
    if (start < base || (uint64_t)(start - base) > length) return 0;
    uint32_t offset = (uint32_t)(start - base);
    const bool little = bigEndian == 0;
    // The cursor is stored at the head of each pass, so on failure it points at the header that
    // could not be accepted. Each pass moves at least the 4 header octets, so a parameter of
    // length 0 cannot stall the walk.
    for (;;) {
        *cursor = base + offset;
        // The first half guards the second: once offset is below length, the unsigned subtraction
        // cannot wrap.
        if (offset >= length || length - offset < 4) return 0;
        const uint16_t id = loadOrder16(base + offset, little);
        // The sentinel is recognised before its length field is read, so any length there is
        // accepted and ignored.
        if (id == MIG_RTPS_PID_SENTINEL) {
            offset += 4;
            *cursor = base + offset;
            // Counted from start, not from the buffer's beginning. With start at offset 8, one
            // parameter of length 4 and then the sentinel, the cursor ends at offset 20 and
            // consumed is 12.
            if (consumed != nullptr) *consumed = (uint32_t)(*cursor - start);
            return 1;
        }
        const uint16_t parameterLength = loadOrder16(base + offset + 2, little);
        // The header test above left at least 4 octets, so this subtraction cannot wrap either. In
        // a buffer of 20 with a header at offset 8, a length of 8 is the largest accepted.
        if ((parameterLength & 3u) != 0 || parameterLength > length - offset - 4) return 0;
        offset += 4u + parameterLength;
    }
}

/* ---- GUID helpers ---------------------------------------------------------------- */

void MIGRtpsGuid_print(const struct MIGRtpsGuid *guid, const char *name, int32_t indent) ORX_NOEXCEPT
{
    // A null answer from the preamble means there are no fields to print, so the members are not
    // touched.
    if (ORXCdrType_printPreamble(guid, name, (uint32_t)indent) == nullptr) return;
    const uint32_t depth = (uint32_t)indent + 1u;
    ORXCdrType_printUnsignedLong(&guid->hostId, "hostId", depth);
    ORXCdrType_printUnsignedLong(&guid->appId, "appId", depth);
    ORXCdrType_printUnsignedLong(&guid->instanceId, "instanceId", depth);
    ORXCdrType_printUnsignedLong(&guid->objectId, "objectId", depth);
}

void MIGRtpsHostId_print(const MIGRtpsHostId *hostId, const char *name, int32_t indent) ORX_NOEXCEPT
{
    ORXCdrType_printUnsignedLong(hostId, name, (uint32_t)indent);
}

// Compares rather than subtracts: the difference of 0xFFFFFFFF and 1 taken as a signed number
// would be negative and reverse the order.
static int32_t compareU32(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t MIGRtpsGuid_compareFunction(const void *left, const void *right) ORX_NOEXCEPT
{
    const MIGRtpsGuid *a = (const MIGRtpsGuid *)left;
    const MIGRtpsGuid *b = (const MIGRtpsGuid *)right;
    // The first word that differs decides; later words are looked at only while all earlier ones
    // are equal.
    int32_t r = compareU32(a->hostId, b->hostId);
    if (r == 0) r = compareU32(a->appId, b->appId);
    if (r == 0) r = compareU32(a->instanceId, b->instanceId);
    if (r == 0) r = compareU32(a->objectId, b->objectId);
    return r;
}

int32_t MIGRtpsGuidPrefix_isProxy(const struct MIGRtpsGuidPrefix *left,
                                  const struct MIGRtpsGuidPrefix *right) ORX_NOEXCEPT
{
    // App ids 0x00051234 and 0x00059999 share the upper half 0x0005, so with equal host ids the
    // answer is 0. The instance ids take no part.
    return (left->hostId == right->hostId && (left->appId >> 16) == (right->appId >> 16)) ? 0 : 1;
}

int32_t MIGRtpsGuid_isProxy(const struct MIGRtpsGuid *guid, const struct MIGRtpsGuidPrefix *prefix) ORX_NOEXCEPT
{
    // Must come before the prefix test, which would answer 1 for a zero GUID against a prefix with
    // a non-zero host id.
    if (guid->hostId == 0 && guid->appId == 0 && guid->instanceId == 0 && guid->objectId == 0) return 0;
    const MIGRtpsGuidPrefix own = {guid->hostId, guid->appId, guid->instanceId};
    return MIGRtpsGuidPrefix_isProxy(&own, prefix);
}

// Expects a value below 32: 9 gives '9', 10 gives 'A' and 31 gives 'V'.
static char base32Symbol(uint32_t v) { return (char)(v < 10 ? '0' + v : 'A' + (v - 10)); }

void MIGRtps_unsignedLongToBase32(uint32_t value, char *text) ORX_NOEXCEPT
{
    // Seven symbols of 5 bits would hold 35 bits, so the first carries only the top 2 of the 32
    // and is always '0' to '3'.
    text[0] = (char)('0' + (value >> 30));
    for (int i = 1; i < MIG_RTPS_BASE32_WORD_LENGTH; ++i) {
        // The shift runs from 25 down to 0. The value 33 is 1 x 32 + 1 and gives "0000011";
        // 0xFFFFFFFF gives "3VVVVVV".
        text[i] = base32Symbol((value >> (5 * (6 - i))) & 0x1Fu);
    }
}

/* Unsigned arithmetic throughout: a character outside the alphabet gives
 * some value, never undefined behaviour. */
uint32_t MIGRtps_unsignedLongFromBase32(const char *text) ORX_NOEXCEPT
{
    uint32_t word = 0;
    for (int i = 0; i < MIG_RTPS_BASE32_WORD_LENGTH; ++i) {
        // Goes through uint8_t so that a character above 127 is not sign-extended where char is
        // signed.
        const uint32_t c = (uint8_t)text[i];
        // 'A' is 65 in ASCII, so subtracting 55 gives 10. Only upper-case letters decode: 'a'
        // would give 42, which no longer fits in 5 bits and spills into the neighbouring symbol's
        // bits.
        const uint32_t v = (c >= '0' && c <= '9') ? c - '0' : c - 55u;
        word |= v << (i == 0 ? 30 : 5 * (6 - i));
    }
    return word;
}

void MIGRtpsGuid_toBase32(const struct MIGRtpsGuid *guid, char *text) ORX_NOEXCEPT
{
    // Each word fills its own 7 characters, at 0, 7, 14 and 21, so the caller must provide 28, and
    // one more if it wants to add a terminator.
    MIGRtps_unsignedLongToBase32(guid->hostId, text);
    MIGRtps_unsignedLongToBase32(guid->appId, text + 7);
    MIGRtps_unsignedLongToBase32(guid->instanceId, text + 14);
    MIGRtps_unsignedLongToBase32(guid->objectId, text + 21);
}

void MIGRtpsGuid_fromBase32(struct MIGRtpsGuid *guid, const char *text) ORX_NOEXCEPT
{
    // Reads exactly 28 characters without looking for a terminator, so a shorter text would be
    // read past its end.
    guid->hostId = MIGRtps_unsignedLongFromBase32(text);
    guid->appId = MIGRtps_unsignedLongFromBase32(text + 7);
    guid->instanceId = MIGRtps_unsignedLongFromBase32(text + 14);
    guid->objectId = MIGRtps_unsignedLongFromBase32(text + 21);
}

// Swaps the octets of each word unconditionally. Every word is read before the same word is
// written, so source and destination may be the same record, which MIGRtpsGuid_swapEndianness
// relies on.
void MIGRtpsGuid_htoncopy(struct MIGRtpsGuid *destination, const struct MIGRtpsGuid *source) ORX_NOEXCEPT
{
    destination->hostId = __builtin_bswap32(source->hostId);
    destination->appId = __builtin_bswap32(source->appId);
    destination->instanceId = __builtin_bswap32(source->instanceId);
    destination->objectId = __builtin_bswap32(source->objectId);
}

void MIGRtpsGuid_ntohcopy(struct MIGRtpsGuid *destination, const struct MIGRtpsGuid *source) ORX_NOEXCEPT
{
    // Swapping octets is its own inverse, so one routine serves both directions.
    MIGRtpsGuid_htoncopy(destination, source);
}

void MIGRtpsGuid_swapEndianness(struct MIGRtpsGuid *guid) ORX_NOEXCEPT { MIGRtpsGuid_htoncopy(guid, guid); }

/* ---- Key hashes --------------------------------------------------------------------- */

void MIGRtpsKeyHash_htoncopy(struct MIGRtpsKeyHash *destination, const struct MIGRtpsKeyHash *source) ORX_NOEXCEPT
{
    // The hash is a string of octets and has no byte order, so only the length below is swapped.
    // The use of memmove allows source and destination to be the same record.
    memmove(destination->value, source->value, MIG_RTPS_KEY_HASH_MAX_LENGTH);
    destination->length = __builtin_bswap32(source->length);
}

void MIGRtpsKeyHash_ntohcopy(struct MIGRtpsKeyHash *destination, const struct MIGRtpsKeyHash *source) ORX_NOEXCEPT
{
    MIGRtpsKeyHash_htoncopy(destination, source);
}

void MIGRtpsKeyHash_print(const struct MIGRtpsKeyHash *keyHash, const char *name) ORX_NOEXCEPT
{
    printf("%s:\n", name != nullptr ? name : "");
    printf("   Length = %d\n", (int)keyHash->length);
    printf("   Value = (");
    // Prints all 16 octets whatever the length says, so those past the length appear too.
    for (int i = 0; i < MIG_RTPS_KEY_HASH_MAX_LENGTH; ++i) printf("%02hhx", keyHash->value[i]);
    printf(")\n");
}

char *MIGRtpsKeyHash_toString(const struct MIGRtpsKeyHash *keyHash, struct MIGRtpsCharBuffer *buffer) ORX_NOEXCEPT
{
    // Comes first because it bounds both the size computed below and the loop that reads value.
    if (keyHash->length > MIG_RTPS_KEY_HASH_MAX_LENGTH) return nullptr;
    // Four characters for the length in parentheses, two per octet and one terminator: 37 for a
    // full hash, 5 for an empty one.
    const uint32_t needed = 2u * keyHash->length + 5u;
    if (buffer->pointer == nullptr || buffer->capacity < needed) return nullptr;
    // The size of 5 is "(16)" and its terminator; the length is at most 16 here, so two digits
    // always suffice.
    snprintf(buffer->pointer, 5, "(%02d)", (int)keyHash->length);
    static const char hex[] = "0123456789abcdef";
    // Starts on the terminator that snprintf left, so the digits follow the closing parenthesis
    // directly.
    char *out = buffer->pointer + 4;
    for (uint32_t i = 0; i < keyHash->length; ++i) {
        *out++ = hex[keyHash->value[i] >> 4];
        *out++ = hex[keyHash->value[i] & 0xF];
    }
    *out = '\0';
    // The capacity is both input and output. After a 4-octet hash it reads 13, so a caller reusing
    // the buffer for a full hash must first restore the real capacity, or the call returns null.
    buffer->capacity = needed;
    return buffer->pointer;
}

/* ---- Product versions and sequence-number distance ---------------------------------- */

int32_t MIGRtpsProductVersion_isInvalid(const struct MIGRtpsProductVersion *v) ORX_NOEXCEPT
{
    // All four octets must be 0xFF; a version with 0xFF in only some of them is not invalid by
    // this test.
    return v->major == 0xFF && v->minor == 0xFF && v->release == 0xFF && v->revision == 0xFF;
}

int32_t MIGRtpsProductVersion_isZero(const struct MIGRtpsProductVersion *v) ORX_NOEXCEPT
{
    return v->major == 0 && v->minor == 0 && v->release == 0 && v->revision == 0;
}

/* Unsigned difference of the larger minus the smaller: exact for any pair
 * of 64-bit values, so the saturation test needs no signed overflow. */
uint32_t MIGRtpsSequenceNumber_getDistance(const struct VRAKSequenceNumber *a,
                                           const struct VRAKSequenceNumber *b) ORX_NOEXCEPT
{
    // Joins the two halves into one signed 64-bit number, so a borrow between low and high needs
    // no handling of its own.
    const int64_t x = snToInt64(*a);
    const int64_t y = snToInt64(*b);
    const uint64_t d = x >= y ? (uint64_t)x - (uint64_t)y : (uint64_t)y - (uint64_t)x;
    // Numbers 5 and 2^32 + 5 are 2^32 apart and give 0x7FFFFFFF. A true distance of 0x7FFFFFFF
    // gives the same answer, so callers should read that value as "at least this far".
    return d < UINT64_C(0x80000000) ? (uint32_t)d : 0x7FFFFFFFu;
}
