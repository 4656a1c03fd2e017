/* The write thread (MessageQueue.h).
 *
 * Records: LogMessageWriteThread owns its queue and its joinable thread.
 * running is written by any thread (stop) and read by the write thread;
 * threadId is written by the write thread alone. The process-wide running
 * id is the write thread's while it runs, so that a log call can tell it
 * before it takes the logger's lock.
 *
 * Lifecycle: create (queue, then the thread) -> stop -> join -> delete. */
#include <atomic>

#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/MessageQueue.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *THREAD_CREATE = "LogMessageWriteThread_create";
constexpr const char *THREAD_RUN = "LogMessageWriteThread_run";
constexpr const char *WRITE_THREAD_NAME = "qDl#########Wri";

std::atomic<uint64_t> g_runningThreadId{0};

DDS_ReturnCode_t writeWithTimestamp(void *context, const ORX_DL_LogMessage *sample, const DDS_Time_t *timestamp)
{
    return DDS_DataWriter_write_w_timestamp_untyped_generalI(static_cast<DDS_DataWriter *>(context), nullptr, nullptr,
                                                             sample, &DDS_HANDLE_NIL, timestamp);
}

bool shallRun(LogMessageWriteThread *t)
{
    return std::atomic_ref<int32_t>(t->running).load(std::memory_order_acquire) == 1;
}

/* One round: the head (after a count, or again after a time-out), its
 * write, and what the result decides. Returns whether the next round
 * retries the head without a count. */
bool writeRound(LogMessageWriteThread *t, bool retry)
{
    ORX_DL_MessageQueueElement *head = ORX_DL_MEssageQueue_front(t->queue, retry ? 0 : 1);
    if (head == nullptr) return false;
    const DDS_ReturnCode_t result = t->operations.write(t->operations.context, &head->sample, &head->timestamp);
    if (result == DDS_RETCODE_TIMEOUT) return true;
    if (result != DDS_RETCODE_OK)
        printLevel(ORX_DL_LEVEL_ERROR, THREAD_RUN, "Unable to write LogMessage in DataWriter");
    ORX_DL_MessageQueue_pop(t->queue);
    return false;
}

/* Once told to stop: what is still queued goes out, oldest first, each
 * with one write, so that the messages logged just before a finalization
 * are published. A write that times out ends it (the writer is stalled,
 * and each further write would wait as long), leaving the rest to be
 * discarded with the queue. At most a queue's worth is written, so a
 * producer that goes on pushing cannot hold the thread. The semaphore's
 * counts are not taken: the queue is not drained again. */
void drainOnStop(LogMessageWriteThread *t)
{
    for (int32_t left = t->queue->capacity; left > 0; --left) {
        ORX_DL_MessageQueueElement *head = ORX_DL_MEssageQueue_front(t->queue, 0);
        if (head == nullptr) return;
        const DDS_ReturnCode_t result = t->operations.write(t->operations.context, &head->sample, &head->timestamp);
        if (result == DDS_RETCODE_TIMEOUT) {
            printLevel(ORX_DL_LEVEL_WARNING, THREAD_RUN, "%d queued messages not published at stop",
                       ORX_DL_MessageQueue_size(t->queue));
            return;
        }
        if (result != DDS_RETCODE_OK)
            printLevel(ORX_DL_LEVEL_ERROR, THREAD_RUN, "Unable to write LogMessage in DataWriter");
        ORX_DL_MessageQueue_pop(t->queue);
    }
}

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

