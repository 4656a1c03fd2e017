/* The built-in subscriber of a factory participant and its participant
 * reader (see zephc/DdsDomainEntities.h).
 *
 * Records: one ParticipantReader per factory participant, made on the
 * first request for the built-in subscriber and deleted with the
 * participant (before it). Its queue holds one DDS_ParticipantBuiltinTopicData
 * per announcement or disposal not yet taken, with the matching sample
 * info; queueLock guards the queue and the listener. The queue is fed
 * by a reader of the core's built-in subscriber side: discovery's plug-in
 * manager hands each participant announcement to the manager's builtin
 * topic converter (convertParticipant), which fills the core reader's
 * sample, and adds the disposals and unregistrations of participants that
 * left; the core reader's data-available listener (on the thread that
 * added the sample, inside discovery's areas) takes them into the queue
 * and wakes the record's listener thread, which calls the user's listener
 * without the queue lock (so the listener may take and ignore
 * participants, which enters those areas). A take moves the samples out
 * to a loan which return_loan frees.
 *
 * Deletion (deleteParticipantReader, before the participant goes): the
 * reader is withdrawn from discovery under the manager's table area, so no
 * sample is added to it afterwards, then destroyed with its group, topic
 * and type; a listener call in progress ends before the reader does. */
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <new>
#include <string>
#include <utility>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/pluggable/EndpointKind.h"
#include "disc/pluggable/PluginManager.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "zephc/DdsDomainEntities.h"
#include "zephc/DdsDomainEntities_impl.h"
#include "zephc/Runtime.h"

