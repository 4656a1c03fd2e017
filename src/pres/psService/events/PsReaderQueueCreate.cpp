/* Making a local reader's queue (PsReaderQueueCreate.h), in this order:
 * the local type, the property settings (PsReaderQueueSettings.h), the
 * durable-state connection, the listener context and waiting times, the
 * kind's property from the reader's QoS, then the queue itself, which is
 * the last thing made: every failure before it leaves nothing behind.
 *
 * The reader resource limits are an array whose positions the record
 * defines; the roles used here are named below (RQC_RL_*). The automatic
 * duration of the collator's purge of not-alive remote writers (the limits'
 * first time, unset by default) is derived from the participant's remote
 * liveliness check period (PRESPsService_getAutomaticCollatorDuration).
 *
 * The reader's own queue gets the service's reader-queue listener
 * (PsReaderQueueEvents.h) with the context kept in the reader's row; a
 * topic query's queue gets none (its row has no context of its own).
 *
 * Seams left to other parts of the service: the group's virtual writer
 * list of GROUP access scope (a
 * queue makes its own list), the sample-info hooks, and the query
 * conditions of a reader (made only on enabled readers, which already have
 * their queue).
 */
#include "pres/psService/events/PsReaderQueueCreate.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/collator/Collator.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/localEndpoint/PsReaderQueueSettings.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/localEndpoint/PsWriterDriverSettings.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/topicType/LocalTypeRegistration.h"

