/* The parts of the publication and subscription data both kinds share:
 * common defaults, the name buffers, the shared terms of the size bounds
 * and the size of a locator-filter buffer. */
#include "disc/builtin/EndpointBuiltinData.h"

#include <string.h>

#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "mig/interpreter/Interpreter.h"
#include "osapi/memory/Heap.h"

namespace zeph::disc::detail {

namespace {

// Resets, allocates and sizes what publication and subscription samples share. The sample
// operations in the shared header zero a new record, attach name buffers for application samples,
// then run the identity, common and name defaults in that order. Pool samples skip the name step
// and get the pool values laid over the defaults instead. The durability defaults free the old
// file names, so a record must be zeroed before its first reset. The size functions work on plain
// limits and touch no sample: they carry a running byte offset from term to term, so the order of
// the terms affects the padding.
constexpr struct ORXNtpTime kInfiniteDuration = {INT64_C(0xFFFFFFFF), UINT32_C(0xFFFFFFFF)};

/* Count 0 and the first slots cleared to the invalid locator. */
void setLocatorDefaults(struct DISCBuiltinEndpointLocatorList *list, int32_t slots)
{
    list->isDefault = 1;
    list->count = 0;
    memset(list->locators, 0, (size_t)slots * sizeof(list->locators[0]));
    // Zeroing alone would leave kind 0; the invalid locator is marked by kind -1, so the kinds are
    // set after the memset.
    for (int32_t i = 0; i < slots; ++i) {
        list->locators[i].kind = -1;
    }
}

// Frees the two file names before dropping them, so each must be null or a heap string on entry.
// On a record that was never zeroed this would free garbage pointers.
void setDurabilityDefaults(struct PRESDurabilityQosPolicy *policy)
{
    struct PRESPersistentStorageSettings *storage = &policy->storageSettings;
    if (storage->fileName != nullptr) {
        ORXOsapiHeap_freeString(storage->fileName);
    }
    if (storage->traceFileName != nullptr) {
        ORXOsapiHeap_freeString(storage->traceFileName);
    }
    static const int32_t kFurther[PRES_PERSISTENT_STORAGE_FURTHER_WORDS] = {1, -2, -2, -1, 32, 32, -2, 1, 1};
    policy->kind = 0;
    policy->directCommunication = 1;
    policy->writerDepth = 0;
    storage->enable = 0;
    storage->fileName = nullptr;
    storage->traceFileName = nullptr;
    storage->journalKind = PRES_PERSISTENT_JOURNAL_WAL;
    storage->synchronizationKind = PRES_PERSISTENT_SYNCHRONIZATION_NORMAL;
    storage->vacuum = 1;
    memcpy(storage->furtherSettings, kFurther, sizeof(kFurther));
}

void setOctetsEmpty(struct PRESSequenceOctet *value) { memset(value, 0, sizeof(*value)); }

} // namespace

// Both GUIDs are cleared first, so without a context the object id stays 0 too. common may be null
// for a sample without a parameter record; the GUIDs are still set then.
void setIdentityDefaults(struct MIGRtpsGuid *participantGuid, struct MIGRtpsGuid *guid,
                         struct DISCBuiltinEndpointParameter *common, const struct MIGInterpreterContext *context)
{
    memset(participantGuid, 0, sizeof(*participantGuid));
    memset(guid, 0, sizeof(*guid));
    if (context != nullptr) {
        participantGuid->hostId = context->sourceGuidPrefix.hostId;
        participantGuid->appId = context->sourceGuidPrefix.appId;
        participantGuid->instanceId = context->sourceGuidPrefix.instanceId;
        participantGuid->objectId = DISC_BUILTIN_PARTICIPANT_OBJECT_ID;
    }
    if (common != nullptr) {
        common->protocolVersion = context != nullptr ? context->sourceVersion : 0;
        common->vendorId = context != nullptr ? context->sourceVendorId : 0;
    }
}

// Has to be evaluated before setCommonDefaults, which resets the count to 0. A count of 3 gives 3
// slots to clear; -1 or a count above the maximum gives every slot.
int32_t usedLocatorSlots(const struct DISCBuiltinEndpointParameter *common)
{
    const int32_t count = common->unicastLocator.count;
    return count >= 0 && count <= DISC_BUILTIN_ENDPOINT_LOCATOR_MAX ? count : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
}

// Only the durability file names are freed here; other pointers, such as typeCode and
// typeInformation, are overwritten without a free. The name buffers are not touched, so they
// survive a reset and can be refilled by setNameDefaults.
void setCommonDefaults(struct DISCBuiltinEndpointParameter *common, int32_t reliabilityKind,
                       const struct ORXNtpTime *tolerance, int32_t locatorSlots)
{
    setLocatorDefaults(&common->unicastLocator, locatorSlots);
    common->groupObjectID = 0;
    common->typeCode = nullptr;
    common->typeObjectV1 = nullptr;
    common->typeObjectV1Entry = nullptr;
    setDurabilityDefaults(&common->durabilityQosPolicy);
    // As an NTP fraction, in units of 2^-32 s, 0x19999999 is about 0.1 s.
    common->reliabilityQosPolicy = {reliabilityKind, {0, UINT32_C(0x19999999)}, 0, 0, 0, 0, 0};
    common->livelinessQosPolicy = {kInfiniteDuration, 0, 3};
    common->ownershipKind = 0;
    common->presentationQosPolicy = {0, 0, 0};
    common->presentationDrainOnAccess = 1;
    common->destinationOrderQosPolicy = {0, 0, *tolerance};
    common->deadlinePeriod = kInfiniteDuration;
    common->latencyBudget = {0, 0};
    setOctetsEmpty(&common->userDataQosPolicy);
    setOctetsEmpty(&common->groupDataQosPolicy);
    setOctetsEmpty(&common->topicDataQosPolicy);
    memset(&common->partitionQosPolicy, 0, sizeof(common->partitionQosPolicy));
    memset(&common->propertyQosPolicy, 0, sizeof(common->propertyQosPolicy));
    memset(&common->dataRepresentationQosPolicy, 0, sizeof(common->dataRepresentationQosPolicy));
    // These three follow the memset because it would wipe them; the representation list itself
    // stays empty.
    common->dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
    common->dataRepresentationQosPolicy.writerCompressionLevel = PRES_COMPRESSION_LEVEL_DEFAULT;
    common->dataRepresentationQosPolicy.writerCompressionThreshold = PRES_COMPRESSION_THRESHOLD_DEFAULT;
    memset(&common->virtualGuid, 0, sizeof(common->virtualGuid));
    common->serviceQosPolicy.kind = 0;
    common->productVersion = {0, 0, 0, 0};
    common->unknownMustUnderstand = 0;
    common->disablePositiveAcks = 0;
    common->entityName.name = nullptr;
    common->entityName.roleName = nullptr;
    common->securityProtectionInfo = {0, 0};
    common->orxSecurityAttributes = PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID;
    common->securityAlgorithmInfo = {0, 0};
    memset(&common->relatedEndpointGuid, 0, sizeof(common->relatedEndpointGuid));
    memset(&common->topicAliasNames, 0, sizeof(common->topicAliasNames));
    memset(&common->typeAliasNames, 0, sizeof(common->typeAliasNames));
    common->typeInformation = nullptr;
    common->typeProperties = 0;
}

// Must run after setCommonDefaults, which would otherwise put back the kind's own reliability. The
// names are set to null without a free, so the record may not own name buffers yet.
void setPoolCommonValues(struct DISCBuiltinEndpointParameter *common)
{
    common->reliabilityQosPolicy.kind = 1;
    common->protocolVersion = DISC_BUILTIN_SAMPLE_PROTOCOL_VERSION;
    common->vendorId = 0;
    common->topic = nullptr;
    common->typeName = nullptr;
}

bool setNameDefaults(struct DISCBuiltinEndpointParameter *common, const char *method)
{
    if (common->topic == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "topic name");
        return false;
    }
    // Copies 13 bytes, the 12 characters and the NUL. The topic is already replaced when a missing
    // type name buffer fails the call below.
    memcpy(common->topic, DISC_BUILTIN_DEFAULT_TOPIC_NAME, sizeof(DISC_BUILTIN_DEFAULT_TOPIC_NAME));
    if (common->typeName == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "type name");
        return false;
    }
    common->typeName[0] = '\0';
    return true;
}

