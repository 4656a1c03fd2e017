/* Simple participant discovery 2 on a real participant with UDPv4 on
 * loopback: creation (configuration channel, listeners, a shared base),
 * RTPS peers and their periodic event (posted once, kept armed after a
 * failed resend, ended once the participant is deleted, the record freed
 * by the event when delete ran while it was posted), the removal of a
 * remote participant, the configuration writers' liveliness, and the
 * local-participant slots before enabling. */
#include <gtest/gtest.h>

#include <string.h>

#include "BasePluginFixture.h"
#include "commend/facade/ProtocolService.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2_impl.h"
#include "pres/participant/RemoteParticipantSignedData.h"
#include "pres/participantChannel/ParticipantConfigChannel.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "support/AuthenticatingRemote.h"
#include "support/LoopbackLocator.h"

namespace {

using Spdp2 = DISCSimpleParticipantDiscoveryPlugin2;

/* An event generator that records postings instead of firing them. */
struct RecordingGenerator {
    // recordPost gets a pointer to this member and casts it back to the whole record, which works
    // only while head sits at offset zero.
    ORXEventGenerator head; /* first */
    int posts = 0;
    // What recordPost answers. A test sets it to 0 to play a generator that refuses the event.
    int32_t result = 1;
    ORXNtpTime time{0, 0};
    ORXEventListener *listener = nullptr;
    ORXEventCookie cookie{};
};

// Stands in for the generator's postEvent. It copies the time and the cookie by value, so that a
// test can fire the event long after the caller's variables are gone. Nothing fires by itself: the
// fixture calls the listener when a test asks for it.
int32_t recordPost(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *listener,
                   const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
{
    auto *g = reinterpret_cast<RecordingGenerator *>(generator);
    // Counted before the result is looked at, so a refused post counts as well.
    ++g->posts;
    g->time = *time;
    g->listener = listener;
    g->cookie = *cookie;
    return g->result;
}

// Holds at most one plug-in at a time and swaps the facade's event generator for the recording
// one. Events therefore run on the test's own thread, at the moment and with the clock value the
// test chooses.
class Spdp2Test : public BasePluginTest {
protected:
    void SetUp() override
    {
        BasePluginTest::SetUp();
        DISCSimpleParticipantDiscoveryPlugin2Property_initialize(&property2_);
        // Has to come before the copy into property2_.base below, which takes the whole base
        // property as it stands at that moment.
        property_.fullParticipantData = 0;
        // Comes after the initialize call, which would otherwise overwrite these base settings
        // with its defaults.
        property2_.base = property_;
        generator_.head.postEvent = recordPost;
        savedGenerator_ = participant_->facade->eventGenerator;
        // Installed before a test creates its plug-in, so the events posted in the tests reach the
        // recorder and not the facade's own thread.
        participant_->facade->eventGenerator = &generator_.head;
    }

    // The plug-in goes first, while the recorder is still in place. The facade's own generator is
    // put back before the base fixture takes the participant down.
    void TearDown() override
    {
        dropPlugin();
        participant_->facade->eventGenerator = savedGenerator_;
        BasePluginTest::TearDown();
    }

    // Creates the plug-in from property2_ as it stands now, so a test changes its settings before
    // the call. With no existing base the plug-in makes its own; with one it takes another
    // reference on it. The result is kept even when null, in which case dropPlugin has nothing to
    // do.
    Spdp2 *newPlugin(DISCSimpleParticipantDiscoveryBasePlugin *existing = nullptr)
    {
        plugin_ = DISCSimpleParticipantDiscoveryPlugin2_new(existing, participant_, manager_, nullptr, 0, nullptr,
                                                            writerEa_, &property2_, worker_);
        return plugin_;
    }

    // Takes the plug-in down in the order its ownership needs: shut the manager down, note what
    // must be known afterwards, delete, fire a posted event a last time, then unregister the
    // types. A test may call it early; the call from TearDown then returns at once.
    void dropPlugin()
    {
        // Reached with null when creation failed, or when the test has already disposed of the
        // plug-in.
        if (plugin_ == nullptr) return;
        shutDownManager();
        // Read before the delete, because the record may be freed by it. True when the plug-in
        // made its own base rather than sharing the fixture's.
        const bool ownsBase = plugin_->base != base_;
        /* A posted event owns the record: the stand-in generator fires it
         * once more, as the facade's thread would. */
        const bool posted = plugin_->takes.holds & zeph::disc::detail::SPDP2_EVENT_POSTED;
        // Only the address is taken here. After the delete it is used only if the event was
        // posted, since in that case the record outlives the call.
        ORXEventListener *listener = &plugin_->rtpsPeerAnnouncementEventListener;
        DISCSimpleParticipantDiscoveryPlugin2_delete(plugin_);
        ORXNtpTime next{0, 0};
        if (posted) {
            // A return of 0 means the event asks for no further firing; the record is gone once
            // this returns.
            EXPECT_EQ(fireEvent(listener, &next), 0);
        }
        // The pointer dangles from here on. Clearing it keeps a second dropPlugin from touching
        // freed memory.
        plugin_ = nullptr;
        // The types are unregistered after the plug-in and its channels are gone. The outcome is
        // ignored because this is only clean-up.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SPDP2_CONFIG_TYPE_NAME, worker_);
        // A shared base is still alive and still uses its announcement type, so that type is left
        // registered.
        if (ownsBase) {
            (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME,
                                                 worker_);
        }
    }

    /* The local participant's deletion: the manager calls the plug-in's
     * slot, which finalizes its entities. The plug-in may go after it. */
    void shutDownManager()
    {
        (void)DISCPluginManager_shutdown(manager_, worker_);
        // Shows that the manager's shutdown reached the plug-in's slot. The plug-in must exist
        // when this helper is called.
        EXPECT_EQ(plugin_->enabled, 0);
    }

    /* A configChannelPeriod shorter than the announcement period turns RTPS
     * peers on. */
    void useRtpsPeers()
    {
        // 10 s against the 30 s default of the announcement period. It must be set before
        // newPlugin, which decides at creation whether RTPS peers are on.
        property2_.base.configChannelPeriod = ORXNtpTime{10, 0};
        ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
        // The pool exists only when RTPS peers are on, so this confirms that the shorter period
        // took effect.
        ASSERT_NE(plugin_->rtpsPeerPool, nullptr);
    }

    /* Fires the event as the facade's thread would; listener may belong to
     * a deleted plug-in whose event was posted. */
    int32_t fireEvent(ORXEventListener *listener, ORXNtpTime *next, const ORXNtpTime &now = ORXNtpTime{100, 0})
    {
        // One zeroed snooze serves as both output and input, and the same now is passed for both
        // clock arguments. The caller reads the re-arm time from next when the return value is 1.
        ORXNtpTime snooze{0, 0};
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        return DISCSimpleParticipantDiscoveryPlugin2_onSendRtpsPeerAnnouncementEvent(listener, next, &snooze, &now,
                                                                                     &now, &snooze, &cookie, worker_);
    }

    /* Fires the last event posted, whatever its listener. */
    int32_t fireLastPosted()
    {
        // Goes through the recorded listener's own onEvent, so it runs whatever callback the
        // plug-in really posted, with the cookie that was posted. At least one post must have been
        // recorded, as the listener is null until then.
        ORXNtpTime time{0, 0};
        ORXNtpTime snooze{0, 0};
        return generator_.listener->onEvent(generator_.listener, &time, &snooze, &time, &time, &snooze,
                                            &generator_.cookie, worker_);
    }

    // For a plug-in that is still alive; after a delete, use fireEvent with an address saved
    // beforehand.
    int32_t fireRtpsPeerEvent(ORXNtpTime *next, const ORXNtpTime &now = ORXNtpTime{100, 0})
    {
        return fireEvent(&plugin_->rtpsPeerAnnouncementEventListener, next, now);
    }

    // Gives the address of the listener record the service holds for this reader. Tests compare
    // addresses, since equal contents would not tell the plug-in's own record from a copy of it.
    void *serviceListenerOf(PRESParticipantChannelReader *reader)
    {
        return PRESPsService_getLocalEndpointListener(reader->reader->service, reader->reader, worker_);
    }

    // Read by newPlugin; a change made after that call has no effect on the plug-in already
    // created.
    DISCSimpleParticipantDiscoveryPlugin2Property property2_;
    // The plug-in under test, or null when there is none. A test that deletes it directly must
    // clear this, or TearDown would delete it again.
    Spdp2 *plugin_ = nullptr;
    RecordingGenerator generator_;
    ORXEventGenerator *savedGenerator_ = nullptr;
};

TEST_F(Spdp2Test, CreationMakesTheConfigurationChannelAndInstallsItsListeners)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    EXPECT_EQ(plugin_->enabled, 0);
    EXPECT_EQ(plugin_->manager, manager_);
    EXPECT_EQ(plugin_->base->refCount, 1);
    EXPECT_EQ(plugin_->rtpsPeerPool, nullptr) << "both periods are 30 s by default";
    ASSERT_NE(plugin_->base->pdpHandle, nullptr) << "registered with the manager";
    // The listener registered with the manager has to name this plug-in, as its callbacks get the
    // listener and not the plug-in.
    EXPECT_EQ(plugin_->base->pdpListener.pluginObject, plugin_);
    const PRESParticipantChannel &config = plugin_->configChannel->channel;
    ASSERT_NE(config.nonSecureWriter, nullptr);
    ASSERT_NE(config.nonSecureReader, nullptr);
    EXPECT_EQ(config.secureWriter, nullptr) << "secure participant discovery is off";
    EXPECT_EQ(config.nonSecureWriter->writer->guid.objectId, PRES_PARTICIPANT_CONFIG_WRITER_OID);
    EXPECT_EQ(config.nonSecureReader->reader->guid.objectId, PRES_PARTICIPANT_CONFIG_READER_OID);
    EXPECT_STREQ(config.topicName, "DISCParticipantConfig");
    EXPECT_STREQ(config.typeName, "DISCParticipantConfigurationParameter");
    // The getter gives the underlying reader, not the channel's wrapper around it.
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_getConfigReader(plugin_), config.nonSecureReader->reader);
    /* The service calls the records inside the plug-in. */
    EXPECT_EQ(serviceListenerOf(config.nonSecureReader), &plugin_->configReaderListener);
    EXPECT_EQ(serviceListenerOf(plugin_->base->announcementChannel->channel.nonSecureReader),
              &plugin_->announcementReaderListener);
    PRESPsReaderListener copy;
    // Zeroed first, so the callbacks found in it below can only have been written by the getter.
    memset(&copy, 0, sizeof(copy));
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_getConfigReaderListener(plugin_, &copy,
                                                                            PRES_PARTICIPANT_CONFIG_READER_OID),
              1);
    EXPECT_EQ(copy.onDataAvailable, DISCParticipantConfigChannelReader_onDataAvailable);
    EXPECT_EQ(copy.onLivelinessChanged, DISCParticipantConfigChannelReader_onLivelinessChanged);
    PRESPsReaderListener untouched;
    // A non-zero filler, so that clearing the record would show up just as filling it would.
    memset(&untouched, 0xAB, sizeof(untouched));
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_getConfigReaderListener(plugin_, &untouched,
                                                                            PRES_PARTICIPANT_CONFIG_SECURE_READER_OID),
              1)
        << "no secure reader: true, output unchanged";
    EXPECT_EQ(reinterpret_cast<unsigned char *>(&untouched)[0], 0xAB);
    /* A record of the application's goes in as the channel's copy; the
     * plug-in's own record handed back goes in as the plug-in's record. */
    PRESPsReaderListener mine;
    memset(&mine, 0, sizeof(mine));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // mine lives on this test's stack, which is why the service must end up with the channel's
    // copy and not with the address passed in.
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_setConfigReaderListener(
                  plugin_, &reason, PRES_PARTICIPANT_CONFIG_READER_OID, &mine, worker_),
              1);
    EXPECT_EQ(serviceListenerOf(config.nonSecureReader), &config.nonSecureReader->listener);
    // copy has the plug-in's callbacks but lies at another address, so the plug-in's record must
    // be recognised by its contents. Afterwards the service points into the plug-in again.
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_setConfigReaderListener(
                  plugin_, &reason, PRES_PARTICIPANT_CONFIG_READER_OID, &copy, worker_),
              1);
    EXPECT_EQ(serviceListenerOf(config.nonSecureReader), &plugin_->configReaderListener);
    // The worker's highest exclusive area is null when it holds none; an area left entered by one
    // of the calls above would show here.
    EXPECT_EQ(worker_->highestEa, nullptr) << "every area left";
}

