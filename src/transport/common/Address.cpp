/* Transport addresses: the two text parsers, the formatters and the bit
 * comparison. Pure functions; parsers write their output only on success. */
#include "transport/common/Address.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/utility/Stdio.h"
#include "transport/common/TransportLog.h"
#include "vrak/string/String.h"

namespace {

// Converts 16-byte network-order addresses to and from text and 32-bit IPv4 values, and tests them
// for multicast or equal trailing bits. The formatters that choose a form, by class id or protocol
// family, only dispatch to the IPv4, IPv6 and WAN formatters, so the size limits of those three
// decide whether a buffer is accepted. Parsing is layered in the same way: the general parser
// tries dotted IPv4 before IPv6, and the IPv6 parser calls the IPv4 one for a dotted tail. No call
// depends on an earlier one, and results go into memory the caller owns.
constexpr uint32_t ADDRESS_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON;
constexpr int ADDRESS_BYTES = 16;
constexpr int V4_OFFSET = 12;

// Returns 0 to 15, or -1 for any other character, so the IPv6 parser can test for a digit first
// and then look at ':' and '.'.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

extern "C" {

// The header's extern declaration gives this constant external linkage; a namespace-scope const in
// C++ would otherwise be local to this file.
const struct ZEPH_Transport_Address ZEPH_TRANSPORT_ADDRESS_INVALID = ZEPH_TRANSPORT_ADDRESS_INVALID_INITIALIZER;

int32_t ZEPH_Transport_Address_is_multicast(const struct ZEPH_Transport_Address *address) noexcept
{
    const unsigned char *b = address->network_ordered_value;
    if (b[0] == 0xFF) {
        return 1;
    }
    /* An IPv4 group has its first 12 octets zero: two word loads. */
    uint64_t head = 0;
    uint32_t middle = 0;
    // Copying into integers avoids any alignment demand on the address bytes. Byte order does not
    // matter, because the words are only compared with zero.
    memcpy(&head, b, 8);
    memcpy(&middle, b + 8, V4_OFFSET - 8);
    if ((head | middle) != 0) {
        return 0;
    }
    // The high four bits select 224 to 239: 239 is 0xEF and masks to 0xE0, while 240 is 0xF0 and
    // does not match.
    return (b[V4_OFFSET] & 0xF0) == 0xE0 ? 1 : 0;
}

/* ---- To text ------------------------------------------------------------------ */

int32_t ZEPH_Transport_v4Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                           int32_t size) noexcept
{
    if (address == nullptr || buffer == nullptr || size < ZEPH_TRANSPORT_ADDRESS_V4_STRING_SIZE) {
        return 0;
    }
    const unsigned char *b = address->network_ordered_value + V4_OFFSET;
    if (ORXOsapiUtility_snprintf(buffer, (size_t)size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]) < 0) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_SUB, nullptr, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "UDPv4 address to string");
        return 0;
    }
    return 1;
}

int32_t ZEPH_Transport_v6Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                           int32_t size) noexcept
{
    if (address == nullptr || buffer == nullptr || size < ZEPH_TRANSPORT_ADDRESS_V6_STRING_SIZE) {
        return 0;
    }
    const unsigned char *b = address->network_ordered_value;
    buffer[0] = '\0';
    size_t used = 0;
    for (int group = 0; group < 8; ++group) {
        // Each pass appends at the terminator of the previous one. Seven groups of five characters
        // and a last one of four give 39, so with at least 72 bytes the remaining size stays
        // positive.
        const int written = ORXOsapiUtility_snprintf(
            buffer + used, (size_t)size - used, group < 7 ? "%02X%02X:" : "%02X%02X", b[2 * group], b[2 * group + 1]);
        if (written < 0) {
            return 0;
        }
        used += (size_t)written;
    }
    return 1;
}

int32_t ZEPH_Transport_Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                         int32_t size) noexcept
{
    return ZEPH_Transport_v6Address_to_string(address, buffer, size);
}

