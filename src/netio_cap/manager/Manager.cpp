/* The network capture manager.
 *
 * Records: the process-wide switch and default parameters (guarded by
 * their own mutex); per manager the record, its status mutex and, while
 * started, one session (queue, formatter, file, wake-up semaphore and the
 * checkpoint thread).
 *
 * Threads and locks: any number of senders and receive threads call
 * enqueue at once. The status mutex guards the status, the pause request,
 * the enqueuing count, the frame counter and the queue reservation (the
 * queue serializes its writers through it). Formatting into a reserved
 * slot and committing it happen outside the mutex; the queue hands
 * committed frames in reservation order to the checkpoint thread, which
 * alone touches the file. The status is stored atomically so the callers'
 * "is it running" test may read it without the mutex.
 *
 * Lifecycle: new (stopped) -> start (running) <-> enqueuing; pause and
 * resume between running and paused; a pause or stop asked while frames
 * are being enqueued takes effect when the last of them is committed.
 * stop -> stopped; a later start creates a new file.
 */
#include "netio_cap/manager/Manager.h"
#include "netio_cap/manager/Manager_impl.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "netio_cap/NetioCapLog.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "transport/common/Transport.h"

namespace {

int32_t g_enabled = 0; /* atomic */
ORXOsapiGlobalLock g_defaultsLock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;
ORXNetioCapManagerParams g_defaults = {
    {0}, ORX_NETIO_CAP_STRIP_SECURE_BODY, ORX_NETIO_CAP_DIRECTION_OUTBOUND | ORX_NETIO_CAP_DIRECTION_INBOUND, 0, 2, 0,
    -1,  ORX_NETIO_CAP_DEFAULT_QUEUE_SIZE};

/* 0.25 s and 0.1 s as NTP fractions. */
constexpr ORXNtpTime kCheckpointWait = {0, 0x3FFFCA00u};
constexpr ORXNtpTime kStopPoll = {0, 0x19998400u};
constexpr int kStopPollsMax = 50; /* 5 s */

bool isEnabled() { return __atomic_load_n(&g_enabled, __ATOMIC_ACQUIRE) != 0; }

bool checkEnabled(const char *method)
{
    if (!isEnabled()) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_FATAL, method, ORX_LOG_PRECONDITION_FAILURE_s,
                           "network capture must be enabled first");
        return false;
    }
    return true;
}

void setStatus(ORXNetioCapManager *m, int32_t status) { __atomic_store_n(&m->status, status, __ATOMIC_RELEASE); }

int32_t loadStatus(const ORXNetioCapManager *m) { return __atomic_load_n(&m->status, __ATOMIC_ACQUIRE); }

bool lockStatus(ORXNetioCapManager *m, const char *method)
{
    if (ORXOsapiSemaphore_take(m->statusMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool unlockStatus(ORXNetioCapManager *m, const char *method)
{
    if (ORXOsapiSemaphore_give(m->statusMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

int32_t frameSlotSize() { return ORX_NETIO_CAP_FRAME_SIZE_MAX + ORX_NETIO_CAP_FRAME_SIZE_MAX % 8; }

void deleteQueue(ORXNetioCapManagerQueue *queue)
{
    if (queue == nullptr) {
        return;
    }
    if (queue->memory != nullptr) {
        ORXOsapiHeap_freeBufferAligned(queue->memory);
    }
    ORXOsapiHeap_freeStructure(queue);
}

ORXNetioCapManagerQueue *newQueue(int32_t size)
{
    static const char *const METHOD_NAME = "ORXNetioCapManagerQueue_new";
    ORXNetioCapManagerQueue *queue = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&queue, struct ORXNetioCapManagerQueue)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                           (int)sizeof(ORXNetioCapManagerQueue));
        return nullptr;
    }
    if (size <= 0 || !ORXOsapiHeap_allocateBufferAligned(&queue->memory, (size_t)size, 8)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)size);
        deleteQueue(queue);
        return nullptr;
    }
    if (!VRAKConcurrentQueue_create(&queue->handle, ORX_NETIO_CAP_QUEUE_FRAME_COUNT_MAX, frameSlotSize(), queue->memory,
                                    size)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                           "concurrent queue for the network capture manager");
        deleteQueue(queue);
        return nullptr;
    }
    return queue;
}

} // namespace

void ORXNetioCapManagerSession_delete(struct ORXNetioCapManagerSession *s) noexcept
{
    if (s->file != nullptr && s->formatter != nullptr) {
        s->formatter->closeFile(s->file);
    }
    ORXNetioCapFormatter_delete(s->formatter);
    deleteQueue(s->queue);
    if (s->semaphore != nullptr) {
        ORXOsapiSemaphore_delete(s->semaphore);
    }
    ORXOsapiHeap_freeStructure(s);
}

