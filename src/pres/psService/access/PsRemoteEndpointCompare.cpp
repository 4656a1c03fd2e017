/* Compares and prints of the remote endpoint rows' areas. See
 * PsRemoteEndpointRecords.h. Stateless; the caller holds what it reads.
 */
#include <string.h>

#include "pres/common/PoolSequence.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/string/String.h"

namespace {

// Compares remote endpoint rows and prints short forms of them. The read-only compares for writers
// and readers first run the shared endpoint compare, which takes topic type, names, QoS and the
// remaining fields in that order and stops at the first group that differs; the writer's or
// reader's own fields count only after that. Callers may use the sign of a result but not its
// size, since some steps pass on strcmp or memcmp values. The read-write areas are compared as raw
// bytes instead.
const char *const COMPARE = "PRESPsServiceRemoteEndpointRO_compare";

// Compares instead of subtracting, so extreme values cannot overflow: INT32_MIN against 1 gives
// -1. Both arguments must deduce the same type, which is why some callers cast.
template <typename T>
int order(T a, T b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareTime(const ORXNtpTime &a, const ORXNtpTime &b) noexcept
{
    // Whole seconds decide first, as signed values, and the fraction only breaks a tie: {1,
    // 0x80000000} sorts before {2, 0}.
    const int r = order((int64_t)a.sec, (int64_t)b.sec);
    return r != 0 ? r : order(a.frac, b.frac);
}

int compareGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    int r = order(a.hostId, b.hostId);
    if (r == 0) r = order(a.appId, b.appId);
    if (r == 0) r = order(a.instanceId, b.instanceId);
    return r != 0 ? r : order(a.objectId, b.objectId);
}

int compareText(const char *a, const char *b) noexcept
{
    // A missing text sorts before a present one and two missing texts are equal. Null against "a"
    // gives -1, and strcmp is never handed a null.
    if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
    return strcmp(a, b);
}

/* The names of the row: counts and references; a difference is logged
 * (they are immutable for a known endpoint). */
int compareNames(const PRESPsServiceRemoteEndpointRO &a, const PRESPsServiceRemoteEndpointRO &b) noexcept
{
    struct Step {
        int result;
        const char *what;
    };
    int topic = 0, type = 0;
    // The count of a, capped at the size limit of the reference array, bounds the loop. If a has 2
    // names and b has 1, the second slot is compared as well, but the count step comes first in
    // the table below and decides the result.
    const int32_t topics =
        a.topicNameCount < PRES_PS_REMOTE_NAME_REFERENCE_MAX ? a.topicNameCount : PRES_PS_REMOTE_NAME_REFERENCE_MAX;
    const int32_t types =
        a.typeNameCount < PRES_PS_REMOTE_NAME_REFERENCE_MAX ? a.typeNameCount : PRES_PS_REMOTE_NAME_REFERENCE_MAX;
    for (int32_t i = 0; topic == 0 && i < topics; ++i)
        topic = VRAKWeakReference_compare(&a.topicNames[i], &b.topicNames[i]);
    for (int32_t i = 0; type == 0 && i < types; ++i) type = VRAKWeakReference_compare(&a.typeNames[i], &b.typeNames[i]);
    const Step steps[] = {{order(a.topicNameCount, b.topicNameCount), "immutable property: topic name aliases"},
                          {topic, "immutable property: topic name"},
                          {order(a.typeNameCount, b.typeNameCount), "immutable property: type name aliases"},
                          {type, "immutable property: type name"}};
    // The order of the table is the order of precedence. Only the first difference is logged and
    // returned, so a row that differs in both topic and type names reports the topic.
    for (const Step &s : steps) {
        if (s.result == 0) continue;
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, COMPARE, ORX_LOG_EQUALS_FAILURE_TEMPLATE,
                         "%s", s.what);
        return s.result;
    }
    return 0;
}

