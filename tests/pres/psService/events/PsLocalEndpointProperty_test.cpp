/* Property changes of local writers and readers: refusals leave the
 * record byte for byte as it was, accepted changes reach the record, the
 * writer history and the announcement (matching-table event, endpoint
 * configuration listener). */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "commend/ber/BeReaderService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "commend/srr/SrReaderService.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/participant/Monitoring.h"

namespace ps_local_endpoint_property_test {

namespace {

class LocalEndpointPropertyTest : public LocalEndpointTest {
protected:
    void SetUp() override
    {
        LocalEndpointTest::SetUp();
        configured.clear();
        announced.clear();
        useProperties();
    }

    static inline std::vector<MIGRtpsGuid> configured;
    /* What the announced property said: topic name and deadline. */
    static inline std::vector<std::pair<std::string, ORXNtpTime>> announced;
    static void onChanged(PRESEndpointConfigListener *, const MIGRtpsGuid *guid, const void *property, VRAKWorker *)
    {
        configured.push_back(*guid);
        const DISCBuiltinEndpointParameter &p =
            (guid->objectId & 0x3Fu) == 0x02 ? static_cast<const PRESPsWriterProperty *>(property)->parameter.common
                                             : static_cast<const PRESPsReaderProperty *>(property)->parameter.common;
        announced.emplace_back(p.topic != nullptr ? p.topic : "", p.deadlinePeriod);
    }

    std::vector<uint8_t> writerBytes() { return bytesOf(writerRow()); }
    std::vector<uint8_t> readerBytes() { return bytesOf(readerRow()); }
    template <typename RW>
    static std::vector<uint8_t> bytesOf(const RW *rw)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(rw);
        return std::vector<uint8_t>(p, p + sizeof(RW));
    }
    /* The "SET PROPERTY" events among the captured ones (a deadline
     * change also posts the endpoint's deadline event). */
    static std::vector<CapturedEvent> setPropertyEvents()
    {
        std::vector<CapturedEvent> out;
        for (const CapturedEvent &e : events) {
            if (e.label == "SET PROPERTY") out.push_back(e);
        }
        return out;
    }
    int32_t change(void *endpoint, const void *property, PRESReturnCode_t *reason, int32_t notify = 1,
                   int32_t allowMulticast = 0)
    {
        return PRESPsService_setLocalEndpointProperty(service_, reason, endpoint, property, notify, allowMulticast,
                                                      worker_);
    }
};

/* A refused writer change: how the property differs, whether the writer
 * is enabled, the reason expected. */
struct WriterRefusal {
    const char *name;
    bool enabled;
    std::function<void(PRESPsWriterProperty &)> edit;
    PRESReturnCode_t reason;
    const char *logged;
};

class WriterPropertyRefusalTest : public LocalEndpointPropertyTest,
                                  public ::testing::WithParamInterface<WriterRefusal> {};

PRESProperty TURBO_NOT_BOOLEAN[] = {
    {const_cast<char *>("dds.data_writer.enable_turbo_mode"), const_cast<char *>("perhaps"), 0}};
uint8_t SOME_USER_DATA[] = {1, 2, 3};

TEST_P(WriterPropertyRefusalTest, leavesTheRecordByteForByteAsItWas)
{
    const WriterRefusal &r = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(true, r.enabled));
    PRESPsWriterProperty p = writerProperty_;
    /* Values that would take pool buffers, so that a refusal after taking
     * them would show. */
    p.parameter.common.userDataQosPolicy.length = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.maximum = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.buffer = SOME_USER_DATA;
    r.edit(p);
    const std::vector<uint8_t> before = writerBytes();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(change(writer_, &p, &reason), 0);
    EXPECT_EQ(reason, r.reason);
    EXPECT_TRUE(logtest::logged(r.logged)) << logtest::allLogged();
    EXPECT_TRUE(writerBytes() == before) << "the record changed";
    EXPECT_TRUE(events.empty());
}

PRESFlowController *const OTHER_FLOW_CONTROLLER = reinterpret_cast<PRESFlowController *>(0x10);

