/* The logging capture (MonitoringLogging.h).
 *
 * Records: the capture (its owner's), its executor, device record, Logging
 * sample, memory and the two sequences whose buffers that memory holds
 * (the capture's); the messages and payloads (each queue's memory, see
 * LoggingPayload.cpp); the logging locks (zephc's).
 *
 * Who touches what:
 *   - any logging thread: the device write and postMessage read `enabled`,
 *     the forwarding verbosity and the executor's thread id (all atomic),
 *     and under the logging lock of one index build a message in that
 *     queue's memory and post it; the sequence numbers are atomic counters
 *     shared by all indexes;
 *   - the executor thread alone: the sample, the update sequence, the ring,
 *     ringNext and lostMessages;
 *   - the creating and finalizing thread: everything else.
 *
 * A thread that holds a logging lock (postMessage's caller, or the device
 * write itself) and logs a line of its own would come back into the device
 * and take the same plain lock again; a thread-local flag makes the device
 * drop such lines instead.
 *
 * Lifecycle: new/initialize (property, sample, memory, sequences, executor,
 * device installed, enabled) -> device writes and posts -> prefinalize
 * (disabled, device removed) -> finalize (executor stopped, freed).
 */
#include "monitoring/logging/MonitoringLogging_impl.h"

#include <string.h>

#include "advlog/logger/Logger.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/executor/TaskExecutor.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "vrak/inlineMemory/InlineMemory.h"
#include "zephc/DdsMonitoring.h"

namespace zeph::monitoring::detail {
namespace {

// Passed to the inline memory as its growth percentage. That memory is created with no upper size
// limit, so this governs how it grows and does not cap it.
constexpr int32_t kMemoryGrowthPercent = 50;
// Used as a bit mask: shouldLogMessage tests it against the single bit of a message's level. 31
// sets the five lowest bits, so a level whose bit is 16 passes (31 & 16 = 16) and one whose bit is
// 32 does not (31 & 32 = 0).
constexpr uint32_t kDefaultVerbosity = 31;

/* Set while this thread is inside the capture with a logging lock held. */
thread_local int32_t t_insideCapture = 0;

// Scope guard for the flag: every return path after its construction clears it. It does not nest,
// because the destructor stores 0 instead of the earlier value; a second guard inside the first
// would end the outer protection early. Copying is disabled since a copy's destructor would do the
// same.
struct InsideCapture {
    InsideCapture() { t_insideCapture = 1; }
    ~InsideCapture() { t_insideCapture = 0; }
    InsideCapture(const InsideCapture &) = delete;
    InsideCapture &operator=(const InsideCapture &) = delete;
};

// Adapter that lets the two send functions go through capture->sampleWriter without knowing about
// DDS. `param` is the capture itself, so the writer is looked up at each write, and the return
// code goes back unchanged for the caller to judge.
DDS_ReturnCode_t writeToDataWriter(void *param, const DDS_Monitoring_Logging *sample)
{
    auto *capture = (struct ORX_MonitoringLogging *)param;
    return DDS_DataWriter_write_untyped_generalI(DDS_Monitoring_LoggingDataWriter_narrow(capture->writer), nullptr,
                                                 nullptr, sample, &DDS_HANDLE_NIL);
}

// Returns the address of the facility's mask and not its value, so that the caller can do the
// atomic load on the live word that setForwardingVerbosity stores to. The casts need the verbosity
// enum to be 32 bits wide. An unknown facility gives null, which shouldLogMessage turns into an
// error and a refusal.
const uint32_t *verbosityWord(const struct ORX_MonitoringLogging *capture, int32_t facility)
{
    const ORX_MonitoringLoggingVerbositySetting_t *v = &capture->property.forwarding_verbosity;
    switch (facility) {
    case ORX_MONITORING_LOGGING_FACILITY_USER: return (const uint32_t *)&v->user;
    case ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT: return (const uint32_t *)&v->security_event;
    case ORX_MONITORING_LOGGING_FACILITY_SERVICE: return (const uint32_t *)&v->service;
    case ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE: return (const uint32_t *)&v->middleware;
    default: return nullptr;
    }
}

/* ---- Initialization steps ------------------------------------------------------- */

bool checkArguments(const ORX_MonitoringLoggingCaptureSettings *property, const struct ORX_MonitoringLockSet *locks,
                    const uint8_t *rootGuid)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    // The first failing test names the bad argument, and the order matters: the null test of a
    // pointer has to come before the tests that read through it. A maximum of 0 messages is
    // refused because appendUpdate could then never find room in the update sequence. A
    // snapshot_capacity of 0 is accepted and means that no ring is kept.
    const char *bad = property == nullptr                      ? "logging property"
                      : property->max_messages_per_update == 0 ? "maximum messages per update sample"
                      : locks == nullptr || locks->count == 0 || locks->locks == nullptr ? "logging locks"
                      : rootGuid == nullptr                                              ? "root resource GUID"
                                                                                         : nullptr;
    if (bad != nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s\n", bad);
        return false;
    }
    return true;
}

// First of the creation steps, since createSequences takes its buffers from the memory made here.
// Nothing is undone on failure: whatever was created stays in the capture, and initialize hands it
// to finalize.
bool createSampleAndMemory(struct ORX_MonitoringLogging *capture, const uint8_t *rootGuid)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    capture->sample = DDS_Monitoring_LoggingPluginSupport_create_data_ex(1);
    if (capture->sample == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Logging sample\n");
        return false;
    }
    // The GUID is written once and stays in the reused sample, so each update and snapshot sample
    // carries it. The caller's array must hold at least as many bytes as the field, because the
    // field's size decides how much is read.
    memcpy(capture->sample->info.root_resource_guid, rootGuid, sizeof(capture->sample->info.root_resource_guid));
    // sendUpdateSample increments the epoch before it writes, so the first update sample goes out
    // with epoch 1.
    capture->sample->info.epoch = 0;
    struct VRAKInlineMemoryProperty property = {};
    const int32_t requested = capture->property.memory_size;
    // Requests below the minimum, zero and negative ones included, are raised to it; others are
    // rounded up to a multiple of 8. For example 10241 becomes (10241 + 7) & ~7 = 10248, while
    // 10240 stays as it is.
    property.size = requested < VRAK_INLINE_MEMORY_MIN_SIZE ? VRAK_INLINE_MEMORY_MIN_SIZE : (requested + 7) & ~7;
    property.maximal = VRAK_INLINE_MEMORY_UNLIMITED;
    property.growthPercent = kMemoryGrowthPercent;
    property.relocate = 0; /* the sequences point into it: grow by chaining */
    property.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
    property.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    capture->memory = VRAKInlineMemory_new(&property);
    if (capture->memory == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Logging memory manager\n");
        return false;
    }
    return true;
}

