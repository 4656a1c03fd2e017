/* The network capture manager: records the RTPS traffic of one participant
 * into a pcap file.
 *
 * Capture is switched on for the whole process first; then each manager is
 * driven through start / pause / resume / stop. Senders and receive threads
 * offer frames with ORXNetioCapManager_enqueueRtpsFrame; the frames go
 * through a lock-free queue to one checkpoint thread per running manager,
 * which alone writes the file. Capture never blocks or fails the traffic
 * it records: a full queue loses the frame, and the file later carries a
 * loss record for every lost frame number.
 *
 *     ORXNetioCap_enableNetworkCapture();
 *     struct ORXNetioCapManager *m = ORXNetioCapManager_new("part", prefix, NULL);
 *     ORXNetioCapManager_start(m, "/tmp/run1", &params);   // creates /tmp/run1.pcap
 *     ...                                                   // traffic
 *     ORXNetioCapManager_stop(m);                           // file complete
 *     ORXNetioCapManager_delete(m);
 *
 * Protected traffic: by default the bodies of SEC_BODY submessages are
 * stripped (strip mode 2), and the decoded message and submessages that the
 * receive path passes with a protected message are written only when the
 * parameters' processedContent flag asks for them.
 */
#ifndef netio_cap_manager_Manager_h
#define netio_cap_manager_Manager_h

#include <stdint.h>
#include <stdio.h>

#include "netio_cap/formatter/Formatter.h"
#include "log/Export.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

#define ORX_NETIO_CAP_STATUS_DISABLED 0
#define ORX_NETIO_CAP_STATUS_STOPPED 1
#define ORX_NETIO_CAP_STATUS_PAUSED 2
#define ORX_NETIO_CAP_STATUS_RUNNING 3
#define ORX_NETIO_CAP_STATUS_ENQUEUING 4

#define ORX_NETIO_CAP_DIRECTION_OUTBOUND 0x1
#define ORX_NETIO_CAP_DIRECTION_INBOUND 0x2

#define ORX_NETIO_CAP_TRANSPORTS_LENGTH 128
#define ORX_NETIO_CAP_CLASS_ID_LIST_MAX 4
#define ORX_NETIO_CAP_QUEUE_FRAME_COUNT_MAX 12000
#define ORX_NETIO_CAP_DEFAULT_QUEUE_SIZE 2097152
#define ORX_NETIO_CAP_STOP_JOIN_TIMEOUT_MS 20000

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct ORXOsapiJoinableThread;
struct ORXOsapiSemaphore;
struct ZEPH_Transport_CaptureInfo;

struct ORXNetioCapManagerParams {
    /* Alias-list text of the transports whose traffic is captured. */
    char transports[ORX_NETIO_CAP_TRANSPORTS_LENGTH];
    int32_t stripMode;        /* ORX_NETIO_CAP_STRIP_* bits; default SEC_BODY bodies stripped */
    int32_t directionMask;    /* ORX_NETIO_CAP_DIRECTION_* bits; default both */
    int32_t processedContent; /* non-zero: also write decoded messages and submessages */
    int32_t threadOptions;
    int32_t threadPriority;
    int32_t threadStackSize;
    int32_t queueSize; /* octets */
};

/* Turns the transports text into at most capacity class ids; 0 in the
 * list matches every transport. 1 on success. */
typedef int32_t (*ORXNetioCapClassIdListFunction)(void *configurator, const char *transports, int32_t *classIdsOut,
                                                  int32_t capacity, int32_t *countOut);

struct ORXNetioCapClassIdConverter {
    void *configurator;
    ORXNetioCapClassIdListFunction function; /* null: every transport */
};

struct ORXNetioCapManagerQueue {
    char *memory;
    struct VRAKConcurrentQueueHandle handle;
    int32_t enqueuingCount; /* threads between reservation and commit; status mutex */
};

/* What one start creates and the checkpoint thread works on. Owned by the
 * manager; abandoned (leaked, logged) when the thread does not stop. */
