/* Candidate locators of a matched remote reader and the reports about the
 * ones that cannot be reached, shared by the writer services. Stateless:
 * the candidates live on the caller's stack, their plug-in arrays come from
 * (and go back to) the writer's transport-plugin pool. */
#include "commend/facade/RemoteReaderCandidates.h"

#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "osapi/utility/RateLimiter.h"
#include "transport/common/Transport.h"
#include "transport/intra/Intra.h"
#include "vrak/fastBuffer/FastBufferPool.h"

#define COMMEND_SEE_TRANSPORT_DOCUMENTATION                                                                            \
    "The transport section of the project's user manual lists the transports and how to enable them.\n"

const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_LOCATOR_sg[1] = {
    {0x20B8001u, "Discovered %s with GUID 0x%08X,0x%08X,0x%08X:0x%08X using a non-addressable locator.\n"
                 "This occurs if the transport for the non-addressable locator is not installed and/or enabled in "
                 "the local participant.\n" COMMEND_SEE_TRANSPORT_DOCUMENTATION}};
const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_ANY_LOCATOR_sg[1] = {
    {0x20B8002u, "The %s with GUID 0x%08X,0x%08X,0x%08X:0x%08X has no addressable locators.\n"
                 "A locator is unreachable if its transport is not installed and/or enabled in the local "
                 "participant.\n" COMMEND_SEE_TRANSPORT_DOCUMENTATION}};
const struct ORXLogMessage COMMEND_LOG_ADD_LOCATOR_ssgsx[1] = {
    {0x20B8003u, "locator %s added to remote %s (0x%08X,0x%08X,0x%08X:0x%08X) matching with local %s (0x%08X)\n"}};
const struct ORXLogMessage COMMEND_LOG_REMOVE_LOCATOR_ssgsx[1] = {
    {0x20B8004u, "locator %s deleted for remote %s (0x%08X,0x%08X,0x%08X:0x%08X) matching with local %s (0x%08X)\n"}};
const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_MULTICAST_LOCATOR_sg[1] = {
    {0x20B8005u,
     "Discovered %s with GUID 0x%08X,0x%08X,0x%08X:0x%08X using a non-addressable multicast locator.\n"
     "This occurs if multicast is not enabled in the local participant.\n" COMMEND_SEE_TRANSPORT_DOCUMENTATION}};
const struct ORXLogMessage COMMEND_LOG_UNICAST_CANDIDATES_CAPPED_dgd[1] = {
    {0x20B8006u, "%d unicast locators of remote reader 0x%08X,0x%08X,0x%08X:0x%08X; the first %d are used\n"}};

namespace {

bool commendTakePlugins(COMMENDRemoteReaderCandidate *c, VRAKFastBufferPool *pool, const char *what, uint32_t submodule,
                        const char *method) noexcept
{
    if (c->plugins == nullptr) {
        c->plugins = static_cast<ZEPH_Transport_Plugin **>(VRAKFastBufferPool_getBuffer(pool));
        if (c->plugins == nullptr) {
            COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, nullptr, submodule, method, ORX_LOG_GET_FAILURE_s, what);
            return false;
        }
    }
    return true;
}

void commendCopyLocator(ORXNetioLocator *out, const ORXNetioLocator &in) noexcept
{
    *out = in;
    out->hostname = nullptr; /* destinations are keyed by address; the copy owns nothing */
}

ORXNetioLocatorInfo commendInfoOf(const ORXNetioLocator &l, const COMMENDLocalWriterRO *ro,
                                  int32_t transportPriority) noexcept
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    commendCopyLocator(&info.locator, l);
    info.transport_priority = transportPriority;
    if (ro != nullptr) info.aliasList = ro->aliasList;
    return info;
}

template <typename Visit>
bool commendEachLocator(const VRAKInlineList *list, Visit visit) noexcept
{
    if (list == nullptr) return true;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        if (!visit(reinterpret_cast<const ORXNetioLocatorInlineNode *>(n)->locator)) return false;
    }
    return true;
}

} // namespace

int32_t COMMENDLocator_isMulticastAddress(const uint8_t *a) ORX_NOEXCEPT
{
    static const uint8_t zeros[12] = {0};
    if (a[0] == 0xFF) return 1;
    return memcmp(a, zeros, sizeof(zeros)) == 0 && (a[12] & 0xF0u) == 0xE0u ? 1 : 0;
}

void COMMENDRemoteReaderCandidates_initialize(COMMENDRemoteReaderCandidates *c, VRAKFastBufferPool *pool) ORX_NOEXCEPT
{
    memset(c, 0, sizeof(*c));
    c->multicast.locator.kind = -1;
    c->pool = pool;
}

