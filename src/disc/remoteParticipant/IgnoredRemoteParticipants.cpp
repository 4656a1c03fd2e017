/* Ignoring remote participants; see IgnoredRemoteParticipants.h.
 *
 * One ignore: enter the participant's exclusive area (the area of every
 * "ignoredEntity" record, which holds the list node, and the owner of the
 * participant's ignoredEntityList), lock the table, find or insert the
 * entry (evicting the least recently used one when the table is full
 * under policy 1), link a new entry at the list's tail, unlock and leave;
 * then, for a new entry only, tell discovery and remove the remote
 * participant. The table is locked after the participant's area, as the
 * levelled order wants.
 */
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "event/generator/Generator.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "vrak/inlineList/InlineList.h"

namespace {

using zeph::disc::detail::participantGuid;
using zeph::disc::detail::postParticipantEventNow;
using zeph::disc::detail::startCursor;

const char *const IRP_TABLE = "ignoredEntity";
const char *const IRP_IGNORE = "PRESParticipant_ignoreRemoteParticipantWithParams";
/* The participant's security-channel broadcast event listener. */
const int IRP_BROADCAST_LISTENER = 3;

/* How the entry was obtained. */
enum class IgnoreEntry { Failed, Existing, New };

/* One ignore; the cursor is started and locked while the entry is made. */
struct IgnoreCall {
    // Borrowed from the caller like the worker; its exclusive area guards the list and the records
    // that the helpers change.
    PRESParticipant *participant;
    // Set only between the start and the finish in irpMakeEntry, and null outside that span; the
    // helpers that use it run inside it.
    VRAKCursor *cursor;
    // Kept next to the key for the log lines, which print the three prefix words.
    MIGRtpsGuidPrefix prefix;
    // Kind and guid together identify an entry, so one participant can have an entry of each kind
    // at the same time.
    PRESIgnoredEntityKey key;
    VRAKWorker *worker;
};

/* Inserts the key (an existing record is found); null with *reason when
 * the table refuses. */
PRESIgnoredEntityRW *irpAssert(IgnoreCall &c, int32_t *exists, VRAKWeakReference *reference, int32_t *reason) noexcept
{
    *exists = 0;
    *reason = 0;
    // On success the read-write area is left open for the caller to fill in; irpEnter closes it
    // with VRAKCursor_finishReadWriteArea. The participant's exclusive area is passed as the area
    // of the record.
    return static_cast<PRESIgnoredEntityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        c.cursor, reason, exists, reference, &c.key, nullptr, c.participant->exclusiveArea));
}

/* A new entry under policy 1 joins the tail of the list (most recently
 * used). */
void irpLinkNew(IgnoreCall &c, PRESIgnoredEntityRW *rw, const VRAKWeakReference &self) noexcept
{
    // The area of a new record is cleared before anything else so that its list node starts out
    // detached. The self reference is then set to the empty value explicitly, which marks an entry
    // that is not in the list.
    memset(rw, 0, sizeof(*rw));
    rw->self = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Only policy 1 evicts, so under the other policies the entry stays out of the list and its
    // self reference stays empty.
    if (c.participant->property.ignoredEntityReplacementPolicy != 1) return;
    // Eviction finds the record through its self reference, so an entry without one is not linked.
    // It remains in the table and still counts as ignored, but irpEvictAndAssert cannot choose it.
    if (self.manager == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Weak reference from \"%s\" table.", IRP_TABLE);
        return;
    }
    rw->self = self;
    // Additions go to the back and eviction takes from the front. With A, B and C ignored in that
    // order, A is the first to go, unless the ignore check has moved it back in the meantime.
    VRAKInlineList_addNodeToBackEA(&c.participant->ignoredEntityList, &rw->node);
}

/* Drops the least recently used ignored participant (the list's head) to
 * make room, then inserts the key. Under the participant's area and the
 * table lock. */
