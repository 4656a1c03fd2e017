/* Adding a sample to a durable history (the addSample slot): the write,
 * unregister, dispose, dispose-and-unregister and end-of-coherent-set
 * samples of a writer whose history lives in the database.
 *
 *     rc = plugin->addSample(plugin, &added, &sample, NULL, &firstSn, &firstSn2, history, kind, &keyHash,
 *                            &sourceTime, value, userData, NULL, NULL, identity, originalWriter,
 *                            serializationParams, &now, priority, registerIfAbsent, statusInfo, related, worker);
 *     ... the sample is on loan to the caller until it returns the loan ...
 *
 * One call checks the destination order and the lifespan, creates the
 * sample record into the sample cache, attaches it to its instance (found,
 * loaded or registered), applies the history depth and the limits (making
 * room, OdbcReplacement.cpp), moves the instance through its states,
 * writes the sample row and the instance row, and keeps the counts and the
 * in-memory sample order.
 *
 * Every step that can fail runs before the commit, so that a failure rolls
 * the database back (the transaction of a per-operation connection, the
 * operation's savepoint in checkpoint mode) while the memory is undone by
 * undoAdd; what follows the commit cannot fail. A failure after the sample
 * was created refuses the history for good.
 *
 * Under the writer's exclusive area, on the history's transactional
 * connection; nothing locks.
 */
#include <string.h>

#include "clock/Clock.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kAddSample = "WriterHistoryOdbcPlugin_addSample";

bool sameSn(const struct VRAKSequenceNumber &a, const struct VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b) == 0;
}


/* The slot's arguments. */
struct AddArguments {
    int32_t kind;
    const struct MIGRtpsKeyHash *keyHash;
    const struct ORXNtpTime *sourceTimestamp;
    void *userData;
    void *extra;
    const uint8_t *identity; /* 16 bytes or null */
    const struct ZEPH_WriterHistory_OriginalWriterInfo *originalWriter;
    const void *serializationParams;
    const struct ORXNtpTime *now;
    int32_t priority;
    int32_t registerIfAbsent;
    int32_t statusInfoFlags;
    const struct ZEPH_WriterHistory_SampleIdentity *related;
    struct VRAKWorker *worker;
};

/* What the call did so far: undoAdd takes it back after a failure. */
struct AddContext {
    struct WriterHistoryOdbc *h;
    AddArguments a;
    struct ORXNtpTime effectiveSource;
    /* Destination order: the instance looked up for it, and whether the
     * instance takes the given timestamp with the row. */
    struct WriterHistoryOdbcInstance *orderInstance;
    bool instanceTakesSource;
    struct WriterHistoryOdbcSample *sample;
    struct WriterHistoryOdbcInstance *instance;
    struct WriterHistoryOdbcSampleInfo *info;
    bool sampleCounted;
    bool rowlessCounted;
    bool instanceRowUpdate;
    bool lastAvailableSaved;
    struct VRAKSequenceNumber savedLastAvailable;
    struct ORXNtpTime savedLastSource;
    struct WriterHistoryVirtualWriter *virtualWriter;
    bool virtualWriterAsserted;
    bool inCache;
    bool newInstance; /* registered by this call */
};

bool isInfinite(const struct ORXNtpTime &t) noexcept { return ORXNtpTime_isInfinite(&t) != 0; }

/* The slot's failure: results 1 and 2 refuse the history. */
int32_t refuseOn(struct WriterHistoryOdbc *h, int32_t rc) noexcept
{
    if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR || rc == 1) h->notAllowed = 1;
    return rc;
}

/* ---- Steps before the sample exists ------------------------------------- */

/* Destination order: 0 accepted (effectiveSource set), 8 out of order
 * (logged), 2 a failed lookup. */
