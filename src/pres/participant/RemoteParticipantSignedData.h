/* Whether data said to come from a remote participant was signed by it:
 * any signed data checked against the remote participant's identity, and
 * the check of a received participant announcement (discovery sample):
 * its epoch and nonce against what the remote participant's record last
 * accepted, repetitions, and its private signature.
 *
 * Nothing here changes a security record or a signature slot (the
 * assertion of the remote participant stores what was accepted); the
 * only write is the lease refresh (autoLivelinessTs) of a sample that
 * repeats the last accepted one under stateless discovery, made only once
 * its signature verified.
 *
 * Runs on the caller's thread (the announcement reader's) with the
 * worker's first remote participant and security cursors, finished on
 * every path; takes no exclusive area of its own. The Security log
 * category and the operation's activity entries are set for the duration.
 */
#ifndef pres_participant_RemoteParticipantSignedData_h
#define pres_participant_RemoteParticipantSignedData_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiHash;
struct PRESParticipant;
struct PRESRemoteParticipantSecurityRW;
struct PRESSampleSignature;
struct VRAKBuffer;
struct VRAKWorker;

/* Results of PRESParticipant_verifyRemoteParticipantSignedDataI. */
#define PRES_SIGNED_DATA_INVALID 0
#define PRES_SIGNED_DATA_VALID 1
/* Nothing to verify against: the remote participant has no MAIN security
 * record, or it has not completed authentication. */
#define PRES_SIGNED_DATA_UNVERIFIABLE 2

/* Bit of the local participant's protection mask that requires signed
 * discovery data. */
#define PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY 0x10u

/* Discovery readers' status info: bit added for a sample carrying the
 * default-locator flag (which also selects the second signature slot). */
#define PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS 0x400000u

/* 1 when the plug-ins verify signature over data against the identity of
 * security (may be null: identity handle null); 0 otherwise (logged). A
 * security record without identity handle is refused unless the local
 * participant requires signed discovery, in which case the plug-ins
 * decide. prefix names the remote participant in log lines. */
ORXDllExport int32_t PRESParticipant_verifySignedDataWithRemoteSecurity(
    struct PRESParticipant *participant, const struct PRESRemoteParticipantSecurityRW *security,
    const struct MIGRtpsGuidPrefix *prefix, const struct VRAKBuffer *data, const struct VRAKBuffer *signature,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Verifies signed data of the remote participant prefix.
 * PRES_SIGNED_DATA_VALID when it verifies or authentication is disabled;
 * PRES_SIGNED_DATA_UNVERIFIABLE when the remote participant has no MAIN
 * security record or has not completed authentication (callers that
 * require signatures refuse it: PRESParticipant_acceptRemoteParticipantSignedData);
 * PRES_SIGNED_DATA_INVALID when it does not verify or on a failure
 * (logged). */
ORXDllExport int32_t PRESParticipant_verifyRemoteParticipantSignedDataI(struct PRESParticipant *participant,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        const struct VRAKBuffer *data,
                                                                        const struct VRAKBuffer *signature,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when signed data of prefix may be acted on: it verifies, or it cannot
 * be verified yet and the local participant does not require signed
 * discovery (bit PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY of its
 * protection mask). */
ORXDllExport int32_t PRESParticipant_acceptRemoteParticipantSignedData(struct PRESParticipant *participant,
                                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                                       const struct VRAKBuffer *data,
                                                                       const struct VRAKBuffer *signature,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether a received announcement of prefix may be processed: 1 process
 * it, 0 drop it. signature (may be null: unsigned) carries epoch, nonce
 * and the private signature, whose length must fit in the signature bytes
 * the record holds; statusInfo and hash are the sample's, laid into the
 * signed data; secondSlot compares with the second signature slot.
 *
 * A prefix without record is processed (its assertion stores the
 * signature). Without verification required (the local participant does
 * not require signed discovery and the remote one has not completed
 * authentication) every sample is processed. Otherwise: an unsigned
 * sample is processed only from a participant that never signed (stored
 * nonce 0) when unsigned updates are accepted; a signed one must carry
 * the stored nonce (any when 0) and an epoch not below the stored one,
 * and its signature must verify. An exact repetition of the last
 * accepted sample is processed again without verification under stateful
 * discovery; under stateless discovery it is verified, refreshes the
 * lease and is dropped. While the remote participant authenticates under
 * stateless discovery every sample is dropped. */
ORXDllExport int32_t PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESSampleSignature *signature, uint32_t statusInfo, const struct ORXOsapiHash *hash,
    int32_t secondSlot, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSignedData_h */
