/* A remote endpoint row copied back into the parameter it was asserted
 * with. See PsRemoteEndpointRecords.h.
 *
 * The copy is shallow: the parameter points into the row's pooled parts
 * (names, data, lists, per-session sequence numbers), so it is read while
 * the caller holds the row (its table's cursor on it, inside the service's
 * exclusive area). Topic and type names are copied out of the
 * participant's string table into the caller's PRESPsRemoteEndpointNames.
 */
#include <string.h>

#include "pres/participant/StringTable.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"

namespace {

const char *const COPY = "PRESPsServiceRemoteEndpoint_copyToParameter";

/* A name of the row into buffer; an alias (second reference) also as a
 * one-string sequence. */
bool copyNames(PRESParticipant *participant, const VRAKWeakReference *references, int32_t count, char *name,
               char *alias, PRESSequenceString *aliases, const char *what, VRAKWorker *worker) noexcept
{
    const int32_t size = PRES_PS_REMOTE_ENDPOINT_NAME_SIZE;
    const bool ok = count >= 1 &&
                    PRESParticipant_copyStringFromStringWeakReference(participant, name, size, &references[0], worker);
    const bool aliasOk = ok && (count < 2 || PRESParticipant_copyStringFromStringWeakReference(participant, alias, size,
                                                                                               &references[1], worker));
    if (!aliasOk) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, COPY, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", what);
        return false;
    }
    const uint32_t length = count >= 2 ? (uint32_t)strlen(alias) + 1u : 0u;
    *aliases = {(uint32_t)size, length, count >= 2 ? alias : nullptr};
    return true;
}

} // namespace

int32_t PRESPsServiceRemoteEndpoint_copyToParameter(struct PRESPsService *service,
                                                    struct PRESPsRemoteEndpointParameter *p,
                                                    struct PRESPsRemoteEndpointNames *names,
                                                    const struct PRESPsServiceRemoteEndpointRO *ro,
                                                    const struct PRESPsServiceRemoteEndpointRW *rw,
                                                    struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (!copyNames(participant, ro->topicNames, ro->topicNameCount, names->topic, names->topicAlias,
                   &names->topicAliases, "topic and type name", worker) ||
        !copyNames(participant, ro->typeNames, ro->typeNameCount, names->type, names->typeAlias, &names->typeAliases,
                   "topic and type name", worker)) {
        return 0;
    }
    p->topicName = names->topic;
    p->typeName = names->type;
    p->topicAliasNames = ro->topicNameCount >= 2 ? &names->topicAliases : nullptr;
    p->typeAliasNames = ro->typeNameCount >= 2 ? &names->typeAliases : nullptr;
    p->relatedGuid = ro->relatedEndpointGuid;
    p->reliabilityQosPolicy = ro->reliabilityQosPolicy;
    p->livelinessQosPolicy = ro->livelinessQosPolicy;
    p->durabilityKind = ro->durabilityKind;
    p->ownershipKind = ro->ownershipKind;
    p->presentationQosPolicy = ro->presentationQosPolicy;
    p->queueSize = ro->queueSize;
    p->destinationOrderQosPolicy = ro->destinationOrderQosPolicy;
    p->groupOid = ro->groupOid;
    p->serviceQosPolicyKind = ro->serviceQosPolicyKind;
    p->virtualGuid = ro->virtualGuid;
    p->productVersion = ro->productVersion;
    p->protocolVersion = ro->protocolVersion;
    p->vendorId = ro->vendorId;
    p->orxSecurityAttributes = ro->orxSecurityAttributes;
    p->typeProperties = ro->typeProperties;
    p->securityProtectionInfo = ro->securityProtectionInfo;
    p->securityAlgorithmInfo = ro->securityAlgorithmInfo;
    p->dataRepresentationQosPolicy = ro->dataRepresentationQosPolicy;
    p->instanceStateConsistency = ro->instanceStateConsistency;
    p->entityName = ro->entityName.name;
    p->roleName = ro->entityName.roleName;
    p->dataTags = &ro->dataTags;
    p->participantGuid = rw->participantGuid;
    p->deadlinePeriod = rw->deadlinePeriod;
    p->latencyBudget = rw->latencyBudget;
    p->disableAcks = rw->disablePositiveAcks;
    p->partition = rw->partition[0] != '\0' ? rw->partition : nullptr;
    p->unicastLocator = rw->unicastLocator;
    p->userData = &rw->userData;
    p->groupData = &rw->groupData;
    p->topicData = &rw->topicData;
    p->propertyList = &rw->propertyList;
    return 1;
}

int32_t PRESPsServiceRemoteWriter_copyToParameter(struct PRESPsService *service, struct PRESPsRemoteWriterParameter *p,
                                                  struct PRESPsRemoteEndpointNames *names,
                                                  const struct PRESPsServiceRemoteWriterRO *ro,
                                                  const struct PRESPsServiceRemoteWriterRW *rw,
                                                  struct VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceRemoteEndpoint_copyToParameter(service, &p->endpoint, names, &ro->endpoint, &rw->endpoint,
                                                     worker)) {
        return 0;
    }
    p->strength = rw->strength;
    p->maxSampleSerializedSize = ro->maxSampleSerializedSize;
    p->lifespan = rw->lifespan;
    p->lifespanUseSourceTimestamp = rw->lifespanUseSourceTimestamp;
    p->groupVirtualGuid = ro->groupVirtualGuid;
    p->topicQueryPublicationProperty = ro->topicQueryPublicationProperty;
    p->sessionCount = rw->sessionCount;
    p->sessionSns = rw->mergedSessionSns;
    p->locatorFilters = {rw->locatorFilterCount, rw->locatorFilterLength, rw->locatorFilterBuffer};
    return 1;
}

int32_t PRESPsServiceRemoteReader_copyToParameter(struct PRESPsService *service, struct PRESPsRemoteReaderParameter *p,
                                                  struct PRESPsRemoteEndpointNames *names,
                                                  const struct PRESPsServiceRemoteReaderRO *ro,
                                                  const struct PRESPsServiceRemoteReaderRW *rw,
                                                  struct VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceRemoteEndpoint_copyToParameter(service, &p->endpoint, names, &ro->endpoint, &rw->endpoint,
                                                     worker)) {
        return 0;
    }
    p->multicastLocator = rw->multicastLocator;
    p->expectsInlineQos = ro->expectsInlineQos;
    p->minimumSeparation = rw->minimumSeparation;
    p->contentFilterProperty = rw->contentFilterProperty;
    p->expectsVirtualHB = rw->expectsVirtualHB;
    p->typeConsistency = ro->typeConsistency;
    p->dispatchStamp = rw->dispatchStamp;
    return 1;
}
