/* The security channel: the participant's one path for the DDS-Security
 * participant generic messages (authentication handshake and requests,
 * crypto tokens, key revision and credential tokens).
 *
 * The core library never builds a generic message itself: every sample is
 * created, filled and released by the publication/subscription service's
 * builtin channel forwarder (pres/common/BuiltinChannelForwarder.h), always
 * with the label "[ParticipantGenericMessage]" and the message's security
 * service id. The channel stamps each outgoing message's identity (source
 * GUID: the participant's prefix and the carrying writer's object id; a
 * sequence number per writer) and writes it, directed at one remote
 * participant, through the participant stateless message writer
 * (0x000201C3) or the volatile message secure writer (0xFF0202C3).
 *
 * Samples lent to deferred processing are tracked so that each goes back to
 * the forwarder exactly once, at the latest when the channel is deleted.
 *
 * Lifecycle: PRESSecurityChannel_new once the participant has its
 * service; PRESSecurityChannel_enable once both builtin writers exist
 * (it stores the channel in participant->securityChannel);
 * PRESSecurityChannel_detach, the remote participant tables emptied, then
 * PRESSecurityChannel_delete at shutdown.
 *
 * Threads and locks: the tracked list is guarded by the channel's own
 * mutex, its only lock. The two sequence counters are atomic: messages are
 * stamped from receive threads (handshake replies), event threads (resends,
 * key revisions) and the service's crypto-token writes at once, and every
 * message of one writer must carry its own number. Deletion runs when no
 * other thread uses the channel.
 */
#ifndef pres_securityChannel_SecurityChannel_h
#define pres_securityChannel_SecurityChannel_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESSecurityChannel;
struct PRESWriteParams;
struct VRAKWorker;

/* The forwarder label of every sample of the channel. */
#define PRES_SECURITY_CHANNEL_TYPE_LABEL "[ParticipantGenericMessage]"

/* Object ids of the participant's builtin security message endpoints. */
#define PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID 0x000201C3u
#define PRES_SECURITY_CHANNEL_STATELESS_READER_OBJECT_ID 0x000201C4u
#define PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID 0xFF0202C3u
#define PRES_SECURITY_CHANNEL_VOLATILE_SECURE_READER_OBJECT_ID 0xFF0202C4u

/* The creator's property, copied whole. The first two members are the
 * creator's and never read here; dataHolderPool is handed to the security
 * plug-ins by the trusted-token propagation. */
struct PRESSecurityChannelProperty {
    void *creatorData[2];
    void *dataHolderPool;
};

/* The presentation-level view of a generic message's header, which the
 * forwarder's transformSampleFromPres writes into a sample (a received
 * sample comes back through the service's dispatch in its own form,
 * PRESPsServiceGenericMessage, and the security message handlers rebuild
 * this header from it). The first two
 * members are the message identity; a header can stand for the identity a
 * reply answers. */
struct PRESSecurityChannelSampleMetaData {
    struct MIGRtpsGuid sourceGuid;
    struct VRAKSequenceNumber sequenceNumber;
    struct MIGRtpsGuid relatedSourceGuid;
    struct VRAKSequenceNumber relatedSequenceNumber;
    struct MIGRtpsGuid sourceEndpointGuid;
    struct MIGRtpsGuid destinationParticipantGuid;
    struct MIGRtpsGuid destinationEndpointGuid;
};

/* A message identity: GUID, then sequence number (24 bytes; the first
 * members of a PRESSecurityChannelSampleMetaData). */
struct PRESSecurityChannelSampleIdentity {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sequenceNumber;
};

/* What the forwarder's createSample receives as its prefix argument for
 * this label: the channel and an optional source sample (or data item) to
 * copy into the new sample; null source: a blank sample. */
struct PRESSecurityChannelCreateContext {
    struct PRESSecurityChannel *channel;
    const void *source;
};

/* A new channel of participant, or null (logged): the participant's
 * service must hand out a valid builtin channel forwarder. */
ORXDllExport struct PRESSecurityChannel *PRESSecurityChannel_new(struct PRESParticipant *participant,
                                                                 const struct PRESSecurityChannelProperty *property,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Finds both builtin security writers and stores the channel in the
 * participant; 1 on success. 0 (logged) when a writer is missing: the
 * participant's securityChannel is left unset (a writer found first stays
 * stored in the channel). */