PRESIgnoredEntityRW *irpEvictAndAssert(IgnoreCall &c, int32_t *exists, VRAKWeakReference *reference) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_LOCAL, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                           ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                           "\"%s\" table is full. Trying to find and replace an older, ignored entity with the new one "
                           "(GUID: 0x%08X,0x%08X,0x%08X).",
                           IRP_TABLE, c.prefix.hostId, c.prefix.appId, c.prefix.instanceId);
    VRAKInlineList *list = &c.participant->ignoredEntityList;
    VRAKInlineListNode *head = VRAKInlineList_getFirst(list);
    // The list can be empty while the table is full, for instance with a maximum of 0, where there
    // is nothing to replace and the ignore fails.
    if (head == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "A suitable entity for replacement in \"%s\" table.",
                               IRP_TABLE);
        return nullptr;
    }
    // The node lies inside the record, so it is unlinked before the record is removed; the other
    // order would leave the list pointing into a deleted record.
    VRAKInlineList_removeNodeEA(list, head);
    /* The node is the first member of the record's read-write area. */
    const VRAKWeakReference oldest = reinterpret_cast<PRESIgnoredEntityRW *>(head)->self;
    // The reference was copied out of the record above, so it stays usable while the cursor moves
    // and the record goes. It positions the cursor on the record that the removal below acts on.
    if (oldest.manager == nullptr || !VRAKCursor_gotoWeakReference(c.cursor, nullptr, &oldest)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Obsolete entity from \"%s\" table.", IRP_TABLE);
        return nullptr;
    }
    if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Obsolete entity from \"%s\" table.", IRP_TABLE);
        return nullptr;
    }
    int32_t reason = 0;
    // The new key goes in under the same table lock as the removal, so no other user of the table
    // can take the freed place in between.
    PRESIgnoredEntityRW *rw = irpAssert(c, exists, reference, &reason);
    if (rw == nullptr) {
        PRESLog_workerParamMsg(
            ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
            "Entity in \"%s\" table even after removing an obsolete entity from the full table.", IRP_TABLE);
    }
    return rw;
}

/* What a refused insertion means under the replacement policy. */
PRESIgnoredEntityRW *irpOnRefused(IgnoreCall &c, bool full, int32_t reason, int32_t *exists,
                                  VRAKWeakReference *reference) noexcept
{
    // Reached in two ways: the table was already full, with reason still 0 because no insertion
    // was tried, or the insertion itself was refused with a reason. Only a full table under policy
    // 1 leads to an eviction.
    const int32_t policy = c.participant->property.ignoredEntityReplacementPolicy;
    if (policy == 0) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "\"%s\" table.", IRP_TABLE);
        return nullptr;
    }
    if (policy != 1) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                               "ignoredEntityReplacementPolicy. Unexpected value: %d.", policy);
        return nullptr;
    }
    // Evicting helps only against a lack of room. A refusal for another reason would cost an
    // existing entry its place without making the insertion succeed.
    if (!full) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                               "Entity in \"%s\" table due to unexpected reason (%d).", IRP_TABLE, reason);
        return nullptr;
    }
    return irpEvictAndAssert(c, exists, reference);
}

/* Finds or makes the entry. Entered and left with the participant's area
 * held and the cursor locked. An entry that exists already is found even
 * in a full table: re-ignoring must not evict anybody. */
IgnoreEntry irpEnter(IgnoreCall &c) noexcept
{
    // A maximum of -1 means no limit. With a maximum of 3, the table is full once it holds 3
    // records, and a fourth key goes to irpOnRefused.
    const int32_t maximum = c.participant->property.ignoredEntityTable.maximal;
    const bool full = maximum != -1 && VRAKCursor_getTableRecordCountFnc(c.cursor) >= maximum;
    // This return comes before any read-write area is opened, so there is none to finish. The
    // entry keeps its place in the replacement list.
    if (full && VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &c.key)) return IgnoreEntry::Existing;
    int32_t exists = 0;
    int32_t reason = 0;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    // In a full table the insertion is skipped, so the replacement policy decides before the table
    // is asked to grow.
    PRESIgnoredEntityRW *rw = full ? nullptr : irpAssert(c, &exists, &self, &reason);
    if (rw == nullptr) rw = irpOnRefused(c, full, reason, &exists, &self);
    if (rw == nullptr) return IgnoreEntry::Failed;
    // An existing record must not pass through irpLinkNew: clearing its area would wipe a node
    // that may still be linked and corrupt the list.
    if (!exists) irpLinkNew(c, rw, self);
    // Closes the area opened by the assertion, for found and new entries alike, before the cursor
    // is finished.
    VRAKCursor_finishReadWriteArea(c.cursor);
    return exists ? IgnoreEntry::Existing : IgnoreEntry::New;
}

