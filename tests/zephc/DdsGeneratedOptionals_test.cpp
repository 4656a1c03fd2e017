/* Members held by reference, every one optional: primitives (OPTPRIM) and
 * aliases (OPTALIAS: of an array, a primitive, a sequence, and of strings,
 * which are the string pointer itself) next to the optional record and
 * bounded string, in the heap and the inline-memory forms, their TypeCode
 * and a round trip through the interpreter. Run under ASan and
 * LeakSanitizer: every case releases what it made. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/GeneratedFixtureType.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/AreaString.h"

namespace {

// Checks a record whose nine members are all held by pointer, where null means absent. The
// parameterized cases run twice, on the heap and in an inline-memory area, through wrappers that
// pick the matching generated function. They follow one life: initialize with or without optional
// members, copy, reset, finalize. The plain tests cover heap-only release, dropping an area whole,
// the TypeCode, and serialization through the interpreter. Each sample must be initialized before
// it is copied or finalized, and in the parameterized area runs its buffers must be back before
// the area is deleted.
const TypeAllocationParams kAllocatingOptionals = {1, 1, 1};
// The middle value decides about optional members: 0 leaves all nine pointers null, 1 allocates
// them. The last value is 1 for a fresh sample and 0 for a reset of one already initialized.
const TypeAllocationParams kWithoutOptionals = {1, 0, 1};
// The second value decides whether present optional members are released; with 0 they survive the
// finalize and still have to be released later.
const TypeDeallocationParams kKeepOptionals = {1, 0};
const TypeDeallocationParams kReleaseAll = {1, 1};

/* Pointers of every member, in member order. */
std::vector<const void *> references(const ZephTest_Optionals &x)
{
    // The presence checks below see only what is listed here, so a member added to the type needs
    // an entry too.
    return {x.size, x.pid, x.guid, x.topic, x.label, x.bytes, x.domain, x.tag, x.inner};
}

bool allAbsent(const ZephTest_Optionals &x)
{
    for (const void *p : references(x)) {
        if (p != nullptr) {
            return false;
        }
    }
    return true;
}

// Not the opposite of allAbsent: a sample with some members present and some absent fails both, so
// each test states exactly which of the two it expects.
bool allPresent(const ZephTest_Optionals &x)
{
    for (const void *p : references(x)) {
        if (p == nullptr) {
            return false;
        }
    }
    return true;
}

/* Heap (false) or inline memory (true). */
class OptionalMembers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A heap run leaves area_ null, and the wrappers below choose their form by that alone.
        if (GetParam()) {
            area_ = zephtest::newChainedArea(256);
            ASSERT_NE(area_, nullptr);
        }
    }
    void TearDown() override
    {
        // The check comes before the delete, as it reads the area. It also obliges each area case
        // to finalize its samples: a buffer still held at this point fails the test.
        if (area_ != nullptr) {
            EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(area_)) << "every buffer back in its area";
            VRAKInlineMemory_delete(area_);
        }
    }
    int32_t initialize(ZephTest_Optionals *x, const TypeAllocationParams &p) const
    {
        return area_ != nullptr ? ZephTest_Optionals_initialize_w_params_w_memory_manager(x, area_, &p)
                                : ZephTest_Optionals_initialize_w_params(x, &p);
    }
    void finalize(ZephTest_Optionals *x, const TypeDeallocationParams &p) const
    {
        // The area form is not given the area, only the sample and the parameters.
        area_ != nullptr ? ZephTest_Optionals_finalize_w_params_w_memory_manager(x, &p)
                         : ZephTest_Optionals_finalize_w_params(x, &p);
    }
    int32_t copy(ZephTest_Optionals *dst, const ZephTest_Optionals *src) const
    {
        // The area passed is the destination's. The source may live elsewhere, and in
        // CopyFollowsTheSource it is on the heap in both runs.
        return area_ != nullptr ? ZephTest_Optionals_copy_w_memory_manager(dst, area_, src)
                                : ZephTest_Optionals_copy(dst, src);
    }

    VRAKInlineMemory *area_ = nullptr;
};