namespace {

const char *const RQC_METHOD = "PRESPsService_createReaderQueue";

/* Roles of the reader resource limits' leading values. */
constexpr int RQC_RL_MAX_REMOTE_WRITERS = 0;
constexpr int RQC_RL_INITIAL_REMOTE_WRITERS = PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_WRITERS;
constexpr int RQC_RL_MAX_REMOTE_WRITERS_PER_INSTANCE = 2;
constexpr int RQC_RL_MAX_INFOS = 3;
constexpr int RQC_RL_INITIAL_INFOS = PRES_PS_READER_RESOURCE_LIMITS_INITIAL_INFOS;
constexpr int RQC_RL_MAX_OUTSTANDING_READS = 6;
constexpr int RQC_RL_INITIAL_OUTSTANDING_READS = PRES_PS_READER_RESOURCE_LIMITS_INITIAL_OUTSTANDING_READS;
constexpr int RQC_RL_MAX_REMOTE_VIRTUAL_WRITERS = 8;
constexpr int RQC_RL_INITIAL_REMOTE_VIRTUAL_WRITERS = PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_VIRTUAL_WRITERS;
constexpr int RQC_RL_MAX_SAMPLES_PER_READ = PRES_PS_READER_RESOURCE_LIMITS_MAX_SAMPLES_PER_READ;
/* The query-condition filter slots of a reader's queue: the reader's
 * record carries no limit of its own, so every queue gets the standard
 * default of a reader's query-condition filters. */
constexpr int32_t RQC_QUERY_CONDITION_FILTERS = 4;
/* The reliability's out-of-order delivery kind: the reader record keeps
 * none yet, so every reader delivers in order (kind 0). */
constexpr int32_t RQC_OUT_OF_ORDER_KIND = 0;

/* Everything the steps share. */
struct RqcContext {
    PRESPsService *service;
    PRESPsServiceReaderGroupRW *groupRW;
    PRESPsServiceReaderRW *rw;
    const PRESPsServiceReaderPropertyRW *qos;
    const char *topicName;
    const char *typeName;
    VRAKExclusiveArea *readerArea;
    VRAKWorker *worker;
    bool topicQuery;
    uint8_t topicQueryGuid[16];
    int32_t topicQueryFlag;
    uint32_t objectId;
    PRESPsReaderQueueSettings settings;
    char *storageDsn; /* heap string, freed on the way out */
    PRESReaderStateDatabase database;
    bool haveDatabase;
    int32_t groupScope;
    ORXNtpTime dataWait;
    ORXNtpTime endpointWait;
    int32_t virtualWriterMode;
    uint32_t representationMask;
};

const PRESSequenceProperty *rqcParticipantProperties(const RqcContext &c) noexcept
{
    PRESParticipant *p = c.service->core.participant;
    return p != nullptr ? &p->property.propertyList : nullptr;
}

bool rqcIsZeroGuid(const uint8_t *guid) noexcept
{
    if (guid == nullptr) return true;
    for (int i = 0; i < 16; ++i) {
        if (guid[i] != 0) return false;
    }
    return true;
}

/* Whether the type asks for filtering on serialized data: the topic's local
 * type must be known. */
bool rqcFilterOnSerializedDefault(RqcContext &c, int32_t *out) noexcept
{
    if (!PRESPsService_typeRequiresFilterOnSerialized(c.service, &c.rw->handle.topicRef, out, c.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, RQC_METHOD, ORX_LOG_GET_FAILURE_s,
                              "typeRequiresFilterOnSerialized property");
        return false;
    }
    return true;
}

bool rqcReadSettings(RqcContext &c) noexcept
{
    PRESPsReaderQueueSettingsInput in;
    memset(&in, 0, sizeof(in));
    in.readerProperties = &c.qos->propertyQosPolicy.value;
    in.participantProperties = rqcParticipantProperties(c);
    in.objectId = c.objectId;
    in.topicQuery = c.topicQuery ? 1 : 0;
    in.sampleSignature = c.qos->deserializeSampleSignature;
    const PRESPersistentStorageSettings &storage = c.qos->durabilityQosPolicy.storageSettings;
    in.storageEnabled = storage.enable != 0 && PRESPsService_isUserReaderKind(c.objectId) && !c.topicQuery;
    /* The storage settings record keeps no restore flag nor checkpoint
     * frequency of its own: storage asks for the state to be restored, one
     * checkpoint per change. */
    in.storageRestore = 1;
    in.storageCheckpointFrequency = 1;
    if (in.storageEnabled) {
        c.storageDsn = PRESPersistentStorageSettings_toDSN(&storage);
        in.storageDsn = c.storageDsn;
    }
    in.orderedAccess = c.groupRW != nullptr ? c.groupRW->presentation.orderedAccess : 0;
    in.accessScope = c.qos->accessScope;
    in.securityAttributesMask = c.qos->endpointSecurityAttributes.endpointMask;
    if (!rqcFilterOnSerializedDefault(c, &in.filterOnSerializedDefault)) return false;
    const int32_t ok = PRESPsService_readReaderQueueSettings(&c.settings, &in, c.worker);
    /* What the reader keeps of the settings, even after a failure. */
    c.rw->takeSnapshot = c.settings.takeSnapshot;
    c.rw->delegateReliability = c.settings.delegateReliability;
    c.rw->ackReceivedSamplesOnMatch = c.settings.ackReceivedSamplesOnMatch;
    /* A read or take that passes no maximum (-1) gets this one. */
    c.rw->maxSamplesPerRead = c.qos->readerResourceLimits.leading[RQC_RL_MAX_SAMPLES_PER_READ];
    return ok != 0;
}

/* The durable-state connection of a reader with a data source; a failure
 * is not the queue's: it goes on without durable state. */
void rqcConnect(RqcContext &c) noexcept
{
    PRESPsReaderQueueSettings &s = c.settings;
    if (s.dsn == nullptr) return;
    PRESOdbcDatabaseConnection *connection = nullptr;
    if (!s.credentialsRefused && c.groupRW != nullptr && c.groupRW->odbcConnectionGroup == nullptr) {
        /* The subscriber's area is held: its first durable reader makes
         * the group its readers share. */
        c.groupRW->odbcConnectionGroup = PRESOdbcDatabaseConnectionGroup_new();
    }
    if (!s.credentialsRefused && c.groupRW != nullptr && c.groupRW->odbcConnectionGroup != nullptr) {
        /* The driver is a library name (the default driver manager when
         * none), never an address from a property. */
        connection = PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
            c.groupRW->odbcConnectionGroup, s.dsn, s.odbcUserName, s.odbcPassword, nullptr,
            s.odbcDriver != nullptr && strcmp(s.odbcDriver, "orxsqlite") != 0 ? s.odbcDriver : nullptr);
    }
    if (connection == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, RQC_METHOD, ORX_LOG_CREATION_FAILURE_s,
                              "ODBC database connection");
        s.restore = 0;
    } else {
        c.database.odbc = &connection->odbc;
        c.database.environment = connection->environment;
        c.database.connection = connection->connection;
        c.haveDatabase = true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, c.worker, RQC_METHOD, ORX_LOG_CREATE_TEMPLATE,
                               "Durable Reader State with the following properties:\n\tDSN: %s\n\tRestore: "
                               "%d\n\tReader Checkpoint Frequency: %u\n\tReader Brennic Service Request Depth: %u\n",
                               s.dsn, s.restore, static_cast<uint32_t>(s.checkpointFrequency),
                               static_cast<uint32_t>(s.requestDepth));
}

