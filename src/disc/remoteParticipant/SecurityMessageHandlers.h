/* The participant's handlers of received security messages, as the
 * publication/subscription service's builtin-channel dispatch calls them:
 * the authentication handshake (kind 1), authentication requests (2 and
 * 6), participant crypto tokens (3), key revision tokens (7), identity
 * credential and identity status tokens (9 and 10) and permissions
 * credential tokens (11); endpoint crypto tokens (4 and 5) go to the
 * service's own handler (pres/psService/PsEndpointCryptoTokens.h). Topic
 * queries belong to another component and are left to it.
 *
 * Each handler turns the dispatch's presentation form of the message into
 * the form the remote-participant handlers take: the source prefix of the
 * message identity, the destination and source endpoint, the forwarder's
 * hash of the received sample, and the writer that carried it (so that a
 * message in another participant's name is dropped there), and passes the
 * received sample itself on unchanged. A handler always reports the
 * message as handled: every outcome is logged by the remote-participant
 * handler and left in the records.
 *
 * Install before the builtin readers deliver samples, for example:
 *   PRESParticipant_fillSecurityMessageHandlers(&handlers);   (own record)
 *   PRESPsService_setBuiltinChannelHandlers(service, &handlers);
 * or PRESParticipant_installSecurityMessageHandlers(service) when no other
 * component installs handlers.
 */
#ifndef disc_remoteParticipant_SecurityMessageHandlers_h
#define disc_remoteParticipant_SecurityMessageHandlers_h

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceBuiltinChannelHandlers;

/* Sets the slots of the kinds above in handlers; leaves topicQuery as it
 * is. Null: nothing. */
ORXDllExport void
PRESParticipant_fillSecurityMessageHandlers(struct PRESPsServiceBuiltinChannelHandlers *handlers) ORX_NOEXCEPT;

/* A record that lives as long as the program, with the slots above set
 * and the others null. */
ORXDllExport const struct PRESPsServiceBuiltinChannelHandlers *
PRESParticipant_getSecurityMessageHandlers(void) ORX_NOEXCEPT;

/* Installs that record in service (replacing any record installed
 * before). Null: nothing. */
ORXDllExport void PRESParticipant_installSecurityMessageHandlers(struct PRESPsService *service) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_SecurityMessageHandlers_h */
