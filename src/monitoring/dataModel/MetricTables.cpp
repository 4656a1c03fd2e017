/* The metric and resource tables of the eight resource classes
 * (MetricTables.h), compiled from the group lists and metric rows there.
 * Every id is computed here, at compile time, from its text. */
#include "monitoring/dataModel/MetricTables.h"

#include "monitoring/dataModel/DataModelTypes.h"
#include "xcdr/typeObject/HashedId.h"

#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "cdr/stream/CdrArray.h"

namespace {

using zeph::xcdr::detail::hashedId;

/* ---- Group lookup ----------------------------------------------------- */

constexpr bool sameText(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a, ++b;
    }
    return *a == *b;
}

/* Not constexpr: a metric row that names no group of its class fails the
 * build where the table is compiled. */
uint32_t metricRowNamesNoGroup() noexcept { return 0xFFFFFFFFu; }

template <size_t N>
constexpr uint32_t groupIndex(const char *const (&groups)[N], const char *name)
{
    for (size_t i = 0; i < N; ++i) {
        if (sameText(groups[i], name)) {
            return (uint32_t)i;
        }
    }
    return metricRowNamesNoGroup();
}

constexpr int32_t kindOf(uint32_t group, uint32_t eventGroups)
{
    return group < eventGroups ? DDS_MONITORING_METRIC_KIND_EVENT : DDS_MONITORING_METRIC_KIND_PERIODIC;
}

/* ---- Handlers ----------------------------------------------------------- */

/* An ObjectName group: a copy of the whole text in a buffer of the area. */
void *copyObjectNameGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    char *copy = nullptr;
    if (!ORXCdrType_copyStringExWMemoryManager(&copy, area, static_cast<const char *>(value), 0xFFFFFFFEu, 1)) {
        return nullptr;
    }
    return copy;
}

/* A group of a string bounded to BOUND characters: a buffer of BOUND + 1
 * from the area with at most the first BOUND characters of the value. */
template <uint32_t BOUND>
void *copyBoundedStringGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    char *copy = VRAKInlineMemory_reserveBufferI(&from, (int32_t)(BOUND + 1u), 0);
    if (copy == nullptr) {
        return nullptr;
    }
    const size_t length = strnlen(static_cast<const char *>(value), BOUND);
    memcpy(copy, value, length);
    copy[length] = '\0';
    return copy;
}

/* A copy that owns nothing: its buffer goes back to its area. */
int32_t releaseOwningNothing(void *copy) noexcept
{
    return VRAKInlineMemBuffer_release(static_cast<VRAKInlineMemBuffer *>(copy));
}

/* Whether a generated record owns no memory: every member a primitive,
 * an enumeration, an array of primitives or a record that owns none (no
 * string, sequence, optional or pointer member). Such a record's copy is
 * its bytes. Computed from the member lists, in their dependency order;
 * a record not listed counts as owning memory. */
template <typename T>
struct FlatRecord {
    static constexpr bool value = std::is_arithmetic_v<T> || std::is_enum_v<T>;
};
#define DDS_MONITORING_FLAT_KIND_PLAIN(A) true
#define DDS_MONITORING_FLAT_KIND_ENUM(A) true
#define DDS_MONITORING_FLAT_KIND_ARRAY(A) true
#define DDS_MONITORING_FLAT_KIND_INLINE(A) FlatRecord<A>::value
#define DDS_MONITORING_FLAT_KIND_DUMMY(A) true
#define DDS_MONITORING_FLAT_KIND_BSTRSEQ(A) false
#define DDS_MONITORING_FLAT_KIND_EXTERNAL(A) false
#define DDS_MONITORING_FLAT_KIND_OPTALIAS(A) false
#define DDS_MONITORING_FLAT_KIND_OPTBSTRING(A) false
#define DDS_MONITORING_FLAT_KIND_OPTIONAL(A) false
#define DDS_MONITORING_FLAT_KIND_OPTPRIM(A) false
#define DDS_MONITORING_FLAT_KIND_OPTSEQ(A) false
#define DDS_MONITORING_FLAT_KIND_OPTSTRING(A) false
#define DDS_MONITORING_FLAT_KIND_POINTER(A) false
#define DDS_MONITORING_FLAT_KIND_PRIMSEQ(A) false
#define DDS_MONITORING_FLAT_KIND_RECARRAY(A) false
#define DDS_MONITORING_FLAT_KIND_SEQ(A) false
#define DDS_MONITORING_FLAT_KIND_STRING(A) false
#define DDS_MONITORING_FLAT_KIND_STRSEQ(A) false
#define DDS_MONITORING_FLAT_KIND_USTRING(A) false
#define DDS_MONITORING_FLAT_KIND_WSTRING(A) false
#define DDS_MONITORING_FLAT_MEMBER(KIND, NAME, A, ...) &&DDS_MONITORING_FLAT_KIND_##KIND(A)
#define DDS_MONITORING_FLAT_SHAPE_STRUCT(T)                                                                            \
    template <>                                                                                                        \
    struct FlatRecord<T> {                                                                                             \
        static constexpr bool value = true T##_MEMBERS(DDS_MONITORING_FLAT_MEMBER);                                    \
    };
