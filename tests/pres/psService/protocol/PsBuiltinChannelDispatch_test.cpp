/* The routing of builtin channel samples on a real participant: service
 * requests, generic messages and reachability reports reach their
 * handlers through the API library's forwarder (a stand-in), unknown kinds
 * are dropped and counted, and messages that claim another participant's
 * endpoints change nothing. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsRemoteReachability.h"
#include "support/LoopbackLocator.h"
#include "support/ServiceRequestForwarderStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"

namespace {

using servicerequeststandin::Forwarder;
using servicerequeststandin::GenericMessageSample;
using servicerequeststandin::ServiceRequestSample;

const MIGRtpsGuidPrefix PEER = {0x0A, 0x0B, 0x0C};
const MIGRtpsGuidPrefix THIRD = {0x0A, 0x0B, 0x0D};
const MIGRtpsGuid PEER_READER = {0x0A, 0x0B, 0x0C, 0x107};
const MIGRtpsGuid PEER_WRITER = {0x0A, 0x0B, 0x0C, 0x302};
const MIGRtpsGuid PEER_MESSAGE_WRITER = {0x0A, 0x0B, 0x0C, 0xFF0202C2};
const MIGRtpsGuid THIRD_MESSAGE_WRITER = {0x0A, 0x0B, 0x0D, 0xFF0202C2};

/* What the installed handlers saw. */
struct Seen {
    std::vector<int32_t> requests; /* topic-query kinds */
    std::vector<int32_t> messages; /* generic message kinds */
    int32_t result = 1;
};
Seen *g_seen = nullptr;

int32_t onTopicQuery(PRESPsService *, PRESReturnCode_t *, const char *, int32_t kind, const void *, const uint8_t *,
                     VRAKWorker *)
{
    g_seen->requests.push_back(kind);
    return g_seen->result;
}
int32_t onMessage(PRESPsService *, int32_t kind, const PRESPsServiceGenericMessage *, const void *, const uint8_t *,
                  VRAKWorker *)
{
    g_seen->messages.push_back(kind);
    return g_seen->result;
}

const PRESPsServiceBuiltinChannelHandlers HANDLERS = servicerequeststandin::handlersOf(onTopicQuery, onMessage);

class BuiltinChannelDispatchTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        description_.builtinChannelForwarder = &forwarder_.forwarder;
        g_seen = &seen_;
    }
    void TearDown() override
    {
        RemoteEndpointTest::TearDown();
        g_seen = nullptr;
    }

    int32_t dispatch(const char *channel, int32_t kind, const void *sample, const MIGRtpsGuid &from,
                     PRESReturnCode_t *reason = nullptr, bool valid = true)
    {
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(from, {0, 0, 0}, valid, valid);
        return participant_->service->dispatchBuiltinChannelSample(service_, reason, channel, kind, nullptr, sample,
                                                                   &info, worker_);
    }
    PRESPsServiceBuiltinDispatchCounts counts()
    {
        PRESPsServiceBuiltinDispatchCounts c;
        PRESPsService_getBuiltinDispatchCounts(service_, &c);
        return c;
    }
    GenericMessageSample message(const MIGRtpsGuidPrefix &source, const MIGRtpsGuid &sourceEndpoint,
                                 const MIGRtpsGuidPrefix &destination = {0, 0, 0})
    {
        GenericMessageSample m;
        m.message.sourceParticipant = source;
        m.message.destinationParticipant = destination;
        m.message.sourceEndpoint = sourceEndpoint;
        m.message.destinationEndpoint = {participant_->guid.hostId, participant_->guid.appId,
                                         participant_->guid.instanceId, 0x207};
        return m;
    }
    MIGRtpsGuidPrefix ownPrefix() const
    {
        return {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    }

    Forwarder forwarder_;
    Seen seen_;
};

