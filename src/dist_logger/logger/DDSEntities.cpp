/* The distributed logger's DDS entities (DDSEntities.h).
 *
 * Records: ORX_DL_DDSEntities owns what it created (participant, topics,
 * filtered topic, writers, reader, type registrations); the logger owns the
 * record. Creation runs as named steps over one context record, each step
 * printing its own failure; the exported create deletes what exists after
 * the first failure. A test probe can make the n-th step fail, so that
 * every failure path is walked (DDSEntities_impl.h).
 *
 * QoS: the profile's when the options name a library and profile that the
 * factory lists, else the defaults of the records (a zephc participant keeps
 * no default QoS of its own); then the logger's rules (getTopicQos and its
 * siblings below). */
#include "dist_logger/logger/DDSEntities.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities_impl.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "osapi/memory/Heap.h"
#include "zephc/Zephc.h"

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *ENTITIES_CREATE = "ORX_DL_DDSEntities_create";
constexpr const char *ENTITIES_DELETE = "ORX_DL_DDSEntities_deleteContainedEntities";
constexpr const char *DEFERRED_WRITE_PROPERTY = "dds.data_writer.enable_deferred_write";

::zephc::Participant *entitiesParticipant(const ORX_DL_DDSEntities *e)
{
    return DDS_DomainParticipant_participant(e->participant);
}
::zephc::Topic *entitiesTopic(void *t) { return static_cast<::zephc::Topic *>(t); }
::zephc::Writer *entitiesWriter(DDS_DataWriter *w) { return reinterpret_cast<::zephc::Writer *>(w); }
::zephc::Reader *entitiesReader(DDS_DataReader *r) { return reinterpret_cast<::zephc::Reader *>(r); }

/* One creation in progress. */
struct Build {
    ORX_DL_DDSEntities *e;
    ORX_DL_DistLogger *logger;
    const ORX_DL_Options *options;
    const CreateProbe *probe;
    int32_t step; /* steps passed so far */
    bool fromProfile;
};

/* True when the probe makes this step fail (it then counts as entityStepFailed). */
bool entityStepInjected(Build &b)
{
    ++b.step;
    return b.probe != nullptr && b.probe->failAtStep == b.step;
}

/* A step that fails prints its text and gives false. */
bool entityStepFailed(const char *text)
{
    printLevel(ORX_DL_LEVEL_ERROR, ENTITIES_CREATE, "%s", text);
    return false;
}

bool qosNameSet(const char *s) { return s != nullptr && s[0] != '\0'; }

/* ---- Topics ---- */

/* What differs between the four topics. */
struct TopicSpec {
    const char *name;
    const char *typeName;
    DDS_ReturnCode_t (*registerType)(DDS_DomainParticipant *, const char *) noexcept;
    DDS_ReturnCode_t (*unregisterType)(DDS_DomainParticipant *, const char *) noexcept;
    uint32_t typeBit;
    const char *registerFailure;
    const char *qosFailure;
    const char *createFailure;
    void *ORX_DL_DDSEntities::*topic;
    void *ORX_DL_DDSEntities::*created;
};

const TopicSpec LOG_TOPIC = {ORX_DL_LOG_TOPIC_NAME,
                             ORX_DL_LOG_MESSAGE_TYPE_NAME,
                             ORX_DL_LogMessageTypeSupport_register_type,
                             ORX_DL_LogMessageTypeSupport_unregister_type,
                             0x1u,
                             "Unable to register type for LogMessage",
                             "Unable to create QoS for LogMessage Topic",
                             "Unable to create logTopic",
                             &ORX_DL_DDSEntities::logTopic,
                             &ORX_DL_DDSEntities::createdLogTopic};
const TopicSpec STATE_TOPIC = {ORX_DL_STATE_TOPIC_NAME,
                               ORX_DL_ADMIN_STATE_TYPE_NAME,
                               ORX_DL_ADMIN_StateTypeSupport_register_type,
                               ORX_DL_ADMIN_StateTypeSupport_unregister_type,
                               0x2u,
                               "Unable to register State type",
                               "Unable to get QoS of State's Topic",
                               "Unable to create stateTopic",
                               &ORX_DL_DDSEntities::stateTopic,
                               &ORX_DL_DDSEntities::createdStateTopic};