void *LogMessageWriteThread_run(void *param) noexcept
{
    auto *t = static_cast<LogMessageWriteThread *>(param);
    const uint64_t id = ORXOsapiThread_getCurrentThreadID();
    if (id == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, THREAD_RUN, "Unable to get WrteThread ID.");
        return nullptr;
    }
    std::atomic_ref<uint64_t>(t->threadId).store(id, std::memory_order_release);
    uint64_t none = 0;
    (void)g_runningThreadId.compare_exchange_strong(none, id);
    bool retry = false;
    while (shallRun(t)) {
        retry = writeRound(t, retry);
        auto hook = std::atomic_ref<void (*)(void *)>(t->onRound).load(std::memory_order_acquire);
        if (hook != nullptr) hook(std::atomic_ref<void *>(t->roundContext).load(std::memory_order_acquire));
    }
    /* Still known as the write thread: the middleware lines of these last
     * writes are dropped before the lock like the others. */
    drainOnStop(t);
    uint64_t mine = id;
    (void)g_runningThreadId.compare_exchange_strong(mine, 0);
    return nullptr;
}

LogMessageWriteThread *
LogMessageWriteThread_createWithOperations(DDS_DataWriter *writer, const ORX_DL_Options *options,
                                           const ORX_DL_LogMessageWriteOperations *operations) noexcept
{
    LogMessageWriteThread *t = nullptr;
    if (options == nullptr || !ORXOsapiHeap_allocateStructure(&t, LogMessageWriteThread)) {
        printLevel(ORX_DL_LEVEL_ERROR, THREAD_CREATE, "Unable to allocate memory for LogMessageWriteThread");
        return nullptr;
    }
    t->writer = writer;
    t->operations = operations != nullptr ? *operations : ORX_DL_LogMessageWriteOperations{writeWithTimestamp, writer};
    t->queue = ORX_DL_MessageQueue_new(&options->queueSize);
    if (t->queue == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, THREAD_CREATE, "Unable to create Message Queue");
        LogMessageWriteThread_delete(t);
        return nullptr;
    }
    t->running = 1;
    /* The CPU list and rotation of the settings are not applied. */
    t->thread = ORXOsapiJoinableThread_new(WRITE_THREAD_NAME, options->threadSettings.priority,
                                           (int32_t)options->threadSettings.mask, options->threadSettings.stack_size,
                                           nullptr, LogMessageWriteThread_run, t);
    if (t->thread == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, THREAD_CREATE, "Unable to create thread!");
        LogMessageWriteThread_delete(t);
        return nullptr;
    }
    return t;
}

LogMessageWriteThread *LogMessageWriteThread_create(DDS_DataWriter *writer, const ORX_DL_Options *options) noexcept
{
    return LogMessageWriteThread_createWithOperations(writer, options, nullptr);
}

void LogMessageWriteThread_setRoundHook(LogMessageWriteThread *self, void (*onRound)(void *context),
                                        void *context) noexcept
{
    if (self == nullptr) return;
    std::atomic_ref<void *>(self->roundContext).store(context, std::memory_order_release);
    std::atomic_ref<void (*)(void *)>(self->onRound).store(onRound, std::memory_order_release);
}

void LogMessageWriteThread_stop(LogMessageWriteThread *self) noexcept
{
    if (self != nullptr) std::atomic_ref<int32_t>(self->running).store(0, std::memory_order_release);
}

void LogMessageWriteThread_join(LogMessageWriteThread *self) noexcept
{
    if (self == nullptr || self->thread == nullptr) return;
    LogMessageWriteThread_stop(self);
    if (ORXOsapiJoinableThread_stopAndDelete(self->thread, ORX_OSAPI_THREAD_WAIT_FOREVER) == 0) {
        printLevel(0, "LogMessageWriteThread_delete", "Error deleting Distributed logger thread.");
    }
    self->thread = nullptr;
    std::atomic_ref<uint64_t>(self->threadId).store(0, std::memory_order_release);
}

void LogMessageWriteThread_delete(LogMessageWriteThread *self) noexcept
{
    if (self == nullptr) return;
    LogMessageWriteThread_join(self);
    ORX_DL_MessageQueue_delete(self->queue);
    ORXOsapiHeap_freeStructure(self);
}

uint64_t LogMessageWriteThread_runningThreadId(void) noexcept
{
    return g_runningThreadId.load(std::memory_order_acquire);
}

} // extern "C"
