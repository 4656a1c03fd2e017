/* Copies between a local writer's property and its record. */
#include "pres/psService/records/PsEndpointPropertyCopy.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/LocatorFilterProperty.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/Participant.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/psService/records/PsEndpointVariableCopy_impl.h"
#include "pres/psService/records/PsLocalEndpointStorage_impl.h"
#include "pres/psService/records/PsServiceRecords.h"

using namespace zeph::pres::detail;

namespace {

// Method names that go into the log messages. logError, logWarning and refuse take one as a
// parameter, so helpers shared by writers and readers still log under the entry point that was
// called.
const char *const kCopyFrom = "PRESPsServiceWriterRW_copyFromProperty";
const char *const kCopyTo = "PRESPsServiceWriterRW_copyToProperty";

// The reliability kind for which the reliable protocol block is compared and copied. The tests are
// for equality, so an endpoint of another kind keeps whatever protocol block it had before.
const int32_t kReliable = 2;
/* What the monitoring hook is told about a changed unicast locator list. */
const int32_t kWriterLocatorMetric = 45;
const int32_t kReaderLocatorMetric = 41;
// The three masks share the top bit 0x80000000 and each adds one bit of its own. They are meant
// for hasAll, which wants both bits: an endpoint mask of 0x00000010 does not satisfy
// kPayloadProtectedMask, while 0x80000030 satisfies both the payload and the key mask.
const uint32_t kReadProtectedMask = 0x80000001u;
const uint32_t kPayloadProtectedMask = 0x80000010u;
const uint32_t kKeyProtectedMask = 0x80000020u;

// True only when each bit of bits is set in mask. A plain nonzero test of mask & bits would
// already pass on the top bit that the masks above have in common.
bool hasAll(uint32_t mask, uint32_t bits) noexcept { return (mask & bits) == bits; }

// Tells whether a block consists of zero bytes only, which the copies below treat as "not given"
// for a virtual GUID and for security attributes. A size of 0 gives true.
bool isZero(const void *bytes, size_t size) noexcept
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Compares the object bytes, padding included, so it suits plain structs filled by whole-object
// copies, not structs holding pointers to separately owned data. Both sides must have the same
// type T. An array binds by reference and does not decay to a pointer, so for writerFlags
// sizeof(T) is the whole array.
template <typename T>
bool differs(const T &left, const T &right) noexcept
{
    return memcmp(&left, &right, sizeof(T)) != 0;
}

// The text goes in as the argument of a fixed "%s" format, so a percent sign inside it is printed
// and not read as a conversion.
void logError(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, "%s", what);
}

void logWarning(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_paramMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, "%s", what);
}

// Common exit for a change that an enabled endpoint may not make. It logs at the chosen level,
// sets the immutable-policy reason when the caller gave a place for it, and returns 0 so that a
// check can return its result directly. The level also selects the template: a warning uses the
// "modify" template, an error the "set" template.
int32_t refuse(PRESReturnCode_t *failReason, bool warning, const char *what, const char *method = kCopyFrom) noexcept
{
    if (warning) {
        logWarning(method, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, what);
    } else {
        logError(method, ORX_LOG_FAILED_TO_SET_TEMPLATE, what);
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_IMMUTABLE_POLICY;
    return 0;
}

/* ---- Enabled writer: what may no longer change ---------------------------------------- */

/* The name of the first fixed member the property would change, or null. */
const char *firstImmutableChange(const PRESPsServiceWriterPropertyRW &s, const PRESPsServiceWriterRW &rw,
                                 const PRESPsWriterProperty &p) noexcept
{
    const PRESPsPublicationParameter &par = p.parameter;
    // A zero GUID means the property leaves the choice open, so it never counts as a change.
    // Otherwise, enabling with an automatically chosen GUID and then passing the same property
    // again would be refused. A nonzero GUID must match the record byte for byte.
    const MIGRtpsGuid &guid = par.common.virtualGuid;
    const bool guidChanged = !isZero(&guid, sizeof(guid)) && differs(guid, s.virtualGuid);
    const bool changed =
        s.writerSettingB != p.writerSettingB || differs(s.typeSupportQosPolicy, p.typeSupportQosPolicy) ||
        s.writerSettingC != p.writerSettingC ||
        PRESReliabilityQosPolicy_compare(&s.reliabilityQosPolicy, &par.common.reliabilityQosPolicy) ||
        s.flowController != p.flowController || rw.disablePositiveAcks != par.common.disablePositiveAcks ||
        differs(s.writerFlags, p.writerFlags) || differs(s.protocolHeaderBlock, p.protocolHeaderBlock) ||
        PRESLivelinessQosPolicy_compare(&s.livelinessQosPolicy, &par.common.livelinessQosPolicy) ||
        PRESDestinationOrderQosPolicy_compare(&s.destinationOrderQosPolicy, &par.common.destinationOrderQosPolicy) ||
        PRESDurabilityServiceQosPolicy_compare(&s.durabilityServiceQosPolicy, &par.durabilityServiceQosPolicy) ||
        s.ownershipKind != par.common.ownershipKind || differs(s.historyQosPolicy, p.historyQosPolicy) ||
        differs(s.resourceLimitsQosPolicy, p.resourceLimitsQosPolicy) ||
        differs(s.writerResourceLimits, p.writerResourceLimits) || s.writerSettingA != p.writerSettingA ||
        PRESBatchQosPolicy_compare(&s.batchQosPolicy, &p.batchQosPolicy) ||
        s.serviceQosPolicyKind != par.common.serviceQosPolicy.kind ||
        PRESTopicQueryDispatchQosPolicy_compare(&s.topicQueryDispatchQosPolicy, &p.topicQueryDispatchQosPolicy) ||
        guidChanged;
    // One long OR gathers the plain members, and the answer names the writer as a whole, not the
    // member that differed. A member stored only by takeFixedScalars needs its test here, or a
    // change to it on an enabled writer would be dropped without any notice.
    if (changed) return "pres psWriter";
    // The setting is stored only for anonymous endpoints, by takeProtocolSettings, so for other
    // kinds the record's value says nothing about the property and must not be compared.
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0 &&
        p.writerProtocol.lowWatermark != s.anonymousSetting) {
        return "pres psWriter";
    }
    const PRESPsTransportEncapsulationSequence &te = s.transportEncapsulation;
    if (PRESPsTransportEncapsulationSequence_compare(&te, &p.transportEncapsulation) != 0) return "pres psWriter";
    // Testing the record's kind is enough here: the reliability policies were compared above, so
    // record and property already agree on it. Of the whole reliable block only this one member is
    // fixed; takeProtocolSettings may replace the rest while the writer is enabled.
    if (s.reliabilityQosPolicy.kind == kReliable &&
        p.writerProtocol.sendMulticastPeriodicHeartbeats != s.reliableProtocol.sendMulticastPeriodicHeartbeats) {
        return "pres psWriter";
    }
    // The name has to be equal because writerSource leaves it out for an enabled writer, so a
    // different one would never reach the record.
    if (!sameEntityName(s.publicationName, p.parameter.common.entityName)) return "pres psWriter";
    return nullptr;
}

/* A changed data representation of an enabled endpoint, refused at the
 * error level. */
int32_t refuseDataRepresentation(PRESReturnCode_t *failReason, const char *method) noexcept
{
    logError(method, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "dataRepresentationQosPolicy");
    if (failReason != nullptr) *failReason = PRES_RETURN_IMMUTABLE_POLICY;
    return 0;
}

// Gathers pointers to the parts whose storage belongs to the record and is written in place. The
// pointers lead into s itself, so the callers pass rw.settings and not a temporary copy that is
// about to go away.
EndpointVariableParts writerParts(PRESPsServiceWriterPropertyRW &s) noexcept
{
    return EndpointVariableParts{&s.userDataQosPolicy, &s.propertyQosPolicy, &s.requiredEndpointGroups,
                                 &s.dataRepresentationQosPolicy, &s.publicationName};
}

