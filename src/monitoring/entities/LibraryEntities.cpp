/* The monitoring library's DDS entities (see LibraryEntities.h).
 *
 * Records: ORX_MonitoringLibraryEntities owns, with participant_given 0,
 * its participant (and so everything in it); with 1 only the publishers,
 * topics and writers it made. active_gathrel_services holds heap records
 * owned by the list.
 *
 * Lifecycle: _new → _initialize (participant QoS, participant, built-in
 * participant reader listener, writer entities) → _enable → _finalize
 * (publisher entities of event, periodic, logging; the participant; the
 * list). */
#include "monitoring/entities/LibraryEntities.h"

#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/entities/EntitiesHelper.h"
#include "monitoring/entities/LibraryEntities_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace zeph::monitoring::detail {

namespace {

#define LE_LOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_ENTITIES, (METHOD), (TMPL), __VA_ARGS__)
// Shorthand for the error level, which most steps here use; warnings call LE_LOG directly.
#define LE_ERROR(METHOD, TMPL, ...) LE_LOG(ORX_LOG_BIT_ERROR, (METHOD), (TMPL), __VA_ARGS__)

// Method names for log lines. The static helpers below log under the public function they serve,
// so a helper called from a different entry point would need a different name.
const char *const INITIALIZE = "ORX_MonitoringLibraryEntities_initialize";
const char *const INITIALIZE_W_PARTICIPANT = "ORX_MonitoringLibraryEntities_initialize_w_participant";
// Two channel bits in one mask. It is tested with & and added with |, which leaves the other
// enabled channels as they are.
const uint32_t SERVICE_REQUEST_CHANNELS =
    DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER | DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER;

/* One monitoring topic's entities in the record and its writer QoS in the
 * property. */
struct TopicSlot {
    // Names the topic for the writer QoS rules and for topic creation, and appears in most failure
    // texts.
    const char *topicName;
    const char *typeName;
    const char *qosName; /* the finalize failure text */
    // Pointers to members, not to objects: combined with a record as e->*slot.publisher they reach
    // that record's field. This lets one constant table and one loop serve all three topics of any
    // record.
    DDS_Publisher *ORX_MonitoringLibraryEntities::*publisher;
    DDS_Topic *ORX_MonitoringLibraryEntities::*topic;
    DDS_DataWriter *ORX_MonitoringLibraryEntities::*writer;
    // May return null, which makes MonitoringEntitiesHelper_getMonitoringWriterQos take the
    // built-in profile instead.
    DDS_DataWriterQos *(*configuredQos)(const ORX_MonitoringProperty_t *property);
};
/* In the order the writers are created, finalized and listed by kind. */
const TopicSlot TOPIC_SLOTS[3] = {
    {DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME, "Monitoring event DataWriter QoS",
     &ORX_MonitoringLibraryEntities::event_publisher, &ORX_MonitoringLibraryEntities::event_topic,
     &ORX_MonitoringLibraryEntities::event_writer,
     [](const ORX_MonitoringProperty_t *p) { return p->event.writer_qos; }},
    {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME, "Monitoring periodic DataWriter QoS",
     &ORX_MonitoringLibraryEntities::periodic_publisher, &ORX_MonitoringLibraryEntities::periodic_topic,
     &ORX_MonitoringLibraryEntities::periodic_writer,
     [](const ORX_MonitoringProperty_t *p) { return p->periodic.writer_qos; }},
    {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME, "Monitoring logging DataWriter QoS",
     &ORX_MonitoringLibraryEntities::logging_publisher, &ORX_MonitoringLibraryEntities::logging_topic,
     &ORX_MonitoringLibraryEntities::logging_writer,
     [](const ORX_MonitoringProperty_t *p) { return p->logging.writer_qos; }},
};

/* ---- The active collecting services ------------------------------------------ */

const char *propertyValue(const DDS_ParticipantBuiltinTopicData *data, const char *name)
{
    // The value points into the sample's own property list, so it may be used only while the
    // sample is on loan. Null means the participant did not announce the property.
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(&data->property, name);
    return p != nullptr ? p->value : nullptr;
}

/* The announced process id; -1 when absent or not a whole number in range. */
int32_t processIdOf(const DDS_ParticipantBuiltinTopicData *data)
{
    const char *text = propertyValue(data, ORX_MONITORING_PROCESS_ID_PROPERTY);
    // An empty text has to be caught here: strtol would convert nothing and stop at the
    // terminator, and the check below would then accept it as 0.
    if (text == nullptr || *text == '\0') return -1;
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    // *end must be the terminator, so trailing characters reject the whole text. "1234" gives
    // 1234, "12ab" stops at 'a' and gives -1, and "-5" is parsed in full but gives -1 because it
    // is negative.
    if (*end != '\0' || value < 0 || value > INT32_MAX) return -1;
    return (int32_t)value;
}

/* ---- Creation steps ---------------------------------------------------------------- */

/* The dedicated participant's QoS into qos (initialized): the property's or
 * the profile's, marked as the library's own, with the service-request
 * channel on, the autopurge delay zero and the collecting services'
 * initial peers. */
bool participantQos(DDS_DomainParticipantQos *qos, DDS_DomainParticipantFactory *factory,
                    const ORX_MonitoringProperty_t *property)
{
    // The caller's QoS is copied, so the changes made below stay in the local record and do not
    // reach the property.
    if (property->participant_qos != nullptr) {
        if (DDS_DomainParticipantQos_copy(qos, property->participant_qos) != DDS_RETCODE_OK) {
            LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Monitoring event DDS_DomainParticipantQos");
            return false;
        }
    } else if (DDS_DomainParticipantFactory_get_participant_qos_from_profile(
                   factory, qos, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Monitoring Participant '%s:%s' QoS", DDS_BUILTIN_QOS_LIB,
                 DDS_PROFILE_GENERIC_MONITORING2);
        return false;
    }
    // Set after the copy or the profile lookup, which would otherwise overwrite it. The same holds
    // for each adjustment below.
    qos->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    // True when neither of the two bits is set. The | adds them and keeps the channels that were
    // already enabled, and the warning tells the user that the configured QoS was changed.
    if ((qos->discovery_config.enabled_builtin_channels & SERVICE_REQUEST_CHANNELS) == 0) {
        qos->discovery_config.enabled_builtin_channels |= SERVICE_REQUEST_CHANNELS;
        LE_LOG(ORX_LOG_BIT_WARNING, INITIALIZE, ORX_LOG_ENABLE_TEMPLATE, "%s",
               "Built-in Service Request channel. It is required by the Monitoring Library");
    }
    // A reference into qos, so the assignment below changes the record itself.
    DDS_Duration_t &delay =
        qos->discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay;
    // Either part makes the delay non-zero: 0 s and 1 ns is still replaced by zero and warned
    // about.
    if (delay.sec != 0 || delay.nanosec != 0) {
        delay = DDS_Duration_t{0, 0u};
        LE_LOG(ORX_LOG_BIT_WARNING, INITIALIZE, ORX_LOG_ENABLE_TEMPLATE, "%s",
               "The autopurge_disposed_instances_delay for the Built-in Service Request channel is required to be 0 "
               "to avoid memory growth in the library");
    }
    // An empty list leaves the initial peers of the configured or profile QoS in force. A list
    // with entries replaces them; it is not appended to them.
    if (DDS_StringSeq_get_length(const_cast<DDS_StringSeq *>(&property->gathrel_initial_peers)) > 0 &&
        DDS_StringSeq_copy(&qos->discovery.initial_peers, &property->gathrel_initial_peers) == nullptr) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "gathrel_initial_peers");
        return false;
    }
    // Written last into the property policy, so that it is present whichever source the QoS came
    // from.
    if (DDS_PropertyQosPolicyHelper_assert_property(&qos->property, ORX_MONITORING_PARTICIPANT_PROPERTY, "true",
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s property", ORX_MONITORING_PARTICIPANT_PROPERTY);
        return false;
    }
    return true;
}

