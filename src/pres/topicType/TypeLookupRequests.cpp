/* The type lookup service's requests: scheduling, sending and retries. See
 * TypeLookupService.h. */
#include <stddef.h>
#include <string.h>

#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeLookupService_impl.h"

namespace zeph::pres::detail {
namespace {

const char *operationName(int32_t isGetTypes) noexcept { return isGetTypes ? "GET_TYPES" : "GET_TYPE_DEPENDENCIES"; }
// The value serves twice: it is written into the request as its operation, and it is the operation
// part of the key under which the list stores the entry. Both uses must go through this function,
// or a listed entry could no longer be matched to what was sent.
int32_t operationHash(int32_t isGetTypes) noexcept
{
    return isGetTypes ? PRES_TYPE_LOOKUP_GET_TYPES_HASH : PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH;
}

/* base + 4 x 2^attempt seconds, saturating at the infinite time. */
PRESTypeObjectV2Time retryTime(const PRESTypeObjectV2Time &base, uint8_t attempt) noexcept
{
    const PRESTypeObjectV2Time infinite = {0xFFFFFFFFll, 0xFFFFFFFFu};
    // The attempt limit bounds the shift: with the base of 4 seconds, the largest one let through
    // is 4 << 29 = 2147483648, which fits easily in 64 bits. A base already at the infinite second
    // count stays infinite instead of having a delay added to it.
    if (attempt >= 30 || base.sec >= 0xFFFFFFFFll) {
        return infinite;
    }
    // Widening to 64 bits before the shift matters, since 4 << 29 would already overflow a signed
    // 32-bit integer. For base.sec = 100, attempt 0 gives 104, attempt 1 gives 108 and attempt 2
    // gives 116.
    const int64_t sec = base.sec + ((int64_t)PRES_TYPE_LOOKUP_RETRY_BASE_SECONDS << attempt);
    return sec >= 0xFFFFFFFFll ? PRESTypeObjectV2Time{0xFFFFFFFFll, base.frac} : PRESTypeObjectV2Time{sec, base.frac};
}

// Strict order, seconds first and the fraction only as a tie-break; two equal times give false in
// both directions.
bool later(const PRESTypeObjectV2Time &a, const PRESTypeObjectV2Time &b) noexcept
{
    return a.sec > b.sec || (a.sec == b.sec && a.frac > b.frac);
}

/* a - b for a not earlier than b. */
PRESTypeObjectV2Time difference(const PRESTypeObjectV2Time &a, const PRESTypeObjectV2Time &b) noexcept
{
    PRESTypeObjectV2Time d = {a.sec - b.sec, a.frac - b.frac};
    // The unsigned subtraction above has wrapped when a.frac is the smaller, so one second is
    // borrowed. Example: {10, 0x40000000} - {8, 0x80000000} first gives {2, 0xC0000000} and then
    // {1, 0xC0000000}, that is 10.25 - 8.5 = 1.75 seconds.
    if (a.frac < b.frac) {
        d.sec -= 1;
    }
    return d;
}

/* What an event asks for: the identifiers, and the top-level one. */
struct RequestContent {
    // Initialized and finalized by onRequestEvent, filled by collectRequestContent and lent to the
    // request while it is converted. An empty sequence after a successful collection means that
    // nothing is missing any more, so no request is sent.
    DDS_XTypes_TypeIdentifierSeq ids;
    // Identifies the request in the request list even when it is not itself among ids, for example
    // when only dependent types are still missing.
    DDS_XTypes_TypeIdentifier top;
};

// Grows the sequence by one, then copies into the new last slot: with 2 identifiers it asks for 3
// and fills index 2. When the copy fails the length has already grown, so after a 0 the sequence
// must not be sent.
int32_t appendIdentifier(DDS_XTypes_TypeIdentifierSeq *ids, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    const int32_t length = DDS_XTypes_TypeIdentifierSeq_get_length(ids);
    return DDS_XTypes_TypeIdentifierSeq_ensure_length(ids, length + 1, length + 1) &&
           DDS_XTypes_TypeIdentifier_copy(DDS_XTypes_TypeIdentifierSeq_get_reference(ids, length), id);
}

/* Reads from the record what is still missing. */
int32_t collectRequestContent(PRESPsTypeLookupService *self, RequestContent *content, int32_t isGetTypes,
                              const VRAKWeakReference *typeWR, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_copyTypeIdentifiersToTypeLookupRequest";
    VRAKCursor *cursor = startTableCursor(self->table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // Read before the record is opened, and through the same cursor. The top-level identifier is
    // needed even if no identifier turns out to be missing, because the caller finds the list
    // entry by it.
    if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self->table, &content->top, typeWR, cursor, worker)) {
        VRAKCursor_finish(cursor);
        return 0;
    }
    PRESTypeObjectV2RW *rw = openTypeObjectV2Record(cursor, typeWR, METHOD, worker);
    // A record that cannot be opened makes the result 0, which keeps it apart from an opened
    // record with nothing missing: that one returns 1 with an empty sequence.
    int32_t ok = rw != nullptr;
    if (rw != nullptr) {
        if (!isGetTypes) {
            // A dependency request names the top-level type alone. Once all dependent identifiers
            // are known nothing is appended, and the empty sequence tells the caller that this
            // request has become pointless.
            if (!rw->haveAllDependentTypeIds) {
                ok = appendIdentifier(&content->ids, &content->top);
            }
        } else {
            // A get-types request asks for the top-level object if it is absent and for every
            // dependent type still unresolved. With the top-level object absent and two unresolved
            // dependents, ids ends up with 3 entries; with the object present, 2.
            if (rw->typeObject == nullptr) {
                ok = appendIdentifier(&content->ids, &content->top);
            }
            // Testing ok in the loop condition stops at the first failed append, so a later
            // success cannot overwrite the failure.
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->unresolvedDependentTypes); ok && n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                // The cast from list node to its containing structure holds only while the node is
                // the first member of that structure. The identifier is copied because the record
                // area is closed before the request is written.
                ok = appendIdentifier(
                    &content->ids, &reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(n)->typeIdentifier);
            }
        }
        // Closed only when the record was opened, and before the cursor is finished. The failure
        // is logged after this so that the record is not kept open during logging.
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                       "type identifier to type_ids in TypeLookup request");
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* Fills the request sample and writes it; *sent when written. */
int32_t writeRequest(PRESPsTypeLookupService *self, RequestContent *content, int32_t isGetTypes, int32_t secure,
                     const MIGRtpsGuidPrefix *remote, VRAKSequenceNumber *sequenceNumber, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_requestUnresolvedTypesOrDependencies";
    const char *channel = secure ? PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL : PRES_TYPE_LOOKUP_REQUEST_CHANNEL;
    PRES_XTypes_TypeLookup_Request request = {};
    request.operationHash = operationHash(isGetTypes);
    // Borrowed, not copied: content must stay alive and unchanged until the conversion below has
    // read it.
    request.typeIds = &content->ids;
    request.targetGuidPrefix = *remote;
    // The number is drawn before the conversion because it travels inside the sample. It is drawn
    // per channel, which is why the channel has to be settled before this function is called.
    if (!self->ops->nextRequestSequenceNumber(self->ops->param, secure, &request.sequenceNumber, worker)) {
        return 0;
    }
    // The converted request lands in self->requestSample, which belongs to the service and not to
    // this call. The caller must therefore hold the SampleLock from here until the loan is
    // returned, or two events could overwrite each other's request.
    if (!self->forwarder->transformSampleFromPres(self->forwarder, channel, 0, nullptr, self->requestSample,
                                                  &request)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                                   "pres request to zephc request");
        return 0;
    }
    // The request is directed at one reader of one participant. The secure flag is or-ed into the
    // entity id, so the destination reader changes together with the topic name in channel.
    const MIGRtpsGuid destination = {remote->hostId, remote->appId, remote->instanceId,
                                     PRES_TYPE_LOOKUP_REQUEST_READER_ID |
                                         (secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u)};
    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_SENDING_TEMPLATE,
                               "Request: src=0x%08X,0x%08X,0x%08X, dst=0x%08X,0x%08X,0x%08X, type=%s, top-level "
                               "hash=" PRES_HASH_FORMAT ", numTypeIds=%d, topic=%s",
                               self->localPrefix.hostId, self->localPrefix.appId, self->localPrefix.instanceId,
                               remote->hostId, remote->appId, remote->instanceId,
                               isGetTypes ? "GetTypes" : "GetTypeDependencies",
                               PRES_HASH_ARGS(content->top._u.equivalence_hash),
                               DDS_XTypes_TypeIdentifierSeq_get_length(&content->ids), channel);
    int32_t ok = self->ops->write(self->ops->param, 0, secure, &destination, self->requestSample, worker);
    // A failed write does not return at once, because the sample loan below has to be given back
    // either way. The sequence number is handed out in both cases, so only the return value tells
    // whether the request went out.
    if (!ok) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "Request to reader 0x%08X,0x%08X,0x%08X:0x%08X using the %s channel.",
                                   destination.hostId, destination.appId, destination.instanceId, destination.objectId,
                                   channel);
    }
    self->forwarder->returnSampleLoan(self->forwarder, channel, 0, self->requestSample);
    *sequenceNumber = request.sequenceNumber;
    return ok;
}

