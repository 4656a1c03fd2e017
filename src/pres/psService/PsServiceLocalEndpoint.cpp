/* Local writers and readers: created in their group, enabled, destroyed.
 *
 * An endpoint's row in "pres psWriter" / "pres psReader" is keyed by its
 * group's object id and its own, shares its group row's exclusive area and
 * holds the endpoint handle in its RW area (entity points at it). What
 * creation raises, destruction lowers: the local topic's endpoint count,
 * the flow controller's writer count, the group's endpointCount, the
 * service's user writer or reader count, and one "topicWriter" /
 * "topicReader" row (key: the topic name's reference, the endpoint row's
 * reference).
 *
 * Enabling and destruction hand the endpoint to two steps of the service's
 * event handling (PRESPsLocalEndpointSteps): the default enable step
 * enables a reader whole (queue and protocol readers, PsReaderEnable.h) and
 * moves a writer handle's state; the default destroy step undoes creation.
 *
 * Locks: creation, enabling and destruction hold the service's area, then
 * the endpoint table, then the group table, then the group row's area
 * (shared by the endpoint's row). The pending-match removal of destruction
 * runs before the service's area is entered. The participant's string table
 * ranks below these: a property's alias names are registered before the
 * tables are locked, and the string records a destroyed row left unused are
 * removed after they are left.
 */
#include <atomic>
#include <string.h>

#include "pres/participant/FlowController.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/events/PsEndpointAnnouncement.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/records/PsLocalEndpointStorage_impl.h"
#include "pres/psService/records/PsLocalEndpointCrypto.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/events/PsReaderEnable.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/records/PsWriterThrottle.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/common/PropertyList.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char *const CREATE = "PRESPsService_createLocalEndpoint";
const char *const ENABLE = "PRESPsService_enableLocalEndpoint";
const char *const DESTROY = "PRESPsService_destroyLocalEndpoint";
const char *const PENDING = "PRESPsService_removeLocalEndpointPendingMatches";

/* Status bits a new endpoint's status condition may trigger on. */
const uint32_t ENABLED_STATUSES = 0x1EEFFFu;

bool isWriter(int32_t endpointClass) noexcept { return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER; }

int32_t groupKindOfClass(int32_t endpointClass) noexcept
{
    return isWriter(endpointClass) ? PRES_PS_GROUP_KIND_PUBLISHER : PRES_PS_GROUP_KIND_SUBSCRIBER;
}

const char *endpointTableName(int32_t endpointClass) noexcept
{
    return PS_SERVICE_TABLE_NAMES[endpointTableOfClass(endpointClass)];
}

const char *groupTableName(int32_t endpointClass) noexcept
{
    return PS_SERVICE_TABLE_NAMES[groupTableOfKind(groupKindOfClass(endpointClass))];
}

/* 224.0.0.0/4 as an IPv4-mapped address (12 zero bytes), or ff00::/8. */
bool isMulticastAddress(const uint8_t address[16]) noexcept
{
    if (address[0] == 0xFF) return true;
    for (int32_t i = 0; i < 12; ++i) {
        if (address[i] != 0) return false;
    }
    return (address[12] & 0xF0) == 0xE0;
}

void *userObjectOf(void *rw, size_t fixedSize, const PRESPsServiceUserObject &u, uint32_t objectId) noexcept
{
    if (u.size <= 0) return nullptr;
    const uint32_t b = objectId & 0xFFu;
    bool allowed = (b & 0x80u) == 0;
    if ((b & 0xC0u) == 0x80u) {
        static const uint32_t CHANNEL_IDS[] = {0x00010082, 0x00010087, 0x00010182, 0x00010187,
                                               0x00020182, 0x00020187, 0xFF010182, 0xFF010187};
        allowed = true;
        for (uint32_t id : CHANNEL_IDS) allowed = allowed && id != objectId;
    } else if ((b & 0xC0u) == 0xC0u) {
        static const uint32_t BUILTIN_IDS[] = {0x000201C3, 0x000201C4, 0xFF0202C3, 0xFF0202C4, 0x000300C3, 0x000300C4,
                                               0x000301C3, 0x000301C4, 0xFF0300C3, 0xFF0300C4, 0xFF0301C3, 0xFF0301C4};
        const uint32_t low = b & 0x0Fu;
        allowed = low >= 11 && low <= 14;
        for (uint32_t id : BUILTIN_IDS) allowed = allowed || id == objectId;
    }
    if (!allowed) return nullptr;
    const size_t alignment = u.alignment > 0 ? static_cast<size_t>(u.alignment) : 1;
    return static_cast<char *>(rw) + (fixedSize + alignment - 1) / alignment * alignment;
}

/* ---- Default steps ---- */

/* The default enable step: a writer (PsWriterEnable.h) or a reader
 * (PsReaderEnable.h) is enabled whole; linking is the event handling's. */
int32_t defaultEnableWithCursor(PRESPsService *service, int32_t endpointClass,
                                const PRESPsGroupPresentation *presentation, VRAKCursor *groupCursor,
                                VRAKCursor *endpointCursor, VRAKWorker *worker) noexcept
{
    if (isWriter(endpointClass)) {
        return PRESPsService_enableLocalWriterWithCursor(service, presentation, groupCursor, endpointCursor, worker);
    }
    return PRESPsService_enableLocalReaderWithCursor(service, presentation, groupCursor, endpointCursor, worker);
}

int32_t defaultPreDelete(PRESPsService *, PRESWriterHistoryDriver *driver, VRAKWorker *worker) noexcept
{
    return driver == nullptr || PRESWriterHistoryDriver_preDelete(driver, worker) ? 1 : 0;
}

