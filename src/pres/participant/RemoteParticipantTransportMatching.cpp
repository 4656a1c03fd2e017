/* Transport matching of remote participants; see
 * RemoteParticipantTransportMatching.h. */
#include "pres/participant/RemoteParticipantTransportMatching.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "netio/configurator/Configurator.h"
#include "netio/configurator/LocatorString.h"
#include "pres/PresLog.h"
#include "pres/common/QuotedText.h"
#include "pres/participant/Participant_impl.h"
#include "transport/common/Transport.h"
#include "transport/common/VendorId.h"
#include "transport/shmem/Shmem.h"

namespace {

/* Characters of a peer-announced name in one log line. */
constexpr size_t RTM_NAME_PRINT_MAX = 255;

const char *const RTM_METHOD = "PRESParticipant_checkTransportInfoMatching";
/* Where the transport-mismatch message sends the reader for more. */
const char *const RTM_HELP_LINE = "See \"Transport compatibility\" in docs/transports.md.\n";

const PRESProductVersion RTM_VERSION_5_2 = {5, 2, 0, 0};
const PRESProductVersion RTM_VERSION_6 = {6, 0, 0, 0};

/* What one check needs, gathered once. */
struct RtmContext {
    PRESParticipant *participant;
    const PRESRemoteParticipantTransportView *remote;
    const PRESLocatorQosPolicy *remoteLocators;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
    int32_t shmemClass;
    int32_t udpv6Class;
    bool addressMatching;    /* the 5.3.0 shared-memory matching style */
    bool remoteUses510Kinds; /* the remote names shared memory 2 and UDPv6 5 */
    uint32_t *mismatch;
    int8_t unreachable; /* -1 until asked: a remote locator is unreachable */
};

bool rtmReadBoolean(int32_t *value, int32_t *present, const PRESSequenceProperty *list, const char *name) noexcept
{
    *present = 0;
    if (list == nullptr) return true;
    if (PRESSequenceProperty_getBoolean(list, value, present, name, 0)) return true;
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "Property '%s' does not have a boolean value", name);
    return false;
}

/* Whether shared-memory locators match by address (the 5.3.0 style): the
 * remote's property first, then the local one; without either, on when the
 * local minimum compatibility version is below 6. */
bool rtmDecideAddressMatching(RtmContext &c) noexcept
{
    int32_t value = 0;
    int32_t present = 0;
    const char *name = PRES_PARTICIPANT_USE_530_SHMEM_LOCATOR_MATCHING_PROPERTY;
    if (!rtmReadBoolean(&value, &present, c.remote->properties, name)) return false;
    if (!present && !rtmReadBoolean(&value, &present, &c.participant->property.propertyList, name)) return false;
    if (present) {
        c.addressMatching = value != 0;
        return true;
    }
    PRESProductVersion minimum = RTM_VERSION_6;
    PRESSequenceProperty_getMinimumCompatibilityVersion(&c.participant->property.propertyList, &minimum);
    c.addressMatching = PRESProductVersion_compare(&minimum, &RTM_VERSION_6) < 0;
    return true;
}

const char *rtmClassName(ZEPH_Transport_Plugin *plugin) noexcept
{
    const char *name = plugin->get_class_name_cEA != nullptr ? plugin->get_class_name_cEA(plugin) : nullptr;
    return name != nullptr ? name : "UNKNOWN";
}

/* The remote participant's name as it may be printed: announced by the
 * peer, so quotes, backslashes and control characters are escaped (cut to
 * the buffer). */
struct RtmPrintableName {
    char text[RTM_NAME_PRINT_MAX + 1];
};

RtmPrintableName rtmRemoteName(const RtmContext &c) noexcept
{
    RtmPrintableName printable;
    if (c.remote->name == nullptr) {
        strcpy(printable.text, "<UNKNOWN>");
        return printable;
    }
    const size_t length = PRESQuotedText_escape(printable.text, RTM_NAME_PRINT_MAX, c.remote->name);
    printable.text[length < RTM_NAME_PRINT_MAX ? length : RTM_NAME_PRINT_MAX] = '\0';
    return printable;
}

const char *rtmLocalName(const RtmContext &c) noexcept
{
    const char *name = c.participant->property.participantName;
    return name != nullptr ? name : "<UNKNOWN>";
}

