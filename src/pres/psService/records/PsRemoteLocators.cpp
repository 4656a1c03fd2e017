/* Unicast locators of remote endpoints (PsRemoteLocators.h).
 *
 * Stateless: the locator QoS belongs to the remote endpoint's RW record,
 * open in the caller's (or the walk's) cursor while it is recomputed.
 */
#include "pres/psService/records/PsRemoteLocators.h"

#include <string.h>

#include "netio/common/LocatorInlineList.h"
#include "pres/PresLog.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "vrak/inlineList/InlineList.h"

#define PSL_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

namespace zeph::pres::detail {
namespace {

const char *const UPDATE_METHOD = "PRESPsService_updateRemoteEndpointsUnicastLocatorsWithProperty";

// Adapts the participant's fill to the PRESPsFillUnicastLocatorsFunction signature by unpacking
// source, so that a walk may put its own fill in the same place. Its result goes back unchanged: 0
// stops the recomputation.
int32_t fillFromParticipant(PRESParticipant *participant, PRESEndpointUnicastLocatorQos *qos,
                            const PRESPsRemoteEndpointLocatorSource *source,
                            const PRESParticipantLocatorParameter *remoteParameter,
                            const PRESParticipantProperty *localProperty, VRAKWorker *worker) noexcept
{
    return PRESParticipant_fillRemoteEndpointUnicastLocatorQos(participant, qos, source->announced,
                                                               source->explicitList, source->encapsulations,
                                                               &source->guid, remoteParameter, localProperty, worker);
}

/* The first word of the compatibility information: non-zero when the
 * participant's transport information did not pass its check. */
int32_t compatibilityOfParticipant(PRESParticipant *participant, int32_t *transportIncompatible,
                                   const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    PRESParticipantCompatibilityInfo info{};
    // On failure *transportIncompatible is left unwritten, so a caller must test the result before
    // it relies on the flag.
    if (!PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(participant, &info, prefix, nullptr, worker)) {
        return 0;
    }
    *transportIncompatible = info.firstWord != 0 ? 1 : 0;
    return 1;
}

/* The locators of qos a report made lost (disabled PRES_LOCATOR_UNREACHABLE
 * with loss probability 1.0), host names left out, as nodes of list. */
void reportLostLocators(VRAKInlineList *list, ORXNetioLocatorInlineNode nodes[PRES_LOCATOR_LIST_MAX],
                        const PRESPsRemoteUnicastLocatorQos &qos) noexcept
{
    // The list is initialised before the early return below, so the caller can search it even when
    // qos was not in use or its count is out of range; it is then simply empty.
    VRAKInlineList_init(list);
    const int32_t n = qos.qos.list.count;
    if (qos.inUse != 1 || n < 0 || n > PRES_LOCATOR_LIST_MAX) return;
    for (int32_t i = 0, used = 0; i < n; ++i) {
        const ORXNetioLocator &locator = qos.qos.list.locators[i];
        // Both marks are needed. A shared-memory locator marked by the compatibility step has 1.0
        // but not PRES_LOCATOR_UNREACHABLE, so it is not carried over; that mark is worked out
        // anew from the current compatibility flag.
        if (locator.disabled != PRES_LOCATOR_UNREACHABLE || qos.lossProbability[i] < 1.0f) continue;
        memset(&nodes[used], 0, sizeof(nodes[used]));
        // The list links nodes inside the caller's array, so the array must live as long as the
        // list is searched. Nodes are filled without gaps: when locators 1 and 3 are lost, they
        // take nodes 0 and 1.
        nodes[used].locator = locator;
        nodes[used].locator.hostname = nullptr;
        VRAKInlineList_addNodeToBackEA(list, &nodes[used].node);
        ++used;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESPsRemoteUnicastLocatorQos_applyTransportCompatibility(struct PRESPsRemoteUnicastLocatorQos *qos,
                                                               int32_t transportIncompatible,
                                                               int32_t shmClassId) noexcept
{
    const int32_t n = qos->qos.list.count;
    // Runs over the whole array, not just the first n entries, so marks left from a longer earlier
    // list are cleared. With 3 locators of which only the second is of shmClassId, an incompatible
    // participant gives 0.0, 1.0, 0.0 and then 0.0 to the end. Marks made by a report are wiped
    // here as well, which is why a recomputation has to restore them after this call.
    for (int32_t i = 0; i < PRES_LOCATOR_LIST_MAX; ++i) {
        const bool lost = transportIncompatible && i < n && qos->qos.list.locators[i].kind == shmClassId;
        qos->lossProbability[i] = lost ? 1.0f : 0.0f;
    }
}

void PRESPsRemoteUnicastLocatorQos_applyReachability(struct PRESPsRemoteUnicastLocatorQos *qos,
                                                     const struct VRAKInlineList *reported, int32_t *changed) noexcept
{
    if (!qos->inUse) return;
    const int32_t n = qos->qos.list.count;
    if (n < 0 || n > PRES_LOCATOR_LIST_MAX) return;
    for (int32_t i = 0; i < n; ++i) {
        ORXNetioLocator &locator = qos->qos.list.locators[i];
        if (locator.kind == ORX_NETIO_LOCATOR_KIND_INVALID) continue;
        const bool reached = PRESCommon_isLocatorReported(&locator, reported) != 0;
        const bool lostByReport = locator.disabled == PRES_LOCATOR_UNREACHABLE;
        // A usable locator at 0.0 that is missing from the report goes to 1.0 and
        // PRES_LOCATOR_UNREACHABLE. The same report applied again matches neither branch, so
        // nothing counts as changed. A later report that lists it brings it back to 0.0. A
        // shared-memory mark also matches neither branch: its 1.0 fails the first test and its
        // disabled member the second.
        if (!reached && qos->lossProbability[i] < 1.0f) {
            qos->lossProbability[i] = 1.0f;
            locator.disabled = PRES_LOCATOR_UNREACHABLE;
        } else if (reached && lostByReport) {
            qos->lossProbability[i] = 0.0f;
            locator.disabled = PRES_LOCATOR_REACHABLE;
        } else {
            continue;
        }
        // Only ever set, not cleared, so one flag can collect the changes of several calls; the
        // caller sets it to 0 beforehand.
        if (changed != nullptr) *changed = 1;
    }
}

int32_t PRESPsService_getRemoteEndpointsUnicastLocatorsEx(struct PRESParticipant *participant,
                                                          PRESPsFillUnicastLocatorsFunction fill,
                                                          struct PRESPsRemoteUnicastLocatorQos *qos,
                                                          int32_t transportIncompatible, int32_t shmClassId,
                                                          const struct PRESPsRemoteEndpointLocatorSource *source,
                                                          const struct PRESParticipantLocatorParameter *remoteParameter,
                                                          const struct PRESParticipantProperty *localProperty,
                                                          struct VRAKWorker *worker) noexcept
{
    if (fill == nullptr) fill = fillFromParticipant;
    VRAKInlineList lost;
    ORXNetioLocatorInlineNode lostNodes[PRES_LOCATOR_LIST_MAX];
    // Must come before the fill, which writes the new locators into the same qos; afterwards the
    // old marks could no longer be matched to their locators.
    reportLostLocators(&lost, lostNodes, *qos);
    if (!fill(participant, &qos->qos, source, remoteParameter, localProperty, worker)) {
        PSL_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsService_getRemoteEndpointsUnicastLocatorsEx", ORX_LOG_ANY_FAILURE_s,
                "fillLocalEndpointUnicastLocatorQos");
        return 0;
    }
    // The order matters: this resets every loss probability, and the loop below then puts the
    // report's losses back on top.
    PRESPsRemoteUnicastLocatorQos_applyTransportCompatibility(qos, transportIncompatible, shmClassId);
    /* A locator a report made lost (before, or in the list it came from)
     * stays lost in the new list until a report takes it back. */
    for (int32_t i = 0; i < qos->qos.list.count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        ORXNetioLocator &locator = qos->qos.list.locators[i];
        if (locator.kind == ORX_NETIO_LOCATOR_KIND_INVALID) continue;
        // Old and new lists are matched by locator, not by index, since the fill may order or
        // count them differently. Setting disabled along with 1.0 lets
        // PRESPsRemoteUnicastLocatorQos_applyReachability recognise the loss later and undo it.
        if (locator.disabled == PRES_LOCATOR_UNREACHABLE || PRESCommon_isLocatorReported(&locator, &lost)) {
            locator.disabled = PRES_LOCATOR_UNREACHABLE;
            qos->lossProbability[i] = 1.0f;
        }
    }
    return 1;
}

int32_t PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESParticipantLocatorParameter *remoteParameter, const struct PRESParticipantProperty *localProperty,
    int32_t shmClassId, const struct PRESPsRemoteEndpointLocatorWalk *walk, struct VRAKWorker *worker) noexcept
{
    auto compatibility = walk->compatibility != nullptr ? walk->compatibility : compatibilityOfParticipant;
    int32_t transportIncompatible = 0;
    // Asked once before the walk, because all its endpoints belong to the participant of prefix
    // and share the answer.
    if (!compatibility(participant, &transportIncompatible, prefix, worker)) {
        PSL_LOG(ORX_LOG_BIT_ERROR, worker, UPDATE_METHOD, ORX_LOG_GET_FAILURE_s, "Shmem transport compatibility");
        return 0;
    }
    int32_t failed = 0;
    // The entry is good only until the following call of next, which closes its RW area;
    // recomputation and event therefore both happen within one turn.
    for (PRESPsRemoteEndpointLocatorEntry *e = walk->next(walk->param, &failed, worker); e != nullptr;
         e = walk->next(walk->param, &failed, worker)) {
        if (!e->qos->inUse) continue;
        if (!PRESPsService_getRemoteEndpointsUnicastLocatorsEx(participant, walk->fill, e->qos, transportIncompatible,
                                                               shmClassId, &e->source, remoteParameter, localProperty,
                                                               worker)) {
            PSL_LOG(ORX_LOG_BIT_ERROR, worker, UPDATE_METHOD, ORX_LOG_GET_FAILURE_s, "unicast locators");
            return 0;
        }
        // Posted after each successful recomputation, without comparing old and new locators, so
        // an unchanged result posts an event too.
        if (!walk->postModify(walk->param, e, worker)) {
            PSL_LOG(ORX_LOG_BIT_ERROR, worker, UPDATE_METHOD, ORX_LOG_ADD_FAILURE_s, "event");
            return 0;
        }
    }
    // A null entry means either the end or a failed walk, and only failed tells them apart.
    // Endpoints handled before a failure keep their new locators and events; nothing is rolled
    // back.
    return failed ? 0 : 1;
}

void PRESPsRemoteLocatorList_toLocatorQosPolicy(struct PRESLocatorQosPolicy *out,
                                                const struct PRESPsRemoteLocatorList *list) noexcept
{
    static_assert(PRES_PS_REMOTE_UNICAST_LOCATOR_MAX <= PRES_LOCATOR_LIST_MAX, "the announced list fits");
    memset(out, 0, sizeof(*out));
    // A count of -1 or of PRES_PS_REMOTE_UNICAST_LOCATOR_MAX + 1 gives an empty list rather than a
    // shortened one.
    const int32_t n = list->count < 0 || list->count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX ? 0 : list->count;
    out->count = n;
    // A plain member copy: hostname pointers are shared with list, so out must not be used beyond
    // their lifetime.
    for (int32_t i = 0; i < n; ++i) out->locators[i] = list->locators[i];
}

int32_t PRESPsService_computeRemoteEndpointUnicastLocatorQos(
    struct PRESParticipant *participant, struct PRESPsRemoteUnicastLocatorQos *qos, const struct MIGRtpsGuid *guid,
    const struct PRESPsRemoteLocatorList *announced, const struct PRESDataRepresentationQosPolicy *representation,
    int32_t transportIncompatible, int32_t shmClassId, const struct PRESParticipantProperty *localProperty,
    struct VRAKWorker *worker) noexcept
{
    PRESLocatorQosPolicy list;
    PRESPsRemoteLocatorList_toLocatorQosPolicy(&list, announced);
    // Working on a copy keeps qos whole if the fill fails halfway, while the copy still supplies
    // the losses reported against the previous locators.
    PRESPsRemoteUnicastLocatorQos computed = *qos; /* the previous locators */
    const PRESPsRemoteEndpointLocatorSource source = {*guid, &list, nullptr, representation};
    if (!PRESPsService_getRemoteEndpointsUnicastLocatorsEx(participant, nullptr, &computed, transportIncompatible,
                                                           shmClassId, &source, nullptr, localProperty, worker)) {
        return 0;
    }
    // Set only after the computation, which reads the old inUse to decide whether the previous
    // locators count. Set earlier, a record never used before would have its contents taken for
    // reported losses.
    computed.inUse = 1;
    *qos = computed;
    return 1;
}
