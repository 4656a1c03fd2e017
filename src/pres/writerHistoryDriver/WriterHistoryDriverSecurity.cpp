/* The protected path of the writer-history driver. See
 * WriterHistoryDriverSecurity.h.
 *
 * State: the driver's security record (copied at creation) names the
 * interceptor, the writer's security handle, the key-revision depth and the
 * participant's key-revision values, which the participant changes as
 * revisions are created; the driver reads them as they stand. The
 * key-revision lists carry, per interval of sequence numbers, the 4-byte
 * revision the samples were encoded with.
 */
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/security/SampleSignature.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/session/SessionManager.h"

namespace {

const char *const ENCODE = "PRESWriterHistoryDriverSecurity_encode";
const char *const GENERATE_SIGNATURE = "PRESWriterHistoryDriver_generateSampleSignature";
const char *const SIGN = "PRESWriterHistoryDriverSecurity_sign";
const char *const ENCODE_TOKENS = "PRESWriterHistoryDriver_encodeLocalTokens";

int32_t activeRevision(const PRESWriterHistoryDriverSecurity *security) noexcept
{
    return security->keyRevisions != nullptr ? security->keyRevisions->activeKeyRevision : 0;
}

/* The window of a full windowed list: its last interval ends at least
 * window - 1 above the start of its first. */
bool windowIsFull(VRAKSequenceNumberIntervalList *list) noexcept
{
    const VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(list);
    const VRAKSequenceNumberInterval *last = VRAKSequenceNumberIntervalList_getLastInterval(list);
    if (first == nullptr || last == nullptr) return false;
    const uint64_t span = VRAKSequenceNumber_toBits(&last->lastSn) - VRAKSequenceNumber_toBits(&first->firstSn);
    return span >= (uint64_t)list->windowSize - 1u;
}

bool belowFirstInterval(VRAKSequenceNumberIntervalList *list, const VRAKSequenceNumber *sn) noexcept
{
    const VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(list);
    return first != nullptr && VRAKSequenceNumber_compareValues(sn, &first->firstSn) < 0;
}

} // namespace

int32_t PRESWriterHistoryDriver_recordKeyRevision(struct VRAKSequenceNumberIntervalList *list,
                                                  const struct VRAKSequenceNumber *sn, int32_t revision) noexcept
{
    if (list->windowSize != 0 && windowIsFull(list) && belowFirstInterval(list, sn)) return 1;
    int32_t existed = 0;
    VRAKBuffer userData = {(int32_t)sizeof(revision), reinterpret_cast<char *>(&revision)};
    const VRAKSequenceNumberInterval *interval =
        list->ordered ? VRAKSequenceNumberIntervalList_assertOrderedSequenceNumberWithUserData(list, &existed, sn,
                                                                                               &userData, nullptr)
                      : VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(list, &existed, sn,
                                                                                                &userData, nullptr);
    if (interval == nullptr) return 0;
    if (!existed && list->windowSize != 0 && !VRAKSequenceNumberIntervalList_adjustWindow(list)) return 0;
    return 1;
}

int32_t PRESWriterHistoryDriverSecurity_encode(const struct PRESWriterHistoryDriverSecurity *security,
                                               struct VRAKBuffer *out, const struct VRAKBuffer *in,
                                               struct VRAKSequenceNumberIntervalList *keyRevisionList,
                                               const struct VRAKSequenceNumber *sn, void *writerHandle,
                                               struct VRAKWorker *worker) noexcept
{
    void *writer = writerHandle != nullptr ? writerHandle : security->writerHandle;
    const PRESSecurityInterceptor *interceptor = security->interceptor;
    const int32_t capacity = out->length;
    out->length = 0;
    if (interceptor == nullptr || interceptor->getEncodedSize == nullptr ||
        interceptor->encodeSerializedData == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE, ORX_LOG_PRECONDITION_TEMPLATE, "%s", "Security interceptor.\n");
        return PRES_WHD_ENCODE_FAILURE;
    }
    const uint32_t required =
        interceptor->getEncodedSize(security->participant, in->length > 0 ? (uint32_t)in->length : 0u, worker);
    if (capacity < 0 || (uint64_t)capacity < required) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                 "The buffer size (%u bytes) is too small for the sample's required buffer size (%u bytes).\n",
                 (unsigned)capacity, (unsigned)required);
        return PRES_WHD_ENCODE_BUFFER_TOO_SMALL;
    }
    out->length = capacity;
    if (!interceptor->encodeSerializedData(security->participant, out, in, 1, writer, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Outgoing serialized data.\n");
        return PRES_WHD_ENCODE_FAILURE;
    }
    if (out->length > capacity) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                 "Outgoing serialized data. Encoded, serialized data size (%u bytes) exceeds max. buffer size (%u "
                 "bytes).\n",
                 (unsigned)out->length, (unsigned)capacity);
        return PRES_WHD_ENCODE_FAILURE;
    }
    if (keyRevisionList != nullptr &&
        !PRESWriterHistoryDriver_recordKeyRevision(keyRevisionList, sn, activeRevision(security))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to interval list.\n");
        return PRES_WHD_ENCODE_FAILURE;
    }
    return PRES_WHD_ENCODE_OK;
}

uint32_t PRESWriterHistoryDriver_keyRevisionDistance(uint32_t revision, uint32_t current) noexcept
{
    return current >= revision ? current - revision : current + PRES_WHD_KEY_REVISION_MAX - revision;
}

