/* The distributed logger and Eclipse Cyclone DDS peers in other
 * processes, over UDPv4 on loopback in a domain of the test's own.
 *
 * The peer's subscriber (support/CycloneSubscriber.c, its types built by
 * idlc from IDL printed from our TypeCodes) reads the logger's LogMessage
 * and State topics in XCDR2 and prints each sample as its own serializer
 * writes it again; a reader of ours on the logger's participant takes the
 * same samples, and the two agree member by member (and with what was
 * logged: bounds 512 and 4096 included).
 *
 * The peer's commander (dataModel/CycloneCommandPeer.c) publishes command
 * requests in PL_CDR2 on the request topic; an unfiltered reader of ours
 * decodes each to the members the commander was given (and our encoding of
 * it is the commander's, byte for byte), and the logger
 * obeys the ones addressed to it, answers them, and never sees the one
 * addressed to another application.
 *
 * tshark reads both exchanges: the topics announced with our type names by
 * both vendors, the DATA in PL_CDR2, nothing malformed.
 *
 * This process reads and writes collections of non-primitive elements with
 * their length header (the XTypes 1.3 form the peer uses: the State's five
 * pairs, a request's pair list): the compliance mask bit 0x1 is set before
 * the types' programs are first made. Skipped where Cyclone DDS is absent. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"
#include "zephc/DdsConfigLogger.h"

#ifndef ZEPH_DL_CYCLONE_SUBSCRIBER
#define ZEPH_DL_CYCLONE_SUBSCRIBER ""
#endif
#ifndef ZEPH_DL_CYCLONE_COMMANDER
#define ZEPH_DL_CYCLONE_COMMANDER ""
#endif

namespace dlcyclone {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kXTypesForm = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;
constexpr const char *PEER_URI =
    "CYCLONEDDS_URI=<General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>"
    "<AllowMulticast>false</AllowMulticast></General><Discovery><ParticipantIndex>auto</ParticipantIndex>"
    "<Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>";

/* The XCDR2 bodies a peer printed on lines that start with head, in
 * order, each behind the PL_CDR2_LE header. */
std::vector<std::vector<uint8_t>> peerBodies(const std::string &output, const std::string &head)
{
    std::vector<std::vector<uint8_t>> bodies;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0) continue;
        const std::string hex = line.substr(head.size());
        std::vector<uint8_t> body = {0x00, 0x0b, 0x00, 0x00}; /* PL_CDR2_LE, as the peer reads them */
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            body.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
        bodies.push_back(body);
    }
    return bodies;
}

void expectSameLog(const ORX_DL_LogMessage &a, const ORX_DL_LogMessage &b)
{
    EXPECT_EQ(a.hostAndAppId.rtps_host_id, b.hostAndAppId.rtps_host_id);
    EXPECT_EQ(a.hostAndAppId.rtps_app_id, b.hostAndAppId.rtps_app_id);
    EXPECT_EQ(a.level, b.level);
    EXPECT_STREQ(a.category, b.category);
    EXPECT_STREQ(a.message, b.message);
    EXPECT_EQ(a.messageId, b.messageId);
}

void expectSameState(const ORX_DL_ADMIN_State &a, const ORX_DL_ADMIN_State &b)
{
    EXPECT_EQ(a.hostAndAppId.rtps_host_id, b.hostAndAppId.rtps_host_id);
    EXPECT_EQ(a.hostAndAppId.rtps_app_id, b.hostAndAppId.rtps_app_id);
    EXPECT_EQ(a.administrationDomainId, b.administrationDomainId);
    EXPECT_EQ(a.state, b.state);
    EXPECT_STREQ(a.applicationKind, b.applicationKind);
    EXPECT_EQ(a.filterLevel, b.filterLevel);
    for (int i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
        EXPECT_EQ(a.orxLoggerVerbosities[i].category, b.orxLoggerVerbosities[i].category) << i;
        EXPECT_EQ(a.orxLoggerVerbosities[i].verbosity, b.orxLoggerVerbosities[i].verbosity) << i;
    }
    EXPECT_EQ(a.orxLoggerPrintFormat, b.orxLoggerPrintFormat);
}

