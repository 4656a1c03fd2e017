/* QoS comparisons, copies and conversions. Pure computation on caller
 * records, except the RPC compliance mask: one process-wide word, loaded or
 * set before entities are created and only read afterwards (relaxed atomic
 * accesses keep concurrent readers well-defined). */
#include "pres/common/QosPolicy.h"

#include <atomic>
#include <string.h>

#include "mig/rtps/Rtps.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"

// The ## before __VA_ARGS__ drops the preceding comma when a template takes no arguments. Every
// message logged through this macro goes out under the common submodule.
#define PRES_QOS_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_COMMON, (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

// Stays 0 until the setter or a successful load replaces it, so a reader that runs earlier sees no
// bits set. Relaxed order is enough because no other data is published through this word.
std::atomic<uint32_t> g_rpcComplianceMask{0};

/* One step of a member-by-member comparison: the running result stays at
 * the first difference. */
struct Cmp {
    // 0 means equal so far. Each step tests r before changing it, so the order of calls in a chain
    // is the order of significance, and later fields only break ties.
    int32_t r = 0;
    Cmp &i32(int32_t a, int32_t b)
    {
        if (r == 0 && a != b) {
            r = a > b ? 1 : -1;
        }
        return *this;
    }
    // Kept apart from i32 because signedness changes the answer: 0xFFFFFFFF against 1 gives 1
    // here, but the same bits taken as signed would be -1 and give -1.
    Cmp &u32(uint32_t a, uint32_t b)
    {
        if (r == 0 && a != b) {
            r = a > b ? 1 : -1;
        }
        return *this;
    }
    // Yields the difference itself rather than 1 or -1, so 5 against 2 gives 3. Callers of
    // comparisons built on this step should test against zero and not against exactly 1 or -1.
    Cmp &diff(int32_t a, int32_t b)
    {
        if (r == 0) {
            // Subtracting as unsigned wraps, whereas a signed subtraction that overflows would be
            // undefined behaviour.
            r = (int32_t)((uint32_t)a - (uint32_t)b);
        }
        return *this;
    }
    Cmp &time(const struct ORXNtpTime &a, const struct ORXNtpTime &b)
    {
        if (r == 0 && a.sec != b.sec) {
            r = a.sec > b.sec ? 1 : -1;
        }
        // Reached even when the seconds differ, which is harmless since u32 leaves a nonzero r
        // alone. For example {2, 0} against {1, 9} stays 1, while {1, 5} against {1, 9} is decided
        // here as -1.
        return u32(a.frac, b.frac);
    }
    Cmp &sn(const struct PRESSequenceNumber &a, const struct PRESSequenceNumber &b)
    {
        // The high word is signed and the low word unsigned, so together they order like one
        // 64-bit signed number: {0, 0x80000000} ranks above {0, 1}, and {-1, 0xFFFFFFFF} ranks
        // below {0, 0}.
        return i32(a.high, b.high).u32(a.low, b.low);
    }
};

// memcmp and strcmp promise only the sign of their result, not its size. This narrows it to -1, 0
// or 1, so results do not vary between C libraries.
int32_t signOf(int c) { return c > 0 ? 1 : (c < 0 ? -1 : 0); }

// Tells whether dst has the item slots and the string bytes for a deep copy of src. It reads only
// the capacities and pointers of dst, not its current length or stringUsed, so the copy may reset
// those first.
bool coversSource(const struct PRESSequenceEndpointGroup *dst, const struct PRESSequenceEndpointGroup *src)
{
    // Null item arrays are accepted only for an empty source. This must come before the loop
    // below, which dereferences src->items.
    if (src->length > dst->maximum || (src->length > 0 && (src->items == nullptr || dst->items == nullptr))) {
        return false;
    }
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < src->length; ++i) {
        const char *name = src->items[i].roleName;
        // Each name costs its terminator too, and a null name counts as an empty one, matching
        // what the copy writes. Names "ab" and null need 3 + 1 = 4 bytes. The 64-bit total is not
        // at risk of wrapping as a 32-bit one would be.
        bytes += (name != nullptr ? strlen(name) : 0) + 1;
    }
    return bytes <= dst->stringCapacity && (bytes == 0 || dst->stringArea != nullptr);
}