/* The remote participant of a request event, and the channel its request
 * goes on: secure when this participant's identity allows it, the secure
 * writer exists and the remote participant is authenticated. */
struct RemoteState {
    bool known;
    int32_t secure;
};

RemoteState remoteStateOf(PRESPsTypeLookupService *self, const MIGRtpsGuidPrefix *remote, VRAKWorker *worker) noexcept
{
    uint8_t vendor[2];
    // Starts at 0, so the secure channel is chosen only after the lookup has reported the remote
    // participant as authenticated.
    int32_t authenticated = 0;
    RemoteState state = {};
    state.known = self->ops->getRemoteParticipant(self->ops->param, vendor, &authenticated, remote, worker) != 0;
    // The conditional operator binds more loosely than &&, so all four conditions must hold for a
    // 1. An unknown participant gets 0.
    state.secure = state.known && self->secureIdentity && authenticated && self->hasSecureRequestWriter ? 1 : 0;
    return state;
}

/* Sends the event's request when its entry is still waiting and the remote
 * participant is still there; then marks it sent and posts the next
 * attempt. *sent tells whether the entry was consumed. */
int32_t sendUnder(PRESPsTypeLookupService *self, RequestContent *content, int32_t isGetTypes,
                  const PRESTypeLookupRequestCookie *cookie, const RemoteState &peer, bool *sent,
                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_requestUnresolvedTypesOrDependencies";
    const int32_t op = operationHash(isGetTypes);
    const MIGRtpsGuidPrefix *remote = &cookie->remoteGuidPrefix;
    // The null sequence number restricts the search to unsent entries. Entries of earlier attempts
    // that were sent and still await a reply do not count here.
    if (!PRESTypeLookupRequestList_findRequest(self->requestList, op, remote, &content->top, nullptr)) {
        *sent = true; /* a reply or a removal came first */
        return 1;
    }
    // Returns success but leaves *sent false: the caller then removes the unsent entry, and with
    // no further attempt posted the retry chain ends without an error.
    if (!peer.known) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_IGNORE_TEMPLATE, "%s",
                                   "TypeLookup Request. Remote participant already removed");
        return 1;
    }
    const int32_t secure = peer.secure;
    // Protects the shared request sample. It is held until this function returns, so it also
    // covers marking the entry as sent and posting the next attempt.
    SampleLock lock(self);
    VRAKSequenceNumber sn = {0, 0};
    // With the lock not held or the write failed, *sent stays false, so the caller drops the
    // unsent entry. No retry is posted on this path; a new request has to come from
    // requestRemoteTypeObjectV2.
    if (!lock.held() || !writeRequest(self, content, isGetTypes, secure, remote, &sn, worker)) {
        return 0;
    }
    (void)PRESTypeLookupRequestList_markSent(self->requestList, op, remote, &content->top, &sn, secure);
    *sent = true;
    // Posting comes after markSent, so the entry just sent and the new unsent one for the next
    // attempt can be told apart. The current attempt is passed; rescheduling adds the one. If it
    // fails, *sent is already true and the sent entry stays listed, able to match a reply.
    if (!PRESPsTypeLookupService_rescheduleTypeLookupRequestEvent(self, isGetTypes, &cookie->typeObjectWR,
                                                                  &content->top, remote, cookie->attempt, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                   "Reschedule event for %s request after sending request",
                                   isGetTypes ? "GetTypes" : "GetTypeDependencies");
        return 0;
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Starts the lookup for a type seen at a remote endpoint: finds out what is missing, reserves a
// request time in the type's record, and posts up to two first-attempt events. Nothing is sent
// here; onRequestEvent does that when an event fires.
extern "C" int32_t PRESPsTypeLookupService_requestRemoteTypeObjectV2(struct PRESPsTypeLookupService *self,
                                                                     const struct VRAKWeakReference *typeObjectWR,
                                                                     const struct MIGRtpsGuid *remoteEndpoint,
                                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_requestRemoteTypeObjectV2";
    int32_t haveAllIds = 0;
    int32_t haveAllObjects = 0;
    if (!PRESParticipant_getTypeObjectV2ResolutionStatus(self->table, &haveAllIds, &haveAllObjects, typeObjectWR,
                                                         worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Check if all dependent TypeObjectV2 records asserted");
        return 0;
    }
    if (haveAllIds && haveAllObjects) {
        return 1;
    }
    VRAKCursor *cursor = startTableCursor(self->table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    PRESTypeObjectV2Time now = {0, 0};
    self->ops->now(self->ops->param, &now);
    PRESTypeObjectV2Time next = {0, 0};
    PRESTypeObjectV2Time previous = {0, 0};
    // One call yields both the time for the new events and the previous request time. The time is
    // kept per type and not per participant, so requests for the same type to different
    // participants are timed against each other by requestDelay.
    const int32_t timed = PRESParticipant_typeObjectV2UpdateRequestTime(
        self->table, cursor, &next, &previous, typeObjectWR, &now, &self->requestDelay, worker);
    VRAKCursor_finish(cursor);
    if (!timed) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "Next get type dependencies request time");
        return 0;
    }
    // Only the participant part of the endpoint is kept: requests go to the participant's lookup
    // reader, so several endpoints of one participant that use the same type share one entry per
    // operation.
    const MIGRtpsGuidPrefix remote = {remoteEndpoint->hostId, remoteEndpoint->appId, remoteEndpoint->instanceId};
    // Attempt 0 with duplicates refused: if this participant already has an entry for the
    // operation and type, sent or not, the call succeeds without posting a second event. Both
    // operations use the same time next.
    if (!haveAllIds &&
        !PRESPsTypeLookupService_postTypeLookupRequestEvent(self, 0, typeObjectWR, &remote, 0, &next, 0, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "Get type dependencies");
        return 0;
    }
    if (!haveAllObjects &&
        !PRESPsTypeLookupService_postTypeLookupRequestEvent(self, 1, typeObjectWR, &remote, 0, &next, 0, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "Get types");
        return 0;
    }
    // A zero previous time means the type had not been requested before. This block only reports
    // the delay; the events are already posted.
    if (previous.sec != 0 || previous.frac != 0) {
        DDS_XTypes_TypeIdentifier top;
        memset(&top, 0, sizeof(top));
        if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self->table, &top, typeObjectWR, nullptr, worker)) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "TypeObjectV2Key from cursor in \"%s\" table", PRES_TYPE_OBJECT_V2_TABLE_NAME);
            return 0;
        }
        PRESTypeLookupLog_paramMsg(
            ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
            "Type Identifier (equivalenceHash: " PRES_HASH_FORMAT
            ") has already been requested, next %s%s%s request(s) will be sent at (%lld, %u), (%s: (%lld, %u))",
            PRES_HASH_ARGS(top._u.equivalence_hash), haveAllIds ? "" : "GetTypeDependencies",
            !haveAllIds && !haveAllObjects ? " and " : "", haveAllObjects ? "" : "GetTypes", (long long)next.sec,
            next.frac, PRES_TYPE_LOOKUP_REQUEST_DELAY_PROPERTY, (long long)self->requestDelay.sec,
            self->requestDelay.frac);
    }
    return 1;
}

