/* Samples of the periodic types: the optional members of the four
 * data-carrying structures through initialize, finalize and copy in both
 * forms, the placeholders, the union's branch selection in copy and
 * release, a Periodic sample assembled from one area by the periodic
 * groups' copy and set handlers, and the types through the Cyclone DDS
 * peer's codec with every optional member present. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "monitoring/dataModel/MetricTables.h"
#include "support/GeneratedFixtureType.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

/* Named, so that the helpers of each file stay apart in a unity build. */
namespace periodicsamples {
namespace {

using xtypestest::hex;
using xtypestest::Programs;

const TypeAllocationParams kNoOptionals = {1, 0, 1};
const TypeAllocationParams kWithOptionals = {1, 1, 1};
const TypeAllocationParams kResetOptionals = {1, 1, 0};
const TypeDeallocationParams kKeepOptionals = {1, 0};
const TypeDeallocationParams kDeleteAll = {1, 1};

/* The operations of one data-carrying structure, type-erased. */
struct Ops {
    ORXCdrTypeCode *(*typeCode)();
    uint32_t size;
    int32_t (*initialize)(void *x, const TypeAllocationParams *p);
    int32_t (*initializeInArea)(void *x, VRAKInlineMemory *area, const TypeAllocationParams *p);
    void (*finalize)(void *x, const TypeDeallocationParams *p);
    void (*finalizeOptional)(void *x, int32_t deletePointers);
    int32_t (*copy)(void *dst, const void *src);
    int32_t (*copyInArea)(void *dst, VRAKInlineMemory *area, const void *src);
};
#define PERIODIC_OPS(T)                                                                                                \
    Ops                                                                                                                \
    {                                                                                                                  \
        &T##_get_typecode, (uint32_t)sizeof(T),                                                                        \
            [](void *x, const TypeAllocationParams *p) { return T##_initialize_w_params((T *)x, p); },                 \
            [](void *x, VRAKInlineMemory *a, const TypeAllocationParams *p) {                                          \
                return T##_initialize_w_params_w_memory_manager((T *)x, a, p);                                         \
            },                                                                                                         \
            [](void *x, const TypeDeallocationParams *p) { T##_finalize_w_params((T *)x, p); },                        \
            [](void *x, int32_t d) { T##_finalize_optional_members((T *)x, d); },                                      \
            [](void *d, const void *s) { return T##_copy((T *)d, (const T *)s); },                                     \
            [](void *d, VRAKInlineMemory *a, const void *s) {                                                          \
                return T##_copy_w_memory_manager((T *)d, a, (const T *)s);                                             \
            }                                                                                                          \
    }
const Ops kDataCarrying[] = {
    PERIODIC_OPS(DDS_Monitoring_DataWriterPeriodic), PERIODIC_OPS(DDS_Monitoring_DataReaderPeriodic),
    PERIODIC_OPS(DDS_Monitoring_ParticipantPeriodic), PERIODIC_OPS(DDS_Monitoring_ApplicationPeriodic)};

/* The reference slot of member i. */
void *&slot(const ORXCdrTypeCode *tc, void *x, uint32_t i)
{
    return *reinterpret_cast<void **>(static_cast<char *>(x) + tc->sampleAccessInfo->memberAccessInfos[i].offsets[0]);
}

size_t valueSize(const ORXCdrTypeCodeMember &m)
{
    if (m.type->sampleAccessInfo != nullptr) return m.type->sampleAccessInfo->typeSizes[0];
    return ORXXCdr_TCKind_g_primitiveSizes[ORXXCdrTypeCode_kindOf(m.type)];
}

bool allZero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

uint32_t presentCount(const ORXCdrTypeCode *tc, void *x)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < tc->memberCount; ++i) n += slot(tc, x, i) != nullptr ? 1u : 0u;
    return n;
}

/* Raw storage for one sample, zero-filled, aligned for any member. */
struct Storage {
    explicit Storage(size_t size) : words(size / 8 + 1, 0) {}
    void *get() { return words.data(); }
    std::vector<uint64_t> words;
};

/* Without optional members every reference is null; with them every
 * member is present and zero; a reset keeps the present ones, zeroed,
 * and leaves null ones null; finalize without delete_optional_members
 * frees nothing; finalize_optional_members frees all, whatever the pointer
 * flag. */
TEST(PeriodicSamples, OptionalMembersFollowTheAllocationParameters)
{
    for (const Ops &ops : kDataCarrying) {
        const ORXCdrTypeCode *tc = ops.typeCode();
        SCOPED_TRACE(tc->name);
        Storage s(ops.size);
        memset(s.get(), 0xA5, ops.size);
        ASSERT_EQ(ops.initialize(s.get(), &kNoOptionals), 1);
        EXPECT_EQ(presentCount(tc, s.get()), 0u);
        ops.finalize(s.get(), &kDeleteAll);

        ASSERT_EQ(ops.initialize(s.get(), &kWithOptionals), 1);
        ASSERT_EQ(presentCount(tc, s.get()), tc->memberCount);
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            EXPECT_TRUE(allZero(slot(tc, s.get(), i), valueSize(tc->members[i]))) << tc->members[i].name;
        }
        /* A reset: values zeroed in place, an absent one stays absent. */
        void *first = slot(tc, s.get(), 0);
        ASSERT_TRUE(zephtest::fillSample(tc->members[0].type, first, 3));
        void *last = slot(tc, s.get(), tc->memberCount - 1);
        slot(tc, s.get(), tc->memberCount - 1) = nullptr;
        ASSERT_EQ(ops.initialize(s.get(), &kResetOptionals), 1);
        EXPECT_EQ(slot(tc, s.get(), 0), first);
        EXPECT_TRUE(allZero(first, valueSize(tc->members[0])));
        EXPECT_EQ(slot(tc, s.get(), tc->memberCount - 1), nullptr);
        slot(tc, s.get(), tc->memberCount - 1) = last;

        ops.finalize(s.get(), &kKeepOptionals);
        EXPECT_EQ(presentCount(tc, s.get()), tc->memberCount) << "nothing freed";
        ops.finalizeOptional(s.get(), 0);
        EXPECT_EQ(presentCount(tc, s.get()), 0u);
        ops.finalizeOptional(nullptr, 1);
        EXPECT_EQ(ops.initialize(nullptr, &kNoOptionals), 0);
        EXPECT_EQ(ops.initialize(s.get(), nullptr), 0);
    }
}

/* The same in an area: every value is a buffer of the area, and finalize
 * with delete_optional_members gives each back. */
TEST(PeriodicSamples, OptionalMembersInAnAreaGoBackToIt)
{
    for (const Ops &ops : kDataCarrying) {
        const ORXCdrTypeCode *tc = ops.typeCode();
        SCOPED_TRACE(tc->name);
        VRAKInlineMemory *area = zephtest::newChainedArea(512);
        ASSERT_NE(area, nullptr);
        Storage s(ops.size);
        ASSERT_EQ(ops.initializeInArea(s.get(), area, &kWithOptionals), 1);
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            void *value = slot(tc, s.get(), i);
            ASSERT_NE(value, nullptr);
            EXPECT_GE(VRAKInlineMemBuffer_getSize(static_cast<VRAKInlineMemBuffer *>(value)),
                      (int32_t)valueSize(tc->members[i]));
            EXPECT_TRUE(allZero(value, valueSize(tc->members[i])));
        }
        EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(area), 0);
        ops.finalize(s.get(), &kKeepOptionals);
        EXPECT_EQ(presentCount(tc, s.get()), tc->memberCount);
        DDS_Monitoring_ParticipantPeriodic_finalize_w_params_w_memory_manager(nullptr, &kDeleteAll);
        EXPECT_EQ(ops.initializeInArea(s.get(), nullptr, &kWithOptionals), 0);
        VRAKInlineMemory_delete(area);
    }
    /* Through the type's own memory-manager finalize. */
    VRAKInlineMemory *area = zephtest::newChainedArea(512);
    DDS_Monitoring_ApplicationPeriodic app;
    ASSERT_EQ(DDS_Monitoring_ApplicationPeriodic_initialize_w_params_w_memory_manager(&app, area, &kWithOptionals), 1);
    DDS_Monitoring_ApplicationPeriodic_finalize_w_params_w_memory_manager(&app, &kDeleteAll);
    EXPECT_EQ(presentCount(DDS_Monitoring_ApplicationPeriodic_get_typecode(), &app), 0u);
    EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(area), 1);
    VRAKInlineMemory_delete(area);
}

