/* Writing the publication and subscription parameter lists, their key and
 * the encapsulation header. */
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ContentFilterParameters.h"
#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/EndpointParameterList_impl.h"
#include "disc/builtin/PropertyParameters.h"
#include "disc/builtin/TypeParameters.h"
#include "log/common/LogTemplates.h"
#include "mig/rtps/RtpsLocator.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "pres/typePlugin/ParameterList.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

using namespace zeph::disc::detail;

namespace {

constexpr uint32_t kStringBound = DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE;

/* What one list write carries from parameter to parameter. */
struct ListWriter {
    struct ORXCdrStream *stream;
    uint16_t encodingId;
    const EndpointListPools *pools;
    const char *method; /* the serializeParameters name of the kind */
};

/* ---- Value encoders with the parameter writer's signature ------------------ */

int32_t encodeGuid(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtpsGuid_serialize(nullptr, (const struct MIGRtpsGuid *)value, stream);
}

int32_t encodeTwoOctets(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serialize2Octets(nullptr, value, stream);
}

int32_t encodeLocator(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serializeIpv6Locator(nullptr, (const struct ORXNetioLocator *)value, stream);
}

int32_t encodeLocatorWithEncapsulations(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                        int32_t, void *)
{
    return MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, (const struct ORXNetioLocator *)value, stream);
}

int32_t encodeDuration(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serializeDuration(nullptr, (const struct ORXNtpTime *)value, stream);
}

int32_t encodeTypeObject(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t encodingId, int32_t,
                         void *)
{
    return ORXCdrTypeObjectPlugin_serialize(nullptr, (const ORXCdrTypeObject *)value, stream, 0, encodingId, 1,
                                            nullptr);
}

int32_t encodeTypeCode(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t encodingId, int32_t,
                       void *maxSize)
{
    return ORXCdrTypeCode_serialize(nullptr, (const struct ORXCdrTypeCode *)value, stream, 0, encodingId, 1, maxSize);
}

/* ---- One parameter ---------------------------------------------------------- */

bool put(ListWriter *w, uint32_t id, const void *value, ORXCdrStreamSerializeFunction encode,
         void *encoderData = nullptr, int32_t extended = 0, void *encoderQos = nullptr)
{
    return PRESTypePlugin_serializeParameter(w->stream, value, encode, id, 0, w->encodingId, 1, extended, encoderData,
                                             encoderQos) != 0;
}

bool putLong(ListWriter *w, uint32_t id, uint32_t value)
{
    return PRESTypePlugin_serializePrimitiveParameter(w->stream, &value, ORX_CDR_PRIMITIVE_TYPE_ULONG, id) != 0;
}

bool putString(ListWriter *w, uint32_t id, const char *text)
{
    return PRESTypePlugin_serializeStringParameter(w->stream, text != nullptr ? text : "", kStringBound, id) != 0;
}

bool putGuidUnlessZero(ListWriter *w, uint32_t id, const struct MIGRtpsGuid *guid)
{
    return isZeroGuid(guid) || put(w, id, guid, encodeGuid);
}

/* Octet sequences: extended header once the padded value passes 0xFFFF. */
bool putOctets(ListWriter *w, uint32_t id, const struct PRESSequenceOctet *value)
{
    if (value->length == 0 || value->buffer == nullptr) {
        return true;
    }
    const int32_t extended = ((((uint64_t)value->length + 7u) & ~UINT64_C(3)) > 0xFFFFu) ? 1 : 0;
    return put(w, id, value, DISCBuiltin_serializeUserDataQosPolicy, nullptr, extended);
}

bool putStrings(ListWriter *w, uint32_t id, const struct PRESSequenceString *value,
                ORXCdrStreamSerializeFunction encode)
{
    return value->length == 0 || value->buffer == nullptr || put(w, id, value, encode);
}

/* ---- Groups of parameters both kinds write ------------------------------------ */

