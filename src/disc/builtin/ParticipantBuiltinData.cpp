/* The participant builtin data: pool set, sample support and copies. */

#include "disc/builtin/ParticipantBuiltinData.h"

#include <stddef.h>
#include <string.h>

#include "disc/builtin/ParameterCodec_impl.h"
#include "disc/builtin/ParticipantBuiltinData_impl.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/typePlugin/ParameterList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

/* One limit of the pool set read from an attribute. */
struct ParticipantPoolLimit {
    // Name of the type plugin attribute that setupPoolProperty looks up for this limit; the same
    // name goes into the log when its value cannot be parsed.
    const char *property;
    // Byte offset of the limit's field inside DISCBuiltinTopicParticipantDataPool. The setup
    // clears and stores 4 bytes through it, so a row of the table must point at a 32-bit field.
    size_t offset;
    // Chooses the parser and the type stored: uint32_t when true, int32_t when false. It has to
    // match the field's own signedness, because the value is copied in as raw bytes and no
    // conversion takes place.
    bool isUnsigned;
};

// The row order of the table built with this macro matters: setupPoolProperty derives the
// serialized property list length while it handles the propertyStringMaximumLength row, so the
// propertyListMaximumLength row has to come before that one.
#define DISC_PARTICIPANT_LIMIT(NAME, FIELD, UNSIGNED)                                                                  \
    {                                                                                                                  \
        NAME, offsetof(struct DISCBuiltinTopicParticipantDataPool, FIELD), UNSIGNED                                    \
    }

// clang-format off
const ParticipantPoolLimit kParticipantPoolLimits[] = {
    DISC_PARTICIPANT_LIMIT("DiscBuiltinPropertyListMaxLength", propertyListMaximumLength, false),
    DISC_PARTICIPANT_LIMIT("DiscBuiltinPropertyStringMaxLength", propertyStringMaximumLength, false),
    DISC_PARTICIPANT_LIMIT("DiscBuiltinUserDataMaxLength", userDataMaximumLength, false),
    DISC_PARTICIPANT_LIMIT("DiscBuiltinMaxPartitions", maximumPartitions, false),
    DISC_PARTICIPANT_LIMIT("DiscBuiltinPartitionMaxLength", partitionMaximumLength, false),
    DISC_PARTICIPANT_LIMIT("DiscTransportInfoListMaxLength", transportInfoListMaximumLength, false),
    DISC_PARTICIPANT_LIMIT("DiscIdentityTokenLength", identityTokenLength, true),
    DISC_PARTICIPANT_LIMIT("DiscPermissionsTokenLength", permissionsTokenLength, true),
    DISC_PARTICIPANT_LIMIT("DiscBuiltinPropertyListCountLimit", propertyListCountLimit, false),
};
// clang-format on

#undef DISC_PARTICIPANT_LIMIT

/* A whole number of the limit's kind (base 0), nothing after it. */
bool readParticipantLimit(const char *text, const ParticipantPoolLimit &limit, void *field)
{
    // The end pointer lets the check below refuse trailing text: for "12abc" it stops at 'a',
    // which is not the NUL, so the value is rejected instead of being taken as 12.
    const char *end = nullptr;
    bool ok = false;
    if (limit.isUnsigned) {
        uint32_t value = 0;
        ok = ORXOsapiUtility_strtoulWithBase(text, &end, &value, 0) && end != nullptr && *end == '\0';
        // The value is stored whether or not the text was accepted, so after a false result the
        // field holds nothing of use; setupPoolProperty clears it again. The copy goes through
        // memcpy because the field is known just as an untyped address.
        memcpy(field, &value, sizeof(value));
    } else {
        int32_t value = 0;
        ok = ORXOsapiUtility_strtolWithBase(text, &end, &value, 0, 0) && end != nullptr && *end == '\0';
        memcpy(field, &value, sizeof(value));
    }
    return ok;
}

/* A pool with the growth given, not zeroed, no internal mutex. */
bool makeParticipantPool(struct VRAKFastBufferPool **pool, int32_t bufferSize, int32_t alignment,
                         const struct VRAKFastBufferPoolGrowthProperty *growth, const char *typeName, uint32_t flags,
                         const char *method, const char *failure)
{
    // Starts from the library's defaults and replaces the growth alone, so the other pool
    // properties keep their default values for the pools made here.
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = *growth;
    *pool = VRAKFastBufferPool_newWithParams(bufferSize, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                             typeName, flags);
    // The log line carries the caller's method name and text, so that it names the public
    // initializer and the pool that failed rather than this helper. On failure *pool is null,
    // which the deleting helper accepts.
    if (*pool == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", failure);
        return false;
    }
    return true;
}

/* The growth of a pool whose readers take buffers without growing it (the
 * names' and the tokens' readers): a bounded pool has all of its buffers
 * from the start, so every sample the limits allow holds its own at once
 * (receive threads read announcements side by side). */
struct VRAKFastBufferPoolGrowthProperty takenWithoutGrowth(struct VRAKFastBufferPoolGrowthProperty growth)
{
    // With initial 4 and maximal 32 the pool starts with 32 buffers. A maximal of zero or below is
    // not taken as a bound, and the growth is then returned as it was given.
    if (growth.maximal > 0) {
        growth.initial = growth.maximal;
    }
    return growth;
}

// Deletes a pool and clears the caller's pointer, so finalizing twice, or finalizing a set where
// some pools were never made, does nothing for the null entries. This relies on the pointers being
// null before the set is first initialized.
void deleteParticipantPool(struct VRAKFastBufferPool **pool)
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

/* The buffer back to its pool (when both exist); the pointer cleared. */
void returnParticipantBuffer(struct VRAKFastBufferPool *pool, void **buffer)
{
    // Without a pool the pointer is left as it is: nothing is freed and nothing is cleared. After
    // a return the pointer is null, so a second call cannot give the same buffer back twice.
    if (pool != nullptr && *buffer != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, *buffer);
        *buffer = nullptr;
    }
}

/* The partition: the destination must hold the source's bytes, the final
 * NUL included (length counts it). */
bool copyParticipantPartition(struct PRESSequenceString *dst, const struct PRESSequenceString *src)
{
    // Too small a destination is refused before anything is written, and without a log line of its
    // own; the copySample functions log the failure of the common fields.
    if (dst->maximum < src->length) {
        return false;
    }
    // An empty source needs no buffer on either side, so this test comes before the null checks.
    // The old bytes stay in the destination's buffer and the zero length alone marks it empty.
    if (src->length == 0) {
        dst->length = 0;
        return true;
    }
    // Both lengths are plausible here but a buffer is absent, so memcpy must not run. The logged
    // method name is written out because this helper serves the common copy.
    if (dst->buffer == nullptr || src->buffer == nullptr) {
        DISCBuiltin_paramError("DISCBuiltinTopicParticipantCommonDataPlugin_copy", ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                               "%s", "Partition qos policy.");
        return false;
    }
    memcpy(dst->buffer, src->buffer, src->length);
    dst->length = src->length;
    return true;
}

// Copies the user data bytes into the buffer the destination already owns; nothing is allocated
// and the destination's maximum is not changed. It follows the partition copy, except that a
// shortage of room is logged with both sizes.
bool copyParticipantUserData(struct PRESSequenceOctet *dst, const struct PRESSequenceOctet *src, const char *method)
{
    // With a maximum of 256 and a source length of 300 the copy is refused and the destination
    // keeps its former length and bytes.
    if (dst->maximum < src->length) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                               "User data. The maximum sequence size (%u) is smaller than the length to be copied "
                               "(%u).",
                               dst->maximum, src->length);
        return false;
    }
    // Handled before the null checks, since an empty sequence may well have no buffer at all.
    if (src->length == 0) {
        dst->length = 0;
        return true;
    }
    if (dst->buffer == nullptr || src->buffer == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "User data.");
        return false;
    }
    memcpy(dst->buffer, src->buffer, src->length);
    dst->length = src->length;
    return true;
}