/* The built-in participant reader's listener. */
bool listenToParticipants(ORX_MonitoringLibraryEntities *e)
{
    // The built-in subscriber belongs to the participant, so it is looked up and not created, and
    // finalize has no separate deletion for it.
    DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(e->participant);
    if (builtin == nullptr) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Builtin Subscriber from Monitoring Participant");
        return false;
    }
    DDS_DataReader *reader = DDS_Subscriber_lookup_datareader(builtin, DDS_PARTICIPANT_TOPIC_NAME);
    if (reader == nullptr) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Builtin Participant DataReader from Monitoring Participant");
        return false;
    }
    // Carries e as the listener data, which comes back as the first argument of the callback. The
    // record must therefore stay at its address for as long as the participant exists. The struct
    // itself can be a local, since set_listener receives it just for the call.
    const DDS_DataReaderListener listener = {e, ORX_MonitoringLibraryEntities_onParticipantDataAvailable};
    // The mask limits the callback to data-available; other status changes of this reader do not
    // reach the library through it.
    if (DDS_DataReader_set_listener(reader, &listener, DDS_DATA_AVAILABLE_STATUS) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                 "Listener for Builtin Participant DataReader from Monitoring Participant");
        return false;
    }
    return true;
}

/* A given participant must have the service-request channel; a non-zero
 * autopurge delay is only warned about (its QoS is never changed). */