bool putIdentity(ListWriter *w, const struct MIGRtpsGuid *guid, const struct DISCBuiltinEndpointParameter *c)
{
    const struct PRESRtpsContext *rtps = w->pools->rtps;
    const bool optimize = rtps != nullptr && rtps->enableRtpsDiscoveryOptimization != 0;
    const uint16_t ownVersion = rtps != nullptr ? (uint16_t)(rtps->vendorIdAndProtocolVersion >> 16) : 0;
    const uint16_t ownVendor = rtps != nullptr ? (uint16_t)rtps->vendorIdAndProtocolVersion : 0;
    if (!put(w, DISC_BUILTIN_PID_ENDPOINT_GUID, guid, encodeGuid) ||
        (!(optimize && c->protocolVersion == ownVersion) && !put(w, 0x0015u, &c->protocolVersion, encodeTwoOctets)) ||
        (!(optimize && c->vendorId == ownVendor) && !put(w, 0x0016u, &c->vendorId, encodeTwoOctets)) ||
        !put(w, 0x8000u, &c->productVersion, DISCBuiltin_serializeProductVersion)) {
        return false;
    }
    const int32_t count = c->unicastLocator.count < DISC_BUILTIN_ENDPOINT_LOCATOR_MAX
                              ? c->unicastLocator.count
                              : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    for (int32_t i = 0; i < count; ++i) {
        if (!put(w, 0x002Fu, &c->unicastLocator.locators[i], encodeLocator)) {
            return false;
        }
    }
    return true;
}

bool putNames(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    return putString(w, 0x0005u, c->topic) && putString(w, 0x0007u, c->typeName);
}

bool putReliability(ListWriter *w, const struct PRESReliabilityQosPolicy *r, int32_t defaultKind)
{
    const bool isDefault =
        r->kind == defaultKind && r->maxBlockingTime.sec == 0 && r->maxBlockingTime.frac == kListBlockingFraction;
    return (isDefault || put(w, 0x001Au, r, DISCBuiltin_serializeReliabilityQosPolicy)) &&
           (r->acknowledgmentKind == 0 || putLong(w, 0x800Bu, (uint32_t)r->acknowledgmentKind)) &&
           (r->instanceStateConsistencyKind == 0 || putLong(w, 0x8025u, (uint32_t)r->instanceStateConsistencyKind));
}

bool putLiveliness(ListWriter *w, const struct PRESLivelinessQosPolicy *l)
{
    const bool isDefault = l->kind == 0 && l->assertionsPerLeaseDuration == 3 &&
                           l->leaseDuration.sec == INT64_C(0xFFFFFFFF) && l->leaseDuration.frac == 0xFFFFFFFFu;
    return isDefault || put(w, 0x001Bu, l, DISCBuiltin_serializeLivelinessQosPolicy);
}

bool putPresentation(ListWriter *w, const struct PRESPresentationQosPolicy *p)
{
    const bool isDefault = p->accessScope == 0 && p->coherentAccess == 0 && p->orderedAccess == 0;
    return isDefault || put(w, 0x0021u, p, DISCBuiltin_serializePresentationQosPolicy);
}

bool putDestinationOrder(ListWriter *w, const struct PRESDestinationOrderQosPolicy *d,
                         const struct ORXNtpTime *defaultTolerance)
{
    const bool isDefault = d->kind == 0 && d->scope == 0 && d->sourceTimestampTolerance.sec == defaultTolerance->sec &&
                           d->sourceTimestampTolerance.frac == defaultTolerance->frac;
    return isDefault || putLong(w, 0x0025u, (uint32_t)d->kind);
}

bool putDurations(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    return (PRESDuration_isInfinite(&c->deadlinePeriod) || put(w, 0x0023u, &c->deadlinePeriod, encodeDuration)) &&
           ((c->latencyBudget.sec == 0 && c->latencyBudget.frac == 0) ||
            put(w, 0x0027u, &c->latencyBudget, encodeDuration));
}

bool putDataRepresentation(ListWriter *w, const struct PRESDataRepresentationQosPolicy *d)
{
    const bool isDefault = d->compressionIds == 0 && (d->length == 0 || (d->length == 1 && d->value[0] == 0));
    const int32_t extended = (((2u * (uint64_t)d->length + 11u) & ~UINT64_C(3)) > 0xFFFFu) ? 1 : 0;
    return isDefault || put(w, 0x0073u, d, DISCBuiltin_serializeDataRepresentationQosPolicy, nullptr, extended);
}

