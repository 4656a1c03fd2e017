/* The manager's four tables and their operations: creation, the record
 * finalizers, the cookies, the copy of remote participant data, resuming
 * endpoint discovery and the reauthentication flag.
 *
 * Records: DISC_RemoteParticipants (DISCRemoteParticipantRW, which may
 * hold a copy of the participant data in buffers of the manager's builtin
 * data pool), DISC_RemoteWriters / DISC_RemoteReaders
 * (DISCRemoteEndpointRW) and DISC_Cookies (DISCCookieRW: four lists of
 * nodes of _cookieAssertedEntitiesPool). Every record's area is the
 * manager's _tableEa.
 *
 * Buffers go back to their pools when their owner lets them go: a removed
 * cookie's nodes at once, a remote participant's copy by whoever removes
 * the record, and whatever the records still hold at shutdown. The record
 * finalizers, run by the database's clean-up, only catch what is left.
 */
#include <string.h>

#include "disc/pluggable/PluginManagerTables_impl.h"
#include "pres/common/PoolSequence.h"
#include "vrak/database/Database.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {
namespace {

const char *const CREATE = "DISCPluginManager_new";
const char *const ASSERT_COOKIE = "DISCPluginManager_assertCookie";
const char *const ADD_TO_COOKIE = "DISCPluginManager_addToCookie";
const char *const REMOVE_COOKIE = "DISCPluginManager_removeCookie";
const char *const REMOVE_COOKIE_BY_VALUE = "DISCPluginManager_removeCookieByValue";
const char *const UPDATE_RW = "DISCPluginManager_updateRemoteParticipantRW";
const char *const RESUME = "DISCPluginManager_resumeEndpointDiscovery";
const char *const REAUTH = "DISCPluginManager_setRemoteParticipantIsReauthenticating";

#define PT_LOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), ##__VA_ARGS__)

void printNothing(const void *, const char *, int32_t) noexcept {}

int compareNothing(const void *, const void *) noexcept { return 0; }

int compareWeakReference(const void *a, const void *b) noexcept
{
    return VRAKWeakReference_compare(static_cast<const VRAKWeakReference *>(a),
                                     static_cast<const VRAKWeakReference *>(b));
}

int32_t hashGuid(const void *key, int32_t bucketCount) noexcept { return VRAKHash_hashSimpleInt(key, bucketCount); }

/* Cookie keys: by the handle's address, then by the handle's own order of
 * the values. The hash reads only the handle (the values' equality is the
 * plug-in's), so equal keys land in one bucket. */
int compareCookieKey(const void *a, const void *b) noexcept
{
    const auto *x = static_cast<const DISCCookieKey *>(a);
    const auto *y = static_cast<const DISCCookieKey *>(b);
    const uintptr_t px = reinterpret_cast<uintptr_t>(x->plugin);
    const uintptr_t py = reinterpret_cast<uintptr_t>(y->plugin);
    if (px != py) return px < py ? -1 : 1;
    const DISCPluginHandle *h = x->plugin;
    if (h == nullptr || h->_compareCookieValues == nullptr) return memcmp(x->value, y->value, DISC_COOKIE_VALUE_SIZE);
    return h->_compareCookieValues(h->_listenerRecord, h->_listenerStorage.bytes, x->value, y->value);
}

int32_t hashCookieKey(const void *key, int32_t bucketCount) noexcept
{
    const auto *k = static_cast<const DISCCookieKey *>(key);
    const uintptr_t address = reinterpret_cast<uintptr_t>(k->plugin) >> 3;
    return bucketCount > 0 ? (int32_t)(address % (uintptr_t)bucketCount) : 0;
}

void returnCookieNodes(DISCPluginManager *m, DISCCookieRW *rw) noexcept
{
    for (VRAKInlineList &list : rw->lists) {
        VRAKInlineListNode *node = nullptr;
        while ((node = VRAKInlineList_getFirst(&list)) != nullptr) {
            VRAKInlineList_removeNodeEA(&list, node);
            VRAKFastBufferPool_returnBuffer(m->_cookieAssertedEntitiesPool, node);
        }
    }
    (void)VRAKFastBufferPool_trimExcessAfterRemoval(m->_cookieAssertedEntitiesPool);
}

void finalizeCookieRecord(void *param, const void *, const void *, void *readWriteArea, VRAKWorker *) noexcept
{
    returnCookieNodes(static_cast<DISCPluginManager *>(param), static_cast<DISCCookieRW *>(readWriteArea));
}

void finalizeRemoteParticipantRecord(void *param, const void *, const void *, void *readWriteArea,
                                     VRAKWorker *) noexcept
{
    DISCPluginManager_releaseRemoteParticipantData(static_cast<DISCPluginManager *>(param),
                                                   static_cast<DISCRemoteParticipantRW *>(readWriteArea));
}

struct TableSpec {
    const char *name;
    int32_t keySize;
    VRAKOrderedDataTypeCompareFunction compareKey;
    VRAKOrderedDataTypePrintFunction printKey;
    VRAKHashFunction hash;
    bool hasReadOnly;
    int32_t readWriteSize;
    VRAKTableRecordFinalizeFunction finalize;
    const DISCPluginManagerTableProperty *property;
    int32_t tableIndex;
    DISCPluginManagerCursor cursors[2];
    int32_t cursorCount;
};

bool createTable(DISCPluginManager *m, const TableSpec &s, VRAKWorker *worker) noexcept
{
    VRAKOrderedDataType key, ro, rw;
    VRAKOrderedDataType_define(&key, s.keySize, 8, s.compareKey, s.printKey);
    VRAKOrderedDataType_define(&ro, (int32_t)sizeof(VRAKWeakReference), 8, compareWeakReference, printNothing);
    VRAKOrderedDataType_define(&rw, s.readWriteSize, 8, compareNothing, printNothing);
    const VRAKHashedSkiplistProperty hash = {s.hash, s.property->hashBucketCount};
    if (!VRAKDatabase_createTable(m->_database, &m->_tables[s.tableIndex], s.name, &key, s.hasReadOnly ? &ro : nullptr,
                                  &rw, s.property->hashBucketCount > 1 ? &hash : nullptr, m->_tableEa, nullptr, nullptr,
                                  s.finalize, s.finalize != nullptr ? m : nullptr, &s.property->growth, nullptr,
                                  worker)) {
        PT_LOG(ORX_LOG_BIT_ERROR, CREATE, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, s.name);
        return false;
    }
    for (int32_t i = 0; i < s.cursorCount; ++i) {
        m->_cursors[s.cursors[i]] = VRAKDatabase_createCursorPerWorker(m->_database, &m->_tables[s.tableIndex]);
        if (m->_cursors[s.cursors[i]] == nullptr) {
            PT_LOG(ORX_LOG_BIT_ERROR, CREATE, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            /* The shutdown removes a table through its cursors: a table
             * left without them is removed here, and its cursors go. */
            for (int32_t j = 0; j < i; ++j) {
                VRAKDatabase_destroyCursorPerWorker(m->_database, m->_cursors[s.cursors[j]], worker);
                m->_cursors[s.cursors[j]] = nullptr;
            }
            (void)VRAKDatabase_removeTable(m->_database, &m->_tables[s.tableIndex], worker);
            return false;
        }
    }
    return true;
}

/* A started cursor of the registration (logged with the table name);
 * null on failure. */
VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, const char *method,
                        VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PT_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    return cursor;
}

/* A started cursor with its table locked; null (logged) on failure. */
VRAKCursor *startLocked(VRAKCursorPerWorker *perWorker, const char *table, const char *method,
                        VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(perWorker, table, method, worker);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PT_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

void logModifyFailure(int32_t failReason, const char *table, const char *method) noexcept
{
    const uint32_t level = failReason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR;
    DISCLog_paramMsg(level, DISC_SUBMODULE_MASK_PLUGGABLE, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                     "in \"%s\" table", table);
}

bool ownsCookie(const DISCCookieHandle *cookie, const DISCPluginHandle *plugin, const char *method) noexcept
{
    if (cookie != nullptr && cookie->_plugin == plugin && plugin != nullptr) return true;
    PT_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
    return false;
}

/* Empties the cookie the cursor is on and removes its record; the table is
 * locked. */
bool emptyAndRemoveCookie(DISCPluginManager *m, VRAKCursor *cursor, const char *method) noexcept
{
    int32_t failReason = 0;
    auto *rw = static_cast<DISCCookieRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &failReason));
    if (rw != nullptr) {
        returnCookieNodes(m, rw);
        VRAKCursor_finishReadWriteArea(cursor);
    } else if (failReason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
        return true;
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        PT_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, DISC_COOKIES_TABLE_NAME);
        return false;
    }
    return true;
}

