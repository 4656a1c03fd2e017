/* Printing of publication and subscription data, member by member. */
#include <stdint.h>

#include "cdr/print/CdrPrint.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "log/common/Log.h"

namespace {

void printGuid(const struct MIGRtpsGuid *guid, const char *name, uint32_t level)
{
    ORXCdrType_printPreamble(guid, name, level);
    ORXCdrType_printUnsignedLong(&guid->hostId, "hostId", level + 1);
    ORXCdrType_printUnsignedLong(&guid->appId, "appId", level + 1);
    ORXCdrType_printUnsignedLong(&guid->instanceId, "instanceId", level + 1);
    ORXCdrType_printUnsignedLong(&guid->objectId, "objectId", level + 1);
}

void printFlag(int32_t value, const char *name, uint32_t level)
{
    const uint8_t flag = value != 0 ? 1 : 0;
    ORXCdrType_printBoolean(&flag, name, level);
}

void printCount(int32_t value, const char *name, uint32_t level)
{
    const uint32_t count = (uint32_t)value;
    ORXCdrType_printUnsignedLong(&count, name, level);
}

/* The first line; false when there is no sample to print. */
bool printHeader(const void *sample, const char *description, uint32_t indent)
{
    ORXCdrType_printIndent(indent);
    if (description != nullptr) {
        ORXLog_plainText("%s:\n", description);
    } else {
        ORXLog_plainText("\n");
    }
    if (sample == nullptr) {
        ORXLog_plainText("NULL\n");
        return false;
    }
    return true;
}

/* The GUIDs, the unicast locators that are used, the names. */
void printIdentity(const struct MIGRtpsGuid *guid, const struct MIGRtpsGuid *participantGuid,
                   const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    printGuid(guid, "guid", l);
    printGuid(participantGuid, "participant guid", l);
    ORXCdrType_printPreamble(&c->unicastLocator, "unicastLocator", l);
    const int32_t count = c->unicastLocator.count < 0 ? 0
                          : c->unicastLocator.count > DISC_BUILTIN_ENDPOINT_LOCATOR_MAX
                              ? DISC_BUILTIN_ENDPOINT_LOCATOR_MAX
                              : c->unicastLocator.count;
    for (int32_t i = 0; i < count; ++i) {
        ORXNetioLocator_print(&c->unicastLocator.locators[i], nullptr, (int32_t)(l + 1));
    }
}

void printNames(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printString(c->topic, "topic", l);
    ORXCdrType_printString(c->typeName, "type", l);
}

void printLivelinessAndDurability(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printPreamble(&c->livelinessQosPolicy, "livelinessQosPolicy", l);
    DISCBuiltin_printLivelinessQosPolicy(&c->livelinessQosPolicy, l);
    DISCBuiltin_printDurabilityQosPolicy(&c->durabilityQosPolicy, nullptr, l);
}

/* Ownership, presentation, destination order, deadline, latency budget. */
void printOrderingPolicies(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    DISCBuiltin_printOwnershipQosPolicy(&c->ownershipKind, "ownershipQosPolicy", l);
    ORXCdrType_printPreamble(&c->presentationQosPolicy, "presentationQosPolicy", l);
    printCount(c->presentationQosPolicy.accessScope, "accessScope", l + 1);
    printFlag(c->presentationQosPolicy.coherentAccess, "coherentAccess", l + 1);
    printFlag(c->presentationQosPolicy.orderedAccess, "orderedAccess", l + 1);
    ORXCdrType_printPreamble(&c->destinationOrderQosPolicy, "destinationOrderQosPolicy", l);
    printCount(c->destinationOrderQosPolicy.kind, "kind", l + 1);
    ORXCdrType_printPreamble(&c->deadlinePeriod, "deadlineQosPolicy", l);
    DISCBuiltin_printDeadlineQosPolicy(&c->deadlinePeriod, l);
    ORXCdrType_printPreamble(&c->latencyBudget, "latencyBudgetQosPolicy", l);
    DISCBuiltin_printLatencyBudgetQosPolicy(&c->latencyBudget, l);
}

/* User data, data representation, group and topic data, partitions, and
 * the security algorithms when the protection mask announces them. */
void printDataPolicies(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printPreamble(&c->userDataQosPolicy, "userDataQosPolicy", l);
    DISCBuiltin_printUserDataQosPolicy(&c->userDataQosPolicy, l);
    ORXCdrType_printPreamble(&c->dataRepresentationQosPolicy, "dataRepresentationQosPolicy", l);
    DISCBuiltin_printDataRepresentationQosPolicy(&c->dataRepresentationQosPolicy, l);
    ORXCdrType_printPreamble(&c->groupDataQosPolicy, "groupDataQosPolicy", l);
    DISCBuiltin_printUserDataQosPolicy(&c->groupDataQosPolicy, l);
    ORXCdrType_printPreamble(&c->topicDataQosPolicy, "topicDataQosPolicy", l);
    DISCBuiltin_printUserDataQosPolicy(&c->topicDataQosPolicy, l);
    ORXCdrType_printPreamble(&c->partitionQosPolicy, "partitionQosPolicy", l);
    DISCBuiltin_printPartitionQosPolicy(&c->partitionQosPolicy, l);
    const uint32_t mask = c->securityProtectionInfo.bitmask;
    if ((mask & 0x80000000u) != 0 && (mask & 0x18u) != 0) {
        ORXCdrType_printPreamble(&c->securityAlgorithmInfo, "endpointSecurityAlgorithms", l);
        DISCBuiltin_printEndpointSecurityAlgorithms(&c->securityAlgorithmInfo, l);
    }
}

void printProperties(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printPreamble(&c->propertyQosPolicy, "propertyQosPolicy", l);
    DISCBuiltin_printPropertyQosPolicy(&c->propertyQosPolicy, l);
}

void printService(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printPreamble(&c->serviceQosPolicy, "serviceQosPolicy", l);
    printCount(c->serviceQosPolicy.kind, "kind", l + 1);
    printGuid(&c->virtualGuid, "virtualGuid", l);
}

void printVersions(const struct DISCBuiltinEndpointParameter *c, uint32_t l)
{
    ORXCdrType_printUnsignedShort(&c->protocolVersion, "protocolVersion", l);
    ORXCdrType_printUnsignedShort(&c->vendorId, "vendorId", l);
    ORXCdrType_printPreamble(&c->productVersion, "ProductVersion", l);
    DISCBuiltin_printProductVersion(&c->productVersion, l);
}

void printTail(const struct DISCBuiltinEndpointParameter *c, const char *entityName, const char *relatedName,
               uint32_t l)
{
    ORXCdrType_printPreamble(&c->entityName, entityName, l);
    DISCBuiltin_printEntityNameQosPolicy(&c->entityName, l);
    printGuid(&c->relatedEndpointGuid, relatedName, l);
    PRESSequenceString_print(&c->topicAliasNames, "topicAliasNames", (int32_t)l);
    PRESSequenceString_print(&c->typeAliasNames, "typeAliasNames", (int32_t)l);
    ORXCdrType_printUnsignedShort(&c->typeProperties, "typeProperties", l);
}

void printPublicationQos(const struct PRESPsPublicationParameter *p, uint32_t l)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    ORXCdrType_printPreamble(&c->reliabilityQosPolicy, "reliabilityQosPolicy", l);
    DISCBuiltin_printReliabilityQosPolicy(&c->reliabilityQosPolicy, l);
    printFlag(p->expectsAck, "expectsAck", l);
    printCount(p->sendQueueSize, "sendQueueSize", l);
    printCount(p->strength, "strength", l);
    ORXCdrType_printNtpTime(&p->persistence, "persistence", l);
    printLivelinessAndDurability(c, l);
    const struct PRESDurabilityServiceQosPolicy *ds = &p->durabilityServiceQosPolicy;
    ORXCdrType_printPreamble(ds, "durabilityServiceQosPolicy", l);
    ORXCdrType_printNtpTime(&ds->serviceCleanupDelay, "serviceCleanupDelay", l + 1);
    ORXCdrType_printPreamble(ds, "history", l + 1);
    printCount(ds->historyKind, "kind", l + 2);
    printCount(ds->historyDepth, "depth", l + 2);
    ORXCdrType_printPreamble(&ds->resourceLimits, "resourceLimits", l + 1);
    printCount(ds->resourceLimits.maxSamples, "maxSamples", l + 2);
    printCount(ds->resourceLimits.maxInstances, "maxInstances", l + 2);
    printCount(ds->resourceLimits.maxSamplesPerInstance, "maxSamplesPerInstance", l + 2);
    printOrderingPolicies(c, l);
    ORXCdrType_printPreamble(&p->lifespan, "lifespanQosPolicy", l);
    ORXCdrType_printNtpTime(&p->lifespan, "duration", l + 1);
    printDataPolicies(c, l);
}

