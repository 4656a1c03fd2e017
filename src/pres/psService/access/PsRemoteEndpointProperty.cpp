/* Deep copies of remote rows into caller-owned properties
 * (PsRemoteEndpointProperty.h).
 *
 * A copy goes in three steps while the row's RW area is open: the row is
 * copied back shallow into a scratch parameter (names into scratch
 * buffers), the scratch parameter is measured, and one heap block of that
 * size receives everything it points to, carved in the same order as it
 * was measured. Only when every step passed is the property's previous
 * copy given back and the new one stored.
 */
#include "pres/psService/access/PsRemoteEndpointProperty.h"

#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsRemoteEndpointQuery.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/topicType/TypeObjectTable.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {
namespace {

const char *const REP_READER_METHOD = "PRESPsService_getRemoteReaderProperty";
const char *const REP_WRITER_METHOD = "PRESPsService_getRemoteWriterProperty";
const char *const REP_ALIVE_METHOD = "PRESPsService_remoteWriterIsAlive";
const size_t REP_BLOCK_ALIGNMENT = 8;

/* ---- The block a copy is carved from ------------------------------------------------------ */

/* Measuring (base null) only counts the bytes each take would use;
 * writing hands them out in the same order. */
struct RepArena {
    uint8_t *base;
    size_t used;

    void *take(size_t size, size_t align) noexcept
    {
        used = (used + align - 1) & ~(align - 1);
        void *at = base != nullptr && size > 0 ? base + used : nullptr;
        used += size;
        return at;
    }
    template <typename T>
    T *takeArray(size_t count) noexcept
    {
        return static_cast<T *>(take(count * sizeof(T), alignof(T)));
    }
};

char *repCopyString(RepArena &a, const char *text) noexcept
{
    if (text == nullptr) return nullptr;
    const size_t n = strlen(text) + 1;
    char *at = static_cast<char *>(a.take(n, 1));
    if (at != nullptr) memcpy(at, text, n);
    return at;
}

template <typename T>
T *repCopyArray(RepArena &a, const T *items, size_t count) noexcept
{
    if (items == nullptr || count == 0) return nullptr;
    T *at = a.takeArray<T>(count);
    if (at != nullptr) memcpy(at, items, count * sizeof(T));
    return at;
}

const PRESSequenceOctet *repCopyOctets(RepArena &a, const PRESSequenceOctet *in) noexcept
{
    if (in == nullptr) return nullptr;
    auto *out = a.takeArray<PRESSequenceOctet>(1);
    const uint32_t n = in->buffer != nullptr ? in->length : 0u;
    uint8_t *bytes = repCopyArray(a, in->buffer, n);
    if (out != nullptr) *out = PRESSequenceOctet{n, n, bytes};
    return out;
}

const PRESSequenceString *repCopyStrings(RepArena &a, const PRESSequenceString *in) noexcept
{
    if (in == nullptr) return nullptr;
    auto *out = a.takeArray<PRESSequenceString>(1);
    const uint32_t n = in->buffer != nullptr ? in->length : 0u;
    char *bytes = repCopyArray(a, in->buffer, n);
    if (out != nullptr) *out = PRESSequenceString{n, n, bytes};
    return out;
}

/* Items and their strings, the strings in the copy's own string area. */
const PRESSequenceProperty *repCopyProperties(RepArena &a, const PRESSequenceProperty *in) noexcept
{
    if (in == nullptr) return nullptr;
    auto *out = a.takeArray<PRESSequenceProperty>(1);
    const uint32_t n = in->items != nullptr ? in->length : 0u;
    PRESProperty *items = a.takeArray<PRESProperty>(n);
    uint32_t stringBytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        stringBytes += (uint32_t)strlen(in->items[i].name != nullptr ? in->items[i].name : "") + 1u;
        stringBytes += (uint32_t)strlen(in->items[i].value != nullptr ? in->items[i].value : "") + 1u;
    }
    char *area = static_cast<char *>(a.take(stringBytes, 1));
    if (out == nullptr) return nullptr;
    RepArena strings = {reinterpret_cast<uint8_t *>(area), 0};
    for (uint32_t i = 0; i < n; ++i) {
        items[i].name = repCopyString(strings, in->items[i].name != nullptr ? in->items[i].name : "");
        items[i].value = repCopyString(strings, in->items[i].value != nullptr ? in->items[i].value : "");
        items[i].propagate = in->items[i].propagate;
    }
    *out = PRESSequenceProperty{n, n, n > 0 ? items : nullptr, stringBytes, stringBytes, area};
    return out;
}