const TopicSpec REQUEST_TOPIC = {ORX_DL_COMMAND_REQUEST_TOPIC_NAME,
                                 ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME,
                                 ORX_DL_ADMIN_CommandRequestTypeSupport_register_type,
                                 ORX_DL_ADMIN_CommandRequestTypeSupport_unregister_type,
                                 0x4u,
                                 "Unable to register CommandRequest type",
                                 "Unable to get QoS for CommandRequest's Topic",
                                 "Unable to create CommandRequest Topic",
                                 &ORX_DL_DDSEntities::commandRequestTopic,
                                 &ORX_DL_DDSEntities::createdCommandRequestTopic};
const TopicSpec RESPONSE_TOPIC = {ORX_DL_COMMAND_RESPONSE_TOPIC_NAME,
                                  ORX_DL_ADMIN_COMMAND_RESPONSE_TYPE_NAME,
                                  ORX_DL_ADMIN_CommandResponseTypeSupport_register_type,
                                  ORX_DL_ADMIN_CommandResponseTypeSupport_unregister_type,
                                  0x8u,
                                  "Unable to register CommandResponse Type",
                                  "Unable to get QoS for CommandResponse Topic",
                                  "Unable to create commandResponse Topic",
                                  &ORX_DL_DDSEntities::commandResponseTopic,
                                  &ORX_DL_DDSEntities::createdCommandResponseTopic};
const TopicSpec *const TOPICS[] = {&LOG_TOPIC, &STATE_TOPIC, &REQUEST_TOPIC, &RESPONSE_TOPIC};

/* The topic of that name in the participant, or one created with its type
 * registered here. A type the application registered already is used as it
 * is (its registration here fails, the topic's creation does not). */
bool topicStep(Build &b, const TopicSpec &spec)
{
    ORX_DL_DDSEntities *e = b.e;
    ::zephc::Participant *p = entitiesParticipant(e);
    if (entityStepInjected(b)) return entityStepFailed(spec.createFailure);
    ::zephc::TopicDescription found = p->lookupTopicDescription(spec.name);
    if (found.topic != nullptr) {
        e->*spec.topic = found.topic;
        return true;
    }
    if (spec.registerType(e->participant, spec.typeName) == DDS_RETCODE_OK) e->registeredTypes |= spec.typeBit;
    DDS_TopicQos qos;
    (void)DDS_TopicQos_initialize(&qos);
    const DDS_ReturnCode_t got = ORX_DL_DDSEntities_getTopicQos(e, &qos, spec.name);
    (void)DDS_TopicQos_finalize(&qos);
    if (got != DDS_RETCODE_OK) return entityStepFailed(spec.qosFailure);
    ::zephc::Topic *topic = p->createTopic(spec.name, spec.typeName);
    if (topic == nullptr) {
        return entityStepFailed((e->registeredTypes & spec.typeBit) != 0 ? spec.createFailure : spec.registerFailure);
    }
    e->*spec.topic = topic;
    e->*spec.created = topic;
    return true;
}

/* ---- Participant ---- */

bool participantStep(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    if (entityStepInjected(b)) return entityStepFailed("Unable to create Domain Participant");
    if (b.options->domainParticipant != nullptr) {
        e->participant = b.options->domainParticipant;
        e->ownsParticipant = 0;
        return true;
    }
    DDS_DomainParticipantQos qos;
    (void)DDS_DomainParticipantQos_initialize(&qos);
    const DDS_ReturnCode_t got = b.fromProfile ? DDS_DomainParticipantFactory_get_participant_qos_from_profile(
                                                     e->participantFactory, &qos, e->qosLibrary, e->qosProfile)
                                               : DDS_RETCODE_OK;
    if (got != DDS_RETCODE_OK) {
        (void)DDS_DomainParticipantQos_finalize(&qos);
        return entityStepFailed("Unable to get Domain Participant QoS");
    }
    /* zephc participants carry no name; the application kind names the
     * logger in its State. The vendor flag has no zephc setting. */
    qos.protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    ::zephc::ParticipantOptions options;
    options.domainId = b.options->domainId;
    DDS_ParticipantOptions_apply_qos(qos, &options);
    (void)DDS_DomainParticipantQos_finalize(&qos);
    std::unique_ptr<::zephc::Participant> created = ::zephc::Participant::create(options);
    if (created == nullptr) return entityStepFailed("Unable to create Domain Participant");
    e->participant = DDS_DomainParticipant_of(created.release());
    e->ownsParticipant = 1;
    return true;
}

