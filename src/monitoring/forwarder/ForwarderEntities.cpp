/* The forwarder's DDS entities (Forwarder_impl.h): its participant, and per
 * monitoring topic the topic, the reader that matches the applications'
 * writers and the isolated cache reader the collecting service reads.
 *
 * Records: the entities record owns what it creates; a supplied
 * participant is the caller's. The cache readers are made before the
 * readers, so that a listener of a reader always finds its cache reader.
 *
 * Threads: creation and deletion on the collecting service's thread; the
 * feeding operations on zephc's listener threads, relying on the zephc
 * reader operations' own locking. */
#include <string.h>

#include <memory>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/forwarder/Forwarder_impl.h"
#include "zephc/Zephc.h"

// Builds, feeds and tears down the DDS entities through which monitoring samples reach the
// collecting service. Each topic is described by a constant TopicKind whose member pointers say
// where its topic, reader and cache reader lie in the shared entities record, so one set of
// helpers serves Event, Periodic and Logging. Initialization fills the record and undoes itself
// through finalization if a step fails. At run time the reader listeners pass their own reader to
// the feeding functions, which look up its kind, find the cache reader beside it and add the
// sample or change that writer's queue. Initialization must come first, and nothing may use the
// readers after finalization.
#define ENTITIES_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_ENTITIES, METHOD,                    \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

using Entities = ORX_MonitoringForwarderEntitiesImpl;
using Listener = ORX_MonitoringForwarderReaderListener;
using DataAvailableSlot = void (*)(void *, DDS_DataReader *);

::zephc::Reader *readerOf(DDS_DataReader *r) { return reinterpret_cast<::zephc::Reader *>(r); }

/* One monitoring topic: its names, its type registration and where its
 * entities go in the record. */
struct TopicKind {
    // Used for the topic lookup, for creation and in log messages.
    const char *topicName;
    // Must be the same name for registration and for topic creation, so both read it from here.
    const char *typeName;
    // Run only when the participant has no topic of this name yet.
    DDS_ReturnCode_t (*registerType)(DDS_DomainParticipant *, const char *);
    ::zephc::Topic *Entities::*topic;
    // The member that kindOf compares with; it identifies the topic in the listener calls.
    DDS_DataReader *Entities::*reader;
    // Where samples taken from the reader above are added. It is null if this kind was never set
    // up.
    DDS_DataReader *Entities::*cache;
    // Points to a member of the listener record, so the callback itself is picked only when the
    // reader is created.
    DataAvailableSlot Listener::*onData;
};

// The initializers follow the field order of TopicKind. The reader and cache members have the same
// type, so swapping them would compile and send samples to the wrong side.
const TopicKind kEvent = {DDS_MONITORING_EVENT_TOPIC_NAME,
                          DDS_MONITORING_EVENT_TYPE_NAME,
                          DDS_Monitoring_EventTypeSupport_register_type,
                          &Entities::event_topic,
                          &Entities::event_reader,
                          &Entities::event_cache_reader,
                          &Listener::on_event_data_available};
const TopicKind kPeriodic = {DDS_MONITORING_PERIODIC_TOPIC_NAME,
                             DDS_MONITORING_PERIODIC_TYPE_NAME,
                             DDS_Monitoring_PeriodicTypeSupport_register_type,
                             &Entities::periodic_topic,
                             &Entities::periodic_reader,
                             &Entities::periodic_cache_reader,
                             &Listener::on_periodic_data_available};
// Its entities exist only if logging is enabled. Otherwise its members in the record stay null,
// which the lookup and deletion helpers allow for.
const TopicKind kLogging = {DDS_MONITORING_LOGGING_TOPIC_NAME,
                            DDS_MONITORING_LOGGING_TYPE_NAME,
                            DDS_Monitoring_LoggingTypeSupport_register_type,
                            &Entities::logging_topic,
                            &Entities::logging_reader,
                            &Entities::logging_cache_reader,
                            &Listener::on_logging_data_available};

/* The monitoring reader QoS: every sample of every writer is kept until
 * the collecting service takes it. */
::zephc::EndpointQos monitoringReaderQos(const void *given)
{
    // A given QoS replaces the defaults as a whole; the settings below are not forced on it. The
    // pointer is untyped, so it must really point to a zephc EndpointQos.
    if (given != nullptr) return *static_cast<const ::zephc::EndpointQos *>(given);
    ::zephc::EndpointQos qos;
    // Reliable delivery and keep-all history work together: the first has lost samples sent again,
    // the second keeps unread ones from being replaced by newer ones.
    qos.reliability = ::zephc::Reliability::Reliable;
    qos.history = ::zephc::HistoryKind::KeepAll;
    return qos;
}

