/* Remote endpoints leaving the service and their matches leaving the
 * matching tables.
 *
 * Removal has two halves. At once, under the service's table area, the
 * remote endpoint's row leaves "pres psRemoteWriter" or "pres
 * psRemoteReader" (its finalizer releases what the row held) and an event
 * is posted. Later, on the facade's event thread, the event's handler
 * removes every match record of the removed row: it takes the remote
 * endpoint out of the protocol services and the writer history, marks the
 * match DESTROYED, removes the record and counts the matched status down.
 *
 * Epochs: an event names the removed row by its weak reference (the row's
 * slot and generation), and only matches made with that row are removed.
 * A remote endpoint asserted again between the two halves gets a new row
 * (a new generation), so a late event leaves its matches alone.
 *
 * A removal event that cannot be posted is counted and leaves the
 * service's orphan sweep pending: the next matching-table event first
 * removes every match whose remote row is gone, and takes each removed
 * writer match's writer out of the virtual writer lists that group links
 * fill (as the writer's own event does), so no match or group link stays
 * for good.
 *
 * Threads: the synchronous half runs on the caller's thread inside the
 * service's exclusive area; the handlers run on the event thread, one at a
 * time, and take the service's area, then the match table, then the local
 * endpoint's row.
 */
#ifndef pres_psService_PsMatchRemoval_h
#define pres_psService_PsMatchRemoval_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceMatchingKey;
struct PRESPsServiceMatchingRW;
struct VRAKCursor;
struct VRAKWorker;

/* Access scopes and the service kind the unlinking tells apart: a remote
 * writer of GROUP scope (or above) is also taken out of the virtual
 * writer lists of subscribers of scope above TOPIC, unless it is of the
 * Brennic service kind, for which GROUP counts as TOPIC. */
#define PRES_PS_ACCESS_SCOPE_TOPIC 1
#define PRES_PS_SERVICE_KIND_BRENNIC 1

struct PRESPsServiceRemoteEndpointRO;
struct PRESPsServiceReaderRW;
struct PRESReaderQueueVirtualWriterList;

/* Positions of the removal events among the service's listener records. */
#define PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD 11
#define PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD 14
#define PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD 16
#define PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD 36

/* The remote endpoint removal event, 64 bytes as posted: the removed
 * GUID, the removed row's weak reference (where the record would
 * otherwise hold 16 zero bytes: the handler unlinks only the matches made
 * with that row, so a late event leaves those of the endpoint announced
 * again alone), its kind byte, a writer's session count (else 0), its
 * effective access scope, then zeros. Never merged; its activity is
 * "REMOVE REMOTE DW" or "REMOVE REMOTE DR" (every non-writer) with the
 * GUID as 0x%08X,0x%08X,0x%08X:0x%08X. */
struct PRESPsServiceRemoteRemovalEvent {
    struct MIGRtpsGuid guid;
    struct VRAKWeakReference rowRef;
    uint32_t kindByte;
    int32_t sessionCount;
    int32_t accessScope;
    uint8_t reserved[20];
};

/* The matching-endpoints removal event: GUID (zero prefix: every remote
 * participant), whether participant-level builtin endpoints go too, the
 * caller's value, and the most sessions of a removed remote writer of
 * GROUP effective scope (0: none was removed, and no virtual writer list
 * is walked; else the removed writers' sessions leave every list that
 * group links fill, as a single writer's removal takes its own out). */
struct PRESPsServiceMatchingRemovalEvent {
    struct MIGRtpsGuid guid;
    int32_t includeParticipantEndpoints;
    int32_t passOn;
    int32_t groupWriterSessions;
    /* 1: the event's record waits in the service's removal batch (below),
     * and whichever batched event runs first removes the matches of every
     * record there in one walk of each match table; 0: the event removes
     * its own. */
    int32_t batched;
};