/* Appends text to a 40-character buffer; false when it does not fit. */
bool appendName(char *buffer, const char *text)
{
    const size_t used = strlen(buffer);
    const size_t length = strlen(text);
    // Using >= keeps one byte for the terminator, so a 40-byte buffer holds at most 39 characters.
    // On refusal the buffer keeps its earlier text unchanged.
    if (used + length >= PRES_QOS_STRING_BUFFER_SIZE) {
        return false;
    }
    // The extra byte copies the terminator, which the next call relies on to find the end of the
    // text.
    memcpy(buffer + used, text, length + 1);
    return true;
}

// Expects a single bit. A value with several bits set matches no case and comes back as "unknown",
// so masks have to be split first, as PRESCompressionIdMask_toString does.
const char *compressionBitName(uint32_t bit)
{
    switch (bit) {
    case PRES_COMPRESSION_ID_ZLIB: return "ZLIB";
    case PRES_COMPRESSION_ID_BZIP2: return "BZIP2";
    case PRES_COMPRESSION_ID_LZ4: return "LZ4";
    default: return "unknown";
    }
}

} // namespace

/* ---- Comparisons --------------------------------------------------------- */

int32_t PRESSequenceOctet_compare(const struct PRESSequenceOctet *a, const struct PRESSequenceOctet *b) noexcept
{
    // Length outranks content: a shorter sequence sorts first whatever its bytes are. It also
    // guarantees that memcmp below reads the same number of bytes from both buffers.
    if (a->length != b->length) {
        return a->length > b->length ? 1 : -1;
    }
    // An empty sequence may have a null buffer, which must not be handed to memcmp.
    if (a->length == 0) {
        return 0;
    }
    // Only the sign is meaningful here; unlike the GUID comparison, the value is not reduced to
    // -1, 0 or 1.
    return memcmp(a->buffer, b->buffer, a->length);
}

// Fields are ranked in the order listed: maxSamples 10 against 20 gives -1 whatever the other
// limits say. Moving a line changes the ordering, though not which records count as equal.
int32_t PRESResourceLimitsQosPolicy_compare(const struct PRESResourceLimitsQosPolicy *a,
                                            const struct PRESResourceLimitsQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->maxSamples, b->maxSamples)
        .i32(a->maxInstances, b->maxInstances)
        .i32(a->maxSamplesPerInstance, b->maxSamplesPerInstance)
        .i32(a->initialSamples, b->initialSamples)
        .i32(a->initialInstances, b->initialInstances)
        .i32(a->instanceHashBuckets, b->instanceHashBuckets)
        .i32(a->maxSamplesPerRemoteWriter, b->maxSamplesPerRemoteWriter)
        .i32(a->maxRemoteWriters, b->maxRemoteWriters)
        .r;
}

int32_t PRESReliabilityQosPolicy_compare(const struct PRESReliabilityQosPolicy *a,
                                         const struct PRESReliabilityQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->kind, b->kind)
        .time(a->maxBlockingTime, b->maxBlockingTime)
        .i32(a->acknowledgmentKind, b->acknowledgmentKind)
        .i32(a->instanceStateConsistencyKind, b->instanceStateConsistencyKind)
        .i32(a->minSendWindowSize, b->minSendWindowSize)
        .r;
}

int32_t PRESDestinationOrderQosPolicy_compare(const struct PRESDestinationOrderQosPolicy *a,
                                              const struct PRESDestinationOrderQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->kind, b->kind)
        .i32(a->scope, b->scope)
        .time(a->sourceTimestampTolerance, b->sourceTimestampTolerance)
        .r;
}

int32_t PRESHistoryQosPolicy_compare(const struct PRESHistoryQosPolicy *a,
                                     const struct PRESHistoryQosPolicy *b) noexcept
{
    return Cmp().i32(a->kind, b->kind).i32(a->depth, b->depth).r;
}

int32_t PRESLivelinessQosPolicy_compare(const struct PRESLivelinessQosPolicy *a,
                                        const struct PRESLivelinessQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->kind, b->kind)
        .time(a->leaseDuration, b->leaseDuration)
        .i32(a->assertionsPerLeaseDuration, b->assertionsPerLeaseDuration)
        .r;
}