void setReason(int32_t *failReason, int32_t value) noexcept
{
    if (failReason != nullptr) *failReason = value;
}

/* Takes a buffer from pool into *slot when it has none; false (logged
 * with what) when the pool has none. */
bool takeBuffer(VRAKFastBufferPool *pool, void **slot, const char *what) noexcept
{
    if (*slot != nullptr || pool == nullptr) return true;
    *slot = VRAKFastBufferPool_getBuffer(pool);
    if (*slot != nullptr) return true;
    PT_LOG(ORX_LOG_BIT_ERROR, UPDATE_RW, ORX_LOG_CREATION_FAILURE_s, what);
    return false;
}

/* The copy's parameter with its fixed buffers; false (logged) when a pool
 * is out of buffers (what was attached stays). */
bool attachParameterBuffers(DISCBuiltinTopicParticipantDataPool &pools, DISCBuiltinTopicParticipantData &copy) noexcept
{
    if (copy.parameter == nullptr) {
        copy.parameter = DISCBuiltinTopicParticipantDataPool_getParameter(&pools);
        if (copy.parameter == nullptr) {
            PT_LOG(ORX_LOG_BIT_ERROR, UPDATE_RW, ORX_LOG_CREATION_FAILURE_s, "parameter");
            return false;
        }
    }
    PRESParticipantParameter &p = *copy.parameter;
    if (pools.propertyPool != nullptr && p.property.value.maximum == 0 &&
        !PRESParticipant_initializePropertySequenceFromPool(
            (uint32_t)pools.propertyListMaximumLength,
            pools.propertyStringMaximumLength > 0 ? (uint32_t)pools.propertyStringMaximumLength : 0u, &p.property.value,
            pools.propertyPool)) {
        PT_LOG(ORX_LOG_BIT_ERROR, UPDATE_RW, ORX_LOG_CREATION_FAILURE_s, "property list");
        return false;
    }
    if (p.userData.buffer == nullptr && pools.userDataPool != nullptr) {
        if (!takeBuffer(pools.userDataPool, reinterpret_cast<void **>(&p.userData.buffer), "user data")) return false;
        p.userData.maximum = (uint32_t)pools.userDataMaximumLength;
    }
    if (p.transportInfo.items == nullptr && pools.transportInfoPool != nullptr) {
        if (!takeBuffer(pools.transportInfoPool, reinterpret_cast<void **>(&p.transportInfo.items), "user data")) {
            return false;
        }
        p.transportInfo.maximum = (uint32_t)pools.transportInfoListMaximumLength;
    }
    if (p.partition.buffer == nullptr && pools.partitionPool != nullptr) {
        if (!takeBuffer(pools.partitionPool, reinterpret_cast<void **>(&p.partition.buffer), "partition")) return false;
        p.partition.maximum = (uint32_t)pools.partitionMaximumLength;
    }
    return true;
}

