/* Endpoint limits the builtin endpoint tests attach their plug-ins with: small
 * ones that the unit tests fill to the edge, and roomy ones that let the fuzz
 * targets reach every parameter. Every limit not named is 0. */
#ifndef tests_disc_builtin_EndpointLimitsTestSupport_h
#define tests_disc_builtin_EndpointLimitsTestSupport_h

#include "disc/builtin/BuiltinProperties.h"

namespace disctest {

inline DISCBuiltinEndpointLimits smallEndpointLimits()
{
    DISCBuiltinEndpointLimits limits{};
    limits.serializationClassId = -1;
    limits.userDataMaxLength = 16;
    limits.topicDataMaxLength = 8;
    limits.groupDataMaxLength = 12;
    limits.partitionMaxLength = 32;
    limits.maxPartitions = 2;
    limits.propertyListMaxLength = 4;
    limits.propertyStringMaxLength = 64;
    limits.dataTagListMaxLength = 2;
    limits.dataTagStringMaxLength = 32;
    limits.contentFilterPropertyMaxLength = 128;
    limits.locatorFilterSeqMaxLength = 2;
    limits.locatorFilterExpressionMaxLength = 40;
    limits.typeObjectSerializationThreshold = -1;
    return limits;
}

/* With room for a TypeCode and a TypeObject in both forms. */
inline DISCBuiltinEndpointLimits roomyEndpointLimits()
{
    DISCBuiltinEndpointLimits limits = smallEndpointLimits();
    limits.userDataMaxLength = 64;
    limits.topicDataMaxLength = 64;
    limits.groupDataMaxLength = 64;
    limits.partitionMaxLength = 64;
    limits.maxPartitions = 4;
    limits.propertyStringMaxLength = 128;
    limits.dataTagListMaxLength = 4;
    limits.dataTagStringMaxLength = 128;
    limits.contentFilterPropertyMaxLength = 256;
    limits.locatorFilterExpressionMaxLength = 64;
    limits.typeCodeMaxLength = 1024;
    limits.typeObjectMaxSerializedLength = 4096;
    limits.typeObjectMaxDeserializedLength = 8192;
    return limits;
}

} // namespace disctest

#endif /* tests_disc_builtin_EndpointLimitsTestSupport_h */
