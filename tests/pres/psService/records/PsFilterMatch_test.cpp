// Content-filter matching of writer sessions against a reader's filter, with
// the per-session results in a real pool buffer, and the selection of
// usable locators.
#include <gtest/gtest.h>

#include <string.h>

#include "pres/PresLog.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Calls PRESPsService_hasMatchingFilter with writer and reader expressions and checks its status,
// the accepted flag of each session and the log. check_ points at the fixture's writer_, reader_
// and results_, so a test edits those members and simply calls again. The results buffer is taken
// from pool_ when expressions are evaluated and stays with results_ until it is finalized or the
// reader's filter goes away. The capacity below sizes both the pool's buffers and the check. The
// last test stands apart and covers the copying of locators that are not fully lossy.
constexpr int32_t SESSIONS = 4;

class FilterMatch : public logtest::TextLogFixture {
protected:
    void SetUp() override
    {
        TextLogFixture::SetUp();
        // The tests look for messages in the captured log, so warnings, errors and debug output
        // must all be enabled.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_WARNING | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_DEBUG;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        // Limits the pool to two buffers in total; ExhaustedPoolIsNotAMatch depends on the third
        // request failing.
        property.growth = {1, 2, 1};
        // One buffer holds the results of all SESSIONS sessions of one writer and reader pair.
        pool_ = VRAKFastBufferPool_newWithParams(SESSIONS * (int32_t)sizeof(PRESPsSessionFilterResult), 4, nullptr,
                                                 nullptr, nullptr, nullptr, &property, "test match filter", 0);
        ASSERT_NE(nullptr, pool_);
        memset(&reader_, 0, sizeof(reader_));
        reader_.filterName = const_cast<char *>("SQL");
        reader_.filterExpression = const_cast<char *>("x > 20");
        check_ = {pool_, SESSIONS, nullptr, &writer_, &reader_, &results_};
    }

    void TearDown() override
    {
        // The buffer must go back before the pool it came from is deleted.
        PRESPsMatchFilterResults_finalize(&results_, pool_);
        VRAKFastBufferPool_delete(pool_);
        TextLogFixture::TearDown();
    }

    VRAKFastBufferPool *pool_ = nullptr;
    // Two entries longer than the capacity, so that a channel count of SESSIONS + 1 still
    // describes memory that exists. Entries left null stand for channels without an expression.
    const char *expressions_[SESSIONS + 2] = {"x > 10", "x <= 10", nullptr, nullptr, nullptr, nullptr};
    PRESPsWriterChannelFilters writer_ = {"SQL", 2, expressions_};
    PRESContentFilterProperty reader_{};
    PRESPsMatchFilterResults results_{};
    PRESPsFilterCheck check_{};
};

TEST_F(FilterMatch, IntersectionSelectsSessionZeroOnly)
{
    // x = 21 satisfies both "x > 10" and "x > 20", while nothing satisfies "x <= 10" and "x > 20".
    // One accepted session is enough for the overall result to be an intersection.
    EXPECT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    ASSERT_NE(nullptr, results_.buffer);
    // The count follows the writer's two channels, while the capacity stays at four.
    EXPECT_EQ(2, results_.count);
    EXPECT_EQ(SESSIONS, results_.capacity);
    EXPECT_EQ(1, results_.buffer[0].accepted);
    EXPECT_EQ(0, results_.buffer[1].accepted);
    EXPECT_TRUE(logtest::logged("session 0 Set filter TRUE (intersection)"));
    EXPECT_TRUE(logtest::logged("session 1 Set filter FALSE (intersection)"));
}

TEST_F(FilterMatch, ReEvaluationKeepsTheBuffer)
{
    ASSERT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    PRESPsSessionFilterResult *first = results_.buffer;
    // Now x = 4 fits "x <= 10" but not "x > 10", so both flags must flip; stale results would
    // show.
    reader_.filterExpression = const_cast<char *>("x < 5");
    EXPECT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    // The same pointer means that the second evaluation reused its buffer and took no other from
    // the pool.
    EXPECT_EQ(first, results_.buffer);
    EXPECT_EQ(0, results_.buffer[0].accepted);
    EXPECT_EQ(1, results_.buffer[1].accepted);
}

