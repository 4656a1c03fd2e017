/* The pending sent key material list and its acknowledgement
 * (PsKeyMaterialAck.h).
 *
 * Records: PRESPsServiceSentKeyMaterialInfo nodes of the service's managed
 * skiplist; the list owns them (its pool) and frees each when taken out.
 * A match only carries a flag (_pendingSentKeyMaterialInfo) while one of
 * its entries is listed; a removed match leaves its entries behind, and
 * the acknowledgement drops them when it finds the record gone.
 *
 * Locks: the list's mutex (when it has one) around every list operation,
 * released before a record area is opened, so that the list is a leaf
 * lock whatever the caller holds. The update holds the exclusive area of
 * the matching table of its kind for the whole walk.
 */
#include "pres/psService/matching/PsKeyMaterialAck.h"

#include <stdlib.h>
#include <string.h>

#include "event/generator/Generator.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/RemoteParticipantSecurityStatus.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const ADD_PENDING = "PRESPsService_addPendingSentKeyMaterialInfo";
const char *const UPDATE_PENDING = "PRESPsService_updateMatchesPendingSentKeyMaterial";
const char *const ACKNOWLEDGED = "PRESPsService_onSecureVolatileRemoteReaderAcknowledged";
const char *const KEY_REVISION_ACKED = "PRESPsService_onKeyRevisionSamplesAcknowledged";

/* The list's mutex for one operation (none: nothing to take), given back
 * under the common policy for a failed give (ORXOsapiSemaphore_giveHeld). */
class ListLock {
public:
    // Takes the mutex for the lifetime of the object, so early returns in the list functions
    // release it too. A list without a mutex makes both ends do nothing.
    ListLock(VRAKManagedSkiplist *list, const char *method) noexcept : mutex_(list->mutex), method_(method)
    {
        if (mutex_ != nullptr && ORXOsapiSemaphore_take(mutex_, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            abort(); /* a mutex that cannot be taken is a broken invariant */
        }
    }
    ~ListLock()
    {
        if (mutex_ != nullptr) (void)ORXOsapiSemaphore_giveHeld(mutex_, method_);
    }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

private:
    ORXOsapiSemaphore *mutex_;
    const char *method_;
};

// Same kind and same remote participant; sequence number and match reference are left out, so
// entries sent to one participant at different times belong to one group.
bool sameGroup(const PRESPsServiceSentKeyMaterialInfo &info, int32_t kind, const MIGRtpsGuidPrefix &remote) noexcept
{
    return info.first == kind && memcmp(info.bytes, &remote, sizeof(info.bytes)) == 0;
}

// The key is for comparing and is not inserted. Its invalid reference matters for entries of equal
// number: two matches whose material went out with number 5 both sort after it, so neither is
// skipped when 5 is acknowledged.
PRESPsServiceSentKeyMaterialInfo searchKey(int32_t kind, const MIGRtpsGuidPrefix &remote,
                                           const VRAKSequenceNumber &sn) noexcept
{
    PRESPsServiceSentKeyMaterialInfo key;
    memset(&key, 0, sizeof(key));
    key.first = kind;
    memcpy(key.bytes, &remote, sizeof(key.bytes));
    key.sn = sn;
    /* An invalid reference sorts below every valid one: the key stands
     * just before the entries carrying exactly sn. */
    key.reference.manager = nullptr;
    key.reference.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    key.reference.generation = 0;
    return key;
}

// The kind names the local side: a WRITER entry belongs to the writer matching table, so its
// remote is a reader, which is why the success message below calls that remote DR.
void logSnMessage(int32_t level, VRAKWorker *worker, const char *method, const char *what, int32_t kind,
                  const MIGRtpsGuidPrefix &p) noexcept
{
    PRESPsServiceCore_logParam(level, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "%s from table \"%s\" (remote 0x%08X,0x%08X,0x%08X).\n", what,
                               kind == PRES_PS_SENT_KEY_MATERIAL_WRITER
                                   ? PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_WRITER_MATCHING]
                                   : PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_READER_MATCHING],
                               p.hostId, p.appId, p.instanceId);
}

