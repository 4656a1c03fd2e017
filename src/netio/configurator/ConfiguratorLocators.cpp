/* Locator population of the configurator (Configurator.h): unicast locators
 * from the plug-ins' receive interfaces, locators from complete addresses
 * and transport address texts, and the address-string and locator-string
 * front ends (whose grammar LocatorString.h checks). */
#include <string.h>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/Configurator_impl.h"
#include "netio/configurator/LocatorString.h"
#include "osapi/memory/Heap.h"
#include "vrak/string/String.h"

using namespace zeph::netio::detail;

namespace {

const ORXNetioConfiguratorPopulateOptions POP_NO_OPTIONS = {0, 0, 0, 0};

/* Appends a locator of (kind, address, port) unless an equal one (default
 * options) is there. 1 appended or present; 0 when the array is full. */
enum class PopAppend { Added, Present, Full };

PopAppend popAppend(ORXNetioLocator *locators, int32_t *count, int32_t capacity, int32_t kind, const uint8_t *address,
                    uint32_t port, ORXNetioLocator **added) noexcept
{
    ORXNetioLocator candidate;
    ORXNetioLocator_initialize(&candidate);
    candidate.kind = kind;
    memcpy(candidate.address, address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
    candidate.port = port;
    for (int32_t i = 0; i < *count; ++i) {
        if (ORXNetioLocator_compare(&locators[i], &candidate) == 0) {
            return PopAppend::Present;
        }
    }
    if (*count >= capacity) {
        return PopAppend::Full;
    }
    locators[*count] = candidate;
    *added = &locators[*count];
    ++*count;
    return PopAppend::Added;
}

void popWarnExcessLocators(const char *method, const char *aliasFilter, int32_t capacity) noexcept
{
    ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, method, ORX_NETIO_LOG_CONFIGURATOR_EXCESS_LOCATORS_sd,
                    aliasFilter != nullptr ? aliasFilter : "", (int)capacity);
}

bool popSelected(const ORXNetioConfiguratorPluginTableRecordRO *record, const char *aliasFilter,
                 const char *secondAliasFilter) noexcept
{
    return ORXNetioAliasList_selects(secondAliasFilter, record->aliasList.value) &&
           ORXNetioAliasList_selects(aliasFilter, record->aliasList.value);
}

/* The route check of population: kept when a route of the table that
 * belongs to the plug-in passes the address. */
bool popAllowed(ORXNetioConfigurator *configurator, const char *table, const VRAKWeakReference &pluginWR,
                const uint8_t *address, VRAKWorker *worker) noexcept
{
    return ORXNetioConfigurator_isAddressAllowedByRoutingTable(configurator, table, &pluginWR, address, worker) != 0;
}

/* IPv4 multicast (224.0.0.0/4 in the last word after twelve zero bytes) in
 * T, unless the plug-in is of class 2; otherwise an IPv6 multicast full
 * address. */
bool popIsMulticast(const uint8_t *t, const uint8_t *full, int32_t classId) noexcept
{
    if (classId != 2) {
        bool zero = true;
        for (int i = 0; i < 12; ++i) {
            zero = zero && t[i] == 0;
        }
        if (zero && (t[12] & 0xF0) == 0xE0) {
            return true;
        }
    }
    return full[0] == 0xFF;
}

} // namespace

extern "C" {

int32_t ORXNetioConfigurator_populateUnicastLocators(struct ORXNetioConfigurator *configurator, int32_t *excessOut,
                                                     int32_t *countInOut, struct ORXNetioLocator *locators,
                                                     int32_t capacity, const char *aliasFilter, uint32_t port,
                                                     const char *secondAliasFilter, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_populateUnicastLocators";
    int32_t excess = 0;
    if (excessOut != nullptr) {
        *excessOut = 0;
    }
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    bool stop = false;
    VRAKCursor_gotoTopFnc(cursor);
    while (!stop && VRAKCursor_gotoNextFnc(cursor)) {
        const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(cursor);
        if (record == nullptr) {
            logUnreadableRecord(METHOD_NAME, ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
            ok = 0;
            break;
        }
        if (!popSelected(record, aliasFilter, secondAliasFilter)) {
            continue;
        }
        ZEPH_Transport_Plugin *plugin = pluginAt(cursor);
        ZEPH_Transport_Interface interfaces[ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY];
        int32_t overflow = 0;
        int32_t interfaceCount = 0;
        if (!ZEPH_Transport_Plugin_getReceiveInterfaces(plugin, &overflow, &interfaceCount, interfaces,
                                                        ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY)) {
            continue;
        }
        if (overflow) {
            ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME,
                            ORX_NETIO_LOG_CONFIGURATOR_EXCESS_INTERFACES_sd, aliasFilter != nullptr ? aliasFilter : "",
                            (int)ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY);
            excess = 1;
        }
        if (interfaceCount > ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY) {
            interfaceCount = ORX_NETIO_CONFIGURATOR_INTERFACE_CAPACITY;
        }
        VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!VRAKCursor_getWeakReference(cursor, nullptr, &pluginWR)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "plugin WR");
            ok = 0;
            break;
        }
        for (int32_t i = 0; i < interfaceCount; ++i) {
            uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
            ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(address, record->networkAddress,
                                                                   interfaces[i].address.network_ordered_value,
                                                                   plugin->property->address_bit_count);
            ZEPH_Transport_Address full;
            memcpy(full.network_ordered_value, address, sizeof(full.network_ordered_value));
            if (!ZEPH_Transport_Plugin_isValidEntryPort(plugin, &full, port)) {
                continue;
            }
            if (!popAllowed(configurator, ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME, pluginWR, address,
                            worker)) {
                continue;
            }
            ORXNetioLocator *added = nullptr;
            if (popAppend(locators, countInOut, capacity, plugin->property->classid, address, port, &added) ==
                PopAppend::Full) {
                popWarnExcessLocators(METHOD_NAME, aliasFilter, capacity);
                excess = 1;
                stop = true;
                break;
            }
        }
    }
    VRAKCursor_finish(cursor);
    if (excessOut != nullptr) {
        *excessOut = excess;
    }
    return ok;
}