// Prepares the two sequences differently. `updates` holds pointers to messages that live in queue
// memory and gets a fixed buffer of max_messages_per_update pointers; `snapshot` holds whole
// messages whose contents are copied into the capture's memory.
bool createSequences(struct ORX_MonitoringLogging *capture)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    const uint32_t maximum = capture->property.max_messages_per_update;
    // Element pointer allocation is switched off because the elements refer to messages the
    // sequence does not own; changing its length must neither create nor free a message.
    if (!DDS_Monitoring_LogReferenceSeq_initialize(&capture->updates) ||
        !DDS_Monitoring_LogReferenceSeq_set_element_pointers_allocation(&capture->updates, 0)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Logging update sequence\n");
        return false;
    }
    // Computed in 64 bits so that a large maximum cannot wrap. With 8-byte pointers, 536870912
    // elements would come to 0 in 32 bits and pass as a tiny request; here the product is
    // 4294967296, above INT32_MAX, and the buffer is refused. Passing this test also makes the
    // later cast of `maximum` to int32_t harmless.
    const uint64_t bytes = (uint64_t)maximum * sizeof(DDS_Monitoring_LogReference);
    auto *buffer =
        bytes <= (uint64_t)INT32_MAX
            ? (DDS_Monitoring_LogReference *)VRAKInlineMemory_reserveBufferI(&capture->memory, (int32_t)bytes, 0)
            : nullptr;
    // Loaned with length 0 and the full maximum, so appendUpdate can extend the sequence one
    // element at a time without any allocation on the executor thread.
    if (buffer == nullptr ||
        !DDS_Monitoring_LogReferenceSeq_loan_contiguous(&capture->updates, buffer, 0, (int32_t)maximum)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Logging update sequence buffer for %d elements.", (int)maximum);
        // Reached with a buffer only when the loan failed. The sequence does not refer to it then,
        // so it goes back to the memory at once.
        if (buffer != nullptr) {
            (void)VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)buffer);
        }
        return false;
    }
    if (!DDS_Monitoring_LoggingMessageSeq_initialize(&capture->snapshot)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Logging snapshot sequence\n");
        return false;
    }
    // With capacity 0 the snapshot sequence stays initialized but has no buffer; sendUpdateSample
    // then skips the ring, and a snapshot request sends an empty sequence. The upper bound is
    // tested first because the loan takes a signed 32-bit count.
    const uint32_t capacity = capture->property.snapshot_capacity;
    if (capacity > 0 &&
        (capacity > (uint32_t)INT32_MAX || !DDS_Monitoring_LoggingMessageSeq_new_buffer_and_loan_w_memory_manager(
                                               &capture->snapshot, capture->memory, (int32_t)capacity))) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Logging snapshot sequence buffer for %d elements.", (int)capacity);
        return false;
    }
    return true;
}

// Runs after the sample, the memory and the sequences exist, because the listener functions passed
// here use them from the executor's thread. The executor gets one queue per logging lock, which is
// why a queue index and a lock index are the same number throughout.
bool createExecutor(struct ORX_MonitoringLogging *capture, const struct ORX_MonitoringLockSet *locks)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    struct ORX_MonitoringTaskExecutorProperty property = {};
    property.queueCount = locks->count;
    property.queueMutexes = locks->locks;
    /* read by the executor's initialize only */
    property.threadSettings = capture->property.thread_settings;
    property.taskMemorySize = capture->property.memory_size;
    property.waitPeriod = capture->property.executor_period;
    property.cleanupThreshold = capture->property.processed_task_threshold;
    // The executor hands the capture back as listenerData on each call. onTask collects messages
    // from a queue and onBatchEnd sends what is left over, so the two must be given together.
    const struct ORX_MonitoringTaskExecutorListener listener = {
        .listenerData = capture,
        .onTask = ORX_MonitoringLogging_onTaskAvailable,
        .onBatchEnd = ORX_MonitoringLogging_onAfterProcessedQueue,
    };
    capture->executor = ORX_MonitoringTaskExecutor_new(&property, &listener, ORX_MONITORING_LOGGING_THREAD_NAME);
    if (capture->executor == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Logging executor\n");
        return false;
    }
    return true;
}

