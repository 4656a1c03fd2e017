/* Pending matches: endpoint crypto tokens that arrived before the match
 * could take them (sender not discovered yet, or the match not secure yet)
 * wait in "pres writer matching remote reader pending" (tokens from remote
 * readers for local writers) or "pres reader matching remote writer
 * pending" (tokens from remote writers for local readers), keyed by the
 * (remote GUID, local object id) pair, until the match's security is
 * asserted; then they are handed to the security plug-ins in arrival order
 * and the record goes.
 *
 * Bounds: a local writer's pending match keeps the newest token only, a
 * local reader's the newest 9. A remote participant (GUID prefix) holds at
 * most PRES_PS_PENDING_MATCHES_PER_PARTICIPANT_MAX pending records per
 * table: a sender of early tokens cannot grow the tables without bound, the
 * oldest record of that participant is dropped to make room.
 *
 * Messages: a received token message is copied through the service's
 * token operations (the security channel's sample loan) and the copy is
 * given back through them on every exit of its node (replaced, dropped,
 * applied, removed with the record or the table).
 *
 * Threads: every operation locks its pending table through the worker's
 * cursor; they run on the event thread or inside the service's area.
 */
#ifndef pres_psService_PsPendingMatch_h
#define pres_psService_PsPendingMatch_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct PRESPsService;
struct PRESPsServiceMatchingKey;
struct VRAKWorker;

#define PRES_PS_PENDING_MATCH_WRITER_TOKENS_MAX 1
#define PRES_PS_PENDING_MATCH_READER_TOKENS_MAX 9
#define PRES_PS_PENDING_MATCHES_PER_PARTICIPANT_MAX 64

/* The RW area of a pending match: the token nodes (VRAKInlineListUserDataNode
 * of the service's token pool, userData the message copy, null when the
 * copy failed) oldest first, and the record's arrival serial (the oldest of
 * a participant is dropped first). */
struct PRESPsServicePendingMatchRW {
    struct VRAKInlineList tokens;
    uint64_t serial;
};

/* How token messages are kept: copy (a copy of message for sample kind 4
 * or 5, null on failure) and giveBack (the copy, once done). */
struct PRESPsServicePendingTokenOperations {
    void *(*copy)(void *param, int32_t sampleKind, const void *message, struct VRAKWorker *worker);
    void (*giveBack)(void *param, void *copy, struct VRAKWorker *worker);
    void *param;
};

/* Installs the API library's record (null: none, and received endpoint
 * crypto tokens are dropped, logged). Called before the service receives
 * any message; no lock. */
ORXDllExport void
PRESPsService_setPendingTokenOperations(struct PRESPsService *service,
                                        const struct PRESPsServicePendingTokenOperations *operations) ORX_NOEXCEPT;

/* Stores a received token message for the pair key. 1 when stored. */
ORXDllExport int32_t PRESPsService_assertPendingMatch(struct PRESPsService *service,
                                                      const struct PRESPsServiceMatchingKey *key, const void *message,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Applies the queued tokens of key in arrival order with the match's crypto
 * handles and removes the record. 0 with *failReason (may be null)
 * PRES_RETURN_NOT_FOUND without a record (no log); 0 with
 * PRES_RETURN_ERROR when a token is refused (the record stays whole for a
 * later retry) or the remote handle is absent (the record is removed). */
ORXDllExport int32_t PRESPsService_removePendingMatch(struct PRESPsService *service,
                                                      const struct PRESPsServiceMatchingKey *key,
                                                      void *localCryptoHandle, void *remoteCryptoHandle,
                                                      PRESReturnCode_t *failReason,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every pending match of a remote endpoint. 1 on success. */
ORXDllExport int32_t PRESPsService_removeRemoteEndpointPendingMatches(struct PRESPsService *service,
                                                                      const struct MIGRtpsGuid *remoteGuid,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsPendingMatch_h */