// Overwrites both pointers without freeing them, so call it only on a record that owns no names.
bool allocateNames(struct DISCBuiltinEndpointParameter *common)
{
    common->topic = nullptr;
    common->typeName = nullptr;
    if (!ORXOsapiHeap_allocateString(&common->topic, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE - 1)) {
        return false;
    }
    if (!ORXOsapiHeap_allocateString(&common->typeName, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE - 1)) {
        // Undoes the first allocation, so that a failed call leaves nothing for the caller to
        // free.
        ORXOsapiHeap_freeString(common->topic);
        common->topic = nullptr;
        return false;
    }
    return true;
}

void freeNames(struct DISCBuiltinEndpointParameter *common)
{
    struct PRESPersistentStorageSettings *storage = &common->durabilityQosPolicy.storageSettings;
    // Holds the addresses of the pointers, so the loop can null each one after its free; a second
    // call then finds nothing to do. The record itself must still be alive, which is why finalize
    // frees it afterwards.
    char **strings[] = {&common->topic, &common->typeName, &storage->fileName, &storage->traceFileName};
    for (char **string : strings) {
        if (*string != nullptr) {
            ORXOsapiHeap_freeString(*string);
            *string = nullptr;
        }
    }
}

// With encapsulation the body is measured from 0, and the header bytes with their padding are
// returned apart. At alignment 5 that is 1 byte of padding plus 4, so 5. From 0xFFFFFFFB on, the
// sum would wrap past 32 bits, so the remaining distance to 0xFFFFFFFF is returned instead.
void sizeStart(int32_t includeEncapsulation, uint32_t alignment, uint32_t *start, uint32_t *encapsulation)
{
    if (!includeEncapsulation) {
        *start = alignment;
        *encapsulation = 0;
        return;
    }
    *start = 0;
    *encapsulation = alignment >= 0xFFFFFFFBu ? 0xFFFFFFFFu - alignment : roundUp2(alignment + 2u) + 2u - alignment;
}

