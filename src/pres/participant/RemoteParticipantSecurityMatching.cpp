/* Security info matching of remote participants against the local
 * participant's stored settings. See RemoteParticipantSecurityMatching.h.
 * Reads participant->localSecurityInfo and
 * disableParticipantSecurityInfoValidation only; no lock is needed beyond
 * what keeps the participant alive (the settings change only while no
 * remote participant is matched). */
#include "pres/participant/RemoteParticipantSecurityMatching.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantSecurityInfo.h"
#include "transport/common/VendorId.h"

namespace {

/* Vendor builtin endpoint bits of the service-request channel. */
constexpr uint32_t RPSM_SERVICE_REQUEST_SECURE_WRITER = 0x10u;
constexpr uint32_t RPSM_SERVICE_REQUEST_SECURE_READER = 0x20u;
// The bits for the same two roles in a remote below product version 5.3. They are applied to the
// remote word only; the local word is always read with 0x10 and 0x20.
constexpr uint32_t RPSM_SERVICE_REQUEST_SECURE_WRITER_BEFORE_5_3 = 0x1u;
constexpr uint32_t RPSM_SERVICE_REQUEST_SECURE_READER_BEFORE_5_3 = 0x2u;

bool rpsmVersionBelow(const PRESProductVersion &v, int major, int minor) noexcept
{
    return v.major < major || (v.major == major && v.minor < minor);
}

/* Whether either side has bit a while the other has bit b (or the
 * converse pair). */
bool rpsmPairs(uint32_t remote, uint32_t local, uint32_t remoteBit, uint32_t localBit) noexcept
{
    // Tests one direction only, so callers make a second call with the two bits swapped to cover
    // the converse.
    return (remote & remoteBit) != 0 && (local & localBit) != 0;
}

// The channel counts as shared when the secure writer of one side finds the secure reader of the
// other. Without local security or a remote identity token it is not shared, and its protection
// bits are then not compared.
bool rpsmServiceRequestMeets(const PRESParticipantLocalSecurityInfo &l, const PRESRemoteParticipantSecurityView &r)
{
    if (!l.securityEnabled || !r.hasIdentityToken) return false;
    // The remote's version selects how its word is read. A 5.2 remote with 0x1 meets a local 0x20;
    // a 5.3 remote with only 0x1 meets nothing, because its writer bit is expected at 0x10.
    const bool old = rpsmVersionBelow(r.productVersion, 5, 3);
    const uint32_t remoteWriter =
        old ? RPSM_SERVICE_REQUEST_SECURE_WRITER_BEFORE_5_3 : RPSM_SERVICE_REQUEST_SECURE_WRITER;
    const uint32_t remoteReader =
        old ? RPSM_SERVICE_REQUEST_SECURE_READER_BEFORE_5_3 : RPSM_SERVICE_REQUEST_SECURE_READER;
    const uint32_t local = l.announcedVendorBuiltinEndpoints;
    return rpsmPairs(r.vendorBuiltinEndpoints, local, remoteWriter, RPSM_SERVICE_REQUEST_SECURE_READER) ||
           rpsmPairs(r.vendorBuiltinEndpoints, local, remoteReader, RPSM_SERVICE_REQUEST_SECURE_WRITER);
}

// No endpoint bit is consulted here; the remote's vendor and version alone decide. The unused
// local parameter keeps the signature that the channel table's function pointer needs.
bool rpsmInstanceStateMeets(const PRESParticipantLocalSecurityInfo &, const PRESRemoteParticipantSecurityView &r)
{
    // Version 7.1 gives false, 7.2 and 8.0 give true, and a remote of another vendor gives false
    // at any version.
    return r.vendorId == MIG_RTPS_VENDOR_OWN && !rpsmVersionBelow(r.productVersion, 7, 2);
}

bool rpsmMetricsMeet(const PRESParticipantLocalSecurityInfo &l, const PRESRemoteParticipantSecurityView &r)
{
    const uint32_t rv = r.vendorBuiltinEndpoints;
    const uint32_t lv = l.announcedVendorBuiltinEndpoints;
    // Two separate pairs, 0x4000 with 0x2000 and 0x1000 with 0x800, each tried both ways; one
    // meeting is enough. Remote 0x4000 with local 0x2000 meets, but 0x4000 on both sides does not,
    // since the bits must be complementary.
    return rpsmPairs(rv, lv, 0x4000u, 0x2000u) || rpsmPairs(rv, lv, 0x2000u, 0x4000u) ||
           rpsmPairs(rv, lv, 0x1000u, 0x800u) || rpsmPairs(rv, lv, 0x800u, 0x1000u);
}

bool rpsmLoggingMeets(const PRESParticipantLocalSecurityInfo &l, const PRESRemoteParticipantSecurityView &r)
{
    const uint32_t rv = r.vendorBuiltinEndpoints;
    const uint32_t lv = l.announcedVendorBuiltinEndpoints;
    return rpsmPairs(rv, lv, 0x10000u, 0x8000u) || rpsmPairs(rv, lv, 0x8000u, 0x10000u);
}

bool rpsmTypeLookupMeets(const PRESParticipantLocalSecurityInfo &l, const PRESRemoteParticipantSecurityView &r)
{
    const uint32_t rx = r.extendedBuiltinEndpoints;
    const uint32_t lx = l.announcedExtendedBuiltinEndpoints;
    // These bits belong to the extended endpoint word, so they are unrelated to equal values in
    // the vendor word. The pairs do not mix: remote 0x4 meets local 0x8, but not local 0x2.
    return rpsmPairs(rx, lx, 0x4u, 0x8u) || rpsmPairs(rx, lx, 0x8u, 0x4u) || rpsmPairs(rx, lx, 0x1u, 0x2u) ||
           rpsmPairs(rx, lx, 0x2u, 0x1u);
}

// One row per builtin channel, walked by PRESParticipant_checkVendorProtectionOfView.
struct RpsmChannel {
    // Tells whether both sides have the channel; when false, the row's protection bits are
    // ignored.
    bool (*meets)(const PRESParticipantLocalSecurityInfo &, const PRESRemoteParticipantSecurityView &);
    uint32_t b1, b2, b3;
    // Used directly as a log format, so it must keep exactly two unsigned conversions, the local
    // mask first and the remote mask second.
    const char *mismatch;
};

// Row order decides which mismatch is reported, because the walk stops at the first one. The rows
// use disjoint bits, 0x1 up to 0x4000, so a difference in one channel cannot fail another.
const RpsmChannel RPSM_CHANNELS[] = {
    {rpsmServiceRequestMeets, 0x1u, 0x2u, 0x4u,
     "Incompatible Service Request channel protection info (local: %08X, remote: %08X)"},
    {rpsmInstanceStateMeets, 0x8u, 0x10u, 0x20u,
     "Incompatible Instance State Consistency channel protection info (local: %08X, remote: %08X)"},
    {rpsmMetricsMeet, 0x40u, 0x80u, 0x100u,
     "Incompatible Monitoring Metrics channel protection info (local: %08X, remote: %08X)"},
    {rpsmLoggingMeets, 0x200u, 0x400u, 0x800u,
     "Incompatible Monitoring Logging channel protection info (local: %08X, remote: %08X)"},
    {rpsmTypeLookupMeets, 0x1000u, 0x2000u, 0x4000u,
     "Incompatible TypeLookup Service channel protection info (local: %08X, remote: %08X)"},
};

// Takes the local words first, the reverse of PRESParticipant_areSecurityAlgorithmsCompatible;
// both pointers have the same type, so a swap would compile and mislabel the log. Words 0 to 8 are
// printed, with the supported word before the required ones; word 9 plays no part in the match.
void rpsmLogAlgorithms(const uint32_t *l, const uint32_t *r, const MIGRtpsGuidPrefix *prefix) noexcept
{
    PRESParticipantLog_paramMsg(
        ORX_LOG_BIT_WARNING, "PRESParticipant_checkSecurityInfoMatching", ORX_LOG_MATCH_TEMPLATE,
        "Incompatible %s (GUID: 0x%08X,0x%08X,0x%08X) security algorithms. Local-trust-chain=0x%08X-0x%08X "
        "Remote-trust-chain: 0x%08X-0x%08X Local-auth=0x%08X-0x%08X Remote-auth=0x%08X-0x%08X "
        "Local-key-establish=0x%08X-0x%08X Remote-key-establish=0x%08X-0x%08X "
        "Local-symmetric-cipher=0x%08X-0x%08X-0x%08X Remote-symmetric-cipher=0x%08X-0x%08X-0x%08X",
        "DP", prefix->hostId, prefix->appId, prefix->instanceId, l[0], l[1], r[0], r[1], l[2], l[3], r[2], r[3], l[4],
        l[5], r[4], r[5], l[6], l[7], l[8], r[6], r[7], r[8]);
}

} // namespace

