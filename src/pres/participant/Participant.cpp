/* The participant record: its own operations, the record allocation, and
 * the creation and removal of its tables, cursors and pools. See
 * Participant.h and Participant_impl.h. */
#include "pres/participant/Participant.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/PartitionTable.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

const char *const PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_COUNT] = {
    "string",
    "typeObject",
    "typeObjectV2",
    "localType",
    "localTopic",
    "flowController",
    "contentFilteredTopic",
    "contentFilterType",
    "contentFilteredGroup",
    "topicType",
    "remoteParticipantSecurity",
    "remoteParticipant",
    "remoteParticipantPendingAuthentication",
    "ignoredEntity",
    "ignoredLocator",
    "topicSemaphore",
    "locatorRemoteParticipant",
};

namespace {

using CursorSlot = VRAKCursorPerWorker *PRESParticipant::*;
using TableSlot = PRESParticipantTableProperty PRESParticipantProperty::*;

enum UserObjectKind { USER_OBJECT_NONE, USER_OBJECT_TOPIC, USER_OBJECT_FLOW_CONTROLLER, USER_OBJECT_FILTERED_TOPIC };

/* One table of the participant: its layout, growth, hashing, user object
 * and cursors. */
struct TableDefinition {
    const PRESParticipantTableLayout *layout;
    TableSlot property;
    VRAKHashFunction hash;
    int32_t singleBucket; /* 1: one bucket whatever the property says */
    UserObjectKind userObject;
    int32_t cursorCount;
    CursorSlot cursors[3];
};

const TableDefinition TABLES[PRES_PARTICIPANT_TABLE_COUNT] = {
    {&PRES_PARTICIPANT_STRING_TABLE_LAYOUT,
     &PRESParticipantProperty::stringTable,
     PRESParticipant_hashString,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::stringCursor}},
    {&PRES_PARTICIPANT_TYPE_OBJECT_TABLE_LAYOUT,
     &PRESParticipantProperty::typeObjectTable,
     VRAKHash_hashSimpleQuadInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::typeObjectCursor}},
    {&PRES_PARTICIPANT_TYPE_OBJECT_V2_TABLE_LAYOUT,
     &PRESParticipantProperty::typeObjectTable,
     VRAKHash_hashSimpleFiveInt,
     0,
     USER_OBJECT_NONE,
     3,
     {&PRESParticipant::typeObjectV2Cursor, &PRESParticipant::typeObjectV2DependenciesCursor,
      &PRESParticipant::typeObjectV2TertiaryCursor}},
    {&PRES_PARTICIPANT_LOCAL_TYPE_TABLE_LAYOUT,
     &PRESParticipantProperty::localTypeTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::localTypeCursor}},
    {&PRES_PARTICIPANT_LOCAL_TOPIC_TABLE_LAYOUT,
     &PRESParticipantProperty::localTopicTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_TOPIC,
     2,
     {&PRESParticipant::localTopicCursor, &PRESParticipant::localTopicSecondCursor}},
    {&PRES_PARTICIPANT_FLOW_CONTROLLER_TABLE_LAYOUT,
     &PRESParticipantProperty::flowControllerTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_FLOW_CONTROLLER,
     1,
     {&PRESParticipant::flowControllerCursor}},
    {&PRES_PARTICIPANT_CONTENT_FILTERED_TOPIC_TABLE_LAYOUT,
     &PRESParticipantProperty::contentFilteredTopicTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_FILTERED_TOPIC,
     1,
     {&PRESParticipant::contentFilteredTopicCursor}},
    {&PRES_PARTICIPANT_CONTENT_FILTER_TYPE_TABLE_LAYOUT,
     &PRESParticipantProperty::contentFilterTypeTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::contentFilterTypeCursor}},
    {&PRES_PARTICIPANT_CONTENT_FILTERED_GROUP_TABLE_LAYOUT,
     &PRESParticipantProperty::contentFilteredTopicTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::contentFilteredGroupCursor}},
    {&PRES_PARTICIPANT_TOPIC_TYPE_TABLE_LAYOUT,
     &PRESParticipantProperty::topicTypeTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_NONE,
     2,
     {&PRESParticipant::topicTypeCursor, &PRESParticipant::topicTypeSecondCursor}},
    {&PRES_PARTICIPANT_REMOTE_PARTICIPANT_SECURITY_TABLE_LAYOUT,
     &PRESParticipantProperty::remoteParticipantSecurityTable,
     VRAKHash_hashSimpleTripleInt,
     0,
     USER_OBJECT_NONE,
     3,
     {&PRESParticipant::remoteParticipantSecurityCursor, &PRESParticipant::remoteParticipantSecuritySecondCursor,
      &PRESParticipant::remoteParticipantSecurityThirdCursor}},
    {&PRES_PARTICIPANT_REMOTE_PARTICIPANT_TABLE_LAYOUT,
     &PRESParticipantProperty::remoteParticipantTable,
     VRAKHash_hashSimpleInt,
     0,
     USER_OBJECT_NONE,
     2,
     {&PRESParticipant::remoteParticipantCursor, &PRESParticipant::remoteParticipantSecondCursor}},
    {&PRES_PARTICIPANT_REMOTE_PARTICIPANT_TABLE_LAYOUT,
     &PRESParticipantProperty::remoteParticipantTable,
     VRAKHash_hashSimpleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::remoteParticipantPendingAuthenticationCursor}},
    {&PRES_PARTICIPANT_IGNORED_ENTITY_TABLE_LAYOUT,
     &PRESParticipantProperty::ignoredEntityTable,
     VRAKHash_hashSimpleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::ignoredEntityCursor}},
    {&PRES_PARTICIPANT_IGNORED_LOCATOR_TABLE_LAYOUT,
     &PRESParticipantProperty::ignoredLocatorTable,
     VRAKHash_hashSimpleInt,
     0,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::ignoredLocatorCursor}},
    {&PRES_PARTICIPANT_TOPIC_SEMAPHORE_TABLE_LAYOUT,
     &PRESParticipantProperty::localTopicTable,
     VRAKHash_hashSimpleTripleInt,
     1,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::topicSemaphoreCursor}},
    {&PRES_PARTICIPANT_LOCATOR_REMOTE_PARTICIPANT_TABLE_LAYOUT,
     &PRESParticipantProperty::ignoredEntityTable,
     VRAKHash_hashSimpleInt,
     1,
     USER_OBJECT_NONE,
     1,
     {&PRESParticipant::locatorRemoteParticipantCursor}},
};