namespace zeph::zephc::detail {

/* In the module's namespace, not an anonymous one: ParticipantReader,
 * which the participant factory declares, holds them. */

/* The core reader's sample: what the converter keeps of an announcement. */
struct ParticipantReaderSample {
    int32_t serviceKind = 0;
    std::vector<std::pair<std::string, std::string>> properties;
};

/* The core reader's listener; the record starts with the core's. */
struct ParticipantReaderListener {
    PRESPsReaderListener core;
    ParticipantReader *owner;
};


struct ParticipantReader {
    FactoryParticipant *owner = nullptr;
    /* The core side: the type, topic, group and reader on the
     * participant's service. */
    PRESTypePlugin plugin{};
    PRESTopic *topic = nullptr;
    void *group = nullptr;
    PRESPsReader *reader = nullptr;
    ParticipantReaderListener listener{};
    bool typeRegistered = false;
    bool failed = false;
    std::mutex queueLock;
    struct Entry {
        DDS_ParticipantBuiltinTopicData *data;
        DDS_SampleInfo info;
    };
    std::deque<Entry> queue;
    DDS_DataReaderListener userListener{nullptr, nullptr};
    /* The listener thread: woken (wake, under queueLock) when samples
     * came, it calls the user listener. The core listener runs inside
     * discovery's stay in the participant's areas, where the user
     * listener's calls (ignoring a participant) could not enter them. */
    std::thread listenerThread;
    std::condition_variable wake;
    bool dataPending = false;
    bool stopping = false;
    /* The loans handed out and not returned: their infos' buffers. */
    int32_t loans = 0;
};

namespace {

std::mutex g_readersLock;
std::vector<ParticipantReader *> g_readers;

ParticipantReader *readerOf(DDS_DataReader *reader)
{
    std::lock_guard<std::mutex> hold(g_readersLock);
    for (ParticipantReader *r : g_readers) {
        if (reinterpret_cast<DDS_DataReader *>(r) == reader) return r;
    }
    return nullptr;
}

void freeData(DDS_ParticipantBuiltinTopicData *data)
{
    if (data == nullptr) return;
    DDS_PropertySeq &seq = data->property.value;
    for (int32_t i = 0; i < seq.length; ++i) {
        DDS_String_free(seq.elements[i].name);
        DDS_String_free(seq.elements[i].value);
    }
    delete[] seq.elements;
    delete data;
}

bool matches(const ParticipantReader::Entry &e, uint32_t sampleStates, uint32_t viewStates, uint32_t instanceStates)
{
    return (e.info.sample_state & sampleStates) != 0 && (e.info.view_state & viewStates) != 0 &&
           (e.info.instance_state & instanceStates) != 0;
}


/* ---- The core reader ------------------------------------------------------------ */

/* The object id of the participant reader: a built-in reader of no wire
 * topic (nothing announces or matches it). */
constexpr uint32_t PARTICIPANT_READER_OID = 0x00FE00C7u;
constexpr const char *PARTICIPANT_READER_TYPE = "zephc::ParticipantBuiltinTopicData";
/* The status bit of data available on a core reader listener. */
constexpr int32_t CORE_DATA_AVAILABLE_MASK = 0x80;
/* Participants the reader keeps at once (one sample each). */
constexpr int32_t PARTICIPANT_READER_MAX_INSTANCES = 1024;

void *createCoreSample(PRESTypePluginEndpointData) { return new (std::nothrow) ParticipantReaderSample; }
void deleteCoreSample(PRESTypePluginEndpointData, void *sample)
{
    delete static_cast<ParticipantReaderSample *>(sample);
}
void *getCoreSample(PRESTypePluginEndpointData, void **handle)
{
    *handle = nullptr;
    return new (std::nothrow) ParticipantReaderSample;
}
void returnCoreSample(PRESTypePluginEndpointData, void *sample, void *)
{
    delete static_cast<ParticipantReaderSample *>(sample);
}
int32_t copyCoreSample(PRESTypePluginEndpointData, void *destination, const void *source)
{
    try {
        *static_cast<ParticipantReaderSample *>(destination) = *static_cast<const ParticipantReaderSample *>(source);
        return 1;
    } catch (...) {
        return 0;
    }
}

/* The converter of the plug-in manager: an announcement into a core
 * sample. The properties come checked by the core (counts and lengths
 * within the participant's limits); each is copied with its length bound
 * again. */
int32_t convertParticipant(void *sample, const void *discoveryData, VRAKWorker *)
{
    auto *out = static_cast<ParticipantReaderSample *>(sample);
    const auto *data = static_cast<const DISCBuiltinTopicParticipantData *>(discoveryData);
    if (out == nullptr || data == nullptr) return 0;
    out->serviceKind = 0;
    out->properties.clear();
    const PRESParticipantParameter *p = data->parameter;
    if (p == nullptr) return 1;
    out->serviceKind = p->serviceQosPolicy.kind;
    const PRESSequenceProperty &list = p->property.value;
    try {
        for (uint32_t i = 0; i < list.length && i < (uint32_t)DDS_PROPERTY_LIST_MAX && list.items != nullptr; ++i) {
            const PRESProperty &item = list.items[i];
            if (item.name == nullptr || item.value == nullptr) continue;
            out->properties.emplace_back(std::string(item.name, strnlen(item.name, DDS_PROPERTY_STRING_MAX)),
                                         std::string(item.value, strnlen(item.value, DDS_PROPERTY_STRING_MAX)));
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

DDS_ParticipantBuiltinTopicData *newData(const ParticipantReaderSample *sample, const PRESSampleInfo &info)
{
    auto *data = new (std::nothrow) DDS_ParticipantBuiltinTopicData{};
    if (data == nullptr) return nullptr;
    memcpy(data->key.value, info.instanceHandle.keyHash, sizeof(data->key.value));
    if (sample == nullptr) return data;
    data->service_kind = sample->serviceKind;
    const size_t n = sample->properties.size();
    if (n == 0) return data;
    data->property.value.elements = new (std::nothrow) DDS_Property_t[n]{};
    if (data->property.value.elements == nullptr) {
        delete data;
        return nullptr;
    }
    data->property.value.maximum = (int32_t)n;
    for (const auto &p : sample->properties) {
        DDS_Property_t &e = data->property.value.elements[data->property.value.length];
        e.name = DDS_String_dup(p.first.c_str());
        e.value = DDS_String_dup(p.second.c_str());
        if (e.name == nullptr || e.value == nullptr) {
            DDS_String_free(e.name);
            DDS_String_free(e.value);
            e = DDS_Property_t{};
            continue;
        }
        ++data->property.value.length;
    }
    return data;
}

DDS_SampleInfo infoOf(const PRESSampleInfo &info)
{
    DDS_SampleInfo out{};
    out.sample_state = DDS_NOT_READ_SAMPLE_STATE;
    out.view_state = (uint32_t)info.viewState;
    out.instance_state = (uint32_t)info.instanceState;
    out.source_timestamp_ns = -1;
    memcpy(out.instance_handle.keyHash, info.instanceHandle.keyHash, sizeof(out.instance_handle.keyHash));
    out.instance_handle.length = 16;
    out.instance_handle.isValid = 1;
    out.valid_data = info.validData;
    return out;
}

/* A taken core sample into the record's queue (a sample that cannot be
 * copied is dropped and logged). */
void queueTaken(void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *)
{
    auto *r = static_cast<ParticipantReader *>(context);
    DDS_ParticipantBuiltinTopicData *data =
        newData(info->validData != 0 ? static_cast<const ParticipantReaderSample *>(sample) : nullptr, *info);
    bool queued = false;
    if (data != nullptr) {
        try {
            std::lock_guard<std::mutex> hold(r->queueLock);
            r->queue.push_back({data, infoOf(*info)});
            queued = true;
        } catch (...) {}
    }
    if (!queued) {
        freeData(data);
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, "zephc::ParticipantReader",
                         ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "participant sample");
    }
}

void onCoreDataAvailable(PRESPsReaderListener *listener, PRESPsReader *reader, VRAKWorker *worker)
{
    ParticipantReader *r = reinterpret_cast<ParticipantReaderListener *>(listener)->owner;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    (void)PRESPsReader_takeAndVisit(reader, &reason, -1, PRES_READ_INFO_BRIEF, queueTaken, r, worker);
    {
        std::lock_guard<std::mutex> hold(r->queueLock);
        r->dataPending = true;
    }
    r->wake.notify_one();
}

/* The listener thread's loop: the user listener once per wake-up with
 * samples pending, without the queue lock; ends when stopping. */
void runListener(ParticipantReader *r)
{
    std::unique_lock<std::mutex> hold(r->queueLock);
    for (;;) {
        r->wake.wait(hold, [r] { return r->stopping || r->dataPending; });
        if (r->stopping) return;
        r->dataPending = false;
        const DDS_DataReaderListener user = r->userListener;
        if (user.on_data_available == nullptr) continue;
        hold.unlock();
        user.on_data_available(user.listener_data, reinterpret_cast<DDS_DataReader *>(r));
        hold.lock();
    }
}

void stopListener(ParticipantReader *r)
{
    if (!r->listenerThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(r->queueLock);
        r->stopping = true;
    }
    r->wake.notify_one();
    r->listenerThread.join();
}

void fillPlugin(PRESTypePlugin *p)
{
    memset(p, 0, sizeof(*p));
    p->createSample = createCoreSample;
    p->deleteSample = deleteCoreSample;
    p->getSample = getCoreSample;
    p->returnSample = returnCoreSample;
    p->copySample = copyCoreSample;
    p->getKeyKind = []() -> int32_t { return PRES_TYPEPLUGIN_GUID_KEY; };
    /* Nothing is serialized: the sizes only satisfy the reader's checks
     * (a key is the GUID). */
    p->getSerializedSampleMaxSize = [](PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) -> uint32_t {
        return 16;
    };
    p->getSerializedSampleMinSize = p->getSerializedSampleMaxSize;
    p->getSerializedKeyMaxSize = p->getSerializedSampleMaxSize;
    p->onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
        return new (std::nothrow) PRESTypePluginDefaultParticipantData{};
    };
    p->onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
    p->onEndpointAttached = [](void *pd, void *, int32_t, void *) -> void * { return pd; };
    p->onEndpointDetached = [](void *) {};
    p->endpointTypeName = PARTICIPANT_READER_TYPE;
    p->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    p->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
}

/* The type, topic, group and reader, registered with discovery; false at
 * the first failure (what was made goes with the participant). */
bool createCoreReader(ParticipantReader *r)
{
    ::zephc::Participant &participant = *r->owner->participant;
    PRESParticipant *core = participant.coreParticipant();
    DISCPluginManager *manager = participant.coreDiscoveryManager();
    VRAKWorker *worker = participant.worker();
    if (core == nullptr || manager == nullptr || worker == nullptr) return false;
    fillPlugin(&r->plugin);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    r->typeRegistered =
        PRESParticipant_registerType(core, &reason, &r->plugin, PARTICIPANT_READER_TYPE, nullptr, worker) == 1;
    if (!r->typeRegistered) return false;
    r->topic = PRESParticipant_createTopic(core, &reason, nullptr, DDS_PARTICIPANT_TOPIC_NAME, PARTICIPANT_READER_TYPE,
                                           PRES_TOPIC_OBJECT_KIND_BUILTIN, nullptr, nullptr, 0, worker);
    if (r->topic == nullptr) return false;
    PRESPsReaderGroupSettings groupSettings;
    memset(&groupSettings, 0, sizeof(groupSettings));
    PRESPsReaderGroupProperty groupProperty;
    memset(&groupProperty, 0, sizeof(groupProperty));
    groupProperty.settings = &groupSettings;
    r->group = PRESParticipant_createGroup(core, &reason, nullptr, 0xC9, &groupProperty, nullptr, 0, nullptr, worker);
    if (r->group == nullptr || !PRESTopic_enable(r->topic, &reason, worker) ||
        !PRESPsService_enableGroup(participant.coreService(), &reason, r->group, worker)) {
        return false;
    }
    auto *property = static_cast<PRESPsReaderProperty *>(calloc(1, sizeof(PRESPsReaderProperty)));
    if (property == nullptr) return false;
    PRESPsSrReaderProperty_initialize(property);
    PRESBuiltinEndpointSettings settings;
    PRESBuiltinEndpointSettings_initialize(&settings);
    /* One sample per participant: its last announcement. */
    settings.historyDepth = 1;
    PRESBuiltinEndpointSettings_applyToReader(&settings, property);
    property->parameter.multicastLocator.kind = -1;
    /* One instance per discovered participant, up to the most the
     * participant's discovery keeps track of at once. */
    property->resourceLimitsQosPolicy.maxInstances = PARTICIPANT_READER_MAX_INSTANCES;
    property->resourceLimitsQosPolicy.maxSamples = PARTICIPANT_READER_MAX_INSTANCES;
    property->resourceLimitsQosPolicy.maxSamplesPerInstance = 1;
    r->listener.core.onDataAvailable = onCoreDataAvailable;
    r->listener.owner = r;
    r->reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
        participant.coreService(), &reason, nullptr, r->group, &r->topic->localTopicWR, &r->plugin,
        PARTICIPANT_READER_OID, property, &r->listener.core, CORE_DATA_AVAILABLE_MASK, CORE_DATA_AVAILABLE_MASK,
        worker));
    free(property);
    if (r->reader == nullptr ||
        PRESPsService_enableLocalEndpoint(participant.coreService(), nullptr, r->reader, worker) != 1) {
        return false;
    }
    return DISCPluginManager_registerBuiltinTopic(manager, DISC_ENDPOINT_KIND_PARTICIPANT, r->reader,
                                                  convertParticipant, worker) == 1;
}

/* Withdraws the reader from discovery and destroys it with its group,
 * topic and type, while the participant exists. */
void destroyCoreReader(ParticipantReader *r)
{
    ::zephc::Participant &participant = *r->owner->participant;
    PRESParticipant *core = participant.coreParticipant();
    VRAKWorker *worker = participant.worker();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (r->reader != nullptr) {
        if (DISCPluginManager *manager = participant.coreDiscoveryManager()) {
            (void)DISCPluginManager_unregisterBuiltinTopic(manager, DISC_ENDPOINT_KIND_PARTICIPANT, r->reader, worker);
        }
        (void)PRESParticipant_destroyLocalEndpoint(core, &reason, nullptr, r->group, r->reader, worker);
        r->reader = nullptr;
    }
    if (r->group != nullptr) {
        (void)PRESParticipant_destroyGroup(core, &reason, r->group, worker);
        r->group = nullptr;
    }
    if (r->topic != nullptr) {
        int32_t destroyed = 0;
        (void)PRESParticipant_destroyTopic(core, &reason, &destroyed, r->topic, worker);
        r->topic = nullptr;
    }
    if (r->typeRegistered) {
        (void)PRESParticipant_unregisterType(core, &reason, PARTICIPANT_READER_TYPE, worker);
        r->typeRegistered = false;
    }
}

} // namespace

