/* A local endpoint's announcement rebuilt from its records
 * (PsEndpointAnnouncement.h). */
#include "pres/psService/events/PsEndpointAnnouncement.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

namespace {

// Turns a local writer's or reader's records back into the property discovery is given, and passes
// that property on. A caller builds an announcement, either from areas it already holds or, for an
// endpoint just enabled, through cursors whose areas are opened and closed here; it then hands the
// property on and finalizes the announcement last, also after a failed build. Both kinds share one
// step for names, topic data and partition, and build failures go through one helper that logs and
// yields false. The property points into the announcement's own buffers, so the announcement must
// outlive each use of it.
bool announcementFail(VRAKWorker *worker, const char *method, const char *what) noexcept
{
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

/* Names, topic data and partition into the parameter both kinds share. */
bool announcementCommon(PRESPsEndpointAnnouncement *a, DISCBuiltinEndpointParameter &parameter, PRESPsService *service,
                        const PRESPsServiceEndpointRO &ro, const VRAKWeakReference &topic,
                        const VRAKWeakReference &partition, const char *method, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    // The pointers are set before the buffers are filled. Both buffers lie inside the
    // announcement, so the parameter holds only while the announcement stays at its address; a
    // byte copy of it would still point at the first one.
    parameter.topic = a->topicName;
    parameter.typeName = a->typeName;
    if (!PRESPsService_copyEndpointNames(participant, &ro, &topic, a->topicName, a->typeName,
                                         &parameter.topicAliasNames, &parameter.typeAliasNames, worker)) {
        return announcementFail(worker, method, "getType/TopicName");
    }
    if (!PRESParticipant_getTopicDataFromLocalTopic(participant, &parameter.topicDataQosPolicy, &topic, worker)) {
        return announcementFail(worker, method, "get topicData");
    }
    // Cleared before the test below, so that an endpoint whose partition reference has no manager
    // is announced with an empty partition, whatever the record copies may have left in the
    // policy.
    memset(&parameter.partitionQosPolicy, 0, sizeof(parameter.partitionQosPolicy));
    if (partition.manager == nullptr) return true;
    PRESPartitionDescriptor d = {sizeof(a->partition), 0, a->partition};
    if (!PRESQosTable_copyPartitionString(participant, &d, &partition, worker)) {
        return announcementFail(worker, method, "copy partition");
    }
    parameter.partitionQosPolicy.maximum = sizeof(a->partition);
    // The announced length is one more than the descriptor's: a descriptor length of 3 goes out as
    // 4, while maximum stays at the full 256 bytes of the buffer.
    parameter.partitionQosPolicy.length = d.length + 1;
    parameter.partitionQosPolicy.buffer = a->partition;
    return true;
}

} // namespace

// The order is fixed: clear, common fields, read-only copy, read-write copy, group data, then the
// step both kinds share. The later steps write into the parameter the copies have filled, so their
// values win over what a copy put there.
int32_t PRESPsService_buildEndpointAnnouncement(struct PRESPsEndpointAnnouncement *announcement,
                                                struct PRESPsService *service, int32_t writer,
                                                const struct PRESPsServiceWriterRO *ro, const void *rw,
                                                const void *groupRW, uint32_t groupObjectId, const char *method,
                                                struct VRAKWorker *worker) noexcept
{
    PRESPsEndpointAnnouncement *a = announcement;
    PRESParticipant *participant = service->core.participant;
    // Must come before the first step that can fail: finalize walks the alias sequences of the
    // writer and of the reader property, and a build fills just one of the two, so the other has
    // to read as empty.
    memset(a, 0, sizeof(*a));
    DISCBuiltinEndpointParameter &common = writer ? a->writer.parameter.common : a->reader.parameter.common;
    common.groupObjectID = groupObjectId;
    // Without TypeObject v2 the pointer stays null from the clearing above. With it, the storage
    // is in place before the read-only copy, which is handed the whole property.
    if (PRESParticipant_isTypeObjectV2Enabled(participant)) common.typeInformation = &a->typeInformation;
    if (writer) {
        const auto *w = static_cast<const PRESPsServiceWriterRW *>(rw);
        PRESPsWriterProperty &p = a->writer;
        if (!PRESPsServiceWriterRO_copyToProperty(&ro->endpoint, &p, participant, 1, worker)) {
            // announcementFail yields false each time, so this form logs the step and gives 0; the
            // same holds for the other failure returns in this file.
            return announcementFail(worker, method, "copy writer RO to property") ? 1 : 0;
        }
        if (!PRESPsServiceWriterRW_copyToProperty(w, ro, service, &p, 1, worker)) {
            return announcementFail(worker, method, "copy writer RW to property") ? 1 : 0;
        }
        // A null group area is no failure: the group data then stays as the two copies left it.
        if (groupRW != nullptr) {
            p.parameter.common.groupDataQosPolicy =
                static_cast<const PRESPsServiceWriterGroupRW *>(groupRW)->groupDataQosPolicy;
        }
        return announcementCommon(a, p.parameter.common, service, ro->endpoint, w->handle.topicRef,
                                  w->settings.partition, method, worker)
                   ? 1
                   : 0;
    }
    // From here the steps mirror the writer's, with the reader's types; ro keeps its writer type,
    // but only its endpoint part is used.
    const auto *r = static_cast<const PRESPsServiceReaderRW *>(rw);
    PRESPsReaderProperty &p = a->reader;
    if (!PRESPsServiceReaderRO_copyToProperty(&ro->endpoint, &p, participant, 1, worker)) {
        return announcementFail(worker, method, "copy reader RO to property") ? 1 : 0;
    }
    if (!PRESPsServiceReaderRW_copyToProperty(r, &ro->endpoint, service, &p, 1, worker)) {
        return announcementFail(worker, method, "copy reader RW to property") ? 1 : 0;
    }
    if (groupRW != nullptr) {
        p.parameter.common.groupDataQosPolicy =
            static_cast<const PRESPsServiceReaderGroupRW *>(groupRW)->groupDataQosPolicy;
    }
    return announcementCommon(a, p.parameter.common, service, ro->endpoint, r->handle.topicRef, r->settings.partition,
                              method, worker)
               ? 1
               : 0;
}

uint32_t PRESPsService_groupObjectIdOfEndpointRow(struct VRAKCursor *row) noexcept
{
    // The writer's key type serves reader rows too, since only the first word is read.
    const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(row));
    return key != nullptr ? key->groupObjectId : 0;
}

