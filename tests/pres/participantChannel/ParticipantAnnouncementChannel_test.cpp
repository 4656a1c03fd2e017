/* The participant announcement channel on a real service of a participant
 * with UDPv4 on loopback: its entities through the service, the enable
 * that hands the anonymous writer its destinations, the destinations
 * following discovery (initial peers, remote participants' locators by
 * transport class, disabled and re-enabled discovery peers), DATA(p) on
 * the wire to an initial peer, and a finalisation that can be repeated. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/psService/PsServiceLoopbackFixture.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/Poll.h"

namespace {

// A second transport class beside kind 1, which these tests use for UDPv4. One locator of this
// kind lets the multicast case tell a class the remote also reaches by multicast from a class it
// reaches by unicast alone.
const uint32_t SHMEM_KIND = 2;

// Owns the destination list, the property and the channel of one test. The channel works on the
// fixture's own list and property by pointer, so both have to outlive it. SetUp leaves channel_
// null, and each test creates its channel after adjusting property_.
class ParticipantAnnouncementChannelTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the participant, configurator, worker and exclusive
        // area used below are inherited from it.
        PsServiceLoopbackTest::SetUp();
        startLoopbackService("unused", nullptr);
        PRESTypePlugin **plugin = DISCBuiltinTopicParticipantDataPlugin_assert(1);
        ASSERT_NE(plugin, nullptr);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // The type is registered before a channel exists, under the same name that newChannel()
        // passes for the topic's type.
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, *plugin, DISC_PARTICIPANT_TYPE_NAME_FULL, nullptr,
                                               worker_),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(ORXNetioDestinationList_init(&list_, configurator_, nullptr), 1);
        // Set after the assertion above, so a failed init leaves it false. googletest runs
        // TearDown even when SetUp stops on a fatal failure, and the flag then keeps it from
        // finalising a list that was not initialised.
        listReady_ = true;
        /* The writer group's area guards the destinations and is held while
         * the service's tables are entered: the plug-in gives the
         * participant's area. */
        writerEa_ = participantEa_;
        // Clears the fields that are not assigned below. One of them is anonWriterProperty, which
        // stays null until channel creation fills it in.
        memset(&property_, 0, sizeof(property_));
        PRESPsSrReaderProperty_initialize(&property_.common.readerQos);
        PRESPsSrWriterProperty_initialize(&property_.common.writerQos);
        // Kind -1 is the invalid locator kind of RTPS, so the reader is given no multicast address
        // of its own.
        property_.common.readerQos.parameter.multicastLocator.kind = -1;
        property_.common.cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
        // Only the non-secure pair is switched on. The secure object ids below are filled in all
        // the same, but without a matching switch no secure writer or reader comes into being.
        property_.common.nonSecureEnabled = 1;
        property_.common.nonSecureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID;
        property_.common.nonSecureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID;
        property_.common.secureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_WRITER_OID;
        property_.common.secureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID;
        property_.useRemoteParticipantLocators = 1;
        property_.announcementPeriod = ORXNtpTime{30, 0};
        // The fraction counts in units of 2^-32 s, so 0x20000000 is 1/8 s and 0x40000000 is 1/4 s.
        // The initial resends therefore finish quickly, while the regular period of 30 s is long
        // enough to stay out of the way of a short test.
        property_.minInitialAnnouncementPeriod = ORXNtpTime{0, 0x20000000u};
        property_.maxInitialAnnouncementPeriod = ORXNtpTime{0, 0x40000000u};
        // An infinite period keeps the domain broadcast quiet by default; the broadcast test
        // replaces it with a short one.
        ORXNtpTime_setInfinite(&property_.domainBroadcastPeriod);
        property_.initialAnnouncementCount = 3;
    }

    // Releases in the reverse order of creation: the channel uses the list, and the list was built
    // from the base fixture's configurator. Finalising the list or the base first would leave the
    // channel with pointers to things already gone.
    void TearDown() override
    {
        // Tests that run several cases free their channel themselves and reset the pointer to
        // null, so nothing is released twice here.
        if (channel_ != nullptr) {
            EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1)
                << logtest::allLogged();
            // Finalising releases the channel's entities but not the struct, which remains
            // readable afterwards and has to be freed separately.
            free(channel_);
            channel_ = nullptr;
        }
        if (listReady_) ORXNetioDestinationList_finalize(&list_);
        listReady_ = false;
        PsServiceLoopbackTest::TearDown();
    }

    // Stores the result in channel_ before returning it, so TearDown can release the channel even
    // if the test stops at a later assertion. A test that needs a second channel must first
    // finalise and free the old one and reset the pointer, because this call overwrites it.
    PRESParticipantAnnouncementChannel *newChannel(const ORXNetioLocator *peers, int32_t count)
    {
        channel_ = PRESParticipantAnnouncementChannel_new(
            participant_, &list_, peers, count, nullptr, writerEa_, &property_, nullptr, "DISCParticipant",
            "DISCParticipantSecure", DISC_PARTICIPANT_TYPE_NAME_FULL, nullptr, worker_);
        return channel_;
    }

    int32_t destinations() { return PRESParticipantAnnouncementChannel_getDestinationCount(channel_, worker_); }

    static ORXNetioLocator locator(uint32_t kind, uint8_t last, uint32_t port)
    {
        ORXNetioLocator l = beparticipant::udpv4Locator("127.0.0.1", port);
        l.kind = (int32_t)kind;
        l.address[15] = last;
        return l;
    }

    ORXNetioDestinationList list_{};
    bool listReady_ = false;
    // Borrowed from the base fixture, so it is not released here.
    VRAKExclusiveArea *writerEa_ = nullptr;
    PRESParticipantAnnouncementChannelProperty property_;
    // Non-null means TearDown still has a channel to finalise and free.
    PRESParticipantAnnouncementChannel *channel_ = nullptr;
};