TEST_F(Spdp2Test, ASharedBaseKeepsItsListenerAndItsOwnSettings)
{
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    PRESParticipantChannelReader *announcementReader = base_->announcementChannel->channel.nonSecureReader;
    // Captured before the plug-in exists, to prove below that joining the base does not replace
    // the announcement reader's listener.
    void *before = serviceListenerOf(announcementReader);
    /* Ignored with an existing base: the base's property decides. */
    property2_.base.configChannelPeriod = ORXNtpTime{10, 0};
    // The base was made with the default 30 s periods, so the 10 s in property2_ turns nothing on
    // and the peer pool stays null.
    ASSERT_NE(newPlugin(base_), nullptr) << logtest::allLogged();
    EXPECT_EQ(plugin_->base, base_);
    EXPECT_EQ(base_->refCount, 2);
    EXPECT_EQ(serviceListenerOf(announcementReader), before);
    EXPECT_NE(serviceListenerOf(announcementReader), &plugin_->announcementReaderListener);
    EXPECT_EQ(plugin_->rtpsPeerPool, nullptr) << "RTPS peers follow the base's periods";
    // The qualifier is needed: the variable being declared is also called peer and already hides
    // the fixture's function inside its own initializer.
    const ORXNetioLocator peer = BasePluginTest::peer("127.0.0.1");
    // With RTPS peers off the call still reports success; it just lists nothing and posts nothing.
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &peer, 1, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 0);
    EXPECT_EQ(generator_.posts, 0);
    // Dropped here rather than in TearDown, so that the base's count can be seen going from 2 back
    // to 1.
    dropPlugin();
    EXPECT_EQ(base_->refCount, 1) << "one reference released";
}