bool checkGivenParticipant(DDS_DomainParticipant *participant)
{
    // A local copy for inspection, finalized on every path below; that is why the failures set ok
    // instead of returning.
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    bool ok = DDS_DomainParticipant_get_qos(participant, &qos) == DDS_RETCODE_OK;
    if (!ok) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "DomainParticipant QoS");
    } else if ((qos.discovery_config.enabled_builtin_channels & SERVICE_REQUEST_CHANNELS) == 0) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, "%s",
                 "DomainParticipant Qos for the Monitoring Library DomainParticipant. The Built-in Service Request "
                 "channel needs to be enabled");
        ok = false;
    } else {
        // Not fatal, so ok stays true: a delay of 5 s, for example, gives one warning and the
        // writers are still created.
        const DDS_Duration_t &d =
            qos.discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay;
        if (d.sec != 0 || d.nanosec != 0) {
            LE_LOG(ORX_LOG_BIT_WARNING, INITIALIZE_W_PARTICIPANT, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, "%s",
                   "DomainParticipant Qos for the Monitoring Library DomainParticipant. The "
                   "autopurge_disposed_instances_delay for the Built-in Service Request channel needs to be set to 0 "
                   "to avoid memory growth in the library");
        }
    }
    DDS_DomainParticipantQos_finalize(&qos);
    return ok;
}

// Fills the QoS shared by the three publishers, from the property or else from the profile. given
// tells whether the participant belongs to the caller, which decides how the writers get enabled.
bool publisherQos(DDS_PublisherQos *qos, DDS_DomainParticipantFactory *factory,
                  const ORX_MonitoringProperty_t *property, bool given)
{
    if (property->publisher_qos != nullptr) {
        if (DDS_PublisherQos_copy(qos, property->publisher_qos) != DDS_RETCODE_OK) {
            LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Monitoring Publisher QoS");
            return false;
        }
    } else if (DDS_DomainParticipantFactory_get_publisher_qos_from_profile(
                   factory, qos, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Monitoring Publisher '%s:%s' QoS",
                 DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2);
        return false;
    }
    qos->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    // A caller's participant may already be enabled, and its writers would then start as soon as
    // they are created. Switching autoenable off holds them back until
    // ORX_MonitoringLibraryEntities_enable. The dedicated participant needs no such step, because
    // it is itself created disabled.
    if (given) qos->entity_factory.autoenable_created_entities = DDS_BOOLEAN_FALSE;
    return true;
}

