/* The message queue (MessageQueue.h).
 *
 * Records: the queue owns its mutex, counting semaphore, element pool and
 * the elements' allocated strings. Producers push under the logger's lock
 * (one at a time); the write thread alone reads the head and pops. The
 * mutex guards the list and the message counter. */
#include "dist_logger/logger/MessageQueue.h"

#include <string.h>

#include "dist_logger/logger/DistLogger_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *QUEUE_FRONT = "ORX_DL_MEssageQueue_front";
/* 100 ms in units of 2^-32 s. */
constexpr uint32_t QUEUE_WAIT_FRACTION = 429491200u;

ORX_DL_MessageQueueElement *queueElementOf(VRAKInlineListNode *node)
{
    return reinterpret_cast<ORX_DL_MessageQueueElement *>(node);
}

bool takeQueueMutex(ORX_DL_MessageQueue *q, const char *operation)
{
    if (ORXOsapiSemaphore_take(q->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    printLevel(ORX_DL_LEVEL_ERROR, operation, "Unable to take message queue mutex");
    return false;
}

void giveQueueMutex(ORX_DL_MessageQueue *q, const char *operation)
{
    if (ORXOsapiSemaphore_give(q->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, operation, "Unable to give message queue mutex");
    }
}

/* Copies text into the element: into inlineBuffer (room for inlineMax
 * characters) when shorter than inlineMax + 1, else into a string of at
 * most limit characters. Null when the string cannot be allocated. */
char *copyQueuedText(const char *text, char *inlineBuffer, size_t inlineMax, size_t limit)
{
    const size_t length = strlen(text);
    if (length <= inlineMax) {
        (void)ORXOsapiUtility_strcpy(inlineBuffer, inlineMax, text);
        return inlineBuffer;
    }
    const size_t kept = length < limit ? length : limit;
    char *copy = DDS_String_alloc(kept);
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, kept);
    copy[kept] = '\0';
    return copy;
}

void releaseQueuedStrings(ORX_DL_MessageQueueElement *e)
{
    if (e->sample.message != e->messageBuffer) DDS_String_free(e->sample.message);
    if (e->sample.category != e->categoryBuffer) DDS_String_free(e->sample.category);
    e->sample.message = nullptr;
    e->sample.category = nullptr;
}

/* Fills a fresh element; false (printed, strings released) when a string
 * cannot be allocated. */
bool fillQueueElement(ORX_DL_MessageQueueElement *e, const ORX_DL_QueuedMessage &m, uint64_t id)
{
    memset(&e->node, 0, sizeof(e->node));
    e->sample.hostAndAppId = m.sample.hostAndAppId;
    e->sample.level = m.sample.level;
    e->sample.messageId = (int64_t)id;
    e->timestamp = m.timestamp;
    e->sample.message =
        copyQueuedText(m.sample.message, e->messageBuffer, ORX_DL_MESSAGE_INLINE_MAX, ORX_DL_MESSAGE_MAX);
    if (e->sample.message == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_MessageQueue_push", "Unable to allocate message");
        releaseQueuedStrings(e);
        return false;
    }
    e->sample.category =
        copyQueuedText(m.sample.category, e->categoryBuffer, ORX_DL_CATEGORY_INLINE_MAX, ORX_DL_CATEGORY_MAX);
    if (e->sample.category == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_MessageQueue_push", "Unable to allocate category");
        e->sample.category = e->categoryBuffer; /* nothing allocated for it */
        releaseQueuedStrings(e);
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

ORX_DL_MessageQueue *ORX_DL_MessageQueue_new(const int32_t *capacity) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_MessageQueue_new";
    if (capacity == nullptr || *capacity < 1) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Queue Size must be positive");
        return nullptr;
    }
    ORX_DL_MessageQueue *q = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&q, ORX_DL_MessageQueue)) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to allocate memory for Message Queue");
        return nullptr;
    }
    q->capacity = *capacity;
    VRAKInlineList_init(&q->list);
    const char *failure = nullptr;
    q->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (q->mutex == nullptr) failure = "Unable to create mutex";
    if (failure == nullptr) {
        q->available = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, nullptr);
        if (q->available == nullptr) failure = "Unable to create counting semaphore";
    }
    if (failure == nullptr) {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth.initial = q->capacity;
        property.growth.maximal = q->capacity;
        property.zeroBufferContent = 1;
        q->elementPool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORX_DL_MessageQueueElement), 8, nullptr, nullptr, nullptr,
                                             nullptr, &property, "struct ORX_DL_MessageQueueElement", 0);
        if (q->elementPool == nullptr) failure = "Unable to create element pool";
    }
    if (failure != nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "%s", failure);
        ORX_DL_MessageQueue_delete(q);
        return nullptr;
    }
    return q;
}