// Builds two layers: a logger device whose device_data leads back to the capture, and the ADVLOG
// device that wraps it and goes into the slot. On failure the plain device stays in the capture,
// and initialize releases it.
bool installDevice(struct ORX_MonitoringLogging *capture)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    if (!ORXOsapiHeap_allocateStructure(&capture->device, struct ZEPH_Config_LoggerDevice)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "'struct ZEPH_Config_LoggerDevice' with size %u\n",
                                     (unsigned)sizeof(struct ZEPH_Config_LoggerDevice));
        return false;
    }
    capture->device->device_data = capture;
    capture->device->write = ORX_MonitoringLogging_loggerDeviceWrite;
    capture->device->close = nullptr;
    capture->advlogDevice = ZEPH_Config_Logger_createADVLOGLoggerDevice(capture->device);
    if (capture->advlogDevice == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     "Monitoring ADVLOG device\n");
        return false;
    }
    // From the moment this succeeds, other threads may enter loggerDeviceWrite, so the device's
    // fields and everything that function reads must be complete before the call.
    if (!ADVLOGLogger_setDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT, capture->advlogDevice, nullptr, 0)) {
        ZEPH_Config_Logger_deleteADVLOGLoggerDevice(capture->advlogDevice);
        capture->advlogDevice = nullptr;
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "Monitoring logger device\n");
        return false;
    }
    return true;
}

/* ---- The executor's side ------------------------------------------------------- */

/* Copies message into ring slot ringNext, replacing what the slot held. */
bool addLogToSnapshotSeq(struct ORX_MonitoringLogging *capture, const DDS_Monitoring_LoggingMessage *message)
{
    // Makes a deep copy into the capture's memory, because the source message lies in queue memory
    // that is given back after the queue's visit. The caller must ensure that capacity is not 0,
    // as the index is taken modulo capacity.
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_addLogToSnapshotSeq";
    const uint32_t capacity = capture->property.snapshot_capacity;
    const int32_t length = DDS_Monitoring_LoggingMessageSeq_get_length(&capture->snapshot);
    // Until the ring is full, ringNext equals the length, so each call adds the slot it is about
    // to fill. With capacity 3, messages A, B and C fill slots 0, 1 and 2 and ringNext returns to
    // 0; D then replaces A in slot 0 while the length stays 3. The sequence is thus in slot order,
    // D, B, C, and not in time order once it has wrapped.
    if ((uint32_t)length < capacity && !DDS_Monitoring_LoggingMessageSeq_set_length(&capture->snapshot, length + 1)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Snapshot sequence length to %d\n",
                                     (int)(length + 1));
        return false;
    }
    DDS_Monitoring_LoggingMessage *slot =
        DDS_Monitoring_LoggingMessageSeq_get_reference(&capture->snapshot, (int32_t)capture->ringNext);
    if (slot == nullptr) {
        return false;
    }
    /* An empty slot again (its old strings and structured data go back). */
    DDS_Monitoring_LoggingMessage_finalize_w_memory_manager(slot);
    bool ok = DDS_Monitoring_LoggingMessage_initialize_w_memory_manager(slot, capture->memory) != 0;
    if (ok && !DDS_Monitoring_LoggingMessage_copy_w_memory_manager(slot, capture->memory, message)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "Logging message into snapshot cache.");
        // A failed copy may have filled some members. The slot is emptied and initialized again,
        // because a snapshot sends all slots up to the length and each one must be a valid
        // message.
        DDS_Monitoring_LoggingMessage_finalize_w_memory_manager(slot);
        (void)DDS_Monitoring_LoggingMessage_initialize_w_memory_manager(slot, capture->memory);
        ok = false;
    }
    // The ring advances after a failed copy too, which leaves one empty message in it. The earlier
    // returns do not advance, so the next message tries the same slot again.
    capture->ringNext = (capture->ringNext + 1) % capacity;
    return ok;
}

/* The last min(count, capacity) updates, oldest first, into the ring. */
bool addUpdatesToSnapshot(struct ORX_MonitoringLogging *capture, int32_t count)
{
    const uint32_t capacity = capture->property.snapshot_capacity;
    // Messages that later ones of the same batch would overwrite are not copied at all. With 200
    // updates and a capacity of 128, first is 72 and updates 72 to 199 go in; with 5 updates,
    // first is 0 and all five do.
    const int32_t first = (uint32_t)count > capacity ? count - (int32_t)capacity : 0;
    bool ok = true;
    for (int32_t i = first; i < count; ++i) {
        DDS_Monitoring_LogReference *reference = DDS_Monitoring_LogReferenceSeq_get_reference(&capture->updates, i);
        // One failure does not end the loop: the remaining messages are still recorded, and the
        // result reports that at least one was not.
        if (reference == nullptr || *reference == nullptr || !addLogToSnapshotSeq(capture, *reference)) {
            ok = false;
        }
    }
    return ok;
}

