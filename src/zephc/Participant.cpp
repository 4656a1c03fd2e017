/* The participant and its entities. The Participant owns its Runtime, and
 * every Topic, Writer, Reader and registered type as records in its lists;
 * an entity's pointer stays valid until it is deleted through the
 * participant or the participant goes. Creation and deletion of entities
 * are made by the application's threads (never inside a callback); the
 * lists are touched only there.
 *
 * Deletion order (explicit or at destruction): readers and writers (each
 * with its own group, when it has one), content-filtered topics, topics,
 * types, then the runtime
 * (groups, service, participant, transports, database). */
#include <string.h>

#include <algorithm>
#include <array>

#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/access/PsGroupPropertyChange.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "vrak/database/Database.h"
#include "zephc/MonitoringStart.h"
#include "zephc/MonitoringUpdates.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {

namespace {

template <typename T>
bool eraseOwned(std::vector<std::unique_ptr<T>> &list, const T *item)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<T> &p) { return p.get() == item; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

template <typename T>
bool owns(const std::vector<std::unique_ptr<T>> &list, const T *item)
{
    return item != nullptr &&
           std::any_of(list.begin(), list.end(), [&](const std::unique_ptr<T> &p) { return p.get() == item; });
}

/* Whether item is one of list's, asked under lock: the monitoring
 * resource of an entity is removed (before the entity goes) only for an
 * entity the participant will delete. */
template <typename T>
bool ownsUnder(std::recursive_mutex &lock, const std::vector<std::unique_ptr<T>> &list, const T *item)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return owns(list, item);
}

/* A GUID as the sixteen octets of a monitored resource's user GUID, each
 * word most significant octet first. */
std::array<uint8_t, 16> guidOctets(const Guid &g)
{
    std::array<uint8_t, 16> out{};
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    detail::monitoredGuidOctets(words, out.data());
    return out;
}

/* A publisher's (subscriber's) property with partition text, the
 * presentation of qos (coherent access: topic scope, as the group has one
 * endpoint) and everything else at its default. */
struct GroupProperty {
    std::string text;
    PRESPsWriterGroupProperty writer;
    PRESPsReaderGroupSettings readerSettings;
    PRESPsReaderGroupProperty reader;

    GroupProperty(bool publisher, const std::string &partition, const EndpointQos &qos) : text(partition)
    {
        memset(&writer, 0, sizeof(writer));
        memset(&readerSettings, 0, sizeof(readerSettings));
        memset(&reader, 0, sizeof(reader));
        const PRESPartitionDescriptor descriptor = {(uint32_t)text.size() + 1, (uint32_t)text.size(), text.data()};
        (publisher ? writer.partition : reader.partition) = descriptor;
        if (qos.coherentAccess) {
            PRESPsGroupPresentation &presentation = publisher ? writer.presentation : reader.presentation;
            presentation.accessScope = PRES_PS_ACCESS_SCOPE_TOPIC;
            presentation.coherentAccess = 1;
        }
        reader.settings = &readerSettings;
    }
    GroupProperty(const GroupProperty &) = delete;
    GroupProperty &operator=(const GroupProperty &) = delete;
    const void *of(bool publisher) const { return publisher ? (const void *)&writer : (const void *)&reader; }
};

/* Whether an endpoint's group works inside the service's area rather
 * than an area of its own: with options.sharedGroupAreas, and for a
 * reader with instance-state consistency, whose companion's listener
 * looks its reader up in the service's tables from inside the
 * subscriber's area. */
bool sharesServiceArea(const Runtime &rt, bool publisher, const EndpointQos &qos)
{
    return rt.options.sharedGroupAreas || (!publisher && qos.instanceStateConsistency);
}

/* An endpoint's own group in partition, in *area its own area (null:
 * the service's, sharesServiceArea); null on failure (nothing left
 * behind). */
