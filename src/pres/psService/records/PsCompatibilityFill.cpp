/* Filling the endpoint descriptions of the compatibility checks from the
 * service's rows (PsCompatibilityFill.h). */
#include "pres/psService/records/PsCompatibilityFill.h"

#include <string.h>

#include "pres/participant/PartitionTable.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/records/PsService_impl.h"

namespace {

// Passed down to the shared helpers as their method argument, so a failed name lookup is logged
// under the public fill function that asked for it and not under the helper.
const char *const FILL_LOCAL_WRITER = "PRESPsService_fillCompatibilityEndpointFromLocalWriter";
const char *const FILL_LOCAL_READER = "PRESPsService_fillCompatibilityEndpointFromLocalReader";
const char *const FILL_REMOTE = "PRESPsService_fillCompatibilityEndpointFromRemote";

/* Resolves count name references (at most PRES_PS_ENDPOINT_NAME_MAX) into
 * texts; false (logged) on a stale one. */
bool resolveNames(const char **texts, int32_t *textCount, PRESParticipant *participant,
                  const VRAKWeakReference *references, int32_t count, const char *method, VRAKWorker *worker)
{
    // Keeps the index inside both arrays of the description: a count of -1 resolves nothing and
    // succeeds, a count of 5 resolves the first 2 names and drops the rest without a log entry.
    const int32_t n = count < 0 ? 0 : (count > PRES_PS_ENDPOINT_NAME_MAX ? PRES_PS_ENDPOINT_NAME_MAX : count);
    for (int32_t i = 0; i < n; ++i) {
        // Only the pointer is stored, not the characters, so the description can be used no longer
        // than the string it refers to exists.
        texts[i] = PRESParticipant_getStringFromStringWeakReference(participant, &references[i], worker);
        if (texts[i] == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "endpoint name %d from \"%s\" table", (int)i, "string");
            // Leaves textCount unwritten although earlier entries of texts may already be set. The
            // callers therefore clear the whole description when this returns false.
            return false;
        }
    }
    *textCount = n;
    return true;
}

/* The neutral values of what the rows do not keep (PsCompatibilityFill.h). */
void clearEndpoint(PRESPsCompatibilityEndpoint *out)
{
    // Zero is a usable value for what a fill leaves out: name counts of 0,
    // PRES_SERVICE_QOS_KIND_NONE, security words without the valid bit 31, and an empty
    // representation list, which the compatibility rule reads as XCDR.
    memset(out, 0, sizeof(*out));
    out->dataRepresentation.maximum = PRES_DATA_REPRESENTATION_MAX;
    out->partition = nullptr;
}

// Expects a cleared description. Topics are resolved first, and a stale topic name skips the type
// names, so one failure gives one log entry.
bool fillLocalNames(PRESPsCompatibilityEndpoint *out, PRESParticipant *participant, const PRESPsServiceEndpointRO &ro,
                    const char *method, VRAKWorker *worker)
{
    out->vendorId = ro.vendorId;
    out->productVersion = ro.productVersion;
    out->useAliasAsPrimaryName = ro.useAliasAsPrimaryName;
    return resolveNames(out->topicNames, &out->topicNameCount, participant, ro.topicNames, ro.topicNameCount, method,
                        worker) &&
           resolveNames(out->typeNames, &out->typeNameCount, participant, ro.typeNames, ro.typeNameCount, method,
                        worker);
}

// Without a group presentation only the access scope is set, from the caller's fallback;
// coherentAccess and orderedAccess then keep the zero that clearEndpoint gave them.
void fillPresentation(PRESPsCompatibilityEndpoint *out, const PRESPsGroupPresentation *presentation,
                      int32_t accessScope)
{
    if (presentation != nullptr) {
        out->presentation.accessScope = presentation->accessScope;
        out->presentation.coherentAccess = presentation->coherentAccess;
        out->presentation.orderedAccess = presentation->orderedAccess;
    } else {
        out->presentation.accessScope = accessScope;
    }
}

/* The local row's data representation; a list longer than its bound
 * leaves the neutral value. */
void fillCompatibilityDataRepresentation(PRESPsCompatibilityEndpoint *out,
                                         const PRESDataRepresentationQosPolicy &policy)
{
    // Not treated as a failure: the fill still succeeds, with length 0 and so the default XCDR
    // representation in place of the overlong list.
    if (policy.length > PRES_DATA_REPRESENTATION_MAX) return;
    out->dataRepresentation = policy;
    // The assignment above also copied the row's own maximum; it is set again so that each filled
    // description states the same bound.
    out->dataRepresentation.maximum = PRES_DATA_REPRESENTATION_MAX;
}