int32_t PRESWriterHistoryDriver_isKeyRevisionFresh(const struct PRESWriterHistoryDriverKeyRevisions *keyRevisions,
                                                   int32_t depth, const struct VRAKBuffer *encapsulations,
                                                   int32_t count) noexcept
{
    if (keyRevisions == nullptr || depth <= 0) return 1;
    const uint32_t window =
        keyRevisions->windowWidening != 0
            ? (uint32_t)(depth < PRES_WHD_KEY_REVISION_WINDOW_MAX ? depth : PRES_WHD_KEY_REVISION_WINDOW_MAX)
            : 1u;
    const uint32_t current = (uint32_t)keyRevisions->currentKeyRevision & PRES_WHD_KEY_REVISION_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const VRAKBuffer &data = encapsulations[i];
        if (data.pointer == nullptr || data.length < 4) continue;
        const uint32_t revision =
            PRESSecurityInterceptor_getKeyRevision(reinterpret_cast<const unsigned char *>(data.pointer));
        if (PRESWriterHistoryDriver_keyRevisionDistance(revision, current) >= window) return 0;
    }
    return 1;
}

namespace {

/* Signs data into signature's bytes; length 0 without an interceptor. */
bool signData(PRESWriterHistoryDriver *driver, PRESSampleSignature *signature, const VRAKBuffer *data,
              VRAKWorker *worker) noexcept
{
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    if (interceptor == nullptr || interceptor->sign == nullptr) {
        signature->length = 0;
        return true;
    }
    VRAKBuffer out = {PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY, reinterpret_cast<char *>(signature->signature)};
    if (!interceptor->sign(driver->security.participant, &out, data, worker) || out.length < 0 ||
        out.length > PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, SIGN, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                 "Failed to sign data with private key.\n");
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, GENERATE_SIGNATURE, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                 "Failed to sign buffer.\n");
        return false;
    }
    signature->length = (uint32_t)out.length;
    return true;
}

/* The express signature under the plug-ins' key; none without one. */
void addExpressSignature(PRESWriterHistoryDriver *driver, PRESSampleSignature *signature, const VRAKBuffer *data,
                         VRAKWorker *worker) noexcept
{
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    VRAKBuffer key = {0, nullptr};
    if (interceptor == nullptr || interceptor->getExpressSignatureKey == nullptr ||
        !interceptor->getExpressSignatureKey(driver->security.participant, &key, worker) || key.length <= 0 ||
        key.pointer == nullptr) {
        signature->expressSignatureLength = 0;
        return;
    }
    (void)PRESSampleSignature_computeHmac(signature, data, key.pointer, (uint32_t)key.length);
}

} // namespace

int32_t PRESWriterHistoryDriver_generateSampleSignature(struct PRESWriterHistoryDriver *driver,
                                                        struct PRESSampleSignature *signature, int32_t statusBits,
                                                        const struct PRESSampleHash *hash, int32_t withHmac,
                                                        struct VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverSecurity &security = driver->security;
    signature->epoch =
        security.increaseSessionEpoch != nullptr ? security.increaseSessionEpoch(security.participant) : 0;
    signature->nonce = (uint32_t)driver->signatureKeyId;
    signature->length = PRES_SAMPLE_SIGNATURE_MAX_LENGTH;
    signature->expressSignatureLength = 0;
    char bytes[PRES_SAMPLE_SIGNATURE_DATA_MAX_SIZE];
    VRAKBuffer data = {(int32_t)sizeof(bytes), bytes};
    if (!PRESSampleSignatureUtil_marshallSampleSignatureDataI(&data, signature->epoch, signature->nonce,
                                                              (uint32_t)statusBits & PRES_WHD_SIGNED_STATUS_BITS, hash,
                                                              worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, GENERATE_SIGNATURE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Failed to marshal data to sign.\n");
        return 0;
    }
    if (!signData(driver, signature, &data, worker)) return 0;
    if (withHmac) addExpressSignature(driver, signature, &data, worker);
    return 1;
}

namespace {

/* The length a replaced token buffer gets: at least need. The
 * participant's buffer grows by doubling, up to one revision's tokens
 * times the depth (saturated at the largest int32) when that is larger. */
int32_t grownTokenLength(const PRESWriterHistoryDriver *driver, const VRAKBuffer *out, bool participantBuffer,
                         int32_t need) noexcept
{
    if (out->length <= 0 || !participantBuffer) return need;
    const int64_t doubled = (int64_t)out->length * 2;
    const int64_t ceiling = (int64_t)driver->security.keyRevisions->singleTokenSize * driver->security.keyRevisionDepth;
    int64_t length = doubled < ceiling ? doubled : ceiling;
    if (length > zeph::pres::detail::kInt32Max) length = zeph::pres::detail::kInt32Max;
    return length > need ? (int32_t)length : need;
}

/* Replaces out's block with one of at least need bytes; the old block is
 * freed only once the new one exists. */
bool growTokenBuffer(PRESWriterHistoryDriver *driver, VRAKBuffer *out, int32_t need, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriverKeyRevisions *revisions = driver->security.keyRevisions;
    const bool participantBuffer = revisions != nullptr && out == &revisions->tokenBuffer;
    const int32_t length = grownTokenLength(driver, out, participantBuffer, need);
    unsigned char *block = nullptr;
    if (!ORXOsapiHeap_allocateArray(&block, length, unsigned char)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_TOKENS, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                 "Encoded crypto tokens with size %d bytes.\n", (int)length);
        return false;
    }
    if (participantBuffer && out->length <= 0) revisions->singleTokenSize = need;
    if (out->pointer != nullptr) {
        memset(out->pointer, 0, out->length > 0 ? (size_t)out->length : 0u); /* tokens are key material */
        ORXOsapiHeap_freeArray(out->pointer);
    }
    out->pointer = reinterpret_cast<char *>(block);
    out->length = length;
    return true;
}

void logTokenSerializeFailure(VRAKWorker *worker) noexcept
{
    WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_TOKENS, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
             "Outgoing local %s interceptor state.\n", "DW");
}

} // namespace

