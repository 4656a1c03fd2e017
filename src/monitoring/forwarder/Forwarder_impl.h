/* What the forwarder's files share: its record, its entities and the
 * operations between them. C++ only (the entities are zephc's). */
#ifndef monitoring_forwarder_Forwarder_impl_h
#define monitoring_forwarder_Forwarder_impl_h

#include <stdint.h>

#include "monitoring/forwarder/ApplicationRegistry.h"
#include "monitoring/forwarder/CommandManager.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "zephc/DdsAsyncWaitSet.h"
#include "zephc/DdsRemoteWriterQueues.h"
#include "zephc/Zephc.h"

/* The callbacks the entities install on the three readers at creation
 * (zephc readers take their listeners when they are made). */
struct ORX_MonitoringForwarderReaderListener {
    void *listener_data; /* the forwarder */
    void (*on_event_data_available)(void *listener_data, DDS_DataReader *reader);
    void (*on_periodic_data_available)(void *listener_data, DDS_DataReader *reader);
    void (*on_logging_data_available)(void *listener_data, DDS_DataReader *reader);
    void (*on_subscription_matched)(void *listener_data, DDS_DataReader *reader,
                                    const ORX_MonitoringForwarderSubscriptionMatchedStatus *status);
};

struct ORX_MonitoringForwarderEntitiesImpl {
    DDS_DataReader *event_cache_reader;
    DDS_DataReader *periodic_cache_reader;
    DDS_DataReader *logging_cache_reader; /* null without logging */
    ::zephc::Participant *participant;
    DDS_DataReader *event_reader;
    DDS_DataReader *periodic_reader;
    DDS_DataReader *logging_reader;
    ::zephc::Topic *periodic_topic;
    ::zephc::Topic *event_topic;
    ::zephc::Topic *logging_topic;
    uint8_t participant_supplied; /* never deleted then */
};

/* Condition handler: the handler words first (DDS_Condition_set_handler
 * copies them), then the forwarder and the guard condition it owns. */
struct ORX_MonitoringForwarderConditionHandler {
    DDS_ConditionHandler handler;
    struct ORX_MonitoringForwarderImpl *forwarder;
    DDS_GuardCondition *condition;
};

struct ORX_MonitoringForwarderImpl {
    struct ORX_MonitoringForwarderEntitiesImpl *entities;
    ORX_MonitoringForwarder_SubscriptionMatchedFnc subscription_matched; /* may be null */
    struct ORX_MonitoringForwarderCommandManager *command_manager;
    struct ORX_MonitoringForwarderApplicationRegistry *registry;
    DDS_AsyncWaitSet *wait_set;
    DDS_AsyncWaitSetListener wait_set_listener;
    struct ORX_MonitoringForwarderConditionHandler *condition_handler;
};

namespace zeph::monitoring::detail {

/* ---- Entities (ForwarderEntities.cpp) ---- */
bool forwarderEntitiesInitialize(ORX_MonitoringForwarderEntitiesImpl *e, ::zephc::Participant *participant,
                                 const ORX_MonitoringForwarderProperty_t *property,
                                 const ORX_MonitoringForwarderReaderListener *listener) noexcept;
bool forwarderEntitiesFinalize(ORX_MonitoringForwarderEntitiesImpl *e) noexcept;
/* The cache reader of one of the three readers, or null (logged). */
DDS_DataReader *forwarderCacheReaderOf(ORX_MonitoringForwarderEntitiesImpl *e, DDS_DataReader *reader) noexcept;
const char *forwarderTopicNameOf(ORX_MonitoringForwarderEntitiesImpl *e, DDS_DataReader *reader) noexcept;
bool forwarderAddSampleToCacheReader(ORX_MonitoringForwarderEntitiesImpl *e, DDS_DataReader *reader, const void *sample,
                                     const DDS_SampleInfo *info) noexcept;
bool forwarderAssertWriterToCacheReader(ORX_MonitoringForwarderEntitiesImpl *e, DDS_DataReader *reader,
                                        const DDS_InstanceHandle_t *publication) noexcept;
bool forwarderDeleteWriterFromCacheReader(ORX_MonitoringForwarderEntitiesImpl *e, DDS_DataReader *reader,
                                          const DDS_InstanceHandle_t *publication) noexcept;

/* ---- Data handlers (ForwarderDataHandlers.cpp) ---- */
void forwarderOnEventDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept;
void forwarderOnPeriodicDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept;
void forwarderOnLoggingDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept;
void forwarderOnSubscriptionMatched(void *forwarder, DDS_DataReader *reader,
                                    const ORX_MonitoringForwarderSubscriptionMatchedStatus *status) noexcept;
/* The GUID of the participant of a publication (its prefix and the
 * participant entity id). */
void forwarderParticipantGuidOf(uint8_t out[16], const DDS_InstanceHandle_t *publication) noexcept;

} // namespace zeph::monitoring::detail

#endif /* monitoring_forwarder_Forwarder_impl_h */
