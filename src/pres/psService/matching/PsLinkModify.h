/* Re-evaluating existing matches when a local or a remote endpoint
 * changes (QoS, partition, type, locators), without removing and making
 * them again.
 *
 * Writer side: a match of "pres writer matching remote reader" that stays
 * compatible has the remote reader asserted again in every session of
 * the writer (the protocol writers and the writer history take its new
 * settings) and the remote reader's stored topic queries offered to the
 * writer again (an updated match); one that becomes compatible is linked,
 * reported NEW_ACTIVE and offered them as a new match; one that becomes
 * incompatible leaves every session, is
 * reported ACTIVE_DELETED (INACTIVE_DROPPED when it was not alive) and
 * keeps its record for a later re-evaluation. Types found inconsistent
 * remove the record and count an inconsistent topic. A multi-channel
 * writer's per-session verdicts (PsWriterSessionFilter.h) are computed
 * again: the remote reader joins the sessions that now take it and leaves
 * the linked ones that no longer do; an unlink leaves only the sessions it
 * was linked in. A match a changed local writer links again starts from
 * the first-sample position 0, (-1, 0). The session step holds back a
 * match whose key material is still being exchanged (not compatible for
 * now, like a partition that does not match); a security state that step
 * made for a re-evaluation that then fails is removed. A match that leaves
 * the writer also leaves its list of filter-optimized matches
 * (PRESPsService_leaveFilterOptimizationList).
 *
 * Reader side: the same per remote writer over its session records of
 * "pres reader matching remote writer"; a linked session that stays
 * compatible is asserted again in the protocol reader, which takes the
 * remote writer's new settings (its queues stay), and leaves the reader
 * when the protocol reader refuses it. The remote writer counts once in
 * the reader's subscription-matched status, through the one session that
 * carries the counted flag; when that session leaves, the flag moves to
 * another linked session without a new report, and the remote writer is
 * reported gone only when no session stays linked. The reader's count of
 * sessions awaiting historical data follows every link and unlink, and a
 * waiting application is released when it drops to 0. Sessions walked
 * are bounded by the remote writer row's capacity (fixed when the row was
 * made), never by a later announcement.
 *
 * Before its walk, a local endpoint whose deadline period changed
 * (deadlineChanged, set where the QoS changes) hands the new period on
 * (PRESPsService_updateDeadline) and clears the flag; when that fails the
 * walk fails and the flag stays. After the walk over a remote reader's
 * matches (also when it has none), the reader's pending-modification mark
 * (propertyUpdateInProgress, set when its re-announcement was left to the
 * modify event) is cleared and the writers waiting to copy its data are
 * woken (PRESPsService_unblockWritersWaitingForMatchedSubscriptionData).
 *
 * Incompatible QoS (offered on the writer side, requested on the reader
 * side) is reported once per change: when a linked match leaves, or when
 * the types of a pair are resolved and linking did not already report it
 * while they were still unresolved (the match's
 * typesUndeterminedAndIncompatible).
 *
 * While a match is re-evaluated the thread's activity context holds the
 * local endpoint and "MODIFY LINK" with the remote GUID and type.
 *
 * Decisions:
 * - A type comparison that fails is "not compatible for now" on both
 *   sides: the pair is unlinked if it was linked, logged (WARNING), and
 *   its type-match state stays undetermined (a failed comparison is
 *   kept as "not resolved yet") so the next re-evaluation compares again.
 *   Neither side ends with an error for it.
 * - The historical-wait flag of a session is tested, not set, when the
 *   session is linked again: a session counts again in the reader's wait
 *   only when the wait already counted it (the wait sets the flag when it
 *   starts, PsEndpointQuery.cpp) and it still awaits its data.
 * - Listener calls (matched statuses, the service status listener) are
 *   made with the pair's record areas held, as linking does
 *   (PsMatchStatus.h says what a listener may do).
 *
 * Threads: the modify events run on the facade's event thread; the inline
 * path on the thread asserting the remote endpoint. Lock order as linking:
 * the local row, the remote table, then the match table.
 */
#ifndef pres_psService_PsLinkModify_h
#define pres_psService_PsLinkModify_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWeakReference;
struct VRAKWorker;

