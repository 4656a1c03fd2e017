/* Remote participants by locator; see RemoteParticipantsByLocator.h.
 *
 * The search is a loop over the table with one record area open at a
 * time; a LocatorSearch record holds the searched locator's classification
 * and its comparable address, worked out once per call.
 */
#include "disc/remoteParticipant/RemoteParticipantsByLocator.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "log/common/LogTemplates.h"
#include "netio/common/Locator.h"
#include "netio/configurator/Configurator.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/common/Transport.h"

namespace {

using zeph::disc::detail::startCursor;

// Counts how often a locator occurs among the metatraffic locators of remote participants, and
// takes locators off the ignored table. A search first classifies the locator into a
// LocatorSearch, then walks the table from the cursor's current position and compares each
// record's lists with it. Matches go to one of two counters, depending on whether the
// participant's configuration has been received. The reference count function wraps this search
// with its own cursor, placed at the top of the table.
const char *const RPL_FIND = "PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator";

/* The searched locator, classified. */
struct LocatorSearch {
    const ORXNetioLocator *locator;
    ORXNetioConfigurator *configurator;
    VRAKWorker *worker;
    // Decides whether the records' multicast lists are scanned as well as the unicast ones.
    bool multicast;
    // False only for a unicast locator of the UDPv4 WAN class.
    bool comparePort;
    /* Record addresses go through their transport's normalisation too. */
    bool normalise;
    // Must be produced the same way as the record addresses it is compared with: normalised when
    // normalise is set, a plain copy otherwise.
    uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH]; /* comparable form */
    /* The last class looked up, to spare a lookup per locator. */
    int32_t cachedKind;
    // May be null for a kind that was looked up without finding a plug-in; cachedKind tells
    // whether a lookup took place.
    ZEPH_Transport_Plugin *cachedPlugin;
};

ZEPH_Transport_Plugin *rplPluginOf(LocatorSearch &s, int32_t kind) noexcept
{
    if (s.configurator == nullptr) return nullptr;
    // Only the kind is compared, so a null result is remembered too and a class without a plug-in
    // is not looked up again for each locator.
    if (kind != s.cachedKind) {
        s.cachedKind = kind;
        s.cachedPlugin = ORXNetioConfigurator_getTransportPluginByClass(s.configurator, kind, s.worker);
    }
    return s.cachedPlugin;
}

/* address in the comparable form of the transport of kind (as stored
 * without normalisation). */