void *createPartitionGroup(Runtime &rt, bool publisher, const std::string &partition, const EndpointQos &qos,
                           VRAKExclusiveArea **area, VRAKWorker *worker)
{
    *area = nullptr;
    if (!sharesServiceArea(rt, publisher, qos)) {
        *area = VRAKDatabase_createExclusiveAreaEx(
            rt.database, publisher ? Runtime::PUBLISHER_AREA_LEVEL : Runtime::SUBSCRIBER_AREA_LEVEL,
            publisher ? "publisher" : "subscriber", worker);
        if (*area == nullptr) return nullptr;
    }
    const GroupProperty property(publisher, partition, qos);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *group = PRESPsService_createGroupFromProperty(rt.service, &reason, publisher ? 0x08u : 0x09u,
                                                        property.of(publisher), nullptr, 0, *area, worker);
    if (group != nullptr && PRESPsService_enableGroup(rt.service, nullptr, group, worker) != 1) {
        PRESPsService_destroyGroup(rt.service, nullptr, group, worker);
        group = nullptr;
    }
    if (group == nullptr && *area != nullptr) {
        VRAKDatabase_destroyExclusiveArea(rt.database, *area);
        *area = nullptr;
    }
    return group;
}

} // namespace

Participant::Participant() : runtime_(new Runtime) {}

std::unique_ptr<Participant> Participant::create(const ParticipantOptions &options)
{
    std::unique_ptr<Participant> p(new Participant);
    if (!p->runtime_->start(options)) return nullptr;
    if (options.monitoring != nullptr) {
        if (!detail::acquireMonitoring(options.monitoring)) return nullptr;
        p->monitored_ = true;
        const GuidPrefix prefix = p->guidPrefix();
        detail::assertMonitoredEntity(p.get(), nullptr, detail::RESOURCE_CLASS_PARTICIPANT,
                                      guidOctets({prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u}).data(),
                                      nullptr);
    }
    return p;
}

Participant::~Participant()
{
    if (monitored_) {
        /* The participant's resource goes with those of its entities. */
        detail::deleteMonitoredEntity(this);
        detail::releaseMonitoring();
        /* Its entities' resources went with the participant's. */
        monitored_ = false;
    }
    std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
    while (!readers_.empty()) deleteReader(readers_.back().get());
    while (!writers_.empty()) deleteWriter(writers_.back().get());
    while (!filteredTopics_.empty()) deleteContentFilteredTopic(filteredTopics_.back().get());
    while (!topics_.empty()) deleteTopic(topics_.back().get());
    while (!types_.empty()) unregisterType(types_.back()->name);
    runtime_->stop();
}

/* ---- Types and topics ------------------------------------------------------- */

bool Participant::registerType(const std::string &name, const PRESTypePlugin &plugin)
{
    const TypeRecord *made = [&]() -> const TypeRecord * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        for (const auto &t : types_) {
            if (t->name == name) return nullptr;
        }
        auto record = std::make_unique<TypeRecord>();
        record->name = name;
        record->plugin = plugin;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (PRESParticipant_registerType(runtime_->participant, &reason, &record->plugin, record->name.c_str(), nullptr,
                                         worker()) != 1) {
            return nullptr;
        }
        types_.push_back(std::move(record));
        return types_.back().get();
    }();
    /* Monitoring is told with no entity lock held (zephc/MonitoringStart.h). */
    if (made != nullptr && monitored_) {
        detail::assertMonitoredEntity(made, this, detail::RESOURCE_CLASS_TYPE, nullptr, made->name.c_str());
    }
    return made != nullptr;
}

bool Participant::unregisterType(const std::string &name)
{
    /* The record that went, as the key of its monitored resource only. */
    const void *gone = [&]() -> const void * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        for (auto it = types_.begin(); it != types_.end(); ++it) {
            if ((*it)->name != name) continue;
            PRESReturnCode_t reason = PRES_RETURN_OK;
            if (PRESParticipant_unregisterType(runtime_->participant, &reason, name.c_str(), worker()) != 1) {
                /* Still used by a topic: kept. At destruction the topics are
                 * gone first, so this only happens on an explicit call. */
                if (!topics_.empty()) return nullptr;
            }
            const void *key = it->get();
            types_.erase(it);
            return key;
        }
        return nullptr;
    }();
    /* Its resource goes with no entity lock held; the monitoring table
     * only compares the key. */
    if (gone != nullptr && monitored_) detail::deleteMonitoredEntity(gone);
    return gone != nullptr;
}

