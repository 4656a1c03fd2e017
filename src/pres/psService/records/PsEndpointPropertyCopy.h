/* Copies between a local writer's property and its record, and the
 * queries the enabling path asks of a writer record.
 *
 * A writer record keeps what it took from its property in
 * PRESPsServiceWriterPropertyRW (PRESPsServiceWriterRW::settings). The
 * values the write paths read directly (latency budget, lifespan,
 * reliability kind, positive-ack setting, related reader) stay in the
 * writer record's own members and the copies keep them up to date.
 *
 * The copies run inside the exclusive area the caller holds on the record
 * and take no lock.
 */
#ifndef pres_psService_PsEndpointPropertyCopy_h
#define pres_psService_PsEndpointPropertyCopy_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceWriterRW;
struct PRESPsServiceWriterRO;
struct PRESPsServiceReaderRW;
struct PRESPsServiceEndpointRO;
struct PRESPsGroupPresentation;
struct VRAKWorker;

/* What a writer record took from its property. Zero-filled with the
 * record, so two records compare byte-wise. */
struct PRESPsServiceWriterPropertyRW {
    struct MIGRtpsGuid virtualGuid;
    /* The property's security attributes once set (not all zero); the
     * endpoint security mask is their endpointMask. */
    struct PRESPsEndpointSecurityAttributes endpointSecurityAttributes;
    struct PRESPsProtocolHeaderBlock protocolHeaderBlock;
    int32_t writerSettingA;
    int32_t writerSettingB;
    int32_t writerSettingC;
    int32_t writerSettingD;
    int64_t writerSettingE;
    struct PRESTypeSupportQosPolicy typeSupportQosPolicy;
    struct PRESFlowController *flowController;
    int32_t flowControllerValue; /* -1: no flow controller */
    struct PRESReliabilityQosPolicy reliabilityQosPolicy;
    int32_t sendQueueSize; /* max batches when batching, else max samples */
    struct PRESLivelinessQosPolicy livelinessQosPolicy;
    struct ORXNtpTime livelinessAssertPeriod;
    struct PRESDestinationOrderQosPolicy destinationOrderQosPolicy;
    struct PRESDurabilityQosPolicy durabilityQosPolicy; /* owns its file names */
    struct PRESDurabilityServiceQosPolicy durabilityServiceQosPolicy;
    int32_t ownershipKind;
    struct PRESHistoryQosPolicy historyQosPolicy;
    struct PRESPsResourceLimits resourceLimitsQosPolicy;
    struct PRESPsWriterResourceLimits writerResourceLimits;
    int32_t serviceQosPolicyKind;
    struct PRESBatchQosPolicy batchQosPolicy;
    int32_t writerFlags[4];
    struct PRESPsTransportEncapsulationSequence transportEncapsulation; /* owns its array */
    struct PRESTopicQueryDispatchQosPolicy topicQueryDispatchQosPolicy;
    /* Changeable after enabling. */
    int32_t strength;
    int32_t previousStrength; /* the strength before the last change; 0 before enabling */
    int32_t propertyChangeCount;
    int32_t previousChangeCount;
    struct ORXNtpTime persistence;
    struct ORXNtpTime deadline;
    struct PRESPsWriterDataLifecycle writerDataLifecycle;
    int32_t availabilityEnabled;
    struct ORXNtpTime availabilityMaxDataDelay;
    struct ORXNtpTime availabilityMaxEndpointDelay;
    /* Anonymous writers (kind-mask bit 0x2). */
    int32_t anonymousBit;             /* kind-mask bit 0x4 as 0 or 1 */
    struct ORXNtpTime anonymousTimeA; /* w3, zero with kind-mask bit 0x20 */
    struct ORXNtpTime anonymousTimeB; /* w11, zero with kind-mask bit 0x20 */
    struct ORXNtpTime protocolTime1;  /* w4 */
    struct ORXNtpTime protocolTime2;  /* w4 */
    int32_t anonymousSetting;         /* w1: the remote reader object id */
    /* Reliable stateful writers: w1 to w35 as the property gave them. */
    struct PRESPsWriterProtocolSettings reliableProtocol;
    /* Variable parts. The locators own their host names; the other parts
     * live in storage the record was given (pooled buffers of the
     * service's writer pools) and the copies only fill it. */
    struct DISCBuiltinEndpointLocatorList unicastLocator;
    struct PRESSequenceOctet userDataQosPolicy;
    struct PRESPropertyQosPolicy propertyQosPolicy;
    struct PRESSequenceEndpointGroup requiredEndpointGroups;
    struct PRESDataRepresentationQosPolicy dataRepresentationQosPolicy;
    struct PRESSequenceLocatorFilterProperty locatorFilterQosProperty; /* set by creation */
    struct VRAKWeakReference partition; /* the publisher's partition, as the caller gave it */
    /* Last: the record compare takes everything before it as bytes. */
    struct PRESEntityNameQosPolicy publicationName;
};