namespace {

void *checkpointThreadRun(void *param)
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_checkpointThreadRun";
    ORXNetioCapManagerSession *s = static_cast<ORXNetioCapManagerSession *>(param);
    int64_t expected = 0;
    for (;;) {
        int32_t slot = 0;
        char *frame = nullptr;
        /* Read before the queue is looked at: a stop seen here comes after
         * every frame it waits for was committed, so an empty queue then
         * really is the end. Seen only after an empty read, a frame
         * committed in between would be lost. */
        const bool stopping = __atomic_load_n(&s->stopRequest, __ATOMIC_ACQUIRE) != 0;
        if (VRAKConcurrentQueue_startReadEA(&s->queue->handle, &slot, &frame, 0)) {
            int32_t length;
            int64_t sequenceNumber;
            memcpy(&length, frame + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, sizeof(length));
            memcpy(&sequenceNumber, frame + ORX_NETIO_CAP_FRAME_OFFSET_SEQUENCE, sizeof(sequenceNumber));
            if (length > 0 && length <= s->formatter->frameSizeMax) {
                if (!s->formatter->writeLossInfoFrame(&expected, sequenceNumber, s->file)) {
                    ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                                       "writing information about missing frames");
                }
                if (!s->formatter->writeRtpsFrame(frame, s->file)) {
                    ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                                       "writing RTPS frame");
                }
            } else if (length > 0) {
                ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                   "allocated frame buffer is smaller than actual frame. Frame not captured");
            }
            VRAKConcurrentQueue_finishReadEA(&s->queue->handle, slot);
            continue;
        }
        /* Nothing queued: at a stop request everything committed has been
         * written; record the frames lost after the last one and end. */
        if (stopping) {
            const int64_t last = __atomic_load_n(&s->lastSequenceNumber, __ATOMIC_ACQUIRE);
            if (last > expected && !s->formatter->writeLossInfoFrame(&expected, last, s->file)) {
                ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                                   "writing information about missing frames");
            }
            fflush(s->file);
            break;
        }
        if (fflush(s->file) != 0) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s, "flush");
        }
        const int32_t status = ORXOsapiSemaphore_take(s->semaphore, &kCheckpointWait);
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK && status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
            break;
        }
    }
    return nullptr;
}

/* With the status mutex held (or before the manager is shared). */
void stopWithoutLocking(ORXNetioCapManager *m)
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_stop";
    ORXNetioCapManagerSession *s = m->session;
    m->session = nullptr;
    setStatus(m, ORX_NETIO_CAP_STATUS_STOPPED);
    if (s == nullptr) {
        return;
    }
    if (s->thread != nullptr) {
        /* The last loss record ends at the frame counter. The frame with
         * this number was never offered, hence "last + 1" in the walk. */
        __atomic_store_n(&s->lastSequenceNumber, m->frameCounter, __ATOMIC_RELEASE);
        __atomic_store_n(&s->stopRequest, 1, __ATOMIC_RELEASE);
        ORXOsapiSemaphore_give(s->semaphore);
        if (!ORXOsapiJoinableThread_stopAndDelete(s->thread, m->joinTimeoutMs)) {
            /* The thread may still use the file, formatter and queue:
             * leave them to it rather than free them under it. */
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s,
                               "checkpoint thread (its file, formatter and queue are left allocated)");
            return;
        }
        s->thread = nullptr;
    }
    ORXNetioCapManagerSession_delete(s);
}

bool capturesClassId(const ORXNetioCapManager *m, int32_t classId)
{
    for (int32_t i = 0; i < m->classIdCount; ++i) {
        if (m->classIds[i] == 0 || m->classIds[i] == classId) {
            return true;
        }
    }
    return false;
}

/* Status := 4 -> 3, or -> 2 when a pause was asked, once the last
 * enqueuing thread has committed. */
int32_t leaveEnqueuing(ORXNetioCapManager *m, const char *method)
{
    int32_t result = 1;
    if (!lockStatus(m, method)) {
        return 0;
    }
    if (loadStatus(m) == ORX_NETIO_CAP_STATUS_ENQUEUING && m->session != nullptr) {
        ORXNetioCapManagerQueue *queue = m->session->queue;
        if (--queue->enqueuingCount == 0) {
            if (m->pauseRequest) {
                m->pauseRequest = 0;
                setStatus(m, ORX_NETIO_CAP_STATUS_PAUSED);
            } else {
                setStatus(m, ORX_NETIO_CAP_STATUS_RUNNING);
            }
        }
    } else {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "unexpected state while enqueuing frame");
        result = 0;
    }
    unlockStatus(m, method);
    return result;
}

} // namespace