TEST_F(ParticipantAnnouncementChannelTest, CreatesOneTopicBothGroupsAndTheNonSecureEndpoints)
{
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    // A reference into the channel's own memory. The expectations after finalisation read through
    // it, which works because finalising clears the entity pointers and leaves the struct
    // allocated.
    const PRESParticipantChannel &c = channel_->channel;
    EXPECT_NE(c.topic, nullptr);
    EXPECT_EQ(c.secureTopic, nullptr);
    EXPECT_NE(c.readerGroup, nullptr);
    EXPECT_NE(c.writerGroup, nullptr);
    ASSERT_NE(c.nonSecureWriter, nullptr);
    ASSERT_NE(c.nonSecureReader, nullptr);
    EXPECT_EQ(c.secureWriter, nullptr);
    EXPECT_EQ(c.secureReader, nullptr);
    EXPECT_EQ(c.guid.objectId, PRES_PARTICIPANT_CHANNEL_PARTICIPANT_OID);
    EXPECT_EQ(c.nonSecureWriter->writer->guid.objectId, PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID);
    EXPECT_EQ(c.nonSecureReader->reader->guid.objectId, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID);
    // Creation writes its result back into the fixture's property: the anonymous writer's property
    // appears there, addressed to the non-secure announcement reader. Finalisation sets the
    // pointer to null again, so it must not be used after that.
    ASSERT_NE(property_.anonWriterProperty, nullptr);
    EXPECT_EQ(property_.anonWriterProperty->remoteReaderObjectId, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID);
    EXPECT_EQ(PRESParticipantChannel_getNonsecureReader(&channel_->channel), c.nonSecureReader->reader);

    /* Finalising twice: the second call finds nothing left. */
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(property_.anonWriterProperty, nullptr);
    EXPECT_EQ(c.topic, nullptr);
    EXPECT_EQ(c.writerGroup, nullptr);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1);
    // A null channel counts as already finalised and gives success.
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(nullptr, worker_), 1);
}