/* The identity token's class id only, into the destination's buffer. */
bool copyParticipantIdentityClassId(struct DISCBuiltinDataHolder *dst, const struct DISCBuiltinDataHolder *src,
                                    const char *method)
{
    // A class id absent on either side is no error: the function reports success and leaves the
    // destination as it was.
    if (dst->classId == nullptr || src->classId == nullptr) {
        return true;
    }
    const size_t length = strlen(src->classId);
    // The longest class id accepted is one character shorter than the buffer size, which leaves
    // room for the NUL. The destination's buffer is taken to have
    // DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE bytes; its real size cannot be checked here.
    if (length > DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE - 1) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "identity token.");
        return false;
    }
    // One byte more than strlen, so that the terminating NUL travels with the text.
    memcpy(dst->classId, src->classId, length + 1);
    return true;
}

// Common guard of the copies, which dereference both parameters without further checks. When it is
// false the copies return 0 and copyProtocolAndVendor does nothing; neither logs at that point.
bool bothHaveParameters(const struct DISCBuiltinTopicParticipantData *dst,
                        const struct DISCBuiltinTopicParticipantData *src)
{
    return dst != nullptr && src != nullptr && dst->parameter != nullptr && src->parameter != nullptr;
}

/* Sign of a 32-bit difference taken in 64 bits. */
int32_t participantSign(int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// A null string is replaced by a literal, so strcmp never receives a null pointer and two null
// strings compare equal. The result is cut down to -1, 0 or 1, since strcmp promises no more than
// a sign.
int32_t compareParticipantStrings(const char *a, const char *b)
{
    return participantSign(strcmp(a != nullptr ? a : "", b != nullptr ? b : ""));
}

// Orders by length first and by content second: three bytes of 0xFF sort before four bytes of
// 0x00. This gives a stable order, not an alphabetical one.
int32_t compareParticipantBytes(uint32_t lengthA, const void *a, uint32_t lengthB, const void *b)
{
    if (lengthA != lengthB) {
        // Widened before subtracting: in 32 unsigned bits 1 - 2 would be 4294967295 and look
        // positive, while in 64 signed bits it is -1.
        return participantSign((int64_t)lengthA - (int64_t)lengthB);
    }
    // Two empty sequences are equal even if one has a buffer and the other has none, so the
    // pointers are not looked at before this.
    if (lengthA == 0) {
        return 0;
    }
    // The lengths are equal and not zero, but a buffer is absent. The side without one sorts
    // first, and two absent buffers count as equal, so memcmp is never given a null pointer.
    if (a == nullptr || b == nullptr) {
        return participantSign((int64_t)(a != nullptr) - (int64_t)(b != nullptr));
    }
    return participantSign(memcmp(a, b, lengthA));
}

// Whole seconds decide and the fraction breaks a tie: 1 s with fraction 0 is greater than 0 s with
// fraction 0xFFFFFFFF. The fractions are widened so that their difference cannot wrap.
int32_t compareParticipantDurations(const struct ORXNtpTime &a, const struct ORXNtpTime &b)
{
    const int32_t c = participantSign(a.sec - b.sec);
    return c != 0 ? c : participantSign((int64_t)a.frac - (int64_t)b.frac);
}

/* A mask counts only when one of the two has bit 31 set. */
int32_t compareParticipantSecurityMask(uint32_t a, uint32_t b)
{
    // Masks 0x1 and 0x2 therefore compare equal, since bit 31 is clear in both. Once one side has
    // it, the whole values are compared below, low bits included.
    if (((a | b) & 0x80000000u) == 0) {
        return 0;
    }
    // Read as signed numbers, so a mask with bit 31 set is negative and sorts before one without
    // it: 0x80000001 against 0x1 gives -1. Equality is not affected by the signed reading, just
    // the order.
    return participantSign((int64_t)(int32_t)a - (int64_t)(int32_t)b);
}

// Compares the class ids, then the string properties, then the binary properties; the first
// difference decides. Properties are paired by position, so the same properties in another order
// count as different.
int32_t compareParticipantDataHolders(const struct DISCBuiltinDataHolder &a, const struct DISCBuiltinDataHolder &b)
{
    int32_t c = compareParticipantStrings(a.classId, b.classId);
    if (c != 0) {
        return c;
    }
    // The counts are compared first. A difference makes c non-zero and keeps the loop from
    // running, which is why a's length is also a valid bound for b's buffer inside it.
    c = participantSign((int64_t)a.properties.length - (int64_t)b.properties.length);
    for (uint32_t i = 0; c == 0 && i < a.properties.length && a.properties.contiguous_buffer != nullptr &&
                         b.properties.contiguous_buffer != nullptr;
         ++i) {
        const struct DISCBuiltinProperty &pa = a.properties.contiguous_buffer[i];
        const struct DISCBuiltinProperty &pb = b.properties.contiguous_buffer[i];
        c = compareParticipantStrings(pa.name, pb.name);
        // The value is looked at only when the names match, so that a difference in the name is
        // not overwritten.
        c = c != 0 ? c : compareParticipantStrings(pa.value, pb.value);
    }
    if (c != 0) {
        return c;
    }
    // Same scheme as for the string properties: unequal counts end it here, and the loop below
    // indexes both buffers with one bound.
    c = participantSign((int64_t)a.binaryProperties.length - (int64_t)b.binaryProperties.length);
    for (uint32_t i = 0; c == 0 && i < a.binaryProperties.length && a.binaryProperties.contiguous_buffer != nullptr &&
                         b.binaryProperties.contiguous_buffer != nullptr;
         ++i) {
        const struct DISCBuiltinBinaryProperty &pa = a.binaryProperties.contiguous_buffer[i];
        const struct DISCBuiltinBinaryProperty &pb = b.binaryProperties.contiguous_buffer[i];
        c = compareParticipantStrings(pa.name, pb.name);
        // The binary values compare by length before content, so a shorter value sorts first
        // whatever its bytes are.
        c = c != 0 ? c
                   : compareParticipantBytes(pa.value.length, pa.value.contiguous_buffer, pb.value.length,
                                             pb.value.contiguous_buffer);
    }
    return c;
}

// The locator library's result is reduced to -1, 0 or 1, as the compare steps return their result
// unchanged to the caller. The two lists are passed with their own counts, and entries past the
// count are not handed over.
int32_t compareParticipantUnicast(const struct DISCParticipantUnicastLocatorList &a,
                                  const struct DISCParticipantUnicastLocatorList &b)
{
    return participantSign(ORXNetioLocator_arrayCompare((int32_t)a.count, a.locators, (int32_t)b.count, b.locators));
}

int32_t compareParticipantMulticast(const struct DISCParticipantMulticastLocatorList &a,
                                    const struct DISCParticipantMulticastLocatorList &b)
{
    return participantSign(ORXNetioLocator_arrayCompare((int32_t)a.count, a.locators, (int32_t)b.count, b.locators));
}

/* Each step yields one result; the first non-zero one wins. */
#define DISC_PARTICIPANT_COMPARE_STEP(EXPR)                                                                            \
    do {                                                                                                               \
        const int32_t stepResult = (EXPR);                                                                             \
        if (stepResult != 0) {                                                                                         \
            return stepResult;                                                                                         \
        }                                                                                                              \
    } while (0)

// Bit 31 of builtinEndpointQos, masked out of both sides by the config comparison: 0x80000003 and
// 0x00000003 are equal there.
constexpr uint32_t kParticipantQosReceived = 0x80000000u;

// First of the three groups of compareParticipantData. A field added to copyConfigOnly belongs
// here too, or two records that differ in it alone would compare equal.
int32_t compareParticipantConfig(const struct PRESParticipantParameter &a, const struct PRESParticipantParameter &b,
                                 bool withLocators)
{
    DISC_PARTICIPANT_COMPARE_STEP(participantSign(PRESEntityNameQosPolicy_compare(&a.entityName, &b.entityName)));
    // The larger of the two property counts, 5 for lists of 3 and 5, so that the bound handed to
    // the comparison does not stop at the end of the shorter list.
    const uint32_t n =
        a.property.value.length > b.property.value.length ? a.property.value.length : b.property.value.length;
    DISC_PARTICIPANT_COMPARE_STEP(
        participantSign(PRESSequenceProperty_compare(&a.property.value, &b.property.value, n)));
    // The flag leaves out the default unicast list alone; the default multicast list just below is
    // compared in both modes.
    if (withLocators) {
        DISC_PARTICIPANT_COMPARE_STEP(compareParticipantUnicast(a.defaultUnicastLocators, b.defaultUnicastLocators));
    }
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantMulticast(a.defaultMulticastLocators, b.defaultMulticastLocators));
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.builtinEndpointMask - (int64_t)b.builtinEndpointMask));
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.builtinEndpointExMask - (int64_t)b.builtinEndpointExMask));
    /* Without the reader's "received" bit, which is not sent: a record
     * read, written and read again compares equal. */
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)(a.builtinEndpointQos & ~kParticipantQosReceived) -
                                                  (int64_t)(b.builtinEndpointQos & ~kParticipantQosReceived)));
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantDurations(a.reachabilityLeaseDuration, b.reachabilityLeaseDuration));
    return compareParticipantBytes(a.userData.length, a.userData.buffer, b.userData.length, b.userData.buffer);
}

