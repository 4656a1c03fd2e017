/* Content-filter outcome by reader index. */
#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "commend/common/FilterStatus.h"

namespace {

TEST(CommendFilterStatus, AllocatesIndicesInOrder)
{
    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 40), 1);
    ASSERT_NE(status.extension, nullptr);
    EXPECT_EQ(status.extension[0].result, 2u);
    EXPECT_TRUE(COMMENDFilterStatus_allIndicesAreInvalid(&status));
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(COMMENDFilterStatus_allocateIndex(&status, 40), i);
    EXPECT_EQ(COMMENDFilterStatus_allocateIndex(&status, 40), COMMEND_FILTER_STATUS_INDEX_NONE);
    EXPECT_EQ(status.extension[0].validity, 1u) << "highest used entry";
    EXPECT_FALSE(COMMENDFilterStatus_samplesAreDropped(&status));
    status.extension[1].result = 4;
    EXPECT_TRUE(COMMENDFilterStatus_samplesAreDropped(&status));
    /* Asking for more indices than the status holds never walks past it. */
    EXPECT_EQ(COMMENDFilterStatus_allocateIndex(&status, 1000), 40);
    COMMENDFilterStatus_finalize(&status);
}

/* An index given back by an evaluation is marked in use again, in the first
 * word or in the extension; an index the status does not hold changes
 * nothing. */
TEST(CommendFilterStatus, MarkIndexInUseAgain)
{
    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 40), 1);
    EXPECT_EQ(COMMENDFilterStatus_markIndexInUse(&status, 3), 1);
    EXPECT_EQ(status.validity, ~(1u << 3));
    EXPECT_EQ(status.extension[0].validity, 0u) << "the first word needs no extension mark";
    EXPECT_EQ(COMMENDFilterStatus_markIndexInUse(&status, 35), 1);
    EXPECT_EQ(status.extension[1].validity, ~(1u << 3));
    EXPECT_EQ(status.extension[0].validity, 1u) << "highest used entry raised";
    for (int32_t past : {-1, 64, 1000}) {
        COMMENDFilterStatus before;
        ASSERT_EQ(COMMENDFilterStatus_init(&before, 40), 1);
        ASSERT_EQ(COMMENDFilterStatus_copy(&before, &status), 1);
        EXPECT_EQ(COMMENDFilterStatus_markIndexInUse(&status, past), 0) << past;
        EXPECT_TRUE(COMMENDFilterStatus_equal(&before, &status)) << past;
        COMMENDFilterStatus_finalize(&before);
    }
    COMMENDFilterStatus_finalize(&status);
}

TEST(CommendFilterStatus, EqualityAndCopy)
{
    COMMENDFilterStatus a, b, small;
    ASSERT_EQ(COMMENDFilterStatus_init(&a, 64), 1);
    ASSERT_EQ(COMMENDFilterStatus_init(&b, 64), 1);
    ASSERT_EQ(COMMENDFilterStatus_init(&small, 8), 1);
    EXPECT_EQ(small.extension, nullptr);
    EXPECT_TRUE(COMMENDFilterStatus_equal(&small, &a)) << "no extension: the two words decide";
    EXPECT_TRUE(COMMENDFilterStatus_equal(&a, &b));
    b.extension[2].validity = 0;
    EXPECT_FALSE(COMMENDFilterStatus_equal(&a, &b));
    EXPECT_EQ(COMMENDFilterStatus_copy(&a, &b), 1);
    EXPECT_TRUE(COMMENDFilterStatus_equal(&a, &b));
    EXPECT_EQ(COMMENDFilterStatus_copy(&small, &b), 0);
    COMMENDFilterStatus c;
    ASSERT_EQ(COMMENDFilterStatus_init(&c, 200), 1);
    EXPECT_FALSE(COMMENDFilterStatus_equal(&c, &a)) << "different sizes differ in the header";
    EXPECT_FALSE(COMMENDFilterStatus_equal(&a, &c));
    EXPECT_EQ(COMMENDFilterStatus_copy(&c, &a), 0);
    for (COMMENDFilterStatus *s : {&a, &b, &small, &c}) COMMENDFilterStatus_finalize(s);
}

TEST(CommendFilterStatus, ExtendKeepsContentsAndFreesWhenSmall)
{
    COMMENDFilterStatus s;
    ASSERT_EQ(COMMENDFilterStatus_init(&s, 40), 1);
    for (int i = 0; i < 36; ++i) COMMENDFilterStatus_allocateIndex(&s, 40);
    ASSERT_EQ(COMMENDFilterStatus_extend(&s, 100), 1);
    EXPECT_EQ(s.extension[0].result, 4u);
    EXPECT_EQ(s.extension[0].validity, 1u);
    EXPECT_EQ(s.extension[1].validity, 0xFFFFFFF0u);
    EXPECT_EQ(s.extension[3].validity, 0xFFFFFFFFu);
    EXPECT_EQ(COMMENDFilterStatus_allocateIndex(&s, 100), 36);
    ASSERT_EQ(COMMENDFilterStatus_extend(&s, 16), 1);
    EXPECT_EQ(s.extension, nullptr);
    ASSERT_EQ(COMMENDFilterStatus_extend(&s, 64), 1) << "from no extension";
    EXPECT_EQ(s.extension[0].result, 3u);
    COMMENDFilterStatus_finalize(&s);

    const allocwalk::Result r = allocwalk::walk([] {
        COMMENDFilterStatus t;
        if (!COMMENDFilterStatus_init(&t, 40)) return false;
        const bool grown = COMMENDFilterStatus_extend(&t, 400) == 1;
        if (!grown) {
            EXPECT_EQ(t.extension[0].result, 2u) << "a failed extend leaves the status";
        }
        COMMENDFilterStatus_finalize(&t);
        return grown;
    });
    EXPECT_TRUE(r.completed);
}

TEST(CommendFilterStatus, ValidityQueries)
{
    COMMENDFilterStatus s;
    ASSERT_EQ(COMMENDFilterStatus_init(&s, 8), 1);
    EXPECT_TRUE(COMMENDFilterStatus_allIndicesAreInvalid(&s));
    EXPECT_FALSE(COMMENDFilterStatus_allIndicesAreValid(&s));
    s.validity = 0;
    EXPECT_TRUE(COMMENDFilterStatus_allIndicesAreValid(&s));
    s.validity = 1;
    EXPECT_FALSE(COMMENDFilterStatus_allIndicesAreInvalid(&s));
    EXPECT_FALSE(COMMENDFilterStatus_allIndicesAreValid(&s));
}

} // namespace
