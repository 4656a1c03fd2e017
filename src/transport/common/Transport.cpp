/* Common operations of the plug-in interface: the property block's copy,
 * finalize and verify, class-id parsing, and the compare and print of
 * plug-ins. Nothing here keeps state; a property block owns its four
 * interface lists and its thread-name prefix (heap arrays of heap strings). */
#include "transport/common/Transport.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "vrak/string/String.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"

namespace {

constexpr uint32_t TRANSPORT_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON;

struct ClassIdName {
    const char *name;
    int32_t value;
};

const ClassIdName CLASS_ID_NAMES[] = {
    {"ZEPH_TRANSPORT_CLASSID_INVALID", ZEPH_TRANSPORT_CLASSID_INVALID},
    {"ZEPH_TRANSPORT_CLASSID_ANY", ZEPH_TRANSPORT_CLASSID_ANY},
    {"ZEPH_TRANSPORT_CLASSID_UDPv4", ZEPH_TRANSPORT_CLASSID_UDPv4},
    {"ZEPH_TRANSPORT_CLASSID_UDPv4_WAN", ZEPH_TRANSPORT_CLASSID_UDPv4_WAN},
    {"ZEPH_TRANSPORT_CLASSID_SHMEM", ZEPH_TRANSPORT_CLASSID_SHMEM},
    {"ZEPH_TRANSPORT_CLASSID_SHMEM_510", ZEPH_TRANSPORT_CLASSID_SHMEM_510},
    {"ZEPH_TRANSPORT_CLASSID_INTRA", ZEPH_TRANSPORT_CLASSID_INTRA},
    {"ZEPH_TRANSPORT_CLASSID_UDPv6", ZEPH_TRANSPORT_CLASSID_UDPv6},
    {"ZEPH_TRANSPORT_CLASSID_UDPv6_510", ZEPH_TRANSPORT_CLASSID_UDPv6_510},
    {"ZEPH_TRANSPORT_CLASSID_TCPV4_WAN", ZEPH_TRANSPORT_CLASSID_TCPV4_WAN},
    {"ZEPH_TRANSPORT_CLASSID_TCPV4_LAN", ZEPH_TRANSPORT_CLASSID_TCPV4_LAN},
    {"ZEPH_TRANSPORT_CLASSID_TLSV4_LAN", ZEPH_TRANSPORT_CLASSID_TLSV4_LAN},
    {"ZEPH_TRANSPORT_CLASSID_TLSV4_WAN", ZEPH_TRANSPORT_CLASSID_TLSV4_WAN},
    {"ZEPH_TRANSPORT_CLASSID_PCIE", ZEPH_TRANSPORT_CLASSID_PCIE},
    {"ZEPH_TRANSPORT_CLASSID_ITP", ZEPH_TRANSPORT_CLASSID_ITP},
};

const char *const COMMON_PROPERTY_NAMES[] = {
    "parent.classid",
    "parent.address_bit_count",
    "parent.properties_bitmap",
    "parent.gather_send_buffer_count_max",
    "parent.message_size_max",
    "parent.allow_interfaces",
    "parent.allow_interfaces_list",
    "parent.deny_interfaces",
    "parent.deny_interfaces_list",
    "parent.domain_participant_ptr",
    "parent.allow_multicast_interfaces",
    "parent.allow_multicast_interfaces_list",
    "parent.deny_multicast_interfaces",
    "parent.deny_multicast_interfaces_list",
    "library",
    "create_function",
    "create_function_ptr",
    "aliases",
    "network_address",
    "prefix",
    "thread_name_prefix",
    "",
};

/* The four interface lists of a block, as (list, length) member pairs. */
struct ListField {
    char **ZEPH_Transport_Property::*list;
    int32_t ZEPH_Transport_Property::*length;
};

const ListField LIST_FIELDS[] = {
    {&ZEPH_Transport_Property::allow_interfaces_list, &ZEPH_Transport_Property::allow_interfaces_list_length},
    {&ZEPH_Transport_Property::deny_interfaces_list, &ZEPH_Transport_Property::deny_interfaces_list_length},
    {&ZEPH_Transport_Property::allow_multicast_interfaces_list,
     &ZEPH_Transport_Property::allow_multicast_interfaces_list_length},
    {&ZEPH_Transport_Property::deny_multicast_interfaces_list,
     &ZEPH_Transport_Property::deny_multicast_interfaces_list_length},
};

/* A fresh array of `length` duplicated strings into *out. On failure *out
 * holds what was made so far (null entries after it), or stays null. */
bool copyList(char ***out, char *const *source, int32_t length) noexcept
{
    if (length < 0) {
        return false;
    }
    if (length == 0) {
        /* A present but empty list stays present. */
        return ORXOsapiHeap_allocateArray(out, 1, char *) != 0;
    }
    if (!ORXOsapiHeap_allocateArray(out, length, char *)) {
        return false;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (source[i] == nullptr) {
            return false;
        }
        (*out)[i] = ORXOsapiUtility_strDuplicate(source[i]);
        if ((*out)[i] == nullptr) {
            return false;
        }
    }
    return true;
}

void printHead(const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: \n", label);
    } else {
        ORXLog_plainText("\n");
    }
}

} // namespace

