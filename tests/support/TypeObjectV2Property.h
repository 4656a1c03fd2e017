/* A participant property with TypeObject v2 and the type lookup service's
 * builtin endpoints, for the tests of type resolution. */
#ifndef tests_support_TypeObjectV2Property_h
#define tests_support_TypeObjectV2Property_h

#include "pres/participant/Participant.h"

namespace testsupport {

/* The two TypeLookup endpoint pairs added and announced, and room for
 * the TypeObjects of the tests' small types. */
inline void enableTypeObjectV2WithTypeLookup(PRESParticipantProperty &p)
{
    p.builtinEndpointsToAdd |= 0x3000u;
    p.builtinEndpointMask |= 0xF000u;
    p.typeObjectMaxSerializedLength = 4096;
    p.typeObjectMaxDeserializedLength = 4096;
}

} // namespace testsupport

#endif /* tests_support_TypeObjectV2Property_h */
