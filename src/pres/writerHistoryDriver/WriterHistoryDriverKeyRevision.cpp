/* Re-encoding of a protected writer's stored data across key revisions and
 * the crypto tokens of durable histories. See
 * WriterHistoryDriverKeyRevision.h.
 *
 * The key-revision lists keep, per interval of sequence numbers, the
 * 4-byte revision the data was encoded with. Retiring a revision walks the
 * intervals that recorded it, one at a time from the front: re-encoding an
 * interval's data and then giving it the active revision takes it out of
 * the walk (the list may merge it with a neighbour), so the next interval
 * is looked up again from the front.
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

namespace zeph::pres::keyrevision {
namespace {

using detail::DriverActivity;
using detail::slot;

const char *const RETIRE = "PRESWriterHistoryDriver_retransformInstancesAndSamples";
const char *const RESTORE = "PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens";
const char *const STORE = "PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens";
const char *const GET_TOKENS = "PRESWriterHistoryDriver_getCryptoTokens";

/* The in-memory history's iteration and retransformation slots. */
using BeginSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session,
                                                 const VRAKSequenceNumber *startSn, void *ignored, VRAKWorker *worker);
using NextSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **sample,
                                       void *history, int32_t session);
using EndSampleIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history, int32_t session);
using BeginInstanceIterationBySnFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                       const VRAKSequenceNumber *sn);
using NextInstanceFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, PRESWriterHistoryDriverInstance **instance,
                                         void *history);
using EndInstanceIterationFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *history);
using RetransformInstanceFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin,
                                                PRESWriterHistoryDriverInstance *instance, void *history,
                                                VRAKWorker *worker);
using RetransformSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample *sample,
                                              void *history, VRAKWorker *worker);

VRAKSequenceNumberIntervalList *listOf(void *list) { return static_cast<VRAKSequenceNumberIntervalList *>(list); }

int32_t activeRevisionOf(const PRESWriterHistoryDriver *d)
{
    return d->security.keyRevisions != nullptr ? d->security.keyRevisions->activeKeyRevision : 0;
}

bool recordsRevision(const VRAKSequenceNumberInterval *interval, uint32_t revision)
{
    if (interval->userData.length != 4 || interval->userData.pointer == nullptr) return false;
    uint32_t recorded = 0;
    memcpy(&recorded, interval->userData.pointer, 4);
    return recorded == revision;
}

/* The first interval (by number) that recorded revision, or null. */
VRAKSequenceNumberInterval *firstRecording(VRAKSequenceNumberIntervalList *list, uint32_t revision)
{
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(list); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(list)) {
        if (recordsRevision(i, revision)) return i;
    }
    return nullptr;
}

bool giveActiveRevision(PRESWriterHistoryDriver *d, VRAKSequenceNumberIntervalList *list,
                        VRAKSequenceNumberInterval *interval)
{
    int32_t active = activeRevisionOf(d);
    const VRAKBuffer userData = {4, reinterpret_cast<char *>(&active)};
    return VRAKSequenceNumberIntervalList_updateIntervalUserData(list, interval, &userData, nullptr) != nullptr;
}

bool passes(const VRAKSequenceNumber &sn, const VRAKSequenceNumber &last)
{
    return VRAKSequenceNumber_compareValues(&sn, &last) > 0;
}

/* The instances whose key-revision number lies in [first, last]. */
bool retransformInstanceInterval(PRESWriterHistoryDriver *d, const VRAKSequenceNumber &first,
                                 const VRAKSequenceNumber &last, VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (slot<BeginInstanceIterationBySnFunction>(plugin->beginInstanceIterationBySn)(plugin, d->_whHnd, &first) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, RETIRE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                 "Instance iterator by sequence number\n");
        return false;
    }
    bool ok = true;
    for (;;) {
        PRESWriterHistoryDriverInstance *instance = nullptr;
        if (slot<NextInstanceFunction>(plugin->nextInstanceBySn)(plugin, &instance, d->_whHnd) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_WARNING, worker, RETIRE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Next instance\n");
            ok = false;
            break;
        }
        if (instance == nullptr || passes(instance->historyOrderSn, last)) break;
        if (!instance->isRegistered) continue;
        if (slot<RetransformInstanceFunction>(plugin->retransformInstance)(plugin, instance, d->_whHnd, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                     "Instance retransformation. pluginKeyKind = %d. disableSerializeKeyInDispose = %d.",
                     (int)d->keyKind, (int)d->property.disableSerializeKeyInDispose);
            ok = false;
            break;
        }
    }
    if (slot<EndInstanceIterationFunction>(plugin->endInstanceIterationBySn)(plugin, d->_whHnd) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, RETIRE, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                 "Instance iteration by sequence number\n");
        ok = false;
    }
    return ok;
}

