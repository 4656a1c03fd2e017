/* Transport addresses and their text forms.
 *
 * A ZEPH_Transport_Address (Transport.h) is 16 bytes in network order; an
 * IPv4 address occupies bytes 12-15 after twelve zero bytes. Two text forms:
 *   IPv4  "%u.%u.%u.%u" of bytes 12-15, at most 15 characters;
 *   IPv6  eight groups of four upper-case hexadecimal digits separated by
 *         ":", 39 characters, no zero compression.
 * Address lists (configuration, peer lists) are elements separated by ",",
 * each trimmed; an element is one address, or a range over two elements
 * "[start" and "end]": an IPv4 range covers the 32-bit values from start to
 * end inclusive, an IPv6 range the values of the last group (start and end
 * must share the text before their last ":").
 *
 * Every buffer size below counts the terminator. Nothing keeps state; the
 * list operations work on a heap copy of the text. Failures return 0 and are
 * logged where listed, under the transport module's common submodule.
 */
#ifndef transport_common_Address_h
#define transport_common_Address_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

/* Smallest buffers the formatters accept. */
#define ZEPH_TRANSPORT_ADDRESS_V4_STRING_SIZE 16
#define ZEPH_TRANSPORT_ADDRESS_V6_STRING_SIZE 72
/* What an address formatted by any class needs (the largest form). */
#define ZEPH_TRANSPORT_ADDRESS_STRING_SIZE 72

/* Protocol families of ZEPH_Transport_Address_to_string_with_protocol_family_format. */
#define ZEPH_TRANSPORT_ADDRESS_FAMILY_IPV4 1
#define ZEPH_TRANSPORT_ADDRESS_FAMILY_IPV6 2

/* The initializer of ZEPH_TRANSPORT_ADDRESS_INVALID (sixteen zero bytes). */
#define ZEPH_TRANSPORT_ADDRESS_INVALID_INITIALIZER                                                                     \
    {                                                                                                                  \
        {                                                                                                              \
            0                                                                                                          \
        }                                                                                                              \
    }

ORX_EXTERN_C_BEGIN

extern ORXDllVariable const struct ZEPH_Transport_Address ZEPH_TRANSPORT_ADDRESS_INVALID;

/* Multicast: the first 12 bytes zero and byte 12 in 0xE0..0xEF (IPv4
 * 224.0.0.0/4), or byte 0 = 0xFF (IPv6). Every transport uses this test. */
ORXDllExport int32_t ZEPH_Transport_Address_is_multicast(const struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;

/* ---- To text ---------------------------------------------------------------- */
/* The IPv4 form of bytes 12-15; fails without output below 16 bytes; a
 * formatting failure logs "FAILED TO COPY". */
ORXDllExport int32_t ZEPH_Transport_v4Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                                        int32_t size) ORX_NOEXCEPT;
/* The IPv6 form; fails without output below 72 bytes. */
ORXDllExport int32_t ZEPH_Transport_v6Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                                        int32_t size) ORX_NOEXCEPT;
/* The same as ZEPH_Transport_v6Address_to_string. */
ORXDllExport int32_t ZEPH_Transport_Address_to_string(const struct ZEPH_Transport_Address *address, char *buffer,
                                                      int32_t size) ORX_NOEXCEPT;
/* Class ids 1 (UDPv4), 8 (TCP LAN) and 10 (TLS LAN): the IPv4 form; UDPv4
 * WAN: the WAN form; any other: the IPv6 form. */
ORXDllExport int32_t ZEPH_Transport_Address_to_string_with_class_id(const struct ZEPH_Transport_Address *address,
                                                                    char *buffer, int32_t size,
                                                                    int32_t classId) ORX_NOEXCEPT;
/* Writes "<>" first (when the buffer holds it), then family 1 the IPv4
 * form, 2 the IPv6 form; another family logs "family not supported" and
 * leaves "<>". A buffer below 3 bytes fails untouched. */
ORXDllExport int32_t ZEPH_Transport_Address_to_string_with_protocol_family_format(
    const struct ZEPH_Transport_Address *address, char *buffer, int32_t size, int32_t family) ORX_NOEXCEPT;
