/* Key material a local endpoint sent to a matched remote endpoint stays
 * pending until the remote participant acknowledges the secure volatile
 * message that carried it. The service keeps one list of those messages
 * (PRESPsServiceSentKeyMaterialInfo, ordered by kind, remote participant,
 * sequence number descending, match); an acknowledgement up to N takes out
 * every entry of that participant below N, clears the pending flag of
 * each entry's match and, when the match has the remote key material it
 * needs, posts the re-evaluation of the match.
 *
 * The list is guarded by its own mutex; record areas are never opened
 * while it is held. The update holds the exclusive area of the matching
 * table of its kind.
 */
#ifndef pres_psService_PsKeyMaterialAck_h
#define pres_psService_PsKeyMaterialAck_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct PRESPsServiceSentKeyMaterialInfo;
struct VRAKManagedSkiplist;
struct VRAKWorker;

/* The kind of an entry: the local endpoint of the match. */
#define PRES_PS_SENT_KEY_MATERIAL_READER 1
#define PRES_PS_SENT_KEY_MATERIAL_WRITER 2

/* Adds an entry to list: a node from the list's pool, inserted in order.
 * The new node, or null when there was no node or an equal entry is
 * already listed (the list is then unchanged). */
ORXDllExport struct PRESPsServiceSentKeyMaterialInfo *
PRESPsSentKeyMaterialList_add(struct VRAKManagedSkiplist *list, int32_t kind, const struct MIGRtpsGuidPrefix *remote,
                              const struct VRAKSequenceNumber *sn, const struct VRAKWeakReference *match) ORX_NOEXCEPT;

/* Takes out the first entry of (kind, remote) whose sequence number is at
 * or below acked and copies it to *taken: 1, or 0 when there is none. */
ORXDllExport int32_t PRESPsSentKeyMaterialList_takeAcknowledged(struct VRAKManagedSkiplist *list,
                                                                struct PRESPsServiceSentKeyMaterialInfo *taken,
                                                                int32_t kind, const struct MIGRtpsGuidPrefix *remote,
                                                                const struct VRAKSequenceNumber *acked) ORX_NOEXCEPT;

/* The number of entries listed (tests and diagnostics). */
ORXDllExport int32_t PRESPsSentKeyMaterialList_count(struct VRAKManagedSkiplist *list) ORX_NOEXCEPT;

/* Records, in the service's list, that the key material of the match
 * (weak reference in its matching table) went out in message sn to the
 * remote endpoint remoteGuid. Null (logged) when it could not be listed,
 * or when the service keeps no list (no security). */
ORXDllExport struct PRESPsServiceSentKeyMaterialInfo *PRESPsService_addPendingSentKeyMaterialInfo(
    struct PRESPsService *service, int32_t kind, const struct MIGRtpsGuid *remoteGuid,
    const struct VRAKSequenceNumber *sn, const struct VRAKWeakReference *match, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The matches of kind (PRES_PS_SENT_KEY_MATERIAL_*) whose key material
 * remote acknowledged up to and including acked: each entry is taken out;
 * a match still in its table has its pending flag cleared and, unless it
 * still waits for the remote key material, gets the modify event of its
 * remote endpoint (re-evaluation). A match already removed only loses its
 * entry. 0 (logged) on an unknown kind or when a table or record cannot be
 * reached; the entry being worked on is then listed again, so that a
 * later acknowledgement retries it. 1 without a list. */
ORXDllExport int32_t PRESPsService_updateMatchesPendingSentKeyMaterial(struct PRESPsService *service, int32_t kind,
                                                                       const struct MIGRtpsGuidPrefix *remote,
                                                                       const struct VRAKSequenceNumber *acked,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The highest acknowledged sequence number of a first-unacknowledged
 * one: firstUnacked - 1 with borrow, zero for zero (and for anything not
 * above zero). */
ORXDllExport struct VRAKSequenceNumber
PRESPsService_highestAcknowledgedSn(const struct VRAKSequenceNumber *firstUnacked) ORX_NOEXCEPT;

/* A remote secure volatile reader acknowledged up to (not including)
 * firstUnacked: the writer matches of remote are updated, then, only when
 * that worked, its reader matches; then, while a key revision message is
 * outstanding, the remote participant's acknowledged number is stored
 * (PRESParticipant_updateRemoteParticipantSecureVolatileAckState; a
 * participant no longer known is not an error). 1 when the updates
 * worked. Runs on
 * the facade's event thread (the Security category set for its duration). */
ORXDllExport int32_t PRESPsService_onSecureVolatileRemoteReaderAcknowledged(
    struct PRESPsService *service, const struct MIGRtpsGuidPrefix *remote,
    const struct VRAKSequenceNumber *firstUnacked, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The service's event record of the acknowledgement of a remote secure
 * volatile reader (among its event listener records). */
#define PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD 32

/* The cookie of that event: the remote participant and the first number
 * its secure volatile reader has not acknowledged. Events of one remote
 * participant replace each other (the newer number covers the older). */
struct PRESPsServiceSecureVolatileAckCookie {
    struct MIGRtpsGuidPrefix remote;
    struct VRAKSequenceNumber firstUnacked;
};

/* Posts that event, due at once, on the facade's event generator: called
 * by the reliable writer's listener when the first unacknowledged number of
 * a remote secure volatile reader changes. 1, or 0 (logged) when it could
 * not be posted. */
ORXDllExport int32_t PRESPsService_postSecureVolatileAcknowledgement(struct PRESPsService *service,
                                                                     const struct MIGRtpsGuidPrefix *remote,
                                                                     const struct VRAKSequenceNumber *firstUnacked,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handler (ORXEventListener form) of that event: the acknowledgement
 * as PRESPsService_onSecureVolatileRemoteReaderAcknowledged takes it.
 * Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onSecureVolatileRemoteReaderReceivedSampleListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The service's event record of the key-revision acknowledgement: the
 * local secure volatile writer's first unacknowledged number moved while
 * key revisions are in use. */
#define PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD 33

/* The secure volatile message writer's first unacknowledged number
 * changed: for one remote reader (readerGuid set, perReader non-zero) the
 * acknowledgement of that remote participant is posted; for the writer as
 * a whole, when key revisions are in use
 * (PRESPsService_needsKeyRevisionActivation), the key-revision
 * activation event is posted with firstUnacked. Any other writer: nothing.
 * 1, or 0 (logged) when an event could not be posted. */
ORXDllExport int32_t PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(
    struct PRESPsService *service, uint32_t writerObjectId, const struct MIGRtpsGuid *readerGuid, int32_t perReader,
    const struct VRAKSequenceNumber *firstUnacked, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Every remote secure volatile reader acknowledged up to (not including)
 * firstUnacked: the participant activates its latest key revision when
 * the message that carried it is covered
 * (PRESParticipant_activateLatestKeyRevisionIfFullyAcked, which activates
 * a revision once), with "pres psWriter" held then "pres psReader"
 * locked. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsService_onKeyRevisionSamplesAcknowledged(struct PRESPsService *service,
                                                                    const struct VRAKSequenceNumber *firstUnacked,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handler (ORXEventListener form) of the key-revision event; its
 * cookie is the sequence number. Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onSecureVolatileRemoteReadersReceivedKeyRevisionSamplesListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsKeyMaterialAck_h */
