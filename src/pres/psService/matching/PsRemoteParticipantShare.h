/* Each remote participant's share of the remote endpoint tables.
 *
 * The service holds at most remoteWriter.maximal remote user writers and
 * remoteReader.maximal remote user readers (PsServiceCore.h) for all
 * remote participants together. On top of that, one remote participant
 * holds at most remoteWriterShare user writers and remoteReaderShare user
 * readers, so that a participant announcing endpoints without end fills
 * only its own share and the others still find room. The participant's
 * own endpoints, asserted as remote ones for local matching, take no
 * share (the local endpoint limits bound them), and builtin endpoints are
 * never counted.
 *
 * A refused endpoint leaves nothing behind: no row, no pool buffer, no
 * topic-type use; the assertion fails with PRES_RETURN_OUT_OF_RESOURCES.
 * Every refusal is counted for the participant that announced it and
 * costs at most one line of a rate-limited log (10 lines a second per
 * service) carrying that count.
 *
 * Records: the table "pres remote participant share", key the remote
 * participant's GUID prefix, read-write area
 * PRESPsServiceRemoteParticipantShareRW. A row exists while its
 * participant holds a user endpoint or has been refused one; it goes with
 * the participant's last endpoint when nothing was refused, else when the
 * participant's endpoints are removed as a whole (the participant left),
 * which frees the share again. All of it runs inside the service's
 * exclusive area, which the table shares.
 */
#ifndef pres_psService_PsRemoteParticipantShare_h
#define pres_psService_PsRemoteParticipantShare_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

/* The default share of one remote participant: a quarter of the room the
 * default remote writer and remote reader tables keep for peers
 * (PRES_PS_SERVICE_PEER_ENDPOINT_MAX), so four participants filling their
 * shares still leave the table usable, and a real application's
 * endpoints fit. */
#define PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT 256

/* The read-write area of a share row. Counts of user endpoints in the
 * remote tables (at most the share); refusals counted since the row was
 * made, saturating. */
struct PRESPsServiceRemoteParticipantShareRW {
    int32_t writerCount;
    int32_t readerCount;
    uint64_t refusedWriterCount;
    uint64_t refusedReaderCount;
};

/* What one remote participant holds and was refused, as
 * PRESPsService_getRemoteParticipantShare reads it; the shares are the
 * service property's (0 or negative: none). */
struct PRESPsRemoteParticipantShare {
    int32_t writerCount;
    int32_t readerCount;
    int32_t writerShare;
    int32_t readerShare;
    uint64_t refusedWriterCount;
    uint64_t refusedReaderCount;
};

/* The share of the remote participant prefix: 1 with *share filled (all
 * counts 0 when the participant holds nothing and was refused nothing);
 * 0 (logged, *failReason PRES_RETURN_ERROR, may be null) when the
 * service's area or table cannot be entered. Takes the service's
 * exclusive area. */
ORXDllExport int32_t PRESPsService_getRemoteParticipantShare(struct PRESPsService *service,
                                                             PRESReturnCode_t *failReason,
                                                             struct PRESPsRemoteParticipantShare *share,
                                                             const struct MIGRtpsGuidPrefix *participant,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteParticipantShare_h */