/* The fixed parts (data representation, name) only when not enabled. */
EndpointVariableSource writerSource(const PRESPsWriterProperty &p, bool withFixed) noexcept
{
    const DISCBuiltinEndpointParameter &c = p.parameter.common;
    return EndpointVariableSource{
        &c.userDataQosPolicy, &c.propertyQosPolicy, &p.availabilityQosPolicy.requiredMatchedEndpointGroups,
        withFixed ? &c.dataRepresentationQosPolicy : nullptr, withFixed ? &c.entityName : nullptr};
}

/* The staged locators replace the record's (whose host names are freed). */
void takeLocators(DISCBuiltinEndpointLocatorList &record, DISCBuiltinEndpointLocatorList &staged, const void *entity,
                  uint32_t metricClass, int32_t metric) noexcept
{
    // The report reads the record's old list, so it must come before the finalize that releases
    // that list.
    reportLocatorChange(staged, record.count, record.locators, entity, metricClass, metric);
    finalizeLocatorList(record);
    // A plain struct assignment hands the staged storage over to the record. The caller must not
    // finalize staged afterwards, or the record would point at freed host names.
    record = staged;
}

// Runs the checks for an enabled writer without changing the record, and returns 1 when the
// property may be applied. Durability is tested first and the data representation last, each by
// itself because it is logged at the error level under its own name; the remaining members share
// one warning.
int32_t checkImmutable(PRESReturnCode_t *failReason, const PRESPsServiceWriterRW &rw,
                       const PRESPsWriterProperty &p) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = rw.settings;
    if (PRESDurabilityQosPolicy_compare(&s.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy) != 0) {
        return refuse(failReason, false, "immutable DurabilityQosPolicy.\n");
    }
    const char *what = firstImmutableChange(s, rw, p);
    if (what != nullptr) return refuse(failReason, true, what);
    if (PRESDataRepresentationQosPolicy_compare(&s.dataRepresentationQosPolicy,
                                                &p.parameter.common.dataRepresentationQosPolicy) != 0) {
        return refuseDataRepresentation(failReason, kCopyFrom);
    }
    return 1;
}

/* ---- Not enabled: the members built aside ---------------------------------------------- */

/* The allocating members of next (durability file names, a grown
 * encapsulation array) built from the property; next's other members are
 * the record's. On failure next owns nothing new. */
int32_t buildOwnedMembers(PRESPsServiceWriterPropertyRW &next, const PRESPsServiceWriterPropertyRW &current,
                          const PRESPsWriterProperty &p) noexcept
{
    // Before this, next holds the record's own durability pointers, copied bit for bit. Clearing
    // them makes the copy start from an empty policy, so neither the copy nor the finalize on
    // failure can touch storage the record still uses.
    memset(&next.durabilityQosPolicy, 0, sizeof(next.durabilityQosPolicy));
    if (!PRESDurabilityQosPolicy_copy(&next.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy, 0, 1, 0)) {
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        logError(kCopyFrom, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "_durabilityQosPolicy.\n");
        return 0;
    }
    /* The record's array is reused when large enough; a larger one is
     * allocated aside and replaces it on commit. */
    next.transportEncapsulation = current.transportEncapsulation;
    // The capacity decides, not the current length. With a record maximum of 4, a property of 3
    // entries is copied into the existing array, while one of 6 starts from an empty sequence and
    // gets an array of its own.
    if (p.transportEncapsulation.length > current.transportEncapsulation.maximum) {
        memset(&next.transportEncapsulation, 0, sizeof(next.transportEncapsulation));
    }
    // The copy works on a local header, so next receives the new pointer, length and maximum only
    // after success. When the array is reused, its elements are overwritten in the record at this
    // point. That is why copyNotEnabled calls this function as the last step that can fail.
    PRESPsTransportEncapsulationSequence scratch = next.transportEncapsulation;
    if (!PRESPsTransportEncapsulationSequence_copy(&scratch, &p.transportEncapsulation)) {
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        return 0;
    }
    next.transportEncapsulation = scratch;
    return 1;
}

/* Copying into the record's own array (when reused) happened in place;
 * that array holds only data the record is about to take. */
void releaseReplaced(PRESPsServiceWriterPropertyRW &old, const PRESPsServiceWriterPropertyRW &next) noexcept
{
    PRESDurabilityQosPolicy_finalize(&old.durabilityQosPolicy);
    if (old.transportEncapsulation.elements != next.transportEncapsulation.elements) {
        PRESPsTransportEncapsulationSequence_finalize(&old.transportEncapsulation);
    }
}

// Stores the members that are settled once the writer is enabled, which is why only copyNotEnabled
// calls it. Some values go straight into rw and not into the copy s, so it may run only when no
// later step can fail. It must also precede takeChangeable, which looks at the new reliability
// kind.
void takeFixedScalars(PRESPsServiceWriterPropertyRW &s, PRESPsServiceWriterRW &rw,
                      const PRESPsWriterProperty &p) noexcept
{
    const PRESPsPublicationParameter &par = p.parameter;
    s.protocolHeaderBlock = p.protocolHeaderBlock;
    s.writerSettingA = p.writerSettingA;
    s.writerSettingB = p.writerSettingB;
    s.writerSettingC = p.writerSettingC;
    s.writerSettingD = p.writerSettingD;
    s.writerSettingE = p.writerSettingE;
    s.typeSupportQosPolicy = p.typeSupportQosPolicy;
    s.flowController = p.flowController;
    s.reliabilityQosPolicy = par.common.reliabilityQosPolicy;
    // The queue is counted in batches when batching is on and in samples otherwise. With
    // maxBatches 8 and maxSamples 256, the size is 8 with batching and 256 without.
    s.sendQueueSize =
        p.batchQosPolicy.enable ? p.writerResourceLimits.maxBatches : p.resourceLimitsQosPolicy.maxSamples;
    s.livelinessQosPolicy = par.common.livelinessQosPolicy;
    // The period is derived from the liveliness policy stored one line earlier, so the two lines
    // must keep this order. The result lives only in the record and is not part of the comparison
    // for enabled writers, since it follows from members that are.
    PRESPsService_computeLivelinessAssertPeriod(&s.livelinessAssertPeriod, &s.livelinessQosPolicy.leaseDuration,
                                                s.livelinessQosPolicy.assertionsPerLeaseDuration);
    s.destinationOrderQosPolicy = par.common.destinationOrderQosPolicy;
    s.durabilityServiceQosPolicy = par.durabilityServiceQosPolicy;
    s.ownershipKind = par.common.ownershipKind;
    s.historyQosPolicy = p.historyQosPolicy;
    s.resourceLimitsQosPolicy = p.resourceLimitsQosPolicy;
    s.writerResourceLimits = p.writerResourceLimits;
    s.serviceQosPolicyKind = par.common.serviceQosPolicy.kind;
    s.batchQosPolicy = p.batchQosPolicy;
    // writerFlags is an array, which cannot be assigned, so its bytes are copied.
    memcpy(s.writerFlags, p.writerFlags, sizeof(s.writerFlags));
    s.topicQueryDispatchQosPolicy = p.topicQueryDispatchQosPolicy;
    rw.disablePositiveAcks = par.common.disablePositiveAcks;
    // Reliability kind and blocking time are repeated outside the settings. They must be updated
    // together with the policy, or the two copies in the record would disagree.
    rw.reliabilityKind = s.reliabilityQosPolicy.kind;
    rw.maxBlockingTime = s.reliabilityQosPolicy.maxBlockingTime;
}

/* The members that only reading can fail on: the virtual GUID and the
 * flow controller's value. */