// Stores the pointer, not a copy, so the message must stay valid until the sequence is sent. That
// holds because onAfterProcessedQueue sends the rest before the queue's memory is given back.
// Returns 0 if the message could not be added.
int32_t appendUpdate(struct ORX_MonitoringLogging *capture, DDS_Monitoring_LoggingMessage *message)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_onTaskAvailable";
    int32_t length = DDS_Monitoring_LogReferenceSeq_get_length(&capture->updates);
    // A full sequence is sent before the new message is added, not after the last one that fits.
    // With a maximum of 1024, the 1025th message triggers the send and then becomes element 0 of
    // the next sample.
    if ((uint32_t)length >= capture->property.max_messages_per_update) {
        if (!ORX_MonitoringLogging_sendUpdateSample(capture)) {
            ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Logging update sample\n");
        }
        // Read again because the send sets the length back to 0 even when the write fails. A
        // failed send therefore costs the earlier messages but not the one being added.
        length = DDS_Monitoring_LogReferenceSeq_get_length(&capture->updates);
    }
    if (!DDS_Monitoring_LogReferenceSeq_set_length(&capture->updates, length + 1)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Sequence length to %u\n",
                                     (unsigned)(length + 1));
        return 0;
    }
    *DDS_Monitoring_LogReferenceSeq_get_reference(&capture->updates, length) = message;
    return 1;
}

/* ---- The logging threads' side ------------------------------------------------- */

bool isExecutorThread(const struct ORX_MonitoringLogging *capture)
{
    // Id 0 means that the executor's thread has not published its id yet, and no thread is taken
    // for it then. The pointer is followed without a test, so the executor must exist;
    // loggerDeviceWrite ensures this by testing `enabled` first.
    const uint32_t executorThread = __atomic_load_n(&capture->executor->threadId, __ATOMIC_ACQUIRE);
    return executorThread != 0 && executorThread == ORXOsapiThread_getCurrentThreadID();
}

/* Builds and posts one message on queue `index`, whose lock the caller
 * holds. */
int32_t buildAndPost(struct ORX_MonitoringLogging *capture, uint32_t index, const char *text, int32_t syslogLevel,
                     uint32_t messageId, const DDS_Monitoring_Time_t *timestamp, int32_t facility,
                     const DDS_Monitoring_StructuredDataMapEntrySeq *structuredData, const char *category,
                     const char *postText)
{
    // Shared end of both ways in, the device write and postMessage. The lock matters for both
    // steps: the payload is built in the memory of queue `index` and then posted to that same
    // queue. The error lines written here are dropped by the device because both callers hold an
    // InsideCapture.
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_postMessage";
    struct ORX_MonitoringLoggingPayload *payload = ORX_MonitoringLoggingPayload_createUpdate(
        capture, index, text, syslogLevel, messageId, timestamp, facility, structuredData, category);
    if (payload == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     "Monitoring logging message\n");
        return 0;
    }
    // Ownership of the payload passes to the executor when the task is posted, together with the
    // function that deletes it. `posted` tells the two kinds of failure apart: if it is still 0
    // the payload is ours and is deleted here; if it is set, the executor has it and deleting it
    // here would free it twice.
    int32_t posted = 0;
    if (!ORX_MonitoringTaskExecutor_postTask(capture->executor, &posted, index, payload,
                                             ORX_MonitoringLoggingPayload_delete)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", postText);
        if (!posted) {
            (void)ORX_MonitoringLoggingPayload_delete(payload);
        }
        return 0;
    }
    return 1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

/* ---- Property ------------------------------------------------------------------- */

int32_t ORX_MonitoringLoggingCaptureSettings_initialize(ORX_MonitoringLoggingCaptureSettings *p) noexcept
{
    if (p == nullptr) {
        return 0;
    }
    // Cleared first so that fields not set below, such as the fraction of executor_period, are
    // zero.
    memset(p, 0, sizeof(*p));
    p->forwarding_verbosity.middleware = (DDS_Monitoring_SyslogVerbosity)kDefaultVerbosity;
    p->forwarding_verbosity.security_event = (DDS_Monitoring_SyslogVerbosity)kDefaultVerbosity;
    p->forwarding_verbosity.service = (DDS_Monitoring_SyslogVerbosity)kDefaultVerbosity;
    p->forwarding_verbosity.user = (DDS_Monitoring_SyslogVerbosity)kDefaultVerbosity;
    if (!DDS_Monitoring_ThreadSettings_t_initialize(&p->thread_settings)) {
        return 0;
    }
    // Set after the thread settings' own initialize, which would otherwise overwrite it.
    p->thread_settings.stack_size = -1;
    p->executor_period.sec = 1;
    p->memory_size = 10240;
    p->processed_task_threshold = 10;
    p->max_messages_per_update = 1024;
    p->snapshot_capacity = 128;
    return 1;
}