int32_t PRESWriterHistoryDriver_encodeLocalTokens(struct PRESWriterHistoryDriver *driver, struct VRAKBuffer *out,
                                                  const struct PRESSecurityGenericMessage *tokens,
                                                  const char *keyMaterial, struct VRAKWorker *worker) noexcept
{
    if (tokens == nullptr) {
        out->length = driver->security.keyRevisionDepth != 0 ? 0 : -1;
        out->pointer = nullptr;
        return 1;
    }
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    const PRESSecurityKeyMaterial material = {keyMaterial != nullptr ? (int32_t)strlen(keyMaterial) + 1 : 0,
                                              keyMaterial};
    VRAKBuffer probe = {0, nullptr};
    if (interceptor == nullptr || interceptor->serializeTokens == nullptr ||
        !interceptor->serializeTokens(driver->security.participant, &probe, tokens, &material, worker)) {
        logTokenSerializeFailure(worker);
        return 0;
    }
    const int32_t need = probe.length;
    if (need < 1) {
        const bool participantBuffer =
            driver->security.keyRevisions != nullptr && out == &driver->security.keyRevisions->tokenBuffer;
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_TOKENS, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                 "Outgoing local %s interceptor state length is a non-positive 32-bit integer (%d).%s\n", "DW",
                 (int)need,
                 participantBuffer
                     ? "Please decrease the value of dds.participant.trust_plugins.key_revision_max_history_depth"
                     : "");
        return 0;
    }
    if (out->length < need && !growTokenBuffer(driver, out, need, worker)) return 0;
    VRAKBuffer target = *out;
    if (!interceptor->serializeTokens(driver->security.participant, &target, tokens, &material, worker) ||
        target.length < 0 || target.length > out->length) {
        logTokenSerializeFailure(worker);
        return 0;
    }
    /* The length becomes what a durable history stores. The block may be
     * longer (grown ahead, or holding longer tokens before): its bytes past
     * the new length are zeroed, so that zeroing the length's bytes before
     * the block is freed wipes every token byte it ever held. */
    if (target.length < out->length) {
        memset(out->pointer + target.length, 0, (size_t)(out->length - target.length));
    }
    out->length = target.length;
    return 1;
}

namespace {

const char *const SET_TOKENS = "PRESWriterHistoryDriver_setCryptoTokens";
const char *const RESTORE_TOKENS =
    "PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens";
const char *const GENERIC_MESSAGE_TYPE = "[ParticipantGenericMessage]";

PRESSecurityGenericMessage *takeTokenMessage(PRESWriterHistoryDriver *driver, int32_t kind, const char *method,
                                             VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverTokenChannel *channel = driver->security.tokenChannel;
    PRESSecurityGenericMessage *message = channel != nullptr && channel->getMessage != nullptr
                                              ? channel->getMessage(channel->channel, kind, worker)
                                              : nullptr;
    if (message == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Crypto tokens.\n");
    }
    return message;
}

PRESSecurityKeyMaterial keyMaterialOf(const char *keyMaterial) noexcept
{
    const PRESSecurityKeyMaterial material = {keyMaterial != nullptr ? (int32_t)strlen(keyMaterial) + 1 : 0,
                                              keyMaterial};
    return material;
}

} // namespace

void PRESWriterHistoryDriver_returnTokenMessage(struct PRESWriterHistoryDriver *driver,
                                                struct PRESSecurityGenericMessage *message, int32_t kind,
                                                struct VRAKWorker *worker) noexcept
{
    const PRESWriterHistoryDriverTokenChannel *channel = driver->security.tokenChannel;
    if (message == nullptr || channel == nullptr || channel->returnMessage == nullptr) return;
    channel->returnMessage(channel->channel, message, GENERIC_MESSAGE_TYPE, kind, worker);
}

int32_t PRESWriterHistoryDriver_setCryptoTokens(struct PRESWriterHistoryDriver *driver, const struct VRAKBuffer *stored,
                                                const char *keyMaterial, struct VRAKWorker *worker) noexcept
{
    PRESSecurityGenericMessage *message =
        takeTokenMessage(driver, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, SET_TOKENS, worker);
    if (message == nullptr) return 0;
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    const PRESSecurityKeyMaterial material = keyMaterialOf(keyMaterial);
    int32_t ok = 0;
    if (interceptor == nullptr || interceptor->deserializeTokens == nullptr ||
        !interceptor->deserializeTokens(driver->security.participant, stored, message, &material, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, SET_TOKENS, ORX_LOG_FAILED_TO_DECODE_TEMPLATE,
                 "Local %s crypto tokens. Possible wrong value for %s.\n", "DW",
                 "dds.data_writer.history.key_material_key");
    } else if (interceptor->setLocalWriterTokens == nullptr ||
               !interceptor->setLocalWriterTokens(driver->security.participant, driver->security.writerHandle, message,
                                                  worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, SET_TOKENS, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Local %s crypto tokens.\n",
                 "DW");
    } else {
        ok = 1;
    }
    PRESWriterHistoryDriver_returnTokenMessage(driver, message, PRES_WHD_TOKEN_MESSAGE_KIND_WRITER, worker);
    return ok;
}

