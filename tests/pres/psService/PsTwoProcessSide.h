/* One side of a test that runs the service in two processes (or the only
 * side of one that runs it in one): a participant of its own prefix with
 * its service on its own UDPv4 port on loopback, and what
 * PsServiceSideSetup.h makes on them. */
#ifndef tests_pres_psService_PsTwoProcessSide_h
#define tests_pres_psService_PsTwoProcessSide_h

#include <chrono>

#include "PsKeyedReaderPeer.h"
#include "PsServiceFixture.h"
#include "PsServiceSideSetup.h"
#include "commend/FacadeTestSupport.h"
#include "pres/psService/records/PsWriter.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

/* One side: a participant of the prefix given with its service on its own
 * port, the type "Six", the topic and both groups enabled. */
class PsTwoProcessSide : public PsServiceTest {
protected:
    void SetUp() override {}

    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, side_.topic, "Six", worker_);
        /* The groups' rows keep their areas until they are freed. */
        for (VRAKExclusiveArea **ea : {&publisherEa_, &subscriberEa_}) {
            if (*ea != nullptr) VRAKDatabase_destroyExclusiveArea(database_, *ea);
            *ea = nullptr;
        }
        if (database_ != nullptr) PsServiceTest::TearDown();
    }

    /* hook runs after the service exists and before it is enabled (the
     * receive threads read the protocol listeners from then on). address:
     * this side's own (loopback unless given). */
    template <typename Hook>
    void startSide(const MIGRtpsGuid &own, uint32_t port, const char *topicName, Hook hook,
                   const char *address = "127.0.0.1")
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion and linking need. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        hook();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        /* Each group in an area of its own at the API library's levels. */
        publisherEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 8, "publisher", worker_);
        subscriberEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 7, "subscriber", worker_);
        ASSERT_TRUE(publisherEa_ != nullptr && subscriberEa_ != nullptr);
        pstwoside::SideOptions options;
        options.publisherArea = publisherEa_;
        options.subscriberArea = subscriberEa_;
        options.address = address;
        options.subscriberListener = subscriberListener_;
        options.subscriberListenerMask = subscriberListenerMask_;
        ASSERT_TRUE(
            pstwoside::setUpSideEntities(participant_, service_, port, topicName, &sizes_, &side_, worker_, options))
            << logtest::allLogged();
    }

    /* assertAsRemote: the endpoint asks to be asserted as a remote
     * endpoint of its own service too; liveliness, when given, replaces
     * the default liveliness QoS. */
    PRESPsWriter *enabledWriter(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        return pstwoside::enabledWriter(service_, side_, reliability, assertAsRemote, liveliness, worker_);
    }

    PRESPsReader *enabledReader(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        return pstwoside::enabledReader(service_, side_, reliability, assertAsRemote, liveliness, worker_);
    }

    /* A writer of the object kind (0x02 keyed, 0x03 without key) created
     * from the property and enabled; null when either step fails. */
    PRESPsWriter *enabledWriterWith(PRESPsWriterProperty &property, uint32_t kind)
    {
        return pstwoside::enabledWriterWith(service_, side_, property, kind, worker_);
    }

    /* A reader of the object kind (0x07 keyed, 0x04 without key) created
     * from the property, with the listener for the statuses of its mask,
     * and enabled; null when either step fails. */
    PRESPsReader *enabledReaderWith(PRESPsReaderProperty &property, uint32_t kind,
                                    PRESPsReaderListener *listener = nullptr, int32_t listenerMask = 0)
    {
        return pstwoside::enabledReaderWith(service_, side_, property, kind, worker_, listener, listenerMask);
    }

    /* A reader side's application samples: the six bytes as they came
     * (psreaderpeer::ReaderSample), keyed by the first when keyed. Call
     * after startSide, before the reader is created. */
    void takeSamplesAsSixBytes(bool keyed)
    {
        const PRESTypePlugin six = psreaderpeer::readerPlugin();
        PRESTypePlugin &plugin = side_.plugin;
        plugin.createSample = six.createSample;
        plugin.deleteSample = six.deleteSample;
        plugin.getSample = six.getSample;
        plugin.returnSample = six.returnSample;
        plugin.deserialize = six.deserialize;
        if (keyed) {
            plugin.deserializeKey = six.deserializeKey;
            plugin.instanceToKeyHash = six.instanceToKeyHash;
            plugin.serializedSampleToKeyHash = six.serializedSampleToKeyHash;
        }
    }

    /* The other side's endpoint objectId of its participant, asserted
     * with the parameter (a PRESPsRemoteWriterParameter or
     * PRESPsRemoteReaderParameter) after its participant; false when
     * either step fails. */
    template <typename Parameter>
    bool assertPeerEndpoint(const MIGRtpsGuid &participant, uint32_t objectId, const Parameter &parameter)
    {
        if (!addRemoteParticipant(pstwoside::prefixOf(participant))) return false;
        const MIGRtpsGuid guid = {participant.hostId, participant.appId, participant.instanceId, objectId};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &parameter, 0, 0, worker_) == 1;
    }

    /* The reader peer of a writer's test: its own port, the writer's port
     * and object id and the order pipes come from env ("READER_PORT",
     * "WRITER_PORT", "WRITER_OID", "ORDERS_IN", "ORDERS_OUT"); the side
     * starts as own with the hook, a best-effort reader is enabled and the
     * writer of writerParticipant (type "Six") is asserted. *reader is the
     * enabled reader, with the object id peers address it by; a failed step records a fatal failure. */
    template <typename Hook>
    void startBestEffortReaderPeer(const pstwoside::PeerEnv &env, const MIGRtpsGuid &own,
                                   const MIGRtpsGuid &writerParticipant, const char *topic, Hook hook,
                                   PRESPsReader **reader, pstwoside::Orders *orders)
    {
        *reader = nullptr;
        const uint32_t port = env.number("READER_PORT");
        const uint32_t writerPort = env.number("WRITER_PORT");
        orders->in = (int)env.number("ORDERS_IN");
        orders->out = (int)env.number("ORDERS_OUT");
        ASSERT_NE(port, 0u);
        ASSERT_NE(writerPort, 0u);
        ASSERT_NO_FATAL_FAILURE(startSide(own, port, topic, hook));
        *reader = enabledReader(PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_NE(*reader, nullptr) << logtest::allLogged();
        ASSERT_EQ((*reader)->guid.objectId, pstwoside::FIRST_READER_OID);
        const PRESPsRemoteWriterParameter w =
            pstwoside::remoteWriterAt(topic, "Six", writerPort, PRES_RELIABILITY_KIND_BEST_EFFORT);
        ASSERT_TRUE(assertPeerEndpoint(writerParticipant, env.number("WRITER_OID"), w)) << logtest::allLogged();
    }

    int32_t publicationMatched(PRESPsWriter *writer) { return pstwoside::publicationMatched(writer, worker_); }
    int32_t subscriptionMatched(PRESPsReader *reader) { return pstwoside::subscriptionMatched(reader, worker_); }

    static inline whdtest::TypeSizes sizes_{};
    pstwoside::SideEntities side_;
    /* The subscriber's listener and mask, when set before startSide. */
    PRESPsReaderListener *subscriberListener_ = nullptr;
    int32_t subscriberListenerMask_ = 0;
    VRAKExclusiveArea *publisherEa_ = nullptr;
    VRAKExclusiveArea *subscriberEa_ = nullptr;
};