int32_t ORXNetioConfigurator_populateLocators(struct ORXNetioConfigurator *configurator, int32_t *excessOut,
                                              int32_t *countInOut, struct ORXNetioLocator *locators, int32_t capacity,
                                              const uint8_t *networkAddress, const char *transportAddressText,
                                              uint32_t port, const char *aliasFilter, const char *secondAliasFilter,
                                              const struct ORXNetioConfiguratorPopulateOptions *options,
                                              struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_populateLocators";
    int32_t excess = 0;
    if (excessOut != nullptr) {
        *excessOut = 0;
    }
    if (options == nullptr) {
        options = &POP_NO_OPTIONS;
    }
    if (networkAddress == nullptr && transportAddressText == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    bool stop = false;
    VRAKCursor_gotoTopFnc(cursor);
    while (!stop && VRAKCursor_gotoNextFnc(cursor)) {
        const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(cursor);
        if (record == nullptr) {
            logUnreadableRecord(METHOD_NAME, ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
            ok = 0;
            break;
        }
        if (!popSelected(record, aliasFilter, secondAliasFilter)) {
            continue;
        }
        ZEPH_Transport_Plugin *plugin = pluginAt(cursor);
        VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!VRAKCursor_getWeakReference(cursor, nullptr, &pluginWR)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "plugin WR");
            ok = 0;
            break;
        }
        const int32_t classId = plugin->property->classid;
        uint8_t full[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
        ZEPH_Transport_Address transport;
        memset(&transport, 0, sizeof(transport));
        bool fromHostname = false;
        if (transportAddressText != nullptr) {
            const int32_t kind = ZEPH_Transport_Plugin_stringToAddress(plugin, &transport, transportAddressText);
            if (kind == 0) {
                ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_BAD_STRING_FORMAT_ss,
                                record->aliasList.value, transportAddressText);
                continue;
            }
            if (kind == 2) {
                ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, CONFIGURATOR_SUB, METHOD_NAME,
                                ORX_NETIO_LOG_CONFIGURATOR_RESOLVE_HOSTNAME_PLUGIN_ss, transportAddressText,
                                record->aliasList.value);
                memset(&transport, 0, sizeof(transport));
            }
            fromHostname = kind == 2 || kind == 3;
            ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(
                full, networkAddress != nullptr ? networkAddress : record->networkAddress,
                transport.network_ordered_value, plugin->property->address_bit_count);
        } else {
            memcpy(full, networkAddress, sizeof(full));
        }
        const uint8_t *t = transportAddressText != nullptr ? transport.network_ordered_value : full;
        const bool multicast = popIsMulticast(t, full, classId);
        if (options->checkEntryportRoutes &&
            !popAllowed(configurator, ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME, pluginWR, full, worker)) {
            continue;
        }
        if (options->checkDestinationRoutes &&
            !popAllowed(configurator, ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, pluginWR, full, worker)) {
            continue;
        }
        if (multicast ? ZEPH_Transport_Plugin_multicastAvailable(plugin) == 0 : options->multicastOnly != 0) {
            continue;
        }
        ORXNetioLocator *added = nullptr;
        switch (popAppend(locators, countInOut, capacity, classId, full, port, &added)) {
        case PopAppend::Full:
            popWarnExcessLocators(METHOD_NAME, aliasFilter, capacity);
            excess = 1;
            stop = true;
            break;
        case PopAppend::Present: break;
        case PopAppend::Added:
            if (options->keepHostname && fromHostname) {
                added->hostname = VRAKString_nDuplicate(transportAddressText, ORX_NETIO_LOCATOR_HOSTNAME_LENGTH_MAX);
                if (added->hostname == nullptr) {
                    ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME,
                                    ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                    (int)strnlen(transportAddressText, ORX_NETIO_LOCATOR_HOSTNAME_LENGTH_MAX));
                    ORXNetioLocator_initialize(added);
                    --*countInOut;
                    ok = 0;
                    stop = true;
                }
            }
            break;
        }
    }
    VRAKCursor_finish(cursor);
    if (excessOut != nullptr) {
        *excessOut = excess;
    }
    return ok;
}

