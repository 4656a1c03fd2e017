/* The manager's listeners: the order of the fan-out, the redundancy rule,
 * the discovery-protected flag, ignoring and removing remote participants
 * (also from two threads at once). */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PluginManagerFixture.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "vrak/worker/Worker.h"

namespace {

class ListenerTest : public PluginManagerTest {
protected:
    void SetUp() override
    {
        PluginManagerTest::SetUp();
        ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    }

    // Plug-ins get the indexes 0 to pdps - 1 and 0 to edps - 1. The final take drops whatever
    // registration recorded, so the test's next take shows just the calls it caused.
    void registerPlugins(int32_t pdps, int32_t edps)
    {
        for (int32_t i = 0; i < pdps; ++i) ASSERT_NE(registerPdp(), nullptr);
        for (int32_t j = 0; j < edps; ++j) ASSERT_NE(registerEdp(), nullptr);
        stubs_.take();
    }

    // Endpoint events enter through the listener that the service holds, while participant events
    // go through participantListener.
    PRESEndpointConfigListener *endpointListener() { return PRESPsService_getEndpointConfigListener(service_); }

    /* Offers the record of guid to the EDPs on behalf of pdp 0. */
    void activate(const MIGRtpsGuid &guid)
    {
        // Needs a registered PDP and an existing record. The expected result 1 means that the
        // offer was handled, not that an EDP accepted it: it holds also when all of them refuse or
        // authentication is pending.
        DISCBuiltinTopicParticipantData remote;
        memset(&remote, 0, sizeof(remote));
        remote.key = guid;
        ASSERT_TRUE(withRemoteParticipant(guid, [&](DISCRemoteParticipantRW *rw) {
            EXPECT_EQ(DISCPluginManager_activateEdpListenersForRemoteParticipant(manager_, &manager_->_pdpPlugins[0],
                                                                                 rw, &remote, nullptr, worker_),
                      1);
        }));
    }
};

// EDPs and PDPs are registered alternately, so the expected order, both PDPs and then both EDPs,
// cannot come from the overall order of registration. Within a kind the index follows the
// registration.
TEST_F(ListenerTest, LocalParticipantEventsReachPdpsFirstInRegistrationOrder)
{
    stubs_.mask = 0x3u;
    ASSERT_NE(registerEdp(), nullptr);
    ASSERT_NE(registerPdp(), nullptr);
    ASSERT_NE(registerEdp(), nullptr);
    ASSERT_NE(registerPdp(), nullptr);
    stubs_.take();
    // Cleared first, so that the 0x3 expected below can have come just from the plug-ins' mask.
    participant_->property.builtinEndpointMask = 0;
    participantListener()->onAfterLocalParticipantEnabled(participantListener(), &participant_->guid,
                                                          &participant_->property, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:localEnabled", "pdp1:localEnabled", "edp0:localEnabled",
                                                       "edp1:localEnabled"}));
    EXPECT_EQ(participant_->property.builtinEndpointMask, 0x3u) << "the plug-ins' endpoints are announced";
    EXPECT_TRUE(logtest::logged("announcing new local participant: 0x01C5AA01")) << logtest::allLogged();
    uint64_t cell = 0;
    participantListener()->onAfterLocalParticipantPropertyChanged(participantListener(), &cell, &participant_->guid,
                                                                  &participant_->property, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:localChanged", "pdp1:localChanged"}));
    const MIGRtpsGuid writer = {1, 2, 3, 0x00010182u};
    participantListener()->onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved(participantListener(), &writer,
                                                                                       worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:configWriterRemoved", "pdp1:configWriterRemoved"}));
}

// One local endpoint with the events expected when it is enabled and deleted. They are written
// without the "edp0:" prefix because the test expects the same ones from both EDPs.
struct EndpointCase {
    uint32_t objectId;
    uint32_t securityMask;
    std::vector<std::string> enabled; /* what edp0 is told */
    std::vector<std::string> deleted;
    const char *kindName;
};

class LocalEndpoints : public ListenerTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(LocalEndpoints, AreAnnouncedByTheirKind)
{
    const EndpointCase &c = GetParam();
    registerPlugins(0, 2);
    ASSERT_NE(endpointListener(), nullptr);
    const MIGRtpsGuid guid = {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId,
                              c.objectId};
    // Both properties get the same mask and the object id decides which one is passed, because the
    // listener takes an untyped pointer. An id that is neither reader nor writer goes with the
    // writer property.
    PRESPsWriterProperty writer;
    PRESPsReaderProperty reader;
    memset(&writer, 0, sizeof(writer));
    memset(&reader, 0, sizeof(reader));
    writer.endpointSecurityAttributes.endpointMask = c.securityMask;
    reader.endpointSecurityAttributes.endpointMask = c.securityMask;
    const bool isReader = DISCEntityKind_ofObjectId(c.objectId) == DISC_ENTITY_KIND_READER;
    const void *property = isReader ? static_cast<const void *>(&reader) : static_cast<const void *>(&writer);
    endpointListener()->onAfterLocalEndpointEnabled(endpointListener(), &guid, property, worker_);
    // The whole list of edp0 comes before that of edp1. As a case has at most one event per step,
    // this equals calling the EDPs in registration order.
    std::vector<std::string> expected;
    for (const std::string &e : c.enabled) expected.push_back("edp0:" + e);
    for (const std::string &e : c.enabled) expected.push_back("edp1:" + e);
    EXPECT_EQ(stubs_.take(), expected);
    if (c.kindName != nullptr) {
        EXPECT_TRUE(logtest::logged(std::string("New local ") + c.kindName)) << logtest::allLogged();
    }
    // No property is passed on deletion, so the object id in the GUID is what tells a writer from
    // a reader.
    endpointListener()->onAfterLocalEndpointDeleted(endpointListener(), &guid, 0, worker_);
    expected.clear();
    for (const std::string &e : c.deleted) expected.push_back("edp0:" + e);
    for (const std::string &e : c.deleted) expected.push_back("edp1:" + e);
    EXPECT_EQ(stubs_.take(), expected);
}

// The flag needs more than one bit of the mask. 0x80000004 on a writer and 0x80000024 on a reader
// give 1, while 0x00000004 lacks the top bit, 0x80000000 has nothing but the top bit, and both
// give 0.
INSTANTIATE_TEST_SUITE_P(
    PluginManager, LocalEndpoints,
    ::testing::Values(EndpointCase{0x00000102u, 0x80000004u, {"writerEnabled:1"}, {"writerDeleted"}, "DW"},
                      EndpointCase{0x00000142u, 0xFFFFFFFFu, {"writerEnabled:1"}, {"writerDeleted"}, "DW"},
                      EndpointCase{0x00000103u, 0x00000004u, {"writerEnabled:0"}, {"writerDeleted"}, "DW"},
                      EndpointCase{0x00000107u, 0x80000000u, {"readerEnabled:0"}, {"readerDeleted"}, "DR"},
                      EndpointCase{0x0000013Du, 0x80000024u, {"readerEnabled:1"}, {"readerDeleted"}, "DR"},
                      /* Neither writer nor reader: logged as "DP", never
                       * announced, so never disposed either. */
                      EndpointCase{0x00000105u, 0u, {}, {}, "DP"},
                      /* Builtin endpoints are not announced. */
                      EndpointCase{0x000003C2u, 0u, {}, {}, nullptr}));

TEST_F(ListenerTest, TypeResolutionReportsAFailureButCallsEveryEdp)
{
    registerPlugins(0, 2);
    const MIGRtpsGuid guid = remoteGuid(1);
    EXPECT_EQ(endpointListener()->onAfterRemoteEndpointTypeResolved(endpointListener(), &guid, nullptr, worker_), 1);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"edp0:typeResolved", "edp1:typeResolved"}));
    // Now both EDPs fail. The overall result turns 0, yet edp1 is still called after the failure
    // of edp0.
    stubs_.typeResolvedAnswer = 0;
    EXPECT_EQ(endpointListener()->onAfterRemoteEndpointTypeResolved(endpointListener(), &guid, nullptr, worker_), 0);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"edp0:typeResolved", "edp1:typeResolved"}));
    EXPECT_TRUE(logtest::logged("onAfterRemoteEndpointTypeResolved for edp 1")) << logtest::allLogged();
}