const PRESPsLocalEndpointSteps DEFAULT_STEPS = {
    .enableWithCursor = defaultEnableWithCursor,
    .destroyWithCursor = PRESPsService_destroyLocalEndpointWithCursor,
    .preDeleteWriterHistory = defaultPreDelete,
    .afterLocalEndpointDeleted = nullptr,
};

std::atomic<const PRESPsLocalEndpointSteps *> g_steps{&DEFAULT_STEPS};

const PRESPsLocalEndpointSteps &steps() noexcept { return *g_steps.load(std::memory_order_acquire); }


/* ---- Per-topic rows ------------------------------------------------------------------------- */

int32_t topicKindOfClass(int32_t endpointClass) noexcept
{
    return isWriter(endpointClass) ? PRES_PS_TOPIC_ENDPOINT_KIND_WRITER : PRES_PS_ENDPOINT_CLASS_READER;
}

/* The names a row is listed under: those of its read-only area, or, for a
 * row made without a property (which names nothing), its topic's name. */
bool rowTopicNames(PRESPsService *service, const VRAKWeakReference *topic, const VRAKWeakReference *names,
                   int32_t nameCount, VRAKWeakReference out[PRES_PS_ENDPOINT_NAME_COUNT_MAX], int32_t *outCount,
                   VRAKWorker *worker) noexcept
{
    *outCount = nameCount < PRES_PS_ENDPOINT_NAME_COUNT_MAX ? nameCount : PRES_PS_ENDPOINT_NAME_COUNT_MAX;
    for (int32_t i = 0; i < *outCount; ++i) out[i] = names[i];
    if (*outCount > 0) return true;
    out[0] = VRAK_WEAK_REFERENCE_INITIALIZER;
    *outCount = 1;
    return PRESParticipant_getTopicAndTypeFromWR(service->core.participant, nullptr, &out[0], nullptr, nullptr, topic,
                                                 worker) != 0;
}

bool addTopicEndpointRow(PRESPsService *service, int32_t endpointClass, const VRAKWeakReference *topic,
                         const VRAKWeakReference *names, int32_t nameCount, const VRAKWeakReference *endpoint,
                         VRAKWorker *worker) noexcept
{
    VRAKWeakReference listed[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t count = 0;
    return rowTopicNames(service, topic, names, nameCount, listed, &count, worker) &&
           PRESService_addTopicEndpointRecords(service, topicKindOfClass(endpointClass), endpoint, listed, count,
                                               worker) != 0;
}

} // namespace

