/* The participant's listeners. See ParticipantListener.h. */
#include "pres/participant/ParticipantListener.h"

#include "pres/participant/Participant_impl.h"
#include "vrak/worker/Worker.h"

int32_t PRESParticipant_setLocalParticipantConfigListener(struct PRESParticipant *participant,
                                                          const struct PRESLocalParticipantConfigListener *listener,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_setLocalParticipantConfigListener";
    const char *workerName = worker != nullptr && worker->name != nullptr ? worker->name : "";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
        return 0;
    }
    participant->localParticipantConfigListener = listener;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
    }
    return 1;
}