bool rqcIsAutomatic(const ORXNtpTime &t) noexcept { return t.sec == -1 && t.frac == 0; }

/* Group scope, the waiting times and the virtual-writer mode. */
void rqcOrdering(RqcContext &c) noexcept
{
    c.groupScope = c.qos->accessScope >= 2 ? 1 : 0;
    c.dataWait = c.qos->availabilityMaxDataDelay;
    c.endpointWait = c.qos->availabilityMaxEndpointDelay;
    ORXNtpTime *waits[2] = {&c.dataWait, &c.endpointWait};
    for (ORXNtpTime *t : waits) {
        if (!rqcIsAutomatic(*t)) continue;
        if (c.groupScope)
            ORXNtpTime_setInfinite(t);
        else
            ORXNtpTime_setZero(t);
    }
    c.virtualWriterMode = PRESPsService_getReaderQueueVirtualWriterMode(
        &c.dataWait, &c.endpointWait, RQC_OUT_OF_ORDER_KIND, c.settings.filterRedundantSamples);
    c.representationMask = 0;
    (void)PRESDataRepresentationQosPolicy_getRepresentationMask(&c.qos->dataRepresentationQosPolicy,
                                                                &c.representationMask);
}

/* The listener context of the reader's own queue, filled in its row: null
 * for a topic query's queue. */
PRESReaderQueueListenerContext *rqcListenerContext(const RqcContext &c, int32_t queueKind) noexcept
{
    if (c.topicQuery) return nullptr;
    PRESReaderQueueListenerContext *context = &c.rw->queueListenerContext;
    const VRAKWeakReference *readerRef = &c.rw->handle.readerRef;
    context->groupScope = c.groupScope;
    context->service = c.service;
    /* Every reader queue owns its virtual writer list, with GROUP access
     * scope too: the availability events serve the reader's row, whose
     * queue holds the entries that wait. */
    context->availabilityRef = readerRef;
    context->queueKind = queueKind;
    context->readerRef = readerRef;
    return context;
}