int32_t PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(struct PRESWriterHistoryDriver *driver,
                                                              struct PRESSecurityGenericMessage **message,
                                                              const struct VRAKBuffer *stored, const char *keyMaterial,
                                                              struct VRAKWorker *worker) noexcept
{
    *message = nullptr;
    if (stored->length <= 0) return 1;
    PRESSecurityGenericMessage *taken =
        takeTokenMessage(driver, PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION, RESTORE_TOKENS, worker);
    if (taken == nullptr) return 0;
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    const PRESSecurityKeyMaterial material = keyMaterialOf(keyMaterial);
    if (interceptor == nullptr || interceptor->deserializeTokens == nullptr ||
        !interceptor->deserializeTokens(driver->security.participant, stored, taken, &material, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RESTORE_TOKENS, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Local datawriter key revision crypto tokens. They may have been tampered with.\n");
        /* Back with the kind it was taken as. */
        PRESWriterHistoryDriver_returnTokenMessage(driver, taken, PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION, worker);
        return 0;
    }
    *message = taken;
    return 1;
}

int32_t PRESWriterHistoryDriver_requireOriginalWriterInterceptorHandleForEncoding(
    const struct PRESWriterHistoryDriver *driver) noexcept
{
    const uint32_t kind = driver->guid.objectId & 0xFu;
    return kind >= 0xBu && kind <= 0xEu ? 1 : 0;
}

/* ---- Protected data in the history ------------------------------------------ */

namespace {

const char *const KEY_REVISION_LISTS = "PRESWriterHistoryDriver_createKeyRevisionLists";
const char *const ENCODE_BUFFER = "PRESWriterHistoryDriver_serializeSample";
const char *const ENCODE_BATCH = "PRESWriterHistoryDriver_flush";
const char *const MOVE_BUFFER = "PRESWriterHistoryDriver_moveSerializationBufferWithParams";
const char *const FINALIZE_SAMPLE = "PRESWriterHistoryDriver_finalizeSample";
const char *const RETRANSFORM = "PRESWriterHistoryDriver_retransformSerializedDataWithParams";
const char *const REFRESH = "PRESWriterHistoryDriver_refreshKeyRevision";

/* Skiplist levels of the key-revision lists. */
const uint8_t KEY_REVISION_LIST_LEVELS = 16;
/* Interval records the pool makes at first. */
const int32_t KEY_REVISION_INTERVALS_INITIAL = 16;

VRAKFastBufferPool *newKeyRevisionPool(int32_t size, const char *typeName) noexcept
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = KEY_REVISION_INTERVALS_INITIAL;
    property.growth.maximal = -1;
    property.growth.increment = -1;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, typeName, 0);
}

bool failList(VRAKWorker *worker, const char *what) noexcept
{
    WHD_PLOG(ORX_LOG_BIT_ERROR, worker, KEY_REVISION_LISTS, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", what);
    return false;
}

VRAKSequenceNumberIntervalList *sampleList(const PRESWriterHistoryDriver *d) noexcept
{
    return static_cast<VRAKSequenceNumberIntervalList *>(d->keyRevisionSampleList);
}

/* Zero-padding of an encoded buffer to 4 bytes, inside capacity. */
bool padToFour(VRAKBuffer *buffer, uint32_t capacity) noexcept
{
    const uint32_t length = (uint32_t)buffer->length;
    const uint32_t padded = (length + 3u) & ~3u;
    if (padded > capacity) return false;
    memset(buffer->pointer + length, 0, padded - length);
    buffer->length = (int32_t)padded;
    return true;
}

PRESWriterHistoryDriver *driverOf(ZEPH_WriterHistory_Listener *listener) noexcept
{
    return static_cast<PRESWriterHistoryDriver *>(listener->owner);
}

} // namespace

int32_t PRESWriterHistoryDriver_isPayloadProtected(const struct PRESWriterHistoryDriver *driver) noexcept
{
    const PRESSecurityInterceptor *interceptor = driver->security.interceptor;
    return driver->security.writerHandle != nullptr && interceptor != nullptr &&
                   interceptor->encodeSerializedData != nullptr && interceptor->getEncodedSize != nullptr
               ? 1
               : 0;
}