Topic *Participant::createTopic(const std::string &name, const std::string &typeName)
{
    Topic *made = [&]() -> Topic * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        const TypeRecord *type = nullptr;
        for (const auto &t : types_) {
            if (t->name == typeName) type = t.get();
        }
        if (type == nullptr) return nullptr;
        /* One name space for topics and content-filtered topics. */
        if (lookupTopicDescription(name).filteredTopic != nullptr) return nullptr;
        std::unique_ptr<Topic> topic(new Topic);
        topic->name_ = name;
        topic->typeName_ = typeName;
        topic->keyed_ = type->plugin.getKeyKind != nullptr && type->plugin.getKeyKind() != PRES_TYPEPLUGIN_NO_KEY;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        topic->core_ = PRESParticipant_createTopic(runtime_->participant, &reason, nullptr, name.c_str(),
                                                   typeName.c_str(), 0x0A, nullptr, nullptr, 0, worker());
        if (topic->core_ == nullptr) return nullptr;
        topics_.push_back(std::move(topic));
        return topics_.back().get();
    }();
    /* Monitoring is told with no entity lock held (zephc/MonitoringStart.h). */
    if (made != nullptr && monitored_) {
        detail::assertMonitoredTopic(made, this, made->name().c_str(), made->core_);
    }
    return made;
}

bool Participant::deleteTopic(Topic *topic)
{
    if (monitored_) {
        bool deletable = false;
        {
            std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
            deletable = owns(topics_, topic) && topic->users_ == 0;
        }
        if (deletable) detail::deleteMonitoredEntity(topic);
    }
    bool made = [&]() -> bool {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!owns(topics_, topic) || topic->users_ != 0) return false;
        int32_t destroyed = 0;
        PRESParticipant_destroyTopic(runtime_->participant, nullptr, &destroyed, static_cast<PRESTopic *>(topic->core_),
                                     worker());
        return eraseOwned(topics_, topic);
    }();
    return made;
}

/* ---- Writers and readers ------------------------------------------------------ */

Writer *Participant::createWriter(Topic *topic, const EndpointQos &qos)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    Writer *made = [&]() -> Writer * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!owns(topics_, topic)) return nullptr;
        std::unique_ptr<Writer> writer(new Writer);
        writer->participant_ = this;
        writer->topic_ = topic;
        writer->qos_ = qos;
        if (!EndpointRecords::create(*this, *writer)) return nullptr;
        ++topic->users_;
        writers_.push_back(std::move(writer));
        return writers_.back().get();
    }();
    if (made != nullptr && monitored_) {
        const Guid g = made->guid();
        const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
        detail::assertMonitoredEndpoint(made, made->group_, this, true, words);
    }
    return made;
}

bool Participant::deleteWriter(Writer *writer)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    if (monitored_ && ownsUnder(entitiesLock_, writers_, writer)) {
        detail::deleteMonitoredEndpoint(writer, writer->group_);
    }
    bool made = [&]() -> bool {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!owns(writers_, writer)) return false;
        EndpointRecords::destroy(*this, *writer);
        --writer->topic_->users_;
        return eraseOwned(writers_, writer);
    }();
    return made;
}

Reader *Participant::createReader(Topic *topic, const EndpointQos &qos, DataAvailable onData)
{
    return createReader(topic, qos, std::move(onData), SubscriptionMatched{});
}

