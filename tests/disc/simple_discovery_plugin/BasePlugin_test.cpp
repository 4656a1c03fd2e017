/* The simple participant discovery base plug-in on a real participant with
 * UDPv4 on loopback: the channel it creates for each variant, the
 * registration and cookie, a base shared by two plug-ins, initial peers
 * asserted and removed (also by host name, re-resolved by the DNS
 * tracker's thread), the tracker period's rules, the local participant's
 * announcement life and creation failures that leave nothing behind. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "BasePluginFixture.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "support/AllocFailureWalk.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

TEST_F(BasePluginTest, CreatesTheAnnouncementChannelOfEachVariant)
{
    struct Case {
        int32_t full;
        uint32_t writerOid;
        uint32_t readerOid;
    };
    const Case cases[] = {{1, PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID},
                          {0, PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID, PRES_PARTICIPANT_BOOTSTRAP_READER_OID}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.full);
        property_.fullParticipantData = k.full;
        ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
        EXPECT_EQ(base_->refCount, 1);
        EXPECT_EQ(base_->enabled, 0);
        EXPECT_EQ(base_->dnsTracker, nullptr) << "the default period is infinite";
        EXPECT_EQ(base_->guid.objectId, DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID);
        const PRESParticipantChannel &c = base_->announcementChannel->channel;
        ASSERT_NE(c.nonSecureWriter, nullptr);
        ASSERT_NE(c.nonSecureReader, nullptr);
        EXPECT_EQ(c.nonSecureWriter->writer->guid.objectId, k.writerOid);
        EXPECT_EQ(c.nonSecureReader->reader->guid.objectId, k.readerOid);
        EXPECT_EQ(c.secureWriter, nullptr) << "secure discovery is off";
        EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementReader(base_),
                  c.nonSecureReader->reader);
        EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getProperty(base_), &base_->property);
        EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementWriterDestinationList(base_),
                  &base_->destinationList);
        EXPECT_EQ(worker_->highestEa, nullptr) << "every area left";
        dropBase();
    }
}

/* The full-data (SPDP) announcement channel takes a remote participant's
 * announcement writer only when the participant announces the participant
 * announcer bit: one that announces only the bootstrap (SPDP2) vendor bit
 * gets the mismatch warning, once, and no writer; one with neither bit is
 * passed over silently. Each call succeeds without trying the assertion
 * (which, for a participant the tables do not know, would fail). */
TEST_F(BasePluginTest, TheFullDataChannelAssertsNoWriterForABootstrapOnlyPeer)
{
    struct Case {
        const char *name;
        uint32_t builtinMask;
        uint32_t vendorMask;
        int warnings;
    };
    const Case cases[] = {
        {"bootstrap announcer only", 0, PRES_PARTICIPANT_BOOTSTRAP_ANNOUNCER_VENDOR_BIT, 1},
        {"neither", 0, 0, 0},
    };
    property_.fullParticipantData = 1;
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    uint32_t instance = 0x51;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix remote = {0x0A0B0C0Du, 7u, instance++};
        PRESParticipantChannelRemoteData data;
        memset(&data, 0, sizeof(data));
        data.vendorId = 0x0101;
        data.leaseDuration = {100, 0};
        data.builtinEndpointMask = c.builtinMask;
        data.vendorBuiltinEndpointMask = c.vendorMask;
        logtest::clearCaptured();
        EXPECT_EQ(PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter(base_->announcementChannel, &remote,
                                                                                 &data, worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(logtest::countLogged("SPDP enabled but discovered a remote participant with SPDP2 enabled."),
                  c.warnings)
            << logtest::allLogged();
        EXPECT_EQ(logtest::countLogged("FAILED TO ASSERT | remote participant announcement writer"), c.warnings)
            << "only the warning" << logtest::allLogged();
        const MIGRtpsGuid writer = {remote.hostId, remote.appId, remote.instanceId,
                                    PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID};
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteWriterCursor, &cursor, nullptr, worker_));
        EXPECT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &writer), 0) << "no announcement writer";
        VRAKCursor_finish(cursor);
    }
    dropBase();
}