/* The writer's side of a test whose reader peer is this program again,
 * its test selected by name: the peer's process, the order pipes to it and
 * the writer whose samples it takes. */
class PsReaderPeerWriterSide : public PsTwoProcessSide {
protected:
    /* Two free loopback ports, the writer's and the reader peer's; a
     * failed look-up records a fatal failure. */
    void freePorts(uint32_t *writerPort, uint32_t *readerPort)
    {
        *writerPort = facadetest::freeLoopbackPort();
        *readerPort = facadetest::freeLoopbackPort();
        ASSERT_NE(*writerPort, 0u);
        ASSERT_NE(*readerPort, 0u);
    }

    /* Starts the reader peer, test "Suite.readerPeer", with env's "ROLE",
     * "READER_PORT", "WRITER_PORT", "WRITER_OID" (of writer_), "ORDERS_IN"
     * and "ORDERS_OUT"; a failed step records a fatal failure. */
    void spawnReaderPeer(const char *test, const pstwoside::PeerEnv &env, const char *role, uint32_t readerPort,
                         uint32_t writerPort)
    {
        ASSERT_TRUE(pipes_.open());
        peer_ = peerprocess::spawnSelf(
            test, {env.assign("ROLE", role), env.assign("READER_PORT", readerPort),
                   env.assign("WRITER_PORT", writerPort), env.assign("WRITER_OID", writer_->guid.objectId),
                   pipes_.peerInEnv(env.name("ORDERS_IN").c_str()), pipes_.peerOutEnv(env.name("ORDERS_OUT").c_str())});
        pipes_.closePeerEnds();
        ASSERT_GT(peer_, 0);
    }

    /* One sample through writer_; false when the write fails. */
    bool writeSample(const unsigned char *sample)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                          worker_) == 1;
    }

    /* Writes with write() until the peer answers, or the deadline passes
     * (a datagram sent before the peer listens is lost); true when the
     * answer is the one expected. */
    template <typename Write>
    bool writeUntilAnswered(Write write, char answer)
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::POLL_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!write()) return false;
            const char got = pipes_.mine.receive(std::chrono::milliseconds(2));
            if (got != 0) return got == answer;
        }
        return false;
    }

    /* Sends the peer its end order (none when 0) and waits for it to exit;
     * its exit code. */
    int endPeer(char end, std::chrono::seconds wait)
    {
        if (end != 0) (void)pipes_.mine.send(end);
        const int code = peerprocess::waitFor(peer_, wait);
        peer_ = -1;
        return code;
    }

    void TearDown() override
    {
        if (peer_ > 0) (void)peerprocess::waitFor(peer_, std::chrono::seconds(0));
        PsTwoProcessSide::TearDown();
    }

    pstwoside::OrderPipes pipes_;
    pid_t peer_ = -1;
    PRESPsWriter *writer_ = nullptr;
};

} // namespace

#endif /* tests_pres_psService_PsTwoProcessSide_h */
