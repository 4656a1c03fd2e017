/* Copies between a local writer's property and its record. */
#include "pres/psService/PsEndpointPropertyCopy.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/psService/PsServiceRecords.h"

namespace {

const char *const kCopyFrom = "PRESPsServiceWriterRW_copyFromProperty";
const char *const kCopyTo = "PRESPsServiceWriterRW_copyToProperty";

const int32_t kReliable = 2;
const uint32_t kReadProtectedMask = 0x80000001u;
const uint32_t kPayloadProtectedMask = 0x80000010u;
const uint32_t kKeyProtectedMask = 0x80000020u;

bool hasAll(uint32_t mask, uint32_t bits) noexcept { return (mask & bits) == bits; }

bool isZero(const void *bytes, size_t size) noexcept
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

template <typename T>
bool differs(const T &left, const T &right) noexcept
{
    return memcmp(&left, &right, sizeof(T)) != 0;
}

void logError(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, "%s", what);
}

void logWarning(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_paramMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, "%s", what);
}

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
    if (changed) return "pres psWriter";
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0 &&
        p.writerProtocol.lowWatermark != s.anonymousSetting) {
        return "pres psWriter";
    }
    const PRESPsTransportEncapsulationSequence &te = s.transportEncapsulation;
    if (PRESPsTransportEncapsulationSequence_compare(&te, &p.transportEncapsulation) != 0) return "pres psWriter";
    if (s.reliabilityQosPolicy.kind == kReliable &&
        p.writerProtocol.sendMulticastPeriodicHeartbeats != s.reliableProtocol.sendMulticastPeriodicHeartbeats) {
        return "pres psWriter";
    }
    return nullptr;
}

int32_t checkImmutable(PRESReturnCode_t *failReason, const PRESPsServiceWriterRW &rw,
                       const PRESPsWriterProperty &p) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = rw.settings;
    if (PRESDurabilityQosPolicy_compare(&s.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy) != 0) {
        return refuse(failReason, false, "immutable DurabilityQosPolicy.\n");
    }
    const char *what = firstImmutableChange(s, rw, p);
    if (what != nullptr) return refuse(failReason, true, what);
    return 1;
}

/* ---- Not enabled: the members built aside ---------------------------------------------- */

/* The allocating members of next (durability file names, a grown
 * encapsulation array) built from the property; next's other members are
 * the record's. On failure next owns nothing new. */
int32_t buildOwnedMembers(PRESPsServiceWriterPropertyRW &next, const PRESPsServiceWriterPropertyRW &current,
                          const PRESPsWriterProperty &p) noexcept
{
    memset(&next.durabilityQosPolicy, 0, sizeof(next.durabilityQosPolicy));
    if (!PRESDurabilityQosPolicy_copy(&next.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy, 0, 1, 0)) {
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        logError(kCopyFrom, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "_durabilityQosPolicy.\n");
        return 0;
    }
    /* The record's array is reused when large enough; a larger one is
     * allocated aside and replaces it on commit. */
    next.transportEncapsulation = current.transportEncapsulation;
    if (p.transportEncapsulation.length > current.transportEncapsulation.maximum) {
        memset(&next.transportEncapsulation, 0, sizeof(next.transportEncapsulation));
    }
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
    s.sendQueueSize =
        p.batchQosPolicy.enable ? p.writerResourceLimits.maxBatches : p.resourceLimitsQosPolicy.maxSamples;
    s.livelinessQosPolicy = par.common.livelinessQosPolicy;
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
    memcpy(s.writerFlags, p.writerFlags, sizeof(s.writerFlags));
    s.topicQueryDispatchQosPolicy = p.topicQueryDispatchQosPolicy;
    rw.disablePositiveAcks = par.common.disablePositiveAcks;
    rw.reliabilityKind = s.reliabilityQosPolicy.kind;
    rw.maxBlockingTime = s.reliabilityQosPolicy.maxBlockingTime;
}

/* The members that only reading can fail on: the virtual GUID and the
 * flow controller's value. */
