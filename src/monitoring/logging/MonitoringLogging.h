/* The logging capture of the monitoring library: log lines become samples
 * of the topic "DCPSLoggingStatusMonitoring" (DDS::Monitoring::Logging).
 *
 *     struct ORX_MonitoringLogging *c = ORX_MonitoringLogging_new(&property, loggingWriter, &locks, rootGuid);
 *     ... lines of the middleware and service facilities arrive through the
 *         advanced logger's monitoring device slot; user and security-event
 *         messages through ORX_MonitoringLogging_postMessage ...
 *     ORX_MonitoringLogging_prefinalize(c);   // device out of its slot: no line enters any more
 *     ORX_MonitoringLogging_delete(c);        // executor stopped, everything freed
 *
 * A message that its facility's forwarding verbosity admits becomes one
 * DDS_Monitoring_LoggingMessage in the memory of one queue of the logging
 * task executor (queue = logging thread id modulo the number of logging
 * locks; the logging lock of an index is also its queue's mutex) and is
 * posted there as a task. The executor thread "qMo#####Logging" gathers
 * the messages of a queue into the `update` of one Logging sample (at most
 * max_messages_per_update references per sample), writes it, and copies
 * the last messages written into a ring of snapshot_capacity messages.
 *
 * Decisions:
 * - The four per-facility sequence-number counters are atomic: messages
 *   of different queues are made at the same time under different
 *   logging locks, and every counter hands out each number once.
 * - A Logging sample whose write fails is dropped with its messages
 *   (counted in lostMessages and logged): its references point into queue
 *   memory that the executor releases once the queue has been processed,
 *   so they are never kept for a later sample. Callers see messages lost
 *   instead of a later sample that read released memory.
 * - The forwarding verbosity is read by every logging thread and replaced
 *   by ORX_MonitoringLogging_setForwardingVerbosity on another: each of its
 *   four words is loaded and stored atomically.
 * - Lines logged by the executor thread itself are dropped, so writing a
 *   Logging sample never feeds the capture.
 */
#ifndef monitoring_logging_MonitoringLogging_h
#define monitoring_logging_MonitoringLogging_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/dataModel/QosThreadPolicies.h"
#include "zephc/Dds.h"
#include "zephc/ZephcLogger.h"

/* The executor's thread name and the device slot of the advanced logger. */
#define ORX_MONITORING_LOGGING_THREAD_NAME "qMo#####Logging"
#define ORX_MONITORING_LOGGING_DEVICE_SLOT 5
/* The category buffer: at most this many characters and the terminator. */
#define ORX_MONITORING_LOGGING_CATEGORY_MAX 35
/* The structured-data entry and pair that carry the category. */
#define ORX_MONITORING_LOGGING_STRUCTURED_DATA_KEY "Quorvan"
#define ORX_MONITORING_LOGGING_CATEGORY_NAME "category"
/* The message-id text buffer. */
#define ORX_MONITORING_LOGGING_MSGID_SIZE 51

ORX_EXTERN_C_BEGIN

struct ADVLOGLoggerDevice;
struct ORX_MonitoringLockSet;
struct ORX_MonitoringTaskExecutor;
struct ORX_MonitoringTaskExecutorTask;
struct VRAKInlineMemory;
/* The logging settings of the monitoring property. */
typedef struct ORX_MonitoringLoggingCaptureSettings {
    /* middleware, security event, service, user: the syslog verbosities
     * with which messages are forwarded */
    ORX_MonitoringLoggingVerbositySetting_t forwarding_verbosity;
    DDS_Monitoring_ThreadSettings_t thread_settings; /* of the executor thread */
    DDS_Monitoring_Duration_t executor_period;       /* the executor's wait between visits */
    int32_t memory_size;                             /* initial bytes of the capture's and each queue's memory */
    uint32_t processed_task_threshold;               /* visits of a queue before its tasks are released */
    uint32_t max_messages_per_update;                /* at least 1 */
    uint32_t snapshot_capacity;                      /* 0: no snapshot ring */
} ORX_MonitoringLoggingCaptureSettings;

/* The defaults: verbosities 31 (warning), default thread settings, period
 * 1 s, 10240 bytes, threshold 10, 1024 messages per update, ring of 128.
 * 1, or 0 for null. */