int32_t readLookups(PRESPsServiceWriterPropertyRW &next, const PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p,
                    VRAKWorker *worker) noexcept
{
    // Writes only into next, so the record is untouched if the lookup fails. The GUID is resolved
    // from the durability policy, the GUID the property asks for and the writer's own GUID.
    // copyEnabled does not repeat this, so an enabled writer keeps the GUID found here.
    if (!PRESPsService_getEndpointVirtualGuid(&next.virtualGuid, &p.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.virtualGuid, &rw.handle.guid,
                                              PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES, nullptr, worker)) {
        logError(kCopyFrom, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Virtual GUID from persistent storage");
        return 0;
    }
    // The value -1 stands for "no flow controller". With one attached, the token bucket's
    // maxTokens is stored instead, read at this moment; the enabled path does not read it again.
    next.flowControllerValue = -1;
    if (p.flowController != nullptr) {
        PRESFlowControllerProperty fc;
        if (!PRESFlowController_getProperty(p.flowController, &fc, worker)) {
            logWarning(kCopyFrom, ORX_LOG_FAILED_TO_GET_TEMPLATE, "flow controller property");
            return 0;
        }
        next.flowControllerValue = fc.token_bucket.maxTokens;
    }
    return 1;
}

/* ---- Both: the changeable members -------------------------------------------------------- */

void takeProtocolSettings(PRESPsServiceWriterPropertyRW &s, const PRESPsWriterProperty &p) noexcept
{
    const PRESPsWriterProtocolSettings &w = p.writerProtocol;
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0) {
        s.anonymousBit = (p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS_FLAG) != 0 ? 1 : 0;
        // With this bit the two times are stored as zero, whatever the property holds in its
        // heartbeat period and suppression duration. Copying back for an anonymous writer then
        // also reports zeros.
        if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_NO_ANONYMOUS_TIMES) != 0) {
            s.anonymousTimeA = ORXNtpTime{0, 0};
            s.anonymousTimeB = ORXNtpTime{0, 0};
        } else {
            s.anonymousTimeA = w.heartbeatPeriod;
            s.anonymousTimeB = w.nackSuppressionDuration;
        }
        s.protocolTime1 = w.heartbeatPeriodOverride;
        s.protocolTime2 = w.heartbeatPeriodOverride;
        // For an enabled writer this stores the value already there, because firstImmutableChange
        // refuses a different one.
        s.anonymousSetting = w.lowWatermark;
    }
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) == 0) return;
    if (s.reliabilityQosPolicy.kind == kReliable) s.reliableProtocol = w;
}

// Takes the members that may change at any time. Both paths use it: copyNotEnabled on its working
// copy, copyEnabled directly on the record. It cannot fail, which lets both call it after their
// last check.
void takeChangeable(PRESPsServiceWriterPropertyRW &s, PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p,
                    int32_t enabled) noexcept
{
    const PRESPsPublicationParameter &par = p.parameter;
    // The old strength must be saved before it is overwritten two lines below. For an enabled
    // writer with change count 4 and strength 10, a property of strength 20 leaves
    // previousChangeCount 4, previousStrength 10 and strength 20; copyEnabled then raises the
    // count to 5. A writer not yet enabled has no earlier state to remember, so both become 0.
    s.previousChangeCount = enabled ? s.propertyChangeCount : 0;
    s.previousStrength = enabled ? s.strength : 0;
    s.strength = par.strength;
    s.persistence = par.persistence;
    // These three stay changeable for a writer. For a reader the same three are compared in
    // readerFixedMembersDiffer and refused once it is enabled.
    s.availabilityEnabled = p.availabilityQosPolicy.enableRequiredSubscriptions;
    s.availabilityMaxDataDelay = p.availabilityQosPolicy.maxDataAvailabilityWaitingTime;
    s.availabilityMaxEndpointDelay = p.availabilityQosPolicy.maxEndpointAvailabilityWaitingTime;
    s.deadline = par.common.deadlinePeriod;
    rw.latencyBudget = par.common.latencyBudget;
    rw.lifespanDuration = par.lifespan;
    s.writerDataLifecycle = p.writerDataLifecycle;
    rw.autodisposeUnregisteredInstances = p.writerDataLifecycle.autodisposeUnregisteredInstances;
    takeProtocolSettings(s, p);
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) != 0)
        rw.relatedReaderGuid = par.common.relatedEndpointGuid;
}

// Applies a property to a writer that is not enabled, where each member may still change. The
// steps that can fail come first and work on next or on staged data, and only then is the record
// altered. It sets no failure reason: callers get only 0 and the log.
int32_t copyNotEnabled(PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p, VRAKWorker *worker) noexcept
{
    // This is a shallow copy, so next and the record share their pointers for now. On an early
    // return next is simply dropped; finalizing it would free storage that the record still owns.
    PRESPsServiceWriterPropertyRW next = rw.settings;
    const EndpointVariableSource source = writerSource(p, true);
    if (!readLookups(next, rw, p, worker)) return 0;
    // Checked against the record's own storage before anything is staged, so a failure here has
    // nothing to release.
    if (!variablePartsFit(writerParts(rw.settings), source, kCopyFrom, "copyPublicationName", worker)) return 0;
    DISCBuiltinEndpointLocatorList locators;
    if (!stageLocatorList(locators, p.parameter.common.unicastLocator, kCopyFrom, worker)) return 0;
    if (!buildOwnedMembers(next, rw.settings, p)) {
        // From the staging on, the locators belong to this function until takeLocators passes them
        // on, so this failure path has to release them.
        finalizeLocatorList(locators);
        return 0;
    }
    // Attributes of only zero bytes mean that none were given and the earlier ones stay. A caller
    // therefore cannot clear them by passing zeros.
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        next.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    /* Nothing fails from here. */
    releaseReplaced(rw.settings, next);
    // Finalizing the old list through next also frees the host names that rw.settings still points
    // to. The record must not be read for its locators again until the assignment below has
    // replaced them.
    takeLocators(next.unicastLocator, locators, &rw.handle, PRES_MONITORING_WRITER_CLASS_CODE, kWriterLocatorMetric);
    takeFixedScalars(next, rw, p);
    takeChangeable(next, rw, p, 0);
    // Moves the finished copy into the record, including ownership of the durability data and the
    // encapsulation array. next must not be finalized afterwards.
    rw.settings = next;
    // Runs while the record still has its old name, since it compares the buffers in use with what
    // the new name needs; after takeVariableParts the old name would be lost. The dereference is
    // valid because the source was built with withFixed true.
    returnNameBuffersGivenUp(rw.handle.service, true, rw.settings.publicationName, *source.name);
    // The parts are written into storage reached through the record, so this follows the
    // assignment of next. The other way round, the assignment would put the old headers back over
    // the new ones.
    takeVariableParts(writerParts(rw.settings), source);
    return 1;
}

// Applies a property to an enabled writer directly in the record, without a working copy. Only a
// refused change sets failReason; a lack of room or a failed staging returns 0 and leaves it as
// the caller set it. Durability, encapsulation and the name are not touched, because the check has
// shown them to be equal.
int32_t copyEnabled(PRESReturnCode_t *failReason, PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p,
                    VRAKWorker *worker) noexcept
{
    if (!checkImmutable(failReason, rw, p)) return 0;
    const EndpointVariableSource source = writerSource(p, false);
    if (!variablePartsFit(writerParts(rw.settings), source, kCopyFrom, "copyPublicationName", worker)) return 0;
    DISCBuiltinEndpointLocatorList locators;
    if (!stageLocatorList(locators, p.parameter.common.unicastLocator, kCopyFrom, worker)) return 0;
    /* Nothing fails from here. */
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        // Reached only with nonzero attributes, so a property that leaves them empty keeps those
        // in force.
        rw.settings.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    takeLocators(rw.settings.unicastLocator, locators, &rw.handle, PRES_MONITORING_WRITER_CLASS_CODE,
                 kWriterLocatorMetric);
    // Must come before the increment below, because it saves the current count as the previous
    // one.
    takeChangeable(rw.settings, rw, p, 1);
    takeVariableParts(writerParts(rw.settings), source);
    // Counts successful applications, including those in which no value differed. A refused or
    // failed call returns earlier and leaves the count alone.
    ++rw.settings.propertyChangeCount;
    return 1;
}


/* ---- Copy back: the variable parts ------------------------------------------------------ */