// Compares what the bootstrap copy carries, and beyond that the full identity and permissions
// tokens, of which the copy takes just the identity class id. A copy can thus differ from its
// source here when the source holds token properties.
int32_t compareParticipantBootstrap(const struct PRESParticipantParameter &a, const struct PRESParticipantParameter &b)
{
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.domainId - (int64_t)b.domainId));
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantStrings(a.domainTag, b.domainTag));
    // The version is compared as raw bytes in storage order. Zero means the same version; the sign
    // gives a repeatable order but does not tell which version is newer.
    DISC_PARTICIPANT_COMPARE_STEP(
        participantSign(memcmp(&a.productVersion, &b.productVersion, sizeof(a.productVersion))));
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantDurations(a.leaseDuration, b.leaseDuration));
    // The entry counts are turned into byte counts, so the entries are compared as raw memory and
    // a list with fewer entries sorts first.
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantBytes(
        a.transportInfo.length * (uint32_t)sizeof(struct PRESTransportInfo), a.transportInfo.items,
        b.transportInfo.length * (uint32_t)sizeof(struct PRESTransportInfo), b.transportInfo.items));
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.serviceQosPolicy.kind - (int64_t)b.serviceQosPolicy.kind));
    // Both security masks go through the bit 31 rule, so differences between two masks that lack
    // that bit do not show up in the result.
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantSecurityMask(a.securityProtectionInfo.bitmask, b.securityProtectionInfo.bitmask));
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantSecurityMask(a.securityProtectionInfo.pluginBitmask, b.securityProtectionInfo.pluginBitmask));
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantDataHolders(a.securityTokens.identityToken, b.securityTokens.identityToken));
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantDataHolders(a.securityTokens.permissionsToken, b.securityTokens.permissionsToken));
    return participantSign(
        PRESParticipantSecurityAlgorithmInfo_compare(&a.securityAlgorithmInfo, &b.securityAlgorithmInfo));
}

// Last of the three groups. The lastSn that the common copy carries is not compared, so two
// announcements that differ just in that number are equal.
int32_t compareParticipantCommon(const struct PRESParticipantParameter &a, const struct PRESParticipantParameter &b,
                                 bool withLocators)
{
    if (withLocators) {
        DISC_PARTICIPANT_COMPARE_STEP(
            compareParticipantUnicast(a.metatrafficUnicastLocators, b.metatrafficUnicastLocators));
    }
    // Compared whether or not withLocators is set; the flag concerns the unicast lists.
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantMulticast(a.metatrafficMulticastLocators, b.metatrafficMulticastLocators));
    DISC_PARTICIPANT_COMPARE_STEP(
        compareParticipantBytes(a.partition.length, a.partition.buffer, b.partition.length, b.partition.buffer));
    return participantSign((int64_t)a.vendorBuiltinEndpointMask - (int64_t)b.vendorBuiltinEndpointMask);
}

// Runs the comparison over the parameters of two samples and returns -1, 0 or 1. The samples' keys
// take no part, so records with different keys but the same parameter contents compare equal.
int32_t compareParticipantData(const struct DISCBuiltinTopicParticipantData *sa,
                               const struct DISCBuiltinTopicParticipantData *sb, bool withLocators)
{
    const bool hasA = sa != nullptr && sa->parameter != nullptr;
    const bool hasB = sb != nullptr && sb->parameter != nullptr;
    // Null samples and samples without a parameter are treated alike: two of them are equal, and
    // one of them sorts before a sample that has a parameter (0 - 1 is -1).
    if (!hasA || !hasB) {
        return (int32_t)hasA - (int32_t)hasB;
    }
    const struct PRESParticipantParameter &a = *sa->parameter;
    const struct PRESParticipantParameter &b = *sb->parameter;
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.domainId - (int64_t)b.domainId));
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.protocolVersion - (int64_t)b.protocolVersion));
    DISC_PARTICIPANT_COMPARE_STEP(participantSign((int64_t)a.vendorId - (int64_t)b.vendorId));
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantConfig(a, b, withLocators));
    DISC_PARTICIPANT_COMPARE_STEP(compareParticipantBootstrap(a, b));
    return compareParticipantCommon(a, b, withLocators);
}

#undef DISC_PARTICIPANT_COMPARE_STEP

/* The size bounds count in 64 bits and saturate at the end. */
struct ParticipantSizeTerms {
    uint64_t P, L, T, I, J, N, S, U;
};

// A negative limit counts as 0. Cast directly, -1 would become the largest 64-bit number and spoil
// the sums. The int64_t argument takes both the signed limits and the unsigned token lengths
// without loss.
uint64_t participantLimit(int64_t value) { return value > 0 ? (uint64_t)value : 0u; }