int32_t ZEPH_Transport_Address_to_string_with_class_id(const struct ZEPH_Transport_Address *address, char *buffer,
                                                       int32_t size, int32_t classId) noexcept
{
    int32_t ok;
    switch (classId) {
    case ZEPH_TRANSPORT_CLASSID_UDPv4:
    case ZEPH_TRANSPORT_CLASSID_TCPV4_LAN:
    case ZEPH_TRANSPORT_CLASSID_TLSV4_LAN: ok = ZEPH_Transport_v4Address_to_string(address, buffer, size); break;
    case ZEPH_TRANSPORT_CLASSID_UDPv4_WAN:
        // Unlike the other two formatters, the WAN form has no fixed minimum size; whether it fits
        // depends on the flags and numbers being written.
        ok = ZEPH_Transport_UDPv4_WAN_Address_toStringI(address, buffer, size);
        break;
    default: ok = ZEPH_Transport_v6Address_to_string(address, buffer, size); break;
    }
    return ok != 0 ? 1 : 0;
}

int32_t ZEPH_Transport_Address_to_string_with_protocol_family_format(const struct ZEPH_Transport_Address *address,
                                                                     char *buffer, int32_t size,
                                                                     int32_t family) noexcept
{
    if (buffer == nullptr || size < 3) {
        return 0;
    }
    // The three bytes include the terminator. The placeholder goes in before the dispatch so that
    // a refusal still leaves readable text: with family IPv4 and a 10-byte buffer the formatter
    // returns 0 and the caller finds "<>".
    memcpy(buffer, "<>", 3);
    switch (family) {
    case ZEPH_TRANSPORT_ADDRESS_FAMILY_IPV4: return ZEPH_Transport_v4Address_to_string(address, buffer, size);
    case ZEPH_TRANSPORT_ADDRESS_FAMILY_IPV6: return ZEPH_Transport_v6Address_to_string(address, buffer, size);
    default:
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ADDRESS_SUB, nullptr, __func__, ORX_LOG_ANY_s, "family not supported");
        return 0;
    }
}

void ZEPH_Transport_Address_print(const struct ZEPH_Transport_Address *address, const char *label,
                                  int32_t indent) noexcept
{
    char text[ZEPH_TRANSPORT_ADDRESS_V6_STRING_SIZE];
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    // The buffer has exactly the smallest size the IPv6 formatter accepts, so the two must change
    // together. A null address is printed as "<>" rather than skipped.
    if (address == nullptr || !ZEPH_Transport_v6Address_to_string(address, text, sizeof(text))) {
        memcpy(text, "<>", 3);
    }
    ORXLog_plainText("%s\n", text);
}

int32_t ZEPH_Transport_UDPv4_WAN_Address_toStringI(const struct ZEPH_Transport_Address *address, char *buffer,
                                                   int32_t size) noexcept
{
    // Indexed by bit number, with the lowest bit first. The loop below runs from bit 7 down, so a
    // first byte of 0x05 gives "BU".
    static const char FLAG_LETTERS[8] = {'U', 'P', 'B', 'R', 'X', 'X', 'X', 'X'};
    if (address == nullptr || buffer == nullptr || size < 1) {
        return 0;
    }
    const unsigned char *b = address->network_ordered_value;
    // Eight letters at most, one for each bit, plus the terminator.
    char flags[9];
    int n = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if ((b[0] >> bit) & 1u) {
            flags[n++] = FLAG_LETTERS[bit];
        }
    }
    flags[n] = '\0';
    // The port is stored high byte first in bytes 10 and 11: 0x1C and 0xF2 give 7410.
    const unsigned port = ((unsigned)b[10] << 8) | b[11];
    if (ORXOsapiUtility_snprintf(
            buffer, (size_t)size, "f=%s,u={%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X},p=%d.%d.%d.%d:%u", flags, b[1],
            b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[12], b[13], b[14], b[15], port) < 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ZEPH_TRANSPORT_SUBMODULE_MASK_UDP, nullptr, __func__,
                              ORX_LOG_GET_FAILURE_s, "stringified address");
        return 0;
    }
    return 1;
}