namespace zeph::pres::detail {

/* A row never added (creation failed before) is not an error. */
bool removeTopicEndpointRow(PRESPsService *service, int32_t endpointClass, const VRAKWeakReference *topic,
                            const VRAKWeakReference *names, int32_t nameCount, const VRAKWeakReference *endpoint,
                            VRAKWorker *worker) noexcept
{
    VRAKWeakReference listed[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t count = 0;
    return rowTopicNames(service, topic, names, nameCount, listed, &count, worker) &&
           PRESService_removeTopicEndpointRecords(service, topicKindOfClass(endpointClass), endpoint, listed, count,
                                                  worker) != 0;
}

} // namespace zeph::pres::detail

namespace {

/* ---- Creation -------------------------------------------------------------------------------------- */

/* One creation: its arguments and what it has raised so far (undone on
 * failure before the row exists). */
struct Creation {
    PRESPsService *service;
    PRESReturnCode_t *failReason;
    int32_t endpointClass;
    void *group;
    const VRAKWeakReference *topic;
    PRESTypePlugin *typePlugin;
    uint32_t objectId;
    const PRESPsEndpointSettings *settings;
    /* The writer's or reader's property the record is filled from (null:
     * the settings only). */
    const void *property;
    void *listener;
    int32_t peekMask;
    int32_t listenerMask;
    VRAKWorker *worker;
    bool topicCounted;
    bool flowControllerCounted;
    ScopedCursor endpointCursor;
    ScopedCursor groupCursor;
    VRAKWeakReference rowRef;
    /* The property's alias references, registered before the tables are
     * locked (the string table ranks below them); the creation's until the
     * row holds them, given back after the tables are left otherwise. */
    PRESPsEndpointROAliases aliases;
    /* The row's topic names (the topic's, then its alias), under which it
     * enters the per-topic rows. */
    VRAKWeakReference topicNames[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t topicNameCount;
};

const PRESPsEndpointSettings DEFAULT_ENDPOINT_SETTINGS = {1, -1, {0}, nullptr, 0, 0, {0, 0}, nullptr};

void undoBeforeRow(Creation &c) noexcept
{
    if (c.flowControllerCounted) PRESFlowController_changeLocalWriterCount(c.settings->flowController, -1, c.worker);
    if (c.topicCounted) {
        PRESParticipant_changeLocalEndpointCountInLocalTopic(c.service->core.participant, c.topic, -1, c.worker);
    }
    c.flowControllerCounted = c.topicCounted = false;
}

/* A subscriber with GROUP (or higher) access scope and ordered access
 * orders its samples across its readers by topic: it takes one reader per
 * topic. Called with the group row open (its area held). */
bool orderedGroupAllowsReader(const Creation &c) noexcept
{
    const auto *groupRW = static_cast<const PRESPsServiceReaderGroupRW *>(c.groupCursor.rw);
    if (groupRW->presentation.accessScope < PRES_PS_ACCESS_SCOPE_GROUP || !groupRW->presentation.orderedAccess) {
        return true;
    }
    bool exists = false;
    const bool walked =
        forEachEndpointOfGroup(c.service, PRES_PS_GROUP_KIND_SUBSCRIBER, groupRW->handle.guid.objectId,
                               ENDPOINT_HANDLE_GROUP_WALK, CREATE, c.worker, [&](ScopedCursor &, void *endpoint) {
                                   const VRAKWeakReference &topic =
                                       static_cast<const PRESPsReader *>(endpoint)->topicRef;
                                   exists = topic.manager == c.topic->manager && topic.slot == c.topic->slot &&
                                            topic.generation == c.topic->generation;
                                   return !exists;
                               });
    if (exists) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                   "Creating more than one reader for the same topic within a single subscriber "
                                   "using GROUP presentation and ordered_access=true.\n");
        return false;
    }
    return walked;
}

/* The checks and counts before the row: tables, multicast address, flow
 * controller, object id, group row, limits. */
bool prepareRow(Creation &c) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    const bool writer = isWriter(c.endpointClass);
    if (!c.endpointCursor.start(c.service, endpointTableOfClass(c.endpointClass), ENDPOINT_HANDLE_OPERATION, true,
                                CREATE, c.worker) ||
        !c.groupCursor.start(c.service, groupTableOfKind(groupKindOfClass(c.endpointClass)), GROUP_HANDLE_ENDPOINT,
                             false, CREATE, c.worker)) {
        return false;
    }
    if (!writer && c.settings->multicastKind != -1 && !isMulticastAddress(c.settings->multicastAddress)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_ANY_FAILURE_s, "invalid multicast address");
        setReason(c.failReason, PRES_RETURN_BAD_PARAMETER);
        return false;
    }
    if (writer && c.settings->flowController != nullptr) {
        if (!PRESFlowController_changeLocalWriterCount(c.settings->flowController, 1, c.worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_ANY_FAILURE_s, "property");
            return false;
        }
        c.flowControllerCounted = true;
    }
    if (c.objectId < 256) {
        const MIGRtpsGuid &p = core.participant->guid;
        const MIGRtpsGuidPrefix prefix = {p.hostId, p.appId, p.instanceId};
        c.objectId = PRESPsService_getUniqueObjectId(c.service, c.objectId, core.property.writerLocatorFilterMax,
                                                     &prefix, &core.keyGenerator, c.worker);
        if (c.objectId == 0) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_GET_FAILURE_s,
                                  writer ? "unique DataWriter object ID" : "unique DataReader object ID");
            return false;
        }
    }
    const int32_t kind = groupKindOfClass(c.endpointClass);
    if (!VRAKCursor_gotoWeakReference(c.groupCursor.cursor, nullptr, groupRef(kind, c.group)) ||
        c.groupCursor.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              groupTableName(c.endpointClass));
        return false;
    }
    /* A group being destroyed (marked so while its destruction waits for
     * its event threads) takes no new endpoint. */
    if (groupState(kind, c.group) == PRES_PS_ENTITY_STATE_DESTROYED) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_ALREADY_DESTROYED_s,
                              groupTableName(c.endpointClass));
        return false;
    }
    if (!writer && !orderedGroupAllowsReader(c)) return false;
    if (PRESPsService_isUserEntity(c.objectId)) {
        const int32_t maximum = writer ? core.property.localWriter.maximal : core.property.localReader.maximal;
        const int32_t count = writer ? std::atomic_ref<int32_t>(core.localUserWriterCount).load()
                                     : std::atomic_ref<int32_t>(core.localUserReaderCount).load();
        if (maximum >= 0 && count >= maximum) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                                  endpointTableName(c.endpointClass), maximum);
            return false;
        }
    }
    return true;
}

/* The writer's run-time fields from the settings and its group. */
void fillWriterRow(const Creation &c, PRESPsServiceWriterRW *rw, const PRESPsServiceWriterGroupRW *groupRW) noexcept
{
    PRESPsWriter_initializeStatuses(rw);
    rw->typePlugin = c.typePlugin;
    rw->reliabilityKind = c.settings->reliabilityKind;
    rw->flowController = c.settings->flowController;
    rw->groupListener = groupRW->groupListener;
    rw->groupListenerMask = groupRW->groupListenerMask;
    rw->writerListener = static_cast<PRESPsWriterListener *>(c.listener);
    rw->writerListenerMask = c.listenerMask;
    rw->accessScope = groupRW->presentation.accessScope;
    rw->inCoherentSet = groupRW->coherentNesting != 0 ? 1 : 0;
    rw->sendWindowSize = c.settings->sendWindowSize;
    rw->keepDurationSpinThreshold = -1;
    if (c.property == nullptr) {
        /* No property gave a lifecycle: instances are never purged, as a
         * property's defaults have it (a zero delay would purge at once). */
        PRESPsTime_setInfinite(&rw->settings.writerDataLifecycle.autopurgeUnregisteredInstancesDelay);
        PRESPsTime_setInfinite(&rw->settings.writerDataLifecycle.autopurgeDisposedInstancesDelay);
    }
    /* The throttle settings come from the caller's list, which is not kept. */
    rw->properties = const_cast<PRESSequenceProperty *>(c.settings->properties);
    PRESPsWriter_loadThrottleSettings(rw);
    rw->properties = nullptr;
}

void fillReaderRow(const Creation &c, PRESPsServiceReaderRW *rw, const PRESPsServiceReaderGroupRW *groupRW) noexcept
{
    PRESPsReader_initializeStatuses(rw);
    rw->typePlugin = c.typePlugin;
    rw->reliabilityKind = c.settings->reliabilityKind;
    rw->groupListener = groupRW->groupListener;
    rw->groupListenerMask = groupRW->groupListenerMask;
    rw->readerListener = c.listener;
    rw->readerListenerMask = c.listenerMask;
    rw->readerListenerPeekMask = c.peekMask;
    rw->anonInstancePurgeDelay = c.settings->anonInstancePurgeDelay;
}