/* TypeObject v2 support: both bits 0x3000 or both bits 0xC000 of the
 * endpoints to add, with a non-zero serialized TypeObject length. */
bool typeObjectV2Enabled(const PRESParticipantProperty &p) noexcept
{
    const uint32_t bits = p.builtinEndpointsToAdd;
    return ((bits & 0x3000u) == 0x3000u || (bits & 0xC000u) == 0xC000u) && p.typeObjectMaxSerializedLength != 0;
}

bool tableIsCreated(const PRESParticipant *participant, int32_t table) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    switch (table) {
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT:
        return p.typeObjectMaxDeserializedLength != 0 ||
               (p.typeObjectMaxSerializedLength != 0 && p.typeObjectMaxSerializedLength != -2);
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2: return typeObjectV2Enabled(p);
    case PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY: return p.securityPluginsLoaded != 0;
    case PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION:
        return p.securityPluginsLoaded != 0 && participant->security.allowUnauthenticatedParticipants != 0;
    default: return true;
    }
}

/* The read-write type of a table, with the user-object area added; false
 * (logged with the size's name) for a bad user-object size. */
bool readWriteType(VRAKOrderedDataType *type, const PRESParticipant *participant, const TableDefinition &table) noexcept
{
    *type = table.layout->readWrite;
    const PRESParticipantProperty &p = participant->property;
    int32_t size = 0, alignment = 0;
    const char *name = "topicTotalSize";
    switch (table.userObject) {
    case USER_OBJECT_NONE: return true;
    case USER_OBJECT_TOPIC:
        size = p.topicUserObjectSize;
        alignment = p.topicUserObjectAlignment;
        break;
    case USER_OBJECT_FLOW_CONTROLLER:
        size = p.flowControllerUserObjectSize;
        alignment = p.flowControllerUserObjectAlignment;
        name = "flowControllerTotalSize";
        break;
    case USER_OBJECT_FILTERED_TOPIC:
        size = p.contentFilteredTopicUserObjectSize;
        alignment = p.contentFilteredTopicUserObjectAlignment;
        break;
    }
    int32_t total = 0, offset = 0, used = 0;
    if (!PRESParticipant_computeAreaSize(&total, &offset, &used, type->size, size, alignment)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_createTables", ORX_LOG_UNEXPECTED_VALUE_sd, name,
                               size);
        return false;
    }
    type->size = total;
    if (used > type->alignment) type->alignment = used;
    return true;
}

