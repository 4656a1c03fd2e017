/* Fuzz target: locator strings and address strings from configuration and
 * peer lists. Whatever splits must split consistently, and whatever parses
 * as an address string must classify as exactly one form. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/common/Log.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "netio/configurator/LocatorString.h"
#include "support/Fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Refusals are expected by the thousand. */
    ORXNetioLog_g_instrumentationMask = 0;
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); /* cut at the first NUL, as a C caller sees it */

    ORXNetioAliasList alias;
    const char *aliasText = nullptr;
    const char *address = nullptr;
    if (ORXNetioConfigurator_splitLocatorString(&aliasText, &address, &alias, s, nullptr) == 1) {
        if (aliasText != nullptr) {
            const size_t n = strlen(aliasText);
            if (n == 0 || n > ORX_NETIO_ALIAS_LIST_LENGTH_MAX || strncmp(aliasText, s, n) != 0 ||
                strncmp(s + n, "://", 3) != 0 || address != s + n + 3) {
                abort();
            }
            ORXNetioAliasList fromLocator;
            ORXNetioAliasList_fromLocatorString(&fromLocator, s);
            if (ORXNetioAliasList_compare(&fromLocator, &alias) != 0) {
                abort();
            }
            ORXNetioAliasList first, rest;
            (void)ORXNetioAliasList_split(&alias, &first, &rest);
            (void)ORXNetioAliasList_append(&first, address);
        } else if (address != s) {
            abort();
        }
        if (address[0] != '\0') {
            ORXNetioAddressStringParts parts;
            if (ORXNetioConfigurator_parseAddressString(&parts, address, '#') == 1) {
                ORXNetioLocator locator;
                ORXNetioLocator_initialize(&locator);
                locator.kind = 1;
                switch (parts.form) {
                case ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS:
                    if (parts.hasNetworkAddress != 1 || parts.transportText != nullptr) {
                        abort();
                    }
                    break;
                case ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT:
                    if (parts.transportText != address) {
                        abort();
                    }
                    break;
                case ORX_NETIO_ADDRESS_STRING_SPLIT:
                    if (parts.transportText == nullptr || parts.transportText[0] == '\0' ||
                        parts.transportText <= address || parts.transportText[-1] != '#') {
                        abort();
                    }
                    break;
                default:
                    abort();
                }
                uint8_t transport[16] = {0};
                ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(
                    locator.address, parts.networkAddress, transport,
                    size > 0 ? (int32_t)(int8_t)data[0] * 2 : 32);
                char out[ORX_NETIO_LOCATOR_STRING_SIZE];
                if (ORXNetioLocator_toString(&locator, nullptr, out, sizeof(out)) != 1) {
                    abort();
                }
            }
        }
    }
    return 0;
}