/* ---- From text ------------------------------------------------------------------ */

int32_t ZEPH_Transport_v4Address_from_string(const char *text, unsigned char *out4) noexcept
{
    // Refuses null and empty text. Parsing then goes into a local array, so a failure halfway
    // leaves the caller's four bytes as they were.
    if (text == nullptr || out4 == nullptr || text[0] == '\0') {
        return 0;
    }
    unsigned char bytes[4] = {0, 0, 0, 0};
    int parts = 0;
    unsigned value = 0;
    bool inPart = false;
    for (const char *p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (!inPart) {
                // A part is counted at its first digit, which makes a fifth part fail before
                // anything could be stored for it.
                if (++parts > 4) {
                    return 0;
                }
                inPart = true;
                value = 0;
            }
            value = value * 10 + (unsigned)(c - '0');
            // Checking after every digit keeps the value small, so a long run of digits cannot
            // overflow it. Leading zeros do not mean octal: "010" is 10.
            if (value > 255) {
                return 0;
            }
        } else if (c == '.') {
            // A dot must close a part that has digits, which refuses ".1" and "1..2". After the
            // fourth part no dot may follow, which also keeps the index below at 2 or less.
            if (!inPart || parts >= 4) {
                return 0;
            }
            bytes[parts - 1] = (unsigned char)value;
            inPart = false;
        } else {
            return 0;
        }
    }
    if (!inPart || parts != 4) {
        return 0;
    }
    // The fourth part has no dot after it, so it is stored here and not in the loop.
    bytes[3] = (unsigned char)value;
    memcpy(out4, bytes, 4);
    return 1;
}

// Stores groups from the left as they are read and remembers where "::" stood; once the text ends,
// the bytes after that point move to the right end and zeros fill the hole. For "1::2" four bytes
// are stored with the gap at 2, so the last two move to bytes 14 and 15 and bytes 2 to 13 become
// zero.
int32_t ZEPH_Transport_v6Address_from_string(const char *text, unsigned char *out16) noexcept
{
    if (text == nullptr || out16 == nullptr) {
        return 0;
    }
    unsigned char bytes[ADDRESS_BYTES];
    memset(bytes, 0, sizeof(bytes));
    int filled = 0;     /* bytes stored so far */
    int gap = -1;       /* where the "::" stands, in stored bytes */
    unsigned value = 0; /* the group being read */
    int digits = 0;
    const char *p = text;
    if (*p == ':') {
        /* A leading ":" only as the first half of "::". */
        if (p[1] != ':') {
            return 0;
        }
        // Skips only the first colon. The loop then meets the second with no digits pending and
        // records the gap at 0, as it does for "::" elsewhere.
        ++p;
    }
    const char *groupStart = p;
    for (; *p != '\0'; ++p) {
        const int h = hexValue(*p);
        if (h >= 0) {
            value = value * 16 + (unsigned)h;
            if (value > 0xFFFF) {
                return 0;
            }
            ++digits;
        } else if (*p == ':') {
            if (digits > 0) {
                if (filled + 2 > ADDRESS_BYTES) {
                    return 0;
                }
                bytes[filled++] = (unsigned char)(value >> 8);
                bytes[filled++] = (unsigned char)value;
                value = 0;
                digits = 0;
            } else {
                if (gap >= 0) {
                    return 0;
                }
                // A colon with no digits before it is the second half of "::". The position is
                // counted in stored bytes, not in characters of the text.
                gap = filled;
            }
            groupStart = p + 1;
        } else if (*p == '.') {
            /* The rest, from the start of this group, is a dotted IPv4 tail. */
            if (filled + 4 > ADDRESS_BYTES || !ZEPH_Transport_v4Address_from_string(groupStart, bytes + filled)) {
                return 0;
            }
            filled += 4;
            // Drops the hexadecimal reading of the first part, which would otherwise be stored as
            // one more group after the loop.
            digits = 0;
            break;
        } else {
            return 0;
        }
    }
    if (digits > 0) {
        /* The last group: only when it still fits (nine groups do not). */
        if (filled + 2 > ADDRESS_BYTES) {
            return 0;
        }
        bytes[filled++] = (unsigned char)(value >> 8);
        bytes[filled++] = (unsigned char)value;
    }
    if (gap >= 0) {
        /* "::" must stand for at least one zero group. */
        if (filled == ADDRESS_BYTES) {
            return 0;
        }
        const int tail = filled - gap;
        // The source and target can overlap when the gap is short, hence memmove. The zero fill
        // must come after the move, since it overwrites the place the tail came from.
        memmove(bytes + ADDRESS_BYTES - tail, bytes + gap, (size_t)tail);
        memset(bytes + gap, 0, (size_t)(ADDRESS_BYTES - tail - gap));
    } else if (filled != ADDRESS_BYTES) {
        return 0;
    }
    memcpy(out16, bytes, sizeof(bytes));
    return 1;
}