bool copyGroupsOut(PRESAvailabilityQosPolicy &out, const PRESSequenceEndpointGroup &groups, int32_t enabled,
                   const ORXNtpTime &dataDelay, const ORXNtpTime &endpointDelay, const char *method,
                   VRAKWorker *worker) noexcept
{
    // A null items pointer means the caller has provided no group array, which is not an error.
    // The three scalars are then skipped as well, so both copyToProperty functions set them on
    // their own beforehand.
    if (out.requiredMatchedEndpointGroups.items == nullptr) return true;
    out.enableRequiredSubscriptions = enabled;
    out.maxDataAvailabilityWaitingTime = dataDelay;
    out.maxEndpointAvailabilityWaitingTime = endpointDelay;
    if (PRESSequenceEndpointGroup_copy(&out.requiredMatchedEndpointGroups, &groups) != PRES_RETURN_OK) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, ORX_LOG_ANY_FAILURE_s,
                          "copyAvailabilityPolicy");
        return false;
    }
    return true;
}

/* User data, property list and entity name into the property: shallow,
 * the property takes the record's headers; deep, each is copied when the
 * property has storage for it. */
bool copyCommonPartsOut(DISCBuiltinEndpointParameter &c, const PRESSequenceOctet &userData,
                        const PRESPropertyQosPolicy &properties, const PRESEntityNameQosPolicy &name, int32_t shallow,
                        const char *nameWhat, const char *method, VRAKWorker *worker) noexcept
{
    // The property now points into the record's storage. It is valid only as long as the record
    // keeps that storage, and the property must not free it.
    if (shallow) {
        c.userDataQosPolicy = userData;
        c.propertyQosPolicy = properties;
        c.entityName = name;
        return true;
    }
    const char *failed = nullptr;
    // Each condition in this chain is true only when its copy was tried and failed, so a copy that
    // succeeds or is skipped falls through to the next one and the first failure ends the chain.
    // User data that does not fit is skipped without an error: with a maximum of 16 and a length
    // of 20, the property's user data stays as it was and the property list comes next.
    if (c.userDataQosPolicy.buffer != nullptr && c.userDataQosPolicy.maximum >= userData.length &&
        PRESSequenceOctet_copy(&c.userDataQosPolicy, &userData) != PRES_RETURN_OK) {
        failed = "copySequenceOctet";
    } else if (c.propertyQosPolicy.value.items != nullptr &&
               !PRESPropertyQosPolicy_copy(&c.propertyQosPolicy, &properties)) {
        failed = "copyPropertyPolicy";
    } else if ((c.entityName.name != nullptr || c.entityName.roleName != nullptr) &&
               !PRESEntityNameQosPolicy_copyI(&c.entityName, &name, 0)) {
        failed = nameWhat;
    }
    if (failed == nullptr) return true;
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, ORX_LOG_ANY_FAILURE_s, failed);
    return false;
}

/* The participant's property list, when there is a service to ask. */
const PRESSequenceProperty *participantProperties(const PRESPsService *service) noexcept
{
    // Null when there is no service or it has no participant. Otherwise the result points into the
    // participant and is not a copy, so it must be used while the participant exists.
    return service != nullptr && service->core.participant != nullptr
               ? &service->core.participant->property.propertyList
               : nullptr;
}

// Fills the parts of the property that need storage or a lookup, called by
// PRESPsServiceWriterRW_copyToProperty after the plain members. It stops at the first failure
// without undoing earlier parts, so after a false result the property is partly filled and should
// not be used.
bool copyWriterVariablePartsOut(const PRESPsServiceWriterRW &rw, PRESPsWriterProperty &p, int32_t shallow,
                                const PRESPsService *service, VRAKWorker *worker) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = rw.settings;
    PRESPsPublicationParameter &par = p.parameter;
    if (!copySecurityOut(par.common, s.endpointSecurityAttributes, PRES_SECURITY_ENDPOINT_KIND_WRITER,
                         participantProperties(service), kCopyTo, worker)) {
        return false;
    }
    // The last argument asks for a deep copy, hence the negation: a shallow request lets the
    // property share the record's locators.
    if (!copyLocatorListOut(par.common.unicastLocator, s.unicastLocator, !shallow)) {
        logError(kCopyTo, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "unicast locators");
        return false;
    }
    if (!copyGroupsOut(p.availabilityQosPolicy, s.requiredEndpointGroups, s.availabilityEnabled,
                       s.availabilityMaxDataDelay, s.availabilityMaxEndpointDelay, kCopyTo, worker) ||
        !copyCommonPartsOut(par.common, s.userDataQosPolicy, s.propertyQosPolicy, s.publicationName, shallow,
                            "copyPublicationName", kCopyTo, worker)) {
        return false;
    }
    // Shallow shares the filter list. Deep copies it only when the property brings a filter array,
    // and passes the record's data representation along because the copy function takes it as an
    // input.
    if (shallow) {
        par.locatorFilterQosProperty = s.locatorFilterQosProperty;
    } else if (par.locatorFilterQosProperty.filters != nullptr &&
               !PRESSequenceLocatorFilterProperty_copy(&par.locatorFilterQosProperty, &s.locatorFilterQosProperty,
                                                       &s.dataRepresentationQosPolicy)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, kCopyTo, ORX_LOG_ANY_FAILURE_s,
                          "copyLocatorFilterQosProperty");
        return false;
    }
    if (s.topicQueryDispatchQosPolicy.enable) {
        par.topicQueryPublicationProperty.enable = 1;
        par.topicQueryPublicationProperty.sessionDepth = 1;
    } else {
        par.topicQueryPublicationProperty.enable = 0;
    }
    PRESDataRepresentationQosPolicy_copy(&par.common.dataRepresentationQosPolicy, &s.dataRepresentationQosPolicy);
    return true;
}

/* ---- Readers ---------------------------------------------------------------------------- */

const char *const kReaderCopyFrom = "PRESPsServiceReaderRW_copyFromProperty";
const char *const kReaderCopyTo = "PRESPsServiceReaderRW_copyToProperty";

// True when the property would change a member that an enabled reader has fixed. Deadline, latency
// budget, minimum separation and data lifecycle are absent because takeReaderChangeable may
// replace them. As for writers, a zero virtual GUID counts as "not given". A new member stored by
// takeReaderFixed needs its comparison here too.
bool readerFixedMembersDiffer(const PRESPsServiceReaderPropertyRW &s, const PRESPsReaderProperty &p) noexcept
{
    const PRESPsSubscriptionParameter &par = p.parameter;
    const MIGRtpsGuid &guid = par.common.virtualGuid;
    const PRESAvailabilityQosPolicy &a = p.availabilityQosPolicy;
    return s.readerSettingB != p.readerSettingB || s.expectsInlineQos != par.expectsInlineQos ||
           s.readerSettingC != p.readerSettingC || s.readerSettingD != p.readerSettingD ||
           s.readerSettingE != p.readerSettingE || s.deserializeSampleSignature != p.deserializeSampleSignature ||
           s.propagateDisposeOfUnregisteredInstances != p.propagateDisposeOfUnregisteredInstances ||
           s.propagateUnregisterOfDisposedInstances != p.propagateUnregisterOfDisposedInstances ||
           s.purgeTakenInstances != p.purgeTakenInstances || differs(s.typeSupportQosPolicy, p.typeSupportQosPolicy) ||
           PRESReliabilityQosPolicy_compare(&s.reliabilityQosPolicy, &par.common.reliabilityQosPolicy) ||
           s.disablePositiveAcks != par.common.disablePositiveAcks ||
           differs(s.protocolHeaderBlock, p.protocolHeaderBlock) ||
           PRESLivelinessQosPolicy_compare(&s.livelinessQosPolicy, &par.common.livelinessQosPolicy) ||
           s.ownershipKind != par.common.ownershipKind ||
           PRESDestinationOrderQosPolicy_compare(&s.destinationOrderQosPolicy, &par.common.destinationOrderQosPolicy) ||
           differs(s.historyQosPolicy, p.historyQosPolicy) ||
           differs(s.resourceLimitsQosPolicy, p.resourceLimitsQosPolicy) ||
           PRESPsReaderResourceLimits_compare(&s.readerResourceLimits, &p.readerResourceLimits) ||
           s.readerSettingA != p.readerSettingA || s.recvQueueSize != p.resourceLimitsQosPolicy.maxSamples ||
           s.serviceQosPolicyKind != par.common.serviceQosPolicy.kind ||
           (!isZero(&guid, sizeof(guid)) && differs(guid, s.virtualGuid)) ||
           PRESTypeConsistencyEnforcementQosPolicy_compare(&s.typeConsistency, &par.typeConsistency) ||
           s.availabilityEnabled != a.enableRequiredSubscriptions ||
           differs(s.availabilityMaxDataDelay, a.maxDataAvailabilityWaitingTime) ||
           differs(s.availabilityMaxEndpointDelay, a.maxEndpointAvailabilityWaitingTime);
}

