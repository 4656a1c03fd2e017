/* The instance side of the writer-history driver. */
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/typePlugin/TypePlugin.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

namespace zeph::pres::detail {
namespace {

const char *const kRegister = "PRESWriterHistoryDriver_registerInstance";
const char *const kPrune = "PRESWriterHistoryDriver_pruneExpiredEntries";
const char *const kReplace = "PRESWriterHistoryDriver_onReplaceInstance";
const char *const kRemove = "PRESWriterHistoryDriver_onRemoveSample";

template <typename Function>
Function as(void (*operation)(void))
{
    return reinterpret_cast<Function>(operation);
}


using PruneFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *pruned, void *history,
                                  const ORXNtpTime *now, int32_t onlyOne, VRAKWorker *worker);

bool isNil(const MIGRtpsKeyHash *k)
{
    if (k == nullptr) return true;
    for (int i = 0; i < 16; ++i) {
        if (k->value[i] != 0) return false;
    }
    return k->length == 16;
}

void storeWord(uint8_t *p, uint32_t word)
{
    p[0] = (uint8_t)(word >> 24);
    p[1] = (uint8_t)(word >> 16);
    p[2] = (uint8_t)(word >> 8);
    p[3] = (uint8_t)word;
}

uint32_t loadWord(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* The plug-in's registerInstance; failures are translated and logged. */
int32_t registerWithPlugin(PRESWriterHistoryDriver *d, uint32_t *failReason, MIGRtpsKeyHash *handle,
                           const MIGRtpsKeyHash &keyHash, void *sample, const ORXNtpTime *sourceTimestamp,
                           const ORXNtpTime *now, VRAKWorker *worker)
{
    const auto registerInstance = slot<PRESWriterHistoryDriverRegisterInstanceFunction>(d->plugin->registerInstance);
    const int32_t rc = registerInstance(d->plugin, d->_whHnd, &keyHash, sample, sourceTimestamp, now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        char text[64];
        MIGRtpsCharBuffer buffer = {sizeof(text), text};
        const char *printed = MIGRtpsKeyHash_toString(&keyHash, &buffer);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kRegister, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                 "Instance with key hash %s\n", printed != nullptr ? printed : "?");
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    *handle = keyHash;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESWriterHistoryDriver_keyHashFromGuid(MIGRtpsKeyHash *keyHash, const MIGRtpsGuid *guid) noexcept
{
    memset(keyHash, 0, sizeof(*keyHash));
    storeWord(keyHash->value, guid->hostId);
    storeWord(keyHash->value + 4, guid->appId);
    storeWord(keyHash->value + 8, guid->instanceId);
    storeWord(keyHash->value + 12, guid->objectId);
    keyHash->length = 16;
}

void PRESWriterHistoryDriver_guidFromKeyHash(MIGRtpsGuid *guid, const MIGRtpsKeyHash *keyHash) noexcept
{
    guid->hostId = loadWord(keyHash->value);
    guid->appId = loadWord(keyHash->value + 4);
    guid->instanceId = loadWord(keyHash->value + 8);
    guid->objectId = loadWord(keyHash->value + 12);
}

int32_t PRESWriterHistoryDriver_registerInstance(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                 MIGRtpsKeyHash *handle, void *sample, const MIGRtpsKeyHash *keyHash,
                                                 const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now,
                                                 VRAKWorker *worker) noexcept
{
    MIGRtpsKeyHash local;
    if (isNil(keyHash)) {
        memset(&local, 0, sizeof(local));
        const PRESTypePlugin *tp = driver->typePlugin;
        const uint16_t id = driver->encapsulations[driver->defaultEncapsulationIndex].encapsulationId;
        if (tp->instanceToKeyHash == nullptr ||
            !tp->instanceToKeyHash(driver->typePluginEndpointData, &local, sample, id)) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kRegister, ORX_LOG_ANY_FAILURE_s, "instanceToKeyHash");
            if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_KEY_HASH;
            return 0;
        }
    } else {
        local = *keyHash;
    }
    return registerWithPlugin(driver, failReason, handle, local, sample, sourceTimestamp, now, worker);
}

int32_t PRESWriterHistoryDriver_registerInstanceX(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                  MIGRtpsKeyHash *handle, const MIGRtpsGuid *guidKey,
                                                  const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now,
                                                  VRAKWorker *worker) noexcept
{
    MIGRtpsKeyHash keyHash;
    PRESWriterHistoryDriver_keyHashFromGuid(&keyHash, guidKey);
    void *sample = driver->property.disableSerializeKeyInDispose ? nullptr : (void *)guidKey;
    return registerWithPlugin(driver, failReason, handle, keyHash, sample, sourceTimestamp, now, worker);
}

int32_t PRESWriterHistoryDriver_pruneExpiredEntries(PRESWriterHistoryDriver *driver, const ORXNtpTime *now,
                                                    int32_t onlyOne, VRAKWorker *worker) noexcept
{
    int32_t pruned = 0;
    const int32_t rc = slot<PruneFunction>(driver->plugin->pruneExpiredSamples)(driver->plugin, &pruned, driver->_whHnd,
                                                                                now, onlyOne, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kPrune, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Expired samples\n");
        return 0;
    }
    return pruned;
}

int32_t PRESWriterHistoryDriver_onReplaceInstance(ZEPH_WriterHistory_Listener *listener, const MIGRtpsKeyHash *keyHash,
                                                  void *worker) noexcept
{
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    if (d->listener.onInstanceReplaced != nullptr &&
        as<PRESWriterHistoryDriverOnInstanceReplacedFunction>(d->listener.onInstanceReplaced)(
            &d->listener, keyHash, &d->listenerContext) == 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, (VRAKWorker *)worker, kReplace, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "Replace instance callback\n");
    }
    return 0;
}

int32_t PRESWriterHistoryDriver_onRemoveSample(ZEPH_WriterHistory_Listener *listener, const VRAKBuffer *serializedData,
                                               void *worker) noexcept
{
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    const PRESTypePlugin *tp = d->typePlugin;
    if (serializedData != nullptr && serializedData->pointer != nullptr && tp != nullptr &&
        tp->onSampleRemoved != nullptr) {
        tp->onSampleRemoved(d->typePluginEndpointData, (void *)serializedData);
    }
    if (d->listener.onSampleRemoved != nullptr &&
        as<PRESWriterHistoryDriverOnSampleRemovedFunction>(d->listener.onSampleRemoved)(&d->listener, serializedData,
                                                                                        &d->listenerContext) == 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, (VRAKWorker *)worker, kRemove, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "Remove sample callback\n");
        return 2;
    }
    return 0;
}

int32_t PRESWriterHistoryDriver_notifyOwner(PRESWriterHistoryDriver *driver, void *first, void *second) noexcept
{
    if (driver->listener.onNotify != nullptr) {
        as<PRESWriterHistoryDriverOnNotifyFunction>(driver->listener.onNotify)(&driver->listener, first,
                                                                               &driver->listenerContext, second);
    }
    return 0;
}
