/* The instance side of the writer-history driver. */
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "xcdr/stream/Stream.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

namespace zeph::pres::detail {
namespace {

const char *const kRegister = "PRESWriterHistoryDriver_registerInstance";
const char *const kPrune = "PRESWriterHistoryDriver_pruneExpiredEntries";
const char *const kReplace = "PRESWriterHistoryDriver_onReplaceInstance";
const char *const kRemove = "PRESWriterHistoryDriver_onRemoveSample";
const char *const kLookup = "PRESWriterHistoryDriver_lookupInstance";
const char *const kLookupX = "PRESWriterHistoryDriver_lookupInstanceX";
const char *const kGetInstance = "PRESWriterHistoryDriver_getInstance";
const char *const kGetKey = "PRESWriterHistoryDriver_getKey";
const char *const kGetKeyX = "PRESWriterHistoryDriver_getKeyX";
const char *const kSerializeKey = "PRESWriterHistoryDriver_serializeKey";
const char *const kInitializeInstance = "PRESWriterHistoryDriver_initializeInstance";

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
    /* Pruned samples free space: blocked writers may go on. */
    if (pruned != 0) PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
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

/* ---- Lookups and keys ------------------------------------------------------------ */

namespace zeph::pres::detail {
namespace {

void setNil(MIGRtpsKeyHash *keyHash)
{
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = 16;
}

/* The key hash of sample in the default encapsulation; logged on failure. */
bool computeKeyHash(const PRESWriterHistoryDriver *d, MIGRtpsKeyHash *keyHash, const void *sample, const char *method,
                    VRAKWorker *worker)
{
    memset(keyHash, 0, sizeof(*keyHash));
    const PRESTypePlugin *tp = d->typePlugin;
    const uint16_t id = d->encapsulations[d->defaultEncapsulationIndex].encapsulationId;
    if (tp->instanceToKeyHash == nullptr || !tp->instanceToKeyHash(d->typePluginEndpointData, keyHash, sample, id)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "instanceToKeyHash");
        return false;
    }
    return true;
}

int32_t findInstance(const PRESWriterHistoryDriver *d, PRESWriterHistoryDriverInstance **instance,
                     const MIGRtpsKeyHash &keyHash, int32_t noLoan)
{
    *instance = nullptr;
    return slot<PRESWriterHistoryDriverFindInstanceFunction>(d->plugin->findInstance)(d->plugin, instance, d->_whHnd,
                                                                                      &keyHash, noLoan);
}

/* The lookup's answer for a key hash: itself when registered, else nil. */
void answerLookup(const PRESWriterHistoryDriver *d, MIGRtpsKeyHash *keyHash, const MIGRtpsKeyHash &computed,
                  const char *method, VRAKWorker *worker)
{
    PRESWriterHistoryDriverInstance *instance = nullptr;
    const int32_t rc = findInstance(d, &instance, computed, 1);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && instance != nullptr && instance->isRegistered) {
        *keyHash = computed;
        return;
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "find_instance");
    }
    setNil(keyHash);
}

/* The registered instance of keyHash for the get-key operations; *code
 * set on failure as those operations document. */
PRESWriterHistoryDriverInstance *findRegistered(const PRESWriterHistoryDriver *d, int32_t *code,
                                                const MIGRtpsKeyHash &keyHash, const char *method, VRAKWorker *worker)
{
    PRESWriterHistoryDriverInstance *instance = nullptr;
    const int32_t rc = findInstance(d, &instance, keyHash, 1);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK || instance == nullptr) {
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        char text[64];
        MIGRtpsCharBuffer buffer = {sizeof(text), text};
        const char *printed = MIGRtpsKeyHash_toString(&keyHash, &buffer);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Instance with key hash %s\n",
                 printed != nullptr ? printed : "?");
        *code = rc == ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND || rc == ZEPH_WRITERHISTORY_RETCODE_OK
                    ? PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE
                    : (int32_t)reason;
        return nullptr;
    }
    if (!instance->isRegistered) {
        if (method == kGetKey) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                     "\"WriterHistory\" instance not found.\n");
        } else {
            WHD_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_ANY_FAILURE_s, "instance not found");
        }
        *code = PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE;
        return nullptr;
    }
    return instance;
}

bool keysAreSerialized(const PRESWriterHistoryDriver *d)
{
    return d->keyKind == 2 || (d->keyKind == 1 && !d->property.disableSerializeKeyInDispose);
}

} // namespace
} // namespace zeph::pres::detail

void PRESWriterHistoryDriver_lookupInstance(PRESWriterHistoryDriver *driver, const void *sample,
                                            MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    MIGRtpsKeyHash computed;
    if (!computeKeyHash(driver, &computed, sample, kLookup, worker)) return;
    answerLookup(driver, keyHash, computed, kLookup, worker);
}

void PRESWriterHistoryDriver_lookupInstanceX(PRESWriterHistoryDriver *driver, const MIGRtpsGuid *guidKey,
                                             MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    MIGRtpsKeyHash computed;
    PRESWriterHistoryDriver_keyHashFromGuid(&computed, guidKey);
    answerLookup(driver, keyHash, computed, kLookupX, worker);
}