::zephc::Topic *topicFor(::zephc::Participant *p, const TopicKind &kind)
{
    ::zephc::TopicDescription existing = p->lookupTopicDescription(kind.topicName);
    // Reuses a topic that the participant already has, in which case no type is registered.
    if (existing.topic != nullptr) return existing.topic;
    /* A supplied participant may hold the type already: the topic then
     * takes the registered one. */
    (void)kind.registerType(DDS_DomainParticipant_of(p), kind.typeName);
    // May return null, which assertTopicEntities handles together with its other creation
    // failures.
    return p->createTopic(kind.topicName, kind.typeName);
}

/* Topic, cache reader, then reader. */
bool assertTopicEntities(Entities *e, const TopicKind &kind, const void *readerQos, const Listener &listener)
{
    static const char *const METHOD = "ORX_MonitoringForwarderEntities_initialize";
    ::zephc::Participant *p = e->participant;
    ::zephc::Topic *topic = topicFor(p, kind);
    // Used for both readers, so the cache reader keeps samples under the same policies as the
    // reader that feeds it.
    const ::zephc::EndpointQos qos = monitoringReaderQos(readerQos);
    ::zephc::EndpointQos cacheQos = qos;
    // Added to the copy only. The reader made from qos must stay without it, since it is the one
    // that matches the applications' writers.
    cacheQos.properties.push_back(::zephc::Property{"dds.data_reader.is_isolated", "true"});
    ::zephc::Reader *cache = topic != nullptr ? p->createReader(topic, cacheQos) : nullptr;
    ::zephc::Reader *reader = nullptr;
    // A null topic also leaves cache null, so a failure of topic, cache reader or reader ends in
    // the single test of reader below.
    if (cache != nullptr) {
        // Stored at once, so that finalization finds and deletes the cache reader even if creating
        // the reader fails.
        e->*kind.cache = DDS_DataReader_of(cache);
        const DataAvailableSlot onData = listener.*kind.onData;
        // The callbacks outlive this call while listener is only a reference, so they capture a
        // copy. The listener_data pointer inside is copied as a pointer, and its target must live
        // until the readers are deleted.
        const Listener copy = listener;
        reader = p->createReader(
            topic, qos, [copy, onData](::zephc::Reader &r) { onData(copy.listener_data, DDS_DataReader_of(&r)); },
            [copy](::zephc::Reader &r, const ::zephc::SubscriptionMatchedStatus &s) {
                // Translates the zephc status into the forwarder's own structure. It lives on the
                // stack, so the handler may use it only during the call.
                ORX_MonitoringForwarderSubscriptionMatchedStatus status;
                status.total_count = s.totalCount;
                status.total_count_change = s.totalCountChange;
                status.current_count = s.currentCount;
                // The handler acts on the sign of this value: below zero the writer's queue is
                // deleted, above zero it is created, and at zero neither happens.
                status.current_count_change = s.currentCountChange;
                status.last_publication_handle = DDS_HANDLE_NIL;
                // Copies the 16 bytes that identify the writer. The handlers later take the first
                // 12 of them to form the GUID of the writer's participant.
                memcpy(status.last_publication_handle.keyHash, s.lastPublicationHandle, 16);
                // DDS_HANDLE_NIL left the handle marked as invalid, so it has to be marked valid
                // once the key is filled in.
                status.last_publication_handle.isValid = 1;
                copy.on_subscription_matched(copy.listener_data, DDS_DataReader_of(&r), &status);
            });
    }
    // Stored before the failure test, so a topic whose readers could not be made is still cleaned
    // up by finalization.
    e->*kind.topic = topic;
    if (reader == nullptr) {
        ENTITIES_LOG(ERROR, METHOD, FAILED_TO_CREATE, "Monitoring Forwarder entities for %s\n", kind.topicName);
        return false;
    }
    e->*kind.reader = DDS_DataReader_of(reader);
    return true;
}

/* The forwarder's own participant: the options given, with what the
 * forwarder needs forced on them. */
::zephc::Participant *createParticipant(const ORX_MonitoringForwarderProperty_t *property)
{
    static const char *const METHOD = "ORX_MonitoringForwarderEntities_initialize";
    ::zephc::ParticipantOptions options;
    if (property->participant_qos != nullptr) {
        // Copies the caller's options, so the changes below do not reach them.
        options = *static_cast<const ::zephc::ParticipantOptions *>(property->participant_qos);
    }
    // The domain in the property wins over one set in the given options.
    options.domainId = property->domain_id;
    if (!options.serviceRequestChannel) {
        ENTITIES_LOG(WARNING, METHOD, ENABLE, "%s",
                     "Built-in Service Request channel. It is required by the Monitoring Forwarder");
        // Forced on even if the given options turned it off; the warning tells the user that their
        // setting was overridden.
        options.serviceRequestChannel = true;
    }
    options.serviceKind = ::zephc::SERVICE_KIND_COLLECTING;
    /* The listeners of a reader feed the cache readers with the reader's
     * area held: areas of one level are entered together only when they
     * are one, the participant's. */
    options.sharedGroupAreas = true;
    std::unique_ptr<::zephc::Participant> p = ::zephc::Participant::create(options);
    if (p == nullptr) {
        ENTITIES_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Monitoring Forwarder Participant\n");
        return nullptr;
    }
    // Ownership passes to the entities record as a raw pointer, and forwarderEntitiesFinalize
    // deletes it.
    return p.release();
}