int32_t PRESWriterHistoryDriver_createKeyRevisionLists(struct PRESWriterHistoryDriver *driver,
                                                       struct VRAKWorker *worker) noexcept
{
    if (!PRESWriterHistoryDriver_isPayloadProtected(driver) || driver->security.keyRevisionDepth == 0) return 1;
    driver->keyRevisionIntervalPool =
        newKeyRevisionPool((int32_t)sizeof(VRAKSequenceNumberInterval), "struct VRAKSequenceNumberInterval");
    if (driver->keyRevisionIntervalPool == nullptr) {
        return failList(worker, "Key revision sequence number interval pool.");
    }
    if (!ORXOsapiHeap_allocateStructure(&driver->keyRevisionListDescription, struct VRAKSkiplistDescription)) {
        return failList(worker, "Key revision sequence number interval list description.");
    }
    if (!VRAKSkiplist_newDefaultAllocator(driver->keyRevisionListDescription, KEY_REVISION_LIST_LEVELS, 2)) {
        ORXOsapiHeap_freeStructure(driver->keyRevisionListDescription);
        driver->keyRevisionListDescription = nullptr;
        return failList(worker, "Key revision sequence number interval list description.");
    }
    driver->keyRevisionUserDataPool = newKeyRevisionPool((int32_t)sizeof(int32_t), "int32_t");
    if (driver->keyRevisionUserDataPool == nullptr) {
        return failList(worker, "Key revision sequence number interval user data pool.");
    }
    driver->keyRevisionInstanceList = VRAKSequenceNumberIntervalList_new(
        driver->keyRevisionListDescription, driver->keyRevisionIntervalPool, driver->keyRevisionUserDataPool, 0, 0);
    if (driver->keyRevisionInstanceList == nullptr) {
        return failList(worker, "Key revision instance sequence number interval list.");
    }
    driver->keyRevisionSampleList = VRAKSequenceNumberIntervalList_new(
        driver->keyRevisionListDescription, driver->keyRevisionIntervalPool, driver->keyRevisionUserDataPool, 0, 0);
    if (driver->keyRevisionSampleList == nullptr) {
        return failList(worker, "Key revision sample sequence number interval list.");
    }
    return 1;
}

void PRESWriterHistoryDriver_deleteKeyRevisionLists(struct PRESWriterHistoryDriver *driver) noexcept
{
    if (driver->keyRevisionSampleList != nullptr) {
        VRAKSequenceNumberIntervalList_delete(sampleList(driver));
        driver->keyRevisionSampleList = nullptr;
    }
    if (driver->keyRevisionInstanceList != nullptr) {
        VRAKSequenceNumberIntervalList_delete(
            static_cast<VRAKSequenceNumberIntervalList *>(driver->keyRevisionInstanceList));
        driver->keyRevisionInstanceList = nullptr;
    }
    if (driver->keyRevisionListDescription != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(driver->keyRevisionListDescription);
        ORXOsapiHeap_freeStructure(driver->keyRevisionListDescription);
        driver->keyRevisionListDescription = nullptr;
    }
    if (driver->keyRevisionUserDataPool != nullptr) {
        VRAKFastBufferPool_delete(driver->keyRevisionUserDataPool);
        driver->keyRevisionUserDataPool = nullptr;
    }
    if (driver->keyRevisionIntervalPool != nullptr) {
        VRAKFastBufferPool_delete(driver->keyRevisionIntervalPool);
        driver->keyRevisionIntervalPool = nullptr;
    }
}

int32_t PRESWriterHistoryDriver_encodeSerializedBuffer(struct PRESWriterHistoryDriver *driver,
                                                       struct VRAKBuffer *buffer, uint32_t capacity,
                                                       const struct VRAKSequenceNumber *sn, void *encodeHandle,
                                                       struct VRAKWorker *worker) noexcept
{
    if (capacity > (uint32_t)zeph::pres::detail::kInt32Max || buffer->length < 0) return 0;
    char *scratch = capacity > 0 ? static_cast<char *>(ORXOsapiHeap_malloc(capacity)) : nullptr;
    if (scratch == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BUFFER, ORX_LOG_GET_FAILURE_s,
                "transformation sample buffer for compression/encryption");
        return 0;
    }
    VRAKBuffer encoded = {(int32_t)capacity, scratch};
    const int32_t rc = PRESWriterHistoryDriverSecurity_encode(&driver->security, &encoded, buffer, sampleList(driver),
                                                              sn, encodeHandle, worker);
    bool ok = rc == PRES_WHD_ENCODE_OK;
    if (!ok) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BUFFER, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s",
                 "Serialized data.\n");
    } else if (!padToFour(&encoded, capacity)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BUFFER, ORX_LOG_FAILURE_TEMPLATE, "%s", "Align sample");
        ok = false;
    } else {
        memcpy(buffer->pointer, scratch, (size_t)encoded.length);
        buffer->length = encoded.length;
    }
    ORXOsapiHeap_free(scratch);
    return ok ? 1 : 0;
}

namespace {

/* Encodes one batch data buffer into a new buffer of the history
 * (*encoded; empty when the batch has no buffer there). */
bool encodeBatchBuffer(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *batch, uint32_t k, VRAKBuffer *encoded,
                       VRAKWorker *worker)
{
    *encoded = {0, nullptr};
    ZEPH_WriterHistory_SerializedData &item = WriterHistorySessionSample_serializedData(batch)[k];
    if (item.buffer.pointer == nullptr) return true;
    const uint32_t size =
        PRESSecurityInterceptor_encodedBufferSize(d->security.interceptor, d->security.participant,
                                                  item.buffer.length > 0 ? (uint32_t)item.buffer.length : 0u, worker);
    const PRESWriterHistoryDriverBufferParams params = {item.encapsulationId, batch->kind, 0};
    if (!PRESWriterHistoryDriver_getSerializationBufferWithParams(d, encoded, (int32_t)size, &params, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BATCH, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Output buffer for encoded, serialized sample batch.\n");
        return false;
    }
    const uint32_t capacity = encoded->length > 0 ? (uint32_t)encoded->length : 0u;
    if (PRESWriterHistoryDriverSecurity_encode(&d->security, encoded, &item.buffer, sampleList(d), &batch->sn, nullptr,
                                               worker) != PRES_WHD_ENCODE_OK ||
        !padToFour(encoded, capacity)) {
        if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, encoded, &params, worker)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BATCH, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                     "Serialization buffer.\n");
        }
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BATCH, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s",
                 "Serialized data.\n");
        return false;
    }
    return true;
}