/* One session's samples in [first, last]. */
bool retransformSessionInterval(PRESWriterHistoryDriver *d, int32_t session, const VRAKSequenceNumber &first,
                                const VRAKSequenceNumber &last, VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t begun = slot<BeginSampleIterationFunction>(plugin->beginSampleIteration)(plugin, d->_whHnd, session,
                                                                                           &first, nullptr, worker);
    if (begun != ZEPH_WRITERHISTORY_RETCODE_OK && begun != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
        return false;
    }
    bool ok = true;
    for (;;) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        if (slot<NextSampleFunction>(plugin->nextSample)(plugin, &sample, d->_whHnd, session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_ANY_FAILURE_s, "next_sample");
            ok = false;
            break;
        }
        if (sample == nullptr || passes(sample->sn, last)) break;
        if (slot<RetransformSampleFunction>(plugin->retransformSample)(plugin, sample, d->_whHnd, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                     "Sample retransformation\n");
            ok = false;
            break;
        }
    }
    if (slot<EndSampleIterationFunction>(plugin->endSampleIteration)(plugin, d->_whHnd, session) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
        ok = false;
    }
    return ok;
}

bool retireInstances(PRESWriterHistoryDriver *d, uint32_t retired, VRAKWorker *worker)
{
    VRAKSequenceNumberIntervalList *list = listOf(d->keyRevisionInstanceList);
    if (d->keyKind == 0 || list == nullptr) return true;
    for (VRAKSequenceNumberInterval *i = firstRecording(list, retired); i != nullptr;
         i = firstRecording(list, retired)) {
        if (!retransformInstanceInterval(d, i->firstSn, i->lastSn, worker)) return false;
        if (!giveActiveRevision(d, list, i)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                     "Instance SN interval user data\n");
            return false;
        }
    }
    return true;
}

bool retireSamples(PRESWriterHistoryDriver *d, uint32_t retired, VRAKWorker *worker)
{
    VRAKSequenceNumberIntervalList *list = listOf(d->keyRevisionSampleList);
    if (list == nullptr) return true;
    for (VRAKSequenceNumberInterval *i = firstRecording(list, retired); i != nullptr;
         i = firstRecording(list, retired)) {
        /* The walks may not touch the list: keep the bounds. */
        const VRAKSequenceNumber first = i->firstSn;
        const VRAKSequenceNumber last = i->lastSn;
        for (int32_t k = 0; k < d->sessionCount; ++k) {
            if (!retransformSessionInterval(d, d->sessions[k], first, last, worker)) return false;
        }
        if (!giveActiveRevision(d, list, i)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETIRE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                     "Sample SN interval user data\n");
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace zeph::pres::keyrevision

int32_t PRESWriterHistoryDriver_retransformInstancesAndSamples(struct PRESWriterHistoryDriver *driver,
                                                               uint32_t retiredRevision,
                                                               struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::keyrevision;
    if (driver->security.writerHandle == nullptr) return 1;
    const zeph::pres::detail::DriverActivity activity(RETIRE, driver->property.topicName);
    return retireInstances(driver, retiredRevision, worker) && retireSamples(driver, retiredRevision, worker) ? 1 : 0;
}

namespace zeph::pres::keyrevision {
namespace {

/* What the restore works with. */
struct RestoreContext {
    PRESWriterHistoryDriver *driver;
    int32_t restored; /* the history returned key-revision tokens */
    PRESSecurityGenericMessage *tokens;
    VRAKWorker *worker;
};

uint32_t revisionOfData(const VRAKBuffer &data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.pointer);
    return (((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]) >> 8;
}

/* A sample with data is re-encoded unless, with restored tokens and key
 * revisions on, every encapsulation with data carries revision 0. */
bool needsRestoreRetransform(const RestoreContext &ctx, const ZEPH_WriterHistory_Sample *sample)
{
    if (sample->serializedData == nullptr) return false;
    bool hasData = false;
    bool allZero = true;
    for (uint32_t i = 0; i < ctx.driver->encapsulationCount; ++i) {
        const VRAKBuffer &data = sample->serializedData[i].buffer;
        if (data.pointer == nullptr || data.length < 4) continue;
        hasData = true;
        if (revisionOfData(data) != 0) allZero = false;
    }
    if (!hasData) return false;
    return !ctx.restored || ctx.driver->security.keyRevisionDepth == 0 || !allZero;
}

bool restoreSample(const RestoreContext &ctx, ZEPH_WriterHistory_Sample *sample)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t rc =
        plugin->retransformSampleWithParams != nullptr
            ? slot<PRESWriterHistoryDriverRetransformSampleWithParamsFunction>(plugin->retransformSampleWithParams)(
                  plugin, sample, ctx.restored, ctx.tokens, d->_whHnd, ctx.worker)
            : slot<RetransformSampleFunction>(plugin->retransformSample)(plugin, sample, d->_whHnd, ctx.worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, RESTORE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Sample retransformation from durable writer history\n");
        return false;
    }
    VRAKSequenceNumberIntervalList *list = listOf(d->keyRevisionSampleList);
    if (d->security.keyRevisionDepth == 0 || list == nullptr) return true;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &sample->sn) ||
        !PRESWriterHistoryDriver_recordKeyRevision(list, &sample->sn, activeRevisionOf(d))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, ctx.worker, RESTORE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to sample interval list.\n");
        return false;
    }
    return true;
}

bool restoreSession(const RestoreContext &ctx, int32_t session)
{
    PRESWriterHistoryDriver *d = ctx.driver;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    const int32_t begun = slot<BeginSampleIterationFunction>(plugin->beginSampleIteration)(
        plugin, d->_whHnd, session, nullptr, nullptr, ctx.worker);
    if (begun != ZEPH_WRITERHISTORY_RETCODE_OK && begun != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, RESTORE, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
        return false;
    }
    bool ok = true;
    for (;;) {
        ZEPH_WriterHistory_Sample *sample = nullptr;
        if (slot<NextSampleFunction>(plugin->nextSample)(plugin, &sample, d->_whHnd, session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, RESTORE, ORX_LOG_ANY_FAILURE_s, "next_sample");
            ok = false;
            break;
        }
        if (sample == nullptr) break;
        if (needsRestoreRetransform(ctx, sample) && !restoreSample(ctx, sample)) {
            ok = false;
            break;
        }
    }
    if (slot<EndSampleIterationFunction>(plugin->endSampleIteration)(plugin, d->_whHnd, session) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, ctx.worker, RESTORE, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
        ok = false;
    }
    return ok;
}

} // namespace
} // namespace zeph::pres::keyrevision

