/* Re-encoding of a protected writer's stored data across key revisions and
 * the crypto tokens of durable histories. See
 * WriterHistoryDriverKeyRevision.h.
 *
 * The key-revision lists keep, per interval of sequence numbers, the
 * 4-byte revision the data was encoded with. Retiring a revision walks the
 * intervals that recorded it, one at a time from the front: re-encoding an
 * interval's data and then giving it the active revision takes it out of
 * the walk (the list may merge it with a neighbour), so the next interval
 * is looked up again from the front. An interval whose first number no
 * longer belongs to an instance is walked from the history's first
 * instance, passing over those below the interval.
 */
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "writer_history/session/SessionManager.h"

namespace zeph::pres::detail {
namespace {


const char *const KR_RETIRE = "PRESWriterHistoryDriver_retransformInstancesAndSamples";
const char *const KR_RESTORE =
    "PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens";
const char *const KR_STORE = "PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens";
const char *const KR_GET_TOKENS = "PRESWriterHistoryDriver_getCryptoTokens";

/* The in-memory history's iteration and retransformation slots. */
using KrBeginSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session,
                                                   const VRAKSequenceNumber *startSn, void *ignored,
                                                   VRAKWorker *worker);
using KrNextSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **sample,
                                         void *history, int32_t session);
using KrEndSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session);
using KrBeginInstanceIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                     const MIGRtpsKeyHash *startKeyHash);
using KrBeginInstanceIterationBySnFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                         const VRAKSequenceNumber *sn);
using KrNextInstanceFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin,
                                           PRESWriterHistoryDriverInstance **instance, void *history);
using KrEndInstanceIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history);
using KrRetransformInstanceFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin,
                                                  PRESWriterHistoryDriverInstance *instance, void *history,
                                                  VRAKWorker *worker);
using KrRetransformSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample *sample,
                                                void *history, VRAKWorker *worker);

VRAKSequenceNumberIntervalList *krListOf(void *list) { return static_cast<VRAKSequenceNumberIntervalList *>(list); }

int32_t krActiveRevisionOf(const PRESWriterHistoryDriver *d)
{
    return d->security.keyRevisions != nullptr ? d->security.keyRevisions->activeKeyRevision : 0;
}

bool krRecordsRevision(const VRAKSequenceNumberInterval *interval, uint32_t revision)
{
    if (interval->userData.length != 4 || interval->userData.pointer == nullptr) return false;
    uint32_t recorded = 0;
    memcpy(&recorded, interval->userData.pointer, 4);
    return recorded == revision;
}

/* The first interval (by number) that recorded revision, or null. */
VRAKSequenceNumberInterval *krFirstRecording(VRAKSequenceNumberIntervalList *list, uint32_t revision)
{
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(list); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(list)) {
        if (krRecordsRevision(i, revision)) return i;
    }
    return nullptr;
}

bool krGiveActiveRevision(PRESWriterHistoryDriver *d, VRAKSequenceNumberIntervalList *list,
                          VRAKSequenceNumberInterval *interval)
{
    int32_t active = krActiveRevisionOf(d);
    const VRAKBuffer userData = {4, reinterpret_cast<char *>(&active)};
    return VRAKSequenceNumberIntervalList_updateIntervalUserData(list, interval, &userData, nullptr) != nullptr;
}

bool krPasses(const VRAKSequenceNumber &sn, const VRAKSequenceNumber &last)
{
    return VRAKSequenceNumber_compareValues(&sn, &last) > 0;
}

/* Begins the instance walk by number at first. A history that holds no
 * instance with that number (the instance went while its number stayed
 * recorded) is walked from its first instance instead, and the caller
 * passes over the instances below first. */
int32_t krBeginInstanceWalk(PRESWriterHistoryDriver *d, const VRAKSequenceNumber &first)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const auto begin = slot<KrBeginInstanceIterationBySnFunction>(plugin->beginInstanceIterationBySn);
    const int32_t rc = begin(plugin, d->_whHnd, &first);
    return rc == ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND ? begin(plugin, d->_whHnd, nullptr) : rc;
}