ORXDllExport int32_t ORX_MonitoringLoggingCaptureSettings_initialize(ORX_MonitoringLoggingCaptureSettings *p)
    ORX_NOEXCEPT;
/* Deep copy into an initialised destination; 1 or 0. */
ORXDllExport int32_t ORX_MonitoringLoggingCaptureSettings_copy(
    ORX_MonitoringLoggingCaptureSettings *dst, const ORX_MonitoringLoggingCaptureSettings *src) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringLoggingCaptureSettings_finalize(ORX_MonitoringLoggingCaptureSettings *p) ORX_NOEXCEPT;

/* Where a Logging sample goes; DDS return code. The capture writes through
 * the Logging writer; a test replaces it right after initialize. */
typedef DDS_ReturnCode_t (*ORX_MonitoringLoggingWriteFunction)(void *param, const DDS_Monitoring_Logging *sample);
struct ORX_MonitoringLoggingSampleWriter {
    ORX_MonitoringLoggingWriteFunction write;
    void *param;
};

/* One task's payload, in its queue's memory. */
struct ORX_MonitoringLoggingPayload {
    DDS_Monitoring_LoggingMessage *message;
    int32_t snapshotRequest; /* 0 for every payload made here */
};

/* The number of sequence-number counters: one per facility group. */
#define ORX_MONITORING_LOGGING_FACILITY_GROUPS 4

struct ORX_MonitoringLogging {
    struct ORX_MonitoringTaskExecutor *executor; /* owned */
    DDS_DataWriter *writer;                      /* the Logging writer; not owned */
    struct ORX_MonitoringLoggingSampleWriter sampleWriter;
    struct ZEPH_Config_LoggerDevice *device; /* owned; in the advanced logger from initialize to prefinalize */
    struct ADVLOGLoggerDevice *advlogDevice; /* owned; the advanced logger's wrapper of `device` */
    DDS_Monitoring_Logging *sample;          /* executor thread only after initialize */
    /* references to messages of one queue's memory; buffer of
     * max_messages_per_update pointers loaned from `memory`; executor
     * thread only */
    DDS_Monitoring_LogReferenceSeq updates;
    /* the ring of copied messages; buffer loaned from `memory` when the
     * capacity is above 0; executor thread only */
    DDS_Monitoring_LoggingMessageSeq snapshot;
    struct VRAKInlineMemory *memory; /* owned; grows by chaining */
    uint32_t ringNext;               /* the ring slot written next */
    ORX_MonitoringLoggingCaptureSettings property;
    int32_t enabled; /* atomic: 1 from initialize to prefinalize */
    /* user, security event, service, middleware; atomic, never reset */
    uint64_t sequenceNumbers[ORX_MONITORING_LOGGING_FACILITY_GROUPS];
    uint64_t lostMessages; /* messages of samples whose write failed; executor thread */
};

/* Allocates and initializes; null (logged) on failure. */
ORXDllExport struct ORX_MonitoringLogging *
ORX_MonitoringLogging_new(const ORX_MonitoringLoggingCaptureSettings *property, DDS_DataWriter *writer,
                          const struct ORX_MonitoringLockSet *loggingLocks,
                          const uint8_t *rootResourceGuid) ORX_NOEXCEPT;
/* Needs the advanced logger routing the log (ZEPH_Config_Logger_is_initialized),
 * the logging locks (count at least 1) and the root GUID. Leaves the
 * capture enabled with its device installed; on failure everything built
 * is taken down again. 1 or 0. */
ORXDllExport int32_t ORX_MonitoringLogging_initialize(struct ORX_MonitoringLogging *capture,
                                                      const ORX_MonitoringLoggingCaptureSettings *property,
                                                      DDS_DataWriter *writer,
                                                      const struct ORX_MonitoringLockSet *loggingLocks,
                                                      const uint8_t *rootResourceGuid) ORX_NOEXCEPT;
/* Disables the capture and takes its device out of the advanced logger
 * (after which no device write is in progress). 1 or 0 (then still
 * enabled). */
ORXDllExport int32_t ORX_MonitoringLogging_prefinalize(struct ORX_MonitoringLogging *capture) ORX_NOEXCEPT;
/* Stops the executor and frees what the capture owns; accepts a zero-filled
 * record. Runs prefinalize first when the device is still installed. 1 or
 * 0 (the record must then not be freed). */