int32_t PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
    struct PRESWriterHistoryDriver *driver, const struct VRAKBuffer *restored, const char *keyMaterial,
    struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::keyrevision;
    if (restored->length == -1 && driver->security.keyRevisionDepth == 0) return 1;
    const zeph::pres::detail::DriverActivity activity(RESTORE, driver->property.topicName);
    RestoreContext ctx = {driver, restored->length != -1 ? 1 : 0, nullptr, worker};
    if (!PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(driver, &ctx.tokens, restored, keyMaterial, worker)) {
        return 0;
    }
    /* Instance keys are stored plain by this driver: only samples hold
     * encoded data. */
    bool ok = true;
    for (int32_t k = 0; k < driver->sessionCount && ok; ++k) ok = restoreSession(ctx, driver->sessions[k]);
    PRESWriterHistoryDriver_returnTokenMessage(driver, ctx.tokens, PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION, worker);
    return ok ? 1 : 0;
}

int32_t PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                             struct VRAKWorker *worker) noexcept
{
    using namespace zeph::pres::keyrevision;
    PRESWriterHistoryDriverKeyRevisions *revisions = driver->security.keyRevisions;
    ZEPH_WriterHistory_Plugin *plugin = driver->plugin;
    if (driver->security.participant == nullptr || revisions == nullptr ||
        plugin->storeKeyRevisionInterceptorState == nullptr) {
        return 1;
    }
    const zeph::pres::detail::DriverActivity activity(STORE, driver->property.topicName);
    if (!PRESWriterHistoryDriver_encodeLocalTokens(driver, &revisions->tokenBuffer, revisions->tokens,
                                                   driver->property.keyMaterialKey, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, STORE, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s", "Key revision tokens.\n");
        return 0;
    }
    if (slot<PRESWriterHistoryDriverStoreKeyRevisionStateFunction>(plugin->storeKeyRevisionInterceptorState)(
            plugin, driver->_whHnd, &revisions->tokenBuffer, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, STORE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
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
    using namespace zeph::pres::keyrevision;
    const PRESWriterHistoryDriverTokenChannel *channel = driver->security.tokenChannel;
    PRESSecurityGenericMessage *taken =
        channel != nullptr && channel->getMessage != nullptr
            ? channel->getMessage(channel->channel, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, worker)
            : nullptr;
    if (taken == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, GET_TOKENS, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Crypto tokens.\n");
        return 1;
    }
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    MIGRtpsGuid guid = driver->guid;
    guid.objectId = PRES_SECURITY_INTERCEPTOR_TOKEN_GUID_OBJECT_ID;
    void *handle = driver->security.writerHandle;
    if (interceptor == nullptr || interceptor->createLocalWriterTokens == nullptr ||
        !interceptor->createLocalWriterTokens(driver->security.participant, taken, handle, handle, &guid, &guid, 0,
                                              worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, GET_TOKENS, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Local %s.\n", "DW");
    } else if (!PRESWriterHistoryDriver_encodeLocalTokens(driver, tokenBuffer, taken, keyMaterial, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, GET_TOKENS, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE,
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