/* The handle in the new row; false when its status condition cannot be
 * made. */
bool fillHandle(Creation &c, void *rw, VRAKExclusiveArea *ea) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    const MIGRtpsGuid &p = core.participant->guid;
    const MIGRtpsGuid guid = {p.hostId, p.appId, p.instanceId, c.objectId};
    PRESStatusCondition *condition;
    if (isWriter(c.endpointClass)) {
        auto *w = static_cast<PRESPsServiceWriterRW *>(rw);
        PRESPsWriter &h = w->handle;
        h.guid = guid;
        h.participant = core.participant;
        h.group = static_cast<PRESPsWriterGroup *>(c.group);
        h.service = c.service;
        h.writerRef = c.rowRef;
        h.topicRef = *c.topic;
        h.writeRow = VRAKTableKeptRecord{};
        h.reliableWriterRow = VRAKTableKeptRecord{};
        h.bestEffortWriterRow = VRAKTableKeptRecord{};
        h.userObject = userObjectOf(rw, sizeof(*w), core.property.writerUserObject, c.objectId);
        condition = &h.statusCondition;
        w->entity = &h;
    } else {
        auto *r = static_cast<PRESPsServiceReaderRW *>(rw);
        PRESPsReader &h = r->handle;
        h.guid = guid;
        h.participant = core.participant;
        h.group = static_cast<PRESPsReaderGroup *>(c.group);
        h.service = c.service;
        h.readerRef = c.rowRef;
        h.topicRef = *c.topic;
        h.userObject = userObjectOf(rw, sizeof(*r), core.property.readerUserObject, c.objectId);
        condition = &h.statusCondition;
        r->entity = &h;
    }
    return PRESStatusCondition_initialize(condition, ea, c.worker) == PRES_RETURN_OK &&
           PRESStatusCondition_set_enabled_statuses(condition, ENABLED_STATUSES, 0, c.worker) == PRES_RETURN_OK;
}

bool turboModeReadable(const Creation &c) noexcept
{
    static const char *const TURBO = "dds.data_writer.enable_turbo_mode";
    if (!isWriter(c.endpointClass) || (c.objectId & 0x80u) != 0 || c.settings->properties == nullptr) return true;
    int32_t value = 0;
    if (PRESSequenceProperty_getBoolean(c.settings->properties, &value, nullptr, TURBO, 0)) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Property '%s' does not have a boolean value\n", TURBO);
    return false;
}

/* A writer that dispatches topic queries gets its pools of active
 * queries, accepted query GUIDs and accepted-request statuses (the row's
 * finalizer frees them); the remote topic-query allocation bounds them. */
bool takeTopicQueryResources(PRESPsService *service, PRESPsServiceWriterRW *w) noexcept
{
    w->topicQueryDispatchEnabled = w->settings.topicQueryDispatchQosPolicy.enable ? 1 : 0;
    if (!w->topicQueryDispatchEnabled) return true;
    const PRESPsServiceAllocation &a = service->core.property.remoteTopicQuery;
    const VRAKFastBufferPoolGrowthProperty guids = {a.initial > 0 ? a.initial : 1, a.maximal, a.increment};
    return PRESPsServiceWriterRW_initializeActiveTopicQueryPool(w, a.maximal) &&
           PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(w, &guids) &&
           PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool(w);
}

/* The record's property part from the creation's property: pool storage
 * for the variable parts, then the record copy (not enabled). */
bool copyProperty(const Creation &c, void *rw) noexcept
{
    if (c.property == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t copied;
    if (isWriter(c.endpointClass)) {
        auto *w = static_cast<PRESPsServiceWriterRW *>(rw);
        const auto *p = static_cast<const PRESPsWriterProperty *>(c.property);
        const auto *g = static_cast<const PRESPsServiceWriterGroupRW *>(c.groupCursor.rw);
        copied = takeLocalEndpointStorage(c.service, true, writerStorageOf(w->settings), p->parameter.common,
                                          p->availabilityQosPolicy.requiredMatchedEndpointGroups, CREATE, c.worker) &&
                 PRESPsServiceWriterRW_copyFromProperty(&reason, w, c.service, p, &g->presentation, &g->partition, 0,
                                                        c.worker);
        /* The run-time send window of a reliable writer starts from the
         * property's send-window limits (the settings' value otherwise). */
        w->sendWindowSize = p->parameter.common.reliabilityQosPolicy.kind == PRES_PS_RELIABILITY_RELIABLE
                                ? PRESPsServiceWriterRW_initialSendWindowSize(p->resourceLimitsQosPolicy.maxSamples,
                                                                              p->writerProtocol.minSendWindowSize,
                                                                              p->writerProtocol.maxSendWindowSize)
                                : c.settings->sendWindowSize;
        w->assertAsRemoteEndpoint = p->assertAsRemoteEndpoint != 0 ? 1 : 0;
        copied = copied && takeTopicQueryResources(c.service, w);
        /* Key revisions keep more revisions once a reliable writer
         * protects its payload or key: its samples may be resent under an
         * older key. */
        if (copied && PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(w)) {
            std::atomic_ref<int32_t>(c.service->core.participant->hasProtectedReliableWriter)
                .store(1, std::memory_order_relaxed);
        }
    } else {
        auto *r = static_cast<PRESPsServiceReaderRW *>(rw);
        const auto *p = static_cast<const PRESPsReaderProperty *>(c.property);
        const auto *g = static_cast<const PRESPsServiceReaderGroupRW *>(c.groupCursor.rw);
        copied = takeLocalEndpointStorage(c.service, false, readerStorageOf(r->settings), p->parameter.common,
                                          p->availabilityQosPolicy.requiredMatchedEndpointGroups, CREATE, c.worker) &&
                 PRESPsServiceReaderRW_copyFromProperty(&reason, r, p, &g->presentation, &g->partition, 0, 0, c.worker);
        /* Instances without writers and samples are purged after the
         * property's no-writer instance delay. */
        r->anonInstancePurgeDelay = p->readerDataLifecycle.autopurgeNoWriterInstancesDelay;
        r->assertAsRemoteEndpoint = p->assertAsRemoteEndpoint != 0 ? 1 : 0;
    }
    if (!copied) {
        setReason(c.failReason, reason);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "property");
    }
    return copied != 0;
}