/* The base part both kinds share. */
void rqcFillBase(const RqcContext &c, PRESReaderQueueProperty *b) noexcept
{
    const PRESPsReaderResourceLimits &rl = c.qos->readerResourceLimits;
    b->sampleBufferBound = c.settings.poolBufferMaxSize;
    b->maxSerializedSampleSize = c.rw->serializedSampleMaxSize;
    b->maxChannelSampleSize = c.rw->unprotectedChannelMaxSampleLength;
    b->participant = c.service->core.participant;
    b->readerGuid = c.rw->handle.guid;
    memcpy(b->topicQueryGuid, c.topicQueryGuid, sizeof(b->topicQueryGuid));
    b->countSnapshotSamples = c.settings.takeSnapshot;
    b->lifespanFromSourceTimestamp = c.qos->lifespanUseSourceTimestamp;
    b->virtualWriterGrowth = {rl.leading[RQC_RL_INITIAL_REMOTE_VIRTUAL_WRITERS],
                              rl.leading[RQC_RL_MAX_REMOTE_VIRTUAL_WRITERS], -1};
    b->reliabilityKind = c.qos->reliabilityQosPolicy.kind;
    b->acknowledgmentKind = c.topicQuery ? 0 : c.qos->reliabilityQosPolicy.acknowledgmentKind;
    b->instanceStateConsistencyKind = c.qos->reliabilityQosPolicy.instanceStateConsistencyKind;
    b->virtualWriterMode = c.virtualWriterMode;
    b->filterOnSerializedDataOnly = c.settings.filterOnSerializedOnly;
    b->remoteWriterGrowth = {rl.leading[RQC_RL_INITIAL_REMOTE_WRITERS], rl.leading[RQC_RL_MAX_REMOTE_WRITERS], -1};
}

void rqcFillVirtualWriterList(const RqcContext &c, PRESReaderQueueVirtualWriterListProperty *v) noexcept
{
    const PRESPsReaderResourceLimits &rl = c.qos->readerResourceLimits;
    memset(v, 0, sizeof(*v));
    v->remoteWriterGrowth = {rl.leading[RQC_RL_INITIAL_REMOTE_WRITERS], rl.leading[RQC_RL_MAX_REMOTE_WRITERS], -1};
    v->virtualWriterGrowth = {rl.leading[RQC_RL_INITIAL_REMOTE_VIRTUAL_WRITERS],
                              rl.leading[RQC_RL_MAX_REMOTE_VIRTUAL_WRITERS], -1};
    v->dataAvailabilityTimeout = c.dataWait;
    v->endpointAvailabilityTimeout = c.endpointWait;
    v->physicalSamplesPerVirtualSample = 2;
    v->intervalGrowth = {8, -1, -1};
    v->virtualReaderGrowth = {1, -1, -1};
    v->remoteWriterListGrowth = {2, -1, -1};
    v->virtualSampleGrowth = {4, -1, -1};
    v->clock = c.service->internalClock; /* the clock the availability events compare with */
}

ORXNtpTime rqcDeadline(const RqcContext &c) noexcept
{
    ORXNtpTime t = c.qos->deadline;
    if (c.topicQuery) ORXNtpTime_setInfinite(&t);
    return t;
}

ORXNtpTime rqcMinimumSeparation(const RqcContext &c) noexcept
{
    ORXNtpTime t = c.qos->minimumSeparation;
    if (c.topicQuery) ORXNtpTime_setZero(&t);
    return t;
}

