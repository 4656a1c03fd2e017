/* IP interface query and selection for the UDP transports. Pure functions
 * over caller-owned arrays; the only state touched is the plug-in's
 * multicastInterfaceAvailable word, written by the selection. */
#include "transport/udp/IpTransport.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/socket/InterfaceTracker.h"
#include "osapi/socket/Interfaces.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Stdio.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/socketutil/SocketUtil.h"
#include "vrak/string/String.h"

namespace {

// Submodule under which nearly all logging here is filed; addressText uses SUB_COMMON instead.
constexpr uint32_t IP_TRANSPORT_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
constexpr uint32_t SUB_COMMON = ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON;
/* Room of the two sides of "::" (19 characters and the terminator). */
constexpr size_t SIDE_SIZE = 20;
// The filling loop for "::" counts up to this number of groups. A text without "::" is not checked
// against it.
constexpr int GROUP_COUNT = 8;
constexpr int GROUP_WIDTH = 4;
// One byte less than the name field, which leaves room for the terminator that the query writes
// after a cut name.
constexpr size_t NAME_LENGTH_MAX = ZEPH_TRANSPORT_IP_INTERFACE_NAME_SIZE - 1;

// One row ties a transport class id to the address family used for its interfaces and to the text
// used in messages.
struct ClassEntry {
    int32_t classId;
    int32_t family;
    const char *name;
};

// Searched from the top by class id. Two UDPv6 ids share the name "udpv6", so a name can't be
// turned back into one id.
const ClassEntry CLASS_TABLE[] = {
    {ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "udpv4"},
    {ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "udpv4_wan"},
    {ZEPH_TRANSPORT_CLASSID_UDPv6, ZEPH_TRANSPORT_IP_FAMILY_IPV6, "udpv6"},
    {ZEPH_TRANSPORT_CLASSID_UDPv6_510, ZEPH_TRANSPORT_IP_FAMILY_IPV6, "udpv6"},
    {ZEPH_TRANSPORT_CLASSID_TCPV4_LAN, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "tcpv4_lan"},
    {ZEPH_TRANSPORT_CLASSID_TCPV4_WAN, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "tcpv4_wan"},
    {ZEPH_TRANSPORT_CLASSID_TLSV4_LAN, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "tlsv4_lan"},
    {ZEPH_TRANSPORT_CLASSID_TLSV4_WAN, ZEPH_TRANSPORT_IP_FAMILY_IPV4, "tlsv4_wan"},
};

// Returns a pointer into the static table, so the caller has nothing to free. A null plugin, a
// null property and an unknown class id all give nullptr, which callers have to test before they
// read the family or name.
const ClassEntry *classEntry(const struct ZEPH_Transport_Plugin *plugin) noexcept
{
    if (plugin == nullptr || plugin->property == nullptr) {
        return nullptr;
    }
    for (const ClassEntry &e : CLASS_TABLE) {
        if (e.classId == plugin->property->classid) {
            return &e;
        }
    }
    return nullptr;
}

/* Appends text to out (capacity size, terminator included). */
bool append(char *out, size_t size, const char *text) noexcept
{
    // out must already hold a terminated string. On lack of room it is left unchanged: with size
    // 20, 18 characters used and 2 to add, 18 + 2 + 1 = 21 is too many. The copy of more + 1 bytes
    // brings the new terminator along.
    const size_t used = strlen(out);
    const size_t more = strlen(text);
    if (used + more + 1 > size) {
        return false;
    }
    memcpy(out + used, text, more + 1);
    return true;
}

// Wraps the character in a string so that the room check stays in one place, in append.
bool appendChar(char *out, size_t size, char c) noexcept
{
    const char text[2] = {c, '\0'};
    return append(out, size, text);
}

/* Logs one expansion failure; format holds up to two %s, filled from a
 * and b (unused ones are ignored). */
bool expandFailure(const struct ORXLogMessage *tmpl, const char *format, const char *a = "",
                   const char *b = "") noexcept
{
    // Logged under the name of the public function, because appendGroup reports through here too.
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, "ZEPH_Transport_IP_expandIPv6Address",
                               tmpl, format, a, b);
    // The constant false lets a caller log and leave in a single return statement; in the function
    // that returns int32_t it becomes 0.
    return false;
}

