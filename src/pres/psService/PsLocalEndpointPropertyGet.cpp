/* The property of a local writer or reader, rebuilt from its record
 * (PRESPsService_getLocalEndpointProperty, PsLocalEndpointProperty.h). */
#include <string.h>

#include "pres/psService/PsEndpointAnnouncement.h"
#include "pres/psService/PsEndpointProperty.h"
#include "pres/psService/PsEndpointPropertyCopy.h"
#include "pres/psService/PsEndpointRecords.h"
#include "pres/psService/PsLocalEndpointProperty.h"
#include "pres/psService/PsServiceEntity_impl.h"

using namespace zeph::pres::detail;

namespace {

const char *const GET_PROPERTY = "PRESPsService_getLocalEndpointProperty";

/* The caller's names: topic and type into the buffers it gave, the
 * aliases into heap buffers of the alias sequences that came without one.
 * A record made without a property gives its topic's names. */
bool propertyGetNames(PRESPsService *service, const PRESPsServiceEndpointRO &ro, const VRAKWeakReference &topic,
                      DISCBuiltinEndpointParameter &p, VRAKWorker *worker) noexcept
{
    if (p.topic == nullptr && p.typeName == nullptr) return true;
    PRESSequenceString *topicAliases = p.topicAliasNames.buffer == nullptr ? &p.topicAliasNames : nullptr;
    PRESSequenceString *typeAliases = p.typeAliasNames.buffer == nullptr ? &p.typeAliasNames : nullptr;
    if (!PRESPsService_copyEndpointNames(service->core.participant, &ro, &topic, p.topic, p.typeName, topicAliases,
                                         typeAliases, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ANY_FAILURE_s, "getType/TopicName");
        return false;
    }
    return true;
}

bool propertyGetCopy(PRESPsService *service, bool writer, const PRESPsServiceWriterRO *ro, const void *rw,
                     void *property, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (writer) {
        auto *p = static_cast<PRESPsWriterProperty *>(property);
        if (!PRESPsServiceWriterRO_copyToProperty(&ro->endpoint, p, participant, 0, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                                  "copy writer RO to property");
            return false;
        }
        if (!PRESPsServiceWriterRW_copyToProperty(static_cast<const PRESPsServiceWriterRW *>(rw), ro, service, p, 0,
                                                  worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                                  "copy writer RW to property");
            return false;
        }
        return true;
    }
    auto *p = static_cast<PRESPsReaderProperty *>(property);
    if (!PRESPsServiceReaderRO_copyToProperty(&ro->endpoint, p, participant, 0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                              "copy reader RO to property");
        return false;
    }
    if (!PRESPsServiceReaderRW_copyToProperty(static_cast<const PRESPsServiceReaderRW *>(rw), &ro->endpoint, service, p,
                                              0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                              "copy reader RW to property");
        return false;
    }
    return true;
}

} // namespace

int32_t PRESPsService_getLocalEndpointProperty(struct PRESPsService *service, void *property, void *endpoint,
                                               struct VRAKWorker *worker) noexcept
{
    const int32_t cls =
        endpoint != nullptr
            ? PRESPsService_endpointClassOfObjectId(static_cast<const PRESPsWriter *>(endpoint)->guid.objectId)
            : 0;
    if (cls == 0 || property == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GET_PROPERTY, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const bool writer = cls == PRES_PS_ENDPOINT_CLASS_WRITER;
    const int32_t table = endpointTableOfClass(cls);
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    ScopedCursor row;
    if (!row.start(service, table, ENDPOINT_HANDLE_LOOKUP, false, GET_PROPERTY, worker)) return 0;
    if (!VRAKCursor_gotoWeakReference(row.cursor, nullptr, endpointRef(cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, name);
        return 0;
    }
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(row.cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              name);
        return 0;
    }
    if (row.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, name);
        return 0;
    }
    if (isDestroyedState(endpointState(cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GET_PROPERTY, ORX_LOG_ALREADY_DESTROYED_s, name);
        return 0;
    }
    DISCBuiltinEndpointParameter &common = writer ? static_cast<PRESPsWriterProperty *>(property)->parameter.common
                                                  : static_cast<PRESPsReaderProperty *>(property)->parameter.common;
    const VRAKWeakReference &topic = writer ? static_cast<const PRESPsWriter *>(endpoint)->topicRef
                                            : static_cast<const PRESPsReader *>(endpoint)->topicRef;
    if (!propertyGetNames(service, ro->endpoint, topic, common, worker)) return 0;
    common.groupObjectID = PRESPsService_groupObjectIdOfEndpointRow(row.cursor);
    return propertyGetCopy(service, writer, ro, row.rw, property, worker) ? 1 : 0;
}
