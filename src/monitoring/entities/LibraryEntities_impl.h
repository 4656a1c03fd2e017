/* What the entities' files and their tests share: one discovered
 * participant's sample as the data-available callback handles it. */
#ifndef monitoring_entities_LibraryEntities_impl_h
#define monitoring_entities_LibraryEntities_impl_h

#include "monitoring/entities/LibraryEntities.h"

namespace zeph::monitoring::detail {

/* A disposal or unregistration drops the service of the handle's GUID; a
 * collecting service is listed; any other participant is ignored unless
 * the record keeps them. data may be null (logged when valid data was
 * announced). */
void handleParticipantSample(ORX_MonitoringLibraryEntities *e, const DDS_ParticipantBuiltinTopicData *data,
                             const DDS_SampleInfo &info) noexcept;

} // namespace zeph::monitoring::detail

#endif /* monitoring_entities_LibraryEntities_impl_h */
