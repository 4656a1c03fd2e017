/* The participant's inconsistent-topic events. See ParticipantTopicEvents.h. */
#include "pres/participant/ParticipantTopicEvents.h"

#include <string.h>

#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/Topic_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Turns posted events into listener calls: a handler recovers the participant from its listener
// pointer, drops the event unless the participant is enabled, and hands topic records with a
// pending count change to PRESParticipant_notifyInconsistentTopic. The one-topic handler finds its
// record through the cookie, while the walking handler ignores the cookie.
// PRESParticipant_fillEventListeners must run first, since it stores the participant pointer that
// the handlers recover. The check here guarantees that the one-topic cookie can be copied out of
// the generic cookie.
static_assert(sizeof(PRESParticipantInconsistentTopicCookie) <= sizeof(ORXEventCookie), "cookie size");

// The cast holds only for entries of participant->eventListeners, whose parameter
// PRESParticipant_fillEventListeners sets to the participant.
PRESParticipant *participantOfTopicListener(const ORXEventListener *listener) noexcept
{
    return static_cast<PRESParticipant *>(reinterpret_cast<const PRESParticipantEventListener *>(listener)->parameter);
}

// Acquire order keeps the handler's later reads from moving ahead of this state check.
bool participantEnabled(const PRESParticipant *participant) noexcept
{
    return __atomic_load_n(&participant->state, __ATOMIC_ACQUIRE) == PRES_PARTICIPANT_STATE_ENABLED;
}

} // namespace

void PRESParticipant_notifyInconsistentTopic(struct PRESParticipant *participant, struct PRESLocalTopicRW *rw,
                                             struct VRAKWorker *worker) noexcept
{
    // Copied before the change count is cleared, so the listener still sees it: with a change of
    // 2, status carries 2 while the record goes to 0.
    const PRESInconsistentTopicStatus status = rw->inconsistentTopicStatus;
    PRESTopic *topic = rw->topic != nullptr ? rw->topic : &rw->topicObject;
    bool called = false;
    // Once the topic's own mask has the bit, the participant listener is not tried. Without a
    // callback, called stays false and the change count is kept for a later event.
    if ((rw->listenerMask & PRES_TOPIC_INCONSISTENT_TOPIC_STATUS) != 0) {
        if (rw->listener != nullptr && rw->listener->onInconsistentTopic != nullptr) {
            rw->inconsistentTopicStatus.totalCountChange = 0;
            rw->listener->onInconsistentTopic(rw->listener, topic, &status, worker);
            called = true;
        }
    } else {
        // Loaded once into a local, so the null test and the call use the same pointer even if
        // another thread replaces the listener in between.
        const PRESParticipantListener *listener = __atomic_load_n(&participant->listener, __ATOMIC_ACQUIRE);
        const uint32_t mask = __atomic_load_n(&participant->listenerMask, __ATOMIC_ACQUIRE);
        // The kind is the low octet of the object id: 0x0001023F gives 0x3F and is held back,
        // 0x00010202 gives 0x02 and may be reported.
        const uint32_t kind = rw->topicObject.guid.objectId & 0xFFu;
        if (kind != PRES_PARTICIPANT_TOPIC_KIND_HIDDEN && listener != nullptr &&
            (mask & PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS) != 0 &&
            listener->topicListener.onInconsistentTopic != nullptr) {
            // Cleared before the call rather than after it, so that a change recorded during the
            // call is not wiped.
            rw->inconsistentTopicStatus.totalCountChange = 0;
            listener->topicListener.onInconsistentTopic(&listener->topicListener, topic, &status, worker);
            called = true;
        }
    }
    PRESStatusCondition_trigger(&rw->topicObject.statusCondition, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, called ? 1 : 0,
                                worker);
}

int32_t PRESParticipant_onInvokeInconsistentTopicListenerEvent(const struct ORXEventListener *listener,
                                                               struct ORXNtpTime *, struct ORXNtpTime *,
                                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = participantOfTopicListener(listener);
    if (!participantEnabled(participant)) return 0;
    PRESParticipantInconsistentTopicCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    TopicRecord record(participant, &c.localTopic, "PRESParticipant_onInvokeInconsistentTopicListenerEvent", worker,
                       ORX_LOG_BIT_LOCAL);
    // The count is tested again because an earlier event may have reported it: if two events are
    // posted for one topic, the first clears the change and the second finds 0 and does nothing.
    if (record.rw != nullptr && record.rw->topicObject.state == PRES_TOPIC_STATE_ENABLED &&
        record.rw->inconsistentTopicStatus.totalCountChange != 0) {
        PRESParticipant_notifyInconsistentTopic(participant, record.rw, worker);
    }
    return 0;
}

int32_t PRESParticipant_notifyInconsistentTopicListenerEvent(const struct ORXEventListener *listener,
                                                             struct ORXNtpTime *, struct ORXNtpTime *,
                                                             const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                             const struct ORXNtpTime *, const struct ORXEventCookie *,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_notifyInconsistentTopicListenerEvent";
    PRESParticipant *participant = participantOfTopicListener(listener);
    if (!participantEnabled(participant)) return 0;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Record in \"%s\" table.", PRES_LOCAL_TOPIC_TABLE_NAME);
            // Leaves the loop instead of returning, so that the cursor is still finished below.
            break;
        }
        if (rw->inconsistentTopicStatus.totalCountChange != 0) {
            PRESParticipant_notifyInconsistentTopic(participant, rw, worker);
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return 0;
}

void PRESParticipant_fillEventListeners(struct PRESParticipant *participant) noexcept
{
    /* clang-format off */
    const ORXEventListenerOnEventFunction handlers[8] = {
        PRESParticipant_onInvokeInconsistentTopicListenerEvent,
        PRESParticipant_notifyInconsistentTopicListenerEvent,
        PRESParticipant_onSecurityChannelWriteEvent,
        PRESParticipant_onSecurityChannelBroadcastEvent,
        PRESParticipant_onCheckAuthenticationInProgressListenerEvent,
        PRESParticipant_onRemoveRemoteParticipantListenerEvent,
        PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent,
        PRESParticipant_onCheckKeyRevisionAckListenerEvent,
    };
    /* clang-format on */
    for (int i = 0; i < 8; ++i) {
        // The position in handlers is the contract with the code that posts events: entry 0
        // handles one topic and entry 1 walks them all, so reordering the array would send events
        // to the wrong handler.
        participant->eventListeners[i].function = reinterpret_cast<void *>(handlers[i]);
        participant->eventListeners[i].parameter = participant;
    }
}
