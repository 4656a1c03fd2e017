/* Default images, compares and time helpers of the endpoint property
 * parts (PsEndpointProperty.h). Pure functions on caller records. */
#include "pres/psService/records/PsEndpointProperty.h"

#include <string.h>

#include "commend/facade/ReliabilityDefaults.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/File.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/PresLog.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/inlineList/InlineList.h"

namespace zeph::pres::detail {
namespace {

// The fraction counts units of 2^-32 s, so seconds(0, 0x80000000u) is half a second.
constexpr ORXNtpTime seconds(int64_t sec, uint32_t frac = 0) noexcept { return ORXNtpTime{sec, frac}; }
// The seconds are 4294967295 held as a positive 64-bit number, not -1. The infinite value
// therefore never reads as the unset one, and compareTime puts it above times with fewer seconds.
constexpr ORXNtpTime kInfinite = {PRES_PS_TIME_INFINITE_SEC, PRES_PS_TIME_INFINITE_FRAC};
constexpr ORXNtpTime kZero = {0, 0};

/* 1 ms and 100 us in units of 2^-32 s. */
constexpr uint32_t kOneMillisecondFrac = 4294967u;
// 0.0001 x 2^32 is 429496.7; the rest is dropped, so the value lies just under 100 us.
constexpr uint32_t kHundredMicrosecondsFrac = 429496u;
/* 62.5 ms less one unit. */
constexpr uint32_t kHeartbeatSuppressionFrac = 0x0FFFFFFFu;

/* Seconds and fraction only: the record's padding keeps the zeros its
 * initializer wrote, so byte-wise compares of two defaults hold. */
void setTime(ORXNtpTime *time, const ORXNtpTime &value) noexcept
{
    time->sec = value.sec;
    time->frac = value.frac;
}

// Compares instead of subtracting, so far-apart values such as INT32_MIN and 1 cannot overflow.
// The single T keeps a signed and an unsigned operand from being mixed.
template <typename T>
int32_t sign(T left, T right) noexcept
{
    return left > right ? 1 : (left < right ? -1 : 0);
}

// The fraction counts only when the seconds are equal. Unset times (seconds -1) sort below zero
// and infinite ones above ordinary values, so the result is a stable order even for sentinels.
int32_t compareTime(const ORXNtpTime &left, const ORXNtpTime &right) noexcept
{
    int32_t result = sign(left.sec, right.sec);
    return result != 0 ? result : sign(left.frac, right.frac);
}

// The first differing position decides and later ones are not read: {1, 4, -1} against {1, 4, 8}
// gives -1. Since -1 is compared as a plain number, a limit that means unlimited sorts below a
// finite one; the result is an order, not a measure of which limit is larger.
int32_t compareValues(const int32_t *left, const int32_t *right, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t result = sign(left[i], right[i]);
        if (result != 0) return result;
    }
    return 0;
}

// Expects a record the caller has already zeroed: setTime leaves padding alone, so bytes not
// cleared before would survive here.
void fillWriterSettingsW1ToW18(PRESPsWriterProtocolSettings *s) noexcept
{
    s->lowWatermark = 0;
    s->highWatermark = 1;
    setTime(&s->heartbeatPeriod, seconds(1));
    // Seconds of -1 alone make this unset, and PRESPsTime_classify ignores the fraction. The
    // fraction still counts in byte-wise compares, so it has to stay the same in each default
    // image.
    setTime(&s->heartbeatPeriodOverride, seconds(PRES_PS_TIME_UNSET_SEC, PRES_PS_TIME_INFINITE_FRAC));
    setTime(&s->fastHeartbeatPeriod, seconds(1));
    setTime(&s->virtualHeartbeatPeriod, kInfinite);
    s->samplesPerVirtualHeartbeat = -1;
    s->maxHeartbeatRetries = 10;
    // These zeros are the plain defaults; PRESPsWriterProtocolSettings_useReliabilityDefaults
    // replaces the three NACK times when a caller asks for the production timing.
    setTime(&s->minNackResponseDelay, kZero);
    setTime(&s->maxNackResponseDelay, kZero);
    setTime(&s->nackSuppressionDuration, kZero);
    s->heartbeatsPerMaxSamples = 1;
    s->maxBytesPerNackResponse = 9216;
    s->samplesPerPiggybackHeartbeat = 1;
    s->inactivateNonprogressingReaders = 0;
    setTime(&s->lateJoinerHeartbeatPeriod, kZero);
    setTime(&s->repairDelay, kZero);
    s->pushOnWrite = 1;
}

void fillWriterSettingsW19ToW35(PRESPsWriterProtocolSettings *s) noexcept
{
    setTime(&s->minSampleKeepDuration, seconds(0, kOneMillisecondFrac));
    setTime(&s->maxSampleKeepDuration, seconds(1));
    setTime(&s->sampleSeparationDuration, seconds(0, kHundredMicrosecondsFrac));
    s->adaptiveSampleKeepDuration = 1;
    s->disableRepairPiggybackHeartbeat = 0;
    // Factors are percentages: 150 stands for 1.5 and 95 for 0.95.
    s->keepDurationIncreaseFactor = 150;
    s->keepDurationDecreaseFactor = 95;
    setTime(&s->inactiveReaderTimeout, seconds(3));
    s->minSendWindowSize = -1;
    s->maxSendWindowSize = -1;
    setTime(&s->sendWindowUpdatePeriod, seconds(1));
    s->sendWindowIncreaseFactor = 105;
    s->sendWindowDecreaseFactor = 50;
    s->multicastRepairThreshold = 2;
    s->disablePreemptiveHeartbeat = 0;
    s->sendMulticastPeriodicHeartbeats = 1;
    s->disableInlineKeyHash = 0;
}

/* 100 ms in units of 2^-32 s. */
constexpr uint32_t kHundredMillisecondsFrac = 0x19999999u;
constexpr uint16_t kProtocolVersion = 0x0205;

// The enable flag and file name of the storage settings are not set here and keep the zeros of the
// caller's memset. With these defaults PRESPsService_getEndpointVirtualGuid therefore skips the
// stored GUID.
void fillDurability(PRESDurabilityQosPolicy *d) noexcept
{
    /* restore, writer instance cache allocation (initial, maximal,
     * increment), writer sample cache allocation, writer memory state,
     * reader checkpoint frequency. */
    static const int32_t kFurther[PRES_PERSISTENT_STORAGE_FURTHER_WORDS] = {1, -2, -2, -1, 32, 32, -2, 1, 1};
    d->kind = 0;
    d->directCommunication = 1;
    d->writerDepth = 0;
    d->storageSettings.journalKind = PRES_PERSISTENT_JOURNAL_WAL;
    d->storageSettings.synchronizationKind = PRES_PERSISTENT_SYNCHRONIZATION_NORMAL;
    d->storageSettings.vacuum = 1;
    // The size comes from the source table, so furtherSettings must hold at least
    // PRES_PERSISTENT_STORAGE_FURTHER_WORDS words. The values are positional and follow the order
    // given above the table.
    memcpy(d->storageSettings.furtherSettings, kFurther, sizeof(kFurther));
}

/* The members both parameters share; the record is zero on entry. */
void fillCommonParameter(DISCBuiltinEndpointParameter *p, const ORXNtpTime &sourceTimestampTolerance) noexcept
{
    p->unicastLocator.isDefault = 1;
    // Zeroing leaves kind 0, while RTPS marks an invalid locator with -1, so each slot has to be
    // written.
    for (ORXNetioLocator &locator : p->unicastLocator.locators) locator.kind = -1;
    fillDurability(&p->durabilityQosPolicy);
    p->reliabilityQosPolicy.kind = 1;
    setTime(&p->reliabilityQosPolicy.maxBlockingTime, seconds(0, kHundredMillisecondsFrac));
    // With an infinite lease PRESPsService_computeLivelinessAssertPeriod returns an infinite
    // period whatever the assertion count; the 3 takes effect once a finite lease is set.
    setTime(&p->livelinessQosPolicy.leaseDuration, kInfinite);
    p->livelinessQosPolicy.assertionsPerLeaseDuration = 3;
    p->presentationDrainOnAccess = 1;
    // The one member that differs by side, hence the parameter: 100 ms for a writer, 30 s for a
    // reader.
    setTime(&p->destinationOrderQosPolicy.sourceTimestampTolerance, sourceTimestampTolerance);
    setTime(&p->deadlinePeriod, kInfinite);
    p->dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
    p->dataRepresentationQosPolicy.writerCompressionLevel = PRES_COMPRESSION_LEVEL_DEFAULT;
    p->dataRepresentationQosPolicy.writerCompressionThreshold = PRES_COMPRESSION_THRESHOLD_DEFAULT;
    p->protocolVersion = kProtocolVersion;
    p->orxSecurityAttributes = PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID;
}

// Shared by writer and reader. The limits are given by position: 1 initial, 4 at most and
// increment -1 for samples, the same for instances, then 4 samples per instance and 1 hash bucket.
// Reordering the struct's members would silently move the values.
void fillQueueDefaults(PRESHistoryQosPolicy *history, PRESPsResourceLimits *limits) noexcept
{
    history->kind = 0;
    history->depth = 1;
    *limits = PRESPsResourceLimits{1, 4, -1, 1, 4, -1, 4, 1};
}

void fillPublicationParameter(PRESPsPublicationParameter *p) noexcept
{
    static const int32_t kServiceLimits[8] = {2, -1, -1, 2, -1, -1, -1, 1};
    // Catches a change in the size of the limits before the memcpy below could run over, but not a
    // change in the order of their members.
    static_assert(sizeof(kServiceLimits) == sizeof(p->durabilityServiceQosPolicy.resourceLimits), "8 counts");
    fillCommonParameter(&p->common, seconds(0, kHundredMillisecondsFrac));
    p->sendQueueSize = 1;
    p->expectsAck = 1;
    p->durabilityServiceQosPolicy.historyDepth = 1;
    memcpy(&p->durabilityServiceQosPolicy.resourceLimits, kServiceLimits, sizeof(kServiceLimits));
    setTime(&p->lifespan, kInfinite);
}

void fillSubscriptionParameter(PRESPsSubscriptionParameter *p) noexcept
{
    fillCommonParameter(&p->common, seconds(30));
    p->recvQueueSize = 1;
    p->multicastLocator.kind = -1;
    p->typeConsistency.kind = 1;
    p->typeConsistency.ignoreSequenceBounds = 1;
    p->typeConsistency.ignoreStringBounds = 1;
}

// Runs after the property was zeroed and sets only members whose default is not zero, apart from
// the batch flag. A new member whose default is not zero needs a line here or in
// fillPublicationParameter.
void fillWriterTail(PRESPsWriterProperty *w) noexcept
{
    w->endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    fillQueueDefaults(&w->historyQosPolicy, &w->resourceLimitsQosPolicy);
    // Clears and fills only its own sub-record, so its place among the other assignments does not
    // matter.
    PRESPsWriterResourceLimits_initialize(&w->writerResourceLimits);
    // Has to be written out: the zero left by the memset would classify as a finite delay of no
    // length, not as an unlimited one.
    setTime(&w->writerDataLifecycle.autopurgeUnregisteredInstancesDelay, kInfinite);
    setTime(&w->writerDataLifecycle.autopurgeDisposedInstancesDelay, kInfinite);
    w->writerSettingB = 1;
    w->writerSettingC = -1;
    w->typeSupportQosPolicy.cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
    // Batching is off, yet the limits below already hold usable values: at most 1024 samples, with
    // no byte limit and no flush delay to end a batch earlier.
    w->batchQosPolicy.enable = 0;
    w->batchQosPolicy.maxDataBytes = -1;
    w->batchQosPolicy.maxMetaDataBytes = -1;
    w->batchQosPolicy.maxSamples = 1024;
    setTime(&w->batchQosPolicy.maxFlushDelay, kInfinite);
    setTime(&w->batchQosPolicy.sourceTimestampResolution, kInfinite);
    w->batchQosPolicy.threadSafeWrite = 1;
    // Word 12 of the 16; the others stay zero.
    w->uncopiedSettings[PRES_PS_WRITER_UNCOPIED_WORD_ONE] = 1;
    w->writerSettingE = -1;
    setTime(&w->topicQueryDispatchQosPolicy.publicationPeriod, seconds(1));
    w->topicQueryDispatchQosPolicy.samplesPerPeriod = -1;
    PRESPsWriterProtocolSettings_initialize(&w->writerProtocol);
}

// Reader counterpart of fillWriterTail, with the same need for a zeroed record. The dispose,
// unregister and purge switches are not named because their default is zero.
void fillReaderTail(PRESPsReaderProperty *r) noexcept
{
    r->endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    fillQueueDefaults(&r->historyQosPolicy, &r->resourceLimitsQosPolicy);
    PRESPsReaderResourceLimits_initialize(&r->readerResourceLimits);
    setTime(&r->readerDataLifecycle.autopurgeNoWriterSamplesDelay, kInfinite);
    setTime(&r->readerDataLifecycle.autopurgeDisposedSamplesDelay, kInfinite);
    setTime(&r->readerDataLifecycle.autopurgeDisposedInstancesDelay, kInfinite);
    r->readerSettingB = 1;
    r->typeSupportQosPolicy.cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
    PRESPsReaderProtocolSettings_initialize(&r->readerProtocol);
}

/* A property sequence: its length within [0, maximum] and its elements
 * present when it has any. */
bool isConsistent(const PRESPsTransportEncapsulationSequence &s) noexcept
{
    // maximum needs no check of its own against negatives, since it must reach a length of at
    // least 0. {maximum 0, length 0, null} passes; {maximum 4, length 2, null} fails.
    return s.length >= 0 && s.maximum >= s.length && (s.length == 0 || s.elements != nullptr);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsTime_classify(const ORXNtpTime *time) noexcept
{
    // Both words must match: 0xFFFFFFFF seconds with fraction 0 classifies as finite.
    if (time->sec == PRES_PS_TIME_INFINITE_SEC && time->frac == PRES_PS_TIME_INFINITE_FRAC) {
        return PRES_PS_TIME_INFINITE;
    }
    // Only -1 is unset; another negative value such as -2 comes out as finite.
    return time->sec == PRES_PS_TIME_UNSET_SEC ? PRES_PS_TIME_UNSET : PRES_PS_TIME_FINITE;
}

// Assigns the whole struct, so unlike setTime it does not promise to leave the padding bytes as
// they were.
void PRESPsTime_setInfinite(ORXNtpTime *time) noexcept { *time = kInfinite; }

void PRESPsService_computeLivelinessAssertPeriod(ORXNtpTime *period, const ORXNtpTime *leaseDuration,
                                                 int32_t assertionsPerLeaseDuration) noexcept
{
    // Looks at the seconds alone, so the fraction does not matter here, unlike in
    // PRESPsTime_classify. It also bounds the seconds below 2^32, which keeps the shift by 16
    // further down within 64 bits.
    if (leaseDuration->sec >= PRES_PS_TIME_INFINITE_SEC) {
        setTime(period, kInfinite);
        return;
    }
    /* 64-bit, so leases of 65536 s and more keep their upper bits. */
    const uint64_t sec = leaseDuration->sec > 0 ? (uint64_t)leaseDuration->sec : 0u;
    // Dividing in unsigned 64-bit arithmetic needs a positive divisor; 0 and negative counts
    // become 1, which makes the period the whole lease.
    const uint64_t divisor = assertionsPerLeaseDuration > 0 ? (uint64_t)assertionsPerLeaseDuration : 1u;
    // Works in units of 2^-16 s. A lease of 10 s with 3 assertions is 655360 / 3 = 218453 units,
    // that is 3 s and 21845 units, just under 3.3333 s. The division rounds down, so the period
    // never exceeds its share of the lease, and a lease of fewer units than the divisor gives
    // zero.
    const uint64_t value = ((sec << 16) | (leaseDuration->frac >> 16)) / divisor;
    period->sec = (int64_t)(value >> 16);
    // Moves the low 16 bits back to the top of the fraction: 21845 is 0x5555 and becomes
    // 0x55550000. The cast comes first, so the shift is done in unsigned 32 bits and cannot
    // overflow.
    period->frac = (uint32_t)(value & 0xFFFFu) << 16;
}

void PRESPsWriterProtocolSettings_initialize(PRESPsWriterProtocolSettings *settings) noexcept
{
    // Must come first: the fill functions skip padding, and this clearing is what makes two
    // default records equal byte for byte.
    memset(settings, 0, sizeof(*settings));
    fillWriterSettingsW1ToW18(settings);
    fillWriterSettingsW19ToW35(settings);
}

// The two heartbeat response delays, the NACK period and the minimum application-acknowledgment
// keep duration are not named and stay zero. PRESPsReaderProtocolSettings_useReliabilityDefaults
// can replace the first three afterwards.
void PRESPsReaderProtocolSettings_initialize(PRESPsReaderProtocolSettings *settings) noexcept
{
    memset(settings, 0, sizeof(*settings));
    setTime(&settings->remoteWriterLeaseDuration, kInfinite);
    settings->receiveWindowSize = 256;
    setTime(&settings->remoteWriterInactivityPeriod, seconds(5));
    settings->samplesPerAppAck = 1;
    setTime(&settings->heartbeatSuppressionDuration, seconds(0, kHeartbeatSuppressionFrac));
    settings->maxBytesPerNack = 256;
    setTime(&settings->appAckPeriod, seconds(5));
    settings->roundTripTimeSamples = 1;
    settings->anonymousSetting = 0;
}

void PRESPsWriterResourceLimits_initialize(PRESPsWriterResourceLimits *limits) noexcept
{
    // One value per member in declaration order: the fourth, 128, is initialBatches, the sixth, 8,
    // is cookieMaxLength, and the three -2 are the loaned sample allocations.
    static const int32_t kDefaults[23] = {1,  4, -1, 128, -1, 8,  -1, -1, 0,  0,  0, 1,
                                          -1, 2, -1, -1,  1,  -1, -1, -2, -2, -2, 0};
    // A member added or removed fails the build here; two members swapped do not, and the table
    // must then be reordered by hand.
    static_assert(sizeof(kDefaults) == sizeof(PRESPsWriterResourceLimits), "one value per member");
    memcpy(limits, kDefaults, sizeof(*limits));
}

void PRESPsReaderResourceLimits_initialize(PRESPsReaderResourceLimits *limits) noexcept
{
    // The named positions hold 1 remote writer (1), 32 infos (4), 1 outstanding read (7), 1 remote
    // virtual writer (10) and 1024 samples per read (13).
    static const int32_t kLeading[PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT] = {-1, 1,  -1, -1, 32, -1, -1,
                                                                                   1,  -1, -1, 1,  -1, -1, 1024};
    static const PRESPsReaderFragmentationResourceLimits kFragmentation = {1, 4, 1024, -1, 256, 512, 0};
    static const int32_t kFurther[PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT] = {
        0, 1, -1, -1, 1, -1, -1, 4, 3, 256, 1, 1, 1, 1, -1, -1, -2, -2, -2, 0, 1, 1};
    // The 14 + 7 + 22 counts take 172 bytes and the times start at 176, so there are 4 padding
    // bytes between them besides those inside each time. The copies below would leave them
    // undefined without this.
    memset(limits, 0, sizeof(*limits));
    memcpy(limits->leading, kLeading, sizeof(kLeading));
    limits->fragmentation = kFragmentation;
    memcpy(limits->further, kFurther, sizeof(kFurther));
    // Unset like the writer's heartbeatPeriodOverride, but with fraction 0. The two classify
    // alike, yet compareTime reports them as different.
    setTime(&limits->firstTime, seconds(PRES_PS_TIME_UNSET_SEC, 0));
    setTime(&limits->secondTime, kInfinite);
}

int32_t PRESPsReaderFragmentationResourceLimits_compare(const PRESPsReaderFragmentationResourceLimits *left,
                                                        const PRESPsReaderFragmentationResourceLimits *right) noexcept
{
    // Copies the members into an array so that compareValues can walk them. This list and the one
    // for the right side must name the same members in the same order, and the count passed below
    // must follow when a member is added.
    const int32_t l[] = {left->initialFragmentedSamples,
                         left->maxFragmentedSamples,
                         left->maxFragmentedSamplesPerRemoteWriter,
                         left->maxFragmentsPerSample,
                         left->initialFragmentedSampleBuffers,
                         left->maxFragmentedSampleBuffers,
                         left->dynamicallyAllocateFragmentedSamples};
    const int32_t r[] = {right->initialFragmentedSamples,
                         right->maxFragmentedSamples,
                         right->maxFragmentedSamplesPerRemoteWriter,
                         right->maxFragmentsPerSample,
                         right->initialFragmentedSampleBuffers,
                         right->maxFragmentedSampleBuffers,
                         right->dynamicallyAllocateFragmentedSamples};
    return compareValues(l, r, 7);
}

// Goes through the parts in layout order and stops at the first difference. Padding is never
// looked at, so records with equal members compare equal even if their padding differs, which a
// memcmp would not ensure.
int32_t PRESPsReaderResourceLimits_compare(const PRESPsReaderResourceLimits *left,
                                           const PRESPsReaderResourceLimits *right) noexcept
{
    int32_t result = compareValues(left->leading, right->leading, PRES_PS_READER_RESOURCE_LIMITS_LEADING_COUNT);
    if (result == 0)
        result = PRESPsReaderFragmentationResourceLimits_compare(&left->fragmentation, &right->fragmentation);
    if (result == 0)
        result = compareValues(left->further, right->further, PRES_PS_READER_RESOURCE_LIMITS_FURTHER_COUNT);
    if (result == 0) result = compareTime(left->firstTime, right->firstTime);
    if (result == 0) result = compareTime(left->secondTime, right->secondTime);
    return result;
}

uint32_t PRESPsService_combineSessionIndex(uint32_t value, uint32_t sessionIndex) noexcept
{
    // Adding a multiple of 256 leaves the low byte of value alone and moves only the upper 24
    // bits: 0x1C2 with session 2 gives 0x3C2. Session indexes that differ by a multiple of 2^24
    // give the same identifier.
    return value + sessionIndex * 256u;
}

int32_t PRESPsService_getResendEventLocatorListCount(const PRESPsService *service, int32_t selector) noexcept
{
    // The list order is the reverse of the selector: index 0 is the multicast list, index 1 the
    // unicast one.
    const int32_t list = selector != 0 ? 0 : 1;
    return VRAKInlineList_getSize(&service->core.resendLocatorLists[list]);
}

PRESPsWriterProperty *PRESPsSrWriterProperty_initialize(PRESPsWriterProperty *property) noexcept
{
    // Drops whatever the property pointed to without freeing it, including the transport
    // encapsulation array, which belongs to the caller. It must precede both fill functions, as
    // they rely on a zeroed record.
    memset(property, 0, sizeof(*property));
    fillPublicationParameter(&property->parameter);
    fillWriterTail(property);
    return property;
}

PRESPsReaderProperty *PRESPsSrReaderProperty_initialize(PRESPsReaderProperty *property) noexcept
{
    // Same order as for the writer: clear first, then fill. Calling this on a property already set
    // up discards its settings.
    memset(property, 0, sizeof(*property));
    fillSubscriptionParameter(&property->parameter);
    fillReaderTail(property);
    return property;
}

int32_t PRESPsTransportEncapsulationSequence_copy(PRESPsTransportEncapsulationSequence *dst,
                                                  const PRESPsTransportEncapsulationSequence *src) noexcept
{
    const char *const method = "PRESPsTransportEncapsulationSequence_copy";
    // Tested before dst is touched, so a refused source leaves the record with its old sequence.
    if (!isConsistent(*src)) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                         "transport encapsulation length");
        return 0;
    }
    // The array only grows. With dst.maximum 2, a source of length 3 and maximum 8 gets a new
    // array of 3; a later source of length 1 reuses it and maximum stays 3.
    if (src->length > dst->maximum) {
        PRESTransportEncapsulationProperty *grown = nullptr;
        ORXOsapiHeap_allocateArray(&grown, src->length, struct PRESTransportEncapsulationProperty);
        if (grown == nullptr) {
            PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method,
                             ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "transport encapsulations");
            return 0;
        }
        // The old array goes only after the new one exists, which keeps dst intact when the
        // allocation fails. Its contents need not be carried over because the copy below replaces
        // all elements in use.
        if (dst->elements != nullptr) ORXOsapiHeap_freeArray(dst->elements);
        dst->elements = grown;
        dst->maximum = src->length;
    }
    // An empty source may have null elements, and memcpy must not be given a null pointer even for
    // zero bytes. The two arrays must not overlap.
    if (src->length > 0) memcpy(dst->elements, src->elements, (size_t)src->length * sizeof(*src->elements));
    dst->length = src->length;
    return 1;
}