TEST_F(BasePluginTest, RegistrationAssertsTheBaseCookieAndFinalizingRemovesIt)
{
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(base_, manager_, &listener_, worker_), 1)
        << logtest::allLogged();
    ASSERT_NE(base_->pdpHandle, nullptr);
    EXPECT_EQ(base_->pdpListener.pluginObject, &record_);
    EXPECT_EQ(base_->cookieAsserted, 1);
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(base_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(base_->cookieAsserted, 0);
    EXPECT_EQ(base_->announcementChannel->channel.writerGroup, nullptr);
    /* A second finalisation finds nothing left. */
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(base_, worker_), 1) << logtest::allLogged();
}

TEST_F(BasePluginTest, ASharedBaseStaysUntilTheLastReferenceGoes)
{
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    base_->refCount += 1; /* a second plug-in shares it */
    PRESParticipantAnnouncementChannel *channel = base_->announcementChannel;
    DISCSimpleParticipantDiscoveryBasePlugin_delete(base_);
    EXPECT_EQ(base_->refCount, 1);
    EXPECT_EQ(base_->announcementChannel, channel);
    EXPECT_NE(channel->channel.nonSecureWriter, nullptr) << "the other plug-in still announces";
    /* The tear-down releases the last one (AddressSanitizer sees the rest). */
}

TEST_F(BasePluginTest, InitialPeersComeAndGoUnderTheWriterGroupArea)
{
    const ORXNetioLocator initial = peer("127.0.0.1", 7400);
    ASSERT_NE(newBase(&initial, 1), nullptr) << logtest::allLogged();
    EXPECT_EQ(destinations(), 1u);
    const ORXNetioLocator more[3] = {peer("127.0.0.1", 7410), peer("239.255.0.1", 7400), peer("127.0.0.1", 7400)};
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(base_, more, 3, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 3u);
    EXPECT_EQ(destinations(1), 3u);
    EXPECT_EQ(worker_->highestEa, nullptr) << "the writer group's area is left";
    EXPECT_LE(DISCSimpleParticipantDiscoveryBasePlugin_getRemainingParticipantWriterResendCount(base_, worker_), 0)
        << "no resend while the base is not enabled";

    /* Asserting what is there already adds nothing. */
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(base_, more, 2, worker_), 1);
    EXPECT_EQ(destinations(), 3u);

    /* Initial peers are a set: a removed one is gone. */
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_removeDestinations(base_, &more[2], 1, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 2u);
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_removeDestinations(base_, more, 2, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 0u);
    EXPECT_EQ(worker_->highestEa, nullptr);
}

/* Once the local participant is enabled, a newly asserted peer gets its
 * announcements at once, and the deletion disposes the announcement
 * there; a change after that is refused with a warning. */
TEST_F(BasePluginTest, AnEnabledBaseAnnouncesToNewPeersAndDisposesAtDeletion)
{
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    ASSERT_TRUE(enableBase()) << logtest::allLogged();
    EXPECT_EQ(base_->enabled, 1);
    EXPECT_EQ(parameter_.leaseDuration.sec, 180) << "the announced lease";

    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    base_->property.newDestinationAnnouncements = 2;
    const ORXNetioLocator fresh = peer("127.0.0.1", sink.port());
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(base_, &fresh, 1, worker_), 1)
        << logtest::allLogged();
    EXPECT_GE(sink.receiveAll(1500).size(), 2u) << "the resends to the new peer\n" << logtest::allLogged();

    DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted(&listener_, base_->pdpHandle,
                                                                                        &local_.key, nullptr, worker_);
    EXPECT_EQ(base_->enabled, 0);
    EXPECT_GE(sink.receiveAll(1000).size(), 1u) << "the dispose\n" << logtest::allLogged();
    logtest::clearCaptured();
    uint64_t change = 0;
    DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged(
        &listener_, base_->pdpHandle, &local_, nullptr, &change, worker_);
    EXPECT_NE(logtest::allLogged().find("plugin not enabled"), std::string::npos) << logtest::allLogged();
}

/* A discovered participant's locators join the destinations only while
 * unknown peers are accepted, get their announcements at once, and leave
 * the destinations when it is removed. (Resends to the locators of a
 * participant that is not a destination are asked for as well; the
 * anonymous writer sends only to its destinations.) */