/* What a reader record took from its property; zero-filled with the
 * record. */
struct PRESPsServiceReaderPropertyRW {
    struct MIGRtpsGuid virtualGuid;
    struct PRESPsEndpointSecurityAttributes endpointSecurityAttributes;
    struct PRESPsProtocolHeaderBlock protocolHeaderBlock;
    int32_t readerSettingA;
    int32_t readerSettingB;
    int32_t readerSettingC;
    int32_t readerSettingD;
    int32_t readerSettingE;
    int32_t deserializeSampleSignature;              /* the property's switch, fixed once created */
    int32_t propagateDisposeOfUnregisteredInstances; /* as the property's, fixed once created */
    int32_t propagateUnregisterOfDisposedInstances;
    int32_t purgeTakenInstances;
    int32_t expectsInlineQos;
    struct PRESTypeSupportQosPolicy typeSupportQosPolicy;
    struct PRESReliabilityQosPolicy reliabilityQosPolicy;
    int32_t recvQueueSize; /* max samples of the resource limits */
    struct PRESPsReaderResourceLimits readerResourceLimits;
    struct PRESLivelinessQosPolicy livelinessQosPolicy;
    struct PRESDurabilityQosPolicy durabilityQosPolicy; /* owns its file names */
    struct PRESDestinationOrderQosPolicy destinationOrderQosPolicy;
    int32_t ownershipKind;
    struct PRESHistoryQosPolicy historyQosPolicy;
    struct PRESPsResourceLimits resourceLimitsQosPolicy;
    int32_t serviceQosPolicyKind;
    int32_t disablePositiveAcks;
    struct PRESTypeConsistencyEnforcementQosPolicy typeConsistency;
    int32_t lifespanUseSourceTimestamp;
    int32_t availabilityEnabled;
    struct ORXNtpTime availabilityMaxDataDelay;
    struct ORXNtpTime availabilityMaxEndpointDelay;
    /* Changeable after enabling. */
    struct ORXNetioLocator multicastLocator;
    struct ORXNtpTime minimumSeparation;
    struct ORXNtpTime deadline;
    struct ORXNtpTime latencyBudget;
    struct PRESPsReaderQueueReaderDataLifecycle readerDataLifecycle;
    /* r2 to r13 of anonymous and reliable readers (r1 is never taken) and
     * r14 (anonymousSetting) of anonymous ones. */
    struct PRESPsReaderProtocolSettings protocol;
    /* Variable parts, as the writer's. The locators are a vector from the
     * allocator creation set in unicastLocator.locators.allocator; each
     * locator owns its host name. */
    int32_t unicastLocatorIsDefault;
    struct PRESDynamicLocatorDerivableQosPolicy unicastLocator;
    struct PRESSequenceOctet userDataQosPolicy;
    struct PRESPropertyQosPolicy propertyQosPolicy;
    struct PRESSequenceEndpointGroup requiredEndpointGroups;
    struct PRESDataRepresentationQosPolicy dataRepresentationQosPolicy;
    /* Set by creation and filter changes (separate form, owned). */
    struct PRESContentFilterProperty contentFilterProperty;
    int64_t propertyChangeEpoch;        /* raised by a property change */
    int32_t accessScope;                /* the subscriber's presentation, as the caller gave it */
    struct VRAKWeakReference partition; /* the subscriber's partition, as the caller gave it */
    /* Last: the record compare takes everything before it as bytes. */
    struct PRESEntityNameQosPolicy subscriptionName;
};

/* Kind-mask bits the copies read besides PRES_PS_ENDPOINT_KIND_*. */
#define PRES_PS_ENDPOINT_KIND_ANONYMOUS_FLAG 0x4u
#define PRES_PS_ENDPOINT_KIND_NO_ANONYMOUS_TIMES 0x20u

