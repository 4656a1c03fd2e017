/* A local reader's content-filter change: stored in its row, announced
 * again when the reader is enabled, refused whole when the property does
 * not fit the service's limit. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/Monitoring.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/records/PsReaderContentFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

namespace {

/* A filter of the test's own, compiled to a threshold: an int32_t sample
 * passes when it is above it. Calls are counted. */
struct ThresholdFilter {
    int32_t threshold;
    int32_t calls;
};

int32_t aboveThreshold(int32_t, void *, void *compiled, const void *sample, const void *) noexcept
{
    auto *f = static_cast<ThresholdFilter *>(compiled);
    ++f->calls;
    return *static_cast<const int32_t *>(sample) > f->threshold ? 1 : 0;
}

/* A separate-form property naming its four strings, no parameters. */
struct FilterProperty {
    std::string name = "cft";
    std::string topic = "T";
    std::string filter = "DDSSQL";
    std::string expression;
    PRESContentFilterProperty property{};

    explicit FilterProperty(const std::string &e) : expression(e)
    {
        property.contentFilterName = name.data();
        property.relatedTopicName = topic.data();
        property.filterName = filter.data();
        property.filterExpression = expression.data();
        property.length = static_cast<uint32_t>(name.size() + topic.size() + filter.size() + expression.size() + 4);
    }
};

class ContentFilterChangeTest : public LocalEndpointTest {
protected:
    void SetUp() override
    {
        LocalEndpointTest::SetUp();
        useProperties();
        expressions.clear();
        config_.onAfterLocalEndpointPropertyChanged = [](PRESEndpointConfigListener *, const MIGRtpsGuid *,
                                                         const void *property, VRAKWorker *) {
            const PRESContentFilterProperty &f =
                static_cast<const PRESPsReaderProperty *>(property)->parameter.contentFilterProperty;
            expressions.push_back(f.filterExpression != nullptr ? f.filterExpression : "");
        };
    }
    void TearDown() override
    {
        PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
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
    EXPECT_NE(storedExpression(), f.expression.data()) << "a copy of its own";
    EXPECT_EQ(readerRow()->hasContentFilterPolicy, 1);
    EXPECT_EQ(readerRow()->contentFilterPolicy.context, 7u);
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(expressions.empty());
}

/* The monitoring hook's calls: the reader, class, metric and expression. */
struct MonitoringPush {
    const void *entity;
    uint32_t entityClass;
    int32_t metric;
    std::string expression;
};
std::vector<MonitoringPush> g_pushes;
void recordPush(const void *value, const void *entity, uint32_t entityClass, int32_t metric)
{
    const char *e = static_cast<const PRESContentFilterProperty *>(value)->filterExpression;
    g_pushes.push_back({entity, entityClass, metric, e != nullptr ? e : ""});
}

/* Each change is announced, and told to the monitoring hook when it is set. */
TEST_F(ContentFilterChangeTest, anEnabledReaderIsAnnouncedAgainWithTheNewFilter)
{
    ASSERT_NO_FATAL_FAILURE(start());
    g_pushes.clear();
    PRESMonitoring_g_pushEventMetricToDdsFunction = recordPush;
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    const FilterProperty first("x > 1");
    ASSERT_EQ(notify(first, policy_), 1) << logtest::allLogged();
    const FilterProperty second("x < 5");
    ASSERT_EQ(notify(second, policy_), 1) << logtest::allLogged();
    EXPECT_STREQ(storedExpression(), "x < 5");
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch + 2) << "one step per change";
    EXPECT_EQ(labels(), (std::vector<std::string>{"NOTIFY CFT", "NOTIFY CFT"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].listener, &service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD].parent);
    EXPECT_EQ(memcmp(events[0].cookie.u.bytes, &reader_->readerRef, sizeof(VRAKWeakReference)), 0);
    EXPECT_EQ(expressions, (std::vector<std::string>{"x > 1", "x < 5"}));
    PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
    ASSERT_EQ(g_pushes.size(), 2u);
    for (const MonitoringPush &p : g_pushes) {
        EXPECT_EQ(p.entity, reader_);
        EXPECT_EQ(p.entityClass, 0x0AB57F51u);
        EXPECT_EQ(p.metric, 43);
    }
    EXPECT_EQ(g_pushes[1].expression, "x < 5");
}

