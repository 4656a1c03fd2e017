/* Locator strings, address strings and address arithmetic
 * (LocatorString.h). Stateless. */
#include "netio/configurator/LocatorString.h"

#include <string.h>

#include "netio/NetioLog.h"
#include "netio/common/Locator.h"
#include "transport/common/Address.h"

namespace {

// Cuts a locator string into alias and address text, classifies the address text, and merges a
// network and a transport address bit by bit. The address text the split yields is what the parser
// takes in, and the network bytes the parser yields have the form the assembling step takes. A
// refused string leaves the output pointers and parts unwritten. The address and transport texts
// point into the caller's string and the alias into the caller's buffer, so both must live as long
// as the results are used.
constexpr uint32_t LOCATOR_STRING_SUB = ORX_NETIO_SUBMODULE_MASK_CONFIGURATOR;

/* IPv4 text into the last four bytes (the rest zero), or IPv6 text. */
bool parseIpText(uint8_t *out, const char *text)
{
    uint8_t address[16] = {0};
    if (ZEPH_Transport_v4Address_from_string(text, address + 12) > 0 ||
        ZEPH_Transport_v6Address_from_string(text, address) > 0) {
        memcpy(out, address, 16);
        return true;
    }
    return false;
}

} // namespace

extern "C" {

int32_t ORXNetioConfigurator_splitLocatorString(const char **aliasOut, const char **addressOut,
                                                struct ORXNetioAliasList *aliasBuffer, const char *locatorString,
                                                const char *separator) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_splitLocatorString";
    if (locatorString == nullptr || locatorString[0] == '\0') {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                             "Locator string is empty");
        return 0;
    }
    // An empty separator has to be replaced as well as a null one: strstr finds an empty string at
    // offset 0, which would make the alias look empty.
    if (separator == nullptr || separator[0] == '\0') {
        separator = ORX_NETIO_CONFIGURATOR_LOCATOR_SEPARATOR_DEFAULT;
    }
    const char *found = strstr(locatorString, separator);
    if (found == nullptr) {
        *aliasOut = nullptr;
        *addressOut = locatorString;
        return 1;
    }
    const size_t aliasLength = (size_t)(found - locatorString);
    if (aliasLength == 0) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                             "Alias in locator string is empty: %s", locatorString);
        return 0;
    }
    // The length is checked before the copy into the fixed buffer, and the message prints no more
    // of the alias than the allowed length.
    if (aliasLength > ORX_NETIO_ALIAS_LIST_LENGTH_MAX) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Transport (%.*s) alias length (%zu) exceeds maximum allowed length %d",
                             (int)ORX_NETIO_ALIAS_LIST_LENGTH_MAX, locatorString, aliasLength,
                             (int)ORX_NETIO_ALIAS_LIST_LENGTH_MAX);
        return 0;
    }
    // The copy below brings no terminator; the zeroed rest of the buffer ends the text and also
    // wipes a longer alias from an earlier call.
    memset(aliasBuffer->value, 0, sizeof(aliasBuffer->value));
    memcpy(aliasBuffer->value, locatorString, aliasLength);
    *aliasOut = aliasBuffer->value;
    *addressOut = found + strlen(separator);
    return 1;
}