const VRAKOrderedDataType *areaOrNull(const VRAKOrderedDataType &type) noexcept
{
    return type.size > 0 ? &type : nullptr;
}

void destroyCursors(PRESParticipant *participant, const TableDefinition &table, VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < table.cursorCount; ++i) {
        VRAKCursorPerWorker **slot = &(participant->*table.cursors[i]);
        if (*slot != nullptr) VRAKDatabase_destroyCursorPerWorker(participant->database, *slot, worker);
        *slot = nullptr;
    }
}

bool createCursors(PRESParticipant *participant, int32_t index, const TableDefinition &table) noexcept
{
    for (int32_t i = 0; i < table.cursorCount; ++i) {
        VRAKCursorPerWorker **slot = &(participant->*table.cursors[i]);
        *slot = VRAKDatabase_createCursorPerWorker(participant->database, &participant->tables[index]);
        if (*slot == nullptr) return false;
    }
    return true;
}

bool createTable(PRESParticipant *participant, int32_t index, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createTables";
    const TableDefinition &table = TABLES[index];
    VRAKOrderedDataType readWrite;
    if (!readWriteType(&readWrite, participant, table)) return false;
    const PRESParticipantTableProperty &property = participant->property.*table.property;
    const VRAKHashedSkiplistProperty hash = {table.hash, table.singleBucket ? 1 : property.bucketCount};
    const VRAKFastBufferPoolGrowthProperty growth = {property.initial, property.maximal, property.increment};
    void *finalizeParam = table.layout->finalizeWithDatabase ? static_cast<void *>(participant->database)
                                                             : static_cast<void *>(participant);
    /* The typeObject table's record finalizer reaches the TypeObject factory
     * only, never the participant. */
    if (index == PRES_PARTICIPANT_TABLE_TYPE_OBJECT) finalizeParam = participant->typeObjectFactory;
    VRAKExclusiveArea *ea =
        index == PRES_PARTICIPANT_TABLE_TOPIC_SEMAPHORE ? participant->topicExclusiveArea : participant->exclusiveArea;
    const char *name = PRES_PARTICIPANT_TABLE_NAMES[index];
    if (!VRAKDatabase_createTable(participant->database, &participant->tables[index], name, &table.layout->key,
                                  areaOrNull(table.layout->readOnly), areaOrNull(readWrite),
                                  hash.bucketCount > 1 ? &hash : nullptr, ea, nullptr, finalizeParam,
                                  table.layout->finalize, finalizeParam, &growth, nullptr, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, name);
        participant->tables[index] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        return false;
    }
    if (!createCursors(participant, index, table)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        return false;
    }
    return true;
}

void *newTopicSemaphoreForWorker(void *, VRAKWorker *) noexcept { return PRESParticipant_newTopicSemaphore(); }

void deleteTopicSemaphoreOfWorker(void *semaphore, void *, VRAKWorker *) noexcept
{
    PRESParticipant_deleteTopicSemaphore(static_cast<ORXOsapiSemaphore *>(semaphore));
}

/* Growth of the pools kept per remote participant: the table's, with one
 * more buffer initially and at the maximum (unless unlimited). */
VRAKFastBufferPoolProperty perRemoteParticipantPool(const PRESParticipantTableProperty &t) noexcept
{
    VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    p.growth = {t.initial + 1, t.maximal < 0 ? t.maximal : t.maximal + 1, t.increment};
    return p;
}

VRAKFastBufferPoolProperty tablePool(const PRESParticipantTableProperty &t) noexcept
{
    VRAKFastBufferPoolProperty p = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    p.growth = {t.initial, t.maximal, t.increment};
    return p;
}

VRAKFastBufferPool *newPool(int32_t size, int32_t alignment, const VRAKFastBufferPoolProperty &property,
                            const char *name) noexcept
{
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(size, alignment, nullptr, nullptr, nullptr, nullptr, &property, name, 0);
    if (pool == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_createPools", ORX_LOG_ANY_FAILURE_s, name);
    }
    return pool;
}

