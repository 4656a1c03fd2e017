/* The instance-state-consistency companion of remote endpoints. See
 * PsRemoteEndpoint.h.
 *
 * A remote writer or reader that announces instance-state consistency
 * comes with a builtin companion endpoint of its group, never announced on
 * its own: it is derived here from the main endpoint's announcement and
 * asserted as one more remote endpoint (a group endpoint, not a user one).
 * One companion serves every main endpoint of its remote group; the group
 * usage count of its row counts the main endpoints (grown once per new
 * main endpoint), and the removal asks whether it is still used.
 *
 * Runs inside the service's exclusive area held by the main endpoint's
 * assertion, after that assertion finished its cursors. The companion's
 * own parameter announces no companion, so the assertion recurses once at
 * most.
 */
#include <string.h>

#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const ISC = "PRESPsService_assertRemoteIscEndpoint";
/* The reliability kind of the companions: reliable. */
const int32_t RELIABLE = 2;
/* Attribute bits of a protected endpoint: submessages (0x4) or payload
 * (0x8, 0x10); a set top bit marks attributes that do not say. */
const uint32_t ATTRIBUTES_NOT_VALID = 0x80000000u;
const uint32_t ATTRIBUTES_PROTECTED = 0x4u | 0x8u | 0x10u;

/* The companion's endpoint part: the secure or plain topic of
 * "DDS::InstanceStateDataResponse", reliable and volatile, with an
 * infinite liveliness lease and deadline, the main endpoint's
 * presentation, vendor and version. */
void fillCompanion(PRESPsRemoteEndpointParameter *to, const PRESPsRemoteEndpointParameter &main,
                   const MIGRtpsGuid &mainGuid, bool secure) noexcept
{
    to->participantGuid = {mainGuid.hostId, mainGuid.appId, mainGuid.instanceId, main.participantGuid.objectId};
    to->messageGuidPrefix = {mainGuid.hostId, mainGuid.appId, mainGuid.instanceId};
    to->topicName = secure ? PRES_PS_ISC_TOPIC_NAME_SECURE : PRES_PS_ISC_TOPIC_NAME;
    to->typeName = PRES_PS_ISC_TYPE_NAME;
    to->reliabilityQosPolicy.kind = RELIABLE;
    /* No liveliness lease and no deadline, as an announcement that names
     * none: zero would ask for (or offer) a lease and a deadline that no
     * local companion meets, and the companions would never match. */
    ORXNtpTime_setInfinite(&to->livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&to->deadlinePeriod);
    to->durabilityKind = 0;
    to->presentationQosPolicy = main.presentationQosPolicy;
    to->vendorId = main.vendorId;
    to->productVersion = main.productVersion;
    to->protocolVersion = main.protocolVersion;
    to->groupOid = main.groupOid;
    to->orxSecurityAttributes = secure ? main.orxSecurityAttributes : 0u;
}

const PRESPsRemoteEndpointParameter &endpointOf(int32_t kind, const void *parameter) noexcept
{
    return kind == PRES_PS_ISC_MAIN_REMOTE_WRITER
               ? static_cast<const PRESPsRemoteWriterParameter *>(parameter)->endpoint
               : static_cast<const PRESPsRemoteReaderParameter *>(parameter)->endpoint;
}