/* The removal batch: a remote participant's matches lie spread through
 * the match tables (they hash on the whole remote GUID), so each removal
 * walks both tables whole; many participants going at once (their leases
 * ending together) would hold the event thread for a walk each. Removals
 * of a prefix (not a zero-prefix pattern) join the batch instead, up to
 * PRES_PS_MATCH_REMOVAL_BATCH_MAX records. Every call below is made inside
 * the service's table area. */
#define PRES_PS_MATCH_REMOVAL_BATCH_MAX 8192
/* Adds e to the batch and sets e->batched; 0 (e unchanged) when e names a
 * zero prefix, the batch is full or its room cannot grow. */
ORXDllExport int32_t PRESPsService_batchMatchRemoval(struct PRESPsService *service,
                                                     struct PRESPsServiceMatchingRemovalEvent *e) ORX_NOEXCEPT;
/* Takes back the record added last (its event could not be posted). */
ORXDllExport void PRESPsService_unbatchLastMatchRemoval(struct PRESPsService *service) ORX_NOEXCEPT;
/* Frees the batch's room (the service's deletion). */
ORXDllExport void PRESPsService_freeMatchRemovalBatch(struct PRESPsService *service) ORX_NOEXCEPT;

/* The related-unlink event: the reader-side (rrw) match, whether it is to
 * be removed, the caller's value, the writer-side (wrr) match and whether
 * it is to be removed. */
struct PRESPsServiceRelatedUnlinkEvent {
    struct VRAKWeakReference rrwRef;
    int32_t removeReaderSide;
    int32_t value;
    struct VRAKWeakReference wrrRef;
    int32_t removeWriterSide;
};

/* The deferred removal event: the remote participant's GUID (its first 12
 * bytes merge pending events) and the caller's record reference. */
struct PRESPsServicePendingRemovalEvent {
    struct MIGRtpsGuid guid;
    struct VRAKWeakReference recordRef;
};
#define PRES_PS_SERVICE_PENDING_REMOVAL_MERGE_LENGTH 12

/* Removes the remote endpoint guid from its remote table and posts the
 * removal of its matches. 1 on success; 0 with *failReason (may be null)
 * PRES_RETURN_NOT_FOUND for a GUID in neither table (nothing logged), else
 * PRES_RETURN_ERROR. A GUID of neither role is a failed precondition.
 * A group builtin endpoint (an instance-state companion) that other
 * endpoints of its group still use stays (1, nothing removed); an endpoint
 * that announced a companion releases its use of it. A user endpoint's
 * removal is told to the endpoint configuration listener.
 * A removal event that cannot be posted does not fail the removal: it is
 * counted and the orphan sweep does its work (see above). */