ParticipantReader *assertParticipantReader(FactoryParticipant *record) noexcept
{
    if (record->participantReader != nullptr) {
        return record->participantReader->failed ? nullptr : record->participantReader;
    }
    auto *reader = new (std::nothrow) ParticipantReader;
    if (reader == nullptr) return nullptr;
    reader->owner = record;
    try {
        reader->listenerThread = std::thread(runListener, reader);
    } catch (...) {
        delete reader;
        return nullptr;
    }
    /* Owned by the participant's record from here on: a failure below
     * leaves it there, unused, for deleteParticipantReader. */
    record->participantReader = reader;
    bool listed = false;
    if (createCoreReader(reader)) {
        try {
            std::lock_guard<std::mutex> hold(g_readersLock);
            g_readers.push_back(reader);
            listed = true;
        } catch (...) {}
    }
    if (!listed) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT,
                         "DDS_DomainParticipant_get_builtin_subscriber", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                         "participant reader");
        reader->failed = true;
        return nullptr;
    }
    return reader;
}

void deleteParticipantReader(FactoryParticipant *record) noexcept
{
    ParticipantReader *reader = record->participantReader;
    if (reader == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_readersLock);
        for (auto it = g_readers.begin(); it != g_readers.end(); ++it) {
            if (*it != reader) continue;
            g_readers.erase(it);
            break;
        }
    }
    destroyCoreReader(reader);
    stopListener(reader);
    for (auto &e : reader->queue) freeData(e.data);
    record->participantReader = nullptr;
    delete reader;
}

} // namespace zeph::zephc::detail