// The reader's counterpart of checkImmutable: it changes nothing and returns 1 when the property
// may be applied. The first mismatch decides the message and its level, so a property with several
// fixed changes reports just one of them.
int32_t checkReaderImmutable(PRESReturnCode_t *failReason, const PRESPsServiceReaderPropertyRW &s,
                             const PRESPsReaderProperty &p, int32_t multicastChange) noexcept
{
    const PRESDurabilityQosPolicy &d = p.parameter.common.durabilityQosPolicy;
    if (PRESDurabilityQosPolicy_compare(&s.durabilityQosPolicy, &d) != 0) {
        return refuse(failReason, false, "immutable DurabilityQosPolicy.\n", kReaderCopyFrom);
    }
    if (readerFixedMembersDiffer(s, p)) return refuse(failReason, true, "pres psReader", kReaderCopyFrom);
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0 &&
        p.readerProtocol.anonymousSetting != s.protocol.anonymousSetting) {
        return refuse(failReason, true, "pres psReader", kReaderCopyFrom);
    }
    if (!sameEntityName(s.subscriptionName, p.parameter.common.entityName)) {
        return refuse(failReason, true, "pres psReader", kReaderCopyFrom);
    }
    if (PRESDataRepresentationQosPolicy_compare(&s.dataRepresentationQosPolicy,
                                                &p.parameter.common.dataRepresentationQosPolicy) != 0) {
        return refuseDataRepresentation(failReason, kReaderCopyFrom);
    }
    // Tested apart from the other fixed members so that the log names the policy.
    // takeReaderChangeable stores this value on both paths, but for an enabled reader it is the
    // same one because of this test.
    if (s.lifespanUseSourceTimestamp != p.lifespanUseSourceTimestamp) {
        return refuse(failReason, false, "LifespanQosPolicy::use_source_timestamp is immutable after enable.",
                      kReaderCopyFrom);
    }
    // A nonzero multicastChange permits a new multicast locator on an enabled reader. With zero
    // the bytes must match, and the later store in takeReaderChangeable then changes nothing.
    if (!multicastChange && differs(s.multicastLocator, p.parameter.multicastLocator)) {
        return refuse(failReason, true, "immutable property: multicastLocator", kReaderCopyFrom);
    }
    return 1;
}

// Used only before the reader is enabled, on the working copy. Like its writer counterpart it also
// writes into rw directly, so it belongs after the last step that can fail and before
// takeReaderChangeable.
void takeReaderFixed(PRESPsServiceReaderPropertyRW &s, PRESPsServiceReaderRW &rw,
                     const PRESPsReaderProperty &p) noexcept
{
    const PRESPsSubscriptionParameter &par = p.parameter;
    s.protocolHeaderBlock = p.protocolHeaderBlock;
    s.readerSettingA = p.readerSettingA;
    s.readerSettingB = p.readerSettingB;
    s.readerSettingC = p.readerSettingC;
    s.readerSettingD = p.readerSettingD;
    s.readerSettingE = p.readerSettingE;
    s.deserializeSampleSignature = p.deserializeSampleSignature;
    s.propagateDisposeOfUnregisteredInstances = p.propagateDisposeOfUnregisteredInstances;
    s.propagateUnregisterOfDisposedInstances = p.propagateUnregisterOfDisposedInstances;
    s.purgeTakenInstances = p.purgeTakenInstances;
    s.expectsInlineQos = par.expectsInlineQos;
    s.typeSupportQosPolicy = p.typeSupportQosPolicy;
    s.reliabilityQosPolicy = par.common.reliabilityQosPolicy;
    s.recvQueueSize = p.resourceLimitsQosPolicy.maxSamples;
    s.readerResourceLimits = p.readerResourceLimits;
    s.livelinessQosPolicy = par.common.livelinessQosPolicy;
    s.destinationOrderQosPolicy = par.common.destinationOrderQosPolicy;
    s.ownershipKind = par.common.ownershipKind;
    s.historyQosPolicy = p.historyQosPolicy;
    s.resourceLimitsQosPolicy = p.resourceLimitsQosPolicy;
    s.serviceQosPolicyKind = par.common.serviceQosPolicy.kind;
    s.disablePositiveAcks = par.common.disablePositiveAcks;
    s.typeConsistency = par.typeConsistency;
    rw.reliabilityKind = s.reliabilityQosPolicy.kind;
    // Durability is not assigned in this function: copyReaderNotEnabled has already built the new
    // policy in s. Calling this before that step would publish the old kind.
    rw.durabilityKind = s.durabilityQosPolicy.kind;
}

