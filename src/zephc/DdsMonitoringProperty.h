/* The monitoring property record of zephc: what a participant asks of the
 * monitoring library (ParticipantOptions::monitoring) and what the library
 * copies at its creation.
 *
 *     ORX_MonitoringProperty_t property;
 *     ORX_MonitoringProperty_t_initialize(&property);
 *     property.domain_id = 5;
 *     options.monitoring = &property;          // zephc::ParticipantOptions
 *     ...
 *     ORX_MonitoringProperty_t_finalize_ex(&property);
 *
 * The record owns its strings (application name, initial peers) and the CPU
 * lists of its thread settings; the QoS members are pointers to records of
 * the caller, which must outlive every copy (a copy points at the same
 * records, finalize forgets them). */
#ifndef zephc_DdsMonitoringProperty_h
#define zephc_DdsMonitoringProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsQos.h"
#include "zephc/DdsThreadSettings.h"

ORX_EXTERN_C_BEGIN

/* The logging capture's settings. */
typedef struct ORX_MonitoringLoggingProperty_t {
    /* Syslog verbosity masks: middleware, security event, service, user. */
    uint32_t forwarding_verbosity[4];
    DDS_ThreadSettings_t thread;
    DDS_DataWriterQos *writer_qos; /* null: the built-in profile */
    DDS_Duration_t executor_period;
    int32_t queue_count;
    int32_t memory_size;
    int32_t processed_task_threshold;
    int32_t max_messages_per_sample;
    int32_t snapshot_capacity;
} ORX_MonitoringLoggingProperty_t;

/* The periodic metric collector's settings. */
typedef struct ORX_MonitoringPeriodicProperty_t {
    DDS_Duration_t publication_period;
    DDS_ThreadSettings_t thread;
    DDS_DataWriterQos *writer_qos;
} ORX_MonitoringPeriodicProperty_t;

/* The event task executor's settings; an infinite snapshot period: no
 * snapshot thread. */
typedef struct ORX_MonitoringEventProperty_t {
    DDS_Duration_t executor_wait_period;
    DDS_ThreadSettings_t thread;
    DDS_DataWriterQos *writer_qos;
    int32_t queue_count;
    int32_t task_memory_size;
    int32_t cleanup_threshold;
    DDS_Duration_t snapshot_period;
} ORX_MonitoringEventProperty_t;

/* The command dispatcher's settings. */
typedef struct ORX_MonitoringCommandDispatcherProperty_t {
    DDS_Duration_t acknowledgment_timeout;
    DDS_Duration_t library_lock_timeout;
    DDS_Duration_t stop_timeout;
    DDS_ThreadSettings_t thread;
    /* Off: every remote-administration request that reaches the
     * application is dropped unrun (on by default). */
    DDS_Boolean remote_administration_enabled;
    /* Requests waiting for the command thread at most; more are dropped
     * and logged (64 by default, at least 1). */
    int32_t max_pending_commands;
} ORX_MonitoringCommandDispatcherProperty_t;

typedef struct ORX_MonitoringProperty_t {
    /* The domain of the library's own participant. */
    int32_t domain_id;
    char *application_name;                    /* may be null */
    DDS_DomainParticipantQos *participant_qos; /* null: the built-in profile */
    DDS_PublisherQos *publisher_qos;           /* null: the built-in profile */
    ORX_MonitoringLoggingProperty_t logging;
    ORX_MonitoringPeriodicProperty_t periodic;
    ORX_MonitoringEventProperty_t event;
    ORX_MonitoringCommandDispatcherProperty_t remote_administration;
    DDS_StringSeq gathrel_initial_peers; /* empty: the participant QoS's peers */
    /* The library's participant keeps the participants that do not announce
     * the collecting-service kind instead of ignoring them (off by
     * default). On, a subscriber of another DDS, which cannot announce the
     * kind, reads the monitoring topics; such participants are kept but
     * not listed as collecting services. */
    DDS_Boolean keep_non_collecting_participants;
} ORX_MonitoringProperty_t;

/* Sets the initializer's values: domain 2; verbosities 31; periods 1 s
 * (logging executor, event executor), 5 s (publication), 3 s (event
 * snapshots); counts 5, 10240, 10, 1024, 128 (logging) and 5, 10240, 10
 * (event); time-outs 10 s, 2 s, 15 s; remote administration on with at
 * most 64 pending commands; thread settings of mask 0, priority
 * 0, stack size -1, no CPUs, rotation 0; QoS pointers null; no peers; the
 * non-collecting participants ignored. Whatever self held is not
 * released. 1, or 0 for null. */
ORXDllExport int32_t ORX_MonitoringProperty_t_initialize(ORX_MonitoringProperty_t *self) ORX_NOEXCEPT;
/* Deep copy of src into an initialized self (strings and sequences; the QoS
 * pointers as they are). memoryManager is not read. 1, or 0 on failure
 * (self then holds a part of the copy; finalize releases it). */
ORXDllExport int32_t ORX_MonitoringProperty_t_copy_ex(ORX_MonitoringProperty_t *self,
                                                      const ORX_MonitoringProperty_t *src,
                                                      void *memoryManager) ORX_NOEXCEPT;
/* Releases what the record owns and forgets the QoS pointers. */
ORXDllExport void ORX_MonitoringProperty_t_finalize_ex(ORX_MonitoringProperty_t *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsMonitoringProperty_h */