class DiscoveredParticipantTest : public BasePluginTest {
protected:
    void check(int32_t accept)
    {
        property_.acceptUnknownPeers = accept;
        property_.newParticipantAnnouncements = 2;
        ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
        ASSERT_TRUE(enableBase()) << logtest::allLogged();
        const uint32_t before = destinations();
        pcaptest::LoopbackSink sink;
        ASSERT_NO_FATAL_FAILURE(sink.open());
        PRESParticipantParameter remoteParameter;
        memset(&remoteParameter, 0, sizeof(remoteParameter));
        remoteParameter.metatrafficUnicastLocators.count = 1;
        remoteParameter.metatrafficUnicastLocators.locators[0] = peer("127.0.0.1", sink.port());
        DISCBuiltinTopicParticipantData remote;
        memset(&remote, 0, sizeof(remote));
        remote.key = MIGRtpsGuid{0x0A0B0C0Du, 7u, 9u, 0x000001C1u};
        remote.parameter = &remoteParameter;
        DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled(
            &listener_, base_->pdpHandle, &remote, nullptr, nullptr, worker_);
        EXPECT_EQ(destinations(), before + (accept ? 1u : 0u));
        if (accept) {
            EXPECT_GE(sink.receiveAll(1500).size(), 2u) << "the resends to its locators\n" << logtest::allLogged();
        }

        /* Its data changed: the locators are taken out and put back. */
        EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators(
                      base_, &remote.key, &remote, worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(destinations(), before + (accept ? 1u : 0u));

        /* The manager hands the locators it stored for the participant. */
        PRESLocatorQosPolicy multicast;
        PRESLocatorQosPolicy unicast;
        memset(&multicast, 0, sizeof(multicast));
        memset(&unicast, 0, sizeof(unicast));
        unicast.count = 1;
        unicast.locators[0] = remoteParameter.metatrafficUnicastLocators.locators[0];
        DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved(
            &listener_, base_->pdpHandle, &remote.key, &multicast, &unicast, 0, nullptr, worker_);
        EXPECT_EQ(destinations(), before);
        EXPECT_EQ(worker_->highestEa, nullptr);
    }
};

TEST_F(DiscoveredParticipantTest, AcceptedPeersJoinTheDestinations) { check(1); }

TEST_F(DiscoveredParticipantTest, WithoutUnknownPeersTheInitialPeersStayAlone) { check(0); }

/* ---- DNS tracker ---- */

TEST_F(BasePluginTest, TrackerPeriodRules)
{
    ORXNetioLocator named = peer("127.0.0.1", 7400);
    named.hostname = strdup("localhost");
    ASSERT_NE(newBase(&named, 1), nullptr) << logtest::allLogged();
    ORXNtpTime period;
    ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod(base_, &period, worker_), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&period));

    /* A refused period makes no tracker. */
    const ORXNtpTime tooShort = {0, 0x80000000u};
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(base_, &tooShort, worker_), 0);
    EXPECT_EQ(base_->dnsTracker, nullptr);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&base_->property.dnsTrackerPeriod));

    /* A finite one makes it, fed with the named peer. */
    const ORXNtpTime hour = {3600, 0};
    ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(base_, &hour, worker_), 1)
        << logtest::allLogged();
    ASSERT_NE(base_->dnsTracker, nullptr);
    EXPECT_NE(VRAKInlineList_getFirst(&base_->dnsTracker->destinationList.hostNameList), nullptr);
    ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod(base_, &period, worker_), 1);
    EXPECT_EQ(period.sec, 3600);

    /* A refused period leaves the running tracker at its old one. */
    ORXNetioDnsTracker *running = base_->dnsTracker;
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(base_, &tooShort, worker_), 0);
    EXPECT_EQ(base_->dnsTracker, running);
    ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod(base_, &period, worker_), 1);
    EXPECT_EQ(period.sec, 3600);
    EXPECT_EQ(base_->property.dnsTrackerPeriod.sec, 3600);

    /* Shutting down stops the polling, the tracker stays. */
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_shutdown(base_, worker_), 1);
    EXPECT_EQ(base_->dnsTracker, running);

    /* No period or an infinite one deletes it. */
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(base_, nullptr, worker_), 1);
    EXPECT_EQ(base_->dnsTracker, nullptr);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&base_->property.dnsTrackerPeriod));
    EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_shutdown(base_, worker_), 1) << "no tracker: nothing to stop";
    ORXNetioLocator_finalize(&named);
}