/* The entry, under the participant's area and the table lock. */
IgnoreEntry irpMakeEntry(IgnoreCall &c) noexcept
{
    // The area comes before the table lock, and the two are released in reverse. When it cannot be
    // entered nothing has been taken yet, so the method can return at once.
    if (!VRAKWorker_enterExclusiveArea(c.worker, nullptr, c.participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                          VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                          c.worker != nullptr && c.worker->name != nullptr ? c.worker->name : "");
        return IgnoreEntry::Failed;
    }
    IgnoreEntry entry = IgnoreEntry::Failed;
    // A cursor that does not start leaves entry at Failed, and control still reaches the leave
    // call below, so the area is not kept.
    c.cursor = startCursor(c.participant->ignoredEntityCursor, IRP_TABLE, true, IRP_IGNORE, c.worker);
    if (c.cursor != nullptr) {
        entry = irpEnter(c);
        VRAKCursor_finish(c.cursor);
        c.cursor = nullptr;
    }
    (void)VRAKWorker_leaveExclusiveArea(c.worker, nullptr, c.participant->exclusiveArea);
    // Neither the area nor the table lock taken here is held any more, so the caller can run the
    // listener and the removal without them.
    return entry;
}

// Logged for new and repeated ignores alike, since both end with the participant ignored.
void irpLogIgnored(const IgnoreCall &c) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, IRP_IGNORE,
                           ORX_LOG_SUCCESS_TEMPLATE, "Ignored remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP",
                           c.prefix.hostId, c.prefix.appId, c.prefix.instanceId);
}

} // namespace

// The plain ignore uses kind 0, which the ignore check looks up whether or not a subject-name
// whitelist exists, and which PRESParticipant_removeIgnoredSubjectNames leaves in place.
int32_t PRESParticipant_ignoreRemoteParticipant(struct PRESParticipant *participant,
                                                const struct MIGRtpsGuidPrefix *prefix,
                                                struct VRAKWorker *worker) noexcept
{
    return PRESParticipant_ignoreRemoteParticipantWithParams(participant, prefix, PRES_IGNORED_ENTITY_KIND_APPLICATION,
                                                             worker);
}

// The entry is made first and the participant removed second. In the other order, an announcement
// arriving in between could bring the participant back before the ignore check knows about it.
int32_t PRESParticipant_ignoreRemoteParticipantWithParams(struct PRESParticipant *participant,
                                                          const struct MIGRtpsGuidPrefix *prefix, uint32_t kind,
                                                          struct VRAKWorker *worker) noexcept
{
    // Checked before any lock is taken or table touched, so an unknown kind changes nothing.
    if (kind != PRES_IGNORED_ENTITY_KIND_APPLICATION && kind != PRES_IGNORED_ENTITY_KIND_SECURITY) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, IRP_IGNORE,
                               ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "ignored entity kind. Unexpected value: %u.", kind);
        return 0;
    }
    IgnoreCall c;
    // Clears the whole structure, which leaves the cursor null until irpMakeEntry starts it and
    // the key without undefined bytes.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.prefix = *prefix;
    c.key.kind = kind;
    c.key.guid = participantGuid(*prefix);
    c.worker = worker;
    const IgnoreEntry entry = irpMakeEntry(c);
    if (entry == IgnoreEntry::Failed) return 0;
    // A repeated ignore skips both the listener and the removal and still returns 1, so calling
    // again for the same prefix and kind is harmless to the table and does not notify twice.
    if (entry == IgnoreEntry::New) {
        const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
        // Both the listener and its callback are optional. The call comes before the removal, so
        // the callback runs while the participant's records have not yet been removed by this
        // call.
        if (listener != nullptr && listener->onBeforeRemoteParticipantIgnored != nullptr) {
            (void)listener->onBeforeRemoteParticipantIgnored(listener, &c.key.guid, worker);
        }
        // Starts as a general error, so a removal that fails without giving a reason is not
        // mistaken for NOT_FOUND below.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        // NOT_FOUND is no failure: a participant may be ignored before it has been discovered, and
        // then there is nothing to remove. On any other failure the method returns 0, but the new
        // entry stays in the table.
        if (!PRESParticipant_removeRemoteParticipant(participant, &reason, prefix, worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, IRP_IGNORE,
                                   ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) with all its endpoints.", "DP",
                                   prefix->hostId, prefix->appId, prefix->instanceId);
            return 0;
        }
    }
    irpLogIgnored(c);
    return 1;
}