void *rqcMakeUnkeyed(RqcContext &c) noexcept
{
    PRESPsReaderQueueProperty p;
    memset(&p, 0, sizeof(p));
    rqcFillBase(c, &p.base);
    const PRESPsResourceLimits &limits = c.qos->resourceLimitsQosPolicy;
    const PRESPsReaderResourceLimits &rl = c.qos->readerResourceLimits;
    PRESPsReaderQueueChildProperty &q = p.childProperty;
    q.readerGuid = c.rw->handle.guid;
    q.initialSamples = limits.initialSamples;
    q.maxSamples = limits.maxSamples;
    q.sampleAllocationIncrement = limits.sampleIncrement;
    q.maxSamplesPerRemoteWriter = -1;
    q.initialInfos = rl.leading[RQC_RL_INITIAL_INFOS];
    q.maxInfos = rl.leading[RQC_RL_MAX_INFOS];
    q.infoAllocationIncrement = -1;
    q.initialLoans = rl.leading[RQC_RL_INITIAL_OUTSTANDING_READS];
    q.maxLoans = rl.leading[RQC_RL_MAX_OUTSTANDING_READS];
    q.loanAllocationIncrement = -1;
    q.maxSamplesPerRead = rl.leading[RQC_RL_MAX_SAMPLES_PER_READ];
    q.maxQueryConditionFilters = RQC_QUERY_CONDITION_FILTERS;
    q.accessScope = c.qos->accessScope;
    q.coherentAccess = c.groupRW != nullptr ? c.groupRW->presentation.coherentAccess : 0;
    q.deadlinePeriod = rqcDeadline(c);
    q.ownershipKind = c.qos->ownershipKind;
    q.virtualOwnership = c.settings.virtualOwnership;
    q.destinationOrderKind = c.qos->destinationOrderQosPolicy.kind;
    q.sourceTimestampTolerance = c.qos->destinationOrderQosPolicy.sourceTimestampTolerance;
    q.minimumSeparation = rqcMinimumSeparation(c);
    q.historyKind = c.qos->historyQosPolicy.kind;
    q.historyDepth = c.qos->historyQosPolicy.depth;
    q.readerDataLifecycle = c.qos->readerDataLifecycle;
    q.durabilityKind = c.qos->durabilityQosPolicy.kind;
    q.durabilityDirect = c.qos->durabilityQosPolicy.directCommunication;
    q.computeSampleHash = c.settings.computeSampleHash;
    q.sampleSignature = c.settings.deserializeSampleSignature;
    q.topicName = c.topicName;
    q.typeName = c.typeName;
    q.dataRepresentationBits = static_cast<uint8_t>(c.representationMask);
    q.acceptWriterRemovedBatchSamples = c.settings.acceptWriterRemovedBatchSamples;
    q.logWriterRemovedBatchSamples = c.settings.logWriterRemovedBatchSamples;
    q.generateNotAliveNoWritersSample = c.settings.generateNotAliveNoWritersSample;
    rqcFillVirtualWriterList(c, &p.virtualWriterListProperty);
    p.virtualReaderPersistence.settings[0] = c.settings.restore;
    p.virtualReaderPersistence.settings[1] = c.settings.checkpointFrequency;
    PRESPsReaderQueueResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = c.rw->typePlugin;
    r.typePluginEndpointData = c.rw->typePluginEndpointData;
    r.clock = c.service->internalClock;
    r.durableStateContext = c.haveDatabase ? &c.database : nullptr;
    r.reader = c.rw->entity;
    r.virtualWriterListenerData = rqcListenerContext(c, PRES_READER_QUEUE_LISTENER_KIND_QUEUE);
    if (r.virtualWriterListenerData != nullptr) r.virtualWriterListener = PRESPsService_getReaderQueueListener();
    PRESPsReaderQueue *queue = PRESPsReaderQueue_new(&p, &r, c.worker);
    if (queue == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, RQC_METHOD, ORX_LOG_CREATION_FAILURE_s, "ReaderQueue");
    }
    return queue;
}

ORXNtpTime rqcNotAliveWriterPurgeDelay(const RqcContext &c) noexcept
{
    const ORXNtpTime &configured = c.qos->readerResourceLimits.firstTime;
    if (!rqcIsAutomatic(configured)) return configured;
    ORXNtpTime base;
    ORXNtpTime_setInfinite(&base);
    if (c.service->core.participant != nullptr) {
        base = c.service->core.participant->property.remoteParticipantLivelinessCheckPeriod;
    }
    ORXNtpTime out;
    PRESPsService_getAutomaticCollatorDuration(&out, &base);
    return out;
}