ORXDllExport int32_t PRESSecurityChannel_enable(struct PRESSecurityChannel *channel,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes the channel out of its participant: clears the participant's
 * reference when it names this channel, hands back the participant's held
 * key revision and credential token messages (service ids 7, 9, 10, 11;
 * their references cleared) and forgets the participant. Call it before
 * the remote participant tables are emptied and delete the channel after:
 * record finalizers still hand their samples back through the channel,
 * while nothing reaches it through the participant any more. A detached
 * channel stamps no identity (PRESSecurityChannel_generateSampleMetaData
 * answers 0) and enables no more. The participant's users read its
 * reference under the participant exclusive area: call this (and
 * PRESSecurityChannel_enable) with that area held. */
ORXDllExport void PRESSecurityChannel_detach(struct PRESSecurityChannel *channel,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands every tracked sample back (front to back, each with its own
 * service id), detaches the channel when that was not done, and frees it.
 * Deleting a detached channel does not touch the participant, which may be
 * gone by then. Null: nothing. */
ORXDllExport void PRESSecurityChannel_delete(struct PRESSecurityChannel *channel,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether messages of serviceId travel on the stateless channel: 1 for the
 * authentication handshake and requests, 0 for every other id (the
 * volatile secure channel's, or none). A receiver takes a message only
 * from the channel its service travels on. */
ORXDllExport int32_t PRESSecurityChannel_isStatelessService(uint32_t serviceId) ORX_NOEXCEPT;

/* A new sample of serviceId from the forwarder (a copy of source when
 * given), or null. serviceId -1 (0xFFFFFFFF) for a sample that is not a
 * message of one service. */
ORXDllExport void *PRESSecurityChannel_getSample(struct PRESSecurityChannel *channel, uint32_t serviceId,
                                                 const void *source, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands sample to the forwarder's deleteSample; always 1. */
ORXDllExport int32_t PRESSecurityChannel_returnSample(struct PRESSecurityChannel *channel, void *sample,
                                                      uint32_t serviceId, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* As PRESSecurityChannel_getSample, the sample also entered in the tracked
 * list; null (logged) on failure, a created sample then already handed
 * back. */
ORXDllExport void *PRESSecurityChannel_getTrackedSample(struct PRESSecurityChannel *channel, uint32_t serviceId,
                                                        const void *source, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes sample out of the tracked list (one not tracked is no error) and
 * hands it to deleteSample; 1. 0 (logged) when the list's mutex fails: the
 * sample is then neither untracked nor released. */
ORXDllExport int32_t PRESSecurityChannel_returnTrackedSample(struct PRESSecurityChannel *channel, void *sample,
                                                             uint32_t serviceId,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The number of samples currently tracked (tests and diagnostics). */
ORXDllExport int32_t PRESSecurityChannel_getTrackedSampleCount(struct PRESSecurityChannel *channel) ORX_NOEXCEPT;

/* Stamps the header of an outgoing message of serviceId into sample:
 * source GUID and the writer's next sequence number (ids 1, 2, 6: the
 * stateless writer; 3, 4, 5: the volatile secure writer), the related
 * identity (null: all zero, sequence number 0), the destination
 * participant (the participant GUID of destination, prefix with object id
 * 0x000001C1; null: all zero, a message to any participant), the
 * endpoint GUIDs zero. A message meant for one participant names it, so
 * that every other receiver drops it.
 * Returns the forwarder's transformSampleFromPres result; 0 (logged,
 * no counter advanced) for any other id. */
ORXDllExport int32_t PRESSecurityChannel_generateSampleMetaData(struct PRESSecurityChannel *channel, uint32_t serviceId,
                                                                void *sample,
                                                                const struct PRESSecurityChannelSampleIdentity *related,
                                                                const struct MIGRtpsGuidPrefix *destination,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes sample to the participant of destinationPrefix: ids 1, 2 and 6
 * on the stateless writer to reader 0x000201C4, ids 3 to 11 on the
 * volatile secure writer to reader 0xFF0202C4; the instance is keyed by
 * the destination reader's GUID. writeParams may be null. *sequenceNumber
 * (optional) receives the sequence number the writer gave the sample, or
 * is left alone when none was given. 1 written; 0 (logged) for an id
 * outside 1 to 11 (the sample stays with the caller), a channel not
 * enabled, or a failed write. */
ORXDllExport int32_t PRESSecurityChannel_write(struct PRESSecurityChannel *channel,
                                               struct VRAKSequenceNumber *sequenceNumber, uint32_t serviceId,
                                               const struct MIGRtpsGuidPrefix *destinationPrefix,
                                               const struct PRESWriteParams *writeParams, void *sample,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The participant the channel belongs to. */
ORXDllExport struct PRESParticipant *
PRESSecurityChannel_getParticipant(const struct PRESSecurityChannel *channel) ORX_NOEXCEPT;

/* The creator's data-holder pool (property.dataHolderPool). */
ORXDllExport void *PRESSecurityChannel_getDataHolderPool(const struct PRESSecurityChannel *channel) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_securityChannel_SecurityChannel_h */