/* The pools that exist whatever the property says, and those it asks for. */
bool createPoolsOfRecord(PRESParticipant *participant) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    participant->contentFilterPropertyPool =
        newPool(p.contentFilterPropertyMaxLength, 1, tablePool(p.localTopicTable), "contentfilterPropertyPool");
    participant->remoteParticipantNamePool =
        newPool(PRES_PARTICIPANT_STRING_KEY_SIZE, 1, perRemoteParticipantPool(p.remoteParticipantTable),
                "remoteParticipantParticipantNameFastBufferPool");
    if (participant->contentFilterPropertyPool == nullptr || participant->remoteParticipantNamePool == nullptr) {
        return false;
    }
    if (p.participantUserDataMax > 0 &&
        (participant->remoteParticipantUserDataPool =
             newPool(p.participantUserDataMax + 1, 1, perRemoteParticipantPool(p.remoteParticipantTable),
                     "remoteParticipantUserDataFastBufferPool")) == nullptr) {
        return false;
    }
    if (p.topicDataMax > 0 &&
        (participant->localTopicTopicDataPool = newPool(p.topicDataMax, 1, tablePool(p.localTopicTable),
                                                        "localTopicTopicDataFastBufferPool")) == nullptr) {
        return false;
    }
    if (p.remoteParticipantPropertyListMaxLength > 0) {
        const int64_t size = (int64_t)p.remoteParticipantPropertyListMaxLength * (int64_t)sizeof(PRESProperty) +
                             p.remoteParticipantPropertyStringMaxLength;
        if (size > INT32_MAX || p.remoteParticipantPropertyStringMaxLength < 0 ||
            (participant->remoteParticipantPropertyListPool =
                 newPool((int32_t)size, 8, perRemoteParticipantPool(p.remoteParticipantTable),
                         "remoteParticipantPropertyListFastBufferPool")) == nullptr) {
            return false;
        }
    }
    if (p.transportInfoListMaxLength > 0) {
        VRAKFastBufferPoolProperty growth = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        const int32_t increment = p.remoteParticipantTable.increment;
        growth.growth = {p.remoteParticipantTable.initial + 1, -1, increment == 0 ? 1 : increment};
        const int64_t size = (int64_t)p.transportInfoListMaxLength * (int64_t)sizeof(PRESTransportInfo);
        if (size > INT32_MAX ||
            (participant->remoteParticipantTransportInfoPool =
                 newPool((int32_t)size, 4, growth, "remoteParticipantTransportInfoSeqFastBufferPool")) == nullptr) {
            return false;
        }
    }
    return true;
}

bool createSecurityPools(PRESParticipant *participant) noexcept
{
    if (!participant->property.securityPluginsLoaded) return true;
    VRAKFastBufferPoolProperty growth = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    growth.growth = {2, -1, -1};
    /* Creation's security set-up may have made them already. */
    if (participant->sampleHashPool == nullptr) {
        participant->sampleHashPool =
            newPool(PRES_PARTICIPANT_SAMPLE_HASH_NODE_SIZE, 8, growth, "sampleHashFastBufferPool");
    }
    if (participant->interceptorStatePool == nullptr) {
        participant->interceptorStatePool =
            newPool(PRES_PARTICIPANT_INTERCEPTOR_STATE_SIZE, 8, growth, "Matched interceptor state buffer pool.");
    }
    return participant->sampleHashPool != nullptr && participant->interceptorStatePool != nullptr;
}

void deletePool(VRAKFastBufferPool **pool) noexcept
{
    if (*pool != nullptr) VRAKFastBufferPool_delete(*pool);
    *pool = nullptr;
}

} // namespace

int32_t PRESParticipant_isEnabled(const struct PRESParticipant *participant) noexcept
{
    return participant->state == PRES_PARTICIPANT_STATE_ENABLED ? 1 : 0;
}

void PRESParticipant_printString(const void *string, const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    if (label != nullptr) ORXLog_plainText("%s: ", label);
    if (string == nullptr) {
        ORXLog_plainText("NULL\n");
    } else {
        ORXLog_plainText("%s\n", static_cast<const char *>(string));
    }
}

int32_t PRESParticipant_hashString(const void *string, int32_t bucketCount) noexcept
{
    if (bucketCount <= 1) return 0;
    return (int32_t)(strnlen(static_cast<const char *>(string), PRES_PARTICIPANT_STRING_KEY_SIZE) %
                     (size_t)bucketCount);
}

void PRESParticipant_finalizeTypeObjectRecord(void *typeObjectFactory, const void *, const void *readOnlyArea, void *,
                                              struct VRAKWorker *) noexcept
{
    ORXCdrTypeObjectFactory *factory = static_cast<ORXCdrTypeObjectFactory *>(typeObjectFactory);
    ORXCdrTypeObject *typeObject =
        readOnlyArea == nullptr ? nullptr : *static_cast<ORXCdrTypeObject *const *>(readOnlyArea);
    if (factory != nullptr && typeObject != nullptr)
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, typeObject);
}

