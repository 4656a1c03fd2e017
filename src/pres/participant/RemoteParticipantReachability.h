/* Reachability of a remote participant's default locators: when the
 * remote participant reports which of our locators it reaches, the
 * default unicast and multicast locators of its record are marked
 * reachable or lost (each locator's disabled member, as
 * PRESCommon_updateLocatorsReachability does for endpoints).
 *
 * Runs on the thread that dispatches the report; the record's RW area is
 * entered for the change. */
#ifndef pres_participant_RemoteParticipantReachability_h
#define pres_participant_RemoteParticipantReachability_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKInlineList;
struct VRAKWorker;

/* Marks the default multicast, then unicast, locators of the remote
 * participant prefix by reported (an inline list of
 * ORXNetioLocatorInlineNode; null: nothing reachable): a locator equal to
 * a reported one (class id, address and port) is reachable, any other
 * lost. The local participant's own prefix gives 1 at once. 1, or 0
 * (logged) when the record is missing or cannot be opened. */
ORXDllExport int32_t PRESParticipant_updateRemoteParticipantLocatorsLossProbability(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix, const struct VRAKInlineList *reported,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantReachability_h */