TEST_F(Spdp2Test, RtpsPeersAreAddedOnceAndTheEventPostedWithTheFirst)
{
    useRtpsPeers();
    ORXNetioLocator peers[2] = {peer("127.0.0.1", 7410), peer("127.0.0.2", 7412)};
    // Two locators in one call give one post: the event is posted when the list stops being empty,
    // not once per peer.
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, peers, 2, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 2);
    EXPECT_EQ(generator_.posts, 1);
    EXPECT_EQ(generator_.listener, &plugin_->rtpsPeerAnnouncementEventListener);
    EXPECT_TRUE(plugin_->takes.holds & zeph::disc::detail::SPDP2_EVENT_POSTED);
    /* Newest first. */
    auto *first = reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getFirst(&plugin_->rtpsPeerList));
    // Peers go in at the front: 7410 is added first and 7412 second, so peers[1] is at the head.
    EXPECT_EQ(ORXNetioLocator_compare(&first->locator, &peers[1]), 0);

    /* Listed already, also when only the encapsulations differ: nothing
     * added, nothing posted. */
    ORXNetioLocator again = peers[0];
    const uint16_t encapsulation = 1;
    // Only the copy gets the encapsulation. A comparison over the whole locator would take it for
    // a new peer and make the list three long.
    ORXNetioLocator_addEncapsulations(&again, 1, &encapsulation, nullptr);
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &again, 1, worker_), 1);
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &peers[1], 1, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 2);
    EXPECT_EQ(generator_.posts, 1);
    /* Another port is another peer, and the list was not empty: no post. */
    const ORXNetioLocator third = peer("127.0.0.1", 7414);
    // Same address as the first peer with port 7414 instead of 7410, so the port is part of a
    // peer's identity.
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &third, 1, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 3);
    EXPECT_EQ(generator_.posts, 1);
    EXPECT_EQ(worker_->highestEa, nullptr) << "writerGroupEa left";
}