extern "C" {

int32_t ZEPH_Transport_Property_copy(struct ZEPH_Transport_Property *destination,
                                     const struct ZEPH_Transport_Property *source) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Property_copy";
    if (destination == nullptr || source == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                              "copy property failed");
        return 0;
    }
    if (destination == source) {
        return 1;
    }
    *destination = *source;
    /* The destination must never hold a pointer of the source: a failed
     * copy is finalized by the caller, which would free the source's lists. */
    for (const ListField &f : LIST_FIELDS) {
        destination->*f.list = nullptr;
    }
    destination->thread_name_prefix = nullptr;

    bool ok = true;
    for (const ListField &f : LIST_FIELDS) {
        if (source->*f.list == nullptr) {
            continue;
        }
        if (!copyList(&(destination->*f.list), source->*f.list, source->*f.length)) {
            ok = false;
            break;
        }
    }
    if (ok && source->thread_name_prefix != nullptr) {
        destination->thread_name_prefix = ORXOsapiUtility_strDuplicate(source->thread_name_prefix);
        ok = destination->thread_name_prefix != nullptr;
    }
    if (!ok) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                              "copy property failed");
        return 0;
    }
    return 1;
}

void ZEPH_Transport_Property_finalize_interface_list(char ***list, int32_t *length) noexcept
{
    if (list == nullptr) {
        return;
    }
    if (*list != nullptr) {
        const int32_t n = length != nullptr ? *length : 0;
        for (int32_t i = 0; i < n; ++i) {
            if ((*list)[i] != nullptr) {
                ORXOsapiHeap_freeString((*list)[i]);
            }
        }
        ORXOsapiHeap_freeArray(*list);
        *list = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
}

void ZEPH_Transport_Property_finalize(struct ZEPH_Transport_Property *property) noexcept
{
    if (property == nullptr) {
        return;
    }
    for (const ListField &f : LIST_FIELDS) {
        ZEPH_Transport_Property_finalize_interface_list(&(property->*f.list), &(property->*f.length));
    }
    if (property->thread_name_prefix != nullptr) {
        ORXOsapiHeap_freeString(property->thread_name_prefix);
        property->thread_name_prefix = nullptr;
    }
    property->domain_participant_ptr = nullptr;
}

int32_t ZEPH_Transport_Property_verify(const struct ZEPH_Transport_Property *property) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Property_verify";
    if (property == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_s,
                              "property");
        return 0;
    }
    int32_t ok = 1;
    if (property->classid == ZEPH_TRANSPORT_CLASSID_INVALID) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "invalid classid");
        ok = 0;
    }
    if (property->gather_send_buffer_count_max < ZEPH_TRANSPORT_PROPERTY_GATHER_SEND_BUFFER_COUNT_MIN) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, TRANSPORT_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_GATHER_SEND_BUFFER_COUNT_MAX_sdd, METHOD_NAME,
                              property->gather_send_buffer_count_max,
                              ZEPH_TRANSPORT_PROPERTY_GATHER_SEND_BUFFER_COUNT_MIN);
        ok = 0;
    }
    if (property->address_bit_count < ZEPH_TRANSPORT_PROPERTY_ADDRESS_BIT_COUNT_MIN ||
        property->address_bit_count > ZEPH_TRANSPORT_PROPERTY_ADDRESS_BIT_COUNT_MAX) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_INVALID_s,
                              "address_bit_count");
        ok = 0;
    }
    if (property->max_interface_count == 0 ||
        property->max_interface_count < ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_MAX_INTERFACE_COUNT_RANGE_sd, METHOD_NAME,
                              property->max_interface_count);
        ok = 0;
    }
    if (property->max_interface_count > 0 && property->allow_interfaces_list_length == 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_INCONSISTENT_PROPERTY_s,
                              "max_interface_count cannot be set to a value other than unlimited (-1) without also "
                              "defining the transport property allow_interfaces_list. Allowing a finite "
                              "max_interface_count without specifying the allow_interfaces_list could lead to "
                              "undefined behavior and potential communication issues, since the order in which the "
                              "interfaces is reported by the OS is platform-specific. \n");
        ok = 0;
    }
    return ok;
}