void rplComparable(LocatorSearch &s, uint8_t *out, const ORXNetioLocator &l) noexcept
{
    ZEPH_Transport_Plugin *plugin = rplPluginOf(s, l.kind);
    // Without a plug-in or its conversion function the address is copied unchanged, so out is
    // filled on every path.
    if (plugin == nullptr || plugin->get_equivalent_initial_peer_address == nullptr) {
        memcpy(out, l.address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
        return;
    }
    ZEPH_Transport_Address in;
    ZEPH_Transport_Address normalised;
    memcpy(in.network_ordered_value, l.address, sizeof(in.network_ordered_value));
    memset(&normalised, 0, sizeof(normalised));
    plugin->get_equivalent_initial_peer_address(&normalised, &in);
    memcpy(out, normalised.network_ordered_value, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
}

void rplClassify(LocatorSearch &s) noexcept
{
    // Starting from the invalid kind makes the first real kind go to the configurator; asking for
    // the invalid kind itself yields null without a lookup.
    s.cachedKind = ORX_NETIO_LOCATOR_KIND_INVALID;
    s.cachedPlugin = nullptr;
    s.multicast = PRESParticipant_isMulticastLocatorAddress(s.locator) != 0;
    memcpy(s.address, s.locator->address, sizeof(s.address));
    // A multicast address is compared byte for byte and with its port; no transport is asked to
    // convert it.
    if (s.multicast) {
        s.comparePort = true;
        s.normalise = false;
        return;
    }
    ZEPH_Transport_Plugin *plugin = rplPluginOf(s, s.locator->kind);
    s.normalise = plugin != nullptr && plugin->get_equivalent_initial_peer_address != nullptr;
    if (s.normalise) rplComparable(s, s.address, *s.locator);
    /* WAN peers change ports behind their NATs: the address decides. */
    s.comparePort = s.locator->kind != ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
}

int32_t rplClamp(int32_t count, int32_t maximum) noexcept
{
    // Keeps the loops inside the fixed arrays whatever count the record holds: -1 gives 0, and a
    // count above the maximum gives the maximum.
    return count < 0 ? 0 : (count > maximum ? maximum : count);
}

/* Matches of the record's metatraffic locators, each adding 1 to *counter;
 * with countAll 0 the first match ends the scan (true). */
bool rplScanRecord(LocatorSearch &s, const PRESRemoteParticipantRW &rw, int32_t *counter, int32_t countAll) noexcept
{
    const PRESLocatorQosPolicy &unicast = rw.metatrafficUnicastLocators;
    const int32_t unicastCount = rplClamp(unicast.count, PRES_LOCATOR_LIST_MAX);
    for (int32_t i = 0; i < unicastCount; ++i) {
        const ORXNetioLocator &l = unicast.locators[i];
        // The cheap kind and port tests come first, so addresses are normalised only for locators
        // that can still match.
        if (l.kind != s.locator->kind || (s.comparePort && l.port != s.locator->port)) continue;
        uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
        if (s.normalise) {
            rplComparable(s, address, l);
        } else {
            memcpy(address, l.address, sizeof(address));
        }
        if (memcmp(address, s.address, sizeof(address)) != 0) continue;
        // Counts locators, not participants: with countAll set, a record listing the searched
        // address twice adds 2.
        ++*counter;
        if (!countAll) return true;
    }
    if (!s.multicast) return false;
    static const ORXNetioLocatorCompareOptions CLASS_ADDRESS_PORT = {0, 0, 1, 1};
    const PRESLocatorQosPolicy &multicast = rw.metatrafficMulticastLocators;
    const int32_t multicastCount = rplClamp(multicast.count, PRES_MULTICAST_LOCATOR_LIST_MAX);
    for (int32_t i = 0; i < multicastCount; ++i) {
        // A result of 0 means equal, so any other value skips the locator.
        if (ORXNetioLocator_compareWithCompareOptions(&multicast.locators[i], s.locator, &CLASS_ADDRESS_PORT) != 0) {
            continue;
        }
        ++*counter;
        if (!countAll) return true;
    }
    // Also reached with countAll set after matches were counted. False here means go on to the
    // next record, not that nothing matched.
    return false;
}

} // namespace

int32_t PRESParticipant_isMulticastLocatorAddress(const struct ORXNetioLocator *locator) noexcept
{
    const uint8_t *a = locator->address;
    // An IPv6 multicast address starts with the byte 0xFF.
    if (a[0] == 0xFFu) return 1;
    // An IPv4 address sits in the last four bytes behind twelve zero bytes; any other leading byte
    // rules it out.
    for (int i = 0; i < 12; ++i) {
        if (a[i] != 0) return 0;
    }
    return (a[12] & 0xF0u) == 0xE0u ? 1 : 0;
}

int32_t PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator(
    struct VRAKCursor *cursor, int32_t *configured, int32_t *bootstrapOnly, struct MIGRtpsGuid *guidBuffer,
    const struct ORXNetioLocator *locator, int32_t countAll, struct ORXNetioConfigurator *configurator,
    struct VRAKWorker *worker) noexcept
{
    LocatorSearch s;
    memset(&s, 0, sizeof(s));
    s.locator = locator;
    s.configurator = configurator;
    s.worker = worker;
    rplClassify(s);
    // Advances before the first look, so the caller positions the cursor. After a match with
    // countAll 0, another call on the same cursor continues behind the matching record.
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPL_FIND,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                   "Remote %s record in \"%s\" table.", "DP", "remoteParticipant");
            // Matches from earlier records stay in the counters, so they are not to be used after
            // a 0.
            return 0;
        }
        int32_t *counter = rw->config.configReceived ? configured : bootstrapOnly;
        const bool found = rplScanRecord(s, *rw, counter, countAll);
        // Closed before any return or the next step of the cursor, so one record's area at most is
        // open.
        VRAKCursor_finishReadWriteArea(cursor);
        if (guidBuffer != nullptr) {
            const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
            // Writes only the three prefix words at the start of the GUID and leaves its object id
            // untouched. It happens for every visited record, so after a full scan the buffer
            // holds the last one.
            if (key != nullptr) memcpy(guidBuffer, key, sizeof(*key));
        }
        if (found) return 1;
    }
    // The end of the table is a success as well; the counters, not the result, tell whether
    // anything matched.
    return 1;
}

int32_t PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(struct PRESParticipant *participant,
                                                                     int32_t *configured, int32_t *bootstrapOnly,
                                                                     const struct ORXNetioLocator *locator,
                                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount";
    // A participant that is not enabled reports zero references without touching the table. The
    // search itself only adds to the counters and does not reset them.
    if (!PRESParticipant_isEnabled(participant)) {
        *configured = 0;
        *bootstrapOnly = 0;
        return 1;
    }
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, "remoteParticipant", false, METHOD, worker);
    if (cursor == nullptr) return 0;
    ORXNetioConfigurator *configurator = participant->facade != nullptr ? participant->facade->configurator : nullptr;
    int32_t ok = VRAKCursor_gotoTopFnc(cursor);
    // Counts every match in the whole table and needs no GUID. If moving to the top failed, the
    // search is skipped and both cases share the error line below.
    ok = ok && PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator(cursor, configured, bootstrapOnly, nullptr,
                                                                             locator, 1, configurator, worker);
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "remote participants with discovery locator");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_unignoreLocator(struct PRESParticipant *participant, const struct ORXNetioLocator *locator,
                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unignoreLocator";
    // The table is locked because the record is found and then removed; the lock must cover both
    // steps.
    VRAKCursor *cursor = startCursor(participant->ignoredLocatorCursor, "ignoredLocator", true, METHOD, worker);
    if (cursor == nullptr) return 0;
    ORXNetioLocator key = *locator;
    // The host name pointer is cleared in a local copy, so the caller's locator stays unchanged
    // and the pointer takes no part in the key.
    key.hostname = nullptr;
    int32_t result = 1;
    // A locator that is not in the table is no error: the removal is skipped and the result stays
    // 1.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) && !VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                          VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, "ignoredLocator");
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}