/* A member present in the source is copied (a zeroed value allocated for a
 * destination that lacked it); one absent in the source is freed in the
 * destination (heap) or dropped without returning its buffer (area). */
TEST(PeriodicSamples, CopyFollowsTheSourcesPresentMembers)
{
    DDS_Monitoring_DataWriterPeriodic src;
    DDS_Monitoring_DataWriterPeriodic dst;
    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_initialize_w_params(&src, &kNoOptionals), 1);
    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_initialize_w_params(&dst, &kNoOptionals), 1);
    src.status_cache_2 = (DDS_Monitoring_DataWriterCacheStatus *)calloc(1, sizeof(*src.status_cache_2));
    ASSERT_NE(src.status_cache_2, nullptr);
    src.status_cache_2->sample_count = 17;
    src.status_cache_2->sample_count_peak = 23;
    DDS_Monitoring_DataWriterPeriodic seeded;
    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_initialize_w_params(&seeded, &kWithOptionals), 1);
    dst.status_cache = seeded.status_cache;
    seeded.status_cache = nullptr;
    DDS_Monitoring_DataWriterPeriodic_finalize(&seeded);

    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_copy(&dst, &src), 1);
    EXPECT_EQ(dst.status_cache, nullptr);
    ASSERT_NE(dst.status_cache_2, nullptr);
    EXPECT_NE(dst.status_cache_2, src.status_cache_2);
    EXPECT_EQ(memcmp(dst.status_cache_2, src.status_cache_2, sizeof(*dst.status_cache_2)), 0);
    EXPECT_EQ(presentCount(DDS_Monitoring_DataWriterPeriodic_get_typecode(), &dst), 1u);
    DDS_Monitoring_DataWriterPeriodic_finalize(&dst);

    /* In an area: the dropped member's buffer stays reserved until the
     * area goes. */
    VRAKInlineMemory *area = zephtest::newChainedArea(512);
    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_initialize_w_params_w_memory_manager(&dst, area, &kNoOptionals), 1);
    VRAKInlineMemory *from = area;
    auto *held = (DDS_Monitoring_DataWriterCacheStatus *)VRAKInlineMemory_reserveBufferI(
        &from, (int32_t)sizeof(DDS_Monitoring_DataWriterCacheStatus), 0);
    ASSERT_NE(held, nullptr);
    dst.status_cache = held;
    ASSERT_EQ(DDS_Monitoring_DataWriterPeriodic_copy_w_memory_manager(&dst, area, &src), 1);
    EXPECT_EQ(dst.status_cache, nullptr);
    ASSERT_NE(dst.status_cache_2, nullptr);
    EXPECT_EQ(dst.status_cache_2->sample_count_peak, 23);
    EXPECT_EQ(VRAKInlineMemBuffer_isValid((const VRAKInlineMemBuffer *)held), 1) << "not given back";
    EXPECT_EQ(DDS_Monitoring_DataWriterPeriodic_copy_w_memory_manager(&dst, nullptr, &src), 0);
    EXPECT_EQ(DDS_Monitoring_DataWriterPeriodic_copy(&dst, nullptr), 0);
    VRAKInlineMemory_delete(area);
    free(src.status_cache_2);
}

