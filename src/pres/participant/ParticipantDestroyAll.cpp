/* Removing the user entities of a participant: the service's, the
 * content-filtered topics, the topics. */
#include "pres/participant/ParticipantDestroyAll.h"

#include "pres/participant/ContentFilteredTopic.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/Topic.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// Clears a participant in three stages that share one DestroyAllOutcome, held on the stack of
// PRESParticipant_destroyAllEntities. A record that cannot be destroyed is noted there and the
// walk goes on, while a cursor that cannot be started ends the operation at once. Both table walks
// destroy records through the cursor they iterate with, and close each record's read-write area
// before moving on.
const char *const DESTROY_ALL = "PRESParticipant_destroyAllEntities";
const char DESTROY_ALL_CFT_TABLE[] = "contentFilteredTopic";

/* The outcome of the walk: the first failure's reason is kept. */
struct DestroyAllOutcome {
    // Holds a failure only while failed is true; until then it stays PRES_RETURN_OK.
    PRESReturnCode_t firstFailure;
    bool failed;
};

void noteFailure(DestroyAllOutcome &outcome, PRESReturnCode_t reason, const char *what) noexcept
{
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DESTROY_ALL, ORX_LOG_DESTRUCTION_FAILURE_s, what);
    // Later failures are logged but do not replace the reason: a service failure followed by a
    // topic failure reports the service's.
    if (!outcome.failed) outcome.firstFailure = reason;
    outcome.failed = true;
}

void destroyServiceEntities(PRESParticipant *participant, DestroyAllOutcome &outcome, VRAKWorker *worker) noexcept
{
    const PRESParticipantServiceOperations *service = participant->serviceOperations;
    if (service == nullptr || service->destroyAllEntities == nullptr) return;
    // Preset so that an operation failing without giving a reason still counts as an error.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (!service->destroyAllEntities(service->service, &reason, worker)) {
        noteFailure(outcome, reason, "service entities");
    }
}

/* false when the table's cursor cannot start or lock (logged). */
bool destroyContentFilteredTopics(PRESParticipant *participant, DestroyAllOutcome &outcome, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->contentFilteredTopicCursor, DESTROY_ALL_CFT_TABLE, 1,
                                                     DESTROY_ALL, worker);
    if (cursor == nullptr) return false;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // No area was opened here, so the record is skipped without
        // VRAKCursor_finishReadWriteArea.
        if (rw == nullptr) {
            noteFailure(outcome, PRES_RETURN_ERROR, "content filtered topic");
            continue;
        }
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        // A built-in one short-circuits to ok: it stays in the table and is not a failure.
        const bool ok = rw->property.builtin != 0 || PRESParticipant_destroyOneContentFilteredTopicWithCursor(
                                                         participant, &reason, cursor, rw, worker);
        // Runs whether or not the destruction succeeded, since the area must be closed before the
        // cursor moves to the next record.
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) noteFailure(outcome, reason, "content filtered topic");
    }
    VRAKCursor_finish(cursor);
    return true;
}

/* false when the table's cursor cannot start or lock (logged). */
bool destroyTopics(PRESParticipant *participant, DestroyAllOutcome &outcome, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 1, DESTROY_ALL, worker);
    if (cursor == nullptr) return false;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            noteFailure(outcome, PRES_RETURN_ERROR, "topic");
            continue;
        }
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        int32_t destroyed = 0;
        // A nonzero secondPlainValue keeps the topic and counts as success, so such topics can
        // remain after a result of 1.
        const bool ok =
            rw->property.secondPlainValue != 0 ||
            PRESParticipant_destroyOneTopicWithCursor(participant, &reason, &destroyed, cursor, rw, 1, worker);
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) noteFailure(outcome, reason, "topic");
    }
    VRAKCursor_finish(cursor);
    return true;
}

} // namespace

int32_t PRESParticipant_destroyAllEntities(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                           struct VRAKWorker *worker) noexcept
{
    // Covers the two early returns below, which set no reason of their own.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    DestroyAllOutcome outcome = {PRES_RETURN_OK, false};
    destroyServiceEntities(participant, outcome, worker);
    // Topics come last because in DDS a content-filtered topic is built on a related topic, and
    // readers and writers use topics. Returning here reports PRES_RETURN_ERROR even if the service
    // stage had already noted another reason.
    if (!destroyContentFilteredTopics(participant, outcome, worker)) return 0;
    if (!destroyTopics(participant, outcome, worker)) return 0;
    if (outcome.failed) {
        if (failReason != nullptr) *failReason = outcome.firstFailure;
        return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}