/* Partition, group entity id, properties and data tags. */
bool putGroupAndProperties(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    const struct DISCBuiltinEndpointDataLimits *limits = listLimits(w->pools);
    struct DISCPropertyBudget properties = {limits != nullptr ? limits->propertyListMaximumSerializedLength : 0};
    struct DISCPropertyBudget tags = {limits != nullptr ? limits->dataTagListMaximumSerializedLength : 0};
    const struct PRESSequenceProperty *p = &c->propertyQosPolicy.value;
    const struct PRESSequenceProperty *t = &c->dataTagQosPolicy.tags;
    return putStrings(w, 0x0029u, &c->partitionQosPolicy, DISCBuiltin_serializePartitionQosPolicy) &&
           (c->groupObjectID == 0 || put(w, 0x0053u, &c->groupObjectID, DISCBuiltin_serializeGroupEntityId)) &&
           (p->length == 0 || p->items == nullptr ||
            put(w, 0x0059u, &c->propertyQosPolicy, DISCBuiltin_serializePropertyQosPolicyI, &properties)) &&
           (t->length == 0 || t->items == nullptr ||
            put(w, 0x1003u, &c->dataTagQosPolicy, DISCBuiltin_serializeDataTagQosPolicy, &tags));
}

bool putEntityName(ListWriter *w, const struct PRESEntityNameQosPolicy *n)
{
    return (n->name == nullptr || put(w, 0x0062u, n, DISCBuiltin_serializeEntityNameQosPolicyName)) &&
           (n->roleName == nullptr || put(w, 0x800Au, n, DISCBuiltin_serializeEntityNameQosPolicyRole));
}

bool putSecurity(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    return ((c->orxSecurityAttributes & 0xC0000000u) != 0 || putLong(w, 0x8018u, c->orxSecurityAttributes)) &&
           ((c->securityProtectionInfo.bitmask == 0 && c->securityProtectionInfo.pluginBitmask == 0) ||
            put(w, 0x1004u, &c->securityProtectionInfo, DISCBuiltin_serializeEndpointSecurityProtectionInfo));
}

/* The TypeCode goes when it can be serialized and fits; otherwise it is
 * left out and the list goes on. */
void putTypeCode(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    if (c->typeCode == nullptr) {
        return;
    }
    uint8_t serializable = 0;
    if (!ORXCdrTypeCode_is_serializable_with_node(c->typeCode, &serializable, nullptr) || !serializable) {
        return;
    }
    const struct DISCBuiltinEndpointDataLimits *limits = listLimits(w->pools);
    int32_t maxLength = limits != nullptr ? limits->typeCodeMaximumLength : 0;
    if (!put(w, 0x8004u, c->typeCode, encodeTypeCode, nullptr, 0, &maxLength) && maxLength != 0) {
        DISCBuiltin_logWarning(w->method, DISC_LOG_BUILTIN_TYPE_CODE_NOT_SENT_s, c->topic != nullptr ? c->topic : "");
    }
}

/* The first-generation TypeObject: uncompressed (0x0072) below the pool's
 * compression threshold or when the threshold is -1, else compressed
 * (0x8021). One that cannot be written is left out with a message. */
void putTypeObject(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    if (c->typeObjectV1 == nullptr) {
        return;
    }
    const struct DISCBuiltinEndpointDataLimits *limits = listLimits(w->pools);
    const uint32_t size = c->typeObjectV1->library != nullptr
                              ? ORXCdrTypeObjectTypeLibraryPlugin_getSerializedSampleSize(nullptr, 0, w->encodingId, 0,
                                                                                          c->typeObjectV1->library)
                              : 0u;
    const uint64_t estimate = (((uint64_t)size + 15u) & ~UINT64_C(3)) + 28u + 4u;
    const int32_t extended = estimate > 0xFFFFu ? 1 : 0;
    const int32_t threshold = limits != nullptr ? limits->typeObjectLbSerializationThreshold : -1;
    bool written = false;
    if (threshold == -1 || (threshold >= 0 && (uint64_t)threshold > estimate) || w->pools->pool == nullptr) {
        written = put(w, DISC_BUILTIN_PID_TYPE_OBJECT, c->typeObjectV1, encodeTypeObject, nullptr, extended);
    } else {
        struct DISCTypeObjectLbSettings settings = {w->pools->pool->typeObjectFactory, limits->lbSerializationClassId};
        written = put(w, DISC_BUILTIN_PID_TYPE_OBJECT_LB, c->typeObjectV1, DISCBuiltin_serializeTypeObjectLb, nullptr,
                      extended, &settings);
    }
    if (written) {
        return;
    }
    const int32_t maxLength = limits != nullptr ? limits->typeObjectMaximumSerializedLength : 0;
    if (maxLength != 0 && maxLength != -2) {
        DISCBuiltin_logWarning(w->method, DISC_LOG_BUILTIN_TYPE_OBJECT_NOT_SENT_s, c->topic != nullptr ? c->topic : "");
    } else {
        DISCBuiltin_paramLocal(w->method, ORX_LOG_SENDING_TEMPLATE,
                               "Not sending TypeObjectV1 information for topic '%s', since "
                               "type_object_max_serialized_length parameter is set to %s",
                               c->topic != nullptr ? c->topic : "", maxLength == -2 ? "DDS_LENGTH_AUTO" : "0");
    }
}

