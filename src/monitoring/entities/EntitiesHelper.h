/* The monitoring entities helper: creates and deletes the DDS entities of
 * one monitoring topic (topic, publisher and writer; subscriber, topic and
 * readers) and decides the QoS of monitoring writers and readers, which
 * whatever the configuration says are volatile and keep all samples,
 * best effort on "DCPSPeriodicStatusMonitoring" and reliable on the other
 * two topics. A configured value that breaks a rule is overwritten with a
 * warning line; the rules never fail.
 *
 *     DDS_DataWriterQos qos;
 *     DDS_DataWriterQos_initialize(&qos);
 *     MonitoringEntitiesHelper_getMonitoringWriterQos(&qos, factory, configured, topicName);
 *     MonitoringEntitiesHelper_assertPublisherEntities(&pub, &topic, &writer, participant, &pubQos, &qos,
 *                                                      topicName, typeName);
 *     ...
 *     MonitoringEntitiesHelper_deletePublisherEntities(pub, topic, participant);
 *
 * No state; runs on the caller's thread. Booleans (1 success); every
 * failure is logged in the entities submodule of the monitoring log. An
 * assert that fails deletes what it made and leaves null outputs; a
 * delete stops at the first entity it cannot delete. */
#ifndef monitoring_entities_EntitiesHelper_h
#define monitoring_entities_EntitiesHelper_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/DdsDomainEntities.h"
#include "zephc/DdsQos.h"

ORX_EXTERN_C_BEGIN

ORXDllExport int32_t MonitoringEntitiesHelper_assertMonitoringTopic(DDS_Topic **topic,
                                                                    DDS_DomainParticipant *participant,
                                                                    const char *topicName,
                                                                    const char *typeName) ORX_NOEXCEPT;
/* A null topic is success. */
ORXDllExport int32_t MonitoringEntitiesHelper_deleteMonitoringTopic(DDS_Topic *topic,
                                                                    DDS_DomainParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t MonitoringEntitiesHelper_assertPublisherEntities(
    DDS_Publisher **publisher, DDS_Topic **topic, DDS_DataWriter **writer, DDS_DomainParticipant *participant,
    const DDS_PublisherQos *publisherQos, const DDS_DataWriterQos *writerQos, const char *topicName,
    const char *typeName) ORX_NOEXCEPT;
/* Either may be null. */
ORXDllExport int32_t MonitoringEntitiesHelper_deletePublisherEntities(DDS_Publisher *publisher, DDS_Topic *topic,
                                                                      DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* The QoS of a monitoring writer of topicName into out (an initialized
 * record): the built-in monitoring profile when given is null, else a copy
 * of given with every enforced setting that differs overwritten and
 * warned about. */
ORXDllExport int32_t MonitoringEntitiesHelper_getMonitoringWriterQos(DDS_DataWriterQos *out,
                                                                     DDS_DomainParticipantFactory *factory,
                                                                     const DDS_DataWriterQos *given,
                                                                     const char *topicName) ORX_NOEXCEPT;
/* The same for a monitoring reader (reliability, durability, history). */
ORXDllExport int32_t MonitoringEntitiesHelper_getMonitoringReaderQos(DDS_DataReaderQos *out,
                                                                     DDS_DomainParticipantFactory *factory,
                                                                     const DDS_DataReaderQos *given,
                                                                     const char *topicName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_entities_EntitiesHelper_h */