void printSubscriptionQos(const struct PRESPsSubscriptionParameter *p, uint32_t l)
{
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    ORXCdrType_printPreamble(&c->reliabilityQosPolicy, "reliabilityQosPolicy", l);
    DISCBuiltin_printReliabilityQosPolicy(&c->reliabilityQosPolicy, l);
    printCount(p->recvQueueSize, "recvQueueSize", l);
    ORXCdrType_printNtpTime(&p->minimumSeparation, "minimumSeparation", l);
    printLivelinessAndDurability(c, l);
    printOrderingPolicies(c, l);
    printDataPolicies(c, l);
}

void printContentFilter(const struct PRESContentFilterProperty *cf, uint32_t l)
{
    ORXCdrType_printPreamble(cf, "content filter property", l);
    ORXCdrType_printUnsignedLong(&cf->length, "length", l + 1);
    printCount(cf->maximum, "maximum", l + 1);
    ORXCdrType_printString(cf->contentFilterName, "contentFilterName", l + 1);
    ORXCdrType_printString(cf->relatedTopicName, "relatedTopicName", l + 1);
    ORXCdrType_printString(cf->filterName, "filterName", l + 1);
    ORXCdrType_printString(cf->filterExpression, "filterExpression", l + 1);
    const char *parameter = (const char *)cf->parameters;
    for (int32_t i = 0; parameter != nullptr && i < cf->parameterCount; ++i) {
        ORXCdrType_printString(parameter, "parameter", l + 1);
        while (*parameter != '\0') {
            ++parameter;
        }
        ++parameter;
    }
}

} // namespace