int32_t PRESPsTransportEncapsulationSequence_compare(const PRESPsTransportEncapsulationSequence *left,
                                                     const PRESPsTransportEncapsulationSequence *right) noexcept
{
    if (left->length != right->length) return sign(left->length, right->length);
    // Empty sequences are equal whatever their arrays, which may be null and so must not reach
    // memcmp.
    if (left->length <= 0) return 0;
    // Whole 48-byte entries are compared, including id slots beyond encapsulationCount, so
    // leftover values there make two sequences differ. Bytes are compared rather than numbers: on
    // a little-endian machine 256 sorts below 1. Rely on zero or non-zero, not on the sign.
    const int result = memcmp(left->elements, right->elements, (size_t)left->length * sizeof(*left->elements));
    return sign(result, 0);
}

// Only for a sequence that owns its heap array, not for one in a property. Clearing the pointer
// makes a second call harmless and lets the sequence be filled again by the copy function.
void PRESPsTransportEncapsulationSequence_finalize(PRESPsTransportEncapsulationSequence *sequence) noexcept
{
    if (sequence->elements != nullptr) ORXOsapiHeap_freeArray(sequence->elements);
    sequence->elements = nullptr;
    sequence->maximum = 0;
    sequence->length = 0;
}

int32_t PRESPsService_getEndpointVirtualGuid(MIGRtpsGuid *out, const PRESDurabilityQosPolicy *durability,
                                             const MIGRtpsGuid *propertyGuid, const MIGRtpsGuid *ownGuid,
                                             int32_t storageKind, const char *libraryName, VRAKWorker *worker) noexcept
{
    const PRESPersistentStorageSettings &storage = durability->storageSettings;
    // The null test must precede the file lookup. A file that does not exist yet is no error: the
    // call goes on to the property's or own GUID, and nothing is logged.
    if (storage.enable && storage.fileName != nullptr && ORXOsapiFile_exists(storage.fileName)) {
        MIGRtpsGuid stored;
        // Reads into a local, so a failed read cannot leave a partly written GUID in *out.
        if (!PRESPersistentStorageSettings_getVirtualGuid(&storage, &stored, storageKind, libraryName)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker,
                                   "PRESPsService_getEndpointVirtualGuid", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Virtual GUID from persistent storage");
            return 0;
        }
        *out = stored;
        return 1;
    }
    // An all-zero GUID means none was given; a single non-zero word is enough for the property's
    // GUID to win over the endpoint's own.
    const bool propertyGiven = propertyGuid->hostId != 0 || propertyGuid->appId != 0 || propertyGuid->instanceId != 0 ||
                               propertyGuid->objectId != 0;
    *out = propertyGiven ? *propertyGuid : *ownGuid;
    return 1;
}