/* The instances whose key-revision number lies in [first, last]. */
bool krRetransformInstanceInterval(PRESWriterHistoryDriver *d, const VRAKSequenceNumber &first,
                                   const VRAKSequenceNumber &last, VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (krBeginInstanceWalk(d, first) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, KR_RETIRE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                 "Instance iterator by sequence number\n");
        return false;
    }
    bool ok = true;
    for (;;) {
        PRESWriterHistoryDriverInstance *instance = nullptr;
        if (slot<KrNextInstanceFunction>(plugin->nextInstanceBySn)(plugin, &instance, d->_whHnd) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_WARNING, worker, KR_RETIRE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Next instance\n");
            ok = false;
            break;
        }
        if (instance == nullptr || krPasses(instance->historyOrderSn, last)) break;
        if (!instance->isRegistered || VRAKSequenceNumber_compareValues(&instance->historyOrderSn, &first) < 0) {
            continue;
        }
        if (slot<KrRetransformInstanceFunction>(plugin->retransformInstance)(plugin, instance, d->_whHnd, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                     "Instance retransformation. pluginKeyKind = %d. disableSerializeKeyInDispose = %d.",
                     (int)d->keyKind, (int)d->property.disableSerializeKeyInDispose);
            ok = false;
            break;
        }
    }
    if (slot<KrEndInstanceIterationFunction>(plugin->endInstanceIterationBySn)(plugin, d->_whHnd) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, KR_RETIRE, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                 "Instance iteration by sequence number\n");
        ok = false;
    }
    return ok;
}

/* One session's samples in [first, last]. */
bool krRetransformSessionInterval(PRESWriterHistoryDriver *d, int32_t session, const VRAKSequenceNumber &first,
                                  const VRAKSequenceNumber &last, VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t begun = slot<KrBeginSampleIterationFunction>(plugin->beginSampleIteration)(plugin, d->_whHnd, session,
                                                                                             &first, nullptr, worker);
    if (begun != ZEPH_WRITERHISTORY_RETCODE_OK && begun != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
        return false;
    }
    bool ok = true;
    for (;;) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        if (slot<KrNextSampleFunction>(plugin->nextSample)(plugin, &sample, d->_whHnd, session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_ANY_FAILURE_s, "next_sample");
            ok = false;
            break;
        }
        if (sample == nullptr || krPasses(sample->sn, last)) break;
        if (slot<KrRetransformSampleFunction>(plugin->retransformSample)(plugin, sample, d->_whHnd, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                     "Sample retransformation\n");
            ok = false;
            break;
        }
    }
    if (slot<KrEndSampleIterationFunction>(plugin->endSampleIteration)(plugin, d->_whHnd, session) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
        ok = false;
    }
    return ok;
}

bool krRetireInstances(PRESWriterHistoryDriver *d, uint32_t retired, VRAKWorker *worker)
{
    VRAKSequenceNumberIntervalList *list = krListOf(d->keyRevisionInstanceList);
    if (d->keyKind == 0 || list == nullptr) return true;
    for (VRAKSequenceNumberInterval *i = krFirstRecording(list, retired); i != nullptr;
         i = krFirstRecording(list, retired)) {
        if (!krRetransformInstanceInterval(d, i->firstSn, i->lastSn, worker)) return false;
        if (!krGiveActiveRevision(d, list, i)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                     "Instance SN interval user data\n");
            return false;
        }
    }
    return true;
}

