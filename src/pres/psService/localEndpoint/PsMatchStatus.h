/* Match state changes and the statuses they move.
 *
 * Every change of a match between a local endpoint and a remote one (made,
 * becoming active or inactive, removed) is reported through two statuses of
 * the local endpoint: the matched status (publication matched for a writer,
 * subscription matched for a reader) and the liveliness-changed status. The
 * callers (linking, link modification, removal, activity listeners) decide
 * that a change happened and call the update operations below with the
 * local endpoint's RW area open.
 *
 * Listeners. The statuses are handed to the application's listeners on the
 * calling thread, with the caller's table cursors and the endpoint's record
 * area held (linking holds the remote endpoint and match tables too). The
 * record areas are re-entrant for the same endpoint, so a listener may read
 * the statuses of the endpoint it is called for; it must not create,
 * enable, delete or re-match endpoints of the same service (those
 * operations take the table areas in another order and fail or block).
 * Deferring the calls to an event would report a match after samples of it
 * may already have been delivered, so they are made inline. */
#ifndef pres_psService_PsMatchStatus_h
#define pres_psService_PsMatchStatus_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* PRESPsServiceMatchStateChange values. */
#define PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE 0
#define PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE 1
#define PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED 2
#define PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE 3
#define PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED 4
typedef int32_t PRESPsServiceMatchStateChange;

/* "NEW_ACTIVE" ... "INACTIVE_DROPPED"; null for any other value. */
ORXDllExport const char *PRESPsServiceMatchStateChange_toString(PRESPsServiceMatchStateChange change) ORX_NOEXCEPT;

/* The instance handle of a remote endpoint: its GUID's four words in
 * network byte order, length 16, valid. */
ORXDllExport void PRESInstanceHandle_fromRemoteGuid(struct PRESInstanceHandle *handle,
                                                    const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* Moves the alive and not-alive counts, their changes and the transition
 * counters of status for one change and sets its last handle to the
 * remote GUID. An unknown change only sets the handle. */
ORXDllExport void PRESLivelinessChangedStatus_applyMatchStateChange(struct PRESLivelinessChangedStatus *status,
                                                                    const struct MIGRtpsGuid *remoteGuid,
                                                                    PRESPsServiceMatchStateChange change) ORX_NOEXCEPT;

/* The writer's publication-matched status (counted and delivered on
 * NEW_ACTIVE before, and on ACTIVE_DELETED / INACTIVE_DROPPED after, the
 * liveliness step) and, when updateActivity is non-zero, its
 * liveliness-changed status. Each delivery: snapshot, change counters
 * cleared, the first listener of writer, publisher, service whose mask has
 * the bit is called (a level whose mask has it without a listener stops
 * the chain), the status condition is triggered, the monitoring hook gets
 * the snapshot, and the change counters are put back when nobody took the
 * status. Entered with the writer's RW area open. */
ORXDllExport void PRESPsService_updateLocalWriterMatchStatus(
    struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW, const struct MIGRtpsGuid *remoteReaderGuid,
    int32_t updateActivity, PRESPsServiceMatchStateChange change, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader's counterpart: subscription matched as above (through the
 * reader's peek mask, PsEndpointListener.h), and always its
 * liveliness-changed status. A reader listener that only peeks at
 * subscription matched (its mask lacks the bit, its peek mask has it) is
 * called and the status counts as not taken: the changes stay for the
 * getter, and the chain does not go on to the subscriber. */
ORXDllExport void PRESPsService_updateLocalReaderMatchStatus(struct PRESPsService *service,
                                                             struct PRESPsServiceReaderRW *readerRW,
                                                             const struct MIGRtpsGuid *remoteWriterGuid,
                                                             PRESPsServiceMatchStateChange change,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchStatus_h */
