/* The participant's inconsistent-topic events: reporting a topic's
 * inconsistent-topic status to a listener on the facade's event thread.
 *
 * The first event (eventListeners[0], cookie: the weak reference of one
 * "localTopic" record, no identity) is posted when one topic's status
 * changed; the second (eventListeners[1], empty cookie) when the
 * participant listener was set with the inconsistent-topic bit, and walks
 * every local topic. Both are dropped while the participant is not
 * enabled and never re-arm.
 *
 * Where a status goes: the topic's own listener when its mask has the
 * inconsistent-topic bit; no one when the topic's mask has the bit but no
 * listener; else the participant listener's embedded topic listener when
 * the participant mask has the bit and the topic is not a built-in one
 * (object-id kind octet 0x3F). The count change is cleared only when a
 * listener was called. The topic's status condition is triggered in every
 * case, told whether a listener was called.
 *
 * Locking: the handlers hold the topic record's read-write area (a
 * "localTopic" cursor) while the listener runs; the participant listener
 * and mask are read with single-word atomic loads (setListener stores them
 * without a lock).
 */
#ifndef pres_participant_ParticipantTopicEvents_h
#define pres_participant_ParticipantTopicEvents_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The cookie of the inconsistent-topic invocation event (no identity). */
struct PRESParticipantInconsistentTopicCookie {
    struct VRAKWeakReference localTopic; /* a "localTopic" record */
};

/* The object-id kind octet of topics that never reach the participant
 * listener. */
#define PRES_PARTICIPANT_TOPIC_KIND_HIDDEN 0x3Fu

/* Reports the status kept in rw (a "localTopic" read-write area the caller
 * modifies) as described above. */
ORXDllExport void PRESParticipant_notifyInconsistentTopic(struct PRESParticipant *participant,
                                                          struct PRESLocalTopicRW *rw,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The inconsistent-topic invocation handler (listener: eventListeners[0]):
 * reports the cookie's topic when it is enabled and its count changed; a
 * topic that is gone is skipped. Never re-arms. */
ORXDllExport int32_t PRESParticipant_onInvokeInconsistentTopicListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The inconsistent-topic notification handler (listener:
 * eventListeners[1]): reports every local topic whose count changed; a
 * record whose area cannot be modified ends the walk (logged). Never
 * re-arms. */
ORXDllExport int32_t PRESParticipant_notifyInconsistentTopicListenerEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantTopicEvents_h */