bool krRetireSamples(PRESWriterHistoryDriver *d, uint32_t retired, VRAKWorker *worker)
{
    VRAKSequenceNumberIntervalList *list = krListOf(d->keyRevisionSampleList);
    if (list == nullptr) return true;
    for (VRAKSequenceNumberInterval *i = krFirstRecording(list, retired); i != nullptr;
         i = krFirstRecording(list, retired)) {
        /* The walks may not touch the list: keep the bounds. */
        const VRAKSequenceNumber first = i->firstSn;
        const VRAKSequenceNumber last = i->lastSn;
        for (int32_t k = 0; k < d->sessionCount; ++k) {
            if (!krRetransformSessionInterval(d, d->sessions[k], first, last, worker)) return false;
        }
        if (!krGiveActiveRevision(d, list, i)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_RETIRE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                     "Sample SN interval user data\n");
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_retransformInstancesAndSamples(struct PRESWriterHistoryDriver *driver,
                                                               uint32_t retiredRevision,
                                                               struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::detail;
    if (driver->security.writerHandle == nullptr) return 1;
    const zeph::pres::detail::DriverActivity activity(KR_RETIRE, driver->property.topicName);
    return krRetireInstances(driver, retiredRevision, worker) && krRetireSamples(driver, retiredRevision, worker) ? 1
                                                                                                                  : 0;
}

namespace zeph::pres::detail {
namespace {

/* What the restore works with. */
struct KrRestoreContext {
    PRESWriterHistoryDriver *driver;
    int32_t restored; /* the history returned key-revision tokens */
    PRESSecurityGenericMessage *tokens;
    VRAKWorker *worker;
};

uint32_t krRevisionOfData(const VRAKBuffer &data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.pointer);
    return (((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]) >> 8;
}

/* A sample with data is re-encoded unless, with restored tokens and key
 * revisions on, every encapsulation with data carries revision 0. */
bool krNeedsRestoreRetransform(const KrRestoreContext &ctx, const ZEPH_WriterHistory_Sample *sample)
{
    const ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    if (items == nullptr) return false;
    bool hasData = false;
    bool allZero = true;
    for (uint32_t i = 0; i < ctx.driver->encapsulationCount; ++i) {
        const VRAKBuffer &data = items[i].buffer;
        if (data.pointer == nullptr || data.length < 4) continue;
        hasData = true;
        if (krRevisionOfData(data) != 0) allZero = false;
    }
    if (!hasData) return false;
    return !ctx.restored || ctx.driver->security.keyRevisionDepth == 0 || !allZero;
}

bool krRestoreSample(const KrRestoreContext &ctx, ZEPH_WriterHistory_Sample *sample)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t rc =
        plugin->retransformSampleWithParams != nullptr
            ? slot<PRESWriterHistoryDriverRetransformSampleWithParamsFunction>(plugin->retransformSampleWithParams)(
                  plugin, sample, ctx.restored, ctx.tokens, d->_whHnd, ctx.worker)
            : slot<KrRetransformSampleFunction>(plugin->retransformSample)(plugin, sample, d->_whHnd, ctx.worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Sample retransformation from durable writer history\n");
        return false;
    }
    VRAKSequenceNumberIntervalList *list = krListOf(d->keyRevisionSampleList);
    if (d->security.keyRevisionDepth == 0 || list == nullptr) return true;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &sample->sn) ||
        !PRESWriterHistoryDriver_recordKeyRevision(list, &sample->sn, krActiveRevisionOf(d))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to sample interval list.\n");
        return false;
    }
    return true;
}

/* An instance's keys are re-encoded unless, with restored tokens and key
 * revisions on, every encapsulation with a key carries revision 0. */
bool krNeedsInstanceRestore(const KrRestoreContext &ctx, const PRESWriterHistoryDriverInstance *instance)
{
    if (!ctx.restored || ctx.driver->security.keyRevisionDepth == 0 || instance->keyData == nullptr) return true;
    for (uint32_t i = 0; i < ctx.driver->encapsulationCount; ++i) {
        const VRAKBuffer &key = instance->keyData[i];
        if (key.pointer != nullptr && key.length >= 4 && krRevisionOfData(key) != 0) return true;
    }
    return false;
}

bool krRestoreInstance(const KrRestoreContext &ctx, PRESWriterHistoryDriverInstance *instance)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (krNeedsInstanceRestore(ctx, instance)) {
        const int32_t rc = plugin->retransformInstanceWithParams != nullptr
                               ? slot<PRESWriterHistoryDriverRetransformInstanceWithParamsFunction>(
                                     plugin->retransformInstanceWithParams)(plugin, instance, ctx.restored, ctx.tokens,
                                                                            d->_whHnd, ctx.worker)
                               : slot<KrRetransformInstanceFunction>(plugin->retransformInstance)(
                                     plugin, instance, d->_whHnd, ctx.worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                     "Instance retransformation from durable writer history\n");
            return false;
        }
    }
    VRAKSequenceNumberIntervalList *list = krListOf(d->keyRevisionInstanceList);
    if (d->security.keyRevisionDepth == 0 || list == nullptr) return true;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &instance->historyOrderSn) ||
        !PRESWriterHistoryDriver_recordKeyRevision(list, &instance->historyOrderSn, krActiveRevisionOf(d))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to instance interval list.\n");
        return false;
    }
    return true;
}

/* Every registered instance of a keyed writer that stores keys. */
bool krRestoreInstances(const KrRestoreContext &ctx)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (d->keyKind == 0 || plugin->beginInstanceIteration == nullptr) return true;
    if (slot<KrBeginInstanceIterationFunction>(plugin->beginInstanceIteration)(plugin, d->_whHnd, nullptr) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                 "Instance iterator\n");
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_ANY_FAILURE_s, "begin_instance_iteration");
        return false;
    }
    bool ok = true;
    for (;;) {
        PRESWriterHistoryDriverInstance *instance = nullptr;
        if (slot<KrNextInstanceFunction>(plugin->nextInstance)(plugin, &instance, d->_whHnd) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_WARNING, ctx.worker, KR_RESTORE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                     "Instance iteration\n");
            ok = false;
            break;
        }
        if (instance == nullptr) break;
        if (!instance->isRegistered) continue;
        if (!krRestoreInstance(ctx, instance)) {
            ok = false;
            break;
        }
    }
    if (slot<KrEndInstanceIterationFunction>(plugin->endInstanceIteration)(plugin, d->_whHnd) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_ANY_FAILURE_s, "end_instance_iteration");
        ok = false;
    }
    return ok;
}