int32_t checkDestinationOrder(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    const struct ORXNtpTime *given = c->a.sourceTimestamp;
    c->effectiveSource = h->lastSourceTimestamp;
    if (given == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (c->a.kind == WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET || h->settings.destinationOrderKind != 1) {
        c->effectiveSource = *given;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    const bool perInstance = h->settings.destinationOrderScope == 0 && h->settings.keyed;
    struct ORXNtpTime reference = h->lastSourceTimestamp;
    if (perInstance) {
        const int32_t found = WriterHistoryOdbcPlugin_instancePresent(&c->orderInstance, h, c->a.keyHash, c->a.worker);
        if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND)
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        reference = c->orderInstance != nullptr ? c->orderInstance->lastSourceTimestamp : *given;
    }
    if (ORXNtpTime_compare(given, &reference) >= 0) {
        c->effectiveSource = *given;
        c->instanceTakesSource = perInstance;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct ORXNtpTime floor;
    ORXNtpTime_subtract(&floor, &reference, &h->state.limits.sourceTimestampTolerance);
    if (ORXNtpTime_compare(given, &floor) >= 0) {
        c->effectiveSource = reference; /* accepted with the last timestamp */
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    char nowText[29];
    char lastText[29];
    if (!ORXOsapiUtility_getUtcTimeForLogging(nowText, sizeof(nowText), given)) nowText[0] = '\0';
    if (!ORXOsapiUtility_getUtcTimeForLogging(lastText, sizeof(lastText), &reference)) lastText[0] = '\0';
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, kAddSample, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
                                  "Current timestamp (%s) and last timestamp (%s)\n", nowText, lastText);
    return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER;
}

/* Writes the last available SN and source timestamp into the WH row and
 * commits when the connection commits each operation. */
bool writeWriterHistoryRow(struct WriterHistoryOdbc *h) noexcept
{
    h->rows.parameters.lastAvailableSn = WriterHistoryOdbc_snToBigint(&h->lastAvailableSn);
    h->rows.parameters.lastSourceTimestamp = WriterHistoryOdbc_timeToBigint(&h->lastSourceTimestamp);
    DLDRIVERSqlHandle stmt = h->statements.updateWriterHistoryRowStmt;
    return odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kAddSample, "update writer history row");
}

/* Lifespan at write time: -1 to go on, else the result (9: dropped). */
int32_t applyWriteLifespan(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const struct ORXNtpTime &lifespan = s->limits.lifespan;
    if (c->a.kind != WRITER_HISTORY_ODBC_KIND_WRITE || lifespan.sec >= 0xFFFFFFFFll) return -1;
    struct ORXNtpTime threshold;
    ORXNtpTime_subtract(&threshold, &s->currentTime, &lifespan);
    if (ORXNtpTime_compare(&threshold, &s->currentTime) < 0) return -1;
    /* A zero lifespan: the sample expires as it is written; its SN is
     * consumed. */
    if (sameSn(s->firstAvailableSn, s->nextSn)) s->firstAvailableSn = nextOf(s->firstAvailableSn);
    s->nextSn = nextOf(s->nextSn);
    if (s->sampleCount == s->deletedRowCount) {
        if (!WriterHistoryOdbcPlugin_beginOperation(h->connection, kAddSample) || !writeWriterHistoryRow(h) ||
            (h->connection->perOperationCommit && !commitWhenConfigured(h, kAddSample))) {
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return refuseOn(h, ZEPH_WRITERHISTORY_RETCODE_ERROR);
        }
        (void)WriterHistoryOdbcPlugin_endOperation(h->connection, kAddSample);
    }
    WRITER_HISTORY_ODBC_PARAM_LOG(
        ORX_LOG_BIT_WARNING, kAddSample, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
        "Sample. Current time (%lld sec and %u nsec), sample deadline (%lld sec and %u nsec)\n",
        (long long)s->currentTime.sec, ORXNtpTime_fracToNanosec(s->currentTime.frac), (long long)threshold.sec,
        ORXNtpTime_fracToNanosec(threshold.frac));
    return ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED;
}

/* Original writer: the writer's own GUID makes the sample take the SN it
 * carries. An SN below the next one would give two samples one SN (the
 * row's key): refused with 1 before anything changed. 0 or 1. */
int32_t applyOriginalWriter(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    const struct ZEPH_WriterHistory_OriginalWriterInfo *o = c->a.originalWriter;
    const bool own = o != nullptr && memcmp(&o->virtualGuid, &h->virtualGuid, sizeof(o->virtualGuid)) == 0;
    if (own && VRAKSequenceNumber_compareValues(&o->lastVirtualSn, &h->state.nextSn) < 0) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, kAddSample, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                      "Original writer sequence number (%d, %u) below the next one",
                                      o->lastVirtualSn.high, o->lastVirtualSn.low);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    if (o == nullptr || own) h->skipOwnWriterAck = 0;
    if (own) h->state.nextSn = o->lastVirtualSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* ---- Sample creation ------------------------------------------------------ */

/* The three GUIDs of the related identities: the writer, the related
 * source (none is given by the driver) and the topic query's reader. */
void takeRelatedIdentities(struct WriterHistoryOdbcSample *sample,
                           const struct ZEPH_WriterHistory_SampleIdentity *related) noexcept
{
    if (related == nullptr) return;
    sample->sourceGuid = related->writerGuid;
    sample->relatedReaderGuid = related->topicQueryGuid;
}

/* The owner's initialize-sample operation on the new sample (its header
 * filled), with the instance whose key a dispose carries or null, and the
 * new-sample flag 1 (serialize the payload and write the inline QoS), as
 * the in-memory history calls it; the inline QoS it wrote is taken into
 * the protocol parameters. 0 or the operation's result. */
int32_t initializeDriverSample(AddContext *c, struct WriterHistoryOdbcInstance *instance) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    if (h->listener.initializeSample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const int32_t rc =
        h->listener.initializeSample(&h->listener, &c->sample->header, instance, 1, c->a.userData, c->a.originalWriter,
                                     c->a.serializationParams, c->a.extra, c->a.worker);
    WriterHistoryOdbcSample_takeInlineQos(c->sample);
    return rc;
}

/* The new sample, in the cache and on loan. 0 or a result. */
int32_t createSample(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t kind = c->a.kind;
    const bool disposing =
        kind == WRITER_HISTORY_ODBC_KIND_DISPOSE || kind == WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER;
    struct WriterHistoryOdbcSample *sample = nullptr;
    if (!WriterHistoryOdbcPlugin_allocateSample(&sample, h, c->a.userData != nullptr || disposing, c->a.userData, kind,
                                                1, c->a.worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "add sample to cache");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    sample->setFirstSn = kUnknownSn;
    sample->groupSetFirstSn = kUnknownSn;
    sample->kind = kind;
    sample->sn = s->nextSn;
    sample->driverSn = s->nextSn;
    sample->priority = c->a.priority;
    sample->statusInfoFlags = c->a.statusInfoFlags;
    if (c->a.identity != nullptr) memcpy(sample->identity, c->a.identity, sizeof(sample->identity));
    if (c->a.keyHash != nullptr) sample->keyHash = *c->a.keyHash;
    sample->writerTimestampSec = s->currentTime.sec;
    sample->writerTimestampFrac = s->currentTime.frac;
    sample->sourceTimestamp = c->effectiveSource;
    sample->deadline = {0xFFFFFFFFll, 0xFFFFFFFFu};
    if (h->inCoherentSet && kind != WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) {
        sample->setFirstSn = h->coherentSetFirstSn.high == -1 ? sample->sn : h->coherentSetFirstSn;
        sample->groupSetFirstSn = h->groupCoherentSetFirstSn;
    }
    if (c->a.originalWriter != nullptr) {
        sample->virtualGuid = c->a.originalWriter->virtualGuid;
        sample->virtualSn = c->a.originalWriter->lastVirtualSn;
    } else {
        sample->virtualGuid = h->virtualGuid;
        sample->virtualSn = sample->sn;
    }
    /* The end of a coherent set counts the samples of its set (the
     * driver writes the count into its inline QoS). */
    if (kind == WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) sample->coherentSetSampleCount = h->coherentSetSampleCount;
    takeRelatedIdentities(sample, c->a.related);
    sample->inCache = 1;
    c->sample = sample;
    WriterHistoryOdbcSample_fillHeader(sample, h->settings.keyed);
    if (!disposing) {
        const int32_t rc = initializeDriverSample(c, nullptr);
        if (rc != 0) return rc;
    }
    if (!WriterHistoryOdbcPlugin_storeChangeableSampleFields(sample)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "store changeable sample fields");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!WriterHistoryOdbcCache_addNode(&h->sampleCache, sample, c->a.worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "add sample to cache");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    c->inCache = true;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_DEBUG, kAddSample, ORX_LOG_ADDED_TEMPLATE,
                                  "A sample with sequence number (%d, %u) to the cache.", sample->sn.high,
                                  sample->sn.low);
    ++sample->loanCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The virtual writer of the sample's original writer (asserted once a
 * call). false on a failure other than a full list (logged). */
bool assertVirtualWriter(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    if (c->virtualWriterAsserted) return true;
    c->virtualWriterAsserted = true;
    int32_t reason = 0;
    int32_t existed = 0;
    const struct VRAKSequenceNumber none = {0, 0}; /* no sample recorded yet */
    c->virtualWriter = WriterHistoryVirtualWriterList_assertVirtualWriter(
        h->virtualWriterList, &reason, &existed, &c->sample->virtualGuid, 0, &none, &none, &none, &none, c->a.worker);
    if (c->virtualWriter != nullptr) return true;
    if (reason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        logParamText(
            ORX_LOG_BIT_ERROR, kAddSample, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
            "Creating virtual writer (writer_qos.writer_resource_limits.max_virtual_writers). Extra traffic could "
            "be generated\n");
        return true;
    }
    logParamText(ORX_LOG_BIT_FATAL, kAddSample, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Virtual writer\n");
    return false;
}

/* The acknowledgement bytes and the initial state of the sample. */
bool setInitialState(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcSample *sample = c->sample;
    sample->isDurAck = 1;
    sample->isAppAck = 1;
    if (h->settings.durableSubscriptions && h->durableSubscriptionManager != nullptr &&
        VRAKSkiplist_getNodeCount(&h->durableSubscriptionManager->subscriptions) > 0 &&
        h->virtualWriterList != nullptr) {
        if (!assertVirtualWriter(c)) return false;
        if (c->virtualWriter != nullptr) {
            sample->isDurAck = WriterHistoryVirtualWriterList_isSampleDurAck(h->virtualWriterList, c->virtualWriter,
                                                                             &sample->virtualGuid, &sample->virtualSn,
                                                                             &sample->sn, c->a.worker) != 0;
        }
    }
    if (h->settings.appAck && h->virtualWriterList != nullptr) {
        if (!assertVirtualWriter(c)) return false;
        const bool appAckReaders = h->remoteReaderManager != nullptr &&
                                   VRAKSkiplist_getNodeCount(&h->remoteReaderManager->appAckRemoteReaderList) > 0;
        if (appAckReaders && c->virtualWriter != nullptr) {
            sample->isAppAck = WriterHistoryVirtualWriterList_isSampleAppAck(h->virtualWriterList, c->virtualWriter,
                                                                             &sample->virtualGuid, &sample->virtualSn,
                                                                             c->a.worker) != 0;
        }
    }
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!h->bestEffort) {
        sample->sampleState = !s->keepDurationEnabled ? WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED
                              : s->keepDurationMode   ? WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP
                                                      : WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED;
    } else if (h->settings.keepsReclaimable) {
        sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
    } else {
        sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE;
        sample->isAppAck = 1;
        sample->isDurAck = 1;
    }
    return true;
}

/* ---- Kind 4: end of a coherent set ---------------------------------------- */

/* 0 to go on, 10 for an empty set, 2 a failed removal of the old marker. */
int32_t closeCoherentSet(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    h->inCoherentSet = 0;
    const bool empty = h->coherentSetFirstSn.high == -1 && h->coherentSetFirstSn.low == 0xFFFFFFFFu;
    h->coherentSetFirstSn = kUnknownSn;
    h->groupCoherentSetFirstSn = kUnknownSn;
    if (empty) {
        logParamText(ORX_LOG_BIT_WARNING, kAddSample, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                     "Sequence number. Coherent set is empty\n");
        return ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET;
    }
    struct WriterHistoryOdbcSample *marker = s->lastCoherentSetMarker;
    if (marker != nullptr) {
        if (marker->rowExists && WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, marker, 0) &&
            s->nonReclaimableCount > 0) {
            --s->nonReclaimableCount;
        }
        if (marker->rowExists && WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, marker, 1) &&
            s->protocolUnackedCount > 0) {
            --s->protocolUnackedCount;
        }
        if (h->settings.inMemoryState) {
            int32_t exact = 0;
            struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h, &marker->sn, &exact);
            if (info != nullptr && exact) WriterHistoryOdbc_removeSampleInfoByPtr(h, info, c->a.worker);
        }
        /* A marker still on loan keeps its record until the loan comes
         * back (only its row goes now): freeing it under its holder would
         * leave the holder a dangling sample. */
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, marker, 1, 0, c->a.worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "check sample removal");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        s->lastCoherentSetMarker = nullptr;
    }
    s->lastCoherentSetMarker = c->sample; /* its count taken at its creation */
    h->coherentSetSampleCount = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* ---- Kinds 0 to 3: the instance ------------------------------------------- */

