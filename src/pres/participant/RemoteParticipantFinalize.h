/* Release of what a remote participant record (RemoteParticipantRecord.h)
 * holds: the buffers of the participant's pools (user data, transport
 * info, names, property list, sample-hash nodes) and its references on the
 * domain tag (string table) and the partition (QoS table). The record finalizer of
 * "remoteParticipant" and "remoteParticipantPendingAuthentication"; also
 * called on a destination area before a record's content is moved in.
 * The caller holds the record (its read-write area). */
#ifndef pres_participant_RemoteParticipantFinalize_h
#define pres_participant_RemoteParticipantFinalize_h

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantRW;
struct VRAKWorker;

/* Gives *sample, an identity token sample of the security channel, back to
 * the channel (PRESParticipantRemoteOperations.returnSecurityChannelSample)
 * and sets it null; a null sample is left as it is. */
ORXDllExport void PRESParticipant_returnIdentityTokenSample(struct PRESParticipant *participant, void **sample,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases the announced data: the identity token sample (given back to
 * the security channel), the transport-info buffer
 * (the list left empty), the domain tag (its string-table reference
 * dropped, left invalid). */
ORXDllExport void PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(struct PRESParticipant *participant,
                                                                                struct PRESRemoteParticipantRW *rw,
                                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases everything the record holds: user data, the announced data,
 * the partition reference, the name buffers, the property buffer and the sample-hash nodes; every
 * pointer is left null and every list empty, so a second call does
 * nothing. */
ORXDllExport void PRESParticipant_finalizeRemoteParticipantRW(struct PRESParticipant *participant,
                                                              struct PRESRemoteParticipantRW *rw,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The table's record finalizer: PRESParticipant_finalizeRemoteParticipantRW
 * with the participant the table was given. */
ORXDllExport void PRESParticipant_finalizeRemoteParticipantRecord(void *participant, const void *key,
                                                                  const void *readOnlyArea, void *readWriteArea,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantFinalize_h */