TEST_F(ParticipantAnnouncementChannelTest, EnableGivesTheWriterTheInitialPeersOnce)
{
    const ORXNetioLocator peers[2] = {locator(1, 1, 7400), locator(1, 2, 7400)};
    ASSERT_NE(newChannel(peers, 2), nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(channel_->announcementEnabled, 1);
    EXPECT_EQ(channel_->useMulticastDestinations, 0) << "the participant has no metatraffic multicast";
    EXPECT_EQ(destinations(), 2);
    EXPECT_EQ(worker_->highestEa, nullptr) << "every area left";
    // The repeated call has to report success and leave the count at 2, so callers need not
    // remember whether the channel is enabled.
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << "a second enable does nothing";
    EXPECT_EQ(destinations(), 2);
}

/* Remote participants' locators come and go in step with discovery; with
 * multicast in use, a unicast locator whose transport class the remote
 * also reaches by multicast is not used. */
TEST_F(ParticipantAnnouncementChannelTest, RemoteParticipantLocatorsFollowDiscoveryByTransportClass)
{
    struct Case {
        int32_t localMulticast;
        int32_t expectedAfterAdd; /* with one initial peer */
    };
    // Both cases end with three nodes, but not the same three. Without multicast they are the
    // initial peer, the UDPv4 unicast and the shared memory unicast locator; with multicast the
    // group address takes the place of the UDPv4 unicast one. The count alone cannot tell the
    // cases apart, hence the two flags below.
    const Case cases[] = {{0, 3}, {1, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.localMulticast);
        const ORXNetioLocator peer = locator(1, 1, 7400);
        ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
        // Written straight into the channel, and after the enable, because enabling sets it to 0
        // for a participant without metatraffic multicast. The value then stays the same for the
        // addition and the removal of the locators.
        channel_->useMulticastDestinations = k.localMulticast;
        const ORXNetioLocator multicast[1] = {beparticipant::udpv4Locator("239.255.0.1", 7400)};
        // The first entry shares its transport class with the multicast locator, so multicast can
        // replace it. The second has no multicast counterpart and must be listed in both cases.
        const ORXNetioLocator unicast[2] = {locator(1, 9, 7410), locator(SHMEM_KIND, 9, 7410)};
        PRESParticipantChannelRemoteData remote;
        memset(&remote, 0, sizeof(remote));
        // The remote data holds a count and a pointer, not the locators, so both arrays have to
        // stay alive until the last removal below.
        remote.metatrafficMulticastLocators = {1, multicast};
        remote.metatrafficUnicastLocators = {2, unicast};
        const MIGRtpsGuidPrefix prefix = {1, 2, 3};
        EXPECT_EQ(
            PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &prefix, &remote, worker_),
            1);
        /* udpv4 unicast + shmem unicast, or multicast + shmem unicast. */
        ORXNetioDestinationListNode *head = nullptr;
        // Each iteration is ended before the channel is called again, as the channel works on this
        // same list.
        ASSERT_EQ(ORXNetioDestinationList_startIteration(&list_, &head, 0, worker_), 1);
        int nodes = 0;
        bool multicastListed = false;
        bool udpUnicastListed = false;
        for (VRAKInlineListNode *n = &head->node; head != nullptr && n != nullptr; n = n->next) {
            // The list links the embedded nodes, and the cast back to the full entry relies on the
            // link being its first member.
            const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
            ++nodes;
            if (node->locator.address[12] == 239) multicastListed = true;
            // Kind and last byte are both needed: the initial peer is also kind 1 but ends in 1,
            // and the shared memory locator also ends in 9 but is kind 2.
            if (node->locator.kind == 1 && node->locator.address[15] == 9) udpUnicastListed = true;
        }
        ORXNetioDestinationList_endIteration(&list_, worker_);
        EXPECT_EQ(nodes, k.expectedAfterAdd);
        EXPECT_EQ(multicastListed, k.localMulticast != 0);
        EXPECT_EQ(udpUnicastListed, k.localMulticast == 0);

        /* Adding the same participant again changes nothing. */
        EXPECT_EQ(
            PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &prefix, &remote, worker_),
            1);
        // One removal undoes two additions. The repeated addition for this prefix must therefore
        // not have counted as a second use, or the locators would still be listed afterwards.
        EXPECT_EQ(
            PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
                channel_, &prefix, &remote.metatrafficMulticastLocators, &remote.metatrafficUnicastLocators, worker_),
            1)
            << logtest::allLogged();
        // Removing a participant whose locators are already gone succeeds too, and it must not
        // take the initial peer with it.
        EXPECT_EQ(
            PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
                channel_, &prefix, &remote.metatrafficMulticastLocators, &remote.metatrafficUnicastLocators, worker_),
            1)
            << logtest::allLogged();
        ASSERT_EQ(ORXNetioDestinationList_startIteration(&list_, &head, 0, worker_), 1);
        nodes = 0;
        for (VRAKInlineListNode *n = &head->node; head != nullptr && n != nullptr; n = n->next) ++nodes;
        ORXNetioDestinationList_endIteration(&list_, worker_);
        EXPECT_EQ(nodes, 1) << "only the initial peer is left";
        EXPECT_EQ(destinations(), 1);
        // Each case needs a fresh channel, so this one is released inside the loop and the pointer
        // reset, which leaves TearDown nothing to do after the last case.
        EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1);
        free(channel_);
        channel_ = nullptr;
    }
}