struct ORXNetioCapManagerSession {
    struct ORXOsapiJoinableThread *thread;
    int32_t stopRequest;                 /* atomic */
    int64_t lastSequenceNumber;          /* atomic; the frame counter at stop */
    struct ORXOsapiSemaphore *semaphore; /* binary: frames committed or stop */
    struct ORXNetioCapManagerQueue *queue;
    struct ORXNetioCapFormatter *formatter;
    FILE *file;
};

struct ORXNetioCapManager {
    struct ORXNetioCapManagerParams params;
    char threadName[16];
    struct ORXNetioCapManagerSession *session; /* null while stopped */
    struct ORXOsapiSemaphore *statusMutex;
    uint32_t guidPrefix[3];
    int32_t classIdCount;
    int32_t classIds[ORX_NETIO_CAP_CLASS_ID_LIST_MAX];
    struct ORXNetioCapClassIdConverter converter;
    int32_t status;       /* ORX_NETIO_CAP_STATUS_*; written under the mutex, read atomically */
    int32_t pauseRequest; /* status mutex */
    int64_t frameCounter; /* next frame sequence number; status mutex */
    /* Seams: the formatter factory and the join time-out of stop. */
    struct ORXNetioCapFormatter *(*createFormatter)(void);
    uint32_t joinTimeoutMs;
};

/* Process-wide switch. */
ORXDllExport int32_t ORXNetioCap_enableNetworkCapture(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCap_disableNetworkCapture(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCap_isNetworkCaptureEnabled(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapManager_setDefaultParams(const struct ORXNetioCapManagerParams *params) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapManager_getDefaultParams(struct ORXNetioCapManagerParams *paramsOut) ORX_NOEXCEPT;

/* converter may be null: every transport is captured. */
ORXDllExport struct ORXNetioCapManager *
ORXNetioCapManager_new(const char *participantThreadNameText, const uint32_t guidPrefix[3],
                       const struct ORXNetioCapClassIdConverter *converter) ORX_NOEXCEPT;
/* Creates "<fileNamePrefix>.pcap", which must not exist yet (an existing
 * file or a symbolic link fails the start). params null: the defaults. */
ORXDllExport int32_t ORXNetioCapManager_start(struct ORXNetioCapManager *manager, const char *fileNamePrefix,
                                              const struct ORXNetioCapManagerParams *params) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapManager_pause(struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapManager_resume(struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
/* Writes what is queued, closes the file and returns to stopped. When the
 * checkpoint thread does not end in time, its file, formatter and queue are
 * left to it (logged) instead of freed under it. */
ORXDllExport void ORXNetioCapManager_stop(struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
ORXDllExport void ORXNetioCapManager_delete(struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapManager_getStatus(const struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
ORXDllExport const struct ORXNetioCapManagerParams *
ORXNetioCapManager_getParams(const struct ORXNetioCapManager *manager) ORX_NOEXCEPT;
/* Non-zero when capture is enabled, the manager runs and its direction
 * mask has the direction bit: the callers' test before they build a frame. */
ORXDllExport int32_t ORXNetioCapManager_isCapturing(const struct ORXNetioCapManager *manager,
                                                    int32_t directionBit) ORX_NOEXCEPT;
/* kind: ORX_NETIO_CAP_FRAME_KIND_*. 1 when the frame was captured or is not
 * of a captured transport; 0 when it was lost or refused. */
ORXDllExport int32_t ORXNetioCapManager_enqueueRtpsFrame(
    struct ORXNetioCapManager *manager, const struct ORXNetioCapGatherList *message,
    const struct ORXNetioCapGatherList *decodedMessage, const struct ORXNetioCapGatherList *submessages,
    const struct ORXNtpTime *time, const struct ZEPH_Transport_CaptureInfo *captureInfo, int32_t kind) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_cap_manager_Manager_h */