int32_t PRESDurabilityQosPolicy_compare(const struct PRESDurabilityQosPolicy *a,
                                        const struct PRESDurabilityQosPolicy *b) noexcept
{
    const int32_t r = Cmp()
                          .i32(a->kind, b->kind)
                          .diff(a->directCommunication, b->directCommunication)
                          .i32(a->writerDepth, b->writerDepth)
                          .r;
    // The storage settings are consulted only when the scalar fields tie, and their result is
    // passed on as it is.
    return r != 0 ? r : PRESPersistentStorageSettings_compare(&a->storageSettings, &b->storageSettings);
}

int32_t PRESDurabilityServiceQosPolicy_compare(const struct PRESDurabilityServiceQosPolicy *a,
                                               const struct PRESDurabilityServiceQosPolicy *b) noexcept
{
    const int32_t r = Cmp()
                          .time(a->serviceCleanupDelay, b->serviceCleanupDelay)
                          .i32(a->historyKind, b->historyKind)
                          .i32(a->historyDepth, b->historyDepth)
                          .r;
    // The resource limits act as the last tie-breaker, through the same comparison that serves the
    // standalone policy.
    return r != 0 ? r : PRESResourceLimitsQosPolicy_compare(&a->resourceLimits, &b->resourceLimits);
}

int32_t PRESPresentationQosPolicy_compare(const struct PRESPresentationQosPolicy *a,
                                          const struct PRESPresentationQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->accessScope, b->accessScope)
        .diff(a->coherentAccess, b->coherentAccess)
        .diff(a->orderedAccess, b->orderedAccess)
        .r;
}

int32_t PRESTopicQueryPublicationProperty_compare(const struct PRESTopicQueryPublicationProperty *a,
                                                  const struct PRESTopicQueryPublicationProperty *b) noexcept
{
    return Cmp().diff(a->enable, b->enable).i32(a->sessionDepth, b->sessionDepth).r;
}

int32_t
PRESTypeConsistencyEnforcementQosPolicy_compare(const struct PRESTypeConsistencyEnforcementQosPolicy *a,
                                                const struct PRESTypeConsistencyEnforcementQosPolicy *b) noexcept
{
    // The kind gives 1 or -1, but the flags go through diff, so a result decided by a flag is the
    // difference of the two flag values.
    return Cmp()
        .i32(a->kind, b->kind)
        .diff(a->ignoreSequenceBounds, b->ignoreSequenceBounds)
        .diff(a->ignoreStringBounds, b->ignoreStringBounds)
        .diff(a->ignoreMemberNames, b->ignoreMemberNames)
        .diff(a->preventTypeWidening, b->preventTypeWidening)
        .diff(a->forceTypeValidation, b->forceTypeValidation)
        .diff(a->ignoreEnumLiteralNames, b->ignoreEnumLiteralNames)
        .r;
}

// Tells equal from different and does not give a usable order: unequal lengths return -1 whichever
// way round the arguments are. The compression fields take no part in the result.
int32_t PRESDataRepresentationQosPolicy_compare(const struct PRESDataRepresentationQosPolicy *a,
                                                const struct PRESDataRepresentationQosPolicy *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        // Two null pointers count as equal; one null against a real policy counts as different.
        return a == b ? 0 : -1;
    }
    if (a->length != b->length) {
        return -1;
    }
    // The length is clamped to the fixed array, so a length above the maximum cannot make memcmp
    // read beyond value.
    const uint32_t n = a->length < PRES_DATA_REPRESENTATION_MAX ? a->length : PRES_DATA_REPRESENTATION_MAX;
    return signOf(memcmp(a->value, b->value, n * sizeof(a->value[0])));
}