/* A remote participant's locator the destination list refuses (a host
 * name the list holds resolved to another address): the list logs it, the
 * addition still reports success so that discovery goes on, and the
 * channel counts the failure; the list keeps what it had. */
TEST_F(ParticipantAnnouncementChannelTest, ARefusedRemoteLocatorIsCountedAndReportedAsSuccess)
{
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    char host[] = "peerhost";
    ORXNetioLocator first = locator(1, 9, 7410);
    first.hostname = host;
    ORXNetioLocator moved = locator(1, 8, 7410);
    moved.hostname = host;
    PRESParticipantChannelRemoteData remote;
    memset(&remote, 0, sizeof(remote));
    remote.metatrafficUnicastLocators = {1, &first};
    const MIGRtpsGuidPrefix prefix = {1, 2, 3};
    ASSERT_EQ(
        PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &prefix, &remote, worker_), 1)
        << logtest::allLogged();
    // The first locator is accepted, so the failure counter starts from 0 and the step to 1 below
    // belongs to the refused locator alone.
    EXPECT_EQ(channel_->destinationFailureCount, 0);
    ASSERT_EQ(destinations(), 1);
    remote.metatrafficUnicastLocators = {1, &moved};
    // A different prefix makes this a new participant; with the first prefix the call could pass
    // as a repeated addition.
    const MIGRtpsGuidPrefix other = {4, 5, 6};
    EXPECT_EQ(
        PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &other, &remote, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(channel_->destinationFailureCount, 1) << logtest::allLogged();
    EXPECT_EQ(destinations(), 1);
    EXPECT_EQ(worker_->highestEa, nullptr) << "every area left";
}

