/* Match state changes and the matched and liveliness-changed statuses.
 * See PsMatchStatus.h. The counters live in the local endpoint's RW
 * record; the caller holds that record's area, so nothing here locks. */
#include "pres/psService/localEndpoint/PsMatchStatus.h"

#include <string.h>

#include "osapi/utility/String.h"
#include "pres/psService/records/PsReader_impl.h"

namespace {

/* The matched counts of one change; BECAME_ACTIVE and BECAME_INACTIVE
 * leave them. Both matched statuses share this layout. */
template <typename Status>
void applyMatchedCounts(Status *s, PRESInstanceHandle *lastHandle, const MIGRtpsGuid *remote,
                        PRESPsServiceMatchStateChange change) noexcept
{
    // Starting from zero, two NEW_ACTIVE and one ACTIVE_DELETED without a delivery in between give
    // total 2, current 1, peak 2 and a current change of 1.
    if (change == PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE) {
        ++s->total_count;
        ++s->total_count_change;
        ++s->current_count;
        // The peak is checked only here, since this is the only branch in which the current count
        // grows.
        if (s->current_count > s->current_count_peak) s->current_count_peak = s->current_count;
        ++s->current_count_change;
    } else if (change == PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED ||
               change == PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED) {
        --s->current_count;
        // The change can go below zero: once a delivery has cleared it, the next removal leaves it
        // at -1. The total counts stay, as they count matches ever made.
        --s->current_count_change;
    } else {
        // Leaving here also keeps the last handle, so a change of activity alone does not alter
        // the matched status at all.
        return;
    }
    PRESInstanceHandle_fromRemoteGuid(lastHandle, remote);
}

bool isRemoval(PRESPsServiceMatchStateChange change) noexcept
{
    // Has to name the same two changes as the decrement branch of applyMatchedCounts. A change
    // listed only here would deliver a matched status whose counts had not moved.
    return change == PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED || change == PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED;
}

} // namespace

const char *PRESPsServiceMatchStateChange_toString(PRESPsServiceMatchStateChange change) noexcept
{
    switch (change) {
    case PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE: return "NEW_ACTIVE";
    case PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE: return "BECAME_ACTIVE";
    case PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED: return "ACTIVE_DELETED";
    case PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE: return "BECAME_INACTIVE";
    case PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED: return "INACTIVE_DROPPED";
    // A caller that formats the name has to handle this null.
    default: return nullptr;
    }
}

void PRESInstanceHandle_fromRemoteGuid(struct PRESInstanceHandle *handle, const struct MIGRtpsGuid *guid) noexcept
{
    // The conversion makes the handle bytes the same on every host: a hostId of 0x01020304 is
    // stored as 01 02 03 04 whatever the byte order of the machine.
    const uint32_t words[4] = {ORXOsapiUtility_htonl(guid->hostId), ORXOsapiUtility_htonl(guid->appId),
                               ORXOsapiUtility_htonl(guid->instanceId), ORXOsapiUtility_htonl(guid->objectId)};
    // The whole handle is cleared first, so bytes outside the fields set below are zero and do not
    // differ between two handles of the same GUID.
    memset(handle, 0, sizeof(*handle));
    memcpy(handle->keyHash, words, sizeof(words));
    handle->length = 16;
    handle->kind = 1; /* valid */
}