TEST_P(OptionalMembers, InitializeMakesEveryMemberPresentOrAbsent)
{
    ZephTest_Optionals x;
    // Fills the pointers with non-null garbage, so allAbsent can hold only if initialize writes
    // null to each member without reading the old value.
    memset(&x, 0x5A, sizeof(x));
    ASSERT_EQ(initialize(&x, kWithoutOptionals), 1);
    EXPECT_TRUE(allAbsent(x));

    // The members are all absent here, so allocating over them loses no earlier allocation.
    ASSERT_EQ(initialize(&x, kAllocatingOptionals), 1);
    ASSERT_TRUE(allPresent(x));
    EXPECT_EQ(*x.size, 0);
    EXPECT_EQ(*x.pid, 0u);
    for (uint8_t b : *x.guid) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_STREQ(x.topic, "");
    EXPECT_STREQ(x.label, "");
    EXPECT_EQ(x.bytes->length, 0u);
    EXPECT_EQ(*x.domain, 0);
    EXPECT_STREQ(x.tag, "");
    EXPECT_EQ(x.inner->count, 0);
    /* A present bounded string alias has room for its bound from the start. */
    strcpy(x.label, "12345678");

    /* A reset keeps what is present and sets it to its initial value. */
    *x.size = 7;
    // With the last value 0 the sample's present contents are reused, so they must be valid:
    // *x.size goes from 7 to 0 and the label from eight characters to an empty string.
    const TypeAllocationParams reset = {1, 1, 0};
    ASSERT_EQ(initialize(&x, reset), 1);
    EXPECT_EQ(*x.size, 0);
    EXPECT_STREQ(x.label, "");

    finalize(&x, kKeepOptionals);
    EXPECT_TRUE(allPresent(x)) << "without delete_optional_members nothing is released";
    finalize(&x, kReleaseAll);
    EXPECT_TRUE(allAbsent(x));
    // Finalizing a sample whose members are already gone must do nothing, so a repeated finalize
    // frees nothing twice.
    finalize(&x, kReleaseAll);
}

TEST_P(OptionalMembers, CopyFollowsTheSource)
{
    ZephTest_Optionals src, dst;
    // The source is made on the heap even in the area run, so that run also proves that values
    // cross from heap to area.
    ASSERT_EQ(ZephTest_Optionals_initialize_w_params(&src, &kAllocatingOptionals), 1);
    ASSERT_EQ(initialize(&dst, kWithoutOptionals), 1);
    *src.size = INT32_MIN;
    *src.pid = UINT64_MAX;
    (*src.guid)[15] = 0xAB;
    ASSERT_NE(DDS_String_replace(&src.topic, "a topic name longer than one byte"), nullptr);
    strcpy(src.label, "12345678");
    ASSERT_TRUE(DDS_UInt8Seq_set_length(src.bytes, 3));
    src.bytes->contiguous_buffer[2] = 9;
    *src.domain = INT32_MAX;
    strcpy(src.tag, "tag");
    src.inner->count = 4;

    ASSERT_EQ(copy(&dst, &src), 1);
    ASSERT_TRUE(allPresent(dst));
    // A copy that shared pointers would pass the value checks below but be released twice at the
    // end.
    EXPECT_NE((const void *)dst.size, (const void *)src.size) << "values are the destination's own";
    EXPECT_EQ(*dst.size, INT32_MIN);
    EXPECT_EQ(*dst.pid, UINT64_MAX);
    EXPECT_EQ((*dst.guid)[15], 0xAB);
    EXPECT_STREQ(dst.topic, "a topic name longer than one byte");
    EXPECT_STREQ(dst.label, "12345678");
    ASSERT_EQ(dst.bytes->length, 3u);
    EXPECT_EQ(dst.bytes->contiguous_buffer[2], 9);
    EXPECT_EQ(*dst.domain, INT32_MAX);
    EXPECT_STREQ(dst.tag, "tag");
    EXPECT_EQ(dst.inner->count, 4);

    /* A bounded alias one character above its bound fails the copy there:
     * members before it are copied, those after it untouched. */
    char *longer = DDS_String_alloc(9);
    strcpy(longer, "123456789");
    // The swap parks the original label in `longer` while the source holds nine characters against
    // a bound of eight. Swapping back afterwards returns each string to its owner, so the free
    // below hits only the long one.
    std::swap(src.label, longer);
    *src.size = 1;
    *src.domain = 2;
    EXPECT_EQ(copy(&dst, &src), 0);
    // Size comes before label in member order and takes the new 1; domain comes after it and keeps
    // INT32_MAX instead of 2. A failed copy therefore leaves a mixed destination that is still
    // valid to copy into again.
    EXPECT_EQ(*dst.size, 1);
    EXPECT_EQ(*dst.domain, INT32_MAX);
    std::swap(src.label, longer);
    DDS_String_free(longer);

    /* An absent source member leaves the destination's absent. */
    ZephTest_Optionals_finalize_w_params(&src, &kReleaseAll);
    EXPECT_TRUE(allAbsent(src));
    ASSERT_EQ(copy(&dst, &src), 1);
    // All nine were present before this copy, so it had to release them as well as null them.
    EXPECT_TRUE(allAbsent(dst));
    finalize(&dst, kReleaseAll);
}

