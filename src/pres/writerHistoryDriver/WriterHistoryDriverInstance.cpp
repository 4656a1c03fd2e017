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
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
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
const char *const kFinalizeInstance = "PRESWriterHistoryDriver_finalizeInstance";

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

/* Destination order by source time stamp for a batching writer's
 * registration: the reference is the writer's last source time stamp with
 * writer scope, else the instance's (none for an unknown instance). A time
 * stamp older than the reference by more than the tolerance is refused
 * (reason 7); one within it registers as the reference. *ordered receives
 * the time stamp to register (the given one when nothing applies). */
bool checkRegistrationOrder(PRESWriterHistoryDriver *d, uint32_t *failReason, const MIGRtpsKeyHash &keyHash,
                            const ORXNtpTime *sourceTimestamp, ORXNtpTime *ordered, VRAKWorker *worker)
{
    if (sourceTimestamp == nullptr) return true;
    *ordered = *sourceTimestamp;
    const PRESWriterHistoryDriverProperty &p = d->property;
    if (!p.batchEnabled || p.destinationOrderKind != 1) return true;
    ORXNtpTime reference;
    if (p.destinationOrderScope == 1) {
        reference = d->lastSourceTimestamp;
    } else {
        PRESWriterHistoryDriverInstance *instance = nullptr;
        const int32_t rc = slot<PRESWriterHistoryDriverFindInstanceFunction>(d->plugin->findInstance)(
            d->plugin, &instance, d->_whHnd, &keyHash, 1);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK || instance == nullptr) {
            return true;
        }
        reference = instance->lastSourceTimestamp;
    }
    if (ORXNtpTime_compare(sourceTimestamp, &reference) >= 0) return true;
    ORXNtpTime lowest;
    ORXNtpTime_subtract(&lowest, &reference, &p.sourceTimestampTolerance);
    if (ORXNtpTime_compare(sourceTimestamp, &lowest) < 0) {
        WHD_LOG(ORX_LOG_BIT_WARNING, worker, kRegister, ORX_LOG_ANY_FAILURE_s, "timestamp order");
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER;
        return false;
    }
    *ordered = reference;
    return true;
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

int32_t PRESWriterHistoryDriver_getKeyHashKind(const PRESWriterHistoryDriver *driver) noexcept
{
    if (driver->keyKind == 0) return 0;
    if (driver->keyKind == PRES_TYPEPLUGIN_GUID_KEY) return 1;
    const uint16_t id = driver->encapsulations[driver->defaultEncapsulationIndex].encapsulationId;
    const bool xcdr2 = id >= 6 && id <= 11;
    const int32_t md5 = driver->property.forceMd5KeyHash != 0 ? 1 : 0;
    return (xcdr2 ? 3 : 1) + md5;
}

int32_t PRESWriterHistoryDriver_registerInstance(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                 MIGRtpsKeyHash *handle, void *sample, const MIGRtpsKeyHash *keyHash,
                                                 const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now,
                                                 VRAKWorker *worker) noexcept
{
    return registerInstanceChecked(driver, failReason, handle, sample, keyHash, sourceTimestamp, now, true, worker);
}

int32_t zeph::pres::detail::registerInstanceChecked(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                    MIGRtpsKeyHash *handle, void *sample, const MIGRtpsKeyHash *keyHash,
                                                    const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now,
                                                    bool checkOrder, VRAKWorker *worker) noexcept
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
    ORXNtpTime ordered;
    if (checkOrder && !checkRegistrationOrder(driver, failReason, local, sourceTimestamp, &ordered, worker)) return 0;
    return registerWithPlugin(driver, failReason, handle, local, sample,
                              checkOrder && sourceTimestamp != nullptr ? &ordered : sourceTimestamp, now, worker);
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
            &d->listener, keyHash, &d->listenerContext, (VRAKWorker *)worker) == 0) {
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
        as<PRESWriterHistoryDriverOnSampleRemovedFunction>(d->listener.onSampleRemoved)(
            &d->listener, serializedData, &d->listenerContext, (VRAKWorker *)worker) == 0) {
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

/* A protected writer stores its instance keys encoded, unless it batches
 * (a batch is encoded as a whole when it is flushed). */
bool keysAreEncoded(const PRESWriterHistoryDriver *d)
{
    return PRESWriterHistoryDriver_isPayloadProtected(d) && !d->property.batchEnabled;
}

PRESWriterHistoryDriverBufferParams keyBufferParams(const PRESWriterHistoryDriver *d, uint32_t encapsulationIndex)
{
    return PRESWriterHistoryDriverBufferParams{d->encapsulations[encapsulationIndex].encapsulationId, 0, 1};
}

/* Serializes the sample's key into target (capacity bytes); target's
 * length becomes the bytes written. */
bool serializeKeyInto(PRESWriterHistoryDriver *d, VRAKBuffer *target, int32_t capacity, const void *sample,
                      uint32_t encapsulationIndex, VRAKWorker *worker)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, target->pointer, (uint32_t)capacity);
    stream.zeroOnAlign = d->property.leavePaddingUnset ? 0 : 1;
    if (!PRESWriterHistoryDriver_serializeKey(d, &stream, sample, encapsulationIndex, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeInstance, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                 "Key in encapsulation %d", (int)d->encapsulations[encapsulationIndex].encapsulationId);
        return false;
    }
    target->length = (int32_t)(stream.cursor - target->pointer);
    return true;
}

