/* The DDS entity operations over zephc::Participant (see
 * zephc/DdsDomainEntities.h).
 *
 * Records: the factory keeps one FactoryParticipant per participant it
 * made, in g_participants under g_participantsLock; a DDS_DomainParticipant
 * is the zephc::Participant itself, a DDS_Topic the zephc::Topic, a
 * DDS_DataWriter the zephc::Writer, a DDS_Publisher the PublisherRecord
 * and a DDS_Entity any of the participant and writer pointers, told apart
 * by looking them up in the records. The factory's lock is held only for
 * the lookups and the list changes, never across a call into the
 * participant.
 *
 * Lifecycle: create_participant_disabled → (types, topics, publishers,
 * writers) → delete_participant, which deletes the publishers' writers,
 * the participant reader and then the participant with what is left. */
#include "zephc/DdsDomainEntities.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "zephc/DdsDomainEntities_impl.h"

namespace zeph::zephc::detail {

namespace {

std::mutex g_participantsLock;
std::vector<std::unique_ptr<FactoryParticipant>> g_participants;

void logFailure(const char *method, const char *what)
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                     "%s", what);
}

/* The publisher record that made writer, or null. */
PublisherRecord *publisherOfWriter(const DDS_DataWriter *writer) noexcept
{
    std::lock_guard<std::mutex> hold(g_participantsLock);
    for (const auto &p : g_participants) {
        std::lock_guard<std::recursive_mutex> lists(p->listsLock);
        for (const auto &pub : p->publishers) {
            const auto &w = pub->writers;
            if (std::find(w.begin(), w.end(), reinterpret_cast<const ::zephc::Writer *>(writer)) != w.end())
                return pub.get();
        }
    }
    return nullptr;
}

PublisherRecord *recordOf(DDS_Publisher *publisher) { return reinterpret_cast<PublisherRecord *>(publisher); }

void guidToOctets(const ::zephc::Guid &g, DDS_GUID_t *out)
{
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) out->value[i * 4 + b] = (uint8_t)(words[i] >> (24 - 8 * b));
    }
}

/* Deletes what a publisher holds; false at the first writer that stays. */
bool deleteWriters(PublisherRecord *pub)
{
    std::lock_guard<std::recursive_mutex> lists(pub->owner->listsLock);
    while (!pub->writers.empty()) {
        if (!pub->owner->participant->deleteWriter(pub->writers.back())) return false;
        pub->writers.pop_back();
    }
    return true;
}

} // namespace

FactoryParticipant *factoryParticipantOf(const DDS_DomainParticipant *participant) noexcept
{
    if (participant == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(g_participantsLock);
    for (const auto &p : g_participants) {
        if (reinterpret_cast<const DDS_DomainParticipant *>(p->participant.get()) == participant) return p.get();
    }
    return nullptr;
}

} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

ORX_EXTERN_C_BEGIN

/* ---- Participants ---------------------------------------------------------------- */

