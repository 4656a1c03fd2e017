/* Walks and lookups over the service's groups and local endpoints, and the
 * choice of new object ids.
 *
 * Every walk reads one record at a time through its RW area (the record's
 * area is held only while the area is open). The endpoint iterators hold
 * their table locked from creation to VRAKCursor_finish; the group iterator
 * relies on the caller holding the service's area (lockAllGroups). The
 * lookups take no table lock.
 *
 * Records of destroyed endpoints (state 2 or 3) may still be in a table
 * while their destruction runs: every walk skips them and goes on, so that
 * a null result only ever means the end of the table or a failure.
 */
#include <string.h>

#include "pres/participant/ContentFilteredGroup.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {

int32_t endpointState(int32_t endpointClass, const void *endpoint) noexcept
{
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER ? static_cast<const PRESPsWriter *>(endpoint)->state
                                                          : static_cast<const PRESPsReader *>(endpoint)->state;
}

const MIGRtpsGuid *endpointGuid(int32_t endpointClass, const void *endpoint) noexcept
{
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER ? &static_cast<const PRESPsWriter *>(endpoint)->guid
                                                          : &static_cast<const PRESPsReader *>(endpoint)->guid;
}

const VRAKWeakReference *endpointRef(int32_t endpointClass, const void *endpoint) noexcept
{
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER ? &static_cast<const PRESPsWriter *>(endpoint)->writerRef
                                                          : &static_cast<const PRESPsReader *>(endpoint)->readerRef;
}

void *groupOfEndpoint(int32_t endpointClass, const void *endpoint) noexcept
{
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER
               ? static_cast<void *>(static_cast<const PRESPsWriter *>(endpoint)->group)
               : static_cast<void *>(static_cast<const PRESPsReader *>(endpoint)->group);
}

const MIGRtpsGuid *groupGuid(int32_t kind, const void *group) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? &static_cast<const PRESPsWriterGroup *>(group)->guid
                                                : &static_cast<const PRESPsReaderGroup *>(group)->guid;
}

const VRAKWeakReference *groupRef(int32_t kind, const void *group) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? &static_cast<const PRESPsWriterGroup *>(group)->groupRef
                                                : &static_cast<const PRESPsReaderGroup *>(group)->groupRef;
}

int32_t groupState(int32_t kind, const void *group) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? static_cast<const PRESPsWriterGroup *>(group)->state
                                                : static_cast<const PRESPsReaderGroup *>(group)->state;
}

} // namespace zeph::pres::detail

namespace {

bool sameGuid(const MIGRtpsGuid *a, const MIGRtpsGuid *b) noexcept { return memcmp(a, b, sizeof(*a)) == 0; }

/* ---- Endpoint iterators ------------------------------------------------------------------- */

struct IteratorNames {
    const char *make;
    const char *next;
    int32_t table;
    int32_t endpointClass;
};
const IteratorNames READER_ITERATOR = {"PRESPsService_getLocalReaderIterator",
                                       "PRESLocalReaderIterator_getNextLocalReader", PRES_PS_SERVICE_TABLE_READER,
                                       PRES_PS_ENDPOINT_CLASS_READER};
const IteratorNames WRITER_ITERATOR = {"PRESPsService_getLocalWriterIterator",
                                       "PRESLocalWriterIterator_getNextLocalWriter", PRES_PS_SERVICE_TABLE_WRITER,
                                       PRES_PS_ENDPOINT_CLASS_WRITER};

VRAKCursor *makeEndpointIterator(PRESPsService *service, PRESReturnCode_t *failReason, const IteratorNames &names,
                                 VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    VRAKCursor *cursor = startServiceCursor(service, names.table, ENDPOINT_HANDLE_ITERATOR, true, names.make, worker);
    if (cursor == nullptr) return nullptr;
    VRAKCursor_gotoTopFnc(cursor);
    setReason(failReason, PRES_RETURN_OK);
    return cursor;
}

/* The flags of the endpoint the cursor's open RW area belongs to. */
void readEndpointFlags(VRAKCursor *cursor, const IteratorNames &names, const void *rw, int32_t *anonymous,
                       int32_t *reliable, VRAKWorker *worker) noexcept
{
    if (anonymous != nullptr) {
        const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, names.next, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "ro area: %s", PS_SERVICE_TABLE_NAMES[names.table]);
            return;
        }
        *anonymous = static_cast<int32_t>(ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS);
    }
    if (reliable != nullptr) {
        const int32_t kind = names.endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER
                                 ? static_cast<const PRESPsServiceWriterRW *>(rw)->reliabilityKind
                                 : static_cast<const PRESPsServiceReaderRW *>(rw)->reliabilityKind;
        *reliable = kind == PRES_PS_RELIABILITY_RELIABLE ? 1 : 0;
    }
}