INSTANTIATE_TEST_SUITE_P(HeapAndArea, OptionalMembers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Area" : "Heap"; });

TEST(OptionalMembersHeap, FinalizeOptionalMembersReleasesEveryPresentMember)
{
    ZephTest_Optionals x;
    ASSERT_EQ(ZephTest_Optionals_initialize_w_params(&x, &kAllocatingOptionals), 1);
    // Gives the sequence a buffer of its own, so releasing the member has to free that buffer as
    // well as the sequence record.
    ASSERT_TRUE(DDS_UInt8Seq_set_length(x.bytes, 2));
    ZephTest_Optionals_finalize_optional_members(&x, 0);
    EXPECT_TRUE(allAbsent(x));
}

/* A sample filled by copy in an area is dropped with the area alone. */
TEST(OptionalMembersArea, DroppedWithTheArea)
{
    VRAKInlineMemory *area = zephtest::newChainedArea(128);
    ASSERT_NE(area, nullptr);
    ZephTest_Optionals heap, sample;
    ASSERT_EQ(ZephTest_Optionals_initialize_w_params(&heap, &kAllocatingOptionals), 1);
    ASSERT_NE(DDS_String_replace(&heap.topic, "a topic name that does not fit the first block"), nullptr);
    ASSERT_EQ(ZephTest_Optionals_initialize_w_params_w_memory_manager(&sample, area, &kWithoutOptionals), 1);
    ASSERT_EQ(ZephTest_Optionals_copy_w_memory_manager(&sample, area, &heap), 1);
    EXPECT_STREQ(sample.topic, heap.topic);
    // Only the heap sample is finalized. The area sample's pointers all lead into the area, so
    // they become invalid with the delete below and the sample must not be used after it.
    ZephTest_Optionals_finalize(&heap);
    VRAKInlineMemory_delete(area);
}

TEST(OptionalMembersTypeCode, DescribesMembersHeldByReference)
{
    const ORXCdrTypeCode *tc = ZephTest_Optionals_get_typecode();
    ASSERT_EQ(tc->memberCount, 9u);
    // The kind field also carries the extensibility flag, so it is compared with both parts
    // together.
    EXPECT_EQ(tc->kind, ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE);
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        SCOPED_TRACE(tc->members[i].name);
        EXPECT_EQ(tc->members[i].id, i);
        EXPECT_EQ(tc->members[i].flags, 0u) << "optional: neither key nor required";
        // The member is a pointer in the C struct, yet isPointer stays 0: being optional already
        // says how it is held.
        EXPECT_EQ(tc->members[i].isPointer, 0u);
        EXPECT_EQ(tc->members[i].annotations.defaultValue.kind, 0u) << "an optional member has no default";
    }
    const ORXCdrTypeCodeMember &size = tc->members[0];
    EXPECT_EQ(size.type, &DDS_g_tc_long);
    EXPECT_EQ(size.annotations.minValue.kind, ORX_CDR_TK_LONG);
    EXPECT_EQ(size.annotations.minValue.value.longValue, INT32_MIN);
    EXPECT_EQ(size.annotations.maxValue.value.longValue, INT32_MAX);
    EXPECT_EQ(tc->members[1].type, &DDS_g_tc_ulonglong);
    EXPECT_EQ(tc->members[1].annotations.maxValue.value.ulonglongValue, UINT64_MAX);
    // An alias member refers to the alias's own TypeCode, compared by address, and not to the type
    // behind it.
    EXPECT_EQ(tc->members[2].type, ZephTest_Guid_get_typecode());
    EXPECT_EQ(tc->members[3].type, ZephTest_Name_get_typecode());
    EXPECT_EQ(tc->members[4].type, ZephTest_Label_get_typecode());
    EXPECT_EQ(tc->members[5].type, ZephTest_Bytes_get_typecode());
    const ORXCdrTypeCodeMember &domain = tc->members[6];
    EXPECT_EQ(domain.type, ZephTest_Domain_get_typecode());
    EXPECT_EQ(domain.annotations.minValue.value.longValue, INT32_MIN) << "the alias's range";
    EXPECT_EQ(tc->members[7].type->length, (uint32_t)ZEPH_TEST_NAME_BOUND);
    EXPECT_EQ(tc->members[8].type, ZephTest_Inner_get_typecode());
}