void PRESParticipant_setLocalSecurityInfo(struct PRESParticipant *participant,
                                          const struct PRESParticipantLocalSecurityInfo *info) noexcept
{
    // The copy must precede the property test, or it would overwrite the flag set there.
    participant->localSecurityInfo = *info;
    // Only the presence of the property counts, not its value. When it is absent, the flag that
    // came in with info stands.
    if (PRESSequenceProperty_getValue(&participant->property.propertyList, PRES_PARTICIPANT_QRL_NAME_PROPERTY) !=
        nullptr) {
        participant->localSecurityInfo.hasQrlName = 1;
    }
}

void PRESParticipant_initializeLocalSecurityInfo(struct PRESParticipant *participant) noexcept
{
    PRESParticipantLocalSecurityInfo info;
    // Zeroed protection masks lack the valid bit, so until real settings are stored the protection
    // infos compare as matching and the cipher check stays off. Zero endpoint words also mean that
    // no channel recognised by endpoint bits can be shared yet.
    memset(&info, 0, sizeof(info));
    // Turns any nonzero load flag into exactly 1.
    info.securityEnabled = participant->property.securityPluginsLoaded != 0 ? 1 : 0;
    PRESParticipant_setLocalSecurityInfo(participant, &info);
}

int32_t PRESParticipant_checkVendorChannelProtectionOfView(const struct PRESParticipant *participant,
                                                           const struct PRESRemoteParticipantSecurityView *remote,
                                                           uint32_t b1, uint32_t b2, uint32_t b3) noexcept
{
    const PRESParticipantLocalSecurityInfo &l = participant->localSecurityInfo;
    // The channel rule reads the two announced masks, whereas the whole-mask comparison in
    // PRESParticipant_checkVendorProtectionOfView reads vendorProtectionBitmask. Whoever stores
    // the settings has to fill in all three.
    return PRESParticipant_checkVendorChannelProtectionBits(remote->vendorProtectionBitmask,
                                                            l.announcedVendorProtectionBitmask,
                                                            l.announcedVendorProtectionNonDerivedBitmask, b1, b2, b3);
}