/* Asked once per check: the answer attaches shared-memory segments. */
bool rtmHasUnreachableLocator(RtmContext &c) noexcept
{
    if (c.unreachable < 0) {
        c.unreachable = PRESParticipant_hasUnreachableShmemOrUdpLocator(c.remoteLocators,
                                                                        c.participant->facade->configurator, c.worker)
                            ? 1
                            : 0;
    }
    return c.unreachable != 0;
}

void rtmLogClassMismatch(const RtmContext &c, ZEPH_Transport_Plugin *plugin, int32_t remoteClass,
                         int32_t localClass) noexcept
{
    const char *className = rtmClassName(plugin);
    PRESLog_paramMsg(
        ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
        "Discovered remote participant (guid: 0x%08X,0x%08X,0x%08X, name: '%s') using the '%s' transport with class "
        "ID %d.\nThis class ID does not match the class ID %d of the same transport in the local participant (guid: "
        "0x%08X,0x%08X,0x%08X, name: '%s').\nThese two participants will not communicate over the '%s' "
        "transport.\nCheck the value of the property 'dds.transport.use_510_compatible_locator_kinds' in the local "
        "participant.\n%s",
        c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, rtmRemoteName(c).text, className, (int)remoteClass,
        (int)localClass, c.participant->guid.hostId, c.participant->guid.appId, c.participant->guid.instanceId,
        rtmLocalName(c), className, RTM_HELP_LINE);
}

/* The shared-memory locators of the remote list that the local plug-in
 * reaches through its receive interface's fully qualified address. */
bool rtmShmemAddressMatches(RtmContext &c, ZEPH_Transport_Plugin *plugin, bool *ok) noexcept
{
    *ok = true;
    uint8_t network[16] = {};
    if (!ORXNetioConfigurator_queryTransportPlugin(c.participant->facade->configurator, nullptr, network, nullptr,
                                                   plugin, c.worker)) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "network address of transport with class id %d.\n", (int)c.shmemClass);
        *ok = false;
        return false;
    }
    ZEPH_Transport_Interface interface = {};
    int32_t overflow = 0;
    int32_t count = 0;
    if (plugin->get_receive_interfaces_cEA == nullptr ||
        !plugin->get_receive_interfaces_cEA(plugin, &overflow, &count, &interface, 1) || count < 1) {
        return false;
    }
    if (overflow) {
        PRESLog_msg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_ANY_s,
                    "shmem ignoring excess interfaces > capacity 1");
    }
    uint8_t address[16] = {};
    (void)ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(
        address, network, interface.address.network_ordered_value,
        plugin->property != nullptr ? plugin->property->address_bit_count : 0);
    const int32_t n = c.remoteLocators != nullptr ? c.remoteLocators->count : 0;
    for (int32_t i = 0; i < n && i < PRES_LOCATOR_LIST_MAX; ++i) {
        const ORXNetioLocator &l = c.remoteLocators->locators[i];
        if (l.kind == c.shmemClass && memcmp(l.address, address, sizeof(address)) == 0) return true;
    }
    return false;
}

/* The shared-memory plug-in's answer for one locator: reachable when a
 * receiver on this host owns the port's segment. */
bool rtmShmemLocatorServed(ZEPH_Transport_Plugin *plugin, const ORXNetioLocator &locator) noexcept
{
    ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, locator.address, sizeof(address.network_ordered_value));
    int32_t served = 0;
    ZEPH_Transport_Shmem_check_locator_reachability(plugin, &served, nullptr, &address, locator.port);
    return served != 0;
}

bool rtmShmemReachable(const RtmContext &c, ZEPH_Transport_Plugin *plugin) noexcept
{
    const int32_t n = c.remoteLocators != nullptr ? c.remoteLocators->count : 0;
    for (int32_t i = 0; i < n && i < PRES_LOCATOR_LIST_MAX; ++i) {
        const ORXNetioLocator &l = c.remoteLocators->locators[i];
        if (l.kind == c.shmemClass && rtmShmemLocatorServed(plugin, l)) return true;
    }
    return false;
}

