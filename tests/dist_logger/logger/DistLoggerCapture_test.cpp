/* The logger's traffic as tshark reads it: two participants of this
 * process that talk over UDPv4 alone (so every packet crosses loopback),
 * the logger on one, a tool with readers of the log and State topics (of
 * XCDR and XCDR2) and a command-request writer of XCDR on the other. */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "zephc/DdsConfigLogger.h"

namespace dlcapture {
namespace {

using namespace std::chrono_literals;

/* The tool's side: the types registered, topics, and its endpoints. */
struct Tool {
    // Owns the endpoints that the raw pointers below refer to: they are never deleted here, and
    // once this is reset they must not be used.
    std::unique_ptr<zephc::Participant> participant;
    zephc::Reader *log = nullptr;
    zephc::Reader *state = nullptr;
    zephc::Writer *commands = nullptr;

    // Answers false at the first step that fails and leaves the members set so far in place; the
    // test then stops at its assertion.
    bool start(int32_t domain)
    {
        participant = zephc::Participant::create(dllogtest::udpOnly(domain));
        if (participant == nullptr) return false;
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
        // Registration comes before the topics, because createTopic below refers to each type by
        // the name registered here.
        if (ORX_DL_LogMessageTypeSupport_register_type(p, ORX_DL_LOG_MESSAGE_TYPE_NAME) != DDS_RETCODE_OK ||
            ORX_DL_ADMIN_StateTypeSupport_register_type(p, ORX_DL_ADMIN_STATE_TYPE_NAME) != DDS_RETCODE_OK ||
            ORX_DL_ADMIN_CommandRequestTypeSupport_register_type(p, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME) !=
                DDS_RETCODE_OK) {
            return false;
        }
        // Shared by both readers. TransientLocal also asks for samples written before the match,
        // which matters for the state reader: the test never waits for its match, and a state may
        // have been published before the tool existed.
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.durability = zephc::Durability::TransientLocal;
        /* The logger's writers write XCDR2. */
        qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        log = participant->createReader(participant->createTopic(ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME),
                                        qos);
        state = participant->createReader(
            participant->createTopic(ORX_DL_STATE_TOPIC_NAME, ORX_DL_ADMIN_STATE_TYPE_NAME), qos);
        // Only the history is set. The data representation stays at its default, which
        // checkCapture expects on the wire as encapsulation 0x0003.
        zephc::EndpointQos xcdr1;
        xcdr1.history = zephc::HistoryKind::KeepAll;
        commands = participant->createWriter(
            participant->createTopic(ORX_DL_COMMAND_REQUEST_TOPIC_NAME, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME), xcdr1);
        // The results of createReader and createWriter are checked only here, all three together.
        return log != nullptr && state != nullptr && commands != nullptr;
    }
};

// Expects a capture that has been stopped. Its checks are all EXPECTs, so one mismatch does not
// hide the later ones.
void checkCapture(const std::string &capture)
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture, &detail), 0u) << detail;
    // The tool has no endpoint on the command response topic, so that announcement has to come
    // from the logger's side.
    const std::pair<const char *, const char *> announced[] = {
        {ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME},
        {ORX_DL_STATE_TOPIC_NAME, ORX_DL_ADMIN_STATE_TYPE_NAME},
        {ORX_DL_COMMAND_REQUEST_TOPIC_NAME, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME},
        {ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, ORX_DL_ADMIN_COMMAND_RESPONSE_TYPE_NAME},
    };
    for (const auto &[topic, type] : announced) {
        SCOPED_TRACE(topic);
        // Topic and type name must occur in the same packet; on failure the packets that carry any
        // topic name are printed.
        EXPECT_GT(pcaptest::packetsMatching(capture, std::string("rtps.param.topicName == \"") + topic +
                                                         "\" && rtps.param.typeName == \"" + type + "\""),
                  0u)
            << pcaptest::packetsShown(capture, "rtps.param.topicName");
    }
    /* User DATA (keyed writers, entity kind 0x02): the logger's in PL_CDR2
     * (little endian 0x000b), and none in PL_CDR; the tool's command
     * requests (keyless, 0x03) in PL_CDR (0x0003), which the logger's
     * reader takes too. */
    EXPECT_GT(pcaptest::packetsMatching(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x02 && "
                                                 "rtps.param.serialize.encap_kind == 0x000b"),
              0u)
        << pcaptest::packetsShown(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x02");
    // A count of zero would also come from a capture without user data; the check before this one
    // rules that out.
    EXPECT_EQ(pcaptest::packetsMatching(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x02 && "
                                                 "rtps.param.serialize.encap_kind == 0x0003"),
              0u);
    // The test writes a single command request, so one matching packet is enough.
    EXPECT_GT(pcaptest::packetsMatching(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x03 && "
                                                 "rtps.param.serialize.encap_kind == 0x0003"),
              0u)
        << pcaptest::packetsShown(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x03");
}

class DistLoggerCapture : public logtest::LogFixture {};

TEST_F(DistLoggerCapture, TopicsTypesAndEncapsulationsOnTheWire)
{
    /* Silent before any thread runs, so the logger's silencing changes no
     * core mask that running threads read. */
    (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
    const int32_t domain = testsupport::claimedDomain();
    // The RTPS port mapping gives each domain 250 ports from 7400 on: domain 3 has 8150 to 8399,
    // the range captured below.
    const int32_t base = 7400 + 250 * domain;
    pcaptest::LiveCapture capture;
    // Started before either participant exists, so that the discovery announcements are captured
    // too. A failed start is only remembered, and the exchange below still runs.
    const bool capturing =
        capture.start("lo", "udp portrange " + std::to_string(base) + "-" + std::to_string(base + 249));
    std::unique_ptr<zephc::Participant> mine = zephc::Participant::create(dllogtest::udpOnly(domain));
    ASSERT_NE(mine, nullptr);
    ORX_DL_DistLogger *dl = nullptr;
    ASSERT_NO_FATAL_FAILURE(dllogtest::startAdministeredLogger(DDS_DomainParticipant_of(mine.get()), &dl));
    ASSERT_NE(dl, nullptr);
    Tool tool;
    ASSERT_TRUE(tool.start(domain)) << logtest::allLogged();
    ASSERT_TRUE(tool.log->waitForMatch(1, 60s));
    // The command writer asks for no durability, so the request must not be written before the
    // logger's reader has matched.
    ASSERT_TRUE(tool.commands->waitForMatch(1, 60s));
    ORX_DL_DistLogger_info(dl, "on the wire");
    int32_t logs = 0;
    int32_t states = 0;
    // Log and state samples may arrive in different polls. Each take removes what it returns,
    // hence the running sums.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        logs += tool.log->take([](const zephc::SampleInfo &, const void *) {});
        states += tool.state->take([](const zephc::SampleInfo &, const void *) {});
        return logs > 0 && states > 0;
    }));
    dltest::CommandRequest q;
    q->targetHostAndAppId = {dl->entities->hostId, dl->entities->appId};
    q->command._d = ORX_DL_SET_LOG_LEVEL;
    // Differs from the default filter level of 600, so the poll below can tell that the request
    // took effect.
    q->command._u.filterLevel = 500;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tool.commands->write(q.get()));
    const bool applied = testsupport::pollUntil([&] { return zeph::dist_logger::detail::filterLevelOf(dl) == 500; });
    (void)testing::internal::GetCapturedStdout();
    EXPECT_TRUE(applied) << "an XCDR command request reached the logger";
    // The logger runs on the participant held by mine, so it is finalized before that one is
    // reset.
    tool.participant.reset();
    EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
    mine.reset();
    // Skipped only here, so the exchange and the finalization are tested even where nothing can be
    // captured.
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    checkCapture(capture.file);
}

} // namespace
} // namespace dlcapture