/* What happened to the match of one acknowledged entry. */
enum class MatchOutcome { GONE, UPDATED, FAILED };

/* Clears the pending flag of the entry's match and posts its
 * re-evaluation when it has what it needs from the remote. cursor stands
 * in the matching table of the entry's kind, whose exclusive area the
 * caller holds. */
MatchOutcome completeMatch(PRESPsService *service, VRAKCursor *cursor, const PRESPsServiceSentKeyMaterialInfo &entry,
                           VRAKWorker *worker) noexcept
{
    // The match was removed after its material was sent. The entry is already off the list, so
    // returning here is enough to drop it.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &entry.reference)) return MatchOutcome::GONE;
    const MIGRtpsGuidPrefix &p = *reinterpret_cast<const MIGRtpsGuidPrefix *>(entry.bytes);
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (key == nullptr || ro == nullptr) {
        logSnMessage(ORX_LOG_BIT_ERROR, worker, UPDATE_PENDING, key == nullptr ? "A key" : "Read-only area",
                     entry.first, p);
        return MatchOutcome::FAILED;
    }
    auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        logSnMessage(ORX_LOG_BIT_ERROR, worker, UPDATE_PENDING, "Read-write area", entry.first, p);
        return MatchOutcome::FAILED;
    }
    rw->_pendingSentKeyMaterialInfo = 0;
    const MIGRtpsGuid &g = key->remoteGuid;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, UPDATE_PENDING, ORX_LOG_SUCCESS_TEMPLATE,
                               "Successfully completed keys exchange with remote %s "
                               "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                               entry.first == PRES_PS_SENT_KEY_MATERIAL_WRITER ? "DR" : "DW", g.hostId, g.appId,
                               g.instanceId, g.objectId);
    bool ok = true;
    // Two directions have to be complete. With the local material acknowledged, the event is
    // posted if the remote owes nothing or its material has arrived; required but not yet received
    // posts nothing and still counts as UPDATED, so the entry is used up.
    if (!rw->_requiresRemoteKeyMaterial || rw->_receivedKeyMaterial) {
        PRESPsServiceRemoteEndpointEventPayload payload;
        memset(&payload, 0, sizeof(payload));
        // The event carries a reference to the remote endpoint's record and an object id, not
        // pointers into the match, so nothing in it depends on the match's area staying open.
        payload.recordRef = ro->remoteEndpointRef;
        payload.objectId = g.objectId;
        ok = PRESPsService_postModifyRemoteEndpointEvent(service, &payload, "UPDATE DISC MATCHES", worker) != 0;
        if (!ok) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, UPDATE_PENDING, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "\"ModifyRemoteEndpointInMatchingTableListener\"event.\n");
        }
    }
    // Reached whether or not the post worked, so the area is not left open when FAILED makes the
    // caller end its walk.
    VRAKCursor_finishReadWriteArea(cursor);
    return ok ? MatchOutcome::UPDATED : MatchOutcome::FAILED;
}

/* While a key revision message is outstanding, the remote participant's
 * acknowledgement counts towards its activation. The participant compares
 * first-unacknowledged numbers (RemoteParticipantSecurityStatus.h), so
 * the reader's own first-unacknowledged number is stored, not the highest
 * acknowledged one: the message of number n is covered by n + 1. */
void noteKeyRevisionAcknowledgement(PRESPsService *service, const MIGRtpsGuidPrefix &remote,
                                    const VRAKSequenceNumber &firstUnacked, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    // Both words zero means that no revision is required; the remote's acknowledgement state is
    // then left as it is.
    if (participant == nullptr ||
        (participant->requiredKeyRevision[0] == 0 && participant->requiredKeyRevision[1] == 0)) {
        return;
    }
    // Starts as OK so that a failure that sets no reason is still logged; NOT_FOUND is passed over
    // silently, as there is no state of that remote to update.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_updateRemoteParticipantSecureVolatileAckState(participant, &reason, &remote, nullptr,
                                                                       &firstUnacked, worker) &&
        reason != PRES_RETURN_NOT_FOUND) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ACKNOWLEDGED, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                   "Latest acknowledged secure volatile SN of a remote %s.\n", "DP");
    }
}