/* Name and role name follow the source: a buffer when it has one, none
 * when it has none. */
bool matchNameBuffer(VRAKFastBufferPool *pool, char **slot, const char *source, const char *what) noexcept
{
    if (source != nullptr) return takeBuffer(pool, reinterpret_cast<void **>(slot), what);
    if (*slot != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, *slot);
    *slot = nullptr;
    return true;
}

} // namespace
} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCPluginManager_createTables(struct DISCPluginManager *manager, struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = manager;
    /* Remote participants, writers and readers share their key layout. */
    auto guidTable = [](const char *name, int32_t readWriteSize, VRAKTableRecordFinalizeFunction finalize,
                        const DISCPluginManagerTableProperty *property, int32_t index, DISCPluginManagerCursor first,
                        DISCPluginManagerCursor second, int32_t cursorCount) {
        return TableSpec{name,
                         (int32_t)sizeof(MIGRtpsGuid),
                         VRAKOrderedDataType_compareQuadUInt,
                         VRAKOrderedDataType_printQuadInt,
                         hashGuid,
                         true,
                         readWriteSize,
                         finalize,
                         property,
                         index,
                         {first, second},
                         cursorCount};
    };
    const TableSpec specs[] = {
        guidTable(DISC_REMOTE_PARTICIPANTS_TABLE_NAME, (int32_t)sizeof(DISCRemoteParticipantRW),
                  finalizeRemoteParticipantRecord, &m->_property.remoteParticipantTable, 0,
                  DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2, 2),
        guidTable(DISC_REMOTE_WRITERS_TABLE_NAME, (int32_t)sizeof(DISCRemoteEndpointRW), nullptr,
                  &m->_property.remoteWriterTable, 1, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER,
                  DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, 1),
        guidTable(DISC_REMOTE_READERS_TABLE_NAME, (int32_t)sizeof(DISCRemoteEndpointRW), nullptr,
                  &m->_property.remoteReaderTable, 2, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER,
                  DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, 1),
        TableSpec{DISC_COOKIES_TABLE_NAME,
                  (int32_t)sizeof(DISCCookieKey),
                  compareCookieKey,
                  printNothing,
                  hashCookieKey,
                  false,
                  (int32_t)sizeof(DISCCookieRW),
                  finalizeCookieRecord,
                  &m->_property.cookieTable,
                  3,
                  {DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE},
                  2},
    };
    for (const TableSpec &s : specs) {
        if (!createTable(m, s, worker)) return 0;
    }
    return 1;
}