/* One local shared-memory entry against one remote entry. */
bool rtmMatchShmem(RtmContext &c, ZEPH_Transport_Plugin *plugin, const PRESTransportInfo &local,
                   const PRESTransportInfo &remote) noexcept
{
    const bool kindMismatch =
        (local.classId == ZEPH_TRANSPORT_CLASSID_SHMEM && remote.classId == ZEPH_TRANSPORT_CLASSID_SHMEM_510 &&
         c.remoteUses510Kinds) ||
        (local.classId == ZEPH_TRANSPORT_CLASSID_SHMEM_510 && remote.classId == ZEPH_TRANSPORT_CLASSID_SHMEM);
    if (kindMismatch) {
        *c.mismatch = 1;
        if (!rtmHasUnreachableLocator(c)) rtmLogClassMismatch(c, plugin, remote.classId, local.classId);
        return true;
    }
    if (remote.classId != local.classId) return true;
    const bool oldOwn = c.remote->vendorId == MIG_RTPS_VENDOR_OWN && c.remote->productVersion.major < 6;
    if (c.addressMatching || oldOwn) {
        bool ok = true;
        if (!rtmShmemAddressMatches(c, plugin, &ok)) *c.mismatch = 1;
        return ok;
    }
    if (!rtmShmemReachable(c, plugin)) *c.mismatch = 1;
    return true;
}

void rtmCheckMessageSize(RtmContext &c, ZEPH_Transport_Plugin *plugin, const PRESTransportInfo &local,
                         const PRESTransportInfo &remote) noexcept
{
    if (remote.classId != local.classId || remote.messageSizeMax == local.messageSizeMax) return;
    const MIGRtpsGuid &own = c.participant->guid;
    if (local.classId == c.shmemClass) {
        *c.mismatch = 1;
        if (rtmHasUnreachableLocator(c)) return;
        PRESLog_paramMsg(
            ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
            "the message_size_max, %d, for shared memory of the remote participant (guid: "
            "0x%08X,0x%08X,0x%08X, name: '%s'), does not match the message_size_max, %d, of the local "
            "participant (guid: 0x%08X,0x%08X,0x%08X, name: '%s'). These two participants will not "
            "communicate over shared memory.",
            (int)remote.messageSizeMax, c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, rtmRemoteName(c).text,
            (int)local.messageSizeMax, own.hostId, own.appId, own.instanceId, rtmLocalName(c));
        return;
    }
    const int32_t smaller = remote.messageSizeMax < local.messageSizeMax ? remote.messageSizeMax : local.messageSizeMax;
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                     "the message_size_max, %d, for %s, of the remote participant (guid: 0x%08X,0x%08X,0x%08X, name: "
                     "'%s'), does not match the message_size_max, %d, of the local participant (guid: "
                     "0x%08X,0x%08X,0x%08X, name: '%s'). Will lose RTPS packets with size > %d.",
                     (int)remote.messageSizeMax, rtmClassName(plugin), c.prefix->hostId, c.prefix->appId,
                     c.prefix->instanceId, rtmRemoteName(c).text, (int)local.messageSizeMax, own.hostId, own.appId,
                     own.instanceId, rtmLocalName(c), (int)smaller);
}

/* The remote names UDPv6 with the other generation's class id. */
bool rtmIsUdpv6KindMismatch(const RtmContext &c, int32_t remoteClass) noexcept
{
    if (c.udpv6Class == ZEPH_TRANSPORT_CLASSID_UDPv6_510) return remoteClass == ZEPH_TRANSPORT_CLASSID_UDPv6;
    return remoteClass == ZEPH_TRANSPORT_CLASSID_UDPv6_510 && c.remoteUses510Kinds;
}

bool rtmMatchLocalEntry(RtmContext &c, const PRESTransportInfo &local) noexcept
{
    ZEPH_Transport_Plugin *plugin =
        ORXNetioConfigurator_getTransportPluginByClass(c.participant->facade->configurator, local.classId, c.worker);
    if (plugin == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, RTM_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "transport plugin with class id %d.\n", (int)local.classId);
        return false;
    }
    const PRESTransportInfoSeq &remoteInfo = *c.remote->transportInfo;
    for (uint32_t r = 0; r < remoteInfo.length && r < remoteInfo.maximum; ++r) {
        const PRESTransportInfo &remote = remoteInfo.items[r];
        if (local.classId == c.shmemClass) {
            if (!rtmMatchShmem(c, plugin, local, remote)) return false;
        } else if (local.classId == c.udpv6Class && rtmIsUdpv6KindMismatch(c, remote.classId)) {
            rtmLogClassMismatch(c, plugin, remote.classId, local.classId);
            continue;
        }
        rtmCheckMessageSize(c, plugin, local, remote);
    }
    return true;
}

} // namespace