// `dst` must have been initialized, since its thread settings are copied into as an existing
// object. They are the one part whose copy can fail and go first, so a failure leaves the other
// fields of `dst` unchanged. The verbosity is assigned without atomics, so this must not be used
// on a capture that other threads already log through.
int32_t ORX_MonitoringLoggingCaptureSettings_copy(ORX_MonitoringLoggingCaptureSettings *dst,
                                                  const ORX_MonitoringLoggingCaptureSettings *src) noexcept
{
    if (dst == nullptr || src == nullptr ||
        !DDS_Monitoring_ThreadSettings_t_copy(&dst->thread_settings, &src->thread_settings)) {
        return 0;
    }
    dst->forwarding_verbosity = src->forwarding_verbosity;
    dst->executor_period = src->executor_period;
    dst->memory_size = src->memory_size;
    dst->processed_task_threshold = src->processed_task_threshold;
    dst->max_messages_per_update = src->max_messages_per_update;
    dst->snapshot_capacity = src->snapshot_capacity;
    return 1;
}

// The thread settings are the one member that needs releasing; the others are plain values.
void ORX_MonitoringLoggingCaptureSettings_finalize(ORX_MonitoringLoggingCaptureSettings *p) noexcept
{
    if (p != nullptr) {
        DDS_Monitoring_ThreadSettings_t_finalize(&p->thread_settings);
    }
}

/* ---- Lifecycle ------------------------------------------------------------------ */

int32_t ORX_MonitoringLogging_initialize(struct ORX_MonitoringLogging *capture,
                                         const ORX_MonitoringLoggingCaptureSettings *property, DDS_DataWriter *writer,
                                         const struct ORX_MonitoringLockSet *loggingLocks,
                                         const uint8_t *rootResourceGuid) noexcept
{
    // After success the capture must stay at its address: the sample writer, the executor's
    // listener and the logger device all keep a pointer to it. The property is copied, so the
    // caller's may go away afterwards. `writer` and the locks are used, not copied, and have to
    // outlive the capture.
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_initialize";
    if (capture == nullptr) {
        return 0;
    }
    // Tested before the capture is touched, as installing a device needs a running logger.
    if (!ZEPH_Config_Logger_is_initialized()) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Logger not initialized\n");
        return 0;
    }
    // Zeroing comes before any step that can fail, because finalize decides by null pointers what
    // there is to release.
    memset(capture, 0, sizeof(*capture));
    if (!checkArguments(property, loggingLocks, rootResourceGuid)) {
        return 0;
    }
    if (!ORX_MonitoringLoggingCaptureSettings_initialize(&capture->property) ||
        !ORX_MonitoringLoggingCaptureSettings_copy(&capture->property, property)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "ORX_MonitoringLoggingCaptureSettings.\n");
        ORX_MonitoringLoggingCaptureSettings_finalize(&capture->property);
        return 0;
    }
    capture->writer = writer;
    capture->sampleWriter.write = writeToDataWriter;
    capture->sampleWriter.param = capture;
    capture->ringNext = 0;
    // The order is fixed by what each step uses: memory, then the sequences in it, then the thread
    // that works on them. The short circuit stops at the first failure, and finalize skips the
    // members still null.
    if (!createSampleAndMemory(capture, rootResourceGuid) || !createSequences(capture) ||
        !createExecutor(capture, loggingLocks)) {
        (void)ORX_MonitoringLogging_finalize(capture);
        return 0;
    }
    // Set before the device is installed, so that a line logged right after installation is not
    // dropped. The release store pairs with the acquire load in loggerDeviceWrite: a thread that
    // sees 1 also sees the executor and the other members.
    __atomic_store_n(&capture->enabled, 1, __ATOMIC_RELEASE);
    if (!installDevice(capture)) {
        // The device never reached the slot, so its parts are released here and `device` is set to
        // null. With that, finalize does not call prefinalize, which would clear the slot and
        // could fail.
        __atomic_store_n(&capture->enabled, 0, __ATOMIC_RELEASE);
        ZEPH_Config_Logger_deleteADVLOGLoggerDevice(capture->advlogDevice);
        capture->advlogDevice = nullptr;
        ORXOsapiHeap_freeStructure(capture->device);
        capture->device = nullptr;
        (void)ORX_MonitoringLogging_finalize(capture);
        return 0;
    }
    return 1;
}

// Allocates the structure and initializes it in place. A failed initialize has already released
// what it created, so just the structure itself is freed. The caller owns the result and ends it
// with ORX_MonitoringLogging_delete.
struct ORX_MonitoringLogging *ORX_MonitoringLogging_new(const ORX_MonitoringLoggingCaptureSettings *property,
                                                        DDS_DataWriter *writer,
                                                        const struct ORX_MonitoringLockSet *loggingLocks,
                                                        const uint8_t *rootResourceGuid) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_new";
    struct ORX_MonitoringLogging *capture = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&capture, struct ORX_MonitoringLogging)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "'struct ORX_MonitoringLogging' with size %u\n",
                                     (unsigned)sizeof(struct ORX_MonitoringLogging));
        return nullptr;
    }
    if (!ORX_MonitoringLogging_initialize(capture, property, writer, loggingLocks, rootResourceGuid)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                     "Monitoring logging thread with name %s\n", ORX_MONITORING_LOGGING_THREAD_NAME);
        ORXOsapiHeap_freeStructure(capture);
        return nullptr;
    }
    return capture;
}

