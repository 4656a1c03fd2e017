/* The service's description of a remote writer or reader, built from the
 * decoded builtin sample and the discovery sample's origin (see
 * RemoteEndpointDescription_impl.h). Pure: works on the caller's records,
 * takes no lock, allocates nothing.
 */
#include "disc/pluggable/RemoteEndpointDescription_impl.h"

#include <string.h>

#include "xcdr/typeObject/TypeObject.h"

namespace zeph::disc::detail {

namespace {

/* A sequence with nothing in it is handed on as "none announced". */
template <typename Sequence>
const Sequence *present(const Sequence &sequence) noexcept
{
    // The result is an address inside the caller's sample, not a copy, so whatever keeps it is
    // bound to the sample's lifetime.
    return sequence.length > 0 ? &sequence : nullptr;
}

// Stores the smaller of the announced count and the two limits, with a negative count taken as 0.
// If the service's limit were 4 and the decoder's 16, an announced 6 would be stored as 4. Entries
// past the count stay zero from the builder's memset.
void copyUnicastLocators(PRESPsRemoteLocatorList &out, const DISCBuiltinEndpointLocatorList &in) noexcept
{
    /* The decoder bounds the count by its own maximum; the service's list
     * is bounded again here so the two limits may differ. */
    int32_t count = in.count < 0 ? 0 : in.count;
    if (count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) count = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;
    // The first limit protects the destination array, this one the source array that the loop
    // reads from.
    if (count > DISC_BUILTIN_ENDPOINT_LOCATOR_MAX) count = DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    out.count = count;
    for (int32_t i = 0; i < count; ++i) out.locators[i] = in.locators[i];
}

/* The members both roles share; text receives the joined partition. */
const char *fillCommon(PRESPsRemoteEndpointParameter &e, char *partitionText, const MIGRtpsGuid &participantGuid,
                       const DISCBuiltinEndpointParameter &c, int32_t queueSize,
                       const DISCSampleOrigin *origin) noexcept
{
    // The join comes first because it is the one step here that can refuse: on refusal no member
    // of e has been written, though partitionText may already hold some of the names. The returned
    // word goes back through the builder as the reason.
    if (!joinPartitionNames(partitionText, PRES_PS_PARTITION_TEXT_SIZE, &c.partitionQosPolicy)) return "partition";
    e.participantGuid = participantGuid;
    // Without an origin the message prefix stays all zero, as the builder's memset left it.
    if (origin != nullptr) {
        e.messageGuidPrefix = {origin->writerGuid.hostId, origin->writerGuid.appId, origin->writerGuid.instanceId};
    }
    e.instanceStateConsistency = c.reliabilityQosPolicy.instanceStateConsistencyKind;
    e.topicName = c.topic;
    e.typeName = c.typeName;
    e.topicAliasNames = present(c.topicAliasNames);
    e.typeAliasNames = present(c.typeAliasNames);
    e.typeObjectV1 = c.typeObjectV1;
    // A sample without type information leaves both identifier pointers null. Otherwise they point
    // into the sample's own record.
    if (c.typeInformation != nullptr) {
        e.minimalTypeIdentifier = &c.typeInformation->minimal;
        e.completeTypeIdentifier = &c.typeInformation->complete;
    }
    e.propertyList = present(c.propertyQosPolicy.value);
    e.entityName = c.entityName.name;
    e.roleName = c.entityName.roleName;
    e.dataTags = present(c.dataTagQosPolicy.tags);
    e.userData = present(c.userDataQosPolicy);
    e.groupData = present(c.groupDataQosPolicy);
    e.topicData = present(c.topicDataQosPolicy);
    copyUnicastLocators(e.unicastLocator, c.unicastLocator);
    e.groupOid = c.groupObjectID;
    e.reliabilityQosPolicy = c.reliabilityQosPolicy;
    e.livelinessQosPolicy = c.livelinessQosPolicy;
    e.durabilityKind = c.durabilityQosPolicy.kind;
    e.ownershipKind = c.ownershipKind;
    e.presentationQosPolicy = c.presentationQosPolicy;
    e.destinationOrderQosPolicy = c.destinationOrderQosPolicy;
    e.deadlinePeriod = c.deadlinePeriod;
    e.latencyBudget = c.latencyBudget;
    e.queueSize = queueSize;
    e.virtualGuid = c.virtualGuid;
    e.serviceQosPolicyKind = c.serviceQosPolicy.kind;
    e.protocolVersion = c.protocolVersion;
    e.vendorId = c.vendorId;
    e.productVersion = c.productVersion;
    e.disableAcks = c.disablePositiveAcks;
    e.orxSecurityAttributes = c.orxSecurityAttributes;
    e.relatedGuid = c.relatedEndpointGuid;
    e.typeProperties = c.typeProperties;
    e.securityProtectionInfo = c.securityProtectionInfo;
    e.securityAlgorithmInfo = c.securityAlgorithmInfo;
    e.dataRepresentationQosPolicy = c.dataRepresentationQosPolicy;
    // This points at the partition array of the same description. A description copied by value
    // would therefore still refer to the text of the one it was copied from.
    e.partition = partitionText;
    return nullptr;
}

} // namespace

bool joinPartitionNames(char *text, uint32_t size, const PRESSequenceString *partition) noexcept
{
    // With no bytes at all there is no room even for the terminating NUL, so text must not be
    // touched.
    if (size == 0) return false;
    text[0] = '\0';
    if (partition == nullptr || partition->length == 0) return true;
    // The walk below relies on strlen and on stepping from one string to the next, so the sequence
    // has to be checked before the first name is read.
    if (!PRESSequenceString_isWellFormed(partition)) return false;
    uint32_t used = 0;
    for (const char *name = PRESSequenceString_getNextString(partition, nullptr); name != nullptr;
         name = PRESSequenceString_getNextString(partition, name)) {
        const size_t length = strlen(name);
        const uint32_t separator = used > 0 ? 1u : 0u;
        // Both tests use >= to keep one byte for the NUL. "A" and "BC" need 1 + 1 + 2 = 4
        // characters, so they fit a size of 5 and are refused with a size of 4. Testing length
        // alone first keeps the sum from wrapping.
        if (length >= size || used + separator + length >= size) return false;
        if (separator != 0) text[used++] = ',';
        memcpy(text + used, name, length);
        used += (uint32_t)length;
        // Terminating after each name keeps text a valid string even when a later name is refused.
        text[used] = '\0';
    }
    return true;
}

int32_t remoteWriterSessionCount(const PRESPsPublicationParameter *publication) noexcept
{
    /* A peer's counts: the filter count is the decoder's (bounded), and a
     * topic-query value other than 0 counts as one session, so no value a
     * peer sends makes the count overflow or go below 1. */
    const uint32_t filters = publication->locatorFilterQosProperty.length;
    // Counted in 64 bits, so that adding one to the largest 32-bit filter count cannot wrap before
    // the cap below. No filters and no topic queries give 1; three filters with topic queries give
    // 4.
    int64_t count = filters > 0 ? (int64_t)filters : 1;
    if (publication->topicQueryPublicationProperty.enable != 0) count += 1;
    return count > INT32_MAX ? INT32_MAX : (int32_t)count;
}

const char *buildRemoteWriterDescription(RemoteWriterDescription *out, const DISCBuiltinTopicPublicationData *sample,
                                         const DISCSampleOrigin *origin) noexcept
{
    // Clearing the whole record is what lets the code below skip members that were not announced:
    // they read as null, zero or the empty text.
    memset(out, 0, sizeof(*out));
    const PRESPsPublicationParameter *p = sample->parameter;
    if (p == nullptr) return "publication parameter";
    PRESPsRemoteWriterParameter &w = out->parameter;
    const char *refused =
        fillCommon(w.endpoint, out->partition, sample->participantGuid, p->common, p->sendQueueSize, origin);
    if (refused != nullptr) return refused;
    w.strength = p->strength;
    w.maxSampleSerializedSize = p->maxSampleSerializedSize;
    w.lifespan = p->lifespan;
    w.groupVirtualGuid = p->groupVirtualGuid;
    w.topicQueryPublicationProperty = p->topicQueryPublicationProperty;
    w.sessionCount = remoteWriterSessionCount(p);
    w.sessionSns = nullptr; /* initial sequence numbers are not announced */
    const PRESSequenceLocatorFilterProperty &filters = p->locatorFilterQosProperty;
    // Both are tested, so a length that comes without an array leaves the count at 0 and the data
    // pointer null.
    if (filters.length > 0 && filters.filters != nullptr) {
        w.locatorFilters.count = (int32_t)filters.length;
        // The count is in filters but this length is in bytes: two filters give a count of 2 and a
        // length of twice the size of one filter.
        w.locatorFilters.length = filters.length * (uint32_t)sizeof(PRESLocatorFilter);
        w.locatorFilters.data = filters.filters;
    }
    return nullptr;
}

const char *buildRemoteReaderDescription(RemoteReaderDescription *out, const DISCBuiltinTopicSubscriptionData *sample,
                                         const DISCSampleOrigin *origin) noexcept
{
    memset(out, 0, sizeof(*out));
    const PRESPsSubscriptionParameter *p = sample->parameter;
    if (p == nullptr) return "subscription parameter";
    PRESPsRemoteReaderParameter &r = out->parameter;
    // The shared queue size is the receive queue here, where the writer's builder passes its send
    // queue.
    const char *refused =
        fillCommon(r.endpoint, out->partition, sample->participantGuid, p->common, p->recvQueueSize, origin);
    if (refused != nullptr) return refused;
    r.multicastLocator = p->multicastLocator;
    r.expectsInlineQos = p->expectsInlineQos;
    r.minimumSeparation = p->minimumSeparation;
    r.contentFilterProperty = p->contentFilterProperty;
    r.expectsVirtualHB = p->expectsVirtualHB;
    r.typeConsistency = p->typeConsistency;
    r.dispatchStamp = p->_propertyChangeEpoch;
    return nullptr;
}

} // namespace zeph::disc::detail