constexpr const char *OUR_VENDOR = "0x01c5";
constexpr const char *PEER_VENDOR = "0x0110";

/* What tshark reads of an exchange with a peer: no malformed packet, the
 * topic announced with our type name by both vendors' discovery, and user
 * DATA in PL_CDR2 (0x000b) from the writing vendor's writer of that entity
 * kind (0x02 keyed, 0x03 without key). */
void expectCapture(const std::string &file, const char *topic, const char *type, const char *writingVendor,
                   int writerKind)
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(file, &detail), 0u) << detail;
    const std::string announced =
        std::string("rtps.param.topicName == \"") + topic + "\" && rtps.param.typeName == \"" + type + "\"";
    for (const char *vendor : {OUR_VENDOR, PEER_VENDOR}) {
        EXPECT_GT(pcaptest::packetsMatching(file, announced + " && rtps.vendorId == " + vendor), 0u)
            << vendor << "\n"
            << pcaptest::packetsShown(file, "rtps.param.topicName");
    }
    const std::string data = std::string("rtps.vendorId == ") + writingVendor +
                             " && rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == " + std::to_string(writerKind);
    EXPECT_GT(pcaptest::packetsMatching(file, data + " && rtps.param.serialize.encap_kind == 0x000b"), 0u)
        << pcaptest::packetsShown(file, data);
}

/* A capture of the test domain's ports on loopback. */
bool startCapture(pcaptest::LiveCapture *capture, int32_t domain)
{
    const int32_t base = 7400 + 250 * domain;
    return capture->start("lo", "udp portrange " + std::to_string(base) + "-" + std::to_string(base + 249));
}

/* A request as the commander takes it on its command line. */
struct PeerRequest {
    int32_t target[2];
    int32_t origin[2];
    int32_t invocation;
    int32_t kind;
    int32_t value;                          /* kinds 0 and 2 */
    std::vector<std::pair<int, int>> pairs; /* kind 1 */

    std::string argument() const
    {
        std::string a = std::to_string(target[0]) + "," + std::to_string(target[1]) + "," + std::to_string(origin[0]) +
                        "," + std::to_string(origin[1]) + "," + std::to_string(invocation) + "," +
                        std::to_string(kind) + ",";
        if (kind != ORX_DL_SET_ORX_LOGGER_LEVEL) return a + std::to_string(value);
        if (pairs.empty()) return a + "-";
        for (size_t i = 0; i < pairs.size(); ++i) {
            a += (i == 0 ? "" : "/") + std::to_string(pairs[i].first) + ":" + std::to_string(pairs[i].second);
        }
        return a;
    }
};

void expectRequest(ORX_DL_ADMIN_CommandRequest &q, const PeerRequest &r)
{
    EXPECT_EQ(q.targetHostAndAppId.rtps_host_id, r.target[0]);
    EXPECT_EQ(q.targetHostAndAppId.rtps_app_id, r.target[1]);
    EXPECT_EQ(q.originatorHostAndAppId.rtps_host_id, r.origin[0]);
    EXPECT_EQ(q.originatorHostAndAppId.rtps_app_id, r.origin[1]);
    EXPECT_EQ(q.command._d, r.kind);
    switch (r.kind) {
    case ORX_DL_SET_LOG_LEVEL: EXPECT_EQ(q.command._u.filterLevel, r.value); break;
    case ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT: EXPECT_EQ(q.command._u.printFormat, r.value); break;
    default: {
        ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq *seq = &q.command._u.categoryAndVerbosity;
        ASSERT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(seq), (int32_t)r.pairs.size());
        for (size_t i = 0; i < r.pairs.size(); ++i) {
            const ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity *p =
                ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(seq, (int32_t)i);
            EXPECT_EQ(p->category, r.pairs[i].first) << i;
            EXPECT_EQ(p->verbosity, r.pairs[i].second) << i;
        }
    }
    }
}