/* Gives back the buffers of encoded (count of them; empty ones passed
 * over) that took or would take the place of the batches' data. */
void returnEncodedBuffers(PRESWriterHistoryDriver *d, VRAKBuffer *encoded, int32_t count, bool plain,
                          VRAKWorker *worker)
{
    const PRESWriterHistoryDriverBufferParams params = {PRES_WHD_NO_ENCAPSULATION, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        if (encoded[i].pointer == nullptr) continue;
        /* Plain batch data is overwritten before it goes back. */
        if (plain) memset(encoded[i].pointer, 0, encoded[i].length > 0 ? (size_t)encoded[i].length : 0u);
        if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &encoded[i], &params, worker)) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, MOVE_BUFFER, ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
        }
    }
}

} // namespace

int32_t PRESWriterHistoryDriver_encodeBatches(struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                              struct VRAKWorker *worker) noexcept
{
    if (!PRESWriterHistoryDriver_isPayloadProtected(driver) || (driver->batchFlushState & 2) != 0 ||
        driver->batchSample == nullptr) {
        return 1;
    }
    const zeph::pres::detail::SecurityLogCategory category(worker);
    const int64_t total = (int64_t)driver->sessionCount * (int64_t)driver->encapsulationCount;
    VRAKBuffer *encoded = nullptr;
    if (total <= 0 || total > zeph::pres::detail::kInt32Max ||
        !ORXOsapiHeap_allocateArray(&encoded, total, struct VRAKBuffer)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, ENCODE_BATCH, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Output buffer for encoded, serialized sample batch.\n");
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_ENCODE;
        return 0;
    }
    memset(encoded, 0, sizeof(VRAKBuffer) * (size_t)total);
    /* Every buffer is encoded before any replaces the batch's: a failure
     * leaves every batch plain and whole, to be encoded by the next flush. */
    bool ok = true;
    for (int32_t i = 0; ok && i < driver->sessionCount; ++i) {
        ZEPH_WriterHistory_Sample *batch = driver->batchSample[i];
        if (batch == nullptr || WriterHistorySessionSample_serializedData(batch) == nullptr) continue;
        for (uint32_t k = 0; ok && k < driver->encapsulationCount; ++k) {
            ok = encodeBatchBuffer(driver, batch, k, &encoded[(int64_t)i * driver->encapsulationCount + k], worker);
        }
    }
    if (!ok) {
        returnEncodedBuffers(driver, encoded, (int32_t)total, false, worker);
        ORXOsapiHeap_freeArray(encoded);
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_ENCODE;
        return 0;
    }
    for (int32_t i = 0; i < driver->sessionCount; ++i) {
        ZEPH_WriterHistory_Sample *batch = driver->batchSample[i];
        ZEPH_WriterHistory_SerializedData *items =
            batch != nullptr ? WriterHistorySessionSample_serializedData(batch) : nullptr;
        if (items == nullptr) continue;
        for (uint32_t k = 0; k < driver->encapsulationCount; ++k) {
            VRAKBuffer &slot = encoded[(int64_t)i * driver->encapsulationCount + k];
            if (slot.pointer == nullptr) continue;
            const VRAKBuffer old = items[k].buffer;
            items[k].buffer = slot;
            slot = old; /* goes back below */
        }
    }
    returnEncodedBuffers(driver, encoded, (int32_t)total, true, worker);
    ORXOsapiHeap_freeArray(encoded);
    driver->batchFlushState |= 2;
    return 1;
}

int32_t PRESWriterHistoryDriver_finalizeSample(struct ZEPH_WriterHistory_Listener *listener,
                                               struct ZEPH_WriterHistory_Sample *sample, void *worker) noexcept
{
    PRESWriterHistoryDriver *d = driverOf(listener);
    if (d->keyRevisionSampleList == nullptr) return 0;
    if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(sampleList(d), &sample->sn)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, static_cast<VRAKWorker *>(worker), FINALIZE_SAMPLE,
                 ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Sequence number\n");
        return 2;
    }
    return 0;
}

