/* Received endpoint crypto tokens: a remote writer's or reader's key
 * material, sent to one of our endpoints over the participant generic
 * message channel (message kinds 4 and 5).
 *
 * The dispatch (PsBuiltinChannelDispatch.h) runs inside the participant's
 * exclusive area, under which the service's tables may not be entered: its
 * handler, PRESPsService_postEndpointCryptoTokens, keeps a copy of the
 * received sample (the service's pending-token operations, the security
 * channel's sample loan) and posts it to the facade's event thread, where
 * PRESPsService_processEndpointCryptoTokens applies it to the match.
 *
 * Checks before anything changes: the message is addressed to this
 * participant; the sending endpoint, the message's source participant and
 * the writer that carried the sample are one participant (a third
 * participant cannot hand tokens over for another's endpoint); the sender
 * is a writer or reader and the destination one of our endpoints.
 *
 * Threads: the handler on the receive thread of the security channel
 * reader; the rest on the facade's event thread (tests call it directly).
 */
#ifndef pres_psService_PsEndpointCryptoTokens_h
#define pres_psService_PsEndpointCryptoTokens_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct PRESPsServiceGenericMessage;
struct PRESPsServiceMatchingRW;
struct VRAKWorker;

/* The listener record of the event that carries the tokens. */
#define PRES_PS_SERVICE_PROCESS_ENDPOINT_CRYPTO_TOKENS_RECORD 13

/* What PRESPsService_processEndpointCryptoTokens did with the tokens. */
#define PRES_PS_ENDPOINT_TOKENS_FAILED (-1) /* a table or the plug-ins failed (logged) */
#define PRES_PS_ENDPOINT_TOKENS_DROPPED 0   /* refused or of no use: nothing changed */
#define PRES_PS_ENDPOINT_TOKENS_APPLIED 1   /* handed to the security plug-ins for the match */
#define PRES_PS_ENDPOINT_TOKENS_PENDING 2   /* kept until the match can take them */

/* Applies the tokens (the received sample, tokens, handed to the security
 * plug-ins or copied into a pending match) of message->sourceEndpoint for
 * our endpoint of message->destinationEndpoint's object id. The sender's
 * match with a remote crypto handle gets them, its key material marked
 * received, its participant's liveliness refreshed and the match's modify
 * event posted (unless our own key material is still unsent). A sender not
 * discovered yet, or a match not yet linked, keeps them as a pending
 * match. message->writer is the writer that carried the sample; its
 * prefix, the source participant's and the source endpoint's must be the
 * same (else dropped, counted as forged, logged at WARNING). */
ORXDllExport int32_t PRESPsService_processEndpointCryptoTokens(struct PRESPsService *service,
                                                               const struct PRESPsServiceGenericMessage *message,
                                                               const void *tokens,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The remote endpoint's crypto handle of a match (registered in its
 * security state); null while the match has none. */
ORXDllExport void *
PRESPsServiceMatchingRW_getRemoteCryptoHandle(const struct PRESPsServiceMatchingRW *match) ORX_NOEXCEPT;

/* The endpoint crypto tokens handler of the builtin channel dispatch
 * (PRESPsServiceBuiltinChannelHandlers.endpointCryptoTokens): copies the
 * received sample and posts it. 1 posted (or dropped as not ours); 0
 * (logged) when it cannot be copied or posted (the copy given back). */
ORXDllExport int32_t PRESPsService_postEndpointCryptoTokens(struct PRESPsService *service, int32_t kind,
                                                            const struct PRESPsServiceGenericMessage *message,
                                                            const void *sample, const uint8_t *sampleInfo,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The event: transforms the copy again, processes it (while the service
 * is enabled) and gives the copy back in every case. Returns 0. */
ORXDllExport int32_t PRESPsService_onProcessEndpointCryptoTokens(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointCryptoTokens_h */