/* The next live endpoint after the cursor's position, or null at the end
 * (fail reason OK) or on failure. */
void *nextLiveEndpoint(VRAKCursor *cursor, PRESReturnCode_t *failReason, int32_t *anonymous, int32_t *reliable,
                       const IteratorNames &names, VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    if (anonymous != nullptr) *anonymous = 0;
    if (reliable != nullptr) *reliable = 0;
    while (VRAKCursor_gotoNextFnc(cursor)) {
        void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
        if (rw == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, names.next,
                                       ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "\"%s\" table\n",
                                       PS_SERVICE_TABLE_NAMES[names.table]);
            return nullptr;
        }
        void *endpoint = endpointOfRow(names.endpointClass, rw);
        if (endpoint == nullptr || isDestroyedState(endpointState(names.endpointClass, endpoint))) {
            VRAKCursor_finishReadWriteArea(cursor);
            continue;
        }
        readEndpointFlags(cursor, names, rw, anonymous, reliable, worker);
        VRAKCursor_finishReadWriteArea(cursor);
        setReason(failReason, PRES_RETURN_OK);
        return endpoint;
    }
    setReason(failReason, PRES_RETURN_OK);
    return nullptr;
}

void *findByObjectId(PRESPsService *service, uint32_t objectId, const IteratorNames &names, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = makeEndpointIterator(service, nullptr, names, worker);
    if (cursor == nullptr) return nullptr;
    void *found = nullptr;
    for (;;) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        void *endpoint = nextLiveEndpoint(cursor, &reason, nullptr, nullptr, names, worker);
        if (endpoint == nullptr) break;
        if (endpointGuid(names.endpointClass, endpoint)->objectId == objectId) {
            found = endpoint;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return found;
}

/* ---- Lookups -------------------------------------------------------------------------------- */

const char *const LOOKUP_ENTITY = "PRESPsService_lookupEntity";
const char *const LOOKUP_FROM_GROUP = "PRESPsService_lookupEndpointFromGroup";
const char *const LOOKUP_BY_GUID_FROM_GROUP = "PRESPsService_lookupEndpointByGuidFromGroup";

/* The live endpoint of the open RW area when it has guid. */
void *liveEndpointWithGuid(int32_t endpointClass, void *rw, const MIGRtpsGuid *guid) noexcept
{
    void *endpoint = endpointOfRow(endpointClass, rw);
    if (endpoint == nullptr || isDestroyedState(endpointState(endpointClass, endpoint))) return nullptr;
    return sameGuid(endpointGuid(endpointClass, endpoint), guid) ? endpoint : nullptr;
}

/* The endpoint key begins with the group's object id, which the GUID does
 * not carry: the whole table is walked. */
void *lookupEndpointByGuid(PRESPsService *service, int32_t endpointClass, const MIGRtpsGuid *guid,
                           VRAKWorker *worker) noexcept
{
    const int32_t table = endpointTableOfClass(endpointClass);
    ScopedCursor c;
    if (!c.start(service, table, ENDPOINT_HANDLE_LOOKUP, false, LOOKUP_ENTITY, worker)) return nullptr;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LOOKUP_ENTITY, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return nullptr;
        }
        if (key->objectId != guid->objectId) continue;
        if (c.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LOOKUP_ENTITY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return nullptr;
        }
        void *found = liveEndpointWithGuid(endpointClass, c.rw, guid);
        c.close();
        if (found != nullptr) return found;
    }
    return nullptr;
}

void *lookupGroupByGuid(PRESPsService *service, int32_t kind, const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    const int32_t table = groupTableOfKind(kind);
    ScopedCursor c;
    if (!c.start(service, table, GROUP_HANDLE_ITERATOR, false, LOOKUP_ENTITY, worker)) return nullptr;
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &guid->objectId)) return nullptr;
    if (c.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LOOKUP_ENTITY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return nullptr;
    }
    /* Both group RW records begin with the handle pointer. */
    void *group = *static_cast<void **>(c.rw);
    return group != nullptr && sameGuid(groupGuid(kind, group), guid) ? group : nullptr;
}

