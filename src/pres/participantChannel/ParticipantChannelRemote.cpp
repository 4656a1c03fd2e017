/* The assertion of a remote participant's channel endpoints; see
 * ParticipantChannel_impl.h. */
#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participantChannel/ParticipantChannel_impl.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace zeph::pres::detail {

namespace {

// Describes the channel endpoints of a remote participant and asserts them with the local
// participant. assertRemoteReader and assertRemoteWriter each zero a parameter record, let
// fillRemoteEndpoint write the part common to both kinds, lay the security attributes over it and
// pass the record to pcrAssert, which forms the GUID and logs a failure. The zeroing has to come
// first: without attributes the two protection words are not written and so stay 0. Given
// attributes, the protection value is split in halves, so 0x0000000200000001 yields bitmask 1 and
// pluginBitmask 2.
void pcrSetAttributes(PRESPsRemoteEndpointParameter *endpoint,
                      const PRESParticipantChannelSecurityAttributes *attributes) noexcept
{
    if (attributes == nullptr) return;
    endpoint->securityProtectionInfo.bitmask = (uint32_t)attributes->protection;
    endpoint->securityProtectionInfo.pluginBitmask = (uint32_t)(attributes->protection >> 32);
}

// The failure text is itself a format and has to take four unsigned values in this order: host,
// app, instance and object id.
bool pcrAssert(const RemoteEndpoints &remote, uint32_t oid, const void *parameter, const char *method,
               const char *failure, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid guid = {remote.prefix->hostId, remote.prefix->appId, remote.prefix->instanceId, oid};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESParticipant_assertRemoteEndpoint(remote.participant, &reason, &guid, parameter, worker)) return true;
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, failure, guid.hostId, guid.appId,
            guid.instanceId, guid.objectId);
    return false;
}

} // namespace

void fillRemoteEndpoint(PRESPsRemoteEndpointParameter *endpoint, const char *topicName, const char *typeName,
                        const PRESParticipantChannelRemoteData *data, const PRESBuiltinEndpointSettings *settings,
                        bool withLocators) noexcept
{
    endpoint->topicName = topicName;
    endpoint->typeName = typeName;
    PRESBuiltinEndpointSettings_applyToRemote(settings, endpoint);
    // Set after the settings are applied, so the deadline is infinite whatever they wrote.
    ORXNtpTime_setInfinite(&endpoint->deadlinePeriod);
    endpoint->vendorId = data->vendorId;
    endpoint->productVersion = data->productVersion;
    if (!withLocators) return;
    /* The remote endpoint keeps at most its own array's worth. */
    const PRESParticipantChannelLocatorList &unicast = data->metatrafficUnicastLocators;
    // A null array counts as empty even when its count is not 0. The cap comes before the cast to
    // int32_t and bounds the copy loop to the record's own array.
    uint32_t count = unicast.locators == nullptr ? 0 : unicast.count;
    if (count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) count = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;
    endpoint->unicastLocator.count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i)
        endpoint->unicastLocator.locators[i] = data->metatrafficUnicastLocators.locators[i];
}

bool assertRemoteReader(const RemoteEndpoints &remote, uint32_t oid, const PRESBuiltinEndpointSettings *settings,
                        const PRESParticipantChannelSecurityAttributes *attributes, const char *method,
                        const char *failure, VRAKWorker *worker) noexcept
{
    PRESPsRemoteReaderParameter reader;
    memset(&reader, 0, sizeof(reader));
    fillRemoteEndpoint(&reader.endpoint, remote.topicName, remote.typeName, remote.data, settings, true);
    pcrSetAttributes(&reader.endpoint, attributes);
    // The record has room for one multicast locator, so those after the first are ignored. With
    // none, the kind is marked invalid explicitly instead of resting on the zeroed value.
    if (remote.data->metatrafficMulticastLocators.count > 0 &&
        remote.data->metatrafficMulticastLocators.locators != nullptr) {
        reader.multicastLocator = remote.data->metatrafficMulticastLocators.locators[0];
    } else {
        reader.multicastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    }
    return pcrAssert(remote, oid, &reader, method, failure, worker);
}

bool assertRemoteWriter(const RemoteEndpoints &remote, uint32_t oid, const PRESBuiltinEndpointSettings *settings,
                        const PRESParticipantChannelSecurityAttributes *attributes, const char *method,
                        const char *failure, VRAKWorker *worker) noexcept
{
    PRESPsRemoteWriterParameter writer;
    memset(&writer, 0, sizeof(writer));
    const VRAKSequenceNumber firstSession = {0, 0};
    writer.sessionCount = 1;
    // Points at a local that lives until this function returns, hence through the assert call.
    writer.sessionSns = &firstSession;
    ORXNtpTime_setInfinite(&writer.lifespan);
    fillRemoteEndpoint(&writer.endpoint, remote.topicName, remote.typeName, remote.data, settings, true);
    pcrSetAttributes(&writer.endpoint, attributes);
    return pcrAssert(remote, oid, &writer, method, failure, worker);
}

} // namespace zeph::pres::detail