/* The instance of the sample, found or registered. 0 or a result. */
int32_t attachInstance(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (h->settings.keyed) {
        i = c->orderInstance;
        if (i == nullptr) {
            const int32_t found = WriterHistoryOdbcPlugin_instancePresent(&i, h, c->a.keyHash, c->a.worker);
            if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
                logParamText(ORX_LOG_BIT_ERROR, kAddSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Instance\n");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    } else if (s->instanceCount != 0) {
        i = s->singleInstance;
    }
    if (i == nullptr) {
        if (!c->a.registerIfAbsent) {
            logKeyHash(kAddSample, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Instance with keyhash %s\n",
                       c->a.keyHash);
            return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
        }
        const int32_t rc =
            WriterHistoryOdbcPlugin_addInstance(&i, h, c->a.keyHash, c->a.userData, &c->effectiveSource, c->a.worker);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
            logKeyHash(kAddSample, ORX_LOG_BIT_FATAL, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "New instance with key hash %s\n",
                       c->a.keyHash);
        }
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        c->instanceTakesSource = false; /* registered with it */
        c->newInstance = true;
    }
    c->instance = i;
    c->sample->instance = i;
    ++i->sampleCount;
    logKeyHash(kAddSample, ORX_LOG_BIT_DEBUG, ORX_LOG_REGISTER_TEMPLATE, "Instance with key hash %s\n", &i->keyHash);
    if (h->settings.inMemoryState && s->limits.emptyInstanceReplacement && i->emptyLink.list != nullptr) {
        WriterHistoryOdbcInstanceList_remove((struct WriterHistoryOdbcInstanceList *)i->emptyLink.list, &i->emptyLink);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The key payload of a dispose, from the instance. 0 or a result. */
int32_t serializeDisposeKey(AddContext *c) noexcept
{
    if (c->a.kind != WRITER_HISTORY_ODBC_KIND_DISPOSE && c->a.kind != WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    const int32_t rc = initializeDriverSample(c, c->instance);
    if (rc != 0) return rc;
    if (!WriterHistoryOdbcPlugin_storeChangeableSampleFields(c->sample)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "store changeable sample fields");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The no-room result: 3, or 4 while samples held only in memory keep it. */
int32_t noRoom(bool memoryOnlySamples) noexcept
{
    if (!memoryOnlySamples) {
        logParamText(ORX_LOG_BIT_WARNING, kAddSample, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                     "Exceeded the number of samples. (writer_qos.resource_limits.max_samples)\n");
        return ZEPH_WRITERHISTORY_RETCODE_FULL;
    }
    logParamText(
        ORX_LOG_BIT_WARNING, kAddSample, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
        "Instances are not in the database but still exist and there is a loan on them or one of their samples. "
        "(writer_qos.resource_limits.max_instances)\n");
    return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
}

/* History depth and samples per instance. 0 or a result. */
int32_t applyInstanceLimits(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcInstance *i = c->instance;
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    if (p->historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST && (int64_t)i->sampleCount > (int64_t)p->historyDepth) {
        const int32_t before = h->state.nonReclaimableCount;
        if (!WriterHistoryOdbcPlugin_removeOldestInstanceSample(h, i, c->a.worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "remove oldest instance sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (h->state.nonReclaimableCount < before) {
            h->statistics.replacedUnackedSampleCount += (uint64_t)(before - h->state.nonReclaimableCount);
        }
    }
    if (p->maxSamplesPerInstance != -1 && (int64_t)i->sampleCount > (int64_t)p->maxSamplesPerInstance) {
        const bool room = h->settings.keyed ? WriterHistoryOdbcPlugin_createInstanceResources(h, i, c->a.worker) != 0
                                            : WriterHistoryOdbcPlugin_createResources(h, 0, 1, 1, 1, c->a.worker) ==
                                                  ZEPH_WRITERHISTORY_RETCODE_OK;
        if (!room) return noRoom(i->deletedRowCount > 0);
    }
    if (h->inCoherentSet) {
        if (h->coherentSetFirstSn.high == -1 && h->coherentSetFirstSn.low == 0xFFFFFFFFu)
            h->coherentSetFirstSn = c->sample->sn;
        ++h->coherentSetSampleCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The history's sample count and its limit. 0 or a result. */
int32_t applyHistoryLimit(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    ++s->sampleCount;
    c->sampleCounted = true;
    if (s->limits.maxSamples == -1 || s->sampleCount <= s->limits.maxSamples) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryOdbcPlugin_createResources(h, 0, 1, 1, 1, c->a.worker) == ZEPH_WRITERHISTORY_RETCODE_OK)
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    return noRoom(s->deletedRowCount > 0);
}


void raiseStateStatistic(struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcInstance *i) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!i->registered) {
        raise(&s->unregisteredInstances, &s->unregisteredPeak);
    } else if (i->disposed) {
        raise(&s->disposedInstances, &s->disposedPeak);
    } else {
        raise(&s->aliveInstances, &s->alivePeak);
    }
}

/* Kinds 2 and 3. */
void applyDispose(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (i->registered && i->disposed) return;
    lowerStateStatistic(h, i);
    i->disposeTime = c->effectiveSource;
    if (!i->registered) {
        i->registered = 1;
        ++h->state.registeredInstanceCount;
    }
    if (!i->disposed) {
        i->disposed = 1;
        c->instanceRowUpdate = true;
        if (!h->settings.inMemoryState) {
            (void)WriterHistoryOdbcDisposedInstanceCache_add(&h->disposedInstances, &i->keyHash);
        }
    }
    raiseStateStatistic(h, i);
}

/* Kinds 1 and 3, when the identity value is zero. 0 or a result. */
int32_t applyUnregister(AddContext *c) noexcept
{
    static const uint8_t kZero[16] = {};
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (!i->registered || (c->a.identity != nullptr && memcmp(c->a.identity, kZero, sizeof(kZero)) != 0))
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    lowerStateStatistic(h, i);
    i->registered = 0;
    --h->state.registeredInstanceCount;
    raiseStateStatistic(h, i);
    int32_t removed = 0;
    if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&removed, h, i, 0, c->a.worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "check instance removal");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    c->instanceRowUpdate = true;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}


/* Inserts the row of an instance that became registered again after its
 * row went. */
bool insertInstanceRow(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i) noexcept
{
    if (!WriterHistoryOdbcPlugin_copyToODBCInstance(h, i)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "copy instance");
        return false;
    }
    DLDRIVERSqlHandle stmt = h->statements.insertInstanceStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kAddSample, "insert instance")) return false;
    i->rowExists = 1;
    return true;
}

/* Kind 0. 0 or a result. */
int32_t applyWrite(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcInstance *i = c->instance;
    const bool keyed = h->settings.keyed != 0;
    const int32_t replacement = h->property.instanceReplacementKind;
    if (keyed && (!isInfinite(s->limits.deadlinePeriod) || !h->settings.keepsReclaimable)) c->instanceRowUpdate = true;
    if (!i->registered || i->disposed) {
        lowerStateStatistic(h, i);
        i->aliveTime = c->effectiveSource;
        if (!i->registered) {
            if (keyed && !i->rowExists && !insertInstanceRow(h, i)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            i->registered = 1;
            ++s->registeredInstanceCount;
        }
        if (i->disposed) {
            i->disposed = 0;
            if (!h->settings.inMemoryState) {
                (void)WriterHistoryOdbcDisposedInstanceCache_remove(&h->disposedInstances, &i->keyHash);
            }
            /* A write that revives a disposed instance rewrites its row
             * whatever the replacement kind: otherwise the row would keep
             * its disposed flag, and a restart would count the instance
             * disposed while the writer wrote it alive. */
            if (keyed) c->instanceRowUpdate = true;
        }
        raiseStateStatistic(h, i);
    }
    setNextDeadline(h, i);
    if (keyed) {
        i->aliveTime = c->effectiveSource;
        if (replacement == 1 || replacement >= 3) c->instanceRowUpdate = true;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* In-memory state: the instance's place in the ordered lists. */
void moveInstanceInLists(AddContext *c, bool wasRegistered, bool wasDisposed) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (!h->settings.inMemoryState || !h->settings.keyed) return;
    struct WriterHistoryOdbcInstanceList *target = nullptr;
    if (c->a.kind == WRITER_HISTORY_ODBC_KIND_WRITE) {
        target = &s->aliveList;
    } else if (wasRegistered && !i->registered) {
        target = &s->unregisteredList;
    } else if (!wasDisposed && i->disposed) {
        target = &s->disposedList;
    }
    if (target == nullptr) return;
    if (i->orderedLink.list != nullptr) {
        WriterHistoryOdbcInstanceList_remove((struct WriterHistoryOdbcInstanceList *)i->orderedLink.list,
                                             &i->orderedLink);
    }
    WriterHistoryOdbcInstanceList_append(target, &i->orderedLink);
}

/* The instance's move to its new state (alive, disposed, unregistered).
 * 0 or a result. */
int32_t applyInstanceState(AddContext *c) noexcept
{
    struct WriterHistoryOdbcInstance *i = c->instance;
    const bool wasRegistered = i->registered != 0;
    const bool wasDisposed = i->disposed != 0;
    const int32_t kind = c->a.kind;
    if (kind == WRITER_HISTORY_ODBC_KIND_DISPOSE || kind == WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER) {
        applyDispose(c);
    }
    if (kind == WRITER_HISTORY_ODBC_KIND_UNREGISTER || kind == WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER) {
        const int32_t rc = applyUnregister(c);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (kind == WRITER_HISTORY_ODBC_KIND_WRITE) {
        const int32_t rc = applyWrite(c);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (!c->h->settings.keyed) c->instanceRowUpdate = false; /* no instance table */
    moveInstanceInLists(c, wasRegistered, wasDisposed);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* ---- Rows, order and counts ------------------------------------------------ */

/* The info itself; the pool is tried again after the infos below the
 * first available SN went. false on failure (logged). */
bool takeSampleInfo(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcSample *sample = c->sample;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (WriterHistoryOdbc_addSampleInfo(&c->info, h, c->instance, &sample->sn, sample->kind,
                                            sample->writerTimestampSec, sample->writerTimestampFrac,
                                            &sample->sourceTimestamp)) {
            return true;
        }
        if (attempt == 0 && !WriterHistoryOdbc_removeInvalidSampleInfo(h, c->a.worker)) {
            logParamText(ORX_LOG_BIT_FATAL, kAddSample, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Invalid sample info\n");
            return false;
        }
    }
    logParamText(ORX_LOG_BIT_FATAL, kAddSample, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample info\n");
    return false;
}

/* In-memory state: the sample's info in SN order, taken before any row is
 * written (the pool may be empty). false on failure (logged). */
bool addSampleInfo(AddContext *c) noexcept
{
    if (!c->h->settings.inMemoryState) return true;
    if (!takeSampleInfo(c)) return false;
    WriterHistoryOdbc_advanceDurabilityWindow(c->h, c->info);
    return true;
}

/* The sample row, the instance row, the WH row. */
bool writeRows(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcSample *sample = c->sample;
    if (sample->sampleState != WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE) {
        if (!WriterHistoryOdbcPlugin_copyToODBCSample(h, sample)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "copy sample");
            return false;
        }
        DLDRIVERSqlHandle stmt = h->statements.insertSampleStmt;
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kAddSample, "insert sample")) return false;
        sample->rowExists = 1;
        if (!WriterHistoryOdbcPlugin_storeChangeableSampleFields(sample)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "store changeable sample fields");
            return false;
        }
    } else {
        sample->rowExists = 0;
        ++s->deletedRowCount;
        if (c->instance != nullptr) ++c->instance->deletedRowCount;
        c->rowlessCounted = true;
    }
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (i != nullptr && c->instanceTakesSource && c->a.sourceTimestamp != nullptr) {
        i->lastSourceTimestamp = *c->a.sourceTimestamp;
        c->instanceRowUpdate = h->settings.keyed != 0;
    }
    if (i != nullptr && c->instanceRowUpdate && i->rowExists) {
        if (!WriterHistoryOdbcPlugin_copyStateToODBCInstance(h, i)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "copy instance for update");
            return false;
        }
        DLDRIVERSqlHandle stmt = h->statements.updateInstanceManualStmt;
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kAddSample, "update instance")) return false;
    }
    c->savedLastAvailable = h->lastAvailableSn;
    c->savedLastSource = h->lastSourceTimestamp;
    c->lastAvailableSaved = true;
    h->lastAvailableSn = sample->sn;
    h->lastSourceTimestamp = c->effectiveSource;
    if (s->sampleCount == s->deletedRowCount && !writeWriterHistoryRow(h)) return false;
    return true;
}