// Cuts the flow of logger messages while the executor keeps running, so messages already queued
// are still sent. Calling it again is harmless: with the device gone it returns 1 at once. When it
// fails, `enabled` goes back to 1 and the capture works as before, so the call can be repeated.
int32_t ORX_MonitoringLogging_prefinalize(struct ORX_MonitoringLogging *capture) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_prefinalize";
    if (capture == nullptr) {
        return 0;
    }
    __atomic_store_n(&capture->enabled, 0, __ATOMIC_RELEASE);
    if (capture->device == nullptr) {
        return 1;
    }
    if (!ZEPH_Config_Logger_is_initialized()) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                     "Logger not initialized\n");
        __atomic_store_n(&capture->enabled, 1, __ATOMIC_RELEASE);
        return 0;
    }
    /* Under the logger's write lock: no device write runs once it returns. */
    if (!ADVLOGLogger_setDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT, nullptr, nullptr, 0)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                     "Monitoring logger device to NULL\n");
        __atomic_store_n(&capture->enabled, 1, __ATOMIC_RELEASE);
        return 0;
    }
    // Deleted after the slot is cleared, since a write in progress would still use both devices;
    // the wrapper goes before the device it wraps.
    ZEPH_Config_Logger_deleteADVLOGLoggerDevice(capture->advlogDevice);
    capture->advlogDevice = nullptr;
    ORXOsapiHeap_freeStructure(capture->device);
    capture->device = nullptr;
    return 1;
}

// Releases in the reverse order of creation and accepts a capture that was set up in part. If the
// device or the executor cannot be stopped it returns 0 with the memory, sequences and sample
// intact, because another thread may still be using them.
int32_t ORX_MonitoringLogging_finalize(struct ORX_MonitoringLogging *capture) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_finalize";
    if (capture == nullptr) {
        return 0;
    }
    if (capture->device != nullptr && !ORX_MonitoringLogging_prefinalize(capture)) {
        return 0;
    }
    // The executor must be gone before anything below is touched: its thread reads and writes the
    // sequences, the ring and the sample without a lock.
    if (capture->executor != nullptr) {
        if (!ORX_MonitoringTaskExecutor_delete(capture->executor)) {
            ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Logging executor\n");
            return 0;
        }
        capture->executor = nullptr;
    }
    /* The update buffer and the ring live in the capture's memory. */
    (void)DDS_Monitoring_LogReferenceSeq_unloan(&capture->updates);
    (void)DDS_Monitoring_LogReferenceSeq_finalize(&capture->updates);
    if (capture->memory != nullptr) {
        (void)DDS_Monitoring_LoggingMessageSeq_unloan_and_finalize_w_memory_manager(&capture->snapshot);
        // Comes after the snapshot sequence has been finalized, because the strings and structured
        // data of its messages lie in this memory. The update buffer needs no release of its own
        // and goes with the memory.
        VRAKInlineMemory_delete(capture->memory);
        capture->memory = nullptr;
    }
    (void)DDS_Monitoring_LoggingMessageSeq_finalize(&capture->snapshot);
    if (capture->sample != nullptr) {
        capture->sample->update = nullptr; /* the capture's own sequences, never the sample's */
        capture->sample->snapshot = nullptr;
        DDS_Monitoring_LoggingPluginSupport_destroy_data_ex(capture->sample, 1);
        capture->sample = nullptr;
    }
    ORX_MonitoringLoggingCaptureSettings_finalize(&capture->property);
    capture->writer = nullptr;
    return 1;
}

// Null counts as success here, unlike in finalize. If finalize fails, the structure is kept, since
// the installed device or the executor's thread may still point to it; the caller keeps ownership
// and may try again.
int32_t ORX_MonitoringLogging_delete(struct ORX_MonitoringLogging *capture) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_delete";
    if (capture == nullptr) {
        return 1;
    }
    if (!ORX_MonitoringLogging_finalize(capture)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                     "ORX_MonitoringLogging.\n");
        return 0;
    }
    ORXOsapiHeap_freeStructure(capture);
    return 1;
}

/* ---- Filter --------------------------------------------------------------------- */

int32_t ORX_MonitoringLogging_shouldLogMessage(const struct ORX_MonitoringLogging *capture, int32_t facility,
                                               int32_t syslogLevel) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_shouldLogMessage";
    const uint32_t *word = capture != nullptr ? verbosityWord(capture, facility) : nullptr;
    if (word == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s", "\n");
        return 0;
    }
    // Relaxed order is enough, because the mask stands alone and no other data is published
    // through it. A change applies to messages tested afterwards; those already queued are not
    // filtered again on the executor's side.
    const uint32_t mask = __atomic_load_n(word, __ATOMIC_RELAXED);
    return (mask & ORXSyslog_getInstrumentBitFromSyslogLevel(syslogLevel)) != 0 ? 1 : 0;
}

// Each of the four masks is read atomically, but not the four as one. A call that overlaps
// setForwardingVerbosity can return some new and some old values. `out` is left untouched if
// either argument is null.
void ORX_MonitoringLogging_getForwardingVerbosity(const struct ORX_MonitoringLogging *capture,
                                                  ORX_MonitoringLoggingVerbositySetting_t *out) noexcept
{
    if (capture == nullptr || out == nullptr) {
        return;
    }
    const ORX_MonitoringLoggingVerbositySetting_t *v = &capture->property.forwarding_verbosity;
    out->middleware =
        (DDS_Monitoring_SyslogVerbosity)__atomic_load_n((const uint32_t *)&v->middleware, __ATOMIC_RELAXED);
    out->security_event =
        (DDS_Monitoring_SyslogVerbosity)__atomic_load_n((const uint32_t *)&v->security_event, __ATOMIC_RELAXED);
    out->service = (DDS_Monitoring_SyslogVerbosity)__atomic_load_n((const uint32_t *)&v->service, __ATOMIC_RELAXED);
    out->user = (DDS_Monitoring_SyslogVerbosity)__atomic_load_n((const uint32_t *)&v->user, __ATOMIC_RELAXED);
}