/* Classifies a group handle; 0 (FATAL precondition logged) when neither. */
int32_t classifyGroup(const void *group, const char *method, VRAKWorker *worker) noexcept
{
    /* Both handles begin with the state, then the GUID. */
    const int32_t kind =
        group != nullptr
            ? PRESPsService_groupKindOfObjectId(static_cast<const PRESPsWriterGroup *>(group)->guid.objectId)
            : 0;
    if (kind == 0) PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return kind;
}

/* A reader of the group without a content filter on topic, or a writer
 * of the group on topic. */
void *endpointOfGroupOnTopic(PRESPsService *service, int32_t kind, uint32_t groupObjectId,
                             const VRAKWeakReference *topic, VRAKWorker *worker) noexcept
{
    const int32_t endpointClass = classOfGroupKind(kind);
    void *found = nullptr;
    (void)forEachEndpointOfGroup(
        service, kind, groupObjectId, ENDPOINT_HANDLE_LOOKUP, LOOKUP_FROM_GROUP, worker,
        [&](ScopedCursor &, void *endpoint) {
            const VRAKWeakReference *ref = endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER
                                               ? &static_cast<PRESPsWriter *>(endpoint)->topicRef
                                               : &static_cast<PRESPsReader *>(endpoint)->topicRef;
            if (ref->manager != topic->manager || ref->slot != topic->slot || ref->generation != topic->generation) {
                return true;
            }
            found = endpoint;
            return false;
        });
    return found;
}

/* The content-filtered topic's reader when it belongs to group. */
void *filteredReaderOfGroup(PRESPsService *service, const void *group, const char *topicName, int32_t *related,
                            VRAKWorker *worker) noexcept
{
    *related = 0;
    PRESContentFilteredReader *reader =
        PRESContentFilteredTopic_lookupDataReader(service->core.participant, topicName, related, worker);
    if (reader == nullptr) return nullptr;
    /* The readers the service attaches to content-filtered topics are its
     * reader handles. */
    auto *handle = reinterpret_cast<PRESPsReader *>(reader);
    return handle->group == group ? handle : nullptr;
}

} // namespace

/* ---- Exported --------------------------------------------------------------------------------- */

int32_t PRESPsService_endpointClassOfObjectId(uint32_t objectId) noexcept
{
    switch (objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 2:
    case 3:
    case 12: return PRES_PS_ENDPOINT_CLASS_WRITER;
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: return PRES_PS_ENDPOINT_CLASS_READER;
    default: return 0;
    }
}

int32_t PRESPsService_groupKindOfObjectId(uint32_t objectId) noexcept
{
    const uint32_t b = objectId & 0xFFu;
    if ((b & 0x0Fu) == 8) return PRES_PS_GROUP_KIND_PUBLISHER;
    if ((b & 0x0Fu) == 9 || b == 0x3E) return PRES_PS_GROUP_KIND_SUBSCRIBER;
    return 0;
}

int32_t PRESPsService_isUserEntity(uint32_t objectId) noexcept
{
    const uint32_t b = objectId & 0xFFu;
    return (b & 0xC0u) == 0 && !(b >= 60 && b <= 63) && b != 114 && b != 115 ? 1 : 0;
}

int32_t PRESPsService_lockAllGroups(struct PRESPsService *service, int32_t *reason, struct VRAKWorker *worker) noexcept
{
    return VRAKWorker_enterExclusiveArea(worker, reason, service->core.serviceExclusiveArea);
}

int32_t PRESPsService_unlockAllGroups(struct PRESPsService *service, int32_t *reason,
                                      struct VRAKWorker *worker) noexcept
{
    return VRAKWorker_leaveExclusiveArea(worker, reason, service->core.serviceExclusiveArea);
}