void COMMENDRemoteReaderCandidates_finalize(COMMENDRemoteReaderCandidates *c) ORX_NOEXCEPT
{
    if (c->pool != nullptr) {
        if (c->multicast.plugins != nullptr) VRAKFastBufferPool_returnBuffer(c->pool, c->multicast.plugins);
        for (COMMENDRemoteReaderCandidate &u : c->unicast) {
            if (u.plugins != nullptr) VRAKFastBufferPool_returnBuffer(c->pool, u.plugins);
        }
    }
    c->multicast.plugins = nullptr;
    for (COMMENDRemoteReaderCandidate &u : c->unicast) u.plugins = nullptr;
}

int32_t COMMENDLocator_reachesThisProcess(ORXNetioConfigurator *configurator, const ORXNetioLocator *locator,
                                          VRAKWorker *worker) ORX_NOEXCEPT
{
    if (locator == nullptr || locator->kind != ZEPH_TRANSPORT_CLASSID_INTRA) return 0;
    ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, locator->address, sizeof(address.network_ordered_value));
    return ZEPH_Transport_Intra_isProcessAddress(&address) != 0 &&
                   ORXNetioConfigurator_getTransportPluginByClass(configurator, ZEPH_TRANSPORT_CLASSID_INTRA, worker) !=
                       nullptr
               ? 1
               : 0;
}

int32_t COMMENDRemoteReaderCandidates_choose(COMMENDRemoteReaderCandidates *out, ORXNetioConfigurator *configurator,
                                             const COMMENDLocalWriterRO *ro,
                                             const COMMENDRemoteReaderLocatorLists *lists, const MIGRtpsGuid *guid,
                                             uint32_t submodule, const char *method, VRAKWorker *worker) ORX_NOEXCEPT
{
    const bool hasMulticastInterface = ORXNetioConfigurator_hasMulticastInterface(configurator, worker) != 0;
    int32_t offered = 0; /* unicast locators that qualified, kept or not */
    auto addUnicast = [&](const ORXNetioLocator &l) -> bool {
        if (offered++ >= COMMEND_REMOTE_READER_UNICAST_CANDIDATE_MAX) return true;
        COMMENDRemoteReaderCandidate &c = out->unicast[out->unicastCount];
        commendCopyLocator(&c.locator, l);
        if (!commendTakePlugins(&c, out->pool, "unicast transport plugin info", submodule, method)) return false;
        ++out->unicastCount;
        return true;
    };
    auto setMulticast = [&](const ORXNetioLocator &l) -> bool {
        commendCopyLocator(&out->multicast.locator, l);
        if (!commendTakePlugins(&out->multicast, out->pool, "multicast transport plugin info", submodule, method)) {
            return false;
        }
        out->hasMulticast = 1;
        return true;
    };

    if (!commendEachLocator(lists->preferred, [&](const ORXNetioLocator &l) {
            if (!COMMENDLocator_isMulticastAddress(l.address)) return addUnicast(l);
            return !(hasMulticastInterface && !out->hasMulticast) || setMulticast(l);
        })) {
        return 0;
    }
    if (hasMulticastInterface && !out->hasMulticast &&
        !commendEachLocator(lists->multicast, [&](const ORXNetioLocator &l) {
            return !COMMENDLocator_isMulticastAddress(l.address) || setMulticast(l);
        })) {
        return 0;
    }
    if (out->unicastCount == 0) {
        const int32_t shmemClass = ORXNetioConfigurator_getShmemTransportClassId(configurator);
        const int32_t udpv6Class = ORXNetioConfigurator_getUdpv6TransportClassId(configurator);
        bool hasShmem = false;
        bool inProcess = false;
        if (!lists->sameHostPruningDisabled) {
            commendEachLocator(lists->unicast, [&](const ORXNetioLocator &l) {
                hasShmem = hasShmem || l.kind == shmemClass;
                inProcess = inProcess || COMMENDLocator_reachesThisProcess(configurator, &l, worker) != 0;
                return true;
            });
        }
        if (!commendEachLocator(lists->unicast, [&](const ORXNetioLocator &l) {
                if (l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN && (hasShmem || inProcess || lists->alwaysDropWan)) {
                    return true;
                }
                /* A reader of this process is reached within it alone. */
                if (inProcess && l.kind == shmemClass) return true;
                /* A reader reachable through shared memory (or within the
                 * process) is not also sent to over its UDP locators of
                 * this host. */
                if ((hasShmem || inProcess) &&
                    ((l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4 && ro->udpv4ShmemPreference) ||
                     (l.kind == udpv6Class && ro->udpv6ShmemPreference)) &&
                    ORXNetioConfigurator_isLocalLocator(configurator, &l, worker)) {
                    return true;
                }
                return addUnicast(l);
            })) {
            return 0;
        }
    }
    if (offered > COMMEND_REMOTE_READER_UNICAST_CANDIDATE_MAX) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_WARNING, worker, submodule, method, COMMEND_LOG_UNICAST_CANDIDATES_CAPPED_dgd,
                              offered, guid->hostId, guid->appId, guid->instanceId, guid->objectId,
                              COMMEND_REMOTE_READER_UNICAST_CANDIDATE_MAX);
    }
    if (out->unicastCount == 0) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_LOCAL, worker, submodule, method, ORX_LOG_CREATION_FAILURE_s,
                              "reachable destination");
    }
    return 1;
}

