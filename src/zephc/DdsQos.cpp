/* The DDS QoS records, the property helper and the built-in profiles (see
 * DdsQos.h).
 *
 * Copies go through a scratch record: the target is finalized and replaced
 * only once the whole copy has succeeded, so a failed copy leaves it as it
 * was. The profiles are rows of one table; a profile's per-topic rows
 * override what its rows for every topic say. */
#include "zephc/DdsQos.h"

#include <string.h>

#include <algorithm>

#include "osapi/memory/Heap.h"

// Implements QoS records for a DDS-style C interface and translates them into zephc's own
// settings. Each record type has overloads in QosOps for defaults, release, deep copy and
// comparison, and the exported functions generated by DDS_QOS_DEFINE_OPS are thin wrappers over
// these. Profile getters find a row in PROFILES, fill a fresh default record through the row's
// callbacks and deep-copy the result to the caller. Because copying releases what the target held,
// a record must be initialized before it is used as a target or finalized. The conversions at the
// end read finished records into endpoint and participant options.
struct DDS_DomainParticipantFactory {
    int32_t unused;
};

namespace {

// The factory carries no state that this code reads. Its address serves as the handle that the
// profile functions require to be non-null.
DDS_DomainParticipantFactory g_factory{0};

/* ---- Strings and string sequences -------------------------------------------------- */

bool boundedString(const char *s)
{
    // Reading stops one character past the limit, so an overlong or unterminated string is refused
    // without being scanned to its end. A string of exactly DDS_PROPERTY_STRING_MAX characters
    // passes; one more makes strnlen return the limit plus one, which fails.
    return s != nullptr && strnlen(s, DDS_PROPERTY_STRING_MAX + 1) <= DDS_PROPERTY_STRING_MAX;
}

/* *target becomes a copy of source (null stays null); false on failure,
 * *target unchanged. */
bool copyString(char **target, const char *source)
{
    // The copy is made before the old string is freed, so source may be the very string *target
    // holds, for example a value obtained through the property lookup and asserted again.
    char *copy = DDS_String_dup(source);
    // A null copy counts as failure only when there was something to copy; a null source is a
    // valid value meaning unset.
    if (copy == nullptr && source != nullptr) return false;
    DDS_String_free(*target);
    *target = copy;
    return true;
}

bool sameString(const char *a, const char *b)
{
    // Null equals only null, so an unset string differs from an empty one.
    if (a == nullptr || b == nullptr) return a == b;
    return strcmp(a, b) == 0;
}

/* The sequence operations take no const sequence; these only read. */
int32_t lengthOf(const DDS_StringSeq &seq) { return DDS_StringSeq_get_length(const_cast<DDS_StringSeq *>(&seq)); }
const char *stringAt(const DDS_StringSeq &seq, int32_t i)
{
    return *DDS_StringSeq_get_reference(const_cast<DDS_StringSeq *>(&seq), i);
}

// Order matters: the same strings in another order compare as different.
bool sameStrings(const DDS_StringSeq &a, const DDS_StringSeq &b)
{
    const int32_t n = lengthOf(a);
    if (n != lengthOf(b)) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!sameString(stringAt(a, i), stringAt(b, i))) return false;
    }
    return true;
}