/* Indent, "label: " when a label is given, the IPv6 form and a newline,
 * through the plain text log call (whatever the masks). */
ORXDllExport void ZEPH_Transport_Address_print(const struct ZEPH_Transport_Address *address, const char *label,
                                               int32_t indent) ORX_NOEXCEPT;
/* The UDPv4 WAN form "f=<flags>,u={<9 hex bytes>},p=<a.b.c.d>:<port>" (flags
 * from the highest bit: X X X X R B P U); fails when it does not fit. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_WAN_Address_toStringI(const struct ZEPH_Transport_Address *address,
                                                                char *buffer, int32_t size) ORX_NOEXCEPT;

/* ---- From text -------------------------------------------------------------- */
/* Dotted IPv4 (exactly four decimal parts of at most 255, leading zeros
 * allowed) into four bytes: > 0 on success; the output is written only on
 * success. */
ORXDllExport int32_t ZEPH_Transport_v4Address_from_string(const char *text, unsigned char *out4) ORX_NOEXCEPT;
/* Colon-separated IPv6, with one "::" and an embedded dotted IPv4 tail
 * allowed, into sixteen bytes; the output is written only on success.
 * Refused: more than eight groups, a "::" that stands for no group, a group
 * above 0xFFFF, a second "::". */
ORXDllExport int32_t ZEPH_Transport_v6Address_from_string(const char *text, unsigned char *out16) ORX_NOEXCEPT;
/* Zeroes the address, then tries IPv4 (bytes 12-15), then IPv6. Host names
 * are not resolved here (the socket utilities do that). */
ORXDllExport int32_t ZEPH_Transport_Address_from_string(struct ZEPH_Transport_Address *address,
                                                        const char *text) ORX_NOEXCEPT;

/* ---- IPv4 values and bit comparison ------------------------------------------ */
ORXDllExport void ZEPH_Transport_Address_from_ipv4_host_byte(struct ZEPH_Transport_Address *address,
                                                             uint32_t value) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_Address_to_ipv4_host_byte(const struct ZEPH_Transport_Address *address)
    ORX_NOEXCEPT;
/* Compares the last bitCount bits (0 or below: nothing, true; above 128 is
 * taken as 128). */
ORXDllExport int32_t ZEPH_Transport_Address_bits_are_equal(const struct ZEPH_Transport_Address *a,
                                                           const struct ZEPH_Transport_Address *b,
                                                           int32_t bitCount) ORX_NOEXCEPT;

/* ---- Address lists ------------------------------------------------------------ */
/* The number of addresses from start to end through *sizeOut (0 on every
 * failure). When output is given and countBefore <= wantedIndex <
 * countBefore + size, the address at wantedIndex - countBefore within the
 * range is formatted into output (size counts the terminator).
 * Refused without a log: an IPv4 range whose start lies above its end, an
 * IPv6 range whose prefixes differ or whose start is not below its end.
 * A range of more than 2^31 - 1 addresses is refused with a log. */
ORXDllExport int32_t ZEPH_Transport_get_range_size(const char *start, const char *end, int32_t countBefore,
                                                   int32_t wantedIndex, char *output, int32_t outputSize,
                                                   int32_t *sizeOut) ORX_NOEXCEPT;
/* Counts the addresses a list denotes; an empty text counts 0. Any failure
 * sets *count to 0. */
ORXDllExport int32_t ZEPH_Transport_get_number_of_addresses_in_string(int32_t *count, const char *list) ORX_NOEXCEPT;
/* Writes the text of the index-th address (from 0) the list denotes.
 * outputSize is the size of output including the terminator, for single
 * addresses and range addresses alike: a single address of outputSize
 * characters or more fails with "FAILED TO COPY" (it is never written one
 * byte past the buffer). Running out of elements fails without a log. */
ORXDllExport int32_t ZEPH_Transport_get_address(char *output, int32_t outputSize, const char *list,
                                                int32_t index) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_common_Address_h */
