/* The logging capture across two processes: the peer's log lines leave
 * through its capture's Logging writer, discovery matches it with this
 * process's typed Logging reader, and the lines arrive in order with the
 * peer's root GUID. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/logging/LoggingTestSupport.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace loggingtwoprocesses_test {

using namespace std::chrono_literals;

// Runs the capture and the typed reader in separate processes that meet through UDPv4 discovery on
// loopback. The test creates its reader, then spawns a peer process that runs
// LoggingPeer.CaptureWriter on the same domain. The peer waits for a match, logs kLines lines,
// answers "logged" and stays alive until the order pipe releases it. Meanwhile the test polls its
// reader, then closes the pipes and checks the peer's exit status before the received text. Both
// sides build their options, topic and QoS with the same helpers, so the endpoints stay
// compatible.
constexpr int kLines = 5;

static zephc::ParticipantOptions discoveryOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* A participant with the Logging topic registered. */
static zephc::Topic *loggingTopic(zephc::Participant &p)
{
    // The type must be registered under this name before createTopic refers to it; a failure gives
    // null, which both callers check.
    if (DDS_Monitoring_LoggingTypeSupport_register_type(DDS_DomainParticipant_of(&p),
                                                        DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK) {
        return nullptr;
    }
    return p.createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
}

static zephc::EndpointQos keepAll()
{
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

/* The logging process: its capture writes through its participant's
 * Logging writer once the reader of the test has matched; it ends on the
 * test's order. */
class LoggingPeer : public loggingtest::CaptureFixture {};

TEST_F(LoggingPeer, CaptureWriter)
{
    // In an ordinary run this test has no parent to answer, so it acts only when spawned in this
    // role.
    if (!peerprocess::playsRole("captureWriter")) GTEST_SKIP() << "a peer of LinesReachAnotherProcess";
    const int answer = peerprocess::answerFd();
    std::unique_ptr<zephc::Participant> participant =
        zephc::Participant::create(discoveryOptions(peerprocess::peerDomain()));
    zephc::Topic *topic = participant != nullptr ? loggingTopic(*participant) : nullptr;
    zephc::Writer *writer = topic != nullptr ? participant->createWriter(topic, keepAll()) : nullptr;
    // A failed participant, topic or writer falls through as null to this one exit; codes 4 and 5
    // tell a setup failure from a match timeout in the parent's waitFor check.
    if (writer == nullptr || start(DDS_DataWriter_of(writer)) == nullptr) _exit(4);
    if (!writer->waitForMatch(1, 60s)) _exit(5);
    for (int i = 0; i < kLines; ++i) {
        logLine(ORX_LOG_BIT_ERROR, ORX_LOG_MODULE_PRES, "peer line " + std::to_string(i));
    }
    peerprocess::answerLine(answer, "logged");
    // "logged" only says the lines were handed to the log, so the participant has to outlive it
    // while the reader is still taking samples.
    peerprocess::awaitOrder(peerprocess::orderFd());
    // _exit below skips TearDown, so the capture and then the participant it writes through are
    // released by hand.
    EXPECT_EQ(ORX_MonitoringLogging_delete(capture_), 1);
    capture_ = nullptr;
    participant.reset();
    _exit(0);
}

using LoggingTwoProcesses = logtest::LogFixture;

TEST_F(LoggingTwoProcesses, LinesReachAnotherProcess)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    std::unique_ptr<zephc::Participant> participant = zephc::Participant::create(discoveryOptions(domain));
    ASSERT_NE(participant, nullptr);
    zephc::Topic *topic = loggingTopic(*participant);
    ASSERT_NE(topic, nullptr);
    // The reader exists before the peer is spawned, as the peer logs nothing until its writer has
    // matched one.
    zephc::Reader *reader = participant->createReader(topic, keepAll());
    ASSERT_NE(reader, nullptr);
    int answer = -1;
    int order = -1;
    const pid_t peer = peerprocess::spawnPeer("LoggingPeer.CaptureWriter", "captureWriter", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    // The 120s limit is longer than the peer's own 60s wait for a match, so a peer that times out
    // there ends first.
    EXPECT_EQ(peerprocess::readLine(answer, 120s), "logged");
    DDS_Monitoring_LoggingDataReader *typed = DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(reader));
    ASSERT_NE(typed, nullptr);
    std::vector<std::string> got;
    // EXPECT rather than ASSERT: after a timeout the pipes must still be closed and the peer
    // waited for.
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            DDS_Monitoring_LoggingSeq seq{};
            DDS_SampleInfoSeq infos{};
            if (DDS_Monitoring_LoggingDataReader_take(typed, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                      DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
                return false;
            }
            for (int32_t i = 0; i < DDS_Monitoring_LoggingSeq_get_length(&seq); ++i) {
                DDS_Monitoring_Logging *s = DDS_Monitoring_LoggingSeq_get_reference(&seq, i);
                EXPECT_EQ(memcmp(s->info.root_resource_guid, loggingtest::kRootGuid, 16), 0);
                for (int32_t j = 0; s->update != nullptr && j < DDS_Monitoring_LogReferenceSeq_get_length(s->update);
                     ++j) {
                    const loggingtest::WrittenMessage m =
                        loggingtest::textOf(*DDS_Monitoring_LogReferenceSeq_get_reference(s->update, j));
                    if (m.message.find("peer line ") != std::string::npos) got.push_back(m.message);
                }
            }
            DDS_Monitoring_LoggingDataReader_return_loan(typed, &seq, &infos);
            return got.size() >= (size_t)kLines;
        },
        60s));
    // Nothing is written to the order pipe; closing it comes before waitFor because the peer sits
    // in awaitOrder until then.
    close(order);
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    ASSERT_EQ(got.size(), (size_t)kLines);
    for (int i = 0; i < kLines; ++i) {
        EXPECT_NE(got[i].find("peer line " + std::to_string(i)), std::string::npos) << got[i];
    }
    participant.reset();
}

} // namespace loggingtwoprocesses_test