TEST_F(BuiltinChannelDispatchTest, serviceRequestsAndGenericMessagesReachTheirHandlersByKind)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    PRESPsService_setBuiltinChannelHandlers(service_, &HANDLERS);
    ServiceRequestSample request;
    EXPECT_EQ(1, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, &request,
                          PEER_MESSAGE_WRITER));
    EXPECT_EQ(std::vector<int32_t>{1}, seen_.requests);

    /* Every supported message kind reaches its handler; kind 8 and the
     * kinds beyond are dropped and counted. */
    for (int32_t kind = 0; kind <= 12; ++kind) {
        SCOPED_TRACE(kind);
        GenericMessageSample m = message(PEER, PEER_WRITER);
        EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, kind, &m, PEER_MESSAGE_WRITER)) << logtest::allLogged();
    }
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11}), seen_.messages);
    EXPECT_EQ(3u, counts().unknownMessageKinds);
    EXPECT_TRUE(logtest::logged("Security service (ID: 8) is not supported.")) << logtest::allLogged();

    /* Unknown service kinds and topics: dropped, counted, result 1. */
    EXPECT_EQ(1, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, 7, &request, PEER_MESSAGE_WRITER));
    EXPECT_EQ(1, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, 0, &request, PEER_MESSAGE_WRITER));
    EXPECT_EQ(1, dispatch("SomethingElse", 1, &request, PEER_MESSAGE_WRITER));
    EXPECT_EQ(2u, counts().unknownServiceKinds);
    EXPECT_EQ(1u, counts().unknownTopics);
    EXPECT_TRUE(logtest::logged("Received unknown service request 7")) << logtest::allLogged();

    /* A failing handler fails the dispatch for topic queries and endpoint
     * tokens; the other messages count as handled. */
    seen_.result = 0;
    EXPECT_EQ(0, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, &request,
                          PEER_MESSAGE_WRITER));
    EXPECT_TRUE(logtest::logged("Failed to dispatch DDSServiceRequest request")) << logtest::allLogged();
    GenericMessageSample tokens = message(PEER, PEER_WRITER);
    EXPECT_EQ(0, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 4, &tokens, PEER_MESSAGE_WRITER));
    EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &tokens, PEER_MESSAGE_WRITER));
}

TEST_F(BuiltinChannelDispatchTest, withoutInstalledHandlersTopicQueriesReachTheServiceAndMessagesAreRefused)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ServiceRequestSample request;
    GenericMessageSample m = message(PEER, PEER_WRITER);
    /* A topic query goes to the service's own reception, which asks the
     * forwarder for its presentation form (the stand-in has none). */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const int before = forwarder_.toPres;
    EXPECT_EQ(0, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, &request,
                          PEER_MESSAGE_WRITER, &reason));
    EXPECT_EQ(PRES_RETURN_ERROR, reason);
    EXPECT_EQ(before + 1, forwarder_.toPres);
    EXPECT_TRUE(logtest::logged("transform sample to presentation form")) << logtest::allLogged();
    reason = PRES_RETURN_OK;
    EXPECT_EQ(0, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &m, PEER_MESSAGE_WRITER, &reason));
    EXPECT_EQ(PRES_RETURN_UNSUPPORTED, reason);
}

TEST_F(BuiltinChannelDispatchTest, invalidMalformedAndForeignMessagesAreNotHandled)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    PRESPsService_setBuiltinChannelHandlers(service_, &HANDLERS);
    GenericMessageSample m = message(PEER, PEER_WRITER);
    const int before = forwarder_.toPres;
    EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &m, PEER_MESSAGE_WRITER, nullptr, false));
    EXPECT_EQ(before, forwarder_.toPres) << "an invalid sample is not even transformed";

    GenericMessageSample bad = m;
    bad.malformed = true;
    EXPECT_EQ(0, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &bad, PEER_MESSAGE_WRITER));
    EXPECT_TRUE(logtest::logged("Failed to dispatch [ParticipantGenericMessage] request")) << logtest::allLogged();

    /* For another participant: dropped; for us or anybody: handled. */
    GenericMessageSample other = message(PEER, PEER_WRITER, THIRD);
    EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &other, PEER_MESSAGE_WRITER));
    EXPECT_EQ(1u, counts().otherDestination);
    GenericMessageSample mine = message(PEER, PEER_WRITER, ownPrefix());
    EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &mine, PEER_MESSAGE_WRITER));
    EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, 1, &m, PEER_MESSAGE_WRITER));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), seen_.messages);
}