TEST_F(BasePluginTest, TrackerThreadNameFitsAndEndsWithDns)
{
    ASSERT_NE(newBase(), nullptr) << logtest::allLogged();
    char name[DISC_SIMPLE_PARTICIPANT_DISCOVERY_DNS_THREAD_NAME_SIZE];
    ASSERT_GT(DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerThreadName(base_, name), 0);
    const std::string text(name);
    EXPECT_LE(text.size(), 15u);
    EXPECT_NE(text.find("qCo"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "DNS") << text;
}

/* A peer given by host name whose address went stale is resolved again by
 * the tracker's thread, which moves the destination to the new address
 * under the writer group's area. */
TEST_F(BasePluginTest, TrackerMovesANamedPeerToItsResolvedAddress)
{
    property_.dnsTrackerPeriod = ORXNtpTime{1, 0};
    ORXNetioLocator named = peer("127.0.0.9", 7400);
    named.hostname = strdup("localhost");
    auto resolvedTo = [&](uint8_t last) {
        ORXNetioDestinationListNode *head = nullptr;
        if (!ORXNetioDestinationList_startIteration(&base_->destinationList, &head, 0, worker_)) return false;
        bool found = false;
        for (VRAKInlineListNode *n = head != nullptr ? &head->node : nullptr; n != nullptr; n = n->next) {
            const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
            if (node->locator.address[12] == 127 && node->locator.address[15] == last && !node->locator.disabled) {
                found = true;
            }
        }
        ORXNetioDestinationList_endIteration(&base_->destinationList, worker_);
        return found;
    };
    /* Given at creation (listed before the tracker exists) or asserted later. */
    for (bool atCreation : {true, false}) {
        SCOPED_TRACE(atCreation);
        ASSERT_NE(atCreation ? newBase(&named, 1) : newBase(), nullptr) << logtest::allLogged();
        ASSERT_NE(base_->dnsTracker, nullptr);
        if (!atCreation) {
            ASSERT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(base_, &named, 1, worker_), 1)
                << logtest::allLogged();
        }
        EXPECT_TRUE(resolvedTo(9));
        EXPECT_TRUE(testsupport::pollUntil([&] { return resolvedTo(1); })) << logtest::allLogged();
        EXPECT_FALSE(resolvedTo(9)) << "the stale address is gone";
        dropBase();
    }
    ORXNetioLocator_finalize(&named);
}

/* ---- The tracker in a network namespace of its own ---- */

/* Where the outer run puts the namespace's host table; the inner run finds
 * its path here (the same file is the namespace's /etc/hosts). */
constexpr const char *ENV_HOSTS = "ZEPH_DNS_NAMESPACE_HOSTS";
constexpr const char *NAMED_PEER = "zephpeer.test";

bool writeHosts(const char *path, const char *address)
{
    /* Rewritten in place: the namespace's /etc/hosts is a bind mount of
     * this very file, so it must keep its inode. */
    FILE *f = fopen(path, "r+");
    if (f == nullptr) return false;
    const std::string table = std::string("127.0.0.1 localhost\n") + address + " " + NAMED_PEER + "\n";
    const bool ok =
        fwrite(table.data(), 1, table.size(), f) == table.size() && ftruncate(fileno(f), (off_t)table.size()) == 0;
    return fclose(f) == 0 && ok;
}

/* Runs inside the namespace only: a peer given by host name follows the
 * address the namespace's host table gives it, and again when the table
 * changes. */