ORXDllExport int32_t PRESPsService_removeRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuid *guid,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every remote writer and reader whose topic type is topicType
 * (the participant's remote topic-type record), each with its removal
 * event and discovery's notice; their instance-state companions, the
 * topic type and pending matches are left alone. *removedCount (may be
 * null) receives how many rows went. 1 on success; 0 with *failReason
 * PRES_RETURN_ERROR when a row could not be removed (those before stay
 * removed). */
ORXDllExport int32_t PRESPsService_removeRemoteEndpointsByTopic(struct PRESPsService *service,
                                                                PRESReturnCode_t *failReason, int32_t *removedCount,
                                                                const struct VRAKWeakReference *topicType,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Enters guid in the participant's ignore table and removes the remote
 * endpoint as PRESPsService_removeRemoteEndpoint does (matches unlinked on
 * the event thread); an endpoint never asserted is a success. 0 when the
 * ignore table refuses or the removal fails. */
ORXDllExport int32_t PRESPsService_ignoreRemoteEndpoint(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every remote endpoint of guid's prefix, or, for a zero prefix,
 * every remote endpoint with guid's object id in every remote participant;
 * includeParticipantEndpoints 0 keeps the participant announcement,
 * channel and stateless message endpoints of a prefix. Then posts the
 * removal of the matches (those of the rows gone go on the event
 * thread). 0 when a row could
 * not be removed (those before stay removed) or the event could not be
 * posted (counted; the orphan sweep unlinks the matches). With security
 * the event is posted whatever the remote participant's security record
 * says: the matches of removed rows never stay linked. */
ORXDllExport int32_t PRESPsService_removeMatchingRemoteEndpoints(struct PRESPsService *service,
                                                                 const struct MIGRtpsGuid *guid,
                                                                 int32_t includeParticipantEndpoints, int32_t passOn,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Discovery lets a remote participant go (no discovery plug-in announces
 * it any more): every remote endpoint of participantGuid's prefix leaves
 * the service and its matches are unlinked on the event thread, counting
 * the local endpoints' matched statuses down, as
 * PRESPsService_removeMatchingRemoteEndpoints does. The participant-level
 * endpoints (announcement, channel, stateless message) stay with the
 * remote participant until it is removed. participantGuid's object id and
 * argument are not read. A zero prefix would name every participant: it is
 * refused (0, logged) and changes nothing. */
ORXDllExport int32_t PRESPsService_unregisterRemoteEndpointsOfRemoteParticipant(
    struct PRESPsService *service, const struct MIGRtpsGuid *participantGuid, void *argument,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether a remote object id is one of the participant-level builtin
 * endpoints that a participant's removal may keep. */
ORXDllExport int32_t PRESPsService_isParticipantLevelEndpoint(uint32_t objectId) ORX_NOEXCEPT;

/* Removes the matches of the remote reader guid made with row rowRef
 * (rowRef null: every match of guid whose remote row is gone) from the
 * writer match table, with the participant and "REMOVE REMOTE DR" in the
 * thread's activity context ("REMOVE REMOTE DW" for a remote writer's,
 * below). Inside the service's table area. 1 on success. */
ORXDllExport int32_t PRESPsService_removeRemoteReaderInWrrTable(struct PRESPsService *service,
                                                                const struct MIGRtpsGuid *guid,
                                                                const struct VRAKWeakReference *rowRef,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a remote writer's sessionCount session writers (at least
 * one) in the reader match table. */
ORXDllExport int32_t PRESPsService_removeRemoteWriterInRrwTable(struct PRESPsService *service,
                                                                const struct MIGRtpsGuid *guid,
                                                                const struct VRAKWeakReference *rowRef,
                                                                int32_t sessionCount,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes, from both match tables, every match whose remote GUID has the
 * prefix of guid (zero prefix: any) and, when guid's object id is not 0,
 * that object id, and whose remote row is gone. deferredRemoval 1 keeps
 * the local writers' matches with the pending-for-removal readers
 * (PRESPsService_removePendingForRemovalRemoteEndpoints removes them
 * later). A match paired with a related endpoint that is still linked
 * is removed at once, without waiting for the related unlink event.
 * Inside the service's table area. 1 on success. */
ORXDllExport int32_t PRESPsService_internalRemoveMatchingRemoteEndpoints(struct PRESPsService *service,
                                                                         const struct MIGRtpsGuid *guid,
                                                                         int32_t deferredRemoval,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Endpoints pending for removal (PsPendingForRemoval.cpp) ---- */
/* When the local participant removes a remote one while it still has
 * messages to deliver to it, three remote readers of that participant stay
 * matched with the local writers: these "pending for removal" matches go
 * when the configuration reader acknowledges the last message or the
 * removal delay passes (PRESService_postRemovePendingForRemovalRemoteEndpointsEvent
 * posts the event), or at once when the participant asks
 * (PRESParticipant_removePendingForRemovalRemoteEndpointsFromService). */
#define PRES_PS_SERVICE_PENDING_CONFIG_READER 0x00010187u
#define PRES_PS_SERVICE_PENDING_SECURE_CONFIG_READER 0xFF010187u
#define PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER 0xFF0202C4u
/* Whether objectId is one of the three readers above. */
ORXDllExport int32_t PRESPsService_isPendingForRemovalReader(uint32_t objectId) ORX_NOEXCEPT;
/* Ends a deferred removal of guid's remote participant: with
 * authentication the matches with its two secure readers, then those with
 * its configuration reader go. matchRef (null: none) names the match the
 * event was posted for; when it no longer resolves the removal was done
 * already and 1 is returned with nothing changed. Inside the service's
 * area (entered here). With authentication the remote participant's
 * pending-for-removal security record, kept for those matches, is removed
 * after them. 1 on success; 0 (logged) at the first failure. */
ORXDllExport int32_t PRESPsService_removePendingForRemovalRemoteEndpoints(struct PRESPsService *service,
                                                                          const struct MIGRtpsGuid *guid,
                                                                          const struct VRAKWeakReference *matchRef,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The handler (ORXEventListener form) of the pending-for-removal event
 * (PRESPsServicePendingRemovalEvent): the removal above; never re-armed. */
ORXDllExport int32_t PRESPsService_onRemovePendingForRemovalRemoteEndpoints(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end ---- */

/* On the event thread: when a removal event was lost, removes every match
 * whose remote row is gone (inside the service's area); else nothing. Run
 * by every matching-table and link event before its own work. */
ORXDllExport void PRESPsService_runPendingMatchSweep(struct PRESPsService *service,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the match record under cursor (positioned, its table locked)
 * with its protocol links, writer-history reader and matched status.
 * A reader match of an ALIVE remote writer that still owed the reader
 * historical data leaves the reader's count of owing writers; when it was
 * the last, an application thread in PRESPsReader_waitForHistoricalData
 * returns at once with success instead of at its time-out.
 * force 1 removes a match whose related endpoint is still linked without
 * waiting. Never fails: problems are logged and the result is 1. */
ORXDllExport int32_t PRESPsService_removeMatchRecordWithCursor(struct PRESPsService *service,
                                                               const struct PRESPsServiceMatchingKey *key,
                                                               struct VRAKCursor *cursor, int32_t force,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every match of the local endpoint localObjectId (a writer's from
 * "pres writer matching remote reader", a reader's from "pres reader
 * matching remote writer"), whose row the caller is destroying and holds
 * open as localRW: the protocol links and writer-history readers go, the
 * records leave the table without waiting for a related endpoint, and no
 * matched status is counted down (the endpoint goes). Inside the service's
 * area. A match that cannot be removed is logged and passed over; 0 when
 * one could not, 1 otherwise. */
ORXDllExport int32_t PRESPsService_removeLocalEndpointMatches(struct PRESPsService *service, uint32_t localObjectId,
                                                              void *localRW, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives the match's crypto token message back (PsMatchTokens.h) and, with
 * unregisterNow, unregisters the remote crypto handle of the match's
 * interceptor handle state (PsAssertMatchSecurity.h) through the security
 * interceptor and gives the state back to the participant's pool. Without
 * unregisterNow the state and its handle stay for the record's finalizer
 * (PRESPsService_finalizeMatchSecurity). 1 done (or nothing held); 0 when
 * the interceptor refused (logged "FAILED TO UNREGISTER"; the state stays
 * attached). sessionCount is not used: a state holds one handle. */
ORXDllExport int32_t PRESPsService_removeMatchSecurity(struct PRESPsService *service,
                                                       const struct PRESPsServiceMatchingKey *key,
                                                       struct PRESPsServiceMatchingRW *match, int32_t sessionCount,
                                                       int32_t unregisterNow, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives back what a match holds besides its record when it is removed:
 * its filter results' buffer and its token message; its security state
 * stays for the record's finalizer. Repeating it does nothing more. */
ORXDllExport void PRESPsService_releaseMatchState(struct PRESPsService *service,
                                                  const struct PRESPsServiceMatchingKey *key,
                                                  struct PRESPsServiceMatchingRW *match, int32_t sessionCount,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the match whose RW area is rw may be removed now. A match with a
 * linked related endpoint posts the related-unlink event once (state
 * pending) and sets *mustWait; the event's run sets the state to unlinked
 * and the next call lets the removal go on. When the event cannot be
 * posted the state stays idle (so a later removal posts again) and 0 is
 * returned: the caller keeps the match. */
ORXDllExport int32_t PRESPsServiceLink_checkIfMatchCanBeRemoved(struct PRESPsService *service, int32_t *mustWait,
                                                                struct VRAKCursor *cursor, void *rw, int32_t readerSide,
                                                                int32_t requestUnlink, int32_t value,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the deferred removal of a remote participant's endpoints pending
 * for removal at now + delay (saturating at the infinite time), merged per
 * GUID prefix. 1 when posted, or when recordRef is not valid (nothing
 * posted); 0 when the post failed. */
ORXDllExport int32_t PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(
    struct PRESPsService *service, const struct MIGRtpsGuid *guid, const struct VRAKWeakReference *recordRef,
    const struct ORXNtpTime *delay, const char *activity, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores sn as the sent sequence number of the match (remoteGuid,
 * localObjectId); *weakReference (may be null) receives the match's weak
 * reference, for the pending-for-removal event of that match (it was
 * formerly an input that was read and dropped: callers now get the
 * reference back). 1 with *failReason PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND (no match, no log) or PRES_RETURN_ERROR, with
 * *weakReference unchanged. */
ORXDllExport int32_t PRESService_setRemoteReaderSentSn(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       struct VRAKWeakReference *weakReference, uint32_t localObjectId,
                                                       const struct MIGRtpsGuid *remoteGuid,
                                                       const struct VRAKSequenceNumber *sn,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The sent sequence number of a match; 0 when there is no match. */
ORXDllExport int32_t PRESService_getRemoteReaderSentSn(struct PRESPsService *service, uint32_t localObjectId,
                                                       const struct MIGRtpsGuid *remoteGuid,
                                                       struct VRAKSequenceNumber *sn,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Event handlers (ORXEventListener form); each does nothing while the
 * service is not enabled, and first runs a pending orphan sweep. */
ORXDllExport int32_t PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_onRemoveMatchingRemoteEndpointsListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Marks both matches of the record unlinked (a waiting removal goes on)
 * and removes those the record asks to remove. */
ORXDllExport int32_t PRESPsService_onModifyOrRemoveMatchingRelatedEndpoints(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Completes the pairing of a related endpoint pair (the record is a
 * PRESPsServiceRelatedEndpointEventData, PsMatchCompatibility.h: local
 * writer W and its remote reader R, local reader L and its remote writer
 * V). Nothing but a REMOTE-level line while the match (R, W) is missing
 * or not compatible. Otherwise the matches (R, W) and (V, L) point at each
 * other (relatedMatch cleared), and a match (V, L) that is not yet
 * compatible is re-evaluated (the remote writer's matches, at once). A
 * missing (V, L) leaves (R, W) pointing at nothing. Failures are logged;
 * never re-armed (0). */
ORXDllExport int32_t PRESPsService_onLinkEndpointWithRelatedGuid(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The access scope that group links and their removal work with: the
 * remote endpoint's presentation access scope, where GROUP counts as
 * TOPIC for an endpoint of the Brennic service kind. Linking and
 * unlinking use this one value, so that no remote writer is linked into
 * a virtual writer list that its removal would pass over. */
ORXDllExport int32_t PRESPsService_effectiveAccessScope(const struct PRESPsServiceRemoteEndpointRO *ro) ORX_NOEXCEPT;

/* The virtual writer list of a local reader that keeps the remote writers
 * of its group links: its queue's for the unkeyed kinds, else its
 * collator's (which may be the subscriber's shared list); null when the
 * reader has none or its list keeps no remote writers (a list made for an
 * effective access scope below GROUP). */
ORXDllExport struct PRESReaderQueueVirtualWriterList *
PRESPsService_readerGroupLinkList(const struct PRESPsServiceReaderRW *reader) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchRemoval_h */