extern "C" {

int32_t ORXNetioCap_enableNetworkCapture(void) noexcept
{
    __atomic_store_n(&g_enabled, 1, __ATOMIC_RELEASE);
    return 1;
}

int32_t ORXNetioCap_disableNetworkCapture(void) noexcept
{
    __atomic_store_n(&g_enabled, 0, __ATOMIC_RELEASE);
    return 1;
}

int32_t ORXNetioCap_isNetworkCaptureEnabled(void) noexcept { return isEnabled() ? 1 : 0; }

int32_t ORXNetioCapManager_setDefaultParams(const struct ORXNetioCapManagerParams *params) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_setDefaultParams";
    if (!checkEnabled(METHOD_NAME) || params == nullptr) {
        return 0;
    }
    ORXOsapi_globalLock(&g_defaultsLock); /* waits; no failure to report */
    g_defaults = *params;
    g_defaults.transports[ORX_NETIO_CAP_TRANSPORTS_LENGTH - 1] = '\0';
    ORXOsapi_globalUnlock(&g_defaultsLock);
    return 1;
}

int32_t ORXNetioCapManager_getDefaultParams(struct ORXNetioCapManagerParams *paramsOut) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_getDefaultParams";
    if (!checkEnabled(METHOD_NAME) || paramsOut == nullptr) {
        return 0;
    }
    ORXOsapi_globalLock(&g_defaultsLock); /* waits; no failure to report */
    *paramsOut = g_defaults;
    ORXOsapi_globalUnlock(&g_defaultsLock);
    return 1;
}

struct ORXNetioCapManager *ORXNetioCapManager_new(const char *participantThreadNameText, const uint32_t guidPrefix[3],
                                                  const struct ORXNetioCapClassIdConverter *converter) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_new";
    if (!checkEnabled(METHOD_NAME)) {
        return nullptr;
    }
    struct ORXNetioCapManager *m = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&m, struct ORXNetioCapManager)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                           (int)sizeof(struct ORXNetioCapManager));
        return nullptr;
    }
    memset(m, 0, sizeof(*m));
    ORXOsapiThread_createParticipantThreadName(m->threadName, "qCo", participantThreadNameText, -1, "Net");
    if (guidPrefix != nullptr) {
        memcpy(m->guidPrefix, guidPrefix, sizeof(m->guidPrefix));
    }
    if (converter != nullptr) {
        m->converter = *converter;
    }
    m->createFormatter = ORXNetioCapPcapFormatter_new;
    m->joinTimeoutMs = ORX_NETIO_CAP_STOP_JOIN_TIMEOUT_MS;
    m->statusMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (m->statusMutex == nullptr) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                           "status mutex for the network capture manager");
        ORXOsapiHeap_freeStructure(m);
        return nullptr;
    }
    setStatus(m, ORX_NETIO_CAP_STATUS_STOPPED);
    return m;
}