bool idsStep(Build &b)
{
    if (entityStepInjected(b))
        return entityStepFailed("Unable to get Domain Participant QoS to create update HostId and AppId:");
    const ::zephc::GuidPrefix prefix = entitiesParticipant(b.e)->guidPrefix();
    b.e->hostId = (int32_t)prefix.hostId;
    b.e->appId = (int32_t)prefix.appId;
    return true;
}

/* ---- Writers and the reader ---- */

/* A writer of the topic with the logger's writer QoS; extra may add to
 * the QoS record (null: nothing). */
bool writerStep(Build &b, void *topic, const char *topicName, DDS_DataWriter **out, const char *qosFailure,
                const char *createFailure, bool deferred)
{
    if (entityStepInjected(b)) return entityStepFailed(createFailure);
    DDS_DataWriterQos qos;
    (void)DDS_DataWriterQos_initialize(&qos);
    bool ok = ORX_DL_DDSEntities_getDataWriterQos(b.e, &qos, topicName) == DDS_RETCODE_OK &&
              DDS_DataRepresentationQosPolicy_refusal(&qos.representation) == nullptr;
    if (!ok) {
        (void)DDS_DataWriterQos_finalize(&qos);
        return entityStepFailed(qosFailure);
    }
    if (deferred && DDS_PropertyQosPolicyHelper_assert_property(&qos.property, DEFERRED_WRITE_PROPERTY, "true",
                                                                DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        (void)DDS_DataWriterQos_finalize(&qos);
        return entityStepFailed("Unable to set PROPERTY_NAME_DDS_DATA_WRITER_ENABLE_DEFERRED_WRITE property in State "
                                "DataWriter QoS");
    }
    const ::zephc::EndpointQos endpoint = DDS_EndpointQos_from_writer_qos(qos);
    (void)DDS_DataWriterQos_finalize(&qos);
    ::zephc::Writer *w = entitiesParticipant(b.e)->createWriter(entitiesTopic(topic), endpoint);
    if (w == nullptr) return entityStepFailed(createFailure);
    *out = DDS_DataWriter_of(w);
    return true;
}

void *stateWriterOnDataRequest(void *listenerData, DDS_DataWriter *, const DDS_Cookie_t *cookie)
{
    auto *logger = static_cast<ORX_DL_DistLogger *>(listenerData);
    /* The cookie names the logger's State; what goes out is a copy of it
     * taken under the logger's lock. */
    if (logger == nullptr || DDS_Cookie_to_pointer(cookie) != logger->state) return nullptr;
    return copyStateLocked(logger);
}

void stateWriterOnDataReturn(void *, DDS_DataWriter *, void *sample, const DDS_Cookie_t *)
{
    releaseStateCopy(static_cast<ORX_DL_ADMIN_State *>(sample));
}

bool stateListenerStep(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    e->stateWriterListener.listener_data = b.logger;
    e->stateWriterListener.on_data_request = stateWriterOnDataRequest;
    e->stateWriterListener.on_data_return = stateWriterOnDataReturn;
    if (entityStepInjected(b) ||
        DDS_DataWriter_set_listener(e->stateWriter, &e->stateWriterListener, 0) != DDS_RETCODE_OK) {
        return entityStepFailed("Unable to set listener in State DataWrite");
    }
    return true;
}

/* The filter's parameters: the logger's ids as signed decimals. */
bool filteredTopicStep(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    if (entityStepInjected(b)) return entityStepFailed("Unable to create commandRequest Content Filtered Topic");
    char host[16];
    char app[16];
    (void)snprintf(host, sizeof(host), "%d", e->hostId);
    (void)snprintf(app, sizeof(app), "%d", e->appId);
    ::zephc::ContentFilteredTopic *filtered = entitiesParticipant(e)->createContentFilteredTopic(
        ORX_DL_COMMAND_REQUEST_FILTERED_TOPIC_NAME, entitiesTopic(e->commandRequestTopic),
        ORX_DL_COMMAND_REQUEST_FILTER_EXPRESSION, {host, app});
    if (filtered == nullptr) return entityStepFailed("Unable to create commandRequest Content Filtered Topic");
    e->commandRequestFilteredTopic = filtered;
    return true;
}

/* The reader's callback: the logger's listener, once installed. */
void onCommandRequests(ORX_DL_DDSEntities *e, ::zephc::Reader &reader)
{
    auto callback = std::atomic_ref<ORX_DL_CommandRequestCallback>(e->commandCallback).load(std::memory_order_acquire);
    if (callback == nullptr) return;
    void *data = std::atomic_ref<void *>(e->commandListenerData).load(std::memory_order_acquire);
    callback(data, DDS_DataReader_of(&reader));
}

bool readerStep(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    if (entityStepInjected(b)) return entityStepFailed("Unable to create CommandRequest DataReader");
    DDS_DataReaderQos qos;
    (void)DDS_DataReaderQos_initialize(&qos);
    if (ORX_DL_DDSEntities_getDataReaderQos(e, &qos, ORX_DL_COMMAND_REQUEST_TOPIC_NAME) != DDS_RETCODE_OK ||
        DDS_DataRepresentationQosPolicy_refusal(&qos.representation) != nullptr) {
        (void)DDS_DataReaderQos_finalize(&qos);
        return entityStepFailed("Unable to get QoS for CommandRequest Reader");
    }
    const ::zephc::EndpointQos endpoint = DDS_EndpointQos_from_reader_qos(qos);
    (void)DDS_DataReaderQos_finalize(&qos);
    ::zephc::Reader *r = entitiesParticipant(e)->createReader(
        static_cast<::zephc::ContentFilteredTopic *>(e->commandRequestFilteredTopic), endpoint,
        [e](::zephc::Reader &reader) { onCommandRequests(e, reader); });
    if (r == nullptr) return entityStepFailed("Unable to create CommandRequest DataReader");
    e->commandRequestReader = DDS_DataReader_of(r);
    return true;
}

/* ---- The whole creation ---- */

bool startStep(Build &b, DDS_DomainParticipantFactory *factory)
{
    if (b.logger == nullptr) return entityStepFailed("ORX_DL_Distlogger is NULL");
    if (b.options == nullptr) return entityStepFailed("ORX_DL_Options is NULL, expected initialized variable");
    if (entityStepInjected(b) || !ORXOsapiHeap_allocateStructure(&b.e, ORX_DL_DDSEntities)) {
        b.e = nullptr;
        return entityStepFailed("Unable to allocate memory for ORX_DL_DDSEntities");
    }
    ORX_DL_DDSEntities_initialize(b.e);
    b.e->qosLibrary = b.options->qosLibrary;
    b.e->qosProfile = b.options->qosProfile;
    b.e->participantFactory = factory != nullptr ? factory : DDS_DomainParticipantFactory_get_instance();
    if (qosNameSet(b.e->qosLibrary) && qosNameSet(b.e->qosProfile)) {
        b.fromProfile = ORX_DL_DDSEntities_isQosProfileFound(b.e, b.e->qosLibrary, b.e->qosProfile) != 0;
        if (!b.fromProfile) {
            printLevel(ORX_DL_LEVEL_WARNING, ENTITIES_CREATE,
                       "QoS Library and Profile cannot be found, using default QoS");
        }
    }
    setInitialStateWritten(false);
    return true;
}

bool administrationSteps(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    return topicStep(b, REQUEST_TOPIC) && filteredTopicStep(b) && topicStep(b, RESPONSE_TOPIC) && readerStep(b) &&
           writerStep(b, e->commandResponseTopic, ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, &e->commandResponseWriter,
                      "Unable to get QoS for CommandResponse DataWriter", "Unable to create CommandResponse DataWriter",
                      false);
}

bool publicationSteps(Build &b)
{
    ORX_DL_DDSEntities *e = b.e;
    return participantStep(b) && idsStep(b) && topicStep(b, LOG_TOPIC) && topicStep(b, STATE_TOPIC) &&
           writerStep(b, e->logTopic, ORX_DL_LOG_TOPIC_NAME, &e->logMessageWriter,
                      "Unable to get QoS for LogMessage DataWriter", "Unable to create logMessage DataWriter", false) &&
           writerStep(b, e->stateTopic, ORX_DL_STATE_TOPIC_NAME, &e->stateWriter,
                      "Unable to get QoS of State's DataWriter", "Unable to create State DataWriter", true) &&
           stateListenerStep(b);
}

/* Prints a entityDeletion failure; gives the result to keep. */
DDS_ReturnCode_t entityDeletion(bool done, const char *text)
{
    if (done) return DDS_RETCODE_OK;
    printLevel(ORX_DL_LEVEL_WARNING, ENTITIES_DELETE, "%s", text);
    return DDS_RETCODE_ERROR;
}

/* The log messages and the State written last reach the readers that
 * match before their writers go: at most a second in all, so that a
 * reader that stopped answering does not hold the finalize longer. */
void awaitLastMessages(const ORX_DL_DDSEntities *e)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (DDS_DataWriter *w : {e->logMessageWriter, e->stateWriter}) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (w != nullptr && left.count() > 0) (void)entitiesWriter(w)->waitForAcknowledgments(left);
    }
}

