/* Participant policy helpers and pool-backed sequences. The pool buffers
 * belong to the pool; a list only borrows one until it is returned. */
#include "pres/common/PoolSequence.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

bool copyEntityString(char **dst, const char *src, int32_t freeOld, const char *what)
{
    if (src == nullptr) {
        if (freeOld && *dst != nullptr) {
            ORXOsapiHeap_freeString(*dst);
        }
        *dst = nullptr;
        return true;
    }
    const size_t length = strnlen(src, PRES_ENTITY_NAME_MAX + 1);
    if (*dst == nullptr || length > PRES_ENTITY_NAME_MAX) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, "PRESEntityNameQosPolicy_copyI",
                    PRES_LOG_COPY_SEQUENCE_FAILURE_s, what);
        return false;
    }
    memmove(*dst, src, length + 1);
    return true;
}

/* Bytes a list of itemCount items of itemSize and stringBytes needs (no
 * overflow: both factors are below 2^32 and itemSize is small). */
uint64_t layoutSize(uint32_t itemCount, size_t itemSize, uint32_t stringBytes)
{
    return (uint64_t)itemCount * itemSize + stringBytes;
}

/* A buffer of the pool for a layout of size bytes, or null (logged when
 * the pool's buffers are too small). */
void *takeBuffer(struct VRAKFastBufferPool *pool, uint64_t size, const char *method)
{
    const int32_t bufferSize = VRAKFastBufferPool_getBufferSize(pool);
    if (bufferSize < 0 || size > (uint64_t)bufferSize) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, method, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                    "pool buffer size", (int)bufferSize);
        return nullptr;
    }
    return VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
}

int32_t compareWords(const uint32_t *a, const uint32_t *b, int count)
{
    for (int i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

} // namespace

int32_t PRESEntityNameQosPolicy_copyI(struct PRESEntityNameQosPolicy *dst, const struct PRESEntityNameQosPolicy *src,
                                      int32_t freeOld) noexcept
{
    if (!copyEntityString(&dst->name, src->name, freeOld, "Entity name")) {
        return 0;
    }
    return copyEntityString(&dst->roleName, src->roleName, freeOld, "Entity roleName") ? 1 : 0;
}

int32_t PRESTypeSupportQosPolicy_equal(const struct PRESTypeSupportQosPolicy *a,
                                       const struct PRESTypeSupportQosPolicy *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    return a->pluginData == b->pluginData && a->cdrPaddingKind == b->cdrPaddingKind ? 1 : 0;
}

int32_t PRESTransportInfoSeq_copy(struct PRESTransportInfoSeq *dst, const struct PRESTransportInfoSeq *src) noexcept
{
    if (src->length > dst->maximum || (src->length > 0 && (dst->items == nullptr || src->items == nullptr))) {
        return 0;
    }
    if (src->length > 0) {
        memmove(dst->items, src->items, (size_t)src->length * sizeof(struct PRESTransportInfo));
    }
    dst->length = src->length;
    return 1;
}

int32_t PRESParticipantSecurityAlgorithmInfo_compare(const struct PRESParticipantSecurityAlgorithmInfo *a,
                                                     const struct PRESParticipantSecurityAlgorithmInfo *b) noexcept
{
    return compareWords(a->value, b->value, 10);
}

int32_t PRESParticipantSecurityVendorProtectionInfo_compare(
    const struct PRESParticipantSecurityVendorProtectionInfo *a,
    const struct PRESParticipantSecurityVendorProtectionInfo *b) noexcept
{
    return compareWords(a->value, b->value, 2);
}

int32_t PRESParticipant_initializeSequenceOctetFromPool(struct PRESSequenceOctet *sequence,
                                                        struct VRAKFastBufferPool *pool) noexcept
{
    void *buffer = VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
    if (buffer == nullptr) {
        return 0;
    }
    sequence->buffer = (uint8_t *)buffer;
    sequence->maximum = (uint32_t)VRAKFastBufferPool_getBufferSize(pool);
    sequence->length = 0;
    return 1;
}

int32_t PRESParticipant_finalizeSequenceOctetToPool(struct PRESSequenceOctet *sequence,
                                                    struct VRAKFastBufferPool *pool) noexcept
{
    sequence->maximum = 0;
    sequence->length = 0;
    if (sequence->buffer != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, sequence->buffer);
        sequence->buffer = nullptr;
    }
    return 1;
}

