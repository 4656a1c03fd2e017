/* A local reader's content-filter change: stored in its row, announced
 * again when the reader is enabled, refused whole when the property does
 * not fit the service's limit. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "PsLocalEndpointFixture.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/PsContentFilterChange.h"
#include "pres/psService/PsEndpointConfigListener.h"
#include "pres/psService/PsLinkModify.h"

namespace {

/* A separate-form property naming its four strings, no parameters. */
struct FilterProperty {
    // The property holds raw pointers into these strings, so a FilterProperty must outlive each
    // call that reads it. A copied object would still point into the strings of its source.
    std::string name = "cft";
    std::string topic = "T";
    std::string filter = "DDSSQL";
    std::string expression;
    PRESContentFilterProperty property{};

    // Members are initialised before the body runs, so the four strings have their final storage
    // when their data pointers are taken.
    explicit FilterProperty(const std::string &e) : expression(e)
    {
        property.contentFilterName = name.data();
        property.relatedTopicName = topic.data();
        property.filterName = filter.data();
        property.filterExpression = expression.data();
        // The length counts the characters of the four strings plus one terminator each: for "x >
        // 1" that is 3 + 1 + 6 + 5 + 4 = 19.
        property.length = static_cast<uint32_t>(name.size() + topic.size() + filter.size() + expression.size() + 4);
    }
};

// Records the expression each config listener call carries, next to the events the base fixture
// captures, so a test can check both kinds of announcement.
class ContentFilterChangeTest : public LocalEndpointTest {
protected:
    void SetUp() override
    {
        LocalEndpointTest::SetUp();
        useProperties();
        // The list is static and outlives a single test, so entries of an earlier test must go
        // first.
        expressions.clear();
        // The lambda captures nothing and so cannot reach the fixture object; it writes to the
        // static list instead.
        config_.onAfterLocalEndpointPropertyChanged = [](PRESEndpointConfigListener *, const MIGRtpsGuid *,
                                                         const void *property, VRAKWorker *) {
            const PRESContentFilterProperty &f =
                static_cast<const PRESPsReaderProperty *>(property)->parameter.contentFilterProperty;
            // A null expression is recorded as an empty string, as a std::string cannot be built
            // from null.
            expressions.push_back(f.filterExpression != nullptr ? f.filterExpression : "");
        };
    }
    void TearDown() override
    {
        // The registered listener is a member of this fixture, so it is detached while the service
        // still exists. The check covers a test that ended before it had a service.
        if (service_ != nullptr) PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
        LocalEndpointTest::TearDown();
    }
    int32_t notify(const FilterProperty &f, const PRESContentFilteredTopicPolicy &policy)
    {
        return PRESPsService_notifyOfContentFilterPolicyChange(service_, reader_, 1, &policy, &f.property, worker_);
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const CapturedEvent &e : events) out.push_back(e.label);
        return out;
    }
    // Looks the row up on each call, so a check after a change sees the current pointer.
    const char *storedExpression() { return readerRow()->settings.contentFilterProperty.filterExpression; }

    static inline std::vector<std::string> expressions;
    PRESEndpointConfigListener config_{};
    PRESContentFilteredTopicPolicy policy_{};
};

TEST_F(ContentFilterChangeTest, aReaderNotEnabledStoresTheFilterAndAnnouncesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    policy_.doFilter = 1;
    policy_.context = 7;
    const FilterProperty f("x > 1");
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    ASSERT_EQ(notify(f, policy_), 1) << logtest::allLogged();
    ASSERT_NE(storedExpression(), nullptr);
    EXPECT_STREQ(storedExpression(), "x > 1");
    // The test's string dies with f, so the row must not keep a pointer to it.
    EXPECT_NE(storedExpression(), f.expression.data()) << "a copy of its own";
    EXPECT_EQ(readerRow()->hasContentFilterPolicy, 1);
    EXPECT_EQ(readerRow()->contentFilterPolicy.context, 7u);
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(expressions.empty());
}

TEST_F(ContentFilterChangeTest, anEnabledReaderIsAnnouncedAgainWithTheNewFilter)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    const FilterProperty first("x > 1");
    ASSERT_EQ(notify(first, policy_), 1) << logtest::allLogged();
    const FilterProperty second("x < 5");
    ASSERT_EQ(notify(second, policy_), 1) << logtest::allLogged();
    EXPECT_STREQ(storedExpression(), "x < 5");
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch + 2) << "one step per change";
    EXPECT_EQ(labels(), (std::vector<std::string>{"NOTIFY CFT", "NOTIFY CFT"}));
    // Stops the test here on a wrong count, before events[0] is indexed.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].listener, &service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD].parent);
    // The cookie's leading bytes are the reader's own weak reference, which ties the event to this
    // reader.
    EXPECT_EQ(memcmp(events[0].cookie.u.bytes, &reader_->readerRef, sizeof(VRAKWeakReference)), 0);
    EXPECT_EQ(expressions, (std::vector<std::string>{"x > 1", "x < 5"}));
}

TEST_F(ContentFilterChangeTest, aPropertyBeyondTheServiceLimitLeavesTheOldFilterInForce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    policy_.context = 1;
    const FilterProperty old("x > 1");
    ASSERT_EQ(notify(old, policy_), 1) << logtest::allLogged();
    // Drops what the accepted change announced, so the empty checks below speak for the refused
    // change alone.
    events.clear();
    expressions.clear();
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    // A shallow copy: the memcmp below compares pointers and length, so even a reallocation with
    // equal text would show. The text behind the pointer is checked separately.
    const PRESContentFilterProperty storedBefore = readerRow()->settings.contentFilterProperty;
    const int32_t savedLimit = service_->core.property.readerFilterPropertySize;
    // The limit becomes 19 + 4 = 23, while the next property needs 3 + 1 + 6 + 27 + 4 = 41.
    service_->core.property.readerFilterPropertySize = static_cast<int32_t>(old.property.length) + 4;
    const FilterProperty tooLong("x > 1 AND y < 100 AND z = 3");
    PRESContentFilteredTopicPolicy other = policy_;
    // A context unlike the stored 1 makes a wrongly replaced policy visible.
    other.context = 2;
    logtest::clearCaptured();
    const int32_t ok = notify(tooLong, other);
    // Restored before the last case, so that refusal cannot come from the lowered limit.
    service_->core.property.readerFilterPropertySize = savedLimit;
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(logtest::logged("contentfilter_property_max_length")) << logtest::allLogged();
    EXPECT_EQ(memcmp(&readerRow()->settings.contentFilterProperty, &storedBefore, sizeof(storedBefore)), 0);
    EXPECT_STREQ(storedExpression(), "x > 1");
    EXPECT_EQ(readerRow()->contentFilterPolicy.context, 1u) << "the old policy stays in force";
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(expressions.empty());
    /* Strings longer than the length says are refused the same way. */
    FilterProperty inconsistent("y = 2");
    // The strings need 19 bytes with their terminators, but the property claims 3.
    inconsistent.property.length = 3;
    EXPECT_EQ(notify(inconsistent, other), 0);
    EXPECT_STREQ(storedExpression(), "x > 1");
}

} // namespace
