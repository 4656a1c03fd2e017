/* Defaults of the participant property record; see ParticipantProperty.h. */
#include "pres/participant/ParticipantProperty.h"

#include <string.h>

#include "transport/common/VendorId.h"

namespace {

void emptyLocators(struct ORXNetioLocator *locators, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) ORXNetioLocator_initialize(&locators[i]);
}

template <typename List>
void finalizeList(List *list) noexcept
{
    for (ORXNetioLocator &l : list->locators) ORXNetioLocator_finalize(&l);
}

} // namespace

void PRESParticipantProperty_initializeDefault(struct PRESParticipantProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->protocolVersion = 0x0205;
    property->vendorId = MIG_RTPS_VENDOR_OWN;
    emptyLocators(property->builtinUnicastLocators.locators, PRES_LOCATOR_LIST_MAX);
    emptyLocators(property->builtinMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX);
    emptyLocators(property->defaultUnicastLocators.locators, PRES_LOCATOR_LIST_MAX);
    emptyLocators(property->defaultMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX);
    property->remoteParticipantLivelinessCheck = 1;
    property->remoteParticipantLivelinessCheckPeriod.sec = 100;
    memcpy(property->facadeProperty.threadNameText, "#####", 5);
    property->autoenableCreatedEntities = 1;
    property->stringTable = {8, -1, -1, 1};
    property->flowControllerTable = {4, -1, -1, 1};
    property->typeObjectTable = {8, -1, -1, 1};
    property->localTypeTable = {8, -1, -1, 1};
    property->localTopicTable = {8, 1024, -1, 1};
    property->topicTypeTable = {8, -1, -1, 1};
    property->contentFilteredTopicTable = {4, -1, -1, 1};
    property->contentFilterTypeTable = {4, -1, -1, 1};
    property->remoteParticipantTable = {8, 4096, -1, 1};
    property->remoteParticipantSecurityTable = {0, 12288, 2, 1};
    property->ignoredEntityTable = {8, -1, -1, 1};
    property->ignoredLocatorTable = {8, -1, -1, 1};
    property->participantUserDataMax = 256;
    property->topicDataMax = 256;
    property->typeCodeMaxSerializedLength = 1024;
    property->typeObjectMaxSerializedLength = 1024;
    property->serializedTypeObjectDynamicAllocationThreshold = 1024;
    property->typeObjectMaxDeserializedLength = 1024;
    property->deserializedTypeObjectDynamicAllocationThreshold = 1024;
    property->contentFilterPropertyMaxLength = 256;
    property->remoteParticipantPropertyListMaxLength = 32;
    property->remoteParticipantPropertyStringMaxLength = 1024;
    property->transportInfoListMaxLength = 12;
    property->builtinEndpointsToAdd = 3;
    ORXNtpTime_setInfinite(&property->reachabilityLeaseDuration);
}

void PRESPartitionString_setBuffer(struct PRESSequenceString *partition, char *buffer) noexcept
{
    partition->buffer = buffer;
    partition->length = 0;
    partition->maximum = buffer != nullptr ? PRES_PARTICIPANT_PARTITION_TEXT_MAX : 0;
    if (buffer != nullptr) buffer[0] = '\0';
}

void PRESParticipantProperty_setPartitionBuffer(struct PRESParticipantProperty *property, char *buffer) noexcept
{
    PRESPartitionString_setBuffer(&property->partition, buffer);
}

void PRESParticipantProperty_finalizeLocators(struct PRESParticipantProperty *property) noexcept
{
    finalizeList(&property->builtinUnicastLocators);
    finalizeList(&property->defaultUnicastLocators);
    finalizeList(&property->builtinMulticastLocators);
    finalizeList(&property->defaultMulticastLocators);
}