/* After the commit: counts and first non-reclaimable SNs
 * (nothing here fails). */
void countSample(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcSample *sample = c->sample;
    const struct VRAKSequenceNumber sn = sample->sn;
    s->nextSn = nextOf(s->nextSn);
    if (h->settings.inMemoryState && c->info != nullptr) {
        const struct ORXNtpTime written = {sample->writerTimestampSec, sample->writerTimestampFrac};
        struct ORXNtpTime expiry;
        if (sn.high == 0 && sn.low == 1) {
            ORXNtpTime_add(&expiry, &written, &s->keepDuration);
        } else {
            ORXNtpTime_add(&expiry, &h->lastKeepDurationDeadline, &h->keepDurationStep);
        }
        c->info->keepDurationExpiry = expiry;
        ORXNtpTime_add(&h->lastKeepDurationDeadline, &written, &s->keepDuration);
        const uint8_t state = sample->sampleState;
        const bool heldByAck =
            state == WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP || state == WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED;
        const bool heldByKeep =
            state == WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP || state == WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED;
        if (sameSn(s->firstNonReclaimableSnByAck, sn) && !heldByAck) s->firstNonReclaimableSnByAck = s->nextSn;
        if (sameSn(s->firstNonReclaimableSnByKeepDuration, sn) && !heldByKeep)
            s->firstNonReclaimableSnByKeepDuration = s->nextSn;
    }
    /* After the first non-reclaimable SNs moved: with the in-memory state
     * they decide what counts. */
    if (sample->rowExists) {
        if (WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 0)) {
            if (s->nonReclaimableCount >= 0) ++s->nonReclaimableCount;
            if (c->instance != nullptr) ++c->instance->nonReclaimableCount;
        }
        if (WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 1) && s->protocolUnackedCount >= 0)
            ++s->protocolUnackedCount;
    }
    if (c->instance != nullptr) {
        ++c->instance->cachedSampleCount;
        ++c->instance->sampleLoanCount;
    }
    h->statistics.sampleCount = s->sampleCount;
    if (s->sampleCount > h->statistics.sampleCountPeak) h->statistics.sampleCountPeak = s->sampleCount;
}