/* The placeholders hold one 32-bit value: initialize sets it to 0, copy
 * assigns it, null arguments give 0, finalize_w_return gives 1. */
TEST(PeriodicSamples, PlaceholdersHoldOneValue)
{
    VRAKInlineMemory *area = zephtest::newChainedArea(128);
    DDS_Monitoring_TopicPeriodic a = {7};
    DDS_Monitoring_TopicPeriodic b = {9};
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_initialize(&a), 1);
    EXPECT_EQ(a.__empty_dummy, 0);
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_copy(&a, &b), 1);
    EXPECT_EQ(a.__empty_dummy, 9);
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_copy(nullptr, &b), 0);
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_copy(&a, nullptr), 0);
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_copy_w_memory_manager(&a, nullptr, &b), 0);
    b.__empty_dummy = 11;
    EXPECT_EQ(DDS_Monitoring_TopicPeriodic_copy_w_memory_manager(&a, area, &b), 1);
    EXPECT_EQ(a.__empty_dummy, 11);
    EXPECT_EQ(DDS_Monitoring_SubscriberPeriodic_initialize(nullptr), 0);
    EXPECT_EQ(DDS_Monitoring_PublisherPeriodic_initialize_w_memory_manager(nullptr, area), 0);
    DDS_Monitoring_RegisteredTypePeriodic r = {5};
    EXPECT_EQ(DDS_Monitoring_RegisteredTypePeriodic_initialize_ex_w_memory_manager(&r, nullptr, 1, 1), 0);
    EXPECT_EQ(DDS_Monitoring_RegisteredTypePeriodic_initialize_w_params(&r, nullptr), 0);
    EXPECT_EQ(DDS_Monitoring_RegisteredTypePeriodic_initialize_ex(&r, 0, 0), 1);
    EXPECT_EQ(r.__empty_dummy, 0);
    EXPECT_EQ(DDS_Monitoring_PublisherPeriodic_finalize_w_return(nullptr), 1);
    VRAKInlineMemory_delete(area);
}

