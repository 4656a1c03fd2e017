/* Creating and sending key revisions: the plug-in creates the next
 * revision of the local key material, the service re-protects the samples
 * of the revision that leaves the kept history and stores its writers'
 * tokens, and every authenticated remote participant whose secure volatile
 * reader is matched is told: participants of our own vendor get the key
 * revision tokens message, others fresh participant crypto tokens of the
 * new revision, stamped with their identity and their one destination.
 * The revision is activated once all acknowledged it
 * (RemoteParticipantSecurityStatus.h), or at once when nobody was told; a
 * check is posted for those that do not acknowledge in time.
 *
 * The channel and the service are reached through PRESKeyRevisionChannel,
 * a table the remote-participant component fills with the security
 * channel and the publication/subscription service
 * (disc/remoteParticipant/RemoteParticipantKeyRevision.h).
 *
 * Retransform window: the plug-in keeps k revisions
 * (PRESParticipant_getKeptKeyRevisionCount: up to 8 even when the history
 * depth is larger, 1 without a protected reliable writer). Creating
 * revision r + 1 drops revision r + 1 - k from the plug-in, so the samples
 * still protected with it are re-protected first whenever r + 1 >= k. A
 * depth above 8 therefore does not keep samples on older keys: the plug-in
 * no longer holds them.
 *
 * Locking: creation holds the participant's exclusive area throughout;
 * the send holds the security table's lock (worker's third security
 * cursor) during its visit, and a record's area while its tokens are
 * made and written.
 */
#ifndef pres_participant_RemoteParticipantKeyRevision_h
#define pres_participant_RemoteParticipantKeyRevision_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* Object ids of the secure volatile message endpoints. */
#define PRES_SECURE_VOLATILE_WRITER_OBJECT_ID 0xFF0202C3u
#define PRES_SECURE_VOLATILE_READER_OBJECT_ID 0xFF0202C4u

/* What the key revision cycle needs of the channel and the service; every
 * slot gets context first. All slots are required. */
struct PRESKeyRevisionChannel {
    void *context;
    /* 1 when the secure volatile reader of prefix is matched with the
     * local secure volatile writer. */
    int32_t (*isSecureVolatileReaderMatched)(void *context, const struct MIGRtpsGuidPrefix *prefix,
                                             struct VRAKWorker *worker);
    /* Re-protects the samples still using keyRevision; 1 or 0. */
    int32_t (*retransformSamples)(void *context, uint32_t keyRevision, struct VRAKWorker *worker);
    /* Stores the writers' key revision crypto tokens; 1 or 0. */
    int32_t (*storeKeyRevisionCryptoTokens)(void *context, struct VRAKWorker *worker);
    /* A security channel sample of serviceId, or null; given back with
     * returnSample. */
    void *(*getSample)(void *context, uint32_t serviceId, struct VRAKWorker *worker);
    void (*returnSample)(void *context, void *sample, uint32_t serviceId, struct VRAKWorker *worker);
    /* Stamps the message identity of sample (serviceId) and names prefix
     * as its one destination; 1 or 0. */
    int32_t (*stamp)(void *context, uint32_t serviceId, const struct MIGRtpsGuidPrefix *prefix, void *sample,
                     struct VRAKWorker *worker);
    /* Writes sample of serviceId to the secure volatile reader of prefix;
     * *sequenceNumber receives the number the write gave it. 1 or 0. */
    int32_t (*write)(void *context, struct VRAKSequenceNumber *sequenceNumber, uint32_t serviceId,
                     const struct MIGRtpsGuidPrefix *prefix, void *sample, struct VRAKWorker *worker);
    /* Sends the revised interceptor state to the secure endpoint matches
     * of the remote participant prefix (another vendor's); 1 or 0. */
    int32_t (*sendRevisedInterceptorState)(void *context, const struct MIGRtpsGuidPrefix *prefix,
                                           struct VRAKWorker *worker);
};

/* One key revision cycle (see above). 1 when the revision was created and
 * sent (or activated at once), or when there is nothing to do (no
 * plug-ins, no local crypto handle, a history depth of 0); 0 on a failure
 * (logged; the revision created stays current and inactive, the next
 * cycle repeats the sending). */
ORXDllExport int32_t PRESParticipant_createAndSendKeyRevision(struct PRESParticipant *participant,
                                                              const struct PRESKeyRevisionChannel *channel,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sends the current key revision to every MAIN and PENDING_FOR_REMOVAL
 * security record whose secure volatile reader is matched; the last
 * write's sequence number becomes the participant's requiredKeyRevision.
 * Nobody told: the revision is activated at once. Somebody told and a
 * maximum key redistribution delay above 0: the acknowledgement check is
 * posted due after it. The first failure ends the visit (no activation,
 * no check). 1, or 0 (logged). */
ORXDllExport int32_t PRESParticipant_sendLatestKeyRevision(struct PRESParticipant *participant,
                                                           const struct PRESKeyRevisionChannel *channel,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Records that the latest key revision message went out with sequence
 * number sn: the revision is acknowledged by a number above sn
 * (requiredKeyRevision holds sn + 1). */
ORXDllExport void PRESParticipant_setKeyRevisionMessageSn(struct PRESParticipant *participant,
                                                          const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantKeyRevision_h */