#define DDS_MONITORING_FLAT_SHAPE_UNION(T)
#define DDS_MONITORING_FLAT_SHAPE_ALIAS(T)
#define DDS_MONITORING_FLAT_SHAPE_ENUM(T)
#define DDS_MONITORING_FLAT_TYPE(SHAPE, T) DDS_MONITORING_FLAT_SHAPE_##SHAPE(T)
DDS_Monitoring_BASIC_TYPES(DDS_MONITORING_FLAT_TYPE) DDS_Monitoring_ENTITY_STATUS_TYPES(DDS_MONITORING_FLAT_TYPE)

    static_assert(FlatRecord<DDS_Monitoring_DataWriterProtocolStatus>::value &&
                      FlatRecord<DDS_Monitoring_DataReaderCacheStatus>::value,
                  "the periodic status groups are copied as bytes");
static_assert(!FlatRecord<DDS_Monitoring_OfferedIncompatibleQosStatus>::value, "a record with a sequence is not flat");

/* A group of a generated type T: a buffer of T's size from the area, and
 * in it T's bytes when T owns no memory (one step, as the periodic status
 * groups are), else the record initialized and copied into with T's
 * memory-manager forms, so that everything the copy owns comes from the
 * area too. */
template <typename T, int32_t (*INITIALIZE)(T *, VRAKInlineMemory *),
          int32_t (*COPY)(T *, VRAKInlineMemory *, const T *)>
void *copyRecordGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    T *copy = reinterpret_cast<T *>(VRAKInlineMemory_reserveBufferI(&from, (int32_t)sizeof(T), 0));
    if (copy == nullptr) {
        return nullptr;
    }
    if constexpr (FlatRecord<T>::value) {
        memcpy(copy, value, sizeof(T));
    } else if (!INITIALIZE(copy, area) || !COPY(copy, area, static_cast<const T *>(value))) {
        return nullptr;
    }
    return copy;
}

/* Finalizes what the copy owns (pointers released), then returns it. */
template <typename T, void (*FINALIZE)(T *, int32_t)>
int32_t releaseRecordGroup(void *copy) noexcept
{
    FINALIZE(static_cast<T *>(copy), 1);
    return releaseOwningNothing(copy);
}

/* A primitive group: its value in a buffer of its size. */
template <typename T>
void *copyPlainGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    char *copy = VRAKInlineMemory_reserveBufferI(&from, (int32_t)sizeof(T), 0);
    if (copy != nullptr) {
        memcpy(copy, value, sizeof(T));
    }
    return copy;
}

/* An event group's set handler: the class id into the Event's
 * discriminator, the copy into the member (at OFFSET in the Event) that
 * the group fills. The Event holds the reference only: the copy stays the
 * caller's, released with its area or by the group's release handler. */
template <size_t OFFSET, uint32_t CLASS_ID>
void setEventGroup(void *sample, void *copy) noexcept
{
    if (sample == nullptr) {
        return;
    }
    auto *event = static_cast<DDS_Monitoring_Event *>(sample);
    event->value._d = (int32_t)CLASS_ID;
    memcpy(reinterpret_cast<char *>(event) + OFFSET, &copy, sizeof(copy));
}