DDS_DomainParticipant *DDS_DomainParticipantFactory_create_participant_disabled(DDS_DomainParticipantFactory *factory,
                                                                                int32_t domainId,
                                                                                const DDS_DomainParticipantQos *qos,
                                                                                const void *,
                                                                                DDS_StatusMask) ORX_NOEXCEPT
{
    static const char *const METHOD = "DDS_DomainParticipantFactory_create_participant_disabled";
    if (factory == nullptr || qos == nullptr) return nullptr;
    try {
        auto record = std::make_unique<FactoryParticipant>();
        if (DDS_DomainParticipantQos_initialize(&record->qos) != DDS_RETCODE_OK ||
            DDS_DomainParticipantQos_copy(&record->qos, qos) != DDS_RETCODE_OK) {
            DDS_DomainParticipantQos_finalize(&record->qos);
            logFailure(METHOD, "participant QoS copy");
            return nullptr;
        }
        zephc::ParticipantOptions options;
        options.domainId = domainId;
        DDS_ParticipantOptions_apply_qos(*qos, &options);
        record->participant = zephc::Participant::create(options);
        if (record->participant == nullptr) {
            DDS_DomainParticipantQos_finalize(&record->qos);
            logFailure(METHOD, "participant");
            return nullptr;
        }
        DDS_DomainParticipant *handle = DDS_DomainParticipant_of(record->participant.get());
        std::lock_guard<std::mutex> hold(g_participantsLock);
        g_participants.push_back(std::move(record));
        return handle;
    } catch (...) {
        logFailure(METHOD, "participant record");
        return nullptr;
    }
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory *factory,
                                                                 DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (factory == nullptr || record == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    {
        std::lock_guard<std::recursive_mutex> lists(record->listsLock);
        for (const auto &pub : record->publishers) {
            if (!deleteWriters(pub.get())) return DDS_RETCODE_ERROR;
            DDS_PublisherQos_finalize(&pub->qos);
        }
        record->publishers.clear();
    }
    deleteParticipantReader(record);
    std::unique_ptr<FactoryParticipant> owned;
    {
        std::lock_guard<std::mutex> hold(g_participantsLock);
        for (auto it = g_participants.begin(); it != g_participants.end(); ++it) {
            if (it->get() != record) continue;
            owned = std::move(*it);
            g_participants.erase(it);
            break;
        }
    }
    /* The participant goes with its remaining topics and types. */
    owned->participant.reset();
    DDS_DomainParticipantQos_finalize(&owned->qos);
    return DDS_RETCODE_OK;
}

DDS_DomainParticipantFactory *
DDS_DomainParticipant_get_participant_factoryI(DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    return participant == nullptr ? nullptr : DDS_DomainParticipantFactory_get_instance();
}

DDS_ReturnCode_t DDS_DomainParticipant_get_qos(DDS_DomainParticipant *participant,
                                               DDS_DomainParticipantQos *qos) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (record == nullptr || qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return DDS_DomainParticipantQos_copy(qos, &record->qos);
}

DDS_ReturnCode_t DDS_DomainParticipant_get_default_topic_qos(DDS_DomainParticipant *participant,
                                                             DDS_TopicQos *qos) ORX_NOEXCEPT
{
    if (participant == nullptr || qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return DDS_TopicQos_initialize(qos);
}

DDS_Boolean DDS_DomainParticipant_isSecurityEnabled(DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    if (participant == nullptr) return DDS_BOOLEAN_FALSE;
    return DDS_DomainParticipant_participant(participant)->coreSecurityChannel() != nullptr ? DDS_BOOLEAN_TRUE
                                                                                            : DDS_BOOLEAN_FALSE;
}

DDS_ReturnCode_t DDS_DomainParticipant_ignore_participant(DDS_DomainParticipant *participant,
                                                          const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT
{
    if (participant == nullptr || handle == nullptr || !handle->isValid) return DDS_RETCODE_BAD_PARAMETER;
    uint32_t words[4];
    DDS_InstanceHandle_to_guid_words(handle, words);
    const zephc::GuidPrefix prefix{words[0], words[1], words[2]};
    return DDS_DomainParticipant_participant(participant)->ignoreParticipant(prefix) ? DDS_RETCODE_OK
                                                                                     : DDS_RETCODE_ERROR;
}

void DDS_InstanceHandle_to_guid_words(const DDS_InstanceHandle_t *handle, uint32_t words[4]) ORX_NOEXCEPT
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t *o = &handle->keyHash[i * 4];
        words[i] = (uint32_t)o[0] << 24 | (uint32_t)o[1] << 16 | (uint32_t)o[2] << 8 | o[3];
    }
}

/* ---- Topics ------------------------------------------------------------------------ */

DDS_Topic *DDS_DomainParticipant_create_topic(DDS_DomainParticipant *participant, const char *topicName,
                                              const char *typeName, const DDS_TopicQos *qos, const void *,
                                              DDS_StatusMask) ORX_NOEXCEPT
{
    if (participant == nullptr || topicName == nullptr || typeName == nullptr || qos == nullptr) return nullptr;
    try {
        return reinterpret_cast<DDS_Topic *>(
            DDS_DomainParticipant_participant(participant)->createTopic(topicName, typeName));
    } catch (...) {
        return nullptr;
    }
}

DDS_ReturnCode_t DDS_DomainParticipant_delete_topic(DDS_DomainParticipant *participant, DDS_Topic *topic) ORX_NOEXCEPT
{
    if (participant == nullptr || topic == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return DDS_DomainParticipant_participant(participant)->deleteTopic(reinterpret_cast<zephc::Topic *>(topic))
               ? DDS_RETCODE_OK
               : DDS_RETCODE_PRECONDITION_NOT_MET;
}

DDS_TopicDescription *DDS_Topic_as_topicdescription(DDS_Topic *topic) ORX_NOEXCEPT
{
    return reinterpret_cast<DDS_TopicDescription *>(topic);
}

const char *DDS_TopicDescription_get_name(const DDS_TopicDescription *topic) ORX_NOEXCEPT
{
    return topic == nullptr ? nullptr : reinterpret_cast<const zephc::Topic *>(topic)->name().c_str();
}

/* ---- Publishers and writers ------------------------------------------------------ */

DDS_Publisher *DDS_DomainParticipant_create_publisher(DDS_DomainParticipant *participant, const DDS_PublisherQos *qos,
                                                      const void *, DDS_StatusMask) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (record == nullptr || qos == nullptr) return nullptr;
    try {
        auto pub = std::make_unique<PublisherRecord>();
        pub->owner = record;
        if (DDS_PublisherQos_initialize(&pub->qos) != DDS_RETCODE_OK ||
            DDS_PublisherQos_copy(&pub->qos, qos) != DDS_RETCODE_OK) {
            DDS_PublisherQos_finalize(&pub->qos);
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> lists(record->listsLock);
        record->publishers.push_back(std::move(pub));
        return reinterpret_cast<DDS_Publisher *>(record->publishers.back().get());
    } catch (...) {
        return nullptr;
    }
}

DDS_ReturnCode_t DDS_DomainParticipant_delete_publisher(DDS_DomainParticipant *participant,
                                                        DDS_Publisher *publisher) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (record == nullptr || publisher == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::recursive_mutex> lists(record->listsLock);
    for (auto it = record->publishers.begin(); it != record->publishers.end(); ++it) {
        if (reinterpret_cast<DDS_Publisher *>(it->get()) != publisher) continue;
        if (!(*it)->writers.empty()) return DDS_RETCODE_PRECONDITION_NOT_MET;
        DDS_PublisherQos_finalize(&(*it)->qos);
        record->publishers.erase(it);
        return DDS_RETCODE_OK;
    }
    return DDS_RETCODE_BAD_PARAMETER;
}

DDS_DataWriter *DDS_Publisher_create_datawriter(DDS_Publisher *publisher, DDS_Topic *topic,
                                                const DDS_DataWriterQos *qos, const void *, DDS_StatusMask) ORX_NOEXCEPT
{
    if (publisher == nullptr || topic == nullptr || qos == nullptr) return nullptr;
    if (DDS_DataRepresentationQosPolicy_refusal(&qos->representation) != nullptr) return nullptr;
    PublisherRecord *pub = recordOf(publisher);
    try {
        zephc::EndpointQos settings = DDS_EndpointQos_from_writer_qos(*qos);
        const DDS_StringSeq &names = pub->qos.partition.name;
        for (int32_t i = 0; i < DDS_StringSeq_get_length(const_cast<DDS_StringSeq *>(&names)); ++i) {
            const char *name = *DDS_StringSeq_get_reference(const_cast<DDS_StringSeq *>(&names), i);
            if (name != nullptr) settings.partition.push_back(name);
        }
        std::lock_guard<std::recursive_mutex> lists(pub->owner->listsLock);
        zephc::Writer *writer =
            pub->owner->participant->createWriter(reinterpret_cast<zephc::Topic *>(topic), settings);
        if (writer == nullptr) return nullptr;
        pub->writers.push_back(writer);
        return DDS_DataWriter_of(writer);
    } catch (...) {
        return nullptr;
    }
}

DDS_ReturnCode_t DDS_Publisher_delete_datawriter(DDS_Publisher *publisher, DDS_DataWriter *writer) ORX_NOEXCEPT
{
    if (publisher == nullptr || writer == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    PublisherRecord *pub = recordOf(publisher);
    std::lock_guard<std::recursive_mutex> lists(pub->owner->listsLock);
    auto it = std::find(pub->writers.begin(), pub->writers.end(), reinterpret_cast<zephc::Writer *>(writer));
    if (it == pub->writers.end()) return DDS_RETCODE_PRECONDITION_NOT_MET;
    if (!pub->owner->participant->deleteWriter(*it)) return DDS_RETCODE_ERROR;
    pub->writers.erase(it);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_Publisher_delete_contained_entities(DDS_Publisher *publisher) ORX_NOEXCEPT
{
    if (publisher == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return deleteWriters(recordOf(publisher)) ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t DDS_Publisher_get_qos(const DDS_Publisher *publisher, DDS_PublisherQos *qos) ORX_NOEXCEPT
{
    if (publisher == nullptr || qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return DDS_PublisherQos_copy(qos, &reinterpret_cast<const PublisherRecord *>(publisher)->qos);
}

int32_t DDS_Publisher_get_writer_countI(const DDS_Publisher *publisher) ORX_NOEXCEPT
{
    if (publisher == nullptr) return 0;
    const PublisherRecord *pub = reinterpret_cast<const PublisherRecord *>(publisher);
    std::lock_guard<std::recursive_mutex> lists(pub->owner->listsLock);
    return (int32_t)pub->writers.size();
}

/* ---- Entities ------------------------------------------------------------------------ */

DDS_Entity *DDS_DomainParticipant_as_entity(DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    return reinterpret_cast<DDS_Entity *>(participant);
}

DDS_Entity *DDS_DataWriter_as_entity(DDS_DataWriter *writer) ORX_NOEXCEPT
{
    return reinterpret_cast<DDS_Entity *>(writer);
}

DDS_ReturnCode_t DDS_Entity_enable(DDS_Entity *entity) ORX_NOEXCEPT
{
    if (factoryParticipantOf(reinterpret_cast<DDS_DomainParticipant *>(entity)) != nullptr) return DDS_RETCODE_OK;
    return publisherOfWriter(reinterpret_cast<DDS_DataWriter *>(entity)) != nullptr ? DDS_RETCODE_OK
                                                                                    : DDS_RETCODE_BAD_PARAMETER;
}

DDS_ReturnCode_t DDS_Entity_lock(DDS_Entity *entity) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(reinterpret_cast<DDS_DomainParticipant *>(entity));
    if (record == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    record->entityLock.lock();
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_Entity_unlock(DDS_Entity *entity) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(reinterpret_cast<DDS_DomainParticipant *>(entity));
    if (record == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    record->entityLock.unlock();
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_Entity_get_guid(const DDS_Entity *entity, DDS_GUID_t *guid) ORX_NOEXCEPT
{
    if (entity == nullptr || guid == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    FactoryParticipant *record = factoryParticipantOf(reinterpret_cast<const DDS_DomainParticipant *>(entity));
    if (record != nullptr) {
        const zephc::GuidPrefix p = record->participant->guidPrefix();
        guidToOctets({p.hostId, p.appId, p.instanceId, 0x000001C1u}, guid);
        return DDS_RETCODE_OK;
    }
    if (publisherOfWriter(reinterpret_cast<const DDS_DataWriter *>(entity)) == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    guidToOctets(reinterpret_cast<const zephc::Writer *>(entity)->guid(), guid);
    return DDS_RETCODE_OK;
}

ORX_EXTERN_C_END