int32_t PRESParticipant_hasUnreachableShmemOrUdpLocator(const struct PRESLocatorQosPolicy *locators,
                                                        struct ORXNetioConfigurator *configurator,
                                                        struct VRAKWorker *worker) noexcept
{
    if (locators == nullptr || configurator == nullptr) return 0;
    const int32_t shmemClass = ORXNetioConfigurator_getShmemTransportClassId(configurator);
    for (int32_t i = 0; i < locators->count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        const ORXNetioLocator &l = locators->locators[i];
        /* Of the UDPv4, UDPv6 and shared-memory plug-ins only shared
         * memory answers for a locator: UDP locators count as reachable. */
        if (l.kind != shmemClass) continue;
        ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, l.kind, worker);
        if (plugin != nullptr && !rtmShmemLocatorServed(plugin, l)) return 1;
    }
    return 0;
}

int32_t PRESParticipant_usesCompatibleLocatorKinds(int32_t *uses,
                                                   const struct PRESRemoteParticipantTransportView *remote) noexcept
{
    *uses = 0;
    if (remote->vendorId != MIG_RTPS_VENDOR_OWN) return 1;
    if (PRESProductVersion_compare(&remote->productVersion, &RTM_VERSION_5_2) < 0) {
        *uses = 1;
        return 1;
    }
    int32_t value = 0;
    int32_t present = 0;
    if (!rtmReadBoolean(&value, &present, remote->properties, PRES_PARTICIPANT_USE_510_LOCATOR_KINDS_PROPERTY))
        return 0;
    if (present) {
        *uses = value != 0 ? 1 : 0;
        return 1;
    }
    PRESProductVersion minimum = RTM_VERSION_6;
    if (remote->properties != nullptr)
        PRESSequenceProperty_getMinimumCompatibilityVersion(remote->properties, &minimum);
    *uses = PRESProductVersion_compare(&minimum, &RTM_VERSION_5_2) < 0 ? 1 : 0;
    return 1;
}

int32_t PRESParticipant_checkTransportInfoMatching(struct PRESParticipant *participant,
                                                   const struct PRESRemoteParticipantTransportView *remote,
                                                   const struct PRESLocatorQosPolicy *remoteLocators,
                                                   const struct MIGRtpsGuidPrefix *guidPrefix,
                                                   uint32_t *transportInfoMismatch, struct VRAKWorker *worker) noexcept
{
    *transportInfoMismatch = 0;
    RtmContext c = {participant, remote, remoteLocators,        guidPrefix, worker, 0, 0,
                    false,       false,  transportInfoMismatch, -1};
    if (!rtmDecideAddressMatching(c)) return 0;
    const PRESTransportInfoSeq &localInfo = participant->property.transportInfoList;
    if (localInfo.length == 0 || remote->transportInfo == nullptr || remote->transportInfo->length == 0) return 1;
    int32_t uses510 = 0;
    if (!PRESParticipant_usesCompatibleLocatorKinds(&uses510, remote)) return 0;
    c.remoteUses510Kinds = uses510 != 0;
    c.shmemClass = ORXNetioConfigurator_getShmemTransportClassId(participant->facade->configurator);
    c.udpv6Class = ORXNetioConfigurator_getUdpv6TransportClassId(participant->facade->configurator);
    if (ORXNetioConfigurator_getTransportPluginByClass(participant->facade->configurator, c.shmemClass, worker) ==
        nullptr) {
        *transportInfoMismatch = 1;
    }
    for (uint32_t l = 0; l < localInfo.length && l < localInfo.maximum; ++l) {
        if (!rtmMatchLocalEntry(c, localInfo.items[l])) return 0;
    }
    return 1;
}