// Packs data into an event cookie and posts it to the service's listener at index record.
// replaceBytes is the count of leading cookie bytes that identify an event; 0 keeps each one.
bool postServiceEvent(PRESPsService *service, int32_t record, const void *data, size_t size, const char *activity,
                      int32_t replaceBytes) noexcept
{
    ORXEventCookie cookie;
    // Zeroed first since data may be shorter than the cookie; the copy has no length check, so
    // size must not exceed the cookie.
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, data, size);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    // The text pointer is stored, not the text, so activity has to be a string that outlives its
    // use by the event; the callers pass literals.
    info.activityResource.resource.format = activity;
    const ORXNtpTime due = {0, 0}, snooze = {0, 0};
    ORXEventGenerator *generator = service->facadeEventGenerator;
    return generator != nullptr &&
           ORXEventGenerator_postEvent(generator, &due, &snooze, &service->core.eventListeners[record].parent, &cookie,
                                       replaceBytes, &info) != 0;
}

} // namespace

// Null covers four cases: no pool, pool exhausted, node not inserted, or an equal entry already
// listed. On success the list owns the buffer, and the pointer holds only while the entry stays
// listed.
struct PRESPsServiceSentKeyMaterialInfo *PRESPsSentKeyMaterialList_add(struct VRAKManagedSkiplist *list, int32_t kind,
                                                                       const struct MIGRtpsGuidPrefix *remote,
                                                                       const struct VRAKSequenceNumber *sn,
                                                                       const struct VRAKWeakReference *match) noexcept
{
    if (list->userDataPool == nullptr) return nullptr;
    // The mutex covers the pool as well as the skiplist, so for other list calls a buffer is taken
    // and linked, or given back, in one step.
    const ListLock lock(list, "PRESPsSentKeyMaterialList_add");
    auto *info =
        static_cast<PRESPsServiceSentKeyMaterialInfo *>(VRAKFastBufferPool_getBufferInline(list->userDataPool));
    if (info == nullptr) return nullptr;
    memset(info, 0, sizeof(*info));
    info->first = kind;
    memcpy(info->bytes, remote, sizeof(info->bytes));
    info->sn = *sn;
    info->reference = *match;
    int32_t existed = 0;
    // An equal key (kind, remote, number and match) leaves the old entry in place; the buffer just
    // filled has no node and must return to the pool or it would be lost.
    if (VRAKSkiplist_assertNodeEA(&list->skiplist, &existed, info, 0, 0) == nullptr || existed) {
        VRAKFastBufferPool_returnBufferInline(list->userDataPool, info);
        return nullptr;
    }
    return info;
}

// Hands out one entry per call and removes it, so the caller repeats until 0. The entry is copied
// to *taken because the caller works on it after the mutex is released, when the pooled buffer may
// already be in use again.
int32_t PRESPsSentKeyMaterialList_takeAcknowledged(struct VRAKManagedSkiplist *list,
                                                   struct PRESPsServiceSentKeyMaterialInfo *taken, int32_t kind,
                                                   const struct MIGRtpsGuidPrefix *remote,
                                                   const struct VRAKSequenceNumber *acked) noexcept
{
    const PRESPsServiceSentKeyMaterialInfo key = searchKey(kind, *remote, *acked);
    const ListLock lock(list, "PRESPsSentKeyMaterialList_takeAcknowledged");
    /* The first node not below the key; the descending order puts the
     * entries of the group at or below acked from there on. The list holds
     * one entry per pending match, so a walk from the front is short. */
    VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->skiplist);
    // With 9, 7, 4 and 2 listed for the remote and acked 7, the walk passes 9 and stops at 7; the
    // next calls give 4 and 2, then 0, and 9 stays listed.
    while (node != nullptr && PRESPsServiceSentKeyMaterialInfo_compare(node->userData, &key) < 0) {
        node = VRAKSkiplistNode_getNext(node);
    }
    if (node == nullptr) return 0;
    auto *info = static_cast<PRESPsServiceSentKeyMaterialInfo *>(node->userData);
    // When the group has nothing at or below acked, the walk can stop at an entry of another
    // group, which must not be taken.
    if (!sameGroup(*info, kind, *remote)) return 0;
    *taken = *info;
    // The removal still needs info as its search key, so the buffer goes back to the pool last;
    // from then on another add may overwrite it.
    VRAKSkiplistNode *removed = VRAKSkiplist_removeNodeEA(&list->skiplist, info);
    if (removed == nullptr) return 0;
    VRAKSkiplist_deleteNode(&list->skiplist, removed);
    VRAKFastBufferPool_returnBufferInline(list->userDataPool, info);
    return 1;
}