/* The endpoint's crypto handle, with a security interceptor installed
 * (PsLocalEndpointCrypto.h); a refusal fails the creation. */
bool registerCryptoHandle(const Creation &c, void *rw) noexcept
{
    if (isWriter(c.endpointClass)) {
        auto *w = static_cast<PRESPsServiceWriterRW *>(rw);
        return PRESPsService_registerLocalEndpointCryptoHandle(c.service, 1, &w->handle.cryptoHandle, &w->handle.guid,
                                                               c.settings->properties,
                                                               &w->settings.endpointSecurityAttributes, c.worker) != 0;
    }
    auto *r = static_cast<PRESPsServiceReaderRW *>(rw);
    return PRESPsService_registerLocalEndpointCryptoHandle(c.service, 0, &r->handle.cryptoHandle, &r->handle.guid,
                                                           c.settings->properties,
                                                           &r->settings.endpointSecurityAttributes, c.worker) != 0;
}

/* Inserts the row and fills it; the endpoint handle, or null. A failure
 * after the row exists destroys it again with the destroy step, which
 * lowers what was raised. */
void *createRow(Creation &c) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    const bool writer = isWriter(c.endpointClass);
    VRAKExclusiveArea *ea = VRAKCursor_getRecordEAFnc(c.groupCursor.cursor);
    const PRESPsServiceWriterKey key = {groupGuid(groupKindOfClass(c.endpointClass), c.group)->objectId, c.objectId};
    const MIGRtpsGuid &p = core.participant->guid;
    /* Zero-filled, so byte-wise compares of the area hold; the endpoint's
       property part is filled with the property copy. */
    PRESPsServiceWriterRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.guid = {p.hostId, p.appId, p.instanceId, c.objectId};
    if (c.property != nullptr &&
        !copyLocalEndpointRO(c.service, writer, ro.endpoint, c.property, *c.topic, c.aliases, CREATE, c.worker)) {
        return nullptr;
    }
    /* A writer whose property asks for an anonymous endpoint sends through
     * the anonymous writer service (set here once: the flags never change). */
    if (writer && c.property != nullptr &&
        (static_cast<const PRESPsWriterProperty *>(c.property)->endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) !=
            0) {
        ro.flags |= PRES_PS_WRITER_FLAG_ANONYMOUS;
    }
    int32_t exists = 0;
    void *rw =
        VRAKCursor_assertAndModifyReadWriteArea(c.endpointCursor.cursor, nullptr, &exists, &c.rowRef, &key, &ro, ea);
    if (rw == nullptr || exists) {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(c.endpointCursor.cursor);
        /* The aliases stay the creation's: given back once the tables are left. */
        ro.endpoint.topicNameCount = ro.endpoint.typeNameCount = 1;
        releaseLocalEndpointRO(c.service, writer, ro.endpoint, c.worker);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_ASSERT_FAILURE_s,
                              endpointTableName(c.endpointClass));
        return nullptr;
    }
    c.endpointCursor.rw = rw;
    c.topicNameCount = ro.endpoint.topicNameCount < PRES_PS_ENDPOINT_NAME_COUNT_MAX ? ro.endpoint.topicNameCount
                                                                                    : PRES_PS_ENDPOINT_NAME_COUNT_MAX;
    memcpy(c.topicNames, ro.endpoint.topicNames, sizeof(c.topicNames));
    /* The row holds the aliases now; its finalizer gives them back. */
    c.aliases = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    memset(rw, 0, writer ? sizeof(PRESPsServiceWriterRW) : sizeof(PRESPsServiceReaderRW));
    /* From here on the row counts as created: a failure destroys it. */
    c.topicCounted = c.flowControllerCounted = false;
    const bool handled = fillHandle(c, rw, ea);
    if (writer) {
        ++static_cast<PRESPsServiceWriterGroupRW *>(c.groupCursor.rw)->endpointCount;
        fillWriterRow(c, static_cast<PRESPsServiceWriterRW *>(rw),
                      static_cast<PRESPsServiceWriterGroupRW *>(c.groupCursor.rw));
    } else {
        ++static_cast<PRESPsServiceReaderGroupRW *>(c.groupCursor.rw)->endpointCount;
        fillReaderRow(c, static_cast<PRESPsServiceReaderRW *>(rw),
                      static_cast<PRESPsServiceReaderGroupRW *>(c.groupCursor.rw));
    }
    if (PRESPsService_isUserEntity(c.objectId)) {
        std::atomic_ref<int32_t>(writer ? core.localUserWriterCount : core.localUserReaderCount).fetch_add(1);
    }
    void *handle = endpointOfRow(c.endpointClass, rw);
    bool done = handled && copyProperty(c, rw) && registerCryptoHandle(c, rw);
    c.endpointCursor.close();
    done = done && turboModeReadable(c);
    if (done && !addTopicEndpointRow(c.service, c.endpointClass, c.topic, c.topicNames, c.topicNameCount, &c.rowRef,
                                     c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                   writer ? "TopicWriter record" : "TopicReader record");
        done = false;
    }
    if (done) return handle;
    PRESReturnCode_t ignored = PRES_RETURN_ERROR;
    if (!steps().destroyWithCursor(c.service, &ignored, c.endpointClass, c.groupCursor.rw, c.endpointCursor.cursor, 0,
                                   c.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_DESTRUCTION_FAILURE_s, "local endpoint");
    }
    return nullptr;
}

} // namespace

