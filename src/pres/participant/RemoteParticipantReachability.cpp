/* Reachability of a remote participant's default locators
 * (RemoteParticipantReachability.h). Stateless: the marks live in the
 * remote participant's record. */
#include "pres/participant/RemoteParticipantReachability.h"

#include "pres/participant/EndpointLocators.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

// Looks up the record of prefix with the worker's own cursor, opens its read-write area and has
// PRESCommon_updateLocatorsReachability re-mark both default locator lists against reported.
// Control narrows step by step: start the cursor, find the record, open the area. A failure at one
// step skips the later ones, and once started the cursor is finished on every path.
int32_t PRESParticipant_updateRemoteParticipantLocatorsLossProbability(struct PRESParticipant *participant,
                                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                                       const struct VRAKInlineList *reported,
                                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_updateRemoteParticipantLocatorsLossProbability";
    const MIGRtpsGuid &own = participant->guid;
    if (prefix->hostId == own.hostId && prefix->appId == own.appId && prefix->instanceId == own.instanceId) return 1;
    VRAKCursor *cursor = nullptr;
    // The early return needs no VRAKCursor_finish, because no cursor has been started on this
    // path.
    if (participant->remoteParticipantCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, "remoteParticipant");
        return 0;
    }
    int32_t result = 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    PRESRemoteParticipantRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, &reason, prefix)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "remote participant: %d", (int)reason);
    } else if ((rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_TEMPLATE, "%s", "remote participant rw");
    } else {
        // Both lists share this flag, but the result does not depend on it: 1 means the marks were
        // brought up to date, even if none differed.
        int32_t changed = 0;
        PRESLocatorQosPolicy *lists[] = {&rw->defaultMulticastLocators, &rw->defaultUnicastLocators};
        for (PRESLocatorQosPolicy *list : lists) {
            // A count outside 0 to PRES_LOCATOR_LIST_MAX is taken as 0, so -1 or
            // PRES_LOCATOR_LIST_MAX + 1 leaves that list's locators untouched, while exactly
            // PRES_LOCATOR_LIST_MAX is still processed. The stored count is not corrected.
            const int32_t count = list->count < 0 || list->count > PRES_LOCATOR_LIST_MAX ? 0 : list->count;
            (void)PRESCommon_updateLocatorsReachability(list->locators, count, &changed, reported);
        }
        // Closes the area before the cursor it was opened through, and only in the branch where
        // opening succeeded.
        VRAKCursor_finishReadWriteArea(cursor);
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}