int32_t ORXNetioConfigurator_populateLocatorsFromAddressString(
    struct ORXNetioConfigurator *configurator, int32_t *excessOut, int32_t *countInOut,
    struct ORXNetioLocator *locators, int32_t capacity, const char *addressString, uint32_t port,
    const char *aliasFilter, const char *secondAliasFilter, const struct ORXNetioConfiguratorPopulateOptions *options,
    struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_populateLocatorsFromAddressString";
    int32_t excess = 0;
    if (excessOut == nullptr) {
        excessOut = &excess;
    }
    *excessOut = 0;
    ORXNetioAddressStringParts parts;
    if (!ORXNetioConfigurator_parseAddressString(&parts, addressString, configurator->property.addressSeparator)) {
        return 0;
    }
    const uint8_t *network = parts.hasNetworkAddress ? parts.networkAddress : nullptr;
    if (!ORXNetioConfigurator_populateLocators(configurator, excessOut, countInOut, locators, capacity, network,
                                               parts.transportText, port, aliasFilter, secondAliasFilter, options,
                                               worker)) {
        if (parts.form == ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Locators from address string: Transport address (null), "
                                 "Network address (%s) in address string (%s)",
                                 addressString, addressString);
        } else if (parts.form == ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Locators from address string: Transport address (%s), "
                                 "Network address (%s) in address string (%s)",
                                 addressString, addressString, addressString);
        } else {
            const size_t networkLength = (size_t)(parts.transportText - 1 - addressString);
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Locators from address string: Transport address (%s), "
                                 "Network address (%.*s) in address string (%s)",
                                 parts.transportText, networkLength > 0 ? (int)networkLength : 4,
                                 networkLength > 0 ? addressString : "null", addressString);
        }
        return 0;
    }
    if (*excessOut) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_IGNORE_TEMPLATE,
                             "Excess locators, address string \"%s\" resulted in more locators "
                             "than the provided capacity(%d)",
                             addressString, (int)capacity);
    }
    return 1;
}

int32_t ORXNetioConfigurator_populateLocatorsFromLocatorString(
    struct ORXNetioConfigurator *configurator, int32_t *excessOut, int32_t *countInOut,
    struct ORXNetioLocator *locators, int32_t capacity, const char *locatorString, uint32_t port,
    const char *aliasFilter, const struct ORXNetioConfiguratorPopulateOptions *options,
    struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_populateLocatorsFromLocatorString";
    int32_t excess = 0;
    if (excessOut == nullptr) {
        excessOut = &excess;
    }
    *excessOut = 0;
    if (options == nullptr) {
        options = &POP_NO_OPTIONS;
    }
    ORXNetioAliasList aliasBuffer;
    const char *alias = nullptr;
    const char *address = nullptr;
    if (!ORXNetioConfigurator_splitLocatorString(&alias, &address, &aliasBuffer, locatorString,
                                                 configurator->property.locatorSeparator)) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Alias and address from locator string (%s)",
                             locatorString != nullptr ? locatorString : "(null)");
        return 0;
    }
    if (alias != nullptr) {
        aliasFilter = alias;
    }
    if (address[0] != '\0') {
        if (!ORXNetioConfigurator_populateLocatorsFromAddressString(configurator, excessOut, countInOut, locators,
                                                                    capacity, address, port, aliasFilter, "", options,
                                                                    worker)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME,
                                 ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                 "Locator string address is not formatted correctly (%s)", locatorString);
            return 0;
        }
    } else if (!options->multicastOnly) {
        if (!ORXNetioConfigurator_populateUnicastLocators(configurator, excessOut, countInOut, locators, capacity,
                                                          aliasFilter, port, "", worker)) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME,
                                 ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                 "Locator string alias is not formatted correctly (%s)", locatorString);
            return 0;
        }
    }
    if (*excessOut) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_IGNORE_TEMPLATE,
                             "Locator string \"%s\" resulted in more locators than the provided "
                             "capacity(%d), ignoring the excess locators",
                             locatorString, (int)capacity);
    }
    return 1;
}

} // extern "C"