void PRESPsEndpointAnnouncement_finalize(struct PRESPsEndpointAnnouncement *announcement) noexcept
{
    // Both sequences pairs are released without asking which kind was built, which is why the
    // caller need not remember it here.
    DISCBuiltinEndpointParameter *both[] = {&announcement->writer.parameter.common,
                                            &announcement->reader.parameter.common};
    for (DISCBuiltinEndpointParameter *p : both) {
        PRESSequenceString_finalize(&p->topicAliasNames);
        PRESSequenceString_finalize(&p->typeAliasNames);
    }
}

const void *PRESPsEndpointAnnouncement_property(const struct PRESPsEndpointAnnouncement *announcement,
                                                int32_t writer) noexcept
{
    return writer ? static_cast<const void *>(&announcement->writer) : static_cast<const void *>(&announcement->reader);
}

void PRESPsService_announceLocalEndpointChange(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                               const struct VRAKWeakReference *rowRef, uint16_t kindMask,
                                               const char *label, const void *property, int32_t notify,
                                               const char *method, struct VRAKWorker *worker) noexcept
{
    if ((kindMask & 1u) != 0) {
        /* The event record: the row's weak reference, 8 unused bytes, the
         * low byte of the object id. */
        ORXEventCookie cookie;
        // The bytes between the weak reference and offset 24 are not written below, so clearing
        // gives them a fixed value.
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, rowRef, sizeof(*rowRef));
        // Stored as a whole 32-bit word: object id 0x80000002 gives 0x00000002, written as four
        // bytes at offset 24.
        const uint32_t kindByte = guid->objectId & 0xFFu;
        memcpy(cookie.u.bytes + 24, &kindByte, sizeof(kindByte));
        ORXEventActivityInfo info;
        memset(&info, 0, sizeof(info));
        info.entityWord = guid->objectId;
        info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
        info.activityResource.resource.format = label;
        const ORXNtpTime zero = {0, 0};
        ORXEventListener *listener = &service->core.eventListeners[PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD].parent;
        // A service without an event generator is handled like a failed post: it is logged and the
        // listener below is still called, since the function has no result to report through.
        if (service->facadeEventGenerator == nullptr ||
            !ORXEventGenerator_postEvent(service->facadeEventGenerator, &zero, &zero, listener, &cookie, 0, &info)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        }
    }
    auto *config = static_cast<PRESEndpointConfigListener *>(service->core.endpointConfigListener);
    if (notify && config != nullptr && config->onAfterLocalEndpointPropertyChanged != nullptr) {
        config->onAfterLocalEndpointPropertyChanged(config, guid, property, worker);
    }
}

