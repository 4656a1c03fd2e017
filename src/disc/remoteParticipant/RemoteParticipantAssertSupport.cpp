/* Shared steps of the remote participant assertions; see
 * RemoteParticipantAssertSupport.h. */
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"

#include "disc/remoteParticipant/RemoteParticipant_impl.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/participant/HeardLocators.h"
#include "pres/participant/RemoteParticipantTransportMatching.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, const char *method,
                        VRAKWorker *worker) noexcept
{
    return startCursor(perWorker, table, false, method, worker);
}

void toPolicy(PRESLocatorQosPolicy *out, const DISCParticipantUnicastLocatorList &in) noexcept
{
    uint32_t count = in.count;
    if (count > DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) count = DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX;
    if (count > PRES_LOCATOR_LIST_MAX) count = PRES_LOCATOR_LIST_MAX;
    out->count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i) out->locators[i] = in.locators[i];
}

void fromPolicy(DISCParticipantUnicastLocatorList *out, const PRESLocatorQosPolicy &in) noexcept
{
    int32_t count = in.count < 0 ? 0 : in.count;
    if (count > DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) count = DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX;
    out->count = (uint32_t)count;
    for (int32_t i = 0; i < count; ++i) out->locators[i] = in.locators[i];
}

int32_t holdUnheardLocators(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                            PRESLocatorQosPolicy *proposed, const PRESLocatorQosPolicy &current,
                            VRAKWorker *worker) noexcept
{
    const int32_t held = PRESParticipant_withholdUnheardLocators(participant, prefix, proposed, 0, &current, worker);
    if (held > 0 && proposed->count == 0) {
        /* Borrowed like the announcement's entries: the combination copies
         * them into the record's new list. */
        const int32_t count = current.count < 0 ? 0 : current.count;
        proposed->count = count > PRES_LOCATOR_LIST_MAX ? PRES_LOCATOR_LIST_MAX : count;
        for (int32_t i = 0; i < proposed->count; ++i) proposed->locators[i] = current.locators[i];
    }
    return held;
}

void logHeldLocators(const MIGRtpsGuidPrefix *prefix, int32_t held, const char *method, VRAKWorker *worker) noexcept
{
    ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT,
                                  worker, method, ORX_LOG_FAILURE_TEMPLATE,
                                  "remote participant 0x%08X,0x%08X,0x%08X announced %d unicast locators on "
                                  "addresses nothing of it came from: held back until its traffic arrives from "
                                  "there\n",
                                  prefix->hostId, prefix->appId, prefix->instanceId, (int)held);
}

void emptyToken(DISCBuiltinDataHolder *token) noexcept
{
    token->classId = nullptr;
    memset(&token->properties, 0, sizeof(token->properties));
    memset(&token->binaryProperties, 0, sizeof(token->binaryProperties));
    token->properties.owned = 1;
    token->properties.absolute_maximum = 0x7FFFFFFF;
    token->binaryProperties.owned = 1;
    token->binaryProperties.absolute_maximum = 0x7FFFFFFF;
}

bool checkTransportInfo(PRESParticipant *participant, const PRESParticipantParameter *data,
                        const PRESLocatorQosPolicy *locators, const MIGRtpsGuidPrefix *prefix, uint32_t *mismatch,
                        VRAKWorker *worker) noexcept
{
    PRESRemoteParticipantTransportView view;
    memset(&view, 0, sizeof(view));
    view.vendorId = data->vendorId;
    view.productVersion = data->productVersion;
    view.name = data->entityName.name;
    view.properties = &data->property.value;
    view.transportInfo = &data->transportInfo;
    return PRESParticipant_checkTransportInfoMatching(participant, &view, locators, prefix, mismatch, worker) != 0;
}

} // namespace zeph::disc::detail