int32_t PRESParticipant_copyProperty(struct PRESParticipant *participant,
                                     const struct PRESParticipantProperty *property) noexcept
{
    PRESParticipantProperty &own = participant->property;
    const PRESTransportInfoSeq transportInfoList = own.transportInfoList;
    const PRESSequenceOctet userData = own.userData;
    const PRESSequenceProperty propertyList = own.propertyList;
    char *const name = own.participantName;
    char *const roleName = own.participantRoleName;
    const int32_t autoenable = own.autoenableCreatedEntities;
    own = *property;
    own.transportInfoList = transportInfoList;
    own.userData = userData;
    own.propertyList = propertyList;
    own.participantName = name;
    own.participantRoleName = roleName;
    own.autoenableCreatedEntities = autoenable;
    own.vendorBuiltinEndpointMask |= property->builtinEndpointsToAdd & 0x3u;
    if (property->typeObjectMaxSerializedLength != 0) {
        own.builtinEndpointMask |= property->builtinEndpointsToAdd & 0xF000u;
    }
    return 1;
}

struct ORXOsapiSemaphore *PRESParticipant_newTopicSemaphore(void) noexcept
{
    return ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
}

void PRESParticipant_deleteTopicSemaphore(struct ORXOsapiSemaphore *semaphore) noexcept
{
    if (semaphore != nullptr) ORXOsapiSemaphore_delete(semaphore);
}

int32_t PRESParticipant_computeAreaSize(int32_t *totalSize, int32_t *userObjectOffset, int32_t *alignmentOut,
                                        int32_t fixedSize, int32_t userObjectSize, int32_t userObjectAlignment) noexcept
{
    if (fixedSize < 0 || userObjectSize < 0 || userObjectAlignment < 0) return 0;
    const int32_t alignment = userObjectSize >= 1 && userObjectAlignment > 8 ? userObjectAlignment : 8;
    if ((alignment & (alignment - 1)) != 0) return 0;
    if (userObjectSize == 0) {
        *totalSize = fixedSize;
        *userObjectOffset = 0;
        *alignmentOut = 8;
        return 1;
    }
    const int64_t rounded = ((int64_t)fixedSize + alignment - 1) / alignment * alignment;
    const int64_t total = rounded + userObjectSize;
    if (total > INT32_MAX) return 0;
    *totalSize = (int32_t)total;
    *userObjectOffset = (int32_t)rounded;
    *alignmentOut = alignment;
    return 1;
}

struct PRESParticipant *PRESParticipant_allocateRecord(const struct PRESParticipantProperty *property) noexcept
{
    PRESParticipantProperty defaults;
    if (property == nullptr) {
        PRESParticipantProperty_initializeDefault(&defaults);
        property = &defaults;
    }
    int32_t total = 0, offset = 0, alignment = 0;
    if (!PRESParticipant_computeAreaSize(&total, &offset, &alignment, (int32_t)sizeof(PRESParticipant),
                                         property->participantUserObjectSize,
                                         property->participantUserObjectAlignment)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_allocateRecord", ORX_LOG_UNEXPECTED_VALUE_sd,
                               "participantTotalSize", property->participantUserObjectSize);
        return nullptr;
    }
    PRESParticipant *participant = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&participant, total, alignment)) return nullptr;
    memset(static_cast<void *>(participant), 0, (size_t)total);
    participant->state = PRES_PARTICIPANT_STATE_CREATED;
    participant->self = participant;
    participant->userObject = offset > 0 ? reinterpret_cast<char *>(participant) + offset : nullptr;
    participant->property = *property;
    ORXNtpTime_setInfinite(&participant->livelinessTimes[0]);
    ORXNtpTime_setInfinite(&participant->livelinessTimes[1]);
    for (int i = 0; i < 2; ++i) {
        ORXNtpTime_setInfinite(&participant->requestedAutomaticLivelinessPeriod[i]);
        ORXNtpTime_setInfinite(&participant->automaticLivelinessRate[i]);
    }
    VRAKInlineList_init(&participant->ignoredEntityList);
    for (VRAKWeakReference &table : participant->tables) table = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    participant->partitionTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    participant->participantPartition = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    participant->compatibilityWord = property->compatibilityWord;
    return participant;
}

void PRESParticipant_freeRecord(struct PRESParticipant *participant) noexcept
{
    if (participant != nullptr) ORXOsapiHeap_freeBufferAligned(participant);
}