void DISCPluginManager_releaseRemoteParticipantData(struct DISCPluginManager *manager,
                                                    struct DISCRemoteParticipantRW *rw) noexcept
{
    PRESParticipantParameter *parameter = rw->participantData.parameter;
    if (parameter == nullptr) return;
    /* The domain tag points into the property list: only the pointer goes. */
    parameter->domainTag = nullptr;
    DISCBuiltinTopicParticipantDataPool_returnParameter(&manager->_builtinDataPool, parameter);
    rw->participantData.parameter = nullptr;
}

void DISCPluginManager_releaseTableRecords(struct DISCPluginManager *manager, struct VRAKCursor *cursor,
                                           enum DISCPluginManagerCursor which, struct VRAKWorker *worker) noexcept
{
    (void)worker;
    for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        void *rw = VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr);
        if (rw == nullptr) continue;
        if (which == DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT) {
            DISCPluginManager_releaseRemoteParticipantData(manager, static_cast<DISCRemoteParticipantRW *>(rw));
        } else {
            returnCookieNodes(manager, static_cast<DISCCookieRW *>(rw));
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
}

int32_t DISCPluginManager_assertCookie(struct DISCPluginManager *manager, int32_t *failReason,
                                       struct DISCCookieHandle *cookie, struct VRAKCursorPerWorker *cursor,
                                       const struct DISCPluginHandle *plugin, const void *value,
                                       struct VRAKWorker *worker) noexcept
{
    setReason(failReason, 1);
    if (DISCPluginManager_isDisabled(manager)) {
        PT_LOG(ORX_LOG_BIT_WARNING, ASSERT_COOKIE, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return 0;
    }
    cookie->_plugin = plugin;
    DISCCookieKey key;
    memset(&key, 0, sizeof(key));
    key.plugin = plugin;
    memcpy(key.value, value, DISC_COOKIE_VALUE_SIZE);
    VRAKCursor *c = startLocked(cursor, DISC_COOKIES_TABLE_NAME, ASSERT_COOKIE, worker);
    if (c == nullptr) return 0;
    int32_t exists = 0;
    auto *rw = static_cast<DISCCookieRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        c, nullptr, &exists, &cookie->_cookie, &key, nullptr, manager->_tableEa));
    if (rw == nullptr) {
        PT_LOG(ORX_LOG_BIT_ERROR, ASSERT_COOKIE, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, DISC_COOKIES_TABLE_NAME);
        VRAKCursor_finish(c);
        return 0;
    }
    if (!exists) {
        for (VRAKInlineList &list : rw->lists) VRAKInlineList_init(&list);
    }
    VRAKCursor_finishReadWriteArea(c);
    VRAKCursor_finish(c);
    setReason(failReason, 0);
    return 1;
}