int32_t PRESWriterHistoryDriver_retransformSerializedDataWithParams(struct ZEPH_WriterHistory_Listener *listener,
                                                                    struct VRAKBuffer *data, int32_t durable,
                                                                    int32_t restored, uint64_t restoredTokens,
                                                                    struct VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *d = driverOf(listener);
    PRESWriterHistoryDriverSecurity &security = d->security;
    const PRESSecurityInterceptor *interceptor = security.interceptor;
    const uint16_t id =
        d->encapsulations != nullptr ? d->encapsulations[d->defaultEncapsulationIndex].encapsulationId : (uint16_t)0;
    const PRESWriterHistoryDriverBufferParams params = {id, 0, 1};
    if (data->length < 0 ||
        !PRESWriterHistoryDriver_getSerializationBufferWithParams(d, &security.decodeBuffer, data->length, &params,
                                                                  worker) ||
        security.decodeBuffer.length < data->length) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETRANSFORM, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Decoded serialized data buffer.\n");
        (void)PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &security.decodeBuffer, &params, worker);
        return 2;
    }
    security.decodeBuffer.length = data->length;
    int32_t result = 0;
    if (durable) {
        const auto *tokens = reinterpret_cast<const PRESSecurityGenericMessage *>((uintptr_t)restoredTokens);
        if (interceptor == nullptr || interceptor->retransformDurable == nullptr ||
            !interceptor->retransformDurable(security.participant, data, security.writerHandle, &security.decodeBuffer,
                                             tokens, restored, worker)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETRANSFORM, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                     "Serialized data retransformation from durable writer history\n");
            result = 2;
        }
    } else if (interceptor == nullptr || interceptor->retransform == nullptr ||
               !interceptor->retransform(security.participant, data, security.writerHandle, &security.decodeBuffer,
                                         worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETRANSFORM, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Serialized data retransformation\n");
        result = 2;
    }
    /* The scratch held the plain data. */
    if (security.decodeBuffer.pointer != nullptr) memset(security.decodeBuffer.pointer, 0, (size_t)data->length);
    if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &security.decodeBuffer, &params, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RETRANSFORM, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                 "Decoded serialized sample buffer after retransformation failure.\n");
        result = 2;
    }
    return result;
}

int32_t PRESWriterHistoryDriver_retransformSerializedData(struct ZEPH_WriterHistory_Listener *listener,
                                                          struct VRAKBuffer *data, uint16_t, void *worker) noexcept
{
    return PRESWriterHistoryDriver_retransformSerializedDataWithParams(listener, data, 0, 1, 0,
                                                                       static_cast<VRAKWorker *>(worker));
}

int32_t PRESWriterHistoryDriver_retransformDurableSerializedData(struct ZEPH_WriterHistory_Listener *listener,
                                                                 struct VRAKBuffer *data, uint64_t restoredTokens,
                                                                 int32_t restored, struct VRAKWorker *worker) noexcept
{
    return PRESWriterHistoryDriver_retransformSerializedDataWithParams(listener, data, 1, restored, restoredTokens,
                                                                       worker);
}

void PRESWriterHistoryDriver_installSecuritySlots(struct PRESWriterHistoryDriver *driver) noexcept
{
    if (!PRESWriterHistoryDriver_isPayloadProtected(driver)) return;
    ZEPH_WriterHistory_Listener &l = driver->historyListener;
    if (driver->security.keyRevisionDepth != 0) l.finalizeSample = PRESWriterHistoryDriver_finalizeSample;
    l.retransformSerializedData = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_retransformSerializedData));
    l.retransformSerializedDataWithParams = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_retransformDurableSerializedData));
}

namespace {

/* The plug-in's retransformation of one sample, as the in-memory history
 * offers it: it hands each encapsulation buffer to the listener's
 * retransformation slot. */
using RetransformSampleFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample *sample,
                                              void *history, VRAKWorker *worker);

/* Re-encodes the count buffers (at(i)) of a stale sample or key. */
template <typename BufferAt>
bool retransformBuffers(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, int32_t count, BufferAt at,
                        VRAKWorker *worker)
{
    if (sample != nullptr && d->plugin != nullptr && d->plugin->retransformSample != nullptr) {
        return zeph::pres::detail::slot<RetransformSampleFunction>(d->plugin->retransformSample)(
                   d->plugin, sample, d->_whHnd, worker) == ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    for (int32_t i = 0; i < count; ++i) {
        VRAKBuffer &buffer = at(i);
        if (buffer.pointer == nullptr || buffer.length < 4) continue;
        if (PRESWriterHistoryDriver_retransformSerializedDataWithParams(&d->historyListener, &buffer, 0, 1, 0,
                                                                        worker) != 0) {
            return false;
        }
    }
    return true;
}

/* The freshness rule over count buffers (at(i)); see
 * PRESWriterHistoryDriver_refreshKeyRevision. */
template <typename BufferAt>
int32_t refreshBuffers(PRESWriterHistoryDriver *driver, ZEPH_WriterHistory_Sample *sample, int32_t count, BufferAt at,
                       VRAKSequenceNumberIntervalList *list, const VRAKSequenceNumber *sn, VRAKWorker *worker)
{
    if (!PRESWriterHistoryDriver_isPayloadProtected(driver)) return 1;
    bool fresh = true;
    for (int32_t i = 0; i < count && fresh; ++i) {
        fresh = PRESWriterHistoryDriver_isKeyRevisionFresh(driver->security.keyRevisions,
                                                           driver->security.keyRevisionDepth, &at(i), 1) != 0;
    }
    if (fresh) return 1;
    if (!retransformBuffers(driver, sample, count, at, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, REFRESH, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Sample retransformation\n");
        return 0;
    }
    if (list != nullptr && (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, sn) ||
                            !PRESWriterHistoryDriver_recordKeyRevision(list, sn, activeRevision(&driver->security)))) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, REFRESH, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "Sequence number to interval list.\n");
        return 0;
    }
    return 1;
}

} // namespace