TEST_F(BasePluginTest, TrackerFollowsTheNamespaceHostTableInner)
{
    const char *hosts = getenv(ENV_HOSTS);
    if (hosts == nullptr) GTEST_SKIP() << "runs inside the namespace made by TrackerFollowsTheNamespaceHostTable";
    ASSERT_TRUE(writeHosts(hosts, "10.233.0.1"));
    property_.dnsTrackerPeriod = ORXNtpTime{1, 0};
    ORXNetioLocator named = peer("127.0.0.9", 7400);
    named.hostname = strdup(NAMED_PEER);
    auto listed = [&](const uint8_t(&v4)[4]) {
        ORXNetioDestinationListNode *head = nullptr;
        if (!ORXNetioDestinationList_startIteration(&base_->destinationList, &head, 0, worker_)) return false;
        bool found = false;
        for (VRAKInlineListNode *n = head != nullptr ? &head->node : nullptr; n != nullptr; n = n->next) {
            const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
            const uint8_t *a = node->locator.address;
            found = found || (memcmp(a + 12, v4, 4) == 0 && !node->locator.disabled);
        }
        ORXNetioDestinationList_endIteration(&base_->destinationList, worker_);
        return found;
    };
    ASSERT_NE(newBase(&named, 1), nullptr) << logtest::allLogged();
    ASSERT_NE(base_->dnsTracker, nullptr);
    const uint8_t first[4] = {10, 233, 0, 1}, second[4] = {10, 233, 0, 2}, stale[4] = {127, 0, 0, 9};
    EXPECT_TRUE(testsupport::pollUntil([&] { return listed(first); })) << logtest::allLogged();
    ASSERT_TRUE(writeHosts(hosts, "10.233.0.2"));
    EXPECT_TRUE(testsupport::pollUntil([&] { return listed(second); })) << logtest::allLogged();
    EXPECT_FALSE(listed(first)) << "the old address is gone";
    EXPECT_FALSE(listed(stale)) << "the stale address is gone";
    dropBase();
    ORXNetioLocator_finalize(&named);
}

/* Makes a network namespace with a host table of its own and runs the
 * inner test there; skipped where namespaces cannot be made. */
TEST(BasePluginNamespace, TrackerFollowsTheNamespaceHostTable)
{
    if (getenv(ENV_HOSTS) != nullptr) GTEST_SKIP() << "the outer run only";
    const std::string ns = "zdns" + std::to_string(getpid());
    const std::string dir = "/etc/netns/" + ns;
    const std::string hosts = dir + "/hosts";
    const std::string made = pcaptest::run("(ip netns add " + ns + " && mkdir -p " + dir + " && touch " + hosts +
                                           ") >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) {
        pcaptest::run("ip netns del " + ns + " 2>/dev/null; rm -rf " + dir);
        GTEST_SKIP() << "a network namespace cannot be made here (needs ip and root)";
    }
    /* The namespace's host has an address of its own besides loopback, as
     * a real one does: the resolver answers only for families the host
     * has an address of. */
    const std::string out =
        pcaptest::run("ip netns exec " + ns +
                      " sh -c 'ip link set lo up && ip link add zd0 type veth peer name zd1 && "
                      "ip addr add 10.233.0.254/24 dev zd0 && ip link set zd0 up && ip link set zd1 up && " +
                      ENV_HOSTS + "=" + hosts + " " + peerprocess::selfPath() +
                      " --gtest_filter=BasePluginTest.TrackerFollowsTheNamespaceHostTableInner' 2>&1");
    pcaptest::run("ip netns del " + ns + " 2>/dev/null; rm -rf " + dir);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

/* ---- Failures ---- */

TEST_F(BasePluginTest, FailedCreationsLeaveNothingBehind)
{
    property_.dnsTrackerPeriod = ORXNtpTime{3600, 0};
    const ORXNetioLocator initial = peer("127.0.0.1", 7400);
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            if (newBase(&initial, 1) == nullptr) {
                EXPECT_EQ(worker_->highestEa, nullptr);
                return false;
            }
            dropBase();
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 0);
}

TEST(BasePluginReaderListener, RejectedReasonTexts)
{
    const char *const expected[] = {"not rejected",
                                    "instance limit exceeded",
                                    "sample limit exceeded",
                                    "samples per instance limit exceeded",
                                    "samples per remote writer limit exceeded",
                                    "samples per remote writer in virtual queue limit exceeded",
                                    "sample cannot be decoded",
                                    "unknown"};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(DISCSimpleDiscoveryPluginReaderListener_rejectedReasonText(i), expected[i]) << i;
    }
    EXPECT_STREQ(DISCSimpleDiscoveryPluginReaderListener_rejectedReasonText(-1), "unknown");
}

} // namespace