std::vector<char> serialize(const ORXXCdrInterpreterPrograms *set, const ZephTest_Optionals *x, uint16_t id)
{
    uint32_t size = 0;
    // The first call has no buffer and only yields the size; the second fills a buffer of that
    // size. An empty vector tells the caller that either call failed.
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size, set, x, id)) {
        return {};
    }
    std::vector<char> bytes(size);
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(bytes.data(), &size, set, x, id)) {
        return {};
    }
    // The second call may update size, so the vector is cut to what it reports.
    bytes.resize(size);
    return bytes;
}

/* Present members travel with their values, absent ones stay absent, in
 * XCDR and XCDR2. */
TEST(OptionalMembersTypeCode, RoundTripsThroughTheInterpreter)
{
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(
        ZephTest_Optionals_get_typecode(), &props,
        ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
    ASSERT_NE(set, nullptr);
    ZephTest_Optionals x;
    ASSERT_EQ(ZephTest_Optionals_initialize_w_params(&x, &kAllocatingOptionals), 1);
    *x.size = -5;
    *x.pid = 0x0102030405060708ull;
    (*x.guid)[0] = 0xC1;
    ASSERT_NE(DDS_String_replace(&x.topic, "topic"), nullptr);
    strcpy(x.label, "label");
    ASSERT_TRUE(DDS_UInt8Seq_set_length(x.bytes, 2));
    x.bytes->contiguous_buffer[1] = 0xEE;
    /* domain, tag and inner absent */
    const TypeDeallocationParams all = {1, 1};
    // Each absent member is released by hand in the order contents, record, pointer. The null
    // marks it absent for the serializer and keeps the finalize at the end from releasing it
    // again. The tag needs no record step, since its string is the pointer itself.
    ZephTest_Domain_finalize_w_params(x.domain, &all);
    ORXOsapiHeap_freeStructure(x.domain);
    x.domain = nullptr;
    DDS_String_free(x.tag);
    x.tag = nullptr;
    ZephTest_Inner_finalize(x.inner);
    ORXOsapiHeap_freeStructure(x.inner);
    x.inner = nullptr;
    // The type is mutable, so the parameter-list encapsulations are the ones used, in both
    // encoding versions and from the same program set.
    for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE}) {
        SCOPED_TRACE(id);
        const std::vector<char> bytes = serialize(set, &x, id);
        ASSERT_FALSE(bytes.empty());
        ZephTest_Optionals y;
        // Starting with every member absent means that a non-null pointer after the read was
        // allocated by the deserializer.
        ASSERT_EQ(ZephTest_Optionals_initialize_w_params(&y, &kWithoutOptionals), 1);
        ASSERT_EQ(ORXXCdrInterpreter_deserializeFromCdrBuffer(set, &y, bytes.data(), (uint32_t)bytes.size()), 1);
        ASSERT_NE(y.size, nullptr);
        EXPECT_EQ(*y.size, -5);
        ASSERT_NE(y.pid, nullptr);
        // All eight bytes of the value differ, so a swapped or shortened read would show.
        EXPECT_EQ(*y.pid, 0x0102030405060708ull);
        ASSERT_NE(y.guid, nullptr);
        EXPECT_EQ((*y.guid)[0], 0xC1);
        EXPECT_STREQ(y.topic, "topic");
        EXPECT_STREQ(y.label, "label");
        ASSERT_NE(y.bytes, nullptr);
        ASSERT_EQ(y.bytes->length, 2u);
        EXPECT_EQ(y.bytes->contiguous_buffer[1], 0xEE);
        EXPECT_EQ(y.domain, nullptr);
        EXPECT_EQ(y.tag, nullptr);
        EXPECT_EQ(y.inner, nullptr);
        ZephTest_Optionals_finalize(&y);
    }
    ZephTest_Optionals_finalize(&x);
    ORXXCdrInterpreterPrograms_delete(set);
}

} // namespace