int32_t PRESWriterHistoryDriver_refreshKeyRevision(struct PRESWriterHistoryDriver *driver,
                                                   struct ZEPH_WriterHistory_Sample *sample,
                                                   struct VRAKBuffer *encapsulations, int32_t count,
                                                   struct VRAKSequenceNumberIntervalList *list,
                                                   const struct VRAKSequenceNumber *sn,
                                                   struct VRAKWorker *worker) noexcept
{
    return refreshBuffers(
        driver, sample, count, [encapsulations](int32_t i) -> VRAKBuffer & { return encapsulations[i]; }, list, sn,
        worker);
}

int32_t PRESWriterHistoryDriver_refreshSampleKeyRevision(struct PRESWriterHistoryDriver *driver,
                                                         struct ZEPH_WriterHistory_Sample *sample,
                                                         struct VRAKWorker *worker) noexcept
{
    VRAKSequenceNumberIntervalList *list = sampleList(driver);
    ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    if (list == nullptr || items == nullptr ||
        !VRAKSequenceNumberIntervalList_containsSequenceNumber(list, &sample->sn)) {
        return 1;
    }
    return refreshBuffers(
        driver, sample, (int32_t)driver->encapsulationCount,
        [items](int32_t i) -> VRAKBuffer & { return items[i].buffer; }, list, &sample->sn, worker);
}

void PRESWriterHistoryDriver_zeroKeyMaterial(char *keyMaterial) noexcept
{
    if (keyMaterial == nullptr) return;
    volatile char *p = keyMaterial;
    while (*p != '\0') *p++ = '\0';
}

/* ---- Original writers ---------------------------------------------------------------- */

namespace {

const char *const RESOLVE_ORIGINAL = "PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo";

bool isZeroGuid(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

/* The entry of an original writer met for the first time: next number
 * (0, 1), or one after the last the history holds for it. Null (logged)
 * when no entry can be had or the history cannot tell. */
PRESWriterHistoryDriverVirtualWriterInfo *addOriginalWriter(PRESWriterHistoryDriver *d, const MIGRtpsGuid &guid,
                                                            bool logInsert, VRAKWorker *worker) noexcept
{
    auto *entry = (PRESWriterHistoryDriverVirtualWriterInfo *)VRAKFastBufferPool_getBuffer(d->_virtualWriterInfoPool);
    if (entry == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RESOLVE_ORIGINAL, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Virtual writer info buffer\n");
        return nullptr;
    }
    entry->guid = guid;
    entry->sn.high = 0;
    entry->sn.low = 1;
    if (d->plugin->getLastAvailableVirtualSn != nullptr) {
        VRAKSequenceNumber last = {0, 0};
        const int32_t rc = reinterpret_cast<PRESWriterHistoryDriverGetLastAvailableVirtualSnFunction>(
            reinterpret_cast<void (*)(void)>(d->plugin->getLastAvailableVirtualSn))(d->plugin, &last, d->_whHnd, &guid);
        /* A history that cannot keep per-writer numbers says so; the entry
         * then starts afresh. */
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
            entry->sn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&last) + 1u);
        } else if (rc != ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RESOLVE_ORIGINAL, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "Next virtual sequence number for virtual GUID of writer (0x%08X,0x%08X,0x%08X:0x%08X)\n",
                     guid.hostId, guid.appId, guid.instanceId, guid.objectId);
            VRAKFastBufferPool_returnBuffer(d->_virtualWriterInfoPool, entry);
            return nullptr;
        }
    }
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&d->_virtualWriterInfoList, &existed, entry, 0, 0) == nullptr) {
        if (logInsert) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, RESOLVE_ORIGINAL, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "Values for writer GUID (0x%08X,0x%08X,0x%08X:0x%08X) and sequence number (%d, %u).", guid.hostId,
                     guid.appId, guid.instanceId, guid.objectId, (int)entry->sn.high, (unsigned)entry->sn.low);
        }
        VRAKFastBufferPool_returnBuffer(d->_virtualWriterInfoPool, entry);
        return nullptr;
    }
    return entry;
}

} // namespace

PRESWriterHistoryDriverVirtualWriterInfo *
PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                          PRESWriterHistoryDriverOriginalWriterInfo *info,
                                                          int32_t skipSequenceCheck, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    PRESWriterHistoryDriverVirtualWriterInfo *entry = nullptr;
    if (isZeroGuid(info->guid) || sameGuid(info->guid, driver->virtualGuid)) {
        info->guid = driver->virtualGuid;
        entry = driver->virtualWriterInfo;
    } else {
        VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&driver->_virtualWriterInfoList, &info->guid);
        entry = node != nullptr ? (PRESWriterHistoryDriverVirtualWriterInfo *)node->userData
                                : addOriginalWriter(driver, info->guid, failReason != nullptr, worker);
        if (entry == nullptr) return nullptr;
    }
    if (skipSequenceCheck) return entry;
    if (info->sn.high == -1 && info->sn.low == 0xFFFFFFFFu) {
        info->sn = entry->sn;
        return entry;
    }
    if (VRAKSequenceNumber_compareValues(&info->sn, &entry->sn) >= 0) {
        entry->sn = info->sn;
        return entry;
    }
    const bool allowed = driver->property.allowOutOfOrderWrite != 0;
    WHD_PLOG(allowed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_WARNING, worker, RESOLVE_ORIGINAL, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
             "The sequence number (%d, %u) should be greater than or equal to (%d, %u).", (int)info->sn.high,
             (unsigned)info->sn.low, (int)entry->sn.high, (unsigned)entry->sn.low);
    if (allowed) return entry;
    if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEQUENCE_OUT_OF_ORDER;
    return nullptr;
}