int32_t ORXNetioCapManager_start(struct ORXNetioCapManager *m, const char *fileNamePrefix,
                                 const struct ORXNetioCapManagerParams *params) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_start";
    if (!checkEnabled(METHOD_NAME) || m == nullptr) {
        return 0;
    }
    if (!lockStatus(m, METHOD_NAME)) {
        return 0;
    }
    const int32_t status = loadStatus(m);
    if (status >= ORX_NETIO_CAP_STATUS_PAUSED && status <= ORX_NETIO_CAP_STATUS_ENQUEUING) {
        return unlockStatus(m, METHOD_NAME) ? 1 : 0;
    }
    const char *failure = nullptr;
    ORXNetioCapManagerSession *s = nullptr;
    if (status != ORX_NETIO_CAP_STATUS_STOPPED) {
        failure = "manager in an invalid state";
    } else if (params == nullptr && !ORXNetioCapManager_getDefaultParams(&m->params)) {
        failure = "default parameters";
    } else {
        if (params != nullptr) {
            m->params = *params;
        }
        m->params.transports[ORX_NETIO_CAP_TRANSPORTS_LENGTH - 1] = '\0';
        m->pauseRequest = 0;
        if (!ORXOsapiHeap_allocateStructure(&s, struct ORXNetioCapManagerSession)) {
            failure = "capture session";
        } else {
            memset(s, 0, sizeof(*s));
            m->session = s;
            if ((s->semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr)) == nullptr) {
                failure = "binary semaphore";
            } else if ((s->formatter = m->createFormatter()) == nullptr) {
                failure = "formatter";
            } else if ((s->queue = newQueue(m->params.queueSize)) == nullptr) {
                failure = "ORXNetioCapManagerQueue";
            }
        }
    }
    if (failure == nullptr) {
        m->classIdCount = 0;
        if (m->converter.function == nullptr) {
            m->classIds[0] = 0;
            m->classIdCount = 1;
        } else if (!m->converter.function(m->converter.configurator, m->params.transports, m->classIds,
                                          ORX_NETIO_CAP_CLASS_ID_LIST_MAX, &m->classIdCount)) {
            failure = "transport class id list from aliases";
        }
        if (failure == nullptr && m->classIdCount <= 0) {
            failure = "transport class id list must have a positive size";
        }
    }
    if (failure == nullptr && !s->formatter->initializeFile(&s->file, fileNamePrefix)) {
        failure = "capture file";
    }
    if (failure == nullptr) {
        s->thread = ORXOsapiJoinableThread_new(m->threadName, m->params.threadPriority, m->params.threadOptions,
                                               m->params.threadStackSize, nullptr, checkpointThreadRun, s);
        if (s->thread == nullptr) {
            failure = "thread";
        }
    }
    if (failure != nullptr) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failure);
        stopWithoutLocking(m);
        unlockStatus(m, METHOD_NAME);
        return 0;
    }
    m->frameCounter = 0;
    setStatus(m, ORX_NETIO_CAP_STATUS_RUNNING);
    return unlockStatus(m, METHOD_NAME) ? 1 : 0;
}

int32_t ORXNetioCapManager_pause(struct ORXNetioCapManager *m) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_pause";
    if (!checkEnabled(METHOD_NAME) || m == nullptr || !lockStatus(m, METHOD_NAME)) {
        return 0;
    }
    int32_t result = 1;
    switch (loadStatus(m)) {
    case ORX_NETIO_CAP_STATUS_PAUSED: break;
    case ORX_NETIO_CAP_STATUS_RUNNING: setStatus(m, ORX_NETIO_CAP_STATUS_PAUSED); break;
    case ORX_NETIO_CAP_STATUS_ENQUEUING: m->pauseRequest = 1; break;
    default: result = 0;
    }
    return unlockStatus(m, METHOD_NAME) ? result : 0;
}

int32_t ORXNetioCapManager_resume(struct ORXNetioCapManager *m) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_resume";
    if (!checkEnabled(METHOD_NAME) || m == nullptr || !lockStatus(m, METHOD_NAME)) {
        return 0;
    }
    int32_t result = 1;
    switch (loadStatus(m)) {
    case ORX_NETIO_CAP_STATUS_PAUSED:
        m->pauseRequest = 0;
        setStatus(m, ORX_NETIO_CAP_STATUS_RUNNING);
        break;
    case ORX_NETIO_CAP_STATUS_RUNNING:
    case ORX_NETIO_CAP_STATUS_ENQUEUING: m->pauseRequest = 0; break;
    default: result = 0;
    }
    return unlockStatus(m, METHOD_NAME) ? result : 0;
}

void ORXNetioCapManager_stop(struct ORXNetioCapManager *m) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_stop";
    if (!checkEnabled(METHOD_NAME) || m == nullptr) {
        return;
    }
    for (int polls = 0;; ++polls) {
        if (!lockStatus(m, METHOD_NAME)) {
            return;
        }
        const int32_t status = loadStatus(m);
        if (status >= ORX_NETIO_CAP_STATUS_STOPPED && status <= ORX_NETIO_CAP_STATUS_RUNNING) {
            stopWithoutLocking(m);
            unlockStatus(m, METHOD_NAME);
            return;
        }
        if (status != ORX_NETIO_CAP_STATUS_ENQUEUING) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                               "invalid state found while stopping manager");
            unlockStatus(m, METHOD_NAME);
            return;
        }
        m->pauseRequest = 1;
        unlockStatus(m, METHOD_NAME);
        if (polls >= kStopPollsMax) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                               "timeout reached while stopping manager");
            return;
        }
        ORXOsapiThread_sleep(&kStopPoll);
    }
}

void ORXNetioCapManager_delete(struct ORXNetioCapManager *m) noexcept
{
    if (m == nullptr) {
        return;
    }
    if (isEnabled()) {
        ORXNetioCapManager_stop(m);
    } else {
        stopWithoutLocking(m);
    }
    if (m->session != nullptr) {
        /* Stop gave up: frames are still being enqueued into the session. */
        return;
    }
    ORXOsapiSemaphore_delete(m->statusMutex);
    ORXOsapiHeap_freeStructure(m);
}