/* Fills writerRW from property (null: the default writer property);
 * presentation and partition (either may be null) are the publisher's.
 * The variable parts (locators, user data, property list, required
 * endpoint groups, data representation, name) go into the storage the
 * record was given; one that does not fit fails the copy.
 *
 * Not enabled: every member is taken; the virtual GUID comes from the
 * persistent storage when the durability names an existing file, else
 * from the property when not all zero, else it is the writer's own GUID.
 * Enabled: a change of any member that is fixed once the writer is
 * enabled fails with *failReason PRES_RETURN_IMMUTABLE_POLICY; an all-zero
 * property virtual GUID counts as unchanged. Then the changeable members
 * are taken (strength, persistence, deadline, latency budget, lifespan,
 * data lifecycle, availability scalars, protocol settings).
 *
 * Unlike a member-by-member copy that stops at the first failure, a
 * failure of any kind (refusal, allocation, persistent storage) leaves
 * writerRW exactly as it was: the allocating members are built aside and
 * the record is changed only once nothing can fail. Other failures leave
 * *failReason as the caller set it. failReason may be null. */
ORXDllExport int32_t PRESPsServiceWriterRW_copyFromProperty(
    PRESReturnCode_t *failReason, struct PRESPsServiceWriterRW *writerRW, struct PRESPsService *service,
    const struct PRESPsWriterProperty *property, const struct PRESPsGroupPresentation *presentation,
    const struct VRAKWeakReference *partition, int32_t enabled, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes back into property what the record took from a property: the
 * members above, the virtual GUID and send queue size into the parameter,
 * the unicast locators (deep: with host names of their own, which the
 * caller finalizes), the security members of the parameter (see
 * copySecurityOut in PsEndpointVariableCopy_impl.h; a participant property
 * that is not a boolean fails), and the variable parts: shallow, the
 * property takes the record's user data, property list, locator filters
 * and name; deep, each is copied only where the property has storage.
 * The transport encapsulations are copied only into an array at least as
 * large as the record's; the durability file names only deep (shallow 0),
 * into buffers the property has or allocates (the caller finalizes them
 * with PRESDurabilityQosPolicy_finalize), or shallow, pointing at the
 * record's. 1, or 0 (logged) with the property partly written. */
ORXDllExport int32_t PRESPsServiceWriterRW_copyToProperty(const struct PRESPsServiceWriterRW *writerRW,
                                                          const struct PRESPsServiceWriterRO *writerRO,
                                                          struct PRESPsService *service,
                                                          struct PRESPsWriterProperty *property, int32_t shallow,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader twins of the writer copies. Enabled, a change of a fixed
 * member fails with *failReason PRES_RETURN_IMMUTABLE_POLICY; so does a
 * new multicast locator unless multicastChange is set. Every failure,
 * including a refused multicast locator, leaves readerRW exactly as it
 * was (the refusal is checked before anything is taken). */
ORXDllExport int32_t PRESPsServiceReaderRW_copyFromProperty(
    PRESReturnCode_t *failReason, struct PRESPsServiceReaderRW *readerRW, const struct PRESPsReaderProperty *property,
    const struct PRESPsGroupPresentation *presentation, const struct VRAKWeakReference *partition, int32_t enabled,
    int32_t multicastChange, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* readerRO gives the kind mask; see PRESPsServiceWriterRW_copyToProperty
 * for shallow. */
ORXDllExport int32_t PRESPsServiceReaderRW_copyToProperty(const struct PRESPsServiceReaderRW *readerRW,
                                                          const struct PRESPsServiceEndpointRO *readerRO,
                                                          struct PRESPsService *service,
                                                          struct PRESPsReaderProperty *property, int32_t shallow,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceReaderPropertyRW_finalize(struct PRESPsServiceReaderPropertyRW *settings) ORX_NOEXCEPT;

/* Frees what the record's settings own (file names, encapsulation array). */
ORXDllExport void PRESPsServiceWriterPropertyRW_finalize(struct PRESPsServiceWriterPropertyRW *settings) ORX_NOEXCEPT;

/* 1 when the endpoint security mask protects read access (0x80000001) and
 * the durability is not VOLATILE. */
ORXDllExport int32_t PRESPsServiceWriterRW_isReadProtectedDurable(const struct PRESPsServiceWriterRW *writerRW)
    ORX_NOEXCEPT;
/* 1 when the mask protects the payload (0x80000010) or the key
 * (0x80000020) and the writer is reliable. */
ORXDllExport int32_t
PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(const struct PRESPsServiceWriterRW *writerRW) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointPropertyCopy_h */