const char *const *ZEPH_Transport_Property_get_common_properties(void) noexcept { return COMMON_PROPERTY_NAMES; }

int32_t ZEPH_Transport_parse_transport_class_id(const char *text, int32_t *classIdOut) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_parse_transport_class_id";
    if (text == nullptr || classIdOut == nullptr) {
        return 0;
    }
    for (const ClassIdName &entry : CLASS_ID_NAMES) {
        if (strcmp(text, entry.name) == 0) {
            *classIdOut = entry.value;
            return 1;
        }
    }
    const char *end = nullptr;
    int32_t value = 0;
    if (text[0] != '\0' && ORXOsapiUtility_strtolWithBase(text, &end, &value, 0, 0) && end != nullptr && *end == '\0') {
        *classIdOut = value;
        return 1;
    }
    ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_PARSER_FAILURE_ss,
                          "parent.classid", text);
    return 0;
}

int ZEPH_Transport_Plugin_compare(const void *a, const void *b) noexcept
{
    if (a == nullptr) {
        return b != nullptr ? -1 : 0;
    }
    if (b == nullptr) {
        return 1;
    }
    const struct ZEPH_Transport_Plugin *pa = *static_cast<struct ZEPH_Transport_Plugin *const *>(a);
    const struct ZEPH_Transport_Plugin *pb = *static_cast<struct ZEPH_Transport_Plugin *const *>(b);
    if (pa == nullptr) {
        return pb != nullptr ? -1 : 0;
    }
    if (pb == nullptr) {
        return 1;
    }
    const struct ZEPH_Transport_Property *qa = pa->property;
    const struct ZEPH_Transport_Property *qb = pb->property;
    if (qa == nullptr) {
        return qb != nullptr ? -1 : 0;
    }
    if (qb == nullptr) {
        return 1;
    }
    if (qa->classid != qb->classid) {
        /* 32-bit wrapping difference, as the table's key order has it. */
        return (int32_t)((uint32_t)qa->classid - (uint32_t)qb->classid);
    }
    if (pa == pb) {
        return 0;
    }
    return (uintptr_t)pa < (uintptr_t)pb ? -1 : 1;
}

void ZEPH_Transport_Plugin_print(struct ZEPH_Transport_Plugin *const *plugin, const char *label,
                                 int32_t indent) noexcept
{
    printHead(label, indent);
    VRAKString_printIndent(indent + 1);
    const int32_t classId = plugin != nullptr && *plugin != nullptr && (*plugin)->property != nullptr
                                ? (*plugin)->property->classid
                                : ZEPH_TRANSPORT_CLASSID_INVALID;
    ORXLog_plainText("transport classid: %d\n", classId);
}

void ZEPH_Transport_Interface_print(const struct ZEPH_Transport_Interface *iface, const char *label,
                                    int32_t indent) noexcept
{
    if (iface == nullptr) {
        return;
    }
    printHead(label, indent);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("transport classid: %d\n", iface->transport_classid);
    ZEPH_Transport_Address_print(&iface->address, "address", indent + 1);
}

} // extern "C"
