// Locator filters of a writer in one pool buffer: laying a sequence over a
// pool buffer, copying filters into it (encapsulations filled from the data
// representation), refusals that leave the destination empty, and giving
// the buffer back.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/LocatorFilterProperty.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Initializing first leaves the host name null and the encapsulation count 0, which the copy tests
// build on. Address byte and port make the locators distinguishable.
ORXNetioLocator locator(uint8_t lastByte, uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = 1;
    l.address[15] = lastByte;
    l.port = port;
    return l;
}

/* A source sequence held in plain storage. */
struct Source {
    // The filters point into expressions, and seq points into filters and name. The vectors keep
    // their size after construction, so these pointers stay valid, but a copied Source would still
    // point into the original.
    std::vector<PRESLocatorFilter> filters;
    std::vector<std::string> expressions;
    std::string name;
    PRESSequenceLocatorFilterProperty seq{};

    Source(const std::string &filterName, const std::vector<std::string> &exprs, int32_t locatorsEach)
        : filters(exprs.size()), expressions(exprs), name(filterName)
    {
        for (size_t i = 0; i < exprs.size(); ++i) {
            PRESLocatorFilter &f = filters[i];
            memset(&f, 0, sizeof(f));
            f.locatorCount = locatorsEach;
            // The address byte encodes both indexes: locator 1 of filter 1 gets 1 * 16 + 1 = 17
            // and port 7401. A copy that mixes up filters or locators is thereby noticed.
            for (int32_t j = 0; j < locatorsEach; ++j) f.locators[j] = locator((uint8_t)(i * 16 + j), 7400u + j);
            f.filterExpression = expressions[i].data();
            // The length includes the terminating NUL, so "a = 1" counts 6.
            f.expressionLength = (uint32_t)expressions[i].size() + 1;
            f.expressionMaximum = f.expressionLength;
        }
        seq.maximum = seq.length = (uint32_t)filters.size();
        seq.filters = filters.data();
        seq.filterName = name.data();
    }
};

class LocatorFilterPropertyTest : public logtest::LogFixture {
protected:
    static constexpr uint32_t MAXIMUM = 3;
    static constexpr int32_t EXPRESSION_ROOM = 64;

    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // The pool has one buffer and does not grow. A second request fails while dst_ holds it,
        // and a buffer that was not given back shows up as a failed request.
        const VRAKFastBufferPoolProperty property = {{1, 1, 0}, 0, 0, 0, 0};
        // The buffer is sized exactly for its three areas in a row: the filter array, the name
        // with its fixed bound, and 64 bytes shared by the expressions.
        const int32_t size =
            (int32_t)(MAXIMUM * sizeof(PRESLocatorFilter)) + PRES_LOCATOR_FILTER_NAME_BOUND + EXPRESSION_ROOM;
        pool_ = VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, nullptr, 0);
        ASSERT_NE(pool_, nullptr);
        ASSERT_EQ(PRESSequenceLocatorFilterProperty_initFromPool(&dst_, pool_, MAXIMUM), 1);
    }

    void TearDown() override
    {
        // Each test has to leave dst_ in a state that finalizes cleanly. The buffer goes back
        // before the pool is deleted, as it is the pool's memory.
        EXPECT_EQ(PRESSequenceLocatorFilter_finalizeToPool(&dst_, pool_), 1);
        VRAKFastBufferPool_delete(pool_);
        LogFixture::TearDown();
    }

    VRAKFastBufferPool *pool_ = nullptr;
    PRESSequenceLocatorFilterProperty dst_{};
};

TEST_F(LocatorFilterPropertyTest, InitFromPoolLaysAnEmptySequenceOverOneBuffer)
{
    EXPECT_EQ(dst_.maximum, MAXIMUM);
    EXPECT_EQ(dst_.length, 0u);
    EXPECT_EQ(dst_.bufferLength, 0u);
    EXPECT_EQ((void *)dst_.filters, (void *)dst_.buffer);
    // The name area starts behind room for MAXIMUM filters, not behind the filters in use, so its
    // place does not move as the length changes.
    EXPECT_EQ(dst_.filterName, dst_.buffer + MAXIMUM * sizeof(PRESLocatorFilter));
    EXPECT_STREQ(dst_.filterName, "");
    EXPECT_EQ((int32_t)dst_.bufferMaximum, VRAKFastBufferPool_getBufferSize(pool_));

    PRESSequenceLocatorFilterProperty other{};
    other.length = 77;
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_initFromPool(&other, pool_, 1), 0) << "the one buffer is taken";
    EXPECT_EQ(other.length, 77u) << "a refusal leaves the sequence as it is";
    EXPECT_TRUE(logtest::logged("locator filters")) << logtest::allLogged();
}

