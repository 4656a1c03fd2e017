/* What the participant discovery services' files share: the single
 * unregistration and removal of a record the cursor is on (the assertion
 * removes an ignored participant through the latter), and the sample for
 * the application.
 */
#ifndef disc_pluggable_ParticipantDiscoveryServices_impl_h
#define disc_pluggable_ParticipantDiscoveryServices_impl_h

#include <stdint.h>

#include "disc/pluggable/ParticipantDiscoveryServices.h"

struct VRAKCursor;
struct VRAKWorker;

namespace zeph::disc::detail {

/* This plug-in stops asserting the participant guid whose record the
 * cursor is on (table locked, rw open); the last PDP takes it away.
 * *fullyUnregistered (may be null) tells which. The caller has dealt with
 * the plug-in's cookie entry. 0 (logged) on failure. */
int32_t unregisterRemoteParticipantAtCursor(DISCParticipantDiscoveryPlugin *plugin, int32_t *fullyUnregistered,
                                            const MIGRtpsGuid &guid, VRAKCursor *cursor, DISCRemoteParticipantRW *rw,
                                            const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept;
/* Takes the participant guid whose record the cursor is on (table locked,
 * rw open) away at once; disposeSample: show the application its
 * departure. */
int32_t removeRemoteParticipantAtCursor(DISCParticipantDiscoveryPlugin *plugin, const MIGRtpsGuid &guid,
                                        VRAKCursor *cursor, DISCRemoteParticipantRW *rw, const DISCSampleOrigin *origin,
                                        bool disposeSample, VRAKWorker *worker) noexcept;

/* Shows data alive to the application (participant builtin-topic reader,
 * when registered and enabled; not for a participant without identity
 * token where unauthenticated participants are not allowed). A failure is
 * logged only. */
void addDataToParticipantVirtualReader(DISCParticipantDiscoveryPlugin *plugin,
                                       const DISCBuiltinTopicParticipantData *data, const DISCSampleOrigin *origin,
                                       VRAKWorker *worker) noexcept;

/* Adds a departure sample of the participant guid: kind
 * PRES_PS_READER_SAMPLE_UNREGISTER (unregistered) or
 * PRES_PS_READER_SAMPLE_DISPOSE (removed). */
void addParticipantDepartureSample(DISCPluginManager *manager, const MIGRtpsGuid &guid, const DISCSampleOrigin *origin,
                                   int32_t kind, const char *method, VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_pluggable_ParticipantDiscoveryServices_impl_h */