// Works on a partly built kind as well, since each member is tested before use. Needs
// e->participant to be still present.
void deleteTopicEntities(Entities *e, const TopicKind &kind)
{
    ::zephc::Participant *p = e->participant;
    // The reader goes before the cache reader because its listener feeds the cache.
    if (e->*kind.reader != nullptr) (void)p->deleteReader(readerOf(e->*kind.reader));
    if (e->*kind.cache != nullptr) (void)p->deleteReader(readerOf(e->*kind.cache));
    // Cleared so that kindOf no longer matches a deleted reader and a second call finds nothing to
    // delete.
    e->*kind.reader = nullptr;
    e->*kind.cache = nullptr;
    /* A supplied participant's other users may share the topic. */
    if (e->*kind.topic != nullptr) (void)p->deleteTopic(e->*kind.topic);
    e->*kind.topic = nullptr;
}

// Maps a reader to its kind by comparing pointers with the record. Cache readers are not matched,
// so passing one gives null.
const TopicKind *kindOf(Entities *e, DDS_DataReader *reader)
{
    // Needed because a disabled topic has a null reader in the record: with logging off, a null
    // argument would otherwise match kLogging.
    if (reader == nullptr) return nullptr;
    if (reader == e->event_reader) return &kEvent;
    if (reader == e->periodic_reader) return &kPeriodic;
    if (reader == e->logging_reader) return &kLogging;
    return nullptr;
}

} // namespace

// Returns true only when all requested topics are complete. On failure the record holds no
// entities, and a participant supplied by the caller is left alive.
bool forwarderEntitiesInitialize(Entities *e, ::zephc::Participant *participant,
                                 const ORX_MonitoringForwarderProperty_t *property, const Listener *listener) noexcept
{
    // Finalization and the lookups take null to mean not created, so the record must start at
    // zero. Calling this on a record still in use would lose its pointers.
    memset(e, 0, sizeof(*e));
    // Remembers who owns the participant; finalization decides by this flag whether to delete it.
    e->participant_supplied = participant != nullptr ? 1 : 0;
    e->participant = participant != nullptr ? participant : createParticipant(property);
    // Nothing has been created at this point, so there is nothing to undo.
    if (e->participant == nullptr) return false;
    bool ok = assertTopicEntities(e, kEvent, property->event_reader_qos, *listener);
    // The first failure stops the chain. If Event fails, neither Logging nor Periodic is
    // attempted.
    if (ok && property->enable_logging) ok = assertTopicEntities(e, kLogging, property->logging_reader_qos, *listener);
    if (ok) ok = assertTopicEntities(e, kPeriodic, property->periodic_reader_qos, *listener);
    // Removes whatever the completed steps and the failed one stored in the record.
    if (!ok) (void)forwarderEntitiesFinalize(e);
    return ok;
}

// Deletes the topic entities first, because that needs the participant, and then the participant
// if the forwarder made it.
bool forwarderEntitiesFinalize(Entities *e) noexcept
{
    // Makes a repeated call harmless, and also one after a failed initialization, since the
    // participant is then null.
    if (e->participant == nullptr) return true;
    deleteTopicEntities(e, kEvent);
    deleteTopicEntities(e, kPeriodic);
    deleteTopicEntities(e, kLogging);
    // A supplied participant belongs to the caller and survives.
    if (!e->participant_supplied) delete e->participant;
    e->participant = nullptr;
    return true;
}

// Never returns null, so the result can go straight into a log format even for a reader that is
// not in the record.
const char *forwarderTopicNameOf(Entities *e, DDS_DataReader *reader) noexcept
{
    const TopicKind *kind = kindOf(e, reader);
    return kind != nullptr ? kind->topicName : "unknown";
}

