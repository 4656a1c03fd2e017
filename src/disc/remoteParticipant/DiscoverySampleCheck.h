/* The check participant discovery's announcement readers make on each
 * received announcement sample before they act on it: the sample's
 * signature (when it carries one) is read out of the reader's sample
 * information, the sample's status info and signature slot worked out,
 * and the remote participant's discovery-sample check
 * (PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI)
 * decides whether it is processed.
 *
 * The reader queue keeps a received signature as the raw bytes of its
 * inline parameter, without the byte order of the message that carried
 * it; they are read in the byte order of the sample's encapsulation, which
 * every writer of announcements uses for its inline parameters as well.
 * A signature that does not read (a length beyond the bytes, beyond 512)
 * drops the sample (logged, rate limited).
 *
 * Runs on the announcement reader's thread with the worker's cursors (see
 * RemoteParticipantSignedData.h); keeps nothing.
 */
#ifndef disc_remoteParticipant_DiscoverySampleCheck_h
#define disc_remoteParticipant_DiscoverySampleCheck_h

#include <stdint.h>

#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct DISCBuiltinTopicParticipantData;
struct PRESParticipant;
struct PRESSampleInfo;
struct VRAKWorker;

/* The flag of the vendor builtin endpoint mask that selects the second
 * signature slot (announcements that carry default locators). */
#define DISC_DISCOVERY_SAMPLE_SECOND_SLOT_FLAG 0x40u

/* What a checked sample's assertion needs of its signature. */
struct DISCDiscoverySampleCheck {
    int32_t signed_; /* 1: the sample carried a signature */
    struct PRESDiscoverySampleSignatureInfo signatureInfo;
};

/* The status info the discovery-sample check signs over for a sample of
 * instanceState with vendorMask (the announced vendor builtin endpoint
 * mask, 0 when the sample has no data): 3 disposed, 2 without writers,
 * else 0, with PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS added for the
 * second-slot flag. */
ORXDllExport uint32_t DISCDiscoverySample_statusInfo(int32_t instanceState, uint32_t vendorMask) ORX_NOEXCEPT;

/* 1 when the announcement sample of the remote participant prefix
 * described by info may be processed, 0 when it is dropped (see above).
 * vendorMask as above. check (may be null) receives whether the sample
 * was signed and its epoch and nonce. A null participant checks nothing
 * (1); a null prefix or info drops the sample. */
ORXDllExport int32_t DISCDiscoverySample_check(struct PRESParticipant *participant,
                                               const struct MIGRtpsGuidPrefix *prefix,
                                               const struct PRESSampleInfo *info, uint32_t vendorMask,
                                               struct DISCDiscoverySampleCheck *check,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The same for a received participant data sample (may be null): the
 * vendor mask is the one its data announces when the sample carries
 * valid data, else 0. */
ORXDllExport int32_t DISCDiscoverySample_checkParticipantData(struct PRESParticipant *participant,
                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                              const struct PRESSampleInfo *info,
                                                              const struct DISCBuiltinTopicParticipantData *data,
                                                              struct DISCDiscoverySampleCheck *check,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_DiscoverySampleCheck_h */