int32_t readLookups(PRESPsServiceWriterPropertyRW &next, const PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p,
                    VRAKWorker *worker) noexcept
{
    if (!PRESPsService_getEndpointVirtualGuid(&next.virtualGuid, &p.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.virtualGuid, &rw.handle.guid,
                                              PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES, nullptr, worker)) {
        logError(kCopyFrom, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Virtual GUID from persistent storage");
        return 0;
    }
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
        if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_NO_ANONYMOUS_TIMES) != 0) {
            s.anonymousTimeA = ORXNtpTime{0, 0};
            s.anonymousTimeB = ORXNtpTime{0, 0};
        } else {
            s.anonymousTimeA = w.heartbeatPeriod;
            s.anonymousTimeB = w.nackSuppressionDuration;
        }
        s.protocolTime1 = w.heartbeatPeriodOverride;
        s.protocolTime2 = w.heartbeatPeriodOverride;
        s.anonymousSetting = w.lowWatermark;
    }
    if ((p.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) == 0) return;
    if (s.reliabilityQosPolicy.kind == kReliable) s.reliableProtocol = w;
}

void takeChangeable(PRESPsServiceWriterPropertyRW &s, PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p,
                    int32_t enabled) noexcept
{
    const PRESPsPublicationParameter &par = p.parameter;
    s.previousChangeCount = enabled ? s.propertyChangeCount : 0;
    s.previousStrength = enabled ? s.strength : 0;
    s.strength = par.strength;
    s.persistence = par.persistence;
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

int32_t copyNotEnabled(PRESPsServiceWriterRW &rw, const PRESPsWriterProperty &p, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterPropertyRW next = rw.settings;
    if (!readLookups(next, rw, p, worker)) return 0;
    if (!buildOwnedMembers(next, rw.settings, p)) return 0;
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        next.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    /* Nothing fails from here. */
    releaseReplaced(rw.settings, next);
    takeFixedScalars(next, rw, p);
    takeChangeable(next, rw, p, 0);
    rw.settings = next;
    return 1;
}


/* ---- Readers ---------------------------------------------------------------------------- */

const char *const kReaderCopyFrom = "PRESPsServiceReaderRW_copyFromProperty";
const char *const kReaderCopyTo = "PRESPsServiceReaderRW_copyToProperty";

bool readerFixedMembersDiffer(const PRESPsServiceReaderPropertyRW &s, const PRESPsReaderProperty &p) noexcept
{
    const PRESPsSubscriptionParameter &par = p.parameter;
    const MIGRtpsGuid &guid = par.common.virtualGuid;
    const PRESAvailabilityQosPolicy &a = p.availabilityQosPolicy;
    return s.readerSettingB != p.readerSettingB || s.expectsInlineQos != par.expectsInlineQos ||
           s.readerSettingC != p.readerSettingC || s.readerSettingD != p.readerSettingD ||
           s.readerSettingE != p.readerSettingE || differs(s.typeSupportQosPolicy, p.typeSupportQosPolicy) ||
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
    if (s.lifespanUseSourceTimestamp != p.lifespanUseSourceTimestamp) {
        return refuse(failReason, false, "LifespanQosPolicy::use_source_timestamp is immutable after enable.",
                      kReaderCopyFrom);
    }
    if (!multicastChange && differs(s.multicastLocator, p.parameter.multicastLocator)) {
        return refuse(failReason, true, "immutable property: multicastLocator", kReaderCopyFrom);
    }
    return 1;
}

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
    rw.durabilityKind = s.durabilityQosPolicy.kind;
}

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
    if (anonymous || s.reliabilityQosPolicy.kind == kReliable) {
        const ORXNtpTime keptFirst = s.protocol.remoteWriterLeaseDuration; /* r1 is never taken */
        const int32_t keptAnonymous = s.protocol.anonymousSetting;
        s.protocol = p.readerProtocol;
        s.protocol.remoteWriterLeaseDuration = keptFirst;
        s.protocol.anonymousSetting = keptAnonymous;
        s.disablePositiveAcks = par.common.disablePositiveAcks;
    }
    if (anonymous) s.protocol.anonymousSetting = p.readerProtocol.anonymousSetting;
    s.availabilityEnabled = p.availabilityQosPolicy.enableRequiredSubscriptions;
    s.availabilityMaxDataDelay = p.availabilityQosPolicy.maxDataAvailabilityWaitingTime;
    s.availabilityMaxEndpointDelay = p.availabilityQosPolicy.maxEndpointAvailabilityWaitingTime;
    rw.relatedWriterGuid = par.common.relatedEndpointGuid;
    s.lifespanUseSourceTimestamp = p.lifespanUseSourceTimestamp;
}