TEST_F(Spdp2Test, AFailedPostIsReportedAndLeavesTheEventUnposted)
{
    useRtpsPeers();
    // Set after creation, so that the post made for the first peer is the one refused.
    generator_.result = 0;
    const ORXNetioLocator one = peer("127.0.0.1");
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &one, 1, worker_), 0);
    EXPECT_TRUE(logtest::logged("rtpsPeerAnnouncementEventListener")) << logtest::allLogged();
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 1) << "the locator stays";
    // The hold must not be left set after a refused post: a delete would then leave the record to
    // an event that never fires. With it clear, dropPlugin skips the final firing.
    EXPECT_EQ(plugin_->takes.holds & zeph::disc::detail::SPDP2_EVENT_POSTED, 0);
    EXPECT_EQ(worker_->highestEa, nullptr);
}

TEST_F(Spdp2Test, AFailedResendIsLoggedAndTheEventStaysArmed)
{
    useRtpsPeers();
    const ORXNetioLocator one = peer("127.0.0.1");
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &one, 1, worker_), 1);
    // Sets the flag directly, without enabling the entities. The event gets past its check of
    // enabled and goes on to a resend that cannot succeed.
    zeph::disc::detail::spdp2SetEnabled(plugin_, 1);
    /* The announcement writer is not enabled: every resend fails. */
    for (int firing = 0; firing < 2; ++firing) {
        ORXNtpTime next{0, 0};
        // A return of 1 asks the generator to fire again, at the time left in next.
        EXPECT_EQ(fireRtpsPeerEvent(&next, ORXNtpTime{100 + firing, 5}), 1) << "re-armed";
        // The next time is now plus the 10 s configuration period: firing at 100 gives 110, firing
        // at 101 gives 111. The fraction of 5 is carried over unchanged.
        EXPECT_EQ(next.sec, 110 + firing);
        EXPECT_EQ(next.frac, 5u);
    }
    // One message for each of the two firings, so the second one really tried again.
    EXPECT_EQ(logtest::countLogged("RTPS peer announcements"), 2) << logtest::allLogged();
    EXPECT_EQ(VRAKInlineList_getSize(&plugin_->rtpsPeerList), 1) << "the copies went back to the pool";
    EXPECT_EQ(worker_->highestEa, nullptr);
}