struct VRAKCursor *PRESParticipant_startCursor(struct VRAKCursorPerWorker *perWorker, const char *tableName,
                                               int32_t lockTable, const char *method,
                                               struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_START_FAILURE_s, tableName);
        return nullptr;
    }
    if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, tableName);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

int32_t PRESParticipant_createTables(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    if (participant->property.maxPartitionCumulativeCharacters != 0 &&
        !PRESQosTable_createPartitionTableAndCursors(participant, participant->database, participant->exclusiveArea,
                                                     worker)) {
        return 0;
    }
    for (int32_t i = 0; i < PRES_PARTICIPANT_TABLE_COUNT; ++i) {
        if (!tableIsCreated(participant, i)) continue;
        const int32_t created = PRESParticipant_isTypeComponentTable(i)
                                    ? PRESParticipant_createTypeComponentTable(participant, i, worker)
                                    : (createTable(participant, i, worker) ? 1 : 0);
        if (!created) {
            (void)PRESParticipant_removeTables(participant, worker);
            return 0;
        }
    }
    participant->topicSemaphorePerWorker = VRAKWorkerFactory_createObjectPerWorker(
        participant->workerFactory, "topicSemaphore", newTopicSemaphoreForWorker, nullptr, deleteTopicSemaphoreOfWorker,
        nullptr);
    if (participant->topicSemaphorePerWorker == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_createTables",
                               VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        (void)PRESParticipant_removeTables(participant, worker);
        return 0;
    }
    return 1;
}

namespace {

/* Frees the records of removed tables that no cursor holds back (a few
 * rounds: a finalizer may remove more). */
void ptFreeRemovedRecords(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    int32_t finished = 0;
    for (int32_t round = 0; round < 4 && !finished && participant->database != nullptr; ++round) {
        if (!VRAKDatabase_cleanup(participant->database, &finished, worker)) break;
    }
}

} // namespace

int32_t PRESParticipant_removeTables(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    int32_t result = 1;
    if (participant->topicSemaphorePerWorker != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(participant->workerFactory, participant->topicSemaphorePerWorker,
                                                 worker);
        participant->topicSemaphorePerWorker = nullptr;
    }
    for (int32_t i = PRES_PARTICIPANT_TABLE_COUNT - 1; i >= 0; --i) {
        if (PRESParticipant_isTypeComponentTable(i)) {
            PRESParticipant_removeTypeComponentTable(participant, i, worker);
            continue;
        }
        destroyCursors(participant, TABLES[i], worker);
        if (participant->tables[i].manager == nullptr) continue;
        if (!VRAKDatabase_removeTable(participant->database, &participant->tables[i], worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_removeTables", ORX_LOG_REMOVE_FAILURE_s,
                                   PRES_PARTICIPANT_TABLE_NAMES[i]);
            result = 0;
        }
        participant->tables[i] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    }
    if (!PRESParticipant_removePartitionTableAfterRecords(participant, worker)) result = 0;
    return result;
}

int32_t PRESParticipant_removePartitionTableAfterRecords(struct PRESParticipant *participant,
                                                         struct VRAKWorker *worker) noexcept
{
    /* The removed tables' records are freed here, not left to the
     * database's cleanup thread: their finalizers give back partitions
     * through the partition cursors destroyed next (the thread would read
     * them while they go), and the type components' finalizers reach their
     * contexts inside the participant record. A table's clean-up runs in
     * its area, so a record the thread is finalizing is finished before
     * this returns. */
    ptFreeRemovedRecords(participant, worker);
    const int32_t removed = PRESQosTable_removePartitionTableAndCursors(participant, worker);
    ptFreeRemovedRecords(participant, worker);
    return removed;
}

int32_t PRESParticipant_createPools(struct PRESParticipant *participant) noexcept
{
    if (!createPoolsOfRecord(participant) || !createSecurityPools(participant)) {
        PRESParticipant_deletePools(participant);
        return 0;
    }
    return 1;
}

void PRESParticipant_deletePools(struct PRESParticipant *participant) noexcept
{
    deletePool(&participant->remoteParticipantUserDataPool);
    deletePool(&participant->localTopicTopicDataPool);
    deletePool(&participant->contentFilterPropertyPool);
    deletePool(&participant->remoteParticipantPropertyListPool);
    deletePool(&participant->remoteParticipantNamePool);
    deletePool(&participant->remoteParticipantTransportInfoPool);
    deletePool(&participant->sampleHashPool);
    deletePool(&participant->interceptorStatePool);
}