bool putTypeInformation(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    if (c->typeInformation == nullptr) {
        return true;
    }
    const uint16_t encoding = w->stream->endianness == ORX_CDR_BIG_ENDIAN ? 10u : 11u;
    if (!PRESTypePlugin_interpretedSerializeDiscoveryParameter(c->typeInformation, w->stream,
                                                               ORXXCdrTypeObjectV2_getTypeInformationPrograms(),
                                                               DISC_BUILTIN_PID_TYPE_INFORMATION, 0, encoding)) {
        DISCBuiltin_paramError(w->method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", "type information");
        return false;
    }
    return true;
}

/* TypeCode, TypeObject, type information, the required cipher mask and the
 * related endpoint. */
bool putTypes(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    putTypeCode(w, c);
    putTypeObject(w, c);
    const uint32_t mask = c->securityProtectionInfo.bitmask;
    const bool cipherRequired =
        (mask & 0x80000000u) != 0 && (mask & 0x18u) != 0 && c->securityAlgorithmInfo.required != 0xFFFFFFFFu;
    return putTypeInformation(w, c) && (!cipherRequired || putLong(w, 0x1013u, c->securityAlgorithmInfo.required)) &&
           putGuidUnlessZero(w, 0x0081u, &c->relatedEndpointGuid);
}

bool putAliases(ListWriter *w, const struct DISCBuiltinEndpointParameter *c)
{
    if (!putStrings(w, 0x8028u, &c->topicAliasNames, DISCBuiltin_serializeNullDelimitedStringSequence)) {
        DISCBuiltin_paramError(w->method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", "topic name aliases");
        return false;
    }
    if (!putStrings(w, 0x8029u, &c->typeAliasNames, DISCBuiltin_serializeNullDelimitedStringSequence)) {
        DISCBuiltin_paramError(w->method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", "type name aliases");
        return false;
    }
    return true;
}

bool putTypeProperties(ListWriter *w, uint16_t value)
{
    return value == 0 ||
           PRESTypePlugin_serializePrimitiveParameter(w->stream, &value, ORX_CDR_PRIMITIVE_TYPE_USHORT, 0x802Bu) != 0;
}

/* ---- The two lists -------------------------------------------------------------- */

bool putPublicationQos(ListWriter *w, const struct PRESPsPublicationParameter *p)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    const struct PRESDurabilityServiceQosPolicy *ds = &p->durabilityServiceQosPolicy;
    const struct PRESResourceLimitsQosPolicy *rl = &ds->resourceLimits;
    const bool durabilityServiceDefault =
        ds->serviceCleanupDelay.sec == 0 && ds->serviceCleanupDelay.frac == 0 && ds->historyKind == 0 &&
        ds->historyDepth == 1 && rl->maxSamples == 2 && rl->maxInstances == -1 && rl->maxSamplesPerInstance == -1 &&
        rl->initialSamples == 2 && rl->initialInstances == -1 && rl->instanceHashBuckets == -1 &&
        rl->maxSamplesPerRemoteWriter == -1 && rl->maxRemoteWriters == 1;
    const struct ORXNtpTime tolerance = {0, kListBlockingFraction};
    return putNames(w, c) && putReliability(w, &c->reliabilityQosPolicy, 2) &&
           (p->expectsAck == 1 || put(w, 0x0010u, &p->expectsAck, DISCBuiltin_serializeBoolean)) &&
           putLong(w, 0x0013u, (uint32_t)p->sendQueueSize) &&
           ((p->persistence.sec == 0 && p->persistence.frac == 0) ||
            put(w, 0x0003u, &p->persistence, encodeDuration)) &&
           putLiveliness(w, &c->livelinessQosPolicy) &&
           ((c->durabilityQosPolicy.kind == 0 && c->durabilityQosPolicy.directCommunication != 0) ||
            putLong(w, 0x001Du, (uint32_t)c->durabilityQosPolicy.kind)) &&
           (durabilityServiceDefault || put(w, 0x001Eu, ds, DISCBuiltin_serializeDurabilityServiceQosPolicy)) &&
           (c->ownershipKind == 0 ||
            (putLong(w, 0x001Fu, (uint32_t)c->ownershipKind) && putLong(w, 0x0006u, (uint32_t)p->strength))) &&
           putPresentation(w, &c->presentationQosPolicy) &&
           putDestinationOrder(w, &c->destinationOrderQosPolicy, &tolerance) && putDurations(w, c) &&
           (PRESDuration_isInfinite(&p->lifespan) || put(w, 0x002Bu, &p->lifespan, encodeDuration)) &&
           putOctets(w, 0x002Cu, &c->userDataQosPolicy) && putDataRepresentation(w, &c->dataRepresentationQosPolicy) &&
           putOctets(w, 0x002Du, &c->groupDataQosPolicy) && putOctets(w, 0x002Eu, &c->topicDataQosPolicy) &&
           putGroupAndProperties(w, c);
}

bool putPublicationVendor(ListWriter *w, const struct MIGRtpsGuid *guid, const struct PRESPsPublicationParameter *p)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    const struct PRESRtpsContext *rtps = w->pools->rtps;
    const bool optimize = rtps != nullptr && rtps->enableRtpsDiscoveryOptimization != 0;
    const struct PRESSequenceLocatorFilterProperty *lf = &p->locatorFilterQosProperty;
    const struct PRESTopicQueryPublicationProperty *tq = &p->topicQueryPublicationProperty;
    return (lf->length == 0 || lf->filters == nullptr ||
            put(w, 0x8006u, lf, DISCBuiltin_serializeLocatorFilterQosProperty)) &&
           (p->maxSampleSerializedSize == 0 || putLong(w, 0x0060u, (uint32_t)p->maxSampleSerializedSize)) &&
           ((optimize && sameGuid(&c->virtualGuid, guid)) || putGuidUnlessZero(w, 0x8002u, &c->virtualGuid)) &&
           (c->presentationQosPolicy.accessScope != 2 || putGuidUnlessZero(w, 0x800Du, &p->groupVirtualGuid)) &&
           (c->serviceQosPolicy.kind == 0 || putLong(w, 0x8003u, (uint32_t)c->serviceQosPolicy.kind)) &&
           (c->disablePositiveAcks == 0 || put(w, 0x8005u, &c->disablePositiveAcks, DISCBuiltin_serializeBoolean)) &&
           putEntityName(w, &c->entityName) &&
           ((tq->enable == 0 && tq->sessionDepth == 0) ||
            put(w, 0x8014u, tq, DISCBuiltin_serializeTopicQueryPublicationProperty)) &&
           putSecurity(w, c) && putTypes(w, c) && putAliases(w, c) &&
           (c->reliabilityQosPolicy.kind != 2 || c->reliabilityQosPolicy.exactKindMatch == 0 ||
            put(w, 0x802Au, &c->reliabilityQosPolicy.exactKindMatch, DISCBuiltin_serializeBoolean)) &&
           putTypeProperties(w, c->typeProperties);
}

bool putSubscriptionQos(ListWriter *w, const struct PRESPsSubscriptionParameter *p)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    struct DISCContentFilterLimit filterLimit = {w->pools->contentFilterMaxLength};
    const struct PRESContentFilterProperty *cf = &p->contentFilterProperty;
    const bool hasFilter = cf->length != 0 && cf->buffer != nullptr && cf->contentFilterName != nullptr;
    const struct ORXNtpTime tolerance = {kListSubscriptionToleranceSeconds, 0};
    return (p->multicastLocator.kind == -1 || put(w, 0x0030u, &p->multicastLocator, encodeLocator)) && putNames(w, c) &&
           putReliability(w, &c->reliabilityQosPolicy, 1) &&
           (!hasFilter || put(w, 0x0035u, cf, DISCBuiltin_serializeContentFilterProperty, &filterLimit)) &&
           putLong(w, 0x0018u, (uint32_t)p->recvQueueSize) &&
           ((p->minimumSeparation.sec == 0 && p->minimumSeparation.frac == 0) ||
            put(w, 0x0004u, &p->minimumSeparation, encodeDuration)) &&
           putLiveliness(w, &c->livelinessQosPolicy) &&
           (c->durabilityQosPolicy.kind == 0 || putLong(w, 0x001Du, (uint32_t)c->durabilityQosPolicy.kind)) &&
           (c->durabilityQosPolicy.directCommunication != 0 ||
            put(w, 0x8011u, &c->durabilityQosPolicy.directCommunication, DISCBuiltin_serializeDirectCommunication)) &&
           (c->ownershipKind == 0 || putLong(w, 0x001Fu, (uint32_t)c->ownershipKind)) &&
           putPresentation(w, &c->presentationQosPolicy) &&
           (c->presentationQosPolicy.accessScope != 3 || putLong(w, 0x800Cu, 3u)) &&
           putDestinationOrder(w, &c->destinationOrderQosPolicy, &tolerance) && putDurations(w, c) &&
           putDataRepresentation(w, &c->dataRepresentationQosPolicy) && putOctets(w, 0x002Cu, &c->userDataQosPolicy) &&
           putOctets(w, 0x002Du, &c->groupDataQosPolicy) && putOctets(w, 0x002Eu, &c->topicDataQosPolicy) &&
           putGroupAndProperties(w, c);
}