/* Writes one group of the full address into out, padded to four. */
bool appendGroup(char *out, const char *group, size_t length, bool wildcards) noexcept
{
    // out arrives as a plain pointer, so sizeof can't give its room. The caller's buffer must have
    // exactly this capacity for the checks in append to hold.
    constexpr size_t OUT = ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE;
    char token[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE];
    // group points into a longer text and isn't terminated at length, hence the copy into token.
    // The shortened copy in this branch serves the message; nothing is added to out.
    if (length >= sizeof(token)) {
        memcpy(token, group, sizeof(token) - 1);
        token[sizeof(token) - 1] = '\0';
        return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "token (%s) into temporal buffer", token);
    }
    memcpy(token, group, length);
    token[length] = '\0';
    // The test comes before the subtraction because size_t would wrap for a group longer than
    // four. Such a group gets no padding and is copied whole.
    const size_t missing = length < (size_t)GROUP_WIDTH ? (size_t)GROUP_WIDTH - length : 0;
    // A leading '*' is widened to the left, so "*1" becomes "***1" and a lone "*" becomes "****".
    // The length test keeps an empty group out of this branch and, further down, keeps
    // token[length - 1] inside the array.
    if (wildcards && length > 0 && token[0] == '*') {
        for (size_t i = 0; i < missing; ++i) {
            if (!appendChar(out, OUT, '*')) {
                return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'*' into temporal buffer");
            }
        }
        if (!append(out, OUT, token)) {
            return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "token (%s) into temporal buffer", token);
        }
        return true;
    }
    // A trailing '*' is widened to the right: "1*" becomes "1***". This has to follow the test for
    // a leading '*', which already covers the lone "*".
    if (wildcards && length > 0 && token[length - 1] == '*') {
        if (!append(out, OUT, token)) {
            return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "token (%s) into temporal buffer", token);
        }
        for (size_t i = 0; i < missing; ++i) {
            if (!appendChar(out, OUT, '*')) {
                return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'*' into temporal buffer");
            }
        }
        return true;
    }
    // Plain groups are padded with zeros on the left: "db8" becomes "0db8" and an empty group
    // "0000". A '*' in the middle, or one met while wildcards is false, is treated as an ordinary
    // character here.
    for (size_t i = 0; i < missing; ++i) {
        if (!appendChar(out, OUT, '0')) {
            return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'0' into temporal buffer");
        }
    }
    if (!append(out, OUT, token)) {
        return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "token (%s) into temporal buffer", token);
    }
    return true;
}

/* The interface address in the text form of the family (IPv4 dotted, IPv6
 * eight full upper-case groups). */
bool addressText(char *out, int32_t size, const struct ZEPH_Transport_Address *address, int32_t family) noexcept
{
    // An unknown family leaves out untouched. Callers that ignore the result therefore set their
    // buffer to an empty string first.
    switch (family) {
    case ZEPH_TRANSPORT_IP_FAMILY_IPV4: return ZEPH_Transport_v4Address_to_string(address, out, size) != 0;
    case ZEPH_TRANSPORT_IP_FAMILY_IPV6: return ZEPH_Transport_v6Address_to_string(address, out, size) != 0;
    default:
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, SUB_COMMON, nullptr, __func__, ORX_LOG_ANY_s, "family not supported");
        return false;
    }
}

/* Address text, else the name (when given and not empty), in the list. */
bool inList(uint16_t *position, const char *text, const char *name, char *const *list, int32_t length,
            int32_t family) noexcept
{
    // The address is tried before the name. The second call resets *position and stores its own
    // hit, so the position belongs to whichever of the two matched.
    if (ZEPH_Transport_IP_isAddressContainedInList(position, text, list, length, family)) {
        return true;
    }
    // The name goes through the same matching as an address. For IPv6 it is expanded as if it were
    // a group: "lo" becomes "00lo", and since a list entry "lo" is widened the same way, the two
    // still compare equal.
    return name != nullptr && name[0] != '\0' &&
           ZEPH_Transport_IP_isAddressContainedInList(position, name, list, length, family);
}

