/* The crypto tokens of a match: what a local endpoint with a crypto
 * handle sends a newly matched remote endpoint so that the remote can
 * decode its traffic, and the revised tokens it sends remote participants
 * of other vendors when the participant makes a new key revision.
 *
 * Tokens travel as participant generic messages on the secure volatile
 * message writer. The service does not own that channel (it is built on
 * the service): its owner installs a PRESPsCryptoTokenChannel
 * (PRESPsService_setCryptoTokenChannel). Each match holds one message
 * (matchRW->cryptoTokenMessage) from its first send until its security is
 * removed; the tokens of the message last sent stay pending
 * (PsKeyMaterialAck.h) until the remote participant acknowledges it.
 *
 * Threads: the sends run on the thread that changes the match, with the
 * match's area open; the revised-state send runs on the caller's thread
 * and opens each local endpoint's area, then its match's.
 */
#ifndef pres_psService_PsMatchTokens_h
#define pres_psService_PsMatchTokens_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceMatchingRW;
struct VRAKWorker;

/* Message kinds of endpoint crypto tokens: sent by a local writer, by a
 * local reader. */
#define PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE 4u
#define PRES_PS_CRYPTO_TOKENS_READER_MESSAGE 5u

/* The secure volatile message channel as the service sends on it. */
struct PRESPsCryptoTokenChannel {
    void *context;
    /* A blank message of messageKind, or null. */
    void *(*getSample)(void *context, uint32_t messageKind, struct VRAKWorker *worker);
    /* Gives a message back (taken by getSample). */
    void (*returnSample)(void *context, void *sample, uint32_t messageKind, struct VRAKWorker *worker);
    /* Writes sample to the participant destination; *sn receives the
     * sequence number the writer gave it. 1 written, 0 not. */
    int32_t (*write)(void *context, struct VRAKSequenceNumber *sn, uint32_t messageKind,
                     const struct MIGRtpsGuidPrefix *destination, void *sample, struct VRAKWorker *worker);
};

/* Installs the channel (null: none); before any match exists. Not owned. */
ORXDllExport void PRESPsService_setCryptoTokenChannel(struct PRESPsService *service,
                                                      const struct PRESPsCryptoTokenChannel *channel) ORX_NOEXCEPT;

/* Fills message with the tokens of the local endpoint localGuid (crypto
 * handle localHandle) for the remote endpoint remoteGuid (the match's
 * remote handle) at keyRevision, through the interceptor, then writes it
 * to remoteGuid's participant; *sentSn receives its sequence number. 1
 * written; 0 (logged "FAILED TO GET" or "FAILED TO SEND") when the
 * interceptor, its slot or the channel is missing, or a step refused. */
ORXDllExport int32_t PRESPsService_assertAndWriteEndpointInterceptorState(
    struct PRESPsService *service, struct VRAKSequenceNumber *sentSn, void *message, void *localHandle,
    void *remoteHandle, const struct MIGRtpsGuid *localGuid, const struct MIGRtpsGuid *remoteGuid, uint32_t keyRevision,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What the first send of a match's tokens needs. */
struct PRESPsMatchTokenSend {
    struct MIGRtpsGuid localGuid;  /* the local endpoint (a writer's session 0) */
    struct MIGRtpsGuid remoteGuid; /* the match key's remote endpoint */
    /* Local writer: its session count (1 or more). Local reader: the
     * session index of the remote writer the match is with (its base GUID
     * has an object id smaller by 256 per session). */
    int32_t sessions;
    void *localCryptoHandle;  /* null: nothing is sent */
    void *remoteCryptoHandle; /* the match's registered remote handle */
    /* Which key revisions: a writer sends those of
     * PRESPsService_chooseKeyRevisions; a reader sends revision 0 to a
     * remote of the same vendor and the current revision otherwise. */
    struct PRESPsKeyRevisionChoiceInput revisions;
};

/* Sends the tokens of a new match (its area open): a local writer one
 * message per chosen revision and session, the session's object id being
 * the writer's plus 256 per session, each revision on a new message (the
 * one used goes back to the channel); a local reader one message to the
 * remote writer's base GUID. The sequence number of the last message is
 * listed as pending key material of matchRef (kind by the local endpoint)
 * and _pendingSentKeyMaterialInfo set; a writer that chose no revision
 * lists sequence number 0. The match keeps the message last taken in
 * cryptoTokenMessage. Without a local crypto handle nothing happens (1).
 * 0 (logged) when a message cannot be had, written or listed; the match
 * then holds no message and no pending entry was added (messages already
 * written stay written). */
ORXDllExport int32_t PRESPsService_sendMatchCryptoTokens(struct PRESPsService *service,
                                                         const struct PRESPsMatchTokenSend *send,
                                                         struct PRESPsServiceMatchingRW *matchRW,
                                                         const struct VRAKWeakReference *matchRef,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the match's held token message back to the channel (kind by the
 * local endpoint of localObjectId) and clears it; nothing held: nothing. */
ORXDllExport void PRESPsService_returnMatchCryptoTokenMessage(struct PRESPsService *service, uint32_t localObjectId,
                                                              struct PRESPsServiceMatchingRW *matchRW,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A new key revision reached the remote participant remote, of another
 * vendor: every local endpoint with a crypto handle matched with one of
 * its endpoints, and whose match holds a token message, sends its tokens
 * of the current revision again on a fresh message (readers first, then
 * writers one message per session). Each write's sequence number becomes
 * the participant's required key revision acknowledgement (the number + 1,
 * RemoteParticipantSecurityStatus.h), so the revision is activated only
 * once the last message is acknowledged. Pending entries are untouched.
 * 1, or 0 (logged) at the first failure; what was sent stays sent. */
ORXDllExport int32_t PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(
    struct PRESPsService *service, const struct MIGRtpsGuidPrefix *remote, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchTokens_h */