struct VRAKFastBufferPool *
PRESParticipant_createSequencePropertyBufferPool(uint32_t itemCount, uint32_t stringBytes,
                                                 const struct VRAKFastBufferPoolGrowthProperty *growth) noexcept
{
    const uint64_t size = layoutSize(itemCount, sizeof(struct PRESProperty), stringBytes);
    if (size == 0 || size > (uint64_t)INT32_MAX) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, __func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                    "property pool buffer size", INT32_MAX);
        return nullptr;
    }
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    if (growth != nullptr) {
        property.growth = *growth;
    }
    return VRAKFastBufferPool_newWithParams((int32_t)size, 8, nullptr, nullptr, nullptr, nullptr, &property,
                                            "PRESProperty", 0);
}

int32_t PRESParticipant_initializePropertySequenceFromPool(uint32_t itemCount, uint32_t stringBytes,
                                                           struct PRESSequenceProperty *list,
                                                           struct VRAKFastBufferPool *pool) noexcept
{
    void *buffer = takeBuffer(pool, layoutSize(itemCount, sizeof(struct PRESProperty), stringBytes), __func__);
    if (buffer == nullptr) {
        return 0;
    }
    PRESSequenceProperty_initializeFromBuffer(list, itemCount, stringBytes, buffer);
    return 1;
}

void PRESParticipant_returnPropertyQosBuffer(struct VRAKFastBufferPool *pool,
                                             struct PRESSequenceProperty *list) noexcept
{
    if (list->items != nullptr) {
        list->length = 0;
        VRAKFastBufferPool_returnBuffer(pool, list->items);
        list->items = nullptr;
        list->stringArea = nullptr;
    }
}

int32_t PRESParticipant_initializeTransportInfoSequenceFromPool(uint32_t maximum, struct PRESTransportInfoSeq *sequence,
                                                                struct VRAKFastBufferPool *pool) noexcept
{
    void *buffer = takeBuffer(pool, layoutSize(maximum, sizeof(struct PRESTransportInfo), 0), __func__);
    if (buffer == nullptr) {
        return 0;
    }
    sequence->items = (struct PRESTransportInfo *)buffer;
    sequence->maximum = maximum;
    sequence->length = 0;
    return 1;
}

int32_t PRESParticipant_initializeEndpointGroupSequenceFromPool(uint32_t itemCount, uint32_t stringBytes,
                                                                struct PRESSequenceEndpointGroup *list,
                                                                struct VRAKFastBufferPool *pool) noexcept
{
    const uint64_t size = layoutSize(itemCount, sizeof(struct PRESEndpointGroup), stringBytes);
    void *buffer = takeBuffer(pool, size, __func__);
    if (buffer == nullptr) {
        return 0;
    }
    list->items = (struct PRESEndpointGroup *)buffer;
    list->maximum = itemCount;
    list->stringArea = (char *)buffer + (size_t)itemCount * sizeof(struct PRESEndpointGroup);
    list->stringCapacity = stringBytes;
    list->length = 0;
    list->stringUsed = 0;
    return 1;
}

int32_t PRESParticipant_finalizeEndpointGroupSequenceToPool(struct PRESSequenceEndpointGroup *list,
                                                            struct VRAKFastBufferPool *pool) noexcept
{
    list->maximum = 0;
    list->length = 0;
    if (list->items != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, list->items);
        list->items = nullptr;
        list->stringArea = nullptr;
    }
    return 1;
}