/* The locator's own host name goes with it. */
void repCopyLocator(RepArena &a, ORXNetioLocator &out, const ORXNetioLocator &in) noexcept
{
    out = in;
    out.hostname = repCopyString(a, in.hostname);
}

/* The filter in its contiguous form: names, class, expression, then the
 * parameters, in one buffer the copy points into. */
void repCopyFilter(RepArena &a, PRESContentFilterProperty &out, const PRESContentFilterProperty &in) noexcept
{
    memset(&out, 0, sizeof(out));
    if (in.contentFilterName == nullptr) return;
    const int32_t parameterCount = in.parameters != nullptr && in.parameterCount > 0 ? in.parameterCount : 0;
    size_t parameterBytes = 0;
    for (int32_t i = 0; i < parameterCount; ++i) {
        parameterBytes += strlen(reinterpret_cast<const char *>(in.parameters) + parameterBytes) + 1;
    }
    const char *texts[] = {in.contentFilterName, in.relatedTopicName, in.filterName, in.filterExpression};
    size_t total = parameterBytes;
    for (const char *text : texts) total += text != nullptr ? strlen(text) + 1 : 0;
    auto *buffer = static_cast<uint8_t *>(a.take(total, 1));
    if (buffer == nullptr) return;
    RepArena carve = {buffer, 0};
    char *copies[4];
    for (int i = 0; i < 4; ++i) copies[i] = repCopyString(carve, texts[i]);
    uint8_t *parameters = parameterCount > 0 ? buffer + carve.used : nullptr;
    if (parameters != nullptr) memcpy(parameters, in.parameters, parameterBytes);
    out = PRESContentFilterProperty{(int32_t)total, (uint32_t)total, buffer,     copies[0],     copies[1],
                                    copies[2],      copies[3],       parameters, parameterCount};
}

int32_t repLocatorCount(int32_t count) noexcept
{
    return count < 0 ? 0 : (count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX ? PRES_PS_REMOTE_UNICAST_LOCATOR_MAX : count);
}

/* Everything the endpoint part points to. The XTypes identifiers and the
 * TypeObject are not carved here (the rows keep no identifiers; the
 * TypeObject is duplicated whole). */
void repCopyEndpoint(RepArena &a, PRESPsRemoteEndpointParameter &out, const PRESPsRemoteEndpointParameter &in) noexcept
{
    out = in;
    out.topicName = repCopyString(a, in.topicName);
    out.typeName = repCopyString(a, in.typeName);
    out.topicAliasNames = repCopyStrings(a, in.topicAliasNames);
    out.typeAliasNames = repCopyStrings(a, in.typeAliasNames);
    out.typeObjectV1 = nullptr;
    out.minimalTypeIdentifier = nullptr;
    out.completeTypeIdentifier = nullptr;
    out.propertyList = repCopyProperties(a, in.propertyList);
    out.entityName = repCopyString(a, in.entityName);
    out.roleName = repCopyString(a, in.roleName);
    out.dataTags = repCopyProperties(a, in.dataTags);
    out.userData = repCopyOctets(a, in.userData);
    out.groupData = repCopyOctets(a, in.groupData);
    out.topicData = repCopyOctets(a, in.topicData);
    out.unicastLocator.count = repLocatorCount(in.unicastLocator.count);
    for (int32_t i = 0; i < out.unicastLocator.count; ++i) {
        repCopyLocator(a, out.unicastLocator.locators[i], in.unicastLocator.locators[i]);
    }
}