const WriterRefusal WRITER_REFUSALS[] = {
    {"kindMask", true, [](PRESPsWriterProperty &p) { p.endpointKindMask = PRES_PS_ENDPOINT_KIND_ANONYMOUS; },
     PRES_RETURN_IMMUTABLE_POLICY, "equal Writer immutable QoS policies"},
    {"flowControllerBeforeEnabling", false, [](PRESPsWriterProperty &p) { p.flowController = OTHER_FLOW_CONTROLLER; },
     PRES_RETURN_IMMUTABLE_POLICY, "!modify immutable property of pres psWriter"},
    {"instanceStateConsistencyBeforeEnabling", false,
     [](PRESPsWriterProperty &p) { p.parameter.common.reliabilityQosPolicy.instanceStateConsistencyKind ^= 1; },
     PRES_RETURN_IMMUTABLE_POLICY, "before enabling the entity"},
    {"turboModeNotABoolean", true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.propertyQosPolicy.value.items = TURBO_NOT_BOOLEAN;
         p.parameter.common.propertyQosPolicy.value.length = 1;
         p.parameter.common.propertyQosPolicy.value.maximum = 1;
     },
     PRES_RETURN_ERROR, "does not have a boolean value"},
    {"reliabilityAfterEnabling", true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.reliabilityQosPolicy.kind = p.parameter.common.reliabilityQosPolicy.kind == 2 ? 1 : 2;
     },
     PRES_RETURN_IMMUTABLE_POLICY, "copyToWriterRW"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriterPropertyRefusalTest, ::testing::ValuesIn(WRITER_REFUSALS),
                         [](const ::testing::TestParamInfo<WriterRefusal> &i) { return std::string(i.param.name); });

struct ReaderRefusal {
    const char *name;
    std::function<void(PRESPsReaderProperty &)> edit;
    const char *logged;
};

class ReaderPropertyRefusalTest : public LocalEndpointPropertyTest,
                                  public ::testing::WithParamInterface<ReaderRefusal> {};

