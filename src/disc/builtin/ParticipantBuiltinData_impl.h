/* What the participant data copies share inside the discovery module. */
#ifndef disc_builtin_ParticipantBuiltinData_impl_h
#define disc_builtin_ParticipantBuiltinData_impl_h

#include <stdint.h>

#include "netio/common/Locator.h"

struct DISCBuiltinTopicParticipantDataPool;
struct PRESParticipantParameter;

namespace zeph::disc::detail {

/* Count and used slots of a locator list; false (nothing written) when
 * srcCount exceeds max. The destination takes no host name, so it never
 * shares the source's heap string. */
bool copyParticipantLocators(uint32_t *dstCount, struct ORXNetioLocator *dst, uint32_t srcCount,
                             const struct ORXNetioLocator *src, uint32_t max);

/* Gives the buffers a parameter holds (domain tag, transport info, user
 * data, property list, partition, names, tokens) back to their pools and
 * clears the pointers; the parameter itself stays with the caller. */
void returnParticipantParameterBuffers(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                       struct PRESParticipantParameter *parameter);

} // namespace zeph::disc::detail

#endif /* disc_builtin_ParticipantBuiltinData_impl_h */
