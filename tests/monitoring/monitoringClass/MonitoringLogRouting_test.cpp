/* zephc routes the log through the advanced logger for monitoring: with no
 * router installed by the program, a monitored participant brings one up,
 * so a warning logged through the core's log call reaches a typed Logging
 * reader on the monitoring domain, while the output hook in place before
 * still receives the line exactly as the core composed it; the last
 * monitored participant takes the router down again, and a program that
 * installed the router itself keeps it. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "advlog/logger/Logger.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/monitoringClass/MonitoringClass.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/loggerWorkers/LoggerWorkers.h"
#include "zephc/MonitoringStart.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcLogger.h"

namespace monitoringlogroutingtest {
namespace {

using namespace std::chrono_literals;

class MonitoringLogRoutingTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        ORX_Monitoring_setEntryPointI(ORX_Monitoring_initialize);
    }
    void TearDown() override
    {
        ORX_Monitoring_setEntryPointI(nullptr);
        logtest::LogFixture::TearDown();
    }
};

zephc::ParticipantOptions options(int32_t domain)
{
    zephc::ParticipantOptions o;
    o.domainId = domain;
    o.initialPeers = {"127.0.0.1"};
    o.multicastAddress.clear();
    return o;
}

/* One call site, so that the core composes the same line each time. */
void logWarning(const std::string &text)
{
    ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_PRES, __FILE__,
                                      __LINE__, "routingtest", "%s\n", text.c_str());
}

/* The captured line holding fragment, or "". */
std::string capturedLine(const std::string &fragment)
{
    for (const std::string &line : logtest::loggedLines()) {
        if (line.find(fragment) != std::string::npos) return line;
    }
    return "";
}

/* A collecting service's typed Logging reader on the monitoring domain. */
struct LoggingSubscriber {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Reader *reader = nullptr;

    bool start(int32_t domain)
    {
        zephc::ParticipantOptions o = options(domain);
        o.serviceKind = zephc::SERVICE_KIND_COLLECTING;
        participant = zephc::Participant::create(o);
        if (participant == nullptr ||
            DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                            DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        zephc::Topic *t = participant->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
        if (t == nullptr) return false;
        zephc::EndpointQos qos;
        qos.reliability = zephc::Reliability::Reliable;
        qos.history = zephc::HistoryKind::KeepAll;
        reader = participant->createReader(t, qos);
        return reader != nullptr;
    }

    /* The messages of the samples taken that hold fragment. */
    std::vector<std::string> take(const std::string &fragment)
    {
        std::vector<std::string> found;
        DDS_Monitoring_LoggingDataReader *typed = DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(reader));
        DDS_Monitoring_LoggingSeq seq{};
        DDS_SampleInfoSeq infos{};
        if (typed == nullptr ||
            DDS_Monitoring_LoggingDataReader_take(typed, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return found;
        }
        for (int32_t i = 0; i < DDS_Monitoring_LoggingSeq_get_length(&seq); ++i) {
            DDS_Monitoring_Logging *s = DDS_Monitoring_LoggingSeq_get_reference(&seq, i);
            for (int32_t j = 0; s->update != nullptr && j < DDS_Monitoring_LogReferenceSeq_get_length(s->update); ++j) {
                const DDS_Monitoring_LoggingMessage *m = *DDS_Monitoring_LogReferenceSeq_get_reference(s->update, j);
                if (m->message != nullptr && strstr(m->message, fragment.c_str()) != nullptr) {
                    found.push_back(m->message);
                }
            }
        }
        DDS_Monitoring_LoggingDataReader_return_loan(typed, &seq, &infos);
        return found;
    }
};

/* One round: a monitored participant, a warning as a Logging sample and
 * as the line the hook received before, then the router gone. */
void monitoredRound(int round)
{
    const std::string text = "routed warning of round " + std::to_string(round);
    logWarning(text + " unrouted");
    const std::string before = capturedLine(text + " unrouted");
    ASSERT_NE(before, "");
    logtest::clearCaptured();

    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = testsupport::claimedDomain(1);
    zephc::ParticipantOptions monitored = options(testsupport::claimedDomain());
    monitored.monitoring = &property;
    auto application = zephc::Participant::create(monitored);
    ASSERT_NE(application, nullptr) << logtest::allLogged();
    EXPECT_EQ(ZEPH_Config_Logger_is_initialized(), 1);
    auto *c = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->logging, nullptr) << "the class made its logging capture";

    LoggingSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(property.domain_id)) << logtest::allLogged();
    ASSERT_TRUE(subscriber.reader->waitForMatch(1, 60s)) << logtest::allLogged();
    /* Logged until one arrives: a line written before the match is lost to
     * the volatile reader. */
    std::vector<std::string> received;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            logWarning(text);
            std::vector<std::string> got = subscriber.take(text);
            received.insert(received.end(), got.begin(), got.end());
            return !received.empty();
        },
        60s));
    ASSERT_FALSE(received.empty());
    /* The line the earlier hook received: the core's, nothing added. */
    std::string expected = before;
    expected.replace(expected.find(text + " unrouted"), text.size() + 9, text);
    EXPECT_EQ(capturedLine(text), expected);
    EXPECT_NE(received[0].find(text), std::string::npos);

    subscriber.participant.reset();
    application.reset();
    EXPECT_EQ(ORX_MonitoringGlobals_get_instance()->monitoringClass, nullptr);
    EXPECT_EQ(ZEPH_Config_Logger_is_initialized(), 0);
    EXPECT_EQ(__atomic_load_n(&ORXLog_onMessage, __ATOMIC_ACQUIRE), logtest::captureHook)
        << "the hook in place before is back";
    ORX_MonitoringProperty_t_finalize_ex(&property);
}

TEST_F(MonitoringLogRoutingTest, MonitoredParticipantRoutesTheLogUntilItGoes)
{
    ASSERT_EQ(ZEPH_Config_Logger_is_initialized(), 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        monitoredRound(round);
    }
}

TEST_F(MonitoringLogRoutingTest, ProgramThatRoutesTheLogItselfKeepsItsRouter)
{
    zeph::zephc::detail::LoggerWorkers own = {nullptr, -1, {0}, {0}};
    ASSERT_TRUE(zeph::zephc::detail::LoggerWorkers_start(&own, "own", nullptr));
    ASSERT_TRUE(ADVLOGLogger_install());
    ORX_MonitoringProperty_t property;
    ORX_MonitoringProperty_t_initialize(&property);
    property.domain_id = testsupport::claimedDomain(1);
    zephc::ParticipantOptions monitored = options(testsupport::claimedDomain());
    monitored.monitoring = &property;
    const uint32_t mask = ADVLOGLogger_getPrintMaskByLogLevel(ORX_LOG_INDEX_WARNING, nullptr, 0);
    auto application = zephc::Participant::create(monitored);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(ADVLOGLogger_getPrintMaskByLogLevel(ORX_LOG_INDEX_WARNING, nullptr, 0), mask) << "its masks untouched";
    EXPECT_EQ(ADVLOGLogger_getDevice(ADVLOG_LOGGER_DEVICE_SLOT_STDIO), nullptr) << "no device of zephc's";
    application.reset();
    EXPECT_EQ(ZEPH_Config_Logger_is_initialized(), 1) << "its router stays";
    ADVLOGLogger_uninstall();
    zeph::zephc::detail::LoggerWorkers_stop(&own, false);
    ORX_MonitoringProperty_t_finalize_ex(&property);
}

} // namespace
} // namespace monitoringlogroutingtest