bool krRestoreSession(const KrRestoreContext &ctx, int32_t session)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t begun = slot<KrBeginSampleIterationFunction>(plugin->beginSampleIteration)(
        plugin, d->_whHnd, session, nullptr, nullptr, ctx.worker);
    if (begun != ZEPH_WRITERHISTORY_RETCODE_OK && begun != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
        return false;
    }
    bool ok = true;
    for (;;) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        if (slot<KrNextSampleFunction>(plugin->nextSample)(plugin, &sample, d->_whHnd, session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_ANY_FAILURE_s, "next_sample");
            ok = false;
            break;
        }
        if (sample == nullptr) break;
        if (krNeedsRestoreRetransform(ctx, sample) && !krRestoreSample(ctx, sample)) {
            ok = false;
            break;
        }
    }
    if (slot<KrEndSampleIterationFunction>(plugin->endSampleIteration)(plugin, d->_whHnd, session) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, KR_RESTORE, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
        ok = false;
    }
    return ok;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
    struct PRESWriterHistoryDriver *driver, const struct VRAKBuffer *restored, const char *keyMaterial,
    struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::detail;
    if (restored->length == -1 && driver->security.keyRevisionDepth == 0) return 1;
    const zeph::pres::detail::DriverActivity activity(KR_RESTORE, driver->property.topicName);
    KrRestoreContext ctx = {driver, restored->length != -1 ? 1 : 0, nullptr, worker};
    if (!PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(driver, &ctx.tokens, restored, keyMaterial, worker)) {
        return 0;
    }
    bool ok = krRestoreInstances(ctx);
    for (int32_t k = 0; k < driver->sessionCount && ok; ++k) ok = krRestoreSession(ctx, driver->sessions[k]);
    PRESWriterHistoryDriver_returnTokenMessage(driver, ctx.tokens, PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION, worker);
    return ok ? 1 : 0;
}

int32_t PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                             struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::detail;
    PRESWriterHistoryDriverKeyRevisions *revisions = driver->security.keyRevisions;
    ZEPH_WriterHistory_Plugin *plugin = driver->plugin;
    if (driver->security.participant == nullptr || revisions == nullptr ||
        plugin->storeKeyRevisionInterceptorState == nullptr) {
        return 1;
    }
    const zeph::pres::detail::DriverActivity activity(KR_STORE, driver->property.topicName);
    if (!PRESWriterHistoryDriver_encodeLocalTokens(driver, &revisions->tokenBuffer, revisions->tokens,
                                                   driver->property.keyMaterialKey, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_STORE, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s",
                 "Key revision tokens.\n");
        return 0;
    }
    if (slot<PRESWriterHistoryDriverStoreKeyRevisionStateFunction>(plugin->storeKeyRevisionInterceptorState)(
            plugin, driver->_whHnd, &revisions->tokenBuffer, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_STORE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                 "Key revision interceptor state to writer history\n");
        return 0;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_getCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                struct PRESSecurityGenericMessage **message,
                                                struct VRAKBuffer *tokenBuffer, const char *keyMaterial,
                                                struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::detail;
    const PRESWriterHistoryDriverTokenChannel *channel = driver->security.tokenChannel;
    PRESSecurityGenericMessage *taken =
        channel != nullptr && channel->getMessage != nullptr
            ? channel->getMessage(channel->channel, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, worker)
            : nullptr;
    if (taken == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_GET_TOKENS, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Crypto tokens.\n");
        return 1;
    }
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    MIGRtpsGuid guid = driver->guid;
    guid.objectId = PRES_SECURITY_INTERCEPTOR_TOKEN_GUID_OBJECT_ID;
    void *handle = driver->security.writerHandle;
    if (interceptor == nullptr || interceptor->createLocalWriterTokens == nullptr ||
        !interceptor->createLocalWriterTokens(driver->security.participant, taken, handle, handle, &guid, &guid, 0,
                                              worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_GET_TOKENS, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Local %s.\n", "DW");
    } else if (!PRESWriterHistoryDriver_encodeLocalTokens(driver, tokenBuffer, taken, keyMaterial, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KR_GET_TOKENS, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE,
                 "Outgoing local %s interceptor state.\n", "DW");
    } else {
        *message = taken;
        return 1;
    }
    PRESWriterHistoryDriver_returnTokenMessage(driver, taken, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, worker);
    return 1;
}

void PRESWriterHistoryDriver_releaseLocalCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                      struct VRAKBuffer *tokenBuffer,
                                                      struct PRESSecurityGenericMessage *message,
                                                      struct VRAKWorker *worker) noexcept
{
    if (tokenBuffer != nullptr && tokenBuffer->pointer != nullptr) {
        if (tokenBuffer->length > 0) memset(tokenBuffer->pointer, 0, (size_t)tokenBuffer->length);
        ORXOsapiHeap_freeArray(tokenBuffer->pointer);
        tokenBuffer->pointer = nullptr;
        tokenBuffer->length = 0;
    }
    PRESWriterHistoryDriver_returnTokenMessage(driver, message, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, worker);
}