// Lists a request and posts the event that will send it. First attempts come from
// requestRemoteTypeObjectV2 with allowDuplicate 0, retries from rescheduleTypeLookupRequestEvent
// with 1. A return of 1 does not prove that an event was posted: the attempt limit and an existing
// entry also end in success.
extern "C" int32_t PRESPsTypeLookupService_postTypeLookupRequestEvent(
    struct PRESPsTypeLookupService *self, int32_t isGetTypes, const struct VRAKWeakReference *typeObjectWR,
    const struct MIGRtpsGuidPrefix *remotePrefix, int32_t allowDuplicate, const struct PRESTypeObjectV2Time *time,
    uint8_t attempt, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_postTypeLookupRequestEvent";
    DDS_XTypes_TypeIdentifier top;
    memset(&top, 0, sizeof(top));
    if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self->table, &top, typeObjectWR, nullptr, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "TypeIdentifier from top-level weak reference");
        return 0;
    }
    const int32_t op = operationHash(isGetTypes);
    // Attempts count from 0, so a limit of N allows the attempts 0 to N - 1. Reaching it is a
    // normal end and not an error, hence the warning and the return of 1.
    if (attempt >= PRES_TYPE_LOOKUP_MAX_REQUEST_ATTEMPTS) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                   "TypeLookup %s request for TypeIdentifier (equivalenceHash: " PRES_HASH_FORMAT
                                   ") to remote participant (GUID prefix: 0x%08X,0x%08X,0x%08X) has reached max "
                                   "number of request attempts (%d). Not scheduling another request.",
                                   operationName(isGetTypes), PRES_HASH_ARGS(top._u.equivalence_hash),
                                   remotePrefix->hostId, remotePrefix->appId, remotePrefix->instanceId,
                                   PRES_TYPE_LOOKUP_MAX_REQUEST_ATTEMPTS);
        /* The chain ends: its entries go, so that a later match asks again. */
        (void)PRESTypeLookupRequestList_removeRequests(self->requestList, op, remotePrefix, &top);
        return 1;
    }
    // Sent entries count too, so a request still waiting for its reply also suppresses a new one.
    // Retries skip this test, since the entry of the attempt before them is normally still listed.
    if (!allowDuplicate && PRESTypeLookupRequestList_hasRequest(self->requestList, op, remotePrefix, &top)) {
        PRESTypeLookupLog_paramMsg(
            ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
            "TypeLookup %s request already exists for TypeIdentifier (equivalenceHash: " PRES_HASH_FORMAT
            ") to remote participant (GUID prefix: 0x%08X,0x%08X,0x%08X). "
            "Not scheduling a duplicate request.",
            operationName(isGetTypes), PRES_HASH_ARGS(top._u.equivalence_hash), remotePrefix->hostId,
            remotePrefix->appId, remotePrefix->instanceId);
        return 1;
    }
    int32_t added = 0;
    // The entry goes in before the event is posted. In the other order the event could run first,
    // find no unsent entry in sendUnder and send nothing.
    if (!PRESTypeLookupRequestList_addRequest(self->requestList, &added, allowDuplicate, op, remotePrefix, &top,
                                              worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                   "%s TypeLookup request", operationName(isGetTypes));
        return 0;
    }
    if (!added) {
        /* Another thread listed the same unsent request since the check
         * above. */
        PRESTypeLookupLog_paramMsg(
            ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
            "Attempt to create duplicate %s TypeLookup request(equivalenceHash: " PRES_HASH_FORMAT
            ") to remote participant (GUID prefix: 0x%08X,0x%08X,0x%08X). Not scheduling a "
            "duplicate request.",
            operationName(isGetTypes), PRES_HASH_ARGS(top._u.equivalence_hash), remotePrefix->hostId,
            remotePrefix->appId, remotePrefix->instanceId);
        return 0;
    }
    // Holds copies of the weak reference and the prefix, since the event runs after this call and
    // the caller's objects may be gone by then. The cookie itself is a local, so postRequestEvent
    // must not keep its address.
    const PRESTypeLookupRequestCookie cookie = {*typeObjectWR, *remotePrefix, attempt};
    // When posting fails the new entry is taken out again. Left behind, it would have no event to
    // send it, and the duplicate test above would refuse later first attempts for the same type
    // and participant.
    if (!self->ops->postRequestEvent(self->ops->param, isGetTypes, time, &cookie, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   isGetTypes ? "GET TYPES" : "GET TYPE DEPENDENCIES");
        (void)PRESTypeLookupRequestList_removeUnsentRequest(self->requestList, op, remotePrefix, &top);
        return 0;
    }
    return 1;
}