TEST_F(ParticipantAnnouncementChannelTest, DisablingAndReenablingADiscoveryPeerTakesItOutAndBack)
{
    const ORXNetioLocator peer = locator(1, 1, 7400);
    ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(destinations(), 1);
    const MIGRtpsGuidPrefix prefix = {4, 5, 6};
    // An empty list with a null array is valid input and gives success.
    const PRESParticipantChannelLocatorList none = {0, nullptr};
    EXPECT_EQ(
        PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(channel_, &prefix, &none, worker_), 1);
    // The locator is that of the initial peer, so disabling acts on a destination that came from
    // the channel's own peers and not from an earlier addition for this prefix. The count goes
    // from 1 to 0 and back to 1.
    const PRESParticipantChannelLocatorList one = {1, &peer};
    EXPECT_EQ(PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(channel_, &prefix, &one, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 0);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(channel_, &prefix, &one, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 1);
}

TEST_F(ParticipantAnnouncementChannelTest, RemovalIsIgnoredWithoutRemoteParticipantLocators)
{
    // Has to be changed before the channel is created. With remote locators out of use, the
    // removal returns success even though both locator lists are null.
    property_.useRemoteParticipantLocators = 0;
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix prefix = {4, 5, 6};
    EXPECT_EQ(PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(channel_, &prefix, nullptr, nullptr,
                                                                                 worker_),
              1);
}

/* One announcement at once, then initialAnnouncementCount - 1 resends at
 * random intervals within the initial bounds; with a count of 1 no resend
 * is scheduled. */
TEST_F(ParticipantAnnouncementChannelTest, StartOfDiscoveryWritesOnceAndSchedulesTheResends)
{
    struct Case {
        int32_t initialCount;
        // The largest number of resends that may be outstanding right after the start: a count of
        // 3 leaves 2, a count of 1 leaves none.
        int32_t pendingAtOnce;
    };
    const Case cases[] = {{3, 2}, {1, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.initialCount);
        property_.initialAnnouncementCount = k.initialCount;
        const ORXNetioLocator peer = locator(1, 1, 7400);
        ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
        PRESParticipantParameter parameter;
        memset(&parameter, 0, sizeof(parameter));
        parameter.protocolVersion = 0x0204;
        parameter.leaseDuration = ORXNtpTime{100, 0};
        parameter.builtinEndpointMask = PRES_PARTICIPANT_ANNOUNCER_BIT;
        DISCBuiltinTopicParticipantData sample;
        memset(&sample, 0, sizeof(sample));
        sample.key = channel_->channel.guid;
        // The sample points to the parameter without owning it, so the parameter is a local that
        // lives through the resends and the dispose.
        sample.parameter = &parameter;
        ASSERT_EQ(PRESParticipantAnnouncementChannel_startDiscovery(channel_, &sample, worker_), 1)
            << logtest::allLogged();
        // An upper bound and not an equality, because a resend may already have gone out between
        // the start and this call. With two resends of 1/8 to 1/4 s each, the poll below waits
        // roughly half a second at most for the delays themselves.
        EXPECT_LE(PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(channel_, worker_),
                  k.pendingAtOnce);
        EXPECT_TRUE(testsupport::pollUntil([&] {
            return PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(channel_, worker_) == 0;
        })) << logtest::allLogged();
        EXPECT_EQ(PRESParticipantChannel_dispose(&channel_->channel, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1);
        free(channel_);
        channel_ = nullptr;
    }
}

/* The participant data of the tests: protocol 2.4, a 100 s lease, the
 * announcer bit, one metatraffic unicast locator. */
PRESParticipantParameter announcedParameter()
{
    // Returned by value; each caller keeps the result in a local and hands its address to the
    // sample, so that local must outlive the announcements. The locator in it is announced content
    // and does not decide where the datagrams are sent.
    PRESParticipantParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    parameter.protocolVersion = 0x0204;
    parameter.vendorId = 0x0101;
    parameter.leaseDuration = ORXNtpTime{100, 0};
    parameter.builtinEndpointMask = PRES_PARTICIPANT_ANNOUNCER_BIT;
    parameter.domainId = 0;
    ORXNtpTime_setInfinite(&parameter.reachabilityLeaseDuration);
    // The locators are stored inline behind a count, so the count has to be raised for the first
    // slot to be used. The list fields not set here stay empty from the memset.
    parameter.metatrafficUnicastLocators.count = 1;
    parameter.metatrafficUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", 7410);
    return parameter;
}

/* The first announcement goes at once to the initial peer through the
 * anonymous writer, the resends follow; the dispose reaches the peer too.
 * tshark reads every DATA(p) without a malformed field. */
TEST_F(ParticipantAnnouncementChannelTest, AnnouncementsAndDisposeReachTheInitialPeerAsDataP)
{
    pcaptest::LoopbackSink sink;
    // A fatal assertion inside open() would return from open() alone; the macro makes this test
    // stop as well, before the port is used.
    ASSERT_NO_FATAL_FAILURE(sink.open());
    // A count of 2 gives one announcement at once and one resend. Together with the dispose that
    // makes the three datagrams expected below.
    property_.initialAnnouncementCount = 2;
    const ORXNetioLocator peer = beparticipant::udpv4Locator("127.0.0.1", sink.port());
    ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    PRESParticipantParameter parameter = announcedParameter();
    DISCBuiltinTopicParticipantData sample;
    memset(&sample, 0, sizeof(sample));
    sample.key = channel_->channel.guid;
    sample.parameter = &parameter;
    ASSERT_EQ(PRESParticipantAnnouncementChannel_startDiscovery(channel_, &sample, worker_), 1) << logtest::allLogged();
    // The dispose waits until no resend is outstanding, so that it cannot overtake the second
    // announcement and lower the number of datagrams.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(channel_, worker_) == 0;
    }));
    EXPECT_EQ(PRESParticipantChannel_dispose(&channel_->channel, worker_), 1) << logtest::allLogged();
    const std::vector<std::string> received = sink.receiveAll(1000);
    ASSERT_GE(received.size(), 3u) << "two announcements and the dispose\n" << logtest::allLogged();

    // Comes after the datagram count, so that part is still tested on a machine without tshark.
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(received, (uint16_t)sink.port());
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_GE(pcaptest::countOf(verbose, "ENTITYID_BUILTIN_PARTICIPANT_WRITER"), 3u) << verbose;
    EXPECT_NE(verbose.find("PID_PARTICIPANT_LEASE_DURATION"), std::string::npos) << verbose;
    // RTPS marks a dispose through the status info parameter, so finding it shows that the dispose
    // itself arrived and not just a further announcement.
    EXPECT_NE(verbose.find("PID_STATUS_INFO"), std::string::npos) << "the dispose\n" << verbose;
}