/* A union initialized with its optional members: discriminator 0, the
 * placeholders 0, every optional member of the four structures present. */
struct Union {
    explicit Union(const TypeAllocationParams &p = kNoOptionals)
    {
        memset(&u, 0x3C, sizeof(u));
        ok = DDS_Monitoring_PeriodicUnion_initialize_w_params(&u, &p) != 0;
    }
    ~Union() { DDS_Monitoring_PeriodicUnion_finalize(&u); }
    DDS_Monitoring_PeriodicUnion u;
    bool ok = false;
};

uint32_t presentInBranches(DDS_Monitoring_PeriodicUnion &u)
{
    return presentCount(DDS_Monitoring_DataWriterPeriodic_get_typecode(), &u._u.data_writer) +
           presentCount(DDS_Monitoring_DataReaderPeriodic_get_typecode(), &u._u.data_reader) +
           presentCount(DDS_Monitoring_ParticipantPeriodic_get_typecode(), &u._u.domain_participant) +
           presentCount(DDS_Monitoring_ApplicationPeriodic_get_typecode(), &u._u.application);
}

TEST(PeriodicUnion, InitializeTreatsEveryBranch)
{
    Union none;
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.u._d, 0);
    EXPECT_EQ(none.u._u.type.__empty_dummy, 0);
    EXPECT_EQ(none.u._u.topic.__empty_dummy, 0);
    EXPECT_EQ(none.u._u.publisher.__empty_dummy, 0);
    EXPECT_EQ(none.u._u.subscriber.__empty_dummy, 0);
    EXPECT_EQ(presentInBranches(none.u), 0u);
    Union all(kWithOptionals);
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(presentInBranches(all.u), 8u + 6u + 39u + 34u);
    /* Finalize releases what every branch owns, whatever is selected. */
    all.u._d = 0x6EDAD52;
    DDS_Monitoring_PeriodicUnion_finalize_w_params(&all.u, &kDeleteAll);
    EXPECT_EQ(presentInBranches(all.u), 0u);
    EXPECT_EQ(all.u._d, 0x6EDAD52);
    EXPECT_EQ(DDS_Monitoring_PeriodicUnion_initialize(nullptr), 0);
    EXPECT_EQ(DDS_Monitoring_PeriodicUnion_finalize_w_return(nullptr), 1);
}

/* Copy takes the discriminator and then the selected branch only: none
 * for a discriminator that matches no label; a placeholder's value; a
 * structure through its own copy. The other branches of the destination
 * keep what they held. */
