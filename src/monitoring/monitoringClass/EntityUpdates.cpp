/* The update slot's values for zephc's entities: zephc hands an
 * ORX_MonitoringEntityUpdate (zephc/DdsMonitoringUpdate.h) for a metric
 * group of one of its data writers, data readers, publishers,
 * subscribers or topics; the group's value is built here, on the caller's stack, and
 * posted (the post copies it). The application root's updates are posted
 * with their value as given. */
#include <string.h>

#include <type_traits>

#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/QosBasicPolicies.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "monitoring/resource/MonitoringResource.h"
#include "zephc/DdsMonitoringUpdate.h"

namespace zeph::monitoring::detail {

namespace {

using UpdateExecutor = ORX_MonitoringEventTaskExecutor;
using EntityUpdate = ORX_MonitoringEntityUpdate;

// Tells whether the update data is an entity update record or a finished value. The classes listed
// here are exactly those with rows in GROUP_VALUES. A class that has rows there but is absent here
// would have its record posted as if it were the group's value, so the two must change together.
bool isEntityClass(uint32_t classId)
{
    return classId == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER || classId == ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC;
}

// Clears the whole status before the post functions below fill it, so each member they leave out
// is published as zero and not as stack garbage. It fits plain C structs only, for which all-zero
// bytes are a valid start.
template <typename Status>
Status zeroed()
{
    Status s;
    memset(&s, 0, sizeof(s));
    return s;
}

/* The two matched statuses share their layout but for the handle, which
 * is not published. */
template <typename Status>
int32_t postMatched(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource, uint32_t group)
{
    // Instantiated for the publication and the subscription status. The copy goes member by member
    // because a block copy would also carry over the handle, which has to stay zero.
    Status s = zeroed<Status>();
    s.total_count = u.matched.total_count;
    s.total_count_change = u.matched.total_count_change;
    s.current_count = u.matched.current_count;
    s.current_count_peak = u.matched.current_count_peak;
    s.current_count_change = u.matched.current_count_change;
    // The address of a local is enough here: the post copies the value before it returns, so
    // nothing refers to this stack frame afterwards. The same holds for the other post functions.
    // The result goes back to the caller of postEntityUpdate unchanged.
    return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &s, resource, group);
}

/* The statuses of a count and its change (their reasons and handles are
 * not published and stay zero). */
template <typename Status>
int32_t postCount(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource, uint32_t group)
{
    // Reads only the record's count part. That is valid because the table pairs this function with
    // KIND_COUNT alone, and the lookup compares the record's kind before it calls. The lost,
    // rejected, deadline and inconsistent-topic statuses all come through here, told apart by the
    // template argument.
    Status s = zeroed<Status>();
    s.total_count = u.count.total_count;
    s.total_count_change = u.count.total_count_change;
    return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &s, resource, group);
}

// Not a template, since a single reader group has this shape: alive and not-alive counts, each
// with its change, in place of one total. A change may be negative when a writer moves from one
// count to the other, for example alive -1 and not alive +1.
int32_t postLivelinessChanged(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource,
                              uint32_t group)
{
    auto s = zeroed<DDS_Monitoring_LivelinessChangedStatus>();
    s.alive_count = u.liveliness.alive_count;
    s.not_alive_count = u.liveliness.not_alive_count;
    s.alive_count_change = u.liveliness.alive_count_change;
    s.not_alive_count_change = u.liveliness.not_alive_count_change;
    return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &s, resource, group);
}

/* The per-policy counts are not published: `policies` stays empty (no
 * memory of the value to free). */
template <typename Status>
int32_t postIncompatible(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource,
                         uint32_t group)
{
    // Zeroing matters more here than for the plain counts: it also leaves the `policies` sequence
    // with no buffer and no length, so copying the value has no elements to follow.
    Status s = zeroed<Status>();
    s.total_count = u.incompatible.total_count;
    s.total_count_change = u.incompatible.total_count_change;
    s.last_policy_id = u.incompatible.last_policy_id;
    return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &s, resource, group);
}

// Posts the partition names of a publisher or subscriber without duplicating them first. The
// sequence borrows the caller's array for the length of the post, so the order is loan, post,
// unloan, finalize. A count too large for a sequence, or a positive count without an array, is
// refused with 0. A count of zero is valid and posts an empty sequence.
int32_t postPartition(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource, uint32_t group)
{
    /* The names are loaned, not copied: the post copies the value. */
    if (u.partition_count > 0x7FFFFFFFu || (u.partition_count > 0 && u.partition_names == nullptr)) return 0;
    DDS_Monitoring_PartitionQosPolicy value;
    memset(&value, 0, sizeof(value));
    // Clearing the bytes is not enough for a sequence: the loan, unloan and finalize calls below
    // expect one that went through its initializer.
    DDS_StringSeq_initialize(&value.name);
    // The check above makes this cast keep its value. A count of 0x80000000 would otherwise turn
    // into -2147483648, skip the loan as not positive, and be posted as an empty partition list.
    const int32_t n = (int32_t)u.partition_count;
    // Length and maximum are both n, so the sequence covers exactly the caller's names. The cast
    // only drops const to suit the loan's signature; the names are not written here. With n at
    // zero no loan is made, and the unloan below is skipped by the same test.
    if (n > 0 && !DDS_StringSeq_loan_contiguous(&value.name, const_cast<char **>(u.partition_names), n, n)) {
        return 0;
    }
    // The result is kept and not returned at once, because the loan has to be undone whether the
    // post succeeded or failed.
    const int32_t ok = ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &value, resource, group);
    // Has to come before the finalize: the array belongs to the caller, and the sequence must no
    // longer hold it when its own memory is released.
    if (n > 0) (void)DDS_StringSeq_unloan(&value.name);
    DDS_StringSeq_finalize(&value.name);
    return ok;
}