ParticipantSizeTerms participantSizeTerms(const struct DISCBuiltinTopicParticipantDataPool *pools)
{
    return {participantLimit(pools->maximumPartitions),
            participantLimit(pools->partitionMaximumLength),
            participantLimit(pools->transportInfoListMaximumLength),
            participantLimit(pools->identityTokenLength),
            participantLimit(pools->permissionsTokenLength),
            participantLimit(pools->propertyListMaximumLength),
            participantLimit(pools->propertyStringMaximumLength),
            participantLimit(pools->userDataMaximumLength)};
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint64_t up4(uint64_t x) { return (x + 3u) & ~(uint64_t)3u; }

// Rounds down to a multiple of 4: 7 becomes 4. The size formulas mostly use it with the 3 already
// added in, so down4(v + 123) is the same as up4(v + 120).
uint64_t down4(uint64_t x) { return x & ~(uint64_t)3u; }

/* 16 parameters of 28 bytes (a locator), each header on a multiple of 4. */
uint64_t participantUnicastLocators(uint64_t v)
{
    // Padding can arise in the first round alone, as 28 is itself a multiple of 4. From v = 1 the
    // first round gives 32 and the other 15 add 420, which makes 452.
    for (int i = 0; i < 16; ++i) {
        v = up4(v) + 28u;
    }
    return v;
}

/* The same where v is already a multiple of 4. */
uint64_t participantUnicastLocatorsAligned(uint64_t v) { return v + 16u * 28u; }

/* The start s and the encapsulation bytes E; the result is v + E - s. */
uint32_t participantSizeResult(uint64_t v, int32_t includeEncapsulation, uint32_t alignment)
{
    // The callers start v at 0 when the encapsulation is included and at the current alignment
    // when it is not, and the two branches undo that difference. A new size function has to start
    // v the same way.
    uint64_t result = v;
    if (includeEncapsulation) {
        // Rounds the start up to an even position, adds 4 bytes, and takes the start off again.
        // With alignment 3 that is 4 + 4 - 3 = 5 bytes on top of v.
        result += (((uint64_t)alignment + 1u) & ~(uint64_t)1u) + 4u - alignment;
    } else {
        // v began at the alignment and has grown since, so this cannot go below zero. It turns an
        // end position into a byte count: 104 reached from alignment 4 is 100 bytes.
        result -= alignment;
    }
    // Clamps to the largest 32-bit value. Plain truncation would turn a huge bound into a small
    // one, and a buffer sized by it would be too short.
    return result > UINT32_MAX ? UINT32_MAX : (uint32_t)result;
}

/* The participant GUID parameter id. */
const uint32_t kParticipantGuidPid = 0x0050u;

/* Without header information the key is zero. */
int32_t participantKeyDefaults(void *sample, void *userDataWord)
{
    (void)userDataWord;
    // Touches the key and nothing else; the sample's parameter pointer stays as the caller left
    // it.
    memset(&((struct DISCBuiltinTopicParticipantData *)sample)->key, 0, sizeof(struct MIGRtpsGuid));
    return 1;
}

// Called by the parameter sequence reader for a parameter of the key list. It sets *accepted to 1
// and returns 1 when it has stored the GUID; otherwise both are 0.
int32_t participantKeyListParameter(void *userData, int32_t *accepted, void *sample, struct ORXCdrStream *stream,
                                    uint32_t parameterId, uint32_t length, int32_t deserializeEncapsulation,
                                    int32_t deserializeSample, void *endpointPluginQos)
{
    (void)userData;
    (void)deserializeEncapsulation;
    (void)deserializeSample;
    (void)endpointPluginQos;
    *accepted = 0;
    const bool isGuid = zeph::disc::detail::listParameterId(parameterId) == kParticipantGuidPid;
    // Two separate conditions: the parameter must declare at least 16 bytes, and the stream must
    // still hold 16. Either one alone could let the loop below read past the data. An unrelated id
    // ends here too, but without a log line.
    if (!isGuid || length < 16 || !zeph::disc::detail::fits(stream, 16)) {
        if (isGuid) {
            DISCBuiltin_paramError("DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyParameterValue",
                                   ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Participant guid.");
        }
        return 0;
    }
    const uint8_t *p = (const uint8_t *)stream->cursor;
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        // The GUID is read most significant byte first whatever the stream's or the machine's byte
        // order: 01 02 03 04 gives 0x01020304. The casts come before the shifts because a byte of
        // 0x80 or more shifted by 24 would not fit a signed int.
        words[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
                   (uint32_t)p[4 * i + 3];
    }
    struct MIGRtpsGuid *key = &((struct DISCBuiltinTopicParticipantData *)sample)->key;
    key->hostId = words[0];
    key->appId = words[1];
    key->instanceId = words[2];
    key->objectId = words[3];
    // Moves by the 16 bytes read, not by the declared length, which may be larger.
    stream->cursor += 16;
    *accepted = 1;
    return 1;
}

} // namespace

namespace zeph::disc::detail {

// Copies a locator list into an array inside the destination parameter. The caller passes that
// array's capacity as max, and the function has no other way to know it.
bool copyParticipantLocators(uint32_t *dstCount, struct ORXNetioLocator *dst, uint32_t srcCount,
                             const struct ORXNetioLocator *src, uint32_t max)
{
    // Checked before the count or an entry is written, so a list that is too long leaves the
    // destination list as it was.
    if (srcCount > max) {
        return false;
    }
    *dstCount = srcCount;
    /* Discovery locators carry no host name: the destination takes none,
     * so it never shares the source's heap string. */
    for (uint32_t i = 0; i < srcCount; ++i) {
        // The assignment copies the hostname pointer along with the rest, which is why the next
        // line has to clear it for each entry. Entries beyond the source's count keep their old
        // contents and are covered by the count alone.
        dst[i] = src[i];
        dst[i].hostname = nullptr;
    }
    return true;
}

} // namespace zeph::disc::detail

/* ---- Pool set ---------------------------------------------------------------- */

int32_t
DISCBuiltinTopicParticipantDataPool_setupPoolProperty(struct DISCBuiltinTopicParticipantDataPool *pools,
                                                      const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT
{
    // All limits are cleared before the first one is parsed, so an attribute that is absent means
    // 0, and a failure part way leaves the later limits at 0 rather than undefined.
    for (const ParticipantPoolLimit &limit : kParticipantPoolLimits) {
        memset((char *)pools + limit.offset, 0, sizeof(int32_t));
    }
    // Not part of the table, as it is derived from two limits and not read from an attribute. It
    // stays 0 when no property list is configured.
    pools->propertyListMaximumSerializedLength = 0;
    for (const ParticipantPoolLimit &limit : kParticipantPoolLimits) {
        // A null attribute list is allowed and leaves all the limits at 0.
        const char *text = attributes != nullptr
                               ? PRESTypePluginAttributeListHelper_getPropertyValue(attributes, limit.property)
                               : nullptr;
        // An absent attribute keeps the 0 set above; one that cannot be parsed clears its field,
        // is logged and ends the setup with 0. Limits parsed earlier in the loop keep their
        // values.
        if (text != nullptr && !readParticipantLimit(text, limit, (char *)pools + limit.offset)) {
            memset((char *)pools + limit.offset, 0, sizeof(int32_t));
            DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "invalid value '%s' for property '%s'.",
                                   text, limit.property);
            return 0;
        }
        // Placed outside the parsing test, so the length is also derived when the string limit has
        // no attribute and counts as 0. The list limit is known by now because its row comes
        // earlier.
        if (limit.offset == offsetof(struct DISCBuiltinTopicParticipantDataPool, propertyStringMaximumLength) &&
            pools->propertyListMaximumLength > 0) {
            // For 32 properties and 1024 bytes of strings this is 16 * 32 + 1024 + 4 = 1540. The
            // sum is taken in 64 bits, since a large list limit would overflow 32.
            const int64_t n =
                16 * (int64_t)pools->propertyListMaximumLength + (int64_t)pools->propertyStringMaximumLength + 4;
            // Held within the range of int32_t: a list limit of 200000000 gives more than 3.2
            // billion and becomes INT32_MAX, while a list of 1 with a string limit of -100 gives
            // -80 and becomes 0.
            pools->propertyListMaximumSerializedLength = n > INT32_MAX ? INT32_MAX : (n < 0 ? 0 : (int32_t)n);
        }
    }
    return 1;
}

// Makes the pools that both kinds of announcement need. It either leaves both in place or, on
// failure, neither. The limits must have been set by setupPoolProperty before, because they decide
// which pools exist.
int32_t DISCBuiltinTopicParticipantDataPool_initializeCommonPools(struct DISCBuiltinTopicParticipantDataPool *pools,
                                                                  const struct VRAKFastBufferPoolGrowthProperty *growth)
    ORX_NOEXCEPT
{
    if (!makeParticipantPool(&pools->parameterPool, (int32_t)sizeof(struct PRESParticipantParameter), 8, growth,
                             "struct PRESParticipantParameter", 0, __func__, "PRESParticipantParameter buffer pool.")) {
        return 0;
    }
    // The partition pool is optional: with a limit of zero or below its pointer stays null, which
    // the returning and deleting helpers accept.
    if (pools->partitionMaximumLength > 0 &&
        !makeParticipantPool(&pools->partitionPool, pools->partitionMaximumLength, 1, growth, "ORX_CDR_CHAR_ALIGN", 1,
                             __func__, "Partition buffer pool.")) {
        // The parameter pool made a moment ago is taken down again, so the caller finds nothing
        // left of this group.
        deleteParticipantPool(&pools->parameterPool);
        return 0;
    }
    return 1;
}

// Makes the pools for the domain tag, the transport info and the two security tokens. On failure
// the pools already made stay in the set; the finalize functions delete whichever ones exist.
int32_t DISCBuiltinTopicParticipantDataPool_initializeBootstrapPoolsOnly(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT
{
    if (!makeParticipantPool(&pools->domainTagPool, DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE, 8, growth,
                             "ORX_CDR_CHAR_ALIGN", 1, __func__, "Domain tag buffer pool.")) {
        return 0;
    }
    /* 8 bytes per entry; a limit whose product leaves 32 bits is refused. */
    const int64_t transportBytes = 8 * (int64_t)pools->transportInfoListMaximumLength;
    // A limit of 300000000 gives 2400000000 bytes, more than the int32_t buffer size taken by the
    // pool can hold. The test has to come before the narrowing cast below.
    if (transportBytes > INT32_MAX) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Transport info list buffer pool.");
        return 0;
    }
    // A transport info limit of zero or below makes no pool and is not an error.
    if (transportBytes > 0 &&
        !makeParticipantPool(&pools->transportInfoPool, (int32_t)transportBytes, 4, growth, "ORX_CDR_LONG_ALIGN", 1,
                             __func__, "Transport info list buffer pool.")) {
        return 0;
    }
    // Applies to the token pools alone; the domain tag and transport info pools above use the
    // growth as given.
    const struct VRAKFastBufferPoolGrowthProperty tokens = takenWithoutGrowth(*growth);
    // The token length acts here as a switch: the buffer size is a fixed constant, and the
    // configured number itself enters the maximum size calculations. The field is unsigned, so the
    // test is for non-zero.
    if (pools->identityTokenLength != 0 &&
        !makeParticipantPool(&pools->identityTokenPool, DISC_BUILTIN_PARTICIPANT_TOKEN_BUFFER_SIZE, 8, &tokens,
                             "DISCBuiltinDataHolder", 1, __func__, "Identity token buffer pool.")) {
        return 0;
    }
    if (pools->permissionsTokenLength != 0 &&
        !makeParticipantPool(&pools->permissionsTokenPool, DISC_BUILTIN_PARTICIPANT_TOKEN_BUFFER_SIZE, 8, &tokens,
                             "DISCBuiltinDataHolder", 1, __func__, "Permission token buffer pool.")) {
        return 0;
    }
    return 1;
}

// Makes the pools for user data, names and properties. The name pool is created in every case; the
// other two depend on their limits. A failure leaves the earlier pools in the set, as in the
// bootstrap group.
int32_t DISCBuiltinTopicParticipantDataPool_initializeConfigPoolsOnly(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT
{
    if (pools->userDataMaximumLength > 0 &&
        !makeParticipantPool(&pools->userDataPool, pools->userDataMaximumLength, 1, growth, "ORX_CDR_OCTET_ALIGN", 1,
                             __func__, "User data buffer pool.")) {
        return 0;
    }
    /* A sample holds a name and a role name: twice the buffers of the other
     * pools, taken without growth. */
    struct VRAKFastBufferPoolGrowthProperty names = *growth;
    // With initial 16 and maximal 64 the names get 32 and 128, and takenWithoutGrowth then raises
    // the initial count to 128.
    names.initial = growth->initial > 0 && growth->initial <= INT32_MAX / 2 ? 2 * growth->initial : growth->initial;
    // Values above INT32_MAX / 2 are left undoubled because doubling them would overflow; zero and
    // negative values are passed on unchanged.
    names.maximal = growth->maximal > 0 && growth->maximal <= INT32_MAX / 2 ? 2 * growth->maximal : growth->maximal;
    names = takenWithoutGrowth(names);
    if (!makeParticipantPool(&pools->participantNamePool, DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE, 1, &names,
                             "ORX_CDR_CHAR_ALIGN", 1, __func__, "Participant name buffer pool.")) {
        return 0;
    }
    if (pools->propertyListMaximumLength > 0) {
        // A negative string limit becomes 0 before the unsigned cast; -1 would otherwise ask for
        // 4294967295 bytes of strings.
        const uint32_t strings =
            pools->propertyStringMaximumLength > 0 ? (uint32_t)pools->propertyStringMaximumLength : 0u;
        // Created by the PRES helper instead of makeParticipantPool, as it takes the number of
        // properties and the string room separately. It is still an ordinary pool pointer in the
        // set and is deleted like the others.
        pools->propertyPool = PRESParticipant_createSequencePropertyBufferPool(
            (uint32_t)pools->propertyListMaximumLength, strings, growth);
        if (pools->propertyPool == nullptr) {
            DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Property list buffer pool.");
            return 0;
        }
    }
    return 1;
}

// Runs the three groups in turn and stops at the first failure, adding a log line that names the
// group to the one that named the pool. Groups finished before the failure are not undone here;
// finalizeAllPools works on such a partly made set.
int32_t DISCBuiltinTopicParticipantDataPool_initializeAllPools(struct DISCBuiltinTopicParticipantDataPool *pools,
                                                               const struct VRAKFastBufferPoolGrowthProperty *growth)
    ORX_NOEXCEPT
{
    if (!DISCBuiltinTopicParticipantDataPool_initializeCommonPools(pools, growth)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Common data pools.");
        return 0;
    }
    if (!DISCBuiltinTopicParticipantDataPool_initializeBootstrapPoolsOnly(pools, growth)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Bootstrap data pools.");
        return 0;
    }
    if (!DISCBuiltinTopicParticipantDataPool_initializeConfigPoolsOnly(pools, growth)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Config data pools.");
        return 0;
    }
    return 1;
}

// Separate from finalizeAllPools so that the bootstrap pools can be taken down on their own. The
// cleared pointers mean that a later finalizeAllPools skips them.
void DISCBuiltinTopicParticipantDataPool_finalizeBootstrapPools(struct DISCBuiltinTopicParticipantDataPool *pools)
    ORX_NOEXCEPT
{
    deleteParticipantPool(&pools->domainTagPool);
    deleteParticipantPool(&pools->transportInfoPool);
    deleteParticipantPool(&pools->identityTokenPool);
    deleteParticipantPool(&pools->permissionsTokenPool);
}

// Accepts a set in which some pools were never made, and a repeated call has nothing left to do. A
// pool added to one of the initializers has to be added here or in finalizeBootstrapPools, or it
// is never deleted.
void DISCBuiltinTopicParticipantDataPool_finalizeAllPools(struct DISCBuiltinTopicParticipantDataPool *pools)
    ORX_NOEXCEPT
{
    deleteParticipantPool(&pools->parameterPool);
    deleteParticipantPool(&pools->partitionPool);
    DISCBuiltinTopicParticipantDataPool_finalizeBootstrapPools(pools);
    deleteParticipantPool(&pools->userDataPool);
    deleteParticipantPool(&pools->participantNamePool);
    deleteParticipantPool(&pools->propertyPool);
}

struct PRESParticipantParameter *
DISCBuiltinTopicParticipantDataPool_getParameter(struct DISCBuiltinTopicParticipantDataPool *pools) ORX_NOEXCEPT
{
    // A set without a parameter pool and a pool with no buffer to give end the same way, with a
    // log line and a null result that the caller must check.
    void *buffer = pools->parameterPool != nullptr ? VRAKFastBufferPool_getBuffer(pools->parameterPool) : nullptr;
    if (buffer == nullptr) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "ParticipantParameter buffer.");
        return nullptr;
    }
    /* Zeroed, so that a parameter a reader filled only in part goes back
     * whole. */
    memset(buffer, 0, sizeof(struct PRESParticipantParameter));
    return (struct PRESParticipantParameter *)buffer;
}