int32_t ORXNetioCapManager_getStatus(const struct ORXNetioCapManager *m) noexcept
{
    return (m == nullptr || !isEnabled()) ? ORX_NETIO_CAP_STATUS_DISABLED : loadStatus(m);
}

const struct ORXNetioCapManagerParams *ORXNetioCapManager_getParams(const struct ORXNetioCapManager *m) noexcept
{
    return (m == nullptr || !isEnabled()) ? nullptr : &m->params;
}

int32_t ORXNetioCapManager_isCapturing(const struct ORXNetioCapManager *m, int32_t directionBit) noexcept
{
    return (m != nullptr && isEnabled() && loadStatus(m) >= ORX_NETIO_CAP_STATUS_RUNNING &&
            (m->params.directionMask & directionBit) != 0)
               ? 1
               : 0;
}

int32_t ORXNetioCapManager_enqueueRtpsFrame(struct ORXNetioCapManager *m, const struct ORXNetioCapGatherList *message,
                                            const struct ORXNetioCapGatherList *decodedMessage,
                                            const struct ORXNetioCapGatherList *submessages,
                                            const struct ORXNtpTime *time,
                                            const struct ZEPH_Transport_CaptureInfo *captureInfo, int32_t kind) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapManager_enqueueRtpsFrame";
    if (!checkEnabled(METHOD_NAME) || m == nullptr || captureInfo == nullptr) {
        return 0;
    }
    if (message == nullptr || message->count < 1) {
        return 1;
    }
    if (captureInfo->transport_classid == -1) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                           "transport class id of frame to capture must be valid");
        return 0;
    }
    if (!lockStatus(m, METHOD_NAME)) {
        return 0;
    }
    const int32_t status = loadStatus(m);
    if (m->pauseRequest || (status != ORX_NETIO_CAP_STATUS_RUNNING && status != ORX_NETIO_CAP_STATUS_ENQUEUING)) {
        unlockStatus(m, METHOD_NAME);
        return 0;
    }
    if (!capturesClassId(m, captureInfo->transport_classid)) {
        unlockStatus(m, METHOD_NAME);
        return 1;
    }
    if (m->params.processedContent == 0 || ORXNetioCapGatherList_isAbsent(decodedMessage)) {
        decodedMessage = nullptr;
    }
    if (m->params.processedContent == 0 || ORXNetioCapGatherList_isAbsent(submessages)) {
        submessages = nullptr;
    }
    ORXNetioCapManagerSession *s = m->session;
    ORXNetioCapManagerQueue *queue = s->queue;
    if (queue->enqueuingCount == 0x7FFFFFFF) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "too many threads enqueuing frames");
        unlockStatus(m, METHOD_NAME);
        return 0;
    }
    setStatus(m, ORX_NETIO_CAP_STATUS_ENQUEUING);
    ++queue->enqueuingCount;
    /* Whole multiples of 8, so every frame starts 8-aligned. */
    const int32_t size = s->formatter->getFrameSizeEstimate(message, decodedMessage, submessages);
    const int32_t reservation = size <= frameSlotSize() ? (size + 7) & ~7 : 0;
    int32_t slot = 0;
    char *frame = nullptr;
    if (reservation == 0) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_MALFORMED_RTPS_MSG_s,
                           "buffer to save is longer than expected maximum");
    } else if (!VRAKConcurrentQueue_startWriteEA(&queue->handle, &slot, &frame, reservation, 0)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_NETIO_CAP_LOG_QUEUE_FULL_d, (int)reservation);
        frame = nullptr;
    }
    const int64_t sequenceNumber = m->frameCounter++;
    const uint32_t prefix[3] = {m->guidPrefix[0], m->guidPrefix[1], m->guidPrefix[2]};
    const int32_t stripMode = m->params.stripMode;
    unlockStatus(m, METHOD_NAME);
    int32_t result = 0;
    if (frame != nullptr) {
        memcpy(frame + ORX_NETIO_CAP_FRAME_OFFSET_SEQUENCE, &sequenceNumber, sizeof(sequenceNumber));
        if (!s->formatter->getRtpsFrame(frame, reservation, message, decodedMessage, submessages, time, captureInfo,
                                        prefix, stripMode, kind)) {
            ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "pcap frame");
        } else {
            result = 1;
        }
        VRAKConcurrentQueue_finishWriteEA(&queue->handle, slot, reservation);
        ORXOsapiSemaphore_give(s->semaphore);
    }
    return leaveEnqueuing(m, METHOD_NAME) ? result : 0;
}

} // extern "C"