// Group lists are compared by position, so the same groups in another order are different. A null
// role name is treated as equal to an empty one.
int32_t PRESAvailabilityQosPolicy_compare(const struct PRESAvailabilityQosPolicy *a,
                                          const struct PRESAvailabilityQosPolicy *b) noexcept
{
    const struct PRESSequenceEndpointGroup *ga = &a->requiredMatchedEndpointGroups;
    const struct PRESSequenceEndpointGroup *gb = &b->requiredMatchedEndpointGroups;
    Cmp c;
    c.i32(a->enableRequiredSubscriptions, b->enableRequiredSubscriptions)
        .time(a->maxDataAvailabilityWaitingTime, b->maxDataAvailabilityWaitingTime)
        .time(a->maxEndpointAvailabilityWaitingTime, b->maxEndpointAvailabilityWaitingTime)
        .u32(ga->length, gb->length);
    // The lengths were compared just above, so r still being 0 proves that both lists have
    // ga->length items and gb can be indexed with the same i. The loop ends at the first differing
    // group.
    for (uint32_t i = 0; c.r == 0 && i < ga->length; ++i) {
        const char *na = ga->items[i].roleName != nullptr ? ga->items[i].roleName : "";
        const char *nb = gb->items[i].roleName != nullptr ? gb->items[i].roleName : "";
        // Assigning r directly loses nothing, because the loop condition has just established that
        // it is 0. The quorum step after it then matters only when the names match.
        c.r = signOf(strcmp(na, nb));
        c.i32(ga->items[i].quorumCount, gb->items[i].quorumCount);
    }
    return c.r;
}

int32_t PRESDataReaderResourceLimitsInstanceReplacementSettings_compare(
    const struct PRESDataReaderResourceLimitsInstanceReplacementSettings *a,
    const struct PRESDataReaderResourceLimitsInstanceReplacementSettings *b) noexcept
{
    return Cmp()
        .i32(a->aliveInstanceRemoval, b->aliveInstanceRemoval)
        .i32(a->disposedInstanceRemoval, b->disposedInstanceRemoval)
        .i32(a->noWritersInstanceRemoval, b->noWritersInstanceRemoval)
        .r;
}

int32_t PRESBatchQosPolicy_compare(const struct PRESBatchQosPolicy *a, const struct PRESBatchQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->enable, b->enable)
        .i32(a->maxDataBytes, b->maxDataBytes)
        .i32(a->maxMetaDataBytes, b->maxMetaDataBytes)
        .i32(a->maxSamples, b->maxSamples)
        .time(a->maxFlushDelay, b->maxFlushDelay)
        .time(a->sourceTimestampResolution, b->sourceTimestampResolution)
        .i32(a->threadSafeWrite, b->threadSafeWrite)
        .r;
}

int32_t PRESTopicQueryDispatchQosPolicy_compare(const struct PRESTopicQueryDispatchQosPolicy *a,
                                                const struct PRESTopicQueryDispatchQosPolicy *b) noexcept
{
    return Cmp()
        .i32(a->enable, b->enable)
        .time(a->publicationPeriod, b->publicationPeriod)
        .i32(a->samplesPerPeriod, b->samplesPerPeriod)
        .r;
}

// Returns 1 for equal and 0 for different, the reverse of the compare functions, where 0 means
// equal.
int32_t PRESCoherentSetInfo_equal(const struct PRESCoherentSetInfo *a, const struct PRESCoherentSetInfo *b) noexcept
{
    return memcmp(a->group.value, b->group.value, PRES_OCTET_GUID_LENGTH) == 0 &&
                   Cmp().sn(a->groupSn, b->groupSn).sn(a->sn, b->sn).r == 0 && a->incomplete == b->incomplete
               ? 1
               : 0;
}

int32_t PRESOctetGuid_compare(const struct PRESOctetGuid *a, const struct PRESOctetGuid *b) noexcept
{
    return signOf(memcmp(a->value, b->value, PRES_OCTET_GUID_LENGTH));
}

/* ---- Copies and tests ---------------------------------------------------- */