// Gives back the buffers hanging from the parameter but not the parameter itself. Pointers that
// are null are skipped by the helper, so it also serves a parameter filled just in part.
void zeph::disc::detail::returnParticipantParameterBuffers(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                                           struct PRESParticipantParameter *parameter)
{
    returnParticipantBuffer(pools->domainTagPool, (void **)&parameter->domainTag);
    // Maximum and length are reset even if there is no pool, so the sequence never claims entries
    // it no longer has. The same is done for the user data and the partition.
    parameter->transportInfo.maximum = 0;
    parameter->transportInfo.length = 0;
    returnParticipantBuffer(pools->transportInfoPool, (void **)&parameter->transportInfo.items);
    parameter->userData.maximum = 0;
    parameter->userData.length = 0;
    returnParticipantBuffer(pools->userDataPool, (void **)&parameter->userData.buffer);
    // The property buffer goes back through its own function, which takes the whole sequence. The
    // maximum is then zeroed, so a later copyConfigOnly into this parameter refuses a non-empty
    // list instead of writing to a buffer that is gone.
    if (pools->propertyPool != nullptr) {
        PRESParticipant_returnPropertyQosBuffer(pools->propertyPool, &parameter->property.value);
        parameter->property.value.maximum = 0;
    }
    parameter->partition.maximum = 0;
    parameter->partition.length = 0;
    returnParticipantBuffer(pools->partitionPool, (void **)&parameter->partition.buffer);
    // Name and role name come from the same pool, which is why that pool is made with twice the
    // buffers.
    returnParticipantBuffer(pools->participantNamePool, (void **)&parameter->entityName.name);
    returnParticipantBuffer(pools->participantNamePool, (void **)&parameter->entityName.roleName);
    /* A token read while its pool was absent sits on the heap; the delete
     * tells the two apart by the buffer's allocation kind. */
    (void)DISCBuiltin_deleteDataHolder(pools->identityTokenPool, &parameter->securityTokens.identityToken);
    (void)DISCBuiltin_deleteDataHolder(pools->permissionsTokenPool, &parameter->securityTokens.permissionsToken);
}