void repCopyWriter(RepArena &a, PRESPsRemoteWriterParameter &out, const PRESPsRemoteWriterParameter &in) noexcept
{
    out = in;
    repCopyEndpoint(a, out.endpoint, in.endpoint);
    out.sessionSns = repCopyArray(a, in.sessionSns, in.sessionCount > 0 ? (size_t)in.sessionCount : 0u);
    const auto *filterBytes = static_cast<const uint8_t *>(in.locatorFilters.data);
    out.locatorFilters.data = repCopyArray(a, filterBytes, in.locatorFilters.length);
}

void repCopyReader(RepArena &a, PRESPsRemoteReaderParameter &out, const PRESPsRemoteReaderParameter &in) noexcept
{
    out = in;
    repCopyEndpoint(a, out.endpoint, in.endpoint);
    repCopyLocator(a, out.multicastLocator, in.multicastLocator);
    repCopyFilter(a, out.contentFilterProperty, in.contentFilterProperty);
}

/* Measures, allocates and carves; the block (null: no memory). */
template <typename Parameter>
void *repDeepCopy(Parameter &out, const Parameter &in, void (*copy)(RepArena &, Parameter &, const Parameter &))
{
    RepArena measure = {nullptr, 0};
    Parameter scratch;
    copy(measure, scratch, in);
    uint8_t *block = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&block, measure.used > 0 ? measure.used : 1u, REP_BLOCK_ALIGNMENT)) {
        return nullptr;
    }
    RepArena write = {block, 0};
    copy(write, out, in);
    return block;
}

/* ---- Steps of the getters ---------------------------------------------------------------- */

bool repIsSet(const VRAKWeakReference &reference) noexcept
{
    return reference.manager != nullptr && reference.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* A duplicate of the row's TypeObject v1 into *out (null when the row has
 * none); false (logged) when it cannot be had. */
bool repDuplicateTypeObject(PRESPsService *service, ORXCdrTypeObject **out, const VRAKWeakReference &reference,
                            const char *method, VRAKWorker *worker) noexcept
{
    *out = nullptr;
    if (!repIsSet(reference)) return true;
    PRESParticipant *participant = service->core.participant;
    const ORXCdrTypeObject *typeObject =
        PRESParticipant_getTypeObject(&participant->typeObjectTable, nullptr, &reference, worker);
    if (typeObject != nullptr) {
        *out = ORXCdrTypeObjectFactory_duplicateTypeObject(participant->typeObjectFactory, typeObject, 0);
    }
    if (*out == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "TypeObject");
        return false;
    }
    return true;
}

void repDeleteTypeObject(PRESPsService *service, ORXCdrTypeObject *typeObject) noexcept
{
    if (typeObject != nullptr) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(service->core.participant->typeObjectFactory, typeObject);
    }
}

VRAKCursor *repStartCursor(VRAKCursorPerWorker *perWorker, const char *table, const char *method,
                           VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    return cursor;
}

/* Copies the reader row under cursor (RW area open) into property. */
bool repCopyReaderRow(PRESPsService *service, PRESPsRemoteReaderProperty *property, VRAKCursor *cursor,
                      const PRESPsServiceRemoteReaderRW *rw, VRAKWorker *worker) noexcept
{
    const auto *ro = static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "remote reader ro");
        return false;
    }
    PRESPsRemoteEndpointNames names;
    PRESPsRemoteReaderParameter shallow;
    memset(&shallow, 0, sizeof(shallow));
    if (!PRESPsServiceRemoteReader_copyToParameter(service, &shallow, &names, ro, rw, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "remote reader parameter");
        return false;
    }
    PRESPsRemoteReaderProperty next;
    memset(&next, 0, sizeof(next));
    if (!repDuplicateTypeObject(service, &next.typeObject, ro->endpoint.typeObjectV1, REP_READER_METHOD, worker)) {
        return false;
    }
    next.storage = repDeepCopy(next.parameter, shallow, repCopyReader);
    if (next.storage == nullptr) {
        repDeleteTypeObject(service, next.typeObject);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "%s", "remote reader property");
        return false;
    }
    next.parameter.endpoint.typeObjectV1 = next.typeObject;
    PRESPsService_returnRemoteReaderProperty(service, property);
    *property = next;
    return true;
}

