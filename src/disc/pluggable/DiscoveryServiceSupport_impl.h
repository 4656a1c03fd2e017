/* What the participant and endpoint discovery services share (beside the
 * manager's GUID text and the entity kinds of EndpointKind.h): secure
 * builtin writers, key hashes, the reasons that
 * count as "ignored", the two clock readings and prepared origin of a
 * sample for the application, and adding such a sample to a builtin-topic
 * reader.
 *
 * Everything here works on the caller's records; adding a sample enters
 * the reader's areas (PRESPsReader_addSample), nothing else locks.
 */
#ifndef disc_pluggable_DiscoveryServiceSupport_impl_h
#define disc_pluggable_DiscoveryServiceSupport_impl_h

#include <stddef.h>
#include <stdint.h>

#include "disc/DiscLog.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/pluggable/DiscoveryOrigin.h"
#include "disc/pluggable/EndpointKind.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "disc/pluggable/EndpointKind.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"

struct COMMENDFacade;
struct PRESParticipant;
struct PRESPsReader;
struct VRAKCursor;
struct VRAKWorker;

namespace zeph::disc::detail {

/* Object id of a participant in a GUID. */
constexpr uint32_t PARTICIPANT_ENTITY_OBJECT_ID = 0x000001C1u;

/* A GUID as the discovery log lines print it (the manager's text). */
struct GuidText {
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
};
inline GuidText guidText(const MIGRtpsGuid &guid) noexcept
{
    GuidText out;
    DISCPluginManager_guidText(out.text, &guid);
    return out;
}

/* A secure builtin writer: 0xFF as most significant octet and the builtin
 * bit set. */
inline bool isSecureBuiltinWriter(uint32_t objectId) noexcept
{
    return (objectId & 0xFF000000u) == 0xFF000000u && DISCEntityKind_isBuiltinObjectId(objectId) != 0;
}
inline bool samePrefix(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}
inline bool samePrefix(const MIGRtpsGuid &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

inline MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &guid) noexcept
{
    return {guid.hostId, guid.appId, guid.instanceId};
}

/* Whether a participant announcement carries no identity token (no class
 * id, no properties). */
bool identityTokenEmpty(const PRESParticipantParameter *parameter) noexcept;
/* Whether two metatraffic multicast locator lists hold the same locators
 * in the same order. */
bool sameMulticastLocators(const DISCParticipantMulticastLocatorList &a,
                           const DISCParticipantMulticastLocatorList &b) noexcept;

/* The key hash of a GUID: each word most significant octet first. */
constexpr int32_t KEY_HASH_LENGTH = 16;
void keyHashOfGuid(uint8_t out[16], const MIGRtpsGuid &guid) noexcept;

/* Whether a refusal of the remote-participant layer means "not taken"
 * (ignored) rather than a failure. */
bool isIgnoreReason(PRESReturnCode_t reason) noexcept;

/* Whether a remote participant of domainId and tag (null: "") belongs to
 * another domain than the local one: another domain id that is not -1, or
 * another tag. */
bool isForeignDomain(int32_t domainId, const char *tag, int32_t localDomainId, const char *localTag) noexcept;

/* The two readings a sample for the application carries: reception from
 * the facade's timestamp clock, now from its participant clock (the same
 * reading when both are one clock). A clock that cannot be read gives
 * zero. */
struct DiscoveryTimes {
    ORXNtpTime reception;
    ORXNtpTime now;
};
DiscoveryTimes readDiscoveryTimes(const COMMENDFacade *facade) noexcept;

/* The origin a sample for the application is added with: the given one,
 * or a zero writer GUID with the reception time; source is null when the
 * source time is absent (0 seconds and 0 fraction, or no origin). */
struct PreparedOrigin {
    DISCSampleOrigin origin;
    const ORXNtpTime *source;
};
void prepareOrigin(PreparedOrigin *out, const DISCSampleOrigin *origin, const DiscoveryTimes &times) noexcept;

/* Turns discovery data into a builtin-topic reader's sample; the
 * manager's registered converter. */
typedef int32_t (*BuiltinSampleConverter)(void *sample, const void *discoveryData, VRAKWorker *worker);

/* Whether reader is registered and in its enabled state. */
bool builtinReaderUsable(const PRESPsReader *reader) noexcept;

/* Adds a sample about the entity guid to reader: kind
 * PRES_PS_READER_SAMPLE_WRITE with data converted by converter, or an
 * unregister or dispose without data. 1 when the reader took it. */
int32_t addBuiltinReaderSample(PRESPsReader *reader, BuiltinSampleConverter converter, const void *data,
                               const MIGRtpsGuid &guid, const PreparedOrigin &origin, int32_t kind,
                               const DiscoveryTimes &times, VRAKWorker *worker) noexcept;

/* Logging of the discovery services: submodule of the plug-in framework. */
#define DISC_SERVICE_LOG(LEVEL, METHOD, TMPL, ...)                                                                     \
    DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISC_SERVICE_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                       \
    DISCLog_paramMsg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
/* The same for a refused announcement of a peer: rate limited. */
#define DISC_SERVICE_INPUT_LOG(LEVEL, METHOD, TMPL, ...)                                                               \
    DISCLog_malformedMsg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISC_SERVICE_INPUT_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                 \
    DISCLog_malformedParamMsg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* The worker's cursor of the manager's registration which, started and
 * with its table locked (which enters the manager's table area), or null
 * with the failure logged naming table. The caller finishes it. */
VRAKCursor *openManagerTable(DISCPluginManager *manager, DISCPluginManagerCursor which, const char *table,
                             const char *method, VRAKWorker *worker) noexcept;

/* Unlinks a cookie's entry from its list and gives it back to the
 * manager's entry pool (under the manager's table area). */
void dropCookieEntry(DISCPluginManager *manager, DISCCookieAssertedEntity *entry) noexcept;

/* Whether the local participant knows a remote participant of prefix. */
bool isRemoteParticipantKnown(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix,
                              VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_pluggable_DiscoveryServiceSupport_impl_h */