ORXDllExport int32_t ORX_MonitoringLogging_finalize(struct ORX_MonitoringLogging *capture) ORX_NOEXCEPT;
/* Finalizes and frees a record of _new; null ignored. 1 or 0 (kept). */
ORXDllExport int32_t ORX_MonitoringLogging_delete(struct ORX_MonitoringLogging *capture) ORX_NOEXCEPT;

/* The device's write: on the thread that logs. */
ORXDllExport void ORX_MonitoringLogging_loggerDeviceWrite(struct ZEPH_Config_LoggerDevice *device,
                                                          const struct ZEPH_Config_LogMessage *message) ORX_NOEXCEPT;
/* A user or security-event message: the caller holds the logging lock
 * `index`. 1 when posted or filtered out, 0 on failure. category null:
 * "N/A". */
ORXDllExport int32_t ORX_MonitoringLogging_postMessage(struct ORX_MonitoringLogging *capture, const char *text,
                                                       int32_t syslogLevel, uint32_t messageId,
                                                       const DDS_Monitoring_Time_t *timestamp, int32_t facility,
                                                       const DDS_Monitoring_StructuredDataMapEntrySeq *structuredData,
                                                       const char *category, uint32_t index) ORX_NOEXCEPT;

/* Whether the facility's forwarding verbosity admits the syslog level (a
 * level outside 0..6 is tested against bit 128). A facility other than 1,
 * 10, 22 and 23 is refused (logged). */
ORXDllExport int32_t ORX_MonitoringLogging_shouldLogMessage(const struct ORX_MonitoringLogging *capture,
                                                            int32_t facility, int32_t syslogLevel) ORX_NOEXCEPT;
/* The forwarding verbosity, read and replaced atomically word by word. */
ORXDllExport void
ORX_MonitoringLogging_getForwardingVerbosity(const struct ORX_MonitoringLogging *capture,
                                             ORX_MonitoringLoggingVerbositySetting_t *out) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringLogging_setForwardingVerbosity(struct ORX_MonitoringLogging *capture,
                                             const ORX_MonitoringLoggingVerbositySetting_t *setting) ORX_NOEXCEPT;

/* The category of a line into out (ORX_MONITORING_LOGGING_CATEGORY_MAX + 1
 * bytes): the name after "|LC:" up to the next "]", with ",Security"
 * appended for a security message unless present; "Security" for a
 * security message without one; "N/A" otherwise. 0 when "|LC:" has no
 * "]" after it or the result does not fit (out then holds an empty text). */
ORXDllExport int32_t ORX_MonitoringLogging_getCategoryFromLogMessage(char *out, const char *text,
                                                                     int32_t isSecurityMessage) ORX_NOEXCEPT;

/* Builds a message and its payload in the memory of queue `index` (the
 * caller holds that index's logging lock) and takes its sequence number.
 * Null (logged, nothing left reserved) on failure. */
ORXDllExport struct ORX_MonitoringLoggingPayload *ORX_MonitoringLoggingPayload_createUpdate(
    struct ORX_MonitoringLogging *capture, uint32_t index, const char *text, int32_t syslogLevel, uint32_t messageId,
    const DDS_Monitoring_Time_t *timestamp, int32_t facility,
    const DDS_Monitoring_StructuredDataMapEntrySeq *structuredData, const char *category) ORX_NOEXCEPT;
/* Gives the message and the payload back to their memory; 1 or 0. */
ORXDllExport int32_t ORX_MonitoringLoggingPayload_delete(void *payload) ORX_NOEXCEPT;

/* The executor's task handler and after-queue hook. */
ORXDllExport int32_t ORX_MonitoringLogging_onTaskAvailable(void *listenerData,
                                                           struct ORX_MonitoringTaskExecutorTask *task) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringLogging_onAfterProcessedQueue(void *listenerData) ORX_NOEXCEPT;
/* Writes the collected updates as one sample and moves the last of them
 * into the ring; the update sequence is empty afterwards in every case. 1,
 * or 0 when the write or the ring failed. Executor thread. */
ORXDllExport int32_t ORX_MonitoringLogging_sendUpdateSample(struct ORX_MonitoringLogging *capture) ORX_NOEXCEPT;
/* Writes the ring as a snapshot sample. Executor thread. */
ORXDllExport int32_t ORX_MonitoringLogging_sendSnapshotSample(struct ORX_MonitoringLogging *capture) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_logging_MonitoringLogging_h */