/* Which update kind makes which group's value, by class: the value's type
 * must be the group's, since the post copies it as such. */
struct GroupValue {
    // Together with `group` and `kind` this forms the key of a row. Group indices start again from
    // zero in each class, so a group number means nothing without its class.
    uint32_t classId;
    uint32_t group;
    // Names the part of the update record that holds data. It is compared with the record's own
    // kind, so a post function does not read a part the sender did not fill.
    int32_t kind;
    // Every post function shares this signature, which lets template instances and plain functions
    // stand in the same table.
    int32_t (*post)(UpdateExecutor *executor, const EntityUpdate &u, ORX_MonitoringResource *resource, uint32_t group);
};

// Short names that keep the rows of GROUP_VALUES readable; they add no values of their own.
constexpr uint32_t ENTITY_WRITER = ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER;
constexpr uint32_t ENTITY_READER = ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER;
constexpr int32_t KIND_MATCHED = ORX_MONITORING_ENTITY_UPDATE_MATCHED;
constexpr int32_t KIND_COUNT = ORX_MONITORING_ENTITY_UPDATE_COUNT;
constexpr int32_t KIND_INCOMPATIBLE = ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS;
constexpr int32_t KIND_PARTITION = ORX_MONITORING_ENTITY_UPDATE_PARTITION;

/* The group indices zephc's update record names, and the values posted
 * for them, are the data model's: checked here against its group lists. */