// Four separate atomic stores, so a logging thread may for a moment see the new mask of one
// facility and the old one of another. That does no harm to the filter, which uses one mask per
// message.
void ORX_MonitoringLogging_setForwardingVerbosity(struct ORX_MonitoringLogging *capture,
                                                  const ORX_MonitoringLoggingVerbositySetting_t *setting) noexcept
{
    if (capture == nullptr || setting == nullptr) {
        return;
    }
    ORX_MonitoringLoggingVerbositySetting_t *v = &capture->property.forwarding_verbosity;
    __atomic_store_n((uint32_t *)&v->middleware, (uint32_t)setting->middleware, __ATOMIC_RELAXED);
    __atomic_store_n((uint32_t *)&v->security_event, (uint32_t)setting->security_event, __ATOMIC_RELAXED);
    __atomic_store_n((uint32_t *)&v->service, (uint32_t)setting->service, __ATOMIC_RELAXED);
    __atomic_store_n((uint32_t *)&v->user, (uint32_t)setting->user, __ATOMIC_RELAXED);
}

/* ---- Messages in ---------------------------------------------------------------- */

void ORX_MonitoringLogging_loggerDeviceWrite(struct ZEPH_Config_LoggerDevice *device,
                                             const struct ZEPH_Config_LogMessage *message) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_loggerDeviceWrite";
    // The flag is tested before anything else, so a line logged by this thread while it holds a
    // logging lock ends here without reaching the lock again.
    if (t_insideCapture || device == nullptr || message == nullptr) {
        return;
    }
    auto *capture = (struct ORX_MonitoringLogging *)device->device_data;
    // The order of the tests is needed: `enabled` becomes 1 after the executor is created, so
    // isExecutorThread may follow the executor pointer. Lines from the executor's own thread are
    // dropped because they would feed themselves: a failed send logs an error, which would become
    // a message to send, which could fail again.
    if (capture == nullptr || !__atomic_load_n(&capture->enabled, __ATOMIC_ACQUIRE) || isExecutorThread(capture)) {
        return;
    }
    /* User and security-event messages come through postMessage. */
    if (message->facility == ORX_MONITORING_LOGGING_FACILITY_USER ||
        message->facility == ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT) {
        return;
    }
    // Converted first, because both the filter and the message work with syslog levels, not with
    // the logger's own.
    const int32_t level = ZEPH_Config_SyslogLevel_from_log_level(message->level);
    if (!ORX_MonitoringLogging_shouldLogMessage(capture, message->facility, level)) {
        return;
    }
    // Made before the lock is taken and destroyed after it is given back, so errors from locking
    // and unlocking are covered as well.
    InsideCapture inside;
    const uint32_t count = capture->executor->queueCount;
    // A thread keeps to one queue, so its messages stay in order there, while different threads
    // spread over the locks. With 4 queues, thread id 1003 gives index 3. The test for 0 guards
    // the modulo.
    const uint32_t index = count > 0 ? ORXOsapiThread_getCurrentThreadID() % count : 0;
    // Without the lock the queue's memory must not be touched, so the message is given up. There
    // is nothing to unlock on this path.
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, index, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                     "Taking Monitoring logging mutex with index %u\n", (unsigned)index);
        return;
    }
    char category[ORX_MONITORING_LOGGING_CATEGORY_MAX + 1];
    // A failure here skips the message but does not return, because the lock taken above still has
    // to be released below.
    if (!ORX_MonitoringLogging_getCategoryFromLogMessage(category, message->text, message->is_security_message)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Category from log message");
    } else {
        DDS_Monitoring_Time_t timestamp;
        timestamp.sec = message->timestamp.sec;
        timestamp.nanosec = message->timestamp.nanosec;
        (void)buildAndPost(capture, index, message->text, level, message->message_id, &timestamp, message->facility,
                           nullptr, category, "Logging message to executor\n");
    }
    if (ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, index, 1) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                     "Giving Monitoring logging mutex with index %u\n", (unsigned)index);
    }
}

int32_t ORX_MonitoringLogging_postMessage(struct ORX_MonitoringLogging *capture, const char *text, int32_t syslogLevel,
                                          uint32_t messageId, const DDS_Monitoring_Time_t *timestamp, int32_t facility,
                                          const DDS_Monitoring_StructuredDataMapEntrySeq *structuredData,
                                          const char *category, uint32_t index) noexcept
{
    // The caller must already hold the logging lock of `index`, and index must be below the queue
    // count; neither is tested here. This function also relies on the executor staying alive
    // during the call, so callers have to stop posting before finalize runs.
    if (capture == nullptr || capture->executor == nullptr) {
        return 0;
    }
    if (!ORX_MonitoringLogging_shouldLogMessage(capture, facility, syslogLevel)) {
        // A message filtered out counts as handled, so the caller cannot tell it from a posted
        // one. 0 is kept for real failures.
        return 1;
    }
    InsideCapture inside;
    return buildAndPost(capture, index, text, syslogLevel, messageId, timestamp, facility, structuredData,
                        category != nullptr ? category : "N/A", "Security event message to executor");
}