bool repCopyWriterRow(PRESPsService *service, PRESPsRemoteWriterProperty *property, VRAKCursor *cursor,
                      const PRESPsServiceRemoteWriterRW *rw, VRAKWorker *worker) noexcept
{
    const auto *ro = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD,
                              VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return false;
    }
    PRESPsRemoteEndpointNames names;
    PRESPsRemoteWriterParameter shallow;
    memset(&shallow, 0, sizeof(shallow));
    if (!PRESPsServiceRemoteWriter_copyToParameter(service, &shallow, &names, ro, rw, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "remote writer parameter");
        return false;
    }
    PRESPsRemoteWriterProperty next;
    memset(&next, 0, sizeof(next));
    if (!repDuplicateTypeObject(service, &next.typeObject, ro->endpoint.typeObjectV1, REP_WRITER_METHOD, worker)) {
        return false;
    }
    next.storage = repDeepCopy(next.parameter, shallow, repCopyWriter);
    if (next.storage == nullptr) {
        repDeleteTypeObject(service, next.typeObject);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "%s", "remote writer property");
        return false;
    }
    next.parameter.endpoint.typeObjectV1 = next.typeObject;
    PRESPsService_returnRemoteWriterProperty(service, property);
    *property = next;
    return true;
}

/* The remote writer row under cursor's session count (at least 1); false
 * (logged) when its area cannot be opened. */
bool repSessionCount(int32_t *count, VRAKCursor *cursor, const char *method, VRAKWorker *worker) noexcept
{
    const auto *rw = static_cast<const PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_COPY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return false;
    }
    *count = rw->sessionCount > 1 ? rw->sessionCount : 1;
    VRAKCursor_finishReadWriteArea(cursor);
    return true;
}

/* Positions cursor on the remote writer guid; false (warning,
 * PRES_RETURN_NOT_FOUND) when there is none. */
bool repGotoRemoteWriter(VRAKCursor *cursor, PRESReturnCode_t *failReason, const MIGRtpsGuid *guid, const char *method,
                         VRAKWorker *worker) noexcept
{
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                          PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
    *failReason = PRES_RETURN_NOT_FOUND;
    return false;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsService_getRemoteReaderProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                              struct PRESPsRemoteReaderProperty *property, struct PRESPsWriter *writer,
                                              const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_OK;
    if (failReason == nullptr) failReason = &ignored;
    *failReason = PRES_RETURN_ERROR;
    if (writer != nullptr &&
        !PRESPsService_findCompatibleRemoteReaderMatch(service, failReason, guid, writer->guid.objectId, worker)) {
        return 0;
    }
    VRAKCursor *cursor =
        repStartCursor(service->remoteReaderCursor, PRES_PS_SERVICE_REMOTE_READER_TABLE, REP_READER_METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    PRESPsServiceRemoteReaderRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, &reason, guid)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, REP_READER_METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              "look up remote reader");
        *failReason = reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND || reason == VRAK_CURSOR_FAIL_REASON_NONE
                          ? PRES_RETURN_NOT_FOUND
                          : PRES_RETURN_ERROR;
        goto done;
    }
    if (writer != nullptr) {
        const PRESReturnCode_t waited = PRESPsWriter_waitForMatchedSubscriptionData(writer, &rw, cursor, worker);
        if (waited != PRES_RETURN_OK) {
            *failReason = waited;
            goto done;
        }
        /* The wait leaves the row open without the table's area: it is
         * opened again under that area for the copy. */
        VRAKCursor_finishReadWriteArea(cursor);
        rw = nullptr;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        /* As for a remote writer's row (below): the copy is made under the
         * table's area, which an assertion rewrites the row under. */
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_READER_TABLE);
        goto done;
    } else if ((rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason))) ==
               nullptr) {
        const bool removed = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
        PRESPsServiceCore_logParam(removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   PRES_PS_SERVICE_REMOTE_READER_TABLE);
        if (removed) *failReason = PRES_RETURN_NOT_FOUND;
        goto done;
    }
    ok = repCopyReaderRow(service, property, cursor, rw, worker) ? 1 : 0;
    if (ok) {
        *failReason = PRES_RETURN_OK;
    } else {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_READER_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "remote reader parameter (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)", guid->hostId,
                                   guid->appId, guid->instanceId, guid->objectId);
    }
