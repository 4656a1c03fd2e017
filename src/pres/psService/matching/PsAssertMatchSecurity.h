/* The security state of a match between a local endpoint and a remote
 * endpoint: made when the match is first found compatible, released when
 * the match goes or its record is freed.
 *
 * A match's state is one PRESInterceptorHandleState
 * (pres/participant/MatchedEndpointSecurity.h), a buffer of the
 * participant's interceptorStatePool (of the writer's own pool when the
 * local writer has several sessions: one pair per session does not fit
 * the participant's buffers) that holds the remote endpoint's crypto
 * handle registered for this match and the receiver node each session's
 * protocol endpoint lists (PsEndpointProtection.h);
 * matchRW->securityMatchState points at it. A local writer's match holds the remote reader's handle (the
 * DataReader operations of the interceptor release it), a local reader's
 * the remote writer's (the DataWriter operations).
 *
 * The match waits for key material: it is not compatible while the tokens
 * its local endpoint sent are not acknowledged (_pendingSentKeyMaterialInfo,
 * PsKeyMaterialAck.h) or while it needs the remote endpoint's tokens and has
 * not received them (_requiresRemoteKeyMaterial without
 * _receivedKeyMaterial). The acknowledgement, and the arrival of the
 * remote tokens, post the link modification that links it.
 *
 * Threads: on the thread that changes the match, with its area open and the
 * matching table held by the caller; the finalizer on the thread that frees
 * the record. None takes a lock of its own.
 */
#ifndef pres_psService_PsAssertMatchSecurity_h
#define pres_psService_PsAssertMatchSecurity_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceMatchingKey;
struct PRESPsServiceMatchingRW;
struct PRESPsServiceRemoteEndpointRO;
struct VRAKWeakReference;
struct VRAKWorker;

/* The secure volatile message reader (its writer:
 * PRES_PS_SECURE_VOLATILE_WRITER_OID, PsMatchSecurity.h). */
#define PRES_PS_SECURE_VOLATILE_READER_OID 0xFF0202C4u

/* Sets up the security of a new match (PRESPsAssertMatchSecurityFunction,
 * PsMatchCompatibility.h; param and remoteSecurityInfo are not used).
 * localRW is the local writer's or reader's RW area (by the kind of
 * key->localObjectId); session is, for a local reader, the index of the
 * remote writer's session the match is with. Without an interceptor: 1 and
 * nothing happens. Otherwise the remote endpoint is registered with the
 * crypto plug-in for the match (the state kept in matchRW); the endpoints
 * of the secure volatile channel stop there; a match inside this
 * participant has its remote key material at once; tokens the remote sent
 * before the match existed are handed to the plug-in; a local endpoint with
 * a crypto handle sends its tokens (PRESPsService_sendMatchCryptoTokens)
 * and the last message stays pending until acknowledged.
 *
 * A remote participant without a security record, matched with a local
 * endpoint that has no crypto handle and a remote endpoint that protects
 * nothing, matches without security state (1): there is nothing to
 * register or exchange. Any other failure is logged, releases what was made
 * (PRESPsService_removeMatchSecurity, at once) and gives 0. */
ORXDllExport int32_t PRESPsService_assertMatchSecurity(void *param, struct PRESPsService *service, void *localRW,
                                                       const void *remoteSecurityInfo,
                                                       int32_t requiresRemoteKeyMaterial, int32_t sameVendor,
                                                       const struct PRESPsServiceMatchingKey *key, int32_t session,
                                                       struct PRESPsServiceMatchingRW *matchRW,
                                                       const struct VRAKWeakReference *matchRef,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* When a match record is freed: the remote crypto handle its state still
 * holds is unregistered, and the state goes back to the participant's pool
 * whatever the interceptor answers (a refusal is logged "FAILED TO
 * UNREGISTER"; keeping the state of a record being freed would only drain
 * the pool). Nothing held: nothing. */
ORXDllExport void PRESPsService_finalizeMatchSecurity(struct PRESPsService *service,
                                                      const struct PRESPsServiceMatchingKey *key,
                                                      struct PRESPsServiceMatchingRW *matchRW,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The session step of a local reader's match with session `session` of a
 * remote writer (remoteRO; the match's area open): the type-match state
 * and the security of the match, made once when an interceptor is
 * installed (PRESPsService_checkSessionCompatibility), then whether it
 * still waits for key material. PRES_PS_MATCH_CHECK_COMPATIBLE,
 * _NOT_A_MATCH while waiting, _FAILURE (logged). */
ORXDllExport int32_t PRESPsService_checkReaderMatchSession(struct PRESPsService *service, void *readerRW,
                                                           const struct PRESPsServiceRemoteEndpointRO *remoteRO,
                                                           const struct PRESPsServiceMatchingKey *key, int32_t session,
                                                           struct PRESPsServiceMatchingRW *matchRW,
                                                           const struct VRAKWeakReference *matchRef,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsAssertMatchSecurity_h */
