/* The property of a local writer or reader, rebuilt from its record
 * (PRESPsService_getLocalEndpointProperty, PsLocalEndpointProperty.h). */
#include <string.h>

#include "pres/psService/events/PsEndpointAnnouncement.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/records/PsServiceEntity_impl.h"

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

/* The endpoint's row, open, with its RO area; null (logged under method)
 * for an unknown endpoint or one destroyed. */
const PRESPsServiceWriterRO *openEndpointRow(PRESPsService *service, void *endpoint, ScopedCursor &row, int32_t *cls,
                                             const char *method, VRAKWorker *worker) noexcept
{
    *cls = endpoint != nullptr
               ? PRESPsService_endpointClassOfObjectId(static_cast<const PRESPsWriter *>(endpoint)->guid.objectId)
               : 0;
    if (*cls == 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const int32_t table = endpointTableOfClass(*cls);
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    if (!row.start(service, table, ENDPOINT_HANDLE_LOOKUP, false, method, worker)) return nullptr;
    if (!VRAKCursor_gotoWeakReference(row.cursor, nullptr, endpointRef(*cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, name);
        return nullptr;
    }
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(row.cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, name);
        return nullptr;
    }
    if (row.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, name);
        return nullptr;
    }
    if (isDestroyedState(endpointState(*cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, name);
        return nullptr;
    }
    return ro;
}

} // namespace

int32_t PRESPsService_getLocalEndpointProperty(struct PRESPsService *service, void *property, void *endpoint,
                                               struct VRAKWorker *worker) noexcept
{
    if (property == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GET_PROPERTY, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    ScopedCursor row;
    int32_t cls = 0;
    const PRESPsServiceWriterRO *ro = openEndpointRow(service, endpoint, row, &cls, GET_PROPERTY, worker);
    if (ro == nullptr) return 0;
    const bool writer = cls == PRES_PS_ENDPOINT_CLASS_WRITER;
    DISCBuiltinEndpointParameter &common = writer ? static_cast<PRESPsWriterProperty *>(property)->parameter.common
                                                  : static_cast<PRESPsReaderProperty *>(property)->parameter.common;
    const VRAKWeakReference &topic = writer ? static_cast<const PRESPsWriter *>(endpoint)->topicRef
                                            : static_cast<const PRESPsReader *>(endpoint)->topicRef;
    if (!propertyGetNames(service, ro->endpoint, topic, common, worker)) return 0;
    common.groupObjectID = PRESPsService_groupObjectIdOfEndpointRow(row.cursor);
    return propertyGetCopy(service, writer, ro, row.rw, property, worker) ? 1 : 0;
}

int32_t PRESPsService_getLocalEndpointOwnUnicastLocators(struct PRESPsService *service, void *endpoint,
                                                         struct ORXNetioLocator *locators, int32_t max, int32_t *count,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getLocalEndpointOwnUnicastLocators";
    *count = 0;
    ScopedCursor row;
    int32_t cls = 0;
    if (openEndpointRow(service, endpoint, row, &cls, METHOD, worker) == nullptr) return 0;
    const ORXNetioLocator *own = nullptr;
    int32_t n = 0;
    if (cls == PRES_PS_ENDPOINT_CLASS_WRITER) {
        const DISCBuiltinEndpointLocatorList &l =
            static_cast<const PRESPsServiceWriterRW *>(row.rw)->settings.unicastLocator;
        if (!l.isDefault) {
            own = l.locators;
            n = l.count;
        }
    } else {
        const PRESPsServiceReaderPropertyRW &s = static_cast<const PRESPsServiceReaderRW *>(row.rw)->settings;
        if (!s.unicastLocatorIsDefault) {
            own = static_cast<const ORXNetioLocator *>(s.unicastLocator.locators.data);
            n = (int32_t)s.unicastLocator.locators.count;
        }
    }
    for (int32_t i = 0; own != nullptr && i < n && i < max; ++i) {
        locators[i] = own[i];
        locators[i].hostname = nullptr;
    }
    *count = own == nullptr ? 0 : (n < max ? n : max);
    return 1;
}