TEST_F(BuiltinChannelDispatchTest, endpointTokensInAnotherParticipantsNameAreDropped)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    PRESPsService_setBuiltinChannelHandlers(service_, &HANDLERS);
    struct Case {
        const char *what;
        MIGRtpsGuidPrefix source;
        MIGRtpsGuid sourceEndpoint;
        MIGRtpsGuid sampleWriter;
        bool handled;
    };
    const Case cases[] = {
        {"the peer's own writer", PEER, PEER_WRITER, PEER_MESSAGE_WRITER, true},
        {"a third participant claims the peer's writer", THIRD, PEER_WRITER, THIRD_MESSAGE_WRITER, false},
        {"a third participant writes the peer's message", PEER, PEER_WRITER, THIRD_MESSAGE_WRITER, false},
        {"the peer's message names a third participant's endpoint",
         PEER,
         {0x0A, 0x0B, 0x0D, 0x302},
         PEER_MESSAGE_WRITER,
         false},
    };
    uint32_t forged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen_.messages.clear();
        for (int32_t kind :
             {PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS, PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS}) {
            GenericMessageSample m = message(c.source, c.sourceEndpoint);
            EXPECT_EQ(1, dispatch(PRES_PS_GENERIC_MESSAGE_CHANNEL, kind, &m, c.sampleWriter));
        }
        forged += c.handled ? 0 : 2;
        EXPECT_EQ(c.handled ? 2u : 0u, seen_.messages.size());
        EXPECT_EQ(forged, counts().forgedSender);
    }
}

TEST_F(BuiltinChannelDispatchTest, aReachabilityReportMarksTheMatchedEndpointsLocatorsAndGivesTheLoanBack)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    r.p.endpoint.unicastLocator.count = 2;
    r.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
    r.p.endpoint.unicastLocator.locators[1] = testsupport::loopbackUdpv4Locator(2, 7400);
    ASSERT_EQ(1, assertEndpoint(PEER_READER, &r.p)) << logtest::allLogged();
    Writer w;
    w.p.endpoint.unicastLocator.count = 1;
    w.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(2, 7400);
    ASSERT_EQ(1, assertEndpoint(PEER_WRITER, &w.p)) << logtest::allLogged();

    ServiceRequestSample report;
    report.kind = PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY;
    report.reachable = {testsupport::loopbackUdpv4Locator(1, 7400)};
    EXPECT_EQ(1, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY, &report,
                          PEER_MESSAGE_WRITER))
        << logtest::allLogged();
    EXPECT_EQ(1, forwarder_.loansReturned);
    PRESPsServiceRemoteReaderRW reader;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, PEER_READER, &reader));
    EXPECT_EQ(0, reader.endpoint.unicastLocator.locators[0].disabled) << "reached: loss probability 0.0";
    EXPECT_EQ(1, reader.endpoint.unicastLocator.locators[1].disabled) << "not reached: loss probability 1.0";
    PRESPsServiceRemoteWriterRW writer;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, PEER_WRITER, &writer));
    EXPECT_EQ(1, writer.endpoint.unicastLocator.locators[0].disabled);

    /* A report from a third participant marks only that participant's
     * endpoints (none here). */
    report.reachable = {testsupport::loopbackUdpv4Locator(2, 7400)};
    EXPECT_EQ(1, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY, &report,
                          THIRD_MESSAGE_WRITER));
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, PEER_READER, &reader));
    EXPECT_EQ(1, reader.endpoint.unicastLocator.locators[1].disabled);

    /* A report that does not transform is refused; its loan still goes back. */
    report.malformed = true;
    EXPECT_EQ(0, dispatch(PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY, &report,
                          PEER_MESSAGE_WRITER));
    EXPECT_EQ(3, forwarder_.loansReturned);
    EXPECT_TRUE(logtest::logged("failed to transform DDSServiceRequest sample")) << logtest::allLogged();
}

} // namespace