/* One topic's writer QoS, publisher, topic and writer. */
bool createTopicEntities(ORX_MonitoringLibraryEntities *e, const TopicSlot &slot, DDS_DomainParticipantFactory *factory,
                         const DDS_PublisherQos *pubQos, DDS_DataWriterQos *writerQos,
                         const ORX_MonitoringProperty_t *property)
{
    // writerQos must be initialized already, and it stays the caller's to finalize whether this
    // succeeds or not.
    if (!MonitoringEntitiesHelper_getMonitoringWriterQos(writerQos, factory, slot.configuredQos(property),
                                                         slot.topicName)) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Monitoring %s DataWriter QoS",
                 slot.topicName);
        return false;
    }
    // The results go straight into the record's fields. On failure the helper has cleared this
    // slot's fields again, so the finalize that follows finds nothing here and deals with the
    // slots made earlier.
    if (!MonitoringEntitiesHelper_assertPublisherEntities(&(e->*slot.publisher), &(e->*slot.topic), &(e->*slot.writer),
                                                          e->participant, pubQos, writerQos, slot.topicName,
                                                          slot.typeName)) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring publisher entities for %s",
                 slot.topicName);
        return false;
    }
    return true;
}

} // namespace

void handleParticipantSample(ORX_MonitoringLibraryEntities *e, const DDS_ParticipantBuiltinTopicData *data,
                             const DDS_SampleInfo &info) noexcept
{
    // The instance handle is turned into the participant's GUID, the key under which the service
    // is added to the list and later removed from it.
    uint32_t guid[4];
    DDS_InstanceHandle_to_guid_words(&info.instance_handle, guid);
    // Checked before valid_data, because a sample that reports a disposed or writerless instance
    // usually carries no valid data. In the other order a service that left would stay in the
    // list.
    if ((info.instance_state & (DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE | DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE)) !=
        0) {
        (void)ORX_ActiveGathrelServiceInfoList_remove(&e->active_gathrel_services, guid);
        return;
    }
    // A live instance without data gives nothing to classify.
    if (!info.valid_data) return;
    if (data == nullptr) {
        LE_ERROR("ORX_MonitoringLibraryEntities_onParticipantDataAvailable", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Participant Builtin Topic Data");
        return;
    }
    // Host name and process id are optional: a service that announces neither is added with a null
    // host name and -1.
    if (data->service_kind == GATHREL_SERVICE_QOS) {
        (void)ORX_ActiveGathrelServiceInfoList_add(&e->active_gathrel_services, guid,
                                                   propertyValue(data, ORX_MONITORING_HOSTNAME_PROPERTY),
                                                   processIdOf(data));
        return;
    }
    /* A participant that is not a collecting service has nothing to do
     * with the monitoring participant: ignoring it keeps every
     * application's endpoints (and their traffic) away from it. A
     * subscriber of another DDS cannot announce the kind, so the property
     * may keep such participants. */
    if (e->keep_non_collecting_participants) return;
    // DDS offers no way to undo an ignore, so this runs only after the kind check and the keep
    // setting have both been passed. A failure is logged and otherwise has no effect here.
    if (DDS_DomainParticipant_ignore_participant(e->participant, &info.instance_handle) != DDS_RETCODE_OK) {
        LE_ERROR("ORX_MonitoringLibraryEntities_onParticipantDataAvailable", ORX_LOG_EMPTY_TEMPLATE, "%s",
                 "error ignoring participant");
    }
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringLibraryEntities *
ORX_MonitoringLibraryEntities_new(DDS_DomainParticipantFactory *factory,
                                  const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT
{
    ORX_MonitoringLibraryEntities *e = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&e, struct ORX_MonitoringLibraryEntities)) {
        LE_ERROR("ORX_MonitoringLibraryEntities_new", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                 "'struct ORX_MonitoringEntities' with size %u", (unsigned)sizeof(ORX_MonitoringLibraryEntities));
        return nullptr;
    }
    // The zeros matter: finalize can be called at any stage of a failed creation and takes a null
    // field to mean that nothing was made there.
    memset(e, 0, sizeof(*e));
    // Records that the participant will be the library's own, which makes finalize delete it and
    // enable act on the participant and not on each writer.
    e->participant_given = 0;
    if (!ORX_MonitoringLibraryEntities_initialize(e, factory, property)) {
        LE_ERROR("ORX_MonitoringLibraryEntities_new", ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                 "Monitoring entities");
        ORXOsapiHeap_freeStructure(e);
        return nullptr;
    }
    return e;
}

int32_t ORX_MonitoringLibraryEntities_initialize(struct ORX_MonitoringLibraryEntities *e,
                                                 DDS_DomainParticipantFactory *factory,
                                                 const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT
{
    if (e == nullptr || factory == nullptr || property == nullptr) return 0;
    // Stored before the listener is installed, since the callback reads it for each participant
    // that is not a collecting service. The value is normalized to 1 or 0.
    e->keep_non_collecting_participants = property->keep_non_collecting_participants ? 1 : 0;
    // Also has to be ready before the listener exists, because the callback adds to this list and
    // removes from it.
    if (!ORX_ActiveGathrelServiceInfoList_initialize(&e->active_gathrel_services)) return 0;
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    bool ok = participantQos(&qos, factory, property);
    if (ok) {
        // Created disabled, so the listener and all writers are in place before the participant
        // starts to communicate. Nothing is announced until ORX_MonitoringLibraryEntities_enable.
        e->participant =
            DDS_DomainParticipantFactory_create_participant_disabled(factory, property->domain_id, &qos, nullptr, 0);
        if (e->participant == nullptr) {
            LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring Participant");
            ok = false;
        }
    }
    // The short circuit skips this and the next step once something has failed, so neither sees a
    // null participant.
    ok = ok && listenToParticipants(e);
    // Shares the writer creation with ORX_MonitoringWriterEntities_new. participant_given is 0
    // here, so the check of a given participant is skipped.
    if (ok && !ORX_MonitoringLibraryEntities_initialize_w_participant(e, e->participant, property)) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Monitoring Writer Entities");
        ok = false;
    }
    // Handles each stage of failure. Without a participant just the list is released; after a
    // listener failure the participant is deleted too. If the writer step failed, it has run
    // finalize itself, and when that succeeded the participant field is already null.
    if (!ok) (void)ORX_MonitoringLibraryEntities_finalize(e, factory);
    if (DDS_DomainParticipantQos_finalize(&qos) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Monitoring Participant QoS");
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t ORX_MonitoringLibraryEntities_initialize_w_participant(struct ORX_MonitoringLibraryEntities *e,
                                                               DDS_DomainParticipant *participant,
                                                               const ORX_MonitoringProperty_t *property) ORX_NOEXCEPT
{
    if (e == nullptr || participant == nullptr || property == nullptr) return 0;
    // Taken from the participant, so callers that bring their own participant do not have to pass
    // a factory.
    DDS_DomainParticipantFactory *factory = DDS_DomainParticipant_get_participant_factoryI(participant);
    /* The library's own participant is stored already, and its listener
     * thread reads the field from then on: written only when given. */
    if (e->participant != participant) e->participant = participant;
    const bool given = e->participant_given != 0;
    DDS_PublisherQos pubQos;
    DDS_PublisherQos_initialize(&pubQos);
    DDS_DataWriterQos writerQos[3];
    // All three are initialized before the first is used, because the loop at the end finalizes
    // all three even if creation stopped at the first topic.
    for (DDS_DataWriterQos &q : writerQos) DDS_DataWriterQos_initialize(&q);
    // The check runs first, so an unsuitable participant is turned down before any entity is
    // created in it.
    bool ok = (!given || checkGivenParticipant(participant)) && publisherQos(&pubQos, factory, property, given);
    // Stops at the first failure. If the periodic topic fails, for example, the logging topic is
    // not attempted and the event entities are removed by the finalize below.
    for (size_t i = 0; ok && i < 3; ++i) {
        ok = createTopicEntities(e, TOPIC_SLOTS[i], factory, &pubQos, &writerQos[i], property);
    }
    if (ok) {
        // Filled only when all three exist. The index follows the slot table: 0 is event, 1
        // periodic and 2 logging, so reordering the table would change which writer a kind
        // selects.
        for (size_t i = 0; i < 3; ++i) e->writers_by_kind[i] = e->*TOPIC_SLOTS[i].writer;
    } else {
        (void)ORX_MonitoringLibraryEntities_finalize(e, factory);
    }
    if (DDS_PublisherQos_finalize(&pubQos) != DDS_RETCODE_OK) {
        LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Monitoring Publisher QoS");
        ok = false;
    }
    // The writers have been created by now, so the QoS records are released on success as well as
    // on failure.
    for (size_t i = 0; i < 3; ++i) {
        if (DDS_DataWriterQos_finalize(&writerQos[i]) != DDS_RETCODE_OK) {
            LE_ERROR(INITIALIZE_W_PARTICIPANT, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", TOPIC_SLOTS[i].qosName);
            ok = false;
        }
    }
    return ok ? 1 : 0;
}

int32_t ORX_MonitoringLibraryEntities_enable(struct ORX_MonitoringLibraryEntities *e) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_MonitoringLibraryEntities_enable";
    if (e == nullptr || e->participant == nullptr) return 0;
    // Enabling the dedicated participant is a single call: with its factory policy set to
    // autoenable, DDS enables the entities it contains along with it.
    if (!e->participant_given) {
        if (DDS_Entity_enable(DDS_DomainParticipant_as_entity(e->participant)) != DDS_RETCODE_OK) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", "Monitoring Library DomainParticipant");
            return 0;
        }
        return 1;
    }
    // With a given participant the publishers were created with autoenable off, so each writer is
    // enabled by hand. The order is event, logging, periodic, which differs from the slot table
    // and puts periodic last.
    const struct {
        DDS_DataWriter *writer;
        const char *text;
    } order[3] = {{e->event_writer, "Monitoring Library event DataWriter"},
                  {e->logging_writer, "Monitoring Library logging DataWriter"},
                  {e->periodic_writer, "Monitoring Library periodic DataWriter"}};
    for (const auto &w : order) {
        // Stops at the first failure; writers enabled before it stay enabled.
        if (DDS_Entity_enable(DDS_DataWriter_as_entity(w.writer)) != DDS_RETCODE_OK) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", w.text);
            return 0;
        }
    }
    return 1;
}

// Tears down in the reverse of the dependencies: writers, publishers and topics, then the
// participant if it is the library's own, then the list. It stops at the first deletion that fails
// and returns 0, keeping the participant pointer. A null record counts as success. factory is used
// only to delete an own participant.
int32_t ORX_MonitoringLibraryEntities_finalize(struct ORX_MonitoringLibraryEntities *e,
                                               DDS_DomainParticipantFactory *factory) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_MonitoringLibraryEntities_finalize";
    if (e == nullptr) return 1;
    if (e->participant == nullptr) {
        /* Nothing of DDS was made (or it is gone): only the list remains. */
        ORX_ActiveGathrelServiceInfoList_finalize(&e->active_gathrel_services);
        return 1;
    }
    // Also runs on a partly built record: a slot that was never filled has a null publisher and
    // topic, which the helper accepts as success.
    for (const TopicSlot &slot : TOPIC_SLOTS) {
        if (!MonitoringEntitiesHelper_deletePublisherEntities(e->*slot.publisher, e->*slot.topic, e->participant)) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Monitoring Library entities for %s", slot.topicName);
            return 0;
        }
        // Cleared as soon as the slot's entities are gone, so that a later finalize, after a
        // failure further on, does not delete them again.
        e->*slot.publisher = nullptr;
        e->*slot.topic = nullptr;
        e->*slot.writer = nullptr;
    }
    // These are copies of the writer pointers cleared above, and would otherwise refer to deleted
    // writers.
    memset(e->writers_by_kind, 0, sizeof(e->writers_by_kind));
    // A given participant belongs to the caller and is left running; just the pointer to it is
    // dropped below. The own one can be deleted only now, because DDS refuses to delete a
    // participant that still contains entities.
    if (!e->participant_given) {
        if (DDS_DomainParticipantFactory_delete_participant(factory, e->participant) != DDS_RETCODE_OK) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Monitoring Participant");
            return 0;
        }
    }
    // Makes a further finalize take the short path at the top, where DDS is not touched again.
    e->participant = nullptr;
    // Comes after the participant, since the listener of an own participant uses this list for as
    // long as that participant exists.
    ORX_ActiveGathrelServiceInfoList_finalize(&e->active_gathrel_services);
    return 1;
}

