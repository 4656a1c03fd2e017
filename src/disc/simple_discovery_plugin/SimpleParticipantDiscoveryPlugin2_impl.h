/* What the files of simple participant discovery 2 share. */
#ifndef disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_impl_h
#define disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_impl_h

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "disc/DiscLog.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "disc/remoteParticipant/DiscoverySampleCheck.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2.h"
#include "mig/rtps/Rtps.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {

/* Bits of DISCSimpleParticipantDiscoveryPlugin2::takes.holds. */
constexpr int32_t SPDP2_EVENT_POSTED = DISC_SDP_TAKES_OWNER_HOLD; /* the generator holds the event */
constexpr int32_t SPDP2_EVENT_DELETED = DISC_SDP_TAKES_DELETED;   /* delete ran */

/* Object ids of the writers that send SPDP2's samples. */
constexpr uint32_t SPDP2_ANNOUNCEMENT_WRITER_OID = 0x00010082u;
constexpr uint32_t SPDP2_CONFIG_WRITER_OID = 0x00010182u;
constexpr uint32_t SPDP2_SECURE_CONFIG_READER_OID = 0xFF010187u;
/* Service status masks of the readers whose listeners SPDP2 installs in
 * place of the channels' copies: the masks the channels create them with
 * (announcement reader: data available; configuration readers: data
 * available, liveliness changed, sample lost and rejected). */
constexpr int32_t SPDP2_ANNOUNCEMENT_READER_STATUS_MASK = 0x80;
constexpr int32_t SPDP2_CONFIG_READER_STATUS_MASK = 0x9A;

/* Adds the "Discovery" log category for a listener's run. */
using Spdp2DiscoveryCategory = ::zeph::disc::detail::DiscoveryLogCategory;

template <typename Owner, typename Member>
inline Owner *spdp2From(Member *member, std::size_t offset) noexcept
{
    return reinterpret_cast<Owner *>(reinterpret_cast<char *>(member) - offset);
}

inline MIGRtpsGuid spdp2ParticipantGuid(const MIGRtpsGuidPrefix &prefix) noexcept
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId,
                       DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID};
}

inline const MIGRtpsGuidPrefix *spdp2Prefix(const MIGRtpsGuid &guid) noexcept
{
    return reinterpret_cast<const MIGRtpsGuidPrefix *>(&guid);
}

/* Whether a bootstrap announcement (sample, may be null) may be acted on:
 * its signature checked by the participant's discovery-sample check when
 * participant discovery signatures are on; check receives what the
 * assertion needs of the signature. */
bool spdp2AnnouncementVerifies(const DISCSimpleParticipantDiscoveryPlugin2 &plugin, const MIGRtpsGuid &guid,
                               const PRESSampleInfo &info, const struct DISCBuiltinTopicParticipantData *sample,
                               struct DISCDiscoverySampleCheck *check, VRAKWorker *worker) noexcept;
/* Removal of a remote participant learnt by SPDP2 (reader listeners). */
bool spdp2RemoveRemoteParticipant(DISCSimpleParticipantDiscoveryPlugin2 *plugin, const MIGRtpsGuid &guid,
                                  int32_t instanceState, const ORXNtpTime *sourceTimestamp, uint32_t writerOid,
                                  VRAKWorker *worker) noexcept;
/* The remote participant's configuration endpoints, chosen by its identity
 * status. */
bool spdp2AssertRemoteConfigEndpoints(DISCSimpleParticipantDiscoveryPlugin2 *plugin,
                                      const DISCBuiltinTopicParticipantData *remote, VRAKWorker *worker) noexcept;
/* Base then configuration channel; false only when the base failed. */
bool spdp2FinalizeEntities(DISCSimpleParticipantDiscoveryPlugin2 *plugin, VRAKWorker *worker) noexcept;
/* What the channels need of a remote participant's data. */
void spdp2ChannelRemoteData(PRESParticipantChannelRemoteData *out, const PRESParticipantParameter &parameter) noexcept;
/* Frees what the plug-in holds and the record (the last step of delete). */
void spdp2Free(DISCSimpleParticipantDiscoveryPlugin2 *plugin) noexcept;
/* `enabled` is read by the event thread as well. */
inline bool spdp2IsEnabled(DISCSimpleParticipantDiscoveryPlugin2 *plugin) noexcept
{
    return std::atomic_ref<int32_t>(plugin->enabled).load() != 0;
}
inline void spdp2SetEnabled(DISCSimpleParticipantDiscoveryPlugin2 *plugin, int32_t value) noexcept
{
    std::atomic_ref<int32_t>(plugin->enabled).store(value);
}

} // namespace zeph::disc::detail

#endif /* disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin2_impl_h */
