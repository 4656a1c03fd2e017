/* The assertion of a remote participant from its bootstrap announcement,
 * and the assertion from complete participant data (bootstrap, then
 * configuration).
 *
 * One call decides whether the participant is new, changed or unchanged:
 * - new (no record under the prefix): checked against the ignore lists,
 *   the vendor builtin endpoint masks (incompatible participant discovery),
 *   the partition and the maximum number of remote participants (the
 *   remote participant table's maximal size; negative: no maximum) and
 *   whether its previous security record is gone; only then are the
 *   service's endpoints of the prefix still pending for removal removed
 *   (a refused announcement leaves the service as it was), the record
 *   inserted, its first security state computed, the purge period lowered
 *   to its lease, and its builtin endpoints asserted;
 * - changed (its configuration never arrived, or its unicast locators
 *   changed): the record's announced data is carried back into data, the
 *   mutable part stored, the lease refreshed, the access re-checked, the
 *   partition matched again (a participant that no longer matches is
 *   removed: PRES_RETURN_NOT_MATCHING_PARTITION) and its builtin endpoints
 *   asserted again;
 * - unchanged: only the sample's signature and hash are stored.
 * A participant admitted unauthenticated that now announces an identity
 * token is re-authenticated: the announcement is asserted into the
 * pending-authentication table beside the old record.
 *
 * Locking rule (the same as the configured assertion's): the participant's
 * exclusive area is held for the whole call, the builtin endpoint
 * assertion in the service included (its areas come after the
 * participant's); no table cursor is held while the service is called.
 *
 * Unlike the plain text of the protocol, a new participant whose assertion
 * fails with PRES_RETURN_ERROR after its record was inserted is taken out
 * again (record, security record, endpoints): a failed announcement leaves
 * the tables and pools as they were, and the next announcement starts
 * afresh.
 */
#ifndef disc_remoteParticipant_BootstrappedRemoteParticipant_h
#define disc_remoteParticipant_BootstrappedRemoteParticipant_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiHash;
struct PRESParticipant;
struct PRESParticipantParameter;
struct VRAKWorker;

/* The signature info of the discovery sample that carried an
 * announcement. */
struct PRESDiscoverySampleSignatureInfo {
    uint64_t epoch;
    uint32_t nonce;
};

/* Asserts the bootstrap announcement data of the remote participant
 * guidPrefix (see above). currentData (may be null) receives the record's
 * data of an existing participant, borrowing its buffers; data is
 * rewritten in place (combined locator lists, the record's announced and
 * configuration fields of a changed participant, tokens emptied for an
 * unauthenticated one). *metatrafficLocatorsChanged (may be null) is
 * written for a changed existing participant only. *reauthentication (may
 * be null) is 1 when the call turned into a re-authentication; null is
 * the form of the single retry the call makes itself. sampleHash and
 * signatureInfo (may be null) are stored for the signature checks; an
 * existing participant keeps its stored epoch and nonce when
 * signatureInfo is null (a new one starts at 0).
 * 1 when the participant is asserted and usable; 0 with *failReason
 * PRES_RETURN_PENDING_AUTHORIZATION (record kept, authentication under
 * way), PRES_RETURN_IGNORED, PRES_RETURN_REMOVED_LOCATOR,
 * PRES_RETURN_OUT_OF_RESOURCES (its previous security record still goes:
 * try later), PRES_RETURN_NOT_MATCHING_PARTITION,
 * PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS or PRES_RETURN_ERROR
 * (logged; a new participant leaves no trace). */
ORXDllExport int32_t PRESParticipant_assertBootstrappedRemoteParticipant(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESParticipantParameter *currentData,
    int32_t *metatrafficLocatorsChanged, int32_t *reauthentication, struct PRESParticipantParameter *data,
    const struct ORXOsapiHash *sampleHash, const struct PRESDiscoverySampleSignatureInfo *signatureInfo,
    const struct MIGRtpsGuidPrefix *guidPrefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The bootstrap assertion, then the configured assertion with the same
 * data; a failing bootstrap step skips the configured one. 1 when both
 * succeed; else 0 with the failing step's *failReason. */
ORXDllExport int32_t PRESParticipant_assertRemoteParticipant(struct PRESParticipant *participant,
                                                             PRESReturnCode_t *failReason,
                                                             const struct MIGRtpsGuidPrefix *guidPrefix,
                                                             struct PRESParticipantParameter *data,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_BootstrappedRemoteParticipant_h */