TEST_F(Spdp2Test, TheEventEndsOnceTheParticipantIsDeleted)
{
    useRtpsPeers();
    const ORXNetioLocator one = peer("127.0.0.1");
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &one, 1, worker_), 1);
    ORXNtpTime next{0, 0};
    // The plug-in was never enabled, which to the event looks the same as a deleted participant:
    // it returns 0 and is not armed again.
    EXPECT_EQ(fireRtpsPeerEvent(&next), 0) << "enabled is clear";
    // The event gives up its hold as it ends, so a later delete frees the record itself and
    // dropPlugin does not fire the event again.
    EXPECT_EQ(plugin_->takes.holds & zeph::disc::detail::SPDP2_EVENT_POSTED, 0);
    EXPECT_FALSE(logtest::logged("RTPS peer announcements")) << "no resend was tried";
}

TEST_F(Spdp2Test, DeleteWhileTheEventIsPostedLeavesTheFreeToTheEvent)
{
    useRtpsPeers();
    const ORXNetioLocator one = peer("127.0.0.1");
    ASSERT_EQ(DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(plugin_, &one, 1, worker_), 1);
    // As in dropPlugin, the manager's shutdown finalizes the entities before the plug-in itself is
    // deleted.
    shutDownManager();
    // Taken before the delete and used afterwards; it points into the record that the posted event
    // keeps alive.
    ORXEventListener *listener = &plugin_->rtpsPeerAnnouncementEventListener;
    DISCSimpleParticipantDiscoveryPlugin2_delete(plugin_);
    /* Still readable: the posted event owns it. Its next firing frees it
     * (the sanitizer builds check no leak and no use after free). */
    EXPECT_TRUE(plugin_->takes.holds & zeph::disc::detail::SPDP2_EVENT_DELETED);
    ORXNtpTime next{0, 0};
    EXPECT_EQ(fireEvent(listener, &next), 0);
    // The firing above freed the record. With the pointer cleared, dropPlugin returns early in
    // TearDown, so this test has to unregister both types itself.
    plugin_ = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SPDP2_CONFIG_TYPE_NAME, worker_);
    (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME, worker_);
}

TEST_F(Spdp2Test, LocalChangeBeforeEnablingWritesNothing)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    DISCBuiltinTopicParticipantData local;
    memset(&local, 0, sizeof(local));
    // The participant's own GUID, as the manager would report a change of the local participant.
    local.key = participant_->guid;
    uint64_t change = 0;
    // Called through the slot, as the manager would. Since the plug-in is not enabled, the call
    // ends in a log message and does not enable it.
    plugin_->pdpListener.onAfterLocalParticipantChanged(&plugin_->pdpListener, plugin_->base->pdpHandle, &local,
                                                        nullptr, &change, worker_);
    EXPECT_TRUE(logtest::logged("active participant discovery plugin is not enabled")) << logtest::allLogged();
    EXPECT_EQ(plugin_->enabled, 0);
}

TEST_F(Spdp2Test, RemovingAParticipantTheManagerDoesNotKnowSucceeds)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    // The removal messages looked for below are logged under this bit and would not appear without
    // it.
    DISCLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    struct Case {
        int32_t instanceState;
        const char *logged;
    };
    // The instance state picks the kind of removal: a disposed instance is logged as DELETE, one
    // left without writers as UNREGISTER.
    const Case cases[] = {{PRES_INSTANCE_STATE_DISPOSED, "DELETE"}, {PRES_INSTANCE_STATE_NO_WRITERS, "UNREGISTER"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.logged);
        // Both cases use the same GUID, so the prefix logged by the first would otherwise satisfy
        // the check in the second.
        logtest::clearCaptured();
        const MIGRtpsGuid remote{0x0A0B0C0D, 1, 2, DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID};
        const ORXNtpTime stamp{5, 0};
        EXPECT_TRUE(zeph::disc::detail::spdp2RemoveRemoteParticipant(plugin_, remote, k.instanceState, &stamp,
                                                                     PRES_PARTICIPANT_CONFIG_WRITER_OID, worker_))
            << logtest::allLogged();
        EXPECT_TRUE(logtest::logged(k.logged)) << logtest::allLogged();
        // The three words of the GUID prefix; host 0x0A0B0C0D, then 1 and 2 as set in remote
        // above.
        EXPECT_TRUE(logtest::logged("0x0A0B0C0D,0x00000001,0x00000002")) << logtest::allLogged();
    }
}

/* A participant asserted from a bootstrap announcement: the manager knows
 * it under the base cookie. */