int compareQos(const PRESPsServiceRemoteEndpointRO &a, const PRESPsServiceRemoteEndpointRO &b) noexcept
{
    // All entries are evaluated before the loop looks at them, so each must be valid to compute
    // even when an earlier one already differs. Their position sets the sort precedence; moving an
    // entry changes how rows sort, though not which rows are equal.
    const int results[] = {
        PRESReliabilityQosPolicy_compare(&a.reliabilityQosPolicy, &b.reliabilityQosPolicy),
        order(a.queueSize, b.queueSize),
        order(a.livelinessQosPolicy.kind, b.livelinessQosPolicy.kind),
        compareTime(a.livelinessQosPolicy.leaseDuration, b.livelinessQosPolicy.leaseDuration),
        order(a.livelinessQosPolicy.assertionsPerLeaseDuration, b.livelinessQosPolicy.assertionsPerLeaseDuration),
        order(a.durabilityKind, b.durabilityKind),
        order(a.ownershipKind, b.ownershipKind),
        order(a.presentationQosPolicy.accessScope, b.presentationQosPolicy.accessScope),
        order(a.presentationQosPolicy.coherentAccess, b.presentationQosPolicy.coherentAccess),
        order(a.presentationQosPolicy.orderedAccess, b.presentationQosPolicy.orderedAccess),
        order(a.destinationOrderQosPolicy.kind, b.destinationOrderQosPolicy.kind),
        order(a.destinationOrderQosPolicy.scope, b.destinationOrderQosPolicy.scope),
        compareTime(a.destinationOrderQosPolicy.sourceTimestampTolerance,
                    b.destinationOrderQosPolicy.sourceTimestampTolerance),
        order(a.groupOid, b.groupOid),
        order(a.serviceQosPolicyKind, b.serviceQosPolicyKind),
        compareGuid(a.virtualGuid, b.virtualGuid),
        order((int32_t)(((uint32_t)a.protocolVersion << 16) | a.vendorId),
              (int32_t)(((uint32_t)b.protocolVersion << 16) | b.vendorId)),
        PRESProductVersion_compare(&a.productVersion, &b.productVersion),
    };
    for (int r : results) {
        if (r != 0) return r;
    }
    return 0;
}

/* A protection mask counts only when one side holds it valid (top bit). */
int compareProtectionMask(uint32_t a, uint32_t b) noexcept
{
    // Without the top bit on either side the masks are equal whatever their other bits: 0x5
    // against 0x3 gives 0. With it on one side the signed compare puts that side first: 0x80000001
    // against 0x1 gives -1, as the former is negative.
    if (((a | b) & 0x80000000u) == 0) return 0;
    return order((int32_t)a, (int32_t)b);
}

int compareRest(const PRESPsServiceRemoteEndpointRO &a, const PRESPsServiceRemoteEndpointRO &b) noexcept
{
    // The larger of the two lengths is handed to the property compare, so the result does not
    // depend on which row is passed first: lengths 2 and 5 pass 5 either way.
    const uint32_t tags = a.dataTags.length > b.dataTags.length ? a.dataTags.length : b.dataTags.length;
    const int results[] = {
        compareProtectionMask(a.securityProtectionInfo.bitmask, b.securityProtectionInfo.bitmask),
        compareProtectionMask(a.securityProtectionInfo.pluginBitmask, b.securityProtectionInfo.pluginBitmask),
        compareText(a.entityName.name, b.entityName.name),
        compareText(a.entityName.roleName, b.entityName.roleName),
        PRESSequenceProperty_compare(&a.dataTags, &b.dataTags, tags),
        order(a.securityAlgorithmInfo.supported, b.securityAlgorithmInfo.supported),
        order(a.sharedMemoryCompatibility, b.sharedMemoryCompatibility),
        compareGuid(a.relatedEndpointGuid, b.relatedEndpointGuid),
        VRAKWeakReference_compare(&a.typeObjectV1, &b.typeObjectV1),
        VRAKWeakReference_compare(&a.completeTypeObjectV2, &b.completeTypeObjectV2),
        VRAKWeakReference_compare(&a.minimalTypeObjectV2, &b.minimalTypeObjectV2),
    };
    for (int r : results) {
        if (r != 0) return r;
    }
    return 0;
}

void printLabel(const char *label) noexcept
{
    if (label != nullptr) ORXLog_plainText("%s: ", label);
}

} // namespace