done:
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    return ok;
}

void PRESPsService_returnRemoteReaderProperty(struct PRESPsService *service,
                                              struct PRESPsRemoteReaderProperty *property) noexcept
{
    repDeleteTypeObject(service, property->typeObject);
    if (property->storage != nullptr) ORXOsapiHeap_freeBufferAligned(property->storage);
    memset(property, 0, sizeof(*property));
}

int32_t PRESPsService_getRemoteWriterProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                              struct PRESPsRemoteWriterProperty *property, struct PRESPsReader *reader,
                                              const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_OK;
    if (failReason == nullptr) failReason = &ignored;
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor =
        repStartCursor(service->remoteWriterCursor, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, REP_WRITER_METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    int32_t sessions = 1;
    int32_t session = 0;
    PRESPsServiceRemoteWriterRW *rw = nullptr;
    if (!repGotoRemoteWriter(cursor, failReason, guid, REP_WRITER_METHOD, worker) ||
        !repSessionCount(&sessions, cursor, REP_WRITER_METHOD, worker)) {
        goto done;
    }
    /* The session lookup opens the match rows: the writer's area is closed
     * meanwhile. */
    if (reader != nullptr && !PRESPsService_findCompatibleRemoteWriterSession(
                                 service, &session, failReason, guid, reader->guid.objectId, sessions, worker)) {
        goto done;
    }
    *failReason = PRES_RETURN_ERROR;
    /* The row has no area of its own: an assertion rewrites its RO and RW
     * parts under the table's area, so the copy is made under it too. */
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        goto done;
    }
    rw = static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        goto done;
    }
    ok = repCopyWriterRow(service, property, cursor, rw, worker) ? 1 : 0;
    VRAKCursor_finishReadWriteArea(cursor);
    if (ok) {
        *failReason = PRES_RETURN_OK;
    } else {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REP_WRITER_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "remote writer parameter (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)", guid->hostId,
                                   guid->appId, guid->instanceId, guid->objectId);
    }
done:
    VRAKCursor_finish(cursor);
    return ok;
}

void PRESPsService_returnRemoteWriterProperty(struct PRESPsService *service,
                                              struct PRESPsRemoteWriterProperty *property) noexcept
{
    repDeleteTypeObject(service, property->typeObject);
    if (property->storage != nullptr) ORXOsapiHeap_freeBufferAligned(property->storage);
    memset(property, 0, sizeof(*property));
}

int32_t PRESPsService_remoteWriterIsAlive(struct PRESPsService *service, int32_t *alive, PRESReturnCode_t *failReason,
                                          const struct MIGRtpsGuid *localReaderGuid,
                                          const struct MIGRtpsGuid *remoteWriterGuid,
                                          struct VRAKWorker *worker) noexcept
{
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor =
        repStartCursor(service->remoteWriterCursor, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, REP_ALIVE_METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t sessions = 1;
    const bool found = repGotoRemoteWriter(cursor, failReason, remoteWriterGuid, REP_ALIVE_METHOD, worker) &&
                       repSessionCount(&sessions, cursor, REP_ALIVE_METHOD, worker);
    VRAKCursor_finish(cursor);
    if (!found) return 0;
    return PRESPsService_remoteWriterIsAliveInSessions(service, alive, failReason, localReaderGuid, remoteWriterGuid,
                                                       sessions, worker);
}