Reader *Participant::createReader(Topic *topic, const EndpointQos &qos, DataAvailable onData,
                                  SubscriptionMatched onMatched)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    Reader *made = [&]() -> Reader * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!owns(topics_, topic)) return nullptr;
        std::unique_ptr<Reader> reader(new Reader);
        reader->participant_ = this;
        reader->topic_ = topic;
        reader->qos_ = qos;
        reader->onData_ = std::move(onData);
        reader->onMatched_ = std::move(onMatched);
        if (!EndpointRecords::create(*this, *reader)) {
            delete reader->listener_;
            return nullptr;
        }
        ++topic->users_;
        readers_.push_back(std::move(reader));
        return readers_.back().get();
    }();
    if (made != nullptr && monitored_) {
        const Guid g = made->guid();
        const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
        detail::assertMonitoredEndpoint(made, made->group_, this, false, words);
    }
    return made;
}

bool Participant::deleteReader(Reader *reader)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    if (monitored_ && ownsUnder(entitiesLock_, readers_, reader)) {
        detail::deleteMonitoredEndpoint(reader, reader->group_);
    }
    bool made = [&]() -> bool {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!owns(readers_, reader)) return false;
        EndpointRecords::destroy(*this, *reader);
        --reader->topic_->users_;
        if (reader->filtered_ != nullptr) --reader->filtered_->users_;
        delete reader->listener_;
        reader->listener_ = nullptr;
        return eraseOwned(readers_, reader);
    }();
    return made;
}

/* ---- Accessors ------------------------------------------------------------------- */

GuidPrefix Participant::guidPrefix() const { return fromCore(runtime_->prefix); }
int32_t Participant::domainId() const { return runtime_->options.domainId; }
int32_t Participant::participantId() const { return runtime_->options.participantId; }
const std::string &Participant::address() const { return runtime_->options.address; }
const std::vector<std::string> &Participant::initialPeers() const { return runtime_->options.initialPeers; }
uint32_t Participant::userUnicastPort() const { return runtime_->userPort; }
PRESParticipant *Participant::coreParticipant() const { return runtime_->participant; }
PRESPsService *Participant::coreService() const { return runtime_->service; }
VRAKWorker *Participant::worker() { return runtime_->workerOfThisThread(); }

/* ---- Endpoint records ------------------------------------------------------------ */

/* Always a group of the endpoint's own: a writer's coherent set
 * (Writer::beginCoherentChanges) spans every writer of its publisher, so
 * a shared one would take in the other writers' changes. */
void *EndpointRecords::groupFor(Participant &p, bool publisher, const EndpointQos &qos, void **own,
                                VRAKExclusiveArea **ownArea)
{
    *own = nullptr;
    *ownArea = nullptr;
    const std::string text = detail::joinPartition(qos.partition);
    if (text.size() >= PRES_PS_PARTITION_TEXT_SIZE) return nullptr;
    *own = createPartitionGroup(*p.runtime_, publisher, text, qos, ownArea, p.worker());
    return *own;
}

bool EndpointRecords::setPartition(Participant &p, bool publisher, void *group, EndpointQos *qos,
                                   const std::vector<std::string> &names)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    std::lock_guard<std::recursive_mutex> hold(p.entitiesLock_);
    const std::string text = detail::joinPartition(names);
    if (text.size() >= PRES_PS_PARTITION_TEXT_SIZE) return false;
    const GroupProperty property(publisher, text, *qos);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsService_setGroupPropertyFromProperty(p.runtime_->service, &reason, group, property.of(publisher),
                                                   p.worker()) != 1) {
        return false;
    }
    qos->partition = names;
    return true;
}

void EndpointRecords::releaseGroup(Participant &p, void **own, VRAKExclusiveArea **ownArea)
{
    if (*own != nullptr) PRESPsService_destroyGroup(p.runtime_->service, nullptr, *own, p.worker());
    *own = nullptr;
    if (*ownArea != nullptr) VRAKDatabase_destroyExclusiveArea(p.runtime_->database, *ownArea);
    *ownArea = nullptr;
}

const TypeRecord *EndpointRecords::typeOf(Participant &p, const Topic &topic)
{
    for (const auto &t : p.types_) {
        if (t->name == topic.typeName_) return t.get();
    }
    return nullptr;
}

} // namespace zephc
