/* A generated union whose branches hold optional members: releasing the
 * optional members of a sample releases those of every branch, whatever
 * the discriminator selects (the branches lie side by side, each with its
 * own storage). */
#include <gtest/gtest.h>

#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/GeneratedTypeEngine.h"
#include "zephc/Dds.h"

#define ORX_GENTYPE_ALLOCATION_DEFAULT_ZephUnionTest_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ZephUnionTest_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

// clang-format off
#define ZephUnionTest_Pick_BRANCHES(B)                                                                                 \
    B(OPTSTRING, note, _, _, 0, (1)) B(OPTSTRING, remark, _, _, 0, (2)) B(PLAIN, number, int32_t, long, 0, (3))
// clang-format on
ORX_GENTYPE_UNION_RECORD(ZephUnionTest_, Pick)
ORX_GENTYPE_DECLARE_UNION_OPERATIONS(ZephUnionTest_, Pick)
ORX_GENTYPE_DEFINE_UNION(ZephUnionTest_, Pick, "ZephUnionTest::Pick", 0)

namespace {

TEST(GeneratedUnion, OptionalMembersOfEveryBranchAreReleased)
{
    ZephUnionTest_Pick pick{};
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_EQ(ZephUnionTest_Pick_initialize_w_params(&pick, &all), 1);
    pick._d = 1;
    ASSERT_NE(DDS_String_replace(&pick._u.note, "written under branch 1"), nullptr);
    ASSERT_NE(DDS_String_replace(&pick._u.remark, "written under branch 2"), nullptr);
    /* The discriminator moves on: neither string branch is selected. */
    pick._d = 3;
    ZephUnionTest_Pick_finalize_optional_members(&pick, 1);
    EXPECT_EQ(pick._u.note, nullptr);
    EXPECT_EQ(pick._u.remark, nullptr);
    ZephUnionTest_Pick_finalize(&pick);
}

} // namespace