PRESReturnCode_t PRESSequenceOctet_copy(struct PRESSequenceOctet *dst, const struct PRESSequenceOctet *src) noexcept
{
    // All checks come before any write, so a refused copy leaves dst with its previous length and
    // bytes. A missing buffer matters only when there is something to copy.
    if (src->length > dst->maximum || (src->length > 0 && (dst->buffer == nullptr || src->buffer == nullptr))) {
        PRES_QOS_LOG(ORX_LOG_BIT_ERROR, __func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "octet sequence length",
                     (int)dst->maximum);
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    if (src->length > 0) {
        // memmove permits the two buffers to overlap. The call is skipped for an empty source,
        // whose buffer may be null.
        memmove(dst->buffer, src->buffer, src->length);
    }
    dst->length = src->length;
    return PRES_RETURN_OK;
}

void PRESDataRepresentationQosPolicy_copy(struct PRESDataRepresentationQosPolicy *dst,
                                          const struct PRESDataRepresentationQosPolicy *src) noexcept
{
    // The maximum describes the array inside dst and is therefore set to its fixed capacity, not
    // taken from src.
    dst->maximum = PRES_DATA_REPRESENTATION_MAX;
    // Entries beyond the capacity are dropped without an error, since this copy has no return
    // value to report them.
    dst->length = src->length < PRES_DATA_REPRESENTATION_MAX ? src->length : PRES_DATA_REPRESENTATION_MAX;
    memcpy(dst->value, src->value, dst->length * sizeof(dst->value[0]));
    dst->compressionIds = src->compressionIds;
    dst->writerCompressionLevel = src->writerCompressionLevel;
    dst->writerCompressionThreshold = src->writerCompressionThreshold;
}

// Makes a deep copy: names are packed one after another into dst->stringArea and the items point
// there, so dst does not depend on the strings of src. That area must outlive the items. src must
// be a different record, because dst is emptied before src is read.
PRESReturnCode_t PRESSequenceEndpointGroup_copy(struct PRESSequenceEndpointGroup *dst,
                                                const struct PRESSequenceEndpointGroup *src) noexcept
{
    // Reset before the capacity check, so a failed copy leaves dst as a valid empty list rather
    // than with its old contents.
    dst->length = 0;
    dst->stringUsed = 0;
    if (!coversSource(dst, src)) {
        PRES_QOS_LOG(ORX_LOG_BIT_ERROR, __func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "endpoint groups",
                     (int)dst->maximum);
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    for (uint32_t i = 0; i < src->length; ++i) {
        const char *name = src->items[i].roleName != nullptr ? src->items[i].roleName : "";
        const size_t size = strlen(name) + 1;
        // stringUsed is the offset of the next free byte. Names "ab" and "c" land at offsets 0 and
        // 3 and leave stringUsed at 5. coversSource has already shown that the total fits, so no
        // check is repeated here.
        char *at = dst->stringArea + dst->stringUsed;
        memcpy(at, name, size);
        dst->stringUsed += (uint32_t)size;
        dst->items[i].roleName = at;
        dst->items[i].quorumCount = src->items[i].quorumCount;
    }
    // The length is set only after all items are filled in.
    dst->length = src->length;
    return PRES_RETURN_OK;
}

// Lets a caller test the capacity beforehand without changing dst; PRESSequenceEndpointGroup_copy
// empties dst even when it fails.
int32_t PRESSequenceEndpointGroup_canHold(const struct PRESSequenceEndpointGroup *dst,
                                          const struct PRESSequenceEndpointGroup *src) noexcept
{
    return coversSource(dst, src) ? 1 : 0;
}

void PRESOctetGuid_copy(struct PRESOctetGuid *dst, const struct PRESOctetGuid *src) noexcept
{
    memmove(dst->value, src->value, PRES_OCTET_GUID_LENGTH);
}

void PRESOctetGuid_setZero(struct PRESOctetGuid *guid) noexcept { memset(guid->value, 0, PRES_OCTET_GUID_LENGTH); }

int32_t PRESOctetGuid_isZero(const struct PRESOctetGuid *guid) noexcept
{
    static const uint8_t kZero[PRES_OCTET_GUID_LENGTH] = {};
    return memcmp(guid->value, kZero, PRES_OCTET_GUID_LENGTH) == 0 ? 1 : 0;
}

// Reads each group of four octets with the most significant first, so 01 02 03 04 becomes hostId
// 0x01020304 on any host, whatever its byte order.
void PRESOctetGuid_to_mig_guid(const struct PRESOctetGuid *octets, struct MIGRtpsGuid *guid) noexcept
{
    uint32_t words[4];
    for (int w = 0; w < 4; ++w) {
        const uint8_t *o = octets->value + 4 * w;
        // The casts come before the shifts because a uint8_t promotes to signed int, where
        // shifting 0x80 or more by 24 would not fit.
        words[w] = (uint32_t)o[0] << 24 | (uint32_t)o[1] << 16 | (uint32_t)o[2] << 8 | o[3];
    }
    guid->hostId = words[0];
    guid->appId = words[1];
    guid->instanceId = words[2];
    guid->objectId = words[3];
}

// The automatic marker is an all-zero writer GUID together with sequence number {-1, 0xFFFFFFFF},
// which is -1 as one 64-bit value. All parts must match; a zero GUID alone is not enough.
int32_t PRESSampleIdentity_isAutomatic(const struct PRESSampleIdentity *identity) noexcept
{
    return PRESOctetGuid_isZero(&identity->writerGuid) && identity->sequenceNumber.high == -1 &&
                   identity->sequenceNumber.low == 0xFFFFFFFFu
               ? 1
               : 0;
}

// Returns 1 and stores the sum, or returns 0 on overflow and leaves *sum untouched. INT64_MAX + 1
// gives 0, and so does INT64_MIN + -1.
int32_t PRESCommon_addInt64Checked(int64_t a, int64_t b, int64_t *sum) noexcept
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return 0;
    }
    *sum = r;
    return 1;
}