// Judges by the address bytes and not by the flags. An IPv4 address sits in the last four of the
// 16 bytes, so byte 12 is its first octet and all of 127.x.x.x counts. Other families take the
// IPv6 test, which accepts ::1 alone; an all-zero address fails it at the last byte.
bool isLoopback(const ZEPH_Transport_IP_Interface_t &iface, int32_t family) noexcept
{
    const unsigned char *b = iface.address.network_ordered_value;
    if (family == ZEPH_TRANSPORT_IP_FAMILY_IPV4) {
        return b[12] == 127;
    }
    for (int i = 0; i < 15; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return b[15] == 1;
}

void logSkipped(const ZEPH_Transport_IP_Interface_t &iface, int32_t family) noexcept
{
    // Starts empty because the result of addressText is ignored: with an unsupported family the
    // message then shows the name with an empty address.
    char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE] = "";
    addressText(text, sizeof(text), &iface.address, family);
    ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, IP_TRANSPORT_SUB, nullptr, "ZEPH_Transport_IP_selectValidInterfaces",
                          ZEPH_TRANSPORT_LOG_UDP_SKIPED_INTERFACE_ss, iface.name, text);
}

// True as soon as one bit of flag is set in the interface flags.
bool hasFlag(const ZEPH_Transport_IP_Interface_t &iface, uint32_t flag) noexcept { return (iface.flags & flag) != 0; }

} // namespace

extern "C" {

// Gives ZEPH_TRANSPORT_IP_FAMILY_NONE without logging when the plugin has no row in the table. The
// failure shows up later, in the functions that switch on the family.
int32_t ZEPH_Transport_IP_get_family(const struct ZEPH_Transport_Plugin *plugin) noexcept
{
    const ClassEntry *e = classEntry(plugin);
    return e != nullptr ? e->family : ZEPH_TRANSPORT_IP_FAMILY_NONE;
}

// Unlike the family lookup, this logs an error for an unknown plugin and returns nullptr. The
// returned text is static and must not be freed.
const char *ZEPH_Transport_IP_get_class_name(const struct ZEPH_Transport_Plugin *plugin) noexcept
{
    const ClassEntry *e = classEntry(plugin);
    if (e == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, __func__, ORX_LOG_ANY_FAILURE_s,
                              "family parameter not valid");
        return nullptr;
    }
    return e->name;
}