/* Serializes the key into a scratch buffer of the history and encodes it
 * into the instance's key buffer, recording the instance's key-revision
 * number with the active revision. */
bool serializeEncodedKey(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverInstance *instance, const void *sample,
                         uint32_t encapsulationIndex, int32_t capacity, VRAKWorker *worker)
{
    VRAKBuffer plain = {0, nullptr};
    const PRESWriterHistoryDriverBufferParams params = keyBufferParams(d, encapsulationIndex);
    if (!PRESWriterHistoryDriver_getSerializationBufferWithParams(d, &plain, capacity, &params, worker) ||
        plain.length < capacity) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeInstance, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Serialized key buffer.");
        (void)PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &plain, &params, worker);
        return false;
    }
    const int32_t room = plain.length;
    bool ok = serializeKeyInto(d, &plain, capacity, sample, encapsulationIndex, worker);
    VRAKBuffer &key = instance->keyData[encapsulationIndex];
    if (ok && plain.length > 0) {
        const SecurityLogCategory category(worker);
        key.length = capacity;
        ok = PRESWriterHistoryDriverSecurity_encode(
                 &d->security, &key, &plain, static_cast<VRAKSequenceNumberIntervalList *>(d->keyRevisionInstanceList),
                 &instance->historyOrderSn, nullptr, worker) == PRES_WHD_ENCODE_OK;
        if (!ok) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeInstance, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s",
                     "Serialized key.");
        }
    } else if (ok) {
        key.length = 0;
    }
    memset(plain.pointer, 0, (size_t)room);
    plain.length = room;
    if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &plain, &params, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kInitializeInstance, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "Serialization buffer.");
        ok = false;
    }
    return ok;
}

/* The freshness rule on an instance's encoded keys: a key encoded with a
 * revision outside the window is re-encoded through the plug-in's
 * retransformInstance and its number recorded again with the active
 * revision. Nothing without key revisions. */
bool refreshInstanceKey(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverInstance *instance, VRAKWorker *worker)
{
    auto *list = static_cast<VRAKSequenceNumberIntervalList *>(d->keyRevisionInstanceList);
    if (list == nullptr || d->security.keyRevisionDepth == 0 ||
        PRESWriterHistoryDriver_isKeyRevisionFresh(d->security.keyRevisions, d->security.keyRevisionDepth,
                                                   instance->keyData, (int32_t)d->encapsulationCount)) {
        return true;
    }
    using RetransformInstanceFunction =
        int32_t (*)(ZEPH_WriterHistory_Plugin *, PRESWriterHistoryDriverInstance *, void *, VRAKWorker *);
    if (d->plugin->retransformInstance == nullptr ||
        slot<RetransformInstanceFunction>(d->plugin->retransformInstance)(d->plugin, instance, d->_whHnd, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Instance retransformation\n");
        return false;
    }
    const int32_t active = d->security.keyRevisions != nullptr ? d->security.keyRevisions->activeKeyRevision : 0;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &instance->historyOrderSn) ||
        !PRESWriterHistoryDriver_recordKeyRevision(list, &instance->historyOrderSn, active)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to interval list.\n");
        return false;
    }
    return true;
}

/* Decodes an encoded key into plain (capacity in its length). */
bool decodeKey(PRESWriterHistoryDriver *d, VRAKBuffer *plain, const VRAKBuffer &encoded, VRAKWorker *worker)
{
    const SecurityLogCategory category(worker);
    const PRESSecurityInterceptor *interceptor = d->security.interceptor;
    const int32_t room = plain->length;
    plain->length = room;
    const bool ok = interceptor->decodeSerializedData != nullptr &&
                    interceptor->decodeSerializedData(d->security.participant, plain, &encoded,
                                                      d->security.writerHandle, d->security.writerHandle, worker) &&
                    plain->length >= 0 && plain->length <= room;
    if (!ok) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s", "Serialized data.\n");
        plain->length = room;
    }
    return ok;
}