int32_t PRESWriterHistoryDriver_getInstance(PRESWriterHistoryDriver *driver, const void *sample,
                                            const MIGRtpsKeyHash *keyHash, PRESWriterHistoryDriverInstance **instance,
                                            int32_t noLoan, VRAKWorker *worker) noexcept
{
    *instance = nullptr;
    MIGRtpsKeyHash local;
    if (isNil(keyHash)) {
        if (!computeKeyHash(driver, &local, sample, kGetInstance, worker)) return 0;
    } else {
        local = *keyHash;
    }
    const int32_t rc = findInstance(driver, instance, local, noLoan);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && *instance != nullptr) return 1;
    if (rc != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetInstance, ORX_LOG_ANY_FAILURE_s, "find_instance");
    }
    *instance = nullptr;
    return 0;
}

int32_t PRESWriterHistoryDriver_returnInstanceLoan(PRESWriterHistoryDriver *driver,
                                                   PRESWriterHistoryDriverInstance *instance,
                                                   VRAKWorker *worker) noexcept
{
    return slot<PRESWriterHistoryDriverReturnInstanceLoanFunction>(driver->plugin->returnInstanceLoan)(
        driver->plugin, driver->_whHnd, instance, worker);
}

int32_t PRESWriterHistoryDriver_getKey(PRESWriterHistoryDriver *driver, int32_t *code, void *key,
                                       const MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverInstance *instance = findRegistered(driver, code, *keyHash, kGetKey, worker);
    if (instance == nullptr) return 0;
    const PRESTypePlugin *tp = driver->typePlugin;
    const VRAKBuffer *stored = instance->keyData != nullptr ? &instance->keyData[0] : nullptr;
    int32_t ok = 0;
    if (stored != nullptr && stored->pointer != nullptr && stored->length > 0) {
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, stored->pointer, (uint32_t)stored->length);
        void *qos = driver->property.endpointPluginQos;
        if (tp->serializedSampleToKey != nullptr) {
            ok = tp->serializedSampleToKey(driver->typePluginEndpointData, key, &stream, 1, 1, qos);
        } else if (tp->deserializeKey != nullptr) {
            void *target = key;
            int32_t drop = 0;
            ok = tp->deserializeKey(driver->typePluginEndpointData, &target, &drop, &stream, 1, 1, qos);
        }
    }
    if (!ok) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_ANY_FAILURE_s, "deserializeKey");
        *code = PRES_WRITER_HISTORY_DRIVER_GET_KEY_NOT_DESERIALIZED;
        return 0;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_getKeyX(PRESWriterHistoryDriver *driver, int32_t *code, MIGRtpsGuid *guidKey,
                                        const MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverInstance *instance = findRegistered(driver, code, *keyHash, kGetKeyX, worker);
    if (instance == nullptr) return 0;
    PRESWriterHistoryDriver_guidFromKeyHash(guidKey, &instance->keyHash);
    return 1;
}

int32_t PRESWriterHistoryDriver_serializeKey(PRESWriterHistoryDriver *driver, ORXCdrStream *stream, const void *sample,
                                             uint32_t encapsulationIndex, VRAKWorker *worker) noexcept
{
    const PRESTypePlugin *tp = driver->typePlugin;
    const uint16_t id = driver->encapsulations[encapsulationIndex].encapsulationId;
    if (tp->serializeKey == nullptr || !tp->serializeKey(driver->typePluginEndpointData, sample, stream, 1, id, 1,
                                                         driver->property.endpointPluginQos)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kSerializeKey, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                 "Key in encapsulation %d", (int)id);
        return 0;
    }
    uint8_t padding = 0;
    if (!ORXXCdrStream_finish(stream, &padding, (driver->property.xtypesComplianceMask & 0x8u) != 0 ? 1 : 0)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kSerializeKey, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                 "Finish serialization");
        return 0;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_initializeInstance(ZEPH_WriterHistory_Listener *listener, void *instanceValue,
                                                   int32_t isNew, const void *sample, void *workerValue) noexcept
{
    if (!isNew) return 0;
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    auto *worker = (VRAKWorker *)workerValue;
    auto *instance = (PRESWriterHistoryDriverInstance *)instanceValue;
    const DriverActivity activity("INITIALIZE WRITER HISTORY", d->property.topicName);
    incrementSn(&d->nextInstanceSn);
    if (sample == nullptr || !keysAreSerialized(d) || instance->keyData == nullptr) return 0;
    for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
        VRAKBuffer &key = instance->keyData[i];
        const int32_t capacity = d->keyBufferProperty[i].size;
        if (key.pointer == nullptr || capacity <= 0) continue;
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, key.pointer, (uint32_t)capacity);
        stream.zeroOnAlign = d->property.leavePaddingUnset ? 0 : 1;
        if (!PRESWriterHistoryDriver_serializeKey(d, &stream, sample, i, worker)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeInstance, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                     "Key in encapsulation %d", (int)d->encapsulations[i].encapsulationId);
            key.length = 0;
            return 2;
        }
        key.length = (int32_t)(stream.cursor - key.pointer);
    }
    return 0;
}

int32_t PRESWriterHistoryDriver_finalizeInstance(ZEPH_WriterHistory_Listener *, void *, void *) noexcept
{
    /* The driver keeps nothing of its own in the records of this history:
     * the key buffers are the plug-in's. */
    return 0;
}

void PRESWriterHistoryDriver_clearKeyOnlyFilteredReaders(PRESWriterHistoryDriver *driver, VRAKInlineList *list) noexcept
{
    if (driver->keyOnlyFilteredReadersPool == nullptr || list == nullptr) return;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(list);
    while (node != nullptr) {
        VRAKInlineListNode *next = node->next;
        VRAKInlineList_removeNodeEA(list, node);
        VRAKFastBufferPool_returnBuffer(driver->keyOnlyFilteredReadersPool, node);
        node = next;
    }
}