// Brings an address or a list pattern to padded groups so that two texts can be compared character
// by character. "fe80::1" becomes "fe80:0000:0000:0000:0000:0000:0000:0001"; the case of letters
// is kept. out needs room for ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE bytes and is written on
// success alone.
int32_t ZEPH_Transport_IP_expandIPv6Address(char *out, void *, const char *text, int32_t allowWildcards) noexcept
{
    if (out == nullptr || text == nullptr) {
        return 0;
    }
    char full[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE];
    const char *shorthand = strstr(text, "::");
    if (shorthand != nullptr) {
        char left[SIDE_SIZE];
        char right[SIDE_SIZE];
        int groups = 0;
        /* The groups before "::", each with its ':'; a text that begins with
         * "::" has one empty group there. */
        const size_t leftLength = (size_t)(shorthand - text) + 1;
        // Equality is refused as well, since the terminator needs a byte of its own.
        if (leftLength >= SIDE_SIZE) {
            return expandFailure(ORX_LOG_FAILED_TO_COPY_TEMPLATE, "left_side part of address (%s) into temporal buffer",
                                 text);
        }
        memcpy(left, text, leftLength);
        left[leftLength] = '\0';
        // On this side a group is closed by its ':', so counting colons counts groups: "fe80:" has
        // one. For "::1" the side is just ":", which counts as one empty group and is padded to
        // "0000" later.
        for (const char *p = left; *p != '\0'; ++p) {
            groups += *p == ':' ? 1 : 0;
        }
        // Skips both colons. The first of them has already been kept at the end of left, so
        // joining the two sides needs no separator.
        const char *rest = shorthand + 2;
        if (strlen(rest) >= SIDE_SIZE) {
            return expandFailure(ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "right_side part of address (%s) into temporal buffer", text);
        }
        strcpy(right, rest);
        // The last group on this side has no ':' after it, so a non-empty side has one group more
        // than colons: "a:b" gives 2.
        int rightGroups = 0;
        if (right[0] != '\0') {
            rightGroups = 1;
            for (const char *p = right; *p != '\0'; ++p) {
                rightGroups += *p == ':' ? 1 : 0;
            }
        }
        if (rightGroups == 0) {
            return expandFailure(ORX_LOG_FAILED_TO_GET_TEMPLATE, "Token count of %s with ':' separator.", right);
        }
        // For "fe80::1" there is one group on either side, so "0:" is added six times to reach
        // eight. The filling goes into left and shares its room with the text before "::". With
        // eight or more groups present nothing is added.
        while (groups + rightGroups < GROUP_COUNT) {
            if (!append(left, sizeof(left), "0:")) {
                return expandFailure(ORX_LOG_FAILED_TO_COPY_TEMPLATE, "0: into temporal buffer");
            }
            ++groups;
        }
        if (ORXOsapiUtility_snprintf(full, sizeof(full), "%s%s", left, right) < 0) {
            return expandFailure(ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Concatenate '%s' and '%s' into temporal buffer",
                                 left, right);
        }
    } else {
        // The number of groups isn't checked here, which lets an interface name such as "eth0"
        // pass through unchanged.
        if (strlen(text) >= sizeof(full)) {
            return expandFailure(ORX_LOG_FAILED_TO_COPY_TEMPLATE, "address (%s) into full_address buffer", text);
        }
        strcpy(full, text);
    }
    // Built in a separate buffer so that a failure halfway leaves the caller's out as it was.
    char result[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE] = "";
    const char *group = full;
    for (;;) {
        const char *colon = strchr(group, ':');
        // A group ends at the next ':' or at the end of the text. A text that ends in ':'
        // therefore yields one more, empty group, which becomes "0000".
        const size_t length = colon != nullptr ? (size_t)(colon - group) : strlen(group);
        if (!appendGroup(result, group, length, allowWildcards != 0)) {
            return 0;
        }
        if (colon == nullptr) {
            break;
        }
        if (!appendChar(result, sizeof(result), ':')) {
            return expandFailure(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "':' into temporal buffer");
        }
        group = colon + 1;
    }
    memcpy(out, result, strlen(result) + 1);
    return 1;
}

// Looks for text in a list of patterns and returns 1 on the first hit, so an earlier entry wins
// over later duplicates. *position receives the 1-based place of that entry, or 0 when there is
// none. Null list entries are passed over.
int32_t ZEPH_Transport_IP_isAddressContainedInList(uint16_t *position, const char *text, char *const *list,
                                                   int32_t length, int32_t family) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_IP_isAddressContainedInList";
    if (position != nullptr) {
        *position = 0;
    }
    // A missing text and an empty list both mean "not contained", without an error. Whether an
    // empty list should let everything through is decided by the caller.
    if (text == nullptr || list == nullptr || length <= 0) {
        return 0;
    }
    int32_t found = -1;
    if (family == ZEPH_TRANSPORT_IP_FAMILY_IPV4) {
        for (int32_t i = 0; i < length && found < 0; ++i) {
            if (list[i] != nullptr && VRAKString_hasMatchingElement(text, list[i], ',')) {
                found = i;
            }
        }
    } else if (family == ZEPH_TRANSPORT_IP_FAMILY_IPV6) {
        char expanded[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE];
        // Expanded without wildcards: the text is a concrete address or name, so '*' has a special
        // meaning in list entries alone.
        if (!ZEPH_Transport_IP_expandIPv6Address(expanded, nullptr, text, 0)) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME,
                                       ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Expand address (%s)", text);
            return 0;
        }
        for (int32_t i = 0; i < length && found < 0; ++i) {
            if (list[i] == nullptr) {
                continue;
            }
            char pattern[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE];
            // A pattern that can't be expanded ends the search. No entry has matched at that
            // point, so the function returns 0 and later entries aren't looked at.
            if (!ZEPH_Transport_IP_expandIPv6Address(pattern, nullptr, list[i], 1)) {
                ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME,
                                           ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Expand address pattern (%s)", list[i]);
                break;
            }
            // Equal length is required first, which also keeps pattern[k] within its string. One
            // '*' then stands for exactly one character: "FE80::*" expands to a last group "****"
            // and matches "fe80::1", as letters are compared without regard to case.
            bool equal = strlen(expanded) == strlen(pattern);
            for (size_t k = 0; equal && expanded[k] != '\0'; ++k) {
                equal = pattern[k] == '*' || toupper((unsigned char)expanded[k]) == toupper((unsigned char)pattern[k]);
            }
            // The unexpanded text gets a second chance against the entry as it was written.
            if (equal || VRAKString_hasMatchingElement(text, list[i], ',')) {
                found = i;
            }
        }
    } else {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                              "family not supported");
        return 0;
    }
    if (found < 0) {
        return 0;
    }
    // The position is 16 bits wide. Index 65534 is stored as 65535; from index 65535 on, 0 is
    // stored although the function still returns 1.
    if (position != nullptr) {
        *position = found < 0xFFFF ? (uint16_t)(found + 1) : 0;
    }
    return 1;
}