// Derives the older attributes mask from the endpoint mask, with kind telling writer from reader.
// The two algorithm words are not touched and stay zero; only the remote fill sets them.
void fillLocalSecurity(PRESPsCompatibilityEndpoint *out, const PRESPsEndpointSecurityAttributes &attributes,
                       int32_t kind)
{
    out->security.endpointAttributes = attributes.endpointMask;
    out->security.pluginAttributes = attributes.pluginEndpointMask;
    out->security.attributesMask =
        PRESEndpointSecurityAttributesBitmask_toOrxSecurityAttributesBitmask(attributes.endpointMask, kind);
}

} // namespace

// Returns 1 with the description filled, or 0 with it cleared when a name cannot be resolved. The
// partition is left null here; PRESPsService_fillCompatibilityEndpointPartition sets it in a
// separate call.
int32_t PRESPsService_fillCompatibilityEndpointFromLocalWriter(
    PRESPsCompatibilityEndpoint *out, PRESParticipant *participant, const PRESPsServiceWriterRO *writerRO,
    const PRESPsServiceWriterRW *writerRW, const PRESPsGroupPresentation *presentation, VRAKWorker *worker) noexcept
{
    // Has to come first, because the later steps write only some of the members and rely on
    // neutral values in the others.
    clearEndpoint(out);
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    out->guid = writerRO->guid;
    if (!fillLocalNames(out, participant, writerRO->endpoint, FILL_LOCAL_WRITER, worker)) {
        // The guid, vendor, version and possibly some names are already stored at this point;
        // clearing again keeps a half-filled description from reaching the checks.
        clearEndpoint(out);
        return 0;
    }
    out->reliability = s.reliabilityQosPolicy;
    // Must follow the copy of the whole policy, which would otherwise overwrite it with the value
    // from the settings.
    out->reliability.kind = writerRW->reliabilityKind; /* the row's own member is the one kept current */
    out->ownershipKind = s.ownershipKind;
    fillPresentation(out, presentation, writerRW->accessScope);
    out->liveliness = s.livelinessQosPolicy;
    out->durability = s.durabilityQosPolicy;
    out->deadlinePeriod = s.deadline;
    // Read from the row itself, whereas the reader's fill takes its latency budget from the
    // settings.
    out->latencyBudget = writerRW->latencyBudget;
    out->destinationOrderKind = s.destinationOrderQosPolicy.kind;
    out->serviceKind = s.serviceQosPolicyKind;
    fillCompatibilityDataRepresentation(out, s.dataRepresentationQosPolicy);
    fillLocalSecurity(out, s.endpointSecurityAttributes, PRES_SECURITY_ENDPOINT_KIND_WRITER);
    return 1;
}

int32_t PRESPsService_fillCompatibilityEndpointFromLocalReader(PRESPsCompatibilityEndpoint *out,
                                                               PRESParticipant *participant, const MIGRtpsGuid *guid,
                                                               const PRESPsServiceEndpointRO *readerRO,
                                                               const PRESPsServiceReaderRW *readerRW,
                                                               const PRESPsGroupPresentation *presentation,
                                                               VRAKWorker *worker) noexcept
{
    clearEndpoint(out);
    const PRESPsServiceReaderPropertyRW &s = readerRW->settings;
    out->guid = *guid;
    if (!fillLocalNames(out, participant, *readerRO, FILL_LOCAL_READER, worker)) {
        clearEndpoint(out);
        return 0;
    }
    /* The row's own members are the ones kept current. */
    out->reliability = s.reliabilityQosPolicy;
    // This and the next line replace two members of the policy just copied, so they have to stay
    // below that copy.
    out->reliability.kind = readerRW->reliabilityKind;
    out->reliability.acknowledgmentKind = readerRW->acknowledgmentKind;
    out->ownershipKind = s.ownershipKind;
    // A reader without a group presentation gets access scope 0, while a writer falls back to the
    // scope in its own row.
    fillPresentation(out, presentation, 0);
    out->liveliness = s.livelinessQosPolicy;
    out->durability = s.durabilityQosPolicy;
    // Replaces only the kind; directCommunication, which the durability-service rule also reads,
    // remains the one from the settings.
    out->durability.kind = readerRW->durabilityKind;
    out->deadlinePeriod = s.deadline;
    out->latencyBudget = s.latencyBudget;
    out->destinationOrderKind = s.destinationOrderQosPolicy.kind;
    out->serviceKind = s.serviceQosPolicyKind;
    fillCompatibilityDataRepresentation(out, s.dataRepresentationQosPolicy);
    fillLocalSecurity(out, s.endpointSecurityAttributes, PRES_SECURITY_ENDPOINT_KIND_READER);
    return 1;
}