class Spdp2RemoteTest : public Spdp2Test {
protected:
    // Fills in what the remote participant announces. The two locators differ only in port, 7410
    // for metatraffic and 7411 for default traffic.
    void SetUp() override
    {
        Spdp2Test::SetUp();
        memset(&parameter_, 0, sizeof(parameter_));
        parameter_.vendorId = 0x0103;
        parameter_.protocolVersion = 0x0205;
        parameter_.productVersion = {6, 1, 0, 0};
        parameter_.leaseDuration = ORXNtpTime{100, 0};
        parameter_.metatrafficUnicastLocators.count = 1;
        parameter_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7410);
        parameter_.defaultUnicastLocators.count = 1;
        parameter_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
    }

    // Needs newPlugin first, since it uses the base's handle and cookie. It calls the manager
    // directly, so no announcement has to be received.
    void assertBootstrapped()
    {
        DISCBuiltinTopicParticipantData data;
        memset(&data, 0, sizeof(data));
        data.key = remote_;
        data.parameter = &parameter_;
        const DISCParticipantBootstrapInfo info = {{2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
        const DISCSampleOrigin origin = {{remote_.hostId, remote_.appId, remote_.instanceId, 0x00010082u}, {1, 0}};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
                      plugin_->base->pdpHandle, &reason, nullptr, nullptr, &data, &plugin_->base->cookie, &origin,
                      &info, worker_),
                  1)
            << logtest::allLogged();
    }

    /* Sets the manager's flag; *known: the manager still has the record. */
    int32_t setReauthenticating(int32_t value, bool *known)
    {
        // The manager's call returns 1 even when the participant is gone, so the reason and not
        // the return value tells whether the record is still there.
        int32_t reason = 0;
        // Neither 0 nor 1, so a flag that the manager did not report cannot be taken for a real
        // value.
        int32_t previous = -1;
        EXPECT_EQ(DISCPluginManager_setRemoteParticipantIsReauthenticating(manager_, &reason, &previous, value,
                                                                           &remote_, worker_),
                  1);
        *known = reason != DISC_PLUGIN_MANAGER_FAIL_REASON_GONE;
        // The previous value is the only way these tests read the flag, so each reading also
        // overwrites it with the value passed in.
        return previous;
    }

    // A member rather than a local because the data handed to the manager points at it.
    PRESParticipantParameter parameter_;
    const MIGRtpsGuid remote_{0x0A0B0C0D, 7, 8, DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID};
};

TEST_F(Spdp2RemoteTest, ADisposalDuringReauthenticationKeepsTheParticipantAndClearsTheFlag)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    assertBootstrapped();
    bool known = false;
    (void)setReauthenticating(1, &known);
    ASSERT_TRUE(known);
    const ORXNtpTime stamp{5, 0};
    // The flag is set, so this disposal uses up the flag instead of removing the participant.
    EXPECT_TRUE(zeph::disc::detail::spdp2RemoveRemoteParticipant(plugin_, remote_, PRES_INSTANCE_STATE_DISPOSED, &stamp,
                                                                 PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID, worker_))
        << logtest::allLogged();
    // Writes 0 and gets back the value before it: 0 shows that the disposal had already cleared
    // the 1 set above.
    EXPECT_EQ(setReauthenticating(0, &known), 0) << "the flag was cleared";
    EXPECT_TRUE(known) << "the participant stays";
    /* Not re-authenticating: the next disposal removes it. */
    EXPECT_TRUE(zeph::disc::detail::spdp2RemoveRemoteParticipant(plugin_, remote_, PRES_INSTANCE_STATE_DISPOSED, &stamp,
                                                                 PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID, worker_))
        << logtest::allLogged();
    (void)setReauthenticating(0, &known);
    EXPECT_FALSE(known);
}

TEST_F(Spdp2RemoteTest, AReauthenticatedConfigurationWriterMarksItsParticipant)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    assertBootstrapped();
    // Shares the first three words with remote_ and differs only in the object id, so the
    // participant has to be found from the writer's prefix.
    const MIGRtpsGuid writer{remote_.hostId, remote_.appId, remote_.instanceId, PRES_PARTICIPANT_CONFIG_WRITER_OID};
    plugin_->pdpListener.onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved(
        &plugin_->pdpListener, plugin_->base->pdpHandle, &writer, worker_);
    bool known = false;
    // Nothing in this test set the flag itself, so a previous value of 1 can only come from the
    // callback.
    EXPECT_EQ(setReauthenticating(0, &known), 1);
    EXPECT_TRUE(known);
    EXPECT_FALSE(logtest::logged("remove remote participant flag")) << logtest::allLogged();
}

/* With security loaded, a remote participant's configuration endpoints
 * are matched by its identity status: once authorized (secure participant
 * discovery off: the non-secure ones), or unauthenticated where the
 * participant admits unauthenticated participants; nothing while its
 * authentication runs or when it is refused, nor while it is unknown.
 * Every case returns true. */
/* The participant is made with security loaded, which gives it the table
 * of remote participants' security records; the plug-in is made and runs
 * with security off but for the calls under test. */
class Spdp2SecureRemoteTest : public Spdp2RemoteTest {
protected:
    // Takes effect while the participant is being created, which is when the table of security
    // records is made.
    void adjustParticipantProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    void SetUp() override
    {
        Spdp2RemoteTest::SetUp();
        // Cleared after creation: the table stays, but the plug-in is then made without security.
        // The check for null covers a base SetUp that failed before it made a participant.
        if (participant_ != nullptr) participant_->property.securityPluginsLoaded = 0;
    }
};