struct RedundancyCase {
    // -1 asks all EDPs. 0 works like 1 here: with answers {0, 1, 1} the offer stops after edp1,
    // the first to accept.
    int32_t redundancy;
    std::vector<int32_t> answers;
    int32_t called;
    const char *warning; /* null: none */
};

class Redundancy : public ListenerTest, public ::testing::WithParamInterface<RedundancyCase> {};

TEST_P(Redundancy, StopsOfferingOnceEnoughEdpsAccepted)
{
    const RedundancyCase &c = GetParam();
    property_.edpRedundancy = c.redundancy;
    // The manager already exists since SetUp, so its own _property has to change; property_ is
    // just kept equal.
    manager_->_property.edpRedundancy = c.redundancy;
    registerPlugins(1, (int32_t)c.answers.size());
    for (size_t j = 0; j < c.answers.size(); ++j) stubs_.edpAnswer[j] = c.answers[j];
    const MIGRtpsGuid guid = remoteGuid(9);
    ASSERT_TRUE(assertRemoteParticipant(guid, {0}));
    activate(guid);
    EXPECT_EQ((int32_t)stubs_.take().size(), c.called);
    ASSERT_TRUE(withRemoteParticipant(guid, [&](DISCRemoteParticipantRW *rw) {
        // edpCount counts the EDPs that were asked, not those that accepted. For redundancy 2 and
        // answers {0, 1, 1} it is 3, and edpAccepted[0] holds 0, 1, 1. The first index is the PDP,
        // here 0.
        EXPECT_EQ(rw->edpCount[0], c.called);
        for (int32_t j = 0; j < c.called; ++j) EXPECT_EQ(rw->edpAccepted[0][j], c.answers[j] != 0 ? 1 : 0) << j;
    }));
    if (c.warning != nullptr) {
        EXPECT_TRUE(logtest::logged(c.warning)) << logtest::allLogged();
    } else {
        EXPECT_FALSE(logtest::logged("accepted new remote participant (desired")) << logtest::allLogged();
        EXPECT_FALSE(logtest::logged("no EDPs accepted")) << logtest::allLogged();
    }
}