bool putSubscriptionLocatorEncapsulations(ListWriter *w, const struct PRESPsSubscriptionParameter *p)
{
    const struct DISCBuiltinEndpointLocatorList *u = &p->common.unicastLocator;
    const int32_t count = u->count < DISC_BUILTIN_ENDPOINT_LOCATOR_MAX ? u->count : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    for (int32_t i = 0; i < count; ++i) {
        if (u->locators[i].encapsulationCount > 0 &&
            !put(w, 0x8007u, &u->locators[i], encodeLocatorWithEncapsulations)) {
            return false;
        }
    }
    return p->multicastLocator.kind == -1 || p->multicastLocator.encapsulationCount == 0 ||
           put(w, 0x8008u, &p->multicastLocator, encodeLocatorWithEncapsulations);
}

bool putSubscriptionVendor(ListWriter *w, const struct PRESPsSubscriptionParameter *p)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    return putGuidUnlessZero(w, 0x8002u, &c->virtualGuid) &&
           (c->serviceQosPolicy.kind == 0 || putLong(w, 0x8003u, (uint32_t)c->serviceQosPolicy.kind)) &&
           (c->disablePositiveAcks == 0 || put(w, 0x8005u, &c->disablePositiveAcks, DISCBuiltin_serializeBoolean)) &&
           (p->expectsInlineQos == 0 || put(w, 0x0043u, &p->expectsInlineQos, DISCBuiltin_serializeBoolean)) &&
           putSubscriptionLocatorEncapsulations(w, p) &&
           put(w, 0x8009u, &p->expectsVirtualHB, DISCBuiltin_serializeBoolean) && putEntityName(w, &c->entityName) &&
           put(w, 0x0074u, &p->typeConsistency, DISCBuiltin_serializeTypeConsistencyEnforcementQosPolicy) &&
           (p->_propertyChangeEpoch == 0 ||
            PRESTypePlugin_serializePrimitiveParameter(w->stream, &p->_propertyChangeEpoch,
                                                       ORX_CDR_PRIMITIVE_TYPE_LONGLONG, 0x8015u) != 0) &&
           putSecurity(w, c) && putTypes(w, c) && putAliases(w, c) && putTypeProperties(w, c->typeProperties);
}