int32_t COMMENDRemoteReaderCandidate_addDestination(ORXNetioSender *sender, COMMENDRemoteReaderCandidate *c,
                                                    const COMMENDLocalWriterRO *ro, int32_t transportPriority,
                                                    VRAKWeakReference *destinationOut,
                                                    ORXNetioSenderDestinationGroup *group, int32_t addReference,
                                                    VRAKWorker *worker) ORX_NOEXCEPT
{
    const ORXNetioLocatorInfo info = commendInfoOf(c->locator, ro, transportPriority);
    int32_t excess = 0;
    c->pluginCount = 0;
    return ORXNetioSender_addDestination(sender, &excess, &c->pluginCount, c->plugins,
                                         c->plugins != nullptr ? ro->transportEncapsulationCount : 0, destinationOut,
                                         group, &info, addReference ? 1 : 0, worker) != 0
               ? 1
               : 0;
}

void COMMENDRemoteReader_logLocatorChange(const ORXLogMessage *tmpl, const ORXNetioLocator *locator,
                                          const MIGRtpsGuid *g, uint32_t writerOid, uint32_t submodule,
                                          const char *method) ORX_NOEXCEPT
{
    char text[ORX_NETIO_LOCATOR_STRING_SIZE];
    if (!ORXNetioLocator_toString(locator, nullptr, text, sizeof(text))) text[0] = '\0';
    COMMENDServiceLog_msg(ORX_LOG_BIT_LOCAL, nullptr, submodule, method, tmpl, text, "reader", g->hostId, g->appId,
                          g->instanceId, g->objectId, "writer", writerOid);
}

int32_t COMMENDRemoteReader_notifyUnreachable(const COMMENDWriterSampleListener *listener,
                                              const COMMENDLocalWriterRO *ro, const MIGRtpsGuid *guid,
                                              const ORXNetioLocator *locator, uint32_t submodule, const char *method,
                                              VRAKWorker *worker) ORX_NOEXCEPT
{
    if (listener == nullptr || listener->onDestinationUnreachable == nullptr) return 1;
    if (!listener->onDestinationUnreachable(listener, ro->writerCookie, guid, locator, worker)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, submodule, method, ORX_LOG_ANY_FAILURE_s,
                              "onDestinationUnreachable");
        return 0;
    }
    return 1;
}

int32_t COMMENDRemoteReader_reportUnreachable(ORXNetioConfigurator *configurator, const ORXNetioLocator *locator,
                                              int32_t multicast, int32_t *firstUnicast,
                                              const COMMENDWriterSampleListener *listener,
                                              const COMMENDLocalWriterRO *ro, int32_t transportPriority,
                                              const MIGRtpsGuid *g, uint32_t submodule, const char *method,
                                              VRAKWorker *worker) ORX_NOEXCEPT
{
    if (!multicast && ORXNetioConfigurator_isShmemTransport(configurator, locator->kind)) return 1;
    if (multicast) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_LOCAL, worker, submodule, method,
                              COMMEND_LOG_FACADE_CANT_REACH_MULTICAST_LOCATOR_sg, "remote reader", g->hostId, g->appId,
                              g->instanceId, g->objectId);
    } else if (firstUnicast == nullptr || *firstUnicast) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_LOCAL, worker, submodule, method, COMMEND_LOG_FACADE_CANT_REACH_LOCATOR_sg,
                              "remote reader", g->hostId, g->appId, g->instanceId, g->objectId);
        if (firstUnicast != nullptr) *firstUnicast = 0;
    }
    if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_LOCAL, submodule,
                    worker)) {
        const ORXNetioLocatorInfo info = commendInfoOf(*locator, ro, transportPriority);
        ORXNetioLocatorInfo_print(&info, "can't reach", 1);
    }
    return COMMENDRemoteReader_notifyUnreachable(listener, ro, g, locator, submodule, method, worker);
}

void COMMENDRemoteReader_warnNoAddressableLocator(const MIGRtpsGuid *g, uint32_t submodule,
                                                  const char *method) ORX_NOEXCEPT
{
    /* A peer may announce any number of readers without a locator of
     * ours: one line per period, as for malformed input. */
    ORXLog_malformedInputMsg(COMMENDLog, submodule, ORX_LOG_BIT_WARNING, submodule, nullptr, method,
                             COMMEND_LOG_FACADE_CANT_REACH_ANY_LOCATOR_sg, "remote reader", g->hostId, g->appId,
                             g->instanceId, g->objectId);
}