namespace {

/* After a parameter went back (serialized as its return): the pools that
 * grow with the remote participants give their wholly free blocks back once
 * their free buffers doubled or their use halved since the last trim,
 * keeping their initial buffers, so that a burst of participants that came
 * and went is not kept. The name and token pools are made whole at once and
 * taken without growth, so they are left as they are. */
void trimGrowingPools(const struct DISCBuiltinTopicParticipantDataPool *pools)
{
    struct VRAKFastBufferPool *const growing[] = {pools->parameterPool, pools->userDataPool,  pools->propertyPool,
                                                  pools->partitionPool, pools->domainTagPool, pools->transportInfoPool};
    for (struct VRAKFastBufferPool *pool : growing) {
        (void)VRAKFastBufferPool_trimExcessAfterRemoval(pool);
    }
}

} // namespace

// Counterpart of getParameter. After the call the parameter belongs to the pool again and must not
// be used.
void DISCBuiltinTopicParticipantDataPool_returnParameter(struct DISCBuiltinTopicParticipantDataPool *pools,
                                                         struct PRESParticipantParameter *parameter) ORX_NOEXCEPT
{
    if (parameter == nullptr) {
        return;
    }
    // Has to come first: the pointers to the inner buffers are stored in the parameter, so they
    // must be given back before the parameter itself is.
    zeph::disc::detail::returnParticipantParameterBuffers(pools, parameter);
    if (pools->parameterPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pools->parameterPool, parameter);
    }
    // Comes last, so that the buffers just returned already count as free when the pools decide
    // whether to shrink.
    trimGrowingPools(pools);
}

/* ---- Samples ------------------------------------------------------------------ */

struct DISCBuiltinTopicParticipantData *DISCBuiltinTopicParticipantDataPluginSupport_createData(void) ORX_NOEXCEPT
{
    // The sample comes zeroed, so its parameter is null until initializeDataEx allocates one or
    // the caller sets one. A failed allocation gives null and no log line.
    struct DISCBuiltinTopicParticipantData *sample = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&sample, struct DISCBuiltinTopicParticipantData)) {
        return nullptr;
    }
    memset(sample, 0, sizeof(*sample));
    return sample;
}

// Frees the sample alone. A parameter allocated for it is freed by finalizeDataEx, which therefore
// has to run before this; afterwards the pointer to it is lost. A null sample is ignored.
void DISCBuiltinTopicParticipantDataPluginSupport_destroyData(struct DISCBuiltinTopicParticipantData *sample)
    ORX_NOEXCEPT
{
    if (sample != nullptr) {
        ORXOsapiHeap_freeStructure(sample);
    }
}

void PRESParticipantParameter_setPartitionBuffer(struct PRESParticipantParameter *parameter, char *buffer) ORX_NOEXCEPT
{
    PRESPartitionString_setBuffer(&parameter->partition, buffer);
}

int32_t DISCBuiltinTopicParticipantDataPluginSupport_initializeDataEx(struct DISCBuiltinTopicParticipantData *sample,
                                                                      int32_t allocateParameter) ORX_NOEXCEPT
{
    // Wipes the whole sample, the parameter pointer included. A parameter the sample still holds
    // is not freed by this, so call it on a sample that has none.
    memset(sample, 0, sizeof(*sample));
    // Without the flag the sample is left with a null parameter, and the copies refuse it until
    // one is set.
    if (!allocateParameter) {
        return 1;
    }
    struct PRESParticipantParameter *parameter = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&parameter, struct PRESParticipantParameter)) {
        DISCBuiltin_paramError("DISCBuiltinTopicParticipantCommonDataPluginSupport_initializeDataEx",
                               ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "PRESParticipantParameter (%lu bytes).",
                               (unsigned long)sizeof(struct PRESParticipantParameter));
        return 0;
    }
    memset(parameter, 0, sizeof(*parameter));
    // Zero would be a real domain id and would give a reachability lease of no length at all, so
    // these fields get explicit starting values over the cleared memory.
    parameter->domainId = -1;
    parameter->reachabilityLeaseDuration.sec = PRES_DURATION_INFINITE_SEC;
    parameter->reachabilityLeaseDuration.frac = PRES_DURATION_INFINITE_FRAC;
    sample->parameter = parameter;
    return 1;
}

void DISCBuiltinTopicParticipantDataPluginSupport_finalizeDataEx(struct DISCBuiltinTopicParticipantData *sample,
                                                                 int32_t freeParameter) ORX_NOEXCEPT
{
    // Frees heap memory and so fits the parameter made by initializeDataEx. One taken from the
    // pool goes back through returnParameter instead. Buffers hanging from the parameter are not
    // released here.
    if (freeParameter && sample->parameter != nullptr) {
        ORXOsapiHeap_freeStructure(sample->parameter);
        sample->parameter = nullptr;
    }
}