TEST_F(Spdp2SecureRemoteTest, ConfigurationEndpointsFollowTheIdentityStatus)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    // Both configuration endpoints are announced in every case, so a missing match comes from the
    // identity status and not from a missing endpoint.
    parameter_.vendorBuiltinEndpointMask =
        PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT;
    struct Case {
        const char *name;
        bool known;
        int32_t state;
        int32_t allowUnauthenticated;
        bool matched;
    };
    const Case cases[] = {
        {"Authorized", true, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, 0, true},
        {"UnauthenticatedAndAdmitted", true, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, 1, true},
        {"UnauthenticatedAndRefused", true, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, 0, false},
        {"AuthenticationRunning", true, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, 1, false},
        {"NotKnownYet", false, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, 1, false},
    };
    auto *service = static_cast<PRESPsService *>(participant_->serviceOperations->service);
    uint32_t instance = 100;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new instance id per case, 101 to 105, so an endpoint matched in one case cannot be
        // found in the next.
        const MIGRtpsGuid remote{0x0A0B0C0D, 9, ++instance, DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID};
        // For the unknown participant nothing is asserted, so the state in its table row is not
        // used.
        if (k.known) {
            testsupport::AuthenticatingRemote r;
            r.prefix = {remote.hostId, remote.appId, remote.instanceId};
            r.state = k.state;
            ASSERT_NO_FATAL_FAILURE(testsupport::assertAuthenticatingRemote(participant_, r, worker_));
        }
        // On for the call under test only, and off again before the queries below and before the
        // next case sets up its remote.
        participant_->property.securityPluginsLoaded = 1;
        participant_->security.allowUnauthenticatedParticipants = k.allowUnauthenticated;
        DISCBuiltinTopicParticipantData data;
        memset(&data, 0, sizeof(data));
        data.key = remote;
        data.parameter = &parameter_;
        const bool asserted = zeph::disc::detail::spdp2AssertRemoteConfigEndpoints(plugin_, &data, worker_);
        participant_->property.securityPluginsLoaded = 0;
        EXPECT_TRUE(asserted) << logtest::allLogged();
        const MIGRtpsGuid writer{remote.hostId, remote.appId, remote.instanceId, PRES_PARTICIPANT_CONFIG_WRITER_OID};
        PRESPsRemoteWriterProperty property;
        memset(&property, 0, sizeof(property));
        // Starts as an error, so the OK required below must have been written by the lookup.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        const int32_t found =
            PRESPsService_getRemoteWriterProperty(service, &reason, &property, nullptr, &writer, worker_);
        // A property that was found is handed back to the service before the case ends.
        if (found) PRESPsService_returnRemoteWriterProperty(service, &property);
        // The remote writer stands for the result: it must be found, with an OK reason, exactly in
        // the cases that expect a match.
        EXPECT_EQ(found == 1 && reason == PRES_RETURN_OK, k.matched) << logtest::allLogged();
    }
    // Restored because the last case leaves it at 1 and the participant is still to be torn down.
    participant_->security.allowUnauthenticatedParticipants = 0;
}

TEST_F(Spdp2Test, OnlyOneLostConfigurationWriterUnregistersItsParticipant)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    DISCLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    PRESLivelinessChangedStatus status;
    memset(&status, 0, sizeof(status));
    // Three big-endian words, 0x11223344, 5 and 6: the prefix expected in the log below. The
    // object id in the rest of the key hash stays zero.
    const uint8_t handle[12] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 5, 0, 0, 0, 6};
    memcpy(status.last_publication_handle.keyHash, handle, sizeof(handle));
    struct Case {
        int32_t lost;
        bool removed;
    };
    // Only a change of exactly 1 names a single writer by its handle. With 2 the handle could
    // stand for just one of them, and with 0 nothing was lost, so neither leads to a removal.
    for (const Case &k : {Case{2, false}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(k.lost);
        logtest::clearCaptured();
        status.not_alive_count_change = k.lost;
        // The posts add up over the cases, so each case looks at the difference.
        const int postsBefore = generator_.posts;
        /* The listener runs inside the reader's area (the participant's),
         * as the receive thread calls it: it only posts the removal. */
        int32_t reason = 0;
        // Removing the participant from inside this area could break the order in which areas are
        // entered, which is why the listener puts the work off to an event.
        ASSERT_EQ(VRAKWorker_enterExclusiveAreaWithTimeout(worker_, &reason, participantEa_, nullptr), 1);
        DISCParticipantConfigChannelReader_onLivelinessChanged(&plugin_->configReaderListener, nullptr, &status,
                                                               worker_);
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, &reason, participantEa_), 1);
        EXPECT_EQ(generator_.posts - postsBefore, k.removed ? 1 : 0);
        EXPECT_FALSE(logtest::logged("UNREGISTER")) << logtest::allLogged();
        /* The event thread removes it, with no area held. */
        if (k.removed) {
            // Fired after the area is left. The 0 means the removal runs once and is not re-armed.
            EXPECT_EQ(fireLastPosted(), 0);
        }
        EXPECT_EQ(logtest::logged("UNREGISTER"), k.removed) << logtest::allLogged();
        EXPECT_EQ(logtest::logged("0x11223344,0x00000005,0x00000006"), k.removed) << logtest::allLogged();
        // The worker logs this when areas are entered in a risky order; its absence covers both
        // the listener and the event.
        EXPECT_FALSE(logtest::logged("deadlock risk")) << logtest::allLogged();
    }
    // Each posted removal takes a hold on the plug-in; a count left here would mean that one was
    // not released.
    EXPECT_EQ(plugin_->takes.holds & DISC_SDP_TAKE_PENDING_MASK, 0);
}