/* ---- Names, masks and conversions --------------------------------------- */

const char *PRESDataRepresentationId_toString(int16_t id) noexcept
{
    switch (id) {
    case PRES_DATA_REPRESENTATION_XCDR: return "XCDR";
    case PRES_DATA_REPRESENTATION_XML: return "XML";
    case PRES_DATA_REPRESENTATION_XCDR2: return "XCDR2";
    default: return "unknown";
    }
}

// Builds a list such as "XCDR, XML, XCDR2" and returns 1, or returns 0 when the text does not fit.
// The buffer must have PRES_QOS_STRING_BUFFER_SIZE bytes; its old content is discarded, and after
// a failure it holds the part that did fit.
int32_t PRESDataRepresentationQosPolicy_toString(char *buffer,
                                                 const struct PRESDataRepresentationQosPolicy *policy) noexcept
{
    buffer[0] = '\0';
    const uint32_t n = policy->length < PRES_DATA_REPRESENTATION_MAX ? policy->length : PRES_DATA_REPRESENTATION_MAX;
    if (n == 0) {
        // An empty list is shown as XCDR because it stands for that representation, the same
        // reading that getRepresentationMask applies.
        return appendName(buffer, "empty (XCDR)") ? 1 : 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const char *name = PRESDataRepresentationId_toString(policy->value[i]);
        // Characters still free once the terminator is set aside. It is worked out before
        // appending so that the log can report both the room left and the length needed.
        const int32_t room = (int32_t)(PRES_QOS_STRING_BUFFER_SIZE - 1 - strlen(buffer));
        if (room < (int32_t)strlen(name)) {
            PRES_QOS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, room, (int)strlen(name));
            return 0;
        }
        appendName(buffer, name);
        // The separator goes only between entries, so the last one has no trailing comma.
        if (i + 1 < n) {
            if (!appendName(buffer, ", ")) {
                PRES_QOS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                             (int)(PRES_QOS_STRING_BUFFER_SIZE - 1 - strlen(buffer)), 2);
                return 0;
            }
        }
    }
    return 1;
}

// Appends to the buffer and does not clear it, unlike the representation version, so the caller
// must pass a terminated string, normally an empty one. Names are joined by "|", lowest bit first.
int32_t PRESCompressionIdMask_toString(char *buffer, uint32_t mask) noexcept
{
    if (mask == 0) {
        return appendName(buffer, "MASK_NONE") ? 1 : 0;
    }
    bool first = true;
    // Visits all 32 bits; shifting the top bit out makes the value 0 and ends the loop.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((mask & bit) == 0) {
            continue;
        }
        // Bits without a name still take room as "unknown". Five of them need 5 * 7 + 4 = 39
        // characters and just fit in 40 bytes; a sixth makes this return 0 with the partial text
        // left in place.
        if ((!first && !appendName(buffer, "|")) || !appendName(buffer, compressionBitName(bit))) {
            return 0;
        }
        first = false;
    }
    return 1;
}