TEST(PeriodicUnion, CopyTouchesTheSelectedBranchOnly)
{
    struct Case {
        int32_t d;
        uint32_t presentAfter; /* in the destination's branches */
        int32_t publisherAfter;
    };
    const Case cases[] = {
        {0, 39, 4},                    /* no branch: only the discriminator */
        {(int32_t)0xFFFFFFFFu, 39, 4}, /* no label */
        {0x6EDAD52, 39, 77},           /* publisher: its 32-bit value */
        {0x5EA8ECB, 1, 4},             /* domain_participant: ParticipantPeriodic's copy */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.d);
        Union src;
        Union dst;
        ASSERT_TRUE(src.ok && dst.ok);
        DDS_Monitoring_ParticipantPeriodic full;
        ASSERT_EQ(DDS_Monitoring_ParticipantPeriodic_initialize_w_params(&full, &kWithOptionals), 1);
        full.send_bytes_per_s_2->count = 41;
        ASSERT_EQ(DDS_Monitoring_ParticipantPeriodic_copy(&dst.u._u.domain_participant, &full), 1);
        DDS_Monitoring_ParticipantPeriodic_finalize(&full);
        dst.u._u.publisher.__empty_dummy = 4;
        src.u._u.publisher.__empty_dummy = 77;
        DDS_Monitoring_ParticipantPeriodic one;
        ASSERT_EQ(DDS_Monitoring_ParticipantPeriodic_initialize_w_params(&one, &kNoOptionals), 1);
        one.receive_latency_ms_2 = (DDS_Monitoring_FloatStat *)calloc(1, sizeof(DDS_Monitoring_FloatStat));
        one.receive_latency_ms_2->mean = 2.5f;
        ASSERT_EQ(DDS_Monitoring_ParticipantPeriodic_copy(&src.u._u.domain_participant, &one), 1);
        free(one.receive_latency_ms_2);
        src.u._d = c.d;

        ASSERT_EQ(DDS_Monitoring_PeriodicUnion_copy(&dst.u, &src.u), 1);
        EXPECT_EQ(dst.u._d, c.d);
        EXPECT_EQ(presentInBranches(dst.u), c.presentAfter);
        EXPECT_EQ(dst.u._u.publisher.__empty_dummy, c.publisherAfter);
        if (c.presentAfter == 1) {
            ASSERT_NE(dst.u._u.domain_participant.receive_latency_ms_2, nullptr);
            EXPECT_EQ(dst.u._u.domain_participant.receive_latency_ms_2->mean, 2.5f);
        } else {
            ASSERT_NE(dst.u._u.domain_participant.send_bytes_per_s_2, nullptr);
            EXPECT_EQ(dst.u._u.domain_participant.send_bytes_per_s_2->count, 41u);
        }
    }
    Union u;
    EXPECT_EQ(DDS_Monitoring_PeriodicUnion_copy(&u.u, nullptr), 0);
    EXPECT_EQ(DDS_Monitoring_PeriodicUnion_copy_w_memory_manager(&u.u, nullptr, &u.u), 0);
}

/* finalize_optional_members releases the optional members of every
 * branch, the selected one and the others alike (PeriodicTypes.h): a
 * branch left filled by an earlier copy does not keep its members. */
TEST(PeriodicUnion, FinalizeOptionalMembersReleasesEveryBranch)
{
    for (int32_t d : {0x87D172C, 0x2CC9D59, 0, 0x5A96793}) {
        SCOPED_TRACE(d);
        Union u(kWithOptionals);
        ASSERT_TRUE(u.ok);
        u.u._d = d;
        DDS_Monitoring_PeriodicUnion_finalize_optional_members(&u.u, 0);
        EXPECT_EQ(presentInBranches(u.u), 0u);
        EXPECT_EQ(u.u._d, d);
    }
    DDS_Monitoring_PeriodicUnion_finalize_optional_members(nullptr, 1);
    DDS_Monitoring_Periodic_finalize_optional_members(nullptr, 1);
}

/* A Periodic copy copies the GUID, then the union; when the union's copy
 * fails (an area that cannot give a member's buffer) the GUID stays
 * copied and the result is 0. */
