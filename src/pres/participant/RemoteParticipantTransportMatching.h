/* Whether shared memory can be used with a remote participant and whether
 * its transports fit the local ones, decided when the remote participant
 * is asserted.
 *
 * The result is the record's transport-mismatch word: 1 means shared
 * memory is not to be used with that participant. Mismatches that the user
 * should know about (class ids of one transport that differ because one
 * side uses the 5.1.0-compatible locator kinds, different largest message
 * sizes) are logged as configuration errors; they never refuse the remote
 * participant by themselves. The shared-memory lines are left out when a
 * locator of the remote list is unreachable anyway (the two sides are not
 * on one host, so the mismatch costs nothing).
 *
 * Locking: reads the participant's property and the configurator's
 * transport table (through the worker); takes no participant lock.
 */
#ifndef pres_participant_RemoteParticipantTransportMatching_h
#define pres_participant_RemoteParticipantTransportMatching_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/LocatorQosPolicy.h"

#define PRES_PARTICIPANT_USE_530_SHMEM_LOCATOR_MATCHING_PROPERTY "dds.transport.use_530_shmem_locator_matching"
#define PRES_PARTICIPANT_USE_510_LOCATOR_KINDS_PROPERTY "dds.transport.use_510_compatible_locator_kinds"

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct PRESParticipant;
struct VRAKWorker;

/* What transport matching reads of the remote participant's announcement
 * (the discovery layer fills it from its participant data). */
struct PRESRemoteParticipantTransportView {
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    const char *name;                                 /* null: "<UNKNOWN>" in log lines */
    const struct PRESSequenceProperty *properties;    /* may be null */
    const struct PRESTransportInfoSeq *transportInfo; /* may be null: none announced */
};

/* Clears *transportInfoMismatch, then sets it to 1 when shared memory is
 * not to be used with the remote participant: the local configurator has
 * no shared-memory plug-in; the two sides name shared memory with different
 * class ids; the largest shared-memory message sizes differ; or, for the
 * same class, the remote locators (remoteLocators: the list the caller
 * chose) hold no address the local shared-memory transport reaches (the
 * address of its receive interface when the 5.3.0 matching style is on or
 * the remote is an older version of this system; the plug-in's
 * reachability test otherwise). 0 only when a boolean property is
 * malformed or a local transport has no plug-in (logged); 1 otherwise. */
ORXDllExport int32_t PRESParticipant_checkTransportInfoMatching(struct PRESParticipant *participant,
                                                                const struct PRESRemoteParticipantTransportView *remote,
                                                                const struct PRESLocatorQosPolicy *remoteLocators,
                                                                const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                uint32_t *transportInfoMismatch,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether a remote participant announces shared memory and UDPv6 with the
 * 5.1.0-compatible class ids (2 and 5): an older version of this system
 * (below 5.2) always; 5.2 or later as its
 * "dds.transport.use_510_compatible_locator_kinds" says, else when its
 * minimum compatibility version is below 5.2; other vendors never. 0 when
 * that property is not a boolean (logged), 1 otherwise. */
ORXDllExport int32_t PRESParticipant_usesCompatibleLocatorKinds(
    int32_t *uses, const struct PRESRemoteParticipantTransportView *remote) ORX_NOEXCEPT;

/* Whether some UDPv4, UDPv6 (the configurator's class) or shared-memory
 * locator of the list has an installed plug-in that reports it
 * unreachable. Of the installed plug-ins only shared memory can tell: a
 * locator is unreachable when no receiver on this host owns its port's
 * segment. UDP locators and kinds without an installed plug-in count as
 * reachable. Null or empty list: 0. */
ORXDllExport int32_t PRESParticipant_hasUnreachableShmemOrUdpLocator(const struct PRESLocatorQosPolicy *locators,
                                                                     struct ORXNetioConfigurator *configurator,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantTransportMatching_h */