TEST_F(Spdp2Test, LostConfigurationWriterIsNotRemovedOnceTheParticipantIsGoing)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    DISCLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    PRESLivelinessChangedStatus status;
    memset(&status, 0, sizeof(status));
    status.not_alive_count_change = 1;
    DISCParticipantConfigChannelReader_onLivelinessChanged(&plugin_->configReaderListener, nullptr, &status, worker_);
    // Makes sure a removal really is waiting; otherwise the shutdown below would prove nothing.
    ASSERT_EQ(generator_.posts, 1);
    /* The local participant's deletion closes the takes before the posted
     * removal fires: it does nothing, and its end releases its hold. */
    shutDownManager();
    // The event still has to be fired after the shutdown, because its end is what releases the
    // hold.
    EXPECT_EQ(fireLastPosted(), 0);
    EXPECT_FALSE(logtest::logged("UNREGISTER")) << logtest::allLogged();
    EXPECT_EQ(plugin_->takes.holds & DISC_SDP_TAKE_PENDING_MASK, 0);
}

} // namespace

namespace {

/* A bootstrap announcement's signature is checked by the remote-participant
 * layer before anything is asserted or removed for it. The participant
 * below requires signed discovery once authentication is on; the remote
 * one is known and never signed. */
TEST_F(Spdp2RemoteTest, AnnouncementsAreVerifiedBeforeTheyAreActedOn)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    assertBootstrapped();
    PRESSampleInfo info;
    memset(&info, 0, sizeof(info));
    info.instanceState = PRES_INSTANCE_STATE_ALIVE;
    PRESPsReaderQueueSampleSignature undecodable;
    memset(&undecodable, 0, sizeof(undecodable));
    // Present but too short to decode, which is a different case from no signature at all: that is
    // a null pointer in the table.
    undecodable.length = 3; /* shorter than an epoch */
    struct Case {
        const char *name;
        bool authentication;
        bool acceptUnsigned;
        PRESPsReaderQueueSampleSignature *kept;
        bool verifies;
    };
    const Case cases[] = {
        {"WithoutAuthenticationEverySampleIsTaken", false, false, nullptr, true},
        {"UnsignedFromANeverSignerDroppedWhenUnsignedUpdatesAreRefused", true, false, nullptr, false},
        {"UnsignedFromANeverSignerTakenWhenUnsignedUpdatesAreAccepted", true, true, nullptr, true},
        {"ASignatureThatDoesNotDecodeIsDropped", false, true, &undecodable, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        participant_->property.securityPluginsLoaded = k.authentication ? 1 : 0;
        // Signed discovery is demanded only together with authentication, so the first and last
        // cases run with neither.
        participant_->localSecurityInfo.protectionInfo.bitmask =
            k.authentication ? PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY : 0u;
        participant_->security.acceptUnsignedDiscoveryUpdates = k.acceptUnsigned ? 1 : 0;
        // Null makes the sample an unsigned one. The last case supplies a signature and is dropped
        // although authentication is off and unsigned updates are accepted, so a bad signature is
        // never treated as a missing one.
        info.sampleSignature = k.kept;
        // A new one for each case, so nothing is carried over from the check before.
        DISCDiscoverySampleCheck check;
        EXPECT_EQ(zeph::disc::detail::spdp2AnnouncementVerifies(*plugin_, remote_, info, nullptr, &check, worker_),
                  k.verifies)
            << logtest::allLogged();
    }
    // Put back before TearDown, so the participant is taken down with security off, as it was
    // created.
    participant_->property.securityPluginsLoaded = 0;
    participant_->localSecurityInfo.protectionInfo.bitmask = 0;
}

} // namespace