/* Replaces target with the strings of the list (null-terminated). */
bool setStrings(DDS_StringSeq *target, const char *const *list)
{
    // A null list counts as an empty one and leaves target with length zero.
    int32_t n = 0;
    while (list != nullptr && list[n] != nullptr) ++n;
    if (!DDS_StringSeq_ensure_length(target, n, n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // A failure here can leave target with some strings already replaced, so the caller passes
        // a scratch sequence and discards it.
        if (DDS_String_replace(DDS_StringSeq_get_reference(target, i), list[i]) == nullptr) return false;
    }
    return true;
}

/* ---- Property lists ------------------------------------------------------------ */

void freeProperties(DDS_PropertySeq *seq)
{
    // Only the first length elements hold strings. Slots between length and maximum are unused
    // capacity and are not touched.
    for (int32_t i = 0; i < seq->length; ++i) {
        DDS_String_free(seq->elements[i].name);
        DDS_String_free(seq->elements[i].value);
    }
    // The array is freed after the strings it points to, then the list is reset to empty, so
    // releasing the same list twice does no harm and it can be filled again.
    if (seq->elements != nullptr) ORXOsapiHeap_freeArray(seq->elements);
    *seq = DDS_PropertySeq{nullptr, 0, 0};
}

bool copyProperties(DDS_PropertySeq *target, const DDS_PropertySeq &source)
{
    // The new list is built apart from target, which keeps its own strings until every element has
    // been duplicated. A source of length zero skips the allocation and ends up as an empty list.
    DDS_PropertySeq copy{nullptr, 0, 0};
    if (source.length > 0) {
        if (!ORXOsapiHeap_allocateArray(&copy.elements, source.length, DDS_Property_t)) return false;
        // Capacity matches the source's length, not its maximum. A copy of three properties has
        // room for three, so the next one added grows the array to six.
        copy.maximum = source.length;
        // The copy's own length is the loop counter, so at any moment it tells freeProperties how
        // many elements have been set up.
        for (; copy.length < source.length; ++copy.length) {
            DDS_Property_t &to = copy.elements[copy.length];
            const DDS_Property_t &from = source.elements[copy.length];
            // Both strings start as null, so if duplicating the name or the value fails, the
            // cleanup finds null in the unset member and not leftover memory.
            to = DDS_Property_t{nullptr, nullptr, from.propagate};
            if (!copyString(&to.name, from.name) || !copyString(&to.value, from.value)) {
                ++copy.length; /* its strings are freed with the rest */
                freeProperties(&copy);
                return false;
            }
        }
    }
    // From here the array and its strings belong to target. The local copy is not freed, since
    // that would leave target with dangling pointers.
    freeProperties(target);
    *target = copy;
    return true;
}

// Compares position by position, so the same properties added in another order do not count as
// equal. The propagate flag is part of the comparison.
bool sameProperties(const DDS_PropertySeq &a, const DDS_PropertySeq &b)
{
    if (a.length != b.length) return false;
    for (int32_t i = 0; i < a.length; ++i) {
        if (!sameString(a.elements[i].name, b.elements[i].name) ||
            !sameString(a.elements[i].value, b.elements[i].value) ||
            a.elements[i].propagate != b.elements[i].propagate) {
            return false;
        }
    }
    return true;
}

// Linear search that returns the position of the first match, or -1. Names stay unique because
// setProperty searches here before it appends.
int32_t indexOf(const DDS_PropertySeq &seq, const char *name)
{
    for (int32_t i = 0; i < seq.length; ++i) {
        if (strcmp(seq.elements[i].name, name) == 0) return i;
    }
    return -1;
}

// Shared body of the assert and add functions. With mayReplace an existing name gets the new value
// and flag; without it an existing name is an error and the list is unchanged. An unknown name is
// appended in both cases.
DDS_ReturnCode_t setProperty(DDS_PropertyQosPolicy *policy, const char *name, const char *value, DDS_Boolean propagate,
                             bool mayReplace)
{
    // The name must be non-empty and both strings must be within the length limit. An empty value
    // is allowed, a null value is not.
    if (policy == nullptr || !boundedString(name) || name[0] == '\0' || !boundedString(value)) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    DDS_PropertySeq &seq = policy->value;
    const int32_t at = indexOf(seq, name);
    if (at >= 0) {
        if (!mayReplace) return DDS_RETCODE_PRECONDITION_NOT_MET;
        // The flag is changed only after the value was copied, so a failed allocation leaves the
        // property's old value and old flag together.
        if (!copyString(&seq.elements[at].value, value)) return DDS_RETCODE_OUT_OF_RESOURCES;
        seq.elements[at].propagate = propagate;
        return DDS_RETCODE_OK;
    }
    // The limit applies to new names only; a full list still accepts new values for names it
    // already has.
    if (seq.length >= DDS_PROPERTY_LIST_MAX) return DDS_RETCODE_OUT_OF_RESOURCES;
    if (seq.length == seq.maximum) {
        // Capacity goes from 0 to 4, then doubles to 8, 16 and so on, capped at
        // DDS_PROPERTY_LIST_MAX. As length is below that limit here, the doubled or capped size
        // leaves room for at least one more element.
        const int32_t grown = seq.maximum == 0 ? 4 : std::min(seq.maximum * 2, (int32_t)DDS_PROPERTY_LIST_MAX);
        // Growth works on a local pointer, and the list takes over the new pointer and capacity
        // only once the allocation has succeeded.
        DDS_Property_t *elements = seq.elements;
        const int32_t grew = elements == nullptr ? ORXOsapiHeap_allocateArray(&elements, grown, DDS_Property_t)
                                                 : ORXOsapiHeap_reallocateArray(&elements, grown, DDS_Property_t);
        /* A failed growth keeps the list as it was. */
        if (!grew || elements == nullptr) return DDS_RETCODE_OUT_OF_RESOURCES;
        // Growth may move the array, so pointers into it, such as those returned by the property
        // lookup, must not be kept across an add.
        seq.elements = elements;
        seq.maximum = grown;
    }
    // Both strings are duplicated before the list is touched, so no half-filled element ever
    // becomes visible.
    DDS_Property_t added{nullptr, nullptr, propagate};
    if (!copyString(&added.name, name) || !copyString(&added.value, value)) {
        // Only the name can need freeing: copyString leaves its target unchanged on failure, so
        // the value is still null whichever of the two copies failed.
        DDS_String_free(added.name);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    seq.elements[seq.length++] = added;
    return DDS_RETCODE_OK;
}

/* ---- Records: defaults, release, deep copy, comparison ------------------------------- */

constexpr DDS_Duration_t INFINITE_DURATION{DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC};

// Compares the two members as they stand, without normalizing: 1 s with 0 ns is not equal to 0 s
// with 1000000000 ns.
bool sameDuration(const DDS_Duration_t &a, const DDS_Duration_t &b) { return a.sec == b.sec && a.nanosec == b.nanosec; }

/* What every record does: its owned members, then the plain ones. */
struct QosOps {
    // Writes over the record without freeing anything, so it is meant for raw memory or for a
    // record that has just been released. The service-request channel is on in both directions,
    // and disposed requests are kept without a time limit.
    static void defaults(DDS_DomainParticipantQos *q)
    {
        *q = DDS_DomainParticipantQos{};
        DDS_StringSeq_initialize(&q->discovery.initial_peers);
        q->discovery_config.enabled_builtin_channels =
            DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER | DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER;
        q->discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay =
            INFINITE_DURATION;
    }
    static void release(DDS_DomainParticipantQos *q)
    {
        // Frees only the members that own memory and does not reset the whole record. Callers
        // either overwrite the record afterwards or let it go out of scope.
        DDS_StringSeq_finalize(&q->discovery.initial_peers);
        DDS_String_free(q->participant_name.name);
        freeProperties(&q->property.value);
    }
    // The target must already hold defaults, because the owned members are replaced in place and
    // their old contents freed. Returning false can leave it partly copied, which copyQos handles
    // by releasing its scratch record.
    static bool deepCopy(DDS_DomainParticipantQos *t, const DDS_DomainParticipantQos &s)
    {
        // Plain policies are assigned one by one; assigning the whole record would overwrite the
        // target's owned pointers with the source's. A member added to the record therefore also
        // has to be added here and in same, and in release if it owns memory.
        t->discovery_config = s.discovery_config;
        t->wire_protocol = s.wire_protocol;
        t->service = s.service;
        t->protocol = s.protocol;
        return DDS_StringSeq_copy(&t->discovery.initial_peers, &s.discovery.initial_peers) != nullptr &&
               copyString(&t->participant_name.name, s.participant_name.name) &&
               copyProperties(&t->property.value, s.property.value);
    }
    static bool same(const DDS_DomainParticipantQos &a, const DDS_DomainParticipantQos &b)
    {
        // Compares the contents of strings, peers and properties, not their pointers, so a record
        // equals its deep copy.
        const DDS_DiscoveryConfigQosPolicy &x = a.discovery_config, &y = b.discovery_config;
        return sameStrings(a.discovery.initial_peers, b.discovery.initial_peers) &&
               x.enabled_builtin_channels == y.enabled_builtin_channels &&
               sameDuration(x.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay,
                            y.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay) &&
               memcmp(&a.wire_protocol, &b.wire_protocol, sizeof(a.wire_protocol)) == 0 &&
               a.service.kind == b.service.kind &&
               a.protocol.vendor_specific_entity == b.protocol.vendor_specific_entity &&
               sameString(a.participant_name.name, b.participant_name.name) &&
               sameProperties(a.property.value, b.property.value);
    }

    static void defaults(DDS_TopicQos *q) { *q = DDS_TopicQos{}; }
    // A topic record owns no memory. The empty function exists so that the generic code can call
    // release on every record type.
    static void release(DDS_TopicQos *) {}
    static bool deepCopy(DDS_TopicQos *t, const DDS_TopicQos &s)
    {
        *t = s;
        return true;
    }
    static bool same(const DDS_TopicQos &a, const DDS_TopicQos &b)
    {
        return a.protocol.vendor_specific_entity == b.protocol.vendor_specific_entity;
    }

    // Publisher and subscriber records have the same members as far as this code uses them, so one
    // set of templates serves both, and the overloads below only pick the type.
    template <typename GroupQos>
    static void groupDefaults(GroupQos *q)
    {
        *q = GroupQos{};
        DDS_StringSeq_initialize(&q->partition.name);
        // Zeroing the record would turn this flag off, so it is set explicitly: entities a
        // publisher or subscriber creates are enabled at once unless the user says otherwise.
        q->entity_factory.autoenable_created_entities = DDS_BOOLEAN_TRUE;
    }
    // Takes over the plain policies and deep-copies the partition names, so source and target
    // share no strings.
    template <typename GroupQos>
    static bool groupCopy(GroupQos *t, const GroupQos &s)
    {
        t->entity_factory = s.entity_factory;
        t->protocol = s.protocol;
        return DDS_StringSeq_copy(&t->partition.name, &s.partition.name) != nullptr;
    }
    template <typename GroupQos>
    static bool groupSame(const GroupQos &a, const GroupQos &b)
    {
        return sameStrings(a.partition.name, b.partition.name) &&
               a.entity_factory.autoenable_created_entities == b.entity_factory.autoenable_created_entities &&
               a.protocol.vendor_specific_entity == b.protocol.vendor_specific_entity;
    }
    static void defaults(DDS_PublisherQos *q) { groupDefaults(q); }
    static void defaults(DDS_SubscriberQos *q) { groupDefaults(q); }
    static void release(DDS_PublisherQos *q) { DDS_StringSeq_finalize(&q->partition.name); }
    static void release(DDS_SubscriberQos *q) { DDS_StringSeq_finalize(&q->partition.name); }
    static bool deepCopy(DDS_PublisherQos *t, const DDS_PublisherQos &s) { return groupCopy(t, s); }
    static bool deepCopy(DDS_SubscriberQos *t, const DDS_SubscriberQos &s) { return groupCopy(t, s); }
    static bool same(const DDS_PublisherQos &a, const DDS_PublisherQos &b) { return groupSame(a, b); }
    static bool same(const DDS_SubscriberQos &a, const DDS_SubscriberQos &b) { return groupSame(a, b); }

    /* The policies writers and readers share, with the DDS defaults. */
    template <typename EndpointQos>
    static void endpointDefaults(EndpointQos *q, DDS_ReliabilityQosPolicyKind reliability)
    {
        // The second member is the longest time a blocked write may wait: 0 s and 100000000 ns,
        // which is 100 ms. Writers and readers differ only in the reliability kind that the caller
        // passes.
        q->reliability = DDS_ReliabilityQosPolicy{reliability, {0, 100000000u}};
        q->durability.kind = DDS_VOLATILE_DURABILITY_QOS;
        // Keep-last with depth 1: only the newest sample of each instance is kept.
        q->history = DDS_HistoryQosPolicy{DDS_KEEP_LAST_HISTORY_QOS, 1};
        q->resource_limits =
            DDS_ResourceLimitsQosPolicy{DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED};
    }
    template <typename EndpointQos>
    static bool endpointSame(const EndpointQos &a, const EndpointQos &b)
    {
        return a.reliability.kind == b.reliability.kind &&
               sameDuration(a.reliability.max_blocking_time, b.reliability.max_blocking_time) &&
               a.durability.kind == b.durability.kind && a.history.kind == b.history.kind &&
               a.history.depth == b.history.depth &&
               memcmp(&a.resource_limits, &b.resource_limits, sizeof(a.resource_limits)) == 0 &&
               sameProperties(a.property.value, b.property.value) &&
               sameRepresentations(a.representation, b.representation);
    }
    // The order of the list counts, so XCDR before XCDR2 differs from the reverse. Values past the
    // length are ignored.
    static bool sameRepresentations(const DDS_DataRepresentationQosPolicy &a, const DDS_DataRepresentationQosPolicy &b)
    {
        if (a.length != b.length) return false;
        // The second bound stops at the list's maximum even if both records carry the same
        // out-of-range length, which DDS_DataRepresentationQosPolicy_refusal would reject but a
        // comparison may still meet.
        for (int32_t i = 0; i < a.length && i < DDS_DATA_REPRESENTATION_LIST_MAX; ++i) {
            if (a.value[i] != b.value[i]) return false;
        }
        return true;
    }
    // Writers default to reliable and readers to best effort, as in the DDS standard. Samples are
    // sent from the writing thread, and the heartbeat retry count is limited to 10.
    static void defaults(DDS_DataWriterQos *q)
    {
        *q = DDS_DataWriterQos{};
        endpointDefaults(q, DDS_RELIABLE_RELIABILITY_QOS);
        q->publish_mode.kind = DDS_SYNCHRONOUS_PUBLISH_MODE_QOS;
        q->protocol.rtps_reliable_writer.max_heartbeat_retries = 10;
    }
    static void defaults(DDS_DataReaderQos *q)
    {
        *q = DDS_DataReaderQos{};
        endpointDefaults(q, DDS_BEST_EFFORT_RELIABILITY_QOS);
    }
    static void release(DDS_DataWriterQos *q) { freeProperties(&q->property.value); }
    static void release(DDS_DataReaderQos *q) { freeProperties(&q->property.value); }
    static bool deepCopy(DDS_DataWriterQos *t, const DDS_DataWriterQos &s)
    {
        // The whole-record assignment also copies the pointer to the source's property array. The
        // target's own list is set aside and put back first; otherwise copyProperties would free
        // the source's strings as if they were the target's.
        DDS_PropertySeq kept = t->property.value;
        *t = s;
        t->property.value = kept;
        return copyProperties(&t->property.value, s.property.value);
    }
    static bool deepCopy(DDS_DataReaderQos *t, const DDS_DataReaderQos &s)
    {
        // Same order as for the writer: keep the target's list, assign the plain members, restore
        // the list, then deep-copy the properties.
        DDS_PropertySeq kept = t->property.value;
        *t = s;
        t->property.value = kept;
        return copyProperties(&t->property.value, s.property.value);
    }
    static bool same(const DDS_DataWriterQos &a, const DDS_DataWriterQos &b)
    {
        return endpointSame(a, b) && a.publish_mode.kind == b.publish_mode.kind &&
               a.protocol.vendor_specific_entity == b.protocol.vendor_specific_entity &&
               a.protocol.rtps_reliable_writer.max_heartbeat_retries ==
                   b.protocol.rtps_reliable_writer.max_heartbeat_retries;
    }
    static bool same(const DDS_DataReaderQos &a, const DDS_DataReaderQos &b)
    {
        return endpointSame(a, b) && a.protocol.vendor_specific_entity == b.protocol.vendor_specific_entity;
    }
};

// Copies any record type through the matching QosOps overloads. The target must have been
// initialized, since what it owns is freed before it is overwritten.
template <typename Qos>
DDS_ReturnCode_t copyQos(Qos *target, const Qos *source)
{
    if (target == nullptr || source == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    // A record copied onto itself is already the result, so nothing is allocated and the call
    // cannot fail.
    if (target == source) return DDS_RETCODE_OK;
    Qos scratch;
    QosOps::defaults(&scratch);
    if (!QosOps::deepCopy(&scratch, *source)) {
        // A copy that stopped halfway may own some strings already; defaults ran first, so
        // everything not yet copied is empty and can be released too.
        QosOps::release(&scratch);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // The target's old contents go only now. The assignment then hands the scratch record's
    // pointers over, which is why the scratch record is not released on this path.
    QosOps::release(target);
    *target = scratch;
    return DDS_RETCODE_OK;
}

/* ---- The built-in profiles ---------------------------------------------------------- */

constexpr const char *PERIODIC_TOPIC = "DCPSPeriodicStatusMonitoring";
// The closing null ends the walk in findProfile, so a new topic goes before it.
const char *const MONITORING_TOPICS[] = {"DCPSEventStatusMonitoring", PERIODIC_TOPIC, "DCPSLoggingStatusMonitoring",
                                         nullptr};

/* One profile: what it sets on top of the defaults, for a topic (null:
 * every topic the profile serves). A profile with a topic list answers
 * only for those topics. */
struct Profile {
    const char *library;
    const char *name;
    // The list ends with a null entry. It is consulted only when the caller names a topic.
    const char *const *topics; /* null: any topic */
    // The callbacks receive a record that already holds the defaults and change only what the
    // profile needs. The getters call them without a null check, so every row has to supply all
    // five.
    void (*participant)(DDS_DomainParticipantQos *);
    // Takes just the protocol policy, the part that publisher and subscriber records have in
    // common, so one callback serves both.
    void (*group)(DDS_EntityProtocolQosPolicy *);
    void (*topic)(DDS_TopicQos *, const char *topic);
    void (*writer)(DDS_DataWriterQos *, const char *topic);
    void (*reader)(DDS_DataReaderQos *, const char *topic);
};

/* The monitoring participant: the service-request channel on (the
 * library's commands come on it) and disposed requests purged at once. */
void monitoringParticipant(DDS_DomainParticipantQos *q)
{
    // The bits are added to the mask and others are kept. The defaults already contain these two,
    // but the profile does not rely on that.
    q->discovery_config.enabled_builtin_channels |=
        DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER | DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER;
    q->discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay =
        DDS_Duration_t{DDS_DURATION_ZERO_SEC, DDS_DURATION_ZERO_NSEC};
    q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
}
void monitoringGroup(DDS_EntityProtocolQosPolicy *p) { p->vendor_specific_entity = DDS_BOOLEAN_TRUE; }
void monitoringTopic(DDS_TopicQos *q, const char *) { q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE; }
// Expects a non-null topic, which fromProfile ensures for the writer and reader getters.
// DCPSPeriodicStatusMonitoring gives best effort, while DCPSEventStatusMonitoring and
// DCPSLoggingStatusMonitoring give reliable.
DDS_ReliabilityQosPolicyKind monitoringReliability(const char *topic)
{
    return strcmp(topic, PERIODIC_TOPIC) == 0 ? DDS_BEST_EFFORT_RELIABILITY_QOS : DDS_RELIABLE_RELIABILITY_QOS;
}
/* Periodic samples best effort, events and log lines reliable; every one
 * volatile and kept until sent. */
void monitoringWriter(DDS_DataWriterQos *q, const char *topic)
{
    q->reliability.kind = monitoringReliability(topic);
    q->durability.kind = DDS_VOLATILE_DURABILITY_QOS;
    // With keep-all the history depth has no effect, so the default depth of 1 is left in place.
    q->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q->publish_mode.kind = DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
    // Replaces the default limit of 10, so the retry count no longer has a bound.
    q->protocol.rtps_reliable_writer.max_heartbeat_retries = DDS_LENGTH_UNLIMITED;
    q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
}
// Chooses reliability through the same function as the writer, so both ends of a topic agree: a
// reliable reader would not match a best-effort writer.
void monitoringReader(DDS_DataReaderQos *q, const char *topic)
{
    q->reliability.kind = monitoringReliability(topic);
    q->durability.kind = DDS_VOLATILE_DURABILITY_QOS;
    q->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
}

const Profile PROFILES[] = {
    {DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, MONITORING_TOPICS, monitoringParticipant, monitoringGroup,
     monitoringTopic, monitoringWriter, monitoringReader},
};

// Returns the row for a library and profile name, or null if the names are unknown or the row does
// not serve the topic. The comparison is exact, including upper and lower case.
const Profile *findProfile(const char *library, const char *name, const char *topic)
{
    if (library == nullptr || name == nullptr) return nullptr;
    for (const Profile &p : PROFILES) {
        if (strcmp(p.library, library) != 0 || strcmp(p.name, name) != 0) continue;
        // Participants, publishers and subscribers have no topic and pass null, which matches on
        // the names alone.
        if (topic == nullptr || p.topics == nullptr) return &p;
        for (const char *const *t = p.topics; *t != nullptr; ++t) {
            if (strcmp(*t, topic) == 0) return &p;
        }
        return nullptr;
    }
    return nullptr;
}

/* The profile's QoS into *out: defaults, the profile's settings, then a
 * copy into *out (left as it was on failure). */
template <typename Qos, typename Fill>
DDS_ReturnCode_t fromProfile(DDS_DomainParticipantFactory *factory, Qos *out, const char *library, const char *name,
                             const char *topic, bool needsTopic, Fill fill)
{
    // Null arguments are reported as a bad parameter, while an unknown library, profile or topic
    // gives the general error below. In each case *out is not touched.
    if (factory == nullptr || out == nullptr || library == nullptr || name == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    if (needsTopic && topic == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    const Profile *profile = findProfile(library, name, topic);
    if (profile == nullptr) return DDS_RETCODE_ERROR;
    Qos q;
    QosOps::defaults(&q);
    // The callbacks only set plain members, so this step allocates nothing and cannot fail.
    fill(*profile, &q);
    // Frees what *out held and replaces it, so the caller must pass an initialized record. The
    // local record keeps its own memory and is released below whether or not the copy worked.
    const DDS_ReturnCode_t copied = copyQos(out, &q);
    QosOps::release(&q);
    return copied;
}

} // namespace

// The functions generated next differ in what they expect. Initialize overwrites the record
// without freeing, so calling it on a record in use would lose its memory. Finalize frees and then
// restores the defaults, so the record can be used or finalized again. Equals is false when either
// pointer is null, even when both are.
ORX_EXTERN_C_BEGIN

#define DDS_QOS_DEFINE_OPS(QOS)                                                                                        \
    DDS_ReturnCode_t QOS##_initialize(QOS *qos) ORX_NOEXCEPT                                                           \
    {                                                                                                                  \
        if (qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;                                                          \
        QosOps::defaults(qos);                                                                                         \
        return DDS_RETCODE_OK;                                                                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t QOS##_copy(QOS *target, const QOS *source) ORX_NOEXCEPT { return copyQos(target, source); }       \
    DDS_ReturnCode_t QOS##_finalize(QOS *qos) ORX_NOEXCEPT                                                             \
    {                                                                                                                  \
        if (qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;                                                          \
        QosOps::release(qos);                                                                                          \
        QosOps::defaults(qos);                                                                                         \
        return DDS_RETCODE_OK;                                                                                         \
    }                                                                                                                  \
    DDS_Boolean QOS##_equals(const QOS *a, const QOS *b) ORX_NOEXCEPT                                                  \
    {                                                                                                                  \
        return a != nullptr && b != nullptr && QosOps::same(*a, *b) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;            \
    }
DDS_QOS_RECORDS(DDS_QOS_DEFINE_OPS)

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_assert_property(DDS_PropertyQosPolicy *policy, const char *name,
                                                             const char *value, DDS_Boolean propagate) ORX_NOEXCEPT
{
    // Sets the property whether or not the name exists.
    return setProperty(policy, name, value, propagate, true);
}

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_add_property(DDS_PropertyQosPolicy *policy, const char *name,
                                                          const char *value, DDS_Boolean propagate) ORX_NOEXCEPT
{
    // Refuses a name that is already in the list with DDS_RETCODE_PRECONDITION_NOT_MET and keeps
    // the old value.
    return setProperty(policy, name, value, propagate, false);
}

// Returns a pointer into the policy's own array, or null if the name is not found. The policy
// keeps ownership, and adding, removing, copying over or finalizing can make the pointer invalid.
const DDS_Property_t *DDS_PropertyQosPolicyHelper_lookup_property(const DDS_PropertyQosPolicy *policy,
                                                                  const char *name) ORX_NOEXCEPT
{
    if (policy == nullptr || name == nullptr) return nullptr;
    const int32_t at = indexOf(policy->value, name);
    return at < 0 ? nullptr : &policy->value.elements[at];
}

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_remove_property(DDS_PropertyQosPolicy *policy,
                                                             const char *name) ORX_NOEXCEPT
{
    if (policy == nullptr || name == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    DDS_PropertySeq &seq = policy->value;
    const int32_t at = indexOf(seq, name);
    // Removing a name that is not in the list is reported, not ignored, and changes nothing.
    if (at < 0) return DDS_RETCODE_PRECONDITION_NOT_MET;
    DDS_String_free(seq.elements[at].name);
    DDS_String_free(seq.elements[at].value);
    // Closes the gap so that the order of the rest is kept. With three properties and the first
    // removed, two elements move down; when the last one is removed, the size is zero. The strings
    // themselves stay where they are, only the pointers to them move.
    memmove(&seq.elements[at], &seq.elements[at + 1], (size_t)(seq.length - at - 1) * sizeof(DDS_Property_t));
    // Capacity is kept for later additions. The slot past the new end still holds old pointers,
    // but code that stays below length never reads them, and the next addition overwrites it.
    --seq.length;
    return DDS_RETCODE_OK;
}

// Every call returns the same object, so the caller neither owns nor frees it.
DDS_DomainParticipantFactory *DDS_DomainParticipantFactory_get_instance(void) ORX_NOEXCEPT { return &g_factory; }

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_participant_qos_from_profile(DDS_DomainParticipantFactory *factory,
                                                                               DDS_DomainParticipantQos *qos,
                                                                               const char *library,
                                                                               const char *profile) ORX_NOEXCEPT
{
    // Passes no topic and says none is needed, so the profile is found by its names alone.
    return fromProfile(factory, qos, library, profile, nullptr, false,
                       [](const Profile &p, DDS_DomainParticipantQos *q) { p.participant(q); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_publisher_qos_from_profile(DDS_DomainParticipantFactory *factory,
                                                                             DDS_PublisherQos *qos, const char *library,
                                                                             const char *profile) ORX_NOEXCEPT
{
    return fromProfile(factory, qos, library, profile, nullptr, false,
                       [](const Profile &p, DDS_PublisherQos *q) { p.group(&q->protocol); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_subscriber_qos_from_profile(DDS_DomainParticipantFactory *factory,
                                                                              DDS_SubscriberQos *qos,
                                                                              const char *library,
                                                                              const char *profile) ORX_NOEXCEPT
{
    return fromProfile(factory, qos, library, profile, nullptr, false,
                       [](const Profile &p, DDS_SubscriberQos *q) { p.group(&q->protocol); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_topic_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_TopicQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT
{
    // Here a topic is mandatory: a null one is a bad parameter, and one outside the profile's list
    // is an error. The lambda captures the pointer only for the duration of this call.
    return fromProfile(factory, qos, library, profile, topic, true,
                       [topic](const Profile &p, DDS_TopicQos *q) { p.topic(q, topic); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_DataWriterQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT
{
    return fromProfile(factory, qos, library, profile, topic, true,
                       [topic](const Profile &p, DDS_DataWriterQos *q) { p.writer(q, topic); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_datareader_qos_from_profile_w_topic_name(
    DDS_DomainParticipantFactory *factory, DDS_DataReaderQos *qos, const char *library, const char *profile,
    const char *topic) ORX_NOEXCEPT
{
    return fromProfile(factory, qos, library, profile, topic, true,
                       [topic](const Profile &p, DDS_DataReaderQos *q) { p.reader(q, topic); });
}

DDS_ReturnCode_t DDS_DomainParticipantFactory_get_qos_profiles(DDS_DomainParticipantFactory *factory,
                                                               DDS_StringSeq *profiles,
                                                               const char *library) ORX_NOEXCEPT
{
    if (factory == nullptr || profiles == nullptr || library == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    // One slot more than there are rows, all null at first, so the list still ends with a null
    // when every row matches. With one row that makes two slots.
    const char *names[sizeof(PROFILES) / sizeof(PROFILES[0]) + 1] = {};
    size_t n = 0;
    for (const Profile &p : PROFILES) {
        if (strcmp(p.library, library) == 0) names[n++] = p.name;
    }
    // A library without a matching row is an error, so the caller's sequence is not emptied for a
    // misspelled name.
    if (n == 0) return DDS_RETCODE_ERROR;
    DDS_StringSeq scratch;
    DDS_StringSeq_initialize(&scratch);
    // The names are gathered in a scratch sequence first, so a failure while duplicating them does
    // not reach the caller's sequence. The scratch sequence is finalized on both paths.
    const bool ok = setStrings(&scratch, names) && DDS_StringSeq_copy(profiles, &scratch) != nullptr;
    DDS_StringSeq_finalize(&scratch);
    return ok ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
}

// Returns null when the policy is acceptable and otherwise a constant text with the reason, which
// the caller must not free. An empty list is acceptable.
const char *DDS_DataRepresentationQosPolicy_refusal(const DDS_DataRepresentationQosPolicy *policy) ORX_NOEXCEPT
{
    if (policy == nullptr) return "no policy";
    // Comes before the loop because the loop trusts the length as its bound when it reads the
    // array.
    if (policy->length < 0 || policy->length > DDS_DATA_REPRESENTATION_LIST_MAX) return "a length out of range";
    for (int32_t i = 0; i < policy->length; ++i) {
        const DDS_DataRepresentationId_t id = policy->value[i];
        if (id != DDS_XCDR_DATA_REPRESENTATION && id != DDS_XCDR2_DATA_REPRESENTATION) {
            return "a representation other than XCDR and XCDR2";
        }
        // Compares each entry with those before it. With XCDR2 at positions 0 and 1, the pass for
        // position 1 finds it at position 0 and refuses the list.
        for (int32_t j = 0; j < i; ++j) {
            if (policy->value[j] == id) return "a representation listed twice";
        }
    }
    return nullptr;
}

ORX_EXTERN_C_END

/* ---- zephc's settings ------------------------------------------------------------- */

namespace {

// Converts what writer and reader records have in common; the result holds its own lists and does
// not take over the record's arrays.
template <typename EndpointQos>
zephc::EndpointQos endpointSettings(const EndpointQos &q)
{
    zephc::EndpointQos e;
    e.reliability = q.reliability.kind == DDS_RELIABLE_RELIABILITY_QOS ? zephc::Reliability::Reliable
                                                                       : zephc::Reliability::BestEffort;
    // Only transient-local is carried over; every other durability kind becomes Volatile.
    e.durability = q.durability.kind == DDS_TRANSIENT_LOCAL_DURABILITY_QOS ? zephc::Durability::TransientLocal
                                                                           : zephc::Durability::Volatile;
    e.history = q.history.kind == DDS_KEEP_ALL_HISTORY_QOS ? zephc::HistoryKind::KeepAll : zephc::HistoryKind::KeepLast;
    // The depth and the limits below are passed on as they are, including DDS_LENGTH_UNLIMITED.
    e.historyDepth = q.history.depth;
    e.maxSamples = q.resource_limits.max_samples;
    e.maxInstances = q.resource_limits.max_instances;
    e.maxSamplesPerInstance = q.resource_limits.max_samples_per_instance;
    for (int32_t i = 0; i < q.property.value.length; ++i) {
        const DDS_Property_t &p = q.property.value.elements[i];
        // Only name and value are passed on here. The propagate flag is carried over for
        // participants but not for endpoints.
        e.properties.push_back({p.name, p.value});
    }
    // An unacceptable list adds nothing, and the length is known to be in range before the loop
    // uses it. The order of the entries is kept.
    if (DDS_DataRepresentationQosPolicy_refusal(&q.representation) == nullptr) {
        for (int32_t i = 0; i < q.representation.length; ++i) {
            e.dataRepresentation.push_back(q.representation.value[i] == DDS_XCDR2_DATA_REPRESENTATION
                                               ? zephc::DataRepresentation::Xcdr2
                                               : zephc::DataRepresentation::Xcdr1);
        }
    }
    return e;
}

} // namespace

zephc::EndpointQos DDS_EndpointQos_from_writer_qos(const DDS_DataWriterQos &qos)
{
    // The heartbeat retry limit is added separately because only writers have it; the shared
    // template could not read it from a reader record.
    zephc::EndpointQos e = endpointSettings(qos);
    e.maxHeartbeatRetries = qos.protocol.rtps_reliable_writer.max_heartbeat_retries;
    return e;
}

zephc::EndpointQos DDS_EndpointQos_from_reader_qos(const DDS_DataReaderQos &qos) { return endpointSettings(qos); }

void DDS_ParticipantOptions_apply_qos(const DDS_DomainParticipantQos &qos, zephc::ParticipantOptions *options)
{
    // Peers in the QoS replace those already in the options, but an empty list means none were
    // given and leaves the existing ones alone.
    if (lengthOf(qos.discovery.initial_peers) > 0) {
        options->initialPeers.clear();
        for (int32_t i = 0; i < lengthOf(qos.discovery.initial_peers); ++i) {
            const char *peer = stringAt(qos.discovery.initial_peers, i);
            if (peer != nullptr) options->initialPeers.push_back(peer);
        }
    }
    // Either bit is enough: the options have a single switch for the channel, so enabling just the
    // writer or just the reader turns it on.
    options->serviceRequestChannel =
        (qos.discovery_config.enabled_builtin_channels &
         (DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER | DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER)) != 0;
    options->guidPrefix = {qos.wire_protocol.rtps_host_id, qos.wire_protocol.rtps_app_id,
                           qos.wire_protocol.rtps_instance_id};
    options->serviceKind = qos.service.kind;
    // Unlike the peers, the properties are always replaced, so an empty list in the QoS clears
    // those set earlier.
    options->properties.clear();
    for (int32_t i = 0; i < qos.property.value.length; ++i) {
        const DDS_Property_t &p = qos.property.value.elements[i];
        // The comparison turns the flag into a plain bool, with any value other than
        // DDS_BOOLEAN_FALSE counting as true.
        options->properties.push_back({p.name, p.value, p.propagate != DDS_BOOLEAN_FALSE});
    }
}
