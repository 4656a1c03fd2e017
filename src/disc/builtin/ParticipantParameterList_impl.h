/* What the participant list writers and the exact-size operations share:
 * the conditions under which a parameter is written, so that a computed
 * size and the bytes written cannot drift apart. */
#ifndef disc_builtin_ParticipantParameterList_impl_h
#define disc_builtin_ParticipantParameterList_impl_h

#include <stdint.h>

#include "disc/builtin/ParticipantParameterList.h"

namespace zeph::disc::detail {

/* Default algorithm masks of a participant with an identity token. */
constexpr uint32_t kPlistSignatureDefaults[4] = {7u, 4u, 5u, 4u};
constexpr uint32_t kPlistKeyEstablishmentDefaults[2] = {3u, 2u};
constexpr uint32_t kPlistCipherDefaults[4] = {3u, 2u, 2u, 2u};

/* The pool set of an endpoint, or an empty one (every limit 0). */
const struct DISCBuiltinTopicParticipantDataPool *
plistPools(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed);
/* No class id, no property, no binary property. */
bool plistDataHolderEmpty(const struct DISCBuiltinDataHolder &holder);
bool plistAlgorithmsAre(const uint32_t *value, const uint32_t *defaults, int n);
/* Whether the participant GUID, the protocol version and the vendor id are
 * written (the endpoint's RTPS context may leave them to the header). */
bool plistWritesGuid(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                     const struct DISCBuiltinTopicParticipantData *sample);
bool plistWritesProtocolVersion(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                                const struct PRESParticipantParameter *p);
bool plistWritesVendorId(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                         const struct PRESParticipantParameter *p);
/* User data whose encoded value (length, octets, padding) reaches 64 KiB
 * takes the extended parameter header. */
bool plistUserDataExtended(uint32_t length);

} // namespace zeph::disc::detail

#endif /* disc_builtin_ParticipantParameterList_impl_h */