const struct PRESPsLocalEndpointSteps *PRESPsService_getLocalEndpointSteps(void) noexcept { return &steps(); }

void PRESPsService_setLocalEndpointSteps(const struct PRESPsLocalEndpointSteps *s) noexcept
{
    g_steps.store(s != nullptr ? s : &DEFAULT_STEPS, std::memory_order_release);
}

/* ---- Slots ------------------------------------------------------------------------------------------ */

namespace {

/* Creation once the aliases are registered: counts, then the row. */
void *createWithAliases(Creation &c, int32_t *groupSettingOut) noexcept
{
    if (!PRESParticipant_changeLocalEndpointCountInLocalTopic(c.service->core.participant, c.topic, 1, c.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CREATE, ORX_LOG_ANY_FAILURE_s, "property");
        return nullptr;
    }
    c.topicCounted = true;
    void *handle = prepareRow(c) ? createRow(c) : nullptr;
    if (handle == nullptr) {
        undoBeforeRow(c);
        return nullptr;
    }
    if (groupSettingOut != nullptr) {
        *groupSettingOut = isWriter(c.endpointClass)
                               ? static_cast<PRESPsServiceWriterGroupRW *>(c.groupCursor.rw)->groupSettingA
                               : static_cast<PRESPsServiceReaderGroupRW *>(c.groupCursor.rw)->groupSettingA;
    }
    return handle;
}

void *createLocalEndpoint(PRESPsService *service, PRESReturnCode_t *failReason, int32_t *groupSettingOut, void *group,
                          const VRAKWeakReference *topicWR, PRESTypePlugin *typePlugin, uint32_t objectId,
                          const PRESPsEndpointSettings *settings, const void *property, void *listener,
                          int32_t peekMask, int32_t listenerMask, VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    Creation c = {service,
                  failReason,
                  PRESPsService_endpointClassOfObjectId(objectId),
                  group,
                  topicWR,
                  typePlugin,
                  objectId,
                  settings != nullptr ? settings : &DEFAULT_ENDPOINT_SETTINGS,
                  property,
                  listener,
                  peekMask,
                  listenerMask,
                  worker,
                  false,
                  false,
                  {},
                  {},
                  VRAK_WEAK_REFERENCE_INITIALIZER,
                  {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER},
                  {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER},
                  0};
    if (group == nullptr || topicWR == nullptr || c.endpointClass == 0 ||
        PRESPsService_groupKindOfObjectId(static_cast<PRESPsWriterGroup *>(group)->guid.objectId) !=
            groupKindOfClass(c.endpointClass)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, CREATE, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    /* The aliases are registered before the tables are locked: the
     * participant's string table ranks below them. */
    if (property != nullptr && !PRESPsServiceEndpointRO_registerAliases(
                                   &c.aliases, &localEndpointParameter(isWriter(c.endpointClass), property),
                                   service->core.participant, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, CREATE, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                   "alias strings");
        return nullptr;
    }
    const PRESPsEndpointROAliases registered = c.aliases;
    void *handle = createWithAliases(c, groupSettingOut);
    c.groupCursor.reset();
    c.endpointCursor.reset();
    if (c.aliases.topicAlias.manager != nullptr || c.aliases.typeAlias.manager != nullptr) {
        /* No row took them. */
        PRESPsServiceEndpointRO_unregisterAliases(&c.aliases, service->core.participant, worker);
    } else if (handle == nullptr) {
        /* A row took them and was destroyed again. */
        removeUnusedLocalEndpointAliases(service, registered, worker);
    }
    return handle;
}

/* What creation reads besides the record copy, from the property. */
PRESPsEndpointSettings settingsOfProperty(int32_t endpointClass, const void *property) noexcept
{
    PRESPsEndpointSettings s = DEFAULT_ENDPOINT_SETTINGS;
    if (isWriter(endpointClass)) {
        const auto *p = static_cast<const PRESPsWriterProperty *>(property);
        s.reliabilityKind = p->parameter.common.reliabilityQosPolicy.kind;
        s.flowController = p->flowController;
        s.properties = &p->parameter.common.propertyQosPolicy.value;
    } else {
        const auto *p = static_cast<const PRESPsReaderProperty *>(property);
        s.reliabilityKind = p->parameter.common.reliabilityQosPolicy.kind;
        s.multicastKind = p->parameter.multicastLocator.kind;
        memcpy(s.multicastAddress, p->parameter.multicastLocator.address, sizeof(s.multicastAddress));
        s.properties = &p->parameter.common.propertyQosPolicy.value;
    }
    return s;
}

} // namespace

void *PRESPsService_createLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                        int32_t *groupSettingOut, void *group, const struct VRAKWeakReference *topicWR,
                                        struct PRESTypePlugin *typePlugin, uint32_t objectId,
                                        const struct PRESPsEndpointSettings *settings, void *listener, int32_t peekMask,
                                        int32_t listenerMask, struct VRAKWorker *worker) noexcept
{
    return createLocalEndpoint(service, failReason, groupSettingOut, group, topicWR, typePlugin, objectId, settings,
                               nullptr, listener, peekMask, listenerMask, worker);
}