/* A reliable, keep-all reader of ours of XCDR and XCDR2 on a topic of the
 * logger's participant, copying what it takes. */
template <typename Held, typename Sample, int32_t (*Copy)(Sample *, const Sample *) noexcept>
struct Taken {
    zephc::Reader *reader = nullptr;
    std::vector<std::unique_ptr<Held>> samples;

    bool start(zephc::Participant &p, const char *topic, zephc::Durability durability)
    {
        zephc::EndpointQos qos;
        qos.reliability = zephc::Reliability::Reliable;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.durability = durability;
        qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        reader = p.createReader(p.lookupTopicDescription(topic).topic, qos);
        return reader != nullptr;
    }
    void takeAll()
    {
        reader->take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            auto held = std::make_unique<Held>();
            if (held->ok() && Copy(held->get(), static_cast<const Sample *>(data))) samples.push_back(std::move(held));
        });
    }
};

using TakenLogs = Taken<dltest::LogMessage, ORX_DL_LogMessage, ORX_DL_LogMessage_copy>;
using TakenStates = Taken<dltest::State, ORX_DL_ADMIN_State, ORX_DL_ADMIN_State_copy>;
using TakenRequests = Taken<dltest::CommandRequest, ORX_DL_ADMIN_CommandRequest, ORX_DL_ADMIN_CommandRequest_copy>;
using TakenResponses = Taken<dltest::CommandResponse, ORX_DL_ADMIN_CommandResponse, ORX_DL_ADMIN_CommandResponse_copy>;

class DistLoggerCyclone : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        if (strlen(ZEPH_DL_CYCLONE_SUBSCRIBER) == 0) GTEST_SKIP() << "Cyclone DDS is not installed: no peer programs";
        savedMask_ = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(kXTypesForm);
        (void)ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger_get_instance(), ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
        domain_ = testsupport::claimedDomain();
        participant_ = zephc::Participant::create(dllogtest::udpOnly(domain_));
        ASSERT_NE(participant_, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            dllogtest::startAdministeredLogger(DDS_DomainParticipant_of(participant_.get()), &logger_));
        ASSERT_NE(logger_, nullptr);
    }
    void TearDown() override
    {
        if (logger_ != nullptr) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(ORX_DL_DistLogger_finalizeInstance(), DDS_RETCODE_OK);
            (void)testing::internal::GetCapturedStdout();
        }
        participant_.reset();
        if (savedMask_ != 0) ORXXCdrInterpreter_setGlobalXtypeComplianceMask(savedMask_);
        logtest::LogFixture::TearDown();
    }

    bool spawnPeer(pcaptest::Child *peer, const char *program, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {program, std::to_string(domain_), "60"};
        argv.insert(argv.end(), args.begin(), args.end());
        return peer->spawn(argv, {PEER_URI});
    }

    int32_t domain_ = 0;
    uint32_t savedMask_ = 0;
    std::unique_ptr<zephc::Participant> participant_;
    ORX_DL_DistLogger *logger_ = nullptr;
};

