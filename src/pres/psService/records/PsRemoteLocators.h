/* Unicast locators of remote endpoints.
 *
 * A remote endpoint reaches its unicast locators through its own
 * announcement and through the locators and properties of its remote
 * participant. When the remote participant's locators or properties
 * change, every remote writer and reader of it has its unicast locator QoS
 * recomputed and its matches refreshed through a modify event.
 *
 * Shared memory. A remote participant whose transport information did not
 * pass the check at its assertion cannot be reached through shared memory:
 * its endpoints' locators of the shared-memory class are marked lost (loss
 * probability 1.0). Every recomputation uses the compatibility of the
 * endpoint's own remote participant, so a recomputation never brings such a
 * locator back.
 *
 * The remote endpoint records and their tables belong to the service core;
 * the walk over one participant's endpoints reaches them through the
 * PRESPsRemoteEndpointLocatorWalk slots, which keep the table cursor
 * locked for the whole walk and open each record's RW area while its entry
 * is handed out. Runs on the thread that reports the participant's change.
 */
#ifndef pres_psService_PsRemoteLocators_h
#define pres_psService_PsRemoteLocators_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "transport/common/Transport.h"

ORX_EXTERN_C_BEGIN

struct PRESDataRepresentationQosPolicy;
struct PRESParticipant;
struct PRESParticipantLocatorParameter;
struct PRESParticipantProperty;
struct VRAKCursor;
struct VRAKInlineList;
struct VRAKWorker;

/* What a remote endpoint announced of its locators (from its RO record). */
struct PRESPsRemoteEndpointLocatorSource {
    struct MIGRtpsGuid guid;
    const struct PRESLocatorQosPolicy *announced;    /* may be null */
    const struct PRESLocatorQosPolicy *explicitList; /* may be null */
    const struct PRESDataRepresentationQosPolicy *encapsulations;
};

/* Fills a unicast locator QoS (PRESParticipant_fillRemoteEndpointUnicastLocatorQos). */
typedef int32_t (*PRESPsFillUnicastLocatorsFunction)(struct PRESParticipant *participant,
                                                     struct PRESEndpointUnicastLocatorQos *qos,
                                                     const struct PRESPsRemoteEndpointLocatorSource *source,
                                                     const struct PRESParticipantLocatorParameter *remoteParameter,
                                                     const struct PRESParticipantProperty *localProperty,
                                                     struct VRAKWorker *worker);

/* Sets every loss probability to 0.0 and, when transportIncompatible is
 * set, to 1.0 for the locators of class shmClassId. */
ORXDllExport void PRESPsRemoteUnicastLocatorQos_applyTransportCompatibility(struct PRESPsRemoteUnicastLocatorQos *qos,
                                                                            int32_t transportIncompatible,
                                                                            int32_t shmClassId) ORX_NOEXCEPT;

/* Applies a remote participant's report of the locators of ours it reaches
 * (reported: an inline list of ORXNetioLocatorInlineNode; null: none) to
 * the computed locators of one of its endpoints, which its writers and
 * readers send to (PRESPsService_copyReachableLocators). A usable locator
 * (loss probability below 1.0) that is not reported becomes lost: loss
 * probability 1.0, and its disabled member PRES_LOCATOR_UNREACHABLE, which
 * records that the report made it so. A locator the report made lost and
 * that is reported again is usable again: 0.0, PRES_LOCATOR_REACHABLE. The
 * shared-memory marks of a recomputation (1.0 with disabled 0) are no
 * report's and stay whatever a report says. *changed (may be null) is set
 * to 1 when a mark moved and left as it is otherwise. No-op for a QoS not
 * in use. */
ORXDllExport void PRESPsRemoteUnicastLocatorQos_applyReachability(struct PRESPsRemoteUnicastLocatorQos *qos,
                                                                  const struct VRAKInlineList *reported,
                                                                  int32_t *changed) ORX_NOEXCEPT;

/* Recomputes qos for one remote endpoint: fill (null fill: the
 * participant's), then the shared-memory marking; a locator that the
 * previous qos (when in use) had lost by a report
 * (PRESPsRemoteUnicastLocatorQos_applyReachability), or that comes marked
 * unreachable in its disabled member, is lost in the new one too (1.0), so
 * a recomputation does not bring back a locator a peer reported lost. 1, or
 * 0 (logged "fill ...", qos's loss probabilities untouched) on failure. */