void PRESLivelinessChangedStatus_applyMatchStateChange(struct PRESLivelinessChangedStatus *s,
                                                       const struct MIGRtpsGuid *remoteGuid,
                                                       PRESPsServiceMatchStateChange change) noexcept
{
    /* alive, not alive (each with its change), activations, deactivations */
    static const int8_t MOVES[5][4] = {
        {+1, 0, +1, 0},  /* NEW_ACTIVE */
        {+1, -1, +1, 0}, /* BECAME_ACTIVE */
        {-1, 0, 0, 0},   /* ACTIVE_DELETED */
        {-1, +1, 0, +1}, /* BECAME_INACTIVE */
        {0, -1, 0, 0},   /* INACTIVE_DROPPED */
    };
    // The change is a plain signed integer, so both bounds are needed before it indexes the five
    // rows; adding a change value means adding a row and raising the 5.
    if (change >= 0 && change < 5) {
        const int8_t *m = MOVES[change];
        // Each move goes into the count and its change alike. A match that is made, goes inactive
        // and is dropped takes alive through 1, 0, 0 and not alive through 0, 1, 0, so both counts
        // end where they began.
        s->alive_count += m[0];
        s->alive_count_change += m[0];
        s->not_alive_count += m[1];
        s->not_alive_count_change += m[1];
        // The transition counters only go up. BECAME_INACTIVE adds one to the not-alive
        // transitions, while ACTIVE_DELETED lowers the alive count without counting as such a
        // transition.
        s->became_alive_count_change += m[2];
        s->became_not_alive_count_change += m[3];
    }
    PRESInstanceHandle_fromRemoteGuid(&s->last_publication_handle, remoteGuid);
}

void PRESPsService_updateLocalWriterMatchStatus(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
                                                const struct MIGRtpsGuid *remoteReaderGuid, int32_t updateActivity,
                                                PRESPsServiceMatchStateChange change,
                                                struct VRAKWorker *worker) noexcept
{
    namespace detail = zeph::pres::detail;
    (void)service; /* the service listener is reached through the writer */
    PRESPublicationMatchStatus *matched = &rw->publicationMatchStatus;
    // The counts are applied before the delivery because the delivery takes a snapshot of them and
    // clears the changes; the other way round, the listener would see the state before this match.
    if (change == PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE) {
        applyMatchedCounts(matched, &matched->last_subscription_handle, remoteReaderGuid, change);
        (void)detail::deliverPublicationMatched(rw, worker);
    }
    // With updateActivity at 0, BECAME_ACTIVE and BECAME_INACTIVE do nothing here, while a new or
    // removed match is still counted in the matched status.
    if (updateActivity) {
        PRESLivelinessChangedStatus_applyMatchStateChange(&rw->livelinessChangedStatus, remoteReaderGuid, change);
        (void)detail::deliverWriterLivelinessChanged(rw, worker);
    }
    // For ACTIVE_DELETED with updateActivity set, the listener first sees the alive count drop by
    // one and then the current matched count drop by one.
    if (isRemoval(change)) {
        applyMatchedCounts(matched, &matched->last_subscription_handle, remoteReaderGuid, change);
        (void)detail::deliverPublicationMatched(rw, worker);
    }
}

void PRESPsService_updateLocalReaderMatchStatus(struct PRESPsService *service, struct PRESPsServiceReaderRW *rw,
                                                const struct MIGRtpsGuid *remoteWriterGuid,
                                                PRESPsServiceMatchStateChange change,
                                                struct VRAKWorker *worker) noexcept
{
    namespace detail = zeph::pres::detail;
    (void)service; /* the service listener is reached through the reader */
    PRESSubscriptionMatchStatus *matched = &rw->subscriptionMatchStatus;
    if (change == PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE) {
        applyMatchedCounts(matched, &matched->last_publication_handle, remoteWriterGuid, change);
        (void)detail::deliverSubscriptionMatched(rw, worker);
    }
    // Unlike the writer's step this one has no condition, so a reader's liveliness status is
    // delivered for each call, even one with an unknown change that only sets the handle.
    PRESLivelinessChangedStatus_applyMatchStateChange(&rw->livelinessChangedStatus, remoteWriterGuid, change);
    (void)detail::deliverReaderLivelinessChanged(rw, worker);
    // Removal comes last, mirroring NEW_ACTIVE above: the liveliness change is delivered while the
    // current matched count still includes the remote writer.
    if (isRemoval(change)) {
        applyMatchedCounts(matched, &matched->last_publication_handle, remoteWriterGuid, change);
        (void)detail::deliverSubscriptionMatched(rw, worker);
    }
}