void ORX_MonitoringLibraryEntities_onParticipantDataAvailable(void *entities, DDS_DataReader *reader) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_MonitoringLibraryEntities_onParticipantDataAvailable";
    auto *e = static_cast<ORX_MonitoringLibraryEntities *>(entities);
    if (e == nullptr || reader == nullptr) return;
    // Starts empty, so take lends its own buffers instead of copying into ours. That loan has to
    // be returned below.
    DDS_ParticipantBuiltinTopicDataSeq samples = {nullptr, 0};
    DDS_SampleInfoSeq infos;
    DDS_SampleInfoSeq_initialize(&infos);
    // Takes everything not yet read in one call. The samples leave the reader, so the next
    // callback sees just newer ones. Any instance state is accepted, because departures are needed
    // as well as arrivals.
    const DDS_ReturnCode_t rc = DDS_ParticipantBuiltinTopicDataDataReader_take(
        reader, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
        DDS_ANY_INSTANCE_STATE);
    if (rc != DDS_RETCODE_OK) {
        // No data is a normal outcome and is not logged. On either path there is no loan to
        // return, so just the info sequence is released.
        if (rc != DDS_RETCODE_NO_DATA) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Participant Builtin Topic Data");
        }
        DDS_SampleInfoSeq_finalize(&infos);
        return;
    }
    // Samples and infos run in parallel: entry i of one describes entry i of the other.
    for (int32_t i = 0; i < samples.length; ++i) {
        const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        // Without its info a sample can be neither identified nor classified, so it is skipped and
        // the rest are still handled.
        if (info == nullptr) {
            LE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "SampleInfo for Participant Builtin Topic Data");
            continue;
        }
        handleParticipantSample(e, samples.loaned[i], *info);
    }
    // Must follow the loop, because property values and sample data point into the loaned buffers.
    // It also comes before the info sequence is finalized, as that sequence is part of the loan.
    if (DDS_ParticipantBuiltinTopicDataDataReader_return_loan(reader, &samples, &infos) != DDS_RETCODE_OK) {
        LE_ERROR(METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s", "error returning loan");
    }
    DDS_SampleInfoSeq_finalize(&infos);
}