/* The branch of a Periodic sample's union that holds the structure A:
 * branchOf() writes the class id into the discriminator and gives it. */
#define DDS_MONITORING_PERIODIC_BRANCH(KIND, FIELD, A, B, X, LABELS)                                                   \
    static A *branchOf(DDS_Monitoring_PeriodicUnion &u, const A *) noexcept                                            \
    {                                                                                                                  \
        u._d = ORX_XTYPES_UNPAREN LABELS;                                                                              \
        return &u._u.FIELD;                                                                                            \
    }
struct PeriodicBranches {
    DDS_Monitoring_PeriodicUnion_BRANCHES(DDS_MONITORING_PERIODIC_BRANCH)
};

/* Periodic group FIELD of the class whose periodic structure is P: selects
 * the class's branch and stores the copy as the member's reference,
 * touching nothing else (groups set before stay). */
template <typename P, auto FIELD>
void setPeriodicGroup(void *sample, void *copy) noexcept
{
    if (sample == nullptr) {
        return;
    }
    P *branch = PeriodicBranches::branchOf(static_cast<DDS_Monitoring_Periodic *>(sample)->value, (const P *)nullptr);
    using Member = std::remove_reference_t<decltype(branch->*FIELD)>;
    branch->*FIELD = static_cast<Member>(copy);
}

/* The copy, set and release handlers of a group of each kind; SET is the
 * group's own set handler. */
#define DDS_MONITORING_HANDLERS_STRING(T, SET) &copyObjectNameGroup, SET, &releaseOwningNothing
#define DDS_MONITORING_HANDLERS_BSTRING(BOUND, SET) &copyBoundedStringGroup<BOUND>, SET, &releaseOwningNothing
#define DDS_MONITORING_HANDLERS_RECORD(T, SET)                                                                         \
    &copyRecordGroup<T, &T##_initialize_w_memory_manager, &T##_copy_w_memory_manager>, SET,                            \
        &releaseRecordGroup<T, &T##_finalize_ex_w_memory_manager>
#define DDS_MONITORING_HANDLERS_PLAIN(T, SET) &copyPlainGroup<T>, SET, &releaseOwningNothing

/* ---- Rows ------------------------------------------------------------- */

#define DDS_MONITORING_GROUP_NAME(G, KIND, T) #G,
#define DDS_MONITORING_GROUP_COUNT(G, KIND, T) +1
/* An event group fills the member of its name in the class's Event
 * structure (EventType, at eventOffset in the Event), a periodic group the
 * member of its name in the class's periodic structure (PeriodicType), both
 * named where the class's tables are compiled: a group without such a
 * member fails the build. */
#define DDS_MONITORING_EVENT_GROUP_ROW(G, KIND, T)                                                                     \
    {hashedId(#G), DDS_MONITORING_HANDLERS_##KIND(                                                                     \
                       T, (&setEventGroup<eventOffset + offsetof(EventType, G), hashedId(DDS_MONITORING_CLASS)>))},