TEST_F(LocatorFilterPropertyTest, InitFromPoolRefusesAMaximumTheBufferCannotHoldAndKeepsTheBuffer)
{
    // The buffer has to be returned first, or the request below would fail for lack of a buffer
    // and not because of the maximum.
    ASSERT_EQ(PRESSequenceLocatorFilter_finalizeToPool(&dst_, pool_), 1);
    EXPECT_EQ(dst_.buffer, nullptr);
    // One filter more does not fit, as the 64 bytes of expression room are smaller than a filter
    // with its array of locators.
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_initFromPool(&dst_, pool_, MAXIMUM + 1), 0);
    EXPECT_EQ(dst_.buffer, nullptr);
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_initFromPool(&dst_, pool_, MAXIMUM), 1)
        << "the refused buffer went back to the pool";
}

TEST_F(LocatorFilterPropertyTest, CopyTakesNameLocatorsAndExpressionsAndFillsEncapsulations)
{
    Source src("ORX_LOCATOR_FILTER", {"a = 1", "b > 2"}, 2);
    // Just this locator brings its own encapsulation. The others have a count of 0, which is what
    // makes the copy fill them from the policy.
    src.filters[1].locators[1].encapsulationCount = 1;
    src.filters[1].locators[1].encapsulations[0] = 3;
    PRESDataRepresentationQosPolicy policy{};
    policy.maximum = PRES_DATA_REPRESENTATION_MAX;
    policy.length = 2;
    // The values are out of numeric order on purpose of the check below: 2 becomes XCDR2 and 0
    // becomes XCDR, in the order of the policy.
    policy.value[0] = 2;
    policy.value[1] = 0;

    ASSERT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &src.seq, &policy), 1);
    ASSERT_EQ(dst_.length, 2u);
    EXPECT_STREQ(dst_.filterName, "ORX_LOCATOR_FILTER");
    EXPECT_EQ(dst_.bufferLength, 12u) << "both expressions with their NULs";
    for (uint32_t i = 0; i < 2; ++i) {
        const PRESLocatorFilter &f = dst_.filters[i];
        EXPECT_STREQ(f.filterExpression, src.expressions[i].c_str());
        EXPECT_EQ(f.expressionLength, 6u);
        EXPECT_EQ(f.expressionMaximum, 6u);
        EXPECT_GE(f.filterExpression, dst_.filterName + PRES_LOCATOR_FILTER_NAME_BOUND) << "in the expression area";
        ASSERT_EQ(f.locatorCount, 2);
        EXPECT_EQ(f.locators[1].address[15], src.filters[i].locators[1].address[15]);
        EXPECT_EQ(f.locators[1].port, 7401u);
    }
    // The first expression takes 6 bytes with its NUL, so the second begins at offset 6 with no
    // gap.
    EXPECT_EQ(dst_.filters[1].filterExpression, dst_.filters[0].filterExpression + 6)
        << "expressions follow each other";
    EXPECT_EQ(dst_.filters[0].locators[0].encapsulationCount, 2u);
    EXPECT_EQ(dst_.filters[0].locators[0].encapsulations[0], PRES_ENCAPSULATION_ID_XCDR2);
    EXPECT_EQ(dst_.filters[0].locators[0].encapsulations[1], PRES_ENCAPSULATION_ID_XCDR);
    EXPECT_EQ(dst_.filters[1].locators[1].encapsulationCount, 1u) << "given encapsulations stay";
    EXPECT_EQ(dst_.filters[1].locators[1].encapsulations[0], 3);
    EXPECT_EQ(src.filters[0].locators[0].encapsulationCount, 0u) << "the source is not changed";

    /* A second copy starts over: the expression area does not grow. */
    Source smaller("f", {"c"}, 0);
    ASSERT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &smaller.seq, nullptr), 1);
    EXPECT_EQ(dst_.length, 1u);
    // The 2 bytes are "c" and its NUL. Appending to the earlier 12 would have given 14 and would
    // use up the area after some copies.
    EXPECT_EQ(dst_.bufferLength, 2u);
    EXPECT_STREQ(dst_.filters[0].filterExpression, "c");
    EXPECT_STREQ(dst_.filterName, "f");
}