TEST_F(FilterMatch, NoIntersectionIsNotAMatch)
{
    // No x is above 20 and below 5, so neither session can overlap with the reader, whatever its
    // own expression says.
    reader_.filterExpression = const_cast<char *>("x > 20 AND x < 5");
    expressions_[1] = "x > 100 AND x < 50";
    EXPECT_EQ(PRES_PS_FILTER_NO_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_TRUE(logtest::logged("No intersection of writer filter and reader filter"));
}

TEST_F(FilterMatch, DifferentFilterNamesAcceptEverySession)
{
    writer_.filterName = "OTHER";
    // Expressions of different filters cannot be compared, so sessions are accepted unevaluated
    // and no buffer is taken.
    EXPECT_EQ(PRES_PS_FILTER_DIFFERENT_NAMES, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_EQ(nullptr, results_.buffer) << "no expression evaluated";
    EXPECT_TRUE(logtest::logged("session 0 Set filter TRUE (different filter names)"));
}

TEST_F(FilterMatch, MissingFiltersAndEmptyExpressions)
{
    check_.writer = nullptr;
    EXPECT_EQ(PRES_PS_FILTER_NO_WRITER_FILTER, PRESPsService_hasMatchingFilter(&check_, nullptr));
    check_.writer = &writer_;
    // A writer with zero channels is treated like a writer without filters.
    writer_.channelCount = 0;
    EXPECT_EQ(PRES_PS_FILTER_NO_WRITER_FILTER, PRESPsService_hasMatchingFilter(&check_, nullptr));
    writer_.channelCount = 2;
    // An empty expression excludes no sample, so session 1 is accepted although "x <= 10" was
    // rejected in its place before.
    expressions_[1] = "";
    EXPECT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_EQ(1, results_.buffer[1].accepted);
    EXPECT_TRUE(logtest::logged("session 1 Set filter TRUE (empty expressions)"));
    // The previous call left a buffer in results_. Removing the reader's expression must release
    // it, not just change the status.
    reader_.filterExpression = nullptr;
    EXPECT_EQ(PRES_PS_FILTER_NO_READER_FILTER, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_EQ(nullptr, results_.buffer) << "the buffer went back to the pool";
    EXPECT_EQ(0, results_.count);
}

TEST_F(FilterMatch, AnnouncedChannelCountAboveTheCapacityIsRefused)
{
    // Five channels would overrun a buffer of four results, so the call refuses before taking one.
    writer_.channelCount = SESSIONS + 1;
    EXPECT_EQ(PRES_PS_FILTER_NO_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_EQ(nullptr, results_.buffer);
    EXPECT_EQ(0, results_.count);
    EXPECT_TRUE(logtest::logged("writer channel count above the session capacity"));
    // Exactly the capacity is still allowed; the limit is inclusive.
    writer_.channelCount = SESSIONS;
    EXPECT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
}

TEST_F(FilterMatch, ExhaustedPoolIsNotAMatch)
{
    PRESPsMatchFilterResults others[2] = {};
    for (auto &r : others) {
        // Each copy shares the pool but has its own results, so two rounds use up both buffers.
        PRESPsFilterCheck c = check_;
        c.results = &r;
        ASSERT_EQ(PRES_PS_FILTER_INTERSECTION, PRESPsService_hasMatchingFilter(&c, nullptr));
    }
    // Without a buffer the results cannot be recorded, so the pair is reported as not matching and
    // the cause is logged.
    EXPECT_EQ(PRES_PS_FILTER_NO_INTERSECTION, PRESPsService_hasMatchingFilter(&check_, nullptr));
    EXPECT_TRUE(logtest::logged("!get buffer for pres match locator filter"));
    // These results are local, and TearDown returns only results_, so they must be given back here
    // while the pool exists.
    for (auto &r : others) PRESPsMatchFilterResults_finalize(&r, pool_);
}

TEST(ReachableLocators, LostLocatorsAreNeverHandedOut)
{
    PRESPsRemoteUnicastLocatorQos list{};
    list.qos.list.count = 3;
    for (int i = 0; i < 3; ++i) {
        ORXNetioLocator_initialize(&list.qos.list.locators[i]);
        list.qos.list.locators[i].port = 7400 + (uint32_t)i;
    }
    // A probability of 1 means that nothing sent there arrives. The copy closes the gap: ports
    // 7400 and 7402 end up at indexes 0 and 1.
    list.lossProbability[1] = 1.0f;
    ORXNetioLocator out[PRES_LOCATOR_LIST_MAX];
    ASSERT_EQ(2, PRESPsService_copyReachableLocators(out, &list));
    EXPECT_EQ(7400u, out[0].port);
    EXPECT_EQ(7402u, out[1].port);
    // A count beyond the array is refused with zero locators; it is not cut down to the maximum.
    list.qos.list.count = PRES_LOCATOR_LIST_MAX + 1;
    EXPECT_EQ(0, PRESPsService_copyReachableLocators(out, &list));
}

} // namespace