/* The next attempt goes out 4 x 2^attempt seconds after the later of now
 * and the type's request time: a request scheduled for another remote
 * participant's turn pushes the retries back with it. The type's request
 * time itself is not changed. */
extern "C" int32_t PRESPsTypeLookupService_rescheduleTypeLookupRequestEvent(
    struct PRESPsTypeLookupService *self, int32_t isGetTypes, const struct VRAKWeakReference *typeObjectWR,
    const DDS_XTypes_TypeIdentifier *top, const struct MIGRtpsGuidPrefix *remotePrefix, uint8_t attempt,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_rescheduleTypeLookupRequestEvent";
    VRAKCursor *cursor = startTableCursor(self->table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    PRESTypeObjectV2Time requestTime = {0, 0};
    const int32_t found = VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR);
    // Copies just the one time field out of the record, located by its offset, instead of opening
    // the whole record. It is tried only when the weak reference was found, and the two results
    // are kept apart so that each failure gets its own log line after the cursor is finished.
    const int32_t read =
        found && VRAKCursor_copyReadWriteArea(cursor, nullptr, &requestTime, (int32_t)sizeof(requestTime),
                                              (int32_t)offsetof(PRESTypeObjectV2RW, lastTypeLookupRequestTime), 0);
    VRAKCursor_finish(cursor);
    // The type's record is gone, so there is nothing left to ask for and no further attempt is
    // posted.
    if (!found) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   "WR in TypeObjectV2 table");
        return 0;
    }
    if (!read) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "previous TypeLookup request time from TypeObjectV2 table");
        return 0;
    }
    PRESTypeObjectV2Time now = {0, 0};
    self->ops->now(self->ops->param, &now);
    // Example: now = 100 s, request time = 103 s, attempt = 1. The later one is 103, the delay is
    // 4 x 2 = 8, so the retry is set for 111 s, 11 seconds from now. With a request time of 90 s
    // it would be 108 s.
    const PRESTypeObjectV2Time next = retryTime(later(requestTime, now) ? requestTime : now, attempt);
    // Used for the log line only. next is never earlier than now, since it starts from the later
    // of the two times, which is what difference requires.
    const PRESTypeObjectV2Time fromNow = difference(next, now);
    PRESTypeLookupLog_paramMsg(
        ORX_LOG_BIT_DEBUG, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
        "Rescheduling %s request (attempt: %d) for TypeIdentifier (equivalenceHash: " PRES_HASH_FORMAT
        ") to remote participant (GUID prefix: 0x%08X,0x%08X,0x%08X) for (%lld, %u) seconds "
        "from now",
        operationName(isGetTypes), attempt + 1, PRES_HASH_ARGS(top->_u.equivalence_hash), remotePrefix->hostId,
        remotePrefix->appId, remotePrefix->instanceId, (long long)fromNow.sec, fromNow.frac);
    // Duplicates must be allowed here: the request just sent is still listed, and with a 0 its
    // entry would stop the chain after the first attempt. The post call also checks the raised
    // attempt number against the limit.
    if (!PRESPsTypeLookupService_postTypeLookupRequestEvent(self, isGetTypes, typeObjectWR, remotePrefix, 1, &next,
                                                            (uint8_t)(attempt + 1), worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                   "Rescheduled %s event for new request", operationName(isGetTypes));
        return 0;
    }
    return 1;
}