// Takes what may change at any time, from the working copy path and from the enabled path alike.
// The test for a reliable reader below uses the kind in s, which must already belong to this
// property.
void takeReaderChangeable(PRESPsServiceReaderPropertyRW &s, PRESPsServiceReaderRW &rw,
                          const PRESPsReaderProperty &p) noexcept
{
    const PRESPsSubscriptionParameter &par = p.parameter;
    s.minimumSeparation = par.minimumSeparation;
    s.multicastLocator = par.multicastLocator;
    s.deadline = par.common.deadlinePeriod;
    s.latencyBudget = par.common.latencyBudget;
    s.readerDataLifecycle = p.readerDataLifecycle;
    const bool anonymous = (p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0;
    // The protocol block is assigned as a whole, and the two members saved beforehand are then put
    // back. A reader that is neither anonymous nor reliable keeps its old block entirely.
    if (anonymous || s.reliabilityQosPolicy.kind == kReliable) {
        const ORXNtpTime keptFirst = s.protocol.remoteWriterLeaseDuration; /* r1 is never taken */
        const int32_t keptAnonymous = s.protocol.anonymousSetting;
        s.protocol = p.readerProtocol;
        s.protocol.remoteWriterLeaseDuration = keptFirst;
        s.protocol.anonymousSetting = keptAnonymous;
        s.disablePositiveAcks = par.common.disablePositiveAcks;
    }
    // Only an anonymous reader takes the setting. A reliable reader that is not anonymous keeps
    // the stored value, which is why the whole-block assignment above restores it.
    if (anonymous) s.protocol.anonymousSetting = p.readerProtocol.anonymousSetting;
    s.availabilityEnabled = p.availabilityQosPolicy.enableRequiredSubscriptions;
    s.availabilityMaxDataDelay = p.availabilityQosPolicy.maxDataAvailabilityWaitingTime;
    s.availabilityMaxEndpointDelay = p.availabilityQosPolicy.maxEndpointAvailabilityWaitingTime;
    rw.relatedWriterGuid = par.common.relatedEndpointGuid;
    s.lifespanUseSourceTimestamp = p.lifespanUseSourceTimestamp;
}

// Same purpose as writerParts, with the subscription name as the entity name. It must be given the
// settings inside the record, since the parts are written through these pointers.
EndpointVariableParts readerParts(PRESPsServiceReaderPropertyRW &s) noexcept
{
    return EndpointVariableParts{&s.userDataQosPolicy, &s.propertyQosPolicy, &s.requiredEndpointGroups,
                                 &s.dataRepresentationQosPolicy, &s.subscriptionName};
}

// With withFixed false the data representation and name are null, and takeReaderParts tests for
// that before it uses the name.
EndpointVariableSource readerSource(const PRESPsReaderProperty &p, bool withFixed) noexcept
{
    const DISCBuiltinEndpointParameter &c = p.parameter.common;
    return EndpointVariableSource{
        &c.userDataQosPolicy, &c.propertyQosPolicy, &p.availabilityQosPolicy.requiredMatchedEndpointGroups,
        withFixed ? &c.dataRepresentationQosPolicy : nullptr, withFixed ? &c.entityName : nullptr};
}

/* The locators and variable parts checked and staged before anything is
 * taken; false (logged) when they cannot be. */
bool stageReaderParts(PRESDynamicLocatorDerivableQosPolicy &locators, PRESPsServiceReaderRW &rw,
                      const PRESPsReaderProperty &p, const EndpointVariableSource &source, VRAKWorker *worker) noexcept
{
    // The check for room comes first because it leaves nothing to release, so the staging that
    // follows is the only step here that produces data for the caller to own.
    if (!variablePartsFit(readerParts(rw.settings), source, kReaderCopyFrom, "copySubscriptionName", worker)) {
        return false;
    }
    return stageDynamicLocators(locators, rw.settings.unicastLocator, p.parameter.common.unicastLocator, worker);
}

/* Takes the staged locators and the variable parts; cannot fail. */
void takeReaderParts(PRESPsServiceReaderRW &rw, PRESDynamicLocatorDerivableQosPolicy &locators,
                     const PRESPsReaderProperty &p, const EndpointVariableSource &source) noexcept
{
    // The changes go to the settings inside the record. In copyReaderNotEnabled this must
    // therefore follow the assignment of next, which would otherwise put the old, already
    // finalized locators back.
    PRESPsServiceReaderPropertyRW &s = rw.settings;
    const DISCBuiltinEndpointLocatorList &given = p.parameter.common.unicastLocator;
    // Compares the property's list with the record's old one, so it has to run before the old
    // locators are finalized. The given list is passed because the staged locators have another
    // type than the report takes.
    reportLocatorChange(given, s.unicastLocator.locators.count,
                        static_cast<const ORXNetioLocator *>(s.unicastLocator.locators.data), &rw.handle,
                        PRES_MONITORING_READER_CLASS_CODE, kReaderLocatorMetric);
    finalizeDynamicLocators(s.unicastLocator);
    // Ownership of the staged locators moves to the record with this assignment, and the caller
    // must not release them.
    s.unicastLocator = locators;
    s.unicastLocatorIsDefault = given.isDefault;
    // An enabled reader has no name in its source, and its buffers then stay as they are.
    // Otherwise the call needs the old name, so it precedes takeVariableParts.
    if (source.name != nullptr) returnNameBuffersGivenUp(rw.handle.service, false, s.subscriptionName, *source.name);
    takeVariableParts(readerParts(s), source);
}

// Applies a property to a reader that is not enabled: the lookup, the durability copy and the
// staging all run before the record changes. As for the writer, failures are reported by 0 and the
// log, without a reason code.
int32_t copyReaderNotEnabled(PRESPsServiceReaderRW &rw, const PRESPsReaderProperty &p, VRAKWorker *worker) noexcept
{
    // A shallow copy that shares its pointers with the record. Only the durability policy is
    // rebuilt with storage of its own, so that is the only member of next that the failure paths
    // below finalize.
    PRESPsServiceReaderPropertyRW next = rw.settings;
    if (!PRESPsService_getEndpointVirtualGuid(&next.virtualGuid, &p.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.virtualGuid, &rw.handle.guid,
                                              PRES_PERSISTENT_STORAGE_KIND_READER_STATE, nullptr, worker)) {
        logError(kReaderCopyFrom, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Virtual GUID from persistent storage");
        return 0;
    }
    // Removes the record's pointers from next, so that the copy or the finalize on failure cannot
    // free the policy that the record still uses.
    memset(&next.durabilityQosPolicy, 0, sizeof(next.durabilityQosPolicy));
    if (!PRESDurabilityQosPolicy_copy(&next.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy, 0, 1, 0)) {
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        logError(kReaderCopyFrom, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "_durabilityQosPolicy.\n");
        return 0;
    }
    const EndpointVariableSource source = readerSource(p, true);
    PRESDynamicLocatorDerivableQosPolicy locators;
    if (!stageReaderParts(locators, rw, p, source, worker)) {
        // The new durability policy belongs to this function until the record takes it, so a
        // failed staging has to release it here.
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        return 0;
    }
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        next.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    /* Nothing fails from here. */
    PRESDurabilityQosPolicy_finalize(&rw.settings.durabilityQosPolicy);
    takeReaderFixed(next, rw, p);
    takeReaderChangeable(next, rw, p);
    // The record now owns the new durability policy, the old one having been finalized above. The
    // locators in next are still the old ones at this point; takeReaderParts releases and replaces
    // them in the record.
    rw.settings = next;
    takeReaderParts(rw, locators, p, source);
    return 1;
}

// Applies a property to an enabled reader in place. The check comes first, so a refused property
// costs no staging, and only the check writes failReason. There is no change counter to raise here
// as there is for writers.
int32_t copyReaderEnabled(PRESReturnCode_t *failReason, PRESPsServiceReaderRW &rw, const PRESPsReaderProperty &p,
                          int32_t multicastChange, VRAKWorker *worker) noexcept
{
    if (!checkReaderImmutable(failReason, rw.settings, p, multicastChange)) return 0;
    const EndpointVariableSource source = readerSource(p, false);
    PRESDynamicLocatorDerivableQosPolicy locators;
    if (!stageReaderParts(locators, rw, p, source, worker)) return 0;
    /* Nothing fails from here. */
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        rw.settings.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    takeReaderChangeable(rw.settings, rw, p);
    takeReaderParts(rw, locators, p, source);
    return 1;
}

/* A time that makes a reader expect virtual heartbeats: any time but zero;
 * the unset time (seconds -1, fraction 0) only with a GROUP or higher
 * access scope. */
bool expectsVirtualHeartbeats(const ORXNtpTime &time, int32_t accessScope) noexcept
{
    // The unset time is tested first because its seconds are nonzero and the general rule below
    // would accept it. Thus {-1, 0} depends on the access scope, {0, 0} gives false, and {0, 5} or
    // {-1, 1} gives true under any scope.
    if (time.sec == PRES_PS_TIME_UNSET_SEC && time.frac == 0) return accessScope >= PRES_PS_ACCESS_SCOPE_GROUP;
    return time.sec != 0 || time.frac != 0;
}

// Fills the reader's storage-bound parts and the values derived from them. As with writers, the
// first failure ends the work and leaves the property partly filled.
bool copyReaderVariablePartsOut(const PRESPsServiceReaderRW &rw, PRESPsReaderProperty &p, int32_t shallow,
                                const PRESPsService *service, VRAKWorker *worker) noexcept
{
    const PRESPsServiceReaderPropertyRW &s = rw.settings;
    PRESPsSubscriptionParameter &par = p.parameter;
    if (!copySecurityOut(par.common, s.endpointSecurityAttributes, PRES_SECURITY_ENDPOINT_KIND_READER,
                         participantProperties(service), kReaderCopyTo, worker)) {
        return false;
    }
    if (!dynamicLocatorsToList(par.common.unicastLocator, s.unicastLocator, !shallow, worker)) return false;
    // The default flag is kept beside the dynamic locators in the record, so it has to be copied
    // separately after the list has been built.
    par.common.unicastLocator.isDefault = s.unicastLocatorIsDefault;
    PRESDataRepresentationQosPolicy_copy(&par.common.dataRepresentationQosPolicy, &s.dataRepresentationQosPolicy);
    if (!copyGroupsOut(p.availabilityQosPolicy, s.requiredEndpointGroups, s.availabilityEnabled,
                       s.availabilityMaxDataDelay, s.availabilityMaxEndpointDelay, kReaderCopyTo, worker)) {
        return false;
    }
    /* The reliability word the virtual heartbeats depend on. */
    const int32_t heartbeatWord = s.reliabilityQosPolicy.minSendWindowSize;
    // Computed on each copy and not stored in the record, so it follows the current access scope.
    // One cause is enough: with both delays {0, 0} and a heartbeat word of 3 the result is true,
    // with a word of 0 it is false.
    par.expectsVirtualHB = expectsVirtualHeartbeats(s.availabilityMaxDataDelay, s.accessScope) ||
                           expectsVirtualHeartbeats(s.availabilityMaxEndpointDelay, s.accessScope) || heartbeatWord > 0;
    // A deep copy of the content filter is always attempted, unlike the user data, properties and
    // name, which are skipped when the property brings no storage for them.
    if (shallow) {
        par.contentFilterProperty = s.contentFilterProperty;
    } else if (!PRESContentFilterProperty_copy(&par.contentFilterProperty, &s.contentFilterProperty)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, kReaderCopyTo,
                          ORX_LOG_ANY_FAILURE_s, "copy content filter property");
        return false;
    }
    return copyCommonPartsOut(par.common, s.userDataQosPolicy, s.propertyQosPolicy, s.subscriptionName, shallow,
                              "copySubscriptionName", kReaderCopyTo, worker);
}

} // namespace