int32_t assertCompanion(PRESPsService *service, int32_t kind, const void *parameter, const MIGRtpsGuid *mainGuid,
                        int32_t mainExisted, VRAKWorker *worker) noexcept
{
    const PRESPsRemoteEndpointParameter &main = endpointOf(kind, parameter);
    const bool secure = PRESPsService_isRemoteIscEndpointSecure(main.orxSecurityAttributes) != 0;
    MIGRtpsGuid guid;
    PRESPsService_getRemoteIscEndpointGuid(&guid, mainGuid, main.groupOid, secure ? 1 : 0);
    PRESPsRemoteWriterParameter writer;
    PRESPsRemoteReaderParameter reader;
    const void *companion = nullptr;
    if (PRESPsService_remoteEndpointKind(guid.objectId) == PRES_PS_REMOTE_KIND_WRITER) {
        memset(&writer, 0, sizeof(writer));
        fillCompanion(&writer.endpoint, main, *mainGuid, secure);
        /* No lifespan, as an announcement that names none: a zero one
         * would expire every response on its arrival, and the local
         * companion reader would drop it before any take. */
        ORXNtpTime_setInfinite(&writer.lifespan);
        writer.sessionCount = 1;
        companion = &writer;
    } else {
        memset(&reader, 0, sizeof(reader));
        fillCompanion(&reader.endpoint, main, *mainGuid, secure);
        reader.multicastLocator.kind = -1;
        companion = &reader;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESPsService_assertRemoteEndpointEx(service, &reason, &guid, companion, 1, mainExisted, worker)) return 1;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ISC, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                               kind == PRES_PS_ISC_MAIN_REMOTE_WRITER
                                   ? "remote instance state consistency writer (failReason: '%s')"
                                   : "remote instance state reader (failReason: '%s')",
                               PRESFailReason_toStr(reason));
    return 0;
}

} // namespace

void PRESPsService_getRemoteIscEndpointGuid(struct MIGRtpsGuid *out, const struct MIGRtpsGuid *mainGuid,
                                            uint32_t groupOid, int32_t secure) noexcept
{
    const uint32_t kindByte = (groupOid & 0x3Fu) == 9u ? 0x8Du : 0x8Cu;
    uint32_t objectId = (groupOid & 0xFFFFFF00u) | kindByte;
    if (secure) objectId = (objectId & 0x00FFFFFFu) | 0xFF000000u;
    *out = {mainGuid->hostId, mainGuid->appId, mainGuid->instanceId, objectId};
}

int32_t PRESPsService_isRemoteIscEndpointSecure(uint32_t orxSecurityAttributes) noexcept
{
    return (orxSecurityAttributes & ATTRIBUTES_NOT_VALID) == 0 && (orxSecurityAttributes & ATTRIBUTES_PROTECTED) != 0;
}

int32_t PRESPsService_assertRemoteIscEndpoint(struct PRESPsService *service, int32_t kind, const void *parameter,
                                              const struct MIGRtpsGuid *mainGuid, int32_t mainExisted,
                                              struct VRAKWorker *worker) noexcept
{
    if (kind != PRES_PS_ISC_MAIN_REMOTE_READER && kind != PRES_PS_ISC_MAIN_REMOTE_WRITER) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, ISC, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (assertCompanion(service, kind, parameter, mainGuid, mainExisted, worker)) return 1;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ISC, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                               kind == PRES_PS_ISC_MAIN_REMOTE_WRITER ? "remote instance state writer"
                                                                      : "remote instance state reader");
    return 0;
}

int32_t PRESPsService_checkRemoteGroupBuiltinRemoval(struct PRESPsService *service, int32_t *stillUsed, int32_t kind,
                                                     const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_checkRemoteGroupBuiltinRemoval";
    if (kind != PRES_PS_ISC_MAIN_REMOTE_READER && kind != PRES_PS_ISC_MAIN_REMOTE_WRITER) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t table = kind == PRES_PS_ISC_MAIN_REMOTE_READER ? PRES_PS_SERVICE_TABLE_REMOTE_READER
                                                                 : PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    VRAKCursor *cursor = startServiceCursor(service, table, 0, true, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    PRESPsServiceRemoteEndpointRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                   "table: '%s', key: 0x%08X,0x%08X,0x%08X:0x%08X", name, guid->hostId, guid->appId,
                                   guid->instanceId, guid->objectId);
    } else if ((rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                   "rwRemoteEndpoint (table: '%s')", name);
    } else {
        /* A count that is not positive is not lowered further: the
         * companion is not used. */
        const bool used = rw->groupUsageCount > 1;
        if (stillUsed != nullptr) *stillUsed = used ? 1 : 0;
        if (rw->groupUsageCount > 0) --rw->groupUsageCount;
        VRAKCursor_finishReadWriteArea(cursor);
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}