TEST(Periodic, CopyReportsTheUnionsFailureWithTheGuidCopied)
{
    DDS_Monitoring_Periodic src;
    ASSERT_EQ(DDS_Monitoring_Periodic_initialize_w_params(&src, &kWithOptionals), 1);
    for (int i = 0; i < 16; ++i) src.resource_guid[i] = (uint8_t)(i + 1);
    src.value._d = 0xFD57636;
    *src.value._u.application.host_utilization_uptime_sec = 86400;
    *src.value._u.application.host_utilization_used_memory_percent = 42;
    VRAKInlineMemory *small = zephtest::newChainedArea(128, 128);
    ASSERT_NE(small, nullptr);
    DDS_Monitoring_Periodic dst;
    ASSERT_EQ(DDS_Monitoring_Periodic_initialize_w_params_w_memory_manager(&dst, small, &kNoOptionals), 1);
    EXPECT_EQ(DDS_Monitoring_Periodic_copy_w_memory_manager(&dst, small, &src), 0);
    EXPECT_EQ(memcmp(dst.resource_guid, src.resource_guid, 16), 0);
    EXPECT_EQ(dst.value._d, 0xFD57636);
    VRAKInlineMemory_delete(small);

    DDS_Monitoring_Periodic heap;
    ASSERT_EQ(DDS_Monitoring_Periodic_initialize(&heap), 1);
    EXPECT_EQ(presentInBranches(heap.value), 0u) << "the defaults allocate no optional member";
    ASSERT_EQ(DDS_Monitoring_Periodic_copy(&heap, &src), 1);
    ASSERT_NE(heap.value._u.application.host_utilization_uptime_sec, nullptr);
    EXPECT_EQ(*heap.value._u.application.host_utilization_uptime_sec, 86400);
    EXPECT_EQ(*heap.value._u.application.host_utilization_used_memory_percent, 42);
    EXPECT_EQ(presentInBranches(heap.value), 34u);
    EXPECT_EQ(DDS_Monitoring_Periodic_copy(nullptr, &src), 0);
    DDS_Monitoring_Periodic_finalize(&heap);
    DDS_Monitoring_Periodic_finalize(&src);
    EXPECT_EQ(DDS_Monitoring_Periodic_finalize_w_return(nullptr), 1);
}

/* The periodic group table of a class, by member name. */
const DDS_Monitoring_MetricGroupInfo &group(const DDS_Monitoring_ResourceInfo *info,
                                            const DDS_Monitoring_MetricGroupInfo *rows, const ORXCdrTypeCode *tc,
                                            const char *member)
{
    for (uint32_t k = 0; k < tc->memberCount; ++k) {
        if (strcmp(tc->members[k].name, member) == 0) return rows[info->event_group_count + k];
    }
    ADD_FAILURE() << member;
    return rows[0];
}

/* The library's way of building a sample: a group's value copied into the
 * area by its copy handler and hung into the sample by its set handler,
 * which writes the class id into the discriminator; groups set before stay.
 * The sample serializes and reads back; dropped with the area (cleared,
 * nothing released through it) or finalized with the memory-manager forms,
 * it leaks nothing. */