// Applies four lists in turn: allow, deny, allow multicast, deny multicast. A list of length 0
// puts no restriction on the interface. The result says whether the interface may be used at all,
// *multicastAllowed whether it may also be used for multicast, and iface keeps its place in the
// allow list.
int32_t ZEPH_Transport_IP_isAddressAllowed(int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *iface,
                                           const char *name, const struct ZEPH_Transport_Property *property,
                                           int32_t family) noexcept
{
    char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE];
    // The null tests must stand before addressText, which takes the address from iface. When this
    // branch returns, neither *multicastAllowed nor allow_position has been written.
    if (iface == nullptr || property == nullptr || !addressText(text, sizeof(text), &iface->address, family)) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, __func__,
                                   ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "Address to string.");
        return 0;
    }
    bool allowed = true;
    uint16_t position = 0;
    if (property->allow_interfaces_list_length > 0) {
        allowed = inList(&position, text, name, property->allow_interfaces_list, property->allow_interfaces_list_length,
                         family);
    }
    // Stored for refused interfaces too, and 0 when there is no allow list.
    // ZEPH_Transport_IP_selectValidInterfaces sorts by this value when the number of interfaces is
    // limited.
    iface->allow_position = position;
    // The deny list has the last word over the allow list. The position isn't asked for here
    // because allow_position refers to the allow list.
    if (allowed && property->deny_interfaces_list_length > 0 &&
        inList(nullptr, text, name, property->deny_interfaces_list, property->deny_interfaces_list_length, family)) {
        allowed = false;
    }
    // Multicast can't be wider than the general permission, so a refused interface starts out, and
    // stays, without it. An allowed one missing from a non-empty multicast allow list still
    // returns 1, with *multicastAllowed set to 0.
    bool multicast = allowed;
    if (allowed && property->allow_multicast_interfaces_list_length > 0 &&
        !inList(nullptr, text, name, property->allow_multicast_interfaces_list,
                property->allow_multicast_interfaces_list_length, family)) {
        multicast = false;
    } else if (multicast && property->deny_multicast_interfaces_list_length > 0 &&
               inList(nullptr, text, name, property->deny_multicast_interfaces_list,
                      property->deny_multicast_interfaces_list_length, family)) {
        multicast = false;
    }
    if (multicastAllowed != nullptr) {
        *multicastAllowed = multicast ? 1 : 0;
    }
    // Without a name a template with one text field less has to be used, so that the arguments fit
    // it.
    if (name != nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, IP_TRANSPORT_SUB, nullptr, __func__,
                              ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_ssdd, text, name, allowed ? 1 : 0,
                              multicast ? 1 : 0);
    } else {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, IP_TRANSPORT_SUB, nullptr, __func__,
                              ZEPH_TRANSPORT_LOG_INTERFACE_SELECTION_sdd, text, allowed ? 1 : 0, multicast ? 1 : 0);
    }
    return allowed ? 1 : 0;
}