// Works like the local fills, including the cleared description on failure, but also sets the
// partition. That pointer leads straight into remoteRW, so the row must stay in place and
// unchanged while the description is in use.
int32_t PRESPsService_fillCompatibilityEndpointFromRemote(PRESPsCompatibilityEndpoint *out,
                                                          PRESParticipant *participant, const MIGRtpsGuid *guid,
                                                          const PRESPsServiceRemoteEndpointRO *remoteRO,
                                                          const PRESPsServiceRemoteEndpointRW *remoteRW,
                                                          VRAKWorker *worker) noexcept
{
    clearEndpoint(out);
    out->guid = *guid;
    // Vendor and version decide whether the peer counts as current or legacy, and with that how
    // many of the names resolved below are considered.
    out->vendorId = remoteRO->vendorId;
    out->productVersion = remoteRO->productVersion;
    if (!resolveNames(out->topicNames, &out->topicNameCount, participant, remoteRO->topicNames,
                      remoteRO->topicNameCount, FILL_REMOTE, worker) ||
        !resolveNames(out->typeNames, &out->typeNameCount, participant, remoteRO->typeNames, remoteRO->typeNameCount,
                      FILL_REMOTE, worker)) {
        clearEndpoint(out);
        return 0;
    }
    out->reliability = remoteRO->reliabilityQosPolicy;
    out->ownershipKind = remoteRO->ownershipKind;
    out->presentation = remoteRO->presentationQosPolicy;
    out->liveliness = remoteRO->livelinessQosPolicy;
    out->durability.kind = remoteRO->durabilityKind;
    // The remote row supplies only a durability kind. With this set to 1, a remote TRANSIENT or
    // PERSISTENT reader counts as taking data directly from writers, so the durability-service
    // rule does not hold it back.
    out->durability.directCommunication = 1;
    out->deadlinePeriod = remoteRW->deadlinePeriod;
    out->latencyBudget = remoteRW->latencyBudget;
    out->destinationOrderKind = remoteRO->destinationOrderQosPolicy.kind;
    out->serviceKind = remoteRO->serviceQosPolicyKind;
    fillCompatibilityDataRepresentation(out, remoteRO->dataRepresentationQosPolicy);
    // Taken as the row holds it, not derived from the endpoint mask as for a local endpoint.
    out->security.attributesMask = remoteRO->orxSecurityAttributes;
    /* ---- security masks and data representation of the remote row ---- */
    out->security.endpointAttributes = remoteRO->securityProtectionInfo.bitmask;
    out->security.pluginAttributes = remoteRO->securityProtectionInfo.pluginBitmask;
    out->security.supportedAlgorithms = remoteRO->securityAlgorithmInfo.supported;
    // The algorithm the peer requires is what the rules read as the one in use.
    out->security.usedAlgorithm = remoteRO->securityAlgorithmInfo.required;
    /* ---- end ---- */
    /* ---- partitions (PsLinkModify.h) ---- */
    out->partition = remoteRW->partition[0] != '\0' ? remoteRW->partition : nullptr;
    /* ---- end ---- */
    return 1;
}

// Call it after the local fill, which resets the partition to null. On success the description may
// point into buffer, so buffer must live as long as the description.
int32_t PRESPsService_fillCompatibilityEndpointPartition(PRESPsCompatibilityEndpoint *out, PRESParticipant *participant,
                                                         const VRAKWeakReference *partition, char *buffer,
                                                         uint32_t size, VRAKWorker *worker) noexcept
{
    // Having no partition is a success, and it is settled before buffer is looked at, so a null
    // buffer is accepted in this case. The null test must stay first, as the other two read
    // through the pointer.
    if (partition == nullptr || partition->manager == nullptr || partition->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
        out->partition = nullptr;
        return 1;
    }
    PRESPartitionDescriptor descriptor = {size, 0, buffer};
    // The buffer tests come first so that the copy is never started without room to write.
    if (buffer == nullptr || size == 0 ||
        !PRESQosTable_copyPartitionString(participant, &descriptor, partition, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsService_fillCompatibilityEndpointPartition",
                                   ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "partition");
        // out->partition keeps its earlier value here, so the caller has to go by the result.
        return 0;
    }
    // An empty text becomes null, the same form of "no partition" that the remote fill uses for an
    // empty string.
    out->partition = descriptor.length > 0 ? buffer : nullptr;
    return 1;
}