// With redundancy 2 and {0, 1, 1} the refusal of edp0 does not count, so edp2 is still asked. With
// {1, 0} the EDPs run out after one acceptance, which gives the warning with both numbers. With -1
// there is no target to miss, so the warning comes when nobody accepts.
INSTANTIATE_TEST_SUITE_P(
    PluginManager, Redundancy,
    ::testing::Values(RedundancyCase{1, {1, 1, 1}, 1, nullptr}, RedundancyCase{-1, {1, 1, 1}, 3, nullptr},
                      RedundancyCase{2, {0, 1, 1}, 3, nullptr}, RedundancyCase{0, {0, 1, 1}, 2, nullptr},
                      RedundancyCase{-1, {0, 0}, 2, "no EDPs accepted new remote participant"},
                      RedundancyCase{
                          2, {1, 0}, 2, "only 1 EDP(s) accepted new remote participant (desired redundancy 2)"}));

TEST_F(ListenerTest, PendingAuthenticationHoldsTheOfferUntilAuthenticated)
{
    registerPlugins(2, 1);
    const MIGRtpsGuid guid = remoteGuid(2);
    ASSERT_TRUE(assertRemoteParticipant(guid, {1}, 1, 1));
    activate(guid);
    EXPECT_TRUE(stubs_.take().empty());
    EXPECT_TRUE(logtest::logged("(pending authentication)")) << logtest::allLogged();
    PRESParticipantParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    EXPECT_EQ(
        participantListener()->onAfterRemoteParticipantAuthenticated(participantListener(), &guid, &parameter, worker_),
        1)
        << logtest::allLogged();
    /* Only the PDP that asserts it, then the offer on its behalf. */
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp1:authenticated", "edp0:remoteEnabled"}));
    // Authentication has to clear the flag. The acceptance is stored under PDP 1, which asserts
    // the participant, and not under PDP 0, for which activate made the held offer.
    ASSERT_TRUE(withRemoteParticipant(guid, [](DISCRemoteParticipantRW *rw) {
        EXPECT_EQ(rw->pendingAuthentication, 0);
        EXPECT_EQ(rw->edpAccepted[1][0], 1);
    }));
    // Without a record there is nothing to authenticate, and the listener reports that with 0.
    const MIGRtpsGuid unknown = remoteGuid(3);
    EXPECT_EQ(participantListener()->onAfterRemoteParticipantAuthenticated(participantListener(), &unknown, &parameter,
                                                                           worker_),
              0);
}

TEST_F(ListenerTest, IgnoringTellsTheEdpsThatWereOfferedItAndRemovesTheRecord)
{
    registerPlugins(2, 2);
    // edp1 refuses but was still asked, so it must hear of the deletion too, with 0 as its last
    // number.
    stubs_.edpAnswer[1] = 0;
    const MIGRtpsGuid guid = remoteGuid(4);
    ASSERT_TRUE(assertRemoteParticipant(guid, {0}));
    activate(guid);
    stubs_.take();
    participantListener()->onBeforeRemoteParticipantIgnored(participantListener(), &guid, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:ignored", "pdp1:ignored", "edp0:remoteDeleted:4:1",
                                                       "edp1:remoteDeleted:4:0"}));
    EXPECT_FALSE(remoteParticipantKnown(guid));
    EXPECT_TRUE(logtest::logged("remote entity removed from database: 0x0A0B0C0D,0x00000007,0x00000004"))
        << logtest::allLogged();
    /* No PDP asserts it any more: the record goes without telling the EDPs. */
    const MIGRtpsGuid orphan = remoteGuid(5);
    ASSERT_TRUE(assertRemoteParticipant(orphan, {}));
    participantListener()->onBeforeRemoteParticipantIgnored(participantListener(), &orphan, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:ignored", "pdp1:ignored"}));
    EXPECT_FALSE(remoteParticipantKnown(orphan));
    /* Unknown: nothing. */
    participantListener()->onBeforeRemoteParticipantIgnored(participantListener(), &orphan, worker_);
    EXPECT_TRUE(stubs_.take().empty());
}

