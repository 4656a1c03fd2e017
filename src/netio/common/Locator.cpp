/* Locators, locator infos and address filters (Locator.h).
 *
 * A locator is a value record that owns only its host name; every function
 * here is pure apart from that string's allocation and the debug prints. */
#include "netio/common/Locator.h"

#include <limits.h>
#include <string.h>

#include "netio/NetioLog.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "transport/common/Address.h"
#include "transport/common/Transport.h"
#include "vrak/string/String.h"

namespace {

constexpr uint32_t LOCATOR_SUB = ORX_NETIO_SUBMODULE_MASK_COMMON;

struct KindName {
    int32_t kind;
    const char *name;
};

/* The text names of the known kinds; UDPv6 keeps "udpv6" under the legacy
 * class ids too (2 is also the legacy shared-memory id). */
constexpr KindName KIND_NAMES[] = {
    {ZEPH_TRANSPORT_CLASSID_UDPv4, "udpv4"},         {ZEPH_TRANSPORT_CLASSID_UDPv6, "udpv6"},
    {ZEPH_TRANSPORT_CLASSID_TCPV4_LAN, "tcpv4_lan"}, {ZEPH_TRANSPORT_CLASSID_TCPV4_WAN, "tcpv4_wan"},
    {ZEPH_TRANSPORT_CLASSID_TLSV4_LAN, "tlsv4_lan"}, {ZEPH_TRANSPORT_CLASSID_TLSV4_WAN, "tlsv4_wan"},
    {ZEPH_TRANSPORT_CLASSID_SHMEM, "shmem"},         {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, "udpv4_wan"},
};

template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

uint32_t addressWord(const uint8_t *address, int i)
{
    const uint8_t *w = address + 4 * i;
    return (uint32_t)w[0] | ((uint32_t)w[1] << 8) | ((uint32_t)w[2] << 16) | ((uint32_t)w[3] << 24);
}

int compareAddress(const uint8_t *a, const uint8_t *b)
{
    for (int i = 0; i < 4; ++i) {
        const int r = order(addressWord(a, i), addressWord(b, i));
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

/* The text form into buffer; numberForUnknown forces "%d://" for a kind
 * outside the table (the print). */
bool formatLocator(const struct ORXNetioLocator *locator, const char *kindName, char *buffer, size_t size,
                   bool numberForUnknown)
{
    if (buffer == nullptr || size == 0 || size > INT32_MAX) {
        return false;
    }
    const char *name = ORXNetioLocator_getKindName(locator->kind);
    int n;
    if (name == nullptr && !numberForUnknown && kindName != nullptr && kindName[0] != '\0') {
        name = kindName;
    }
    if (name != nullptr) {
        n = ORXOsapiUtility_snprintf(buffer, size, "%s://", name);
    } else {
        n = ORXOsapiUtility_snprintf(buffer, size, "%d://", locator->kind);
    }
    if (n < 0 || (size_t)n >= size) {
        return false;
    }
    size_t used = (size_t)n;
    struct ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, locator->address, sizeof(locator->address));
    if (ZEPH_Transport_Address_to_string_with_class_id(&address, buffer + used, (int32_t)(size - used),
                                                       locator->kind) == 0) {
        return false;
    }
    used += strlen(buffer + used);
    if (size - used <= 6) {
        return false;
    }
    n = ORXOsapiUtility_snprintf(buffer + used, size - used, ":%u", locator->port);
    return n >= 0 && (size_t)n < size - used;
}

} // namespace

extern "C" {

const struct ORXNetioLocatorCompareOptions ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT = {0, 0, 1, 1};

void ORXNetioLocator_initialize(struct ORXNetioLocator *locator) noexcept
{
    memset(locator, 0, sizeof(*locator));
    locator->kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

void ORXNetioLocator_finalize(struct ORXNetioLocator *locator) noexcept
{
    if (locator->hostname != nullptr) {
        ORXOsapiHeap_freeString(locator->hostname);
        locator->hostname = nullptr;
    }
}

int32_t ORXNetioLocator_copy(struct ORXNetioLocator *dst, const struct ORXNetioLocator *src) noexcept
{
    const char *const METHOD_NAME = "ORXNetioLocator_copy";
    if (dst == src) {
        return 1;
    }
    ORXNetioLocator_finalize(dst);
    *dst = *src;
    dst->hostname = nullptr;
    if (src->hostname != nullptr) {
        dst->hostname = VRAKString_nDuplicate(src->hostname, ORX_NETIO_LOCATOR_HOSTNAME_LENGTH_MAX);
        if (dst->hostname == nullptr) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, LOCATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "hostname: %.256s", src->hostname);
            return 0;
        }
    }
    return 1;
}

int ORXNetioLocator_compareWithCompareOptions(const struct ORXNetioLocator *a, const struct ORXNetioLocator *b,
                                              const struct ORXNetioLocatorCompareOptions *options) noexcept
{
    int r;
    if (options->compareHostname) {
        if (a->hostname == nullptr || b->hostname == nullptr) {
            r = order(a->hostname != nullptr ? 1 : 0, b->hostname != nullptr ? 1 : 0);
        } else {
            r = VRAKString_compare(a->hostname, b->hostname);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        if (r != 0) {
            return r;
        }
    }
    if ((r = order(a->kind, b->kind)) != 0) {
        return r;
    }
    if (options->compareAddress && (r = compareAddress(a->address, b->address)) != 0) {
        return r;
    }
    if (options->comparePort && (r = order(a->port, b->port)) != 0) {
        return r;
    }
    if (options->compareEncapsulations) {
        if ((r = order(a->encapsulationCount, b->encapsulationCount)) != 0) {
            return r;
        }
        uint32_t n = a->encapsulationCount;
        if (n > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
            n = ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if ((r = order(a->encapsulations[i], b->encapsulations[i])) != 0) {
                return r;
            }
        }
    }
    return 0;
}

int ORXNetioLocator_compare(const struct ORXNetioLocator *a, const struct ORXNetioLocator *b) noexcept
{
    return ORXNetioLocator_compareWithCompareOptions(a, b, &ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT);
}

int ORXNetioLocator_compareWithEncapsulationODT(const void *a, const void *b) noexcept
{
    static const struct ORXNetioLocatorCompareOptions OPTIONS = {1, 0, 1, 1};
    return ORXNetioLocator_compareWithCompareOptions((const struct ORXNetioLocator *)a,
                                                     (const struct ORXNetioLocator *)b, &OPTIONS);
}

int ORXNetioLocator_arrayCompare(int32_t countA, const struct ORXNetioLocator *arrayA, int32_t countB,
                                 const struct ORXNetioLocator *arrayB) noexcept
{
    if (countA != countB) {
        return order(countA, countB);
    }
    for (int32_t i = 0; i < countA; ++i) {
        const int r = ORXNetioLocator_compare(&arrayA[i], &arrayB[i]);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

void ORXNetioLocator_addEncapsulations(struct ORXNetioLocator *locator, int32_t count, const uint16_t *ids,
                                       int32_t *overflowOut) noexcept
{
    int32_t overflow = 0;
    if (locator->encapsulationCount > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
        locator->encapsulationCount = ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX;
    }
    for (int32_t i = 0; i < count && ids != nullptr; ++i) {
        bool present = false;
        for (uint32_t j = 0; j < locator->encapsulationCount; ++j) {
            present = present || locator->encapsulations[j] == ids[i];
        }
        if (present) {
            continue;
        }
        if (locator->encapsulationCount < ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
            locator->encapsulations[locator->encapsulationCount++] = ids[i];
        } else {
            overflow = 1;
        }
    }
    if (overflowOut != nullptr) {
        *overflowOut = overflow;
    }
}

const char *ORXNetioLocator_getKindName(int32_t kind) noexcept
{
    for (const KindName &k : KIND_NAMES) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return nullptr;
}

int32_t ORXNetioLocator_toString(const struct ORXNetioLocator *locator, const char *kindName, char *buffer,
                                 size_t size) noexcept
{
    return formatLocator(locator, kindName, buffer, size, false) ? 1 : 0;
}

void ORXNetioLocator_print(const struct ORXNetioLocator *locator, const char *label, int32_t indent) noexcept
{
    char text[ORX_NETIO_LOCATOR_STRING_SIZE];
    if (!formatLocator(locator, nullptr, text, sizeof(text), true)) {
        return;
    }
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXLog_plainText("%s\n", text);
    if (locator->encapsulationCount != 0) {
        const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
        VRAKString_printIndent(inner);
        ORXLog_plainText("encapsulation:");
        for (uint32_t i = 0; i < locator->encapsulationCount && i < ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX; ++i) {
            ORXLog_plainText(" %u", (unsigned)locator->encapsulations[i]);
        }
        ORXLog_plainText("\n");
    }
}

void ORXNetioLocator_printODT(const void *locator, const char *label, int32_t indent) noexcept
{
    ORXNetioLocator_print((const struct ORXNetioLocator *)locator, label, indent);
}

int ORXNetioLocatorInfo_compare(const struct ORXNetioLocatorInfo *a, const struct ORXNetioLocatorInfo *b,
                                int32_t compareAddress) noexcept
{
    const struct ORXNetioLocatorCompareOptions options = {0, 0, compareAddress != 0 ? 1 : 0, 1};
    int r = ORXNetioLocator_compareWithCompareOptions(&a->locator, &b->locator, &options);
    if (r != 0) {
        return r;
    }
    if ((r = order(a->transport_priority, b->transport_priority)) != 0) {
        return r;
    }
    return ORXNetioAliasList_compare(&a->aliasList, &b->aliasList);
}

void ORXNetioLocatorInfo_print(const struct ORXNetioLocatorInfo *info, const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXNetioLocator_print(&info->locator, "locator", 0);
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    if (info->transport_priority != 0) {
        VRAKString_printIndent(inner);
        ORXLog_plainText("transport_priority: %d\n", info->transport_priority);
    }
    if (info->aliasList.value[0] != '\0') {
        VRAKString_printIndent(inner);
        ORXLog_plainText("aliasList: %.128s\n", info->aliasList.value);
    }
}

int32_t ORXNetioAddressFilter_from(struct ORXNetioAddressFilter *filter, const uint8_t *network,
                                   int32_t bitCount) noexcept
{
    if (bitCount > 128) {
        bitCount = 128;
    } else if (bitCount < -128) {
        bitCount = -128;
    }
    const int networkBits = 128 - (bitCount < 0 ? -bitCount : bitCount);
    for (int i = 0; i < ORX_NETIO_LOCATOR_ADDRESS_LENGTH; ++i) {
        /* Bits of this byte inside the network part, counted from the side
         * the network part starts on. */
        const int from = bitCount >= 0 ? i * 8 : (15 - i) * 8;
        int inside = networkBits - from;
        inside = inside < 0 ? 0 : (inside > 8 ? 8 : inside);
        uint8_t mask;
        if (inside == 0) {
            mask = 0;
        } else if (bitCount >= 0) {
            mask = (uint8_t)(0xFFu << (8 - inside));
        } else {
            mask = (uint8_t)(0xFFu >> (8 - inside));
        }
        filter->mask[i] = mask;
        filter->address[i] = (uint8_t)(network[i] & mask);
    }
    return 1;
}

int32_t ORXNetioAddressFilter_passes(const struct ORXNetioAddressFilter *filter, const uint8_t *address) noexcept
{
    for (int i = 0; i < ORX_NETIO_LOCATOR_ADDRESS_LENGTH; ++i) {
        if ((uint8_t)(address[i] & filter->mask[i]) != filter->address[i]) {
            return 0;
        }
    }
    return 1;
}

void ORXNetioAddressFilter_print(const struct ORXNetioAddressFilter *filter, const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s:\n", label != nullptr ? label : "");
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    struct ZEPH_Transport_Address a;
    memcpy(a.network_ordered_value, filter->address, 16);
    ZEPH_Transport_Address_print(&a, "address", inner);
    memcpy(a.network_ordered_value, filter->mask, 16);
    ZEPH_Transport_Address_print(&a, "mask", inner);
}

} // extern "C"