struct VRAKCursor *PRESPsService_getIterator(struct PRESPsService *service, PRESReturnCode_t *failReason, int32_t kind,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getIterator";
    setReason(failReason, PRES_RETURN_ERROR);
    if (kind != PRES_PS_GROUP_KIND_SUBSCRIBER && kind != PRES_PS_GROUP_KIND_PUBLISHER) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    VRAKCursor *cursor =
        startServiceCursor(service, groupTableOfKind(kind), GROUP_HANDLE_ITERATOR, false, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    VRAKCursor_gotoTopFnc(cursor);
    setReason(failReason, PRES_RETURN_OK);
    return cursor;
}

void *PRESPsService_getNextGroup(struct PRESPsService *, PRESReturnCode_t *failReason, struct VRAKCursor *cursor,
                                 uint8_t kindByte, struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || PRESPsService_kindByteOfObjectId(*key) != kindByte) continue;
        void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
        if (rw == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsService_getNextGroup",
                                       ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "\"%s\" table\n",
                                       PRESPsService_groupKindOfObjectId(*key) == PRES_PS_GROUP_KIND_PUBLISHER
                                           ? PRES_PS_SERVICE_WRITER_GROUP_TABLE
                                           : PRES_PS_SERVICE_READER_GROUP_TABLE);
            return nullptr;
        }
        void *group = *static_cast<void **>(rw);
        VRAKCursor_finishReadWriteArea(cursor);
        setReason(failReason, PRES_RETURN_OK);
        return group;
    }
    setReason(failReason, PRES_RETURN_OK);
    return nullptr;
}

struct VRAKCursor *PRESPsService_getLocalReaderIterator(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        struct VRAKWorker *worker) noexcept
{
    return makeEndpointIterator(service, failReason, READER_ITERATOR, worker);
}

struct VRAKCursor *PRESPsService_getLocalWriterIterator(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        struct VRAKWorker *worker) noexcept
{
    return makeEndpointIterator(service, failReason, WRITER_ITERATOR, worker);
}

struct PRESPsReader *PRESLocalReaderIterator_getNextLocalReader(struct VRAKCursor *cursor, PRESReturnCode_t *failReason,
                                                                int32_t *anonymous, int32_t *reliable,
                                                                struct VRAKWorker *worker) noexcept
{
    return static_cast<PRESPsReader *>(
        nextLiveEndpoint(cursor, failReason, anonymous, reliable, READER_ITERATOR, worker));
}

struct PRESPsWriter *PRESLocalWriterIterator_getNextLocalWriter(struct VRAKCursor *cursor, PRESReturnCode_t *failReason,
                                                                int32_t *anonymous, int32_t *reliable,
                                                                struct VRAKWorker *worker) noexcept
{
    return static_cast<PRESPsWriter *>(
        nextLiveEndpoint(cursor, failReason, anonymous, reliable, WRITER_ITERATOR, worker));
}

struct PRESPsReader *PRESPsService_findLocalReaderByObjectId(struct PRESPsService *service, uint32_t objectId,
                                                             struct VRAKWorker *worker) noexcept
{
    return static_cast<PRESPsReader *>(findByObjectId(service, objectId, READER_ITERATOR, worker));
}

struct PRESPsWriter *PRESPsService_findLocalWriterByObjectId(struct PRESPsService *service, uint32_t objectId,
                                                             struct VRAKWorker *worker) noexcept
{
    return static_cast<PRESPsWriter *>(findByObjectId(service, objectId, WRITER_ITERATOR, worker));
}

void *PRESPsService_lookupEntity(struct PRESPsService *service, int32_t *, const struct MIGRtpsGuid *guid,
                                 struct VRAKWorker *worker) noexcept
{
    const int32_t endpointClass = PRESPsService_endpointClassOfObjectId(guid->objectId);
    if (endpointClass != 0) return lookupEndpointByGuid(service, endpointClass, guid, worker);
    const uint32_t b = guid->objectId & 0xFFu;
    const bool groupByte = b == 0x08 || b == 0x09 || b == 0x3E || b == 0x48 || b == 0x49 || b == 0x88 || b == 0x89 ||
                           b == 0xC8 || b == 0xC9;
    if (!groupByte) return nullptr;
    return lookupGroupByGuid(service, PRESPsService_groupKindOfObjectId(guid->objectId), guid, worker);
}

void *PRESPsService_lookupEndpointFromGroup(struct PRESPsService *service, void *group, const char *topicName,
                                            struct VRAKWorker *worker) noexcept
{
    const int32_t kind = classifyGroup(group, LOOKUP_FROM_GROUP, worker);
    if (kind == 0 || topicName == nullptr) return nullptr;
    int32_t related = 0;
    void *filtered = nullptr;
    if (kind == PRES_PS_GROUP_KIND_SUBSCRIBER) {
        filtered = filteredReaderOfGroup(service, group, topicName, &related, worker);
        if (filtered != nullptr && related == 0) return filtered;
    }
    VRAKWeakReference topic = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (PRESParticipant_lookupTopicOrLocalTopicWR(service->core.participant, &topic, topicName, worker) == nullptr) {
        return filtered;
    }
    void *endpoint = endpointOfGroupOnTopic(service, kind, groupGuid(kind, group)->objectId, &topic, worker);
    return endpoint != nullptr ? endpoint : filtered;
}