DDS_ReturnCode_t deleteEndpoints(ORX_DL_DDSEntities *e, ::zephc::Participant *p)
{
    DDS_ReturnCode_t result = DDS_RETCODE_OK;
    awaitLastMessages(e);
    if (e->commandRequestReader != nullptr && entityDeletion(p->deleteReader(entitiesReader(e->commandRequestReader)),
                                                             "Unable to delete subscriber's contained entities") != 0) {
        result = DDS_RETCODE_ERROR;
    }
    if (e->stateWriter != nullptr) (void)DDS_DataWriter_set_listener(e->stateWriter, nullptr, 0);
    DDS_DataWriter *const writers[] = {e->logMessageWriter, e->stateWriter, e->commandResponseWriter};
    for (DDS_DataWriter *w : writers) {
        if (w != nullptr && entityDeletion(p->deleteWriter(entitiesWriter(w)),
                                           "Unable to delete publisher's contained entities") != 0) {
            result = DDS_RETCODE_ERROR;
        }
    }
    if (e->commandRequestFilteredTopic != nullptr &&
        entityDeletion(
            p->deleteContentFilteredTopic(static_cast<::zephc::ContentFilteredTopic *>(e->commandRequestFilteredTopic)),
            "Unable to delete commandRequest Content Filtered Topic") != 0) {
        result = DDS_RETCODE_ERROR;
    }
    return result;
}