int32_t ORX_DL_MessageQueue_push(ORX_DL_MessageQueue *self, const ORX_DL_QueuedMessage *message) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_MessageQueue_push";
    if (self == nullptr || message == nullptr || message->sample.message == nullptr ||
        message->sample.category == nullptr) {
        return 0;
    }
    if (!takeQueueMutex(self, METHOD_NAME)) return 0;
    const uint64_t id = ++self->messageCounter;
    bool queued = false;
    if (VRAKInlineList_getSize(&self->list) < self->capacity) {
        auto *e = static_cast<ORX_DL_MessageQueueElement *>(VRAKFastBufferPool_getBufferNoMalloc(self->elementPool));
        if (e == nullptr) {
            printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to get new queue element");
        } else if (!fillQueueElement(e, *message, id)) {
            VRAKFastBufferPool_returnBuffer(self->elementPool, e);
        } else {
            VRAKInlineList_addNodeToBackEA(&self->list, &e->node);
            queued = true;
        }
    }
    giveQueueMutex(self, METHOD_NAME);
    if (queued && ORXOsapiSemaphore_give(self->available) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to give message queue counting semaphore");
    }
    return queued ? 1 : 0;
}

ORX_DL_MessageQueueElement *ORX_DL_MEssageQueue_front(ORX_DL_MessageQueue *self, int32_t takeCount) noexcept
{
    if (self == nullptr) return nullptr;
    if (takeCount != 0) {
        const ORXNtpTime wait = {0, QUEUE_WAIT_FRACTION};
        const int32_t taken = ORXOsapiSemaphore_take(self->available, &wait);
        if (taken == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) return nullptr;
        if (taken != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            printLevel(ORX_DL_LEVEL_ERROR, QUEUE_FRONT, "Unable to take message queue counting semaphore");
            return nullptr;
        }
    }
    if (!takeQueueMutex(self, QUEUE_FRONT)) return nullptr;
    VRAKInlineListNode *head = VRAKInlineList_getFirst(&self->list);
    giveQueueMutex(self, QUEUE_FRONT);
    return head != nullptr ? queueElementOf(head) : nullptr;
}

void ORX_DL_MessageQueue_pop(ORX_DL_MessageQueue *self) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_MessageQueue_pop";
    if (self == nullptr || !takeQueueMutex(self, METHOD_NAME)) return;
    VRAKInlineListNode *head = VRAKInlineList_getFirst(&self->list);
    if (head != nullptr) {
        VRAKInlineList_removeNodeEA(&self->list, head);
        memset(head, 0, sizeof(*head));
        releaseQueuedStrings(queueElementOf(head));
        VRAKFastBufferPool_returnBuffer(self->elementPool, head);
    }
    giveQueueMutex(self, METHOD_NAME);
}

int32_t ORX_DL_MessageQueue_size(ORX_DL_MessageQueue *self) noexcept
{
    if (self == nullptr || !takeQueueMutex(self, "ORX_DL_MessageQueue_size")) return 0;
    const int32_t size = VRAKInlineList_getSize(&self->list);
    giveQueueMutex(self, "ORX_DL_MessageQueue_size");
    return size;
}

void ORX_DL_MessageQueue_delete(ORX_DL_MessageQueue *self) noexcept
{
    if (self == nullptr) return;
    if (self->elementPool != nullptr) {
        while (VRAKInlineListNode *head = VRAKInlineList_getFirst(&self->list)) {
            VRAKInlineList_removeNodeEA(&self->list, head);
            releaseQueuedStrings(queueElementOf(head));
            VRAKFastBufferPool_returnBuffer(self->elementPool, head);
        }
        VRAKFastBufferPool_delete(self->elementPool);
    }
    if (self->mutex != nullptr) ORXOsapiSemaphore_delete(self->mutex);
    if (self->available != nullptr) ORXOsapiSemaphore_delete(self->available);
    ORXOsapiHeap_freeStructure(self);
}

} // extern "C"