// Both pointers must be valid. IPv4 entries are equal when 32 address bits agree. IPv6 entries are
// compared by interface index, so two different addresses on the same interface count as equal.
int32_t ZEPH_Transport_IP_interfacesAreEqual(const struct ZEPH_Transport_IP_Interface_t *a,
                                             const struct ZEPH_Transport_IP_Interface_t *b, int32_t family) noexcept
{
    switch (family) {
    case ZEPH_TRANSPORT_IP_FAMILY_IPV4: return ZEPH_Transport_Address_bits_are_equal(&a->address, &b->address, 32);
    case ZEPH_TRANSPORT_IP_FAMILY_IPV6: return a->index == b->index ? 1 : 0;
    default:
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, __func__, ORX_LOG_ANY_s,
                              "family not supported");
        return 0;
    }
}

// Fills *array with one entry per description, taken on loan from the tracker when one is given
// and otherwise asked from the system. The array stays with the caller and is reused between
// calls: it is enlarged when too small and isn't shrunk, so it must be null with capacity 0 or
// come from the heap that reallocates it.
int32_t ZEPH_Transport_IP_query_interfaces(const struct ZEPH_Transport_Plugin *plugin,
                                           struct ORXOsapiInterfaceTracker *tracker,
                                           struct ZEPH_Transport_IP_Interface_t **array, int32_t *count,
                                           int32_t *capacity, uint32_t requiredFlags, int32_t report, int32_t) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_IP_query_interfaces";
    if (count == nullptr || array == nullptr || capacity == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "Invalid input parameters");
        return 0;
    }
    // With a null array and a non-zero capacity the growth step could be skipped and the entries
    // written through a null pointer.
    if (*array == nullptr && *capacity != 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "Invalid input. NULL buffers but size non zero");
        return 0;
    }
    const int32_t family = ZEPH_Transport_IP_get_family(plugin);
    struct ORXOsapiSocket_InterfaceDescription *descriptions = nullptr;
    uint32_t osCount = 0;
    unsigned char *adapterBuffer = nullptr;
    uint32_t adapterSize = 0;
    // The two sources are given back in different ways at the end. Once one of them has succeeded,
    // errors are recorded in ok instead of returning, so that the give-back is reached.
    if (tracker != nullptr) {
        if (!ORXOsapiInterfaceTracker_loanInterfaceArray(tracker, &descriptions, &osCount)) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "loan interface array failed");
            return 0;
        }
    } else if (!ORXOsapiSocket_getInterfaces(&adapterBuffer, &adapterSize, &descriptions, &osCount, family,
                                             requiredFlags, report)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "get interfaces failed");
        return 0;
    }
    bool ok = true;
    int32_t filled = 0;
    if (descriptions == nullptr && osCount > 0) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                              "interface array is null");
        ok = false;
    } else if (osCount > 0x7FFFFFFFu) {
        // Has to be tested before the cast to int32_t in the next branch, where a larger count
        // would no longer compare correctly with the capacity.
        ok = false;
    } else if ((int32_t)osCount > *capacity) {
        // Reached when the present buffer is too small; a capacity of 4 is kept for 3 interfaces
        // and replaced for 5. With no interfaces at all nothing is allocated, and *array may stay
        // null while the call succeeds with a count of 0.
        if (!ORXOsapiHeap_reallocateArray(array, osCount, struct ZEPH_Transport_IP_Interface_t)) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                                  (unsigned)(osCount * sizeof(struct ZEPH_Transport_IP_Interface_t)));
            *count = 0;
            ok = false;
        } else {
            *capacity = (int32_t)osCount;
        }
    }
    for (uint32_t i = 0; ok && i < osCount; ++i) {
        const struct ORXOsapiSocket_InterfaceDescription &d = descriptions[i];
        struct ZEPH_Transport_IP_Interface_t &out = (*array)[i];
        // A mismatch is logged, and the interface is stored all the same.
        if ((d.flags & requiredFlags) != requiredFlags) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "interface mask failed");
        }
        // The buffer may hold entries of an earlier query. Clearing resets allow_position and
        // leaves the address at zero for an interface that has none.
        memset(&out, 0, sizeof(out));
        if (d.address != nullptr) {
            ZEPH_Transport_SocketUtil_Address_to_transportAddress(d.address, &out.address, family);
        }
        const char *name = d.name != nullptr ? d.name : "";
        // strnlen stops at the limit, so a longer name is cut and still leaves room for the
        // terminator.
        const size_t nameLength = strnlen(name, NAME_LENGTH_MAX);
        memcpy(out.name, name, nameLength);
        out.name[nameLength] = '\0';
        out.flags = d.flags;
        // Both flags are needed: an interface that is up but not running gets status 0.
        out.status = (d.flags & (ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING)) ==
                             (ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP | ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING)
                         ? 1
                         : 0;
        out.transport_classid = plugin != nullptr && plugin->property != nullptr ? plugin->property->classid
                                                                                 : ZEPH_TRANSPORT_CLASSID_INVALID;
        // An index above the int32_t range fails the whole query, not just this entry.
        if (d.index > 0x7FFFFFFFu) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, IP_TRANSPORT_SUB, nullptr, METHOD_NAME,
                                       ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                       "Interface array index %u exceeds ORX_INT32_MAX", d.index);
            ok = false;
            break;
        }
        out.index = d.index;
        ++filled;
    }
    // Done on success and on failure alike. The descriptions must not be read after this point,
    // which is why the name is copied into the entry and not merely pointed to.
    if (tracker != nullptr) {
        ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(tracker);
    } else {
        ORXOsapiSocket_freeInterfaces(nullptr, adapterBuffer, nullptr, descriptions);
    }
    // On most failures *count keeps its former value although entries may already have been
    // overwritten, so a caller must go by the return value. A failed reallocation has set it to 0.
    if (ok) {
        *count = filled;
    }
    return ok ? 1 : 0;
}