/* ---- Copies --------------------------------------------------------------------- */

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_copy(struct DISCBuiltinTopicParticipantData *dst,
                                                         const struct DISCBuiltinTopicParticipantData *src,
                                                         int32_t includeDefaultUnicast) ORX_NOEXCEPT
{
    // Copies the key, the metatraffic locators, the partition and two plain fields. The fields are
    // written one after another with no rollback, so after a result of 0 the destination can hold
    // a mix of old and new values.
    if (!bothHaveParameters(dst, src)) {
        return 0;
    }
    struct PRESParticipantParameter *d = dst->parameter;
    const struct PRESParticipantParameter *s = src->parameter;
    dst->key = src->key;
    // A list longer than its maximum ends the copy without a log line here, unlike the default
    // unicast list below; the copySample callers report the common fields as failed.
    if (!copyParticipantLocators(&d->metatrafficUnicastLocators.count, d->metatrafficUnicastLocators.locators,
                                 s->metatrafficUnicastLocators.count, s->metatrafficUnicastLocators.locators,
                                 DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) ||
        !copyParticipantLocators(&d->metatrafficMulticastLocators.count, d->metatrafficMulticastLocators.locators,
                                 s->metatrafficMulticastLocators.count, s->metatrafficMulticastLocators.locators,
                                 DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        return 0;
    }
    // Without the flag the destination's default unicast list is not touched, neither copied nor
    // emptied.
    if (includeDefaultUnicast &&
        !copyParticipantLocators(&d->defaultUnicastLocators.count, d->defaultUnicastLocators.locators,
                                 s->defaultUnicastLocators.count, s->defaultUnicastLocators.locators,
                                 DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                               "Default unicast locator. The number of locators (%u) is greater than the max "
                               "allowed (%u).",
                               s->defaultUnicastLocators.count, (unsigned)DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX);
        return 0;
    }
    if (!copyParticipantPartition(&d->partition, &s->partition)) {
        return 0;
    }
    d->vendorBuiltinEndpointMask = s->vendorBuiltinEndpointMask;
    d->lastSn = s->lastSn;
    return 1;
}

int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_copyBootstrapOnly(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT
{
    // The fields below are stored one by one, so a failure on the way leaves those before it
    // already replaced.
    if (!bothHaveParameters(dst, src)) {
        return 0;
    }
    struct PRESParticipantParameter *d = dst->parameter;
    const struct PRESParticipantParameter *s = src->parameter;
    d->domainId = s->domainId;
    /* The tag lives in the destination's property list; failing to store
     * it leaves no tag and the copy goes on. */
    d->domainTag =
        (char *)(s->domainTag != nullptr ? PRESPropertyQosPolicy_copyDomainTag(&d->property, s->domainTag) : nullptr);
    d->productVersion = s->productVersion;
    d->leaseDuration = s->leaseDuration;
    if (!PRESTransportInfoSeq_copy(&d->transportInfo, &s->transportInfo)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Transport info sequence.");
        return 0;
    }
    // Takes the kind alone; the rest of the destination's service policy stays as it is.
    d->serviceQosPolicy.kind = s->serviceQosPolicy.kind;
    d->securityProtectionInfo = s->securityProtectionInfo;
    // Of the security tokens just the identity class id is copied. The token properties and the
    // permissions token of the destination are left alone.
    if (!copyParticipantIdentityClassId(&d->securityTokens.identityToken, &s->securityTokens.identityToken, __func__)) {
        return 0;
    }
    d->securityAlgorithmInfo = s->securityAlgorithmInfo;
    return 1;
}

int32_t DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT
{
    if (!bothHaveParameters(dst, src)) {
        return 0;
    }
    struct PRESParticipantParameter *d = dst->parameter;
    const struct PRESParticipantParameter *s = src->parameter;
    // The strings are copied into the destination's own name policy. Failure here stops the copy
    // before another config field has been changed.
    if (!PRESEntityNameQosPolicy_copyI(&d->entityName, &s->entityName, 0)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Participant name.");
        return 0;
    }
    // Compares the number of properties with the room in the destination, so a parameter whose
    // property buffer was never set up or was given back refuses a non-empty list. It does so
    // without a log line here.
    if (d->property.value.maximum < s->property.value.length) {
        return 0;
    }
    if (s->property.value.length > 0 && !PRESPropertyQosPolicy_copy(&d->property, &s->property)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Property List.");
        return 0;
    }
    if (!copyParticipantLocators(&d->defaultMulticastLocators.count, d->defaultMulticastLocators.locators,
                                 s->defaultMulticastLocators.count, s->defaultMulticastLocators.locators,
                                 DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                               "Default multicast locator. The number of locators (%u) is greater than the max "
                               "allowed (%u).",
                               s->defaultMulticastLocators.count,
                               (unsigned)DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX);
        return 0;
    }
    d->builtinEndpointMask = s->builtinEndpointMask;
    d->builtinEndpointExMask = s->builtinEndpointExMask;
    d->builtinEndpointQos = s->builtinEndpointQos;
    d->reachabilityLeaseDuration = s->reachabilityLeaseDuration;
    // The user data goes last, so when it does not fit, the other config fields have already been
    // copied although the result is 0.
    return copyParticipantUserData(&d->userData, &s->userData, __func__) ? 1 : 0;
}

void DISCBuiltinTopicParticipantDataPlugin_copyProtocolAndVendor(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT
{
    // There is no result to check: with a parameter absent on either side nothing is copied and
    // nothing is logged.
    if (bothHaveParameters(dst, src)) {
        dst->parameter->protocolVersion = src->parameter->protocolVersion;
        dst->parameter->vendorId = src->parameter->vendorId;
    }
}

// Combines the common and the bootstrap fields. The flag is handed on as includeDefaultUnicast, so
// the default unicast locators are copied just when it is set. Protocol version and vendor id are
// not part of this copy.
int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_copySample(struct DISCBuiltinTopicParticipantData *dst,
                                                                  const struct DISCBuiltinTopicParticipantData *src,
                                                                  int32_t hasRtpsInitialPeer) ORX_NOEXCEPT
{
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_copy(dst, src, hasRtpsInitialPeer)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Common fields.");
        return 0;
    }
    if (!DISCBuiltinTopicParticipantBootstrapDataPlugin_copyBootstrapOnly(dst, src)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Bootstrap fields.");
        return 0;
    }
    return 1;
}

// Combines the common and the config fields, with the default unicast locators included in every
// case. As in the bootstrap copy, protocol version and vendor id keep the destination's values.
int32_t
DISCBuiltinTopicParticipantConfigDataPlugin_copySample(struct DISCBuiltinTopicParticipantData *dst,
                                                       const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT
{
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_copy(dst, src, 1)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Common fields.");
        return 0;
    }
    if (!DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(dst, src)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Config fields.");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltinTopicParticipantDataPlugin_copySample(struct DISCBuiltinTopicParticipantData *dst,
                                                         const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT
{
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_copy(dst, src, 1)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Common fields.");
        return 0;
    }
    // The config fields go before the bootstrap fields. The bootstrap copy stores the domain tag
    // in the destination's property list, and the config copy fills that same list from the
    // source; the other way round it would work on the list after the tag had been placed there.
    if (!DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(dst, src)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Config fields.");
        return 0;
    }
    // This full copy is the one that also carries the protocol version and the vendor id. It
    // cannot fail here, as the common copy has already found both parameters.
    DISCBuiltinTopicParticipantDataPlugin_copyProtocolAndVendor(dst, src);
    if (!DISCBuiltinTopicParticipantBootstrapDataPlugin_copyBootstrapOnly(dst, src)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Bootstrap fields.");
        return 0;
    }
    return 1;
}

/* ---- Comparison ------------------------------------------------------------------ */

int32_t
DISCBuiltinTopicParticipantDataPluginSupport_compare(const struct DISCBuiltinTopicParticipantData *a,
                                                     const struct DISCBuiltinTopicParticipantData *b) ORX_NOEXCEPT
{
    // Zero means equal and the sign gives an order for sorting. The two unicast locator lists are
    // included.
    return compareParticipantData(a, b, true);
}

int32_t DISCBuiltinTopicParticipantDataPluginSupport_compare_without_locators(
    const struct DISCBuiltinTopicParticipantData *a, const struct DISCBuiltinTopicParticipantData *b) ORX_NOEXCEPT
{
    // Leaves out the default and the metatraffic unicast lists and nothing else: a difference in a
    // multicast list still makes the records unequal.
    return compareParticipantData(a, b, false);
}

/* ---- Maximum serialized size --------------------------------------------------- */

uint32_t
DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                                              int32_t hasRtpsInitialPeer, int32_t includeEncapsulation,
                                                              uint32_t currentAlignment) ORX_NOEXCEPT
{
    // Computes an upper bound on the bytes of a bootstrap announcement from the limits alone. With
    // all limits 0, encapsulation included, alignment 0 and no initial peer, v goes 448, 576, 868,
    // 896, 952 and the result is 956.
    const ParticipantSizeTerms t = participantSizeTerms(pools);
    uint64_t v = includeEncapsulation ? 0u : currentAlignment;
    v = participantUnicastLocators(v);
    v = down4(v + 7u * t.P + t.L + 123u) + 8u;
    // The second block of 16 locators counts under the same flag that makes the bootstrap copy
    // take the default unicast list. The two have to stay in step, or the bound could fall below
    // what is written.
    if (hasRtpsInitialPeer) {
        v = participantUnicastLocators(v);
    }
    v = down4(v + 295u);
    v = down4(v + 8u * t.T + 27u) + 4u;
    // A limit of 0 adds nothing. v is a multiple of 4 at this point, so no rounding is needed
    // before the token.
    if (t.I != 0) {
        v = v + t.I + 4u;
    }
    // The identity token may have left v off a multiple of 4, hence the rounding: a length of 10
    // takes 896 to 910, and this step continues from 912.
    if (t.J != 0) {
        v = up4(v) + t.J + 4u;
    }
    v = down4(v + 31u) + 28u;
    return participantSizeResult(v, includeEncapsulation, currentAlignment);
}

// Upper bound for a config announcement. With all limits 0, encapsulation included and alignment
// 0, v runs 24, 472, 556, 600, 1048, 1576, 1732, 1744 and the result is 1748.
uint32_t
DISCBuiltinTopicParticipantConfigData_getMaxSerializedSize(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                                           int32_t includeEncapsulation,
                                                           uint32_t currentAlignment) ORX_NOEXCEPT
{
    const ParticipantSizeTerms t = participantSizeTerms(pools);
    const uint64_t s = includeEncapsulation ? 0u : currentAlignment;
    // Ends on a multiple of 8 whatever the start: s = 0 and s = 4 both give 24, s = 5 gives 32.
    // That is what permits the aligned locator sum on the next line.
    uint64_t v = ((s + 11u) & ~(uint64_t)7u) + 16u;
    v = participantUnicastLocatorsAligned(v);
    v = down4(v + 87u) + 7u * t.P;
    v = down4(v + t.L + 39u) + 8u;
    // The line before ends on a multiple of 4, as the aligned form requires. If that step changes,
    // participantUnicastLocators is the form that pads.
    v = participantUnicastLocatorsAligned(v);
    v = down4(v + 267u) + 264u + t.S;
    v = down4(v + 16u * t.N + 95u) + 64u;
    v = down4(v + t.U + 11u) + 4u;
    return participantSizeResult(v, includeEncapsulation, currentAlignment);
}

// Upper bound for the full announcement, with both unicast lists counted in every case. With all
// limits 0, encapsulation included and alignment 0 the result is 2120. It has its own constants
// and is not the sum of the other two bounds, so a new field must be added to each function that
// covers it.
uint32_t DISCBuiltinTopicParticipantData_getMaxSerializedSize(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                                              int32_t includeEncapsulation,
                                                              uint32_t currentAlignment) ORX_NOEXCEPT
{
    const ParticipantSizeTerms t = participantSizeTerms(pools);
    uint64_t v = includeEncapsulation ? 0u : currentAlignment;
    v = participantUnicastLocators(v);
    v = down4(v + 7u * t.P + t.L + 123u) + 8u;
    v = participantUnicastLocatorsAligned(v);
    v = down4(down4(v + 8u * t.T + 307u) + 12u) + 4u;
    if (t.I != 0) {
        v = v + t.I + 4u;
    }
    // Rounded first for the same reason as in the bootstrap size: the identity token before it can
    // have any length.
    if (t.J != 0) {
        v = up4(v) + t.J + 4u;
    }
    v = down4(v + 31u) + 20u;
    v = down4(up4(v + 4u) - 4u + 535u) + 16u * t.N;
    v = down4(v + t.S + 95u) + 64u;
    v = down4(down4(down4(v + t.U + 19u) + 9u) + 8u) + 4u;
    return participantSizeResult(v, includeEncapsulation, currentAlignment);
}

/* ---- Key ------------------------------------------------------------------------- */

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(void *endpointData,
                                                                      struct MIGRtpsKeyHash *keyHash,
                                                                      const void *sample,
                                                                      uint16_t encapsulationId) ORX_NOEXCEPT
{
    (void)endpointData;
    (void)encapsulationId;
    // The key is exactly 16 bytes, so it is written out as the hash itself with no digest. A
    // hostId of 0x01020304 gives the bytes 01 02 03 04, the same order serializeKeyParameter
    // writes, and the encapsulation id makes no difference.
    const struct MIGRtpsGuid *key = &((const struct DISCBuiltinTopicParticipantData *)sample)->key;
    const uint32_t words[4] = {key->hostId, key->appId, key->instanceId, key->objectId};
    for (int i = 0; i < 4; ++i) {
        keyHash->value[4 * i] = (uint8_t)(words[i] >> 24);
        keyHash->value[4 * i + 1] = (uint8_t)(words[i] >> 16);
        keyHash->value[4 * i + 2] = (uint8_t)(words[i] >> 8);
        keyHash->value[4 * i + 3] = (uint8_t)words[i];
    }
    keyHash->length = 16;
    return 1;
}

uint32_t DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize(void *endpointData,
                                                                             int32_t includeEncapsulation,
                                                                             uint16_t encapsulationId,
                                                                             uint32_t currentAlignment) ORX_NOEXCEPT
{
    (void)endpointData;
    (void)encapsulationId;
    const uint64_t start = includeEncapsulation ? 0u : currentAlignment;
    // Room for one parameter header, the 16 GUID bytes and the end of the list, starting on a
    // multiple of 4. From alignment 2 without encapsulation that is 4 + 24 - 2 = 26 bytes; with
    // encapsulation from 0 it is 28.
    const uint64_t v = up4(start) + 24u;
    return participantSizeResult(v, includeEncapsulation, currentAlignment);
}

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyParameter(struct ORXCdrStream *stream,
                                                                          const struct MIGRtpsGuid *key) ORX_NOEXCEPT
{
    // Filled when the header is written and handed back to serializeParameterLength, which
    // completes the header once the value is there.
    uint32_t header = 0;
    bool ok = PRESTypePlugin_serializeParameterHeader(stream, &header, kParticipantGuidPid, 0) != 0;
    if (ok) {
        // The room is checked before the first byte is written, so a GUID is never stored in part.
        ok = zeph::disc::detail::fits(stream, 16);
        if (ok) {
            const uint32_t words[4] = {key->hostId, key->appId, key->instanceId, key->objectId};
            uint8_t *p = (uint8_t *)stream->cursor;
            for (int i = 0; i < 4; ++i) {
                p[4 * i] = (uint8_t)(words[i] >> 24);
                p[4 * i + 1] = (uint8_t)(words[i] >> 16);
                p[4 * i + 2] = (uint8_t)(words[i] >> 8);
                p[4 * i + 3] = (uint8_t)words[i];
            }
            stream->cursor += 16;
        }
        // Called whether or not the value fitted, with the last argument telling which. Its result
        // then replaces ok and decides the outcome.
        ok = PRESTypePlugin_serializeParameterLength(stream, header, 16, 0, ok ? 1 : 0) != 0;
    }
    if (!ok) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                               "Participant guid (0x%08X,0x%08X,0x%08X:0x%08X).", key->hostId, key->appId,
                               key->instanceId, key->objectId);
        return 0;
    }
    return 1;
}

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(
    struct ORXCdrStream *stream, const struct DISCBuiltinTopicParticipantData *sample) ORX_NOEXCEPT
{
    // Remembered so that a failure in the GUID or in the end marker moves the cursor back, and the
    // caller can go on as if nothing had been written. The bytes themselves are not erased.
    char *const start = stream->cursor;
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyParameter(stream, &sample->key) ||
        !PRESTypePlugin_serializeParameterSequenceEnd(stream)) {
        stream->cursor = start;
        return 0;
    }
    return 1;
}

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(
    struct ORXCdrStream *stream, struct DISCBuiltinTopicParticipantData *sample) ORX_NOEXCEPT
{
    // The defaults callback resets the key and the parameter callback fills it from the GUID.
    // Neither of them touches sample->parameter, so a sample without a parameter can be read into.
    return PRESTypePlugin_deserializeParameterSequence(sample, stream, participantKeyDefaults,
                                                       participantKeyListParameter, 0, 1, nullptr, nullptr);
}