int32_t PRESPsServiceRemoteEndpointRO_compare(const struct PRESPsServiceRemoteEndpointRO *a,
                                              const struct PRESPsServiceRemoteEndpointRO *b) noexcept
{
    // Each later group runs only while r is still 0, so the name compare, which logs a difference
    // as an error, is not reached when the topic types already differ.
    int r = VRAKWeakReference_compare(&a->topicType, &b->topicType);
    if (r == 0) r = compareNames(*a, *b);
    if (r == 0) r = compareQos(*a, *b);
    if (r == 0) r = compareRest(*a, *b);
    return r;
}

int32_t PRESPsServiceRemoteWriterRO_compare(const struct PRESPsServiceRemoteWriterRO *a,
                                            const struct PRESPsServiceRemoteWriterRO *b) noexcept
{
    int r = PRESPsServiceRemoteEndpointRO_compare(&a->endpoint, &b->endpoint);
    if (r == 0) r = order(a->maxSampleSerializedSize, b->maxSampleSerializedSize);
    if (r == 0) r = compareGuid(a->groupVirtualGuid, b->groupVirtualGuid);
    if (r == 0) {
        // Cast to unsigned on both sides so that order sees one type; a disabled property (0)
        // sorts before an enabled one.
        r = order((uint32_t)a->topicQueryPublicationProperty.enable, (uint32_t)b->topicQueryPublicationProperty.enable);
    }
    if (r == 0) r = order(a->topicQueryPublicationProperty.sessionDepth, b->topicQueryPublicationProperty.sessionDepth);
    return r;
}

int32_t PRESPsServiceRemoteReaderRO_compare(const struct PRESPsServiceRemoteReaderRO *a,
                                            const struct PRESPsServiceRemoteReaderRO *b) noexcept
{
    int r = PRESPsServiceRemoteEndpointRO_compare(&a->endpoint, &b->endpoint);
    if (r == 0) r = PRESTypeConsistencyEnforcementQosPolicy_compare(&a->typeConsistency, &b->typeConsistency);
    return r;
}

int32_t PRESPsServiceRemoteWriterRW_compare(const struct PRESPsServiceRemoteWriterRW *a,
                                            const struct PRESPsServiceRemoteWriterRW *b) noexcept
{
    // Covers the whole struct, so a new field takes part without a change here. Zero means
    // identical bytes; otherwise the sign follows byte order, not numeric order: on a
    // little-endian machine 256 sorts before 1, since its lowest byte is 0.
    return memcmp(a, b, sizeof(*a));
}

int32_t PRESPsServiceRemoteReaderRW_compare(const struct PRESPsServiceRemoteReaderRW *a,
                                            const struct PRESPsServiceRemoteReaderRW *b) noexcept
{
    return memcmp(a, b, sizeof(*a));
}

void PRESPsServiceRemoteWriterRO_print(const struct PRESPsServiceRemoteWriterRO *ro, const char *label) noexcept
{
    printLabel(label);
    // A row that is present adds nothing after the label, not even a newline; only a null row is
    // spelled out.
    if (ro == nullptr) ORXLog_plainText("NULL\n");
}

void PRESPsServiceRemoteReaderRO_print(const struct PRESPsServiceRemoteReaderRO *ro, const char *label) noexcept
{
    printLabel(label);
    if (ro == nullptr) ORXLog_plainText("NULL\n");
}

void PRESPsServiceRemoteWriterRW_print(const struct PRESPsServiceRemoteWriterRW *rw, const char *label) noexcept
{
    printLabel(label);
    // Here a null row prints the label alone, without the NULL text of the read-only prints.
    if (rw != nullptr) ORXLog_plainText("strength = %d\n", rw->strength);
}

void PRESPsServiceRemoteReaderRW_print(const struct PRESPsServiceRemoteReaderRW *rw, const char *label) noexcept
{
    printLabel(label);
    if (rw == nullptr) return;
    // Seconds and fraction are printed in hex with at least eight digits each: 1 second and a
    // fraction of 0x80000000 give {00000001,80000000}. The fraction is in units of 2^-32 second,
    // so that is 1.5 seconds. No newline follows.
    ORXLog_plainText("minimumSeparation {%08llx,%08X}", (unsigned long long)(uint64_t)rw->minimumSeparation.sec,
                     (unsigned)rw->minimumSeparation.frac);
}
