/* The records behind the DDS entity handles of zephc/DdsDomainEntities.h,
 * shared by its files: the factory's participant records (each owns its
 * zephc::Participant, its publishers and its built-in participant reader)
 * and the lookups that turn a handle into its record. Private to zephc. */
#ifndef zephc_DdsDomainEntities_impl_h
#define zephc_DdsDomainEntities_impl_h

#ifndef __cplusplus
#error "zephc/DdsDomainEntities_impl.h is C++ only"
#endif

#include <memory>
#include <mutex>
#include <vector>

#include "zephc/DdsDomainEntities.h"
#include "zephc/Zephc.h"

namespace zeph::zephc::detail {

struct ParticipantReader;

/* The publisher behind a DDS_Publisher handle. */
struct PublisherRecord {
    struct FactoryParticipant *owner = nullptr;
    DDS_PublisherQos qos{};
    std::vector<::zephc::Writer *> writers;
};

/* A participant the factory made. entityLock is the DDS entity lock; the
 * lists change under listsLock (creation and deletion threads). */
struct FactoryParticipant {
    std::unique_ptr<::zephc::Participant> participant;
    DDS_DomainParticipantQos qos{};
    std::recursive_mutex entityLock;
    std::recursive_mutex listsLock;
    std::vector<std::unique_ptr<PublisherRecord>> publishers;
    /* The built-in participant reader; null until the built-in subscriber
     * is first asked for. */
    ParticipantReader *participantReader = nullptr;
};

/* The record of a factory participant, or null. */
FactoryParticipant *factoryParticipantOf(const DDS_DomainParticipant *participant) noexcept;

/* The built-in participant reader of record, made on the first call
 * (DdsParticipantReader.cpp); null on failure. Released by
 * deleteParticipantReader, before the participant goes. */
ParticipantReader *assertParticipantReader(FactoryParticipant *record) noexcept;
void deleteParticipantReader(FactoryParticipant *record) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_DdsDomainEntities_impl_h */