namespace zephc {

DISCPluginManager *Participant::coreDiscoveryManager() const { return runtime_->discoveryManager; }

} // namespace zephc

using namespace zeph::zephc::detail;

ORX_EXTERN_C_BEGIN

DDS_Subscriber *DDS_DomainParticipant_get_builtin_subscriber(DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (record == nullptr) return nullptr;
    /* The subscriber is the participant reader's record: it holds that one
     * reader alone. */
    return reinterpret_cast<DDS_Subscriber *>(assertParticipantReader(record));
}

DDS_DataReader *DDS_Subscriber_lookup_datareader(DDS_Subscriber *subscriber, const char *topicName) ORX_NOEXCEPT
{
    if (subscriber == nullptr || topicName == nullptr || strcmp(topicName, DDS_PARTICIPANT_TOPIC_NAME) != 0) {
        return nullptr;
    }
    return readerOf(reinterpret_cast<DDS_DataReader *>(subscriber)) != nullptr
               ? reinterpret_cast<DDS_DataReader *>(subscriber)
               : nullptr;
}

DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *reader, const DDS_DataReaderListener *listener,
                                             DDS_StatusMask mask) ORX_NOEXCEPT
{
    ParticipantReader *r = readerOf(reader);
    if (r == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(r->queueLock);
    if (listener == nullptr || (mask & DDS_DATA_AVAILABLE_STATUS) == 0) {
        r->userListener = {nullptr, nullptr};
    } else {
        r->userListener = *listener;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_take(DDS_DataReader *reader,
                                                                DDS_ParticipantBuiltinTopicDataSeq *received,
                                                                DDS_SampleInfoSeq *infos, int32_t maxSamples,
                                                                uint32_t sampleStates, uint32_t viewStates,
                                                                uint32_t instanceStates) ORX_NOEXCEPT
{
    ParticipantReader *r = readerOf(reader);
    if (r == nullptr || received == nullptr || infos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (received->loaned != nullptr || DDS_SampleInfoSeq_get_maximum(infos) != 0) {
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    std::vector<ParticipantReader::Entry> taken;
    try {
        std::lock_guard<std::mutex> hold(r->queueLock);
        for (auto it = r->queue.begin(); it != r->queue.end();) {
            if ((maxSamples >= 0 && (int32_t)taken.size() >= maxSamples) ||
                !matches(*it, sampleStates, viewStates, instanceStates)) {
                ++it;
                continue;
            }
            taken.push_back(*it);
            it = r->queue.erase(it);
        }
    } catch (...) {
        return DDS_RETCODE_ERROR;
    }
    if (taken.empty()) return DDS_RETCODE_NO_DATA;
    const int32_t n = (int32_t)taken.size();
    auto *data = new (std::nothrow) DDS_ParticipantBuiltinTopicData *[n];
    if (data == nullptr || !DDS_SampleInfoSeq_set_maximum(infos, n) || !DDS_SampleInfoSeq_set_length(infos, n)) {
        delete[] data;
        for (auto &e : taken) freeData(e.data);
        return DDS_RETCODE_ERROR;
    }
    for (int32_t i = 0; i < n; ++i) {
        data[i] = taken[(size_t)i].data;
        *DDS_SampleInfoSeq_get_reference(infos, i) = taken[(size_t)i].info;
    }
    received->loaned = data;
    received->length = n;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_return_loan(DDS_DataReader *reader,
                                                                       DDS_ParticipantBuiltinTopicDataSeq *received,
                                                                       DDS_SampleInfoSeq *infos) ORX_NOEXCEPT
{
    if (readerOf(reader) == nullptr || received == nullptr || infos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    for (int32_t i = 0; i < received->length; ++i) freeData(received->loaned[i]);
    delete[] received->loaned;
    received->loaned = nullptr;
    received->length = 0;
    DDS_SampleInfoSeq_set_maximum(infos, 0);
    return DDS_RETCODE_OK;
}

ORX_EXTERN_C_END