TEST_P(ReaderPropertyRefusalTest, leavesTheEnabledReadersRecordByteForByteAsItWas)
{
    const ReaderRefusal &r = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderProperty p = readerProperty_;
    p.parameter.common.userDataQosPolicy.length = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.maximum = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.buffer = SOME_USER_DATA;
    r.edit(p);
    const std::vector<uint8_t> before = readerBytes();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(change(reader_, &p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
    EXPECT_TRUE(logtest::logged(r.logged)) << logtest::allLogged();
    EXPECT_TRUE(readerBytes() == before) << "the record changed";
    EXPECT_TRUE(events.empty());
}

const ReaderRefusal READER_REFUSALS[] = {
    {"kindMask", [](PRESPsReaderProperty &p) { p.endpointKindMask = PRES_PS_ENDPOINT_KIND_ANONYMOUS; },
     "equal Reader immutable QoS policies"},
    {"instanceStateConsistency",
     [](PRESPsReaderProperty &p) { p.parameter.common.reliabilityQosPolicy.instanceStateConsistencyKind ^= 1; },
     "before enabling the entity"},
    {"durabilityAfterEnabling", [](PRESPsReaderProperty &p) { p.parameter.common.durabilityQosPolicy.kind ^= 1; },
     "service reader RW from property"},
    {"multicastLocatorWithoutPermission",
     [](PRESPsReaderProperty &p) {
         p.parameter.multicastLocator.kind = 1;
         p.parameter.multicastLocator.port = 7411;
         p.parameter.multicastLocator.address[12] = 239;
     },
     "service reader RW from property"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReaderPropertyRefusalTest, ::testing::ValuesIn(READER_REFUSALS),
                         [](const ::testing::TestParamInfo<ReaderRefusal> &i) { return std::string(i.param.name); });

/* ---- Monitoring pushes ---------------------------------------------------------------------- */

struct MetricPush {
    const void *value;
    const void *entity;
    uint32_t entityClass;
    int32_t metric;
};
std::vector<MetricPush> g_metricPushes;
void recordMetricPush(const void *value, const void *entity, uint32_t entityClass, int32_t metric)
{
    g_metricPushes.push_back({value, entity, entityClass, metric});
}

PRESProperty SOME_PROPERTY[] = {{const_cast<char *>("some.monitored.name"), const_cast<char *>("v"), 0}};

/* One change of an enabled endpoint: the value it alters and the metrics
 * it pushes (none when the value is as stored, or the change is refused). */
struct MetricCase {
    const char *name;
    bool writer;
    std::function<void(PRESPsWriterProperty &)> editWriter;
    std::function<void(PRESPsReaderProperty &)> editReader;
    std::vector<int32_t> metrics;
    bool accepted;
};

class LocalEndpointMetricTest : public LocalEndpointPropertyTest, public ::testing::WithParamInterface<MetricCase> {
protected:
    void SetUp() override
    {
        LocalEndpointPropertyTest::SetUp();
        g_metricPushes.clear();
    }
    void TearDown() override
    {
        PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
        LocalEndpointPropertyTest::TearDown();
    }
};

TEST_P(LocalEndpointMetricTest, pushesOneMetricPerAlteredValue)
{
    const MetricCase &k = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterProperty w = writerProperty_;
    PRESPsReaderProperty r = readerProperty_;
    if (k.writer)
        k.editWriter(w);
    else
        k.editReader(r);
    PRESMonitoring_g_pushEventMetricToDdsFunction = recordMetricPush;
    void *endpoint = k.writer ? static_cast<void *>(writer_) : static_cast<void *>(reader_);
    const void *property = k.writer ? static_cast<const void *>(&w) : static_cast<const void *>(&r);
    EXPECT_EQ(change(endpoint, property, nullptr), k.accepted ? 1 : 0) << logtest::allLogged();
    PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
    std::vector<int32_t> metrics;
    for (const MetricPush &push : g_metricPushes) {
        metrics.push_back(push.metric);
        EXPECT_EQ(push.entity, endpoint);
        EXPECT_EQ(push.entityClass, k.writer ? 0x087D172Cu : 0x0AB57F51u);
        EXPECT_NE(push.value, nullptr);
    }
    EXPECT_EQ(metrics, k.metrics);
    /* The value handed over is the record's, as the change left it. */
    if (k.accepted && !g_metricPushes.empty() && k.metrics[0] == 11) {
        const ORXNtpTime *deadline = static_cast<const ORXNtpTime *>(g_metricPushes[0].value);
        EXPECT_EQ(deadline->sec, 5);
    }
}

void withUserData(PRESSequenceOctet &u)
{
    u.length = sizeof(SOME_USER_DATA);
    u.maximum = sizeof(SOME_USER_DATA);
    u.buffer = SOME_USER_DATA;
}
void withProperty(PRESPropertyQosPolicy &p)
{
    p.value.items = SOME_PROPERTY;
    p.value.length = 1;
    p.value.maximum = 1;
}

const MetricCase METRIC_CASES[] = {
    {"writerUnchanged", true, [](PRESPsWriterProperty &) {}, nullptr, {}, true},
    {"writerDeadline",
     true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
     },
     nullptr,
     {11},
     true},
    {"writerLatencyBudget",
     true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.latencyBudget = {0, 1000};
     },
     nullptr,
     {12},
     true},
    {"writerLifespan",
     true,
     [](PRESPsWriterProperty &p) {
         p.parameter.lifespan = {7, 0};
     },
     nullptr,
     {20},
     true},
    {"writerOwnershipStrength", true, [](PRESPsWriterProperty &p) { p.parameter.strength = 9; }, nullptr, {23}, true},
    {"writerPropertyList",
     true,
     [](PRESPsWriterProperty &p) { withProperty(p.parameter.common.propertyQosPolicy); },
     nullptr,
     {26},
     true},
    {"writerUserData",
     true,
     [](PRESPsWriterProperty &p) { withUserData(p.parameter.common.userDataQosPolicy); },
     nullptr,
     {21},
     true},
    {"writerAllInOrder",
     true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
         p.parameter.common.latencyBudget = {0, 1000};
         p.parameter.lifespan = {7, 0};
         p.parameter.strength = 9;
         withProperty(p.parameter.common.propertyQosPolicy);
         withUserData(p.parameter.common.userDataQosPolicy);
     },
     nullptr,
     {11, 12, 20, 23, 26, 21},
     true},
    {"writerRefused",
     true,
     [](PRESPsWriterProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
         p.parameter.common.reliabilityQosPolicy.kind = p.parameter.common.reliabilityQosPolicy.kind == 2 ? 1 : 2;
     },
     nullptr,
     {},
     false},
    {"readerUnchanged", false, nullptr, [](PRESPsReaderProperty &) {}, {}, true},
    {"readerDeadline",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
     },
     {11},
     true},
    {"readerLatencyBudget",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) {
         p.parameter.common.latencyBudget = {0, 1000};
     },
     {12},
     true},
    {"readerPropertyList",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) { withProperty(p.parameter.common.propertyQosPolicy); },
     {25},
     true},
    {"readerUserData",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) { withUserData(p.parameter.common.userDataQosPolicy); },
     {19},
     true},
    {"readerAllInOrder",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
         p.parameter.common.latencyBudget = {0, 1000};
         withProperty(p.parameter.common.propertyQosPolicy);
         withUserData(p.parameter.common.userDataQosPolicy);
     },
     {11, 12, 25, 19},
     true},
    {"readerRefused",
     false,
     nullptr,
     [](PRESPsReaderProperty &p) {
         p.parameter.common.deadlinePeriod = {5, 0};
         p.parameter.common.durabilityQosPolicy.kind ^= 1;
     },
     {},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocalEndpointMetricTest, ::testing::ValuesIn(METRIC_CASES),
                         [](const ::testing::TestParamInfo<MetricCase> &i) { return std::string(i.param.name); });