void rqcFillCollatorChild(const RqcContext &c, PRESCstReaderCollatorChildProperty *k) noexcept
{
    const PRESPsResourceLimits &limits = c.qos->resourceLimitsQosPolicy;
    const PRESPsReaderResourceLimits &rl = c.qos->readerResourceLimits;
    const PRESPsReaderQueueSettings &s = c.settings;
    k->readerGuid = c.rw->handle.guid;
    k->sampleCount = {limits.initialSamples, limits.maxSamples, limits.sampleIncrement};
    k->maxSamplesPerRemoteWriter = -1;
    k->maxSamplesPerInstance = limits.maxSamplesPerInstance;
    k->instanceHashBuckets = limits.instanceHashBuckets;
    k->instanceCount = {limits.initialInstances, limits.maxInstances, limits.instanceIncrement};
    k->totalInstanceCount = k->instanceCount;
    k->remoteWritersPerInstanceCount = {1, rl.leading[RQC_RL_MAX_REMOTE_WRITERS_PER_INSTANCE], -1};
    k->remoteVirtualWritersPerInstanceCount = {1, -1, -1};
    k->infoCount = {rl.leading[RQC_RL_INITIAL_INFOS], rl.leading[RQC_RL_MAX_INFOS], -1};
    k->outstandingReadCount = {rl.leading[RQC_RL_INITIAL_OUTSTANDING_READS], rl.leading[RQC_RL_MAX_OUTSTANDING_READS],
                               -1};
    k->maxSamplesPerRead = rl.leading[RQC_RL_MAX_SAMPLES_PER_READ];
    k->maxQueryConditionFilters = RQC_QUERY_CONDITION_FILTERS;
    k->accessScope = s.effectiveAccessScope;
    k->coherentAccess = c.groupRW != nullptr ? c.groupRW->presentation.coherentAccess : 0;
    k->accessOrdered = s.effectiveOrderedAccess;
    k->deadlinePeriod = rqcDeadline(c);
    k->ownershipKind = c.qos->ownershipKind;
    k->ownershipByVirtualWriter = s.virtualOwnership;
    k->readInCommitOrder = s.forceReadByTopicOrder;
    k->destinationOrderKind = c.qos->destinationOrderQosPolicy.kind;
    k->destinationOrderScope = c.qos->destinationOrderQosPolicy.scope;
    k->sourceTimestampTolerance = c.qos->destinationOrderQosPolicy.sourceTimestampTolerance;
    k->minimumSeparation = rqcMinimumSeparation(c);
    k->historyKind = c.qos->historyQosPolicy.kind;
    k->historyDepth = c.qos->historyQosPolicy.depth;
    k->autopurgeNoWriterSamplesDelay = c.qos->readerDataLifecycle.autopurgeNoWriterSamplesDelay;
    k->autopurgeDisposedSamplesDelay = c.qos->readerDataLifecycle.autopurgeDisposedSamplesDelay;
    k->autopurgeDisposedInstancesDelay = c.qos->readerDataLifecycle.autopurgeDisposedInstancesDelay;
    k->autopurgeNoWriterInstancesDelay = c.qos->readerDataLifecycle.autopurgeNoWriterInstancesDelay;
    k->propagateDisposeOfUnregisteredInstances = c.qos->propagateDisposeOfUnregisteredInstances;
    k->propagateUnregisterOfDisposedInstances = c.qos->propagateUnregisterOfDisposedInstances;
    k->purgeTakenInstances = c.qos->purgeTakenInstances;
    k->durabilityKind = c.qos->durabilityQosPolicy.kind;
    k->directCommunication = c.qos->durabilityQosPolicy.directCommunication;
    k->restoreDurableState = s.restore;
    k->discardOlderThanLastUpdate = s.filterOldSamples;
    k->durableStateCheckpointFrequency = s.checkpointFrequency;
    k->delegateReliability = s.delegateReliability;
    k->dataRepresentationMask = static_cast<int32_t>(c.representationMask);
    k->forceMd5KeyHash = s.forceMd5KeyHash;
    k->computeSampleSignature = s.computeSampleHash;
    k->topicName = c.topicName;
    k->typeName = c.typeName;
    k->countWriterRemovedBatchSamples = s.acceptWriterRemovedBatchSamples;
    k->logWriterRemovedBatchSamples = s.logWriterRemovedBatchSamples;
    k->generateNotAliveNoWritersSample = s.generateNotAliveNoWritersSample;
    k->autopurgeRemoteNotAliveWriterDelay = rqcNotAliveWriterPurgeDelay(c);
}