TEST_F(DistLoggerCyclone, PeerReadsLogMessagesAndStateMemberForMember)
{
    pcaptest::LiveCapture capture;
    const bool capturing = startCapture(&capture, domain_);
    TakenLogs ours;
    TakenStates ourStates;
    ASSERT_TRUE(ours.start(*participant_, ORX_DL_LOG_TOPIC_NAME, zephc::Durability::TransientLocal));
    ASSERT_TRUE(ourStates.start(*participant_, ORX_DL_STATE_TOPIC_NAME, zephc::Durability::TransientLocal));
    pcaptest::Child peer;
    ASSERT_TRUE(spawnPeer(&peer, ZEPH_DL_CYCLONE_SUBSCRIBER,
                          {ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME, "ORX::DL::LogMessage", "3",
                           ORX_DL_STATE_TOPIC_NAME, ORX_DL_ADMIN_STATE_TYPE_NAME, "ORX::DL::ADMIN::State", "1"}));
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return peer.text().find("matched " ORX_DL_LOG_TOPIC_NAME "\n") != std::string::npos; }, 60s))
        << peer.text();

    /* Texts at their bounds, an empty category, three levels. */
    const std::string longMessage = dltest::text(ORX_DL_LOG_MESSAGE_MESSAGE_BOUND, 'm');
    const std::string longCategory = dltest::text(ORX_DL_LOG_MESSAGE_CATEGORY_BOUND, 'c');
    struct Logged {
        int32_t level;
        std::string category;
        std::string message;
    };
    const Logged logged[] = {{ORX_DL_LEVEL_WARNING, "startup", longMessage},
                             {ORX_DL_LEVEL_ERROR, longCategory, "x"},
                             {ORX_DL_LEVEL_INFO, "", "plain \"quoted\" text"}};
    for (const Logged &l : logged) {
        ORX_DL_DistLogger_logMessageWithLevelCategory(logger_, l.level, l.message.c_str(), l.category.c_str());
    }
    ASSERT_EQ(peerprocess::waitFor(peer.pid, 90s), 0) << peer.text();
    peer.pid = -1;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        ours.takeAll();
        ourStates.takeAll();
        return ours.samples.size() >= 3 && !ourStates.samples.empty();
    }));

    const std::string output = peer.text();
    xtypestest::Programs logPrograms(ORX_DL_LogMessage_get_typecode(), kXTypesForm);
    const std::vector<std::vector<uint8_t>> bodies = peerBodies(output, "sample " ORX_DL_LOG_TOPIC_NAME " ");
    ASSERT_EQ(bodies.size(), 3u) << output;
    std::map<int32_t, const Logged *> byLevel;
    for (const Logged &l : logged) byLevel[l.level] = &l;
    for (const std::vector<uint8_t> &body : bodies) {
        dltest::LogMessage theirs;
        ASSERT_TRUE(theirs.ok());
        ASSERT_TRUE(logPrograms.deserialize(body, theirs.get())) << dltest::hex(body);
        SCOPED_TRACE(theirs->level);
        ASSERT_EQ(byLevel.count(theirs->level), 1u);
        const Logged &l = *byLevel[theirs->level];
        EXPECT_EQ(theirs->category, l.category);
        EXPECT_EQ(theirs->message, l.message);
        EXPECT_EQ(theirs->hostAndAppId.rtps_host_id, logger_->entities->hostId);
        EXPECT_EQ(theirs->hostAndAppId.rtps_app_id, logger_->entities->appId);
        bool found = false;
        for (const auto &mine : ours.samples) {
            if ((*mine)->messageId != theirs->messageId) continue;
            found = true;
            expectSameLog(*theirs.get(), *mine->get());
        }
        EXPECT_TRUE(found) << "message id " << theirs->messageId;
    }

    xtypestest::Programs statePrograms(ORX_DL_ADMIN_State_get_typecode(), kXTypesForm);
    const std::vector<std::vector<uint8_t>> states = peerBodies(output, "sample " ORX_DL_STATE_TOPIC_NAME " ");
    ASSERT_GE(states.size(), 1u) << output;
    dltest::State theirState;
    ASSERT_TRUE(theirState.ok());
    ASSERT_TRUE(statePrograms.deserialize(states.front(), theirState.get())) << dltest::hex(states.front());
    expectSameState(*theirState.get(), *ourStates.samples.back()->get());
    EXPECT_EQ(theirState->state, ORX_DL_STATE_OPERATIONAL);
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    expectCapture(capture.file, ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME, OUR_VENDOR, 0x02);
    expectCapture(capture.file, ORX_DL_STATE_TOPIC_NAME, ORX_DL_ADMIN_STATE_TYPE_NAME, OUR_VENDOR, 0x02);
}