TEST_F(ContentFilterChangeTest, aPropertyBeyondTheServiceLimitLeavesTheOldFilterInForce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    policy_.context = 1;
    const FilterProperty old("x > 1");
    ASSERT_EQ(notify(old, policy_), 1) << logtest::allLogged();
    events.clear();
    expressions.clear();
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    const PRESContentFilterProperty storedBefore = readerRow()->settings.contentFilterProperty;
    const int32_t savedLimit = service_->core.property.readerFilterPropertySize;
    service_->core.property.readerFilterPropertySize = static_cast<int32_t>(old.property.length) + 4;
    const FilterProperty tooLong("x > 1 AND y < 100 AND z = 3");
    PRESContentFilteredTopicPolicy other = policy_;
    other.context = 2;
    logtest::clearCaptured();
    const int32_t ok = notify(tooLong, other);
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
    inconsistent.property.length = 3;
    EXPECT_EQ(notify(inconsistent, other), 0);
    EXPECT_STREQ(storedExpression(), "x > 1");
}

/* The reader's queue filters with the policy in force: a compiled policy is
 * installed in the queue (the queue's evaluation reaches the policy's
 * function with its compiled data), a new one replaces it, and a policy
 * without a compiled filter takes the filter away. */
TEST_F(ContentFilterChangeTest, theReaderQueueFiltersWithThePolicyInForce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderQueue *queue = readerRow()->readerQueue;
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->contentFilter, nullptr) << "no filter before the first notification";
    ThresholdFilter low{1, 0}, high{5, 0};
    PRESContentFilteredTopicPolicy policy{};
    policy.doFilter = 1;
    policy.evaluate = aboveThreshold;
    policy.handle = &low;
    policy.signature[0] = 0xAB;
    const FilterProperty f("x > 1");
    ASSERT_EQ(notify(f, policy), 1) << logtest::allLogged();
    const PRESPsReaderQueueContentFilter *cf = queue->contentFilter;
    ASSERT_EQ(cf, &readerRow()->contentFilterAdapter.queueFilter);
    EXPECT_EQ(cf->hasFilterExpression, 1);
    EXPECT_EQ(cf->signatures.current[0], 0xAB);
    EXPECT_EQ(cf->evaluateSerialized, nullptr) << "the policy has no serialized form";
    ASSERT_NE(cf->evaluateSample, nullptr);
    PRESPsReaderQueueSample sample{};
    struct Case {
        int32_t value;
        int32_t passesLow;
        int32_t passesHigh;
    };
    const Case cases[] = {{0, 0, 0}, {2, 1, 0}, {6, 1, 1}};
    for (const Case &c : cases) {
        int32_t passes = -1;
        ASSERT_EQ(cf->evaluateSample(cf->evaluateParam, &passes, &c.value, &sample), 1);
        EXPECT_EQ(passes, c.passesLow) << c.value;
    }
    EXPECT_EQ(low.calls, 3);
    policy.handle = &high;
    ASSERT_EQ(notify(FilterProperty("x > 5"), policy), 1);
    ASSERT_EQ(queue->contentFilter, cf) << "the row's record, now with the new policy";
    for (const Case &c : cases) {
        int32_t passes = -1;
        ASSERT_EQ(cf->evaluateSample(cf->evaluateParam, &passes, &c.value, &sample), 1);
        EXPECT_EQ(passes, c.passesHigh) << c.value;
    }
    EXPECT_EQ(low.calls, 3) << "the old policy is no longer evaluated";
    policy.doFilter = 0;
    ASSERT_EQ(notify(FilterProperty(""), policy), 1);
    EXPECT_EQ(queue->contentFilter, nullptr);
}

/* A filter notified before enabling is in the queue from its first sample;
 * a refused change leaves the installed filter as it was. */
TEST_F(ContentFilterChangeTest, aFilterNotifiedBeforeEnablingFiltersFromTheStart)
{
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    ThresholdFilter t{3, 0};
    PRESContentFilteredTopicPolicy policy{};
    policy.doFilter = 1;
    policy.evaluate = aboveThreshold;
    policy.handle = &t;
    ASSERT_EQ(notify(FilterProperty("x > 3"), policy), 1);
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader_, worker_), 1) << logtest::allLogged();
    PRESPsReaderQueue *queue = readerRow()->readerQueue;
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->contentFilter, &readerRow()->contentFilterAdapter.queueFilter);
    const int32_t value = 4;
    int32_t passes = 0;
    PRESPsReaderQueueSample sample{};
    ASSERT_EQ(queue->contentFilter->evaluateSample(queue->contentFilter->evaluateParam, &passes, &value, &sample), 1);
    EXPECT_EQ(passes, 1);
    FilterProperty inconsistent("y = 2");
    inconsistent.property.length = 3;
    PRESContentFilteredTopicPolicy other{};
    EXPECT_EQ(notify(inconsistent, other), 0);
    EXPECT_EQ(queue->contentFilter, &readerRow()->contentFilterAdapter.queueFilter);
    EXPECT_EQ(readerRow()->contentFilterAdapter.policy->handle, &t);
}

