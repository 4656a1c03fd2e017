/* The compatibility of a remote participant's announced security
 * settings with the local ones, checked before it is authenticated: the
 * security algorithm sets (supported against required, both ways), the
 * protection of one of the system's own builtin channels, and the step
 * that admits a participant unauthenticated. Pure functions of their
 * arguments, except the admission, which reports through the security
 * plug-ins' log. */
#ifndef pres_participant_RemoteParticipantSecurityInfo_h
#define pres_participant_RemoteParticipantSecurityInfo_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantSecurityAlgorithmInfo;
struct PRESRemoteParticipantProtectionInfo;
struct VRAKWorker;

/* 1 when every pair is compatible by PRESSecurityCryptoAlgorithmSet_isCompatible
 * (bit 31 of a required mask: any of, else all of; foreign, a remote of
 * another vendor: only the low 16 bits count for any-of, and all-of
 * refuses a required bit in 0x07FF0000). With checkCipher: each side's
 * symmetric-cipher supported mask against the other's builtin-endpoints
 * and builtin key-exchange required masks. With checkAuthentication
 * also: trust chain, message authentication and key establishment, each
 * supported against the other's required, both ways. */
ORXDllExport int32_t PRESParticipant_areSecurityAlgorithmsCompatible(
    const struct PRESParticipantSecurityAlgorithmInfo *remote, const struct PRESParticipantSecurityAlgorithmInfo *local,
    int32_t checkAuthentication, int32_t checkCipher, int32_t foreign) ORX_NOEXCEPT;

/* The participant security protection infos of the two sides: the
 * bitmasks must be equal when both have bit 31 (valid) set, and so must
 * the plug-in bitmasks; a mask without bit 31 on either side is not
 * compared. */
ORXDllExport int32_t
PRESParticipant_isSecurityProtectionInfoMatching(const struct PRESRemoteParticipantProtectionInfo *local,
                                                 const struct PRESRemoteParticipantProtectionInfo *remote) ORX_NOEXCEPT;

/* The protection rule of one builtin channel with its three bits: a
 * remote without vendor protection info (remoteBitmask 0) is compatible
 * when the local non-derived bitmask has none of them; otherwise the
 * remote and the local announced bitmask must agree on each. */
ORXDllExport int32_t PRESParticipant_checkVendorChannelProtectionBits(uint32_t remoteBitmask, uint32_t localBitmask,
                                                                      uint32_t localNonDerivedBitmask, uint32_t b1,
                                                                      uint32_t b2, uint32_t b3) ORX_NOEXCEPT;

/* Admits the remote participant prefix without authentication: *status
 * becomes PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED and the
 * security plug-ins' log is told "allowing unauthenticated participant
 * %x.%x.%x" (level 6, "ORX:Auth"). Always 1: whether the line could be
 * logged does not decide the admission. */
ORXDllExport int32_t PRESParticipant_allowUnauthenticatedRemoteParticipant(struct PRESParticipant *participant,
                                                                           int32_t *status,
                                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityInfo_h */