void PRESLog_warnIncompatibleDataRepresentation(const char *operationName,
                                                const struct PRESDataRepresentationQosPolicy *writerPolicy,
                                                const struct PRESDataRepresentationQosPolicy *readerPolicy) noexcept
{
    // Checked first so that no strings are built when the warning would not be logged.
    if (!ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                     PRES_SUBMODULE_MASK_COMMON, nullptr)) {
        return;
    }
    // The empty initialisers are needed for the two Ids buffers, since the compression helper
    // appends to whatever is already there.
    char writer[PRES_QOS_STRING_BUFFER_SIZE] = "";
    char writerIds[PRES_QOS_STRING_BUFFER_SIZE] = "";
    char reader[PRES_QOS_STRING_BUFFER_SIZE] = "";
    char readerIds[PRES_QOS_STRING_BUFFER_SIZE] = "";
    if (!PRESDataRepresentationQosPolicy_toString(writer, writerPolicy) ||
        !PRESCompressionIdMask_toString(writerIds, writerPolicy->compressionIds)) {
        // If any text does not fit, this error is logged in place of the warning. It carries the
        // caller's operation name, so the message can be traced to the operation that found the
        // mismatch.
        PRES_QOS_LOG(ORX_LOG_BIT_ERROR, operationName, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                     "writer DataRepresentationQosPolicy string", 40);
        return;
    }
    if (!PRESDataRepresentationQosPolicy_toString(reader, readerPolicy) ||
        !PRESCompressionIdMask_toString(readerIds, readerPolicy->compressionIds)) {
        PRES_QOS_LOG(ORX_LOG_BIT_ERROR, operationName, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                     "reader DataRepresentationQosPolicy string", 40);
        return;
    }
    PRES_QOS_LOG(ORX_LOG_BIT_WARNING, operationName, PRES_LOG_PS_SERVICE_INCOMPATIBLE_DATA_REPRESENTATION_QOS_ssss,
                 writer, writerIds, reader, readerIds);
}

// Adds bits to *mask without clearing it, so the caller must initialise it and can gather several
// policies into one mask. From 0, a list of XCDR and XCDR2 gives 3, while a list of only XML adds
// nothing.
void PRESDataRepresentationQosPolicy_getRepresentationMask(const struct PRESDataRepresentationQosPolicy *policy,
                                                           uint32_t *mask) noexcept
{
    // A missing or empty policy counts as XCDR, so it still contributes bit 0.
    if (policy == nullptr || policy->length == 0) {
        *mask |= 1u;
        return;
    }
    const uint32_t n = policy->length < PRES_DATA_REPRESENTATION_MAX ? policy->length : PRES_DATA_REPRESENTATION_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        if (policy->value[i] == PRES_DATA_REPRESENTATION_XCDR) {
            *mask |= 1u;
        } else if (policy->value[i] == PRES_DATA_REPRESENTATION_XCDR2) {
            *mask |= 2u;
        }
    }
}

// Takes one ID, not a mask: two combined IDs match no case. Unknown values return 0, just like ID
// 0, and only the logged error tells them apart.
int32_t PRESCompressionId_toOsapiCompressionPluginId(uint32_t id) noexcept
{
    switch (id) {
    case 0: return 0;
    case PRES_COMPRESSION_ID_ZLIB: return 1;
    case PRES_COMPRESSION_ID_BZIP2: return 2;
    case PRES_COMPRESSION_ID_LZ4: return 3;
    default: PRES_QOS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_s, "unknown compression ID."); return 0;
    }
}