int32_t DISCPluginManager_addToCookie(struct DISCPluginManager *manager, int32_t *failReason,
                                      struct DISCCookieAssertedEntity **node, struct VRAKCursorPerWorker *cursor,
                                      const struct DISCPluginHandle *plugin, const struct DISCCookieHandle *cookie,
                                      int32_t list, const struct VRAKWeakReference *entity,
                                      struct VRAKWorker *worker) noexcept
{
    setReason(failReason, 1);
    if (node != nullptr) *node = nullptr;
    if (DISCPluginManager_isDisabled(manager)) {
        PT_LOG(ORX_LOG_BIT_WARNING, ADD_TO_COOKIE, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return 0;
    }
    if (!ownsCookie(cookie, plugin, ADD_TO_COOKIE)) return 0;
    if (list < 0 || list >= DISC_COOKIE_LIST_COUNT) {
        PT_LOG(ORX_LOG_BIT_ERROR, ADD_TO_COOKIE, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "list index");
        return 0;
    }
    auto *added =
        static_cast<DISCCookieAssertedEntity *>(VRAKFastBufferPool_getBuffer(manager->_cookieAssertedEntitiesPool));
    if (added == nullptr) {
        PT_LOG(ORX_LOG_BIT_ERROR, ADD_TO_COOKIE, ORX_LOG_CREATION_FAILURE_s, "assertedEntity");
        return 0;
    }
    memset(added, 0, sizeof(*added));
    added->entity = *entity;
    VRAKCursor *c = startCursor(cursor, DISC_COOKIES_TABLE_NAME, ADD_TO_COOKIE, worker);
    bool ok = false;
    if (c != nullptr && !VRAKCursor_gotoWeakReference(c, nullptr, &cookie->_cookie)) {
        PT_LOG(ORX_LOG_BIT_ERROR, ADD_TO_COOKIE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, DISC_COOKIES_TABLE_NAME);
    } else if (c != nullptr) {
        int32_t reason = 0;
        auto *rw = static_cast<DISCCookieRW *>(VRAKCursor_modifyReadWriteAreaSafe(c, &reason));
        if (rw == nullptr) {
            logModifyFailure(reason, DISC_COOKIES_TABLE_NAME, ADD_TO_COOKIE);
        } else {
            VRAKInlineList_addNodeToFrontEA(&rw->lists[list], &added->node);
            VRAKCursor_finishReadWriteArea(c);
            ok = true;
        }
    }
    if (c != nullptr) VRAKCursor_finish(c);
    if (!ok) {
        VRAKFastBufferPool_returnBuffer(manager->_cookieAssertedEntitiesPool, added);
        return 0;
    }
    if (node != nullptr) *node = added;
    setReason(failReason, 0);
    return 1;
}

int32_t DISCPluginManager_removeCookie(struct DISCPluginManager *manager, int32_t *failReason,
                                       struct VRAKCursorPerWorker *cursor, const struct DISCPluginHandle *plugin,
                                       const struct DISCCookieHandle *cookie, struct VRAKWorker *worker) noexcept
{
    setReason(failReason, 1);
    if (!ownsCookie(cookie, plugin, REMOVE_COOKIE)) return 0;
    VRAKCursor *c = startLocked(cursor, DISC_COOKIES_TABLE_NAME, REMOVE_COOKIE, worker);
    if (c == nullptr) return 0;
    bool ok = true;
    if (VRAKCursor_gotoWeakReference(c, nullptr, &cookie->_cookie)) {
        ok = emptyAndRemoveCookie(manager, c, REMOVE_COOKIE);
    }
    VRAKCursor_finish(c);
    if (ok) setReason(failReason, 0);
    return ok ? 1 : 0;
}

int32_t DISCPluginManager_removeCookieByValue(struct DISCPluginManager *manager, int32_t *failReason,
                                              struct VRAKCursorPerWorker *cursor, const struct DISCPluginHandle *plugin,
                                              const void *value, struct VRAKWorker *worker) noexcept
{
    setReason(failReason, 1);
    DISCCookieKey key;
    memset(&key, 0, sizeof(key));
    key.plugin = plugin;
    memcpy(key.value, value, DISC_COOKIE_VALUE_SIZE);
    VRAKCursor *c = startLocked(cursor, DISC_COOKIES_TABLE_NAME, REMOVE_COOKIE_BY_VALUE, worker);
    if (c == nullptr) return 0;
    bool ok = true;
    if (VRAKCursor_gotoKeyEqual(c, nullptr, &key)) ok = emptyAndRemoveCookie(manager, c, REMOVE_COOKIE_BY_VALUE);
    VRAKCursor_finish(c);
    if (ok) setReason(failReason, 0);
    return ok ? 1 : 0;
}

int32_t DISCPluginManager_updateRemoteParticipantRW(struct DISCPluginManager *manager,
                                                    struct DISCRemoteParticipantRW *rw,
                                                    const struct DISCBuiltinTopicParticipantData *remote) noexcept
{
    DISCBuiltinTopicParticipantDataPool &pools = manager->_builtinDataPool;
    DISCBuiltinTopicParticipantData &copy = rw->participantData;
    if (!attachParameterBuffers(pools, copy)) return 0;
    const PRESEntityNameQosPolicy *names = remote->parameter != nullptr ? &remote->parameter->entityName : nullptr;
    if (!matchNameBuffer(pools.participantNamePool, &copy.parameter->entityName.name,
                         names != nullptr ? names->name : nullptr, "participant name") ||
        !matchNameBuffer(pools.participantNamePool, &copy.parameter->entityName.roleName,
                         names != nullptr ? names->roleName : nullptr, "participant role name")) {
        return 0;
    }
    if (remote->parameter == nullptr || !DISCBuiltinTopicParticipantDataPlugin_copySample(&copy, remote)) {
        PT_LOG(ORX_LOG_BIT_ERROR, UPDATE_RW, ORX_LOG_ANY_FAILURE_s, "copy participant data");
        return 0;
    }
    copy.key = remote->key;
    return 1;
}

int32_t DISCPluginManager_resumeEndpointDiscovery(struct DISCPluginManager *manager, const struct MIGRtpsGuid *guid,
                                                  struct VRAKWorker *worker) noexcept
{
    if (DISCPluginManager_isDisabled(manager)) {
        PT_LOG(ORX_LOG_BIT_WARNING, RESUME, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return 0;
    }
    if (manager->_property.endpointDiscoveryEnabledAtStart) {
        PT_LOG(ORX_LOG_BIT_LOCAL, RESUME, ORX_LOG_ANY_s,
               "endpoint discovery is enabled for all the remote participants");
        return 1;
    }
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
    VRAKCursor *c = startLocked(manager->_cursors[DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT],
                                DISC_REMOTE_PARTICIPANTS_TABLE_NAME, RESUME, worker);
    if (c == nullptr) return 0;
    int32_t result = 0;
    DISCRemoteParticipantRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(c, nullptr, guid)) {
        PT_LOG(ORX_LOG_BIT_ERROR, RESUME, DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_PREVIOUSLY_ASSERTED_s,
               DISCPluginManager_guidText(text, guid));
    } else if ((rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(c, nullptr))) ==
               nullptr) {
        logModifyFailure(0, DISC_REMOTE_PARTICIPANTS_TABLE_NAME, RESUME);
    } else {
        if (rw->ignored) {
            PT_LOG(ORX_LOG_BIT_ERROR, RESUME, DISC_LOG_PLUGGABLE_IGNORED_BY_USER_s,
                   DISCPluginManager_guidText(text, guid));
        } else if (rw->endpointDiscoveryEnabled) {
            PT_LOG(ORX_LOG_BIT_LOCAL, RESUME, DISC_LOG_PLUGGABLE_ENDPOINT_DISCOVERY_ALREADY_ENABLED_s,
                   DISCPluginManager_guidText(text, guid));
            result = 1;
        } else {
            rw->endpointDiscoveryEnabled = 1;
            const DISCParticipantBootstrapInfo *bootstrap =
                rw->bootstrapInfo.words[0] != 0 ? &rw->bootstrapInfo : nullptr;
            for (int32_t i = 0; i < manager->_numPdpPlugins; ++i) {
                if (!rw->assertedByPdp[i]) continue;
                (void)DISCPluginManager_activateEdpListenersForRemoteParticipant(
                    manager, &manager->_pdpPlugins[i], rw, &rw->participantData, bootstrap, worker);
            }
            result = 1;
        }
        VRAKCursor_finishReadWriteArea(c);
    }
    VRAKCursor_finish(c);
    return result;
}