/* The sample in the virtual-writer bookkeeping (failures only
 * logged). */
void addVirtualSamples(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    if (h->virtualWriterList == nullptr) return;
    struct WriterHistoryOdbcSample *sample = c->sample;
    void *slotOwn = nullptr;
    struct WriterHistoryVirtualSample **own = c->info != nullptr
                                                  ? (struct WriterHistoryVirtualSample **)&c->info->virtualSample
                                                  : (struct WriterHistoryVirtualSample **)&slotOwn;
    if (!WriterHistoryVirtualWriterList_addVirtualSample(h->virtualWriterList, own, &sample->sn, &sample->sn,
                                                         &h->virtualGuid, sample->isAppAck, sample->isDurAck, sample,
                                                         c->a.worker)) {
        logParamText(ORX_LOG_BIT_ERROR, kAddSample, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "Virtual sample\n");
    }
    const struct ZEPH_WriterHistory_OriginalWriterInfo *o = c->a.originalWriter;
    if (o == nullptr || memcmp(&o->virtualGuid, &h->virtualGuid, sizeof(o->virtualGuid)) == 0) return;
    void *slotOriginal = nullptr;
    struct WriterHistoryVirtualSample **original =
        c->info != nullptr ? (struct WriterHistoryVirtualSample **)&c->info->originalVirtualSample
                           : (struct WriterHistoryVirtualSample **)&slotOriginal;
    if (!WriterHistoryVirtualWriterList_addVirtualSample(h->virtualWriterList, original, &sample->sn, &o->lastVirtualSn,
                                                         &o->virtualGuid, sample->isAppAck, sample->isDurAck, sample,
                                                         c->a.worker)) {
        logParamText(ORX_LOG_BIT_ERROR, kAddSample, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "Virtual sample\n");
    }
}