/* The position of the local-endpoint modify event among the service's
 * event listener records (the remote one is
 * PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD, PsRemoteEndpoint.h). */
#define PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD 15

/* Re-evaluates one writer match (its weak reference). localWriterChanged
 * 1: called for a changed local writer (a match whose compatibility did
 * not change is left alone); 0: for a changed remote reader (a match that
 * stays compatible is asserted again and its topic queries offered to the
 * writer again). A match linked here is offered them as a new match. A
 * match found compatible takes the last step of linking
 * (PRESPsServiceLink_setMatchToCompatible): a related pair posts the
 * related-endpoint link event (a failed post is a failure, the match
 * left as it was), and a match its related pair holds back is not
 * compatible for now. 1 when done or nothing to do (an endpoint or the
 * match gone), 0 on a failure (logged). */
ORXDllExport int32_t PRESPsService_modifyLinkFromLocalWriterToRemoteReader(struct PRESPsService *service,
                                                                           const struct VRAKWeakReference *matchRef,
                                                                           int32_t localWriterChanged,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Every match of one local writer (its row's weak reference), or of one
 * remote reader; DESTROYED matches and matches of inconsistent types are
 * skipped. 1, or 0 at the first failing match (logged). */
ORXDllExport int32_t PRESPsService_modifyLocalWriterInWrrTable(struct PRESPsService *service,
                                                               const struct VRAKWeakReference *writerRef,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_modifyRemoteReaderInWrrTable(struct PRESPsService *service,
                                                                const struct VRAKWeakReference *remoteReaderRef,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Re-evaluates one local reader against one remote writer, session by
 * session; a session that stays linked is asserted again in the protocol
 * reader, and a compatible session takes the last step of linking as on
 * the writer side (one its related pair holds back is not linked, or
 * leaves). Requested incompatible QoS is counted in the reader's status
 * only when it is news (a linked session left, or the types were just
 * resolved without linking having counted it), not again for a remote
 * writer that stays incompatible. *conditionsChanged and *indexConditionsChanged (may be null)
 * are left 0: unlinking gives the remote-writer queues back, which fires
 * the reader's conditions itself. eventTime and now are kept for the
 * removal of sessions. 1 when done or nothing to do, 0 on a failure
 * (logged; sessions handled before it stay as they are). */
ORXDllExport int32_t PRESPsService_modifyLinkFromLocalReaderToRemoteWriter(
    struct PRESPsService *service, int32_t *conditionsChanged, int32_t *indexConditionsChanged,
    const struct VRAKWeakReference *readerRef, const struct VRAKWeakReference *remoteWriterRef,
    const struct ORXNtpTime *eventTime, const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Every remote writer of one local reader, or every local reader of one
 * remote writer (each pair once, through its session-0 record). 1, or 0
 * at the first failing pair (logged). */
ORXDllExport int32_t PRESPsService_modifyLocalReaderInRrwTable(struct PRESPsService *service,
                                                               const struct VRAKWeakReference *readerRef,
                                                               const struct ORXNtpTime *eventTime,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_modifyRemoteWriterInRrwTable(struct PRESPsService *service,
                                                                const struct VRAKWeakReference *remoteWriterRef,
                                                                const struct ORXNtpTime *eventTime,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the modify event of a local endpoint whose QoS or partition
 * changed (its row's weak reference and object id), due at once; its
 * handler re-evaluates every match of the endpoint. 1, or 0 when it could
 * not be posted. */
ORXDllExport int32_t PRESPsService_postModifyLocalEndpointEvent(struct PRESPsService *service,
                                                                const struct VRAKWeakReference *endpointRef,
                                                                uint32_t objectId,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Handlers (ORXEventListener form) of the modify events: the event record
 * (PRESPsServiceRemoteEndpointEventPayload, PsRemoteEndpoint.h) names a
 * remote writer or reader, or a local writer or reader. Nothing while the
 * service is not enabled; a failure is logged with the operation's name.
 * Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onModifyRemoteEndpointInMatchingTableEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_onModifyLocalEndpointInMatchingTableEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLinkModify_h */