void *PRESPsService_createLocalEndpointFromProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    int32_t *groupSettingOut, void *group,
                                                    const struct VRAKWeakReference *topicWR,
                                                    struct PRESTypePlugin *typePlugin, uint32_t objectId,
                                                    const void *property, void *listener, int32_t peekMask,
                                                    int32_t listenerMask, struct VRAKWorker *worker) noexcept
{
    if (property == nullptr) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, CREATE, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const PRESPsEndpointSettings settings =
        settingsOfProperty(PRESPsService_endpointClassOfObjectId(objectId), property);
    return createLocalEndpoint(service, failReason, groupSettingOut, group, topicWR, typePlugin, objectId, &settings,
                               property, listener, peekMask, listenerMask, worker);
}

namespace {

/* The announcement of an endpoint being enabled, built while its rows are
 * held and told to discovery once they are free. */
class EnabledAnnouncement {
public:
    EnabledAnnouncement() = default;
    EnabledAnnouncement(const EnabledAnnouncement &) = delete;
    EnabledAnnouncement &operator=(const EnabledAnnouncement &) = delete;
    ~EnabledAnnouncement()
    {
        if (announcement_ == nullptr) return;
        PRESPsEndpointAnnouncement_finalize(announcement_);
        ORXOsapiHeap_freeStructure(announcement_);
    }

    void build(PRESPsService *service, bool writer, VRAKCursor *endpointCursor, VRAKCursor *groupCursor,
               VRAKWorker *worker) noexcept
    {
        if (service->core.endpointConfigListener == nullptr) return;
        if (!ORXOsapiHeap_allocateStructure(&announcement_, struct PRESPsEndpointAnnouncement)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                       "announcement");
            return;
        }
        writer_ = writer;
        ready_ = PRESPsService_buildEnabledEndpointAnnouncement(announcement_, service, writer ? 1 : 0, endpointCursor,
                                                                groupCursor, ENABLE, worker) != 0;
    }
    void tell(PRESPsService *service, const MIGRtpsGuid &guid, VRAKWorker *worker) const noexcept
    {
        if (ready_) PRESPsService_tellEndpointEnabled(service, &guid, announcement_, writer_ ? 1 : 0, worker);
    }

private:
    PRESPsEndpointAnnouncement *announcement_ = nullptr;
    bool writer_ = false;
    bool ready_ = false;
};

} // namespace

int32_t PRESPsService_enableLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason, void *endpoint,
                                          struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    VRAKExclusiveArea *serviceEa = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, serviceEa)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    int32_t result = 0;
    {
        const int32_t cls =
            endpoint != nullptr
                ? PRESPsService_endpointClassOfObjectId(static_cast<PRESPsWriter *>(endpoint)->guid.objectId)
                : 0;
        EnabledAnnouncement announcement;
        ScopedCursor e, g;
        PRESPsGroupPresentation presentation = {0, 0, 0, 0};
        if (cls == 0) {
            PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, ENABLE, ORX_LOG_PRECONDITION_FAILURE);
        } else if (e.start(service, endpointTableOfClass(cls), ENDPOINT_HANDLE_OPERATION, true, ENABLE, worker) &&
                   g.start(service, groupTableOfKind(groupKindOfClass(cls)), GROUP_HANDLE_ENDPOINT, true, ENABLE,
                           worker)) {
            const char *table = endpointTableName(cls);
            void *group = groupOfEndpoint(cls, endpoint);
            const int32_t kind = groupKindOfClass(cls);
            if (!VRAKCursor_gotoWeakReference(e.cursor, nullptr, endpointRef(cls, endpoint))) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
            } else if (e.open() == nullptr) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
            } else if (endpointOfRow(cls, e.rw) == nullptr ||
                       isDestroyedState(endpointState(cls, endpointOfRow(cls, e.rw)))) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_ALREADY_DESTROYED_s, table);
            } else if (!VRAKCursor_gotoWeakReference(g.cursor, nullptr, groupRef(kind, group))) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                                      groupTableName(cls));
            } else if (g.open() == nullptr) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_GET_FAILURE_s, groupTableName(cls));
            } else if (groupState(kind, group) != PRES_PS_ENTITY_STATE_ENABLED) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_ANY_FAILURE_s, "group enabled");
            } else {
                presentation = isWriter(cls) ? static_cast<PRESPsServiceWriterGroupRW *>(g.rw)->presentation
                                             : static_cast<PRESPsServiceReaderGroupRW *>(g.rw)->presentation;
                const bool wasEnabled = endpointState(cls, endpointOfRow(cls, e.rw)) == PRES_PS_ENTITY_STATE_ENABLED;
                e.close();
                g.close();
                result = steps().enableWithCursor(service, cls, &presentation, g.cursor, e.cursor, worker);
                if (!result) {
                    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                               "%s", isWriter(cls) ? "Local writer" : "Local reader");
                } else if (!wasEnabled) {
                    announcement.build(service, isWriter(cls), e.cursor, g.cursor, worker);
                }
                /* link: the enabled endpoint meets the remote endpoints on the event
                 * thread (no event thread, as in a service without a facade: nothing
                 * to link with). The endpoint stays enabled when the post fails. */
                if (result && service->facadeEventGenerator != nullptr &&
                    !PRESPsService_postLinkLocalEndpointEvent(service, endpointRef(cls, endpoint),
                                                              static_cast<PRESPsWriter *>(endpoint)->guid.objectId,
                                                              worker)) {
                    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                               "link local to remote endpoint event");
                }
            }
        }
        e.close();
        g.reset();
        e.reset();
        /* Discovery hears of the enabled endpoint with the service's area
         * held and the tables free, as it hears of a property change. */
        if (result) announcement.tell(service, static_cast<PRESPsWriter *>(endpoint)->guid, worker);
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, serviceEa)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    /* An endpoint that asked for it is also a remote endpoint of its own
     * service; a failure is logged there and the enabling still holds. */
    if (result) (void)PRESPsService_assertLocalEndpointAsRemote(service, nullptr, endpoint, worker);
    /* The first instance-state endpoint (kind byte 0x8C or 0x8D) brings
     * the instance-state request service; without it (no service-request
     * writer) the endpoint stays enabled and requests are not answered
     * (logged there). */
    const uint32_t kindByte = result ? static_cast<PRESPsWriter *>(endpoint)->guid.objectId & 0xFFu : 0u;
    if (kindByte == 0x8Cu || kindByte == 0x8Du) (void)PRESInstanceStateRequestService_assert(service, worker);
    return result;
}