void *rqcMakeCollator(RqcContext &c) noexcept
{
    PRESCstReaderCollatorProperty p;
    memset(&p, 0, sizeof(p));
    rqcFillBase(c, &p.base);
    const PRESPsReaderResourceLimits &rl = c.qos->readerResourceLimits;
    p.remoteWriterCount = {rl.leading[RQC_RL_INITIAL_REMOTE_WRITERS], rl.leading[RQC_RL_MAX_REMOTE_WRITERS], -1};
    rqcFillCollatorChild(c, &p.childProperty);
    PRESReaderQueueVirtualWriterListProperty list;
    rqcFillVirtualWriterList(c, &list);
    p.virtualWriterList = &list;
    PRESCstReaderCollatorResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = c.rw->typePlugin;
    r.typePluginEndpointData = c.rw->typePluginEndpointData;
    r.clock = c.service->internalClock;
    r.durableStateConnection = c.haveDatabase ? &c.database : nullptr;
    r.readerRecord = c.rw->entity;
    r.readerArea = c.readerArea;
    r.readerQueueListenerParameter = rqcListenerContext(c, PRES_READER_QUEUE_LISTENER_KIND_COLLATOR);
    if (r.readerQueueListenerParameter != nullptr) r.readerQueueListener = PRESPsService_getReaderQueueListener();
    PRESCstReaderCollator *collator = PRESCstReaderCollator_new(&p, &r, c.worker);
    if (collator == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, RQC_METHOD, ORX_LOG_CREATION_FAILURE_s, "ReaderCollator");
    }
    return collator;
}

} // namespace

void *PRESPsService_createReaderQueue(struct PRESPsService *service, int32_t *requestDepthOut,
                                      const uint8_t *topicQueryGuid, int32_t topicQueryFlag,
                                      struct PRESPsServiceReaderGroupRW *groupRW,
                                      struct PRESPsServiceReaderRW *readerRW, const char *topicName,
                                      const char *typeName, struct VRAKExclusiveArea *readerArea,
                                      struct VRAKWorker *worker) noexcept
{
    RqcContext c;
    memset(&c, 0, sizeof(c));
    c.service = service;
    c.rw = readerRW;
    c.qos = &readerRW->settings;
    c.topicName = topicName;
    c.typeName = typeName;
    c.readerArea = readerArea;
    c.worker = worker;
    c.topicQuery = !rqcIsZeroGuid(topicQueryGuid);
    if (c.topicQuery) memcpy(c.topicQueryGuid, topicQueryGuid, sizeof(c.topicQueryGuid));
    c.topicQueryFlag = topicQueryFlag;
    c.groupRW = c.topicQuery ? nullptr : groupRW;
    c.objectId = readerRW->handle.guid.objectId;
    void *queue = nullptr;
    if (rqcReadSettings(c)) {
        rqcConnect(c);
        rqcOrdering(c);
        queue = PRESPsReader_isUnkeyedKind(c.objectId) ? rqcMakeUnkeyed(c) : rqcMakeCollator(c);
    }
    if (queue != nullptr && requestDepthOut != nullptr) *requestDepthOut = c.settings.requestDepth;
    if (c.storageDsn != nullptr) ORXOsapiHeap_freeString(c.storageDsn);
    return queue;
}

void PRESPsService_deleteReaderQueue(void *queue, uint32_t objectId, struct VRAKWorker *worker) noexcept
{
    if (queue == nullptr) return;
    if (PRESPsReader_isUnkeyedKind(objectId))
        PRESPsReaderQueue_delete(static_cast<PRESPsReaderQueue *>(queue), worker);
    else
        PRESCstReaderCollator_delete(static_cast<PRESCstReaderCollator *>(queue), worker);
}
