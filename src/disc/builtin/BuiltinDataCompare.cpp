/* Comparison of publication and subscription data, member by member in a
 * fixed order, and the comparisons of the values they hold. */
#include <string.h>

#include <initializer_list>

#include "cdr/typeObject/TypeObjectAssignability.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

/* ---- Value rules ---------------------------------------------------------- */

template <typename T>
int32_t orderOf(T a, T b)
{
    // Two comparisons instead of a subtraction keep extreme values right: INT32_MIN against 1
    // would overflow as a difference, and 1u - 2u would wrap to a large positive number, while
    // here both give -1. The result is exactly -1, 0 or 1.
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The first word that differs decides, with hostId weighing most and objectId least. For {1, 2, 3,
// 4} against {1, 2, 5, 0} the third words give -1, and the last ones are not looked at. The words
// are compared unsigned, so 0x80000000 sorts after 1.
int32_t compareGuidWords(const struct MIGRtpsGuid &a, const struct MIGRtpsGuid &b)
{
    // Both arrays must list the words in the same order, as the loop pairs them by index; that
    // order is also the sort order.
    const uint32_t wa[] = {a.hostId, a.appId, a.instanceId, a.objectId};
    const uint32_t wb[] = {b.hostId, b.appId, b.instanceId, b.objectId};
    for (size_t i = 0; i < 4; ++i) {
        if (wa[i] != wb[i]) {
            return orderOf(wa[i], wb[i]);
        }
    }
    return 0;
}

// One nonzero word is enough for the GUID to count as set. compareVirtualGuids uses this to tell
// whether a virtual GUID was given.
bool isZeroGuid(const struct MIGRtpsGuid &g)
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

// The fraction matters only when the seconds are equal: 2 s with fraction 0 sorts after 1 s with
// the largest fraction, and 1 s with fraction 5 sorts before 1 s with fraction 6.
int32_t compareDuration(const struct ORXNtpTime &a, const struct ORXNtpTime &b)
{
    return a.sec != b.sec ? orderOf(a.sec, b.sec) : orderOf(a.frac, b.frac);
}

/* A list of just XCDR says what an empty list says (and is not written):
 * the two compare equal. */
int32_t compareDataRepresentation(const struct PRESDataRepresentationQosPolicy &a,
                                  const struct PRESDataRepresentationQosPolicy &b)
{
    // The normalisation below works on copies, since the records belong to the caller and are
    // const. It writes nothing but the length, so whatever value refers to stays unchanged.
    struct PRESDataRepresentationQosPolicy ca = a;
    struct PRESDataRepresentationQosPolicy cb = b;
    for (struct PRESDataRepresentationQosPolicy *d : {&ca, &cb}) {
        // The length is tested first, so value[0] is read only when there is an entry. A list {0}
        // becomes empty, while {0, 2} keeps both entries and {2} keeps its one, since those say
        // more than the default.
        if (d->length == 1 && d->value[0] == 0) {
            d->length = 0;
        }
    }
    return PRESDataRepresentationQosPolicy_compare(&ca, &cb);
}

/* Unsigned bytes to the end of either string; none counts as empty. */
int32_t compareText(const char *a, const char *b)
{
    // Plain char is signed on some platforms, where a byte such as 0xC3 would be negative and sort
    // before ASCII. As unsigned char it sorts after it everywhere. The empty literal standing in
    // for a null pointer lets the loop run without further null tests.
    const unsigned char *pa = (const unsigned char *)(a != nullptr ? a : "");
    const unsigned char *pb = (const unsigned char *)(b != nullptr ? b : "");
    // Testing only *pa for the end is enough: if b ends first, its NUL differs from the nonzero
    // *pa and the loop stops. Neither pointer moves past its terminator.
    while (*pa != 0 && *pa == *pb) {
        ++pa;
        ++pb;
    }
    // The bytes at the stopping point decide. "ab" against "abc" compares NUL with 'c' and gives
    // -1, so a prefix sorts first; two texts that ended together compare NUL with NUL and give 0.
    return orderOf(*pa, *pb);
}

// The caller must pass a count that holds for both arrays, so counts are compared and clamped
// beforehand. With a count of zero or less neither array is read and the result is 0.
int32_t compareLocatorEntries(int32_t count, const struct ORXNetioLocator *a, const struct ORXNetioLocator *b)
{
    // The initialiser is positional: the first two options are off and the last two on. A change
    // in the field order of the options struct would silently change what is compared.
    static const struct ORXNetioLocatorCompareOptions kKindAddressPort = {0, 0, 1, 1};
    for (int32_t i = 0; i < count; ++i) {
        // The result of the first differing pair is handed on as it is, so callers may rely on its
        // sign and on zero but not on its size.
        const int32_t r = ORXNetioLocator_compareWithCompareOptions(&a[i], &b[i], &kKindAddressPort);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Clamps a count taken from a record into 0..capacity, so that it can serve as a loop bound over a
// fixed array. With a capacity of 4, -1 becomes 0, 3 stays 3 and 9 becomes 4.
int32_t usedLocators(int32_t count, int32_t capacity) { return count < 0 ? 0 : (count > capacity ? capacity : count); }

/* The counts (used entries), then each entry's kind, address and port. */
int32_t compareLocatorLists(int32_t countA, const struct ORXNetioLocator *a, int32_t countB,
                            const struct ORXNetioLocator *b)
{
    // Clamping comes before the counts are compared, so two counts above the maximum are equal
    // here and the entries decide. If the maximum were 4, counts of 5 and 9 would both be taken as
    // 4.
    countA = usedLocators(countA, DISC_BUILTIN_ENDPOINT_LOCATOR_MAX);
    countB = usedLocators(countB, DISC_BUILTIN_ENDPOINT_LOCATOR_MAX);
    // The shorter list sorts first whatever its entries are. Once the counts are equal, countA is
    // a valid bound for both arrays.
    return countA != countB ? orderOf(countA, countB) : compareLocatorEntries(countA, a, b);
}

// Tells equal from unequal but gives no order: each difference yields -1, whichever side comes
// first. Two absent type objects are equal, an absent one and a present one are not.
int32_t compareTypeObjects(const struct ORXCdrTypeObject *a, const struct ORXCdrTypeObject *b)
{
    if (a == nullptr && b == nullptr) {
        return 0;
    }
    const ORXCdrTypeObjectEqualsProperty property = {1, 0};
    // The null tests stand before the call and short-circuit it, so the equality function gets two
    // real objects.
    return a == nullptr || b == nullptr || !ORXCdrTypeObject_equals_w_property(a, b, &property) ? -1 : 0;
}

// A pair of masks counts only if at least one of the two has its top bit set. 0x1 against 0x2 is
// therefore no difference, while 0x80000001 against 0x1 is one. The main masks go first; the
// plug-in masks decide when the main ones are equal or lack the top bit on both sides.
int32_t compareProtectionInfo(const struct DISCSecurityProtectionInfo &a, const struct DISCSecurityProtectionInfo &b)
{
    const uint32_t top = 0x80000000u;
    if (((a.bitmask | b.bitmask) & top) != 0 && a.bitmask != b.bitmask) {
        // Seen as signed, a mask with the top bit is negative, so it sorts before one without it:
        // 0x80000001 against 0x1 gives -1.
        return orderOf((int32_t)a.bitmask, (int32_t)b.bitmask);
    }
    if (((a.pluginBitmask | b.pluginBitmask) & top) != 0 && a.pluginBitmask != b.pluginBitmask) {
        return orderOf((int32_t)a.pluginBitmask, (int32_t)b.pluginBitmask);
    }
    return 0;
}

// The greater of the two lengths is passed as the limit, so the extra entries of a longer list lie
// within it: lengths 3 and 5 give 5. Both the property and the data tag rows use this.
int32_t comparePropertyLists(const struct PRESSequenceProperty &a, const struct PRESSequenceProperty &b)
{
    return PRESSequenceProperty_compare(&a, &b, a.length > b.length ? a.length : b.length);
}

/* The virtual GUIDs; a zero first one stands for the first endpoint GUID. */
int32_t compareVirtualGuids(const struct MIGRtpsGuid &guidA, const struct MIGRtpsGuid &virtualA,
                            const struct MIGRtpsGuid &virtualB)
{
    // The virtual GUIDs are compared as they stand first, so two zero ones are equal without a
    // look at the endpoint GUID. Only on a difference is a zero virtualA replaced: with guidA = G,
    // virtualA zero and virtualB = G, the second comparison gives 0.
    const int32_t r = compareGuidWords(virtualA, virtualB);
    if (r != 0 && isZeroGuid(virtualA)) {
        return compareGuidWords(guidA, virtualB);
    }
    return r;
}

/* ---- Member tables ------------------------------------------------------ */

template <typename Sample>
struct CompareRow {
    // The name written to the log when this row finds a difference. It is free text and need not
    // match the field: "groupOid" stands for groupObjectID and "disableAcks" for
    // disablePositiveAcks. Only the pointer is kept, so it has to outlive the table, as a literal
    // does.
    const char *label;
    // A plain function pointer is enough because the lambdas in the rows capture nothing. A row
    // dereferences the parameter records at once, so it may be called only after compareRows has
    // checked both samples. Zero means equal.
    int32_t (*compare)(const Sample *a, const Sample *b);
};

using PubSample = struct DISCBuiltinTopicPublicationData;
using SubSample = struct DISCBuiltinTopicSubscriptionData;

/* A row over the samples (a, b) and their parameter records (pa, pb). */
#define DISC_COMPARE_ROW(SAMPLE, LABEL, EXPR)                                                                          \
    CompareRow<SAMPLE>                                                                                                 \
    {                                                                                                                  \
        LABEL, [](const SAMPLE *a, const SAMPLE *b) -> int32_t {                                                       \
            const auto &pa = *a->parameter;                                                                            \
            const auto &pb = *b->parameter;                                                                            \
            (void)pa;                                                                                                  \
            (void)pb;                                                                                                  \
            return (EXPR);                                                                                             \
        }                                                                                                              \
    }

// Runs a table from top to bottom and returns the result of the first row that finds a difference;
// later rows are not called. N is deduced from the table, so a row can be added without keeping a
// count anywhere.
template <typename Sample, size_t N>
int32_t compareRows(const Sample *a, const Sample *b, const CompareRow<Sample> (&rows)[N], int32_t log,
                    const char *method)
{
    // The same object equals itself, so no row has to run; this also covers two null pointers.
    if (a == b) {
        return 0;
    }
    // A sample without its parameter record is treated like a null sample, because the rows
    // dereference that record. A missing one sorts before a present one: missing against present
    // gives -1, the reverse 1, and two missing ones give 0 without reading their GUIDs.
    if (a == nullptr || a->parameter == nullptr || b == nullptr || b->parameter == nullptr) {
        const bool aMissing = a == nullptr || a->parameter == nullptr;
        const bool bMissing = b == nullptr || b->parameter == nullptr;
        return aMissing && bMissing ? 0 : (aMissing ? -1 : 1);
    }
    // The order of the rows is part of the logic, not just of the log. In the publication table
    // the row over the locator entries takes its bound from a alone, which holds for b only
    // because the row before it has found the counts equal. Moving or removing that count row
    // would break this.
    for (const CompareRow<Sample> &row : rows) {
        const int32_t r = row.compare(a, b);
        if (r != 0) {
            // At most one line is logged for a comparison, naming the first differing member. The
            // returns above for identical or missing samples log nothing. The method name comes
            // from the caller, so the line shows the public function and not this helper.
            if (log) {
                DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s", row.label);
            }
            return r;
        }
    }
    return 0;
}

// clang-format off
const CompareRow<PubSample> kPublicationRows[] = {
    DISC_COMPARE_ROW(PubSample, "guid", compareGuidWords(a->guid, b->guid)),
    DISC_COMPARE_ROW(PubSample, "participantGuid", compareGuidWords(a->participantGuid, b->participantGuid)),
    DISC_COMPARE_ROW(PubSample, "unicastLocator.policy.count",
                     orderOf(pa.common.unicastLocator.count, pb.common.unicastLocator.count)),
    DISC_COMPARE_ROW(PubSample, "unicastLocator.policy.locatorList[i]",
                     compareLocatorEntries(usedLocators(pa.common.unicastLocator.count, DISC_BUILTIN_ENDPOINT_LOCATOR_MAX),
                                           pa.common.unicastLocator.locators, pb.common.unicastLocator.locators)),
    DISC_COMPARE_ROW(PubSample, "topic", compareText(pa.common.topic, pb.common.topic)),
    DISC_COMPARE_ROW(PubSample, "typeName", compareText(pa.common.typeName, pb.common.typeName)),
    DISC_COMPARE_ROW(PubSample, "reliabilityQosPolicy",
                     PRESReliabilityQosPolicy_compare(&pa.common.reliabilityQosPolicy, &pb.common.reliabilityQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "expectsAck", orderOf(pa.expectsAck, pb.expectsAck)),
    DISC_COMPARE_ROW(PubSample, "sendQueueSize", orderOf(pa.sendQueueSize, pb.sendQueueSize)),
    DISC_COMPARE_ROW(PubSample, "strength", orderOf(pa.strength, pb.strength)),
    DISC_COMPARE_ROW(PubSample, "persistence", compareDuration(pa.persistence, pb.persistence)),
    DISC_COMPARE_ROW(PubSample, "livelinessQosPolicy.kind",
                     orderOf(pa.common.livelinessQosPolicy.kind, pb.common.livelinessQosPolicy.kind)),
    DISC_COMPARE_ROW(PubSample, "livelinessQosPolicy.leaseDuration",
                     compareDuration(pa.common.livelinessQosPolicy.leaseDuration, pb.common.livelinessQosPolicy.leaseDuration)),
    DISC_COMPARE_ROW(PubSample, "durabilityQosPolicy.kind",
                     orderOf(pa.common.durabilityQosPolicy.kind, pb.common.durabilityQosPolicy.kind)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.serviceCleanupDelay",
                     compareDuration(pa.durabilityServiceQosPolicy.serviceCleanupDelay,
                                     pb.durabilityServiceQosPolicy.serviceCleanupDelay)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.history.kind",
                     orderOf(pa.durabilityServiceQosPolicy.historyKind, pb.durabilityServiceQosPolicy.historyKind)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.history.depth",
                     orderOf(pa.durabilityServiceQosPolicy.historyDepth, pb.durabilityServiceQosPolicy.historyDepth)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.resourceLimits.sampleCount.maximal",
                     orderOf(pa.durabilityServiceQosPolicy.resourceLimits.maxSamples,
                             pb.durabilityServiceQosPolicy.resourceLimits.maxSamples)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.resourceLimits.instanceCount.maximal",
                     orderOf(pa.durabilityServiceQosPolicy.resourceLimits.maxInstances,
                             pb.durabilityServiceQosPolicy.resourceLimits.maxInstances)),
    DISC_COMPARE_ROW(PubSample, "durabilityServiceQosPolicy.resourceLimits.maxSamplesPerInstance",
                     orderOf(pa.durabilityServiceQosPolicy.resourceLimits.maxSamplesPerInstance,
                             pb.durabilityServiceQosPolicy.resourceLimits.maxSamplesPerInstance)),
    DISC_COMPARE_ROW(PubSample, "ownershipQosPolicy.kind", orderOf(pa.common.ownershipKind, pb.common.ownershipKind)),
    DISC_COMPARE_ROW(PubSample, "presentationQosPolicy.accessScope",
                     orderOf(pa.common.presentationQosPolicy.accessScope, pb.common.presentationQosPolicy.accessScope)),
    DISC_COMPARE_ROW(PubSample, "presentationQosPolicy.coherentAccess",
                     orderOf(pa.common.presentationQosPolicy.coherentAccess, pb.common.presentationQosPolicy.coherentAccess)),
    DISC_COMPARE_ROW(PubSample, "presentationQosPolicy.orderedAccess",
                     orderOf(pa.common.presentationQosPolicy.orderedAccess, pb.common.presentationQosPolicy.orderedAccess)),
    DISC_COMPARE_ROW(PubSample, "destinationOrderQosPolicy.kind",
                     orderOf(pa.common.destinationOrderQosPolicy.kind, pb.common.destinationOrderQosPolicy.kind)),
    DISC_COMPARE_ROW(PubSample, "deadlineQosPolicy.deadlinePeriod",
                     compareDuration(pa.common.deadlinePeriod, pb.common.deadlinePeriod)),
    DISC_COMPARE_ROW(PubSample, "latencyBudgetQosPolicy.duration",
                     compareDuration(pa.common.latencyBudget, pb.common.latencyBudget)),
    DISC_COMPARE_ROW(PubSample, "lifespanQosPolicy.duration", compareDuration(pa.lifespan, pb.lifespan)),
    DISC_COMPARE_ROW(PubSample, "userDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.userDataQosPolicy, &pb.common.userDataQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "dataRepresentationQosPolicy",
                     compareDataRepresentation(pa.common.dataRepresentationQosPolicy,
                                               pb.common.dataRepresentationQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "groupDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.groupDataQosPolicy, &pb.common.groupDataQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "topicDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.topicDataQosPolicy, &pb.common.topicDataQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "partitionQosPolicy",
                     DISCBuiltin_comparePartitionQosPolicy(&pa.common.partitionQosPolicy, &pb.common.partitionQosPolicy)),
    DISC_COMPARE_ROW(PubSample, "groupOid", orderOf((int32_t)pa.common.groupObjectID, (int32_t)pb.common.groupObjectID)),
    DISC_COMPARE_ROW(PubSample, "propertyQosPolicy",
                     comparePropertyLists(pa.common.propertyQosPolicy.value, pb.common.propertyQosPolicy.value)),
    DISC_COMPARE_ROW(PubSample, "dataTagQosPolicy",
                     comparePropertyLists(pa.common.dataTagQosPolicy.tags, pb.common.dataTagQosPolicy.tags)),
    DISC_COMPARE_ROW(PubSample, "maxSampleSerializedSize", orderOf(pa.maxSampleSerializedSize, pb.maxSampleSerializedSize)),
    DISC_COMPARE_ROW(PubSample, "serviceQosPolicy", pa.common.serviceQosPolicy.kind - pb.common.serviceQosPolicy.kind),
    DISC_COMPARE_ROW(PubSample, "virtualGuid", compareVirtualGuids(a->guid, pa.common.virtualGuid, pb.common.virtualGuid)),
    DISC_COMPARE_ROW(PubSample, "groupVirtualGuid", compareGuidWords(pa.groupVirtualGuid, pb.groupVirtualGuid)),
    DISC_COMPARE_ROW(PubSample, "protocolVersion", orderOf(pa.common.protocolVersion, pb.common.protocolVersion)),
    DISC_COMPARE_ROW(PubSample, "vendorId", orderOf(pa.common.vendorId, pb.common.vendorId)),
    DISC_COMPARE_ROW(PubSample, "productVersion",
                     PRESProductVersion_compare(&pa.common.productVersion, &pb.common.productVersion)),
    DISC_COMPARE_ROW(PubSample, "locatorFilterQosProperty",
                     PRESSequenceLocatorFilterProperty_compare(&pa.locatorFilterQosProperty, &pb.locatorFilterQosProperty)),
    DISC_COMPARE_ROW(PubSample, "disableAcks", orderOf(pa.common.disablePositiveAcks, pb.common.disablePositiveAcks)),
    DISC_COMPARE_ROW(PubSample, "publicationName",
                     (int32_t)PRESEntityNameQosPolicy_compare(&pa.common.entityName, &pb.common.entityName)),
    DISC_COMPARE_ROW(PubSample, "topicQueryPublicationProperty",
                     DISCBuiltin_compareTopicQueryPublicationProperty(&pa.topicQueryPublicationProperty,
                                                                      &pb.topicQueryPublicationProperty)),
    DISC_COMPARE_ROW(PubSample, "typeObjectV1", compareTypeObjects(pa.common.typeObjectV1, pb.common.typeObjectV1)),
    DISC_COMPARE_ROW(PubSample, "typeInformation",
                     DDS_XTypes_TypeInformation_equals(pa.common.typeInformation, pb.common.typeInformation) ? 0 : -1),
    DISC_COMPARE_ROW(PubSample, "securityProtectionInfo",
                     compareProtectionInfo(pa.common.securityProtectionInfo, pb.common.securityProtectionInfo)),
    DISC_COMPARE_ROW(PubSample, "orxSecurityAttributes",
                     orderOf((int32_t)pa.common.orxSecurityAttributes, (int32_t)pb.common.orxSecurityAttributes)),
    DISC_COMPARE_ROW(PubSample, "securityAlgorithmInfo",
                     orderOf((int32_t)pa.common.securityAlgorithmInfo.required,
                             (int32_t)pb.common.securityAlgorithmInfo.required)),
    DISC_COMPARE_ROW(PubSample, "relatedReaderGuid",
                     compareGuidWords(pa.common.relatedEndpointGuid, pb.common.relatedEndpointGuid)),
    DISC_COMPARE_ROW(PubSample, "topicAliasNames",
                     PRESSequenceString_compare(&pa.common.topicAliasNames, &pb.common.topicAliasNames)),
    DISC_COMPARE_ROW(PubSample, "typeAliasNames",
                     PRESSequenceString_compare(&pa.common.typeAliasNames, &pb.common.typeAliasNames)),
    DISC_COMPARE_ROW(PubSample, "typeProperties", orderOf(pa.common.typeProperties, pb.common.typeProperties)),
};

// A member takes part in the comparison only through a row here. Unlike the publication table, one
// row covers both locator count and entries. The multicast locator is treated as a list of one, or
// of none when its kind is -1: absent against present compares 0 with 1 and gives -1, and two
// absent ones are equal whatever their other fields hold.
const CompareRow<SubSample> kSubscriptionRows[] = {
    DISC_COMPARE_ROW(SubSample, "guid", compareGuidWords(a->guid, b->guid)),
    DISC_COMPARE_ROW(SubSample, "participantGuid", compareGuidWords(a->participantGuid, b->participantGuid)),
    DISC_COMPARE_ROW(SubSample, "unicastLocator.policy",
                     compareLocatorLists(pa.common.unicastLocator.count, pa.common.unicastLocator.locators,
                                         pb.common.unicastLocator.count, pb.common.unicastLocator.locators)),
    DISC_COMPARE_ROW(SubSample, "multicastLocator",
                     compareLocatorLists(pa.multicastLocator.kind == -1 ? 0 : 1, &pa.multicastLocator,
                                         pb.multicastLocator.kind == -1 ? 0 : 1, &pb.multicastLocator)),
    DISC_COMPARE_ROW(SubSample, "topic", compareText(pa.common.topic, pb.common.topic)),
    DISC_COMPARE_ROW(SubSample, "typeName", compareText(pa.common.typeName, pb.common.typeName)),
    DISC_COMPARE_ROW(SubSample, "reliabilityQosPolicy",
                     PRESReliabilityQosPolicy_compare(&pa.common.reliabilityQosPolicy, &pb.common.reliabilityQosPolicy)),
    DISC_COMPARE_ROW(SubSample, "recvQueueSize", orderOf(pa.recvQueueSize, pb.recvQueueSize)),
    DISC_COMPARE_ROW(SubSample, "minimumSeparation", compareDuration(pa.minimumSeparation, pb.minimumSeparation)),
    DISC_COMPARE_ROW(SubSample, "livelinessQosPolicy.kind",
                     orderOf(pa.common.livelinessQosPolicy.kind, pb.common.livelinessQosPolicy.kind)),
    DISC_COMPARE_ROW(SubSample, "livelinessQosPolicy.leaseDuration",
                     compareDuration(pa.common.livelinessQosPolicy.leaseDuration, pb.common.livelinessQosPolicy.leaseDuration)),
    DISC_COMPARE_ROW(SubSample, "durabilityQosPolicy.kind",
                     orderOf(pa.common.durabilityQosPolicy.kind, pb.common.durabilityQosPolicy.kind)),
    DISC_COMPARE_ROW(SubSample, "durabilityQosPolicy.directCommunication",
                     orderOf(pa.common.durabilityQosPolicy.directCommunication,
                             pb.common.durabilityQosPolicy.directCommunication)),
    DISC_COMPARE_ROW(SubSample, "ownershipQosPolicy.kind", orderOf(pa.common.ownershipKind, pb.common.ownershipKind)),
    DISC_COMPARE_ROW(SubSample, "presentationQosPolicy.accessScope",
                     orderOf(pa.common.presentationQosPolicy.accessScope, pb.common.presentationQosPolicy.accessScope)),
    DISC_COMPARE_ROW(SubSample, "presentationQosPolicy.coherentAccess",
                     orderOf(pa.common.presentationQosPolicy.coherentAccess, pb.common.presentationQosPolicy.coherentAccess)),
    DISC_COMPARE_ROW(SubSample, "presentationQosPolicy.orderedAccess",
                     orderOf(pa.common.presentationQosPolicy.orderedAccess, pb.common.presentationQosPolicy.orderedAccess)),
    DISC_COMPARE_ROW(SubSample, "destinationOrderQosPolicy.kind",
                     orderOf(pa.common.destinationOrderQosPolicy.kind, pb.common.destinationOrderQosPolicy.kind)),
    DISC_COMPARE_ROW(SubSample, "deadlineQosPolicy.deadlinePeriod",
                     compareDuration(pa.common.deadlinePeriod, pb.common.deadlinePeriod)),
    DISC_COMPARE_ROW(SubSample, "latencyBudgetQosPolicy.duration",
                     compareDuration(pa.common.latencyBudget, pb.common.latencyBudget)),
    DISC_COMPARE_ROW(SubSample, "userDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.userDataQosPolicy, &pb.common.userDataQosPolicy)),
    DISC_COMPARE_ROW(SubSample, "dataRepresentationQosPolicy",
                     compareDataRepresentation(pa.common.dataRepresentationQosPolicy,
                                               pb.common.dataRepresentationQosPolicy)),
    DISC_COMPARE_ROW(SubSample, "groupDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.groupDataQosPolicy, &pb.common.groupDataQosPolicy)),
    DISC_COMPARE_ROW(SubSample, "topicDataQosPolicy",
                     DISCBuiltin_compareUserDataQosPolicy(&pa.common.topicDataQosPolicy, &pb.common.topicDataQosPolicy)),
    DISC_COMPARE_ROW(SubSample, "contentFilterProperty",
                     DISCBuiltin_compareContentFilterProperty(&pa.contentFilterProperty, &pb.contentFilterProperty)),
    DISC_COMPARE_ROW(SubSample, "propertyQosPolicy",
                     comparePropertyLists(pa.common.propertyQosPolicy.value, pb.common.propertyQosPolicy.value)),
    DISC_COMPARE_ROW(SubSample, "dataTagQosPolicy",
                     comparePropertyLists(pa.common.dataTagQosPolicy.tags, pb.common.dataTagQosPolicy.tags)),
    DISC_COMPARE_ROW(SubSample, "serviceQosPolicy", pa.common.serviceQosPolicy.kind - pb.common.serviceQosPolicy.kind),
    DISC_COMPARE_ROW(SubSample, "virtualGuid", compareVirtualGuids(a->guid, pa.common.virtualGuid, pb.common.virtualGuid)),
    DISC_COMPARE_ROW(SubSample, "protocolVersion", orderOf(pa.common.protocolVersion, pb.common.protocolVersion)),
    DISC_COMPARE_ROW(SubSample, "vendorId", orderOf(pa.common.vendorId, pb.common.vendorId)),
    DISC_COMPARE_ROW(SubSample, "productVersion",
                     PRESProductVersion_compare(&pa.common.productVersion, &pb.common.productVersion)),
    DISC_COMPARE_ROW(SubSample, "expectsInlineQos", orderOf(pa.expectsInlineQos, pb.expectsInlineQos)),
    DISC_COMPARE_ROW(SubSample, "disableAcks", orderOf(pa.common.disablePositiveAcks, pb.common.disablePositiveAcks)),
    DISC_COMPARE_ROW(SubSample, "expectsVirtualHB", orderOf(pa.expectsVirtualHB, pb.expectsVirtualHB)),
    DISC_COMPARE_ROW(SubSample, "subscriptionName",
                     (int32_t)PRESEntityNameQosPolicy_compare(&pa.common.entityName, &pb.common.entityName)),
    DISC_COMPARE_ROW(SubSample, "typeConsistency",
                     PRESTypeConsistencyEnforcementQosPolicy_compare(&pa.typeConsistency, &pb.typeConsistency)),
    DISC_COMPARE_ROW(SubSample, "typeObjectV1", compareTypeObjects(pa.common.typeObjectV1, pb.common.typeObjectV1)),
    DISC_COMPARE_ROW(SubSample, "typeInformation",
                     DDS_XTypes_TypeInformation_equals(pa.common.typeInformation, pb.common.typeInformation) ? 0 : -1),
    DISC_COMPARE_ROW(SubSample, "_propertyChangeEpoch", orderOf(pa._propertyChangeEpoch, pb._propertyChangeEpoch)),
    DISC_COMPARE_ROW(SubSample, "securityProtectionInfo",
                     compareProtectionInfo(pa.common.securityProtectionInfo, pb.common.securityProtectionInfo)),
    DISC_COMPARE_ROW(SubSample, "orxSecurityAttributes",
                     orderOf((int32_t)pa.common.orxSecurityAttributes, (int32_t)pb.common.orxSecurityAttributes)),
    DISC_COMPARE_ROW(SubSample, "securityAlgorithmInfo",
                     orderOf((int32_t)pa.common.securityAlgorithmInfo.required,
                             (int32_t)pb.common.securityAlgorithmInfo.required)),
    DISC_COMPARE_ROW(SubSample, "relatedWriterGuid",
                     compareGuidWords(pa.common.relatedEndpointGuid, pb.common.relatedEndpointGuid)),
    DISC_COMPARE_ROW(SubSample, "topicAliasNames",
                     PRESSequenceString_compare(&pa.common.topicAliasNames, &pb.common.topicAliasNames)),
    DISC_COMPARE_ROW(SubSample, "typeAliasNames",
                     PRESSequenceString_compare(&pa.common.typeAliasNames, &pb.common.typeAliasNames)),
    DISC_COMPARE_ROW(SubSample, "typeProperties", orderOf(pa.common.typeProperties, pb.common.typeProperties)),
};
// clang-format on

#undef DISC_COMPARE_ROW

/* The parameter after current: they follow one another in a content filter,
 * each with its NUL. */
const char *nextFilterParameter(const char *current) { return current + strlen(current) + 1; }

} // namespace

// Returns 0 when no row differs, otherwise the result of the first one that does. Use it to ask
// whether two samples are equal rather than to sort them, since the type object and type
// information rows give -1 for a difference in either direction. A nonzero log names the differing
// member in the log.
int32_t DISCBuiltinTopicPublicationDataPluginSupport_compare(const struct DISCBuiltinTopicPublicationData *a,
                                                             const struct DISCBuiltinTopicPublicationData *b,
                                                             int32_t log) ORX_NOEXCEPT
{
    return compareRows(a, b, kPublicationRows, log, "DISCBuiltinTopicPublicationDataPluginSupport_compare");
}

// Follows the same contract as the publication comparison but uses its own table, which has reader
// members such as the content filter, the minimum separation and the type consistency in place of
// writer ones such as strength and lifespan.
int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_compare(const struct DISCBuiltinTopicSubscriptionData *a,
                                                              const struct DISCBuiltinTopicSubscriptionData *b,
                                                              int32_t log) ORX_NOEXCEPT
{
    return compareRows(a, b, kSubscriptionRows, log, "DISCBuiltinTopicSubscriptionDataPluginSupport_compare");
}

// Serves the user, group and topic data rows of both tables. Length outranks content: the two
// bytes {9, 9} sort before the three bytes {1, 1, 1}. Neither pointer is tested, so both must be
// valid; the rows pass addresses of embedded members.
int32_t DISCBuiltin_compareUserDataQosPolicy(const struct PRESSequenceOctet *a,
                                             const struct PRESSequenceOctet *b) ORX_NOEXCEPT
{
    if (a->length != b->length) {
        // Unlike orderOf this returns the difference itself, so lengths 2 and 5 give -3. Callers
        // should look at the sign only.
        return (int32_t)(a->length - b->length);
    }
    // This has to come before the buffer test: two empty sequences are equal even if one has a
    // buffer and the other has none. It also keeps memcmp from being called with null pointers.
    if (a->length == 0) {
        return 0;
    }
    if (a->buffer == nullptr || b->buffer == nullptr) { /* a record without its bytes comes first */
        return orderOf(a->buffer != nullptr ? 1 : 0, b->buffer != nullptr ? 1 : 0);
    }
    // The lengths are equal by now, so one length bounds both buffers. The bytes are compared
    // unsigned, and orderOf reduces the result, of which memcmp promises only the sign, to -1, 0
    // or 1.
    const int r = memcmp(a->buffer, b->buffer, a->length);
    return orderOf(r, 0);
}

// Compares the four texts first, then the number of parameters, then the parameters one by one. A
// null argument gives -1 even if both are null; the subscription row passes addresses of embedded
// members, so it does not come this way.
int32_t DISCBuiltin_compareContentFilterProperty(const struct PRESContentFilterProperty *a,
                                                 const struct PRESContentFilterProperty *b) ORX_NOEXCEPT
{
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    // The two arrays must name the same members in the same order, which is also their order of
    // weight. A text that is a null pointer counts as empty, as compareText handles it.
    const char *const textsA[] = {a->contentFilterName, a->relatedTopicName, a->filterName, a->filterExpression};
    const char *const textsB[] = {b->contentFilterName, b->relatedTopicName, b->filterName, b->filterExpression};
    for (size_t i = 0; i < 4; ++i) {
        const int32_t r = compareText(textsA[i], textsB[i]);
        if (r != 0) {
            return r;
        }
    }
    // A differing count settles the result before a parameter is read: 1 against 3 gives -2. From
    // here on the count of a holds for b too.
    if (a->parameterCount != b->parameterCount) {
        return a->parameterCount - b->parameterCount;
    }
    // The parameters are NUL-terminated strings packed one after another. With the parameters "5"
    // and "ab", the first starts at offset 0 and the second at offset 2, after the '5' and its
    // NUL.
    const char *pa = (const char *)a->parameters;
    const char *pb = (const char *)b->parameters;
    // The null tests matter only for the starting pointers, as stepping forward does not make them
    // null. The block must really hold parameterCount terminated strings, because each step relies
    // on strlen to find the next one.
    for (int32_t i = 0; i < a->parameterCount && pa != nullptr && pb != nullptr; ++i) {
        const int32_t r = compareText(pa, pb);
        if (r != 0) {
            return r;
        }
        // Stepping happens only after the current strings have proved equal, so both pointers move
        // by the same distance and stay on parameters of the same index.
        pa = nextFilterParameter(pa);
        pb = nextFilterParameter(pb);
    }
    // Settles the case in which the loop could not run for lack of a block: the side without one
    // sorts first. With no parameters the pointers are ignored, so a null block and an empty one
    // are equal.
    if (a->parameterCount > 0 && (pa == nullptr) != (pb == nullptr)) {
        return pa == nullptr ? -1 : 1;
    }
    return 0;
}

// The enable flag outranks the depth: disabled with depth 9 sorts before enabled with depth 1.
// With equal flags the depth decides, also when both are disabled.
int32_t DISCBuiltin_compareTopicQueryPublicationProperty(const struct PRESTopicQueryPublicationProperty *a,
                                                         const struct PRESTopicQueryPublicationProperty *b) ORX_NOEXCEPT
{
    return a->enable != b->enable ? orderOf(a->enable, b->enable) : orderOf(a->sessionDepth, b->sessionDepth);
}

// Compares the number of filters, then for each pair the locator count, the locators, the
// expression length and the expression bytes. The first difference ends the walk, so an earlier
// filter outweighs the later ones.
int32_t PRESSequenceLocatorFilterProperty_compare(const struct PRESSequenceLocatorFilterProperty *a,
                                                  const struct PRESSequenceLocatorFilterProperty *b) ORX_NOEXCEPT
{
    if (a->length != b->length) {
        return orderOf(a->length, b->length);
    }
    // The filters are walked only if both arrays are present; otherwise the count is 0 and nothing
    // is dereferenced.
    const uint32_t count = a->filters != nullptr && b->filters != nullptr ? a->length : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const struct PRESLocatorFilter &fa = a->filters[i];
        const struct PRESLocatorFilter &fb = b->filters[i];
        // The stored counts are compared before clamping, so here, unlike in compareLocatorLists,
        // two different counts above the maximum still differ.
        if (fa.locatorCount != fb.locatorCount) {
            return fa.locatorCount - fb.locatorCount;
        }
        // The counts are equal, so one clamped value bounds both arrays. A negative count becomes
        // 0 and a too large one stops at the capacity.
        const int32_t locators = usedLocators(fa.locatorCount, DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX);
        int32_t r = compareLocatorEntries(locators, fa.locators, fb.locators);
        if (r != 0) {
            return r;
        }
        // Besides ordering the filters by expression length, this makes the length of fa a valid
        // bound for both buffers in the memcmp below.
        if (fa.expressionLength != fb.expressionLength) {
            return orderOf(fa.expressionLength, fb.expressionLength);
        }
        // The expression is compared as expressionLength raw bytes, so a NUL inside it does not
        // end the comparison as it would in compareText. A zero length or an absent expression
        // skips this step and the walk goes on with the next filter.
        if (fa.expressionLength > 0 && fa.filterExpression != nullptr && fb.filterExpression != nullptr) {
            r = memcmp(fa.filterExpression, fb.filterExpression, fa.expressionLength);
            if (r != 0) {
                // This is the value of memcmp itself, so only its sign carries meaning.
                return r;
            }
        }
    }
    return 0;
}