/* The encoding id the value encoders receive. */
uint16_t encodingOf(uint16_t encapsulationId)
{
    switch (encapsulationId) {
    case 0: return 2;
    case 1: return 3;
    case 6: return 10;
    case 7: return 11;
    default: return encapsulationId;
    }
}

bool putHeader(struct ORXCdrStream *stream)
{
    if (!fits(stream, 4)) {
        return false;
    }
    const uint16_t id = stream->endianness == ORX_CDR_BIG_ENDIAN ? 0x0002u : 0x0003u;
    stream->cursor[0] = (char)(id >> 8);
    stream->cursor[1] = (char)(id & 0xFFu);
    stream->cursor[2] = 0;
    stream->cursor[3] = 0;
    stream->cursor += 4;
    return true;
}

} // namespace

int32_t DISCBuiltin_serializeReliabilityQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                  uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESReliabilityQosPolicy *r = (const struct PRESReliabilityQosPolicy *)value;
    return (write32(stream, (uint32_t)r->kind) && MIGRtps_serializeDuration(nullptr, &r->maxBlockingTime, stream)) ? 1
                                                                                                                   : 0;
}

int32_t DISCBuiltinTopicPublicationDataPlugin_serialize(void *endpointData, const void *sample,
                                                        struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                        uint16_t encapsulationId, int32_t serializeSample,
                                                        void *) ORX_NOEXCEPT
{
    if (serializeEncapsulation && !putHeader(stream)) {
        return 0;
    }
    if (!serializeSample) {
        return 1;
    }
    const struct DISCBuiltinTopicPublicationData *s = (const struct DISCBuiltinTopicPublicationData *)sample;
    if (s == nullptr || s->parameter == nullptr) {
        return 0;
    }
    const EndpointListPools pools = publicationListPools(endpointData);
    ListWriter w = {stream, encodingOf(encapsulationId), &pools,
                    "DISCBuiltinTopicPublicationDataPlugin_serializeParameters"};
    const bool ok = putIdentity(&w, &s->guid, &s->parameter->common) && putPublicationQos(&w, s->parameter) &&
                    putPublicationVendor(&w, &s->guid, s->parameter) &&
                    PRESTypePlugin_serializeParameterSequenceEnd(stream);
    return ok ? 1 : 0;
}