int32_t PRESPsSentKeyMaterialList_count(struct VRAKManagedSkiplist *list) noexcept
{
    const ListLock lock(list, "PRESPsSentKeyMaterialList_count");
    return list->skiplist.nodeCount;
}

struct PRESPsServiceSentKeyMaterialInfo *
PRESPsService_addPendingSentKeyMaterialInfo(struct PRESPsService *service, int32_t kind,
                                            const struct MIGRtpsGuid *remoteGuid, const struct VRAKSequenceNumber *sn,
                                            const struct VRAKWeakReference *match, struct VRAKWorker *worker) noexcept
{
    if (!service->core.sentKeyMaterialListReady) return nullptr;
    // The object id is dropped because an acknowledgement names a participant, not an endpoint;
    // the match itself is found through the weak reference.
    const MIGRtpsGuidPrefix prefix = {remoteGuid->hostId, remoteGuid->appId, remoteGuid->instanceId};
    PRESPsServiceSentKeyMaterialInfo *info =
        PRESPsSentKeyMaterialList_add(&service->core.sentKeyMaterialList, kind, &prefix, sn, match);
    if (info == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ADD_PENDING, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "Pending key material info.\n");
    }
    return info;
}

int32_t PRESPsService_updateMatchesPendingSentKeyMaterial(struct PRESPsService *service, int32_t kind,
                                                          const struct MIGRtpsGuidPrefix *remote,
                                                          const struct VRAKSequenceNumber *acked,
                                                          struct VRAKWorker *worker) noexcept
{
    // Rejected before the table is chosen, since the choice below treats whatever is not WRITER as
    // READER.
    if (kind != PRES_PS_SENT_KEY_MATERIAL_READER && kind != PRES_PS_SENT_KEY_MATERIAL_WRITER) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, UPDATE_PENDING, ORX_LOG_FAILURE_TEMPLATE,
                                   "Unexpected entity kind: %d.\n", kind);
        return 0;
    }
    // Counts as success, because PRESPsService_addPendingSentKeyMaterialInfo lists nothing either
    // while the list is not ready.
    if (!service->core.sentKeyMaterialListReady) return 1;
    const int32_t table = kind == PRES_PS_SENT_KEY_MATERIAL_WRITER ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING
                                                                   : PRES_PS_SERVICE_TABLE_READER_MATCHING;
    // Opened before the first entry is taken: if the table cannot be locked, the list is unchanged
    // and a later acknowledgement finds the entries again.
    VRAKCursor *cursor = startServiceCursor(service, table, 0, true, UPDATE_PENDING, worker);
    if (cursor == nullptr) return 0;
    VRAKManagedSkiplist *list = &service->core.sentKeyMaterialList;
    PRESPsServiceSentKeyMaterialInfo entry;
    int32_t ok = 1;
    while (ok && PRESPsSentKeyMaterialList_takeAcknowledged(list, &entry, kind, remote, acked)) {
        if (completeMatch(service, cursor, entry, worker) != MatchOutcome::FAILED) continue;
        /* Listed again: the next acknowledgement retries the match. */
        const MIGRtpsGuidPrefix &p = *reinterpret_cast<const MIGRtpsGuidPrefix *>(entry.bytes);
        (void)PRESPsSentKeyMaterialList_add(list, entry.first, &p, &entry.sn, &entry.reference);
        // Ends the walk as well as reporting: the entry just put back is again among the
        // acknowledged ones, so going on would take it over and over while the failure lasts.
        ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// Turns a first-unacknowledged number into the one before it, across two words: (0, 8) gives (0,
// 7), and (1, 0) gives high 0 with low at its largest value. (0, 1) gives (0, 0), as nothing is
// acknowledged yet.
struct VRAKSequenceNumber PRESPsService_highestAcknowledgedSn(const struct VRAKSequenceNumber *firstUnacked) noexcept
{
    const VRAKSequenceNumber zero = {0, 0};
    // Zero and negative numbers have no predecessor to report; without this, (0, 0) would borrow
    // down to a negative high word.
    if (firstUnacked->high < 0 || (firstUnacked->high == 0 && firstUnacked->low == 0)) return zero;
    VRAKSequenceNumber sn = *firstUnacked;
    // The borrow is tested before low is decremented; afterwards the test for zero would no longer
    // show it.
    if (sn.low == 0) --sn.high;
    --sn.low;
    return sn;
}

int32_t PRESPsService_onSecureVolatileRemoteReaderAcknowledged(struct PRESPsService *service,
                                                               const struct MIGRtpsGuidPrefix *remote,
                                                               const struct VRAKSequenceNumber *firstUnacked,
                                                               struct VRAKWorker *worker) noexcept
{
    const SecurityStepCategory category(worker);
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ACKNOWLEDGED, ORX_LOG_SUCCESS_TEMPLATE,
                               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) has ACKed crypto tokens up to SN=(%d, %u).",
                               "DP", remote->hostId, remote->appId, remote->instanceId, firstUnacked->high,
                               firstUnacked->low);
    // The list is searched by numbers that were acknowledged, hence the step back by one:
    // firstUnacked 8 completes entries sent with 7 or less, not 8.
    const VRAKSequenceNumber acked = PRESPsService_highestAcknowledgedSn(firstUnacked);
    const struct {
        int32_t kind;
        const char *label;
    } steps[] = {{PRES_PS_SENT_KEY_MATERIAL_WRITER, "DW"}, {PRES_PS_SENT_KEY_MATERIAL_READER, "DR"}};
    // Matches of local writers go first; a failure there returns at once, so reader entries stay
    // listed and the key revision state is not advanced until a later acknowledgement gets through
    // both.
    for (const auto &step : steps) {
        if (!PRESPsService_updateMatchesPendingSentKeyMaterial(service, step.kind, remote, &acked, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ACKNOWLEDGED, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                       "Local %s matches.\n", step.label);
            return 0;
        }
    }
    noteKeyRevisionAcknowledgement(service, *remote, *firstUnacked, worker);
    return 1;
}

