/* What the group, local endpoint and lookup files share: the per-worker
 * cursor handles each operation uses (so that operations running inside
 * one another never share a cursor), a cursor that finishes itself, and
 * the row of a handle. */
#ifndef pres_psService_PsServiceEntity_impl_h
#define pres_psService_PsServiceEntity_impl_h

#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsService_impl.h"
#include "osapi/context/ActivityContext.h"
#include "pres/participant/Participant.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

/* Cursor handles by table. Handle 0 of every table belongs to the service
 * core's walks and the endpoint operations. */
enum EntityCursorHandle : int32_t {
    /* group tables */
    GROUP_HANDLE_OPERATION = 1, /* create, enable, destroy, listeners */
    GROUP_HANDLE_ENDPOINT = 2,  /* the group row while an endpoint is worked on */
    GROUP_HANDLE_ITERATOR = 3,  /* getIterator, lookups */
    /* endpoint tables */
    ENDPOINT_HANDLE_OPERATION = 1,  /* create, enable, destroy */
    ENDPOINT_HANDLE_ITERATOR = 2,   /* local endpoint iterators, find by object id */
    ENDPOINT_HANDLE_LOOKUP = 3,     /* lookupEntity (also inside creation), group lookups */
    ENDPOINT_HANDLE_GROUP_WALK = 4, /* setGroupListener, destroy all in group */
    /* writer table: a write made while handle 0 holds another writer's
     * row on the same thread (PsWriter_impl.h, writeCursor) */
    ENDPOINT_HANDLE_NESTED_WRITE = 5
};

/* A started cursor that is finished when it goes out of scope (after its
 * RW area, when one is open). */
class ScopedCursor {
public:
    ScopedCursor() = default;
    ScopedCursor(const ScopedCursor &) = delete;
    ScopedCursor &operator=(const ScopedCursor &) = delete;
    ~ScopedCursor() { reset(); }

    /* Starts the worker's cursor of (table, handle), locking the table when
     * asked; false (logged under method) on failure. */
    bool start(PRESPsService *service, int32_t table, int32_t handle, bool lockTable, const char *method,
               VRAKWorker *worker) noexcept
    {
        cursor = startServiceCursor(service, table, handle, lockTable, method, worker);
        return cursor != nullptr;
    }
    void *open() noexcept
    {
        rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
        return rw;
    }
    void close() noexcept
    {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        rw = nullptr;
    }
    void reset() noexcept
    {
        close();
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        cursor = nullptr;
    }

    VRAKCursor *cursor = nullptr;
    void *rw = nullptr;
};

/* Stores value in *failReason when the caller asked for it. */
inline void setReason(PRESReturnCode_t *failReason, PRESReturnCode_t value) noexcept
{
    if (failReason != nullptr) *failReason = value;
}

inline bool isDestroyedState(int32_t state) noexcept { return state == 2 || state == PRES_PS_ENTITY_STATE_DESTROYED; }

inline int32_t groupTableOfKind(int32_t kind) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? PRES_PS_SERVICE_TABLE_WRITER_GROUP
                                                : PRES_PS_SERVICE_TABLE_READER_GROUP;
}

inline int32_t endpointTableOfClass(int32_t endpointClass) noexcept
{
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER ? PRES_PS_SERVICE_TABLE_WRITER : PRES_PS_SERVICE_TABLE_READER;
}

/* The endpoint record's handle (writer or reader RW). */
inline void *endpointOfRow(int32_t endpointClass, void *rw) noexcept
{
    if (rw == nullptr) return nullptr;
    return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER
               ? static_cast<void *>(static_cast<PRESPsServiceWriterRW *>(rw)->entity)
               : static_cast<void *>(static_cast<PRESPsServiceReaderRW *>(rw)->entity);
}

/* State and GUID of an endpoint or group handle of the class/kind. */
int32_t endpointState(int32_t endpointClass, const void *endpoint) noexcept;
const MIGRtpsGuid *endpointGuid(int32_t endpointClass, const void *endpoint) noexcept;
const VRAKWeakReference *endpointRef(int32_t endpointClass, const void *endpoint) noexcept;
const MIGRtpsGuid *groupGuid(int32_t kind, const void *group) noexcept;
const VRAKWeakReference *groupRef(int32_t kind, const void *group) noexcept;
int32_t groupState(int32_t kind, const void *group) noexcept;
void *groupOfEndpoint(int32_t endpointClass, const void *endpoint) noexcept;

/* The activity-context entries of an endpoint's destruction
 * ("%g{Domain=%d}" and "DESTROY LOCAL DW" / "DESTROY LOCAL DR"), pushed
 * for the object's life. */
