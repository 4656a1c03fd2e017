/* What the logger's files and tests reach of the entities beyond
 * DDSEntities.h. Not exported. */
#ifndef dist_logger_logger_DDSEntities_impl_h
#define dist_logger_logger_DDSEntities_impl_h

#ifndef __cplusplus
#error "dist_logger/logger/DDSEntities_impl.h is C++ only"
#endif

#include <stdint.h>

#include "dist_logger/logger/DDSEntities.h"

namespace zeph::dist_logger::detail {

/* Makes creation step failAtStep (from 1) fail as that step's own failure
 * would; 0: none. */
struct CreateProbe {
    int32_t failAtStep;
};

/* ORX_DL_DDSEntities_create with a probe (null: none). */
ORX_DL_DDSEntities *createEntities(struct ORX_DL_DistLogger *logger, DDS_DomainParticipantFactory *factory,
                                   const CreateProbe *probe) noexcept;
/* The number of probe steps of a creation with or without remote
 * administration. */
int32_t createSteps(int32_t remoteAdministration) noexcept;

} // namespace zeph::dist_logger::detail

#endif /* dist_logger_logger_DDSEntities_impl_h */