#define DDS_MONITORING_PERIODIC_GROUP_ROW(G, KIND, T)                                                                  \
    {hashedId(#G), DDS_MONITORING_HANDLERS_##KIND(T, (&setPeriodicGroup<PeriodicType, &PeriodicType::G>))},
#define DDS_MONITORING_METRIC_ROW(G, NAME, PATH)                                                                       \
    {NAME, hashedId(PATH), groupIndex(groups, #G), kindOf(groupIndex(groups, #G), eventGroups)},
#define DDS_MONITORING_SENTINEL(G, BASE)                                                                               \
    DDS_MONITORING_METRIC_ROW(G, "dds_" DDS_MONITORING_CLASS "_" #BASE "_orx_sentinel",                                \
                              DDS_MONITORING_CLASS "_" #BASE "_orx_sentinel")
#define DDS_MONITORING_VALUE(G, BASE, FIELD, NAME)                                                                     \
    DDS_MONITORING_METRIC_ROW(G, NAME, DDS_MONITORING_CLASS "_" #BASE "_" #FIELD)
#define DDS_MONITORING_WHOLE(G, BASE, NAME) DDS_MONITORING_METRIC_ROW(G, NAME, DDS_MONITORING_CLASS "_" #BASE)

/* The offset of each class's Event structure in the union's branches. */
#define DDS_MONITORING_EVENT_BRANCH_OFFSET(CLASS, BRANCH, T)                                                           \
    constexpr size_t eventBranch##CLASS =                                                                              \
        offsetof(DDS_Monitoring_EventUnion, _u.BRANCH) - offsetof(DDS_Monitoring_EventUnion, _u);
DDS_Monitoring_EVENT_BRANCHES(DDS_MONITORING_EVENT_BRANCH_OFFSET)

/* The three tables of a class and its accessors; DDS_MONITORING_CLASS is
 * the class name where it is expanded. */
#define DDS_MONITORING_DEFINE_TABLES(NAME)                                                                             \
    namespace NAME##Tables                                                                                             \
    {                                                                                                                  \
        constexpr const char *groups[] = {DDS_Monitoring_##NAME##_EVENT_GROUPS(DDS_MONITORING_GROUP_NAME)              \
                                              DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_GROUP_NAME)};     \
        constexpr uint32_t eventGroups = 0 DDS_Monitoring_##NAME##_EVENT_GROUPS(DDS_MONITORING_GROUP_COUNT);           \
        constexpr uint32_t periodicGroups = 0 DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_GROUP_COUNT);     \
        using EventType = DDS_Monitoring_##NAME##Event;                                                                \
        constexpr size_t eventOffset = offsetof(DDS_Monitoring_Event, value._u) + eventBranch##NAME;                   \
        using PeriodicType = DDS_Monitoring_##NAME##Periodic;                                                          \
        const DDS_Monitoring_MetricGroupInfo groupRows[] = {                                                           \
            DDS_Monitoring_##NAME##_EVENT_GROUPS(DDS_MONITORING_EVENT_GROUP_ROW)                                       \
                DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_PERIODIC_GROUP_ROW)};                           \
        constexpr DDS_Monitoring_MetricInfo metrics[] = {                                                              \
            DDS_Monitoring_##NAME##_METRICS(DDS_MONITORING_SENTINEL, DDS_MONITORING_VALUE, DDS_MONITORING_WHOLE)};     \
        constexpr DDS_Monitoring_ResourceInfo resource = {periodicGroups, eventGroups,                                 \
                                                          (uint32_t)(sizeof(metrics) / sizeof(metrics[0]))};           \
    }

#define DDS_MONITORING_CLASS "type"
    DDS_MONITORING_DEFINE_TABLES(RegisteredType)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "topic"
        DDS_MONITORING_DEFINE_TABLES(Topic)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "data_writer"
            DDS_MONITORING_DEFINE_TABLES(DataWriter)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "publisher"
                DDS_MONITORING_DEFINE_TABLES(Publisher)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "data_reader"
                    DDS_MONITORING_DEFINE_TABLES(DataReader)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "subscriber"
                        DDS_MONITORING_DEFINE_TABLES(Subscriber)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "domain_participant"
                            DDS_MONITORING_DEFINE_TABLES(Participant)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "application"
                                DDS_MONITORING_DEFINE_TABLES(Application)
#undef DDS_MONITORING_CLASS

} // namespace

#define DDS_MONITORING_DEFINE_ACCESSORS(NAME, CLASS)                                                                   \
    const DDS_Monitoring_ResourceInfo *DDS_Monitoring_##NAME##_get_resource_info(void) noexcept                        \
    {                                                                                                                  \
        return &NAME##Tables::resource;                                                                                \
    }                                                                                                                  \
    const DDS_Monitoring_MetricGroupInfo *DDS_Monitoring_##NAME##_get_metric_group_info(void) noexcept                 \
    {                                                                                                                  \
        return NAME##Tables::groupRows;                                                                                \
    }                                                                                                                  \
    const DDS_Monitoring_MetricInfo *DDS_Monitoring_##NAME##_get_metric_info(void) noexcept                            \
    {                                                                                                                  \
        return NAME##Tables::metrics;                                                                                  \
    }
DDS_Monitoring_RESOURCE_CLASSES(DDS_MONITORING_DEFINE_ACCESSORS)
