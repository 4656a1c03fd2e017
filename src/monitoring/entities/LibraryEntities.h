/* The monitoring library's DDS entities: normally a participant of its own
 * (the property's domain, 2 by default, marked "orx.monitoring2.participant"
 * and with the service-request channel on) and on it one publisher, topic
 * and writer per monitoring topic: "DCPSEventStatusMonitoring" and
 * "DCPSLoggingStatusMonitoring" reliable, "DCPSPeriodicStatusMonitoring"
 * best effort. The same writers can be put on a participant the caller
 * has (ORX_MonitoringWriterEntities_new).
 *
 *     ORX_MonitoringLibraryEntities *e = ORX_MonitoringLibraryEntities_new(factory, &property);
 *     ORX_MonitoringLibraryEntities_enable(e);
 *     ... e->event_writer, e->periodic_writer, e->logging_writer ...
 *     if (ORX_MonitoringLibraryEntities_finalize(e, factory)) ORXOsapiHeap_freeStructure(e);
 *
 * The library's own participant listens to discovered participants: one
 * that announces the collecting-service kind (zephc::SERVICE_KIND_COLLECTING,
 * 8) is listed in active_gathrel_services with its host name and process
 * id; every other one is ignored, so that no application's traffic
 * reaches the monitoring participant, unless the property's
 * keep_non_collecting_participants is on (a subscriber of another DDS,
 * which cannot announce the kind, then reads the monitoring topics; such
 * a participant is kept but not listed).
 *
 * Threads: creation, enabling and finalization on the monitoring class's
 * thread; the data-available callback on a thread of zephc, the only
 * writer of the list, which it changes under the list's mutex; readers on
 * other threads (the periodic collector) hold the mutex while they walk
 * it, so no record is freed under them. */
#ifndef monitoring_entities_LibraryEntities_h
#define monitoring_entities_LibraryEntities_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/collector/ActiveServiceList.h"
#include "zephc/DdsDomainEntities.h"
#include "zephc/DdsMonitoringProperty.h"

ORX_EXTERN_C_BEGIN

/* The service kind of a collecting service. */
#define GATHREL_SERVICE_QOS 8
/* The property marking the library's own participant. */
#define ORX_MONITORING_PARTICIPANT_PROPERTY "orx.monitoring2.participant"
/* The properties a collecting service announces about its process. */
#define ORX_MONITORING_HOSTNAME_PROPERTY "dds.sys_info.hostname"
#define ORX_MONITORING_PROCESS_ID_PROPERTY "dds.sys_info.process_id"

struct ORX_MonitoringLibraryEntities {
    DDS_DataWriter *writers_by_kind[3]; /* event, periodic, logging; set when all three exist */
    int32_t participant_given;          /* 0: the library made the participant and owns it */
    DDS_DomainParticipant *participant;
    DDS_Publisher *event_publisher;
    DDS_Publisher *periodic_publisher;
    DDS_Publisher *logging_publisher;
    DDS_DataWriter *event_writer;
    DDS_DataWriter *periodic_writer;
    DDS_DataWriter *logging_writer;
    DDS_Topic *event_topic;
    DDS_Topic *periodic_topic;
    DDS_Topic *logging_topic;
    /* Discovery order; changed by the data-available callback and read by
     * other threads (the periodic collector) only under the list's mutex. */
    struct ORX_ActiveGathrelServiceInfoList active_gathrel_services;
    /* Keep the participants that do not announce the collecting kind. */
    int32_t keep_non_collecting_participants;
};

/* The QoS records of the writers on a given participant; each may be null
 * (the built-in profile). */
typedef struct ORX_MonitoringWriterEntitiesProperty_t {
    DDS_PublisherQos *publisher_qos;
    DDS_DataWriterQos *event_writer_qos;
    DDS_DataWriterQos *periodic_writer_qos;
    DDS_DataWriterQos *logging_writer_qos;
} ORX_MonitoringWriterEntitiesProperty_t;

ORXDllExport struct ORX_MonitoringLibraryEntities *
ORX_MonitoringLibraryEntities_new(DDS_DomainParticipantFactory *factory,
                                  const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT;
/* The dedicated participant, then the writer entities; on failure what
 * was made is finalized again. */
ORXDllExport int32_t ORX_MonitoringLibraryEntities_initialize(struct ORX_MonitoringLibraryEntities *entities,
                                                              DDS_DomainParticipantFactory *factory,
                                                              const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringLibraryEntities_initialize_w_participant(
    struct ORX_MonitoringLibraryEntities *entities, DDS_DomainParticipant *participant,
    const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringLibraryEntities_enable(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT;
/* 1 when everything is gone (the creator then frees the record); accepts
 * a zero-filled record. */
ORXDllExport int32_t ORX_MonitoringLibraryEntities_finalize(struct ORX_MonitoringLibraryEntities *entities,
                                                            DDS_DomainParticipantFactory *factory) ORX_NOEXCEPT;
/* The data-available callback of the built-in participant reader. */
ORXDllExport void ORX_MonitoringLibraryEntities_onParticipantDataAvailable(void *entities,
                                                                           DDS_DataReader *reader) ORX_NOEXCEPT;

/* Around every read of active_gathrel_services outside the callback; 1
 * or 0 (no list: entities without their own participant). */
ORXDllExport int32_t ORX_MonitoringLibraryEntities_lockServices(struct ORX_MonitoringLibraryEntities *entities)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringLibraryEntities_unlockServices(struct ORX_MonitoringLibraryEntities *entities)
    ORX_NOEXCEPT;

ORXDllExport struct ORX_MonitoringLibraryEntities *
ORX_MonitoringWriterEntities_new(DDS_DomainParticipant *participant,
                                 const ORX_MonitoringWriterEntitiesProperty_t *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringWriterEntities_enable(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringWriterEntities_delete(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringWriterEntitiesProperty_t_finalize(ORX_MonitoringWriterEntitiesProperty_t *property) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_entities_LibraryEntities_h */