TEST_F(LocatorFilterPropertyTest, CopyOfAnEmptySourceEmptiesTheDestination)
{
    Source src("f", {"x"}, 1);
    // The destination is filled first, so that the zeros below are the work of the second copy.
    ASSERT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &src.seq, nullptr), 1);
    Source empty("", {}, 0);
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &empty.seq, nullptr), 1);
    EXPECT_EQ(dst_.length, 0u);
    EXPECT_EQ(dst_.bufferLength, 0u);
}

TEST_F(LocatorFilterPropertyTest, CopyKeepsAtMost255NameCharactersAndNoHostName)
{
    Source src(std::string(400, 'n'), {"x"}, 1);
    char host[] = "peer.example";
    // The name sits in an array on the stack. Had the copy taken over this pointer, it would refer
    // to memory that the destination neither owns nor may free.
    src.filters[0].locators[0].hostname = host;
    ASSERT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &src.seq, nullptr), 1);
    EXPECT_EQ(strlen(dst_.filterName), (size_t)PRES_LOCATOR_FILTER_NAME_BOUND - 1);
    EXPECT_EQ(dst_.filters[0].locators[0].hostname, nullptr) << "a pool buffer owns no heap string";
}

TEST_F(LocatorFilterPropertyTest, RefusedCopiesLeaveTheDestinationEmpty)
{
    struct Case {
        const char *what;
        std::vector<std::string> expressions;
        int32_t locatorCount;
        bool dropExpression;
    };
    // 64 characters need 65 bytes with the NUL, one more than the room. Together with "a" the
    // filters ask for 67.
    const std::string long_(EXPRESSION_ROOM, 'e');
    const Case cases[] = {
        {"more filters than the maximum", {"a", "b", "c", "d"}, 1, false},
        {"expressions beyond the room", {"a", long_}, 1, false},
        {"a locator count above 16", {"a"}, DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX + 1, false},
        {"a negative locator count", {"a"}, -1, false},
        {"an expression length without expression", {"a"}, 1, true},
    };
    for (const Case &c : cases) {
        Source ok("f", {"kept"}, 1);
        // A good copy precedes each refusal, so the test can tell an emptied destination from one
        // that was empty before.
        ASSERT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &ok.seq, nullptr), 1);
        // The constructor writes as many locators as it is told, which would run past the array
        // for a count above 16. Bad counts are therefore built with no locators and put into the
        // struct afterwards.
        Source bad("g", c.expressions, c.locatorCount < 0 || c.locatorCount > 16 ? 0 : c.locatorCount);
        if (c.locatorCount < 0 || c.locatorCount > 16) bad.filters[0].locatorCount = c.locatorCount;
        // The length remains 2 while the pointer is null, and this contradiction is what has to be
        // refused.
        if (c.dropExpression) bad.filters[0].filterExpression = nullptr;
        logtest::clearCaptured();
        EXPECT_EQ(PRESSequenceLocatorFilterProperty_copy(&dst_, &bad.seq, nullptr), 0) << c.what;
        EXPECT_EQ(dst_.length, 0u) << c.what;
        EXPECT_EQ(dst_.bufferLength, 0u) << c.what;
        // The old name survives although the lengths are reset, so the checks on the source come
        // before the first write into the buffer.
        EXPECT_STREQ(dst_.filterName, "f") << c.what << ": nothing of the source was written";
        EXPECT_TRUE(logtest::logged("locator filter")) << c.what << logtest::allLogged();
    }
}

TEST_F(LocatorFilterPropertyTest, FinalizeWithoutPoolKeepsTheBuffer)
{
    // A held buffer cannot be given back without a pool, so the call fails and keeps it. TearDown
    // relies on that to return it properly.
    EXPECT_EQ(PRESSequenceLocatorFilter_finalizeToPool(&dst_, nullptr), 0);
    EXPECT_NE(dst_.buffer, nullptr);
    PRESSequenceLocatorFilterProperty none{};
    // Without a buffer there is nothing to return, and the missing pool does not matter.
    EXPECT_EQ(PRESSequenceLocatorFilter_finalizeToPool(&none, nullptr), 1);
}

} // namespace