void *PRESPsService_lookupEndpointByGuidFromGroup(struct PRESPsService *service, void *group,
                                                  const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    const int32_t kind = classifyGroup(group, LOOKUP_BY_GUID_FROM_GROUP, worker);
    if (kind == 0) return nullptr;
    const int32_t endpointClass = classOfGroupKind(kind);
    const int32_t table = endpointTableOfClass(endpointClass);
    ScopedCursor c;
    if (!c.start(service, table, ENDPOINT_HANDLE_LOOKUP, false, LOOKUP_BY_GUID_FROM_GROUP, worker)) return nullptr;
    const PRESPsServiceWriterKey key = {groupGuid(kind, group)->objectId, guid->objectId};
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) return nullptr;
    if (c.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LOOKUP_BY_GUID_FROM_GROUP, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return nullptr;
    }
    return liveEndpointWithGuid(endpointClass, c.rw, guid);
}

/* ---- Object ids ------------------------------------------------------------------------------- */

namespace {

/* The kinds with a counter, in counter order; the last nine (groups) use
 * 16-bit keys. */
const uint8_t KEYED_KINDS[PRES_UNIQUE_OBJECT_KEY_KIND_COUNT] = {
    0x02, 0x03, 0x04, 0x07, 0x42, 0x43, 0x44, 0x47, 0x82, 0x83, 0x84, 0x87, 0xC2, 0xC3,
    0xC4, 0xC7, 0x3C, 0x3D, 0x08, 0x09, 0x3E, 0x48, 0x49, 0x88, 0x89, 0xC8, 0xC9,
};
const int32_t FIRST_GROUP_KIND_INDEX = 18;

int32_t counterIndexOf(uint32_t kindByte) noexcept
{
    for (int32_t i = 0; i < PRES_UNIQUE_OBJECT_KEY_KIND_COUNT; ++i) {
        if (KEYED_KINDS[i] == kindByte) return i;
    }
    return -1;
}

bool keyIsFree(PRESPsService *service, uint32_t key, uint32_t kindByte, const MIGRtpsGuidPrefix *prefix,
               VRAKWorker *worker) noexcept
{
    if (service == nullptr || worker == nullptr || prefix == nullptr) return false;
    const MIGRtpsGuid guid = {prefix->hostId, prefix->appId, prefix->instanceId, (key << 8) | kindByte};
    return PRESPsService_lookupEntity(service, nullptr, &guid, worker) == nullptr;
}

} // namespace

uint32_t PRESPsService_getUniqueObjectId(struct PRESPsService *service, uint32_t kindByte, int32_t channelMax,
                                         const struct MIGRtpsGuidPrefix *prefix,
                                         struct PRESUniqueObjectKeyGenerator *generator,
                                         struct VRAKWorker *worker) noexcept
{
    const int32_t index = counterIndexOf(kindByte);
    if (index < 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_getUniqueObjectId", ORX_LOG_ANY_FAILURE_s,
                              "objectSuffix");
        return 0;
    }
    const bool group = index >= FIRST_GROUP_KIND_INDEX;
    const uint32_t limit = group ? 0xFFFFu : 0xFFFFFFu;
    const bool block = kindByte == 0x02 || kindByte == 0x03 || kindByte == 0x42 || kindByte == 0x43;
    const uint32_t step = !block ? 1u : channelMax > 0 ? static_cast<uint32_t>(channelMax) + 1u : 2u;
    const uint32_t base = group ? 1u : generator->initialObjectId;
    uint32_t &counter = generator->nextKey[index];
    uint32_t &wrapped = generator->keyState[index];
    const uint32_t start = counter;
    if (start == 0) return 0;
    /* Every candidate is tried at most once: the search ends when the
     * counter comes back to where it began. */
    for (uint32_t tries = 0; tries <= limit; ++tries) {
        uint32_t candidate = counter;
        if (step > 1 && counter + step > limit + 1) {
            candidate = base;
            wrapped = 1;
            counter = base;
        }
        counter += step;
        if (counter > limit) {
            counter = base;
            wrapped = 1;
        }
        if (!wrapped || keyIsFree(service, candidate, kindByte, prefix, worker)) return (candidate << 8) | kindByte;
        if (counter == start) break;
    }
    return 0;
}