int32_t DISCBuiltinTopicSubscriptionDataPlugin_serialize(void *endpointData, const void *sample,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeSample,
                                                         void *) ORX_NOEXCEPT
{
    if (serializeEncapsulation && !putHeader(stream)) {
        return 0;
    }
    if (!serializeSample) {
        return 1;
    }
    const struct DISCBuiltinTopicSubscriptionData *s = (const struct DISCBuiltinTopicSubscriptionData *)sample;
    if (s == nullptr || s->parameter == nullptr) {
        return 0;
    }
    const EndpointListPools pools = subscriptionListPools(endpointData);
    ListWriter w = {stream, encodingOf(encapsulationId), &pools,
                    "DISCBuiltinTopicSubscriptionDataPlugin_serializeParameters"};
    const bool ok = putIdentity(&w, &s->guid, &s->parameter->common) && putSubscriptionQos(&w, s->parameter) &&
                    putSubscriptionVendor(&w, s->parameter) && PRESTypePlugin_serializeParameterSequenceEnd(stream);
    return ok ? 1 : 0;
}

int32_t DISCBuiltinTopicPublicationDataPlugin_serializeKey(void *, const void *sample, struct ORXCdrStream *stream,
                                                           int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                           int32_t serializeKey, void *) ORX_NOEXCEPT
{
    if (serializeEncapsulation && !putHeader(stream)) {
        return 0;
    }
    if (!serializeKey) {
        return 1;
    }
    /* Both sample kinds start with the participant GUID and the key. */
    const struct DISCBuiltinTopicPublicationData *s = (const struct DISCBuiltinTopicPublicationData *)sample;
    const bool ok = PRESTypePlugin_serializeParameter(stream, &s->guid, encodeGuid, DISC_BUILTIN_PID_ENDPOINT_GUID, 0,
                                                      encodingOf(encapsulationId), 1, 0, nullptr, nullptr) &&
                    PRESTypePlugin_serializeParameterSequenceEnd(stream);
    return ok ? 1 : 0;
}
