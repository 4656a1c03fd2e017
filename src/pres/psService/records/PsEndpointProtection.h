/* The protection settings a local writer's or reader's protocol endpoints
 * get when they are created, and the receiver entry of a secure match that
 * its protocol endpoints list when the match is linked.
 *
 * A protocol writer (or a reliable reader, for its ACKNACKs) whose
 * settings protect submessages hands each endpoint submessage to the
 * generator's encode hook (PRESPsService_forwardEncode) with the local
 * endpoint's crypto handle and the receivers it lists; a best-effort or
 * reliable reader marked secure accepts only submessages that arrived
 * protected and were decoded (PRESPsService_forwardDecode). A match's
 * receiver entry is the node of its interceptor handle state for the
 * session (pres/participant/MatchedEndpointSecurity.h): the node lives as
 * long as the match record, which outlives the protocol endpoint's
 * listing of the remote endpoint.
 *
 * Threads: the enabling or linking thread, with the endpoint's or match's
 * area open; no lock of its own.
 */
#ifndef pres_psService_PsEndpointProtection_h
#define pres_psService_PsEndpointProtection_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct MIGGeneratorSecurityProperty;
struct MIGGeneratorSecurityRemoteEndpoint;
struct PRESPsService;
struct PRESPsServiceMatchingRW;

/* Endpoint security mask bits that make an endpoint's submessages
 * protected: the valid bit and the submessage-protection bit together. */
#define PRES_PS_ENDPOINT_SUBMESSAGE_PROTECTION_MASK 0x80000008u

/* Initializes property and, when the participant authenticates, fills it
 * for the local endpoint objectId: its crypto handle (null without one),
 * submessage protection when endpointMask holds
 * PRES_PS_ENDPOINT_SUBMESSAGE_PROTECTION_MASK, and whole-message
 * protection when the participant's security attributes ask for it (bit
 * 0), except for the builtin endpoints that carry the key exchange and
 * discovery of secure participants (0x000201C3, 0x000100C2, 0x00010082,
 * 0xFF0202C3), which are never protected as whole messages. The endpoint
 * lists stay empty (the protocol endpoint fills its own). */
ORXDllExport void PRESPsService_fillEndpointProtection(struct MIGGeneratorSecurityProperty *property,
                                                       const struct PRESPsService *service, uint32_t objectId,
                                                       uint32_t endpointMask, void *cryptoHandle) ORX_NOEXCEPT;

/* 1 when a property filled above protects submessages. */
ORXDllExport int32_t PRESPsService_endpointProtectsSubmessages(const struct MIGGeneratorSecurityProperty *property)
    ORX_NOEXCEPT;

/* The receiver entry of match for its session (a local writer's session
 * index, 0 for a local reader): the session's node of the match's handle
 * state when the state holds a registered remote handle for it; zeroed
 * otherwise (the remote endpoint is then no receiver: a protected
 * submessage for it is encoded for none, never sent plain). */
ORXDllExport void PRESPsService_fillMatchReceiver(struct MIGGeneratorSecurityRemoteEndpoint *out,
                                                  struct PRESPsServiceMatchingRW *match, int32_t session) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointProtection_h */