// Filters the array in place: the kept interfaces end up at the front and *count is lowered to
// their number. The steps build on each other, since what the loopback rules and the multicast
// word see depends on what earlier steps have dropped or changed.
int32_t ZEPH_Transport_IP_selectValidInterfaces(struct ZEPH_Transport_Plugin *plugin,
                                                struct ZEPH_Transport_IP_Interface_t *array,
                                                struct ZEPH_Transport_Address *loopbackAddress, int32_t *count,
                                                int32_t ignoreLoopback,
                                                struct ZEPH_Transport_IP_InterfaceSelectionListener *listener) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_IP_selectValidInterfaces";
    const int32_t family = ZEPH_Transport_IP_get_family(plugin);
    // A null count or array is treated as an empty list. The remaining steps still run, so the
    // loopback address is cleared and the plug-in is told that no multicast is available.
    int32_t n = count != nullptr && array != nullptr ? *count : 0;

    /* 1. The listener decides; the kept ones move to the front in order. */
    if (listener != nullptr && listener->on_interface != nullptr) {
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Preset to 1, so a listener that doesn't touch it leaves the multicast flag alone.
            int32_t multicast = 1;
            if (!listener->on_interface(listener, plugin, &array[i], &multicast)) {
                logSkipped(array[i], family);
                continue;
            }
            // Cleared before the entry is moved, so the change travels with it, and before the
            // flags are counted, so a refused multicast isn't taken as an offer.
            if (!multicast) {
                array[i].flags &= ~ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;
            }
            // kept is never ahead of i, so a move overwrites a slot that has already been dealt
            // with.
            if (kept != i) {
                array[kept] = array[i];
            }
            ++kept;
        }
        n = kept;
    }
    /* 2, 3. Loopback marks and what the others offer. */
    bool hasNonLoopback = false;
    bool hasNonLoopbackMulticast = false;
    bool hasLoopbackMulticast = false;
    for (int32_t i = 0; i < n; ++i) {
        // Adds the mark by address and doesn't remove one that came with the flags; either source
        // makes the interface a loopback.
        if (isLoopback(array[i], family)) {
            array[i].flags |= ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK;
        }
        const bool loop = hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK);
        const bool multicast = hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST);
        hasNonLoopback = hasNonLoopback || !loop;
        hasNonLoopbackMulticast = hasNonLoopbackMulticast || (!loop && multicast);
        hasLoopbackMulticast = hasLoopbackMulticast || (loop && multicast);
    }
    /* 4, 5. At most one loopback interface stays. */
    const bool skipLoopback = ignoreLoopback || hasNonLoopback || hasLoopbackMulticast;
    const bool skipLoopbackMulticast = ignoreLoopback || hasNonLoopbackMulticast;
    bool loopbackKept = false;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        bool keep = true;
        if (hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK)) {
            const bool skip =
                hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST) ? skipLoopbackMulticast : skipLoopback;
            // Among several loopbacks that pass the rules the first in the array wins. With
            // ignoreLoopback set both skip values are true, so none passes.
            keep = !skip && !loopbackKept;
            loopbackKept = loopbackKept || keep;
        }
        if (!keep) {
            logSkipped(array[i], family);
            continue;
        }
        if (kept != i) {
            array[kept] = array[i];
        }
        ++kept;
    }
    n = kept;
    /* 6. */
    if (loopbackAddress != nullptr) {
        // Cleared first, so an all-zero address tells the caller that no loopback was kept. It is
        // taken before the limit below is applied and may therefore belong to an interface that
        // the limit then drops.
        memset(loopbackAddress, 0, sizeof(*loopbackAddress));
        for (int32_t i = 0; i < n; ++i) {
            if (hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK)) {
                *loopbackAddress = array[i].address;
                break;
            }
        }
    }
    /* 7. The limit keeps the interfaces earliest in the allow list. */
    const int32_t maxCount = plugin != nullptr && plugin->property != nullptr
                                 ? plugin->property->max_interface_count
                                 : ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    // Without a limit the order is left as it is. With one, the array is sorted even if nothing
    // has to be cut. The stable sort keeps the given order among equal positions, as when there is
    // no allow list and all are 0.
    if (maxCount != ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED) {
        std::stable_sort(array, array + n,
                         [](const ZEPH_Transport_IP_Interface_t &a, const ZEPH_Transport_IP_Interface_t &b) {
                             return a.allow_position < b.allow_position;
                         });
        // Positions 3, 1, 2 with a limit of 2 leave those at 1 and 2. A limit of 0 leaves none.
        if (maxCount >= 0 && n > maxCount) {
            n = maxCount;
        }
        // Counted again because the interface that offered multicast may be among those just cut
        // off.
        hasNonLoopbackMulticast = false;
        hasLoopbackMulticast = false;
        for (int32_t i = 0; i < n; ++i) {
            const bool loop = hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK);
            const bool multicast = hasFlag(array[i], ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST);
            hasNonLoopbackMulticast = hasNonLoopbackMulticast || (!loop && multicast);
            hasLoopbackMulticast = hasLoopbackMulticast || (loop && multicast);
        }
    }
    /* 8. */
    if (plugin != nullptr) {
        // Written after the limit so that the word reflects the shortened list. A loopback with
        // multicast is enough to set it to 1.
        ZEPH_Transport_Plugin_setMulticastAvailable(plugin, hasNonLoopbackMulticast || hasLoopbackMulticast ? 1 : 0);
    }
    /* 9. */
    for (int32_t i = 0; i < n; ++i) {
        char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE] = "";
        addressText(text, sizeof(text), &array[i].address, family);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_LOCAL, IP_TRANSPORT_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_UDP_INTERFACE_FLAG_ssX, array[i].name, text, array[i].flags);
    }
    // An empty selection is a warning, not a failure: the function returns 1 and the caller has to
    // look at *count. The table is read directly because ZEPH_Transport_IP_get_class_name would
    // log an error of its own for an unknown class.
    if (n == 0) {
        const ClassEntry *e = classEntry(plugin);
        ZEPH_TransportLog_msg(ORX_LOG_BIT_WARNING, IP_TRANSPORT_SUB, nullptr, METHOD_NAME,
                              ZEPH_TRANSPORT_LOG_ALL_INTERFACES_FILTERED_s, e != nullptr ? e->name : "unknown");
    }
    if (count != nullptr) {
        *count = n;
    }
    return 1;
}

// Tests for the prefix of ten zero bytes followed by FF FF. address must point to at least 12
// readable bytes; the four IPv4 bytes that follow in a mapped address aren't looked at.
int32_t ZEPH_Transport_UDP_isIPv4MappedAddress(const unsigned char *address) noexcept
{
    for (int i = 0; i < 10; ++i) {
        if (address[i] != 0) {
            return 0;
        }
    }
    return address[10] == 0xFF && address[11] == 0xFF ? 1 : 0;
}

} // extern "C"
