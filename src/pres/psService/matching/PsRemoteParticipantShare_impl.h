/* What the remote endpoint assertion and removal share of the remote
 * participants' shares (PsRemoteParticipantShare.h). */
#ifndef pres_psService_PsRemoteParticipantShare_impl_h
#define pres_psService_PsRemoteParticipantShare_impl_h

#include "pres/psService/matching/PsRemoteParticipantShare.h"

struct VRAKWorker;

namespace zeph::pres::detail {

/* The steps the remote endpoint assertion and removal take, inside the
 * service's exclusive area with no share cursor open.
 *
 * admitNewRemoteEndpoint: whether a new remote endpoint (kind writer or
 * reader) may have a row: builtin endpoints and the participant's own
 * always may; a user endpoint when the service's limit and its
 * participant's share both have room. A refusal is counted for the
 * participant and logged (rate-limited); false also when the share row
 * cannot be read or made (logged). */
bool admitNewRemoteEndpoint(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept;
/* Whether the endpoint takes a place in its participant's share. */
bool takesRemoteShare(const PRESPsService *service, const MIGRtpsGuid &guid) noexcept;
/* A row was made for an endpoint that takes a share: its participant's
 * count goes up (the share row made when absent). False (logged) when the
 * share row cannot be made; nothing counted then. */
bool countRemoteShareUse(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept;
/* The row of such an endpoint went: its participant's count goes down;
 * the share row goes when it holds nothing and counted no refusal. */
void countRemoteShareGone(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept;
/* The participant's endpoints were removed as a whole: its share row
 * goes (its counts and refusals with it). */
void dropRemoteShare(PRESPsService *service, const MIGRtpsGuid &participant, VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsRemoteParticipantShare_impl_h */