TEST(Periodic, SampleAssembledBySetHandlersFromOneArea)
{
    const ORXCdrTypeCode *ptc = DDS_Monitoring_ParticipantPeriodic_get_typecode();
    const DDS_Monitoring_ResourceInfo *info = DDS_Monitoring_Participant_get_resource_info();
    const DDS_Monitoring_MetricGroupInfo *rows = DDS_Monitoring_Participant_get_metric_group_info();
    for (bool finalizeInArea : {false, true}) {
        SCOPED_TRACE(finalizeInArea);
        VRAKInlineMemory *area = zephtest::newChainedArea(128);
        ASSERT_NE(area, nullptr);
        DDS_Monitoring_Periodic sample;
        ASSERT_EQ(DDS_Monitoring_Periodic_initialize_ex(&sample, 1, 1), 1);
        DDS_Monitoring_FloatStat rate = {1000, 12, 3.5f, 1.0f, 9.0f};
        const DDS_Monitoring_MetricGroupInfo &g0 = rows[info->event_group_count];
        void *copy = g0.copy(&rate, area);
        ASSERT_NE(copy, nullptr);
        g0.set(&sample, copy);
        EXPECT_EQ(sample.value._d, 0x5EA8ECB);
        EXPECT_EQ((void *)sample.value._u.domain_participant.send_samples_per_s, copy);
        rate.mean = 7.25f;
        const DDS_Monitoring_MetricGroupInfo &latency = group(info, rows, ptc, "receive_latency_ms_2");
        latency.set(&sample, latency.copy(&rate, area));
        EXPECT_NE(sample.value._u.domain_participant.send_samples_per_s, nullptr) << "earlier groups stay";
        ASSERT_NE(sample.value._u.domain_participant.receive_latency_ms_2, nullptr);
        EXPECT_EQ(sample.value._u.domain_participant.receive_latency_ms_2->mean, 7.25f);
        EXPECT_EQ(presentCount(ptc, &sample.value._u.domain_participant), 2u);
        g0.set(nullptr, copy);

        Programs programs(DDS_Monitoring_Periodic_get_typecode());
        const std::vector<uint8_t> bytes = programs.serialize(&sample, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE);
        ASSERT_GT(bytes.size(), 4u);
        DDS_Monitoring_Periodic back;
        ASSERT_EQ(DDS_Monitoring_Periodic_initialize(&back), 1);
        ASSERT_TRUE(programs.deserialize(bytes, &back));
        EXPECT_EQ(back.value._d, 0x5EA8ECB);
        ASSERT_NE(back.value._u.domain_participant.receive_latency_ms_2, nullptr);
        EXPECT_EQ(back.value._u.domain_participant.receive_latency_ms_2->count, 12u);
        EXPECT_EQ(presentCount(ptc, &back.value._u.domain_participant), 2u);
        EXPECT_EQ(hex(programs.serialize(&back, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE)), hex(bytes));
        DDS_Monitoring_Periodic_finalize(&back);

        if (finalizeInArea) {
            DDS_Monitoring_Periodic_finalize_w_memory_manager(&sample);
            EXPECT_EQ(presentCount(ptc, &sample.value._u.domain_participant), 0u);
            EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(area), 1);
        } else {
            memset(&sample, 0, sizeof(sample));
        }
        VRAKInlineMemory_delete(area);
    }
}

/* The application's primitive groups hang in their value as it was. */
TEST(Periodic, PrimitiveGroupsAreHeldByReference)
{
    const ORXCdrTypeCode *atc = DDS_Monitoring_ApplicationPeriodic_get_typecode();
    const DDS_Monitoring_ResourceInfo *info = DDS_Monitoring_Application_get_resource_info();
    const DDS_Monitoring_MetricGroupInfo *rows = DDS_Monitoring_Application_get_metric_group_info();
    VRAKInlineMemory *area = zephtest::newChainedArea(128);
    DDS_Monitoring_Periodic sample;
    ASSERT_EQ(DDS_Monitoring_Periodic_initialize(&sample), 1);
    const uint8_t used = 63;
    const int32_t hostUp = -5;
    const uint32_t processUp = 4000000000u;
    const auto &g1 = group(info, rows, atc, "host_utilization_used_memory_percent");
    const auto &g2 = group(info, rows, atc, "host_utilization_uptime_sec");
    const auto &g3 = group(info, rows, atc, "process_utilization_uptime_sec");
    g1.set(&sample, g1.copy(&used, area));
    g2.set(&sample, g2.copy(&hostUp, area));
    g3.set(&sample, g3.copy(&processUp, area));
    EXPECT_EQ(sample.value._d, 0xFD57636);
    EXPECT_EQ(*sample.value._u.application.host_utilization_used_memory_percent, 63);
    EXPECT_EQ(*sample.value._u.application.host_utilization_uptime_sec, -5);
    EXPECT_EQ(*sample.value._u.application.process_utilization_uptime_sec, 4000000000u);
    EXPECT_EQ(presentCount(atc, &sample.value._u.application), 3u);
    /* The writer's groups select the writer's branch. */
    const ORXCdrTypeCode *wtc = DDS_Monitoring_DataWriterPeriodic_get_typecode();
    const auto &w = group(DDS_Monitoring_DataWriter_get_resource_info(),
                          DDS_Monitoring_DataWriter_get_metric_group_info(), wtc, "status_reliable_cache_changed_1");
    DDS_Monitoring_ReliableWriterCacheChangedStatus changed;
    memset(&changed, 0, sizeof(changed));
    w.set(&sample, w.copy(&changed, area));
    EXPECT_EQ(sample.value._d, 0x87D172C);
    EXPECT_NE(sample.value._u.data_writer.status_reliable_cache_changed_1, nullptr);
    memset(&sample, 0, sizeof(sample));
    VRAKInlineMemory_delete(area);
}

} // namespace
} // namespace periodicsamples