// Takes the mutex of the service list. On 1 the caller holds it and has to call
// ORX_MonitoringLibraryEntities_unlockServices; on 0 it was not taken and must not be given back.
// A record made by ORX_MonitoringWriterEntities_new has no mutex, so the result for it is 0.
int32_t ORX_MonitoringLibraryEntities_lockServices(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT
{
    if (entities == nullptr || entities->active_gathrel_services.mutex == nullptr) return 0;
    return ORXOsapiSemaphore_take(entities->active_gathrel_services.mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK
               ? 1
               : 0;
}

int32_t ORX_MonitoringLibraryEntities_unlockServices(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT
{
    // The same tests as in the lock, so a record that could not be locked is turned down here too
    // and no null semaphore is given.
    if (entities == nullptr || entities->active_gathrel_services.mutex == nullptr) return 0;
    return ORXOsapiSemaphore_give(entities->active_gathrel_services.mutex) == ORX_OSAPI_SEMAPHORE_STATUS_OK ? 1 : 0;
}

/* ---- On a participant the caller has ------------------------------------------------ */

struct ORX_MonitoringLibraryEntities *
ORX_MonitoringWriterEntities_new(DDS_DomainParticipant *participant,
                                 const ORX_MonitoringWriterEntitiesProperty_t *property) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_MonitoringWriterEntities_new";
    // The writer creation reads an ORX_MonitoringProperty_t, so the four QoS pointers of the
    // smaller property are moved into a local one. With a null property, local keeps what its
    // initializer set.
    ORX_MonitoringProperty_t local;
    ORX_MonitoringProperty_t_initialize(&local);
    if (property != nullptr) {
        local.publisher_qos = property->publisher_qos;
        local.event.writer_qos = property->event_writer_qos;
        local.periodic.writer_qos = property->periodic_writer_qos;
        local.logging.writer_qos = property->logging_writer_qos;
    }
    ORX_MonitoringLibraryEntities *e = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&e, struct ORX_MonitoringLibraryEntities)) {
        LE_ERROR("ORX_MonitoringLibraryEntities_new_w_participant", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                 "'struct ORX_MonitoringEntities' with size %u", (unsigned)sizeof(ORX_MonitoringLibraryEntities));
    } else {
        memset(e, 0, sizeof(*e));
        // The full list initialization is not run here, because no listener is installed and
        // nothing is collected. The list head is still set up, since finalize passes the list to
        // its finalizer in this mode too.
        VRAKInlineList_init(&e->active_gathrel_services.list);
        // Must be set before the call below, which reads it to check the participant, to switch
        // autoenable off, and on failure to leave the caller's participant alone.
        e->participant_given = 1;
        if (!ORX_MonitoringLibraryEntities_initialize_w_participant(e, participant, &local)) {
            LE_ERROR("ORX_MonitoringLibraryEntities_new_w_participant", ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                     "Monitoring entities");
            ORXOsapiHeap_freeStructure(e);
            e = nullptr;
        }
    }
    if (e == nullptr) LE_ERROR(METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring Writer entities");
    ORX_MonitoringProperty_t_finalize_ex(&local);
    return e;
}

int32_t ORX_MonitoringWriterEntities_enable(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT
{
    // The record carries participant_given 1, so this enables the three writers one by one and
    // does not touch the caller's participant.
    return ORX_MonitoringLibraryEntities_enable(entities);
}

void ORX_MonitoringWriterEntities_delete(struct ORX_MonitoringLibraryEntities *entities) ORX_NOEXCEPT
{
    if (entities == nullptr) return;
    // Read before finalize, which clears the participant field.
    DDS_DomainParticipantFactory *factory = DDS_DomainParticipant_get_participant_factoryI(entities->participant);
    // The record is freed only when finalize reports success. After a failed deletion it is kept,
    // because it still refers to entities that exist.
    if (ORX_MonitoringLibraryEntities_finalize(entities, factory)) ORXOsapiHeap_freeStructure(entities);
}

void ORX_MonitoringWriterEntitiesProperty_t_finalize(ORX_MonitoringWriterEntitiesProperty_t *property) ORX_NOEXCEPT
{
    // The pointers are dropped, not freed: the QoS records they refer to stay with whoever created
    // them.
    if (property == nullptr) return;
    property->publisher_qos = nullptr;
    property->event_writer_qos = nullptr;
    property->periodic_writer_qos = nullptr;
    property->logging_writer_qos = nullptr;
}

ORX_EXTERN_C_END