int32_t PRESPsService_copyEndpointNames(struct PRESParticipant *participant, const struct PRESPsServiceEndpointRO *ro,
                                        const struct VRAKWeakReference *topic, char *topicName, char *typeName,
                                        struct PRESSequenceString *topicAliases, struct PRESSequenceString *typeAliases,
                                        struct VRAKWorker *worker) noexcept
{
    // With name references in the record, the topic reference is not looked at. The path below
    // leaves the alias sequences untouched, so they stay empty only if the caller passed them
    // empty.
    if (ro->topicNameCount > 0) {
        return PRESPsServiceEndpointRO_copyTopicStrings(ro, participant, topicName, typeName, topicAliases, typeAliases,
                                                        worker) != 0
                   ? 1
                   : 0;
    }
    const char *topicText = nullptr;
    const char *typeText = nullptr;
    // Both lengths are checked before either buffer is written, so a refusal leaves both as they
    // were. A name of 255 characters fits with its terminator, one of 256 is refused, even when
    // the caller passed no buffer for it.
    if (!PRESParticipant_getTopicAndTypeFromWR(participant, &topicText, nullptr, &typeText, nullptr, topic, worker) ||
        topicText == nullptr || typeText == nullptr || strlen(topicText) >= PRES_PS_ANNOUNCEMENT_NAME_SIZE ||
        strlen(typeText) >= PRES_PS_ANNOUNCEMENT_NAME_SIZE) {
        return 0;
    }
    if (topicName != nullptr) memcpy(topicName, topicText, strlen(topicText) + 1);
    if (typeName != nullptr) memcpy(typeName, typeText, strlen(typeText) + 1);
    return 1;
}

int32_t PRESPsService_buildEnabledEndpointAnnouncement(struct PRESPsEndpointAnnouncement *announcement,
                                                       struct PRESPsService *service, int32_t writer,
                                                       struct VRAKCursor *endpointCursor,
                                                       struct VRAKCursor *groupCursor, const char *method,
                                                       struct VRAKWorker *worker) noexcept
{
    // This 0 is not an error and nothing is logged; the same goes for the reader kinds sent back
    // below. A caller sees from the result only that there is no announcement to tell.
    if (service->core.endpointConfigListener == nullptr) return 0;
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(endpointCursor));
    if (ro == nullptr) return announcementFail(worker, method, "endpoint read-only area") ? 1 : 0;
    const uint32_t kindByte = ro->guid.objectId & 0xFFu;
    if (!writer && (kindByte == 0x3C || kindByte == 0x3D)) return 0;
    void *rw = VRAKCursor_modifyReadWriteArea(endpointCursor, nullptr);
    if (rw == nullptr) return announcementFail(worker, method, "endpoint read-write area") ? 1 : 0;
    // A group area that cannot be opened does not fail the build. The null is passed on, meaning
    // no group data, and the area is finished below only if it was opened.
    void *groupRW = VRAKCursor_modifyReadWriteArea(groupCursor, nullptr);
    const int32_t built = PRESPsService_buildEndpointAnnouncement(
        announcement, service, writer, ro, rw, groupRW, PRESPsService_groupObjectIdOfEndpointRow(endpointCursor),
        method, worker);
    if (groupRW != nullptr) VRAKCursor_finishReadWriteArea(groupCursor);
    VRAKCursor_finishReadWriteArea(endpointCursor);
    // Tested only after both areas are finished, so a failed build does not leave a row open.
    if (!built) return 0;
    PRESPsEndpointSecurityAttributes &attributes =
        writer ? announcement->writer.endpointSecurityAttributes : announcement->reader.endpointSecurityAttributes;
    // Equal words are replaced: 0x80000001 on both sides goes out as 0xFFFFFFFF, while 0x80000003
    // against a participant's 0x80000001 goes out unchanged.
    if (attributes.pluginEndpointMask == service->core.participant->localSecurityInfo.protectionInfo.pluginBitmask) {
        attributes.pluginEndpointMask = 0xFFFFFFFFu;
    }
    return 1;
}

void PRESPsService_tellEndpointEnabled(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                       const struct PRESPsEndpointAnnouncement *announcement, int32_t writer,
                                       struct VRAKWorker *worker) noexcept
{
    // Silent when there is no listener or it has no such callback; property and GUID are passed by
    // address, so the caller keeps both alive over the call.
    auto *config = static_cast<PRESEndpointConfigListener *>(service->core.endpointConfigListener);
    if (config == nullptr || config->onAfterLocalEndpointEnabled == nullptr) return;
    config->onAfterLocalEndpointEnabled(config, guid, PRESPsEndpointAnnouncement_property(announcement, writer),
                                        worker);
}