int32_t DISCPluginManager_setRemoteParticipantIsReauthenticating(struct DISCPluginManager *manager, int32_t *failReason,
                                                                 int32_t *previous, int32_t value,
                                                                 const struct MIGRtpsGuid *guid,
                                                                 struct VRAKWorker *worker) noexcept
{
    setReason(failReason, 1);
    const MIGRtpsGuid key = {guid->hostId, guid->appId, guid->instanceId, DISC_BUILTIN_PARTICIPANT_OBJECT_ID};
    VRAKCursor *c = startCursor(manager->_cursors[DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT],
                                DISC_REMOTE_PARTICIPANTS_TABLE_NAME, REAUTH, worker);
    if (c == nullptr) return 0;
    int32_t result = 0;
    int32_t reason = 0;
    if (!VRAKCursor_gotoKeyEqual(c, &reason, &key)) {
        if (reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND) {
            setReason(failReason, DISC_PLUGIN_MANAGER_FAIL_REASON_GONE);
            result = 1;
        } else {
            DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_PLUGGABLE, REAUTH, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                             "remote participant already removed (GUID: 0x%08X,0x%08X,0x%08X)", guid->hostId,
                             guid->appId, guid->instanceId);
        }
    } else {
        auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(c, &reason));
        if (rw == nullptr) {
            logModifyFailure(reason, DISC_REMOTE_PARTICIPANTS_TABLE_NAME, REAUTH);
            if (reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
                setReason(failReason, DISC_PLUGIN_MANAGER_FAIL_REASON_GONE);
                result = 1;
            }
        } else {
            if (previous != nullptr) *previous = rw->reauthenticating;
            rw->reauthenticating = value;
            VRAKCursor_finishReadWriteArea(c);
            result = 1;
        }
    }
    VRAKCursor_finish(c);
    return result;
}