uint32_t PRESEndpointSecurityAttributesBitmask_toOrxSecurityAttributesBitmask(uint32_t mask, int32_t kind) noexcept
{
    const bool valid = (mask & PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID) != 0;
    const uint32_t m = valid ? mask : 0u; /* a bit counts only with the valid bit */
    // This bit is present in every result. An input without the valid bit also gets the top bit
    // and nothing else, so a mask of 0 converts to 0xC0000000.
    uint32_t out = 0x40000000u;
    if (!valid) {
        out |= 0x80000000u;
    }
    // Two input bits share output bit 0x1, and kind selects which one applies: 0x1 for a reader,
    // 0x2 for a writer. The other one is ignored.
    if ((kind == PRES_SECURITY_ENDPOINT_KIND_READER && (m & 0x1u)) ||
        (kind == PRES_SECURITY_ENDPOINT_KIND_WRITER && (m & 0x2u))) {
        out |= 0x1u;
    }
    if (m & 0x4u) {
        out |= 0x2u;
    }
    if (m & 0x8u) {
        out |= 0x4u;
    }
    // Input 0x20 takes precedence over 0x10, so at most one of the outputs 0x10 and 0x8 is set.
    // With both input bits present the result has 0x10 only.
    if (m & 0x20u) {
        out |= 0x10u;
    } else if (m & 0x10u) {
        out |= 0x8u;
    }
    if (m & 0x40u) {
        out |= 0x20u;
    }
    return out;
}

uint32_t PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(uint32_t mask) noexcept
{
    uint32_t out = PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID;
    if (mask & 0x1u) {
        // The input does not say whether the endpoint is a reader or a writer, so both the reader
        // and the writer bit are set.
        out |= 0x3u;
    }
    if (mask & 0x2u) {
        out |= 0x4u;
    }
    if (mask & 0x4u) {
        out |= 0x8u;
    }
    // Either of the two input bits implies 0x10, and 0x10 additionally implies 0x20 below. Valid
    // input with 0x30 therefore converts to 0x10 and comes back as 0x30; valid input with only
    // 0x20 also comes back as 0x30.
    if (mask & 0x18u) {
        out |= 0x10u;
    }
    if (mask & 0x10u) {
        out |= 0x20u;
    }
    if (mask & 0x20u) {
        out |= 0x40u;
    }
    return out;
}

// Two rules apply, chosen by the top bit of remote. With it set, one shared bit is enough; without
// it, local must contain every remote bit.
int32_t PRESSecurityCryptoAlgorithmSet_isCompatible(uint32_t local, uint32_t remote, int32_t strict) noexcept
{
    if (remote & 0x80000000u) {
        // Strict mode counts only the low 16 bits. With local 0x10002 and remote 0x80010001 the
        // shared bit is 0x10000, which is compatible normally but not in strict mode.
        const uint32_t shared = local & remote & (strict ? 0xFFFFu : 0xFFFFFFFFu);
        return shared != 0 ? 1 : 0;
    }
    // Finds bits that remote has and local lacks: local 0x3 against remote 0x5 leaves 0x4, so the
    // result is 0. A remote of 0 passes.
    if ((remote & ~local) != 0) {
        return 0;
    }
    // Strict mode also refuses any remote bit from 16 to 26, even one that local has. With both
    // sides at 0x10001 the answer is 1 normally and 0 in strict mode.
    return strict && (remote & 0x07FF0000u) != 0 ? 0 : 1;
}

uint32_t PRESCommon_getGlobalRpcComplianceMask(void) noexcept
{
    return g_rpcComplianceMask.load(std::memory_order_relaxed);
}

void PRESCommon_setGlobalRpcComplianceMask(uint32_t mask) noexcept
{
    g_rpcComplianceMask.store(mask, std::memory_order_relaxed);
}

// Returns 0 only when a value was obtained but could not be parsed. In that case, and when no
// value is obtained, the current mask stays as it was.
int32_t PRESCommon_loadGlobalRpcComplianceMask(void) noexcept
{
    char buffer[ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX];
    if (ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), PRES_RPC_COMPLIANCE_MASK_VARIABLE, nullptr, ' ', '#') ==
        nullptr) {
        return 1;
    }
    uint32_t mask = 0;
    if (!ORXOsapiUtility_strtoulWithBase(buffer, nullptr, &mask, 0)) {
        return 0;
    }
    // Stored only after parsing succeeds, so readers do not see a partly converted value.
    PRESCommon_setGlobalRpcComplianceMask(mask);
    return 1;
}