int32_t copyReaderNotEnabled(PRESPsServiceReaderRW &rw, const PRESPsReaderProperty &p, VRAKWorker *worker) noexcept
{
    PRESPsServiceReaderPropertyRW next = rw.settings;
    if (!PRESPsService_getEndpointVirtualGuid(&next.virtualGuid, &p.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.virtualGuid, &rw.handle.guid,
                                              PRES_PERSISTENT_STORAGE_KIND_READER_STATE, nullptr, worker)) {
        logError(kReaderCopyFrom, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Virtual GUID from persistent storage");
        return 0;
    }
    memset(&next.durabilityQosPolicy, 0, sizeof(next.durabilityQosPolicy));
    if (!PRESDurabilityQosPolicy_copy(&next.durabilityQosPolicy, &p.parameter.common.durabilityQosPolicy, 0, 1, 0)) {
        PRESDurabilityQosPolicy_finalize(&next.durabilityQosPolicy);
        logError(kReaderCopyFrom, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "_durabilityQosPolicy.\n");
        return 0;
    }
    if (!isZero(&p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes))) {
        next.endpointSecurityAttributes = p.endpointSecurityAttributes;
    }
    /* Nothing fails from here. */
    PRESDurabilityQosPolicy_finalize(&rw.settings.durabilityQosPolicy);
    takeReaderFixed(next, rw, p);
    takeReaderChangeable(next, rw, p);
    rw.settings = next;
    return 1;
}

} // namespace

extern "C" {

int32_t PRESPsServiceWriterRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceWriterRW *writerRW,
                                               PRESPsService *service, const PRESPsWriterProperty *property,
                                               const PRESPsGroupPresentation *presentation, int32_t enabled,
                                               VRAKWorker *worker) noexcept
{
    (void)service;
    PRESPsWriterProperty defaults;
    if (property == nullptr) property = PRESPsSrWriterProperty_initialize(&defaults);
    if (presentation != nullptr) writerRW->accessScope = presentation->accessScope;
    if (!enabled) return copyNotEnabled(*writerRW, *property, worker);
    if (!checkImmutable(failReason, *writerRW, *property)) return 0;
    if (!isZero(&property->endpointSecurityAttributes, sizeof(property->endpointSecurityAttributes))) {
        writerRW->settings.endpointSecurityAttributes = property->endpointSecurityAttributes;
    }
    takeChangeable(writerRW->settings, *writerRW, *property, 1);
    ++writerRW->settings.propertyChangeCount;
    return 1;
}

int32_t PRESPsServiceWriterRW_copyToProperty(const PRESPsServiceWriterRW *writerRW,
                                             const PRESPsServiceWriterRO *writerRO, PRESPsService *service,
                                             PRESPsWriterProperty *property, int32_t shallow,
                                             VRAKWorker *worker) noexcept
{
    (void)service;
    (void)worker;
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    PRESPsPublicationParameter &par = property->parameter;
    par.common.virtualGuid = s.virtualGuid;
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
    par.common.disablePositiveAcks = writerRW->disablePositiveAcks;
    memcpy(property->writerFlags, s.writerFlags, sizeof(s.writerFlags));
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
    const PRESPsTransportEncapsulationSequence &te = s.transportEncapsulation;
    PRESPsTransportEncapsulationSequence &out = property->transportEncapsulation;
    if (out.elements != nullptr && out.maximum >= te.length) {
        if (te.length > 0) memcpy(out.elements, te.elements, (size_t)te.length * sizeof(*te.elements));
        out.length = te.length;
    }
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

int32_t PRESPsServiceReaderRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceReaderRW *readerRW,
                                               const PRESPsReaderProperty *property,
                                               const PRESPsGroupPresentation *presentation, int32_t enabled,
                                               int32_t multicastChange, VRAKWorker *worker) noexcept
{
    (void)presentation;
    PRESPsReaderProperty defaults;
    if (property == nullptr) property = PRESPsSrReaderProperty_initialize(&defaults);
    if (!enabled) return copyReaderNotEnabled(*readerRW, *property, worker);
    if (!checkReaderImmutable(failReason, readerRW->settings, *property, multicastChange)) return 0;
    if (!isZero(&property->endpointSecurityAttributes, sizeof(property->endpointSecurityAttributes))) {
        readerRW->settings.endpointSecurityAttributes = property->endpointSecurityAttributes;
    }
    takeReaderChangeable(readerRW->settings, *readerRW, *property);
    return 1;
}

