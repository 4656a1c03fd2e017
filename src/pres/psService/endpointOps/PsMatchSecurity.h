/* The service's side of protected traffic and of the key material of its
 * matches:
 *   - the encode and decode hooks the service gives the facade's RTPS
 *     generator and interpreter: they hand protected traffic on to the
 *     security interceptor (PsServiceSecurity.h) and the participant's
 *     decoder;
 *   - which key revisions a local writer sends a newly matched remote
 *     endpoint, and when an acknowledgement of the secure volatile writer
 *     asks for the key-revision activation event.
 *
 * The hooks run on the sending or receiving thread with that thread's
 * worker; the revision choice is arithmetic only.
 */
#ifndef pres_psService_PsMatchSecurity_h
#define pres_psService_PsMatchSecurity_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct MIGGeneratorSecurityEncoder;
struct MIGInterpreterSecurityDecoder;
struct VRAKBuffer;
struct VRAKInlineList;
struct VRAKWorker;

/* Key revision indexes run modulo this value; index 0 reads as this value
 * once the revision window has wrapped. */
#define PRES_PS_KEY_REVISION_MODULO 0xFFFFFFu
/* The secure volatile message writer (its reader:
 * PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER, PsMatchRemoval.h): it
 * carries key material and exchanges none itself. */
#define PRES_PS_SECURE_VOLATILE_WRITER_OID 0xFF0202C3u
/* The largest revision window a protected reliable writer keeps. */
#define PRES_PS_KEY_REVISION_WINDOW_MAX 8

/* The encode hook of the facade's generator (MIGGeneratorSecurityEncodeFunction;
 * encoder->userData is the service). By the entity kind of objectId: a
 * writer's submessage goes to the interceptor's DataWriter operation, a
 * reader's to its DataReader operation, anything else (object id 0: a whole
 * message) to encodeRtpsMessage with the participant's own crypto handle
 * in place of localHandle and the receiver count of remoteHandles.
 * out->length is set to outCapacity before the call, so the interceptor
 * reads its room there; a result longer than outCapacity is refused.
 * Without an interceptor (or its slot) nothing is encoded and the result
 * is 0: protected traffic must never leave in the clear, so the generator
 * drops it. The Security log category and the "ENCODE %s" activity are
 * set for the call and restored after it. */
ORXDllExport int32_t PRESPsService_forwardEncode(struct MIGGeneratorSecurityEncoder *encoder, struct VRAKBuffer *out,
                                                 int32_t outCapacity, int32_t *receiverIndex,
                                                 const struct VRAKBuffer *buffers, int32_t bufferCount,
                                                 uint32_t objectId, void *localHandle,
                                                 struct VRAKInlineList *remoteHandles, int32_t messageProtectionKind,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The decode hook of the facade's interpreter (MIGInterpreterSecurityDecodeFunction;
 * decoder->userData is the service). The participant decodes the input
 * (PRESParticipant_decode) and the plain result is copied to out->pointer
 * when it fits outCapacity (else the decode fails and out->length is 0). A
 * protected submessage is decoded while the two match tables are locked,
 * writer matches first, so that no match changes its crypto state during
 * the decode; a whole message locks nothing. A failure is logged at remote
 * level ("%s. Dropping %s.") and gives 0. */
ORXDllExport int32_t PRESPsService_forwardDecode(struct MIGInterpreterSecurityDecoder *decoder, struct VRAKBuffer *out,
                                                 int32_t outCapacity, const struct VRAKBuffer *in, int32_t wholeMessage,
                                                 const struct MIGRtpsGuidPrefix *sourceGuidPrefix,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What decides the key revisions a local writer sends one remote endpoint. */
struct PRESPsKeyRevisionChoiceInput {
    int32_t sameVendor;        /* the remote is of this system's own vendor */
    int32_t protectedReliable; /* reliable writer with payload or key protection */
    int32_t historyDepth;      /* the participant's key revision history depth (>= 0) */
    int32_t writerFlagged;     /* the participant has such a writer flagged */
    uint32_t currentRevision;  /* the participant's current revision index */
    int32_t windowRunPast;     /* the revision index has wrapped at least once */
};

/* The revisions to send: count of them, index i being
 * PRESPsKeyRevisionChoice_index(choice, i). count 0: none. */
struct PRESPsKeyRevisionChoice {
    uint32_t first;
    int32_t count;
    int32_t zeroReadsAsModulo; /* index 0 is sent as PRES_PS_KEY_REVISION_MODULO */
};

/* A same-vendor remote gets revision 0 only. Otherwise the window W is 1,
 * or for a protected reliable writer 0 (depth 0), min(depth, 8) (writer
 * flagged) or 1. Before the index has wrapped and while the current
 * revision R is at most W, revisions 0..R are sent; else the last W
 * (depth <= W) or W + 1 revisions up to R, modulo 0xFFFFFF. All arithmetic
 * is unsigned and never forms a negative value. */
ORXDllExport void PRESPsService_chooseKeyRevisions(struct PRESPsKeyRevisionChoice *choice,
                                                   const struct PRESPsKeyRevisionChoiceInput *input) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESPsKeyRevisionChoice_index(const struct PRESPsKeyRevisionChoice *choice,
                                                    int32_t i) ORX_NOEXCEPT;

/* 1 when a new first-unacknowledged sequence number of the writer with
 * writerObjectId asks for the key-revision activation event: the writer is
 * the secure volatile message writer and key revisions are in use, that is
 * key regeneration is enabled or the key revision history depth is not 0.
 * Either alone means revisions are being made and must be activated once
 * acknowledged. */
ORXDllExport int32_t PRESPsService_needsKeyRevisionActivation(int32_t keyRegenerationEnabled, int32_t historyDepth,
                                                              uint32_t writerObjectId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchSecurity_h */