namespace periodicsamples {
namespace {

/* One member of a mutable structure under both encodings, from the XTypes
 * rules: XCDR a parameter (16-bit id, 16-bit length) and the list's
 * sentinel 0x3F02 with its must-understand bit (0x7F02); XCDR2 the structure's length, then a member header
 * (length code 2: four bytes; the id) and the value. An absent member is
 * not written at all. */
TEST(PeriodicWire, OneOptionalMemberUnderBothEncodings)
{
    DDS_Monitoring_ApplicationPeriodic app;
    ASSERT_EQ(DDS_Monitoring_ApplicationPeriodic_initialize(&app), 1);
    DDS_Monitoring_ApplicationPeriodic source;
    ASSERT_EQ(DDS_Monitoring_ApplicationPeriodic_initialize(&source), 1);
    DDS_Long uptime = 86400;
    source.host_utilization_uptime_sec = &uptime;
    ASSERT_EQ(DDS_Monitoring_ApplicationPeriodic_copy(&app, &source), 1);
    source.host_utilization_uptime_sec = nullptr;
    Programs programs(DDS_Monitoring_ApplicationPeriodic_get_typecode());
    EXPECT_EQ(hex(programs.serialize(&app, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE)), "00030000"
                                                                                 "10000400"
                                                                                 "80510100"
                                                                                 "027f0000");
    EXPECT_EQ(hex(programs.serialize(&app, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), "000b0000"
                                                                                  "08000000"
                                                                                  "10000020"
                                                                                  "80510100");
    DDS_Monitoring_ApplicationPeriodic_finalize(&app);
    DDS_Monitoring_ApplicationPeriodic_finalize(&source);
}

/* Every periodic type with every optional member present, through each
 * branch: its XCDR bytes read back to the value whose XCDR2 bytes are
 * those of the original. */
TEST(PeriodicWire, XcdrReadsBackToTheValueOfXcdr2)
{
    struct Type {
        const char *name;
        int32_t (*initialize)(void *x, const TypeAllocationParams *p);
    };
#define PERIODIC_TYPE_ROW(SHAPE, T)                                                                                    \
    {#T, [](void *x, const TypeAllocationParams *p) { return T##_initialize_w_params((T *)x, p); }},
    const Type types[] = {DDS_Monitoring_PERIODIC_TYPES(PERIODIC_TYPE_ROW)};
#undef PERIODIC_TYPE_ROW
    for (const Type &t : types) {
        const coretypes::CoreType *type = nullptr;
        for (const coretypes::CoreType &c : coretypes::coreTypes()) type = strcmp(c.cName, t.name) == 0 ? &c : type;
        ASSERT_NE(type, nullptr);
        const ORXCdrTypeCode *tc = type->typeCode();
        Programs programs(tc);
        for (uint32_t seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE(std::string(t.name) + " seed " + std::to_string(seed));
            Storage value(tc->sampleAccessInfo->typeSizes[0]);
            ASSERT_EQ(t.initialize(value.get(), &kWithOptionals), 1);
            ASSERT_TRUE(zephtest::fillSample(tc, value.get(), seed));
            const std::vector<uint8_t> xcdr = programs.serialize(value.get(), coretypes::xcdr1Id(tc));
            const std::vector<uint8_t> xcdr2 = programs.serialize(value.get(), coretypes::xcdr2Id(tc));
            ASSERT_GT(xcdr.size(), 4u);
            coretypes::Sample back(*type);
            ASSERT_TRUE(programs.deserialize(xcdr, back.get()));
            EXPECT_EQ(hex(programs.serialize(back.get(), coretypes::xcdr2Id(tc))), hex(xcdr2));
            tc->typePluginInfo->finalizeWithReturn(value.get());
        }
    }
}

} // namespace
} // namespace periodicsamples