/* The domain broadcast destination lives in the anonymous writer's
 * property: once set, the writer sends its newest announcement there at
 * the domain broadcast period, with no initial peer and no discovered
 * participant in the destination list. */
TEST_F(ParticipantAnnouncementChannelTest, TheDomainBroadcastDestinationReceivesTheAnnouncement)
{
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    // With no initial announcements, no initial peers and an empty destination list, whatever
    // reaches the sink has come by way of the broadcast destination.
    property_.initialAnnouncementCount = 0;
    property_.domainBroadcastPeriod = ORXNtpTime{0, 0x20000000u}; /* 1/8 s */
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(destinations(), 0);
    PRESParticipantParameter parameter = announcedParameter();
    DISCBuiltinTopicParticipantData sample;
    memset(&sample, 0, sizeof(sample));
    sample.key = channel_->channel.guid;
    sample.parameter = &parameter;
    // Started before the broadcast destination is set, so the writer already holds an announcement
    // that it can repeat there.
    ASSERT_EQ(PRESParticipantAnnouncementChannel_startDiscovery(channel_, &sample, worker_), 1) << logtest::allLogged();
    const ORXNetioLocator broadcast = beparticipant::udpv4Locator("127.0.0.1", sink.port());
    ASSERT_EQ(PRESParticipantAnnouncementChannel_assertDomainBroadcastDestination(channel_, &broadcast, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 0) << "not a destination of the list";
    EXPECT_EQ(worker_->highestEa, nullptr) << "every area left";
    // The explicit length is needed because the pattern begins with a zero byte; built from the
    // pointer alone, the string would be empty and would match every datagram.
    const std::string announcementWriter("\x00\x01\x00\xC2", 4);
    size_t announcements = 0;
    // The counter lives outside the lambda and adds up over the polls, since the datagrams may
    // arrive in different rounds. Waiting for two shows that the sending repeats with the period
    // and is not a single transmission.
    EXPECT_TRUE(testsupport::pollUntil([&] {
        for (const std::string &m : sink.receiveAll(50))
            announcements += m.find(announcementWriter) != std::string::npos;
        return announcements >= 2;
    })) << logtest::allLogged();
}

/* Write and dispose touch only the writers asked for and present. */
TEST_F(ParticipantAnnouncementChannelTest, WriteAndDisposeUseOnlyTheWritersThatExist)
{
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESParticipantChannel_dispose(&channel_->channel, worker_), 1) << "not enabled: nothing to dispose";
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    PRESParticipantParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    parameter.protocolVersion = 0x0204;
    parameter.leaseDuration = ORXNtpTime{100, 0};
    DISCBuiltinTopicParticipantData sample;
    memset(&sample, 0, sizeof(sample));
    sample.key = channel_->channel.guid;
    sample.parameter = &parameter;
    // Both flags are 0, so neither writer is asked for. The call still succeeds, and it accepts a
    // null sequence number.
    EXPECT_EQ(PRESParticipantChannel_write(&channel_->channel, nullptr, 0, 0, &sample, worker_), 1);
    VRAKSequenceNumber sn = {0, 0};
    EXPECT_EQ(PRESParticipantChannel_write(&channel_->channel, &sn, 1, 1, &sample, worker_), 1)
        << "no secure writer: only the non-secure one writes\n"
        << logtest::allLogged();
    // The first sample of a writer gets sequence number 1, so this also proves that the call with
    // both flags at 0 wrote nothing.
    EXPECT_EQ(sn.low, 1u);
    EXPECT_EQ(PRESParticipantChannel_dispose(&channel_->channel, worker_), 1) << logtest::allLogged();
}