DDS_ReturnCode_t deleteTopicsAndTypes(ORX_DL_DDSEntities *e, ::zephc::Participant *p)
{
    DDS_ReturnCode_t result = DDS_RETCODE_OK;
    for (const TopicSpec *spec : TOPICS) {
        void *created = e->*spec->created;
        if (created != nullptr &&
            entityDeletion(p->deleteTopic(entitiesTopic(created)), "Unable to delete topic") != 0) {
            result = DDS_RETCODE_ERROR;
        }
    }
    for (const TopicSpec *spec : TOPICS) {
        if ((e->registeredTypes & spec->typeBit) == 0) continue;
        if (entityDeletion(spec->unregisterType(e->participant, spec->typeName) == DDS_RETCODE_OK,
                           "Unable to unregister type") != 0) {
            result = DDS_RETCODE_ERROR;
        }
    }
    return result;
}

} // namespace

ORX_DL_DDSEntities *createEntities(ORX_DL_DistLogger *logger, DDS_DomainParticipantFactory *factory,
                                   const CreateProbe *probe) noexcept
{
    Build b = {nullptr, logger, logger != nullptr ? logger->options : nullptr, probe, 0, false};
    if (!startStep(b, factory)) return nullptr;
    bool ok = publicationSteps(b);
    if (ok && b.options->remoteAdministrationEnabled != 0) ok = administrationSteps(b);
    if (!ok) {
        ORX_DL_DDSEntities_delete(b.e);
        return nullptr;
    }
    return b.e;
}