// Logs the miss itself, so its callers only return false. A null result means that the reader is
// unknown or that its kind has no cache reader.
DDS_DataReader *forwarderCacheReaderOf(Entities *e, DDS_DataReader *reader) noexcept
{
    const TopicKind *kind = kindOf(e, reader);
    DDS_DataReader *cache = kind != nullptr ? e->*kind->cache : nullptr;
    if (cache == nullptr) {
        ENTITIES_LOG(ERROR, "ORX_MonitoringForwarderEntities_getCacheReader", FAILED_TO_GET,
                     "Monitoring Forwarder cache reader for %s\n", forwarderTopicNameOf(e, reader));
    }
    return cache;
}

// Repeats one taken sample in the cache reader as data, unregister or dispose, under the writer
// that sent it. A false result makes forwardAll drop the rest of its batch.
bool forwarderAddSampleToCacheReader(Entities *e, DDS_DataReader *reader, const void *sample,
                                     const DDS_SampleInfo *info) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderEntities_addSampleToCacheReader";
    DDS_DataReader *cache = forwarderCacheReaderOf(e, reader);
    if (cache == nullptr || info == nullptr) return false;
    DDS_GUID_t writer;
    // The queue is chosen by the original writer's GUID, taken from the same kind of handle that
    // the matching callback used to create it.
    DDS_GUID_from_instance_handle(&writer, &info->publication_handle);
    // Carries the write parameters held in the sample's info over to the cache reader, for data
    // and for state changes alike.
    const DDS_WriteParams_t params = DDS_WriteParams_from_sample_info(info);
    const char *topic = forwarderTopicNameOf(e, reader);
    // Without valid data there is no content to pass on, so the two branches below give the cache
    // reader only the writer and the parameters.
    if (info->valid_data) {
        if (DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(cache, sample, &writer, &params) !=
            DDS_RETCODE_OK) {
            ENTITIES_LOG(ERROR, METHOD, FAILED_TO_ADD, "Sample to the cache reader of %s\n", topic);
            return false;
        }
    } else if (info->instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) {
        if (DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(cache, &writer, &params) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ERROR, METHOD, FAILED_TO_ADD, "Unregister to the cache reader of %s\n", topic);
            return false;
        }
    } else if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
        if (DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(cache, &writer, &params) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ERROR, METHOD, FAILED_TO_ADD, "Dispose to the cache reader of %s\n", topic);
            return false;
        }
    }
    // Also reached for a sample without valid data in any other instance state. Such an alive
    // instance adds nothing and still counts as success, so the batch goes on.
    return true;
}

// Creates the writer's queue in the cache reader. The result is false only if no cache reader was
// found; a refused queue is logged and still gives true.
bool forwarderAssertWriterToCacheReader(Entities *e, DDS_DataReader *reader,
                                        const DDS_InstanceHandle_t *publication) noexcept
{
    DDS_DataReader *cache = forwarderCacheReaderOf(e, reader);
    if (cache == nullptr) return false;
    DDS_GUID_t writer;
    DDS_GUID_from_instance_handle(&writer, publication);
    /* zephc gives no matched publication data: the queue is made with the
     * defaults (volatile, no lifespan, no name). */
    const DDS_ReturnCode_t rc =
        DDS_DataReader_assert_remote_writer_queue(cache, &writer, &DDS_REMOTE_WRITER_QUEUE_QOS_DEFAULT);
    if (rc != DDS_RETCODE_OK) {
        /* Tolerated: that writer's samples are refused by the cache reader. */
        ENTITIES_LOG(ERROR, "ORX_MonitoringForwarderEntities_assertWriterToCacheReader", FAILED_TO_ASSERT,
                     "Remote writer queue for %s with error %i\n", forwarderTopicNameOf(e, reader), (int)rc);
    }
    return true;
}

// Counterpart of the assert function, called once the writer has left. For an Event writer this
// must follow the registry's removal of its participant, whose deletion Events still use the
// queue.
bool forwarderDeleteWriterFromCacheReader(Entities *e, DDS_DataReader *reader,
                                          const DDS_InstanceHandle_t *publication) noexcept
{
    DDS_DataReader *cache = forwarderCacheReaderOf(e, reader);
    if (cache == nullptr) return false;
    DDS_GUID_t writer;
    DDS_GUID_from_instance_handle(&writer, publication);
    const DDS_ReturnCode_t rc = DDS_DataReader_delete_remote_writer_queue(cache, &writer);
    // PRECONDITION_NOT_MET counts as success here: it is neither logged nor returned as a failure,
    // so the matching handler reports nothing either.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_PRECONDITION_NOT_MET) {
        ENTITIES_LOG(ERROR, "ORX_MonitoringForwarderEntities_deleteWriterFromCacheReader", FAILED_TO_DELETE,
                     "Remote writer queue for %s with error %d\n", forwarderTopicNameOf(e, reader), (int)rc);
        return false;
    }
    return true;
}

} // namespace zeph::monitoring::detail