uint32_t addSharedSizeTerms(uint32_t x, const struct DISCBuiltinEndpointSizeLimits *limits,
                            bool typeInformationWhenNonZero)
{
    // The 7 bytes per partition cover a CDR string's length word and up to 3 bytes of padding. Two
    // partitions with 10 characters in total add 10 + 14 + 8 = 32.
    x = x + (uint32_t)limits->partitionMaximumLength + 7u * (uint32_t)limits->maximumPartitions + 8u;
    // Rounding comes first because a parameter starts on a 4-byte boundary: from x = 33, a maximum
    // of 100 gives 36 + 4 + 100 = 140.
    if (limits->typeCodeMaximumLength != 0) {
        x = roundUp4(x) + 4u + (uint32_t)limits->typeCodeMaximumLength;
    }
    // -2 has to be excluded: cast to unsigned and added, it would lower the bound by 2.
    if (limits->typeObjectMaximumSerializedLength != 0 && limits->typeObjectMaximumSerializedLength != -2) {
        x = roundUp4(x) + 4u + (uint32_t)limits->typeObjectMaximumSerializedLength;
    }
    // The two tests differ only for a negative setting: -1 counts as enabled under the nonzero
    // rule and as disabled under the other.
    const bool typeInformation =
        typeInformationWhenNonZero ? limits->typeInformationEnabled != 0 : limits->typeInformationEnabled > 0;
    if (typeInformation) {
        x = roundUp4(x) + 96u;
    }
    x = roundUp4(x) + 8u;
    // x is a multiple of 4 here after the step above, so no rounding is needed. The string length
    // added here can end that, hence the rounding before the data tags.
    if (limits->propertyListMaximumLength != 0) {
        x = x + 16u * (uint32_t)limits->propertyListMaximumLength + (uint32_t)limits->propertyStringMaximumLength + 8u;
    }
    if (limits->dataTagListMaximumLength != 0) {
        x = roundUp4(x) + 16u * (uint32_t)limits->dataTagListMaximumLength +
            (uint32_t)limits->dataTagStringMaximumLength + 8u;
    }
    return x;
}

} // namespace zeph::disc::detail

// An expMax of 0 is valid and still reserves 2 bytes per filter. A result of 0 stands for bad
// limits as well as for a size beyond 32 bits, so callers can't use it as a buffer size.
uint32_t DISCBuiltin_getLocatorFilterBufferSize(int32_t seqMax, int32_t expMax) ORX_NOEXCEPT
{
    if (seqMax < 1 || expMax < 0) {
        return 0;
    }
    /* Each filter's expression gets its maximum length, its NUL and the
     * one byte of its share that the reader keeps spare. */
    const uint64_t perFilter = sizeof(struct PRESLocatorFilter) + (uint64_t)expMax + 2u;
    // Computed in 64 bits, where two 31-bit limits cannot overflow, so the range check below sees
    // the true size.
    const uint64_t size = (uint64_t)seqMax * perFilter + DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND;
    return size > UINT32_MAX ? 0u : (uint32_t)size;
}