/* Deserializes a plain serialized key into key; *code 11 on failure. */
bool deserializeStoredKey(PRESWriterHistoryDriver *d, int32_t *code, void *key, const VRAKBuffer &serialized,
                          VRAKWorker *worker)
{
    const PRESTypePlugin *tp = d->typePlugin;
    int32_t ok = 0;
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, serialized.pointer, (uint32_t)serialized.length);
    void *qos = d->property.endpointPluginQos;
    if (tp->serializedSampleToKey != nullptr) {
        ok = tp->serializedSampleToKey(d->typePluginEndpointData, key, &stream, 1, 1, qos);
    } else if (tp->deserializeKey != nullptr) {
        void *target = key;
        int32_t drop = 0;
        ok = tp->deserializeKey(d->typePluginEndpointData, &target, &drop, &stream, 1, 1, qos);
    }
    if (!ok) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_ANY_FAILURE_s, "deserializeKey");
        *code = PRES_WRITER_HISTORY_DRIVER_GET_KEY_NOT_DESERIALIZED;
        return false;
    }
    return true;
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
    int32_t instanceFreed = 0;
    return slot<PRESWriterHistoryDriverReturnInstanceLoanFunction>(driver->plugin->returnInstanceLoan)(
        driver->plugin, &instanceFreed, driver->_whHnd, instance, worker);
}

int32_t PRESWriterHistoryDriver_getKey(PRESWriterHistoryDriver *driver, int32_t *code, void *key,
                                       const MIGRtpsKeyHash *keyHash, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriverInstance *instance = findRegistered(driver, code, *keyHash, kGetKey, worker);
    if (instance == nullptr) return 0;
    const VRAKBuffer *stored = instance->keyData != nullptr ? &instance->keyData[0] : nullptr;
    if (stored == nullptr || stored->pointer == nullptr || stored->length <= 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_ANY_FAILURE_s, "deserializeKey");
        *code = PRES_WRITER_HISTORY_DRIVER_GET_KEY_NOT_DESERIALIZED;
        return 0;
    }
    if (!keysAreEncoded(driver)) return deserializeStoredKey(driver, code, key, *stored, worker) ? 1 : 0;
    if (!refreshInstanceKey(driver, instance, worker)) return 0;
    VRAKBuffer plain = {0, nullptr};
    const PRESWriterHistoryDriverBufferParams params = keyBufferParams(driver, 0);
    if (!PRESWriterHistoryDriver_getSerializationBufferWithParams(driver, &plain, stored->length, &params, worker) ||
        plain.length < stored->length) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Serialized key buffer.\n");
        (void)PRESWriterHistoryDriver_returnSerializationBufferWithParams(driver, &plain, &params, worker);
        return 0;
    }
    const int32_t room = plain.length;
    bool ok = decodeKey(driver, &plain, *stored, worker) && deserializeStoredKey(driver, code, key, plain, worker);
    /* The scratch held the plain key. */
    memset(plain.pointer, 0, (size_t)room);
    plain.length = room;
    if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(driver, &plain, &params, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetKey, ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
        ok = false;
    }
    return ok ? 1 : 0;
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
    instance->historyOrderSn = d->nextInstanceSn;
    incrementSn(&d->nextInstanceSn);
    if (sample == nullptr || !keysAreSerialized(d) || instance->keyData == nullptr) return 0;
    for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
        VRAKBuffer &key = instance->keyData[i];
        const int32_t capacity = d->keyBufferProperty[i].size;
        if (key.pointer == nullptr || capacity <= 0) continue;
        const bool ok = keysAreEncoded(d) ? serializeEncodedKey(d, instance, sample, i, capacity, worker)
                                          : serializeKeyInto(d, &key, capacity, sample, i, worker);
        if (!ok) {
            key.length = 0;
            /* The history frees the refused record without finalizing it. */
            auto *list = static_cast<VRAKSequenceNumberIntervalList *>(d->keyRevisionInstanceList);
            if (list != nullptr)
                (void)VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &instance->historyOrderSn);
            return 2;
        }
    }
    return 0;
}

int32_t PRESWriterHistoryDriver_finalizeInstance(ZEPH_WriterHistory_Listener *listener, void *instanceValue,
                                                 void *workerValue) noexcept
{
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    auto *list = static_cast<VRAKSequenceNumberIntervalList *>(d->keyRevisionInstanceList);
    const auto *instance = (const PRESWriterHistoryDriverInstance *)instanceValue;
    if (list == nullptr || instance == nullptr) return 0;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &instance->historyOrderSn)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, (VRAKWorker *)workerValue, kFinalizeInstance, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                 "%s", "Sequence number\n");
        return 2;
    }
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