ORXDllExport int32_t PRESPsService_getRemoteEndpointsUnicastLocatorsEx(
    struct PRESParticipant *participant, PRESPsFillUnicastLocatorsFunction fill,
    struct PRESPsRemoteUnicastLocatorQos *qos, int32_t transportIncompatible, int32_t shmClassId,
    const struct PRESPsRemoteEndpointLocatorSource *source,
    const struct PRESParticipantLocatorParameter *remoteParameter, const struct PRESParticipantProperty *localProperty,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One remote endpoint of the walk: its announced locators and its RW
 * record's unicast locator QoS (open while the entry is handed out). */
struct PRESPsRemoteEndpointLocatorEntry {
    struct PRESPsRemoteEndpointLocatorSource source;
    struct PRESPsRemoteUnicastLocatorQos *qos;
};

/* The walk over the remote writers, then the remote readers, of one
 * remote participant. next hands out the next endpoint to update (ignored
 * endpoints, ignored topic types and builtin endpoints other than the
 * group companions already skipped; null at the end; *failed set when the
 * walk failed) and closes the previous one's RW area. postModify posts the
 * endpoint's modify event (renewing a pending one of the same record); 0
 * on failure. compatibility (null: the participant's) gives the transport
 * incompatibility flag of the participant of prefix; 0 on failure. */
struct PRESPsRemoteEndpointLocatorWalk {
    void *param;
    struct PRESPsRemoteEndpointLocatorEntry *(*next)(void *param, int32_t *failed, struct VRAKWorker *worker);
    int32_t (*postModify)(void *param, const struct PRESPsRemoteEndpointLocatorEntry *entry, struct VRAKWorker *worker);
    int32_t (*compatibility)(struct PRESParticipant *participant, int32_t *transportIncompatible,
                             const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    PRESPsFillUnicastLocatorsFunction fill;
};

/* Recomputes the unicast locators of every remote endpoint of the remote
 * participant prefix that uses them and posts their modify events. The
 * transport incompatibility is the remote participant's own, so that its
 * incompatible shared-memory locators stay lost. 1, or 0 (logged) when a
 * step failed; the walk stops at the first failure. */
ORXDllExport int32_t PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESParticipantLocatorParameter *remoteParameter, const struct PRESParticipantProperty *localProperty,
    int32_t shmClassId, const struct PRESPsRemoteEndpointLocatorWalk *walk, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- One remote endpoint's QoS from what it announced ---- */
struct PRESLocatorQosPolicy;
struct PRESPsRemoteLocatorList;

/* out = the locators of list as the locator fill reads them (a count
 * outside the list's bounds is taken as 0). */
ORXDllExport void PRESPsRemoteLocatorList_toLocatorQosPolicy(struct PRESLocatorQosPolicy *out,
                                                             const struct PRESPsRemoteLocatorList *list) ORX_NOEXCEPT;

/* Recomputes qos (in: its previous locators) for the remote endpoint guid
 * from the locators it announced and its participant's lists (read
 * through the participant's discovery hooks), marks the shared-memory
 * locators lost when transportIncompatible is set, and marks it in use.
 * Each locator takes the encapsulations of the endpoint's announced data
 * representation (null or empty: XCDR), so that a writer of XCDR2 finds
 * its encapsulation on the locators of a reader that accepts it. 1, or 0
 * (logged) with qos untouched. */
ORXDllExport int32_t PRESPsService_computeRemoteEndpointUnicastLocatorQos(
    struct PRESParticipant *participant, struct PRESPsRemoteUnicastLocatorQos *qos, const struct MIGRtpsGuid *guid,
    const struct PRESPsRemoteLocatorList *announced, const struct PRESDataRepresentationQosPolicy *representation,
    int32_t transportIncompatible, int32_t shmClassId, const struct PRESParticipantProperty *localProperty,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Queries over the remote rows (PsRemoteEndpointLocatorQuery.cpp) ---- */
struct PRESPsService;

/* The class id of the shared-memory transport whose locators an
 * incompatible remote participant cannot use. */
#define PRES_PS_SHARED_MEMORY_CLASS_ID ZEPH_TRANSPORT_CLASSID_SHMEM

/* The unicast locator QoS of the remote writer or reader guid, computed
 * from its row's announced locators and its own participant's locators
 * and properties (read through the participant's discovery hooks), with
 * the shared-memory locators lost when that participant's transport check
 * failed. Reads only: the row is not changed. 1, or 0 (logged; qos
 * untouched) for an ignored endpoint ("is ignored"), an unknown row or
 * kind, or a failed step. */
ORXDllExport int32_t PRESPsService_getRemoteEndpointUnicastLocators(struct PRESPsService *service,
                                                                    struct PRESPsRemoteUnicastLocatorQos *qos,
                                                                    const struct MIGRtpsGuid *guid,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- The update over the remote tables (PsRemoteLocatorWalk.cpp) ---- */
/* Recomputes, with remoteParameter (the remote participant's announced
 * locator lists), the unicast locator QoS of every remote writer (user or
 * group endpoint) and reader (user endpoint) of the participant prefix
 * whose QoS is in use and which is neither ignored nor of an ignored topic
 * type, and posts its modify event ("UPDATE REMOTE DW" / "UPDATE REMOTE
 * DR"; a pending one of the same row is renewed). The remote tables stay
 * locked for the walk. 1, or 0 (logged) at the first failure. */
ORXDllExport int32_t PRESPsService_updateRemoteEndpointsUnicastLocatorsWithProperty(
    struct PRESPsService *service, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESParticipantLocatorParameter *remoteParameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with the remote participant's lists read through the
 * participant's discovery hooks. */
ORXDllExport int32_t PRESPsService_updateRemoteEndpointsUnicastLocators(struct PRESPsService *service,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for the remote participant whose record of the participant's
 * "remoteParticipant" table the cursor is on (the GUID prefix is its key).
 * The record's RW area is opened and finished first: a record being
 * removed ends the update with 1 and nothing changed. The remote
 * participant's locator lists are read through the participant's
 * discovery hooks. 0 (logged) without a key, when the area cannot be
 * opened or the update fails. */
ORXDllExport int32_t PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor(
    struct PRESPsService *service, struct VRAKCursor *cursor, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end ---- */

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteLocators_h */