void DISCBuiltinTopicPublicationDataPluginSupport_print(const struct DISCBuiltinTopicPublicationData *sample,
                                                        const char *description, uint32_t indent) ORX_NOEXCEPT
{
    if (!printHeader(sample, description, indent)) {
        return;
    }
    const uint32_t l = indent + 1;
    const struct PRESPsPublicationParameter *p = sample->parameter;
    if (p == nullptr) {
        printGuid(&sample->guid, "guid", l);
        printGuid(&sample->participantGuid, "participant guid", l);
        return;
    }
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    printIdentity(&sample->guid, &sample->participantGuid, c, l);
    printNames(c, l);
    DISCBuiltin_printObjectId(&c->groupObjectID, "groupObjectID", l);
    printPublicationQos(p, l);
    DISCBuiltin_printLocatorFilterQosProperty(&p->locatorFilterQosProperty, nullptr, l);
    printProperties(c, l);
    printCount(p->maxSampleSerializedSize, "maxSampleSerializedSize", l);
    printService(c, l);
    printGuid(&p->groupVirtualGuid, "groupVirtualGuid", l);
    printVersions(c, l);
    printFlag(c->disablePositiveAcks, "disablePositiveAcks", l);
    printTail(c, "PublicationName", "relatedReaderGuid", l);
}

void DISCBuiltinTopicSubscriptionDataPluginSupport_print(const struct DISCBuiltinTopicSubscriptionData *sample,
                                                         const char *description, uint32_t indent) ORX_NOEXCEPT
{
    if (!printHeader(sample, description, indent)) {
        return;
    }
    const uint32_t l = indent + 1;
    const struct PRESPsSubscriptionParameter *p = sample->parameter;
    if (p == nullptr) {
        printGuid(&sample->guid, "guid", l);
        printGuid(&sample->participantGuid, "participant guid", l);
        return;
    }
    const struct DISCBuiltinEndpointParameter *c = &p->common;
    printIdentity(&sample->guid, &sample->participantGuid, c, l);
    if (p->multicastLocator.kind != -1) {
        ORXNetioLocator_print(&p->multicastLocator, "multicastLocator", (int32_t)l);
    }
    printNames(c, l);
    printSubscriptionQos(p, l);
    printContentFilter(&p->contentFilterProperty, l);
    DISCBuiltin_printObjectId(&c->groupObjectID, "groupObjectID", l);
    printProperties(c, l);
    printService(c, l);
    printVersions(c, l);
    printFlag(p->expectsInlineQos, "expectsInlineQos", l);
    printFlag(c->disablePositiveAcks, "disablePositiveAcks", l);
    printFlag(p->expectsVirtualHB, "expectsVirtualHB", l);
    printTail(c, "SubscriptionName", "relatedWriterGuid", l);
}