int32_t PRESPsService_removeLocalEndpointPendingMatches(struct PRESPsService *service, uint32_t objectId, void *,
                                                        struct VRAKWorker *worker) noexcept
{
    const int32_t table = isWriter(PRESPsService_endpointClassOfObjectId(objectId))
                              ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING
                              : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
    ScopedCursor c;
    if (!c.start(service, table, 0, true, PENDING, worker)) return 0;
    VRAKCursor_gotoTopFnc(c.cursor);
    while (VRAKCursor_gotoNextFnc(c.cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c.cursor));
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, PENDING, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return 0;
        }
        if (key->localObjectId != objectId) continue;
        if (c.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, PENDING, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return 0;
        }
        c.close();
        if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, PENDING, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return 0;
        }
    }
    return 1;
}

namespace {

/* Destruction once the service's area is held: both tables' cursors, the
 * group's state, a writer history's preparation, then the destroy step. */
int32_t destroyUnderServiceArea(PRESPsService *service, PRESReturnCode_t *failReason, int32_t cls, void *endpoint,
                                int32_t destroyingGroup, VRAKWorker *worker) noexcept
{
    const int32_t kind = groupKindOfClass(cls);
    const char *groupTable = groupTableName(cls);
    const char *table = endpointTableName(cls);
    ScopedCursor g, e;
    if (!g.start(service, groupTableOfKind(kind), GROUP_HANDLE_ENDPOINT, false, DESTROY, worker) ||
        !e.start(service, endpointTableOfClass(cls), ENDPOINT_HANDLE_OPERATION, true, DESTROY, worker)) {
        return 0;
    }
    void *group = groupOfEndpoint(cls, endpoint);
    if (!VRAKCursor_gotoWeakReference(g.cursor, nullptr, groupRef(kind, group))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, groupTable);
        return 0;
    }
    if (g.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_GET_FAILURE_s, groupTable);
        return 0;
    }
    if (groupState(kind, group) == PRES_PS_ENTITY_STATE_DESTROYED) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_ALREADY_DESTROYED_s, groupTable);
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(e.cursor, nullptr, endpointRef(cls, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return 0;
    }
    if (isWriter(cls)) {
        if (e.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
            return 0;
        }
        PRESWriterHistoryDriver *driver = static_cast<PRESPsServiceWriterRW *>(e.rw)->writerHistoryDriver;
        e.close();
        g.close();
        if (!steps().preDeleteWriterHistory(service, driver, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s",
                                       "predeleting writer history.");
            return 0;
        }
        if (g.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_GET_FAILURE_s, groupTable);
            return 0;
        }
    }
    if (!steps().destroyWithCursor(service, failReason, cls, g.rw, e.cursor, destroyingGroup, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_DESTRUCTION_FAILURE_s,
                              isWriter(cls) ? "local writer" : "local reader");
        return 0;
    }
    return 1;
}

/* The alias references of an endpoint's row, read under the service's
 * area (invalid when the row is not found). */
PRESPsEndpointROAliases aliasesOfRow(PRESPsService *service, int32_t cls, void *endpoint, VRAKWorker *worker) noexcept
{
    PRESPsEndpointROAliases aliases = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    ScopedCursor e;
    if (!e.start(service, endpointTableOfClass(cls), ENDPOINT_HANDLE_OPERATION, false, DESTROY, worker) ||
        !VRAKCursor_gotoWeakReference(e.cursor, nullptr, endpointRef(cls, endpoint))) {
        return aliases;
    }
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(e.cursor));
    if (ro != nullptr) aliases = aliasesOfLocalEndpointRO(ro->endpoint);
    return aliases;
}

} // namespace

int32_t zeph::pres::detail::destroyLocalEndpoint(PRESPsService *service, PRESReturnCode_t *failReason, void *endpoint,
                                                 int32_t destroyingGroup, VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t cls =
        endpoint != nullptr
            ? PRESPsService_endpointClassOfObjectId(static_cast<PRESPsWriter *>(endpoint)->guid.objectId)
            : 0;
    if (cls == 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, DESTROY, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const DestroyActivity activity(service->core.participant, *endpointGuid(cls, endpoint), isWriter(cls));
    if (service->core.securityEnabled) {
        const SecurityStepCategory category(worker);
        if (!PRESPsService_removeLocalEndpointPendingMatches(service, endpointGuid(cls, endpoint)->objectId, nullptr,
                                                             worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                       "local endpoint pending matches");
            return 0;
        }
    }
    VRAKExclusiveArea *serviceEa = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, serviceEa)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const PRESPsEndpointROAliases aliases = aliasesOfRow(service, cls, endpoint, worker);
    const int32_t result = destroyUnderServiceArea(service, failReason, cls, endpoint, destroyingGroup, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, serviceEa)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    /* The row's finalizer lowered their counts under the area. */
    if (result) removeUnusedLocalEndpointAliases(service, aliases, worker);
    return result;
}

int32_t PRESPsService_destroyLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason, void *,
                                           void *endpoint, struct VRAKWorker *worker) noexcept
{
    return destroyLocalEndpoint(service, failReason, endpoint, 0, worker);
}