int32_t PRESPsServiceReaderRW_copyToProperty(const PRESPsServiceReaderRW *readerRW,
                                             const PRESPsServiceEndpointRO *readerRO, PRESPsService *service,
                                             PRESPsReaderProperty *property, int32_t shallow,
                                             VRAKWorker *worker) noexcept
{
    (void)service;
    (void)worker;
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
    property->typeSupportQosPolicy = s.typeSupportQosPolicy;
    property->historyQosPolicy = s.historyQosPolicy;
    property->resourceLimitsQosPolicy = s.resourceLimitsQosPolicy;
    property->readerResourceLimits = s.readerResourceLimits;
    property->readerDataLifecycle = s.readerDataLifecycle;
    property->protocolHeaderBlock = s.protocolHeaderBlock;
    property->endpointSecurityAttributes = s.endpointSecurityAttributes;
    property->lifespanUseSourceTimestamp = s.lifespanUseSourceTimestamp;
    par.typeConsistency = s.typeConsistency;
    property->availabilityQosPolicy.enableRequiredSubscriptions = s.availabilityEnabled;
    property->availabilityQosPolicy.maxDataAvailabilityWaitingTime = s.availabilityMaxDataDelay;
    property->availabilityQosPolicy.maxEndpointAvailabilityWaitingTime = s.availabilityMaxEndpointDelay;
    par.common.relatedEndpointGuid = readerRW->relatedWriterGuid;
    if ((readerRO->endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) != 0) {
        property->readerProtocol.anonymousSetting = s.protocol.anonymousSetting;
    }
    if ((readerRO->endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) == 0 ||
        s.reliabilityQosPolicy.kind == kReliable) {
        const ORXNtpTime first = property->readerProtocol.remoteWriterLeaseDuration;
        const int32_t anonymous = property->readerProtocol.anonymousSetting;
        property->readerProtocol = s.protocol;
        property->readerProtocol.remoteWriterLeaseDuration = first;
        property->readerProtocol.anonymousSetting = anonymous;
    }
    return 1;
}

void PRESPsServiceReaderPropertyRW_finalize(PRESPsServiceReaderPropertyRW *settings) noexcept
{
    PRESDurabilityQosPolicy_finalize(&settings->durabilityQosPolicy);
}

void PRESPsServiceWriterPropertyRW_finalize(PRESPsServiceWriterPropertyRW *settings) noexcept
{
    PRESDurabilityQosPolicy_finalize(&settings->durabilityQosPolicy);
    PRESPsTransportEncapsulationSequence_finalize(&settings->transportEncapsulation);
}

int32_t PRESPsServiceWriterRW_isReadProtectedDurable(const PRESPsServiceWriterRW *writerRW) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    return hasAll(s.endpointSecurityAttributes.endpointMask, kReadProtectedMask) && s.durabilityQosPolicy.kind != 0;
}

int32_t PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(const PRESPsServiceWriterRW *writerRW) noexcept
{
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    const uint32_t mask = s.endpointSecurityAttributes.endpointMask;
    return (hasAll(mask, kPayloadProtectedMask) || hasAll(mask, kKeyProtectedMask)) &&
           s.reliabilityQosPolicy.kind == kReliable;
}

} // extern "C"