extern "C" {

// Entry point for applying a property to a writer; returns 1 on success and 0 on failure.
// failReason is written only when an enabled writer refuses a change, so the caller should set it
// to a general value beforehand if it wants to tell the cases apart.
int32_t PRESPsServiceWriterRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceWriterRW *writerRW,
                                               PRESPsService *service, const PRESPsWriterProperty *property,
                                               const PRESPsGroupPresentation *presentation,
                                               const VRAKWeakReference *partition, int32_t enabled,
                                               VRAKWorker *worker) noexcept
{
    (void)service;
    // Filled only when no property is given. It is declared at function scope because property may
    // point to it during the calls below. Defaults applied to an enabled writer go through the
    // same immutability check as any other property.
    PRESPsWriterProperty defaults;
    if (property == nullptr) property = PRESPsSrWriterProperty_initialize(&defaults);
    const int32_t ok =
        enabled ? copyEnabled(failReason, *writerRW, *property, worker) : copyNotEnabled(*writerRW, *property, worker);
    // Access scope and partition come from the group and not from the property, and a null pointer
    // leaves the stored value alone. They are taken only after success, so a refused call leaves
    // both unchanged.
    if (ok && presentation != nullptr) writerRW->accessScope = presentation->accessScope;
    if (ok && partition != nullptr) writerRW->settings.partition = *partition;
    return ok;
}

// Builds a property from the record. Plain members are copied in both modes; shallow decides
// whether the parts with storage are shared with the record or copied into storage the caller
// supplied. The record is only read. A return of 0 leaves the property partly filled.
int32_t PRESPsServiceWriterRW_copyToProperty(const PRESPsServiceWriterRW *writerRW,
                                             const PRESPsServiceWriterRO *writerRO, PRESPsService *service,
                                             PRESPsWriterProperty *property, int32_t shallow,
                                             VRAKWorker *worker) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    PRESPsPublicationParameter &par = property->parameter;
    par.common.virtualGuid = s.virtualGuid;
    /* Under GROUP access (not for a persistence service's writer) the
     * writer's samples carry its publisher's virtual GUID. */
    const PRESPsWriterGroup *group = writerRW->handle.group;
    // The three conditions must hold together. If the scope is not GROUP, the service kind is 1 or
    // the writer has no group, the writer's own virtual GUID is used, so the member is filled in
    // each case.
    par.groupVirtualGuid =
        writerRW->accessScope == PRES_PS_ACCESS_SCOPE_GROUP && s.serviceQosPolicyKind != 1 && group != nullptr
            ? group->groupVirtualWriterGuid
            : s.virtualGuid;
    // The kind comes from the read-only part of the record and must be in the property before the
    // protocol settings at the end, which test it there.
    property->endpointKindMask = writerRO->endpoint.endpointKindMask;
    property->protocolHeaderBlock = s.protocolHeaderBlock;
    property->endpointSecurityAttributes = s.endpointSecurityAttributes;
    property->writerSettingA = s.writerSettingA;
    property->writerSettingB = s.writerSettingB;
    property->writerSettingC = s.writerSettingC;
    property->writerSettingD = s.writerSettingD;
    property->writerSettingE = s.writerSettingE;
    property->typeSupportQosPolicy = s.typeSupportQosPolicy;
    property->flowController = s.flowController;
    par.common.reliabilityQosPolicy = s.reliabilityQosPolicy;
    par.common.livelinessQosPolicy = s.livelinessQosPolicy;
    par.sendQueueSize = s.sendQueueSize;
    // This value, the latency budget and the lifespan are kept in rw itself and not in its
    // settings, matching where takeFixedScalars and takeChangeable put them.
    par.common.disablePositiveAcks = writerRW->disablePositiveAcks;
    memcpy(property->writerFlags, s.writerFlags, sizeof(s.writerFlags));
    // Set here although copyGroupsOut sets them again, because that function returns early when
    // the property has no group array.
    property->availabilityQosPolicy.enableRequiredSubscriptions = s.availabilityEnabled;
    property->availabilityQosPolicy.maxDataAvailabilityWaitingTime = s.availabilityMaxDataDelay;
    property->availabilityQosPolicy.maxEndpointAvailabilityWaitingTime = s.availabilityMaxEndpointDelay;
    par.strength = s.strength;
    par.persistence = s.persistence;
    par.common.deadlinePeriod = s.deadline;
    par.common.latencyBudget = writerRW->latencyBudget;
    par.common.destinationOrderQosPolicy = s.destinationOrderQosPolicy;
    par.common.ownershipKind = s.ownershipKind;
    if (!PRESDurabilityQosPolicy_copy(&par.common.durabilityQosPolicy, &s.durabilityQosPolicy, shallow, 1, 0)) {
        logError(kCopyTo, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "durabilityQosPolicy.\n");
        return 0;
    }
    par.durabilityServiceQosPolicy = s.durabilityServiceQosPolicy;
    par.common.serviceQosPolicy.kind = s.serviceQosPolicyKind;
    property->batchQosPolicy = s.batchQosPolicy;
    par.lifespan = writerRW->lifespanDuration;
    property->historyQosPolicy = s.historyQosPolicy;
    property->resourceLimitsQosPolicy = s.resourceLimitsQosPolicy;
    property->writerResourceLimits = s.writerResourceLimits;
    property->writerDataLifecycle = s.writerDataLifecycle;
    property->topicQueryDispatchQosPolicy = s.topicQueryDispatchQosPolicy;
    /* Dispatch announces topic-query publication; without it only the
     * enable word is cleared. */
    if (s.topicQueryDispatchQosPolicy.enable) {
        par.topicQueryPublicationProperty.enable = 1;
        par.topicQueryPublicationProperty.sessionDepth = 1;
    } else {
        par.topicQueryPublicationProperty.enable = 0;
    }
    const PRESPsTransportEncapsulationSequence &te = s.transportEncapsulation;
    PRESPsTransportEncapsulationSequence &out = property->transportEncapsulation;
    // The elements are copied even in a shallow call. If the property has no array or too small a
    // one, the sequence stays as it was and no error is reported: with a maximum of 2 and 3
    // entries in the record, not even the length changes. The inner test keeps memcpy from getting
    // a null source when the record's sequence is empty.
    if (out.elements != nullptr && out.maximum >= te.length) {
        if (te.length > 0) memcpy(out.elements, te.elements, (size_t)te.length * sizeof(*te.elements));
        out.length = te.length;
    }
    if (!copyWriterVariablePartsOut(*writerRW, *property, shallow, service, worker)) return 0;
    // Reverses takeProtocolSettings: an anonymous writer gets back only the members that were
    // stored one by one, a reliable one gets the whole block. For the remaining writers the
    // property's protocol block is left as the caller passed it.
    if ((property->endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0) {
        property->writerProtocol.heartbeatPeriod = s.anonymousTimeA;
        property->writerProtocol.nackSuppressionDuration = s.anonymousTimeB;
        property->writerProtocol.heartbeatPeriodOverride = s.protocolTime1;
        property->writerProtocol.lowWatermark = s.anonymousSetting;
    } else if (s.reliabilityQosPolicy.kind == kReliable) {
        property->writerProtocol = s.reliableProtocol;
    }
    par.common.relatedEndpointGuid = writerRW->relatedReaderGuid;
    return 1;
}