int32_t PRESParticipant_checkVendorProtectionOfView(const struct PRESParticipant *participant,
                                                    const struct PRESRemoteParticipantSecurityView *remote,
                                                    struct VRAKWorker *worker) noexcept
{
    (void)worker;
    const PRESParticipantLocalSecurityInfo &l = participant->localSecurityInfo;
    // Shortcut for identical settings, where no channel needs a look. Without local vendor
    // protection, only a remote mask of 0 counts as identical; a remote 0x1 goes on to the channel
    // walk.
    if (l.hasVendorProtection ? remote->vendorProtectionBitmask == l.vendorProtectionBitmask
                              : remote->vendorProtectionBitmask == 0) {
        return 1;
    }
    for (const RpsmChannel &channel : RPSM_CHANNELS) {
        // A channel that only one side has carries no traffic between the two, so differing
        // protection bits for it are no obstacle.
        if (!channel.meets(l, *remote)) continue;
        if (!PRESParticipant_checkVendorChannelProtectionOfView(participant, remote, channel.b1, channel.b2,
                                                                channel.b3)) {
            PRESParticipantLog_paramMsg(
                ORX_LOG_BIT_ERROR, "PRESParticipant_checkVendorParticipantSecurityProtectionInfoMatching",
                ORX_LOG_MATCH_TEMPLATE, channel.mismatch, l.vendorProtectionBitmask, remote->vendorProtectionBitmask);
            return 0;
        }
    }
    // Reached with unequal masks too, when no shared channel breaks its rule.
    return 1;
}

int32_t PRESParticipant_checkSecurityInfoMatchingOfView(const struct PRESParticipant *participant,
                                                        const struct PRESRemoteParticipantSecurityView *remote,
                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                        struct VRAKWorker *worker) noexcept
{
    // Returns before the remote view or the prefix is read.
    if (participant->disableParticipantSecurityInfoValidation) return 1;
    const PRESParticipantLocalSecurityInfo &l = participant->localSecurityInfo;
    // The vendor check runs only once the protection infos match. When it fails on a channel it
    // has already logged its own ERROR line, and the WARNING at the end of this method follows.
    if (PRESParticipant_isSecurityProtectionInfoMatching(&l.protectionInfo, &remote->protectionInfo) &&
        PRESParticipant_checkVendorProtectionOfView(participant, remote, worker)) {
        // Only the local mask turns the cipher check on: 0x80000001 and 0x80000010 do, 0x80000000
        // does not, whatever the remote announces.
        const int32_t checkCipher = (l.protectionInfo.bitmask & 0x11u) != 0;
        const int32_t foreign = remote->vendorId != MIG_RTPS_VENDOR_OWN;
        // The remote info goes first here. With a QRL name and checkCipher 0, nothing is compared
        // and the algorithms count as compatible.
        if (PRESParticipant_areSecurityAlgorithmsCompatible(&remote->algorithmInfo, &l.algorithmInfo, !l.hasQrlName,
                                                            checkCipher, foreign)) {
            return 1;
        }
        rpsmLogAlgorithms(l.algorithmInfo.value, remote->algorithmInfo.value, prefix);
        return 0;
    }
    // Shared by both protection failures, so each side's group shows all three masks: participant,
    // plug-in and vendor.
    PRESParticipantLog_paramMsg(
        ORX_LOG_BIT_WARNING, "PRESParticipant_checkSecurityInfoMatching", ORX_LOG_MATCH_TEMPLATE,
        "Incompatible %s (GUID: 0x%08X,0x%08X,0x%08X) security protection info (local: %08X-%08X-%08X, remote: "
        "%08X-%08X-%08X).",
        "DP", prefix->hostId, prefix->appId, prefix->instanceId, l.protectionInfo.bitmask,
        l.protectionInfo.pluginBitmask, l.vendorProtectionBitmask, remote->protectionInfo.bitmask,
        remote->protectionInfo.pluginBitmask, remote->vendorProtectionBitmask);
    return 0;
}