int32_t createSteps(int32_t remoteAdministration) noexcept { return remoteAdministration != 0 ? 13 : 8; }

} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

ORX_DL_DDSEntities *ORX_DL_DDSEntities_create(ORX_DL_DistLogger *logger, DDS_DomainParticipantFactory *factory) noexcept
{
    return createEntities(logger, factory, nullptr);
}

void ORX_DL_DDSEntities_initialize(ORX_DL_DDSEntities *self) noexcept
{
    if (self == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_DDSEntities_initialize", "ORX_DL_DDSEntities is NULL");
        return;
    }
    memset(self, 0, sizeof(*self));
}

DDS_ReturnCode_t ORX_DL_DDSEntities_deleteContainedEntities(ORX_DL_DDSEntities *self) noexcept
{
    if (self == nullptr) {
        printLevel(ORX_DL_LEVEL_WARNING, ENTITIES_DELETE, "ORX_DL_DDSEntities is NULL. Cannot delete it again");
        return DDS_RETCODE_OK;
    }
    DDS_ReturnCode_t result = DDS_RETCODE_OK;
    ::zephc::Participant *p = entitiesParticipant(self);
    if (p != nullptr) {
        result = deleteEndpoints(self, p);
        if (deleteTopicsAndTypes(self, p) != DDS_RETCODE_OK) result = DDS_RETCODE_ERROR;
        /* A participant of our own goes with everything still in it. */
        if (self->ownsParticipant != 0) delete p;
    }
    memset(self, 0, sizeof(*self));
    return result;
}

void ORX_DL_DDSEntities_delete(ORX_DL_DDSEntities *self) noexcept
{
    if (self == nullptr) return;
    (void)ORX_DL_DDSEntities_deleteContainedEntities(self);
    ORXOsapiHeap_freeStructure(self);
}

int32_t ORX_DL_DDSEntities_isQosProfileFound(const ORX_DL_DDSEntities *self, const char *library,
                                             const char *profile) noexcept
{
    if (!qosNameSet(library) || !qosNameSet(profile)) return 0;
    DDS_DomainParticipantFactory *factory = self != nullptr && self->participantFactory != nullptr
                                                ? self->participantFactory
                                                : DDS_DomainParticipantFactory_get_instance();
    DDS_StringSeq names;
    (void)DDS_StringSeq_initialize(&names);
    int32_t found = 0;
    if (DDS_DomainParticipantFactory_get_qos_profiles(factory, &names, library) == DDS_RETCODE_OK) {
        for (int32_t i = 0; i < DDS_StringSeq_get_length(&names) && found == 0; ++i) {
            const char *name = *DDS_StringSeq_get_reference(&names, i);
            found = name != nullptr && strcmp(name, profile) == 0 ? 1 : 0;
        }
    }
    (void)DDS_StringSeq_finalize(&names);
    return found;
}

void ORX_DL_DDSEntities_setCommandListener(ORX_DL_DDSEntities *self, ORX_DL_CommandRequestCallback callback,
                                           void *listenerData) noexcept
{
    if (self == nullptr) return;
    std::atomic_ref<void *>(self->commandListenerData).store(listenerData, std::memory_order_release);
    std::atomic_ref<ORX_DL_CommandRequestCallback>(self->commandCallback).store(callback, std::memory_order_release);
}

} // extern "C"
