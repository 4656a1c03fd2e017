/* Security info matching of remote participants. See
 * RemoteParticipantSecurityInfo.h. The ten algorithm words are laid out
 * as the record keeps them (RemoteParticipantRecord.h): trust chain 0-1,
 * message authentication 2-3, key establishment 4-5 (supported,
 * required), symmetric cipher 6 supported, 7 builtin endpoints required,
 * 8 builtin key exchange required, 9 user endpoints default required (not
 * part of the participant match). */
#include "pres/participant/RemoteParticipantSecurityInfo.h"

#include "osapi/utility/Stdio.h"

#include "pres/common/PoolSequence.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"

namespace {

// Indexes into the ten algorithm words, used as supported/required pairs so that one helper can
// test each algorithm family. The exported checks below are independent of each other: two compare
// algorithm words and protection masks, one applies the bit rule of a single builtin channel, and
// the last admits a participant without authentication. The cipher family has one supported word
// but two required words, so it is tested twice.
enum RpsiWord : int {
    RPSI_TRUST_SUPPORTED = 0,
    RPSI_TRUST_REQUIRED = 1,
    RPSI_AUTH_SUPPORTED = 2,
    RPSI_AUTH_REQUIRED = 3,
    RPSI_KEY_SUPPORTED = 4,
    RPSI_KEY_REQUIRED = 5,
    RPSI_CIPHER_SUPPORTED = 6,
    RPSI_CIPHER_BUILTIN_REQUIRED = 7,
    RPSI_CIPHER_KEY_EXCHANGE_REQUIRED = 8,
};

/* One side's supported word against the other's required word, both ways. */
bool rpsiBothWays(const uint32_t *remote, const uint32_t *local, int supported, int required, int32_t foreign) noexcept
{
    // Both calls must hold, because each side has to support what the other requires. For trust
    // chain this tests local word 0 against remote word 1, then remote word 0 against local word
    // 1. The same foreign flag applies in both directions.
    return PRESSecurityCryptoAlgorithmSet_isCompatible(local[supported], remote[required], foreign) &&
           PRESSecurityCryptoAlgorithmSet_isCompatible(remote[supported], local[required], foreign);
}

} // namespace

int32_t PRESParticipant_areSecurityAlgorithmsCompatible(const struct PRESParticipantSecurityAlgorithmInfo *remote,
                                                        const struct PRESParticipantSecurityAlgorithmInfo *local,
                                                        int32_t checkAuthentication, int32_t checkCipher,
                                                        int32_t foreign) noexcept
{
    const uint32_t *r = remote->value;
    const uint32_t *l = local->value;
    // Cipher word 6 of each side must satisfy words 7 and 8 of the other, four comparisons in all.
    // A failure here ends the check whatever checkAuthentication says.
    if (checkCipher && (!rpsiBothWays(r, l, RPSI_CIPHER_SUPPORTED, RPSI_CIPHER_BUILTIN_REQUIRED, foreign) ||
                        !rpsiBothWays(r, l, RPSI_CIPHER_SUPPORTED, RPSI_CIPHER_KEY_EXCHANGE_REQUIRED, foreign))) {
        return 0;
    }
    // With both flags zero nothing has been compared and the answer is 1.
    if (!checkAuthentication) return 1;
    return rpsiBothWays(r, l, RPSI_TRUST_SUPPORTED, RPSI_TRUST_REQUIRED, foreign) &&
                   rpsiBothWays(r, l, RPSI_AUTH_SUPPORTED, RPSI_AUTH_REQUIRED, foreign) &&
                   rpsiBothWays(r, l, RPSI_KEY_SUPPORTED, RPSI_KEY_REQUIRED, foreign)
               ? 1
               : 0;
}

int32_t
PRESParticipant_isSecurityProtectionInfoMatching(const struct PRESRemoteParticipantProtectionInfo *local,
                                                 const struct PRESRemoteParticipantProtectionInfo *remote) noexcept
{
    const uint32_t valid = PRES_REMOTE_PARTICIPANT_PROTECTION_MASK_VALID;
    // Validity needs bit 31 on both sides, and then the whole words must be equal, not just share
    // bits. Local 0x80000001 against remote 0x80000003 fails; against remote 0x00000003 it passes,
    // since the remote mask is not valid.
    const bool bitmasks = (local->bitmask & remote->bitmask & valid) == 0 || local->bitmask == remote->bitmask;
    const bool plugins =
        (local->pluginBitmask & remote->pluginBitmask & valid) == 0 || local->pluginBitmask == remote->pluginBitmask;
    return bitmasks && plugins ? 1 : 0;
}

int32_t PRESParticipant_checkVendorChannelProtectionBits(uint32_t remoteBitmask, uint32_t localBitmask,
                                                         uint32_t localNonDerivedBitmask, uint32_t b1, uint32_t b2,
                                                         uint32_t b3) noexcept
{
    const uint32_t bits = b1 | b2 | b3;
    // Zero means the remote announced nothing, so the local non-derived mask decides instead of
    // the announced one. A nonzero remote mask with none of the three bits still takes the
    // comparison below.
    if (remoteBitmask == 0) return (localNonDerivedBitmask & bits) == 0 ? 1 : 0;
    // XOR leaves the bits on which the sides differ, and the mask drops those of other channels.
    // With bits 0x7 and local 0x1, remote 0x5 differs in 0x4 and gives 0, while remote 0x9 differs
    // only in 0x8 and gives 1.
    return ((remoteBitmask ^ localBitmask) & bits) == 0 ? 1 : 0;
}

int32_t PRESParticipant_allowUnauthenticatedRemoteParticipant(struct PRESParticipant *participant, int32_t *status,
                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_allowUnauthenticatedRemoteParticipant";
    /* DDS Security's informational logging level. */
    const int32_t informational = 6;
    // The longest text is 37 characters of wording plus three 8-digit hex numbers and two dots, 63
    // characters and the terminator, so it is never cut.
    char text[256];
    (void)ORXOsapiUtility_snprintf(text, sizeof(text), "allowing unauthenticated participant %x.%x.%x", prefix->hostId,
                                   prefix->appId, prefix->instanceId);
    zeph::pres::detail::securityLog(participant, informational, "ORX:Auth", METHOD, text, worker);
    *status = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    return 1;
}
