/* The type plug-ins of the participant discovery samples: one record per
 * view (bootstrap, config, full) and process, and the operations they
 * install. An attached endpoint owns its default endpoint data (sample
 * pool, writer buffers), its pool set sized from the endpoint's "Disc"
 * properties and its RTPS context; received samples take their parameter
 * and its buffers from that pool set and give them back on return.
 *
 * The records are made on the first assert of their view under the
 * process-wide global lock (when the caller asks for it). One lock, not a
 * once-flag: the discovery plug-ins free the records when they finish, and
 * a later assert must be able to make them again.
 */
#ifndef disc_builtin_ParticipantTypePlugin_h
#define disc_builtin_ParticipantTypePlugin_h

#include <stdint.h>

#include "disc/builtin/ParticipantParameterList.h"
#include "log/Export.h"

#define DISC_PARTICIPANT_TYPE_NAME_BOOTSTRAP "DISCBuiltinTopicParticipantBootstrap"
#define DISC_PARTICIPANT_TYPE_NAME_CONFIG "DISCBuiltinTopicParticipantConfig"
#define DISC_PARTICIPANT_TYPE_NAME_FULL "DISCBuiltinTopicParticipant"

ORX_EXTERN_C_BEGIN

struct PRESTypePlugin;

/* The location holding the view's record, made on the first call; null
 * when the global lock could not be taken or the record not be made (a
 * later call tries again). With takeGlobalLock 0 the caller holds the
 * lock. */
ORXDllExport struct PRESTypePlugin **
DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT;
ORXDllExport struct PRESTypePlugin **
DISCBuiltinTopicParticipantConfigDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT;
ORXDllExport struct PRESTypePlugin **DISCBuiltinTopicParticipantDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT;

/* A heap record with the operations the three views share; null
 * (logged) when it cannot be allocated. */
ORXDllExport struct PRESTypePlugin *DISCBuiltinTopicParticipantCommonDataPlugin_new(void) ORX_NOEXCEPT;
/* Frees a record (null allowed). */
ORXDllExport void DISCBuiltinTopicParticipantCommonDataPlugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT;

/* ---- Endpoint operations (type plug-in signatures) ------------------------ */
/* participantData: what onParticipantAttached made; endpointInfo: a
 * PRESTypePluginEndpointInfo. Null (logged) on failure, nothing left
 * behind. */
ORXDllExport void *DISCBuiltinTopicParticipantBootstrapDataPlugin_onEndpointAttached(
    void *participantData, void *endpointInfo, int32_t topLevelRegistration, void *containerPluginContext) ORX_NOEXCEPT;
ORXDllExport void *DISCBuiltinTopicParticipantConfigDataPlugin_onEndpointAttached(
    void *participantData, void *endpointInfo, int32_t topLevelRegistration, void *containerPluginContext) ORX_NOEXCEPT;
ORXDllExport void *DISCBuiltinTopicParticipantDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo,
                                                                            int32_t topLevelRegistration,
                                                                            void *containerPluginContext) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltinTopicParticipantCommonDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT;

/* A pooled sample with a pooled parameter (not initialised: the reader's
 * defaults do that); null (logged) when either pool is empty. */
ORXDllExport void *DISCBuiltinTopicParticipantCommonDataPlugin_getSample(void *endpointData,
                                                                         void **handle) ORX_NOEXCEPT;
/* Gives back every buffer attached to the parameter, the parameter and the
 * sample. The sample pool then trims
 * (PRESTypePluginDefaultEndpointData_trimSamples), which may free the
 * sample itself at once: the caller does not touch it after the return. */
ORXDllExport void DISCBuiltinTopicParticipantCommonDataPlugin_returnSample(void *endpointData, void *sample,
                                                                           void *handle) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_ParticipantTypePlugin_h */