int32_t ORXNetioConfigurator_parseAddressString(struct ORXNetioAddressStringParts *partsOut, const char *addressString,
                                                char addressSeparator) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_parseAddressString";
    struct ORXNetioAddressStringParts parts;
    memset(&parts, 0, sizeof(parts));
    if (addressString == nullptr || addressString[0] == '\0') {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                             "Address string is empty");
        return 0;
    }
    // A zero separator means the string is never split. It must not reach strchr, which would find
    // the string's own terminator and report a split with an empty transport part.
    const char *separator = addressSeparator != '\0' ? strchr(addressString, addressSeparator) : nullptr;
    if (separator == nullptr) {
        if (parseIpText(parts.networkAddress, addressString)) {
            parts.form = ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS;
            parts.hasNetworkAddress = 1;
        } else {
            // Text that is no IP address is not an error at this point; it is handed on unchanged
            // as transport text.
            parts.form = ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT;
            parts.transportText = addressString;
        }
        *partsOut = parts;
        return 1;
    }
    parts.form = ORX_NETIO_ADDRESS_STRING_SPLIT;
    const size_t networkLength = (size_t)(separator - addressString);
    char network[ORX_NETIO_CONFIGURATOR_NETWORK_ADDRESS_LENGTH_MAX + 1];
    // This check has to come before the copy: the local buffer holds the longest network part plus
    // its terminator.
    if (networkLength > ORX_NETIO_CONFIGURATOR_NETWORK_ADDRESS_LENGTH_MAX) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Network address length (%zu) in address string (%s) exceeds maximum "
                             "allowed length %d",
                             networkLength, addressString, (int)ORX_NETIO_CONFIGURATOR_NETWORK_ADDRESS_LENGTH_MAX);
        return 0;
    }
    memcpy(network, addressString, networkLength);
    network[networkLength] = '\0';
    // A string that starts with the separator is accepted: hasNetworkAddress stays 0 and the
    // network bytes stay zero.
    if (networkLength > 0) {
        if (!parseIpText(parts.networkAddress, network)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME,
                                 ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "Network address is not valid (%s)", network);
            return 0;
        }
        parts.hasNetworkAddress = 1;
    }
    parts.transportText = separator + 1;
    if (parts.transportText[0] == '\0') {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_STRING_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Locators from address string: Transport address (%s), Network "
                             "address (%s) in address string (%s)",
                             parts.transportText, networkLength > 0 ? network : "null", addressString);
        return 0;
    }
    *partsOut = parts;
    return 1;
}

int32_t ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(uint8_t *addressOut, const uint8_t *networkAddress,
                                                               const uint8_t *transportAddress,
                                                               int32_t addressBitCount) noexcept
{
    /* The network part is exactly what the route filter of this bit count
     * keeps of the network address. */
    struct ORXNetioAddressFilter filter;
    ORXNetioAddressFilter_from(&filter, networkAddress, addressBitCount);
    // The bytes are gathered in a local array, so addressOut may be the same memory as either
    // input.
    uint8_t result[16];
    for (int i = 0; i < 16; ++i) {
        // Mask bits that are set take the network address, clear ones the transport address. With
        // a bit count of 32, bytes 0 to 11 come from the network address and bytes 12 to 15 from
        // the transport address.
        result[i] = (uint8_t)(filter.address[i] | (transportAddress[i] & (uint8_t)~filter.mask[i]));
    }
    memcpy(addressOut, result, 16);
    return 1;
}

int32_t ORXNetioConfiguratorUtil_generateDefaultNetworkAddress96(uint8_t *addressOut, int32_t classId, uint32_t first,
                                                                 uint32_t second, uint32_t third,
                                                                 uint32_t fourth) noexcept
{
    /* The division is signed; a negative class id would leave a negative
     * remainder, so each digit is reduced into 0..7 to stay an octal digit. */
    const auto octal = [](int64_t value) { return (uint8_t)(((value % 8) + 8) % 8); };
    // Class id 16 gives the digits 2 and 0. Class id -1 gives 0 and 7, because -1 / 8 is 0 and the
    // remainder -1 is lifted to 7.
    addressOut[0] = octal((int64_t)classId / 8);
    addressOut[1] = octal(classId);
    // The shifts run 9, 6, 3, 0, highest digit first: 668, which is 1234 in octal, fills bytes 2
    // to 5 with 1, 2, 3, 4. Bits above the lowest twelve are dropped.
    for (int i = 0; i < 4; ++i) {
        addressOut[2 + i] = (uint8_t)((first >> (3 * (3 - i))) & 7u);
    }
    for (int i = 0; i < 3; ++i) {
        addressOut[6 + i] = (uint8_t)((second >> (3 * (2 - i))) & 7u);
    }
    addressOut[9] = (uint8_t)(third & 7u);
    addressOut[10] = (uint8_t)((fourth >> 3) & 7u);
    addressOut[11] = (uint8_t)(fourth & 7u);
    return 1;
}

} // extern "C"