// Runs when a posted event fires. It reads afresh what is missing, because replies may have
// arrived since scheduling, and then resolves the type, sends the request or drops it. Unless the
// entry was consumed, it is removed at the end.
extern "C" int32_t PRESPsTypeLookupService_onRequestEvent(struct PRESPsTypeLookupService *self, int32_t isGetTypes,
                                                          const struct PRESTypeLookupRequestCookie *cookie,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_requestUnresolvedTypesOrDependencies";
    // Looked up once and used both for the writer id reported by the activity and for the sending,
    // so the two agree on the channel.
    const RemoteState peer = remoteStateOf(self, &cookie->remoteGuidPrefix, worker);
    TypeLookupActivity activity(worker, self->localPrefix,
                                PRES_TYPE_LOOKUP_REQUEST_WRITER_ID |
                                    (peer.secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u));
    activity.step("SEND", isGetTypes, "REQUEST");
    RequestContent content = {};
    if (!DDS_XTypes_TypeIdentifierSeq_initialize(&content.ids)) {
        return 0;
    }
    int32_t ok = collectRequestContent(self, &content, isGetTypes, &cookie->typeObjectWR, worker);
    // True means that the removal further down must leave the list alone: the entry was sent, was
    // already gone, or cannot be identified.
    bool consumed = false;
    if (!ok) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Failed to send %s request, but could not clean up, remote participant: "
                                   "0x%08X,0x%08X,0x%08X",
                                   isGetTypes ? "GetTypes" : "GetTypeDependencies", cookie->remoteGuidPrefix.hostId,
                                   cookie->remoteGuidPrefix.appId, cookie->remoteGuidPrefix.instanceId);
        // The collection may have failed before content.top was read, and then there is no key to
        // find the entry by. The removal is skipped and the entry stays listed.
        consumed = true;
    } else if (DDS_XTypes_TypeIdentifierSeq_get_length(&content.ids) == 0) {
        // Nothing is missing any more, so the type is resolved instead of requested. consumed
        // stays false, and the unsent entry is removed below.
        ok = attemptToResolve(self, &cookie->typeObjectWR, &content.top, worker);
    } else if (self->hasRequestWriter && self->forwarder != nullptr) {
        if (cookie->attempt != 0) {
            const MIGRtpsGuidPrefix &remote = cookie->remoteGuidPrefix;
            PRESTypeLookupLog_paramMsg(
                ORX_LOG_BIT_DEBUG, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                "Running rescheduled (attempt: %d) %s request for type with TypeIdentifier "
                "(equivalenceHash: " PRES_HASH_FORMAT ") to remote participant (GUID prefix: 0x%08X,0x%08X,0x%08X)",
                cookie->attempt, operationName(isGetTypes), PRES_HASH_ARGS(content.top._u.equivalence_hash),
                remote.hostId, remote.appId, remote.instanceId);
        }
        ok = sendUnder(self, &content, isGetTypes, cookie, peer, &consumed, worker);
    }
    // Reached with consumed false when nothing was missing, no request writer or forwarder exists,
    // the participant is gone, or the write failed. Only an unsent entry is removed, so earlier
    // attempts already sent can still be matched to a late reply.
    if (!consumed) {
        (void)PRESTypeLookupRequestList_removeUnsentRequest(self->requestList, operationHash(isGetTypes),
                                                            &cookie->remoteGuidPrefix, &content.top);
    }
    (void)DDS_XTypes_TypeIdentifierSeq_finalize(&content.ids);
    if (!ok) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                   isGetTypes ? "get_types request" : "get_type_dependencies request");
    }
    return ok;
}