class DestroyActivity {
public:
    DestroyActivity(const PRESParticipant *participant, const MIGRtpsGuid &guid, bool writer) noexcept : guid_(guid)
    {
        static const char *const ENTITY = "%g{Domain=%d}";
        static const char *const ACTION = "DESTROY %s";
        int32_t index = 0;
        const int32_t domainId = participant != nullptr ? participant->property.domainId : 0;
        entries_[0] = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, ENTITY, params_[0]};
        if (!ORXOsapiActivityContext_getParamList(params_[0], &index, 4, ENTITY, &guid_, domainId)) {
            entries_[0].kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        index = 0;
        entries_[1] = {ORX_OSAPI_ACTIVITY_KIND_FORMATTED, ACTION, params_[1]};
        if (!ORXOsapiActivityContext_getParamList(params_[1], &index, 4, ACTION, writer ? "LOCAL DW" : "LOCAL DR")) {
            entries_[1].kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&entries_[0]);
        ORXOsapiActivityContext_enter(&entries_[1]);
    }
    ~DestroyActivity()
    {
        ORXOsapiActivityContext_leave();
        ORXOsapiActivityContext_leave();
    }
    DestroyActivity(const DestroyActivity &) = delete;
    DestroyActivity &operator=(const DestroyActivity &) = delete;

private:
    MIGRtpsGuid guid_;
    uint64_t params_[2][4];
    ORXOsapiActivityContextResource entries_[2];
};

/* The creator's finalize hook of an entity kind
 * (PRES_PS_ENTITY_FINALIZE_HOOK_*), when the service has hooks, that one
 * is set and the entity has a user object. */
inline void callEntityFinalizeHook(const PRESPsService *service, int32_t which, void *userObject,
                                   VRAKWorker *worker) noexcept
{
    const auto *hooks =
        static_cast<const PRESPsServiceEntityFinalizeHooks *>(service->core.entityFinalizationCallbacks);
    if (hooks == nullptr || userObject == nullptr) return;
    const PRESPsServiceEntityFinalizeHook &hook = hooks->hooks[which];
    if (hook.function != nullptr) hook.function(hook.data, userObject, worker);
}

/* Removes the endpoint row's "topicWriter" / "topicReader" rows, one per
 * topic name of the row (names; none: the name of the topic, a row made
 * without a property), none found not being an error; false on failure
 * (PsServiceLocalEndpoint.cpp). */
bool removeTopicEndpointRow(PRESPsService *service, int32_t endpointClass, const VRAKWeakReference *topic,
                            const VRAKWeakReference *names, int32_t nameCount, const VRAKWeakReference *endpoint,
                            VRAKWorker *worker) noexcept;

/* PRESPsService_destroyLocalEndpoint with destroyingGroup handed to the
 * destroy step (PsServiceLocalEndpoint.cpp). */
int32_t destroyLocalEndpoint(PRESPsService *service, PRESReturnCode_t *failReason, void *endpoint,
                             int32_t destroyingGroup, VRAKWorker *worker) noexcept;

/* The endpoint class of a group kind's endpoints. */
inline int32_t classOfGroupKind(int32_t kind) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? PRES_PS_ENDPOINT_CLASS_WRITER : PRES_PS_ENDPOINT_CLASS_READER;
}

/* Calls fn(cursor, endpoint) on every endpoint row of the group whose handle
 * is live, with the row's RW area open, through the cursor handle given;
 * stops at the first false. False when fn stopped the walk or the table
 * could not be walked (logged under method). */
template <typename Fn>
bool forEachEndpointOfGroup(PRESPsService *service, int32_t kind, uint32_t groupObjectId, int32_t cursorHandle,
                            const char *method, VRAKWorker *worker, Fn fn) noexcept
{
    const int32_t endpointClass = classOfGroupKind(kind);
    const int32_t table = endpointTableOfClass(endpointClass);
    ScopedCursor c;
    if (!c.start(service, table, cursorHandle, false, method, worker)) return false;
    const PRESPsServiceWriterKey first = {groupObjectId, 0};
    for (bool more = VRAKCursor_gotoKeyLargerOrEqual(c.cursor, nullptr, &first) != 0; more;
         more = VRAKCursor_gotoNextFnc(c.cursor) != 0) {
        const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr || key->groupObjectId != groupObjectId) break;
        if (c.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return false;
        }
        void *endpoint = endpointOfRow(endpointClass, c.rw);
        const bool live = endpoint != nullptr && !isDestroyedState(endpointState(endpointClass, endpoint));
        const bool ok = !live || fn(c, endpoint);
        c.close();
        if (!ok) return false;
    }
    return true;
}

} // namespace zeph::pres::detail

#endif /* pres_psService_PsServiceEntity_impl_h */