/* The announcement carries the group's object id and the reader's topic
 * and type names; the property getter rebuilds the same from the row. */
TEST_F(ContentFilterChangeTest, theAnnouncementAndTheGetterCarryTheGroupAndNames)
{
    ASSERT_NO_FATAL_FAILURE(start());
    static uint32_t announcedGroup;
    static std::string announcedTopic;
    announcedGroup = 0;
    announcedTopic.clear();
    config_.onAfterLocalEndpointPropertyChanged = [](PRESEndpointConfigListener *, const MIGRtpsGuid *,
                                                     const void *property, VRAKWorker *) {
        const auto *p = static_cast<const PRESPsReaderProperty *>(property);
        announcedGroup = p->parameter.common.groupObjectID;
        announcedTopic = p->parameter.common.topic != nullptr ? p->parameter.common.topic : "";
    };
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    ASSERT_EQ(notify(FilterProperty("x > 1"), policy_), 1) << logtest::allLogged();
    const uint32_t groupId = sub_->guid.objectId;
    EXPECT_EQ(announcedGroup, groupId);
    EXPECT_FALSE(announcedTopic.empty());

    PRESPsReaderProperty got{};
    char topic[256] = {}, type[256] = {};
    got.parameter.common.topic = topic;
    got.parameter.common.typeName = type;
    ASSERT_EQ(PRESPsService_getLocalEndpointProperty(service_, &got, reader_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(got.parameter.common.groupObjectID, groupId);
    EXPECT_EQ(announcedTopic, topic);
    EXPECT_EQ(got.parameter.common.deadlinePeriod.sec, readerRow()->settings.deadline.sec);
    PRESSequenceString_finalize(&got.parameter.common.topicAliasNames);
    PRESSequenceString_finalize(&got.parameter.common.typeAliasNames);
    PRESContentFilterProperty_finalize(&got.parameter.contentFilterProperty);
    EXPECT_EQ(PRES_PS_SERVICE_FUNCTION_TABLE.getLocalEndpointProperty, &PRESPsService_getLocalEndpointProperty);
    EXPECT_EQ(PRES_PS_SERVICE_FUNCTION_TABLE.notifyOfContentFilterPolicyChange,
              &PRESPsService_notifyOfContentFilterPolicyChange);
}

} // namespace

namespace {

/* A reader made without a property holds no name references: its
 * announcement takes its topic's names, and the change is announced. */
class ContentFilterChangeWithoutPropertyTest : public LocalEndpointTest {};

TEST_F(ContentFilterChangeWithoutPropertyTest, aReaderMadeWithoutAPropertyIsAnnouncedUnderItsTopicsNames)
{
    ASSERT_NO_FATAL_FAILURE(start());
    static std::string announced;
    announced.clear();
    PRESEndpointConfigListener config{};
    config.onAfterLocalEndpointPropertyChanged = [](PRESEndpointConfigListener *, const MIGRtpsGuid *,
                                                    const void *property, VRAKWorker *) {
        const char *t = static_cast<const PRESPsReaderProperty *>(property)->parameter.common.topic;
        announced = t != nullptr ? t : "";
    };
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config, worker_), 1);
    /* The getter on the row as made: the topic's names, no filter. */
    PRESPsReaderProperty got{};
    char topic[256] = {}, type[256] = {};
    got.parameter.common.topic = topic;
    got.parameter.common.typeName = type;
    ASSERT_EQ(PRESPsService_getLocalEndpointProperty(service_, &got, reader_, worker_), 1) << logtest::allLogged();
    EXPECT_STREQ(topic, "T");
    EXPECT_EQ(got.parameter.contentFilterProperty.filterExpression, nullptr);
    PRESSequenceString_finalize(&got.parameter.common.topicAliasNames);
    PRESSequenceString_finalize(&got.parameter.common.typeAliasNames);
    PRESContentFilterProperty_finalize(&got.parameter.contentFilterProperty);
    const FilterProperty f("x > 1");
    PRESContentFilteredTopicPolicy policy{};
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_notifyOfContentFilterPolicyChange(service_, reader_, 1, &policy, &f.property, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(announced, "T");
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

} // namespace