// Reader entry point, with the same result and failReason rules as for writers. multicastChange
// matters only when enabled is nonzero; before that the multicast locator may always be replaced.
int32_t PRESPsServiceReaderRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceReaderRW *readerRW,
                                               const PRESPsReaderProperty *property,
                                               const PRESPsGroupPresentation *presentation,
                                               const VRAKWeakReference *partition, int32_t enabled,
                                               int32_t multicastChange, VRAKWorker *worker) noexcept
{
    PRESPsReaderProperty defaults;
    if (property == nullptr) property = PRESPsSrReaderProperty_initialize(&defaults);
    const int32_t ok = enabled ? copyReaderEnabled(failReason, *readerRW, *property, multicastChange, worker)
                               : copyReaderNotEnabled(*readerRW, *property, worker);
    // For a reader the access scope lives inside the settings, so it is stored after the copy has
    // written them. expectsVirtualHeartbeats later reads it from there when the property is built.
    if (ok && presentation != nullptr) readerRW->settings.accessScope = presentation->accessScope;
    if (ok && partition != nullptr) readerRW->settings.partition = *partition;
    return ok;
}

// Builds a property from the reader's record under the same shallow and failure rules as the
// writer's function. Some values, such as expectsVirtualHB, are worked out on the way and are not
// stored members.
int32_t PRESPsServiceReaderRW_copyToProperty(const PRESPsServiceReaderRW *readerRW,
                                             const PRESPsServiceEndpointRO *readerRO, PRESPsService *service,
                                             PRESPsReaderProperty *property, int32_t shallow,
                                             VRAKWorker *worker) noexcept
{
    const PRESPsServiceReaderPropertyRW &s = readerRW->settings;
    PRESPsSubscriptionParameter &par = property->parameter;
    property->endpointKindMask = readerRO->endpointKindMask;
    par.common.virtualGuid = s.virtualGuid;
    par.multicastLocator = s.multicastLocator;
    par.common.reliabilityQosPolicy = s.reliabilityQosPolicy;
    par.recvQueueSize = s.recvQueueSize;
    par.minimumSeparation = s.minimumSeparation;
    par.common.livelinessQosPolicy = s.livelinessQosPolicy;
    par.common.deadlinePeriod = s.deadline;
    par.common.ownershipKind = s.ownershipKind;
    if (!PRESDurabilityQosPolicy_copy(&par.common.durabilityQosPolicy, &s.durabilityQosPolicy, shallow, 1, 0)) {
        logError(kReaderCopyTo, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "_durabilityQosPolicy.\n");
        return 0;
    }
    par.common.serviceQosPolicy.kind = s.serviceQosPolicyKind;
    par.common.latencyBudget = s.latencyBudget;
    par.common.destinationOrderQosPolicy = s.destinationOrderQosPolicy;
    par.common.disablePositiveAcks = s.disablePositiveAcks;
    par.expectsInlineQos = s.expectsInlineQos;
    property->readerSettingA = s.readerSettingA;
    property->readerSettingB = s.readerSettingB;
    property->readerSettingC = s.readerSettingC;
    property->readerSettingD = s.readerSettingD;
    property->readerSettingE = s.readerSettingE;
    property->deserializeSampleSignature = s.deserializeSampleSignature;
    property->propagateDisposeOfUnregisteredInstances = s.propagateDisposeOfUnregisteredInstances;
    property->propagateUnregisterOfDisposedInstances = s.propagateUnregisterOfDisposedInstances;
    property->purgeTakenInstances = s.purgeTakenInstances;
    property->typeSupportQosPolicy = s.typeSupportQosPolicy;
    property->historyQosPolicy = s.historyQosPolicy;
    property->resourceLimitsQosPolicy = s.resourceLimitsQosPolicy;
    property->readerResourceLimits = s.readerResourceLimits;
    property->readerDataLifecycle = s.readerDataLifecycle;
    property->protocolHeaderBlock = s.protocolHeaderBlock;
    property->endpointSecurityAttributes = s.endpointSecurityAttributes;
    property->lifespanUseSourceTimestamp = s.lifespanUseSourceTimestamp;
    par.typeConsistency = s.typeConsistency;
    // Needed beside copyGroupsOut, which leaves these three alone when the property has no group
    // array.
    property->availabilityQosPolicy.enableRequiredSubscriptions = s.availabilityEnabled;
    property->availabilityQosPolicy.maxDataAvailabilityWaitingTime = s.availabilityMaxDataDelay;
    property->availabilityQosPolicy.maxEndpointAvailabilityWaitingTime = s.availabilityMaxEndpointDelay;
    if (!copyReaderVariablePartsOut(*readerRW, *property, shallow, service, worker)) return 0;
    par.common.relatedEndpointGuid = readerRW->relatedWriterGuid;
    // Must come before the block below, which saves the property's anonymousSetting and puts it
    // back after the whole-block assignment. In this order an anonymous reader ends up with the
    // record's value, and others keep what the caller passed.
    if ((readerRO->endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0) {
        property->readerProtocol.anonymousSetting = s.protocol.anonymousSetting;
    }
    // The block is copied for readers that are not stateful and for reliable ones. The lease
    // duration is kept from the property because takeReaderChangeable never stores it in the
    // record, so the record's value would not be the one the caller gave. A stateful reader that
    // is not reliable leaves the block and the change epoch untouched.
    if ((readerRO->endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) == 0 ||
        s.reliabilityQosPolicy.kind == kReliable) {
        const ORXNtpTime first = property->readerProtocol.remoteWriterLeaseDuration;
        const int32_t anonymous = property->readerProtocol.anonymousSetting;
        property->readerProtocol = s.protocol;
        property->readerProtocol.remoteWriterLeaseDuration = first;
        property->readerProtocol.anonymousSetting = anonymous;
        par._propertyChangeEpoch = s.propertyChangeEpoch;
    }
    return 1;
}

// Releases the durability data, the locators and the content filter. User data, property list,
// groups and name are not released here, as their storage is only written in place by this code.
void PRESPsServiceReaderPropertyRW_finalize(PRESPsServiceReaderPropertyRW *settings) noexcept
{
    PRESDurabilityQosPolicy_finalize(&settings->durabilityQosPolicy);
    finalizeDynamicLocators(settings->unicastLocator);
    PRESContentFilterProperty_finalize(&settings->contentFilterProperty);
}

// Releases the members that copyNotEnabled allocates for the record: the durability policy, the
// encapsulation array and the locator list. The in-place variable parts are left alone, as for
// readers. A property filled by a shallow copy from these settings must not be used afterwards.
void PRESPsServiceWriterPropertyRW_finalize(PRESPsServiceWriterPropertyRW *settings) noexcept
{
    PRESDurabilityQosPolicy_finalize(&settings->durabilityQosPolicy);
    PRESPsTransportEncapsulationSequence_finalize(&settings->transportEncapsulation);
    finalizeLocatorList(settings->unicastLocator);
}

// Nonzero when both bits of the read mask are set and the durability kind is not 0. A mask of
// 0x80000001 with kind 0 gives 0, and so does a mask of 0x00000001 with any kind.
int32_t PRESPsServiceWriterRW_isReadProtectedDurable(const PRESPsServiceWriterRW *writerRW) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    return hasAll(s.endpointSecurityAttributes.endpointMask, kReadProtectedMask) && s.durabilityQosPolicy.kind != 0;
}

// Either the payload or the key protection is enough, but each needs its own bit together with the
// top bit, and the writer must be reliable. A mask of 0x80000020 on a reliable writer gives 1;
// 0x00000030 gives 0 because the top bit is missing.
int32_t PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(const PRESPsServiceWriterRW *writerRW) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    const uint32_t mask = s.endpointSecurityAttributes.endpointMask;
    return (hasAll(mask, kPayloadProtectedMask) || hasAll(mask, kKeyProtectedMask)) &&
           s.reliabilityQosPolicy.kind == kReliable;
}

} // extern "C"