/* ---- Samples out ---------------------------------------------------------------- */

int32_t ORX_MonitoringLogging_onTaskAvailable(void *listenerData, struct ORX_MonitoringTaskExecutorTask *task) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_onTaskAvailable";
    auto *capture = (struct ORX_MonitoringLogging *)listenerData;
    // The payload is either a snapshot request or a message. A missing payload, or one with
    // neither, is answered with 0.
    auto *payload = task != nullptr ? (struct ORX_MonitoringLoggingPayload *)task->payload : nullptr;
    if (capture == nullptr || payload == nullptr) {
        return 0;
    }
    // Sent at once, ahead of messages collected in `updates`. Those are not in the ring yet, as
    // sendUpdateSample puts them there after writing them. The snapshot thus covers what earlier
    // update samples delivered, and the waiting messages follow in the next update sample.
    if (payload->snapshotRequest) {
        if (!ORX_MonitoringLogging_sendSnapshotSample(capture)) {
            ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                         "Logging snapshot sample\n");
            return 0;
        }
        return 1;
    }
    return payload->message != nullptr ? appendUpdate(capture, payload->message) : 0;
}

// Sends the remainder that appendUpdate did not, so that no pointer into the queue's memory is
// left in `updates`. With a maximum of 1024 and 2500 messages in the queue, appendUpdate sends
// 1024 twice and 452 are left for here. There is no return value, so a failure is just logged.
void ORX_MonitoringLogging_onAfterProcessedQueue(void *listenerData) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_onAfterProcessedQueue";
    auto *capture = (struct ORX_MonitoringLogging *)listenerData;
    if (capture != nullptr && DDS_Monitoring_LogReferenceSeq_get_length(&capture->updates) > 0 &&
        !ORX_MonitoringLogging_sendUpdateSample(capture)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Logging update sample\n");
    }
}

// Writes the collected messages, then copies them into the ring, then empties the sequence. It
// does not test for an empty sequence; both callers ensure that there is at least one message.
// Returns 0 also when the sample went out but the ring or the reset failed, so 0 alone does not
// mean lost messages; lostMessages counts failed writes.
int32_t ORX_MonitoringLogging_sendUpdateSample(struct ORX_MonitoringLogging *capture) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_sendUpdateSample";
    const int32_t count = DDS_Monitoring_LogReferenceSeq_get_length(&capture->updates);
    DDS_Monitoring_Logging *sample = capture->sample;
    // The sample borrows the sequence for the duration of the write, and the pointer is cleared
    // right after it.
    sample->update = &capture->updates;
    sample->snapshot = nullptr;
    sample->info.is_snapshot = 0;
    // Incremented for a failed write too and not taken back, so the next sample that arrives shows
    // a gap: if epoch 7 fails, a reader sees 6 and then 8.
    ++sample->info.epoch;
    const DDS_ReturnCode_t rc = capture->sampleWriter.write(capture->sampleWriter.param, sample);
    sample->update = nullptr;
    int32_t ok = 1;
    if (rc != DDS_RETCODE_OK) {
        /* The references point into queue memory that the executor gives
         * back once this queue's visit ends: they are dropped here, never
         * kept for a later sample. */
        capture->lostMessages += (uint64_t)count;
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                     "Logging update sample (epoch %llu, return code %d): %d messages lost\n",
                                     (unsigned long long)sample->info.epoch, (int)rc, (int)count);
        ok = 0;
    } else if (capture->property.snapshot_capacity > 0 && !addUpdatesToSnapshot(capture, count)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                     "Message to snapshot sequence\n");
        ok = 0;
    }
    // Done whether or not the write succeeded, so the next message starts a new batch and no old
    // pointer is sent twice.
    if (!DDS_Monitoring_LogReferenceSeq_set_length(&capture->updates, 0)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                     "Logging updates sequence length to 0\n");
        ok = 0;
    }
    return ok;
}

// Writes the whole ring as it stands, in slot order, and keeps its content for later requests. The
// epoch is not changed: the snapshot carries the number of the last update sample attempted. A
// failed write loses nothing, since the messages stay in the ring and lostMessages is not touched.
int32_t ORX_MonitoringLogging_sendSnapshotSample(struct ORX_MonitoringLogging *capture) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_sendSnapshotSample";
    DDS_Monitoring_Logging *sample = capture->sample;
    sample->update = nullptr;
    sample->snapshot = &capture->snapshot;
    sample->info.is_snapshot = 1;
    const DDS_ReturnCode_t rc = capture->sampleWriter.write(capture->sampleWriter.param, sample);
    // The borrowed pointer and the snapshot mark are taken back before the result is looked at, so
    // the shared sample is in its neutral state on both return paths.
    sample->snapshot = nullptr;
    sample->info.is_snapshot = 0;
    if (rc != DDS_RETCODE_OK) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Logging snapshot sample\n");
        return 0;
    }
    return 1;
}