int32_t ZEPH_Transport_Address_from_string(struct ZEPH_Transport_Address *address, const char *text) noexcept
{
    if (address == nullptr) {
        return 0;
    }
    // An IPv4 result fills only the last four bytes, so the first twelve must be zero beforehand.
    // Since both parsers write only on success, a failure, null text included, leaves the address
    // all zero.
    memset(address, 0, sizeof(*address));
    if (ZEPH_Transport_v4Address_from_string(text, address->network_ordered_value + V4_OFFSET) > 0) {
        return 1;
    }
    return ZEPH_Transport_v6Address_from_string(text, address->network_ordered_value) ? 1 : 0;
}

/* ---- IPv4 values and bit comparison --------------------------------------------- */

void ZEPH_Transport_Address_from_ipv4_host_byte(struct ZEPH_Transport_Address *address, uint32_t value) noexcept
{
    unsigned char *b = address->network_ordered_value;
    memset(b, 0, V4_OFFSET);
    // The shifts work on the value, so the result is the same on any host byte order: 0xC0A80001
    // becomes 192.168.0.1.
    b[12] = (unsigned char)(value >> 24);
    b[13] = (unsigned char)(value >> 16);
    b[14] = (unsigned char)(value >> 8);
    b[15] = (unsigned char)value;
}

uint32_t ZEPH_Transport_Address_to_ipv4_host_byte(const struct ZEPH_Transport_Address *address) noexcept
{
    const unsigned char *b = address->network_ordered_value;
    // Reads only the last four bytes; the first twelve are not checked, so an IPv6 address yields
    // its low 32 bits.
    return ((uint32_t)b[12] << 24) | ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
}

// Compares from the right end of the address: first the partly covered byte under a mask, then the
// whole bytes after it. For 28 bits, 100 are skipped, so p is 12 and r is 4; the mask 0x0F
// compares the low half of byte 12, and bytes 13 to 15 must match fully.
int32_t ZEPH_Transport_Address_bits_are_equal(const struct ZEPH_Transport_Address *a,
                                              const struct ZEPH_Transport_Address *b, int32_t bitCount) noexcept
{
    if (bitCount <= 0) {
        return 1;
    }
    /* Above 128 would index before the address: compare all of it. */
    const int32_t n = bitCount > 128 ? 128 : bitCount;
    int32_t p = (128 - n) / 8;
    const int32_t r = (128 - n) % 8;
    const unsigned char *x = a->network_ordered_value;
    const unsigned char *y = b->network_ordered_value;
    if (p < ADDRESS_BYTES) {
        // When the count is a multiple of 8, r is 0 and the mask is 0xFF, so this byte is compared
        // whole.
        const unsigned mask = 0xFFu >> r;
        if (((x[p] ^ y[p]) & mask) != 0) {
            return 0;
        }
        ++p;
    }
    for (; p < ADDRESS_BYTES; ++p) {
        if (x[p] != y[p]) {
            return 0;
        }
    }
    return 1;
}

} // extern "C"