int32_t PRESParticipant_ignoreRemoteParticipantBySubjectName(struct PRESParticipant *participant,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) noexcept
{
    /* Kind 1: counted only while a subject-name whitelist exists (the
     * ignore check looks kind 1 up only then), and dropped when the
     * whitelist changes. */
    return PRESParticipant_ignoreRemoteParticipantWithParams(participant, prefix, PRES_IGNORED_ENTITY_KIND_SECURITY,
                                                             worker);
}

int32_t PRESParticipant_removeIgnoredSubjectNames(struct PRESParticipant *participant,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeIgnoredSubjectNames";
    VRAKCursor *cursor = startCursor(participant->ignoredEntityCursor, IRP_TABLE, true, METHOD, worker);
    if (cursor == nullptr) return 0;
    // The search starts at the lower end of the kind 1 keys. The walk relies on keys being ordered
    // by kind first, which keeps these entries together.
    const PRESIgnoredEntityKey first = {PRES_IGNORED_ENTITY_KIND_SECURITY, {0, 0, 0, 0}};
    int32_t result = 1;
    // With the keys (0,A), (1,B) and (1,C), the search lands on B; B and C are removed and A is
    // not visited. With no such key, more is false at once and the method returns 1.
    bool more = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first) != 0;
    while (more) {
        const auto *key = static_cast<const PRESIgnoredEntityKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "Key from \"%s\" table.", IRP_TABLE);
            result = 0;
            break;
        }
        // The first key of another kind ends the run, so entries made by a plain ignore survive.
        if (key->kind != PRES_IGNORED_ENTITY_KIND_SECURITY) break;
        auto *rw = static_cast<PRESIgnoredEntityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Ignore Entity record in \"%s\" table.",
                                   IRP_TABLE);
            result = 0;
            break;
        }
        // Cleared along with the unlinking below, so the record no longer claims to be a candidate
        // for replacement.
        rw->self = VRAK_WEAK_REFERENCE_INITIALIZER;
        // Entries made under a policy other than 1, or without a self reference, were never
        // linked. The test keeps them from being removed from a list they are not in.
        if (VRAKInlineListNode_getList(&rw->node) == &participant->ignoredEntityList) {
            VRAKInlineList_removeNodeEA(&participant->ignoredEntityList, &rw->node);
        }
        // The change to the record is completed before the record is removed through the same
        // cursor.
        VRAKCursor_finishReadWriteArea(cursor);
        // By now the node is out of the list, so the removal leaves no dangling link. A failure
        // stops the walk with 0; entries removed earlier stay removed, and the later ones stay in
        // the table.
        if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Ignored Entity Record from \"%s\" table.",
                                   IRP_TABLE);
            result = 0;
            break;
        }
        // The cursor moves on from the place of the record just removed, so the walk needs no new
        // search for each entry.
        more = VRAKCursor_gotoNextFnc(cursor) != 0;
    }
    // Every way out of the loop, the breaks on errors included, passes here, so the table is
    // released before the result is returned.
    VRAKCursor_finish(cursor);
    return result;
}

// The new key revision is not created here: the method posts an event for the security-channel
// broadcast listener and returns. A result of 1 therefore means that the event was posted, not
// that the tokens were sent.
int32_t PRESParticipant_triggerKeyRegeneration(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_triggerKeyRegeneration";
    // A history depth of 0 means key revisions are disabled, so nothing is posted, the kept
    // identities stay as they are, and the caller gets 0 with a warning.
    if (participant->keyRevisionMaxHistoryDepth == 0) {
        PRESLog_workerParamMsg(
            ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
            "Precondition not met because the participant has not enabled key regeneration using the "
            "\"dds.participant.trust_plugins.key_revision_max_history_depth\" property. You must enable this property "
            "to prevent removed or ignored participants from reading your encrypted data or writing data that looks "
            "like it came from you!!!");
        return 0;
    }
    // The cookie tells the broadcast listener which tokens to send. It is a local variable, handed
    // over by address together with its size.
    const PRESParticipantSecurityChannelBroadcastCookie broadcast = {PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS};
    // The post comes before the identities are released. If it fails, the method returns early and
    // the list is still complete for a later call.
    if (!postParticipantEventNow(participant, IRP_BROADCAST_LISTENER, &broadcast, sizeof(broadcast),
                                 PRES_PARTICIPANT_SECURITY_CHANNEL_BROADCAST_IDENTITY_LENGTH,
                                 "CREATE AND SEND KEY REVISION")) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Create and send key revision event.");
        return 0;
    }
    /* A key revision is on its way: the identities kept for the removed
     * participants until then are no longer needed. */
    PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(participant, worker);
    return 1;
}