TEST_F(DistLoggerCyclone, PeersCommandRequestsDecodeAndOnlyThoseForThisApplicationArrive)
{
    pcaptest::LiveCapture capture;
    const bool capturing = startCapture(&capture, domain_);
    TakenRequests requests;
    TakenResponses responses;
    ASSERT_TRUE(requests.start(*participant_, ORX_DL_COMMAND_REQUEST_TOPIC_NAME, zephc::Durability::Volatile));
    ASSERT_TRUE(responses.start(*participant_, ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, zephc::Durability::Volatile));
    const int32_t host = logger_->entities->hostId;
    const int32_t app = logger_->entities->appId;
    const PeerRequest sent[] = {
        {{host, app}, {11, 22}, 7, ORX_DL_SET_LOG_LEVEL, 500, {}},
        {{host, app + 1}, {11, 22}, 8, ORX_DL_SET_LOG_LEVEL, 100, {}},
        {{host, app}, {-3, 2147483647}, 9, ORX_DL_SET_ORX_LOGGER_LEVEL, 0, {{1, 2}, {3, 4}, {0, 5}}},
        {{host, app}, {11, 22}, 10, ORX_DL_SET_ORX_LOGGER_LEVEL, 0, {}},
    };
    size_t forTheLogger = 0;
    for (const PeerRequest &r : sent) forTheLogger += r.target[1] == app ? 1 : 0;
    std::vector<std::string> args = {"2"}; /* our unfiltered reader and the logger's */
    for (const PeerRequest &r : sent) args.push_back(r.argument());
    pcaptest::Child peer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(spawnPeer(&peer, ZEPH_DL_CYCLONE_COMMANDER, args));
    const int status = peerprocess::waitFor(peer.pid, 90s);
    peer.pid = -1;
    const bool obeyed =
        testsupport::pollUntil([&] { return zeph::dist_logger::detail::filterLevelOf(logger_) == 500; });
    const bool answered = testsupport::pollUntil([&] {
        responses.takeAll();
        return responses.samples.size() >= forTheLogger;
    });
    (void)testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << peer.text();
    EXPECT_NE(peer.text().find("written 4"), std::string::npos) << peer.text();

    /* Each request decodes on our side to what the peer was given. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        requests.takeAll();
        return requests.samples.size() >= 4;
    }));
    ASSERT_EQ(requests.samples.size(), 4u);
    xtypestest::Programs requestPrograms(ORX_DL_ADMIN_CommandRequest_get_typecode(), kXTypesForm);
    for (const auto &q : requests.samples) {
        SCOPED_TRACE((*q)->invocation);
        const PeerRequest *match = nullptr;
        for (const PeerRequest &r : sent) {
            if (r.invocation == (*q)->invocation) match = &r;
        }
        ASSERT_NE(match, nullptr);
        expectRequest(*q->get(), *match);
        /* Our encoding of it is the peer's, byte for byte. */
        const std::vector<std::vector<uint8_t>> body =
            peerBodies(peer.text(), "body " + std::to_string(match->invocation) + " ");
        ASSERT_EQ(body.size(), 1u) << peer.text();
        EXPECT_EQ(dltest::hex(requestPrograms.serialize(q->get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)),
                  dltest::hex(body.front()));
    }

    /* The logger obeyed and answered those for it, never the others. */
    EXPECT_TRUE(obeyed);
    EXPECT_TRUE(answered);
    for (const auto &response : responses.samples) {
        const int32_t invocation = (*response)->invocation;
        bool addressed = false;
        for (const PeerRequest &r : sent) addressed |= r.invocation == invocation && r.target[1] == app;
        EXPECT_TRUE(addressed) << invocation;
        EXPECT_EQ((*response)->originatorHostAndAppId.rtps_host_id, (*response)->invocation == 9 ? -3 : 11);
        EXPECT_EQ((*response)->hostAndAppId.rtps_app_id, app);
    }
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    expectCapture(capture.file, ORX_DL_COMMAND_REQUEST_TOPIC_NAME, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME, PEER_VENDOR,
                  0x03);
}

} // namespace
} // namespace dlcyclone
