/* Locator strings and address strings, and the address arithmetic that
 * joins a plug-in's network address with a transport address.
 *
 *   locator-string = alias "://" [address-string] | address-string
 *   address-string = network-part "#" transport-part | plain-text
 *
 * ("://" and "#" stand for the configurator's locatorSeparator and
 * addressSeparator.) These are the pure steps of locator population: they
 * split and check the text and never touch the configurator's tables, so
 * they take text from configuration and peers and check every length
 * before use. Errors are logged under the configurator submodule.
 */
#ifndef netio_configurator_LocatorString_h
#define netio_configurator_LocatorString_h

#include <stddef.h>
#include <stdint.h>

#include "netio/common/AliasList.h"
#include "log/Export.h"

#define ORX_NETIO_CONFIGURATOR_LOCATOR_SEPARATOR_DEFAULT "://"
#define ORX_NETIO_CONFIGURATOR_ADDRESS_SEPARATOR_DEFAULT '#'
/* Longest network part of an address string. */
#define ORX_NETIO_CONFIGURATOR_NETWORK_ADDRESS_LENGTH_MAX 72

/* What an address string denotes. */
#define ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS 1 /* plain IPv4/IPv6 text */
#define ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT 2   /* plain text for the plug-ins */
#define ORX_NETIO_ADDRESS_STRING_SPLIT 3            /* network part # transport part */

ORX_EXTERN_C_BEGIN

struct ORXNetioAddressStringParts {
    int32_t form; /* ORX_NETIO_ADDRESS_STRING_ */
    /* COMPLETE_ADDRESS: the address; SPLIT with hasNetworkAddress: the
     * parsed network part. */
    int32_t hasNetworkAddress;
    uint8_t networkAddress[16];
    /* TRANSPORT_TEXT and SPLIT: the transport text inside the address
     * string (not terminated by the separator's absence: it runs to the
     * string's end). */
    const char *transportText;
};

/* Splits a locator string at the first separator (null: "://").
 * *aliasOut = aliasBuffer's text or null when there is no separator;
 * *addressOut = the text after the separator (possibly empty), or the whole
 * string without one. Refused with an ERROR: a null or empty string, an
 * empty alias, an alias above 128 characters. */
ORXDllExport int32_t ORXNetioConfigurator_splitLocatorString(const char **aliasOut, const char **addressOut,
                                                             struct ORXNetioAliasList *aliasBuffer,
                                                             const char *locatorString,
                                                             const char *separator) ORX_NOEXCEPT;

/* Classifies and checks an address string. Refused with an ERROR: an empty
 * string; with the separator, a network part above 72 characters or not
 * IPv4/IPv6 text, or an empty transport part. */
ORXDllExport int32_t ORXNetioConfigurator_parseAddressString(struct ORXNetioAddressStringParts *partsOut,
                                                             const char *addressString,
                                                             char addressSeparator) ORX_NOEXCEPT;

/* The leading 128 - |bitCount| bits from the network address and the rest
 * from the transport address (bitCount >= 0), or the trailing ones
 * (bitCount < 0). bitCount outside -128..128 is taken as the nearest limit.
 * Always 1. */
ORXDllExport int32_t ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(uint8_t *addressOut,
                                                                            const uint8_t *networkAddress,
                                                                            const uint8_t *transportAddress,
                                                                            int32_t addressBitCount) ORX_NOEXCEPT;

/* The first 12 bytes, one octal digit each: the two lowest of classId
 * (signed division), the four lowest of first, three of second, one of
 * third, two of fourth. Bytes 12-15 are not written. Always 1. */
ORXDllExport int32_t ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(uint8_t *addressOut, int32_t classId,
                                                                              uint32_t first, uint32_t second,
                                                                              uint32_t third,
                                                                              uint32_t fourth) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_configurator_LocatorString_h */