// Guards the unchecked copy in postServiceEvent. The other event posts a bare sequence number,
// which is a part of this cookie, so it fits as well.
static_assert(sizeof(PRESPsServiceSecureVolatileAckCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

int32_t PRESPsService_postSecureVolatileAcknowledgement(struct PRESPsService *service,
                                                        const struct MIGRtpsGuidPrefix *remote,
                                                        const struct VRAKSequenceNumber *firstUnacked,
                                                        struct VRAKWorker *worker) noexcept
{
    const PRESPsServiceSecureVolatileAckCookie data = {*remote, *firstUnacked};
    // The remote prefix leads the cookie and its size is the replace count, so a newer
    // acknowledgement takes the place of a waiting one from the same participant. The numbers are
    // cumulative, so 9 covers what 6 would have covered.
    if (postServiceEvent(service, PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD, &data, sizeof(data), "UNACKED SN CHANGED",
                         (int32_t)sizeof(MIGRtpsGuidPrefix))) {
        return 1;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ACKNOWLEDGED, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                               "secure volatile acknowledgement event");
    return 0;
}

int32_t PRESPsService_onSecureVolatileRemoteReaderReceivedSampleListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *, struct ORXNtpTime *, const struct ORXNtpTime *,
    const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
    struct VRAKWorker *worker) noexcept
{
    // The event was posted with the parent member of a PRESPsServiceEventListener, so the cast
    // back relies on parent being its first member.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    PRESPsServiceSecureVolatileAckCookie data;
    memcpy(&data, cookie->u.bytes, sizeof(data));
    /* A failure is logged where it happens; the next acknowledgement
     * retries what was left listed. */
    (void)PRESPsService_onSecureVolatileRemoteReaderAcknowledged(service, &data.remote, &data.firstUnacked, worker);
    return 0;
}

int32_t PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(
    struct PRESPsService *service, uint32_t writerObjectId, const struct MIGRtpsGuid *readerGuid, int32_t perReader,
    const struct VRAKSequenceNumber *firstUnacked, struct VRAKWorker *worker) noexcept
{
    if (writerObjectId != PRES_PS_SECURE_VOLATILE_WRITER_OID) return 1;
    // A change for one reader concerns its participant's key material; a change without a reader
    // falls through to the key revision check for the writer as a whole.
    if (perReader && readerGuid != nullptr) {
        const MIGRtpsGuidPrefix remote = {readerGuid->hostId, readerGuid->appId, readerGuid->instanceId};
        return PRESPsService_postSecureVolatileAcknowledgement(service, &remote, firstUnacked, worker);
    }
    const PRESParticipant *participant = service->core.participant;
    // No activation needed is success, not failure, so that 0 stands for an event that could not
    // be posted.
    if (participant == nullptr ||
        !PRESPsService_needsKeyRevisionActivation(
            (participant->security.attributes & PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION) != 0,
            participant->keyRevisionMaxHistoryDepth, writerObjectId)) {
        return 1;
    }
    /* Each event is kept (no identifying bytes): every one checks its
     * own number, and the activation happens at most once. */
    if (postServiceEvent(service, PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD, firstUnacked, sizeof(*firstUnacked),
                         "KEY REVISION ACKED", 0)) {
        return 1;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, KEY_REVISION_ACKED, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                               "key revision acknowledgement event");
    return 0;
}

int32_t PRESPsService_onKeyRevisionSamplesAcknowledged(struct PRESPsService *service,
                                                       const struct VRAKSequenceNumber *firstUnacked,
                                                       struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (participant == nullptr) return 1;
    // Writer table first, then reader table, given back in reverse; both stay locked during the
    // activation. Other code holding the two must use the same order, or the two can block each
    // other.
    VRAKCursor *writers =
        startServiceCursor(service, PRES_PS_SERVICE_TABLE_WRITER, 0, true, KEY_REVISION_ACKED, worker);
    if (writers == nullptr) return 0;
    VRAKCursor *readers =
        startServiceCursor(service, PRES_PS_SERVICE_TABLE_READER, 0, true, KEY_REVISION_ACKED, worker);
    int32_t ok = 0;
    if (readers != nullptr) {
        const SecurityStepCategory category(worker);
        ok = PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, firstUnacked, worker);
        if (!ok) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, KEY_REVISION_ACKED, ORX_LOG_ANY_FAILURE_s,
                                  "activate latest key revision if fully acked");
        }
        VRAKCursor_finish(readers);
    }
    VRAKCursor_finish(writers);
    return ok;
}

int32_t PRESPsService_onSecureVolatileRemoteReadersReceivedKeyRevisionSamplesListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *, struct ORXNtpTime *, const struct ORXNtpTime *,
    const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
    struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    VRAKSequenceNumber firstUnacked;
    memcpy(&firstUnacked, cookie->u.bytes, sizeof(firstUnacked));
    (void)PRESPsService_onKeyRevisionSamplesAcknowledged(service, &firstUnacked, worker);
    return 0;
}
