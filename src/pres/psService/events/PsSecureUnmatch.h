/* Unmatching the secure matches of one remote participant whose secure
 * volatile message reader became inactive: every compatible match with an
 * endpoint of that participant that took part in a key exchange is
 * unlinked from its local endpoint and reported as lost in the matched
 * statuses. Records and their security state stay, so that a later link
 * modification can link the match again.
 */
#ifndef pres_psService_PsSecureUnmatch_h
#define pres_psService_PsSecureUnmatch_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

/* Walks the reader matches, then the writer matches, of remote. A match
 * that holds a token message (its local endpoint sent crypto tokens) and
 * is still compatible is made incompatible, unlinked from its local endpoint (the
 * reader's historical wait released for a session still awaited) and, when
 * it counted in the matched status, reported ACTIVE_DELETED (it was alive)
 * or INACTIVE_DROPPED, with the status listener told of the unmatch. The
 * writer-side report takes the remote reader's reliability from the match
 * itself (it reached the reliable protocol writer), so a match whose
 * remote reader row is already gone still leaves the matched count. A
 * match without token message stays linked. *noKeyExchangeCompleted is
 * set to 1 and cleared when a match examined has completed a key exchange
 * (its sent key material acknowledged, or the remote key material it
 * needs received). 0 (logged) when a table or record cannot be reached;
 * matches unlinked before stay unlinked. */
ORXDllExport int32_t PRESPsService_unmatchSecureRemoteEndpoints(struct PRESPsService *service,
                                                                int32_t *noKeyExchangeCompleted,
                                                                const struct MIGRtpsGuidPrefix *remote,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsSecureUnmatch_h */
