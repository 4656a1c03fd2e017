/* Ignored remote entities; see IgnoredEntities.h.
 *
 * Records of "ignoredEntity": key PRESIgnoredEntityKey, no read-only area,
 * read-write area PRESIgnoredEntityRW. The participant's ignoredEntityList
 * links records oldest first; it is touched under the participant
 * exclusive area, and by the clean-up hook inside the table's purge.
 */
#include "pres/participant/IgnoredEntities.h"

#include <string.h>

#include "pres/common/ReturnCode.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

// Enters remote GUIDs in a keyed table through a cursor, takes ignored endpoints out of the
// attached service, and detaches a record's links when the table cleans it up. Ignoring an
// endpoint asserts the table entry first and removes the endpoint second, so the entry is already
// there when the endpoint goes. The key must be 4 bytes of kind and 16 of GUID with no padding.
static_assert(sizeof(PRESIgnoredEntityKey) == 20, "five words, compared as such");

int32_t PRESParticipant_assertEntityToIgnoreTable(struct PRESParticipant *participant, const struct MIGRtpsGuid *guid,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertEntityToIgnoreTable";
    const char *const table = PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_IGNORED_ENTITY];
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->ignoredEntityCursor, table, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    const int32_t maximum = participant->property.ignoredEntityTable.maximal;
    PRESIgnoredEntityKey key;
    // Leaves kind at 0; only the GUID is filled in afterwards.
    memset(&key, 0, sizeof(key));
    key.guid = *guid;
    int32_t alreadyExists = 0;
    int32_t reason = 0;
    PRESIgnoredEntityRW *rw = nullptr;
    // A maximum of -1 means no limit. At the limit only a key already present may go on: with
    // maximum 2 and two records, a third GUID fails, while one of the two stored succeeds again.
    // The key look-up runs only when the table is full.
    if (maximum != -1 && VRAKCursor_getTableRecordCountFnc(cursor) >= maximum &&
        !VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, table);
    } else if ((rw = static_cast<PRESIgnoredEntityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
                    cursor, &reason, &alreadyExists, nullptr, &key, nullptr, participant->exclusiveArea))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, table);
    } else {
        // Only a new record is zeroed. Clearing an existing one would wipe its node while list
        // neighbours may still point at it.
        if (!alreadyExists) memset(rw, 0, sizeof(*rw));
        VRAKCursor_finishReadWriteArea(cursor);
        ok = 1;
    }
    // Success and both failures meet here, so a started cursor is finished exactly once.
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESParticipant_ignoreRemoteEndpoint(struct PRESParticipant *participant, const struct MIGRtpsGuid *guid,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_ignoreRemoteEndpoint";
    if (!PRESParticipant_assertEntityToIgnoreTable(participant, guid, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "assert entity to ignore table");
        return 0;
    }
    // Starts as a plain error, so a removal that fails without setting a reason is not taken for
    // "not found".
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESParticipant_removeRemoteEndpoint(participant, &reason, guid, worker) || reason == PRES_RETURN_NOT_FOUND) {
        return 1;
    }
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "remove remote endpoint");
    return 0;
}

void PRESParticipant_cleanupIgnoredEntityRecord(void *participant, const void *key, const void *readOnlyArea,
                                                void *readWriteArea, struct VRAKWorker *worker) noexcept
{
    (void)key;
    (void)readOnlyArea;
    (void)worker;
    PRESParticipant *p = static_cast<PRESParticipant *>(participant);
    PRESIgnoredEntityRW *rw = static_cast<PRESIgnoredEntityRW *>(readWriteArea);
    if (rw == nullptr) return;
    VRAKWeakReference empty = VRAK_WEAK_REFERENCE_INITIALIZER;
    rw->self = empty;
    // A record that was zeroed and never linked has a null inlineList and is skipped; unlinking it
    // would work on a node that is in no list.
    if (p != nullptr && rw->node.inlineList == &p->ignoredEntityList && rw->node.prev != nullptr) {
        VRAKInlineList_removeNodeEA(&p->ignoredEntityList, &rw->node);
    }
}