/* Every step of an add that can fail, up to the commit. 0 or the result. */
int32_t addSteps(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    int32_t rc = createSample(c);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    if (!setInitialState(c)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (c->a.kind == WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) {
        rc = closeCoherentSet(c);
    } else {
        rc = attachInstance(c);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) rc = serializeDisposeKey(c);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) rc = applyInstanceLimits(c);
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    rc = applyHistoryLimit(c);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    if (c->instance != nullptr) {
        rc = applyInstanceState(c);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (!addSampleInfo(c) || !writeRows(c)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "compute first available sn");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->connection->perOperationCommit && !commitWhenConfigured(h, kAddSample)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* A keyed instance that this call registered, when the rollback took its
 * row back (checkpoint mode: the row was written inside the operation's
 * savepoint); in per-operation mode its row was committed at once and the
 * instance stays. */
void forgetNewInstance(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (!c->newInstance || i == nullptr || !h->settings.keyed || h->connection->perOperationCommit ||
        i->sampleCount != 0)
        return;
    lowerStateStatistic(h, i);
    if (i->registered) --s->registeredInstanceCount;
    WriterHistoryOdbc_unlinkInstance(h, i);
    i->rowExists = 0;
    c->instance = nullptr;
    if (WriterHistoryOdbcCache_removeNode(&h->instanceCache, i, c->a.worker)) {
        --s->instanceCount;
    } else {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "remove instance from cache");
    }
}

/* Takes back what the call did in memory (instance state moves stay, as
 * the database is rolled back and the history refused). */
void undoAdd(AddContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcSample *sample = c->sample;
    if (sample == nullptr) return;
    if (s->lastCoherentSetMarker == sample) s->lastCoherentSetMarker = nullptr;
    if (sameSn(s->firstAvailableSn, sample->sn)) s->firstAvailableSn = kUnknownSn;
    if (c->lastAvailableSaved) {
        h->lastAvailableSn = c->savedLastAvailable;
        h->lastSourceTimestamp = c->savedLastSource;
    }
    if (c->info != nullptr) WriterHistoryOdbc_removeSampleInfoByPtr(h, c->info, c->a.worker);
    struct WriterHistoryOdbcInstance *i = c->instance;
    if (c->rowlessCounted) {
        --s->deletedRowCount;
        if (i != nullptr) --i->deletedRowCount;
    }
    if (c->sampleCounted) --s->sampleCount;
    if (i != nullptr) {
        --i->sampleCount;
        WriterHistoryOdbc_noteInstanceSampleCount(h, i);
    }
    sample->loanCount = 0;
    sample->instance = nullptr;
    forgetNewInstance(c);
    if (!c->inCache) {
        (void)WriterHistoryOdbcPlugin_freeSample(h, sample);
    } else if (!WriterHistoryOdbcCache_removeNode(&h->sampleCache, sample, c->a.worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kAddSample, "remove sample from cache");
    }
    c->sample = nullptr;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_addSample(
    struct ZEPH_WriterHistory_Plugin *, int32_t *added, struct WriterHistoryOdbcSample **out, int32_t *sessionIds,
    struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *secondSn, struct WriterHistoryOdbc *h, uint32_t kind,
    const struct MIGRtpsKeyHash *keyHash, const struct ORXNtpTime *sourceTimestamp, int32_t, void *userData,
    const struct VRAKBuffer *, void *extra, const struct MIGRtpsGuid *identity,
    const struct ZEPH_WriterHistory_OriginalWriterInfo *originalWriter, const void *serializationParams,
    const struct ORXNtpTime *now, int32_t priority, int32_t registerIfAbsent, int32_t statusInfoFlags,
    const struct ZEPH_WriterHistory_SampleIdentity *related, struct VRAKWorker *worker) noexcept
{
    if (added != nullptr) *added = 0;
    if (out != nullptr) *out = nullptr;
    const int32_t pre = WriterHistoryOdbc_preamble(h, kAddSample);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    if (kind > WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (now != nullptr) {
        s->currentTime = *now;
    } else if (h->clock == nullptr || !ORXClock_getTime(h->clock, &s->currentTime)) {
        (void)ORXOsapiUtility_getTime(&s->currentTime);
    }
    s->lastOperationTime = s->currentTime;
    AddContext c = {};
    c.h = h;
    c.a = {(int32_t)kind,
           keyHash,
           sourceTimestamp,
           userData,
           extra,
           (const uint8_t *)identity,
           originalWriter,
           serializationParams,
           now,
           priority,
           registerIfAbsent,
           statusInfoFlags,
           related,
           worker};
    int32_t rc = checkDestinationOrder(&c);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return refuseOn(h, rc);
    rc = applyWriteLifespan(&c);
    if (rc >= 0) return rc;
    rc = applyOriginalWriter(&c);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    if (!WriterHistoryOdbcPlugin_beginOperation(h->connection, kAddSample))
        return refuseOn(h, ZEPH_WRITERHISTORY_RETCODE_ERROR);
    rc = addSteps(&c);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        undoAdd(&c);
        return refuseOn(h, rc);
    }
    (void)WriterHistoryOdbcPlugin_endOperation(h->connection, kAddSample);
    if (firstSn != nullptr || secondSn != nullptr) {
        struct VRAKSequenceNumber *target = firstSn != nullptr ? firstSn : secondSn;
        *target = s->firstAvailableSn;
        if (firstSn != nullptr && secondSn != nullptr) *secondSn = *firstSn;
    }
    countSample(&c);
    addVirtualSamples(&c);
    (void)WriterHistoryOdbcPlugin_countCheckpointOperation(h, kAddSample);
    if (out != nullptr) *out = c.sample;
    if (sessionIds != nullptr) sessionIds[0] = c.sample->header.sessionId; /* one session */
    if (added != nullptr) *added = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