#define ENTITY_UPDATE_GROUP_INDEX(G, KIND, T) G,
// Pastes the list's KIND onto the macro name, so each group picks one of the four variants below.
// A group of a new kind in the data model's lists fails to compile until a variant exists for it.
#define ENTITY_UPDATE_GROUP_TYPE(G, KIND, T) ENTITY_UPDATE_GROUP_TYPE_##KIND(G, T)
#define ENTITY_UPDATE_GROUP_TYPE_RECORD(G, T) using G = T;
#define ENTITY_UPDATE_GROUP_TYPE_PLAIN(G, T) using G = T;
// String groups get no alias, so ENTITY_UPDATE_GROUP_IS cannot be used on them: it needs
// SPACE::types::GROUP to exist.
#define ENTITY_UPDATE_GROUP_TYPE_STRING(G, T)
#define ENTITY_UPDATE_GROUP_TYPE_BSTRING(G, T)
// Expands a class's event group list twice. The enum numbers the groups from 0 in list order, so
// the third entry gets index 2, and `types` maps each group name to its value type. The aliases
// sit in a nested struct because an enumerator and a type alias of the same name cannot share one
// class scope. Inserting a group into a list shifts all later indices, which the assertions below
// turn into a build error.
#define ENTITY_UPDATE_CLASS_GROUPS(SPACE, NAME)                                                                        \
    struct SPACE {                                                                                                     \
        enum Index : uint32_t { DDS_Monitoring_##NAME##_EVENT_GROUPS(ENTITY_UPDATE_GROUP_INDEX) };                     \
        struct types {                                                                                                 \
            DDS_Monitoring_##NAME##_EVENT_GROUPS(ENTITY_UPDATE_GROUP_TYPE)                                             \
        };                                                                                                             \
    };
ENTITY_UPDATE_CLASS_GROUPS(writer_groups, DataWriter)
ENTITY_UPDATE_CLASS_GROUPS(reader_groups, DataReader)
ENTITY_UPDATE_CLASS_GROUPS(topic_groups, Topic)
ENTITY_UPDATE_CLASS_GROUPS(publisher_groups, Publisher)
ENTITY_UPDATE_CLASS_GROUPS(subscriber_groups, Subscriber)
#define ENTITY_UPDATE_GROUP_IS(SPACE, GROUP, INDEX, TYPE)                                                              \
    static_assert(SPACE::GROUP == (INDEX) && std::is_same_v<SPACE::types::GROUP, TYPE>, #GROUP)
ENTITY_UPDATE_GROUP_IS(writer_groups, status_liveliness_lost, ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST,
                       DDS_Monitoring_LivelinessLostStatus);
ENTITY_UPDATE_GROUP_IS(writer_groups, status_offered_deadline_missed,
                       ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED, DDS_Monitoring_OfferedDeadlineMissedStatus);
ENTITY_UPDATE_GROUP_IS(writer_groups, status_offered_incompatible_qos,
                       ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS,
                       DDS_Monitoring_OfferedIncompatibleQosStatus);
// This group and the _1 group after it carry the same status type, so both rows of the table use
// the same postMatched instance. They are still separate groups, and one update record fills only
// the group it was sent for.
ENTITY_UPDATE_GROUP_IS(writer_groups, status_publication_matched, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED,
                       DDS_Monitoring_PublicationMatchedStatus);
ENTITY_UPDATE_GROUP_IS(writer_groups, status_publication_matched_1, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1,
                       DDS_Monitoring_PublicationMatchedStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_sample_rejected, ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED,
                       DDS_Monitoring_SampleRejectedStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_liveliness_changed, ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED,
                       DDS_Monitoring_LivelinessChangedStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_requested_deadline_missed,
                       ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED,
                       DDS_Monitoring_RequestedDeadlineMissedStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_requested_incompatible_qos,
                       ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS,
                       DDS_Monitoring_RequestedIncompatibleQosStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_sample_lost, ORX_MONITORING_READER_GROUP_SAMPLE_LOST,
                       DDS_Monitoring_SampleLostStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_subscription_matched, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED,
                       DDS_Monitoring_SubscriptionMatchedStatus);
ENTITY_UPDATE_GROUP_IS(reader_groups, status_subscription_matched_1, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1,
                       DDS_Monitoring_SubscriptionMatchedStatus);
ENTITY_UPDATE_GROUP_IS(topic_groups, status_inconsistent_topic, ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC,
                       DDS_Monitoring_InconsistentTopicStatus);
// Checks the index only, not the value type. One constant serves both classes, so qos_partition
// must stand at the same position in the publisher's and the subscriber's group list.
static_assert(publisher_groups::qos_partition == ORX_MONITORING_GROUP_GROUP_PARTITION &&
                  subscriber_groups::qos_partition == ORX_MONITORING_GROUP_GROUP_PARTITION,
              "qos_partition");

// clang-format off
const GroupValue GROUP_VALUES[] = {
    {ENTITY_WRITER, ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST, KIND_COUNT, postCount<DDS_Monitoring_LivelinessLostStatus>},
    {ENTITY_WRITER, ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED, KIND_COUNT,
     postCount<DDS_Monitoring_OfferedDeadlineMissedStatus>},
    {ENTITY_WRITER, ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS, KIND_INCOMPATIBLE,
     postIncompatible<DDS_Monitoring_OfferedIncompatibleQosStatus>},
    {ENTITY_WRITER, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED, KIND_MATCHED,
     postMatched<DDS_Monitoring_PublicationMatchedStatus>},
    {ENTITY_WRITER, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1, KIND_MATCHED,
     postMatched<DDS_Monitoring_PublicationMatchedStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED, KIND_COUNT, postCount<DDS_Monitoring_SampleRejectedStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED, ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED,
     postLivelinessChanged},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED, KIND_COUNT,
     postCount<DDS_Monitoring_RequestedDeadlineMissedStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS, KIND_INCOMPATIBLE,
     postIncompatible<DDS_Monitoring_RequestedIncompatibleQosStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_SAMPLE_LOST, KIND_COUNT, postCount<DDS_Monitoring_SampleLostStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED, KIND_MATCHED,
     postMatched<DDS_Monitoring_SubscriptionMatchedStatus>},
    {ENTITY_READER, ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1, KIND_MATCHED,
     postMatched<DDS_Monitoring_SubscriptionMatchedStatus>},
    {ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC, KIND_COUNT,
     postCount<DDS_Monitoring_InconsistentTopicStatus>},
    {ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, ORX_MONITORING_GROUP_GROUP_PARTITION, KIND_PARTITION, postPartition},
    {ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER, ORX_MONITORING_GROUP_GROUP_PARTITION, KIND_PARTITION, postPartition},
};
// clang-format on

} // namespace

// Turns an entity's update record into the value its group expects and posts it, or passes the
// data on as given when the resource is not one of zephc's entities. The result is that of the
// post, or 0 when the record is refused.
int32_t postEntityUpdate(ORX_MonitoringEventTaskExecutor *executor, void *updateData, ORX_MonitoringResource *resource,
                         uint32_t group) noexcept
{
    // A null resource or null data also takes this path, so the cast below is reached only with
    // both present. What those calls return is up to the post itself.
    if (resource == nullptr || updateData == nullptr || !isEntityClass(resource->class_id)) {
        return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, updateData, resource, group);
    }
    const auto &u = *static_cast<const EntityUpdate *>(updateData);
    // Looks for the row that agrees on all three keys; no key appears twice, so the order of rows
    // does not matter. A writer's publication-matched group with KIND_MATCHED ends in postMatched.
    // The same group with KIND_COUNT finds no row and falls through to the refusal, because its
    // count data would otherwise be read as a matched status.
    for (const GroupValue &g : GROUP_VALUES) {
        if (g.classId == resource->class_id && g.group == group && g.kind == u.kind) {
            return g.post(executor, u, resource, group);
        }
    }
    /* An update whose kind does not fit the class and group: refused. */
    return 0;
}

} // namespace zeph::monitoring::detail