/* ---- Accepted changes ----------------------------------------------------------------------- */

TEST_F(LocalEndpointPropertyTest, anEnabledWriterTakesTheChangeAndAnnouncesIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESEndpointConfigListener config{};
    config.onAfterLocalEndpointPropertyChanged = onChanged;
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config, worker_), 1);
    const MIGRtpsGuid related = {1, 2, 3, 4};
    writerRow()->relatedReaderGuid = related;
    const int32_t count = writerRow()->settings.propertyChangeCount;
    PRESPsWriterProperty p = writerProperty_;
    p.parameter.common.deadlinePeriod = {5, 0};
    p.parameter.lifespan = {7, 0};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(change(writer_, &p, &reason), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "left as set on entry";
    EXPECT_EQ(writerRow()->settings.deadline.sec, 5);
    EXPECT_EQ(writerRow()->lifespanDuration.sec, 7);
    EXPECT_EQ(memcmp(&writerRow()->relatedReaderGuid, &related, sizeof(related)), 0) << "never changed";
    EXPECT_EQ(writerRow()->settings.propertyChangeCount, count + 1);
    const std::vector<CapturedEvent> posted = setPropertyEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].listener, &service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD].parent);
    EXPECT_EQ(memcmp(posted[0].cookie.u.bytes, &writer_->writerRef, sizeof(VRAKWeakReference)), 0);
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(memcmp(&configured[0], &writer_->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(announced[0].first, "T") << "announced from the record, names included";
    EXPECT_EQ(announced[0].second.sec, 5);
    /* The same property again is accepted and announced again; without
     * notify the configuration listener is not called. */
    events.clear();
    ASSERT_EQ(change(writer_, &p, &reason, 0), 1) << logtest::allLogged();
    EXPECT_EQ(events.size(), 1u) << "the deadline is as it was: no deadline event";
    EXPECT_EQ(setPropertyEvents().size(), 1u);
    EXPECT_EQ(configured.size(), 1u);
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

/* Discovery hears of each endpoint once it is enabled, from its records
 * (names included), and of its deletion with whether its announcement
 * was protected. */
TEST_F(LocalEndpointPropertyTest, discoveryHearsOfEnablingAndDeletion)
{
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    static std::vector<std::pair<MIGRtpsGuid, int32_t>> deleted;
    deleted.clear();
    PRESEndpointConfigListener config{};
    config.onAfterLocalEndpointEnabled = onChanged;
    config.onAfterLocalEndpointDeleted = [](PRESEndpointConfigListener *, const MIGRtpsGuid *guid,
                                            int32_t discoveryProtected,
                                            VRAKWorker *) { deleted.emplace_back(*guid, discoveryProtected); };
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config, worker_), 1);
    writerRow()->settings.endpointSecurityAttributes.endpointMask = 0x80000004u;
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(configured.size(), 2u);
    EXPECT_EQ(memcmp(&configured[0], &writer_->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(memcmp(&configured[1], &reader_->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(announced[0].first, "T") << "announced from the record, names included";
    EXPECT_EQ(announced[1].first, "T");
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(configured.size(), 2u) << "an endpoint enabled already is not announced again";
    const MIGRtpsGuid writerGuid = writer_->guid;
    const MIGRtpsGuid readerGuid = reader_->guid;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_), 1)
        << logtest::allLogged();
    writer_ = nullptr;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader_, worker_), 1)
        << logtest::allLogged();
    reader_ = nullptr;
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(memcmp(&deleted[0].first, &writerGuid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(deleted[0].second, 1) << "the writer's announcement was protected";
    EXPECT_EQ(memcmp(&deleted[1].first, &readerGuid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(deleted[1].second, 0);
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

TEST_F(LocalEndpointPropertyTest, aWriterThatIsNotEnabledTakesTheChangeSilently)
{
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    PRESEndpointConfigListener config{};
    config.onAfterLocalEndpointPropertyChanged = onChanged;
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config, worker_), 1);
    PRESPsWriterProperty p = writerProperty_;
    p.parameter.common.deadlinePeriod = {9, 0};
    ASSERT_EQ(change(writer_, &p, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(writerRow()->settings.deadline.sec, 9);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(configured.empty());
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

TEST_F(LocalEndpointPropertyTest, emptiedUserDataGoesBackToItsPoolAndNewUserDataTakesAFreshBuffer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterProperty p = writerProperty_;
    p.parameter.common.userDataQosPolicy.length = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.maximum = sizeof(SOME_USER_DATA);
    p.parameter.common.userDataQosPolicy.buffer = SOME_USER_DATA;
    ASSERT_EQ(change(writer_, &p, nullptr), 1) << logtest::allLogged();
    const PRESSequenceOctet &stored = writerRow()->settings.userDataQosPolicy;
    ASSERT_NE(stored.buffer, nullptr);
    EXPECT_EQ(stored.length, sizeof(SOME_USER_DATA));
    EXPECT_EQ(memcmp(stored.buffer, SOME_USER_DATA, sizeof(SOME_USER_DATA)), 0);
    p.parameter.common.userDataQosPolicy = {};
    ASSERT_EQ(change(writer_, &p, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(writerRow()->settings.userDataQosPolicy.buffer, nullptr) << "given back";
    EXPECT_EQ(writerRow()->settings.userDataQosPolicy.length, 0u);
}

TEST_F(LocalEndpointPropertyTest, anEnabledReaderTakesTheChangeAndAnnouncesIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const MIGRtpsGuid related = {5, 6, 7, 8};
    readerRow()->relatedWriterGuid = related;
    PRESPsReaderProperty p = readerProperty_;
    p.parameter.common.deadlinePeriod = {3, 0};
    ASSERT_EQ(change(reader_, &p, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(readerRow()->settings.deadline.sec, 3);
    EXPECT_EQ(memcmp(&readerRow()->relatedWriterGuid, &related, sizeof(related)), 0);
    EXPECT_EQ(setPropertyEvents().size(), 1u);
}

TEST_F(LocalEndpointPropertyTest, anUnknownKindOrADestroyedEndpointIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriter bogus = *writer_;
    bogus.guid.objectId = (bogus.guid.objectId & ~0xFFu) | 0x05;
    logtest::clearCaptured();
    EXPECT_EQ(change(&bogus, &writerProperty_, nullptr), 0);
    EXPECT_TRUE(logtest::logged("!precondition")) << logtest::allLogged();
}

/* ---- What an enabled endpoint built from the old values ----------------------------------------- */

/* A function pointer as another function pointer type (the plug-in's
 * slots are stored as one generic type). */
template <typename To, typename From>
To functionAs(From f)
{
    static_assert(sizeof(To) == sizeof(From), "function pointers");
    To t;
    memcpy(&t, &f, sizeof(t));
    return t;
}

/* Records what the service hands the protocol writer and reader services
 * and the history plug-in's keep durations, forwarding each call. */
struct ProtocolCalls {
    static inline COMMENDWriterServiceSetWriterPropertyFnc srWriter = nullptr;
    static inline COMMENDWriterServiceSetWriterPropertyFnc beWriter = nullptr;
    static inline COMMENDReaderServiceSetReaderPropertyFnc srReader = nullptr;
    static inline COMMENDReaderServiceSetReaderPropertyFnc beReader = nullptr;
    static inline std::vector<COMMENDSrWriterServiceWriterProperty> srWriterCalls;
    static inline std::vector<COMMENDSrWriterServiceWriterProperty> beWriterCalls;
    static inline std::vector<COMMENDSrReaderServiceReaderProperty> srReaderCalls;
    static inline std::vector<COMMENDBeReaderServiceReaderProperty> beReaderCalls;
    static inline ZEPH_WriterHistory_PluginOperation keep = nullptr;
    static inline std::vector<std::pair<ORXNtpTime, ORXNtpTime>> keepCalls;

    static void install(PRESPsService *service, PRESWriterHistoryDriver *driver)
    {
        srWriterCalls.clear();
        beWriterCalls.clear();
        srReaderCalls.clear();
        beReaderCalls.clear();
        keepCalls.clear();
        PRESPsServiceCore &core = service->core;
        srWriter = core.reliableWriterService->setWriterProperty;
        beWriter = core.bestEffortWriterService->setWriterProperty;
        srReader = core.reliableReaderService->setReaderProperty;
        beReader = core.bestEffortReaderService->setReaderProperty;
        core.reliableWriterService->setWriterProperty = [](COMMENDWriterService *s, const VRAKWeakReference *wr,
                                                           const void *p, VRAKWorker *w) -> int32_t {
            srWriterCalls.push_back(*static_cast<const COMMENDSrWriterServiceWriterProperty *>(p));
            return srWriter(s, wr, p, w);
        };
        core.bestEffortWriterService->setWriterProperty = [](COMMENDWriterService *s, const VRAKWeakReference *wr,
                                                             const void *p, VRAKWorker *w) -> int32_t {
            beWriterCalls.push_back(*static_cast<const COMMENDSrWriterServiceWriterProperty *>(p));
            return beWriter(s, wr, p, w);
        };
        core.reliableReaderService->setReaderProperty = [](COMMENDReaderService *s, uint32_t id, const void *p,
                                                           VRAKWorker *w) -> int32_t {
            srReaderCalls.push_back(*static_cast<const COMMENDSrReaderServiceReaderProperty *>(p));
            return srReader(s, id, p, w);
        };
        core.bestEffortReaderService->setReaderProperty = [](COMMENDReaderService *s, uint32_t id, const void *p,
                                                             VRAKWorker *w) -> int32_t {
            beReaderCalls.push_back(*static_cast<const COMMENDBeReaderServiceReaderProperty *>(p));
            return beReader(s, id, p, w);
        };
        if (driver == nullptr) return;
        keep = driver->plugin->setSampleKeepDuration;
        driver->plugin->setSampleKeepDuration = functionAs<ZEPH_WriterHistory_PluginOperation>(
            +[](ZEPH_WriterHistory_Plugin *plugin, void *history, const ORXNtpTime *min,
                const ORXNtpTime *max) -> int32_t {
                keepCalls.emplace_back(*min, *max);
                return functionAs<PRESWriterHistoryDriverSetKeepDurationFunction>(keep)(plugin, history, min, max);
            });
    }
    static void uninstall(PRESPsService *service, PRESWriterHistoryDriver *driver)
    {
        PRESPsServiceCore &core = service->core;
        core.reliableWriterService->setWriterProperty = srWriter;
        core.bestEffortWriterService->setWriterProperty = beWriter;
        core.reliableReaderService->setReaderProperty = srReader;
        core.bestEffortReaderService->setReaderProperty = beReader;
        if (driver != nullptr) driver->plugin->setSampleKeepDuration = keep;
    }
};

bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

TEST_F(LocalEndpointPropertyTest, anEnabledReliableWritersChangeReachesItsHistoryAndProtocolWriters)
{
    writerProperty_.parameter.common.reliabilityQosPolicy.kind = 2;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(writerRow()->reliabilityKind, 2);
    PRESWriterHistoryDriver *driver = writerRow()->writerHistoryDriver;
    ASSERT_NE(driver, nullptr);
    ProtocolCalls::install(service_, driver);
    PRESPsWriterProperty p = writerProperty_;
    p.parameter.common.deadlinePeriod = {5, 0};
    p.parameter.lifespan = {7, 0};
    p.writerProtocol.minSampleKeepDuration = {0, 0x10000000};
    p.writerProtocol.maxSampleKeepDuration = {2, 0};
    p.writerProtocol.heartbeatPeriod = {1, 0};
    p.writerProtocol.fastHeartbeatPeriod = {0, 0x80000000};
    const int32_t ok = change(writer_, &p, nullptr);
    ProtocolCalls::uninstall(service_, driver);
    ASSERT_EQ(ok, 1) << logtest::allLogged();
    EXPECT_TRUE(sameTime(driver->property.lifespan, {7, 0}));
    EXPECT_TRUE(sameTime(driver->property.deadlinePeriod, {5, 0})) << "the deadline reaches the history";
    ASSERT_EQ(ProtocolCalls::keepCalls.size(), 1u);
    EXPECT_TRUE(sameTime(ProtocolCalls::keepCalls[0].first, {0, 0x10000000}));
    EXPECT_TRUE(sameTime(ProtocolCalls::keepCalls[0].second, {2, 0}));
    ASSERT_EQ(ProtocolCalls::srWriterCalls.size(), static_cast<size_t>(writerRow()->commendWriterRefCount));
    const COMMENDSrWriterServiceWriterProperty &sr = ProtocolCalls::srWriterCalls[0];
    EXPECT_TRUE(sameTime(sr.heartbeatPeriod, {1, 0}));
    EXPECT_TRUE(sameTime(sr.fastHeartbeatPeriod, {0, 0x80000000}));
    EXPECT_TRUE(sameTime(sr.minSampleKeepDuration, {0, 0x10000000}));
    EXPECT_TRUE(sameTime(sr.maxSampleKeepDuration, {2, 0}));
    EXPECT_EQ(sr.suppressAppAck, 0);
    EXPECT_EQ(sr.useFastHeartbeat, writerRow()->fastHeartbeat);
    EXPECT_EQ(ProtocolCalls::beWriterCalls.size(), writerRow()->bestEffortServiceBypass ? 0u : 1u);
    /* The same property again: no new keep durations for the history, the
     * protocol writers are told again. */
    ProtocolCalls::install(service_, driver);
    const int32_t again = change(writer_, &p, nullptr);
    ProtocolCalls::uninstall(service_, driver);
    ASSERT_EQ(again, 1) << logtest::allLogged();
    EXPECT_TRUE(ProtocolCalls::keepCalls.empty());
    EXPECT_EQ(ProtocolCalls::srWriterCalls.size(), static_cast<size_t>(writerRow()->commendWriterRefCount));
}

TEST_F(LocalEndpointPropertyTest, aSuppressAppAckPropertyThatIsNotABooleanFailsTheProtocolUpdate)
{
    writerProperty_.parameter.common.reliabilityQosPolicy.kind = 2;
    ASSERT_NO_FATAL_FAILURE(start());
    PRESProperty item = {const_cast<char *>("dds.data_writer.suppress_appack"), const_cast<char *>("maybe"), 0};
    PRESPsWriterProperty p = writerProperty_;
    p.parameter.common.propertyQosPolicy.value.maximum = 1;
    p.parameter.common.propertyQosPolicy.value.length = 1;
    p.parameter.common.propertyQosPolicy.value.items = &item;
    logtest::clearCaptured();
    EXPECT_EQ(change(writer_, &p, nullptr), 0);
    EXPECT_TRUE(logtest::logged("does not have a boolean value")) << logtest::allLogged();
    EXPECT_TRUE(setPropertyEvents().empty()) << "a failed change is not announced";
    item.value = const_cast<char *>("true");
    ProtocolCalls::install(service_, nullptr);
    const int32_t ok = change(writer_, &p, nullptr);
    ProtocolCalls::uninstall(service_, nullptr);
    ASSERT_EQ(ok, 1) << logtest::allLogged();
    ASSERT_FALSE(ProtocolCalls::srWriterCalls.empty());
    EXPECT_EQ(ProtocolCalls::srWriterCalls[0].suppressAppAck, 1);
}

TEST_F(LocalEndpointPropertyTest, aWatermarkCrossingCausedByTheChangeIsCountedOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    /* The status events are kept, not run: nothing else touches the row. */
    static int posted = 0;
    posted = 0;
    ORXEventGenerator keep{};
    keep.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                        const ORXEventCookie *, int32_t length, const ORXEventActivityInfo *) -> int32_t {
        EXPECT_EQ(length, static_cast<int32_t>(sizeof(VRAKWeakReference))) << "a pending one is updated";
        ++posted;
        return 1;
    };
    ORXEventGenerator *generator = service_->eventGenerator;
    service_->eventGenerator = &keep;
    PRESPsServiceWriterRW *rw = writerRow();
    const PRESReliableQueueStatus before = rw->reliableQueueStatus;
    ASSERT_EQ(PRESPsService_postWatermarkChange(service_, rw, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK,
                                                "SET PROPERTY", "test", worker_),
              1);
    EXPECT_EQ(rw->reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count,
              before.high_watermark_reliable_writer_cache_count.total_count + 1);
    EXPECT_EQ(rw->reliableQueueStatus.low_watermark_reliable_writer_cache_count.total_count,
              before.low_watermark_reliable_writer_cache_count.total_count);
    EXPECT_EQ(rw->reliableQueueStatus.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK);
    EXPECT_EQ(rw->watermarkState, PRES_PS_WRITER_WATERMARK_HIGH);
    ASSERT_EQ(PRESPsService_postWatermarkChange(service_, rw, 0, "SET PROPERTY", "test", worker_), 1)
        << "no crossing: nothing";
    EXPECT_EQ(rw->reliableQueueStatus.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK);
    ASSERT_EQ(PRESPsService_postWatermarkChange(service_, rw, PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK,
                                                "SET PROPERTY", "test", worker_),
              1);
    EXPECT_EQ(rw->reliableQueueStatus.low_watermark_reliable_writer_cache_count.total_count,
              before.low_watermark_reliable_writer_cache_count.total_count + 1);
    EXPECT_EQ(rw->watermarkState, PRES_PS_WRITER_WATERMARK_LOW);
    EXPECT_EQ(posted, 2);
    service_->eventGenerator = generator;
}

TEST_F(LocalEndpointPropertyTest, anEnabledReadersChangeReachesItsQueueAndProtocolReaderAndAdvancesItsEpoch)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsServiceReaderRW *rw = readerRow();
    ASSERT_NE(rw->readerQueue, nullptr);
    const int64_t epoch = rw->settings.propertyChangeEpoch;
    PRESPsReaderProperty p = readerProperty_;
    p.parameter.minimumSeparation = {0, 0x40000000};
    p.readerDataLifecycle.autopurgeDisposedSamplesDelay = {9, 0};
    ProtocolCalls::install(service_, nullptr);
    int32_t ok = change(reader_, &p, nullptr);
    ProtocolCalls::uninstall(service_, nullptr);
    ASSERT_EQ(ok, 1) << logtest::allLogged();
    EXPECT_TRUE(sameTime(rw->readerQueue->childProperty.minimumSeparation, {0, 0x40000000}));
    EXPECT_TRUE(sameTime(rw->readerQueue->childProperty.readerDataLifecycle.autopurgeDisposedSamplesDelay, {9, 0}));
    const bool reliable = rw->reliabilityKind == 2;
    EXPECT_EQ(ProtocolCalls::srReaderCalls.size(), reliable ? 1u : 0u);
    EXPECT_EQ(ProtocolCalls::beReaderCalls.size(), rw->bestEffortReaderRef.manager != nullptr ? 1u : 0u);
    EXPECT_EQ(ProtocolCalls::srReaderCalls.size() + ProtocolCalls::beReaderCalls.size(), 1u);
    EXPECT_EQ(rw->settings.propertyChangeEpoch, epoch + 1) << "one step per notified change";
    ok = change(reader_, &p, nullptr, 0);
    ASSERT_EQ(ok, 1) << logtest::allLogged();
    EXPECT_EQ(rw->settings.propertyChangeEpoch, epoch + 1) << "without notify the epoch stays";
}

TEST_F(LocalEndpointPropertyTest, aFailingProtocolReaderFailsTheChangeUnannounced)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsServiceCore &core = service_->core;
    const bool reliable = readerRow()->reliabilityKind == 2;
    COMMENDReaderService *s = reliable ? core.reliableReaderService : core.bestEffortReaderService;
    const COMMENDReaderServiceSetReaderPropertyFnc original = s->setReaderProperty;
    s->setReaderProperty = [](COMMENDReaderService *, uint32_t, const void *, VRAKWorker *) -> int32_t { return 0; };
    const int64_t epoch = readerRow()->settings.propertyChangeEpoch;
    logtest::clearCaptured();
    const int32_t ok = change(reader_, &readerProperty_, nullptr);
    s->setReaderProperty = original;
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(logtest::logged(reliable ? "srr->modifyReader" : "ber->modifyReader")) << logtest::allLogged();
    EXPECT_EQ(readerRow()->settings.propertyChangeEpoch, epoch);
    EXPECT_TRUE(setPropertyEvents().empty());
}

} // namespace

} // namespace ps_local_endpoint_property_test