TEST_F(ListenerTest, RemovalPassesTheFlagAndLeavesTheStorageAlone)
{
    registerPlugins(2, 1);
    memset(manager_->_pdpPlugins[0].base._listenerStorage.bytes, 0xEE, DISC_PLUGIN_LISTENER_STORAGE_SIZE);
    const MIGRtpsGuid guid = remoteGuid(6);
    // No record was written for this GUID, so the notice reaches both PDPs without one. The 1
    // before the worker is the flag that ends the event text.
    participantListener()->onBeforeRemoteParticipantRemoved(participantListener(), &guid, nullptr, nullptr, 1, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:removed:6:1", "pdp1:removed:6:1"}));
    EXPECT_EQ(manager_->_pdpPlugins[0].base._listenerStorage.bytes[0], 0xEE);
}

/* One remote participant removed and ignored from an event thread and a
 * receive thread at once: each removal notice carries its own thread's
 * flag, the record goes once, and the EDPs hear of it once. */
TEST_F(ListenerTest, RemovalsOfOneParticipantFromTwoThreadsAtOnce)
{
    registerPlugins(1, 2);
    const uint32_t COUNT = 40;
    for (uint32_t n = 1; n <= COUNT; ++n) {
        const MIGRtpsGuid guid = remoteGuid(n);
        ASSERT_TRUE(assertRemoteParticipant(guid, {0}));
        activate(guid);
    }
    stubs_.take();
    // Each thread gets a worker of its own, because cursors are per worker and worker_ belongs to
    // the main thread.
    VRAKWorker *workers[2] = {VRAKWorkerFactory_createWorker(factory_, "event"),
                              VRAKWorkerFactory_createWorker(factory_, "receive")};
    ASSERT_NE(workers[0], nullptr);
    ASSERT_NE(workers[1], nullptr);
    // Each thread spins until the other has started too, so that their loops overlap instead of
    // running one after the other.
    std::atomic<int> ready{0};
    auto run = [&](int side) {
        ready.fetch_add(1);
        while (ready.load() < 2) {}
        const PRESLocalParticipantConfigListener *l = participantListener();
        // Both threads go through the same participants in the same order, so they can meet on one
        // record. The ignore that comes first takes the record away, and the other one has to cope
        // with finding it gone.
        for (uint32_t n = 1; n <= COUNT; ++n) {
            const MIGRtpsGuid guid = remoteGuid(n);
            l->onBeforeRemoteParticipantRemoved(l, &guid, nullptr, nullptr, side, workers[side]);
            l->onBeforeRemoteParticipantIgnored(l, &guid, workers[side]);
        }
    };
    std::thread eventThread(run, 0);
    std::thread receiveThread(run, 1);
    eventThread.join();
    receiveThread.join();
    // Taken after the joins, when no thread adds events any more. The order between the threads is
    // not fixed, so events are counted instead of compared as a list.
    const std::vector<std::string> events = stubs_.take();
    for (uint32_t n = 1; n <= COUNT; ++n) {
        const std::string id = std::to_string(n);
        auto count = [&](const std::string &e) { return std::count(events.begin(), events.end(), e); };
        // The last number is the side, 0 for the event thread and 1 for the receive thread. One of
        // each means that no notice was lost, doubled or given the other thread's flag.
        EXPECT_EQ(count("pdp0:removed:" + id + ":0"), 1) << n;
        EXPECT_EQ(count("pdp0:removed:" + id + ":1"), 1) << n;
        // Both threads ignored the participant, but an EDP must hear of it once. The text ends in
        // 1 because both EDPs accepted the offer.
        EXPECT_EQ(count("edp0:remoteDeleted:" + id + ":1"), 1) << n;
        EXPECT_EQ(count("edp1:remoteDeleted:" + id + ":0"), 0) << "redundancy -1 offered it to both";
        EXPECT_EQ(count("edp1:remoteDeleted:" + id + ":1"), 1) << n;
        EXPECT_FALSE(remoteParticipantKnown(remoteGuid(n))) << n;
    }
    for (VRAKWorker *w : workers) VRAKWorkerFactory_destroyWorkerEx(factory_, w, worker_);
}

} // namespace
