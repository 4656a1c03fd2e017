/* Whether a remote participant's announced security settings work with
 * the local participant's: the participant protection infos, the
 * protection of the system's own builtin channels that both sides have,
 * and the security algorithm sets. The local side is the participant's
 * stored view (PRESParticipantLocalSecurityInfo, set when the participant
 * is created or its security settings change); the remote side is a view
 * that discovery fills from the announced data
 * (disc/builtin/RemoteParticipantSecurityView.h).
 *
 * The checks change no record: they report through their result and one
 * log line; the caller decides what follows a mismatch.
 */
#ifndef pres_participant_RemoteParticipantSecurityMatching_h
#define pres_participant_RemoteParticipantSecurityMatching_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/participant/RemoteParticipantRecord.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* The local participant's own security settings. */
struct PRESParticipantLocalSecurityInfo {
    int32_t securityEnabled;
    struct PRESRemoteParticipantProtectionInfo protectionInfo; /* bit 31: valid */
    int32_t hasVendorProtection;
    uint32_t vendorProtectionBitmask;
    /* As the participant announces them. */
    uint32_t announcedVendorBuiltinEndpoints;
    uint32_t announcedExtendedBuiltinEndpoints;
    uint32_t announcedVendorProtectionBitmask;
    uint32_t announcedVendorProtectionNonDerivedBitmask;
    struct PRESParticipantSecurityAlgorithmInfo algorithmInfo; /* ten words, as the record keeps them */
    int32_t hasQrlName; /* "dds.participant.qrl_name" is set: no authentication algorithm check */
};

/* What the checks read of a remote participant's announced data. */
struct PRESRemoteParticipantSecurityView {
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    struct PRESRemoteParticipantProtectionInfo protectionInfo;
    uint32_t vendorProtectionBitmask; /* 0: none announced */
    uint32_t vendorBuiltinEndpoints;
    uint32_t extendedBuiltinEndpoints;
    int32_t hasIdentityToken; /* a non-empty identity token is announced */
    struct PRESParticipantSecurityAlgorithmInfo algorithmInfo;
};

/* Stores the local settings the checks compare against (a copy).
 * hasQrlName is also set when the participant's own property list names
 * "dds.participant.qrl_name": the property decides, whatever info says. */
ORXDllExport void
PRESParticipant_setLocalSecurityInfo(struct PRESParticipant *participant,
                                     const struct PRESParticipantLocalSecurityInfo *info) ORX_NOEXCEPT;

/* The settings creation stores (security setup): security enabled when
 * the security plug-ins are loaded, the QRL-name flag from the property,
 * everything else zero until the API library stores the announced values
 * with PRESParticipant_setLocalSecurityInfo. */
ORXDllExport void PRESParticipant_initializeLocalSecurityInfo(struct PRESParticipant *participant) ORX_NOEXCEPT;

/* The protection rule of one builtin channel (three bits) between the
 * remote view and the local announced vendor protection. */
ORXDllExport int32_t PRESParticipant_checkVendorChannelProtectionOfView(
    const struct PRESParticipant *participant, const struct PRESRemoteParticipantSecurityView *remote, uint32_t b1,
    uint32_t b2, uint32_t b3) ORX_NOEXCEPT;

/* 1 when the vendor protection bitmasks are equal (or both absent), or
 * when every builtin channel both sides have is protected alike: service
 * request, instance state consistency, monitoring metrics, monitoring
 * logging, type lookup, in this order. The first mismatch is logged
 * (ERROR) and gives 0. */
ORXDllExport int32_t PRESParticipant_checkVendorProtectionOfView(const struct PRESParticipant *participant,
                                                                 const struct PRESRemoteParticipantSecurityView *remote,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The whole match: always 1 when the participant was created with
 * participant security info validation disabled; else the protection
 * infos, the vendor protection, then the algorithm sets (authentication
 * algorithms unless the local participant has a QRL name, cipher
 * algorithms when the local protection bitmask has 0x1 or 0x10; a remote
 * of another vendor is foreign). A mismatch is logged (WARNING) and gives
 * 0. */
ORXDllExport int32_t PRESParticipant_checkSecurityInfoMatchingOfView(
    const struct PRESParticipant *participant, const struct PRESRemoteParticipantSecurityView *remote,
    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityMatching_h */