/* Listeners are found by the reader's object id. */
TEST_F(ParticipantAnnouncementChannelTest, ReaderListenersAreChosenByObjectId)
{
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    PRESPsReaderListener listener;
    memset(&listener, 0, sizeof(listener));
    // A lambda without captures converts to the plain function pointer the listener holds. Its
    // body can be empty because the test compares the pointer and expects no data.
    listener.onDataAvailable = [](PRESPsReaderListener *, PRESPsReader *, VRAKWorker *) {};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(
        PRESParticipantChannel_setReaderListener(&channel_->channel, &reason, 0x12345678u, &listener, 0x80, worker_),
        0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    // The object id is one the channel knows, but its reader was not created, so the call fails
    // just as it does for an unknown id.
    EXPECT_EQ(PRESParticipantChannel_setReaderListener(&channel_->channel, &reason,
                                                       PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID, &listener, 0x80,
                                                       worker_),
              0)
        << "no secure reader";
    EXPECT_EQ(PRESParticipantChannel_setReaderListener(
                  &channel_->channel, &reason, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID, &listener, 0x80, worker_),
              1)
        << logtest::allLogged();
    // Success must overwrite whatever the failed calls above left in the reason.
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESPsReaderListener out;
    // The fill pattern makes a stray write visible. For an unknown id the getter returns 1 and
    // leaves the output as it was, unlike the setter, which returns 0; a caller cannot tell from
    // the return value whether a listener was found.
    memset(&out, 0x5A, sizeof(out));
    const PRESPsReaderListener untouched = out;
    EXPECT_EQ(PRESParticipantChannel_getReaderListener(&channel_->channel, &out, 0x12345678u), 1);
    EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
    EXPECT_EQ(
        PRESParticipantChannel_getReaderListener(&channel_->channel, &out, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID),
        1);
    EXPECT_EQ(out.onDataAvailable, listener.onDataAvailable);
}

} // namespace
