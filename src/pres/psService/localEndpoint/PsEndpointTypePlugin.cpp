/* Binding local endpoints to their type plug-in (PsEndpointTypePlugin.h).
 *
 * The endpoint data belongs to the plug-in: the reader's row keeps it from
 * the attach to the detach, and the reader's queue (made after the attach,
 * deleted before the detach) uses it for every sample. typePluginAttached
 * says the plug-in made the data, so only that data goes back to the
 * plug-in's onEndpointDetached.
 */
#include "pres/psService/localEndpoint/PsEndpointTypePlugin.h"

#include <stddef.h>
#include <string.h>

#include "pres/common/PropertyList.h"
#include "pres/participant/LocalType.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

// The helper below logs under this name too, so a bad property value and a refused attach both
// show up in the log as failures of the public attach operation.
const char *const RTP_ATTACH_METHOD = "PRESPsService_attachReaderToTypePlugin";
const char *const RTP_FORCE_MD5 = "dds.type_plugin.force_md5_keyhash";
/* Security attributes: valid (bit 31) and key protected (bit 5). */
constexpr uint32_t RTP_KEY_PROTECTED_MASK = 0x80000020u;

/* Force-MD5 key hash: a key-protected reader always, else its property. */
bool rtpForceMd5(const PRESPsServiceReaderRW *rw, int32_t *forceMd5, VRAKWorker *worker) noexcept
{
    const uint32_t mask = rw->settings.endpointSecurityAttributes.endpointMask;
    // Both bits have to be set. 0x80000021 masks to 0x80000020 and forces MD5 whatever the
    // property says; 0x00000020 alone, key protected but not marked valid, does not equal the mask
    // and falls through to the property.
    if ((mask & RTP_KEY_PROTECTED_MASK) == RTP_KEY_PROTECTED_MASK) {
        *forceMd5 = 1;
        return true;
    }
    // Reached when the security attributes do not decide. A false result ends the attach before
    // the plug-in is called, so there is nothing to give back.
    if (PRESSequenceProperty_getBoolean(&rw->settings.propertyQosPolicy.value, forceMd5, nullptr, RTP_FORCE_MD5, 0)) {
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RTP_ATTACH_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Property '%s' does not have a boolean value\n", RTP_FORCE_MD5);
    return false;
}

// Fills a description that borrows from the reader: the property items, the user object and the
// plug-in are stored as pointers, not copied. It must not outlive rw or a change of its property
// list.
void rtpFillEndpointInfo(const PRESPsServiceReaderRW *rw, int32_t forceMd5, PRESTypePluginEndpointInfo *info) noexcept
{
    const PRESPsResourceLimits &rl = rw->settings.resourceLimitsQosPolicy;
    const PRESSequenceProperty &properties = rw->settings.propertyQosPolicy.value;
    // Clearing first means that a field not assigned below reaches the plug-in as zero or null
    // rather than as stack content.
    memset(info, 0, sizeof(*info));
    info->endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
    info->initialSamples = rl.initialSamples;
    info->maxSamples = rl.maxSamples;
    info->keyPoolEnabled = PRESPsReader_isUnkeyedKind(rw->handle.guid.objectId) ? 0 : 1;
    info->initialKeys = rl.initialInstances;
    info->maxKeys = rl.maxInstances;
    info->forceMd5KeyHash = forceMd5;
    info->properties.length = properties.length;
    info->properties.properties = properties.items;
    info->programContextUserData = rw->handle.userObject;
    info->typePlugin = rw->typePlugin;
}

} // namespace

void *PRESPsService_lookupTypePluginParticipantData(PRESPsService *service, const char *typeName,
                                                    VRAKWorker *worker) noexcept
{
    // A null service or type name gives the same null as a type without participant data, so the
    // caller cannot tell these cases apart from the result.
    if (service == nullptr || typeName == nullptr) return nullptr;
    return PRESParticipant_lookupTypePluginParticipantData(service->core.participant, typeName, worker);
}

int32_t PRESPsService_attachReaderToTypePlugin(PRESPsService *service, PRESPsServiceReaderRW *rw, const char *typeName,
                                               VRAKWorker *worker) noexcept
{
    PRESTypePlugin *plugin = rw->typePlugin;
    // A reader without a plug-in, or with one that has no attach operation, counts as a success.
    // The attached flag is not touched, so a reader that starts unattached stays so and the later
    // detach does nothing.
    if (plugin == nullptr || plugin->onEndpointAttached == nullptr) return 1;
    int32_t forceMd5 = 0;
    if (!rtpForceMd5(rw, &forceMd5, worker)) return 0;
    PRESTypePluginEndpointInfo info;
    rtpFillEndpointInfo(rw, forceMd5, &info);
    void *participantData = PRESPsService_lookupTypePluginParticipantData(service, typeName, worker);
    // The participant data is passed on even when it is null. info lives on this stack frame, so
    // its address is good for the duration of the call.
    void *endpointData = plugin->onEndpointAttached(participantData, &info, 1, nullptr);
    // Null endpoint data is an error only for a plug-in with a type code. Without a type code the
    // attach succeeds, with null data and the flag at 0.
    if (endpointData == nullptr && plugin->typeCode != nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RTP_ATTACH_METHOD, ORX_LOG_FAILED_TO_ATTACH_TEMPLATE,
                                   "%s", "Endpoint to type plugin");
        return 0;
    }
    // Both fields are written after the last failure exit, so a failed attach leaves rw as it was.
    rw->typePluginEndpointData = endpointData;
    rw->typePluginAttached = endpointData != nullptr ? 1 : 0;
    return 1;
}

void PRESPsService_detachReaderFromTypePlugin(PRESPsServiceReaderRW *rw) noexcept
{
    // The flag is what makes a repeated detach harmless: the first one clears it, and the second
    // ends here without handing the same data back twice.
    if (rw == nullptr || !rw->typePluginAttached) return;
    PRESTypePlugin *plugin = rw->typePlugin;
    if (plugin != nullptr && plugin->onEndpointDetached != nullptr)
        plugin->onEndpointDetached(rw->typePluginEndpointData);
    // Cleared even when the plug-in has no detach operation, so rw keeps no pointer to data it no
    // longer counts as attached.
    rw->typePluginEndpointData = nullptr;
    rw->typePluginAttached = 0;
}