// Call it after PRESPsWriterProtocolSettings_initialize, which would otherwise wipe these values.
// heartbeatPeriodOverride is left alone, so one that is set still takes precedence over the
// heartbeatPeriod written here.
void PRESPsWriterProtocolSettings_useReliabilityDefaults(struct PRESPsWriterProtocolSettings *settings) noexcept
{
    COMMENDReliabilityDefaults d;
    COMMENDReliabilityDefaults_get(&d);
    settings->heartbeatPeriod = d.heartbeatPeriod;
    settings->fastHeartbeatPeriod = d.fastHeartbeatPeriod;
    settings->lateJoinerHeartbeatPeriod = d.lateJoinerHeartbeatPeriod;
    settings->samplesPerPiggybackHeartbeat = d.samplesPerPiggybackHeartbeat;
    settings->minNackResponseDelay = d.minNackResponseDelay;
    settings->maxNackResponseDelay = d.maxNackResponseDelay;
    settings->nackSuppressionDuration = d.nackSuppressionDuration;
    settings->maxHeartbeatRetries = d.maxHeartbeatRetries;
}

// Also to be called after the initializer. It replaces the zero response delays and NACK period
// and the default suppression of about 62.5 ms.
void PRESPsReaderProtocolSettings_useReliabilityDefaults(struct PRESPsReaderProtocolSettings *settings) noexcept
{
    COMMENDReliabilityDefaults d;
    COMMENDReliabilityDefaults_get(&d);
    settings->minHeartbeatResponseDelay = d.minHeartbeatResponseDelay;
    settings->maxHeartbeatResponseDelay = d.maxHeartbeatResponseDelay;
    settings->heartbeatSuppressionDuration = d.heartbeatSuppressionDuration;
    settings->nackPeriod = d.nackPeriod;
}
